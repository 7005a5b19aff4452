// The gate, navigation-dam, breach and ungaged-inflow records of the unsteady flow data on small
// files written here, and the boundary data the solver's rows receive at a given time.
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/run_summary.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/run/un_boundaries.hpp"
#include "unsteady/run/un_input.hpp"
#include "unsteady/run/un_structure_input.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/reach_boundaries.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Opening, reading and closing in these tests all go through this one unit, so a test that opens
// it more than once has to close it in between.
constexpr int UNIT = 39;

// A line of 8-column fields, each right-aligned; TAIL follows the last field unchanged.
std::string row(std::initializer_list<const char*> fields, const std::string& tail = "") {
    std::string s;
    for (const char* f : fields) {
        // A text of 8 or more characters gets no padding: "-9999999" exactly fills its field,
        // while a longer one would push the later fields out of their columns. A row is therefore
        // 8 characters per field plus the line end, and field k starts at column 8(k - 1) + 1,
        // which puts the seventh field in columns 49-56.
        std::string v(f);
        s += std::string(v.size() < 8 ? 8 - v.size() : 0, ' ') + v;
    }
    return s + tail + "\n";
}

// Nodes: 1 section, 2 inline structure, 3 section, 4 lateral structure, 5 section.
class UnStructureInput : public ::testing::Test {
protected:
    // The tests that loop over cases also call this before each case, because a stopped read can
    // leave the stores partly filled. It must bring back the same starting state however often it
    // runs. It does not reset job, which the cases of one test share.
    void SetUp() override {
        rt::reset_all_modules();
        MOD_DATA.NODE.assign(5, NodeRecord{});
        const int types[] = {NT::CROSS_SECTION, NT::INLINE, NT::CROSS_SECTION, NT::LATERAL,
                             NT::CROSS_SECTION};
        for (int k = 1; k <= 5; ++k) MOD_DATA.NODE(k).type = types[k - 1];
        MOD_DATA.NODE(1).station = "10.5";
        // The property tables' node map: a structure takes the point of the section before it.
        Vec1<std::int32_t>& point = MOD_KIRO::store().NODE_XS;
        point.assign(5, 0);
        // From node 2 on, a node's number differs from its point's: node 3 is point 2 and node 5
        // is point 3. A reader that stored the node where a point belongs would fail the checks of
        // control_point, list_point, gage_point and next_point.
        point(1) = point(2) = 1, point(3) = point(4) = 2, point(5) = 3;
        MOD_CCOMP::store().NXS = 3;
        // The process id keeps test processes that run side by side from writing each other's
        // file. Within one process the name stays the same, so each open() replaces the text
        // before it.
        path = fs::temp_directory_path() / ("uns_struct_" + std::to_string(::getpid()) + ".u01");
    }
    void TearDown() override {
        // The unit is closed first so that it no longer holds the file when the file is removed.
        rt::close_unit(UNIT);
        fs::remove(path);
        MOD_DATA.NODE.clear();
        rt::reset_all_modules();
    }
    void open(const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // whole text is on disk before the unit opens the file. Opening with status Old relies on
        // that.
        std::ofstream(path) << text;
        rt::OpenOptions o;
        o.file = path.string();
        o.status = rt::OpenStatus::Old;
        // A failed assertion here returns from open() only; the calling test runs on and fails at
        // its reads.
        ASSERT_EQ(rt::open_unit(UNIT, o), 0);
    }
    std::string next_line() {
        // Called after a reader, this returns the first record the reader left. Getting the marker
        // line back shows that the reader consumed exactly its own records.
        std::string s;
        EXPECT_EQ(rt::read_record_text(UNIT, s), 0);
        return s;
    }
    fs::path path;
    JobControl job{};
};

