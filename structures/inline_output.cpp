/*
 * Sends the results of a solved inline structure to the output and to the time-series records.
 * WI_OTPUT writes the structure's own block and then the bounding section as a cross section. The
 * short I_WEIR_TOV_PACK finds the structure's entry in the current set of MOD_TOV_BEST and passes
 * it to the long one, which fills it with signed flows and adds the flow to the connected storage
 * areas.
 */
#include "structures/inline_output.hpp"

#include "profile/pass_records.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "shell/model/mod_data.hpp"

#include <cmath>

namespace {
// A flow stored for time series: 0 for none.
Real flow_or_zero(Real q) {
    return within_markers(q) ? q : Real(0);
}

// Only profile 1 writes these fields, so later profiles leave its values in place. A section
// without a regime record is skipped.
void first_profile_summary(const JobControl& job, RegimeRecords& regime, int section,
                           const XS_HYD_STATE& st) {
    if (job.i(JC::CURRENT_PROFILE) != 1) return;
    if (WsProfRecord* r = regime_of(regime, section)) {
        r->r(WSP::FIRST_WS) = st.WSEL;
        r->r(WSP::FIRST_EG) = st.EG;
    }
}
} // namespace

void WI_OTPUT(JobControl& job, Fix1<NodeRecord, 3>& nodes, const IwRecord& iw, InlineResult& out,
              WeirResult& wres, InlineSlots& s, RegimeRecords& regime, MSG_FLAGS& flags) {
    const bool sub = job.l(JC::SUBCRITICAL);
    NodeRecord& node = nodes(2);

    // The supercritical pass of a mixed run skips the structure's block; its bounding section is
    // still written below.
    if (sub || !job.l(JC::MIXED)) {
        NodeOutputCall c = node_output_call(job, node, node.xs_slot, OKIND::INLINE);
        OP_WI(c.loc, c.kind, c.ctrl, job, node, out, wres, regime, flags);
    }
    if (node.type == NT::CONN_INLINE || node.type == NT::CONN_INLINE_11) return;

    // The bounding section the structure produced, written as a cross section (the output call
    // locates it).
    OutputBlock loc;
    U_OP(loc);
    SectionSummary ss;
    U_SS_O(ss);
    MSG_FLAGS section_flags;
    F_RESET(section_flags);
    StepResult step;
    MultiSolution multi;
    // A subcritical pass reports the upstream section (1), the other the downstream section (3).
    // The same index must pick the result, section and critical data.
    const int j = sub ? 1 : 3;
    NodeRecord& bound = sub ? nodes(1) : nodes(3);
    if (sub) {
        first_profile_summary(job, regime, nodes(1).xs_slot, s.res(1).S);
        first_profile_summary(job, regime, nodes(2).xs_slot, s.res(2).S);
        ss.len = bound.reach_len;
        ss.len_weighted = bound.reach_len(2);
    } else {
        first_profile_summary(job, regime, nodes(2).xs_slot, s.res(2).S);
        first_profile_summary(job, regime, nodes(3).xs_slot, s.res(3).S);
        // The first three header values add up to the distance across the structure: 10, 30 and 10
        // give 50, used for all three lengths.
        Real total = 0;
        for (int k = 1; k <= 3; ++k) total += IWF::header_value(iw, k);
        ss.len_weighted = total;
        for (int k = 1; k <= 3; ++k) ss.len(k) = total;
    }
    step.WSEL = step.FINAL = s.res(j).S.WSEL;
    s.res(j).S.Q(1) = bound.flow;
    OUTPUT(loc, job, bound, s.xs(j), s.res(j), ss, s.crit(j), regime, step, multi, section_flags);
}

// The caller gives hw and tw by flow direction, while the record keeps fixed sides. Reverse flow
// with hw 105 and tw 100 is stored as hw_stage 100, tw_stage 105 and negative flows.
void I_WEIR_TOV_PACK(const JobControl& /*job*/, TovSummary& sum, TovInline& ts, const IwRecord& iw,
                     const InlineIter& it, const InlineResult& out, const BreachState& breach,
                     bool forward, Real hw, Real tw, Real extra_1, Real extra_2) {
    const Real sign = forward ? 1 : -1;
    const Real q = sign * it.target_q;
    ts.total_flow = q;
    ts.weir_submergence = wi_value(out, WIR::SUBMERGENCE);
    ts.weir_flow = sign * flow_or_zero(wi_value(out, WIR::WEIR_Q));
    ts.gate_flow = sign * flow_or_zero(wi_value(out, WIR::GATE_Q));
    ts.piping_flow = sign * flow_or_zero(wi_value(out, WIR::PIPE_Q));
    ts.hw_stage = forward ? hw : tw;
    ts.tw_stage = forward ? tw : hw;
    // Reverse flow swaps the two extra values and changes their signs: 3 and -2 become 2 and -3.
    ts.extra_stage_1 = forward ? extra_1 : -extra_2;
    ts.extra_stage_2 = forward ? extra_2 : -extra_1;
    const int ng = std::min(iw.F.n_gate, GATE_GROUPS_MAX);
    ts.n_gate = ng;
    for (int g = 1; g <= ng; ++g) {
        const Real f = out.gate(g).R(WIR::G_FLOW);
        // Each group takes two places, flow then opening, so group 3 uses 5 and 6.
        ts.gate(2 * g - 1) = f == 0 || is_unset(f) ? Real(0) : sign * f;
        ts.gate(2 * g) = iw.F.gate(g).opening;
    }

    // The storage areas of a connection take the flow on their sides.
    auto sto = [](bool is_storage, int area) -> TovStore* {
        // Area numbers count from 1; a side that is no storage area, or a number outside the
        // store, gives null and is passed over.
        if (!is_storage || area < 1 || area > MOD_TOV_BEST.cur.store.size()) return nullptr;
        return &MOD_TOV_BEST.cur.store(area);
    };
    const IwFields& f = iw.F;
    // Added, not assigned, so several connections can share one area; packing the same connection
    // twice without a reset counts its flow twice.
    if (TovStore* h = sto(bool(f.us_is_storage), f.us_storage))
        h->v(forward ? TOV_STO::OUTFLOW : TOV_STO::INFLOW) += std::abs(q);
    if (TovStore* t = sto(bool(f.ds_is_storage), f.ds_storage))
        t->v(forward ? TOV_STO::INFLOW : TOV_STO::OUTFLOW) += std::abs(q);

    pack_breach(ts, breach, breach.in_output);
    // The summary copies the record, so these lines must follow the change of sides above.
    sum.hw_stage = ts.hw_stage;
    sum.tw_stage = ts.tw_stage;
    sum.total_flow = ts.total_flow;
    sum.value_4 = ts.extra_stage_1;
}

void I_WEIR_TOV_PACK(const JobControl& job, const IwRecord& iw, const InlineIter& it,
                     const InlineResult& out, const BreachState& breach, bool forward, Real hw,
                     Real tw, Real extra_1, Real extra_2) {
    TovSet& cur = MOD_TOV_BEST.cur;
    const int k = iw.W(IW::W_INDEX);
    if (k < 1 || k > cur.inl.size()) return;
    TovInline& ts = cur.inl(k);
    TovSummary none;
    // The local record is the fallback when no summary belongs to ib_number; what is written there
    // is dropped on return.
    TovSummary& sum = cur.summary_or(ts.ib_number, none);
    I_WEIR_TOV_PACK(job, sum, ts, iw, it, out, breach, forward, hw, tw, extra_1, extra_2);
}
