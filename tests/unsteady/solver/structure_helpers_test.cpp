// The structure code's helpers against closed forms: a family of straight-line curves read
// between its members, a timed change of two values, a tunnel of rectangular arch shapes (the
// table installed by the test, as the program ships none) partly full and full, and the
// storage a tunnel section stands for by its position letter.
#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/structure_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// y = p x + 2 p on x = 0..10, for p = 1, 2, 4.
std::vector<FamilyCurve> straight_lines() {
    std::vector<FamilyCurve> f;
    for (Real p : {Real(1), Real(2), Real(4)}) {
        FamilyCurve c;
        c.parameter = p;
        for (Real x : {Real(0), Real(5), Real(10)}) {
            c.x.push_back(x);
            c.y.push_back(p * x + 2 * p);
        }
        f.push_back(c);
    }
    return f;
}

TEST(StructureHelpers, AFamilyIsReadBetweenTheCurvesThatBracketTheParameter) {
    const auto f = straight_lines();
    struct Case {
        Real p, x;
        bool flag;
    };
    int remembered = 2;
    for (const Case c : {Case{1.5f, 3, false}, Case{3, 7.5f, false}, Case{2, 10, false},
                         Case{1.2f, 0, false}, Case{5, 4, true}, Case{3, 12, true}}) {
        SCOPED_TRACE(testing::Message() << c.p << " " << c.x);
        Real dp = 0, dx = 0;
        bool flag = false;
        const Real y = YFAMILYRC(c.p, c.x, f, remembered, dp, dx, flag);
        // Linear in the parameter between members, so exact: y = p (x + 2).
        EXPECT_NEAR(y, c.p * (c.x + 2), 1e-4);
        EXPECT_NEAR(dp, c.x + 2, 1e-4);
        EXPECT_NEAR(dx, c.p, 1e-4);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(StructureHelpers, ATimedChangeRunsOnceAStepFromItsTriggerToItsFinalValues) {
    SimpleChange c;
    c.start_time = 2;
    c.duration = 2;
    c.final_value[0] = 10;
    c.final_value[1] = -4;
    const Real initial[2] = {0, 4};
    const Real dt = 1800; // half-hour steps
    struct Step {
        Real t, v0, v1;
    };
    for (const Step s : {Step{1.5f, 0, 4}, Step{2, 0, 4}, Step{3, 5, 0}, Step{3.5f, 7.5f, -2},
                         Step{4, 10, -4}, Step{6, 10, -4}}) {
        SIMPLE_CON(s.t, dt, 0, initial, c);
        EXPECT_NEAR(c.value[0], s.v0, 1e-5) << s.t;
        EXPECT_NEAR(c.value[1], s.v1, 1e-5) << s.t;
    }
    // A second call within the same step changes nothing.
    SimpleChange d;
    d.by_stage = true;
    d.trigger_stage = 100;
    d.final_value[0] = 1;
    SIMPLE_CON(1, dt, 99, initial, d);
    EXPECT_FALSE(d.started);
    SIMPLE_CON(1.1f, dt, 101, initial, d); // less than half a step later
    EXPECT_FALSE(d.started);
    SIMPLE_CON(1.5f, dt, 101, initial, d); // the stage reached: a change of no duration
    EXPECT_TRUE(d.started);
    EXPECT_EQ(d.value[0], 1);
}

// Closed rectangular conduits of the given spans and rises, rows every 0.25 ft: area s d,
// wetted perimeter s + 2 d below the roof and 2 (s + r) at the roof, top width s below the roof
// and 0 at it, and the centroid depth d / 2 as the fourth value.
ARCH_TABLE::Table boxes() {
    ARCH_TABLE::Table t;
    for (Real s : {Real(12), Real(14)})
        for (Real r : {Real(4), Real(5)}) {
            ARCH_TABLE::Shape sh;
            sh.rise = r;
            sh.span = s;
            sh.first = static_cast<int>(t.depth.size()) + 1;
            sh.rows = static_cast<int>(4 * r) + 1;
            for (int i = 0; i < sh.rows; ++i) {
                const Real d = Real(0.25) * Real(i);
                const bool full = i == sh.rows - 1;
                t.depth.push_back(d);
                t.area.push_back(s * d);
                t.perimeter.push_back(full ? 2 * (s + r) : s + 2 * d);
                t.second.push_back(full ? 0 : s);
                t.fourth.push_back(d / 2);
            }
            t.shapes.push_back(sh);
        }
    return t;
}

class Tunnel : public ::testing::Test {
protected:
    void SetUp() override { rt::reset_all_modules(); }
};

TEST_F(Tunnel, WithoutAShapeTableTheRunSaysSoAndStops) {
    const auto lines = shell_test::fatal_lines([] {
        const ARCH_TABLE::Table none;
        ARCH_TABLE::Lookup shapes{none};
        Real a, b, c, d, e;
        C_CONSPAN(shapes, 2, 4, 12, 0.013f, a, b, c, d, e);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Error!  An arch culvert needs the arch-culvert shape table, and none is loaded.");
    ARCH_TABLE::Table bad = boxes();
    bad.shapes[1].rows = 61;
    EXPECT_EQ(ARCH_TABLE::check(bad), "arch shape 2 has 61 rows (2 to 60 allowed)");
    EXPECT_EQ(ARCH_TABLE::check(ARCH_TABLE::Table{}),
              "the arch-culvert shape table holds no shape");
}

TEST_F(Tunnel, AreaAndFlowOfAPartlyFullAndAFullConduitFollowTheClosedForms) {
    const ARCH_TABLE::Table table = boxes();
    ASSERT_EQ(ARCH_TABLE::check(table), "");
    ARCH_TABLE::Lookup shapes{table};
    const Real n = 0.013f, slope = 0.002f;
    struct Case {
        Real depth, rise, span, area, perimeter, top;
    };
    for (const Case c : {Case{2.1f, 4, 12, 12 * 2.1f, 12 + 4.2f, 12}, // partly full, between rows
                         Case{4, 4, 12, 48, 32, 0},                   // full: the roof wets
                         Case{3, 5, 14, 42, 20, 14},                  // another shape
                         Case{2, 4.5f, 13, 26, 17, 13}}) {            // between four shapes
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.rise << " " << c.span);
        Real area, second, radius, conveyance, fourth;
        C_CONSPAN(shapes, c.depth, c.rise, c.span, n, area, second, radius, conveyance, fourth);
        EXPECT_NEAR(area, c.area, 1e-4 * c.area);
        EXPECT_NEAR(second, c.top, 1e-4);
        EXPECT_NEAR(radius, c.area / c.perimeter, 1e-5);
        EXPECT_NEAR(fourth, c.depth / 2, 1e-5);
        // Manning's flow at the slope, from the section's own geometry.
        const double q =
            1.486 / n * c.area * std::pow(c.area / c.perimeter, 2.0 / 3) * std::sqrt(double(slope));
        EXPECT_NEAR(conveyance * std::sqrt(slope), q, 1e-4 * q);
    }
    Real area = 1, second = 1, radius = 1, conveyance = 1, fourth = 1;
    C_CONSPAN(shapes, 0, 4, 12, n, area, second, radius, conveyance, fourth);
    EXPECT_EQ(area + second + radius + conveyance + fourth, 0);
}

TEST_F(Tunnel, TheStorageOfASectionFollowsItsPositionLetter) {
    auto& x = MOD_CXS::store();
    auto& m = MOD_CCOMP::store();
    x.XS_LEN_CH.assign(3, 0);
    x.XS_KIND.assign(3, Text<1>{});
    m.Q_N.assign(3, 0);
    x.XS_LEN_CH(1) = 400;
    x.XS_LEN_CH(2) = 600;
    m.Q_N(1) = 100;
    m.Q_N(2) = 90;
    m.Q_N(3) = 60;
    const Real area = 50, dt = 60;
    struct Case {
        char letter;
        Real e, v;
    };
    // Half-step volumes: upstream (100 - 90) 30 = 300, downstream (90 - 60) 30 = 900.
    for (const Case c : {Case{' ', 500, 1200}, Case{'D', 200, 300}, Case{'U', 300, 900},
                         Case{'d', 600, 300}, Case{'u', 200, 300}}) {
        SCOPED_TRACE(c.letter);
        x.XS_KIND(2) = Text<1>(std::string(1, c.letter));
        const TunnelVolume t = D_TUNNEL_VOL(2, area, 7, dt);
        EXPECT_NEAR(t.volume, c.e * area, 1e-3);
        EXPECT_NEAR(t.volume_with_flow, c.e * area + c.v, 1e-3);
        EXPECT_NEAR(t.table_volume, c.e * 7, 1e-3);
        EXPECT_NEAR(t.flow_depth, c.v / c.e, 1e-5);
        EXPECT_NEAR(t.area_with_flow, area + c.v / c.e, 1e-4);
    }
}

} // namespace