std::string gate_text() {
    // Captions such as "gates" and "entry" count as records too, and the messages expected below
    // rely on that numbering: the points of series 2 are record 10, the control line of group 2 is
    // record 15, and the dam's main line is record 23. Adding or removing a line here shifts those
    // numbers.
    return "gates\n" + row({"3", "9", "2", "1"}) +
           // inline structure at node 2: two groups with series and elevation control
           "entry\n" + row({"2", "2", "T", "T", "F"}) +
           // the first opening is missing: the group stays unset until its control line
           "series 1\n" + row({"3"}) + row({"0.0", "1.0e38", "1.0", "2.0", "2.0", "3.0"}) +
           "series 2\n" + row({"2"}) + row({"0.0", "0.7", "1.0", "0.8"}) + "control 1\n" +
           row({"100.0", "99.0", "0.5", "0.4", "5.0", "0.0", "1.5"}) +
           row({"F", "F", "3", "0", "0.0", "0.0"}) + "control 2\n" +
           row({"98.0", "99.0", "0.5", "0.4", "5.0", "0.0", "1.5"}) +
           row({"T", "T", "3", "4", "1.0", "2.0"}) +
           // lateral structure at node 4: one group moved by the rules
           "entry\n" + row({"4", "1", "F", "F", "T"}) + "third\n" +
           row({"0.2", "0.3", "4.0", "0.5", "2.5"}) +
           // a navigation dam at the inline structure
           "dam\n" + row({"2"}) +
           row({"1", "2", "3.0", "2.0", "0.0", "F", "T", "830.0", "5.0", "2"}) + row({"3", "5"}) +
           row({"6.0", "7.0"}) + row({"100.0", "105.0", "101.0", "200.0", "106.0", "102.0"}) +
           row({"3"}) + row({"1", "2", "3", "4", "5", "6", "7", "8", "9"}) +
           row({"10", "11", "12", "13", "14", "15"});
}

std::string breach_text(const char* second_formation = "4.0", const char* points = "2") {
    // The second argument changes only the announced number of curve points (record 6), not the
    // two points that follow, so a count of 51 has to be refused before the points are read. The
    // first argument is the third field of record 10, columns 17-24. As in gate_text, captions
    // count in the record numbers the tests expect.
    return "breaches\n" + row({"2"}) + row({"2", "50.0", "0.3", "T", "T", "12.0", "24.0", "95.0"}) +
           row({"30.0", "90.0", "100.0", "2.0", "2.0", "F"}) +
           row({"101.0", "5.0", "2.0", "93.0", "T", "F", "F", "99.0", "3.0"}) + row({points}) +
           row({"0.0", "0.0", "1.0", "1.0"}) +
           // top below the final bottom: no vertical growth
           row({"4", "10.0", "0.0", "F", "F", "0.0", "0.0", "0.0"}) +
           row({"10.0", "105.0", "100.0", "1.0", "1.0", "T"}) +
           row({"101.0", "5.0", second_formation, "93.0", "F", "F", "T", "99.0", "3.0"}) +
           row({"0"}) + "an empty curve takes one line\n";
}

