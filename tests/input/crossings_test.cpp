// Crossings read into their stores: a bridge with piers and a contracted opening, a culvert node
// with two groups (one of them a user-defined shape), a multiple opening with two bridges, a
// culvert and a conveyance opening, the culvert-crossing marker, the hydraulic-table parameters
// and the pier outlines.
#include "input/read_bridge.hpp"
#include "input/read_sections.hpp"
#include "input/structure_rows.hpp"
#include "read_harness.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;
constexpr Real FAR = static_cast<Real>(3.4e38);

std::string first_line(const reading::Result& r) {
    return r.lines().empty() ? "" : r.lines()[0];
}

// A bridge with piers at node 3 (river station 2450): a contracted opening, a section with
// piers per face (the second with its own deck line), one rectangular pier on face 1 and one
// tapering pier on face 2.
fixture::Node pier_bridge() {
    fixture::Node n = structures::structure_node(fixture::BRIDGE_NODE, "2450", 50);
    fixture::Crossing& c = n.crossing;
    c.bounding[0] = structures::section(99);
    c.bounding[1] = structures::section(98.5);
    fixture::Weir deck_weir;
    deck_weir.coefficient = 2.6;
    deck_weir.design_head = 1.5;
    c.weirs = {deck_weir};
    fixture::Bridge b = structures::bridge(98.8);
    b.piers = true;
    b.method = 2;
    b.sluice_table = true;
    b.iterations = 30;
    b.contracted = true;
    for (int i = 1; i <= 19; ++i) b.contracted_reals.push_back(i);
    b.contracted_ints = {21, 22};
    b.contracted_logicals.assign(12, false);
    b.contracted_logicals[0] = b.contracted_logicals[3] = b.contracted_logicals[11] = true;
    b.contracted_logicals[7] = true; // logical 8, first of the fourth record
    b.yarnell_k = 0.9;
    b.drag = 1.2;
    b.own_deck[1] = true;
    b.faces[0].clipping = {{10, 20}, {160, 170}};
    b.faces[0].pier_ground = {{0, 112}, {90, 99}, {180, 112}};
    b.faces[1].pier_ground = {{0, 111}, {90, 98}, {180, 111}};
    b.faces[1].pier_clipping = {{5, 15}};
    b.faces[1].pier_deck = {{0, 113}, {180, 113}};
    fixture::Pier rectangle;
    rectangle.faces[0] = {50, {{2, 0}, {2, 10}}};
    rectangle.faces[1] = {60, {{4, 0}, {3, 2}, {5, 4}, {2, 6}}};
    b.pier_list = {rectangle};
    c.bridges = {b};
    return n;
}

void expect_line(const PierLineRecord& p, int line, const std::vector<std::pair<Real, Real>>& pts) {
    ASSERT_EQ(p.NPT(line), int(pts.size())) << "line " << line;
    for (int q = 1; q <= int(pts.size()); ++q) {
        EXPECT_EQ(p.PTS(q, 1, line), pts[std::size_t(q - 1)].first) << "line " << line << " " << q;
        EXPECT_EQ(p.PTS(q, 2, line), pts[std::size_t(q - 1)].second) << "line " << line << " " << q;
    }
}

