// The results of an opening node in the steady results file: each opening through the writer of
// its solver (bridge, culvert) or as the four sections of a conveyance opening, the node's
// internal-boundary record, and the bounding section the node produced.
#include "structures/opening_output.hpp"

#include "bridge/bridge_output.hpp"
#include "culvert/culvert_output.hpp"
#include "profile/pass_records.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "results/steady_rows.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/opening_analysis.hpp"
#include "structures/opening_solution.hpp"
#include "xsection/clipping.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <vector>

namespace {

using MOD_OPEN::Store;

// Records of the flow-distribution block after a section's first record.
constexpr int FLOW_DISTRIBUTION_OFFSET = 12;

bool sub(const JobControl& job) {
    return job.l(JC::SUBCRITICAL);
}

// Notes of the headwater control in force at the upstream section: an added energy (1), an
// energy above the tailwater (2), a given water surface (3, not reported in a post-processor
// run) and a water surface above the tailwater (4 and above).
void control_notes(const JobControl& job, int mode, MSG_FLAGS& f) {
    if (mode == 1) f.note(35) = FLAG_ON;
    if (mode == 2) f.note(39) = FLAG_ON;
    if (mode == 3 && !job.l(JC::POST_PROCESSOR)) f.note(40) = FLAG_ON;
    if (mode >= 4) f.note(41) = FLAG_ON;
}

void unclip(XS_WORK& xs) {
    I_CLIP(xs, -UNSET_LIMIT, UNSET_LIMIT);
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
}

// The upstream section n-1 as a cross section at its node's records, with the opening flag
// set and the headwater-control notes.
void write_upstream(JobControl& job, RegimeRecords& regime, Real lengths_all) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    NodeRecord& up = MOD_IB::store().window(1);
    OutputBlock loc;
    U_OP(loc);
    SectionSummary ss;
    U_SS_O(ss);
    if (lengths_all >= 0) {
        ss.len.fill(lengths_all);
        ss.len_weighted = lengths_all;
    } else {
        ss.len = up.reach_len;
        ss.len_weighted = up.reach_len(2);
    }
    MSG_FLAGS f = m.open_flags;
    control_notes(job, w.mode, f);
    StepResult step{};
    MultiSolution multi{};
    step.WSEL = step.FINAL = m.res(1).S.WSEL;
    const Real saved_flow = up.flow;
    up.flow = w.node_q;
    m.res(1).S.Q(1) = w.node_q;
    OUTPUT(loc, job, up, m.xs(1), m.res(1), ss, m.crit(1), regime, step, multi, f);
    up.flow = saved_flow;
}

// The downstream section n+1 at critical depth (a node represented by critical depth in a
// supercritical pass).
void write_downstream_critical(JobControl& job, RegimeRecords& regime) {
    Store& m = MOD_OPEN::store();
    NodeRecord& down = MOD_IB::store().window(3);
    OutputBlock loc;
    U_OP(loc);
    SectionSummary ss;
    U_SS_O(ss);
    ss.len.fill(m.w.us_channel_len);
    ss.len_weighted = m.w.us_channel_len;
    StepResult step{};
    MultiSolution multi{};
    step.WSEL = step.FINAL = m.res(4).S.WSEL;
    MSG_FLAGS f = m.skip_flags;
    OUTPUT(loc, job, down, m.xs(4), m.res(4), ss, m.skip_crit, regime, step, multi, f);
}

} // namespace

