// The Tov export of an unsteady run, read back with the test's own reader of the Tov file
// layout: the pathnames of every series and profile, the values read back from the HDF5 file
// over the export window, missing values and unit conversions, the time texts, the binary
// profile file and the failures of the store.
#include "hdf_reader.hpp"
#include "output/hdf_output.hpp"
#include "output/tov_profiles.hpp"
#include "output_fixture.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/tovlib/tov_reader.hpp"
#include "tovlib/work_copy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>

namespace {

using namespace output_test;
using tovtest::TovReader;

// An output time of the faked engine (its extremes fixed).
void output_time(R8 t) {
    // The flows and the stage grow with t, so a row exported from the wrong time shows up as a
    // wrong value: at hours 0 and 1 the total flow is 10 and 11, the stage 20 and 21. The weir
    // flow is deliberately not a number, to follow a missing value through to the export.
    TovLateral& l = MOD_TOV_BEST.best.lat(1);
    l.total_flow = Real(10 + t);
    l.weir_flow = std::numeric_limits<Real>::quiet_NaN();
    TovStore& s = MOD_TOV_BEST.best.store(1);
    s.v(TOV_STO::STAGE) = Real(20 + t);
    s.v(TOV_STO::CONN_FLOW + 1) = Real(30 + t);
    engine().at(t, 0.0);
    // The structure values above and the engine's values must be in place before this call, which
    // hands over the output time.
    HDF_OUTPUT_TIME({t}, engine().given());
}

// An unsteady run with both blocks, written at hours 0 to 1 by quarters (the run starting at
// 01:00 on 1 January 2000), then exported.
struct Exported {
    // The directory lives as long as the object, because series() and paired() reopen the Tov file
    // on each call.
    TempDir dir;
    std::set<std::string> paths;
    Exported() {
        JobControl job = build_model(Run::UNSTEADY);
        // With the run starting at hour 1, output time 0 is labelled 0100, 0.25 is 0115 and 1.0 is
        // 0200; the pathnames and slot positions expected below follow from that.
        MOD_DATA.run_start_hour = 1.0;
        start_output(job, dir, true);
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) output_time(t);
        // The unsteady program's final solution status.
        std::string solution(4 * 512, ' ');
        // The status is four fixed texts of 512 characters, blank padded. The second, from offset
        // 512, carries the instability message and the fourth, from offset 1536, the closing time.
        const std::string unstable = "Unsteady Solution Went Unstable";
        solution.replace(512, unstable.size(), unstable);
        solution.replace(3 * 512, 4, "12.5");
        // HDF5's predefined types cannot be changed, so the length is set on a copy, which has to
        // be closed again. H5Awrite writes the whole attribute, hence one buffer with all four
        // texts.
        const hid_t type = H5Tcopy(H5T_FORTRAN_S1);
        H5Tset_size(type, 512);
        EXPECT_GE(H5Awrite(MOD_HDF.solution_attr, type, solution.data()), 0);
        H5Tclose(type);
        // The export takes its values from the results file, so it runs after the status is
        // written and before CLOSE_HDF.
        TOV();
        CLOSE_HDF();
        TovReader r(MOD_DATA.tov_file);
        for (const tovtest::Entry& e : r.all_entries()) paths.insert(e.path);
    }
    std::vector<double> series(const std::string& path) const {
        TovReader r(MOD_DATA.tov_file);
        tovtest::Record rec;
        tovtest::SeriesBlock b;
        if (!r.record(path, rec) || !tovtest::decode_block(rec, b)) {
            // ASSERT macros need a function returning void, so the failure is recorded without
            // stopping and an empty result goes back to the caller.
            ADD_FAILURE() << "no series " << path;
            return {};
        }
        return b.values;
    }
    tovtest::PairedRecord paired(const std::string& path) const {
        TovReader r(MOD_DATA.tov_file);
        tovtest::Record rec;
        tovtest::PairedRecord p;
        if (!r.record(path, rec) || !tovtest::decode_paired(rec, p))
            ADD_FAILURE() << "no paired data " << path;
        return p;
    }
};

