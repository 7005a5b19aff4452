// The results writer run on scratch files of a small run: cross-section and connection
// hydrographs sampled at the output interval, stored and read back from the Tov file with the
// independent reader; dates against std::chrono; the fatal paths of missing and short files.
#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/table_app.hpp"
#include "scratch_files.hpp"
#include "shell/kaj_win.hpp"
#include "shell/stop_capture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace ombrel_test;
namespace fs = std::filesystem;

namespace {

// The run: output every 60 minutes for 180 minutes (5 steps), records every `step` minutes
// from the start; values linear in the minutes t since the start, so that the values at the
// sampling times are known exactly whether copied or interpolated.
struct Model {
    int year = 2020, month = 1, day = 1;
    float start_hour = 1.0f;
    int step = 40;   // minutes between records
    // Seven records 40 minutes apart end at minute 240, exactly the fifth sampling time. Fewer
    // records, or a shorter step, cut the series short.
    int records = 7; // records of scratch.001 (and groups of scratch.004)
    // Setting this below the number of records makes scratch.004 end before scratch.001 does.
    int groups = -1; // groups of scratch.004 (-1: as many as records)
    int interval = 60;
    int duration = 180;
    int hydrographs_in_set_1 = 2;
    bool write_004 = true;
    bool tables = false;       // the tables switch of the header
    bool velocity_set = false; // set 1 asks for velocities ("HV")
};

// Stays between 100 and 102.4 over the run, inside the elevations 95 to 105 that
// write_channel_tables covers.
float s1(float t) {
    return 100.0f + 0.01f * t;
}
float q1(float t) {
    return 1000.0f + 2.0f * t;
}
float s2(float t) {
    return 50.0f + 0.02f * t;
}
float q2(float t) {
    return 200.0f + t;
}

// The inline structure's nine values and the storage area's four, in stored order.
std::vector<float> inline_values(float t) {
    // The order must match CONNECTION_C. The fifth value is the sum of the two gate flows and so
    // grows by 2 per minute, while the openings 1 and 2 are constant.
    return {500 + t, 200 + t, 190 + t, 100 + t, (10 + t) + (20 + t), 10 + t, 1, 20 + t, 2};
}
// The net inflow is a value of its own and not flow in less flow out: at minute 60 it is 65, while
// 67 - 62 would give 5. A writer that computed it would fail the comparison.
std::vector<float> storage_values(float t) {
    return {5 + t, 300 + t, 7 + t, 2 + t};
}

// The index ties each name to the value at the same place in inline_values. write_run puts the
// first six names on page 1 and the other three on page 2.
const char* const CONNECTION_C[9] = {"FLOW-TOTAL",   "STAGE-HW",     "STAGE-TW",
                                     "FLOW-WEIR",    "FLOW-GATE",    "FLOW-GATE #1",
                                     "GATE OPEN #1", "FLOW-GATE #2", "GATE OPEN #2"};
const char* const STORAGE_C[4] = {"NET INFLOW", "STAGE", "FLOW-IN", "FLOW-OUT"};

// The D part is left empty and the E part holds an X. The writer has to fill in both: the test
// reads the series back under 01JAN2020 and 1HOUR.
Curve curve(const std::string& b, const std::string& c, const std::string& units) {
    return {"/RIV/" + b + "/" + c + "//X/RUN/", units, "INST-VAL"};
}

// Writes a complete set of input files for a run that succeeds. The fatal cases call it first and
// then remove or replace one file, so that a single cause is left for the stop.
void write_run(const Model& r) {
    XsSet set1;
    if (r.velocity_set) set1.kind = "HV";
    set1.location = 1;
    set1.section = 3;
    // Columns count from 1 in the four values of each time record, which are s1, q1, s2 and q2.
    // Set 1 therefore takes the first stage and flow, and set 2 the values 3 and 4.
    set1.columns = {1, 2};
    set1.curves = {curve("RS 1", "STAGE", "FEET"), curve("RS 1", "FLOW", "CFS")};
    // Hydrographs beyond the second repeat column 1 under names of their own. They serve to push
    // the number in the set past the limit of six.
    for (int i = 3; i <= r.hydrographs_in_set_1; ++i) {
        set1.columns.push_back(1);
        set1.curves.push_back(curve("RS 1", "EXTRA " + std::to_string(i), "FEET"));
    }
    XsSet set2;
    set2.location = 2;
    set2.section = 5;
    // Set 2 covers what set 1 leaves out: an offset, a factor of its own and metric units. At
    // minute 60 the stage is 51.2, so (51.2 - 10) * 0.3048 = 12.558 is stored.
    set2.offset = 10.0f;
    set2.factor = 1.0f;
    set2.columns = {3, 4};
    set2.curves = {curve("RS 2", "STAGE", "METERS"), curve("RS 2", "FLOW", "M3/S")};
    write_scratch_012("results.out", {3, 5}, {set1, set2});

    Group page1, page2, storage;
    // The nine curves of the connection are split over two groups with the sequence numbers 1 and
    // 2 of 2 pages. The test then shows that the writer carries on with the seventh value on page
    // 2.
    page1.pages = 2;
    for (int i = 0; i < 6; ++i) page1.curves.push_back(curve("WEIR", CONNECTION_C[i], "CFS"));
    page2.sequence = 2;
    page2.pages = 2;
    for (int i = 6; i < 9; ++i) page2.curves.push_back(curve("WEIR", CONNECTION_C[i], "CFS"));
    storage.kind = "ST";
    storage.sequence = 3;
    for (int i = 0; i < 4; ++i) storage.curves.push_back(curve("POND", STORAGE_C[i], "CFS"));
    write_scratch_003(1, 1, {page1, page2, storage});

    Header h;
    h.interval = r.interval;
    h.duration = r.duration;
    h.nset = 2;
    h.nval = 4;
    h.nhy = 4;
    h.factor = 2.0f;
    h.tables = r.tables;
    std::vector<Bytes> records{header_record(h)};
    std::vector<Bytes> groups;
    const int ngroups = r.groups < 0 ? r.records : r.groups;
    // Runs to the larger of the two counts because either file may be the longer one; the two
    // tests inside drop the records that go past a file's own count.
    for (int k = 0; k < std::max(r.records, ngroups); ++k) {
        const float t = static_cast<float>(k * r.step);
        // May exceed 24. With a start at 22.5 the fourth record is at 24.5 hours, which becomes
        // one day later at hour 0.5 through the division and the fmod below.
        const float hours = r.start_hour + t / 60.0f;
        // The date of the record: the start date moved on by whole days.
        const auto date = std::chrono::year_month_day(
            std::chrono::sys_days(std::chrono::year(r.year) / r.month / r.day) +
            std::chrono::days(static_cast<int>(hours / 24)));
        if (k < r.records)
            records.push_back(
                time_record(t / 60.0f, static_cast<unsigned>(date.day()), std::fmod(hours, 24.0f),
                            static_cast<unsigned>(date.month()), static_cast<int>(date.year()),
                            {s1(t), q1(t), s2(t), q2(t)}));
        if (k >= ngroups) continue;
        Bytes connection;
        connection.r4(200 + t).r4(190 + t).r4(500 + t).r4(0).i4(5).i4(7).i4(1).l4(false).l4(false);
        Bytes block;
        // The 2 is the number of gates, and one record with flow and opening follows for each.
        block.r4(500 + t).r4(100 + t).r4(200 + t).r4(190 + t).i4(2).l4(false);
        Bytes gate1, gate2;
        gate1.r4(10 + t).r4(1);
        gate2.r4(20 + t).r4(2);
        Bytes sa;
        // Four of the 246 values are used by the tests. They lie in another order than in the
        // output: the stage is at 241, before the net inflow at 242, so the writer has to reorder
        // them.
        for (int w = 1; w <= 246; ++w) {
            float v = 0;
            if (w == 241) v = 300 + t;
            if (w == 242) v = 5 + t;
            if (w == 243) v = 7 + t;
            if (w == 244) v = 2 + t;
            sa.r4(v);
        }
        // One group is five records in a fixed order. The groups carry no time of their own and
        // are matched to the time records of scratch.001 by position.
        groups.insert(groups.end(), {connection, block, gate1, gate2, sa});
    }
    append_records("scratch.001", records);
    if (r.write_004) append_records("scratch.004", groups);
    write_scratch_023(true, 3, true, 0, "PLAN RUN", {"DONE"});
}

// The first n values of the January 2020 block of a stored series.
std::vector<double> stored(const std::string& b, const std::string& c, int first, int n) {
    tovtest::TovReader reader("results.tov");
    tovtest::Record rec;
    // The pathname has the interval name in place of the X and the first day of the month as the
    // start of the block, whatever day the run starts on.
    const std::string path = "/RIV/" + b + "/" + c + "/01JAN2020/1HOUR/RUN/";
    if (!reader.record(path, rec)) {
        ADD_FAILURE() << "no record " << path;
        return {};
    }
    tovtest::SeriesBlock block;
    std::string why;
    EXPECT_TRUE(tovtest::decode_block(rec, block, &why)) << why;
    // The position counts from 1: value 1 of the January block is 01JAN2020 0100, so a run that
    // starts at hour 1 begins at the front of the block.
    return std::vector<double>(block.values.begin() + first - 1,
                               block.values.begin() + first - 1 + n);
}

class HydrographRun : public RunDir {};

} // namespace