void K_OUTPUT(JobControl& job, int k, OutputBlock& loc_in, RegimeRecords& regime) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    const int idx = w.op.index_in_kind(k);
    ConveyanceResult& cr = m.conv(idx);
    Fix1<CritResult, 4>& crit = m.conv_crit(idx);
    Fix1<NodeRecord, 3>& win = MOD_IB::store().window;
    NodeRecord& node = win(2);
    OutputBlock loc = loc_in;
    OutputKind kind;
    OutputControl ctrl;
    U_OP_C(ctrl);
    U_OP_IB(kind);
    for (int word : {OC::OWN_LENGTHS, OC::STORE_LENGTHS, OC::STEP_HERE, OC::OWN_SPECIFIC_FORCE,
                     OC::NO_DRY_CHANNEL_WARNING})
        set_ctl(ctrl, word);
    // An opening without an answer writes its sections' first records only, unset.
    set_ctl(ctrl, OC::FIRST_RECORD_ONLY, !w.compute(k));
    const Real saved_flow = node.flow;
    StepResult step{};
    MultiSolution multi{};
    // The downstream section, face B, face A and the upstream section in turn, 12 records apart.
    XS_WORK* sections[4] = {&m.xs(4), &m.cp(3), &m.cp(2), &m.cp(1)};
    const int flag_set[4] = {4, 3, 2, 1};
    const Real ws[4] = {cr.ws(4), cr.ws(3), cr.ws(2), cr.ws(1)};
    for (int i = 0; i < 4; ++i) {
        XS_WORK& xs = *sections[i];
        XS_RESULT& res = m.scratch;
        U_XS_O(res);
        SectionSummary ss;
        U_SS_O(ss);
        MSG_FLAGS f;
        unpack_flag_words(cr.flags(flag_set[i]), f);
        loc.lead(OB::SECTION) = xs.XS_NUMBER;
        if (w.compute(k)) {
            node.flow = w.flow(k);
            if (i == 0) {
                I_CLIP(xs, w.lim(OPS::LEFT_B, k), w.lim(OPS::RIGHT_B, k));
            } else if (i < 3) {
                I_CLIP(xs, i == 1 ? w.lim(OPS::LEFT_B, k) : w.lim(OPS::LEFT_A, k),
                       i == 1 ? w.lim(OPS::RIGHT_B, k) : w.lim(OPS::RIGHT_A, k));
            } else {
                xs = m.xs(1);
                I_CLIP(xs, w.lim(OPS::LEFT_A, k), w.lim(OPS::RIGHT_A, k));
            }
            XS_COMP comp;
            U_XS_C(comp);
            HYDPAR(ws[i], w.flow(k), xs, comp, res);
            if (i > 0) ss = cr.ss(4 - i);
            step.WSEL = step.FINAL = res.S.WSEL;
        } else {
            U_CRIT_O(crit(flag_set[i]));
            step.WSEL = step.FINAL = step.RESIDUAL = UNSET;
        }
        OP_STAND(loc, kind, ctrl, job, node, xs, res, ss, crit(flag_set[i]), regime, step, multi,
                 f);
        if (i < 3) unclip(xs);
        set_ob_first(loc, ob_first(loc) + FLOW_DISTRIBUTION_OFFSET);
    }
    node.flow = saved_flow;
}

