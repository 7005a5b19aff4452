// Conversion of structure nodes into internal boundary conditions: the records of the example
// structures as the conversion leaves them and as the table file carries them, decoded from
// their byte images at the layout's offsets.
#include "shell/model/mod_ibc.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using table_file::image_i4;
using table_file::image_r4;
using table_file::image_text;

// Brings an expected text to the full width of a fixed-length field, because the comparisons
// include the trailing blanks: "Main" at width 16 becomes four letters and twelve blanks. A text
// longer than n would be cut.
std::string pad(const std::string& s, std::size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    return t;
}

// The record of the model's internal boundary k (from 1).
const IbcRec& record(int k) {
    // This refers into the module store, which run_model resets when it starts, so a record has to
    // be examined before the next run.
    return PAVO_IBC::store().IBC_REC(k);
}

} // namespace

// Checks the boundary and weir images of a gated dam byte by byte. Points count cross sections
// while nodes also count the dam: the dam is node 4, yet the section at 1400 behind it is point 4,
// not 5.
TEST(IbcConvert, InlineStructureWithTwoGateGroups) {
    // Nodes: 2400, 2000, 1600, the dam at 1500, 1400, 1000, 600.
    const auto run = fendle_test::run_model(examples::geometry_variant(examples::inline_weir()));
    // A fatal stop is reported with its message lines here, before the table file is opened.
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto t = run.table_file();
    ASSERT_EQ(t.nib, 1);
    ASSERT_EQ(t.ncrv, 1);
    const auto& b = t.ibc[0];
    EXPECT_EQ(image_text(b, 0, 16), pad("Willow Creek", 16));
    EXPECT_EQ(image_text(b, 16, 16), pad("Main", 16));
    EXPECT_EQ(image_text(b, 32, 8), pad("1500", 8));
    EXPECT_EQ(image_text(b, 40, 8), pad("1400", 8)) << "next station";
    EXPECT_EQ(image_text(b, 48, 8), pad("1600", 8)) << "previous station";
    EXPECT_EQ(image_text(b, 56, 2), "SP");
    EXPECT_EQ(image_text(b, 74, 64), pad("Willow Creek Main", 64));
    EXPECT_EQ(image_text(b, 138, 64), pad("1500 Inl Struct", 64));
    // Two labels for the structure, "Gate Total", one per gate group.
    EXPECT_EQ(image_i4(b, 1804), 5);
    // Label k starts at 202 + 64 (k - 1), so the fifth is at 458 and the first unused one at 522.
    EXPECT_EQ(image_text(b, 202, 64), pad("1500 Inl Struct", 64));
    EXPECT_EQ(image_text(b, 202 + 64, 64), pad("1500 Inl Struct", 64));
    EXPECT_EQ(image_text(b, 202 + 128, 64), pad("1500 Inl Struct Gate Total", 64));
    EXPECT_EQ(image_text(b, 202 + 192, 64), pad("1500 Inl Struct Sluice A", 64));
    EXPECT_EQ(image_text(b, 202 + 256, 64), pad("1500 Inl Struct Sluice B", 64));
    EXPECT_EQ(image_text(b, 202 + 320, 64), std::string(64, ' ')) << "unused label";
    EXPECT_EQ(image_i4(b, 1812), 2) << "inline structure";
    EXPECT_EQ(image_i4(b, 1816), 3) << "up point: the section before the dam";
    EXPECT_EQ(image_i4(b, 1820), 3);
    EXPECT_EQ(image_i4(b, 1824), 4);
    EXPECT_EQ(image_i4(b, 1828), 0);
    EXPECT_EQ(image_i4(b, 1832), 1) << "its weir record";
    EXPECT_EQ(image_i4(b, 1840), 5) << "node type";
    EXPECT_EQ(image_i4(b, 1844), 4) << "node";
    EXPECT_EQ(image_i4(b, 1848), 1) << "structure";
    EXPECT_EQ(image_i4(b, 1808), 0) << "gated, but no breach: no breach output";
    // The 25 labels end at 202 + 25 x 64 = 1802, which leaves these two bytes ahead of the label
    // count at 1804. They must be zero.
    EXPECT_EQ(b[1802], 0);
    EXPECT_EQ(b[1803], 0);

    const auto& w = t.weirs[0];
    // The crest profile: the dam's four points, 6 ft above the bed at 1500 (92.99 + 3.00).
    EXPECT_EQ(image_i4(w, 4040), -4);
    const float crest_x[] = {0, 100, 182, 282};
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(image_r4(w, 40 + 4 * std::size_t(j)), crest_x[j]);
    // The second and third crest elevations, at stations 100 and 182, are compared with each other
    // rather than with a fixed height.
    EXPECT_FLOAT_EQ(image_r4(w, 2040 + 4), image_r4(w, 2040 + 8)) << "level crest";
    EXPECT_FLOAT_EQ(image_r4(w, 4044), 2.9f) << "weir coefficient";
    EXPECT_FLOAT_EQ(image_r4(w, 4), 20.0f) << "gate width times its two gates";
    EXPECT_EQ(image_r4(w, 20), 0.0f);
    EXPECT_EQ(image_i4(w, 24), 0);
    EXPECT_EQ(image_text(w, 28, 12), std::string(12, ' '));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(image_r4(w, 4048 + 4 * k), 0.0f) << "stab";
    EXPECT_EQ(image_r4(w, 40 + 4 * 4), 0.0f) << "unused crest points are zero";
}

