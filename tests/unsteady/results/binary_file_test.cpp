// The computation-level binary file read back through a reader written here from its layout:
// 4-byte slots numbered from 1 at byte 4 (n - 1), little-endian, records padded with zeros to
// whole slots, logical true -1. The header is checked record by record against the model, the
// step blocks against the solver values the tests set, and the extended record against the
// closed-form properties of a prismatic rectangular channel.
#include "../solver/reach_fixture.hpp"
#include "binary_reader.hpp"
#include "runtime/module_store.hpp"
#include "scratch_reader.hpp"

#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/un_files.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using binary_test::HeaderReader;
using binary_test::SlotFile;

const fs::path& file() {
    // Built once, so every test in the process uses the same path; the process number keeps runs
    // side by side apart. Opening with Replace makes each test start from an empty file.
    static const fs::path p =
        fs::current_path() / ("unsteady_results_binary_" + std::to_string(::getpid()) + ".hyd");
    return p;
}

void open_file() {
    rt::OpenOptions o;
    o.file = file().string();
    o.status = rt::OpenStatus::Replace;
    // Stream access, unformatted, because the layout under test is fixed by byte position.
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(PAVO_UNIT::BINARY, o), 0) << rt::last_error();
}

SlotFile close_and_read() {
    // The unit is closed first so that everything written has reached the file before it is read.
    // The test can write no more steps after this call.
    rt::close_unit(PAVO_UNIT::BINARY);
    return SlotFile(file());
}

// Model nodes: n sections with the given stations and node names; node k has channel length
// 10 k.
void model_nodes(const std::vector<std::string>& stations) {
    // Any earlier model is dropped first, so the node list holds exactly the given stations.
    MOD_DATA.reset();
    MOD_DATA.NODE.assign(int(stations.size()), NodeRecord{});
    for (int k = 1; k <= int(stations.size()); ++k) {
        NodeRecord& n = MOD_DATA.NODE(k);
        n.type = NT::CROSS_SECTION;
        n.station = stations[std::size_t(k - 1)];
        n.node_name = "Node " + std::to_string(k);
        // A length that depends on the node number shows whether the header looks up the right
        // node: node 5 must give 50.
        n.reach_len(2) = Real(10 * k);
    }
}

// resize also cuts, so a text longer than n comes back shortened to n characters.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Two reaches: points 1-3 ("Big River"/"Upper", nodes 1, 2, 3) and 4-5 ("Big River"/"Lower",
// nodes 5, 6; node 4 is not a computation point), and one storage area.
class BinaryFile : public ::testing::Test {
protected:
    // The order matters: the resets come first, then the counts, then the allocations that use
    // them, and only then the values stored in the new tables. The file is opened last, and each
    // test writes the header itself, so it can still change the settings before that.
    void SetUp() override {
        rt::reset_all_modules();
        reach_test::reset_all();
        MOD_UN_DATA.reset();
        model_nodes({"  1200", "  1100", "  1000", "   950", "   900", "   800"});
        auto& s = MOD_UN_SETTINGS::store();
        s.binary_output = true;
        s.start_year = 2006;
        s.start_month = 3;
        s.start_day = 5;
        s.start_hour = 13.5;
        s.theta = 0.6f;
        MD_CCOMP_INIT_NCS(5, 5, 1);
        MD_CCOMP_INIT_NSA(1);
        auto& x = MOD_CXS::store();
        x.NXS = 5;
        x.NT = UN_TABLE_POINTS;
        CXS_ALLOC(6);
        // Inverts of 91 to 95 under stages of base + 100 + p give every point a depth of base +
        // 10.
        for (int p = 1; p <= 5; ++p) x.XS_INVERT(p) = R4(90 + p);
        ALLOC_CBND(2);
        auto& c = MOD_CBND::store();
        c.ICSU(1) = 1, c.ICSD(1) = 3, c.ICSU(2) = 4, c.ICSD(2) = 5;
        c.RIVER_NAME(1) = c.RIVER_NAME(2) = "Big River";
        c.REACH_NAME(1) = "Upper";
        c.REACH_NAME(2) = "Lower";
        ALLOC_NODE2ICS(6);
        // Skipping node 4 makes point and node numbers part from point 4 on, so a point number
        // written where a node number belongs is noticed.
        const int node_of[] = {1, 2, 3, 5, 6};
        for (int p = 1; p <= 5; ++p) {
            // The two maps are filled together and must stay inverse to each other; node 4 gets no
            // point.
            MOD_KIRO::store().XS_NODE(p) = node_of[p - 1];
            MOD_KIRO::store().NODE_XS(node_of[p - 1]) = p;
        }
        STORAGE_ALLOC(1);
        MOD_STORAGE::store().SA_NAME(1) = "Wetland Pond Area West"; // cut at 16 characters
        // The single 1 makes room for the storage area's flow record, which set_step fills.
        MOD_TOV_ALLOC(0, 0, 0, 1, 0);
        QW_LATQ_ALLOC(5);
        open_file();
    }
    void TearDown() override {
        rt::close_unit(PAVO_UNIT::BINARY);
        fs::remove(file());
    }

