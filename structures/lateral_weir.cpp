/*
 * Computes the flow over the crest of a lateral structure by splitting it into ever smaller
 * pieces. LW_Q_W starts the work only when the highest stage tops the lowest weir. LW_Q_W2 then
 * walks the segments, LW_Q_W3 leaves out the excluded ranges, and LW_Q_W4 picks the crest spans
 * with their stages. From LW_WEIR to LW_WEIR5A a span is tested for water, given a direction,
 * clipped, integrated and corrected for submergence. Segment results go into the work record,
 * while one LwWeirSums passed down by reference gathers the totals that LW_Q_W turns into results
 * at the end.
 */
#include "structures/lateral_weir.hpp"

#include "shell/station_lines.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Two slopes this close are parallel lines: the head is the same all along the span.
constexpr Real PARALLEL = Real(0.0001);
// A stage this close to the crest stands on it: no head.
constexpr Real ON_CREST = Real(0.0001);
// From this submergence ratio on the tailwater lowers the flow.
constexpr Real SUBMERGED = Real(0.75);
// This is 1 / (1 - SUBMERGED), so (r - 0.75) * 4 grows from 0 at r = 0.75 to 1 at r = 1. Change
// the two constants together.
constexpr Real SUBMERGED_SLOPE = Real(4);

// The excluded ranges of the crest (the openings of gates cut out of it), sorted by their
// start and merged where they overlap. Any number of ranges is looked up.
struct Range {
    Real from = 0, to = 0;
};
std::vector<Range> excluded(const LwRecord& rec) {
    std::vector<Range> r;
    const int n = std::min(rec.W(LW::W_OPENING_N), LW::OPENINGS_MAX);
    for (int i = 1; i <= n; ++i)
        r.push_back({rec.R(LW::R_EDGE_LEFT + i - 1), rec.R(LW::R_EDGE_RIGHT + i - 1)});
    // The merge below compares a range only with the last merged one, which is enough only in
    // sorted order. Ranges 10-20 and 15-30 become 10-30; ranges that merely touch are joined too.
    std::sort(r.begin(), r.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    std::vector<Range> merged;
    for (const Range& x : r) {
        if (!merged.empty() && x.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, x.to);
        else
            merged.push_back(x);
    }
    return merged;
}
} // namespace

void LW_Q_W(const LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir, Real HIGHEST,
            LwComputation& comp) {
    // 1.
    res.N_GATE = rec.F.n_gate;
    // Set before the stage test, so a structure that stays dry reports no submergence instead of a
    // value from an earlier computation.
    res.VALUE(LWR::SUBMERGENCE) = UNSET;
    LwWeirSums sums;
    // 2.
    if (HIGHEST > w.lowest_weir) {
        LW_Q_W2(rec, w, res, weir, sums);
        res.VALUE(LWR::HEAD_MAX) = sums.head_max;
        res.VALUE(LWR::HEAD_ABOVE_TW) = sums.head_tw;
        res.VALUE(LWR::CREST_LENGTH) = sums.length;
        comp.flow_area = sums.area;
        res.VALUE(LWR::WEIR_Q) = sums.weir_q;
        if (sums.sum_q > 0) {
            // Mean submergence weighted by flow: spans of 30 at ratio 0.8 and 10 at ratio 0 give
            // 24 / 40 = 0.6. The divisor sums unsigned flows, so spans running in opposite
            // directions do not cancel in it as they do in weir_q.
            res.VALUE(LWR::SUBMERGENCE) = std::abs(sums.sum_qs / sums.sum_q);
            res.VALUE(LWR::MEAN_DEPTH) = sums.length > 0 ? sums.area / sums.length : UNSET;
        }
    }
    // 3.
    if (sums.weir_q != 0) {
        res.LOGICAL(LWR::L_WEIR_FLOWING) = true;
    } else {
        res.VALUE(LWR::WEIR_Q) = UNSET;
        res.VALUE(LWR::HEAD_MAX) = UNSET;
        res.VALUE(LWR::MEAN_DEPTH) = UNSET;
        res.VALUE(LWR::CREST_LENGTH) = UNSET;
        comp.flow_area = UNSET;
        res.LOGICAL(LWR::L_WEIR_FLOWING) = false;
    }
}

