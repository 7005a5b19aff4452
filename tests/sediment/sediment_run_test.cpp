// The walk of a transport record, the calendar of a run and the sediment results file, read
// back by this test's own reader of the file's layout.
#include "runtime/endian.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "sediment/results_file.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/sediment_run.hpp"
#include "shell/model/mod_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A transport record of three rows: a section, a bridge with its two faces, a section in the
// next sediment reach.
class Walk : public ::testing::Test {
protected:
    // Four sections sit on three nodes: node 2 carries both bridge faces, sections 2 and 3, so the
    // walk has to stop twice on one row.
    void SetUp() override {
        rt::reset_all_modules();
        ModSed& s = MOD_SED;
        s.xs.assign(4, SedXsRecord{});
        s.xs(1).near(SED_NEAR::BRIDGE_DS) = true;
        s.xs(2).near(SED_NEAR::INSIDE_BRIDGE) = true;
        s.xs(3).near(SED_NEAR::INSIDE_BRIDGE) = true;
        s.xs(4).near(SED_NEAR::BRIDGE_US) = true;
        // Reach 1 holds nodes 1 and 2, reach 2 holds node 3 alone. The reach expected at each step
        // below follows from these limits.
        s.reach.assign(2, SedReachRecord{});
        s.reach(1).first_node = 1;
        s.reach(1).last_node = 2;
        s.reach(2).first_node = 3;
        s.reach(2).last_node = 3;
        tran.nsec.resize(3, 3);
        // Each row is a node, its section, and a second section or 0 for none. The column is the
        // first index of nsec, so the cursor's column is 2 or 3 depending on which of the two
        // sections it stands on.
        const int rows[3][3] = {{1, 1, 0}, {2, 2, 3}, {3, 4, 0}};
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) tran.nsec(c, r) = rows[r - 1][c - 1];
        tran.n_rows = 3;
        tran.first_reach = 1;
        tran.last_reach = 2;
    }
    SedTranRecord tran;
};

TEST_F(Walk, DownstreamAndUpstreamOverABridge) {
    SedCursor c;
    SED_TRAN_INIT(tran, c);
    EXPECT_EQ(c.section, 1);
    EXPECT_TRUE(c.flag(SED_NEAR::BRIDGE_DS));
    struct Step {
        int section, node, column, reach;
    };
    // Row 2 is left only after its column 3 has been visited. Row 3 then starts again at column 2
    // and brings the change to reach 2.
    const Step down[] = {{2, 2, 2, 1}, {3, 2, 3, 1}, {4, 3, 2, 2}};
    for (const Step& s : down) {
        SED_TRAN_INC(tran, c, 1);
        EXPECT_FALSE(c.end);
        EXPECT_EQ(c.section, s.section);
        EXPECT_EQ(c.node, s.node);
        EXPECT_EQ(c.column, s.column);
        EXPECT_EQ(c.reach, s.reach);
    }
    // Beyond the last section: the end, on the last section.
    SED_TRAN_INC(tran, c, 1);
    // Running out of rows raises the flag but leaves the cursor on section 4 with its reach, so
    // both stay usable after the walk.
    EXPECT_TRUE(c.end);
    EXPECT_EQ(c.section, 4);
    EXPECT_EQ(c.reach, 2);
    SED_TRAN_INC(tran, c, -2);
    EXPECT_EQ(c.section, 4) << "after the end only the flags are copied";
    // Upstream from the last section.
    SedCursor u = c;
    // Clearing the flag by hand is what lets the copy move again, as the call just above shows
    // that a cursor at its end ignores the step.
    u.end = false;
    // Going upstream, row 2 is entered at column 3 first, so the faces come in the order 3, 2.
    const Step up[] = {{3, 2, 3, 1}, {2, 2, 2, 1}, {1, 1, 2, 1}};
    for (const Step& s : up) {
        SED_TRAN_INC(tran, u, -1);
        EXPECT_EQ(u.section, s.section);
        EXPECT_EQ(u.reach, s.reach);
    }
    SED_TRAN_INC(tran, u, -1);
    EXPECT_TRUE(u.end);
    EXPECT_EQ(u.section, 1);
    // The walk of the transport steps over the bridge's faces.
    SED_TRAN_INIT(tran, c);
    // Section 1 carries the BRIDGE_DS flag, so the step is 3: from section 1 over 2 and 3 to 4. At
    // section 4 the step is back to 1.
    EXPECT_EQ(sed_walk_step(c), 3);
    SED_TRAN_INC(tran, c, sed_walk_step(c));
    EXPECT_EQ(c.section, 4);
    EXPECT_EQ(sed_walk_step(c), 1);
}

