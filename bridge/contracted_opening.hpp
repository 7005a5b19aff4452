// The contracted-opening coefficient method: the bridge as a width contraction whose flow
// obeys a discharge equation with a coefficient C read from families of coefficient charts
// (abutment type and slope, contraction length, rounding, wingwalls, skew, piers,
// eccentricity, submergence of the deck), iterated over the approach sections and the four
// bridge sections. The chart values are data the run must be given (contracted_charts.hpp):
// without them the method is not computed and the other methods' answer stands.
#pragma once

#include "bridge/bridge_records.hpp"

// The method's driver (called after the final choice of the other methods).
void B_D_CO(BridgeRecords& b);
