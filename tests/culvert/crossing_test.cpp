// Culvert crossings between two known energies, the culverts of lateral structures, and the
// undoing of a reversed computation.
#include "culvert/answer_storage.hpp"
#include "culvert/culvert_crossing.hpp"
#include "culvert/lateral_culverts.hpp"
#include "culvert/outlet_control.hpp"
#include "culvert/road_weir.hpp"
#include "results/results_file.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

namespace {

// A crossing between two storage areas at the given water surfaces (velocity heads 0).
struct Crossing : NodeCase {
    SpecialNodeRecord special{};
    L4 flag = L4(true);
    // Without a crest argument no road is built, so the barrels alone join the two areas. The
    // inverts stand at 100 and 99.8 and the crowns at 104 and 103.8, which places the energies
    // chosen by each test.
    Crossing(double up, double down, double crest = 0) {
        GroupSpec s;
        s.rise = 4;
        s.span = 4;
        s.length = 100;
        s.inv_us = 100;
        s.inv_ds = 99.8;
        add_group(s);
        profile_test::Channel ch;
        ch.b = 30;
        // This call computes the tailwater section for a flow of 100; the energies assigned below
        // then replace the downstream state that the solver works from.
        channels(ch, 98, 97, down, 100);
        if (crest > 0) road(crest, 50);
        CulvertCase& c = **this;
        c.node.SPECIAL = true;
        c.node.CONN_FLOW = true;
        c.node.ENERGY_TOL = Real(0.02);
        c.node.ITER_LIMIT = 20;
        c.node.REL_FLOW_TOL = Real(0.01);
        c.work.US_EG = c.work.US_WS = Real(up);
        c.work.DS_EG = c.work.DS_WS = Real(down);
        c.work.US_HV = c.work.DS_HV = 0;
        // UNSET marks a flow the network has not given yet, the case in which the first settling
        // test takes only part of the computed flow.
        special.flow_used = UNSET;
    }
    void solve() { SC(job, node, **this, regime, special, flag); }
};

} // namespace

TEST(CulvertCrossing, TheFlowMakesTheCulvertNeedTheUpstreamEnergy) {
    Crossing x(106, 103);
    x.solve();
    CulvertCase& c = *x;
    const Real q = x.special.flow_computed;
    ASSERT_GT(q, 0);
    // The margin equals ENERGY_TOL set in the constructor, because the flow search may stop
    // anywhere within it. Tightening one means tightening the other.
    EXPECT_NEAR(c.result.RESULT_US_EG, 106, 0.02);
    EXPECT_NEAR(c.result.Q, q, 1e-3 * q);
    // The first settling test against a flow the network has not set: not settled, 0.7 of it.
    EXPECT_FALSE(bool(x.flag));
    EXPECT_NEAR(x.special.flow_used, 0.7 * q, 1e-3);
    // With the network's flow equal to it, the connection is settled and nothing changes.
    x.flag = true;
    x.special.flow_used = q;
    SC_4(x.special, c.node, x.flag);
    EXPECT_TRUE(bool(x.flag));
    EXPECT_EQ(x.special.flow_used, q);
    // A closed connection carries 0 pass after pass: settled, not reported unsettled forever.
    x.special.flow_computed = 0;
    // With both flows at 0 a relative tolerance leaves no margin, so equality itself has to count
    // as settled.
    x.special.flow_used = 0;
    SC_4(x.special, c.node, x.flag);
    EXPECT_TRUE(bool(x.flag));
}

TEST(CulvertCrossing, EndsBelowTheCulvertCarryNothing) {
    // Both energies lie below the higher invert, 100, and the downstream one also lies below the
    // outlet invert, 99.8.
    Crossing x(99.9, 99.5);
    // A recognisable value: were the solver to write a flow of 0 here, the check below would show
    // it.
    x.special.flow_computed = 17;
    x.solve();
    EXPECT_TRUE(bool(x->work.NO_FLOW));
    EXPECT_TRUE(bool(x->result.NO_FLOW));
    EXPECT_EQ(x.special.flow_computed, Real(17)); // left as it was
    EXPECT_TRUE(bool(x.flag));
}

