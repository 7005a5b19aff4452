// Moving the bed points of a section: only inside the band and below the water surface, never
// below the erosion floor or above the water; the share of the change the moved points carry
// (what the volume correction does not carry over); walls stay vertical; the resolution of the
// change; the fatal stops of an undefined mass and an unrealistic change.
#include "runtime/module_store.hpp"
#include "sediment/bed_adjustment.hpp"
#include "sediment/sed_records.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Pt {
    Real x, z;
};

SE_LINE line_of(const std::vector<Pt>& pts) {
    SE_LINE l{};
    for (const Pt& p : pts) {
        ++l.N;
        l.STA(l.N) = p.x;
        l.ELEV(l.N) = p.z;
    }
    return l;
}

// A wetted channel from station 0 to 100 at water surface 10, one slice per ground segment.
SedHyd wetted(const SE_LINE& l, Real ws) {
    SedHyd h{};
    h.ws = ws;
    h.x_left = l.STA(1);
    h.x_right = l.STA(l.N);
    XS_RESULT& r = h.res;
    r.PS_N = 0;
    for (int i = 1; i < l.N; ++i) {
        if (l.STA(i + 1) == l.STA(i)) continue;
        ++r.PS_N;
        r.XL(r.PS_N) = l.STA(i);
        r.XR(r.PS_N) = l.STA(i + 1);
        r.A_EFF(r.PS_N) = r.A_TOT(r.PS_N) = 1;
    }
    return h;
}

SedStationRecord limits(Real left, Real right) {
    SedStationRecord st;
    st.n = 2;
    st.channel = 1;
    st.sta(1) = left;
    st.sta(2) = right;
    return st;
}

TEST(BedAdjustment, PointsMoveInsideTheBandAndBelowTheWater) {
    const SE_LINE ground =
        line_of({{0, 12}, {10, 6}, {20, 4}, {30, 4}, {40, 5}, {45, 9.9}, {50, 9.95}, {60, 12}});
    const SedHyd h = wetted(ground, 10);
    const SedStationRecord st = limits(10, 50);
    SE_LINE out;
    SED_SE_ADJ(h, st, 3.5, 0.2, ground, out, false);
    // The point near the water rises only to the water surface.
    const Real expected[] = {12, 6, Real(4.2), Real(4.2), Real(5.2), 10, Real(9.95), 12};
    for (int i = 1; i <= out.N; ++i) EXPECT_NEAR(out.ELEV(i), expected[i - 1], 1e-6) << i;
    // Erosion stops at the floor; points at the band limits and beyond stay.
    SED_SE_ADJ(h, st, 3.5, -1.0, ground, out, false);
    const Real eroded[] = {12, 6, Real(3.5), Real(3.5), 4, Real(8.9), Real(9.95), 12};
    for (int i = 1; i <= out.N; ++i) EXPECT_NEAR(out.ELEV(i), eroded[i - 1], 1e-6) << i;
    // The water edges narrow the band.
    SedHyd narrow = h;
    narrow.x_right = 35;
    SED_SE_ADJ(narrow, st, 0, 1.0, ground, out, false);
    EXPECT_NEAR(out.ELEV(3), 5, 1e-6);
    EXPECT_NEAR(out.ELEV(5), 5, 1e-6) << "beyond the water edge";
    // No change, or no band: the line as it was.
    SED_SE_ADJ(h, limits(50, 10), 0, 1.0, ground, out, false);
    for (int i = 1; i <= out.N; ++i) EXPECT_EQ(out.ELEV(i), ground.ELEV(i));
}

TEST(BedAdjustment, ShareOfTheChangeThePointsCarry) {
    // The line of the test above: the points at 20, 30, 40 and 45 move. Raising them 0.2 ft
    // raises the line by 6.5 ft2 (trapezoids: 1 + 2 + 2 + 1 + 0.5); the point at 45 stops at
    // the water surface 0.1 ft up, leaving 6.0 of it.
    const SE_LINE ground =
        line_of({{0, 12}, {10, 6}, {20, 4}, {30, 4}, {40, 5}, {45, 9.9}, {50, 9.95}, {60, 12}});
    const SedHyd h = wetted(ground, 10);
    const SedStationRecord st = limits(10, 50);
    struct Case {
        Real floor, dz, share;
    };
    const Case cases[] = {
        {Real(3.5), Real(0.2), Real(6.0 / 6.5)},
        // Nothing is cut: the whole change is carried.
        {Real(3.5), Real(0.05), 1},
        // Lowering them 1 ft takes 32.5 ft2; the floor holds the two lowest at 3.5, which
        // leaves 22.5 (2.5 + 5 + 7.5 + 5 + 2.5).
        {Real(3.5), Real(-1), Real(22.5 / 32.5)},
    };
    for (const Case& c : cases) {
        SE_LINE out;
        SED_SE_ADJ(h, st, c.floor, c.dz, ground, out, false);
        EXPECT_NEAR(sed_placed_share(h, st, c.floor, c.dz, ground, out), c.share, 1e-5) << c.dz;
    }
    // No point of the band moves (the band holds none): nothing is placed.
    const SE_LINE bare = line_of({{0, 12}, {10, 5}, {50, 5}, {60, 12}});
    SE_LINE out;
    SED_SE_ADJ(wetted(bare, 10), st, 0, Real(0.3), bare, out, false);
    EXPECT_EQ(sed_placed_share(wetted(bare, 10), st, 0, Real(0.3), bare, out), 0);
}

