// Opening the files of an unsteady run in a directory of its own.
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/run/un_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class OpenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        home = fs::current_path();
        dir = fs::temp_directory_path() / ("uns_files_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        rt::close_all_units();
        plat::reset_worker_state();
        fs::current_path(home);
        fs::remove_all(dir);
    }
    void model_files() {
        const fs::path src = fs::path(std::getenv("TEST_SOURCE_DIR")) / "examples/prismatic";
        fs::copy_file(src / "prismatic.x01", dir / "proj.x01");
        fs::copy_file(src / "prismatic.g01", dir / "proj.u01");
        std::ofstream(dir / "proj.c01") << "table";
    }
    std::string message_file() {
        rt::flush_units();
        std::ifstream in(dir / "proj.bco");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path home, dir;
};

TEST_F(OpenFiles, EveryFileOfTheRunIsOpen) {
    ASSERT_NE(std::getenv("TEST_SOURCE_DIR"), nullptr);
    model_files();
    plat::set_arguments(std::vector<std::string>{"proj.c01", "u01"});
    OPENFILES(MOD_DATA.job);
    for (int unit : {16, 22, 23, 33, 2000, 1000, 32, 12, 39, 8, 51, 70})
        EXPECT_TRUE(rt::unit_is_open(unit)) << unit;
    // The results files are written under temporary names until the run closes them whole.
    for (const char* name : {"proj.IC.O01", "proj.hyd01"}) {
        EXPECT_TRUE(fs::exists(dir / rt::partial_name(name))) << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "scratch.002"));
    const JobControl& job = MOD_DATA.job;
    EXPECT_EQ(job.i(JC::OUTPUT_UNIT), 16);
    EXPECT_EQ(job.i(JC::GEOMETRY_UNIT), 51);
    EXPECT_EQ(job.i(JC::FLOW_UNIT), 39);
    EXPECT_TRUE(job.l(JC::FLOW_FILE));
    EXPECT_EQ(job.i(JC::LOG_UNIT), 6);
    EXPECT_EQ(message_file(), "\n" + std::string(46, ' ') +
                                  "Unsteady Flow Simulation\n\n\nProject File:  proj.prj\n\n");
    EXPECT_EQ(shell_test::shown_lines().at(1),
              "Performing Unsteady Flow Simulation  Version 4.0 Beta");
}

TEST_F(OpenFiles, NoTableFileStopsTheRun) {
    plat::set_arguments(std::vector<std::string>{"No Default", "u01"});
    const auto lines = shell_test::fatal_lines([] { OPENFILES(MOD_DATA.job); });
    EXPECT_EQ(lines, std::vector<std::string>{"Error!  A unique cross section table file must "
                                              "be defined on the command line."});
    // Only the message file ("bco": the argument has no period) has been opened.
    EXPECT_TRUE(fs::exists(dir / "bco"));
    EXPECT_FALSE(fs::exists(dir / "scratch.023"));
}

TEST_F(OpenFiles, MessageFileThatCannotBeOpened) {
    fs::create_directories(dir / "proj.bco"); // a directory where the file should be
    plat::set_arguments(std::vector<std::string>{"proj.c01", "u01"});
    const auto lines = shell_test::fatal_lines([] { OPENFILES(MOD_DATA.job); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("Error!  The PAVO Output File, proj., could not be opened; Status =", 0), 0u)
        << lines[0];
}

TEST_F(OpenFiles, MissingGeometryFileIsNamed) {
    model_files();
    fs::remove(dir / "proj.x01");
    plat::set_arguments(std::vector<std::string>{"proj.c01", "u01"});
    const auto lines = shell_test::fatal_lines([] { OPENFILES(MOD_DATA.job); });
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error!  The PAVO file proj.x01 could not be opened.");
}

} // namespace
