// Starting the unsteady program: its command line, the caller protocol on standard output and
// the exit status of a run that cannot go on.
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef UNSTEADY_PROGRAM

namespace {

// What a run leaves for the tests to judge: the program's result, and whether the file
// Unsteady_CRASHED stood in its directory afterwards.
struct UnsteadyRun {
    test_child::Result result;
    bool marker_left = false;
};

UnsteadyRun run(std::vector<std::string> args) {
    test_run::RunDir dir("unsteady_e2e");
    UnsteadyRun r;
    r.result = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), std::move(args), 60.0);
    // Looked up here because the directory's handle ends with this function; callers get only the
    // flag.
    r.marker_left = std::filesystem::exists(dir / "Unsteady_CRASHED");
    return r;
}

} // namespace

TEST(UnsteadyStart, WithoutTheTwoArgumentsTheProgramDoesNotStart) {
    // No argument, then one: both fall short of the two the program needs.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"proj.c01"}}) {
        const UnsteadyRun r = run(args);
        ASSERT_TRUE(r.result.exited);
        EXPECT_EQ(r.result.status, 3);
        EXPECT_NE(r.result.err.find("usage: "), std::string::npos) << r.result.err;
        EXPECT_FALSE(r.marker_left);
    }
}

TEST(UnsteadyStart, RunThatCannotGoOnEndsWithAnErrorAndLeavesItsMarker) {
    // Nothing is put into the run's directory beforehand, so the arguments are enough to start but
    // name a table file the test never supplies.
    const UnsteadyRun r = run({"proj.c01", "u01"});
    ASSERT_TRUE(r.result.exited);
    EXPECT_NE(r.result.status, 0);
    EXPECT_TRUE(r.marker_left);
    EXPECT_NE(r.result.out.find("proj.c01"), std::string::npos) << r.result.out;
}

TEST(UnsteadyStart, CallerGetsTheWindowAndTheThreadBeforeTheRunsLines) {
    // Each number comes back as the first field of the lines meant for that receiver: 6 for
    // callingproc, 7 for msg, 8 for threadproc.
    const UnsteadyRun r =
        run({"proj.c01", "u01", "runnext=5", "callingproc=6", "msg=7", "threadproc=8"});
    ASSERT_TRUE(r.result.exited);
    EXPECT_NE(r.result.status, 0);
    const std::string& out = r.result.out;
    // The program's window, then the worker's thread, before any line of the run.
    EXPECT_EQ(out.rfind("6\tWM_SETTEXT\t", 0), 0u) << out;
    // The leading newline ties the 8 to the start of a later line.
    const std::size_t thread = out.find("\n8\tWM_SETTEXT\t ");
    const std::size_t first_line = out.find("7\tLB_ADDSTRING\t");
    EXPECT_NE(thread, std::string::npos) << out;
    // With no list line at all, first_line is npos, the largest value, and the order still holds.
    EXPECT_LT(thread, first_line) << out;
    EXPECT_EQ(out.find("PAVO finished normally"), std::string::npos) << out;
}

#endif
