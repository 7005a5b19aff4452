/*
 * Turns an ice cover into the water surfaces at which the ground is cut, and afterwards measures
 * the ice itself. HYD_ICE runs first and leaves the surfaces in comp; H_I_AREA raises them to the
 * top of the ice, runs HYD again and subtracts the area already in res. It has to run before
 * HYDPAR restores the ground lines, so that both runs cut the same bank points.
 */
#include "xsection/ice_cover.hpp"

#include "shell/model/result_records.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>

namespace {

// Inserts a ground point at station X when none lies there.
void point_at(SE_LINE& ps, Real x) {
    // Interpolation needs two points, and an insertion needs a free place.
    if (ps.N < 2 || ps.N >= SE_MAX_POINTS) return;
    I4 k = 1;
    Real xn, z, zn;
    bool exact = false;
    SEINTR(ps, x, k, xn, z, zn, exact);
    if (exact || is_unset(z)) return;
    if (x < ps.STA(1)) return;
    SE_AD_PT(ps, k, x, z);
}

} // namespace

void HYD_ICE(Real WSEL, XS_WORK& xs, XS_COMP& comp, Real& WS_CALC) {
    comp.ICE_VARIES = false;
    comp.BANK_L = xs.LEFT_BANK;
    comp.BANK_R = xs.RIGHT_BANK;
    const IceRecord& ice = xs.ICE;
    if (!ice.ICE_PRESENT) {
        WS_CALC = WSEL;
        return;
    }
    const Real sg = ice.ICE_SG;
    if (ice.ICE_THICK(2) == ice.ICE_THICK(3) && ice.ICE_THICK(3) == ice.ICE_THICK(4)) {
        // Floating ice displaces its own weight: with WSEL 100, specific gravity 0.9 and ice 2
        // thick, the surface under it is 98.2 and its top 100.2.
        WS_CALC = WSEL - sg * ice.ICE_THICK(3);
        comp.WS_ICE.fill(WS_CALC);
        return;
    }
    WS_CALC = WSEL;
    for (int sub = 2; sub <= 4; ++sub) {
        // ICE_IN counts the subsections from 1, ICE_THICK from 2. WS_CALC ends at the value of the
        // last subsection with ice.
        if (ice.ICE_IN(sub - 1)) {
            comp.WS_ICE(sub) = WSEL - sg * ice.ICE_THICK(sub);
            WS_CALC = comp.WS_ICE(sub);
        } else {
            comp.WS_ICE(sub) = WSEL;
        }
    }
    comp.WS_ICE(1) = comp.WS_ICE(3);
    comp.ICE_VARIES = true;
    // The subsection water surfaces meet the ground exactly at the bank stations.
    if (xs.N_POINT_SETS <= 1) {
        point_at(xs.PS(0), xs.LEFT_BANK);
        point_at(xs.PS(0), xs.RIGHT_BANK);
        xs.PS(1) = xs.PS(0);
    } else if (xs.N_POINT_SETS == 3) {
        point_at(xs.PS(3), xs.LEFT_BANK);
        point_at(xs.PS(3), xs.RIGHT_BANK);
    }
}

void H_I_AREA(Real WSEL, Real& WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res) {
    XS_RESULT& scratch = MOD_HYD::store().ice_scratch;
    U_XS_O(scratch);
    const IceRecord& ice = xs.ICE;
    const Fix1<Real, 4> ws_ice = comp.WS_ICE;
    const I4 governing = comp.GOVERNING_SET;
    Real top;
    if (!comp.ICE_VARIES) {
        top = comp.WS_ICE(3) + ice.ICE_THICK(3);
        WS_CALC = top;
    } else {
        top = -UNSET;
        for (int sub = 2; sub <= 4; ++sub) {
            if (below_unset(ice.ICE_THICK(sub))) comp.WS_ICE(sub) += ice.ICE_THICK(sub);
            top = std::max(top, comp.WS_ICE(sub));
        }
        comp.WS_ICE(1) = comp.WS_ICE(3);
    }
    HYD(WSEL, top, Q, xs, comp, scratch);
    res.ICE_AREA(1) = 0;
    for (int sub = 2; sub <= 4; ++sub) {
        if (is_unset(ice.ICE_THICK(sub)) || is_unset(scratch.A_TOTAL(sub))) {
            res.ICE_AREA(sub) = UNSET;
            continue;
        }
        // Without water under the ice, the whole area up to its top counts as ice; 520 at the top
        // and 400 below leave 120.
        const Real under = below_unset(res.A_TOTAL(sub)) ? res.A_TOTAL(sub) : Real(0);
        res.ICE_AREA(sub) = scratch.A_TOTAL(sub) - under;
        res.ICE_AREA(1) += res.ICE_AREA(sub);
    }
    // The raised surfaces and the governing set of the extra run must not reach the next call.
    comp.WS_ICE = ws_ice;
    comp.GOVERNING_SET = governing;
    comp.ICE_VARIES = false;
}
