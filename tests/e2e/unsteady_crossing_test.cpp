// Two basins joined by culverts under a road, run as a user runs them (geometry preprocessor,
// unsteady program, results writer). The culverts' rating curves, given in the input, pass
// water one way only; against that way only the road passes water, as a weir above its crest.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double ACRE = 43560;      // square feet
constexpr double CREST = 105;       // the road's level top
constexpr double ROAD_LENGTH = 100; // ft of level top
constexpr double ROAD_C = 2.6;      // its weir coefficient

std::string real_field(double v, int width) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", width, width > 8 ? 4 : 2, v);
    return b;
}
std::string int_field(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%8d", v);
    return b;
}
// (elevation, flow) pairs in lines of ten 16-column fields.
void pair_lines(std::vector<std::string>& out, const std::vector<fixture::Pair>& p) {
    std::string line;
    for (const fixture::Pair& x : p) {
        line += real_field(x.a, 16) + real_field(x.b, 16);
        if (line.size() == 160) {
            out.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) out.push_back(line);
}

// East (node 1, 107 ft) and West (node 2, 101 ft) joined by the culvert crossing "Road" under
// a level top at CREST over ROAD_LENGTH ft, whose given curves pass water in DIRECTION (+1: from
// East to West, -1: from West to East); a creek brings 5 cfs into basin INTO.
fixture::Model two_basins_under_a_road(int direction, int into) {
    fixture::Node road = examples::road_crossing(examples::level_top(CREST, ROAD_LENGTH));
    for (fixture::CulvertGroup& g : road.crossing.culverts[0].groups) {
        g.invert_us = 100;
        g.invert_ds = 99.8;
    }
    // The culverts' curves: free flow from 100 ft, 300 cfs at 104 ft, 900 cfs at 112 ft;
    // submerged curves for tailwaters of 101 and 104 ft.
    std::vector<std::string>& f = road.family;
    f.push_back("       T");
    std::string stations;
    for (int k = 1; k <= 6; ++k) stations += real_field(0, 8);
    f.push_back(stations);
    f.push_back(int_field(3) + int_field(2));
    f.push_back(int_field(direction) + int_field(0) + real_field(0, 16) + real_field(CREST, 16));
    pair_lines(f, {{100, 0}, {104, 300}, {112, 900}});
    f.push_back(int_field(3) + real_field(101, 16));
    pair_lines(f, {{101, 0}, {104, 250}, {112, 880}});
    f.push_back(int_field(3) + real_field(104, 16));
    pair_lines(f, {{104, 0}, {106, 150}, {112, 800}});
    return examples::two_basins(107, 101, into, road, "Road");
}

e2e::BasinStages run(const fixture::Model& m, const std::string& name) {
    const test_run::RunDir dir(name);
    const e2e::BasinStages b = e2e::run_two_basins(m, dir.path());
    EXPECT_TRUE(b.run.ok()) << b.run.unsteady.out << b.run.ombrel.out;
    return b;
}

const std::vector<fixture::Pair>& EAST = examples::EAST_BASIN;
const std::vector<fixture::Pair>& WEST = examples::WEST_BASIN;
constexpr double CREEK = 5 * 86400 / ACRE; // acre-ft in a day

// The curves pass water only from West to East, and East stands higher: East spills over the
// road alone. Above 104 ft East has a surface of 50 acres, so its head H over the crest
// follows dH/dt = -k H^1.5 with k = C L / A: H(t) = (H0^-1/2 + k t / 2)^-2. It never falls
// below the crest, and the two basins keep their water and the creek's.
TEST(UnsteadyCrossing, AgainstItsCurvesOnlyTheRoadPassesWaterAboveItsCrest) {
    const e2e::BasinStages b = run(two_basins_under_a_road(-1, 2), "uns_crossing_road");
    ASSERT_EQ(b.east.size(), 1441u);
    ASSERT_EQ(b.west.size(), 1441u);
    const double k = ROAD_C * ROAD_LENGTH / (50 * ACRE);
    const double h0 = b.east[0] - CREST;
    ASSERT_GT(h0, 1.5); // the warm-up has let some through already
    for (int minute : {10, 30, 60, 120, 240, 480, 1440}) {
        const double t = 60.0 * minute;
        const double h = 1 / std::pow(1 / std::sqrt(h0) + k * t / 2, 2);
        EXPECT_NEAR(b.east[std::size_t(minute)] - CREST, h, 0.01 * h + 0.002) << minute;
    }
    for (std::size_t i = 0; i <= 1440; ++i) {
        ASSERT_GT(b.east[i], CREST - 1e-3) << i;
        ASSERT_LT(b.west[i], CREST) << i; // the road stays free
    }
    const double before = e2e::curve_volume(EAST, b.east[0]) + e2e::curve_volume(WEST, b.west[0]);
    const double after =
        e2e::curve_volume(EAST, b.east[1440]) + e2e::curve_volume(WEST, b.west[1440]);
    EXPECT_NEAR(after - before, CREEK, 0.002 * before);
}

// The curves pass water from East to West, and the creek runs into East: East drains through
// the culverts below the crest until the two stand level, and together they keep their water and
// the creek's.
TEST(UnsteadyCrossing, AlongItsCurvesTheBasinsLevelOut) {
    const e2e::BasinStages b = run(two_basins_under_a_road(1, 1), "uns_crossing_culverts");
    ASSERT_EQ(b.east.size(), 1441u);
    ASSERT_EQ(b.west.size(), 1441u);
    EXPECT_NEAR(b.east[1440], b.west[1440], 0.05);
    EXPECT_LT(b.east[1440], CREST);
    for (std::size_t i = 1; i <= 1440; ++i) ASSERT_LE(b.west[i - 1], b.west[i] + 1e-4f) << i;
    const double before = e2e::curve_volume(EAST, b.east[0]) + e2e::curve_volume(WEST, b.west[0]);
    const double after =
        e2e::curve_volume(EAST, b.east[1440]) + e2e::curve_volume(WEST, b.west[1440]);
    EXPECT_NEAR(after - before, CREEK, 0.002 * before);
}

// A crossing's hydraulic-table counts size the curves the preprocessor builds; a crossing whose
// curves are given asks for no table, and the unsteady run reads the counts without keeping
// them. Given any counts there (none, the usual, or more than any curves hold), the preprocessor
// writes the same property tables and the run gives the same stages; counts changed in the
// geometry after the preprocessor ran change nothing either.
TEST(UnsteadyCrossing, WithItsCurvesGivenTheCrossingTakesAnyCurveCounts) {
    auto with_counts = [](int nf, int nc, int np) {
        fixture::Model m = two_basins_under_a_road(1, 1);
        fixture::HydTable& t = m.outside_nodes[2].crossing.table;
        t.i[0] = nf, t.i[1] = nc, t.i[2] = np;
        return m;
    };
    const test_run::RunDir none("uns_crossing_counts");
    const e2e::BasinStages reference = e2e::run_two_basins(with_counts(0, 0, 0), none.path());
    ASSERT_TRUE(reference.run.ok()) << reference.run.unsteady.out;
    ASSERT_EQ(reference.east.size(), 1441u);
    const std::string tables = e2e::file_text(none / "model.c01");
    for (const auto& [nf, nc, np] : {std::array{20, 8, 16}, std::array{500, 99, 999}}) {
        SCOPED_TRACE(std::to_string(nf) + " free-flow points");
        const test_run::RunDir dir("uns_crossing_counts");
        const e2e::BasinStages b = e2e::run_two_basins(with_counts(nf, nc, np), dir.path());
        ASSERT_TRUE(b.run.ok()) << b.run.unsteady.out;
        EXPECT_EQ(e2e::file_text(dir / "model.c01"), tables);
        EXPECT_EQ(b.east, reference.east);
        EXPECT_EQ(b.west, reference.west);
    }
    // The run on the tables of the crossing without counts, its geometry now giving some.
    const test_run::RunDir dir("uns_crossing_counts");
    ASSERT_TRUE(e2e::write_unsteady_model(with_counts(0, 0, 0), dir.path()));
    ASSERT_EQ(test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"}).status, 0);
    ASSERT_TRUE(e2e::write_unsteady_model(with_counts(500, 99, 999), dir.path()));
    const auto run = test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"});
    ASSERT_EQ(run.status, 0) << run.out;
    const auto stored = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_EQ(stored.status, 0) << stored.out;
    const auto s = e2e::stored_series(dir.path(), e2e::minute_series, "Road",
                                      {"/STORAGE AREA/East/STAGE", "/STORAGE AREA/West/STAGE"});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], reference.east);
    EXPECT_EQ(s[1], reference.west);
}

} // namespace

#endif
