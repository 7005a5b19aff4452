/*
 * Checks the table searches FINDCT, FINDCT_I and FINDCT_R, which take k as a starting hint and
 * return the found position in it. One path builds sorted random tables, picks values in and
 * around their entries, and compares the answer from each hint with std::lower_bound and
 * std::upper_bound. The other path uses small fixed tables with answers worked out by hand,
 * including an empty count, NaN and slices of a larger store. Because k and exact are both
 * overwritten by a call, k is set again before a search that tests a particular hint. The last
 * tests cover NEAR, ADD_PT and ARAY_COPY.
 */
#include "shell/table_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A random non-decreasing table of n values with many repeats.
template <class T> std::vector<T> random_table(std::mt19937& rng, int n, int distinct) {
    std::vector<T> a(n);
    // Values are 3 apart (-5, -2, 1, ...), so the x - 1 and x + 1 probes fall strictly between
    // entries and must miss.
    for (auto& x : a) x = T(int(rng() % distinct) * 3 - 5);
    std::sort(a.begin(), a.end());
    return a;
}

// Every value worth searching for in a table: each entry, the values just around it, and
// values below and above the whole table.
template <class T> std::vector<T> probe_values(const std::vector<T>& a) {
    std::vector<T> v{T(-1000), T(1000)};
    for (T x : a) {
        v.push_back(x);
        v.push_back(x - 1);
        // For the last entry this probe lies above the table, just as x - 1 of the first lies
        // below it.
        v.push_back(x + 1);
    }
    return v;
}

// The oracle: FINDCT is the 1-based lower bound, FINDCT_R the 1-based upper bound minus one.
template <class T> void check_all(const std::vector<T>& a, bool forward_only) {
    const I4 n = I4(a.size());
    for (T v : probe_values(a)) {
        // In 1, 2, 2, 2, 3 the value 2 gives lower = 1 + 1 = 2 and upper = 4, the first and last
        // of the repeats. A value above the table gives lower = n + 1, one below it gives upper =
        // 0.
        const I4 lower = I4(std::lower_bound(a.begin(), a.end(), v) - a.begin()) + 1;
        const I4 upper = I4(std::upper_bound(a.begin(), a.end(), v) - a.begin());
        // Hints run outside 1..n on both sides, since the answer must not depend on where the
        // search starts.
        for (I4 hint = -3; hint <= n + 3; ++hint) {
            I4 k = hint;
            // Starting from true makes a search that leaves the flag untouched on a miss fail the
            // check.
            bool exact = true;
            if constexpr (std::is_same_v<T, I4>) {
                FINDCT_I(Span1<const I4>(a.data(), n), n, v, k, exact);
            } else {
                FINDCT(Span1<const Real>(a.data(), n), n, v, k, exact);
            }
            ASSERT_EQ(k, lower) << "n " << n << " v " << v << " hint " << hint;
            // The range test comes first, so a[lower - 1] is not read when lower is n + 1.
            ASSERT_EQ(exact, lower <= n && a[lower - 1] == v) << "v " << v << " hint " << hint;
            if (forward_only) continue;
            // This has to be decided at compile time: the I4 version could not build a Real span
            // from its integer data.
            if constexpr (!std::is_same_v<T, I4>) {
                k = hint;
                exact = true;
                FINDCT_R(Span1<const Real>(a.data(), n), n, v, k, exact);
                ASSERT_EQ(k, upper) << "n " << n << " v " << v << " hint " << hint;
                ASSERT_EQ(exact, upper >= 1 && a[upper - 1] == v) << "v " << v << " hint " << hint;
            }
        }
    }
}

} // namespace

TEST(TableSearch, FixedTableWithRepeats) {
    const Fix1<Real, 8> a{{1, 2, 2, 2, 3, 4, 5, 6}};
    struct Case {
        Real v;
        I4 k_forward;
        bool exact_forward;
        I4 k_backward;
        bool exact_backward;
    };
    // The value 2 sits at positions 2 to 4, so forward gives 2 and backward 4. For 2.5 forward
    // stops at the 3 in position 5, backward at the last 2 in position 4.
    const Case cases[] = {
        {2, 2, true, 4, true}, {0, 1, false, 0, false},   {7, 9, false, 8, false},
        {1, 1, true, 1, true}, {2.5, 5, false, 4, false}, {6, 8, true, 8, true},
    };
    for (const auto& c : cases) {
        for (I4 hint = -2; hint <= 11; ++hint) {
            I4 k = hint;
            bool exact = false;
            FINDCT(a, 8, c.v, k, exact);
            EXPECT_EQ(k, c.k_forward) << c.v << " from " << hint;
            EXPECT_EQ(exact, c.exact_forward) << c.v << " from " << hint;
            k = hint;
            FINDCT_R(a, 8, c.v, k, exact);
            EXPECT_EQ(k, c.k_backward) << c.v << " from " << hint;
            EXPECT_EQ(exact, c.exact_backward) << c.v << " from " << hint;
        }
    }
}

