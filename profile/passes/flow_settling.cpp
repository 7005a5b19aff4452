/*
 * Rebuilds the node flows in MOD_V_Q.q_node between passes. NVQ_BEG sets the flags, NVQ_LOOP
 * alternates between reaches (NVQ_L_1) and junctions (NVQ_L_2), and NVQ_END applies the floor and
 * has the reaches computed again. Two reach flags carry the order: HAS_START_FLOW lets a reach be
 * worked out, and END_FLOW_KNOWN lets the junction below it go on. The M_ routines handle
 * structure and groundwater flows and report through SETTLED.
 */
#include "profile/passes/flow_settling.hpp"

#include "profile/groundwater.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/table_search.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/navigation_dam.hpp"
#include "structures/network_flows.hpp"

#include <algorithm>

rt::ModuleStore<MOD_NVQ::Store> MOD_NVQ::store;

namespace {

int node_count() {
    return static_cast<int>(MOD_DATA.NODE.size());
}
// Node numbers count from 1, so a 0 or a number past the list is skipped instead of being used as
// an index.
bool has_node(int n) {
    return n >= 1 && n <= node_count();
}
bool has_reach(const Vec1<ReachRecord>& reaches, int r) {
    return r >= 1 && r <= reaches.size();
}
Real& q_node(int n) {
    return MOD_V_Q.q_node(n);
}
// Nodes past the end of q_dist have no flow change, so an empty list means no changes at all.
Real q_change(int n) {
    return n >= 1 && n <= MOD_V_Q.q_dist.size() ? MOD_V_Q.q_dist(n) : Real(0);
}
// The stored count and the list can differ in length; the smaller one bounds the loops.
int lateral_count() {
    return std::min<int>(MOD_DATA.read(RCNT::L_WEIR_USED), MOD_DATA.LW_DATA.size());
}
int pump_count() {
    return std::min<int>(MOD_DATA.read(RCNT::PUMP_USED), MOD_DATA.PUMP_DATA.size());
}
int inline_count() {
    return std::min<int>(MOD_DATA.read(RCNT::I_WEIR_USED), MOD_DATA.IW_DATA.size());
}

} // namespace

void NET_V_Q(JobControl& job, NodeRecord&, XS_WORK&, XS_RESULT&, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, PassState& pass, RegimeRecords&, MSG_FLAGS&) {
    NVQ_BEG(reaches, junctions);
    NVQ_LOOP(job, reaches, junctions);
    NVQ_END(reaches, pass);
}

void NVQ_BEG(Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions) {
    for (ReachRecord& R : reaches) {
        const bool start = bool(R.us_external) || bool(R.us_is_storage);
        // A reach below a junction starts with the flag off and waits until NVQ_L_2 hands it a
        // flow. Storage outflows are never marked as known below, because their start flow has to
        // be taken over again from UPSTREAM_FLOW.
        set_reach_flag(R, RF::HAS_START_FLOW, start);
        // Reaches from a boundary without changes along them keep their flows.
        set_reach_flag(R, RF::END_FLOW_KNOWN,
                       start && !reach_flag(R, RF::FLOW_CHANGE) && !storage_outflow(R));
    }
    for (JunctionRecord& J : junctions) {
        // A flag left on from the last settling would make NVQ_LOOP pass over the junction, and
        // the reaches below it would never start.
        JN::set_flag(J, JN::FLOWS_PASSED, false);
        JN::set_flag(J, JN::ANSWER_STORED, false);
    }
}

void NVQ_LOOP(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions) {
    // Every sweep settles at least one reach or junction, or the loop ends: a junction whose
    // upstream reaches can never all get their flows must not hold it for ever.
    for (;;) {
        // Reaches come before junctions, so a junction can pass on flows found in the same sweep.
        // For two reaches joined by a junction, sweep 1 settles the upper reach and the junction,
        // sweep 2 the lower reach, and sweep 3 finds nothing and ends.
        bool progress = false;
        for (int r = 1; r <= reaches.size(); ++r) {
            ReachRecord& R = reaches(r);
            if (reach_flag(R, RF::HAS_START_FLOW) && !reach_flag(R, RF::END_FLOW_KNOWN)) {
                NVQ_L_1(job, r, R);
                progress = true;
            }
        }
        for (JunctionRecord& J : junctions)
            if (!JN::flag(J, JN::FLOWS_PASSED) && NVQ_L_2(job, reaches, J)) progress = true;
        if (!progress) break;
    }
    bool stalled = false;
    for (JunctionRecord& J : junctions)
        if (!JN::flag(J, JN::FLOWS_PASSED)) stalled = true;
    MOD_NVQ::store().stalled = stalled;
}

