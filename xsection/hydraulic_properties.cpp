/*
 * Works out the hydraulics of one section for one water surface and flow. HYDPAR saves the ground
 * lines and range lists, lets HYD_ICE find the surface under the ice, runs HYD, adds Froude
 * numbers and ice area, and puts the record back. HYD takes its areas and conveyances from the
 * stored table, from one point set or from several, and derives the flow split, velocity, energy
 * and governing set from them. The governing set stays in comp and decides whether the next HYDPAR
 * call first runs HYD on the first line alone to get a mean bed.
 */
#include "xsection/hydraulic_properties.hpp"

#include "runtime/format_io.hpp"
#include "shell/model/result_records.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/flow_distribution.hpp"
#include "xsection/ice_cover.hpp"
#include "xsection/pier_debris.hpp"
#include "xsection/several_lines.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::LazyModuleStore<MOD_HYD::Store> MOD_HYD::store;

namespace {

// Saves the used part of a blocked-range list; merging while querying only moves ranges
// within it.
void save_list(const CLIP_LIST& from, CLIP_LIST& to) {
    copy_in_use(from, to);
}
void restore_list(const CLIP_LIST& from, CLIP_LIST& to) {
    save_list(from, to);
}

// The computation inserts at most a few points into a ground line (at the bank stations under
// ice of unequal thickness); the points in use and a margin beyond them are saved, which keeps
// the copies small on the driver's every call.
constexpr I4 INSERT_MARGIN = 8;

// The count goes back to the caller because N may have grown by the time the line is restored. A
// line of 20 points copies 28; near the array limit the count stops at SE_MAX_POINTS, so the copy
// stays inside the arrays.
void save_line(const SE_LINE& from, SE_LINE& to, I4& copied) {
    copied = std::clamp(from.N + INSERT_MARGIN, I4(0), I4(SE_MAX_POINTS));
    std::copy_n(from.STA.data(), copied, to.STA.data());
    std::copy_n(from.ELEV.data(), copied, to.ELEV.data());
    to.N = from.N;
}

// Needs the count that save_line gave for this same copy; entries beyond it may be left over from
// another section.
void restore_line(const SE_LINE& from, I4 copied, SE_LINE& to) {
    std::copy_n(from.STA.data(), copied, to.STA.data());
    std::copy_n(from.ELEV.data(), copied, to.ELEV.data());
    to.N = from.N;
}

} // namespace

void EGEL(Real WSEL, Real ALPHA, Real V, Real& EG) {
    EG = WSEL + V * V * ALPHA / TWO_G;
}

void FROUDE_E(Real Q, Real T, Real A, Real& F) {
    // Unset input also gives 0; otherwise the no-value would enter the root as if it were a real
    // flow, area or width.
    if (A <= 0 || is_unset(A) || is_unset(T) || is_unset(Q)) {
        F = 0;
        return;
    }
    F = std::sqrt(Q * Q * T / (A * A * A * GRAVITY));
}

// On entry index 1 must hold the section totals, with A(1) above 0 because the velocity and the
// momentum term divide by it. A flow of 1000 with conveyances 100, 800 and 100 (total 1000) splits
// into 100, 800 and 100; a channel area of 200 then gives a channel velocity of 4.
void XSTLMR(Real BETA, Fix1<Real, 4>& Q, Fix1<Real, 4>& A, Fix1<Real, 4>& WP, Fix1<Real, 4>& K,
            Fix1<Real, 4>& V, Fix1<Real, 3>& SPEC_FORCE, Real MOMENT_EFF, Real MOMENT_TOTAL) {
    const Real q = Q(1);
    for (int j = 2; j <= 4; ++j) {
        if (is_unset(K(j)) || is_unset(A(j)) || A(j) <= Real(0.0001) || K(j) <= Real(0.0001)) {
            // The five values are cleared together, so a subsection is either complete or absent.
            // The totals in index 1 are not touched.
            A(j) = K(j) = WP(j) = Q(j) = V(j) = UNSET;
        } else {
            Q(j) = q * K(j) / K(1);
            V(j) = Q(j) / A(j);
        }
    }
    V(1) = q / A(1);
    const Real m = q * q * BETA / (A(1) * GRAVITY);
    SPEC_FORCE(1) = SPEC_FORCE(2) = MOMENT_EFF + m;
    SPEC_FORCE(3) = MOMENT_TOTAL + m;
}

