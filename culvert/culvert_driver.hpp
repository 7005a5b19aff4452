// The culvert node computation: for one total flow, the upstream energy that passes it (a
// subcritical pass) or the downstream state that the known upstream energy gives (a
// supercritical pass), through the culvert groups alone, with the road weir, with gates, or
// over the weir alone, and the answer stored in the culvert result records.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "shell/model/network_records.hpp"

// The node computation for the total flow Q. Before the call the caller fills the case: the
// node record (culvert_node_from_store and its own settings: option code and value, energy
// tolerance, iteration limit, weir floor and crest, encroachment stations), the group records
// (as the model data's getter gives them), the known section's properties, both bounding
// sections with their properties, the road weir and the work record's caller flags (no flow,
// culvert closed, skip, reversed flow, per-profile structure flag, encroachments present).
// ANSWER_EG: the resulting upstream energy; WEIR_ONLY: set while the weir alone carries the
// flow (restored to its entry value before return).
void CULVERT(Real Q, JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime,
             Real& ANSWER_EG, bool& WEIR_ONLY);
// Node set-up.
void C_BEG(Real Q, JobControl& job, NodeRecord& node, CulvertCase& c);
// The group records and bounding sections of a reversed-flow computation put back.
void culvert_undo_reversal(CulvertCase& c);
