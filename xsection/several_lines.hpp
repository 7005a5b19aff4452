// Alternatives to the one-line property computation: a section with two or three ground lines
// computed line by line and combined, a rectangular pilot channel cut into the channel, and
// the lookup in a precomputed property table.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// The properties of the first M (2 or 3) point sets combined (set 2 taken away, set 3 added).
void HYD_X(Real WSEL, Real WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, int M, XS_RESULT& res);
// Adds the pilot channel to STAGE and RES (or, when the natural section carries nothing,
// makes it the whole answer).
void HYD_PILOT(Real WS_CALC, Real Q, XS_WORK& xs, XS_RESULT& res, XS_HYD_STATE& STAGE);
// The properties interpolated in the section's property table.
void HYD_TAB(Real WSEL, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
