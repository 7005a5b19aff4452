// Depths in a barrel against independent solves: critical depth (closed form for a box, a
// bisection of Q^2 T = g A^3 for a circle), normal depth (a bisection of Manning's equation),
// and the direct-step profile against a Runge-Kutta integration of the gradually-varied-flow
// equation.
#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

namespace {

// A circle of diameter d: area and top width at depth y.
double circle_area(double d, double y) {
    const double r = d / 2, phi = 2 * std::acos((r - y) / r);
    return r * r * (phi - std::sin(phi)) / 2;
}
double circle_top(double d, double y) {
    return 2 * std::sqrt(y * (d - y));
}
double circle_conveyance(double d, double n, double y) {
    const double r = d / 2, phi = 2 * std::acos((r - y) / r);
    const double a = circle_area(d, y);
    return 1.486 / n * a * std::pow(a / (r * phi), 2.0 / 3.0);
}

struct Barrel {
    ClvRecord g;
    CulvertGroupComp comp{};
    CulvertGroupResult gres{};
    CulvertCrit crit{};
    CulvertFlags flags{};
    JobControl job{};
    explicit Barrel(const GroupSpec& s, double q) : g(make_group(s)) {
        comp.Q_BARREL = Real(q);
        comp.SLOPE = Real(barrel_slope(s));
        comp.NORMAL_DEPTH = UNSET;
        crit.INVERT = g.F.inv_ds;
        set_stations(gres, s.length);
    }
};

} // namespace

TEST(CulvertBarrel, CriticalDepthOfABoxIsTheClosedForm) {
    reset_culvert();
    GroupSpec s;
    s.rise = 5;
    s.span = 6;
    Barrel b(s, 150);
    C_CRITWS(b.comp, b.g, b.crit, b.flags);
    const double dc = std::cbrt(150.0 * 150.0 / (36 * G));
    EXPECT_NEAR(b.crit.DEPTH, dc, 1e-5);
    EXPECT_NEAR(b.crit.WS, 99 + dc, 1e-4);
    const double v = 150 / (6 * dc);
    EXPECT_NEAR(b.crit.EG, 99 + dc + v * v / 64.4, 1e-4);
    EXPECT_TRUE(bool(b.crit.COMPUTED));
    // A flow whose critical depth lies above the rise: dc = D and note 12.
    Barrel big(s, 800);
    C_CRITWS(big.comp, big.g, big.crit, big.flags);
    EXPECT_EQ(big.crit.DEPTH, Real(5));
    EXPECT_TRUE(flag_is_on(big.flags.G1.note(12)));
}

TEST(CulvertBarrel, CriticalDepthOfACircleSolvesTheCriticalFlowCondition) {
    reset_culvert();
    GroupSpec s;
    s.shape = SHAPE_CODE::CIRCULAR;
    s.rise = 5;
    for (double q : {5.0, 20.0, 60.0, 110.0}) {
        Barrel b(s, q);
        C_CRITWS(b.comp, b.g, b.crit, b.flags);
        const double dc = bisect(
            [&](double y) {
                return q * q * circle_top(5, y) / (G * std::pow(circle_area(5, y), 3)) - 1;
            },
            1e-3, 5 - 1e-6);
        EXPECT_NEAR(b.crit.DEPTH, dc, 0.01) << q;
        EXPECT_FALSE(flag_is_on(b.flags.G1.warning(30))) << q;
    }
    // Critical at the top: more flow than the depth of maximum conveyance can pass critically.
    Barrel b(s, 400);
    C_CRITWS(b.comp, b.g, b.crit, b.flags);
    EXPECT_EQ(b.crit.DEPTH, Real(5));
    EXPECT_TRUE(flag_is_on(b.flags.G1.note(12)));
}

TEST(CulvertBarrel, NormalDepthSolvesManningsEquation) {
    reset_culvert();
    GroupSpec s;
    s.shape = SHAPE_CODE::CIRCULAR;
    s.rise = 4;
    s.inv_us = 101;
    s.inv_ds = 100;
    const double S = barrel_slope(s);
    for (double q : {10.0, 40.0, 80.0}) {
        Barrel b(s, q);
        C_NORM_D(b.g, b.comp, b.flags);
        const double yn =
            bisect([&](double y) { return circle_conveyance(4, 0.013, y) * std::sqrt(S) - q; },
                   1e-3, 0.938 * 4);
        EXPECT_NEAR(b.comp.NORMAL_DEPTH, yn, 0.01) << q;
        EXPECT_FALSE(flag_is_on(b.flags.G1.note(9)));
    }
    // Above the capacity at the depth of maximum conveyance: the rise and note 9.
    const double cap = circle_conveyance(4, 0.013, 0.938 * 4) * std::sqrt(S);
    Barrel full(s, cap * 1.01);
    C_NORM_D(full.g, full.comp, full.flags);
    EXPECT_EQ(full.comp.NORMAL_DEPTH, Real(4));
    EXPECT_TRUE(flag_is_on(full.flags.G1.note(9)));
    // A flat barrel has no normal depth.
    s.inv_us = 100;
    Barrel flat(s, 10);
    C_NORM_D(flat.g, flat.comp, flat.flags);
    EXPECT_EQ(flat.comp.NORMAL_DEPTH, UNSET);
}

