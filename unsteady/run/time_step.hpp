// One time step of the unsteady simulation: the three time levels of the implicit scheme with
// their calendars, the warm-up steps and the lateral-structure ramp, and time slicing (a step
// repeated in smaller sub-steps when its boundary flows change fast, when it lies in a slicing
// window, or when the solver needed too many iterations).
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/time_state.hpp"

#include <cstdint>
#include <string_view>

// US_STEP::Services called by: time_step.cpp, time_loop.cpp and step_results.cpp.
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
    float (*node_flow)(int node) = nullptr; // current computed flow at a node
    // The flow of reach-end hydrograph RECORD at the time its series was last brought to.
    float (*boundary_flow)(int record) = nullptr;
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
    void (*close_accounting)(float t) = nullptr; // the water balance of an unstable run
    void (*nodes_missing)() = nullptr;           // node flows and stages of an unstable run: -901
    void (*u_tov)() = nullptr;
    // What a repeated pass of the ungaged-inflow estimation restarts from.
    void (*read_restart)(bool scratch) = nullptr;
    void (*rewind_outputs)() = nullptr;
    // The system's routines (the start state: a reset brings them back).
    static Services start();
};
extern rt::ModuleStore<Services> services;
} // namespace US_STEP

// The slice limit of a step: whole minimum slice steps in it (never below 1; the default
// without a minimum slice step, 0 or unset).
std::int32_t slice_limit_for(double dt, float min_slice_step);
// The slices a slicing window asks of a step of DT hours: whole slice steps in it (0 without a
// slice step above 0), before the limit of the window's count.
std::int32_t window_slices(float dt, float slice_step);
// The warm-up ramp factor of the lateral structures after a warm-up step leaves c steps.
float ramp_factor(std::int32_t n_warm, std::int32_t c, float previous);

void US_FLOW_TIME(bool& continue_run);
void US_FLOW_TIME_UPDATE(bool new_step, bool repeat);
void US_FLOW_GET_TIME_DELTA();
void US_TIME_WINDOW_HYDRO_CRIT(float t_next, float dt, std::int32_t& n);
void US_FLOW_CHECK(bool first_step, const StepValues& v, bool& failed, std::int32_t& n);
// One try of a step in N slices (RETRY: a repeat of a step whose try failed). LAST_TRY: the try
// is taken whatever its convergence, as a try at the slice limit is.
void US_FLOW_TIME_SLICE(bool& first_step, std::int32_t n, bool retry, bool& failed,
                        std::int32_t& largest, bool last_try = false);
void US_FLOW_TIME_LOOP(bool& first_step, std::int32_t& n);
// Takes the steps, the warm-up, the end time and the slicing settings from the run's settings.
void US_TIME_FROM_SETTINGS();
// Sets the three time levels and their calendars to the start of the run (the warm-up start,
// or time 0 of a hotstart).
void US_CLOCK_START();
// Sets the three time levels to time 0 and their calendars to the current calendar, for a pass
// that starts again from the state saved at time 0: the pass's first time update then takes
// the step from 0, as the first pass took it after its warm-up.
void US_CLOCK_AT_ZERO();
