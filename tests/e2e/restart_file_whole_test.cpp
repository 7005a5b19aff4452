// The restart file is one of a run's results: it takes its name when the run ends, so that a run
// killed at any moment (before, at or after its restart time) leaves the restart file of the
// run before it byte for byte, beside that run's other results.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

// The prismatic flood over ten days at five seconds (some two seconds of computing), with its
// restart file written at hour 3.
fixture::Model ten_days(double peak) {
    fixture::Model m = examples::prismatic_flood();
    for (fixture::Reach& r : m.reaches)
        for (fixture::ReachEnd* end : {&r.upstream, &r.downstream})
            if (!end->unsteady.series.empty() && end->unsteady.series.back().a < 240) {
                std::vector<fixture::Pair>& s = end->unsteady.series;
                for (fixture::Pair& p : s)
                    if (p.b > 2000 && p.b < 1e5) p.b = peak; // the flood's peak flow
                s.push_back({240, s.back().b});
            }
    m.unsteady.interval = "5SEC";
    m.unsteady.hdf5 = false;
    m.unsteady.restart = true;
    m.unsteady.restart_time = 3;
    m.unsteady.end = "11JAN2024 0000";
    return m;
}

// Runs unsteady in DIR and sends SIGNAL once KILL_WHEN holds (polled every millisecond), then
// waits for the end; the result of a run that ended first is returned all the same.
test_child::Result kill_unsteady(const fs::path& dir, int signal,
                                 const std::function<bool()>& kill_when) {
    test_child::Child child([&] {
        if (chdir(dir.c_str()) != 0) return 126;
        std::string program = UNSTEADY_PROGRAM, table = "model.c01", plan = "u01";
        char* argv[] = {program.data(), table.data(), plan.data(), nullptr};
        execv(program.c_str(), argv);
        return 127;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!kill_when() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    child.send(signal);
    return child.wait(120);
}

TEST(UnsteadyRestartFile, AKilledRunLeavesTheEarlierRunsRestartFileAsItWas) {
    const test_run::RunDir dir("uns_restart_kill");
    // The earlier run: a flood of 4000 cfs, finished, its restart file written at hour 3.
    ASSERT_TRUE(e2e::write_unsteady_model(ten_days(4000), dir.path()));
    const e2e::UnsteadyRun earlier = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(earlier.finished()) << earlier.unsteady.out;
    const fs::path restart = dir / "model.p01.rst", partial = dir / "model.p01.rst.partial";
    const std::string before = e2e::file_text(restart);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(fs::exists(partial));

    // The next run, of another flood, killed at several moments of its run.
    ASSERT_TRUE(e2e::write_unsteady_model(ten_days(6000), dir.path()));
    const test_child::Result tables =
        test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    ASSERT_TRUE(tables.exited && tables.status == 0) << tables.out;
    struct Moment {
        const char* name;
        int signal;
        std::function<bool()> when;
    };
    using clock = std::chrono::steady_clock;
    clock::time_point launched, seen;
    const auto after = [&](clock::time_point t, int ms) {
        return clock::now() - t >= std::chrono::milliseconds(ms);
    };
    const auto written = [&] { return fs::exists(partial); };
    const auto written_long_ago = [&] {
        if (!written()) return false;
        if (seen == clock::time_point{}) seen = clock::now();
        return after(seen, 400);
    };
    const Moment moments[] = {
        {"at its start", SIGKILL, [] { return true; }},
        {"while it reads and sets up", SIGKILL, [&] { return after(launched, 5); }},
        {"as it has written its restart state", SIGKILL, written},
        {"well after its restart time", SIGKILL, written_long_ago},
        {"by an interrupt after its restart time", SIGTERM, written},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        launched = clock::now();
        seen = clock::time_point{};
        const test_child::Result r = kill_unsteady(dir.path(), m.signal, m.when);
        ASSERT_FALSE(r.exited && r.status == 0) << "the run ended before it was stopped";
        EXPECT_EQ(e2e::file_text(restart), before) << "the earlier run's restart file changed";
        // An interrupt gives up the temporary file; a killed process cannot, and its leftover
        // is no file of any run.
        if (m.signal == SIGTERM) {
            EXPECT_FALSE(fs::exists(partial));
        }
        fs::remove(partial);
    }
    // A run that finishes replaces it with its own.
    const e2e::UnsteadyRun next = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(next.finished()) << next.unsteady.out;
    EXPECT_NE(e2e::file_text(restart), before);
    EXPECT_FALSE(fs::exists(partial));
}

#endif

} // namespace