TEST_F(HydrographRun, StoresCrossSectionAndConnectionHydrographsAtTheOutputInterval) {
    write_run(Model{});
    auto stop = shell_test::run_to_stop([] { ombrel::TABLE(); });
    ASSERT_FALSE(stop) << (stop->lines.empty() ? "" : stop->lines[0]);
    // The marker has to be gone after a normal end, since its presence is how a failed run is
    // recognized.
    EXPECT_FALSE(fs::exists(ombrel::CRASH_MARKER));
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{
                  "", "Writing Results to Tov", "Finished Writing Results to Tov",
                  "Warnings: 0, notes: 0 (the results writer stores no flags)", ""}));

    // Samples at 0, 60, 120, 180 and 240 minutes: 0, 120 and 240 coincide with records, 60
    // and 180 lie halfway between two.
    const float times[5] = {0, 60, 120, 180, 240};
    const auto st1 = stored("RS 1", "STAGE", 1, 5);
    const auto fl1 = stored("RS 1", "FLOW", 1, 5);
    const auto st2 = stored("RS 2", "STAGE", 1, 5);
    const auto fl2 = stored("RS 2", "FLOW", 1, 5);
    // Asserted before the loop because stored gives back an empty vector when the record is
    // missing.
    ASSERT_EQ(st1.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const float t = times[k];
        EXPECT_NEAR(st1[k], s1(t), 1e-4) << k;
        // A factor of 0 in the set takes the header's default factor 2.
        EXPECT_NEAR(fl1[k], 2 * q1(t), 1e-2) << k;
        // The offset comes off the stage before it is converted to meters.
        EXPECT_NEAR(st2[k], (s2(t) - 10) * 0.3048, 1e-4) << k;
        EXPECT_NEAR(fl2[k], q2(t) * 0.028316848, 1e-4) << k;
    }
    // The values after the window are not stored.
    EXPECT_EQ(stored("RS 1", "STAGE", 6, 1)[0], -901.0);

    // The connection: its nine values across its two pages, the storage area's four.
    for (int i = 0; i < 9; ++i) {
        // Read by name, so a value filed under its neighbour's name shows up. The head and tail
        // stages, for example, differ by 10 throughout.
        const auto v = stored("WEIR", CONNECTION_C[i], 1, 5);
        ASSERT_EQ(v.size(), 5u);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(v[k], inline_values(times[k])[i], 1e-3) << CONNECTION_C[i] << " " << k;
    }
    for (int i = 0; i < 4; ++i) {
        const auto v = stored("POND", STORAGE_C[i], 1, 5);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(v[k], storage_values(times[k])[i], 1e-3) << STORAGE_C[i] << " " << k;
    }

    const std::string listing = read_file("run.bco");
    // The window runs from the first to the last sample: five hourly values from 0100 end at 0500.
    EXPECT_NE(listing.find(" Time Window:  01JAN2020 0100 01JAN2020 0500"), std::string::npos);
    EXPECT_NE(listing.find(" Wrote:  /RIV/RS 1/STAGE//1HOUR/RUN/"), std::string::npos);
    // The profile file holds the trailer of a finished run only.
    const std::string blf = read_file("run.p01.blf");
    // The 22 bytes are a text of 14, padded with blanks, and two fields of 4 bytes. The text is
    // the DONE that write_run put in scratch.023.
    ASSERT_EQ(blf.size(), 22u);
    EXPECT_EQ(blf.substr(0, 14), "DONE          ");
    EXPECT_EQ(blf.substr(14, 4), std::string(4, '\xff'));
    EXPECT_EQ(blf.substr(18, 4), std::string(4, '\0'));
}

