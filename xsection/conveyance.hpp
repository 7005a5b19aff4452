// The standard property computation of one ground line: subdivision of the wetted section into
// property slices and conveyance slices, Manning conveyance of every conveyance slice, the
// main channel as one conveyance unit, the subsection sums of conveyance and composite n, and
// the velocity-distribution coefficients alpha and beta.
#pragma once

#include "runtime/real.hpp"
#include "shell/constants.hpp"
#include "shell/model/xs_work.hpp"

// The slice, channel and distribution conveyance use MANNING_FACTOR_FINE, the rest
// MANNING_FACTOR.

// The property computation of point set SET of XS at water surface WS (under the ice): fills
// the slice tables and totals part of RES, and the A, WP, K, ALPHA and BETA of the staging
// state ST. FAILED: no wetted width (or a slice table would overflow).
void HYDCAL(Real WS, Real Q, XS_COMP& comp, XS_WORK& xs, int SET, XS_RESULT& res, XS_HYD_STATE& ST,
            bool& FAILED);
// The same for one ground line of a section with several: the conveyance slices already in
// RES are kept (KBREAK_X), and vertical pier faces are isolated when several stretches are
// allowed.
void HYDCAL_X(Real WS, Real Q, XS_COMP& comp, XS_WORK& xs, int SET, XS_RESULT& res,
              XS_HYD_STATE& ST, bool& FAILED);
// Subdivision: wetted stretches, blocked ranges, conveyance slices (n changes, slope breaks,
// the channel as one unit) and the property slices broken at them.
void KBREAK(Real WS, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res, bool& FAILED);
// The subdivision that keeps the conveyance slices in RES. PIER_FLAG: the water-line search
// marked a wall under a lid.
void KBREAK_X(Real WS, XS_COMP& comp, XS_WORK& xs, const SE_LINE& ps, XS_RESULT& res, bool& FAILED,
              bool& PIER_FLAG);
// Manning conveyance of every conveyance slice (with the composite n of bed and ice under an
// ice cover). A slice area below -0.5 stops the run.
void CONVEY(XS_RESULT& res, const XS_WORK& xs, Real LEFT_BANK, Real RIGHT_BANK);
// The main channel as one conveyance unit: K(3) and N_COMP(3) from the channel's area and
// perimeter with the channel n (composite when the section asks for it).
void CNVYCH(const XS_WORK& xs, XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK,
            const Fix1<Real, 4>& A, const Fix1<Real, 4>& WP, Fix1<Real, 4>& K,
            Fix1<Real, 4>& N_COMP, bool& COMPOSITE, Real& N_CHANNEL, bool& IN_RANGE);
// Composite channel n = (sum n^1.5 P / sum P)^(2/3) over the channel's effective slices.
void MANN_CH(const XS_WORK& xs, const XS_RESULT& res, Real LEFT_BANK, Real RIGHT_BANK,
             Real& N_CHANNEL, bool& IN_RANGE);
// Subsection conveyances and conveyance-weighted n.
void SUMK(const XS_RESULT& res, const XS_WORK& xs, Real LEFT_BANK, Real RIGHT_BANK,
          Fix1<Real, 4>& K, Fix1<Real, 4>& N_COMP);
// Velocity-distribution coefficients from the subsection areas and conveyances (or the fixed
// values of COMP).
void ALPHAB(const Fix1<Real, 4>& A, const Fix1<Real, 4>& K, const XS_COMP& comp, Real& ALPHA,
            Real& BETA);
