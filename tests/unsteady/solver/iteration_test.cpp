// Iteration control of a time step: the change limit, the minimum-error record and its
// fallback, the stability test, the floor above the invert, the failure test and the running
// extremes.
#include "reach_fixture.hpp"
#include "unsteady/solver/step_update.hpp"

#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/structure_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

using reach_test::Channel;

class Iteration : public ::testing::Test {
protected:
    Channel c;
    void SetUp() override {
        c.sections = 3;
        reach_test::build(c, 100);
        reach_test::set_state(c, 2.0, 100);
        INVERT_AT_NODES();
    }
    void TearDown() override { reach_test::reset_all(); }
};

TEST_F(Iteration, ChangeLimitClipsRisesAndTwoThirdsOfTheDepth) {
    auto& m = MOD_CCOMP::store();
    EXPECT_FLOAT_EQ(m.INV_NODE(2), static_cast<Real>(reach_test::bed(c, 2)));
    UN_SOLVER::flags().change_limit = 1.0f;
    m.Z_N(1) = m.INV_NODE(1) + 0.9f; // a falling change of 3 at 0.9 deep becomes -0.6
    m.DZ(1) = -3.0f;
    m.DZ(2) = 2.5f;
    m.DZ(3) = -0.5f;
    CONSTRAIN_CHANGE();
    EXPECT_NEAR(m.DZ(1), -0.6, 1e-5);
    EXPECT_FLOAT_EQ(m.DZ(2), 1.0f);
    EXPECT_FLOAT_EQ(m.DZ(3), -0.5f);
    UN_SOLVER::flags().change_limit = 0; // off
    m.DZ(2) = 2.5f;
    CONSTRAIN_CHANGE();
    EXPECT_FLOAT_EQ(m.DZ(2), 2.5f);
}

TEST_F(Iteration, EqualErrorsKeepTheLaterIterationAndNaNIsNeverSaved) {
    auto& m = MOD_CCOMP::store();
    auto& e = UN_ITER::store();
    INIT_SAVE_CHANGES_AT_MIN_ERROR();
    struct Case {
        int k;
        Real err;
        Real dz;
    };
    for (const Case s : {Case{0, 0.5f, 1}, Case{1, 0.2f, 2}, Case{2, 0.2f, 3}, Case{3, 0.4f, 4},
                         Case{4, std::numeric_limits<Real>::quiet_NaN(), 5}}) {
        e.XS_WSEL_ERR = s.err;
        m.DZ(1) = s.dz;
        SAVE_CHANGE_AT_MIN_ERR(s.k);
    }
    EXPECT_EQ(e.MIN_ERR_ITER, 2);
    EXPECT_FLOAT_EQ(m.DZ_MIN(1), 3.0f);
    // The final iteration (NaN) is worse: the step falls back to iteration 2.
    std::int32_t k = 4;
    USE_CHANGE_AT_MIN_ERR(1.0f, k, false);
    EXPECT_EQ(k, -2);
    EXPECT_FLOAT_EQ(m.DZ(1), 3.0f);
    EXPECT_FLOAT_EQ(e.XS_WSEL_ERR, 0.2f);
}

// A step that falls back to its minimum-error iteration takes back the navigation dam's setting
// of that iteration, which the dam's result record kept; other inline structures have none.
TEST_F(Iteration, FallbackRestoresTheNavigationDamsSettingOfThatIteration) {
    MOD_TOV_ALLOC(2, 2, 0, 0, 0);
    ALLOC_IBC(2, 2);
    auto& ibc = PAVO_IBC::store();
    ibc.IBC_REC(1).NODE = 4;
    ibc.IBC_REC(2).NODE = 9;
    auto& dams = MOD_UN_STRUCT::store().dam;
    dams.assign(1, NavDamRecord{});
    dams(1).node = 4;
    auto& e = UN_ITER::store();
    auto& cur = MOD_TOV_BEST.cur.inl;
    cur(1).ib_number = 1;
    cur(2).ib_number = 2; // a weir without a dam
    INIT_SAVE_CHANGES_AT_MIN_ERROR();
    for (const auto& [k, err, setting] :
         {std::tuple{0, 0.5f, 1.0f}, std::tuple{1, 0.1f, 1.25f}, std::tuple{2, 0.3f, 1.5f}}) {
        e.XS_WSEL_ERR = err;
        cur(1).nav_setting = setting;
        dams(1).setting = setting;
        SAVE_CHANGE_AT_MIN_ERR(k);
    }
    std::int32_t k = 2;
    USE_CHANGE_AT_MIN_ERR(1.0f, k, false);
    EXPECT_EQ(k, -1);
    EXPECT_EQ(dams(1).setting, 1.25f);
}

TEST_F(Iteration, FallbackWithNothingSavedKeepsTheStartOfTheStep) {
    auto& m = MOD_CCOMP::store();
    auto& e = UN_ITER::store();
    m.DZ_MIN(1) = 7.0f; // left from an earlier step
    INIT_SAVE_CHANGES_AT_MIN_ERROR();
    e.XS_WSEL_ERR = std::numeric_limits<Real>::quiet_NaN();
    SAVE_CHANGE_AT_MIN_ERR(0);
    m.DZ(1) = std::numeric_limits<Real>::quiet_NaN();
    std::int32_t k = 0;
    USE_CHANGE_AT_MIN_ERR(1.0f, k, false);
    EXPECT_EQ(m.DZ(1), 0.0f);
    EXPECT_EQ(m.DQ(1), 0.0f);
    // the restored error is the no-value marker, which fails the run at the update
    UN_SOLVER::flags().date_text = "05MAR2006";
    UPDATE_UNKNOWNS();
    EXPECT_TRUE(UN_SOLVER::flags().run_failed);
    EXPECT_EQ(MOD_UN_SETTINGS::store().max_iterations, 0);
}

