// Rows written at output times, read back with the HDF5 library: the steady rows of sections,
// segments and structures, the unsteady rows with their time axis, date stamps, extremes and
// rule sets, a full block, the restart that rewinds the blocks, and the failures of the file.
#include "hdf_reader.hpp"
#include "output/hdf_output.hpp"
#include "output_fixture.hpp"
#include "results/steady_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace output_test;
using hdf_test::File;
using hdf_test::padded;
using Dims = std::vector<hsize_t>;

const std::string BLOCK1 = "/Output Blocks/Output Block #1";
const std::string STEADY = BLOCK1 + "/Steady/Steady Profiles";
const std::string SERIES1 = BLOCK1 + "/Unsteady/Unsteady Time Series";

float staged(int variable, int slot, int profile) {
    return float(1000 * profile + 10 * slot + variable) / 8.0f;
}

// Structure results of profile p in the best set.
void fill_structures(int p) {
    TovStore& s = MOD_TOV_BEST.best.store(1);
    for (int i = 1; i <= 246; ++i) s.v(i) = Real(p * 1000 + i);
    TovLateral& l = MOD_TOV_BEST.best.lat(1);
    l.total_flow = Real(10 * p + 1);
    l.weir_flow = Real(10 * p + 2);
    l.gate_flow = Real(10 * p + 3);
    l.culvert_flow = Real(10 * p + 4);
    l.rating_flow = -1;
    for (int j = 1; j <= 4; ++j) {
        l.flow_hw_tw(j) = Real(100 * p + j);
        l.stage_hw_tw(j) = Real(200 * p + j);
    }
    for (int g = 1; g <= 40; ++g) l.gate(g) = Real(300 * p + g);
    l.culvert(1) = Real(400 * p);
    for (int j = 1; j <= 3; ++j) {
        l.hw_flow(j) = Real(500 * p + j);
        l.hw_stage(j) = Real(600 * p + j);
        l.tw_flow(j) = Real(700 * p + j);
        l.tw_stage(j) = Real(800 * p + j);
    }
    TovInline& w = MOD_TOV_BEST.best.inl(1);
    w.total_flow = Real(50 * p + 1);
    w.hw_stage = Real(50 * p + 2);
    w.tw_stage = std::numeric_limits<Real>::quiet_NaN();
    w.weir_flow = Real(50 * p + 4);
    w.gate_flow = Real(50 * p + 5);
    w.gate(1) = Real(60 * p + 1);
    w.gate(2) = Real(60 * p + 2);
}

// Profile p of the steady engine: its rows by slot and by segment, read through the view the
// profile hands over (each node's section row at the node's slot).
void steady_profile(int p) {
    SteadyRows& r = STEADY_ROWS;
    for (int s = 1; s <= r.sections.extent2(); ++s)
        for (int j = 1; j <= r.sections.extent1(); ++j) r.sections(j, s) = staged(j, s, p);
    for (int s = 1; s <= r.segments.extent2(); ++s)
        for (int j = 1; j <= r.segments.extent1(); ++j)
            r.segments(j, s) = float(100 * p + 10 * s + j);
    fill_structures(p);
    HDF_OUTPUT_TIME({0.0}, steady_output_values());
}

