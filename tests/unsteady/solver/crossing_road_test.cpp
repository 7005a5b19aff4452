// The road over a culvert crossing between two storage areas, as the network takes it when
// water runs against the crossing's curves: its weir flow from the higher stage to the lower
// and the flow's derivatives by both stages. Free, the flow and its derivative are the weir
// formula's (C L h^1.5, 1.5 C L h^0.5) and the tailwater has none. Submerged, the flow falls
// with the tailwater along the piecewise-linear submergence reduction, whose slope jumps at
// its breaks, and the derivatives are mean slopes over a tenth of the effective head each side
// of the stage: each lies between the least and the greatest slope of the flow there (taken
// every thousandth of a foot), with the flow rising with the headwater and falling with the
// tailwater.
#include "tests/culvert/culvert_fixture.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double CREST = 105, LENGTH = 100, COEF = 2.6;

struct Road : culvert_test::NodeCase {
    Road() { road(CREST, LENGTH, COEF); }
    double q(double z1, double z2) {
        Real Q = 0, dh = 0, dt = 0;
        crossing_road_flow(**this, Real(z1), Real(z2), Q, dh, dt);
        return double(Q);
    }
};

TEST(CrossingRoad, DerivativesFollowTheFlowFreeAndSubmerged) {
    const struct {
        double hw, tw;
        bool submerged;
    } cases[] = {{106, 103, false},   {107.5, 104, false},  {106, 105.85, true},
                 {106, 105.95, true}, {107.5, 107.2, true}, {105.6, 105.5, true}};
    constexpr double STEP = 1e-3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hw << " over " << c.tw);
        Road r;
        // Either order of the stages: the flow runs from the higher to the lower.
        for (const bool reversed : {false, true}) {
            Real Q = 0, dh = 0, dt = 0;
            if (reversed)
                crossing_road_flow(*r, Real(c.tw), Real(c.hw), Q, dh, dt);
            else
                crossing_road_flow(*r, Real(c.hw), Real(c.tw), Q, dh, dt);
            ASSERT_GT(Q, 0);
            EXPECT_GT(dh, 0);
            if (!c.submerged) {
                const double h = c.hw - CREST;
                EXPECT_EQ(dt, 0);
                EXPECT_EQ(r.q(c.hw, c.tw + STEP), double(Q));
                EXPECT_NEAR(Q, COEF * LENGTH * std::pow(h, 1.5), 0.01 * Q);
                EXPECT_NEAR(dh, 1.5 * COEF * LENGTH * std::sqrt(h), 0.01 * dh);
                continue;
            }
            EXPECT_LT(dt, 0);
            const double reach =
                std::clamp(double(r->road.result.R(WR::HEAD_EFF)) / 10, 0.01, 0.25) + STEP;
            double lo_h = 1e30, hi_h = -1e30, lo_t = 1e30, hi_t = -1e30;
            for (double x = -reach; x <= reach; x += STEP) {
                const double sh = (r.q(c.hw + x + STEP, c.tw) - r.q(c.hw + x, c.tw)) / STEP;
                const double st = (r.q(c.hw, c.tw + x + STEP) - r.q(c.hw, c.tw + x)) / STEP;
                lo_h = std::min(lo_h, sh), hi_h = std::max(hi_h, sh);
                lo_t = std::min(lo_t, st), hi_t = std::max(hi_t, st);
            }
            EXPECT_GE(dh, lo_h - 0.01 * std::fabs(lo_h));
            EXPECT_LE(dh, hi_h + 0.01 * std::fabs(hi_h));
            EXPECT_GE(dt, lo_t - 0.01 * std::fabs(lo_t));
            EXPECT_LE(dt, hi_t + 0.01 * std::fabs(hi_t));
        }
    }
    // Below the crest on both sides nothing passes.
    Road r;
    Real Q = 1, dh = 1, dt = 1;
    crossing_road_flow(*r, 104.9, 104, Q, dh, dt);
    EXPECT_EQ(Q, 0);
    EXPECT_EQ(dh, 0);
    EXPECT_EQ(dt, 0);
}

} // namespace
