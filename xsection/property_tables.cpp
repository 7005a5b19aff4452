/*
 * Tabulates the hydraulic properties of a bridge crossing's sections at chosen elevations and
 * answers later queries by interpolating between the rows. T_X_MAKE fills the shared tables by
 * running HYDPAR at each elevation; HYD_TAB picks a table by the section's TABLE_NO and rebuilds a
 * full result from the interpolated areas, conveyances and top widths. The tables must be filled
 * before the first lookup, and their elevations must ascend for the row search to work. The real
 * discharge enters only at lookup.
 */
#include "xsection/property_tables.hpp"

#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/result_records.hpp"
#include "shell/table_search.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <string>

namespace MOD_XTABLE {
namespace {
// Built on the heap when a run first looks a crossing table up.
rt::LazyModuleStore<Fix1<XSectionTable, XTABLE_SECTIONS>> current;
} // namespace
Fix1<XSectionTable, XTABLE_SECTIONS>& tables() {
    return current();
}
} // namespace MOD_XTABLE

namespace {
// A dry subsection is stored as 0 instead of UNSET, so that interpolating between a dry and a wet
// row gives a usable number: area 0 at elevation 10 and 40 at elevation 12 give 20 at elevation
// 11.
Real or_zero(Real v) {
    return is_unset(v) ? Real(0) : v;
}
} // namespace

void T_X_MAKE(Span1<XS_WORK> xs, const Fix2<Real, XTABLE_ROWS, XTABLE_SECTIONS>& ELEVS,
              const Fix1<I4, XTABLE_SECTIONS>& COUNTS, Span1<XS_RESULT> res) {
    XS_COMP comp;
    U_XS_C(comp);
    for (int j = 1; j <= XTABLE_SECTIONS; ++j) {
        const I4 count = COUNTS(j);
        if (count < 0 || count > XTABLE_ROWS)
            mwr_fatal({"The property table of a bridge crossing cannot be built:",
                       rt::format("(A,I2,A,I6,A,I4)", " section ", j, " asks for ", count,
                                  " elevations; a table holds at most ", XTABLE_ROWS)});
        XSectionTable& t = MOD_XTABLE::tables()(j);
        XS_WORK& w = xs(j);
        XS_RESULT& r = res(j);
        t.count = count;
        for (I4 i = 1; i <= count; ++i) {
            const Real z = ELEVS(i, j);
            t.ELEV(i) = z;
            // A discharge of 1 is enough here, because the edges, moment, areas, conveyances and
            // widths kept below do not depend on the flow.
            HYDPAR(z, 1, w, comp, r);
            t.X_LEFT(i) = r.X_LEFT_WET;
            t.X_RIGHT(i) = r.X_RIGHT_WET;
            t.MOMENT(i) = r.MOMENT_EFF;
            for (int k = 1; k <= 4; ++k) {
                t.A(i, k) = or_zero(r.S.A(k));
                t.K(i, k) = or_zero(r.S.K(k));
                t.TW(i, k) = or_zero(r.TW_EFF(k));
            }
        }
        t.MEAN_BED_REF = UNSET;
        if (w.N_POINT_SETS >= 2) {
            comp.MODE = 1;
            // The reference is the water surface less the mean depth A / TW: a surface at 12 with
            // area 200 and top width 50 gives 12 - 4 = 8. The 0.01 keeps some water in the section
            // when HIGHEST(1) is not above the lowest wetted elevation.
            const Real ws = std::max(w.ELEV.WET_LOW_A(1) + Real(0.01), w.ELEV.HIGHEST(1));
            HYDPAR(ws, 1, w, comp, r);
            if (r.TW_EFF(1) > 0 && below_unset(r.TW_EFF(1)) && below_unset(r.S.A(1)))
                t.MEAN_BED_REF = ws - r.S.A(1) / r.TW_EFF(1);
            // COMP is shared by all sections of the loop, so the mode must go back before the next
            // section's rows are computed.
            comp.MODE = 0;
        }
    }
}

