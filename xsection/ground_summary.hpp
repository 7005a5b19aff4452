// Ground elevations of a section by subsection: the lowest and highest natural ground, the
// lowest elevation at which water conveys with levees and ineffective areas applied (and the
// same raised by the ice cover), for a station window, split at the bank stations. The results
// fill the elevation summary of XS_WORK.
//
// Five-value vectors are (overall, left overbank, channel, right overbank, both overbanks); a
// subsection outside the window keeps the no-value (UNSET for lowest values, -UNSET for
// highest ones).
#pragma once

#include "runtime/real.hpp"
#include "shell/model/xs_work.hpp"

using Elev5 = Fix1<Real, 5>;

// Elevation summary of all point sets of XS over the window [LEFT, RIGHT]; FLAG: the overall
// levee-only value lies below the overall effective value.
void SE_ELMIN(XS_WORK& xs, Real LEFT, Real RIGHT, ElevSummary& SUMMARY, bool& FLAG);
// One evaluation of the base point set (point set 0) over [XL, XR], by subsection. ICE holds
// the ice thickness of each subsection (index 2-4).
void SE_ELM(XS_WORK& xs, Real XL, Real XR, Elev5& HIGHEST, Elev5& LOWEST, Elev5& EFFECTIVE,
            Elev5& EFF_BEFORE_ICE, Elev5& LEVEE_ONLY, const Fix1<Real, 4>& ICE);
// One subsection [X1, X2] of the base point set, cut into the stretches that the blocked
// ranges leave open. FLAG: the effective lowest lies above the natural lowest.
void SE_ELM1(XS_WORK& xs, Real X1, Real X2, Real& HIGHEST, Real& LOWEST, Real& EFFECTIVE,
             Real& LEVEE_ONLY, bool& FLAG);
// One open stretch [XA, XB] of the base point set, with the levee stations and elevations in
// force (station -UNSET / +UNSET and elevation -UNSET for a levee that is not defined).
void SE_ELM2(const XS_WORK& xs, Real XA, Real XB, Real L_STA, Real R_STA, Real L_ELEV, Real R_ELEV,
             Real& HIGHEST, Real& LOWEST, Real& EFFECTIVE, Real& LEVEE_ONLY);
// The levee stations inside a stretch as candidates of the effective and levee-only values.
void SE_ELM3(const XS_WORK& xs, Real XA, Real XB, Real L_STA, Real R_STA, Real L_ELEV, Real R_ELEV,
             Real& EFFECTIVE, Real& LEVEE_ONLY);
