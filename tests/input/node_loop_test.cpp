// The node loop: node records, reach assignment, section slots and the results-file offsets of
// a whole model read end to end, the dispatch by node type, the rating-curve families and the
// end of reading.
#include "input/read_nodes.hpp"
#include "input/read_sections.hpp"
#include "read_harness.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;
using fixture::Point;

// Two reaches of one creek joined at a junction; five cross sections, the fourth with
// flow-distribution output.
Model two_reaches() {
    // The expected numbers in the tests below are worked out by hand from this model. A change to
    // its points, n values, node order or flow-distribution request moves slots, list positions
    // and results offsets there.
    Model m;
    m.title = "Alder Creek, two reaches";
    // The third value is a node: the second set of coefficients belongs to node 4, the first node
    // of the lower reach.
    m.coefficients = {{0.1, 0.3, 0}, {0.3, 0.5, 4}};
    m.profiles = {{"Low", {{400, 1}, {450, 4}}}, {"High", {{1200, 1}, {1300, 4}}}};
    fixture::Reach upper;
    upper.river = "Alder Creek";
    upper.reach = "Upper";
    upper.upstream.external = true;
    // One record for two profiles; the test below finds the same type for both of them.
    upper.upstream.boundary = {fixture::critical_depth()};
    upper.downstream.connection = 1;
    // Station 200 has five points and three n values where its neighbours have four and one. The
    // starts of the later lists therefore come out wrong if a section's own counts are not used.
    upper.nodes = {
        fixture::section("300", {105, 100, 95}, {{0, 12}, {10, 5}, {30, 5}, {40, 12}}, {{0, 0.04}},
                         10, 30),
        fixture::section("200", {110, 100, 90},
                         {{0, 11.5}, {8, 4.5}, {20, 4.2}, {32, 4.5}, {40, 11.5}},
                         {{0, 0.06}, {8, 0.035}, {32, 0.06}}, 8, 32),
        fixture::section("100", {12, 10, 8}, {{0, 11}, {10, 4}, {30, 4}, {40, 11}}, {{0, 0.04}}, 10,
                         30),
    };
    fixture::Reach lower;
    lower.river = "Alder Creek";
    lower.reach = "Lower";
    lower.upstream.connection = 1;
    lower.downstream.external = true;
    // Here the profiles differ: Low has a normal depth with slope 0.002, and High a known water
    // surface at 9.5.
    lower.downstream.boundary = {fixture::normal_depth(0.002), fixture::known_ws(9.5)};
    lower.nodes = {
        fixture::section("90", {90, 90, 90}, {{0, 10.9}, {10, 3.9}, {30, 3.9}, {40, 10.9}},
                         {{0, 0.04}}, 10, 30),
        fixture::section("0", {0, 0, 0}, {{0, 10.7}, {10, 3.7}, {30, 3.7}, {40, 10.7}}, {{0, 0.04}},
                         10, 30),
    };
    // Flow-distribution output makes node 4 take 33 rows of results in place of 12, which shows in
    // the offset of node 5.
    lower.nodes[0].section.flow_distribution = true;
    lower.nodes[0].section.distribution_stations = {10, 15, 20, 25, 30};
    m.reaches = {upper, lower};
    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1};
    j.downstream = {2};
    return m;
}

