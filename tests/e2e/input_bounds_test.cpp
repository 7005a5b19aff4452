// The bounds of the settings and records the programs read, run as a user runs a model with one
// slip in it: each case changes one field of an example's files and runs the chain (fendle,
// unsteady, ombrel) or steady on it. A value no run can use stops the program that reads it,
// with a message naming the record and the text read, before the next program could refuse
// what it wrote; a value the programs give a meaning to runs to the end.
#include "tests/e2e/unsteady_model_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM) &&             \
    defined(STEADY_PROGRAM)

fs::path example_dir(const std::string& name) {
    const char* root = std::getenv("TEST_SOURCE_DIR");
    return fs::path(root ? root : ".") / "examples" / name;
}

// The example's files copied into DIR.
void copy_example(const std::string& name, const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(example_dir(name)))
        fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

std::vector<std::string> lines_of(const fs::path& p) {
    return e2e::text_lines(e2e::file_text(p));
}
void write_lines(const fs::path& p, const std::vector<std::string>& lines) {
    std::ofstream out(p, std::ios::binary);
    for (const std::string& l : lines) out << l << '\n';
}

// A change of one example file: the line that starts with `starts` (or line `line`, from 1,
// when `starts` is empty) gets `text` in its columns from `column` (from 1), or, with `swap`,
// changes place with the one `swap` lines on, or, with `replaces`, it and the lines after it,
// that many in all, give way to the lines of `text`.
struct Edit {
    std::string file; // the example file's extension: "u01", "x01", "g01"
    std::string starts;
    int line = 0;
    int column = 27;
    std::string text;
    int swap = 0;
    int replaces = 0;
};

void apply(const fs::path& file, const Edit& e) {
    std::vector<std::string> lines = lines_of(file);
    std::size_t at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (e.starts.empty() ? int(i) + 1 == e.line : lines[i].rfind(e.starts, 0) == 0) {
            at = i;
            break;
        }
    ASSERT_LT(at, lines.size()) << "no line " << e.starts << e.line << " in " << file;
    if (e.replaces > 0) {
        ASSERT_LE(at + std::size_t(e.replaces), lines.size());
        lines.erase(lines.begin() + long(at), lines.begin() + long(at) + e.replaces);
        const std::vector<std::string> given = e2e::text_lines(e.text);
        lines.insert(lines.begin() + long(at), given.begin(), given.end());
    } else if (e.swap != 0) {
        // Blocks of e.swap lines each: the one at `at` and the one after it.
        std::vector<std::string> block(lines.begin() + long(at), lines.begin() + long(at + e.swap));
        lines.erase(lines.begin() + long(at), lines.begin() + long(at + e.swap));
        lines.insert(lines.begin() + long(at + e.swap), block.begin(), block.end());
    } else {
        std::string& l = lines[at];
        const std::size_t c = std::size_t(e.column - 1);
        if (l.size() < c + e.text.size()) l.resize(c + e.text.size(), ' ');
        l.replace(c, e.text.size(), e.text);
    }
    write_lines(file, lines);
}

// A program run in DIR with one variable of the environment set (none when NAME is empty).
test_child::Result run_with(const std::string& program, const fs::path& dir,
                            std::vector<std::string> args, const std::string& name = {},
                            const std::string& value = {}) {
    args.insert(args.begin(), program);
    test_child::Child child([&] {
        if (chdir(dir.c_str()) != 0) return 126;
        if (!name.empty()) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        return 127;
    });
    return child.wait(120);
}

struct Case {
    const char* what;
    std::string example;
    Edit edit;
    const char* stops = ""; // the program that stops ("fendle", "unsteady", "steady"), or none
    int status = 1;         // its exit status (a run that goes on ends 0 or the status here)
    std::vector<std::string> says; // lines of its output, each found as a part of a line
    std::string variable = {}, value = {}; // an environment variable the programs run with
};

std::string label(const char* text) {
    std::string l(text);
    l.resize(26, ' ');
    return l;
}

// The time slicing of an example switched on: its block (the caption and the switch F) in
// place of the example's, with the least slice step and the iteration threshold `steps`, the
// window's switch with its start, end and slice step `window`, and the block's last switch
// `last`, each as its record reads.
Edit slicing(const std::string& steps, const std::string& window = "       F",
             const std::string& last = "       F") {
    return {"u01", "Time slicing", 0, 1,
            "Time slicing\n       T\nSlicing steps\n" + steps + "\nWindow\n" + window +
                "\nLast switch\n" + last,
            0, 2};
}

