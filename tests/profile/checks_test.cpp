// The judgement of a step's answer and its warnings, the searches for a water surface of given
// energy, normal depth on a section below datum zero, the flows of a profile passed through the
// network, and the standard step where no subcritical answer exists.
#include "profile/passes/external_boundary.hpp"
#include "profile/passes/profile_loop.hpp"
#include "profile_fixture.hpp"
#include "shell/model/profile_data.hpp"
#include "xsection/critical_depth.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace profile_test;

namespace {

constexpr double Q = 500;
const Channel RECT{20, 0, 0.03, 30};
const Channel WIDE{40, 0, 0.03, 30};

struct CheckCase {
    const char* name;
    bool subcritical;
    double z; // the step's answer
    double residual;
    bool converged;
    double prev_z; // previous state: its water surface
    const Channel* prev_channel;
    bool crit_known; // critical depth computed before the check (a supercritical balance)
    bool to_critical;
    std::vector<int> warnings; // raised
    std::vector<int> absent;   // not raised
};
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class Checks : public ::testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override { reset_modules(); }
};

} // namespace

TEST_P(Checks, JudgeTheAnswer) {
    const CheckCase& c = GetParam();
    StepRecords r;
    r.job.set_l(JC::SUBCRITICAL, c.subcritical);
    r.step = step_control();
    c.prev_channel->build(*r.xs, 0);
    r.set_previous(*r.xs, c.prev_z, Q);
    RECT.build(*r.xs, 0);
    HYDPAR(Real(c.z), Real(Q), *r.xs, r.comp, *r.res);
    r.cur = r.res->S;
    r.result.WSEL = Real(c.z);
    r.result.RESIDUAL = Real(c.residual);
    r.ss.converged = c.converged;
    if (c.crit_known) {
        Zeroed<XS_RESULT> scratch;
        CRITWS(r.job, Real(Q), r.crit_opt, *r.xs, r.crit, *scratch, r.flags);
    }
    r.wscheck();
    const double yc = RECT.critical_depth(Q);
    if (c.to_critical) {
        EXPECT_NEAR(double(r.result.FINAL), yc, 1e-3);
        EXPECT_EQ(r.ss.outcome, 3);
        EXPECT_NEAR(double(r.cur.WSEL), yc, 1e-3) << "the state follows the answer";
    } else {
        EXPECT_NEAR(double(r.result.FINAL), c.z, 1e-6);
        EXPECT_EQ(r.ss.outcome, c.converged ? 1 : 2);
    }
    for (int w : c.warnings) EXPECT_TRUE(flag_is_on(r.flags.warning(w))) << "W" << w;
    for (int w : c.absent) EXPECT_FALSE(flag_is_on(r.flags.warning(w))) << "W" << w;
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, Checks,
    ::testing::Values(
        CheckCase{"stands", true, 5.0, 0.005, true, 4.9, &RECT, false, false, {}, {4, 5, 9, 10}},
        CheckCase{
            "residual_above_tolerance", true, 5.0, 0.05, false, 4.9, &RECT, false, false, {5}, {4}},
        CheckCase{"below_critical", true, 2.0, 0.005, true, 4.0, &RECT, false, true, {4}, {5}},
        CheckCase{
            "near_critical_unconverged", true, 2.79, 0.2, false, 4.0, &RECT, false, true, {4}, {5}},
        CheckCase{"velocity_head_and_energy_jumps",
                  true,
                  6.0,
                  0.005,
                  true,
                  3.0,
                  &RECT,
                  false,
                  false,
                  {9, 16},
                  {11}},
        CheckCase{"conveyance_ratio", true, 5.0, 0.005, true, 5.0, &WIDE, false, false, {10}, {}},
        CheckCase{
            "energy_falls_upstream", true, 6.0, 0.005, true, 6.5, &RECT, false, false, {11}, {49}},
        CheckCase{"supercritical_stands", false, 2.0, 0.01, true, 2.1, &RECT, true, false, {}, {4}},
        CheckCase{"supercritical_above_critical",
                  false,
                  3.5,
                  0.01,
                  true,
                  2.1,
                  &RECT,
                  true,
                  true,
                  {4},
                  {}},
        CheckCase{"energy_rises_downstream",
                  false,
                  1.8,
                  0.01,
                  true,
                  2.2,
                  &RECT,
                  true,
                  false,
                  {49},
                  {4, 11}}));

