// The property-table file decoded block by block by the test's own reader: identification,
// node maps, storage-area descriptions, the families block, and that a run writes the same
// bytes twice.
#include "fendle/curve_lines.hpp"
#include "fendle/table_file.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <string>
#include <vector>

namespace {

// The file's text fields are blank-filled to a fixed width, so expected strings are brought to
// that width before an exact comparison. resize also cuts a string longer than n.
std::string pad(const std::string& s, std::size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    return t;
}

// The lateral-weir example with its basin named NAME, in metric units or not.
fixture::Model basin_model(const std::string& name, bool metric) {
    fixture::Model m = examples::geometry_variant(examples::lateral_weir());
    // Outside node 0 is the example's storage area: the name set here comes back in the single
    // "SA" description of the table file.
    m.outside_nodes[0].name = name;
    m.metric = metric;
    return m;
}

} // namespace

// The expected values 0.25 and 2 are set on the model here rather than taken from the example, and
// 0.25 has an exact 4-byte form, so the file's value can be compared with ==.
TEST(TableFile, HeaderBlocksAndNodeMapsOfASimpleReach) {
    fixture::Model m = examples::geometry_variant(examples::natural());
    m.options.se_dist = 0.25;
    m.friction.method = 2;
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto t = run.table_file();
    EXPECT_EQ(t.id, (std::array<std::int32_t, 3>{10, 31, 2006}));
    EXPECT_EQ(t.run_option, 0.25f) << "the run options' second value";
    EXPECT_EQ(t.node_word, 2) << "the first node's friction method";
    EXPECT_EQ(t.metric, 0);
    const int nxs = static_cast<int>(t.sections.size());
    ASSERT_GT(nxs, 1);
    for (const auto& s : t.sections) {
        EXPECT_EQ(s.marker, 9999.0f);
        // A record is 100 fixed bytes plus 28 for each point, which is seven 4-byte reals: two
        // areas, storage, two conveyances, top width and alpha. Five points give 240 bytes.
        EXPECT_EQ(s.bytes, 100u + 28u * std::size_t(s.npts));
        // A value the properties could not give is written as 0, never as the unset marker.
        for (const auto& p : s.points)
            for (float v : p) EXPECT_TRUE(std::isfinite(v) && v >= 0 && v < 1e38f) << s.station;
    }
    // Block 17: every node of one reach of sections maps to its own index both ways.
    ASSERT_EQ(t.nnode, nxs);
    // The vectors count from 0 but the indices stored in them count from 1, as in the file, so
    // entry i holds i + 1. A 0 in the last two maps means that the node has no such object.
    for (int i = 0; i < nxs; ++i) {
        EXPECT_EQ(t.maps[0][std::size_t(i)], i + 1) << "node to section";
        EXPECT_EQ(t.maps[1][std::size_t(i)], i + 1) << "section to node";
        EXPECT_EQ(t.maps[2][std::size_t(i)], 0) << "no internal boundary";
        EXPECT_EQ(t.maps[3][std::size_t(i)], 0) << "no family";
    }
    // No storage areas: blocks 10 and 18 are two zeros each, block 11 nothing.
    EXPECT_EQ(t.nsa, 0);
    EXPECT_EQ(t.nsa_again, 0);
    EXPECT_EQ(t.nsa_outputs, 0);
    EXPECT_EQ(t.outputs_zero, 0);
    // No families: block 16 is NFAM twice.
    EXPECT_EQ(t.nfam, 0);
    EXPECT_EQ(t.nfam_again, 0);
    // The row pointers are there even without families. Nodes and sections are equally many in
    // this model, so the check fixes the length but does not tell which of the two counts it
    // follows.
    EXPECT_EQ(t.rowpt.size(), std::size_t(nxs));
}