TEST(TovExport, HydrographPathnamesAndValues) {
    Exported x;
    const std::string F = "PLAN-A-L";
    // The library keeps pathnames in upper case. Block 1: hourly, the hydrograph locations 3 and
    // 11, then the structures.
    const std::vector<std::string> hourly = {
        "/RED UPPER/400/STAGE/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/400/FLOW/01JAN2000/1HOUR/" + F + "/",
        "/RED LOWER/100/STAGE/01JAN2000/1HOUR/" + F + "/",
        "/STORAGE AREA/POND/STAGE/01JAN2000/1HOUR/" + F + "/",
        "/STORAGE AREA/POND/VOLUME/01JAN2000/1HOUR/" + F + "/",
        "/STORAGE AREA/POND/FLOW FROM RS 100/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT/TOTAL FLOW/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT/STAGE TW DS/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT GATE A/GATE FLOW/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT GATE B/GATE OPENING/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT CULV 1/CULVERT FLOW/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT/BREACH BOTTOM WIDTH/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/350 LAT STRUCT/BREACH IS PIPE FLOW (=1 FOR TRUE)/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/250 INL STRUCT/TOTAL GATE FLOW/01JAN2000/1HOUR/" + F + "/",
        "/RED UPPER/250 INL STRUCT SPILLWAY/GATE OPENING/01JAN2000/1HOUR/" + F + "/",
        // Block 2: every quarter hour, every section.
        "/GREEN SPUR/10/FLOW/01JAN2000/15MIN/" + F + "/",
        "/BLUE TRIB/30.5*/STAGE/01JAN2000/15MIN/" + F + "/",
    };
    for (const std::string& p : hourly) EXPECT_EQ(x.paths.count(p), 1u) << p;
    // Variables, gate groups (2 each), culvert group, breach (7); and so on per kind.
    const auto count = [&](const std::string& part) {
        // A plain substring search, so the closing slash in a part matters: "/350 LAT STRUCT/"
        // leaves out the gate and culvert paths, while "/350 LAT STRUCT GATE" takes in both gate A
        // and gate B.
        return std::count_if(x.paths.begin(), x.paths.end(),
                             [&](const std::string& p) { return p.find(part) != p.npos; });
    };
    EXPECT_EQ(count("/350 LAT STRUCT/"), 12 + 7);
    EXPECT_EQ(count("/350 LAT STRUCT GATE"), 4);
    EXPECT_EQ(count("/350 LAT STRUCT CULV 1/"), 1);
    EXPECT_EQ(count("/250 INL STRUCT/"), 5);
    EXPECT_EQ(count("/250 INL STRUCT SPILLWAY/"), 2);
    EXPECT_EQ(count("/STORAGE AREA/"), 6 + 2);
    // Nine sections, each with a stage and a flow series.
    EXPECT_EQ(count("/15MIN/"), 9 * 2);

    // Values: the rows from the first exported time, from position 1 of the day's or the
    // month's block (01:00 is the fourth quarter hour of the day).
    auto head = [](std::vector<double> v, std::size_t first, std::size_t n) {
        // Cuts n values from zero-based position first; v must hold at least first + n values.
        return std::vector<double>(v.begin() + long(first), v.begin() + long(first + n));
    };
    // Only hours 0 and 1 were stored, giving 3 and 103. The third slot of the month's block was
    // never written and reads as the missing value -901.
    EXPECT_EQ(head(x.series("/RED UPPER/400/STAGE/01JAN2000/1HOUR/" + F + "/"), 0, 3),
              (std::vector<double>{3, 103, -901}));
    EXPECT_EQ(head(x.series("/RED LOWER/100/FLOW/01JAN2000/1HOUR/" + F + "/"), 0, 2),
              (std::vector<double>{-11, -11}));
    // Position 3 is 01:00 in the day's block. The stage here is 2 + 100 t, so each quarter hour
    // adds 25, from 2 at the start to 102 at hour 1.
    EXPECT_EQ(head(x.series("/RED UPPER/500/STAGE/01JAN2000/15MIN/" + F + "/"), 3, 5),
              (std::vector<double>{2, 27, 52, 77, 102}));
    EXPECT_EQ(
        head(x.series("/RED UPPER/350 LAT STRUCT/TOTAL FLOW/01JAN2000/1HOUR/" + F + "/"), 0, 2),
        (std::vector<double>{10, 11}));
    EXPECT_EQ(
        head(x.series("/RED UPPER/350 LAT STRUCT/WEIR FLOW/01JAN2000/1HOUR/" + F + "/"), 0, 2),
        (std::vector<double>{-901, -901}))
        << "a value that is not a number is stored missing";
    // output_time sets this connection flow to 30 + t, so the two hourly rows are 30 and 31.
    EXPECT_EQ(
        head(x.series("/STORAGE AREA/POND/FLOW FROM RS 100/01JAN2000/1HOUR/" + F + "/"), 0, 2),
        (std::vector<double>{30, 31}));
}

