/*
 * Packs a block of 4-byte reals into words plus a tagged header, and unpacks it again.
 * COMPRESS_VALUES writes the header, runs the repeat coding if its scheme bit is set, feeds the
 * kept values or the full block to the difference or significant-digit coder, then patches the
 * header with the width and base the difference coder used. UNCOMPRESS_VALUES goes the opposite
 * way: header, second coding, repeats. Both share the byte positions fixed below, counted from 1,
 * and report failures through a nonzero status.
 */
#include "tovlib/compression.hpp"

#include "tovlib/tov_library.hpp"

#include <cmath>
#include <cstring>
#include <vector>

using namespace TOVCOMP;

namespace {

constexpr int CHARS = TOVFMT::CHARS_PER_WORD;

// Header bytes.
constexpr int B_SCHEME = 4;
constexpr int B_NVALS = 5;
constexpr int B_D = 9;
constexpr int B_DELTA_SIZE = 12;
constexpr int B_PRECISION = 13;
constexpr int B_BASE_GIVEN = 14;
constexpr int B_BASE_LENGTH = 15;
constexpr int B_BASE = 16;
constexpr int B_S = 22;
constexpr int B_SIZE_ASKED = 25;
constexpr int B_R = 26;
constexpr int B_R_LOW = 28;
constexpr int B_R_BITS = 29;
constexpr int B_R_HIGH = 30;
constexpr int B_E = 33;
// The word of the header where the bit map begins.
constexpr int MAP_WORD = FIXED_HEADER_WORDS;

int words_for_bytes(long bytes) {
    return static_cast<int>((bytes + CHARS - 1) / CHARS);
}
int map_words(int nvals) {
    return (nvals + BITS_PER_MAP_WORD - 1) / BITS_PER_MAP_WORD;
}

int get(Span1<const std::int32_t> w, int n) {
    (void)w((n - 1) / CHARS + 1);
    return GET_BYTE(w.data(), n);
}
void put(Span1<std::int32_t> w, int n, int code) {
    (void)w((n - 1) / CHARS + 1);
    PUT_BYTE(w.data(), n, code);
}

// A 4-byte integer or real copied byte by byte keeps its memory order.
template <class T> void put4(Span1<std::int32_t> w, int first, T v) {
    static_assert(sizeof(T) == 4);
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    for (int k = 0; k < 4; ++k) put(w, first + k, b[k]);
}
template <class T> T get4(Span1<const std::int32_t> w, int first) {
    static_assert(sizeof(T) == 4);
    unsigned char b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(get(w, first + k));
    T v;
    std::memcpy(&v, b, 4);
    return v;
}

float ten_to(int e) {
    return static_cast<float>(std::pow(10.0, e));
}

bool is_missing(float v) {
    return v == MISSING || v == MISSING_TOO;
}

// The header of a block that the repeat coding marked: bit map after byte 32, one unused byte,
// then the E; section R grows by the bit map and the unused byte.
void add_bit_map(Span1<std::int32_t> header, int nvals, int& header_words) {
    // For 40 values w is 2 and map_bytes 8, so length_r is 7 + 8 + 1 = 16 and the E goes to byte
    // 42, which is 26 + 16, where the walk in CHECK_COMPRESSION_HEADER arrives. The header then
    // has 11 words.
    const int w = map_words(nvals);
    const int map_bytes = CHARS * w;
    const int length_r = LENGTH_R + map_bytes + 1;
    // The length can exceed one byte: 2000 values give 7 + 252 + 1 = 260, stored as 4 here and 1
    // in the high byte.
    put(header, B_R_LOW, length_r % 256);
    put(header, B_R_HIGH, length_r / 256);
    put(header, B_R_BITS, nvals % (8 * CHARS));
    put(header, B_E + map_bytes, 0);
    put(header, B_E + map_bytes + 1, SECTION_E);
    header_words = FIXED_HEADER_WORDS + w;
}

} // namespace

bool BIT_TEST(std::int32_t word, int k) {
    if (k < 0 || k >= 32) return false;
    return (static_cast<std::uint32_t>(word) >> k) & 1u;
}