TEST_F(HydrographRun, StepDatesFollowTheCalendarAcrossMidnightAndTheYear) {
    Model r;
    r.year = 2019;
    r.month = 12;
    r.day = 31;
    // The samples fall at 22:30 and 23:30 on the last day of the year and at 00:30, 01:30 and
    // 02:30 on the first day of the next, so day, month and year all change between the second and
    // the third.
    r.start_hour = 22.5f;
    write_run(r);
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    // The step dates are read from the module data, which still holds them after TABLE has
    // returned.
    const ombrel::HYDW::Module& m = ombrel::HYDW::data();
    ASSERT_EQ(m.nout, 5);
    using namespace std::chrono;
    const sys_time<minutes> start = sys_days(year(2019) / 12 / 31) + hours(22) + minutes(30);
    for (int k = 1; k <= 5; ++k) {
        const sys_time<minutes> t = start + minutes(60 * (k - 1));
        const year_month_day ymd(floor<days>(t));
        EXPECT_EQ(m.year(k), static_cast<int>(ymd.year())) << k;
        EXPECT_EQ(m.month(k), static_cast<int>(static_cast<unsigned>(ymd.month()))) << k;
        EXPECT_EQ(m.day(k), static_cast<int>(static_cast<unsigned>(ymd.day()))) << k;
        // The time of day starts again at midnight: the third sample is minute 30, so 0.5 hours
        // and not 24.5.
        const auto minute_of_day = (t - floor<days>(t)).count();
        EXPECT_NEAR(m.time_of_day(k), minute_of_day / 60.0, 1e-4) << k;
    }
    EXPECT_EQ(m.start_date.view(), "31DEC2019");
    EXPECT_EQ(m.start_time.view(), "2230");
    EXPECT_EQ(m.end_date.view(), "01JAN2020");
    EXPECT_EQ(m.end_time.view(), "0230");
}

