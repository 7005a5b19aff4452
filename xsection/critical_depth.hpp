// Critical depth of a cross section: the water surface of least energy for a flow.
#pragma once

#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Fills CRIT with the critical water surface, energy and depth of XS for flow Q (and the list
// of local minima of the energy curve) and leaves RES holding the section's properties at the
// critical water surface; merges the search's warnings and notes into FLAGS.
void CRITWS(JobControl& job, Real Q, CritOptions& opt, XS_WORK& xs, CritResult& crit,
            XS_RESULT& res, MSG_FLAGS& flags);
