// Values in the 4-byte words of a Tov block buffer: a single-precision value fills one word, a
// double-precision value at position j the two words 2j - 1 and 2j, in the machine's order.
#pragma once

#include "runtime/span1.hpp"

#include <array>
#include <bit>
#include <cstdint>

// The words of a block buffer: one block's values and flags, or its values followed by their
// compressed form.
inline constexpr int BLOCK_WORDS = 12000;

inline float word_float(std::int32_t w) {
    return std::bit_cast<float>(w);
}
inline std::int32_t float_word(float f) {
    return std::bit_cast<std::int32_t>(f);
}
inline double get_double(rt::Span1<std::int32_t> block, int j) {
    return std::bit_cast<double>(std::array<std::int32_t, 2>{block(2 * j - 1), block(2 * j)});
}
inline void set_double(rt::Span1<std::int32_t> block, int j, double d) {
    const auto pair = std::bit_cast<std::array<std::int32_t, 2>>(d);
    block(2 * j - 1) = pair[0];
    block(2 * j) = pair[1];
}
