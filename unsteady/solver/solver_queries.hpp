// What the time-step driver and the run control ask of the solver after a step.
#pragma once

#include "runtime/real.hpp"

#include <cstdint>

bool solver_trouble();            // the last step's stability test failed (unstable iteration)
bool solver_detailed_output();    // detailed output applied to the last step
bool solver_unstable();           // the run has failed
float solver_instability_value(); // the time (hours) at which the run failed
float point_flow(int point);      // the current flow at a computation point
float node_flow(int node);        // the current flow at a model node's computation section
int connection_count();           // the internal boundaries of the network
// Volume of storage area S at STAGE (the table position is not needed: the tables are short).
Real SAVOL(int storage_area, double stage, std::int32_t& table_position);
