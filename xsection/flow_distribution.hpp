// Distribution of a computed section's flow over vertical slices between given stations.
#pragma once

#include "shell/model/xs_work.hpp"

// Fills the flow-distribution output of RES from its state flows and property slices and the
// boundaries QD_STA of XS.
void Q_DISTRB(const XS_WORK& xs, XS_RESULT& res);
