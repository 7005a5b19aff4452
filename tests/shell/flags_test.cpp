/*
 * Checks how a set of one-byte flags is packed into seven integer words, unpacked again and merged
 * with another set. Each word carries 30 flags in bits 1 to 30, so bit 0 and the sign bit stay
 * clear in packed words. Packing looks only at bit 0 of a flag's byte, while unpacking writes
 * FLAG_ON or FLAG_OFF. Unpacking also takes the flags it reads out of the words, so words to be
 * compared must be checked before that call.
 */
#include "shell/flags.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

// The seven packed words of a flag set: error word, four warning words, two note words.
struct Packed {
    // The words start at -7, not 0, so a word that packing fails to write, or merely adds bits to,
    // shows up in the comparison.
    I4 error = -7;
    Fix1<I4, N_WARNING_WORDS> warning;
    Fix1<I4, N_NOTE_WORDS> note;
    Packed() {
        warning.fill(-7);
        note.fill(-7);
    }
    std::array<I4, 7> words() const {
        return {error, warning(1), warning(2), warning(3), warning(4), note(1), note(2)};
    }
};

Packed pack(const MSG_FLAGS& f) {
    Packed p;
    F_PACK(f, p.error, p.warning, p.note);
    return p;
}

} // namespace

TEST(FlagSets, PackedValuesOfSingleFlags) {
    struct Case {
        char part;
        int flag;
        std::array<I4, 7> words;
    };
    // Flag i sits in word (i-1)/30 + 1 at bit (i-1) mod 30 + 1. Warning 31 is thus bit 1 of the
    // second warning word, value 2, and warning 120 is bit 30 of the fourth, 2^30 = 1073741824.
    const Case cases[] = {
        {'e', 1, {2, 0, 0, 0, 0, 0, 0}},
        {'e', 30, {1073741824, 0, 0, 0, 0, 0, 0}},
        {'w', 1, {0, 2, 0, 0, 0, 0, 0}},
        {'w', 31, {0, 0, 2, 0, 0, 0, 0}},
        {'w', 120, {0, 0, 0, 0, 1073741824, 0, 0}},
        {'n', 31, {0, 0, 0, 0, 0, 0, 2}},
        {'n', 60, {0, 0, 0, 0, 0, 0, 1073741824}},
    };
    for (const auto& c : cases) {
        MSG_FLAGS f;
        F_RESET(f);
        if (c.part == 'e') f.error(c.flag) = FLAG_ON;
        if (c.part == 'w') f.warning(c.flag) = FLAG_ON;
        if (c.part == 'n') f.note(c.flag) = FLAG_ON;
        EXPECT_EQ(pack(f).words(), c.words) << c.part << c.flag;
    }
}

TEST(FlagSets, AllAndNoneOfAPart) {
    MSG_FLAGS f;
    F_RESET(f);
    EXPECT_EQ(pack(f).words(), (std::array<I4, 7>{0, 0, 0, 0, 0, 0, 0}));
    for (int i = 1; i <= N_ERROR_FLAGS; ++i) f.error(i) = FLAG_ON;
    // Bits 1 to 30 together give 2^31 - 2, the largest value a word can take without using bit 0
    // or the sign.
    EXPECT_EQ(pack(f).error, 2147483646);
}

TEST(FlagSets, AnyByteWithBitZeroCountsAsSet) {
    MSG_FLAGS f;
    F_RESET(f);
    f.error(3) = 1;   // a logical stored as 1
    f.error(4) = 254; // bit 0 clear: not set
    EXPECT_EQ(pack(f).error, 8);
}

