// The profile writer on scratch.023 blocks written from their layout: paired-data records read
// back with the independent reader, the binary profile file's name entries and trailer.
#include "ombrel/files.hpp"
#include "ombrel/profile_writer.hpp"
#include "runtime/units.hpp"
#include "scratch_files.hpp"
#include "shell/stop_capture.hpp"
#include "tests/tovlib/tov_reader.hpp"
#include "tovlib/tov.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace ombrel_test;

namespace {

// One profile: eight header records, a record for each station label, then the value records just
// as the caller wrote them. The label count goes into the header, but the values are not checked
// against it, so a caller must give as many values as labels.
std::vector<std::string> block(const std::string& e, const std::string& c,
                               const std::string& value_units,
                               const std::vector<std::string>& labels,
                               const std::vector<std::string>& values) {
    // The first six records are the path parts A to F, with B and D empty. Part A is in small
    // letters here, yet the stored record is looked up in capitals.
    std::vector<std::string> r = {"river one reach",
                                  "",
                                  c,
                                  "",
                                  e,
                                  "PLAN RUN",
                                  fmt("%-8s %-8s", "FEET", value_units.c_str()),
                                  fmt(" %d", static_cast<int>(labels.size()))};
    for (const auto& l : labels) r.push_back(fmt("%-8s", l.c_str()));
    r.insert(r.end(), values.begin(), values.end());
    return r;
}

// A test calls open_files, then run, and reads the results only afterwards, because run closes the
// files.
class Profiles : public RunDir {
protected:
    // Opens what the profile writer uses: scratch.023, the binary profile file, the listing and
    // the Tov file.
    void open_files(const std::vector<std::string>& records, bool listing = true) {
        write_scratch_023(true, 2, listing, 0, "PLAN TITLE OF THE RUN", records);
        rt::OpenOptions o;
        o.file = "scratch.023";
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::SCRATCH_023, o), 0);
        o.file = "run.bco";
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::LISTING, o), 0);
        // Separate options, because this file is raw bytes without record marks: the first test
        // checks its entries at fixed offsets.
        rt::OpenOptions b;
        b.file = "run.p01.blf";
        b.status = rt::OpenStatus::Replace;
        b.access = rt::Access::Stream;
        b.form = rt::Form::Unformatted;
        ASSERT_EQ(rt::open_unit(ombrel::UNIT::PROFILE_FILE, b), 0);
        ombrel::files().run.listing = listing;
        int status = 0;
        ZOPEN(ombrel::files().ifltab, "prof.tov", status);
        ASSERT_EQ(status, 0);
        // ZOPEN is called directly here, so the shared flag has to be set by hand to match.
        ombrel::files().tov_open = true;
    }
    void run(bool& floodway, int& points, Text<64>& title) {
        auto stop = shell_test::run_to_stop([&] { ombrel::PROTOV(floodway, points, title); });
        ASSERT_FALSE(stop) << (stop && !stop->lines.empty() ? stop->lines[0] : "");
        ombrel::CLOSE_FILES();
    }
};

tovtest::PairedRecord paired(const std::string& path) {
    tovtest::TovReader reader("prof.tov");
    tovtest::Record rec;
    tovtest::PairedRecord p;
    // ADD_FAILURE records the failure without leaving the test, so a missing record comes back as
    // a default one. Callers therefore check the size of the values before indexing them.
    if (!reader.record(path, rec)) {
        ADD_FAILURE() << "no record " << path;
        return p;
    }
    EXPECT_TRUE(tovtest::decode_paired(rec, p));
    return p;
}

} // namespace