    // Header slots laid out by hand: the records of the header in order, each ceil(bytes / 4).
    static long header_slots(int nsa, bool extended, const std::vector<int>& points_per_reach) {
        // Every record opens with a title of 32 bytes, 8 slots, so one 4-byte value makes 9 slots.
        // The version date adds three integers, 11 slots. The starting date adds 9 characters: 41
        // bytes, rounded up to 11 slots.
        long n = 9 + 9 + 11 + 11 + 9; // pointers, version, date (41 bytes), time
        n += 4 * 9;                   // counts and the overall group record
        // A variable takes 16 slots: 8 for its name and 8 for its unit.
        n += 12 * 16;                 // overall variables
        if (nsa > 0) n += 9 + 3 * 16;
        n += 9 + (extended ? 25 : 5) * 16;
        // After the title, a storage area has its number in 1 slot and a 16-character name in 4.
        n += nsa * (8 + 5);
        // A reach has a title, two 16-character names and a point count: 8 + 9. Each point has a
        // title, its node, two 32-character texts and the channel length: 8 + 18.
        for (int np : points_per_reach) n += 8 + 9 + np * (8 + 18);
        // The last 8 slots are the closing title, which has no value. For one storage area and
        // reaches of 3 and 2 points the sum is 608, so the first step block starts at slot 609.
        return n + 8;
    }

    // base shifts the stages, the flows and the storage area's outflow, so each block differs from
    // the others and a block written from old values is noticed. The errors and corrections stay
    // the same from step to step.
    static void set_step(float base) {
        auto& m = MOD_CCOMP::store();
        for (int p = 1; p <= 5; ++p) {
            m.Z_N(p) = base + 100 + p;
            m.Q_N(p) = base + 1000 + 10 * p;
            m.DZ_CORR_MIN(p) = 0.01f * p;
            m.DQ_CORR_MIN(p) = -0.5f * p;
        }
        // The stage and its change are set apart because the file holds their sum: 97.5 + 0.25 =
        // 97.75 at base 0.
        MOD_STORAGE::store().SA_Z_N(1) = 97.5f + base;
        MOD_STORAGE::store().SA_DZ(1) = 0.25f;
        m.SA_DZ_CORR_MIN(1) = -0.125f;
        TovStore& sa = MOD_TOV_BEST.best.store(1);
        sa.v(TOV_STO::INFLOW) = 300;
        // The file holds the net flow, 300 - (120 + base) = 180 - base.
        sa.v(TOV_STO::OUTFLOW) = 120 + base;
        auto& e = UN_ITER::store();
        e.XS_WSEL_ERR = 0.03f;
        e.XS_WSEL_ERR_AT = 4; // point 4 is node 5
        e.XS_FLOW_ERR = 2.5f;
        e.XS_FLOW_ERR_AT = 2;
        e.SA_WSEL_ERR = -0.04f;
        e.SA_WSEL_ERR_AT = 1;
    }
};

