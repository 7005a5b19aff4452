#include "unsteady/solver/lateral_structures.hpp"

#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "structures/lateral_components.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/lateral_sums.hpp"
#include "structures/lateral_weir.hpp"
#include "structures/levee_breach.hpp"
#include "structures/rule_settings.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/breaches.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr Real GRAVITY_2 = Real(64.4);
constexpr Real SUBMERGED = Real(0.75); // weir submergence above which the weir is not free
constexpr Real STEP_MIN = Real(0.01), STEP_MAX = Real(0.1);
constexpr Real DIVERTED_MAX = Real(0.9);        // of the flow at the first headwater section
constexpr Real DIVERSION_SHARE_MAX = Real(0.7); // of the flow at the split's first node

// The working copies the derivative evaluations restore between them.
struct Saved {
    LwWork w{};
    LateralResult res{};
    Fix1<Fix1<Real, LW_WORK_SEGMENTS>, 4> q{}; // segment flows of the four perturbed states
};
// The structures' working copies and the flow split's record, in a registered store (built
// when a model first has a lateral structure) so that a reset gives every run the same start.
struct Scratch {
    Saved saved;
    LwWork trial{}; // a rule's trial opening
    LateralResult trial_result{};
    LwWork ungated{}; // the structure without its gates
    LateralResult ungated_result{};
    FlowSplitRecord flow_split{};
};
rt::LazyModuleStore<Scratch> scratch;

Saved& saved() {
    return scratch().saved;
}

// Stage and energy of the section at NODE, its weighted stage raised by OFFSET.
void section_energy(int node, Real offset, Real& ws, Real& eg) {
    const int k = section_if_any(node);
    if (k < 1) {
        ws = eg = -UNSET;
        return;
    }
    ws = weighted_stage(k) + offset;
    Real Ac = 0, Af = 0, Bc = 0, Bf = 0, A = 0, B = 0, alpha = 1;
    CSAREA(ws, k, Ac, Af, Bc, Bf, A, B, alpha);
    const Real v = A > 0 ? weighted_flow(k) / A : 0;
    eg = ws + alpha * v * v / GRAVITY_2;
}

// Stages at the segment stations from the segment lines (segment k's line brackets its first
// station; the last station takes the last segment's line).
void stations_from_lines(const LwRecord& rec, const Fix1<Real, LW_WORK_SEGMENTS>& slope,
                         const Fix1<Real, LW_WORK_SEGMENTS>& icpt,
                         Fix1<Real, LW_WORK_SEGMENTS>& out) {
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    for (int k = 1; k <= N; ++k) {
        const int s = std::max(1, std::min(k, N - 1));
        out(k) = slope(s) * LWF::seg_sta(rec, k) + icpt(s);
    }
}

// The crest the breach (already brought up to time) cuts, the crest's spans and the lowest
// elevations at which the structure passes water.
void structure_setup(int node, LwRecord& rec, WeirRecord& weir, LwWork& w) {
    if (breach_of_node(node)) {
        const BreachShape s = breach_shape(rec.F.breach, true);
        if (s.defined && s.started) LW_LEV_BREACH(MOD_DATA.cur_prof, rec, weir);
        if (s.piping) w.piping_bottom = s.bottom;
    }
    LW_SPANS(rec, w);
    w.lowest_gate = LW_LOWEST_GATE(rec);
    rec.R(LW::R_GATE_LOW) = w.lowest_gate;
    w.lowest_culvert = UNSET;
    for (int g = 1; g <= std::min(LWF::n_culvert(rec), LW_CULVERT_GROUPS_MAX); ++g) {
        const ClvRecord& c = rec.F.culvert(g);
        w.lowest_culvert =
            std::min(w.lowest_culvert, std::min(c.R(CLV::R_INV_US), c.R(CLV::R_INV_DS)));
    }
    w.lowest_flow = std::min({w.lowest_culvert, w.lowest_gate, w.lowest_weir});
}

