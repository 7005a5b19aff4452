// The blocks between the size records and the first node: job header, options, coefficient sets,
// friction record, profiles, junctions, reaches and boundaries, encroachments, observed water
// surfaces, water-surface changes, Manning n adjustments and levee breaches.
#include "read_harness.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

// The section is a trapezoid: a bed at elevation 5 from station 10 to 30, rising to 12 at stations
// 0 and 40, with the banks at the bed's edges and a single n value.
fixture::Node xs(const std::string& station) {
    return fixture::section(station, {100, 100, 100}, {{0, 12}, {10, 5}, {30, 5}, {40, 12}},
                            {{0, 0.04}}, 10, 30);
}

// Stations fall by 100 from one node to the next, so reach("West", 2, 900) holds stations 900 and
// 800. Both ends are left unconnected: a caller has to give them a junction, a storage area or an
// external boundary.
fixture::Reach reach(const std::string& name, int nodes, int first_station) {
    fixture::Reach r;
    r.river = "Birch River";
    r.reach = name;
    for (int i = 0; i < nodes; ++i) r.nodes.push_back(xs(std::to_string(first_station - 100 * i)));
    return r;
}

// Reaches 1 and 2 flow into junction 1, reach 3 leaves it.
Model confluence() {
    // Nodes are numbered through the whole model in the order of its reaches: West has nodes 1 and
    // 2, East 3 and 4, Below 5 and 6. The flow changes below name these numbers, flow first and
    // node second, so each sits at the first node of a reach and 100 + 60 makes the 160 below the
    // junction.
    Model m;
    m.title = "Confluence";
    m.profiles = {{"PF 1", {{100, 1}, {60, 3}, {160, 5}}},
                  {"PF 2", {{200, 1}, {120, 3}, {320, 5}}}};
    // Reach numbers count from 1 in the order in which these go into `m.reaches`; the junction's
    // lists name them by that number.
    fixture::Reach a = reach("West", 2, 900), b = reach("East", 2, 900), c = reach("Below", 2, 700);
    a.upstream.external = b.upstream.external = true;
    a.upstream.boundary = b.upstream.boundary = {fixture::critical_depth()};
    // A connection holds the junction's number, from 1. The junction lists the same links from its
    // side, so a change to one needs a change to the other.
    a.downstream.connection = b.downstream.connection = c.upstream.connection = 1;
    c.downstream.external = true;
    c.downstream.boundary = {fixture::normal_depth(0.001)};
    m.reaches = {a, b, c};
    fixture::Junction& j = m.junctions.emplace_back();
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {30, 45};
    j.value = 2.5;
    // The three lists have different values so that a test can tell which of them reached which
    // place in the junction record. The second, 15 and 25, is also the source of the derived
    // upstream list.
    j.momentum_lists[0] = {1, 2};
    j.momentum_lists[1] = {15, 25};
    j.momentum_lists[2] = {0.5, 0.7};
    return m;
}

// Serves the tests of a stop: the model is written with the sizes that fit it, so a limit met here
// is one of the fixed ones and not a size record set too low.
std::vector<std::string> lines_of(const Model& m) {
    return reading::read_model(m).lines();
}