TEST(HdfRows, SteadyProfilesWriteOneRowEachAndAFullBlockDropsTheRest) {
    TempDir dir;
    JobControl job = build_model(Run::STEADY);
    start_output(job, dir);
    STEADY_ROWS_INIT(MOD_HDF_OUTPUT.header);
    steady_profile(1);
    steady_profile(2);
    EXPECT_TRUE(shell_test::shown_lines().empty());
    steady_profile(3);
    steady_profile(4);
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).rows_written, 2);
    EXPECT_EQ(shell_test::shown_lines(),
              std::vector<std::string>{
                  "HDF5 output block Output Block #1 is full after 2 rows; later output times "
                  "are not written"})
        << "said once";
    CLOSE_HDF();

    File f(MOD_DATA.hdf_file);
    const auto xs = f.floats(STEADY + "/Cross Sections/Cross Section Variables");
    ASSERT_EQ(xs.size(), 2u * 9 * 34);
    for (int p = 1; p <= 2; ++p)
        for (int c = 1; c <= 9; ++c)
            for (int j = 1; j <= 34; ++j) {
                const int slot = c; // the sections' slots follow node order
                ASSERT_EQ(xs[std::size_t(((p - 1) * 9 + c - 1) * 34 + j - 1)], staged(j, slot, p))
                    << p << " " << c << " " << j;
            }
    const auto seg = f.floats(STEADY + "/Cross Sections/Segment Variables");
    ASSERT_EQ(seg.size(), 2u * 9 * 22);
    EXPECT_EQ(seg[0], 111.0f);
    EXPECT_EQ(seg[std::size_t((1 * 9 + 8) * 22 + 21)], float(200 + 90 + 22));

    const std::string pond = STEADY + "/Storage Areas/POND/";
    EXPECT_EQ(f.floats(pond + "Storage Area Variables"),
              (std::vector<float>{1241, 1242, 1243, 1244, 1245, 1246, 2241, 2242, 2243, 2244, 2245,
                                  2246}));
    EXPECT_EQ(f.floats(pond + "Connectors to Storage Area"),
              (std::vector<float>{1041, 1042, 2041, 2042}));
    const std::string lat = STEADY + "/Lateral Structures/RED UPPER 350/";
    const auto lv = f.floats(lat + "Lateral Structure Variables");
    EXPECT_EQ(std::vector<float>(lv.begin(), lv.begin() + 12),
              (std::vector<float>{11, 12, 13, 14, 101, 102, 103, 104, 201, 202, 203, 204}));
    EXPECT_EQ(f.floats(lat + "Gate Groups/GATE B"), (std::vector<float>{303, 304, 603, 604}));
    EXPECT_EQ(f.floats(lat + "Culvert Groups/CULV 1"), (std::vector<float>{400, 800}));
    EXPECT_EQ(
        f.floats(lat + "Hydraulics per Cross Section"),
        (std::vector<float>{501, 601, 502, 602, 701, 801, 1001, 1201, 1002, 1202, 1401, 1601}));
    // No computation gives breach or bridge rows: they read as the no-value, not as zeros.
    EXPECT_EQ(f.floats(lat + "Levee Breaching"), std::vector<float>(14, 3.4e38f));
    EXPECT_EQ(f.floats(STEADY + "/Bridges/BLUE TRIB 40/Bridge Variables"),
              std::vector<float>(2 * 3, 3.4e38f));
    EXPECT_EQ(f.floats(STEADY + "/Bridges/BLUE TRIB 40/Cross Section Variables"),
              std::vector<float>(2 * 8 * 40, 3.4e38f));
    const std::string inl = STEADY + "/Inline Structures/RED UPPER 250/";
    EXPECT_EQ(f.floats(inl + "Inline Structure Variables"),
              (std::vector<float>{51, 52, 3.4e38f, 54, 55, 101, 102, 3.4e38f, 104, 105}))
        << "a value that is not a number is written as 3.4e38";
    EXPECT_EQ(f.floats(inl + "Gate Groups/SPILLWAY"), (std::vector<float>{61, 62, 121, 122}));
}

// The segment row is every variable of every segment, whether the engine keeps its values in
// the row's layout (written as they stand) or in another (here segment by segment, copied).
TEST(HdfRows, ASegmentRowIsWrittenFromEitherLayout) {
    TempDir dir;
    JobControl job = build_model(Run::STEADY);
    start_output(job, dir);
    const int n_seg = MOD_HDF_OUTPUT.header.n_seg, n_var = MOD_HDF_OUTPUT.header.n_seg_var;
    ASSERT_GT(n_seg, 1);
    Mat2<R4> rows(n_var, n_seg), by_segment(n_seg, n_var);
    for (int g = 1; g <= n_seg; ++g)
        for (int v = 1; v <= n_var; ++v) rows(v, g) = by_segment(g, v) = float(100 * g + v);
    const Mat2<R4> sections(40, job.i(JC::XS_SLOTS_USED));
    HdfEngineValues as_rows;
    as_rows.sections = SectionTable::of_columns(sections);
    as_rows.segments = SectionTable::of_columns(rows);
    HdfEngineValues copied = as_rows;
    copied.segments.series.clear();
    for (int v = 1; v <= n_var; ++v)
        copied.segments.series.push_back(SectionSeries::file_values(by_segment.column(v), n_seg));
    HDF_OUTPUT_TIME({0.0}, as_rows);
    HDF_OUTPUT_TIME({0.0}, copied);
    CLOSE_HDF();
    File f(MOD_DATA.hdf_file);
    const auto seg = f.floats(STEADY + "/Cross Sections/Segment Variables");
    ASSERT_EQ(seg.size(), std::size_t(2 * n_seg * n_var));
    for (int p = 0; p < 2; ++p)
        for (int g = 1; g <= n_seg; ++g)
            for (int v = 1; v <= n_var; ++v)
                EXPECT_EQ(seg[std::size_t((p * n_seg + g - 1) * n_var + v - 1)], float(100 * g + v))
                    << "row " << p << " segment " << g << " variable " << v;
}

