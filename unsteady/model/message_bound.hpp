// The lines the time steps write into the message file (the iteration tables, detailed output,
// warnings), bounded per step and per run: a setting that asks for a line at every iteration of
// every step (a stage tolerance no step meets, diagnostics from the first iteration) filled the
// disk at tens of megabytes a second. From the first step to the end of the run the message
// unit is gated: a step writes at most STEP_LINES lines and the run at most RUN_LINES; past
// either bound the lines are left out and counted, and one line says how many: at the first
// line of the next step for a step's, at the end of the steps for the run's (whose bound, once
// reached, also ends the steps' notes).
#pragma once

#include "runtime/module_store.hpp"

namespace MESSAGE_BOUND {

inline constexpr long STEP_LINES = 1000;
inline constexpr long RUN_LINES = 100000;

struct Module {
    int unit = 0;
    bool active = false;
    double step = 0;    // the time level t_{n+1} of the step the lines belong to
    long in_step = 0;   // lines of the step written
    long in_run = 0;    // lines of the run written
    long step_left = 0; // lines of the step left out
    double step_left_at = 0;
    long run_left = 0; // lines left out in all
};
Module& data();

// From the first step on, the lines written to UNIT count; the bounds apply.
void start(int unit);
// At the end of the steps: the last step's and the run's lines left out are told, and the unit
// is free again.
void finish();

} // namespace MESSAGE_BOUND