TEST(Crossings, ABridgeWithPiersReadsIntoItsRecordsSectionsAndPierOutlines) {
    const Model m = structures::with_node(structures::reach(), 3, pier_bridge());
    const fixture::Written w = fixture::write_model(m);
    // Header, method, lengths, four contracted-opening records and the pier coefficients come
    // before the first face.
    EXPECT_EQ(w.marks.at("node 3 section 3 lists") - w.marks.at("node 3 bridge 1"), 8);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;

    // The node: its internal boundary, its bridge, its slots and its rows.
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.type, NT::BRIDGE);
    EXPECT_EQ(node.opening, 1);
    EXPECT_EQ(node.kind_index, 1);
    EXPECT_EQ(node.xs_slot, 3);
    EXPECT_EQ(node.prev_result_offset, 13);
    EXPECT_EQ(node.result_offset, 25);
    EXPECT_EQ(d.NODE(4).xs_slot, 7) << "bounding sections 3, 4 and faces 5, 6";
    EXPECT_EQ(d.NODE(4).result_offset, 25 + BRIDGE_ROWS);
    EXPECT_TRUE(bool(node.ice_skip)) << "the faces are not part of an ice jam";

    const IbRecord& ib = d.IB_DATA(1);
    EXPECT_EQ(ib.F.n_open, 1);
    EXPECT_EQ(ib.F.n_bridge, 1);
    EXPECT_EQ(ib.F.n_culvert, 0);
    EXPECT_EQ(ib.F.first_weir, 1);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_RECORD, 1), 1);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_FACE, 1), 5);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_PIER, 1), 1);
    EXPECT_EQ(ib.W(IB::W_KIND), IB::KIND_BRIDGE);
    EXPECT_EQ(ib.W(IB::W_RESULT), 25);
    EXPECT_EQ(d.WEIR_DATA(1).a1, Real(2.6));
    EXPECT_EQ(d.WEIR_DATA(1).b2, Real(1.5));

    const BrRecord& br = d.BR_DATA(1);
    EXPECT_EQ(br.W(BR::W_NODE), 3);
    EXPECT_EQ(br.W(BR::W_METHOD), 2);
    EXPECT_EQ(br.W(BR::W_MAX_ITER), 30);
    EXPECT_EQ(br.R(BR::R_PRESSURE), Real(110.8));
    EXPECT_TRUE(br.l(BR::W_SLUICE_TABLE));
    EXPECT_FALSE(br.l(BR::W_RESERVED));
    EXPECT_TRUE(br.l(BR::W_LOW_ENERGY));
    EXPECT_TRUE(br.l(BR::W_LOW_ENERGY_COPY));
    EXPECT_TRUE(br.l(BR::W_CONTRACTED));
    EXPECT_EQ(br.R(BR::R_LENGTH), Real(40));
    EXPECT_EQ(br.R(BR::R_LENGTH_1), Real(10));
    EXPECT_EQ(br.R(BR::R_YARNELL_K), Real(0.9));
    EXPECT_EQ(br.R(BR::R_DRAG), Real(1.2));
    EXPECT_TRUE(bool(br.F.pier_section));
    // The contracted-opening block in its own order: reals 1-19, integers 1-2, logicals 1-12.
    for (int i = 1; i <= 19; ++i) EXPECT_EQ(br.R(BR::R_CONTRACTED + i - 1), Real(i)) << i;
    EXPECT_EQ(br.W(BR::W_CONTRACTED_INT + 1), 22);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(br.l(BR::W_CONTRACTED_L + i - 1), i == 1 || i == 4 || i == 8 || i == 12) << i;
    EXPECT_EQ(br.W(BR::W_FACE), 5);
    EXPECT_EQ(br.W(BR::W_FACE + 1), 6);
    EXPECT_EQ(br.W(BR::W_PIER), 1);
    EXPECT_EQ(br.W(BR::W_PIER + 1), 2);

    // Bounding sections use one point list and take no part in ice jams; faces two.
    for (int s : {3, 4}) {
        EXPECT_EQ(d.XS_NLINE(s), 1) << s;
        EXPECT_TRUE(bool(d.XS_ICE(s).SKIP_JAM)) << s;
        EXPECT_FALSE(bool(d.XS_CLIP_OWN(s).PRESENT)) << s;
    }
    for (int s : {5, 6}) EXPECT_EQ(d.XS_NLINE(s), 2) << s;
    // Face 1: its deck is the second list; its clipping record.
    const int deck1 = d.XS_SE_RANGE(5)(SE_RANGE::FIRST, 2);
    EXPECT_EQ(d.XS_SE_RANGE(5)(SE_RANGE::LAST, 2) - deck1, 5);
    EXPECT_EQ(d.SE_ELEV(deck1 + 2), Real(110.8));
    EXPECT_TRUE(bool(d.XS_CLIP(5).PRESENT));
    EXPECT_EQ(d.XS_CLIP(5).N, 2);
    EXPECT_EQ(d.XS_CLIP(5).TO(2), Real(170));
    EXPECT_FALSE(bool(d.XS_CLIP(6).PRESENT));
    // Sections with piers: ground lines, the first sharing face 1's deck, the second its own.
    EXPECT_EQ(d.read(RCNT::PIER_XS_USED), 2);
    EXPECT_EQ(d.PIER_SE_RANGE(1)(SE_RANGE::FIRST, 2), deck1);
    EXPECT_EQ(d.PIER_SE_RANGE(1)(SE_RANGE::LAST, 2), deck1 + 5);
    const int own = d.PIER_SE_RANGE(2)(SE_RANGE::FIRST, 2);
    EXPECT_EQ(d.PIER_SE_RANGE(2)(SE_RANGE::LAST, 2), own + 1);
    EXPECT_EQ(d.SE_ELEV(own), Real(113));
    EXPECT_EQ(d.SE_ELEV(d.PIER_SE_RANGE(1)(SE_RANGE::FIRST, 1) + 1), Real(99));
    EXPECT_FALSE(bool(d.PIER_CLIP(1).PRESENT));
    EXPECT_EQ(d.PIER_CLIP(2).N, 1);
    EXPECT_EQ(d.PIER_CLIP(2).FROM(1), Real(5));

    // The rectangular pier of face 1: the outline from below loses the middle points of its two
    // vertical runs; the outline from above is the pier's bottom.
    expect_line(d.PIER_LINE(1), 1,
                {{-FAR, -FAR}, {49, -FAR}, {49, 10}, {51, 10}, {51, -FAR}, {FAR, -FAR}});
    expect_line(d.PIER_LINE(1), 2,
                {{-FAR, FAR}, {49, FAR}, {49, 0}, {51, 0}, {51, FAR}, {FAR, FAR}});
    // Face 2: widths 4, 3, 5, 2 from the bottom up; the width-5 point does not widen it.
    expect_line(d.PIER_LINE(2), 1,
                {{-FAR, -FAR},
                 {58, -FAR},
                 {58, 0},
                 {58.5, 2},
                 {59, 6},
                 {61, 6},
                 {61.5, 2},
                 {62, 0},
                 {62, -FAR},
                 {FAR, -FAR}});
    expect_line(d.PIER_LINE(2), 2,
                {{-FAR, FAR}, {59, FAR}, {59, 6}, {61, 6}, {61, FAR}, {FAR, FAR}});
    EXPECT_EQ(r.job.i(JC::BRIDGES_READ), 1);
    EXPECT_EQ(r.job.i(JC::MULT_OPENINGS_READ), 1);
}

