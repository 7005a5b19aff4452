#include "unsteady/run/time_step.hpp"

#include "shell/constants.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/message_bound.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>

namespace US_STEP {
namespace {
// The level the solver is to solve: its step (a warm-up step or a slice is shorter than the
// computation interval), its time (the extremes, the detailed-output window and the failure
// time), its date and time of day (the messages) and its date (seasonal roughness).
void tell_solver_the_level() {
    const MOD_US_TIME::Module& m = MOD_US_TIME::data();
    const LevelCalendar& c = m.cal_next;
    MOD_UN_SETTINGS::store().dt_seconds = m.step_seconds;
    UN_SOLVER::Flags& f = UN_SOLVER::flags();
    f.time = m.t;
    f.time_of_day = c.time_of_day;
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(c.year, c.month, c.day, 104, f.date_text, n, status);
    UN_PROPS::Store& props = UN_PROPS::store();
    props.year = c.year;
    props.month = c.month;
    props.day = c.day;
}

// The system's routines behind the services.
void solve(StepValues& v, bool& first_step) {
    tell_solver_the_level();
    SOLVE(v.slice_time, v.slice_number, v.iteration, v.iteration_limit, v.current_iteration,
          v.abort_iteration, v.last_iteration, v.threshold_reachable, first_step, v.converged);
    v.trouble = solver_trouble();
    v.detailed_output = solver_detailed_output();
}
void note(const char* text) {
    message_line(text);
}
} // namespace
Services Services::start() {
    Services s;
    s.hydro_update = BOUNDARY_UPDATE;
    s.groundwater_read = GW_READ_WSEL;
    s.solve = US_STEP::solve;
    s.results = US_FLOW_RESULTS;
    s.hdf = US_FLOW_HDF;
    s.output = US_FLOW_OUTPUT;
    s.save_prev = US_SAVE_PREV;
    s.restore_prev = US_RESTORE_PREV;
    s.time_restart = TIME_RESTART;
    s.mann_jul_init = MANN_JUL_INIT;
    s.node_flow = ::node_flow;
    s.note = US_STEP::note;
    s.unstable = solver_unstable;
    s.restart_write = RESTART_WRITE;
    s.write_prof = WRITE_PROF;
    s.inflow_accounting = INFLOW_ACCOUNTING;
    s.starting_volume = STARTING_VOLUME;
    s.use_change_at_min_err = USE_CHANGE_AT_MIN_ERR;
    s.update_unknowns = UPDATE_UNKNOWNS;
    s.check_backwater = CHECK_BCKWTR;
    s.close_accounting = CLOSE_VOLUME_ACCOUNTING;
    s.nodes_missing = STEP_RESULTS_MISSING;
    s.u_tov = U_TOV;
    s.read_restart = RDINTC;
    s.rewind_outputs = RESTART_OUTPUTS;
    return s;
}
rt::ModuleStore<Services> services;
} // namespace US_STEP

namespace {
constinit MOD_US_TIME::Module& module = MOD_US_TIME::data;

// Slice limits beyond this are no limit at all, and stay inside the integer range.
constexpr double MAX_SLICE_LIMIT = 100000;
constexpr float RAMP_BLEND_START = 0.9f;
constexpr float RAMP_EXPONENT = 0.3f;

void advance_level(LevelCalendar& c, double dt) {
    Text<9> unused;
    DDATE(dt, c.day, c.time_of_day, c.month, c.year, c.day_of_year, unused);
    c.daynum = YMD_TO_DAYNUM(c.year, c.month, c.day);
    c.day_of_week = DAY_OF_WEEK(c.daynum);
    HOURS_TO_H_M_S(c.time_of_day, c.hours, c.minutes, c.seconds);
}

// A new step has had its length shifted in by US_FLOW_GET_TIME_DELTA; a slice shifts its own
// here, so the step before stays the one taken before.
void refresh_copies(bool shift_step_length) {
    if (shift_step_length) module.dt_prev4 = module.dt4;
    module.dt4 = static_cast<float>(module.dt);
    module.t_n4 = static_cast<float>(module.t_n);
    module.t_next4 = static_cast<float>(module.t_next);
    module.t_prev4 = static_cast<float>(module.t_prev);
    RULE_CLOCK_UPDATE();
}
} // namespace

