// The lines of the time steps in the message file, bounded per step and per run, and the lines
// that say how many were left out; checked by counting the lines of the file written.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "unsteady/model/message_bound.hpp"
#include "unsteady/model/time_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int UNIT = 16;

class MessageBound : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        file = fs::temp_directory_path() / ("message_bound_" + std::to_string(getpid()) + ".bco");
        rt::OpenOptions o;
        o.file = file.string();
        o.status = rt::OpenStatus::Replace;
        ASSERT_EQ(rt::open_unit(UNIT, o), 0);
    }
    void TearDown() override {
        rt::reset_all_modules();
        rt::close_unit(UNIT);
        fs::remove(file);
    }
    // The step ending at t writes n lines.
    static void step(double t, long n) {
        MOD_US_TIME::data().t_next = t;
        for (long k = 0; k < n; ++k) rt::write_record_text(UNIT, "line");
    }
    std::vector<std::string> lines() {
        rt::flush_units(UNIT);
        std::ifstream in(file);
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);) all.push_back(l);
        return all;
    }
    fs::path file;
};

long count(const std::vector<std::string>& lines, const std::string& text) {
    long n = 0;
    for (const std::string& l : lines) n += l == text;
    return n;
}

TEST_F(MessageBound, AStepWritesAThousandLinesAndTheNextStepSaysHowManyWereLeftOut) {
    using namespace MESSAGE_BOUND;
    rt::write_record_text(UNIT, "before the steps"); // not counted, never left out
    start(UNIT);
    step(-0.5, STEP_LINES + 7); // a warm-up step
    step(0.25, 3);
    step(0.5, STEP_LINES);
    finish();
    rt::write_record_text(UNIT, "after the steps");
    const auto l = lines();
    ASSERT_EQ(l.size(), 1 + STEP_LINES + 1 + 3 + STEP_LINES + 1u);
    EXPECT_EQ(l.front(), "before the steps");
    EXPECT_EQ(l[1 + STEP_LINES], "   (7 more lines of the step ending at -0.5000 hours are left "
                                 "out of this file: a step writes at most 1000)");
    EXPECT_EQ(count(l, "line"), 2 * STEP_LINES + 3);
    EXPECT_EQ(l.back(), "after the steps");
}

TEST_F(MessageBound, ARunWritesAHundredThousandLinesAndTheEndSaysHowManyWereLeftOut) {
    using namespace MESSAGE_BOUND;
    start(UNIT);
    const long steps = RUN_LINES / STEP_LINES + 5;
    for (long s = 1; s <= steps; ++s) step(0.01 * s, STEP_LINES);
    finish();
    const auto l = lines();
    EXPECT_EQ(count(l, "line"), RUN_LINES);
    ASSERT_EQ(l.size(), RUN_LINES + 1u);
    EXPECT_EQ(l.back(), "   (" + std::to_string(5 * STEP_LINES) +
                            " more lines of the time steps are left out of this file: a run "
                            "writes at most 100000)");
    // The gate is gone: the end's tables are written whole.
    rt::write_record_text(UNIT, "line");
    EXPECT_EQ(count(lines(), "line"), RUN_LINES + 1);
}

} // namespace
