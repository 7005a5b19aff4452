// One time step (or time slice) of the unsteady network: assemble, solve, measure the changes,
// test stability and convergence, keep the iteration of least error, and repeat.
#pragma once

#include "runtime/real.hpp"

#include <cstdint>

void SOLVE(float& slice_time, std::int32_t& slice_number, std::int32_t& iteration,
           std::int32_t& iteration_limit, std::int32_t& current_iteration,
           std::int32_t& abort_iteration, std::int32_t& last_iteration, bool& threshold_reachable,
           bool& first_step, bool& converged);
// The start-of-step copy of the switching states into their previous-step slots: the measures
// and iteration count of the step before (what the operation rules read as previous values),
// the structure result records, the pump states (a running pump drops its planned down-ramp,
// a stopped one its up-ramp) and the gate openings.
void STEP_COPY_PREV();
// The change measures of the first and of a later iteration. Each tells whether a section's
// solution is not a number or beyond UNSET_LIMIT (what CHECK_STABILITY looks for), found in the
// same pass.
bool MAX_CHANGE_ITER0();
bool MAX_CHANGE_ITERN(int iteration);
void CHECK_STABILITY(int iteration);
void WRITE_MAX_CHANGES(int iteration);
// The heading of the iteration table (time window and column heading).
void WRITE_MAX_CHANGES_HEADING();
// One row of the iteration table for iteration k with the current measures.
void WRITE_MAX_CHANGES_ROW(int iteration);
