// The ice-jam pass of a steady profile: the runs of consecutive ice-jam sections of the
// network and the per-pass ice computation that the network passes repeat until the jams
// settle.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Counts the runs of consecutive ice-jam sections (COUNT) and stores each jam section's ice
// values in its profile record.
void ICE_NUM(Vec1<ReachRecord>& reaches, JobControl& job, XS_WORK& xs, I4& COUNT,
             Vec1<WsProfRecord>& profile_records);
// The run table: first node, last node, next run, previous run (one row per run).
void ICE_ARAY(Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, Mat2<I4>& runs, I4 COUNT,
              XS_WORK& xs);
// One ice pass over the runs; ALL_CONVERGED tells whether every jam has settled.
void ICE(Mat2<I4>& runs, I4 COUNT, JobControl& job, XS_WORK& xs1, XS_WORK& xs2, XS_RESULT& res1,
         XS_RESULT& res2, Vec1<WsProfRecord>& profile_records, bool FIRST_CALL, Vec1<L4>& converged,
         bool& ALL_CONVERGED);
