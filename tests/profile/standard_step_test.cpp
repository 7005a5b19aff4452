// The standard step against independent open-channel answers: uniform flow reproduces the
// normal depth, a chain of steps follows the gradually-varied-flow equation, zero flow is a
// level pool, and the fixed values of a node (known water surface, changes, rating curve) with
// their notes and the stop for a water surface below the bottom.
#include "profile_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace profile_test;

namespace {

struct UniformCase {
    const char* name;
    Channel channel;
    double q, slope;
};
void PrintTo(const UniformCase& c, std::ostream* os) {
    *os << c.name;
}

class UniformFlow : public ::testing::TestWithParam<UniformCase> {
protected:
    void SetUp() override { reset_modules(); }
};

} // namespace

TEST_P(UniformFlow, EveryStepReturnsTheNormalDepth) {
    const UniformCase& c = GetParam();
    const double yn = c.channel.normal_depth(c.q, c.slope);
    ASSERT_GT(yn, c.channel.critical_depth(c.q)) << "a mild slope";
    StepRecords r;
    r.step = step_control();
    const double len = 100;
    r.node = node_record(c.q, len);
    // The downstream section at normal depth, then ten steps upstream.
    c.channel.build(*r.xs, 0);
    r.set_previous(*r.xs, yn, c.q);
    for (int k = 1; k <= 10; ++k) {
        const double bed = k * len * c.slope;
        c.channel.build(*r.xs, bed);
        const double z = r.step_and_check();
        EXPECT_NEAR(z - bed, yn, 0.01) << "section " << k;
        EXPECT_FALSE(flag_is_on(r.flags.warning(4))) << "section " << k;
        EXPECT_FALSE(flag_is_on(r.flags.warning(5))) << "section " << k;
        EXPECT_NEAR(r.ss.friction_slope, c.slope, c.slope * 0.05) << "section " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prismatic, UniformFlow,
    ::testing::Values(UniformCase{"rectangle", {20, 0, 0.03}, 500, 0.001},
                      UniformCase{"wide_rectangle", {80, 0, 0.025}, 3000, 0.0005},
                      UniformCase{"trapezoid", {10, 2, 0.035}, 800, 0.002},
                      UniformCase{"steep_mild_edge", {15, 1, 0.02}, 400, 0.003}));

// A chain of steps upstream from a water surface above normal depth (an M1 backwater curve)
// agrees with a Runge-Kutta integration of the gradually-varied-flow equation.
TEST(StandardStep, BackwaterCurveFollowsTheFlowEquation) {
    reset_modules();
    const Channel c{20, 0, 0.03};
    const double q = 600, s0 = 0.001, dx = 100, y0 = 9.0;
    const int steps = 40;
    ASSERT_GT(y0, c.normal_depth(q, s0));
    const std::vector<double> want = gvf_upstream(c, q, s0, y0, dx, steps);
    StepRecords r;
    r.step = step_control(0.001, 40);
    r.step.COEF_CONTR = 0; // the flow equation has friction only
    r.step.COEF_EXP = 0;
    r.node = node_record(q, dx);
    c.build(*r.xs, 0);
    r.set_previous(*r.xs, y0, q);
    for (int k = 1; k <= steps; ++k) {
        const double bed = k * dx * s0;
        c.build(*r.xs, bed);
        const double y = r.step_and_check() - bed;
        EXPECT_NEAR(y, want[k], 0.01) << "section " << k;
    }
}

TEST(StandardStep, ZeroFlowIsALevelPoolAtThePreviousEnergy) {
    reset_modules();
    const Channel c{20, 0, 0.03};
    StepRecords r;
    r.step = step_control();
    c.build(*r.xs, 0);
    r.set_previous(*r.xs, 5.0, 200);
    const double eg = r.prev.EG;
    r.node = node_record(0, 100);
    c.build(*r.xs, 1.0);
    r.begin_node();
    r.stdstp();
    EXPECT_DOUBLE_EQ(double(r.result.WSEL), eg);
    EXPECT_EQ(double(r.result.RESIDUAL), 0.0);
    EXPECT_TRUE(bool(r.ss.converged));
    EXPECT_TRUE(bool(r.ss.converged_at_end));
    // The previous state is the new section's too.
    EXPECT_DOUBLE_EQ(double(r.prev.WSEL), eg);

    // A bed above the previous energy: the pool stands just above the bed.
    c.build(*r.xs, eg + 2);
    r.begin_node();
    r.stdstp();
    EXPECT_NEAR(double(r.result.WSEL), eg + 2.01, 1e-5);
}

namespace {
struct KnownCase {
    const char* name;
    int type;
    double value;
    bool subcritical;
    double want_ws; // expected water surface (previous WS is 5.0, bed 1.0)
    int note;       // note raised
};
void PrintTo(const KnownCase& c, std::ostream* os) {
    *os << c.name;
}
class KnownValues : public ::testing::TestWithParam<KnownCase> {
protected:
    void SetUp() override { reset_modules(); }
};
} // namespace

TEST_P(KnownValues, FixTheWaterSurfaceWithoutABalance) {
    const KnownCase& c = GetParam();
    const Channel ch{20, 0, 0.03};
    StepRecords r;
    r.job.set_l(JC::SUBCRITICAL, c.subcritical);
    r.step = step_control();
    r.step.KNOWN_TYPE = c.type;
    r.step.KNOWN_VALUE = Real(c.value);
    ch.build(*r.xs, 0);
    r.set_previous(*r.xs, 5.0, 300);
    r.node = node_record(300, 100);
    ch.build(*r.xs, 1.0);
    r.begin_node();
    r.stdstp();
    EXPECT_NEAR(double(r.result.WSEL), c.want_ws, 1e-4);
    EXPECT_NEAR(double(r.cur.WSEL), c.want_ws, 1e-4);
    EXPECT_EQ(double(r.result.RESIDUAL), 0.0);
    EXPECT_TRUE(flag_is_on(r.flags.note(c.note)));
}

INSTANTIATE_TEST_SUITE_P(Types, KnownValues,
                         ::testing::Values(KnownCase{"known_ws", 3, 7.25, true, 7.25, 40},
                                           KnownCase{"ws_rise_upstream", 4, 1.5, true, 6.5, 41},
                                           KnownCase{"negative_change_lowers_upstream", 4, -0.75,
                                                     true, 4.25, 41},
                                           KnownCase{"change_downstream", 4, 0.5, false, 4.5, 41}));

// An energy change: the water surface whose energy is the previous energy plus the change; an
// energy found within 0.015 ft of the target is stored as the target itself.
TEST(StandardStep, EnergyChangeFindsTheWaterSurfaceOfTheTargetEnergy) {
    reset_modules();
    const Channel ch{20, 0, 0.03};
    StepRecords r;
    r.step = step_control();
    r.step.KNOWN_TYPE = KNOWN::EG_CHANGE;
    r.step.KNOWN_VALUE = Real(0.8);
    ch.build(*r.xs, 0);
    const double q = 400;
    r.set_previous(*r.xs, 6.0, q);
    const double target = r.prev.EG + 0.8;
    r.node = node_record(q, 100);
    ch.build(*r.xs, 0.5);
    r.begin_node();
    r.stdstp();
    EXPECT_DOUBLE_EQ(double(r.res->S.EG), double(Real(target)));
    // Independent: WS + (Q/A)^2/2g = target on the subcritical limb of the section.
    const double ws = double(r.result.WSEL);
    const double y = ws - 0.5;
    const double v = q / ch.area(y);
    EXPECT_NEAR(ws + v * v / (2 * G), target, 0.015);
    EXPECT_GT(y, ch.critical_depth(q));
    EXPECT_TRUE(flag_is_on(r.flags.note(39)));
}

TEST(StandardStep, RatingCurveGivesTheStageOfTheFlowAndHonoursALowerLimit) {
    reset_modules();
    const Channel ch{20, 0, 0.03};
    StepRecords r;
    r.step = step_control();
    ch.build(*r.xs, 0);
    r.set_previous(*r.xs, 8.0, 250);
    ch.build(*r.xs, 0);
    XsRatingRecord& rc = r.xs->RATING;
    rc.PRESENT = true;
    rc.NPT = 3;
    rc.FLOW(1) = 100, rc.FLOW(2) = 200, rc.FLOW(3) = 400;
    rc.STAGE(1) = 3, rc.STAGE(2) = 5, rc.STAGE(3) = 6;
    r.node = node_record(250, 100);
    r.begin_node();
    r.stdstp();
    EXPECT_NEAR(double(r.result.WSEL), 5.25, 1e-5);
    // Above the table the last segment is extended.
    r.node = node_record(600, 100);
    r.begin_node();
    r.stdstp();
    EXPECT_NEAR(double(r.result.WSEL), 7.0, 1e-5);
    // As a lower limit the curve never lowers the water surface below the previous one.
    rc.LOWER_LIMIT = true;
    r.node = node_record(250, 100);
    r.set_previous(*r.xs, 8.0, 250);
    r.begin_node();
    r.stdstp();
    EXPECT_NEAR(double(r.result.WSEL), 8.0, 1e-5);
}

TEST(StandardStep, KnownWaterSurfaceBelowTheBottomStopsTheRun) {
    reset_modules();
    const Channel ch{20, 0, 0.03};
    StepRecords r;
    r.step = step_control();
    r.step.KNOWN_TYPE = KNOWN::WSEL;
    r.step.KNOWN_VALUE = Real(-2.0);
    ch.build(*r.xs, 0);
    r.set_previous(*r.xs, 5.0, 300);
    r.node = node_record(300, 100);
    r.node.station = "2150.5";
    r.node.reach_name = "Lower Reach";
    r.begin_node();
    const std::vector<std::string> lines = shell_test::fatal_lines([&] { r.stdstp(); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " A change (or known value) in WSEL or EG at a node",
                         " at river station 2150.5   in reach Lower Reach",
                         " caused a WSEL below the bottom of the cross section.",
                         "Check your data at this location for errors.", "Subroutine STD_WSCH"}));

    // With dated profiles the step goes on with note 56 and no final elevation.
    reset_modules();
    r.job.set_l(JC::POST_PROCESSOR, true);
    r.begin_node();
    r.stdstp();
    EXPECT_TRUE(flag_is_on(r.flags.note(56)));
    EXPECT_FALSE(flag_is_on(r.flags.note(40)));
    EXPECT_GE(double(r.result.FINAL), 1e38);
}

