// The unsteady program run from a terminal on models written by the fixture writer: runs that
// cannot start name the file at fault and leave the directory as they found it.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

using e2e::BadStart;
using e2e::expect_stop_before_any_step;
using e2e::files_in;
using e2e::MARKER;
using e2e::text_lines;

// The last lines of a run's standard output.
std::vector<std::string> last_lines(const std::string& out, std::size_t n) {
    std::vector<std::string> lines = text_lines(out);
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - long(n));
    return lines;
}

struct FailedStart {
    const char* name;
    const char* removed; // the input file taken away before the run
    std::vector<std::string> lines;
    bool message_file; // the run's message file is left (there was none, and the tables exist)
};

TEST(UnsteadyFailedStart, AMissingInputIsNamedAndNothingElseIsLeftBehind) {
    const FailedStart cases[] = {
        {"flow data",
         "model.u01",
         {"Error!  The PAVO file model.u01 could not be opened.",
          "Cannot open file 'model.u01' on unit 39 (status old): the file does not exist"},
         true},
        {"property tables",
         "model.c01",
         {"Error!  The PAVO file model.c01 could not be opened.",
          "Cannot open file 'model.c01' on unit 22 (status old): the file does not exist"},
         false},
        {"geometry",
         "model.x01",
         {"Error!  The PAVO file model.x01 could not be opened.",
          "Cannot open file 'model.x01' on unit 51 (status old): the file does not exist"},
         true},
    };
    for (const FailedStart& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("uns_failed_start");
        ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
        const auto fendle = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
        ASSERT_EQ(fendle.status, 0) << fendle.out;
        std::filesystem::remove(dir / c.removed);
        std::set<std::string> before = files_in(dir.path());
        const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_lines(r.out, 2), c.lines) << r.out;
        // Only the crash marker and the message file are new (no message file beside a table
        // file that does not exist); the missing file is not made.
        before.insert(MARKER);
        if (c.message_file) before.insert("model.bco");
        EXPECT_EQ(files_in(dir.path()), before);
    }
}

// A time window or an interval that no run can take stops the run before its first step, with
// the lines that name the field and the text read, and the stop of a time window in error (or
// of the field's block) last: status 1, never the finish; nothing was computed, and only the
// message file, ending with the reason, and the crash marker are left.
constexpr const char* FLOW_BLOCK = "Error reading the unsteady records of the flow data file";
constexpr const char* WINDOW_STOP = "STOP!  Error in the time window.";