// One read covers the junction, the reach ends, the options and the friction record. The stores
// are global, so the checks speak of the latest read. The text streamed into ASSERT_TRUE is
// evaluated on failure alone, which is why `lines().at(0)` does no harm after a good read.
TEST(Network, AConfluenceReadsItsJunctionAndEveryReachEnd) {
    Model m = confluence();
    m.options.se_dist = -3;
    m.options.b = 0.6;
    m.options.g = 99; // replaced by B / 3
    // The first three values come back below as the method (4), the weir default (1.25) and the
    // gate default (1.75).
    m.friction = {4, 1.25, 1.75, false, false, 0.5, 9, 9};
    m.log_level = 3;
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& d = MOD_DATA;
    const JunctionRecord& j = d.JUNC(1);
    EXPECT_EQ(j.n_us, 2);
    EXPECT_EQ(j.n_ds, 1);
    EXPECT_TRUE(bool(j.several_us));
    EXPECT_FALSE(bool(j.several_ds));
    EXPECT_EQ(j.us_reach(2), 2);
    EXPECT_EQ(j.ds_reach(1), 3);
    EXPECT_EQ(j.length(1), Real(30));
    EXPECT_EQ(j.length(2), Real(45));
    EXPECT_EQ(j.header_real, Real(2.5));
    // A list in the record's reserved reals is reached by its base plus an element number from 1:
    // MOMENTUM_2 + 2 is the second element of `momentum_lists[1]`, which is 25.
    EXPECT_EQ(j.reserved_r(JUNC_LIST::MOMENTUM_2 + 2), Real(25));
    EXPECT_EQ(j.reserved_r(JUNC_LIST::MOMENTUM_3 + 1), Real(0.5));
    // The upstream side has several reaches: its derived list takes the second momentum list.
    EXPECT_EQ(j.reserved_r(JUNC_LIST::DERIVED_US + 1), Real(15));
    EXPECT_EQ(j.reserved_r(JUNC_LIST::DERIVED_US + 2), Real(25));
    // One reach leaves the junction, so the derived list of the downstream side stays at zero.
    EXPECT_EQ(j.reserved_r(JUNC_LIST::DERIVED_DS + 1), Real(0));
    // This `r` hides the read result until the loop ends; inside the loop it is a reach number.
    for (int r = 1; r <= 2; ++r) EXPECT_EQ(d.REACH_S(r).ds_junction, 1);
    EXPECT_EQ(d.REACH_S(3).us_junction, 1);
    // Node 4 is East's second node. Its header does not stand alone: river and reach come from the
    // reach whose node range holds it.
    EXPECT_EQ(d.NODE(4).reach, 2);
    EXPECT_EQ(d.NODE(4).river, "Birch River");
    EXPECT_EQ(d.REACH_S(3).reach_name, "Below");

    // Options: "SE DIST" of zero or less becomes 0.01, G is B / 3.
    EXPECT_EQ(d.SE_OPT.D, Real(0.01));
    // EXPECT_EQ compares exactly, so the quotient is formed in Real, 0.6 / 3, and not rounded from
    // a double afterwards.
    EXPECT_EQ(d.SS_OPT.G, Real(0.6) / 3);
    EXPECT_EQ(d.SS_OPT.SSTEP_NTRIALS, 20);
    // Friction record: the inline exponents are the lateral ones; the network factor is 1
    // outside post-processing runs.
    EXPECT_EQ(d.friction_method, 4);
    EXPECT_EQ(d.weir_default, Real(1.25));
    EXPECT_EQ(d.weir_default_work, Real(1.25));
    EXPECT_EQ(d.gate_default_work, Real(1.75));
    EXPECT_EQ(d.sim_weight, Real(1));
    EXPECT_EQ(r.job.i(JC::LOG_LEVEL), 3);
    EXPECT_EQ(r.job.i(JC::LOG_LEVEL_READ), 3);
    // Without a split-flow mark the first switch is false, while the second is true, since it
    // holds for no mark as well as for one.
    EXPECT_FALSE(r.job.l(JC::SPLIT_FLOW));
    EXPECT_TRUE(r.job.l(JC::SPLIT_FLOW_SINGLE));
}

// The listing goes to a file of its own, which the test opens again after the read and compares as
// a whole, so that an extra or missing line fails too.
TEST(Network, FromLogLevelTwoTheOptionsAreListed) {
    Model m = confluence();
    m.log_level = 2;
    const fixture::Written w = fixture::write_model(m);
    const std::string listing = reading::test_file(".lst");
    const auto r = reading::read_texts(w.text(), "", {}, reading::Until::WHOLE_MODEL, listing);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    rt::OpenOptions in;
    in.file = listing;
    in.status = rt::OpenStatus::Old;
    ASSERT_EQ(rt::open_unit(reading::LISTING_UNIT, in), 0);
    std::vector<std::string> lines;
    // The loop ends at the first record that returns a nonzero status, and that record's text is
    // not kept.
    for (std::string l; rt::read_record_text(reading::LISTING_UNIT, l) == 0;) lines.push_back(l);
    // The file is deleted before the comparison, so a mismatch leaves nothing behind for a later
    // run.
    rt::close_unit(reading::LISTING_UNIT, rt::CloseStatus::Delete);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "# OF PROFILES,  # OF REACHES,  # OF JUNCTIONS,  HYDRAULIC TABLES,  SUBCRITICAL",
                  "     2               3               1               F               T",
                  "LOG LEVEL,  MIXFLOW,  SUM BY SE,  SE SLOPE,  SE DIST,  SSTEP NTRIALS",
                  "   2         F           F      0.000000    0.010000      20"}));
}

