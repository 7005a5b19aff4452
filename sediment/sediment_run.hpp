// The movable-bed run: flow-series entries cut into computation increments, the hydraulics
// recomputed when the bed has moved enough, the transport of every increment, the calendar of
// the run, and the section cursor with which every sediment routine walks a transport record.
#pragma once

#include "runtime/text.hpp"
#include "sediment/sed_records.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// The movable-bed analysis.
void SED_TRANSPORT(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
                   Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
                   Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);

// Puts the cursor on the first section of the transport record.
void SED_TRAN_INIT(const SedTranRecord& tran, SedCursor& cursor);
// Moves the cursor by s sections (positive downstream, negative upstream); leaving the record
// at either end sets the end flag and keeps the last section's position.
void SED_TRAN_INC(const SedTranRecord& tran, SedCursor& cursor, int s);
// Steps of the walk that the transport visits: over a bridge's two faces when a bridge lies
// immediately downstream.
int sed_walk_step(const SedCursor& cursor);

// Advances a date and hour of day by a number of hours.
void DATE_INC(Real increment, int& year, int& month, int& day, Real& hour, Text<9>& date);
void SED_DATE_INC(SedRun& run);

// Per-increment preparation of the transport.
void SED_TRANSPORT_INIT(JobControl& job, Vec1<WsProfRecord>& profile_records);
