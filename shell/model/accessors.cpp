/*
 * Each call passes the current profile number and stored arrays of MOD_DATA to a getter that fills
 * the caller's records, so the profile and job control must be set before elements are requested.
 * Section requests also pass the water-surface array that MD_WSPRF updates. Gated structures then
 * go through the program's gate hook. The bridge walk builds on the node, section and bridge
 * accessors and keeps intermediate records in ACCESSOR_STATE, which the next call overwrites.
 */
#include "shell/model/accessors.hpp"
#include "shell/program_hooks.hpp"

#include "shell/model/xs_build.hpp"

#include <algorithm>

rt::ModuleStore<AccessorState> ACCESSOR_STATE;

// Only the current profile's column of the flow tables is handed on, as views without copying, so
// cur_prof must be a valid column.
void MD_NODE(int node, NodeRecord& out) {
    ModData& m = MOD_DATA;
    const int p = m.cur_prof;
    GE_NODE(m.size, node, m.job, m.NODE, m.PROF_NQ(p),
            Span1<const Real>(m.PROF_Q.column(p), m.PROF_Q.extent1()),
            Span1<const I4>(m.PROF_Q_NODE.column(p), m.PROF_Q_NODE.extent1()), out);
}

void MD_XS_SS(int node, NodeRecord& out_node, XS_WORK& xs, StepControl& step, CritOptions& crit,
              CritResult& crit_result) {
    MD_NODE(node, out_node);
    // A node without a cross section ends here: xs, step, crit and crit_result keep whatever the
    // caller had in them.
    if (out_node.xs_slot < 1) return;
    ModData& m = MOD_DATA;
    GE_XS_SS(m.size, m.job, node, m.cur_prof, m, xs, step, crit, crit_result, m.XS_PROF_WS);
}

// The slot comes from the node table and is passed on unchecked, so the node must have a cross
// section.
void MD_XS_I(int node, XS_WORK& xs) {
    ModData& m = MOD_DATA;
    int pier = 0;
    GE_XS_I(m.size, node, m.NODE(node).xs_slot, m.cur_prof, m.job.i(JC::PROFILES), m, pier, false,
            xs, m.XS_PROF_WS);
}

void MD_NXS_I(int node, int xs_slot, XS_WORK& xs) {
    ModData& m = MOD_DATA;
    int pier = 0;
    GE_XS_I(m.size, node, xs_slot, m.cur_prof, m.job.i(JC::PROFILES), m, pier, false, xs,
            m.XS_PROF_WS);
}

void MD_XS_PI(int node, int xs_slot, int pier, XS_WORK& xs) {
    ModData& m = MOD_DATA;
    GE_XS_I(m.size, node, xs_slot, m.cur_prof, m.job.i(JC::PROFILES), m, pier, true, xs,
            m.XS_PROF_WS);
}

void MD_BR(int br, BrRecord& out) {
    GE_BR(br, MOD_DATA.BR_DATA, out);
}

void MD_BRDG(int br, int weir, BrRecord& out_bridge, WeirRecord& out_weir) {
    GE_BRDG(br, weir, MOD_DATA.BR_DATA, MOD_DATA.WEIR_DATA, out_bridge, out_weir);
}

void MD_CUV(int group, ClvGrpRecord& out_group, ClvBarrels& out_barrels) {
    GE_CUV(group, MOD_DATA.CLV_GRP_DATA, MOD_DATA.CLV_DATA, MOD_DATA.cur_prof, out_group,
           out_barrels);
}

void MD_CUV_W(int group, int weir, ClvGrpRecord& out_group, ClvBarrels& out_barrels,
              WeirRecord& out_weir) {
    GE_CUV_W(group, weir, MOD_DATA.CLV_GRP_DATA, MOD_DATA.CLV_DATA, MOD_DATA.cur_prof,
             MOD_DATA.WEIR_DATA, out_group, out_barrels, out_weir);
}

void MD_IB(int ib, IbRecord& out) {
    GE_IB(ib, MOD_DATA.IB_DATA, out);
}

namespace {
// The gate-operation hook's result sets the structure's hook flag when it is a value.
template <class Rec> void call_gate_hook(Rec& rec, L4& hook_flag, Real& hook_result, int n_gate) {
    hook_flag = false;
    // Without gates the hook is not called, and the flag stays false whatever hook_result holds.
    if (n_gate <= 0) return;
    Real result = hook_result;
    UN_GATE_OPEN(-1, rec, n_gate, result);
    hook_result = result;
    hook_flag = below_unset(result);
}
} // namespace