TEST_F(UnStructureInput, GateGroupsSeriesAndNavigationDam) {
    open(gate_text() + "next record\n");
    READ_GATE_TS(UNIT, job);
    // One record too many or too few taken by READ_GATE_TS would put a different line here.
    EXPECT_EQ(next_line(), "next record");
    const auto& st = MOD_UN_STRUCT::store();
    const ModUnData& u = MOD_UN_DATA;
    ASSERT_EQ(st.group.size(), 3);
    ASSERT_EQ(u.gate.size(), 3);
    EXPECT_EQ(st.n_series, 2);

    const GateGroupRecord& g1 = st.group(1);
    EXPECT_TRUE(bool(g1.time_series));
    EXPECT_EQ(g1.series, 1);
    EXPECT_EQ(u.gate(1).n, 3);
    EXPECT_EQ(u.gate(1).cursor, 2);
    EXPECT_EQ(u.gate(1).opening(3), 3.0);
    // unset by its series, so the control line's initial opening applies
    EXPECT_FLOAT_EQ(g1.opening, 1.5f);
    // The flag tells where the opening came from: it is on when the control line supplied it, as
    // here, and off when the series did, as for group 2. It does not tell whether the group has an
    // opening at all.
    EXPECT_TRUE(bool(g1.opening_set));
    // Both differences of this group are 0.0, and equal values do not count as reversed; the open
    // difference has to be below the close difference.
    EXPECT_FALSE(bool(g1.reverse));
    // The control line names node 3, which the node map turns into point 2. Node 3 is a cross
    // section, so control_not_section stays off. Group 2 names node 4, a lateral structure, as its
    // second location, and its second_not_section is on.
    EXPECT_EQ(g1.control_point, 2);
    EXPECT_FALSE(bool(g1.control_not_section));
    EXPECT_EQ(g1.structure_node, 2);
    EXPECT_EQ(g1.group_in_structure, 1);
    // No field of the text holds this value; the reader sets it by itself.
    EXPECT_FLOAT_EQ(g1.flow_target_work, 0.0001f);

    const GateGroupRecord& g2 = st.group(2);
    // set by its series: the initial opening is ignored
    EXPECT_FLOAT_EQ(g2.opening, 0.7f);
    EXPECT_FALSE(bool(g2.opening_set));
    EXPECT_TRUE(bool(g2.difference_mode));
    EXPECT_TRUE(bool(g2.reverse)); // open difference 1 below close difference 2
    EXPECT_TRUE(bool(g2.further_control));
    EXPECT_TRUE(bool(g2.second_not_section));
    // This number restarts at each structure, while the index into st.group runs on across them:
    // group 3 of the store is group 1 of the lateral structure at node 4. Messages about a group
    // use the number within the structure together with its node.
    EXPECT_EQ(g2.group_in_structure, 2);

    const GateGroupRecord& g3 = st.group(3);
    EXPECT_TRUE(bool(g3.third_operation));
    // This group has no series, so the initial opening in the fifth field of its record stands as
    // read. The fields before it are the opening rate 0.2, the closing rate 0.3, the maximum
    // opening 4.0 and the minimum opening 0.5.
    EXPECT_FLOAT_EQ(g3.opening, 2.5f);
    EXPECT_FLOAT_EQ(g3.closing_rate, 0.3f);
    EXPECT_EQ(g3.structure_type, NT::LATERAL);

    ASSERT_EQ(st.dam.size(), 1);
    const NavDamRecord& d = st.dam(1);
    EXPECT_EQ(d.node, 2);
    EXPECT_EQ(d.n_list, 2);
    EXPECT_EQ(d.list(2), 5);
    // The list holds the nodes 3 and 5 as read, and list_point holds their points beside them;
    // node 5 is point 3.
    EXPECT_EQ(d.list_point(2), 3);
    EXPECT_FLOAT_EQ(d.attach_value(2), 7.0f);
    EXPECT_FLOAT_EQ(d.curve_lower(2), 102.0f);
    ASSERT_EQ(d.control.size(), 1);
    // The code is the hinge point's node number: hinge_node below takes the same 3, and a code of
    // 8 is refused in the damaged-records test because the model has 5 nodes. The nine values of
    // the next record go to a, the six of the last one (10 to 15) to b.
    EXPECT_EQ(d.control(1).code, 3);
    EXPECT_FLOAT_EQ(d.control(1).a(9), 9.0f);
    EXPECT_FLOAT_EQ(d.control(1).b(6), 15.0f);
    EXPECT_TRUE(bool(d.single_control));
    // a dam read with its first switch off gets it on and its second value 0; that, and the
    // initial opening of group 2 that its series overrides, are said
    EXPECT_TRUE(bool(d.switch_1));
    EXPECT_FLOAT_EQ(d.value(2), 0.0f);
    // Warnings name the file without its folder, whereas the lines of a fatal stop give the full
    // path.
    const std::string file = path.filename().string();
    // The whole list is compared, so the order counts (gates before the dam, as they are read) and
    // so does silence elsewhere: group 1 takes its initial opening after a missing first series
    // value without a warning.
    const std::vector<std::string> said{
        " Warning: record 15, columns 49-56 of " + file +
            ", gate group 2 at node 2: the initial opening 1.5 is taken as 0.7, the first "
            "opening of the group's series",
        " Warning: record 23, columns 25-32 of " + file +
            ", the navigation dam at node 2: the starting setting 2 is taken as 0, as the dam's "
            "first switch (columns 41-48) is F: the setting is not given"};
    EXPECT_EQ(RUN_SUMMARY::data().said, said);
    EXPECT_TRUE(bool(d.attached));
    // its control state: limits, schedule, the hinge node of the first set
    EXPECT_FLOAT_EQ(d.max_setting, 3.0f);
    EXPECT_FLOAT_EQ(d.min_setting, 0.0f);
    EXPECT_FLOAT_EQ(d.setting, 0.0f);
    EXPECT_TRUE(bool(d.scheduled));
    EXPECT_FLOAT_EQ(d.next_decision, 830.0f); // a clock time until the first call
    EXPECT_FLOAT_EQ(d.decision_interval, 5.0f);
    // Record 25 is used twice: its values 6.0 and 7.0 are kept in attach_value and also serve as
    // the check interval and the flow tolerance.
    EXPECT_FLOAT_EQ(d.check_interval, 6.0f);
    EXPECT_FLOAT_EQ(d.flow_tolerance, 7.0f);
    EXPECT_EQ(d.hinge_node, 3);
    EXPECT_FALSE(bool(d.pool_mode));
    EXPECT_TRUE(bool(d.init_request));
    EXPECT_EQ(d.n_hinge_points, -1);
}

