#include "xsection/water_line.hpp"

#include "shell/interpolation.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/section_setup.hpp"
#include "xsection/slice_lists.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr int RETRY_LIMIT = 21;
constexpr Real EDGE_TOL = Real(0.01);
constexpr Real MIN_WIDTH = Real(0.03);

// Water line at ground point I (with the wall check) for a walk in direction D.
void water_at_point(const SE_LINE& ps, const XS_COMP& comp, I4 i, int d, Real x0, Real ws, Real& wn,
                    Real& wf) {
    const Real x = ps.STA(i);
    // A bank point reached from beyond that bank takes the bank side's far value.
    const bool bank_point = comp.ICE_VARIES && ((x == comp.BANK_L && x0 < comp.BANK_L && d > 0) ||
                                                (x == comp.BANK_L && x0 > comp.BANK_L && d < 0) ||
                                                (x == comp.BANK_R && x0 > comp.BANK_R && d < 0) ||
                                                (x == comp.BANK_R && x0 < comp.BANK_R && d > 0));
    ICE_WS(x, ps, comp, i, -d, bank_point, true, ws, wn, wf);
}

} // namespace

void ICE_WS(Real X, const SE_LINE& ps, const XS_COMP& comp, I4 IDX, int SIDE, bool BANK_POINT,
            bool WALL_CHECK, Real WS, Real& NEAR_WS, Real& FAR_WS) {
    if (!comp.ICE_VARIES) {
        NEAR_WS = FAR_WS = WS;
        return;
    }
    const Real BL = comp.BANK_L, BR = comp.BANK_R;
    const Real WL = comp.WS_ICE(2), WC = comp.WS_ICE(3), WR = comp.WS_ICE(4);
    if (X < BL) {
        NEAR_WS = FAR_WS = WL;
    } else if (X > BL && X < BR) {
        NEAR_WS = FAR_WS = WC;
    } else if (X > BR) {
        NEAR_WS = FAR_WS = WR;
    } else if (X == BL) {
        NEAR_WS = WL;
        FAR_WS = WC;
        if (BANK_POINT || SIDE == -1) std::swap(NEAR_WS, FAR_WS);
        if (WL != WC && WALL_CHECK && IDX > 1 && IDX <= ps.N && ps.STA(IDX - 1) == ps.STA(IDX))
            NEAR_WS = FAR_WS = WC;
    } else {
        NEAR_WS = WR;
        FAR_WS = WC;
        if (BANK_POINT || SIDE == 1) std::swap(NEAR_WS, FAR_WS);
        if (WR != WC && WALL_CHECK && IDX >= 1 && IDX < ps.N && ps.STA(IDX + 1) == ps.STA(IDX))
            NEAR_WS = FAR_WS = WC;
    }
}

