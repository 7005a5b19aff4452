/*
 * Finds the water surfaces at which levees or ineffective areas switch, and the energy just before
 * and after each switch. WSEGBR drives the work: WSBREAKS gathers the candidates and SORT orders
 * them, then for each break BRONOFF sets the switches in a stored working copy and HYDPAR
 * evaluates that copy. The section passed in is never changed.
 */
#include "xsection/ws_breaks.hpp"

#include "shell/model/result_records.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>

rt::LazyModuleStore<MOD_WSEGBR::Store> MOD_WSEGBR::store;

namespace {
constexpr Real SORT_LIMIT = Real(1e32);
constexpr Real SORT_BOUND_AFTER = Real(1.1e32);
} // namespace

void SORT(Span1<const Real> VALUES, I4 COUNT, Span1<Real> SORTED, I4& SORTED_COUNT) {
    SORTED_COUNT = 0;
    Real previous = -SORT_LIMIT;
    Real bound = SORT_LIMIT;
    // Each pass takes the smallest value above the previous pick, so duplicates drop out: 5, 3, 5
    // gives 3, then 5, and the third pass finds nothing and stops.
    for (I4 pass = 1; pass <= COUNT; ++pass) {
        bool found = false;
        Real best = bound;
        for (I4 i = 1; i <= COUNT; ++i) {
            const Real v = VALUES(i);
            if (v > previous && v < best) {
                best = v;
                found = true;
            }
        }
        if (!found) break;
        if (best < SORT_LIMIT) SORTED(++SORTED_COUNT) = best;
        previous = best;
        bound = SORT_BOUND_AFTER;
    }
}

void WSBREAKS(const XS_WORK& xs, Real UPPER, Real LOWER, bool LIMITS, WsBreakList& list) {
    const Real b = LIMITS ? LOWER : xs.ELEV.WET_LOW_A(1);
    const Real a = LIMITS ? UPPER : UNSET;
    Fix1<Real, WS_BREAK_MAX> cand{};
    I4 n = 0;
    const LeveeRecord& L = xs.LEVEE;
    if (L.L_DEFINED && b < L.L_ELEV_IN && L.L_ELEV_IN < a && below_unset(L.L_ELEV_IN))
        cand(++n) = L.L_ELEV_IN;
    if (L.R_DEFINED && b < L.R_ELEV_IN && L.R_ELEV_IN < a && below_unset(L.R_ELEV_IN))
        cand(++n) = L.R_ELEV_IN;
    if (xs.INEFF.PRESENT)
        for (I4 j = 1; j <= std::min(xs.INEFF.COUNT, I4(INEFF_MAX)); ++j) {
            const Real e = xs.INEFF.ELEV(j);
            // Permanent areas are left out because BRONOFF never switches them, so they cause no
            // break.
            if (!xs.INEFF.PERMANENT(j) && b < e && e < a && within_markers(e)) cand(++n) = e;
        }
    SORT(cand, n, list.ELEV, list.N);
}

void BRONOFF(Real WS, bool ABOVE, const XS_WORK& xs, XS_WORK& COPY) {
    Real w = WS;
    // With a table present, features up to 0.01 above WS are released too: at WS 10 a levee at
    // 10.005 goes off.
    if (ABOVE && xs.TABLE_PRESENT) w += Real(0.01);
    const LeveeRecord& L = xs.LEVEE;
    if (ABOVE) {
        COPY.LEVEE.L_DEFINED = L.L_DEFINED && L.L_ELEV_IN > w;
        COPY.LEVEE.R_DEFINED = L.R_DEFINED && L.R_ELEV_IN > w;
    } else {
        COPY.LEVEE.L_DEFINED = L.L_DEFINED && L.L_ELEV_IN >= w;
        COPY.LEVEE.R_DEFINED = L.R_DEFINED && L.R_ELEV_IN >= w;
    }
    if (!xs.INEFF.PRESENT) return;
    for (I4 j = 1; j <= std::min(xs.INEFF.COUNT, I4(INEFF_MAX)); ++j) {
        if (xs.INEFF.PERMANENT(j)) continue;
        const Real e = xs.INEFF.ELEV(j);
        const bool in_force = e > w || (e == w && !ABOVE);
        COPY.INEFF.ELEV(j) = in_force ? INEFF_IN_FORCE : xs.ELEV.LOWEST(1);
    }
}

void WSEGBR(Real Q, const XS_WORK& xs, Real UPPER, Real LOWER, bool LIMITS, WsBreakList& list) {
    MOD_WSEGBR::Store& S = MOD_WSEGBR::store();
    U_XS_C(S.comp);
    U_XS_O(S.res);
    // BRONOFF writes only switches and area elevations, so the rest of the geometry must be copied
    // first.
    S.copy = xs;
    WSBREAKS(xs, UPPER, LOWER, LIMITS, list);
    for (I4 i = 1; i <= list.N; ++i) {
        const Real z = list.ELEV(i);
        // BRONOFF decides from xs, not from the copy, so the released state does not carry over
        // into the held one.
        BRONOFF(z, true, xs, S.copy);
        HYDPAR(z, Q, S.copy, S.comp, S.res);
        list.EG_RELEASED(i) = S.res.S.EG;
        BRONOFF(z, false, xs, S.copy);
        HYDPAR(z, Q, S.copy, S.comp, S.res);
        list.EG_HELD(i) = S.res.S.EG;
    }
}
