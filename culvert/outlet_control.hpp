// The upstream energy of one culvert group for its share of the flow: the outlet-control energy
// from the tailwater, the exit loss, the friction loss along the barrel (full, partly full by a
// direct step, or full over part of its length) and the entrance loss, the choice between
// inlet and outlet control, and the group entry of a node computation.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/network_records.hpp"

// Friction factor of a barrel flowing full: 64.4 / 1.485919^2.
inline constexpr Real FULL_FRICTION_FACTOR = static_cast<Real>(29.167257);

// Group energy of group g of the case for its share Q: the group energy in a subcritical pass,
// the work record's upstream energy in a supercritical pass.
void C_EG(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int g, Real& E);
// The subcritical computation of one group (also used by the lateral-structure culverts).
void C_EG_IN_OUT(const JobControl& job, Real Q, CulvertWork& work, ClvRecord& G,
                 CulvertGroupComp& comp, CulvertGroupComp& saved, CulvertGroupResult& gres,
                 CulvertCrit& crit, Real& E, CulvertFlags& flags);
// Set-up of a group computation for the flow Q of the group.
void C_EG_BEG(Real Q, const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertGroupComp& saved, CulvertGroupResult& gres, CulvertCrit& crit,
              CulvertFlags& flags);
// Close-out: critical depth into the group result and the group's flags packed.
void C_EG_END(const ClvRecord& G, CulvertGroupComp& comp, CulvertGroupResult& gres,
              const CulvertCrit& crit, CulvertFlags& flags);
// Outlet-control energy into COMP.OC_EG.
void C_OUTLET(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, const CulvertGroupResult& gres, CulvertCrit& crit,
              CulvertFlags& flags);
// Outlet depth and the full flags.
void C_DPTH_O(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& flags);
// Start of the outlet-depth search: DONE when the outlet depth is settled, else the first trial
// water surface WS.
void C_DP_BEG(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertCrit& crit, bool& DONE, Real& WS, CulvertFlags& flags);
// The water surface at a barrel end that a trial water surface TRIAL gives (upstream from the
// outlet in a subcritical computation, downstream from the inlet otherwise).
void C_WS_CAL(const CulvertWork& work, const ClvRecord& G, const CulvertGroupComp& comp, Real TRIAL,
              Real& WS, Real& EG);
// Losses of a barrel flowing full over the length LF.
void C_FULL(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp, Real LF);
// Check of a full-flow answer: the barrel may run full over part of its length only.
void C_F_CHK(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
             const CulvertGroupResult& gres, CulvertCrit& crit, CulvertFlags& flags);
// Outlet control without siphon action, H the hydraulic grade at the inlet.
void C_O_NO_SIPHON(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
                   CulvertGroupComp& comp, const CulvertGroupResult& gres, CulvertCrit& crit,
                   Real H, CulvertFlags& flags);