TEST(CulvertCrossing, TheRoadAddsItsFlowAtTheUpstreamEnergy) {
    // The width has to match the 50 that the constructor passes to the road. One foot of head
    // gives 2.6 x 50 x 1 = 130 of weir flow, so the tolerance below is 2.6.
    const double crest = 105, width = 50;
    // The same energies without a road give the barrel flow alone, so the difference between the
    // two runs is the weir's share.
    Crossing bare(106, 103);
    bare.solve();
    Crossing x(106, 103, crest);
    x.solve();
    const double weir = 2.6 * width * std::pow(106 - crest, 1.5);
    EXPECT_NEAR(x.special.flow_computed, bare.special.flow_computed + weir, 0.02 * weir);
    EXPECT_TRUE(bool(x->node.STORED_START));
    EXPECT_EQ(x->node.START_EG, Real(106));
}

TEST(CulvertCrossing, AnUnreachableEnergyNeverOverflowsTheTrials) {
    // No flow the barrels can carry needs this much energy: the last trial stands, flagged.
    Crossing x(1.0e5, 103);
    x.solve();
    const Real q = x.special.flow_computed;
    EXPECT_TRUE(std::isfinite(double(q)));
    EXPECT_LT(q, UNSET_LIMIT);
    MSG_FLAGS f{};
    unpack_flag_words(x->result.FLAGS, f);
    EXPECT_TRUE(flag_is_on(f.warning(25)));
}

TEST(CulvertLateral, TheFlowReproducesTheTargetEnergy) {
    reset_culvert();
    GroupSpec s;
    s.rise = 3;
    s.span = 3;
    s.length = 60;
    s.inv_us = 100;
    s.inv_ds = 99.7;
    ClvRecord g = make_group(s);
    CulvertWork work{};
    CulvertGroupComp comp{};
    CulvertGroupResult gres{};
    JobControl job{};
    // The flow derivatives are computed only with this option on; the last part of the test turns
    // it off and expects zeros.
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    LateralBracket b;
    Real q = 0;
    bool settled = false;
    const Real eu = 104, ed = 102.5, tol = Real(0.01);
    CULVERT_CLV_1(job, work, g, comp, gres, tol, eu, eu, ed, ed, 0, false, b, q, settled);
    Real dqu = 0, dqd = 0;
    if (!settled) CULVERT_CLV_2(job, work, g, comp, gres, tol, eu, eu, ed, ed, b, 30, q, dqu, dqd);
    Real e = 0;
    CULVERT_CLV_GET_EG(job, work, g, comp, gres, eu, eu, ed, ed, q, e);
    EXPECT_NEAR(e, eu, tol + 1e-4);
    // A first call that had settled would have skipped the second one, and the derivatives would
    // still hold their initial 0.
    ASSERT_FALSE(settled);
    EXPECT_GT(dqu, 0);
    // Under inlet control the downstream energy has no influence on the flow. In a full barrel the
    // flow depends on the difference of the two energies, so the derivatives are equal and
    // opposite. Otherwise the downstream one is a tenth of the upstream one, with opposite sign.
    if (comp.CONTROL == CONTROL_INLET)
        EXPECT_EQ(dqd, Real(0));
    else if (comp.FULL)
        EXPECT_NEAR(dqd, -dqu, 1e-6);
    else
        EXPECT_NEAR(dqd, -0.1 * dqu, 1e-6);
    // A first trial within the tolerance settles at once.
    CULVERT_CLV_1(job, work, g, comp, gres, tol, eu, eu, ed, ed, q, true, b, q, settled);
    EXPECT_TRUE(settled);
    // Outside unsteady runs there are no derivatives.
    job.set_l(JC::UNSTEADY_BACKWATER, false);
    CULVERT_CLV_1(job, work, g, comp, gres, Real(0.0001), eu, eu, ed, ed, 0, false, b, q, settled);
    // The derivatives still hold the non-zero upstream value from the first part, so the zeros
    // below show that this call clears them.
    CULVERT_CLV_2(job, work, g, comp, gres, Real(0.0001), eu, eu, ed, ed, b, 30, q, dqu, dqd);
    EXPECT_EQ(dqu, Real(0));
    EXPECT_EQ(dqd, Real(0));
}

