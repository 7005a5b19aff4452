/*
 * Computes the properties of a section drawn with up to three ground lines, and adds a pilot
 * channel to a computed state. HYD_X subdivides and computes each line separately, then HP_TOTAL
 * combines them with the first and third lines added and the second subtracted. HYD_PILOT works on
 * a finished result, either replacing a section that carries nothing or blending the pilot channel
 * into one that flows. Both work in the single MOD_XLINES store, so a call overwrites the line
 * results of the one before it.
 */
#include "xsection/several_lines.hpp"

#include "shell/model/result_records.hpp"
#include "xsection/area.hpp"
#include "xsection/clipping.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/manning.hpp"
#include "xsection/slice_lists.hpp"
#include "xsection/water_line.hpp"

#include <algorithm>
#include <cmath>

rt::LazyModuleStore<MOD_XLINES::Store> MOD_XLINES::store;

namespace {

constexpr Real TWO_THIRDS = Real(2) / Real(3);

// The conveyance-slice table of FROM into TO.
void copy_conveyance_slices(const XS_RESULT& from, XS_RESULT& to) {
    // Only the first CS_N entries are copied; anything beyond them in TO is left from earlier use
    // and must not be read.
    to.CS_N = from.CS_N;
    for (I4 i = 1; i <= from.CS_N; ++i) {
        to.CS_XL(i) = from.CS_XL(i);
        to.CS_XR(i) = from.CS_XR(i);
        to.CS_A(i) = from.CS_A(i);
        to.CS_WP(i) = from.CS_WP(i);
        to.CS_K(i) = from.CS_K(i);
    }
}

// The property-slice table of FROM into TO.
void copy_property_slices(const XS_RESULT& from, XS_RESULT& to) {
    // This is called while TO still holds its old slice count, before PS_N is overwritten;
    // HYD_PILOT keeps the same order.
    note_slice_marks(to);
    to.PS_N = from.PS_N;
    for (I4 i = 1; i <= from.PS_N; ++i) {
        to.XL(i) = from.XL(i);
        to.XR(i) = from.XR(i);
        to.A_EFF(i) = from.A_EFF(i);
        to.A_TOT(i) = from.A_TOT(i);
        to.WP_EFF(i) = from.WP_EFF(i);
        to.WP_TOT(i) = from.WP_TOT(i);
        to.M_EFF(i) = from.M_EFF(i);
        to.M_TOT(i) = from.M_TOT(i);
        to.ELEV_INEFF(i) = from.ELEV_INEFF(i);
        to.MARK(i) = from.MARK(i);
        to.MARK2(i) = from.MARK2(i);
        to.INEFF(i) = from.INEFF(i);
        to.INEFF_ALL(i) = from.INEFF_ALL(i);
        to.INEFF_ABOVE(i) = from.INEFF_ABOVE(i);
    }
}

// The totals part of a result (total areas to the pilot-channel switch).
void copy_totals(const XS_RESULT& from, XS_RESULT& to) {
    // HYD_X passes the totals through here twice, from the first line to the joined result and
    // from there to the caller's. A total missing from this list would therefore keep the first
    // line's value in RES. The state S and the slice tables are copied separately.
    to.A_TOTAL = from.A_TOTAL;
    to.TW_EFF = from.TW_EFF;
    to.TW_TOTAL = from.TW_TOTAL;
    to.N_COMP = from.N_COMP;
    to.PILOT_ONLY = from.PILOT_ONLY;
    to.ICE_AREA = from.ICE_AREA;
    to.N_CHANNEL = from.N_CHANNEL;
    to.X_LEFT_WET = from.X_LEFT_WET;
    to.X_RIGHT_WET = from.X_RIGHT_WET;
    to.SPEC_FORCE = from.SPEC_FORCE;
    to.MOMENT_EFF = from.MOMENT_EFF;
    to.MOMENT_TOTAL = from.MOMENT_TOTAL;
    to.LOWEST_GROUND = from.LOWEST_GROUND;
    to.CH_LOWEST = from.CH_LOWEST;
    to.LOWEST_NATURAL = from.LOWEST_NATURAL;
    to.PILOT_TOP = from.PILOT_TOP;
    to.PILOT_WEIGHT = from.PILOT_WEIGHT;
    to.MEAN_BED_REF = from.MEAN_BED_REF;
    to.R75 = from.R75;
    to.N_COMPOSITE_CH = from.N_COMPOSITE_CH;
    to.COMPOSITE_IN_RANGE = from.COMPOSITE_IN_RANGE;
    to.LEFT_WALL = from.LEFT_WALL;
    to.RIGHT_WALL = from.RIGHT_WALL;
    to.MULTI_WET = from.MULTI_WET;
    to.PILOT_USED = from.PILOT_USED;
}

// Point set K takes part at this water surface (the second line also when the water stands
// exactly at its lowest wetted elevation).
bool takes_part(const XS_WORK& xs, int k, Real WSEL, Real WS_CALC) {
    const ElevSummary& e = xs.ELEV;
    // Both surfaces must clear their own limit, WS_CALC against WET_LOW_B and WSEL against
    // WET_LOW_A. The test is strict, so a line touched only at its lowest point holds no water.
    if (WS_CALC > e.WET_LOW_B(k) && WSEL > e.WET_LOW_A(k)) return true;
    return k == 2 && WS_CALC >= e.WET_LOW_B(2) && WSEL >= e.WET_LOW_A(2);
}

// The blocked-range lists switched for point set K: list 2 off for the first two lines, list 1
// off for the third.
void switch_lists(XS_WORK& xs, int k) {
    // The section itself is changed, so each use must be followed by restoring the flags before
    // the next line is handled.
    if (k <= 2) xs.CLIP(2).PRESENT = false;
    if (k == 3) xs.CLIP(1).PRESENT = false;
}

} // namespace