// The breach switch of an internal boundary is its structure's, whatever its gates: the dam with
// a breach of the model data has it set.
TEST(IbcConvert, TheBreachSwitchIsTheStructuresOwn) {
    // The same dam as in the test above, where the switch is 0, now with a breach attached to its
    // node 4.
    fixture::Model m = examples::geometry_variant(examples::inline_weir());
    m.post_processing = true;
    fixture::LeveeBreach b;
    b.node = 4;
    b.reals[0] = 172;
    b.profiles = {{{8, 97, 0.5, 0.5, 0}, false}};
    m.breaches = {b};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto t = run.table_file();
    ASSERT_EQ(t.nib, 1);
    // A true switch is stored as -1, which has every bit set, so the lowest bit alone tells it
    // from 0.
    EXPECT_NE(image_i4(t.ibc[0], 1808) & 1, 0);
}

// Checks the module records first, then the storage area and row entries that reach the table
// file.
TEST(IbcConvert, LateralWeirIntoAStorageAreaAndItsTableEntries) {
    // Nodes: the basin (1), then 3000, 2500, the weir at 2400, 2000, 1500, 1000, 500.
    const auto run = fendle_test::run_model(examples::geometry_variant(examples::lateral_weir()));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const IbcRec& r = record(1);
    EXPECT_EQ(r.KIND.str(), "LA");
    EXPECT_EQ(r.IBTYPE, IBT::LATERAL);
    // Points share one signed numbering: a negative value is a storage area, a positive one a
    // cross section. Here -1 is the basin.
    EXPECT_EQ(r.RECEIVER, -1);
    EXPECT_EQ(r.SUBTITLE.str(), pad("2400 Lat Struct", 64));
    EXPECT_EQ(r.NLABEL, 2);
    EXPECT_EQ(r.STATION_PREV.str(), pad("2500", 8));
    EXPECT_EQ(r.CURVE, 1);
    EXPECT_EQ(PAVO_IBC::store().IBC_WEIR(1).NCREST, 0) << "no crest profile";
    for (int k = 1; k <= IBC_GATE_VALUES; ++k)
        EXPECT_EQ(PAVO_IBC::store().IBC_WEIR(1).GATE_VAL(k), Real(0)) << "no gate group: " << k;
    // The weir raises the basin's highest connected point to the section before it.
    const auto& sa = SA_TABLE::store();
    EXPECT_EQ(sa.NSA, 1);
    EXPECT_EQ(sa.SA_NAME(1).str(), pad("North Basin", 16));
    // The sections are numbered without the basin and the weir: 3000 is 1 and 2500, just before
    // the weir, is 2.
    EXPECT_EQ(sa.SA_MAXPT(1), 2);
    EXPECT_EQ(sa.SA_KIND(1).str(), "S");

    const auto t = run.table_file();
    ASSERT_EQ(t.storage.size(), 1u);
    const auto& s = t.storage[0];
    EXPECT_EQ(s.ncon, 0);
    EXPECT_EQ(s.number, 1);
    EXPECT_EQ(s.name, pad("North Basin", 16));
    // Volumes in acre-feet times 43560.
    ASSERT_EQ(s.curve.size(), 5u);
    EXPECT_FLOAT_EQ(s.curve[0][0], 100.0f);
    // The third point's volume: 250 x 43560 = 10,890,000.
    EXPECT_FLOAT_EQ(s.curve[2][1], 250.0f * 43560.0f);
    EXPECT_FLOAT_EQ(s.curve[4][1], 1500.0f * 43560.0f);
    EXPECT_EQ(t.sarow.size(), 1u);
    // The sum is 13, and the basin's row must be the last of them.
    EXPECT_EQ(t.nrow, 6 * 2 + 2 - 2 + 1) << "one reach of 6 sections and the basin's row";
    EXPECT_EQ(t.sarow[0], t.nrow);
}