// A trial limit of 0 runs exactly one trial.
TEST(StandardStep, TrialLimitZeroRunsOneTrial) {
    reset_modules();
    const Channel ch{20, 0, 0.03};
    StepRecords r;
    r.step = step_control(0.01, 0);
    ch.build(*r.xs, 0);
    r.set_previous(*r.xs, 7.0, 500);
    r.node = node_record(500, 100);
    ch.build(*r.xs, 0.1);
    r.begin_node();
    r.stdstp();
    EXPECT_EQ(r.ss.trials, 0);
    EXPECT_LT(double(r.result.WSEL), 1e38);
}

namespace {
// A 20-ft channel 20 ft deep (stations 100-120) with a 100-ft overbank at 4 ft on its left,
// ineffective up to 6 ft.
void ineffective_overbank(XS_WORK& xs) {
    xs_test::make_section(xs, {{0, 20}, {0, 4}, {100, 4}, {100, 0}, {120, 0}, {120, 20}}, 100,
                          120, {{0, 0.03}});
    IneffRecord& in = xs.INEFF;
    in.PRESENT = true;
    in.COUNT = 1;
    in.LEFT(1) = 0;
    in.RIGHT(1) = 100;
    in.ELEV(1) = 6;
    in.PERMANENT(1) = false;
    xs_test::prepare(xs);
}
} // namespace

