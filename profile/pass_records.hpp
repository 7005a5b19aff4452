// What the passes over the network share with the structures they compute: the records of the
// node being computed and the pass's store, the mixed-regime checks of a section, the end of a
// reach (the value reached and whether other reaches are computed again) and the values a node
// keeps for the initial conditions.
#pragma once

#include "profile/network_fields.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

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
    bool ice_ready = false; // the ice run table is built (once a run)
    I4 ice_runs = 0;
    Mat2<I4> ice_table;
    Vec1<L4> ice_converged;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_NETWORK

// Mixed-regime checks.
void MIX_PROF(int section, Real ws, JobControl& job, XS_RESULT& res, CritResult& crit,
              RegimeRecords& regime);
void MIX_CHCK(JobControl& job, int section, XS_RESULT& res, RegimeRecords& regime);

// End of a reach: stores the value reached and decides whether other reaches are computed
// again.
void BOUNDARY(Real tolerance, int reach, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, JobControl& job, PassState& pass,
              RegimeRecords& regime);

// Section number of a node's regime record and the record itself (nullptr for none).
WsProfRecord* regime_of(RegimeRecords& regime, int section);
// The values a node keeps for the unsteady program's initial conditions.
void store_initial_condition(int node, Real q, Real ws, Real crit_ws, Real code,
                             const XS_RESULT& res, Real residual);
