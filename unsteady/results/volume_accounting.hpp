// The water balance of an unsteady run: volumes stored in the reaches and storage areas at the
// start and end, and the volumes that crossed the network's outside boundaries, came in as
// lateral inflow, were exchanged with groundwater or diverted out of the system, in acre-feet
// (cubic feet / SQUARE_FEET_PER_ACRE, the cubic feet of an acre-foot). The end of the run prints
// the balance and its error.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/constants.hpp"

#include <cstdint>
#include <string>

namespace VOLUME_ACCOUNTING {
struct Sums {
    R4 us_inflow = 0, ds_outflow = 0, diversions = 0, lateral = 0, groundwater = 0;
    R4 start_reach = 0, start_storage = 0, final_reach = 0, final_storage = 0;
    // The run went unstable: the balance stands as it was then, and the steps after it, whose
    // flows and stages hold the no-value, add nothing.
    bool closed = false;
    float closed_at = 0; // hours
    // The percent error of the balance at the end of the run.
    R4 percent_error = 0;
};
// A run whose balance is off by more than this (percent of the water it measures against) did
// not conserve its water: it ends saying so, with the status of incomplete results.
inline constexpr R4 VOLUME_ERROR_LIMIT_PERCENT = 1.0f;
// The balance of the run that ended is off by more than the limit (a run that went unstable
// says so already).
bool volume_error_beyond_limit();
extern rt::ModuleStore<Sums> sums;

// Hooks called by: the balance of volume_accounting.cpp alone.
// What the balance reads of structures and groundwater; the run reads the model data and the
// result records, tests put their own in place.
struct Hooks {
    int (*lateral_count)() = nullptr;
    bool (*lateral_diverts)(int s) = nullptr; // discharges neither into a reach nor a storage area
    Real (*lateral_flow)(int s) = nullptr;
    int (*pump_count)() = nullptr;
    bool (*pump_diverts)(int p) = nullptr; // its water leaves the system
    Real (*pump_flow)(int p) = nullptr;
    int (*groundwater_count)() = nullptr;
    Real (*groundwater_flow)(int g) = nullptr; // a link's total seepage out of the river
    bool metric = false;
    static Hooks start(); // the model data and the result records
};
extern rt::ModuleStore<Hooks> hooks;
// Total k of the accounting as a repeated step saves and a restart file carries it: 1
// groundwater, 2 upstream inflow, 3 lateral inflow, 4 diversions, 5 downstream outflow.
inline constexpr int TOTALS = 5;
R4& total(int k);
} // namespace VOLUME_ACCOUNTING

// Thousands of cubic metres per acre-foot.
inline constexpr Real ACRE_FEET_TO_1000_M3 = static_cast<Real>(1.2334818);

void STARTING_VOLUME();
void INFLOW_ACCOUNTING();
void ENDING_VOLUME();
void FINAL_VOLUME_ACCOUNTING();
// Closes the balance of a run that went unstable in the step ending at T (hours), before its
// flows and stages are replaced by the no-value: the step's flows are counted (the starting
// volumes taken when it ends at time 0) and the final volumes are those of its state.
void CLOSE_VOLUME_ACCOUNTING(float T);
void RCHVOL(int reach, R4& volume);
void ADD_UB_FLOW();
void SUB_DB_FLOW();
void ADD_LW_INFLOW();
void ADD_PUMP_INFLOW();
void ADD_LAT_INFLOW();
// What internal boundaries held to observed data gave the network in the step: one held to a
// stage above and a flow below passes on more (or less) than reaches it, and the difference is
// counted with the lateral inflows.
void ADD_OBSERVED_INFLOW();
void ADD_GROUNDWATER_INFLOW();
void LOSS_ACCOUNTING(Real flow);
// "YES" or "NO " by the switch.
void CYESNO(std::string& text, int& length, bool on);