// Runs after HYD, since it reads the areas, widths and velocities in res and the governing set in
// comp.
void HYD_FROUDE(Real WSEL, Real /*WS_CALC*/, Real /*Q*/, const XS_WORK& xs, const XS_COMP& comp,
                XS_RESULT& res) {
    XS_HYD_STATE& s = res.S;
    if (res.FAILED) {
        s.FROUDE = s.FROUDE_CH = 0;
        return;
    }
    if (comp.GOVERNING_SET < 2 || WSEL < xs.ELEV.LOWEST(2)) {
        FROUDE_E(s.Q(1), res.TW_EFF(1), s.A(1), s.FROUDE);
        FROUDE_E(s.Q(3), res.TW_EFF(3), s.A(3), s.FROUDE_CH);
        return;
    }
    // Flow in an upper point set: the depth below the mean bed of the first line.
    Real d = WSEL - res.MEAN_BED_REF;
    // A mean bed at or above the water gives no usable depth, so the lowest ground of the first
    // line takes its place. An unset mean bed makes the difference strongly negative and ends up
    // here too.
    if (d <= Real(0.0001)) d = WSEL - xs.ELEV.LOWEST(1);
    if (d < 0 || is_unset(d) || is_unset(s.V(1))) {
        s.FROUDE = s.FROUDE_CH = 0;
        return;
    }
    // The overall velocity serves both numbers; the channel is not treated apart once the flow is
    // in an upper point set.
    s.FROUDE = s.FROUDE_CH = s.V(1) / std::sqrt(GRAVITY * d);
}

void HYD_PACK(Real WSEL, const XS_WORK& xs, XS_COMP& comp, XS_RESULT& res) {
    res.LOWEST_GROUND = xs.ELEV.LOWEST(1);
    res.CH_LOWEST = xs.ELEV.CH_LOWEST;
    res.LOWEST_NATURAL = xs.ELEV.LOWEST_NATURAL;
    res.PILOT_TOP = xs.ELEV.PILOT_TOP;
    res.ENCR_INT = xs.ENCR_INT;
    res.N_COMPOSITE_CH = xs.N_COMPOSITE_CH;
    if (xs.BLOCK.IN_EFFECT) {
        res.ENCR_STA(1) = xs.BLOCK.STA_L;
        res.ENCR_STA(2) = xs.BLOCK.STA_R;
        res.ENCR_STA_IN_EFFECT = true;
    }
    res.BANK_L = xs.LEFT_BANK;
    res.BANK_R = xs.RIGHT_BANK;
    res.ICE_PRESENT = xs.ICE.ICE_PRESENT;
    if (xs.ICE.ICE_PRESENT) {
        res.ICE_THICK = xs.ICE.ICE_THICK;
        res.WS_ICE = comp.WS_ICE;
    }
    int gov = 1;
    // Set 2 governs from its limit on, set 3 only above its own. With limits 50 and 60 in mode 0,
    // a surface of 50 or 60 gives set 2 and 60.1 gives set 3. Mode 1 always gives set 1, and mode
    // 4 never gets past set 2.
    if (xs.N_POINT_SETS > 1 && comp.MODE != 1) gov = WSEL >= xs.ELEV.WET_LOW_A(2) ? 2 : 1;
    if (xs.N_POINT_SETS == 3 && (comp.MODE == 0 || comp.MODE == 3) && WSEL > xs.ELEV.WET_LOW_A(3))
        gov = 3;
    comp.GOVERNING_SET = gov;
}

