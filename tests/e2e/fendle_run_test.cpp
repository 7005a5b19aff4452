// The geometry preprocessor as a user runs it: its message lines, its files (the table file,
// the crash marker) and its exit status, stand-alone and driven by a caller.
#include "tests/support/example_models.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Splits at newlines and drops them, so a final newline adds no empty entry, while blank lines in
// the middle stay as empty strings: "a\n\nb\n" gives "a", "" and "b". Other characters, leading
// blanks among them, are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Compares whole lines, not parts of them: an expected text must carry the exact leading blanks
// and column spacing, and a line with anything before or after the text does not count.
bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines(text))
        if (l == line) return true;
    return false;
}

// The texts sent to one handle with WM_SETTEXT, in order.
std::vector<std::string> texts_to(const std::string& out, const std::string& handle) {
    std::vector<std::string> v;
    // The head must stand at the start of a line and includes the tab after the handle, so handle
    // "3" does not pick up lines for "13". A message with nothing after the second tab still
    // counts, as an empty string.
    const std::string head = handle + "\tWM_SETTEXT\t";
    for (const auto& l : lines(out))
        if (l.rfind(head, 0) == 0) v.push_back(l.substr(head.size()));
    return v;
}

// A failed ASSERT here returns from this helper only; the calling test goes on and then runs the
// program without a usable geometry file.
void write_geometry(const fixture::Model& m, const fs::path& path) {
    ASSERT_TRUE(fixture::write_file(examples::geometry_variant(m), path.string()));
}

// The lines expected after a read error. They are looked up one by one, so their order is not
// checked.
const std::vector<std::string> READ_ERROR_TAIL = {
    "Check that the GUI created the file",
    "Check the properties/attributes/permissions of the file", "Or try closing and reopening Kaj"};

} // namespace

TEST(FendleRun, AReachOfSectionsRunsToTheEndAndWritesItsTableFile) {
    test_run::RunDir dir("fendle_e2e");
    write_geometry(examples::natural(), dir / "natural.x01");
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"natural.x01"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, "Geometric Preprocessor Version 4.0 Beta")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Finished Processing Geometry")) << r.out;
    // A substring search rather than has_line, because a text sent to a caller would stand behind
    // a handle and tabs and so would not match as a whole line.
    EXPECT_EQ(r.out.find("GEZO finished normally"), std::string::npos)
        << "stand-alone, the finish text has no caller";
    EXPECT_TRUE(fs::exists(dir / "natural.c01"));
    // The size is asked for even if the check above failed; file_size then throws, which the test
    // framework also reports as a failure.
    EXPECT_GT(fs::file_size(dir / "natural.c01"), 0u);
    EXPECT_FALSE(fs::exists(dir / "fendle_CRASHED")) << "a normal end deletes the marker";
    // The preprocessor's working tables are not for a user who asked for no log.
    EXPECT_EQ(r.err, "");
}

TEST(FendleRun, ALogLevelListsTheReachConnectionsAndTheMatrixProfile) {
    test_run::RunDir dir("fendle_e2e");
    fixture::Model m = examples::natural();
    // Must be set before the geometry is written, because the program gets the level only through
    // that file; no argument carries it.
    m.log_level = 1;
    write_geometry(m, dir / "natural.x01");
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"natural.x01"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has_line(r.err, "     REACH CONNECTION TABLE")) << r.err;
    EXPECT_TRUE(has_line(r.err, "SKYLINE STORAGE")) << r.err;
    EXPECT_TRUE(has_line(r.err, "     ROW    IDIA   ILEFT   IHIGH   ICIDX    ICSP")) << r.err;
    EXPECT_TRUE(has_line(r.err, "       1       1       0       0       1       3       4"))
        << "row 1 of the profile: an external upstream end takes row 2's profile";
}

TEST(FendleRun, AMissingOrEmptyInputStopsBeforeTheTableFileIsMade) {
    // The first pass leaves the directory without an input, the second puts a zero-length file
    // there. Both must end in the same message, status and files.
    for (bool empty_file : {false, true}) {
        test_run::RunDir dir("fendle_e2e");
        if (empty_file) std::ofstream(dir / "model.x01").close();
        const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.status, 1) << "a fatal stop";
        EXPECT_TRUE(has_line(r.out, "Error trying to read input file: model.x01")) << r.out;
        for (const auto& l : READ_ERROR_TAIL) EXPECT_TRUE(has_line(r.out, l)) << l;
        EXPECT_FALSE(fs::exists(dir / "model.c01"));
        EXPECT_TRUE(fs::exists(dir / "fendle_CRASHED")) << "the marker stays";
    }
}

