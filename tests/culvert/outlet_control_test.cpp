// Outlet control of one group against the energy equation computed in the test: full flow
// under a submerged outlet (exit, Manning friction and entrance losses), a barrel flowing
// partly full (a Runge-Kutta profile from the outlet depth), the control choice by the
// group's control code, and the losses of a zero full length.
#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/outlet_control.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

namespace {

struct GroupRun {
    ClvRecord g;
    CulvertWork work{};
    CulvertGroupComp comp{}, saved{};
    CulvertGroupResult gres{};
    CulvertCrit crit{};
    CulvertFlags flags{};
    JobControl job{};
    Real E = 0;
    explicit GroupRun(const GroupSpec& s) : g(make_group(s)) {
        work.SUB = true;
        work.ADDED_EG = UNSET;
        const Real dz = g.F.inv_us - g.F.inv_ds;
        comp.SLOPE = dz / std::sqrt(CG::length(g) * CG::length(g) - dz * dz);
    }
    void tailwater(double ws, double hv) {
        work.DS_WS = Real(ws);
        work.DS_HV = Real(hv);
        work.DS_EG = Real(ws + hv);
    }
    Real run(double q) {
        C_EG_IN_OUT(job, Real(q), work, g, comp, saved, gres, crit, E, flags);
        return E;
    }
};

} // namespace

TEST(CulvertOutletControl, FullFlowUnderASubmergedOutletFollowsTheEnergyEquation) {
    reset_culvert();
    // A 4 x 4 box, 100 ft long, tailwater 3 ft above its outlet crown.
    GroupSpec s;
    s.rise = 4;
    s.span = 4;
    s.length = 100;
    s.inv_us = 100;
    s.inv_ds = 99;
    s.n = 0.013;
    s.ke = 0.5;
    s.kx = 1.0;
    for (double q : {80.0, 150.0}) {
        GroupRun r(s);
        r.tailwater(106, 0.1);
        const double E = r.run(q);
        // Independent: the barrel full, V = Q/A, R = A/P of the closed box.
        const double A = 16, R = 16.0 / 16.0, V = q / A, hv = V * V / 64.4;
        const double friction =
            (0.013 * V) * (0.013 * V) * 100 / (1.486 * 1.486 * std::pow(R, 4.0 / 3.0));
        const double oc = 106.1 + 1.0 * (hv - 0.1) + friction + 0.5 * hv;
        EXPECT_NEAR(r.comp.OC_EG, oc, 2e-3) << q;
        EXPECT_TRUE(bool(r.comp.FULL)) << q;
        EXPECT_NEAR(r.comp.FRICTION_LOSS, friction, 1e-3) << q;
        EXPECT_NEAR(r.comp.LENGTH_FULL, 100, 1e-4);
        for (int k = 1; k <= BARREL_POINTS; ++k) EXPECT_EQ(r.comp.DEPTH(k), Real(4));
        // The higher of the two controls governs.
        EXPECT_NEAR(E, std::max(double(r.comp.OC_EG), double(r.comp.IC_EG)), 1e-6);
    }
}

TEST(CulvertOutletControl, ControlCodeChoosesTheEnergy) {
    reset_culvert();
    GroupSpec s;
    s.length = 100;
    for (int code : {CONTROL_HIGHER, CONTROL_INLET, CONTROL_OUTLET}) {
        s.control = code;
        GroupRun r(s);
        r.tailwater(106, 0.1);
        const Real E = r.run(100);
        const Real ic = r.comp.IC_EG, oc = r.comp.OC_EG;
        ASSERT_GT(oc, ic); // the high tailwater makes outlet control the higher
        if (code == CONTROL_INLET) {
            EXPECT_EQ(E, ic);
            EXPECT_EQ(r.comp.CONTROL, CONTROL_INLET);
        } else {
            EXPECT_EQ(E, oc);
            EXPECT_EQ(r.comp.CONTROL, CONTROL_OUTLET);
        }
    }
    // A tailwater far below and a submerged inlet: inlet control is the higher and governs
    // under code 0, while code 2 still reports outlet control.
    for (int code : {CONTROL_HIGHER, CONTROL_OUTLET}) {
        s.control = code;
        GroupRun r(s);
        r.tailwater(95, 0.1);
        const Real E = r.run(200);
        ASSERT_GT(r.comp.IC_EG, r.comp.OC_EG);
        EXPECT_EQ(E, code == CONTROL_HIGHER ? r.comp.IC_EG : r.comp.OC_EG);
    }
}

TEST(CulvertOutletControl, PartlyFullBarrelStepsUpFromTheOutletDepth) {
    reset_culvert();
    // A mild box barrel: the tailwater sets the outlet depth, the profile rises upstream to the
    // inlet, and the outlet-control energy is the inlet's specific energy plus the entrance loss.
    GroupSpec s;
    s.rise = 6;
    s.span = 6;
    s.length = 300;
    s.inv_us = 100.3;
    s.inv_ds = 100;
    s.kx = 1.0;
    s.ke = 0.5;
    s.ws_tol = 0.001;
    const double q = 100, b = 6, n = 0.013;
    GroupRun r(s);
    r.tailwater(104.5, 0.05); // outlet depth 4.5 ft, below the crown
    r.run(q);
    ASSERT_FALSE(bool(r.comp.FULL));
    EXPECT_NEAR(r.comp.OUTLET_DEPTH, 4.5, 1e-5);
    const double S = barrel_slope(s);
    auto sf = [&](double y) {
        const double a = b * y, rr = a / (b + 2 * y), v = q / a;
        return n * n * v * v / (1.486 * 1.486 * std::pow(rr, 4.0 / 3.0));
    };
    auto dydx = [&](double y) { return -(S - sf(y)) / (1 - q * q / (G * b * b * y * y * y)); };
    double y = 4.5;
    const int steps = 3000;
    const double h = 300.0 / steps;
    for (int i = 0; i < steps; ++i) {
        const double k1 = dydx(y), k2 = dydx(y + h * k1 / 2), k3 = dydx(y + h * k2 / 2),
                     k4 = dydx(y + h * k3);
        y += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
    }
    const double hv = std::pow(q / (b * y), 2) / 64.4;
    EXPECT_NEAR(r.comp.INLET_DEPTH, y, 0.01);
    EXPECT_NEAR(r.comp.OC_EG, 100.3 + y + 1.5 * hv, 0.01);
}

TEST(CulvertOutletControl, FullLossesOverNoLengthHaveNoFriction) {
    reset_culvert();
    GroupSpec s;
    s.ke = 0.4;
    s.kx = 1.0;
    GroupRun r(s);
    r.tailwater(106, 0.2);
    r.comp.Q_BARREL = 64; // V = 4 ft/s in the 4 x 4 box
    C_FULL(r.work, r.g, r.comp, 0);
    const double hv = 16 / 64.4;
    EXPECT_EQ(r.comp.FRICTION_LOSS, Real(0));
    EXPECT_NEAR(r.comp.ENTRANCE_LOSS, 0.4 * hv, 1e-6);
    EXPECT_NEAR(r.comp.EXIT_LOSS, hv - 0.2, 1e-6);
    // A tailwater below the barrel's end energy raises the exit loss to that energy.
    r.tailwater(100.5, 0.2);
    C_FULL(r.work, r.g, r.comp, 0);
    EXPECT_NEAR(r.comp.EXIT_LOSS, 99 + 4 + hv - 100.7, 1e-5);
}
