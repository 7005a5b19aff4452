// A run that cannot start, the way a new user meets one: an input file that does not exist, a
// directory, an empty file. No program creates its input file; the message names the file and
// says what is wrong with it; nothing is left behind but the crash marker (and the unsteady
// run's message file).
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* path;
    std::vector<std::string> args; // the input named "missing.*" first
    std::string marker;
    std::string message_file; // written by a failed start, or ""
};

std::vector<Program> programs() {
    std::vector<Program> out;
#ifdef STEADY_PROGRAM
    out.push_back({STEADY_PROGRAM, {"missing.g01"}, "Steady_CRASHED", ""});
#endif
#ifdef STEADY32_PROGRAM
    out.push_back({STEADY32_PROGRAM, {"missing.g01"}, "Steady_CRASHED", ""});
#endif
#ifdef FENDLE_PROGRAM
    out.push_back({FENDLE_PROGRAM, {"missing.x01"}, "fendle_CRASHED", ""});
#endif
#ifdef UNSTEADY_PROGRAM
    out.push_back({UNSTEADY_PROGRAM, {"missing.c01", "u01"}, "Unsteady_CRASHED", "missing.bco"});
#endif
#ifdef OMBREL_PROGRAM
    out.push_back({OMBREL_PROGRAM, {"missing.c01", "u01"}, "ombrel_CRASHED", ""});
#endif
    return out;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(FailedStart, AMissingInputIsNamedAndNeverCreated) {
    ASSERT_EQ(programs().size(), 5u);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.path);
        const test_run::RunDir dir("failed_start");
        const auto r = test_run::run_program(p.path, dir.path(), p.args, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(p.args[0]), std::string::npos) << "the file is named:\n" << r.out;
        std::set<std::string> want = {p.marker};
        if (!p.message_file.empty()) want.insert(p.message_file);
        EXPECT_EQ(files_in(dir.path()), want);
    }
}

TEST(FailedStart, ADirectoryOrAnEmptyFileIsReportedAsSuch) {
    struct Case {
        const char* program;
        const char* input;
        const char* says;
    };
    const Case cases[] = {
        {STEADY_PROGRAM, "model", "Is a directory"},
        {FENDLE_PROGRAM, "model", "Is a directory"},
        {STEADY_PROGRAM, "empty.g01", "The file is empty."},
        {FENDLE_PROGRAM, "empty.x01", "The file is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.input);
        const test_run::RunDir dir("failed_start");
        fs::create_directory(dir / "model");
        std::ofstream(dir / "empty.g01").close();
        std::ofstream(dir / "empty.x01").close();
        const auto r = test_run::run_program(c.program, dir.path(), {c.input}, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}
