// Damaged input and failing output as a user meets them: every run ends with a message naming
// what went wrong and an exit status that says so, never a crash, never a finish line after a
// failed write; the results of an earlier run survive a run that could not finish, and no
// temporary file is left behind.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : e2e::text_lines(text))
        if (l == line) return true;
    return false;
}

bool has_finish_line(const std::string& out) {
    for (const auto& l : e2e::text_lines(out))
        if (l.rfind("Finished ", 0) == 0) return true;
    return false;
}

bool has_partial_file(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".partial") return true;
    return false;
}

// An example of the repository with the 8-column fields at (line, column) replaced, both
// counted from 1.
struct Field {
    int line;
    int column;
    std::string text;
};
std::string example_with(const std::string& name, const std::string& ext,
                         const std::vector<Field>& fields) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    std::vector<std::string> lines = e2e::text_lines(
        e2e::file_text(fs::path(root ? root : ".") / "examples" / name / (name + ext)));
    for (const Field& f : fields) {
        std::string& l = lines.at(std::size_t(f.line - 1));
        if (l.size() < std::size_t(f.column + 7)) l.resize(std::size_t(f.column + 7), ' ');
        l.replace(std::size_t(f.column - 1), 8, std::string(8 - f.text.size(), ' ') + f.text);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct Reproducer {
    const char* what;
    const char* example;
    const char* ext;
    std::vector<Field> fields;
    std::vector<std::string> last_lines; // the message's last lines, as shown
};

} // namespace

// The faults found by running mutants of the examples: each ends with a clean error naming the
// value, stand-alone and with the traps on, in both builds.
TEST(BadInput, EachReproducerEndsWithACleanErrorNamingTheValue) {
    const Reproducer cases[] = {
        {"a reach length of 1e39",
         "prismatic",
         ".g01",
         {{42, 41, "1e39"}},
         {" The value '1e39' in record 42, columns 41-48, river Prismatic Creek",
          " is beyond the largest value accepted, 3.4028235E+38"}},
        {"1.0D+300 as a ground elevation",
         "culvert",
         ".g01",
         {{36, 49, "1.0D+300"}},
         {" The value '1.0D+300' in record 36, columns 49-56, river Aspen Creek",
          " is beyond the largest value accepted, 3.4028235E+38"}},
        {"NaN as a ground elevation",
         "split",
         ".g01",
         {{50, 33, "NaN"}},
         {" The value 'NaN' in record 50, columns 33-40, river Fox River", " is not a number"}},
        {"a sign flipped and a NaN",
         "bridge",
         ".g01",
         {{36, 9, "-109.8"}, {37, 9, "NaN"}},
         {" The value 'NaN' in record 37, columns 9-16, river Birch Creek", " is not a number"}},
        {"Inf as a ground elevation",
         "sediment",
         ".g01",
         {{32, 25, "Inf"}},
         {" The value 'Inf' in record 32, columns 25-32, river Sand Creek",
          " is an infinite value"}},
        // A value refused after its record was read: the line it came from is named after the
        // block's lines.
        {"a last node of 0",
         "weir",
         ".x01",
         {{16, 25, "0"}},
         {"An error occured reading header information for reach    1",
          " The reach runs from node 1 to node 0; a reach needs at least two nodes",
          " Line 16 of weir.x01 reads",
          " '       T       T       1       0        Ash Creek              F       F'"}},
        {"a last node of 0",
         "weir",
         ".g01",
         {{24, 25, "0"}},
         {"An error occured reading header information for reach    1",
          " The reach runs from node 1 to node 0; a reach needs at least two nodes",
          " Line 24 of weir.g01 reads",
          " '       T       T       1       0        Ash Creek              F       F'"}},
        // The geometry preprocessor reads the same values in its own file.
        {"a reach length of 1e39",
         "prismatic",
         ".x01",
         {{27, 41, "1e39"}},
         {" The value '1e39' in record 27, columns 41-48, river Prismatic Creek",
          " is beyond the largest value accepted, 3.4028235E+38"}},
        {"NaN as a ground elevation",
         "split",
         ".x01",
         {{38, 33, "NaN"}},
         {" The value 'NaN' in record 38, columns 33-40, river Fox River", " is not a number"}},
        // An iteration limit of 1e8 spun the culvert's weir search for hours.
        {"an iteration limit of 1e8",
         "culvert",
         ".g01",
         {{83, 17, "99999999"}},
         {" The iteration limit 99999999 in record 83 of culvert.g01",
          " is more than the searches can use; the limit is at most 1000"}},
        {"an iteration limit of 1e8",
         "culvert",
         ".x01",
         {{74, 17, "99999999"}},
         {" The iteration limit 99999999 in record 74 of culvert.x01",
          " is more than the searches can use; the limit is at most 1000"}},
        // So did a bridge's and the standard step's (bridges and multiple openings in the
        // geometry preprocessor's rating curves).
        {"an iteration limit of 1e8",
         "bridge",
         ".x01",
         {{72, 65, "99999999"}},
         {" The iteration limit 99999999 in record 72 of bridge.x01",
          " is more than the searches can use; the limit is at most 1000"}},
        {"a trial limit of 1e8",
         "multiple",
         ".x01",
         {{11, 33, "99999999"}},
         {" An error occured while reading FORMAT 40 in READ_BEG",
          " The standard step's trial limit 99999999 in record 11 of multiple.x01",
          " is more than the searches can use; the limit is at most 1000"}},
        {"a trial limit of 1e8",
         "multiple",
         ".g01",
         {{12, 33, "99999999"}},
         {" The standard step's trial limit 99999999 in record 12 of multiple.g01",
          " is more than the searches can use; the limit is at most 1000"}},
        {"a count of sediment reaches beyond the store",
         "capacity",
         ".g01",
         {{129, 1, "99999999"}},
         {" The file gives 99999999 sediment reaches (SED_REACH); there is room for 1"}},
    };
    for (const Reproducer& c : cases) {
        const std::string text = example_with(c.example, c.ext, c.fields);
        const bool geometry = std::string(c.ext) == ".x01";
        const std::vector<std::string> programs =
            geometry ? std::vector<std::string>{FENDLE_PROGRAM}
                     : std::vector<std::string>{STEADY_PROGRAM, STEADY32_PROGRAM};
        for (const std::string& program : programs)
            for (bool traps : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + fs::path(program).filename().string() +
                             (traps ? " with the traps on" : ""));
                const test_run::RunDir dir("bad_input");
                const std::string file = std::string(c.example) + c.ext;
                write(dir / file, text);
                std::vector<std::string> args{file};
                if (traps) args.push_back("msg=0");
                const auto r = test_run::run_program(program, dir.path(), args);
                ASSERT_TRUE(r.exited) << r.err;
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                const std::vector<std::string> out = e2e::text_lines(r.out);
                ASSERT_GE(out.size(), c.last_lines.size()) << r.out;
                EXPECT_EQ(
                    std::vector<std::string>(out.end() - long(c.last_lines.size()), out.end()),
                    c.last_lines)
                    << r.out;
                EXPECT_FALSE(has_partial_file(dir.path()));
            }
    }
}