TEST_F(UnStructureInput, BreachesGrowthRatesAndEmptySimpleTable) {
    open(breach_text() + "next record\n");
    READ_LEVEE_BREACH(UNIT, job);
    EXPECT_EQ(next_line(), "next record");
    EXPECT_EQ(job.i(JC::LEVEE_BREACHES), 2);
    EXPECT_EQ(MOD_UN_DATA.simple_breach.size(), 0);
    const auto& st = MOD_UN_STRUCT::store();
    ASSERT_EQ(st.breach.size(), 2);
    const LeveeBreachRecord& b1 = st.breach(1);
    EXPECT_TRUE(bool(b1.progression));
    EXPECT_FLOAT_EQ(b1.repair_elevation, 95.0f);
    EXPECT_EQ(b1.n_curve, 2);
    // The curve is read as pairs of time and fraction, so the record 0.0 0.0 1.0 1.0 gives two
    // points, and the second fraction is its fourth field.
    EXPECT_FLOAT_EQ(b1.curve_fraction(2), 1.0f);
    EXPECT_FLOAT_EQ(b1.duration_hours, 3.0f);
    EXPECT_FLOAT_EQ(b1.work_station, 50.0f);
    // Growth is spread evenly over the formation time of 2 hours: the bottom falls from 100 to 90
    // at 5 per hour and the width reaches 30 at 15 per hour.
    EXPECT_FLOAT_EQ(b1.vertical_rate, (100.0f - 90.0f) / 2.0f);
    EXPECT_FLOAT_EQ(b1.horizontal_rate, 30.0f / 2.0f);
    const LeveeBreachRecord& b2 = st.breach(2);
    EXPECT_TRUE(bool(b2.piping));
    EXPECT_TRUE(bool(b2.by_time));
    // Here the final bottom of 105 lies above the top of 100. The difference would give -5 / 4, a
    // negative rate, so the expected rate is 0. The width still grows, by 10 / 4 = 2.5 per hour.
    EXPECT_FLOAT_EQ(b2.vertical_rate, 0.0f);
    EXPECT_FLOAT_EQ(b2.horizontal_rate, 10.0f / 4.0f);
    EXPECT_FALSE(bool(b2.immediate));
}

TEST_F(UnStructureInput, ZeroFormationTimeFormsTheBreachAtOnce) {
    open(breach_text("0.0"));
    READ_LEVEE_BREACH(UNIT, job);
    const LeveeBreachRecord& b = MOD_UN_STRUCT::store().breach(2);
    // The rates are size over formation time, which a time of 0 would make a division by zero. The
    // breach is marked immediate instead and both rates stay exactly 0, hence the exact
    // comparisons.
    EXPECT_TRUE(bool(b.immediate));
    EXPECT_EQ(b.vertical_rate, 0.0f);
    EXPECT_EQ(b.horizontal_rate, 0.0f);
}

