// The physical and unit constants of the whole system, defined once. The model computes in US
// customary units (feet, seconds, cubic feet per second); a metric model is converted on input.
//
// The unit counts are integers, so that an expression keeps the type it had with the number
// written out: `x / SECONDS_PER_HOUR` divides in the type of x, as `x / 3600` did. The
// physical constants are reals of the build's width.
#pragma once

#include "runtime/real.hpp"

// Acceleration of gravity, feet per second squared.
inline constexpr Real GRAVITY = static_cast<Real>(32.2);

// The factor of Manning's formula in US customary units: Q = (1.486 / n) A R^(2/3) S^(1/2).
inline constexpr Real MANNING_FACTOR = static_cast<Real>(1.486);
// The same factor to six decimals (the cube root of feet per metre), which the slice
// conveyance of a section and the normal depth of a culvert barrel use.
inline constexpr Real MANNING_FACTOR_FINE = static_cast<Real>(1.485919);

// Square feet per acre, which is also cubic feet per acre-foot.
inline constexpr int SQUARE_FEET_PER_ACRE = 43560;

inline constexpr int SECONDS_PER_HOUR = 3600;