// Follows one model from the file into the stores: node records, reaches and junction, profiles,
// and then the shared lists of points and n values, in which a section is found by its range and
// not by its number.
TEST(NodeLoop, ATwoReachModelReadsIntoTheHandComputedStoreValues) {
    const auto r = reading::read_model(two_reaches());
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    const ModData& m = MOD_DATA;
    const JobControl& job = r.job;
    EXPECT_EQ(job.i(JC::NODES), 5);
    EXPECT_EQ(job.i(JC::REACHES), 2);
    EXPECT_EQ(job.i(JC::JUNCTIONS), 1);
    EXPECT_EQ(job.i(JC::PROFILES), 2);
    EXPECT_EQ(job.i(JC::COEF_SETS), 2);
    EXPECT_EQ(job.i(JC::FIRST_XS_NODE), 1);
    EXPECT_TRUE(job.l(JC::SUBCRITICAL));

    // Node records: type, slot, ordinal, reach, names and both results offsets. The running
    // offset starts at 1 and advances, at each node, by the rows of the node before it: 12 per
    // cross section, 33 with flow-distribution output (node 4).
    struct Expected {
        // `prev_offset` is the start of the results of the node before; the first node has none
        // before it and repeats its own 1.
        const char* station;
        int reach;
        const char* reach_name;
        int prev_offset, offset;
    };
    // Worked through: 1, 1 + 12 = 13, 13 + 12 = 25, 25 + 12 = 37 and, after the 33 rows of node 4,
    // 37 + 33 = 70.
    const Expected expected[] = {
        {"300", 1, "Upper", 1, 1},  {"200", 1, "Upper", 1, 13}, {"100", 1, "Upper", 13, 25},
        {"90", 2, "Lower", 25, 37}, {"0", 2, "Lower", 37, 70},
    };
    for (int k = 1; k <= 5; ++k) {
        const NodeRecord& n = m.NODE(k);
        const Expected& e = expected[k - 1];
        EXPECT_EQ(n.type, NT::CROSS_SECTION) << k;
        EXPECT_EQ(n.number, k);
        // Slot and ordinal equal the node number because this model has nothing but cross
        // sections; other node types break that tie.
        EXPECT_EQ(n.xs_slot, k);
        EXPECT_EQ(n.kind_index, k);
        EXPECT_EQ(n.reach, e.reach) << k;
        EXPECT_EQ(n.station, e.station) << k;
        EXPECT_EQ(n.reach_name, e.reach_name) << k;
        EXPECT_EQ(n.river, "Alder Creek") << k;
        EXPECT_EQ(n.prev_result_offset, e.prev_offset) << k;
        EXPECT_EQ(n.result_offset, e.offset) << k;
    }
    // The counter stands at the start of the last node's rows, not after them. Whoever needs the
    // end of the results has to add that node's own rows.
    EXPECT_EQ(m.read(RCNT::RESULT_OFFSET), 70);
    EXPECT_EQ(m.NODE(2).reach_len(1), Real(110));
    EXPECT_EQ(m.NODE(2).reach_len(2), Real(100));
    EXPECT_EQ(m.NODE(2).reach_len(3), Real(90));

    // Reaches and junction.
    EXPECT_EQ(m.REACH_S(1).first_node, 1);
    EXPECT_EQ(m.REACH_S(1).last_node, 3);
    EXPECT_EQ(m.REACH_S(2).first_node, 4);
    EXPECT_EQ(m.REACH_S(2).last_node, 5);
    EXPECT_EQ(m.REACH_S(1).reach_name, "Upper");
    EXPECT_EQ(m.REACH_S(2).reach_name, "Lower");
    EXPECT_TRUE(bool(m.REACH_S(1).us_external));
    EXPECT_FALSE(bool(m.REACH_S(1).ds_external));
    EXPECT_EQ(m.REACH_S(1).ds_junction, 1);
    EXPECT_EQ(m.REACH_S(2).us_junction, 1);
    EXPECT_EQ(m.REACH_S(1).us_bc_type(1), 2);
    // The second profile had no record of its own at this end.
    EXPECT_EQ(m.REACH_S(1).us_bc_type(2), 2);
    EXPECT_EQ(m.REACH_S(2).ds_bc_type(1), 3);
    EXPECT_EQ(m.REACH_S(2).ds_bc_a(1), Real(0.002)); // the slope, second value of the record
    EXPECT_EQ(m.REACH_S(2).ds_bc_type(2), 1);
    EXPECT_EQ(m.REACH_S(2).ds_bc_b(2), Real(9.5)); // the known water surface, first value
    EXPECT_EQ(m.JUNC(1).n_us, 1);
    EXPECT_EQ(m.JUNC(1).n_ds, 1);
    EXPECT_EQ(m.JUNC(1).us_reach(1), 1);
    EXPECT_EQ(m.JUNC(1).ds_reach(1), 2);
    EXPECT_FALSE(bool(m.JUNC(1).several_us));
    EXPECT_FALSE(bool(m.JUNC(1).several_ds));

    // Profiles and coefficient sets.
    EXPECT_EQ(MOD_PROFILE.name(1), "Low");
    EXPECT_EQ(MOD_PROFILE.name(2), "High");
    EXPECT_EQ(m.PROF_NQ(1), 2);
    EXPECT_EQ(m.PROF_Q(2, 1), Real(450));
    EXPECT_EQ(m.PROF_Q_NODE(2, 1), 4);
    EXPECT_EQ(m.PROF_Q(1, 2), Real(1200));
    // The first index is the coefficient set and the second the coefficient within it.
    EXPECT_EQ(m.COEF_CE(2, 1), Real(0.3));
    EXPECT_EQ(m.COEF_CE(2, 2), Real(0.5));
    EXPECT_EQ(m.COEF_NODE(2), 4);

    // Point and Manning lists: each section's points follow the last section's in the shared
    // lists (4 + 5 + 4 + 4 + 4 points); each section's n values likewise (1 + 3 + 1 + 1 + 1).
    const int first_point[] = {1, 5, 10, 14, 18};
    // A start is the start before plus that section's count: 1 + 4 = 5, 5 + 5 = 10, 10 + 4 = 14,
    // 14 + 4 = 18. The n values go the same way: 1, 1 + 1 = 2, 2 + 3 = 5.
    const int points[] = {4, 5, 4, 4, 4};
    const int first_n[] = {1, 2, 5, 6, 7};
    const int n_count[] = {1, 3, 1, 1, 1};
    for (int s = 1; s <= 5; ++s) {
        EXPECT_EQ(m.XS_NLINE(s), 1);
        EXPECT_EQ(m.XS_SE_RANGE(s)(SE_RANGE::FIRST, 1), first_point[s - 1]) << s;
        // The range of points is kept as first and last position, both included, while the range
        // of n values is kept as first position and count.
        EXPECT_EQ(m.XS_SE_RANGE(s)(SE_RANGE::LAST, 1), first_point[s - 1] + points[s - 1] - 1);
        EXPECT_EQ(m.XS_MANN_RANGE(s)(MANN_RANGE::FIRST), first_n[s - 1]) << s;
        EXPECT_EQ(m.XS_MANN_RANGE(s)(MANN_RANGE::COUNT), n_count[s - 1]) << s;
        EXPECT_FALSE(bool(m.XS_CLIP(s).PRESENT));
        EXPECT_FALSE(bool(m.XS_CLIP_OWN(s).PRESENT));
    }
    // The counter is one past the last point: the sections hold 21 points, so 22 is the next
    // position to fill. In the same way 7 n values give 8 below.
    EXPECT_EQ(m.read(RCNT::SE_USED), 22);
    EXPECT_EQ(m.read(RCNT::MANN_USED), 8);
    // Section 2 starts at position 5, so position 7 is its third point, (20, 4.2).
    EXPECT_EQ(m.SE_STA(7), Real(20));
    EXPECT_EQ(m.SE_ELEV(7), Real(4.2));
    // The n values of section 2 start at position 2, so position 3 is its second pair, (8, 0.035).
    EXPECT_EQ(m.MANN_STA(3), Real(8));
    EXPECT_EQ(m.MANN_N(3), Real(0.035));
    EXPECT_EQ(m.XS_BANK_L(2), Real(8));
    EXPECT_EQ(m.XS_BANK_R(2), Real(32));

    // The flow-distribution request of section 4: stations 1 to 5 of the station list.
    EXPECT_EQ(m.QD_SET(1, 1), 4);
    EXPECT_EQ(m.QD_SET(2, 1), 1);
    EXPECT_EQ(m.QD_SET(3, 1), 5);
    EXPECT_EQ(m.QD_SET(5, 1), 1);
    EXPECT_EQ(m.QD_STA(5), Real(30));
}

