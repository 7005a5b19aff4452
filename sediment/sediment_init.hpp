// Set-up of the sediment data at job start: the position tables of the sediment reaches, the
// subdivision stations and limits of every section, neighbours and structure flags, transport
// records, erosion floors, initial bed masses and the movable-bed geometry lines.
#pragma once

#include "sediment/sed_records.hpp"
#include "shell/model/job_control.hpp"

void SED_DATA_INIT2(JobControl& job, int r, XS_WORK& xs);
void SED_DATA_INIT2B(JobControl& job, int r, int node, XS_WORK& xs);
void SED_DATA_INIT2B2(const SedReachRecord& reach, int slot, const XS_WORK& xs);
void SED_DATA_INIT3(JobControl& job);
void SED_DATA_INIT4(JobControl& job, XS_WORK& xs, XS_RESULT& res);
void SED_DATA_INIT5(JobControl& job);
void SED_DATA_INIT5_LW(int t);
void SED_DATA_SE_INIT(JobControl& job, XS_WORK& xs);
void SED_DATA_SE_INIT2(int slot, XS_WORK& xs);
void SED_DATA_SE_INIT_WALL(const SedStationRecord& station, SE_LINE& ground, SE_LINE& second);
// Initialises the sediment data of a sediment run.
void SED_DATA_INIT(JobControl& job, ModSed& sed, XS_WORK& xs, XS_RESULT& results);
// The options of the movable-bed run from the values the sediment input stores.
void sed_run_options(ModSed& sed);
// The run's range of grain classes from the classes the input holds.
void sed_class_range(ModSed& sed);
