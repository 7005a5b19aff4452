#include "structures/internal_boundary.hpp"

#include "profile/network.hpp"
#include "profile/profile_common.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/inline_output.hpp"
#include "structures/inline_structure.hpp"
#include "structures/opening_analysis.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <string>

namespace MOD_IB {
namespace {
Store current;
} // namespace
Store& store() {
    return current;
}
void reset() {
    store() = Store{};
}
} // namespace MOD_IB

namespace {
std::string node_text(const NodeRecord& n) {
    return "river station " + std::string(n.station.trimmed()) + " of " +
           std::string(n.river.trimmed()) + " " + std::string(n.reach_name.trimmed());
}

int node_count() {
    return static_cast<int>(MOD_DATA.NODE.size());
}

// A structure solved between two cross sections needs both of them.
void require_neighbours(int n, const NodeRecord& node) {
    if (n - 1 >= 1 && n + 1 <= node_count()) return;
    mwr_fatal({"The structure at " + node_text(node) + " (node " + std::to_string(n) + ")",
               "has no cross section on both sides; a structure must lie between two",
               "cross sections of its reach"});
}
} // namespace

IbRoute INTBOUND_ROUTE(int type, bool unsteady_run, bool has_opening) {
    if (type <= NT::MULTIPLE_OPENING && unsteady_run) return IbRoute::UNSTEADY_IC;
    if (type == NT::INLINE) return IbRoute::INLINE;
    if (type == NT::CONN_CULVERT) return IbRoute::CROSSING;
    if (type == NT::CONN_INLINE || type == NT::CONN_INLINE_11) return IbRoute::CONNECTION;
    if (type == NT::CULVERT || type == NT::BRIDGE || type == NT::MULTIPLE_OPENING)
        return IbRoute::OPENINGS;
    if (type == NT::PUMP || type == NT::STORAGE_AREA) return IbRoute::PASS_OVER;
    // Any other node is solved like an opening when it has an opening record to solve.
    return has_opening ? IbRoute::OPENINGS : IbRoute::NONE;
}

void INTBOUND(int& node, JobControl& job, NodeRecord& node_record, Vec1<ReachRecord>& /*reaches*/,
              PassState& pass, XS_WORK& /*xs*/, XS_RESULT& /*res*/, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    debug_enter(job, 3, "INTBOUND", "INTERNAL BOUNDARY");
    NodeWork& w = MOD_NETWORK::store().work;
    U_OP(w.loc);
    U_XS_C(w.comp);
    U_SS_O(w.ss);
    const int type = node_record.type;
    const IbRoute route = INTBOUND_ROUTE(type, job.l(JC::UNSTEADY_53), node_record.opening >= 1);
    switch (route) {
    case IbRoute::UNSTEADY_IC:
        MOD_IB::store().window(2) = node_record;
        INTBOUND_UN_IC(node, job, node_record, pass.prev, w.cur, regime, flags);
        break;
    case IbRoute::INLINE:
        I_WI(node, job, node_record, pass.prev, w.cur, regime, flags);
        break;
    case IbRoute::CROSSING:
        I_SC(node, job, node_record, pass.prev, regime, flags);
        break;
    case IbRoute::CONNECTION:
        I_SI(node, job, regime, flags);
        break;
    case IbRoute::OPENINGS:
        I_OPEN(node, job, node_record, pass.prev, w.cur, regime, flags);
        break;
    case IbRoute::PASS_OVER:
        break;
    case IbRoute::NONE:
        mwr_fatal({"Node " + std::to_string(node) + " at " + node_text(node_record) +
                       " has node type " + std::to_string(type),
                   "and no structure that the profile computation can solve"});
    }
    // The unsteady program's initial conditions take the state placed upstream of a structure.
    if (job.l(JC::UNSTEADY_53) && type <= NT::INLINE) {
        const Fix1<NodeRecord, 3>& win = MOD_IB::store().window;
        const InlineSlots& s = MOD_WI::store().slots;
        store_initial_condition(win(1).number, w.cur.Q(1), w.cur.WSEL, UNSET, -1, s.res(1), UNSET);
    }
    debug_exit(job, 3, "INTBOUND");
}

