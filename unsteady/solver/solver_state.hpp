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

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The unsteady message file.
inline constexpr int UNSTEADY_MESSAGE_UNIT = 16;

namespace MOD_DEBUG {
struct Store {
    Text<64> step_name;
    Text<80> location;
    // A cross section named as the location: its text is made only when a report needs it.
    std::int32_t location_section = 0;
    std::int32_t iteration = 0;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_DEBUG

void SET_NAME(std::string_view text);
void SET_NAMEB(std::string_view text);
// The location is cross section k ("Cross Section" and its river, reach and station). Inline:
// the assembly names every pair's section before its rows are stored.
inline void SET_NAMEB_SECTION(int k) {
    MOD_DEBUG::store().location_section = k;
}
// The location text of the reports: the text set last, or the section set last.
std::string solver_location();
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
    bool above_table_saved = false;  // the above-table flag of the minimum-error iteration
    bool table_extrapolated = false; // some step extrapolated above a table (end-of-run tables)
    bool split_converged = true;
    bool table_overflow = false;
    // Set by the time-step driver before each call of SOLVE: the time of the step (hours
    // from the start of the run), the date and time of day it ends at, and whether the step
    // already runs at the finest time slicing allowed.
    Real time = 0;
    Text<9> date_text;
    double time_of_day = 0;
    bool finest_slicing = false;
    Real change_limit = -1;           // largest stage change of one iteration when positive
    bool detailed_output = false;     // the run's detailed-output switch (cleared when it fails)
    bool detailed_output_set = false; // taken from the run settings once
    bool boundaries_checked = false;  // every reach end has an equation (checked once)
    bool results_missing = false;     // a failed run's flows and stages hold the missing value
    Real length_factor = 1;           // printed lengths: 1, or 0.3048 in a metric run
    Real flow_factor = 1;             // printed flows: 1, or 0.028317 in a metric run
};
extern rt::ModuleStore<Flags> flags;
// The run fails at the step being solved (after its report has been written): its results
// hold no value from this step on, it iterates no more and writes no more detail.
void fail_run_at_this_step();
} // namespace UN_SOLVER

// The iteration measures and the minimum-error record of the current step.
namespace UN_ITER {
struct Store {
    Real XS_WSEL_ERR = 0, XS_FLOW_ERR = 0, SA_WSEL_ERR = 0;
    std::int32_t XS_WSEL_ERR_AT = 1, XS_FLOW_ERR_AT = 1, SA_WSEL_ERR_AT = 1;
    // Values of the previous step (read by the operation rules).
    Real XS_WSEL_ERR_PREV = 0, XS_FLOW_ERR_PREV = 0, SA_WSEL_ERR_PREV = 0;
    std::int32_t iteration_prev = 0;
    // Minimum-error record.
    Real MIN_ERR = UNSET;
    std::int32_t MIN_ERR_ITER = 0;
    Real min_xs_wsel = UNSET, min_xs_flow = UNSET, min_sa_wsel = UNSET;
    std::int32_t min_xs_wsel_at = 1, min_xs_flow_at = 1, min_sa_wsel_at = 1;
    // The sections' corrections of least error hold this iteration's: the first iteration's
    // change measures write them there, and the record of least error takes them as they are
    // (cleared as each iteration starts).
    bool corrections_at_min = false;
};
extern rt::ModuleStore<Store> store;
} // namespace UN_ITER

// True when the model's operation rules read the cross sections' values at the start of a
// step (their changes of least error of the step before among them): a model without rules
// has no reader of those.
bool rules_read_sections();

// The message-file time text of the current step: the date text, three blanks and the time of
// day as hours x 100 + minutes.
std::string step_time_text();

// True when VALUE lies within TOLERANCE of the nearest whole multiple of INTERVAL (the
// multiple rounded half away from zero).
bool LRICLOSE(Real value, Real interval, Real tolerance);

// Writes one list-directed line to the unsteady message file when it is open; the solver's
// reports never stop a run for want of a message file.
void un_message(std::string_view text);