// An ineffective overbank that turns effective at 6 ft breaks the energy curve: the balance has
// one solution below the break (the overbank held) and one above it (released). Both are found,
// each inside its own range, and warning 6 reports them.
TEST(SeveralSolutions, OneOnEachSideOfAnIneffectiveAreaBreak) {
    reset_modules();
    StepRecords r;
    r.step = step_control(0.005, 40);
    r.step.COEF_CONTR = 0;
    r.step.COEF_EXP = 0;
    const double q = 400;
    // Downstream: the channel alone, at an energy between the two sides of the break.
    const Channel ch{20, 0, 0.03, 20};
    ch.build(*r.xs, 0);
    r.set_previous(*r.xs, 5.93, q);
    // Upstream: the same channel (stations 100-120) with a 100-ft overbank at 4 ft on its left,
    // ineffective up to 6 ft.
    ineffective_overbank(*r.xs);
    r.node = node_record(q, 1);
    r.begin_node();
    r.stdstp();
    EXPECT_TRUE(flag_is_on(r.flags.warning(6)));
    EXPECT_TRUE(bool(r.multi.SEVERAL));
    EXPECT_EQ(r.multi.N_SOLUTIONS, 2);
    ASSERT_TRUE(bool(r.multi.FOUND(1)));
    ASSERT_TRUE(bool(r.multi.FOUND(2)));
    EXPECT_TRUE(bool(r.multi.INSIDE(1)));
    EXPECT_TRUE(bool(r.multi.INSIDE(2)));
    EXPECT_LE(double(r.multi.ELEV(1)), 6.0);
    EXPECT_GT(double(r.multi.ELEV(2)), 6.0);
    // The range below: the overbank holds no flow, the channel carries it all; the energy equals
    // the downstream energy.
    const double z1 = double(r.multi.ELEV(1));
    EXPECT_NEAR(z1 + std::pow(q / (20 * z1), 2) / (2 * G), double(r.prev.EG), 0.01);
    const double chosen = double(r.result.WSEL);
    EXPECT_TRUE(chosen == double(r.multi.ELEV(1)) || chosen == double(r.multi.ELEV(2)));
}

