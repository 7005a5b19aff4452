// Observed interior boundaries: a pass-through boundary whose node has an internal-boundary
// hydrograph takes the observed stage, flow or both in place of the rows that join its two
// sections.
#pragma once

#include "runtime/real.hpp"

// The internal-boundary hydrograph of internal boundary i (0: none).
int observed_hydrograph(int i);
// Writes the observed rows of boundary i when its hydrograph applies a stage or a flow at this
// time; returns whether it did, with the stage and flow the boundary then reports.
bool OBS_INTERIOR_BC(int i, Real& stage, Real& flow);
