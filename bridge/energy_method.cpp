/*
 * Carries a known water state through the four bridge sections with the ordinary standard step,
 * first for the whole flow and then with part of it going over the road. B_D_SS has to run before
 * B_D_SS_W, because its upstream energy decides whether the weir run takes place and its answer
 * seeds that run. The weir iteration calls back ss_weir_flow, which repeats the same walk with a
 * trial flow at the two faces. State passes through the bridge records and the shared MOD_BRIDGE
 * store, and settings changed for a step are put back after it.
 */
#include "bridge/energy_method.hpp"

#include "bridge/deck_weir.hpp"
#include "bridge/method_listing.hpp"
#include "bridge/mixed_regime.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "xsection/critical_depth.hpp"

namespace {

// The encroachment settings of a section that the steps through the bridge switch off and
// give back.
struct EncroachmentSettings {
    std::int32_t method = 0;
    L4 active{};
    Real left = 0, right = 0;
    L4 in_effect{}, left_set{}, right_set{};
};

// Returns the settings as they came and clears only METHOD and ENCR_ACTIVE. The BLOCK values are
// saved too, so encroachment_back also undoes whatever the step writes there.
EncroachmentSettings encroachment_off(XS_WORK& xs) {
    EncroachmentSettings e{xs.METHOD,          xs.ENCR_ACTIVE,    xs.BLOCK.STA_L,    xs.BLOCK.STA_R,
                           xs.BLOCK.IN_EFFECT, xs.BLOCK.LEFT_SET, xs.BLOCK.RIGHT_SET};
    xs.METHOD = 0;
    xs.ENCR_ACTIVE = false;
    return e;
}

void encroachment_back(XS_WORK& xs, const EncroachmentSettings& e) {
    xs.METHOD = e.method;
    xs.ENCR_ACTIVE = e.active;
    xs.BLOCK.STA_L = e.left;
    xs.BLOCK.STA_R = e.right;
    xs.BLOCK.IN_EFFECT = e.in_effect;
    xs.BLOCK.LEFT_SET = e.left_set;
    xs.BLOCK.RIGHT_SET = e.right_set;
}

} // namespace

// The first section of the walk must already be evaluated in b.res, since its state is taken as
// known without a new evaluation.
void B_STDSTP(BridgeRecords& b, int from, int to, SectionValues& ws, Fix1<CritResult, 4>& crit) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeData& d = b.data;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const bool sub = subcritical(job);
    debug_enter(job, 5, "B_STDSTP", "BRIDGE STANDARD STEP");

    // 1, 2.
    NodeRecord& bridge_node = b.nodes(2);
    NodeRecord& down_node = b.nodes(3);
    const Fix1<Real, 3> bridge_lengths = bridge_node.reach_len;
    const Fix1<Real, 3> down_lengths = down_node.reach_len;
    const bool energy = c.log_method == BM::ENERGY;
    c.went_critical(1) = false;
    // With from 1 and to 4, a subcritical walk starts at section 4 and computes 3, 2, 1; a
    // supercritical one starts at 1 and computes 2, 3, 4.
    const int first = sub ? to : from;
    const int step = sub ? -1 : 1;
    XS_HYD_STATE& known = st.known;
    XS_HYD_STATE& cur = st.cur;
    known = b.res(first).S;
    const int level = job.i(JC::LOG_LEVEL);

    // 3.
    for (int s = first + step; s != (sub ? from : to) + step; s += step) {
        NodeRecord& node = node_of(b, s);
        StepControl stepc = c.step(s);
        XS_COMP comp;
        U_XS_C(comp);

        // b. Lengths and flow of the step.
        Real q = c.total_flow;
        if (!sub && s == 4) down_node.reach_len.fill(d.length_downstream);
        if (s == 2 || s == 3) {
            // The length is the one between this section and the section already known: for
            // section 2 that is length_bridge when coming from 3, but length_upstream when coming
            // from 1.
            const Real len = s == 2 ? (sub ? d.length_bridge : d.length_upstream)
                                    : (sub ? d.length_downstream : d.length_bridge);
            bridge_node.reach_len.fill(len);
            // Only the faces carry the reduced flow. With a total of 1000 and an opening flow of
            // 850, sections 2 and 3 are solved for 850, sections 1 and 4 for 1000.
            if (c.use_opening_flow) {
                q = c.opening_flow;
                comp.MODE = EVAL::OPENING;
            }
        }
        // c. The node's extra loss at the outer sections.
        if (c.extra_loss < UNSET_LIMIT && (s == 1 || (s == 4 && !c.momentum_forced))) {
            stepc.KNOWN_TYPE = KNOWN::ADDED_LOSS;
            stepc.KNOWN_VALUE = c.extra_loss;
        }
        // d.
        node.flow = q;
        b.res(s).S.Q(1) = q;
        job.i(JC::LOG_LEVEL) = level - 1;
        F_RESET(c.flags);
        SectionSummary& ss = st.ss;

        if (mixed_run(job) && sub && s == 2 && c.flow_class == 2 && c.went_critical(3)) {
            // e. Class 2 flow with the downstream face at critical depth: the upstream face is
            // at critical depth too.
            U_CRIT_O(crit(2));
            CRITWS(job, q, b.crit_opt, b.xs(2), crit(2), b.res(2), c.flags);
            c.went_critical(2) = true;
            ws(2) = crit(2).WS;
            // No standard step runs in this branch, so the known state for the next section and a
            // summary with the bridge length are filled in here.
            known = cur = b.res(2).S;
            U_SS_O(ss);
            ss.len_weighted = d.length_bridge;
            ss.len.fill(d.length_bridge);
        } else {
            // f. The step without floodplain encroachment.
            XS_WORK& xs = b.xs(s);
            const EncroachmentSettings e = encroachment_off(xs);
            U_SS_O(ss);
            StepResult& result = st.result;
            STDSTP(job, node, stepc, xs, comp, known, b.crit_opt, ss, b.res(s), cur, crit(s),
                   result, st.multi, b.regime, c.flags);
            section_encroachment(o, s, 1) = UNSET;
            section_encroachment(o, s, 2) = UNSET;
            encroachment_back(xs, e);
            job.i(JC::LOG_LEVEL) = level;
            WSCHECK(job, sub, b.crit_opt, xs, comp, stepc, ss, result, known, cur, crit(s),
                    b.res(s), c.flags);
            ws(s) = result.FINAL;
            // The test is exact equality with the critical depth. B_D_MX later reads these marks
            // to choose where its supercritical attempt starts.
            if (crit(s).KNOWN && result.FINAL == crit(s).WS) c.went_critical(s) = true;
        }

        // g.
        summary(o, 4 + s) = ss;
        // Summaries 1 to 4 are written only under the energy method, so a walk made for another
        // method leaves them alone; 5 to 8 hold the latest walk of any method.
        if (energy) summary(o, s) = ss;
        job.i(JC::LOG_LEVEL) = level;
        pack_flags(c.flags, method_flags(o, s, c.log_method));
        TRANDS(known, cur);
        node.flow = c.total_flow;
    }

    // 4, 5.
    if (sub && energy)
        for (int s = 1; s <= 4; ++s) summary(o, 12 + s) = summary(o, s);
    bridge_node.reach_len = bridge_lengths;
    down_node.reach_len = down_lengths;
    debug_exit(job, 5, "B_STDSTP");
}