TEST_F(UnStructureInput, DamagedRecordsStopTheRunNamingTheFile) {
    const std::string head =
        "Error reading the gate, navigation-dam and breach records of the flow data file";
    struct Case {
        std::string text;
        bool breach;
        std::string last; // empty: the run time's description of the failed read
        std::vector<std::string> before = {}; // the lines before the last, after the file
    };
    std::string more_groups = gate_text();
    // The 33 characters replaced are one whole record: four fields of 8 and the line end.
    // Announcing 2 groups instead of 3 lets the inline structure's two groups fit, and the lateral
    // structure's group is the one too many.
    more_groups.replace(more_groups.find(row({"3", "9", "2", "1"})), 33, row({"2", "9", "2", "1"}));
    std::string bad_node = gate_text();
    // A record of five fields is 41 characters with its line end. The same length is replaced for
    // the unreadable count below.
    bad_node.replace(bad_node.find(row({"4", "1", "F", "F", "T"})), 41,
                     row({"9", "1", "F", "F", "T"}));
    std::string bad_field = gate_text();
    bad_field.replace(bad_field.find(row({"2", "2", "T", "T", "F"})), 41,
                      row({"2", "x2", "T", "T", "F"}));
    // Only the first match is replaced, so the text searched for has to be unique. The hinge case
    // therefore searches for the code line together with the line after it, since a lone 3 also
    // stands in record 6. If nothing matches, replace throws, so a case cannot pass on an
    // unchanged text.
    auto changed = [](const std::string& from, const std::string& to) {
        std::string t = gate_text();
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string dam_line =
        row({"1", "2", "3.0", "2.0", "0.0", "F", "T", "830.0", "5.0", "2"});
    // Values that were read as numbers are quoted in short form, '-6' for "-6.0", while a field
    // that does not read is quoted as it stands, 'x2'.
    const Case cases[] = {
        {more_groups, false, "The gated structures hold more gate groups than the 2 announced"},
        // a stage difference without its second location
        {changed(row({"T", "T", "3", "4", "1.0", "2.0"}), row({"T", "T", "3", "0", "1.0", "2.0"})),
         false,
         "Gate group 2 of the structure at node 2: stage-difference control needs a second "
         "location"},
        {changed(dam_line, row({"4", "2", "3.0", "2.0", "0.0", "F", "T", "830.0", "5.0", "2"})),
         false, "Control entries of a navigation dam = 4 is not a count of at most 3"},
        {changed(dam_line, row({"1", "2", "1.0", "2.0", "1.5", "F", "T", "830.0", "5.0", "2"})),
         false,
         "The navigation dam at node 2 has a minimum setting of 1.5 and a maximum setting of 1"},
        {changed(dam_line, row({"1", "2", "3.0", "2.0", "0.0", "F", "T", "830.0", "0.0", "2"})),
         false,
         "The navigation dam at node 2 decides on a schedule with a decision interval of 0 hours"},
        // a check interval and a flow tolerance below 0, named with their record and columns
        {changed(row({"6.0", "7.0"}), row({"-6.0", "7.0"})),
         false,
         "is below 0; an interval is 0 (no intermediate checks) or more",
         {"Record 25, columns 1-8: '-6'", "the check interval of the navigation dam at node 2"}},
        {changed(row({"6.0", "7.0"}), row({"6.0", "-7.0"})),
         false,
         "is below 0; a tolerance is 0 (blank: 0.01) or more",
         {"Record 25, columns 9-16: '-7'",
          "the relative flow tolerance of the navigation dam at node 2"}},
        {changed(row({"3"}) + row({"1", "2", "3", "4", "5", "6", "7", "8", "9"}),
                 row({"8"}) + row({"1", "2", "3", "4", "5", "6", "7", "8", "9"})),
         false, "The hinge point of a navigation dam names node 8, which the model does not have"},
        {bad_node, false, "A gated structure names node 9, which the model does not have"},
        {bad_field, false, ""},
        {breach_text("4.0", "51"), true,
         "Points of a breach progression curve = 51 is not a count of at most 50"},
    };
    for (const Case& c : cases) {
        // The fixture's TearDown runs only once, after the last case, so each round resets the
        // stores here and closes the unit by hand below. The stop interrupts the reader midway,
        // and the next open() needs the unit free.
        SetUp();
        open(c.text);
        auto lines = shell_test::fatal_lines([&] {
            if (c.breach)
                READ_LEVEE_BREACH(UNIT, job);
            else
                READ_GATE_TS(UNIT, job);
        });
        rt::close_unit(UNIT);
        // This guards the fixed positions used below: the heading, the path, then at least one
        // line of reason.
        ASSERT_GE(lines.size(), 3u) << c.last;
        EXPECT_EQ(lines[0], head);
        EXPECT_EQ(lines[1], path.string());
        if (!c.last.empty()) {
            std::vector<std::string> expected = c.before;
            expected.push_back(c.last);
            // The entire remainder is compared, so an unexpected extra line fails the case as
            // well.
            EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
        } else {
            // The field that does not read: its record, columns and text, then why.
            ASSERT_EQ(lines.size(), 4u);
            // Searching backwards from position 0 can only match at the start, so this tests that
            // the line begins with "Record ".
            EXPECT_EQ(lines[2].rfind("Record ", 0), 0u) << lines[2];
            EXPECT_NE(lines[2].find(": 'x2'"), std::string::npos) << lines[2];
            EXPECT_EQ(lines[3], "invalid character 'x' in an integer");
        }
    }
}

std::string zqb_text() {
    // The last member's name follows its seven fields, from column 57 on. The member before it has
    // no name, so the reader has to make one up.
    return "ungaged\n" + row({"1", "1"}) + row({"F", "T", "5", "0.01"}) + "location\n" +
           row({"3", "T", "F"}) + row({"2", "3.0e38"}) +
           row({"0.6", "1.0", "1000.0", "0.0", "1", "3", "F"}) +
           row({"0.4", "0.0", "1000.0", "0.0", "5", "5", "F"}, "Named member");
}

TEST_F(UnStructureInput, UngagedAreasMembersAndLaterals) {
    ModUnData& u = MOD_UN_DATA;
    // One of the three lateral entries has its own hydrograph. The two members therefore take
    // entries 2 and 3, in the order they are read.
    u.lat.assign(3, LatHydroRecord{});
    u.lat(1).hydro_switch = true;
    u.kib.assign(2, HydroRecord{});
    u.kib(1).node = 3;
    u.kib(2).node = 5;
    open(zqb_text() + "next record\n");
    READ_ZQB(UNIT, job);
    EXPECT_EQ(next_line(), "next record");
    const auto& g = US_UNGAGED::data();
    EXPECT_EQ(g.areas, 1);
    EXPECT_FALSE(g.all_together);
    EXPECT_TRUE(g.one_at_a_time);
    EXPECT_TRUE(g.observed_boundary);
    EXPECT_EQ(g.iteration_limit, 5);
    EXPECT_FLOAT_EQ(g.tolerance, 0.01f);
    EXPECT_EQ(g.location_at_node(3), 1);
    EXPECT_TRUE(bool(u.kib(1).observed_link));
    EXPECT_FALSE(bool(u.kib(2).observed_link)); // node 5 is not the gage node or the one after
    ASSERT_EQ(g.area.size(), 1);
    const UngagedArea& a = g.area(1);
    EXPECT_EQ(a.observed, 1);
    // The gage is at node 3, which is point 2; the next point, 3, belongs to node 5, as the
    // lateral structure between them has no point of its own.
    EXPECT_EQ(a.gage_point, 2);
    EXPECT_EQ(a.next_point, 3);
    EXPECT_EQ(a.window, 0.0f); // above 1.0e38
    ASSERT_EQ(a.members.size(), 2);
    EXPECT_EQ(a.members(1).lateral, 2);
    EXPECT_FLOAT_EQ(a.members(1).high, 1000.0f);
    // A member without a name is called after the station of its upstream node, here the "10.5"
    // that SetUp gives node 1.
    EXPECT_EQ(a.members(1).name.trimmed(), "Ungaged Inflow  10.5");
    EXPECT_EQ(a.members(2).name.trimmed(), "Named member");
    EXPECT_EQ(u.lat(2).us_node, 1);
    EXPECT_EQ(u.lat(2).ds_node, 3);
    EXPECT_EQ(u.lat(2).us_ordinal, 1);
    EXPECT_EQ(u.lat(3).us_node, 5);
    EXPECT_EQ(g.gaged_laterals, 1);
    EXPECT_EQ(g.ungaged_laterals, 2);
}

TEST_F(UnStructureInput, MoreUngagedMembersThanLateralEntriesStopTheRun) {
    // With one of the two entries already taken by a hydrograph, one is left for two members. The
    // second member stops the run, and the message counts the free entries, not the size of the
    // table.
    MOD_UN_DATA.lat.assign(2, LatHydroRecord{});
    MOD_UN_DATA.lat(1).hydro_switch = true;
    open(zqb_text());
    const auto lines = shell_test::fatal_lines([&] { READ_ZQB(UNIT, job); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "more ungaged lateral inflows than the 1 announced");
}

// One reach of points 1-3: an upstream flow hydrograph, a downstream stage-and-flow hydrograph
// that turns to its flow after hour 1, a point lateral inflow, an ungaged lateral inflow and a
// groundwater boundary.
class BoundaryData : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MOD_DATA.REACH_S.assign(1, ReachRecord{});
        MOD_DATA.NODE.assign(3, NodeRecord{});
        for (int k = 1; k <= 3; ++k) MOD_DATA.NODE(k).type = NT::CROSS_SECTION;
        MOD_CXS::store().NXS = 3;
        MOD_KIRO::store().NODE_XS.assign(3, 0);
        // This model has no structures, so node and point numbers are the same, unlike in the
        // fixture above.
        for (int k = 1; k <= 3; ++k) MOD_KIRO::store().NODE_XS(k) = k;
        MOD_CCOMP::store().NXS = 3;

        ModUnData& u = MOD_UN_DATA;
        u.reach_bc.assign(1, ReachBoundaryRecord{});
        ReachBoundaryRecord& bc = u.reach_bc(1);
        bc.us_external = bc.ds_external = true;
        bc.us_any = bc.us_flow = true;
        bc.ds_stage_flow = true;
        u.n_hydro = 2;
        u.hydro.assign(2, HydroRecord{});
        HydroRecord& up = u.hydro(1);
        up.reach = 1;
        up.upstream = true;
        up.sw_flow = true;
        series(up.time, {0, 1, 2, 3});
        series(up.flow, {100, 200, 150, 150});
        up.n = 4;
        // The current values are set to the first value of each series. A call at a time below 0
        // keeps them, which the warm-up test relies on.
        up.cur_flow = 100;
        up.apply_flow = true;
        HydroRecord& down = u.hydro(2);
        down.reach = 1;
        down.sw_stage_flow = true;
        down.switch_time = 1.0f;
        series(down.time, {0, 2});
        series(down.stage, {10, 12});
        series(down.flow, {50, 70});
        down.n = 2;
        down.cur_stage = 10;
        down.cur_flow = 50;
        // The downstream end starts on its stage; the flow takes over once the time is past
        // switch_time.
        down.apply_stage = true;

        u.lat.assign(2, LatHydroRecord{});
        LatHydroRecord& l = u.lat(1);
        l.us_node = 2;
        l.hydro_switch = true;
        series(l.time, {0, 4});
        series(l.flow, {0, 40});
        l.n = 2;
        u.lat(2).us_node = 3;

        u.ground.assign(1, GroundRecord{});
        GroundRecord& g = u.ground(1);
        g.first_index = 2;
        g.last_index = 3;
        g.conductance_num = 0.5f;
        g.conductance_den = 2.0f;
        series(g.time, {0, 2});
        series(g.value, {90, 94});
        g.n = 2;
        g.level = 90;
        // This links each point to its groundwater record, with 0 for none: points 2 and 3 belong
        // to record 1, matching first_index and last_index above.
        u.ground_pt.assign(3, 0);
        u.ground_pt(2) = u.ground_pt(3) = 1;
    }
    void TearDown() override {
        MOD_DATA.REACH_S.clear();
        MOD_DATA.NODE.clear();
        rt::reset_all_modules();
    }
    static void series(Vec1<R8>& v, std::initializer_list<double> values) {
        // The size comes from the list and indices start at 1, so the caller has to set the
        // record's own count n to the same length.
        v.assign(static_cast<int>(values.size()), 0);
        int i = 0;
        for (double x : values) v(++i) = x;
    }
};

