// The node loop of READIN: after READ_BEG it reads the nodes one by one,
// each a header record and the records of its node type, keeps the running offset of every
// node's rows in the steady results file, reads the rating-curve families of structure nodes
// when the run uses them, and hands over to the sediment reader and to READ_END. READ_STO reads
// a storage area; READ_END completes the model without reading further records.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/structure_records.hpp"

// Results rows of a cross section, and of one with flow-distribution output.
inline constexpr int XS_RESULT_ROWS = 12;
inline constexpr int XS_RESULT_ROWS_DISTRIBUTION = 33;
// Results rows of a storage area.
inline constexpr int STORAGE_RESULT_ROWS = 11;

// A storage area (node type 8) after its node header. The location text is its name.
void READ_STO(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
              int unit, int flow_unit, Vec1<StoRecord>& records, ReadCounter& counts);

// The end of reading: final counts into the job record, levee-breach values left unset by the
// file, the structure links, reach names and the work records of the computation.
void READ_END(JobControl& job, SizeRecord& size, int nnodes, Vec1<NodeRecord>& nodes,
              Vec1<ReachRecord>& reaches, ReadCounter& counts);

// The entries the run sequence calls: the whole model, and the hook in which the unsteady
// program reads its unsteady-flow records.
// The unsteady program's input; nothing in the steady program.
void READ_UN(JobControl& job);
// Reads the whole model into the model data, counting in the read-counter record.
void READIN(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
            ReadCounter& read);
// READIN into the model data's own read counter.
void MD_READ(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions);

// A results offset at or after the end of the rows of the last node read: every node's rows,
// whatever its kind, lie below it, so it can size a profile's block of the results file.
int RESULTS_END_OFFSET(const ReadCounter& read);