// Adds the areas, top widths and moments of the active lines with the second line negative: areas
// 300, 120 and 40 give 300 - 120 + 40 = 220. ACTIVE counts from 0, so ACTIVE[1] is the second
// line.
void SUMAITW(const bool ACTIVE[3], const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3,
             XS_RESULT& TOTALS) {
    const XS_RESULT* lines[3] = {&L1, &L2, &L3};
    bool first = true;
    for (int k = 0; k < 3; ++k) {
        if (!ACTIVE[k]) continue;
        const XS_RESULT& r = *lines[k];
        const Real s = k == 1 ? Real(-1) : Real(1);
        // The totals are cleared at the first active line, because TOTALS arrives holding values
        // of its own that would otherwise be counted in.
        if (first) {
            TOTALS.A_TOTAL.fill(0);
            TOTALS.TW_EFF.fill(0);
            TOTALS.TW_TOTAL.fill(0);
            TOTALS.MOMENT_EFF = TOTALS.MOMENT_TOTAL = 0;
            first = false;
        }
        for (int j = 1; j <= 4; ++j) {
            // An UNSET area means a subsection without water and is left out, since adding the
            // marker would swamp the sum.
            if (below_unset(r.A_TOTAL(j))) TOTALS.A_TOTAL(j) += s * r.A_TOTAL(j);
            TOTALS.TW_EFF(j) += s * r.TW_EFF(j);
            TOTALS.TW_TOTAL(j) += s * r.TW_TOTAL(j);
        }
        TOTALS.MOMENT_EFF += s * r.MOMENT_EFF;
        TOTALS.MOMENT_TOTAL += s * r.MOMENT_TOTAL;
    }
    // A subsection whose area is used up by the subtraction is reported as dry, not as zero or
    // negative.
    for (int j = 1; j <= 4; ++j)
        if (TOTALS.A_TOTAL(j) <= 0) TOTALS.A_TOTAL(j) = UNSET;
}

