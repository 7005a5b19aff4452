// The structure steps of the end of reading: levee breaches attached to their structures and
// the work records of the computation allocated for the kinds of nodes a model has.
#include "read_harness.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;

std::string first_line(const reading::Result& r) {
    return r.lines().empty() ? "" : r.lines()[0];
}

fixture::Node inline_node(const std::string& station) {
    fixture::Node n = structures::structure_node(fixture::INLINE_NODE, station, 100);
    n.inline_structure.section = structures::section(98.5);
    return n;
}
fixture::Node lateral_node(const std::string& station) {
    fixture::Node n = structures::structure_node(fixture::LATERAL_NODE, station, 0);
    n.lateral.crest = {{300, 104}, {500, 104}};
    n.lateral.settings_per_profile = {7, 8};
    return n;
}
fixture::Node culvert_node(const std::string& station) {
    fixture::Node n = structures::structure_node(fixture::CULVERT_NODE, station, 50);
    n.crossing.bounding[0] = structures::section(99);
    n.crossing.bounding[1] = structures::section(98.5);
    fixture::Culvert v;
    v.groups = {structures::box_culvert("Box", 99, 98.5)};
    n.crossing.culverts = {v};
    return n;
}

// Breaches on an inline structure (node 2), a lateral structure (node 4) and a culvert (node 6).
Model breach_model() {
    Model m = structures::reach(4);
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 1, inline_node("2700"));
    nodes.insert(nodes.begin() + 3, lateral_node("2300"));
    nodes.insert(nodes.begin() + 5, culvert_node("1800"));
    m.post_processing = true;
    fixture::LeveeBreach on_inline;
    on_inline.node = 2;
    on_inline.reals[0] = 350;
    on_inline.profiles = {{{0, 5, 6, -1, 0}, false}, {{2.5, 5, 6, 7, 8}, true}};
    fixture::LeveeBreach on_lateral = on_inline;
    on_lateral.node = 4;
    fixture::LeveeBreach on_culvert = on_inline;
    on_culvert.node = 6;
    m.breaches = {on_inline, on_lateral, on_culvert};
    return m;
}

TEST(EndOfReading, LeveeBreachesAreCopiedIntoTheirStructures) {
    const auto r = reading::read_model(breach_model());
    ASSERT_TRUE(r.read()) << first_line(r);
    const ModData& d = MOD_DATA;
    // Values of 0 or less are no values; without the logical the second and third are none.
    const LbProfRecord& p = MOD_PROFILE.lb(1);
    EXPECT_EQ(p.value(1)(1), UNSET);
    EXPECT_EQ(p.value(2)(1), UNSET);
    EXPECT_EQ(p.value(3)(1), UNSET);
    EXPECT_EQ(p.value(4)(1), UNSET);
    EXPECT_EQ(p.value(5)(1), UNSET);
    EXPECT_EQ(p.value(1)(2), Real(2.5));
    EXPECT_EQ(p.value(3)(2), Real(6));
    // The inline structure's breach.
    const BreachOverlay& inl = d.IW_DATA(1).F.breach;
    EXPECT_TRUE(bool(inl.on));
    EXPECT_EQ(inl.record, 1);
    EXPECT_EQ(inl.data.node, 2);
    EXPECT_EQ(inl.data.r1, Real(350));
    EXPECT_TRUE(word_is_true(p.head(LB_HEAD_ON_INLINE)));
    EXPECT_EQ(p.head(LB_HEAD_INLINE), 1);
    EXPECT_FALSE(word_is_true(p.head(LB_HEAD_ON_LATERAL)));
    // The lateral structure's, its place measured from the first crest station.
    const BreachOverlay& lat = d.LW_DATA(1).F.breach;
    EXPECT_TRUE(bool(lat.on));
    EXPECT_EQ(lat.record, 2);
    EXPECT_EQ(lat.data.r1_copy, Real(50));
    EXPECT_TRUE(word_is_true(MOD_PROFILE.lb(2).head(LB_HEAD_ON_LATERAL)));
    EXPECT_EQ(MOD_PROFILE.lb(2).head(LB_HEAD_LATERAL), 1);
    // The culvert's.
    EXPECT_TRUE(bool(d.CLV_GRP_DATA(1).F.breach.on));
    EXPECT_EQ(d.CLV_GRP_DATA(1).F.breach.record, 3);
    // A post-processing run reads the lateral settings per profile.
    EXPECT_TRUE(bool(d.lateral_settings.per_profile_read));
    EXPECT_EQ(d.lateral_settings.per_profile(2), Real(8));
}

TEST(EndOfReading, ABreachOnANodeTheModelDoesNotHaveIsRefused) {
    Model m = breach_model();
    m.breaches[1].node = 99;
    const auto r = reading::read_model(m);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{
                             " An error occured while reading the levee breach information",
                             " Levee breach 2 names node 99; the model has nodes 1 to 7"}));
}

TEST(EndOfReading, WorkRecordsAreMadeOnlyForTheKindsOfNodesAModelHas) {
    auto r = reading::read_model(structures::reach());
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_IW.rec.size(), 0);
    EXPECT_EQ(MOD_LW.rec.size(), 0);
    EXPECT_EQ(MOD_PUMP.rec.size(), 0);
    EXPECT_FALSE(bool(MOD_V_Q.exists));

    Model m = structures::reach(4);
    auto& nodes = m.reaches[0].nodes;
    nodes.insert(nodes.begin() + 1, inline_node("2700"));
    nodes.insert(nodes.begin() + 3, lateral_node("2300"));
    fixture::Node pump = structures::structure_node(fixture::PUMP_NODE, "1800", 0);
    pump.pump.nodes[0] = 1;
    pump.pump.per_profile = true;
    nodes.insert(nodes.begin() + 5, pump);
    r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << first_line(r);
    EXPECT_EQ(MOD_IW.rec.size(), 1);
    EXPECT_EQ(MOD_LW.rec.size(), 1);
    EXPECT_EQ(MOD_LW.rec(1).assumed, UNSET);
    EXPECT_EQ(MOD_PUMP.rec.size(), 1);
    // Values per profile of a structure ask for the per-node flow vectors.
    EXPECT_TRUE(bool(MOD_V_Q.exists));
    EXPECT_EQ(MOD_V_Q.q_node.size(), 7);
}

} // namespace
