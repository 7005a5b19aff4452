// Corrupted structure records: every record group of the structure readers names itself, its
// node and the review line when a field cannot be read, and every count beyond its room names
// the limit.
#include "read_harness.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

// Shared by the four models, which put their structure at station 2450. The blanks after the
// number are part of the message and have to match.
const std::string LOCATION = " at river station 2450     in reach Main";

// A multiple opening: a conveyance opening, a culvert of a box and a user-shaped group, and a
// bridge with piers, a contracted opening and clipping lines.
Model crossing_model() {
    // Node 3 of the reach carries each kind of opening once, so one model provides the records
    // that most of the corruption rows change.
    fixture::Node n = structures::structure_node(fixture::MULTIPLE_OPENING_NODE, "2450", 50);
    fixture::Crossing& c = n.crossing;
    c.bounding[0] = structures::section(99);
    c.bounding[1] = structures::section(98.5);
    // One entry for each opening below: the conveyance lengths, the culvert and the bridge. The
    // kinds and the lists have to agree when openings are added or removed.
    c.openings = {{fixture::CONVEYANCE_OPENING, {}},
                  {fixture::CULVERT_OPENING, {}},
                  {fixture::BRIDGE_OPENING, {}}};
    c.conveyance = {{10, 40, 10}};
    fixture::Culvert v;
    fixture::CulvertGroup user = structures::box_culvert("Arch", 99, 98.5, 1);
    // Shape 9 with a table adds the hydraulic table after the four records that a group has
    // otherwise, so the rows for "node 3 group 2" find it at offset 4.
    user.shape = 9;
    user.user_table = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
    // Two groups in one culvert, which the store test needs: with CLVRT lowered to 1 the second
    // group no longer fits.
    v.groups = {structures::box_culvert("Box", 99, 98.5), user};
    c.culverts = {v};
    fixture::Bridge b = structures::bridge(98.8);
    // Piers, the contracted opening and the clipping lines each have records of their own. The
    // corruption rows look these up by mark, so dropping one from the model makes marks.at fail
    // before anything is read.
    b.piers = true;
    b.contracted = true;
    b.faces[0].clipping = {{0, 10}};
    b.faces[0].pier_ground = {{0, 110}, {180, 110}};
    b.faces[1].pier_ground = {{0, 110}, {180, 110}};
    fixture::Pier pier;
    // The pier has points on both faces, so the bridge takes two sections with piers. The
    // XSEC_WITH_PIER row counts on that number.
    pier.faces[0] = {90, {{2, 95}, {2, 110}}};
    pier.faces[1] = {90, {{2, 95}, {2, 110}}};
    b.pier_list = {pier};
    c.bridges = {b};
    // Places the structure as node 3, the number written into the marks of the corruption rows.
    return structures::with_node(structures::reach(), 3, n);
}

// Used by the inline and the lateral model. The number of openings and the list of centre stations
// are separate counts in the file, and each has its own limit row, so the two have to agree here
// at 1.
fixture::Gate gate() {
    fixture::Gate g;
    g.name = "Sluice";
    g.height = 5;
    g.width = 8;
    g.invert = 95;
    g.openings = 1;
    g.centres = {90};
    return g;
}

// The gate, connection and navigation records each have a corruption row, so their switches have
// to stay on.
Model inline_model() {
    fixture::Node n = structures::structure_node(fixture::INLINE_CONNECTION_NODE, "2450", 100);
    fixture::InlineStructure& w = n.inline_structure;
    w.gates = true;
    w.gate_groups = {gate()};
    w.connection = true;
    // The connection names the nodes on either side of the structure, 2 and 4, counted from 1. One
    // limit row replaces the second with 99.
    w.nodes[0] = 2;
    w.nodes[1] = 4;
    w.navigation = true;
    w.section = structures::section(98.5);
    return structures::with_node(structures::reach(), 3, n);
}

