// Slice-list editing, property-slice breaks, flow-distribution stations, where a station lies
// among the slices, and the water-surface break elevations.
#include "runtime/module_store.hpp"
#include "section_fixture.hpp"
#include "xsection/slice_breaks.hpp"
#include "xsection/slice_lists.hpp"
#include "xsection/ws_breaks.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace xs_test;

namespace {

void set_slices(XS_RESULT& r, const std::vector<std::pair<double, double>>& s) {
    r.PS_N = I4(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        r.XL(I4(i + 1)) = Real(s[i].first);
        r.XR(I4(i + 1)) = Real(s[i].second);
    }
}

void set_cslices(XS_RESULT& r, const std::vector<std::pair<double, double>>& s) {
    r.CS_N = I4(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        r.CS_XL(I4(i + 1)) = Real(s[i].first);
        r.CS_XR(I4(i + 1)) = Real(s[i].second);
    }
}

std::vector<std::pair<double, double>> slices(const XS_RESULT& r) {
    std::vector<std::pair<double, double>> s;
    for (I4 i = 1; i <= r.PS_N; ++i) s.push_back({r.XL(i), r.XR(i)});
    return s;
}

std::vector<std::pair<double, double>> cslices(const XS_RESULT& r) {
    std::vector<std::pair<double, double>> s;
    for (I4 i = 1; i <= r.CS_N; ++i) s.push_back({r.CS_XL(i), r.CS_XR(i)});
    return s;
}

using Slices = std::vector<std::pair<double, double>>;

} // namespace

TEST(SliceLists, SplitsAndCapacity) {
    Zeroed<XS_RESULT> r;
    set_slices(*r, {{0, 10}, {10, 20}});
    r->INEFF(2) = true;
    ASSERT_TRUE(NEW_SL(*r, 2, 15));
    EXPECT_EQ(slices(*r), (Slices{{0, 10}, {10, 15}, {15, 20}}));
    EXPECT_TRUE(bool(r->INEFF(3))); // the columns move with the slice
    // A full list refuses a split.
    rt::reset_all_modules();
    r->PS_N = SLICE_MAX;
    EXPECT_FALSE(NEW_SL(*r, 1, 5));
    EXPECT_EQ(r->PS_N, SLICE_MAX);
    EXPECT_TRUE(MOD_SLICES::overflow());
    rt::reset_all_modules();
}

TEST(SliceLists, ChannelAsOneConveyanceSlice) {
    struct Case {
        Slices in;
        double b1, b2;
        Slices want;
    } cases[] = {
        {{{0, 10}, {10, 50}, {50, 100}}, 20, 80, {{0, 10}, {10, 20}, {20, 80}, {80, 100}}},
        {{{0, 20}, {20, 80}, {80, 100}}, 20, 80, {{0, 20}, {20, 80}, {80, 100}}}, // already
        {{{0, 10}}, 20, 80, {{0, 10}}},     // no water reaches the channel
        {{{90, 100}}, 20, 80, {{90, 100}}}, // water only right of it
        {{{0, 30}, {40, 50}, {60, 70}}, 20, 80, {{0, 20}, {20, 80}}}, // channel holds the rest
    };
    for (const Case& c : cases) {
        Zeroed<XS_RESULT> r;
        set_cslices(*r, c.in);
        K_CH_BR(*r, Real(c.b1), Real(c.b2));
        EXPECT_EQ(cslices(*r), c.want);
    }
}

TEST(SliceLists, SplitsAtManningChanges) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 5}, {100, 5}}, 20, 80, {{0, 0.05}, {10, 0.04}, {50, 0.03}, {90, 0.06}});
    Zeroed<XS_RESULT> r;
    set_cslices(*r, {{0, 100}});
    K_MAN_BR(*xs, *r, 20, 80, false); // outside the channel
    EXPECT_EQ(cslices(*r), (Slices{{0, 10}, {10, 90}, {90, 100}}));
    K_MAN_BR(*xs, *r, 20, 80, true); // inside it
    EXPECT_EQ(cslices(*r), (Slices{{0, 10}, {10, 50}, {50, 90}, {90, 100}}));
    set_slices(*r, {{0, 100}});
    P_MAN_BR(*xs, *r, 20, 80);
    EXPECT_EQ(slices(*r), (Slices{{0, 50}, {50, 100}}));
    // One n value: nothing changes.
    Zeroed<XS_WORK> one;
    make_section(*one, {{0, 5}, {100, 5}}, 20, 80, {{0, 0.05}});
    one->NN = 1;
    set_cslices(*r, {{0, 100}});
    K_MAN_BR(*one, *r, 20, 80, false);
    EXPECT_EQ(r->CS_N, 1);
}

