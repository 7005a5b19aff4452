/*
 * Divides the wetted part of a section into slices and turns their areas, wetted perimeters and n
 * values into conveyances and the coefficients ALPHA and BETA. HYDCAL goes through KBREAK, which
 * derives fresh conveyance slices from the property slices; HYDCAL_X goes through KBREAK_X, which
 * cuts new property slices at the conveyance slices already held in the result, so those must be
 * there beforehand. Both then share one sequence: areas, sums, n adjustments, slice conveyances,
 * channel conveyance, subsection totals, coefficients. Slices stay in XS_RESULT and totals go to
 * XS_HYD_STATE. Running out of slice room is signalled by a shared flag that is reset before the
 * cutting and read after it.
 */
#include "xsection/conveyance.hpp"

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "xsection/area.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/manning.hpp"
#include "xsection/slice_breaks.hpp"
#include "xsection/slice_lists.hpp"
#include "xsection/water_line.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Slice areas down to this are rounding and count as no water; below it the geometry is bad.
constexpr Real NEGATIVE_AREA_LIMIT = Real(-0.5);
constexpr Real TWO_THIRDS = Real(2) / Real(3);

// The n segment that holds station X: the last n station at or left of X (at least 1).
I4 n_segment(const XS_WORK& xs, Real x) {
    // With fewer than two segments there is nothing to search, and 1 is returned even for a
    // section without n values; callers have to test NN before using the index.
    if (xs.NN < 2) return 1;
    I4 j = xs.NN;
    bool exact = false;
    FINDCT_R(xs.STA_N, xs.NN, x, j, exact);
    return std::clamp(j, I4(1), xs.NN);
}

// Composite n of the bed and the ice underside.
Real with_ice(Real n, Real ice_n) {
    // Bed and ice count half each: n 0.04 under ice of 0.02 gives about 0.0308, slightly above the
    // plain mean, because the 1.5 power favours the rougher surface.
    return std::pow(Real(0.5) * (std::pow(ice_n, Real(1.5)) + std::pow(n, Real(1.5))),
                    Real(0.6666667));
}

[[noreturn]] void negative_area(Real xl, Real xr) {
    // The station line is built by appending to its trimmed text, as the message always read.
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::string line = "BETWEEN STATION ";
    line = trim(line) + rt::format("(F10.2)", xl);
    line = trim(line) + " AND ";
    line = trim(line) + rt::format("(F10.2)", xr);
    mwr_fatal({"NEGATIVE AREA IN SUBROUTINE CONVEY   ", line,
               "THIS IS USUALLY CAUSED BY BAD STATION/ELEVATION DATA",
               "IF THIS NODE HAS A WEIR (BRIDGE etc.) CHECK THE ROAD DECK DATA CAREFULLY",
               "--PROGRAM ABORTED--"});
}

// The conveyance slices start as the property slices.
void KS_FR_PS(XS_RESULT& res) {
    // Areas, perimeters and conveyances start at zero because PUTAWPTW and CONVEY fill them later.
    res.CS_N = res.PS_N;
    for (I4 i = 1; i <= res.PS_N; ++i) {
        res.CS_XL(i) = res.XL(i);
        res.CS_XR(i) = res.XR(i);
        res.CS_A(i) = res.CS_WP(i) = res.CS_K(i) = 0;
    }
}

