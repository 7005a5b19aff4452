// Linear interpolation between two points and on a rectangular cell, and the one-, two- and
// three-dimensional table lookups built on the table search (rating curves, elevation-volume
// curves, gate and structure tables, rule tables, coefficient charts).
//
// Tables: abscissas X(1..N) non-decreasing with ordinates Y(1..N); a two-dimensional table has
// axes X(1..NX), Y(1..NY) and values Z stored column by column, the value at (X(i), Y(j)) being
// element (j-1)*NX + i; a three-dimensional table adds the axis W(1..NW), plane k being the
// two-dimensional table that starts at element (k-1)*NX*NY + 1.
//
// The lookups that keep a search index of their own (ARAY_2D, ARAY_2D_INT, ARAY_2D_INT_DZ,
// ARAY_3D_INT) keep it in MOD_TABLE_HINTS; it only serves as the next call's starting point and
// never changes a result.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"

namespace MOD_TABLE_HINTS {
// Last indices found by the lookups, one set per thread (each computation thread has its own).
struct Hints {
    I4 aray_2d_column = 0;
    I4 aray_2d_row = 0;
    I4 aray_2d_int_column = 0;
    I4 aray_2d_int_row = 0;
    I4 aray_2d_int_dz_column = 0;
    I4 aray_2d_int_dz_row = 0;
    I4 aray_3d_int_plane = 0;
};
Hints& hints();
// Resets the calling thread's hints to their start state (a registered module reset:
// reset_all_modules() resets the hints of the thread that calls it).
void reset();
} // namespace MOD_TABLE_HINTS

// Y on the straight line through (X1, Y1) and (X2, Y2) at X, extrapolated outside X1..X2; the
// mean of Y1 and Y2 when X1 = X2.
void INTRPT(Real X1, Real X2, Real X, Real Y1, Real Y2, Real& Y);
// Bilinear value at (X, Y) in the cell X1..X2 by Y1..Y2; Zab is the value at (Xa, Yb).
void D_INTRPT(Real X1, Real X2, Real X, Real Y1, Real Y2, Real Y, Real Z11, Real Z12, Real Z21,
              Real Z22, Real& Z);
// D_INTRPT and the two slopes of the bilinear surface at (X, Y); a slope across a cell of zero
// width is 0.
void D_INTRPT_DZ(Real X1, Real X2, Real X, Real Y1, Real Y2, Real Y, Real Z11, Real Z12, Real Z21,
                 Real Z22, Real& Z, Real& DZDX, Real& DZDY);

// Y at V interpolated in the table, extrapolated along the first or last segment beyond its
// ends. K: search index (in: hint; out: FINDCT's result, 1..N+1).
void ARAY_INT(Span1<const Real> X, Span1<const Real> Y, I4 N, Real V, I4& K, Real& OUT);
// INTERP: as ARAY_INT. Otherwise the entry at or above V (BACKWARD false) or at or below V
// (BACKWARD true), limited to the table; with NEAREST the nearer of entries K-1 and K, a tie
// going to the lower index. K: search index in/out (the entry taken).
void ARAY(Span1<const Real> X, Span1<const Real> Y, I4 N, Real V, bool INTERP, bool NEAREST,
          bool BACKWARD, I4& K, Real& OUT);
// Z at (VX, VY): ARAY_2D_INT when INTERP, else the entry chosen on each axis as ARAY does.
void ARAY_2D(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY, Real VX,
             Real VY, bool INTERP, bool NEAREST, bool BACKWARD, Real& OUT);
// Bilinear Z at (VX, VY); beyond an axis end the end row or column is taken (no
// extrapolation).
void ARAY_2D_INT(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY,
                 Real VX, Real VY, Real& OUT);
// Bilinear Z at (VX, VY) and its slopes in the cell around it; extrapolated along the end cells
// beyond the axis ends.
void ARAY_2D_INT_DZ(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY,
                    Real VX, Real VY, Real& OUT, Real& DZDX, Real& DZDY);
// Trilinear Z at (VX, VY, VW): ARAY_2D_INT on the two planes around VW (held at the X and Y
// ends), interpolated along W and extrapolated beyond its ends.
void ARAY_3D_INT(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, Span1<const Real> W,
                 I4 NX, I4 NY, I4 NW, Real VX, Real VY, Real VW, Real& OUT);