// Recomputes areas, perimeters, conveyances and the ALPHA and BETA coefficients from the combined
// slices. Conveyance is not linear in area and perimeter, so it is worked out again from the
// joined slices rather than summed by line. ST's other fields are left as they came.
void HP_TOTAL(XS_WORK& xs, const XS_COMP& comp, const XS_RESULT& L1, const XS_RESULT& L2,
              const XS_RESULT& L3, const bool ACTIVE[3], XS_RESULT& JOINED, XS_HYD_STATE& ST) {
    // Saved before the steps below write to N_COMP, and put back at the end.
    const Fix1<Real, 4> n_comp = JOINED.N_COMP;
    const Real LB = xs.LEFT_BANK, RB = xs.RIGHT_BANK;
    K_ADD(L1, L2, L3, ACTIVE, JOINED);
    P_ADD(L1, L2, L3, ACTIVE, JOINED);
    SUMAWP(JOINED, ST.A, ST.WP, LB, RB);
    if (xs.HEIGHTS) MAN_FR_K(xs.PS(1), xs, JOINED);
    CONVEY(JOINED, xs, LB, RB);
    // ST arrives with the first line's conveyances, so the channel's value is cleared before it is
    // worked out for the combined section.
    ST.K(3) = 0;
    JOINED.N_COMP(3) = 0;
    // The channel is treated as one unit when a composite n is asked for or when n does not vary
    // across it; otherwise its conveyance comes from the slices in SUMK.
    if (xs.N_COMPOSITE_CH || !xs.N_HORIZONTAL) {
        bool composite = false, in_range = false;
        Real n_channel = JOINED.N_CHANNEL;
        CNVYCH(xs, JOINED, LB, RB, ST.A, ST.WP, ST.K, JOINED.N_COMP, composite, n_channel,
               in_range);
        JOINED.N_COMPOSITE_CH = composite;
        JOINED.N_CHANNEL = n_channel;
        JOINED.COMPOSITE_IN_RANGE = in_range;
    }
    SUMK(JOINED, xs, LB, RB, ST.K, JOINED.N_COMP);
    SUMAITW(ACTIVE, L1, L2, L3, JOINED);
    // The coefficients depend on how area and conveyance are spread over the subsections, so they
    // come after both are final.
    ALPHAB(ST.A, ST.K, comp, ST.ALPHA, ST.BETA);
    // The composite n of slices whose areas were taken away means nothing: the first line's
    // stays.
    JOINED.N_COMP = n_comp;
}

// Works in two passes, first subdividing each line that takes part and then computing its
// properties. The first line is indispensable: without it RES is marked FAILED. Failure of the
// second or third line only drops that line from the combination.
void HYD_X(Real WSEL, Real WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, int M, XS_RESULT& res) {
    MOD_XLINES::Store& S = MOD_XLINES::store();
    XS_RESULT* line[3] = {&S.line[0], &S.line[1], &S.line[2]};
    for (int k = 0; k < 3; ++k) {
        U_XS_O(*line[k]);
        S.active[k] = S.err[k] = false;
    }
    M = std::clamp(M, 1, 3);
    const L4 present1 = xs.CLIP(1).PRESENT, present2 = xs.CLIP(2).PRESENT;
    // The flags go back to the values saved on entry, not simply to true, because a list may have
    // been absent from the start.
    auto restore_lists = [&]() {
        xs.CLIP(1).PRESENT = present1;
        xs.CLIP(2).PRESENT = present2;
    };

    // Subdivision of every line that takes part.
    for (int k = 1; k <= M; ++k) {
        if (!takes_part(xs, k, WSEL, WS_CALC)) continue;
        XS_RESULT& r = *line[k - 1];
        S.active[k - 1] = true;
        switch_lists(xs, k);
        r.SKIP_WIDTH = k <= 2;
        bool failed = false;
        if (k == 2) {
            // The second line keeps the conveyance subdivision of the first.
            copy_conveyance_slices(*line[0], r);
            r.SEVERAL_STRETCHES = true;
            bool pier = false;
            KBREAK_X(WS_CALC, comp, xs, xs.PS(2), r, failed, pier);
        } else {
            KBREAK(WS_CALC, comp, xs, xs.PS(k), r, failed);
        }
        if (failed) S.active[k - 1] = false;
        restore_lists();
    }
    if (!S.active[0]) {
        res.FAILED = true;
        return;
    }

    // The properties of every active line.
    for (int k = 1; k <= M; ++k) {
        if (!S.active[k - 1]) continue;
        XS_RESULT& r = *line[k - 1];
        switch_lists(xs, k);
        // The stage record is shared by all lines, so it is cleared to keep one line's values out
        // of the next.
        U_HYD_PR(S.stage);
        bool failed = false;
        HYDCAL_X(WS_CALC, Q, comp, xs, k, r, S.stage, failed);
        restore_lists();
        if (failed) {
            S.err[k - 1] = true;
            S.active[k - 1] = false;
            if (k == 1) {
                res.FAILED = true;
                return;
            }
            continue;
        }
        r.S = S.stage;
    }

    // The slices of the first and third lines joined. The joined lists are made from the
    // lines' final tables, so that their total areas and moments are those just computed.
    if (S.active[2]) {
        // The overflow flag is shared, so it is cleared first and read only after both lists are
        // joined. If either did not fit, the third line is dropped and the block below overwrites
        // the incomplete lists with the first line's.
        MOD_SLICES::overflow() = false;
        K_BOT_RD(*line[0], *line[2], S.joined);
        P_BOT_RD(*line[0], *line[2], S.joined);
        if (MOD_SLICES::overflow()) S.active[2] = false;
    }
    // Without the third line the joined tables are the first line's.
    if (!S.active[2]) {
        copy_conveyance_slices(*line[0], S.joined);
        copy_property_slices(*line[0], S.joined);
    }
    const int n_active = int(S.active[0]) + int(S.active[1]) + int(S.active[2]);
    // The first line's result is the base. With no other line active it is already the answer;
    // otherwise the slices, state and totals are replaced below by the combined ones.
    res = *line[0];
    if (n_active < 2) return;

    copy_totals(*line[0], S.joined);
    S.joined.S = line[0]->S;
    HP_TOTAL(xs, comp, *line[0], *line[1], *line[2], S.active, S.joined, S.joined.S);
    copy_conveyance_slices(S.joined, res);
    copy_property_slices(S.joined, res);
    res.S = S.joined.S;
    copy_totals(S.joined, res);
}

