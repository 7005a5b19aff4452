// One steady profile over the whole reach network: the passes over the reaches (subcritical
// from the last reach to the first, supercritical from the first to the last, alternating in a
// mixed-regime run), the starting state of each reach, the steps along it, the storing of the
// values reached at its other end, and the mixed-regime checks that decide at each section
// whether the subcritical or the supercritical answer controls.
#pragma once

#include "profile/pass_records.hpp"

// Mixed-regime runs stop at the latest after the supercritical pass that follows this many
// subcritical passes.
inline constexpr int MIXED_PASS_LIMIT = 8;

void NETWORK(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
             XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags);
// The start node, end node and direction of reach `reach` for the pass, and the starting state
// at the start node (into the pass state's previous-section records).
void NET_STRT(int reach, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
              JobControl& job, PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              int& start, int& end, int& step, MSG_FLAGS& flags);
// Steps from node `node` to `end` (direction `step`).
void BCKWTR(int node, int end, int step, JobControl& job, PassState& pass,
            Vec1<ReachRecord>& reaches, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
            MSG_FLAGS& flags);

// From `node` on, passes over the sections where subcritical flow controls; reports the end
// of the reach when no section may carry supercritical flow.
void MIX_NEXT(JobControl& job, int& node, int end, int step, bool& done, PassState& pass,
              XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags);
void MIX_BND(Vec1<ReachRecord>& reaches, JunctionRecord& junction, PassState& pass,
             RegimeRecords& regime);
