// Starting the steady programs: the command line, the caller protocol on standard output and
// the exit status of a run that cannot go on.
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

// The pid is kept beside the output because the caller protocol announces it, and a test compares
// the two.
struct ProgramRun {
    test_child::Result result;
    pid_t pid = 0;
};

// Runs a program in a directory of its own, so that any file it leaves stays there.
ProgramRun run(const std::string& program, std::vector<std::string> args) {
    // The directory belongs to this call, so after the return only the captured output, status and
    // pid can be checked.
    const test_run::RunDir dir("steady_e2e");
    ProgramRun r;
    r.result = test_run::run_program(program, dir.path(), std::move(args), 60.0);
    r.pid = r.result.pid;
    return r;
}

// A final newline adds no empty entry, so "a\nb\n" gives two lines and back() is the last message;
// a blank line in between is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

} // namespace

TEST(SteadyStart, WithoutAnInputFileItSaysHowToCallIt) {
    for (const char* program : PROGRAMS) {
        const auto r = run(program, {}).result;
        ASSERT_TRUE(r.exited) << program;
        // Status 3 marks a command line refused at the start, while a run that began and had to
        // stop gives 1.
        EXPECT_EQ(r.status, 3) << program;
        EXPECT_NE(r.err.find("no input file given"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: steady"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(SteadyStart, AHandleThatIsNotANumberStopsTheStart) {
    // The value begins with digits, so reading just the leading 12 would let it through; the whole
    // argument has to be refused and quoted back.
    const auto r = run(STEADY_PROGRAM, {"model.g01", "runnext=12ab"}).result;
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("\"runnext=12ab\""), std::string::npos) << r.err;
}

TEST(SteadyStart, StandAloneARunThatCannotGoOnShowsItsLinesAndFails) {
    for (const char* program : PROGRAMS) {
        const auto r = run(program, {"missing.g01"}).result;
        ASSERT_TRUE(r.exited) << program;
        EXPECT_EQ(r.status, 1) << "a fatal stop";
        EXPECT_FALSE(r.out.empty()) << "the message lines on standard output";
    }
}

TEST(SteadyStart, WithACallerEveryMessageIsAProtocolLine) {
    for (const char* program : PROGRAMS) {
        // Each key gets a different handle, so the first field of an output line shows which one
        // it was sent to.
        const auto run_result =
            run(program, {"missing.g01", "runnext=11", "callingproc=12", "msg=13", "msgset=14"});
        const auto& r = run_result.result;
        ASSERT_TRUE(r.exited) << program;
        EXPECT_EQ(r.status, 1) << "a fatal stop";
        const auto out = lines(r.out);
        ASSERT_GE(out.size(), 3u) << r.out;
        // The caller learns the program's window: its process id.
        EXPECT_EQ(out.front(), "12\tWM_SETTEXT\t" + std::to_string(run_result.pid));
        // Handle, message name and text are separated by tabs; regex_match needs the whole line to
        // fit, so a blank line or an extra tab fails.
        const std::regex protocol(R"(-?[0-9]+\t[A-Z_0-9x]+\t[^\t]*)");
        int added = 0;
        for (const auto& l : out) {
            EXPECT_TRUE(std::regex_match(l, protocol)) << l;
            if (l.starts_with("13\tLB_ADDSTRING\t")) ++added;
            EXPECT_FALSE(l.starts_with("11\t")) << "no finish text after a fatal stop";
        }
        EXPECT_GE(added, 1);
        // The count is compared with its padding, right-aligned in eight columns, and must be the
        // last line.
        EXPECT_EQ(out.back(), "14\tWM_SETTEXT\t       1") << "one set of lines";
    }
}
