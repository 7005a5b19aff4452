// Cross-section records: the point lists and their checks, Manning n data, levees and banks,
// obstructions and blocked ranges, rating curves, ineffective areas, flow-distribution requests,
// ice, pier debris, pilot channels, property-table parameters, and the room of every list.
#include "input/read_sections.hpp"
#include "read_harness.hpp"

#include <gtest/gtest.h>

namespace {

using fixture::Model;
using fixture::Point;

// Small fixture models are written out as input text and read back, and the tests then compare
// either the message lines of a refused read or the values stored in MOD_DATA. The section under
// test goes in as the first of its model, so it is number 1 in the tables. Where a test needs text
// that disagrees with its model, it changes the declared sizes or overwrites one field before
// reading. MOD_DATA is shared by all reads, so its values are checked straight after the read that
// filled them. The last test calls READ_TRF directly on its own arrays.
const std::string LOCATION = " at river station 100      in reach Upper";

using reading::one_section;

// The banks stay at 0 and 40 whatever the points are. A list that ends at station 20 therefore has
// its right bank beyond its last point, and the reader accepts that, so the point tests can use
// short lists. A test that needs other banks or n values overwrites them afterwards.
fixture::Section plain(std::vector<Point> points) {
    fixture::Section x;
    x.lists = {std::move(points)};
    x.n = {{0, 0.04}};
    x.bank_left = 0;
    x.bank_right = 40;
    return x;
}

// Returns the message lines of the read. An empty result means that the points were accepted,
// which is how the passing cases below are checked.
std::vector<std::string> point_list_lines(std::vector<Point> points) {
    return reading::read_model(one_section(plain(std::move(points)))).lines();
}

TEST(PointLists, StationsMustNotFallAndAPointMustNotRepeat) {
    // Point 3 falls back from station 10 to 9. The number line gives those two stations, the
    // previous one first, and not a station with its elevation.
    EXPECT_EQ(point_list_lines({{0, 10}, {10, 5}, {9, 6}, {20, 10}}),
              (std::vector<std::string>{"The GUI sent the station/elevation points out of order.",
                                        LOCATION, "     10.00       9.00", ""}));
    // Here the number line is the station and elevation of the repeated point. It stands before
    // the location, whereas the out-of-order message has it after, so the order of the lines
    // matters in both comparisons.
    EXPECT_EQ(
        point_list_lines({{0, 10}, {10, 5}, {10, 5}, {20, 10}}),
        (std::vector<std::string>{"The GUI sent the same station/elevation point twice.",
                                  "     10.00      5.00", LOCATION, std::string(REVIEW_LINE)}));
}

TEST(PointLists, AWallThatGoesUpAndDownAtOneStationIsRefused) {
    // The fourth line lists the three points of the wall as station and elevation pairs: 5 up to
    // 10, then down to 2, all at station 0.
    const std::vector<std::string> up_down{
        "The GUI sent a vertical wall that has no width.",
        "The wall goes up and then down (or down and up) without moving sideways.",
        "",
        "      0.00      5.00      0.00     10.00      0.00      2.00",
        "",
        "The computational engine cannot handle this situation.",
        "Please remove a point, or add a horizontal spacing.",
        "If this cross section is an internal boundary (bridge, culvert, etc.),",
        "examine the deck and piers for coding mistakes.",
        LOCATION};
    EXPECT_EQ(point_list_lines({{0, 5}, {0, 10}, {0, 2}, {20, 10}}), up_down);
    // The mirrored wall falls from 10 to 2 and rises to 5. The extra point at -5 puts it inside
    // the list, so the check has to work away from the first point too.
    auto down_up = point_list_lines({{-5, 12}, {0, 10}, {0, 2}, {0, 5}, {20, 10}});
    // Stops the test if the message has another length, since the next line indexes into it.
    ASSERT_EQ(down_up.size(), 10u);
    EXPECT_EQ(down_up[3], "      0.00     10.00      0.00      2.00      0.00      5.00");
    // Walls that only rise or only fall are sections like any other.
    EXPECT_TRUE(
        point_list_lines({{0, 10}, {0, 5}, {0, 2}, {20, 2}, {20, 6}, {20, 8}, {20, 10}}).empty());
}

TEST(PointLists, SevenHundredFiftyPointsFitAndOneMoreIsNamed) {
    // Stations rise by 1 and elevations cycle from 10 down to 4, so no point repeats and no wall
    // forms. The number of points is then the one thing that can be refused.
    auto many = [](int n) {
        std::vector<Point> p;
        for (int i = 0; i < n; ++i) p.push_back({double(i), 10.0 - (i % 7)});
        return p;
    };
    EXPECT_TRUE(point_list_lines(many(750)).empty());
    // The message gives the excess and not the total: 751 points against room for 750 prints 1.
    EXPECT_EQ(point_list_lines(many(751)),
              (std::vector<std::string>{" The GUI sent a cross section with    1 too many points",
                                        LOCATION, "", std::string(REVIEW_LINE)}));
}

TEST(PointLists, AnEmptyListTakesOneRecordAndASecondListIsCheckedOnItsOwn) {
    fixture::Section x = plain({{0, 10}, {10, 5}, {20, 10}});
    // The second list starts where the first ends; the third is empty.
    x.lists.push_back({{20, 10}, {25, 12}});
    // An empty list still counts as a list, so XS_NLINE below is 3, but it takes no place among
    // the points.
    x.lists.push_back({});
    const auto r = reading::read_model(one_section(x));
    // The streamed text is evaluated only when the assertion fails, so at(0) is not reached after
    // a good read, which leaves no lines.
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& m = MOD_DATA;
    EXPECT_EQ(m.XS_NLINE(1), 3);
    // List 1 holds points 1 to 3, so list 2 holds 4 and 5. The point (20, 10) ends one list and
    // starts the next without counting as a repeat, because the comparison starts afresh with each
    // list.
    EXPECT_EQ(m.XS_SE_RANGE(1)(SE_RANGE::FIRST, 2), 4);
    EXPECT_EQ(m.XS_SE_RANGE(1)(SE_RANGE::LAST, 2), 5);
    // An empty list is stored as 0 to -1, so a loop from FIRST to LAST runs no times.
    EXPECT_EQ(m.XS_SE_RANGE(1)(SE_RANGE::FIRST, 3), 0);
    EXPECT_EQ(m.XS_SE_RANGE(1)(SE_RANGE::LAST, 3), -1);
    // The next section's points follow directly.
    EXPECT_EQ(m.XS_SE_RANGE(2)(SE_RANGE::FIRST, 1), 6);
}

TEST(PointLists, PointsBeyondTheDeclaredTotalStopWithTheLimitNamed) {
    std::vector<Point> p;
    // 210 points stay under the 750 allowed in one section, so the total over all sections is what
    // stops this read.
    for (int i = 0; i < 210; ++i) p.push_back({double(i), 10.0 - (i % 3)});
    const Model m = one_section(plain(p));
    // The sizes are taken from the model and then changed, so that the totals declared in the text
    // disagree with the points that follow.
    fixture::Sizes s = fixture::sizes_of(m);
    s.SE = 0; // room for the margin of 200 points only
    const auto r = reading::read_texts(fixture::write_model(m, s).text());
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{
                  " An error occured while reading station/elevation data", LOCATION, "",
                  std::string(REVIEW_LINE),
                  " The file gives 210 station/elevation points of all sections (SE); there is "
                  "room for 200"}));
}

