// Checks and searches of a water surface at one cross section for one flow: the judgement of a
// standard step's answer (WSCHECK), the water surface of a given energy (WSAFIB, with its
// regula-falsi root finder WSFREG), and the water surface of a given specific force (WS_FR_M).
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/ws_breaks.hpp"

void WSCHECK(JobControl& job, bool SUB, CritOptions& crit_opt, XS_WORK& xs, XS_COMP& comp,
             StepControl& step, SectionSummary& ss, StepResult& result, XS_HYD_STATE& prev,
             XS_HYD_STATE& cur, CritResult& crit, XS_RESULT& res, MSG_FLAGS& flags);
// The water surface whose energy is E; REF's velocity head gives the first guess and REF
// receives a copy of the current state on return. With PREFER the highest solution whose range
// starts at or below PREFER_ELEV is taken.
void WSAFIB(JobControl& job, bool SUB, Real Q, Real E, XS_WORK& xs, XS_HYD_STATE& ref,
            CritOptions& crit_opt, bool PREFER, Real PREFER_ELEV, MultiSolution& multi,
            XS_RESULT& res, XS_HYD_STATE& cur, CritResult& crit, MSG_FLAGS& flags);
void WSFREG(JobControl& job, bool SUB, Real Q, Real E, XS_WORK& xs, CritOptions& crit_opt,
            XS_RESULT& res, CritResult& crit, Real& UPPER, Real& LOWER, bool GIVEN_BOUNDS,
            bool& CONVERGED, MSG_FLAGS& flags);
void WS_FR_M(JobControl& job, Real Q, Real M, Real& Z, Real Z_TOL, Real REL_TOL, bool SUB_SIDE,
             CritOptions& crit_opt, CritResult& crit, XS_WORK& xs, XS_RESULT& res, Real& RESULT,
             bool& CONVERGED, MSG_FLAGS& flags);

namespace MOD_WSCHECK {
struct Store {
    XS_RESULT res_crit{}; // WSCHECK's critical-depth computations
    XS_WORK xs{};         // WSAFIB's working section
    XS_COMP comp{};
    CritResult crit{}; // WSAFIB's critical-depth record of one range
    WsBreakList breaks{};
    Real e0 = 0; // WSFREG's energy offset, kept from call to call
};
extern rt::LazyModuleStore<Store> store;
} // namespace MOD_WSCHECK
