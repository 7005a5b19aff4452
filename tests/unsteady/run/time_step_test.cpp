// Time levels, warm-up, the ramp of the lateral structures and time slicing, driven by a fake
// solver: step sequences and slice counts against hand-worked tables.
#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/time_loop.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/run/ungaged.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <vector>

namespace {

// What the fake solver and output saw.
struct Trace {
    std::vector<double> solved;    // t_{n+1} of every solution
    std::vector<double> solved_at; // its calendar: day of the year x 24 + hour of the day
    std::vector<double> output;    // t_{n+1} of every output
    int restores = 0, saves = 0;
    float flow = 0;     // flow at every node
    float boundary = 0; // flow of every reach-end hydrograph at the new time
    std::vector<std::pair<double, double>> steps; // step in force and step before, per solution
    double fail_above_dt = 1e30; // solutions with a larger step need too many iterations
    MOD_US_TIME::Module saved;   // slot 1
    US_CLOCK::Module clock;
    int stored = 0;
    std::vector<std::string> events; // what the time loop did, in order
    bool unstable = false;
};
Trace trace;

void fake_solve(StepValues& v, bool&) {
    const MOD_US_TIME::Module& m = MOD_US_TIME::data();
    trace.solved.push_back(m.t_next);
    trace.solved_at.push_back(m.cal_next.day_of_year * 24.0 + m.cal_next.time_of_day);
    const US_CLOCK::Module& c = US_CLOCK::data();
    trace.steps.push_back({c.step_in_force.hours, c.previous_step_hours});
    v.iteration = c.step_in_force.hours > trace.fail_above_dt + 1e-9 ? 18 : 3;
    v.iteration_limit = 20;
    v.converged = v.iteration < 18;
}

class TimeStep : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        trace = Trace{};
        US_STEP::Services& s = US_STEP::services();
        s.hydro_update = [](float) {};
        s.groundwater_read = [] {};
        s.solve = fake_solve;
        s.results = [](StepValues&) { ++US_UNGAGED::data().stored; };
        s.hdf = [](double t) { trace.output.push_back(t); };
        s.output = [](StepValues&) {};
        // The step save of the run keeps every module whole: here the time levels, the clock and
        // the ungaged estimation's count of stored steps.
        s.save_prev = [](int) {
            ++trace.saves;
            trace.events.push_back("save");
            trace.saved = MOD_US_TIME::data();
            trace.clock = US_CLOCK::data();
            trace.stored = US_UNGAGED::data().stored;
        };
        s.restore_prev = [](int) {
            ++trace.restores;
            MOD_US_TIME::data() = trace.saved;
            US_CLOCK::data() = trace.clock;
            US_UNGAGED::data().stored = trace.stored;
        };
        s.time_restart = [](double, float) {};
        s.mann_jul_init = [](int) {};
        s.node_flow = [](int) { return trace.flow; };
        s.boundary_flow = [](int) { return trace.boundary; };
        s.note = [](const char*) {};
        s.unstable = [] { return trace.unstable; };
        s.restart_write = [](int unit, std::string_view, int, int, int, bool scratch) {
            trace.events.push_back("restart " + std::to_string(unit) + (scratch ? " scratch" : "") +
                                   " at " + std::to_string(MOD_US_TIME::data().t));
        };
        s.write_prof = [](int, int, int) { trace.events.push_back("output"); };
        s.inflow_accounting = [] { trace.events.push_back("inflow"); };
        s.starting_volume = [] { trace.events.push_back("start volume"); };
        s.read_restart = [](bool scratch) {
            trace.events.push_back(scratch ? "scratch read" : "hotstart read");
            // Back to the clock of the first pass's start.
            MOD_US_TIME::Module& m = MOD_US_TIME::data();
            const double end = m.end_time;
            US_CLOCK_START();
            m.end_time = static_cast<float>(end);
        };
        s.rewind_outputs = [] {};
        RunCalendar& c = US_CLOCK::data().current;
        c.year = 2006;
        c.month = 3;
        c.day = 15;
        c.time_of_day = 0;
        c.day_of_year = day_of_year(2006, 3, 15);
    }
    void TearDown() override { US_STEP::services.reset(); }

    // The levels t_{n+1} of the first n steps.
    static std::vector<double> levels(int n) {
        std::vector<double> out;
        US_CLOCK_START();
        for (int i = 0; i < n; ++i) {
            US_FLOW_TIME_UPDATE(true, false);
            out.push_back(MOD_US_TIME::data().t_next);
        }
        return out;
    }
};

} // namespace

