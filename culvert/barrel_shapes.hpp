// Section properties of one culvert barrel at a depth: the nine barrel shapes, the blocked-depth
// and bottom-roughness options, and the tabulated inlet-control curves of the two arch shapes.
#pragma once

#include "culvert/culvert_records.hpp"

// Properties of one barrel of group G at DEPTH (above the effective invert) for FLOW. A depth
// of 0 or less zeroes every property but the depth and n.
void C_HYDPAR(Real DEPTH, Real FLOW, const ClvRecord& G, BarrelProps& P);
// The shape step at DEPTH (measured from the true invert) and the flow-dependent properties;
// returns the depth of the area's centroid below the water surface.
Real C_HYDREAL(Real DEPTH, Real FLOW, const ClvRecord& G, BarrelProps& P);

// Shape routines: area A, top width T, hydraulic radius R, conveyance K and the height of the
// area's centroid above the invert YBAR. SEMI: the semicircular arch (radius = RISE) and the
// semi-elliptical arch (vertical semi-axis = RISE, floor width = SPAN).
void C_CIRC_P(Real DEPTH, Real RISE, Real N, bool SEMI, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR);
void C_BOX_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
             Real& YBAR);
void C_ELIP_P(Real DEPTH, Real RISE, Real SPAN, Real N, bool SEMI, Real& A, Real& T, Real& R,
              Real& K, Real& YBAR);
// User table TABLE of the model data (rows: depth, area, wetted perimeter, top width, centroid
// height); below a first row above depth 0 the properties run linearly from zero.
void C_TABLE(Real DEPTH, int TABLE, Real N, Real& A, Real& T, Real& R, Real& K, Real& YBAR);

// Five-point Gauss-Legendre quadratures over an ellipse with semi-axes P (vertical) and Q: the
// arc length between the parameters T0 and T1 (measured from the lowest point), and the first
// moment about the lowest point of the area between the heights Z0 and Z1.
Real C_GQUAD5(Real T0, Real T1, Real P, Real Q);
Real C_GQD5_C(Real Z0, Real Z1, Real C, Real D);

// Inlet-control energy of an arch barrel (shapes 7 and 8) from the tabulated curve of its
// scale number.
void C_I_ARCH(const JobControl& job, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertFlags& flags);

// Conveyance of an area A with hydraulic radius R and Manning n (none for n <= 0).
Real barrel_conveyance(Real N, Real A, Real R);