TEST_F(BinaryFile, HeaderNamesEveryVariableAndLocation) {
    write_binary_header();
    const SlotFile f = close_and_read();
    HeaderReader h{f};
    // Both pointers hold -9999 until steps are written. Their values lie in slots 9 and 18, the
    // places the step test reads later.
    EXPECT_EQ(f.r4(h.record("FIRST TIME SERIES POINTER", 36)), -9999.0f);
    EXPECT_EQ(h.slot, 10);
    EXPECT_EQ(f.r4(h.record("TIME SERIES POINTER OFFSET", 36)), -9999.0f);
    EXPECT_EQ(h.slot, 19);
    const long v = h.record("VERSION DATE", 44);
    EXPECT_EQ(f.i4(v), 2006);
    EXPECT_EQ(f.i4(v + 1), 10);
    EXPECT_EQ(f.i4(v + 2), 31);
    const long d = h.record("STARTING DATE", 41);
    // The 9 characters fill slots d and d + 1 and one byte of d + 2; the rest of that slot must be
    // zeros, not blanks.
    EXPECT_EQ(f.text(d, 9), "05MAR2006");
    EXPECT_EQ(f.text(d + 2, 4), std::string("6\0\0\0", 4)) << "three zero bytes fill slot 11";
    EXPECT_EQ(f.text(h.record("STARTING TIME", 36), 4), "1330");
    EXPECT_EQ(h.integer("NUMBER OF STORAGE AREAS (SA)"), 1);
    EXPECT_EQ(h.integer("NUMBER OF REACHES"), 2);
    // With a storage area the three groups are the overall one, the storage areas and the cross
    // sections.
    EXPECT_EQ(h.integer("NUMBER OF VARIABLE GROUPS (VG)"), 3);
    EXPECT_EQ(h.integer("VG TIME SERIES OVERALL"), 12);
    const std::vector<std::pair<std::string, std::string>> overall = {
        {"TIME", "DOUBLE PRECISION DAYS"},
        {"NUMBER OF ITERATIONS", "INTEGER"},
        {"ITERATION USED", "INTEGER"},
        {"TOTALLY UNSTABLE", "LOGICAL"},
        {"ITERATION WENT UNSTABLE", "LOGICAL"},
        {"XS NODE WSEL ERROR MAX", "INTEGER POINTER"},
        {"XS NODE FLOW ERROR MAX", "INTEGER POINTER"},
        {"SA NODE WSEL ERROR MAX", "INTEGER POINTER"},
        {"XS WSEL ERROR MAX", "FEET"},
        {"XS FLOW ERROR MAX", "CFS"},
        {"SA WSEL ERROR MAX", "FEET"},
        {"THETA", ""}};
    for (const auto& [name, unit] : overall) EXPECT_EQ(h.unit(name), padded(unit, 32));
    EXPECT_EQ(h.integer("VG SA"), 3);
    EXPECT_EQ(h.unit("SA WSEL"), padded("FEET", 32));
    EXPECT_EQ(h.unit("SA FLOW"), padded("CFS", 32));
    EXPECT_EQ(h.unit("SA WSEL ERROR"), padded("FEET", 32));
    EXPECT_EQ(h.integer("VG CROSS SECTIONS (XS)"), 5);
    for (const auto& [name, unit] :
         std::vector<std::pair<std::string, std::string>>{{"XS WSEL", "FEET"},
                                                          {"XS FLOW", "CFS"},
                                                          {"XS WSEL ERROR", "FEET"},
                                                          {"XS FLOW ERROR", "CFS"},
                                                          {"DEPTH", "FEET"}})
        EXPECT_EQ(h.unit(name), padded(unit, 32));
    h.record("SA NODE PT, NAME", 32);
    // The reader has only passed the title here, so the five data slots are stepped over by hand;
    // the next record would otherwise be looked for inside this one.
    const long e = h.slot;
    h.slot += 5;
    EXPECT_EQ(f.i4(e), 1);
    EXPECT_EQ(f.text(e + 1, 16), "Wetland Pond Are");
    const int nodes[] = {1, 2, 3, 5, 6};
    const char* stations[] = {"  1200", "  1100", "  1000", "   900", "   800"};
    // p runs on across the reaches, because nodes and stations are listed by point and not by
    // place in the reach.
    int p = 0;
    for (int j = 1; j <= 2; ++j) {
        h.record("RIVER NAME, REACH NAME, NUM XS", 32);
        const long r = h.slot;
        h.slot += 9;
        EXPECT_EQ(f.text(r, 16), padded("Big River", 16));
        EXPECT_EQ(f.text(r + 4, 16), padded(j == 1 ? "Upper" : "Lower", 16));
        EXPECT_EQ(f.i4(r + 8), j == 1 ? 3 : 2);
        for (int k = 0; k < (j == 1 ? 3 : 2); ++k, ++p) {
            h.record("XS NODE PT, RIV. STA., CH LENGTH", 32);
            const long x = h.slot;
            h.slot += 18;
            EXPECT_EQ(f.i4(x), nodes[p]);
            EXPECT_EQ(f.text(x + 1, 32), padded(stations[p], 32));
            EXPECT_EQ(f.text(x + 9, 32), padded("Node " + std::to_string(nodes[p]), 32));
            EXPECT_EQ(f.r4(x + 17), float(10 * nodes[p]));
        }
    }
    h.record("START OF TIME SERIES DATA", 32);
    // h.slot is the next slot to read, so the header ends one before it. The count worked out by
    // hand, the reader's place and the file's length must all agree.
    EXPECT_EQ(h.slot - 1, header_slots(1, false, {3, 2}));
    EXPECT_EQ(f.slots(), h.slot - 1) << "nothing follows the header before the first step";
    EXPECT_EQ(f.b.size() % 4, 0u);
}

