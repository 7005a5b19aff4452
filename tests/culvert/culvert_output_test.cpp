// The output of a culvert node (values just inside its faces, submerged indicators, the reset of
// a node without answer, the records handed to the results file), culvert nodes with gates, and
// the breach notch cut into a road section.
#include "culvert/culvert_output.hpp"
#include "culvert/gated_culvert.hpp"
#include "results/output_records.hpp"
#include "shell/table_search.hpp"
#include "tests/culvert/culvert_fixture.hpp"
#include "tests/results/results_fixture.hpp"
#include "xsection/ground_line.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

namespace {

profile_test::Channel channel(double width) {
    profile_test::Channel ch;
    ch.b = width;
    ch.n = 0.035;
    return ch;
}

// The water surface of section S whose energy is E for flow Q (bisection).
Real ws_for_energy(XS_WORK& xs, XS_RESULT& res, double q, double e, double lo) {
    XS_COMP comp;
    U_XS_C(comp);
    double hi = e;
    for (int i = 0; i < 80; ++i) {
        const double m = (lo + hi) / 2;
        U_XS_O(res);
        HYDPAR(Real(m), Real(q), xs, comp, res);
        (res.S.EG > e ? hi : lo) = m;
    }
    U_XS_O(res);
    HYDPAR(Real(hi), Real(q), xs, comp, res);
    return Real(hi);
}

} // namespace

TEST(CulvertOutput, InsideValuesWithRoadFlowAndTheRecordsOfTheNode) {
    rtest::ResultsModel m(rtest::test_file(), {{}, {NT::CULVERT, 4 + 5, "150", "CULVERT"}, {}}, 1,
                          {{1, 3}});
    NodeCase n;
    GroupSpec s;
    s.rise = 3;
    s.span = 3;
    s.q_tol = 0.001;
    n.add_group(s);
    n.channels(channel(40), 98, 97, 101, 500);
    n.road(104, 60);
    n->node.WEIR_FLOOR = 98;
    const Real E = n.run(500);
    CulvertCase& c = *n;
    ASSERT_TRUE(bool(c.result.WEIR_FLOW));
    // Section 1 at the answer's energy, as the internal-boundary code hands it over.
    ws_for_energy(c.us.xs, c.us.res, 500, E, 98.01);
    OutputBlock loc{};
    U_OP(loc);
    set_ob_first(loc, m.first(2));
    set_ob_prev_first(loc, m.first(1));
    IbResult ib{};
    ib.MAX_US_WS = ib.MAX_US_EG = ib.MAX_DS_WS = ib.MAX_DS_EG = UNSET;
    XS_WORK& xs2 = c.us.xs;
    XS_WORK& xs3 = c.ds.xs;
    CulvertOpening one;
    m.job.set_l(JC::SUBCRITICAL, true);
    C_OUTPUT(true, m.job, m.node(2), m.node(1), m.node(3), loc, one, ib, c, xs2, xs3, c.known,
             m.regime);
    const CulvertResult& r = c.result;
    EXPECT_EQ(r.US_INSIDE_EG, r.RESULT_US_EG);
    EXPECT_LE(r.DS_INSIDE_EG, r.RESULT_US_EG);
    EXPECT_GE(r.US_INSIDE_WS, r.DS_INSIDE_WS);
    EXPECT_NEAR(r.US_WS, c.us.res.S.WSEL, 1e-5);
    EXPECT_NEAR(r.WS_DIFF, std::fabs(r.US_WS - r.DS_WS), 1e-4);
    EXPECT_EQ(bool(c.gres(1).INLET_SUBMERGED), r.US_WS >= c.gres(1).US_INVERT + c.gres(1).RISE);
    EXPECT_EQ(ib.MAX_US_WS, r.US_INSIDE_WS);
    EXPECT_EQ(m.node(2).type, NT::CULVERT);
    // What the results file holds: the total flow and the four inside values.
    const rtest::RawFile f = m.raw();
    const std::int64_t F = m.first(2);
    EXPECT_NEAR(f.r4(F + 2, 2), 500, 1e-3);
    EXPECT_NEAR(f.r4(F + 2, 11), float(r.US_INSIDE_WS), 1e-3);
    EXPECT_NEAR(f.r4(F + 2, 14), float(r.DS_INSIDE_EG), 1e-3);
    EXPECT_NEAR(f.r4(F + 3, 1), float(r.US_EG), 1e-3);
}

