/*
 * Checks a coder that packs blocks of 4-byte reals into 32-bit data words and a header of tagged
 * byte sections, and the decoder that restores them. Values go through code() into a Coded, which
 * decode() turns back into reals for comparison; two tests also compare with a separate reading in
 * doubles by tovtest::decode_compressed. The scheme number acts as bits: 1 drops repeats, 2 stores
 * steps above a base, and 4 stores significant digits. The refusal tests instead change single
 * header bytes or shorten the words, and look only at the status. Header and data bytes count from
 * 1, lowest byte of each word first.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/compression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using tovtest::word_byte;

namespace {

// Holds one coding call's results. The status starts at 99 and the words at 0x5A5A5A5A, so
// anything the coder leaves unwritten does not look like a success or a zero.
struct Coded {
    int status = 99, data_words = 0, header_words = 0, size = 0;
    float base = 0.0f;
    std::vector<std::int32_t> data = std::vector<std::int32_t>(6000, 0x5A5A5A5A);
    std::vector<std::int32_t> header = std::vector<std::int32_t>(300, 0x5A5A5A5A);
    // The words in use, as a file would hold them.
    std::vector<std::int32_t> used_data() const {
        // Needs data_words between 0 and 6000, since the count is used as an iterator offset
        // without a check.
        return {data.begin(), data.begin() + data_words};
    }
    std::vector<std::int32_t> used_header() const {
        return {header.begin(), header.begin() + header_words};
    }
};

// Loads the requested width and base into the result before the call, because the coder takes both
// by reference and writes back the ones it used. A request of width 0, for instance, comes back as
// 1 or 2 under scheme 2.
Coded code(const std::vector<float>& v, int scheme, int precision = 0, int size = 0,
           bool base_given = false, float base = 0.0f) {
    Coded c;
    c.size = size;
    c.base = base;
    COMPRESS_VALUES(Span1<const float>(v.data(), static_cast<long>(v.size())),
                    static_cast<int>(v.size()), scheme, c.base, base_given, c.size, precision,
                    Span1<std::int32_t>(c.data.data(), 6000), c.data_words, 6000,
                    Span1<std::int32_t>(c.header.data(), 300), c.header_words, 300, c.status);
    return c;
}

// Returns the n decoded values, or an empty vector when status is not 0, so a failed decode cannot
// pass a comparison with real values. The buffer has at least one element even for a room of 0.
std::vector<float> decode(const Coded& c, int& status, int room = 6000) {
    std::vector<float> out(static_cast<std::size_t>(std::max(room, 1)), 0.0f);
    int n = 0;
    UNCOMPRESS_VALUES(Span1<float>(out.data(), room), room, 1, n,
                      Span1<const std::int32_t>(c.data.data(), 6000), c.data_words, 6000,
                      Span1<const std::int32_t>(c.header.data(), 300), c.header_words, status);
    out.resize(static_cast<std::size_t>(status == 0 ? n : 0));
    return out;
}

// Passes the vectors' own lengths as the word counts, so a shortened vector is a truncated block
// to the decoder. The buffer stays at 6000 values whatever room is claimed, so a small room tests
// the decoder's check and not the memory.
int decode_status(const std::vector<std::int32_t>& header, const std::vector<std::int32_t>& data,
                  int first = 1, int room = 6000) {
    std::vector<float> out(6000);
    int n = 0, status = 0;
    UNCOMPRESS_VALUES(Span1<float>(out.data(), 6000), room, first, n,
                      Span1<const std::int32_t>(data.data(), static_cast<long>(data.size())),
                      static_cast<int>(data.size()), static_cast<int>(data.size()),
                      Span1<const std::int32_t>(header.data(), static_cast<long>(header.size())),
                      static_cast<int>(header.size()), status);
    return status;
}

// Replaces byte n, with n at least 1. Byte 28 is in word (28 - 1) / 4 = 6 at shift 8 * 3 = 24. The
// work is done unsigned so that the top byte can be set without touching a sign bit, and at()
// throws if n lies past the last word.
void set_byte(std::vector<std::int32_t>& words, int n, int value) {
    auto w = static_cast<std::uint32_t>(words.at(static_cast<std::size_t>((n - 1) / 4)));
    const int shift = 8 * ((n - 1) % 4);
    w = (w & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value & 0xFF) << shift);
    words[static_cast<std::size_t>((n - 1) / 4)] = static_cast<std::int32_t>(w);
}

// Both ends are included; a last below first gives an empty vector.
std::vector<int> bytes(const std::vector<std::int32_t>& words, int first, int last) {
    std::vector<int> b;
    for (int n = first; n <= last; ++n) b.push_back(word_byte(words, n));
    return b;
}

class Compression : public tovtest::FixedClock {};

} // namespace

// Precision -1 means steps of 0.1 above the smallest value, 10.0. So 10.0 codes as 0, 10.5 as 5,
// and 12.25 is 22.5 steps, stored as 23 and read back as 12.3. The missing mark -901 takes code
// 255. The second 10.0 is dropped as a repeat, which leaves four one-byte codes, exactly one data
// word.
TEST_F(Compression, TheWorkedExampleByteByByte) {
    const std::vector<float> v = {10.0f, 10.0f, 10.5f, -901.0f, 12.25f};
    const Coded c = code(v, 3, -1);
    ASSERT_EQ(c.status, 0);
    // The sections take 8 + 13 + 4 + 12 bytes plus one closing byte, 38 in all, which rounds up to
    // 10 words.
    EXPECT_EQ(c.header_words, 10);
    EXPECT_EQ(c.data_words, 1);
    EXPECT_EQ(c.size, 1);
    EXPECT_EQ(c.base, 10.0f);
    const auto h = c.used_header();
    // C: tag, version, length, method, NVALS as a 4-byte integer.
    EXPECT_EQ(bytes(h, 1, 8), (std::vector<int>{67, 16, 8, 3, 5, 0, 0, 0}));
    // D: tag, version, length, width 1, precision -1 + 10, no base given, 4, the base 10.0, 0, 0.
    EXPECT_EQ(bytes(h, 9, 15), (std::vector<int>{68, 16, 13, 1, 9, 0, 4}));
    float base;
    std::int32_t base_bits = 0;
    // The base starts at byte 16, the last byte of its word, so it spans two words and has to be
    // put together byte by byte before its bits can be copied into a float.
    for (int k = 0; k < 4; ++k) base_bits |= word_byte(h, 16 + k) << (8 * k);
    std::memcpy(&base, &base_bits, 4);
    EXPECT_EQ(base, 10.0f);
    EXPECT_EQ(bytes(h, 20, 21), (std::vector<int>{0, 0}));
    EXPECT_EQ(bytes(h, 22, 25), (std::vector<int>{83, 16, 4, 0}));
    // The length 12 is 4 map bytes plus 8, and the 5 is the number of values modulo 32. The map
    // starts at byte 33; only its low five bits belong to values, hence the mask below.
    EXPECT_EQ(bytes(h, 26, 32), (std::vector<int>{82, 16, 12, 5, 0, 0, 0}));
    // The bit map: only bit 2 (the second 10.0) is set.
    EXPECT_EQ(word_byte(h, 33) & 0x1F, 0x02);
    EXPECT_EQ(word_byte(h, 38), 69);
    EXPECT_EQ(bytes(c.used_data(), 1, 4), (std::vector<int>{0, 5, 255, 23}));

    int status = 99;
    const auto back = decode(c, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(back, (std::vector<float>{10.0f, 10.0f, 10.5f, -901.0f, 12.3f}));
    std::vector<double> independent;
    // A second reading of the same words in doubles guards against a coder and decoder that share
    // the same mistake.
    ASSERT_TRUE(tovtest::decode_compressed(h, c.used_data(), independent));
    ASSERT_EQ(independent.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(independent[i], back[i], 1e-5);
}

TEST_F(Compression, ThirtyThreeValuesNeedTwoMapWords) {
    std::vector<float> v(33, 7.0f);
    v[32] = 8.0f;
    const Coded c = code(v, 1);
    ASSERT_EQ(c.status, 0);
    // The 33rd value needs a second map word, which moves the closing byte from 38 to 42; 42 bytes
    // round up to 11 words.
    EXPECT_EQ(c.header_words, 11);
    const auto h = c.used_header();
    EXPECT_EQ(word_byte(h, 28), 16) << "section R: 8 map bytes + 8";
    EXPECT_EQ(word_byte(h, 29), 1) << "33 mod 32";
    EXPECT_EQ(word_byte(h, 30), 0);
    EXPECT_EQ(word_byte(h, 42), 69);
    EXPECT_EQ(c.data_words, 2) << "7.0 and 8.0 kept";
    int status = 99;
    EXPECT_EQ(decode(c, status), v);
    EXPECT_EQ(status, 0);
}

// An ordinary code is (exponent + 15) * 1024 plus up to three digits, with 32 more added to the
// exponent part for a negative value. So 1234.5 is 123 * 10^1, giving 16 * 1024 + 123 = 16507, and
// -0.5 is 50 * 10^-2, giving (32 + 13) * 1024 + 50 = 46130. When rounding reaches 1000 the digits
// become 100 and the exponent rises by one: 999.6 gives 16 * 1024 + 100 = 16484.
TEST_F(Compression, SignificantDigitCodes) {
    // Codes 1001 to 1005 stand for zero, too small and too large, the last two with either sign;
    // digits stop at 999, so they cannot be mistaken for ordinary codes. For -9.996e18 the
    // exponent part would be 32 + 32, and 64 * 1024 no longer fits in 16 bits, so it becomes 1005.
    struct {
        float value;
        int code;
        float back;
    } cases[] = {{1234.5f, 16507, 1230.0f},
                 {-0.5f, 46130, -0.5f},
                 {999.6f, 16484, 1000.0f},
                 {0.0123f, 12300, 0.012f},
                 {0.0f, 1001, 0.0f},
                 {1.0e-14f, 1002, 1.0e-37f},
                 {2.5e20f, 1004, 1.0e37f},
                 {-2.5e20f, 1005, -1.0e37f},
                 {-1.0e-20f, 1003, -1.0e-37f},
                 {123.456f, 15483, 123.0f},
                 {0.5f, 13 * 1024 + 50, 0.5f},
                 {999.7f, 16484, 1000.0f},
                 {-901.0f, (32 + 15) * 1024 + 901, -901.0f},
                 {9.996e18f, 32 * 1024 + 100, 1.0e19f},
                 // A negative value whose rounding reaches the top exponent codes as too large.
                 {-9.996e18f, 1005, -1.0e37f}};
    for (const auto& c : cases) {
        EXPECT_EQ(SIGDIGIT_ENCODE(c.value), c.code) << c.value;
        float back = 12345.0f;
        EXPECT_TRUE(SIGDIGIT_DECODE(c.code, back));
        EXPECT_EQ(back, c.back) << c.value;
        EXPECT_LE(c.code, 65535);
    }
    // A code that is refused must leave the output as it was.
    float untouched = 3.0f;
    EXPECT_FALSE(SIGDIGIT_DECODE(1000, untouched));
    EXPECT_EQ(untouched, 3.0f);
}

TEST_F(Compression, EdgeCasesOfTheCodings) {
    // Every value equal, repeats only: one kept value.
    {
        const std::vector<float> v(40, 2.5f);
        const Coded c = code(v, 1);
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(c.data_words, 1);
        // The header is 9 words plus one map word for each 32 values or part of them, so 40 values
        // need two.
        EXPECT_EQ(c.header_words, 9 + 2);
        int status = 99;
        EXPECT_EQ(decode(c, status), v);
    }
    // Every value missing, differences: base 0, width 1, every code 255.
    {
        const std::vector<float> v = {-901.0f, -902.0f, -901.0f, -901.0f, -902.0f};
        const Coded c = code(v, 2, 0);
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(c.size, 1);
        EXPECT_EQ(c.base, 0.0f);
        // Five one-byte codes need a second word, although only one of its bytes is used.
        EXPECT_EQ(c.data_words, 2);
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(word_byte(c.used_data(), n), 255);
        int status = 99;
        EXPECT_EQ(decode(c, status), std::vector<float>(5, -901.0f));
    }
    // The width: 254 steps (codes 0..253) fit one byte, 255 steps need two; a width asked for
    // is kept when it is not too small.
    struct {
        int top, asked, width;
    } widths[] = {{253, 0, 1}, {254, 0, 2}, {253, 2, 2}, {254, 1, 2}, {10, 1, 1}};
    // Whole numbers from 0 to top at precision 0 make each value its own code, so top is also the
    // largest code. In {254, 1, 2} the requested single byte is too narrow and is overridden; in
    // {253, 2, 2} the wider request stands.
    for (const auto& w : widths) {
        std::vector<float> v;
        for (int i = 0; i <= w.top; ++i) v.push_back(static_cast<float>(i));
        const Coded c = code(v, 2, 0, w.asked);
        ASSERT_EQ(c.status, 0) << w.top;
        EXPECT_EQ(c.size, w.width) << w.top << " asked " << w.asked;
        EXPECT_EQ(word_byte(c.used_header(), 12), w.width);
        int status = 99;
        EXPECT_EQ(decode(c, status), v);
    }
    // The widest range that keeps the largest code below the missing code.
    {
        const std::vector<float> v = {0.0f, 65534.0f, -901.0f};
        // In two bytes 65535 is taken by the missing code, so 65534 steps is the limit and one
        // step more is refused.
        const Coded c = code(v, 2, 0);
        ASSERT_EQ(c.status, 0);
        int status = 99;
        EXPECT_EQ(decode(c, status), v);
        EXPECT_EQ(code({0.0f, 65535.0f}, 2, 0).status, TOVCOMP::RANGE_TOO_WIDE);
    }
    // Values of 1e12 have no place on the difference scale; the other codings take them.
    for (int scheme : {2, 3})
        EXPECT_EQ(code({1.0f, 1.0e12f}, scheme, 0).status, TOVCOMP::VALUE_TOO_LARGE);
    for (int scheme : {1, 4, 5}) EXPECT_EQ(code({1.0f, 1.0e12f}, scheme, 0).status, 0);
    // -902 comes back as missing.
    {
        const Coded c = code({5.0f, -902.0f}, 3, 0);
        int status = 99;
        EXPECT_EQ(decode(c, status), (std::vector<float>{5.0f, -901.0f}));
    }
    // Arguments the coder refuses.
    EXPECT_EQ(code({}, 1).status, TOVCOMP::FEWER_THAN_ONE);
    EXPECT_EQ(code({1.0f}, 0).status, TOVCOMP::BAD_SCHEME);
    // Scheme 6 would ask for steps and significant digits at once; the valid numbers run from 1 to
    // 5.
    EXPECT_EQ(code({1.0f}, 6).status, TOVCOMP::BAD_SCHEME);
    EXPECT_EQ(code({1.0f}, 2, 7).status, TOVCOMP::BAD_PRECISION);
}

TEST_F(Compression, ValuesTheCodingsCannotHoldAreRefusedNotStoredWrong) {
    // A given base above some values would need negative steps: the block's own smallest value
    // becomes the base, and the header says so.
    {
        const std::vector<float> v = {3.0f, 7.5f, 12.0f};
        const Coded c = code(v, 2, -1, 0, true, 5.0f);
        ASSERT_EQ(c.status, 0);
        // Byte 14 tells whether the caller's base was used. Here 3.0 lies below the given 5.0, so
        // it is 0 and the steps count from 3.0: 0, 45 and 90.
        EXPECT_EQ(word_byte(c.used_header(), 14), 0);
        int status = 99;
        EXPECT_EQ(decode(c, status), v);
    }
    // A given base at or below the values is kept, rounded to the resolution, so that every
    // value comes back within half a step.
    {
        const std::vector<float> v = {10.46f, 10.54f, 11.0f};
        // The base 10.03 is rounded to 10.0. Then 10.46 is 4.6 steps and 10.54 is 5.4 steps; both
        // become 5 and come back as 10.5, each 0.04 away.
        const Coded c = code(v, 2, -1, 0, true, 10.03f);
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(word_byte(c.used_header(), 14), 1);
        int status = 99;
        const auto back = decode(c, status);
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(back[i], v[i], 0.05 + 1e-5);
    }
    // A given base two steps above every value of an all-missing block.
    EXPECT_EQ(code({-901.0f}, 2, 0, 0, true, 2.0f).status, TOVCOMP::BASE_TOO_HIGH);
    // A value that is not a number has no code.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(code({1.0f, nan}, 2).status, TOVCOMP::VALUE_TOO_LARGE);
    EXPECT_EQ(code({1.0f, nan}, 4).status, TOVCOMP::SIGDIGIT_NOT_A_NUMBER);
    const Coded c = code({1.0f, nan, nan}, 1);
    ASSERT_EQ(c.status, 0);
    int status = 99;
    const auto back = decode(c, status);
    ASSERT_EQ(back.size(), 3u);
    // NaN never equals itself, so comparing the vectors would fail even on a correct result.
    EXPECT_TRUE(std::isnan(back[1]) && std::isnan(back[2]));
}

TEST_F(Compression, RandomBlocksComeBackWithinTheirCoding) {
    // The fixed seed makes the generator give the same sequence in every run, so a reported trial
    // number can be reproduced.
    std::mt19937 rng(20060315);
    auto uniform = [&](double lo, double hi) {
        return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    };
    for (int trial = 0; trial < 120; ++trial) {
        const int scheme = 1 + trial % 5;
        const int n = 1 + static_cast<int>(rng() % 3000);
        const int precision = -3 + static_cast<int>(rng() % 4);
        const double step = std::pow(10.0, precision);
        // At most 60000 steps wide, so the block stays under the limit of 65534 steps and schemes
        // 2 and 3 must accept it. The centre adds at most half the spread, so no generated value
        // is larger in size than the spread.
        const double spread = step * uniform(1.0, 60000.0);
        const double centre = uniform(-0.5, 0.5) * spread;
        std::vector<float> v;
        while (static_cast<int>(v.size()) < n) {
            float x = static_cast<float>(centre + uniform(-0.5, 0.5) * spread);
            const int kind = static_cast<int>(rng() % 10);
            if (kind == 0) x = -901.0f;
            // One draw in ten becomes a run of up to 50 equal values, which gives the repeat map
            // something to drop.
            const int run = kind == 1 ? 1 + static_cast<int>(rng() % 50) : 1;
            for (int r = 0; r < run && static_cast<int>(v.size()) < n; ++r) v.push_back(x);
        }
        const Coded c = code(v, scheme, precision);
        ASSERT_EQ(c.status, 0) << "trial " << trial;
        int status = 99;
        const auto back = decode(c, status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(back.size(), v.size());
        std::vector<double> independent;
        ASSERT_TRUE(tovtest::decode_compressed(c.used_header(), c.used_data(), independent));
        ASSERT_EQ(independent.size(), v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double x = v[i];
            // The library decodes in 4-byte reals, the layout's reading in 8-byte ones.
            const double size = std::max({1.0, std::fabs(x), spread});
            const double ulp = std::ldexp(1.0, std::ilogb(size) - 23);
            ASSERT_NEAR(independent[i], back[i], 8 * ulp) << "the layout's reading of code " << i;
            if (x == -901.0) {
                ASSERT_EQ(back[i], -901.0f) << "missing stays missing, scheme " << scheme;
                continue;
            }
            if (scheme == 1) {
                ASSERT_EQ(back[i], v[i]);
            } else if (scheme & 2) {
                // Half a step, and the 4-byte rounding of values of the block's size.
                ASSERT_LE(std::fabs(back[i] - x), 0.5 * step + 8 * ulp) << "scheme " << scheme;
            } else if (x != 0.0) {
                // The power of ten of the last digit kept. For 1234.5 it is 3 - 2 = 1, so an error
                // up to 5 is allowed. Truncation goes toward zero, so 0.0123 gives -1 - 2 = -3 and
                // keeps only two digits, just as the coder does.
                const int e0 = static_cast<int>(std::trunc(std::log10(std::fabs(x)))) - 2;
                ASSERT_LE(std::fabs(back[i] - x), 0.5 * std::pow(10.0, e0) + 4 * ulp)
                    << "scheme " << scheme << " value " << x;
            }
        }
        if (scheme & 1) {
            // The repeat map marks exactly the values equal to the one before.
            int kept = 1;
            for (std::size_t i = 1; i < v.size(); ++i)
                if (v[i] != v[i - 1]) ++kept;
            if (scheme == 1) {
                // Scheme 1 spends one data word on each kept value, so here the count of words
                // equals the count of values that differ from their predecessor, plus the first.
                EXPECT_EQ(c.data_words, kept);
            }
        }
    }
}

TEST_F(Compression, DamagedHeadersAreRefusedByTheDecoder) {
    const std::vector<float> v = {10.0f, 10.0f, 10.5f, -901.0f, 12.25f};
    const Coded c = code(v, 3, -1);
    const auto h = c.used_header();
    const auto d = c.used_data();
    ASSERT_EQ(decode_status(h, d), 0);
    // Works on a copy, so each check sees exactly one damaged byte.
    auto altered = [&](int byte, int value) {
        auto x = h;
        set_byte(x, byte, value);
        return x;
    };
    EXPECT_EQ(decode_status({}, d), TOVCOMP::HEADER_MISSING);
    EXPECT_EQ(decode_status(altered(2, 17), d), TOVCOMP::HEADER_VERSION);
    EXPECT_EQ(decode_status(altered(9, 'X'), d), TOVCOMP::HEADER_SECTIONS) << "D moved";
    EXPECT_EQ(decode_status(altered(38, 0), d), TOVCOMP::HEADER_SECTIONS) << "no E";
    EXPECT_EQ(decode_status(altered(28, 200), d), TOVCOMP::HEADER_SECTIONS) << "R runs past";
    EXPECT_EQ(decode_status(altered(4, 0), d), TOVCOMP::HEADER_SCHEME);
    EXPECT_EQ(decode_status(altered(4, 6), d), TOVCOMP::HEADER_SCHEME);
    EXPECT_EQ(decode_status(altered(5, 0), d), TOVCOMP::HEADER_COUNT);
    EXPECT_EQ(decode_status(altered(12, 7), d), TOVCOMP::DELTA_SIZE);
    EXPECT_EQ(decode_status(altered(12, 0), d), TOVCOMP::DELTA_SIZE);
    // The header stores precision plus 10, so 17 reads as 7.
    EXPECT_EQ(decode_status(altered(13, 17), d), TOVCOMP::DELTA_PRECISION) << "precision 7";
    // A D section that the walk finds after a longer C section, but not at byte 9.
    {
        // With length 9 the C section ends at byte 9 and the walk looks for the next tag at byte
        // 10. The length 12 set there leads on to byte 22, where the following section already
        // starts, so the walk itself succeeds and only the check for D at byte 9 can refuse the
        // header.
        auto x = altered(3, 9);
        set_byte(x, 9, 0);
        set_byte(x, 10, 'D');
        set_byte(x, 12, 12);
        EXPECT_EQ(decode_status(x, d), TOVCOMP::HEADER_NO_D);
    }
    EXPECT_EQ(decode_status(h, d, 0), TOVCOMP::FIRST_BELOW_ONE);
    EXPECT_EQ(decode_status(h, d, 2), TOVCOMP::FIRST_NOT_ONE);
    EXPECT_EQ(decode_status(h, d, 1, 4), TOVCOMP::HEADER_COUNT_TOO_LARGE);
    EXPECT_EQ(decode_status(h, {}), TOVCOMP::DELTA_SHORT_DATA);
    // A map that NVALS says is longer than the header.
    EXPECT_EQ(decode_status(altered(5, 80), d), TOVCOMP::REPEAT_SHORT_MAP);
    // Significant digits and repeats with too few data words.
    {
        // Five codes of 16 bits cannot fit in the single word passed on.
        const Coded s = code({1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, 4);
        EXPECT_EQ(decode_status(s.used_header(), {s.data[0]}), TOVCOMP::SIGDIGIT_SHORT_DATA);
        const Coded r = code({1.0f, 2.0f, 3.0f}, 1);
        EXPECT_EQ(decode_status(r.used_header(), {r.data[0]}), TOVCOMP::REPEAT_SHORT_DATA);
    }
    // The stages' own refusals.
    {
        std::vector<float> out(4);
        int status = 0;
        // The stages are called directly because the full decoder refuses a count of 0 earlier,
        // with HEADER_COUNT. Each call has one bad argument: here the number of values is 0, and
        // in the next call the start position is 0 although positions count from 1.
        DELTA_EXPAND(Span1<const std::int32_t>(d.data(), 1), 1, 1, 0, 1, 0, 0.0f,
                     Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::DELTA_NO_VALUE);
        DELTA_EXPAND(Span1<const std::int32_t>(d.data(), 1), 1, 0, 1, 1, 0, 0.0f,
                     Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::DELTA_START);
        SIGDIGIT_EXPAND(Span1<const std::int32_t>(d.data(), 1), 1, 1, 0,
                        Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::SIGDIGIT_NO_VALUE);
        const std::int32_t map = 0;
        REPEAT_EXPAND(Span1<const float>(out.data(), 4), 0, Span1<const std::int32_t>(&map, 1), 1,
                      3, Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::REPEAT_NO_KEPT);
        REPEAT_EXPAND(Span1<const float>(out.data(), 4), 1, Span1<const std::int32_t>(&map, 1), 0,
                      3, Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::REPEAT_NO_MAP);
        REPEAT_EXPAND(Span1<const float>(out.data(), 4), 1, Span1<const std::int32_t>(&map, 1), 1,
                      0, Span1<float>(out.data(), 4), status);
        EXPECT_EQ(status, TOVCOMP::REPEAT_NO_VALUE);
    }
}

TEST(BitTest, BitsOfAWord) {
    EXPECT_TRUE(BIT_TEST(1, 0));
    EXPECT_FALSE(BIT_TEST(1, 1));
    EXPECT_TRUE(BIT_TEST(static_cast<std::int32_t>(0x80000000u), 31));
    // Bit 32 is outside the word and must give false even when all bits are set; a plain shift by
    // 32 would be undefined.
    EXPECT_FALSE(BIT_TEST(-1, 32));
    std::int32_t map[2] = {0, 0};
    int bit = 1;
    // Map bits count from 1, so bit 10 is 1 << 9, unlike BIT_TEST, which counts from 0. The last
    // argument selects the direction: false writes bit into the map, true reads it back into bit.
    BITMAP_BIT(Span1<std::int32_t>(map, 2), 10, bit, false);
    EXPECT_EQ(map[0], 1 << 9);
    bit = 0;
    BITMAP_BIT(Span1<std::int32_t>(map, 2), 10, bit, true);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(BITMAP_BIT(Span1<const std::int32_t>(map, 2), 9), 0);
}