// The headwater interval of station X: the index i of the section pair (i, i + 1) of a side
// whose stations are STA(1..N) that holds X (the end intervals beyond the ends).
template <class F> int interval_of(Real x, int n, F sta) {
    int i = 1;
    while (i + 1 < n && sta(i + 1) <= x) ++i;
    return i;
}

// The operation rules of a rule-controlled structure.
const RuleCon* structure_rules(const LwRecord& rec) {
    if (!LWF::rule_check(rec)) return nullptr;
    const int k = LWF::rule_con(rec);
    return k >= 1 && k <= MOD_DATA.RULE_CON_DATA.size() ? &MOD_DATA.RULE_CON_DATA(k) : nullptr;
}

int gate_groups(const LwRecord& rec) {
    return LWF::gates(rec) ? std::clamp(rec.F.n_gate, 0, GATE_GROUPS_MAX) : 0;
}

// Group GROUP takes the opening DESIRED moved within its control record's rates and limits
// (without a record, held between closed and the gate's height).
void take_desired(LwRecord& rec, int group, Real desired) {
    Real o = desired;
    const int k = gate_control_record(rec.F.node, group);
    if (k >= 1) {
        GateGroupRecord& r = MOD_UN_STRUCT::store().group(k);
        r.desired_opening = static_cast<R4>(desired);
        GATE_CON_DESIRED_OPEN_ADJ(r);
        o = r.opening;
    } else {
        o = std::clamp(desired, Real(0), rec.F.gate(group).full_opening);
    }
    set_gate_opening(rec, group, o);
}

} // namespace

Real WL_UN2_RULE_Q_GATE(LwRecord& rec, const LwWork& w, const LateralResult& res, Real HIGHEST,
                        int group, Real trial) {
    set_gate_opening(rec, group, trial);
    // The trial's flows go to a copy: the structure's segment sums stay as they are.
    LwWork& t = scratch().trial;
    LateralResult& tr = scratch().trial_result;
    t = w;
    tr = res;
    t.gates_can_flow = true;
    const GateGroup& g = rec.F.gate(group);
    if (bool(g.active)) {
        t.lowest_gate = std::min(t.lowest_gate, GATEV::sill(g));
        t.lowest_flow = std::min(t.lowest_flow, t.lowest_gate);
    }
    MSG_FLAGS flags;
    F_RESET(flags);
    const Real q = LW_Q_GATE(rec, t, tr, group, HIGHEST, flags);
    return below_unset(std::abs(q)) ? q : Real(0);
}

void WL_UN2_RULE_Q_DESIRED_G(LwRecord& rec, LwWork& w, LateralResult& res, int group, Real HIGHEST,
                             Real desired) {
    const GateLimits l = gate_limits(rec, group);
    // Through gates the water runs back through, a positive desired flow (which no opening
    // gives) moves them towards closed, where the least water runs back.
    const Real o = opening_for_flow(
        desired, l.tolerance, l.min_opening, l.max_opening, l.start_opening,
        [&](Real trial) { return WL_UN2_RULE_Q_GATE(rec, w, res, HIGHEST, group, trial); });
    take_desired(rec, group, o);
}

void WL_UN2_RULE_Q_DESIRED(LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST,
                           Real needed) {
    const int n = gate_groups(rec);
    std::vector<GateLimits> limits;
    std::vector<Real> openings, flows;
    for (int g = 1; g <= n; ++g) {
        limits.push_back(gate_limits(rec, g));
        openings.push_back(rec.F.gate(g).opening);
    }
    // Every group at its present opening first; a trial changes only the group under search,
    // the others keep their flows. With the water running back through every group, a positive
    // flow sends them all towards closed, where the least water runs back.
    Real present = 0;
    for (int g = 1; g <= n; ++g) {
        flows.push_back(WL_UN2_RULE_Q_GATE(rec, w, res, HIGHEST, g, rec.F.gate(g).opening));
        present += flows.back();
    }
    desired_gate_openings(needed, present, openings, limits, [&](int g, Real o) {
        flows[std::size_t(g - 1)] = WL_UN2_RULE_Q_GATE(rec, w, res, HIGHEST, g, o);
        Real sum = 0;
        for (const Real q : flows) sum += q;
        return sum;
    });
    for (int g = 1; g <= n; ++g) take_desired(rec, g, openings[std::size_t(g - 1)]);
}