// A size count of 99999999 (the encroachment sets, the sediment reaches, the flow and
// water-surface change entries) counts more things than the input file can describe: refused
// while the size records are read, naming the count and its record, before anything is
// allocated (fendle allocated and cleared gigabytes for such a count below the memory limit).
// Sizes the file can hold that ask together for more memory than the run may have are refused
// the same way, naming the memory.
TEST(BadInput, ASizeBeyondTheFileOrTheMemoryIsRefusedNamingItsRecord) {
    struct Case {
        const char* example;
        const char* ext;
        std::vector<Field> fields;
        const char* line;
        const char* why;                 // the start of the line that says why
        const char* memory_mb = nullptr; // the memory limit of the run, when set
    };
    const Case cases[] = {
        {"weir",
         ".g01",
         {{6, 1, "99999999"}},
         " The size ENCR in record 6 is 99999999",
         " The input files ("},
        {"weir",
         ".x01",
         {{6, 1, "99999999"}},
         " The size ENCR in record 6 is 99999999",
         " The input files ("},
        {"sediment",
         ".g01",
         {{7, 49, "99999999"}},
         " The size SED_REACH in record 7 is 99999999",
         " The input files ("},
        {"prismatic",
         ".x01",
         {{4, 25, "99999999"}},
         " The size WS_CHANGE in record 4 is 99999999",
         " The input files ("},
        // Flow entries of a thousand profiles: 8 MB of stores, more than the 1 MB allowed.
        {"prismatic",
         ".x01",
         {{4, 1, "1000"}, {4, 9, "1000"}},
         " The size Q_CHANGE in record 4 is 1000 (with PROF 1000 in record 4)",
         " The model's stores would need ",
         "1"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(c.example) + c.ext;
        const std::string text = example_with(c.example, c.ext, c.fields);
        const std::vector<std::string> programs =
            std::string(c.ext) == ".x01"
                ? std::vector<std::string>{FENDLE_PROGRAM}
                : std::vector<std::string>{STEADY_PROGRAM, STEADY32_PROGRAM};
        if (c.memory_mb) setenv("MODEL_MEMORY_LIMIT_MB", c.memory_mb, 1);
        for (const std::string& program : programs)
            for (bool traps : {false, true}) {
                SCOPED_TRACE(file + ", " + fs::path(program).filename().string() +
                             (traps ? " with the traps on" : ""));
                const test_run::RunDir dir("bad_input");
                write(dir / file, text);
                std::vector<std::string> args{file};
                if (traps) args.push_back("msg=0");
                const auto r = test_run::run_program(program, dir.path(), args, 30);
                ASSERT_TRUE(r.exited) << r.err;
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(has_line(r.out, c.line)) << r.out;
                EXPECT_NE(r.out.find(std::string("\n") + c.why), std::string::npos) << r.out;
            }
        unsetenv("MODEL_MEMORY_LIMIT_MB");
    }
}

// Values that change nothing the run uses finish as the example does: a gate count on a lateral
// structure without gates (its groups were never read, yet the set-up went through them); a
// count of water-surface change entries in the geometry preprocessor, which reads none (every
// section scanned the empty entries; a count beyond what the file can describe is refused).
TEST(BadInput, ValuesTheRunDoesNotUseFinishWithTheExamplesResults) {
    struct Case {
        const char* example;
        const char* ext;
        Field field;
        const char* results; // the results file's extension
    };
    const Case cases[] = {
        {"lateral", ".g01", {59, 49, "99999999"}, ".O01"},
        {"split", ".x01", {4, 25, "  100000"}, ".c01"},
    };
    for (const Case& c : cases) {
        const std::string file = std::string(c.example) + c.ext;
        const std::string results = std::string(c.example) + c.results;
        const std::vector<std::string> programs =
            std::string(c.ext) == ".x01"
                ? std::vector<std::string>{FENDLE_PROGRAM}
                : std::vector<std::string>{STEADY_PROGRAM, STEADY32_PROGRAM};
        for (const std::string& program : programs)
            for (bool traps : {false, true}) {
                SCOPED_TRACE(file + ", " + fs::path(program).filename().string() +
                             (traps ? " with the traps on" : ""));
                std::vector<std::string> args{file};
                if (traps) args.push_back("msg=0");
                const test_run::RunDir plain("bad_input"), changed("bad_input");
                write(plain / file, example_with(c.example, c.ext, {}));
                write(changed / file, example_with(c.example, c.ext, {c.field}));
                const auto a = test_run::run_program(program, plain.path(), args);
                const auto b = test_run::run_program(program, changed.path(), args);
                ASSERT_TRUE(a.exited && b.exited) << b.err;
                EXPECT_EQ(a.status, 0) << a.out;
                EXPECT_EQ(b.status, 0) << b.out << b.err;
                EXPECT_EQ(b.out, a.out);
                EXPECT_TRUE(e2e::file_text(changed / results) == e2e::file_text(plain / results));
            }
    }
}

// A full disk: the results file (or the HDF5 file, or the table file) cannot be written. The
// run ends with the write's message and status 1, prints no finish line and does not crash;
// the files of the earlier run keep what they held.
TEST(OutputFaults, AFullDiskEndsTheRunAndKeepsTheEarlierResults) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    struct Case {
        std::string program, input, ext, full, shown;
    };
    const Case cases[] = {
        {STEADY_PROGRAM, "natural", ".g01", "natural.O01", "Error writing the steady results file"},
        {STEADY32_PROGRAM, "natural", ".g01", "natural.P01.SN.HDF5",
         "HDF_ERROR trying to create or use HDF output file: natural.P01.SN.HDF5"},
        {FENDLE_PROGRAM, "natural", ".x01", "natural.c01",
         "Error trying to write to file: natural.c01"},
    };
    for (const Case& c : cases) {
        for (bool traps : {false, true}) {
            SCOPED_TRACE(c.full + (traps ? " with the traps on" : ""));
            const test_run::RunDir dir("full_disk");
            write(dir / (c.input + c.ext), example_with(c.input, c.ext, {}));
            for (const char* earlier : {"natural.O01", "natural.P01.SN.HDF5", "natural.c01"})
                write(dir / earlier, "earlier results\n");
            // The file is written under its temporary name, which leads to the full device.
            fs::create_symlink("/dev/full", dir / (c.full + ".partial"));
            std::vector<std::string> args{c.input + c.ext};
            if (traps) args.push_back("msg=0");
            const auto r = test_run::run_program(c.program, dir.path(), args);
            ASSERT_TRUE(r.exited) << "signal " << r.signal << r.err;
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
            EXPECT_FALSE(has_finish_line(r.out)) << r.out;
            for (const char* earlier : {"natural.O01", "natural.P01.SN.HDF5", "natural.c01"})
                EXPECT_EQ(e2e::file_text(dir / earlier), "earlier results\n") << earlier;
            EXPECT_FALSE(has_partial_file(dir.path()));
        }
    }
}

