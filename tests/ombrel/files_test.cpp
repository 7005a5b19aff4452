// File names from the command line, the text utilities, the listing banner, the tabular file's
// blocking read back from its bytes, the pump-station resampling and the property tables with
// the velocities computed from them.
#include "ombrel/files.hpp"
#include "ombrel/hydrograph_tables.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "ombrel/pump_hydrographs.hpp"
#include "ombrel/table_app.hpp"
#include "ombrel/utilities.hpp"
#include "runtime/units.hpp"
#include "scratch_files.hpp"
#include "shell/stop_capture.hpp"
#include "tests/tovlib/tov_reader.hpp"
#include "tovlib/tov.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace ombrel_test;

// The cases put dots in directory names and leave out extensions. Just the last extension of the
// last component is replaced, so model.x.c03 gives model.x.bco; without an extension the whole
// component gives way, so dir.v2/run gives dir.v2/bco.
TEST(OmbrelNames, ListingProfileAndTovNamesComeFromTheLastPathComponent) {
    struct Case {
        const char* table;
        const char* listing;
        const char* profile;
    };
    for (const Case& c : {Case{"run.c01", "run.bco", "run.p01.blf"},
                          Case{"dir.v2/run", "dir.v2/bco", "dir.v2/p01.blf"},
                          Case{"/a/b/model.x.c03", "/a/b/model.x.bco", "/a/b/model.x.p01.blf"},
                          Case{"plain", "bco", "p01.blf"}}) {
        EXPECT_EQ(ombrel::listing_name(c.table), c.listing) << c.table;
        EXPECT_EQ(ombrel::profile_name(c.table, "p01"), c.profile) << c.table;
    }
    // Trailing blanks do not count as part of the name. Up to three characters after the dot are
    // replaced and the rest stays, so .outfile becomes .tovfile and .o becomes .tov; a name
    // without a dot gets .tov appended.
    EXPECT_EQ(ombrel::tov_file_name("run.out   "), "run.tov");
    EXPECT_EQ(ombrel::tov_file_name("d.1/run"), "d.1/run.tov");
    EXPECT_EQ(ombrel::tov_file_name("run.o"), "run.tov");
    EXPECT_EQ(ombrel::tov_file_name("x/run.outfile"), "x/run.tovfile");
}