// With two reaches on either side of the junction the lengths are stored without a stop, but the
// momentum method is refused for the same layout. Both halves use one model, changed between the
// reads.
TEST(Network, AJunctionWithSeveralReachesOnBothSidesKeepsTheDownstreamLengths) {
    Model m = confluence();
    // Side becomes reach 4 with nodes 7 and 8, and leaves the junction as Below does.
    m.reaches.push_back(reach("Side", 2, 500));
    m.reaches.back().upstream.connection = 1;
    m.reaches.back().downstream.external = true;
    m.reaches.back().downstream.boundary = {fixture::normal_depth(0.001)};
    m.reaches[2].downstream.boundary = {fixture::normal_depth(0.001)};
    // This reference is used again after the first read to switch on the momentum method. It stays
    // valid because `m.junctions` is not resized in between.
    fixture::Junction& j = m.junctions[0];
    j.downstream = {3, 4};
    j.lengths = {30, 45}; // written as the upstream lengths and again as the downstream ones
    fixture::Written w = fixture::write_model(m);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    EXPECT_EQ(MOD_DATA.JUNC(1).n_ds, 2);
    EXPECT_TRUE(bool(MOD_DATA.JUNC(1).several_ds));
    EXPECT_EQ(MOD_DATA.JUNC(1).ds_reach(2), 4);

    // With the momentum method the run stops with three ordinary message lines.
    j.momentum = true;
    // This stop is a finish with an outcome and not a field that fails to read, so its text is
    // looked for among the lines shown to the user. The first two literals below join into one
    // line, which gives three in total.
    const auto stop = reading::read_model(m);
    ASSERT_TRUE(stop.stop.has_value());
    EXPECT_EQ(stop.stop->outcome, plat::Outcome::ErrorFinish);
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{
                  "The momentum method may not be used for for junctions with both multiple "
                  "upstream",
                  "and downstream reaches", "SUBROUTINE READ_BEG"}));
}

// Marks are counted over junctions and reaches together: one mark of either kind sets SPLIT_FLOW,
// and two clear SPLIT_FLOW_SINGLE.
TEST(Network, SplitFlowMarksOfJunctionsAndReachesAreCounted) {
    // `any` is the expected SPLIT_FLOW and `at_most_one` the expected SPLIT_FLOW_SINGLE; with no
    // mark they are false and true.
    struct Case {
        bool junction, reach;
        bool any, at_most_one;
    };
    const Case cases[] = {{false, false, false, true},
                          {true, false, true, true},
                          {false, true, true, true},
                          {true, true, true, false}};
    for (const Case& c : cases) {
        Model m = confluence();
        m.junctions[0].split_flow = c.junction;
        // A storage-area end upstream carries the reach's mark.
        m.reaches[0].upstream.external = false;
        // With `storage` set, the connection below is the number of a storage area and no longer
        // that of a junction.
        m.reaches[0].upstream.storage = true;
        m.reaches[0].upstream.connection = 1;
        m.reaches[0].upstream.split_flow = c.reach;
        // The storage area becomes West's first node and moves the nodes after it one on: East
        // then starts at node 4 and Below at node 6.
        m.reaches[0].nodes.insert(m.reaches[0].nodes.begin(),
                                  fixture::storage_area("Lake", {20, 21}, {}));
        // The flow changes follow that shift. The change at node 1 stays with the new first node,
        // while those at nodes 3 and 5 move to 4 and 6. The references are needed to change the
        // model in place.
        for (auto& p : m.profiles)
            for (auto& f : p.flows)
                if (f.node > 1) ++f.node;
        // The checks on the global stores have to stand inside the loop, since the next case reads
        // over them.
        const auto r = reading::read_model(m);
        ASSERT_TRUE(r.read()) << r.lines().at(0);
        EXPECT_EQ(r.job.l(JC::SPLIT_FLOW), c.any);
        EXPECT_EQ(r.job.l(JC::SPLIT_FLOW_SINGLE), c.at_most_one);
        EXPECT_EQ(MOD_DATA.REACH_S(1).us_storage, 1);
        EXPECT_TRUE(bool(MOD_DATA.REACH_S(1).us_is_storage));
        // The node-flow vectors of a split-flow run are made at the end of reading.
        EXPECT_EQ(bool(MOD_V_Q.exists), c.any);
    }
}

