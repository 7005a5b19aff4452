// Connection-flow bookkeeping: the connection-hydrograph scratch file decoded by a reader written
// here from the record layout and read back by the results writer's own reader; output times;
// the connection state in the restart image; the connection report.
#include "ombrel/files.hpp"
#include "ombrel/hydrograph_writer.hpp"
#include "reach_fixture.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/stop_capture.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/restart_file.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/solver/connection_flows.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Records of a sequential unformatted file: a 4-byte little-endian length before and after.
std::vector<std::vector<unsigned char>> framed_records(const std::string& file) {
    // A file that cannot be opened leaves the buffer empty, so the result is no records and no
    // failure here; the callers catch that by the record count they expect.
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::vector<unsigned char>> out;
    std::size_t p = 0;
    // Puts the length together byte by byte, so the result doesn't depend on the byte order of the
    // machine. It reads four bytes without a bounds check: the caller makes sure that at + 3 lies
    // inside the file.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(all[at]) | static_cast<std::uint32_t>(all[at + 1]) << 8 |
               static_cast<std::uint32_t>(all[at + 2]) << 16 |
               static_cast<std::uint32_t>(all[at + 3]) << 24;
    };
    // p stands at the start of a frame at each turn. A record of n bytes takes 8 + n in the file,
    // so after a first record of 36 bytes the next frame starts at byte 44.
    while (p + 4 <= all.size()) {
        const std::uint32_t n = u32(p);
        EXPECT_LE(p + 8 + n, all.size());
        // EXPECT_LE only notes the failure and goes on, so this break is what keeps the copy and
        // the trailing length from reading past the end of the buffer.
        if (p + 8 + n > all.size()) break;
        out.emplace_back(all.begin() + static_cast<long>(p + 4),
                         all.begin() + static_cast<long>(p + 4 + n));
        EXPECT_EQ(u32(p + 4 + n), n) << "trailing length of record " << out.size();
        p += 8 + n;
    }
    // One to three stray bytes at the end, or a frame cut short, leave p before the end of the
    // file and show up here.
    EXPECT_EQ(p, all.size());
    return out;
}

// Takes word w of a record, counted from 1 as in the record layout: word 241 starts at byte 960.
// The copy avoids a misaligned read and uses the machine's own byte order. There is no range
// check, so the record's length has to be tested first.
float word_r(const std::vector<unsigned char>& r, int w) {
    float v;
    std::memcpy(&v, &r[static_cast<std::size_t>(w - 1) * 4], 4);
    return v;
}
std::int32_t word_i(const std::vector<unsigned char>& r, int w) {
    std::int32_t v;
    std::memcpy(&v, &r[static_cast<std::size_t>(w - 1) * 4], 4);
    return v;
}