TEST_F(BoundaryData, TheSolverReceivesTheSeriesAtTheStepsTime) {
    BOUNDARY_UPDATE(1.5f);
    const auto& b = MOD_UN_BND::store();
    ASSERT_EQ(b.reach.size(), 1);
    const auto& r = b.reach(1);
    EXPECT_TRUE(bool(r.us_hydro));
    EXPECT_TRUE(bool(r.ds_outside));
    EXPECT_TRUE(bool(r.ds_hydro));
    EXPECT_EQ(r.us_hydro_no, 1);
    EXPECT_EQ(r.ds_hydro_no, 2);
    ASSERT_EQ(b.hydro.size(), 2);
    // Hour 1.5 is halfway between the points at hours 1 and 2, which gives 200 - 25 = 175.
    EXPECT_FLOAT_EQ(b.hydro(1).flow, 200.0f + (150.0f - 200.0f) * 0.5f);
    EXPECT_FALSE(bool(b.hydro(1).stage_switch));
    // past its switch time the downstream end imposes its flow
    EXPECT_FALSE(bool(b.hydro(2).stage_switch));
    // The downstream series has points at hours 0 and 2, so hour 1.5 is three quarters of the way:
    // 50 + 15 = 65. The groundwater level uses the same fraction and comes to 93.
    EXPECT_FLOAT_EQ(b.hydro(2).flow, 50.0f + 20.0f * 0.75f);
    ASSERT_EQ(b.lateral.size(), 2);
    EXPECT_TRUE(bool(b.lateral(1).active));
    EXPECT_EQ(b.lateral(1).kind, MOD_UN_BND::LAT_POINT);
    EXPECT_EQ(b.lateral(1).first, 2);
    EXPECT_FLOAT_EQ(b.lateral(1).flow, 40.0f * 1.5f / 4.0f);
    EXPECT_FALSE(bool(b.lateral(2).active)); // no estimate yet
    ASSERT_EQ(b.groundwater.size(), 1);
    EXPECT_FLOAT_EQ(b.groundwater(1).level, 90.0f + 4.0f * 0.75f);
    EXPECT_FLOAT_EQ(b.groundwater(1).rate, 0.5f);
    EXPECT_FLOAT_EQ(b.groundwater(1).thickness, 2.0f);
    EXPECT_EQ(b.groundwater(1).first_section, 2);
    EXPECT_EQ(b.groundwater(1).last_section, 3);
    EXPECT_EQ(b.gw_link(1), 0);
    EXPECT_EQ(b.gw_link(3), 1);
}