TEST(Crossings, ABridgeWithoutPiersReadsThemAndKeepsNoOutline) {
    fixture::Node n = pier_bridge();
    fixture::Bridge& b = n.crossing.bridges[0];
    b.piers = false;
    b.contracted = false;
    b.faces[0].section.flow_distribution = true;
    b.faces[0].section.slices[1] = 10;
    const Model m = structures::with_node(structures::reach(), 3, n);
    const fixture::Written w = fixture::write_model(m);
    EXPECT_EQ(w.marks.at("node 3 section 3 lists") - w.marks.at("node 3 bridge 1"), 3);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    EXPECT_EQ(d.read(RCNT::PIER_XS_USED), 0);
    EXPECT_FALSE(bool(d.BR_DATA(1).F.pier_section));
    EXPECT_EQ(d.PIER_LINE(1).NPT(1), 0);
    EXPECT_EQ(d.IB_DATA(1).F.bridge(IB::BRIDGE_PIER, 1), 0);
    // Flow-distribution output at a face adds 42 rows.
    EXPECT_EQ(d.NODE(4).result_offset - d.NODE(3).result_offset,
              BRIDGE_ROWS + BRIDGE_ROWS_DISTRIBUTION);
}

TEST(Crossings, PierOutlinesFromBelowAndAbove) {
    // No pier: each line keeps its two sentinels.
    PierLines lines;
    lines.line[0].station = {-FAR};
    lines.line[0].elevation = {-FAR};
    const std::vector<Real> widths{4, 3, 5, 2}, elevations{0, 2, 4, 6};
    READ_BR_MAKE_PIER_LINE(rt::Span1<const Real>(widths.data(), 4),
                           rt::Span1<const Real>(elevations.data(), 4), 0, 60, lines);
    EXPECT_EQ(lines.line[0].size(), 1) << "a face without points adds nothing";
    // Two piers side by side: the outline from below runs along the bottom between them.
    PierLines two;
    for (int l = 0; l < 2; ++l) {
        two.line[l].station = {-FAR};
        two.line[l].elevation = {l == 0 ? -FAR : FAR};
    }
    const std::vector<Real> w2{2, 2}, z2{0, 10};
    for (Real centre : {50, 80})
        READ_BR_MAKE_PIER_LINE(rt::Span1<const Real>(w2.data(), 2),
                               rt::Span1<const Real>(z2.data(), 2), 2, centre, two);
    const std::vector<Real> stations{-FAR, 49, 49, 51, 51, 79, 79, 81, 81};
    const std::vector<Real> heights{-FAR, -FAR, 10, 10, -FAR, -FAR, 10, 10, -FAR};
    EXPECT_EQ(two.line[0].station, stations);
    EXPECT_EQ(two.line[0].elevation, heights);
}

