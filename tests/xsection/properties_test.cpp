// Property computation cases: modes, failures, ineffective areas, levees, ice, the main
// channel as one unit or by n segments, composite n, the Manning n in effect, the station for
// a conveyance, and the stop on a negative slice area.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "section_fixture.hpp"
#include "shell/stop_capture.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/conveyance_station.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/manning.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace xs_test;

namespace {

// Manning conveyance with area A and wetted perimeter P, so A / P is the hydraulic radius. A box
// filled to 3 has A = 300 and P = 106; with n = 0.04 that gives about 22300.
double K_of(double n, double A, double P) {
    return 1.485919 / n * A * std::pow(A / P, 2.0 / 3.0);
}

// The tolerance scales with the wanted value. The added 1e-9 keeps a wanted 0, such as a left
// water edge at station 0, from asking for an exact match.
void near_rel(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, std::fabs(want) * rel_tol() * 10 + 1e-9) << what;
}

// A flat-bottomed box 100 wide with walls 10 high; banks at its walls.
void box(XS_WORK& xs, const std::vector<NSeg>& n = {{0, 0.04}}) {
    // With the banks at stations 0 and 100 all the water belongs to the channel. Total (index 1)
    // and channel (index 3) therefore agree, and the overbanks (2 and 4) get no water.
    make_section(xs, {{0, 10}, {0, 0}, {100, 0}, {100, 10}}, 0, 100, n);
}

// One result and one set of computation options serve every call made through a Driver. The
// returned reference points at that shared result, so a reference taken from the first call shows
// the values of the latest one. Copy what must outlive the next call.
struct Driver {
    Zeroed<XS_RESULT> res;
    XS_COMP comp;
    Driver() { U_XS_C(comp); }
    XS_RESULT& operator()(XS_WORK& xs, double ws, double q = 1000) {
        HYDPAR(Real(ws), Real(q), xs, comp, *res);
        return *res;
    }
};

} // namespace

TEST(Properties, ModeTwoOnOneLineComputesAsModeZero) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    prepare(*xs);
    Driver run;
    // The mode is changed after the constructor has set up the options. HYDPAR then writes the
    // mode it really used back into them, which is what the check on 0 reads.
    run.comp.MODE = 2;
    XS_RESULT& r = run(*xs, 3);
    EXPECT_EQ(run.comp.MODE, 0);
    EXPECT_FALSE(bool(r.FAILED));
    near_rel(r.S.A(1), 300, "area");
    EXPECT_EQ(run.comp.GOVERNING_SET, 1);
}

TEST(Properties, FailureLeavesNoValuesOfAnEarlierCall) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 10}, {50, 2}, {100, 10}}, 0, 100, {{0, 0.04}});
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 6);
    ASSERT_FALSE(bool(r.FAILED));
    EXPECT_GT(r.S.FROUDE, 0);
    // The return value can be dropped because r refers to the same result. The checks below
    // compare two kinds of reset: Froude numbers go to 0, while areas and the energy level go to
    // the unset value.
    run(*xs, 1); // below the ground
    EXPECT_TRUE(bool(r.FAILED));
    EXPECT_EQ(r.S.FROUDE, 0);
    EXPECT_EQ(r.S.FROUDE_CH, 0);
    EXPECT_GE(r.S.A(1), UNSET_LIMIT);
    EXPECT_GE(r.S.EG, UNSET_LIMIT);
    // Water just touching the lowest point: a wetted width under the limit is no water.
    run(*xs, 2.001);
    // The sides run out 6.25 for each 1 of rise (50 over 8), so a depth of 0.001 wets a width of
    // only 0.0125.
    EXPECT_TRUE(bool(r.FAILED));
}

