// End-of-profile results of the storage areas: volume and surface area at the profile's
// water surface, the connection flows with their inflow and outflow totals, the storage
// area's records in the results file and its time-series result record.
#pragma once

#include "results/output_path.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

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
