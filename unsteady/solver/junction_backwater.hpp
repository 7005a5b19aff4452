// The stage at the downstream end of a reach that enters a junction, found by the energy
// balance across the junction: one standard step of the steady profile computation from the
// first section of the reach that leaves it, at the flows and stages of the current iterate.
// The junction rows of the network hold the two stages equal instead; this is the stage an
// energy-based junction condition would give.
#pragma once

#include "runtime/real.hpp"

// p: the last computation section of an entering reach; q: the first section of the leaving
// reach. Returns the stage at p. Flow away from the junction on either side gives q's stage.
// A step that does not complete blends toward the start-of-step drop by how far its residual
// lies outside the tolerance; a stage below critical depth is raised to it.
Real UN_J_BCKWTR(int p, int q);