// One block covers stations 0 to 40 up to elevation 3. An ordinary block stops counting once the
// water stands above it, while a permanent one keeps the water below 3 out. At 4 the permanent
// case conveys 60 x 4 + 40 x 1 = 280 of the 400 wetted.
TEST(Properties, IneffectiveAreas) {
    struct Case {
        bool permanent;
        double ws, a_eff, a_tot, tw_eff, x_left;
    } cases[] = {
        {false, 2, 60 * 2, 100 * 2, 60, 40},  // under its elevation: not conveying
        {false, 4, 100 * 4, 100 * 4, 100, 0}, // above it: fully effective
        {true, 2, 60 * 2, 100 * 2, 60, 40},
        {true, 4, 60 * 4 + 40 * 1, 100 * 4, 100, 0}, // only the water above 3 conveys
    };
    for (const Case& c : cases) {
        Zeroed<XS_WORK> xs;
        box(*xs);
        xs->INEFF.PRESENT = true;
        xs->INEFF.COUNT = 1;
        xs->INEFF.LEFT(1) = 0;
        xs->INEFF.RIGHT(1) = 40;
        xs->INEFF.ELEV(1) = 3;
        xs->INEFF.PERMANENT(1) = c.permanent;
        prepare(*xs);
        Driver run;
        XS_RESULT& r = run(*xs, c.ws);
        ASSERT_FALSE(bool(r.FAILED));
        const std::string what = std::to_string(c.ws) + (c.permanent ? " permanent" : "");
        near_rel(r.S.A(1), c.a_eff, what.c_str());
        near_rel(r.A_TOTAL(1), c.a_tot, what.c_str());
        near_rel(r.TW_EFF(1), c.tw_eff, what.c_str());
        // The total width stays 100 in all four cases, since a block takes away conveyance but not
        // water. The effective left edge moves to 40 only while nothing above the block conveys.
        near_rel(r.TW_TOTAL(1), 100, what.c_str());
        near_rel(r.X_LEFT_WET, c.x_left, what.c_str());
        near_rel(r.X_RIGHT_WET, 100, what.c_str());
    }
}

// A left levee at station 50 with its top at 2 splits the box. The two depths, 1 and 3, lie on
// either side of that top, and the same section record serves both.
TEST(Properties, LeveeHoldsThenItsFacesCount) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_STA = 50;
    xs->LEVEE.L_ELEV_IN = 2;
    prepare(*xs);
    Driver run;
    // Held: the water stands against the levee; the levee face is a wall of the section.
    XS_RESULT& r = run(*xs, 1);
    ASSERT_FALSE(bool(r.FAILED));
    near_rel(r.S.A(1), 50, "held area");
    near_rel(r.TW_EFF(1), 50, "held width");
    // The three parts are the 50 of bed right of the levee, the right wall wetted for 1 and the
    // levee face wetted for 1.
    near_rel(r.S.WP(1), 50 + 1 + 1, "held perimeter");
    EXPECT_TRUE(bool(r.LEFT_WALL));
    // Overtopped: the levee stands in the water and adds both faces.
    run(*xs, 3);
    ASSERT_FALSE(bool(r.FAILED));
    near_rel(r.S.A(1), 300, "overtopped area");
    // The levee has no width, so it takes nothing from the area of 300. Its two faces of height 2
    // add 4 to the bed and walls, giving 110.
    near_rel(r.S.WP(1), 100 + 3 + 3 + 2 * 2, "overtopped perimeter");
}

