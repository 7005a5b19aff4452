#include "fendle/property_table.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/result_records.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>

namespace {

// A value the property routine could not give is kept as 0.
Real value(Real v) {
    return v > UNSET_LIMIT ? Real(0) : v;
}

// Index (from 1) of the first table whose node range holds the node, 0 for none.
template <class Table> std::int32_t covering_table(const Vec1<Table>& tables, int count, int node) {
    const int n = std::min(count, static_cast<int>(tables.size()));
    for (int k = 1; k <= n; ++k)
        if (tables(k).NODE_FIRST <= node && node <= tables(k).NODE_LAST) return k;
    return 0;
}

// Closed conduits keep their top as the highest ground of all the section's lines.
Real section_top(const XS_WORK& xs) {
    return xs.ELEV.HIGHEST_ALL;
}

} // namespace

Real prop_point_elevation(const PropTableRecord& t, int j) {
    if (below_unset(t.pilot_top)) {
        if (j == 1) return t.pilot_top;
        return t.start + static_cast<Real>(j - 2) * t.increment;
    }
    return t.start + static_cast<Real>(j - 1) * t.increment;
}

void PROP_XS(const JobControl& job, int node, const NodeRecord& node_record,
             const StepControl& node_data, XS_WORK& xs, XS_RESULT& res, PropTableRecord& t,
             MSG_FLAGS& /*flags*/) {
    XS_COMP comp;
    U_XS_C(comp);
    t = PropTableRecord{};
    t.station = node_record.station.view();
    t.text = node_record.node_name.view();

    const int n_increments = xs.HYD_TBL.TABLE_NO;
    const Real S = xs.HYD_TBL.V1;
    const Real D = xs.HYD_TBL.V2;
    const bool closed_top = bool(xs.HYD_TBL.TABLE_FLAG);
    Real T = S + static_cast<Real>(n_increments) * D;
    Real M = xs.ELEV.WET_LOW_A(1);
    t.last_useful = UNSET;
    t.slot_width = 0;
    if (closed_top) {
        comp.MODE = 4;
        T = section_top(xs) + 2 * D;
    }

    const ModData& m = MOD_DATA;
    if (bool(xs.ADJUST))
        t.flow_table = covering_table(m.NADJ_FLOW_TBL_G, job.i(JC::NADJ_FLOW_G), node);
    if (bool(xs.SEASONAL))
        t.season_table = covering_table(m.NADJ_SEAS_TBL_G, job.i(JC::NADJ_SEAS_G), node);

    // A pilot channel cut below the table's start: the table begins at the channel invert.
    // The section summary lowers the channel's lowest ground to the pilot's invert and keeps
    // the natural invert as the pilot-channel top.
    const Real channel_invert = xs.ELEV.PILOT_TOP;
    const Real pilot_invert =
        bool(xs.PILOT.PILOT_USE_ALT) ? xs.PILOT.PILOT_INVERT_ALT : xs.PILOT.PILOT_INVERT;
    const bool pilot_start = channel_invert < S && bool(xs.PILOT.PILOT_PRESENT) &&
                             pilot_invert < S && pilot_invert < channel_invert;
    Real W = S;
    if (pilot_start) {
        M = std::min(M, pilot_invert);
        t.pilot_top = channel_invert;
        W = channel_invert;
    } else {
        t.pilot_top = UNSET;
    }

    t.min_flow_elev = M;
    t.min_ob_elev = xs.ELEV.EFFECTIVE(5);
    t.start = S;
    t.increment = D;
    t.channel_length = node_record.reach_len(2);
    t.overbank_length = (node_record.reach_len(1) + node_record.reach_len(3)) / 2;
    t.loss_positive = node_data.COEF_CONTR;
    t.loss_negative = node_data.COEF_EXP;

    for (int i = 1;; ++i) {
        U_XS_O(res);
        HYDPAR(W, Real(1), xs, comp, res);
        const XS_HYD_STATE& s = res.S;
        for (int k = 1; k <= 4; ++k) {
            t.area(i, k) = value(s.A(k));
            t.conveyance(i, k) = value(s.K(k));
        }
        t.area(i, PT::OVERBANKS) = t.area(i, PT::LEFT) + t.area(i, PT::RIGHT);
        t.conveyance(i, PT::OVERBANKS) = t.conveyance(i, PT::LEFT) + t.conveyance(i, PT::RIGHT);
        t.storage(i) = std::max(value(res.A_TOTAL(1)) - t.area(i, PT::TOTAL), Real(0));
        t.top_width(i) = value(res.TW_TOTAL(1));
        t.alpha(i) = value(s.ALPHA);
        t.npts = i;
        if (W >= T || i == PROP_POINTS) break;
        const Real next = (i == 1 && pilot_start) ? S : W + D;
        if (!closed_top && next > T) break;
        W = next;
    }

    if (!closed_top) return;
    // Conveyances never exceed the full section's.
    Fix1<Real, PT::COLUMNS> k_last;
    for (int k = 1; k <= PT::COLUMNS; ++k) k_last(k) = t.conveyance(t.npts, k);
    for (int i = 1; i <= t.npts; ++i)
        if (t.conveyance(i, PT::TOTAL) > k_last(PT::TOTAL))
            for (int k = 1; k <= PT::COLUMNS; ++k) t.conveyance(i, k) = k_last(k);
    // The table ends where the section is full.
    Real a_max = 0;
    for (int i = 1; i <= t.npts; ++i) a_max = std::max(a_max, t.area(i, PT::TOTAL));
    for (int j = 1; j <= t.npts; ++j)
        if (t.area(j, PT::TOTAL) >= a_max) {
            t.npts = j;
            break;
        }
    const int k = t.npts - (pilot_start ? 1 : 0);
    t.last_useful = std::min(S + static_cast<Real>(k - 1) * D, T);
    t.slot_width = t.area(t.npts, PT::TOTAL) * SLOT_WIDTH_FACTOR;
}
