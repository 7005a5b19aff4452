#include "xsection/area.hpp"

#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real STA_TOL = Real(0.001);

// How the effective part of a slice is formed.
enum class Eff { Full, AboveIneffective, None };

struct Sums {
    Real a_tot = 0, a_eff = 0, wp_tot = 0, wp_eff = 0, m_tot = 0, m_eff = 0;
};

// Area and first moment about the water surface of the water over a straight ground segment
// with depths d1, d2 (both >= 0) over width w: a trapezoid as a rectangle of the smaller depth
// and a triangle below it.
inline void trapezoid(Real d1, Real d2, Real w, Real& a, Real& m) {
    const Real dmin = std::min(d1, d2);
    const Real delta = std::fabs(d1 - d2);
    a = (d1 + d2) / 2 * w;
    m = dmin * dmin / 2 * w;
    if (delta > 0) m += (delta * w / 2) * (delta / 3 + dmin);
}

// Water over the ground segment (x1, z1)-(x2, z2) at water surface W; the ground is taken no
// lower than FLOOR (the ineffective elevation) for the effective area of a slice that conveys
// only above it.
void water_over(Real x1, Real z1, Real x2, Real z2, Real W, Real& a, Real& m) {
    a = m = 0;
    if (!(x2 > x1)) return;
    if (z1 >= W && z2 >= W) return;
    if (z1 > W) {
        x1 = x1 + (x2 - x1) * (z1 - W) / (z1 - z2);
        z1 = W;
    } else if (z2 > W) {
        x2 = x1 + (x2 - x1) * (W - z1) / (z2 - z1);
        z2 = W;
    }
    trapezoid(W - z1, W - z2, x2 - x1, a, m);
}

// Adds the submerged part of one ground segment to the sums of a slice.
void add_segment(Real x1, Real z1, Real x2, Real z2, Real W, Eff eff, bool wp_effective, Real floor,
                 Sums& s) {
    if (x2 == x1) {
        // A vertical face: its wetted height, no area.
        const Real lo = std::min(z1, z2);
        const Real hi = std::min(std::max(z1, z2), W);
        if (hi > lo) {
            s.wp_tot += hi - lo;
            if (wp_effective) s.wp_eff += hi - lo;
        }
        return;
    }
    if (z1 > W && z2 > W) return;
    // Wetted length: the part of the segment at or under the water surface.
    Real xa = x1, za = z1, xb = x2, zb = z2;
    if (za > W) {
        xa = x1 + (x2 - x1) * (z1 - W) / (z1 - z2);
        za = W;
    } else if (zb > W) {
        xb = x1 + (x2 - x1) * (W - z1) / (z2 - z1);
        zb = W;
    }
    const Real len = std::sqrt((xb - xa) * (xb - xa) + (zb - za) * (zb - za));
    s.wp_tot += len;
    if (wp_effective) s.wp_eff += len;
    Real a, m;
    water_over(x1, z1, x2, z2, W, a, m);
    s.a_tot += a;
    s.m_tot += m;
    if (eff == Eff::Full) {
        s.a_eff += a;
        s.m_eff += m;
    } else if (eff == Eff::AboveIneffective && floor < W) {
        // Depths from max(ground, floor): split where the ground crosses the floor.
        auto piece = [&](Real pa, Real qa, Real pb, Real qb) {
            Real a2, m2;
            water_over(pa, std::max(qa, floor), pb, std::max(qb, floor), W, a2, m2);
            s.a_eff += a2;
            s.m_eff += m2;
        };
        if ((z1 - floor) * (z2 - floor) < 0) {
            const Real xc = x1 + (x2 - x1) * (floor - z1) / (z2 - z1);
            piece(x1, z1, xc, floor);
            piece(xc, floor, x2, z2);
        } else {
            piece(x1, z1, x2, z2);
        }
    }
}

// First and last ground point at station X (FIRST > LAST when none lies there).
void points_at(const SE_LINE& ps, Real x, I4& hint, I4& first, I4& last) {
    bool exact = false;
    FINDCT(ps.STA, ps.N, x, hint, exact);
    first = hint;
    if (!exact) {
        last = first - 1;
        return;
    }
    last = first;
    while (last < ps.N && ps.STA(last + 1) == x) ++last;
}

