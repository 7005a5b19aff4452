// One steady profile over the whole reach network: the passes over the reaches (subcritical
// from the last reach to the first, supercritical from the first to the last, alternating in a
// mixed-regime run), the starting state of each reach, the steps along it, the storing of the
// values reached at its other end, and the mixed-regime checks that decide at each section
// whether the subcritical or the supercritical answer controls.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Mixed-regime runs stop at the latest after the supercritical pass that follows this many
// subcritical passes.
inline constexpr int MIXED_PASS_LIMIT = 8;
// Ice-jam passes of one profile are repeated at most this often.
inline constexpr int ICE_PASS_LIMIT = 20;

// The records of the node being computed, shared by the routines of a pass.
struct NodeWork {
    NodeRecord node{};
    StepControl step{};
    CritOptions crit_opt{};
    CritResult crit{};
    SectionSummary ss{};
    StepResult result{};
    MultiSolution multi{};
    XS_COMP comp{};
    XS_HYD_STATE cur{};
    OutputBlock loc{};
};

namespace MOD_NETWORK {
struct Store {
    PassState pass{};
    NodeWork work{};
    int pass_counter = 0;
    bool iteration_limit = false;
    bool not_converged = false;
    bool ice_done = false;
    bool first_ice_call = true;
    int ice_passes = 0;
    bool ice_ready = false; // the ice run table is built (once a run)
    I4 ice_runs = 0;
    Mat2<I4> ice_table;
    Vec1<L4> ice_converged;
};
Store& store();
void reset();
} // namespace MOD_NETWORK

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
// End of a reach: stores the value reached and decides whether other reaches are computed
// again.
void BOUNDARY(Real tolerance, int reach, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, JobControl& job, PassState& pass,
              RegimeRecords& regime);

// Mixed-regime checks.
void MIX_PROF(int section, Real ws, JobControl& job, XS_RESULT& res, CritResult& crit,
              RegimeRecords& regime);
void MIX_CHCK(JobControl& job, int section, XS_RESULT& res, RegimeRecords& regime);
// From `node` on, passes over the sections where subcritical flow controls; reports the end
// of the reach when no section may carry supercritical flow.
void MIX_NEXT(JobControl& job, int& node, int end, int step, bool& done, PassState& pass,
              XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags);
void MIX_BND(Vec1<ReachRecord>& reaches, JunctionRecord& junction, PassState& pass,
             RegimeRecords& regime);

// Section number of a node's regime record and the record itself (nullptr for none).
WsProfRecord* regime_of(RegimeRecords& regime, int section);
// The values a node keeps for the unsteady program's initial conditions.
void store_initial_condition(int node, Real q, Real ws, Real crit_ws, Real code,
                             const XS_RESULT& res, Real residual);