TEST_F(BinaryFile, ModelWithoutStorageAreasAndWithTheExtendedSet) {
    MOD_UN_SETTINGS::store().extended_binary = true;
    // Only the storage-area count is set back to 0, which must drop both the group record and the
    // list of areas. It has to come before the header is written.
    MD_CCOMP_INIT_NSA(0);
    write_binary_header();
    const SlotFile f = close_and_read();
    HeaderReader h{f};
    // Skips the two pointers and the version, date and time records, 49 slots in all, checked in
    // the test above.
    h.slot = 10 + 9 + 11 + 11 + 9;
    EXPECT_EQ(h.integer("NUMBER OF STORAGE AREAS (SA)"), 0);
    EXPECT_EQ(h.integer("NUMBER OF REACHES"), 2);
    // One more than the group records that follow: the file's own convention.
    EXPECT_EQ(h.integer("NUMBER OF VARIABLE GROUPS (VG)"), 3);
    EXPECT_EQ(h.integer("VG TIME SERIES OVERALL"), 12);
    h.slot += 12 * 16;
    EXPECT_EQ(h.integer("VG CROSS SECTIONS (XS)"), 25);
    // The first five variables are the ordinary set. The reads after that pick out the 6th, 16th
    // and 25th of the 25, which are items 1, 11 and 20 of the extended part.
    h.slot += 5 * 16;
    EXPECT_EQ(h.unit("dQ/dxe"), padded("ft2/s", 32));
    h.slot += 9 * 16;
    EXPECT_EQ(h.unit("LATERAL INFLOW"), padded("CFS", 32));
    h.slot += 8 * 16;
    EXPECT_EQ(h.unit("FROUDE"), padded("", 32));
    EXPECT_EQ(f.text(h.slot, 32), padded("RIVER NAME, REACH NAME, NUM XS", 32))
        << "no storage-area list";
    // 49 + 36 + 192 + 409 + 95 + 69 + 8 = 858 slots: the 409 are the group record and 25
    // variables, the 95 and 69 the two reaches.
    EXPECT_EQ(f.slots(), header_slots(0, true, {3, 2}));
}

