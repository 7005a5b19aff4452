// An ice cover in the section properties: the water surface under the ice (by subsection when
// the thickness varies, with ground points at the bank stations where the surfaces meet) and
// the area that the ice takes.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// WS_CALC: the water surface under the ice (WSEL without ice); fills COMP.WS_ICE, BANK_L,
// BANK_R and ICE_VARIES.
void HYD_ICE(Real WSEL, XS_WORK& xs, XS_COMP& comp, Real& WS_CALC);
// ICE_AREA of RES: the area between the ice top and its underside, by subsection.
void H_I_AREA(Real WSEL, Real& WS_CALC, Real Q, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res);