void MD_IN_W(int iw, IwRecord& out, WeirRecord& out_weir) {
    ModData& m = MOD_DATA;
    GE_IN_W(iw, m.IW_DATA, MOD_IW.rec, m.WEIR_DATA, m.cur_prof, m.job, out, out_weir);
    // In an unsteady run the hook gives the groups the openings in force, with their open
    // states, overflow edges and the lowest open-gate elevation.
    if (!(m.job.l(JC::FLOW_FILE) && m.job.l(JC::UNSTEADY_READING))) return;
    IwFields& s = out.F;
    call_gate_hook(out, s.hook_flag, s.hook_result, s.n_gate);
}

void MD_LAT_W(int lw, LwRecord& out, WeirRecord& out_weir) {
    ModData& m = MOD_DATA;
    GE_LAT_W(lw, m.LW_DATA, m.WEIR_DATA, m.cur_prof, out, out_weir);
    LwFields& s = out.F;
    // Lateral structures need only the flow-file flag here, while MD_IN_W also requires the
    // unsteady-reading flag.
    if (m.job.l(JC::FLOW_FILE)) call_gate_hook(out, s.hook_flag, s.hook_result, s.n_gate);
    if (bool(s.storage_switch)) {
        MD_STORE(s.storage, ACCESSOR_STATE.storage);
        s.storage_value = ACCESSOR_STATE.storage.R(STO_R_PROFILE_VALUE);
    }
}

void MD_STORE(int area, StoRecord& out) {
    GE_STORE(area, MOD_DATA.STO_DATA, MOD_DATA.cur_prof, out);
}

void MD_PUMP_I(int ps, PumpRecord& out) {
    GE_PUMP_I(ps, MOD_DATA.cur_prof, MOD_DATA.PUMP_DATA, out);
}

void MD_WEIR(int weir, WeirRecord& out) {
    GE_WEIR(weir, MOD_DATA.WEIR_DATA, out);
}

void MD_RTCRV(int curve, int& n, Fix1<Real, RATING_POINTS>& a, Fix1<Real, RATING_POINTS>& b) {
    GE_RTCRV(MOD_DATA.size, curve, MOD_DATA.RC_NPT, MOD_DATA.RC_A, MOD_DATA.RC_B, n, a, b);
}

// The accessors test the store's copy, so a change in the caller's job control reaches them only
// after this call.
void MD_JOB_C(const JobControl& job) {
    GE_JOB_C(job, MOD_DATA.job);
}

void MD_WSPRF(const Vec1<WsProfRecord>& records) {
    GE_WSPRF(MOD_DATA.job, records, MOD_DATA.XS_PROF_WS);
}

// Visits a bridge twice, once per face. With the bridge at node 5, cursor 5 returns it with the
// second face and sets look_ahead. Cursor 6 then reads the next section into xs, but restores the
// bridge node, sets the cursor back to 5, clears look_ahead and returns the first face. The caller
// must pass the same node record each time, as its old type steers the walk.
void MD_X_ANY(int& cursor, bool& look_ahead, NodeRecord& node, XS_WORK& xs, StepControl& step,
              CritOptions& crit, CritResult& crit_result, XS_WORK& internal) {
    AccessorState& a = ACCESSOR_STATE;
    // The flag as the caller passed it decides which internal section of a bridge is fetched.
    const bool ahead_on_entry = look_ahead;
    // Saved before the fetch overwrites node; both the type test and the step back need it.
    a.saved_node = node;
    MD_XS_SS(cursor, node, xs, step, crit, crit_result);
    const int prev_type = a.saved_node.type;
    const int new_type = node.type;
    if (look_ahead && prev_type == NT::BRIDGE && new_type != NT::BRIDGE) {
        node = a.saved_node;
        cursor -= 1;
        look_ahead = false;
    } else if (new_type == NT::BRIDGE) {
        look_ahead = true;
    }
    if (node.type != NT::BRIDGE) return;
    MD_IB(node.opening, a.opening);
    const IbFields& ib = a.opening.F;
    MD_BRDG(ib.bridge(1, 1), ib.first_weir, a.bridge, a.weir);
    // The entry value is needed because look_ahead has changed by now: false on entry gives offset
    // 1, true gives 0. A first face in slot 12 thus yields slot 13, then 12.
    const int step_one = ahead_on_entry ? 0 : 1;
    const int slot = ib.bridge(3, 1) + step_one;
    if (bool(a.bridge.F.pier_section))
        MD_XS_PI(node.number, slot, ib.bridge(4, 1) + step_one, internal);
    else
        MD_NXS_I(node.number, slot, internal);
}

void ELMN_SAV(XS_WORK& xs) {
    bool levee_below = false;
    PROGRAM_HOOKS::services().se_elmin(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, levee_below);
    // Copied after se_elmin has worked on xs.ELEV, so the copy matches the new first wet low.
    xs.ELEV.WET_LOW_COPY = xs.ELEV.WET_LOW_A(1);
}