TEST(OmbrelText, UtilitiesOfTheListingAndThePathnameParts) {
    // LCHAR gives the position of the last nonblank character, counting inner blanks, but 1 rather
    // than 0 for a blank text.
    EXPECT_EQ(ombrel::LCHAR("   "), 1);
    EXPECT_EQ(ombrel::LCHAR("ab c  "), 4);
    Text<12> text("   abc def");
    Text<8> part;
    int length = 0;
    // FORMPT also changes its first argument, moving the text to the left edge. The part takes at
    // most 5 characters of the 7, and length tells how many it got.
    ombrel::FORMPT(text, part, 5, length);
    EXPECT_EQ(text.view(), "abc def     ");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(part.view(), "abc d   ");
    Text<12> blank;
    // The part still holds the text of the call before, so this also shows that a blank input
    // clears it.
    ombrel::FORMPT(blank, part, 5, length);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(part.blank());

    Text<10> b(" a b  c de");
    int n = 8;
    // Just the first n characters are packed: the 8 of " a b  c " become "abc" padded to 8, n
    // drops to 3, and "de" behind them keeps its place.
    ombrel::BLKDEL(b, n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(b.view(), "abc     de");

    Text<20> old("  model.g01");
    std::string renamed;
    ombrel::NEW_EXTENSION(old, "tov", renamed);
    EXPECT_EQ(renamed, "model.tov");
    Text<20> none("model");
    ombrel::NEW_EXTENSION(none, "tov", renamed);
    EXPECT_EQ(renamed, "model.tov");

    // An interval of 60 prints three decimals and one of 1440 a whole number, both 12 characters
    // wide.
    EXPECT_EQ(ombrel::elapsed_text(60, 1.5f), "       1.500");
    EXPECT_EQ(ombrel::elapsed_text(1440, 48.4f), "          48");
    EXPECT_EQ(ombrel::time_of_day_text(7.5f), "0730");
    // Hours turn into hours and minutes: 0.05 h is 3 minutes, hence 0003.
    EXPECT_EQ(ombrel::time_of_day_text(0.05f), "0003");
    EXPECT_EQ(ombrel::month_abbreviation(12), "Dec");
    EXPECT_EQ(ombrel::month_abbreviation(1), "Jan");
}

class OmbrelFiles : public RunDir {};

TEST_F(OmbrelFiles, TheBannerCentresItsLinesInTheBox) {
    rt::OpenOptions o;
    o.file = "banner.txt";
    ASSERT_EQ(rt::open_unit(16, o), 0);
    ombrel::BANNER(16);
    rt::close_unit(16);
    const auto lines = read_lines("banner.txt");
    // Five lines stand before the box, the box takes the twelve at indices 5 to 16, and three
    // follow.
    ASSERT_EQ(lines.size(), 5u + 12u + 3u);
    const std::string v = "\xba";
    EXPECT_EQ(lines[5], " \xc9" + std::string(43, '\xcd') + "\xbb");
    // The box is 43 wide inside. The 10 characters of the title leave 33 blanks, and the odd one
    // goes to the right: 16 and 17.
    EXPECT_EQ(lines[8], " " + v + std::string(16, ' ') + "Tov-Writer" + std::string(17, ' ') + v);
    EXPECT_EQ(lines[14],
              " " + v + std::string(12, ' ') + "17MAR26 at 10:30:05" + std::string(12, ' ') + v);
    EXPECT_EQ(lines[16], " \xc8" + std::string(43, '\xcd') + "\xbc");
}

TEST_F(OmbrelFiles, TheTabularFileSplitsLongRecordsIntoEqualBlocks) {
    struct Case {
        int n, blocks, per_block;
    };
    // A record of up to 8000 values stays in one block. 8001 needs two, and half of it rounded up
    // gives 4001 values per block, which leaves one place over.
    for (const Case& c : {Case{8000, 1, 8000}, Case{16000, 2, 8000}, Case{8001, 2, 4001}}) {
        ombrel::OPEN_TABULAR_FILE(c.n, "tab.bin");
        EXPECT_EQ(ombrel::TABULAR::data().blocks, c.blocks) << c.n;
        EXPECT_EQ(ombrel::TABULAR::data().block_values, c.per_block) << c.n;
        ombrel::CLOSE_TABULAR_FILE();
        std::remove("tab.bin");
    }
    // Logical record 1 of 8001 values lies in direct records 3 and 4 of 4001 values each.
    std::vector<float> v(8001);
    // Each value is its own position from 1, so a value read back tells where it was stored.
    for (int i = 0; i < 8001; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    ombrel::OPEN_TABULAR_FILE(8001, "tab.bin");
    ombrel::WRITE_TABULAR_FILE_RECORD(1, Span1<const float>(v.data(), 8001), 8001);
    ombrel::CLOSE_TABULAR_FILE();
    const std::string bytes = read_file("tab.bin");
    const std::size_t record = 4001 * 4;
    // Logical records count from 0, so the two blocks of record 0 take up space in front although
    // nothing was written to it. The size is asserted because the copies below read at fixed
    // offsets.
    ASSERT_EQ(bytes.size(), 4 * record);
    float first = 0, last = 0;
    std::memcpy(&first, bytes.data() + 2 * record, 4);
    // The second block holds values 4002 to 8001, which are 4000 values, so the last one sits at
    // index 3999 and not at the end of the block.
    std::memcpy(&last, bytes.data() + 3 * record + 3999 * 4, 4);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(last, 8001.0f);
}

namespace {
// Stores the pump-station flows over a window of 1HOUR steps from 01JAN2020 0100.
void prepare_window(int nt) {
    // Sets the global state that the pump writer works from and leaves the output file and the
    // listing open. A test must call CLOSE_FILES before it reads either of them back.
    ombrel::HYDW::Module& h = ombrel::HYDW::data();
    h.window = true;
    h.nt = nt;
    h.header.interval = 60;
    h.start_date = "01JAN2020";
    h.start_time = "0100";
    h.e_part = "1HOUR";
    int status = 0;
    ZOPEN(ombrel::files().ifltab, "pump.tov", status);
    // A failed assertion here leaves just this helper; the calling test goes on.
    ASSERT_EQ(status, 0);
    ombrel::files().tov_open = true;
    rt::OpenOptions o;
    o.file = "run.bco";
    ASSERT_EQ(rt::open_unit(ombrel::UNIT::LISTING, o), 0);
}

void write_033(const std::vector<float>& times) {
    std::vector<Bytes> records;
    Bytes title;
    title.text("  TUNNEL RUN", 64);
    records.push_back(title);
    for (float t : times) {
        Bytes r;
        r.r4(t);
        // Flow i is 1000 i plus 10 for each half hour, so a value names its pump and its time: the
        // second pump at 1.0 h has 2000 + 20 = 2020.
        for (int i = 1; i <= 5; ++i) r.r4(1000.0f * i + 10.0f * (t / 0.5f));
        records.push_back(r);
    }
    append_records("SCRATCH.033", records);
}

// Returns the first n values of pump i, counted from 0. The last part of the path is the title
// that write_033 stored, without its leading blanks. A missing series is reported as a failure and
// gives an empty vector.
std::vector<double> pump_series(int i, int n) {
    tovtest::TovReader reader("pump.tov");
    tovtest::Record rec;
    const std::string path = "/MAINSTEM TUNNEL/" + std::string(ombrel::VASK::B_PART[i]) +
                             "/FLOW/01JAN2020/1HOUR/TUNNEL RUN/";
    tovtest::SeriesBlock b;
    if (!reader.record(path, rec) || !tovtest::decode_block(rec, b)) {
        ADD_FAILURE() << "no series " << path;
        return {};
    }
    return std::vector<double>(b.values.begin(), b.values.begin() + n);
}
} // namespace

TEST_F(OmbrelFiles, PumpStationFlowsAreResampledAtTheOutputInterval) {
    prepare_window(5);
    write_033({0.0f, 0.5f, 1.0f, 1.5f});
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::WRITE_VASK_PUMP_HYDROGRAPHS(); }));
    ombrel::CLOSE_FILES();
    // Targets 0 and 1 hour: the record at 0.5 h serves 0 with the previous state, 1.0 h is met
    // exactly; the record at 1.5 h lies before the next target.
    for (int i = 0; i < 5; ++i) {
        const auto v = pump_series(i, 3);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0], 1000.0 * (i + 1));
        EXPECT_EQ(v[1], 1000.0 * (i + 1) + 20);
        // No record reaches the 2 hour target, so its place in the block keeps -901, the mark for
        // no value.
        EXPECT_EQ(v[2], -901.0);
    }
}