// Turns on the optional records of a lateral structure, such as the section table, culverts and
// rating curve, so that one model serves the lateral rows.
Model lateral_model() {
    fixture::Node n = structures::structure_node(fixture::LATERAL_NODE, "2450", 0);
    fixture::LateralStructure& w = n.lateral;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    // The first storage area, counted from 1. It is the pond added at the end of this function; a
    // target of 2 is out of range, as the row with "storage areas 1 to 1" expects.
    w.tailwater_target = 1;
    w.tables = true;
    w.headwater_table = {{2, 0}, {4, 900}};
    w.crest = {{0, 104}, {600, 104}};
    w.gate_groups = {gate()};
    w.culverts = true;
    w.culvert_groups = {structures::box_culvert("Pipe", 99, 98.5, 1)};
    w.rating = true;
    w.rating_with_weir = true;
    w.rating_curve = {{100, 0}, {105, 500}};
    Model m = structures::with_node(structures::reach(), 3, n);
    // Appended after the other nodes, so that the lateral structure remains node 3 and its marks
    // keep their names.
    m.reaches[0].nodes.push_back(fixture::storage_area("Pond", {100, 101}, {{95, 0}, {104, 50}}));
    return m;
}

// One station with one group of one pump and a two-point curve. The four counts and node numbers
// in the limit rows are changed in the written text, not here.
Model pump_model() {
    fixture::Node n = structures::structure_node(fixture::PUMP_NODE, "2450", 0);
    // The station's nodes lie on either side of node 3. The first is the intake, which a limit row
    // sets to 0, below the lowest node number.
    n.pump.nodes[0] = 2;
    n.pump.nodes[1] = 4;
    fixture::PumpGroup g;
    g.name = "Main";
    g.curve = {{0, 20}, {50, 10}};
    g.pumps = {{"P1", 100, 102}};
    n.pump.groups = {g};
    return structures::with_node(structures::reach(), 3, n);
}

// One damaged field and the lines it must produce. The field goes in at the marked line plus the
// offset, starting at the column. An empty extra means that the field cannot be read; otherwise
// extra is the line that names the limit.
struct Corruption {
    // A function rather than a model, so that each row starts from a fresh one.
    Model (*model)();
    const char* mark;
    int offset; // lines after the mark
    int column;
    std::string field;
    std::string message;
    std::string extra = {}; // the line naming a limit
    std::string why = {};   // the line after it, when the limit's line names the value
};

