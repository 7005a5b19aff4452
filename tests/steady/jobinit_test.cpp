// The job initialisation on small models built in memory: the capacity check, the storage-area
// connection slots, the internal-boundary maps, junctions and lateral-inflow weights.
#include "runtime/module_store.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/crossing_fields.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "steady/jobinit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A model of the given node types, one reach over all of them, one profile, no sections used
// (so that no cross-section set-up runs).
struct Model {
    // The module stores are global, so they are reset first to keep one test's data out of the
    // next. The sizes are entered before the MD_INIT calls, and the records are filled only after
    // them. Tests change the finished model through MOD_DATA and job before they start the routine
    // under test.
    explicit Model(const std::vector<int>& types, int storage_areas = 1) {
        rt::reset_all_modules();
        SizeRecord& s = MOD_DATA.size;
        s.XSEC = static_cast<int>(types.size());
        s.REACH = 1;
        s.JUNCTION = 2;
        s.PROF = 1;
        s.NXS = 10;
        s.I_WEIR_I = 2;
        s.L_WEIR_I = 2;
        s.PUMP_STN = 2;
        s.STORE_AREA = storage_areas;
        s.Q_CHANGE = 1;
        MD_INIT_REACH_J_WS(s.REACH, s.JUNCTION, s.NXS);
        MD_INIT();
        // Counts the nodes of each type, so kind_index is a node's place among its own type: in
        // section, pump, section the last node gets 2. Node types must stay below 16 to fit the
        // array.
        int kind[16] = {};
        for (int n = 1; n <= s.XSEC; ++n) {
            NodeRecord& node = MOD_DATA.NODE(n);
            node.type = types[n - 1];
            node.kind_index = ++kind[node.type];
            node.number = n;
            node.reach = 1;
            // Stations fall downstream in steps of 10, node 1 at 990 and node 5 at 950; the labels
            // and messages expected below are built from them.
            node.station = std::to_string(1000 - 10 * n);
            node.node_name = "NODE " + std::to_string(n);
        }
        for (int a = 1; a <= storage_areas; ++a)
            MOD_DATA.STO_DATA(a).name = "POND " + std::to_string(a);
        ReachRecord& r = MOD_DATA.REACH_S(1);
        r.first_node = 1;
        r.last_node = s.XSEC;
        r.river = "MAIN";
        job.i(JC::NODES) = s.XSEC;
        job.i(JC::REACHES) = 1;
        job.i(JC::PROFILES) = 1;
        job.set_l(JC::STEADY_HDF, true);
        // Both inline kinds add to the one weir count, although kind_index numbers them
        // separately.
        MOD_DATA.read(RCNT::I_WEIR_USED) = kind[NT::CONN_INLINE] + kind[NT::INLINE];
        MOD_DATA.read(RCNT::L_WEIR_USED) = kind[NT::LATERAL];
        MOD_DATA.read(RCNT::PUMP_USED) = kind[NT::PUMP];
        job.i(JC::STORAGE_READ) = storage_areas;
    }
    // Passes the model's own job record, which is a different object from MOD_DATA.job, together
    // with the reaches, junctions and profiles of the global store.
    void run() { JOBINIT(job, MOD_DATA.REACH_S, MOD_DATA.JUNC, xs, results, MOD_DATA.WS_PROF); }
    JobControl job;
    XS_WORK xs;
    XS_RESULT results;
};

