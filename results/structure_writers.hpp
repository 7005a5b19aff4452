// The records of structure nodes: bridge, culvert (and hydraulic connections solved as
// culverts), multiple opening, inline structure, lateral structure, pump station and storage
// area. Each writer copies its result record into fixed positions of the node's block from
// record F; none computes anything. The bounding cross sections of a bridge or culvert are
// written separately, as cross sections.
#pragma once

#include "results/output_records.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"

#include <cstdint>

// Records of a storage area's block, and the connections it reports.
inline constexpr int STO_RECORDS = 11;
inline constexpr int STO_CONNECTIONS_REPORTED = 25;
// Records of a culvert node before its groups, and per group.
inline constexpr int CULVERT_HEAD_RECORDS = 4;
inline constexpr int CULVERT_GROUP_RECORDS = 5;

void OP_W_BR(int unit, int profile, std::int64_t first, const NodeRecord& node, const MiscOutput& d,
             const BridgeResult& br, const WeirResult& weir);
void OP_W_CLV(int unit, int profile, std::int64_t first, const NodeRecord& node,
              const MiscOutput& d, const OutputControl& ctrl, const CulvertResult& clv,
              const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& weir);
void OP_W_IB(int unit, int profile, std::int64_t first, const NodeRecord& node, const MiscOutput& d,
             const IbResult& ib);
void OP_W_WI(int unit, int profile, std::int64_t first, const NodeRecord& node, const MiscOutput& d,
             const InlineResult& wi, const WeirResult& weir);
void OP_W_WL(int unit, int profile, std::int64_t first, const NodeRecord& node, const MiscOutput& d,
             const LateralResult& wl);
void OP_W_PUMP(int unit, int profile, std::int64_t first, const NodeRecord& node,
               const MiscOutput& d, const PumpResult& pump);
void OP_W_STO(int unit, int profile, std::int64_t first, const NodeRecord& node,
              const MiscOutput& d, const StoRecord& sto);