TEST(StructureErrors, EveryRecordGroupNamesItselfAndEveryLimitIsNamed) {
    // Three characters that end a field of 8: at column 6 they fill columns 6 to 8 of the first
    // field, at 14 the end of the second, at 22 of the third and at 46 of the sixth.
    const std::string x = "  x";
    // The rows with x hold no limit line and check the name of the record group. The others
    // replace a whole field, mostly with a count one above its room, such as 8 bridge openings
    // where 7 fit, so a limit that is off by one shows. When a limit changes, both the number in
    // the field and the text have to follow.
    const Corruption cases[] = {
        {crossing_model, "node 3 counts", 0, 6, x,
         " An error occured while reading number of each type of opening"},
        {crossing_model, "node 3 weir 1", 0, 14, x,
         " An error occured while reading weir information"},
        {crossing_model, "node 3 openings", 0, 6, x,
         " An error occured while reading the type of opening and/or stagnation points"},
        {crossing_model, "node 3 lengths", 0, 6, x,
         " An error occured while reading the lengths of the conveyance sections"},
        {crossing_model, "node 3 culvert 1", 0, 6, x,
         " An error occured while reading the number of culvert groups and/or the deck lengths"},
        {crossing_model, "node 3 group 1", 0, 6, x,
         " An error occured while reading the type, number, and/or name of a particular culvert"},
        {crossing_model, "node 3 group 1", 1, 6, x,
         " An error occured while reading the chart, scale, and/or control information"},
        {crossing_model, "node 3 group 1", 2, 6, x,
         " An error occured while reading miscellaneous information a particular culvert"},
        {crossing_model, "node 3 group 1", 3, 6, x,
         " An error occured while reading the centerline of a particular culvert"},
        {crossing_model, "node 3 group 2", 4, 6, x,
         " An error occured while reading the culvert hydraulic table information"},
        {crossing_model, "node 3 bridge 1", 0, 14, x,
         " An error occured while reading header information for a bridge"},
        {crossing_model, "node 3 bridge 1 method", 0, 46, x,
         " An error occured while reading bridge method type at a bridge"},
        {crossing_model, "node 3 bridge 1 lengths", 0, 6, x,
         " An error occured while reading bridge length or logical flags at a bridge"},
        {crossing_model, "node 3 bridge 1 contracted", 2, 14, x,
         " An error occured while reading contracted opening information at a bridge"},
        {crossing_model, "node 3 bridge 1 piers", 0, 6, x,
         " An error occured while reading pier information at a bridge"},
        {crossing_model, "node 3 bridge 1 clipping 1", 0, 6, x,
         " An error occured while reading clipping information at a bridge"},
        {crossing_model, "node 3 bridge 1 pier count", 2, 6, x,
         " An error occured while reading pier information at a bridge"},
        {inline_model, "node 3 header", 0, 14, x,
         " An error occured while reading the header information for an inline weir"},
        {inline_model, "node 3 gate 1", 0, 22, x,
         " An error occured while reading gate information for the gated structure"},
        {inline_model, "node 3 connection", 0, 6, x,
         " An error occured while reading gate information for an inline weir"},
        {inline_model, "node 3 navigation", 1, 6, x,
         " An error occured while reading the navigation dam info"},
        {lateral_model, "node 3 header", 0, 14, x,
         " An error occured while reading the header information for a lateral weir"},
        {lateral_model, "node 3 header 2", 0, 14, x,
         " An error occured while reading the header information for a lateral weir"},
        {lateral_model, "node 3 crest", 0, 6, x,
         " An error occured while reading the station/elevation data for a lateral weir"},
        {lateral_model, "node 3 profile line", 0, 6, x,
         " An error occured while reading the cross section pointer data for a lateral weir"},
        {lateral_model, "node 3 culverts", 0, 6, x,
         " An error occured while reading the number of culvert groups"},
        {lateral_model, "node 3 rating curve", 1, 6, x,
         " An error occured while reading the station/elevation data for a lateral weir"},
        {lateral_model, "node 3 settings", 0, 6, x,
         " An error occured while reading the station/elevation data for a lateral weir"},
        {pump_model, "node 3 header", 0, 6, x,
         " An error occured while reading the header information for a pump"},
        {pump_model, "node 3 pump group 1", 0, 22, x,
         " An error occured while reading the individual pump information for a pump"},
        {pump_model, "node 3 pump group 1", 2, 22, x,
         " An error occured while reading the individual pump information for a pump"},

        // Counts beyond the room of their records.
        {crossing_model, "node 3 counts", 0, 1, "       8",
         " An error occured while reading number of each type of opening",
         " The file gives 8 bridge openings in one node; there is room for 7"},
        {crossing_model, "node 3 counts", 0, 17, "       3",
         " An error occured while reading number of each type of opening",
         " The file gives 3 conveyance openings in one node; there is room for 2"},
        {crossing_model, "node 3 culvert 1", 0, 1, "      11",
         " An error occured while reading the number of culvert groups and/or the deck lengths",
         " The file gives 11 culvert groups in one culvert; there is room for 10"},
        {crossing_model, "node 3 group 1", 0, 9, "      26",
         " An error occured while reading the type, number, and/or name of a particular culvert",
         " The file gives 26 barrels in one culvert group; there is room for 25"},
        {crossing_model, "node 3 group 2", 4, 1, "     101",
         " An error occured while reading the culvert hydraulic table information",
         " The file gives 101 rows of a user-shape culvert table; there is room for 100"},
        {crossing_model, "node 3 bridge 1 clipping 1", 0, 1, "     228",
         " An error occured while reading clipping information at a bridge",
         " The file gives 228 clipping points of one section; there is room for 227"},
        {crossing_model, "node 3 bridge 1 pier count", 1, 1, "     751",
         " An error occured while reading pier information at a bridge",
         " The file gives 751 points of one pier face; there is room for 750"},
        {inline_model, "node 3 header", 0, 9, "      21",
         " An error occured while reading the header information for an inline weir",
         " The file gives 21 gate groups in one structure; there is room for 20"},
        {inline_model, "node 3 gate 1", 0, 57, "      26",
         " An error occured while reading gate information for the gated structure",
         " The file gives 26 openings in one gate group; there is room for 25"},
        {inline_model, "node 3 gate 1", 4, 1, "      26",
         " An error occured while reading gate information for the gated structure",
         " The file gives 26 centre stations of a gate group; there is room for 25"},
        {inline_model, "node 3 connection", 0, 9, "      99",
         " An error occured while reading gate information for an inline weir",
         " The file gives node 99 as the second connected node; the model has nodes 1 to 7"},
        {lateral_model, "node 3 header", 0, 9, "     751",
         " An error occured while reading the header information for a lateral weir",
         " The file gives 751 crest points of a lateral structure; there is room for 750"},
        {lateral_model, "node 3 header 2", 0, 9, "       2",
         " An error occured while reading the header information for a lateral weir",
         " The file gives storage area 2 as the tailwater; the model has storage areas 1 to 1"},
        {lateral_model, "node 3 header 2", 1, 1, "     101",
         " An error occured while reading the station/elevation data for a lateral weir",
         " The file gives 101 entries of a headwater section table; there is room for 100"},
        {lateral_model, "node 3 culverts", 0, 1, "      11",
         " An error occured while reading the number of culvert groups",
         " The file gives 11 culvert groups of a lateral structure; there is room for 10"},
        {lateral_model, "node 3 rating curve", 0, 1, "      51",
         " An error occured while reading the station/elevation data for a lateral weir",
         " The file gives 51 points of a lateral rating curve; there is room for 50"},
        // A tolerance below 0, named with its record and columns.
        {lateral_model, "node 3 header", 0, 1, "    -0.1",
         " An error occured while reading the header information for a lateral weir",
         " The relative flow tolerance of the lateral structure -0.1 in record <L>, columns 1-8 of "
         "<file>",
         " is below 0; a tolerance is 0 or more (0 or blank: 0.01)"},
        {pump_model, "node 3 header", 0, 1, "      11",
         " An error occured while reading the header information for a pump",
         " The file gives 11 pump groups in one station; there is room for 10"},
        {pump_model, "node 3 header", 0, 9, "       0",
         " An error occured while reading the header information for a pump",
         " The file gives node 0 as the intake node of the pump station; the model has nodes 1 "
         "to 7"},
        {pump_model, "node 3 pump group 1", 0, 17, "      21",
         " An error occured while reading the individual pump information for a pump",
         " The file gives 21 pumps in one group; there is room for 20"},
        {pump_model, "node 3 pump group 1", 0, 25, "      21",
         " An error occured while reading the individual pump information for a pump",
         " The file gives 21 points of a pump curve; there is room for 20"},
    };
    for (const Corruption& c : cases) {
        const fixture::Written w = fixture::write_model(c.model());
        // Zero-based, as with_field takes it; the messages count from 1, so they use line + 1.
        const int line = w.marks.at(c.mark) + c.offset;
        // No stopping point is given, unlike in the size record tests, because the structure
        // records come after the size records.
        const auto r = reading::read_texts(reading::with_field(w, line, c.column, c.field));
        // The opening block is the same for both kinds of row: the record group, the node and the
        // review line.
        std::vector<std::string> expected{c.message, LOCATION, std::string(REVIEW_LINE)};
        SCOPED_TRACE(std::string(c.mark) + " +" + std::to_string(c.offset) + " column " +
                     std::to_string(c.column));
        if (!c.extra.empty()) {
            std::string extra = c.extra;
            // The line number and the file path are known only once the model is written, so the
            // row carries placeholders. Rows without them pass through unchanged.
            if (const auto at = extra.find("<L>"); at != std::string::npos)
                extra.replace(at, 3, std::to_string(line + 1));
            if (const auto at = extra.find("<file>"); at != std::string::npos)
                extra.replace(at, 6, reading::test_file(".g01"));
            // A message line has a fixed length and the path can be long, so the cut has to come
            // after the placeholders are filled in. Cutting first would leave the expected line
            // longer than the printed one.
            expected.push_back(extra.substr(0, MWR::LINE_LENGTH));
            // Printed as a line of its own, which the tolerance row uses to explain the permitted
            // range.
            if (!c.why.empty()) expected.push_back(c.why);
            EXPECT_EQ(r.lines(), expected);
            // A limit row is finished here; the checks below expect the line of an unreadable
            // field, which it does not have.
            continue;
        }
        // A field that cannot be read: its line of the file follows the block's lines.
        const std::vector<std::string> lines = r.lines();
        // Three lines of the block and one for the field. The assertion also protects end() - 1
        // and back() from an empty list, and a failure ends the test with the remaining rows
        // unread.
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
        // Compares the start of the line up to the word "columns". The column numbers are left
        // open, so a wrong range there would not show.
        EXPECT_EQ(lines.back().rfind(" Line " + std::to_string(line + 1) + ", columns ", 0), 0u)
            << lines.back();
        EXPECT_NE(lines.back().find("invalid character"), std::string::npos) << lines.back();
    }
}

