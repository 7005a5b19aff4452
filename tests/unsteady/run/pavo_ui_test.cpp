// The unsteady program's user-interface link: its fields and counters through the recording
// transport, the status of a step, and whole runs of the program in this process.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "tests/shell/program_harness.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/time_step.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

using harness::Attached;
using harness::RunProgram;

namespace {

const std::string own = std::to_string(getpid());

const std::vector<std::string> CALLER = {
    "proj.c01",   "u01",        "runnext=11",   "callingproc=12", "simtime=21",
    "absdate=22", "abstime=23", "iter=24",      "label=25",       "prog=26",
    "msg=30",     "msgset=31",  "threadproc=32"};

std::vector<std::string> without(std::vector<std::string> args, const std::string& key) {
    std::erase_if(args, [&](const std::string& a) { return a.starts_with(key); });
    return args;
}

class PavoUi : public ::testing::Test {
protected:
    void SetUp() override { rt::reset_all_modules(); }
    void TearDown() override { KAJAPP_PAVO::data.reset(); }
};

} // namespace

TEST_F(PavoUi, FieldsAndTheCounterOfEachKindOfLine) {
    Attached a(CALLER, unsteady_variant());
    a.rec.clear();
    KAJAPPSETSIMTIME("      12.5000   ");
    KAJAPPSETITER("  7");
    mwr_show({"one"});
    mwr_show({std::string(80, 'x')}); // a full line is listed whole
    KAJAPPWRITE("written  ");
    const std::vector<std::string> expected = {
        "21\tWM_SETTEXT\t      12.5000", "24\tWM_SETTEXT\t  7", "30\tLB_ADDSTRING\tone",
        "31\tWM_SETTEXT\t       1", "30\tLB_ADDSTRING\t" + std::string(80, 'x'),
        "31\tWM_SETTEXT\t       2",
        // KAJAPPWRITE counts its own calls
        "30\tLB_ADDSTRING\twritten", "31\tWM_SETTEXT\t       1"};
    EXPECT_EQ(a.sends(), expected);
}

TEST_F(PavoUi, StepStatusShowsAMomentBeforeMidnightAsTheNextDay) {
    Attached a(CALLER, unsteady_variant());
    a.rec.clear();
    MOD_US_TIME::Module& m = MOD_US_TIME::data();
    m.cal_next.year = 2006;
    m.cal_next.month = 3;
    m.cal_next.day = 15;
    m.cal_next.day_of_year = 74;
    m.cal_next.time_of_day = 24.0 - 0.02 / 3600; // two hundredths of a second before midnight
    US_CLOCK::data().current.date_text = "15MAR2006";
    show_step_status(5.0f, -7);
    EXPECT_EQ(a.sends(), (std::vector<std::string>{
                             "21\tWM_SETTEXT\t       5.0000", "22\tWM_SETTEXT\t16MAR2006",
                             "23\tWM_SETTEXT\t00:00:00", "24\tWM_SETTEXT\t  7"}));
    // Up to time 0 the date is not advanced.
    a.rec.clear();
    show_step_status(0.0f, 2);
    EXPECT_EQ(harness::texts_to(a.rec.all_sends(), 22), (std::vector<std::string>{"15MAR2006"}));
}

TEST_F(PavoUi, FinishedRunSendsTheFinishText) {
    KAJAPP_PAVO::data().routine = [] { KAJAPPFINISHED_PAVO(true, std::string(64, ' ')); };
    RunProgram run(unsteady_variant(), CALLER);
    EXPECT_EQ(run.status, 0);
    const auto sends = run.sends();
    ASSERT_GE(sends.size(), 4u);
    EXPECT_EQ(sends[0], "12\tWM_SETTEXT\t" + own);
    // The worker's thread handle, as a free-format integer.
    EXPECT_TRUE(std::regex_match(sends[1], std::regex("32\tWM_SETTEXT\t +[1-9][0-9]*")))
        << sends[1];
    EXPECT_EQ(sends[sends.size() - 2], "11\tWM_SETTEXT\tPAVO finished normally");
    EXPECT_EQ(sends.back(), own + "\tWM_DESTROY\t0");
}

// Once the run has started, an orderly stop finishes it with an empty finish text (status 2);
// before its first step the stop refuses what the files hold, which ends as every refused input
// does: a fatal stop (status 1) that sends no finish text.
TEST_F(PavoUi, OrderlyStopListsItsTextAndSendsAnEmptyFinishText) {
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "after the start" : "before the first step");
        KAJAPP_PAVO::data().routine = started ? +[] {
            MOD_UN_FILES::store().time_loop_started = true;
            STOP_ON_ERROR("STOP!  Error in the time window.");
        }
                                              : +[] {
                                                    MOD_UN_FILES::store().time_loop_started = false;
                                                    STOP_ON_ERROR(
                                                        "STOP!  Error in the time window.");
                                                };
        RunProgram run(unsteady_variant(), without(CALLER, "msgset="));
        EXPECT_EQ(run.status, started ? 2 : 1);
        std::vector<std::string> listed;
        for (const auto& s : run.sends())
            if (s.starts_with("30\tLB_ADDSTRING\t")) listed.push_back(s.substr(16));
        // Two blank lines, then the text after a blank first line.
        EXPECT_EQ(listed,
                  (std::vector<std::string>{"", "", "", "STOP!  Error in the time window."}));
        const auto sends = run.sends();
        ASSERT_GE(sends.size(), 2u);
        if (started) {
            EXPECT_EQ(sends[sends.size() - 2], "11\tWM_SETTEXT\t");
            EXPECT_EQ(sends.back(), own + "\tWM_DESTROY\t0");
        }
        for (const auto& s : sends) {
            if (!started) {
                EXPECT_FALSE(s.starts_with("11\tWM_SETTEXT")) << s;
            }
        }
    }
}

TEST_F(PavoUi, RunWithoutItsFilesLeavesItsMarkerAndEndsWithAnError) {
    std::filesystem::remove(PAVO_CRASH_MARKER);
    RunProgram run(unsteady_variant(), {"no_such_project.c01", "u01", "msg=30"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(std::filesystem::exists(PAVO_CRASH_MARKER));
    std::filesystem::remove(PAVO_CRASH_MARKER);
    std::filesystem::remove("no_such_project.bco");
    bool named = false;
    for (const auto& s : run.sends())
        named = named || s.find("no_such_project.c01") != std::string::npos;
    EXPECT_TRUE(named);
}
