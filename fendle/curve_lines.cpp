/*
 * Reworks a family of rating curves, held as lines of flow against elevation, until its curves
 * agree with each other. Curves are copied from the family record into work lines, walked against
 * a neighbour or the free-flow curve, then raised, lowered, cut or given new points and stored
 * back. The high-flow pass runs from the last curve down and the adjustment pass from the first
 * curve up, so a curve is compared with a neighbour that the same pass has already treated. Work
 * lines and search indices sit in one module store, so a pass must not be entered again while it
 * runs.
 */
#include "fendle/curve_lines.hpp"

#include "xsection/ground_line.hpp"

#include <algorithm>

rt::ModuleStore<MOD_CURVE_LINES::Store> MOD_CURVE_LINES::store;

namespace {

constexpr Real REACH_TOLERANCE = static_cast<Real>(0.05); // a curve meets the free-flow curve
constexpr Real FREE_EXTENSION = 10; // flow units beyond the free-flow curve's last flow
constexpr Real CUT_EXTENSION = 1;   // of the horizontal end segment of a cut
constexpr Real CURVE_CLEARANCE = static_cast<Real>(0.01);
constexpr Real INSERT_CLEARANCE = static_cast<Real>(0.005);
constexpr Real CROSSING_MARGIN = static_cast<Real>(0.1);
constexpr Real CROSSING_OFFSET = static_cast<Real>(0.01);
constexpr Real HIGH_FLOW_CLEARANCE = static_cast<Real>(0.03);

// Elevation of line L at flow x on its segment ending at point k (point 1 itself for k <= 1).
Real y_on(const SE_LINE& L, int k, Real x) {
    if (k <= 1) return L.ELEV(1);
    Real z = 0;
    SE_HIGH(L, k, x, z);
    return z;
}

Real last_flow(const SE_LINE& L) {
    return L.N >= 1 ? L.STA(L.N) : Real(0);
}

void append(SE_LINE& L, Real x, Real y) {
    // A full line drops the point silently, so a caller that needs the point must check N
    // afterwards.
    if (L.N >= SE_MAX_POINTS) return;
    ++L.N;
    L.STA(L.N) = x;
    L.ELEV(L.N) = y;
}

void running_max(SE_LINE& L) {
    for (int i = 2; i <= L.N; ++i) L.ELEV(i) = std::max(L.ELEV(i), L.ELEV(i - 1));
}

// The two lines walked together in order of flow: each step stands at the vertex of smaller
// flow (or at both vertices when their flows are equal), the other line's elevation taken on
// its segment there.
struct Walk {
    const SE_LINE& a;
    const SE_LINE& b;
    int ia, ib;
    Real x = 0, ya = 0, yb = 0;
    bool at_a = false, at_b = false;

    // Both lines need at least start points, because step reads them at once. A start of 2 also
    // gives the caller a segment behind each index.
    Walk(const SE_LINE& A, const SE_LINE& B, int start) : a(A), b(B), ia(start), ib(start) {}

    bool valid() const { return ia >= 1 && ib >= 1 && ia <= a.N && ib <= b.N; }
    void step() {
        const Real xa = a.STA(ia), xb = b.STA(ib);
        at_a = xa <= xb;
        at_b = xb <= xa;
        x = at_a ? xa : xb;
        ya = at_a ? a.ELEV(ia) : y_on(a, ia, x);
        yb = at_b ? b.ELEV(ib) : y_on(b, ib, x);
    }
    // False when an index that is to advance already stands on its line's last point.
    bool advance() {
        // The walk ends with the line that ends first: with last flows of 100 and 150, nothing
        // beyond 100 is compared.
        if ((at_a && ia >= a.N) || (at_b && ib >= b.N)) return false;
        if (at_a) ++ia;
        if (at_b) ++ib;
        return true;
    }
};

// The intersection of segment (p1, p2) with segment (q1, q2): unset when there is none.
void segment_crossing(Real x1, Real y1, Real x2, Real y2, Real x3, Real y3, Real x4, Real y4,
                      Real& xi, Real& yi) {
    LINE_INT(x1, y1, x2, y2, x3, y3, x4, y4, xi, yi);
}

} // namespace

void load_free_curve(RcFamilyRecord& f, SE_LINE& L) {
    L.N = std::clamp(FAM::NFREE(f), 0, RCF::FREE_MAX);
    for (int i = 1; i <= L.N; ++i) {
        L.STA(i) = FAM::FFLOW(f, i);
        L.ELEV(i) = FAM::FELEV(f, i);
    }
}

