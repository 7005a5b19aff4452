#include "shell/interpolation.hpp"

#include "runtime/module_store.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace MOD_TABLE_HINTS {

namespace {
thread_local Hints current;
}

Hints& hints() {
    return current;
}

void reset() {
    current = Hints{};
}
namespace {
rt::ModuleReset registered{reset};
}

} // namespace MOD_TABLE_HINTS

namespace {

// The entry of X(1..N) that a stepped lookup takes for V (see ARAY); K is the search index
// in/out and ends on the entry taken.
void choose_entry(Span1<const Real> X, I4 N, Real V, bool NEAREST, bool BACKWARD, I4& K) {
    bool exact = false;
    if (BACKWARD) {
        FINDCT_R(X, N, V, K, exact);
        K = std::max(K, 1);
    } else {
        FINDCT(X, N, V, K, exact);
        K = std::min(K, N);
    }
    if (exact || !NEAREST) return;
    // The pair compared is K-1 and K in both directions; a tie goes to the lower index.
    const I4 km = std::max(K - 1, 1);
    if (!(std::abs(X(km) - V) > std::abs(X(K) - V))) K = km;
}

// The bracket of V on an axis of N values for ARAY_2D_INT: the index I of the lower end, and
// whether V counts as lying on I itself (an exact hit, or V beyond an axis end, where the end
// value is held).
void axis_bracket(Span1<const Real> X, I4 N, Real V, I4& hint, I4& I, bool& on_point) {
    I4 k = hint;
    FINDCT(X, N, V, k, on_point);
    if (on_point) {
        I = k;
    } else if (k == 1 || k == N + 1) {
        I = std::min(k, N);
        on_point = true;
    } else {
        I = k - 1;
    }
    hint = I;
}

// The cell of an axis of N values around V for the extrapolating lookup: lower end I, upper
// end I2 (equal to I on a one-value axis, where the cell has no width).
void axis_cell(Span1<const Real> X, I4 N, Real V, I4& hint, I4& I, I4& I2) {
    bool exact = false;
    I4 k = hint;
    FINDCT(X, N, V, k, exact);
    I = std::clamp(k - 1, 1, std::max(N - 1, 1));
    I2 = std::min(I + 1, N);
    hint = I;
}

} // namespace

void INTRPT(Real X1, Real X2, Real X, Real Y1, Real Y2, Real& Y) {
    if (X1 == X2)
        Y = (Y1 + Y2) / 2;
    else
        Y = Y2 + (Y2 - Y1) * (X2 - X) / (X1 - X2);
}

void D_INTRPT(Real X1, Real X2, Real X, Real Y1, Real Y2, Real Y, Real Z11, Real Z12, Real Z21,
              Real Z22, Real& Z) {
    Real t1 = 0, t2 = 0;
    INTRPT(X1, X2, X, Z11, Z21, t1);
    INTRPT(X1, X2, X, Z12, Z22, t2);
    INTRPT(Y1, Y2, Y, t1, t2, Z);
}

void D_INTRPT_DZ(Real X1, Real X2, Real X, Real Y1, Real Y2, Real Y, Real Z11, Real Z12, Real Z21,
                 Real Z22, Real& Z, Real& DZDX, Real& DZDY) {
    Real t1 = 0, t2 = 0;
    INTRPT(X1, X2, X, Z11, Z21, t1);
    INTRPT(X1, X2, X, Z12, Z22, t2);
    INTRPT(Y1, Y2, Y, t1, t2, Z);
    DZDY = std::abs(Y2 - Y1) > 0 ? (t2 - t1) / (Y2 - Y1) : Real(0);
    Real s1 = 0, s2 = 0;
    INTRPT(Y1, Y2, Y, Z11, Z12, s1);
    INTRPT(Y1, Y2, Y, Z21, Z22, s2);
    DZDX = std::abs(X2 - X1) > 0 ? (s2 - s1) / (X2 - X1) : Real(0);
}

void ARAY_INT(Span1<const Real> X, Span1<const Real> Y, I4 N, Real V, I4& K, Real& OUT) {
    bool exact = false;
    FINDCT(X, N, V, K, exact);
    if (N < 1) {
        OUT = UNSET;
        return;
    }
    if (exact) {
        OUT = Y(K);
        return;
    }
    // The segment around V, or the first or last one beyond the ends. A one-entry table is a
    // constant (its only segment has no width).
    const I4 j = std::min(std::max(K, 2), N);
    const I4 jm = std::max(j - 1, 1);
    INTRPT(X(jm), X(j), V, Y(jm), Y(j), OUT);
}