// Unsteady runs: the engine faked (output_fixture.hpp), its extremes at the time.
void unsteady_time(R8 t, const char* date_time) {
    for (int i = 1; i <= 3; ++i) {
        RuleRow& row = MOD_DATA.RULE_SET(1).rows(i);
        row.value = Real(t + i);
        row.evaluated = i != 2;
        row.counter = i == 3 ? 1 : -1;
        for (int e = 1; e <= 4; ++e) row.operand(e) = Real(10 * i + e);
    }
    engine().at(t, t);
    HDF_OUTPUT_TIME({t, false, date_time}, engine().given());
}

TEST(HdfRows, UnsteadyRowsTimeAxisDateStampsExtremesAndRules) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    MOD_HDF_OUTPUT.header.date_stamp = true;
    MOD_HDF_OUTPUT.header.date_stamp_num = true;
    start_output(job, dir);
    unsteady_time(-1.0, "31DEC1999 23:00:00");
    unsteady_time(0.0, "01JAN2000 00:00:00");
    unsteady_time(1.5, "01JAN2000 01:30:00");
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).first_row_t0, 2) << "the first row at time 0 or later";
    // The end of the run: the rows made beyond the three written go, and the extremes of the
    // block that writes every step are written once.
    HDF_UN_FINISH(engine().given());
    CLOSE_HDF();

    File f(MOD_DATA.hdf_file);
    EXPECT_EQ(f.doubles(SERIES1 + "/Time"), (std::vector<double>{-1.0, 0.0, 1.5}));
    EXPECT_EQ(f.attribute_ints(SERIES1 + "/Time", "Number of actual Time Steps"),
              std::vector<std::int32_t>{3});
    const auto stamps = f.texts(SERIES1 + "/Time Date Stamp");
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[0], "       1      31DEC1999 23:00:");
    EXPECT_EQ(stamps[2], "       3      01JAN2000 01:30:");

    const auto un = f.floats(SERIES1 + "/Cross Sections/Cross Section Variables");
    ASSERT_EQ(un.size(), 3u * 9 * 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c) {
            const double t = r == 0 ? -1.0 : r == 1 ? 0.0 : 1.5;
            EXPECT_FLOAT_EQ(un[std::size_t((r * 9 + c) * 2)], float(t * 100 + SECTIONS[c]));
            EXPECT_FLOAT_EQ(un[std::size_t((r * 9 + c) * 2 + 1)], float(-SECTIONS[c]));
        }
    // The extremes as they stood at the last row.
    const auto mm =
        f.floats(BLOCK1 + "/Unsteady/Summary Output/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(mm.size(), 9u * 4 * 3);
    for (int c = 0; c < 9; ++c)
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 3; ++i)
                EXPECT_FLOAT_EQ(mm[std::size_t(c * 12 + (j - 1) * 3 + i - 1)],
                                float(1000 * i + 100 * j + SECTIONS[c] + 1.5));
    const auto ops = f.floats(SERIES1 + "/Rule Sets/RED UPPER 250/Rule Operations");
    ASSERT_EQ(ops.size(), 3u * 3 * 7);
    const std::size_t last = 2 * 21;
    EXPECT_EQ(std::vector<float>(ops.begin() + long(last), ops.begin() + long(last) + 21),
              (std::vector<float>{2.5f, 1,  -1, 11,   12, 13, 14, 3.5f, -1, -1, 21,
                                  22,   23, 24, 4.5f, 1,  1,  31, 32,   33, 34}));
    const auto sa = f.floats(SERIES1 + "/Storage Areas/POND/Storage Area Variables");
    EXPECT_EQ(sa[0], 0.0f) << "structure rows come from the best set as it stands";
}

TEST(HdfRows, ABlockAskingForValuesTheEngineDoesNotGiveStops) {
    using output_test::Run;
    const std::pair<Run, const char*> cases[] = {{Run::UNSTEADY, "unsteady"},
                                                 {Run::STEADY, "steady"}};
    for (const auto& [run, kind] : cases) {
        SCOPED_TRACE(kind);
        TempDir dir;
        JobControl job = build_model(run);
        start_output(job, dir);
        // Values of the other kind only.
        engine().at(0.0, 0.0);
        const HdfEngineValues other =
            run == Run::UNSTEADY ? steady_output_values() : engine().given();
        const auto lines = shell_test::fatal_lines([&] { HDF_OUTPUT_TIME({0.0}, other); });
        EXPECT_EQ(lines, (std::vector<std::string>{std::string("This run computes no ") + kind +
                                                       " values for the HDF5 output",
                                                   "Output block Output Block #1 asks for them"}));
        give_up_hdf_output();
    }
}