TEST(BedAdjustment, WallsStayVertical) {
    // A step of the bed inside the band: the lower end of the wall moves, the wall stays.
    const SE_LINE ground = line_of({{0, 12}, {10, 5}, {25, 5}, {25, 3}, {40, 3}, {50, 12}});
    const SedHyd h = wetted(ground, 10);
    SE_LINE out;
    SED_SE_ADJ(h, limits(0, 50), 0, 0.5, ground, out, false);
    EXPECT_EQ(out.N, 6);
    EXPECT_EQ(out.STA(3), out.STA(4));
    EXPECT_NEAR(out.ELEV(3), 5, 1e-6) << "the upper end keeps its place";
    EXPECT_NEAR(out.ELEV(4), 3.5, 1e-6);
    // Filled to its top, the wall is gone.
    SED_SE_ADJ(h, limits(0, 50), 0, 3.0, ground, out, false);
    EXPECT_EQ(out.N, 5);
    for (int i = 1; i < out.N; ++i) EXPECT_LT(out.STA(i), out.STA(i + 1));
    // A single point on a limit that stands on a wall gains a point when the bed beside it
    // erodes: the wall keeps its top.
    SedStationRecord st = limits(10, 40);
    st.wall(1) = true;
    st.wall_elev(1) = 12;
    const SE_LINE plain = line_of({{0, 12}, {10, 5}, {25, 5}, {40, 5}, {50, 12}});
    SED_SE_ADJ(wetted(plain, 10), st, 0, -1.0, plain, out, false);
    ASSERT_EQ(out.N, 6);
    EXPECT_EQ(out.STA(2), 10);
    EXPECT_EQ(out.STA(3), 10);
    EXPECT_NEAR(out.ELEV(2), 5, 1e-6);
    EXPECT_NEAR(out.ELEV(3), 4, 1e-6);
    EXPECT_NEAR(out.ELEV(4), 4, 1e-6);
    EXPECT_NEAR(out.ELEV(5), 5, 1e-6) << "the right limit has no wall";
}

TEST(BedAdjustment, Resolution) {
    struct Case {
        Real lowest;
        bool last;
        Real min_adjust;
        Real expected;
    };
    const Case cases[] = {
        {Real(350), false, 0, Real(1e-7)},        {Real(-450), false, 0, Real(1e-7)},
        {Real(50), false, 0, Real(1e-7)},         {Real(1e7), false, 0, Real(0.001)},
        {Real(350), false, Real(0.1), Real(0.1)}, {Real(350), true, Real(0.1), Real(1e-7)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sed_adjust_resolution(c.lowest, c.last, c.min_adjust), c.expected,
                    c.expected * 1e-5)
            << c.lowest << " " << c.last;
}

TEST(BedAdjustment, UndefinedMassAndUnrealisticChangeStopTheRun) {
    rt::reset_all_modules();
    SedReachRecord reach{};
    reach.P(2) = 0.0465;
    SedXsRecord xs{};
    xs.us_length = xs.ds_length = 100;
    xs.width(1) = 10;
    MOD_SED.xs.assign(1, xs);
    SedTransfer t{};
    t.xs = 1;
    SedCursor c{};
    const SedHyd h{};
    xs.deposited = std::nan("");
    auto lines = shell_test::fatal_lines(
        [&] { SED_XSEC_ADJ(c, reach, h, xs, SedStationRecord{}, t, Vec1<WsProfRecord>{}); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Undefined sediment mass adjust at");
    xs.deposited = 1e6;
    lines = shell_test::fatal_lines(
        [&] { SED_XSEC_ADJ(c, reach, h, xs, SedStationRecord{}, t, Vec1<WsProfRecord>{}); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unrealistic vertical adjustment at");
}

} // namespace
