// Job-start preparation of a section, blocked-range queries, clipping and extending at a
// structure, and the elevation summary of a section.
#include "section_fixture.hpp"
#include "xsection/clipping.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/section_setup.hpp"

#include <gtest/gtest.h>

using namespace xs_test;

namespace {

struct SetupOut {
    L4 horizontal, composite, moved, simple;
    Real lb, rb;
    LeveeRecord levee;
    JobControl job;
};

SetupOut run_xsinit(const std::vector<Pt>& pts, double lb, double rb,
                    const std::vector<double>& n_sta, LeveeRecord levee = {},
                    IneffRecord ineff = {}, IceRecord ice = {}, Real slope_limit = 5) {
    SE_LINE ps;
    set_line(ps, pts);
    Fix1<Real, MANN_MAX> ns{};
    for (std::size_t j = 0; j < n_sta.size(); ++j) ns(I4(j + 1)) = Real(n_sta[j]);
    SetupOut o;
    o.lb = Real(lb);
    o.rb = Real(rb);
    o.levee = levee;
    XSINIT(o.job, 1, ps.N, ps.STA, ps.ELEV, false, 1, 1, 1, I4(n_sta.size()), ns, o.horizontal,
           o.composite, slope_limit, o.levee, ineff, ice, o.lb, o.rb, o.moved, o.simple);
    return o;
}

const std::vector<Pt> VALLEY = {{0, 10}, {20, 6}, {40, 0}, {60, 0}, {80, 6}, {100, 10}};

} // namespace

TEST(SectionSetup, BankStationsOutsideTheSectionAreMoved) {
    SetupOut o = run_xsinit(VALLEY, -5, 60, {0});
    EXPECT_EQ(o.lb, 0);
    EXPECT_EQ(o.rb, 60);
    EXPECT_TRUE(bool(o.moved));
    o = run_xsinit(VALLEY, 20, 120, {0});
    EXPECT_EQ(o.rb, 100);
    EXPECT_TRUE(bool(o.moved));
    o = run_xsinit(VALLEY, 20, 80, {0});
    EXPECT_FALSE(bool(o.moved));
    EXPECT_TRUE(bool(o.simple));
}

TEST(SectionSetup, Levees) {
    LeveeRecord lev;
    lev.L_DEFINED = lev.R_DEFINED = true;
    lev.L_STA = 20;
    lev.L_ELEV_IN = 8; // above the ground (6) there: active
    lev.R_STA = 120;   // outside the section: no longer defined
    lev.R_ELEV_IN = 12;
    SetupOut o = run_xsinit(VALLEY, 20, 80, {0}, lev);
    EXPECT_TRUE(bool(o.levee.L_DEFINED));
    EXPECT_TRUE(bool(o.levee.L_ACTIVE));
    EXPECT_EQ(o.levee.L_ELEV, 8);
    EXPECT_EQ(o.levee.L_GROUND, 6);
    EXPECT_FALSE(bool(o.levee.R_DEFINED));
    EXPECT_FALSE(bool(o.levee.R_ACTIVE));
    EXPECT_FALSE(bool(o.simple));
    // A levee top below the ground is defined but not active.
    lev.L_ELEV_IN = 5;
    o = run_xsinit(VALLEY, 20, 80, {0}, lev);
    EXPECT_TRUE(bool(o.levee.L_DEFINED));
    EXPECT_FALSE(bool(o.levee.L_ACTIVE));
}

TEST(SectionSetup, IceAndIneffectiveAreas) {
    IneffRecord in;
    in.PRESENT = true;
    in.COUNT = 1;
    in.LEFT(1) = 0;
    in.RIGHT(1) = 20;
    in.ELEV(1) = 8;
    in.PERMANENT(1) = true;
    IceRecord ice;
    ice.ICE_PRESENT = true;
    ice.ICE_JAM = true;
    ice.ICE_THICK = Fix1<Real, 4>{{1, 0, 2, UNSET}};
    SetupOut o = run_xsinit(VALLEY, 20, 80, {0}, {}, in, ice);
    EXPECT_TRUE(bool(o.simple)); // a permanent area leaves the section simple
    EXPECT_TRUE(o.job.l(JC::ICE_JAM));
    in.PERMANENT(1) = false;
    o = run_xsinit(VALLEY, 20, 80, {0}, {}, in, ice);
    EXPECT_FALSE(bool(o.simple));
}