TEST(UnsteadyFailedStart, ATimeWindowOrIntervalNoRunCanTakeStopsBeforeAnyStep) {
    auto end = [](std::string e) { return [e](fixture::Model& m) { m.unsteady.end = e; }; };
    auto hydro = [](std::string h) {
        return [h](fixture::Model& m) { m.unsteady.hydrograph_interval = h; };
    };
    const std::string tov_intervals = "is no interval the Tov file stores series at:";
    // The steps of 1 January 2024 to the end of 9999, by the calendar of the standard library.
    using namespace std::chrono;
    const long long minutes_to_year_10000 =
        duration_cast<minutes>(sys_days{year{10000} / January / 1} - sys_days{2024y / January / 1})
            .count();
    const std::string no_interval =
        "is no interval: a number and a unit word (MIN, HOUR, DAY, ...), such as 1MIN or 30SEC";
    const BadStart cases[] = {
        {"an end before the start",
         end("31DEC2023 0000"),
         {FLOW_BLOCK, "model.u01", "Record 44, columns 27-40 (End): '31DEC2023 0000'",
          "is not after the start of the time window, 01JAN2024 0000", WINDOW_STOP}},
        {"an end at the start",
         end("01JAN2024 0000"),
         {"Record 44, columns 27-40 (End): '01JAN2024 0000'", WINDOW_STOP}},
        {"no day of the calendar",
         end("32JAN2024 0000"),
         {"Record 44, columns 27-40 (End): '32JAN2024 0000'",
          "is no date and time of day of the calendar, such as 01JAN2024 0000", WINDOW_STOP}},
        {"a blank start",
         [](fixture::Model& m) { m.unsteady.start = ""; },
         {"Record 43, columns 27-40 (Start): ''",
          "is no date and time of day of the calendar, such as 01JAN2024 0000", WINDOW_STOP}},
        {"a computation interval longer than the window",
         [](fixture::Model& m) { m.unsteady.interval = "2DAY"; },
         {"Record 44, columns 27-40 (End): '02JAN2024 0000'",
          "is less than one computation interval (2DAY) after 01JAN2024 0000: no step fits in",
          WINDOW_STOP}},
        {"an end in the year 9999",
         end("31DEC9999 2400"),
         {"Record 44, columns 27-40 (End): '31DEC9999 2400'",
          "asks for " + std::to_string(minutes_to_year_10000 + 20) +
              " steps of 1MIN (warm-up included),",
          "more than a run can count (2147483647)", WINDOW_STOP}},
        {"more steps than a run takes",
         end("02JAN2044 0000"),
         {"Record 44, columns 27-40 (End): '02JAN2044 0000'",
          "asks for 10520660 steps of 1MIN (warm-up included); a run takes at most 10000000.",
          "To run it all the same, set UNSTEADY_STEP_LIMIT in the environment to the steps to "
          "allow.",
          WINDOW_STOP}},
        {"a hydrograph interval of 0",
         hydro("0"),
         {FLOW_BLOCK, "model.u01", "Record 22, columns 27-42 (Hydrograph Interval): '0'",
          no_interval},
         1},
        {"a hydrograph interval of F",
         hydro("F"),
         {"Record 22, columns 27-42 (Hydrograph Interval): 'F'", no_interval},
         1},
        {"a hydrograph interval of NaN",
         hydro("NaN"),
         {"Record 22, columns 27-42 (Hydrograph Interval): 'NaN'", no_interval},
         1},
        {"a hydrograph interval of 1XYZ",
         hydro("1XYZ"),
         {"Record 22, columns 27-42 (Hydrograph Interval): '1XYZ'", no_interval},
         1},
        {"a hydrograph interval of 1SEC",
         hydro("1SEC"),
         {"Record 22, columns 27-42 (Hydrograph Interval): '1SEC'", tov_intervals,
          "1, 2, 3, 4, 5, 6, 10, 12, 15, 20 or 30 MIN; 1, 2, 3, 4, 6, 8 or 12 HOUR; 1 DAY; 1 WEEK"},
         1},
        {"a hydrograph interval of 90 seconds",
         hydro("90SEC"),
         {"Record 22, columns 27-42 (Hydrograph Interval): '90SEC'", tov_intervals},
         1},
        {"a computation interval of letters",
         [](fixture::Model& m) { m.unsteady.interval = "l"; },
         {"Record 19, columns 27-42 (Computation Interval): 'l'", no_interval},
         1},
        {"a profile interval below 0",
         [](fixture::Model& m) { m.unsteady.profile_interval = "-1HOUR"; },
         {"Record 21, columns 27-42 (Profile Interval): '-1HOUR'", no_interval,
          "(a blank or 0 asks for no profiles)"},
         1},
    };
    for (const BadStart& c : cases) expect_stop_before_any_step(c);
}

// The step bound is the user's to raise: with a larger one the window of twenty years passes,
// and it is the boundary series, which end after a day, that stop the run.
TEST(UnsteadyFailedStart, TheStepBoundGivesWayToTheEnvironment) {
    setenv("UNSTEADY_STEP_LIMIT", "20000000", 1);
    expect_stop_before_any_step(
        {"a window of twenty years",
         [](fixture::Model& m) { m.unsteady.end = "02JAN2044 0000"; },
         {"Error reading the boundary conditions of the flow data file", "model.u01",
          "the flow hydrograph of the upstream end at river station 5000 of Prismatic Creek Main",
          "ends at 24 hours, before the end of the simulation at 175344 hours;",
          "give it points to the end of the simulation"},
         1});
    unsetenv("UNSTEADY_STEP_LIMIT");
}

// A start that fails in a folder holding a finished run (a file of another kind, a missing
// file, an argument refused, an error in other flow data) leaves that run's message file,
// scratch files and results byte for byte as they were; only the crash marker is new.
TEST(UnsteadyFailedStart, AFailedStartLeavesTheFinishedRunOfItsFolderAsItWas) {
    const test_run::RunDir dir("uns_failed_start");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const e2e::UnsteadyRun run = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(run.finished()) << run.unsteady.out;
    // Flow data that stop at the time window, beside the model as model.u03.
    {
        const test_run::RunDir other("uns_failed_start");
        fixture::Model bad = examples::prismatic_flood();
        bad.unsteady.end = "32JAN2024 0000"; // no such day
        ASSERT_TRUE(
            fixture::write_file(bad, (other / "bad.x01").string(), (dir / "model.u03").string()));
    }
    std::map<std::string, std::string> finished;
    for (const std::string& name : files_in(dir.path()))
        finished[name] = e2e::file_text(dir / name);
    ASSERT_TRUE(finished.count("model.bco") && finished.count("scratch.003") &&
                finished.count("scratch.023") && finished.count("model.p01.HDF5"));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"model.x01", "u01"}, 1, "model.x01 is a geometry file"},
        {{"missing.c01", "u01"}, 1, "missing.c01 could not be opened"},
        {{"model.c01", "u02"}, 1, "model.u02 could not be opened"},
        {{"model.c01", "u03"}, 1, "STOP!  Error in the time window."},
        {{"model.c01", "u01", "--bogus"}, 3, "unknown option \"--bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), c.args);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        for (const auto& [name, bytes] : finished)
            EXPECT_TRUE(e2e::file_text(dir / name) == bytes) << name << " changed";
        std::set<std::string> now = files_in(dir.path());
        now.erase(MARKER);
        EXPECT_EQ(now.size(), finished.size()) << "no file but the crash marker is new";
        std::filesystem::remove(dir / MARKER);
    }

