// The HDF5 results file as the job-start set-up builds it: the header with the run's texts and
// the network geometry, and the tree of every output block (groups, dataset shapes and types,
// attribute texts) of a steady run and of the unsteady set-ups, read back with the HDF5 library.
#include "hdf_reader.hpp"
#include "output/hdf_output.hpp"
#include "output_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace output_test;
using hdf_test::File;
using hdf_test::padded;
using Dims = std::vector<hsize_t>;

const std::string BLOCK1 = "/Output Blocks/Output Block #1";
const std::string BLOCK2 = "/Output Blocks/Output Block #2";
// Needs BLOCK1 to be initialised before it, so the order of these constants must be kept.
const std::string STEADY = BLOCK1 + "/Steady/Steady Profiles";

// One row of a table of expected datasets. The size is that of one element in bytes, so for a
// string it is the stored text width.
struct Expect {
    std::string path;
    Dims dims;
    H5T_class_t cls;
    std::size_t size;
    bool grows = false; // rows of an unsteady block: chunked, the first dimension unlimited
};

// A dataset that is absent ends the whole function through ASSERT_TRUE, and the entries after it
// go unchecked. SCOPED_TRACE puts the path into each failure message.
void expect_datasets(const File& f, const std::vector<Expect>& table) {
    for (const Expect& e : table) {
        SCOPED_TRACE(e.path);
        ASSERT_TRUE(f.is_dataset(e.path));
        EXPECT_EQ(f.shape(e.path).dims, e.dims);
        if (e.grows) {
            // Only the first dimension, the rows, may grow; the others must have a maximum equal
            // to their current extent. HDF5 allows an unlimited dimension only in a chunked
            // dataset, so the two checks belong together.
            Dims max_dims = e.dims;
            max_dims[0] = H5S_UNLIMITED;
            EXPECT_EQ(f.shape(e.path).max_dims, max_dims) << "rows that grow";
            EXPECT_FALSE(f.chunk(e.path).empty()) << "chunked";
        } else {
            // A dataset created without maximum extents reports its current extents as the
            // maximum, so equality here means that it can't grow.
            EXPECT_EQ(f.shape(e.path).max_dims, e.dims) << "fixed size";
            EXPECT_TRUE(f.chunk(e.path).empty()) << "contiguous";
        }
        const hdf_test::TypeInfo t = f.type(e.path);
        EXPECT_EQ(t.cls, e.cls);
        EXPECT_EQ(t.size, e.size);
        // File::type fills pad for strings only, so the check would fail for numbers.
        if (t.cls == H5T_STRING) {
            EXPECT_EQ(t.pad, H5T_STR_SPACEPAD);
        }
    }
}