void load_curve(RcFamilyRecord& f, int c, SE_LINE& L) {
    L.N = std::clamp(FAM::N(f, c), 0, RCF::CURVE_POINTS_MAX);
    for (int i = 1; i <= L.N; ++i) {
        L.STA(i) = FAM::FLOW(f, c, i);
        L.ELEV(i) = FAM::ELEV(f, c, i);
    }
}

void load_curve(RcFamilyRecord& f, int c, CodedLine& L) {
    load_curve(f, c, L.line);
    for (int i = 1; i <= L.line.N; ++i) L.code(i) = FAM::CODE(f, c, i);
}

void store_curve(RcFamilyRecord& f, int c, const SE_LINE& L) {
    const int n = std::min(L.N, RCF::CURVE_POINTS_MAX);
    FAM::N(f, c) = n;
    for (int i = 1; i <= n; ++i) {
        FAM::FLOW(f, c, i) = L.STA(i);
        FAM::ELEV(f, c, i) = L.ELEV(i);
    }
}

void store_curve(RcFamilyRecord& f, int c, const CodedLine& L) {
    store_curve(f, c, L.line);
    for (int i = 1; i <= FAM::N(f, c); ++i) FAM::CODE(f, c, i) = L.code(i);
}

void H_LINE(Span1<const Real> /*X*/, Span1<Real> Y, int N) {
    bool in_dip = false;
    int start = 0;
    for (int i = 2; i <= N; ++i) {
        if (!in_dip) {
            if (Y(i) < Y(i - 1)) {
                in_dip = true;
                start = i - 1;
            }
        } else if (Y(i) >= Y(start)) {
            // Elevations 5, 3, 4, 6 become 5, 5, 5, 6: the dip opens after the first point and
            // closes at the fourth, where the level is regained.
            for (int k = start + 1; k < i; ++k) Y(k) = Y(start);
            in_dip = false;
        }
    }
    // A dip still open here found no point to close it. Everything before it already rises or
    // stays level, so the running maximum changes only that dip.
    if (in_dip)
        for (int i = 2; i <= N; ++i) Y(i) = std::max(Y(i), Y(i - 1));
}

void H_LINE(SE_LINE& L) {
    H_LINE(Span1<const Real>(L.STA), Span1<Real>(L.ELEV), L.N);
}

void H_L_INT_CH(const SE_LINE& A, const SE_LINE& B, Real& FLOW, bool& FOUND) {
    FOUND = false;
    if (A.N < 2 || B.N < 2) return;
    Walk w(A, B, 2);
    for (;;) {
        w.step();
        if (w.yb + REACH_TOLERANCE >= w.ya) {
            FOUND = true;
            FLOW = w.x;
            // Only with B above A can a crossing lie behind this step. It is sought on the two
            // current segments, and the vertex flow stays the answer if they give none.
            if (w.yb > w.ya) {
                Real xi = 0, yi = 0;
                segment_crossing(A.STA(w.ia - 1), A.ELEV(w.ia - 1), A.STA(w.ia), A.ELEV(w.ia),
                                 B.STA(w.ib - 1), B.ELEV(w.ib - 1), B.STA(w.ib), B.ELEV(w.ib), xi,
                                 yi);
                if (below_unset(xi)) FLOW = xi;
            }
            return;
        }
        if (!w.advance()) return;
    }
}

