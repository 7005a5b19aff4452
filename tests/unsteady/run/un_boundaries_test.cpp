// The boundary-condition records of the unsteady flow data on a small file written here.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/un_boundaries.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs READ_HYDRO over a small flow data file and checks the records it leaves in MOD_UN_DATA. The
// fixture first builds a one-reach model of four nodes in the global modules, because the records
// of the file name nodes of that model; the text is then written to a temporary file and opened on
// this unit. One test compares each block with values worked out from the text, the other damages
// one line at a time and compares the lines of the stop. As the modules are global, each run has
// to begin with the fixture's reset.
constexpr int UNIT = 39;

class UnBoundaries : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MOD_DATA.REACH_S.assign(1, ReachRecord{});
        ReachRecord& r = MOD_DATA.REACH_S(1);
        r.first_node = 1;
        r.last_node = 4;
        r.us_external = true;
        r.ds_external = true;
        MOD_DATA.NODE.assign(4, NodeRecord{});
        for (int k = 1; k <= 4; ++k) {
            MOD_DATA.NODE(k).type = NT::CROSS_SECTION;
            // The lengths 100, 200, 300 and 400 all differ, so a total shows which nodes were
            // added up.
            MOD_DATA.NODE(k).reach_len(2) = 100.0f * k;
        }
        MOD_DATA.NODE(2).type = NT::BRIDGE;
        // The property tables' node map: the bridge takes the point of the section before it.
        MOD_KIRO::store().NODE_XS.assign(4, 0);
        MOD_IBC.xs_to_node.assign(3, 0);
        // Gives 1, 1, 2, 3 for nodes 1 to 4: four nodes share three section points.
        for (int k = 1; k <= 4; ++k) MOD_KIRO::store().NODE_XS(k) = k == 1 ? 1 : k - 1;
        MOD_CCOMP::store().NXS = 3;
        // The way back skips the bridge, so section 2 is node 3 and section 3 is node 4.
        MOD_IBC.xs_to_node(1) = 1, MOD_IBC.xs_to_node(2) = 3, MOD_IBC.xs_to_node(3) = 4;
        // The process number keeps test processes running at the same time off each other's file.
        path = fs::temp_directory_path() / ("uns_bc_" + std::to_string(::getpid()) + ".u01");
    }
    void TearDown() override {
        rt::close_unit(UNIT);
        fs::remove(path);
        MOD_DATA.REACH_S.clear();
        MOD_DATA.NODE.clear();
        rt::reset_all_modules();
    }
    void open(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which writes the text out
        // before the unit opens the file.
        std::ofstream(path) << text;
        rt::OpenOptions o;
        o.file = path.string();
        o.status = rt::OpenStatus::Old;
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_EQ(rt::open_unit(UNIT, o), 0);
    }
    fs::path path;
    JobControl job{};
};

// Numbers and switches stand in fields of eight columns, so an edit must keep the widths. The
// damaged cases find their lines in this text by exact match.
const char* const FILE_TEXT =
    "reach ends\n"
    "       2\n"
    "       F       F       T\n"
    "upstream flow\n"
    "       6\n"
    "     0.0   100.0     1.0   200.0     2.0   150.0     3.0   150.0     4.0   120.0\n"
    "     5.0   110.0\n"
    "    50.0\n"
    "       F       T       F       F       F\n"
    "downstream stage\n"
    "       2\n"
    "     0.0    10.0     2.0    12.0\n"
    "internal boundaries\n"
    "       1\n"
    "       3       F       F       F       T\n"
    "       2     0.0     1.5\n"
    "     0.0    10.0     5.0     2.0    11.0     6.0\n"
    "groundwater\n"
    "       1\n"
    "       1       3     2.0     0.5\n"
    "skip\n"
    "       1\n"
    "     0.0    95.0\n"
    "flow split\n"
    "       T\n"
    "       2       T       F       F     3.0\n"
    "     0.0     0.1    10.0     4.0     0.2    20.0\n"
    "lateral inflows\n"
    "       1       2\n"
    "       1       4       T\n"
    "skip\n"
    "       0\n"
    "an empty series takes one line\n"
    "next record\n";