void I_WI(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
          XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags) {
    const int n = node;
    require_neighbours(n, node_record);
    Fix1<NodeRecord, 3>& nodes = MOD_IB::store().window;
    MOD_WI::Store& m = MOD_WI::store();
    InlineSlots& s = m.slots;
    for (int k = 1; k <= 3; ++k) {
        U_XS_I(s.xs(k));
        U_XS_O(s.res(k));
    }
    // The upstream section comes last, so that its profile values are the fetch's.
    MD_XS_SS(n, nodes(2), s.xs(2), s.step(2), s.crit_opt(2), s.crit(2));
    MD_XS_SS(n + 1, nodes(3), s.xs(3), s.step(3), s.crit_opt(3), s.crit(3));
    MD_XS_SS(n - 1, nodes(1), s.xs(1), s.step(1), s.crit_opt(1), s.crit(1));
    MD_IN_W(nodes(2).kind_index, m.rec, m.weir);
    m.it.control_value = s.step(1).KNOWN_VALUE;
    m.it.control_mode = s.step(1).KNOWN_TYPE;
    m.it.storage_conn = false;

    // The section the pass comes from: downstream in a subcritical pass. A supercritical pass
    // carries the downstream section's controlling answer through the structure.
    s.res(3).S = known;
    if (!job.l(JC::SUBCRITICAL)) {
        const WsProfRecord* r = regime_of(regime, nodes(3).xs_slot);
        const Real ws = r ? r->r(WSP::CONTROL_WS) : UNSET;
        if (ws < UNSET_LIMIT) {
            U_XS_C(s.comp);
            HYDPAR(ws, nodes(3).flow, s.xs(3), s.comp, s.res(3));
        }
    }
    W_INLINE(job, nodes, m.rec, m.it, m.res, m.weir, m.tail, m.wres, s, known, fresh, regime,
             flags);
    WI_OTPUT(job, nodes, m.rec, m.res, m.wres, s, regime, flags);
    node = job.l(JC::SUBCRITICAL) ? n - 1 : n + 1;
}

namespace {
// The current stage of one end of a hydraulic connection: a storage area's water surface, or
// the controlling water surface of a cross section.
Real end_stage(bool is_storage, int index, RegimeRecords& regime) {
    if (is_storage) {
        StoRecord sto;
        MD_STORE(index, sto);
        return sto.R(STO::R_WSEL);
    }
    const WsProfRecord* r = regime_of(regime, index);
    return r ? r->r(WSP::CONTROL_WS) : UNSET;
}
} // namespace

void SI(JobControl& job, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
        InlineResult& out, WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres,
        InlineSlots& s, XS_HYD_STATE& down, XS_HYD_STATE& up, RegimeRecords& regime,
        MSG_FLAGS& flags) {
    W_INLINE(job, nodes, iw, it, out, weir, tail, wres, s, down, up, regime, flags);
}

void I_SI(int node, JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    Fix1<NodeRecord, 3>& nodes = MOD_IB::store().window;
    MOD_WI::Store& m = MOD_WI::store();
    InlineSlots& s = m.slots;
    U_XS_O(s.res(2));
    MD_XS_SS(node, nodes(2), s.xs(2), s.step(2), s.crit_opt(2), s.crit(2));
    // The two sides are storage areas, not cross sections.
    U_XS_I(s.xs(1));
    U_XS_I(s.xs(3));
    nodes(1) = NodeRecord{};
    nodes(3) = NodeRecord{};
    MD_IN_W(nodes(2).kind_index, m.rec, m.weir);
    const IwFields& f = m.rec.F;
    const Real z1 = end_stage(bool(f.us_is_storage), f.us_storage, regime);
    const Real z2 = end_stage(bool(f.ds_is_storage), f.ds_storage, regime);
    InlineIter& it = m.it;
    it.hw_stage = std::max(z1, z2);
    it.tw_elev = it.tw_eg = std::min(z1, z2);
    it.hw_elev = it.hw_eg = z1;
    it.forward = z1 >= z2;
    it.storage_conn = true;
    it.control_mode = 0;
    it.control_value = 0;
    XS_HYD_STATE down{}, up{};
    SI(job, nodes, m.rec, it, m.res, m.weir, m.tail, m.wres, s, down, up, regime, flags);
    WI_OTPUT(job, nodes, m.rec, m.res, m.wres, s, regime, flags);
}

void I_SC(int node, JobControl&, NodeRecord& node_record, XS_HYD_STATE&, RegimeRecords&,
          MSG_FLAGS&) {
    mwr_fatal(
        {"The culvert crossing computation is not built yet: SC",
         "Hydraulic connection (node " + std::to_string(node) + ") at " + node_text(node_record)});
}

void ICOND_RTC(const JobControl&, int, const NodeRecord&, const XS_HYD_STATE&, Real&) {}

void INTBOUND_UN_IC(int& node, JobControl&, NodeRecord& node_record, XS_HYD_STATE&, XS_HYD_STATE&,
                    RegimeRecords&, MSG_FLAGS&) {
    // The upstream water surface of an unsteady run's initial conditions comes from the
    // structure's rating curves, which only the unsteady program has: this program cannot
    // place it, and never guesses one.
    mwr_fatal({"Initial conditions of an unsteady run at the culvert, bridge or multiple",
               "opening at " + node_text(node_record) + " (node " + std::to_string(node) + ")",
               "need the structure's rating curves, which this program does not compute"});
}