TEST(Calendar, DateIncrements) {
    struct Case {
        int y, m, d;
        double hour, inc;
        int y2, m2, d2;
        double hour2;
        const char* text;
    };
    // The hour is kept above 0 and up to 24, so midnight closes a day instead of opening the next:
    // 0 + 48 gives hour 24 of 2 March, not hour 0 of 3 March. 6.5 + 30.5 = 37 gives 13 on the next
    // day, and 20 + 6 = 26 gives 2 across the year end. The 2020 case crosses into a leap day.
    const Case cases[] = {
        {2021, 3, 1, 0, 48, 2021, 3, 2, 24, "02MAR2021"},
        {2021, 3, 1, 6.5, 30.5, 2021, 3, 2, 13, "02MAR2021"},
        {2020, 12, 31, 20, 6, 2021, 1, 1, 2, "01JAN2021"},
        {2020, 2, 28, 23, 2, 2020, 2, 29, 1, "29FEB2020"},
        // 24 plus less than the tolerance does not roll the day.
        {2021, 3, 1, 0, 24.00005, 2021, 3, 1, 24.00005, "start"},
    };
    for (const Case& c : cases) {
        int y = c.y, m = c.m, d = c.d;
        Real h = c.hour;
        // The starting text is no date, so it shows whether the routine rewrote it. It survives
        // only in the last case, where the day does not roll.
        Text<9> date("start");
        DATE_INC(Real(c.inc), y, m, d, h, date);
        EXPECT_EQ(y, c.y2);
        EXPECT_EQ(m, c.m2);
        EXPECT_EQ(d, c.d2);
        EXPECT_NEAR(h, c.hour2, 1e-4);
        EXPECT_EQ(date.trimmed(), std::string(c.text));
    }
}

// The sediment results file of a reach of three sections.
class ResultsFile : public ::testing::Test {
protected:
    static constexpr int UNIT = 70;
    void SetUp() override {
        rt::reset_all_modules();
        // The process number keeps test processes that run side by side in one directory from
        // sharing a file.
        path = "sediment_results_" + std::to_string(getpid()) + ".sed01";
        rt::OpenOptions o;
        o.file = path;
        o.status = rt::OpenStatus::Replace;
        o.access = rt::Access::Direct;
        o.form = rt::Form::Unformatted;
        // Records of 4 bytes make a record number the position of one integer or single real. A
        // 32-byte label therefore fills 8 records.
        o.recl = 4;
        // A failed open ends the set-up here, and the test body is then not run.
        ASSERT_EQ(rt::open_unit(UNIT, o), 0);
        SED_RESULTS.on = true;
        SED_RESULTS.unit = UNIT;
        ModData& m = MOD_DATA;
        m.job.i(JC::REACHES) = 1;
        m.REACH_S.assign(1, ReachRecord{});
        m.REACH_S(1).first_node = 1;
        m.REACH_S(1).last_node = 4;
        m.REACH_S(1).river = "Sand Creek";
        m.REACH_S(1).reach_name = "Lower";
        m.NODE.assign(4, NodeRecord{});
        const char* stations[] = {"300", "200", "150", "100"};
        for (int n = 1; n <= 4; ++n) {
            // Node 3 is no cross section, so the header must list nodes 1, 2 and 4 while keeping
            // their own node numbers.
            m.NODE(n).type = n == 3 ? NT::LATERAL : NT::CROSS_SECTION;
            m.NODE(n).station = stations[n - 1];
            m.NODE(n).node_name = "XS" + std::to_string(n);
            m.NODE(n).reach_len(2) = Real(100 * n);
        }
        ModSed& s = MOD_SED;
        // Classes 6 to 10 make the five classes behind the per-class groups of the header.
        s.finest = 6;
        s.coarsest = s.coarsest_copy = 10;
        s.start_year = 2021;
        s.start_month = 3;
        s.start_day = 1;
        s.start_hour = 6.5;
    }
    // The unit is closed first, which also deletes the file. Then the global results record and
    // the modules go back to their defaults, so that the next test starts clean.
    void TearDown() override {
        rt::close_unit(UNIT, rt::CloseStatus::Delete);
        SED_RESULTS = SedResultsFile{};
        rt::reset_all_modules();
    }
    // The file as this test reads it: 4-byte records from 1.
    struct Records {
        std::vector<unsigned char> b;
        // Records count from 1, so record 9 begins at byte 32. There is no range check: a caller
        // must ask only for records that the file holds.
        const unsigned char* at(long rec) const { return b.data() + 4 * (rec - 1); }
        std::string text(long rec, std::size_t n) const {
            return std::string(reinterpret_cast<const char*>(at(rec)), n);
        }
        std::int32_t i(long rec) const { return rt::get_i32le(at(rec)); }
        float r(long rec) const { return rt::get_f32le(at(rec)); }
        // A double takes two records, rec and rec + 1.
        double d(long rec) const { return rt::get_f64le(at(rec)); }
        long records() const { return long(b.size() / 4); }
    };
    // Without the flush, the separate stream could miss data still held in the unit's buffer. The
    // result is a snapshot, so a test must read again after further writes.
    Records read() {
        rt::flush_units(UNIT);
        std::ifstream in(path, std::ios::binary);
        Records r;
        r.b.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }
    std::string path;
};