void WL_UN2_RULE(LwRecord& rec, LwWork& w, LateralResult& res, const RuleCon& rc, Real HIGHEST) {
    const int n = std::min(gate_groups(rec), RCS::GATES_MAX);
    for (int g = 1; g <= n; ++g)
        if (rcs_gate_on(rc, g, RCS::G_DESIRED))
            WL_UN2_RULE_Q_DESIRED_G(rec, w, res, g, HIGHEST, rc.R(RCS::r_gate(g, RCS::G_DESIRED)));
    if (!rcs_lw_on(rc, RCS::TOTAL_DESIRED)) return;
    // What the structure passes without its gates (under the rules' other limits), on a copy.
    LwWork& t = scratch().ungated;
    LateralResult& tr = scratch().ungated_result;
    t = w;
    tr = res;
    for (int g = 1; g <= GATE_GROUPS_MAX; ++g) tr.GATE(g).R(GRV::FLOW) = 0;
    tr.VALUE(LWR::GATE_Q) = 0;
    t.gate_q.fill(0);
    LW_Q_SUM(rec, t, tr);
    WL_UN2_RULE_Q_DESIRED(rec, w, res, HIGHEST, rc.R(RCS::r_lw(RCS::TOTAL_DESIRED)) - t.computed);
}

FlowSplitRecord& flow_split_record() {
    return scratch().flow_split;
}

void flow_split_settings(FlowSplitRecord& r) {
    const LateralSettings& set = MOD_DATA.lateral_settings;
    const FlowSplitSeries& series = MOD_UN_DATA.flow_split;
    for (int k = 0; k < 4; ++k) r.node[k] = set.ints(k + 1);
    if (series.n >= 1) {
        r.computed = bool(series.apply_fraction);
        r.share = series.cur_fraction;
        r.flow = series.cur_flow;
    } else {
        r.computed = set.ints(1) > 0;
        r.share = r.flow = set.real;
    }
}

Real WL_UN_OLD_RIVER(const FlowSplitRecord& r, int iteration, Real q_first) {
    Real v = r.flow;
    if (r.computed) {
        const int a = section_if_any(r.node[0]), b = section_if_any(r.node[2]);
        const Real QA = a >= 1 ? weighted_flow(a) : 0, QB = b >= 1 ? weighted_flow(b) : 0;
        const Real raw = std::min(DIVERSION_SHARE_MAX * QA, r.share * (QA + QB) - QB);
        const Real m = r.m, d = r.m - r.n;
        // The first two iterations take the share as it stands; later ones lean more and more
        // on the estimate of the last solution, so that the split settles with the network.
        if (iteration <= 1) {
            v = raw;
        } else if (iteration <= 3) {
            v = Real(0.5) * m + Real(0.5) * raw;
        } else if (iteration == 4) {
            v = Real(0.5) * m + Real(0.5) * raw + Real(0.5) * d;
        } else if (iteration <= 6) {
            v = Real(0.7) * m + Real(0.3) * raw;
        } else if (iteration == 7) {
            v = Real(0.7) * m + Real(0.3) * raw + Real(0.5) * d;
        } else {
            v = Real(0.7) * m + Real(0.3) * raw + d;
            if (iteration % 2 == 0) v = Real(0.5) * m + Real(0.5) * v;
            if (iteration % 5 == 0) v = m;
        }
        if (iteration >= 2) {
            const Real lo = std::min(Real(0.8) * m, Real(1.2) * m);
            const Real hi = std::max(Real(0.8) * m, Real(1.2) * m);
            v = std::clamp(v, lo, hi);
        }
    }
    return std::min(std::max(v, Real(0)), DIVERTED_MAX * q_first);
}

