// The specific forces at a bridge face that the momentum method balances and the screening of
// the low-flow methods weighs: the drag and the hydrostatic force of the piers, and the
// hydrostatic force on the part of the flow area that the face obstructs.
#pragma once

#include "bridge/bridge_records.hpp"

// Pier drag Cd Ap Q^2 / (2 g A^2) and the piers' hydrostatic term at WSEL on a face (its work
// record with and without piers); A is the flow area passed in.
void B_M_PIER(Real WSEL, Real Q, Real A, const BridgeData& data, XS_WORK& face,
              XS_WORK& face_no_piers, XS_RESULT& scratch, Real& drag, Real& pier_term);
// The hydrostatic term of the part of the outside section's flow area that the face obstructs.
void B_M_ROAD(Real WSEL, Real Q, XS_WORK& face_no_piers, XS_WORK& outside, XS_RESULT& scratch,
              Real& road_term);