// Floating ice lowers the area by its submerged part only: 5 - 0.9 x 1 leaves 4.1 of water, an
// area of 410 and a perimeter of 208.2 with the ice underside counted as a second bed.
TEST(Properties, IceCover) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    const double t = 1, sg = 0.9, n = 0.04, ni = 0.02;
    xs->ICE.ICE_PRESENT = true;
    xs->ICE.ICE_SG = Real(sg);
    xs->ICE.ICE_THICK.fill(Real(t));
    xs->ICE.ICE_N.fill(Real(ni));
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 5);
    ASSERT_FALSE(bool(r.FAILED));
    const double y = 5 - sg * t; // water surface under the ice
    near_rel(r.S.A(1), 100 * y, "area under the ice");
    near_rel(r.S.WP(1), 100 + 2 * y + 100, "perimeter with the ice underside");
    // Bed and ice weigh the same here, whatever their wetted lengths (108.2 and 100). For 0.04 and
    // 0.02 the result is about 0.031.
    const double nc = std::pow(0.5 * (std::pow(ni, 1.5) + std::pow(n, 1.5)), 0.6666667);
    near_rel(r.S.K(1), K_of(nc, 100 * y, 200 + 2 * y), "conveyance with composite n");
    // The ice area uses the full thickness of 1, not the submerged 0.9 that the flow area loses.
    near_rel(r.ICE_AREA(3), 100 * t, "ice area");
    near_rel(r.ICE_AREA(1), 100 * t, "ice area total");
    EXPECT_GE(r.ICE_AREA(2), UNSET_LIMIT); // no water on that side to take ice
    near_rel(r.WS_ICE(3), y, "water surface under the ice");
    // Without ice the ice areas are unset.
    xs->ICE.ICE_PRESENT = false;
    // The section is prepared again after the ice switch changes, before the same Driver computes
    // it. The result still holds ice areas of the earlier call, so this also checks that they are
    // cleared.
    prepare(*xs);
    run(*xs, 5);
    EXPECT_GE(r.ICE_AREA(1), UNSET_LIMIT);
}

TEST(Properties, IceOfUnequalThicknessMeetsAtTheBank) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 10}, {0, 0}, {100, 0}, {100, 10}}, 30, 100, {{0, 0.04}});
    xs->ICE.ICE_PRESENT = true;
    // With a specific gravity of 1 the whole thickness is under water, so the depths are simply 5
    // - 0.5 = 4.5 and 5 - 1 = 4. The thickness list follows the index order: 2 is the left
    // overbank, 3 the channel.
    xs->ICE.ICE_SG = 1;
    xs->ICE.ICE_THICK = Fix1<Real, 4>{{1, Real(0.5), 1, 1}};
    xs->ICE.ICE_N.fill(Real(0.02));
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 5);
    ASSERT_FALSE(bool(r.FAILED));
    // The left overbank under 0.5 of ice, the channel under 1.
    near_rel(r.A_TOTAL(2), 30 * 4.5, "left overbank");
    near_rel(r.A_TOTAL(3), 70 * 4, "channel");
}

TEST(Properties, ChannelByNSegmentsOrAsOneUnit) {
    const double y = 3, n1 = 0.03, n2 = 0.05;
    // Without the composite option each n segment of the channel conveys on its own.
    {
        Zeroed<XS_WORK> xs;
        box(*xs, {{0, n1}, {50, n2}});
        // The second argument decides the branch under test: 5 leaves the composite option off for
        // this section and 10, below, turns it on. The asserts stop the test if that choice ever
        // changes, as the expected values would then belong to the other branch.
        prepare(*xs, 5);
        ASSERT_TRUE(bool(xs->N_HORIZONTAL));
        ASSERT_FALSE(bool(xs->N_COMPOSITE_CH));
        Driver run;
        XS_RESULT& r = run(*xs, y);
        // Each half has area 150 and perimeter 53: its bed and one wall. The line where the halves
        // meet is water against water and adds no perimeter.
        const double k1 = K_of(n1, 50 * y, 50 + y), k2 = K_of(n2, 50 * y, 50 + y);
        near_rel(r.S.K(3), k1 + k2, "channel conveyance");
        // Both halves have the same area and radius, so conveyance goes as 1 / n and the weighted
        // value is 0.0375, not the plain mean of 0.04.
        near_rel(r.N_COMP(3), (k1 * n1 + k2 * n2) / (k1 + k2), "conveyance-weighted n");
    }
    // With it the channel is one unit with the composite n.
    {
        Zeroed<XS_WORK> xs;
        box(*xs, {{0, n1}, {50, n2}});
        prepare(*xs, 10);
        ASSERT_TRUE(bool(xs->N_COMPOSITE_CH));
        Driver run;
        XS_RESULT& r = run(*xs, y);
        const double P = 100 + 2 * y;
        // Each n to the power 1.5 is weighted by its wetted length, 53 of 106 for either half,
        // giving about 0.0406. The channel then conveys about 21950, against 23780 when the halves
        // are added.
        const double nc =
            std::pow((std::pow(n1, 1.5) * (50 + y) + std::pow(n2, 1.5) * (50 + y)) / P, 2.0 / 3.0);
        near_rel(r.N_CHANNEL, nc, "composite n");
        near_rel(r.S.K(3), K_of(nc, 100 * y, P), "channel conveyance");
        EXPECT_TRUE(bool(r.COMPOSITE_IN_RANGE));
    }
}