void H_L_INT(Real TOP, Real XMIN, SE_LINE& L, const SE_LINE& LF) {
    // A curve that stops below TOP is carried on level past the last flow of the free-flow curve,
    // so the walk can meet that curve anywhere along its length.
    if (L.N >= 1 && L.ELEV(L.N) < TOP) append(L, last_flow(LF) + FREE_EXTENSION, L.ELEV(L.N));
    if (L.N < 2 || LF.N < 2) return;
    Walk w(L, LF, 2);
    for (;;) {
        w.step();
        const int i = w.ia;
        if (w.yb >= w.ya) {
            // The curve crossed the free-flow curve on its current segment: it ends there.
            Real xi = 0, yi = 0;
            segment_crossing(L.STA(i - 1), L.ELEV(i - 1), L.STA(i), L.ELEV(i), LF.STA(w.ib - 1),
                             LF.ELEV(w.ib - 1), LF.STA(w.ib), LF.ELEV(w.ib), xi, yi);
            const bool inside =
                below_unset(xi) && below_unset(yi) && xi >= L.STA(i - 1) && xi <= L.STA(i);
            // Point i becomes the end and later points are dropped. A computed crossing is used
            // only if it falls within the segment; otherwise the step's flow and the free-flow
            // elevation there are taken.
            L.N = i;
            L.STA(i) = inside ? xi : w.x;
            L.ELEV(i) = inside ? yi : w.yb;
            return;
        }
        if (w.yb + REACH_TOLERANCE >= w.ya && w.x >= XMIN) {
            // Close enough: the curve ends with a level segment over to the free-flow curve.
            int k = w.ib;
            // When the step stands on a free-flow vertex, the level line can be met only from
            // there on, so the search begins with the next segment.
            if (w.at_b && k < LF.N) ++k;
            if (w.at_b && !w.at_a && L.STA(i - 1) < w.x && w.x < L.STA(i)) {
                L.STA(i) = w.x;
                L.ELEV(i) = w.ya;
            }
            L.N = i;
            const Real y = L.ELEV(i);
            append(L, last_flow(LF) + CUT_EXTENSION, y);
            if (L.N == i) return; // no room for the end point
            Real xi = 0, yi = 0;
            for (;;) {
                segment_crossing(L.STA(i), y, L.STA(i + 1), y, LF.STA(k - 1), LF.ELEV(k - 1),
                                 LF.STA(k), LF.ELEV(k), xi, yi);
                // An intersection past the segment's end is looked for on the next one. With y at
                // 100.00 and a free-flow segment from 99.97 at flow 500 to 100.17 at 600, the
                // curve ends at 500 + 0.03 / 0.20 * 100 = 515.
                if (!(xi > LF.STA(k) && k < LF.N)) break;
                ++k;
            }
            L.STA(i + 1) = std::min(xi, last_flow(LF));
            L.ELEV(i + 1) = std::min(yi, TOP);
            return;
        }
        if (!w.advance()) return;
    }
}

void LINE_ADJ_RAISE(Real XMIN, SE_LINE& L, int& I, const SE_LINE& LP, Real& ZLP, Real T) {
    std::int32_t& k = MOD_CURVE_LINES::store().raise_index;
    Real xnext = 0, znext = 0, z = 0;
    bool exact = false;
    if (I > 1 && LP.N >= 2) {
        const Real xa = L.STA(I - 1), ya = L.ELEV(I - 1), xb = L.STA(I), yb = L.ELEV(I);
        SEINTR(LP, xa, k, xnext, z, znext, exact);
        for (int s = std::max<int>(k, 2); s <= LP.N; ++s) {
            if (LP.STA(s - 1) > xb) break;
            Real xi = 0, yi = 0;
            segment_crossing(xa, ya, xb, yb, LP.STA(s - 1), LP.ELEV(s - 1), LP.STA(s), LP.ELEV(s),
                             xi, yi);
            if (is_unset(xi) || xi < xa || xi > xb || xi < LP.STA(s - 1) || xi > LP.STA(s))
                continue;
            xi = std::max(xi, XMIN);
            if (xa + CROSSING_MARGIN < xi && xi < xb - CROSSING_MARGIN && L.N < SE_MAX_POINTS) {
                std::int32_t pos = I;
                SE_AD_PT(L, pos, xi - CROSSING_OFFSET, yi + CROSSING_OFFSET);
                I = pos;
            }
            break;
        }
    }
    SEINTR(LP, L.STA(I), k, xnext, z, znext, exact);
    ZLP = z;
    if (below_unset(z)) L.ELEV(I) = z + T;
    // Raising one point can leave later ones below it, so the rest of the line is brought up at
    // once.
    running_max(L);
}

