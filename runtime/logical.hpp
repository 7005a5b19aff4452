// 4-byte logical of records and files: true is -1, false is 0, and only bit 0 is tested,
// so a word written by any producer (1, -1, 255) reads as it was meant.
#pragma once

#include <cstdint>

struct L4 {
    std::int32_t word = 0;

    constexpr L4() = default;
    constexpr L4(bool b) : word(b ? -1 : 0) {}
    static constexpr L4 from_word(std::int32_t w) {
        L4 l;
        l.word = w;
        return l;
    }
    constexpr explicit operator bool() const { return (word & 1) != 0; }
    constexpr bool operator!() const { return (word & 1) == 0; }
    constexpr L4& operator=(bool b) {
        word = b ? -1 : 0;
        return *this;
    }
    friend constexpr bool operator==(L4 a, L4 b) { return bool(a) == bool(b); }
};
static_assert(sizeof(L4) == 4);
