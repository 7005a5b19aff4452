// The two shortcuts of the critical-depth search: the three-point parabolic search of a simple
// section and the run-long table of earlier answers.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// The three-point parabolic search of a simple section. On acceptance CRIT.KNOWN and CONVERGED
// are set; RES holds the state of the last evaluation.
void CRIT_PAR(const JobControl& job, Real Q, const CritOptions& opt, XS_WORK& copy,
              CritResult& crit, XS_RESULT& res, MSG_FLAGS& own);
// The run-long table of earlier answers: with OPT.TABLE_INIT it (allocates and) empties the
// table; otherwise STORE false looks the section's entry up (FOUND when it is still a local
// minimum of the energy curve; its flags go into OWN and FLAGS) and STORE true keeps the answer
// of CRIT with the flags of OWN.
void CRIT_TAB(const JobControl& job, bool STORE, Real Q, const CritOptions& opt, XS_WORK& copy,
              XS_COMP& comp, CritResult& crit, XS_RESULT& res, bool& FOUND, MSG_FLAGS& flags,
              MSG_FLAGS& own);
