#include "unsteady/solver/gate_operation.hpp"

#include "culvert/culvert_crossing.hpp"
#include "culvert/gates.hpp"
#include "shell/constants.hpp"
#include "shell/flags.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/program_hooks.hpp"
#include "structures/gate_operation.hpp"
#include "structures/inline_flow.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/rule_settings.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/breaches.hpp"
#include "unsteady/solver/navigation_dams.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr int SEARCH_TRIALS = 50;
constexpr Real MINUTES_PER_HOUR = 60;

bool unlimited(Real rate) {
    return is_unset(rate);
}

// The rate-limited movement over the step in force (a warm-up step, a whole step or a slice):
// rate (per minute) x 60 x the step's hours. Every gate of every structure moves by it.
Real rate_step(Real rate) {
    return static_cast<Real>(step_in_force().hours) * rate * MINUTES_PER_HOUR;
}

// The stage at the start of the step of a controlling location: a storage area, or the
// computation section of a model node. The network's sections are numbered after the flow data
// are read, so a node's section is found on first use and kept in the control record.
Real location_stage(int node, std::int32_t& point) {
    if (node >= 1 && node <= MOD_DATA.NODE.size() && MOD_DATA.NODE(node).type == NT::STORAGE_AREA) {
        const auto& sa = MOD_STORAGE::store();
        const int s = MOD_DATA.NODE(node).kind_index;
        if (s >= 1 && s <= sa.SA_Z_N.size()) return static_cast<Real>(sa.SA_Z_N(s));
    } else {
        if (point < 1)
            point = section_of(node, "the location (a storage area or a cross section) "
                                     "controlling a gate group under elevation control");
        const auto& c = MOD_CCOMP::store();
        if (point <= c.Z_N.size()) return c.Z_N(point);
    }
    mwr_fatal(
        {"A gate group under elevation control is controlled by node " + std::to_string(node) + ",",
         "which is neither a storage area nor a cross section of the unsteady network"});
}

int current_profile() {
    return MOD_DATA.cur_prof;
}

// Group q takes opening O (also in the model's gate table); its open state, overflow edge and
// number of gates follow, and an open group lowers LOWEST to its edge.
void take_opening(GateGroup& q, Real o, Real& lowest) {
    q.opening = o;
    ModProfile& p = MOD_PROFILE;
    const int prof = current_profile();
    if (q.column >= 1 && prof >= 1 && prof <= p.gate.extent1() && q.column <= p.gate.extent2()) {
        p.gate(prof, q.column) = o;
        q.n_open = p.gate_int(prof, q.column);
    }
    if (q.n_open >= 1 && (o > 0 || bool(q.mode_open))) {
        q.active = true;
        if (bool(q.mode_derived)) q.derived_elev = q.ref_elev - o;
        lowest = std::min(lowest, q.derived_elev);
    } else {
        q.active = false;
    }
}

// A control record that no input gave an opening takes the group's opening of the input.
void start_from_group(GateGroupRecord& r, const GateGroup& q) {
    if (is_unset(r.opening)) {
        r.opening = q.opening;
        r.opening_prev = q.opening;
    }
}

// The lowest open-gate elevation of a structure and its gate-open flag.
template <class Fields> void take_lowest_open(Fields& f, Real lowest) {
    f.hook_result = lowest;
    f.lowest_derived = lowest;
    f.hook_flag = below_unset(lowest);
}

GateGroupRecord& control(int index) {
    return MOD_UN_STRUCT::store().group(index);
}

} // namespace