TEST(SectionSetup, ChannelRoughnessSwitches) {
    struct Case {
        std::vector<double> n_sta;
        Real slope_limit;
        bool horizontal, composite;
    } cases[] = {
        {{0, 20, 80}, 5, false, false},      // n changes exactly at the banks only
        {{0, 50}, 5, true, false},           // a change inside the channel, gentle banks
        {{0, 30, 70}, 5, true, true},        // bank 20-30 rises 3 over 10: steeper than 5 per 1
        {{0, 30, 70}, Real(2), true, false}, // ... but not steeper than 2 per 1
        {{0}, 5, false, false},              // a single n
    };
    for (const Case& c : cases) {
        SetupOut o = run_xsinit(VALLEY, 20, 80, c.n_sta, {}, {}, {}, c.slope_limit);
        EXPECT_EQ(bool(o.horizontal), c.horizontal) << c.n_sta.size() << " " << c.slope_limit;
        EXPECT_EQ(bool(o.composite), c.composite) << c.n_sta.size() << " " << c.slope_limit;
    }
}

TEST(BlockedRanges, OverlapsMergeAndQueries) {
    CLIP_LIST a, b;
    a.PRESENT = true;
    a.N = 3;
    a.FROM(1) = 10;
    a.TO(1) = 30;
    a.FROM(2) = 20;
    a.TO(2) = 40;
    a.FROM(3) = 60;
    a.TO(3) = 70;
    Real far, start, next_start, next_end;
    bool inside;
    CL_ST_CH(a, b, 35, +1, far, start, next_start, next_end, inside);
    ASSERT_EQ(a.N, 2);
    EXPECT_EQ(a.FROM(1), 10);
    EXPECT_EQ(a.TO(1), 40);
    EXPECT_TRUE(inside);
    EXPECT_EQ(far, 40);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(next_start, 60);
    EXPECT_EQ(next_end, 70);
    // In a gap, looking right and looking left.
    CL_ST_CH(a, b, 50, +1, far, start, next_start, next_end, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(next_start, 60);
    CL_ST_CH(a, b, 50, -1, far, start, next_start, next_end, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(next_start, 40);
    EXPECT_EQ(next_end, 10);
    // At a range's ends: inside looking left, outside looking right at its end.
    CL_ST_CH(a, b, 40, -1, far, start, next_start, next_end, inside);
    EXPECT_TRUE(inside);
    EXPECT_EQ(far, 10);
    CL_ST_CH(a, b, 40, +1, far, start, next_start, next_end, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(next_start, 60);
    // The second list counts as well; the nearest range wins.
    b.PRESENT = true;
    b.N = 1;
    b.FROM(1) = 45;
    b.TO(1) = 50;
    CL_ST_CH(a, b, 42, +1, far, start, next_start, next_end, inside);
    EXPECT_FALSE(inside);
    EXPECT_EQ(next_start, 45);
}

TEST(Clipping, ClipToAWindow) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, VALLEY, 20, 80, {{0, 0.04}});
    prepare(*xs);
    struct Case {
        double left, right;
        I4 ranges;
    } cases[] = {{-10, 120, 0}, {0, 100, 0}, {10, 90, 2}, {10, 120, 1}};
    for (const Case& c : cases) {
        xs->CLIP(1).N = 5;
        I_CLIP(*xs, Real(c.left), Real(c.right));
        EXPECT_EQ(xs->CLIP(1).N, c.ranges) << c.left;
        EXPECT_EQ(bool(xs->CLIP(1).PRESENT), c.ranges > 0) << c.left;
    }
    I_CLIP(*xs, 10, 90);
    EXPECT_EQ(xs->CLIP(1).FROM(1), 0);
    EXPECT_EQ(xs->CLIP(1).TO(1), 10);
    EXPECT_EQ(xs->CLIP(1).FROM(2), 90);
    EXPECT_EQ(xs->CLIP(1).TO(2), 100);
    // The elevation summary is that of the window: lowest ground 0, highest 8 at its ends.
    EXPECT_EQ(xs->ELEV.LOWEST(1), 0);
    EXPECT_NEAR(xs->ELEV.HIGHEST(1), 8, 1e-5);
}

TEST(Clipping, ExtendToAWindow) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, VALLEY, 20, 80, {{0, 0.04}});
    set_line(xs->PS(2), VALLEY);
    prepare(*xs);
    I_XS_CH(*xs, 0, 0, -10, 110, false, false);
    const SE_LINE& b = xs->PS(0);
    ASSERT_EQ(b.N, 8);
    EXPECT_EQ(b.STA(1), -10);
    EXPECT_EQ(b.ELEV(1), 10); // a level extension
    EXPECT_EQ(b.STA(8), 110);
    EXPECT_EQ(b.ELEV(8), 10);
    EXPECT_EQ(xs->PS(2).N, 8);
    EXPECT_EQ(xs->PS(1).N, 8);
    ASSERT_TRUE(bool(xs->CLIP(1).PRESENT));
    ASSERT_EQ(xs->CLIP(1).N, 2);
    EXPECT_EQ(xs->CLIP(1).FROM(1), -10);
    EXPECT_EQ(xs->CLIP(1).TO(1), 0);
    EXPECT_EQ(xs->CLIP(1).FROM(2), 100);
    EXPECT_EQ(xs->CLIP(1).TO(2), 110);
    // A window equal to the section adds nothing; window 1 becomes the banks.
    Zeroed<XS_WORK> ys;
    make_section(*ys, VALLEY, 20, 80, {{0, 0.04}});
    I_XS_CH(*ys, 0, 100, 0, 0, true, false);
    EXPECT_EQ(ys->PS(0).N, 6);
    EXPECT_FALSE(bool(ys->CLIP(1).PRESENT));
    EXPECT_EQ(ys->LEFT_BANK, 0);
    EXPECT_EQ(ys->RIGHT_BANK, 100);
    // Combined windows.
    I_XS_CH(*ys, 10, 90, -5, 95, true, true);
    EXPECT_EQ(ys->PS(0).STA(1), -5);
    EXPECT_EQ(ys->LEFT_BANK, 10);
}

