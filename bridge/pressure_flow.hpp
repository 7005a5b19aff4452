// Pressure flow under the deck: the submerged orifice and the sluice gate, and the high-flow
// driver that combines pressure flow with weir flow over the road.
#pragma once

#include "bridge/bridge_records.hpp"

// The high-flow driver (methods 7 and 4).
void B_D_PR(BridgeRecords& b);
// The upstream EG of flow Q through the opening.
void B_PRSSR(BridgeRecords& b, Real Q, Real& EG);
// The sluice-gate equation solved for the upstream WSEL (WSEL: the start in, the answer out).
void B_PR_SL(BridgeRecords& b, Real Q, Real& WSEL);
// Sluice flow for upstream WSEL.
Real B_PR_SLQ(BridgeRecords& b, Real WSEL);
// Sluice discharge coefficient for upstream depth / gate opening.
Real B_PR_SLC(Real ratio);
