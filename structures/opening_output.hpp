// The output of an opening node to the results file.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"

// The node's results into the results file.
void I_OUTPUT(JobControl& job, RegimeRecords& regime, MSG_FLAGS& flags);
// A conveyance opening's four sections into the results file.
void K_OUTPUT(JobControl& job, int k, OutputBlock& loc, RegimeRecords& regime);
