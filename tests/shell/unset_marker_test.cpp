// The tests of the unset marker, in both real widths and on values of the other width.
#include "runtime/real.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

struct MarkerCase {
    double v;
    bool unset, below, within;
};

TEST(UnsetMarker, TellsValuesFromTheMarkersInEitherWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN is neither unset nor a value.
    const MarkerCase cases[] = {
        {0, false, true, true},        {-250.5, false, true, true},  {9.9e37, false, true, true},
        {1.5e38, true, false, false},  {3.4e38, true, false, false}, {-3.4e38, false, true, false},
        {-1.5e38, false, true, false}, {inf, true, false, false},    {nan, false, false, false},
    };
    for (const MarkerCase& c : cases) {
        EXPECT_EQ(is_unset(c.v), c.unset) << c.v;
        EXPECT_EQ(below_unset(c.v), c.below) << c.v;
        EXPECT_EQ(within_markers(c.v), c.within) << c.v;
        const float f = static_cast<float>(c.v);
        EXPECT_EQ(is_unset(f), c.unset) << c.v;
        EXPECT_EQ(below_unset(f), c.below) << c.v;
        EXPECT_EQ(within_markers(f), c.within) << c.v;
    }
    // The limit itself counts as unset.
    EXPECT_TRUE(is_unset(UNSET_LIMIT));
    EXPECT_FALSE(within_markers(-UNSET_LIMIT));
    EXPECT_TRUE(is_unset(UNSET));
    EXPECT_FALSE(within_markers(-UNSET));
}

TEST(UnsetMarker, ALargeEightByteValueIsTestedWithoutOverflow) {
    // A 4-byte build must not narrow an 8-byte value on its way to the test: 1e300 would
    // overflow a 4-byte real, and the worker thread traps on overflow.
    std::feclearexcept(FE_ALL_EXCEPT);
    const volatile double big = 1e300;
    EXPECT_TRUE(is_unset(big));
    EXPECT_FALSE(below_unset(-big) && within_markers(-big));
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW), 0);
}

} // namespace