TEST(TovExport, ProfilesSummariesAndTheBinaryProfileFile) {
    Exported x;
    const std::string F = "PLAN-A-L";
    std::vector<std::string> paired;
    for (const std::string& p : x.paths)
        if (p.find("/LOCATION-") != p.npos) paired.push_back(p);
    // Four point groups (the four reaches), five times by two variables, and nine summaries.
    EXPECT_EQ(paired.size(), 4u * (5 * 2 + 9));
    // The date part is the output time's label: 0115 is the run start at 01:00 plus 0.25 hours.
    const auto p = x.paired("/RED UPPER//LOCATION-ELEV//01JAN2000 0115/" + F + "/");
    EXPECT_EQ(p.nord, 4);
    EXPECT_EQ(p.ncurve, 1);
    // Unit and type texts come back as fixed fields of eight characters, so the expected texts
    // carry their trailing blanks.
    EXPECT_EQ(p.units1, "Miles   ");
    EXPECT_EQ(p.units2, "Feet    ");
    EXPECT_EQ(p.type1, "UNT     ");
    // The values are the four stations followed by the one curve's four stages. At t = 0.25 each
    // stage is its base of 2, 3, 5 or 7 plus 25.
    EXPECT_EQ(p.values, (std::vector<double>{500, 400, 300, 200, 27, 28, 30, 32}));
    const auto flow = x.paired("/BLUE TRIB//LOCATION-FLOW//01JAN2000 0200/" + F + "/");
    EXPECT_EQ(flow.values, (std::vector<double>{50, 30.5, -12, -14}))
        << "a station marked with * is its number";
    const auto summary = x.paired("/GREEN SPUR//LOCATION-TIME//MAX FLOW/" + F + "/");
    // A LOCATION-TIME summary pairs the station with when the extreme occurred, so its second unit
    // is hours although the path says MAX FLOW. The reach has one point, hence just two values.
    EXPECT_EQ(summary.units2, "Hours   ");
    EXPECT_EQ(summary.values, (std::vector<double>{10, 3315}));
    for (const std::string& p : paired) EXPECT_EQ(p.find("MIN FLOW"), p.npos) << p;

    // The binary profile file: a label per time and group, then "DONE", the stable flag and
    // the closing time of the solution status.
    std::ifstream in(MOD_DATA.blf_file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // 20 labels of 14 bytes, the 14 of "DONE", a 4-byte flag and an 8-byte closing time make 306
    // bytes. The check is an ASSERT because the fixed offsets below read right up to that end.
    ASSERT_EQ(bytes.size(), 4u * 5 * 14 + 14 + 4 + 8);
    EXPECT_EQ(std::string(bytes.data(), 14), "01JAN2000 0100");
    // Groups are the outer loop and times the inner one: labels 0 to 4 are the first group's five
    // times, and label 5 starts again at 0100 for the second.
    EXPECT_EQ(std::string(bytes.data() + 5 * 14, 14), "01JAN2000 0100") << "second group";
    EXPECT_EQ(std::string(bytes.data() + 4 * 14, 14), "01JAN2000 0200");
    const char* tail = bytes.data() + 20 * 14;
    EXPECT_EQ(std::string(tail, 14), "DONE          ");
    // Starts at 1 so that the 0 expected below can only have come from the file.
    std::int32_t stable = 1;
    double closing = 0;
    // The flag and the closing time sit at byte offsets 294 and 298, which are not aligned for
    // their types, so they are copied out instead of read through a cast pointer.
    std::memcpy(&stable, tail + 14, 4);
    std::memcpy(&closing, tail + 18, 8);
    EXPECT_EQ(stable, 0) << "the run went unstable";
    EXPECT_EQ(closing, 12.5);
}

TEST(TovExport, NothingWithoutTheTwoBlockSwitch) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    // Unlike the other whole-export tests, the call does not pass true for the two-block switch;
    // TOV() must then leave no file even though an output time is stored.
    start_output(job, dir);
    output_time(0);
    TOV();
    CLOSE_HDF();
    EXPECT_FALSE(fs::exists(MOD_DATA.tov_file));
}

TEST(TovExport, BlocksWithoutStoredTimesStoreNothing) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    start_output(job, dir, true);
    // The switch is on but no output time was written: the export must neither stop the run nor
    // store a record.
    EXPECT_TRUE(shell_test::fatal_lines([] { TOV(); }).empty());
    CLOSE_HDF();
    TovReader r(MOD_DATA.tov_file);
    EXPECT_TRUE(r.all_entries().empty());
    EXPECT_EQ(MOD_HDF_OUTPUT.block(2).stored_times, 0);
}

