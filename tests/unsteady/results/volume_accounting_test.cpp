// The water balance against closed forms: a prismatic reach whose volume is width x depth x
// length, filled by known boundary flows, and a reach run by the network solver.
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "../solver/reach_fixture.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/time_step.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;
using reach_test::Channel;

constexpr double ACRE = 43560;
// The section properties keep 0.001 square feet of overbank area at every stage, so a reach of
// 5000 feet holds about 1.1e-4 acre-feet more than the channel alone.
constexpr double OVERBANK_FLOOR = 2e-4;

class Volumes : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        open_all();
    }
    void TearDown() override { remove_all(); }

    // The values of the message-file row that follows the row starting with `heading`.
    static std::vector<double> row_after(const std::vector<std::string>& l,
                                         const std::string& heading, int skip = 1) {
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i].find(heading) != std::string::npos && i + 1 + skip < l.size())
                return numbers(l[i + 1 + skip]);
        return {};
    }
};

void set_depth(const Channel& c, double y, double q_up, double q_down) {
    reach_test::set_state(c, y, q_up);
    MOD_CCOMP::store().Q_N(c.sections) = static_cast<Real>(q_down);
}

TEST_F(Volumes, PrismaticReachFilledByKnownFlows) {
    const Channel c;
    reach_test::build(c, 600);
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    const double length = c.spacing * (c.sections - 1);
    const double y0 = 2.0, q_in = 600, q_out = 400;
    const int steps = 6;
    set_depth(c, y0, q_in, q_out);
    STARTING_VOLUME();
    const auto& v = VOLUME_ACCOUNTING::sums();
    EXPECT_NEAR(v.start_reach, c.width * y0 * length / ACRE, OVERBANK_FLOOR);
    EXPECT_EQ(v.start_storage, 0);

    for (int i = 0; i < steps; ++i) INFLOW_ACCOUNTING();
    const double seconds = steps * 600.0;
    EXPECT_NEAR(v.us_inflow, q_in * seconds / ACRE, 1e-4);
    EXPECT_NEAR(v.ds_outflow, q_out * seconds / ACRE, 1e-4);
    EXPECT_EQ(v.lateral, 0);
    EXPECT_EQ(v.diversions, 0);
    EXPECT_EQ(v.groundwater, 0);

    // The depth the stored water reaches: the inflow less the outflow spread over the reach.
    const double y1 = y0 + (q_in - q_out) * seconds / (c.width * length);
    set_depth(c, y1, q_in, q_out);
    FINAL_VOLUME_ACCOUNTING();
    EXPECT_NEAR(v.final_reach, c.width * y1 * length / ACRE, OVERBANK_FLOOR);
    close_all();

    const auto l = lines("messages.txt");
    bool heading = false;
    for (const auto& s : l)
        if (s == std::string(17, ' ') + "Volume Accounting in Acre Feet") heading = true;
    EXPECT_TRUE(heading);
    const auto flux = row_after(l, "US Inflow");
    ASSERT_EQ(flux.size(), 5u);
    EXPECT_EQ(flux[0], std::round(q_in * seconds / ACRE));
    EXPECT_EQ(flux[2], std::round(q_out * seconds / ACRE));
    const auto storage = row_after(l, "Starting Reach");
    ASSERT_EQ(storage.size(), 4u);
    EXPECT_EQ(storage[0], std::round(c.width * y0 * length / ACRE));
    EXPECT_EQ(storage[2], std::round(c.width * y1 * length / ACRE));
    const auto error = row_after(l, "Percent Error", 2);
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[0], 0);
    EXPECT_NEAR(error[1], 0, 1e-3);
}

TEST_F(Volumes, MetricTableAndNoBaseForThePercentage) {
    const Channel c;
    reach_test::build(c, 0);
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    // A dry reach with nothing flowing: the percentage has no base and shows 0.
    set_depth(c, 0, 0, 0);
    STARTING_VOLUME();
    INFLOW_ACCOUNTING();
    VOLUME_ACCOUNTING::hooks().metric = true;
    FINAL_VOLUME_ACCOUNTING();
    close_all();
    const auto l = lines("messages.txt");
    bool heading = false;
    for (const auto& s : l)
        if (s.find("Volume Accounting in 1000 m^3") != std::string::npos) heading = true;
    EXPECT_TRUE(heading);
    const auto error = row_after(l, "Percent Error", 2);
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[1], 0);
    for (const auto& s : l) EXPECT_EQ(s.find("NaN"), std::string::npos) << s;
}

