// Barrel shapes computed from tables of standard sizes: the pipe arch, the low-profile arch and
// the high-profile arch. A size table gives the full-barrel area, hydraulic radius and centroid
// height of the standard sizes; ratio tables scale them by the depth ratio. A size beyond a
// table stops the run.
#pragma once

#include "runtime/real.hpp"

// Pipe arch of RISE (CHART 36 has a table of its own).
void C_PIPE_P(Real DEPTH, Real RISE, Real N, int CHART, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR);
void C_PIPE_F(Real RISE, int CHART, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL);
// Low-profile arch, keyed by SPAN.
void C_ARCL_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR);
void C_ARCL_F(Real SPAN, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL);
// High-profile arch, keyed by SPAN.
void C_ARCH_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR);
void C_ARCH_F(Real SPAN, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL);
