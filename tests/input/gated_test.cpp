// Inline structures with gate groups and a rating-curve gate, inline connections, and lateral
// structures with the set-up that places them along their reach.
#include "input/structure_rows.hpp"
#include "read_harness.hpp"
#include "shell/run_summary.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

std::string first_line(const reading::Result& r) {
    return r.lines().empty() ? "" : r.lines()[0];
}

fixture::Gate sluice_gate(const std::string& name, double invert, std::vector<double> centres) {
    fixture::Gate g;
    g.name = name;
    g.height = 6;
    g.width = 10;
    g.invert = invert;
    g.openings = int(centres.size());
    g.values[0] = 0.6;
    g.values[1] = 0.8;
    g.values[6] = 7.5;
    g.switch_2 = true;
    g.options[2] = true;
    g.option_integer = 3;
    g.value_8 = 0.25;
    g.centres = std::move(centres);
    g.settings = {{2, 3.5}, {1, 6}};
    return g;
}

// An inline structure at node 3 with two sluice gates and a rating-curve gate.
fixture::Node inline_weir() {
    fixture::Node n = structures::structure_node(fixture::INLINE_NODE, "2450", 100);
    fixture::InlineStructure& w = n.inline_structure;
    w.weir.coefficient = 3.1;
    w.gates = true;
    w.values[0] = 1;
    w.values[3] = 4;
    w.gate_groups = {sluice_gate("Left", 96, {60, 72}), sluice_gate("Right", 96.5, {108})};
    fixture::Gate curve;
    curve.name = "Radial";
    curve.rating = true;
    curve.height = 4;
    curve.invert = 97;
    curve.axis = {98, 100, 102};
    curve.curves = {{1.0, {0, 150, 400}}, {2.0, {0, 220, 600}}};
    curve.centres = {90};
    curve.settings = {{1, 2}, {1, 4}};
    w.gate_groups.push_back(curve);
    w.section = structures::section(98.5);
    return n;
}

TEST(Gated, AnInlineStructureReadsItsWeirGatesRatingCurveAndSection) {
    const Model m = structures::with_node(structures::reach(), 3, inline_weir());
    const fixture::Written w = fixture::write_model(m);
    // A rating-curve gate of 3 axis values and 2 curves: its header, the sizes, one axis line,
    // a value line and a table line per curve, the settings and the centre stations.
    EXPECT_EQ(w.marks.at("node 3 section 1 lists") - w.marks.at("node 3 gate 3"), 10);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.type, NT::INLINE);
    EXPECT_EQ(node.kind_index, 1);
    EXPECT_EQ(node.xs_slot, 3);
    EXPECT_TRUE(r.job.l(JC::HAS_INLINE));
    EXPECT_EQ(d.NODE(4).result_offset - node.result_offset, INLINE_ROWS + 3);
    EXPECT_EQ(r.job.i(JC::INLINE_READ), 1);

    const IwRecord& rec = d.IW_DATA(1);
    EXPECT_EQ(rec.F.weir, 1);
    EXPECT_EQ(rec.F.node, 3);
    EXPECT_EQ(rec.F.n_gate, 3);
    EXPECT_EQ(rec.F.column, 1);
    EXPECT_EQ(rec.W(IW::W_INDEX), 1);
    EXPECT_TRUE(rec.l(IW::W_GATE_SWITCH));
    EXPECT_FALSE(rec.l(IW::W_CONN_SWITCH));
    EXPECT_EQ(rec.R(IW::R_VALUE), Real(1));
    EXPECT_EQ(rec.R(IW::R_VALUE + 3), Real(4));
    EXPECT_EQ(d.WEIR_DATA(1).a1, Real(3.1));
    EXPECT_EQ(d.WEIR_DATA(1).coef, d.weir_default_work) << "the inline-weir exponent";

    const GateGroup& left = rec.F.gate(1);
    EXPECT_EQ(left.name, "Left");
    EXPECT_EQ(left.column, 1);
    EXPECT_EQ(left.full_opening, Real(6));
    EXPECT_EQ(left.opening, Real(6));
    EXPECT_EQ(left.width, Real(10));
    EXPECT_EQ(left.top, Real(102));
    EXPECT_EQ(left.ref_elev, Real(102));
    EXPECT_EQ(left.derived_elev, Real(96));
    EXPECT_EQ(left.n_gates, 2);
    EXPECT_EQ(left.value_1, Real(0.6));
    EXPECT_EQ(left.value_2, Real(0.8));
    EXPECT_EQ(left.value_3_7(5), Real(7.5));
    EXPECT_EQ(left.value_8, Real(0.25));
    EXPECT_TRUE(bool(left.switch_2));
    EXPECT_TRUE(bool(left.option(3)));
    EXPECT_EQ(left.option_i, 3);
    EXPECT_EQ(left.exponent, d.gate_default_work);
    // An inline structure's centre stations stay as read.
    EXPECT_EQ(left.centre(2), Real(72));
    EXPECT_EQ(rec.F.gate(2).column, 2);
    EXPECT_EQ(MOD_PROFILE.gate(1, 1), Real(3.5));
    EXPECT_EQ(MOD_PROFILE.gate_int(1, 1), 2);
    EXPECT_EQ(MOD_PROFILE.gate(2, 3), Real(4));

    const GateGroup& radial = rec.F.gate(3);
    EXPECT_TRUE(bool(radial.has_rating));
    EXPECT_EQ(radial.rating, 1);
    EXPECT_EQ(radial.top, Real(0)) << "a rating-curve gate has no top";
    const GateRcRecord& curve = d.GATE_RC_DATA(1);
    EXPECT_EQ(curve.NA, 3);
    EXPECT_EQ(curve.NB, 2);
    EXPECT_EQ(curve.A(3), Real(102));
    EXPECT_EQ(curve.B(2), Real(2));
    EXPECT_EQ(curve.TBL(2, 1), Real(150));
    EXPECT_EQ(curve.TBL(3, 2), Real(600));
}

