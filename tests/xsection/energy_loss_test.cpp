// Energy loss between two sections: friction slope by every method against its formula, the
// discharge-weighted length, contraction and expansion losses, node losses, the water surface
// that balances the energy, the minimum step table and the energy-curve slope.
#include "section_fixture.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace xs_test;

namespace {

XS_HYD_STATE state(double ws, double q, double k, double a, double alpha) {
    XS_HYD_STATE s;
    U_HYD_PR(s);
    s.WSEL = Real(ws);
    s.Q(1) = Real(q);
    s.K(1) = Real(k);
    s.A(1) = Real(a);
    s.V(1) = Real(q / a);
    s.ALPHA = Real(alpha);
    s.HV = Real(alpha * (q / a) * (q / a) / 64.4);
    s.EG = s.WSEL + s.HV;
    // All flow in the channel.
    s.Q(3) = s.Q(1);
    s.A(3) = s.A(1);
    s.K(3) = s.K(1);
    return s;
}

double tol(double v) {
    return std::fabs(v) * rel_tol() * 10 + 1e-12;
}

} // namespace

TEST(FrictionSlope, EachMethodAgainstItsFormula) {
    const double Q1 = 1200, Q2 = 1300, K1 = 40000, K2 = 25000;
    const double S1 = std::pow(Q1 / K1, 2), S2 = std::pow(Q2 / K2, 2);
    struct Case {
        I4 method;
        bool upstream;
        double want;
        I4 used;
    } cases[] = {
        {FRICTION_AVERAGE_CONVEYANCE, true, std::pow((Q1 + Q2) / (K1 + K2), 2), 1},
        {FRICTION_AVERAGE_SLOPE, true, (S1 + S2) / 2, 2},
        {FRICTION_GEOMETRIC, true, std::sqrt(S1 * S2), 3},
        {FRICTION_HARMONIC, true, 2 * S1 * S2 / (S1 + S2), 4},
        // Automatic: the known section's slope is the smaller one here, so the average slope.
        {FRICTION_AUTOMATIC, true, (S1 + S2) / 2, 2},
    };
    for (const Case& c : cases) {
        Real sf = -1;
        I4 used = -1;
        FSLOPE(c.upstream, c.method, Real(Q1), Real(Q2), Real(K1), Real(K2), sf, used);
        EXPECT_NEAR(sf, c.want, tol(c.want)) << c.method;
        EXPECT_EQ(used, c.used) << c.method;
    }
    // Automatic with the known section's slope the larger: harmonic upstream, geometric
    // downstream.
    Real sf;
    I4 used;
    FSLOPE(true, 0, Real(Q2), Real(Q1), Real(K2), Real(K1), sf, used);
    EXPECT_EQ(used, 4);
    EXPECT_NEAR(sf, 2 * S1 * S2 / (S1 + S2), tol(sf));
    FSLOPE(false, 0, Real(Q2), Real(Q1), Real(K2), Real(K1), sf, used);
    EXPECT_EQ(used, 3);
    EXPECT_NEAR(sf, std::sqrt(S1 * S2), tol(sf));
    // Equal slopes: the automatic choice gives that slope either way.
    FSLOPE(true, 0, Real(Q1), Real(Q1), Real(K1), Real(K1), sf, used);
    EXPECT_NEAR(sf, S1, tol(S1));
    // An unknown method leaves the slope as it was.
    sf = Real(0.5);
    FSLOPE(true, 9, Real(Q1), Real(Q2), Real(K1), Real(K2), sf, used);
    EXPECT_EQ(sf, Real(0.5));
}

TEST(FrictionSlope, NoFlowOrNoConveyanceGivesNoSlope) {
    for (I4 method : {0, 1, 2, 3, 4}) {
        Real sf = -1;
        I4 used;
        FSLOPE(true, method, 0, 0, 1000, 1000, sf, used);
        EXPECT_EQ(sf, 0) << method;
        sf = -1;
        FSLOPE(true, method, 0, 0, 0, 0, sf, used);
        EXPECT_EQ(sf, 0) << method;
        EXPECT_TRUE(std::isfinite(sf));
    }
}

