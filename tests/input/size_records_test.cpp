// The frame of the input file: the version record, the title and the size records that size the
// model data, with their adjustments and their error messages.
#include "read_harness.hpp"

#include <gtest/gtest.h>

namespace {

using reading::read_texts;
using reading::Until;

// Compared character for character with the second line of the refusal, so the spelling has to
// stay as the reader prints it.
const std::string VERSION_MISMATCH_GEOMETRY = "The geometery file is not from Version 4.0 Beta";

// One reach with two sections and one profile, open at both ends, so a run needs no junction or
// structure records. The tests change single records of the file written from it.
fixture::Model small_model() {
    fixture::Model m;
    // Longer than 12 characters, so that the short title kept in the job control can be told from
    // the full one.
    m.title = "Size records of a small model and some more text";
    m.profiles = {{"PF 1", {{100, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "River";
    r.reach = "Reach";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::critical_depth()};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    for (const char* rs : {"200", "100"})
        r.nodes.push_back(fixture::section(rs, {100, 100, 100}, fixture::trapezoid(20, 2, 5, 10),
                                           {{0, 0.035}}, 0, 40));
    return m;
}

// Distinct values in every field, so that a field read into the wrong place shows.
fixture::Sizes distinct_sizes() {
    fixture::Sizes s;
    // The values run from 1 to 38 without a gap, so a wrong number points to the field it came
    // from: 7 in PROF would be Q_CHANGE. After the adjustments two fields can agree, as WS_CHANGE
    // at 9 + 1 and XSEC at 10.
    s.REACH = 1, s.COEF = 2, s.JUNCTION = 3, s.MANN = 4, s.SE = 5;
    s.PROF = 6, s.Q_CHANGE = 7, s.RATING = 8, s.WS_CHANGE = 9;
    s.XSEC = 10, s.NXS = 11, s.XSEC_WITH_PIER = 12, s.IB = 13, s.BR = 14, s.CLVRT = 15, s.WEIR = 16,
    s.Q_DIST = 17, s.Q_DIST_STA = 18;
    s.ENCR = 19, s.I_WEIR_I = 20, s.PROF_CURVE = 21, s.L_WEIR_I = 22, s.XS_RATING = 23, s.GATE = 24,
    s.STORE_AREA = 25, s.MANN_VERT = 26, s.PUMP_RULE_SET = 27, s.PUMP_RULE = 28;
    s.SPEC = 29, s.DEBRIS = 30, s.CLVRT_SHAPE = 31, s.PUMP_STN = 32, s.SED_REACH = 33,
    s.NADJ_FLOW_G = 34, s.NADJ_SEAS_G = 35;
    s.CURVE_100 = 36;
    s.NADJ_FLOW_F = 37, s.NADJ_SEAS_F = 38;
    return s;
}

TEST(SizeRecords, EveryFieldReachesItsCapacityWithTheMarginsAndPlusOnes) {
    fixture::Model m = small_model();
    // These three switches are turned on and the two sediment ones are not mentioned, so the
    // checks below see both true and false logicals.
    m.log_file = true;
    m.post_processing = true;
    m.size_logical = true;
    const auto w = fixture::write_model(m, distinct_sizes());
    const auto r = read_texts(w.text(), "", {}, Until::SIZES);
    ASSERT_TRUE(r.read());
    // The capacities land in the shared MOD_DATA and not in the result r, so they have to be
    // checked before another read fills it again.
    const SizeRecord& s = MOD_DATA.size;
    EXPECT_EQ(s.REACH, 1);
    EXPECT_EQ(s.COEF, 2);
    EXPECT_EQ(s.JUNCTION, 3);
    EXPECT_EQ(s.MANN, 4);
    EXPECT_EQ(s.SE, 5 + 200);
    EXPECT_EQ(s.PROF, 6);
    EXPECT_EQ(s.Q_CHANGE, 7);
    EXPECT_EQ(s.RATING, 8);
    EXPECT_EQ(s.WS_CHANGE, 9 + 1);
    EXPECT_EQ(s.XSEC, 10);
    EXPECT_EQ(s.NXS, 11 + 10);
    EXPECT_EQ(s.XSEC_WITH_PIER, 12);
    EXPECT_EQ(s.IB, 13);
    EXPECT_EQ(s.BR, 14);
    EXPECT_EQ(s.CLVRT, 15);
    // CLVRT_GRP has no value of its own in distinct_sizes; it takes the 15 given for CLVRT.
    EXPECT_EQ(s.CLVRT_GRP, 15);
    EXPECT_EQ(s.WEIR, 16);
    EXPECT_EQ(s.Q_DIST, 17 + 1);
    EXPECT_EQ(s.Q_DIST_STA, 18 + 1);
    EXPECT_EQ(s.ENCR, 19 + 1);
    EXPECT_EQ(s.I_WEIR_I, 20);
    EXPECT_EQ(s.PROF_CURVE, 21 + 1);
    EXPECT_EQ(s.L_WEIR_I, 22);
    EXPECT_EQ(s.XS_RATING, 23);
    EXPECT_EQ(s.GATE, 24);
    EXPECT_EQ(s.STORE_AREA, 25);
    EXPECT_EQ(s.MANN_VERT, 26);
    EXPECT_EQ(s.PUMP_RULE_SET, 27);
    EXPECT_EQ(s.PUMP_RULE, 28);
    EXPECT_EQ(s.SPEC, 29);
    EXPECT_EQ(s.DEBRIS, 30);
    EXPECT_EQ(s.CLVRT_SHAPE, 31);
    EXPECT_EQ(s.PUMP_STN, 32);
    EXPECT_EQ(s.SED_REACH, 33);
    EXPECT_EQ(s.NADJ_FLOW_G, 34);
    EXPECT_EQ(s.NADJ_SEAS_G, 35);
    EXPECT_EQ(s.CURVE_100, 36);
    EXPECT_EQ(s.NADJ_FLOW_F, 37);
    EXPECT_EQ(s.NADJ_SEAS_F, 38);
    // distinct_sizes sets neither of these two, and both are expected to end at 1.
    EXPECT_EQ(s.RULE_CON, 1);
    EXPECT_EQ(s.TABLE_VAR, 1);

    const JobControl& job = r.job;
    // The job control keeps the four adjustment counts as the file gives them. Here they equal the
    // capacities; the blank-record test tells them apart, with 0 in the job and 1 in the capacity.
    EXPECT_EQ(job.i(JC::NADJ_FLOW_G), 34);
    EXPECT_EQ(job.i(JC::NADJ_FLOW_F), 37);
    EXPECT_EQ(job.i(JC::NADJ_SEAS_G), 35);
    EXPECT_EQ(job.i(JC::NADJ_SEAS_F), 38);
    EXPECT_EQ(job.i(JC::SIZES_READ), 1);
    EXPECT_TRUE(job.l(JC::POST_PROCESSOR));
    EXPECT_TRUE(job.l(JC::SIZE_RECORD_SWITCH));
    EXPECT_FALSE(job.l(JC::SEDIMENT));
    EXPECT_FALSE(job.l(JC::SEDIMENT_TRANSPORT));
    EXPECT_TRUE(r.log_request);
    // The first 12 characters of the title: "Size" and a blank make 5, "records" makes 7.
    EXPECT_EQ(job.title12, "Size records");
    EXPECT_EQ(MOD_DATA.title, "Size records of a small model and some more text");
    // Without the unit-system logical every factor is exactly 1.
    EXPECT_EQ(MOD_DATA.length_factor, Real(1));
    EXPECT_EQ(MOD_DATA.flow_factor, Real(1));
    EXPECT_EQ(MOD_DATA.area_factor, Real(1));
}

TEST(SizeRecords, ZerosBecomeOneExceptWhereTheySizeNothingAndBlankRecordsReadAsZero) {
    // Size records 4 to 10 all blank.
    fixture::Written w = fixture::write_model(small_model());
    // Emptying the lines instead of removing them keeps the later records in their places. A mark
    // is the zero-based index of a line.
    for (int rec = 4; rec <= 10; ++rec)
        w.lines[std::size_t(w.marks.at("size " + std::to_string(rec)))] = "";
    const auto r = read_texts(w.text(), "", {}, Until::SIZES);
    ASSERT_TRUE(r.read());
    const SizeRecord& s = MOD_DATA.size;
    EXPECT_EQ(s.XSEC, 1);
    EXPECT_EQ(s.NXS, 10); // the margin, not raised further
    EXPECT_EQ(s.SE, 200);
    // The plus-one comes before the raise to one: 0 + 1 is already 1. In the other order 0 would
    // become 1 and then 2, and NXS would be 11 instead of 10.
    EXPECT_EQ(s.Q_DIST, 1);
    EXPECT_EQ(s.Q_DIST_STA, 1);
    EXPECT_EQ(s.CLVRT, 1);
    EXPECT_EQ(s.CLVRT_GRP, 0); // copied before CLVRT is raised
    // A count of 0 junctions or pump stations stays 0, unlike the sizes in the loop below.
    EXPECT_EQ(s.JUNCTION, 0);
    EXPECT_EQ(s.PUMP_STN, 0);
    EXPECT_EQ(s.SED_REACH, 1);
    EXPECT_EQ(s.NADJ_FLOW_G, 1);
    EXPECT_EQ(r.job.i(JC::NADJ_FLOW_G), 0);
    // The list holds copies of the values, so a failure shows the wrong number but not which field
    // held it.
    for (int v :
         {s.REACH, s.COEF, s.MANN, s.PROF, s.Q_CHANGE, s.RATING, s.XSEC_WITH_PIER, s.IB, s.BR,
          s.WEIR, s.I_WEIR_I, s.L_WEIR_I, s.XS_RATING, s.STORE_AREA, s.MANN_VERT, s.SPEC, s.DEBRIS})
        EXPECT_EQ(v, 1);
    EXPECT_FALSE(r.log_request);
}

TEST(SizeRecords, MetricRunsGetTheUnitFactors) {
    fixture::Model m = small_model();
    m.metric = true;
    const auto r = read_texts(fixture::write_model(m).text(), "", {}, Until::SIZES);
    ASSERT_TRUE(r.read());
    // The comparison is exact, so the literals must be the reader's own rounded constants.
    // Computing the area factor from the length would fail: 0.3048 squared is 0.09290304, not
    // 0.092903.
    EXPECT_EQ(MOD_DATA.length_factor, Real(0.3048));
    EXPECT_EQ(MOD_DATA.flow_factor, Real(0.028317));
    EXPECT_EQ(MOD_DATA.area_factor, Real(0.092903));
}

TEST(SizeRecords, TheVersionRecordMustStartInColumnOneAndMatchToColumn64) {
    const fixture::Written w = fixture::write_model(small_model());
    const std::string rest = w.text().substr(w.text().find('\n'));
    struct Case {
        std::string version;
        bool accepted;
    };
    // The version has 16 characters; with 48 blanks it fills columns 1 to 64, and the text after
    // it starts in column 65, outside the comparison. The "x" in column 18 lies inside and is
    // refused, as are a shifted start, a shorter text and another letter case.
    const Case cases[] = {
        {"Version 4.0 Beta", true},
        {"Version 4.0 Beta" + std::string(48, ' ') + "anything after column 64", true},
        {" Version 4.0 Beta", false},
        {"Version 4.0", false},
        {"version 4.0 beta", false},
        {"Version 4.0 Beta x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto r = read_texts(c.version + rest, "", {}, Until::SIZES);
        EXPECT_EQ(r.read(), c.accepted) << c.version;
        if (!c.accepted) {
            // The lines of the mismatch, then the file and what its first line reads.
            std::vector<std::string> lines = r.every_line();
            // Guards the indexing below, and a failure here ends the whole test, not just this
            // case.
            ASSERT_EQ(lines.size(), 6u) << c.version;
            std::string shown = c.version.substr(0, 64);
            // Trailing blanks are not shown. For the empty version find_last_not_of gives npos,
            // which plus one wraps to 0, so nothing is erased and '' is expected.
            shown.erase(shown.find_last_not_of(' ') + 1);
            EXPECT_EQ(lines[5], " '" + shown + "'");
            // rfind from position 0 tests for a prefix; the file name after it is left open.
            EXPECT_EQ(lines[4].rfind(" Line 1 of ", 0), 0u) << lines[4];
            lines.resize(4);
            EXPECT_EQ(lines, (std::vector<std::string>{"", VERSION_MISMATCH_GEOMETRY,
                                                       "Please recheck your files",
                                                       "Program execution halted"}))
                << c.version;
        }
    }
}

TEST(SizeRecords, AFlowDataFileIsCheckedFirst) {
    const fixture::Written w = fixture::write_model(small_model());
    // The geometry text is valid, so the refusal can come from the flow data alone.
    auto r = read_texts(w.text(), "Version 3.1\n", {false, true}, Until::SIZES);
    std::vector<std::string> lines = r.every_line();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), " 'Version 3.1'");
    lines.resize(4);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"", "The flow data file is not from Version 4.0 Beta",
                                        "Please recheck your files", "Program execution halted"}));
    // The same geometry and flags with a matching flow version are read, which shows that the
    // version caused the refusal.
    r = read_texts(w.text(), "Version 4.0 Beta\n", {false, true}, Until::SIZES);
    EXPECT_TRUE(r.read());
}

