/*
 * Hands values of the running simulation to the operation and pump rules in two ways. The
 * variable, trigger and look-back functions read the module stores when they are called and return
 * a value directly. The clock functions instead copy into MOD_RUN_CLOCK, so what a rule reads
 * there is as recent as the last RULE_CLOCK_UPDATE. Nothing here changes the solver's own arrays.
 */
#include "unsteady/run/rule_values.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/rule_records.hpp"
#include "structures/rule_variables.hpp"
#include "structures/run_clock.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>

namespace {
// The "Solution" variable names in their order.
constexpr int TIME_STEP = 1, ITERATION = 2, WS_ERROR = 3, FLOW_ERROR = 4, SA_ERROR = 5;
// The selector of a variable's time levels that asks for the previous step.
constexpr int PREVIOUS_STEP = 3;

// Calendar and simulation time arrive separately, so the caller must pass both from the same time
// level. The simulation hour is narrowed to 4 bytes.
void set_level(ClockLevel& c, const LevelCalendar& l, double hours) {
    c.julian = l.daynum;
    c.year = l.year;
    c.month = l.month;
    c.day_of_year = l.day_of_year;
    c.day = l.day;
    c.day_of_week = l.day_of_week;
    c.hour = l.hours;
    c.minute = l.minutes;
    c.second = l.seconds;
    c.hour_of_day = l.time_of_day;
    c.sim_hour = static_cast<float>(hours);
}
} // namespace

void R_VAR_GET_UN_SOLVE_UNSTEADY(const RuleVar& var, RuleValue& out) {
    const UN_ITER::Store& e = UN_ITER::store();
    const bool previous = bool(var.solution_level(PREVIOUS_STEP));
    // Cleared first, so that a flag left in OUT by an earlier variable does not survive.
    out.is_real = out.is_integer = out.is_logical = false;
    Real work = out.real_value;
    bool any = false;
    // Each requested name overwrites WORK, so the order of the calls below decides: with both the
    // stage and the storage-area error requested, the storage-area error is returned.
    auto take = [&](int name, Real present, Real before) {
        if (!bool(var.solution(name))) return;
        work = previous ? before : present;
        any = true;
    };
    // The step being solved and the one solved before it, in 4 bytes.
    const US_CLOCK::Module& clock = US_CLOCK::data();
    take(TIME_STEP, static_cast<Real>(static_cast<float>(clock.step_in_force.hours)),
         static_cast<Real>(static_cast<float>(clock.previous_step_hours)));
    take(WS_ERROR, e.XS_WSEL_ERR, e.XS_WSEL_ERR_PREV);
    take(FLOW_ERROR, e.XS_FLOW_ERR, e.XS_FLOW_ERR_PREV);
    take(SA_ERROR, e.SA_WSEL_ERR, e.SA_WSEL_ERR_PREV);
    // With none of these requested, the numbers in OUT stay as the caller passed them.
    if (any) {
        out.real_value = work;
        out.value = work;
    }
    // Comes last and so wins over the real values: at iteration 7, a variable that also asks for
    // the flow error gets 7 in all three numbers.
    if (bool(var.solution(ITERATION))) {
        out.int_value = previous ? e.iteration_prev : MOD_DEBUG::store().iteration;
        out.is_integer = true;
        out.value = static_cast<Real>(out.int_value);
        out.real_value = out.value;
    }
}

void rp_date_trigger(int& year, int& month, int& day, Real& hour) {
    const LevelCalendar& c = MOD_US_TIME::data().cal_next;
    year = c.year;
    month = c.month;
    day = c.day;
    hour = static_cast<Real>(c.time_of_day);
}

void rp_flow_stage_trigger(int node, Real& flow, Real& stage) {
    // Every early return leaves FLOW and STAGE untouched, so the caller must set them beforehand.
    if (node < 1 || node > MOD_DATA.NODE.size()) return;
    const NodeRecord& n = MOD_DATA.NODE(node);
    if (n.type == NT::CROSS_SECTION) {
        const int k = section_if_any(node);
        if (k < 1) return;
        flow = weighted_flow(k);
        stage = weighted_stage(k);
    } else if (n.type == NT::STORAGE_AREA) {
        const MOD_STORAGE::Store& st = MOD_STORAGE::store();
        const int s = n.kind_index;
        if (s < 1 || s > st.NSA) return;
        stage = weighted_storage_stage(s);
    }
}

void RULE_CLOCK_UPDATE() {
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    auto& clock = MOD_RUN_CLOCK::store();
    set_level(clock.level(1), tm.cal_n, tm.t_n);
    set_level(clock.level(2), tm.cal_next, tm.t_next);
    set_level(clock.level(3), tm.cal_prev, tm.t_prev);
    // The cross sections' values at the start of the step, by the model's section slots, for
    // the rules that read them (a model without rules has no reader).
    if (MOD_DATA.RULE_SET.size() == 0 && MOD_DATA.RULE_LOOKBACK.size() == 0) return;
    // The three time levels are already set by now, even for a model without rules.
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const MOD_UN_CON::Store& prev = MOD_UN_CON::store();
    // The highest slot sizes the table, since slots need not follow node order: slots 2, 5 and 0
    // need 5 entries.
    int slots = 0;
    for (int n = 1; n <= MOD_DATA.NODE.size(); ++n)
        slots = std::max(slots, MOD_DATA.NODE(n).xs_slot);
    // Only grows.
    if (clock.section.size() < slots) clock.section.resize(slots);
    for (int n = 1; n <= MOD_DATA.NODE.size(); ++n) {
        const NodeRecord& node = MOD_DATA.NODE(n);
        const int k = section_if_any(n);
        // The table is indexed by the model's slot, the solver's arrays by section k; a node
        // lacking either is skipped.
        if (node.type != NT::CROSS_SECTION || node.xs_slot < 1 || k < 1) continue;
        SolverSection& s = clock.section(node.xs_slot);
        s.ws_start = m.Z_N(k);
        s.q_start = m.Q_N(k);
        s.ws_change = m.DZ(k);
        s.q_change = m.DQ(k);
        s.ws_best = m.DZ_MIN(k);
        s.q_best = m.DQ_MIN(k);
        // The previous-step arrays may hold fewer than k entries; the slot then keeps its earlier
        // values.
        if (k <= prev.Z_PREV.size()) {
            s.ws_prev = prev.Z_PREV(k);
            s.q_prev = prev.Q_PREV(k);
        }
        s.ws_prev_change = m.DZ_MIN_PREV(k);
        s.q_prev_change = m.DQ_MIN_PREV(k);
        s.ws_error = m.DZ_CORR(k);
        s.q_error = m.DQ_CORR(k);
        s.ws_error_best = m.DZ_CORR_MIN(k);
        s.q_error_best = m.DQ_CORR_MIN(k);
        s.ws_error_prev = m.DZ_CORR_MIN_PREV(k);
        s.q_error_prev = m.DQ_CORR_MIN_PREV(k);
    }
}

// An index outside the list gives UNSET rather than stopping; storing the value in the history is
// left to the caller.
R8 lookback_current_value(int i) {
    if (i < 1 || i > MOD_DATA.RULE_LOOKBACK.size()) return UNSET;
    return lookback_variable_now(MOD_DATA.RULE_LOOKBACK(i));
}

// Sets just the flag, which stays until the next call, so the caller must switch it off again.
void RULE_CLOCK_INITIAL(bool on) {
    MOD_RUN_CLOCK::store().initial_conditions = on;
}