TEST(FrictionSlope, BySubsectionMethod) {
    XS_HYD_STATE s1 = state(10, 1000, 30000, 200, 1), s2 = state(10.5, 1000, 20000, 150, 1);
    s1.WP(3) = 40;
    s2.WP(3) = 35;
    s1.N(3) = Real(0.03);
    s2.N(3) = Real(0.04);
    LossCoefRecord coef;
    coef.FRICTION_METHOD = FRICTION_BY_SUBSECTION;
    EnergyLossRecord loss;
    U_SS_O(loss);
    loss.len = Fix1<Real, 3>{{100, 400, 120}};
    LENGWQ(s1.Q, s2.Q, loss);
    FSLOPE_WIX6(coef, s1, s2, loss);
    const double n = (1000 * 0.04 + 1000 * 0.03) / 2000;
    const double a = (200 + 150) / 2.0, r = (200 / 40.0 + 150 / 35.0) / 2;
    const double sum = 1.486 / n * a * std::pow(r, 2.0 / 3.0) / std::sqrt(400.0);
    const double hf = std::pow(1000 / sum, 2);
    EXPECT_NEAR(loss.friction_loss, hf, tol(hf));
    EXPECT_NEAR(loss.friction_slope, hf / 400, tol(hf / 400));
    // No flow anywhere: no loss rather than a division by zero.
    XS_HYD_STATE z1 = s1, z2 = s2;
    z1.Q.fill(0);
    z2.Q.fill(0);
    FSLOPE_WIX6(coef, z1, z2, loss);
    EXPECT_EQ(loss.friction_loss, 0);
    EXPECT_EQ(loss.friction_slope, 0);
}

TEST(EnergyLoss, DischargeWeightedLength) {
    EnergyLossRecord loss;
    U_SS_O(loss);
    loss.len = Fix1<Real, 3>{{100, 400, 120}};
    Fix1<Real, 4> q1{{1000, 200, 700, 100}}, q2{{1000, UNSET, 900, 100}};
    LENGWQ(q1, q2, loss);
    EXPECT_NEAR(loss.len_weighted, (100 * 200 + 400 * 1600 + 120 * 200) / 2000.0, 1e-3);
    // Zero flow: the channel length.
    Fix1<Real, 4> zero{{0, 0, 0, 0}};
    LENGWQ(zero, zero, loss);
    EXPECT_EQ(loss.len_weighted, 400);
}

TEST(EnergyLoss, ContractionAndExpansionWithNodeLoss) {
    LossCoefRecord coef;
    coef.CONTRACTION = Real(0.1);
    coef.EXPANSION = Real(0.3);
    coef.FRICTION_METHOD = FRICTION_AVERAGE_CONVEYANCE;
    struct Case {
        bool upstream;
        double a1, a2; // flow areas of the known and the computed section
        I4 node_type;
        double node_value;
    } cases[] = {
        {true, 200, 150, 0, 0},   // upstream section faster: flow decelerates, expansion
        {true, 150, 200, 0, 0},   // upstream section slower: contraction
        {false, 200, 150, 0, 0},  // downstream computation: the known section is upstream
        {true, 150, 200, 1, 0.4}, // fixed node loss
        {true, 150, 200, 5, 0.2}, // node loss proportional to the velocity of section 2
    };
    for (const Case& c : cases) {
        const double Q = 1500, K1 = 30000, K2 = 28000;
        XS_HYD_STATE s1 = state(10, Q, K1, c.a1, 1.1), s2 = state(0, Q, K2, c.a2, 1.05);
        coef.NODE_LOSS_TYPE = c.node_type;
        coef.NODE_LOSS = Real(c.node_value);
        EnergyLossRecord loss;
        U_SS_O(loss);
        loss.len = Fix1<Real, 3>{{300, 300, 300}};
        const bool contraction = ENERGY(c.upstream, coef, s1, loss, s2);
        const double hv1 = 1.1 * std::pow(Q / c.a1, 2) / 64.4;
        const double hv2 = 1.05 * std::pow(Q / c.a2, 2) / 64.4;
        const double hv_up = c.upstream ? hv2 : hv1, hv_down = c.upstream ? hv1 : hv2;
        const bool want_contraction = hv_up <= hv_down;
        EXPECT_EQ(contraction, want_contraction);
        const double C = want_contraction ? 0.1 : 0.3;
        const double hf = 300 * std::pow(2 * Q / (K1 + K2), 2);
        const double hce = C * std::fabs(hv1 - hv2);
        double h = hf + hce;
        if (c.node_type == 1) h += c.node_value;
        if (c.node_type == 5) h += Q / c.a2 * c.node_value;
        EXPECT_NEAR(loss.friction_loss, hf, tol(hf));
        EXPECT_NEAR(loss.ce_loss, hce, tol(hce) + 1e-6);
        EXPECT_NEAR(want_contraction ? loss.contraction_loss : loss.expansion_loss, hce,
                    tol(hce) + 1e-6);
        EXPECT_NEAR(loss.total_loss, h, tol(h) + 1e-6);
        const double ws2 = 10 + hv1 - hv2 + (c.upstream ? h : -h);
        EXPECT_NEAR(s2.WSEL, ws2, 1e-4);
    }
}

