// The flow of a flow-split lateral structure through the iterations of a step: the share of the
// combined flow at first, then blended with what the split evaluation of the last solution
// estimated, held near that estimate; a given flow; never negative, never more than 0.9 of the
// flow the structure's reach brings.
#include "reach_fixture.hpp"
#include "unsteady/solver/lateral_structures.hpp"

#include <gtest/gtest.h>

namespace {

class FlowSplit : public ::testing::Test {
protected:
    // Four sections, model nodes 1 .. 4; the split's first node carries QA, its third QB.
    void SetUp() override {
        reach_test::Channel c;
        c.sections = 4;
        reach_test::build(c, 1000);
        ALLOC_NODE2ICS(4);
        for (int k = 1; k <= 4; ++k) MOD_KIRO::store().NODE_XS(k) = k;
        MOD_UN_SETTINGS::store().theta = 1;
        auto& m = MOD_CCOMP::store();
        m.Q_N(1) = 1000; // A
        m.Q_N(3) = 200;  // B
        m.DQ.fill(0);
    }
    void TearDown() override { reach_test::reset_all(); }
};

TEST_F(FlowSplit, TheShareIsBlendedWithTheEstimateThroughTheIterations) {
    FlowSplitRecord r;
    r.computed = true;
    r.share = 0.3f;
    r.node[0] = 1;
    r.node[2] = 3;
    // The share: 0.3 (1000 + 200) - 200 = 160. The estimate m = 150, the mismatch n = 140
    // (d = m - n = 10); held within 120 .. 180.
    r.m = 150;
    r.n = 140;
    const double expected[] = {
        160,                   // 0: the share
        160,                   // 1
        0.5 * 150 + 0.5 * 160, // 2: 155
        155,                   // 3
        155 + 0.5 * 10,        // 4: 160
        0.7 * 150 + 0.3 * 160, // 5: 153
        153,                   // 6
        153 + 0.5 * 10,        // 7: 158
        0.5 * 150 + 0.5 * 163, // 8: v = 153 + 10, halved towards m at even iterations
        163,                   // 9
        150,                   // 10: m itself at multiples of 5
        163,                   // 11
        0.5 * 150 + 0.5 * 163, // 12
    };
    for (int it = 0; it < int(std::size(expected)); ++it)
        EXPECT_NEAR(WL_UN_OLD_RIVER(r, it, 1000), expected[it], 1e-3) << "iteration " << it;
    // Far from the estimate the value is held within 20 % of it: d = 130.
    r.n = 20;
    EXPECT_NEAR(WL_UN_OLD_RIVER(r, 4, 1000), 180, 1e-3); // 220 held at 1.2 m
    EXPECT_NEAR(WL_UN_OLD_RIVER(r, 10, 1000), 150, 1e-3);
    // The share is at most 0.7 of QA: 0.9 (1200) - 200 = 880 becomes 700.
    r.share = 0.9f;
    EXPECT_NEAR(WL_UN_OLD_RIVER(r, 0, 1000), 700, 1e-3);
    // Never more than 0.9 of the flow at the first headwater section.
    EXPECT_NEAR(WL_UN_OLD_RIVER(r, 0, 500), 450, 1e-3);
    // A branch already carrying its share takes nothing: 0.1 (1200) - 200 < 0.
    r.share = 0.1f;
    EXPECT_EQ(WL_UN_OLD_RIVER(r, 0, 1000), 0);
}

TEST_F(FlowSplit, AGivenFlowIsDivertedAsGiven) {
    FlowSplitRecord r;
    r.computed = false;
    r.flow = 250;
    for (int it : {0, 3, 10}) EXPECT_FLOAT_EQ(WL_UN_OLD_RIVER(r, it, 1000), 250) << it;
    EXPECT_FLOAT_EQ(WL_UN_OLD_RIVER(r, 0, 200), 180);
    r.flow = -5;
    EXPECT_EQ(WL_UN_OLD_RIVER(r, 0, 1000), 0);
}

// The evaluation after a solution, from the current flows at the four nodes (start-of-step flow
// plus the change so far): m = f (Q2 + Q4) - Q3, n = Q1 - Q2.
TEST_F(FlowSplit, TheEvaluationEstimatesFromTheCurrentFlows) {
    FlowSplitRecord& r = flow_split_record();
    r = FlowSplitRecord{};
    r.share = 0.3f;
    r.node[0] = 1;
    r.node[1] = 2;
    r.node[2] = 3;
    r.node[3] = 4;
    auto& m = MOD_CCOMP::store();
    m.Q_N(2) = 900;
    m.DQ(2) = 50;
    m.Q_N(4) = 100;
    OLD_RIVER_CONVERGE(3);
    EXPECT_EQ(r.m, 0) << "nothing before a flow split is met";
    r.active = true;
    OLD_RIVER_CONVERGE(3);
    EXPECT_NEAR(r.m, 0.3 * (950 + 100) - 200, 1e-3);
    EXPECT_NEAR(r.n, 1000 - 950, 1e-3);
    r = FlowSplitRecord{};
}

} // namespace
