// Transport capacities put to work: the per-class capacity of a section in the movable-bed run,
// the deposition and erosion rates of the silt classes, and the transport-capacity run that
// computes every selected function at every section of the selected reaches and writes the
// capacity file.
#pragma once

#include "sediment/sed_records.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"

// Sediment transport capacity of the computed profile (a sediment-capacity analysis), at the
// water surfaces the profile left in the section profile records.
void SED_POTENTIAL(JobControl& job, XS_WORK& xs, XS_RESULT& results,
                   const Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
void SED_TRANS_POT(const SedReachRecord& reach, const SedStationRecord& station, SedGradation& grad,
                   SedHyd& hyd, SedCapacity& cap);
void SED_SILT_POT(const SedReachRecord& reach, const SedGradation& grad, SedHyd& hyd,
                  const SedXsRecord& xs);
// One reach of one profile of the capacity run, each section at the water surface of its
// profile record.
void SED_POT(int unit, JobControl& job, int r, XS_WORK& xs, XS_RESULT& res,
             const Vec1<WsProfRecord>& profile_records);
void SED_POT_OP_BEG(int unit, JobControl& job);
void SED_OP_BEG(int unit, const SedReachRecord& reach);
void SED_OP_XSEC(int unit, const NodeRecord& node, const SedReachRecord& reach, Real flow);
void SED_POT_OP_END(int unit, JobControl& job);
