// A culvert crossing with a road weir: the upstream energy at which the culvert flow and the
// flow over the road add up to the total, the weir-alone search when no barrel carries flow,
// the single weir evaluation, the flow estimates that start a crossing, and the capacity and
// specific-force checks of a barrel. The gated variant of the search (the gates' flow added to
// the weir flow) shares the search's routines.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/network_records.hpp"

// Flow over the road weir at energy E; the weir result record is filled and its energy is E.
Real C_WEIR(JobControl& job, Real E, RoadWeir& road);

// The culvert and road-weir split of the flow Q of case C (subcritical pass).
void C_W_ITR(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c);
// One search within the bounds of the search state.
void C_W_ITR0(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c);
// Narrowing the bounds; DONE when the answer is already fixed.
void C_W_ITR1(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool& DONE);
// Energy search from the search state's start energy with at most LIMIT trials.
void C_W_ITR2(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT);
// Culvert-flow search from the search state's start flow with at most LIMIT trials.
void C_W_ITR3(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT);
// Bounds update after a trial; ABOVE: the trial energy lies at or above the culvert energy.
void C_W_ITR5(const JobControl& job, CulvertWork& work, bool& ABOVE);

// The energy at which the road weir alone passes Q; CRIT is the upstream section's critical
// depth for the flow.
void C_WEIR_ITR(JobControl& job, Real Q, CulvertCase& c, const CritResult& crit);
void C_WEIR_ITR1(JobControl& job, Real Q, CulvertCase& c, const CritResult& crit, bool& FINISHED);
void C_WEIR_ITR2(JobControl& job, Real Q, CulvertCase& c);
// Bracket update after a weir evaluation at E giving Q_COMPUTED; ABOVE: above the target.
void C_WEIR_MX_MN(Real E, Real Q_COMPUTED, WeirOnlySearch& s, bool& ABOVE);

// Lower and upper estimates of the total culvert flow for the work record's two energies.
void C_Q_FR_E(const CulvertWork& work, const CulvertCase& c, Real& LOWER, Real& UPPER);
// Adds one group's two estimates to the running sums.
void C_Q_FR_E2(const ClvRecord& G, const CulvertGroupComp& comp, const CulvertWork& work,
               Real& LOWER, Real& UPPER);

// The gated search: the gates' flow at each energy added to the road weir's.
void C_WG_ITR(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c);
void C_WG_ITR0(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c);
void C_WG_ITR1(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, bool& DONE);
void C_WG_ITR2(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT);
void C_WG_ITR3(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int LIMIT);
void C_WG_MX_MN(CulvertWork& work);
