// The sediment block after the nodes.
#pragma once

#include "runtime/array.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// The sediment block of a sediment-capacity or sediment-transport run; READ_SED_TRANS reads
// the block of a sediment-transport run.
void READ_SED(JobControl& job, SizeRecord& size, int unit);
void READ_SED_TRANS(JobControl& job, Vec1<ReachRecord>& reaches, SizeRecord& size, int unit);