std::int32_t slice_limit_for(double dt, float min_slice_step) {
    // Without a usable minimum slice step the default limit holds; a step shorter than the
    // minimum still allows one slice, so that a repeat never divides the step by zero.
    if (!(min_slice_step > 0)) return MOD_US_TIME::DEFAULT_SLICE_LIMIT;
    const double n = std::trunc((dt + 0.0001 * dt) / static_cast<double>(min_slice_step));
    if (!(n >= 1)) return 1;
    return static_cast<std::int32_t>(std::min(n, MAX_SLICE_LIMIT));
}

float ramp_factor(std::int32_t n_warm, std::int32_t c, float previous) {
    if (n_warm < 10) return previous;
    const std::int32_t n3 = n_warm / 3;
    if (c < n3) return 0;
    const float r =
        std::pow(static_cast<float>(c - n3) / static_cast<float>(n_warm - n3), RAMP_EXPONENT);
    if (r < RAMP_BLEND_START) return r;
    const float w = (r - RAMP_BLEND_START) / 0.1f;
    return (1 - w) * r + w * std::sqrt(r);
}

void US_TIME_FROM_SETTINGS() {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    module.dt_main = set.dt_hours;
    // The warm-up step is the smaller of the initialisation step and the computation interval.
    module.dt_w = set.warmup_dt > 0 ? std::min<double>(set.warmup_dt, set.dt_hours) : set.dt_hours;
    module.n_warm = bool(set.ic_switch) ? 0 : std::max(set.warmup_steps, 1);
    module.hotstart = bool(set.ic_switch);
    module.end_time = set.end_of_run;
    module.slicing = bool(set.time_slicing);
    if (set.slice_iterations > 0) module.iteration_threshold = set.slice_iterations;
    module.min_slice_step = set.slice_min_dt;
    if (module.slicing) module.slice_limit = slice_limit_for(module.dt_w, module.min_slice_step);
    module.window_slicing = bool(set.window_slicing);
    module.window_start = set.window_start;
    module.window_end = set.window_end;
    module.window_step = set.window_slice_dt;
    // The current calendar starts at the start of the time window.
    RunCalendar& cur = US_CLOCK::data().current;
    cur.year = set.start_year;
    cur.month = set.start_month;
    cur.day = set.start_day;
    cur.day_of_year = set.start_day_of_year;
    cur.time_of_day = set.start_hour;
    cur.date_text = set.start_date_text;
}

namespace {
void set_levels(double t) {
    module.t_prev = module.t_n = module.t_next = t;
    module.sim_n = module.sim_next = module.sim_origin + t;
    module.t_prev4 = module.t_n4 = module.t_next4 = static_cast<float>(t);
    module.t = static_cast<float>(t);
    const RunCalendar& cur = US_CLOCK::data().current;
    LevelCalendar c;
    c.year = cur.year;
    c.month = cur.month;
    c.day = cur.day;
    c.day_of_year = cur.day_of_year;
    c.time_of_day = cur.time_of_day;
    c.daynum = YMD_TO_DAYNUM(c.year, c.month, c.day);
    c.day_of_week = DAY_OF_WEEK(c.daynum);
    HOURS_TO_H_M_S(c.time_of_day, c.hours, c.minutes, c.seconds);
    module.cal_prev = module.cal_n = module.cal_next = c;
}
} // namespace

void US_CLOCK_START() {
    // From here on the steps' lines in the message file are bounded.
    MESSAGE_BOUND::start(PAVO_UNIT::MESSAGE);
    module.warm_up = !module.hotstart;
    module.warm_counter = std::max(module.n_warm, 1);
    set_levels(-(static_cast<double>(module.n_warm) * module.dt_w));
    module.step_seconds = static_cast<float>(module.dt_w * SECONDS_PER_HOUR);
}