// A section with every optional block.
fixture::Section full_section() {
    fixture::Section x = plain({{0, 12}, {5, 10}, {10, 5}, {30, 5}, {35, 10}, {40, 12}});
    x.n = {{0, 0.06}, {10, 0.035}, {30, 0.05}};
    x.bank_left = 10;
    x.bank_right = 30;
    x.levee_left = {true, 5, 11.5};
    // Not defined, yet given a station and an elevation, to show which of the two survives the
    // read.
    x.levee_right = {false, 36, 11};
    // The two entries without a top stand on either side of the one with a top, so splitting them
    // into two lists has to close the gap.
    x.obstructions = {{0, 3, fixture::NO_TOP}, {33, 36, 11.0}, {37, 40, fixture::NO_TOP}};
    x.rating = {{5, 0}, {7.5, 300}};
    x.rating_lower = true;
    x.ineffective = {{0, 10, 9.5, false}, {30, 40, 9.0, true}};
    x.flow_distribution = true;
    x.slices[0] = 3;
    x.slices[1] = 10;
    x.slices[2] = 4;
    x.has_ice = true;
    x.ice.thickness[0] = 0;
    x.ice.thickness[1] = 0.5;
    x.ice.thickness[2] = 3.4e38;
    x.ice.n[1] = 0.02;
    x.ice.jam_section = true;
    x.has_debris = true;
    x.debris = {{12, 1.5, 4, 9}, {28, 1.5, 4, 9.5}};
    x.has_pilot = true;
    x.pilot = {4.5, 6, 0.03};
    x.table_flag = true;
    x.table_values[0] = 0.5;
    x.table_values[1] = 12.5;
    x.table_number = 40;
    return x;
}