// The slices are filled in by hand to reach CONVEY directly. A small negative area of -0.3 is set
// to 0 and the run goes on, while -0.6 stops it, so the limit lies between the two.
TEST(Properties, NegativeSliceAreaStopsTheRun) {
    rt::reset_all_modules();
    Zeroed<XS_WORK> xs;
    box(*xs);
    Zeroed<XS_RESULT> r;
    r->CS_N = 2;
    r->CS_XL(1) = 0;
    r->CS_XR(1) = Real(12.5);
    r->CS_XL(2) = Real(12.5);
    r->CS_XR(2) = Real(1234.567);
    r->CS_A(1) = Real(-0.3);
    r->CS_WP(1) = 1;
    r->CS_A(2) = 10;
    r->CS_WP(2) = 0;
    CONVEY(*r, *xs, 0, 100);
    EXPECT_EQ(r->CS_A(1), 0);
    EXPECT_EQ(r->CS_K(1), 0);
    // Only the second slice is bad now, since the first call left the first at 0. The message must
    // therefore name stations 12.50 and 1234.57, the latter rounded from 1234.567.
    r->CS_A(2) = Real(-0.6);
    const std::vector<std::string> lines =
        shell_test::fatal_lines([&] { CONVEY(*r, *xs, 0, 100); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "NEGATIVE AREA IN SUBROUTINE CONVEY", "BETWEEN STATION     12.50 AND   1234.57",
                  "THIS IS USUALLY CAUSED BY BAD STATION/ELEVATION DATA",
                  "IF THIS NODE HAS A WEIR (BRIDGE etc.) CHECK THE ROAD DECK DATA CAREFULLY",
                  "--PROGRAM ABORTED--"}));
}

// Rows go with the key (elevation or flow) and columns with the n segments of the section. Between
// keys the values are interpolated; outside them the end row holds. At 4, halfway from 2 to 6,
// segment 1 gets 0.04, midway between 0.02 and 0.06.
TEST(ManningN, VerticalVariation) {
    Zeroed<XS_WORK> xs;
    box(*xs, {{0, 0.03}, {50, 0.05}});
    xs->N_VERTICAL = true;
    MannVertRecord& t = xs->VERT;
    t.ROWS = 2;
    t.KEY(1) = 2;
    t.KEY(2) = 6;
    t.ROW(1, 1) = Real(0.02);
    t.ROW(1, 2) = Real(0.04);
    t.ROW(2, 1) = Real(0.06);
    t.ROW(2, 2) = Real(0.08);
    struct Case {
        double ws, n1, n2;
    } cases[] = {
        {1, 0.02, 0.04}, {2, 0.02, 0.04}, {4, 0.04, 0.06}, {6, 0.06, 0.08}, {9, 0.06, 0.08}};
    for (const Case& c : cases) {
        MAN_VERT(Real(c.ws), 0, *xs);
        EXPECT_NEAR(xs->N(1), c.n1, 1e-6) << c.ws;
        EXPECT_NEAR(xs->N(2), c.n2, 1e-6) << c.ws;
    }
    // One row holds at every water surface.
    t.ROWS = 1;
    // At 9 the second row would give 0.08. Getting 0.04 shows that only the first row is read,
    // although the second is still filled in.
    MAN_VERT(9, 0, *xs);
    EXPECT_NEAR(xs->N(2), 0.04, 1e-6);
    // Keyed by flow.
    t.ROWS = 2;
    t.BY_FLOW = true;
    // The two arguments now pull apart: a water surface of 100 would give the last row's 0.06,
    // while the flow of 4 falls halfway between the keys and gives 0.04.
    MAN_VERT(100, 4, *xs);
    EXPECT_NEAR(xs->N(1), 0.04, 1e-6);
}

