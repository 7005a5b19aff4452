// The unsteady records of the flow data: interval texts, file names, the control records with
// their derived values, the time window, time slicing and the keyword options, on small files
// written here.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/run/un_input.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks how the unsteady records of the flow data become settings, from the conversion of
// interval texts and file names up to a whole file read by READ_UN. Most tests compose the records
// as text, open them on the flow data unit, call one reader and compare the global stores, or the
// lines of a stop, with expected values. The readers take records by position, so several tests
// read one more record afterwards to show that nothing was left or taken in excess. Because the
// stores are global, tests that run several cases reset them between cases.
TEST(IntervalTexts, HoursOfEachForm) {
    struct Case {
        const char* text;
        // A text without a leading number gives -901 here, except WEEK, which counts as one week
        // of 168 hours. Blanks between digits are passed over, so "1 2HOUR" is 12.
        double hours; // INTERVAL_TEXT_HOURS
        // The second routine differs on the same texts: DAY gives -24, "abc" gives -1, and "1
        // 2HOUR" stops at the blank and gives 1.
        float hours4; // INTERVAL_HOURS
    } cases[] = {
        {"1HOUR", 1, 1},           {"2WEEK", 168, 168}, {"WEEK", 168, 168},
        {"3MONTHS", 744, 744},     {"1.5DAY", 36, 36},  {"90MIN", 1.5, 1.5f},
        {"DAY", -901, -24},        {"abc", -901, -1},   {"30 SEC", 30.0 / 3600, 30.0f / 3600},
        {"15minute", 0.25, 0.25f}, {"2.5", 2.5, 2.5f},  {"1 2HOUR", 12, 1},
    };
    for (const Case& c : cases) {
        // Each routine gets its own copy, since the first one changes its argument to upper case.
        std::string a = c.text, b = c.text;
        // Both texts are filled with blanks to 16 characters, so trailing blanks must not change
        // the result.
        a.resize(16, ' ');
        b.resize(16, ' ');
        double h = 0;
        INTERVAL_TEXT_HOURS(a, h);
        EXPECT_NEAR(h, c.hours, 1e-9) << c.text;
        // The wider tolerance allows for single precision, as in 30/3600.
        EXPECT_NEAR(INTERVAL_HOURS(b), c.hours4, 1e-6) << c.text;
    }
    std::string t = "abc";
    double h = 0;
    INTERVAL_TEXT_HOURS(t, h);
    EXPECT_EQ(t, "ABC"); // upper-cased in place
}

TEST(UnFileNames, DerivedFromTheTwoArguments) {
    MOD_UN_FILES::store.reset();
    un_file_names("proj.c01", "u01");
    // The reference stays valid for the second call below, which writes its names into the same
    // store.
    const MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    EXPECT_EQ(f.message_name.trimmed(), "proj.bco");
    EXPECT_EQ(f.project_name.trimmed(), "proj.prj");
    EXPECT_EQ(f.flow_name.trimmed(), "proj.u01");
    EXPECT_EQ(f.geometry_name.trimmed(), "proj.x01");
    EXPECT_EQ(f.ic_results_name.trimmed(), "proj.IC.O01");
    EXPECT_EQ(f.binary_name.trimmed(), "proj.hyd01");
    EXPECT_EQ(f.restart_name.trimmed(), "proj.p01.rst");
    EXPECT_EQ(f.profile_name.trimmed(), "proj.p01.blf");
    EXPECT_EQ(f.hdf5_name.trimmed(), "proj.p01.HDF5");
    EXPECT_EQ(f.log_name.trimmed(), "proj.log");
    EXPECT_EQ(f.base_no_period.trimmed(), "proj");
    // Without a period the base is empty and the geometry digits are characters 2 and 3.
    un_file_names("c05model", "u02");
    EXPECT_EQ(f.message_name.trimmed(), "bco");
    EXPECT_EQ(f.geometry_name.trimmed(), "x05");
    // The two arguments carry different digits here, which shows the source of each name: the
    // restart file takes 02 from the second argument, the geometry file 05 from the first.
    EXPECT_EQ(f.restart_name.trimmed(), "p02.rst");
}

