// Adapting a section to the window of stations through which a structure passes the flow:
// blocking the parts outside the window, or widening a section that does not reach the
// window's ends. Both write blocked-range list 1 of XS_WORK; the model data is not changed.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// Blocks the section outside [LEFT, RIGHT] (list 1 holds just those ranges afterwards) and
// refreshes the elevation summary over the window.
void I_CLIP(XS_WORK& xs, Real LEFT, Real RIGHT);
// Widens the section to the window: [LEFT_2, RIGHT_2] without USE_WINDOW_1; [LEFT_1, RIGHT_1]
// with it (these then become the bank stations); their union when COMBINE is set too. A level
// extension is added at each end the section does not reach, with a blocked range over it. A
// full point set or range list takes no extension.
void I_XS_CH(XS_WORK& xs, Real LEFT_1, Real RIGHT_1, Real LEFT_2, Real RIGHT_2, bool USE_WINDOW_1,
             bool COMBINE);