// Boundary records go by profile, but the points of a rating curve stand once in the file. Had the
// reader looked for them again after the record of profile 3, it would have taken the records that
// follow for points.
TEST(Network, ARatingCurveFollowsTheFirstRecordOfTypeFourOnly) {
    Model m = confluence();
    m.profiles.push_back({"PF 3", {{300, 1}, {180, 3}, {480, 5}}});
    fixture::ReachEnd& end = m.reaches[2].downstream;
    // Profiles 1 and 3 use the curve, and profile 2 between them has another type, so the curve
    // cannot be tied to neighbouring records alone.
    end.boundary = {
        {fixture::RATING_CURVE, 0, 0}, fixture::normal_depth(0.001), {fixture::RATING_CURVE, 0, 0}};
    end.rating = {{100, 5}, {500, 6.5}, {1500, 8}};
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& d = MOD_DATA;
    const ReachRecord& below = d.REACH_S(3);
    // The reach holds the number of its curve, and the points lie in shared tables indexed by
    // point and then curve: RC_A takes the flows and RC_B the stages, so RC_B(2, 1) is 6.5 from
    // the pair (500, 6.5).
    EXPECT_EQ(below.ds_rating, 1);
    EXPECT_EQ(below.ds_bc_type(3), 4);
    EXPECT_EQ(d.RC_NPT(1), 3);
    EXPECT_EQ(d.RC_A(3, 1), Real(1500));
    EXPECT_EQ(d.RC_B(2, 1), Real(6.5));
}

// Without flow data no water-surface change entry is read, whatever room the size records
// give them: the first entry marks the end of the list.
TEST(Network, WithoutFlowDataThereIsOneProfileOfUnitFlowAndNoBoundaryRecord) {
    // The model still has its profiles; the geometry-only switch makes the writer leave them out
    // and the reader supply its own.
    Model m = confluence();
    m.geometry_only = true;
    fixture::Sizes sizes = fixture::sizes_of(m);
    // Room for five changes makes a table of six rows, the extra one for the end mark. A table
    // with spare rows shows that the mark goes in row 1 whatever the room.
    sizes.WS_CHANGE = 5;
    const fixture::Written w = fixture::write_model(m, sizes);
    // Checks the written file first: the values below must be the reader's own and not taken from
    // a flow block.
    EXPECT_EQ(w.text().find("Profiles"), std::string::npos);
    // The first flag asks for a run on geometry alone, the second for flow data from a file of
    // their own.
    const auto r = reading::read_texts(w.text(), "", {true, false});
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    EXPECT_EQ(r.job.i(JC::PROFILES), 1);
    // The single profile has one flow change: a flow of 1 from node 1 on. The boundary type stays
    // 0 because no record gave one.
    EXPECT_EQ(MOD_DATA.PROF_NQ(1), 1);
    EXPECT_EQ(MOD_DATA.PROF_Q(1, 1), Real(1));
    EXPECT_EQ(MOD_DATA.PROF_Q_NODE(1, 1), 1);
    EXPECT_EQ(MOD_DATA.REACH_S(3).ds_bc_type(1), 0);
    ASSERT_EQ(MOD_DATA.WS_CHG_NODE.extent1(), 6);
    // Column 0 holds the node, and one more than `size.NXS` marks the end of the list. A search
    // through the list stops at that value and not at a count.
    EXPECT_EQ(MOD_DATA.WS_CHG_NODE(1, 0), MOD_DATA.size.NXS + 1);
}

// The main text and the flow text go to the reader separately. Values from either side are
// checked, so a block looked for in the wrong file shows up.
TEST(Network, FlowDataFromAFileOfTheirOwn) {
    Model m = confluence();
    // The model's own value is false, so a true result below can have come from nowhere but the
    // altered line of the flow file.
    m.flow_file = true;
    m.mixed = false;
    m.reaches[0].nodes[0].section.table_number = 7; // read with a flow file
    fixture::Written w = fixture::write_model(m);
    // The flow file holds the mixed-flow logical: set it there only.
    w.flow_lines[1] = "       T";
    const auto r = reading::read_texts(w.text(), w.flow_text(), {false, true});
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    EXPECT_TRUE(r.job.l(JC::MIXED));
    EXPECT_EQ(MOD_PROFILE.name(2), "PF 2");
    // The first index is the flow change and the second the profile: the third change of PF 2 is
    // 320, at Below's first node.
    EXPECT_EQ(MOD_DATA.PROF_Q(3, 2), Real(320));
    // The model gives one boundary record for two profiles, and the second profile has the same
    // slope.
    EXPECT_EQ(MOD_DATA.REACH_S(3).ds_bc_a(2), Real(0.001));
    EXPECT_EQ(MOD_DATA.XS_HYD_TBL(1).TABLE_NO, 7);
}

