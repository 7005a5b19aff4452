// Assembly of the network system and the reach equations of the four-point implicit scheme.
//
// Every pair of adjacent sections of a reach puts one continuity and one momentum row,
// linearised around the current iterate at the weighted state (Z_N + THETA DZ,
// Q_N + THETA DQ); the right-hand sides are the negative residuals, so a converged iteration
// satisfies
//   (Q2 - Q1) / DXE + (W1 DZ1 + W2 DZ2) / (2 dt) = (lateral inflow - seepage) / DXE
//   (DQ1 + DQ2) / (2 dt) + sigma (beta2 V2 Q2 - beta1 V1 Q1) / DXE + g Abar ((Z2 - Z1) / DXE + Sf)
//   = 0
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "shell/constants.hpp"

#include <cmath>

// Friction-slope options of the pair.
namespace FRICTION {
inline constexpr int PROGRAM_SELECTS = 0;
inline constexpr int AVERAGE_CONVEYANCE = 1;
inline constexpr int AVERAGE_SLOPE = 2;
inline constexpr int GEOMETRIC_MEAN = 3;
inline constexpr int HARMONIC_MEAN = 4;
} // namespace FRICTION

// The friction slope of a section pair for option `option` (0 to 4); `previous` for any other
// option. Shared by the reach equations, which take it for every pair, and the extended binary
// output.
inline Real PAIR_FRICTION_SLOPE(int option, Real Q1, Real Q2, Real K1, Real K2, Real Sf1,
                                Real Sf2, Real previous) {
    int p = option;
    if (p == FRICTION::PROGRAM_SELECTS)
        p = (0 <= Sf2 && Sf2 <= Sf1) ? FRICTION::HARMONIC_MEAN : FRICTION::AVERAGE_SLOPE;
    switch (p) {
    case FRICTION::AVERAGE_CONVEYANCE: {
        const Real x = (Q1 + Q2) / (K1 + K2);
        return std::copysign(x * x, x);
    }
    case FRICTION::AVERAGE_SLOPE:
        return (Sf1 + Sf2) / 2;
    case FRICTION::GEOMETRIC_MEAN:
        return std::copysign(std::sqrt(std::fabs(Sf1 * Sf2)), Sf1);
    case FRICTION::HARMONIC_MEAN:
        // opposite or zero slopes have no harmonic mean: their average stands in
        if (Sf1 + Sf2 == 0 || (Sf1 < 0) != (Sf2 < 0)) return (Sf1 + Sf2) / 2;
        return 2 * Sf1 * Sf2 / (Sf1 + Sf2);
    default:
        return previous;
    }
}

void BUILD_MATRIX(int iteration, Real slice_time, int slice_number);
void LATQ(int iteration, int n, Vec1<R4>& qlat);
void MATRIX(int j);
void GROUNDWATER_LOSS(int link, int t2, Real Lc, Real Lf, Real dxe, Real Z1, Real Ac1, Real Bc1,
                      Real Af1, Real Bf1, Real Z2, Real Ac2, Real Bc2, Real Af2, Real Bf2,
                      Real& rhs);
Real GWHEAD(Real Ax, Real Bx, Real Z, Real Zg);