TEST(HdfRows, ScheduledBlocksWriteWithinTheirWindow) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    start_output(job, dir, true);
    // Block 1 every hour from hour 0, block 2 every quarter hour.
    const double times[] = {-0.5, 0.0, 0.25, 0.99995, 1.5, 2.0, 2.125};
    for (double t : times) unsteady_time(t, "01JAN2000 00:00:00");
    EXPECT_EQ(MOD_HDF_OUTPUT.block(1).rows_written, 3);
    EXPECT_EQ(MOD_HDF_OUTPUT.block(2).rows_written, 5);
    HDF_UN_FINISH(engine().given());
    CLOSE_HDF();
    File f(MOD_DATA.hdf_file);
    EXPECT_EQ(f.doubles(SERIES1 + "/Time"), (std::vector<double>{0.0, 0.99995, 2.0}));
    const std::string block2 = "/Output Blocks/Output Block #2/Unsteady/";
    EXPECT_EQ(f.doubles(block2 + "Unsteady Time Series/Time"),
              (std::vector<double>{0.0, 0.25, 0.99995, 1.5, 2.0}));
    // The profile block's extremes as they stood at its last output time, not at the run's
    // last step after it.
    const auto mm = f.floats(block2 + "Summary Output/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(mm.size(), 9u * 4 * 3);
    for (int c = 0; c < 9; ++c)
        for (int j = 1; j <= 4; ++j)
            for (int i = 1; i <= 3; ++i)
                EXPECT_FLOAT_EQ(mm[std::size_t(c * 12 + (j - 1) * 3 + i - 1)],
                                float(1000 * i + 100 * j + SECTIONS[c] + 2.0));
}

TEST(HdfRows, RestartKeepsTheRowsAtOrBeforeTheRestartTime) {
    struct Case {
        double restart;
        int kept;
        double last, next;
    };
    const Case cases[] = {
        {2.0, 3, 2.0, 3.0}, {1.5, 2, 1.0, 2.0}, {-1.0, 0, 0.0, 1.0}, {10.0, 4, 3.0, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restart);
        TempDir dir;
        JobControl job = build_model(Run::UNSTEADY);
        start_output(job, dir);
        HdfBlock& k = MOD_HDF_OUTPUT.block(1);
        k.interval = 1.0;
        for (int t = 0; t <= 3; ++t) unsteady_time(t, "01JAN2000 00:00:00");
        HDF_RESTART(c.restart);
        EXPECT_EQ(k.rows_written, c.kept);
        EXPECT_EQ(k.stored_times, c.kept);
        EXPECT_EQ(k.last_time, c.last);
        EXPECT_EQ(k.next_time, c.next);
        unsteady_time(c.restart + 0.25, "01JAN2000 00:00:00");
        // The rows the restart took back and did not write again are not the run's.
        HDF_UN_FINISH(engine().given());
        CLOSE_HDF();
        File f(MOD_DATA.hdf_file);
        std::vector<double> want = {0, 1, 2, 3};
        want.resize(std::size_t(c.kept + 1));
        want[std::size_t(c.kept)] = c.restart + 0.25;
        EXPECT_EQ(f.doubles(SERIES1 + "/Time"), want);
        EXPECT_EQ(f.shape(SERIES1 + "/Cross Sections/Cross Section Variables").dims[0],
                  hsize_t(c.kept + 1));
        EXPECT_EQ(f.attribute_ints(SERIES1 + "/Time", "Number of actual Time Steps"),
                  std::vector<std::int32_t>{c.kept + 1});
    }
}

// The search of the restart: the first entry at or above the value, against the standard
// library's, on tables with repeated entries, from every hint.
TEST(HdfRows, AscendingTableSearch) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + int(random() % 20);
        std::vector<double> x;
        double v = 0;
        for (int i = 0; i < n; ++i) {
            v += double(random() % 3);
            x.push_back(v);
        }
        for (double q = -1; q <= v + 1; q += 0.5)
            for (int hint = -1; hint <= n + 2; ++hint) {
                int i = hint;
                bool exact = false;
                FINDCT_D(Span1<const R8>(x.data(), n), n, q, i, exact);
                const auto it = std::lower_bound(x.begin(), x.end(), q);
                const int want = int(it - x.begin()) + 1;
                ASSERT_EQ(i, want) << "n " << n << " value " << q << " hint " << hint;
                ASSERT_EQ(exact, it != x.end() && *it == q);
            }
    }
}