// The regula falsi on energy normalises by an offset kept from call to call; an offset equal
// to the target energy would divide by zero and is moved away.
TEST(SurfaceSearch, EnergyOffsetFollowsTheTargetAndNeverEqualsIt) {
    reset_modules();
    StepRecords r;
    double bed = 75;
    RECT.build(*r.xs, bed);
    Zeroed<XS_RESULT> res;
    auto search = [&](double e) {
        Real upper = UNSET, lower = -UNSET;
        bool conv = false;
        U_CRIT_O(r.crit);
        WSFREG(r.job, true, Real(Q), Real(e), *r.xs, r.crit_opt, *res, r.crit, upper, lower, false,
               conv, r.flags);
        EXPECT_TRUE(conv) << e;
        // Independent: WS + (Q/A)^2/2g = E on the subcritical limb.
        const double y = double(res->S.WSEL) - bed;
        EXPECT_NEAR(y + std::pow(Q / RECT.area(y), 2) / (2 * G) + bed, e, 0.01) << e;
        EXPECT_GT(y, RECT.critical_depth(Q)) << e;
        return double(MOD_WSCHECK::store().e0);
    };
    EXPECT_DOUBLE_EQ(search(180), 80.0); // above 130: the target less 100
    EXPECT_DOUBLE_EQ(search(80), -20.0); // the kept offset equals the target: moved away
    EXPECT_DOUBLE_EQ(search(85), -20.0); // between 50 and 130: kept
    reset_modules();
    MOD_WSCHECK::store().e0 = 0;
    bed = -5;
    RECT.build(*r.xs, bed);
    EXPECT_DOUBLE_EQ(search(1.0), -100.0); // near zero: -100
}

// A target energy below the least energy of the section: the critical state, no warning.
TEST(SurfaceSearch, EnergyBelowTheCriticalEnergyGivesTheCriticalState) {
    reset_modules();
    StepRecords r;
    RECT.build(*r.xs, 0);
    XS_HYD_STATE ref{};
    r.set_previous(*r.xs, 5.0, Q);
    ref = r.prev;
    WSAFIB(r.job, true, Real(Q), Real(1.0), *r.xs, ref, r.crit_opt, false, 0, r.multi, *r.res,
           r.cur, r.crit, r.flags);
    EXPECT_NEAR(double(r.cur.WSEL), RECT.critical_depth(Q), 1e-3);
    EXPECT_FALSE(flag_is_on(r.flags.warning(21)));
}

// Normal depth on a section whose elevations all lie below datum zero and whose top carries
// less than the flow: the upper trial is raised by doubling its depth above the bottom.
TEST(NormalDepth, BelowDatumZeroIsFound) {
    reset_modules();
    StepRecords r;
    const Channel low{20, 0, 0.03, 2};
    low.build(*r.xs, -50);
    const double s = 0.001;
    const double yn = Channel{20, 0, 0.03, 100}.normal_depth(Q, s);
    ASSERT_GT(yn, 2.0) << "the flow overtops the section's walls";
    Real ws = 0;
    Zeroed<XS_RESULT> res;
    U_CRIT_O(r.crit);
    CRITWS(r.job, Real(Q), r.crit_opt, *r.xs, r.crit, *res, r.flags);
    SLPCON(r.job, true, Real(Q), ws, Real(s), *r.xs, r.crit_opt, r.crit, *res, r.flags);
    EXPECT_FALSE(flag_is_on(r.flags.error(1)));
    EXPECT_FALSE(flag_is_on(r.flags.warning(2)));
    EXPECT_NEAR(double(res->S.K(1)) * std::sqrt(s) / Q, 1.0, 0.0011);
}