GatedStructure gated_structure(IwRecord& iw) {
    GatedStructure g;
    g.node = iw.F.node;
    g.gates = &iw.F.gate;
    g.n_gate = std::clamp(iw.F.n_gate, 0, GATE_GROUPS_MAX);
    g.group_table = bool(iw.F.gate_rule_table);
    if (g.group_table && g.n_gate >= 1) {
        const int col = iw.F.gate(1).column;
        const int prof = current_profile();
        if (col >= 1 && prof >= 1 && prof <= MOD_PROFILE.gate_int.extent1() &&
            col <= MOD_PROFILE.gate_int.extent2())
            g.table = MOD_PROFILE.gate_int(prof, col);
    }
    g.rules = bool(iw.F.rule_controlled);
    return g;
}

GatedStructure gated_structure(LwRecord& lw) {
    GatedStructure g;
    g.node = lw.F.node;
    g.gates = &lw.F.gate;
    g.n_gate = std::clamp(lw.F.n_gate, 0, GATE_GROUPS_MAX);
    g.rules = LWF::rule_check(lw);
    return g;
}

int gate_control_record(int node, int group) {
    const auto& st = MOD_UN_STRUCT::store();
    for (int k = 1; k <= st.group.size(); ++k) {
        const GateGroupRecord& r = st.group(k);
        if (r.structure_node == node && r.group_in_structure == group) return k;
    }
    return 0;
}

void GATE_CON_DESIRED_OPEN_ADJ(GateGroupRecord& r) {
    r.desired_opening = std::min(std::max(r.desired_opening, r.min_opening), r.max_opening);
    const Real b = r.desired_opening;
    // The move is measured from the opening the step started with, not from the present one:
    // a gate that a rule already moved this step (towards an earlier desired opening) and that
    // a flow search then moves again would otherwise travel twice its rate in one step. Before
    // the first step's copy the start opening is the present one.
    const Real a = below_unset(r.opening_prev) ? Real(r.opening_prev) : Real(r.opening);
    if (b > a)
        r.opening = unlimited(r.opening_rate) ? b : std::min(b, a + rate_step(r.opening_rate));
    else if (b < a)
        r.opening = unlimited(r.closing_rate) ? b : std::max(b, a - rate_step(r.closing_rate));
    else
        r.opening = b;
    r.moving = r.desired_opening != r.opening;
}

void UN_GATE_OPEN_CON_RULE(int iteration, GateGroupRecord& r) {
    if (iteration != 0) return;
    if (bool(r.rule_flow_touched)) {
        if (bool(r.rule_flow_on)) {
            r.target_on = true;
            r.target_mode = true;
        } else if (bool(r.rule_flow_off)) {
            r.target_on = false;
        }
    }
    if (bool(r.target_on)) {
        r.target_flow = r.rule_flow;
        return;
    }
    if (!(bool(r.moving) || bool(r.rule_opening_set))) return;
    if (bool(r.rule_opening_set)) r.desired_opening = r.rule_opening;
    GATE_CON_DESIRED_OPEN_ADJ(r);
}

void UN_GATE_OPEN_CON(bool keep, const GateOperationState& s, GateGroupRecord& r, bool rules,
                      Real& opening) {
    if (keep) {
        opening = r.opening;
        return;
    }
    if (rules) {
        UN_GATE_OPEN_CON_RULE(s.iteration, r);
        opening = r.opening;
        return;
    }
    if (s.time < 0) {
        opening = r.opening;
        return;
    }
    opening = r.opening;
    if (bool(r.time_series) && s.iteration == 0 && r.series >= 1 &&
        r.series <= MOD_UN_DATA.gate.size()) {
        // A missing value of the series keeps the opening in force.
        const R4 v = MOD_UN_DATA.gate(r.series).cur_opening;
        if (below_unset(v)) {
            r.opening = v;
            opening = v;
        }
    }
    if (!bool(r.elevation_control)) return;
    r.elevation_this_step = true;
    opening = r.opening;
    if (!(s.time >= 0 && s.iteration == 0)) return;
    const Real s1 = location_stage(r.control_node, r.control_point);
    const bool has_second = r.second_node >= 1;
    const Real s2 = has_second ? location_stage(r.second_node, r.second_point) : s1;
    const Real d = bool(r.reverse) ? Real(-1) : Real(1);
    Real e = 0, upper = 0, lower = 0;
    if (bool(r.difference_mode)) {
        e = d * (s1 - s2);
        upper = r.open_difference;
        lower = r.close_difference;
    } else {
        // Without a second location the weighted stage is the first stage alone.
        const Real w = has_second ? r.weight : Real(1);
        e = d * ((1 - w) * s2 + w * s1);
        upper = r.open_level;
        lower = r.close_level;
    }
    if (e >= d * upper)
        opening += rate_step(r.opening_rate);
    else if (e <= d * lower)
        opening -= rate_step(r.closing_rate);
    opening = std::min(opening, Real(r.max_opening));
    opening = std::max(opening, Real(r.min_opening));
    r.opening = static_cast<R4>(opening);
}

