// Whole culvert nodes: the answer of one group, the split between identical groups, small
// groups, barrels outside an encroachment, closed and blocked culverts over whose road the weir
// alone carries the flow, the road weir beside the barrels, the default gate of a node named
// "WITH_GATE", and supercritical barrels.
#include "culvert/answer_storage.hpp"
#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/supercritical.hpp"
#include "results/results_file.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

#include <cfenv>

using namespace culvert_test;

namespace {

profile_test::Channel channel(double width = 30) {
    profile_test::Channel ch;
    ch.b = width;
    ch.n = 0.035;
    ch.height = 40;
    return ch;
}

GroupSpec box(double rise, double span, double inv_us = 100, double inv_ds = 99) {
    GroupSpec s;
    s.rise = rise;
    s.span = span;
    s.inv_us = inv_us;
    s.inv_ds = inv_ds;
    s.length = 100;
    return s;
}

MSG_FLAGS group_flags(const CulvertGroupResult& g) {
    MSG_FLAGS f{};
    unpack_flag_words(g.FLAGS, f);
    return f;
}

} // namespace

TEST(CulvertNode, OneGroupAnswersWithItsGroupEnergy) {
    NodeCase n;
    n.add_group(box(4, 4));
    n.channels(channel(), 98, 97, 106, 150);
    const Real E = n.run(150);
    CulvertCase& c = *n;
    EXPECT_EQ(E, c.result.RESULT_US_EG);
    EXPECT_EQ(E, c.gres(1).US_EG);
    EXPECT_NEAR(c.result.Q, 150, 1e-4);
    EXPECT_NEAR(c.gres(1).Q, 150, 1e-3);
    EXPECT_TRUE(bool(c.gres(1).HAS_ANSWER));
    EXPECT_EQ(c.result.N_GROUPS, 1);
    EXPECT_EQ(c.result.MAX_INLET_GROUP, 1);
    EXPECT_NEAR(c.result.DS_EG, c.known.EG, 1e-5);
    // Full flow under the submerged outlet: the energy equation of the full barrel.
    const double V = 150.0 / 16, hv = V * V / 64.4, hd = c.known.HV;
    const double friction = std::pow(0.013 * V, 2) * 100 / (1.486 * 1.486);
    EXPECT_NEAR(E, c.known.EG + (hv - hd) + friction + 0.5 * hv, 5e-3);
    // The profile along the barrel: the crown at every station, the energy line straight.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        const double x = 100.0 * (k - 1) / 15, invert = 99 + x / 100;
        EXPECT_NEAR(c.gres(1).WS(k), invert + 4, 1e-4) << k;
    }
    EXPECT_NEAR(c.gres(1).EG(16) - c.gres(1).EG(1), friction, 5e-3);
    // A negative flow is computed as its magnitude.
    NodeCase m;
    m.add_group(box(4, 4));
    m.channels(channel(), 98, 97, 106, 150);
    EXPECT_EQ(m.run(-150), E);
    EXPECT_NEAR(m->result.Q, 150, 1e-4);
}

TEST(CulvertNode, IdenticalGroupsShareTheFlowEqually) {
    const double Q = 240;
    NodeCase one;
    one.add_group(box(4, 4));
    one.channels(channel(), 98, 97, 104, Q);
    const Real alone = one.run(Q / 2);

    NodeCase two;
    two.add_group(box(4, 4));
    two.add_group(box(4, 4));
    two.channels(channel(), 98, 97, 104, Q);
    const Real E = two.run(Q);
    CulvertCase& c = *two;
    EXPECT_NEAR(c.gres(1).Q, Q / 2, 0.01 * Q);
    EXPECT_NEAR(c.gres(2).Q, Q / 2, 0.01 * Q);
    EXPECT_NEAR(c.gres(1).Q + c.gres(2).Q, Q, 1e-3 * Q);
    EXPECT_NEAR(c.gres(1).US_EG, c.gres(2).US_EG, c.node.ENERGY_TOL);
    EXPECT_NEAR(E, alone, c.node.ENERGY_TOL);
}