TEST(JobInit, CapacityCheckBoundariesAndTheLastFailingItem) {
    struct Case {
        const char* what;
        int se_used, mann_used, q_dist_used, nodes;
        const char* failing; // nullptr: passes
    };
    // With sizes of 200 and 4, SE and MANN are allowed one over their size: 201 and 5 pass, 202
    // and 6 fail. Q_DIST and the nodes are not: 3 against 2 and 5 against 4 fail. When two items
    // fail, the message names the one checked last.
    const Case cases[] = {
        {"counts at their bounds", 201, 5, 2, 4, nullptr},
        {"SE and MANN pass at bound + 1", 201, 5, 2, 4, nullptr},
        {"SE fails at bound + 2", 202, 5, 2, 4, "SE"},
        {"MANN fails at bound + 2", 200, 6, 2, 4, "MANN"},
        {"MANN and Q_DIST fail: the later is named", 200, 6, 3, 4, "Q_DIST"},
        {"one node too many", 10, 1, 1, 5, "XSEC"},
    };
    for (const Case& c : cases) {
        Model m({NT::CROSS_SECTION, NT::CROSS_SECTION, NT::CROSS_SECTION, NT::CROSS_SECTION});
        // The sizes are changed after the model has allocated its arrays, so these numbers matter
        // to the check alone and no storage follows them.
        MOD_DATA.size.SE = 200;
        MOD_DATA.size.MANN = 4;
        MOD_DATA.size.Q_DIST = 2;
        MOD_DATA.read(RCNT::SE_USED) = c.se_used;
        MOD_DATA.read(RCNT::MANN_USED) = c.mann_used;
        MOD_DATA.read(RCNT::Q_DIST_USED) = c.q_dist_used;
        m.job.i(JC::NODES) = c.nodes;
        // Collects the lines of a fatal stop; an empty result means that the check let the job go
        // on.
        const Lines lines = shell_test::fatal_lines([&] { JOBINIT_TOTAL_CHECK(m.job); });
        if (c.failing == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.what;
            continue;
        }
        const Lines expected = {"GUI DID NOT ALLOCATE ARRAYS LARGE ENOUGH",
                                c.failing,
                                "THIS PROBLEM OFTEN OCCURS DUE TO INCOMPLETE OR INCORRECT",
                                "GEOMETRIC INPUT DATA.  MOST OFTEN THE PROBLEM DEALS WITH",
                                "BAD BRIDGE OR CULVERT DATA.",
                                "",
                                "PROGRAM TERMINATED IN JOBINIT"};
        EXPECT_EQ(lines, expected) << c.what;
    }
}

TEST(JobInit, StorageAreaSlotsFollowTheLinkOrder) {
    // Nodes: a section, an inline connection, a lateral structure, a pump station, a section;
    // the reach starts and ends at storage area 1.
    Model m({NT::CROSS_SECTION, NT::CONN_INLINE, NT::LATERAL, NT::PUMP, NT::CROSS_SECTION});
    // These references are kept across the run: the slot numbers written back into the records are
    // read through them at the end.
    ReachRecord& r = MOD_DATA.REACH_S(1);
    r.us_is_storage = true;
    r.us_storage = 1;
    r.ds_is_storage = true;
    r.ds_storage = 1;
    IwFields& w = MOD_DATA.IW_DATA(1).F;
    w.us_storage = 1;
    w.ds_storage = 1;
    w.us_is_storage = true;
    w.ds_is_storage = true;
    LwFields& l = MOD_DATA.LW_DATA(1).F;
    l.storage_switch = true;
    l.storage = 1;
    PumpFields& p = MOD_DATA.PUMP_DATA(1).F;
    p.storage_switch(1) = true;
    p.storage_switch(2) = true;
    p.storage.fill(1);
    m.run();

    const StoRecord& s = MOD_DATA.STO_DATA(1);
    // Two inline ends, one lateral, two pump ends and two reach ends make seven. The loop below
    // relies on this count, so a mismatch ends the test here.
    ASSERT_EQ(s.NCON, 7);
    struct Slot {
        int kind, node, ordinal;
        bool end;
        const char* label;
    };
    // Structures are linked in node order and the reach ends come last, even though the reach
    // starts at node 1. The ordinal agrees with the node's kind_index, which is why the closing
    // section, second of its type, has 2. Labels carry the node name for inline and pump nodes,
    // and LS or RS with the station for the others.
    const Slot expected[] = {
        {CONN_KIND::INLINE, 2, 1, false, "NODE 2"},   {CONN_KIND::INLINE, 2, 1, true, "NODE 2"},
        {CONN_KIND::LATERAL, 3, 1, true, "LS 970"},   {CONN_KIND::PUMP, 4, 1, true, "NODE 4"},
        {CONN_KIND::PUMP, 4, 1, true, "NODE 4"},      {CONN_KIND::REACH_END, 1, 1, false, "RS 990"},
        {CONN_KIND::REACH_END, 5, 2, true, "RS 950"},
    };
    for (int k = 1; k <= 7; ++k) {
        const StoConnection& c = s.CON(k);
        const Slot& e = expected[k - 1];
        EXPECT_EQ(c.kind, e.kind) << "slot " << k;
        EXPECT_EQ(c.node, e.node) << "slot " << k;
        EXPECT_EQ(c.ordinal, e.ordinal) << "slot " << k;
        EXPECT_EQ(bool(c.end), e.end) << "slot " << k;
        EXPECT_EQ(c.label, Text<16>(e.label)) << "slot " << k;
    }
    // Each record also learns its own slot, so that it can find its entry in the area's connection
    // list; the numbers repeat the order of the table above.
    EXPECT_EQ(w.us_slot, 1);
    EXPECT_EQ(w.ds_slot, 2);
    EXPECT_EQ(l.slot, 3);
    EXPECT_EQ(p.slot(1), 4);
    EXPECT_EQ(p.slot(2), 5);
    EXPECT_EQ(r.us_conn_slot, 6);
    EXPECT_EQ(r.ds_conn_slot, 7);

    // The structure result records know their nodes.
    EXPECT_EQ(MOD_IBC.n_ib, 3);
    const TovSummary& b1 = MOD_TOV_BEST.cur.summary(1);
    EXPECT_EQ(b1.node_type, NT::CONN_INLINE);
    EXPECT_EQ(b1.node, 2);
    EXPECT_EQ(b1.kind_ordinal, 1);
    EXPECT_EQ(MOD_TOV_BEST.cur.inl(1).ib_number, 1);
    EXPECT_EQ(MOD_TOV_BEST.cur.lat(1).ib_number, 2);
    EXPECT_EQ(MOD_TOV_BEST.cur.pump(1).ib_number, 3);
    EXPECT_EQ(m.job.i(JC::XS_SLOTS_USED), 0);
}

