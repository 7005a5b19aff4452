#include "shell/flags.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr I4 bit_value(int b) {
    return I4(1) << b;
}

constexpr int words_for(I4 n) {
    return (n - 1) / FLAGS_PER_WORD + 1;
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
        // Each bit is set once, so the union is the sum of the bits. Most flags are off: eight
        // at a time are passed over when none of them is on.
        I4 word = 0;
        for (long b = 0; b < count;) {
            if (count - b >= 8) {
                std::uint64_t group;
                std::memcpy(&group, flags + first + b, sizeof group);
                if ((group & 0x0101010101010101ull) == 0) {
                    b += 8;
                    continue;
                }
            }
            if (flag_is_on(flags[first + b])) word |= bit_value(int(b) + 1);
            ++b;
        }
        out[w] = word;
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
