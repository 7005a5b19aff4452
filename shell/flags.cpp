#include "shell/flags.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr I4 bit_value(int b) {
    return I4(1) << b;
}

constexpr int words_for(I4 n) {
    return (n - 1) / FLAGS_PER_WORD + 1;
}

// Eight flag bytes from P as one little-endian word.
std::uint64_t eight_flags(const std::uint8_t* p) {
    std::uint64_t group;
    std::memcpy(&group, p, sizeof group);
    if constexpr (std::endian::native == std::endian::big) group = __builtin_bswap64(group);
    return group;
}

// Whether the flags of the eight bytes of GROUP are set, as the eight low bits of a number,
// the first byte's lowest: one multiplication moves the lowest bit of byte i to bit 56 + i
// (the partial products meet in no bit, so nothing carries).
std::uint32_t set_bits(std::uint64_t group) {
    group &= 0x0101010101010101ull;
    return static_cast<std::uint32_t>((group * 0x0102040810204080ull) >> 56);
}

} // namespace

void F_RESET(MSG_FLAGS& F) {
    F.L.fill(FLAG_OFF);
}

void F_ADD(const MSG_FLAGS& SOURCE, MSG_FLAGS& TARGET) {
    for (long i = 1; i <= N_ERROR_FLAGS; ++i)
        if (flag_is_on(SOURCE.error(i))) TARGET.error(i) = FLAG_ON;
    for (long i = 1; i <= N_WARNING_FLAGS; ++i)
        if (flag_is_on(SOURCE.warning(i))) TARGET.warning(i) = FLAG_ON;
    for (long i = 1; i <= N_NOTE_FLAGS; ++i)
        if (flag_is_on(SOURCE.note(i))) TARGET.note(i) = FLAG_ON;
}

void F_PACK2(Span1<const std::uint8_t> L, Span1<I4> W, I4 N) {
    if (N < 1) return;
    const long words = words_for(N);
    // The views must reach the last flag and the last word: checked once, and the loops run
    // on the elements themselves (the output path packs every section's flags).
    (void)L(N);
    (void)W(words);
    const std::uint8_t* flags = L.data();
    I4* out = W.data();
    for (long w = 0; w < words; ++w) {
        const long first = w * FLAGS_PER_WORD;
        const long count = std::min<long>(N - first, FLAGS_PER_WORD);
        // Flag b of the word is bit b + 1; eight flags are gathered at a time, the last few
        // from the eight bytes that end with them.
        const std::uint8_t* f = flags + first;
        std::uint32_t word = 0;
        long b = 0;
        for (; b + 8 <= count; b += 8) word |= set_bits(eight_flags(f + b)) << (b + 1);
        if (b < count) {
            const long tail = count - b;
            if (count >= 8) {
                word |= set_bits(eight_flags(f + count - 8) >> (8 * (8 - tail))) << (b + 1);
            } else {
                for (long i = 0; i < tail; ++i) word |= std::uint32_t(f[b + i] & 1) << (b + i + 1);
            }
        }
        out[w] = static_cast<I4>(word);
    }
}

void F_UNPCK2(Span1<std::uint8_t> L, Span1<I4> W, I4 N) {
    if (N < 1) return;
    for (long i = 1; i <= N; ++i) L(i) = FLAG_OFF;
    for (long w = 1; w <= words_for(N); ++w) {
        for (int b = FLAGS_PER_WORD; b >= 1; --b) {
            const long i = FLAGS_PER_WORD * (w - 1) + b;
            // Compared as a signed word: a negative word (bit 31 set) decodes to no flags.
            if (i <= N && W(w) >= bit_value(b)) {
                L(i) = FLAG_ON;
                W(w) -= bit_value(b);
            }
        }
    }
}

void F_PACK(const MSG_FLAGS& F, I4& ERROR_WORD, Span1<I4> WARNING_WORDS, Span1<I4> NOTE_WORDS) {
    const Span1<const std::uint8_t> all(F.L);
    F_PACK2(all.sub(1, N_ERROR_FLAGS), Span1<I4>(&ERROR_WORD, N_ERROR_WORDS), N_ERROR_FLAGS);
    F_PACK2(all.sub(N_ERROR_FLAGS + 1, N_WARNING_FLAGS), WARNING_WORDS, N_WARNING_FLAGS);
    F_PACK2(all.sub(N_ERROR_FLAGS + N_WARNING_FLAGS + 1, N_NOTE_FLAGS), NOTE_WORDS, N_NOTE_FLAGS);
}

void F_UNPACK(MSG_FLAGS& F, I4& ERROR_WORD, Span1<I4> WARNING_WORDS, Span1<I4> NOTE_WORDS) {
    const Span1<std::uint8_t> all(F.L);
    F_UNPCK2(all.sub(1, N_ERROR_FLAGS), Span1<I4>(&ERROR_WORD, N_ERROR_WORDS), N_ERROR_FLAGS);
    F_UNPCK2(all.sub(N_ERROR_FLAGS + 1, N_WARNING_FLAGS), WARNING_WORDS, N_WARNING_FLAGS);
    F_UNPCK2(all.sub(N_ERROR_FLAGS + N_WARNING_FLAGS + 1, N_NOTE_FLAGS), NOTE_WORDS, N_NOTE_FLAGS);
}
