// The build's real type and the markers every subsystem shares.
#pragma once

#include <concepts>
#include <cstdint>

#ifndef REAL_BYTES
#error "REAL_BYTES must be 4 or 8: real-dependent code is built through add_real_library()"
#endif

#if REAL_BYTES == 8
using Real = double;
#elif REAL_BYTES == 4
using Real = float;
#else
#error "REAL_BYTES must be 4 or 8"
#endif

// Fixed-width reals for files, times and the stores declared with a width of their own.
using R4 = float;
using R8 = double;
using I4 = std::int32_t;

// Marker of a value that does not exist in results and work records; anything at or above
// UNSET_LIMIT counts as unset. A few fields mark a missing lower value or a missing left side
// with -UNSET.
inline constexpr Real UNSET = static_cast<Real>(3.4e38);
inline constexpr Real UNSET_LIMIT = static_cast<Real>(1.0e38);
// The marker at a width of its own, the same in both builds: what the result files carry in
// their 8- and 4-byte fields.
inline constexpr R8 UNSET_8 = 3.4e38;
inline constexpr R4 UNSET_4 = 3.4e38f;
// The tests take the value in its own width: a 4-byte field tested in an 8-byte build, or an
// 8-byte value in a 4-byte build, is never converted on the way (a large 8-byte value would
// overflow a 4-byte one).
template <std::floating_point T> inline constexpr bool is_unset(T v) {
    return v >= static_cast<T>(UNSET_LIMIT);
}
// A value below the marker: set, and a number (NaN is neither unset nor below).
template <std::floating_point T> inline constexpr bool below_unset(T v) {
    return v < static_cast<T>(UNSET_LIMIT);
}
// A value that is neither marker, UNSET nor -UNSET, and a number.
template <std::floating_point T> inline constexpr bool within_markers(T v) {
    return v < static_cast<T>(UNSET_LIMIT) && v > -static_cast<T>(UNSET_LIMIT);
}
