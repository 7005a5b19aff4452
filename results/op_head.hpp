// Header of the steady results file.
#pragma once

#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"

// Writes the header records of the steady results file on unit 8 and fills its data records
// with the no-value marker.
void OP_HEAD(OutputBlock& switches, JobControl& job, Vec1<ReachRecord>& reaches);
