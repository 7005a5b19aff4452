// The per-step output: the output-time test, the hydrograph records of scratch.001 and the
// profile blocks of scratch.023 read back from their layouts, and the preset of the best
// result values.
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "shell/model/mod_tov_best.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace scratch_test;

// Puts the run at a chosen time, calls the per-step output and reads back what it wrote. The
// fixture holds one reach of three cross sections and two hydrograph locations; at() sets the time
// and the step, WRITE_PROF then appends to scratch.001 and scratch.023, and the units are closed
// before the files are read. The output-time test and the preset of the best values are checked on
// their own, without files. A value of -901 marks a missing or not yet computed result in both the
// profiles and the best set.
TEST(WriteToTov, RecordsTheStepsAroundEveryHydrographTime) {
    struct Case {
        double interval, step, T;
        bool expected;
    };
    // Steps of 7 s around the output time of 5 minutes; hourly steps with 2-hour output.
    const double s7 = 7.0 / 3600;
    // A time counts when it lies less than one step from an output time, on either side. With 7 s
    // steps, 42 steps are 294 s and 43 are 301 s, both within 7 s of 300 s, but 41 are 287 s, 13 s
    // away. A distance of exactly one step does not count: 3 h is one step from 2 h and from 4 h.
    // Negative times are refused, and an interval of 0 accepts the time given.
    const Case cases[] = {
        {0.25, 0.25, -0.25, false},     {0.0, 0.25, 5.25, true},
        {1.0 / 12, s7, 42 * s7, true},  {1.0 / 12, s7, 43 * s7, true},
        {1.0 / 12, s7, 41 * s7, false}, {2.0, 1.0, 3.0, false},
        {2.0, 1.0, 4.0, true},          {2.0, 0.5, 3.0, false},
    };
    for (const Case& c : cases) {
        MOD_UN_SETTINGS::store.reset();
        MOD_UN_SETTINGS::store().hydro_interval = c.interval;
        MOD_US_TIME::data.reset();
        US_CLOCK::data().computation_interval = c.step;
        EXPECT_EQ(WRITE_TO_TOV(c.T), c.expected) << "interval " << c.interval << " T " << c.T;
    }
}

class StepOutput : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        open_all();
        // Sizes the arrays for three sections, so it has to come before the values are stored.
        MD_CCOMP_INIT_NCS(3, 3, 0);
        auto& c = MOD_CCOMP::store();
        const float z[] = {101.5f, 101.25f, 100.75f}, q[] = {500, 480, 470};
        // The labels differ in length so that the profile shows the padding: 1000.5 comes back
        // filled with blanks to eight characters.
        const char* st[] = {"    1200", "    1100", "1000.5"};
        for (int k = 1; k <= 3; ++k) {
            c.Z_N(k) = z[k - 1];
            c.Q_N(k) = q[k - 1];
            c.station_label(k) = st[k - 1];
        }
        ALLOC_CBND(1);
        auto& b = MOD_CBND::store();
        b.ICSU(1) = 1;
        b.ICSD(1) = 3;
        b.REACH_LABEL(1) = "Main River Upper";
        ALLOC_HY(2);
        HY_KIRO::store().HY_NODE(1) = 7;
        HY_KIRO::store().HY_NODE(2) = 9;
        ALLOC_NODE2ICS(9);
        // The first location leads to section 3 and the second to section 1. The record must
        // follow the order of the locations, so a writer that went by section would fail.
        MOD_KIRO::store().NODE_XS(7) = 3;
        MOD_KIRO::store().NODE_XS(9) = 1;
        auto& s = MOD_UN_SETTINGS::store();
        s.hydro_interval = 0.5;
        s.profile_interval = 1.0;
        s.plan_id = "Plan 1";
        s.start_hour = 12.0;
        RunCalendar& cal = US_CLOCK::data().current;
        cal.year = 2006;
        cal.month = 3;
        cal.day = 15;
    }
    void TearDown() override { remove_all(); }
    // The time loop's level just solved, T hours, after steps of STEP hours.
    static void at(double T, double step = 0.25) {
        // The time is kept twice, as a float and as a double, and both have to agree.
        MOD_US_TIME::Module& m = MOD_US_TIME::data();
        m.t = static_cast<float>(T);
        m.t_n = T;
        US_CLOCK::data().computation_interval = step;
    }
};