TEST_F(TimeStep, WarmUpEndsExactlyAtTimeZero) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.n_warm = 3;
    m.dt_w = 0.1;
    US_CLOCK::data().computation_interval = 1.0;
    US_CLOCK_START();
    EXPECT_NEAR(m.t_n, -0.3, 1e-12); // the warm-up starts N_w steps before time 0
    EXPECT_FLOAT_EQ(m.t, -0.3f);
    const std::vector<double> got = levels(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NEAR(got[0], -0.2, 1e-12);
    EXPECT_NEAR(got[1], -0.1, 1e-12);
    EXPECT_EQ(got[2], 0.0); // exactly, so the starting volume is taken
    EXPECT_EQ(got[3], 1.0);
    EXPECT_EQ(got[4], 2.0);
    EXPECT_FALSE(m.warm_up);
}

TEST_F(TimeStep, TheStepInForceAndTheStepBeforeAreThoseOfTheSolutions) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.n_warm = 3;
    m.dt_w = 0.1;
    m.end_time = 2.0f;
    US_CLOCK::data().computation_interval = 1.0;
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false); // prepares the first step
    // Three warm-up steps of 0.1 h, then steps of 1 h: each solution sees the step it solves
    // and the one solved before it (none before the first).
    for (bool go = true; go;) US_FLOW_TIME(go);
    const std::vector<std::pair<double, double>> expected = {
        {0.1, 0}, {0.1, 0.1}, {0.1, 0.1}, {1.0, 0.1}, {1.0, 1.0}};
    EXPECT_EQ(trace.steps, expected);
    EXPECT_EQ(step_in_force().seconds, 3600.0f);
}

TEST_F(TimeStep, HotstartTakesOneWarmUpStepFromTimeZero) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.n_warm = 0;
    m.dt_w = 0.5;
    US_CLOCK::data().computation_interval = 1.0;
    EXPECT_EQ(levels(3), (std::vector<double>{0.5, 1.5, 2.5}));
}

TEST_F(TimeStep, LevelCalendarFollowsTheLevelsAcrossMidnight) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    US_CLOCK::data().current.time_of_day = 22.5;
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    levels(1); // 23:30 on the 15th
    EXPECT_EQ(m.cal_next.day, 15);
    EXPECT_EQ(m.cal_next.hours, 23);
    EXPECT_EQ(m.cal_next.minutes, 30);
    US_FLOW_TIME_UPDATE(true, false); // 00:30 on the 16th
    EXPECT_EQ(m.cal_next.day, 16);
    EXPECT_EQ(m.cal_next.hours, 0);
    EXPECT_EQ(m.cal_next.minutes, 30);
    EXPECT_EQ(m.cal_n.day, 15);
    EXPECT_EQ(m.cal_next.day_of_week, m.cal_n.day_of_week % 7 + 1);
}

TEST_F(TimeStep, RampOfALongWarmUp) {
    // 30 warm-up steps: N3 = 10; the last ten steps have no ramp, the first ones nearly 1.
    for (int c : {0, 5, 9}) EXPECT_EQ(ramp_factor(30, c, 0.7f), 0.0f) << c;
    const float r20 = std::pow(10.0f / 20.0f, 0.3f); // below 0.9: taken as it is
    EXPECT_FLOAT_EQ(ramp_factor(30, 20, 0), r20);
    const float r29 = std::pow(19.0f / 20.0f, 0.3f); // above 0.9: blended toward its root
    const float w = (r29 - 0.9f) / 0.1f;
    EXPECT_FLOAT_EQ(ramp_factor(30, 29, 0), (1 - w) * r29 + w * std::sqrt(r29));
    EXPECT_GT(ramp_factor(30, 29, 0), 0.98f);
    // Fewer than ten warm-up steps keep the factor as it was.
    EXPECT_EQ(ramp_factor(9, 3, 0.25f), 0.25f);
}