void LW_Q_W2(const LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir,
             LwWeirSums& sums) {
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    for (int k = 1; k < N; ++k) {
        const LwSegmentLines lines{w.hw_slope(k), w.hw_icpt(k), w.tw_slope(k), w.tw_icpt(k)};
        LwSpanFlow f;
        LW_Q_W3(rec, w, res, weir, LWF::seg_sta(rec, k), LWF::seg_sta(rec, k + 1), lines, f, sums);
        // Segment k lies between stations k and k + 1 and is stored under k + 1. The weir flow is
        // overwritten, but the segment flow and both derivatives are added to what is already
        // there, so a second pass without clearing them would count the weir twice.
        w.weir_q(k + 1) = f.q;
        w.seg_q(k + 1) += f.q;
        w.d_hw(k + 1) += f.d_hw;
        w.d_tw(k + 1) += f.d_tw;
        sums.weir_q += f.q;
    }
}

void LW_Q_W3(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir, Real X0,
             Real X1, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums) {
    out = LwSpanFlow{};
    if (!LWF::excluded_ranges(rec)) {
        LW_Q_W4(rec, w, res, weir, X0, X1, lines, out, sums);
        return;
    }
    const std::vector<Range> ranges = excluded(rec);
    // 1. A segment that starts inside a range starts where the range ends.
    Real a = X0;
    // Because the merged ranges are disjoint and ascending, one pass is enough. If the range
    // reaches past X1, the loop below does not run and the segment keeps zero flow.
    for (const Range& r : ranges)
        if (r.from <= a && a < r.to) a = r.to;
    // 2, 3. Stretches between the ranges, up to the segment end.
    while (a < X1) {
        Real next_from = UNSET, next_to = UNSET;
        for (const Range& r : ranges)
            if (r.from >= a) {
                next_from = r.from;
                next_to = r.to;
                break;
            }
        // With no further range next_from is UNSET, which must exceed the stations for the minimum
        // to give X1. A segment 0-100 with a range 40-60 yields the stretches 0-40 and 60-100.
        const Real e = std::min(X1, next_from);
        if (e > a) LW_Q_W4(rec, w, res, weir, a, e, lines, out, sums);
        if (e >= X1) break;
        a = next_to;
    }
}

void LW_Q_W4(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir, Real A,
             Real B, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums) {
    const int n = std::min(LWF::crest_n(rec), LW::CREST_MAX);
    if (n < 2) return;
    const Span1<const Real> sta = rt::slice(rec.R, LW::R_WORK_STA, n);
    I4 i = 1, j = 1;
    bool exact = false;
    FINDCT(sta, n, A, i, exact);
    FINDCT(sta, n, B, j, exact);
    // The stretch only selects spans; each selected one is computed over its full length between
    // crest points. Stopping at j - 1 leaves the span that starts at j to the next stretch, and n
    // - 1 keeps point m + 1 inside the crest.
    for (int m = i; m <= std::min(j - 1, n - 1); ++m) {
        LwSpan s;
        s.m = m;
        s.xa = LWF::crest_sta(rec, m);
        s.xb = LWF::crest_sta(rec, m + 1);
        s.ya = LWF::crest_elev(rec, m);
        s.yb = LWF::crest_elev(rec, m + 1);
        s.ta = lines.tw_slope * s.xa + lines.tw_icpt;
        s.tb = lines.tw_slope * s.xb + lines.tw_icpt;
        s.ha = lines.hw_slope * s.xa + lines.hw_icpt;
        s.hb = lines.hw_slope * s.xb + lines.hw_icpt;
        LwSegmentLines span_lines = lines;
        if (LWF::weighted_tailwater(rec)) {
            // One stage along the span: the mean of its two ends, as a level line.
            s.ha = s.hb = (s.ha + s.hb) / 2;
            // The line has to change along with the end stages, because LW_WEIR5A takes its heads
            // from slope and intercept. Working on a copy leaves the segment's own line intact for
            // the next span. The tailwater keeps its slope.
            span_lines.hw_slope = 0;
            span_lines.hw_icpt = s.ha;
        }
        LW_WEIR(rec, w, res, weir, s, span_lines, out, sums);
    }
}