// A culvert node with two groups: a blocked box and a user-defined shape.
fixture::Node culvert_node() {
    fixture::Node n = structures::structure_node(fixture::CULVERT_NODE, "2450", 50);
    fixture::Crossing& c = n.crossing;
    c.bounding[0] = structures::section(99);
    c.bounding[1] = structures::section(98.5);
    fixture::Culvert v;
    v.deck[0] = 10;
    v.deck[1] = 20;
    v.deck[2] = 30;
    v.switch_3 = true;
    v.value_1 = 1.5;
    v.value_2 = 2.5;
    fixture::CulvertGroup box = structures::box_culvert("Box 8x5", 98.2, 97.9, 3);
    box.rise = 5;
    box.blocked = true;
    box.blocked_depth = 1.0;
    box.control = 2;
    fixture::CulvertGroup user = structures::box_culvert("Arch", 98.4, 98.0, 1);
    user.shape = 9;
    user.user_table = {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {2, 4, 6, 8, 10}};
    v.groups = {box, user};
    c.culverts = {v};
    return n;
}

TEST(Crossings, ACulvertNodeWithTwoGroupsReadsIntoItsCulvertAndGroupRecords) {
    const Model m = structures::with_node(structures::reach(), 3, culvert_node());
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.kind_index, 1) << "the culvert's own index";
    EXPECT_EQ(d.read(RCNT::CLVRT_USED), 1);
    EXPECT_EQ(d.read(RCNT::CLV_GROUP_USED), 2);
    EXPECT_EQ(d.read(RCNT::CLV_SHAPE_USED), 1);
    EXPECT_EQ(d.IB_DATA(1).F.culvert(1), 1);
    EXPECT_EQ(d.IB_DATA(1).W(IB::W_KIND), IB::KIND_CULVERT);
    // 28 rows and 5 per group.
    EXPECT_EQ(d.NODE(4).result_offset - node.result_offset, CULVERT_ROWS + 2 * CULVERT_GROUP_ROWS);

    const ClvGrpRecord& c = d.CLV_GRP_DATA(1);
    EXPECT_EQ(c.F.n_group, 2);
    EXPECT_EQ(c.F.first_group, 1);
    // The deck lengths in reverse order of the file.
    EXPECT_EQ(c.R(CLVG::R_DECK), Real(30));
    EXPECT_EQ(c.R(CLVG::R_DECK + 1), Real(20));
    EXPECT_EQ(c.R(CLVG::R_DECK + 2), Real(10));
    EXPECT_EQ(c.R(CLVG::R_VALUE + 1), Real(2.5));
    EXPECT_FALSE(c.l(CLVG::W_SWITCH_2));
    EXPECT_TRUE(c.l(CLVG::W_SWITCH_3));
    EXPECT_FALSE(c.l(CLVG::W_CROSSING));
    EXPECT_EQ(c.W(CLVG::W_WEIR), 1);
    EXPECT_FALSE(bool(c.F.conn_switch));

    // The blocked box: a foot less rise, inverts a foot higher.
    const ClvRecord& box = d.CLV_DATA(1);
    EXPECT_EQ(box.F.name, "Box 8x5");
    EXPECT_EQ(box.F.n_barrel, 3);
    EXPECT_EQ(box.F.n_barrel_use, 3);
    EXPECT_EQ(box.F.chart, 8);
    EXPECT_EQ(box.W(CLV::W_SHAPE), 2);
    EXPECT_EQ(box.W(CLV::W_CONTROL), 2);
    EXPECT_TRUE(box.l(CLV::W_BLOCKED));
    EXPECT_EQ(box.R(CLV::R_RISE), Real(5));
    EXPECT_EQ(box.R(CLV::R_RISE_EFF), Real(4));
    EXPECT_NEAR(box.R(CLV::R_INV_US_EFF), 99.2, 1e-5);
    EXPECT_NEAR(box.R(CLV::R_INV_DS_EFF), 98.9, 1e-5);
    EXPECT_NEAR(box.F.inv_us, 99.2, 1e-5);
    EXPECT_NEAR(box.R(CLV::R_INV_HIGH), 99.2, 1e-5);
    EXPECT_EQ(box.R(CLV::R_CL_US + 2), Real(100));
    EXPECT_EQ(box.F.length, Real(60));

    // The user-defined shape and its table.
    const ClvRecord& user = d.CLV_DATA(2);
    EXPECT_EQ(user.W(CLV::W_SHAPE), CLV::SHAPE_USER);
    EXPECT_EQ(user.W(CLV::W_TABLE), 1);
    EXPECT_EQ(user.R(CLV::R_RISE_EFF), Real(6)) << "not blocked: the rise as read";
    const ClvShapeRecord& t = d.CLV_SHAPE_DATA(1);
    EXPECT_EQ(t.R(SHAPE::R_COUNT), Real(3));
    EXPECT_EQ(t.R(SHAPE::at(4, 2)), Real(4));
    EXPECT_EQ(t.R(SHAPE::at(5, 3)), Real(10));
}

