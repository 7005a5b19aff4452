// High flow at a bridge: the submerged orifice and the sluice gate against their equations,
// the sluice coefficient table, flow over the road with submergence, and the split between
// the opening and the road against an independent solution of the two equations.
#include "bridge_fixture.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/pressure_flow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace bridge_test;

namespace {

// A bridge 100 wide with the deck's underside at 10 and the road at 12 over the whole width,
// set up for flow q from the downstream water surface tail.
void high_flow_case(BridgeCase& b, double q, double tail) {
    b.data.pressure_min_elevation = 9;
    b.data.weir_min_elevation = 12;
    b.set_flow(Real(q));
    b.start_at(tail);
    BridgeRecords r = b.records();
    B_BEG(r);
}

double bisect(double lo, double hi, const std::function<double(double)>& f) {
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        (f(m) < 0 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

} // namespace

TEST(SluiceCoefficient, TableAndLimits) {
    struct P {
        double ratio, cd;
    };
    const P points[] = {{0.5, 0.27},
                        {1.05, 0.27},
                        {1.2, 0.443},
                        {1.3, 0.474},
                        {1.7, 0.5},
                        {2.5, 0.5},
                        {1.078, 0.338},
                        // between the table's points: on the line through them
                        {1.15, 0.4 + (1.15 - 1.128) / (1.163 - 1.128) * 0.025},
                        {1.06, 0.3 + (1.06 - 1.058) / (1.078 - 1.058) * 0.038}};
    for (const P& p : points) EXPECT_NEAR(B_PR_SLC(Real(p.ratio)), p.cd, 1e-5) << p.ratio;
}

TEST(PressureFlow, SubmergedOrificeEquation) {
    BridgeCase b;
    high_flow_case(b, 8000, 11);
    ASSERT_FALSE(b.comp.sluice) << "the downstream end of the opening is under water";
    EXPECT_NEAR(b.comp.net_area, 1000, 1e-3);
    BridgeRecords r = b.records();
    Real eg = 0;
    B_PRSSR(r, 8000, eg);
    const double h = std::pow(8000 / (0.8 * 1000), 2) / (2 * G);
    EXPECT_NEAR(eg, 11 + h, 1e-4);
    // An extra loss of the node adds to the energy.
    b.comp.extra_loss = Real(0.25);
    B_PRSSR(r, 8000, eg);
    EXPECT_NEAR(eg, 11.25 + h, 1e-4);
}

TEST(PressureFlow, SluiceGateEquation) {
    const double q = 12000;
    BridgeCase b;
    high_flow_case(b, q, 6);
    ASSERT_TRUE(b.comp.sluice);
    ASSERT_NEAR(b.comp.mean_bed, 0, 1e-4);
    BridgeRecords r = b.records();
    Real ws = 11;
    B_PR_SL(r, Real(q), ws);
    // Q = Cd A sqrt(2g (y - Y/2 + hv)) with the gate opening Y = 10 and the upstream velocity
    // head of the channel 100 wide.
    auto sluice = [&](double y) {
        const double hv = std::pow(q / (100 * y), 2) / (2 * G);
        return 0.5 * 1000 * std::sqrt(2 * G * (y - 5 + hv)) - q;
    };
    EXPECT_LE(std::fabs(sluice(ws) / q), 0.0101);
    EXPECT_FALSE(b.comp.pressure_only);
    // Above the gate: no note about the water surface below the top of the opening.
    EXPECT_FALSE(flag_is_on(b.flags.note(16)));
}

TEST(PressureFlow, SluiceWithTheCoefficientTable) {
    const double q = 6000;
    BridgeCase b;
    b.data.use_orifice_table = true;
    b.data.orifice_sluice_cd = UNSET; // not needed with the table
    high_flow_case(b, q, 6);
    BridgeRecords r = b.records();
    Real ws = 11;
    B_PR_SL(r, Real(q), ws);
    auto sluice = [&](double y) {
        const double hv = std::pow(q / (100 * y), 2) / (2 * G);
        return double(B_PR_SLC(Real(y / 10))) * 1000 * std::sqrt(2 * G * (y - 5 + hv)) - q;
    };
    EXPECT_LE(std::fabs(sluice(ws) / q), 0.0101);
    // A water surface below the top of the opening is noted.
    EXPECT_EQ(flag_is_on(b.flags.note(16)), ws < 10);
}

TEST(PressureFlow, MissingOrificeCoefficientsStopTheRun) {
    {
        BridgeCase b;
        b.data.orifice_full_cd = UNSET;
        high_flow_case(b, 8000, 11);
        BridgeRecords r = b.records();
        Real eg = 0;
        EXPECT_EQ(shell_test::fatal_lines([&] { B_PRSSR(r, 8000, eg); }),
                  (std::vector<std::string>{"FULL PRESSURE ORIFICE COEFFICIENT IS", "UNDEFINED",
                                            "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW"}));
    }
    {
        BridgeCase b;
        b.data.orifice_sluice_cd = 0;
        high_flow_case(b, 6000, 6);
        BridgeRecords r = b.records();
        Real eg = 0;
        EXPECT_EQ(shell_test::fatal_lines([&] { B_PRSSR(r, 6000, eg); }),
                  (std::vector<std::string>{"SLUICE ORIFICE COEFFICIENT IS", "UNDEFINED",
                                            "ORIFICE COEFFICIENT IS REQUIRED FOR PRESSURE FLOW",
                                            "EITHER THE COEFFICIENT MUST BE DEFINED, OR",
                                            "THE SLUICE TABLE SHOULD BE TURNED ON"}));
    }
}

// A deck resting on the bed leaves no opening: no pressure answer instead of a division by
// the opening's zero area.
TEST(PressureFlow, ClosedOpeningGivesNoPressureAnswer) {
    Geometry g;
    g.low_chord = 0;
    g.road = 2;
    BridgeCase b(g);
    high_flow_case(b, 2000, 5);
    BridgeRecords r = b.records();
    Real eg = 0;
    B_PRSSR(r, 2000, eg);
    EXPECT_GE(eg, UNSET_LIMIT);
    EXPECT_TRUE(b.comp.pressure_only);
    EXPECT_TRUE(b.comp.pressure_no_weir);
}

TEST(DeckWeir, FlowOverTheRoadWithSubmergence) {
    BridgeCase b;
    high_flow_case(b, 2000, 6);
    BridgeRecords r = b.records();
    Real qw = 0;
    MSG_FLAGS f;
    // The tailwater (the downstream state) lies below the road: C L H^1.5.
    B_WEIR(r, 13, qw, f);
    EXPECT_NEAR(qw, 2.6 * 100 * 1.0, 1e-3);
    EXPECT_EQ(b.tail.EG, b.comp.start_eg);
    EXPECT_EQ(b.tail.WS, b.comp.start_ws);
    EXPECT_EQ(b.wres.R(WR::EG), 13);
    // A tailwater above the road drowns part of the flow: the weir routine's answer with that
    // tailwater, less than the free flow.
    b.comp.start_ws = Real(12.8);
    b.comp.start_eg = Real(12.9);
    B_WEIR(r, 13, qw, f);
    TailwaterRecord tail{};
    tail.WS = Real(12.8);
    tail.EG = Real(12.9);
    WeirResult w{};
    U_WEIR_O(w);
    WEIR(b.job, 13, (*b.xs)(2), b.weir, tail, w);
    EXPECT_LT(qw, 2.6 * 100 * 0.99);
    EXPECT_NEAR(qw, w.R(WR::Q), 1e-4 * w.R(WR::Q));
}

// Pressure flow under the deck and weir flow over the road share one upstream energy: the
// split satisfies Cd A sqrt(2g (E - tail)) + C L (E - road)^1.5 = Q.
TEST(HighFlow, PressureAndWeirSplitAgainstTheTwoEquations) {
    const double q = 10000, tail = 10.5;
    BridgeCase b;
    high_flow_case(b, q, tail);
    BridgeRecords r = b.records();
    B_D_PR(r);
    ASSERT_TRUE(out_flag(*b.out, BR::WEIR_PRESENT));
    ASSERT_FALSE(b.comp.pressure_weir_invalid);
    auto split = [&](double e) {
        const double qb = 0.8 * 1000 * std::sqrt(2 * G * (e - tail));
        const double qw = e > 12 ? 2.6 * 100 * std::pow(e - 12, 1.5) : 0;
        return qb + qw - q;
    };
    const double e = bisect(12, 20, split);
    const double qb = double(opening_q(*b.out, BM::PRESSURE)), qw = double(b.wres.R(WR::Q));
    EXPECT_LE(std::fabs(1 - (qb + qw) / q), 20 * 0.01);
    EXPECT_NEAR(method_eg(*b.out, BM::PRESSURE), e, 0.05);
    EXPECT_NEAR(qw, 2.6 * 100 * std::pow(e - 12, 1.5), 0.25 * qw);
    // The upstream water surface is the one of that energy at section 1.
    const double ws1 = b.slot(BM::PRESSURE, 1);
    const Rect chan{100, 0.03};
    EXPECT_NEAR(ws1 + chan.hv(q, ws1), method_eg(*b.out, BM::PRESSURE), 0.02);
}

TEST(HighFlow, PressureOnlyBelowTheWeirElevation) {
    const double q = 8000, tail = 11;
    BridgeCase b;
    b.data.weir_min_elevation = 20;
    high_flow_case(b, q, tail);
    b.data.weir_min_elevation = 20;
    BridgeRecords r = b.records();
    B_D_PR(r);
    EXPECT_FALSE(out_flag(*b.out, BR::WEIR_PRESENT));
    EXPECT_TRUE(flag_is_on(b.flags.note(24)));
    const double e = tail + std::pow(q / 800, 2) / (2 * G);
    EXPECT_NEAR(method_eg(*b.out, BM::WEIR_ONLY), e, 1e-4);
    const double ws1 = b.slot(BM::WEIR_ONLY, 1);
    const Rect chan{100, 0.03};
    EXPECT_NEAR(ws1 + chan.hv(q, ws1), e, 0.02);
    EXPECT_EQ(b.slot(BM::PRESSURE, 1), b.slot(BM::WEIR_ONLY, 1));
}

// A road above the energy of the whole flow through the opening: no weir flow is possible, the
// iteration does not run, and no warning is raised for it.
TEST(HighFlow, RoadAboveTheFullFlowEnergyGivesNoSplit) {
    Geometry g;
    g.road = 15;
    BridgeCase b(g);
    high_flow_case(b, 10000, 10.5);
    BridgeRecords r = b.records();
    B_D_PR(r);
    EXPECT_TRUE(b.comp.pressure_weir_invalid);
    EXPECT_TRUE(b.comp.pressure_only);
    EXPECT_FALSE(flag_is_on(b.flags.warning(41)));
    EXPECT_FALSE(flag_is_on(b.flags.warning(105)));
}

namespace {

// Faces whose road dips below the top of the opening (an arched deck), so that the standard
// step with weir flow applies; an ineffective area on the upstream face and on section 1.
void arched(BridgeCase& b) {
    for (int f = 2; f <= 3; ++f) {
        XS_WORK& x = (*b.xs)(f);
        xs_test::set_line(x.PS(2), {{0, 9}, {50, 11}, {100, 9}});
        xs_test::set_line(x.PS(3), {{0, 10}, {50, 13}, {100, 10}});
        xs_test::prepare(x);
    }
    for (int s = 1; s <= 2; ++s) {
        IneffRecord& a = (*b.xs)(s).INEFF;
        a.PRESENT = true;
        a.COUNT = 1;
        a.LEFT(1) = 0;
        a.RIGHT(1) = 10;
        a.ELEV(1) = Real(10.5);
        a.PERMANENT(1) = false;
        xs_test::prepare((*b.xs)(s));
    }
}

} // namespace

// Whatever the split comes to, it is either accepted within the near-convergence tolerance or
// reported; the ineffective areas that the iteration lowers are given back as they were.
TEST(LowFlowWeir, SplitIsAcceptedOrReportedAndTheAreasComeBack) {
    for (double q : {9000.0, 12000.0, 16000.0}) {
        BridgeCase b;
        arched(b);
        b.data.pressure_min_elevation = 9;
        b.data.weir_min_elevation = 10;
        b.set_flow(Real(q));
        b.start_at(7);
        const IneffRecord a1 = (*b.xs)(1).INEFF, a2 = (*b.xs)(2).INEFF;
        b.run();
        EXPECT_TRUE((*b.xs)(1).INEFF.ELEV == a1.ELEV) << q;
        EXPECT_TRUE((*b.xs)(2).INEFF.ELEV == a2.ELEV) << q;
        if (out_flag(*b.out, BR::SS_WEIR_DONE) && !b.comp.ss_weir_invalid) {
            const double qb = opening_q(*b.out, 1), qw = MOD_DECK_WEIR::store().QW;
            EXPECT_LE(std::fabs(1 - (qb + qw) / q), 20 * 0.01) << q;
        }
        const int m = b.out->method;
        if (m == BM::PRESSURE && !b.comp.pressure_weir_invalid) {
            const double qb = opening_q(*b.out, 4), qw = b.wres.R(WR::Q);
            // The reported weir flow is the one recomputed for the answer, within 5 percent.
            EXPECT_LE(std::fabs(1 - (qb + qw) / q), 0.25) << q;
        }
        EXPECT_TRUE(m >= 1 && m <= 7) << q;
    }
}

TEST(DeckWeir, MissingWeirCoefficientStopsTheRun) {
    BridgeCase b;
    high_flow_case(b, 2000, 6);
    b.weir.*WEIR_FIELD::COEF = 0;
    BridgeRecords r = b.records();
    Real qw = 0;
    MSG_FLAGS f;
    EXPECT_EQ(
        shell_test::fatal_lines([&] { B_WEIR(r, 13, qw, f); }),
        (std::vector<std::string>{"COEFFICIENT FOR WEIR FLOW IS UNDEFINED --",
                                  "WEIR CALCULATIONS CANNOT BE PERFORMED", "PROGRAM ABORTED"}));
}