TEST(SectionRecords, EveryBlockReachesTheSectionsRecords) {
    Model m = one_section(full_section());
    m.geometry_only = true; // the property-table record is read
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& d = MOD_DATA;

    const MannRangeRecord& n = d.XS_MANN_RANGE(1);
    EXPECT_EQ(n(MANN_RANGE::FIRST), 1);
    EXPECT_EQ(n(MANN_RANGE::COUNT), 3);
    // HEIGHTS and VERT_TBL are 0 when n varies by station alone. A section with vertical variation
    // has the number of its table in VERT_TBL instead.
    EXPECT_EQ(n(MANN_RANGE::HEIGHTS), 0);
    EXPECT_EQ(n(MANN_RANGE::VERT_TBL), 0);
    EXPECT_EQ(d.MANN_N(2), Real(0.035));
    EXPECT_EQ(d.MANN_STA(3), Real(30));

    const LeveeRecord& lv = d.XS_LEVEE(1)(1);
    EXPECT_TRUE(bool(lv.L_DEFINED));
    EXPECT_EQ(lv.L_STA, Real(5));
    EXPECT_EQ(lv.L_ELEV_IN, Real(11.5));
    EXPECT_FALSE(bool(lv.R_DEFINED));
    // The station of the undefined levee is kept as given, 36, while its elevation of 11 is
    // dropped for UNSET. Code that uses the station must look at R_DEFINED first.
    EXPECT_EQ(lv.R_STA, Real(36));
    EXPECT_EQ(lv.R_ELEV_IN, UNSET); // no levee: no elevation
    EXPECT_EQ(d.XS_BANK_L(1), Real(10));
    EXPECT_EQ(d.XS_BANK_R(1), Real(30));

    // Triples without a top are blocked ranges, the others obstructions, each in input order.
    const CLIP_LIST& blocked = d.XS_CLIP_OWN(1);
    EXPECT_TRUE(bool(blocked.PRESENT));
    // Of the three entries, 0 to 3 and 37 to 40 have no top. The second of them becomes entry 2
    // here although it was third in the input.
    EXPECT_EQ(blocked.N, 2);
    EXPECT_EQ(blocked.FROM(2), Real(37));
    EXPECT_EQ(blocked.TO(2), Real(40));
    const BlockRecord& ob = d.XS_BLOCK(1);
    EXPECT_TRUE(bool(ob.PRESENT));
    EXPECT_EQ(ob.COUNT, 1);
    EXPECT_EQ(ob.FROM(1), Real(33));
    EXPECT_EQ(ob.TOP(1), Real(11));
    // The list the section does not fill is not in use.
    EXPECT_FALSE(bool(d.XS_CLIP(1).PRESENT));

    // XS_RC_IDX leads from a section to its row in XS_RATING_TBL, and 0 means that the section has
    // no rating curve.
    EXPECT_EQ(d.XS_RC_IDX(1), 1);
    EXPECT_EQ(d.XS_RC_IDX(2), 0);
    const XsRatingRecord& rc = d.XS_RATING_TBL(1);
    EXPECT_EQ(rc.NPT, 2);
    EXPECT_TRUE(bool(rc.PRESENT));
    EXPECT_TRUE(bool(rc.LOWER_LIMIT));
    EXPECT_EQ(rc.STAGE(2), Real(7.5));
    EXPECT_EQ(rc.FLOW(2), Real(300));

    const IneffRecord& in = d.XS_INEFF(1);
    EXPECT_TRUE(bool(in.PRESENT));
    EXPECT_EQ(in.COUNT, 2);
    EXPECT_EQ(in.RIGHT(2), Real(40));
    EXPECT_EQ(in.ELEV(2), Real(9));
    EXPECT_FALSE(bool(in.PERMANENT(1)));
    EXPECT_TRUE(bool(in.PERMANENT(2)));
    // Places past COUNT hold UNSET and not 0, since 0 could be a real elevation. A section without
    // ineffective areas has the same filling from place 1 on.
    for (int i = 3; i <= INEFF_MAX; ++i) EXPECT_EQ(in.ELEV(i), UNSET);
    EXPECT_FALSE(bool(d.XS_INEFF(2).PRESENT));
    EXPECT_EQ(d.XS_INEFF(2).ELEV(1), UNSET);

    // Flow distribution by slice counts.
    EXPECT_EQ(d.QD_SET(1, 1), 1);
    // The three slice counts of the fixture, 3, 10 and 4, go to places 2 to 4 in their input
    // order.
    EXPECT_EQ(d.QD_SET(2, 1), 3);
    EXPECT_EQ(d.QD_SET(3, 1), 10);
    EXPECT_EQ(d.QD_SET(4, 1), 4);
    EXPECT_EQ(d.QD_SET(5, 1), 2);
    // Its results take 33 rows.
    EXPECT_EQ(d.NODE(2).result_offset - d.NODE(1).result_offset, 33);

    // Ice thicknesses 0, 0.5 and 3.4e38: ice in the channel only.
    const IceRecord& ice = d.XS_ICE(1);
    EXPECT_TRUE(bool(ice.ICE_PRESENT));
    EXPECT_FALSE(bool(ice.ICE_IN(1)));
    EXPECT_TRUE(bool(ice.ICE_IN(2)));
    EXPECT_FALSE(bool(ice.ICE_IN(3)));
    // The channel is the second of three in the fixture and in ICE_IN, but its thickness and n are
    // found at index 3 of ICE_THICK and ICE_N. The two kinds of index must not be mixed.
    EXPECT_EQ(ice.ICE_THICK(3), Real(0.5));
    EXPECT_EQ(ice.ICE_N(3), Real(0.02));
    EXPECT_EQ(ice.ICE_SG, Real(0.916));
    EXPECT_TRUE(bool(ice.ICE_JAM));
    EXPECT_FALSE(bool(d.XS_ICE(2).ICE_PRESENT));

    // The first word is the row in DEBRIS_TBL. The second is a logical value kept in an integer
    // word, so it is converted before it is tested.
    EXPECT_EQ(d.XS_DEBRIS(1)(1), 1);
    EXPECT_TRUE(bool(L4::from_word(d.XS_DEBRIS(1)(2))));
    const DebrisRecord& db = d.DEBRIS_TBL(1);
    EXPECT_TRUE(bool(db.DEBRIS_PRESENT));
    EXPECT_EQ(db.NPIER, 2);
    EXPECT_EQ(db.CENTRE(2), Real(28));
    // The third number of a debris entry arrives unchanged: 4 in the fixture is 4 here.
    EXPECT_EQ(db.HALF_WIDTH(2), Real(4));
    EXPECT_EQ(db.DEBRIS_ELEV(2), Real(9.5));

    const PilotRecord& pilot = d.XS_PILOT(1);
    EXPECT_TRUE(bool(pilot.PILOT_PRESENT));
    EXPECT_EQ(pilot.PILOT_INVERT, Real(4.5));
    EXPECT_EQ(pilot.PILOT_WIDTH, Real(6));
    EXPECT_EQ(pilot.PILOT_N, Real(0.03));

    const HydTblRecord& table = d.XS_HYD_TBL(1);
    EXPECT_TRUE(bool(table.TABLE_FLAG));
    EXPECT_EQ(table.V1, Real(0.5));
    EXPECT_EQ(table.V2, Real(12.5));
    EXPECT_EQ(table.TABLE_NO, 40);
}