TEST(SliceBreaks, BreakStationsAndBlockedRanges) {
    Zeroed<XS_RESULT> r;
    set_slices(*r, {{0, 10}, {20, 40}});
    const Real a[] = {5, 10, 30}, b[] = {30, 45, 20};
    SL_BREAK(*r, a, b, 3);
    EXPECT_EQ(slices(*r), (Slices{{0, 5}, {5, 10}, {20, 30}, {30, 40}}));
    SE_LINE ps;
    set_line(ps, {{0, 0}, {100, 0}});
    CLIP_LIST list;
    list.PRESENT = true;
    list.N = 2;
    list.FROM(1) = 2;
    list.TO(1) = 3; // inside a slice: splits it
    list.FROM(2) = 4;
    list.TO(2) = 32; // covers slices 2 and 3 whole and cuts 1 and 4
    SL_CHECK(*r, false, 1, ps, list);
    EXPECT_EQ(slices(*r), (Slices{{0, 2}, {3, 4}, {32, 40}}));
}

TEST(SliceBreaks, WallAtACutBecomesAZeroWidthSlice) {
    Zeroed<XS_RESULT> r;
    set_slices(*r, {{0, 20}});
    SE_LINE ps;
    set_line(ps, {{0, 0}, {10, 0}, {10, 8}, {20, 8}});
    CLIP_LIST list;
    list.PRESENT = true;
    list.N = 1;
    list.FROM(1) = 10;
    list.TO(1) = 15;
    SL_CHECK(*r, true, 5, ps, list);
    ASSERT_EQ(r->PS_N, 3);
    EXPECT_EQ(slices(*r), (Slices{{0, 10}, {10, 10}, {15, 20}}));
    EXPECT_TRUE(bool(r->MARK(2)));
}

TEST(SliceBreaks, IneffectiveAreaLimits) {
    IneffRecord in;
    in.PRESENT = true;
    in.COUNT = 2;
    in.LEFT(1) = 10;
    in.RIGHT(1) = 30;
    in.ELEV(1) = 5; // not permanent, under water at 6: ignored
    in.LEFT(2) = 60;
    in.RIGHT(2) = 90;
    in.ELEV(2) = 2; // permanent, under water: also split where the ground crosses 2
    in.PERMANENT(2) = true;
    SE_LINE ps;
    set_line(ps, {{0, 4}, {50, 0}, {70, 4}, {80, 0}, {100, 4}});
    Zeroed<XS_RESULT> r;
    set_slices(*r, {{0, 100}});
    XS_COMP comp;
    SL_INEFF(6, in, comp, ps, false, *r);
    EXPECT_EQ(slices(*r), (Slices{{0, 60}, {60, 75}, {75, 90}, {90, 100}}));
    set_slices(*r, {{0, 100}});
    SL_INEFF(4, in, comp, ps, false, *r); // area 1 now in force
    EXPECT_EQ(slices(*r), (Slices{{0, 10}, {10, 30}, {30, 60}, {60, 75}, {75, 90}, {90, 100}}));
}

