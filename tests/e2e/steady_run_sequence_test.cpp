// The run sequence around the computation, seen from outside: the log file of a run at a
// positive log level, and the closing lines of an ordinary and of a post-processing run.
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

struct SequenceRun {
    test_child::Result result;
    std::vector<std::string> log; // lines of model.LOG, empty when there is none
    bool log_exists = false;
    bool crash_marker = false;
};

SequenceRun run_model(const std::string& program, const fixture::Model& m) {
    const test_run::RunDir dir("steady_sequence");
    SequenceRun r;
    r.result = test_run::run_model(program, dir, m);
    r.log_exists = fs::exists(dir / "model.LOG");
    std::ifstream in(dir / "model.LOG");
    for (std::string line; std::getline(in, line);) r.log.push_back(line);
    r.crash_marker = fs::exists(dir / "Steady_CRASHED");
    return r;
}

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(SteadyRunSequence, ALogAtAPositiveLevelOpensAndEndsAsTheRunSequenceWritesIt) {
    fixture::Model m = examples::prismatic();
    m.log_file = true;
    m.log_level = 1;
    for (const char* program : PROGRAMS) {
        const SequenceRun r = run_model(program, m);
        ASSERT_TRUE(r.result.exited) << program;
        EXPECT_EQ(r.result.status, 0) << program << "\n" << r.result.out;
        EXPECT_FALSE(r.crash_marker) << program;
        ASSERT_TRUE(r.log_exists) << program;
        ASSERT_GE(r.log.size(), 4u) << program;
        EXPECT_EQ(r.log[0], "OPENED LOG FILE");
        // Whatever the computation logs in between, the log ends with the closing line of the
        // computation and that of the run sequence.
        std::vector<std::string> tail;
        for (const std::string& line : r.log)
            if (trim_right(line) == "PROGRAM TERMINATED NORMALLY") tail.push_back(line);
        EXPECT_EQ(tail.size(), 2u) << program;
        EXPECT_EQ(trim_right(r.log.back()), "PROGRAM TERMINATED NORMALLY") << program;
        EXPECT_NE(r.result.out.find("Finished Steady Flow Simulation"), std::string::npos);
    }
}

TEST(SteadyRunSequence, WithoutTheLogRequestNoLogFileIsMadeEvenAtAPositiveLevel) {
    fixture::Model m = examples::prismatic();
    m.log_file = false;
    m.log_level = 2;
    const SequenceRun r = run_model(STEADY_PROGRAM, m);
    ASSERT_TRUE(r.result.exited);
    EXPECT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_FALSE(r.log_exists);
}

} // namespace

namespace {

TEST(SteadyRunSequence, APostProcessingRunSaysSoAtItsStartAndEnd) {
    fixture::Model m = examples::prismatic();
    m.post_processing = true;
    for (const char* program : PROGRAMS) {
        const SequenceRun r = run_model(program, m);
        ASSERT_TRUE(r.result.exited) << program;
        EXPECT_EQ(r.result.status, 0) << program << "\n" << r.result.out;
        EXPECT_NE(r.result.out.find("Running Post Processor"), std::string::npos) << r.result.out;
        EXPECT_NE(r.result.out.find("Finished Post Processing"), std::string::npos) << r.result.out;
        EXPECT_EQ(r.result.out.find("Finished Steady Flow Simulation"), std::string::npos);
    }
}

} // namespace