void ARAY(Span1<const Real> X, Span1<const Real> Y, I4 N, Real V, bool INTERP, bool NEAREST,
          bool BACKWARD, I4& K, Real& OUT) {
    if (INTERP) {
        ARAY_INT(X, Y, N, V, K, OUT);
        return;
    }
    if (N < 1) {
        K = BACKWARD ? 0 : 1;
        OUT = UNSET;
        return;
    }
    choose_entry(X, N, V, NEAREST, BACKWARD, K);
    OUT = Y(K);
}

void ARAY_2D(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY, Real VX,
             Real VY, bool INTERP, bool NEAREST, bool BACKWARD, Real& OUT) {
    if (INTERP) {
        ARAY_2D_INT(Z, X, Y, NX, NY, VX, VY, OUT);
        return;
    }
    if (NX < 1 || NY < 1) {
        OUT = UNSET;
        return;
    }
    auto& h = MOD_TABLE_HINTS::hints();
    choose_entry(X, NX, VX, NEAREST, BACKWARD, h.aray_2d_column);
    choose_entry(Y, NY, VY, NEAREST, BACKWARD, h.aray_2d_row);
    OUT = Z((h.aray_2d_row - 1) * NX + h.aray_2d_column);
}

void ARAY_2D_INT(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY,
                 Real VX, Real VY, Real& OUT) {
    if (NX < 1 || NY < 1) {
        OUT = UNSET;
        return;
    }
    auto& h = MOD_TABLE_HINTS::hints();
    I4 i = 0, j = 0;
    bool on_x = false, on_y = false;
    axis_bracket(X, NX, VX, h.aray_2d_int_column, i, on_x);
    axis_bracket(Y, NY, VY, h.aray_2d_int_row, j, on_y);
    auto z = [&](I4 a, I4 b) { return Z((b - 1) * NX + a); };
    if (on_x && on_y)
        OUT = z(i, j);
    else if (on_x)
        INTRPT(Y(j), Y(j + 1), VY, z(i, j), z(i, j + 1), OUT);
    else if (on_y)
        INTRPT(X(i), X(i + 1), VX, z(i, j), z(i + 1, j), OUT);
    else
        D_INTRPT(X(i), X(i + 1), VX, Y(j), Y(j + 1), VY, z(i, j), z(i, j + 1), z(i + 1, j),
                 z(i + 1, j + 1), OUT);
}

void ARAY_2D_INT_DZ(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, I4 NX, I4 NY,
                    Real VX, Real VY, Real& OUT, Real& DZDX, Real& DZDY) {
    if (NX < 1 || NY < 1) {
        OUT = UNSET;
        DZDX = 0;
        DZDY = 0;
        return;
    }
    auto& h = MOD_TABLE_HINTS::hints();
    I4 i = 0, i2 = 0, j = 0, j2 = 0;
    axis_cell(X, NX, VX, h.aray_2d_int_dz_column, i, i2);
    axis_cell(Y, NY, VY, h.aray_2d_int_dz_row, j, j2);
    auto z = [&](I4 a, I4 b) { return Z((b - 1) * NX + a); };
    D_INTRPT_DZ(X(i), X(i2), VX, Y(j), Y(j2), VY, z(i, j), z(i, j2), z(i2, j), z(i2, j2), OUT, DZDX,
                DZDY);
}

void ARAY_3D_INT(Span1<const Real> Z, Span1<const Real> X, Span1<const Real> Y, Span1<const Real> W,
                 I4 NX, I4 NY, I4 NW, Real VX, Real VY, Real VW, Real& OUT) {
    if (NX < 1 || NY < 1 || NW < 1) {
        OUT = UNSET;
        return;
    }
    auto& h = MOD_TABLE_HINTS::hints();
    bool exact = false;
    I4 k = h.aray_3d_int_plane;
    FINDCT(W, NW, VW, k, exact);
    // The two planes around VW, or the first or last two beyond the ends; a single plane is
    // taken as it is.
    const I4 l = std::min(std::max(k, 2), NW);
    const I4 lm = std::max(l - 1, 1);
    h.aray_3d_int_plane = l;
    const I4 plane = NX * NY;
    Real t1 = 0, t2 = 0;
    ARAY_2D_INT(Z.sub((lm - 1) * plane + 1, plane), X, Y, NX, NY, VX, VY, t1);
    ARAY_2D_INT(Z.sub((l - 1) * plane + 1, plane), X, Y, NX, NY, VX, VY, t2);
    INTRPT(W(lm), W(l), VW, t1, t2, OUT);
}
