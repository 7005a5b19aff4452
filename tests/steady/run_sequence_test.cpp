// The steady run sequence: output names derived from the input name, and the runs that end
// before the model is read (a missing or empty input, an input whose output names would
// overwrite it), as a whole program in a child process.
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/stop_capture.hpp"
#include "steady/steady_run.hpp"
#include "steady/steady_ui.hpp"

#include "../support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The names come from the extension after the last dot: its first letter is replaced and at most
// two of the characters after it are kept, so "g0123" gives "O01" and "g7" gives "O7". The project
// and log names take fixed endings without those digits. With no dot in the last component the
// endings stand alone, as in "proj.O".
TEST(SteadyNames, DerivedFromTheLastPathComponent) {
    struct Case {
        const char* input;
        SteadyNames expected;
    };
    const Case cases[] = {
        {"proj.g01",
         {"proj.O01", "proj.P01.SN", "proj.P01.SN.TOV", "proj.P01.SN.HDF5", "proj.prj",
          "proj.SedCap01", "proj.hyd01", "proj.LOG"}},
        {"/runs/proj.g0123",
         {"/runs/proj.O01", "/runs/proj.P01.SN", "/runs/proj.P01.SN.TOV", "/runs/proj.P01.SN.HDF5",
          "/runs/proj.prj", "/runs/proj.SedCap01", "/runs/proj.hyd01", "/runs/proj.LOG"}},
        // A dot in a directory name does not count; a name without a dot gets one.
        {"/d/run.v2/proj",
         {"/d/run.v2/proj.O", "/d/run.v2/proj.P.SN", "/d/run.v2/proj.P.SN.TOV",
          "/d/run.v2/proj.P.SN.HDF5", "/d/run.v2/proj.prj", "/d/run.v2/proj.SedCap",
          "/d/run.v2/proj.hyd", "/d/run.v2/proj.LOG"}},
        {"a.b.g7",
         {"a.b.O7", "a.b.P7.SN", "a.b.P7.SN.TOV", "a.b.P7.SN.HDF5", "a.b.prj", "a.b.SedCap7",
          "a.b.hyd7", "a.b.LOG"}},
    };
    for (const Case& c : cases) {
        // The flags passed here select the .SN and .hyd forms; the two checks after the loop turn
        // one flag each.
        const SteadyNames n = steady_names(c.input, false, true, false);
        EXPECT_EQ(n.results, c.expected.results) << c.input;
        EXPECT_EQ(n.output, c.expected.output) << c.input;
        EXPECT_EQ(n.tov, c.expected.tov) << c.input;
        EXPECT_EQ(n.hdf, c.expected.hdf) << c.input;
        EXPECT_EQ(n.project, c.expected.project) << c.input;
        EXPECT_EQ(n.sed_capacity, c.expected.sed_capacity) << c.input;
        EXPECT_EQ(n.sed, c.expected.sed) << c.input;
        EXPECT_EQ(n.log, c.expected.log) << c.input;
    }
    // The last flag changes only the stem of this name, hyd01 to sed01; the digits are carried
    // over the same way.
    EXPECT_EQ(steady_names("proj.g01", false, true, true).sed, "proj.sed01");
    // The first flag swaps the .SN ending for .UN.
    EXPECT_EQ(steady_names("proj.g01", true, true, false).output, "proj.P01.UN");
}

// A whole steady program run in a child process whose current directory is `dir`.
test_child::Result run_steady(const std::filesystem::path& dir, const std::string& input) {
    // The directory change and the module state touched by the run stay in the child, so the test
    // process keeps its own for the next test.
    test_child::Child child([&] {
        rt::reset_all_modules();
        if (chdir(dir.c_str()) != 0) return 99;
        // The arguments are held in local strings because argv needs writable characters that live
        // until WinMain returns; the count of 2 leaves out the closing null.
        std::string a0 = "steady", a1 = input;
        char* argv[] = {a0.data(), a1.data(), nullptr};
        return WinMain(steady_variant(), 2, argv);
    });
    return child.wait(30.0);
}

class SteadyRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test processes running at once, and the
        // tests within one process, out of each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("steady_run_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run under the same id would upset the checks on which files
        // exist; a directory that is not there is no error.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(SteadyRun, MissingInputIsReportedAndTheMarkerStays) {
    const auto r = run_steady(dir, "absent.g01");
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.status, 0);
    // The whole output is compared, so even one additional line printed before the run ends fails
    // the test.
    EXPECT_EQ(r.out, "File:\nabsent.g01\nNot Found\nCannot open file 'absent.g01' on unit 15 "
                     "(status old): the file does not exist\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "Steady_CRASHED"));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.O01")) << "no output is created";
}

TEST_F(SteadyRun, EmptyInputIsReported) {
    // Opening the stream for writing creates the file with zero length, which separates this case
    // from the missing input.
    std::ofstream(dir / "empty.g01").close();
    const auto r = run_steady(dir, "empty.g01");
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "Error trying to read input file: empty.g01\n"
                     "Check that the GUI created the file\n"
                     "Check the properties/attributes/permissions of the file\n"
                     "Or try closing and reopening Kaj\n"
                     "The file is empty.\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "Steady_CRASHED"));
}

TEST_F(SteadyRun, AnInputNamedLikeItsOutputIsNeverOverwritten) {
    const std::string model = "Version 4.0 Beta\nmodel records\n";
    // Each name maps to itself: "proj.O01" is its own results name, and "proj.LOG" its own log
    // name.
    for (const char* name : {"proj.O01", "proj.LOG"}) {
        // The unnamed stream is destroyed at the end of this statement, which writes the text to
        // disk before the child starts.
        std::ofstream(dir / name) << model;
        const auto r = run_steady(dir, name);
        ASSERT_TRUE(r.exited) << name;
        EXPECT_NE(r.status, 0) << name;
        EXPECT_NE(r.out.find("would overwrite the input file"), std::string::npos) << r.out;
        std::ifstream in(dir / name);
        // Stream buffer iterators keep spaces and newlines, so the comparison covers every
        // character; a truncated input would read as an empty string.
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, model) << name;
    }
}

} // namespace
