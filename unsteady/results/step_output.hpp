// Per-step output of an unsteady run for the results writer: the hydrograph record of
// scratch.001 at hydrograph output times, the stage and flow profiles of scratch.023 at profile
// times, and the preset of the structures' best result values to the no-value of the files.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string_view>

namespace UN_STEP_OUTPUT {
struct Store {
    // Target date of the monthly profile mode (profile interval 744 hours), taken from the
    // first call's arguments and moved on by one calendar month each time it is reached.
    bool target_set = false;
    std::int32_t target_year = 0, target_month = 0, target_day = 0;
};
extern rt::ModuleStore<Store> store;
} // namespace UN_STEP_OUTPUT

// The no-value of the scratch files and stored values.
inline constexpr float SCRATCH_NO_VALUE = -901.0f;

// True when the level T (hours) just solved gets a hydrograph record: when a hydrograph output
// time lies less than one computation step from it (OUTPUT_TIMES::hydrograph_record_due).
bool WRITE_TO_TOV(double T);
// The end-of-step output: at hydrograph record times the record of scratch.001 and the
// connection group of scratch.004 together, at profile times the profiles of scratch.023. The
// three arguments start the monthly profile mode's target date.
void WRITE_PROF(int year, int month, int day);
// One profile block on `unit`. Values that are not numbers or exceed 1e15 in magnitude are
// written as -901.0; the caller's values are left as they are.
void WPROFILE(std::string_view A, std::string_view B, std::string_view C, std::string_view D,
              std::string_view E, std::string_view F, std::string_view station_units,
              std::string_view value_units, int NP, const Text<8>* labels, const R4* values,
              int unit);
// Presets the best set's structure result values to -901.0.
void U_TOV();
// Before a repeated pass of the run: scratch.001 rewound and its header read back, so that the
// next time record replaces the first one; scratch.004 rewound.
void RESTART_OUTPUTS();
// Nothing is written at the end of the run beyond the profiles and hydrographs.
void WRITE_MAXIMUMS_FILE();
