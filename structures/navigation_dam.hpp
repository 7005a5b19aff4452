// Navigation dams: inline structures whose gates are settled over the passes of a steady
// profile so that the pool at a control section stays at the profile's target stage.
#pragma once

#include "results/output_path.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/structure_records.hpp"

// The navigation-dam work record's fields: the opening in gate groups (2.5: the first two
// groups fully open, the third half open), the largest opening that left the pool too high,
// the smallest that left it too low, the lowest stage of a trial at or above the target, the
// highest of a trial below it, and the counts of trials in a row that did not move the stage.
namespace NAVW {
inline constexpr int OPENING = 1; // reals
inline constexpr int LOWER = 2;
inline constexpr int UPPER = 3;
inline constexpr int HIGH_STAGE = 4;
inline constexpr int SPARE = 5;
inline constexpr int LOW_STAGE = 6;
inline constexpr int HIGH_COUNT = 1; // integers
inline constexpr int LOW_COUNT = 2;
} // namespace NAVW

// The navigation-dam data of the structure record: the control node, the stage tolerance, and
// the target stage of the current profile (set by the record's fetch).
namespace NAVD {
int control_node(const IwRecord& iw);
Real tolerance(const IwRecord& iw);
Real target(const IwRecord& iw);
} // namespace NAVD

// The start of a profile: the work record of inline structure IW from the profile's gate
// openings.
void NAV_DAM_BEG(int iw, int profile);
// One pass's control; returns true when the pool was at or above the target. Clears SETTLED
// when the stage is off the target by more than the tolerance.
bool NAV_DAM_CON(JobControl& job, IwRecord& structure, IwWork& work, bool ITERATION_LIMIT,
                 bool& SETTLED, RegimeRecords& regime, MSG_FLAGS& flags);
// The control of one pass for the control stage S and the target T: the bracket, the counts
// and the new opening of WORK (in gate groups of N_GATE).
bool NAV_DAM_STEP(IwWork& work, Real s, Real t, Real tolerance, int n_gate, int pass,
                  bool ITERATION_LIMIT, bool& SETTLED, MSG_FLAGS& flags);

// Whether an inline structure is a navigation dam.
bool IW_NAV_DAM(const IwRecord& structure);