// Bit 1 is the lowest bit of byte 1: i = 10 gives byte 9 / 8 + 1 = 2 and position 9 % 8 = 1.
// Writing changes one bit of the byte it has read, so the neighbouring bits survive.
void BITMAP_BIT(Span1<std::int32_t> map, int i, int& bit, bool read) {
    const int byte = (i - 1) / 8 + 1;
    const int position = (i - 1) % 8;
    int b = get(map, byte);
    if (read) {
        bit = (b >> position) & 1;
        return;
    }
    if (bit == 0)
        b &= ~(1 << position);
    else
        b |= 1 << position;
    put(map, byte, b);
}

int BITMAP_BIT(Span1<const std::int32_t> map, int i) {
    return (get(map, (i - 1) / 8 + 1) >> ((i - 1) % 8)) & 1;
}

// The sections must join without gaps because the check steps by their lengths: C at 1 with 8
// bytes leads to D at 9, D with 13 to S at 22, S with 4 to R at 26, R with 7 to E at 33. That E
// falls in the first word of the bit map, so this must run before REPEAT_COMPRESS clears and fills
// the map.
void WRITE_COMPRESSION_HEADER(Span1<std::int32_t> header, int scheme, int nvals, int size,
                              int precision, bool base_supplied, float base, int& header_words) {
    for (int w = 1; w <= FIXED_HEADER_WORDS; ++w) header(w) = 0;
    put(header, 1, SECTION_C);
    put(header, 2, FORMAT_VERSION);
    put(header, 3, LENGTH_C);
    put(header, B_SCHEME, scheme);
    put4(header, B_NVALS, static_cast<std::int32_t>(nvals));
    put(header, B_D, SECTION_D);
    put(header, B_D + 1, FORMAT_VERSION);
    put(header, B_D + 2, LENGTH_D);
    put(header, B_DELTA_SIZE, size);
    put(header, B_PRECISION, precision + PRECISION_OFFSET);
    put(header, B_BASE_GIVEN, base_supplied ? 1 : 0);
    put(header, B_BASE_LENGTH, BASE_BYTES);
    put4(header, B_BASE, base_supplied ? base : 0.0f);
    put(header, B_S, SECTION_S);
    put(header, B_S + 1, FORMAT_VERSION);
    put(header, B_S + 2, LENGTH_S);
    put(header, B_SIZE_ASKED, size);
    put(header, B_R, SECTION_R);
    put(header, B_R + 1, FORMAT_VERSION);
    put(header, B_R_LOW, LENGTH_R);
    put(header, B_E, SECTION_E);
    header_words = FIXED_HEADER_WORDS;
}

// Follows the stored section lengths from byte 1 and expects the five letters in turn. A length of
// 0 leaves the position on the same letter, so the next comparison fails and the walk cannot hang.
void CHECK_COMPRESSION_HEADER(Span1<const std::int32_t> header, int header_dim, int& status) {
    status = 0;
    if (header_dim < 1) {
        status = HEADER_MISSING;
        return;
    }
    if (get(header, 2) != FORMAT_VERSION) {
        status = HEADER_VERSION;
        return;
    }
    const int bytes = CHARS * header_dim;
    int position = 1;
    for (int marker : {SECTION_C, SECTION_D, SECTION_S, SECTION_R, SECTION_E}) {
        if (position < 1 || position > bytes || get(header, position) != marker) {
            status = HEADER_SECTIONS;
            return;
        }
        if (marker == SECTION_E) break;
        const int length_byte = marker == SECTION_R ? position + 4 : position + 2;
        if (length_byte > bytes) {
            status = HEADER_SECTIONS;
            return;
        }
        int length = get(header, position + 2);
        if (marker == SECTION_R) length += 256 * get(header, position + 4);
        position += length;
    }
}