// A storage area among cross sections takes no section slot but does take rows in the results
// file, so it disturbs the numbering that the plain model leaves even.
TEST(NodeLoop, StorageAreasAreNamedByTheirNodeNameAndTakeElevenRowsMore) {
    Model m = two_reaches();
    // The pond becomes node 2. It has one water surface per profile, and a curve whose pairs are
    // elevation and volume.
    m.reaches[0].nodes.insert(
        m.reaches[0].nodes.begin() + 1,
        fixture::storage_area("Pond A", {6.5, 7.25}, {{4, 8}, {6, 27}, {8, 0}, {10, 1000}}));
    m.reaches[0].nodes[1].storage.header[0] = 1.5;
    m.reaches[0].nodes[1].storage.header[1] = -2;
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    const ModData& d = MOD_DATA;
    const NodeRecord& pond = d.NODE(2);
    EXPECT_EQ(pond.type, NT::STORAGE_AREA);
    // Slot 0 says that there is no section. The ordinal counts within the node's own kind, so this
    // is storage area 1.
    EXPECT_EQ(pond.xs_slot, 0);
    EXPECT_EQ(pond.kind_index, 1);
    const StoRecord& s = d.STO_DATA(1);
    EXPECT_EQ(s.name, "Pond A");
    EXPECT_EQ(s.W(STO::W_NUMBER), 1);
    EXPECT_EQ(s.W(STO::W_NPT), 4);
    EXPECT_TRUE(word_is_true(s.W(STO::W_CURVE)));
    EXPECT_EQ(s.R(STO::R_HEADER_1), Real(1.5));
    EXPECT_EQ(s.R(STO::R_HEADER_2), Real(-2));
    // The water surface of the first profile is found in the storage record itself, and that of
    // the second in the profile store, indexed by profile and then storage area.
    EXPECT_EQ(s.R(STO::R_WSEL), Real(6.5));
    EXPECT_EQ(MOD_PROFILE.store(2, 1), Real(7.25));
    // Volumes are kept as their cube roots.
    const Real elev[] = {4, 6, 8, 10}, root[] = {2, 3, 0, 10};
    // The cube roots of 8, 27, 0 and 1000 are 2, 3, 0 and 10. The comparison allows for rounding
    // in the root. The volumes do not rise throughout: a 0 after 27 is read as it stands.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.R(STO::R_ELEV + i), elev[i]);
        EXPECT_NEAR(s.R(STO::R_VOLUME + i), root[i], 1e-5) << i;
    }
    EXPECT_EQ(r.job.i(JC::STORAGE_READ), 1);
    // The storage area's offset advances by the section before it; then 11 rows of its own.
    EXPECT_EQ(pond.prev_result_offset, 1);
    EXPECT_EQ(pond.result_offset, 13);
    // The pond moves the counter on by its own rows as well, 13 + 11 = 24, and the section after
    // it then adds 12 to reach 36. Its previous offset is therefore 24 and not the pond's own 13.
    EXPECT_EQ(d.NODE(3).prev_result_offset, 24);
    EXPECT_EQ(d.NODE(3).result_offset, 36);
}