TEST(InputBounds, ASlipStopsTheProgramThatReadsItNamingTheRecordOrRunsToItsEnd) {
    const std::string u = "u01", x = "x01", g = "g01";
    const Case cases[] = {
        // The run settings of the flow data.
        {"a Tov message level of 8 digits",
         "prismatic",
         {u, label("Tov Message Level"), 0, 27, "99999999"},
         "unsteady",
         1,
         {"(Tov Message Level): '99999999'", "is not a message level of the Tov library"}},
        {"a negative Tov message level",
         "prismatic",
         {u, label("Tov Message Level"), 0, 27, "-9999999"},
         "unsteady",
         1,
         {"(Tov Message Level): '-9999999'"}},
        {"no iteration",
         "prismatic",
         {u, label("Maximum Iterations"), 0, 27, "     -20"},
         "unsteady",
         1,
         {"(Maximum Iterations): '-20'", "is below 1: a step needs at least one iteration"}},
        {"an error limit no water surface moves",
         "prismatic",
         {u, label("Error Limit"), 0, 27, "    1e30"},
         "unsteady",
         1,
         {"(Error Limit): '1e30'", "the error limit is at most 1000"}},
        {"a flow tolerance no flow differs by",
         "lake",
         {u, label("Flow Tolerance"), 0, 27, "    1e30"},
         "unsteady",
         1,
         {"(Flow Tolerance): '1e30'"}},
        {"a negative diagnostic threshold",
         "prismatic",
         {u, label("Diagnostic Iterations"), 0, 27, "      -5"},
         "unsteady",
         1,
         {"(Diagnostic Iterations): '-5'", "is not an iteration count of a step"}},
        // (The Tov file's name follows its switch on a line of its own.)
        {"a Tov file in a folder that is not there",
         "prismatic",
         {u, label("Tov File"), 0, 34, "T\nno/such/folder/flood.tov"},
         "unsteady",
         1,
         {"(Tov file): 'no/such/folder/flood.tov'",
          "names a folder that does not exist: no/such/folder"}},
        // Values the run gives a meaning to: it runs to its end, and a value it takes otherwise
        // than given is said, once, naming its record and both values.
        {"a negative error limit (the default, 10)",
         "prismatic",
         {u, label("Error Limit"), 0, 27, "    -5.0"},
         "",
         0,
         {"record 28, columns 27-34 of prismatic.u01: the Error Limit -5 is taken as 10, the "
          "default that an error limit of 0 or less takes"}},
        {"a negative flow tolerance (no flow test)",
         "lake",
         {u, label("Flow Tolerance"), 0, 27, "   -0.01"},
         "",
         0,
         {"columns 27-34 of lake.u01: the Flow Tolerance -0.01 is taken as 0: no flow test, as a "
          "flow tolerance of 0 or less asks"}},
        {"a warm-up step below the least (the interval)",
         "prismatic",
         {u, label("Warm-up Time Step"), 0, 27, "-9999999"},
         "",
         0,
         {"record 20, columns 27-34 of prismatic.u01: the Warm-up Time Step -9999999 is taken as "
          "0.01666667, the computation interval (1MIN), as a warm-up step below 0.00027 hours "
          "takes"}},
        {"a warm-up step above the interval (the interval)",
         "mill_dam",
         {u, label("Warm-up Time Step"), 0, 27, "    1e30"},
         "",
         0,
         {"the Warm-up Time Step 1e+30 is taken as 0.01666667, the computation interval (1MIN): "
          "a warm-up step is at most the interval"}},
        {"199 warm-up steps (2000)",
         "prismatic",
         {u, label("Warm-up Steps"), 0, 27, "     199"},
         "",
         0,
         {"the Warm-up Steps 199 is taken as 2000, the long warm-up that 199 asks for"}},
        {"a restart time beyond the run (its end)",
         "prismatic",
         {u, label("Restart File"), 0, 34, "T\n" + label("Restart Time") + "    99.0"},
         "",
         0,
         {"record 35, columns 27-34 of prismatic.u01: the Restart Time 99 is taken as 24, the end "
          "of the run, the last step's time"}},
        {"a restart time not given (no restart file)",
         "prismatic",
         {u, label("Restart File"), 0, 34, "T\n" + label("Restart Time") + "  1.0E38"},
         "",
         0,
         {"the Restart Time 1e+38 is taken as 0, no restart file, as a restart time not given "
          "asks"}},
        {"a friction-slope option other than the geometry's method",
         "prismatic",
         {u, label("Friction Slope Option"), 0, 27, "       2"},
         "",
         0,
         {"record 14, columns 1-8 of prismatic.x01: the friction-slope method 1 is taken as 2, "
          "the Friction Slope Option of the flow data (record 25, columns 27-34 of "
          "prismatic.u01)"}},
        {"a breach's top elevation (the structure's at the breach)",
         "levee",
         {u, "    60.0   101.0", 0, 17, "   105.0"},
         "",
         0,
         {"columns 17-24 of levee.u01, breach 1 at river station",
          ": the top elevation 105 is "
          "taken as",
          "the structure's elevation at the breach station"}},
        // The time slicing's settings.
        {"a negative least slice step",
         "prismatic",
         slicing("   -0.01       3"),
         "unsteady",
         1,
         {"Record 79, columns 1-8 (least slice step): '-0.01'",
          "is below 0: a step in iteration trouble is cut into slices no shorter than the least "
          "slice step"}},
        {"a least slice step beyond half the step",
         "prismatic",
         slicing("    0.02       3"),
         "unsteady",
         1,
         {"(least slice step): '0.02'", "leaves no step to cut",
          "at most at half the computation interval (1MIN)"}},
        {"a negative iteration threshold",
         "prismatic",
         slicing("  0.0001      -1"),
         "unsteady",
         1,
         {"Record 79, columns 9-16 (iteration threshold): '-1'",
          "is not an iteration count of a step"}},
        {"a slicing window that ends before it starts",
         "prismatic",
         slicing("  0.0001       3", "       T\n     5.0     2.0   0.001"),
         "unsteady",
         1,
         {"Record 82, columns 1-16 (slicing window): '5.0     2.0'",
          "does not end after it starts"}},
        {"a slicing window after the run",
         "prismatic",
         slicing("  0.0001       3", "       T\n    30.0    40.0   0.001"),
         "unsteady",
         1,
         {"(slicing window): '30.0    40.0'", "starts at or after the end of the run, 24 hours"}},
        {"a slicing window between two steps",
         "prismatic",
         slicing("  0.0001       3", "       T\n  2.0001  2.0002   0.001"),
         "unsteady",
         1,
         {"(slicing window): '2.0001  2.0002'", "holds no step's end"}},
        {"a window slice step of 0",
         "prismatic",
         slicing("  0.0001       3", "       T\n     2.0     5.0     0.0"),
         "unsteady",
         1,
         {"Record 82, columns 17-24 (window slice step): '0.0'", "cuts no step of the window"}},
        {"a negative flow-change criterion",
         "prismatic",
         {u, "", 61, 1, "    -5.0"},
         "unsteady",
         1,
         {"Record 61, columns 1-8 (flow-change criterion of the flow hydrograph of the upstream "
          "end at river station 5000 of Prismatic Creek Main): '-5.0'",
          "is below 0: a step is cut into slices when the boundary's flow changes by more than "
          "this over it (0 or blank: no criterion)"}},
        {"a window slice step finer than ten slices a step (ten)",
         "prismatic",
         slicing("  0.0001       3", "       T\n     2.0     5.0  0.0001"),
         "",
         0,
         {"record 82, columns 17-24 of prismatic.u01: the window slice step 0.0001 is taken as "
          "0.001666667, a tenth of the computation interval (1MIN): a step is cut into 10 slices "
          "at most"}},
        {"the time-slicing block's last switch set (not used)",
         "prismatic",
         slicing("  0.0001       3", "       F", "       T"),
         "",
         0,
         {"record 83, columns 1-8 of prismatic.u01: the time-slicing block's last switch T is "
          "taken as F, as no run uses it"}},
        {"a flow-change criterion after a downstream flow hydrograph (none)",
         "prismatic",
         {u, "", 62, 1,
          "       F       F       T       F       F\nDownstream boundary\n       4\n"
          "     0.0  1000.0     6.0  5000.0    18.0  1000.0    24.0  1000.0\n     5.0",
          0, 4},
         "",
         0,
         {"record 66, columns 1-8 of prismatic.u01, the flow hydrograph of the downstream end at "
          "river station 0 of Prismatic Creek Main: the flow-change criterion 5 is taken as 0: "
          "none, as the flow-change slicing follows the flows of upstream ends only"}},
        {"the option IS_REDO (no run redoes a stretch of its steps)",
         "prismatic",
         {u, "Options", 0, 1, "Options\n       1\nIS_REDO\n     5.0\n     6.0", 0, 2},
         "",
         0,
         {"record 85, columns 1-64 of prismatic.u01: the option IS_REDO is taken as not given, as "
          "no run redoes a stretch of its steps (its two times are read and not used)"}},
        {"no instantaneous profiles",
         "prismatic",
         {u, label("Profile Interval"), 0, 27, "0MIN            "},
         "",
         0,
         {}},
        // The geometry's records.
        {"a table of no steps",
         "levee",
         {x, "", 30, 17, "     -12"},
         "fendle",
         1,
         {"Error!  The property table of the cross section",
          "at river station 3000 in reach Main of river Cottonwood River", "record 30 of levee.x01",
          "number of steps -12 (17-24)", "No property-table file was written."}},
        {"a table whose stage step falls",
         "levee",
         {x, "", 41, 9, "    -1.0"},
         "fendle",
         1,
         {"at river station 2500", "The stage step is not above 0"}},
        {"two cross sections swapped",
         "levee",
         {x, "", 20, 1, "", 11},
         "fendle",
         1,
         {"The river stations of a reach rise downstream",
          "river station 3000 (record 31 of levee.x01)",
          "follows river station 2500 (record 20 of levee.x01):",
          "river stations fall from a reach's upstream end to its downstream end"}},
        {"two sections at one station",
         "levee",
         {x, "", 31, 25, "3000    "},
         "fendle",
         1,
         {"Two nodes of a reach stand at one river station"}},
        {"a river station beyond any river",
         "levee",
         {x, "", 20, 25, "4.7E7   "},
         "fendle",
         1,
         {"The river station (record 20 of levee.x01) is 4.7000E+07"}},
        {"a Manning n of 35",
         "levee",
         {x, "", 37, 25, "    35.0"},
         "fendle",
         1,
         {"Manning n value 2 is    35.0000 in record 37 of levee.x01", "an n value is at most 1"}},
        {"a channel length not given",
         "levee",
         {x, "", 31, 41, "  3.4E38"},
         "fendle",
         1,
         {"is not given where it is needed",
          "The channel length to the next node (record 31 of levee.x01) is 3.4000E+38 (not "
          "given):",
          "the computation to the next cross section of the reach needs the distance to it"}},
        {"a negative overbank length",
         "levee",
         {x, "", 31, 33, "  -500.0"},
         "fendle",
         1,
         {"The left overbank length to the next node (record 31 of levee.x01) is -5.0000E+02",
          "a distance cannot be negative"}},
        {"a bank station beyond its section (taken at its end)",
         "levee",
         {x, "", 27, 57, "  1820.0"},
         "",
         0,
         {"Warning: river station 3000 in reach Main of river Cottonwood River, record 27, "
          "columns 57-64 of levee.x01: the right bank station 1820.00 is taken as 282.00, the "
          "last of the section's stations (0.00 to 282.00)"}},
        // The steady program reads the same records.
        {"steady: two cross sections swapped",
         "natural",
         {g, "", 0, 1, ""},
         "steady",
         1,
         {"The river stations of a reach rise downstream"}},
        // What a run will write, known before it starts.
        {"room for 51380 profiles against a limit of 100 MB",
         "prismatic",
         {x, "", 4, 1, "   51380"},
         "unsteady",
         1,
         {"The run would write about 417", "more than the limit of 100.0 MB",
          "The most goes to prismatic.IC.O01",
          "room for 51380 profiles (the size PROF in record 4 of the size records) of 133 "
          "records each"},
         "MODEL_OUTPUT_LIMIT_MB",
         "100"},
        {"a memory limit that is no number",
         "prismatic",
         {u, label("Theta"), 0, 27, "     1.0"},
         "fendle",
         1,
         {"The environment variable MODEL_MEMORY_LIMIT_MB is 'abc':"},
         "MODEL_MEMORY_LIMIT_MB",
         "abc"},
        // A solution far above its tables (a Manning n mistyped) ends as unstable, naming where
        // it first went above a table.
        {"a channel far below its Manning n",
         "pump",
         {x, "", 63, 25, "   0.004"},
         "unsteady",
         5,
         {"The solution went unstable at",
          "First above its table: W.S. 112.28 at Mill Creek Main RS 2400, 01JAN2024 0003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test_run::RunDir dir("input_bounds");
        copy_example(c.example, dir.path());
        if (c.edit.starts.empty() && c.edit.line == 0) {
            // The natural reach's first two sections swapped: their blocks up to the third.
            const fs::path file = dir / (c.example + "." + c.edit.file);
            std::vector<std::string> lines = lines_of(file);
            std::vector<std::size_t> headers;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].size() > 32 && lines[i].rfind("       1", 0) == 0 &&
                    lines[i].find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 8)
                    headers.push_back(i);
            ASSERT_GE(headers.size(), 3u);
            Edit swap;
            swap.line = int(headers[0]) + 1;
            swap.swap = int(headers[1] - headers[0]);
            ASSERT_EQ(headers[2] - headers[1], headers[1] - headers[0]);
            apply(file, swap);
        } else {
            apply(dir / (c.example + "." + c.edit.file), c.edit);
        }
        const std::string name = c.example;
        std::vector<std::pair<std::string, test_child::Result>> runs;
        auto run = [&](const std::string& program, const std::string& tag,
                       std::vector<std::string> args) {
            runs.emplace_back(tag, run_with(program, dir.path(), args, c.variable, c.value));
            const test_child::Result& r = runs.back().second;
            return r.exited && r.status == 0;
        };
        if (c.edit.file == "g01") {
            run(STEADY_PROGRAM, "steady", {name + ".g01"});
        } else if (run(FENDLE_PROGRAM, "fendle", {name + ".x01"}) &&
                   run(UNSTEADY_PROGRAM, "unsteady", {name + ".c01", "u01"})) {
            run(OMBREL_PROGRAM, "ombrel", {name + ".c01", "p01"});
        } else if (!runs.empty() && runs.back().first == "unsteady" && runs.back().second.exited &&
                   runs.back().second.status == 5) {
            run(OMBREL_PROGRAM, "ombrel", {name + ".c01", "p01"});
        }
        const std::string stops = c.stops;
        for (const auto& [tag, r] : runs) {
            SCOPED_TRACE(tag + ": " + r.out);
            ASSERT_TRUE(r.exited);
            if (tag != stops) {
                EXPECT_EQ(r.status, 0);
                continue;
            }
            EXPECT_EQ(r.status, c.status);
            // The refusal is cheap: before any step or file.
            if (c.status == 1) {
                EXPECT_LT(r.seconds, 1.0);
            }
        }
        if (!stops.empty()) {
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs.back().first, stops == "unsteady" && c.status == 5 ? "ombrel" : stops);
        }
        // Lines longer than the message lines' width go on over the next, broken at a blank.
        std::string out;
        for (const auto& [tag, r] : runs) out += r.out;
        std::replace(out.begin(), out.end(), '\n', ' ');
        for (const std::string& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << s;
        if (stops == "fendle") {
            EXPECT_FALSE(fs::exists(dir / (name + ".c01")));
        }
        // An unsteady run that goes to its end keeps what it said in its message file.
        if (stops.empty() && c.edit.file != "g01") {
            const std::string messages = e2e::file_text(dir / (name + ".bco"));
            for (const std::string& s : c.says)
                EXPECT_NE(messages.find(s), std::string::npos) << s << "\n" << messages;
        }
    }
}

// A run without instantaneous profiles says so in its message file.
TEST(InputBounds, ARunWithoutProfilesSaysSo) {
    const test_run::RunDir dir("input_bounds_profiles");
    copy_example("prismatic", dir.path());
    apply(dir / "prismatic.u01", {"u01", label("Profile Interval"), 0, 27, "0MIN            "});
    ASSERT_EQ(run_with(FENDLE_PROGRAM, dir.path(), {"prismatic.x01"}).status, 0);
    ASSERT_EQ(run_with(UNSTEADY_PROGRAM, dir.path(), {"prismatic.c01", "u01"}).status, 0);
    EXPECT_NE(e2e::file_text(dir / "prismatic.bco")
                  .find("Note: the profile interval is '0MIN': the run writes no instantaneous "
                        "profiles, only the maximum profiles at its end."),
              std::string::npos);
}

#endif

} // namespace
