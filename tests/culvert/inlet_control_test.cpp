// Inlet control: the coefficient table reached through chart and scale numbers, the
// unsubmerged and submerged equations and their transition computed independently in the test,
// the arch inlet curves and the switch to outlet control of a filling barrel.
#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/inlet_control.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

TEST(InletControl, ChartAndScaleReachTheirTableEntries) {
    reset_culvert();
    struct Case {
        int chart, scale;
        double K, M, c, Y, Ks;
        bool form1;
    };
    const Case cases[] = {
        {1, 1, 0.0098, 2, 0.0398, 0.67, -0.5, true},     // charts below 8: their own row
        {7, 4, 0.498, 0.667, 0.0327, 0.75, 0, false},    // row 7 has a fourth scale
        {12, 0, 0.498, 0.667, 0.0327, 0.75, 0, false},   // scale 0 reads the row before's fourth
        {9, 2, 0.486, 0.667, 0.0249, 0.83, 0, false},    // 8-15: row chart - 4
        {20, 2, 0.0145, 1.75, 0.0419, 0.64, -0.5, true}, // 16-28: row 10
        {30, 3, 0.0095, 2, 0.0317, 0.69, -0.5, true},    // 29-33: row chart - 18
        {35, 1, 0.03, 1.5, 0.0496, 0.57, -0.5, true},    // 34-40: row chart - 21
        {45, 3, 0.034, 1.5, 0.0496, 0.57, -0.5, true},   // 41-54: row 16
        {52, 2, 0.0083, 2, 0.0379, 0.69, -0.5, true},    // chart 52: every scale reads scale 1
        {52, 3, 0.0083, 2, 0.0379, 0.69, -0.5, true},
        {55, 1, 0.534, 0.555, 0.0196, 0.9, 0, false}, // 55-69: row chart - 38
        {61, 3, 0.468, 0.667, 0.037, 0.566, -0.5, false},
        {71, 2, 0.455, 0.667, 0.035, 0.595, -0.5, false}, // 70 on: row chart - 48
        {5, 3, 0, 0, 0, 0, 0, false},                     // not in the table
        {62, 1, 0, 0, 0, 0, 0, false},                    // rows above 23
        {72, 1, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        GroupSpec s;
        s.chart = c.chart;
        s.scale = c.scale;
        const ClvRecord g = make_group(s);
        SCOPED_TRACE(::testing::Message() << "chart " << c.chart << " scale " << c.scale);
        EXPECT_EQ(g.F.K, Real(c.K));
        EXPECT_EQ(g.F.M, Real(c.M));
        EXPECT_EQ(g.F.C, Real(c.c));
        EXPECT_EQ(g.F.Y, Real(c.Y));
        EXPECT_EQ(g.F.KS, Real(c.Ks));
        EXPECT_EQ(bool(g.F.form1), c.form1);
    }
}

TEST(InletControl, AnArchWithAScaleWithoutCurveStopsTheRun) {
    reset_culvert();
    GroupSpec s;
    s.shape = SHAPE_CODE::LOW_ARCH;
    s.rise = 6;
    s.span = 25.167;
    s.scale = 5;
    const auto lines = shell_test::fatal_lines([&] { make_group(s); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " CULVERT GROUP        IS AN ARCH WITH INLET SCALE 5");
}

namespace {

struct InletRun {
    CulvertWork work{};
    CulvertGroupComp comp{};
    CulvertCrit crit{};
    CulvertFlags flags{};
    JobControl job{};
    InletRun() { work.ADDED_EG = UNSET; }
    double run(const ClvRecord& g, double q, double slope) {
        comp.Q_BARREL = Real(q);
        comp.SLOPE = Real(slope);
        crit = CulvertCrit{};
        crit.INVERT = g.F.inv_ds;
        C_INLET(job, work, g, comp, crit, flags);
        return comp.IC_EG;
    }
};

} // namespace

TEST(InletControl, HeadwaterFollowsTheEquationsAndTheirTransition) {
    reset_culvert();
    // A 4 x 4 box: A = 16, D = 4, x = Q / (16 * 2).
    for (int chart : {8, 5}) { // a form-1 entry (row 4) and a form-0 entry (row 5)
        GroupSpec s;
        s.chart = chart;
        const ClvRecord g = make_group(s);
        const ClvFields& f = g.F;
        const double S = 0.01, D = 4;
        auto unsubmerged = [&](double x) {
            const double q = x * 32;
            if (!f.form1) return f.K * std::pow(x, f.M) * D;
            const double dc = std::cbrt(q * q / (16 * G));
            const double v = q / (4 * dc);
            return (f.K * std::pow(x, f.M) + f.KS * S) * D + dc + v * v / 64.4;
        };
        auto submerged = [&](double x) { return (f.KS * S + f.C * x * x + f.Y) * D; };
        InletRun r;
        SCOPED_TRACE(chart);
        EXPECT_NEAR(r.run(g, 3.5 * 32, S), 100 + unsubmerged(3.5), 1e-4);
        EXPECT_NEAR(r.run(g, 4.0 * 32, S), 100 + submerged(4.0), 1e-4);
        EXPECT_NEAR(r.run(g, 3.75 * 32, S), 100 + (unsubmerged(3.75) + submerged(3.75)) / 2, 1e-4);
        EXPECT_NEAR(r.run(g, 2.0 * 32, S), 100 + unsubmerged(2.0), 1e-4);
        EXPECT_NEAR(r.run(g, 5.0 * 32, S), 100 + submerged(5.0), 1e-4);
        // An added energy raises the answer by exactly its amount.
        const Real plain = Real(r.run(g, 100, S));
        r.work.ADDED_EG = Real(0.75);
        EXPECT_EQ(Real(r.run(g, 100, S)), plain + Real(0.75));
    }
}

TEST(InletControl, ArchesReadTheirCurves) {
    reset_culvert();
    GroupSpec s;
    s.shape = SHAPE_CODE::LOW_ARCH;
    s.rise = 6;
    s.span = 25.167; // full area 168
    for (int scale : {1, 2, 3, 4}) {
        s.scale = scale;
        const ClvRecord g = make_group(s);
        InletRun r;
        const double x = 2.0; // a tabulated point of every curve
        const double hw[] = {0.77, 0.79, 0.71, 0.68};
        EXPECT_NEAR(r.run(g, x * 168 * std::sqrt(6.0), 0.01), 100 + hw[scale - 1] * 6, 1e-3);
        EXPECT_FALSE(flag_is_on(r.flags.G2.note(48)));
    }
    // Beyond the last point: the last segment, and note 48.
    s.scale = 1;
    const ClvRecord g = make_group(s);
    InletRun r;
    const double x = 8.0;
    const double ratio = 2.7 + (3.06 - 2.7) / 0.6 * (x - 6.4);
    EXPECT_NEAR(r.run(g, x * 168 * std::sqrt(6.0), 0.01), 100 + ratio * 6, 1e-3);
    EXPECT_TRUE(flag_is_on(r.flags.G2.note(48)));
}

TEST(InletControl, AFillingBarrelSwitchesToOutletControl) {
    reset_culvert();
    for (int control : {CONTROL_HIGHER, CONTROL_INLET}) {
        GroupSpec s;
        s.control = control;
        const ClvRecord g = make_group(s);
        CulvertWork work{};
        CulvertGroupComp comp{};
        CulvertGroupResult gres{};
        CulvertFlags flags{};
        comp.INLET_DEPTH = 4;
        comp.OUTLET_DEPTH = 3;
        comp.OC_EG = 107;
        gres.US_EG = 106;
        for (int k = 1; k <= BARREL_POINTS; ++k)
            comp.DEPTH(k) = Real(k <= 5 ? 3.0 : 4.2 - 0.01 * k);
        C_I_S_CK(work, g, comp, gres, flags);
        // From point 6 on the barrel runs full.
        EXPECT_EQ(comp.DEPTH(5), Real(3.0));
        for (int k = 6; k <= 15; ++k) EXPECT_EQ(comp.DEPTH(k), Real(4)) << k;
        if (control == CONTROL_HIGHER) {
            EXPECT_EQ(gres.US_EG, Real(107));
            EXPECT_EQ(comp.CONTROL, CONTROL_OUTLET);
            EXPECT_TRUE(flag_is_on(flags.G1.note(34)));
            EXPECT_TRUE(bool(comp.FORCED_OUTLET(1)) && bool(comp.FORCED_OUTLET(2)));
        } else {
            EXPECT_EQ(gres.US_EG, Real(106));
            EXPECT_TRUE(flag_is_on(flags.G1.warning(92)));
            EXPECT_FALSE(bool(comp.FORCED_OUTLET(1)));
        }
    }
}
