// Split-flow optimisation, the settling of lateral-structure, pump, navigation-dam and
// connection flows between the passes of a profile, and groundwater interflow. The network
// passes call them after each counted pass; each leaves a converged or settled flag.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// Flow splits at the split-flow junctions; with FIRST_CALL set (start of a profile) only their
// records are initialised.
void SPLIT_Q(JobControl& job, XS_WORK& xs, XS_RESULT& res, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, RegimeRecords& regime, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags);
// Outflows of storage areas into reaches with the storage-outflow flag.
void REACH_Q(JobControl& job, NodeRecord& node, Vec1<ReachRecord>& reaches, bool FIRST_CALL,
             bool ITERATION_LIMIT, bool& CONVERGED, int PASS, MSG_FLAGS& flags);
// Rebuilds every node's flow from the reach start flows, the flow changes and the current
// exchanges, passes the flows through the junctions and forces a full new pass.
void NET_V_Q(JobControl& job, NodeRecord& node, XS_WORK& xs, XS_RESULT& res,
             Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions, PassState& pass,
             RegimeRecords& regime, MSG_FLAGS& flags);
// Solves the hydraulic connections again; clears the special-node flag while one is unsettled.
void SP_CONN(JobControl& job, NodeRecord& node, MSG_FLAGS& flags);
void M_PUMP(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
            bool& SETTLED);
void M_NAV_DAM(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
               bool& SETTLED);
void M_GW(JobControl& job, bool ITERATION_LIMIT, MSG_FLAGS& flags, bool& SETTLED);
// Totals of the groundwater interflows of every connection.
void GW_SUM_A();
// Interflow between river and groundwater for the stretch ending at NODE.
void BCKWTR_GW(int node, const SectionSummary& ss, const XS_HYD_STATE& prev,
               const XS_HYD_STATE& cur);
