// The set-up of a bridge computation: the opening's net area, the flow class, the extra loss,
// the reverse-flow bypass, the steps with the opening flow, the sections' encroachment settings
// after the steps, and a supercritical pass.
#include "bridge_fixture.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/energy_method.hpp"

#include <gtest/gtest.h>

using namespace bridge_test;

TEST(BridgeSetup, NetAreaIsTheSmallerOpeningOfTheTwoFaces) {
    BridgeCase b;
    // The downstream face's opening 60 wide, the upstream face's 100; deck at 10.
    Geometry narrow = b.geo;
    narrow.left = 20;
    narrow.right = 80;
    face((*b.xs)(3), narrow, false);
    b.start_at(6);
    BridgeRecords r = b.records();
    B_BEG(r);
    EXPECT_NEAR(b.comp.net_area, 60 * 10, 1e-3);
    EXPECT_NEAR(b.comp.open_area_2, 100 * 10, 1e-3);
    // The mean bed of the opening from the upstream face's ground line.
    EXPECT_NEAR(b.comp.mean_bed, 0, 1e-4);
    // Every answer slot starts at the starting water surface at the start section.
    for (int m = 1; m <= 7; ++m) {
        EXPECT_EQ(b.slot(m, 4), Real(6)) << m;
        EXPECT_GE(b.slot(m, 1), UNSET_LIMIT) << m;
    }
    // The downstream end of the opening stands above the downstream water: a sluice gate.
    EXPECT_TRUE(b.comp.sluice);
    // A deck under the downstream water surface: a submerged orifice.
    BridgeCase low;
    low.start_at(6);
    Geometry g = low.geo;
    g.low_chord = 5;
    g.road = 7;
    face((*low.xs)(3), g, false);
    BridgeRecords lr = low.records();
    B_BEG(lr);
    EXPECT_FALSE(low.comp.sluice);
}

TEST(BridgeSetup, FlowClassFromTheFacesCriticalSpecificForces) {
    // Faces 100 and 98 wide: the downstream face's critical specific force is about 99 percent
    // of the upstream face's; the tight test moves the threshold to 101 percent.
    for (bool tight : {false, true}) {
        BridgeCase b;
        Geometry g = b.geo;
        g.right = 99;
        face((*b.xs)(3), g, false);
        b.data.momentum_tight = tight;
        b.start_at(6);
        BridgeRecords r = b.records();
        B_BEG(r);
        const Rect up{100, 0.03}, down{99, 0.03};
        const double q = b.Q;
        const double s2 = up.sf(q, std::cbrt(q * q / (100.0 * 100 * G)));
        const double s3 = down.sf(q, std::cbrt(q * q / (99.0 * 99 * G)));
        const int expected = s3 > (tight ? 1.01 : 0.99) * s2 ? 3 : 2;
        EXPECT_EQ(b.comp.flow_class, expected) << tight;
    }
}

TEST(BridgeSetup, ExtraLossOfTheNode) {
    BridgeCase b;
    b.data.extra_loss_option = 1;
    b.data.extra_loss_value = Real(0.2);
    b.start_at(6);
    BridgeRecords r = b.records();
    B_BEG(r);
    EXPECT_EQ(b.comp.extra_loss, Real(0.2));
    EXPECT_TRUE(flag_is_on(b.flags.note(35)));
    // Other options are only noted.
    BridgeCase c;
    c.data.extra_loss_option = 2;
    c.start_at(6);
    BridgeRecords rc = c.records();
    B_BEG(rc);
    EXPECT_GE(c.comp.extra_loss, UNSET_LIMIT);
    EXPECT_TRUE(flag_is_on(c.flags.note(45)));
}

// The extra loss adds to the energy at section 1: the upstream energy rises by it.
TEST(BridgeSetup, ExtraLossRaisesTheUpstreamEnergy) {
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase plain(g), loss(g);
    loss.data.extra_loss_option = 1;
    loss.data.extra_loss_value = Real(0.5);
    plain.start_at(6);
    loss.start_at(6);
    plain.run();
    loss.run();
    EXPECT_NEAR(loss.EG - plain.EG, 0.5, 0.02);
}

TEST(BridgeSetup, ReverseFlowIsBypassedOnlyWithTheJobOption) {
    BridgeCase b;
    b.set_flow(-500);
    b.job.set_l(JC::REVERSE_FLOW, true);
    b.comp.known_ws(1) = 7;
    b.comp.known_ws(2) = 6;
    b.start_at(6);
    b.run();
    EXPECT_TRUE(b.comp.bypass);
    EXPECT_TRUE(out_flag(*b.out, BR::BYPASS));
    EXPECT_EQ(b.out->method, 0);
    EXPECT_TRUE(flag_is_on(b.flags.note(58)));
    EXPECT_EQ(final_ws(*b.out, 1), 7);
    EXPECT_EQ(final_ws(*b.out, 2), 7);
    EXPECT_EQ(final_ws(*b.out, 3), 6);
    EXPECT_EQ(final_ws(*b.out, 4), 6);
    // A flow of exactly 0 is not reversed.
    BridgeCase z;
    z.set_flow(0);
    z.job.set_l(JC::REVERSE_FLOW, true);
    z.start_at(6);
    BridgeRecords r = z.records();
    B_BEG(r);
    EXPECT_FALSE(z.comp.bypass);
}

