// The log file's listing of a bridge computation: the answer of each low-flow and high-flow
// method as it is computed, and the final choice.
#pragma once

#include "bridge/bridge_records.hpp"

// The listing of the method being computed (`log_method`), or with FINAL_LINES the final lines.
void B_D_LOG(BridgeRecords& b, bool final_lines);