TEST(CulvertNode, UnequalGroupsReachOneEnergy) {
    const double Q = 300;
    NodeCase n;
    n.add_group(box(4, 4));
    n.add_group(box(3, 5, 100.5, 99.5));
    n.add_group(box(5, 3, 99.8, 98.8));
    n.channels(channel(40), 98, 97, 103.5, Q);
    n.run(Q);
    CulvertCase& c = *n;
    Real low = UNSET, high = -UNSET, sum = 0;
    for (int g = 1; g <= 3; ++g) {
        ASSERT_TRUE(bool(c.gres(g).HAS_ANSWER)) << g;
        low = std::min(low, c.gres(g).US_EG);
        high = std::max(high, c.gres(g).US_EG);
        sum += c.gres(g).Q;
    }
    EXPECT_LE(high - low, c.node.ENERGY_TOL + 1e-4);
    EXPECT_NEAR(sum, Q, 1e-3 * Q);
}

TEST(CulvertNode, SmallGroupsAreFlaggedByTheirShareOfTheArea) {
    // Full areas 10, 10 and 1: the threshold is min(0.5 x 21/3, 2.1, 2.0) = 2.0.
    {
        NodeCase n;
        n.add_group(box(4, 2.5));
        n.add_group(box(4, 2.5));
        n.add_group(box(1, 1));
        n.channels(channel(), 98, 97, 103, 150);
        C_BEG(150, n.job, n.node, *n);
        EXPECT_FALSE(bool(n->comp(1).SMALL));
        EXPECT_FALSE(bool(n->comp(2).SMALL));
        EXPECT_TRUE(bool(n->comp(3).SMALL));
        EXPECT_TRUE(bool(n->work.SMALL));
    }
    // Areas 10, 10 and 3: small by half the mean area alone (3.83), not by all three limits.
    for (bool all : {true, false}) {
        NodeCase n;
        MOD_CULVERT::store().options.small_group_all_limits = all;
        n.add_group(box(4, 2.5));
        n.add_group(box(4, 2.5));
        n.add_group(box(2, 1.5));
        n.channels(channel(), 98, 97, 103, 150);
        C_BEG(150, n.job, n.node, *n);
        EXPECT_EQ(bool(n->comp(3).SMALL), !all);
        EXPECT_EQ(bool(n->work.SMALL), !all);
    }
}

TEST(CulvertNode, BarrelsOutsideTheEncroachmentsAreNotUsed) {
    GroupSpec s = box(4, 4);
    s.barrels = 3; // centre lines at stations 10, 20 and 30 at both ends
    NodeCase n;
    n.add_group(s);
    n.add_group(box(4, 4)); // one barrel at station 10
    n.channels(channel(), 98, 97, 104, 100);
    CulvertWork& w = n->work;
    w.ENCR_PRESENT = true;
    w.ENCR(1) = w.ENCR(2) = 15; // left encroachments, upstream and downstream
    w.ENCR(3) = w.ENCR(4) = 25; // right
    C_BEG(100, n.job, n.node, *n);
    EXPECT_EQ(n->group(1).F.n_barrel_use, 1);
    EXPECT_TRUE(bool(w.GROUP_OPEN(1)));
    EXPECT_EQ(n->group(2).F.n_barrel_use, 0);
    EXPECT_FALSE(bool(w.GROUP_OPEN(2)));
    // A left encroachment above 1e38 counts as absent.
    w.ENCR(1) = w.ENCR(2) = UNSET;
    n->group(1).F.n_barrel_use = 3;
    C_BEG(100, n.job, n.node, *n);
    EXPECT_EQ(n->group(1).F.n_barrel_use, 2);
}

TEST(CulvertNode, BlockedGroupsLeaveTheFlowToTheRoad) {
    GroupSpec s = box(4, 4);
    s.blocked = 4; // blocked to its rise
    const double crest = 106, width = 80, Q = 400;
    NodeCase n;
    n.add_group(s);
    n.channels(channel(), 98, 97, 100, Q);
    n.road(crest, width);
    n->node.WEIR_FLOOR = 98;
    const Real E = n.run(Q);
    // The weir equation over the flat crest: Q = C L H^1.5, tailwater far below.
    const double H = std::pow(Q / (2.6 * width), 2.0 / 3.0);
    EXPECT_NEAR(E, crest + H, 0.01);
    EXPECT_TRUE(bool(n->result.CLOSED));
    EXPECT_TRUE(bool(n->result.WEIR_FLOW));
    // The search ends within 0.01 ft of energy: the weir flow of its last trial.
    EXPECT_NEAR(n->result.Q, Q, 0.01 * Q);
    EXPECT_EQ(n->result.Q_CULVERT, UNSET);
    EXPECT_TRUE(flag_is_on(group_flags(n->gres(1)).note(52)));
    EXPECT_EQ(n->gres(1).US_EG, UNSET);
    EXPECT_FALSE(bool(n->gres(1).HAS_ANSWER));
    // The upstream water surface: the section's own for the weir's energy.
    EXPECT_LT(n->result.US_WS, E);
    EXPECT_GT(n->result.US_WS, 98);
}