// A pump boundary takes its water from UP_POINT and delivers to RECEIVER, so DOWN_POINT stays 0.
// The signs tell the two ends apart: -1 is the sump, 2 a section.
TEST(IbcConvert, PumpStationFromASumpIntoTheCreek) {
    const auto run = fendle_test::run_model(examples::geometry_variant(examples::pump_station()));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const IbcRec& r = record(1);
    EXPECT_EQ(r.KIND.str(), "PD");
    EXPECT_EQ(r.IBTYPE, IBT::PUMP);
    // The leading blank belongs to the stored title.
    EXPECT_EQ(r.TITLE.str(), pad(" Pump Div", 64));
    EXPECT_EQ(r.SUBTITLE.str(), pad("Harbor Street PS", 64));
    EXPECT_EQ(r.UP_POINT, -1) << "from storage area 1";
    EXPECT_EQ(r.UP_POINT2, -1);
    EXPECT_EQ(r.DOWN_POINT, 0);
    EXPECT_EQ(r.RECEIVER, 2) << "into the section at 2000";
    EXPECT_EQ(r.CURVE, 1);
    EXPECT_EQ(r.STATION_PREV.str(), pad("", 8)) << "the sump before it has no station";
    // The station, then one label per pump.
    ASSERT_EQ(r.NLABEL, 5);
    EXPECT_EQ(r.FLOW_LABEL(1).str(), pad("Harbor Street PS", 64));
    EXPECT_EQ(r.FLOW_LABEL(2).str(), pad("Harbor Street PS Duty 1", 64));
    EXPECT_EQ(r.FLOW_LABEL(5).str(), pad("Harbor Street PS Standby 1", 64));
    EXPECT_GE(SA_TABLE::store().SA_MAXPT(1), 1) << "the sump is placed in the network";
}

