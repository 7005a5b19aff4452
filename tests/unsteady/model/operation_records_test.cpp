// The gate-group and navigation-dam images of the restart file: fields at their offsets, read
// back by a reader written here from the layout; decoding restores the run's state and leaves
// what the flow data give to the reading run.
#include "runtime/endian.hpp"
#include "unsteady/model/structure_state.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OperationRecords, AGateGroupCarriesItsStateAndIdentity) {
    GateGroupRecord g;
    g.structure_node = 4;
    g.group_in_structure = 2;
    g.structure_type = 5;
    g.opening = 3.5f;
    g.opening_prev = 3.0f;
    g.desired_opening = 6.0f;
    g.target_flow = 250.0f;
    g.moving = true;
    g.target_on = true;
    g.rule_opening = 1.25f;
    g.open_level = 103.0f;
    g.close_level = 102.5f;
    g.max_opening = 6.0f;
    g.control_node = 3;
    g.flow_tolerance = 0.02f;
    std::vector<unsigned char> b(GATE_RECORD_BYTES, 0xAB);
    gate_record_encode(g, b.data());
    // node, group and type; opening, start-of-step opening, desired opening, target flow
    EXPECT_EQ(rt::get_i32le(&b[0]), 4);
    EXPECT_EQ(rt::get_i32le(&b[4]), 2);
    EXPECT_EQ(rt::get_i32le(&b[8]), 5);
    EXPECT_EQ(rt::get_f32le(&b[12]), 3.5f);
    EXPECT_EQ(rt::get_f32le(&b[16]), 3.0f);
    EXPECT_EQ(rt::get_f32le(&b[20]), 6.0f);
    EXPECT_EQ(rt::get_f32le(&b[24]), 250.0f);
    EXPECT_EQ(rt::get_i32le(&b[36]) & 1, 1); // moving
    EXPECT_EQ(rt::get_i32le(&b[40]) & 1, 1); // target flow on
    EXPECT_EQ(rt::get_f32le(&b[68]), 1.25f);
    EXPECT_EQ(rt::get_f32le(&b[88]), 103.0f);
    EXPECT_EQ(rt::get_f32le(&b[92]), 102.5f);
    EXPECT_EQ(rt::get_f32le(&b[112]), 6.0f);
    EXPECT_EQ(rt::get_i32le(&b[120]), 3);
    EXPECT_EQ(rt::get_f32le(&b[132]), 0.02f);

    int node = 0, group = 0;
    gate_record_identity(b.data(), node, group);
    EXPECT_EQ(node, 4);
    EXPECT_EQ(group, 2);
    // The reading run's own control values stand; the state comes from the file.
    GateGroupRecord r;
    r.open_level = 104.0f;
    r.max_opening = 8.0f;
    gate_record_decode(b.data(), r);
    EXPECT_EQ(r.opening, 3.5f);
    EXPECT_EQ(r.opening_prev, 3.0f);
    EXPECT_EQ(r.desired_opening, 6.0f);
    EXPECT_EQ(r.target_flow, 250.0f);
    EXPECT_TRUE(bool(r.moving));
    EXPECT_TRUE(bool(r.target_on));
    EXPECT_FALSE(bool(r.target_mode));
    EXPECT_EQ(r.rule_opening, 1.25f);
    EXPECT_EQ(r.open_level, 104.0f);
    EXPECT_EQ(r.max_opening, 8.0f);
}

TEST(OperationRecords, ANavigationDamCarriesItsControlState) {
    NavDamRecord d;
    d.node = 7;
    d.n_control = 2;
    d.n_curve = 1;
    d.control.assign(2, NavControlEntry{});
    d.control(2).code = 9;
    d.control(2).b(6) = 42.0f;
    d.curve_lower(20) = 99.0f;
    d.setting = 2.5f;
    d.target_flow = 1800.0f;
    d.next_decision = 14.0f;
    d.next_check = 12.5f;
    d.hinge_points(20) = 33;
    d.n_hinge_points = 20;
    d.raise = true;
    d.second_set = true;
    std::vector<unsigned char> b(NAV_DAM_RECORD_BYTES, 0xAB);
    nav_dam_record_encode(d, b.data());
    EXPECT_EQ(rt::get_i32le(&b[0]), 7);
    EXPECT_EQ(rt::get_i32le(&b[4]), 2);
    EXPECT_EQ(rt::get_i32le(&b[368]), 9);          // second parameter set's whole number
    EXPECT_EQ(rt::get_f32le(&b[368 + 60]), 42.0f); // its last real
    EXPECT_EQ(rt::get_f32le(&b[300]), 99.0f);
    EXPECT_EQ(rt::get_f32le(&b[528]), 2.5f);
    EXPECT_EQ(rt::get_f32le(&b[540]), 1800.0f);
    EXPECT_EQ(rt::get_f32le(&b[632]), 14.0f);
    EXPECT_EQ(rt::get_f32le(&b[636]), 12.5f);
    EXPECT_EQ(rt::get_i32le(&b[716]), 33);
    EXPECT_EQ(rt::get_i32le(&b[732]) & 1, 1); // raise
    EXPECT_EQ(rt::get_i32le(&b[784]) & 1, 1); // second set
    for (std::size_t at = 788; at < NAV_DAM_RECORD_BYTES; ++at) ASSERT_EQ(b[at], 0) << at;

    int node = 0, sets = 0;
    nav_dam_record_identity(b.data(), node, sets);
    EXPECT_EQ(node, 7);
    EXPECT_EQ(sets, 2);
    NavDamRecord r;
    r.curve_lower(20) = 5.0f;
    nav_dam_record_decode(b.data(), r);
    EXPECT_EQ(r.setting, 2.5f);
    EXPECT_EQ(r.target_flow, 1800.0f);
    EXPECT_EQ(r.next_decision, 14.0f);
    EXPECT_EQ(r.hinge_points(20), 33);
    EXPECT_EQ(r.n_hinge_points, 20);
    EXPECT_TRUE(bool(r.raise));
    EXPECT_TRUE(bool(r.second_set));
    EXPECT_EQ(r.curve_lower(20), 5.0f);
}

} // namespace