TEST(Gated, InlineRowsFlowDistributionSimpleConnectionsAndTables) {
    // Flow-distribution output at its section: 25 rows and one per gate group.
    fixture::Node n = inline_weir();
    n.inline_structure.section.flow_distribution = true;
    n.inline_structure.section.slices[1] = 4;
    auto r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.NODE(4).result_offset - MOD_DATA.NODE(3).result_offset, 28);

    // Without the gate switch the groups are neither read nor counted.
    n = inline_weir();
    n.inline_structure.gates = false;
    r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.NODE(4).result_offset - MOD_DATA.NODE(3).result_offset, INLINE_ROWS);

    // A simple connection has no section of its own once its section is read.
    n = inline_weir();
    n.inline_structure.weir.simple = true;
    n.inline_structure.weir.positive = 50;
    n.inline_structure.weir.negative = 40;
    n.inline_structure.weir.minimum = 99;
    r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.NODE(3).xs_slot, 0);
    const WeirRecord& weir = MOD_DATA.WEIR_DATA(1);
    EXPECT_EQ(weir.c1_work, Real(50));
    EXPECT_EQ(weir.c2_work, Real(40));
    EXPECT_EQ(weir.c3, Real(99));
    EXPECT_TRUE(MOD_DATA.IW_DATA(1).l(IW::W_SIMPLE));

    // The hydraulic-table switch makes it a node of type 11; steady reads no table lines.
    n = inline_weir();
    n.inline_structure.tables = true;
    r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.NODE(3).type, NT::CONN_INLINE_11);
}

TEST(Gated, TwelveProfilesTakeThreeLinesOfGateSettings) {
    Model m = structures::with_node(structures::reach(), 3, inline_weir());
    for (int p = 3; p <= 12; ++p) m.profiles.push_back({"PF " + std::to_string(p), {{900, 1}}});
    for (auto& b : {&m.reaches[0].upstream, &m.reaches[0].downstream})
        b->boundary.assign(12, fixture::normal_depth(0.002));
    fixture::Gate& g = m.reaches[0].nodes[2].inline_structure.gate_groups[0];
    for (int p = 1; p <= 12; ++p) g.settings.push_back({p, 0.5 * p});
    g.settings.erase(g.settings.begin(), g.settings.begin() + 2);
    const fixture::Written w = fixture::write_model(m);
    // Header, coefficients, options, 3 lines of settings, centre count, centres.
    EXPECT_EQ(w.marks.at("node 3 gate 2") - w.marks.at("node 3 gate 1"), 8);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_PROFILE.gate(12, 1), Real(6));
    EXPECT_EQ(MOD_PROFILE.gate_int(11, 1), 11);
}

