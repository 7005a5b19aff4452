// Storing a culvert node's answer: the culvert result record and every group result record
// (energies, water surfaces, velocities, areas, losses and the profile along each barrel), the
// checks of the culvert against the upstream section, the merged flags, the mixed-regime check
// of the node and the undoing of a reversed-flow computation.
#pragma once

#include "culvert/culvert_records.hpp"
#include "profile/network_fields.hpp"
#include "shell/model/network_records.hpp"

// Stores the answer of the node computation of case C.
void C_END(JobControl& job, NodeRecord& node, CulvertCase& c, RegimeRecords& regime);
// End values of one group: flow, velocities, areas, water surfaces and energies inside the
// inlet and the outlet, the losses.
void C_END_HP(const CulvertWork& work, const ClvRecord& G, const CulvertGroupComp& comp,
              CulvertGroupResult& gres);
// Water surfaces and energies at the 16 stations of one group.
void C_PUT_WS(const ClvRecord& G, const CulvertGroupComp& comp, CulvertGroupResult& gres);
// Undoes a reversal: signs of the flows, upstream and downstream values exchanged, profiles
// reversed.
void C_END_REVERSE(CulvertResult& result, Fix1<CulvertGroupResult, CLV_GROUPS>& gres, int n);
// Storing for a group whose supercritical trial governs.
void C_END_S1(const JobControl& job, CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertGroupComp& saved, CulvertGroupResult& gres, bool& SUPER_OUTLET,
              CulvertFlags& flags);
// The mixed-regime check of the node.
void C_END_S2(JobControl& job, NodeRecord& node, CulvertCase& c, int answered, bool SUPER_OUTLET,
              RegimeRecords& regime);
