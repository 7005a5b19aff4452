// READ_BEG: the blocks of the run input file between the size records and the first node: the
// job header, computation options, coefficient sets, friction-slope record, profiles and their
// flows (or the flow series of a sediment-transport run), the water-surface change locations,
// then the junctions, the reaches with their boundaries, the assignment of nodes to reaches,
// encroachments, observed water surfaces, Manning n adjustments and levee breaches.
#pragma once

#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// Reads the blocks into the job-control record, the reach and junction records, the three
// option records and the stores of the model data. Never returns on an input error.
void READ_BEG(SizeRecord& size, int geometry_unit, int flow_unit, JobControl& job,
              Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
              SeFilterOptions& se_options, FlowDistOptions& qd_options, StdStepOptions& ss_options);

// Says, one warning line each, which flows of the profiles the computation takes otherwise than
// given: a negative flow, which a node computes as at most 0.1 (flow_floor), naming the
// profile, the node and both values. Called once the nodes are read.
void REPORT_SUBSTITUTED_FLOWS(const JobControl& job);
