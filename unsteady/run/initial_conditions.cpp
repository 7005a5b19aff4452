#include "unsteady/run/initial_conditions.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/run/ibc_records.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/un_settings.hpp"
#include "unsteady/run/unsteady_modules.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/rating_curves.hpp"
#include "unsteady/solver/skyline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
constexpr int IB_DIRECT_STORAGE = 13; // a storage area joined directly to a section
constexpr int IB_STORAGE_LINK = 16;
} // namespace

void INTIAL(int reach) {
    const MOD_CBND::Store& b = MOD_CBND::store();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const MOD_KIRO::Store& maps = MOD_KIRO::store();
    for (int k = b.ICSD(reach); k >= b.ICSU(reach); --k) {
        NodeRecord node;
        MD_NODE(maps.XS_NODE(k), node);
        c.label(k) = node.river.str() + " " + node.reach_name.str() + " " + node.station.str();
        c.station_label(k) = node.station;
    }
}

void INTIAL_INLINE_ZSA() {
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int i = 1; i <= ibc.NIB; ++i) {
        const IbcRec& r = ibc.IBC_REC(i);
        if (r.IBTYPE != IB_DIRECT_STORAGE && r.IBTYPE != IB_STORAGE_LINK) continue;
        // A record naming no storage area changes none.
        const int s = std::abs(r.RECEIVER);
        if (s == 0 || s > st.NSA) continue;
        // Both stages: the solver recomputes the working stage from the 8-byte one, so setting
        // only the working stage would be undone at the first update.
        st.SA_Z_N8(s) = c.Z_N8(r.UP_POINT2);
        st.SA_Z_N(s) = static_cast<R4>(c.Z_N8(r.UP_POINT2));
    }
}

void ICOND() {
    message_line("");
    if (!bool(MOD_UN_SETTINGS::store().ic_switch))
        STOP_ON_ERROR("Not built yet: the unsteady input and model data (initial conditions from "
                      "the steady backwater solution)");
    INVERT_AT_NODES();
    INTIAL_INLINE_ZSA();
}

namespace UNSTEADY_DATA {
void ICOND_RTC(const JobControl&, int node, const NodeRecord& structure,
               const XS_HYD_STATE& tailwater, Real& headwater) {
    const MOD_KIRO::Store& maps = MOD_KIRO::store();
    const PAVO_IBC::Store& ibc = PAVO_IBC::store();
    const int ib = node >= 1 && node <= maps.NODE_IB.size() ? maps.NODE_IB(node) : 0;
    if (ib < 1 || ib > ibc.NIB)
        mwr_fatal({"The structure at " + std::string(structure.river.trimmed()) + " " +
                       std::string(structure.reach_name.trimmed()) + " " +
                       std::string(structure.station.trimmed()) + " (node " + std::to_string(node) +
                       ")",
                   "has no internal boundary in the property tables"});
    const int family = ibc.IBC_REC(ib).CURVE;
    if (family < 1 || family > MOD_DATA.RC_FAMILY_DATA.size())
        mwr_fatal({"The structure at node " + std::to_string(node) + " names rating-curve family " +
                       std::to_string(family) + ",",
                   "which the property tables do not hold"});
    const RcFamilyRecord& f = MOD_DATA.RC_FAMILY_DATA(family);
    const Real q = std::fabs(structure.flow);
    Real slope = 0;
    const Real h0 = free_flow_stage(f, q, slope);
    const Real tw = tailwater.WSEL;
    Real hw = 0, dhw_dq = 0, dhw_dtw = 0;
    bool above = false, free_flow = false;
    RATING_CURVE_GET_WSEL(q, tw, f, hw, dhw_dq, dhw_dtw, above, free_flow);
    // Outside the submerged curves the free-flow headwater stands, even when lower.
    headwater = above || free_flow ? h0 : std::max(hw, h0);
    auto& summary = MOD_TOV_BEST.cur.summary;
    if (ib <= summary.size()) {
        TovSummary& t = summary(ib);
        t.hw_stage = headwater;
        t.tw_stage = tw;
        t.total_flow = structure.flow;
        // A free flow leaves the submerged look-up without a rate: the free-flow curve's holds.
        t.value_4 = free_flow ? slope : dhw_dq;
    }
}
} // namespace UNSTEADY_DATA