// Resets h first, so a failed section check leaves defaults and not an earlier header's fields.
// The count must be known to be positive before the size of the bit map is derived from it.
void READ_COMPRESSION_HEADER(Span1<const std::int32_t> header, int header_dim, CompressionHeader& h,
                             int& status) {
    h = CompressionHeader{};
    CHECK_COMPRESSION_HEADER(header, header_dim, status);
    if (status != 0) return;
    h.scheme = get(header, B_SCHEME);
    if (h.scheme < 1 || h.scheme > MAX_SCHEME) {
        status = HEADER_SCHEME;
        return;
    }
    h.nvals = get4<std::int32_t>(header, B_NVALS);
    h.size_asked = get(header, B_SIZE_ASKED);
    if (h.nvals < 1) {
        status = HEADER_COUNT;
        return;
    }
    if (h.scheme & REPEAT) {
        if (header_dim < MAP_WORD - 1 + map_words(h.nvals)) {
            status = REPEAT_SHORT_MAP;
            return;
        }
        const Span1<const std::int32_t> map(&header(MAP_WORD), header_dim - MAP_WORD + 1);
        // The header has no field for the number of stored values, so it is recovered by counting
        // the 0 bits. The decoders depend on this count to know how many codes to read.
        for (int i = 1; i <= h.nvals; ++i)
            if (BITMAP_BIT(map, i) == 0) ++h.kept;
    }
    if (h.scheme & DELTA) {
        if (get(header, B_D) != SECTION_D) {
            status = HEADER_NO_D;
            return;
        }
        h.size = get(header, B_DELTA_SIZE);
        h.precision = get(header, B_PRECISION) - PRECISION_OFFSET;
        h.base_supplied = get(header, B_BASE_GIVEN) != 0;
        h.base = get4<float>(header, B_BASE);
    } else if (h.scheme & SIGDIGIT) {
        h.size = get(header, B_SIZE_ASKED);
    }
}

// The values 5, 5, 5, 7 give map bits 0, 1, 1, 0 and kept values 5, 7 with m = 2. Equality is that
// of floating point: a NaN differs from itself and is kept, while -0 after 0 counts as a repeat
// and comes back as 0. nvals must be at least 1, and kept needs room for nvals values in case
// nothing repeats.
void REPEAT_COMPRESS(Span1<const float> values, int nvals, Span1<float> kept, int& m,
                     Span1<std::int32_t> map) {
    const int w = map_words(nvals);
    // The loop below starts at value 2, so clearing the words is what gives bit 1 its 0, marking
    // the first value as kept.
    for (int k = 1; k <= w; ++k) map(k) = 0;
    kept(1) = values(1);
    m = 1;
    for (int i = 2; i <= nvals; ++i) {
        int bit = values(i) == values(i - 1) ? 1 : 0;
        if (bit == 0) kept(++m) = values(i);
        BITMAP_BIT(map, i, bit, false);
    }
}

// Moves j on at a 0 bit and copies the previous result at a 1 bit. Value 1 comes from kept(1)
// whatever its own bit says. If the kept values run out midway, the values rebuilt so far stay in
// the output beside the error status.
void REPEAT_EXPAND(Span1<const float> kept, int m, Span1<const std::int32_t> map, int map_dim,
                   int nvals, Span1<float> values, int& status) {
    status = 0;
    if (m < 1) {
        status = REPEAT_NO_KEPT;
        return;
    }
    if (map_dim < 1) {
        status = REPEAT_NO_MAP;
        return;
    }
    if (nvals < 1) {
        status = REPEAT_NO_VALUE;
        return;
    }
    if (map_dim < map_words(nvals)) {
        status = REPEAT_SHORT_MAP;
        return;
    }
    int j = 1;
    values(1) = kept(1);
    for (int i = 2; i <= nvals; ++i) {
        if (BITMAP_BIT(map, i) == 0) {
            // A map with more 0 bits than kept values is not this data's map.
            if (++j > m) {
                status = REPEAT_SHORT_DATA;
                return;
            }
            values(i) = kept(j);
        } else {
            values(i) = values(i - 1);
        }
    }
}

