// The starting water surface of a reach at an external boundary (or a storage area, which the
// network passes turn into a known water surface): known water surface, critical depth, normal
// depth from an energy slope, or a rating curve, with the regime check of the answer.
#pragma once

#include "profile/network_fields.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

// Normal-depth search: trials, relative capacity tolerance, relative error up to which the
// false-position point is used, and doublings of the upper trial.
inline constexpr int SLPCON_TRIALS = 100;
inline constexpr Real SLPCON_TOLERANCE = Real(0.001);
inline constexpr Real SLPCON_FALSE_POSITION = Real(0.5);
inline constexpr int SLPCON_DOUBLINGS = 4;

// The state of the start node `start` for the current profile: into the pass state's
// previous-section records, with the section's results written.
void EXTBOUND(JobControl& job, EndBoundary& boundary, XS_WORK& xs, XS_RESULT& res, PassState& pass,
              RegimeRecords& regime, int start, MSG_FLAGS& flags);
// The starting state by the boundary type of `profile`, left in RES.
void STRWSE(JobControl& job, NodeRecord& node, int profile, EndBoundary& boundary, XS_WORK& xs,
            CritOptions& crit_opt, XS_RESULT& res, CritResult& crit, MSG_FLAGS& flags);
// Normal depth: K sqrt(S) = Q. WS: the first trial in, the answer out.
void SLPCON(JobControl& job, bool SUB, Real Q, Real& WS, Real S, XS_WORK& xs, CritOptions& crit_opt,
            CritResult& crit, XS_RESULT& res, MSG_FLAGS& flags);
// The water surface of flow Q on a rating curve (flows ascending), extrapolated above it.
void RATCUR(Real Q, const Fix1<Real, RATING_POINTS>& flows, const Fix1<Real, RATING_POINTS>& stages,
            int n, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, MSG_FLAGS& flags);

// The description of a reach's upstream end (upstream true) or downstream end. A boundary
// record reads type, known water surface, energy slope: the known water surface is the reach's
// value B, the slope its value A.
EndBoundary end_boundary(const ReachRecord& r, bool upstream);