TEST(TovExport, AFileThatIsNotATovFileIsNotTakenOver) {
    TempDir dir;
    build_model(Run::UNSTEADY);
    MOD_DATA.tov_file = dir.file("notes.tov");
    ASSERT_TRUE(fixture::write_text("not a time-series file\n", MOD_DATA.tov_file));
    // run_to_stop gives a value only if the code stopped the run, so has_value() is the check that
    // TOV_OPEN refused the file.
    const auto stop = shell_test::run_to_stop([] { TOV_OPEN(MOD_DATA.tov_file); });
    ASSERT_TRUE(stop.has_value());
    const auto& shown = shell_test::shown_lines();
    ASSERT_GE(shown.size(), 2u);
    // The text is compared exactly, including the two blanks before "Tov".
    EXPECT_EQ(shown[0], "ERROR trying to write to  Tov file");
    EXPECT_EQ(shown[1], "Subroutine TOV_OPEN");
    // Refusing is not enough: the user's text must still be there afterwards.
    std::ifstream in(MOD_DATA.tov_file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not a time-series file");
}

TEST(TovExport, ExportWindowStartsAtTheFirstTimeNotBeforeTheRun) {
    struct Case {
        std::vector<double> times;
        // Zero-based index of the first time that is not negative; when all times lie before the
        // run it is the last one, as {-2, -1} gives 1 and the label 31DEC1999 2300.
        int first;
        const char* date;
        const char* time;
    };
    // The cases pin both ways of naming midnight: time 0 is 0000 of the starting day, while 24.0
    // is 2400 of the day that ends, not 0000 of the next. 30.5 hours is 0630 on the second day.
    const Case cases[] = {
        {{-2, -1, 0, 1}, 2, "01JAN2000", "0000"}, {{-2, -1}, 1, "31DEC1999", "2300"},
        {{-3}, 0, "31DEC1999", "2100"},           {{30.5, 31}, 0, "02JAN2000", "0630"},
        {{24.0}, 0, "01JAN2000", "2400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times.front());
        TempDir dir;
        JobControl job = build_model(Run::UNSTEADY);
        start_output(job, dir);
        for (double t : c.times) output_time(t);
        HdfBlock& k = MOD_HDF_OUTPUT.block(1);
        // The time buffer is sized to the block's row capacity before it is handed to the routine
        // that fills it.
        MTOV_INIT_DD1(k.row_capacity);
        TOV_WRITE_HYDRO_TIME(k, 1, MOD_TOV.DD1);
        // Times before the run still count as stored; only the first exported row moves past them.
        EXPECT_EQ(k.stored_times, int(c.times.size()));
        EXPECT_EQ(k.first_row_t0, c.first);
        EXPECT_EQ(k.export_date, c.date);
        EXPECT_EQ(k.export_time, c.time);
        CLOSE_HDF();
    }
}

TEST(TovExport, StoredValuesMissingAndConverted) {
    struct Case {
        const char* units;
        std::vector<float> in;
        std::vector<double> stored;
    };
    const float big = 4e34f, nan = std::numeric_limits<float>::quiet_NaN();
    // The unit text names the unit stored, and its case matters: 10 becomes 3.048 under "METERS"
    // but stays 10 under "meters". Missing values are not scaled, so -901 stays -901 rather than
    // becoming about -274.6. Values as large as 3e34 and values that are not a number are stored
    // as -901 too.
    const Case cases[] = {
        {"METERS", {10, -901, big, nan}, {float(10 * 0.3048), -901, -901, -901}},
        {"METERS/S", {2}, {float(2 * 0.3048)}},
        {"M3/S", {100, -901}, {float(100 * 0.028316846592), -901}},
        {"Feet", {10, 3e34f, -901}, {10, -901, -901}},
        {"meters", {10}, {10}},
    };
    TempDir dir;
    build_model(Run::UNSTEADY);
    MOD_DATA.tov_file = dir.file("values.tov");
    TOV_OPEN(MOD_DATA.tov_file);
    int k = 0;
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        // The span needs writable floats and the cases are const, so each case is copied first.
        std::vector<float> v = c.in;
        // The running number gives each case a pathname of its own, so no record replaces another.
        const std::string path = "/A/B/C" + std::to_string(++k) + "/01JAN2000/1HOUR/F/";
        // 0100 is the first slot of the month's hourly block, so value i of the input is value i
        // of the decoded block.
        TOV_WRITE_HYDRO_TO_FILE(Span1<R4>(v.data(), long(v.size())), int(v.size()), path,
                                "01JAN2000", "0100", c.units, "INST-VAL");
        paths.push_back(path);
    }
    // The records only appear under the Tov file's own name once the store is closed, so this
    // comes before the reader.
    TOV_CLOSE();
    TovReader r(MOD_DATA.tov_file);
    // Starts the count again so that paths[k] lines up with its case.
    k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        tovtest::Record rec;
        tovtest::SeriesBlock b;
        ASSERT_TRUE(r.record(paths[std::size_t(k++)], rec));
        ASSERT_TRUE(tovtest::decode_block(rec, b));
        // Only the slots the case wrote are compared. The comparison is in single precision, as
        // the values are stored from floats.
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_FLOAT_EQ(float(b.values[i]), float(c.stored[i])) << i;
        EXPECT_EQ(b.units, hdf_test::padded(c.units, 8));
        EXPECT_EQ(b.type, "INST-VAL");
    }
}