// Resizing also cuts a text longer than n, so the labels passed in must fit their field.
std::string padded(const std::string& s, std::size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    return t;
}

TEST_F(ResultsFile, HeaderLayout) {
    MOD_SED.output_level = 6;
    JOBINIT_SED_QW(MOD_SED);
    EXPECT_EQ(MOD_SED.run.values, 74) << "29 values and 9 per-class groups of 5 classes";
    const Records f = read();
    EXPECT_EQ(f.text(1, 32), padded("FIRST TIME SERIES POINTER", 32));
    // The label fills records 1 to 8 and its value is record 9. Both pointers hold -9999 until
    // time blocks are written.
    EXPECT_EQ(f.i(9), -9999);
    EXPECT_EQ(f.text(10, 32), padded("TIME SERIES POINTER OFFSET", 32));
    EXPECT_EQ(f.i(18), -9999);
    EXPECT_EQ(f.text(19, 32), padded("VERSION DATE", 32));
    EXPECT_EQ(f.i(27), 2006);
    EXPECT_EQ(f.i(28), 10);
    EXPECT_EQ(f.i(29), 31);
    EXPECT_EQ(f.text(30, 32), padded("STARTING DATE", 32));
    EXPECT_EQ(f.text(38, 9), "01MAR2021");
    // The 41-byte date line ends inside record 40; the next line starts at record 41.
    EXPECT_EQ(f.text(41, 32), padded("STARTING TIME", 32));
    // Hour 6.5 is written as hours and minutes, four characters in one record.
    EXPECT_EQ(f.text(49, 4), "0630");
    long rec = 50;
    const std::pair<const char*, int> counts[] = {{"NUMBER OF STORAGE AREAS (SA)", 0},
                                                  {"NUMBER OF REACHES", 1},
                                                  {"NUMBER OF VARIABLE GROUPS (VG)", 2},
                                                  {"VG TIME SERIES OVERALL", 2}};
    // Each entry is a label of 8 records and one integer, so the four entries move rec from 50 to
    // 86.
    for (const auto& [label, value] : counts) {
        EXPECT_EQ(f.text(rec, 32), padded(label, 32));
        EXPECT_EQ(f.i(rec + 8), value) << label;
        rec += 9;
    }
    EXPECT_EQ(f.text(rec, 64), padded("TIME", 32) + padded("DOUBLE PRECISION DAYS", 32));
    rec += 16;
    EXPECT_EQ(f.text(rec, 64), padded("NUMBER OF ITERATIONS", 32) + padded("INTEGER", 32));
    rec += 16;
    EXPECT_EQ(f.text(rec, 32), padded("VG CROSS SECTIONS (XS)", 32));
    EXPECT_EQ(f.i(rec + 8), 74);
    rec += 9;
    std::vector<std::string> labels, units;
    // A variable is a name and a unit of 32 characters each, 16 records together. All 74 are
    // collected first so that they can be checked by index.
    for (int v = 0; v < 74; ++v) {
        labels.push_back(f.text(rec, 32));
        units.push_back(f.text(rec + 8, 32));
        rec += 16;
    }
    EXPECT_EQ(labels[0], padded("XSED BOTTOM", 32));
    EXPECT_EQ(units[0], padded("FEET", 32));
    // A group with classes begins with its total at index 4, followed by classes 6 to 10 at
    // indices 5 to 9. Two blanks precede the class number whether it has one digit or two.
    EXPECT_EQ(labels[4], padded("XSED MASS OUT TOT", 32));
    EXPECT_EQ(labels[5], padded("XSED MASS OUT  6", 32));
    EXPECT_EQ(labels[9], padded("XSED MASS OUT  10", 32));
    EXPECT_EQ(labels[12], padded("SHEAR STRESS", 32));
    EXPECT_EQ(units[12], std::string(32, ' '));
    EXPECT_EQ(labels[73], padded("d50", 32));
    // The reach and its cross sections (the lateral structure node is not one).
    EXPECT_EQ(f.text(rec, 32), padded("RIVER NAME, REACH NAME, NUM XS", 32));
    rec += 8;
    EXPECT_EQ(f.text(rec, 32), padded("Sand Creek", 16) + padded("Lower", 16));
    EXPECT_EQ(f.i(rec + 8), 3);
    rec += 9;
    // After its label, a section holds the node number (1 record), station (8), name (8) and
    // length (1), which is the 18 added at the end of the loop.
    for (int n : {1, 2, 4}) {
        EXPECT_EQ(f.text(rec, 32), padded("XS NODE PT, RIV. STA., CH LENGTH", 32));
        rec += 8;
        EXPECT_EQ(f.i(rec), n);
        EXPECT_EQ(f.text(rec + 1, 32), padded(MOD_DATA.NODE(n).station.str(), 32));
        EXPECT_EQ(f.text(rec + 9, 32), padded("XS" + std::to_string(n), 32));
        EXPECT_EQ(f.r(rec + 17), 100.0f * n);
        rec += 18;
    }
    EXPECT_EQ(f.text(rec, 32), padded("START OF TIME SERIES DATA", 32));
    // The last label covers rec to rec + 7, so this also proves that the header ends there with
    // nothing behind it.
    EXPECT_EQ(f.records(), rec + 7);
}