void OpeningSearch::take(Real trial, Real flow) {
    SC_MX_MN(target, flow, trial, upper, lower, flow_upper, flow_lower, below);
    if (below) {
        above_count = 0;
        b = 0.5f;
        ++below_count;
        if (below_count > 2) a *= 0.8f;
        weight = 1 - a;
    } else {
        a = 0.5f;
        below_count = 0;
        ++above_count;
        if (above_count > 2) b *= 0.8f;
        weight = b;
    }
}

Real OpeningSearch::next(int k) const {
    if (k % 2 == 0) {
        Real o = 0;
        INTRPT(flow_lower, flow_upper, target, lower, upper, o);
        return o;
    }
    return (1 - weight) * lower + weight * upper;
}

Real UN_GATE_OPEN_Q_GET(Real trial, const GateOperationState& s, GatedStructure g, int group) {
    auto& gates = *g.gates;
    Real total = 0;
    Real lowest = UNSET;
    // The gate equations take the higher side as the headwater; a flow running upstream (the
    // tailwater above the headwater, or sides the caller swapped) counts negative.
    const bool back = s.tw_energy > s.hw_energy;
    const Real he = back ? s.tw_energy : s.hw_energy, hs = back ? s.tw_stage : s.hw_stage;
    const Real te = back ? s.hw_energy : s.tw_energy, ts = back ? s.hw_stage : s.tw_stage;
    const Real sign = back == s.forward ? Real(-1) : Real(1);
    // One group through the gate equations (its rating curve when it has one).
    auto flow_of = [&](GateGroup& q) {
        if (!bool(q.active)) return;
        GateData data;
        inline_gate_data(q, data);
        GateEntry entry;
        Real stage = hs, q_flow = 0;
        int flowing = 0;
        bool control = false;
        MSG_FLAGS flags;
        WI_GATE(MOD_DATA.job, 1, Span1<GateData>(&data, 1), Span1<GateEntry>(&entry, 1), he, te, ts,
                true, stage, q_flow, flowing, control, flags);
        if (q_flow > 0 && below_unset(q_flow)) total += q_flow;
    };
    if (g.group_table) {
        // Every group's table opening, held between the group's minimum and maximum opening.
        Fix1<Real, GATE_GROUPS_MAX> out{};
        R_TABLE_GET(MOD_DATA.job, trial, Span1<Real>(out), g.table);
        for (int m = 1; m <= g.n_gate; ++m) {
            Real o = out(m);
            const int k = gate_control_record(g.node, m);
            if (k >= 1)
                o = std::min(std::max(o, Real(control(k).min_opening)),
                             Real(control(k).max_opening));
            take_opening(gates(m), o, lowest);
            flow_of(gates(m));
        }
    } else {
        take_opening(gates(group), trial, lowest);
        flow_of(gates(group));
    }
    return sign * total;
}

