// Shared pieces of the structure equations: the critical water surface of a rectangular channel
// against its closed form, the submergence ratio, and the stability factors in force.
#include "reach_fixture.hpp"
#include "runtime/module_store.hpp"
#include "structures/rule_settings.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/solver/inline_structures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

class InlinePieces : public ::testing::Test {
protected:
    void TearDown() override {
        rt::reset_all_modules();
        reach_test::reset_all();
    }
};

TEST_F(InlinePieces, CriticalStageOfARectangularChannel) {
    reach_test::Channel c;
    reach_test::build(c, 500);
    for (double Q : {500.0, 150.0, 1200.0}) {
        // yc = (q^2 / g)^(1/3) with q the flow per unit width; Emin = 1.5 yc above the bed
        const double q = Q / c.width;
        const double yc = std::cbrt(q * q / 32.2);
        Real zc = 0, emin = 0;
        UN_CRITWS(2, static_cast<Real>(Q), zc, emin);
        const double bed = reach_test::bed(c, 2);
        EXPECT_NEAR(zc - bed, yc, 0.01) << "Q = " << Q;
        EXPECT_NEAR(emin - bed, 1.5 * yc, 0.005) << "Q = " << Q;
    }
}

TEST_F(InlinePieces, SubmergenceRatio) {
    struct Case {
        Real h, t, c, ratio;
    } cases[] = {{110, 105, 100, 0.5f}, {110, 99, 100, 0},  {100, 99, 100, 0},
                 {99, 98, 100, 0},      {110, 100, 100, 0}, {104, 103, 100, 0.75f}};
    for (const Case& k : cases) EXPECT_FLOAT_EQ(SUBRATIO(k.h, k.t, k.c), k.ratio);
}

TEST_F(InlinePieces, OwnStabilityFactorsOverrideTheJobs) {
    auto& set = MOD_UN_SETTINGS::store();
    set.inline_stability = 1.0f;
    set.lateral_stability = 2.0f;
    ALLOC_IBC(2, 2);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 2;
    ib.IBC_REC(1).CURVE = 1;
    ib.IBC_REC(2).CURVE = 2;
    ib.IBC_WEIR(1).STAB(3) = 0.5f; // inline only
    ib.IBC_WEIR(2).STAB(2) = 3.0f; // lateral only; a zero inline value takes the job's
    Real fi = 0, fl = 0;
    STAB_FACTORS(1, fi, fl);
    EXPECT_EQ(fi, 0.5f);
    EXPECT_EQ(fl, 2.0f);
    STAB_FACTORS(2, fi, fl);
    EXPECT_EQ(fi, 1.0f);
    EXPECT_EQ(fl, 3.0f);
}

