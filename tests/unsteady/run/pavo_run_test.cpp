// The run's own routines: the screen lines of a stop, the orderly stop, the last record of the
// maximum-profile file, the message-file parts, the restart-time test and the step-save
// storage.
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/time_loop.hpp"
#include "unsteady/run/time_step.hpp"

#include "shell/program_hooks.hpp"
#include "structures/pump_rules.hpp"
#include "unsteady/run/table_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> file_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

int open_on(int unit, const fs::path& p) {
    rt::OpenOptions o;
    o.file = p.string();
    o.status = rt::OpenStatus::Replace;
    return rt::open_unit(unit, o);
}

class PavoRun : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pavo_run_" + std::to_string(getpid()));
        fs::create_directories(dir);
        rt::reset_all_modules();
    }
    void TearDown() override {
        rt::close_unit(PAVO_UNIT::MESSAGE);
        rt::close_unit(PAVO_UNIT::MAX_PROFILES);
        rt::reset_all_modules();
        fs::remove_all(dir);
    }
};

} // namespace

// The screen lines follow one another: no carriage-control character before them, and a text
// longer than a line goes on over the next one.
TEST_F(PavoRun, ScreenLinesFollowOneAnother) {
    WSCREEN(2, "Error!  A long message  ");
    WSCREEN(0, "Short");
    // A longer text than a line goes on over the next, broken at its last blank that fits.
    const std::string long_text = "Error!  " + std::string(95, 'x') + " end";
    WSCREEN(0, long_text);
    const std::vector<std::string> expected = {
        "",
        "", // the two blank lines asked for
        "", "Error!  A long message", "", "Short", "", "Error!", std::string(95, 'x') + " end"};
    EXPECT_EQ(shell_test::shown_lines(), expected);
}

