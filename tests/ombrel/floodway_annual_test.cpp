// The floodway tables against a stored maximum profile, and the annual maxima of an OUT.AMX
// written from its layout: ranks and probabilities in the listing, the probability curves read
// back from the second Tov file, the index sort against std::stable_sort.
#include "ombrel/annual_maxima.hpp"
#include "ombrel/files.hpp"
#include "ombrel/floodway_tables.hpp"
#include "runtime/units.hpp"
#include "scratch_files.hpp"
#include "shell/stop_capture.hpp"
#include "tests/tovlib/tov_reader.hpp"
#include "tovlib/tov.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>

using namespace ombrel_test;
namespace fs = std::filesystem;

namespace {

// The tests share one open Tov handle, files().ifltab. SetUp opens fw.tov on it, store_profile
// writes the maximum profile through it and run passes the same handle to FWTAB, so a test that
// needs a profile has to store it before calling run.
class Floodway : public RunDir {
protected:
    // The base class goes first, before any relative file name is opened. A failed assertion in
    // SetUp is fatal, so googletest skips the test body instead of running it on half-opened
    // units.
    void SetUp() override {
        RunDir::SetUp();
        int status = 0;
        ZOPEN(ombrel::files().ifltab, "fw.tov", status);
        ASSERT_EQ(status, 0);
        rt::OpenOptions o;
        o.file = "run.bco";
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::LISTING, o), 0);
        o.file = "scratch.032";
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::SCRATCH_032, o), 0);
    }
    // The maximum profile of reach 1, stations descending as the run stores them.
    void store_profile() {
        // The three stations come first and their elevations after them: 300 pairs with 13, 200
        // with 12 and 100 with 11. The surface rises 1 foot per 100 of station, which keeps
        // interpolated values easy to work out by hand.
        std::vector<float> v = {300, 200, 100, 13, 12, 11};
        int status = 0;
        Fix1<std::int32_t, 1> none{};
        STORE_PAIRED_DATA_FULL(ombrel::files().ifltab,
                               "/UPPER REACH/MAX W S/LOCATION-ELEV/REACH 1//PLAN A/", 3, 1, 1,
                               "FEET", "UNT", "FEET", "UNT", Span1<const float>(v.data(), 6), {},
                               false, Span1<std::int32_t>(none), 0, 0, status);
        ASSERT_EQ(status, 0);
    }
    // An empty result means that FWTAB returned by itself; otherwise the result carries the
    // outcome and the message lines of the stop. The plan name has to equal the last part of the
    // stored pathname, or the profile is not found.
    std::optional<plat::WorkerStop> run() {
        return shell_test::run_to_stop([] { ombrel::FWTAB(3, "PLAN A", ombrel::files().ifltab); });
    }
};

// Builds the number line of an EF row. The parameters are the values the tests vary: r1 is the
// station, r4 the area loss as a fraction, and r5, r6, r8 and r9 are stations across the section.
// The 10 is the elevation that the maximum water surface is compared with.
std::string ef(float r1, float r4, float r5, float r6, float r8, float r9) {
    return fmt("1 %g 0 10 %g %g %g 5 %g %g 7 0", r1, r4, r5, r6, r8, r9);
}

} // namespace

TEST_F(Floodway, RowsComparedWithTheInterpolatedMaximumWaterSurface) {
    store_profile();
    // The reach name comes first, then two lines per row: the type and its numbers. An EF line has
    // twelve numbers and a DF line nine, so the type decides how the next line is read. Mixing the
    // types also shows that rows keep their input order.
    write_lines("FWENC.DAT", {"UPPER REACH", "EF  ", ef(150, 0.25f, 100, 150, 900, 850), "DF  ",
                              "1 50 0 10 0.5 5 7 600 40", "EF  ", ef(250, 0, 100, 150, 900, 850)});
    ASSERT_FALSE(run());
    const auto fw = read_lines("OUT.FW");
    // Asserted because the rows are taken from the end with fw.end() - 3, which would be out of
    // range in a file of fewer than three lines.
    ASSERT_GE(fw.size(), 12u);
    EXPECT_EQ(fw[0], "\f" + std::string(119, ' ') + "Page    1");
    EXPECT_EQ(fw[3], " Reach number  1:  UPPER REACH");
    const std::vector<std::string> rows(fw.end() - 3, fw.end());
    // 150 lies halfway between the stations 100 and 200: 11.5; 50 is extrapolated: 10.5.
    EXPECT_EQ(rows[0], "EF   150.00    25.00    10.00    11.50     1.50    700.0    100.0     48.0"
                       "    100.0    150.0      5.0    900.0    850.0      7.0");
    // The derived columns of the EF row above are 11.5 - 10 = 1.50, a width of 850 - 150 = 700, a
    // reduction of (150 - 100) + (900 - 850) = 100 and an initial area of (5 + 7) / 0.25 = 48. For
    // DF, 600 and 40 come straight from the input and the area is (5 + 7) / 0.5 = 24.
    EXPECT_EQ(rows[1], "DF    50.00    50.00    10.00    10.50     0.50    600.0     40.0     24.0"
                       "                        5.0                        7.0");
    // An area loss of 0: no top width, reduction or initial area.
    EXPECT_EQ(rows[2].substr(0, 74),
              "EF   250.00     0.00    10.00    12.50     2.50      0.0      0.0"
              "      0.0");
    // One line per row and no heading, so csv[1] is the DF row. The encroachment stations that DF
    // lacks stay as empty fields between the commas.
    const auto csv = read_lines("FWENC.CSV");
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[1], "DF     1,       50.000,       10.000,        0.500, , ,        5.000, , ,"
                      "        7.000,       10.500,      600.000,       40.000");
    // SetUp opened the scratch unit under this name; it must be gone once FWTAB has returned.
    EXPECT_FALSE(fs::exists("scratch.032"));
}

