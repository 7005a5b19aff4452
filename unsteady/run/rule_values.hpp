// What the operation rules and the pump rules read of the unsteady simulation: the solver's
// values of a "Solution" rule variable, the simulation's date and hour and a node's flow and
// stage for the triggers of pump rules, and the rules' clock at its three time levels.
#pragma once

#include "runtime/real.hpp"

struct RuleVar;
struct RuleValue;

// A "Solution" variable: the time step (hours), the stage, flow and storage-area errors of the
// latest iteration (a later one of them overwrites an earlier one as the real value), or the
// iteration number (an integer); of the previous step when the variable asks for it.
void R_VAR_GET_UN_SOLVE_UNSTEADY(const RuleVar& var, RuleValue& out);
// The date and the hour of day of the time level being computed.
void rp_date_trigger(int& year, int& month, int& day, Real& hour);
// The weighted flow and stage at a cross-section node, the weighted stage of a storage-area
// node (its flow left as it is); any other node leaves both.
void rp_flow_stage_trigger(int node, Real& flow, Real& stage);
// The rules' clock at the time levels of the step (level 1 the last computed, 2 the one being
// computed, 3 the one before level 1) and the cross sections' solver values at its start.
void RULE_CLOCK_UPDATE();
// The present value of the rules' look-back variable i, for its history.
R8 lookback_current_value(int i);
// The rules' clock while the backwater of the initial conditions is computed.
void RULE_CLOCK_INITIAL(bool on);