int one() {
    return 1;
}
bool yes(int) {
    return true;
}
Real fifty(int) {
    return 50;
}
Real minus_twenty(int) {
    return -20;
}

TEST_F(Volumes, DiversionsAndGroundwaterTerms) {
    const Channel c;
    reach_test::build(c, 0);
    US_CLOCK::data().step_in_force = {1, 3600};
    set_depth(c, 1, 0, 0);
    auto& h = VOLUME_ACCOUNTING::hooks();
    h.lateral_count = one;
    h.lateral_diverts = yes;
    h.lateral_flow = fifty;
    h.pump_count = one;
    h.pump_diverts = yes;
    h.pump_flow = fifty;
    h.groundwater_count = one;
    h.groundwater_flow = minus_twenty;
    MOD_UN_BND::store().total_lateral_inflow = 10;
    INFLOW_ACCOUNTING();
    const auto& v = VOLUME_ACCOUNTING::sums();
    EXPECT_NEAR(v.diversions, -100 * 3600 / ACRE, 1e-5);
    // Seepage of -20 cfs: the ground feeds the river, a negative loss to the ground.
    EXPECT_NEAR(v.groundwater, -20 * 3600 / ACRE, 1e-5);
    EXPECT_NEAR(v.lateral, 10 * 3600 / ACRE, 1e-5);
    LOSS_ACCOUNTING(100);
    EXPECT_NEAR(v.diversions, 0, 1e-5);
}

TEST(Cyesno, Texts) {
    std::string t;
    int n = 0;
    CYESNO(t, n, true);
    EXPECT_EQ(t, "YES");
    CYESNO(t, n, false);
    EXPECT_EQ(t, "NO ");
    EXPECT_EQ(n, 3);
}

TEST_F(Volumes, SolvedReachKeepsItsBalance) {
    const Channel c;
    reach_test::build(c, 500);
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    const double y = reach_test::normal_depth(c, 500);
    reach_test::set_state(c, y, 500);
    STARTING_VOLUME();
    auto& b = MOD_UN_BND::store();
    for (int i = 1; i <= 36; ++i) {
        b.hydro(1).flow = static_cast<Real>(500 + 300 * std::sin(3.14159265 * i / 36));
        reach_test::step(static_cast<float>(i) / 6);
        INFLOW_ACCOUNTING();
    }
    FINAL_VOLUME_ACCOUNTING();
    const auto& v = VOLUME_ACCOUNTING::sums();
    const double net = v.us_inflow - v.ds_outflow;
    const double change = v.final_reach - v.start_reach;
    EXPECT_GT(v.us_inflow, v.ds_outflow);
    EXPECT_NEAR(change, net, 1e-3 * (v.start_reach + v.us_inflow));
}

} // namespace

// A repeated step and a restart file carry the run's own totals: what the step save restores
// is what the balance adds up.
TEST(VolumeTotals, StepSaveReachesTheBalanceSums) {
    rt::reset_all_modules();
    US_STATE::install_accounting_totals();
    const float values[US_STATE::TOTALS] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    for (int k = 1; k <= US_STATE::TOTALS; ++k) US_STATE::accounting_total(k) = values[k - 1];
    const VOLUME_ACCOUNTING::Sums& s = VOLUME_ACCOUNTING::sums();
    EXPECT_EQ(s.groundwater, 1.5f);
    EXPECT_EQ(s.us_inflow, 2.5f);
    EXPECT_EQ(s.lateral, 3.5f);
    EXPECT_EQ(s.diversions, 4.5f);
    EXPECT_EQ(s.ds_outflow, 5.5f);
    US_STATE::hooks.reset();
}