void LW_WEIR(const LwRecord& rec, const LwWork& w, LateralResult& res, WeirRecord& weir,
             const LwSpan& s, const LwSegmentLines& lines, LwSpanFlow& out, LwWeirSums& sums) {
    if (is_unset(s.ya) || is_unset(s.yb) || s.xb <= s.xa) return;
    // Dry only if both ends stand at or above both stages; a span with one wet end goes on and is
    // clipped later.
    if (s.ya >= std::max(s.ha, s.ta) && s.yb >= std::max(s.hb, s.tb)) return;
    const Real x0 = LWF::crest_sta(rec, 1), start = LWF::start_position(rec);
    // The first wet span fixes the start, and each later one moves the end, which relies on spans
    // arriving in ascending station order. With start 1000, first crest station 50 and xa 80, the
    // extent starts at 1030.
    if (is_unset(res.VALUE(LWR::EXTENT_START))) res.VALUE(LWR::EXTENT_START) = start + (s.xa - x0);
    res.VALUE(LWR::EXTENT_END) = start + (s.xb - x0);
    LW_WEIR2(w, weir, s, lines, out, sums);
}

void LW_WEIR2(const LwWork& w, WeirRecord& weir, const LwSpan& s, const LwSegmentLines& lines,
              LwSpanFlow& out, LwWeirSums& sums) {
    const int m = s.m;
    const Real cs = m <= LW_WORK_SPANS ? w.span_slope(m) : UNSET;
    const Real ci = m <= LW_WORK_SPANS ? w.span_icpt(m) : 0;
    if (is_unset(cs)) return;
    Real q = 0, du = 0, dd = 0;
    // The mean stages decide one direction for the whole span, even if the two water lines cross
    // within it. Equal means count as forward flow.
    const bool reverse = (s.ta + s.tb) / 2 > (s.ha + s.hb) / 2;
    if (!reverse) {
        LW_WEIR3(weir, s.xa, s.xb, s.ha, s.hb, s.ta, s.tb, lines.hw_slope, lines.hw_icpt, cs, ci, q,
                 du, dd, sums);
        out.q += q;
        out.d_hw += du;
        out.d_tw += dd;
    } else {
        LW_WEIR3(weir, s.xa, s.xb, s.ta, s.tb, s.ha, s.hb, lines.tw_slope, lines.tw_icpt, cs, ci, q,
                 du, dd, sums);
        // The tailwater took the upstream role, so flow and derivatives swap places and change
        // sign. For q = 50, du = 30 and dd = -12 the segment receives -50, +12 for the headwater
        // and -30 for the tailwater.
        out.q -= q;
        out.d_hw -= dd;
        out.d_tw -= du;
    }
    sums.sum_q += q;
}

void LW_WEIR3(WeirRecord& weir, Real XA, Real XB, Real UA, Real UB, Real DA, Real DB, Real US,
              Real UI, Real CS, Real CI, Real& Q, Real& DU, Real& DD, LwWeirSums& sums) {
    Q = DU = DD = 0;
    Real ca = CS * XA + CI, cb = CS * XB + CI;
    // 1.
    if (UA <= ca && UB <= cb) return;
    // 2. The water line meets the crest inside the span: the span ends there.
    Real xa = XA, xb = XB, ua = UA, ub = UB;
    // True when just one end is under water. With a level stage of 12 over a crest rising from 10
    // to 14 between stations 0 and 20, the span is cut at station 10, where stage and crest are
    // both 12. If no intersection is found the span stays whole.
    if ((UA < ca) != (UB < cb)) {
        Real xi = 0, yi = 0;
        LINE_INT(XA, UA, XB, UB, XA, ca, XB, cb, xi, yi);
        if (below_unset(xi) && below_unset(yi)) {
            if (UA >= ca) {
                xb = xi;
                ub = cb = yi;
            } else {
                xa = xi;
                ua = ca = yi;
            }
        }
    }
    // 3.
    LW_WEIR4(weir, xa, xb, ua, ub, ca, cb, DA, DB, US, UI, CS, CI, Q, DU, DD, sums);
}