// Builds the steady model's file and closes it without any output time. What is checked is
// therefore the set-up alone: the datasets already have their full shape before a result is
// written.
TEST(HdfTree, SteadyRunHeaderGeometryAndBlockTree) {
    TempDir dir;
    JobControl job = build_model(Run::STEADY);
    start_output(job, dir);
    CLOSE_HDF();
    File f(MOD_DATA.hdf_file);
    ASSERT_TRUE(f.ok());

    // Leading 2s are the two profiles. In {2, 9, 34} they are followed by nine cross sections and
    // 34 variables. The nine segments are a separate count: reaches 2 to 7, 8 to 11 and 12 to 14
    // give 4 + 3 + 2 pairs, since lateral node 4 is skipped and the reach of node 15 alone gives
    // none.
    expect_datasets(
        f,
        {
            {"/Header/Geometry/Nodes/River Reach Station Name Type", {15, 5}, H5T_STRING, 16},
            {"/Header/Geometry/Nodes/Length", {15}, H5T_FLOAT, 4},
            {"/Header/Geometry/Nodes/Cross Sections/Segment Indices", {9, 2}, H5T_INTEGER, 4},
            {"/Header/Geometry/Reaches/Reach Boundaries", {4, 6}, H5T_INTEGER, 4},
            {BLOCK1 + "/Geometry/Nodes/Cross Sections/Node Indices", {9}, H5T_INTEGER, 4},
            {BLOCK1 + "/Geometry/Nodes/Cross Sections/Number River Reach Station",
             {9},
             H5T_STRING,
             48},
            {STEADY + "/Profile Names", {2}, H5T_STRING, 16},
            {STEADY + "/Cross Sections/Cross Section Variables", {2, 9, 34}, H5T_FLOAT, 4},
            {STEADY + "/Cross Sections/Segment Variables", {2, 9, 22}, H5T_FLOAT, 4},
            {STEADY + "/Bridges/BLUE TRIB 40/Bridge Variables", {2, 3}, H5T_FLOAT, 4},
            {STEADY + "/Bridges/BLUE TRIB 40/Cross Section Variables", {2, 8, 40}, H5T_FLOAT, 4},
            {STEADY + "/Storage Areas/POND/Storage Area Variables", {2, 6}, H5T_FLOAT, 4},
            {STEADY + "/Storage Areas/POND/Connectors to Storage Area", {2, 2}, H5T_FLOAT, 4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Lateral Structure Variables",
             {2, 12},
             H5T_FLOAT,
             4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Gate Groups/GATE A", {2, 2}, H5T_FLOAT, 4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Gate Groups/GATE B", {2, 2}, H5T_FLOAT, 4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Culvert Groups/CULV 1",
             {2, 1},
             H5T_FLOAT,
             4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Levee Breaching", {2, 7}, H5T_FLOAT, 4},
            {STEADY + "/Lateral Structures/RED UPPER 350/Hydraulics per Cross Section",
             {2, 3, 2},
             H5T_FLOAT,
             4},
            {STEADY + "/Inline Structures/RED UPPER 250/Inline Structure Variables",
             {2, 5},
             H5T_FLOAT,
             4},
            {STEADY + "/Inline Structures/RED UPPER 250/Gate Groups/SPILLWAY",
             {2, 2},
             H5T_FLOAT,
             4},
        });
    // Whole lists are compared, so an unexpected extra group fails as well as a missing one. The
    // expected names must be in alphabetical order, as File::members gives them.
    EXPECT_EQ(f.members("/"), (std::vector<std::string>{"Header", "Output Blocks"}));
    EXPECT_EQ(f.members("/Output Blocks"), std::vector<std::string>{"Output Block #1"});
    EXPECT_EQ(f.members(BLOCK1), (std::vector<std::string>{"Geometry", "Steady"}))
        << "no unsteady groups, no time dataset in a steady block";
    EXPECT_EQ(f.members(STEADY),
              (std::vector<std::string>{"Bridges", "Cross Sections", "Inline Structures",
                                        "Lateral Structures", "Profile Names", "Storage Areas"}));

    // Header texts: rows 6 to 11 stay blank in a steady run, and there is no solution status.
    const auto info = f.attribute_texts("/Header", "Information");
    // The attribute has 11 rows of a label and a value, read as one flat list: row r, counted from
    // 1, has its label at 2r - 2 and its value at 2r - 1. "Type of Run" at index 6 is row 4.
    ASSERT_EQ(info.size(), 22u);
    EXPECT_EQ(f.attribute_shape("/Header", "Information").dims, (Dims{11, 2}));
    EXPECT_EQ(f.attribute_type("/Header", "Information").size, 512u);
    EXPECT_EQ(info[2], "Program Version");
    EXPECT_EQ(info[3], "Version 4.0 Beta");
    EXPECT_EQ(info[4], "Project File Name");
    EXPECT_EQ(info[5], "model.prj");
    EXPECT_EQ(info[6], "Type of Run");
    EXPECT_EQ(info[7], "Steady Flow Analysis");
    EXPECT_EQ(info[8], "Date & Time of File Run Execution");
    // Only the fixed " at " between date and time is compared, because the rest depends on the
    // clock when the test runs.
    EXPECT_EQ(info[9].substr(7, 4), " at ");
    for (std::size_t i = 10; i < 22; ++i) EXPECT_EQ(info[i], "") << i;
    // File gives an empty list for an attribute that can't be opened, which is how its absence is
    // seen here.
    EXPECT_TRUE(f.attribute_texts("/Header", "Solution").empty());

    // Geometry of the nodes: names and types, the channel lengths.
    const auto names = f.texts("/Header/Geometry/Nodes/River Reach Station Name Type");
    // 15 nodes with 5 texts each. The texts of node n start at 5 * (n - 1), so node 4 starts at
    // 15, and its type, the fifth text, is at 5 * 4 - 1 = 19.
    ASSERT_EQ(names.size(), 75u);
    EXPECT_EQ(names[5 * 3 + 0], padded("RED", 16)) << "node 4";
    EXPECT_EQ(names[5 * 3 + 1], padded("UPPER", 16));
    EXPECT_EQ(names[5 * 3 + 2], padded("350", 16));
    EXPECT_EQ(names[5 * 3 + 3], padded("SIDE WEIR", 16));
    const std::vector<std::string> types = {"Storage Area",   "Cross Section", "Cross Section",
                                            "Lateral Struct", "Cross Section", "Inline Struct",
                                            "Cross Section",  "Cross Section", "",
                                            "SA Connector",   "Cross Section", "Cross Section",
                                            "Bridge",         "Cross Section", "Cross Section"};
    for (int n = 1; n <= NODES; ++n)
        EXPECT_EQ(names[std::size_t(5 * n - 1)], padded(types[std::size_t(n - 1)], 16)) << n;
    const auto lengths = f.floats("/Header/Geometry/Nodes/Length");
    // The expected length is 100 times the node number, so node 4 has 400, and lengths stored one
    // node off would show.
    for (int n = 1; n <= NODES; ++n) EXPECT_FLOAT_EQ(lengths[std::size_t(n - 1)], 100.0f * n);

    // Segments skip the lateral structure and run on across reaches; a reach of one node has
    // none.
    EXPECT_EQ(
        f.ints("/Header/Geometry/Nodes/Cross Sections/Segment Indices"),
        (std::vector<std::int32_t>{2, 3, 3, 5, 5, 6, 6, 7, 8, 9, 9, 10, 10, 11, 12, 13, 13, 14}));
    // Six numbers per reach, in the order of the "Description" texts below. The first reach runs
    // from node 2 to node 7 and ends at junction 1. The second, 8 to 11, starts at junction 1 and
    // ends at storage area 1. The third, 12 to 14, ends at junction 1, and the fourth is node 15
    // alone, starting at storage area 1.
    EXPECT_EQ(f.ints("/Header/Geometry/Reaches/Reach Boundaries"),
              (std::vector<std::int32_t>{2,  7,  0, 1, 0, 0, 8,  11, 1, 0, 0, 1,
                                         12, 14, 0, 1, 0, 0, 15, 15, 0, 0, 1, 0}));
    EXPECT_EQ(f.attribute_texts("/Header/Geometry/Reaches/Reach Boundaries", "Description"),
              (std::vector<std::string>{"Upstream Node Pointer", "Downstream Node Pointer",
                                        "Upstream Junction Pointer", "Downstream Junction Pointer",
                                        "Upstream Storage Pointer", "Downstream Storage Pointer"}));
    EXPECT_EQ(f.attribute_type("/Header/Geometry/Reaches/Reach Boundaries", "Description").size,
              64u);

    // The block's locations: every cross-section node.
    const std::string xs = BLOCK1 + "/Geometry/Nodes/Cross Sections/";
    // The block stores node numbers in location order; the other datasets of the block use the
    // location as their index.
    EXPECT_EQ(f.ints(xs + "Node Indices"),
              std::vector<std::int32_t>(SECTIONS.begin(), SECTIONS.end()));
    // Index 6 is the seventh location. The leading 7 is its location number, not its node number,
    // which is 12. The parts add up to the 48 characters in the table above: 6 for the number and
    // its blank, 16 + 1 for the river, 16 + 1 for the reach and 8 for the station.
    const auto located = f.texts(xs + "Number River Reach Station");
    EXPECT_EQ(located[6],
              "    7 " + padded("BLUE", 16) + " " + padded("TRIB", 16) + " " + padded("50", 8));
    // File::texts keeps the stored width, so the expected names have to be padded, unlike the
    // attribute texts, which come back trimmed.
    EXPECT_EQ(f.texts(STEADY + "/Profile Names"),
              (std::vector<std::string>{padded("PF 1", 16), padded("PF 2", 16)}));

    // Attributes of the section values: 34 variables selected, " Ice Volume" keeps its blank.
    const std::string csv = STEADY + "/Cross Sections/Cross Section Variables";
    EXPECT_EQ(f.attribute_texts(csv, "Dimension"),
              (std::vector<std::string>{"Profiles", "Cross Sections", "Variables"}));
    // Name and unit alternate over 34 rows, so index 14 is the name of the eighth variable and
    // index 66 that of the last.
    const auto vars = f.attribute_texts(csv, "Variables");
    EXPECT_EQ(f.attribute_shape(csv, "Variables").dims, (Dims{34, 2}));
    EXPECT_EQ(vars[0], "WSEL");
    EXPECT_EQ(vars[1], "Feet");
    EXPECT_EQ(vars[14], "Alpha");
    EXPECT_EQ(vars[15], "");
    EXPECT_EQ(vars[66], "Top Width Channel");
    const auto seg =
        f.attribute_texts(STEADY + "/Cross Sections/Segment Variables", "Variable_Unit");
    // 22 segment variables give 44 texts. Index 36 is the nineteenth name, and its leading blank
    // survives because attribute_texts trims the end only.
    ASSERT_EQ(seg.size(), 44u);
    EXPECT_EQ(seg[36], " Ice Volume");
    EXPECT_EQ(seg[37], "Cubic Feet");
    EXPECT_EQ(seg[43], "Cubic Feet");

    // Structures.
    const std::string bridge = STEADY + "/Bridges/BLUE TRIB 40/";
    EXPECT_EQ(
        f.attribute_texts(bridge + "Bridge Variables", "Variable_Unit"),
        (std::vector<std::string>{"Total Flow", "CFS", "Bridge Flow", "CFS", "Weir Flow", "CFS"}));
    // One text for each of the 8 sections in the middle dimension of the {2, 8, 40} dataset; index
    // 7 is the last of them.
    EXPECT_EQ(f.attribute_texts(bridge + "Cross Section Variables", "Cross Section").size(), 8u);
    EXPECT_EQ(f.attribute_texts(bridge + "Cross Section Variables", "Cross Section")[7],
              "Upstream Above Road");
    // The labels are made from the stations of the connected nodes: 350 is the lateral structure
    // at node 4.
    EXPECT_EQ(f.attribute_texts(STEADY + "/Storage Areas/POND/Connectors to Storage Area",
                                "Variable_Unit"),
              (std::vector<std::string>{"Flow from RS 350", "CFS", "Flow from RS 100", "CFS"}));
    const std::string lat = STEADY + "/Lateral Structures/RED UPPER 350/";
    // Twelve pairs, one for each of the 12 columns of the {2, 12} dataset.
    // StructureOptionsDecideTheirDatasets checks how this number changes with the structure's
    // options.
    EXPECT_EQ(f.attribute_texts(lat + "Lateral Structure Variables", "Variable_Unit"),
              (std::vector<std::string>{
                  "Total Flow",         "CFS",  "Weir Flow",   "CFS",  "Total Gate Flow", "CFS",
                  "Total Culvert Flow", "CFS",  "Flow HW US",  "CFS",  "Flow HW DS",      "CFS",
                  "Flow TW US",         "CFS",  "Flow TW DS",  "CFS",  "Stage HW US",     "Feet",
                  "Stage HW DS",        "Feet", "Stage TW US", "Feet", "Stage TW DS",     "Feet"}));
    // These three texts label the middle dimension of the {2, 3, 2} dataset.
    EXPECT_EQ(f.attribute_texts(lat + "Hydraulics per Cross Section", "Cross Sections"),
              (std::vector<std::string>{"Flow from RS 400", "Flow from RS 300", "Flow to RS 150"}));
    // Indices 12 and 13 are the name and unit of the seventh and last breach variable.
    EXPECT_EQ(f.attribute_texts(lat + "Levee Breaching", "Variable_Unit")[12],
              "Is Pipe Flow (=1 for TRUE)");
    EXPECT_EQ(f.attribute_texts(lat + "Levee Breaching", "Variable_Unit")[13], "Logical Real");
    // The two adjacent literals join into one path ending in "Inline Structure Variables"; the
    // blank at the end of the first one is part of the name.
    EXPECT_EQ(f.attribute_texts(STEADY + "/Inline Structures/RED UPPER 250/Inline Structure "
                                         "Variables",
                                "Variable_Unit"),
              (std::vector<std::string>{"Total Flow", "CFS", "Stage-HW", "Feet", "Stage-TW", "Feet",
                                        "Weir Flow", "CFS", "Total Gate Flow", "CFS"}));
}

// Changes the lateral structure's switches and the block's options case by case, builds the file
// and checks which datasets appear and how wide they are.
TEST(HdfTree, StructureOptionsDecideTheirDatasets) {
    // The first five flags go into the structure record and the next two into the block's lat_opt.
    // From variables on, the members are expected results. The cases are filled in by position, so
    // a new member must be added to every row as well.
    struct Case {
        const char* what;
        bool gates, culverts, rating, tracked, single;
        bool lat_gate_switch, lat_per_xs;
        int variables;
        bool gate_group, per_xs;
        hsize_t sections;
    };
    // In these rows the variable count is 10 plus one for each of gates, culverts and rating: 12
    // for gates with culverts, 11 for gates alone or a rating curve, 10 for none. The second row
    // keeps its 11 variables but loses the gate group, so the block's gate option governs only the
    // group. Interpolated tailwater lowers the sections from 3 to 2.
    const Case cases[] = {
        {"gates and culverts", true, true, false, true, false, true, true, 12, true, true, 3},
        {"gates without the gate switch", true, false, false, true, false, false, true, 11, false,
         true, 3},
        {"a rating curve", false, false, true, true, false, true, true, 11, false, true, 3},
        {"tailwater interpolated", false, false, false, true, true, true, true, 10, false, true, 2},
        {"no per-section output", false, false, false, true, false, true, false, 10, false, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The model is built anew in each case, before the switches are set on its first lateral
        // structure.
        JobControl job = build_model(Run::STEADY);
        LwRecord& lw = MOD_DATA.LW_DATA(1);
        lw.set_l(LW::W_GATE_SWITCH, c.gates);
        lw.set_l(LW::W_CULVERT_SWITCH, c.culverts);
        lw.set_l(LW::W_RC_WEIR, c.rating);
        lw.set_l(LW::W_TW_REACH, c.tracked);
        lw.set_l(LW::W_TW_SINGLE, c.single);
        // The breach is off in every case, so the "Levee Breaching" dataset that the steady test
        // finds must be absent below.
        lw.F.breach.on = false;
        // The options of block 1 are set by the set-up; change them before the tree is built.
        MOD_DATA.hdf_file = dir.file("model.HDF5");
        // The set-up is spelled out here instead of calling start_output, because the options have
        // to change between JOBINIT_HDF and the final HDF_OPEN.
        MOD_HDF_OUTPUT.on = true;
        // Build the blocks, then the tree again with the changed switches.
        JOBINIT_HDF(job, MOD_HDF_OUTPUT.header);
        CLOSE_HDF();
        mod_hdf_reset();
        HdfBlock& k = MOD_HDF_OUTPUT.block(1);
        // Set after mod_hdf_reset and before HDF_OPEN, which builds the second tree. A change made
        // after HDF_OPEN would come too late for the datasets.
        k.lat_opt(2) = c.lat_gate_switch;
        k.lat_opt(4) = c.lat_per_xs;
        MOD_HDF.job = job;
        MOD_HDF.run = hdf_run_kind(job);
        OPEN_HDF(job);
        HDF_OPEN(MOD_HDF_OUTPUT.header);
        // Looks at the writer's own record while the file is still open; the shape read from the
        // closed file below must agree with it.
        EXPECT_EQ(MOD_HDF.ob(1).lat(1).n_var, c.variables);
        CLOSE_HDF();
        File f(MOD_DATA.hdf_file);
        const std::string lat = STEADY + "/Lateral Structures/RED UPPER 350/";
        EXPECT_EQ(f.shape(lat + "Lateral Structure Variables").dims,
                  (Dims{2, hsize_t(c.variables)}));
        // is_group is also false when the path is absent, so one comparison covers both outcomes.
        EXPECT_EQ(f.is_group(lat + "Gate Groups"), c.gate_group);
        EXPECT_EQ(f.exists(lat + "Culvert Groups"), c.culverts);
        EXPECT_FALSE(f.exists(lat + "Levee Breaching"));
        EXPECT_EQ(f.exists(lat + "Hydraulics per Cross Section"), c.per_xs);
        // The last case expects no such dataset; its 0 sections are never compared.
        if (c.per_xs) {
            EXPECT_EQ(f.shape(lat + "Hydraulics per Cross Section").dims, (Dims{2, c.sections, 2}));
        }
    }
}

// Sets up two output blocks with different sections and intervals, and closes the file without an
// output time. It checks the row capacities, the growing datasets and which block holds the
// structures and the extremes.
TEST(HdfTree, UnsteadyTwoBlockSetUp) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    // Has to be set before start_output builds the tree; the one-block test doesn't set it and
    // finds no "Time Date Stamp" dataset.
    MOD_HDF_OUTPUT.header.date_stamp = true;
    MOD_HDF_OUTPUT.header.date_stamp_num = true;
    // With true as the last argument the set-up has two blocks; the one-block test leaves it out
    // and finds n_block at 1.
    start_output(job, dir, true);
    const HdfBlock& k1 = MOD_HDF_OUTPUT.block(1);
    const HdfBlock& k2 = MOD_HDF_OUTPUT.block(2);
    // Rows: the output times of the one-day window, the first at the start, and 20 more.
    EXPECT_EQ(k1.row_capacity, 24 + 1 + 20);
    // 96 output times in one day is one every 15 minutes, against one an hour in block 1. The
    // totals, 117 and 45, are the first dimensions in the table below.
    EXPECT_EQ(k2.row_capacity, 96 + 1 + 20);
    EXPECT_TRUE(bool(k1.tov_on) && bool(k2.tov_on));
    // The profile flags go with the extremes: block 2 has them set and gets a "Summary Output"
    // group, and block 1 has neither.
    EXPECT_FALSE(bool(k1.tov_prof_on));
    EXPECT_TRUE(bool(k2.tov_prof_on) && bool(k2.bin_prof_on));
    EXPECT_FALSE(bool(k1.every_time) || bool(k2.every_time));
    CLOSE_HDF();
    File f(MOD_DATA.hdf_file);
    const std::string s1 = BLOCK1 + "/Unsteady/Unsteady Time Series";
    const std::string s2 = BLOCK2 + "/Unsteady/Unsteady Time Series";
    // Entries ending in true hold one row per output time and must be able to grow. The rule
    // descriptions and the extremes have one entry per rule or section instead, so they must be of
    // fixed size. Time is the only 8-byte float here; the other numbers are stored in 4 bytes.
    expect_datasets(
        f, {{s1 + "/Cross Sections/Cross Section Variables", {45, 2, 2}, H5T_FLOAT, 4, true},
            {s1 + "/Time", {45}, H5T_FLOAT, 8, true},
            {s1 + "/Time Date Stamp", {45}, H5T_STRING, 30, true},
            {s1 + "/Storage Areas/POND/Storage Area Variables", {45, 6}, H5T_FLOAT, 4, true},
            {s1 + "/Inline Structures/RED UPPER 250/Inline Structure Variables",
             {45, 5},
             H5T_FLOAT,
             4,
             true},
            {s1 + "/Rule Sets/RED UPPER 250/Rule Operations", {45, 3, 7}, H5T_FLOAT, 4, true},
            {s1 + "/Rule Sets/RED UPPER 250/Rule Descriptions", {3}, H5T_STRING, 64},
            {s2 + "/Cross Sections/Cross Section Variables", {117, 9, 2}, H5T_FLOAT, 4, true},
            {s2 + "/Time", {117}, H5T_FLOAT, 8, true},
            {BLOCK2 + "/Unsteady/Summary Output/Cross Sections/Maximum and Minimum",
             {9, 4, 3},
             H5T_FLOAT,
             4}});
    // Block 1 covers only nodes 3 and 11, which is the 2 in its {45, 2, 2} dataset; block 2 covers
    // all nine sections.
    EXPECT_EQ(f.ints(BLOCK1 + "/Geometry/Nodes/Cross Sections/Node Indices"),
              (std::vector<std::int32_t>{3, 11}));
    EXPECT_FALSE(f.exists(BLOCK1 + "/Unsteady/Summary Output")) << "block 1 keeps no extremes";
    EXPECT_FALSE(f.exists(s1 + "/Bridges")) << "bridges have no unsteady output";
    EXPECT_FALSE(f.exists(s2 + "/Storage Areas")) << "structures are block 1's";
    // The 45 rows are capacity, not results. This attribute counts the rows really written and is
    // 0 because no output time was given.
    EXPECT_EQ(f.attribute_ints(s1 + "/Time", "Number of actual Time Steps"),
              std::vector<std::int32_t>{0});
    EXPECT_EQ(f.attribute_texts(s1 + "/Time", "Variables"),
              (std::vector<std::string>{"Time", "Hours"}));
    // The first dimension is labelled "Time" in an unsteady block, where the steady one has
    // "Profiles".
    EXPECT_EQ(f.attribute_texts(s2 + "/Cross Sections/Cross Section Variables", "Dimension")[0],
              "Time");
    EXPECT_EQ(f.attribute_texts(s2 + "/Cross Sections/Cross Section Variables", "Variables"),
              (std::vector<std::string>{"Stage", "Feet", "Flow", "CFS"}));
    // The four texts label the middle dimension of the {9, 4, 3} dataset, in the order in which
    // the values are stored.
    EXPECT_EQ(f.attribute_texts(BLOCK2 + "/Unsteady/Summary Output/Cross Sections/Maximum and "
                                         "Minimum",
                                "Type of Value"),
              (std::vector<std::string>{"Maximum Stage", "Minimum Stage", "Maximum Flow",
                                        "Minimum Flow"}));
    // One text for each of the three rules, padded to the 64 characters of the stored type.
    EXPECT_EQ(f.texts(s1 + "/Rule Sets/RED UPPER 250/Rule Descriptions"),
              (std::vector<std::string>{padded("Row# R1 If/Then Test", 64),
                                        padded("Row# R2 Gate Opening", 64),
                                        padded("Row# R3 Set Gate Opening", 64)}));
    EXPECT_EQ(f.attribute_texts(s1 + "/Rule Sets/RED UPPER 250/Rule Operations",
                                "Rule Output Variables")[5],
              "Positive = Yes (= Row pointer of rule causing change), -1 = No");

    // The layout is that of the steady run, with label and value alternating, but here the rows
    // from 6 on are filled too: index 10 is the label of row 6 and index 11 its value. The
    // window's two ends are the values of rows 9 and 10.
    const auto info = f.attribute_texts("/Header", "Information");
    EXPECT_EQ(info[7], "Unsteady Flow Analysis");
    EXPECT_EQ(info[10], "Project Title");
    EXPECT_EQ(info[11], "Test Project");
    EXPECT_EQ(info[15], "PLAN-A-LONG-ID");
    EXPECT_EQ(info[17], "01JAN2000 0000");
    EXPECT_EQ(info[19], "02JAN2000 0000");
    EXPECT_EQ(info[20], "");
    // The set-up itself writes this status, before any output time. A run that gets no further
    // leaves a file that already says so.
    EXPECT_EQ(f.attribute_texts("/Header", "Solution"),
              (std::vector<std::string>{"Unsteady Program Crashed", "", "", ""}));
}

TEST(HdfTree, AWindowThatIsNotADateStopsTheSetUp) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    // Changed after build_model and before the set-up, so only the end of the window is
    // unreadable. The message still quotes both ends, each as the date, a blank and the time.
    MOD_UN_DATA.sim_end_date = "";
    // The stop happens inside start_output, so the call is wrapped and its fatal lines are
    // compared as a whole, in order.
    const auto lines = shell_test::fatal_lines([&] { start_output(job, dir, true); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "The simulation window of the HDF5 output is not a date and time",
                         "Start \"01JAN2000 0000\", end \" 0000\""}));
}

