// Culvert groups in the embankment of a lateral structure: the flow through one group for
// known upstream and downstream levels (the flow whose computed upstream energy equals the
// known one), and its derivatives by the two energies in unsteady runs.
#pragma once

#include "culvert/culvert_records.hpp"

// Bracket of the lateral-culvert flow search, kept by the caller between the two routines.
struct LateralBracket {
    Real Q_ABOVE = 0; // smallest trial flow whose energy reached the target
    Real Q_BELOW = 0; // largest trial flow whose energy stayed below it
    Real E_ABOVE = 0;
    Real E_BELOW = 0;
    Real TARGET = 0;
};

// The work record and the group prepared for one group alone between the two levels.
void CULVERT_CLV_GET_EG_INIT(const JobControl& job, CulvertWork& work, ClvRecord& G,
                             CulvertGroupComp& comp, Real EU, Real WSU, Real ED, Real WSD,
                             CulvertFlags& flags);
// The group's upstream energy E for the trial flow Q (flags of the evaluation stay inside).
void CULVERT_CLV_GET_EG(const JobControl& job, CulvertWork& work, ClvRecord& G,
                        CulvertGroupComp& comp, CulvertGroupResult& gres, Real EU, Real WSU,
                        Real ED, Real WSD, Real Q, Real& E);
// Estimate and bracket; SETTLED when a trial met the target within TOL.
void CULVERT_CLV_1(const JobControl& job, CulvertWork& work, ClvRecord& G, CulvertGroupComp& comp,
                   CulvertGroupResult& gres, Real TOL, Real EU, Real WSU, Real ED, Real WSD,
                   Real Q_PREV, bool PREV_KNOWN, LateralBracket& b, Real& Q, bool& SETTLED);
// Refinement to TOL within LIMIT trials, and (in unsteady runs) the derivatives of the flow by
// the upstream and the downstream energy.
void CULVERT_CLV_2(const JobControl& job, CulvertWork& work, ClvRecord& G, CulvertGroupComp& comp,
                   CulvertGroupResult& gres, Real TOL, Real EU, Real WSU, Real ED, Real WSD,
                   LateralBracket& b, int LIMIT, Real& Q, Real& DQ_DEU, Real& DQ_DED);
