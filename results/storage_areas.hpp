// End-of-profile results of the storage areas: volume and surface area at the profile's
// water surface, the connection flows with their inflow and outflow totals, the storage
// area's records in the results file and its time-series result record.
#pragma once

#include "results/output_path.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

// Results of a storage area kept in its record (StoRecord), beside the fields the reader fills:
// the water surface of the current profile, the plan area and bottom elevation of the header,
// the elevation-volume curve (cube roots of the volumes) and the connection flows.
namespace STO_OUT {
inline constexpr int WSEL = STO::R_WSEL;
inline constexpr int AREA = STO::R_HEADER_1;   // plan area (given, or from the curve)
inline constexpr int BOTTOM = STO::R_HEADER_2; // elevation of zero volume without a curve
inline constexpr int VOLUME = 4;
inline constexpr int INFLOW = 5;      // total over the connections flowing in
inline constexpr int OUTFLOW = 6;     // total over the connections flowing out
inline constexpr int NET_FLOW = 7;    // inflow - outflow
inline constexpr int CONN_FLOW = 212; // 212-411: flow of connection k, positive into the area
} // namespace STO_OUT
static_assert(STO_OUT::CONN_FLOW + NCON_STORE_MAX - 1 == StoRecord::REALS);
static_assert(STO_OUT::CONN_FLOW > STO::R_VOLUME + STO::CURVE_MAX - 1);

// Completes and writes every storage area's results after the network pass of a profile.
void STORE_OUT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags);
// Writes one storage area's records through the output path.
void ST_OTPUT(JobControl& job, NodeRecord& node, StoRecord& sto, RegimeRecords& regime,
              MSG_FLAGS& flags);
// Volume and surface area at the record's water surface.
void STORE_VOL_AREA(StoRecord& sto);
// Clears the connection flows and the flow totals of every storage area's time-series record
// at the start of a profile (the water surface, area and volume are kept).
void STORE_TOV_ZERO(JobControl& job);
