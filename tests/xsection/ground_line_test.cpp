// Ground-line searches, point insertion, slope-break splits and table interpolation.
#include "runtime/module_store.hpp"
#include "section_fixture.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/slice_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace xs_test;

namespace {
// A line with a vertical wall at station 10 (from 2 up to 6).
SE_LINE wall_line() {
    SE_LINE ps;
    set_line(ps, {{0, 5}, {10, 2}, {10, 6}, {20, 4}});
    return ps;
}
} // namespace

TEST(GroundLine, SearchesFromEitherEnd) {
    const SE_LINE ps = wall_line();
    struct Case {
        double x;
        bool from_right;
        double z, xnext, znext;
        bool exact;
        I4 index;
    } cases[] = {
        // At the wall: the left search gives the first point, the right search the last one;
        // both name the point after the matched one as the next.
        {10, false, 2, 10, 6, true, 3},
        {10, true, 6, 20, 4, true, 4},
        {5, false, 3.5, 10, 2, false, 2},
        {5, true, 3.5, 10, 2, false, 1},
        // Right of the last point: the left search has nothing, the right search extends.
        {25, false, UNSET, UNSET, UNSET, false, 5},
        {25, true, 3, 20, 4, false, 3},
        // Left of the first point: the left search extends, the right search has nothing.
        {-5, false, 6.5, 10, 2, false, 2},
        {-5, true, UNSET, 0, 5, false, 0},
        // The last point itself: the next point is the point again.
        {20, false, 4, 20, 4, true, 5},
    };
    for (const Case& c : cases) {
        I4 k = 2;
        Real xn, z, zn;
        bool exact;
        if (c.from_right)
            SEINTR_R(ps, Real(c.x), k, xn, z, zn, exact);
        else
            SEINTR(ps, Real(c.x), k, xn, z, zn, exact);
        const std::string what = std::to_string(c.x) + (c.from_right ? " right" : " left");
        EXPECT_NEAR(z, c.z, 1e-5 * std::max(1.0, std::fabs(c.z))) << what;
        EXPECT_NEAR(xn, c.xnext, 1e-5 * std::max(1.0, std::fabs(c.xnext))) << what;
        EXPECT_NEAR(zn, c.znext, 1e-5 * std::max(1.0, std::fabs(c.znext))) << what;
        EXPECT_EQ(exact, c.exact) << what;
        EXPECT_EQ(k, c.index) << what;
    }
}

TEST(GroundLine, SegmentElevationAndPointInsertion) {
    SE_LINE ps = wall_line();
    Real z;
    SE_HIGH(ps, 2, 5, z);
    EXPECT_NEAR(z, 3.5, 1e-6);
    SE_HIGH(ps, 3, 10, z); // vertical: the higher end
    EXPECT_EQ(z, 6);
    I4 pos = 2;
    SE_AD_PT(ps, pos, 4, 9);
    SE_AD_PT(ps, pos, 6, 8);
    ASSERT_EQ(ps.N, 6);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(ps.STA(2), 4);
    EXPECT_EQ(ps.STA(3), 6);
    EXPECT_EQ(ps.ELEV(4), 2);
    // A full line takes no more points.
    SE_LINE full;
    full.N = SE_MAX_POINTS;
    pos = 1;
    SE_AD_PT(full, pos, 0, 0);
    EXPECT_EQ(full.N, SE_MAX_POINTS);
    EXPECT_EQ(pos, 1);
}

TEST(GroundLine, TableInterpolation) {
    const Real xs[] = {1, 2, 4, 8};
    const Real ys[] = {10, 20, 30, 70};
    Real slope;
    EXPECT_NEAR(XINT(3, xs, ys, 4, slope), 25, 1e-5);
    EXPECT_NEAR(slope, 5, 1e-6);
    // An interior abscissa uses the segment to its right.
    EXPECT_NEAR(YINT(xs, ys, 4, 2, slope), 20, 1e-5);
    EXPECT_NEAR(slope, 5, 1e-6);
    EXPECT_NEAR(XINT(0, xs, ys, 4, slope), 0, 1e-5); // extrapolated left
    EXPECT_NEAR(XINT(10, xs, ys, 4, slope), 90, 1e-5);
    struct Case {
        double x;
        I4 start;
        double y;
        I4 flag;
    } cases[] = {{1, 3, 10, -1}, {8, 2, 70, 1},   {8, 4, 70, 0},
                 {5, 1, 40, 0},  {0.5, 4, 5, -1}, {9, 1, 80, 1}};
    for (const Case& c : cases) {
        I4 k = c.start, flag = 9;
        const Real y = YIINT(Real(c.x), xs, ys, 4, k, slope, flag);
        EXPECT_NEAR(y, c.y, 1e-5) << c.x << " from " << c.start;
        EXPECT_EQ(flag, c.flag) << c.x << " from " << c.start;
    }
}

TEST(GroundLine, SlopeBreaksSplitConveyanceSlices) {
    rt::reset_all_modules();
    // Flat, then a steep rise, then flat again: the slice splits where the rise ends.
    SE_LINE ps;
    set_line(ps, {{0, 0}, {10, 0}, {12, 5}, {30, 5.5}, {40, 5.5}});
    Zeroed<XS_RESULT> res;
    res->CS_N = 1;
    res->CS_XL(1) = 0;
    res->CS_XR(1) = 40;
    SEBREK(ps, *res, 1, 3);
    ASSERT_GE(res->CS_N, 2);
    for (I4 i = 1; i < res->CS_N; ++i) {
        EXPECT_EQ(res->CS_XR(i), res->CS_XL(i + 1));
        EXPECT_GT(res->CS_XR(i), 0);
        EXPECT_LT(res->CS_XR(i), 40);
    }
    EXPECT_EQ(res->CS_XL(1), 0);
    EXPECT_EQ(res->CS_XR(res->CS_N), 40);
    // With no slope limit the slices split wherever the ground has run on for D.
    SE_LINE flat;
    std::vector<Pt> pts;
    for (int i = 0; i <= 8; ++i) pts.push_back({5.0 * i, 1});
    set_line(flat, pts);
    res->CS_N = 1;
    res->CS_XL(1) = 0;
    res->CS_XR(1) = 40;
    SEBREK(flat, *res, 4, 0);
    ASSERT_EQ(res->CS_N, 8);
    for (I4 i = 1; i <= 8; ++i) {
        EXPECT_EQ(res->CS_XL(i), 5 * (i - 1));
        EXPECT_EQ(res->CS_XR(i), 5 * i);
    }
}
