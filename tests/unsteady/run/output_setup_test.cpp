// The output set-up of an unsteady run: the message-file split from the node list (and the
// names that give no interval), the range tables that own each computation point, the lateral
// inflows that become connections of their storage area (the 201st connection stops the run),
// and the whole set-up on a small model.
#include "../results/scratch_reader.hpp"
#include "runtime/module_store.hpp"

#include "output/hdf_write.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/run/output_setup.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

// Starts from an emptied MOD_DATA, so whatever a test sets there must come after this call. Every
// node begins as a cross section, and callers change the types they need. Names count from 0 and
// nodes from 1: the fourth name goes to node 4, at station "400".
void nodes_named(const std::vector<std::string>& names) {
    MOD_DATA.reset();
    MOD_DATA.NODE.assign(int(names.size()), NodeRecord{});
    for (int k = 1; k <= int(names.size()); ++k) {
        NodeRecord& n = MOD_DATA.NODE(k);
        n.type = NT::CROSS_SECTION;
        n.node_name = names[std::size_t(k - 1)];
        n.station = std::to_string(100 * k);
    }
}

// The result tells an unusable interval from a list that asks for no split: without a BCO node the
// call succeeds with interval 0, while a bad or absent name after BCO fails, also with 0, and
// gives a reason.
TEST(MessageSplit, IntervalFromTheNodeAfterTheNodeNamedBco) {
    struct Case {
        std::vector<std::string> names;
        bool ok;
        float interval;
    };
    const Case cases[] = {
        {{"A", "B"}, true, 0},                    // no node named BCO: no split
        {{"A", "BCO", "  2.5", "C"}, true, 2.5f}, // the next node's name, in hours
        {{"BCO", "1", "BCO", "6"}, true, 6},      // a later BCO node wins
        {{"A", "BCO"}, false, 0},                 // no node after it
        {{"BCO", "Bridge"}, false, 0},            // not a number
        {{"BCO", ""}, false, 0},                  // a blank name is no interval
        {{"BCO", "-3"}, false, 0},                // nor a negative one
    };
    for (const Case& c : cases) {
        nodes_named(c.names);
        // No case expects -1, so a call that leaves the interval unset fails even where 0 is the
        // right answer.
        float interval = -1;
        std::string reason;
        EXPECT_EQ(message_split_interval(interval, reason), c.ok) << c.names[1];
        EXPECT_EQ(interval, c.interval) << c.names[1];
        EXPECT_EQ(reason.empty(), c.ok) << reason;
    }
}

// A five-node model whose node and point numbers differ after the bridge: points 1, 2 and 3 stand
// at nodes 1, 2 and 4. A mix-up of the two numberings therefore shows at point 3.
class OutputSetup : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        open_all();
        // Nodes 1-4 are sections (points 1-3; node 3 is none), node 5 a storage area.
        nodes_named({"A", "B", "C", "D", "POND"});
        MOD_DATA.NODE(3).type = NT::BRIDGE;
        MOD_DATA.NODE(5).type = NT::STORAGE_AREA;
        // Ties node 5 to the first storage record, the one whose connections the lateral inflow
        // tests count.
        MOD_DATA.NODE(5).kind_index = 1;
        MOD_DATA.STO_DATA.assign(1, StoRecord{});
        MOD_DATA.STO_DATA(1).name = "POND";
        // Slot 1 is taken before the set-up runs, so the first lateral inflow into the pond gets
        // slot 2.
        MOD_DATA.STO_DATA(1).NCON = 1; // a reach end
        MD_CCOMP_INIT_NCS(3, 3, 0);
        auto& x = MOD_CXS::store();
        x.NXS = 3;
        CXS_ALLOC(5);
        ALLOC_NODE2ICS(5);
        const int point_node[] = {1, 2, 4};
        for (int p = 1; p <= 3; ++p) {
            // The two maps are inverses and must be filled together: point 3 gives node 4, and
            // node 4 gives point 3.
            MOD_KIRO::store().XS_NODE(p) = point_node[p - 1];
            MOD_KIRO::store().NODE_XS(point_node[p - 1]) = p;
        }
    }
    void TearDown() override {
        remove_all();
        rt::reset_all_modules();
    }
    // Inflows numbered from into_storage_from upwards enter the pond at node 5, the earlier ones
    // the reach at node 2. With (3, 2), inflow 1 goes to the reach and 2 and 3 to the pond. The
    // records are assigned anew, so no connection slot survives from an earlier call.
    static void lateral_inflows(int n, int into_storage_from) {
        MOD_UN_DATA.lat.assign(n, LatHydroRecord{});
        for (int k = 1; k <= n; ++k) {
            LatHydroRecord& l = MOD_UN_DATA.lat(k);
            l.us_node = k >= into_storage_from ? 5 : 2;
            l.storage_area = k >= into_storage_from;
        }
    }
};

