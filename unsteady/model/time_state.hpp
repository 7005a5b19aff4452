// The time state of an unsteady run: the three time levels of the implicit scheme with their
// calendars, the warm-up and slicing settings in force, and what the last step reported. The
// time loop advances it; the solver and the results writers read it.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "unsteady/model/run_clock.hpp"

#include <cstdint>

// The calendar of one time level.
struct LevelCalendar {
    std::int32_t year = 0, month = 0, day = 0, day_of_year = 0;
    double time_of_day = 0;
    std::int32_t daynum = 0, day_of_week = 0;
    std::int32_t hours = 0, minutes = 0, seconds = 0;
};

// A boundary location whose flow change limits the step: its node, its reach-end hydrograph
// record (whose flow at the new time is the reference) and the change it allows over a slice.
struct FlowCriterion {
    bool on = false;
    std::int32_t node = 0;
    std::int32_t record = 0;
    float allowed_change = 0;
};

// The values the solver sets for one step (or sub-step) and the result routines read.
struct StepValues {
    float slice_time = 0;             // time of the last results
    std::int32_t slice_number = 0;    // iteration count of the last results
    std::int32_t iteration = 0;       // iterations used
    std::int32_t iteration_limit = 0; // maximum iterations in force
    std::int32_t current_iteration = 0;
    std::int32_t abort_iteration = 0;
    std::int32_t last_iteration = 0;  // last iteration started
    bool threshold_reachable = false; // handed to the minimum-error fall-back
    bool converged = false;
    // Solver state read after the solution.
    bool trouble = false;         // the stability check failed in this step
    bool detailed_output = false; // the step writes detailed output
};

namespace MOD_US_TIME {
inline constexpr int DEFAULT_ITERATION_THRESHOLD = 18;
inline constexpr int DEFAULT_SLICE_LIMIT = 8;
inline constexpr int MAX_RULE_SLICES = 10; // slices the flow-change and window rules may ask
inline constexpr int MAX_SLICE_TRIES = 11;

struct Module {
    // Time levels (hours from the simulation start) and their 4-byte copies.
    double t_prev = 0, t_n = 0, t_next = 0;
    float t_prev4 = 0, t_n4 = 0, t_next4 = 0;
    // Levels n and n+1 in simulation time, the clock of what the run continues: a run from its
    // initial conditions starts the simulation, and they equal t_n and t_next; a hotstart
    // continues the simulation of the run that wrote its file, from that run's time of the
    // step it wrote at (`sim_origin`, this run's time 0), adding the same steps, so that both
    // runs reach the same number to the last bit at the same step. What is timed across a
    // restart (the look-back history of the rules) is reckoned in it and needs no shift.
    double sim_origin = 0, sim_n = 0, sim_next = 0;
    float t = 0; // current time: the level being or last solved
    // The step the levels advance by, from t_n to t_{n+1}: the next step to be solved once the
    // levels have moved on. The step in force, which the run reads, is the run clock's.
    double level_step = 0;
    double dt_w = 0; // warm-up step
    std::int32_t n_warm = 0;
    std::int32_t warm_counter = 1;
    bool warm_up = true;
    float ramp = 0; // lateral-structure ramp factor of the warm-up
    bool first_step = true;
    bool hotstart = false;
    LevelCalendar cal_prev, cal_n, cal_next;
    float end_time = 0; // hours from the start
    // Time slicing.
    bool slicing = false;
    std::int32_t iteration_threshold = DEFAULT_ITERATION_THRESHOLD;
    float min_slice_step = 0;
    std::int32_t slice_limit = DEFAULT_SLICE_LIMIT;
    bool slice_limit_after_warm_up = false; // the limit was set again for the main step
    bool window_slicing = false;
    float window_start = 0, window_end = 0, window_step = 0;
    bool flow_slicing = false;
    Vec1<FlowCriterion> criteria;
    std::int32_t slice_count = 0; // kept from step to step
    StepValues values;
};
extern rt::ModuleStore<Module> data;
} // namespace MOD_US_TIME

// The run's calendar at time level LEVEL; the date text (rebuilt only when a day passes) is the
// run's current one.
RunCalendar calendar_at(const LevelCalendar& level);