void HYD(Real WSEL, Real WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res) {
    MOD_HYD::Store& S = MOD_HYD::store();
    U_XS_O(res);
    const bool debris = bool(xs.DEBRIS.DEBRIS_PRESENT);
    if (debris) {
        // The record as it came is kept whole and put back at the end; only the working record
        // gets its lines aligned and the debris built in.
        S.debris_copy = xs;
        SE_LINE& s1 = xs.PS(1);
        SE_LINE& s2 = xs.PS(2);
        if (s1.N >= 1 && s2.N >= 1) {
            if (s2.STA(s2.N) < s1.STA(s1.N) && s2.N < SE_MAX_POINTS) {
                s2.STA(s2.N + 1) = s1.STA(s1.N);
                s2.ELEV(s2.N + 1) = s1.ELEV(s1.N);
                ++s2.N;
            } else if (s1.STA(s1.N) < s2.STA(s2.N) && s1.N < SE_MAX_POINTS) {
                s1.STA(s1.N + 1) = s2.STA(s2.N);
                s1.ELEV(s1.N + 1) = s2.ELEV(s2.N);
                ++s1.N;
            }
        }
        P_DEBRIS(WS_CALC, S.debris_copy, xs);
    }
    const L4 present1 = xs.CLIP(1).PRESENT, present2 = xs.CLIP(2).PRESENT;
    if (xs.N_POINT_SETS <= 1 && comp.MODE >= 2) comp.MODE = 0;

    // Every return below goes through here. Skipping it would leave the debris built into the
    // caller's record and the n values and top widths of the state unfilled.
    auto finish = [&]() {
        for (int j = 1; j <= 4; ++j) {
            res.S.N(j) = res.N_COMP(j);
            res.S.TW(j) = res.TW_EFF(j);
        }
        if (debris) xs = S.debris_copy;
    };

    // When HYD_TAB returns true, nothing further down runs, including the energy and HYD_PACK
    // steps. When it returns false, the direct computation follows.
    if (xs.TABLE_PRESENT && !comp.NO_TABLE && (comp.MODE == 0 || comp.MODE == 4) &&
        HYD_TAB(WSEL, Q, xs, comp, res)) {
        finish();
        return;
    }
    // Method 1 cuts the single point set named by set; a higher method goes to HYD_X. With two
    // point sets, mode 0 gives method 2 and mode 1 gives method 1 on set 1; mode 4 gives method 2
    // even with three sets.
    int method = 1, set = 1;
    if (comp.MODE == 0 || xs.N_POINT_SETS < 2) {
        method = std::max(xs.N_POINT_SETS, 1);
    } else if (comp.MODE >= 1 && comp.MODE <= 3) {
        set = comp.MODE;
        if (comp.MODE == 3) xs.CLIP(1).PRESENT = false;
    } else {
        method = 2;
    }

    if (method == 1) {
        // Sets 1 and 2 are cut with the first range list only, set 3 with the second only.
        if (comp.MODE != 3 && xs.N_POINT_SETS >= 2) xs.CLIP(2).PRESENT = false;
        U_HYD_PR(S.stage);
        bool failed = false;
        HYDCAL(WS_CALC, Q, comp, xs, set, res, S.stage, failed);
        // The switches go back at once because HYDPAR may run HYD several times on the same
        // record.
        xs.CLIP(1).PRESENT = present1;
        xs.CLIP(2).PRESENT = present2;
        res.FAILED = failed;
        if (xs.PILOT.PILOT_PRESENT) HYD_PILOT(WS_CALC, Q, xs, res, S.stage);
        if (res.FAILED) {
            finish();
            return;
        }
        // The staged state reaches res only after the failure test, which comes after the pilot
        // step so that a failure set there counts as well.
        res.S = S.stage;
    } else {
        HYD_X(WSEL, WS_CALC, Q, xs, comp, method, res);
        xs.CLIP(1).PRESENT = present1;
        xs.CLIP(2).PRESENT = present2;
        if (comp.MODE == 1 || (comp.MODE == 0 && xs.PILOT.PILOT_PRESENT))
            HYD_PILOT(WS_CALC, Q, xs, res, res.S);
        if (res.FAILED) {
            finish();
            return;
        }
    }
    // Water found but no effective area: there is no velocity to work with, so the section
    // counts as failed rather than dividing by zero.
    if (!(res.S.A(1) > 0) || is_unset(res.S.A(1))) {
        const XS_HYD_STATE kept = res.S;
        U_HYD_PR(res.S);
        res.S.N = kept.N;
        res.S.TW = kept.TW;
        res.FAILED = true;
        finish();
        return;
    }

    XS_HYD_STATE& st = res.S;
    st.WSEL = WSEL;
    st.Q(1) = Q;
    // Without a wet slice the edges stay at the limits, beyond every station.
    Real xl = UNSET_LIMIT, xr = -UNSET_LIMIT;
    for (I4 i = 1; i <= res.PS_N; ++i) {
        // Flagged slices do not widen the wet edges: with slices 10-20 (flagged), 20-60 and 60-80
        // the edges are 20 and 80.
        if (res.INEFF_ALL(i)) continue;
        xl = std::min(xl, res.XL(i));
        xr = std::max(xr, res.XR(i));
    }
    res.X_LEFT_WET = xl;
    res.X_RIGHT_WET = xr;
    // Needs Q(1) from above and must come before the energy, which uses the V(1) it sets.
    XSTLMR(st.BETA, st.Q, st.A, st.WP, st.K, st.V, res.SPEC_FORCE, res.MOMENT_EFF,
           res.MOMENT_TOTAL);
    if (comp.FLOW_DISTRIBUTION) Q_DISTRB(xs, res);
    if (is_unset(st.ALPHA) || is_unset(st.V(1))) {
        // No conveyance to form alpha from: no energy either.
        st.EG = st.HV = UNSET;
    } else {
        EGEL(WSEL, st.ALPHA, st.V(1), st.EG);
        st.HV = st.V(1) * st.V(1) * st.ALPHA / TWO_G;
    }
    st.DEPTH_MAX = std::max(Real(0), WSEL - xs.ELEV.LOWEST_NATURAL);
    HYD_PACK(WSEL, xs, comp, res);
    finish();
}