#ifdef OMBREL_PROGRAM
    // The marker a failed start leaves says that the run before it is whole: ombrel stores that
    // run. A marker that a run which did not finish had left stays as it was, and ombrel refuses.
    for (const bool crashed_before : {false, true}) {
        SCOPED_TRACE(crashed_before ? "after a run that did not finish" : "after a finished run");
        if (crashed_before) std::ofstream(dir / MARKER) << "";
        const auto r = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u02"});
        EXPECT_EQ(r.status, 1);
        const auto om = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
        if (crashed_before) {
            EXPECT_EQ(om.status, 1);
            EXPECT_NE(om.out.find("did not finish"), std::string::npos) << om.out;
        } else {
            EXPECT_EQ(om.status, 0) << om.out;
            EXPECT_NE(om.out.find("failed before its first step"), std::string::npos) << om.out;
            EXPECT_TRUE(std::filesystem::exists(dir / "model.tov"));
        }
        std::filesystem::remove(dir / MARKER);
    }
#endif
}

// The bar climbs with the steps and ends full at the finish, whatever the step: it is sent when
// it moved by a quarter percent, so the last step of a run of many steps may not have moved it.
TEST(UnsteadyRun, ACallerSeesTheSimulationTimeAndTheProgressClimbToTheEnd) {
    struct Case {
        const char *step, *end, *last_time;
        std::size_t sends; // at least
    };
    const Case cases[] = {{"1MIN", "02JAN2024 0000", "      24.0000", 360},
                          {"1SEC", "01JAN2024 0100", "       1.0000", 360},
                          {"7SEC", "01JAN2024 0100", "       1.0014", 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const test_run::RunDir dir("uns_progress");
        fixture::Model m = examples::prismatic_flood();
        m.unsteady.interval = c.step;
        m.unsteady.end = c.end;
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const auto fendle = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
        ASSERT_EQ(fendle.status, 0) << fendle.out;
        const auto r =
            test_run::run_program(UNSTEADY_PROGRAM, dir.path(),
                                  {"model.c01", "u01", "runnext=11", "prog=26", "simtime=21"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        std::vector<double> progress;
        std::string last_time, finish;
        for (const std::string& l : text_lines(r.out)) {
            if (l.rfind("26\tWM_SETTEXT\t", 0) == 0) progress.push_back(std::stod(l.substr(14)));
            if (l.rfind("21\tWM_SETTEXT\t", 0) == 0) last_time = l.substr(14);
            if (l.rfind("11\tWM_SETTEXT\t", 0) == 0) finish = l.substr(14);
        }
        // A fraction of the simulated time at least every quarter of a percent, rising to 1.
        ASSERT_GE(progress.size(), c.sends);
        for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_EQ(last_time, c.last_time);
        EXPECT_EQ(finish, "PAVO finished normally");
        EXPECT_FALSE(std::filesystem::exists(dir / MARKER));
    }
}

} // namespace

// Values of the flow data that no run can use stop the reading where they are read, naming the
// record, the field and the text read (a theta of 47483648 ran to a volume error of -68 %, an
// elevation tolerance of 10 ft to one of 305 %, a hydrograph that ended before the run to
// negative inflows, a negative gate rate moved the gates backwards).
TEST(UnsteadyFailedStart, FlowDataValuesNoRunCanUseStopTheReadingNamingThem) {
    auto setting = [](double fixture::UnsteadyFlow::*field, double v) {
        return [field, v](fixture::Model& m) { m.unsteady.*field = v; };
    };
    auto upstream = [](std::vector<fixture::Pair> series) {
        return [series](fixture::Model& m) { m.reaches[0].upstream.unsteady.series = series; };
    };
    const std::string weighting =
        "is not between 0.5 and 1, where the implicit weighting factor lies";
    const std::string tolerance =
        "is not between 1e-06 and 1, the stage tolerances a run can use (feet or metres)";
    const std::string stability =
        "is not between 1 and 10, the range of a structure stability factor";
    const std::string boundary = "Error reading the boundary conditions of the flow data file";
    const std::string hydrograph =
        "the flow hydrograph of the upstream end at river station 5000 of Prismatic Creek Main";
    fixture::GateElevationControl gate;
    gate.open_level = 103, gate.close_level = 102.5, gate.max_opening = 6, gate.control_node = 3;
    auto gates = [gate](double rate, double max_opening, double min_opening) {
        return [=](fixture::Model& m) {
            fixture::GateElevationControl g = gate;
            g.opening_rate = rate, g.closing_rate = 0.5;
            g.max_opening = max_opening, g.min_opening = min_opening;
            m.unsteady.gate_operations = {{4, {g, gate}, {}}};
        };
    };
    const std::string dam = "gate group 1 at river station";
    const BadStart cases[] = {
        {"theta",
         setting(&fixture::UnsteadyFlow::theta, 47483648),
         {"(Theta): '0.47E+08'", weighting},
         1},
        {"theta of the warm-up",
         setting(&fixture::UnsteadyFlow::theta_warmup, 0.2),
         {"(Theta Warm-up): '0.2", weighting},
         1},
        {"an elevation tolerance of 10 ft",
         setting(&fixture::UnsteadyFlow::z_tolerance, 10),
         {"(Elevation Tolerance): '10", tolerance},
         1},
        {"a storage tolerance of 0",
         setting(&fixture::UnsteadyFlow::sa_z_tolerance, 0),
         {"(Storage Tolerance): '0", tolerance},
         1},
        {"a stability factor below 1",
         setting(&fixture::UnsteadyFlow::lateral_stability, 0.5),
         {"(Lateral Stability): '0.5", stability},
         1},
        {"a stability factor of 47",
         setting(&fixture::UnsteadyFlow::inline_stability, 47),
         {"(Inline Stability): '47", stability},
         1},
        {"a friction-slope option of 7",
         [](fixture::Model& m) { m.unsteady.friction_option = 7; },
         {"(Friction Slope Option): '7'", "is not one of the friction-slope options, 0 to 4"},
         1},
        {"99999999 iterations",
         [](fixture::Model& m) { m.unsteady.max_iterations = 99999999; },
         {"(Maximum Iterations): '99999999'",
          "is more than the iterations of a step can use; the limit is at most 1000"},
         1},
        {"a mixed-flow weight of 2",
         [](fixture::Model& m) {
             m.unsteady.mixed = true;
             m.unsteady.mixed_values[0] = 10, m.unsteady.mixed_values[1] = 1;
             m.unsteady.mixed_values[2] = 2;
         },
         {"columns 25-32 (mixed-flow weight): '2", "is not between 0 and 1"},
         1},
        {"a hydrograph that ends before the run",
         upstream({{0, 1000}, {6, 5000}, {18, 1000}, {20, 1000}}),
         {boundary, "model.u01", hydrograph,
          "ends at 20 hours, before the end of the simulation at 24 hours;"},
         1},
        {"a hydrograph that begins after the start",
         upstream({{1, 1000}, {6, 5000}, {24, 1000}}),
         {hydrograph, "begins at 1 hours, after the start of the simulation (0 hours);"},
         1},
        {"a time before the one before it",
         upstream({{0, 1000}, {6, 5000}, {2, 1000}, {24, 1000}}),
         {"Record 60, columns 33-40: '2'", "the time of point 3 of " + hydrograph.substr(0, 40),
          "is below the point before it, 6"},
         1},
        {"a flow no river has",
         upstream({{0, 1000}, {6, 2.0e9}, {24, 1000}}),
         {"Record 60, columns 25-32: '2e+09'", "the flow of point 2 of the flow hydrograph",
          "is beyond +/-1e+09, where no river's flow lies"},
         1},
        {"a gate opening rate of -9999999",
         gates(-9999999, 6, 0),
         {"(opening rate of " + dam, "is below 0"},
         1,
         examples::mill_dam_flood},
        {"a gate whose minimum opening is above its maximum",
         gates(0.5, 2, 3),
         {"(minimum opening of " + dam, "is above the maximum opening, 2"},
         1,
         examples::mill_dam_flood},
    };
    for (const BadStart& c : cases) expect_stop_before_any_step(c);
}

#endif