void OLD_RIVER_CONVERGE(int /*iteration*/) {
    FlowSplitRecord& r = flow_split_record();
    if (!r.active) return;
    const auto& m = MOD_CCOMP::store();
    Real q[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const int k = section_if_any(r.node[j]);
        if (k >= 1 && k <= m.NXS) q[j] = m.Q_N(k) + m.DQ(k);
    }
    r.m = r.share * (q[1] + q[3]) - q[2];
    r.n = q[0] - q[1];
    // The run's split-convergence flag starts set and stays set: the evaluation holds no
    // iteration back, it only leads the next one.
}

void WL_UN_GET_WSEL(Real OH, Real OT, const LwRecord& rec, LwWork& w, LateralResult& res,
                    Real& HIGHEST) {
    const auto& st = MOD_STORAGE::store();
    // A simple connection draws its storage area towards the reach's water surface: taken at
    // the energy, it drew water from a reach standing below the storage area, and where the
    // reach runs fast an outflow that lowered the stage raised the velocity head and drew more.
    const bool ws_head = LWF::ws_head(rec) || LWF::simple(rec);
    HIGHEST = -UNSET;
    const int n = std::min(LWF::hw_n(rec), LW_WORK_SECTIONS);
    Fix1<Real, LW_WORK_SECTIONS> hsta{};
    for (int i = 1; i <= n; ++i) {
        section_energy(LWF::hw_node(rec, i), OH, w.hw_ws(i), w.hw_eg(i));
        w.head(i) = ws_head ? w.hw_ws(i) : w.hw_eg(i);
        hsta(i) = LWF::hw_sta(rec, i);
        HIGHEST = std::max(HIGHEST, w.head(i));
    }
    LW_SEGMENT_LINES(rec, n, hsta.data(), w.head.data(), w.hw_slope, w.hw_icpt);
    stations_from_lines(rec, w.hw_slope, w.hw_icpt, w.seg_hw_stage);

    Real TD = UNSET;
    if (LWF::storage_tailwater(rec) && rec.F.storage >= 1 && rec.F.storage <= st.NSA) {
        TD = weighted_storage_stage(rec.F.storage) + OT;
    } else if (LWF::tailwater_reach(rec)) {
        const int nt = std::min(LWF::tw_n(rec), LW_WORK_SECTIONS);
        Fix1<Real, LW_WORK_SECTIONS> tsta{};
        for (int j = 1; j <= nt; ++j) {
            Real eg = 0;
            section_energy(LWF::tw_node(rec, j), OT, w.tw_ws(j), eg);
            w.tw_stage(j) = ws_head ? w.tw_ws(j) : eg;
            tsta(j) = LWF::tw_sta(rec, j);
            HIGHEST = std::max(HIGHEST, w.tw_stage(j));
        }
        if (!LWF::weighted_tailwater(rec)) {
            LW_SEGMENT_LINES(rec, nt, tsta.data(), w.tw_stage.data(), w.tw_slope, w.tw_icpt);
            stations_from_lines(rec, w.tw_slope, w.tw_icpt, w.seg_tw_stage);
            return;
        }
        // A reach joined at one point: one tailwater weighted from its two sections.
        const Real wt = LWF::tw_weight(rec);
        TD = nt >= 2 ? wt * w.tw_stage(1) + (1 - wt) * w.tw_stage(2) : w.tw_stage(1);
    } else {
        // No receiving side: the structure's fixed tailwater; a breach drains to its bottom.
        TD = LWF::default_tailwater(rec);
        if (LWF::levee_breach(rec)) {
            const BreachShape b = breach_shape(rec.F.breach, true);
            TD = std::min(w.lowest_flow, b.started ? b.bottom : UNSET);
        }
    }
    if (is_unset(TD)) TD = w.lowest_flow;
    w.tw_slope.fill(0);
    w.tw_icpt.fill(TD);
    w.seg_tw_stage.fill(TD);
    if (!LWF::tailwater_reach(rec)) {
        w.tw_stage.fill(TD);
        w.tw_ws.fill(TD);
    }
    HIGHEST = std::max(HIGHEST, TD);
    (void)res;
}

