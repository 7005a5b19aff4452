// What follows every solution of the network equations (a whole step or a sub-step): the
// changes applied, groundwater fluxes, ungaged-inflow and look-back bookkeeping, the status
// fields and progress of the user interface, the report of steps whose iterations ran out, the
// output time of the HDF5 results and the step's output records.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/text.hpp"
#include "unsteady/run/time_step.hpp"

#include <cstdint>
#include <string>

// The largest changes of a step, as the solver measured them.
struct LargestChanges {
    float xs_change = 0; // largest water-surface change at a cross section
    float xs_wsel = 0;   // and the water surface there
    Text<16> river, reach;
    Text<8> station;
    bool has_storage = false; // the model has storage areas
    float sa_change = 0;      // largest change at a storage area
    float sa_stage = 0;
    Text<16> sa_name;
};

// The largest stage changes of the step just solved, at a cross section and at a storage area,
// with the water surfaces there and the names of the places.
LargestChanges STEP_LARGEST_CHANGES();
// The value that marks a flow or stage an unstable run could not compute.
inline constexpr float NODE_RESULT_MISSING = -901.0f;
// Every section's flow and stage (working and 8-byte) becomes the missing value: the run went
// unstable and what it holds is no result. The solver keeps them so from then on.
void STEP_RESULTS_MISSING();

namespace US_RESULTS {
struct Module {
    // Kept for the whole process, across repeated runs.
    float last_progress = -1;
    bool header_listed = false;
    bool unstable_set = false;
    float length_factor = 1; // shown lengths: 0.3048 when the model is metric
    // The largest changes of the last step (the solver's bookkeeping; tests put their own).
    LargestChanges (*largest_changes)() = STEP_LARGEST_CHANGES;
    // The output time of the step (US_FLOW_HDF): its hours and date, which the step's output
    // (US_FLOW_OUTPUT) hands to the HDF5 output with the solver's values.
    double hdf_hours = 0;
    std::string hdf_date_time;
};
extern rt::ModuleStore<Module> data;
// The shown water-surface changes and stages.
} // namespace US_RESULTS

// The progress of the finished run: the whole bar (negative after an unstable run, as the steps
// send it), unless the last step already sent it.
void FINISH_PROGRESS(bool unstable);

// Decimals of a shown change for an elevation tolerance.
int change_decimals(float tolerance);
// The largest-error line of the iteration report (fields separated by TAB).
std::string largest_error_line(const LargestChanges& c, float xs_tolerance, float sa_tolerance,
                               float length_factor);

void US_FLOW_RESULTS(StepValues& v);
// The output time of the step ending at t_next (its hours and date), which the step's output
// hands to the HDF5 output.
void US_FLOW_HDF(double t_next);
// Whether the run reports connection records (groundwater links, internal boundaries, storage
// areas) at its output times.
bool reports_connections();
// The step's output: the binary results, the HDF5 output time with the solver's values, the
// diagnostics and the connection reports.
void US_FLOW_OUTPUT(StepValues& v);
// Fills the user-interface status fields from the level-n+1 calendar (time of day, date, the
// simulation time and the iterations).
void show_step_status(float t, std::int32_t current_iteration);