// Water surfaces are read ten to a record, so twelve profiles show that the reader goes on to a
// second record and that the next values land in the right profiles.
TEST(NodeLoop, AStorageAreaWithoutCurveReadsTwoRecordsAndTwelveProfilesTakeTwoRecords) {
    Model m = two_reaches();
    for (int p = 3; p <= 12; ++p) m.profiles.push_back({"PF " + std::to_string(p), {{100, 1}}});
    std::vector<double> wsel;
    // Elevations rise by 0.25 per profile: profile 11, first on the second record, has 7.75, and
    // profile 12 has 8.
    for (int p = 1; p <= 12; ++p) wsel.push_back(5 + 0.25 * p);
    m.reaches[1].nodes.push_back(fixture::storage_area("Basin", wsel, {}));
    m.reaches[1].downstream.boundary = {fixture::normal_depth(0.002)};
    const fixture::Written w = fixture::write_model(m);
    const int header = w.marks.at("node 6");
    // The mark is an index from 0, so four lines from the header to the end of the file give a
    // size of header + 4. This holds because the storage area is the last node.
    EXPECT_EQ(int(w.lines.size()), header + 4); // header, own record, 10 + 2 elevations
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    EXPECT_FALSE(word_is_true(MOD_DATA.STO_DATA(1).W(STO::W_CURVE)));
    EXPECT_EQ(MOD_PROFILE.store(11, 1), Real(7.75));
    EXPECT_EQ(MOD_PROFILE.store(12, 1), Real(8));
    EXPECT_EQ(MOD_DATA.STO_DATA(1).name, "Basin");
}

