// Supercritical flow in a culvert barrel: in a subcritical pass the check whether the barrel
// runs supercritical from its inlet (vena contracta, supercritical profile, hydraulic jump in
// the barrel or supercritical flow leaving it), and in a supercritical pass the inlet depth
// for the known upstream energy, the profile through the barrel and the water surface of the
// downstream section.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/network_records.hpp"

// Headwater ratio (to the rise) at and above which a vena contracta is looked for.
inline constexpr Real VENA_HEAD_RATIO = static_cast<Real>(1.5);

// The supercritical check of group g after its subcritical answer; HEAD: the inlet-control
// energy less the upstream invert.
void C_I_SUP(JobControl& job, const NodeRecord& node, CulvertCase& c, int g, Real& HEAD);
// Vena contracta below the inlet, on the saved (supercritical) record.
void C_VENA(const JobControl& job, const ClvRecord& G, CulvertGroupComp& saved,
            const CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& flags);
// Specific energy E at distance X below the inlet for DEPTH, with the friction slope averaged
// with SF_REF; P receives the properties at DEPTH.
void C_VENA_E(Real DEPTH, Real Q, Real X, const ClvRecord& G, Real SLOPE, Real SF_REF, Real& E,
              BarrelProps& P);
// The hydraulic jump in the barrel: the supercritical depths of SAVED replace the subcritical
// ones of COMP from the inlet down to the point where the subcritical specific force wins.
void C_H_JUMP(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              const CulvertGroupComp& saved, const CulvertGroupResult& gres,
              CulvertGroupResult& copy);
// Tailwater check below a supercritical outlet.
void C_S_D_CK(JobControl& job, bool USE_OUTLET, CulvertCase& c, int g);
// A supercritical pass through group g.
void C_SUP(JobControl& job, const NodeRecord& node, CulvertCase& c, int g);
void C_SUP_BG(JobControl& job, const NodeRecord& node, CulvertCase& c, int g);
// Inlet depth of group g for the work record's upstream energy (supercritical pass).
void C_DPTH_I(JobControl& job, CulvertCase& c, int g);
// Water surface WS and energy EG of the downstream section below the supercritical outlet of
// group g (the section's properties there are left in MOD_CULVERT's scratch record).
void C_DP_S_O(JobControl& job, CulvertCase& c, int g, Real& WS, Real& EG);

// The state of the inlet search: the trials, the best one and the two damping factors.
struct InletSearch {
    Real z_prev = 0, diff_prev = 0; // previous trial and its computed-minus-trial difference
    Real best = UNSET, best_error = UNSET;
    Real f1 = 1, f2 = 1;
    int iteration = 0;
    bool converged = false;
};
// The next trial Z of the inlet search from the trial Z and its computed water surface ZC;
// Z0 the invert, DC the critical depth.
void C_DP_I_Z(InletSearch& s, Real& Z, Real ZC, Real Z0, Real DC, bool DOWNSTREAM);