TEST(IbcConvert, StructuresWithFamiliesJoinTheirTwoSections) {
    struct Case {
        fixture::Model model;
        const char* kind;
        int node_type;
    };
    const Case cases[] = {{examples::bridge(), "BR", 3},
                          {examples::culvert(), "CV", 2},
                          {examples::multiple_opening(), "MO", 4}};
    // Each pass replaces the module contents of the one before, so its record is checked within
    // the pass.
    for (const Case& c : cases) {
        // The run may stop at the family computation; the conversion is done before it.
        const auto run = fendle_test::run_model(examples::geometry_variant(c.model));
        SCOPED_TRACE(c.kind);
        // Without a converted boundary there would be no record 1 to look at.
        ASSERT_GE(PAVO_IBC::store().NIB, 1);
        const IbcRec& r = record(1);
        EXPECT_EQ(r.KIND.str(), c.kind);
        EXPECT_EQ(r.NODE_TYPE, c.node_type);
        EXPECT_EQ(r.IBTYPE, IBT::RATING_FAMILY);
        EXPECT_GE(r.UP_POINT, 1);
        EXPECT_EQ(r.UP_POINT2, r.UP_POINT);
        // The structure is a node but not a section, so the sections on its two sides have
        // consecutive numbers.
        EXPECT_EQ(r.DOWN_POINT, r.UP_POINT + 1);
        EXPECT_EQ(r.RECEIVER, 0);
        // For these kinds CURVE is the number of a rating family, while for weirs and pumps it
        // numbers a weir record. That is why no weir record is counted below.
        EXPECT_EQ(r.CURVE, MOD_IBC.node_to_table(r.NODE)) << "the family of the node's map";
        EXPECT_EQ(r.CURVE, 1);
        EXPECT_EQ(PAVO_IBC::store().NCRV, 0);
    }
}

// Fills the first and last elements of the arrays and gives the integer fields different values,
// so that a shifted array or two exchanged fields show up at the fixed offsets.
TEST(IbcConvert, RecordImagesPlaceEveryFieldAtItsOffset) {
    IbcRec r;
    r.RIVER = "R";
    r.STATION_NEXT = "N";
    r.KIND = "WR";
    // The last label occupies bytes 1738 to 1801.
    r.FLOW_LABEL(25) = "last";
    r.NLABEL = 25;
    r.STRUCT_FLAG = L4(true);
    r.IBTYPE = 9;
    r.UP_POINT2 = -3;
    r.RECEIVER = -4;
    r.SA_CONN = 7;
    std::vector<unsigned char> b(IBC_REC_BYTES);
    ibc_encode(r, b.data());
    EXPECT_EQ(image_text(b, 0, 16), pad("R", 16));
    EXPECT_EQ(image_text(b, 40, 8), pad("N", 8));
    EXPECT_EQ(image_text(b, 56, 2), "WR");
    // A text field that was never set is written as blanks, not as zero bytes.
    EXPECT_EQ(image_text(b, 58, 16), std::string(16, ' '));
    EXPECT_EQ(image_text(b, 202 + 24 * 64, 64), pad("last", 64));
    EXPECT_EQ(image_i4(b, 1804), 25);
    EXPECT_EQ(image_i4(b, 1808), -1) << "true is -1";
    EXPECT_EQ(image_i4(b, 1812), 9);
    EXPECT_EQ(image_i4(b, 1820), -3);
    EXPECT_EQ(image_i4(b, 1828), -4);
    EXPECT_EQ(image_i4(b, 1852), 7);
    IbcRec back;
    ibc_decode(b.data(), back);
    std::vector<unsigned char> again(IBC_REC_BYTES);
    ibc_encode(back, again.data());
    // Comparing the images after decoding and encoding again covers the fields without an offset
    // check above: a value that decoding dropped would change the second image.
    EXPECT_EQ(again, b);

    IbcWeir w;
    w.GATE_VAL(1) = 0.6f;
    w.CREST_X(500) = 12.5f;
    w.CREST_Z(1) = 3;
    w.NCREST = -500;
    w.WEIR_COEF = 2.6f;
    w.STAB(3) = 0.5f;
    std::vector<unsigned char> wb(IBC_WEIR_BYTES);
    ibc_encode(w, wb.data());
    EXPECT_FLOAT_EQ(image_r4(wb, 0), 0.6f);
    // The last station starts at 40 + 499 x 4 = 2036 and ends where the elevations begin, at 2040.
    EXPECT_FLOAT_EQ(image_r4(wb, 40 + 499 * 4), 12.5f);
    EXPECT_FLOAT_EQ(image_r4(wb, 2040), 3.0f);
    EXPECT_EQ(image_i4(wb, 4040), -500);
    EXPECT_FLOAT_EQ(image_r4(wb, 4044), 2.6f);
    // The third of the values that start at 4048: 4048 + 2 x 4 = 4056.
    EXPECT_FLOAT_EQ(image_r4(wb, 4056), 0.5f);
}