// Each optional block gets at least one entry, with values that differ between profiles, so that
// swapped indices or a record taken by the wrong block give a wrong number.
TEST(Network, TheOtherBlocksReachTheirStores) {
    Model m = confluence();
    m.post_processing = true;
    fixture::Encroachment e;
    e.node = 3;
    e.flag = true;
    e.reals[0] = 1.5;
    // Methods and values go by profile. Method 0 leaves profile 1 inactive, and method 4 makes
    // profile 2 active with the pair 0.5 and 1.0.
    e.method = {0, 4};
    e.values = {{0, 0}, {0.5, 1.0}};
    m.encroachments = {e};
    fixture::Observed o1;
    o1.node = 2;
    o1.reference = 7;
    o1.values = {10.5, 11.25};
    fixture::Observed o2;
    o2.node = 6;
    // This entry gives a curve of stage and flow in place of one value per profile. The curve goes
    // to a table of its own, and the entry keeps its number, 1.
    o2.table = true;
    o2.curve = {{8, 100}, {9, 400}};
    m.observed = {o1, o2};
    fixture::WsChange c;
    c.node = 4;
    c.method = {1, 2};
    c.value = {0.2, 0.3};
    m.ws_changes = {c};
    m.friction.flow_factors = true;
    m.friction.seasonal = true;
    // The table covers nodes 1 to 6 and holds pairs of flow and factor. Index 0 of these arrays
    // reaches the stores ending in _G.
    m.factor_tables[0] = {{1, 6, {{100, 1.1}, {1000, 0.9}}}};
    // Points of a seasonal table are month, day and factor, so the second is month 7, day 1,
    // factor 0.8. The table without points at index 1 must still be stored, with a count of 0.
    m.season_tables[0] = {{2, 5, {{1, 15, 1.2}, {7, 1, 0.8}}}};
    m.season_tables[1] = {{1, 6, {}}};
    fixture::LeveeBreach b;
    b.node = 3;
    b.reals[0] = 10;
    // The two profiles try the rules for unset values from both sides: a first value of 0 against
    // one of 3.4e38, and the same 2 and 3 once with a false logical and once with a true one.
    b.profiles = {{{0, 2, 3, -1, 5}, false}, {{3.4e38, 2, 3, 4, 0}, true}};
    m.breaches = {b};
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& d = MOD_DATA;

    EXPECT_EQ(d.ENCR_SET(1).start_node, 3);
    EXPECT_TRUE(bool(d.ENCR_SET(1).flag));
    EXPECT_EQ(d.ENCR_SET(1).r(1), Real(1.5));
    EXPECT_EQ(d.ENCR_SET(1).method(2), 4);
    EXPECT_EQ(d.ENCR_SET(1).value(2, 2), Real(1));
    EXPECT_FALSE(bool(d.ENCR_SET(1).active(1)));
    EXPECT_TRUE(bool(d.ENCR_SET(1).active(2)));

    EXPECT_EQ(d.OBS_WS(1).node, 2);
    EXPECT_EQ(d.OBS_WS(1).ref_value, Real(7));
    EXPECT_EQ(d.OBS_WS(1).value(2), Real(11.25));
    EXPECT_TRUE(bool(d.OBS_WS(2).table));
    EXPECT_EQ(d.OBS_WS(2).curve, 1);
    // The point count of this table is held as a real, unlike the integer counts of the tables
    // below.
    EXPECT_EQ(d.CURVE_100_TBL(1).NPT, Real(2));
    EXPECT_EQ(d.CURVE_100_TBL(1).STAGE(2), Real(9));
    EXPECT_EQ(d.CURVE_100_TBL(1).FLOW(2), Real(400));

    EXPECT_EQ(d.WS_CHG_NODE(1, 0), 4);
    // Columns from 1 on hold the method by profile, next to the node in column 0: profile 2 has
    // method 2 with the value 0.3.
    EXPECT_EQ(d.WS_CHG_NODE(1, 2), 2);
    EXPECT_EQ(d.WS_CHG_VAL(1, 2), Real(0.3));
    EXPECT_EQ(d.WS_CHG_NODE(2, 0), d.size.NXS + 1); // the end of the list

    EXPECT_EQ(r.job.i(JC::NADJ_FLOW_G), 1);
    EXPECT_EQ(d.NADJ_FLOW_TBL_G(1).NODE_LAST, 6);
    EXPECT_EQ(d.NADJ_FLOW_TBL_G(1).NPT, 2);
    EXPECT_EQ(d.NADJ_FLOW_TBL_G(1).F(2), Real(0.9));
    EXPECT_EQ(d.NADJ_SEAS_TBL_G(1).MONTH(2), 7);
    EXPECT_EQ(d.NADJ_SEAS_TBL_G(1).F(1), Real(1.2));
    EXPECT_EQ(d.NADJ_SEAS_TBL_F(1).NPT, 0);

    EXPECT_EQ(r.job.i(JC::LEVEE_BREACHES), 1);
    const LbRecord& lb = d.LB_DATA(1);
    EXPECT_EQ(lb.node, 3);
    EXPECT_EQ(lb.number, 1);
    EXPECT_TRUE(bool(lb.given));
    EXPECT_EQ(lb.r1_copy, Real(10));
    const LbProfRecord& per = MOD_PROFILE.lb(1);
    // Active only where the first value lies above 0 and below 3e38.
    EXPECT_FALSE(bool(per.flag(2)(1)));
    // The true logical does not help profile 2: its first value, 3.4e38, is not below 3e38.
    EXPECT_FALSE(bool(per.flag(2)(2)));
    // The end of reading leaves values that were not given unset.
    EXPECT_EQ(per.value(1)(1), UNSET);
    EXPECT_EQ(per.value(2)(1), UNSET); // its logical is false
    // The file gives 3 here as it does for profile 2, where it survives; the difference between
    // the two profiles is the logical.
    EXPECT_EQ(per.value(3)(1), UNSET);
    EXPECT_EQ(per.value(4)(1), UNSET);
    EXPECT_EQ(per.value(5)(1), Real(5));
    EXPECT_EQ(per.value(2)(2), Real(2));
    EXPECT_EQ(per.value(3)(2), Real(3));
    // Given as 0, and so unset, while the 5 of profile 1 is kept.
    EXPECT_EQ(per.value(5)(2), UNSET);
    // A post-processing run keeps its network factor.
    EXPECT_EQ(d.sim_weight, Real(1));
}