// Steps shared by both subdivisions after the wetted stretches are known.
void break_property_slices(Real WS, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res,
                           bool conveyance_breaks) {
    const bool several = bool(res.SEVERAL_STRETCHES);
    // The conveyance slices are cut on their own first. When this is skipped, the ones already in
    // res are used as they stand.
    if (conveyance_breaks) {
        KS_FR_PS(res);
        K_MAN_BR(xs, res, xs.LEFT_BANK, xs.RIGHT_BANK, false);
        if (xs.SE_OPT.SUM_BY_SE) SEBREK(ps, res, xs.SE_OPT.D, xs.SE_OPT.S);
        if (!comp.NO_CHANNEL_BREAK) K_CH_BR(res, xs.LEFT_BANK, xs.RIGHT_BANK);
        if (xs.N_HORIZONTAL) {
            if (!xs.N_COMPOSITE_CH)
                K_MAN_BR(xs, res, xs.LEFT_BANK, xs.RIGHT_BANK, true);
            else
                P_MAN_BR(xs, res, xs.LEFT_BANK, xs.RIGHT_BANK);
        }
    }
    // Cuts the property slices at the ends of the conveyance slices. PUTAWPTW assigns a property
    // slice whole, by one station, so a slice reaching across a conveyance boundary would have its
    // area credited to one side.
    SL_BREAK(res, res.CS_XL, res.CS_XR, res.CS_N);
    if (xs.INEFF.PRESENT) SL_INEFF(WS, xs.INEFF, comp, ps, several, res);
    if (comp.BREAK_AT_STA) {
        // The break stations are read as two (left, right) pairs from the head of XS_COMP.
        const Real left[2] = {comp.BREAK_STA(1), comp.BREAK_STA(2)};
        const Real right[2] = {comp.FIXED_ALPHA, comp.FIXED_BETA};
        SL_BREAK(res, Span1<const Real>(left, 2), Span1<const Real>(right, 2), 2);
    }
    if (comp.FLOW_DISTRIBUTION) {
        const I4 n = std::min(xs.QD_N, I4(QD_STA_MAX));
        SL_BREAK(res, xs.QD_STA, xs.QD_STA, n);
    }
}

// Areas, Manning n and conveyance of a subdivided ground line into the staging state.
void properties(Real WS, Real Q, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res,
                XS_HYD_STATE& ST) {
    const Real LB = xs.LEFT_BANK, RB = xs.RIGHT_BANK;
    // AREAWP takes the water surface by non-const reference, so it is given a copy.
    Real ws = WS;
    AREAWP(ws, comp, ps, xs.LEVEE, xs.INEFF, xs.ICE, res, xs.CLIP(2), LB, RB);
    // AREAWP fills the property slices, PUTAWPTW gathers them into conveyance slices and SUMAWP
    // adds those up by subsection; each step reads what the one before it wrote.
    PUTAWPTW(res, LB, RB);
    SUMAWP(res, ST.A, ST.WP, LB, RB);
    // Each computation starts from the section's own n values, never from adjusted ones.
    xs.N = xs.N_BASE;
    // Adjustments to n must come before CONVEY and CNVYCH, which read xs.N.
    if (xs.N_VERTICAL) MAN_VERT(WS, Q, xs);
    MAN_ADJ(Q, ps, xs, res);
    CONVEY(res, xs, LB, RB);
    ST.K(3) = 0;
    res.N_COMP(3) = 0;
    // The channel is taken as one unit here unless n varies across it without being composited; in
    // that case SUMK adds up the channel's slices instead.
    if (xs.N_COMPOSITE_CH || !xs.N_HORIZONTAL) {
        bool composite = false, in_range = false;
        // Starts from the stored value because CNVYCH returns early, without setting it, for a
        // channel with no area.
        Real n_channel = res.N_CHANNEL;
        CNVYCH(xs, res, LB, RB, ST.A, ST.WP, ST.K, res.N_COMP, composite, n_channel, in_range);
        res.N_COMPOSITE_CH = composite;
        res.N_CHANNEL = n_channel;
        res.COMPOSITE_IN_RANGE = in_range;
    }
    SUMK(res, xs, LB, RB, ST.K, res.N_COMP);
    ALPHAB(ST.A, ST.K, comp, ST.ALPHA, ST.BETA);
}

} // namespace

