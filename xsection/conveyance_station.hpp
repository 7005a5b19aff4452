// The station at which a flow path starting at a station and moving left or right has gathered
// a given conveyance, from the slice tables of the last property computation.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// D = +1 gathers conveyance to the right of X, D = -1 to the left. A target beyond the
// section's conveyance gives the section's end station in that direction.
void K_FIND(const XS_RESULT& res, Real X, Real KT, int D, Real& STATION);