TEST(CulvertNode, CulvertAndRoadShareTheFlow) {
    GroupSpec s = box(3, 3);
    s.q_tol = 0.001;
    s.ws_tol = 0.01;
    const double crest = 104, width = 60, Q = 500;
    NodeCase n;
    n.add_group(s);
    n.channels(channel(40), 98, 97, 101, Q);
    n.road(crest, width);
    n->node.WEIR_FLOOR = 98;
    const Real E = n.run(Q);
    CulvertCase& c = *n;
    ASSERT_GT(E, crest);
    const Real qw = c.road.result.R(WR::Q);
    const Real qc = c.work.Q_CULVERT;
    EXPECT_GT(qw, 0);
    EXPECT_GT(qc, 0);
    EXPECT_LE(std::fabs(1 - (qw + qc) / Q), 20 * 0.001);
    // The weir flow is the weir equation at the answer's energy.
    const double weir = 2.6 * width * std::pow(E - crest, 1.5);
    EXPECT_NEAR(qw, weir, 0.01 * weir);
    EXPECT_TRUE(bool(c.result.WEIR_FLOW));
    EXPECT_NEAR(c.result.Q, Q, 1e-3);
    EXPECT_NEAR(c.gres(1).Q, qc, 1e-2 * qc);
    // Both runs with one control forced found their split.
    const MSG_FLAGS f = group_flags(c.gres(1));
    EXPECT_FALSE(flag_is_on(f.warning(93)));
    EXPECT_FALSE(flag_is_on(f.warning(94)));
}

TEST(CulvertNode, WithGateNodeGetsTheDefaultGateGroup) {
    NodeCase n;
    n.node.node_name = "WITH_GATE";
    n.add_group(box(4, 4));
    n.channels(channel(), 98, 97, 104, 100);
    C_BEG(100, n.job, n.node, *n);
    const CulvertNode& nd = n->node;
    EXPECT_TRUE(bool(nd.GATES));
    EXPECT_EQ(nd.N_GATE, 1);
    EXPECT_EQ(nd.GATE_SILL, Real(25));
    const GateData& g = nd.GATE(1);
    EXPECT_EQ(g.width, Real(5));
    EXPECT_EQ(g.opening, Real(5));
    EXPECT_EQ(g.height, Real(5));
    EXPECT_EQ(g.sill, Real(25));
    EXPECT_EQ(g.coef, Real(0.8));
    EXPECT_EQ(g.orifice, Real(0.8));
    EXPECT_EQ(g.weir_coef, Real(0.8));
    EXPECT_EQ(g.n_gates, 1);
    EXPECT_TRUE(bool(g.weir_option(1)));
    // Any other name leaves the node without gates.
    NodeCase m;
    m.add_group(box(4, 4));
    m.channels(channel(), 98, 97, 104, 100);
    C_BEG(100, m.job, m.node, *m);
    EXPECT_FALSE(bool(m->node.GATES));
    EXPECT_EQ(m->node.GATE_SILL, UNSET);
}

TEST(CulvertNode, ASteepBarrelUnderAHighHeadwaterRunsSupercriticalFromAVenaContracta) {
    // A steep box with a low tailwater: inlet control with a head above 1.5 D.
    GroupSpec s = box(3, 3, 100, 95);
    s.ke = 0.5;
    const double Q = 180;
    NodeCase n;
    n.add_group(s);
    n.channels(channel(40), 94, 93, 94.5, Q);
    const Real E = n.run(Q);
    CulvertCase& c = *n;
    const Real D = 3;
    ASSERT_EQ(c.comp(1).CONTROL, CONTROL_INLET);
    ASSERT_GE(E - 100, 1.5 * D);
    ASSERT_TRUE(bool(c.comp(1).VENA_FOUND));
    EXPECT_NEAR(c.comp(1).VENA_DIST, 3 * D, 1e-5);
    // The contracted depth carries the specific energy of the inlet less its loss, 3 D below it.
    const ClvRecord& G = c.group(1);
    BarrelProps full, p;
    C_HYDPAR(D, Q, G, full);
    const Real target = c.comp(1).IC_EG - Real(0.5) * full.HV - 100;
    Real e = 0;
    C_VENA_E(c.comp(1).VENA_DEPTH, Q, 3 * D, G, c.comp(1).SLOPE, barrel_friction_slope(full), e, p);
    EXPECT_NEAR(e, target, 0.011);
    // The flow leaves the barrel supercritical: below critical depth at the outlet.
    EXPECT_EQ(c.comp(1).OUTLET_STATE, OUTLET_SUPERCRITICAL);
    const MSG_FLAGS f = group_flags(c.gres(1));
    EXPECT_TRUE(flag_is_on(f.note(25)));
    EXPECT_LT(c.comp(1).OUTLET_DEPTH, c.crit(1).DEPTH);
}