void KBREAK(Real WS, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res, bool& FAILED) {
    // The flag is shared, so one left over from an earlier section would make this one fail.
    MOD_SLICES::overflow() = false;
    res.MULTI_WET = false;
    bool left_wet = false, right_wet = false, pier = false;
    WATBREAK(WS, comp, ps, xs, res, left_wet, right_wet, FAILED, pier);
    res.LEFT_WALL = left_wet;
    res.RIGHT_WALL = right_wet;
    if (FAILED) return;
    // Taken from the wetted stretches before blocked ranges and breaks change the number of
    // slices.
    res.MULTI_WET = res.PS_N > 1;
    const bool several = bool(res.SEVERAL_STRETCHES);
    if (xs.CLIP(1).PRESENT) SL_CHECK(res, several, WS, ps, xs.CLIP(1));
    if (xs.CLIP(2).PRESENT) SL_CHECK(res, several, WS, ps, xs.CLIP(2));
    // The blocked ranges may have removed the last wet slice, leaving nothing to compute.
    if (res.PS_N < 1) {
        FAILED = true;
        return;
    }
    break_property_slices(WS, comp, xs, ps, res, true);
    // With the marks cleared, PUTAWPTW places slices by their middle and does not step on to the
    // next conveyance slice. KBREAK_X keeps the marks.
    for (I4 i = 1; i <= res.PS_N; ++i) res.MARK(i) = false;
    if (MOD_SLICES::overflow()) FAILED = true;
}

void KBREAK_X(Real WS, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res, bool& FAILED,
              bool& PIER_FLAG) {
    MOD_SLICES::overflow() = false;
    bool left_wet = false, right_wet = false;
    WATBREAK(WS, comp, ps, xs, res, left_wet, right_wet, FAILED, PIER_FLAG);
    res.LEFT_WALL = left_wet;
    res.RIGHT_WALL = right_wet;
    if (FAILED) return;
    const bool several = bool(res.SEVERAL_STRETCHES);
    if (xs.CLIP(1).PRESENT) SL_CHECK(res, several, WS, ps, xs.CLIP(1));
    if (xs.CLIP(2).PRESENT) SL_CHECK(res, several, WS, ps, xs.CLIP(2));
    if (res.PS_N < 1) {
        FAILED = true;
        return;
    }
    break_property_slices(WS, comp, xs, ps, res, false);
    if (MOD_SLICES::overflow()) FAILED = true;
}

void HYDCAL(Real WS, Real Q, XS_COMP& comp, XS_WORK& xs, int SET, XS_RESULT& res, XS_HYD_STATE& ST,
            bool& FAILED) {
    FAILED = false;
    const SE_LINE& ps = xs.PS(SET);
    KBREAK(WS, comp, xs, ps, res, FAILED);
    // After a failure ST is not written and keeps its earlier values, so callers must test FAILED
    // first.
    if (FAILED) return;
    properties(WS, Q, comp, xs, ps, res, ST);
}

void HYDCAL_X(Real WS, Real Q, XS_COMP& comp, XS_WORK& xs, int SET, XS_RESULT& res,
              XS_HYD_STATE& ST, bool& FAILED) {
    FAILED = false;
    const SE_LINE& ps = xs.PS(SET);
    bool pier = false;
    KBREAK_X(WS, comp, xs, ps, res, FAILED, pier);
    if (FAILED) return;
    if (res.SEVERAL_STRETCHES && !pier) {
        // PS_VRT reports lack of room through the same flag, so it is reset and read once more
        // around this call.
        MOD_SLICES::overflow() = false;
        PS_VRT(WS, ps, res);
        if (MOD_SLICES::overflow()) {
            FAILED = true;
            return;
        }
    }
    properties(WS, Q, comp, xs, ps, res, ST);
}