// The size of the record arrays is separate from the number in use: the store holds 20 of each
// while the counts written to the file are zero.
TEST(IbcConvert, AModelWithoutStructuresAllocatesTwentyRecordsAndWritesNone) {
    const auto run = fendle_test::run_model(examples::geometry_variant(examples::prismatic()));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    EXPECT_EQ(PAVO_IBC::store().IBC_REC.size(), 20u);
    EXPECT_EQ(PAVO_IBC::store().IBC_WEIR.size(), 20u);
    const auto t = run.table_file();
    EXPECT_EQ(t.nib, 0);
    EXPECT_EQ(t.ncrv, 0);
    EXPECT_EQ(t.block13_head, 0);
    EXPECT_TRUE(t.block13.empty());
    // The family count is written twice, before the free-flow data and before the curves, and both
    // must be zero.
    EXPECT_EQ(t.nfam, 0);
    EXPECT_EQ(t.nfam_again, 0);
}

TEST(IbcConvert, ACulvertCrossingFromAStorageAreaPlacesTheAreaAtItsReceivingSection) {
    // The culvert example's crossing turned into a connection from a pond (node 1, ahead of
    // the reach) into the section two nodes below the crossing.
    fixture::Model m = examples::geometry_variant(examples::culvert());
    m.outside_nodes.push_back(fixture::storage_area("Pond", {100, 101, 102}, {{95, 0}, {105, 80}}));
    auto& nodes = m.reaches[0].nodes;
    // A zero-based index into the reach's nodes, kept at -1 until a culvert is found.
    int at = -1;
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k].type == fixture::CULVERT_NODE) at = int(k);
    ASSERT_GE(at, 1);
    fixture::Node& n = nodes[std::size_t(at)];
    n.type = fixture::CROSSING_NODE;
    fixture::Culvert& v = n.crossing.culverts[0];
    v.connection = true;
    v.nodes[0] = 1;
    v.nodes[1] = at + 3; // node numbers count the pond first
    v.per_profile = true;
    v.per_profile_values = {0, 0, 0};
    // The changes above go through references into m, so the model has to be complete before it is
    // run here.
    const auto run = fendle_test::run_model(m);
    // The family computation may stop the run; the conversion comes first.
    ASSERT_GE(PAVO_IBC::store().NIB, 1) << testing::PrintToString(run.fatal_lines());
    const IbcRec& r = record(1);
    // The map from nodes to sections is filled by the run, so it can only be asked afterwards.
    // Node numbers include the pond and the crossing; section numbers do not.
    const int receiving = MOD_IBC.node_to_xs(at + 3);
    EXPECT_EQ(r.KIND.str(), "CV");
    EXPECT_EQ(r.IBTYPE, IBT::SA_CONNECTION);
    EXPECT_EQ(r.TITLE.str(), pad("SA Connection", 64));
    EXPECT_EQ(r.UP_POINT2, -1);
    // Unlike a crossing within a reach, which has a DOWN_POINT and a RECEIVER of 0, a connection
    // leaves DOWN_POINT at 0 and names its section in RECEIVER.
    EXPECT_EQ(r.DOWN_POINT, 0);
    EXPECT_EQ(r.RECEIVER, receiving);
    EXPECT_EQ(r.SA_CONN, 1);
    EXPECT_EQ(r.CURVE, 1);
    EXPECT_EQ(SA_TABLE::store().SA_MAXPT(1), receiving)
        << "the pond gets a place in the network, so that its unknown is numbered";
}
