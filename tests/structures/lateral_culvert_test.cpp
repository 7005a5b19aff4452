// Culvert groups through the embankment of a lateral structure: the flow of each barrel for the
// stages at its station, checked against the energy equation of a full barrel and against a
// bisection on the culvert solver's own upstream energy for the same heads.
#include "culvert/lateral_culverts.hpp"
#include "culvert/outlet_control.hpp"
#include "structures/lateral_components.hpp"
#include "structures/lateral_structure.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using culvert_test::GroupSpec;
using culvert_test::make_group;

// A structure whose only openings are one culvert group; one segment from station 0 to 1000
// with level headwater and tailwater stages.
struct CulvertStructure {
    std::unique_ptr<LwRecord> rec = std::make_unique<LwRecord>();
    std::unique_ptr<LwWork> w = std::make_unique<LwWork>();
    LateralResult res{};

    explicit CulvertStructure(const ClvRecord& group) {
        LwRecord& r = *rec;
        r.W(LW::W_SEGMENT_N) = 2;
        r.R(LW::R_SEGMENT) = 0;
        r.R(LW::R_SEGMENT + 1) = 1000;
        r.W(LW::W_CULVERT_SWITCH) = -1;
        r.W(LW::W_CULVERT_N) = 1;
        r.R(LW::R_VALUE_1) = Real(0.001); // the solution's energy tolerance
        r.F.culvert(1) = group;
        w->lowest_culvert = std::max(group.R(CLV::R_INV_US), group.R(CLV::R_INV_DS));
    }
    Real flow(double hw, double tw) {
        for (int k = 1; k <= 2; ++k) {
            w->seg_hw_stage(k) = Real(hw);
            w->seg_tw_stage(k) = Real(tw);
        }
        w->seg_q.fill(0);
        w->other_q.fill(0);
        JobControl job{};
        MSG_FLAGS flags{};
        LW_Q_CLV(job, *rec, *w, res, Real(std::max(hw, tw)), flags);
        return res.VALUE(LWR::CULVERT_Q);
    }
};

// The upstream energy the culvert solver gives one barrel of the group for flow Q.
double barrel_energy(const ClvRecord& group, double hw, double tw, double q) {
    ClvRecord g = group;
    g.F.n_barrel_use = 1;
    CulvertWork work{};
    CulvertGroupComp comp{};
    CulvertGroupResult gres{};
    JobControl job{};
    Real e = 0;
    CULVERT_CLV_GET_EG(job, work, g, comp, gres, Real(hw), Real(hw), Real(tw), Real(tw), Real(q),
                       e);
    return e;
}

} // namespace

TEST(LateralCulvert, AFullBarrelFollowsTheEnergyEquation) {
    culvert_test::reset_culvert();
    // A 4 x 4 ft box, 100 ft long, both ends drowned: the head between the two stages goes to
    // entrance, friction and exit losses of the full barrel.
    GroupSpec s;
    s.rise = 4;
    s.span = 4;
    s.length = 100;
    s.inv_us = 100;
    s.inv_ds = 100;
    s.ke = 0.5;
    s.kx = 1.0;
    s.n = 0.013;
    CulvertStructure cs(make_group(s));
    const double hw = 108, tw = 106;
    const double A = 16, R = 1.0, L = 100, g = 32.174;
    const double per_q2 = (s.ke + s.kx) / (2 * g * A * A) +
                          L * s.n * s.n / (1.486 * 1.486 * A * A * std::pow(R, 4.0 / 3.0));
    const double expect = std::sqrt((hw - tw) / per_q2);
    const double q = cs.flow(hw, tw);
    EXPECT_NEAR(q, expect, 0.01 * expect);
    EXPECT_TRUE(bool(cs.res.LOGICAL(LWR::L_CULVERTS)));
    EXPECT_NEAR(cs.res.CULVERT(1).Q, q, 1e-3 * expect);
    EXPECT_NEAR(cs.w->seg_q(2), q, 1e-3 * expect); // segment 1's entry
    EXPECT_NEAR(cs.w->other_q(2), q, 1e-3 * expect);

    // The stages exchanged: the same flow back into the headwater reach.
    const double back = cs.flow(tw, hw);
    EXPECT_NEAR(back, -expect, 0.01 * expect);

    // Flap gates close the barrel against one direction only.
    cs.rec->W(LW::W_CULVERT_1) = -1; // no positive flow
    EXPECT_EQ(cs.flow(hw, tw), 0);
    EXPECT_NEAR(cs.flow(tw, hw), back, 1e-3 * expect);
    cs.rec->W(LW::W_CULVERT_1) = 0;
    cs.rec->W(LW::W_CULVERT_2) = -1; // no negative flow
    EXPECT_EQ(cs.flow(tw, hw), 0);

    // Level water on both sides moves nothing.
    EXPECT_NEAR(cs.flow(106, 106), 0, 0.01 * expect);
    // Below the higher invert no barrel flows.
    cs.rec->W(LW::W_CULVERT_2) = 0;
    EXPECT_EQ(cs.flow(99.5, 99), 0);
}

TEST(LateralCulvert, EachBarrelMeetsTheCulvertSolversEnergyForItsHeads) {
    culvert_test::reset_culvert();
    // A 36-in pipe with a free outfall and two barrels: part-full and inlet-controlled flows
    // included. Each barrel's flow is the one whose computed upstream energy is the headwater
    // stage; the test finds it by bisection on the culvert solver's energy.
    GroupSpec s;
    s.shape = SHAPE_CODE::CIRCULAR;
    s.rise = 3;
    s.span = 3;
    s.chart = 1;
    s.scale = 1;
    s.length = 60;
    s.inv_us = 100;
    s.inv_ds = 99.4;
    s.n = 0.024;
    s.ke = 0.5;
    s.barrels = 2;
    const ClvRecord group = make_group(s);
    CulvertStructure cs(group);
    struct Case {
        double hw, tw;
    } cases[] = {{101.5, 95}, {103, 95}, {104.5, 101}, {105, 103.5}};
    for (const Case& c : cases) {
        const double q = cs.flow(c.hw, c.tw);
        const double one = culvert_test::bisect(
            [&](double x) { return barrel_energy(group, c.hw, c.tw, x) - c.hw; }, 0.001, 400);
        EXPECT_NEAR(q, 2 * one, 0.01 * one) << c.hw << " " << c.tw;
        EXPECT_NEAR(barrel_energy(group, c.hw, c.tw, q / 2), c.hw, 0.002) << c.hw << " " << c.tw;
        EXPECT_EQ(cs.res.CULVERT(1).BARRELS, 2);
    }
}
