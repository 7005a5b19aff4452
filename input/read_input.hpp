// The entries of the input reader that the run sequence calls: the size records, the whole
// model, and the hook in which the unsteady program reads its unsteady-flow records.
#pragma once

#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// Reads the version record and the counts and flags of the input file into the size record and
// the job-control record; returns the log-file flag.
void READ_SIZ(JobControl& job, bool& log_flag);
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