// Both writers must check the setting themselves. The unit is open and the file exists, so its
// size of 0 shows that neither wrote anything.
TEST_F(BinaryFile, NothingIsWrittenWithTheOutputOff) {
    MOD_UN_SETTINGS::store().binary_output = false;
    write_binary_header();
    QW_WRITE_TO_BIN(0, 3, 3, 600);
    EXPECT_EQ(close_and_read().b.size(), 0u);
}

TEST_F(BinaryFile, StepBlocksHoldTheStateAndTheHeaderPointsAtThem) {
    write_binary_header();
    const long first = header_slots(1, false, {3, 2}) + 1;
    // 13 overall slots, as the time is a double and takes two of the twelve variables' slots, then
    // 3 for the storage area and 5 for each of 5 points: 41. The blocks start at slots 609, 650
    // and 691.
    const long length = 13 + 3 * 1 + 5 * 5;
    EXPECT_EQ(COMP_BINARY::block_slots(1, 5, false), length);
    auto& tm = MOD_US_TIME::data();
    tm.t_next = 0.5;
    set_step(0);
    QW_WRITE_TO_BIN(0.5f, 4, 3, 600);
    {
        // Flushing lets the file be read after the first step while the unit stays open for the
        // next ones.
        rt::flush_units(PAVO_UNIT::BINARY);
        const SlotFile one(file());
        EXPECT_EQ(one.i4(9), first) << "the first block's slot";
        EXPECT_EQ(one.r4(18), -9999.0f) << "a run of one step keeps the placeholder";
    }
    tm.t_next = 0.75;
    set_step(1);
    // The flag is not cleared between the steps, so the second and third blocks are both expected
    // to carry it.
    UN_SOLVER::flags().unstable_iteration = true;
    QW_WRITE_TO_BIN(0.75f, 20, 7, 600);
    // The step at which the run fails is still written, with its failure flag; only the calls
    // after it write nothing. That is why three blocks are expected from four calls.
    UN_SOLVER::flags().run_failed = true;
    tm.t_next = 1.0;
    set_step(2);
    QW_WRITE_TO_BIN(1.0f, 1, 1, 600);
    QW_WRITE_TO_BIN(1.25f, 1, 1, 600); // after the failure: nothing more
    const SlotFile f = close_and_read();
    EXPECT_EQ(f.i4(9), first);
    // The second pointer is filled in once a second step exists. It holds 42 for blocks of 41
    // slots.
    EXPECT_EQ(f.i4(18), length + 1);
    // 608 + 3 x 41 = 731 slots, so the fourth call added nothing.
    ASSERT_EQ(f.slots(), first - 1 + 3 * length);
    struct Block {
        double t;
        int last, used;
        bool failed, unstable;
        float base;
    };
    const Block blocks[] = {
        {0.5, 4, 3, false, false, 0}, {0.75, 20, 7, false, true, 1}, {1.0, 1, 1, true, true, 2}};
    for (int b = 0; b < 3; ++b) {
        const Block& k = blocks[b];
        const long n = first + b * length;
        // The time is in days: 0.5 h is written as 0.5 / 24.
        EXPECT_DOUBLE_EQ(f.r8(n), k.t / 24);
        EXPECT_EQ(f.i4(n + 2), k.last);
        EXPECT_EQ(f.i4(n + 3), k.used);
        EXPECT_EQ(f.i4(n + 4), k.failed ? -1 : 0);
        EXPECT_EQ(f.i4(n + 5), k.unstable ? -1 : 0);
        // The solver records the place of the largest error as a point, and the file gives it as a
        // node: point 4 becomes 5. Point 2 is also node 2, so only this slot tells the two apart.
        EXPECT_EQ(f.i4(n + 6), 5) << "the node of point 4";
        EXPECT_EQ(f.i4(n + 7), 2);
        EXPECT_EQ(f.i4(n + 8), 1);
        EXPECT_FLOAT_EQ(f.r4(n + 9), 0.03f);
        EXPECT_FLOAT_EQ(f.r4(n + 10), 2.5f);
        EXPECT_FLOAT_EQ(f.r4(n + 11), -0.04f);
        EXPECT_FLOAT_EQ(f.r4(n + 12), 0.6f);
        EXPECT_FLOAT_EQ(f.r4(n + 13), 97.75f + k.base) << "stage plus the unapplied change";
        EXPECT_FLOAT_EQ(f.r4(n + 14), 180 - k.base) << "inflow less outflow";
        EXPECT_FLOAT_EQ(f.r4(n + 15), -0.125f);
        for (int p = 1; p <= 5; ++p) {
            // The points start after the 13 overall slots and the storage area's 3, and take 5
            // slots each; point 3 starts at n + 26.
            const long a = n + 16 + 5 * (p - 1);
            EXPECT_FLOAT_EQ(f.r4(a), k.base + 100 + p);
            EXPECT_FLOAT_EQ(f.r4(a + 1), k.base + 1000 + 10 * p);
            EXPECT_FLOAT_EQ(f.r4(a + 2), 0.01f * p);
            EXPECT_FLOAT_EQ(f.r4(a + 3), -0.5f * p);
            EXPECT_FLOAT_EQ(f.r4(a + 4), k.base + 100 + p - (90 + p)) << "depth above the invert";
        }
    }
}