TEST(Crossings, ABlockedDepthCountsOnlyForABlockedGroup) {
    fixture::Node n = culvert_node();
    n.crossing.culverts[0].groups[0].blocked = false;
    const auto r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ClvRecord& box = MOD_DATA.CLV_DATA(1);
    EXPECT_EQ(box.R(CLV::R_BLOCKED), Real(1)) << "kept as read";
    EXPECT_EQ(box.R(CLV::R_RISE_EFF), Real(5));
    EXPECT_EQ(box.R(CLV::R_INV_US_EFF), Real(98.2));
    EXPECT_EQ(box.F.inv_ds, Real(97.9));
}

// A multiple opening, left to right: a conveyance opening, a culvert, two bridges.
fixture::Node multiple_opening() {
    fixture::Node n = structures::structure_node(fixture::MULTIPLE_OPENING_NODE, "2450", 50);
    fixture::Crossing& c = n.crossing;
    c.bounding[0] = structures::section(99);
    c.bounding[1] = structures::section(98.5);
    c.openings = {{fixture::CONVEYANCE_OPENING, {0, 40, 0, 40}},
                  {fixture::CULVERT_OPENING, {40, 60, 40, 60}},
                  {fixture::BRIDGE_OPENING, {60, 110, 60, 110}},
                  {fixture::BRIDGE_OPENING, {110, 180, 110, 180}}};
    c.conveyance = {{12, 40, 14}};
    fixture::Culvert v;
    v.groups = {structures::box_culvert("Pipes", 99, 98.7)};
    c.culverts = {v};
    c.bridges = {structures::bridge(98.8), structures::bridge(98.8)};
    for (int w = 0; w < 3; ++w) {
        fixture::Weir weir;
        weir.coefficient = 2.5 + 0.1 * w;
        c.weirs.push_back(weir);
    }
    return n;
}