// One field at a time is spoiled in an otherwise good file, and the stop must name the block that
// was being read as well as the field's line and column. This ties the order of the blocks to
// their messages.
TEST(Network, ARecordThatCannotBeReadGivesItsBlocksOneLine) {
    Model m = confluence();
    m.post_processing = true;
    // The momentum method brings the momentum records into the junction block; the case at
    // "junction 1" + 3 needs one to spoil.
    m.junctions[0].momentum = true;
    m.reaches[2].downstream.connection = 0;
    // Entries with default values do for this and the blocks below: they put a record in the file,
    // and the read stops there before the values matter.
    m.encroachments = {fixture::Encroachment{}};
    m.observed = {fixture::Observed{}};
    m.ws_changes = {fixture::WsChange{}};
    m.friction.flow_factors = true;
    m.factor_tables[0] = {{1, 6, {{100, 1.1}}}};
    m.breaches = {fixture::LeveeBreach{}};
    const fixture::Written w = fixture::write_model(m);
    // Gives a line index from 0, `n` lines after the line equal to `text`. Block labels fill 64
    // columns, so the callers pad them: "Profiles and flows" has 18 characters and takes 46
    // blanks. A label that is not found gives an index past the end of the file.
    auto line_after = [&](const std::string& text, int n = 1) {
        return int(std::find(w.lines.begin(), w.lines.end(), text) - w.lines.begin()) + n;
    };
    struct Case {
        // The line counts from 0, as the marks do, and the column from 1. The message counts both
        // from 1, hence the `c.line + 1` in the final check.
        int line, column;
        std::string message;
    };
    // The messages about a reach's boundaries begin with the river name in a 16-character field.
    // Within this test the name hides the function `reach`.
    const std::string reach = "Birch River     ";
    // Fields are eight columns wide, so columns 9, 17, 25 and 33 begin the second to fifth fields.
    // A profile takes two lines, its count and its flows, which puts the count of profile 2 three
    // lines after the label and its flows four.
    const Case cases[] = {
        {w.marks.at("job"), 1, " An error occured while reading FORMAT 30 in READ_BEG"},
        {w.marks.at("job") + 1, 1, " An error occured while reading FORMAT 30 in READ_BEG"},
        {w.marks.at("options"), 33, " An error occured while reading FORMAT 40 in READ_BEG"},
        {w.marks.at("coefficients"), 17,
         " An error occured while reading the expansion and contraction coefficients"},
        {w.marks.at("friction"), 25,
         " An error occured while reading Friction type method or # levee breach"},
        {line_after("Profiles and flows" + std::string(46, ' ')), 1,
         " An error occured while reading the number of discharges for profile   1"},
        {line_after("Profiles and flows" + std::string(46, ' '), 3), 1,
         " An error occured while reading the number of discharges for profile   2"},
        {line_after("Profiles and flows" + std::string(46, ' '), 4), 9,
         " An error occured while reading the discharges for profile   2"},
        {line_after("End of flows" + std::string(52, ' ')), 1,
         " An error occured while reading Friction type method or # levee breach"},
        {line_after("Water surface changes" + std::string(43, ' ')), 1,
         " An error occured while reading a water surface change method"},
        {w.marks.at("junction 1"), 9,
         " An error occured while reading header information for junction #   1"},
        {w.marks.at("junction 1") + 1, 1,
         " An error occured while reading reach connecting information for junction #   1"},
        {w.marks.at("junction 1") + 3, 9,
         " An error occured while reading momentum information for junction #   1"},
        {w.marks.at("junction 1") + 4, 1,
         " An error occured while reading length information for junction #   1"},
        {w.marks.at("reach 2"), 17, "An error occured reading header information for reach    2"},
        {w.marks.at("reach 1") + 1, 1,
         "An error occured reading external boundary information for reach " + reach},
        {w.marks.at("reach 1") + 3, 1,
         " An error occured reading internal boundary information for reach " + reach},
        {line_after("Encroachments" + std::string(51, ' ')), 1,
         " An error occured while reading encroachment information"},
        {line_after("Observed water surfaces" + std::string(41, ' ')), 1,
         " An error occured while reading observed WSEL information"},
        {line_after("Manning n adjustments" + std::string(43, ' ')), 1,
         " An error occured reading the mannings adjustment information"},
        {line_after("Levee breaches" + std::string(50, ' ')), 1,
         " An error occured while reading the levee breach information"},
    };
    for (const Case& c : cases) {
        // `w` itself is not changed, so a case does not carry the spoiled field of the one before
        // it.
        const auto r = reading::read_texts(reading::with_field(w, c.line, c.column, "  bad?  "));
        // The reach's name is padded to 16 characters; the line is sent without trailing blanks.
        std::string expected = c.message;
        while (!expected.empty() && expected.back() == ' ') expected.pop_back();
        SCOPED_TRACE(std::to_string(c.line) + ": " + c.message);
        reading::expect_unreadable_field(r.lines(), {expected}, c.line + 1, c.column);
    }
}