TEST(NormalDepth, ZeroSlopeStopsTheRun) {
    reset_modules();
    StepRecords r;
    RECT.build(*r.xs, 0);
    Real ws = 0;
    U_CRIT_O(r.crit);
    const auto lines = shell_test::fatal_lines([&] {
        SLPCON(r.job, true, Real(Q), ws, Real(0), *r.xs, r.crit_opt, r.crit, *r.res, r.flags);
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("SLOPE CONVEYANCE STARTING METHOD HAS BEEN", 0), 0u);
}

// Where no subcritical answer exists (the bed upstream lies above the energy downstream) the
// step ends at critical depth with warning 4.
TEST(StandardStep, NoSubcriticalAnswerTakesCriticalDepth) {
    reset_modules();
    StepRecords r;
    r.step = step_control();
    RECT.build(*r.xs, 0);
    r.set_previous(*r.xs, 4.0, Q);
    r.node = node_record(Q, 100);
    RECT.build(*r.xs, 6.0);
    const double z = r.step_and_check();
    EXPECT_NEAR(z, 6.0 + RECT.critical_depth(Q), 1e-3);
    EXPECT_TRUE(flag_is_on(r.flags.warning(4)));
}

TEST(StandardStep, ComparableVelocityHeads) {
    auto state = [](double l, double ch, double rt, double mean) {
        XS_HYD_STATE s{};
        s.V = {Real(mean), Real(l), Real(ch), Real(rt)};
        return s;
    };
    const double U = 3.4e38;
    auto head = [](double v) { return v * v / 64.4; };
    struct Case {
        XS_HYD_STATE a, b;
        double want1, want2;
    };
    const Case cases[] = {
        {state(1, 4, 2, 3), state(2, 6, 1, 5), head(4), head(6)}, // both channels
        {state(1, U, 2, 3), state(2, U, 1, 5), head(3), head(5)}, // b in both overbanks
        {state(1, U, U, 3), state(2, U, U, 5), head(1), head(2)}, // left overbanks
        {state(U, U, 2, 3), state(U, U, 1, 5), head(2), head(1)}, // right overbanks
        {state(U, U, U, 3), state(2, U, U, 5), head(3), head(5)}, // nothing shared
    };
    for (const Case& c : cases) {
        Real h1 = 0, h2 = 0;
        STD_B_VH(c.a, c.b, h1, h2);
        EXPECT_NEAR(double(h1), c.want1, 1e-4 * c.want1);
        EXPECT_NEAR(double(h2), c.want2, 1e-4 * c.want2);
    }
}

// A junction whose downstream reaches have no input flow splits its flow evenly.
TEST(ProfileLoop, FlowRatioWithoutDownstreamFlowsIsEven) {
    EXPECT_DOUBLE_EQ(double(flow_ratio(30, 120, 3)), 0.25);
    EXPECT_DOUBLE_EQ(double(flow_ratio(0, 0, 2)), 0.5);
    EXPECT_DOUBLE_EQ(double(flow_ratio(0, 0, 4)), 0.25);
}

namespace {
// A network of three reaches for the flow solve: 1 and 2 join at junction 1 into reach 3.
struct FlowNetwork {
    JobControl job{};
    Vec1<ReachRecord> reaches{3};
    Vec1<JunctionRecord> junctions{1};
    Vec1<Real> q_node{12}, q_change{12};
    FlowNetwork() {
        job.i(JC::REACHES) = 3;
        job.i(JC::JUNCTIONS) = 1;
        job.i(JC::CURRENT_PROFILE) = 1;
        const int first[] = {1, 5, 9}, last[] = {4, 8, 12};
        for (int r = 1; r <= 3; ++r) {
            reaches(r).first_node = first[r - 1];
            reaches(r).last_node = last[r - 1];
            reaches(r).us_external = r <= 2;
            reaches(r).us_junction = r == 3 ? 1 : 0;
        }
        JunctionRecord& j = junctions(1);
        j.n_us = 2;
        j.n_ds = 1;
        j.us_reach = {1, 2, 0, 0, 0};
        j.ds_reach = {3, 0, 0, 0, 0};
        MOD_DATA.NODE.assign(12, NodeRecord{});
    }
};
} // namespace

// Computed flows: start flows at the external boundaries, changes along the reaches (never
// below a small positive flow), the upstream sums passed through the junction.
TEST(ProfileLoop, FlowsArePassedThroughTheNetwork) {
    reset_modules();
    FlowNetwork n;
    n.q_change(1) = 100;
    n.q_change(3) = 50;
    n.q_change(5) = 200;
    n.q_change(7) = -500; // a withdrawal larger than the flow
    n.q_change(10) = 25;
    PROF_INI_FLOW_SOLVE(n.job, n.reaches, n.junctions, n.q_node, n.q_change);
    const double want[] = {100,    100,    150,      150,      200,      200,
                           0.0001, 0.0001, 150.0001, 175.0001, 175.0001, 175.0001};
    for (int k = 1; k <= 12; ++k) {
        EXPECT_NEAR(double(n.q_node(k)), want[k - 1], 1e-4) << "node " << k;
        EXPECT_EQ(MOD_DATA.NODE(k).flow, n.q_node(k));
    }
    MOD_DATA.NODE.clear();
}

// A reach that no boundary and no junction feeds stops the run instead of passing for ever.
TEST(ProfileLoop, AReachWithoutInflowStopsTheFlowSolve) {
    reset_modules();
    FlowNetwork n;
    n.reaches(2).us_external = false; // fed by nothing
    n.reaches(2).river = "Dry Fork";
    n.reaches(2).reach_name = "Upper";
    n.q_change(1) = 100;
    const auto lines = shell_test::fatal_lines(
        [&] { PROF_INI_FLOW_SOLVE(n.job, n.reaches, n.junctions, n.q_node, n.q_change); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "The flows of profile 1 cannot be passed through the network:");
    EXPECT_EQ(lines[1], "reach 2 (Dry Fork Upper) receives no flow from upstream");
    MOD_DATA.NODE.clear();
}

TEST(ProfileLoop, SplitFlowNotConvergedMessage) {
    reset_modules();
    MOD_PROFILE.name.resize(3);
    MOD_PROFILE.name(3) = "High flow";
    JobControl job;
    job.i(JC::CURRENT_PROFILE) = 3;
    shell_test::clear_shown_lines();
    report_split_not_converged(job);
    const std::string stars = "      " + std::string(65, '*');
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{
                  stars, "         FLOW OPTIMIZATION FAILED TO CONVERGE, PROFILE 3      High flow",
                  stars}));
    MOD_PROFILE.name.clear();
}