void CONVEY(XS_RESULT& res, const XS_WORK& xs, Real LEFT_BANK, Real RIGHT_BANK) {
    const bool ice = bool(xs.ICE.ICE_PRESENT);
    for (I4 i = 1; i <= res.CS_N; ++i) {
        // The n comes from the slice's left end: a slice from 100 to 200 with an n station at 100
        // gets the n that begins there.
        Real n = xs.NN >= 1 ? xs.N(n_segment(xs, res.CS_XL(i))) : Real(0);
        if (ice) {
            // The subsection comes from the right end, since a station equal to a bank counts to
            // its left. With banks 100 and 200 the slice from 100 to 200 is channel by its right
            // end, but would be left overbank by its left end.
            const int sub = subsection_of(res.CS_XR(i), LEFT_BANK, RIGHT_BANK);
            // ICE_IN is indexed from 1 for the left overbank, ICE_N by the subsection number
            // itself, hence the differing subscripts.
            if (xs.ICE.ICE_IN(sub - 1)) n = with_ice(n, xs.ICE.ICE_N(sub));
        }
        const Real a = res.CS_A(i), wp = res.CS_WP(i);
        if (wp > 0 && a > 0) {
            // An n of zero has no conveyance relation (the input should never carry one).
            res.CS_K(i) =
                n > 0 ? MANNING_FACTOR_FINE / n * a * std::pow(a / wp, TWO_THIRDS) : Real(0);
        } else {
            // An area of -0.2 is set to zero here, while -0.8 stops the run.
            if (a < NEGATIVE_AREA_LIMIT) negative_area(res.CS_XL(i), res.CS_XR(i));
            res.CS_A(i) = 0;
            res.CS_K(i) = 0;
        }
    }
}

void MANN_CH(const XS_WORK& xs, const XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK,
             Real& N_CHANNEL, bool& IN_RANGE) {
    // s1 and s2 build a mean of n to the power 1.5 weighted by effective wetted perimeter: 0.03
    // over 20 and 0.05 over 10 give about 0.0373. Slices marked ineffective are left out.
    Real s1 = 0, s2 = 0, nmin = UNSET, nmax = -UNSET;
    I4 count = 0;
    Real first_n = 0;
    for (I4 i = 1; i <= res.PS_N; ++i) {
        if (!(res.XR(i) > LEFT_BANK && res.XL(i) < RIGHT_BANK) || res.INEFF(i)) continue;
        const Real n = xs.N(n_segment(xs, (res.XL(i) + res.XR(i)) / 2));
        if (count == 0) first_n = n;
        ++count;
        s1 += std::pow(n, Real(1.5)) * res.WP_EFF(i);
        s2 += res.WP_EFF(i);
        nmin = std::min(nmin, n);
        nmax = std::max(nmax, n);
    }
    // One slice keeps its n exactly, without passing through the powers and their rounding. With
    // no wetted perimeter to weight by, the first n found is used, or the n at mid-channel when no
    // slice qualified.
    if (count == 1 || s2 <= 0) {
        N_CHANNEL = count >= 1 ? first_n : xs.N(n_segment(xs, (LEFT_BANK + RIGHT_BANK) / 2));
        IN_RANGE = true;
        return;
    }
    N_CHANNEL = std::pow(s1 / s2, TWO_THIRDS);
    IN_RANGE = N_CHANNEL >= nmin && N_CHANNEL <= nmax;
}

void CNVYCH(const XS_WORK& xs, XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK,
            const Fix1<Real, 4>& A, const Fix1<Real, 4>& WP, Fix1<Real, 4>& K,
            Fix1<Real, 4>& N_COMP, bool& COMPOSITE, Real& N_CHANNEL, bool& IN_RANGE) {
    // Cleared before the early returns, so a dry channel or a section without n values yields zero
    // conveyance.
    K(3) = 0;
    N_COMP(3) = 0;
    if (xs.NN == 0) return;
    COMPOSITE = bool(xs.N_COMPOSITE_CH);
    if (!(A(3) > 0)) return;
    if (!xs.N_COMPOSITE_CH) {
        // The channel's n is read where its first property slice starts, or at the left bank when
        // no slice starts at or beyond it.
        Real x = LEFT_BANK;
        for (I4 i = 1; i <= res.PS_N; ++i)
            if (res.XL(i) >= LEFT_BANK) {
                x = res.XL(i);
                break;
            }
        N_CHANNEL = xs.N(n_segment(xs, x));
        if (xs.ICE.ICE_PRESENT && xs.ICE.ICE_IN(2))
            N_CHANNEL = with_ice(N_CHANNEL, xs.ICE.ICE_N(3));
    } else {
        MANN_CH(xs, res, LEFT_BANK, RIGHT_BANK, N_CHANNEL, IN_RANGE);
    }
    // This is the hydraulic radius already raised to two thirds, so K(3) needs no further power.
    const Real radius = WP(3) > 0 ? std::pow(A(3) / WP(3), TWO_THIRDS) : Real(0);
    K(3) = N_CHANNEL > 0 ? MANNING_FACTOR_FINE / N_CHANNEL * A(3) * radius : Real(0);
    N_COMP(3) = N_CHANNEL;
}