// The name field keeps the case it was given, while the pathnames carry the name in capitals. The
// metric switch changes the unit texts and the file's metric word, but not the layout.
TEST(TableFile, StorageAreaDescriptionsNameTheAreaAndItsPathnames) {
    struct Case {
        std::string name;
        bool metric;
        std::string field, path_name, stage_units, flow_units;
    };
    const Case cases[] = {
        {"North Basin", false, "North Basin", "NORTH BASIN", "FEET", "CFS"},
        // A blank name: "SA#" and the number in five columns, its blanks squeezed to one.
        {"", false, "SA# 1", "SA# 1", "FEET", "CFS"},
        {"Wet pond", true, "Wet pond", "WET POND", "METERS", "M3/S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = fendle_test::run_model(basin_model(c.name, c.metric));
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        const auto t = run.table_file();
        // The metric word is a 4-byte logical: true is stored as -1, not as 1.
        EXPECT_EQ(t.metric, c.metric ? -1 : 0);
        // This has to be an ASSERT: the next line takes outputs[0], which does not exist if the
        // count is 0.
        ASSERT_EQ(t.nsa_outputs, 1);
        const auto& o = t.outputs[0];
        EXPECT_EQ(o.sa, "SA");
        EXPECT_EQ(o.number, 1);
        EXPECT_EQ(o.zero, 0.0f);
        EXPECT_EQ(o.one, 1.0f);
        // A storage area leaves the reach text blank, yet the field still takes its full 511
        // columns. Were it left out, every field after it would be read from the wrong place.
        EXPECT_EQ(o.reach_text, std::string(511, ' '));
        EXPECT_EQ(o.name, pad(c.field, 64));
        EXPECT_EQ(o.two, 2);
        // The pathname has six parts between seven slashes. Only the first three are filled here,
        // hence the four slashes in a row at the end, and blanks fill the field up to 511 columns.
        EXPECT_EQ(o.stage_path, pad("/STORAGE AREA/" + c.path_name + "/STAGE////", 511));
        EXPECT_EQ(o.flow_path, pad("/STORAGE AREA/" + c.path_name + "/WATER-FLUX////", 511));
        EXPECT_EQ(o.stage_units, pad(c.stage_units, 8));
        EXPECT_EQ(o.flow_units, pad(c.flow_units, 8));
        EXPECT_EQ(o.stage_type, "INST-VAL");
        EXPECT_EQ(o.flow_type, "INST-VAL");
        EXPECT_EQ(o.last, 0);
        // The factor 43560 applies in metric runs too.
        EXPECT_FLOAT_EQ(t.storage[0].curve[1][1], 50.0f * 43560.0f);
    }
}

// Both runs happen in one process, so a difference would point to state kept from the first run or
// to bytes written without being set. The first file's bytes are taken before the second run
// starts, so the comparison holds even if the runs share a path.
TEST(TableFile, TwoRunsOfOneModelWriteTheSameBytes) {
    const auto model = examples::geometry_variant(examples::lateral_weir());
    const auto first = fendle_test::run_model(model);
    ASSERT_TRUE(first.finished());
    const auto a = table_file::file_bytes(first.table);
    const auto second = fendle_test::run_model(model);
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(table_file::file_bytes(second.table), a);
}

TEST(TableFile, TheFamiliesBlockWidensItsRealsAndMapsTheOptions) {
    // Two families: the first with option B, two free-flow points and one submerged curve;
    // the second with option A only and nothing else.
    Vec1<RcFamilyRecord> fams(2, RcFamilyRecord{});
    // Families, points and curves all count from 1 in these accessors. What is not set here keeps
    // the zeros of the empty record, and the reads below rely on that.
    RcFamilyRecord& f = fams(1);
    FAM::NFREE(f) = 2;
    // 100.1 has no exact binary form, unlike 103.5 and 99.5, so this is the value that shows
    // through which precision an elevation passes on its way to the file.
    FAM::FELEV(f, 1) = Real(100.1);
    FAM::FFLOW(f, 1) = 0;
    FAM::FCODE(f, 1) = 5;
    FAM::FELEV(f, 2) = Real(103.5);
    FAM::FFLOW(f, 2) = 250;
    FAM::FCODE(f, 2) = 4;
    FAM::FAMVAL(f) = Real(99.5);
    FAM::ENCR(f, 6) = 7;
    f.set_l(RCF::W_OPT_B, true);
    FAM::NCURVES(f) = 1;
    FAM::N(f, 1) = 3;
    FAM::TW(f, 1) = 101;
    // The curve's rows become (102, 0, 1), (103, 10, 2) and (104, 20, 3) as elevation, flow and
    // code, so a swapped column or a skipped row changes what is read back.
    for (int i = 1; i <= 3; ++i) {
        FAM::ELEV(f, 1, i) = Real(101 + i);
        FAM::FLOW(f, 1, i) = Real(10 * (i - 1));
        FAM::CODE(f, 1, i) = i;
    }
    fams(2).set_l(RCF::W_OPT_A, true);

    const test_run::RunDir dir("fendle_families");
    const std::string path = (dir / "families.c01").string();
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Replace;
    // Unformatted stream access puts no record lengths around the data, so the file holds just the
    // bytes the writer sends and the cursor can start at the first value.
    o.access = rt::Access::Stream;
    o.form = rt::Form::Unformatted;
    ASSERT_EQ(rt::open_unit(77, o), 0);
    {
        // The writer lives only in this block: it is flushed and gone before the unit is closed
        // and the file is read back.
        TableWriter w(77, path);
        WRITE_RC(w, 2, fams);
        w.flush();
    }
    rt::close_unit(77);

    // Each read moves the cursor on by the size of its type, so the order and widths of the calls
    // below are the layout under test. One wrong width shifts every later value.
    table_file::Cursor c(table_file::file_bytes(path));
    EXPECT_EQ(c.i4(), 2);
    EXPECT_EQ(c.i4(), 1);
    EXPECT_EQ(c.i4(), 2);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.r4(), 0.0f);
    EXPECT_EQ(c.r4(), 7.0f) << "ENCR 6";
    EXPECT_EQ(c.i4(), 2);
    // The nearest 4-byte value to 100.1 is about 100.0999985. Widening keeps that value, so a
    // comparison with the double 100.1 would fail.
    EXPECT_EQ(c.r8(), double(float(Real(100.1)))) << "a 4-byte value widened";
    EXPECT_EQ(c.r8(), 0.0);
    EXPECT_EQ(c.i4(), 5);
    EXPECT_EQ(c.r8(), 103.5);
    EXPECT_EQ(c.r8(), 250.0);
    EXPECT_EQ(c.i4(), 4);
    EXPECT_EQ(c.r8(), 0.0) << "FEXTRA";
    // The option is written twice as a 4-byte word. Option B gives 1 in both, option A gives -1 in
    // both, as the second family shows below.
    EXPECT_EQ(c.i4(), 1) << "option B";
    EXPECT_EQ(c.i4(), 1);
    EXPECT_EQ(c.r8(), 99.5);
    // Three groups of four zeros and a 9999 make 15 reals. The second family has the same stretch,
    // which is passed over below with 15 plain reads.
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(c.r4(), 0.0f);
        EXPECT_EQ(c.r4(), 9999.0f);
    }
    // The second family has only its option set: six zero ENCR values, a point count of 0 with no
    // rows after it, then FEXTRA, the option twice and FAMVAL.
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(c.r4(), 0.0f);
    EXPECT_EQ(c.i4(), 0) << "no free-flow points";
    EXPECT_EQ(c.r8(), 0.0);
    EXPECT_EQ(c.i4(), -1) << "option A as a logical";
    EXPECT_EQ(c.i4(), -1);
    EXPECT_EQ(c.r8(), 0.0);
    for (int k = 0; k < 15; ++k) c.r4();
    // The family count comes again after the last family. The number of curves in each family
    // follows, and the curves themselves come after all those numbers, not next to their families.
    EXPECT_EQ(c.i4(), 2);
    EXPECT_EQ(c.i4(), 1) << "curves of family 1";
    EXPECT_EQ(c.i4(), 0) << "curves of family 2";
    EXPECT_EQ(c.i4(), 1);
    EXPECT_EQ(c.i4(), 2);
    EXPECT_EQ(c.i4(), 3);
    EXPECT_EQ(c.r8(), 101.0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(c.r8(), 101.0 + i);
        EXPECT_EQ(c.r8(), 10.0 * (i - 1));
        EXPECT_EQ(c.i4(), i);
    }
    // Ending exactly at the file's size shows that nothing follows the last curve, so the second
    // family, with no curves, adds nothing here.
    EXPECT_EQ(c.at(), c.size());
}

