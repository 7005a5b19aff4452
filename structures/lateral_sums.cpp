/*
 * Sums the segment flows of one lateral structure into section flows and a total, after rule
 * limits have had their chance to change them, and packs the outcome for output. LW_Q_SUM clears
 * the section sums, applies the limits through LW_Q_SUM_RULE_CHECK, then builds the section values
 * and w.computed from w.seg_q. LwWork and LateralResult carry the state between these steps.
 * L_WEIR_TOV_PACK reads those sums, so LW_Q_SUM must have run for the same structure first; it
 * also adds to the storage sums held in MOD_TOV_BEST.
 */
#include "structures/lateral_sums.hpp"

#include "results/output_path.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/lateral_components.hpp"
#include "structures/rule_settings.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Rescaling by the entries' sum is taken only for an old value above this.
constexpr Real RESCALE_MIN = Real(0.1);
// A rebuilt total is scaled onto the segments only while it is within this factor of them.
constexpr Real REBUILD_FACTOR = 10;

// Flows that were never computed hold an unset marker; as zero they can enter a sum without
// swamping it.
Real none_as_zero(Real v) {
    return within_markers(v) ? v : Real(0);
}

// Capped at the array size, so loops over the work arrays stay in bounds.
int segments(const LwRecord& rec) {
    return std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
}

// A code of 0 or less falls to section 1, and one beyond the array to its last entry.
int section_index(int code) {
    return std::clamp(code, 1, LW_WORK_SECTIONS);
}

// A rule's maximum caps, its minimum floors, a fixed value replaces.
Real limited(Real v, bool has_max, Real max, bool has_min, Real min, bool has_fixed, Real fixed) {
    return rule_limited(v, has_max, max, has_min, min, has_fixed, fixed);
}

// Spreads a change of flow over the entries in proportion. The difference is applied to their own
// sum, so OLD_Q may be just one part of it: entries summing to 100 with one gate group cut from 60
// to 50 are all multiplied by 0.9.
void rescale(const LwRecord& rec, Fix1<Real, LW_WORK_SEGMENTS>& a, Real new_q, Real old_q) {
    const int N = segments(rec);
    const Real d = new_q - old_q;
    // Entry 2 holds the only segment here, so it takes the whole change.
    if (N <= 2) {
        a(2) += d;
        return;
    }
    // Entries stay as they are for a tiny, zero or negative old flow; the scaling to the rule's
    // total in LW_Q_SUM_RULE_CHECK may still carry the change.
    if (old_q <= RESCALE_MIN) return;
    Real sum = 0;
    for (int k = 1; k <= N; ++k) sum += a(k);
    // Entries that sum to nothing cannot be scaled: the change goes to the first segment.
    if (sum == 0) {
        a(2) += d;
        return;
    }
    const Real f = (sum + d) / sum;
    for (int k = 1; k <= N; ++k) a(k) *= f;
}

} // namespace

