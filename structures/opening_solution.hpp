// The solution of an opening node: the set-up of one node computation, the flow through each
// opening (conveyance by standard steps, culvert, bridge) for its share of the flow, and the
// bounding section the node places.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Solves opening node NODE from the KNOWN state; the state of the bounding section it places
// goes into KNOWN (and FRESH), and NODE is left on that section.
void I_OPEN(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
            XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags);

// Set-up of one node computation.
void I_BEG(JobControl& job, int node, NodeRecord& node_record, RegimeRecords& regime,
           MSG_FLAGS& flags);
// Solves the current opening (the work record's) for its flow from its state; returns its
// upstream energy (UNSET when it was not computed).
Real I_UNIT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags);
Real I_STDSTP(JobControl& job, int k, RegimeRecords& regime);
Real I_CUV(JobControl& job, int k, RegimeRecords& regime);
// Builds the sections of bridge opening K (the faces with the road over them) and, with SOLVE,
// the records of its solution.
void I_BR(JobControl& job, int k, bool solve);
// Fills the internal-boundary result record and the regime records after the node's solve.
void I_END(JobControl& job, Real us_eg, RegimeRecords& regime, MSG_FLAGS& flags);