// True means the table has settled the query, with FAILED set if there is no state at this level;
// false leaves the section to be computed. RES is reset first, so its earlier contents are gone in
// either case.
bool HYD_TAB(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res) {
    U_XS_O(res);
    XS_HYD_STATE st;
    U_HYD_PR(st);
    st.WSEL = WSEL;
    // A table number that names no crossing table, or a table without two rows to interpolate
    // between, has no answer.
    if (xs.TABLE_NO < 1 || xs.TABLE_NO > XTABLE_SECTIONS) {
        res.FAILED = true;
        return true;
    }
    const XSectionTable& t = MOD_XTABLE::tables()(xs.TABLE_NO);
    const I4 rows = std::min(t.count, I4(XTABLE_ROWS));
    if (rows < 2 || WSEL <= t.ELEV(1)) {
        res.FAILED = true;
        return true;
    }
    const Real lookup = comp.MODE == 4 ? std::min(WSEL, xs.ELEV.HIGHEST(2)) : WSEL;
    I4 r = 1;
    bool exact = false;
    FINDCT(t.ELEV, rows, lookup, r, exact);
    Fix1<Real, 4> tw{};
    Real moment = 0, xl = 0, xr = 0;
    if (exact && r <= rows) {
        for (int k = 2; k <= 4; ++k) {
            st.A(k) = t.A(r, k);
            st.K(k) = t.K(r, k);
            tw(k) = t.TW(r, k);
        }
        moment = t.MOMENT(r);
        xl = t.X_LEFT(r);
        xr = t.X_RIGHT(r);
    } else {
        // Holding the upper row at ROWS extends the last two rows upward: area 80 at 18 and 100 at
        // 20 give 120 at 22, while conveyance 30 and 10 there give -10, which is refused below.
        r = std::clamp(r, I4(2), rows);
        const Real e1 = t.ELEV(r - 1), e2 = t.ELEV(r);
        auto at = [&](Real y1, Real y2) {
            Real y = 0;
            INTRPT(e1, e2, WSEL, y1, y2, y);
            return y;
        };
        for (int k = 2; k <= 4; ++k) {
            st.A(k) = at(t.A(r - 1, k), t.A(r, k));
            st.K(k) = at(t.K(r - 1, k), t.K(r, k));
            tw(k) = at(t.TW(r - 1, k), t.TW(r, k));
            if (st.A(k) < 0 || st.K(k) < 0) return false;
        }
        moment = at(t.MOMENT(r - 1), t.MOMENT(r));
        xl = at(t.X_LEFT(r - 1), t.X_LEFT(r));
        xr = at(t.X_RIGHT(r - 1), t.X_RIGHT(r));
    }
    // The totals are summed from the interpolated subsections instead of read from column 1, so
    // the parts and the whole agree.
    st.A(1) = st.A(2) + st.A(3) + st.A(4);
    st.K(1) = st.K(2) + st.K(3) + st.K(4);
    tw(1) = tw(2) + tw(3) + tw(4);
    // Water without conveyance in the table: the rows cannot describe the flow there.
    if (st.A(1) > 0 && !(st.K(1) > 0)) return false;
    ALPHAB(st.A, st.K, comp, st.ALPHA, st.BETA);
    // Zeros turn into UNSET only now, because the sums above would be ruined by the marker.
    for (int k = 1; k <= 4; ++k) {
        if (st.A(k) == 0) st.A(k) = UNSET;
        if (st.K(k) == 0) st.K(k) = UNSET;
        if (tw(k) == 0) tw(k) = UNSET;
    }
    // A table row without water (or interpolated below it) gives no state.
    if (!(st.A(1) > 0) || is_unset(st.A(1)) || is_unset(st.K(1))) {
        res.FAILED = true;
        return true;
    }
    for (int k = 1; k <= 4; ++k) {
        if (is_unset(st.K(k)) || is_unset(st.A(k))) {
            st.Q(k) = st.V(k) = UNSET;
        } else {
            // The flow is shared out by conveyance: with Q = 200, a subsection holding 300 of a
            // total conveyance of 1000 carries 60.
            st.Q(k) = Q * st.K(k) / st.K(1);
            st.V(k) = st.Q(k) / st.A(k);
        }
    }
    res.TW_EFF = tw;
    res.MOMENT_EFF = moment;
    res.X_LEFT_WET = xl;
    res.X_RIGHT_WET = xr;
    res.SPEC_FORCE(1) = Q * Q * st.BETA / (st.A(1) * GRAVITY) + moment;
    EGEL(WSEL, st.ALPHA, st.V(1), st.EG);
    st.DEPTH_MAX = std::max(Real(0), WSEL - xs.ELEV.LOWEST_NATURAL);
    st.HV = st.V(1) * st.V(1) * st.ALPHA / TWO_G;
    res.S = st;
    res.MEAN_BED_REF = t.MEAN_BED_REF;
    HYD_PACK(WSEL, xs, comp, res);
    return true;
}