TEST(CulvertBarrel, DirectStepFollowsTheGraduallyVariedProfile) {
    reset_culvert();
    // A mild box barrel with a high tailwater: the depth falls from the outlet upstream (M1).
    GroupSpec s;
    s.rise = 5;
    s.span = 6;
    s.length = 400;
    s.inv_us = 100.4;
    s.inv_ds = 100;
    s.ws_tol = 0.001;
    const double q = 100, S = barrel_slope(s), b = 6, n = 0.013;
    Barrel bar(s, q);
    bar.comp.OUTLET_DEPTH = 4.0;
    bar.comp.STEP_UP = true;
    BarrelProps p;
    Real dist = 0;
    C_BCKWTR(bar.job, bar.g, bar.comp, bar.gres, bar.crit, p, dist, bar.flags);

    auto slope_f = [&](double y) {
        const double a = b * y, r = a / (b + 2 * y), v = q / a;
        return n * n * v * v / (1.486 * 1.486 * std::pow(r, 4.0 / 3.0));
    };
    auto dydx = [&](double y) { // x measured upstream
        const double fr2 = q * q / (G * b * b * y * y * y);
        return -(S - slope_f(y)) / (1 - fr2);
    };
    double y = 4.0;
    const double h = 400.0 / 15 / 100;
    EXPECT_NEAR(bar.comp.DEPTH(1), 4.0, 1e-5);
    for (int k = 2; k <= BARREL_POINTS; ++k) {
        for (int i = 0; i < 100; ++i) {
            const double k1 = dydx(y), k2 = dydx(y + h * k1 / 2), k3 = dydx(y + h * k2 / 2),
                         k4 = dydx(y + h * k3);
            y += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
        }
        EXPECT_NEAR(bar.comp.DEPTH(k), y, 0.01) << k;
    }
    EXPECT_EQ(bar.comp.INLET_DEPTH, bar.comp.DEPTH(16));
    EXPECT_NEAR(dist, 400, 1e-3);
    EXPECT_NEAR(bar.comp.ENTRANCE_LOSS, 0.5 * p.HV, 1e-6);
    EXPECT_FALSE(bool(bar.comp.WENT_FULL));
}

TEST(CulvertBarrel, DirectStepStopsAtTheCrownOrAtNormalDepth) {
    reset_culvert();
    // An adverse barrel with a falling profile: the depth rises going upstream and meets the
    // crown; the rest of the barrel runs full.
    GroupSpec s;
    s.rise = 3;
    s.span = 4;
    s.length = 200;
    s.inv_us = 99.5;
    s.inv_ds = 100;
    Barrel bar(s, 60);
    bar.comp.OUTLET_DEPTH = 2.5;
    bar.comp.STEP_UP = true;
    BarrelProps p;
    Real dist = 0;
    C_BCKWTR(bar.job, bar.g, bar.comp, bar.gres, bar.crit, p, dist, bar.flags);
    EXPECT_TRUE(bool(bar.comp.WENT_FULL_STEP));
    EXPECT_EQ(bar.comp.INLET_DEPTH, Real(3));
    EXPECT_NEAR(bar.comp.LENGTH_FULL, 200 - dist, 1e-4);
    EXPECT_GT(dist, 0);
    EXPECT_LT(dist, 200);

    // A start within the tolerance of normal depth ends there at once (note 15).
    GroupSpec m;
    m.rise = 5;
    m.span = 6;
    m.length = 400;
    m.inv_us = 100.4;
    m.inv_ds = 100;
    m.ws_tol = 0.05;
    Barrel nb(m, 100);
    C_NORM_D(nb.g, nb.comp, nb.flags);
    nb.comp.OUTLET_DEPTH = nb.comp.NORMAL_DEPTH + Real(0.02);
    nb.comp.STEP_UP = true;
    C_BCKWTR(nb.job, nb.g, nb.comp, nb.gres, nb.crit, p, dist, nb.flags);
    EXPECT_TRUE(flag_is_on(nb.flags.G2.note(15)));
    EXPECT_EQ(nb.comp.INLET_DEPTH, nb.comp.NORMAL_DEPTH);
    EXPECT_EQ(nb.comp.DEPTH(8), nb.comp.NORMAL_DEPTH);
}