TEST(Gated, AnInlineConnectionLinksItsTwoPlacesAtTheEndOfReading) {
    Model m = structures::reach(6);
    fixture::Node n = inline_weir();
    n.type = fixture::INLINE_CONNECTION_NODE;
    fixture::InlineStructure& w = n.inline_structure;
    w.connection = true;
    w.nodes[0] = 2;
    w.nodes[1] = 8;
    w.per_profile = true;
    w.connection_real = 0.4;
    w.connection_values = {11, 22};
    w.navigation = true;
    w.navigation_integer = 2;
    w.navigation_real = 101.5;
    w.navigation_values = {101, 102};
    m = structures::with_node(m, 3, n);
    m.reaches[0].nodes.push_back(fixture::storage_area("Basin", {100, 101}, {{95, 0}, {104, 50}}));
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    EXPECT_EQ(d.NODE(3).special_index, 1);
    const IwRecord& rec = d.IW_DATA(1);
    EXPECT_EQ(rec.W(IW::W_CONN_NODE), 2);
    EXPECT_EQ(rec.W(IW::W_CONN_INDEX), 1);
    EXPECT_EQ(rec.R(IW::R_CONN_REAL), Real(0.4));
    EXPECT_EQ(rec.W(IW::W_NAV_INT), 2);
    EXPECT_EQ(MOD_PROFILE.inline_a(2, 1), Real(22));
    EXPECT_EQ(MOD_PROFILE.inline_b(1, 1), Real(101));
    // The first place is a cross section (no structure), the second the storage area.
    EXPECT_EQ(rec.F.us_storage, 0);
    EXPECT_FALSE(bool(rec.F.us_is_storage));
    EXPECT_EQ(rec.F.ds_storage, 1);
    EXPECT_TRUE(bool(rec.F.ds_is_storage));
    EXPECT_EQ(MOD_SPEC.rec(1).conn_node(2), 8);
    EXPECT_TRUE(bool(d.NODE(2).connection_end));
    EXPECT_EQ(d.NODE(8).special_index, 1);
}

// A lateral weir at node 3, 1200 ft long, starting 100 ft below the section before it, with its
// flow going into the storage area at the end of the reach.
fixture::Node lateral_weir() {
    fixture::Node n = structures::structure_node(fixture::LATERAL_NODE, "2400", 0);
    fixture::LateralStructure& w = n.lateral;
    w.weir.coefficient = 2.0;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{5000, 104}, {6200, 106}};
    w.value_1 = 7;
    w.settings_integers[0] = 2;
    w.settings_real = 0.5;
    return n;
}

Model lateral_model(const fixture::Node& lateral, int sections = 8) {
    Model m = structures::with_node(structures::reach(sections), 3, lateral);
    m.reaches[0].nodes.push_back(fixture::storage_area("Pond", {100, 101}, {{95, 0}, {104, 50}}));
    return m;
}