TEST_F(TimeStep, SliceLimit) {
    EXPECT_EQ(slice_limit_for(1.0, 0.25f), 4);
    EXPECT_EQ(slice_limit_for(1.0, 0.3f), 3);
    EXPECT_EQ(slice_limit_for(0.5, 0.125f), 4); // 0.5 / 0.125 exactly, kept by the margin
    EXPECT_EQ(slice_limit_for(0.1, 1.0f), 1);   // a step below the minimum: one slice
    EXPECT_EQ(slice_limit_for(1.0, 0.0f), MOD_US_TIME::DEFAULT_SLICE_LIMIT); // no minimum
}

TEST_F(TimeStep, SliceCountOfFlowChangeAndWindow) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.flow_slicing = true;
    m.criteria.resize(2);
    m.criteria(1) = {true, 7, 1, 10.0f};
    m.criteria(2) = {true, 8, 2, 0.0f}; // no allowed change: no limit
    std::int32_t n = -1;
    // From the flow at the node to the series' flow at the new time: 2.5 allowed changes.
    trace.flow = 125.0f;
    trace.boundary = 100.0f;
    US_TIME_WINDOW_HYDRO_CRIT(5.0f, 1.0f, n);
    EXPECT_EQ(n, 3);
    trace.flow = 105.0f;
    US_TIME_WINDOW_HYDRO_CRIT(5.0f, 1.0f, n);
    EXPECT_EQ(n, 0);
    trace.flow = 100.0f; // a falling flow counts as a rising one
    trace.boundary = 0.0f;
    US_TIME_WINDOW_HYDRO_CRIT(5.0f, 1.0f, n);
    EXPECT_EQ(n, 11);
    m.flow_slicing = false;
    m.window_slicing = true;
    m.window_start = 2.0f;
    m.window_end = 6.0f;
    m.window_step = 0.25f;
    US_TIME_WINDOW_HYDRO_CRIT(5.0f, 1.0f, n);
    EXPECT_EQ(n, 4);
    US_TIME_WINDOW_HYDRO_CRIT(2.0f, 1.0f, n); // the window's start is not inside it
    EXPECT_EQ(n, 0);
    US_TIME_WINDOW_HYDRO_CRIT(6.0f, 1.0f, n);
    EXPECT_EQ(n, 4);
}

TEST_F(TimeStep, RunEndsWithinAThirdOfAStepOfTheEndTime) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 24.0f;
    m.first_step = false;
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    bool go = true;
    int steps = 0;
    while (go && steps < 100) {
        US_FLOW_TIME(go);
        ++steps;
    }
    EXPECT_EQ(steps, 24);
    EXPECT_EQ(trace.solved.back(), 24.0);
    EXPECT_EQ(trace.output, trace.solved);
    EXPECT_EQ(trace.saves, 0); // no state is saved without time slicing
}

TEST_F(TimeStep, StepNeedingTooManyIterationsIsRepeatedInTwoFourAndEightSlices) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 10.0f;
    m.first_step = false;
    m.slicing = true;
    m.slice_limit = 8;
    trace.fail_above_dt = 1.0 / 8; // only the slices at the limit converge in time
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    bool go = true;
    US_FLOW_TIME(go);
    // The whole step, the first slices of 2 and 4 (each failing at once), all 8 slices.
    EXPECT_EQ(trace.solved.size(), 1u + 1u + 1u + 8u);
    EXPECT_EQ(trace.restores, 3);
    std::vector<double> eighths;
    for (int i = 1; i <= 8; ++i) eighths.push_back(i / 8.0);
    EXPECT_EQ(trace.output, eighths); // only the accepted slices are output
    EXPECT_EQ(m.t_n, 1.0);
    EXPECT_EQ(m.t_next, 2.0);
    EXPECT_TRUE(go);
    // The results of the failed tries are not kept: only the eight accepted slices count.
    EXPECT_EQ(US_UNGAGED::data().stored, 8);
}