namespace {

// A look-up that starts from what the one before it left.
struct LookUp {
    Zeroed<XS_WORK> xs;
    Zeroed<XS_RESULT> res;
    XS_COMP comp{};
    LookUp() { U_XS_C(comp); }
};

void copy_state(LookUp& from, LookUp& to) {
    std::memcpy(static_cast<void*>(to.xs.p), from.xs.p, sizeof(XS_WORK));
    std::memcpy(static_cast<void*>(to.res.p), from.res.p, sizeof(XS_RESULT));
    to.comp = from.comp;
}

} // namespace

// The balance of a step keeps the records of its last trial's look-up when it is found there
// on a section of one ground line: a second look-up at that elevation must give the same
// section, result and switches bit for bit, whatever the section holds and wherever the
// water stands (in the channel, over the banks, above an ineffective area's elevation, above
// the section's ends).
TEST(StandardStep, ALookUpRepeatedAtItsElevationGivesTheSameRecords) {
    reset_modules();
    struct Case {
        const char* name;
        std::function<void(XS_WORK&)> build;
        std::vector<double> elevations;
    };
    const std::vector<Case> cases = {
        {"trapezoid", [](XS_WORK& xs) { Channel{20, 2, 0.035, 12}.build(xs, 100); },
         {101, 104.5, 111.9, 113}},
        {"natural section, three n values",
         [](XS_WORK& xs) {
             xs_test::make_section(xs,
                                   {{0, 114}, {60, 111}, {140, 109.5}, {220, 109}, {300, 108.5},
                                    {320, 104}, {345, 101}, {360, 100}, {375, 100.5},
                                    {395, 103.5}, {420, 108.5}, {500, 109}, {580, 110},
                                    {660, 112}, {740, 115}},
                                   300, 420, {{0, 0.06}, {300, 0.035}, {420, 0.07}});
             xs_test::prepare(xs);
         },
         {101.5, 106, 109.2, 113, 116}},
        {"ineffective overbank", ineffective_overbank, {3, 5, 6.5, 21}},
        {"levee on the left",
         [](XS_WORK& xs) {
             xs_test::make_section(xs,
                                   {{0, 10}, {50, 6}, {100, 5}, {110, 0}, {130, 0}, {140, 5},
                                    {200, 10}},
                                   100, 140, {{0, 0.05}, {100, 0.03}, {140, 0.05}});
             xs.LEVEE.L_DEFINED = true;
             xs.LEVEE.L_STA = 60;
             xs.LEVEE.L_ELEV = xs.LEVEE.L_ELEV_IN = 8;
             xs_test::prepare(xs);
         },
         {4, 6, 7.5, 9}},
    };
    const double q = 2500;
    for (const Case& c : cases) {
        for (std::size_t k = 1; k < c.elevations.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.elevations[k]));
            LookUp first;
            c.build(*first.xs);
            HYDPAR(Real(c.elevations[k - 1]), Real(q), *first.xs, first.comp, *first.res);
            HYDPAR(Real(c.elevations[k]), Real(q), *first.xs, first.comp, *first.res);
            ASSERT_FALSE(bool(first.res->FAILED));
            LookUp again;
            copy_state(first, again);
            HYDPAR(Real(c.elevations[k]), Real(q), *again.xs, again.comp, *again.res);
            EXPECT_EQ(std::memcmp(again.res.p, first.res.p, sizeof(XS_RESULT)), 0);
            EXPECT_EQ(std::memcmp(again.xs.p, first.xs.p, sizeof(XS_WORK)), 0);
            EXPECT_EQ(std::memcmp(&again.comp, &first.comp, sizeof(XS_COMP)), 0);
        }
    }
}

