// The solver's message context (MOD_DEBUG) and its run flags.
//
// MOD_DEBUG keeps what the solver's messages quote: the step name (what the solver is doing,
// "During Matrix Reduction"), the location text (the boundary or structure being assembled)
// and the iteration number of the current time step.
//
// UN_SOLVER keeps the flags the iteration raises and the time-step driver and the result
// writers read: run failed (never cleared), unstable iteration, detailed output, the
// extrapolation flags of the property look-ups and the flow-split convergence flag.
#pragma once

#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string_view>

// The unsteady message file.
inline constexpr int UNSTEADY_MESSAGE_UNIT = 16;

namespace MOD_DEBUG {
struct Store {
    Text<64> step_name;
    Text<80> location;
    std::int32_t iteration = 0;
};
Store& store();
void reset();
} // namespace MOD_DEBUG

void SET_NAME(std::string_view text);
void SET_NAMEB(std::string_view text);
void SET_ITER(int iteration);

namespace UN_SOLVER {
struct Flags {
    bool run_failed = false;
    Real failure_time = 0;
    bool unstable_iteration = false;
    bool detailed_now = false;
    bool in_solver = false;
    bool rating_extrapolated = false;
    bool below_invert = false;
    bool above_table = false;
    bool above_table_saved = false; // the above-table flag of the minimum-error iteration
    bool split_converged = true;
    bool table_overflow = false;
};
Flags& flags();
void reset();
} // namespace UN_SOLVER

// True when VALUE lies within TOLERANCE of the nearest whole multiple of INTERVAL (the
// multiple rounded half away from zero).
bool LRICLOSE(Real value, Real interval, Real tolerance);

// Writes one list-directed line to the unsteady message file when it is open; the solver's
// reports never stop a run for want of a message file.
void un_message(std::string_view text);