// Every step fails at the whole step and at 2 and 4 slices and is taken at the limit of 8:
// each redo starts from the start of its own step, whether the step before was whole or sliced,
// so the run goes on step by step (restored to the last whole step, the second redo went back a
// step and the run never passed it).
TEST_F(TimeStep, EveryRedoneStepStartsFromItsOwnStart) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 3.0f;
    m.first_step = false;
    m.slicing = true;
    m.slice_limit = 8;
    trace.fail_above_dt = 1.0 / 8;
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    int steps = 0;
    for (bool go = true; go && steps < 10; ++steps) US_FLOW_TIME(go);
    EXPECT_EQ(steps, 3);
    std::vector<double> eighths;
    for (int i = 1; i <= 24; ++i) eighths.push_back(i / 8.0);
    ASSERT_EQ(trace.output.size(), eighths.size());
    for (std::size_t i = 0; i < eighths.size(); ++i)
        EXPECT_NEAR(trace.output[i], eighths[i], 1e-12) << i;
    EXPECT_EQ(trace.restores, 9);
    EXPECT_EQ(trace.saves, 3); // the start of every step
    EXPECT_NEAR(m.t_n, 3.0, 1e-12);
    // The levels and their calendars are those of the accepted slices: t_{n-1} is the start
    // of the last slice, 02:52:30.
    EXPECT_NEAR(m.t_prev, 3.0 - 1.0 / 8, 1e-12);
    EXPECT_EQ(m.cal_n.hours, 3);
    EXPECT_EQ(m.cal_n.minutes, 0);
    EXPECT_EQ(m.cal_prev.hours, 2);
    EXPECT_EQ(m.cal_prev.minutes, 52);
    EXPECT_EQ(m.cal_prev.seconds, 30);
    EXPECT_NEAR(US_CLOCK::data().current.time_of_day, 3.0, 1e-9);
    EXPECT_EQ(US_UNGAGED::data().stored, 24);
}

// A slicing window that reaches into the warm-up cuts its steps too: each slice starts from
// the level before it, and the last slice of the last warm-up step ends at time 0 exactly.
TEST_F(TimeStep, AWarmUpStepCutInSlicesEndsAtTimeZero) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.n_warm = 2;
    m.dt_w = 0.5;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 1.0f;
    m.first_step = false;
    m.window_slicing = true;
    m.window_start = -2.0f;
    m.window_end = 0.0f;
    m.window_step = 0.25f;
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    for (bool go = true; go;) US_FLOW_TIME(go);
    ASSERT_EQ(trace.solved.size(), 5u);
    EXPECT_NEAR(trace.solved[0], -0.75, 1e-12);
    EXPECT_NEAR(trace.solved[1], -0.5, 1e-12);
    EXPECT_NEAR(trace.solved[2], -0.25, 1e-12);
    EXPECT_EQ(trace.solved[3], 0.0);
    EXPECT_EQ(trace.solved[4], 1.0); // after the window, a whole step
    EXPECT_EQ(trace.output, trace.solved);
}

// The state saved at the start of a step, from which a repeat of the step starts, holds the
// water of the step before: saved before that step's accounting, a repeat lost its inflow.
TEST_F(TimeStep, AStepsStartIsSavedWithTheWaterOfTheStepBefore) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 2.0f;
    m.first_step = false;
    m.slicing = true;
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    for (bool go = true; go;) US_FLOW_TIME(go);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"save", "inflow", "save", "inflow"}));
}

// Tries that never converge are bounded: the slice count doubles up to the limit, and the
// eleventh try, short of a limit of 100000 slices, is taken whole: the step ends where it
// should, every one of its slices output.
TEST_F(TimeStep, AStepThatNeverConvergesEndsAfterItsLastTry) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 1.0f;
    m.first_step = false;
    m.slicing = true;
    m.slice_limit = 100000;
    trace.fail_above_dt = 0; // every solution needs too many iterations
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    bool go = true;
    US_FLOW_TIME(go);
    EXPECT_FALSE(go);
    EXPECT_EQ(trace.restores, 11);
    ASSERT_EQ(trace.output.size(), 2048u); // 2, 4, ..., 1024 slices failed at their first
    EXPECT_EQ(trace.solved.size(), 1u + 10u + 2048u);
    EXPECT_NEAR(trace.output.back(), 1.0, 1e-12);
    EXPECT_NEAR(m.t_n, 1.0, 1e-12);
}