TEST(ElevationSummary, LeveesIneffectiveAreasAndIce) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, VALLEY, 20, 80, {{0, 0.04}});
    prepare(*xs);
    EXPECT_EQ(xs->ELEV.LOWEST(1), 0);
    EXPECT_EQ(xs->ELEV.CH_LOWEST, 0);
    EXPECT_EQ(xs->ELEV.HIGHEST(1), 10);
    EXPECT_NEAR(xs->ELEV.WET_LOW_A(1), 0.01, 1e-6);
    EXPECT_EQ(xs->ELEV.WET_LOW_B(1), 0);
    EXPECT_EQ(xs->ELEV.EFFECTIVE(2), Real(6.01)); // left overbank: its lowest ground is 6
    // An ineffective area over the channel bottom raises the effective values there.
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 1;
    xs->INEFF.LEFT(1) = 30;
    xs->INEFF.RIGHT(1) = 70;
    xs->INEFF.ELEV(1) = 4;
    prepare(*xs);
    EXPECT_EQ(xs->ELEV.LOWEST(1), 0);
    // The area's ends count unraised at the ground there (3 at station 30 and 70).
    EXPECT_NEAR(xs->ELEV.WET_LOW_B(1), 3, 1e-5);
    // Ice in the channel raises its effective value by the thickness.
    xs->ICE.ICE_PRESENT = true;
    xs->ICE.ICE_THICK = Fix1<Real, 4>{{1, 0, 1, 0}};
    prepare(*xs);
    EXPECT_NEAR(xs->ELEV.EFFECTIVE(3), 3 + 1 + 0.01, 1e-5);
    EXPECT_NEAR(xs->ELEV.WET_LOW_B(1), 3, 1e-5);
    // A window wholly left of the section has no values.
    ElevSummary s;
    bool flag;
    SE_ELMIN(*xs, -50, -20, s, flag);
    EXPECT_GE(s.LOWEST(1), UNSET_LIMIT);
    EXPECT_LE(s.HIGHEST(1), -UNSET_LIMIT);
}

TEST(ElevationSummary, LeveeRaisesTheGroundBehindIt) {
    Zeroed<XS_WORK> xs;
    // A low left overbank behind a levee at station 30.
    make_section(*xs, {{0, 1}, {20, 1}, {30, 4}, {40, 0}, {60, 0}, {80, 6}}, 31, 70, {{0, 0.04}});
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_STA = 30;
    xs->LEVEE.L_ELEV_IN = 7;
    prepare(*xs);
    // Behind the levee the ground (1) counts at the levee top; the levee station itself counts
    // at the ground there (4); the overbank's lowest is the ground at the bank (3.6).
    EXPECT_EQ(xs->ELEV.LOWEST(1), 0);
    EXPECT_NEAR(xs->ELEV.EFFECTIVE(2), 3.6 + 0.01, 1e-5);
    EXPECT_NEAR(xs->ELEV.LEVEE_ONLY(2), 3.6, 1e-5);
    // Without the levee the overbank conveys from its lowest ground.
    xs->LEVEE.L_DEFINED = false;
    prepare(*xs);
    EXPECT_NEAR(xs->ELEV.EFFECTIVE(2), 1 + 0.01, 1e-5);
}