// Fixture that gives each test fresh module stores and a working directory of its own, so the bare
// file names used by the tests and helpers land there. A test typically fills the result stores
// with fill_results, opens the scratch file with open_004, writes, closes the unit and only then
// reads the file.
class ConnectionFlows : public ::testing::Test {
protected:
    fs::path dir, home;
    void SetUp() override {
        rt::reset_all_modules();
        reach_test::reset_all();
        home = fs::current_path();
        // tests of one program run side by side, so each gets its own directory
        dir = home / ("connection_flows_" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                      "_" + std::to_string(REAL_BYTES));
        // Clears what a run that ended before TearDown may have left, so that no old file is taken
        // for a new result.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave its units open, so they are closed here,
        // before their files are deleted and the module stores are reset.
        rt::close_unit(PAVO_UNIT::CONN_HYDRO);
        rt::close_unit(ombrel::UNIT::SCRATCH_004);
        rt::close_unit(PAVO_UNIT::MESSAGE);
        // The process has to leave the directory before it is removed; home also becomes the base
        // of the next test's directory.
        fs::current_path(home);
        fs::remove_all(dir);
        rt::reset_all_modules();
    }
    // A failed ASSERT in here ends only this helper, not the test that called it. Replace makes
    // the file start empty.
    void open_004() {
        rt::OpenOptions o;
        o.file = "scratch.004";
        o.status = rt::OpenStatus::Replace;
        o.form = rt::Form::Unformatted;
        ASSERT_EQ(rt::open_unit(PAVO_UNIT::CONN_HYDRO, o), 0);
    }
    // Internal boundaries: 1 an inline weir with two gate groups and a breach, 2 a reach
    // rating curve (node type 2, not in the file), 3 a pump station of three pumps, 4 a
    // storage-area connection; and one storage area.
    void fill_results(float base) {
        // Nearly every number is base plus an offset of its own, so a value read back tells which
        // field and which group it came from: with base 5000, boundary 4 has the flow 5000 + 40 +
        // 3 = 5043.
        ALLOC_IBC(4, 0);
        auto& ib = PAVO_IBC::store();
        ib.NIB = 4;
        ib.IBC_REC(1).RIVER = "Big River";
        ib.IBC_REC(1).STATION = "120.5";
        ib.IBC_REC(1).NODE_TYPE = 5;
        ib.IBC_REC(2).NODE_TYPE = 2;
        ib.IBC_REC(3).NODE_TYPE = 12;
        ib.IBC_REC(3).NAME = "Station A";
        ib.IBC_REC(4).NODE_TYPE = 9;
        MOD_TOV_ALLOC(4, 1, 0, 1, 1);
        STORAGE_ALLOC(1);
        MOD_STORAGE::store().NSA = 1;
        MOD_STORAGE::store().SA_Z_N(1) = base + 77.5f;
        TovSet& b = MOD_TOV_BEST.best;
        const int types[] = {5, 2, 12, 9};
        for (int i = 1; i <= 4; ++i) {
            b.summary(i).hw_stage = base + 10 * i + 1;
            b.summary(i).tw_stage = base + 10 * i + 2;
            b.summary(i).total_flow = base + 10 * i + 3;
            b.summary(i).value_4 = 0.5f;
            b.summary(i).node_type = types[i - 1];
            b.summary(i).node = 100 + i;
            b.summary(i).kind_ordinal = 1;
        }
        TovInline& t = b.inl(1);
        // Flow and opening alternate, one pair for each gate group: words 1 and 2 belong to group
        // 1, words 3 and 4 (1003 and 1004 with base 0) to group 2.
        for (int w = 1; w <= 4; ++w) t.gate(w) = base + 1000 + w;
        t.breach_1 = base + 41;
        t.piping = base + 42;
        for (int k = 1; k <= 3; ++k) t.breach_2_4(k) = base + 42 + k;
        t.piping_flow = base + 46;
        t.breach_state = 1;
        t.total_flow = base + 48;
        t.weir_flow = base + 49;
        t.hw_stage = base + 50;
        t.tw_stage = base + 51;
        t.n_gate = 2;
        t.breach_active = true;
        t.ib_number = 1;
        TovPump& p = b.pump(1);
        p.total_flow = base + 1;
        p.us_stage = base + 2;
        p.ds_stage = base + 3;
        p.n_group = 3;
        for (int k = 1; k <= 3; ++k) {
            p.group_flow(k) = base + 4 + k;
            // Pumps 1 and 3 are on and pump 2 is off, so that neighbouring flags differ and a
            // shift by one word is noticed.
            p.on(k) = k % 2;
        }
        p.ib_number = 3;
        // The 246 words of 4 bytes make the 984-byte storage-area record. Each word holds its own
        // number plus base, which shows up any displacement.
        for (int w = 1; w <= 246; ++w) b.store(1).v(w) = base + w;
    }
};

TEST_F(ConnectionFlows, GroupRecordsFollowTheLayoutOfEachKind) {
    fill_results(0);
    open_004();
    WRITE_CONNECTION_GROUP();
    ASSERT_EQ(rt::close_unit(PAVO_UNIT::CONN_HYDRO), 0);
    const auto rec = framed_records("scratch.004");
    std::vector<std::size_t> lengths;
    for (const auto& r : rec) lengths.push_back(r.size());
    // inline: connection, block, two gates, breach; pump: connection, record; storage-area
    // connection: its connection record alone; the storage area.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{36, 24, 8, 8, 28, 36, 104, 36, 984}));
    ASSERT_EQ(rec.size(), 9u);
    EXPECT_EQ(word_r(rec[0], 1), 11);
    EXPECT_EQ(word_r(rec[0], 3), 13);
    EXPECT_EQ(word_i(rec[0], 5), 5);
    EXPECT_EQ(word_i(rec[0], 6), 101);
    EXPECT_EQ(word_i(rec[0], 8), 0); // no observed data
    EXPECT_EQ(word_r(rec[1], 1), 48);
    EXPECT_EQ(word_r(rec[1], 4), 51);
    EXPECT_EQ(word_i(rec[1], 5), 2);
    // Only the lowest bit is tested; the other bits of this word are left open.
    EXPECT_NE(word_i(rec[1], 6) & 1, 0);
    EXPECT_EQ(word_r(rec[3], 1), 1003); // gate group 2: flow, opening
    EXPECT_EQ(word_r(rec[3], 2), 1004);
    EXPECT_EQ(word_r(rec[4], 6), 46);
    EXPECT_EQ(word_i(rec[4], 7), 1);
    EXPECT_EQ(word_i(rec[5], 5), 12);
    EXPECT_EQ(word_i(rec[6], 16), 3);
    EXPECT_EQ(word_r(rec[6], 7), 7);
    EXPECT_EQ(word_i(rec[6], 17), 1);
    EXPECT_EQ(word_i(rec[6], 18), 0);
    EXPECT_EQ(word_i(rec[7], 5), 9);
    // word 241 carries the stage at the end of the step
    EXPECT_EQ(word_r(rec[8], 241), 77.5f);
    // fill_results put 241 in word 241 and 242 in word 242. The writer replaces the first by the
    // stage from the storage module, and this line shows that the neighbouring word stays as it
    // was.
    EXPECT_EQ(word_r(rec[8], 242), 242);
}