TEST_F(Floodway, PagesHoldFortyTwoRowsAndEndWithTheFooter) {
    store_profile();
    std::vector<std::string> lines{"UPPER REACH"};
    // 43 rows are one more than a page holds, the smallest input that needs a second page. The
    // stations 100 to 142 lie inside the stored profile.
    for (int i = 0; i < 43; ++i) {
        lines.push_back("EF  ");
        lines.push_back(ef(100 + i, 0.1f, 100, 150, 900, 850));
    }
    write_lines("FWENC.DAT", lines);
    ASSERT_FALSE(run());
    const auto fw = read_lines("OUT.FW");
    std::vector<std::size_t> pages;
    int rows_before_second = 0;
    // A form feed in the first column starts a page. The page is recorded before the row test, so
    // rows are counted while exactly one page has begun and the count stops at the second heading.
    for (std::size_t i = 0; i < fw.size(); ++i) {
        if (!fw[i].empty() && fw[i][0] == '\f') pages.push_back(i);
        if (pages.size() == 1 && fw[i].rfind("EF", 0) == 0) ++rows_before_second;
    }
    // Asserted because pages[1] is the anchor of the checks below, which count lines backward and
    // forward from the second form feed.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(rows_before_second, 42);
    EXPECT_EQ(fw[pages[1] - 1], " DF = Density Floodway; EF = Encroached Floodway.");
    EXPECT_EQ(fw[pages[1] - 2], "");
    // The second page of the reach has two blank lines instead of the reach line.
    EXPECT_EQ(fw[pages[1] + 1], "");
    EXPECT_EQ(fw[pages[1] + 2], "");
    EXPECT_EQ(fw[pages[1] + 3], "");
    EXPECT_NE(fw[pages[1] + 4].find("Left Overbank"), std::string::npos);
    EXPECT_NE(fw.back().find("EF"), std::string::npos);
}

TEST_F(Floodway, WithoutTheInputFileTheListingSaysSo) {
    // No FWENC.DAT is written here, yet the call must return normally: the missing input is
    // reported in the listing and is not a fatal stop.
    ASSERT_FALSE(run());
    EXPECT_FALSE(fs::exists("OUT.FW"));
    // The listing unit has been open since SetUp. It is closed before run.bco is read so that the
    // test sees the finished file.
    rt::close_unit(ombrel::UNIT::LISTING);
    const auto lines = read_lines("run.bco");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Unable to write floodway table. The file FWENC.DAT does not exist.");
}

TEST_F(Floodway, AMissingMaximumProfileEndsTheRunNamingIt) {
    // store_profile is not called, so fw.tov has no record for this reach. The pathname looked up
    // is built from the reach name in the input, the reach number and the plan name given to
    // FWTAB.
    write_lines("FWENC.DAT", {"OTHER REACH", "EF  ", ef(150, 0.25f, 100, 150, 900, 850)});
    const auto stop = run();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->outcome, plat::Outcome::FatalStop);
    const auto fw = read_lines("OUT.FW");
    ASSERT_EQ(fw.size(), 4u);
    EXPECT_EQ(fw[1], "Tov record does not exist -");
    EXPECT_EQ(fw[2], "/OTHER REACH/MAX W S/LOCATION-ELEV/REACH 1//PLAN A/");
}