TEST(CulvertNode, ASupercriticalPassCarriesTheUpstreamEnergyThroughTheBarrel) {
    // A steep box under a known upstream energy: the inlet takes the supercritical depth of
    // that energy, the flow runs down the barrel and the downstream section receives it.
    const double Q = 100;
    GroupSpec s = box(4, 4, 100, 95);
    s.ke = 0.5;
    s.kx = 0.3;
    NodeCase n;
    n.job.set_l(JC::SUBCRITICAL, false);
    n.add_group(s);
    n.channels(channel(20), 99, 94, 95, Q);
    // The known upstream state: energy 106 in the upstream channel.
    CulvertCase& c = *n;
    XS_COMP comp;
    U_XS_C(comp);
    double lo = 99.01, hi = 106;
    for (int i = 0; i < 80; ++i) {
        const double m = (lo + hi) / 2;
        U_XS_O(c.us.res);
        HYDPAR(Real(m), Real(Q), c.us.xs, comp, c.us.res);
        (c.us.res.S.EG > 106 ? hi : lo) = m;
    }
    c.known = c.us.res.S;
    const Real E = n.run(Q);
    EXPECT_NEAR(E, c.known.EG, 1e-5);
    // The inlet depth: the supercritical root of y + (1 + Ke) V^2/2g = E - invert.
    const double e = double(c.known.EG) - 100;
    const double y = bisect([&](double d) { return d + 1.5 * std::pow(Q / (4 * d), 2) / 64.4 - e; },
                            0.2, std::cbrt(Q * Q / (16 * G)));
    EXPECT_NEAR(c.comp(1).INLET_DEPTH, y, 0.1);
    // The downstream section on the supercritical side of its critical depth, its energy what
    // leaves the barrel less the exit loss.
    EXPECT_TRUE(bool(c.work.SUPER_STORED));
    const Real ws = c.result.DS_WS;
    EXPECT_LT(ws, 94 + std::cbrt(Q * Q / (400 * G)) + 1e-3);
    U_XS_O(c.ds.res);
    HYDPAR(ws, Real(Q), c.ds.xs, comp, c.ds.res);
    BarrelProps out;
    C_HYDPAR(c.comp(1).OUTLET_DEPTH, Real(Q), c.group(1), out);
    const double eo = 95 + out.DEPTH + out.HV;
    const double loss = 0.3 * std::fabs(double(c.ds.res.S.HV) - out.HV);
    EXPECT_NEAR(c.ds.res.S.EG, eo - loss, 0.03);
    MSG_FLAGS g{};
    unpack_flag_words(c.gres(1).FLAGS, g);
    EXPECT_FALSE(flag_is_on(g.warning(64)));
    EXPECT_NEAR(c.result.DS_EG, c.ds.res.S.EG, 1e-3);

    // An upstream energy too low to pass critical depth at the inlet: the inlet depth is dc.
    NodeCase low;
    low.job.set_l(JC::SUBCRITICAL, false);
    low.add_group(s);
    low.channels(channel(20), 99, 94, 95, Q);
    low->known = c.known;
    low->known.EG = Real(103);
    low->known.WSEL = Real(102.9);
    low.run(Q);
    EXPECT_EQ(low->comp(1).OUTLET_STATE, OUTLET_SUBCRITICAL);
    EXPECT_NEAR(low->comp(1).INLET_DEPTH, std::cbrt(Q * Q / (16 * G)), 1e-4);
    MSG_FLAGS f{};
    unpack_flag_words(low->gres(1).FLAGS, f);
    EXPECT_TRUE(flag_is_on(f.warning(65)));
}