TEST_F(HydrographRun, AShortHydrographFileGivesShorterSeries) {
    Model r;
    // The records are at 0, 40, 80 and 120 minutes. The samples at 0, 60 and 120 can be formed and
    // the one at 180 cannot, so the window ends at 0300 and the fourth value stays at -901.
    r.records = 4; // up to 120 minutes: three sampling times
    write_run(r);
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    EXPECT_EQ(ombrel::HYDW::data().nout, 3);
    const auto v = stored("RS 1", "STAGE", 1, 4);
    EXPECT_NEAR(v[2], s1(120), 1e-4);
    EXPECT_EQ(v[3], -901.0);
    EXPECT_NE(read_file("run.bco").find("01JAN2020 0100 01JAN2020 0300"), std::string::npos);
}

TEST_F(HydrographRun, AHydrographFileWithoutTimeRecordsStoresNothing) {
    Model r;
    // scratch.001 then holds its header and nothing else. This counts as a normal end with a
    // message in the listing, unlike a missing file, which is fatal.
    r.records = 0;
    r.groups = 0;
    write_run(r);
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    EXPECT_EQ(ombrel::HYDW::data().nout, 0);
    EXPECT_NE(read_file("run.bco").find("No hydrograph output times were found in scratch.001"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(ombrel::CRASH_MARKER));
}

TEST_F(HydrographRun, WriteSwitchOffWritesNothingButTheListingHead) {
    // The switch file is the one input written here, so the run can end normally only if it looks
    // at the switch before it needs the other files.
    write_scratch_023(false, 3, true, 0, "PLAN");
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    EXPECT_FALSE(fs::exists(ombrel::CRASH_MARKER));
    EXPECT_FALSE(fs::exists("run.p01.blf"));
    EXPECT_FALSE(fs::exists("results.tov"));
    const auto lines = read_lines("run.bco");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Output file:  run.bco");
    EXPECT_EQ(lines.back(), "Cross-Section Tables:  run.c01");
    EXPECT_EQ(shell_test::shown_lines(),
              (std::vector<std::string>{
                  "", "Writing Results to Tov",
                  "The unsteady run asked for no Tov output: nothing was written.",
                  "Warnings: 0, notes: 1 (the results writer stores no flags, 1 said above)"}));
}

// The fatal ends: the message last in the listing, the message list told, the marker kept.
struct FatalCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table of cases cannot capture anything.
    void (*prepare)();
    const char* message; // the first message line
    const char* detail;  // a text the message list must also carry ("" for none)
};

