// Depths inside one culvert barrel: critical depth, the depth of maximum conveyance, normal
// depth and the barrel's capacity, the direct-step profile through the barrel in either
// direction with its recorder of the 16 profile points, the supercritical profile from the
// inlet with the jump test, and the specific-force comparison of two depths.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/job_control.hpp"

// Water-surface flow-per-barrel floor of the depth step through a barrel.
inline constexpr Real STEP_DEPTH_MIN = static_cast<Real>(0.02);
// Steps of the direct step before it gives up.
inline constexpr int STEP_LIMIT = 500;

// Critical depth of one barrel for the flow per barrel (once per group computation).
void C_CRITWS(const CulvertGroupComp& comp, const ClvRecord& G, CulvertCrit& crit,
              CulvertFlags& flags);
// Start of the critical-depth search: a start depth, the depth of maximum conveyance YM and
// whether the barrel is critical at its top.
void C_CR_BEG(Real Q, const ClvRecord& G, Real& START, Real& YM, bool& AT_TOP);
// Depth of maximum conveyance above the effective invert.
Real C_DP_MAX(const ClvRecord& G);
Real C_DP_MAX_FILL(const ClvRecord& G);
// Normal depth into COMP.NORMAL_DEPTH (unset for a barrel slope below 1e-6).
void C_NORM_D(const ClvRecord& G, CulvertGroupComp& comp, CulvertFlags& flags);
// Capacity depth of the barrel into COMP.CAPACITY_DEPTH: the depth of maximum conveyance, or D
// when the flow per barrel exceeds the Manning capacity there (FULL then true).
void C_Q_MAX(const ClvRecord& G, CulvertGroupComp& comp, bool& FULL);
// Specific forces of the barrel at two depths; GREATER: the first is at least the second.
void C_MX_CHK(Real Y1, Real Y2, const ClvRecord& G, const CulvertGroupComp& comp, Real& M1,
              Real& M2, bool& GREATER);

// Direct step through the barrel: upstream from the outlet depth when COMP.STEP_UP is set,
// downstream from the inlet (or vena-contracta) depth otherwise. DIST: the distance stepped
// from the starting end; P: the properties at the inlet depth.
void C_BCKWTR(const JobControl& job, const ClvRecord& G, CulvertGroupComp& comp,
              const CulvertGroupResult& gres, CulvertCrit& crit, BarrelProps& P, Real& DIST,
              CulvertFlags& flags);
// Distance DX over which the depth changes to Y, from the previous step's state.
void C_STEP(Real Y, const ClvRecord& G, const CulvertGroupComp& comp, Real& DX);
// Records the profile points that the distance DIST passes (INDEX 0 resets the recorder).
void C_BCK_WS(const ClvRecord& G, CulvertGroupComp& comp, const CulvertGroupResult& gres, Real DIST,
              Real DEPTH, int& INDEX, bool INTERPOLATE);
// Supercritical profile from the inlet on SAVED with the jump test against the subcritical
// answer in COMP; JUMP: the tailwater forces a jump.
void C_FRDWTR(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, CulvertGroupComp& saved, const CulvertGroupResult& gres,
              CulvertCrit& crit, bool& JUMP, CulvertFlags& flags);

// Friction slope of the barrel at properties P: (n V)^2 / (1.485919^2 R^(4/3)).
Real barrel_friction_slope(const BarrelProps& P);