void WATINT(Real& WS, Real& WS_FOUND, const XS_COMP& comp, const SE_LINE& ps, Real X0, int D,
            bool SEVERAL, bool STRICT, bool WALL, I4& IDX, Real& XI, bool& NOT_FOUND) {
    NOT_FOUND = false;
    XI = X0;
    WS_FOUND = WS;
    if (ps.N < 1) {
        NOT_FOUND = true;
        return;
    }
    const int d = D >= 0 ? 1 : -1;
    const Real W = WS;
    Real start = X0;
    for (int attempt = 0; attempt <= RETRY_LIMIT; ++attempt) {
        if (attempt > 0) {
            start += Real(0.001) * Real(attempt) * Real(attempt);
            if (start > ps.STA(ps.N)) break;
        }
        NOT_FOUND = false;
        Real wn, wf;
        ICE_WS(start, ps, comp, IDX, -d, false, false, W, wn, wf);

        // The point behind the start: the walk visits p+d, p+2d, ...
        I4 k = std::clamp(IDX, I4(1), ps.N);
        Real xn, z0, zn;
        bool exact = false;
        I4 p;
        I4 first_at_start = 0;
        const bool from_left = STRICT ? (d < 0) : (d > 0);
        if (from_left)
            SEINTR(ps, start, k, xn, z0, zn, exact);
        else
            SEINTR_R(ps, start, k, xn, z0, zn, exact);
        if (exact) {
            p = k - 1;
            if (STRICT) {
                I4 f = 1;
                bool e2 = false;
                FINDCT(ps.STA, ps.N, start, f, e2);
                first_at_start = f;
            } else if (WALL) {
                const I4 q = p + d;
                if (q >= 1 && q <= ps.N && ps.STA(q) == start && ps.ELEV(q) > z0) {
                    // Take the wall at its other end.
                    I4 k2 = p;
                    if (from_left)
                        SEINTR_R(ps, start, k2, xn, z0, zn, exact);
                    else
                        SEINTR(ps, start, k2, xn, z0, zn, exact);
                    p = k2 - 1;
                }
            }
        } else if (from_left) {
            // k ends the bracketing segment on the right.
            p = d > 0 ? k - 1 : k;
        } else {
            // k begins it on the left.
            p = d > 0 ? k : k + 1;
        }
        if (is_unset(z0)) {
            // The start lies off the ground line: walk in from its end.
            z0 = UNSET;
        }
        IDX = std::clamp(p, I4(1), ps.N);

        bool walk = false;
        bool no_retry = false;
        if (z0 > wn) {
            if ((d < 0 && p <= 1 && exact) || (d > 0 && p >= ps.N && exact)) {
                NOT_FOUND = true;
                return;
            }
            walk = true;
        } else if (!STRICT && z0 != wn) {
            XI = start;
        } else if (STRICT && first_at_start >= 1 && ps.ELEV(first_at_start) == W && z0 < W) {
            XI = start;
            no_retry = true;
        } else if (STRICT && exact && z0 < wn && z0 < wf) {
            // Water stands on the start itself (the far side of a wall that rises through the
            // water line and falls back under it): the water re-enters right there.
            XI = start;
            no_retry = true;
        } else if (z0 == wn || wn <= wf) {
            const I4 q = p + d;
            if (q >= 1 && q <= ps.N) {
                Real qn, qf;
                water_at_point(ps, comp, q, d, start, W, qn, qf);
                const Real zq = ps.ELEV(q);
                if (zq < qf || (zq == qf && SEVERAL))
                    XI = start;
                else
                    walk = true;
            } else {
                walk = true;
            }
        } else {
            XI = start;
        }

        if (walk) {
            Real xp = start, zp = z0, wnp = wn;
            bool found = false;
            for (I4 q = p + d; q >= 1 && q <= ps.N; q += d) {
                Real qn, qf;
                water_at_point(ps, comp, q, d, start, W, qn, qf);
                const Real xq = ps.STA(q), zq = ps.ELEV(q);
                const bool stop =
                    zq < qn || zq < qf || (SEVERAL && zq <= qn && zp <= wnp && q != p + d);
                if (stop) {
                    if (zq < qf) {
                        if (zp == qf)
                            XI = xp;
                        else if (xp == xq)
                            XI = xq;
                        else if (is_unset(zp))
                            XI = xq;
                        else
                            INTRPT(zp, zq, qf, xp, xq, XI);
                    } else {
                        XI = (SEVERAL && zp <= qn && zq <= qn) ? xp : xq;
                    }
                    IDX = q;
                    wn = qn;
                    found = true;
                    break;
                }
                xp = xq;
                zp = zq;
                wnp = qn;
            }
            if (!found) {
                NOT_FOUND = true;
                return;
            }
        }
        WS_FOUND = wn;
        if (!STRICT || no_retry || XI != X0) return;
        // A point that only touches the water line from below is a crossing of its own.
        const I4 ip = IDX;
        if (ip > 1 && ip < ps.N && ps.STA(ip) == XI && ps.ELEV(ip) == W && ps.ELEV(ip - 1) < W &&
            ps.ELEV(ip + 1) < W)
            return;
        if (exact && p >= 1 && p <= ps.N && ps.ELEV(p) == W && p > 1 && p < ps.N &&
            ps.ELEV(p - 1) < W && ps.ELEV(p + 1) < W)
            return;
    }
}