// The flow factor is interpolated between its points and held at the ends: 550 lies halfway from
// 100 to 1000, so the factor is 1.0, midway between 1.2 and 0.8. The seasonal 1.5 multiplies it.
TEST(ManningN, FlowAndSeasonalFactorsActOnce) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    xs->ADJUST = true;
    xs->PRESENT_A = true;
    xs->NPT_A = 2;
    xs->X_A(1) = 100;
    xs->X_A(2) = 1000;
    xs->F_A(1) = Real(1.2);
    xs->F_A(2) = Real(0.8);
    xs->SEASONAL = true;
    xs->SEASON_FACTOR = Real(1.5);
    prepare(*xs);
    Zeroed<XS_RESULT> res;
    struct Case {
        double q, factor;
    } cases[] = {{50, 1.2}, {100, 1.2}, {550, 1.0}, {1000, 0.8}, {5000, 0.8}};
    for (const Case& c : cases) {
        // MAN_ADJ leaves the factored values in N, so each case starts again from the base values
        // and carries nothing over from the one before.
        xs->N = xs->N_BASE;
        MAN_ADJ(Real(c.q), xs->PS(1), *xs, *res);
        EXPECT_NEAR(xs->N(1), 0.04 * c.factor * 1.5, 1e-6) << c.q;
    }
    // In the driver the factors act on the section's own n every time, and the record keeps
    // its base values.
    Driver run;
    // The flow of 550 has factor 1.0, so each run must report 0.06. If the factors piled up, the
    // three runs would give 0.06, 0.09 and 0.135.
    for (int i = 0; i < 3; ++i) {
        XS_RESULT& r = run(*xs, 3, 550);
        near_rel(r.N_COMP(1), 0.04 * 1.5, "factored n");
        EXPECT_EQ(xs->N(1), Real(0.04));
    }
}

TEST(ManningN, FromRoughnessHeights) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    xs->HEIGHTS = true;
    xs->NN_SAVE = 2;
    xs->STA_N_SAVE(1) = 0;
    xs->STA_N_SAVE(2) = 100;
    xs->N_SAVE(1) = Real(0.5);
    xs->N_SAVE(2) = Real(0.5);
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 3);
    const double R = 300.0 / 106.0;
    // With R about 2.83 and a height of 0.5 the logarithm is taken of about 69, and n comes out
    // near 0.0295.
    const double n = 1.486 * std::pow(R, 1.0 / 6.0) / (32.6 * std::log10(12.2 * R / 0.5));
    near_rel(r.N_COMP(1), n, "Keulegan n");
    // A height above 12.2 R floors the logarithm: a very large n.
    xs->N_SAVE(1) = 100;
    // This call works on the result of the run above, hence the same R. Here 12.2 R is about 34.5,
    // less than the height of 100, so the logarithm would be negative; the floor of 1e-5 gives an
    // n of roughly 5400 instead.
    MAN_FR_K(xs->PS(1), *xs, r);
    EXPECT_NEAR(xs->N(1), 1.486 * std::pow(R, 1.0 / 6.0) / (32.6 * 1e-5), 1e-3 * xs->N(1));
}