TEST(SectionRecords, ManningDataOfTwentyValuesNoneGivenAndAVerticalTable) {
    fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    x.n.clear();
    // Twenty values are the most a section may have. They run from 0.03 at station 0 to 0.049 at
    // station 38.
    for (int i = 0; i < 20; ++i) x.n.push_back({2.0 * i, 0.03 + 0.001 * i});
    fixture::Section none = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    none.n.clear();
    fixture::Section vertical = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    vertical.vertical.stations = {0, 10, 30};
    vertical.vertical.rows = {5, 8, 12};
    vertical.vertical.n = {{0.08, 0.07, 0.06}, {0.04, 0.035, 0.03}, {0.08, 0.07, 0.06}};
    Model m = one_section(x);
    fixture::Node n2 = m.reaches[0].nodes[0];
    n2.station = "75";
    n2.section = none;
    fixture::Node n3 = n2;
    n3.station = "60";
    n3.section = vertical;
    // Both nodes go in directly after the first, which makes them sections 2 and 3. Their Manning
    // entries then follow on in the shared lists: 1 to 20, then 21, then 22 to 24.
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 1, {n2, n3});
    const auto r = reading::read_model(m);
    ASSERT_TRUE(r.read()) << r.lines().at(0);
    const ModData& d = MOD_DATA;
    EXPECT_EQ(d.XS_MANN_RANGE(1)(MANN_RANGE::COUNT), 20);
    EXPECT_EQ(d.MANN_N(20), Real(0.049));
    // No Manning data: one entry at -1e38 with n 1.0.
    EXPECT_EQ(d.XS_MANN_RANGE(2)(MANN_RANGE::FIRST), 21);
    EXPECT_EQ(d.XS_MANN_RANGE(2)(MANN_RANGE::COUNT), 1);
    EXPECT_EQ(d.MANN_STA(21), Real(-1.0e38));
    EXPECT_EQ(d.MANN_N(21), Real(1));
    // Vertical variation: the stations in the Manning lists, rows and grid in the table.
    EXPECT_EQ(d.XS_MANN_RANGE(3)(MANN_RANGE::FIRST), 22);
    EXPECT_EQ(d.XS_MANN_RANGE(3)(MANN_RANGE::VERT_TBL), 1);
    EXPECT_EQ(d.MANN_STA(23), Real(10));
    const MannVertRecord& t = d.MANN_VERT_TBL(1);
    EXPECT_EQ(t.NSTA, 3);
    EXPECT_EQ(t.ROWS, 3);
    EXPECT_EQ(t.KEY(3), Real(12));
    EXPECT_EQ(t.ROW(2, 2), Real(0.035)); // row 2 (8 ft), station 2
    // The fixture lists n by station and then by row, while the table is indexed by row and then
    // by station. Row 3 of station 1 is 0.06; with the indices swapped it would be 0.08.
    EXPECT_EQ(t.ROW(3, 1), Real(0.06));
}