// With two steps the targets are 0 and 1 hour. The records from 2.0 h on lie past the window: they
// must leave the third value unset and be mentioned in the listing.
TEST_F(OmbrelFiles, PumpStationFlowsStopAtTheEndOfTheWindow) {
    prepare_window(2);
    write_033({0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f});
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::WRITE_VASK_PUMP_HYDROGRAPHS(); }));
    ombrel::CLOSE_FILES();
    const auto v = pump_series(0, 3);
    EXPECT_EQ(v[1], 1020.0);
    EXPECT_EQ(v[2], -901.0);
    EXPECT_NE(read_file("run.bco").find("reach beyond the time window"), std::string::npos);
}

namespace {
// A table file of two sections: section 1 of 3 points from 100 by 1 foot, section 2 of 4 points
// starting at a pilot channel (point 1 at 95, then 100 by 2 feet). Channel area 10 per foot
// above 95, overbank area 4 per foot above 102, channel conveyance 1000 per foot, overbank
// conveyance 100 per foot above 102.
void write_table_file() {
    Bytes b;
    // The last number of the header is the count of sections that follow.
    b.i4(10).i4(31).i4(2006).r4(0).i4(0).l4(false).i4(2);
    auto section = [&](int n, float start, float pilot, float increment,
                       const std::vector<float>& stages) {
        b.i4(n).text("RS", 8).text("section", 32).r4(9999.0f);
        b.r4(95).r4(start).r4(pilot).r4(0).r4(3.4e38f).r4(increment).r4(100).r4(100);
        for (float z : stages) {
            // Clamped so that the overbank adds nothing up to 102. At stage 104 it is 2, which
            // gives an overbank area of 8 and a conveyance of 200 beside a channel area of 90 and
            // a conveyance of 9000.
            const float over = std::max(z - 102.0f, 0.0f);
            b.r4(10 * (z - 95)).r4(4 * over).r4(0).r4(1000 * (z - 95)).r4(100 * over).r4(50).r4(1);
        }
        b.r4(101).i4(0).i4(0).r4(0.1f).r4(0.3f);
    };
    // The pilot value 3.4e38 stands for no pilot channel, so this table begins at its start stage;
    // the next one has its first point at 95.
    section(3, 100, 3.4e38f, 1, {100, 101, 102});
    section(4, 100, 95, 2, {95, 100, 102, 104});
    std::FILE* f = std::fopen("run.c01", "wb");
    // The bytes go out without record marks, which is why open_table_file opens the file for
    // stream access.
    std::fwrite(b.b.data(), 1, b.b.size(), f);
    std::fclose(f);
}
void open_table_file() {
    rt::OpenOptions o;
    o.file = "run.c01";
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(ombrel::UNIT::TABLE_FILE, o), 0);
}
} // namespace

