// The solver's message-file tables and its smaller rules: the iteration table from the report
// threshold on, the minimum-error warning, the extra upstream row, its latch and the assembly of
// a failed run, seasonal roughness across the new year, a storage area below its bottom, and a
// solution that left the property tables.
#include "reach_fixture.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "tovlib/calendar.hpp"
#include "unsteady/solver/block_lanes.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/step_update.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

using reach_test::Channel;

class SolverReports : public ::testing::Test {
protected:
    std::filesystem::path file;
    void SetUp() override {
        file = std::filesystem::temp_directory_path() /
               ("uns_solver_rep_" + std::to_string(::getpid()) + ".txt");
        rt::OpenOptions o;
        o.file = file.string();
        o.status = rt::OpenStatus::Replace;
        ASSERT_EQ(rt::open_unit(UNSTEADY_MESSAGE_UNIT, o), 0);
    }
    void TearDown() override {
        rt::close_unit(UNSTEADY_MESSAGE_UNIT, rt::CloseStatus::Delete);
        reach_test::reset_all();
        MOD_DATA.NADJ_SEAS_TBL_G.clear();
    }
    std::vector<std::string> lines() {
        rt::flush_units(UNSTEADY_MESSAGE_UNIT);
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

TEST_F(SolverReports, IterationTableFromTheThresholdOn) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    auto& set = MOD_UN_SETTINGS::store();
    set.diag_iterations = 5;
    UN_SOLVER::flags().time = 2;
    for (int k = 0; k <= 8; ++k) WRITE_MAX_CHANGES(k);
    const auto l = lines();
    // a blank line, the time window, a blank line, the column heading, rows 5 to 8
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[1], std::string(27, ' ') +
                        "Solving for Time Window =     1.83333    to      2.00000 Hours");
    EXPECT_EQ(l[3].substr(0, 11), "Iter  River");
    for (int k = 5; k <= 8; ++k) EXPECT_EQ(l[k - 1].substr(0, 3), "  " + std::to_string(k));
    EXPECT_NE(l[4].find("Test River"), std::string::npos) << l[4];
}

TEST_F(SolverReports, MinimumErrorWarningLongAndShortForms) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    INIT_SAVE_CHANGES_AT_MIN_ERROR();
    UN_ITER::store().XS_WSEL_ERR = 0.01f;
    SAVE_CHANGE_AT_MIN_ERR(3);
    UN_ITER::store().XS_WSEL_ERR = 0.02f;
    std::int32_t k = 20;
    USE_CHANGE_AT_MIN_ERR(1.5f, k, false);
    EXPECT_EQ(k, -3);
    auto l = lines();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[1],
              " !WARNING, AT TIME T =  1.50 USED COMPUTED CHANGES IN FLOW AND STAGE AT MINIMUM "
              "ERROR.  MINIMUM ERROR OCCURED DURING ITERATION  3.");
    UN_SOLVER::flags().unstable_iteration = true;
    k = 20;
    UN_ITER::store().XS_WSEL_ERR = 0.02f;
    USE_CHANGE_AT_MIN_ERR(1.5f, k, true); // short form, then the table row of iteration 3
    l = lines();
    EXPECT_EQ(l[3], " !WARNING, SOLUTION SOLVER WENT UNSTABLE DURING ITERATION   3");
    EXPECT_EQ(l[4], " USED COMPUTED CHANGES IN FLOW AND STAGE AT MINIMUM ERROR.  MINIMUM ERROR "
                    "OCCURED DURING ITERATION  3.");
    EXPECT_EQ(l.back().substr(0, 3), "  3");
}

TEST_F(SolverReports, ExtraUpstreamRowTakesInTheFirstContinuityRowUntilLatched) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    // the upstream boundary row needs room for the continuity row's columns
    sky_test::Entries e{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {6, 5}, {6, 6}};
    for (int k = 1; k < 3; ++k)
        for (int row = 2 * k; row <= 2 * k + 1; ++row)
            for (int col = 2 * k - 1; col <= 2 * k + 2; ++col) e.insert({row, col});
    auto labels = MOD_CCOMP::store().label;
    sky_test::build_profile(6, e, 3, 3, 0);
    auto& m = MOD_CCOMP::store();
    m.label = labels;
    for (int k = 1; k <= 3; ++k) m.XS_ROW(k) = 2 * k;
    SET_ITER(1);
    BUILD_MATRIX(1, 0, 0);
    EXPECT_TRUE(m.usb457_latch); // no reach marked: later calls do nothing
    const Real plain = SKYGET(1, 3);
    EXPECT_EQ(plain, 0.0f);
    m.usb457_latch = false;
    MOD_UN_BND::store().reach(1).extra_row = true;
    BUILD_MATRIX(1, 0, 0);
    EXPECT_FALSE(m.usb457_latch);
    EXPECT_FLOAT_EQ(SKYGET(1, 3), SKYGET(2, 3));        // the next section's flow
    EXPECT_FLOAT_EQ(SKYGET(1, 1), 1.0f + SKYGET(2, 1)); // the hydrograph row plus continuity

    // Once the run has failed nothing is solved again, and an assembly leaves the system as the
    // last solution's reduction left it: the reduced rows hold fill-in, which taken into the
    // extra row lands where that row has no room.
    GAUSSIAN_ELIMINATION();
    const std::vector<Real> sky(m.SKY.begin(), m.SKY.end()), rhs(m.RHS.begin(), m.RHS.end());
    UN_SOLVER::fail_run_at_this_step();
    BUILD_MATRIX(0, 0, 0);
    EXPECT_EQ(std::vector<Real>(m.SKY.begin(), m.SKY.end()), sky);
    EXPECT_EQ(std::vector<Real>(m.RHS.begin(), m.RHS.end()), rhs);
}