Real opening_for_flow(Real target, Real tolerance, Real min_opening, Real max_opening, Real start,
                      const std::function<Real(Real)>& flow_at) {
    const Real at_max = flow_at(max_opening), at_min = flow_at(min_opening);
    // Where the water runs back through the gate it passes less, more negative, flow the wider
    // it opens: the search runs on the flow taken the other way, so that a positive target,
    // which no opening passes, sends the gate to its minimum, where the least water runs back
    // (searched as if the flow grew with the opening, the gate would open fully and let the
    // most water back).
    const Real sign = at_max < at_min ? Real(-1) : Real(1);
    target *= sign;
    OpeningSearch b;
    b.target = target;
    b.upper = max_opening;
    b.lower = min_opening;
    b.flow_upper = sign * at_max;
    // A target beyond what the gate can pass sends it towards the limit it cannot pass
    // (within the rates), instead of leaving it where it was.
    if (b.flow_upper <= target) return max_opening;
    b.flow_lower = sign * at_min;
    if (b.flow_lower >= target) return min_opening;
    // The start opening, set up with the two ends as the bracket.
    Real last = start;
    Real q = sign * flow_at(last);
    bool below = false;
    SC_MX_MN(target, q, last, b.upper, b.lower, b.flow_upper, b.flow_lower, below);
    for (int n = 0; n < SEARCH_TRIALS; ++n) {
        if (target > 0 && std::abs(q - target) / target <= tolerance) break;
        last = b.next(n);
        q = sign * flow_at(last);
        b.take(last, q);
    }
    return last;
}

void UN_GATE_OPEN_Q_DESIRED(Real target, Real tolerance, const GateOperationState& s,
                            GatedStructure g, int group) {
    const int k = gate_control_record(g.node, g.group_table ? 1 : group);
    if (k < 1) return;
    GateGroupRecord& r = control(k);
    const Real last = opening_for_flow(target, tolerance > 0 ? tolerance : Real(r.flow_tolerance),
                                       r.min_opening, r.max_opening, r.opening_prev,
                                       [&](Real o) { return UN_GATE_OPEN_Q_GET(o, s, g, group); });
    r.desired_opening = last;
    GATE_CON_DESIRED_OPEN_ADJ(r);
    Real lowest = UNSET;
    if (g.group_table) {
        // The structure's gates take the table's openings for the record's opening.
        UN_GATE_OPEN_Q_GET(r.opening, s, g, group);
    } else {
        take_opening((*g.gates)(group), r.opening, lowest);
    }
}

void UN_GATE_OPEN(bool keep, const GateOperationState& s, GatedStructure g, Real& lowest) {
    lowest = UNSET;
    if (g.gates == nullptr || g.n_gate < 1) return;
    auto& gates = *g.gates;
    const bool search_step = !keep && s.iteration == 0;
    if (g.group_table) {
        const int k = gate_control_record(g.node, 1);
        if (k < 1) return;
        GateGroupRecord& r = control(k);
        start_from_group(r, gates(1));
        Real o = 0;
        UN_GATE_OPEN_CON(keep, s, r, g.rules, o);
        if (search_step && bool(r.target_on) && bool(r.target_mode)) {
            UN_GATE_OPEN_Q_DESIRED(r.target_flow, r.flow_tolerance, s, g, 1);
            for (int m = 1; m <= g.n_gate; ++m) {
                const int km = gate_control_record(g.node, m);
                if (km >= 1) control(km).opening = gates(m).opening;
                take_opening(gates(m), gates(m).opening, lowest);
            }
            return;
        }
        Fix1<Real, GATE_GROUPS_MAX> out{};
        R_TABLE_GET(MOD_DATA.job, o, Span1<Real>(out), g.table);
        for (int m = 1; m <= g.n_gate; ++m) take_opening(gates(m), out(m), lowest);
        return;
    }
    for (int m = 1; m <= g.n_gate; ++m) {
        const int k = gate_control_record(g.node, m);
        if (k < 1) {
            // A group without a control record keeps its opening of the input.
            take_opening(gates(m), gates(m).opening, lowest);
            continue;
        }
        GateGroupRecord& r = control(k);
        start_from_group(r, gates(m));
        Real o = 0;
        UN_GATE_OPEN_CON(keep, s, r, g.rules, o);
        if (search_step && bool(r.target_on) && bool(r.target_mode)) {
            UN_GATE_OPEN_Q_DESIRED(r.target_flow, r.flow_tolerance, s, g, m);
            o = r.opening;
        }
        take_opening(gates(m), o, lowest);
    }
}