// At 8 the overbanks are 3 deep and the channel 8. Stations 250 to 300 hold water that conveys
// nothing. The n breaks inside both overbanks make a search cross several conveyance slices.
TEST(ConveyanceStation, GathersTheTargetConveyance) {
    Zeroed<XS_WORK> xs;
    make_section(*xs,
                 {{0, 12}, {0, 5}, {100, 5}, {100, 0}, {150, 0}, {150, 5}, {300, 5}, {300, 12}},
                 100, 150, {{0, 0.06}, {40, 0.05}, {100, 0.03}, {150, 0.08}, {220, 0.07}});
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 1;
    xs->INEFF.LEFT(1) = 250;
    xs->INEFF.RIGHT(1) = 300;
    xs->INEFF.ELEV(1) = 20;
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 8, 5000);
    ASSERT_FALSE(bool(r.FAILED));
    // Conveyance between two stations from the slice tables: each conveyance slice's K spread
    // over its property slices by effective area.
    auto between = [&](double a, double b) {
        double k = 0;
        for (I4 i = 1; i <= r.CS_N; ++i) {
            // A slice without effective area has no conveyance to share out, and the division by
            // its area below would fail.
            if (r.CS_A(i) <= 0) continue;
            double area = 0;
            for (I4 p = 1; p <= r.PS_N; ++p) {
                // The midpoint tells which conveyance slice a property slice belongs to, so
                // rounding at a shared edge cannot assign it to the neighbour.
                const double mid = (r.XL(p) + r.XR(p)) / 2;
                if (mid < r.CS_XL(i) || mid > r.CS_XR(i) || r.INEFF(p)) continue;
                const double w = r.XR(p) - r.XL(p);
                const double lo = std::max<double>(a, r.XL(p)), hi = std::min<double>(b, r.XR(p));
                if (hi > lo && w > 0) area += r.A_EFF(p) * (hi - lo) / w;
            }
            k += r.CS_K(i) * area / r.CS_A(i);
        }
        return k;
    };
    // The fixed seed repeats the same stations and targets from run to run, so a failure can be
    // reproduced.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 40; ++k) {
        const double x = 300 * unit(rng);
        for (int d : {+1, -1}) {
            const double avail = d > 0 ? between(x, 300) : between(0, x);
            // The target is 5 to 95 percent of what lies between the start and the end of the
            // section, so the search never needs more than there is.
            const double kt = avail * (0.05 + 0.9 * unit(rng));
            Real s;
            K_FIND(r, Real(x), Real(kt), d, s);
            const double got = d > 0 ? between(x, s) : between(s, x);
            // The tolerance is a share of the whole section's conveyance, not of the target, which
            // can be very small when the start lies near an end.
            EXPECT_NEAR(got, kt, 1e-3 * r.S.K(1)) << x << " " << d;
            EXPECT_FALSE(s > 250 && s < 300) << "an ineffective slice holds no result";
        }
    }
    // A target beyond the section's conveyance: the end station.
    Real s;
    // The end station is returned even though conveyance stops at 250 on this side; it marks a
    // target that could not be met.
    K_FIND(r, 120, r.S.K(1) * 2, +1, s);
    EXPECT_EQ(s, 300);
    K_FIND(r, 120, r.S.K(1) * 2, -1, s);
    EXPECT_EQ(s, 0);
    // A slice boundary reached exactly.
    K_FIND(r, 100, r.S.K(3), +1, s);
    EXPECT_NEAR(s, 150, 1e-3);
}

