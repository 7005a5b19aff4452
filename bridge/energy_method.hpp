// The energy (standard step) method through a bridge: the four sections carried by the
// ordinary standard step with the bridge's own reach lengths, optionally with only the flow
// through the opening at the faces (B_STDSTP); method 5 (B_D_SS) and method 1, the standard
// step with weir flow over the road (B_D_SS_W).
#pragma once

#include "bridge/bridge_records.hpp"

// The walk between sections FROM and TO: from TO down to FROM in a subcritical pass, from FROM
// up to TO in a supercritical one; the first section of the walk is known (its result record's
// state), the others are computed into WS with the critical-depth records CRIT.
void B_STDSTP(BridgeRecords& b, int from, int to, SectionValues& ws, Fix1<CritResult, 4>& crit);
void B_D_SS(BridgeRecords& b);
void B_D_SS_W(BridgeRecords& b);