TEST_F(BinaryFile, ValuesThatAreNotNumbersAreWrittenAsTheNoValue) {
    write_binary_header();
    set_step(0);
    MOD_CCOMP::store().Z_N(2) = std::nanf("");
    MOD_CCOMP::store().Q_N(3) = std::numeric_limits<Real>::infinity();
    QW_WRITE_TO_BIN(0, 1, 1, 600);
    const SlotFile f = close_and_read();
    // The first slot of point 1, past the 13 overall slots and the storage area's 3. Point 2
    // starts 5 slots on and point 3 starts 10 on.
    const long n = header_slots(1, false, {3, 2}) + 1 + 16;
    // A NaN stage spoils the depth worked out from it, so both become 3.4e38. The infinite flow of
    // point 3 is replaced in the same way.
    EXPECT_EQ(f.r4(n + 5), 3.4e38f);
    EXPECT_EQ(f.r4(n + 5 + 4), 3.4e38f) << "its depth too";
    EXPECT_EQ(f.r4(n + 10 + 1), 3.4e38f);
}

// The extended record against a prismatic rectangular channel: width 50 ft, sections 500 ft
// apart, no overbank, so DXE is the spacing, the widths are the channel width and the areas
// and conveyances have closed forms.
class ExtendedRecord : public ::testing::Test {
protected:
    reach_test::Channel ch;
    void SetUp() override {
        ch.sections = 4;
        // The channel is built first, and the settings and node list the header needs are added to
        // it. Opening the file and writing the header come last, as the header records the
        // extended set chosen here.
        reach_test::build(ch, 800);
        MOD_US_TIME::data.reset();
        COMP_BINARY::data.reset();
        MOD_UN_DATA.reset();
        model_nodes({"1500", "1000", "500", "0"});
        ALLOC_NODE2ICS(4);
        // Points and nodes have the same numbers here, as the node numbering is not what these
        // tests look at.
        for (int p = 1; p <= 4; ++p) MOD_KIRO::store().XS_NODE(p) = p;
        auto& s = MOD_UN_SETTINGS::store();
        s.binary_output = true;
        s.extended_binary = true;
        // With theta 1 the closed forms below can be written without a time weight.
        s.theta = 1;
        s.friction_option = 2; // the average of the two friction slopes
        open_file();
        write_binary_header();
    }
    void TearDown() override {
        rt::close_unit(PAVO_UNIT::BINARY);
        fs::remove(file());
    }
    // Depth at section k, on a table row so the tables give the closed form exactly.
    static double depth(int k) { return 2.0 + 0.1 * k; }
    // The array reference takes exactly four flows, one per section. The stage changes grow with
    // k, so the two sections of a pair differ and the change of slope is not zero. DQ stays 0,
    // which leaves the flows of q as the whole flow.
    void set_state(const double (&q)[4], double stage_change = 0) {
        auto& m = MOD_CCOMP::store();
        for (int k = 1; k <= 4; ++k) {
            m.Z_N(k) = Real(reach_test::bed(ch, k) + depth(k));
            m.Q_N(k) = Real(q[k - 1]);
            m.DZ(k) = Real(stage_change * k);
            m.DQ(k) = 0;
        }
        // Only section 3 has a lateral inflow, so a value written at the wrong section is noticed.
        MOD_MISC::store().LATQ(3) = 12.5f;
    }
    // Record B of section k (1-based) in the first block.
    static std::vector<float> record_b(const SlotFile& f, int k) {
        // Slot 9 gives the first block's start. After it come 13 overall slots, no storage area,
        // and 25 slots per section, of which the first 5 are the ordinary values. Section 3's
        // extended values therefore start at first + 68.
        const long first = f.i4(9);
        const long at = first + 13 + 25 * (k - 1) + 5;
        std::vector<float> v;
        for (int i = 0; i < 20; ++i) v.push_back(f.r4(at + i));
        return v;
    }
    // item counts from 1, as in the record. The tolerance is relative for values above 1 in size
    // and a fixed 2e-4 below that.
    static void expect_near(const std::vector<float>& v, int k, int item, double want) {
        EXPECT_NEAR(v[std::size_t(item - 1)], want, 2e-4 * std::max(1.0, std::fabs(want)))
            << "section " << k << " item " << item;
    }
};