TEST(CulvertAnswer, AReversedComputationIsTurnedBack) {
    CulvertResult r{};
    Fix1<CulvertGroupResult, CLV_GROUPS> g{};
    r.Q = 100;
    r.Q_CULVERT = 80;
    r.US_EG = 105;
    r.DS_EG = 103;
    r.US_WS = 104;
    r.DS_WS = 102.5;
    g(1).Q = 80;
    g(1).Q_BARREL = 40;
    g(1).INLET_V = 6;
    g(1).OUTLET_V = 7;
    g(1).INLET_WS = 104.2;
    g(1).OUTLET_WS = 102.8;
    g(1).US_INVERT = 100;
    g(1).DS_INVERT = 99;
    g(1).INLET_SUBMERGED = true;
    // Each series has its own offset, so a point that lands at the wrong index or in the wrong
    // array is recognised by its value.
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        g(1).STA(k) = Real(k);
        g(1).WS(k) = Real(100 + k);
        g(1).EG(k) = Real(200 + k);
    }
    C_END_REVERSE(r, g, 1);
    EXPECT_EQ(r.Q, Real(-100));
    EXPECT_EQ(r.Q_CULVERT, Real(-80));
    EXPECT_EQ(r.US_EG, Real(103));
    EXPECT_EQ(r.DS_EG, Real(105));
    EXPECT_EQ(r.US_WS, Real(102.5));
    EXPECT_EQ(g(1).Q, Real(-80));
    EXPECT_EQ(g(1).Q_BARREL, Real(-40));
    // Velocities change ends and sign together: the outlet's 7 becomes -7 at the inlet.
    EXPECT_EQ(g(1).INLET_V, Real(-7));
    EXPECT_EQ(g(1).OUTLET_V, Real(-6));
    EXPECT_EQ(g(1).INLET_WS, Real(102.8));
    EXPECT_EQ(g(1).US_INVERT, Real(99));
    EXPECT_FALSE(bool(g(1).INLET_SUBMERGED));
    EXPECT_TRUE(bool(g(1).OUTLET_SUBMERGED));
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        // The 16 points are reversed, stations included: point 1 takes the old point 16, with
        // station 16, water surface 116 and energy 216.
        EXPECT_EQ(g(1).STA(k), Real(17 - k));
        EXPECT_EQ(g(1).WS(k), Real(117 - k));
        EXPECT_EQ(g(1).EG(k), Real(217 - k));
    }
}

TEST(CulvertCrossing, FlowEstimatesFollowTheOrificeAndInletEquations) {
    reset_culvert();
    GroupSpec s;
    s.rise = 4;
    s.span = 4;
    s.barrels = 2;
    ClvRecord g = make_group(s);
    CulvertGroupComp comp{};
    comp.SLOPE = Real(barrel_slope(s));
    CulvertWork work{};
    work.US_EG = 110;
    work.DS_EG = 106.2;
    work.DS_WS = 106; // above the outlet crown
    Real lo = 0, hi = 0;
    C_Q_FR_E2(g, comp, work, lo, hi);
    const double A = 16, D = 4, hw = 10;
    const double qo = 5.614 * A * std::sqrt(110 - 106.2);
    // The submerged inlet equation solved for the flow of one barrel, with hw / D = 10 / 4 = 2.5.
    const double qsub =
        A * std::sqrt(D * std::fabs((hw / D - g.F.Y + g.F.KS * comp.SLOPE) / g.F.C));
    // A times 2 is A times the square root of D, as D is 4.
    ASSERT_GE(qsub / (A * 2), 4.0); // the submerged equation applies
    // The low estimate is the orifice flow alone, 5.614 x 16 x sqrt(3.8), about 175 per barrel and
    // 350 for the two; the high one takes the larger of the orifice and inlet flows.
    EXPECT_NEAR(lo, 2 * qo, 1e-2);
    EXPECT_NEAR(hi, 2 * std::max(qsub, qo), 1e-2);
}