void LW_WEIR4(WeirRecord& weir, Real XA, Real XB, Real UA, Real UB, Real CA, Real CB, Real DA,
              Real DB, Real US, Real UI, Real CS, Real CI, Real& Q, Real& DU, Real& DD,
              LwWeirSums& sums) {
    // 1, 2.
    TailwaterRecord tail;
    tail.WS = tail.EG = (DA + DB) / 2;
    const Real zm = (CA + CB) / 2, um = (UA + UB) / 2;
    Real sub = 1, k = 1;
    // Sets both flow factors and the submergence ratio in tail, so the ratio may only be read
    // after this call. Crest and stages enter as means over the clipped span.
    W_C_SUB(weir, tail, zm, um - zm, um, sub, k);
    const Real r = tail.SUBMERGENCE;
    // 3, 4.
    Real q0 = 0, d0 = 0;
    LW_WEIR5A(weir.a1, XA, XB, UA, UB, CA, CB, DA, DB, US, UI, CS, CI, q0, d0, sums);
    Q = q0 * k * sub;
    DU += d0;
    // At r = 0.9 and d0 = 20 this subtracts 0.15 * 20 * 4 = 12; at r = 1 the downstream derivative
    // would cancel d0 completely.
    if (r >= SUBMERGED) DD -= (r - SUBMERGED) * d0 * SUBMERGED_SLOPE;
    sums.sum_qs += Q * r;
}

void LW_WEIR5A(Real C, Real XA, Real XB, Real UA, Real UB, Real CA, Real CB, Real DA, Real DB,
               Real US, Real UI, Real CS, Real CI, Real& Q0, Real& D0, LwWeirSums& sums) {
    Q0 = D0 = 0;
    // The closed form divides by the slope difference, so nearly parallel lines use one constant
    // head instead. C = 3, length 10 and head 4 give Q0 = 240 and D0 = 90.
    if (NEAR(US, CS, PARALLEL)) {
        // 1. Water line parallel to the crest.
        const Real h = UA - CA;
        if (h > 0) {
            Q0 = C * (XB - XA) * std::pow(h, Real(1.5));
            D0 = Real(1.5) * Q0 / h;
        }
    } else {
        // 2. The closed-form integral of C h^1.5 over a head that varies linearly.
        const Real g = US - CS;
        auto head = [&](Real x, Real u, Real c) {
            // Rounding can leave a clipped end slightly off the crest. Snapping it to zero, and
            // cutting negative heads below, keeps the fractional powers defined.
            if (std::abs(u - c) <= ON_CREST) return Real(0);
            return std::max(Real(0), g * x + (UI - CI));
        };
        const Real ha = head(XA, UA, CA), hb = head(XB, UB, CB);
        if (g != 0) {
            // With C = 3 and a head growing from 0 to 4 over 10 units, g is 0.4 and Q0 = 0.4 * 3 *
            // 32 / 0.4 = 96. D0 is the same integral differentiated by stage, here 60.
            Q0 = Real(0.4) * C * (std::pow(hb, Real(2.5)) - std::pow(ha, Real(2.5))) / g;
            D0 = C * (std::pow(hb, Real(1.5)) - std::pow(ha, Real(1.5))) / g;
        }
    }
    // 3.
    sums.length += XB - XA;
    sums.head_max = std::max({sums.head_max, UA - CA, UB - CB});
    // A tailwater below the crest does not add head: stage 12 over crest 10 counts 1 with
    // tailwater 11, but 2 with tailwater 9.
    sums.head_tw = std::max({sums.head_tw, UA - std::max(DA, CA), UB - std::max(DB, CB)});
    sums.area += (XB - XA) * Real(0.5) * ((UA - CA) + (UB - CB));
}