TEST(Gated, ALateralWeirSpansTheSectionsOfItsReach) {
    const auto r = reading::read_model(lateral_model(lateral_weir()));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.type, NT::LATERAL);
    EXPECT_EQ(node.xs_slot, 0);
    EXPECT_EQ(node.kind_index, 1);
    EXPECT_TRUE(r.job.l(JC::HAS_LATERAL));
    // Four rows; the section after it takes its first offset from the section before it.
    EXPECT_EQ(node.result_offset, d.NODE(2).result_offset + 12);
    EXPECT_EQ(d.NODE(4).result_offset, node.result_offset + LATERAL_ROWS);
    EXPECT_EQ(d.NODE(4).prev_result_offset, d.NODE(2).result_offset);

    const LwRecord& w = d.LW_DATA(1);
    EXPECT_EQ(w.F.node, 3);
    EXPECT_EQ(w.F.weir, 1);
    EXPECT_EQ(d.WEIR_DATA(1).coef, d.weir_default) << "the lateral-weir exponent";
    EXPECT_TRUE(bool(w.F.storage_switch));
    EXPECT_EQ(w.F.storage, 1);
    EXPECT_TRUE(w.l(LW::W_NEW_FORMAT));
    EXPECT_EQ(w.R(LW::R_VALUE_1), Real(7));
    // The headwater table: the section before it at -100, then every 500 ft until a section
    // lies at or beyond the weir's end (1200 <= 1400 + 0.1).
    ASSERT_EQ(w.W(LW::W_HW_N), 4);
    const Real distances[] = {-100, 400, 900, 1400};
    const int hw_nodes[] = {2, 4, 5, 6};
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(w.R(LW::R_HW_DIST + e), distances[e]) << e;
        EXPECT_EQ(w.W(LW::W_HW_NODE + e), hw_nodes[e]) << e;
    }
    // The segments between the interior sections, and the working crest with their stations.
    ASSERT_EQ(w.W(LW::W_SEGMENT_N), 4);
    const Real combined[] = {0, 400, 900, 1200};
    for (int q = 0; q < 4; ++q) EXPECT_EQ(w.R(LW::R_SEGMENT + q), combined[q]) << q;
    ASSERT_EQ(w.W(LW::W_WORK_N), 4);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(w.R(LW::R_WORK_STA + q), combined[q]) << q;
    EXPECT_NEAR(w.R(LW::R_WORK_ELEV + 1), 104 + 2.0 * 400 / 1200, 1e-4);
    EXPECT_NEAR(w.R(LW::R_WORK_ELEV + 2), 105.5, 1e-4);
    // Segment 1 lies below the first section; every other one below the first entry not before
    // its start. The storage area takes all the tailwater.
    const int seg_nodes[] = {2, 4, 5};
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(w.W(LW::W_SEG_HW_NODE + q), seg_nodes[q]) << q;
        EXPECT_EQ(w.W(LW::W_SEG_HW_CODE + q), q + 1) << q;
    }
    EXPECT_EQ(w.W(LW::W_SEG_TW_NODE + 199), 1);
    EXPECT_EQ(w.W(LW::W_SEG_TW_CODE + 5), 1);
    EXPECT_EQ(w.W(LW::W_TW_NODE + 99), 1);
    // The crest summary.
    EXPECT_EQ(w.R(LW::R_CREST_HIGH), Real(106));
    EXPECT_EQ(w.R(LW::R_CREST_LOW), Real(104));
    EXPECT_EQ(w.R(LW::R_GATE_LOW), UNSET);
    // The run-level settings of the last lateral structure read.
    EXPECT_TRUE(bool(d.lateral_settings.present));
    EXPECT_EQ(d.lateral_settings.ints(1), 2);
    EXPECT_TRUE(bool(d.lateral_settings.not_per_profile));
}

