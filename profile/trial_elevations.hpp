// Trial elevations of the energy balance of a standard step: the first trial (ZFIRST), the
// residual of each trial with the convergence test and the choice of the next trial
// (Z_ERROR), and the critical-depth limits that keep the trials on the flow regime's side of
// critical depth (Z_CHECK). The culvert barrel profile and the inline-structure step use
// Z_ERROR and Z_CHECK with the same records.
#pragma once

#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// The trial vector of one energy balance.
struct TrialVector {
    Real Z = 0;           // the trial being evaluated; on return of Z_ERROR/Z_CHECK the next
    Real Z_COMPUTED = 0;  // elevation the energy balance gives for the trial
    Real Z_PREV = 0;      // previous assumed elevation
    Real Z_BEST = 0;      // elevation returned when the loop ends (unset until one qualifies)
    Real R_BEST = 0;      // smallest residual among the trials that qualified as best
    Real Z_HIGH_FR = 0;   // highest trial with a Froude number of 0.85 or more
    Real EG_PREV = 0;     // energy at the previous section
    Real EG_COMPUTED = 0; // energy of the current section at the trial
    Real UPPER = 0;       // the solution lies below it (UNSET while none is known)
    Real LOWER = 0;       // the solution lies above it (-UNSET while none is known)
    int DIRECTION = 0;    // +1 subcritical pass, -1 supercritical pass
    L4 HIGH_FROUDE{};     // Z_HIGH_FR holds a value
    L4 FORCED{};          // the next trial was forced above critical depth
    L4 PENDING{};         // the residual fell below the tolerance once; the next trial checks
};

// Values Z_ERROR and Z_CHECK keep from one call to the next.
namespace MOD_ZTRIAL {
struct State {
    Real prev_residual = 0; // signed residual of the previous trial (Z_ERROR)
    Real damping = 1;       // supercritical damping factor (Z_ERROR)
    int restarts = 0;       // C: convergences rejected below critical depth (Z_CHECK)
    Real froude = 0;        // Froude number of the last trial Z_CHECK stored
};
State& state(); // a registered module store
} // namespace MOD_ZTRIAL

void ZFIRST(JobControl& job, bool SUB, Real Q, StepControl& step, SectionSummary& ss, Real SF_LAST,
            XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, const XS_HYD_STATE& prev,
            CritOptions& crit_opt, TrialVector& tv, CritResult& crit, MSG_FLAGS& flags);
void Z_ERROR(JobControl& job, bool SUB, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& res_crit, const XS_HYD_STATE& prev, const XS_HYD_STATE& cur,
             CritOptions& crit_opt, CritResult& crit, TrialVector& tv, StepControl& step,
             SectionSummary& ss, Real& RESIDUAL, MSG_FLAGS& flags);
void Z_CHECK(JobControl& job, bool SUB, TrialVector& tv, StepControl& step, SectionSummary& ss,
             XS_WORK& xs, XS_RESULT& res, XS_RESULT& res_crit, const XS_HYD_STATE& cur,
             CritOptions& crit_opt, CritResult& crit, int& COUNT, MSG_FLAGS& flags);