TEST_F(PavoRun, OrderlyStopWritesTheMessageFileAndEndsWithAnError) {
    ASSERT_EQ(open_on(PAVO_UNIT::MESSAGE, dir / "run.bco"), 0);
    rt::write(PAVO_UNIT::MESSAGE, "(A)", "before");
    MOD_UN_FILES::store().time_loop_started = true;
    const auto stop =
        shell_test::run_to_stop([] { STOP_ON_ERROR("STOP!  Error in the time window."); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->outcome, plat::Outcome::ErrorFinish);
    EXPECT_FALSE(rt::unit_is_open(PAVO_UNIT::MESSAGE)); // the run's files are closed
    EXPECT_EQ(file_lines(dir / "run.bco"),
              (std::vector<std::string>{"before", " ", "STOP!  Error in the time window."}));
    EXPECT_EQ(shell_test::shown_lines().back(), "STOP!  Error in the time window.");
}

TEST_F(PavoRun, LastRecordOfTheMaximumProfileFile) {
    ASSERT_EQ(open_on(PAVO_UNIT::MAX_PROFILES, dir / "scratch.023"), 0);
    write_run_state(false, 0);
    write_run_state(true, 1234.56789f);
    rt::close_unit(PAVO_UNIT::MAX_PROFILES);
    char value[32];
    std::snprintf(value, sizeof value, "%18.8f", static_cast<double>(1234.56789f));
    const auto pad = [](std::string s) { return s + std::string(64 - s.size(), ' '); };
    EXPECT_EQ(file_lines(dir / "scratch.023"),
              (std::vector<std::string>{pad("DONE"), pad("UNSTABLE"), pad(value)}));
}

TEST_F(PavoRun, MessageFilePartNames) {
    EXPECT_EQ(message_part_name("run.bco", 1), "run.bco01");
    EXPECT_EQ(message_part_name("run.bco01   ", 2), "run.bco02");
    EXPECT_EQ(message_part_name("run.bco09", 10), "run.bco10");
    EXPECT_EQ(message_part_name("run.bco98", 99), "run.bco99");
    EXPECT_EQ(message_part_name("x", 2), "02");
}

TEST_F(PavoRun, MessageFileIsSplitIntoAtMostNinetyNineParts) {
    ASSERT_EQ(open_on(PAVO_UNIT::MESSAGE, dir / "run.bco"), 0);
    US_RUN::Module& run = US_RUN::data();
    run.split_interval = 1;
    run.next_split = 1;
    split_message_file(0.5f);
    EXPECT_EQ(run.parts, 0);
    for (int t = 1; t <= 150; ++t) {
        split_message_file(static_cast<float>(t));
        rt::write(PAVO_UNIT::MESSAGE, "(A,I4)", "t =", t);
    }
    EXPECT_EQ(run.parts, 99);
    EXPECT_EQ(fs::path(rt::unit_file_name(PAVO_UNIT::MESSAGE)).filename(), "run.bco99");
    rt::close_unit(PAVO_UNIT::MESSAGE);
    EXPECT_EQ(file_lines(dir / "run.bco05"), (std::vector<std::string>{"t =   5"}));
    EXPECT_EQ(file_lines(dir / "run.bco99").size(), 52u); // t = 99 .. 150
    EXPECT_FALSE(fs::exists(dir / "run.bco100"));
}

TEST_F(PavoRun, MessageFileContinuesWhenItsNextPartCannotBeOpened) {
    ASSERT_EQ(open_on(PAVO_UNIT::MESSAGE, dir / "run.bco"), 0);
    rt::write(PAVO_UNIT::MESSAGE, "(A)", "first");
    fs::create_directories(dir / "run.bco01"); // a directory where the part would go
    US_RUN::Module& run = US_RUN::data();
    run.split_interval = 1;
    run.next_split = 1;
    split_message_file(1.0f);
    rt::write(PAVO_UNIT::MESSAGE, "(A)", "second");
    rt::close_unit(PAVO_UNIT::MESSAGE);
    EXPECT_EQ(file_lines(dir / "run.bco"), (std::vector<std::string>{"first", "second"}));
    ASSERT_FALSE(shell_test::shown_lines().empty());
    EXPECT_NE(shell_test::shown_lines().back().find("run.bco01"), std::string::npos);
}

TEST_F(PavoRun, RestartFileIsWrittenByTheFirstStepReachingItsTime) {
    EXPECT_FALSE(restart_due(5.0, 0.0, 1.0)); // no restart time
    EXPECT_TRUE(restart_due(5.0, 5.0, 1.0));
    EXPECT_FALSE(restart_due(5.0, 5.4, 1.0));
    EXPECT_TRUE(restart_due(6.0, 5.4, 1.0));
    EXPECT_TRUE(restart_due(2.0, 1.5, 1.0)); // half-way: the later step
    EXPECT_FALSE(restart_due(1.0, 1.5, 1.0));
}

TEST_F(PavoRun, LookBackHistoriesCoverTheirWindows) {
    // Starting step equal to the interval: whole intervals in the window.
    EXPECT_EQ(lookback_steps(5.0f, 1.0f, 1.0f, 3), 5);
    // Ten warm-up steps of 0.1 h, then hourly steps: a short window counts warm-up steps,
    // a long one the warm-up hour and then hours.
    EXPECT_EQ(lookback_steps(0.5f, 1.0f, 0.1f, 10), 5);
    EXPECT_EQ(lookback_steps(3.5f, 1.0f, 0.1f, 10), 12); // 10 + 2.5
    EXPECT_EQ(lookback_steps(0.05f, 1.0f, 0.1f, 10), 0); // shorter than one step
    EXPECT_EQ(lookback_history_length(0), 10);
    EXPECT_EQ(lookback_history_length(10), 23);
    EXPECT_EQ(lookback_history_length(12), 25); // 15.6 truncated
    rt::reset_all_modules();
    PAVO_INIT_LOOKBACK({2.0f, 0.5f}, 1.0f, 1.0f, 1);
    ASSERT_EQ(MOD_UN_DATA.lookback_var.size(), 2);
    EXPECT_EQ(MOD_UN_DATA.lookback_var(1).value.size(), 12);
    EXPECT_EQ(MOD_UN_DATA.lookback_var(2).value.size(), 10);
    EXPECT_EQ(MOD_UN_DATA.lookback_time.size(), 12);
    MOD_UN_DATA.reset();
    PAVO_INIT_LOOKBACK({}, 1.0f, 1.0f, 1); // no variables: only the shared history
    EXPECT_EQ(MOD_UN_DATA.lookback_time.size(), 10);
    MOD_UN_DATA.reset();
}

TEST_F(PavoRun, StorageVolumesAtTheInitialStages) {
    rt::reset_all_modules();
    ISAVOL(); // no storage areas: nothing happens
    STORAGE_ALLOC(2);
    MOD_STORAGE::Store& sa = MOD_STORAGE::store();
    sa.NSA = 2;
    // Area 1: a prism of 1000 square feet above elevation 10; area 2: a table.
    sa.SA_AREA(1) = 1000;
    sa.SA_ZMIN(1) = 10;
    sa.SA_Z_N8(1) = 12.5;
    sa.SA_NP(2) = 3;
    const float elev[] = {0, 10, 20}, vol[] = {0, 1000, 5000};
    for (int i = 1; i <= 3; ++i) {
        sa.SA_ELEV(i, 2) = elev[i - 1];
        sa.SA_VOL(i, 2) = vol[i - 1];
    }
    sa.SA_Z_N8(2) = 15;
    for (int s = 1; s <= 2; ++s) sa.SA_INFLOW_VOL(s) = sa.SA_OUTFLOW_VOL(s) = sa.SA_SURFACE(s) = 7;
    ISAVOL();
    EXPECT_FLOAT_EQ(sa.SA_VOLUME(1), 2500);
    EXPECT_FLOAT_EQ(sa.SA_VOLUME(2), 3000);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(sa.SA_INFLOW_VOL(s), 0);
        EXPECT_EQ(sa.SA_OUTFLOW_VOL(s), 0);
        EXPECT_EQ(sa.SA_SURFACE(s), 0);
    }
    rt::reset_all_modules();
}

// A pump rule triggered by date, flow or stage must not read an empty clock in the unsteady
// program (the steady program's versions leave the values as they are): until the solver
// supplies them, reaching one ends the run naming it.
TEST_F(PavoRun, PumpRuleTriggersReadTheUnsteadyProgramsClock) {
    install_unsteady_data_hooks();
    MOD_US_TIME::data.reset();
    MOD_US_TIME::data().cal_next.year = 2025;
    MOD_US_TIME::data().cal_next.time_of_day = 6.25;
    int year = 0, month = 0, day = 0;
    Real hour = 0;
    RP_UN_GET_DATE_TRIG(year, month, day, hour);
    EXPECT_EQ(year, 2025);
    EXPECT_EQ(hour, Real(6.25));
    rt::reset_all_modules();
    year = 0;
    RP_UN_GET_DATE_TRIG(year, month, day, hour); // the steady program's version returns
    EXPECT_EQ(year, 0);
}