TEST(CulvertOutput, ANodeWithoutAnswerKeepsOnlyItsGeometry) {
    rtest::ResultsModel m(rtest::test_file(), {{}, {NT::CULVERT, 4 + 5, "150", "CULVERT"}, {}}, 1,
                          {{1, 3}});
    NodeCase n;
    n.add_group(GroupSpec{});
    n.channels(channel(30), 98, 97, 104, 100);
    n.run(100);
    CulvertCase& c = *n;
    // A warning of the upper half from an earlier answer must not survive.
    c.flags.NODE.warning(100) = FLAG_ON;
    pack_flag_words(c.flags.NODE, c.result.FLAGS);
    OutputBlock loc{};
    U_OP(loc);
    set_ob_first(loc, m.first(2));
    IbResult ib{};
    CulvertOpening one;
    C_OUTPUT(false, m.job, m.node(2), m.node(1), m.node(3), loc, one, ib, c, c.us.xs, c.ds.xs,
             c.known, m.regime);
    for (int k = 1; k <= FW::WORDS; ++k) EXPECT_EQ(c.result.FLAGS(k), 0) << k;
    EXPECT_EQ(c.result.US_WS, UNSET);
    EXPECT_EQ(c.result.RESULT_US_EG, UNSET);
    const CulvertGroupResult& g = c.gres(1);
    EXPECT_EQ(g.Q, UNSET);
    EXPECT_EQ(g.US_EG, UNSET);
    EXPECT_EQ(g.WS(5), UNSET);
    EXPECT_FALSE(bool(g.FULL));
    EXPECT_EQ(g.RISE, Real(4));
    EXPECT_EQ(g.LENGTH, Real(100));
    EXPECT_EQ(g.US_INVERT, Real(100));
}

TEST(CulvertGates, GatesThatPassTheFlowLeaveTheBarrelsClosed) {
    NodeCase n;
    n.add_group(GroupSpec{}); // inverts 100 / 99
    n.channels(channel(30), 98, 97, 100, 10);
    CulvertCase& c = *n;
    c.node.GATES = true;
    c.node.N_GATE = 1;
    GateData& g = c.node.GATE(1);
    g.sill = 99;
    g.opening = 2;
    g.width = 5;
    g.coef = Real(0.6);
    g.orifice = Real(0.8);
    g.he = Real(0.5);
    g.be = 1;
    g.weir_coef = Real(2.6);
    g.n_gates = 1;
    g.active = true;
    c.node.GATE_SILL = 99;
    c.node.WEIR_CREST = 104;
    c.result.ANSWER_EG = 103;
    // At the lowest culvert invert the gate passes 2.6 x 5 x 1 = 13 cfs: more than 10.
    c.work.OPEN = true;
    C_GATE_NO_WEIR_CHECK(n.job, 10, n.node, c);
    EXPECT_FALSE(bool(c.work.OPEN));
    EXPECT_FALSE(bool(c.work.GATE_ITER));
    // An answer at or below the sill changes nothing.
    c.work.OPEN = true;
    c.result.ANSWER_EG = Real(98.5);
    C_GATE_NO_WEIR_CHECK(n.job, 10, n.node, c);
    EXPECT_TRUE(bool(c.work.OPEN));
    // More flow than the gate passes at the lowest invert, but not more than at the crest: the
    // gates take it all.
    c.result.ANSWER_EG = 103;
    C_GATE_NO_WEIR_CHECK(n.job, 50, n.node, c);
    EXPECT_TRUE(bool(c.work.GATE_ITER));
    EXPECT_FALSE(bool(c.work.OPEN));
}

