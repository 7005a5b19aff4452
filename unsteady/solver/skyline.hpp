// The skyline system of the unsteady solver: placing its entries, the reduction and the back
// substitution, on the system of MOD_CCOMP (unsteady/model/network_state.hpp gives the
// unknowns, the rows and the skyline layout).
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "unsteady/model/network_state.hpp"

#include <cmath>

// Position of entry (i, j) in SKY, 0 for a structural zero.
long sky_position(int i, int j);

Real SKYGET(int i, int j);
void SKYPUT(Real value, int i, int j);

// Four coefficients of row i in columns i + D .. i + D + 3 (D = -1 or -2: columns on both sides
// of the diagonal), as four SKYPUTs would store them. The row's places are worked out together:
// its entries left of the diagonal lie at DIAG(i) + (i - j), those right of it at the top of
// their columns, DIAG(j) - (j - i). When the four have places and are realistic values they are
// stored at once (here, inline: the assembly stores two rows a pair); otherwise the values go
// one by one, in order, through the checked path (so a report or a stop comes where it came
// before).
void sky_put_four_checked(int d, int i, Real c1, Real c2, Real c3, Real c4);
// A value the system may hold; beyond it (or not a number) the solver reports it.
inline bool sky_realistic(Real value) {
    return std::fabs(value) <= static_cast<Real>(1e15);
}
template <int D> inline void sky_put_four(int i, Real c1, Real c2, Real c3, Real c4) {
    static_assert(D <= 0 && D >= -3);
    auto& m = MOD_CCOMP::store();
    Real* const sky = m.SKY.data();
    const std::int32_t* const diag = m.DIAG.data();
    const std::int32_t* const height = m.COLUMN_HEIGHT.data();
    bool fast = i + D >= 1 && i + D + 3 <= m.N && -D <= m.LEFT_WIDTH.data()[i - 1] &&
                sky_realistic(c1) & sky_realistic(c2) & sky_realistic(c3) & sky_realistic(c4);
    for (int o = 1; o <= D + 3; ++o) fast = fast && o <= height[i + o - 1];
    if (!fast) {
        sky_put_four_checked(D, i, c1, c2, c3, c4);
        return;
    }
    // Entry (i, i + o): left of the diagonal in the row, right of it at the top of column i + o.
    Real* const row = sky + (diag[i - 1] - 1);
    auto entry = [&](int o) -> Real& { return o <= 0 ? row[-o] : sky[diag[i + o - 1] - 1 - o]; };
    entry(D) = c1;
    entry(D + 1) = c2;
    entry(D + 2) = c3;
    entry(D + 3) = c4;
}
void SKYCPT(int i, Real c1, Real c2, Real c3, Real c4);
void SKYMPT(int i, Real c1, Real c2, Real c3, Real c4);
void SKYCGT(int i, Real& c1, Real& c2, Real& c3, Real& c4);
void SKYMGT(int i, Real& c1, Real& c2, Real& c3, Real& c4);
void SKY0(Vec1<Real>& sky, int nsky, Vec1<Real>& rhs, int n);

void ADD_ROW(int dest, int src);

void GAUSSIAN_ELIMINATION();
void SKYRED(int first, int last);
void SKYSOL(int n);