// A flow-data file: labelled records with their value from column 27.
struct FlowData {
    // One entry is one record, so entry k is record k + 1 of the file.
    std::vector<std::string> lines;
    void skipped() { lines.push_back("skipped record"); }
    void text(const std::string& t) { lines.push_back(t); }
    void labelled(const std::string& value) {
        std::string l = "label of the record";
        // Filling the label to 26 characters puts the value at column 27; a longer label would be
        // cut.
        l.resize(26, ' ');
        lines.push_back(l + value);
    }
    std::string joined() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
};

// The defaults are mostly values that the reader replaces, so that the plain case also covers the
// limits. The values are texts because their place in the field matters.
struct BegOptions {
    bool restart = true;
    // Later than the 18 hours of the default time window, so the reader has to lower it.
    std::string restart_time = "   30.0";
    bool tov_name = false;
    bool ic = false;
    std::string warmup_steps = "     199";
    std::string flow_tolerance = "     0.0";
    std::string error_limit = "    -1.0";
    std::string warmup_dt = "  0.0001";
    std::string end = "02JAN2024 0000";
};

// Builds the control records in the order in which READ_UN_BEG takes them. Nothing but its
// position identifies a record, so one added or left out shifts the meaning of all that follow.
// The restart time, the Tov file name and the initial-conditions name are present only when the
// switch before them is true.
FlowData beg_records(const BegOptions& o) {
    FlowData f;
    for (int k = 0; k < 4; ++k) f.skipped();
    f.text("Project One");
    f.text("Plan A");
    f.text("PA");
    f.skipped();
    f.labelled("1HOUR");
    f.labelled(o.warmup_dt);
    f.labelled("15MIN");
    f.labelled("30MIN");
    f.labelled("     1.0");
    f.labelled("     1.0");
    f.labelled("       2");
    // This is record 16, which the test of unreadable records overwrites through index 15; a
    // record added before it would move it.
    f.labelled("      20");
    f.labelled(o.warmup_steps);
    f.labelled(o.error_limit);
    f.labelled("    0.02");
    f.labelled("    0.05");
    f.labelled(o.flow_tolerance);
    f.labelled("     1.5");
    f.labelled("     1.2");
    f.labelled(o.restart ? "       T" : "       F");
    // With the switch off there must be no time record, or the listing switch below would be read
    // from it.
    if (o.restart) f.labelled(o.restart_time);
    f.labelled("      .T");
    f.labelled("       4");
    f.labelled("       1");
    f.labelled("       T");
    f.labelled("       F");
    // A blank field stands for a switch that is off.
    f.labelled("        ");
    f.labelled(o.tov_name ? "       T" : "       F");
    if (o.tov_name) f.text("run.tov");
    f.skipped();
    f.labelled("01JAN2024 0600");
    f.labelled(o.end);
    f.skipped();
    // Unlike the labelled records, this switch is in the first eight columns.
    f.text(o.ic ? "       T" : "       F");
    if (o.ic) {
        f.skipped();
        f.text("hot.rst");
    }
    f.skipped();
    f.text("       T     2.0    10.0");
    f.skipped();
    f.text("       F     0.8     1.0     0.5");
    return f;
}

