// The results of a step: the report line of a step whose iterations ran out with the decimals
// of its change, the listed report under its header, the progress cadence and an unstable run.
#include "runtime/module_store.hpp"
#include "tests/shell/program_harness.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/time_step.hpp"

#include <gtest/gtest.h>

TEST(StepResults, DecimalsOfTheShownChangeFollowTheTolerance) {
    // Each bound belongs to the coarser side: 1.0 gives one decimal, 0.1 two and 0.01 three, while
    // 0.005 and zero give four. Widened to a double, 0.01f lies slightly below 0.01, so a
    // comparison with a double bound would give four for it.
    const std::pair<float, int> cases[] = {{2.0f, 1},  {1.0f, 1},  {0.5f, 2},   {0.1f, 2},
                                           {0.05f, 3}, {0.01f, 3}, {0.005f, 4}, {0.0f, 4}};
    for (const auto& [tol, d] : cases) EXPECT_EQ(change_decimals(tol), d) << tol;
}

TEST(StepResults, LargestErrorLineNamesTheCrossSectionOrTheStorageArea) {
    LargestChanges c;
    c.river = "Main";
    c.reach = "Upper";
    c.station = "1200";
    c.xs_wsel = 100.0f;
    c.xs_change = 0.25f;
    c.sa_name = "Pond";
    c.sa_stage = 50.5f;
    c.sa_change = 0.125f;
    // A cross-section change beyond its tolerance names the cross section.
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.05f, 1.0f),
              "Main            \tUpper           \t1200    \t  100.00\t    0.25");
    // Within it, with storage areas, the storage area with the smaller tolerance's decimals.
    c.has_storage = true;
    // 0.05 is now within the tolerance of 0.1, so the storage area takes the line. The smaller of
    // the two tolerances, 0.05, calls for three decimals, hence 0.125.
    c.xs_change = 0.05f;
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.05f, 1.0f),
              "SA \t\tPond            \t   50.50\t   0.125");
    // Metric output scales the shown values.
    c.has_storage = false;
    // The factor applies to stage and change alike: 100 * 0.3048 = 30.48, and 0.05 * 0.3048 =
    // 0.01524, shown as 0.02. Without storage areas the cross section is named even though its
    // change is within the tolerance.
    EXPECT_EQ(largest_error_line(c, 0.1f, 0.1f, 0.3048f),
              "Main            \tUpper           \t1200    \t   30.48\t    0.02");
}

namespace {

const std::vector<std::string> CALLER = {"proj.c01",   "u01",        "runnext=11", "callingproc=12",
                                         "simtime=21", "absdate=22", "abstime=23", "iter=24",
                                         "prog=26",    "msg=30"};
// These handles repeat prog=26 and msg=30 of the caller's arguments; the tests find the sent texts
// by them, so both places must change together.
constexpr plat::Handle PROG = 26, LIST = 30;
// Kept at file scope because the service lambdas capture nothing. The unstable service reads
// run_unstable when it is called, so a test can switch it after SetUp.
int missing_calls = 0, tov_calls = 0;
bool run_unstable = false;

LargestChanges changes() {
    LargestChanges c;
    c.river = "Main";
    c.reach = "Upper";
    c.station = "1200";
    c.xs_wsel = 100.0f;
    c.xs_change = 0.25f;
    return c;
}

class StepResultsRun : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MOD_UN_SETTINGS::store().z_tolerance = 0.1f;
        MOD_UN_SETTINGS::store().sa_z_tolerance = 0.1f;
        US_STEP::Services& s = US_STEP::services();
        s.use_change_at_min_err = [](float, std::int32_t&, bool) {};
        s.update_unknowns = [] {};
        s.check_backwater = [] {};
        s.nodes_missing = [] { ++missing_calls; };
        s.u_tov = [] { ++tov_calls; };
        s.unstable = [] { return run_unstable; };
        US_RESULTS::data().largest_changes = changes;
        // The module reset does not reach these plain variables, so they are cleared by hand for
        // each test.
        missing_calls = tov_calls = 0;
        run_unstable = false;
        RunCalendar& c = US_CLOCK::data().current;
        c.date_text = "15MAR2006";
        c.time_of_day = 10.5;
        // With the end at 100 hours the progress is the time divided by 100, which gives the 0.001
        // expected after 0.1 hours.
        MOD_US_TIME::data().end_time = 100.0f;
        MOD_US_TIME::data().hotstart = true;
    }
    void TearDown() override { rt::reset_all_modules(); }
    // One step's results at time t with the given solver values.
    static void step(float t, StepValues v) {
        // Only the time moves: the calendar stays at 10.5 hours, so the dated lines all carry the
        // stamp 10:30:00. The values come in by copy, so the caller can pass the same ones to
        // several steps.
        MOD_US_TIME::data().t = t;
        US_FLOW_RESULTS(v);
    }
};

StepValues out_of_iterations() {
    StepValues v;
    v.iteration_limit = 20;
    v.last_iteration = 20;
    v.iteration = 20;
    v.current_iteration = 20;
    return v;
}

} // namespace

