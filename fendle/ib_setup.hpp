// The dispatch of an internal-boundary node to the builder of its rating-curve family, and the
// set-up routines that prepare what the builders work on: the structure's bounding cross
// sections, its encroachments, the limits and lowest elevations of its openings, and its own
// records.
#pragma once

#include "runtime/array.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/structure_records.hpp"

// Builds family F of FAMILIES for internal-boundary node NODE (record NODE_RECORD, its step
// data NODE_DATA).
void HINTBND(int node, JobControl& job, NodeRecord& node_record, StepControl& node_data,
             Vec1<RcFamilyRecord>& families, int f, Vec1<WsProfRecord>& profile_records,
             MSG_FLAGS& flags);