namespace {

struct Year {
    int year;
    // One value per location. write_amx reads elements 0 and 1 of both vectors, so each needs at
    // least two.
    std::vector<float> stage, flow;
};

// OUT.AMX of two locations in one group, selected locations 2, 2 and 1 given as `selected`.
void write_amx(const std::vector<Year>& years, bool water_year, std::vector<int> selected,
               int first = 1, int last = 2) {
    std::vector<Bytes> r;
    Bytes t1, t2, name, counts, sel, group, text;
    // The leading blanks here, in the file name and in the group text must be dropped by the code
    // under test: the curves are looked up in annual.tov under /MAIN RIVER/ and TITLE ONE without
    // them.
    t1.text("  TITLE ONE", 64);
    t2.text("TITLE TWO", 64);
    name.text("  annual.tov", 511);
    // The last count gives the number of selections in the next record, so it has to follow the
    // size of the vector.
    counts.i4(2).i4(1).l4(water_year).i4(static_cast<int>(selected.size()));
    for (int s : selected) sel.i4(s);
    group.i4(first).i4(last);
    text.text(" MAIN RIVER", 511);
    r = {t1, t2, name, counts, sel, group, text};
    for (const Year& y : years) {
        Bytes year;
        year.i4(y.year);
        r.push_back(year);
        for (int k = 0; k < 2; ++k) {
            Bytes l;
            l.text("  " + std::to_string(1000 * (k + 1)), 12);
            // Dates are packed as year * 10000 + month * 100 + day, so 20020307 is listed as 3/
            // 7/2002. The flow at the time of the maximum stage is 2.5 at location 1 and -2.5 at
            // location 2, which puts both signs through the rounding.
            l.r4(y.stage[k]).r4(2.5f * (k == 0 ? 1 : -1)).i4(y.year * 10000 + 3 * 100 + 7).r4(0);
            // The stage at the time of the maximum flow is one below the year's maximum stage, so
            // a listing that mixed up the two would show: 3.00 must come out as 2.00.
            l.r4(y.flow[k]).r4(y.stage[k] - 1).i4(y.year * 10000 + 11 * 100 + 12).r4(0);
            r.push_back(l);
        }
    }
    append_records("OUT.AMX", r);
}

class AnnualMaxima : public RunDir {
protected:
    void SetUp() override {
        RunDir::SetUp();
        rt::OpenOptions o;
        o.file = "run.bco";
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::LISTING, o), 0);
        ombrel::files().run.listing = true;
    }
};

// Returns a value, so the fatal ASSERT macros cannot be used in it. A missing record is reported
// with ADD_FAILURE and gives an empty record back.
tovtest::PairedRecord curve(const std::string& path) {
    tovtest::TovReader reader("annual.tov");
    tovtest::Record rec;
    tovtest::PairedRecord p;
    if (!reader.record(path, rec)) {
        ADD_FAILURE() << "no record " << path;
        return p;
    }
    EXPECT_TRUE(tovtest::decode_paired(rec, p));
    return p;
}

} // namespace

TEST_F(AnnualMaxima, RanksTheYearsAndStoresProbabilityCurvesInYearOrder) {
    write_amx(
        {{2001, {3.0f, 1}, {30, 10}}, {2002, {7.0f, 2}, {70, 20}}, {2003, {5.0f, 3}, {50, 30}}},
        false, {1, 1, 2});
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::ANNUAL_MAXIMUM(true); }));
    // The commit has to come before curve opens annual.tov by name with a reader of its own.
    ombrel::commit_tov_files(); // as the run does at its end
    rt::close_unit(ombrel::UNIT::LISTING);
    const auto stage = curve("/MAIN RIVER/1000/PROB-MAX STAGE/2001-2003/TITLE ONE/TITLE TWO/");
    ASSERT_EQ(stage.values.size(), 6u);
    // The probability is the rank divided by the number of years plus one, the highest value
    // having rank 1. The stages 3, 7 and 5 have the ranks 3, 1 and 2, which gives 3/4, 1/4 and 2/4
    // in year order.
    EXPECT_NEAR(stage.values[0], 0.75, 1e-6);
    EXPECT_NEAR(stage.values[1], 0.25, 1e-6);
    EXPECT_NEAR(stage.values[2], 0.5, 1e-6);
    EXPECT_EQ(std::vector<double>(stage.values.begin() + 3, stage.values.end()),
              (std::vector<double>{3, 7, 5}));
    EXPECT_EQ(stage.units1, "PROB    ");
    const auto flow = curve("/MAIN RIVER/2000/PROB-MAX FLOW/2001-2003/TITLE ONE/TITLE TWO/");
    EXPECT_EQ(std::vector<double>(flow.values.begin() + 3, flow.values.end()),
              (std::vector<double>{10, 20, 30}));
    EXPECT_NEAR(flow.values[0], 0.75, 1e-6);

    const auto lines = read_lines("run.bco");
    // Location 1 is tabled once although selected twice, then location 2.
    int stage_tables = 0;
    for (const auto& l : lines)
        if (l.find("Annual Maximum Stage at ") != std::string::npos) ++stage_tables;
    EXPECT_EQ(stage_tables, 2);
    const auto head =
        std::find(lines.begin(), lines.end(), "         Annual Maximum Stage at 1000");
    ASSERT_NE(head, lines.end());
    // The rows follow the three heading records and the blank line after the title.
    EXPECT_EQ(*(head + 2), "                    Max     Prob   Assoc");
    // The listing goes by rank where the stored curve goes by year, and it prints percent: 0.25
    // becomes 25.000. The flow of 2.5 must print as 3; rounding halves to even would give 2.
    EXPECT_EQ(*(head + 5), "       1    2002    7.00  25.000       3     3/ 7/2002");
    EXPECT_EQ(*(head + 6), "       2    2003    5.00  50.000       3     3/ 7/2003");
    EXPECT_EQ(*(head + 7), "       3    2001    3.00  75.000       3     3/ 7/2001");
    const auto flows =
        std::find(lines.begin(), lines.end(), "         Annual Maximum Flow at 2000");
    ASSERT_NE(flows, lines.end());
    // A flow of -2.5 at the time of the maximum stage is rounded away from zero.
    const auto stage_2 =
        std::find(lines.begin(), lines.end(), "         Annual Maximum Stage at 2000");
    ASSERT_NE(stage_2, lines.end());
    EXPECT_EQ(*(stage_2 + 5), "       1    2003    3.00  25.000      -3     3/ 7/2003");
    EXPECT_EQ(*(flows + 5), "       1    2003      30  25.000    2.00    11/12/2003");
}

