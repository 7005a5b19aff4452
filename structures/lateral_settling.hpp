// Settling of a lateral structure's flow between the passes of a steady profile: the flow the
// next pass assumes is steered towards the flow at which assumed and computed flow agree, with
// a relaxation schedule by pass, a bracket that narrows and widens, bisection near the end of
// the pass budget and, for a nearly drowned weir, an estimate from flow fractions; the flow is
// spread over the segments and limited so that neither reach runs dry.
#pragma once

#include "structures/lateral_structure.hpp"

// Bisection from the fourth pass on is asked for by no input of the steady program.
inline constexpr bool LW_BISECTION = false;

void LW_Q_CON(JobControl& job, const NodeRecord& node, const LwRecord& rec, LwWork& w,
              LateralResult& res, MSG_FLAGS& flags);
// S: the sum of the segment flows of this computation, T: of the distribution this pass was
// computed with, QC: the flow computed in this pass.
void LW_Q_CON_NORM(const JobControl& job, const LwRecord& rec, LwWork& w, Real S, Real T, Real QC);
void LW_Q_CON_SUB(const JobControl& job, const LwRecord& rec, LwWork& w, const LateralResult& res,
                  Real S, Real T);
// The lateral flow that leaves fraction F of the flow in the headwater reach.
Real LW_Q_FRAC(const LwRecord& rec, const LateralResult& res, Real F);
// Spreads flow E over the segments in proportion to the entries (evenly when they hold no
// flow) and returns their new sum.
Real LW_SPREAD(const LwRecord& rec, LwWork& w, Real E, Real& S);