TEST(SectionRecords, MoreThanTwentyManningValuesStopWithTheTwoLineMessage) {
    fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    x.n.clear();
    for (int i = 0; i < 21; ++i) x.n.push_back({2.0 * i, 0.04});
    // This stop has a form of its own: station and reach stand alone on the second line, without
    // the usual location wording or the closing line.
    EXPECT_EQ(reading::read_model(one_section(x)).lines(),
              (std::vector<std::string>{"The GUI sent more than 20 Mannings N stations and values",
                                        "100      Upper"}));
}

TEST(SectionRecords, AManningNOfZeroOrLessIsRefused) {
    const std::string manning =
        " An error occured while reading the Mannings N information at a cross section";
    fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    // The zero is the second of three values, and the message counts from 1, so it names value 2.
    x.n = {{0, 0.06}, {10, 0}, {30, 0.06}};
    EXPECT_EQ(reading::read_model(one_section(x)).lines(),
              (std::vector<std::string>{manning, LOCATION, std::string(REVIEW_LINE),
                                        " Manning n value 2 is     0.0000; an n value must be "
                                        "greater than 0"}));
    x.n = {{0, -0.04}};
    EXPECT_EQ(reading::read_model(one_section(x)).lines().at(3),
              " Manning n value 1 is    -0.0400; an n value must be greater than 0");
    // The section is built anew because the negative n left in it would stop the read under the
    // Manning heading, before the pilot channel's n of 0 could be reported.
    x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    x.has_pilot = true;
    x.pilot = {4, 5, 0};
    EXPECT_EQ(reading::read_model(one_section(x)).lines().at(0),
              " An error occured while reading pilot channel at a cross section");
}