TEST_F(SolverReports, SeasonalRoughnessWrapsAcrossTheNewYear) {
    SeasonTable s;
    s.NPT = 2;
    s.MONTH(1) = 4;
    s.DAY(1) = 1;
    s.F(1) = 1.0f;
    s.MONTH(2) = 10;
    s.DAY(2) = 1;
    s.F(2) = 2.0f;
    MOD_DATA.NADJ_SEAS_TBL_G.assign(1, s);
    auto& u = UN_PROPS::store();
    u.year = 2006;
    // 1 January lies 92 days after 1 October 2005 and 90 days before 1 April 2006
    u.month = 1;
    u.day = 1;
    const double t1 = YMD_TO_DAYNUM(2005, 10, 1), t2 = YMD_TO_DAYNUM(2006, 4, 1),
                 t = YMD_TO_DAYNUM(2006, 1, 1);
    EXPECT_NEAR(CVAR_K_SEAS_FACTOR(1, 1), 2.0 + (1.0 - 2.0) * (t - t1) / (t2 - t1), 1e-5);
    u.month = 12;
    u.day = 1; // after the autumn point: towards next spring
    const double t3 = YMD_TO_DAYNUM(2006, 10, 1), t4 = YMD_TO_DAYNUM(2007, 4, 1),
                 tt = YMD_TO_DAYNUM(2006, 12, 1);
    EXPECT_NEAR(CVAR_K_SEAS_FACTOR(1, 1), 2.0 + (1.0 - 2.0) * (tt - t3) / (t4 - t3), 1e-5);
    u.month = 7;
    u.day = 1;
    const double t5 = YMD_TO_DAYNUM(2006, 7, 1);
    EXPECT_NEAR(CVAR_K_SEAS_FACTOR(1, 1), 1.0 + (t5 - t2) / (t3 - t2), 1e-5);
}

TEST_F(SolverReports, StorageAreaBelowItsBottomIsReported) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    STORAGE_ALLOC(1);
    auto& st = MOD_STORAGE::store();
    st.NSA = 1;
    st.SA_AREA(1) = 1000;
    st.SA_ZMIN(1) = 50;
    st.SA_Z_N8(1) = 49.5;
    st.SA_NAME(1) = "Low Pond";
    MD_CCOMP_INIT_NSA(1);
    UPDATE_UNKNOWNS();
    EXPECT_EQ(st.SA_VOLUME(1), 0.0f);
    const auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], "WARNING!  Water surface of     49.50 in Storage area: Low Pond         below "
                    "storage area invert of     50.00");
    EXPECT_EQ(l[2], "          Check all connections to the storage area for elevations below the "
                    "storage area minimum.");
}