// Treats the pilot channel as a rectangle of width W and depth d. With W = 10 and d = 3 the area
// is 30, the wetted perimeter 2 * 3 + 10 = 16 and the first moment 3 * 3 / 2 * 10 = 45. XS is
// returned as it came.
void HYD_PILOT(Real WS_CALC, Real Q, XS_WORK& xs, XS_RESULT& res, XS_HYD_STATE& STAGE) {
    MOD_XLINES::Store& S = MOD_XLINES::store();
    const PilotRecord& P = xs.PILOT;
    const Real invert = P.PILOT_USE_ALT ? P.PILOT_INVERT_ALT : P.PILOT_INVERT;
    // The depth stops growing at PILOT_TOP. With the water at or below the invert nothing is
    // changed, and the return comes before the working copy is taken.
    const Real d = std::min(WS_CALC, xs.ELEV.PILOT_TOP) - invert;
    if (!(d > 0)) return;
    S.pilot_copy = xs;
    XS_COMP comp;
    U_XS_C(comp);
    const Real W = P.PILOT_WIDTH;
    const Real ap = W * d;
    const Real pp = 2 * d + W;
    const Real kp =
        P.PILOT_N > 0 ? MANNING_FACTOR / P.PILOT_N * ap * std::pow(ap / pp, TWO_THIRDS) : 0;
    const Real moment = d * d / 2 * W;

    // A result that failed earlier also comes here, and its FAILED flag is replaced by the outcome
    // of the water-line search.
    if (res.FAILED || !(STAGE.K(1) > 0) || is_unset(STAGE.K(1))) {
        // The natural section carries nothing: the pilot channel carries the whole flow.
        I_CLIP(xs, xs.LEFT_BANK, xs.RIGHT_BANK);
        bool left_wet = false, right_wet = false, error = false;
        WSSEND(WS_CALC, comp, xs.PS(1), xs, res, left_wet, right_wet, error);
        res.FAILED = error;
        if (!error) {
            // The banks come from the saved copy, as they stood before the working section was
            // prepared for the search.
            const Real LB = S.pilot_copy.LEFT_BANK, RB = S.pilot_copy.RIGHT_BANK;
            note_slice_marks(res);
            // One slice from bank to bank stands for the whole channel. Its properties are those
            // of the rectangle, so its width in the tables need not equal W.
            res.PS_N = 1;
            res.XL(1) = LB;
            res.XR(1) = RB;
            res.A_EFF(1) = res.A_TOT(1) = ap;
            res.WP_EFF(1) = res.WP_TOT(1) = pp;
            res.M_EFF(1) = res.M_TOT(1) = moment;
            res.ELEV_INEFF(1) = 0;
            res.MARK(1) = res.MARK2(1) = res.INEFF(1) = res.INEFF_ALL(1) = res.INEFF_ABOVE(1) =
                false;
            res.CS_N = 1;
            res.CS_XL(1) = LB;
            res.CS_XR(1) = RB;
            res.CS_A(1) = ap;
            res.CS_WP(1) = pp;
            res.CS_K(1) = kp;

            // All the flow goes through the rectangle: Q = 90 over an area of 30 gives a velocity
            // of 3. Whole section and channel get the same values, and the overbanks are UNSET.
            const Real v = Q / ap;
            STAGE.WSEL = WS_CALC;
            for (int j : {2, 4})
                STAGE.A(j) = STAGE.WP(j) = STAGE.K(j) = STAGE.Q(j) = STAGE.V(j) = UNSET;
            for (int j : {1, 3}) {
                STAGE.A(j) = ap;
                STAGE.WP(j) = pp;
                STAGE.K(j) = kp;
                STAGE.Q(j) = Q;
                STAGE.V(j) = v;
            }
            STAGE.HV = v * v / TWO_G;
            STAGE.EG = WS_CALC + STAGE.HV;
            STAGE.ALPHA = STAGE.BETA = 1;

            for (Fix1<Real, 4>* a :
                 {&res.A_TOTAL, &res.TW_EFF, &res.TW_TOTAL, &res.PILOT_ONLY, &res.N_COMP})
                (*a)(2) = (*a)(4) = UNSET;
            res.A_TOTAL(1) = res.A_TOTAL(3) = ap;
            res.TW_EFF(1) = res.TW_EFF(3) = W;
            res.TW_TOTAL(1) = res.TW_TOTAL(3) = W;
            res.PILOT_ONLY(1) = res.PILOT_ONLY(3) = pp;
            res.N_COMP(1) = res.N_COMP(3) = P.PILOT_N;
            res.N_CHANNEL = P.PILOT_N;
            res.X_LEFT_WET = LB;
            res.X_RIGHT_WET = RB;
            res.MOMENT_EFF = res.MOMENT_TOTAL = moment;
            res.SPEC_FORCE.fill(Q * Q / (ap * GRAVITY) + moment);
            res.LOWEST_GROUND = res.CH_LOWEST = res.MEAN_BED_REF = invert;
            res.PILOT_WEIGHT = 1;
            res.PILOT_USED = true;
            res.R75.fill(UNSET);
            res.COMPOSITE_IN_RANGE = true;
            res.N_COMPOSITE_CH = false;
            res.LEFT_WALL = res.RIGHT_WALL = res.MULTI_WET = false;
        }
    } else {
        // The natural section flows: the pilot channel is blended in.
        const Real w = P.PILOT_USE_ALT ? Real(1) : Real(0.5);
        auto part = [](Real v) { return is_unset(v) ? Real(0) : v; };
        const Real sa = part(STAGE.A(2)) + part(STAGE.A(3)) + part(STAGE.A(4));
        // Without the alternative invert, blending stops once the natural area reaches 2 * ap.
        // There half the natural area plus ap equals the natural area, so the total passes the
        // limit without a jump.
        if (STAGE.A(1) > 0 && below_unset(STAGE.A(1)) && (P.PILOT_USE_ALT || sa < 2 * ap)) {
            // For a natural area of 40 and ap = 30 the blend is 0.5 * 40 + 30 = 50. The whole
            // change of 10 goes to the channel, and it must be taken before A(1) is overwritten.
            const Real a1 = w * STAGE.A(1) + ap;
            STAGE.A(3) = part(STAGE.A(3)) + (a1 - STAGE.A(1));
            STAGE.A(1) = a1;
            res.PILOT_USED = true;
        }
        const Real sk = part(STAGE.K(2)) + part(STAGE.K(3)) + part(STAGE.K(4));
        if (STAGE.K(1) > 0 && below_unset(STAGE.K(1)) && (P.PILOT_USE_ALT || sk < 2 * kp)) {
            // The weight fades from 1 to 0 as the natural conveyance nears 2 * kp: a conveyance
            // equal to kp gives 0.5. It must be read before K(1) is replaced. The division is
            // reached only when sk < 2 * kp has held, which keeps out a zero kp.
            const Real f = P.PILOT_USE_ALT
                               ? Real(1)
                               : std::min(Real(1), std::max(Real(0), 1 - STAGE.K(1) / (2 * kp)));
            res.PILOT_WEIGHT = f;
            const Real k1 = w * STAGE.K(1) + kp;
            STAGE.K(3) = part(STAGE.K(3)) + (k1 - STAGE.K(1));
            STAGE.K(1) = k1;
            // Only the two side walls add perimeter. Walls and moment are scaled by f, so they
            // vanish at the same limit where the conveyance blend ends.
            STAGE.WP(1) += 2 * d * f;
            STAGE.WP(3) = part(STAGE.WP(3)) + 2 * d * f;
            res.MOMENT_EFF += f * moment;
            res.MOMENT_TOTAL += f * moment;
            res.PILOT_USED = true;
        }
    }
    // STAGE may be the state inside RES itself, in which case there is nothing to copy.
    if (&STAGE != &res.S) res.S = STAGE;
    // Undoes whatever the working steps did to the section, so the pilot calculation leaves its
    // effect only in RES and STAGE.
    xs = S.pilot_copy;
}
