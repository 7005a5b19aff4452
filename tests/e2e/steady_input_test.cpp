// The steady programs on input files: a file the reader refuses ends the run with the reader's
// message lines on standard output, a non-zero exit status and the crash marker left behind; the
// example models get past the reader.
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

std::string source_file(const std::string& relative) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/" + relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRun {
    test_child::Result result;
    bool crash_marker = false;
};

// Runs the program on `text` written as model.g01 in a directory of its own.
ProgramRun run_on(const std::string& program, const std::string& text) {
    const test_run::RunDir dir("steady_input");
    std::ofstream(dir / "model.g01") << text;
    ProgramRun r;
    r.result = test_run::run_program(program, dir.path(), {"model.g01"}, 60.0);
    r.crash_marker = fs::exists(dir / "Steady_CRASHED");
    return r;
}

std::string replace_line(std::string text, int index, const std::string& line) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, line);
}

std::string line_of(const std::string& text, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(SteadyInput, ARefusedFileEndsTheRunWithTheReadersLinesAndTheCrashMarker) {
    const std::string model = source_file("examples/prismatic/prismatic.g01");
    ASSERT_FALSE(model.empty());
    // Line 0 is the version record and line 4 size record 6; the first section's points follow
    // its node header (the first line naming the reach) and its point-list count.
    int points = 0;
    while (line_of(model, points).find("Main") == std::string::npos) ++points;
    points += 3;
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {replace_line(model, 0, "Version 3.1"),
         "\nThe geometery file is not from Version 4.0 Beta\n"
         "Please recheck your files\n"
         "Program execution halted\n"},
        {replace_line(model, 4, "     bad"),
         " An error occured while reading FORMAT 50 in READ_SIZ\n"},
        {replace_line(model, points,
                      "     0.0   117.0     0.0   105.0     0.0   110.0   148.0"
                      "   117.0"),
         "The GUI sent a vertical wall that has no width.\n"},
    };
    for (const char* program : PROGRAMS)
        for (const Case& c : cases) {
            const ProgramRun r = run_on(program, c.text);
            ASSERT_TRUE(r.result.exited) << program;
            EXPECT_EQ(r.result.status, 1) << program;
            EXPECT_TRUE(r.crash_marker) << program;
            EXPECT_NE(r.result.out.find(c.expected), std::string::npos) << program << "\n"
                                                                        << r.result.out;
        }
}

TEST(SteadyInput, TheExamplesGetPastTheReader) {
    for (const char* path : {"examples/prismatic/prismatic.g01", "examples/natural/natural.g01",
                             "examples/junction/junction.g01"})
        for (const char* program : PROGRAMS) {
            const ProgramRun r = run_on(program, source_file(path));
            ASSERT_TRUE(r.result.exited) << program;
            EXPECT_NE(r.result.out.find("Steady Flow Simulation"), std::string::npos)
                << path << "\n"
                << r.result.out;
            for (const char* refusal : {"An error occured", "The GUI sent", "READ_SIZ", "READIN"})
                EXPECT_EQ(r.result.out.find(refusal), std::string::npos)
                    << path << " " << program << "\n"
                    << r.result.out;
        }
}

} // namespace
