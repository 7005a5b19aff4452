// Ground-line utilities: the ground elevation at a station searched from either end, the
// elevation on one segment, point insertion, the split of conveyance slices at slope breaks,
// and linear interpolation in monotonic tables.
//
// A ground line is a point set (SE_LINE): stations non-decreasing, two points at one station
// forming a vertical wall. The routines read points 1..N only.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "shell/station_lines.hpp"

struct XS_RESULT;

// Ground elevation Z at station X, searched from the left. K: search index in/out (on return
// the number of the point that ends the bracketing segment). XNEXT, ZNEXT: that point. EXACT:
// a point lies at X (then Z is the first, leftmost point at X). Right of the last point all
// three values are UNSET; left of the first point the first segment is extended.
void SEINTR(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& XNEXT,
            Real& Z, Real& ZNEXT, bool& EXACT);
// The same searched from the right: at a wall the last point at X; left of the first point Z is
// UNSET and the next point is point 1; right of the last point the last segment is extended.
void SEINTR_R(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& XNEXT,
              Real& Z, Real& ZNEXT, bool& EXACT);
// Point-set forms of the two searches.
void SEINTR(const SE_LINE& ps, Real X, I4& K, Real& XNEXT, Real& Z, Real& ZNEXT, bool& EXACT);
void SEINTR_R(const SE_LINE& ps, Real X, I4& K, Real& XNEXT, Real& Z, Real& ZNEXT, bool& EXACT);

// Elevation Z at X on the segment from point K-1 to point K; the higher end when the segment
// has no width.
void SE_HIGH(const SE_LINE& ps, I4 K, Real X, Real& Z);
// Inserts (X, Z) before point POS; POS and the count grow by one. A full point set takes no
// more points (the call then changes nothing).
void SE_AD_PT(SE_LINE& ps, I4& POS, Real X, Real Z);
// Splits the conveyance slices of RES where the ground changes from a gentle rise to a fall
// or a steep rise: D is the smallest horizontal run, S the largest run per unit rise (a setting
// not above 0 always passes its test).
void SEBREK(const SE_LINE& ps, XS_RESULT& res, Real D, Real S);

// Linear interpolation in the table XS(1..N), YS(1..N) (at least two points), extrapolated
// along the end segments; SLOPE receives the slope of the segment used. An abscissa equal to
// an interior XS uses the segment to its right.
Real XINT(Real X, Span1<const Real> XS, Span1<const Real> YS, I4 N, Real& SLOPE);
Real YINT(Span1<const Real> XS, Span1<const Real> YS, I4 N, Real X, Real& SLOPE);
// The same from a remembered index K (in/out); FLAG = -1 at or left of XS(1), 1 when the
// upward search ran to XS(N), 0 otherwise.
Real YIINT(Real X, Span1<const Real> XS, Span1<const Real> YS, I4 N, I4& K, Real& SLOPE, I4& FLAG);

// The search index SEBREK carries from one call to the next (a starting point only).
namespace MOD_SEBREK {
struct State {
    I4 index = 1;
    Real previous_station = 0;
};
State& state(); // a registered module store
} // namespace MOD_SEBREK
