// The Yarnell pier-loss method: the water surface rises from the downstream known water
// surface by H = 2K (K + 10 w - 0.6)(a + 15 a^4) V^2 / 2g, with w the velocity head over the
// hydraulic depth and V the velocity downstream and a the pier blockage ratio of the upstream
// face.
#pragma once

#include "bridge/bridge_records.hpp"

// Method 2.
void B_D_Y(BridgeRecords& b);
// The Yarnell upstream WSEL and EG for flow Q.
void B_YARNEL(BridgeRecords& b, Real Q, Real& WSEL, Real& EG);
// w and V of section 4 at WSEL.
void B_Y_OMEG(XS_WORK& xs4, XS_RESULT& scratch, Real Q, Real WSEL, Real& omega, Real& V);
// The pier blockage ratio of the upstream face at WSEL.
void B_Y_ALPH(Real WSEL, XS_WORK& face, XS_WORK& face_no_piers, XS_RESULT& scratch, Real& alpha);
Real B_Y_H(Real K, Real omega, Real alpha, Real V);
// The drag coefficient that goes with a pier-shape coefficient K in the momentum check.
Real yarnell_drag_coefficient(Real K);