TEST(JobInit, AnInlineConnectionEndWithoutStorageAreaIsNotLinked) {
    Model m({NT::CROSS_SECTION, NT::CONN_INLINE, NT::CROSS_SECTION});
    IwFields& w = MOD_DATA.IW_DATA(1).F;
    // The flag says that this end joins a storage area, but 0 is not the number of one. The end is
    // skipped with a message, and the downstream end then takes slot 1 instead of 2.
    w.us_storage = 0;
    w.us_is_storage = true;
    w.ds_storage = 1;
    w.ds_is_storage = true;
    // Empties the captured lines so that the first one found afterwards comes from this run.
    shell_test::clear_shown_lines();
    m.run();
    EXPECT_EQ(w.us_slot, 0);
    EXPECT_EQ(w.ds_slot, 1);
    EXPECT_EQ(MOD_DATA.STO_DATA(1).NCON, 1);
    ASSERT_FALSE(shell_test::shown_lines().empty());
    EXPECT_NE(shell_test::shown_lines()[0].find("names no storage area"), std::string::npos);
}

TEST(JobInit, AnInlineConnectionEndAtACrossSectionIsLeftAlone) {
    // The upstream end joins a cross section (its number is the section's, not a storage
    // area's): nothing is linked there and nothing is reported.
    Model m({NT::CROSS_SECTION, NT::CONN_INLINE, NT::CROSS_SECTION});
    IwFields& w = MOD_DATA.IW_DATA(1).F;
    // The number 1 would also be a valid storage area here, so only the flag can keep this end
    // from being linked.
    w.us_storage = 1;
    w.us_is_storage = false;
    w.ds_storage = 1;
    w.ds_is_storage = true;
    shell_test::clear_shown_lines();
    m.run();
    EXPECT_EQ(w.us_slot, 0);
    EXPECT_EQ(w.ds_slot, 1);
    EXPECT_EQ(MOD_DATA.STO_DATA(1).NCON, 1);
    EXPECT_TRUE(shell_test::shown_lines().empty());
}

TEST(JobInit, TwoHundredConnectionsPassAndTheNextEndsTheRun) {
    Model m({NT::CROSS_SECTION});
    MOD_DATA.STO_DATA(1).name = "POND A";
    // The link function returns the slot it has filled, so the returned numbers must rise by one
    // up to the limit. It is called directly, without running the job initialisation.
    for (int k = 1; k <= NCON_STORE_MAX; ++k)
        EXPECT_EQ(link_storage_area(1, CONN_KIND::REACH_END, 1, 1, false, "RS 1"), k);
    const Lines lines = shell_test::fatal_lines(
        [] { link_storage_area(1, CONN_KIND::PUMP, 1, 1, true, "NODE 1"); });
    const Lines expected = {"The storage area POND A",
                            "has too many connections.  Reduce the number of connections",
                            "to NCON_STORE_MAX."};
    EXPECT_EQ(lines, expected);
}