// Two groups with bases 0 and 5000 go into one file. After two reads the current values must be
// those of the second group and the previous values those of the first, which differ by 5000
// throughout.
TEST_F(ConnectionFlows, TheResultsWriterReadsTwoGroupsBack) {
    fill_results(0);
    open_004();
    WRITE_CONNECTION_GROUP();
    fill_results(5000);
    WRITE_CONNECTION_GROUP();
    ASSERT_EQ(rt::close_unit(PAVO_UNIT::CONN_HYDRO), 0);

    ombrel::HYDW::Module& m = ombrel::HYDW::data();
    // Three and not four, because boundary 2 has no records in the file. The reader's columns
    // therefore run 1, 2, 3 for boundaries 1, 3, 4, and the storage area follows in column 4.
    m.n1 = 3; // the reported connections
    m.n2 = 1;
    m.nt = 1;
    m.counts.assign(3, 0);
    ombrel::HYDW::ensure_capacity(ombrel::HYDW::CONNECTION_VALUES);
    rt::OpenOptions o;
    o.file = "scratch.004";
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(ombrel::UNIT::SCRATCH_004, o), 0);
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::READ_IBC_TOV(); }));
    ASSERT_FALSE(shell_test::run_to_stop([] { ombrel::READ_IBC_TOV(); }));
    EXPECT_EQ(m.groups_read, 2);
    // inline: total, stages, weir, gate sum and pairs, then five breach values and piping
    EXPECT_EQ(m.counts(1), 2 * 2 + 5 + 6);
    // The inline structure's total comes from its own block (base + 48), not from its connection
    // record, which holds base + 13.
    EXPECT_EQ(m.current(1, 1), 5048);
    EXPECT_EQ(m.current(2, 1), 5050);
    EXPECT_EQ(m.current(4, 1), 5049);
    EXPECT_EQ(m.previous(1, 1), 48);
    // Flow and two stages, then a pair of values for each of the three pumps: 9 in all.
    EXPECT_EQ(m.counts(2), 3 + 2 * 3);
    EXPECT_EQ(m.current(1, 2), 5001);
    EXPECT_EQ(m.counts(3), 3);
    EXPECT_EQ(m.current(1, 3), 5043);    // flow of boundary 4
    EXPECT_EQ(m.current(2, 4), 5077.5f); // storage-area stage
    EXPECT_EQ(m.previous(2, 4), 77.5f);
}

// The file must be truly empty: even a record without data would leave 8 bytes of record lengths.
TEST_F(ConnectionFlows, AModelWithoutReportedKindsWritesNothing) {
    MOD_TOV_ALLOC(2, 0, 0, 0, 0);
    MOD_TOV_BEST.best.summary(1).node_type = 2;
    MOD_TOV_BEST.best.summary(2).node_type = 3;
    open_004();
    WRITE_CONNECTION_GROUP();
    ASSERT_EQ(rt::close_unit(PAVO_UNIT::CONN_HYDRO), 0);
    EXPECT_EQ(fs::file_size("scratch.004"), 0u);
}

TEST_F(ConnectionFlows, RestartStateRoundTripAndMismatch) {
    ALLOC_IBC(2, 0);
    PAVO_IBC::store().NIB = 2;
    DIM_CON_UPDATE(2, 7);
    // Only boundary 2 gets a state, so that the image shows a written record beside one that still
    // has its start values.
    CONNECTION_AT_TIMEN(2, 2, "IW", 2, 14, 101.25, -3, 99.5, 12.0, 0.0, -5.0);
    RestartImage image;
    WRITE_CON_UPDATE_FOR_IC(image);
    ASSERT_EQ(image.connections.size(), 2u);
    EXPECT_EQ(image.n_components, 7);
    const auto& r = image.connections[1];
    ASSERT_EQ(r.size(), CONNECTION_STATE_BYTES);
    EXPECT_EQ(word_i(r, 1), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[4]), 3), "IW ");
    EXPECT_EQ(word_i(r, 3), 14);
    EXPECT_EQ(word_r(r, 4), 101.25f);
    EXPECT_EQ(word_i(r, 5), -3);
    // The -5 passed in is not kept: a negative value is stored as -901, the same number an
    // unwritten record carries.
    EXPECT_EQ(word_r(r, 7), -901.0f); // negative C
    EXPECT_EQ(word_r(r, 8), 12.0f);
    // an unwritten record keeps its start values
    EXPECT_EQ(word_i(image.connections[0], 1), 0);
    EXPECT_EQ(word_r(image.connections[0], 7), -901.0f);

    // the whole file format carries the state, and it comes back
    const auto bytes = restart_encode(image);
    RestartImage back;
    ASSERT_EQ(restart_decode(bytes, 0, back), "");
    // Without this reset the checks below could pass on the state left over from before the
    // writing, whatever the reader did.
    CONNECTION_UPDATE::data.reset();
    ASSERT_FALSE(shell_test::run_to_stop([&] { READ_CON_UPDATE_FOR_IC(back, "run.rst"); }));
    const auto& m = CONNECTION_UPDATE::data();
    EXPECT_EQ(m.n2, 7);
    EXPECT_EQ(m.state(2).second_stage, 99.5f);
    EXPECT_EQ(m.state(2).kind.view().substr(0, 2), "IW");

    // more records than the model has internal boundaries
    back.connections.push_back(back.connections[0]);
    CONNECTION_UPDATE::data.reset();
    // The image now has three records, while the boundary store, which was not reset, still has
    // two. The reader must stop with a message that names the file and the count it holds.
    const auto lines = shell_test::fatal_lines([&] { READ_CON_UPDATE_FOR_IC(back, "run.rst"); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("run.rst holds 3"), std::string::npos) << lines[0];
}