void UN_GATE_OPEN_GET(Real setting, GatedStructure g, Real& lowest) {
    lowest = UNSET;
    if (g.gates == nullptr) return;
    Real left = setting;
    for (int m = 1; m <= g.n_gate; ++m) {
        GateGroup& q = (*g.gates)(m);
        const int k = gate_control_record(g.node, m);
        const Real max_o = k >= 1 ? control(k).max_opening : q.full_opening;
        const Real min_o = k >= 1 ? control(k).min_opening : Real(0);
        Real o = min_o;
        if (left >= 1) {
            o = max_o;
            left -= 1;
        } else if (left > 0) {
            o = left * max_o;
            left = 0;
        }
        if (k >= 1) control(k).opening = o;
        take_opening(q, o, lowest);
    }
}

namespace {
template <class Rec> void set_opening_of(Rec& rec, int group, Real opening) {
    Real lowest = UNSET;
    const int n = std::clamp(rec.F.n_gate, 0, GATE_GROUPS_MAX);
    take_opening(rec.F.gate(group), opening, lowest);
    for (int m = 1; m <= n; ++m)
        if (bool(rec.F.gate(m).active)) lowest = std::min(lowest, rec.F.gate(m).derived_elev);
    take_lowest_open(rec.F, lowest);
}
template <class Rec> GateLimits limits_of(const Rec& rec, int group) {
    GateLimits l;
    const GateGroup& q = rec.F.gate(group);
    l.max_opening = q.full_opening;
    l.start_opening = q.opening;
    const int k = gate_control_record(rec.F.node, group);
    if (k >= 1) {
        const GateGroupRecord& r = control(k);
        l.min_opening = r.min_opening;
        l.max_opening = r.max_opening;
        l.tolerance = r.flow_tolerance;
        l.start_opening = r.opening_prev;
    }
    return l;
}
} // namespace

void set_gate_opening(IwRecord& iw, int group, Real opening) {
    set_opening_of(iw, group, opening);
}
void set_gate_opening(LwRecord& lw, int group, Real opening) {
    set_opening_of(lw, group, opening);
}
GateLimits gate_limits(const IwRecord& iw, int group) {
    return limits_of(iw, group);
}
GateLimits gate_limits(const LwRecord& lw, int group) {
    return limits_of(lw, group);
}

void spread_nav_setting(Real setting, IwRecord& iw) {
    Real lowest = UNSET;
    UN_GATE_OPEN_GET(setting, gated_structure(iw), lowest);
    take_lowest_open(iw.F, lowest);
}

bool GATE_OP_FOUND(int ib) {
    const auto& st = PAVO_IBC::store();
    if (ib < 1 || ib > st.IBC_REC.size()) return false;
    const int node = st.IBC_REC(ib).NODE;
    if (node < 1 || node > MOD_DATA.NODE.size()) return false;
    const NodeRecord& n = MOD_DATA.NODE(node);
    if (n.type != NT::INLINE && n.type != NT::CONN_INLINE) return false;
    const int iw = n.kind_index;
    return iw >= 1 && iw <= MOD_DATA.IW_DATA.size() && MOD_DATA.IW_DATA(iw).F.n_gate >= 1;
}

