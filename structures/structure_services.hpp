// Services of the culvert and gate solvers that the structure computations call. Until the
// culvert subsystem provides them they stop the run naming what is missing.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/structure_records.hpp"

// Flow through the gate groups of a structure. Flow mode (FLOW_MODE true): from the upstream
// STAGE and energy EG_US against the tailwater (EG_DS, TW), the total flow Q and the number of
// flowing groups. Stage mode: the upstream STAGE at which the active groups pass Q. Fills the
// groups' result entries.
void WI_GATE(JobControl& job, int n_groups, Fix1<GateGroup, GATE_GROUPS_MAX>& gates,
             Fix1<GateResult, GATE_GROUPS_MAX>& out, Real EG_US, Real EG_DS, Real TW,
             bool FLOW_MODE, Real& STAGE, Real& Q, int& n_flowing, bool& gate_control,
             MSG_FLAGS& flags);