TEST(Crossings, AMultipleOpeningReadsItsOpeningsInOrderAndReservesTheirRows) {
    fixture::Node n = multiple_opening();
    const Model m = structures::with_node(structures::reach(), 3, n);
    const fixture::Written w = fixture::write_model(m);
    // The record order: counts, two bounding sections, three weirs, four opening lines, one
    // length line, the culvert, then the two bridges.
    EXPECT_LT(w.marks.at("node 3 counts"), w.marks.at("node 3 section 1 lists"));
    EXPECT_EQ(w.marks.at("node 3 openings") - w.marks.at("node 3 weir 1"), 3);
    EXPECT_EQ(w.marks.at("node 3 lengths") - w.marks.at("node 3 openings"), 4);
    EXPECT_EQ(w.marks.at("node 3 culvert 1") - w.marks.at("node 3 lengths"), 1);
    EXPECT_LT(w.marks.at("node 3 culvert 1"), w.marks.at("node 3 bridge 1"));
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.kind_index, 1) << "a multiple opening is its internal boundary";
    const IbRecord& ib = d.IB_DATA(1);
    EXPECT_EQ(ib.F.n_open, 4);
    EXPECT_EQ(ib.F.n_bridge, 2);
    EXPECT_EQ(ib.F.n_culvert, 1);
    EXPECT_EQ(ib.F.n_conv, 1);
    EXPECT_EQ(ib.F.first_weir, 1);
    EXPECT_EQ(d.read(RCNT::WEIR_USED), 3);
    EXPECT_EQ(d.WEIR_DATA(3).a1, Real(2.7));
    const int kinds[] = {1, 2, 3, 3};
    for (int o = 1; o <= 4; ++o) EXPECT_EQ(ib.W(IB::W_KIND + o - 1), kinds[o - 1]) << o;
    EXPECT_EQ(ib.R(IB::stagnation(2, 3)), Real(110));
    EXPECT_EQ(ib.R(IB::stagnation(4, 4)), Real(180));
    EXPECT_EQ(ib.R(IB::conv_length(1, 2)), Real(40));
    // The culvert takes the node's last weir; the bridges their faces after the bounding
    // sections.
    EXPECT_EQ(d.CLV_GRP_DATA(ib.F.culvert(1)).W(CLVG::W_WEIR), 3);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_RECORD, 2), 2);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_FACE, 1), 5);
    EXPECT_EQ(ib.F.bridge(IB::BRIDGE_FACE, 2), 7);
    EXPECT_EQ(d.NODE(4).xs_slot, 9);
    // Rows: the node's 4, then 48 + (28 + 5) + 52 + 52, assigned in the order of the openings.
    const int start = node.result_offset;
    const int offsets[] = {start + 4, start + 52, start + 85, start + 137};
    for (int o = 1; o <= 4; ++o) EXPECT_EQ(ib.W(IB::W_RESULT + o - 1), offsets[o - 1]) << o;
    EXPECT_EQ(d.NODE(4).result_offset, start + 189);
}

TEST(Crossings, FlowDistributionOutputWidensTheConveyanceAndBridgeRows) {
    fixture::Node n = multiple_opening();
    n.crossing.bounding[1].flow_distribution = true;
    n.crossing.bounding[1].slices[1] = 5;
    n.crossing.bridges[1].faces[1].section.flow_distribution = true;
    n.crossing.bridges[1].faces[1].section.slices[1] = 5;
    const auto r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const int start = d.NODE(3).result_offset;
    const IbRecord& ib = d.IB_DATA(1);
    EXPECT_EQ(ib.W(IB::W_RESULT + 1), start + 4 + CONVEYANCE_ROWS_DISTRIBUTION);
    EXPECT_EQ(d.NODE(4).result_offset, start + 4 + 90 + 33 + 52 + 52 + 42);
}

TEST(Crossings, OpeningLinesThatDisagreeWithTheCountsAreRefused) {
    fixture::Node n = multiple_opening();
    n.crossing.openings[1].kind = fixture::BRIDGE_OPENING;
    const auto r = reading::read_model(structures::with_node(structures::reach(), 3, n));
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured while reading the type of opening and/or stagnation points",
                  " at river station 2450     in reach Main", std::string(REVIEW_LINE),
                  " The opening lines give 1 conveyance, 0 culvert and 3 bridge openings;",
                  " the counts give 1, 1 and 2"}));
}

// A culvert crossing joins two places: the first cross section and a storage area.
fixture::Node culvert_crossing(int storage_node) {
    fixture::Node n = culvert_node();
    n.type = fixture::CROSSING_NODE;
    fixture::Culvert& v = n.crossing.culverts[0];
    v.connection = true;
    v.nodes[0] = 1;
    v.nodes[1] = storage_node;
    v.reals[0] = 0.7;
    v.reals[1] = 0.3;
    v.per_profile = true;
    v.per_profile_values = {120, 340};
    return n;
}