void WL_UN2(int iteration, Real HIGHEST, LwRecord& rec, LwWork& w, LateralResult& res,
            WeirRecord& weir, Real& total, Real& dE, bool& free_flow, bool operate) {
    MOD_LAT::Store& lat = MOD_LAT::store();
    MSG_FLAGS flags;
    F_RESET(flags);
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    // 1. The highest energies on either side.
    Real c = -UNSET, t = -UNSET;
    for (int k = 1; k <= N; ++k) {
        c = std::max(c, w.seg_hw_stage(k));
        t = std::max(t, is_unset(w.seg_tw_stage(k)) ? w.lowest_flow : w.seg_tw_stage(k));
    }
    dE = std::max(c, t) - std::min(c, t);
    // 2, 3.
    w.gates_can_flow = LW_GATES_CAN_FLOW(rec);
    w.computed = 0;
    for (auto* a : {&w.seg_q, &w.weir_q, &w.d_hw, &w.d_tw, &w.gate_q, &w.other_q}) a->fill(0);
    // 6. The components.
    lat.comp = LwComputation{};
    Real dh = 0;
    bool pipe_free = true;
    const BreachShape b = breach_shape(rec.F.breach, true);
    if (LWF::simple(rec)) {
        // A simple connection brings its storage area towards the reach's stage; it gives its
        // own derivatives.
        Real q = 0, d_hw = 0, d_tw = 0;
        LW_SIMPLE_Q(MOD_DATA.job, rec, w, res, weir, step_in_force().seconds, q, d_hw, d_tw);
    } else {
        const bool rating = LWF::rating(rec) || LWF::rating_with_structure(rec);
        if (rating) {
            // A curve of the reach's flow gives no derivative by a stage: its slope is flow per
            // unit of flow, and taken as one by the stage it would falsify the rows.
            const Real d_hw = w.d_hw(2);
            LW_Q_LRC(rec, w, res, res.VALUE(LWR::HW_Q_FIRST), flags);
            if (!LWF::rc_weighted(rec)) w.d_hw(2) = d_hw;
        }
        if (LWF::rating_with_structure(rec) || !rating) {
            LW_Q_W(rec, w, res, weir, HIGHEST, lat.comp);
            if (b.defined && b.started && b.piping)
                LW_Q_PIPE(rec, w, res, weir, HIGHEST, MOD_DATA.cur_prof, dh, pipe_free);
            if (LWF::culverts(rec)) LW_Q_CLV(MOD_DATA.job, rec, w, res, HIGHEST, flags);
            if (const RuleCon* rc = structure_rules(rec); rc && operate && iteration == 0) {
                WL_UN2_RULE(rec, w, res, *rc, HIGHEST);
                // The gates as the rules left them.
                w.gates_can_flow = LW_GATES_CAN_FLOW(rec);
                w.lowest_gate = LW_LOWEST_GATE(rec);
                rec.R(LW::R_GATE_LOW) = w.lowest_gate;
                w.lowest_flow = std::min({w.lowest_culvert, w.lowest_gate, w.lowest_weir});
            }
            if (LWF::gates(rec)) LW_Q_G(rec, w, res, HIGHEST, flags);
        }
    }
    LW_Q_SUM(rec, w, res);
    // 7.
    total = w.computed;
    free_flow = pipe_free;
    const Real weir_q = res.VALUE(LWR::WEIR_Q);
    if (weir_q != 0 && below_unset(std::abs(weir_q))) {
        const Real sub = res.VALUE(LWR::SUBMERGENCE);
        if (below_unset(sub) && sub > SUBMERGED) free_flow = false;
    }
    // Gate and culvert flows are differenced: their routines give no derivatives here.
    for (int k = 1; k <= N; ++k)
        if (w.gate_q(k) != 0 || (w.other_q(k) != 0 && !(b.piping && pipe_free))) free_flow = false;
}