TEST(JobInit, InternalBoundaryMaps) {
    {
        Model m({1, 1, 1, NT::BRIDGE, 1, 1});
        IBC_TO_NODE(m.job);
        const ModIbc& b = MOD_IBC;
        // The bridge at node 4 is not a section: it carries the number of the section before it,
        // 3, and is boundary 1 with table 1. Node 5 is therefore section 4, which the reverse map
        // checks below.
        const int xs[] = {1, 2, 3, 3, 4, 5}, ib[] = {0, 0, 0, 1, 0, 0}, tb[] = {0, 0, 0, 1, 0, 0};
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(b.node_to_xs(n), xs[n - 1]) << n;
            EXPECT_EQ(b.node_to_ib(n), ib[n - 1]) << n;
            EXPECT_EQ(b.node_to_table(n), tb[n - 1]) << n;
        }
        EXPECT_EQ(b.xs_to_node(4), 5);
        EXPECT_EQ(b.xs_to_node(6), 0) << "beyond the count";
        EXPECT_EQ(b.n_ib, 1);
        EXPECT_EQ(b.n_xs, 5);
        EXPECT_EQ(b.n_table, 1);
    }
    {
        // A structure first, a storage area between two structures, a type-13 node.
        Model m({NT::INLINE, 1, NT::LATERAL, NT::STORAGE_AREA, NT::PUMP, NT::STRUCTURE_13, 1});
        IBC_TO_NODE(m.job);
        // The structure at node 1 has no section before it and gets 0. The storage area at node 4
        // gets 0 in both maps but does not disturb the counting: the pump after it still refers to
        // section 1 and becomes boundary 3. The type-13 node counts as a boundary as well.
        const int xs[] = {0, 1, 1, 0, 1, 1, 2}, ib[] = {1, 0, 2, 0, 3, 4, 0};
        for (int n = 1; n <= 7; ++n) {
            EXPECT_EQ(MOD_IBC.node_to_xs(n), xs[n - 1]) << n;
            EXPECT_EQ(MOD_IBC.node_to_ib(n), ib[n - 1]) << n;
        }
    }
}

TEST(JobInit, JunctionMainStemAndReachPositions) {
    Model m({1, 1, 1, 1, 1, 1});
    // Reaches 1 (river A) and 2 (river B) flow into junction 1; reach 3 (river B) leaves it.
    MOD_DATA.REACH_S.assign(3, ReachRecord{});
    const char* rivers[] = {"A", "B", "B"};
    for (int r = 1; r <= 3; ++r) {
        MOD_DATA.REACH_S(r).river = rivers[r - 1];
        // Each reach gets two nodes: 1 and 2, 3 and 4, 5 and 6.
        MOD_DATA.REACH_S(r).first_node = 2 * r - 1;
        MOD_DATA.REACH_S(r).last_node = 2 * r;
    }
    JunctionRecord& j = MOD_DATA.JUNC(1);
    j.n_us = 2;
    j.several_us = true;
    j.us_reach(1) = 1;
    j.us_reach(2) = 2;
    j.n_ds = 1;
    j.ds_reach(1) = 3;
    // A leftover value, there to show that the routine clears the field.
    j.cleared_2 = 7;
    // Node 2 ends reach 1, the first upstream reach in the junction's list. Its offset must reach
    // node 5, where reach 3 starts, although the main stem comes from reach 2.
    MOD_DATA.NODE(2).result_offset = 40;
    m.job.i(JC::JUNCTIONS) = 1;
    // The constructor wrote one reach into the job record; the count has to match the three
    // assigned above.
    m.job.i(JC::REACHES) = 3;
    JOBINIT_JUNCTION(m.job, MOD_DATA.job, MOD_DATA.REACH_S, MOD_DATA.JUNC, MOD_DATA.NODE);
    // Reach 2 is the upstream main stem because it shares river B with reach 3, even though reach
    // 1 is listed first. The second entry holds the downstream reach.
    EXPECT_EQ(j.main_stem(1), 2);
    EXPECT_EQ(j.main_stem(2), 3);
    EXPECT_EQ(j.us_end_node(1), 2);
    EXPECT_EQ(j.us_end_node(2), 4);
    EXPECT_EQ(j.ds_start_node(1), 5);
    // The position is the reach's place in the junction's list: reach 2 is second among the
    // upstream reaches, reach 3 first among the downstream ones.
    EXPECT_EQ(MOD_DATA.REACH_S(2).ds_junction_pos, 2);
    EXPECT_EQ(MOD_DATA.REACH_S(3).us_junction_pos, 1);
    EXPECT_EQ(j.cleared_2, 0);
    EXPECT_TRUE(bool(j.set_flag));
    EXPECT_EQ(MOD_DATA.NODE(5).prev_result_offset, 40) << "offset of the first upstream end";
    EXPECT_EQ(MOD_DATA.job.i(JC::JUNCTIONS), 1) << "the store's copy of the job record";
}