// With precision -2 and the values 1.234 and 1.5, f is 100, the rounded values are 1.23 and 1.5,
// the base becomes 1.23, the range is 27 steps and the codes are 0 and 27 in one byte each.
// DELTA_EXPAND turns 27 back into 27 x 0.01 + 1.23 = 1.5. The limits are taken from the rounded
// values so that the base lies on the same decimal grid as they do.
void DELTA_COMPRESS(Span1<const float> values, int n, int precision, float& base,
                    bool& base_supplied, int& size, Span1<std::int32_t> data, int data_dim,
                    int& data_words, int& status) {
    status = 0;
    if (n > data_dim) {
        status = TOO_MANY_VALUES;
        return;
    }
    if (n < 1) {
        status = NO_VALUE;
        return;
    }
    if (precision < MIN_PRECISION || precision > MAX_PRECISION) {
        status = BAD_PRECISION;
        return;
    }
    const float f = ten_to(-precision);
    std::vector<float> rounded(static_cast<std::size_t>(n) + 1, 0.0f);
    bool any = false;
    float smallest = 0.0f, largest = 0.0f;
    for (int i = 1; i <= n; ++i) {
        const float v = values(i);
        // A value that is not a number has no place on the scale either.
        if (!(std::fabs(v) < LARGEST_DIFFERENCE_VALUE)) {
            status = VALUE_TOO_LARGE;
            return;
        }
        // Left in, a missing marker such as -901 could become the base and widen the range for the
        // real values.
        if (is_missing(v)) continue;
        const float scaled = f * v;
        const float r = std::round(scaled) / f;
        rounded[static_cast<std::size_t>(i)] = r;
        if (!any || r < smallest) smallest = r;
        if (!any || r > largest) largest = r;
        any = true;
    }
    if (base_supplied) {
        const float scaled = f * base;
        const float b = std::round(scaled) / f;
        if (any && b > smallest) {
            // A base above a value would need a negative count of steps: the block is coded
            // from its own smallest value instead.
            base_supplied = false;
        } else {
            // The base stored is the one the steps count from, so that a value comes back
            // within half a step of itself.
            smallest = b;
            base = b;
        }
    }
    if (!base_supplied) base = smallest;
    const float range = f * (largest - smallest);
    // The largest 2-byte code is the missing code: the largest value's code must stay below it.
    if (std::round(range) >= 65535.0f) {
        status = RANGE_TOO_WIDE;
        return;
    }
    // k is the whole steps in the range plus one. A range of 253 gives 254 and fits one byte; 254
    // gives 255 and takes two. One-byte codes thus stay below 255, the missing code at that width.
    const int k = static_cast<int>(range + 1.0f);
    if (k <= -1) {
        status = BASE_TOO_HIGH;
        return;
    }
    int used = k <= 254 ? 1 : 2;
    // A requested width can widen the codes but not narrow them: 2 is honoured where one byte
    // would do, 1 is ignored where two are needed, and 0 leaves the choice to the range.
    if ((size == 1 || size == 2) && size >= used) used = size;
    const int words = words_for_bytes(static_cast<long>(used) * n);
    if (data_dim < words) {
        status = NO_ROOM_FOR_CODES;
        return;
    }
    size = used;
    data_words = words;
    // put replaces single bytes, so the last word is cleared first; otherwise the bytes after the
    // final code would keep old contents.
    data(words) = 0;
    for (int i = 1; i <= n; ++i) {
        const int first = (i - 1) * used + 1;
        // All ones means missing at either width, since a one-byte code takes just the low 0xFF.
        unsigned code = 0xFFFFu;
        if (!is_missing(values(i))) {
            const float steps = (rounded[static_cast<std::size_t>(i)] - smallest) * f;
            code = static_cast<unsigned>(std::round(steps));
        }
        for (int b = 0; b < used; ++b) put(data, first + b, (code >> (8 * b)) & 0xFF);
    }
}