void LINE_ADJ(Real TOP, Real XMIN, SE_LINE& L, const SE_LINE& LP, const SE_LINE& LF, bool FIRST) {
    if (FIRST) {
        H_L_INT(TOP, 0, L, LF);
        return;
    }
    MOD_CURVE_LINES::Store& m = MOD_CURVE_LINES::store();
    const Real lp_last = last_flow(LP);

    // Phase A: every point over the lower curve's range keeps the clearance above it.
    if (LP.N >= 1) {
        std::int32_t k = 1;
        for (int i = 1; i <= L.N && L.STA(i) <= lp_last; ++i) {
            Real xnext = 0, z = 0, znext = 0;
            bool exact = false;
            SEINTR(LP, L.STA(i), k, xnext, z, znext, exact);
            if (below_unset(z) && z + CURVE_CLEARANCE > L.ELEV(i)) {
                Real zlp = 0;
                LINE_ADJ_RAISE(XMIN, L, i, LP, zlp, CURVE_CLEARANCE);
            }
        }
    }

    // Phase B: the lower curve's vertices inside the curve's segments.
    m.copy = LP;
    if (L.N >= 1 && m.copy.N >= 1) {
        Walk w(L, m.copy, 1);
        for (;;) {
            w.step();
            if (w.yb + CURVE_CLEARANCE > w.ya) {
                if (w.at_a) {
                    L.ELEV(w.ia) = w.yb + CURVE_CLEARANCE;
                } else if (w.ia > 1 && L.STA(w.ia - 1) < w.x && w.x < L.STA(w.ia) &&
                           w.ya < w.yb + INSERT_CLEARANCE && L.N < RCF::CURVE_POINTS_MAX) {
                    // This test is narrower than the outer one: over a lower vertex at 100.000, a
                    // curve at 100.007 is left alone, while one at 100.002 gets a point at
                    // 100.005.
                    std::int32_t pos = w.ia;
                    SE_AD_PT(L, pos, w.x, w.yb + INSERT_CLEARANCE);
                    w.ia = pos;
                }
            }
            if (!w.advance()) break;
        }
    }
    running_max(L);
    // With the lower curve's last flow as XMIN, a mere approach to the free-flow curve cannot end
    // this curve earlier than that; a real crossing still cuts it anywhere.
    H_L_INT(TOP, lp_last, L, LF);
}

void H_L_ADJ(Real TOP, Real XMIN, RcFamilyRecord& f, int NCURVES) {
    MOD_CURVE_LINES::Store& m = MOD_CURVE_LINES::store();
    load_free_curve(f, m.free);
    m.previous = m.free;
    for (int c = 1; c <= NCURVES; ++c) {
        SE_LINE& L = m.current;
        load_curve(f, c, L);
        const SE_LINE& LP = m.previous;
        if (L.N >= 1 && L.ELEV(L.N) < TOP && last_flow(LP) > L.STA(L.N)) {
            if (c == 1) {
                append(L, last_flow(m.free), L.ELEV(L.N));
            } else {
                // The curve is led through the lower curve's end point and on level from there;
                // LINE_ADJ then lifts it by the clearance.
                append(L, last_flow(LP), LP.ELEV(LP.N));
                append(L, last_flow(m.free), LP.ELEV(LP.N));
            }
        }
        LINE_ADJ(TOP, XMIN, L, LP, m.free, c == 1);
        store_curve(f, c, L);
        H_LINE(Span1<const Real>(&FAM::FLOW(f, c, 1), RCF::CURVE_POINTS_MAX),
               Span1<Real>(&FAM::ELEV(f, c, 1), RCF::CURVE_POINTS_MAX), FAM::N(f, c));
        m.previous = L;
    }
}

void LINE_PR(const CodedLine& U, CodedLine& D) {
    std::int32_t& k = MOD_CURVE_LINES::store().pr_index;
    const SE_LINE& u = U.line;
    if (u.N < 1) return;
    for (int i = 1; i <= D.line.N && D.line.STA(i) <= last_flow(u); ++i) {
        Real xnext = 0, yu = 0, znext = 0;
        bool exact = false;
        SEINTR(u, D.line.STA(i), k, xnext, yu, znext, exact);
        if (is_unset(yu) || !(yu - HIGH_FLOW_CLEARANCE < D.line.ELEV(i))) continue;
        int code_a = 0, code_b = 0;
        if (exact) {
            if (k > u.N) continue; // no vertex after it
            code_a = code_b = U.code(k);
        } else {
            if (k < 2 || k > u.N) continue;
            code_a = U.code(k - 1);
            code_b = U.code(k);
        }
        // Both ends of the upper segment must be in high flow, so a segment that holds the change
        // of method lowers nothing. With the upper curve at 100.00, a lower point at 99.99 drops
        // to 99.97.
        if (high_flow_code(code_a) && high_flow_code(code_b))
            D.line.ELEV(i) = yu - HIGH_FLOW_CLEARANCE;
    }
}

void H_L_A_PR(RcFamilyRecord& f, int NCURVES) {
    if (NCURVES < 2) return;
    MOD_CURVE_LINES::Store& m = MOD_CURVE_LINES::store();
    load_curve(f, NCURVES, m.upper);
    // The clearances add up because each lowered curve is the upper one of the next turn: three
    // curves that coincide at 100.00 in high flow end at 100.00, 99.97 and 99.94.
    for (int c = NCURVES - 1; c >= 1; --c) {
        load_curve(f, c, m.lower);
        LINE_PR(m.upper, m.lower);
        store_curve(f, c, m.lower);
        m.upper = m.lower;
    }
}