TEST(FlowDistribution, SliceStations) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 5}, {100, 0}, {200, 5}}, 50, 150, {{0, 0.04}});
    // 1.5 base widths give one interior station, 1.49 none.
    struct Case {
        I4 lob, ch, rob;
        I4 count;
    } cases[] = {{1, 1, 1, 4}, {2, 2, 2, 7}, {0, 1, 0, 4}, {0, 0, 0, 4}};
    for (const Case& c : cases) {
        xs->QD_SLICES = Fix1<I4, 3>{{c.lob, c.ch, c.rob}};
        Q_D_STA(xs->LEFT_BANK, xs->RIGHT_BANK, *xs);
        EXPECT_EQ(xs->QD_N, c.count) << c.lob << c.ch << c.rob;
        for (I4 i = 2; i <= xs->QD_N; ++i) EXPECT_GT(xs->QD_STA(i), xs->QD_STA(i - 1));
        EXPECT_EQ(xs->QD_STA(1), 0);
        EXPECT_EQ(xs->QD_STA(xs->QD_N), 200);
    }
    // A levee at 80 splits the channel's list: stretches of 30 and 70 with a base width of
    // 100/2 = 50: 30/50-1 < 0.5 gives none, 70/50-1 = 0.4 gives none; with a base width of
    // 100/3: 30/33.3-1 = -0.1, 70/33.3-1 = 1.1 gives one.
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_STA = 80;
    xs->QD_SLICES = Fix1<I4, 3>{{1, 3, 1}};
    Q_D_STA(xs->LEFT_BANK, xs->RIGHT_BANK, *xs);
    const std::vector<double> want{0, 50, 80, 115, 150, 200};
    ASSERT_EQ(xs->QD_N, I4(want.size()));
    for (I4 i = 1; i <= xs->QD_N; ++i) EXPECT_NEAR(xs->QD_STA(i), want[i - 1], 1e-4);
    // 1.5 versus 1.49 base widths on one stretch.
    Zeroed<XS_WORK> ys;
    make_section(*ys, {{0, 5}, {100, 0}}, 0, 100, {{0, 0.04}});
    ys->QD_SLICES = Fix1<I4, 3>{{0, 0, 0}};
    ys->LEVEE.L_DEFINED = true;
    ys->LEVEE.L_STA = 40; // stretches 40 and 60 of a 100-wide channel
    ys->QD_SLICES(2) = 4; // base width 25: 60/25-1 = 1.4 -> 1; 40/25-1 = 0.6 -> 1
    Q_D_STA(ys->LEFT_BANK, ys->RIGHT_BANK, *ys);
    EXPECT_EQ(ys->QD_N, 5);
    ys->LEVEE.L_STA = Real(37.25); // 62.75/25-1 = 1.51 -> 2; 37.25/25-1 = 0.49 -> 0
    Q_D_STA(ys->LEFT_BANK, ys->RIGHT_BANK, *ys);
    EXPECT_EQ(ys->QD_N, 5);
    EXPECT_NEAR(ys->QD_STA(2), 37.25, 1e-4);
}

TEST(FlowDistribution, TooManyStationsAreTrimmedTo601) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 5}, {1000, 0}, {2000, 5}}, 500, 1500, {{0, 0.04}});
    xs->QD_SLICES = Fix1<I4, 3>{{400, 400, 400}};
    Q_D_STA(xs->LEFT_BANK, xs->RIGHT_BANK, *xs);
    EXPECT_EQ(xs->QD_N, QD_STA_MAX);
    for (I4 i = 2; i <= xs->QD_N; ++i) EXPECT_GT(xs->QD_STA(i), xs->QD_STA(i - 1));
    EXPECT_EQ(xs->QD_STA(xs->QD_N), 2000);
}

TEST(SliceStation, WhereAStationLies) {
    Zeroed<XS_RESULT> r;
    set_slices(*r, {{0, 10}, {10, 20}, {30, 40}});
    r->INEFF_ALL(2) = true;
    SliceStationCheck c;
    PSLICE_STA_CHECK(*r, 25, c); // a dry gap
    EXPECT_FALSE(c.in_wetted || c.wet_left || c.wet_right);
    PSLICE_STA_CHECK(*r, 15, c);
    EXPECT_TRUE(c.in_wetted && c.both_ineffective && c.not_shared);
    PSLICE_STA_CHECK(*r, 10, c); // shared boundary, one side ineffective
    EXPECT_TRUE(c.in_wetted && c.wet_left && c.wet_right && c.one_side_at_shared);
    EXPECT_TRUE(c.right_ineffective);
    EXPECT_FALSE(c.left_ineffective);
    PSLICE_STA_CHECK(*r, 30, c); // left station of a slice
    EXPECT_TRUE(c.in_wetted && c.wet_right && c.not_shared);
    EXPECT_FALSE(c.wet_left);
    PSLICE_STA_CHECK(*r, 40, c); // right end
    EXPECT_TRUE(c.in_wetted && c.wet_left && !c.wet_right);
    PSLICE_STA_CHECK(*r, 50, c);
    EXPECT_FALSE(c.in_wetted);
}