TEST_F(BoundaryData, WarmUpKeepsTheValuesReadAndEstimatesReachUngagedInflows) {
    auto& g = US_UNGAGED::data();
    // The estimates are indexed like the lateral entries, so this series feeds entry 2, the one
    // without a hydrograph.
    g.lateral.assign(2, LateralSeries{});
    LateralSeries& s = g.lateral(2);
    s.active = true;
    s.points = 2;
    s.time.assign(2, 0.0f);
    s.flow.assign(2, 0.0f);
    s.time(2) = 3.0f;
    s.flow(2) = 30.0f;
    // A negative time stands for the warm-up: the series are not followed and the current values
    // go to the solver unchanged.
    BOUNDARY_UPDATE(-1.0f);
    const auto& b = MOD_UN_BND::store();
    EXPECT_FLOAT_EQ(b.hydro(1).flow, 100.0f);
    EXPECT_TRUE(bool(b.hydro(2).stage_switch));
    EXPECT_FLOAT_EQ(b.hydro(2).stage, 10.0f);
    EXPECT_FLOAT_EQ(b.groundwater(1).level, 90.0f);
    BOUNDARY_UPDATE(1.5f);
    EXPECT_TRUE(bool(b.lateral(2).active));
    // The estimate runs from 0 at hour 0 to 30 at hour 3, so hour 1.5 gives 15.
    EXPECT_FLOAT_EQ(b.lateral(2).flow, 15.0f);
    // going back before the switch time returns the downstream end to its stage
    HYDRO_RESTART(0.5f);
    UN_BND_FILL(0.5f);
    EXPECT_TRUE(bool(b.hydro(2).stage_switch));
    EXPECT_FLOAT_EQ(b.hydro(2).stage, 10.5f);
}