// A curve is checked point by point as to range: a volume below 0 and an elevation beyond a
// million either way stop the read.
TEST(NodeLoop, AStorageCurveOfANegativeVolumeOrAnElevationNoRiverHasIsRefused) {
    struct Case {
        // Pairs are elevation first, volume second. The messages number the points from 1, so the
        // first case is refused at its second pair.
        std::vector<fixture::Pair> curve;
        std::string line;
    };
    const Case cases[] = {
        {{{4, 10}, {5, -3}}, " Volume 2 is   -3.00000    ; a volume cannot be negative"},
        {{{4, 10}, {4.7e7, 30}},
         " Elevation 2 is   0.470000E+08; values beyond +/- 1.0E+06 are refused"},
        {{{-2e6, 10}, {5, 30}},
         " Elevation 1 is  -0.200000E+07; values beyond +/- 1.0E+06 are refused"},
    };
    for (const Case& c : cases) {
        Model m = two_reaches();
        m.reaches[1].nodes.push_back(fixture::storage_area("Basin", {5, 6}, c.curve));
        const auto r = reading::read_model(m);
        // A storage area has no river station, so that place stays blank, and its name appears
        // where a section would show its reach.
        EXPECT_EQ(r.lines(),
                  (std::vector<std::string>{
                      " An error occured while reading the wsel/volume information for a storage area",
                      " at river station          in reach Basin", std::string(REVIEW_LINE), c.line}));
    }
}

// Some node types consist of a header alone. The reader must go straight on to the next header
// after them, and must stop after the last node of the last reach instead of reading to the end of
// the file.
TEST(NodeLoop, HeaderOnlyNodesAndTheEndOfTheLoop) {
    Model m = two_reaches();
    fixture::Node counted;
    counted.type = fixture::COUNTED_NODE;
    counted.station = "150";
    fixture::Node header_only;
    header_only.type = 13;
    header_only.station = "120";
    // The two become nodes 3 and 4, and the section at station 100 moves from node 3 to node 5.
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 2, {counted, header_only});
    fixture::Written w = fixture::write_model(m);
    // Records after the last node of the last reach are never read.
    w.lines.push_back("anything at all");
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    const ModData& d = MOD_DATA;
    EXPECT_EQ(r.job.i(JC::NODES), 7);
    EXPECT_EQ(d.NODE(3).type, NT::COUNTED);
    EXPECT_EQ(d.NODE(3).kind_index, 1);
    // A type without a record of its own keeps the code given in the file.
    EXPECT_EQ(d.NODE(4).type, 13);
    // Neither takes a slot or moves the offset.
    EXPECT_EQ(d.NODE(5).xs_slot, 3);
    // These are the same offsets that the section had as node 3 of the plain model.
    EXPECT_EQ(d.NODE(5).prev_result_offset, 13);
    EXPECT_EQ(d.NODE(5).result_offset, 25);
    EXPECT_EQ(d.read(RCNT::TYPE7_NODES), 1);
}

// A zero reads as a number without trouble, so the refusal comes from the check on the type and
// not from the conversion of the field.
TEST(NodeLoop, ATypeCodeOfZeroOrBelowIsRefused) {
    Model m = two_reaches();
    fixture::Written w = fixture::write_model(m);
    const auto r = reading::read_texts(reading::with_field(w, w.marks.at("node 2"), 5, "   0"));
    // Station 200 is the refused node itself: its header had been read and stored before the type
    // was looked at. A header that cannot be read names the node before it instead.
    EXPECT_EQ(r.lines(), (std::vector<std::string>{
                             " An error occured while reading a node, the last node read was",
                             " at river station 200      in reach Upper", std::string(REVIEW_LINE),
                             " The node type 0 is not a node type"}));
}

// A header that fails to read leaves no station to show, so the message falls back on the last
// node that was read, here node 2 at station 200.
TEST(NodeLoop, AHeaderErrorNamesTheLastNodeReadAndAFirstHeaderErrorNone) {
    const Model m = two_reaches();
    const fixture::Written w = fixture::write_model(m);
    auto r = reading::read_texts(reading::with_field(w, w.marks.at("node 3"), 5, "   x"));
    reading::expect_unreadable_field(
        r.lines(),
        {" An error occured while reading a node, the last node read was",
         " at river station 200      in reach Upper", std::string(REVIEW_LINE)},
        w.marks.at("node 3") + 1, 5);
    // Nothing has been read before the first node, so station and reach are blank. A name left
    // over from the first read of this test would show up here.
    r = reading::read_texts(reading::with_field(w, w.marks.at("node 1"), 5, "   x"));
    reading::expect_unreadable_field(
        r.lines(),
        {" An error occured while reading a node, the last node read was",
         " at river station          in reach", std::string(REVIEW_LINE)},
        w.marks.at("node 1") + 1, 5);
}

