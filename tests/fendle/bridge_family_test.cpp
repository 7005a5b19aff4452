// The bridge's own parts of its rating-curve family: the elevation lists of the section
// tables, the high-flow answer the family takes in place of the solver's final one, and the
// values the road-crest and low-chord trackers compare (driven here by a closed form).
#include "fendle/bridge_family.hpp"
#include "fendle/opening_families.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(BridgeTables, ElevationListsAreAscendingWithoutRepeatsAndHoldAtMostAHundred) {
    SectionElevations list;
    for (Real v : {Real(5), Real(1), Real(3), Real(3), Real(7), Real(1)}) ADD_ARAY(list, v);
    ASSERT_EQ(list.n, 4);
    const std::vector<Real> want = {1, 3, 5, 7};
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(list.Z(i), want[std::size_t(i - 1)]);
    for (int k = 0; k < 200; ++k) ADD_ARAY(list, Real(10 + k));
    EXPECT_EQ(list.n, XTABLE_ROWS);
    EXPECT_EQ(list.Z(XTABLE_ROWS), Real(10 + XTABLE_ROWS - 5));
}

TEST(BridgeTables, AStepLostInFourByteRealsBecomesATenth) {
    EXPECT_NEAR(step_off(100, 1), 100.01, 1e-4);
    EXPECT_NEAR(step_off(100, -1), 99.99, 1e-4);
    // At 300000 a 4-byte real steps by 1/32: 0.01 is lost, 0.1 is not.
    EXPECT_NEAR(step_off(300000, 1), 300000.1, 0.04);
    EXPECT_GT(step_off(300000, 1), Real(300000));
    EXPECT_LT(step_off(300000, -1), Real(300000));
}

// A section of one ground line from 0 to 10 ft, banks at stations 10 and 30.
std::unique_ptr<XS_WORK> section() {
    auto xs = std::make_unique<XS_WORK>();
    SE_LINE& g = xs->PS(1);
    const double pts[][2] = {{0, 10}, {10, 4}, {15, 0}, {25, 0}, {30, 6}, {40, 10}};
    for (const auto& p : pts) {
        ++g.N;
        g.STA(g.N) = Real(p[0]);
        g.ELEV(g.N) = Real(p[1]);
    }
    xs->N_POINT_SETS = 1;
    xs->LEFT_BANK = 10;
    xs->RIGHT_BANK = 30;
    xs->ELEV.LOWEST(1) = 0;
    xs->ELEV.WET_LOW_A(1) = 0;
    xs->ELEV.HIGHEST(1) = 10;
    return xs;
}

bool holds(const SectionElevations& l, double z) {
    for (int i = 1; i <= l.n; ++i)
        if (std::fabs(l.Z(i) - z) < 1e-4) return true;
    return false;
}

TEST(BridgeTables, ASectionListHasFiftyBaseValuesAndTheSectionsOwnElevations) {
    auto xs = section();
    const Real T = 46;
    SectionElevations l;
    section_elevations(*xs, T, false, l);
    // 50 base values, the bank ground 4 and 6, the highest ground + 1 and + 5.
    EXPECT_EQ(l.n, 50 + 4);
    for (int i = 2; i <= l.n; ++i) EXPECT_GT(l.Z(i), l.Z(i - 1));
    EXPECT_EQ(l.Z(1), 0);
    for (int k = 2; k <= 45; ++k) EXPECT_TRUE(holds(l, 46.0 * k / 45)) << k;
    for (double share : {0.041667, 0.166667, 0.333333, 0.5, 0.75})
        EXPECT_TRUE(holds(l, 46.0 * 2 / 45 * share)) << share;
    for (double z : {4.0, 6.0, 11.0, 15.0}) EXPECT_TRUE(holds(l, z)) << z;

    // A levee breaks the energy curve: its top and a value just above it. A bridge face adds
    // its low chord with its neighbours and its road with the value above it.
    xs->LEVEE.L_DEFINED = true;
    xs->LEVEE.L_ELEV_IN = Real(7.5);
    xs->LEVEE.R_ELEV_IN = UNSET;
    xs->ELEV.LOWEST(2) = Real(8.25); // the deck's underside
    xs->ELEV.LOWEST(3) = Real(9.5);  // the road
    section_elevations(*xs, T, true, l);
    for (double z : {7.5, 7.51, 8.24, 8.25, 8.26, 9.5, 9.51}) EXPECT_TRUE(holds(l, z)) << z;
    EXPECT_EQ(l.n, 54 + 7);
}

// The solver's records after a solution whose final answer is the energy method's, with a
// pressure answer (code 4, with weir flow) and a pressure-only answer (code 7) beside it.
struct Answer {
    BridgeData d{};
    BridgeResult o{};
    CritResult c1{};
    WeirResult w{};
    Answer() {
        d.pressure_min_elevation = 110; // the low chord of the high-flow test
        o.method = BM::ENERGY;
        method_eg(o, BM::PRESSURE) = 112;
        method_ws(o, BM::PRESSURE, 1) = Real(111.5);
        method_eg(o, BM::WEIR_ONLY) = Real(111.8);
        method_ws(o, BM::WEIR_ONLY, 1) = Real(111.2);
        set_out_flag(o, BR::PRESSURE_DONE, true);
        set_out_flag(o, BR::WEIR_PRESENT, true);
        c1.WS = 107;
        c1.EG = 108;
        w.R(WR::SUBMERGENCE) = Real(0.5);
    }
};

