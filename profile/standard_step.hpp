// The standard step: carries the water surface from the previous cross section (whose state is
// known) to the current one for one flow by the energy balance. STDSTP is the entry (with the
// encroachment before and after the step), STD_BREK the dispatch and the search for several
// solutions where ineffective areas and levees break the energy curve, STD_REAL the trial
// loop of one balance, STD_WSCH the fixed values of a node (known water surface, changes of
// water surface or energy, rating curve), STD_ZERO the zero-flow step and TRANDS the copy of a
// section state.
//
// Every routine of the family takes the caller's records in one order: job, node, step
// control, section work record, computation record, previous state, critical-depth options,
// section summary, output record, current state, critical-depth result, step result,
// multiple-solution record (and, for STDSTP, the regime records the encroachment reads), flags.
#pragma once

#include "profile/network_fields.hpp"
#include "profile/trial_elevations.hpp"
#include "runtime/module_store.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/ws_breaks.hpp"

// Known-value types of the step-control record.
namespace KNOWN {
inline constexpr int NONE = 0;
inline constexpr int ADDED_LOSS = 1;    // an energy loss added to the computed loss
inline constexpr int EG_CHANGE = 2;     // a change of energy grade between the two sections
inline constexpr int WSEL = 3;          // a known water surface at this node
inline constexpr int WS_CHANGE = 4;     // a change of water surface between the two sections
inline constexpr int VELOCITY_LOSS = 5; // a loss of the known value times the mean velocity
} // namespace KNOWN

// Critical-depth restarts after which a subcritical balance takes critical depth.
inline constexpr int CRITICAL_RESTART_LIMIT = 6;

void STDSTP(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
            XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
            XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
            RegimeRecords& regime, MSG_FLAGS& flags);
void STD_BREK(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags);
void STD_REAL(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MSG_FLAGS& flags);
void STD_WSCH(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags);
void STD_ZERO(NodeRecord& node, XS_WORK& xs, XS_COMP& comp, XS_HYD_STATE& prev, SectionSummary& ss,
              XS_RESULT& res, XS_HYD_STATE& cur, StepResult& result);
void TRANDS(XS_HYD_STATE& target, const XS_HYD_STATE& source);
// Two comparable velocity heads of the previous state A and a trial state B: the channel heads
// when both have channel flow, otherwise the heads of the part both share (mean velocities
// when B flows in both overbanks).
void STD_B_VH(const XS_HYD_STATE& A, const XS_HYD_STATE& B, Real& HV1, Real& HV2);

// The standard step's persistent working state.
namespace MOD_STDSTP {
struct Store {
    // STD_BREK's search for several solutions.
    SectionSummary ss{};
    XS_WORK xs{};
    XS_RESULT res{};
    XS_HYD_STATE state{};
    CritResult crit{};
    StepResult result{};
    MSG_FLAGS flags{};
    MSG_FLAGS best_flags{};
    WsBreakList breaks{};
    bool below = false, equal = false, above = false; // last bracketing test
    // STD_REAL's trial loop.
    TrialVector tv{};
    Real residual = 0;
    XS_RESULT res_crit{};    // critical-depth computations inside the loop
    Real friction_slope = 0; // friction slope of the last completed step
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_STDSTP