// A store that fails half way through the export stops the run; the Tov file of the last
// finished export stays byte for byte, and the copy the run wrote in is gone at the run's end.
TEST(TovExport, AStoreThatFailsStopsTheRunAndKeepsTheLastFile) {
    TempDir dir;
    build_model(Run::UNSTEADY);
    MOD_DATA.tov_file = dir.file("failing.tov");
    std::vector<float> v = {1, 2};
    // A first, finished export supplies the file that the failing one must leave alone.
    TOV_OPEN(MOD_DATA.tov_file);
    TOV_WRITE_HYDRO_TO_FILE(Span1<R4>(v.data(), 2), 2, "/A/B/C/01JAN2000/1HOUR/F/", "01JAN2000",
                            "0100", "CFS", "INST-VAL");
    TOV_CLOSE();
    std::ifstream in(MOD_DATA.tov_file, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    // Guards the comparison at the end, which would also hold between two empty texts.
    ASSERT_FALSE(before.empty());

    TOV_OPEN(MOD_DATA.tov_file);
    v = {3, 4};
    // This write goes to a new path and succeeds, so the second export already has changes under
    // way when the next write fails.
    TOV_WRITE_HYDRO_TO_FILE(Span1<R4>(v.data(), 2), 2, "/A/B/D/01JAN2000/1HOUR/F/", "01JAN2000",
                            "0100", "CFS", "INST-VAL");
    const auto stop = shell_test::run_to_stop([&] {
        // The interval 7MIN is what makes this write fail; the values, date, units and type are
        // the same as in the successful one before it.
        TOV_WRITE_HYDRO_TO_FILE(Span1<R4>(v.data(), 2), 2, "/A/B/C/01JAN2000/7MIN/F/", "01JAN2000",
                                "0100", "CFS", "INST-VAL");
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->outcome, plat::Outcome::Normal);
    const auto& shown = shell_test::shown_lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], "ERROR trying to write to  Tov file");
    EXPECT_EQ(shown[1], "Subroutine TOV_WRITE_HYDRO_TO_FILE");

    // What the program's end does with the copy (tested with the end routines in the library).
    TOVCOPY::give_up_work_copies();
    std::ifstream after_in(MOD_DATA.tov_file, std::ios::binary);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary contents.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(after_in), {}) == before)
        << "the Tov file changed";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
    // The directory must hold the Tov file alone, which shows that the work copy was removed.
    EXPECT_EQ(names, std::vector<std::string>{"failing.tov"});
}

TEST(TovExport, StationTexts) {
    // Blanks around the number are accepted and the number ends at the first star, so "3*4*" is 3.
    // Exponents are read as well: "1E2" is 100.
    const std::pair<const char*, float> good[] = {
        {"12.5*", 12.5f}, {"100", 100.0f}, {"  7.25  ", 7.25f}, {"3*4*", 3.0f}, {"1E2", 100.0f}};
    for (const auto& [text, value] : good) {
        float v = 0;
        EXPECT_TRUE(station_number(text, v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    // The whole text before a star must be a number: "12.5x" fails on its tail, and "*" has
    // nothing in front of the star.
    for (const char* bad : {"", "  ", "A12", "12.5x", "*"}) {
        float v = 0;
        EXPECT_FALSE(station_number(bad, v)) << bad;
    }
}

TEST(TovExport, AStationThatIsNotANumberStopsTheProfiles) {
    TempDir dir;
    JobControl job = build_model(Run::UNSTEADY);
    // Node 15 is the section in reach SPUR of river GREEN, which the message below has to name.
    MOD_DATA.NODE(15).station = "END";
    start_output(job, dir, true);
    // One stored time is needed to reach the profiles; with none, the export ends without an
    // error.
    output_time(0);
    const auto lines = shell_test::fatal_lines([] { TOV(); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"The river station of a profile location is not a number",
                                        "River GREEN, reach SPUR, station \"END\""}));
}

} // namespace