TEST(JobInit, LateralInflowLengthWeights) {
    Model m({1, 1, 1, 1});
    IBC_TO_NODE(m.job);
    // Each node holds three lengths to the next node. By default the third is used: 100 and 300
    // add up to 400.
    MOD_DATA.NODE(1).reach_len = {10, 20, 100};
    MOD_DATA.NODE(2).reach_len = {30, 40, 300};
    MOD_UN_DATA.lat.assign(1, LatHydroRecord{});
    LatHydroRecord& r = MOD_UN_DATA.lat(1);
    r.us_node = 1;
    r.ds_node = 3;
    JOBINIT_HYDRO(m.job);
    ASSERT_EQ(r.n_weight, 3);
    // A length is credited to the node at its lower end, so the first node gets 0, node 2 gets 100
    // / 400 and node 3 gets 300 / 400.
    EXPECT_DOUBLE_EQ(r.weight(1), 0.0);
    EXPECT_DOUBLE_EQ(r.weight(2), 0.25);
    EXPECT_DOUBLE_EQ(r.weight(3), 0.75);
    EXPECT_DOUBLE_EQ(r.total_length, 400);
    EXPECT_TRUE(bool(r.has_ds));

    // The flag switches to the first lengths, 10 and 30.
    r.first_length = true;
    JOBINIT_HYDRO(m.job);
    EXPECT_DOUBLE_EQ(r.weight(2), 0.25) << "10 of 40";
    m.job.set_l(JC::FLOW_FILE, true);
    JOBINIT_HYDRO(m.job);
    // With a flow file the length is the mean of the first and third: (10 + 100) / 2 = 55 and (30
    // + 300) / 2 = 165, together 220.
    EXPECT_DOUBLE_EQ(r.weight(2), 55.0 / 220.0) << "the means 55 and 165 override the flag";
}

TEST(JobInit, LateralInflowThatCannotBeDistributedEndsTheRun) {
    struct Case {
        const char* what;
        int us, ds;
        Real len;
        const char* reason;
    };
    // Each case breaks one condition only. The first joins two sections in the right order but
    // with no length, the second starts at the lateral structure in node 2, and the third has good
    // sections and lengths in reversed order.
    const Case cases[] = {
        {"zero reach lengths", 1, 3, 0, "the reach lengths between its nodes add up to zero."},
        {"upstream node not a section", 2, 4, 100, "its upstream node is not a cross section."},
        {"downstream above upstream", 4, 1, 100,
         "its downstream node lies above its upstream node."},
    };
    for (const Case& c : cases) {
        Model m({1, NT::LATERAL, 1, 1});
        // The message takes the river from the node, while the model sets it only on the reach.
        for (int n = 1; n <= 4; ++n) MOD_DATA.NODE(n).river = "MAIN";
        for (int n = 1; n <= 4; ++n) MOD_DATA.NODE(n).reach_len.fill(c.len);
        IBC_TO_NODE(m.job);
        MOD_UN_DATA.lat.assign(1, LatHydroRecord{});
        MOD_UN_DATA.lat(1).us_node = c.us;
        MOD_UN_DATA.lat(1).ds_node = c.ds;
        const Lines lines = shell_test::fatal_lines([&] { JOBINIT_HYDRO(m.job); });
        ASSERT_GE(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines[1], c.reason) << c.what;
        EXPECT_NE(lines[2].find("River: MAIN"), std::string::npos) << c.what;
        EXPECT_NE(lines[2].find("RS: "), std::string::npos) << c.what;
    }
}