TEST_F(AnnualMaxima, WaterYearsNameTheDPart) {
    // The years are not consecutive: the D part is made from the first and the last one, whatever
    // lies between.
    write_amx({{1990, {1, 1}, {1, 1}}, {2005, {2, 2}, {2, 2}}}, true, {1});
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::ANNUAL_MAXIMUM(false); }));
    ombrel::commit_tov_files(); // as the run does at its end
    // The call is itself the check, as curve reports a failure when no record has this pathname.
    curve("/MAIN RIVER/1000/PROB-MAX STAGE/WY1990-WY2005/TITLE ONE/TITLE TWO/");
}

TEST_F(AnnualMaxima, CountsOutsideTheLocationsAreRefused) {
    struct Case {
        std::vector<int> selected;
        int first, last;
        bool with_years;
        const char* text;
    };
    // Each case breaks one rule. Equal neighbours are accepted, as the selection 1, 1, 2 in the
    // ranking test shows, but a step down from 2 to 1 is refused.
    for (const Case& c : {Case{{3}, 1, 2, true, "selects location 3"},
                          Case{{2, 1}, 1, 2, true, "selections must ascend"},
                          Case{{1}, 1, 5, true, "location group 1 to 5"},
                          Case{{1}, 1, 2, false, "holds no year"}}) {
        // Each case starts afresh. The files of the case before are removed and the module data,
        // which outlives the call, is reset; otherwise a case could be judged on what the last one
        // left.
        fs::remove("OUT.AMX");
        fs::remove("annual.tov");
        ombrel::AMAX::data() = ombrel::AMAX::Module{};
        write_amx(c.with_years ? std::vector<Year>{{2001, {1, 1}, {1, 1}}} : std::vector<Year>{},
                  false, c.selected, c.first, c.last);
        const auto stop = shell_test::run_to_stop([] { ombrel::ANNUAL_MAXIMUM(true); });
        ASSERT_TRUE(stop) << c.text;
        std::string all;
        for (const auto& l : stop->lines) all += l + " ";
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
    }
}

TEST(OmbrelSort, TheIndexHeapsortAgreesWithAStableSortOfTheValues) {
    std::mt19937 random(7);
    // The values are whole numbers from 0 to 19, so 57 of them must contain ties. The fixed seed
    // makes a failure repeatable.
    for (int n : {1, 2, 3, 10, 57}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (auto& x : v) x = static_cast<float>(random() % 20);
        std::vector<int> index;
        ombrel::INDEX_HEAPSORT(index, v, n);
        std::vector<float> sorted = v;
        std::stable_sort(sorted.begin(), sorted.end());
        // The indices count from 1, hence the - 1. Values are compared and not indices, because a
        // heapsort may return equal values in either order.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(v[static_cast<std::size_t>(index[static_cast<std::size_t>(i)] - 1)],
                      sorted[static_cast<std::size_t>(i)]);
        // Comparing values alone would miss an index that names one of two equal values twice.
        // Sorted, the indices must be exactly 1 to n.
        std::vector<int> all = index;
        std::sort(all.begin(), all.end());
        std::vector<int> expected(static_cast<std::size_t>(n));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(all, expected);
    }
}
