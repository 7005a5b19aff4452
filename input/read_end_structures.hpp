// The structure steps of the end of reading, once the whole network is known.
#pragma once

#include "input/structure_rows.hpp"
#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

// The steps of the end of reading that complete structures once the whole network is known:
// attaching levee breaches to their structures; setting up lateral structures and linking the
// nodes of hydraulic connections (ending the run after lateral-structure length errors); and
// resolving the node references of pump stations.
void READ_END_BREACHES(JobControl& job, SizeRecord& size, int nnodes);
void READ_END_LINKS(JobControl& job, SizeRecord& size, int nnodes, ReadCounter& counts);
void READ_END_PUMPS(JobControl& job, SizeRecord& size, int nnodes, ReadCounter& counts);

// The set-up of the lateral structure at node i once the network is known: its crest summary,
// its working crest, its section tables and segments. A structure that does not fit its reach
// sends its lines and sets `length_error`; one that spans too many sections ends the run.
void READ_END_LW(JobControl& job, SizeRecord& size, int i, int nnodes, Vec1<NodeRecord>& nodes,
                 Vec1<ReachRecord>& reaches, LwRecord& lateral, bool& length_error);