TEST_F(TimeStep, FastFlowChangeSlicesTheStepBeforeItIsSolved) {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.hotstart = true;
    m.dt_w = 1.0;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 10.0f;
    m.first_step = false;
    m.flow_slicing = true;
    m.criteria.resize(1);
    m.criteria(1) = {true, 3, 1, 10.0f};
    trace.flow = 25.0f; // 2.5 allowed changes: 3 slices
    US_CLOCK_START();
    US_FLOW_TIME_UPDATE(true, false);
    bool go = true;
    US_FLOW_TIME(go);
    ASSERT_EQ(trace.output.size(), 3u);
    EXPECT_NEAR(trace.output[0], 1.0 / 3, 1e-12);
    EXPECT_NEAR(trace.output[1], 2.0 / 3, 1e-12);
    EXPECT_NEAR(trace.output[2], 1.0, 1e-12);
    EXPECT_EQ(trace.restores, 0);
    // Each slice accounts for its own water, after its output; the step adds nothing more.
    EXPECT_EQ(std::count(trace.events.begin(), trace.events.end(), "inflow"), 3);
    EXPECT_NEAR(m.t_next, 2.0, 1e-12);
    // The level calendar restarted from level n and ends at one hour past the start; the run's
    // calendar too (it stood a step ahead after a sliced step: its slices moved it over the
    // step, and the step's end once more).
    EXPECT_EQ(m.cal_n.hours, 1);
    EXPECT_EQ(m.cal_n.minutes, 0);
    EXPECT_NEAR(US_CLOCK::data().current.time_of_day, 1.0, 1e-9);
}

namespace {
// Three warm-up steps of a quarter hour, then hourly steps to 3 hours, a restart file asked for
// at 2 hours, one ungaged area.
void set_up_loop() {
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.n_warm = 3;
    m.dt_w = 0.25;
    US_CLOCK::data().computation_interval = 1.0;
    m.end_time = 3.0f;
    MOD_UN_SETTINGS::store.reset();
    MOD_UN_SETTINGS::store().restart_time = 2.0f;
    US_RUN::data.reset();
    MOD_UN_FILES::store.reset();
    MOD_UN_FILES::store().restart_name = "proj.p01.rst";
    US_UNGAGED::data().areas = 1;
    US_CLOCK_START();
}
} // namespace

TEST_F(TimeStep, TimeLoopAccountsVolumesAndWritesRestartFilesAtTheirSteps) {
    set_up_loop();
    US_FLOW(2006, 3, 15, false);
    EXPECT_EQ(trace.solved, (std::vector<double>{-0.5, -0.25, 0.0, 1.0, 2.0, 3.0}));
    // Each step accounts for its water as it is output, before the time loop writes what
    // follows it: the restart file of a step holds the volumes of that step.
    const std::vector<std::string> expected = {
        "output", "output",
        // the step that ends at time 0: the start volume, the scratch copy for the ungaged runs
        "start volume", "restart 114 scratch at 0.000000", "output", "inflow", "output", "inflow",
        "restart 14 at 2.000000", "output", "inflow", "output"};
    EXPECT_EQ(trace.events, expected);
    EXPECT_TRUE(US_RUN::data().scratch_restart_written);
    const auto& lines = shell_test::shown_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Restart File proj.p01.rst");
    EXPECT_EQ(lines[2].substr(0, 26), "Written at T =      2.0000");
    MOD_UN_SETTINGS::store.reset();
    US_RUN::data.reset();
}

TEST_F(TimeStep, UnstableRunWritesNoRestartFile) {
    set_up_loop();
    US_UNGAGED::data().areas = 0; // and no scratch copy without ungaged areas
    trace.unstable = true;
    US_FLOW(2006, 3, 15, false);
    for (const std::string& e : trace.events) EXPECT_EQ(e.find("restart"), std::string::npos) << e;
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{"", "*** Model run went unstable. ***",
                                        "*** Cannot write restart file! ***"}));
    MOD_UN_SETTINGS::store.reset();
    US_RUN::data.reset();
}