// Short tables are scanned, longer ones bracketed and bisected: both paths, every value and
// every hint, against the standard library's bounds.
TEST(TableSearch, AgreesWithStandardBoundsForEveryHint) {
    std::mt19937 rng(2024);
    for (int n = 1; n <= 20; ++n) {
        for (int trial = 0; trial < 30; ++trial) {
            // Gives 1 to n + 2 possible values, from a constant table to one with few repeats.
            const int distinct = 1 + int(rng() % (n + 2));
            check_all(random_table<Real>(rng, n, distinct), false);
            check_all(random_table<I4>(rng, n, distinct), true);
        }
    }
    for (int n : {31, 64, 200}) {
        for (int distinct : {3, n / 4, 2 * n}) {
            check_all(random_table<Real>(rng, n, distinct), false);
            check_all(random_table<I4>(rng, n, distinct), true);
        }
    }
}

TEST(TableSearch, ConstantAndStrictlyRisingTables) {
    std::vector<Real> flat(9, 4), rising(40);
    // Multiples of 0.5 are exact in binary, and x - 1 and x + 1 are often entries themselves, two
    // places away.
    for (int i = 0; i < 40; ++i) rising[i] = Real(0.5) * Real(i);
    check_all(flat, false);
    check_all(rising, false);
}

TEST(TableSearch, EmptyTable) {
    // The stored 5 equals the value sought, but with a count of 0 it must not be found.
    const Fix1<Real, 1> a{{5}};
    I4 k = 3;
    bool exact = true;
    FINDCT(a, 0, 5, k, exact);
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(exact);
    FINDCT_R(a, 0, 5, k, exact);
    EXPECT_EQ(k, 0);
    EXPECT_FALSE(exact);
}

TEST(TableSearch, ValueThatIsNotANumber) {
    const Fix1<Real, 9> a{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    for (I4 n : {4, 9}) {
        for (I4 hint = 0; hint <= n + 1; ++hint) {
            I4 k = hint;
            bool exact = true;
            FINDCT(a, n, nan, k, exact);
            // NaN compares false with each entry, so forward ends past the table and backward
            // before it, whatever the hint.
            EXPECT_EQ(k, n + 1);
            EXPECT_FALSE(exact);
            k = hint;
            exact = true;
            FINDCT_R(a, n, nan, k, exact);
            EXPECT_EQ(k, 0);
            EXPECT_FALSE(exact);
        }
    }
}

TEST(TableSearch, SlicesOfStores) {
    Vec1<Real> store(10);
    for (long i = 1; i <= 10; ++i) store(i) = Real(10 * i);
    // Entries 4..8 of the store as a table of five: 40, 50, 60, 70, 80.
    I4 k = 0;
    bool exact = false;
    FINDCT(rt::slice(store, 4, 5), 5, 55, k, exact);
    // Positions count from the start of the slice: 60, its third entry, is the first not below 55.
    EXPECT_EQ(k, 3);
    FINDCT(&store(4), 5, 90, k, exact);
    EXPECT_EQ(k, 6);
}

TEST(TableSearchDeathTest, CountBeyondTheArrayPassed) {
    const Fix1<Real, 4> a{{1, 2, 3, 4}};
    I4 k = 0;
    bool exact = false;
    EXPECT_DEATH(FINDCT(a, 9, 3.5, k, exact), "outside bounds 1:4");
    Vec1<Real> store(10);
    EXPECT_DEATH(rt::slice(store, 8, 5), "outside bounds 1:10");
}

TEST(Near, ToleranceAndNotANumber) {
    // These numbers are exact in binary, so a difference equal to the tolerance counts as near.
    EXPECT_TRUE(NEAR(1.0, 1.25, 0.25));
    EXPECT_TRUE(NEAR(1.0, 1.25, -0.25)) << "the tolerance counts by its size";
    EXPECT_FALSE(NEAR(1.0, 1.5, 0.25));
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    EXPECT_FALSE(NEAR(nan, 1.0, 10));
    EXPECT_FALSE(NEAR(1.0, 1.0, nan));
}

TEST(ArrayUtilities, InsertRunOfPoints) {
    Fix1<Real, 8> a{{1, 2, 3, 4}};
    I4 n = 4, k = 2;
    // Each call inserts at k and raises both n and k, so 10 lands at 2, 11 at 3, and the run keeps
    // its order.
    ADD_PT(a, n, 10, k);
    ADD_PT(a, n, 11, k);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(k, 4);
    const std::vector<Real> expected{1, 10, 11, 2, 3, 4};
    EXPECT_EQ(std::vector<Real>(a.begin(), a.begin() + 6), expected);
    k = 7; // after the last point: nothing moves
    ADD_PT(a, n, 12, k);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(a(7), 12);
    EXPECT_EQ(a(6), 4);
}

TEST(ArrayUtilities, Copy) {
    const Fix1<Real, 4> src{{1, 2, 3, 4}};
    Fix1<Real, 4> dst{{9, 9, 9, 9}};
    ARAY_COPY(src, dst, 0);
    EXPECT_EQ(dst(1), 9);
    ARAY_COPY(src, dst, -3);
    EXPECT_EQ(dst(1), 9);
    ARAY_COPY(src, dst, 3);
    EXPECT_EQ(dst(3), 3);
    // The fourth entry keeps its 9 because the count, not the array size, limits the copy.
    EXPECT_EQ(dst(4), 9);
}