void US_CLOCK_AT_ZERO() {
    set_levels(0.0);
}

void US_FLOW_GET_TIME_DELTA() {
    if (module.warm_counter > 0) {
        module.dt = module.dt_w;
        --module.warm_counter;
        module.ramp = ramp_factor(module.n_warm, module.warm_counter, module.ramp);
    } else {
        if (!module.slice_limit_after_warm_up && module.slicing)
            module.slice_limit = slice_limit_for(module.dt_main, module.min_slice_step);
        module.slice_limit_after_warm_up = true;
        module.dt = module.dt_main;
        module.warm_up = false;
        module.ramp = 0;
    }
    module.dt_prev4 = module.dt4;
    module.dt4 = static_cast<float>(module.dt);
}

void US_FLOW_TIME_UPDATE(bool new_step, bool repeat) {
    if (new_step) US_FLOW_GET_TIME_DELTA();
    if (!repeat) {
        module.t_prev = module.t_n;
        module.t_n = module.t_next;
        module.sim_n = module.sim_next;
    }
    if (module.warm_up) {
        // The last warm-up step ends exactly at time 0, where the volume accounting starts.
        if (module.warm_counter == 0) {
            module.t_next = 0.0;
            module.sim_next = module.sim_origin;
        } else {
            module.t_next += module.dt;
            module.sim_next += module.dt;
        }
    } else {
        RunCalendar& cur = US_CLOCK::data().current;
        if (repeat) {
            module.cal_next = module.cal_n;
            module.t_next = module.t_n;
            module.sim_next = module.sim_n;
            cur.time_of_day = module.saved_time_of_day;
            cur.year = module.saved_year;
            cur.month = module.saved_month;
            cur.day = module.saved_day;
        } else {
            module.cal_prev = module.cal_n;
            module.cal_n = module.cal_next;
            module.saved_time_of_day = cur.time_of_day;
            module.saved_year = cur.year;
            module.saved_month = cur.month;
            module.saved_day = cur.day;
        }
        module.t_next += module.dt;
        module.sim_next += module.dt;
        advance_level(module.cal_next, module.dt);
    }
    refresh_copies(!new_step);
}

void US_TIME_WINDOW_HYDRO_CRIT(float t_next, float dt, std::int32_t& n) {
    n = 0;
    if (module.flow_slicing) {
        for (long i = 1; i <= module.criteria.size(); ++i) {
            const FlowCriterion& c = module.criteria(i);
            // An allowed change of 0 or less gives no limit rather than a division by zero.
            if (!c.on || !(c.allowed_change > 0)) continue;
            const float d = std::fabs(US_STEP::services().node_flow(c.node) - c.reference_flow);
            if (d > c.allowed_change) {
                const float ratio = std::min(d / c.allowed_change, 1.0e6f);
                n = std::max(n, static_cast<std::int32_t>(std::trunc(ratio)) + 1);
            }
        }
    }
    if (module.window_slicing && module.window_step > 0 && module.window_start < t_next &&
        t_next <= module.window_end) {
        const float k = std::min(std::trunc((dt * 0.0001f + dt) / module.window_step), 1.0e6f);
        n = std::max(n, static_cast<std::int32_t>(k));
    }
}

void US_FLOW_CHECK(bool first_step, const StepValues& v, bool& failed, std::int32_t& n) {
    failed = false;
    n = 0;
    if (!module.slicing || first_step || !(module.t > 0)) return;
    if (v.trouble || v.iteration >= module.iteration_threshold) {
        failed = true;
        n = 2;
    }
}

