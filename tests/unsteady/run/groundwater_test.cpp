// The exchange files of the groundwater model: fluxes written after a step, rewritten whole;
// water surfaces read once a new stamp appears, with the waits going through the clock's
// sleeper so that the test does not wait.
#include "platform/clock.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/time_step.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<float> levels;
std::vector<long> sleeps;

std::vector<std::string> file_lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

class Groundwater : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pavo_gw_" + std::to_string(getpid()));
        fs::create_directories(dir);
        rt::reset_all_modules();
        US_GW::Module& g = US_GW::data();
        g.directory = dir.string();
        MOD_UN_SETTINGS::store.reset();
        MOD_UN_SETTINGS::store().is_modflow = true;
        g.connections = 2;
        g.flux = [](int c) { return c == 1 ? 1.5f : -2.25f; };
        g.set_level = [](int, float level) { levels.push_back(level); };
        levels.clear();
        sleeps.clear();
        MOD_US_TIME::data().t = 1.0f;
    }
    void TearDown() override {
        plat::set_sleeper(nullptr);
        rt::reset_all_modules();
        fs::remove_all(dir);
    }
};

} // namespace

TEST_F(Groundwater, FluxesAreWrittenWholeAfterEveryStep) {
    write_file(dir / "GW_FLUX", "9\n9\n9\n9\n9\n9\n");
    GW_WRITE_FLUX();
    const auto lines = file_lines(dir / "GW_FLUX");
    ASSERT_EQ(lines.size(), 3u); // nothing of the longer file before is left
    EXPECT_FLOAT_EQ(std::strtof(lines[0].c_str(), nullptr), 1.0f);
    EXPECT_FLOAT_EQ(std::strtof(lines[1].c_str(), nullptr), 1.5f);
    EXPECT_FLOAT_EQ(std::strtof(lines[2].c_str(), nullptr), -2.25f);
}

TEST_F(Groundwater, NothingIsWrittenOrReadUpToTimeZero) {
    MOD_US_TIME::data().t = 0.0f;
    GW_WRITE_FLUX();
    GW_READ_WSEL();
    EXPECT_FALSE(fs::exists(dir / "GW_FLUX"));
    EXPECT_FALSE(fs::exists(dir / "GW_WSEL"));
}

TEST_F(Groundwater, WaterSurfacesAreReadOnceTheStampChanges) {
    write_file(dir / "GW_WSEL", "NONE\n1.0\n2.0\n");
    const fs::path wsel = dir / "GW_WSEL";
    plat::set_sleeper([wsel](long ms) {
        sleeps.push_back(ms);
        // The groundwater model answers during the engine's second wait.
        if (sleeps.size() == 2) write_file(wsel, "step 1\n   101.5\n  102.25\n");
    });
    GW_READ_WSEL();
    EXPECT_EQ(sleeps, (std::vector<long>{1000, 1000, 250}));
    EXPECT_EQ(levels, (std::vector<float>{101.5f, 102.25f}));
    EXPECT_EQ(US_GW::data().last_stamp.trimmed(), "step 1");
    // The next step waits for the next stamp.
    sleeps.clear();
    levels.clear();
    plat::set_sleeper([wsel](long ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 1) write_file(wsel, "step 2\n99\n98\n");
    });
    GW_READ_WSEL();
    EXPECT_EQ(sleeps, (std::vector<long>{1000, 250}));
    EXPECT_EQ(levels, (std::vector<float>{99.0f, 98.0f}));
}

TEST_F(Groundwater, SkippingTheReadStillWritesTheFluxes) {
    MOD_UN_SETTINGS::store().is_skip_modflow = true;
    plat::set_sleeper([](long ms) { sleeps.push_back(ms); });
    GW_READ_WSEL();
    GW_WRITE_FLUX();
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(fs::exists(dir / "GW_WSEL"));
    EXPECT_TRUE(fs::exists(dir / "GW_FLUX"));
}

// A value record that is missing or not a number right after a new stamp is taken as a file
// the groundwater model is still writing: it is read again after a wait.
TEST_F(Groundwater, AHalfWrittenFileIsReadAgainAfterAWait) {
    const fs::path wsel = dir / "GW_WSEL";
    write_file(wsel, "step 1\n   101.5\n");
    plat::set_sleeper([wsel](long ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 2) write_file(wsel, "step 1\n   101.5\n  102.25\n");
    });
    GW_READ_WSEL();
    EXPECT_EQ(sleeps, (std::vector<long>{250, 1000}));
    EXPECT_EQ(levels, (std::vector<float>{101.5f, 102.25f}));
}

// A file that stays malformed stops the run with a message that names the file and the record,
// and gives no connection a level.
TEST_F(Groundwater, AFileThatStaysMalformedStopsTheRunNamingIt) {
    MOD_UN_FILES::store().time_loop_started = true; // the exchange runs with the steps
    const fs::path wsel = dir / "GW_WSEL";
    for (const char* text : {"step 1\n   101.5\n  abc\n", "step 1\n   101.5\n\n"}) {
        SCOPED_TRACE(text);
        write_file(wsel, text);
        US_GW::data().last_stamp = Text<32>("NONE");
        levels.clear();
        sleeps.clear();
        plat::set_sleeper([](long ms) { sleeps.push_back(ms); });
        const auto stop = shell_test::run_to_stop([] { GW_READ_WSEL(); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->outcome, plat::Outcome::ErrorFinish);
        EXPECT_EQ(shell_test::shown_lines().back(),
                  "Error!  No groundwater water surface in record 3 of " + wsel.string());
        // the settling wait, then a wait before each of the further reads
        EXPECT_EQ(sleeps.size(), std::size_t(US_GW::MALFORMED_TRIES));
        EXPECT_TRUE(levels.empty());
    }
}

// At the start of a coupled run the first four characters of the file are the signal: the run
// waits while the file is missing, then takes one level per groundwater boundary.
TEST_F(Groundwater, TheStartUpWaitTakesTheFirstLevelsIntoTheBoundaries) {
    MOD_UN_DATA.ground.assign(2, GroundRecord{});
    const fs::path wsel = dir / "GW_WSEL";
    fs::remove(wsel);
    plat::set_sleeper([wsel](long ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 3) write_file(wsel, "init from the model\n50.5\n60\n");
    });
    GW_STARTUP_WAIT(2);
    EXPECT_EQ(sleeps, (std::vector<long>{1000, 1000, 1000}));
    EXPECT_FLOAT_EQ(MOD_UN_DATA.ground(1).level, 50.5f);
    EXPECT_FLOAT_EQ(MOD_UN_DATA.ground(2).level, 60.0f);
    EXPECT_EQ(MOD_UN_SETTINGS::store().gw_startup_stamp.view(), "init");
    // The step exchange keeps a stamp of its own: the file left by the start-up wait is new to it.
    EXPECT_EQ(US_GW::data().last_stamp.trimmed(), "NONE");
}
