// Floodplain encroachment: the driver that runs around every standard step of an encroached
// section, the external-boundary form, the read-back of the stations in force and the
// sediment blocks of a movable-bed section.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Pass codes of ENCROACH.
inline constexpr int ENCR_BEFORE_STEP = 0;
inline constexpr int ENCR_AFTER_STEP = -1;

void ENCROACH(JobControl& job, NodeRecord& node, int pass_code, StepControl& step, XS_WORK& xs,
              XS_COMP& comp, XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss,
              XS_RESULT& res, XS_HYD_STATE& cur, CritResult& crit, StepResult& result,
              MultiSolution& multi, RegimeRecords& regime, MSG_FLAGS& flags);
void EXT_ENCR(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              RegimeRecords& regime, MSG_FLAGS& flags, EndBoundary& boundary);
void ENCR_XS(JobControl& job, NodeRecord& node, XS_WORK& xs);
// Raises the computational line to each encroachment block's top.
void ENCR_SE(BlockRecord& blocks, XS_WORK& xs);