void US_FLOW_TIME_SLICE(bool& first_step, std::int32_t n, bool retry, bool& failed,
                        std::int32_t& largest) {
    US_STEP::Services& s = US_STEP::services();
    RunCalendar& cur = US_CLOCK::data().current;
    bool repeat_first = false;
    if (retry) {
        s.restore_prev(1);
        US_UNGAGED::data().stored = US_UNGAGED::data().stored_at_save;
        if (module.values.detailed_output) s.note("   Note! Redo time step with Time Slicing");
    } else {
        // Level n+1 restarts from level n: the advance made at the end of the previous step is
        // undone by the first sub-step.
        repeat_first = true;
        if (module.values.detailed_output) s.note("   Note! Time Slicing");
    }
    s.time_restart(module.t_n, module.t_n4);
    n = std::max(n, 1);
    module.dt = (module.warm_up ? module.dt_w : module.dt_main) / n;
    failed = false;
    largest = 0;
    const bool at_limit = n == module.slice_limit;
    for (std::int32_t i = 1; i <= n; ++i) {
        US_FLOW_TIME_UPDATE(false, repeat_first && i == 1);
        if (module.t > 0) DDATE(module.dt, cur);
        module.t = module.t_next4;
        module.step_seconds = static_cast<float>(module.dt * SECONDS_PER_HOUR);
        s.hydro_update(module.t_next4);
        s.solve(module.values, first_step);
        bool failed_i = false;
        std::int32_t n_i = 0;
        US_FLOW_CHECK(first_step, module.values, failed_i, n_i);
        failed = failed || failed_i;
        largest = std::max(largest, n_i);
        s.results(module.values);
        if (failed && !at_limit) break;
        s.hdf(module.t_next);
        s.output(module.values);
        // Each slice accounts for the water of its own time: the step's time loop, which
        // accounts once per step, would count the last slice's flows over one slice only. A
        // try that fails is undone with the totals of the step save.
        if (module.t > 0)
            s.inflow_accounting();
        else if (module.t == 0)
            s.starting_volume();
    }
    module.accounted_in_slices = true;
    US_FLOW_TIME_UPDATE(true, false);
    DDATE(module.dt, cur);
}

void US_FLOW_TIME_LOOP(bool& first_step, std::int32_t& n) {
    for (int k = 1;; ++k) {
        bool failed = false;
        std::int32_t largest = 0;
        US_FLOW_TIME_SLICE(first_step, n, true, failed, largest);
        // The try at the slice limit, or the last try, is taken whatever its convergence.
        if (n == module.slice_limit || k >= MOD_US_TIME::MAX_SLICE_TRIES) break;
        if (!failed) break;
        n = std::min(module.slice_limit, 2 * n);
    }
}

void US_FLOW_TIME(bool& continue_run) {
    US_STEP::Services& s = US_STEP::services();
    module.accounted_in_slices = false;
    s.hydro_update(module.t_next4);
    s.groundwater_read();
    module.t = module.t_next4;
    module.step_seconds = static_cast<float>(module.dt * SECONDS_PER_HOUR);
    const bool rules_slice = module.flow_slicing || module.window_slicing;
    if (!module.first_step && rules_slice) {
        US_TIME_WINDOW_HYDRO_CRIT(module.t_next4, module.dt4, module.slice_count);
        module.slice_count = std::min(module.slice_count, MOD_US_TIME::MAX_RULE_SLICES);
    }
    bool failed = false;
    std::int32_t failed_slices = 0;
    if (rules_slice && module.slice_count >= 2) {
        US_FLOW_TIME_SLICE(module.first_step, module.slice_count, false, failed, failed_slices);
    } else {
        s.solve(module.values, module.first_step);
        US_FLOW_CHECK(module.first_step, module.values, failed, failed_slices);
        s.results(module.values);
        if (!failed) {
            s.hdf(module.t_next);
            s.output(module.values);
            if (module.slicing) {
                s.save_prev(1);
                // A repeat of the next step must not count the volumes of its failed tries.
                US_UNGAGED::data().stored_at_save = US_UNGAGED::data().stored;
            }
            US_FLOW_TIME_UPDATE(true, false);
            if (module.t > 0) {
                RunCalendar& cur = US_CLOCK::data().current;
                DDATE(module.dt, cur);
                s.mann_jul_init(cur.year);
            }
        }
    }
    if (failed) US_FLOW_TIME_LOOP(module.first_step, failed_slices);
    continue_run = module.t_n + module.dt / 3.0 < static_cast<double>(module.end_time);
}