TEST(Crossings, ACulvertCrossingMarksItsCulvertsAndEveryCulvertReadAfterIt) {
    Model m = structures::reach(8);
    auto& nodes = m.reaches[0].nodes;
    // Each structure between two sections, at a station between theirs.
    auto at = [](fixture::Node n, const char* station) {
        n.station = station;
        return n;
    };
    nodes.insert(nodes.begin() + 1, at(culvert_node(), "2750")); // node 2, before the crossing
    nodes.insert(nodes.begin() + 3, at(culvert_crossing(12), "2250")); // node 4
    nodes.insert(nodes.begin() + 5, at(culvert_node(), "1750"));       // node 6, after it
    nodes.push_back(fixture::storage_area("Pond", {101, 102}, {{95, 0}, {105, 8000}}));
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    EXPECT_FALSE(d.CLV_GRP_DATA(1).l(CLVG::W_CROSSING));
    EXPECT_TRUE(d.CLV_GRP_DATA(2).l(CLVG::W_CROSSING));
    EXPECT_TRUE(d.CLV_GRP_DATA(3).l(CLVG::W_CROSSING)) << "the marker stays set";
    EXPECT_EQ(d.read(RCNT::CLV_GROUP_USED), 6);
    EXPECT_EQ(d.CLV_GRP_DATA(3).F.first_group, 5);

    // The crossing's connection: its values per profile and the places it joins.
    const NodeRecord& crossing = d.NODE(4);
    EXPECT_EQ(crossing.type, NT::CONN_CULVERT);
    EXPECT_EQ(crossing.special_index, 1);
    const ClvGrpFields& f = d.CLV_GRP_DATA(2).F;
    EXPECT_TRUE(bool(f.conn_switch));
    EXPECT_EQ(f.conn.W(CONN::CULVERT), 2);
    EXPECT_EQ(f.conn.W(CONN::CONNECTION), 1);
    EXPECT_EQ(f.conn.R(CONN::R_REAL_2), Real(0.7)) << "the first real read is the second";
    EXPECT_EQ(f.conn.R(CONN::R_REAL_1), Real(0.3));
    EXPECT_EQ(MOD_PROFILE.culvert(2, 2), Real(340));
    EXPECT_TRUE(r.job.l(JC::SPLIT_FLOW));
    EXPECT_TRUE(r.job.l(JC::SPLIT_FLOW_SINGLE));
    EXPECT_TRUE(r.job.l(JC::HAS_CONNECTIONS));
    // End of reading: a cross section stays a node, a storage area becomes its number.
    EXPECT_EQ(f.conn.W(CONN::US_STORAGE), 1);
    EXPECT_FALSE(word_is_true(f.conn.W(CONN::US_SWITCH)));
    EXPECT_EQ(f.conn.W(CONN::DS_STORAGE), 1);
    EXPECT_TRUE(word_is_true(f.conn.W(CONN::DS_SWITCH)));
    EXPECT_EQ(MOD_SPEC.rec(1).conn_node(1), 1);
    EXPECT_EQ(MOD_SPEC.rec(1).conn_node(2), 12);
    EXPECT_TRUE(bool(d.NODE(1).connection_end));
    EXPECT_EQ(d.NODE(12).special_index, 1);
}

TEST(Crossings, HydraulicTableParametersAreReadWithTheTablesAndKeptOnlyWhenBuildingThem) {
    Model m = structures::with_node(structures::reach(), 3, culvert_node());
    fixture::HydTable& t = m.reaches[0].nodes[2].crossing.table;
    t.i[0] = 7;
    t.r[3] = 2.5;
    t.l[1] = true;
    // The steady program reads none.
    const fixture::Written plain = fixture::write_model(m);
    EXPECT_EQ(plain.marks.count("node 3 table"), 0u);
    // The table-building run reads and keeps them.
    m.geometry_only = true;
    auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    const ClvGrpRecord& c = MOD_DATA.CLV_GRP_DATA(1);
    EXPECT_EQ(c.W(CLVG::W_HTBL_INT), 7);
    EXPECT_EQ(c.R(CLVG::R_HTBL + 3), Real(2.5));
    EXPECT_TRUE(c.l(CLVG::W_HTBL_L + 1));
    // An unsteady run reads them and leaves them.
    m.geometry_only = false;
    m.flow_file = true;
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.CLV_GRP_DATA(1).W(CLVG::W_HTBL_INT), 0);
}

} // namespace
