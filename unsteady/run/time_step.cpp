#include "unsteady/run/time_step.hpp"

#include "shell/constants.hpp"
#include "shell/model/mod_un_data.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/message_bound.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/restart_run.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_queries.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/step_update.hpp"

#include <algorithm>
#include <cmath>

namespace US_STEP {
namespace {
// The level the solver is to solve (its step is the run clock's step in force): its time (the
// extremes, the detailed-output window and the failure time), its date and time of day (the
// messages) and its date (seasonal roughness).
void tell_solver_the_time() {
    const MOD_US_TIME::Module& m = MOD_US_TIME::data();
    const LevelCalendar& c = m.cal_next;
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
    tell_solver_the_time();
    SOLVE(v.slice_time, v.slice_number, v.iteration, v.iteration_limit, v.current_iteration,
          v.abort_iteration, v.last_iteration, v.threshold_reachable, first_step, v.converged);
    v.trouble = solver_trouble();
    v.detailed_output = solver_detailed_output();
}
void note(const char* text) {
    message_line(text);
}
float boundary_flow(int record) {
    const ModUnData& u = MOD_UN_DATA;
    return record >= 1 && record <= u.hydro.size() ? u.hydro(record).cur_flow : 0.0f;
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
    s.boundary_flow = US_STEP::boundary_flow;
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

void refresh_copies() {
    module.t_n4 = static_cast<float>(module.t_n);
    module.t_next4 = static_cast<float>(module.t_next);
    module.t_prev4 = static_cast<float>(module.t_prev);
    RULE_CLOCK_UPDATE();
}
} // namespace

std::int32_t slice_limit_for(double dt, float min_slice_step) {
    // Without a usable minimum slice step the default limit holds; a step shorter than the
    // minimum still allows one slice, so that a repeat never divides the step by zero.
    if (!(min_slice_step > 0) || min_slice_step >= 1.0e38f) return MOD_US_TIME::DEFAULT_SLICE_LIMIT;
    const double n = std::trunc((dt + 0.0001 * dt) / static_cast<double>(min_slice_step));
    if (!(n >= 1)) return 1;
    return static_cast<std::int32_t>(std::min(n, MAX_SLICE_LIMIT));
}

std::int32_t window_slices(float dt, float slice_step) {
    if (!(slice_step > 0)) return 0;
    return static_cast<std::int32_t>(
        std::min(std::trunc((dt * 0.0001f + dt) / slice_step), 1.0e6f));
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
    const double interval = computation_interval();
    // The warm-up step is the smaller of the initialisation step and the computation interval.
    module.dt_w = set.warmup_dt > 0 ? std::min<double>(set.warmup_dt, interval) : interval;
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
    // Each upstream flow hydrograph with a flow-change criterion limits the steps.
    const ModUnData& u = MOD_UN_DATA;
    module.flow_slicing = bool(u.flow_change_slicing);
    module.criteria.clear();
    long n = 0;
    for (int i = 1; i <= u.hydro.size(); ++i) {
        const HydroRecord& h = u.hydro(i);
        if (!bool(h.sw_flow_change)) continue;
        module.criteria.resize(++n);
        module.criteria(n) = {true, h.node, i, h.flow_change};
    }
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
}

void US_CLOCK_AT_ZERO() {
    set_levels(0.0);
}

void US_FLOW_GET_TIME_DELTA() {
    if (module.warm_counter > 0) {
        module.level_step = module.dt_w;
        --module.warm_counter;
        module.ramp = ramp_factor(module.n_warm, module.warm_counter, module.ramp);
    } else {
        if (!module.slice_limit_after_warm_up && module.slicing)
            module.slice_limit = slice_limit_for(computation_interval(), module.min_slice_step);
        module.slice_limit_after_warm_up = true;
        module.level_step = computation_interval();
        module.warm_up = false;
        module.ramp = 0;
    }
}

void US_FLOW_TIME_UPDATE(bool new_step, bool repeat) {
    if (new_step) US_FLOW_GET_TIME_DELTA();
    if (!repeat) {
        module.t_prev = module.t_n;
        module.t_n = module.t_next;
        module.sim_n = module.sim_next;
    }
    if (module.warm_up) {
        // A warm-up step cut in slices restarts from level n too (the calendar stays at the
        // start through the warm-up).
        if (repeat) {
            module.t_next = module.t_n;
            module.sim_next = module.sim_n;
        }
        // The last warm-up step (or its last slice) ends exactly at time 0, where the volume
        // accounting starts.
        if (module.warm_counter == 0 && module.t_next + 1.5 * module.level_step > 0) {
            module.t_next = 0.0;
            module.sim_next = module.sim_origin;
        } else {
            module.t_next += module.level_step;
            module.sim_next += module.level_step;
        }
    } else {
        // The run's current calendar is not touched here: it stands at the step's start until
        // the step (or each of its slices) is solved, and a repeat finds it there.
        if (repeat) {
            module.cal_next = module.cal_n;
            module.t_next = module.t_n;
            module.sim_next = module.sim_n;
        } else {
            module.cal_prev = module.cal_n;
            module.cal_n = module.cal_next;
        }
        module.t_next += module.level_step;
        module.sim_next += module.level_step;
        advance_level(module.cal_next, module.level_step);
    }
    refresh_copies();
}

void US_TIME_WINDOW_HYDRO_CRIT(float t_next, float dt, std::int32_t& n) {
    n = 0;
    if (module.flow_slicing) {
        const US_STEP::Services& s = US_STEP::services();
        for (long i = 1; i <= module.criteria.size(); ++i) {
            const FlowCriterion& c = module.criteria(i);
            // An allowed change of 0 or less gives no limit rather than a division by zero.
            if (!c.on || !(c.allowed_change > 0)) continue;
            // The boundary's change over the step: from the flow computed at its node at the
            // step's start to the flow its series gives at the step's end.
            const float d = std::fabs(s.node_flow(c.node) - s.boundary_flow(c.record));
            if (d > c.allowed_change) {
                const float ratio = std::min(d / c.allowed_change, 1.0e6f);
                n = std::max(n, static_cast<std::int32_t>(std::trunc(ratio)) + 1);
            }
        }
    }
    if (module.window_slicing && module.window_start < t_next && t_next <= module.window_end)
        n = std::max(n, window_slices(dt, module.window_step));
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

namespace {
// The water of the step or slice just output, over its own time; the step that ends at time 0
// starts the volumes.
void account_water() {
    US_STEP::Services& s = US_STEP::services();
    if (module.t > 0)
        s.inflow_accounting();
    else if (module.t == 0)
        s.starting_volume();
}

// The state the step starts from, whole, which every try after a failed one starts from again.
void take_step_start() {
    if (module.slicing) US_STEP::services().save_prev(1);
}

// Whether a finer try may follow the solution being made or the results being taken: the solver
// fails the run on an unstable first iteration, and the results on an error above the limit,
// only where none can.
void no_finer_try(bool none) {
    UN_SOLVER::flags().finest_slicing = none;
}

// A step or slice just solved and output: the run's current calendar moves on to its end (in
// the warm-up it stays at the start).
void calendar_to_level_solved() {
    if (!(module.t > 0)) return;
    RunCalendar& cur = US_CLOCK::data().current;
    DDATE(module.level_step, cur);
}
} // namespace

void US_FLOW_TIME_SLICE(bool& first_step, std::int32_t n, bool retry, bool& failed,
                        std::int32_t& largest, bool last_try) {
    US_STEP::Services& s = US_STEP::services();
    if (retry) {
        // Back to the state the step started from, whole: the levels, calendars and clock, the
        // network, the structures and what was counted and written (a try's slices taken
        // before it failed were output and accounted). The first sub-step restarts level n+1
        // from level n as a slicing decided before the step does.
        const bool detailed = module.values.detailed_output;
        s.restore_prev(1);
        if (detailed) s.note("   Note! Redo time step with Time Slicing");
    } else {
        // Level n+1 restarts from level n: the advance made at the end of the previous step is
        // undone by the first sub-step.
        if (module.values.detailed_output) s.note("   Note! Time Slicing");
    }
    // The boundary series (read by time) stand at the step's start again, and the HDF5 rows
    // after it go.
    s.time_restart(module.t_n, module.t_n4);
    n = std::max(n, 1);
    module.level_step = (module.warm_up ? module.dt_w : computation_interval()) / n;
    failed = false;
    largest = 0;
    // A try with as many slices as the limit allows, or the last try, is taken whatever its
    // convergence: all its slices are computed and output.
    const bool taken = n >= module.slice_limit || last_try;
    for (std::int32_t i = 1; i <= n; ++i) {
        US_FLOW_TIME_UPDATE(false, i == 1);
        module.t = module.t_next4;
        TAKE_STEP(module.level_step);
        s.hydro_update(module.t_next4);
        no_finer_try(taken);
        s.solve(module.values, first_step);
        bool failed_i = false;
        std::int32_t n_i = 0;
        US_FLOW_CHECK(first_step, module.values, failed_i, n_i);
        failed = failed || failed_i;
        largest = std::max(largest, n_i);
        no_finer_try(taken || !failed);
        s.results(module.values);
        // A try that fails is done again from the step's start; but once the run has failed
        // (its report written, its results the no-value from here on), nothing finer mends it,
        // and the try stands.
        if (failed && s.unstable()) failed = false;
        if (failed && !taken) return;
        s.hdf(module.t_next);
        s.output(module.values);
        // Each slice accounts for the water of its own time.
        account_water();
        calendar_to_level_solved();
    }
    US_FLOW_TIME_UPDATE(true, false);
    if (module.t > 0) s.mann_jul_init(US_CLOCK::data().current.year);
}

void US_FLOW_TIME_LOOP(bool& first_step, std::int32_t& n) {
    for (int k = 1;; ++k) {
        bool failed = false;
        std::int32_t largest = 0;
        const bool last = n >= module.slice_limit || k >= MOD_US_TIME::MAX_SLICE_TRIES;
        US_FLOW_TIME_SLICE(first_step, n, true, failed, largest, last);
        if (last || !failed) break;
        n = std::min(module.slice_limit, 2 * n);
    }
}

void US_FLOW_TIME(bool& continue_run) {
    US_STEP::Services& s = US_STEP::services();
    take_step_start();
    s.hydro_update(module.t_next4);
    s.groundwater_read();
    module.t = module.t_next4;
    const bool rules_slice = module.flow_slicing || module.window_slicing;
    if (!module.first_step && rules_slice) {
        US_TIME_WINDOW_HYDRO_CRIT(module.t_next4, static_cast<float>(module.level_step),
                                  module.slice_count);
        module.slice_count = std::min(module.slice_count, MOD_US_TIME::MAX_RULE_SLICES);
    }
    bool failed = false;
    std::int32_t tried = 1; // slices of the try that failed
    if (rules_slice && module.slice_count >= 2) {
        std::int32_t largest = 0;
        tried = module.slice_count;
        US_FLOW_TIME_SLICE(module.first_step, tried, false, failed, largest, false);
    } else {
        TAKE_STEP(module.level_step);
        no_finer_try(!module.slicing);
        s.solve(module.values, module.first_step);
        std::int32_t n = 0;
        US_FLOW_CHECK(module.first_step, module.values, failed, n);
        no_finer_try(!failed);
        s.results(module.values);
        if (failed && s.unstable()) failed = false;
        if (!failed) {
            s.hdf(module.t_next);
            s.output(module.values);
            account_water();
            calendar_to_level_solved();
            US_FLOW_TIME_UPDATE(true, false);
            if (module.t > 0) s.mann_jul_init(US_CLOCK::data().current.year);
        }
    }
    // The step is done again in twice as many slices as the try that failed, and so on up to
    // the slice limit.
    if (failed) {
        std::int32_t n = std::min(module.slice_limit, 2 * tried);
        US_FLOW_TIME_LOOP(module.first_step, n);
    }
    continue_run = module.t_n + module.level_step / 3.0 < static_cast<double>(module.end_time);
}