TEST(JobInit, GroundwaterConnections) {
    Model m({1, 1});
    MOD_UN_DATA.ground.assign(1, GroundRecord{});
    MOD_UN_DATA.ground(1).node = 2;
    MOD_UN_DATA.ground(1).first_index = 3;
    MOD_UN_DATA.ground(1).last_index = 7;
    // Makes room for one connection with four series values. This must come before the fill below,
    // whose nines show that the run resets the series.
    MOD_GW_TOV_ALLOC(1, 4);
    MOD_TOV_BEST.cur.ground(1).series.fill(9);
    m.run();
    EXPECT_TRUE(bool(MOD_DATA.groundwater));
    EXPECT_TRUE(m.job.l(JC::SPLIT_FLOW));
    const TovGround& g = MOD_TOV_BEST.cur.ground(1);
    EXPECT_EQ(g.series(4), 0);
    EXPECT_EQ(g.node, 2);
    // Both ends of the index range count: 7 - 3 + 1 = 5.
    EXPECT_EQ(g.n_index, 5);
    // Node 2 lies in reach 1, so that reach is marked as having groundwater.
    EXPECT_NE(MOD_DATA.REACH_S(1).flags(REACH_FLAG_GROUNDWATER), 0);
}

} // namespace

namespace {

// A culvert node (section, culvert, section) whose one culvert has the given inlet chart and
// scale; returns the fatal lines of the job initialisation (empty when it passes).
Lines culvert_node_lines(int chart, int scale) {
    Model m({NT::CROSS_SECTION, NT::CULVERT, NT::CROSS_SECTION});
    // The model allots no culvert records of its own here, so one of each is made. They form a
    // chain: node 2 points to opening 1, the opening to culvert group record 1, and that record to
    // the single culvert.
    MOD_DATA.IB_DATA.resize(1);
    MOD_DATA.CLV_GRP_DATA.resize(1);
    MOD_DATA.CLV_DATA.resize(1);
    MOD_DATA.NODE(2).opening = 1;
    MOD_DATA.IB_DATA(1).F.culvert(1) = 1;
    ClvGrpFields& g = MOD_DATA.CLV_GRP_DATA(1).F;
    g.first_group = 1;
    g.n_group = 1;
    ClvRecord& c = MOD_DATA.CLV_DATA(1);
    // Shape, rise, span and inverts go in through the indexed entries, length, barrels and chart
    // through the named fields. The inverts are given both ways and must agree.
    c.W(CLV::W_SHAPE) = 1;
    c.R(CLV::R_RISE) = 4;
    c.R(CLV::R_SPAN) = 4;
    c.R(CLV::R_INV_US) = 100.5;
    c.R(CLV::R_INV_DS) = 100;
    c.R(CLV::R_INV_US_EFF) = 100.5;
    c.R(CLV::R_INV_DS_EFF) = 100;
    c.F.inv_us = 100.5;
    c.F.inv_ds = 100;
    c.F.length = 60;
    c.F.n_barrel = c.F.n_barrel_use = 1;
    c.F.chart = chart;
    c.F.scale = scale;
    c.F.name = "CULV 1";
    const Lines lines = shell_test::fatal_lines([&] { m.run(); });
    // The invert is looked at only after a complete run, as a stopped one may not have reached it.
    // Despite the field's name, it holds the higher end of the barrel, 100.5 against 100.
    if (lines.empty()) {
        EXPECT_EQ(g.lowest_invert(1), Real(100.5)) << "higher invert of the barrel";
    }
    return lines;
}

TEST(JobInit, CulvertCoefficientsOfAnUndefinedChartEndTheRun) {
    EXPECT_TRUE(culvert_node_lines(1, 1).empty());
    // The store is global and outlives the helper's model, so the coefficient can still be read
    // here. The next call resets the store, so the order matters.
    const Real y = MOD_DATA.CLV_DATA(1).F.Y;
    EXPECT_GE(y, Real(0.01)) << "a charted inlet has its coefficient";

    // The culvert name is padded with blanks in the message, and 980 is the station of node 2, the
    // culvert node.
    const Lines expected = {" CULVERT COEFFICIENTS FOR CULV 1       ARE ZERO",
                            " CHECK CHART AND SCALE NUMBER.", "980      MAIN            "};
    const Lines lines = culvert_node_lines(99, 9);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], expected[0]);
    EXPECT_EQ(lines[1], expected[1]);
}

} // namespace