TEST_F(Profiles, StoresEachProfileAndListsTheNamesUpToTheMaximumProfile) {
    std::vector<std::string> records;
    // The first block splits its three values over two records, the second has the same time as
    // the first, the third differs in unit and point count, and the fourth follows the maximum
    // profile.
    for (const auto& b :
         {block("01JAN2020 0100", "LOCATION-ELEV", "FEET", {"100*", "200", "300.5"},
                {" 101.5 102.5", " 103.5"}),
          block("01JAN2020 0100", "LOCATION-FLOW", "CFS", {"100*", "200", "300.5"}, {" 10 20 30"}),
          block("MAX STAGE", "LOCATION-ELEV", "METERS", {"100", "200", "300", "400"}, {" 1 2 3 4"}),
          block("02JAN2020 0100", "LOCATION-ELEV", "FEET", {"100"}, {" 7"})})
        records.insert(records.end(), b.begin(), b.end());
    records.push_back("UNSTABLE");
    // 12.5 has an exact binary form, so the 4-byte float in the trailer can be compared for
    // equality.
    records.push_back(fmt("%18.8f", 12.5));
    open_files(records);
    // Starts as true and must end as false, which shows that PROTOV sets it.
    bool floodway = true;
    int points = 0;
    Text<64> title;
    run(floodway, points, title);
    EXPECT_FALSE(floodway);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(title.trimmed(), "PLAN TITLE OF THE RUN");

    const auto elev = paired("/RIVER ONE REACH//LOCATION-ELEV//01JAN2020 0100/PLAN RUN/");
    EXPECT_EQ(elev.nord, 3);
    EXPECT_EQ(elev.ncurve, 1);
    EXPECT_EQ(elev.units1, "FEET    ");
    EXPECT_EQ(elev.type1, "UNT     ");
    // All stations come first, then all elevations; the asterisk of "100*" is gone.
    EXPECT_EQ(elev.values, (std::vector<double>{100, 200, 300.5, 101.5, 102.5, 103.5}));
    const auto max = paired("/RIVER ONE REACH//LOCATION-ELEV//MAX STAGE/PLAN RUN/");
    ASSERT_EQ(max.values.size(), 8u);
    // Values given in METERS are stored multiplied by 0.3048, so the last one, 4, becomes 1.2192.
    // Indexes 0 to 3 hold the stations.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(max.values[4 + i], (i + 1) * 0.3048, 1e-6);

    // One entry for the two profiles of the first time; none from the maximum profile on; the
    // trailer of a run that went unstable.
    const std::string blf = read_file("run.p01.blf");
    // One name takes 14 bytes. The trailer takes 22: 14 characters, a 4-byte zero and a 4-byte
    // float, so the time starts at byte 14 + 14 + 4 = 32.
    ASSERT_EQ(blf.size(), 14u + 22u);
    EXPECT_EQ(blf.substr(0, 14), "01JAN2020 0100");
    EXPECT_EQ(blf.substr(14, 14), "DONE          ");
    EXPECT_EQ(blf.substr(28, 4), std::string(4, '\0'));
    float time = 0;
    std::memcpy(&time, blf.data() + 32, 4);
    EXPECT_EQ(time, 12.5f);
    EXPECT_EQ(read_file("run.bco").find("No water surface"), std::string::npos);
}

TEST_F(Profiles, AFileWithoutProfilesOrEndRecordSaysSoInTheListing) {
    open_files({});
    bool floodway = false;
    int points = 0;
    Text<64> title;
    run(floodway, points, title);
    EXPECT_EQ(read_file("run.p01.blf").size(), 0u);
    const auto lines = read_lines("run.bco");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "No water surface and flow profiles were found.");
}

TEST_F(Profiles, AStationLabelThatIsNotANumberEndsTheRunNamingIt) {
    open_files(block("01JAN2020 0100", "LOCATION-ELEV", "FEET", {"ABC"}, {" 1"}));
    bool floodway = false;
    int points = 0;
    Text<64> title;
    // The helper run() treats a stop as a failure, so PROTOV is called directly where a stop is
    // expected.
    const auto stop = shell_test::run_to_stop([&] { ombrel::PROTOV(floodway, points, title); });
    ASSERT_TRUE(stop);
    std::string all;
    for (const auto& l : stop->lines) all += l + " ";
    EXPECT_NE(all.find("\"ABC\""), std::string::npos) << all;
}

TEST_F(Profiles, PairedDataRecordsOfAnyLengthAreStoredWhole) {
    open_files({"DONE"});
    bool floodway = false;
    int points = 0;
    Text<64> title;
    run(floodway, points, title);
    // A table larger than the 2000 values a fixed buffer would hold.
    int status = 0;
    // run() has closed prof.tov, so it is opened again for the direct call below.
    ZOPEN(ombrel::files().ifltab, "prof.tov", status);
    ASSERT_EQ(status, 0);
    // 1500 points in two columns make 3000 values.
    const int n = 1500;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = static_cast<float>(i);
        y[i] = static_cast<float>(2 * i);
    }
    ombrel::WRTOVPD(x.data(), y.data(), n, 1, "/A/B/PROB-MAX FLOW/2001-2003/T1/T2/", "PROB", "M3/S",
                    {" "}, ombrel::files().ifltab, 1);
    ZCLOSE(ombrel::files().ifltab);
    const auto p = paired("/A/B/PROB-MAX FLOW/2001-2003/T1/T2/");
    ASSERT_EQ(p.values.size(), 2u * n);
    // Index n + 10 is the y of point 10: 20 cubic feet per second, stored as about 0.566 M3/S.
    EXPECT_NEAR(p.values[n + 10], 20 * 0.028316848, 1e-5);
}
