// The contracted-opening method: the chart reading, the choice of the abutment sub-types, the
// factors, the contraction loss and flow length, the relaxation and validity rules, and the
// bridge without chart data, which keeps its other methods' answer.
#include "bridge_fixture.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/contracted_opening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace bridge_test;

namespace {

// No chart and no table given.
void no_charts() {
    for (int i = 0; i < static_cast<int>(CoChart::COUNT); ++i)
        CO_CHARTS::set(static_cast<CoChart>(i), CoGrid{});
    for (int i = 0; i < static_cast<int>(CoTable::COUNT); ++i)
        CO_CHARTS::set(static_cast<CoTable>(i), CoGrid{});
}

// Charts of one value everywhere (the value of a chart that the test gives), over 0..1 on both
// axes; the eccentricity chart has one row.
void constant_charts(const std::vector<std::pair<CoChart, double>>& values = {}) {
    no_charts();
    for (int i = 0; i < static_cast<int>(CoChart::COUNT); ++i) {
        const CoChart id = static_cast<CoChart>(i);
        double v = 1;
        for (const auto& [c, x] : values)
            if (c == id) v = x;
        CoGrid g;
        g.x = {0, 1};
        g.y = id == CoChart::KE ? std::vector<Real>{0} : std::vector<Real>{0, 1};
        g.z.assign(g.x.size() * g.y.size(), Real(v));
        CO_CHARTS::set(id, g);
    }
}

// The type-1 base chart from its first row as given (L/b = 0) and a second row 0.1 lower at
// L/b = 2.
CoGrid cp1_chart() {
    CoGrid g;
    for (int i = 0; i <= 10; ++i) g.x.push_back(Real(0.1 * i));
    g.y = {0, 2};
    const double row[] = {1.0, 0.842, 0.78, 0.75, 0.725, 0.702, 0.688, 0.676, 0.672, 0.672, 0.672};
    for (double v : row) g.z.push_back(Real(v));
    for (double v : row) g.z.push_back(Real(v - 0.1));
    return g;
}

struct Coefficient {
    BridgeCase b;
    Coefficient() {
        MOD_CO::store.reset();
        CoParameters& p = MOD_CO::store().p;
        p.m = Real(0.3);
        p.Lb = p.Lb_left = p.Lb_right = 0;
        p.e = 1;
    }
    Real side(int type, double slope) {
        ContractedOpening& co = MOD_CO::store().co;
        co.left_type = type;
        co.left_slope = Real(slope);
        BridgeRecords r = b.records();
        return B_CO_C_C(r, 1);
    }
};

} // namespace

TEST(ContractedCharts, TellingRowAndAxisEnds) {
    const CoGrid g = cp1_chart();
    bool outside = false;
    const double row[] = {1.0, 0.842, 0.78, 0.75, 0.725, 0.702, 0.688, 0.676, 0.672, 0.672, 0.672};
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(co_chart(g, Real(0.1 * i), 0, outside), row[i], 1e-6) << i;
        EXPECT_FALSE(outside);
    }
    // Between the rows and the columns: bilinear.
    EXPECT_NEAR(co_chart(g, Real(0.05), 1, outside), (1.0 + 0.842) / 2 - 0.05, 1e-5);
    // Beyond an axis: held at its end, and reported.
    EXPECT_NEAR(co_chart(g, Real(0.5), 3, outside), 0.602, 1e-5);
    EXPECT_TRUE(outside);
    EXPECT_NEAR(co_chart(g, Real(-1), 0, outside), 1.0, 1e-6);
    EXPECT_TRUE(outside);
    // A grid with values missing is not taken.
    CoGrid bad = g;
    bad.z.pop_back();
    no_charts();
    CO_CHARTS::set(CoChart::CP1, bad);
    EXPECT_FALSE(CO_CHARTS::get(CoChart::CP1).given());
}