// A typo that puts a value beyond any river (an elevation of -9e9 ft) is refused once the model
// is read, naming the river, reach, station and value.
TEST(ValueRanges, ElevationsStationsAndFlowsBeyondAnyRiverAreRefused) {
    const fixture::Written w =
        fixture::write_model(one_section(plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}})));
    // Gives the index, from 0, of the first line that begins with the text. If none does, the test
    // is marked as failed and 0 is returned so that the lambda still has a value.
    auto line_of = [&](const std::string& start) {
        for (std::size_t i = 0; i < w.lines.size(); ++i)
            if (w.lines[i].rfind(start, 0) == 0) return int(i);
        ADD_FAILURE() << "no line starts with \"" << start << "\"";
        return 0;
    };
    const int points = line_of("     0.0    12.0    10.0     5.0");
    const int flows = line_of("   500.0       1");
    // Unlike LOCATION, this wording adds the river and does not pad the station to eight columns.
    const std::string where = " at river station 100 in reach Upper of river Test River";
    struct Case {
        int line, column;
        std::string field, says;
    };
    // Fields are eight columns wide and points are station and elevation pairs. Column 9 is thus
    // the second field, the elevation of point 1, and column 49 the seventh, the station of point
    // 4. A station of 1.01E+06 still lies right of point 3, so the order check passes and the
    // range check has to catch it.
    const Case cases[] = {
        {points, 9, "    -9e9",
         " The elevation of point 1 is -9.0000E+09; values beyond +/-1.0E+06 are refused"},
        {points, 49, "1.01E+06",
         " The station of point 4 is 1.0100E+06; values beyond +/-1.0E+06 are refused"},
        {flows, 1, " 2.0E+09",
         " The flow of profile 1 is 2.0000E+09; values beyond +/-1.0E+09 are refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto lines =
            reading::read_texts(reading::with_field(w, c.line, c.column, c.field)).lines();
        EXPECT_EQ(lines,
                  (std::vector<std::string>{" A value of the input file lies beyond any river",
                                            where, c.says, std::string(REVIEW_LINE)}));
    }
    // Values just within the limits are read.
    EXPECT_TRUE(reading::read_texts(reading::with_field(w, points, 49, " 999999.")).read());
    EXPECT_TRUE(reading::read_texts(reading::with_field(w, flows, 1, " 9.9E+08")).read());
}

