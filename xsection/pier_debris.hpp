// Debris caught on bridge piers, built into the ground lines before a computation.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// Builds the debris rafts into XS (COPY holds the record as it came; HYD puts it back).
void P_DEBRIS(Real WS_CALC, const XS_WORK& COPY, XS_WORK& xs);