// A stage beyond its table by more than the table's height (10 ft at least) fails the run at
// the step that reaches it, naming the first such section and where the first stage above a
// table stood; the step's stages are updated but none is taken into the running extremes, not
// even those of the sections before it. A stage just within the margin does not fail.
TEST_F(SolverReports, StageOffThePropertyTablesFailsTheRunBeforeTheExtremes) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, 100);
    auto& m = MOD_CCOMP::store();
    auto& f = UN_SOLVER::flags();
    MOD_UN_SETTINGS::store().error_limit = 10;
    UN_ITER::store().XS_WSEL_ERR = 0;
    f.time = 1.5f;
    f.date_text = "05MAR2006";
    // Section 2's table: its bed, 99.5 ft, to 119 rows of 0.1 ft above it, 111.4 ft; the
    // margin its 11.9 ft, so that its stages reach 123.3 ft.
    m.DZ(1) = 0.5f;
    m.DZ(2) = static_cast<Real>(123.2 - m.Z_N8(2));
    m.DZ(3) = 0.25f;
    UPDATE_UNKNOWNS();
    EXPECT_FALSE(f.run_failed);
    EXPECT_NEAR(m.Z_MAX(2), 123.2, 1e-3);
    EXPECT_TRUE(lines().empty());
    // The step before went above the table at section 2 first.
    UN_PROPS::store().first_above_section = 2;
    UN_PROPS::store().first_above_stage = 112.5f;
    UN_PROPS::store().first_above_when = "05MAR2006   0130";

    const double before = m.Z_N8(1);
    f.time = 2.5f;
    m.DZ(1) = 0.5f;
    m.DZ(2) = 0.2f; // 123.4 ft
    m.DZ(3) = 500;  // beyond its table too, and after section 2
    UPDATE_UNKNOWNS();
    EXPECT_TRUE(f.run_failed);
    EXPECT_FLOAT_EQ(f.failure_time, 2.5f);
    EXPECT_EQ(MOD_UN_SETTINGS::store().max_iterations, 0);
    EXPECT_NEAR(m.Z_N8(1), before + 0.5, 1e-9); // updated,
    EXPECT_NEAR(m.Z_MAX(1), before, 1e-4);      // not taken
    EXPECT_NEAR(m.Z_MAX(2), 123.2, 1e-3);
    EXPECT_FLOAT_EQ(m.T_Z_MAX(1), 1.5f);
    EXPECT_FLOAT_EQ(m.T_Q_MAX(3), 1.5f);
    const auto l = lines();
    ASSERT_EQ(l.size(), 6u);
    // The message file's lines are list-directed: they start with a blank.
    EXPECT_EQ(l[1], " WARNING! Matrix Solution Aborted.");
    EXPECT_EQ(l[2].substr(0, 26), " The water surface 123.40 ");
    const std::string why = " lies beyond its table, 99.50 to 111.40, by more than its height "
                            "(10 feet or metres at least) at   05MAR2006";
    EXPECT_EQ(l[3].substr(0, why.size()), why);
    const std::string first = " First above its table: W.S. 112.50 at ";
    EXPECT_EQ(l[4].substr(0, first.size()), first) << l[4];
    EXPECT_NE(l[4].find(", 05MAR2006 0130"), std::string::npos) << l[4];
}

// The sections are checked a stretch at a time (by AVX2 and by the plain instructions): the
// section named is the first beyond its table wherever it lies, at either end of a stretch or in
// the last, shorter one; a stage within the margin in the same stretch fails nothing.
TEST_F(SolverReports, TheFirstSectionOffItsTableWhereverItLies) {
    Channel c;
    c.sections = 600; // stretches of 256, 256 and 88 sections
    auto& m = MOD_CCOMP::store();
    auto& f = UN_SOLVER::flags();
    for (const bool plain : {false, true})
        for (const int first : {1, 255, 256, 257, 512, 513, 599, 600}) {
            const std::string what =
                "section " + std::to_string(first) + (plain ? ", plain instructions" : "");
            reach_test::build(c, 100);
            reach_test::set_state(c, 2.0, 100);
            MOD_UN_SETTINGS::store().error_limit = 10;
            UN_ITER::store().XS_WSEL_ERR = 0;
            LANES::record().plain_lanes = plain;
            f.run_failed = false;
            f.time = 1.5f;
            f.date_text = "05MAR2006";
            ASSERT_EQ(rt::close_unit(UNSTEADY_MESSAGE_UNIT, rt::CloseStatus::Delete), 0);
            rt::OpenOptions o;
            o.file = file.string();
            o.status = rt::OpenStatus::Replace;
            ASSERT_EQ(rt::open_unit(UNSTEADY_MESSAGE_UNIT, o), 0);
            // A section near the first, in its stretch, stands just within the margin above
            // its table; the first beyond stands at a stage of its own above its margin, a
            // later one beyond it too.
            auto top_of_margin = [](int k) {
                double low = 0, high = 0;
                EXPECT_TRUE(section_table_range(k, low, high));
                return high + std::max(high - low, 10.0);
            };
            const int within = first > 1 ? first - 1 : first + 1;
            m.DZ(within) = static_cast<Real>(top_of_margin(within) - 0.05 - m.Z_N8(within));
            // (a stage of two decimals and a little more: no rounding of the reals moves it)
            const double z =
                std::round((top_of_margin(first) + 1 + first / 100.0) * 100) / 100 + 0.002;
            m.DZ(first) = static_cast<Real>(z - m.Z_N8(first));
            if (first < c.sections) m.DZ(c.sections) = 500;
            UPDATE_UNKNOWNS();
            EXPECT_TRUE(f.run_failed) << what;
            const auto l = lines();
            ASSERT_GE(l.size(), 3u) << what;
            const std::string surface = " The water surface " + rt::format("(F0.2)", z) + " at ";
            EXPECT_EQ(l[2].substr(0, surface.size()), surface) << what << ": " << l[2];
            reach_test::reset_all();
        }
    LANES::record().plain_lanes = false;
}

} // namespace