TEST(FendleRun, ATableFileThatCannotBeWrittenStopsTheRun) {
    test_run::RunDir dir("fendle_e2e");
    write_geometry(examples::prismatic(), dir / "model.x01");
    // A folder of that name makes opening the file for writing fail even for a superuser, whom
    // read-only permissions would not stop.
    fs::create_directory(dir / "model.c01"); // in the table file's way, whoever runs the test
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "Error trying to write to file: model.c01")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Check that is not READ ONLY")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Or try closing and reopening Kaj")) << r.out;
    EXPECT_TRUE(fs::exists(dir / "fendle_CRASHED"));
}

TEST(FendleRun, AnInputNameWithoutADotGivesTheTableFileAName) {
    test_run::RunDir dir("fendle_e2e");
    write_geometry(examples::prismatic(), dir / "model");
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.out;
    // Without an extension to turn from x01 into c01, the expected name is the whole input name
    // followed by ".c".
    EXPECT_TRUE(fs::exists(dir / "model.c"));
}

TEST(FendleRun, ACallerGetsTheNodeFieldsProgressAndFinishText) {
    test_run::RunDir dir("fendle_e2e");
    write_geometry(examples::lateral_weir(), dir / "model.x01");
    // Each key gives the handle under which one kind of text is sent, and the checks below read it
    // back by that number: 3 node types, 4 river stations, 9 progress, 8 the message counter, 5
    // the finish text.
    const auto r = test_run::run_program(
        FENDLE_PROGRAM, dir.path(),
        {"model.x01", "runnext=5", "nt=3", "rs=4", "prog=9", "msg=7", "msgset=8"});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Nodes: the basin, two sections, the lateral weir, four sections.
    const auto types = texts_to(r.out, "3");
    // Stops the test on a wrong count, as the indexing below would otherwise read past the end.
    // The lateral weir's empty text has to be counted too, or the later nodes would shift.
    ASSERT_EQ(types.size(), 8u) << r.out;
    EXPECT_EQ(types[0], "Storage Area");
    EXPECT_EQ(types[1], "Cross Section");
    EXPECT_EQ(types[3], "") << "a lateral structure has no node-type text";
    const auto stations = texts_to(r.out, "4");
    ASSERT_EQ(stations.size(), 8u);
    EXPECT_EQ(stations[3], "2400");
    // Progress: node k of 8 with no family to compute is k / 8.
    const auto progress = texts_to(r.out, "9");
    ASSERT_EQ(progress.size(), 8u);
    // k starts at zero while nodes count from one, so the first text is 1/8 = 0.125 and the last
    // 8/8 = 1. The tolerance allows for the decimals printed.
    for (std::size_t k = 0; k < progress.size(); ++k)
        EXPECT_NEAR(std::stod(progress[k]), double(k + 1) / 8, 1e-6) << k;
    // Two blocks of message lines: the title, then the finish lines.
    EXPECT_EQ(texts_to(r.out, "8"), (std::vector<std::string>{"       1", "       2"}));
    // Comparing the whole list also proves that the finish text is sent exactly once.
    EXPECT_EQ(texts_to(r.out, "5"), (std::vector<std::string>{"GEZO finished normally"}));
    EXPECT_TRUE(fs::exists(dir / "model.c01"));
    EXPECT_FALSE(fs::exists(dir / "fendle_CRASHED"));
}

TEST(FendleRun, TheReadErrorLineHoldsTheFirst47CharactersOfTheName) {
    test_run::RunDir dir("fendle_e2e");
    // The name has 61 characters and no such file is made, so the read fails. The line must end in
    // "the_river_mod", the cut after 47 characters; since whole lines are compared, a longer or
    // shorter cut fails.
    const std::string name = "a_rather_long_input_file_name_for_the_river_model_of_2026.x01";
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {name});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r.out, "Error trying to read input file: " + name.substr(0, 47))) << r.out;
}

TEST(FendleRun, TheExamplesRunCleanWithTheFloatingPointTrapsOn) {
    // A second argument turns the traps for invalid operations, division by zero and overflow
    // on: the examples without rating curves to compute must pass through every step.
    const std::pair<const char*, fixture::Model> models[] = {
        {"natural", examples::natural()},      {"junction", examples::junction()},
        {"lateral", examples::lateral_weir()}, {"pump", examples::pump_station()},
        {"inline", examples::inline_weir()},   {"weir", examples::level_weir()},
        {"prismatic", examples::prismatic()},  {"split", examples::split()}};
    for (const auto& [name, model] : models) {
        // A new directory for each model: all of them use the name model.x01, and a table file
        // left by an earlier model would satisfy the check at the end of the loop.
        test_run::RunDir dir("fendle_e2e");
        write_geometry(model, dir / "model.x01");
        const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01", "msg=7"});
        // A trapped operation raises a signal, and a run ended by one has no exit status to
        // compare. A failure here ends the whole test, so the models after it are not run.
        ASSERT_TRUE(r.exited) << name << r.err;
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err.substr(0, 2000);
        EXPECT_TRUE(fs::exists(dir / "model.c01")) << name;
    }
}