TEST_F(StepOutput, HydrographRecordAndProfilesAtAWholeHour) {
    at(3.0);
    // A time of day within seconds of a whole hour is set to that hour, and the record and the
    // profile then both show 15:00.
    US_CLOCK::data().current.time_of_day = 15.0 - 3.0 / 3600; // three seconds short of 15 h
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A value that is not a number is to appear as -901 in the profile, with the solver's own
    // array unchanged.
    MOD_CCOMP::store().Z_N(2) = nan;
    WRITE_PROF(2006, 3, 15);
    EXPECT_EQ(US_CLOCK::data().current.time_of_day, 15.0);
    EXPECT_TRUE(std::isnan(MOD_CCOMP::store().Z_N(2))) << "the solver's state is left alone";
    close_all();

    const auto r = records("scratch.001");
    ASSERT_EQ(r.size(), 1u);
    // Five words of time and date, then a stage and a flow of 4 bytes each for two locations.
    ASSERT_EQ(r[0].size(), 20u + 16u);
    EXPECT_EQ(r4(r[0], 1), 3.0f);
    EXPECT_EQ(i4(r[0], 2), 15);
    EXPECT_EQ(r4(r[0], 3), 15.0f);
    EXPECT_EQ(i4(r[0], 4), 3);
    EXPECT_EQ(i4(r[0], 5), 2006);
    EXPECT_EQ(r4(r[0], 6), 100.75f); // location 1 at section 3
    EXPECT_EQ(r4(r[0], 7), 470.0f);
    EXPECT_EQ(r4(r[0], 8), 101.5f); // location 2 at section 1
    EXPECT_EQ(r4(r[0], 9), 500.0f);

    const auto l = lines("scratch.023");
    // Two blocks of 6 parts, units, count, 3 labels and the values.
    ASSERT_GE(l.size(), 2u * 12u);
    auto rtrim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    EXPECT_EQ(l[0].size(), 511u);
    EXPECT_EQ(rtrim(l[0]), "Main River Upper");
    EXPECT_EQ(l[1], " ");
    EXPECT_EQ(l[2], "LOCATION-ELEV");
    EXPECT_EQ(l[3], " ");
    EXPECT_EQ(l[4], "15MAR2006 1500      ");
    EXPECT_EQ(rtrim(l[5]), "Plan 1");
    EXPECT_EQ(rtrim(l[6]), "MILES    FEET");
    EXPECT_EQ(numbers(l[7]), std::vector<double>{3});
    EXPECT_EQ(l[8], "    1200");
    EXPECT_EQ(l[9], "    1100");
    EXPECT_EQ(l[10], "1000.5  ");
    std::size_t at = 11;
    std::vector<double> values;
    // The values may be spread over several lines, so lines are read until three values are found.
    // Then at is the first line of the flow block, whose parts have the same offsets as those of
    // the elevation block.
    while (values.size() < 3 && at < l.size()) {
        const auto v = numbers(l[at++]);
        values.insert(values.end(), v.begin(), v.end());
    }
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], 101.5, 1e-4);
    EXPECT_EQ(values[1], -901.0);
    EXPECT_NEAR(values[2], 100.75, 1e-4);
    EXPECT_EQ(l.at(at + 2), "LOCATION-FLOW");
    EXPECT_EQ(rtrim(l.at(at + 6)), "MILES    CFS");
}

TEST_F(StepOutput, OffTheHourNeitherRoundsNorWritesAProfile) {
    at(3.25);
    US_CLOCK::data().current.time_of_day = 15.25 - 3.0 / 3600;
    MOD_UN_SETTINGS::store().hydro_interval = 1.0;
    WRITE_PROF(2006, 3, 15);
    // Exact equality, since the value must not be touched: three seconds short of a quarter hour
    // is not rounded, unlike three seconds short of a full hour.
    EXPECT_EQ(US_CLOCK::data().current.time_of_day, 15.25 - 3.0 / 3600);
    close_all();
    EXPECT_TRUE(records("scratch.001").empty()); // a whole step from either hour
    EXPECT_TRUE(lines("scratch.023").empty());
}

TEST_F(StepOutput, NegativeTimesAndMonthlyModeWriteNoProfile) {
    at(-1.0);
    WRITE_PROF(2006, 3, 15);
    // With this interval profiles go by calendar month. The call at time 0 moves the target from
    // 15 March to 15 April 2006 and writes no profile yet.
    MOD_UN_SETTINGS::store().profile_interval = 744.0;
    at(0.0);
    US_CLOCK::data().current.time_of_day = 12.0;
    WRITE_PROF(2006, 3, 15);
    const auto& o = UN_STEP_OUTPUT::store();
    EXPECT_EQ(o.target_year, 2006);
    EXPECT_EQ(o.target_month, 4);
    EXPECT_EQ(o.target_day, 15);
    close_all();
    // The call at -1 h wrote no hydrograph record.
    EXPECT_EQ(records("scratch.001").size(), 1u); // only t = 0
    EXPECT_TRUE(lines("scratch.023").empty());
}