void MD_UN_IN_W(const GateOperationState& s, int node, int iw, IwRecord& out, WeirRecord& weir) {
    MD_IN_W(iw, out, weir);
    IwFields& f = out.F;
    if (LeveeBreachRecord* b = breach_of_node(node))
        LEVEE_CON_I(s.time, step_in_force().seconds, out, *b);
    f.hook_flag = false;
    Real lowest = UNSET;
    if (nav_dam_of(out) != nullptr) {
        UN_NAV_GATE_OPEN(s, node, out, lowest);
    } else {
        if (f.n_gate < 1) return;
        UN_GATE_OPEN(false, s, gated_structure(out), lowest);
    }
    take_lowest_open(f, lowest);
}

void MD_UN_LAT_W(const GateOperationState& s, int lw, LwRecord& out, WeirRecord& weir) {
    MD_LAT_W(lw, out, weir);
    LwFields& f = out.F;
    if (LeveeBreachRecord* b = breach_of_node(f.node))
        LEVEE_CON_L(s.time, step_in_force().seconds, out, *b);
    f.hook_flag = false;
    if (f.n_gate < 1) return;
    Real lowest = UNSET;
    UN_GATE_OPEN(false, s, gated_structure(out), lowest);
    take_lowest_open(f, lowest);
}

namespace {
template <class Rec> void keep_openings(Rec& rec, Real& result) {
    Real lowest = UNSET;
    UN_GATE_OPEN(true, GateOperationState{}, gated_structure(rec), lowest);
    rec.F.lowest_derived = lowest;
    result = lowest;
}
void hook_iw(int, IwRecord& rec, int, Real& result) {
    keep_openings(rec, result);
}
void hook_lw(int, LwRecord& rec, int, Real& result) {
    keep_openings(rec, result);
}
} // namespace

void install_gate_operation_hooks() {
    PROGRAM_HOOKS::data().un_gate_open_iw = hook_iw;
    PROGRAM_HOOKS::data().un_gate_open_lw = hook_lw;
    PROGRAM_HOOKS::data().rule_gate_put = RULE_GATE_PUT;
}

void RULE_GATE_PUT(const RuleCon& rc, int group) {
    if (group < 1 || group > RCS::GATES_MAX) return;
    const int s = rc.F.structure;
    const bool inl = bool(rc.F.is_inline), lat = bool(rc.F.is_lateral);
    int node = 0;
    if (inl && s >= 1 && s <= MOD_DATA.IW_DATA.size()) node = MOD_DATA.IW_DATA(s).F.node;
    if (lat && s >= 1 && s <= MOD_DATA.LW_DATA.size()) node = MOD_DATA.LW_DATA(s).F.node;
    if (node < 1) return;
    const int k = gate_control_record(node, group);
    if (k < 1) return;
    GateGroupRecord& r = control(k);
    auto value = [&](int v) { return static_cast<R4>(rc.R(RCS::r_gate(group, v))); };
    // A lateral structure's desired gate flow is searched by the structure's own flow
    // computation, along its crest: its control record takes only openings and rates.
    r.rule_flow_touched = inl && rcs_gate_on(rc, group, RCS::G_DESIRED);
    if (bool(r.rule_flow_touched)) {
        r.rule_flow = value(RCS::G_DESIRED);
        // A desired flow with a value turns the target flow on; one without turns it off.
        r.rule_flow_on = (rc.F.gate(RCS::GW_GIVEN, group) & 1) != 0;
        r.rule_flow_off = (rc.F.gate(RCS::GW_PLAIN, group) & 1) != 0;
    }
    r.rule_opening_set = rcs_gate_on(rc, group, RCS::G_OPENING);
    if (bool(r.rule_opening_set)) r.rule_opening = value(RCS::G_OPENING);
    if (rcs_gate_on(rc, group, RCS::G_OPEN_RATE)) r.opening_rate = value(RCS::G_OPEN_RATE);
    if (rcs_gate_on(rc, group, RCS::G_CLOSE_RATE)) r.closing_rate = value(RCS::G_CLOSE_RATE);
}
