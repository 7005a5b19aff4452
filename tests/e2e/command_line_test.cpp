// What every program says to a user who asks it for help or its version, or who gives it a
// command line it does not understand: an answer on the right stream, the right status, and no
// file left behind.
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* path;
    const char* name;
    std::vector<std::string> own; // arguments before the caller keys
};

std::vector<Program> programs() {
    std::vector<Program> out;
#ifdef STEADY_PROGRAM
    out.push_back({STEADY_PROGRAM, "steady", {"m.g01"}});
#endif
#ifdef STEADY32_PROGRAM
    out.push_back({STEADY32_PROGRAM, "steady32", {"m.g01"}});
#endif
#ifdef FENDLE_PROGRAM
    out.push_back({FENDLE_PROGRAM, "fendle", {"m.x01"}});
#endif
#ifdef UNSTEADY_PROGRAM
    out.push_back({UNSTEADY_PROGRAM, "unsteady", {"m.c01", "u01"}});
#endif
#ifdef OMBREL_PROGRAM
    out.push_back({OMBREL_PROGRAM, "ombrel", {"m.c01", "p01"}});
#endif
    return out;
}

struct ProgramRun {
    test_child::Result result;
    std::vector<std::string> files; // what the run left in its directory
};

ProgramRun run(const Program& p, const std::vector<std::string>& args) {
    const test_run::RunDir dir("command_line");
    ProgramRun r;
    r.result = test_run::run_program(p.path, dir.path(), args, 30.0);
    for (const auto& e : fs::directory_iterator(dir.path()))
        r.files.push_back(e.path().filename().string());
    return r;
}

// The arguments `first`, then `more`.
std::vector<std::string> plus(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + " ";
    return s;
}

} // namespace

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndCreateNothing) {
    ASSERT_EQ(programs().size(), 5u) << "every program is built";
    for (const Program& p : programs()) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, {"-h"}, {p.own[0], "--help"}}) {
            const ProgramRun r = run(p, args);
            ASSERT_TRUE(r.result.exited) << p.name;
            EXPECT_EQ(r.result.status, 0) << p.name << " " << joined(args) << r.result.err;
            EXPECT_EQ(r.result.out.rfind(std::string("usage: ") + p.name + " <", 0), 0u)
                << r.result.out;
            EXPECT_NE(r.result.out.find("--version"), std::string::npos);
            EXPECT_EQ(r.result.err, "");
            EXPECT_TRUE(r.files.empty()) << p.name << " left " << joined(r.files);
        }
        const ProgramRun v = run(p, {"--version"});
        ASSERT_TRUE(v.result.exited);
        EXPECT_EQ(v.result.status, 0) << p.name;
        EXPECT_EQ(v.result.out.rfind(std::string(p.name) + " Version 4.0 Beta", 0), 0u)
            << v.result.out;
        EXPECT_TRUE(v.files.empty()) << p.name << " left " << joined(v.files);
    }
}

// The tools that write models take "--help" for a question, not for the name of what to write.
TEST(CommandLine, ModelWritingToolsAnswerHelpAndWriteNothing) {
    std::vector<Program> tools;
#ifdef MAKE_EXAMPLES_PROGRAM
    tools.push_back({MAKE_EXAMPLES_PROGRAM, "make_examples", {}});
#endif
#ifdef MAKE_LONG_REACH_PROGRAM
    tools.push_back({MAKE_LONG_REACH_PROGRAM, "make_long_reach", {"m.g01", "3"}});
#endif
#ifdef MAKE_UNSTEADY_CHANNEL_PROGRAM
    tools.push_back({MAKE_UNSTEADY_CHANNEL_PROGRAM, "make_unsteady_channel", {"m.x01", "m.u01"}});
#endif
    for (const Program& t : tools) {
        struct Case {
            std::vector<std::string> args;
            int status;
            std::string out, err;
        };
        const Case cases[] = {
            {{"--help"}, 0, std::string("usage: ") + t.name, ""},
            {{"-h"}, 0, std::string("usage: ") + t.name, ""},
            {plus(t.own, {"--sections"}), 2, "", "unknown option \"--sections\""},
        };
        for (const Case& c : cases) {
            const ProgramRun r = run(t, c.args);
            ASSERT_TRUE(r.result.exited) << t.name;
            EXPECT_EQ(r.result.status, c.status) << t.name << " " << joined(c.args);
            EXPECT_EQ(r.result.out.rfind(c.out, 0), 0u) << t.name << ": " << r.result.out;
            EXPECT_NE(r.result.err.find(c.err), std::string::npos)
                << t.name << ": " << r.result.err;
            EXPECT_TRUE(r.files.empty()) << t.name << " left " << joined(r.files);
        }
    }
}

#ifdef MAKE_EXAMPLES_PROGRAM
// A folder the examples cannot be written into (here a file stands where a folder must be made)
// is named with the system's reason, the other examples are still written, and the status says
// that one failed.
TEST(CommandLine, MakeExamplesNamesAFolderItCannotWrite) {
    const test_run::RunDir dir("make_examples_blocked");
    std::filesystem::create_directories(dir / "examples");
    std::ofstream(dir / "examples" / "natural") << "a file, not a folder";
    const auto r = test_run::run_program(MAKE_EXAMPLES_PROGRAM, dir.path(), {"."});
    ASSERT_TRUE(r.exited) << "ended by a signal: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("make_examples: cannot make the folder ./examples/natural: Not a "
                         "directory"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "examples" / "prismatic" / "prismatic.g01"));
}
#endif

TEST(CommandLine, AnArgumentThatIsNeitherInputNorKeyIsRefusedWithTheUsage) {
    for (const Program& p : programs()) {
        struct Case {
            std::vector<std::string> args;
            std::string says;
        };
        const Case cases[] = {
            {plus(p.own, {"foo"}), "unexpected argument \"foo\""},
            {plus(p.own, {"--verbose"}), "unknown option \"--verbose\""},
            // An option before the files is blamed itself, not the file after it.
            {plus({"--verbose"}, p.own), "unknown option \"--verbose\"\nusage:"},
            {plus(p.own, {"runnext=abc"}), "\"runnext=abc\" does not hold a decimal integer"},
            {{}, "no input file given"},
        };
        for (const Case& c : cases) {
            const ProgramRun r = run(p, c.args);
            ASSERT_TRUE(r.result.exited) << p.name;
            EXPECT_EQ(r.result.status, 3) << p.name << " " << joined(c.args);
            EXPECT_NE(r.result.err.find(c.says), std::string::npos) << r.result.err;
            EXPECT_NE(r.result.err.find(std::string("usage: ") + p.name + " <"), std::string::npos)
                << r.result.err;
            EXPECT_EQ(r.result.out, "") << p.name;
            EXPECT_TRUE(r.files.empty()) << p.name << " left " << joined(r.files);
        }
    }
}