TEST(BridgeSetup, StepsWithTheOpeningFlowAndEncroachmentsLeftAsTheyWere) {
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase b(g);
    b.start_at(6);
    // Encroachment settings of the faces that the walk must give back untouched.
    for (int s = 1; s <= 3; ++s) {
        XS_WORK& x = (*b.xs)(s);
        x.METHOD = 4;
        x.ENCR_ACTIVE = false;
        x.BLOCK.STA_L = 5;
        x.BLOCK.STA_R = 95;
        x.BLOCK.IN_EFFECT = true;
        x.BLOCK.LEFT_SET = true;
    }
    BridgeRecords r = b.records();
    B_BEG(r);
    b.comp.use_opening_flow = true;
    b.comp.opening_flow = 1500;
    b.comp.log_method = BM::SS_WEIR;
    SectionValues ws{};
    B_STDSTP(r, 1, 4, ws, b.crit);
    // The faces carry the opening flow, the sections the whole flow.
    EXPECT_EQ((*b.res)(2).S.Q(1), Real(1500));
    EXPECT_EQ((*b.res)(3).S.Q(1), Real(1500));
    EXPECT_EQ((*b.res)(1).S.Q(1), b.Q);
    for (int s = 1; s <= 3; ++s) {
        const XS_WORK& x = (*b.xs)(s);
        EXPECT_EQ(x.METHOD, 4) << s;
        EXPECT_EQ(x.BLOCK.STA_L, 5) << s;
        EXPECT_EQ(x.BLOCK.STA_R, 95) << s;
        EXPECT_TRUE(x.BLOCK.IN_EFFECT) << s;
        EXPECT_TRUE(x.BLOCK.LEFT_SET) << s;
        EXPECT_FALSE(x.BLOCK.RIGHT_SET) << s;
    }
    EXPECT_EQ(b.nodes(1).flow, b.Q);
    EXPECT_EQ(b.nodes(2).flow, b.Q);
}

// A supercritical pass carries the water surface down through the bridge: with a deck far
// above, the energy method's steps from section 1 to section 4.
TEST(BridgeSetup, SupercriticalPassReturnsTheDownstreamSection) {
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    g.n = 0.012;
    BridgeCase b(g);
    b.job.set_l(JC::SUBCRITICAL, false);
    b.set_flow(3000);
    b.data.length_upstream = b.data.length_bridge = b.data.length_downstream = 10;
    // A shallow fast start upstream: depth 2 in a channel 100 wide (Froude about 1.9).
    XS_COMP c;
    U_XS_C(c);
    HYDPAR(2, b.Q, (*b.xs)(1), c, (*b.res)(1));
    b.start = (*b.res)(1).S;
    b.run();
    EXPECT_EQ(b.out->method, BM::ENERGY);
    const Real ws4 = final_ws(*b.out, 4);
    EXPECT_EQ(b.WSEL, ws4);
    // Downstream the flow stays supercritical and loses energy to friction.
    const double yc = std::cbrt(3000.0 * 3000 / (100.0 * 100 * G));
    EXPECT_LT(ws4, yc);
    EXPECT_LT(b.EG, b.start.EG);
    const Rect chan{100, 0.012};
    EXPECT_NEAR(b.EG, ws4 + chan.hv(3000, ws4), 1e-3);
}

// In a mixed-regime run whose flow stays subcritical through the bridge the answer is the
// subcritical one, and the sections' regime records hold it as their subcritical answer.
TEST(BridgeSetup, MixedRegimeWithSubcriticalFlowKeepsTheSubcriticalAnswer) {
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase sub(g), mixed(g);
    mixed.job.set_l(JC::MIXED, true);
    sub.start_at(6);
    mixed.start_at(6);
    sub.run();
    mixed.run();
    EXPECT_NEAR(mixed.WSEL, sub.WSEL, 1e-4);
    for (int s = 1; s <= 3; ++s) {
        EXPECT_NEAR(mixed.regime(s).r(WSP::SUB_WS), final_ws(*mixed.out, s), 1e-4) << s;
        EXPECT_TRUE(regime_flag(mixed.regime(s), WSP::SUB_CONTROLS)) << s;
        EXPECT_FALSE(mixed.comp.per_method_critical(BM::ENERGY, s)) << s;
    }
}