TEST_F(UnBoundaries, EveryBlockInFileOrder) {
    open(FILE_TEXT);
    READ_HYDRO(UNIT, job);
    const ModUnData& u = MOD_UN_DATA;
    ASSERT_EQ(u.hydro.size(), 2);
    const HydroRecord& up = u.hydro(1);
    EXPECT_EQ(up.node, 1);
    EXPECT_TRUE(bool(up.upstream));
    EXPECT_TRUE(bool(up.sw_flow));
    EXPECT_TRUE(bool(up.apply_flow));
    EXPECT_EQ(up.n, 6);
    // The cursor is expected at the second point, while the current flow is still that of the
    // first, 100.
    EXPECT_EQ(up.cursor, 2);
    EXPECT_EQ(up.flow(6), 110.0); // the series continues on its second line
    EXPECT_EQ(up.cur_flow, 100.0f);
    EXPECT_TRUE(bool(up.sw_flow_change));
    EXPECT_TRUE(bool(u.flow_change_slicing));
    const HydroRecord& down = u.hydro(2);
    EXPECT_EQ(down.node, 4);
    // Node 4 is the third section because the bridge has no ordinal of its own.
    EXPECT_EQ(down.xs_ordinal, 3);
    EXPECT_TRUE(bool(down.apply_stage));
    EXPECT_EQ(down.stage(2), 12.0);
    EXPECT_TRUE(bool(u.reach_bc(1).ds_stage));

    ASSERT_EQ(u.kib.size(), 1);
    EXPECT_EQ(u.kib(1).node, 3);
    EXPECT_TRUE(bool(u.kib(1).sw_stage_with_flow));
    EXPECT_FLOAT_EQ(u.kib(1).switch_time, 1.5f);
    // This series comes in threes of time, stage and flow: the second group is 2.0, 11.0, 6.0.
    EXPECT_EQ(u.kib(1).flow(2), 6.0);
    EXPECT_TRUE(bool(u.kib(1).apply_stage));
    // Though the record carries flows as well, only the stage is in force after reading.
    EXPECT_FALSE(bool(u.kib(1).apply_flow));

    ASSERT_EQ(u.ground.size(), 1);
    EXPECT_EQ(u.ground(1).level, 95.0f);
    // Nodes 1 to 4 span the range; the bridge node is not marked.
    EXPECT_EQ(u.ground_pt(1), 1);
    EXPECT_EQ(u.ground_pt(2), 0);
    EXPECT_EQ(u.ground_pt(4), 1);

    EXPECT_EQ(u.flow_split.n, 2);
    EXPECT_TRUE(bool(u.flow_split.apply_flow));
    // The groups are 0.0, 0.1, 10.0 and 4.0, 0.2, 20.0: the current fraction comes from the first,
    // the value 20 below from the second.
    EXPECT_FLOAT_EQ(u.flow_split.cur_fraction, 0.1f);
    EXPECT_EQ(u.old_river_3(2), 20.0);

    ASSERT_EQ(u.lat.size(), 3); // one hydrograph and two ungaged entries
    const LatHydroRecord& l = u.lat(1);
    EXPECT_TRUE(bool(l.hydro_switch));
    EXPECT_EQ(l.end_node, 4);
    EXPECT_EQ(l.total_length, 100.0 + 300.0 + 400.0); // the bridge's length is left out
    EXPECT_FALSE(bool(u.lat(2).hydro_switch));

    std::string next;
    // Reading one more record shows that the blocks took exactly their own lines, including the
    // single line of the empty series.
    ASSERT_EQ(rt::read_record_text(UNIT, next), 0);
    EXPECT_EQ(next, "next record");
}

// Damaged records stop the run with the block's heading, the file and what is wrong; a node the
// model does not have is never taken (a lateral inflow's went on into the computation and ran
// outside the node map).
TEST_F(UnBoundaries, DamagedRecordsStopTheRun) {
    // The first match of "from" is replaced by "to"; "last" is the third line expected of the
    // stop.
    struct Case {
        std::string from, to, last;
    };
    const Case cases[] = {
        {"       2\n", "       1\n", "more reach-end hydrographs than the 1 announced"},
        {"       1       4       T\n", "99999999       4       T\n",
         "lateral inflow hydrograph 1 names node 99999999, which the model does not have"},
        {"       1       4       T\n", "       0       4       T\n",
         "lateral inflow hydrograph 1 names node 0, which the model does not have"},
        {"       3       F       F       F       T\n", "       5       F       F       F       T\n",
         "internal-boundary hydrograph 1 names node 5, which the model does not have"},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, so the loop calls it again to clear what the
        // stopped reading of the previous case left behind.
        SetUp();
        std::string text = FILE_TEXT;
        // Only the first match changes: for "       2" that is the count of reach ends, not the
        // later counts of 2. The reach still has two external ends, one more than announced.
        text.replace(text.find(c.from), c.from.size(), c.to);
        open(text);
        const auto lines = shell_test::fatal_lines([&] { READ_HYDRO(UNIT, job); });
        // The stop leaves the reading unfinished, so the unit is closed here before the next case
        // opens it again.
        rt::close_unit(UNIT);
        ASSERT_EQ(lines.size(), 3u) << c.last;
        EXPECT_EQ(lines[0], "Error reading the boundary conditions of the flow data file");
        EXPECT_EQ(lines[1], path.string());
        EXPECT_EQ(lines[2], c.last);
    }
}

} // namespace