TEST(CulvertGates, BarrelsRoadAndGatesShareTheFlow) {
    // A node named "WITH_GATE": its default gate (5 x 5 ft, sill 25) runs as a submerged
    // orifice under the tailwater.
    const double Q = 700, crest = 104, width = 50, tw = 101;
    NodeCase n;
    n.node.node_name = "WITH_GATE";
    GroupSpec s;
    s.q_tol = 0.001;
    n.add_group(s);
    n.channels(channel(40), 98, 97, tw, Q);
    n.road(crest, width);
    CulvertCase& c = *n;
    c.node.WEIR_FLOOR = 98;
    const Real E = n.run(Q);
    const WeirSearch& sr = c.work.SEARCH;
    ASSERT_TRUE(bool(c.work.GATE_ITER));
    EXPECT_GT(sr.QG, 0);
    EXPECT_LE(std::fabs(1 - (sr.QWG + c.work.Q_CULVERT) / Q), 20 * 0.001);
    const double qg = 0.8 * 5 * 5 * std::sqrt(64.4 * (E - tw));
    EXPECT_NEAR(sr.QG, qg, 0.02 * qg);
    if (sr.QW > 0) {
        EXPECT_NEAR(sr.QW, 2.6 * width * std::pow(E - crest, 1.5), 0.02 * sr.QW);
    }
}

TEST(CulvertRoad, ABreachCutsItsNotchIntoTheRoad) {
    reset_culvert();
    for (const bool inside : {true, false}) {
        CulvertNode node{};
        RoadWeir road{};
        xs_test::make_section(road.xs, {{0, 105}, {100, 105}}, 0, 100, {{0, 0.05}});
        xs_test::prepare(road.xs);
        road.weir.L2 = true;
        // Centre, bottom width, bottom elevation, side slopes of 2 horizontal per vertical.
        node.BREACH(1) = inside ? 50 : 5;
        node.BREACH(2) = inside ? 10 : 20;
        node.BREACH(3) = 100;
        node.BREACH(4) = node.BREACH(5) = 2;
        C_WI_LEV_BREACH(node, road);
        const SE_LINE& g = road.xs.PS(1);
        auto at = [&](double x) {
            Real slope = 0;
            return double(
                YINT(Span1<const Real>(g.STA), Span1<const Real>(g.ELEV), g.N, Real(x), slope));
        };
        if (inside) {
            // The notch walls meet the road at 35 and 65.
            EXPECT_NEAR(at(20), 105, 1e-4);
            EXPECT_NEAR(at(40), 102.5, 1e-4);
            EXPECT_NEAR(at(50), 100, 1e-4);
            EXPECT_NEAR(at(60), 102.5, 1e-4);
            EXPECT_NEAR(at(80), 105, 1e-4);
        } else {
            // The left corner lies outside the road: a vertical wall at its end.
            EXPECT_NEAR(at(0.5), 100, 1e-4);
            EXPECT_NEAR(at(10), 100, 1e-4);
            EXPECT_NEAR(at(20), 102.5, 1e-4);
            EXPECT_NEAR(at(60), 105, 1e-4);
        }
        EXPECT_NEAR(road.xs.ELEV.LOWEST(1), 100, 1e-4);
        EXPECT_EQ(road.xs.PS(0).N, g.N);
        EXPECT_FALSE(bool(road.weir.L2));
    }
    // A breach marked as cut already changes nothing.
    CulvertNode node{};
    node.BREACH_INT = 1;
    RoadWeir road{};
    xs_test::make_section(road.xs, {{0, 105}, {100, 105}}, 0, 100, {{0, 0.05}});
    C_WI_LEV_BREACH(node, road);
    EXPECT_EQ(road.xs.PS(1).N, 2);
}