TEST(CulvertNode, AHighTailwaterForcesAJumpInsideASteepBarrel) {
    // Steep barrel passing critical depth at its inlet, tailwater over the outlet crown: the
    // supercritical stream from the inlet meets the pressurised outlet part in a jump inside
    // the barrel.
    const double Q = 120;
    GroupSpec s = box(4, 4, 100, 95);
    NodeCase n;
    n.add_group(s);
    n.channels(channel(40), 94, 93, 103, Q);
    n.run(Q);
    CulvertCase& c = *n;
    const Real dc = c.crit(1).DEPTH;
    ASSERT_LT(dc, Real(4));
    ASSERT_EQ(c.saved(1).OUTLET_STATE, OUTLET_JUMP);
    EXPECT_TRUE(flag_is_on(group_flags(c.gres(1)).note(26)));
    // From the inlet down to the jump the supercritical depths stand, below critical depth;
    // the outlet part stays on the subcritical (pressurised) side.
    int jump = 0;
    for (int k = 15; k >= 2 && jump == 0; --k)
        if (c.comp(1).DEPTH(k) != c.saved(1).DEPTH(k)) jump = k;
    ASSERT_GT(jump, 1);
    ASSERT_LT(jump, 15);
    for (int k = jump + 1; k <= 15; ++k) EXPECT_LT(c.comp(1).DEPTH(k), dc) << k;
    for (int k = 1; k <= jump; ++k) EXPECT_GE(c.comp(1).DEPTH(k), dc) << k;
}

TEST(CulvertNode, AnyMixOfFlowsTailwatersAndShapesGivesFiniteAnswers) {
    // Every answer finite, no stop, and no invalid operation, division by zero or overflow on
    // the way (a run with the traps on would end there).
    for (int shape : {SHAPE_CODE::CIRCULAR, SHAPE_CODE::BOX, SHAPE_CODE::SEMI_ELLIPSE})
        for (double q : {0.5, 150.0, 2000.0})
            for (double tw : {97.5, 100.0, 108.0})
                for (int groups : {1, 2})
                    for (bool weir : {false, true})
                        for (bool sub : {true, false}) {
                            NodeCase n;
                            n.job.set_l(JC::SUBCRITICAL, sub);
                            GroupSpec s = box(4, 5, 100, 98);
                            s.shape = shape;
                            s.length = 120;
                            n.add_group(s);
                            if (groups == 2) n.add_group(box(3, 3, 100.5, 99));
                            n.channels(channel(30), 96, 95, tw, q);
                            if (weir) {
                                n.road(106, 60);
                                n->node.WEIR_FLOOR = 96;
                            }
                            if (!sub) {
                                n->known.EG = Real(std::max(tw, 103.0) + 1);
                                n->known.WSEL = n->known.EG - Real(0.2);
                                n->known.HV = Real(0.2);
                            }
                            std::feclearexcept(FE_ALL_EXCEPT);
                            const auto stop = shell_test::run_to_stop([&] { n.run(q); });
                            const bool raised =
                                std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
                            SCOPED_TRACE(::testing::Message()
                                         << "shape " << shape << " Q " << q << " TW " << tw
                                         << " groups " << groups << " weir " << weir << " sub "
                                         << sub);
                            ASSERT_FALSE(stop.has_value());
                            EXPECT_FALSE(raised);
                            const CulvertResult& r = n->result;
                            EXPECT_TRUE(std::isfinite(double(r.RESULT_US_EG)));
                            for (int g = 1; g <= groups; ++g)
                                for (int k = 1; k <= BARREL_POINTS; ++k)
                                    EXPECT_TRUE(std::isfinite(double(n->gres(g).EG(k))));
                        }
}

TEST(CulvertNode, TheJobsReverseFlowSettingDecidesTheReversedFlowTest) {
    // Option code 3 gives the upstream water surface; below the tailwater's energy the flow runs
    // back through the barrels. The job's reverse-flow setting (the one the bridges read) makes
    // the test; without it the option is noted.
    for (const bool reverse : {true, false}) {
        NodeCase n;
        n.add_group(box(4, 4));
        n.channels(channel(), 98, 97, 106, 150);
        n.job.set_l(JC::REVERSE_FLOW, reverse);
        n->node.OPTION_CODE = 3;
        n->node.OPTION_VALUE = 103;
        n.run(150);
        EXPECT_EQ(bool(n->work.REVERSED), reverse);
        if (!reverse) {
            EXPECT_TRUE(flag_is_on(n->flags.NODE.note(46)));
        }
    }
}