TEST(SizeRecords, AFieldThatCannotBeReadNamesTheFormatOfItsRecord) {
    const fixture::Written w = fixture::write_model(small_model());
    struct Case {
        std::string record;
        int column;
        std::string format;
    };
    // Columns count from 1 and fields are 8 wide, so column 41 is the sixth field. Size records 4
    // and 5 share one format name, 7 to 10 another.
    const Case cases[] = {
        {"size 4", 1, "FORMAT 30"},  {"size 4", 41, "FORMAT 30"}, // an integer, the logical
        {"size 5", 9, "FORMAT 30"},  {"size 6", 65, "FORMAT 50"}, {"size 7", 1, "FORMAT 60"},
        {"size 7", 25, "FORMAT 60"}, {"size 7", 89, "FORMAT 60"}, {"size 8", 81, "FORMAT 60"},
        {"size 9", 1, "FORMAT 60"},  {"size 10", 9, "FORMAT 60"},
    };
    for (const Case& c : cases) {
        const auto r =
            read_texts(reading::with_field(w, w.marks.at(c.record), c.column, "      x?"), "", {},
                       Until::SIZES);
        SCOPED_TRACE(c.record + " column " + std::to_string(c.column));
        // The mark counts lines from 0 and the message from 1, hence the plus one.
        reading::expect_unreadable_field(
            r.lines(), {" An error occured while reading " + c.format + " in READ_SIZ"},
            w.marks.at(c.record) + 1, c.column);
    }
}