// The rule limits of an inline structure, one switch set per case, against sums done by hand:
// two gate groups passing 300 and 200 cfs, a weir passing 400 cfs and a piping breach 50 cfs,
// with derivatives 10 and -4.
TEST(InlineRules, LimitsApplyInTheirOrder) {
    struct Setting {
        int kind; // 0 a structure setting, else the gate group
        int which;
        Real value;
    };
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        Real total, weir, gate;
        bool held; // derivatives 0 and free flow
    } cases[] = {
        {"no limits", {}, 950, 400, 500, false},
        {"gate 1 at most 100", {{1, RCS::G_MAX, 100}}, 750, 400, 300, false},
        {"gate 2 at least 250, gate 1 fixed 10",
         {{2, RCS::G_MIN, 250}, {1, RCS::G_FIXED, 10}},
         710,
         400,
         260,
         false},
        {"gates at most 450", {{0, RCS::GATE_TOTAL_MAX, 450}}, 900, 400, 450, false},
        {"gates fixed 0", {{0, RCS::GATE_TOTAL, 0}}, 450, 400, 0, false},
        {"weir at least 420", {{0, RCS::WEIR_MIN, 420}}, 970, 420, 500, false},
        {"weir fixed, additional 30",
         {{0, RCS::WEIR, 100}, {0, RCS::TOTAL_ADDITIONAL, 30}},
         680,
         100,
         500,
         false},
        {"total at most 900", {{0, RCS::TOTAL_MAX, 900}}, 900, 400, 500, true},
        {"total at most 1000 (not reached)", {{0, RCS::TOTAL_MAX, 1000}}, 950, 400, 500, false},
        {"total at least 1200", {{0, RCS::TOTAL_MIN, 1200}}, 1200, 400, 500, true},
        {"total fixed after a maximum",
         {{0, RCS::TOTAL_MAX, 900}, {0, RCS::TOTAL_FIXED, 77}},
         77,
         400,
         500,
         true},
    };
    for (const Case& c : cases) {
        RuleCon rc;
        rc.F.n_gate = 2;
        for (const Setting& k : c.settings) {
            if (k.kind == 0) {
                rc.R(RCS::r_iw(k.which)) = k.value;
                rc.F.iw_settings(k.which) = -1;
            } else {
                rc.R(RCS::r_gate(k.kind, k.which)) = k.value;
                rc.F.gate(RCS::GW_SWITCH + k.which - 1, k.kind) = -1;
            }
        }
        InlineRuleFlows f;
        f.weir = 400;
        f.gate = 500;
        f.piping = 50;
        f.total = 950;
        f.dH = 10;
        f.dT = -4;
        f.free = false;
        WI_UN_GET_Q_RULE_CHECK(rc, true, {300, 200}, f);
        EXPECT_EQ(f.total, c.total) << c.name;
        EXPECT_EQ(f.weir, c.weir) << c.name;
        EXPECT_EQ(f.gate, c.gate) << c.name;
        EXPECT_EQ(f.free, c.held) << c.name;
        EXPECT_EQ(f.dH, c.held ? 0 : 10) << c.name;
    }
}

// The openings for a desired gate flow, against the closed form of free-flowing gates
// Q = k o^1.5 per group (k = 20 and 10, openings 0 to 5 ft): the first group opens fully
// before the second moves; less flow closes the last group first; a flow beyond both groups
// opens both fully.
TEST(InlineRules, DesiredGateFlowOpensTheGroupsInTurn) {
    const Real k[] = {20, 10};
    std::vector<GateLimits> limits(2);
    for (GateLimits& l : limits) {
        l.min_opening = 0;
        l.max_opening = 5;
        l.tolerance = 0.001f;
    }
    auto run = [&](std::vector<Real> openings, Real needed) {
        auto flow = [&](const std::vector<Real>& o) {
            return k[0] * std::pow(o[0], 1.5f) + k[1] * std::pow(o[1], 1.5f);
        };
        int calls = 0;
        desired_gate_openings(needed, flow(openings), openings, limits, [&](int g, Real o) {
            ++calls;
            std::vector<Real> trial = openings;
            trial[std::size_t(g - 1)] = o;
            return flow(trial);
        });
        EXPECT_LE(calls, 52);
        return std::pair<std::vector<Real>, Real>(openings, flow(openings));
    };
    // 20 x 5^1.5 = 223.6 from group 1; 300 needs group 2 at ((300 - 223.6) / 10)^(2/3) = 3.88
    const auto [up, q_up] = run({1, 1}, 300);
    EXPECT_EQ(up[0], 5);
    EXPECT_NEAR(up[1], std::pow((300 - 20 * std::pow(5.0, 1.5)) / 10, 2.0 / 3), 0.01);
    EXPECT_NEAR(q_up, 300, 0.3);
    // From both fully open to 100 cfs: group 2 closes, then group 1 goes to (100/20)^(2/3)
    const auto [down, q_down] = run({5, 5}, 100);
    EXPECT_EQ(down[1], 0);
    EXPECT_NEAR(down[0], std::pow(5.0, 2.0 / 3), 0.01);
    EXPECT_NEAR(q_down, 100, 0.1);
    // Beyond what the gates pass: both at their maximum.
    const auto [all, q_all] = run({2, 0}, 1000);
    EXPECT_EQ(all[0], 5);
    EXPECT_EQ(all[1], 5);
}

} // namespace