// The highest of the points FIRST..LAST (the first of equal ones).
I4 highest_of(const SE_LINE& ps, I4 first, I4 last) {
    I4 h = first;
    for (I4 j = first + 1; j <= last; ++j)
        if (ps.ELEV(j) > ps.ELEV(h)) h = j;
    return h;
}

Real ground_at(const SE_LINE& ps, Real x, I4& hint) {
    Real xn, z, zn;
    bool exact = false;
    I4 k = hint;
    SEINTR(ps, x, k, xn, z, zn, exact);
    if (is_unset(z)) {
        k = ps.N;
        SEINTR_R(ps, x, k, xn, z, zn, exact);
    }
    return z;
}

bool zero_width(const XS_RESULT& r, I4 i, Real x) {
    return i >= 1 && i <= r.PS_N && r.XL(i) == r.XR(i) && r.XL(i) == x;
}

} // namespace

void AREAWP(Real& WS, const XS_COMP& comp, const SE_LINE& ps, const LeveeRecord& levee,
            const IneffRecord& ineff, const IceRecord& ice, XS_RESULT& res, const CLIP_LIST& LIST2,
            Real LEFT_BANK, Real RIGHT_BANK) {
    const I4 n = res.PS_N;
    // Ineffective classification of the slices at the computation's water surface.
    const I4 nin = ineff.PRESENT ? std::min(ineff.COUNT, I4(INEFF_MAX)) : 0;
    for (I4 i = 1; i <= n; ++i) {
        res.A_EFF(i) = res.A_TOT(i) = res.WP_EFF(i) = res.WP_TOT(i) = 0;
        res.M_EFF(i) = res.M_TOT(i) = 0;
        res.INEFF(i) = res.INEFF_ALL(i) = res.INEFF_ABOVE(i) = false;
        res.ELEV_INEFF(i) = 0;
        if (nin < 1) continue;
        const Real mid = res.XL(i) == res.XR(i) ? res.XL(i) : (res.XL(i) + res.XR(i)) / 2;
        I4 j = 1;
        while (j <= nin && ineff.RIGHT(j) < mid) ++j;
        if (j <= nin && ineff.RIGHT(j) == mid) ++j;
        if (j > nin || !(ineff.LEFT(j) < mid)) continue;
        res.ELEV_INEFF(i) = ineff.ELEV(j);
        if (WS <= ineff.ELEV(j)) {
            res.INEFF(i) = res.INEFF_ALL(i) = true;
        } else if (ineff.PERMANENT(j)) {
            res.INEFF(i) = res.INEFF_ABOVE(i) = true;
        }
    }

    I4 hint = 1;
    for (I4 i = 1; i <= n; ++i) {
        const Real a = res.XL(i), b = res.XR(i);
        Real W = WS;
        if (comp.ICE_VARIES) {
            const Real mid = (a + b) / 2;
            W = comp.WS_ICE(subsection_of(mid, comp.BANK_L, comp.BANK_R));
        }
        const Eff eff = !res.INEFF(i)        ? Eff::Full
                        : res.INEFF_ABOVE(i) ? Eff::AboveIneffective
                                             : Eff::None;
        const bool wp_eff = !(res.INEFF(i) && res.INEFF_ALL(i) && !res.INEFF_ABOVE(i));
        const Real floor = res.ELEV_INEFF(i);
        Sums s;
        I4 f, l;
        points_at(ps, a, hint, f, l);
        // The ground where the walk enters and leaves the slice: a wall standing on the far
        // side of it (a section end or a blocked range) rises from there.
        Real z_start = UNSET, z_end = UNSET;
        if (a == b) {
            // A zero-width slice holds the whole wall at its station; anything beyond rises
            // from the wall's top.
            if (l > f)
                for (I4 j = f; j < l; ++j)
                    add_segment(a, ps.ELEV(j), a, ps.ELEV(j + 1), W, eff, wp_eff, floor, s);
            z_start = z_end = f <= l ? ps.ELEV(highest_of(ps, f, l)) : ground_at(ps, a, hint);
        } else {
            Real xc, zc;
            I4 j;
            if (f <= l) {
                // A wall at the start belongs to this slice when it falls into it; a
                // zero-width slice before it has taken it already.
                const I4 entry = zero_width(res, i - 1, a) ? l : highest_of(ps, f, l);
                xc = a;
                zc = ps.ELEV(entry);
                j = entry + 1;
            } else {
                xc = a;
                zc = ground_at(ps, a, hint);
                j = f;
            }
            z_start = zc;
            while (j <= ps.N && ps.STA(j) < b) {
                add_segment(xc, zc, ps.STA(j), ps.ELEV(j), W, eff, wp_eff, floor, s);
                xc = ps.STA(j);
                zc = ps.ELEV(j);
                ++j;
            }
            I4 hb = j, fb, lb;
            points_at(ps, b, hb, fb, lb);
            if (fb <= lb) {
                const I4 exit = zero_width(res, i + 1, b) ? fb : highest_of(ps, fb, lb);
                for (I4 jj = fb; jj <= exit; ++jj) {
                    add_segment(xc, zc, b, ps.ELEV(jj), W, eff, wp_eff, floor, s);
                    xc = b;
                    zc = ps.ELEV(jj);
                }
                // The walk has climbed the face at the end up to its top (or to the water).
                z_end = zc;
            } else {
                I4 hk = hb;
                const Real zb = ground_at(ps, b, hk);
                add_segment(xc, zc, b, zb, W, eff, wp_eff, floor, s);
                z_end = zb;
            }
        }
        // Walls from the ground where the walk met the station up to the water surface, where
        // the water stands against the section end or a blocked range. A face at the station
        // that the walk has passed is counted already: the wall starts at its top.
        auto wall = [&](Real z) {
            if (!is_unset(z) && z < W) add_segment(a, z, a, W, W, eff, wp_eff, floor, s);
        };
        if (i == 1 && res.LEFT_WALL) wall(z_start);
        if (i == n && res.RIGHT_WALL) wall(z_end);
        if (LIST2.PRESENT) {
            for (I4 r = 1; r <= LIST2.N; ++r) {
                if (std::fabs(b - LIST2.FROM(r)) <= STA_TOL) wall(z_end);
                if (std::fabs(a - LIST2.TO(r)) <= STA_TOL) wall(z_start);
            }
        }
        res.A_TOT(i) = s.a_tot;
        res.A_EFF(i) = s.a_eff;
        res.WP_TOT(i) = s.wp_tot;
        res.WP_EFF(i) = s.wp_eff;
        res.M_TOT(i) = s.m_tot;
        res.M_EFF(i) = s.m_eff;
    }

    // Faces of overtopped levees: a levee standing in the water adds both faces.
    if (n >= 1) {
        const Real sign = res.SEVERAL_STRETCHES ? Real(-1) : Real(1);
        auto face = [&](I4 t, Real ground, Real top, Real factor) {
            Real base = ground;
            if (res.INEFF(t) && !res.INEFF_ALL(t)) base = std::max(base, res.ELEV_INEFF(t));
            if (!(top < WS)) return;
            const Real h = top - base;
            if (h <= 0) return;
            res.WP_TOT(t) += sign * h * factor;
            if (!res.INEFF_ALL(t)) res.WP_EFF(t) += sign * h * factor;
        };
        // A levee at the station where the water stands against the section's end is inside
        // that end's wall, which is counted already.
        if (levee.L_ACTIVE && res.XL(1) <= levee.L_STA) {
            const Real x = levee.L_STA;
            if (std::fabs(res.XL(1) - x) <= STA_TOL) {
                if (!res.LEFT_WALL) face(1, levee.L_GROUND, levee.L_ELEV, 1);
            } else {
                for (I4 k = 1; k <= n; ++k) {
                    if (std::fabs(res.XR(k) - x) <= STA_TOL) {
                        face(k, levee.L_GROUND, levee.L_ELEV, 1);
                        if (k < n && std::fabs(res.XL(k + 1) - x) <= STA_TOL)
                            face(k + 1, levee.L_GROUND, levee.L_ELEV, 1);
                        break;
                    }
                    if (res.XL(k) < x && x < res.XR(k)) {
                        face(k, levee.L_GROUND, levee.L_ELEV, 2);
                        break;
                    }
                }
            }
        }
        if (levee.R_ACTIVE && res.XR(n) >= levee.R_STA) {
            const Real x = levee.R_STA;
            if (std::fabs(res.XR(n) - x) <= STA_TOL) {
                if (!res.RIGHT_WALL) face(n, levee.R_GROUND, levee.R_ELEV, 1);
            } else {
                for (I4 k = n; k >= 1; --k) {
                    if (std::fabs(res.XL(k) - x) <= STA_TOL) {
                        face(k, levee.R_GROUND, levee.R_ELEV, 1);
                        if (k > 1 && std::fabs(res.XR(k - 1) - x) <= STA_TOL)
                            face(k - 1, levee.R_GROUND, levee.R_ELEV, 1);
                        break;
                    }
                    if (res.XL(k) < x && x < res.XR(k)) {
                        face(k, levee.R_GROUND, levee.R_ELEV, 2);
                        break;
                    }
                }
            }
        }
    }

    // The underside of an ice cover wets the top width of every iced slice.
    if (ice.ICE_PRESENT) {
        for (I4 i = 1; i <= n; ++i) {
            const Real mid = (res.XL(i) + res.XR(i)) / 2;
            const int sub = subsection_of(mid, LEFT_BANK, RIGHT_BANK);
            if (!ice.ICE_IN(sub - 1)) continue;
            const Real w = res.XR(i) - res.XL(i);
            res.WP_TOT(i) += w;
            if (!res.INEFF(i) || res.INEFF_ABOVE(i)) res.WP_EFF(i) += w;
        }
    }
}