namespace {

// The standard step's answer for flow QB through the opening, in the weir iteration.
void ss_weir_flow(BridgeRecords& b, Real QB, SectionValues& ws, Real& EG, MSG_FLAGS& flags) {
    BridgeComp& c = b.comp;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    F_RESET(flags);
    c.opening_flow = QB;
    // Critical depth at the faces depends on the flow through them, so the records of sections 2
    // and 3 are cleared for each trial QB. Sections 1 and 4 carry the total flow and keep theirs.
    b.crit_opt.TOL = b.data.bridge_tolerance;
    st.crit4 = b.crit;
    U_CRIT_O(st.crit4(2));
    U_CRIT_O(st.crit4(3));
    const bool opening = bool(c.use_opening_flow);
    c.use_opening_flow = true;
    B_STDSTP(b, 1, 4, ws, st.crit4);
    c.use_opening_flow = opening;
    EG = b.res(1).S.EG;
    F_ADD(c.flags, flags);
}

} // namespace

void B_D_SS(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    SectionValues& slot = MOD_BRIDGE::store().slot(BM::ENERGY);
    debug_enter(job, 3, "B_D_SS", "BRIDGE DRIVER STANDARD STEP");
    // Must be set before the walk, because B_STDSTP reads it to decide where the summaries and
    // flags are filed.
    c.log_method = BM::ENERGY;
    set_out_flag(o, BR::ENERGY_DONE, true);
    c.use_opening_flow = false;
    B_STDSTP(b, 1, 4, slot, b.crit);
    // Read before the mixed-regime attempt, which evaluates the sections again. The SS_WEIR entry
    // begins with the same energy and gets its own value at the end of B_D_SS_W.
    method_eg(o, BM::ENERGY) = method_eg(o, BM::SS_WEIR) = b.res(1).S.EG;
    for (int s = 1; s <= 4; ++s) summary(o, 20 + s) = summary(o, s);
    if (mixed_run(job) && subcritical(job)) B_D_MX(b, BM::ENERGY, b.crit, B_STDSTP);
    // Copied after B_D_MX so that supercritical surfaces kept there are included; the momentum
    // search takes its first trials from these values.
    c.energy_ws = slot;
    if (debug_at(job, 2)) B_D_LOG(b, false);
    debug_exit(job, 3, "B_D_SS");
}

void B_D_SS_W(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeData& d = b.data;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    // Weir flow over the road needs a road that dips below the top of the opening and an
    // energy above the weir's minimum elevation.
    if (c.ss_weir_invalid || d.energy_high_flow ||
        !(method_eg(o, BM::ENERGY) > d.weir_min_elevation) ||
        !(face_road_min(b.xs(2)) < face_low_chord_max(b.xs(2))))
        return;
    c.log_method = BM::SS_WEIR;
    c.use_opening_flow = true;
    SectionValues& slot = st.slot(BM::SS_WEIR);
    slot(1) = st.slot(BM::ENERGY)(1);
    Real eg = UNSET;
    B_W_ITR(b, slot, eg, ss_weir_flow);
    // A failed iteration still counts as done in ss_weir_done, but the output flag SS_WEIR_DONE is
    // not set here.
    if (c.ss_weir_invalid) {
        c.ss_weir_done = true;
        c.use_opening_flow = false;
        return;
    }
    // What does not pass over the road goes through the opening: a total of 1000 with 150 over the
    // weir leaves 850. B_D_MX needs this flow, and use_opening_flow still on, to evaluate the
    // faces.
    opening_q(o, BM::SS_WEIR) = c.total_flow - b.wres.R(WR::Q);
    c.opening_flow = opening_q(o, BM::SS_WEIR);
    if (mixed_run(job)) {
        for (CritResult& r : st.crit4) U_CRIT_O(r);
        B_D_MX(b, BM::SS_WEIR, st.crit4, B_STDSTP);
    }
    c.use_opening_flow = false;
    method_eg(o, BM::SS_WEIR) = b.res(1).S.EG;
    c.ss_weir_done = true;
    set_out_flag(o, BR::SS_WEIR_DONE, true);
}
