// Observed interior boundaries: a pass-through boundary or an inline structure whose node has an
// internal-boundary hydrograph takes the observed stage, flow or both in place of the rows that
// join its two sections (the pass-through's equal stages, the structure's own equations).
#pragma once

#include "runtime/real.hpp"
#include "tablefile/ibc_records.hpp"

// Whether an internal boundary of this record takes a hydrograph at its node: a flow boundary
// and an inline structure in a reach do; no other kind has a section pair whose rows the
// observed values can stand for.
inline bool takes_interior_hydrograph(const IbcRec& r) {
    return r.IBTYPE == IBT::FLOW_BOUNDARY || r.IBTYPE == IBT::INLINE;
}

// The internal-boundary hydrograph of internal boundary i (0: none).
int observed_hydrograph(int i);
// Writes the observed rows of boundary i when its hydrograph applies a stage or a flow at this
// time; returns whether it did, with the stage and flow the boundary then reports.
bool OBS_INTERIOR_BC(int i, Real& stage, Real& flow);