void I_OUTPUT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags) {
    Store& m = MOD_OPEN::store();
    OpeningWork& w = m.w;
    Fix1<NodeRecord, 3>& win = MOD_IB::store().window;
    NodeRecord& node = win(2);
    const bool computed = !w.skip;
    const int no = w.op.n_open;
    OutputBlock loc;
    U_OP(loc);
    loc.lead(OB::SECTION) = node.xs_slot;
    locate_node(loc, job, node);

    if (node.type != NT::MULTIPLE_OPENING) {
        const OpeningSolver kind = opening_solver(w.op.kind(1));
        if (kind == OpeningSolver::BRIDGE) {
            B_OUTPUT(job, win, m.approach_nodes, computed, loc, 1, 1, m.out, m.br_data(1),
                     m.br_comp(1), m.br_out(1), m.bxs, m.second, m.approach_xs, m.bres,
                     m.br_wres(1), m.crit_opt(1), m.br_crit(1), m.approach_crit, regime, flags);
            return;
        }
        CulvertCase& c = m.clv(1);
        CulvertOpening one;
        one.DS_WS = w.tw_ws;
        C_OUTPUT(computed, job, node, win(1), win(3), loc, one, m.out, c, m.cp(2), m.cp(3), c.known,
                 regime);
        if (sub(job)) write_upstream(job, regime, -1);
        if (bool(c.result.SUPERCRITICAL) || (w.skip && !sub(job)))
            write_downstream_critical(job, regime);
        return;
    }

    // A multiple opening: every opening at its own records, with the node's type word showing
    // the opening's kind while it is written. The openings' writes of the bounding sections
    // (clipped, at an opening's flow) must not replace the sections' own rows of the HDF5
    // profile values.
    Mat2<R4>& rows = STEADY_ROWS.sections;
    const int ds_row = win(3).xs_slot;
    std::vector<R4> ds_values;
    const bool keep_row = ds_row >= 1 && ds_row <= rows.extent2();
    if (keep_row) ds_values.assign(rows.column(ds_row), rows.column(ds_row) + rows.extent1());
    for (int k = 1; k <= no; ++k) {
        w.current = k;
        const int idx = w.op.index_in_kind(k);
        OutputBlock oloc;
        U_OP(oloc);
        oloc.lead(OB::SECTION) = node.xs_slot;
        set_ob_first(oloc, RESULTS_FIRST_RECORD(job, m.ib.W(IB::W_RESULT + k - 1)));
        const int kind = w.op.kind(k);
        node.type = kind == IB::KIND_CULVERT_9 ? IB::KIND_CULVERT : kind;
        switch (opening_solver(kind)) {
        case OpeningSolver::CONVEYANCE:
            K_OUTPUT(job, k, oloc, regime);
            break;
        case OpeningSolver::CULVERT: {
            CulvertCase& c = m.clv(idx);
            CulvertOpening op;
            op.N = no;
            op.K = k;
            op.ID = k;
            op.STA_1(1) = w.lim(OPS::LEFT_A, k);
            op.STA_1(2) = w.lim(OPS::RIGHT_A, k);
            op.STA_4(1) = w.lim(OPS::LEFT_B, k);
            op.STA_4(2) = w.lim(OPS::RIGHT_B, k);
            op.DS_WS = w.state(k).WSEL;
            XS_WORK face_a = m.cp(2), face_b = m.cp(3);
            C_OUTPUT(w.compute(k), job, node, win(1), win(3), oloc, op, m.out, c, face_a, face_b,
                     w.state(k), regime);
            break;
        }
        case OpeningSolver::BRIDGE:
            I_BR(job, k, false);
            B_OUTPUT(job, win, m.approach_nodes, w.compute(k), oloc, no, k, m.out, m.br_data(idx),
                     m.br_comp(idx), m.br_out(idx), m.bxs, m.second, m.approach_xs, m.bres,
                     m.br_wres(idx), m.crit_opt(1), m.br_crit(idx), m.approach_crit, regime, flags);
            break;
        }
    }
    node.type = NT::MULTIPLE_OPENING;
    if (keep_row) std::copy(ds_values.begin(), ds_values.end(), rows.column(ds_row));

    OutputKind kind;
    OutputControl ctrl;
    U_OP_IB(kind);
    U_OP_C(ctrl);
    kind.kind(OKIND::MULTIPLE_OPENING) = true;
    OP_IB_OUT(loc, kind, ctrl, job, node, m.out, regime, flags);

    // The upstream section over its whole width at the node's answer.
    unclip(m.xs(1));
    XS_COMP comp;
    U_XS_C(comp);
    if (below_unset(m.res(1).S.WSEL)) HYDPAR(m.res(1).S.WSEL, w.node_q, m.xs(1), comp, m.res(1));
    if (w.skip && w.mode <= 1) {
        unclip(m.xs(4));
        write_downstream_critical(job, regime);
    } else if (sub(job) || w.mode > 1) {
        write_upstream(job, regime, w.us_channel_len);
    }
}