TEST(Gated, GatesCulvertsAndARatingCurveOfALateralStructure) {
    fixture::Node n = lateral_weir();
    fixture::LateralStructure& w = n.lateral;
    w.crest = {{1000, 104}, {2200, 104}};
    fixture::Gate left = sluice_gate("North", 101, {1250});
    left.crest_cut = true;
    fixture::Gate right = sluice_gate("South", 100, {1500, 1520});
    right.crest_cut = true;
    w.gate_groups = {left, right};
    w.culverts = true;
    w.culvert_fields[1] = 1;
    for (int g = 0; g < 3; ++g)
        w.culvert_groups.push_back(
            structures::box_culvert("Pipe " + std::to_string(g), 99, 98.5, 1));
    w.culvert_groups[0].centre_lines = {{1100, 1105}};
    w.rating = true;
    w.rating_with_weir = true;
    w.rating_form = false;
    w.rating_curve = {{100, 0}, {104, 250}, {106, 900}};
    const auto r = reading::read_model(lateral_model(n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    // 4 + 2 gate groups + 5 x 3 culvert groups + 3 for the rating curve.
    EXPECT_EQ(d.NODE(4).result_offset - d.NODE(3).result_offset, 24);
    const LwRecord& lw = d.LW_DATA(1);
    // Gate and culvert stations are measured from the first crest station.
    EXPECT_EQ(lw.F.gate(1).centre(1), Real(250));
    EXPECT_EQ(lw.F.gate(2).centre(2), Real(520));
    EXPECT_EQ(lw.F.gate(1).exponent, d.gate_default) << "the lateral-gate exponent";
    EXPECT_EQ(lw.W(LW::W_CULVERT_N), 3);
    EXPECT_FALSE(lw.l(LW::W_CULVERT_1));
    EXPECT_TRUE(lw.l(LW::W_CULVERT_2));
    EXPECT_EQ(lw.F.culvert(1).R(CLV::R_CL_US), Real(100));
    EXPECT_EQ(lw.F.culvert(1).R(CLV::R_CL_DS), Real(105));
    EXPECT_EQ(lw.F.culvert(3).F.name, "Pipe 2");
    // The rating curve in the abscissae of its form.
    EXPECT_EQ(lw.W(LW::W_RC_N), 3);
    EXPECT_EQ(lw.R(LW::R_RC_X2 + 2), Real(106));
    EXPECT_EQ(lw.R(LW::R_RC_Q + 1), Real(250));
    EXPECT_EQ(lw.R(LW::R_RC_X1 + 2), Real(0));
    // The crest summary: the gates are lower than the crest and cut three openings.
    EXPECT_EQ(lw.R(LW::R_GATE_LOW), Real(100));
    EXPECT_EQ(lw.R(LW::R_CREST_LOW), Real(100));
    EXPECT_EQ(lw.R(LW::R_CREST_HIGH), Real(104));
    EXPECT_TRUE(lw.l(LW::W_OPENING_SWITCH));
    EXPECT_EQ(lw.W(LW::W_OPENING_N), 3);
    EXPECT_EQ(lw.R(LW::R_EDGE_LEFT), Real(245));
    EXPECT_EQ(lw.R(LW::R_EDGE_RIGHT + 2), Real(525));
}

TEST(Gated, AStructureWithoutWeirFlowGetsACrestNoWaterReaches) {
    // A rating-curve outlet without a weir reads no crest points.
    fixture::Node n = lateral_weir();
    n.lateral.rating = true;
    n.lateral.rating_curve = {{100, 0}, {105, 300}};
    const fixture::Written w = fixture::write_model(lateral_model(n));
    EXPECT_EQ(w.marks.count("node 3 crest"), 0u);
    auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    const LwRecord& lw = MOD_DATA.LW_DATA(1);
    EXPECT_EQ(lw.W(LW::W_CREST_N), 2);
    EXPECT_EQ(lw.R(LW::R_CREST_ELEV), Real(3e38));
    // Placed on its reach it spans the section's reach length, and its table ends at the
    // first section after it.
    EXPECT_EQ(lw.R(LW::R_CREST_STA + 1), Real(500));
    EXPECT_EQ(lw.W(LW::W_HW_N), 2);

    // A simple connection gets that crest even when it gives crest points.
    n = lateral_weir();
    n.lateral.weir.simple = true;
    r = reading::read_model(lateral_model(n));
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.LW_DATA(1).W(LW::W_CREST_N), 2);
    EXPECT_EQ(MOD_DATA.WEIR_DATA(1).c1_work, MOD_DATA.WEIR_DATA(1).c1);
}

// A simple connection or a rating curve takes the river's stage at the structure, weighted
// between the sections before and after it by its place on the reach length between them: a
// structure h past the section before it, on a length L, gives that section the weight
// (L - h) / L. The receiving reach's lengths have no part in it. Section tables given in the
// file place it the same way by their first two distances (a and b about the structure's
// start: the weight b / (b - a)); a table whose first two sections do not bracket the start
// cannot place it (a weight below 0 in the table: the length error).
TEST(Gated, TheHeadwaterWeightIsTheStructuresPlaceBetweenItsSections) {
    using Table = std::vector<std::pair<int, double>>;
    struct Case {
        const char* what;
        bool simple;
        int kind;             // which of the section's three reach lengths spans the reach
        double lengths[3];    // of the section before the structure: left, channel, right
        double distance;      // of the structure past that section
        bool receiving_reach; // a rating curve into the reach's own lower sections
        Table table;          // the headwater table given in the file: (node, distance)
        double weight;
    };
    const Case cases[] = {
        {"a fifth of the way along", true, 3, {500, 500, 500}, 100, false, {}, 0.8},
        {"at the section before it", true, 3, {500, 500, 500}, 0, false, {}, 1},
        {"half way", false, 3, {500, 500, 500}, 250, false, {}, 0.5},
        {"at the section after it", false, 3, {500, 500, 500}, 500, false, {}, 0},
        {"a length that is not whole", true, 3, {150.5, 150.5, 150.5}, 37.625, false, {}, 0.75},
        {"along the left overbank", true, 2, {400, 500, 600}, 100, false, {}, 0.75},
        {"along the right overbank", false, 4, {400, 500, 600}, 450, false, {}, 0.25},
        {"into a receiving reach", false, 3, {500, 500, 500}, 100, true, {}, 0.8},
        {"by a table in the file", true, 3, {500, 500, 500}, 0, false, {{2, -100}, {4, 400}}, 0.8},
        {"by a table, a quarter of the way",
         false,
         3,
         {500, 500, 500},
         0,
         false,
         {{2, -150}, {4, 450}, {5, 950}},
         0.75},
        {"by a table that starts past it",
         true,
         3,
         {500, 500, 500},
         0,
         false,
         {{2, 50}, {4, 550}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Node n = lateral_weir();
        fixture::LateralStructure& w = n.lateral;
        w.headwater_kind = c.kind;
        w.headwater_distance = c.distance;
        if (c.simple) {
            w.weir.simple = true;
        } else {
            w.rating = true;
            w.rating_curve = {{100, 0}, {105, 300}};
        }
        if (c.receiving_reach) {
            w.tailwater_storage = false;
            w.tailwater_reach = true;
            w.tailwater_reference = 5;
            w.tailwater_distance = 50;
        }
        if (!c.table.empty()) {
            w.tables = true;
            w.headwater_table = c.table;
        }
        Model m = lateral_model(n);
        for (int k = 0; k < 3; ++k) m.reaches[0].nodes[1].lengths[k] = c.lengths[k];
        const auto r = reading::read_model(m);
        if (c.weight < 0) {
            ASSERT_FALSE(r.read());
            EXPECT_EQ(shell_test::shown_lines().at(0), "For the Lateral weir at station 2400");
            continue;
        }
        ASSERT_TRUE(r.read()) << first_line(r);
        const LwRecord& lw = MOD_DATA.LW_DATA(1);
        EXPECT_EQ(lw.W(LW::W_HW_N), c.table.empty() ? 2 : int(c.table.size()));
        EXPECT_NEAR(lw.R(LW::R_HW_FRACTION), c.weight, 1e-6);
    }
}

TEST(Gated, SectionTablesGivenInTheFileAreMeasuredFromTheCrest) {
    fixture::Node n = lateral_weir();
    fixture::LateralStructure& w = n.lateral;
    w.tables = true;
    w.tailwater_storage = false;
    w.tailwater_reach = true;
    w.tailwater_reference = 5;
    w.headwater_table = {{2, 4900}, {4, 5400}, {5, 6300}};
    w.tailwater_table = {{5, 5100}, {6, 5600}};
    const auto r = reading::read_model(lateral_model(n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const LwRecord& lw = MOD_DATA.LW_DATA(1);
    EXPECT_EQ(lw.R(LW::R_HW_DIST), Real(-100));
    EXPECT_EQ(lw.R(LW::R_HW_DIST + 2), Real(1300));
    EXPECT_EQ(lw.R(LW::R_TW_DIST + 1), Real(600));
    EXPECT_TRUE(bool(MOD_DATA.NODE(6).lateral_tie)) << "the second tailwater section";
    // Segments split at the interior sections of both sides.
    ASSERT_EQ(lw.W(LW::W_SEGMENT_N), 3);
    EXPECT_EQ(lw.R(LW::R_SEGMENT + 1), Real(400));
}

TEST(Gated, LateralStructuresThatDoNotFitTheirReachAreAllReportedBeforeTheRunEnds) {
    // Both start farther below their upstream section than the next section lies.
    fixture::Node first = lateral_weir();
    first.lateral.headwater_distance = 600;
    fixture::Node second = first;
    second.station = "1400";
    Model m = lateral_model(first);
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 5, second);
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.stop.has_value());
    EXPECT_NE(r.stop->outcome, plat::Outcome::FatalStop) << "the run finishes with its failure";
    EXPECT_EQ(
        shell_test::shown_lines(),
        (std::vector<std::string>{"For the Lateral weir at station 2400",
                                  "in reach Main             in river "
                                  "Cedar Creek",
                                  "the distance to the upstream cross section is greater than",
                                  "cross section length.  The distance to the upstream cross",
                                  "should be made shorter", "", "Length error also at station 1400",
                                  "in reach Main             in river Cedar Creek"}));
}

// The run-level settings that every lateral structure's record gives hold once for the model:
// the last structure's stand, and settings of an earlier one that differ are said, naming both
// records and both sets.
TEST(Gated, TheLastLateralSettingsHoldForEveryStructureAndOtherSettingsAreSaid) {
    fixture::Node first = lateral_weir();
    fixture::Node second = first;
    second.station = "1400";
    second.lateral.settings_integers[0] = 3;
    second.lateral.settings_real = 0.25;
    fixture::Node same = second;
    same.station = "900";
    Model m = lateral_model(first);
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 5, second);
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 7, same);
    const fixture::Written w = fixture::write_model(m);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.lateral_settings.ints(1), 3);
    const std::string file = reading::test_file(".g01");
    auto place = [&](int node, const char* station) {
        return "record " +
               std::to_string(w.marks.at("node " + std::to_string(node) + " settings") + 1) +
               ", columns 1-40 of " + file + ", the lateral structure at river station " + station +
               " in reach Main";
    };
    // Said once: the third structure's settings are those in force already.
    EXPECT_EQ(RUN_SUMMARY::data().said,
              (std::vector<std::string>{
                  " Warning: " + place(3, "2400") +
                  ": the set of lateral settings 2 0 0 0 0.5 is taken as 3 "
                  "0 0 0 0.25, those of the lateral structure read after it (" +
                  place(6, "1400") + "): one set holds for every lateral structure"}));
}

