// The property-table reader against files written here from the file's layout, and against the
// file the geometry preprocessor writes for the prismatic example.
#include "fendle/curve_lines.hpp"
#include "runtime/endian.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/stop_capture.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/table_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Little-endian bytes of a table file, item by item as the layout lists them.
struct Bytes {
    std::vector<unsigned char> b;
    void i4(std::int32_t v) {
        unsigned char t[4];
        rt::put_i32le(t, v);
        b.insert(b.end(), t, t + 4);
    }
    void r4(float v) {
        unsigned char t[4];
        rt::put_f32le(t, v);
        b.insert(b.end(), t, t + 4);
    }
    void r8(double v) {
        unsigned char t[8];
        rt::put_f64le(t, v);
        b.insert(b.end(), t, t + 8);
    }
    void text(std::string s, std::size_t n) {
        s.resize(n, ' ');
        b.insert(b.end(), s.begin(), s.end());
    }
};

// Two sections in one reach (the second with two table points), a storage area fed by the
// reach's last point, a marked-points boundary around section 1, one weir record, one family
// with one submerged curve and node maps of `nodes` nodes.
Bytes small_file(int npts2 = 2, int nsa = 1, int nfree = 2, int mode = 1, int nodes = 3) {
    Bytes f;
    f.i4(10), f.i4(31), f.i4(2006);
    f.r4(0.5f);
    f.i4(3);
    f.i4(-1); // metric
    f.i4(2);  // NXS
    const char* stations[] = {"  1200.5", "12+3    "};
    for (int k = 1; k <= 2; ++k) {
        const int n = k == 1 ? 1 : npts2;
        f.i4(n);
        f.text(stations[k - 1], 8);
        f.text("Section text", 32);
        f.r4(9999.0f);
        // invert, start, pilot top, slot width, last useful, increment, lengths
        for (float v : {100.0f + k, 101.0f + k, 3.4e38f, 0.5f, 3.4e38f, 0.25f, 200.0f, 210.0f})
            f.r4(v);
        for (int i = 1; i <= n; ++i)
            for (int c = 1; c <= 7; ++c) f.r4(1000.0f * k + 10.0f * i + c);
        f.r4(103.0f + k); // minimum overbank elevation
        f.i4(k);          // flow-roughness table
        f.i4(2 * k);      // seasonal table
        f.r4(0.1f);
        f.r4(0.3f);
    }
    f.i4(1); // NREACH
    f.i4(6); // NROW
    f.i4(1), f.i4(2), f.i4(1), f.i4(2);
    f.i4(0);
    f.i4(0); // NUCON
    f.i4(1), f.i4(1);
    f.i4(7);
    f.i4(1); // NDCON: the storage area besides the reach itself
    f.i4(1), f.i4(2);
    f.i4(0), f.i4(-1);
    f.r4(-1.0f);
    f.r4(1.0f), f.r4(-1.0f);
    f.text("Creek", 16);
    f.text("Upper", 16);
    f.i4(nsa);
    f.i4(nsa);
    for (int s = 1; s <= nsa; ++s) f.i4(s);
    for (int s = 1; s <= nsa; ++s) {
        f.i4(1);
        f.text("S", 1);
        f.i4(2);
        f.i4(s);
        f.r4(43560.0f), f.r4(95.0f), f.r4(0), f.r4(0);
        f.i4(2);
        f.r4(95.0f), f.r4(0.0f), f.r4(105.0f), f.r4(435600.0f);
        f.text("Pond", 16);
    }
    // Block 12: one boundary record, one weir record.
    f.i4(1), f.i4(1);
    IbcRec rec;
    rec.RIVER = "Creek";
    rec.IBTYPE = 16;
    rec.UP_POINT = 1;
    rec.FLOW_LABEL(25) = "last label";
    std::vector<unsigned char> image(IBC_WEIR_BYTES);
    ibc_encode(rec, image.data());
    f.b.insert(f.b.end(), image.begin(), image.begin() + IBC_REC_BYTES);
    IbcWeir weir;
    weir.GATE_VAL(1) = 0.6f;
    weir.NCREST = -2;
    weir.CREST_Z(2) = 110.0f;
    ibc_encode(weir, image.data());
    f.b.insert(f.b.end(), image.begin(), image.begin() + IBC_WEIR_BYTES);
    f.i4(0), f.i4(0); // block 13
    // Block 14: six rows.
    for (int k = 1; k <= 6; ++k) f.i4(k > 1), f.i4(k > 1), f.i4(2 * k - 1), f.i4(1);
    f.i4(2), f.i4(1), f.i4(1); // NGRP, PTR
    f.i4(0);                   // NLIST
    for (int k = 1; k <= 6; ++k) f.i4(1);
    f.i4(2), f.i4(4); // ROWPT of points 1, 2
    for (int s = 1; s <= nsa; ++s) f.i4(6);
    // Block 16: one family, MODE 1, one curve of two points.
    f.i4(1), f.i4(1);
    for (int k = 1; k <= 6; ++k) f.r4(float(k));
    f.i4(nfree);
    for (int i = 1; i <= nfree; ++i) f.r8(100.1 + i), f.r8(50.0 * i), f.i4(7);
    f.r8(0.123456789);
    f.i4(mode), f.i4(mode);
    f.r8(2.5);
    for (int g = 0; g < 3; ++g) f.r4(0), f.r4(0), f.r4(0), f.r4(0), f.r4(9999.0f);
    f.i4(1);
    f.i4(1); // NCURVES
    f.i4(1);
    f.i4(2);
    f.r8(101.5);
    f.r8(102.0), f.r8(10.0), f.i4(3);
    f.r8(103.0), f.r8(20.0), f.i4(4);
    // Block 17.
    f.i4(nodes);
    for (int map = 1; map <= 4; ++map)
        for (int i = 1; i <= nodes; ++i) f.i4(10 * map + i);
    return f;
}

class TableReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MOD_DATA.job.i(JC::NODES) = 3;
        MOD_DATA.job.i(JC::STORAGE_READ) = 1;
        MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
        dir = fs::temp_directory_path() / ("uns_table_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        rt::close_unit(TABLE_UNIT);
        MOD_DATA.RC_FAMILY_DATA.clear();
        fs::remove_all(dir);
    }
    void open(const Bytes& f) {
        const fs::path p = dir / "model.c01";
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.b.data()), std::streamsize(f.b.size()));
        open_file(p);
    }
    void open_file(const fs::path& p) {
        rt::OpenOptions o;
        o.file = p.string();
        o.status = rt::OpenStatus::Old;
        o.access = rt::Access::Stream;
        o.form = rt::Form::Unformatted;
        ASSERT_EQ(rt::open_unit(TABLE_UNIT, o), 0);
    }
    fs::path dir;
};

TEST_F(TableReaderTest, EveryBlockReachesItsStore) {
    open(small_file());
    RTABLE_READ();
    const MOD_CXS::Store& x = MOD_CXS::store();
    EXPECT_TRUE(bool(x.METRIC));
    ASSERT_EQ(x.NXS, 2);
    EXPECT_EQ(x.NT, 2); // the tables are sized by the most rows a section holds
    EXPECT_EQ(x.TAB.extent1(), 2);
    EXPECT_EQ(x.XS_NPTS(1), 1);
    EXPECT_EQ(x.XS_NPTS(2), 2);
    EXPECT_FLOAT_EQ(x.XS_STATION(1), 1200.5f);
    EXPECT_EQ(x.XS_STATION(2), 0.0f); // "12+3" is not a number
    EXPECT_EQ(x.XS_MARKER(2), 9999.0f);
    EXPECT_EQ(x.XS_INVERT(2), 102.0f);
    EXPECT_EQ(x.XS_Z_FIRST(2), 103.0f);
    EXPECT_EQ(x.XS_Z_LOWER(2), 3.4e38f);
    EXPECT_EQ(x.XS_SLOT_WIDTH(2), 0.5f);
    EXPECT_EQ(x.XS_DZ(2), 0.25f);
    EXPECT_EQ(x.XS_LEN_CH(2), 200.0f);
    EXPECT_EQ(x.XS_LEN_OB(2), 210.0f);
    EXPECT_EQ(x.XS_Z_OB(2), 105.0f);
    EXPECT_EQ(x.XS_FLOW_TABLE(2), 2);
    EXPECT_EQ(x.XS_SEAS_TABLE(2), 4);
    EXPECT_FLOAT_EQ(x.XS_LOSS_NEG(2), 0.3f);
    // Point columns in file order: channel area, overbank area, storage, channel and overbank
    // conveyance, top width, alpha.
    EXPECT_EQ(x.TAB(2, 2).ACH, 2021.0f);
    EXPECT_EQ(x.TAB(2, 2).AOB, 2022.0f);
    EXPECT_EQ(x.TAB(2, 2).AST, 2023.0f);
    EXPECT_EQ(x.TAB(2, 2).KCH, 2024.0f);
    EXPECT_EQ(x.TAB(2, 2).KOB, 2025.0f);
    EXPECT_EQ(x.TAB(2, 2).TOP, 2026.0f);
    EXPECT_EQ(x.TAB_ALPHA(1, 1), 1017.0f);
    EXPECT_EQ(x.XS_KIND(1).view(), "u"); // the marked boundary overwrites the reach's "U"
    EXPECT_EQ(x.XS_KIND(2).view(), "d");

    const MOD_CBND::Store& c = MOD_CBND::store();
    ASSERT_EQ(c.NREACH, 1);
    EXPECT_EQ(c.ICSU(1), 1);
    EXPECT_EQ(c.ICSD_Q(1), 2);
    EXPECT_EQ(c.IDSTYP(1), 7);
    EXPECT_EQ(c.NDCON(1), 1);
    EXPECT_EQ(c.ICS_DS(2, 1), -1);
    EXPECT_EQ(c.W_US(1, 1), -1.0f);
    EXPECT_EQ(c.W_DS(2, 1), -1.0f);
    EXPECT_EQ(c.REACH_LABEL(1).trimmed(), "Creek Upper");

    const MOD_STORAGE::Store& s = MOD_STORAGE::store();
    ASSERT_EQ(s.NSA, 1);
    EXPECT_EQ(s.SA_KIND(1).view(), "S");
    EXPECT_EQ(s.SA_NCON(1), 1);
    EXPECT_EQ(s.SA_CONPT(1, 1), 2);
    EXPECT_EQ(s.SA_AREA(1), 43560.0f);
    EXPECT_EQ(s.SA_ZMIN(1), 95.0f);
    EXPECT_EQ(s.SA_Z_N8(1), 95.0);
    EXPECT_EQ(s.SA_Z_N(1), 95.0f);
    EXPECT_EQ(s.SA_NP(1), 2);
    EXPECT_EQ(s.SA_NAME(1).trimmed(), "Pond"); // names the area in the tables
    EXPECT_EQ(s.SA_VOL(2, 1), 435600.0f);

    const PAVO_IBC::Store& ib = PAVO_IBC::store();
    ASSERT_EQ(ib.NIB, 1);
    EXPECT_EQ(ib.IBC_REC(1).FLOW_LABEL(25).trimmed(), "last label");
    EXPECT_FLOAT_EQ(ib.IBC_WEIR(1).GATE_VAL(1), 0.6f * 8.0217266f);
    EXPECT_EQ(ib.IBC_WEIR(1).CREST_Z(2), 110.0f);
    EXPECT_EQ(MOD_MISC::store().IB_EXTRAP.size(), 1);

    const MOD_TABLE_INDEX::Store& m = MOD_TABLE_INDEX::store();
    EXPECT_EQ(m.NROW, 6);
    EXPECT_EQ(m.IDIA(6), 11);
    EXPECT_EQ(m.NSKY, 12); // IDIA(NROW) + ILEFT(NROW)
    EXPECT_EQ(m.NB, 6);    // the storage area's row is the highest
    EXPECT_EQ(m.ROWPT(2), 4);

    RcFamilyRecord& fam = MOD_DATA.RC_FAMILY_DATA(1);
    EXPECT_EQ(FAM::NFREE(fam), 2);
    EXPECT_EQ(FAM::FELEV(fam, 2), static_cast<Real>(static_cast<float>(102.1)));
    EXPECT_EQ(FAM::FFLOW(fam, 1), 50.0);
    EXPECT_EQ(FAM::FEXTRA(fam), static_cast<Real>(0.123456789f));
    EXPECT_EQ(FAM::ENCR(fam, 6), 6.0);
    EXPECT_TRUE(FAM::OPT_B(fam));
    EXPECT_FALSE(FAM::OPT_A(fam));
    EXPECT_EQ(fam.W(RCF::W_FAMILY_MODE), 2);
    EXPECT_EQ(FAM::NCURVES(fam), 1);
    EXPECT_EQ(FAM::N(fam, 1), 2);
    EXPECT_EQ(FAM::TW(fam, 1), 101.5);
    EXPECT_EQ(FAM::FLOW(fam, 1, 2), 20.0);
    EXPECT_EQ(FAM::CODE(fam, 1, 2), 4);

    const MOD_KIRO::Store& k = MOD_KIRO::store();
    EXPECT_EQ(k.NNODE, 3);
    EXPECT_EQ(k.NODE_XS(1), 11);
    EXPECT_EQ(k.XS_NODE(3), 23);
    EXPECT_EQ(k.NODE_FAM(2), 42);
}

