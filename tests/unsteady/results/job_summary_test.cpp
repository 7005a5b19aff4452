// The job summary at the head of the message file, against lines laid out here from the
// table's formats (column positions counted from 1).
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/results/job_summary.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

// Runs WRJOB on settings held in the modules and compares the text it sends to messages.txt with
// lines built here by column position. The fixture resets the modules, opens the scratch units and
// fills in a small run; a test may change some settings before it calls WRJOB. written() then
// closes the units and reads the lines back. Trailing blanks are dropped from both sides, so a
// comparison fixes the column where a value starts but not any padding after it.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
// " text ==> " continued at column `col` with `value`.
std::string at(const std::string& text, int col, const std::string& value, bool arrow = true) {
    std::string s = " " + text + (arrow ? " ==> " : "");
    // Padding to col - 1 characters puts the value at column col. " Print Detailed Output ==> "
    // has 27 characters and grows to 66, so NO stands in columns 67 and 68. A text longer than col
    // - 1 would be cut here.
    s.resize(static_cast<std::size_t>(col - 1), ' ');
    return rtrim(s + value);
}

class JobSummary : public ::testing::Test {
protected:
    void SetUp() override {
        // Module state outlives a test. The submergence exponents expected as 0.00 are not set
        // below, so they depend on this reset.
        rt::reset_all_modules();
        open_all();
        auto& s = MOD_UN_SETTINGS::store();
        s.start_month = 3;
        s.start_day = 15;
        s.start_year = 2006;
        s.start_hour = 13.5;
        s.theta = 1;
        s.theta_warmup = 1;
        US_CLOCK::data().computation_interval = 0.25;
        s.warmup_dt = 0.5; // larger than the step: the step is printed
        s.hydro_interval = 1;
        s.profile_interval = 6;
        s.end_of_run = 48;
        s.lateral_stability = 2;
        s.inline_stability = 1.5f;
        s.z_tolerance = 0.02f;
        s.sa_z_tolerance = 0.05f;
        // A tolerance this large counts as no flow tolerance: the summary then says No and has no
        // Flow Tolerance line.
        s.q_tolerance = 3e38f;
        s.max_iterations = 20;
        s.warmup_steps = 10;
        s.friction_option = 4;
        auto& c = MOD_CCOMP::store();
        c.N = 3;
        c.DIAG.resize(3);
        c.LEFT_WIDTH.resize(3);
        // The skyline length expected in the last line is 12, which is this 10 plus the left width
        // of 2 in the same row.
        c.DIAG(3) = 10;
        c.LEFT_WIDTH(3) = 2;
    }
    void TearDown() override { remove_all(); }

    static std::vector<std::string> written() {
        // The units are closed first so that buffered text is in the file before it is read. WRJOB
        // must therefore have run already.
        close_all();
        std::vector<std::string> out;
        for (const auto& l : lines("messages.txt")) out.push_back(rtrim(l));
        return out;
    }
};

TEST_F(JobSummary, EnglishRunWithoutFlowToleranceOrRestart) {
    WRJOB();
    const std::vector<std::string> want{
        "",
        "",
        std::string(18, ' ') + "Unsteady Flow Control Parameters",
        "",
        at("Starting Date and Time", 66, " 3/15/2006 AT 13.50"),
        at("Print Detailed Output", 67, "NO"),
        at("Implicit Weighting Factor, THETA", 64, "   1.00"),
        at("Implicit Weighting Factor during warmup, THETA WARMUP", 64, "   1.00"),
        "",
        at("Computational Time Step in Hours", 63, "    0.2500"),
        at("Computational Time Step during Initialization in Hours", 63, "    0.2500"),
        "",
        at("Time Increment for Writing Hydrographs in Hours ", 63, "    1.0000"),
        at("Time Interval Between Instantaneous Profiles in Hours", 64, "   6.00"),
        at("Time to Stop Computations in Hours", 62, "    48.000"),
        " Time in Hours to write Restart File",
        "",
        at("Lateral Structure Flow Stability Factor", 64, "   2.00"),
        at("Lateral Weir Submergence Integration Exponent", 64, "   0.00"),
        at("Lateral Gate Submergence Integration Exponent", 64, "   0.00"),
        at("Inline Structure Stability Factor", 64, "   1.50"),
        at("Inline Weir Submergence Integration Exponent", 64, "   0.00"),
        at("Inline Gate Submergence Integration Exponent", 64, "   0.00"),
        "",
        at("Elevation Tolerance", 64, "   0.020"),
        at("Storage Cell Elevation Tolerance", 64, "   0.050"),
        at("Use Flow Tolerance", 67, "No"),
        "",
        at("Maximum Number of Iterations", 62, "     20"),
        at("Number of Initialization Time Steps", 62, "     10"),
        at("Initial Conditions File will be read", 67, "NO"),
        "",
        at("Reach Friction Slope ==> ", 64, "Harmonic Mean Friction Slope", false),
        "",
        "",
        " The required length of the skyline vector for this problem is     12",
    };
    // The whole file is compared, so a line too many, a missing line or a changed order fails as
    // well. With no restart time set, the restart label stands alone.
    EXPECT_EQ(written(), want);
}

TEST_F(JobSummary, MetricTolerancesAndRestartTime) {
    auto& s = MOD_UN_SETTINGS::store();
    s.q_tolerance = 0.5f;
    s.restart_time = 12.5f;
    s.ic_switch = true;
    s.friction_option = 0;
    // Tolerances are stored in feet and CFS and printed multiplied by these factors: 0.02 * 0.3048
    // gives 0.006, and 0.5 * 0.028317 gives 0.014.
    UN_SOLVER::flags().length_factor = 0.3048f;
    UN_SOLVER::flags().flow_factor = 0.028317f;
    WRJOB();
    const auto l = written();
    auto has = [&](const std::string& line) {
        // Looks for an exact whole line at any position, so this test does not check the order of
        // lines.
        return std::find(l.begin(), l.end(), line) != l.end();
    };
    EXPECT_TRUE(has(at("Time in Hours to write Restart File", 62, "   12.5000", false)));
    EXPECT_TRUE(has(at("Elevation Tolerance", 64, "   0.006")));
    EXPECT_TRUE(has(at("Use Flow Tolerance", 67, "Yes")));
    EXPECT_TRUE(has(at("Flow Tolerance", 62, "     0.014")));
    EXPECT_TRUE(has(at("Initial Conditions File will be read", 67, "YES")));
    EXPECT_TRUE(has(at("Reach Friction Slope ==> ", 64, "Program Selects", false)));
}

} // namespace