void WL_UN(int ib, int iteration, Real T, LwRecord& rec, LwWork& w, LateralResult& res,
           Real& total) {
    MOD_LAT::Store& lat = MOD_LAT::store();
    const IbcRec& r = PAVO_IBC::store().IBC_REC(ib);
    res = LateralResult{};
    WeirRecord& weir = lat.weir;
    // The structure for this time: its breach brought up to time and its gates operated, by
    // the highest headwater energy and stage along it and its tailwater energy and stage now.
    {
        Real highest = 0;
        WL_UN_GET_WSEL(0, 0, rec, w, res, highest);
        GateOperationState state;
        state.time = T;
        state.iteration = iteration;
        state.hw_energy = state.hw_stage = state.tw_energy = state.tw_stage = -UNSET;
        const int nh = std::min(LWF::hw_n(rec), LW_WORK_SECTIONS);
        for (int i = 1; i <= nh; ++i) {
            state.hw_energy = std::max(state.hw_energy, w.hw_eg(i));
            state.hw_stage = std::max(state.hw_stage, w.hw_ws(i));
        }
        const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
        for (int k = 1; k <= N; ++k) state.tw_energy = std::max(state.tw_energy, w.seg_tw_stage(k));
        const int nt = LWF::tailwater_reach(rec) ? std::min(LWF::tw_n(rec), LW_WORK_SECTIONS) : 0;
        for (int j = 1; j <= nt; ++j) state.tw_stage = std::max(state.tw_stage, w.tw_ws(j));
        if (nt == 0) state.tw_stage = state.tw_energy;
        NodeRecord nd;
        MD_NODE(r.NODE, nd);
        MD_UN_LAT_W(state, nd.kind_index, rec, weir);
    }
    structure_setup(r.NODE, rec, weir, w);
    // 3. Flows at the ends of the headwater and receiving reaches, for output.
    const int nh = LWF::hw_n(rec);
    auto q_at = [](int node) {
        const int k = section_if_any(node);
        return k >= 1 ? weighted_flow(k) : Real(0);
    };
    res.VALUE(LWR::HW_Q_FIRST) = nh >= 1 ? q_at(LWF::hw_node(rec, 1)) : 0;
    res.VALUE(LWR::HW_Q_LAST) = nh >= 1 ? q_at(LWF::hw_node(rec, nh)) : 0;
    const int nt = LWF::tw_n(rec);
    const bool tw_reach = LWF::tailwater_reach(rec) && nt >= 1;
    res.VALUE(LWR::TW_Q_FIRST) = tw_reach ? q_at(LWF::tw_node(rec, 1)) : 0;
    res.VALUE(LWR::TW_Q_LAST) =
        tw_reach ? q_at(LWF::tw_node(rec, LWF::weighted_tailwater(rec) ? std::min(nt, 2) : nt)) : 0;
    // 4, 6.
    Real highest = 0, dE = 0;
    bool free_flow = true;
    WL_UN_GET_WSEL(0, 0, rec, w, res, highest);
    if (LWF::old_river(rec)) {
        // A flow split diverts its flow through the first segment, explicitly.
        FlowSplitRecord& split = flow_split_record();
        split.active = true;
        flow_split_settings(split);
        for (auto* a : {&w.seg_q, &w.weir_q, &w.d_hw, &w.d_tw, &w.gate_q, &w.other_q}) a->fill(0);
        total = WL_UN_OLD_RIVER(split, iteration, res.VALUE(LWR::HW_Q_FIRST));
        w.seg_q(2) = total;
        w.computed = total;
        free_flow = true;
    } else {
        WL_UN2(iteration, highest, rec, w, res, weir, total, dE, free_flow);
    }
    if (!free_flow) {
        Saved& s = saved();
        s.w = w;
        s.res = res;
        const Real d = std::clamp(dE / 10, STEP_MIN, STEP_MAX);
        const Real offsets[4][2] = {{d, 0}, {-d, 0}, {0, d}, {0, -d}};
        for (int i = 0; i < 4; ++i) {
            w = s.w;
            res = s.res;
            Real t = 0, e = 0;
            bool f = true;
            WL_UN_GET_WSEL(offsets[i][0], offsets[i][1], rec, w, res, highest);
            WL_UN2(iteration, highest, rec, w, res, weir, t, e, f, false);
            s.q(i + 1) = w.seg_q;
        }
        w = s.w;
        res = s.res;
        const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
        for (int j = 1; j <= N; ++j) {
            w.d_hw(j) = (s.q(1)(j) - s.q(2)(j)) / (2 * d);
            w.d_tw(j) = (s.q(3)(j) - s.q(4)(j)) / (2 * d);
        }
        LW_Q_SUM(rec, w, res);
        total = w.computed;
    }
    // 7. Output.
    auto& cur = MOD_TOV_BEST.cur;
    if (ib <= cur.summary.size() && r.STRUCT >= 1 && r.STRUCT <= cur.lat.size()) {
        BreachState bs;
        const BreachShape b = breach_shape(rec.F.breach, true);
        if (b.defined) {
            bs.in_output = true;
            bs.started = b.started;
            bs.piping = b.piping;
            bs.piping_value = b.cp;
            bs.piping_flow = below_unset(lat.comp.piping_q) ? lat.comp.piping_q : TOV_NONE;
            bs.geometry(1) = b.width;
            bs.geometry(2) = b.top_pipe;
            bs.geometry(3) = b.bottom;
            bs.geometry(4) = b.slope_l;
        }
        L_WEIR_TOV_PACK(MOD_DATA.job, cur.summary(ib), cur.lat(r.STRUCT), rec, w, res, bs,
                        res.VALUE(LWR::HW_Q_FIRST), res.VALUE(LWR::HW_Q_LAST),
                        res.VALUE(LWR::TW_Q_FIRST), res.VALUE(LWR::TW_Q_LAST));
        if (b.defined)
            if (const LeveeBreachRecord* lb = breach_of_node(rec.F.node))
                BREACH_BLOCK(cur.lat(r.STRUCT), *lb);
        // The breach values go with the structure's results where its output definitions
        // announce them (a breach of the geometry): the results writer reads what they say.
        cur.lat(r.STRUCT).breach_active = bool(r.STRUCT_FLAG);
    }
}

