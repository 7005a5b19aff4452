// Navigation dams: an inline structure whose gate groups move together by one number, the gate
// setting g (g = 2.5: groups 1 and 2 fully open, group 3 at half its maximum opening). Once a
// step, at its first iteration, the dam reads its pool, hinge-point and reference flows, decides
// whether to raise or lower the setting and with which target flow (immediate rules, or fixed
// decision times with intermediate checks and forecasts), and moves the setting by at most one
// rate-limited step; the structure-flow computation then searches the setting that passes the
// target flow.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/solver/gate_operation.hpp"

#include <functional>

// The navigation-dam record of the inline structure IW (null when it is not a navigation dam).
NavDamRecord* nav_dam_of(const IwRecord& iw);

// The dam's gates for the step: the decision part (iteration 0, time argument 0 or more), then
// the setting spread over the groups; LOWEST the lowest open-gate elevation.
void UN_NAV_GATE_OPEN(const GateOperationState& s, int node, IwRecord& iw, Real& lowest);
void UN_NAV_GO(const GateOperationState& s, int node, IwRecord& iw, Real& lowest, NavDamRecord& d);
// The computation points from the hinge point down to the dam.
void UN_NAV_GO_INIT(int node, NavDamRecord& d);

// The one parameter of the dam's target rule: what it is computed for.
enum class NavTargetUse { HINGE, POOL, RESERVE_MIN, RESERVE_MAX };
// Inputs of the target rule.
struct NavTargetInputs {
    Real Z = 0, Zf = 0, Zo = 0; // stage, its forecast, its value at the last decision
    Real Qa = 0, Qb = 0;        // own flow and second flow
    Real Qr = 0;                // the reference flow (reserve bounds)
    Real Qho = 0;               // the hinge flow at the last decision (pool mode)
    bool pool_switch = false;   // the dam works in pool mode always
};
// The target flow of parameter set P (P0 .. P14 at P[0] .. P[14]) by the target rule.
Real nav_target(const Real* P, const NavTargetInputs& in, NavTargetUse use);
// The setting after one opening step and one closing step from G: per group its opening or
// closing rate over its maximum opening, for the step in force (seconds).
void nav_step_settings(Real g, GatedStructure st, Real step_in_force_seconds, Real& opening_step,
                       Real& closing_step);

// The structure's flow at setting g with headwater energy E (the gates spread by
// UN_GATE_OPEN_GET, then the structure's flow at the given state).
using NavFlowAt = std::function<Real(Real setting, Real hw_energy)>;
// The search for the setting that passes the target flow; returns the flow of the last
// evaluation and leaves the dam's setting at the result.
Real WI_UN_NAV_GET_Q(int iteration, Real time, NavDamRecord& d, Real hw_energy,
                     const NavFlowAt& flow_at);
// The navigation-dam part of the inline structure's flow: at iteration 0 with the pool beyond a
// limit curve the search aims at the limit stage, and a reserve bound re-targets the later
// iterations; otherwise the search with the ordinary energies. Returns the structure's flow.
Real nav_dam_structure_flow(const GateOperationState& s, NavDamRecord& d, const NavFlowAt& flow_at);