namespace {

// The highest ground point at the station of the section's end (point END_PT, walking inwards
// in direction D): the water stands against the end only above it. A face at the end rising
// out of the section has the end point as its top; one falling back to the end point lies
// outside the section and holds no water.
Real end_top(const SE_LINE& ps, I4 end_pt, int d) {
    Real top = ps.ELEV(end_pt);
    for (I4 j = end_pt + d; j >= 1 && j <= ps.N && ps.STA(j) == ps.STA(end_pt); j += d)
        top = std::max(top, ps.ELEV(j));
    return top;
}

// One outer edge searched from the section end in direction D.
void find_edge(Real W, const XS_COMP& comp, const SE_LINE& ps, XS_WORK& xs, bool skip_width,
               bool several, int d, Real& edge, bool& wet, bool& error) {
    const LeveeRecord& L = xs.LEVEE;
    const bool right = d < 0;
    const I4 end_pt = right ? ps.N : 1;
    Real start = ps.STA(end_pt);
    bool moved = false, wall = false, levee_holds = false, encroached = false;
    Real wn, wf;
    const bool defined = right ? bool(L.R_DEFINED) : bool(L.L_DEFINED);
    if (defined) {
        const Real sta = right ? L.R_STA : L.L_STA;
        const Real top = right ? L.R_ELEV : L.L_ELEV;
        ICE_WS(sta, ps, comp, 0, -d, false, false, W, wn, wf);
        if (wn <= top && (right ? sta < start : sta > start)) {
            start = sta;
            moved = wall = levee_holds = true;
        }
    }
    if (xs.BLOCK.IN_EFFECT) {
        const Real sta = right ? xs.BLOCK.STA_R : xs.BLOCK.STA_L;
        if (right ? sta < start : sta > start) {
            start = sta;
            moved = wall = encroached = true;
            levee_holds = false;
        }
    }
    if (xs.CLIP(1).PRESENT || xs.CLIP(2).PRESENT) {
        Real far, s, ns, ne;
        bool inside;
        CL_ST_CH(xs.CLIP(1), xs.CLIP(2), start, d, far, s, ns, ne, inside);
        if (inside && (right ? far < start : far > start)) {
            start = far;
            moved = wall = true;
            levee_holds = encroached = false;
        }
    }
    ICE_WS(start, ps, comp, end_pt, -d, false, false, W, wn, wf);
    I4 idx = end_pt;
    // A face falling back to the end point is entered at its top. With several stretches the
    // water against such a face is a stretch of its own (see WATBREAK), so the end point decides.
    const bool end_face_top = !moved && !several;
    const Real end_ground = end_face_top ? end_top(ps, end_pt, d) : ps.ELEV(end_pt);
    if (!moved && end_ground < wn && !skip_width) {
        edge = start;
        wet = true;
    } else {
        Real wsf, ws = W;
        bool not_found = false;
        WATINT(ws, wsf, comp, ps, start, d, several, false, wall || end_face_top, idx, edge,
               not_found);
        if (not_found) {
            error = true;
            return;
        }
        if ((levee_holds && NEAR(edge, right ? L.R_STA : L.L_STA, EDGE_TOL)) ||
            (encroached && NEAR(edge, right ? xs.BLOCK.STA_R : xs.BLOCK.STA_L, EDGE_TOL))) {
            I4 k = 1;
            Real xn, z, zn;
            bool exact = false;
            if (right)
                SEINTR_R(ps, edge, k, xn, z, zn, exact);
            else
                SEINTR(ps, edge, k, xn, z, zn, exact);
            ICE_WS(edge, ps, comp, 0, -d, false, false, W, wn, wf);
            if (!is_unset(z) && wn > z) wet = true;
        }
    }
    // With several stretches, an edge that lies in a blocked range is searched again beyond it.
    if (several && (xs.CLIP(1).PRESENT || xs.CLIP(2).PRESENT)) {
        for (int guard = 0; guard < CLIP_MAX_RANGES * 2; ++guard) {
            Real far, s, ns, ne;
            bool inside;
            CL_ST_CH(xs.CLIP(1), xs.CLIP(2), edge, d, far, s, ns, ne, inside);
            if (!inside) break;
            const bool at_end = right ? far <= ps.STA(1) : far >= ps.STA(ps.N);
            if (at_end) {
                I4 k = ps.N;
                Real xn, z, zn;
                bool exact = false;
                SEINTR_R(ps, edge, k, xn, z, zn, exact);
                if (is_unset(z) || z >= W) error = true;
                break;
            }
            Real wsf, ws = W;
            bool not_found = false;
            WATINT(ws, wsf, comp, ps, far, d, several, false, true, idx, edge, not_found);
            if (not_found) {
                error = true;
                break;
            }
            if (edge == far) break;
        }
    }
}

// Width below which a wall standing in the water counts as thin.
constexpr Real THIN_WALL = Real(0.01);

// At station X the ground stands more than THIN_WALL above WS, and the next ground point lies
// within THIN_WALL to the right and under water.
bool thin_wall(const SE_LINE& ps, Real x, Real ws) {
    I4 k = ps.N;
    Real xn, z, zn;
    bool exact = false;
    SEINTR_R(ps, x, k, xn, z, zn, exact);
    if (is_unset(z) || !(z > ws + THIN_WALL)) return false;
    I4 next = 1;
    while (next <= ps.N && ps.STA(next) <= x) ++next;
    return next <= ps.N && ps.STA(next) - x <= THIN_WALL && ps.ELEV(next) < ws;
}

// Two or more ground points stand at station X.
bool wall_at(const SE_LINE& ps, Real x) {
    I4 f = 1;
    bool exact = false;
    FINDCT(ps.STA, ps.N, x, f, exact);
    return exact && f < ps.N && ps.STA(f + 1) == x;
}

} // namespace