// Computes code x 10^precision + base for each value. Widths up to 6 bytes are accepted, which fit
// the 64-bit code, though DELTA_COMPRESS writes 1 or 2. The arguments come from a stored header,
// so they are tested before the first byte is read.
void DELTA_EXPAND(Span1<const std::int32_t> data, int data_words, int start_byte, int n, int size,
                  int precision, float base, Span1<float> values, int& status) {
    status = 0;
    if (size < 1 || size > 6) {
        status = DELTA_SIZE;
        return;
    }
    if (n < 1) {
        status = DELTA_NO_VALUE;
        return;
    }
    if (precision < MIN_PRECISION || precision > MAX_PRECISION) {
        status = DELTA_PRECISION;
        return;
    }
    if (start_byte < 1) {
        status = DELTA_START;
        return;
    }
    if (start_byte - 1 + static_cast<long>(n) * size > static_cast<long>(CHARS) * data_words) {
        status = DELTA_SHORT_DATA;
        return;
    }
    const float g = ten_to(precision);
    for (int i = n; i >= 1; --i) {
        const int first = start_byte + (i - 1) * size;
        std::uint64_t code = 0;
        bool all_ones = true;
        for (int b = size - 1; b >= 0; --b) {
            const int byte = get(data, first + b);
            if (byte != 0xFF) all_ones = false;
            code = (code << 8) | static_cast<std::uint64_t>(byte);
        }
        if (all_ones) {
            // A value of -902 also comes back as -901, as both were stored with this code.
            values(i) = MISSING;
        } else {
            const float steps = static_cast<float>(code) * g;
            values(i) = steps + base;
        }
    }
}

// The code is (sign + exponent) x 1024 + mantissa: 123.4 gives e0 = 0, exponent 15, mantissa 123
// and code 15483. A negative value adds 32 to the exponent, so -5 gives 45 x 1024 + 500 = 46580.
// Ordinary codes lie above 1024 and cannot be confused with the special codes 1001 to 1005.
int SIGDIGIT_ENCODE(float v) {
    if (v == 0.0f) return CODE_ZERO;
    if (std::isnan(v)) return -1;
    const bool negative = v < 0.0f;
    const int sign = negative ? 32 : 0;
    const float a = std::fabs(v);
    if (std::isinf(a)) return CODE_HUGE + (negative ? 1 : 0);
    // trunc rounds toward zero, so the mantissa has three digits from 1 upward but generally two
    // below 1: 0.0456 has a log10 of about -1.34, which gives e0 = -3 and mantissa 46.
    const int e0 = static_cast<int>(std::trunc(std::log10(a))) - 2;
    int exponent = e0 + 15;
    // Magnitudes of about 1e-13 and less, or 1e19 and more, do not fit exponents 1 to 31. They
    // lose their digits and decode as 1e-37 or 1e37 with their sign.
    if (exponent <= 0) return CODE_TINY + (negative ? 1 : 0);
    if (exponent >= 32) return CODE_HUGE + (negative ? 1 : 0);
    const float quotient = a / ten_to(e0);
    int mantissa = static_cast<int>(std::round(quotient));
    // 999.7 rounds to 1000, which is stored as 100 with the exponent one higher, that is 100 x
    // 10^1.
    if (mantissa == 1000) {
        mantissa = 100;
        exponent += 1;
    }
    // A negative value whose mantissa rounded up past the largest exponent has no room left
    // for its sign: it is too large, as any larger value.
    if (exponent >= 32 && negative) return CODE_HUGE + 1;
    return (sign + exponent) * 1024 + mantissa;
}

bool SIGDIGIT_DECODE(int code, float& value) {
    switch (code) {
    case CODE_ZERO:
        value = 0.0f;
        return true;
    case CODE_TINY:
        value = TINY_VALUE;
        return true;
    case CODE_TINY + 1:
        value = -TINY_VALUE;
        return true;
    case CODE_HUGE:
        value = HUGE_VALUE;
        return true;
    case CODE_HUGE + 1:
        value = -HUGE_VALUE;
        return true;
    default:
        break;
    }
    if (code < 1024) return false;
    int exponent = code / 1024;
    // A positive value can carry exponent 32 when its mantissa rounded up at exponent 31, whereas
    // exponents of negative values start at 33. So 32 itself has to read as positive.
    const bool negative = exponent > 32;
    if (negative) exponent -= 32;
    const int mantissa = code % 1024;
    // The decimal value M x 10^(E-15), to the nearest 4-byte real.
    const int e = exponent - 15;
    // For a negative e the code divides by a positive power, because a double holds 100 exactly
    // but not 0.01.
    double v = mantissa;
    if (e >= 0)
        v *= std::pow(10.0, e);
    else
        v /= std::pow(10.0, -e);
    value = static_cast<float>(negative ? -v : v);
    return true;
}