TEST(ContractedCharts, SimplifiedTableReading) {
    CoGrid g;
    g.x = {0, Real(0.1), Real(0.3)};
    g.y = {0, 1};
    g.z = {1, Real(0.9), Real(0.8), Real(0.5), Real(0.4), Real(0.3)};
    EXPECT_NEAR(GRIDPT(g, Real(0.1), 0), 0.9, 1e-6);
    EXPECT_NEAR(GRIDPT(g, Real(0.2), 0), 0.85, 1e-6);
    EXPECT_NEAR(GRIDPT(g, Real(0.2), Real(0.5)), (0.85 + 0.35) / 2, 1e-6);
    // The nearest cell beyond the axes.
    EXPECT_NEAR(GRIDPT(g, 5, 5), 0.3, 1e-6);
    EXPECT_NEAR(GRIDPT(g, -5, -5), 1, 1e-6);
}

TEST(ContractedOpening, SubTypesByAbutmentTypeAndSlope) {
    // Each sub-type's base chart a value of its own, every other factor 1.
    constant_charts({{CoChart::CP1, 0.70},
                     {CoChart::CP21, 0.80},
                     {CoChart::CP22, 0.82},
                     {CoChart::CP31, 0.74},
                     {CoChart::CP35, 0.76},
                     {CoChart::CP32, 0.78},
                     {CoChart::CP41, 0.84},
                     {CoChart::CP42, 0.86}});
    auto angle = [](double s) { return 90 - std::atan(s) * 57.29578; };
    // Type 1 carries its Froude factor 0.9 + 0.117 F + 0.167 F^2, 0.9 without flow (F = 0).
    const double c1 = 0.70 * 0.9;
    auto between = [&](double s, double c1, double a1, double c2, double a2) {
        return c1 + (c2 - c1) * (angle(s) - a1) / (a2 - a1);
    };
    struct Case {
        int type;
        double slope, expected;
    };
    const Case cases[] = {
        {1, 1.0, c1},                               // vertical abutments
        {2, 0.5, between(0.5, c1, 90, 0.80, 45)},   // 1 and 2.1
        {2, 1.0, 0.80},                             // 2.1 alone
        {2, 1.5, between(1.5, 0.80, 45, 0.82, 27)}, // 2.1 and 2.2
        {3, 1.2, between(1.2, 0.74, 45, 0.76, 34)}, // 3.1 and 3.15
        {3, 1.5, 0.76},                             // 3.15 alone
        {3, 1.8, between(1.8, 0.76, 34, 0.78, 27)}, // 3.15 and 3.2
        {4, 1.0, 0.84},                             // 4.1
        {4, 1.8, between(1.8, 0.84, 45, 0.86, 27)}, // 4.1 and 4.2
        {4, 2.5, between(2.5, 0.86, 27, 1.0, 0)},   // 4.2 and a flat slope
        {1, 2.5, between(2.5, c1, 90, 1.0, 0)},     // 1 and a flat slope
    };
    for (const Case& c : cases) {
        Coefficient k;
        EXPECT_NEAR(k.side(c.type, c.slope), c.expected, 1e-5) << c.type << " " << c.slope;
    }
}