TEST(SizeRecords, ANegativeSizeIsRefusedBeforeAnythingIsAllocated) {
    const fixture::Written w = fixture::write_model(small_model());
    // Column 33 is the fifth field, SE. The check has to come before the margin is added: -5 + 200
    // is 195 and would pass as a size. The message shows the value as the file gives it.
    auto r = read_texts(reading::with_field(w, w.marks.at("size 4"), 33, "      -5"), "", {},
                        Until::SIZES);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{" An error occured while reading FORMAT 30 in READ_SIZ",
                                        " The size SE is -5; a size cannot be negative"}));
    r = read_texts(reading::with_field(w, w.marks.at("size 6"), 1, "      -1"), "", {},
                   Until::SIZES);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{" An error occured while reading FORMAT 50 in READ_SIZ",
                                        " The size XSEC is -1; a size cannot be negative"}));
}

TEST(SizeRecords, AFileThatEndsInTheSizeRecordsNamesTheFormatAndTheFile) {
    const fixture::Written w = fixture::write_model(small_model());
    // The text stops before size record 8, so the error carries the format name of that record,
    // not of the last one read.
    const auto r = read_texts(reading::cut_at(w, w.marks.at("size 8")), "", {}, Until::SIZES);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " An error occured while reading FORMAT 60 in READ_SIZ");
    // A message line holds 100 characters.
    EXPECT_EQ(
        lines[1],
        (" The input file ends before this record: " + reading::test_file(".g01")).substr(0, 100));
}

} // namespace