// The limits are of two kinds: those set by the size records, which the test lowers below what the
// model needs, and fixed ones, which the model itself has to exceed.
TEST(Network, CountsBeyondTheRoomOfTheirStoresStopWithTheLimitNamed) {
    {
        Model m = confluence();
        m.profiles[0].flows.push_back({50, 6});
        fixture::Sizes s = fixture::sizes_of(m);
        // The sizes were counted after the fourth flow change was added; setting this one back to
        // 3 makes the file contradict itself.
        s.Q_CHANGE = 3;
        EXPECT_EQ(reading::read_texts(fixture::write_model(m, s).text()).lines(),
                  (std::vector<std::string>{
                      " An error occured while reading the number of discharges for profile   1",
                      " The file gives 4 flow changes in one profile (Q_CHANGE); there is room "
                      "for 3"}));
    }
    {
        Model m = confluence();
        // Five more reaches into the junction make 2 + 5 = 7 on its upstream side, against a room
        // of 5.
        for (int k = 0; k < 5; ++k) {
            m.reaches.push_back(reach("Side " + std::to_string(k), 1, 300));
            m.reaches.back().upstream.external = true;
            m.reaches.back().upstream.boundary = {fixture::critical_depth()};
            m.reaches.back().downstream.connection = 1;
            // The new reach is already in the list, so the size of the list is its number: 4 for
            // the first one added.
            m.junctions[0].upstream.push_back(int(m.reaches.size()));
        }
        EXPECT_EQ(lines_of(m),
                  (std::vector<std::string>{" An error occured while reading reach connecting "
                                            "information for junction #   1",
                                            " The file gives 7 reaches on one side of a junction; "
                                            "there is room for 5"}));
    }
    {
        Model m = confluence();
        fixture::ReachEnd& end = m.reaches[2].downstream;
        end.boundary = {{fixture::RATING_CURVE, 0, 0}};
        // 101 points are one more than the table takes. Flows and stages rise steadily, so the
        // count is the one thing wrong with the curve.
        for (int i = 0; i < 101; ++i) end.rating.push_back({10.0 * i, 5 + 0.01 * i});
        EXPECT_EQ(lines_of(m).at(1),
                  " The file gives 101 points in a boundary rating curve; there is room for 100");
    }
    {
        // The field at column 25 of the reach header is its last node. With 7 there the reach
        // would run from 5 to 7 in a model of six nodes, and the stop has to come before a node
        // record is touched.
        Model m = confluence();
        fixture::Written w = fixture::write_model(m);
        // The last reach names a node beyond the node table.
        const auto r =
            reading::read_texts(reading::with_field(w, w.marks.at("reach 3"), 25, "       7"));
        EXPECT_EQ(r.lines(),
                  (std::vector<std::string>{
                      "An error occured reading header information for reach    3",
                      " The reach runs from node 5 to node 7; the node table has room for 6 "
                      "(XSEC)"}));
    }
}

