/*
 * Computes the pier and obstruction forces at a bridge face from the hydraulic properties at a
 * given water surface, turning unusable intermediate results into zero force so that they cannot
 * spoil a momentum sum.
 */
#include "bridge/face_forces.hpp"

#include "shell/constants.hpp"
#include "shell/model/result_records.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"

#include <algorithm>

void B_M_PIER(Real WSEL, Real Q, Real A, const BridgeData& data, XS_WORK& face,
              XS_WORK& face_no_piers, XS_RESULT& scratch, Real& drag, Real& pier_term) {
    Real ap = 0, moment = 0;
    P_AREA(WSEL, face, face_no_piers, scratch, ap, moment);
    if (!within_markers(ap)) ap = 0;
    if (!within_markers(moment)) moment = 0;
    // Without a flow area there is no velocity, and no drag.
    drag = (A > 0 && A < UNSET_LIMIT) ? data.drag_coefficient * ap * Q * Q / (2 * GRAVITY * A * A)
                                      : Real(0);
    // The hydrostatic term does not depend on A, so it remains even when the drag is zero.
    pier_term = moment;
}

void B_M_ROAD(Real WSEL, Real Q, XS_WORK& face_no_piers, XS_WORK& outside, XS_RESULT& scratch,
              Real& road_term) {
    XS_COMP comp;
    U_XS_C(comp);
    comp.NO_TABLE = true;
    HYDPAR(WSEL, Q, face_no_piers, comp, scratch);
    const Real face = scratch.FAILED ? Real(0) : scratch.MOMENT_EFF;
    U_XS_C(comp);
    comp.NO_TABLE = true;
    HYDPAR(WSEL, Q, outside, comp, scratch);
    const Real out = scratch.FAILED ? Real(0) : scratch.MOMENT_EFF;
    // A moment of 500 outside and 420 at the face gives 80; a larger face moment gives 0, never a
    // negative force.
    road_term = below_unset(face) && below_unset(out) ? std::max(Real(0), out - face) : Real(0);
}