TEST_F(StepResultsRun, ProgressIsSentWhenItGrewByAQuarterPercent) {
    harness::Attached a(CALLER, unsteady_variant());
    StepValues v;
    v.converged = true;
    // Each step adds 0.001 to the progress. After the first text at 0.001, the values 0.002 and
    // 0.003 have grown by less than 0.0025 and send nothing, but 0.004 does; 0.007 follows in the
    // same way, and the next would come at 1.0 hour, past the loop.
    for (int k = 1; k <= 9; ++k) step(0.1f * static_cast<float>(k), v);
    const auto sent = harness::texts_to(a.rec.all_sends(), PROG);
    ASSERT_EQ(sent.size(), 3u); // after 0.1, 0.4 and 0.7 hours
    EXPECT_NEAR(std::stod(sent[0]), 0.001, 1e-7);
    EXPECT_NEAR(std::stod(sent[1]), 0.004, 1e-7);
    EXPECT_NEAR(std::stod(sent[2]), 0.007, 1e-7);
    EXPECT_FALSE(MOD_US_TIME::data().first_step);
}

TEST_F(StepResultsRun, StepsOutOfIterationsAreListedUnderOneHeader) {
    harness::Attached a(CALLER, unsteady_variant());
    step(-0.5f, out_of_iterations()); // the warm-up lists nothing
    step(1.0f, out_of_iterations());
    step(2.0f, out_of_iterations());
    StepValues trouble = out_of_iterations();
    trouble.trouble = true;
    trouble.abort_iteration = 5;
    step(3.0f, trouble);
    const std::string error = "Main            \tUpper           \t1200    \t  100.00\t    0.25";
    // The header comes once, before the first listed step, with the limit of 20. The step in
    // trouble has its own message with its abort iteration and the date, so the error line after
    // it carries no date.
    const std::vector<std::string> expected = {
        "Maximum iterations of 20 at: \t\tRS\tWSEL\tERROR", "15MAR2006 10:30:00  " + error,
        "15MAR2006 10:30:00  " + error,
        "Solution solver went unstable, iteration  5 at 15MAR2006 10:30:00", error};
    EXPECT_EQ(harness::texts_to(a.rec.all_sends(), LIST), expected);
}

TEST_F(StepResultsRun, UnstableRunListsNothingAndMarksItsValuesOnce) {
    harness::Attached a(CALLER, unsteady_variant());
    // Set before the first step, so both steps find the run unstable; the counts of one below show
    // that the second does not mark the values again.
    run_unstable = true;
    step(1.0f, out_of_iterations());
    step(2.0f, out_of_iterations());
    EXPECT_TRUE(harness::texts_to(a.rec.all_sends(), LIST).empty());
    EXPECT_EQ(missing_calls, 1);
    EXPECT_EQ(tov_calls, 1);
    const auto sent = harness::texts_to(a.rec.all_sends(), PROG);
    ASSERT_FALSE(sent.empty());
    EXPECT_LT(std::stod(sent.back()), 0.0); // the bar shows an unstable run
}

#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/step_update.hpp"

namespace {
// Two sections and one storage area with the step's largest changes recorded by the solver.
void two_sections() {
    rt::reset_all_modules();
    MD_CCOMP_INIT_NCS(2, 2, 1);
    MOD_CCOMP::Store& m = MOD_CCOMP::store();
    // The river starts at column 1, the reach at column 18 and the station at column 35; the
    // blanks between them are part of the layout.
    m.label(2) = "Main River       Upper Reach      1200";
    m.Z_N(2) = 101.5f;
    m.Z_N8(2) = 101.5;
    m.Q_N(2) = 250;
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    STORAGE_ALLOC(1);
    st.NSA = 1;
    st.SA_Z_N(1) = 99.25f;
    st.SA_NAME(1) = "Pond";
    UN_ITER::Store& e = UN_ITER::store();
    e.XS_WSEL_ERR = 0.375f;
    // Index of the section with the largest change. The label and the stage of section 2 are the
    // ones the report has to pick up.
    e.XS_WSEL_ERR_AT = 2;
    e.SA_WSEL_ERR = -0.125f;
    e.SA_WSEL_ERR_AT = 1;
}
} // namespace

TEST(StepResults, LargestChangesComeFromTheSolversMeasures) {
    two_sections();
    const LargestChanges c = STEP_LARGEST_CHANGES();
    EXPECT_EQ(c.river.trimmed(), "Main River");
    EXPECT_EQ(c.reach.trimmed(), "Upper Reach");
    EXPECT_EQ(c.station.trimmed(), "1200");
    EXPECT_EQ(c.xs_change, 0.375f);
    EXPECT_EQ(c.xs_wsel, 101.5f);
    EXPECT_TRUE(c.has_storage);
    EXPECT_EQ(c.sa_change, -0.125f);
    EXPECT_EQ(c.sa_stage, 99.25f);
    EXPECT_EQ(c.sa_name.trimmed(), "Pond");
}

TEST(StepResults, AnUnstableRunsFlowsAndStagesStayMissing) {
    two_sections();
    UN_SOLVER::flags().run_failed = true;
    STEP_RESULTS_MISSING();
    // The steps after the failure update nothing: the missing values are not lifted to the
    // inverts nor replaced by the 8-byte stages.
    UPDATE_UNKNOWNS();
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    for (int k = 1; k <= 2; ++k) {
        // Section 2 started with a stage of 101.5 and a flow of 250, so finding -901 there shows
        // that real results were overwritten.
        EXPECT_EQ(m.Z_N(k), Real(-901)) << k;
        EXPECT_EQ(m.Z_N8(k), -901.0) << k;
        EXPECT_EQ(m.Q_N(k), Real(-901)) << k;
    }
}