// An inline structure with hydraulic tables, which the reader makes a node of type 11, with
// the rating-curve family FAMILY given after it.
fixture::Node inline_with_tables(std::vector<std::string> family) {
    // The header gives the type of an inline structure; the table switch is what turns the node
    // into type 11 on reading. `family` holds ready-made lines in the file's fixed columns, so a
    // caller can give a family that is cut short or beyond its limits.
    fixture::Node node;
    node.type = fixture::INLINE_NODE;
    node.station = "150";
    node.inline_structure.tables = true;
    node.inline_structure.section =
        fixture::section("150", {0, 0, 0}, {{0, 12}, {10, 8}, {30, 8}, {40, 12}}, {{0, 0.04}}, 10,
                         30)
            .section;
    node.family = std::move(family);
    return node;
}

// The family is a record with nested lists, kept as one array of words and one of reals. The
// checks go through the offsets of its parts, and the last element of a list is the one that shows
// a wrong base or step.
TEST(NodeLoop, ATypeElevenNodeReadsItsRatingCurveFamilyWhenTheRunUsesTables) {
    Model m = two_reaches();
    // A geometry-only run is the one used here to have the tables, and with them the family, read.
    m.geometry_only = true;
    // The family: present, three pairs of stations, 3 free-flow points and 2 curves, the two
    // integers and reals, then the curves.
    const fixture::Node node = inline_with_tables({
        "       T",
        "    10.0    30.0    11.0    29.0    12.0    28.0",
        "       3       2",
        "       1       0            12.5           100.0",
        "             5.0             0.0             6.0            50.0             7.0"
        "           200.0",
        "       2            5.5",
        "             5.5             0.0             6.5            60.0",
        "       1            6.5",
        "             6.5             0.0",
    });
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 2, node);
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    // The header in the file had the inline type; the stored type is 11 because of the switch.
    EXPECT_EQ(MOD_DATA.NODE(3).type, NT::CONN_INLINE_11);
    const RcFamilyRecord& f = MOD_DATA.RC_FAMILY_DATA(1);
    EXPECT_EQ(MOD_DATA.read(RCNT::RC_FAMILY_USED), 1);
    EXPECT_TRUE(f.l(RCF::W_GIVEN));
    EXPECT_EQ(f.W(RCF::W_NFREE), 3);
    EXPECT_EQ(f.W(RCF::W_NCURVES), 2);
    EXPECT_EQ(f.W(RCF::W_MODE), 1);
    EXPECT_TRUE(f.l(RCF::W_OPT_B));
    EXPECT_FALSE(f.l(RCF::W_OPT_A));
    // Offsets within a part count from 0, so + 5 is the last of the six stations, 28.
    EXPECT_EQ(f.R(RCF::R_ENCR + 5), Real(28));
    EXPECT_EQ(f.R(RCF::R_FEXTRA), Real(12.5));
    EXPECT_EQ(f.R(RCF::R_FAMVAL), Real(100));
    // Elevations and flows alternate in the file but are stored as two lists: the third pair, 7
    // and 200, is found at + 2 in both.
    EXPECT_EQ(f.R(RCF::R_FELEV + 2), Real(7));
    EXPECT_EQ(f.R(RCF::R_FFLOW + 2), Real(200));
    // Curves are numbered from 1, and the offsets of a curve are added to its base. Curve 1 has
    // two points and the value 5.5 on its first line, and curve 2 begins at elevation 6.5.
    EXPECT_EQ(f.W(RCF::curve_word(1) + RCF::W_CURVE_N), 2);
    EXPECT_EQ(f.R(RCF::curve_real(1) + RCF::R_CURVE_TW), Real(5.5));
    EXPECT_EQ(f.R(RCF::curve_real(1) + RCF::R_CURVE_FLOW + 1), Real(60));
    EXPECT_EQ(f.R(RCF::curve_real(2) + RCF::R_CURVE_ELEV), Real(6.5));
}