TEST(EnergyLoss, IdenticalSectionsLoseOnlyByFriction) {
    LossCoefRecord coef;
    coef.CONTRACTION = Real(0.1);
    coef.EXPANSION = Real(0.3);
    XS_HYD_STATE s1 = state(10, 800, 20000, 100, 1), s2 = s1;
    EnergyLossRecord loss;
    U_SS_O(loss);
    loss.len = Fix1<Real, 3>{{50, 50, 50}};
    ENERGY(true, coef, s1, loss, s2);
    EXPECT_EQ(loss.ce_loss, 0);
    // Automatic friction slope on equal slopes: the harmonic mean, equal to either.
    EXPECT_EQ(loss.friction_method, FRICTION_HARMONIC);
    EXPECT_NEAR(loss.friction_slope, std::pow(800.0 / 20000, 2), 1e-9);
}

TEST(EnergyLoss, MinimumStepByFlow) {
    struct Case {
        double q, step, want;
    } cases[] = {{600000, 1, 200}, {500000, 1, 50},  {100001, 1, 50}, {60000, 1, 25},
                 {20000, 1, 10},   {5000, 1, 5},     {500, 1, 3},     {50, 0.5, 1},
                 {5, 0.1, 0.3},    {0.5, 0.01, 0.1}, {50, 7, 7}};
    for (const Case& c : cases) {
        Real step = Real(c.step);
        EL_DIF_Q(Real(c.q), step);
        EXPECT_NEAR(step, c.want, 1e-6) << c.q;
    }
}

TEST(EnergyLoss, EnergySlopeOfTheEnergyCurve) {
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    make_section(*xs, {{0, 10}, {0, 0}, {50, 0}, {50, 10}}, 0, 50, {{0, 0.03}});
    prepare(*xs);
    Real slope = 0;
    ESLOPE(4, 5, 1000, *xs, *res, slope);
    // Subcritical here: the energy rises with the water surface.
    XS_COMP comp;
    U_XS_C(comp);
    Zeroed<XS_RESULT> r2;
    HYDPAR(5, 1000, *xs, comp, *r2);
    const double eg5 = r2->S.EG;
    HYDPAR(4, 1000, *xs, comp, *r2);
    const double eg4 = r2->S.EG;
    EXPECT_NEAR(slope, 1.0 / (eg5 - eg4), 1e-4);
    EXPECT_NEAR(res->S.WSEL, 4, 1e-6); // left holding the state at the first surface
    // No flow: the energy equals the water surface, the slope is 1.
    ESLOPE(4, 5, 0, *xs, *res, slope);
    EXPECT_NEAR(slope, 1, 1e-6);
}