TEST(WsBreaks, SortBreakListAndSwitching) {
    const Real v[] = {5, 3, Real(1e32), 5, -2, UNSET, Real(-1e32)};
    Fix1<Real, 8> out{};
    I4 n = 0;
    SORT(v, 7, out, n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out(1), -2);
    EXPECT_EQ(out(2), 3);
    EXPECT_EQ(out(3), 5);

    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 10}, {20, 2}, {40, 0}, {60, 2}, {100, 10}}, 20, 60, {{0, 0.04}});
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_STA = 10;
    xs->LEVEE.L_ELEV_IN = 7;
    xs->LEVEE.R_DEFINED = true;
    xs->LEVEE.R_STA = 80;
    xs->LEVEE.R_ELEV_IN = 8;
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 2;
    xs->INEFF.LEFT(1) = 0;
    xs->INEFF.RIGHT(1) = 15;
    xs->INEFF.ELEV(1) = 7; // same as the left levee: one break
    xs->INEFF.LEFT(2) = Real(15.5);
    xs->INEFF.RIGHT(2) = 18;
    xs->INEFF.ELEV(2) = 9;
    xs->INEFF.PERMANENT(2) = true; // never a break
    prepare(*xs);
    WsBreakList list;
    WSBREAKS(*xs, 0, 0, false, list);
    ASSERT_EQ(list.N, 2);
    EXPECT_EQ(list.ELEV(1), 7);
    EXPECT_EQ(list.ELEV(2), 8);
    // Limits: an elevation at the lower limit or at the upper one is not a break.
    WSBREAKS(*xs, 8, 7, true, list);
    EXPECT_EQ(list.N, 0);

    Zeroed<XS_WORK> copy;
    *copy = *xs;
    BRONOFF(7, false, *xs, *copy); // on the break without the above switch: kept
    EXPECT_TRUE(bool(copy->LEVEE.L_DEFINED));
    EXPECT_EQ(copy->INEFF.ELEV(1), INEFF_IN_FORCE);
    BRONOFF(7, true, *xs, *copy); // with it: released
    EXPECT_FALSE(bool(copy->LEVEE.L_DEFINED));
    EXPECT_TRUE(bool(copy->LEVEE.R_DEFINED));
    EXPECT_EQ(copy->INEFF.ELEV(1), xs->ELEV.LOWEST(1));
    EXPECT_EQ(copy->INEFF.ELEV(2), 9); // permanent: not written
    xs->TABLE_PRESENT = true;          // with a property table the test uses WS + 0.01
    BRONOFF(Real(6.995), true, *xs, *copy);
    EXPECT_FALSE(bool(copy->LEVEE.L_DEFINED));

    // The energies on both sides of each break: released (higher area) below held.
    xs->TABLE_PRESENT = false;
    WSEGBR(500, *xs, 0, 0, false, list);
    ASSERT_EQ(list.N, 2);
    for (I4 i = 1; i <= 2; ++i) {
        EXPECT_LT(list.EG_HELD(i), UNSET_LIMIT);
        EXPECT_LT(list.EG_RELEASED(i), list.EG_HELD(i)) << list.ELEV(i);
    }
    // Without levees and areas: nothing to evaluate.
    Zeroed<XS_WORK> plain;
    make_section(*plain, {{0, 10}, {50, 0}, {100, 10}}, 20, 60, {{0, 0.04}});
    prepare(*plain);
    WSEGBR(500, *plain, 0, 0, false, list);
    EXPECT_EQ(list.N, 0);
}