// The brace comes right after z in ASCII, so a range one too wide would turn it into a left square
// bracket. The accented letter lies outside ASCII and its bytes have to stay as they are.
TEST(TableFile, UpcaseChangesOnlyLetters) {
    std::string s = "Ab-z 9/é{";
    UPCASE(s);
    EXPECT_EQ(s, "AB-Z 9/é{");
}

namespace {

// Fields wider than 8 columns get four decimals, the others two: 96.5 in 16 columns is nine blanks
// and "96.5000", and 3 in 8 columns is "    3.00". The width only pads; a longer number would push
// the later columns to the right.
std::string field(double v, int width) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", width, width > 8 ? 4 : 2, v);
    return b;
}
std::string ifield(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%8d", v);
    return b;
}
// Pairs in lines of ten 16-column fields.
void pairs(std::vector<std::string>& out, const std::vector<std::pair<double, double>>& p) {
    // Five pairs fill 160 columns. A full line is stored at once and the rest after the loop, so a
    // list of exactly five pairs leaves no blank line behind it. The lists used below are shorter
    // and take one line each.
    std::string line;
    for (auto [a, b] : p) {
        line += field(a, 16) + field(b, 16);
        if (line.size() == 160) {
            out.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) out.push_back(line);
}

// The bridge example with its family given in the input: a free-flow curve of three points
// and two submerged curves, option B (mode 1).
fixture::Model bridge_with_given_family() {
    // The lines are pushed in the order in which the input is read: the flag, the six ENCR values,
    // the two counts, the mode line, the free-flow pairs, then each curve's heading followed by
    // its pairs.
    fixture::Model m = examples::geometry_variant(examples::bridge());
    for (auto& n : m.reaches[0].nodes) {
        if (n.type != fixture::BRIDGE_NODE) continue;
        std::vector<std::string>& f = n.family;
        f.push_back("       T");
        std::string encr;
        for (int k = 1; k <= 6; ++k) encr += field(k, 8);
        f.push_back(encr);
        // Three free-flow points and two submerged curves. These counts have to agree with the
        // pairs and curve headings pushed below, since nothing else in the lines marks where a
        // list ends.
        f.push_back(ifield(3) + ifield(2));
        f.push_back(ifield(1) + ifield(0) + field(0, 16) + field(96.5, 16));
        pairs(f, {{97, 0}, {100.25, 400}, {104.5, 2500}});
        // A curve's heading holds its number of points and its tailwater, here 2 points at 98.
        f.push_back(ifield(2) + field(98, 16));
        pairs(f, {{98, 0}, {101, 500}});
        f.push_back(ifield(3) + field(102, 16));
        pairs(f, {{102, 0}, {103, 300}, {105.75, 2000}});
    }
    return m;
}

} // namespace