TEST(FlagSets, RandomSetsRoundTripAndConsumeTheWords) {
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        MSG_FLAGS f;
        // Set flags written by other producers too (1 or 255), clear ones as 0 or 254.
        for (long i = 1; i <= N_FLAGS; ++i) {
            const unsigned r = rng() % 4;
            f.L(i) = std::uint8_t(r == 0 ? 1 : r == 1 ? 255 : r == 2 ? 0 : 254);
        }
        Packed p = pack(f);
        for (I4 w : p.words()) {
            EXPECT_GE(w, 0);
            EXPECT_EQ(w & 1, 0) << "bit 0 is never used";
        }
        // Independent check of the layout: flag i of a part is bit ((i-1) mod 30)+1 of word
        // (i-1)/30+1.
        for (long i = 1; i <= N_WARNING_FLAGS; ++i) {
            // For example, warning 45 is bit 15 of word 2.
            const I4 w = p.warning((i - 1) / 30 + 1);
            EXPECT_EQ((w >> ((i - 1) % 30 + 1)) & 1, f.warning(i) & 1) << i;
        }
        MSG_FLAGS back;
        // 77 is odd and would count as set, so unpacking must also write the clear flags.
        back.L.fill(77);
        F_UNPACK(back, p.error, p.warning, p.note);
        for (long i = 1; i <= N_FLAGS; ++i)
            EXPECT_EQ(back.L(i), (f.L(i) & 1) ? FLAG_ON : FLAG_OFF) << i;
        // All bits were flags, so nothing is left in the words after unpacking.
        EXPECT_EQ(p.words(), (std::array<I4, 7>{0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST(FlagSets, UnpackingOddWords) {
    MSG_FLAGS f;
    Packed p;
    p.error = -2; // bit 31 set: no flags
    p.warning.fill(0);
    p.warning(1) = 1 + 4; // bit 0 is no flag and stays; bit 2 is warning 2
    p.note.fill(0);
    F_UNPACK(f, p.error, p.warning, p.note);
    MSG_FLAGS expected;
    F_RESET(expected);
    expected.warning(2) = FLAG_ON;
    EXPECT_EQ(f, expected);
    // A negative word is skipped whole and keeps its value, although bits 1 to 30 of -2 are set.
    // The warning word 5 loses only its flag bit 4 and keeps 1.
    EXPECT_EQ(p.error, -2);
    EXPECT_EQ(p.warning(1), 1);
}

TEST(FlagSets, PartRoutinesOnTheirOwn) {
    Fix1<std::uint8_t, 60> l;
    l(1) = FLAG_ON;
    l(31) = FLAG_ON;
    l(60) = FLAG_ON;
    Fix1<I4, 2> w;
    F_PACK2(l, w, 60);
    EXPECT_EQ(w(1), 2);
    EXPECT_EQ(w(2), 2 + 1073741824);
    Fix1<std::uint8_t, 60> back;
    F_UNPCK2(back, w, 60);
    for (long i = 1; i <= 60; ++i) EXPECT_EQ(back(i), l(i)) << i;
}

TEST(FlagSets, PartsOfAnyLengthPackBitByBit) {
    // Lengths that end inside a group of eight flags, at one, and short of one; bytes of every
    // kind, set (1, 255, 3) or clear (0, 254, 2).
    std::mt19937 rng(2024);
    const std::uint8_t kinds[] = {1, 255, 3, 0, 254, 2};
    for (int n : {1, 5, 7, 8, 9, 15, 16, 29, 30, 31, 37, 38, 45, 60}) {
        Fix1<std::uint8_t, 60> l;
        for (long i = 1; i <= 60; ++i) l(i) = kinds[rng() % 6];
        Fix1<I4, 2> w;
        w.fill(-1);
        F_PACK2(l, w, n);
        // 30 flags need one word and 31 need two. With 37 flags the second word uses bits 1 to 7.
        const int words = (n - 1) / 30 + 1;
        for (int k = 1; k <= words; ++k) {
            I4 want = 0;
            for (int b = 1; b <= 30 && 30 * (k - 1) + b <= n; ++b)
                if (l(30 * (k - 1) + b) & 1) want |= I4(1) << b;
            // The bytes beyond n are random too, so this also catches flags read past the end of
            // the part.
            EXPECT_EQ(w(k), want) << n << " flags, word " << k;
        }
        if (words < 2) {
            EXPECT_EQ(w(2), -1) << "a word beyond the part is left alone";
        }
    }
}

TEST(FlagSets, AddMergesWithoutClearing) {
    std::mt19937 rng(7);
    MSG_FLAGS src, dst;
    for (long i = 1; i <= N_FLAGS; ++i) {
        // Source flags are stored as 1, so the check below also sees that a merged flag is written
        // as FLAG_ON and not copied.
        src.L(i) = (rng() % 3 == 0) ? 1 : 0;
        dst.L(i) = (rng() % 3 == 0) ? FLAG_ON : 0;
    }
    const MSG_FLAGS before = dst;
    F_ADD(src, dst);
    for (long i = 1; i <= N_FLAGS; ++i) {
        if (src.L(i) & 1)
            EXPECT_EQ(dst.L(i), FLAG_ON) << i;
        else
            EXPECT_EQ(dst.L(i), before.L(i)) << i;
    }
    MSG_FLAGS clear;
    F_RESET(clear);
    MSG_FLAGS again = dst;
    F_ADD(clear, again);
    EXPECT_EQ(again, dst) << "merging an all-clear set changes nothing";
}

TEST(FlagSetsDeathTest, FlagNumbersOutsideTheirPart) {
    MSG_FLAGS f;
    // The statement runs in a child process, because an index out of range ends the program. Each
    // part checks against its own length.
    EXPECT_DEATH(f.error(31) = FLAG_ON, "outside bounds 1:30");
    EXPECT_DEATH(f.note(0) = FLAG_ON, "outside bounds 1:60");
}