TEST(BridgeHighFlow, ThePressureOrWeirAnswerReplacesALowerFinalAnswer) {
    struct Case {
        const char* what;
        void (*change)(Answer&);
        Real final_eg;
        bool replaced;
        int code;
        Real ws, eg;
    };
    const std::vector<Case> cases = {
        {"pressure with weir flow", [](Answer&) {}, 111, true, 4, 111.5f, 112},
        {"the drowned weir keeps the answer", [](Answer& a) { a.w.R(WR::SUBMERGENCE) = 1; }, 111,
         false, 5, 0, 0},
        {"no weir computation in the final answer",
         [](Answer& a) { a.w.R(WR::SUBMERGENCE) = UNSET; }, 111, true, 4, 111.5f, 112},
        {"a pressure answer out of range",
         [](Answer& a) { set_out_flag(a.o, BR::PRESSURE_WEIR_NO_WEIR, true); }, 111, false, 5, 0,
         0},
        {"already the pressure answer", [](Answer& a) { a.o.method = BM::PRESSURE; }, 111, false, 4,
         0, 0},
        {"below the low chord", [](Answer& a) { a.d.pressure_min_elevation = 112.5f; }, 111, false,
         5, 0, 0},
        {"the solver's answer needs more head", [](Answer&) {}, 112.5f, false, 5, 0, 0},
        {"pressure flow alone", [](Answer& a) { set_out_flag(a.o, BR::WEIR_PRESENT, false); }, 111,
         true, 7, 111.2f, 111.8f},
        {"pressure flow alone out of range",
         [](Answer& a) {
             set_out_flag(a.o, BR::WEIR_PRESENT, false);
             set_out_flag(a.o, BR::PRESSURE_NO_WEIR, true);
         },
         111, false, 5, 0, 0},
        {"no high flow computed",
         [](Answer& a) {
             set_out_flag(a.o, BR::WEIR_PRESENT, false);
             set_out_flag(a.o, BR::PRESSURE_DONE, false);
         },
         111, false, 5, 0, 0},
        {"below the upstream critical energy: the critical state",
         [](Answer& a) {
             a.c1.WS = 111.7f;
             a.c1.EG = 112.6f;
         },
         111, true, 5, 111.7f, 112.6f},
    };
    for (const Case& c : cases) {
        Answer a;
        c.change(a);
        Real ws = 110.9f, eg = c.final_eg;
        int code = a.o.method;
        const bool replaced = HB_HIGH_FLOW(a.d, a.o, a.c1, a.w, ws, eg, code);
        EXPECT_EQ(replaced, c.replaced) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        if (c.replaced) {
            EXPECT_NEAR(ws, c.ws, 1e-4) << c.what;
            EXPECT_NEAR(eg, c.eg, 1e-4) << c.what;
        } else {
            EXPECT_EQ(ws, Real(110.9f)) << c.what;
            EXPECT_EQ(eg, c.final_eg) << c.what;
        }
    }
}

// A bridge whose free water surface rises as 100 + (Q / 50)^(2/3), with the energy 5 % of the
// depth above it. Its low-flow answer stands 0.3 ft below the final one, and once high flow is
// required its answer by pressure flow alone carries 0.4 ft more energy.
struct ClosedBridge {
    static double ws(double Q) { return 100 + std::pow(Q / 50, 2.0 / 3.0); }
    static double flow_at(double z) { return 50 * std::pow(z - 100, 1.5); }
    FamilyPoint eval(Real Q) const {
        FamilyPoint p;
        p.Q = Q;
        const double w = ws(Q);
        p.ws = Real(w);
        p.eg = Real(w + 0.05 * (w - 100));
        p.tw = 95;
        p.code = 5;
        p.crest_value = p.eg + Real(0.4);
        p.chord_value = p.ws - Real(0.3);
        return p;
    }
};

TEST(BridgeTrackers, CrestAndChordCompareTheWeirOnlyEnergyAndTheLowFlowAnswer) {
    const ClosedBridge b;
    FamilySearch s;
    s.kind = FamilyKind::BRIDGE;
    s.eval = [&b](Real Q, Real, bool, bool) { return b.eval(Q); };
    BridgeFamilyInputs in;
    in.free.NF = 20;
    in.free.T = 110;
    in.free.A = 30;
    in.free.A_CREST = 25;
    in.free.A_CHORD = 20;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.crest = 107;
    in.chord = 104;
    in.top_vlo = 100.01f;
    auto f = std::make_unique<RcFamilyRecord>();
    HBF_LIM(s, in, *f);
    // The road is reached where the weir-only energy reaches it, the low chord where the
    // low-flow answer does: within the flow tolerance, or the value within the elevation
    // tolerance of the target.
    const double q_crest = ClosedBridge::flow_at(100 + (107 - 100 - 0.4) / 1.05);
    const double q_chord = ClosedBridge::flow_at(104.3);
    const double qc = s.crest.QBEST, qh = s.chord.QBEST;
    const double crest_value = b.eval(Real(qc)).crest_value;
    const double chord_value = b.eval(Real(qh)).chord_value;
    EXPECT_TRUE(std::fabs(1 - qc / q_crest) <= 0.001 || std::fabs(crest_value - 107) <= 0.3)
        << qc << " vs " << q_crest;
    EXPECT_TRUE(std::fabs(1 - qh / q_chord) <= 0.001 || std::fabs(chord_value - 104) <= 0.3)
        << qh << " vs " << q_chord;
    // The final answers would reach the targets at other flows.
    EXPECT_GT(std::fabs(qc - ClosedBridge::flow_at(100 + 7 / 1.05)), 0.01 * q_crest);
    EXPECT_GT(std::fabs(qh - ClosedBridge::flow_at(104)), 0.01 * q_chord);
    // The weir point and the pressure point of the curve are the trackers' flows.
    EXPECT_EQ(FAM::FFLOW(*f, 12), s.crest.QBEST);
    EXPECT_EQ(FAM::FFLOW(*f, 9), s.chord.QBEST);
}

} // namespace