TEST(SectionRecords, ListsBeyondTheirRoomStopWithTheLimitNamed) {
    struct Case {
        const char* what;
        fixture::Section section;
        std::string first, limit;
    };
    // Obstructions and blocked ranges come from the same input block, so both cases below share
    // this heading although their limits differ.
    const std::string ranges =
        " An error occured while reading the encroachment or clipping block information";
    std::vector<Case> cases;
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        // The areas are all alike, since their number alone decides. The cases that follow
        // likewise go one past their room with otherwise ordinary values.
        for (int i = 0; i < 11; ++i) x.ineffective.push_back({0, 10, 9, false});
        cases.push_back({"ineffective", x,
                         " An error occured while reading the ineffective flow information",
                         " The file gives 11 ineffective areas in one section; there is room for "
                         "10"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        for (int i = 0; i < 27; ++i) x.obstructions.push_back({0, 1, 11});
        cases.push_back({"obstructions", x, ranges,
                         " The file gives 27 obstructions in one section; there is room for 26"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        // Entries without a top count against the room for blocked ranges, 227, and not against
        // the 26 places for obstructions.
        for (int i = 0; i < 228; ++i) x.obstructions.push_back({0, 1, fixture::NO_TOP});
        cases.push_back({"blocked", x, ranges,
                         " The file gives 228 blocked ranges in one section; there is room for "
                         "227"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        for (int i = 0; i < 51; ++i) x.rating.push_back({5.0 + i, 10.0 * i});
        cases.push_back({"rating", x,
                         " An error occured reading the inline rating curve information at a "
                         "cross section",
                         " The file gives 51 points in a section rating curve; there is room for "
                         "50"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        x.has_debris = true;
        x.debris.assign(126, {20, 1, 2, 8});
        cases.push_back({"debris", x,
                         " An error occured while reading pier debris at a cross section",
                         " The file gives 126 piers with debris in one section; there is room "
                         "for 125"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        x.lists.assign(4, x.lists[0]);
        cases.push_back({"lists", x,
                         " An error occured while reading the number of sections at cross "
                         "section",
                         " The file gives 4 point lists in one section; there is room for 3"});
    }
    {
        fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
        // The switch is needed, because without it no request is read and the stations would not
        // be counted.
        x.flow_distribution = true;
        // The last station is 601 * 0.05 = 30.05, inside the section's 0 to 40, so the count is
        // the only thing wrong.
        for (int i = 0; i < 602; ++i) x.distribution_stations.push_back(i * 0.05);
        cases.push_back({"distribution", x,
                         " An error occured while reading the flow distribution information",
                         " The file gives 602 flow-distribution stations in one section; there "
                         "is room for 601"});
    }
    for (const Case& c : cases)
        EXPECT_EQ(reading::read_model(one_section(c.section)).lines(),
                  (std::vector<std::string>{c.first, LOCATION, std::string(REVIEW_LINE), c.limit}))
            << c.what;
}

TEST(SectionRecords, ManningValuesBeyondTheDeclaredTotalStopWithTheLimitNamed) {
    const Model m = one_section(full_section());
    fixture::Sizes s = fixture::sizes_of(m);
    // The section gives 3 values. The room equals the declared 2 exactly, without a margin such as
    // the 200 spare points of the station/elevation lists.
    s.MANN = 2;
    const auto r = reading::read_texts(fixture::write_model(m, s).text());
    EXPECT_EQ(r.lines().at(3),
              " The file gives 3 Manning n values of all sections (MANN); there is room for 2");
}

TEST(SectionRecords, ARecordThatCannotBeReadNamesItsBlockAndTheSection) {
    Model m = one_section(full_section());
    // The property-table record is read in such a run and not in a steady one, so the last case
    // needs this to meet its damaged field.
    m.geometry_only = true;
    const fixture::Written w = fixture::write_model(m);
    struct Case {
        const char* mark;
        int column;
        std::string text;
    };
    const Case cases[] = {
        {"lists", 1, " An error occured while reading the number of sections at cross section"},
        {"manning", 1,
         " An error occured while reading the Mannings N information at a cross section"},
        {"banks", 33,
         " An error occured reading the levee, channel stations, and/or flow distribution flag"},
        {"ranges", 1,
         " An error occured while reading the encroachment or clipping block information"},
        {"rating", 1,
         " An error occured reading the inline rating curve information at a cross section"},
        {"ineffective", 9, " An error occured while reading the ineffective flow information"},
        {"distribution", 1, " An error occured while reading the flow distribution information"},
        {"ice", 9, " An error occured while reading the ice information at a cross section"},
        {"debris", 1, " An error occured while reading pier debris at a cross section"},
        {"pilot", 17, " An error occured while reading pilot channel at a cross section"},
        {"table", 17,
         " An error occured while reading the hydraulic table information at a cross section"},
    };
    // Each pass damages one field of the same good text, so the blocks before it read normally and
    // the heading must be that of the damaged block.
    for (const Case& c : cases) {
        // The marks hold line indexes from 0, while the message counts lines from 1, hence the
        // line + 1 below. A mark that was not written makes at() throw, so a block cannot drop out
        // of the test unnoticed.
        const int line = w.marks.at(std::string("node 1 ") + c.mark);
        const auto r = reading::read_texts(reading::with_field(w, line, c.column, "  bad?  "), "",
                                           {true, false});
        SCOPED_TRACE(c.mark);
        reading::expect_unreadable_field(r.lines(), {c.text, LOCATION, std::string(REVIEW_LINE)},
                                         line + 1, c.column);
    }
}

TEST(SectionRecords, WithoutTheFlowDistributionSwitchNoRequestIsRead) {
    fixture::Section x = plain({{0, 12}, {10, 5}, {30, 5}, {40, 12}});
    const auto r = reading::read_model(one_section(x));
    ASSERT_TRUE(r.read());
    // The section leaves the switch off, and the count of requests in use stays 0.
    EXPECT_EQ(MOD_DATA.read(RCNT::Q_DIST_USED), 0);
    // A steady run reads no property-table record.
    EXPECT_FALSE(bool(MOD_DATA.XS_HYD_TBL(1).TABLE_FLAG));
    EXPECT_EQ(MOD_DATA.XS_HYD_TBL(1).TABLE_NO, 0);
}

TEST(PointLists, ASectionWithPiersSharesTheDeckLineOfItsFace) {
    Vec1<SeRangeRecord> sections(3);
    Vec1<Fix2<std::int32_t, 2, 2>> piers(2);
    sections(3)(SE_RANGE::FIRST, 2) = 41;
    sections(3)(SE_RANGE::LAST, 2) = 57;
    piers(2)(SE_RANGE::FIRST, 1) = 7;
    // Section 3 and pier entry 2 have different numbers on purpose of the check: a mix-up of the
    // two indices would not give 41 and 57.
    READ_TRF(SizeRecord{}, 3, 2, sections, piers);
    EXPECT_EQ(piers(2)(SE_RANGE::FIRST, 2), 41);
    EXPECT_EQ(piers(2)(SE_RANGE::LAST, 2), 57);
    // Only the second line is copied from the section; the first line of the pier entry keeps its
    // own start.
    EXPECT_EQ(piers(2)(SE_RANGE::FIRST, 1), 7);
}

} // namespace