class HydrographFatal : public RunDir, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(HydrographFatal, EndsWithTheMessageAndKeepsTheCrashMarker) {
    // The files are prepared inside the test body, after the fixture has set up the run directory;
    // the table of cases itself is built before any test runs.
    GetParam().prepare();
    const auto stop = shell_test::run_to_stop([] { ombrel::TABLE(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->outcome, plat::Outcome::FatalStop);
    ASSERT_FALSE(stop->lines.empty());
    EXPECT_EQ(stop->lines[0], GetParam().message);
    // The lines are joined because the detail may be in any of them. An empty detail is found at
    // position 0 and passes.
    std::string all;
    for (const auto& l : stop->lines) all += l + " ";
    EXPECT_NE(all.find(GetParam().detail), std::string::npos) << all;
    EXPECT_TRUE(fs::exists(ombrel::CRASH_MARKER));
    const auto lines = read_lines("run.bco");
    ASSERT_GE(lines.size(), 2u);
    // The message is set off by a blank line and is the last thing in the listing, so nothing may
    // be written after the stop.
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HydrographFatal,
    ::testing::Values(
        FatalCase{"MissingScratch001",
                  [] {
                      write_run(Model{});
                      fs::remove("scratch.001");
                  },
                  "Error!  Unable to open scratch.001.", "scratch.001"},
        // What an unsteady run that failed leaves: no run switches, an empty file, its marker.
        FatalCase{"NoUnsteadyRun", [] {}, "Error!  Unable to open scratch.023.",
                  "run unsteady first"},
        FatalCase{"EmptyRunSwitches",
                  [] {
                      write_run(Model{});
                      // Opening for writing cuts the file to zero length. The file exists but has
                      // nothing to read, and the message differs from the one for a file that
                      // cannot be opened.
                      std::FILE* f = std::fopen("scratch.023", "wb");
                      std::fclose(f);
                  },
                  "Error!  Unable to read the run switches of scratch.023.",
                  "the unsteady run stopped before it wrote its results"},
        FatalCase{"UnsteadyRunDidNotFinish",
                  [] {
                      // All input files are complete here, so the marker of the unsteady run alone
                      // must be enough to stop.
                      write_run(Model{});
                      std::FILE* f = std::fopen("Unsteady_CRASHED", "wb");
                      std::fclose(f);
                  },
                  "Error!  The unsteady run in this directory did not finish "
                  "(Unsteady_CRASHED).",
                  "Run unsteady again"},
        FatalCase{"MissingScratch012",
                  [] {
                      write_run(Model{});
                      fs::remove("scratch.012");
                  },
                  "Error!  Unable to open scratch.012.", "scratch.012"},
        FatalCase{"ShortScratch004",
                  [] {
                      // Two groups stand against seven time records. The sample at minute 60 lies
                      // between the second record at 40 and the third at 80, so the missing group
                      // 3 is needed early.
                      Model r;
                      r.groups = 2;
                      write_run(r);
                  },
                  "Error reading the connection hydrograph file scratch.004!",
                  "group 3 of the connection hydrograph file scratch.004: the file ends"},
        FatalCase{"SevenHydrographsInASet",
                  [] {
                      Model r;
                      // One more than the six allowed: five extra curves are added to the usual
                      // two.
                      r.hydrographs_in_set_1 = 7;
                      write_run(r);
                  },
                  "Error!  Too many hydrographs to write to Tov.",
                  "Error!  Number of hydrographs to write    7, to Tov is greater than six."},
        FatalCase{"IntervalWithoutAName",
                  [] {
                      Model r;
                      // Duration and record step are changed along with the interval, so the data
                      // fit it and the stop is due to the lack of a Tov interval of 7 minutes.
                      r.interval = 7;
                      r.duration = 14;
                      r.step = 7;
                      write_run(r);
                  },
                  "Error!  Invalid Tov time interval for RTS output.",
                  "Error!  Invalid Tov time interval,       7 minutes,"},
        FatalCase{"IntervalZero",
                  [] {
                      Model r;
                      // Zero has to be caught as an interval without a name before anything is
                      // divided by it.
                      r.interval = 0;
                      write_run(r);
                  },
                  "Error!  Invalid Tov time interval for RTS output.",
                  "Error!  Invalid Tov time interval,       0 minutes,"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// Runs the program in a child process as a calling user interface starts it.
test_child::Result run_program() {
    // WinMain runs in a child process so that its exit status and its output can be examined from
    // outside without ending the test program.
    test_child::Child child([] {
        // The three numbers are the targets of the messages. Each comes back at the start of an
        // output line: 78 for the message list, 79 for the progress text and 77 for the finish
        // text.
        const char* argv[] = {"ombrel", "run.c01", "p01", "runnext=77", "msg=78", "status=79"};
        return WinMain(ombrel::table_variant(), 6, const_cast<char**>(argv));
    });
    return child.wait(60);
}
} // namespace

TEST_F(HydrographRun, TheProgramReportsItsProgressAndFinishText) {
    write_run(Model{});
    const auto r = run_program();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("78\tLB_ADDSTRING\tWriting Results to Tov"), std::string::npos) << r.out;
    // Compared literally, blanks included. The two progress texts checked here differ in the
    // spacing before the total.
    EXPECT_NE(r.out.find("79\tWM_SETTEXT\tWriting Hydrograph    2  of     4"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("79\tWM_SETTEXT\tWriting Hydrograph    4  of    4"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("77\tWM_SETTEXT\tTABLE Done"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(ombrel::CRASH_MARKER));
}

TEST_F(HydrographRun, TheProgramEndsWithStatusOneAndTheMessageWhenAFileIsMissing) {
    write_run(Model{});
    fs::remove("scratch.004");
    const auto r = run_program();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The failure reaches the caller in two ways, as a line in the message list and as exit status
    // 1. The finish text must be absent, because it would announce a completed run.
    EXPECT_NE(r.out.find("78\tLB_ADDSTRING\tError!  Unable to open scratch.004."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("TABLE Done"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(ombrel::CRASH_MARKER));
}

// A set's stage offset and flow factor change the values the run computed and leave the
// no-value (-901) where the run computed none.
TEST(HydrographAdjust, TheOffsetAndTheFactorLeaveTheNoValueAlone) {
    struct Case {
        const char* pathname;
        float offset, factor;
        std::vector<float> in, out;
    };
    // The C part of the pathname decides which adjustment applies: the offset is taken off a STAGE
    // series and the factor multiplies a FLOW series. In the first case 100.5 - 2 = 98.5, and the
    // factor of 0 has no effect.
    const Case cases[] = {
        {"/CREEK MAIN/500/STAGE/01JAN2024/15MIN/RUN/",
         2.0f,
         0.0f,
         {100.5f, -901.0f, 98.0f},
         {98.5f, -901.0f, 96.0f}},
        {"/CREEK MAIN/500/FLOW/01JAN2024/15MIN/RUN/",
         0.0f,
         0.5f,
         {300.0f, -901.0f, -40.0f},
         {150.0f, -901.0f, -20.0f}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        ombrel::ADJUST_STAGE_AND_FLOW(c.pathname, v.data(), int(v.size()), c.offset, c.factor);
        // Exact comparison works because these halves and whole numbers are exact in a float. An
        // adjusted -901 would show as -903 in the first case and -450.5 in the second.
        EXPECT_EQ(v, c.out) << c.pathname;
    }
}

TEST_F(HydrographRun, ARunStartingAtMidnightStoresFromTheFirstValueOfTheDay) {
    Model r;
    r.day = 2;
    // Midnight belongs to the day that begins, so the start is written as 02JAN2020 0000 and not
    // as hour 2400 of the day before.
    r.start_hour = 0.0f;
    write_run(r);
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    EXPECT_EQ(ombrel::HYDW::data().start_date.view(), "02JAN2020");
    EXPECT_EQ(ombrel::HYDW::data().start_time.view(), "0000");
    // 02JAN2020 0000 is hour 24 of the January block.
    const auto v = stored("RS 1", "STAGE", 24, 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], s1(0), 1e-4);
    EXPECT_NEAR(v[2], s1(120), 1e-4);
}

namespace {
// A table file of five sections of three points from 95 by 5 feet: channel area 10 and channel
// conveyance 1000 per foot above 95, no overbank.
void write_channel_tables() {
    // The table file is one plain run of bytes, built in a single buffer and written with fwrite,
    // unlike the scratch files, which go through append_records.
    Bytes b;
    b.i4(10).i4(31).i4(2006).r4(0).i4(0).l4(false).i4(5);
    for (int k = 1; k <= 5; ++k) {
        b.i4(3).text("RS", 8).text("section", 32).r4(9999.0f);
        b.r4(95).r4(95).r4(3.4e38f).r4(0).r4(3.4e38f).r4(5).r4(100).r4(100);
        // Area and conveyance both grow in proportion to the depth over 95, so interpolation
        // between the three points is exact: at elevation 101.2 the area is 10 * 6.2 = 62.
        for (float z : {95.0f, 100.0f, 105.0f})
            b.r4(10 * (z - 95)).r4(0).r4(0).r4(1000 * (z - 95)).r4(0).r4(50).r4(1);
        b.r4(101).i4(0).i4(0).r4(0.1f).r4(0.3f);
    }
    std::FILE* f = std::fopen("run.c01", "wb");
    std::fwrite(b.b.data(), 1, b.b.size(), f);
    std::fclose(f);
}
} // namespace

TEST_F(HydrographRun, TablesAndVelocitiesOfTheSets) {
    Model r;
    r.tables = true;
    r.velocity_set = true;
    write_run(r);
    write_channel_tables();
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::TABLE(); }));
    // Velocities from the stages and flows as computed, before the set's factor.
    const float times[5] = {0, 60, 120, 180, 240};
    const auto ch = stored("RS 1", "CH VELOCITY", 1, 5);
    const auto ob = stored("RS 1", "OB VELOCITY", 1, 5);
    const auto avg = stored("RS 1", "AVG VELOCITY", 1, 5);
    ASSERT_EQ(ch.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        // The flow 1000 + 2t over the area 50 + 0.1t is 20 feet per second at every time. Had the
        // set's factor of 2 been applied first, the result would be 40.
        const double area = 10.0 * (s1(times[k]) - 95);
        EXPECT_NEAR(ch[k], q1(times[k]) / area, 1e-4) << k;
        // The average equals the channel velocity because the overbanks have neither area nor
        // conveyance, which is also why their velocity is exactly 0.
        EXPECT_NEAR(avg[k], q1(times[k]) / area, 1e-4) << k;
        EXPECT_EQ(ob[k], 0.0) << k;
    }
    const auto lines = read_lines("run.bco");
    auto has = [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    };
    EXPECT_TRUE(
        has("        Elap                                                    Ch      OB     Avg"));
    // The flow is listed as 1000.0, the value before the factor of 2, although the stored FLOW
    // series of this set holds the doubled values.
    EXPECT_TRUE(has("       0.000   1Jan2020   0100  100.00  100.00      1000.0   20.00    0.00"
                    "   20.00"));
    // Set 2: the elevation adds the offset back to the stage less the offset.
    EXPECT_TRUE(has("       2.000   1Jan2020   0300   52.40   42.40       320.0"));
    // With the tables on, the written pathnames are not listed.
    EXPECT_EQ(read_file("run.bco").find("Wrote:"), std::string::npos);
}