TEST_F(OmbrelFiles, VelocitiesComeFromTheTableOfTheLocation) {
    write_table_file();
    open_table_file();
    auto& map = ombrel::PROPERTY_TABLE::data().location_table;
    map.assign(3, 0);
    map(1) = 1;
    map(2) = 2;
    // Locations 1 and 3 share section 1. That lets the end of the test ask for an earlier section
    // once location 2 has brought section 2 into memory.
    map(3) = 1;
    // The stages fall between table points, so each velocity needs interpolation: 100.5 and 97
    // have no overbank flow, 103 has some.
    const float stages[3] = {100.5f, 103.0f, 97.0f};
    const float flows[3] = {50.0f, 700.0f, 40.0f};
    float ch[3], ob[3], avg[3];
    ombrel::VELOCITY_HYD(2, stages, flows, ch, ob, avg, 3);
    const auto& t = ombrel::PROPERTY_TABLE::data().table;
    // The four stages are rebuilt from the header of the section: the pilot point at 95, the start
    // at 100, then steps of 2 up to 104.
    EXPECT_EQ(t.n, 4);
    EXPECT_EQ(t.stage(1), 95.0f);
    EXPECT_EQ(t.stage(2), 100.0f);
    EXPECT_EQ(t.stage(4), 104.0f);
    for (int i = 0; i < 3; ++i) {
        // Closed forms of the linear table: areas and conveyances at the stage.
        const double z = stages[i], q = flows[i];
        // For 103 and 700 the channel area is 80 and the overbank area 4, the conveyances 8000 and
        // 100. The channel takes 8000/8100 of the flow, so the velocities are about 8.64 in the
        // channel, 2.16 on the overbank and 8.33 on average.
        const double ac = 10 * (z - 95), ao = 4 * std::max(z - 102, 0.0) + 1e-20;
        const double kc = 1000 * (z - 95), ko = 100 * std::max(z - 102, 0.0);
        const double f = kc / (kc + ko);
        EXPECT_NEAR(ch[i], f * q / ac, 1e-4) << i;
        EXPECT_NEAR(avg[i], q / (ac + ao), 1e-4) << i;
        // Without overbank conveyance there is no overbank velocity to compare, so this check
        // applies to the stage of 103 alone.
        if (ko > 0) {
            EXPECT_NEAR(ob[i], (1 - f) * q / ao, 1e-4) << i;
        }
    }
    // A location whose table lies before the one in memory cannot be read again.
    const auto lines = shell_test::fatal_lines([] { ombrel::RTABLE(3); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "HYDROGRAPH OUTSIDE OF CROSS-SECTION TABLE!");
}

TEST_F(OmbrelFiles, ATableWithMorePointsThanATableHoldsIsRefused) {
    Bytes b;
    // The file ends right after the point count of 500, so the count has to be refused before any
    // point is read.
    b.i4(10).i4(31).i4(2006).r4(0).i4(0).l4(false).i4(1).i4(500);
    std::FILE* f = std::fopen("run.c01", "wb");
    std::fwrite(b.b.data(), 1, b.b.size(), f);
    std::fclose(f);
    open_table_file();
    ombrel::PROPERTY_TABLE::data().location_table.assign(1, 1);
    const auto lines = shell_test::fatal_lines([] { ombrel::RTABLE(1); });
    std::string all;
    for (const auto& l : lines) all += l + " ";
    EXPECT_NE(all.find("has 500 points; a table holds 1 to 120"), std::string::npos) << all;
}