TEST(TableFile, AGivenFamilyIsWrittenAsReadAndNotComputed) {
    const auto run = fendle_test::run_model(bridge_with_given_family());
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    // These counters are shared data that outlives the run, so they are read here before any other
    // run can change them.
    EXPECT_EQ(MWR_GEZO::data().to_do, 0) << "no family to compute";
    EXPECT_EQ(MWR_GEZO::data().done, 0);
    const auto t = run.table_file();
    ASSERT_EQ(t.nfam, 1);
    const auto& f = t.families[0];
    EXPECT_EQ(f.encr, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
    // The elevations are multiples of a quarter, which four decimals and 4-byte reals both hold
    // exactly. That is why the values can be compared with == after passing through text.
    EXPECT_EQ(f.felev, (std::vector<double>{97, 100.25, 104.5}));
    EXPECT_EQ(f.fflow, (std::vector<double>{0, 400, 2500}));
    EXPECT_EQ(f.a, 1) << "mode 1: option B";
    EXPECT_EQ(f.b, 1);
    EXPECT_EQ(f.famval, 96.5);
    ASSERT_EQ(t.ncurves, (std::vector<std::int32_t>{2}));
    ASSERT_EQ(f.curves.size(), 2u);
    EXPECT_EQ(f.curves[0].tw, 98.0);
    EXPECT_EQ(f.curves[1].elev, (std::vector<double>{102, 103, 105.75}));
    EXPECT_EQ(f.curves[1].flow, (std::vector<double>{0, 300, 2000}));
    // The bridge's record names the family; the node map agrees.
    ASSERT_EQ(t.nib, 1);
    EXPECT_EQ(table_file::image_i4(t.ibc[0], 1832), 1);
    EXPECT_EQ(table_file::image_i4(t.ibc[0], 1812), 5);
}

TEST(TableFile, TheCountOfGivenFamiliesGoesToTheMessageList) {
    const auto run = fendle_test::run_model(bridge_with_given_family());
    ASSERT_TRUE(run.finished());
    const std::string text =
        "1 Internal Boundary curve(s) have been read in and will not be recalculated";
    bool found = false;
    for (const auto& l : run.shown) {
        // Leading blanks are skipped, but the rest of the line has to match in full. A line that
        // is empty or all blanks gives npos, and substr would throw on it, so that test comes
        // first.
        const std::size_t first = l.find_first_not_of(' ');
        if (first != std::string::npos && l.substr(first) == text) found = true;
    }
    EXPECT_TRUE(found) << testing::PrintToString(run.shown);
}

TEST(TableFile, ItsNameReplacesTheFirstLetterOfTheInputsExtension) {
    // Only a dot in the last path component starts an extension: "runs/v1.2/model" gets ".c"
    // added, and its directory keeps its name. With several dots the last one counts, and an
    // extension that is empty or absent becomes "c".
    const std::pair<const char*, const char*> cases[] = {
        {"model.x01", "model.c01"},
        {"proj.g03", "proj.c03"},
        {"model", "model.c"},
        {"runs/v1.2/model", "runs/v1.2/model.c"},
        {"runs/v1.2/model.x07", "runs/v1.2/model.c07"},
        {"a.b.x12", "a.b.c12"},
        {"short.x", "short.c"},
        {"trailing.", "trailing.c"}};
    for (const auto& [input, table] : cases) EXPECT_EQ(table_file_name(input), table) << input;
}

namespace {

// A table of N points whose values tell point and column apart.
PropTableRecord numbered_table(int n, const std::string& station) {
    // Point i holds 10 i plus the column number, so point 5 runs from 51 to 57. With seven columns
    // no two cells share a value. The pilot-channel top and the slot are not set and keep their
    // defaults.
    PropTableRecord t;
    t.station = station;
    t.text = "Kept section";
    t.min_flow_elev = 100;
    t.start = 100.5;
    t.increment = 0.25;
    t.channel_length = 120;
    t.overbank_length = 90;
    t.min_ob_elev = 104;
    t.flow_table = 2;
    t.season_table = 3;
    t.loss_positive = 0.1f;
    t.loss_negative = 0.3f;
    t.npts = n;
    for (int i = 1; i <= n; ++i) {
        t.area(i, PT::CHANNEL) = Real(10 * i + 1);
        t.area(i, PT::OVERBANKS) = Real(10 * i + 2);
        t.storage(i) = Real(10 * i + 3);
        t.conveyance(i, PT::CHANNEL) = Real(10 * i + 4);
        t.conveyance(i, PT::OVERBANKS) = Real(10 * i + 5);
        t.top_width(i) = Real(10 * i + 6);
        t.alpha(i) = Real(10 * i + 7);
    }
    return t;
}

// The records of sections 1..N of the store, decoded.
std::vector<SectionRecord> written(const SectionTables& tables) {
    // A writer made without a unit gathers its bytes in memory, and take hands them over, so no
    // file is needed.
    TableWriter w;
    for (long k = 1; k <= tables.size(); ++k) tables.write(w, k);
    const std::vector<unsigned char> bytes = w.take();
    std::vector<SectionRecord> out;
    // Records differ in length and nothing separates them. The point count in a record's first
    // four bytes gives both the extent of its body and the start of the next record.
    for (std::size_t at = 0; at < bytes.size();) {
        SectionRecord r;
        const std::int32_t n = decode_section_points(bytes.data() + at);
        EXPECT_TRUE(decode_section_body(bytes.data() + at + 4, n, r)) << n;
        out.push_back(r);
        at += static_cast<std::size_t>(TBL::section_bytes(n));
        EXPECT_LE(at, bytes.size());
    }
    return out;
}

} // namespace

// The tables are kept as the records the file holds: a section's record carries its table's
// points and values, a table put again replaces the one before, and a section never computed
// has the record of an empty table.
TEST(TableFile, KeptTablesWriteTheRecordsOfTheirTables) {
    fendle_test::reset_all();
    SectionTables tables;
    tables.assign(3);
    // Section 1 is left without a table, section 2 gets one and section 3 gets two. The second
    // table of section 3 is the shorter, 2 points after 4, so rows kept from the first would show.
    tables.put(2, numbered_table(5, "2100"));
    tables.put(3, numbered_table(4, "2000"));
    tables.put(3, numbered_table(2, "1900"));
    const std::vector<SectionRecord> r = written(tables);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].npts, 0);
    EXPECT_EQ(r[0].station.str(), pad("", TBL::STATION_LENGTH));
    EXPECT_EQ(r[0].marker, TBL::MARKER);
    EXPECT_EQ(r[0].header(3), 3.4e38f) << "an empty table has no pilot-channel top";
    ASSERT_EQ(r[1].npts, 5);
    EXPECT_EQ(r[1].station.str(), pad("2100", TBL::STATION_LENGTH));
    EXPECT_EQ(r[1].text.str(), pad("Kept section", TBL::TEXT_LENGTH));
    // In order: minimum elevation for flow, start, pilot-channel top, slot, last useful elevation,
    // increment, channel length and overbank length. 3.4e38 stands for an unset value; it lies
    // just below the largest 4-byte real, so it is still finite.
    const float header[] = {100, 100.5f, 3.4e38f, 0, 3.4e38f, 0.25f, 120, 90};
    for (int h = 1; h <= TBL::HEADER_REALS; ++h) EXPECT_EQ(r[1].header(h), header[h - 1]) << h;
    for (int i = 1; i <= 5; ++i)
        for (int v = 1; v <= TBL::POINT_VALUES; ++v)
            EXPECT_EQ(r[1].value(i, v), float(10 * i + v)) << i << ", " << v;
    EXPECT_EQ(r[1].min_ob_elev, 104);
    EXPECT_EQ(r[1].flow_table, 2);
    EXPECT_EQ(r[1].season_table, 3);
    EXPECT_EQ(r[1].loss_positive, 0.1f);
    EXPECT_EQ(r[1].loss_negative, 0.3f);
    ASSERT_EQ(r[2].npts, 2);
    EXPECT_EQ(r[2].station.str(), pad("1900", TBL::STATION_LENGTH));
    // Sections count from 1, so 0 and 4 are the nearest numbers outside a store of three. Both
    // have to stop with a message that names the number and the store's size.
    for (long k : {0L, 4L})
        EXPECT_EQ(shell_test::fatal_lines([&] { tables.put(k, numbered_table(1, "1")); }),
                  (std::vector<std::string>{"Cross section " + std::to_string(k) +
                                            " lies beyond the 3 property tables"}));
}