TEST_F(ConnectionFlows, ReportListsInlineWeirsPumpsAndRatingCurves) {
    fill_results(0);
    MOD_UN_SETTINGS::store().hydro_interval = 1.0;
    MOD_UN_SETTINGS::store().diag_iterations = 5;
    // The gate values stay in the store, but with no gate groups the report prints gate flow and
    // opening as zero.
    MOD_TOV_BEST.best.inl(1).n_gate = 0;
    MOD_TOV_BEST.best.summary(2).value_4 = 2500; // the derivative printed without decimals
    ALLOC_IBC(4, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 4;
    ib.IBC_REC(1).RIVER = "Big River";
    ib.IBC_REC(1).STATION = "120.5";
    ib.IBC_REC(1).NODE_TYPE = 5;
    ib.IBC_REC(2).RIVER = "Big River";
    ib.IBC_REC(2).REACH = "Upper";
    ib.IBC_REC(2).STATION = "99";
    ib.IBC_REC(3).NAME = "Station A";
    rt::OpenOptions o;
    o.file = "messages.txt";
    o.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open_unit(PAVO_UNIT::MESSAGE, o), 0);
    REPORT_CONNECTIONS(4, 0.5f, false); // below the threshold: no report
    REPORT_CONNECTIONS(5, 0.5f, false);
    ASSERT_EQ(rt::close_unit(PAVO_UNIT::MESSAGE), 0);
    std::ifstream in("messages.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Compares whole lines, blanks included, so a column that moves or changes its width fails as
    // well as a wrong number.
    auto has = [&](const std::string& s) {
        for (const auto& l : lines)
            if (l == s) return true;
        return false;
    };
    EXPECT_TRUE(has(std::string(19, ' ') + "Inline Weirs"));
    EXPECT_TRUE(has("Big River        120.5         48.00      49.00       0.00    0.000        "
                    "46.00"));
    EXPECT_TRUE(has("Station A              1.00"));
    EXPECT_TRUE(has(std::string(19, ' ') + "Rating curves"));
    EXPECT_TRUE(has("Big River        Upper            99            23.00           21.00     "
                    "      22.00               2500.0"));
    EXPECT_TRUE(
        has(std::string(48, ' ') + "43.00           41.00           42.00             0.500000"));
    // Exactly one heading also proves that the call with 4 iterations, below the threshold of 5,
    // wrote no report into the same file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(19, ' ') + "Pumps"), 1);

    // Held to observed data the inline structure computed nothing of its own: it is left out.
    MOD_TOV_BEST.best.summary(1).observed = true;
    o.file = "observed.txt";
    ASSERT_EQ(rt::open_unit(PAVO_UNIT::MESSAGE, o), 0);
    REPORT_CONNECTIONS(5, 0.5f, false);
    ASSERT_EQ(rt::close_unit(PAVO_UNIT::MESSAGE), 0);
    std::ifstream observed("observed.txt");
    bool listed = false, pumps = false;
    for (std::string l; std::getline(observed, l);) {
        // Matches the start of the line only, so the row is found whatever its numbers are. The
        // rating curve on the same river has its reach name next and does not match.
        listed = listed || l.rfind("Big River        120.5", 0) == 0;
        pumps = pumps || l == std::string(19, ' ') + "Pumps";
    }
    EXPECT_FALSE(listed);
    // Finding the pumps shows that the report was written, so the missing inline row is not just
    // the effect of an empty file.
    EXPECT_TRUE(pumps);
}

} // namespace