void HYDPAR(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res) {
    MOD_HYD::Store& S = MOD_HYD::store();
    const L4 table_present = xs.TABLE_PRESENT;
    if (!(comp.MODE == 0 || (comp.MODE == 4 && WSEL < xs.ELEV.LOWEST(3)))) xs.TABLE_PRESENT = false;
    save_line(xs.PS(0), S.set0, S.set0_copied);
    save_line(xs.PS(3), S.set3, S.set3_copied);
    save_list(xs.CLIP(1), S.clip1);
    save_list(xs.CLIP(2), S.clip2);

    Real ws_calc = WSEL;
    HYD_ICE(WSEL, xs, comp, ws_calc);

    // Flow in an upper point set: the mean bed of the first line gives the Froude depth.
    Real mean_bed = UNSET;
    // GOVERNING_SET is still the one left by the previous call here; HYD sets it anew later.
    if (comp.GOVERNING_SET >= 2 && WSEL >= xs.ELEV.LOWEST(2) && comp.MODE != 1) {
        const int mode = comp.MODE;
        comp.MODE = 1;
        // The first line is filled to its highest point. At 110 with area 500 and top width 100
        // the mean depth is 5 and the mean bed 105. The bed waits in a local variable because the
        // next HYD run reuses res.
        const Real ws2 = std::max(xs.ELEV.HIGHEST(1), xs.ELEV.WET_LOW_A(1) + Real(0.01));
        HYD(ws2, ws2, Q, xs, comp, res);
        if (!res.FAILED && res.TW_EFF(1) > 0 && below_unset(res.TW_EFF(1)))
            mean_bed = ws2 - res.S.A(1) / res.TW_EFF(1);
        comp.MODE = mode;
    }
    HYD(WSEL, ws_calc, Q, xs, comp, res);
    if (is_unset(res.MEAN_BED_REF) && below_unset(mean_bed)) res.MEAN_BED_REF = mean_bed;
    HYD_FROUDE(WSEL, ws_calc, Q, xs, comp, res);
    if (xs.ICE.ICE_PRESENT)
        H_I_AREA(WSEL, ws_calc, Q, xs, comp, res);
    else
        res.ICE_AREA.fill(UNSET);

    restore_line(S.set0, S.set0_copied, xs.PS(0));
    // HYD_ICE may have copied set 0, with its added bank points, over set 1, so both go back to
    // the same saved line.
    restore_line(S.set0, S.set0_copied, xs.PS(1));
    restore_line(S.set3, S.set3_copied, xs.PS(3));
    xs.N = xs.N_BASE;
    xs.TABLE_PRESENT = table_present;
    restore_list(S.clip1, xs.CLIP(1));
    restore_list(S.clip2, xs.CLIP(2));
}