void PUTAWPTW(XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK) {
    res.A_TOTAL.fill(0);
    res.TW_EFF.fill(0);
    res.TW_TOTAL.fill(0);
    res.MOMENT_EFF = res.MOMENT_TOTAL = 0;
    for (I4 k = 1; k <= res.CS_N; ++k) res.CS_A(k) = res.CS_WP(k) = 0;
    I4 hint = 1;
    for (I4 i = 1; i <= res.PS_N; ++i) {
        const Real mid = res.MARK(i) ? res.XL(i) : (res.XL(i) + res.XR(i)) / 2;
        const int sub = subsection_of(mid, LEFT_BANK, RIGHT_BANK);
        const Real width = res.XR(i) - res.XL(i);
        res.MOMENT_TOTAL += res.M_TOT(i);
        res.A_TOTAL(sub) += res.A_TOT(i);
        res.TW_TOTAL(sub) += width;
        if (res.INEFF_ALL(i)) continue;
        res.MOMENT_EFF += res.M_EFF(i);
        res.TW_EFF(sub) += width;
        bool exact = false;
        FINDCT(res.CS_XR, res.CS_N, mid, hint, exact);
        I4 k = hint;
        if (k > res.CS_N) continue;
        if (exact && res.MARK(i) && !res.MARK2(i) && k < res.CS_N &&
            res.CS_XL(k + 1) == res.CS_XR(k))
            ++k;
        if (res.CS_XL(k) > mid) continue;
        res.CS_A(k) += res.A_EFF(i);
        res.CS_WP(k) += res.WP_EFF(i);
    }
    for (Fix1<Real, 4>* v : {&res.A_TOTAL, &res.TW_EFF, &res.TW_TOTAL})
        (*v)(1) = (*v)(2) + (*v)(3) + (*v)(4);
    for (int j = 1; j <= 4; ++j)
        if (res.A_TOTAL(j) <= 0) res.A_TOTAL(j) = UNSET;
}

void SUMAWP(const XS_RESULT& res, Fix1<Real, 4>& A, Fix1<Real, 4>& WP, Real LEFT_BANK,
            Real RIGHT_BANK) {
    A.fill(0);
    WP.fill(0);
    for (I4 k = 1; k <= res.CS_N; ++k) {
        const int sub = subsection_of(res.CS_XR(k), LEFT_BANK, RIGHT_BANK);
        A(sub) += res.CS_A(k);
        WP(sub) += res.CS_WP(k);
    }
    A(1) = A(2) + A(3) + A(4);
    WP(1) = WP(2) + WP(3) + WP(4);
}
