// Ungaged-inflow estimation: the gained volume after each step, the centred moving average of a
// hand-worked series, the convergence test and the spreading over the members with lag, limits
// and accumulation, and the Tov file of the estimate.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/ungaged.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

std::vector<float> values(const Vec1<float>& v, int n) {
    std::vector<float> out;
    for (int i = 1; i <= n; ++i) out.push_back(v(i));
    return out;
}

// Seven hourly steps from time 0 whose gained flows are 10, 10, 20, 20, 30, 30, 30.
struct Series {
    Vec1<float> time;
    UngagedArea area;
    Series() {
        const double dq[] = {10, 10, 20, 20, 30, 30, 30};
        time.resize(7);
        area.volume.resize(7);
        double v = 0;
        for (int i = 1; i <= 7; ++i) {
            time(i) = static_cast<float>(i - 1);
            v += dq[i - 1] * 3600.0;
            area.volume(i) = v;
        }
        area.window = 2;
        area.output_interval = 1;
        area.nvals = 4;
        area.estimate.resize(4);
    }
};

class Ungaged : public ::testing::Test {
protected:
    void SetUp() override { US_UNGAGED::data.reset(); }
};

} // namespace

TEST_F(Ungaged, GainedVolumeIsAccumulatedAfterEveryStep) {
    US_UNGAGED::Module& g = US_UNGAGED::data();
    g.areas = 1;
    g.step_time.resize(3);
    g.area.resize(1);
    g.area(1).volume.resize(3);
    g.area(1).gage_point = 5;
    g.area(1).next_point = 6;
    US_UNGAGED::data().point_flow = [](int p) { return p == 6 ? 112.0f : 100.0f; };
    UNGAGED_UPDATE(0.0f, 0.5);
    UNGAGED_UPDATE(0.5f, 0.5);
    EXPECT_EQ(g.stored, 2);
    EXPECT_EQ(values(g.step_time, 2), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_DOUBLE_EQ(g.area(1).volume(1), 12 * 0.5 * 3600);
    EXPECT_DOUBLE_EQ(g.area(1).volume(2), 2 * 12 * 0.5 * 3600);
}

TEST_F(Ungaged, EstimateIsTheCentredAverageOfTheGainedVolume) {
    Series s;
    UNGAGED_Q_PRE_DIVY(s.area, s.time, 7);
    // Worked by hand: windows [0,1], [0,2] (still ending at the first step past 1 hour),
    // [1,3] (from the step before 1 hour), and the last value repeated.
    EXPECT_EQ(values(s.area.estimate, 4), (std::vector<float>{10, 5, 15, 15}));
}

TEST_F(Ungaged, EstimateOfARunShorterThanHalfTheWindowStaysWithinTheStoredSteps) {
    Series s;
    s.area.window = 100; // no stored step reaches half the window
    UNGAGED_Q_PRE_DIVY(s.area, s.time, 7);
    for (float e : values(s.area.estimate, 4)) EXPECT_TRUE(std::isfinite(e));
    EXPECT_FLOAT_EQ(s.area.estimate(1), static_cast<float>((540000.0 - 36000.0) / (50 * 3600)));
}

TEST_F(Ungaged, ConvergenceIsTheRootMeanSquareOfTheEstimate) {
    US_UNGAGED::Module& g = US_UNGAGED::data();
    Series s;
    UNGAGED_Q_PRE_DIVY(s.area, s.time, 7); // rms = sqrt(575 / 4) = 11.99
    g.converged = true;
    g.tolerance = 12.0f;
    UNGAGED_Q_CHECK(s.area);
    EXPECT_TRUE(s.area.converged);
    EXPECT_TRUE(g.converged);
    g.tolerance = 11.9f;
    UNGAGED_Q_CHECK(s.area);
    EXPECT_FALSE(s.area.converged);
    EXPECT_FALSE(g.converged);
}

TEST_F(Ungaged, EstimateIsSpreadWithLagAndLimitsAndAccumulates) {
    US_UNGAGED::Module& g = US_UNGAGED::data();
    g.lateral.resize(2);
    g.gaged_laterals = 3;
    g.ungaged_laterals = 2;
    Series s;
    UNGAGED_Q_PRE_DIVY(s.area, s.time, 7); // 10, 5, 15, 15
    s.area.members.resize(2);
    s.area.members(1) = {1, 0.5f, 1.5f, 0.0f, 7.0f, "Creek"};
    s.area.members(2) = {2, 0.25f, 10.0f, 0.0f, 1.0f, "Ditch"}; // lag beyond the estimate
    UNGAGED_Q_DISRT(s.area, 77);                                // no message file open
    const LateralSeries& a = g.lateral(1);
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.points, 4);
    EXPECT_EQ(values(a.time, 4), (std::vector<float>{0, 1, 2, 3}));
    // Shifted by one interval, held below 7; the tail takes the last value without limits.
    EXPECT_EQ(values(a.flow, 4), (std::vector<float>{2.5f, 7, 7, 7.5f}));
    EXPECT_EQ(values(g.lateral(2).flow, 4), (std::vector<float>{3.75f, 3.75f, 3.75f, 3.75f}));
    EXPECT_EQ(g.laterals_in_use, 5);
    // A second iteration adds to the first.
    UNGAGED_Q_DISRT(s.area, 77); // no message file open
    EXPECT_EQ(values(a.flow, 4), (std::vector<float>{5, 7, 7, 7.5f}));
}

TEST_F(Ungaged, EstimateIsNotStoredWithoutATovFileOfTheRun) {
    rt::reset_all_modules();
    US_UNGAGED::data().areas = 1;
    UNGAGED_TOV();
    ASSERT_EQ(shell_test::shown_lines().size(), 1u);
    EXPECT_NE(shell_test::shown_lines()[0].find("not stored"), std::string::npos);
    rt::reset_all_modules();
}

TEST_F(Ungaged, EstimateIsStoredInTheTovFileOfTheRun) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pavo_ungaged_" + std::to_string(getpid()));
    fs::create_directories(dir);
    rt::reset_all_modules();
    MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    set.tov_file_name = (dir / "proj.tov").string();
    set.start_date_text = "15MAR2006";
    set.start_time_text = "0000";
    set.hydro_interval = 1.0;
    US_UNGAGED::Module& g = US_UNGAGED::data();
    g.areas = 1;
    g.f_part = "UNGAGED";
    g.lateral.resize(1);
    g.area.resize(1);
    Series s;
    UNGAGED_Q_PRE_DIVY(s.area, s.time, 7);
    s.area.members.resize(1);
    s.area.members(1) = {1, 1.0f, 0.0f, 0.0f, 1000.0f, "Creek"};
    UNGAGED_Q_DISRT(s.area, 77);
    g.area(1) = s.area;
    UNGAGED_TOV();
    EXPECT_TRUE(shell_test::shown_lines().empty());
    EXPECT_TRUE(fs::exists(dir / "proj.tov"));
    EXPECT_GT(fs::file_size(dir / "proj.tov"), 0u);
    rt::close_unit(99);
    fs::remove_all(dir);
    fs::remove("TOV.MSG");
    rt::reset_all_modules();
}