namespace {

void log_line(int unit, const std::string& text) {
    rt::write(unit, "(A)", text);
}

// Six (number, start, end) triples per line.
void log_stations(int unit, Span1<const Real> xl, Span1<const Real> xr, I4 n) {
    // Eight slices give one line with 1 to 6 and a second with 7 and 8; no slices give no line.
    for (I4 first = 1; first <= n; first += 6) {
        std::string line(8, ' ');
        for (I4 i = first; i <= std::min(n, first + 5); ++i)
            line += rt::format("(I4,F9.1,F9.1)", i, xl(i), xr(i));
        log_line(unit, line);
    }
}

// Six (number, value) pairs per line in the given pair format.
void log_values(int unit, const char* pair_format, Span1<const Real> v, I4 n) {
    for (I4 first = 1; first <= n; first += 6) {
        std::string line(8, ' ');
        for (I4 i = first; i <= std::min(n, first + 5); ++i)
            line += rt::format(pair_format, i, v(i));
        log_line(unit, line);
    }
}

} // namespace

void HYD_LOG(int LEVEL, int UNIT, const XS_RESULT& res, const Fix1<Real, 4>& A,
             const Fix1<Real, 4>& WP, const Fix1<Real, 4>& K) {
    if (LEVEL < 6) return;
    if (LEVEL >= 7) {
        log_line(UNIT, "         PROPERTY SLICES -- NUMBER, STARTING STATION, ENDING STATION");
        log_stations(UNIT, res.XL, res.XR, res.PS_N);
        log_line(UNIT, "AREA OF PROPERTY SLICES");
        log_values(UNIT, "(I4,4X,F10.2,4X)", res.A_EFF, res.PS_N);
        log_line(UNIT, "WETTED PERIMETER OF PROPERTY SLICES");
        log_values(UNIT, "(I4,4X,F10.2,4X)", res.WP_EFF, res.PS_N);
        log_line(UNIT, "        CONVEYANCE SLICES -- NUMBER, STARTING STATION, ENDING STATION");
        log_stations(UNIT, res.CS_XL, res.CS_XR, res.CS_N);
        log_line(UNIT, "AREA OF CONVEYANCE SLICES");
        log_values(UNIT, "(I4,4X,F10.2,4X)", res.CS_A, res.CS_N);
        log_line(UNIT, "WETTED PERIMETER OF CONVEYANCE SLICES");
        log_values(UNIT, "(I4,4X,F10.2,4X)", res.CS_WP, res.CS_N);
        log_line(UNIT, "CONVYENACE OF CONVEYANCE SLICES");
        // Two more digits and two fewer blanks than the other tables keep each pair 22 characters
        // wide, so the columns line up.
        log_values(UNIT, "(I4,2X,F12.2,4X)", res.CS_K, res.CS_N);
    }
    log_line(UNIT, "   AREA-LEFT  AREA-MAIN AREA-RIGHT AREA-TOTAL     WP LEFT    WP MAIN   WP RIGHT"
                   "   WP TOTAL      K LEFT     K MAIN    K RIGHT    K TOTAL");
    // The total is stored in index 1 but printed last, to match the heading.
    log_line(UNIT, rt::format("(1X,4F11.2,1X,4F11.2,1X,4F11.2)", A(2), A(3), A(4), A(1), WP(2),
                              WP(3), WP(4), WP(1), K(2), K(3), K(4), K(1)));
    log_line(UNIT, "  I  ASSUMED    CALC     ERROR        EG       HL"
                   "        FL    F_SLOPE    K        A            WP");
}