void NVQ_L_1(JobControl&, int, ReachRecord& R) {
    const int first = R.first_node, last = R.last_node;
    // Set before the range check, so that a reach with unusable node numbers also counts as done;
    // otherwise NVQ_LOOP would take it up in every sweep and not end.
    set_reach_flag(R, RF::END_FLOW_KNOWN, true);
    if (!has_node(first) || !has_node(last) || last < first) return;
    // The list covers all nodes but is cleared for this reach only; entries elsewhere are
    // leftovers that are not read here.
    Vec1<Real>& ex = MOD_NVQ::store().exchange;
    if (ex.size() < node_count()) ex.resize(node_count(), 0);
    for (int n = first; n <= last; ++n) ex(n) = 0;
    // Positive q adds water to the node. Shares for nodes outside this reach are dropped.
    auto exchange = [&](int n, Real q) {
        if (n >= first && n <= last) ex(n) += q;
    };

    // 2: what the structures, connections, pumps and groundwater take out or put in.
    if (reach_flag(R, RF::FLOW_CHANGE)) {
        NodeRecord nd;
        for (int n = first; n <= last; ++n) {
            MD_NODE(n, nd);
            if (nd.type == NT::LATERAL) {
                LateralExchange x;
                LW_EXCHANGE(nd.kind_index, x);
                if (x.flow_exists)
                    for (int i = 1; i <= std::clamp<int>(x.n_take, 0, LATERAL_EXCHANGE_NODES); ++i)
                        exchange(x.take_node(i), -x.take_flow(i));
            } else if (bool(nd.connection_end) && nd.special_index >= 1 &&
                       nd.special_index <= MOD_SPEC.rec.size()) {
                // The sign follows the end: with a flow of 30, node_out loses 30 and the other end
                // gains 30. An unset flow moves nothing.
                const SpecialNodeRecord& sp = MOD_SPEC.rec(nd.special_index);
                if (below_unset(sp.flow_used))
                    exchange(n, n == sp.node_out ? -sp.flow_used : sp.flow_used);
            } else if (bool(nd.lateral_tie)) {
                for (int lw = 1; lw <= lateral_count(); ++lw) {
                    LateralExchange x;
                    LW_EXCHANGE(lw, x);
                    if (!x.flow_exists || !x.receiving_side) continue;
                    const int listed = std::clamp<int>(x.n_list, 0, LATERAL_EXCHANGE_NODES);
                    // The whole list is applied at its first node. Applying it at each listed node
                    // would count a list of three nodes three times.
                    if (x.multi_node) {
                        if (listed >= 1 && x.list_node(1) == n)
                            for (int i = 1; i <= listed; ++i)
                                exchange(x.list_node(i), -x.list_flow(i));
                    } else if (x.receiving_node == n) {
                        exchange(n, x.total_flow);
                    }
                }
            } else if (bool(nd.pump_end)) {
                for (int s = 1; s <= pump_count(); ++s) {
                    PumpExchange p;
                    PUMP_EXCHANGE(s, p);
                    if (!p.active) continue;
                    // Two separate tests, so a station that draws from and delivers to the same
                    // node cancels out.
                    if (p.from_node == n) exchange(n, -p.flow);
                    if (p.to_node == n) exchange(n, p.flow);
                }
            }
            // q_lat is positive for water leaving the river, hence the minus sign.
            if (bool(MOD_DATA.groundwater) && n <= MOD_V_Q.q_lat.size())
                exchange(n, -MOD_V_Q.q_lat(n));
        }
    }

    // 3.
    if (storage_outflow(R)) R.computed(RCH::START_FLOW) = R.computed(RCH::UPSTREAM_FLOW);

    // 4: the flows down the reach, never below 0.
    if (MOD_V_Q.q_node.size() < last) MOD_V_Q.q_node.resize(node_count(), 0);
    // The first node's own q_change is not added, since below a junction NVQ_L_2 puts it into the
    // start flow. A deficit is not carried downstream: a start of 100, an exchange of -120 at the
    // second node and a change of +30 at the third give 100, 0 and 30.
    Real q = std::max(R.computed(RCH::START_FLOW) + ex(first), Real(0));
    q_node(first) = q;
    for (int n = first + 1; n <= last; ++n) {
        q = std::max(q + q_change(n) + ex(n), Real(0));
        q_node(n) = q;
    }
    R.computed(RCH::END_FLOW) = q;
}