TEST_F(ResultsFile, OutputTimes) {
    // Level 1 leaves one value per section, which keeps a time block small enough to count by
    // hand.
    MOD_SED.output_level = 1;
    JOBINIT_SED_QW(MOD_SED);
    SedRun& run = MOD_SED.run;
    EXPECT_EQ(run.values, 1);
    // The header has been written by now, so this is where the first time block will start.
    const long first = run.next_record;
    SedXsRecord xs;
    SedHyd hyd;
    // The initial state: time 0 whatever the increment.
    run.t1 = 6;
    SED_QW_WRITE_HEAD(run);
    for (int k = 1; k <= 3; ++k) {
        xs.bed_low = 100 - k;
        SED_QW_WRITE_XSEC(run, xs, hyd);
    }
    Records f = read();
    EXPECT_EQ(f.i(9), first);
    EXPECT_EQ(f.i(18), -9999) << "a single block leaves the offset";
    // A block is the time (2 records), the iteration count (1) and one value for each of three
    // sections, 6 records in all.
    EXPECT_EQ(f.d(first), 0.0);
    EXPECT_EQ(f.i(first + 2), 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(f.r(first + 2 + k), float(100 - k));
    // The next block at the end of the increment, in days.
    SED_QW_WRITE_HEAD(run);
    xs.bed_low = 42;
    SED_QW_WRITE_XSEC(run, xs, hyd);
    f = read();
    const long second = first + 6;
    // The offset is one more than the distance between blocks: 6 + 1 = 7. It can be known only
    // once a second block begins.
    EXPECT_EQ(f.i(18), second - first + 1);
    // t1 is in hours, so 6 / 24 = 0.25 days.
    EXPECT_EQ(f.d(second), 0.25);
    EXPECT_EQ(f.r(second + 3), 42.0f);
}

// The unit is open as in the other tests, so the empty file shows that the switch alone stops both
// the header and the time blocks.
TEST_F(ResultsFile, NothingWithoutTheFile) {
    SED_RESULTS.on = false;
    MOD_SED.output_level = 6;
    JOBINIT_SED_QW(MOD_SED);
    SED_QW_WRITE_HEAD(MOD_SED.run);
    EXPECT_EQ(read().records(), 0);
}

} // namespace
