// The steady water-surface profile computation: the profile loop and the encroachment blocks.
#pragma once

#include "profile/encroachment.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// Computes all profiles of the job and stores their results.
void PROFILE(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
             Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