void LW_Q_SUM(const LwRecord& rec, LwWork& w, LateralResult& res) {
    // 1.
    for (auto* a : {&w.hw_q, &w.hw_d_own, &w.hw_d_own_2, &w.hw_d_other, &w.tw_q, &w.tw_d_own,
                    &w.tw_d_own_2, &w.tw_d_other})
        a->fill(0);
    // 2.
    if (LWF::rule_check(rec)) {
        // Must come before the summing loop, which reads the segment flows the rules may rewrite.
        // A rule number outside the list leaves the flows unlimited.
        const int rc = LWF::rule_con(rec);
        if (rc >= 1 && rc <= MOD_DATA.RULE_CON_DATA.size())
            LW_Q_SUM_RULE_CHECK(rec, w, res, MOD_DATA.RULE_CON_DATA(rc));
    }
    // 3. Entry e holds segment e - 1; the first entry takes the first segment's sections.
    const int N = segments(rec);
    Real total = 0, weir = 0;
    for (int e = 1; e <= N; ++e) {
        // Entries 1 and 2 both map to segment 1, entry 3 to segment 2.
        const int k = std::max(e - 1, 1);
        const int i = section_index(LWF::seg_hw_code(rec, k));
        const int j = section_index(LWF::seg_tw_code(rec, k));
        w.hw_q(i) += w.seg_q(e);
        w.hw_d_own(i) += w.d_hw(e);
        w.hw_d_own_2(i) += w.d_hw(e);
        w.hw_d_other(i) += w.d_tw(e);
        // What leaves the headwater arrives at the tailwater, so the tailwater flow and its
        // derivatives take the opposite sign.
        w.tw_q(j) -= w.seg_q(e);
        w.tw_d_own(j) -= w.d_tw(e);
        w.tw_d_own_2(j) -= w.d_tw(e);
        w.tw_d_other(j) -= w.d_hw(e);
        total += w.seg_q(e);
        weir += w.weir_q(e);
    }
    // 4.
    w.computed = total;
    res.VALUE(LWR::TOTAL_Q) = total;
    res.VALUE(LWR::WEIR_Q) = weir;
    // 5.
    const Real hw1 = res.VALUE(LWR::HW_Q_FIRST), hwn = res.VALUE(LWR::HW_Q_LAST);
    const Real twn = res.VALUE(LWR::TW_Q_LAST);
    if (LWF::tailwater_reach(rec)) {
        // Share of the flow that went to the tailwater: 900 left in the headwater and 100 in the
        // tailwater give 0.1. A zero divisor keeps the earlier fraction.
        if (hwn + twn != 0) w.fraction = twn / (hwn + twn);
    } else if (hw1 != 0) {
        // Without a tailwater reach the share comes from the headwater loss: 1000 falling to 900
        // gives 0.1, and a gain gives a negative value.
        w.fraction = -(hwn - hw1) / hw1;
    }
}

void LW_Q_SUM_RULE_CHECK(const LwRecord& rec, LwWork& w, LateralResult& res, const RuleCon& rc) {
    bool changed = false;
    // 1. Gate groups.
    Real G = 0;
    const bool gates = LWF::gates(rec) && rc.F.n_gate > 0;
    if (gates) {
        for (int g = 1; g <= std::min({rec.F.n_gate, rc.F.n_gate, RCS::GATES_MAX}); ++g) {
            // A reference into the result record, so a limited flow is stored there as well.
            Real& flow = res.GATE(g).R(GRV::FLOW);
            const Real old = flow;
            const Real F =
                limited(old, rcs_gate_on(rc, g, RCS::G_MAX), rc.R(RCS::r_gate(g, RCS::G_MAX)),
                        rcs_gate_on(rc, g, RCS::G_MIN), rc.R(RCS::r_gate(g, RCS::G_MIN)),
                        rcs_gate_on(rc, g, RCS::G_FIXED), rc.R(RCS::r_gate(g, RCS::G_FIXED)));
            if (F != old) {
                flow = F;
                changed = true;
                LW_Q_SUM_RULE_CHECK_GATE(rec, w, F, old);
            }
            G += flow;
        }
        // 2.
        const Real G0 = G;
        // Limits the sum of the already limited group flows, so the total's rule has the last word
        // over the group rules.
        G = limited(G, rcs_lw_on(rc, RCS::GATE_TOTAL_MAX), rc.R(RCS::r_lw(RCS::GATE_TOTAL_MAX)),
                    rcs_lw_on(rc, RCS::GATE_TOTAL_MIN), rc.R(RCS::r_lw(RCS::GATE_TOTAL_MIN)),
                    rcs_lw_on(rc, RCS::GATE_TOTAL), rc.R(RCS::r_lw(RCS::GATE_TOTAL)));
        if (G != G0) {
            changed = true;
            LW_Q_SUM_RULE_CHECK_GATE_ALL(rec, w, G, G0);
            res.VALUE(LWR::GATE_Q) = G;
        }
    }
    // 3. Weir flow.
    const Real W0 = none_as_zero(res.VALUE(LWR::WEIR_Q));
    const Real W = limited(W0, rcs_lw_on(rc, RCS::WEIR_MAX), rc.R(RCS::r_lw(RCS::WEIR_MAX)),
                           rcs_lw_on(rc, RCS::WEIR_MIN), rc.R(RCS::r_lw(RCS::WEIR_MIN)),
                           rcs_lw_on(rc, RCS::WEIR), rc.R(RCS::r_lw(RCS::WEIR)));
    if (W != W0) {
        changed = true;
        LW_Q_SUM_RULE_CHECK_WEIR(rec, w, W, W0);
        res.VALUE(LWR::WEIR_Q) = W;
    }
    // 4. The total.
    const Real add =
        rcs_lw_on(rc, RCS::TOTAL_ADDITIONAL) ? rc.R(RCS::r_lw(RCS::TOTAL_ADDITIONAL)) : Real(0);
    const Real T = add + W + none_as_zero(res.VALUE(LWR::RATING_Q)) +
                   none_as_zero(res.VALUE(LWR::PIPING_Q)) +
                   none_as_zero(res.VALUE(LWR::CULVERT_Q)) + G;
    const Real T1 = limited(T, rcs_lw_on(rc, RCS::TOTAL_MAX), rc.R(RCS::r_lw(RCS::TOTAL_MAX)),
                            rcs_lw_on(rc, RCS::TOTAL_MIN), rc.R(RCS::r_lw(RCS::TOTAL_MIN)),
                            rcs_lw_on(rc, RCS::TOTAL_FIXED), rc.R(RCS::r_lw(RCS::TOTAL_FIXED)));
    // An additional flow is water the segments do not carry yet: it changes them even when no
    // limit does.
    if (T1 != T || add != 0) changed = true;
    // 5. The segment flows rebuilt from their parts and carried to the rule's total.
    if (!changed) return;
    const int N = segments(rec);
    w.seg_q.fill(0);
    // With a single segment no split is needed; entry 1 stays at the zero just filled in, so the
    // sum equals T1.
    if (N <= 2) {
        w.seg_q(2) = T1;
        return;
    }
    Real S = 0;
    for (int k = 1; k <= N; ++k) {
        w.seg_q(k) = w.weir_q(k) + w.gate_q(k) + w.other_q(k);
        S += w.seg_q(k);
    }
    // Also covers both being zero, where the ratio below could not be formed.
    if (S == T1) return;
    // The strict test fails for S = 0, which keeps the division defined. S = 40 and T1 = 50 scale
    // by 1.25; S = 4 and T1 = 50 do not pass.
    if (std::abs(T1) < REBUILD_FACTOR * std::abs(S)) {
        for (int k = 1; k <= N; ++k) w.seg_q(k) *= T1 / S;
        return;
    }
    // The fallback shares T1 by previous plus rebuilt flows. Previous 0, 10, 20 and rebuilt 0, 1,
    // 1 with T1 = 30 give C = 32 and flows 0, 10.31, 19.69. If T1 is too large for C too, the
    // rebuilt flows stand.
    Real C = 0;
    for (int k = 1; k <= N; ++k) C += w.seg_q_prev(k) + w.seg_q(k);
    if (std::abs(T1) < REBUILD_FACTOR * std::abs(C))
        for (int k = 1; k <= N; ++k) w.seg_q(k) = T1 / C * (w.seg_q_prev(k) + w.seg_q(k));
}