namespace {
// Passes of the time loop that an estimation of `areas` ungaged areas makes.
int estimation_passes(int areas, bool together, int limit, float tolerance) {
    set_up_loop();
    MOD_US_TIME::data().end_time = 1.0f;
    US_UNGAGED::Module& g = US_UNGAGED::data();
    g.areas = areas;
    g.all_together = together;
    g.iteration_limit = limit;
    g.tolerance = tolerance;
    g.area.resize(areas);
    // As the allocation leaves them: all areas active when estimated together, else the first.
    for (int k = 1; k <= areas; ++k) g.area(k).active = together || k == 1;
    US_CLOCK_START();
    trace.events.clear();
    UNGAGED_CONTROL(77);
    int passes = 0;
    for (const std::string& e : trace.events) passes += e == "scratch read";
    MOD_UN_SETTINGS::store.reset();
    US_RUN::data.reset();
    return passes;
}
} // namespace

// A pass of the ungaged estimation starts again from the state saved at time 0, which comes
// back as the restart reader brings back a scratch copy: the current time and the levels t_n
// and t_{n+1} as the step that ended at 0 left them (t_{n+1} already an hour on), the time of
// day. The pass takes the first pass's steps after its warm-up, at the same levels and the same
// calendar times, and no more.
MOD_US_TIME::Module at_zero;
double time_of_day_at_zero = 0;
TEST_F(TimeStep, APassFromTheCopyAtTimeZeroTakesTheFirstPassesSteps) {
    set_up_loop();
    US_STEP::Services& s = US_STEP::services();
    s.restart_write = [](int, std::string_view, int, int, int, bool scratch) {
        if (!scratch) return;
        at_zero = MOD_US_TIME::data();
        time_of_day_at_zero = US_CLOCK::data().current.time_of_day;
    };
    s.read_restart = [](bool) {
        MOD_US_TIME::Module& m = MOD_US_TIME::data();
        m.t = at_zero.t;
        m.t_n = at_zero.t_n;
        m.t_next = at_zero.t_next;
        m.t_next4 = at_zero.t_next4;
        m.sim_n = at_zero.sim_n;
        m.sim_next = at_zero.sim_next;
        US_CLOCK::data().current.time_of_day = time_of_day_at_zero;
    };
    US_RUN::data().start = US_CLOCK::data().current;
    US_FLOW(2006, 3, 15, false);
    ASSERT_EQ(trace.solved, (std::vector<double>{-0.5, -0.25, 0.0, 1.0, 2.0, 3.0}));
    ASSERT_EQ(at_zero.t_n, 0.0);
    ASSERT_EQ(at_zero.t_next, 1.0);
    const std::vector<double> after_zero(trace.solved.begin() + 3, trace.solved.end());
    const std::vector<double> at(trace.solved_at.begin() + 3, trace.solved_at.end());
    const double day = day_of_year(2006, 3, 15) * 24.0;
    EXPECT_EQ(at, (std::vector<double>{day + 1, day + 2, day + 3}));
    trace.solved.clear();
    trace.solved_at.clear();
    US_UNGA();
    EXPECT_EQ(trace.solved, after_zero);
    EXPECT_EQ(trace.solved_at, at);
    EXPECT_EQ(MOD_US_TIME::data().sim_next, MOD_US_TIME::data().t_next);
    MOD_UN_SETTINGS::store.reset();
    US_RUN::data.reset();
}

TEST_F(TimeStep, UngagedEstimationRepeatsTheRunPerIterationAndArea) {
    // One area that converges at once: its pass, then the final pass.
    EXPECT_EQ(estimation_passes(1, false, 5, 1.0f), 2);
    // An area that never converges stops at the iteration limit.
    EXPECT_EQ(estimation_passes(1, false, 3, -1.0f), 4);
    // Two areas one at a time: 2 passes each, one restart before the second, the final pass.
    EXPECT_EQ(estimation_passes(2, false, 2, -1.0f), 6);
    // Together first: 2 more passes.
    EXPECT_EQ(estimation_passes(2, true, 2, -1.0f), 8);
    EXPECT_EQ(estimation_passes(0, false, 2, -1.0f), 0); // no ungaged area: nothing
}