TEST(Properties, ComputationLog) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 3);
    const int unit = 71;
    rt::OpenOptions o;
    o.status = rt::OpenStatus::Scratch;
    ASSERT_EQ(rt::open_unit(unit, o), 0);
    // Each call rewinds and reads to the end of the file, so it returns everything written so far.
    // The empty first reading shows that level 5 writes nothing.
    auto lines = [&]() {
        rt::rewind_unit(unit);
        std::vector<std::string> out;
        std::string line;
        while (rt::read_record_text(unit, line) == 0) out.push_back(line);
        return out;
    };
    HYD_LOG(5, unit, r, r.S.A, r.S.WP, r.S.K);
    EXPECT_TRUE(lines().empty());
    HYD_LOG(7, unit, r, r.S.A, r.S.WP, r.S.K);
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 17u);
    EXPECT_EQ(got[0], "         PROPERTY SLICES -- NUMBER, STARTING STATION, ENDING STATION");
    EXPECT_EQ(got[1], "           1      0.0    100.0");
    EXPECT_EQ(got[2], "AREA OF PROPERTY SLICES");
    EXPECT_EQ(got[3], "           1        300.00");
    EXPECT_EQ(got[5], "           1        106.00");
    EXPECT_EQ(got[6], "        CONVEYANCE SLICES -- NUMBER, STARTING STATION, ENDING STATION");
    EXPECT_EQ(got[12], "CONVYENACE OF CONVEYANCE SLICES");
    EXPECT_EQ(got[14], "   AREA-LEFT  AREA-MAIN AREA-RIGHT AREA-TOTAL     WP LEFT    WP MAIN   WP "
                       "RIGHT   WP TOTAL      K LEFT     K MAIN    K RIGHT    K TOTAL");
    // The columns run left, main, right, total, unlike the arrays, where the total comes first.
    // The overbank areas are unset and too wide for their 11 places, so they print as asterisks.
    EXPECT_EQ(got[15].substr(0, 45), " ***********     300.00***********     300.00");
    EXPECT_EQ(got[16],
              "  I  ASSUMED    CALC     ERROR        EG       HL        FL    F_SLOPE    K  "
              "      A            WP");
    rt::close_unit(unit, rt::CloseStatus::Delete);
}

TEST(EnergyLossTrial, OneTrialAgainstTheEnergyBalance) {
    Zeroed<XS_WORK> xs, copy;
    box(*xs);
    prepare(*xs);
    *copy = *xs;
    LossCoefRecord coef;
    coef.CONTRACTION = Real(0.1);
    coef.EXPANSION = Real(0.3);
    EnergyLossRecord loss;
    U_SS_O(loss);
    loss.len = Fix1<Real, 3>{{500, 500, 500}};
    Driver known;
    // The state is copied out by value, so it stays as the known downstream section whatever is
    // computed later.
    const XS_HYD_STATE s1 = known(*xs, 3, 1000).S;
    JobControl job;
    job.set_l(JC::SUBCRITICAL, true);
    Zeroed<XS_RESULT> res;
    XS_HYD_STATE s2;
    bool below, equal, above;
    // Upstream of an identical section the balance lies above the known water surface by the
    // friction loss: a trial at the known surface is below it.
    CA_LT_KN(3, false, job, 1000, coef, *xs, *copy, s1, loss, *res, s2, below, equal, above);
    EXPECT_TRUE(below);
    EXPECT_FALSE(equal || above);
    // Both sections have the same velocity head at 3, so only friction separates them: about 500 x
    // (1000 / 22300)^2, or 1.0.
    EXPECT_NEAR(s2.WSEL, 3 + loss.friction_loss, 1e-4);
    // At a trial of 4 the upstream area is 400 instead of 300, so it conveys more and loses less.
    // The balance then falls short of 4, although the trial at 3 pointed to about 4.0.
    CA_LT_KN(4, false, job, 1000, coef, *xs, *copy, s1, loss, *res, s2, below, equal, above);
    EXPECT_TRUE(above);
}

TEST(Properties, WaterWithNoEffectiveAreaCountsAsFailed) {
    Zeroed<XS_WORK> xs;
    box(*xs);
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 1;
    // The block reaches 1 past both walls and its top at 5 lies above the water at 3, so no strip
    // at the edges is left to convey.
    xs->INEFF.LEFT(1) = -1;
    xs->INEFF.RIGHT(1) = 101;
    xs->INEFF.ELEV(1) = 5;
    prepare(*xs);
    Driver run;
    XS_RESULT& r = run(*xs, 3);
    EXPECT_TRUE(bool(r.FAILED));
    // Velocity and velocity head need an effective area to divide the flow by, so they stay unset,
    // while the Froude number is 0 as in any failed computation tested above.
    EXPECT_GE(r.S.V(1), UNSET_LIMIT);
    EXPECT_GE(r.S.HV, UNSET_LIMIT);
    EXPECT_EQ(r.S.FROUDE, 0);
    near_rel(r.A_TOTAL(1), 300, "the water is there, none of it conveys");
}