TEST_F(ExtendedRecord, PairTermsOfARectangularChannel) {
    const double q[4] = {800, 790, 780, 770};
    set_state(q);
    QW_WRITE_TO_BIN(0, 2, 2, 600);
    const SlotFile f = close_and_read();
    // 13 + 4 x 25 = 113 slots for the one step.
    ASSERT_EQ(f.slots(), long(f.i4(9)) - 1 + COMP_BINARY::block_slots(0, 4, true));

    // An extended record describes the pair a section forms with the one before it, so section 1
    // has only its lateral inflow, item 11, which is 0 here. Everything else is the no-value
    // 3.4e38.
    const auto first = record_b(f, 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(first[std::size_t(i)], i == 10 ? 0.0f : 3.4e38f)
            << "a reach's first section has no pair; item " << i + 1;

    const double b = ch.width, L = ch.spacing, dt = 600, g = 32.2;
    for (int k = 2; k <= 4; ++k) {
        const auto v = record_b(f, k);
        const double y1 = depth(k - 1), y2 = depth(k);
        // For k = 2 the depths are 2.1 and 2.2, so the areas are 105 and 110 and their mean is
        // 107.5.
        const double A1 = b * y1, A2 = b * y2, Abar = (A1 + A2) / 2;
        const double K1 = reach_test::conveyance(ch, y1), K2 = reach_test::conveyance(ch, y2);
        const double Q1 = q[k - 2], Q2 = q[k - 1];
        // Each section's friction slope is its flow squared over its conveyance squared, and
        // option 2 takes the plain mean of the two.
        const double Sf = (Q1 * Q1 / (K1 * K1) + Q2 * Q2 / (K2 * K2)) / 2;
        const double Z1 = reach_test::bed(ch, k - 1) + y1, Z2 = reach_test::bed(ch, k) + y2;
        // For k = 2 this is (790 - 800) / 500 = -0.02. Item 2, the storage term, is 0 because no
        // stage changes in this test.
        expect_near(v, k, 1, (Q2 - Q1) / L);
        expect_near(v, k, 2, 0);
        expect_near(v, k, 7, g * Abar * (Z2 - Z1) / L);
        expect_near(v, k, 8, g * Abar * Sf);
        expect_near(v, k, 9, Abar);
        expect_near(v, k, 10, 1);
        expect_near(v, k, 11, k == 3 ? 12.5 : 0);
        // The four terms have the form of a continuity equation's coefficients: -1/500 and 1/500
        // for the two flows, 50/1200 for each of the two stages.
        expect_near(v, k, 12, -1 / L);
        expect_near(v, k, 13, b / (2 * dt));
        expect_near(v, k, 14, 1 / L);
        expect_near(v, k, 15, b / (2 * dt));
        // The Froude number belongs to the section itself and not to the pair: for k = 2, 790 /
        // (110 x sqrt(32.2 x 2.2)) is about 0.85.
        expect_near(v, k, 20, Q2 / (A2 * std::sqrt(g * y2)));
    }
}

TEST_F(ExtendedRecord, StageChangesEnterTheStorageAndSurfaceSlopeTerms) {
    const double q[4] = {800, 790, 780, 770};
    set_state(q, 0.1);
    QW_WRITE_TO_BIN(0, 2, 2, 600);
    const SlotFile f = close_and_read();
    const double b = ch.width, L = ch.spacing, dt = 600, g = 32.2;
    for (int k = 2; k <= 4; ++k) {
        const auto v = record_b(f, k);
        // The changes are 0.1 and 0.2 for k = 2, so the storage term is 50 x 0.3 / 1200 = 0.0125;
        // the spacing cancels out.
        const double dZ1 = 0.1 * (k - 1), dZ2 = 0.1 * k;
        const double Abar = b * (depth(k - 1) + depth(k)) / 2;
        const double Z1 = reach_test::bed(ch, k - 1) + depth(k - 1);
        const double Z2 = reach_test::bed(ch, k) + depth(k);
        // The channel's volume change over the pair, per second and unit length.
        expect_near(v, k, 2, L * b * (dZ1 + dZ2) / (2 * dt * L));
        // Three parts: the slope of the stages as set, the slope added by their changes, and the
        // mean change of area times the first slope. In the last, 16.1 is g / 2, the half coming
        // from the mean over two sections: for k = 2 the area changes by 50 x 0.3 / 2 = 7.5.
        expect_near(v, k, 7,
                    g * Abar * (Z2 - Z1) / L + g * Abar * (dZ2 - dZ1) / L +
                        16.1 * (Z2 - Z1) * b * (dZ1 + dZ2) / L);
    }
}

TEST_F(ExtendedRecord, AZeroFlowIsWrittenAsZeroAndCountsAsATinyFlowInTheTerms) {
    const double q[4] = {800, 0, 780, 770};
    set_state(q);
    QW_WRITE_TO_BIN(0, 2, 2, 600);
    const SlotFile f = close_and_read();
    const long first = f.i4(9);
    // Section 2 starts 25 slots after the overall 13, and its flow is its second value. It must be
    // a true 0, as the tiny flow is meant for the terms alone.
    EXPECT_EQ(f.r4(first + 13 + 25 + 1), 0.0f) << "XS FLOW of section 2";
    const auto v = record_b(f, 2);
    // With 1e-10 in place of 0 the term is -800 / 500 = -1.6 to within the tolerance.
    EXPECT_NEAR(v[0], (1e-10 - 800) / ch.spacing, 1e-6);
    EXPECT_NEAR(v[19], 0.0, 1e-9) << "Froude number of a still section";
    for (float x : v) EXPECT_TRUE(std::isfinite(x));
}

TEST_F(ExtendedRecord, APairWithoutReachEquationsHasNoTerms) {
    const double q[4] = {800, 790, 780, 770};
    set_state(q);
    // Section 2 is the upstream end of the pair 2-3, so the mark shows in section 3's record,
    // where that pair's terms are kept.
    MOD_CXS::store().XS_KIND(2) = "u";
    QW_WRITE_TO_BIN(0, 2, 2, 600);
    const SlotFile f = close_and_read();
    // The lateral inflow of 12.5 is a value of the section and not of the pair, so it is still
    // written while the other 19 items become the no-value.
    const auto v = record_b(f, 3);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(v[std::size_t(i)], i == 10 ? 12.5f : 3.4e38f) << "item " << i + 1;
    EXPECT_NE(record_b(f, 4)[0], 3.4e38f) << "the next pair has its terms again";
}

} // namespace