// Here the records are readable, but a size record promises less room than the structures take.
// The reader has to stop at the structure that no longer fits and name the store.
TEST(StructureErrors, MoreStructuresThanTheirStoresHoldNameTheStore) {
    struct Store {
        Model (*model)();
        // Needed where one structure fills a single place: the crossing has one bridge, so a
        // second crossing is what exceeds BR. The crossing already brings two weirs, two culvert
        // groups and two sections with piers by itself.
        bool twice; // a second structure of the kind follows the first
        void (*shrink)(fixture::Sizes&);
        std::string extra;
    };
    // The stores are lowered to 1, except PUMP_STN: most sizes of 0 are raised to 1, but that one
    // stays 0, so a single pump station is already too many. The lambdas capture nothing, which
    // lets them convert to the plain function pointer in Store.
    const Store stores[] = {
        {crossing_model, true, [](fixture::Sizes& s) { s.BR = 1; },
         " The file gives 2 bridges (BR); there is room for 1"},
        {crossing_model, false, [](fixture::Sizes& s) { s.WEIR = 1; },
         " The file gives 2 weirs (WEIR); there is room for 1"},
        {crossing_model, false, [](fixture::Sizes& s) { s.CLVRT = 1; },
         " The file gives 2 culvert groups (CLVRT); there is room for 1"},
        {crossing_model, false, [](fixture::Sizes& s) { s.XSEC_WITH_PIER = 1; },
         " The file gives 2 sections with piers (XSEC_WITH_PIER); there is room for 1"},
        {inline_model, true, [](fixture::Sizes& s) { s.SPEC = 1; },
         " The file gives 2 hydraulic connections (SPEC); there is room for 1"},
        {inline_model, true, [](fixture::Sizes& s) { s.I_WEIR_I = 1; },
         " The file gives 2 inline structures (I_WEIR_I); there is room for 1"},
        {pump_model, false, [](fixture::Sizes& s) { s.PUMP_STN = 0; },
         " The file gives 1 pump stations (PUMP_STN); there is room for 0"},
    };
    for (const Store& st : stores) {
        Model m = st.model();
        if (st.twice) {
            auto& nodes = m.reaches[0].nodes;
            // Copies node 3 to the place after node 4, which leaves nodes 1 to 4 with their
            // numbers. The first inline structure therefore still connects nodes 2 and 4.
            nodes.insert(nodes.begin() + 4, nodes[2]);
            // The copy carries station 2450 as well, so it gets one of its own.
            nodes[4].station = "2200";
        }
        // Taken after the copy is inserted, so the sizes count both structures and the shrink is
        // what leaves too little room. Taken earlier, other stores could run out first and be
        // named instead.
        fixture::Sizes s = fixture::sizes_of(m);
        st.shrink(s);
        const auto r = reading::read_texts(fixture::write_model(m, s).text());
        const auto lines = r.lines();
        // The three lines of the block and the one that names the store. It also makes back()
        // valid.
        ASSERT_GE(lines.size(), 4u) << st.extra;
        // The earlier lines are not compared, since the record group and the station depend on
        // which store overflows.
        EXPECT_EQ(lines.back(), st.extra);
    }
}

} // namespace
