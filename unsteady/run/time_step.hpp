// One time step of the unsteady simulation: the three time levels of the implicit scheme with
// their calendars, the warm-up steps and the lateral-structure ramp, and time slicing (a step
// repeated in smaller sub-steps when its boundary flows change fast, when it lies in a slicing
// window, or when the solver needed too many iterations).
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "unsteady/run/run_clock.hpp"

#include <cstdint>
#include <string_view>

// The calendar of one time level.
struct LevelCalendar {
    std::int32_t year = 0, month = 0, day = 0, day_of_year = 0;
    double time_of_day = 0;
    std::int32_t daynum = 0, day_of_week = 0;
    std::int32_t hours = 0, minutes = 0, seconds = 0;
};

// A boundary location whose flow change limits the step.
struct FlowCriterion {
    bool on = false;
    std::int32_t node = 0;
    float reference_flow = 0;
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
    float t = 0; // current time: the level being or last solved
    double dt = 0;
    float dt4 = 0, dt_prev4 = 0;
    float step_seconds = 0;
    double dt_main = 0; // computation interval
    double dt_w = 0;    // warm-up step
    std::int32_t n_warm = 0;
    std::int32_t warm_counter = 1;
    bool warm_up = true;
    float ramp = 0; // lateral-structure ramp factor of the warm-up
    bool first_step = true;
    bool hotstart = false;
    LevelCalendar cal_prev, cal_n, cal_next;
    // Copies of the current calendar taken at the start of a step, for a repeat.
    double saved_time_of_day = 0;
    std::int32_t saved_year = 0, saved_month = 0, saved_day = 0;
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
    // The last step ran in slices, each of which did its own volume accounting.
    bool accounted_in_slices = false;
    StepValues values;
};
Module& data();
void reset();
} // namespace MOD_US_TIME

// What a step calls outside this group: the solver, the boundary series, the result routines
// and the state save. The run uses the system's routines; tests put their own in place.
namespace US_STEP {
struct Services {
    void (*hydro_update)(float t) = nullptr;
    void (*groundwater_read)() = nullptr;
    void (*solve)(StepValues& v, bool& first_step) = nullptr;
    void (*results)(StepValues& v) = nullptr;
    void (*hdf)(double t_next) = nullptr;
    void (*output)(StepValues& v) = nullptr;
    void (*save_prev)(int slot) = nullptr;
    void (*restore_prev)(int slot) = nullptr;
    void (*time_restart)(double t, float t4) = nullptr;
    void (*mann_jul_init)(int year) = nullptr;
    float (*node_flow)(int node) = nullptr;   // current computed flow at a node
    void (*note)(const char* text) = nullptr; // a line of the message file
    // What the time loop does around each step.
    bool (*unstable)() = nullptr; // the run went unstable
    void (*restart_write)(int unit, std::string_view name, int year, int month, int day,
                          bool scratch) = nullptr;
    void (*write_prof)(int year, int month, int day) = nullptr;
    void (*inflow_accounting)() = nullptr;
    void (*starting_volume)() = nullptr;
    // What the results of a step call.
    void (*use_change_at_min_err)(float t, std::int32_t& iterations, bool reachable) = nullptr;
    void (*update_unknowns)() = nullptr;
    void (*check_backwater)() = nullptr;
    void (*nodes_missing)() = nullptr; // node flows and stages of an unstable run: -901
    void (*u_tov)() = nullptr;
    // What a repeated pass of the ungaged-inflow estimation restarts from.
    void (*read_restart)(bool scratch) = nullptr;
    void (*rewind_outputs)() = nullptr;
};
Services& services();
// Back to the system's routines.
void reset();
} // namespace US_STEP

// The slice limit of a step: whole minimum slice steps in it (never below 1).
std::int32_t slice_limit_for(double dt, float min_slice_step);
// The warm-up ramp factor of the lateral structures after a warm-up step leaves c steps.
float ramp_factor(std::int32_t n_warm, std::int32_t c, float previous);

void US_FLOW_TIME(bool& continue_run);
void US_FLOW_TIME_UPDATE(bool new_step, bool repeat);
void US_FLOW_GET_TIME_DELTA();
void US_TIME_WINDOW_HYDRO_CRIT(float t_next, float dt, std::int32_t& n);
void US_FLOW_CHECK(bool first_step, const StepValues& v, bool& failed, std::int32_t& n);
void US_FLOW_TIME_SLICE(bool& first_step, std::int32_t n, bool retry, bool& failed,
                        std::int32_t& largest);
void US_FLOW_TIME_LOOP(bool& first_step, std::int32_t& n);
// Takes the steps, the warm-up, the end time and the slicing settings from the run's settings.
void US_TIME_FROM_SETTINGS();
// Sets the three time levels and their calendars to the start of the run (the warm-up start,
// or time 0 of a hotstart).
void US_CLOCK_START();