void LW_Q_SUM_RULE_CHECK_GATE(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q) {
    rescale(rec, w.gate_q, NEW_Q, OLD_Q);
}
void LW_Q_SUM_RULE_CHECK_GATE_ALL(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q) {
    rescale(rec, w.gate_q, NEW_Q, OLD_Q);
}
void LW_Q_SUM_RULE_CHECK_WEIR(const LwRecord& rec, LwWork& w, Real NEW_Q, Real OLD_Q) {
    rescale(rec, w.weir_q, NEW_Q, OLD_Q);
}

void WL_OTPUT(JobControl& job, NodeRecord& node, LateralResult& res, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    NodeOutputCall c = node_output_call(job, node, node.number, OKIND::LATERAL);
    // The flags go into the result record before OP_WL receives it.
    pack_flag_words(flags, res.FLAGS);
    OP_WL(c.loc, c.kind, c.ctrl, job, node, res, regime, flags);
}

void L_WEIR_TOV_PACK(const JobControl&, TovSummary& sum, TovLateral& ts, const LwRecord& rec,
                     const LwWork& w, const LateralResult& res, const BreachState& breach,
                     Real HW_FIRST, Real HW_LAST, Real TW_FIRST, Real TW_LAST) {
    const int N = std::max(segments(rec), 1);
    // Separate tailwater sections count only with a tailwater reach and no single weighted stage;
    // otherwise the first segment's stage serves both ends.
    const bool tw_sections = LWF::tailwater_reach(rec) && !LWF::weighted_tailwater(rec);
    ts.total_flow = w.computed;
    ts.weir_flow = none_as_zero(res.VALUE(LWR::WEIR_Q));
    // Copied as it is, so an unset marker survives here, while the next field turns it into zero.
    ts.gate_flow = res.VALUE(LWR::GATE_Q);
    ts.gate_flow_rules = none_as_zero(res.VALUE(LWR::GATE_Q));
    ts.stage_hw_tw(1) = w.seg_hw_stage(1);
    ts.stage_hw_tw(2) = w.seg_hw_stage(N);
    ts.stage_hw_tw(3) = w.seg_tw_stage(1);
    ts.stage_hw_tw(4) = tw_sections ? w.seg_tw_stage(N) : w.seg_tw_stage(1);
    ts.tw_stage_copy = w.seg_tw_stage(1);
    ts.flow_hw_tw(1) = HW_FIRST;
    ts.flow_hw_tw(2) = HW_LAST;
    ts.flow_hw_tw(3) = TW_FIRST;
    ts.flow_hw_tw(4) = TW_LAST;
    const int n = std::min(LWF::hw_n(rec), LW_WORK_SECTIONS);
    for (int i = 1; i <= n; ++i) {
        ts.hw_flow_1(i) = w.hw_q(i);
        ts.hw_flow(i) = w.hw_q(i);
        ts.hw_stage(i) = w.hw_ws(i);
    }
    const int m = tw_sections ? std::min(LWF::tw_n(rec), LW_WORK_SECTIONS) : 0;
    for (int j = 1; j <= m; ++j) {
        ts.tw_flow(j) = w.tw_q(j);
        ts.tw_stage(j) = w.tw_ws(j);
    }
    ts.n_gate = std::min(rec.F.n_gate, GATE_GROUPS_MAX);
    ts.n_culvert = LWF::n_culvert(rec);
    ts.weir_submergence = none_as_zero(res.VALUE(LWR::SUBMERGENCE));
    // Both sums stop before the last section: three headwater sections contribute entries 1 and 2.
    Real dh = 0, dt = 0;
    for (int i = 1; i < n; ++i) dh += w.hw_d_own(i);
    for (int j = 1; j < std::min(LWF::tw_n(rec), LW_WORK_SECTIONS); ++j) dt += w.tw_d_own(j);
    ts.hw_derivative = dh;
    ts.tw_derivative = dt;
    // Flow and opening alternate: group 3 fills positions 5 and 6.
    for (int g = 1; g <= ts.n_gate; ++g) {
        ts.gate(2 * g - 1) = none_as_zero(res.GATE(g).R(GRV::FLOW));
        ts.gate(2 * g) = rec.F.gate(g).opening;
    }
    Real culvert = 0;
    for (int g = 1; g <= std::min(ts.n_culvert, LW_CULVERT_GROUPS_MAX); ++g) {
        const Real q = res.CULVERT(g).Q;
        ts.culvert(g) = none_as_zero(q);
        culvert += ts.culvert(g);
    }
    ts.culvert_flow = culvert;

    pack_breach(ts, breach, LWF::levee_breach(rec));

    // The receiving storage area's sums and its connection slot.
    if (LWF::storage_tailwater(rec)) {
        const int s = rec.F.storage;
        if (s >= 1 && s <= MOD_TOV_BEST.cur.store.size()) {
            // The inflow and outflow sums accumulate over calls, so packing a structure twice
            // counts its flow twice. A flow of -30 adds 30 to the outflow.
            TovStore& t = MOD_TOV_BEST.cur.store(s);
            const Real q = none_as_zero(w.computed);
            if (q >= 0)
                t.v(TOV_STO::INFLOW) += q;
            else
                t.v(TOV_STO::OUTFLOW) += std::abs(q);
            const int slot = rec.F.slot;
            // The slot is assigned, not summed, and keeps the sign; slot 1 lands on CONN_FLOW
            // itself.
            if (slot >= 1 && slot <= NCON_STORE_MAX) t.v(TOV_STO::CONN_FLOW + slot - 1) = q;
        }
    }

    sum.hw_stage = w.seg_hw_stage(1);
    sum.tw_stage = w.seg_tw_stage(1);
    sum.total_flow = w.computed;
    sum.value_4 = dh;
}
