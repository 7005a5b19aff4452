// The opening analysis of culvert, bridge and multiple-opening nodes: the flow through one or
// more openings between two internal cross sections and the bounding section it produces.
#pragma once

#include "results/output_path.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Solves opening node NODE from the KNOWN state; the state of the bounding section it places
// goes into KNOWN (and FRESH), and NODE is left on that section.
void I_OPEN(int& node, JobControl& job, NodeRecord& node_record, XS_HYD_STATE& known,
            XS_HYD_STATE& fresh, RegimeRecords& regime, MSG_FLAGS& flags);
