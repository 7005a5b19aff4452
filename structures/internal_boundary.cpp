#include "structures/internal_boundary.hpp"

#include "culvert/culvert_crossing.hpp"
#include "culvert/culvert_driver.hpp"
#include "culvert/culvert_output.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/program_hooks.hpp"
#include "structures/inline_output.hpp"
#include "structures/inline_structure.hpp"
#include "structures/opening_analysis.hpp"
#include "structures/opening_solution.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <string>

rt::LazyModuleStore<MOD_IB::Store> MOD_IB::store;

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
    const IbRoute route =
        INTBOUND_ROUTE(type, job.l(JC::UNSTEADY_BACKWATER), node_record.opening >= 1);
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
    if (job.l(JC::UNSTEADY_BACKWATER) && type <= NT::INLINE) {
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
        if (below_unset(ws)) {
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

namespace {

// One end of a culvert crossing: a storage area at its water surface, or a cross-section node
// at the water surface last computed for it in this profile: the pass's controlling answer (the
// ice pass's field of the record stays empty in open water).
struct CrossingEnd {
    Real ws = UNSET, eg = UNSET, hv = 0;
};
CrossingEnd crossing_end(bool storage, int index, int node, RegimeRecords& regime) {
    CrossingEnd e;
    if (storage) {
        StoRecord sto;
        MD_STORE(index, sto);
        e.ws = e.eg = sto.R(STO::R_WSEL);
        return e;
    }
    XS_WORK& xs = MOD_IB::store().end_xs;
    XS_RESULT& res = MOD_IB::store().end_res;
    NodeRecord nd;
    StepControl step;
    CritOptions opt;
    CritResult crit;
    MD_XS_SS(node, nd, xs, step, opt, crit);
    const WsProfRecord* r = regime_of(regime, nd.xs_slot);
    const Real ws = r ? r->r(WSP::CONTROL_WS) : UNSET;
    if (!below_unset(ws)) return e;
    XS_COMP comp;
    U_XS_C(comp);
    U_XS_O(res);
    HYDPAR(ws, nd.flow, xs, comp, res);
    e.ws = res.S.WSEL;
    e.eg = res.S.EG;
    e.hv = res.S.EG - res.S.WSEL;
    return e;
}

// The crossing's settings of its energy search.
constexpr Real CROSSING_TOL = Real(0.02);
constexpr int CROSSING_ITERATIONS = 20;
// The crossing's flow is settled between the network's passes: a pass's flow within this share
// of the last one counts as settled.
constexpr Real CROSSING_FLOW_TOL = Real(0.01);

} // namespace

ClvGrpRecord CROSSING_CASE(int node, const NodeRecord& node_record, const IbRecord& ib,
                           CulvertCase& c) {
    ClvGrpRecord grp;
    MD_CUV_W(ib.F.culvert(1), ib.F.first_weir, grp, c.group, c.road.weir);
    c.node = CulvertNode{};
    culvert_node_from_store(grp, c.node);
    c.work = CulvertWork{};
    c.work.ENCR.fill(UNSET);
    reset_culvert_result(c.result);
    for (CulvertSection* s : {&c.us, &c.ds}) {
        U_XS_I(s->xs);
        U_XS_O(s->res);
        U_CRIT_O(s->crit);
    }
    U_WEIR_O(c.road.result);
    c.road.tail = TailwaterRecord{};
    c.node.WEIR_CREST = UNSET;
    c.node.WEIR_FLOOR = -UNSET;
    if (c.node.ROAD_WEIR) {
        // The road is the crossing's second internal section; the weir flows from its lowest
        // ground, or from the weir's given minimum when that is higher.
        MD_NXS_I(node, node_record.xs_slot + 1, c.road.xs);
        ElevSummary e{};
        bool flag = false;
        SE_ELMIN(c.road.xs, -UNSET, UNSET, e, flag);
        const Real floor = e.LOWEST(1);
        c.node.WEIR_FLOOR = floor;
        c.node.WEIR_CREST = WEIR_MIN::given(c.road.weir)
                                ? std::max(floor, Real(WEIR_MIN::elevation(c.road.weir)))
                                : floor;
    }
    c.node.OPTION_CODE = 0;
    c.node.OPTION_VALUE = 0;
    c.node.ENERGY_TOL = CROSSING_TOL;
    c.node.ITER_LIMIT = CROSSING_ITERATIONS;
    c.crit_opt = CritOptions{};
    return grp;
}

void I_SC(int node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
          RegimeRecords& regime, MSG_FLAGS& flags) {
    CulvertCase& c = MOD_IB::store().crossing;
    NodeWork& w = MOD_NETWORK::store().work;
    U_XS_C(w.comp);
    U_OP(w.loc);
    U_XS_O(c.us.res);
    known = c.us.res.S;
    if (node_record.opening < 1 || node_record.opening > static_cast<int>(MOD_DATA.IB_DATA.size()))
        mwr_fatal({"Hydraulic connection (node " + std::to_string(node) + ") at " +
                       node_text(node_record),
                   "has no culvert record"});
    IbRecord ib;
    MD_IB(node_record.opening, ib);
    const ClvGrpRecord grp = CROSSING_CASE(node, node_record, ib, c);
    c.node.CONN_FLOW = true;
    c.node.REL_FLOW_TOL = CROSSING_FLOW_TOL;

    // A computation without flow first, for the records' starting values.
    Real eg = UNSET;
    bool weir_only = false;
    c.work.NO_FLOW = true;
    CULVERT(0, job, node_record, c, regime, eg, weir_only);
    c.work.NO_FLOW = false;

    // The two ends; the higher energy is upstream (the second end on a tie).
    const ClvConnBlock& conn = grp.F.conn;
    CrossingEnd end[2];
    for (int j = 0; j < 2; ++j) {
        const bool storage = word_is_true(conn.W(j == 0 ? CONN::US_SWITCH : CONN::DS_SWITCH));
        const int index = conn.W(j == 0 ? CONN::US_STORAGE : CONN::DS_STORAGE);
        const int at = conn.W(j == 0 ? CONN::NODE_1 : CONN::NODE_2);
        end[j] = crossing_end(storage, index, at, regime);
        if (!below_unset(end[j].eg))
            mwr_fatal({"Hydraulic connection (node " + std::to_string(node) + ") at " +
                           node_text(node_record),
                       "has no water surface at its end " + std::to_string(j + 1) +
                           " (node or storage area " + std::to_string(storage ? index : at) + ")"});
    }
    const bool first_up = end[0].eg > end[1].eg;
    const CrossingEnd& up = first_up ? end[0] : end[1];
    const CrossingEnd& down = first_up ? end[1] : end[0];
    c.work.US_EG = up.eg;
    c.work.US_WS = up.ws;
    c.work.US_HV = up.hv;
    c.work.DS_EG = down.eg;
    c.work.DS_WS = down.ws;
    c.work.DS_HV = down.hv;
    c.work.REVERSED = first_up;

    const int special = node_record.special_index;
    if (special < 1 || special > static_cast<int>(MOD_SPEC.rec.size()))
        mwr_fatal({"Hydraulic connection (node " + std::to_string(node) + ") at " +
                       node_text(node_record),
                   "has no special-node record (record " + std::to_string(special) + ")"});
    SC(job, node_record, c, regime, MOD_SPEC.rec(special), MOD_SPEC.flag);

    locate_node(w.loc, job, node_record);
    XS_HYD_STATE s_up{}, s_down{};
    s_up.WSEL = up.ws;
    s_up.EG = up.eg;
    s_up.HV = up.hv;
    s_down.WSEL = down.ws;
    s_down.EG = down.eg;
    s_down.HV = down.hv;
    SC_C_OP(job, node_record, w.loc, c, s_up, s_down, regime);
    (void)flags;
}

void ICOND_RTC(const JobControl& job, int node, const NodeRecord& structure,
               const XS_HYD_STATE& tailwater, Real& headwater) {
    // The steady program has no rating curves: the headwater stands as computed.
    if (PROGRAM_HOOKS::data().icond_rtc)
        PROGRAM_HOOKS::data().icond_rtc(job, node, structure, tailwater, headwater);
}

void INTBOUND_UN_IC(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
                    XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& /*flags*/) {
    const int n = node;
    require_neighbours(n, node_record);
    // Only a program that reads the structures' rating curves can place the upstream section;
    // without them the water surface would be whatever was placed last.
    if (!PROGRAM_HOOKS::data().icond_rtc)
        mwr_fatal(
            {"The structure at " + node_text(node_record) + " (node " + std::to_string(n) + ")",
             "is part of an unsteady run's initial conditions, which take the water surface",
             "above it from its rating curves: run the model with the unsteady program"});
    Fix1<NodeRecord, 3>& nodes = MOD_IB::store().window;
    InlineSlots& s = MOD_WI::store().slots;
    U_XS_I(s.xs(1));
    U_XS_O(s.res(1));
    MD_XS_SS(n - 1, nodes(1), s.xs(1), s.step(1), s.crit_opt(1), s.crit(1));
    MD_NODE(n + 1, nodes(3));

    // The upstream section from the structure's rating curves at the node's flow and the
    // tailwater the backwater brought, unless the profile sets its water surface.
    Real& ws = MOD_IB::store().placed_upstream_ws;
    ICOND_RTC(job, n, node_record, known, ws);
    if (s.step(1).KNOWN_TYPE == 3) ws = s.step(1).KNOWN_VALUE;
    const Real q = node_record.flow;
    U_XS_C(s.comp);
    HYDPAR(ws, q, s.xs(1), s.comp, s.res(1));
    known = s.res(1).S;
    fresh = known;
    MIX_PROF(nodes(1).xs_slot, ws, job, s.res(1), s.crit(1), regime);

    // The upstream section into the results file as a cross section; the structure's own
    // records are not computed here and keep their missing values.
    OutputBlock loc;
    U_OP(loc);
    SectionSummary ss;
    U_SS_O(ss);
    ss.len = nodes(1).reach_len;
    ss.len_weighted = nodes(1).reach_len(2);
    StepResult step;
    step.WSEL = step.FINAL = ws;
    MultiSolution multi;
    MSG_FLAGS section_flags;
    F_RESET(section_flags);
    s.res(1).S.Q(1) = q;
    OUTPUT(loc, job, nodes(1), s.xs(1), s.res(1), ss, s.crit(1), regime, step, multi,
           section_flags);
    node = n - 1;
}