TEST(ContractedOpening, AbutmentTypeOutsideTheTypesIsRejected) {
    constant_charts();
    BridgeCase b;
    b.start_at(6);
    b.data.contracted_low_flow = true;
    b.data.co.left_type = 5;
    b.data.co.left_slope = Real(1.5);
    b.comp.exit_ws = 6;
    BridgeRecords r = b.records();
    const std::vector<std::string> lines = shell_test::fatal_lines([&] { B_D_CO(r); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CONTRACTED OPENING DATA OF THE BRIDGE AT RIVER STATION 1050");
    EXPECT_EQ(lines[1], " LEFT ABUTMENT TYPE 5 IS NOT ONE OF THE TYPES 1 TO 4");
}

TEST(ContractedOpening, WingwallFactorOfVerticalAbutments) {
    constant_charts({{CoChart::KW30, 1.10}, {CoChart::KW45, 1.16}, {CoChart::KW60, 1.30}});
    bool outside = false;
    EXPECT_EQ(co_wingwall_factor(Real(0.5), Real(0.05), Real(0.5), outside), 1);
    EXPECT_EQ(co_wingwall_factor(Real(89.5), Real(0.05), Real(0.5), outside), 1);
    EXPECT_NEAR(co_wingwall_factor(30, Real(0.05), Real(0.5), outside), 1.10, 1e-6);
    EXPECT_NEAR(co_wingwall_factor(45, Real(0.05), Real(0.5), outside), 1.16, 1e-6);
    EXPECT_NEAR(co_wingwall_factor(60, Real(0.05), Real(0.5), outside), 1.30, 1e-6);
    // Between the charts along the angle, to 1 at 90 degrees.
    EXPECT_NEAR(co_wingwall_factor(75, Real(0.05), Real(0.5), outside), 1.15, 1e-5);
    EXPECT_NEAR(co_wingwall_factor(15, Real(0.05), Real(0.5), outside), 1.05, 1e-5);
}

TEST(ContractedOpening, OtherFactorsStayOneWhereTheyDoNotApply) {
    constant_charts({{CoChart::KE, 0.95}, {CoChart::KJ1, 0.9}});
    Coefficient k;
    CoParameters& p = MOD_CO::store().p;
    BridgeRecords r = k.b.records();
    p.e = Real(0.12);
    p.j = 0;
    p.t = 0;
    EXPECT_NEAR(B_CO_T0(r), 1, 1e-6);
    p.e = Real(0.05);
    EXPECT_NEAR(B_CO_T0(r), 0.95, 1e-6);
    // Piers of kind a, and a submerged top of the opening: KT = 1.085 - t / (y + dH).
    MOD_CO::store().co.piers_a = true;
    p.e = 1;
    p.j = Real(0.1);
    p.t = Real(2);
    p.ybar = 5;
    p.dH = Real(1.0);
    EXPECT_NEAR(B_CO_T0(r), 0.9 * (1.085 - 2.0 / 6), 1e-5);
    // A slightly submerged top does not raise the coefficient above 1.
    p.t = Real(0.5);
    EXPECT_NEAR(B_CO_T0(r), 0.9, 1e-6);
}

TEST(ContractedOpening, ContractionLoss) {
    // Q^2 (2 beta - alpha - 2 (Ax/A3)/C + (Ax/A3)^2/C^2) / (Ax^2 62.4).
    const double q = 3000, c = 0.8, ax = 1200, a3 = 600, alpha = 1.1, beta = 1.04;
    const double r = ax / a3;
    const double he = q * q * (2 * beta - alpha - 2 * r / c + r * r / (c * c)) / (ax * ax * 62.4);
    EXPECT_NEAR(B_CO_HE2(Real(q), Real(c), Real(ax), Real(alpha), Real(beta), Real(a3)), he,
                1e-5 * he);
    // Never negative; nothing without areas or coefficient.
    EXPECT_EQ(B_CO_HE2(Real(q), 1, 600, Real(2.0), Real(1.0), 600), 0);
    EXPECT_EQ(B_CO_HE2(Real(q), Real(c), 0, Real(alpha), Real(beta), Real(a3)), 0);
    EXPECT_EQ(B_CO_HE2(Real(q), 0, Real(ax), Real(alpha), Real(beta), Real(a3)), 0);
}

TEST(ContractedOpening, FlowLengthStaysFiniteForDegenerateSides) {
    EXPECT_EQ(B_CO_L_O(0, 10), 0);
    EXPECT_EQ(B_CO_L_O(-5, 10), 0);
    EXPECT_EQ(B_CO_L_O(50, 50), 0);
    const Real rho = B_CO_L_O(100, 40);
    EXPECT_TRUE(std::isfinite(double(rho)));
    EXPECT_GT(rho, 0);
    // Lines that do not move sideways are as long as the reach.
    Fix1<Real, 11> s{}, s2{};
    for (int i = 1; i <= 11; ++i) s(i) = s2(i) = Real(10 * i);
    EXPECT_NEAR(B_CO_L_A(s, s2, 200, 0), 10 * 200, 1e-3);
    EXPECT_NEAR(B_CO_L_A(s, s2, 200, rho), 10 * 200, 1e-3);
}

TEST(ContractedOpening, RelaxationFromTheEighthIteration) {
    BridgeCase b;
    MOD_CO::store.reset();
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    st.relax = Real(0.8);
    b.data.bridge_tolerance = Real(0.001);
    BridgeRecords r = b.records();
    auto iterate = [&](int n) {
        for (int s = 1; s <= 4; ++s) {
            p.prev_ws(s) = 4;
            p.ws(s) = 5;
        }
        p.prev_approach.fill(4);
        p.approach.fill(5);
        return B_CO_ITC(r, n);
    };
    EXPECT_FALSE(iterate(7));
    EXPECT_EQ(p.prev_ws(1), 5) << "before the eighth iteration the new values are taken";
    EXPECT_FALSE(iterate(8));
    EXPECT_NEAR(st.relax, 0.76, 1e-6);
    // z + r (new - z) + (1 - r)(old - z) with z the section's lowest ground (0 here).
    EXPECT_NEAR(p.prev_ws(1), 0.76 * 5 + 0.24 * 4, 1e-5);
    EXPECT_FALSE(iterate(9));
    EXPECT_NEAR(st.relax, 0.722, 1e-6);
    // The twentieth iteration ends it, converged or not.
    EXPECT_TRUE(iterate(20));
    EXPECT_FALSE(st.converged);
}

TEST(ContractedOpening, DeckReachedInMoreThanThreeIterationsStops) {
    BridgeCase b;
    MOD_CO::store.reset();
    MOD_CO::Store& st = MOD_CO::store();
    CoParameters& p = st.p;
    BridgeRecords r = b.records();
    bool stop = false;
    int n = 1;
    for (; n <= 6 && !stop; ++n) {
        p.ws.fill(5);
        p.ws(2) = 11; // above the deck at 10
        p.prev_ws.fill(4);
        p.approach.fill(5);
        p.prev_approach.fill(4);
        stop = B_CO_ITC(r, n);
        if (!stop) {
            EXPECT_EQ(p.prev_ws(2), 10) << "capped at the deck";
        }
    }
    EXPECT_TRUE(stop);
    EXPECT_EQ(n - 1, 4);
}

TEST(ContractedOpening, EndTakesAValidAnswerWithTheHigherApproach) {
    struct Case {
        int selected;
        double approach, eg, ws2;
        bool taken;
    };
    const Case cases[] = {
        {0, 7.5, 8, 6, true},   // higher approach water surface: taken
        {0, 7.0, 8, 6, false},  // not higher than the start: kept but not taken
        {3, 6.5, 8, 6, true},   // the user's choice: taken even when lower
        {3, 7.5, 10, 6, false}, // the energy reaches the deck: not valid
        {3, 7.5, 8, 10, false}, // the upstream face reaches the top of the opening
    };
    for (const Case& c : cases) {
        BridgeCase b;
        U_BR_O(*b.out);
        MOD_CO::store.reset();
        MOD_CO::Store& st = MOD_CO::store();
        st.start_pair.fill(7);
        st.p.approach.fill(Real(c.approach));
        st.p.ws = {Real(6.5), Real(c.ws2), 6, Real(5.5)};
        st.p.C = Real(0.8);
        b.comp.contracted_eg = Real(c.eg);
        b.data.selected_method = c.selected;
        b.out->method = BM::ENERGY;
        BridgeRecords r = b.records();
        B_CO_END(r);
        EXPECT_EQ(b.out->method == BM::CONTRACTED, c.taken) << c.approach << " " << c.eg;
        if (c.taken) {
            EXPECT_EQ(b.out->R(BR::CONTRACTED_CD), Real(0.8));
        }
        EXPECT_TRUE(out_flag(*b.out, BR::CONTRACTED_DONE));
    }
}

// Without chart data the method is not computed: a message names the bridge, and the bridge
// keeps the answer of its other methods.
TEST(ContractedOpening, WithoutChartsTheOtherMethodsAnswerStands) {
    no_charts();
    Geometry g;
    g.low_chord = 30;
    g.road = 32;
    BridgeCase with(g), without(g);
    for (BridgeCase* b : {&with, &without}) {
        b->start_at(6);
        b->comp.exit_ws = 6;
    }
    with.data.contracted_low_flow = true;
    with.run();
    const std::vector<std::string> shown = shell_test::shown_lines();
    without.run();
    EXPECT_TRUE(with.comp.contracted_blocked);
    EXPECT_EQ(with.out->method, BM::ENERGY);
    EXPECT_NEAR(with.WSEL, without.WSEL, 0.001);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2],
              " Contracted-opening method not computed for the bridge at river station 1050");
    EXPECT_FALSE(out_flag(*with.out, BR::CONTRACTED_DONE));
}