void LATSPW(int ib, int iteration, Real T) {
    auto& m = MOD_CCOMP::store();
    const auto& st = MOD_STORAGE::store();
    const IbcRec& r = PAVO_IBC::store().IBC_REC(ib);
    Real fi = 1, fl = 1;
    STAB_FACTORS(ib, fi, fl);
    NodeRecord node;
    if (r.NODE >= 1 && r.NODE <= MOD_DATA.NODE.size()) MD_NODE(r.NODE, node);
    const int lw = r.NODE >= 1 && node.type == NT::LATERAL ? node.kind_index : 0;
    if (lw < 1 || lw > MOD_LW.rec.size())
        mwr_fatal({"The lateral structure at node " + std::to_string(r.NODE) +
                   " has no structure record"});
    SET_NAMEB("Lateral Weir " + std::string(r.RIVER.view()) + std::string(r.REACH.view()) +
              std::string(r.STATION.view()));
    MOD_LAT::Store& lat = MOD_LAT::store();
    LwRecord& rec = lat.rec;
    MD_LAT_W(lw, rec, lat.weir);
    LwWork& w = MOD_LW.rec(lw);
    Real total = 0;
    WL_UN(ib, iteration, T, rec, w, lat.res, total);
    if (total == 0 || is_unset(std::abs(total))) {
        SET_NAMEB("");
        return;
    }
    const Real th = MOD_UN_SETTINGS::store().theta;
    // The receiving side.
    const bool to_storage =
        LWF::storage_tailwater(rec) && rec.F.storage >= 1 && rec.F.storage <= st.NSA;
    const bool reach_along = LWF::tailwater_reach(rec) && !LWF::weighted_tailwater(rec);
    const bool reach_point = LWF::tailwater_reach(rec) && LWF::weighted_tailwater(rec);
    const int s_row = to_storage ? m.SA_ROW(rec.F.storage) : 0;
    // Segment j (flow entry j of the work record) from crest station j - 1 to j: the headwater
    // pair and the receiving pair of its interval.
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    const int nh = LWF::hw_n(rec), nt = LWF::tw_n(rec);
    int last_k = 0, last_kr = 0;
    Real last_q = 0;
    for (int j = 2; j <= N; ++j) {
        const Real Q = w.seg_q(j), H = w.d_hw(j), Tj = w.d_tw(j);
        if (Q == 0 && H == 0 && Tj == 0) continue;
        const Real x = LWF::seg_sta(rec, j - 1);
        const int i = interval_of(x, nh, [&](int e) { return LWF::hw_sta(rec, e); });
        const int k = section_if_any(LWF::hw_node(rec, std::min(i + 1, nh))) - 1;
        if (k < 1) continue;
        const int rr = m.XS_ROW(k);
        const Real dx = m.DXE(k);
        int kr = 0;
        if (reach_along) {
            const int i2 = interval_of(x, nt, [&](int e) { return LWF::tw_sta(rec, e); });
            kr = section_if_any(LWF::tw_node(rec, std::min(i2 + 1, nt))) - 1;
        } else if (reach_point) {
            kr = r.RECEIVER;
        }
        last_k = k;
        last_kr = to_storage ? -rec.F.storage : kr;
        last_q = Q;
        // The headwater pair loses the flow.
        const Real a = th * Real(0.5) * fl * H / dx;
        SKYPUT(SKYGET(rr, rr) + a, rr, rr);
        SKYPUT(SKYGET(rr, rr + 2) + a, rr, rr + 2);
        m.RHS(rr) -= Q / dx;
        if (to_storage) {
            SKYPUT(SKYGET(rr, s_row) + th * fl * Tj / dx, rr, s_row);
            const Real h = th * Real(0.5) * fl * H;
            SKYPUT(SKYGET(s_row, rr) - h, s_row, rr);
            SKYPUT(SKYGET(s_row, rr + 2) - h, s_row, rr + 2);
            SKYPUT(SKYGET(s_row, s_row) - th * fl * Tj, s_row, s_row);
            m.RHS(s_row) += Q;
        } else if (kr >= 1) {
            const int r2 = m.XS_ROW(kr);
            const Real dx2 = m.DXE(kr);
            const Real c = th * Real(0.5) * fl * Tj / dx;
            SKYPUT(SKYGET(rr, r2) + c, rr, r2);
            SKYPUT(SKYGET(rr, r2 + 2) + c, rr, r2 + 2);
            const Real t2 = th * Real(0.5) * fl * Tj / dx2, h2 = th * Real(0.5) * fl * H / dx2;
            SKYPUT(SKYGET(r2, r2) - t2, r2, r2);
            SKYPUT(SKYGET(r2, r2 + 2) - t2, r2, r2 + 2);
            SKYPUT(SKYGET(r2, rr) - h2, r2, rr);
            SKYPUT(SKYGET(r2, rr + 2) - h2, r2, rr + 2);
            m.RHS(r2) += Q / dx2;
        }
    }
    // The structure's state at the start of the step, by its last entry: the headwater pair's
    // first section and the receiving side (minus a storage area), their stages, the flow.
    if (iteration == 0 && last_k >= 1) {
        const Real z2 = last_kr < 0   ? weighted_storage_stage(-last_kr)
                        : last_kr > 0 ? weighted_stage(last_kr)
                                      : 0;
        CONNECTION_AT_TIMEN(ib, r.IBTYPE, r.KIND.view(), IBT::LATERAL, last_k,
                            weighted_stage(last_k), last_kr, z2, total, 0, last_q);
    }
    SET_NAMEB("");
}
