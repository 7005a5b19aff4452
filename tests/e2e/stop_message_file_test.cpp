// What stops a run is written where the user looks for it afterwards: the unsteady run's
// message file and the steady run's log end with the lines that stopped the run (a missing
// file, a value that cannot be read, a rule that cannot be read, a trap), not with the header
// alone. The preprocessor keeps no message file: a run it cannot finish leaves nothing but its
// crash marker.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(STEADY_PROGRAM) && defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)

namespace {

namespace fs = std::filesystem;

std::vector<std::string> last_lines(const std::vector<std::string>& lines, std::size_t n) {
    if (lines.size() <= n) return lines;
    return {lines.end() - long(n), lines.end()};
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

fs::path example_dir(const std::string& name) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    return fs::path(root ? root : ".") / "examples" / name;
}

// An 8-column field of a file, counted from 1, replaced by `text` right-justified.
struct Field {
    std::string file;
    int line;
    int column;
    std::string text;
};

void copy_with(const fs::path& from, const fs::path& to, const std::vector<Field>& fields) {
    std::vector<std::string> lines = e2e::text_lines(e2e::file_text(from));
    for (const Field& f : fields) {
        if (f.file != to.filename().string()) continue;
        std::string& l = lines.at(std::size_t(f.line - 1));
        if (l.size() < std::size_t(f.column + 7)) l.resize(std::size_t(f.column + 7), ' ');
        l.replace(std::size_t(f.column - 1), 8, std::string(8 - f.text.size(), ' ') + f.text);
    }
    std::ofstream out(to, std::ios::binary);
    for (const std::string& l : lines) out << l << "\n";
}

// The steady run's log is switched on by the fourth field of the sixth line.
Field log_on(const std::string& file) {
    return {file, 6, 25, "T"};
}

struct Case {
    const char* name;
    const char* example;
    std::vector<std::string> copied; // files of the example copied into the run's directory
    std::vector<Field> fields;       // fields changed on the way
    bool tables_first;               // the preprocessor writes the tables before the run
    const char* program;
    std::vector<std::string> args;
    const char* message_file;
    std::vector<std::string> ends_with; // the last lines of the message file
    int status;
};

} // namespace

TEST(StopMessageFile, TheRunsMessageFileEndsWithWhatStoppedIt) {
    const Case cases[] = {
        {"unsteady run given the geometry file for its property tables",
         "prismatic",
         {"prismatic.x01", "prismatic.u01"},
         {},
         false,
         UNSTEADY_PROGRAM,
         {"prismatic.x01", "u01"},
         "prismatic.bco",
         {"prismatic.x01 is a geometry file; unsteady reads a property-table file (.c01, written "
          "by fendle)"},
         1},
        {"unsteady run without its flow data",
         "prismatic",
         {"prismatic.x01"},
         {},
         true,
         UNSTEADY_PROGRAM,
         {"prismatic.c01", "u01"},
         "prismatic.bco",
         {"Error!  The PAVO file prismatic.u01 could not be opened.",
          "Cannot open file 'prismatic.u01' on unit 39 (status old): the file does not exist"},
         1},
        {"unsteady run with letters for the implicit weighting",
         "prismatic",
         {"prismatic.x01", "prismatic.u01"},
         {{"prismatic.u01", 23, 27, "abc"}},
         true,
         UNSTEADY_PROGRAM,
         {"prismatic.c01", "u01"},
         "prismatic.bco",
         {"Error reading the unsteady records of the flow data file", "prismatic.u01",
          "Record 23, columns 27-34 (Theta): 'abc'", "invalid character 'a' in a number"},
         1},
        {"steady run with letters for a contraction coefficient (a fatal stop)",
         "prismatic",
         {"prismatic.g01"},
         {log_on("prismatic.g01"), {"prismatic.g01", 14, 1, "abc"}},
         false,
         STEADY_PROGRAM,
         {"prismatic.g01"},
         "prismatic.LOG",
         {" An error occured while reading the expansion and contraction coefficients",
          " Line 14, columns 1-8 ('abc'): invalid character 'a' in a number; file "
          "prismatic.g01"},
         1},
        {"steady run with a pump rule it cannot read (an error finish)",
         "pump",
         {"pump.g01"},
         {log_on("pump.g01"), {"pump.g01", 41, 9, "abc"}},
         false,
         STEADY_PROGRAM,
         {"pump.g01"},
         "pump.LOG",
         {" An error occured while reading a set of rules for a node",
          " at river station 1800     in reach", " node name Harbor Street PS",
          " Review your data at this location for completeness and consistency",
          " Line 41, columns 9-16 ('abc'): invalid character 'a' in a number; file pump.g01"},
         2},
        {"steady run with the traps on and a culvert of no span (a run-time error)",
         "multiple",
         {"multiple.g01"},
         {log_on("multiple.g01"), {"multiple.g01", 88, 25, "0"}},
         false,
         STEADY_PROGRAM,
         {"multiple.g01", "msg=0"},
         "multiple.LOG",
         {"Run-time error: floating-point division by zero at river station 1500, reach Main, "
          "river Hazel Creek, profile 3"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("stop_message");
        for (const std::string& f : c.copied)
            copy_with(example_dir(c.example) / f, dir / f, c.fields);
        if (c.tables_first) {
            const auto f = test_run::run_program(FENDLE_PROGRAM, dir.path(), {c.copied[0]});
            ASSERT_EQ(f.status, 0) << f.out;
        }
        const auto r = test_run::run_program(c.program, dir.path(), c.args, 60.0);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The screen showed the same lines.
        EXPECT_NE((r.out + r.err).find(c.ends_with.back()), std::string::npos) << r.out << r.err;
        const std::vector<std::string> messages =
            e2e::text_lines(e2e::file_text(dir / c.message_file));
        // The file's own head is still there, then a blank line and the lines of the stop.
        ASSERT_GT(messages.size(), c.ends_with.size() + 1);
        EXPECT_EQ(last_lines(messages, c.ends_with.size()), c.ends_with);
        EXPECT_EQ(messages[messages.size() - c.ends_with.size() - 1], "");
    }
}

TEST(StopMessageFile, ThePreprocessorLeavesOnlyItsMarkerOnABadInput) {
    struct PreprocessorCase {
        const char* name;
        std::vector<Field> fields;
        const char* says;
    };
    const PreprocessorCase cases[] = {
        {"letters for the friction method",
         {{"prismatic.x01", 14, 1, "abc"}},
         " Line 14, columns 1-8 ('abc'): invalid character 'a' in an integer; file "
         "prismatic.x01"},
        {"no input file", {}, "the file does not exist"},
    };
    for (const PreprocessorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("stop_message");
        if (!c.fields.empty())
            copy_with(example_dir("prismatic") / "prismatic.x01", dir / "prismatic.x01", c.fields);
        std::set<std::string> expected = files_in(dir.path());
        const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"prismatic.x01"});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        expected.insert("fendle_CRASHED");
        EXPECT_EQ(files_in(dir.path()), expected);
    }
}

#endif
