// Sediment services of the run sequence and the job set-up.
#pragma once

#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/xs_work.hpp"

// The sediment results output: on while the sediment results file is open on its unit.
struct SedResultsFile {
    bool on = false;
    int unit = 0;
};
extern SedResultsFile SED_RESULTS;

// The movable-bed analysis.
void SED_TRANSPORT(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
                   Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
                   Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
// Sediment transport capacity of the computed profile (a sediment-capacity analysis), at the
// water surfaces the profile left in the section profile records.
void SED_POTENTIAL(JobControl& job, XS_WORK& xs, XS_RESULT& results,
                   const Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
// Writes the header records of the sediment results file.
void JOBINIT_SED_QW(ModSed& sed);
// Initialises the sediment data of a sediment run.
void SED_DATA_INIT(JobControl& job, ModSed& sed, XS_WORK& xs, XS_RESULT& results);