// The whole method with charts of constant coefficients through an opening between abutments:
// the iteration settles, the approach sections are computed, and the answer loses energy
// through the opening.
Geometry abutment_geometry() {
    Geometry g;
    g.left = 20;
    g.right = 80;
    g.low_chord = 20;
    g.road = 22;
    return g;
}

// Vertical abutments 60 apart, the method switched on, its two approach sections, and the
// exit section's water surface at `exit_ws`.
void contracted_setup(BridgeCase& b, double exit_ws) {
    b.start_at(6);
    b.comp.exit_ws = Real(exit_ws);
    b.data.contracted_low_flow = true;
    b.data.co.left_type = b.data.co.right_type = 1;
    b.data.co.opening_width = 60;
    b.data.co.left_toe_elevation = b.data.co.right_toe_elevation = -1;
    b.data.co.left_upper_elevation = b.data.co.right_upper_elevation = 30;
    b.data.co.left_length = b.data.co.right_length = 40;
    for (int k = 1; k <= 2; ++k) {
        NodeRecord& n = b.approach_nodes(k);
        n.flow = n.given_flow = b.Q;
        n.reach_len.fill(100);
        n.station = k == 1 ? "1250" : "1150";
        b.comp.approach_step(k) = step_control();
    }
}

TEST(ContractedOpening, IterationSettlesWithCharts) {
    constant_charts({{CoChart::CP1, 0.8}});
    BridgeCase b(abutment_geometry());
    contracted_setup(b, 6);
    b.run();
    ASSERT_TRUE(out_flag(*b.out, BR::CONTRACTED_DONE));
    EXPECT_FALSE(b.comp.contracted_blocked);
    EXPECT_TRUE(MOD_CO::store().converged);
    const Real c = MOD_CO::store().p.C;
    EXPECT_GT(c, 0.5);
    EXPECT_LE(c, 1);
    // The opening's width is the abutments' 60, and the contraction ratio follows from the
    // approach's conveyance: 40 of 100 lies beside the opening.
    EXPECT_NEAR(MOD_CO::store().p.b, 60, 0.01);
    EXPECT_NEAR(MOD_CO::store().p.m, 0.4, 0.05);
    EXPECT_GT(method_ws(*b.out, BM::CONTRACTED, 1), 6);
    EXPECT_GT(b.out->R(BR::APPROACH_FINAL), method_ws(*b.out, BM::CONTRACTED, 1) - 0.5);
}

// An exit water surface below the exit section's ground (a caller that has no water surface
// there) gives no exit state to step from: the method is not computed, a message says why, and
// the bridge keeps its other methods' answer.
TEST(ContractedOpening, ExitSectionWithoutWaterKeepsTheOtherMethodsAnswer) {
    constant_charts({{CoChart::CP1, 0.8}});
    BridgeCase with(abutment_geometry()), without(abutment_geometry());
    contracted_setup(with, -50);
    contracted_setup(without, -50);
    without.data.contracted_low_flow = false;
    with.run();
    const std::vector<std::string> shown = shell_test::shown_lines();
    without.run();
    EXPECT_TRUE(with.comp.contracted_blocked);
    EXPECT_EQ(with.out->method, BM::ENERGY);
    EXPECT_NEAR(with.WSEL, without.WSEL, 0.001);
    EXPECT_GE(method_ws(*with.out, BM::CONTRACTED, 1), 1e38);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2],
              " Contracted-opening method not computed for the bridge at river station 1050");
    EXPECT_EQ(
        shown.back(),
        " The exit section is dry at -50.00; the bridge keeps the answer of its other methods.");
}