// The file is cut right after the header of reach 2, so the next record, its external boundary, is
// the one that is missing.
TEST(Network, AFileEndingBeforeTheReachesNamesTheBlockAndTheFile) {
    const fixture::Written w = fixture::write_model(confluence());
    const auto r = reading::read_texts(reading::cut_at(w, w.marks.at("reach 2") + 1));
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "An error occured reading external boundary information for reach Birch "
                        "River");
    // The first 41 characters are the fixed part of the message; what follows depends on the file
    // and is not compared.
    EXPECT_EQ(lines[1].substr(0, 41), " The input file ends before this record: ");
}

// The fixture writes ordinary profiles, so the flow block is replaced in the text itself: set the
// flag, split the text into lines, cut out the old block, put in the series and join the lines
// again.
TEST(Network, ASedimentTransportRunReadsFlowSeriesInPlaceOfProfiles) {
    Model m = confluence();
    fixture::Written w = fixture::write_model(m);
    // The sediment-transport flag is the last field of size record 8.
    const std::string series_geometry =
        reading::with_field(w, w.marks.at("size 8"), 81, "       T");
    std::vector<std::string> lines;
    // The split relies on a newline after the last line too: `end + 1` is the next start, and the
    // loop finishes when that reaches the size of the text.
    for (std::size_t start = 0; start < series_geometry.size();) {
        const std::size_t end = series_geometry.find('\n', start);
        lines.push_back(series_geometry.substr(start, end - start));
        start = end + 1;
    }
    const auto label =
        std::find(lines.begin(), lines.end(), "Profiles and flows" + std::string(46, ' '));
    const auto end = std::find(lines.begin(), lines.end(), "End of flows" + std::string(52, ' '));
    // Both labels must be present before the erase, which takes the lines between them and keeps
    // the labels themselves.
    ASSERT_TRUE(label != lines.end() && end != lines.end());
    // Two flow series and one lateral series over the two profiles.
    lines.erase(label + 1, end);
    // A profile takes three lines: two counts and its name, pairs of flow and node, then the
    // lateral flow with its two nodes. The counts, 2 flow series and 1 lateral, stand with the
    // first profile, and the second has zeros in their place.
    const std::vector<std::string> series = {
        "       2       1Day 1           ", "   100.0       1    60.0       3",
        "     5.5       3       4",         "       0       0Day 2           ",
        "   200.0       1   120.0       3", "     7.5       3       0",
    };
    // The label is looked up again after the erase, and the series goes in straight behind it.
    lines.insert(
        std::find(lines.begin(), lines.end(), "Profiles and flows" + std::string(46, ' ')) + 1,
        series.begin(), series.end());
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const auto r = reading::read_texts(text);
    // The file ends where the sediment block would begin.
    const auto stop = r.lines();
    ASSERT_EQ(stop.size(), 4u);
    EXPECT_EQ(stop[0], " An error occured while reading sediment data");
    EXPECT_EQ(stop[3].substr(0, 41), " The input file ends before this record: ");
    // The read stops in the sediment block, after the flow series, so the series are already
    // stored and can be checked although the run failed.
    const ModUnData& u = MOD_UN_DATA;
    EXPECT_TRUE(bool(u.hydro_flow));
    ASSERT_EQ(u.n_hydro, 2);
    ASSERT_EQ(u.n_lat, 1);
    // The series number comes first and then the profile: the second pair on the line of Day 2 has
    // the flow 120.
    EXPECT_EQ(u.hydro(2).flow(2), 120.0);
    EXPECT_EQ(u.hydro(2).node, 3);
    EXPECT_EQ(u.lat(1).flow(1), 5.5);
    EXPECT_EQ(u.lat(1).flow(2), 7.5);
    EXPECT_EQ(u.lat(1).us_node, 3);
    // Day 1 gave node 4 here and Day 2 gave 0, so the nodes of the last profile are the ones that
    // stand.
    EXPECT_EQ(u.lat(1).ds_node, 0);
    EXPECT_EQ(MOD_PROFILE.name(2), "Day 2");
}

} // namespace
