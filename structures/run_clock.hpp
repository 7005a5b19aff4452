// What the pump rules and the operation rules read of an unsteady simulation: its clock at three
// time levels, whether it is computing its initial conditions, and its per-section solver values.
// The unsteady program fills them; in the steady program they keep their start state and the
// rules that would read them are never reached.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// One time level of the clock.
struct ClockLevel {
    std::int32_t julian = 0; // day number
    std::int32_t year = 0, month = 0, day_of_year = 0, day = 0;
    std::int32_t day_of_week = 0; // 1 Sunday .. 7 Saturday
    std::int32_t hour = 0, minute = 0, second = 0;
    double hour_of_day = 0; // fractional
    float sim_hour = 0;     // hours since the simulation began
};

// The solver's values of one cross section.
struct SolverSection {
    Real ws_start = 0, q_start = 0;   // at the start of the step
    Real ws_change = 0, q_change = 0; // of the current iteration
    Real ws_best = 0, q_best = 0;     // changes of the best iteration
    Real ws_prev = 0, q_prev = 0;     // of the previous step
    Real ws_prev_change = 0, q_prev_change = 0;
    Real ws_error = 0, q_error = 0; // current errors
    Real ws_error_best = 0, q_error_best = 0;
    Real ws_error_prev = 0, q_error_prev = 0;
};

namespace MOD_RUN_CLOCK {
struct Store {
    // Level 1 the previous time level, 2 the level being computed, 3 the one before level 1.
    Fix1<ClockLevel, 3> level{};
    bool initial_conditions = false; // the unsteady run computes its initial conditions
    bool iterating = false;          // the solver iterates inside a time step
    Vec1<SolverSection> section;     // per cross section (section slot)
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_RUN_CLOCK
