// Starting the unsteady program: its command line, the caller protocol on standard output and
// the exit status of a run that cannot go on.
#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef UNSTEADY_PROGRAM

namespace {

namespace fs = std::filesystem;

struct UnsteadyRun {
    test_child::Result result;
    bool marker_left = false;
};

UnsteadyRun run(std::vector<std::string> args) {
    const fs::path dir = fs::temp_directory_path() / ("unsteady_e2e_" + std::to_string(getpid()));
    fs::create_directories(dir);
    args.insert(args.begin(), UNSTEADY_PROGRAM);
    test_child::Child child([&] {
        if (chdir(dir.c_str()) != 0) return 126;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(UNSTEADY_PROGRAM, argv.data());
        return 127;
    });
    UnsteadyRun r;
    r.result = child.wait(60.0);
    r.marker_left = fs::exists(dir / "Unsteady_CRASHED");
    fs::remove_all(dir);
    return r;
}

} // namespace

TEST(UnsteadyStart, WithoutTheTwoArgumentsTheProgramDoesNotStart) {
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"proj.c01"}}) {
        const UnsteadyRun r = run(args);
        ASSERT_TRUE(r.result.exited);
        EXPECT_EQ(r.result.status, 3);
        EXPECT_NE(r.result.err.find("usage: "), std::string::npos) << r.result.err;
        EXPECT_FALSE(r.marker_left);
    }
}

TEST(UnsteadyStart, RunThatCannotGoOnEndsWithAnErrorAndLeavesItsMarker) {
    const UnsteadyRun r = run({"proj.c01", "u01"});
    ASSERT_TRUE(r.result.exited);
    EXPECT_NE(r.result.status, 0);
    EXPECT_TRUE(r.marker_left);
    EXPECT_NE(r.result.out.find("Not built yet"), std::string::npos) << r.result.out;
}

TEST(UnsteadyStart, CallerGetsTheWindowTheThreadAndAnEmptyFinishText) {
    const UnsteadyRun r =
        run({"proj.c01", "u01", "runnext=5", "callingproc=6", "msg=7", "threadproc=8"});
    ASSERT_TRUE(r.result.exited);
    EXPECT_NE(r.result.status, 0);
    const std::string& out = r.result.out;
    EXPECT_EQ(out.rfind("6\tWM_SETTEXT\t", 0), 0u) << out;
    EXPECT_NE(out.find("\n8\tWM_SETTEXT\t "), std::string::npos) << out;
    EXPECT_NE(out.find("7\tLB_ADDSTRING\t+Not built yet"), std::string::npos) << out;
    EXPECT_NE(out.find("\n5\tWM_SETTEXT\t\n"), std::string::npos) << out;
}

#endif