TEST_F(OutputSetup, SetsThePointArraysAndFactors) {
    MOD_DATA.NODE(2).node_name = "BCO";
    // Node 3 is the bridge and has no computation point: the interval is looked up in the node
    // list, not among the points.
    MOD_DATA.NODE(3).node_name = "0.5"; // the split interval, in hours
    MOD_DATA.metric = true;
    // A value other than zero beforehand, so that the zeros checked below must come from
    // PAVO_INIT.
    MOD_CCOMP::store().DQ_CORR_MIN.fill(4);
    PAVO_INIT();
    const auto& m = MOD_CCOMP::store();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(m.DQ_CORR_MIN(p), 0) << "no correction before a step";
    EXPECT_EQ(m.station_label(1), "100");
    EXPECT_EQ(m.station_label(3), "400") << "the station of the point's node";
    EXPECT_EQ(MOD_MISC::store().LATQ.size(), 3);
    EXPECT_EQ(MOD_UN_CON::store().Z_PREV.size(), 3);
    // Metres in a foot; the flow factor is its cube, 0.3048^3 = 0.028317.
    EXPECT_FLOAT_EQ(UN_SOLVER::flags().length_factor, 0.3048f);
    EXPECT_FLOAT_EQ(UN_SOLVER::flags().flow_factor, 0.028317f);
    EXPECT_FLOAT_EQ(US_RESULTS::data().length_factor, 0.3048f);
    EXPECT_FLOAT_EQ(US_RUN::data().split_interval, 0.5f);
    // The first split falls one whole interval into the run, here at half an hour.
    EXPECT_FLOAT_EQ(US_RUN::data().next_split, 0.5f);
}

TEST_F(OutputSetup, ASplitNodeWithoutAnIntervalIsReportedAndIgnored) {
    MOD_DATA.NODE(4).node_name = "BCO"; // followed by POND, not a number
    PAVO_INIT();
    EXPECT_EQ(US_RUN::data().next_split, US_RUN::NO_SPLIT);
    // The message file is closed before it is read back, so that the warning is on disk.
    close_all();
    const auto l = lines("messages.txt");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], "Warning: the message file is not split into parts: the name \"POND\" of the "
                    "node after BCO is not a positive number of hours");
}

TEST_F(OutputSetup, RangeTablesOwnThePointsOfTheirNodes) {
    JobControl& job = MOD_DATA.job;
    // Each kind of table needs its flag, its count in the job record and its array set to match.
    job.set_l(JC::FLOW_FACTORS_F, true);
    job.set_l(JC::SEASONAL_F, true);
    job.i(JC::NADJ_FLOW_F) = 2;
    job.i(JC::NADJ_SEAS_F) = 1;
    MOD_DATA.NADJ_FLOW_TBL_F.assign(2, FlowFactorTable{});
    MOD_DATA.NADJ_FLOW_TBL_F(1).NODE_FIRST = 1, MOD_DATA.NADJ_FLOW_TBL_F(1).NODE_LAST = 4;
    // This range runs past the last node, 5, and shares node 4 with the first table. Only point 3,
    // at node 4, can show which table wins.
    MOD_DATA.NADJ_FLOW_TBL_F(2).NODE_FIRST = 4, MOD_DATA.NADJ_FLOW_TBL_F(2).NODE_LAST = 9;
    MOD_DATA.NADJ_SEAS_TBL_F.assign(1, SeasonTable{});
    MOD_DATA.NADJ_SEAS_TBL_F(1).NODE_FIRST = 2, MOD_DATA.NADJ_SEAS_TBL_F(1).NODE_LAST = 2;
    PAVO_INIT();
    const auto& x = MOD_CXS::store();
    EXPECT_EQ(x.XS_FLOW_OWNER(1), 1);
    EXPECT_EQ(x.XS_FLOW_OWNER(2), 1);
    EXPECT_EQ(x.XS_FLOW_OWNER(3), 2) << "node 4 lies in both ranges: the later table wins";
    // Zero means that no table owns the point; the seasonal range covers node 2 alone, hence point
    // 2 alone.
    EXPECT_EQ(x.XS_SEAS_OWNER(1), 0);
    EXPECT_EQ(x.XS_SEAS_OWNER(2), 1);
    EXPECT_EQ(x.XS_SEAS_OWNER(3), 0);
}

TEST_F(OutputSetup, LateralInflowsIntoAStorageAreaBecomeItsConnections) {
    lateral_inflows(3, 2);
    PAVO_INIT();
    const StoRecord& sa = MOD_DATA.STO_DATA(1);
    ASSERT_EQ(sa.NCON, 3);
    // Inflow and slot numbers agree here because inflow 1 goes to the reach while slot 1 holds the
    // reach end, so one index serves for both.
    for (int k = 2; k <= 3; ++k) {
        const StoConnection& c = sa.CON(k);
        EXPECT_EQ(c.label, "LATERAL HYDRO");
        EXPECT_EQ(c.ordinal, k) << "the lateral inflow";
        EXPECT_EQ(c.kind, -1);
        EXPECT_EQ(c.node, -1);
        EXPECT_EQ(MOD_UN_DATA.lat(k).conn_slot, k);
    }
    EXPECT_EQ(MOD_UN_DATA.lat(1).conn_slot, 0) << "an inflow into a reach is no connection";
}

TEST_F(OutputSetup, TheConnectionsOfAStorageAreaAreLimitedTo200) {
    // The reach end and 199 inflows make exactly 200 connections.
    lateral_inflows(199, 1);
    PAVO_INIT();
    EXPECT_EQ(MOD_DATA.STO_DATA(1).NCON, 200) << "exactly 200 are accepted";

    // The first set-up left the count at 200, and any further inflow would stop the run. Back at
    // 1, the 200 new inflows reach 201, so it is the last of them that goes over the limit.
    MOD_DATA.STO_DATA(1).NCON = 1;
    lateral_inflows(200, 1);
    const auto lines = shell_test::fatal_lines([] { PAVO_INIT(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "The storage area POND",
                         "has too many connections.  Reduce the number of connections",
                         "to NCON_STORE_MAX."}));
}

} // namespace
