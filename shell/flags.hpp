// Message flag sets: the numbered errors, warnings and notes that the computation of a node
// raises, their packed form (30 flags a 4-byte word) stored with the node's results, and the
// operations on both. Only the numbers are kept here; the user interface owns the texts.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/span1.hpp"

#include <cstdint>

inline constexpr int N_ERROR_FLAGS = 30;
inline constexpr int N_WARNING_FLAGS = 120;
inline constexpr int N_NOTE_FLAGS = 60;
inline constexpr int N_FLAGS = N_ERROR_FLAGS + N_WARNING_FLAGS + N_NOTE_FLAGS;

// Flags per packed word (bits 1 to 30; bits 0 and 31 stay clear, so a word is never negative).
inline constexpr int FLAGS_PER_WORD = 30;
inline constexpr int N_ERROR_WORDS = (N_ERROR_FLAGS - 1) / FLAGS_PER_WORD + 1;     // 1
inline constexpr int N_WARNING_WORDS = (N_WARNING_FLAGS - 1) / FLAGS_PER_WORD + 1; // 4
inline constexpr int N_NOTE_WORDS = (N_NOTE_FLAGS - 1) / FLAGS_PER_WORD + 1;       // 2

// A flag is one byte, set when its lowest bit is 1. The operations write FLAG_ON for a set flag
// (the bit pattern of a stored logical true) and FLAG_OFF for a clear one.
inline constexpr std::uint8_t FLAG_ON = 255;
inline constexpr std::uint8_t FLAG_OFF = 0;
inline constexpr bool flag_is_on(std::uint8_t f) {
    return (f & 1) != 0;
}

// A message flag set: error flags 1..30, warning flags 1..120 and note flags 1..60, in that
// order, one byte each. Computing routines raise a flag by number:
//   flags.warning(12) = FLAG_ON;   if (flag_is_on(flags.error(1))) ...
struct MSG_FLAGS {
    Fix1<std::uint8_t, N_FLAGS> L; // positions 1..30 errors, 31..150 warnings, 151..210 notes

    std::uint8_t& error(long i) { return L(part_index(i, 0, N_ERROR_FLAGS)); }
    std::uint8_t& warning(long i) { return L(part_index(i, N_ERROR_FLAGS, N_WARNING_FLAGS)); }
    std::uint8_t& note(long i) {
        return L(part_index(i, N_ERROR_FLAGS + N_WARNING_FLAGS, N_NOTE_FLAGS));
    }
    std::uint8_t error(long i) const { return L(part_index(i, 0, N_ERROR_FLAGS)); }
    std::uint8_t warning(long i) const { return L(part_index(i, N_ERROR_FLAGS, N_WARNING_FLAGS)); }
    std::uint8_t note(long i) const {
        return L(part_index(i, N_ERROR_FLAGS + N_WARNING_FLAGS, N_NOTE_FLAGS));
    }

    friend bool operator==(const MSG_FLAGS&, const MSG_FLAGS&) = default;

private:
    static long part_index(long i, long offset, long count) {
        rt::check_index("message flag", i, 1, count);
        return offset + i;
    }
};
static_assert(sizeof(MSG_FLAGS) == N_FLAGS, "a flag set is 210 bytes");

// Clears all 210 flags.
void F_RESET(MSG_FLAGS& F);
// Sets in TARGET every flag set in SOURCE; clears none.
void F_ADD(const MSG_FLAGS& SOURCE, MSG_FLAGS& TARGET);
// Packs the three parts of F into the error word (1), warning words (4) and note words (2).
void F_PACK(const MSG_FLAGS& F, I4& ERROR_WORD, Span1<I4> WARNING_WORDS, Span1<I4> NOTE_WORDS);
// Packs flags L(1..N) into words W(1..(N-1)/30+1): flag i is bit ((i-1) mod 30)+1 of word
// (i-1)/30+1.
void F_PACK2(Span1<const std::uint8_t> L, Span1<I4> W, I4 N);
// Unpacks the three parts into F. The words are consumed: afterwards each holds only what no
// flag accounted for (zero for words written by F_PACK).
void F_UNPACK(MSG_FLAGS& F, I4& ERROR_WORD, Span1<I4> WARNING_WORDS, Span1<I4> NOTE_WORDS);
// Unpacks words W into flags L(1..N), consuming the words.
void F_UNPCK2(Span1<std::uint8_t> L, Span1<I4> W, I4 N);