void SIGDIGIT_COMPRESS(Span1<const float> values, int n, Span1<std::int32_t> data, int data_dim,
                       int& data_words, int& status) {
    status = 0;
    const int words = words_for_bytes(2L * n);
    if (data_dim < words) {
        status = SIGDIGIT_NO_ROOM;
        return;
    }
    // All values are encoded before data is touched, so a NaN found late leaves the output as it
    // was.
    std::vector<int> codes(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const int c = SIGDIGIT_ENCODE(values(i));
        if (c < 0) {
            status = SIGDIGIT_NOT_A_NUMBER;
            return;
        }
        codes[static_cast<std::size_t>(i - 1)] = c;
    }
    data_words = words;
    data(words) = 0;
    for (int i = 1; i <= n; ++i) {
        const int c = codes[static_cast<std::size_t>(i - 1)];
        put(data, 2 * i - 1, c & 0xFF);
        put(data, 2 * i, (c >> 8) & 0xFF);
    }
}

void SIGDIGIT_EXPAND(Span1<const std::int32_t> data, int data_words, int start_byte, int n,
                     Span1<float> values, int& status) {
    status = 0;
    if (n < 1) {
        status = SIGDIGIT_NO_VALUE;
        return;
    }
    if (start_byte < 1) {
        status = SIGDIGIT_START;
        return;
    }
    if (start_byte - 1 + 2L * n > static_cast<long>(CHARS) * data_words) {
        status = SIGDIGIT_SHORT_DATA;
        return;
    }
    for (int i = n; i >= 1; --i) {
        const int first = start_byte + 2 * (i - 1);
        const int code = get(data, first) | (get(data, first + 1) << 8);
        // SIGDIGIT_DECODE leaves v alone for a code without meaning, so the element already in the
        // output is loaded first and survives. When called from UNCOMPRESS_VALUES that element is
        // 0.
        float v = values(i);
        SIGDIGIT_DECODE(code, v);
        values(i) = v;
    }
}

void COMPRESS_VALUES(Span1<const float> values, int nvals, int scheme, float& base,
                     bool base_supplied, int& delta_size, int precision, Span1<std::int32_t> data,
                     int& data_words, int data_dim, Span1<std::int32_t> header, int& header_words,
                     int header_dim, int& status) {
    status = 0;
    data_words = 0;
    header_words = 0;
    if (nvals < 1) {
        status = FEWER_THAN_ONE;
        return;
    }
    if (data_dim < 1) {
        status = NO_ROOM;
        return;
    }
    if (scheme < 1 || scheme > MAX_SCHEME) {
        status = BAD_SCHEME;
        return;
    }
    const bool repeat = scheme & REPEAT;
    const int needed = FIXED_HEADER_WORDS + (repeat ? map_words(nvals) : 0);
    if (header_dim < needed) {
        status = NO_ROOM_FOR_HEADER;
        return;
    }
    // WRITE_COMPRESSION_HEADER clears just the 9 fixed words; those added for the bit map are
    // cleared here.
    for (int w = 1; w <= needed; ++w) header(w) = 0;
    WRITE_COMPRESSION_HEADER(header, scheme, nvals, delta_size, precision, base_supplied, base,
                             header_words);

    // The values the second coding works on: the kept values after the repeat coding.
    std::vector<float> kept;
    // kept is declared outside the repeat branch because coded may point into it until the second
    // coder has run.
    Span1<const float> coded = values;
    int n = nvals;
    if (repeat) {
        kept.assign(static_cast<std::size_t>(nvals), 0.0f);
        int m = 0;
        REPEAT_COMPRESS(values, nvals, Span1<float>(kept.data(), nvals), m,
                        Span1<std::int32_t>(&header(MAP_WORD), header_dim - MAP_WORD + 1));
        add_bit_map(header, nvals, header_words);
        if (scheme == REPEAT) {
            if (m > data_dim) {
                status = TOO_MANY_VALUES;
                return;
            }
            for (int i = 1; i <= m; ++i) {
                std::int32_t w;
                // Copies the bit pattern without converting it to an integer, so repeats alone
                // restore the kept values exactly.
                std::memcpy(&w, &kept[static_cast<std::size_t>(i - 1)], 4);
                data(i) = w;
            }
            data_words = m;
            return;
        }
        coded = Span1<const float>(kept.data(), m);
        n = m;
    }
    if (scheme & DELTA) {
        // DELTA_COMPRESS works on copies, so when it fails the caller's base is unchanged.
        bool supplied = base_supplied;
        float used_base = base;
        DELTA_COMPRESS(coded, n, precision, used_base, supplied, delta_size, data, data_dim,
                       data_words, status);
        if (status != 0) return;
        // The header was written with the requested width and base; these bytes now get the ones
        // used, while B_SIZE_ASKED keeps the request.
        put(header, B_DELTA_SIZE, delta_size);
        put(header, B_BASE_GIVEN, supplied ? 1 : 0);
        put4(header, B_BASE, used_base);
        // If a supplied base lay above the smallest value, the header holds the replacement with
        // its flag at 0 and the caller's base stays as given.
        if (!base_supplied) base = used_base;
    } else if (scheme & SIGDIGIT) {
        SIGDIGIT_COMPRESS(coded, n, data, data_dim, data_words, status);
    }
}

