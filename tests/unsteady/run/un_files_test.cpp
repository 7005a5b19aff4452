// Opening the files of an unsteady run in a directory of its own.
#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/run/un_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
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
    // The model's inputs: the example's geometry and flow data, and a table file that begins
    // with its identification words (the opening reads nothing more of it).
    void model_files() {
        const fs::path src = fs::path(std::getenv("TEST_SOURCE_DIR")) / "examples/prismatic";
        fs::copy_file(src / "prismatic.x01", dir / "proj.x01");
        fs::copy_file(src / "prismatic.u01", dir / "proj.u01");
        const std::int32_t id[3] = {10, 31, 2006};
        std::ofstream(dir / "proj.c01", std::ios::binary)
            .write(reinterpret_cast<const char*>(id), sizeof id);
    }
    std::string message_file(const std::string& name = rt::partial_name("proj.bco")) {
        rt::flush_units();
        std::ifstream in(dir / name);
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

    // The message file, the scratch files and the log are written under temporary names until
    // the run passes its start; then they take their own, and an earlier run's are replaced.
    const std::vector<std::string> taken = {"proj.bco",    "scratch.001", "scratch.002",
                                            "scratch.003", "scratch.004", "scratch.012",
                                            "scratch.023"};
    for (const std::string& name : taken) {
        EXPECT_TRUE(fs::exists(dir / rt::partial_name(name))) << name;
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    }
    const std::string heading = message_file();
    un_start_passed();
    for (const std::string& name : taken) {
        EXPECT_FALSE(fs::exists(dir / rt::partial_name(name))) << name;
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_EQ(message_file("proj.bco"), heading);
}

// A start that fails leaves the message and scratch files of an earlier run as they were; its
// own message file is kept only where none was there.
TEST_F(OpenFiles, AStartThatFailsLeavesTheFilesOfAnEarlierRun) {
    ASSERT_NE(std::getenv("TEST_SOURCE_DIR"), nullptr);
    model_files();
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier);
        for (const char* name : {"proj.bco", "scratch.003", "scratch.023"}) {
            fs::remove(dir / name);
            if (earlier) std::ofstream(dir / name) << "earlier run\n";
        }
        rt::reset_all_modules();
        plat::set_arguments(std::vector<std::string>{"proj.c01", "u01"});
        const auto lines = shell_test::fatal_lines([] {
            OPENFILES(MOD_DATA.job);
            mwr_fatal({"an input error"});
        });
        ASSERT_EQ(lines, std::vector<std::string>{"an input error"});
        remove_files_of_failed_start();
        for (const char* name : {"proj.bco", "scratch.003", "scratch.023"})
            EXPECT_FALSE(fs::exists(dir / rt::partial_name(name))) << name;
        for (const char* name : {"scratch.003", "scratch.023"})
            EXPECT_EQ(fs::exists(dir / name), earlier) << name;
        if (earlier) {
            for (const char* name : {"proj.bco", "scratch.003", "scratch.023"})
                EXPECT_EQ(message_file(name), "earlier run\n") << name;
        } else {
            EXPECT_EQ(message_file("proj.bco")
                          .rfind("\n" + std::string(46, ' ') + "Unsteady Flow Simulation", 0),
                      0u);
        }
    }
}

TEST_F(OpenFiles, NoTableFileStopsTheRun) {
    plat::set_arguments(std::vector<std::string>{"No Default", "u01"});
    const auto lines = shell_test::fatal_lines([] { OPENFILES(MOD_DATA.job); });
    EXPECT_EQ(lines, std::vector<std::string>{"Error!  A unique cross section table file must "
                                              "be defined on the command line."});
    // Only the message file ("bco": the argument has no period) has been opened, under its
    // temporary name; with no table file, the stop leaves none.
    EXPECT_TRUE(fs::exists(dir / rt::partial_name("bco")));
    EXPECT_FALSE(fs::exists(dir / rt::partial_name("scratch.023")));
    remove_files_of_failed_start();
    EXPECT_FALSE(fs::exists(dir / "bco"));
    EXPECT_FALSE(fs::exists(dir / rt::partial_name("bco")));
}

// The system refuses to create a file (a folder without write permission), whoever runs the
// test: the message names the file's folder and the system's reason.
int refuse_creating(const char* path, int flags, unsigned mode) {
    if ((flags & O_CREAT) != 0) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}

TEST_F(OpenFiles, MessageFileThatCannotBeOpened) {
    struct Restore {
        ~Restore() { rt::set_file_opener(nullptr); }
    } restore;
    rt::set_file_opener(refuse_creating);
    plat::set_arguments(std::vector<std::string>{"proj.c01", "u01"});
    const auto lines = shell_test::fatal_lines([] { OPENFILES(MOD_DATA.job); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(
                  "Error!  The PAVO Output File, proj., could not be opened; Status =   13.", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "proj.bco cannot be created in the folder " + fs::current_path().string() +
                            ": Permission denied");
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