// With the traps on, a trap in the computation (a culvert barrel of no span) ends the run with
// a run-time error line naming where it was; the HDF5 output is closed and given up, and the
// earlier results survive.
TEST(OutputFaults, ATrapInTheComputationClosesTheFilesFirst) {
    const test_run::RunDir dir("trap_end");
    write(dir / "multiple.g01", example_with("multiple", ".g01", {{88, 25, "0"}}));
    write(dir / "multiple.O01", "earlier results\n");
    const auto r = test_run::run_program(STEADY_PROGRAM, dir.path(), {"multiple.g01", "msg=0"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("Run-time error: floating-point division by zero at river station "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(e2e::file_text(dir / "multiple.O01"), "earlier results\n");
    EXPECT_FALSE(fs::exists(dir / "multiple.P01.SN.HDF5"));
    EXPECT_FALSE(has_partial_file(dir.path()));
    EXPECT_TRUE(fs::exists(dir / "Steady_CRASHED"));
}

// An interrupt (SIGTERM) in the middle of a long run: the run ends with 128 + the signal, its
// HDF5 output is closed and given up, the results of the earlier run survive, and the log says
// why the run ended.
TEST(OutputFaults, AnInterruptedRunLeavesTheEarlierResults) {
    fixture::Model m;
    m.title = "A long channel";
    m.log_file = true;
    for (int p = 1; p <= 10; ++p)
        m.profiles.push_back({"PF " + std::to_string(p), {{200.0 * p, 1}}});
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Long River";
    r.reach = "Main";
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary.assign(10, fixture::critical_depth());
    r.downstream.boundary.assign(10, fixture::normal_depth(0.001));
    constexpr int SECTIONS = 4000;
    for (int k = 0; k < SECTIONS; ++k) {
        const double bed = 100 + 0.001 * 100 * (SECTIONS - k);
        r.nodes.push_back(fixture::section(std::to_string(SECTIONS - k), {100, 100, 100},
                                           fixture::trapezoid(20, 2, 10, bed), {{0, 0.035}}, 0,
                                           60));
    }
    const test_run::RunDir dir("interrupted");
    ASSERT_TRUE(fixture::write_file(m, (dir / "long.g01").string()));
    write(dir / "long.O01", "earlier results\n");
    write(dir / "long.P01.SN.HDF5", "earlier results\n");
    std::string program = STEADY_PROGRAM;
    test_child::Child child([&] {
        if (chdir(dir.path().c_str()) != 0) return 126;
        std::string file = "long.g01";
        char* argv[] = {program.data(), file.data(), nullptr};
        execv(program.c_str(), argv);
        return 127;
    });
    // Interrupted once the run computes (its HDF5 output exists under its temporary name).
    const auto start = std::chrono::steady_clock::now();
    while (!fs::exists(dir / "long.P01.SN.HDF5.partial") &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    child.send(SIGTERM);
    const auto res = child.wait(30);
    ASSERT_TRUE(res.exited) << res.err;
    EXPECT_EQ(res.status, 128 + SIGTERM) << res.out;
    EXPECT_FALSE(has_finish_line(res.out)) << "the run was stopped before its end";
    EXPECT_EQ(e2e::file_text(dir / "long.O01"), "earlier results\n");
    EXPECT_EQ(e2e::file_text(dir / "long.P01.SN.HDF5"), "earlier results\n");
    EXPECT_FALSE(has_partial_file(dir.path()));
    const std::vector<std::string> log = e2e::text_lines(e2e::file_text(dir / "long.LOG"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "The run was stopped by signal 15 (termination) before it finished");
}
