// The structure services the profile computation calls: the internal-boundary dispatch of a
// structure node, the per-profile start of a lateral structure, the lateral-structure flows
// after a pass, the navigation-dam control and the pump stations of a profile.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

// Solves structure node `node` (node types 2 and above) during a reach pass: its answer goes
// into the pass state's previous-section records and the node's results are written.
void INTBOUND(int node, JobControl& job, NodeRecord& node_record, Vec1<ReachRecord>& reaches,
              PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              MSG_FLAGS& flags);
// Start of a lateral structure for the profile; may change the node record's type.
void MLAT_BEG(int node, NodeRecord& node_record, int profile);
// The lateral-structure flows after a pass; SETTLED tells whether they changed.
void MLW_Q_T(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
             bool& SETTLED);
// Navigation-dam control of one inline structure; clears SETTLED when the dam changed.
void NAV_DAM_CON(JobControl& job, IwRecord& structure, IwWork& work, bool ITERATION_LIMIT,
                 bool& SETTLED);
// All pump stations of the profile; SETTLED tells whether their flows changed.
void PUMP(JobControl& job, Vec1<PumpWork>& work, bool ITERATION_LIMIT, bool& SETTLED);