TEST_F(StepOutput, RepeatedPassReplacesTheTimeRecords) {
    unsigned char header[60] = {};
    // Marks the header, so that the check at the end can tell it survived the restart.
    header[0] = 30; // a header record of 15 words
    rt::write_unformatted(UN_SCRATCH::HYDROGRAPHS, header, sizeof header);
    MOD_UN_SETTINGS::store().profile_interval = 0;
    for (double t : {0.0, 0.5, 1.0}) {
        at(t, 0.5);
        WRITE_PROF(2006, 3, 15);
    }
    const unsigned char conn[36] = {};
    rt::write_unformatted(2000, conn, sizeof conn);
    // Goes back to just after the header in scratch.001 and to the start of the connection file,
    // so later writes replace the three time records and the 36-byte record.
    RESTART_OUTPUTS();
    at(0.0, 0.5);
    // Section 3 belongs to the first location, so this stage shows up in word 6 and tells the
    // repeated record at time 0 from the first one.
    MOD_CCOMP::store().Z_N(3) = 99.0f;
    WRITE_PROF(2006, 3, 15);
    const unsigned char again[8] = {};
    rt::write_unformatted(2000, again, sizeof again);
    close_all();
    const auto r = records("scratch.001");
    ASSERT_EQ(r.size(), 2u) << "the header and the repeated pass's first record";
    EXPECT_EQ(r[0][0], 30);
    EXPECT_EQ(r4(r[1], 1), 0.0f);
    EXPECT_EQ(r4(r[1], 6), 99.0f);
    // The connection records of the repeated pass replace those of the first.
    const auto c = records("scratch.004");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].size(), 8u);
}

TEST(UTov, PresetsOnlyTheValueSlotsOfTheBestSet) {
    rt::reset_all_modules();
    MOD_TOV_ALLOC(1, 1, 1, 1, 1);
    TovSet& b = MOD_TOV_BEST.best;
    TovSummary& s = b.summary(1);
    // 7 is a filler: a field that still holds it after U_TOV was not preset.
    s.hw_stage = s.tw_stage = s.total_flow = s.value_4 = 7;
    s.int_7 = 3;
    TovInline& in = b.inl(1);
    for (int w = 1; w <= 40; ++w) in.gate(w) = 7;
    in.n_gate = 2;
    in.breach_1 = in.piping = in.piping_flow = in.total_flow = in.weir_flow = 7;
    in.breach_2_4(1) = in.breach_2_4(2) = in.breach_2_4(3) = 7;
    in.hw_stage = in.tw_stage = in.gate_flow = in.weir_submergence = 7;
    TovLateral& lat = b.lat(1);
    for (int w = 1; w <= 40; ++w) lat.gate(w) = 7;
    for (int j = 1; j <= 10; ++j) lat.culvert(j) = 7;
    lat.n_gate = 1;
    lat.n_culvert = 2;
    lat.total_flow = lat.weir_flow = lat.culvert_flow = lat.tw_stage_copy = 7;
    lat.stage_hw_tw(1) = lat.stage_hw_tw(2) = lat.stage_hw_tw(3) = 7;
    lat.flow_hw_tw(1) = lat.rating_flow = 7;
    for (int w = 1; w <= 246; ++w) b.store(1).v(w) = 7;
    b.pump(1).total_flow = 7;

    U_TOV();

    EXPECT_EQ(s.hw_stage, -901);
    EXPECT_EQ(s.value_4, -901);
    EXPECT_EQ(s.int_7, 3);
    // Each gate has two words, so two gates preset words 1 to 4 and leave 5 alone; the lateral
    // structure's single gate presets 1 and 2. Culverts have one word each.
    for (int w = 1; w <= 4; ++w) EXPECT_EQ(in.gate(w), -901) << w;
    EXPECT_EQ(in.gate(5), 7);
    EXPECT_EQ(in.breach_2_4(1), 7); // word 43 is not a value slot
    EXPECT_EQ(in.breach_2_4(2), -901);
    for (Real v : {in.breach_1, in.piping, in.piping_flow, in.total_flow, in.weir_flow, in.hw_stage,
                   in.tw_stage})
        EXPECT_EQ(v, -901);
    EXPECT_EQ(in.gate_flow, 7);
    EXPECT_EQ(in.n_gate, 2);
    EXPECT_EQ(lat.gate(2), -901);
    EXPECT_EQ(lat.gate(3), 7);
    EXPECT_EQ(lat.culvert(2), -901);
    EXPECT_EQ(lat.culvert(3), 7);
    for (Real v : {lat.total_flow, lat.weir_flow, lat.culvert_flow, lat.stage_hw_tw(1),
                   lat.stage_hw_tw(2), lat.tw_stage_copy})
        EXPECT_EQ(v, -901);
    EXPECT_EQ(lat.stage_hw_tw(3), 7);
    EXPECT_EQ(lat.flow_hw_tw(1), 7);
    EXPECT_EQ(lat.rating_flow, 7);
    // Of the 246 words of a storage area just 241 to 244 are preset; the neighbours on both sides
    // are checked for an overrun.
    for (int w = 241; w <= 244; ++w) EXPECT_EQ(b.store(1).v(w), -901) << w;
    EXPECT_EQ(b.store(1).v(240), 7);
    EXPECT_EQ(b.store(1).v(245), 7);
    // Pump stations are left out of the preset.
    EXPECT_EQ(b.pump(1).total_flow, 7);
    EXPECT_EQ(MOD_TOV_BEST.cur.summary(1).hw_stage, 0) << "only the best set";
}

} // namespace