// Values no gate or breach can take stop the reading naming the record, the columns, the text
// read, the value's place and why: an opening, rate or limit below 0 (a gate series of
// -9999999 was taken as the gates' openings), a minimum opening above the maximum, a breach of
// negative size or duration, and a progression beyond its whole.
TEST_F(UnStructureInput, ValuesNoGateOrBreachCanTakeStopTheReading) {
    // The text is taken by value, so the shared gate and breach texts stay unchanged from case to
    // case. As above, a search text that is not found makes replace throw.
    auto changed = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        bool breach;
        std::vector<std::string> says; // in the lines after the file's, in order
    };
    const std::string gates = gate_text(), breaches = breach_text();
    const Case cases[] = {
        {changed(gates, row({"0.0", "0.7", "1.0", "0.8"}), row({"0.0", "-9999999", "1.0", "0.8"})),
         false,
         {"Record 10, columns 9-16: '-9999999'",
          "the opening of point 1 of the gate-opening series", "is below 0"}},
        {changed(gates, row({"0.0", "0.7", "1.0", "0.8"}), row({"0.0", "0.7", "-1.0", "0.8"})),
         false,
         {"Record 10, columns 17-24: '-1'", "the time of point 2 of the gate-opening series",
          "is below the point before it, 0"}},
        {changed(gates, row({"100.0", "99.0", "0.5", "0.4", "5.0", "0.0", "1.5"}),
                 row({"100.0", "99.0", "-0.5", "0.4", "5.0", "0.0", "1.5"})),
         false,
         {"Record 12, columns 17-24 (opening rate of gate group 1", "'-0.5'", "is below 0"}},
        {changed(gates, row({"0.2", "0.3", "4.0", "0.5", "2.5"}),
                 row({"0.2", "0.3", "0.4", "0.5", "2.5"})),
         false,
         {"Record 20, columns 25-32 (minimum opening of gate group 1",
          "is above the maximum opening, 0.4"}},
        {changed(breaches, row({"30.0", "90.0", "100.0", "2.0", "2.0", "F"}),
                 row({"-30.0", "90.0", "100.0", "2.0", "2.0", "F"})),
         true,
         {"Record 4, columns 1-8 (final width of breach 1", "is below 0"}},
        {breach_text("-4.0"), true, {"Record 10, columns 17-24 (formation time of breach 2"}},
        {changed(breaches, row({"0.0", "0.0", "1.0", "1.0"}), row({"0.0", "0.0", "1.0", "2.0"})),
         true,
         {"Record 7, columns 25-32: '2'", "the fraction of point 2 of the progression of breach 1",
          "is not between 0 and 1"}},
    };
    for (const Case& c : cases) {
        // Each case needs fresh stores, and the unit is closed after the stop so that the next
        // case can open it.
        SetUp();
        open(c.text);
        const auto lines = shell_test::fatal_lines([&] {
            if (c.breach)
                READ_LEVEE_BREACH(UNIT, job);
            else
                READ_GATE_TS(UNIT, job);
        });
        rt::close_unit(UNIT);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(
            lines[0],
            "Error reading the gate, navigation-dam and breach records of the flow data file");
        EXPECT_EQ(lines[1], path.string());
        // The lines are joined so that one running search can check the order of the expected
        // pieces, whether they share a line or not.
        std::string rest;
        for (std::size_t i = 2; i < lines.size(); ++i) rest += lines[i] + "\n";
        std::size_t at = 0;
        for (const std::string& text : c.says) {
            // Each search starts where the previous piece was found, so a piece that stands
            // earlier in the message does not count. After a miss the position is npos, and the
            // remaining pieces of that case fail too.
            at = rest.find(text, at);
            EXPECT_NE(at, std::string::npos) << text << "\n" << rest;
        }
    }
}

} // namespace