// Whether a balance takes its records from its last trial or looks its elevation up again,
// what it leaves is the look-up at its elevation: along a backwater curve through a natural
// section at a loose and a tight tolerance, and with the trials cut short, every step's
// records are those of a fresh look-up at the step's water surface from the state it left.
TEST(StandardStep, TheBalanceLeavesTheRecordsOfALookUpAtItsElevation) {
    auto natural = [](XS_WORK& xs, double bed) {
        std::vector<xs_test::Pt> pts = {{0, 14},    {60, 11},   {140, 9.5},  {220, 9},
                                        {300, 8.5}, {320, 4},   {345, 1},    {360, 0},
                                        {375, 0.5}, {395, 3.5}, {420, 8.5},  {500, 9},
                                        {580, 10},  {660, 12},  {740, 15}};
        for (auto& p : pts) p.z += bed;
        xs_test::make_section(xs, pts, 300, 420, {{0, 0.06}, {300, 0.035}, {420, 0.07}});
        xs_test::prepare(xs);
    };
    // The last settings end the trials before a balance: the answer is the best computed
    // elevation, not the last trial's.
    const std::pair<double, int> settings[] = {{0.01, 40}, {0.0005, 40}, {0.00001, 1}};
    for (const auto& [tol, trials] : settings) {
        reset_modules();
        SCOPED_TRACE("tolerance " + std::to_string(tol) + ", " + std::to_string(trials) +
                     " trials");
        StepRecords r;
        r.step = step_control(tol, trials);
        const double q = 6000, dx = 200, s0 = 0.0008;
        r.node = node_record(q, dx);
        natural(*r.xs, 0);
        r.set_previous(*r.xs, 10.5, q);
        for (int k = 1; k <= 12; ++k) {
            natural(*r.xs, k * dx * s0);
            r.begin_node();
            r.stdstp();
            LookUp left, fresh;
            std::memcpy(static_cast<void*>(left.xs.p), r.xs.p, sizeof(XS_WORK));
            std::memcpy(static_cast<void*>(left.res.p), r.res.p, sizeof(XS_RESULT));
            left.comp = r.comp;
            copy_state(left, fresh);
            HYDPAR(r.result.WSEL, Real(q), *fresh.xs, fresh.comp, *fresh.res);
            EXPECT_EQ(std::memcmp(fresh.res.p, left.res.p, sizeof(XS_RESULT)), 0) << "step " << k;
            EXPECT_EQ(std::memcmp(&fresh.comp, &left.comp, sizeof(XS_COMP)), 0) << "step " << k;
            r.wscheck();
            TRANDS(r.prev, r.cur);
        }
    }
}
