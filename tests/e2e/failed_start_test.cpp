// A run that cannot start, the way a new user meets one: an input file that does not exist, a
// directory, an empty file, a file of another kind. No program creates its input file; the
// message names the file and says what is wrong with it; nothing is left behind but the crash
// marker.
#include "tests/support/example_models.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* path;
    std::vector<std::string> args; // the input named "missing.*" first
    std::string marker;
    std::string message_file; // written by a failed start, or ""
};

std::vector<Program> programs() {
    std::vector<Program> out;
#ifdef STEADY_PROGRAM
    out.push_back({STEADY_PROGRAM, {"missing.g01"}, "Steady_CRASHED", ""});
#endif
#ifdef STEADY32_PROGRAM
    out.push_back({STEADY32_PROGRAM, {"missing.g01"}, "Steady_CRASHED", ""});
#endif
#ifdef FENDLE_PROGRAM
    out.push_back({FENDLE_PROGRAM, {"missing.x01"}, "fendle_CRASHED", ""});
#endif
#ifdef UNSTEADY_PROGRAM
    // No message file beside a table file that does not exist.
    out.push_back({UNSTEADY_PROGRAM, {"missing.c01", "u01"}, "Unsteady_CRASHED", ""});
#endif
#ifdef OMBREL_PROGRAM
    out.push_back({OMBREL_PROGRAM, {"missing.c01", "p01"}, "ombrel_CRASHED", ""});
#endif
    return out;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(FailedStart, AMissingInputIsNamedAndNeverCreated) {
    ASSERT_EQ(programs().size(), 5u);
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.path);
        const test_run::RunDir dir("failed_start");
        const auto r = test_run::run_program(p.path, dir.path(), p.args, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(p.args[0]), std::string::npos) << "the file is named:\n" << r.out;
        std::set<std::string> want = {p.marker};
        if (!p.message_file.empty()) want.insert(p.message_file);
        EXPECT_EQ(files_in(dir.path()), want);
    }
}

// A file the program cannot create (here its crash marker, a folder being in its way, as a
// read-only folder would refuse it whoever runs the test) is named with the full name of its
// folder and the system's reason; the stop is a fatal one, and its lines carry no stray
// characters.
TEST(FailedStart, AFileThatCannotBeCreatedIsNamedWithItsFolderAndTheReason) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.path);
        const test_run::RunDir dir("failed_start");
        fs::create_directory(dir / p.marker);
        const auto r = test_run::run_program(p.path, dir.path(), p.args, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(p.marker + " cannot be created in the folder " +
                             fs::canonical(dir.path()).string() + ": Is a directory"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("\n+"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.rfind("+", 0), std::string::npos) << r.out;
    }
}

TEST(FailedStart, ADirectoryOrAnEmptyFileIsReportedAsSuch) {
    struct Case {
        const char* program;
        const char* input;
        const char* says;
    };
    const Case cases[] = {
        {STEADY_PROGRAM, "model", "Is a directory"},
        {FENDLE_PROGRAM, "model", "Is a directory"},
        {STEADY_PROGRAM, "empty.g01", "The file is empty."},
        {FENDLE_PROGRAM, "empty.x01", "The file is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.input);
        const test_run::RunDir dir("failed_start");
        fs::create_directory(dir / "model");
        std::ofstream(dir / "empty.g01").close();
        std::ofstream(dir / "empty.x01").close();
        const auto r = test_run::run_program(c.program, dir.path(), {c.input}, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

#if defined(STEADY_PROGRAM) && defined(STEADY32_PROGRAM) && defined(FENDLE_PROGRAM) &&             \
    defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)
// A file given in the place of another is named as what it is, from what it carries at its start,
// before a field of it is read: never a count or a field read from the wrong file.
TEST(FailedStart, AFileOfAnotherKindIsNamedAsWhatItIs) {
    const test_run::RunDir dir("failed_start");
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    ASSERT_TRUE(fixture::write_file(examples::prismatic(), (dir / "m.g01").string()));
    ASSERT_TRUE(fixture::write_file(examples::prismatic_flood(), (dir / "m.x01").string(),
                                    (dir / "m.u01").string()));
    ASSERT_EQ(test_run::run_program(FENDLE_PROGRAM, dir.path(), {"m.x01"}).status, 0);
    put("h.g01", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(504, '\0'));
    put("t.c01", "a text file\n");
    put("v.g01", "Version 3.1\nA model of another version\n");
    // A model whose flow data are a run input file.
    for (const char* ext : {"c01", "x01"})
        fs::copy_file(dir / ("m." + std::string(ext)), dir / ("g." + std::string(ext)));
    fs::copy_file(dir / "m.g01", dir / "g.u01");

    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const std::string table = "a property-table file (.c01, written by fendle)";
    const Case cases[] = {
        {STEADY_PROGRAM,
         {"m.u01"},
         {"m.u01 is a flow data file; steady reads a run input file (.g01)"}},
        {STEADY32_PROGRAM,
         {"h.g01"},
         {"h.g01 is an HDF5 file; steady32 reads a run input file (.g01)"}},
        {STEADY_PROGRAM,
         {"m.x01"},
         {"m.x01 is a geometry file; steady reads a run input file (.g01)"}},
        {STEADY_PROGRAM,
         {"m.c01"},
         {"m.c01 is a property-table file; steady reads a run input file"}},
        {STEADY_PROGRAM,
         {"v.g01"},
         {"The geometery file is not from Version 4.0 Beta",
          " Line 1 of v.g01 reads  'Version 3.1'"}},
        {FENDLE_PROGRAM,
         {"m.g01"},
         {"m.g01 is a run input file; fendle reads a geometry file (.x01)"}},
        {FENDLE_PROGRAM,
         {"m.u01"},
         {"m.u01 is a flow data file; fendle reads a geometry file (.x01)"}},
        {UNSTEADY_PROGRAM, {"m.x01", "u01"}, {"m.x01 is a geometry file; unsteady reads " + table}},
        {UNSTEADY_PROGRAM,
         {"t.c01", "u01"},
         {"t.c01 is not a property-table file (it does not start with the identification words 10 "
          "31 2006); unsteady reads " +
          table}},
        {UNSTEADY_PROGRAM,
         {"g.c01", "u01"},
         {"g.u01 is a run input file; unsteady reads a flow data file (.u01)"}},
        {OMBREL_PROGRAM,
         {"m.x01", "p01"},
         {"Error!  m.x01 is a geometry file; ombrel reads " + table}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0]);
        const auto r = test_run::run_program(c.program, dir.path(), c.args, 30.0);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1) << r.out;
        // A message longer than a line goes on over the next, broken at a blank.
        std::string joined = r.out;
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        for (const std::string& line : c.says)
            EXPECT_NE(joined.find(line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("number of"), std::string::npos) << "no count of the wrong file:\n"
                                                              << r.out;
    }
}
#endif