TEST(Gated, AZeroReachLengthCannotPlaceATailwaterAndIsALengthError) {
    fixture::Node n = lateral_weir();
    n.lateral.tailwater_storage = false;
    n.lateral.tailwater_reach = true;
    n.lateral.tailwater_reference = 9; // the last section: no length below it
    const auto r = reading::read_model(lateral_model(n));
    ASSERT_TRUE(r.stop.has_value());
    ASSERT_FALSE(shell_test::shown_lines().empty());
    EXPECT_EQ(shell_test::shown_lines()[0], "For the Lateral weir at station 2400");
}

TEST(Gated, AStructureMaySpanOneHundredSectionsButNotMore) {
    for (const auto& [length, read] : {std::pair{49000.0, true}, std::pair{49450.0, false}}) {
        fixture::Node n = lateral_weir();
        n.lateral.crest = {{0, 104}, {length, 104}};
        const auto r = reading::read_model(lateral_model(n, 104));
        if (read) {
            ASSERT_TRUE(r.read()) << first_line(r);
            EXPECT_EQ(MOD_DATA.LW_DATA(1).W(LW::W_HW_N), 100);
        } else {
            EXPECT_EQ(r.lines(), (std::vector<std::string>{
                                     "Lateral weir at station 2400     \"spans\" too many cross "
                                     "sections",
                                     "Program aborted in subroutine MD_LAT_W"}));
        }
    }
}

} // namespace

namespace {
// A weir coefficient no weir has (0 to 10: a weir's lies near 3, 1.7 in metric units) stops
// the reading naming the value, its record and file: one of 99999999 passed any flow at no head.
TEST(Gated, AWeirCoefficientNoWeirHasIsRefused) {
    for (double coefficient : {99999999.0, -3.1, 10.5}) {
        SCOPED_TRACE(coefficient);
        fixture::Node n = inline_weir();
        n.inline_structure.weir.coefficient = coefficient;
        const auto r = reading::read_model(structures::with_node(structures::reach(), 3, n));
        const std::vector<std::string> lines = r.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), " An error occured while reading weir information");
        EXPECT_EQ(lines[lines.size() - 2].rfind(" The weir coefficient ", 0), 0u)
            << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), " is not between 0 and 10, where weir coefficients lie");
    }
    for (double coefficient : {0.0, 10.0}) {
        fixture::Node n = inline_weir();
        n.inline_structure.weir.coefficient = coefficient;
        EXPECT_TRUE(reading::read_model(structures::with_node(structures::reach(), 3, n)).read());
    }
}
} // namespace