void WSSEND(Real WS, const XS_COMP& comp, const SE_LINE& ps, XS_WORK& xs, XS_RESULT& res,
            bool& LEFT_WET, bool& RIGHT_WET, bool& ERROR) {
    LEFT_WET = RIGHT_WET = ERROR = false;
    if (ps.N < 2) {
        ERROR = true;
        return;
    }
    const bool skip = bool(res.SKIP_WIDTH), several = bool(res.SEVERAL_STRETCHES);
    Real xl = ps.STA(1), xr = ps.STA(ps.N);
    find_edge(WS, comp, ps, xs, skip, several, +1, xl, LEFT_WET, ERROR);
    if (ERROR) return;
    find_edge(WS, comp, ps, xs, skip, several, -1, xr, RIGHT_WET, ERROR);
    if (ERROR) return;
    note_slice_marks(res);
    res.PS_N = 1;
    res.XL(1) = xl;
    res.XR(1) = xr;
    if (!skip && xr - xl <= MIN_WIDTH) ERROR = true;
}

void WATBREAK(Real WS, const XS_COMP& comp, const SE_LINE& ps, XS_WORK& xs, XS_RESULT& res,
              bool& LEFT_WET, bool& RIGHT_WET, bool& ERROR, bool& PIER_FLAG) {
    PIER_FLAG = false;
    WSSEND(WS, comp, ps, xs, res, LEFT_WET, RIGHT_WET, ERROR);
    if (ERROR) return;
    const bool several = bool(res.SEVERAL_STRETCHES);
    if (!(res.XR(1) > res.XL(1))) {
        bool not_at_wall = false, at_wall = false;
        PS_LID(ps, res, not_at_wall, at_wall);
        PIER_FLAG = at_wall;
        return;
    }
    const Real right_edge = res.XR(1);
    I4 n = 1;
    Real stretch_left = res.XL(1);

    // With several stretches, water against a wall at the left edge whose top stands above the
    // water: the first stretch is the edge itself, the next starts where water is found again.
    if (several) {
        I4 f = 1;
        bool exact = false;
        FINDCT(ps.STA, ps.N, stretch_left, f, exact);
        if (exact && f < ps.N && ps.STA(f + 1) == stretch_left) {
            I4 last = f;
            while (last < ps.N && ps.STA(last + 1) == stretch_left) ++last;
            Real wn, wf;
            ICE_WS(stretch_left, ps, comp, last, -1, false, false, WS, wn, wf);
            if (ps.ELEV(last) > wn) {
                Real ws = WS, wsf, xre;
                I4 idx = last;
                bool nf = false;
                WATINT(ws, wsf, comp, ps, stretch_left, +1, several, true, false, idx, xre, nf);
                if (!nf && xre < right_edge) {
                    if (xre == stretch_left) xre = stretch_left - Real(0.001);
                    res.XR(1) = stretch_left;
                    n = 2;
                    res.XL(2) = xre;
                    res.XR(2) = right_edge;
                    stretch_left = xre;
                }
            }
        }
    }

    // Walk the ground points inside the wetted width; dry ground that reaches the water line
    // closes the current stretch, and the next begins where the water is found again.
    I4 p = 1;
    while (p <= ps.N && ps.STA(p) <= stretch_left) ++p;
    Real xp = stretch_left;
    Real zp;
    {
        I4 k = 1;
        Real xn, zn;
        bool exact = false;
        SEINTR_R(ps, stretch_left, k, xn, zp, zn, exact);
    }
    Real current_right = res.XR(n);
    for (int guard = 0; p <= ps.N && guard < 4 * SE_MAX_POINTS; ++guard) {
        const Real x = ps.STA(p), z = ps.ELEV(p);
        if (x >= current_right) {
            // With several stretches a thin wall at the right station (standing above the
            // water, with water again within THIN_WALL to its right) does not end the walk:
            // the water beyond it is a stretch of its own.
            if (!(several && n < ps.N - 1 && thin_wall(ps, current_right, WS))) break;
            Real ws = WS, wsf, xre;
            I4 idx = p;
            bool nf = false;
            WATINT(ws, wsf, comp, ps, current_right, +1, several, true, false, idx, xre, nf);
            if (nf || !(xre > current_right)) break;
            if (n >= SLICE_MAX) {
                MOD_SLICES::overflow() = true;
                break;
            }
            current_right = ps.STA(ps.N);
            ++n;
            res.XL(n) = xre;
            res.XR(n) = current_right;
            xp = xre;
            {
                I4 k = 1;
                Real xn, zn;
                bool exact = false;
                SEINTR_R(ps, xre, k, xn, zp, zn, exact);
            }
            while (p <= ps.N && ps.STA(p) <= xre) ++p;
            continue;
        }
        Real wn, wf;
        ICE_WS(x, ps, comp, p, -1, false, true, WS, wn, wf);
        if (z >= wf || z >= WS) {
            const Real level = z >= wf ? wf : WS;
            Real xc = x;
            if (z > WS && zp < level && xp < x) INTRPT(zp, z, level, xp, x, xc);
            if (zp >= level) xc = xp;
            res.XR(n) = xc;
            Real ws = WS, wsf, xre;
            I4 idx = p;
            bool nf = false;
            WATINT(ws, wsf, comp, ps, xc, +1, several, true, false, idx, xre, nf);
            if (several && xre > current_right) xre = current_right;
            if (nf || xre > current_right) {
                // No water beyond: the remaining width is dry.
                break;
            }
            if (n >= SLICE_MAX) {
                MOD_SLICES::overflow() = true;
                break;
            }
            ++n;
            res.XL(n) = xre;
            res.XR(n) = current_right;
            xp = xre;
            if (idx >= 1 && idx <= ps.N && ps.STA(idx) == xre && ps.ELEV(idx) < WS) {
                // The water re-entered at a point of a wall: the walk goes on from that point,
                // so that the rest of the wall is looked at too.
                zp = ps.ELEV(idx);
                p = idx + 1;
                continue;
            }
            {
                I4 k = 1;
                Real xn, zn;
                bool exact = false;
                SEINTR_R(ps, xre, k, xn, zp, zn, exact);
            }
            while (p <= ps.N && ps.STA(p) <= xre) ++p;
            continue;
        }
        xp = x;
        zp = z;
        ++p;
    }
    note_slice_marks(res);
    res.PS_N = n;
    // Drop stretches that the walk closed without width (water touching a dry point).
    I4 m = 0;
    for (I4 i = 1; i <= n; ++i) {
        if (res.XR(i) < res.XL(i)) continue;
        // Without several stretches a wall is integrated with its neighbours, so a stretch that
        // closed where it began holds nothing.
        if (!several && n > 1 && res.XR(i) == res.XL(i) && !wall_at(ps, res.XL(i))) continue;
        ++m;
        res.XL(m) = res.XL(i);
        res.XR(m) = res.XR(i);
    }
    note_slice_marks(res);
    res.PS_N = m;
    if (m < 1) ERROR = true;
}