TEST(HdfTree, UnsteadyOneBlockHoldsEverySectionAndItsExtremes) {
    {
        // With the computation interval known the rows cover every step of the window.
        TempDir dir;
        JobControl job = build_model(Run::UNSTEADY);
        // The interval is in hours: 24 / 0.5 = 48 steps, plus the row of the start and 20 spare
        // rows, makes 69.
        MOD_UN_DATA.computation_interval = 0.5;
        start_output(job, dir);
        EXPECT_EQ(MOD_HDF_OUTPUT.block(1).row_capacity, 48 + 1 + 20);
        CLOSE_HDF();
    }
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    start_output(job, dir);
    EXPECT_EQ(MOD_HDF_OUTPUT.header.n_block, 1);
    // No computation interval is set this time, so the number of steps isn't known and the
    // capacity is a plain 50 rows.
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).row_capacity, 50);
    // The single block writes at every time it is offered, while both blocks of the two-block
    // set-up follow an interval and have this flag off.
    EXPECT_TRUE(bool(MOD_HDF_OUTPUT.block(1).every_time));
    CLOSE_HDF();
    File f(MOD_DATA.hdf_file);
    const std::string s1 = BLOCK1 + "/Unsteady/Unsteady Time Series";
    EXPECT_EQ(f.shape(s1 + "/Cross Sections/Cross Section Variables").dims, (Dims{50, 9, 2}));
    // One block does both jobs here: its time series has all nine sections and it also holds their
    // extremes, which the two-block set-up leaves to block 2.
    EXPECT_EQ(f.shape(BLOCK1 + "/Unsteady/Summary Output/Cross Sections/Maximum and Minimum").dims,
              (Dims{9, 4, 3}));
    EXPECT_FALSE(f.exists(s1 + "/Time Date Stamp"));
    EXPECT_EQ(f.members("/Output Blocks"), std::vector<std::string>{"Output Block #1"});
}

TEST(HdfTree, NodeTypeTexts) {
    // Types 9, 10 and 11 share one text, so the type number can't be recovered from the file's
    // text. "Multiple Opening" has exactly 16 characters, the full width of the node name dataset,
    // so a longer text wouldn't fit there.
    const std::pair<int, const char*> cases[] = {{1, "Cross Section"},
                                                 {2, "Culvert"},
                                                 {3, "Bridge"},
                                                 {4, "Multiple Opening"},
                                                 {5, "Inline Struct"},
                                                 {6, "Lateral Struct"},
                                                 {7, "Stage Flow Node"},
                                                 {8, "Storage Area"},
                                                 {9, "SA Connector"},
                                                 {10, "SA Connector"},
                                                 {11, "SA Connector"},
                                                 {12, ""},
                                                 {13, ""}};
    for (const auto& [type, text] : cases) EXPECT_EQ(hdf_node_type_text(type), text) << type;
}

} // namespace
