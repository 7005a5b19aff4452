// The profile loop: every profile of a job (or the one profile a sediment run presets) is
// prepared (flows, per-profile structure state, junction ratios) and computed over the network,
// and the storage-area, best-structure and HDF5 results follow.
#pragma once

#include "profile/encroachment.hpp"
#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// The run's step-control record and critical-depth tolerance from the computation options as
// read: option A the water-surface tolerance, B the largest residual of a subcritical step, G
// (B / 3) that of a supercritical step, "SSTEP NTRIALS" the trial limit, option C the
// critical-depth tolerance.
void prepare_step_options();

void PROF_INI(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              MSG_FLAGS& flags);
// Flows of every node from the boundary and lateral inflow series (computed flows).
void PROF_INI_FLOW_SOLVE(JobControl& job, Vec1<ReachRecord>& reaches,
                         Vec1<JunctionRecord>& junctions, Vec1<Real>& q_node, Vec1<Real>& q_change);
// The share of a junction's flow that goes into a downstream reach whose input flow is q, of
// the nd downstream reaches whose input flows sum to ds_sum; an even split without flows.
Real flow_ratio(Real q, Real ds_sum, int nd);
// The message lines that tell that the split-flow optimisation of the current profile did not
// converge (the run goes on).
void report_split_not_converged(const JobControl& job);
// Start-of-profile flow of a hydraulic-connection node.
void MSP_BEG(NodeRecord& node);

// Computes all profiles of the job and stores their results.
void PROFILE(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
             Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