void UNCOMPRESS_VALUES(Span1<float> values, int values_dim, int first, int& nvals,
                       Span1<const std::int32_t> data, int data_words, int data_dim,
                       Span1<const std::int32_t> header, int header_dim, int& status) {
    status = 0;
    nvals = 0;
    if (first < 1) {
        status = FIRST_BELOW_ONE;
        return;
    }
    // Decoding from a later value has no meaning once repeats are folded in: every caller
    // decodes a whole block.
    if (first != 1) {
        status = FIRST_NOT_ONE;
        return;
    }
    CompressionHeader h;
    READ_COMPRESSION_HEADER(header, header_dim, h, status);
    if (status != 0) return;
    // The count comes from the stored header, so it is held against the caller's room before
    // memory is reserved by it.
    if (h.nvals > values_dim) {
        status = HEADER_COUNT_TOO_LARGE;
        return;
    }
    if (data_words < 0 || data_words > data_dim) {
        status = DATA_BEYOND_ROOM;
        return;
    }
    const bool repeat = h.scheme & REPEAT;
    const int n = repeat ? h.kept : h.nvals;
    // Has at least one element even if the map marks no value as kept. n itself stays 0 then, and
    // the stage that receives it reports an error.
    std::vector<float> kept(static_cast<std::size_t>(std::max(n, 1)), 0.0f);
    const Span1<float> kept_view(kept.data(), std::max(n, 1));
    const int start_byte = (first - 1) * std::max(h.size, 1) + 1;
    if (h.scheme & DELTA) {
        DELTA_EXPAND(data, data_words, start_byte, n, h.size, h.precision, h.base, kept_view,
                     status);
    } else if (h.scheme & SIGDIGIT) {
        SIGDIGIT_EXPAND(data, data_words, start_byte, n, kept_view, status);
    } else {
        if (n > data_words) {
            status = REPEAT_SHORT_DATA;
            return;
        }
        for (int i = 1; i <= n; ++i) {
            const std::int32_t w = data(i);
            std::memcpy(&kept_view(i), &w, 4);
        }
    }
    if (status != 0) return;
    if (repeat) {
        // Repeats are undone last, because the map refers to the full block while the second
        // coding saw just the kept values.
        REPEAT_EXPAND(kept_view, n,
                      Span1<const std::int32_t>(&header(MAP_WORD), header_dim - MAP_WORD + 1),
                      header_dim - MAP_WORD + 1, h.nvals, values, status);
        if (status != 0) return;
    } else {
        for (int i = 1; i <= n; ++i) values(i) = kept_view(i);
    }
    nvals = h.nvals;
}