// A node of type 11 given by its header has no structure record for the programs to fetch.
TEST(NodeLoop, ATypeElevenHeaderIsRefused) {
    // The type is the same as that of a structure with tables, but it comes from the header and
    // not from the switch, so it has to be told apart and refused.
    Model m = two_reaches();
    m.geometry_only = true;
    fixture::Node node;
    node.type = fixture::INLINE_TABLE_NODE;
    node.station = "150";
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 2, node);
    const auto r = reading::read_model(m);
    // Station 150 is the refused node, as its header was already stored. The message tells the
    // user which switch gives such a node properly.
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured while reading a node, the last node read was",
                  " at river station 150      in reach Upper", std::string(REVIEW_LINE),
                  " The node type 11 is given by a header alone: such a node has no structure",
                  " (an inline structure with its hydraulic-table switch set becomes one)"}));
}

// The count is compared with the room before any point is read, so the family below can end at its
// counts: 121 against 120, with no points after it.
TEST(NodeLoop, AFamilyWithTooManyPointsIsRefused) {
    Model m = two_reaches();
    m.geometry_only = true;
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 2,
                              inline_with_tables({"       T", "", "     121       0"}));
    const auto r = reading::read_model(m);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{
                             " An error occured while reading the family of rating "
                             "curves, the last node read was",
                             " at river station 150      in reach Upper", std::string(REVIEW_LINE),
                             " The file gives 121 points of a free-flow curve; there "
                             "is room for 120"}));
}

// The node count stands in the job header, so the stop comes in that block and no node is named.
TEST(NodeLoop, MoreNodesThanTheNodeTableHoldsStopWithTheLimitNamed) {
    const Model m = two_reaches();
    fixture::Sizes s = fixture::sizes_of(m);
    // The other sizes still fit the model, which leaves the node table as the one limit that is
    // exceeded.
    s.XSEC = 4;
    const auto r = reading::read_texts(fixture::write_model(m, s).text());
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{" An error occured while reading FORMAT 30 in READ_BEG",
                                        " The file gives 5 nodes (XSEC); there is room for 4"}));
}

TEST(NodeLoop, MoreSectionsThanDeclaredStopWithTheLimitNamed) {
    // NXS has a margin of 10: 11 sections more than declared overrun it.
    Model m = two_reaches();
    // Copies of the last section go in at the front of the lower reach and leave the original at
    // its end; a vector allows inserting one of its own elements. The model then has 5 + 11 = 16
    // sections.
    for (int i = 0; i < 11; ++i)
        m.reaches[1].nodes.insert(m.reaches[1].nodes.begin(), m.reaches[1].nodes.back());
    fixture::Sizes s = fixture::sizes_of(m);
    // The room is 5 + 10 = 15, so the sixteenth section is the one refused. The node table keeps
    // the size that fits all the nodes, or its limit would be met first.
    s.NXS = 5;
    const auto r = reading::read_texts(fixture::write_model(m, s).text());
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " An error occured while reading a node, the last node read was");
    EXPECT_EQ(lines[3], " The file gives 16 cross sections (NXS); there is room for 15");
}

} // namespace

// The end of the results depends on the type of the last node, so a model ending in a storage area
// and one ending in a section are read one after the other.
TEST(NodeLoop, ResultsRowsEndAfterTheLastNodesOwnRows) {
    // A storage area as the last node holds 11 rows; a profile's block of the results file must
    // reach past them, not only past a cross section's 12 rows counted from the wrong start.
    Model m = two_reaches();
    m.reaches[1].nodes.push_back(fixture::storage_area("Basin", {5, 6}, {}));
    m.reaches[1].downstream.boundary = {fixture::normal_depth(0.002)};
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << (r.lines().empty() ? "" : r.lines()[0]);
    const int last = r.job.i(JC::NODES);
    ASSERT_EQ(MOD_DATA.NODE(last).type, NT::STORAGE_AREA);
    // The section before the basin starts at 70, so the basin starts at 82 and its rows need the
    // end at 93 or beyond. This has to be checked before the next read replaces the stores.
    EXPECT_GE(RESULTS_END_OFFSET(MOD_DATA.read), MOD_DATA.NODE(last).result_offset + 11);

    Model plain = two_reaches();
    const auto q = reading::read_model(plain);
    ASSERT_TRUE(q.read());
    const int end = q.job.i(JC::NODES);
    // For a last section the end is exact: node 5 starts at 70 and its 12 rows bring the end to
    // 82.
    EXPECT_EQ(RESULTS_END_OFFSET(MOD_DATA.read), MOD_DATA.NODE(end).result_offset + 12);
}