// A create that fails leaves the HDF5 library unusable for the rest of the process (the run
// ends there), so the failure runs in a process of its own: the other tests of this program
// still write their files. The child prints the lines it got when they are not the expected
// ones.
TEST(HdfFailures, FileThatCannotBeCreated) {
    TempDir dir;
    const auto create_and_check = [&] {
        JobControl job = build_model(Run::STEADY);
        MOD_DATA.hdf_file = dir.file("no such directory/model.HDF5");
        MOD_HDF_OUTPUT.on = true;
        const auto lines =
            shell_test::fatal_lines([&] { JOBINIT_HDF(job, MOD_HDF_OUTPUT.header); });
        const std::vector<std::string> expected = {
            "HDF_ERROR trying to create or use HDF output file: " + MOD_DATA.hdf_file.substr(0, 49),
            "Check the properties/attributes/permissions of the file",
            "Or try closing and reopening Kaj"};
        if (lines == expected) std::_Exit(0);
        for (const std::string& line : lines) std::fprintf(stderr, "got: %s\n", line.c_str());
        std::_Exit(1);
    };
    EXPECT_EXIT(create_and_check(), ::testing::ExitedWithCode(0), "");
}

TEST(HdfFailures, TreeThatCannotBeBuiltNamesTheRoutineFileAndObject) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    // Two blocks of one name: the second block's group cannot be made.
    MOD_DATA.hdf_file = dir.file("model.HDF5");
    MOD_HDF_OUTPUT.on = true;
    MOD_HDF_OUTPUT.header.two_block = true;
    MOD_HDF.job = job;
    MOD_HDF.run = hdf_run_kind(job);
    JOBINIT_HDF(job, MOD_HDF_OUTPUT.header);
    CLOSE_HDF();
    mod_hdf_reset();
    MOD_HDF_OUTPUT.block(2).name = "Output Block #1";
    MOD_HDF.job = job;
    MOD_HDF.run = hdf_run_kind(job);
    OPEN_HDF(job);
    const auto lines = shell_test::fatal_lines([] { HDF_OPEN(MOD_HDF_OUTPUT.header); });
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "HDF_ERROR trying to use HDF output file");
    EXPECT_EQ(lines[1], "Subroutine HDF_OPEN");
    EXPECT_EQ(lines[2], "File: " + MOD_DATA.hdf_file);
    EXPECT_EQ(lines[3], "Object: /Output Blocks/Output Block #1");
}

TEST(HdfFailures, ClosingWithoutTheSwitchDoesNothing) {
    build_model(Run::STEADY);
    EXPECT_TRUE(shell_test::fatal_lines([] { CLOSE_HDF(); }).empty());
    MOD_HDF_OUTPUT.on = true;
    EXPECT_TRUE(shell_test::fatal_lines([] { CLOSE_HDF(); }).empty()) << "no file open";
}

} // namespace

// Texts packed n characters each: cut at n, blank-filled to n, an empty text all blanks; more
// texts than the pack was made for still fit; unpacking gives the padded texts back.
TEST(HdfTexts, PackedTextsAreCutOrBlankFilledToTheirWidth) {
    struct Case {
        std::vector<std::string> texts;
        std::size_t n;
        std::string packed;
    };
    const std::vector<Case> cases = {
        {{"abc", "", "longer than n", "12345"}, 5, "abc       longe12345"},
        {{}, 4, ""},
        {{"x"}, 1, "x"},
        {{"River A", "Reach 2"}, 8, "River A Reach 2 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HDFIO::pack_texts(c.texts, c.n), c.packed) << c.n;
        HDFIO::TextPack pack(c.n, c.texts.size() / 2); // made for fewer texts than it gets
        for (const std::string& t : c.texts) pack.add(t);
        EXPECT_EQ(std::string(pack.buffer()), c.packed) << c.n;
        const std::vector<std::string> back = HDFIO::unpack_texts(c.packed, c.n);
        ASSERT_EQ(back.size(), c.texts.size());
        for (std::size_t k = 0; k < back.size(); ++k)
            EXPECT_EQ(back[k], (c.texts[k] + std::string(c.n, ' ')).substr(0, c.n));
    }
}
