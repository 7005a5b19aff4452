// Cross-section property tables against closed-form hydraulics: a trapezoidal channel and a
// rectangular one whose walls may stand lower than the table's top, each wholly channel with one
// Manning n, run through the whole preprocessor and read back from the table file.
#include "fendle/property_table.hpp"
#include "tests/fendle/fendle_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double BOTTOM = 20, SIDE = 2, DEPTH = 10, INVERT = 100, N_VALUE = 0.03;

struct TableSettings {
    double start = INVERT, increment = 1;
    int increments = 10;
    bool closed_top = false;
};

// One reach of three equal trapezoidal sections 400 ft apart, banks at the section's ends.
fixture::Model trapezoid_model(const TableSettings& t, int sections = 3) {
    fixture::Model m;
    m.title = "Trapezoidal test channel";
    m.geometry_only = true;
    m.profiles = {{"PF 1", {{1000, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Test River";
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    const auto points = fixture::trapezoid(BOTTOM, SIDE, DEPTH, INVERT);
    for (int i = 0; i < sections; ++i) {
        const double len = i + 1 < sections ? 400 : 0;
        fixture::Node n = fixture::section(std::to_string(1000 - 400 * i), {len, len, len}, points,
                                           {{0, N_VALUE}}, 0, points.back().station);
        n.name = "XS " + std::to_string(i + 1);
        n.section.table_values[0] = t.start;
        n.section.table_values[1] = t.increment;
        n.section.table_number = t.increments;
        n.section.table_flag = t.closed_top;
        r.nodes.push_back(n);
    }
    return m;
}

// Closed-form properties of the trapezoid at water surface w.
struct Closed {
    double area, top_width, conveyance;
};
Closed closed_form(double w) {
    const double y = w - INVERT;
    const double area = (BOTTOM + SIDE * y) * y;
    const double perimeter = BOTTOM + 2 * y * std::sqrt(1 + SIDE * SIDE);
    const double conveyance = 1.486 / N_VALUE * area * std::pow(area / perimeter, 2.0 / 3.0);
    return {area, BOTTOM + 2 * SIDE * y, conveyance};
}

// Column numbers of a table point as the file holds it.
enum Column { CH_AREA, OB_AREA, STORAGE, CH_K, OB_K, TOP_WIDTH, ALPHA };

void expect_near_rel(double got, double want, double rel, const std::string& what) {
    EXPECT_NEAR(got, want, rel * std::max(1.0, std::abs(want))) << what;
}

} // namespace

TEST(PropertyTable, TrapezoidMatchesClosedFormAtEveryTableElevation) {
    const auto run = fendle_test::run_model(trapezoid_model({}));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto file = run.table_file();
    ASSERT_EQ(file.sections.size(), 3u);
    for (const auto& s : file.sections) {
        // N = 10 increments of 1 ft from 100: eleven points at 100, 101, ..., 110.
        ASSERT_EQ(s.npts, 11) << s.station;
        EXPECT_EQ(s.header[1], 100.0f) << "start";
        EXPECT_EQ(s.header[5], 1.0f) << "increment";
        EXPECT_GT(s.header[2], 1e38f) << "no pilot channel";
        EXPECT_EQ(s.header[3], 0.0f) << "no slot";
        EXPECT_GT(s.header[4], 1e38f) << "open section: no last useful elevation";
        EXPECT_NEAR(s.header[0], 100.0f, 0.02f) << "minimum elevation for flow: the invert";
        for (int j = 2; j <= s.npts; ++j) {
            const double w = INVERT + (j - 1);
            const Closed c = closed_form(w);
            const auto& p = s.points[std::size_t(j - 1)];
            const std::string at = s.station + " at " + std::to_string(w);
            expect_near_rel(p[CH_AREA], c.area, 1e-4, "area " + at);
            expect_near_rel(p[TOP_WIDTH], c.top_width, 1e-4, "top width " + at);
            expect_near_rel(p[CH_K], c.conveyance, 1e-3, "conveyance " + at);
            EXPECT_NEAR(p[ALPHA], 1.0, 1e-4) << at;
            EXPECT_EQ(p[OB_AREA], 0.0f) << at;
            EXPECT_EQ(p[OB_K], 0.0f) << at;
            EXPECT_EQ(p[STORAGE], 0.0f) << at;
        }
        EXPECT_EQ(s.points[0][CH_AREA], 0.0f) << "dry at the invert";
    }
    EXPECT_EQ(file.sections[0].header[6], 400.0f) << "channel reach length";
    EXPECT_EQ(file.sections[0].header[7], 400.0f) << "mean overbank length";
    EXPECT_EQ(file.sections[2].header[6], 0.0f);
    EXPECT_EQ(file.sections[0].text, std::string("XS 1") + std::string(28, ' '));
    EXPECT_EQ(file.sections[1].station, "600     ");
    // The node's loss coefficients for positive and negative flow.
    EXPECT_FLOAT_EQ(file.sections[0].loss_positive, 0.1f);
    EXPECT_FLOAT_EQ(file.sections[0].loss_negative, 0.3f);
}

TEST(PropertyTable, PointCountFollowsTheTableTopAndStopsAt120) {
    struct Case {
        TableSettings t;
        int points;
    };
    const Case cases[] = {
        {{100, 1, 10, false}, 11},      // S + N D reached exactly
        {{100, 0.5, 5, false}, 6},      // a shorter table
        {{100, 0.05, 200, false}, 120}, // more than 120 points asked for
    };
    for (const Case& c : cases) {
        const auto run = fendle_test::run_model(trapezoid_model(c.t, 2));
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        const auto file = run.table_file();
        for (const auto& s : file.sections) {
            EXPECT_EQ(s.npts, c.points)
                << "increment " << c.t.increment << " count " << c.t.increments;
            EXPECT_EQ(s.bytes, 100u + 28u * std::size_t(s.npts));
            // The last point's area is the closed form at its elevation S + (n - 1) D.
            const double w = c.t.start + (s.npts - 1) * c.t.increment;
            expect_near_rel(s.points.back()[CH_AREA], closed_form(w).area, 1e-4, "last area");
        }
    }
}

// A table record that gives no table of two rows or more, rising, stops the preprocessor
// before it writes a file the unsteady program would refuse: the lines name the section, the
// record and its three fields.
TEST(PropertyTable, ARecordThatGivesTheEngineNoTableStopsThePreprocessor) {
    struct Case {
        TableSettings t;
        std::string why;
    };
    const std::string no_steps = "The number of steps is below 1: a table needs at least two rows.";
    const std::string no_rise = "The stage step is not above 0 (and within 1.0E+06): the table's "
                                "rows would not rise.";
    const Case cases[] = {
        {{100, 2, 0, false}, no_steps},
        {{100, 1, -12, false}, no_steps},
        {{100, 0, 10, false}, no_rise},
        {{100, -1, 10, false}, no_rise},
        {{100, -1, 10, true}, no_rise}, // a closed top, whose loop ends at 120 rows otherwise
        {{2.0e6, 1, 10, false}, "The start elevation lies beyond +/-1.0E+06, where no river lies."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why + " " + std::to_string(c.t.increment));
        const auto run = fendle_test::run_model(trapezoid_model(c.t, 2));
        ASSERT_FALSE(run.finished());
        const std::vector<std::string> l = run.fatal_lines();
        ASSERT_EQ(l.size(), 6u) << testing::PrintToString(l);
        EXPECT_EQ(l[0], "Error!  The property table of the cross section");
        EXPECT_EQ(l[1], "at river station 1000 in reach Main of river Test River");
        EXPECT_EQ(l[2].rfind("Its property-table record, record ", 0), 0u) << l[2];
        EXPECT_NE(l[3].find("number of steps " + std::to_string(c.t.increments) + " (17-24)"),
                  std::string::npos)
            << l[3];
        EXPECT_EQ(l[4], c.why);
        EXPECT_EQ(l[5], "No property-table file was written.");
    }
}

TEST(PropertyTable, APilotChannelBelowTheStartTakesThePointAtTheChannelInvert) {
    TableSettings t;
    t.start = 101;
    t.increments = 5;
    auto m = trapezoid_model(t, 2);
    for (auto& n : m.reaches[0].nodes) {
        n.section.has_pilot = true;
        n.section.pilot = {97, 4, 0.03};
    }
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    for (const auto& s : run.table_file().sections) {
        EXPECT_EQ(s.header[2], 100.0f) << "pilot top: the channel invert";
        EXPECT_EQ(s.header[0], 97.0f) << "minimum elevation for flow: the pilot invert";
        // Point 1 at 100, then 101, 102, ..., 106.
        ASSERT_EQ(s.npts, 7);
        for (int j = 2; j <= s.npts; ++j)
            expect_near_rel(s.points[std::size_t(j - 1)][TOP_WIDTH],
                            closed_form(101 + (j - 2)).top_width, 1e-3, "top width");
    }
}

TEST(PropertyTable, ThePointElevationRuleOfReaders) {
    PropTableRecord t;
    t.start = 101;
    t.increment = 0.5;
    EXPECT_EQ(prop_point_elevation(t, 1), Real(101));
    EXPECT_EQ(prop_point_elevation(t, 3), Real(102));
    t.pilot_top = 100;
    EXPECT_EQ(prop_point_elevation(t, 1), Real(100));
    EXPECT_EQ(prop_point_elevation(t, 2), Real(101));
    EXPECT_EQ(prop_point_elevation(t, 4), Real(102));
}

TEST(PropertyTable, AClosedTopSectionIsCutWhereItIsFull) {
    TableSettings t;
    t.increments = 20;
    t.closed_top = true;
    const auto run = fendle_test::run_model(trapezoid_model(t, 2));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    for (const auto& s : run.table_file().sections) {
        ASSERT_GE(s.npts, 2);
        double a_max = 0;
        for (const auto& p : s.points) a_max = std::max<double>(a_max, p[CH_AREA] + p[OB_AREA]);
        const auto& last = s.points.back();
        // The table ends at the first point that reaches the greatest area ...
        EXPECT_EQ(last[CH_AREA] + last[OB_AREA], a_max);
        for (std::size_t j = 0; j + 1 < s.points.size(); ++j) {
            EXPECT_LT(s.points[j][CH_AREA] + s.points[j][OB_AREA], a_max) << j;
            // ... and no conveyance above the full section's.
            EXPECT_LE(s.points[j][CH_K] + s.points[j][OB_K], last[CH_K] + last[OB_K]) << j;
        }
        // The top of the ground is 110: the table reaches at most 2 ft above it.
        const double last_elevation = INVERT + (s.npts - 1);
        EXPECT_LE(last_elevation, 112);
        EXPECT_FLOAT_EQ(s.header[4], float(std::min(last_elevation, 112.0)));
        EXPECT_FLOAT_EQ(s.header[3], float(double(last[CH_AREA] + last[OB_AREA]) * 62.4 / 42e6));
    }
}

TEST(PropertyTable, RoughnessTableIndicesNameTheFirstTableCoveringTheNode) {
    // Flow-factor tables over nodes 1-2 and 2-4, seasonal tables over nodes 3-3 and 1-4.
    fixture::Model m = trapezoid_model({}, 4);
    m.friction.flow_factors = true;
    m.friction.seasonal = true;
    m.factor_tables[0] = {{1, 2, {{0, 1}, {5000, 0.9}}}, {2, 4, {{0, 1}, {5000, 0.8}}}};
    m.season_tables[0] = {{3, 3, {{1, 1, 1.0}, {12, 31, 1.1}}},
                          {1, 4, {{1, 1, 1.0}, {12, 31, 1.2}}}};
    const auto run = fendle_test::run_model(m);
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    const auto file = run.table_file();
    ASSERT_EQ(file.sections.size(), 4u);
    const int flow[] = {1, 1, 2, 2}, season[] = {2, 2, 1, 2};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(file.sections[k].flow_table, flow[k]) << "node " << k + 1;
        EXPECT_EQ(file.sections[k].season_table, season[k]) << "node " << k + 1;
    }
}

TEST(PropertyTable, APilotChannelNotBelowTheChannelInvertIsIgnored) {
    struct Case {
        double start, pilot_invert;
    };
    // A pilot at the invert, one above it, and a table that starts below the channel invert.
    for (const Case c : {Case{101, 100}, Case{101, 100.5}, Case{99, 97}}) {
        TableSettings t;
        t.start = c.start;
        t.increments = 4;
        auto m = trapezoid_model(t, 2);
        for (auto& n : m.reaches[0].nodes) {
            n.section.has_pilot = true;
            n.section.pilot = {c.pilot_invert, 4, 0.03};
        }
        const auto run = fendle_test::run_model(m);
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        for (const auto& s : run.table_file().sections) {
            EXPECT_GT(s.header[2], 1e38f) << c.start << " " << c.pilot_invert;
            EXPECT_EQ(s.npts, 5) << "points from the start only";
        }
    }
}

// A rectangle 10 ft wide whose walls stand lower than the table's top: above the walls the
// ground line rises vertically at the section's ends, so every point has the rectangle's closed
// form, also the points just above the walls' tops.
TEST(PropertyTable, RectangleMatchesClosedFormAboveItsWalls) {
    constexpr double WIDTH = 10;
    struct Case {
        double wall, start, increment;
        int increments;
    };
    for (const Case c : {Case{8, INVERT + 0.0004, 1, 10}, Case{3, INVERT, 0.5, 20}}) {
        TableSettings t;
        t.start = c.start;
        t.increment = c.increment;
        t.increments = c.increments;
        fixture::Model m = trapezoid_model(t, 2);
        for (fixture::Node& n : m.reaches[0].nodes) {
            n.section.lists = {
                {{0, INVERT + c.wall}, {0, INVERT}, {WIDTH, INVERT}, {WIDTH, INVERT + c.wall}}};
            n.section.bank_right = WIDTH;
        }
        const auto run = fendle_test::run_model(m);
        ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
        int above = 0;
        for (const auto& s : run.table_file().sections) {
            ASSERT_EQ(s.npts, c.increments + 1) << s.station;
            for (int j = 1; j <= s.npts; ++j) {
                const double y = c.start + (j - 1) * c.increment - INVERT;
                if (y <= 0) continue; // dry at the invert
                const double area = WIDTH * y;
                const double k =
                    1.486 / N_VALUE * area * std::pow(area / (WIDTH + 2 * y), 2.0 / 3.0);
                const auto& p = s.points[std::size_t(j - 1)];
                const std::string at =
                    "walls " + std::to_string(c.wall) + " depth " + std::to_string(y);
                expect_near_rel(p[CH_AREA], area, 1e-4, "area " + at);
                expect_near_rel(p[TOP_WIDTH], WIDTH, 1e-4, "top width " + at);
                expect_near_rel(p[CH_K], k, 1e-3, "conveyance " + at);
                EXPECT_NEAR(p[ALPHA], 1.0, 1e-4) << at;
                EXPECT_EQ(p[OB_AREA], 0.0f) << at;
                EXPECT_EQ(p[OB_K], 0.0f) << at;
                if (y > c.wall) ++above;
            }
        }
        EXPECT_GE(above, 4) << "points above the walls";
    }
}