bool NVQ_L_2(JobControl&, Vec1<ReachRecord>& reaches, JunctionRecord& J) {
    const int nu = std::clamp<int>(J.n_us, 0, 5), nd = std::clamp<int>(J.n_ds, 0, 5);
    Real sum = 0;
    for (int k = 1; k <= nu; ++k) {
        const int u = J.us_reach(k);
        if (!has_reach(reaches, u)) continue;
        // Nothing has been changed yet, so the junction can simply be tried again in the next
        // sweep.
        if (!reach_flag(reaches(u), RF::END_FLOW_KNOWN)) return false;
        sum += reaches(u).computed(RCH::END_FLOW);
    }
    JN::set_flag(J, JN::FLOWS_PASSED, true);
    // With exactly the same inflow as before, the downstream reaches keep their start flows and
    // are only released. A split junction is worked out again regardless, as its ratios may have
    // moved.
    if (!bool(J.split_flow) && sum == JN::upstream_sum(J)) {
        for (int k = 1; k <= nd; ++k)
            if (has_reach(reaches, J.ds_reach(k)))
                set_reach_flag(reaches(J.ds_reach(k)), RF::HAS_START_FLOW, true);
        return true;
    }
    // With a sum of 1000 the tolerance is 1: an earlier sum of 998.5 unsettles the split, 999.5
    // does not.
    if (!NEAR(sum, JN::upstream_sum(J), JUNCTION_SUM_TOLERANCE * sum))
        JN::set_flag(J, JN::SPLIT_SETTLED, false);
    // Changes at the downstream start nodes join the total before it is divided. A sum of 1000, a
    // change of 50 and ratios 0.6 and 0.4 give 630 and 420.
    Real total = sum;
    for (int k = 1; k <= nd; ++k) total += q_change(J.ds_start_node(k));
    for (int k = 1; k <= nd; ++k) {
        if (!has_reach(reaches, J.ds_reach(k))) continue;
        ReachRecord& D = reaches(J.ds_reach(k));
        D.computed(RCH::START_FLOW) = total * JN::ratio(J, k);
        set_reach_flag(D, RF::HAS_START_FLOW, true);
    }
    return true;
}

void NVQ_END(Vec1<ReachRecord>& reaches, PassState& pass) {
    const int n = std::min<int>(node_count(), MOD_V_Q.q_node.size());
    // Runs after the sweeps, so the junction sums use flows without the floor. A given flow of 500
    // yields a floor of 0.5, 20000 yields 10, and 0 yields 0.
    for (int k = 1; k <= n; ++k) {
        const Real floor =
            std::min(SETTLED_FLOW_SHARE * MOD_DATA.NODE(k).given_flow, SETTLED_FLOW_CAP);
        q_node(k) = std::max(q_node(k), floor);
    }
    // Both regimes' answers belong to the old flows, so neither may count as done.
    pass.stop = false;
    for (ReachRecord& R : reaches) {
        set_reach_flag(R, RF::DONE_SUB, false);
        set_reach_flag(R, RF::DONE_SUPER, false);
    }
}

void M_PUMP(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS&,
            bool& SETTLED) {
    PUMP(job, MOD_PUMP.rec, ITERATION_LIMIT, SETTLED, regime);
}

void M_NAV_DAM(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
               bool& SETTLED) {
    // One flag is handed to the dams in turn, so NAV_DAM_CON may clear it but must not set it, or
    // a later dam would hide an unsettled one. Without navigation dams the result is settled.
    SETTLED = true;
    for (int i = 1; i <= inline_count(); ++i) {
        IwRecord structure;
        WeirRecord weir;
        MD_IN_W(i, structure, weir);
        if (!IW_NAV_DAM(structure) || i > MOD_IW.rec.size()) continue;
        NAV_DAM_CON(job, structure, MOD_IW.rec(i), ITERATION_LIMIT, SETTLED, regime, flags);
    }
}

void M_GW(JobControl& job, bool ITERATION_LIMIT, MSG_FLAGS& flags, bool& SETTLED) {
    // This q_lat is the list NVQ_L_1 subtracts, so a change to it reaches the node flows at the
    // next NET_V_Q.
    GW_OPTIMIZE(job, GW_COUNT(), MOD_TOV_BEST.cur.ground, MOD_V_Q.q_lat, ITERATION_LIMIT, SETTLED,
                flags);
}
