// Set-up of one bridge computation: the records reset, the pilot channels, the starting state,
// the opening (net area, mean bed, specific forces), critical depth at the sections, the
// screening of the low-flow methods and the momentum pre-check that classifies the flow; the
// reverse-flow bypass; the mean bed elevation of a section.
#pragma once

#include "bridge/bridge_records.hpp"

void B_BEG(BridgeRecords& b);
// The momentum pre-check: whether the momentum method is needed, and the flow class.
void B_BEG_M(BridgeRecords& b, Real start_ws);
// Reverse flow: the bridge is bypassed with the known water surfaces.
void B_BEG_NEG(BridgeRecords& b);
void B_BEG_PILOT(BridgeRecords& b);
// Mean bed elevation WSEL - A / T of an evaluated state: the main channel's area and top width
// when the channel has a top width, else the whole section's.
Real B_MRB(Real WSEL, const XS_HYD_STATE& state);
// The same for a section of several lines: at or above the second line's lowest elevation the
// ground line alone is evaluated first (SCRATCH receives it).
Real B_MRB_OLD(Real WSEL, Real Q, XS_WORK& xs, const XS_HYD_STATE& state, XS_RESULT& scratch);
