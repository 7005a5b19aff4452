// The Manning n in effect for one property computation: the row of the vertical-variation
// table for the water surface (or flow), n from roughness heights, and the flow and seasonal
// roughness factors. The changed values live in XS_WORK.N only until the property driver puts
// the base values back.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

// N(1..NN) = the vertical-variation row at WS (or at Q when the table is keyed by flow),
// interpolated between rows and held at the end rows.
void MAN_VERT(Real WS, Real Q, XS_WORK& xs);
// n from roughness heights (when the section gives heights), then the flow roughness factors of
// tables A and B at Q and the seasonal factor.
void MAN_ADJ(Real Q, const SE_LINE& ps, XS_WORK& xs, const XS_RESULT& res);
// n of each n segment from its roughness height and the hydraulic radius of its wetted part
// (the Keulegan relation).
void MAN_FR_K(const SE_LINE& ps, XS_WORK& xs, const XS_RESULT& res);
