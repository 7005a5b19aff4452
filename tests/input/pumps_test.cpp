// Pump stations: groups, curves and pumps, pump rules with their triggers and date windows, and
// the node references resolved at the end of reading.
#include "read_harness.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

std::string first_line(const reading::Result& r) {
    return r.lines().empty() ? "" : r.lines()[0];
}

// A pump station at node 3 lifting water from the section before it into a storage area.
fixture::Node pump_station() {
    fixture::Node n = structures::structure_node(fixture::PUMP_NODE, "2450", 0);
    n.name = "Lift Station 1";
    fixture::PumpStation& p = n.pump;
    p.nodes[0] = 2;
    p.nodes[1] = 8; // the storage area at the end of the reach
    p.nodes[2] = 0; // the intake again
    p.distances[0] = 100;
    p.tolerance = 0.02;
    p.per_profile = true;
    p.per_profile_values = {1, 2};
    fixture::PumpGroup a;
    a.name = "Main pumps";
    a.times[0] = 90;
    a.times[1] = 3.4e38;
    a.curve = {{0, 30}, {40, 20}, {80, 5}};
    a.pumps = {{"P1", 100, 102}, {"P2", 103, 101}};
    a.per_profile = true;
    a.per_profile_values = {2, 1};
    fixture::PumpGroup b;
    b.name = "Jockey";
    b.curve = {{50, 3}};
    b.pumps = {{"J1", 99, 100}};
    p.groups = {a, b};
    return n;
}

Model pump_model(const fixture::Node& station) {
    Model m = structures::with_node(structures::reach(6), 3, station);
    m.reaches[0].nodes.push_back(fixture::storage_area("Sump", {100, 101}, {{95, 0}, {104, 50}}));
    return m;
}

TEST(Pumps, AStationReadsItsGroupsCurvesAndPumps) {
    const auto r = reading::read_model(pump_model(pump_station()));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    const NodeRecord& node = d.NODE(3);
    EXPECT_EQ(node.kind_index, 1);
    EXPECT_EQ(node.xs_slot, 0);
    EXPECT_TRUE(r.job.l(JC::HAS_PUMPS));
    // A row for each of its three pumps and two rows of its own, reserved right after the
    // station's offset; the pending rows of the section before it still count for the next
    // node.
    EXPECT_EQ(d.NODE(4).prev_result_offset - node.result_offset, 5);
    EXPECT_EQ(d.NODE(4).result_offset - d.NODE(4).prev_result_offset, 12);
    const PumpRecord& p = d.PUMP_DATA(1);
    EXPECT_EQ(p.W(PUMP_POS::W_NODE), 3);
    EXPECT_EQ(p.W(PUMP_POS::W_INDEX), 1);
    EXPECT_EQ(words_text<16>(p.W, PUMP_POS::W_NAME), "Lift Station 1");
    EXPECT_EQ(p.W(PUMP_POS::W_REF + 2), 2) << "a third reference of 0 is the intake";
    EXPECT_EQ(p.R(PUMP_POS::R_MIN_STAGE), -UNSET) << "no minimum stage";
    EXPECT_EQ(p.R(PUMP_POS::R_TOLERANCE), Real(0.02));
    EXPECT_EQ(MOD_PROFILE.pump(2, 1), Real(2));
    ASSERT_EQ(p.F.n_group, 2);
    const PumpGroupFields& a = p.F.group(1);
    EXPECT_EQ(a.name, "Main pumps");
    EXPECT_EQ(a.column, 1);
    EXPECT_EQ(a.n_pump, 2);
    EXPECT_EQ(a.n_curve, 3);
    EXPECT_EQ(a.time(1), Real(1.5)) << "minutes become hours";
    EXPECT_EQ(a.time(2), Real(3.4e38)) << "no value stays";
    EXPECT_EQ(a.flow(2), Real(40));
    EXPECT_EQ(a.head(2), Real(20));
    EXPECT_TRUE(bool(a.pump(1).first_lower));
    EXPECT_FALSE(bool(a.pump(2).first_lower));
    EXPECT_EQ(a.pump(2).name, "P2");
    EXPECT_EQ(MOD_PROFILE.pump_int(1, 1), 2);
    // A one-point curve gets a second point at the same flow: head 10 x 3 + 1.
    const PumpGroupFields& b = p.F.group(2);
    EXPECT_EQ(b.column, 2);
    EXPECT_EQ(b.n_curve, 2);
    EXPECT_EQ(b.flow(2), Real(50));
    EXPECT_EQ(b.head(2), Real(31));
    EXPECT_EQ(b.time(1), Real(0)) << "a blank time stays 0";

    // The references at the end of reading: the intake is a cross section with its reach
    // fraction and the next cross section of its reach; the discharge side a storage area.
    EXPECT_TRUE(bool(d.NODE(2).pump_end));
    EXPECT_FALSE(bool(p.F.storage_switch(1)));
    EXPECT_EQ(p.F.section(1), 2);
    EXPECT_EQ(p.F.next_section(1), d.NODE(4).xs_slot);
    EXPECT_NEAR(p.R(PUMP_POS::fraction(1)), 0.8, 1e-6);
    EXPECT_TRUE(bool(p.F.storage_switch(2)));
    EXPECT_EQ(p.F.storage(2), 1);
    EXPECT_EQ(p.F.section(3), 2);
    EXPECT_EQ(p.R(PUMP_POS::fraction(3)), Real(1)) << "no distance: the whole reach";
}