void SUMK(const XS_RESULT& res, const XS_WORK& xs, Real LEFT_BANK, Real RIGHT_BANK,
          Fix1<Real, 4>& K, Fix1<Real, 4>& N_COMP) {
    // True when the channel is summed from its slices; otherwise K(3) and N_COMP(3) arrive from
    // CNVYCH and must not be cleared or added to.
    const bool channel_slices = xs.N_HORIZONTAL && !xs.N_COMPOSITE_CH;
    K(2) = K(4) = 0;
    N_COMP(2) = N_COMP(4) = 0;
    if (channel_slices) K(3) = N_COMP(3) = 0;
    for (I4 i = 1; i <= res.CS_N; ++i) {
        const int sub = subsection_of(res.CS_XR(i), LEFT_BANK, RIGHT_BANK);
        if (sub == 3 && !channel_slices) continue;
        const Real a = res.CS_A(i), wp = res.CS_WP(i);
        // This is the slice's n times its conveyance. Dividing the sum by the total conveyance
        // gives a conveyance-weighted n: 0.03 with 1000 and 0.05 with 3000 give 180 / 4000 =
        // 0.045.
        const Real v =
            (wp <= Real(0.1) || a <= 0)
                ? Real(0)
                : MANNING_FACTOR_FINE * std::pow(a, Real(5) / Real(3)) / std::pow(wp, TWO_THIRDS);
        K(sub) += res.CS_K(i);
        N_COMP(sub) += v;
    }
    K(1) = K(2) + K(3) + K(4);
    // From CNVYCH N_COMP(3) is a finished n, so it is multiplied by K(3) again to match the
    // undivided sums of the overbanks. The totals must be formed before the loop below divides the
    // parts.
    if (channel_slices)
        N_COMP(1) = N_COMP(2) + N_COMP(3) + N_COMP(4);
    else
        N_COMP(1) = N_COMP(3) * K(3) + N_COMP(2) + N_COMP(4);
    for (int k : {1, 2, 3, 4}) {
        if (k == 3 && !channel_slices) continue;
        // Sums with almost no conveyance are left undivided, which avoids dividing by zero.
        if (K(k) > Real(0.01)) N_COMP(k) /= K(k);
    }
}

void ALPHAB(const Fix1<Real, 4>& A, const Fix1<Real, 4>& K, const XS_COMP& comp, Real& ALPHA,
            Real& BETA) {
    if (comp.USE_FIXED_COEF) {
        ALPHA = comp.FIXED_ALPHA;
        BETA = comp.FIXED_BETA;
        return;
    }
    // Two parts of area 100 with conveyances 3000 and 1000 give ALPHA 1.75 and BETA 1.25, and a
    // single part gives 1 for both. Dry or unset parts are left out.
    Real s3 = 0, s2 = 0;
    for (int j = 2; j <= 4; ++j) {
        if (!(A(j) > 0) || is_unset(A(j)) || is_unset(K(j))) continue;
        s3 += K(j) * K(j) * K(j) / (A(j) * A(j));
        s2 += K(j) * K(j) / A(j);
    }
    // Without total conveyance ALPHA and BETA keep the values they came in with.
    if (K(1) > 0) {
        ALPHA = A(1) * A(1) * s3 / (K(1) * K(1) * K(1));
        BETA = A(1) * s2 / (K(1) * K(1));
    }
}