TEST_F(Iteration, UnstableInitialIterationFailsOnlyWithoutFinerSlicing) {
    auto& m = MOD_CCOMP::store();
    auto& f = UN_SOLVER::flags();
    m.SOLUTION(m.XS_ROW(2)) = std::numeric_limits<Real>::quiet_NaN();
    MOD_UN_SETTINGS::store().time_slicing = true;
    f.finest_slicing = false;
    CHECK_STABILITY(0);
    EXPECT_TRUE(f.unstable_iteration);
    EXPECT_FALSE(f.run_failed);

    f.unstable_iteration = false;
    f.finest_slicing = true;
    CHECK_STABILITY(3); // a later iteration: only the step is abandoned
    EXPECT_TRUE(f.unstable_iteration);
    EXPECT_FALSE(f.run_failed);

    f.unstable_iteration = false;
    f.time = 2.5f;
    f.date_text = "05MAR2006";
    CHECK_STABILITY(0);
    EXPECT_TRUE(f.run_failed);
    EXPECT_FLOAT_EQ(f.failure_time, 2.5f);
    EXPECT_EQ(MOD_UN_SETTINGS::store().max_iterations, 0);
}

TEST_F(Iteration, NonFiniteFlowCorrectionNeverConverges) {
    auto& m = MOD_CCOMP::store();
    for (int i = 1; i <= c.sections; ++i) m.SOLUTION(m.XS_ROW(i)) = 0;
    m.SOLUTION(m.XS_ROW(2) - 1) = std::numeric_limits<Real>::infinity();
    MAX_CHANGE_ITER0();
    EXPECT_FALSE(std::fabs(UN_ITER::store().XS_FLOW_ERR) < 1e30f);
    MOD_UN_SETTINGS::store().time_slicing = false;
    CHECK_STABILITY(1);
    EXPECT_TRUE(UN_SOLVER::flags().unstable_iteration);
}

TEST_F(Iteration, StageOnTheFloorIsLiftedAndCountsAsError) {
    auto& m = MOD_CCOMP::store();
    const Real tol = MOD_UN_SETTINGS::store().z_tolerance;
    const Real floor = static_cast<Real>(reach_test::bed(c, 2)) + 1.1f * tol;
    m.Z_N8(2) = floor; // exactly on the floor: lifted (no change) but still set
    m.DZ(2) = 0;
    m.Z_N8(3) = reach_test::bed(c, 3) - 0.5;
    m.Z_N(3) = static_cast<Real>(m.Z_N8(3));
    m.DZ(3) = 0;
    UN_ITER::store().XS_WSEL_ERR = 0;
    MOD_UN_SETTINGS::store().error_limit = 10;
    UPDATE_UNKNOWNS();
    EXPECT_FLOAT_EQ(m.Z_N(2), floor);
    const Real floor3 = static_cast<Real>(reach_test::bed(c, 3)) + 1.1f * tol;
    EXPECT_FLOAT_EQ(m.Z_N(3), floor3);
    EXPECT_EQ(UN_ITER::store().XS_WSEL_ERR_AT, 3);
    EXPECT_NEAR(UN_ITER::store().XS_WSEL_ERR, 0.5 + 1.1 * tol, 1e-4);
    EXPECT_FALSE(UN_SOLVER::flags().run_failed);
}

TEST_F(Iteration, ExtremesIgnoreWarmUpTimesAndNaN) {
    auto& m = MOD_CCOMP::store();
    UN_SOLVER::flags().time = -1;
    m.DZ(1) = 5;
    UPDATE_UNKNOWNS();
    EXPECT_FLOAT_EQ(m.Z_MAX(1), -1e20f);
    UN_SOLVER::flags().time = 3;
    m.DQ(1) = std::numeric_limits<Real>::quiet_NaN();
    UPDATE_UNKNOWNS();
    EXPECT_FLOAT_EQ(m.Z_MAX(1), m.Z_N(1));
    EXPECT_FLOAT_EQ(m.T_Z_MAX(1), 3.0f);
    EXPECT_FLOAT_EQ(m.Q_MAX(1), -1e20f);
    EXPECT_FLOAT_EQ(m.Z_MIN(1), m.Z_N(1));
}

TEST_F(Iteration, RoundingHalvesAwayFromZero) {
    EXPECT_TRUE(LRICLOSE(2.5f, 1.0f, 0.6f));   // nearest multiple 3
    EXPECT_FALSE(LRICLOSE(2.5f, 1.0f, 0.4f));  // 3 is 0.5 away
    EXPECT_FALSE(LRICLOSE(-2.5f, 1.0f, 0.4f)); // -3 is 0.5 away
    EXPECT_TRUE(LRICLOSE(6.01f, 3.0f, 0.02f));
}

} // namespace