TEST(Pumps, TheGroupBufferKeepsWhatAGroupDoesNotRead) {
    fixture::Node n = pump_station();
    // The second group has fewer pumps and points than the first: the rest of the buffer stays.
    const auto r = reading::read_model(pump_model(n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const PumpGroupFields& b = MOD_DATA.PUMP_DATA(1).F.group(2);
    EXPECT_EQ(b.pump(2).name, "P2");
    EXPECT_EQ(b.flow(3), Real(80));
}

fixture::PumpRuleData rule() {
    fixture::PumpRuleData r;
    r.maximum = 60;
    r.minimum = 10;
    r.maximum_applies = true;
    return r;
}

TEST(Pumps, PumpRulesReadTheirLimitsTriggersAndDateWindows) {
    fixture::Node n = pump_station();
    fixture::PumpStation& p = n.pump;
    p.has_rules = true;
    fixture::PumpRuleData always = rule();
    always.ramp_maximum = 120;
    always.ramp_minimum = 3.4e38;
    fixture::PumpRuleData annual = rule();
    annual.always = false;
    annual.node = 2;
    annual.stage_lower = 101;
    annual.stage_lower_test = true;
    annual.window = true;
    annual.start_date = "01NOV";
    annual.start_time = "0630";
    annual.end_date = "31MAR";
    fixture::PumpRuleData dated = rule();
    dated.always = false;
    dated.node = 4;
    dated.flow_upper = 900;
    dated.flow_upper_test = true;
    dated.window = true;
    dated.start_date = "15MAR2006";
    dated.start_time = "0800";
    dated.end_date = "16MAR2006";
    dated.end_time = "1730";
    p.rules = {always, annual, dated};
    const auto r = reading::read_model(pump_model(n));
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    EXPECT_EQ(d.PUMP_DATA(1).W(PUMP_POS::W_RULE_SET), 1);
    const PumpRuleSet& set = d.PUMP_RULE_SET_DATA(1);
    EXPECT_EQ(set.station, 1);
    ASSERT_EQ(set.rule_count, 3);
    EXPECT_EQ(set.rules(3), 3);

    const PumpRule& a = d.PUMP_RULE_DATA(1);
    EXPECT_EQ(a.R(PUMP_RULE::R_RAMP_MAX), Real(2)) << "per minute to per second";
    EXPECT_EQ(a.R(PUMP_RULE::R_RAMP_MIN), Real(3.4e38));
    EXPECT_EQ(a.R(PUMP_RULE::R_RAMP_STATE + 3), UNSET);
    EXPECT_TRUE(word_is_true(a.W(PUMP_RULE::W_ALWAYS)));
    EXPECT_FALSE(word_is_true(a.W(PUMP_RULE::W_FLOW_TRIGGER)));
    EXPECT_FALSE(word_is_true(a.W(PUMP_RULE::W_STAGE_TRIGGER)));

    // An annual window: years 2000 and 2001 complete its dates; its hours are those of its
    // time texts (a blank end time closes it at the end of the day).
    const PumpRule& b = d.PUMP_RULE_DATA(2);
    EXPECT_TRUE(word_is_true(b.W(PUMP_RULE::W_STAGE_TRIGGER)));
    EXPECT_EQ(b.W(PUMP_RULE::W_NODE), 2);
    EXPECT_FALSE(word_is_true(b.W(PUMP_RULE::W_YEAR_GIVEN)));
    EXPECT_EQ(b.start_date, "01NOV2000");
    EXPECT_EQ(b.end_date, "31MAR2001");
    EXPECT_EQ(b.W(PUMP_RULE::W_YEAR), 2000);
    EXPECT_EQ(b.W(PUMP_RULE::W_YEAR + 1), 2001);
    EXPECT_EQ(b.W(PUMP_RULE::W_MONTH), 11);
    EXPECT_EQ(b.W(PUMP_RULE::W_DAY + 1), 31);
    EXPECT_EQ(b.R(PUMP_RULE::R_START_HOUR), Real(6.5));
    EXPECT_EQ(b.R(PUMP_RULE::R_END_HOUR), Real(24));

    // A full date keeps its own year; the time text does not change it.
    const PumpRule& c = d.PUMP_RULE_DATA(3);
    EXPECT_TRUE(word_is_true(c.W(PUMP_RULE::W_YEAR_GIVEN)));
    EXPECT_TRUE(word_is_true(c.W(PUMP_RULE::W_FLOW_TRIGGER)));
    EXPECT_EQ(c.start_date, "15MAR2006");
    EXPECT_EQ(c.W(PUMP_RULE::W_YEAR), 2006);
    EXPECT_EQ(c.W(PUMP_RULE::W_DAY + 1), 16);
    EXPECT_EQ(c.R(PUMP_RULE::R_START_HOUR), Real(8));
    EXPECT_EQ(c.R(PUMP_RULE::R_END_HOUR), Real(17.5));
}

TEST(Pumps, ASetWithoutRulesReadsOnlyItsCount) {
    fixture::Node n = pump_station();
    n.pump.has_rules = true;
    const fixture::Written w = fixture::write_model(pump_model(n));
    EXPECT_EQ(w.marks.at("node 3 pump group 1") - w.marks.at("node 3 pump rules"), 1);
    const auto r = reading::read_texts(w.text());
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_DATA.PUMP_RULE_SET_DATA(1).rules.size(), 0);
}

TEST(Pumps, ARuleThatCannotBeReadEndsTheRunWithItsFourLines) {
    fixture::Node n = pump_station();
    n.pump.has_rules = true;
    fixture::PumpRuleData bad = rule();
    bad.always = false;
    bad.window = true;
    bad.start_date = "32XYZ2000";
    bad.end_date = "01JAN2001";
    n.pump.rules = {bad};
    const auto r = reading::read_model(pump_model(n));
    ASSERT_TRUE(r.stop.has_value());
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{" An error occured while reading a set of rules for a node",
                                        " at river station 2450     in reach Main",
                                        " node name Lift Station 1", std::string(REVIEW_LINE)}));
}

} // namespace