// The family option words: 1 sets OPT_B, -1 OPT_A, anything else neither.
TEST_F(TableReaderTest, FamilyModeSetsItsOptions) {
    for (int mode : {1, -1, 0, 2}) {
        const Bytes f = small_file(2, 1, 2, mode);
        SetUp();
        open(f);
        RTABLE_READ();
        RcFamilyRecord& fam = MOD_DATA.RC_FAMILY_DATA(1);
        EXPECT_EQ(FAM::OPT_B(fam), mode == 1) << mode;
        EXPECT_EQ(FAM::OPT_A(fam), mode == -1) << mode;
        EXPECT_EQ(fam.W(RCF::W_MODE), mode);
        rt::close_unit(TABLE_UNIT);
    }
}

TEST_F(TableReaderTest, StationTexts) {
    struct Case {
        const char* text;
        Real value;
    } cases[] = {{"  1200.5", 1200.5f}, {"5000    ", 5000}, {"   12.25", 12.25f}, {"12A     ", 0},
                 {"12+3    ", 0},       {"        ", 0},    {"-12.5   ", -12.5f}, {"Bridge  ", 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(station_number(c.text), c.value) << c.text;
}

// The file is read in blocks of 64 KiB: a file of many of them, whose items (after the storage
// area's one-byte kind) straddle the blocks' ends, reaches its stores whole; cut short, it
// stops in the block being read.
TEST_F(TableReaderTest, LongFilesAreReadWholeAcrossTheReadersBlocks) {
    const int nodes = 60000;
    Bytes f = small_file(2, 1, 2, 1, nodes);
    ASSERT_GT(f.b.size(), 10u * 65536u);
    open(f);
    RTABLE_READ();
    const MOD_KIRO::Store& k = MOD_KIRO::store();
    ASSERT_EQ(k.NNODE, nodes);
    int wrong = 0;
    for (int i = 1; i <= nodes; ++i)
        wrong += k.NODE_XS(i) != 10 + i || k.XS_NODE(i) != 20 + i || k.NODE_IB(i) != 30 + i ||
                 k.NODE_FAM(i) != 40 + i;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(MOD_CXS::store().TAB(2, 2).TOP, 2026.0f);
    rt::close_unit(TABLE_UNIT);

    f.b.resize(f.b.size() - 2);
    SetUp();
    open(f);
    const auto lines = shell_test::fatal_lines([] { RTABLE_READ(); });
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Block: node maps");
    EXPECT_EQ(lines[3], "At byte " + std::to_string(f.b.size() - 2));
}

// Damaged files stop with the file, the block and the value named, never an overrun.
TEST_F(TableReaderTest, DamagedFilesStopWithAMessage) {
    {
        Bytes f = small_file();
        f.b.resize(f.b.size() - 10);
        open(f);
        const auto lines = shell_test::fatal_lines([] { RTABLE_READ(); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_NE(lines[0].find("model.c01"), std::string::npos);
        EXPECT_EQ(lines[1], "Block: node maps");
        rt::close_unit(TABLE_UNIT);
    }
    {
        open(small_file(121));
        const auto lines = shell_test::fatal_lines([] { RTABLE_READ(); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], "number of table points = 121 lies outside 0..120");
        rt::close_unit(TABLE_UNIT);
    }
    {
        open(small_file(2, 2)); // two storage areas, the model has one
        const auto lines = shell_test::fatal_lines([] { RTABLE_READ(); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], "number of storage areas = 2 lies outside 0..1");
        rt::close_unit(TABLE_UNIT);
    }
    {
        open(small_file(2, 1, 121));
        const auto lines = shell_test::fatal_lines([] { RTABLE_READ(); });
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], "free-flow points = 121 lies outside 0..120");
    }
}

} // namespace
