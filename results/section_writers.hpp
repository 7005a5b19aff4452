// The record writer at the end of the output path: the dispatch to the structure writers and
// the twelve records of a cross section with their read-modify-write rules over the passes
// of a profile, and the 21 flow-distribution records.
#pragma once

#include "results/output_path.hpp"
#include "results/output_records.hpp"

#include <cstdint>

// Writes the node's records for one output call (the work copies and derived values of op).
void OP_WRITE(int unit, int profile, OutputBlock& loc, OutputKind& kind, OutputControl& ctrl,
              JobControl& job, NodeRecord& node, RegimeRecords& regime, ModOp& op);

// The 21 flow-distribution records from `first`: seven groups of three records (boundary
// stations 0-45, then conveyance share, area, wetted perimeter, flow, hydraulic depth and
// velocity of slices 1-45).
void OP_W_Q_D(int unit, std::int64_t first, const XS_RESULT& res);

// Records of the flow-distribution output.
inline constexpr int QD_RECORDS = 21;
inline constexpr int QD_GROUPS = 7;
inline constexpr int QD_SLICES_WRITTEN = 45;
// Records of a cross section's block.
inline constexpr int XS_RECORDS = 12;