class UnInput : public ::testing::Test {
protected:
    // Tests that run more than one case call this again themselves. The message unit is opened
    // here because the control records are echoed to it.
    void SetUp() override {
        rt::reset_all_modules();
        dir = fs::temp_directory_path() / ("uns_input_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        rt::OpenOptions o;
        o.file = (dir / "proj.bco").string();
        o.status = rt::OpenStatus::Replace;
        ASSERT_EQ(rt::open_unit(MESSAGE_UNIT, o), 0);
    }
    void TearDown() override {
        rt::close_unit(FLOW_DATA_UNIT);
        rt::close_unit(MESSAGE_UNIT);
        fs::remove_all(dir);
    }
    void open_flow(const std::string& content) {
        const fs::path p = dir / "proj.u01";
        // The unnamed stream closes at the end of the statement, so the content is on disk before
        // the unit opens the file.
        std::ofstream(p) << content;
        rt::OpenOptions o;
        o.file = p.string();
        o.status = rt::OpenStatus::Old;
        ASSERT_EQ(rt::open_unit(FLOW_DATA_UNIT, o), 0);
    }
    std::string message_file() {
        // The file is read through a second stream, which sees only what the unit has already
        // written out.
        rt::flush_units(MESSAGE_UNIT);
        std::ifstream in(dir / "proj.bco");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    JobControl job{};
    fs::path dir;
};

TEST_F(UnInput, ControlRecordsAndTheirDerivedValues) {
    open_flow(beg_records({}).joined());
    // Starts at 0 so that the check below shows the reader filling it in.
    int unit = 0;
    READ_UN_BEG(job, unit);
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    EXPECT_EQ(unit, FLOW_DATA_UNIT);
    EXPECT_EQ(s.plan_name.trimmed(), "Plan A");
    EXPECT_EQ(s.plan_id_out.trimmed(), "PA");
    EXPECT_DOUBLE_EQ(s.computation_interval, 1.0);
    EXPECT_FLOAT_EQ(s.warmup_dt, 1.0f); // below 0.00027: the time step
    // 15MIN is a quarter of an hour; the 30MIN of the next record becomes 0.5.
    EXPECT_DOUBLE_EQ(s.profile_interval, 0.25);
    EXPECT_FLOAT_EQ(s.hydro_interval4, 0.5f);
    EXPECT_EQ(s.friction_option, 2);
    EXPECT_EQ(s.max_iterations, 20);
    EXPECT_EQ(s.warmup_steps, 2000);         // 199 asks for 2000
    EXPECT_FLOAT_EQ(s.error_limit, 10.0f);   // not positive: 10
    EXPECT_FLOAT_EQ(s.q_tolerance, 3.0e38f); // 0: no flow test
    // The record before this one holds 1.5, so the two cannot be confused unnoticed.
    EXPECT_FLOAT_EQ(s.inline_stability, 1.2f);
    EXPECT_TRUE(bool(s.restart_switch));
    EXPECT_FLOAT_EQ(s.restart_time, 18.0f); // lowered to the end of the run
    EXPECT_TRUE(bool(s.listing_switch));    // ".T"
    EXPECT_EQ(s.tov_message_level, 1);
    EXPECT_TRUE(bool(s.binary_output));
    EXPECT_FALSE(bool(s.extended_binary)); // blank switch
    // Without a name in the flow data the Tov file lies beside the model.
    EXPECT_EQ(s.tov_file_name.trimmed(), std::string(MOD_UN_FILES::store().base.trimmed()) + "tov");
    EXPECT_TRUE(bool(s.volume_accounting));
    // The time window: 6:00 on 1 January to midnight on 2 January, 18 steps of an hour.
    EXPECT_EQ(s.start_year, 2024);
    EXPECT_EQ(s.start_month, 1);
    EXPECT_EQ(s.start_day, 1);
    EXPECT_EQ(s.start_day_of_year, 1);
    EXPECT_DOUBLE_EQ(s.start_hour, 6.0);
    // From 6:00 to the following midnight is 24 - 6 = 18 steps of one hour.
    EXPECT_FLOAT_EQ(s.end_of_run, 18.0f);
    EXPECT_EQ(job.i(JC::RUN_YEAR), 2024);
    EXPECT_EQ(job.i(JC::RUN_DAY), 1);
    EXPECT_EQ(s.start_time_text.view(), "0600");
    EXPECT_EQ(s.end_time_text.view(), "0000");
    EXPECT_FALSE(bool(s.ic_switch));
    EXPECT_TRUE(bool(s.detail_switch));
    EXPECT_FLOAT_EQ(s.detail_end, 10.0f);
    EXPECT_FALSE(bool(s.mixed_flow));
    // The numbers after the mixed-flow switch are kept even though the switch is off.
    EXPECT_FLOAT_EQ(s.mixed_weight, 0.5f);
    EXPECT_EQ(MWR::line(2).trimmed(), "Time Window:  01JAN2024 0600 02JAN2024 0000");
    const std::string m = message_file();
    // The text is checked in the message file, the time window above also among the message lines
    // held in memory.
    EXPECT_NE(m.find("Project Name:  Project One\n\n\nPlan Name:     Plan A\n"), std::string::npos);
    EXPECT_NE(m.find("Starting Time:   01JAN2024 0600"), std::string::npos);
}

// The time window against day arithmetic of its own.
TEST_F(UnInput, TimeWindowStepsAgainstTheCalendar) {
    using namespace std::chrono;
    BegOptions o;
    // January and February 2024 have 31 + 29 = 60 days, and 6:00 to 12:30 adds 6.5 hours: 1440 +
    // 6.5 = 1446.5.
    o.end = "01MAR2024 1230"; // through a leap day
    open_flow(beg_records(o).joined());
    int unit = 0;
    READ_UN_BEG(job, unit);
    // The cast cuts the half hour off and leaves 1446, hence the 1 added in the comparison.
    const auto hours = duration_cast<std::chrono::hours>(
        (sys_days{2024y / March / 1} + 12h + 30min) - (sys_days{2024y / January / 1} + 6h));
    // 1446.5 hours: the half step rounds up.
    EXPECT_FLOAT_EQ(MOD_UN_SETTINGS::store().end_of_run, float(hours.count() + 1));
}

TEST_F(UnInput, OptionalRecordsFollowTheirSwitches) {
    // Turns each of the three switches the other way from the plain case: the restart time record
    // disappears, and the two name records appear.
    BegOptions o;
    o.restart = false;
    o.tov_name = true;
    o.ic = true;
    // Anything read one record out of place would show here too, as -3 has to come back as 1.
    o.warmup_steps = "      -3";
    open_flow(beg_records(o).joined());
    int unit = 0;
    READ_UN_BEG(job, unit);
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    EXPECT_EQ(s.restart_time, 0.0f);
    EXPECT_TRUE(bool(s.listing_switch)); // the record after the restart switch
    EXPECT_EQ(s.tov_file_name.trimmed(), "run.tov");
    EXPECT_TRUE(bool(s.ic_switch));
    EXPECT_EQ(s.ic_file_name.trimmed(), "hot.rst");
    EXPECT_EQ(s.warmup_steps, 1);
    EXPECT_TRUE(bool(s.mixed_flow) == false);
}

TEST_F(UnInput, RestartTimeNoneAndUnreadableRecords) {
    BegOptions o;
    // A huge value means that no restart time is wanted and becomes 0; it is not lowered to the
    // end of the run as 30 is.
    o.restart_time = "   1.e38";
    open_flow(beg_records(o).joined());
    int unit = 0;
    READ_UN_BEG(job, unit);
    EXPECT_EQ(MOD_UN_SETTINGS::store().restart_time, 0.0f);
    rt::close_unit(FLOW_DATA_UNIT);

    // A letter in an integer field stops the run naming the file and the record.
    FlowData f = beg_records({});
    // Five blanks and "2x0" fill columns 27 to 34, the field that the message must name.
    f.lines[15] = std::string(26, ' ') + "     2x0";
    // Clears the stores that the reading above has filled.
    SetUp();
    open_flow(f.joined());
    const auto lines = shell_test::fatal_lines([&] { READ_UN_BEG(job, unit); });
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error reading the unsteady records of the flow data file");
    EXPECT_NE(lines[1].find("proj.u01"), std::string::npos);
    ASSERT_EQ(lines.size(), 4u);
    const std::string file = (dir / "proj.u01").string();
    EXPECT_EQ(lines[1], file);
    // A labelled record's value is named by its label (here a blank one).
    EXPECT_EQ(lines[2], "Record 16, columns 27-34: '2x0'");
    EXPECT_EQ(lines[3], "invalid character 'x' in an integer");

    // A file that ends inside the records.
    FlowData g = beg_records({});
    // The cut comes after record 20, so the reader meets the end of the file when it asks for the
    // flow tolerance.
    g.lines.resize(20);
    SetUp();
    open_flow(g.joined());
    EXPECT_EQ(shell_test::fatal_lines([&] { READ_UN_BEG(job, unit); }).at(0),
              "Error reading the unsteady records of the flow data file");
}

TEST_F(UnInput, TimeWindowThatDoesNotRead) {
    BegOptions o;
    // XYZ is no month, and the time has only two digits.
    o.end = "99XYZ2024 12";
    open_flow(beg_records(o).joined());
    int unit = 0;
    // The outcome is needed as well as the text, so the stop itself is captured here instead of
    // its lines alone.
    const auto stop = shell_test::run_to_stop([&] { READ_UN_BEG(job, unit); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->outcome, plat::Outcome::FatalStop);
    EXPECT_EQ(shell_test::shown_lines().back(), "STOP!  Error in the time window.");
}

TEST_F(UnInput, TimeSlicingRecords) {
    open_flow("skip\n    0.25       6\nskip\n       T\n     1.0     5.0    0.05\nskip\n       F\n");
    READ_TIME_SLICING(FLOW_DATA_UNIT, job);
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    EXPECT_FLOAT_EQ(s.slice_min_dt, 0.25f);
    EXPECT_EQ(s.slice_iterations, 6);
    EXPECT_TRUE(bool(s.window_slicing));
    EXPECT_FLOAT_EQ(s.window_slice_dt, 0.05f);
}

TEST_F(UnInput, KeywordOptions) {
    struct Case {
        std::string block;
        bool tov_write, hdf5, redo, dambreak;
        // Stays at 3.4e38 unless IS_REDO is given, which takes the first number after it, 2.5 in
        // the cases here.
        double redo_save;
        std::string tov_base; // "" when steps 4 and 5 are skipped
    } cases[] = {
        {"", true, false, false, false, 3.4e38, ""},                 // no block at all
        {"skip\n       0\n", true, false, false, false, 3.4e38, ""}, // N = 0
        {"skip\n       1\nNO_TABLE_TOV_WRITE\n", false, false, false, false, 3.4e38, "projTOV"},
        {"skip\n      -1\nHDF5\n", true, true, false, false, 3.4e38, "projHDF.TOV"},
        {"skip\n       4\nIS_REDO\n     2.5\n     3.5\nDAMBREAK_CHECK\n", true, false, true, true,
         2.5, "projHDF.TOV"},
        {"skip\n       2\n HDF5\nhdf5\n", true, false, false, false, 3.4e38, "projHDF.TOV"},
        {"skip\n       3\nIS_REDO\n     2.5\n", true, false, true, false, 2.5, ""}, // cut short
    };
    // Among the cases, a count of -1 still reads its keyword, and " HDF5" and "hdf5" are not
    // recognised, because a keyword has to match exactly in case and position. When the file ends
    // before the announced count, what was read before the end is kept but the Tov base name stays
    // empty.
    for (const Case& c : cases) {
        SetUp();
        MOD_UN_SETTINGS::store.reset();
        // The Tov base name is built on the project's base name, so the file names have to be set
        // before the reading.
        un_file_names("proj.c01", "u01");
        // Gives the dam-break array its expected size: four entries with DAMBREAK_CHECK, none
        // without it.
        MOD_CXS::store().NXS = 4;
        open_flow(c.block);
        READ_UN_CUSTOM(FLOW_DATA_UNIT, job);
        const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
        EXPECT_EQ(bool(s.tov_write), c.tov_write) << c.block;
        EXPECT_EQ(bool(s.hdf5_output), c.hdf5) << c.block;
        EXPECT_EQ(bool(s.is_redo), c.redo) << c.block;
        EXPECT_EQ(MOD_DAMBREAK::store().DB_Q_IC.size(), c.dambreak ? 4 : 0) << c.block;
        EXPECT_DOUBLE_EQ(s.redo_save_time, c.redo_save) << c.block;
        // The name ends in TOV when NO_TABLE_TOV_WRITE is given and in HDF.TOV for the other
        // keywords, whether or not HDF5 is on.
        EXPECT_EQ(s.tov_base_name.trimmed(), c.tov_base) << c.block;
        rt::close_unit(FLOW_DATA_UNIT);
    }
}

TEST_F(UnInput, HydrographOutputLocations) {
    std::string list = "skip\n      12\n";
    // Twelve nodes in fields of eight columns, ten to a line, so the list has to continue on a
    // second line.
    for (int k = 1; k <= 12; ++k) {
        std::string v = std::to_string(100 + k);
        list += std::string(8 - v.size(), ' ') + v;
        if (k == 10) list += "\n";
    }
    list += "\nnext record\n";
    // Nodes 101 to 112 are cross sections of the network (sections 1 to 12).
    ALLOC_NODE2ICS(112);
    // The map has to be filled before the reading, as a listed node is accepted only if it has a
    // section number.
    for (int n = 101; n <= 112; ++n) MOD_KIRO::store().NODE_XS(n) = n - 100;
    MOD_CCOMP::store().NXS = 12;
    open_flow(list);
    READ_HYDRO_LOCATIONS(FLOW_DATA_UNIT, job);
    const HY_KIRO::Store& h = HY_KIRO::store();
    ASSERT_EQ(h.NHY, 12);
    EXPECT_EQ(h.HY_NODE(1), 101);
    // Node 111 is the first entry of the second line.
    EXPECT_EQ(h.HY_NODE(11), 111);
    EXPECT_EQ(h.HY_NODE(12), 112);
    // The same list has to be in both stores.
    EXPECT_EQ(MOD_UN_DATA.hydro_output_nodes, h.HY_NODE);
    std::string next;
    ASSERT_EQ(rt::read_record_text(FLOW_DATA_UNIT, next), 0);
    EXPECT_EQ(next, "next record");
    rt::close_unit(FLOW_DATA_UNIT);

    // No locations: no list line follows.
    HY_KIRO::store.reset();
    open_flow("skip\n       0\nnext record\n");
    READ_HYDRO_LOCATIONS(FLOW_DATA_UNIT, job);
    EXPECT_EQ(HY_KIRO::store().NHY, 0);
    ASSERT_EQ(rt::read_record_text(FLOW_DATA_UNIT, next), 0);
    EXPECT_EQ(next, "next record");
    rt::close_unit(FLOW_DATA_UNIT);

    // A location that is no cross section of the network (a storage area, a structure or no
    // node at all) has no stage or flow to record: the run stops naming it.
    for (const char* node : {"     113", "       0"}) {
        SCOPED_TRACE(node);
        // Only the location store is reset, so the node map made above still applies: 113 lies
        // just past its 112 entries, and 0 just below them.
        HY_KIRO::store.reset();
        // The first location, 101, is a good one, so the message has to name location 2.
        open_flow(std::string("skip\n       2\n     101") + node + "\n");
        const std::vector<std::string> lines =
            shell_test::fatal_lines([&] { READ_HYDRO_LOCATIONS(FLOW_DATA_UNIT, job); });
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Error reading the hydrograph output locations of the flow data file");
        // atoi passes over the leading blanks of the field, which leaves the number as the message
        // writes it.
        EXPECT_EQ(lines[2], "location 2 is node " + std::to_string(std::atoi(node)) +
                                ", which is not a cross section of the unsteady network");
        rt::close_unit(FLOW_DATA_UNIT);
    }
}

// Reads two rule sets that have no rows, with three lookback variables, and then sets on nodes
// that cannot take rules. The node types have to be in place before the reading, because each set
// is checked against the type of its node.
TEST_F(UnInput, RuleCountsWithoutRows) {
    // Nodes 7 and 9 are an inline and a lateral structure, the structures the sets operate.
    MOD_DATA.NODE.assign(9, NodeRecord{});
    MOD_DATA.NODE(7).type = NT::INLINE;
    MOD_DATA.NODE(9).type = NT::LATERAL;
    // The counts ask for two sets and three variables. Each set then has a heading and a record
    // with its node and a row count of 0, so the next heading follows at once.
    open_flow("skip\n       2       3       0\nskip\n       7       0\nskip\n       9       0\n"
              "next record\n");
    READ_UN_RULES(FLOW_DATA_UNIT, job);
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    EXPECT_EQ(job.i(JC::RULE_SETS), 2);
    EXPECT_TRUE(bool(s.lookback));
    EXPECT_EQ(s.lookback_base, -3.4e38);
    EXPECT_EQ(MOD_UN_DATA.lookback_var.size(), 3);
    ASSERT_EQ(MOD_DATA.RULE_SET.size(), 2);
    // The set keeps the node it operates, here 9 from the second set.
    EXPECT_EQ(MOD_DATA.RULE_SET(2).set_int, 9);
    EXPECT_EQ(MOD_DATA.RULE_SET(1).words(1), MESSAGE_UNIT);
    // every set has a rule-controlled structure record of its own
    EXPECT_EQ(MOD_DATA.RULE_CON_DATA.size(), 2);
    std::string next;
    ASSERT_EQ(rt::read_record_text(FLOW_DATA_UNIT, next), 0);
    EXPECT_EQ(next, "next record");
    // TearDown closes the units and removes the folder but does not touch these lists, so they are
    // emptied here, together with their count.
    MOD_DATA.RULE_SET.clear();
    MOD_DATA.RULE_CON_DATA.clear();
    MOD_DATA.size.RULE_CON = 0;
    rt::close_unit(FLOW_DATA_UNIT);

    // A set of a node that is no structure the rules can operate stops the reading.
    for (const char* node : {"       3", "       0", "      99"}) {
        // Node 3 exists but is a cross section, 0 is below the first node and 99 is beyond the
        // nine; all three must give the same message.
        SetUp();
        MOD_DATA.NODE.assign(9, NodeRecord{});
        MOD_DATA.NODE(3).type = NT::CROSS_SECTION;
        open_flow(std::string("skip\n       1       0       0\nskip\n") + node + "       0\n");
        const auto lines = shell_test::fatal_lines([&] { READ_UN_RULES(FLOW_DATA_UNIT, job); });
        ASSERT_GE(lines.size(), 3u) << node;
        std::string said;
        // The message may be wrapped over several lines, so they are joined with blanks from the
        // third on, and the check does not depend on where it breaks.
        for (std::size_t k = 2; k < lines.size(); ++k) said += (k > 2 ? " " : "") + lines[k];
        // The set's own record is the fourth of the file, after a heading, the counts and a second
        // heading.
        EXPECT_EQ(said, "Record 4: operation rule set 1 names node " +
                            std::to_string(std::atoi(node)) +
                            ", which is no inline or lateral structure of the model");
        MOD_DATA.RULE_SET.clear();
        MOD_DATA.RULE_CON_DATA.clear();
        rt::close_unit(FLOW_DATA_UNIT);
    }
}

// A flow file with every block present but empty reads through to its end.
TEST_F(UnInput, EmptyBlocksReadThroughToTheEnd) {
    // Every count is 0 and every switch is off, so the blocks have no detail records, yet their
    // headings still have to be passed over in order.
    const std::string rest = "gates\n"
                             "       0       0       0       0\n"
                             "breaches\n"
                             "       0\n"
                             "reach ends\n"
                             "       0\n"
                             "internal boundaries\n"
                             "       0\n"
                             "groundwater\n"
                             "       0\n"
                             "flow split\n"
                             "       F\n"
                             "laterals\n"
                             "       0       0\n"
                             "ungaged\n"
                             "       0       0\n"
                             "time slicing\n"
                             "       F\n"
                             "hydrograph locations\n"
                             "       0\n"
                             "rules\n"
                             "       0       0       0\n";
    open_flow(beg_records({}).joined() + rest);
    // The caller's unsteady-run switch asks the shared reading for the backwater profile that
    // follows: reading the unsteady records must leave it set.
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    // An empty list means that the reading came to its end without a stop.
    EXPECT_TRUE(shell_test::fatal_lines([&] { UNSTEADY_DATA::READ_UN(job); }).empty());
    EXPECT_EQ(job.i(JC::LEVEE_BREACHES), 0);
    EXPECT_TRUE(job.l(JC::UNSTEADY_BACKWATER));
    // The switch for the reading itself has to be off again afterwards, unlike the caller's switch
    // above.
    EXPECT_FALSE(job.l(JC::UNSTEADY_READING));
}

} // namespace
