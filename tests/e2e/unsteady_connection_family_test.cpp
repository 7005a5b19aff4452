// Connections between two basins solved through the rating curves the geometry preprocessor
// builds for them, run as a user runs them (geometry preprocessor, unsteady program, results
// writer): a spillway given hydraulic tables, whose curves come from the weir equation over its
// crest, and a culvert crossing, whose curves come from the culvert's hydraulics. The curves are
// read back from the property-table file by its layout, and the basins' stages against answers
// worked in closed form.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/fendle/table_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double ACRE = 43560; // square feet

// The basins of examples::two_basins: 50 acres (East) and 56.25 acres (West) above 104 ft.
const std::vector<fixture::Pair>& EAST = examples::EAST_BASIN;
const std::vector<fixture::Pair>& WEST = examples::WEST_BASIN;
constexpr double EAST_ACRES = 50, WEST_ACRES = 56.25;
constexpr double CREEK = 5 * 86400 / ACRE; // acre-ft a day of the creek's 5 cfs
using examples::two_basins;

// A run's basin stages, minute by minute, and its property-table file.
struct Basins : e2e::BasinStages {
    table_file::TableFile tables;
};
Basins run_basins(const fixture::Model& m, const std::filesystem::path& dir) {
    Basins b;
    static_cast<e2e::BasinStages&>(b) = e2e::run_two_basins(m, dir);
    if (b.run.ok()) b.tables = table_file::read((dir / "model.c01").string());
    return b;
}

// The water the two basins hold at their stages.
double held(double east, double west) {
    return e2e::curve_volume(EAST, east) + e2e::curve_volume(WEST, west);
}

// ---------------------------------------------------------------------------------------------
// A spillway with hydraulic tables: a level crest at 105 ft, 100 ft long between walls rising to
// 115 ft, weir coefficient 2.6; its curves hold 40 free-flow points and 20 submerged curves of
// 20 points.

constexpr double CREST = 105, CREST_LENGTH = 100, WEIR_C = 2.6, TOP = 115;
constexpr int FREE_POINTS = 40, CURVES = 20, CURVE_POINTS = 20;

fixture::Node spillway_with_tables() {
    fixture::Node spill = examples::saddle_spillway(1, 2);
    fixture::InlineStructure& w = spill.inline_structure;
    w.gates = false;
    w.gate_groups.clear();
    w.weir.coefficient = WEIR_C;
    w.section.lists = {{{0, TOP}, {0, CREST}, {CREST_LENGTH, CREST}, {CREST_LENGTH, TOP}}};
    w.section.n = {{0, 0.035}};
    w.section.bank_left = 0;
    w.section.bank_right = CREST_LENGTH;
    w.tables = true;
    w.table.i[0] = FREE_POINTS;
    w.table.i[1] = CURVES;
    w.table.i[2] = CURVE_POINTS;
    return spill;
}

// The elevations of the family: from the crest to the top, the head above the crest plus one
// growing by a constant factor over M steps.
double spaced(int k, int m) {
    return CREST + std::pow(TOP - CREST + 1, double(k) / m) - 1;
}

// The family in the property-table file: its free flow is the weir equation C L H^1.5 at the
// spaced elevations, and its submerged curves stand at the spaced tailwaters above the crest.
void expect_weir_family(const table_file::TableFile& t) {
    ASSERT_EQ(t.families.size(), 1u);
    const table_file::Family& f = t.families[0];
    ASSERT_EQ(f.felev.size(), std::size_t(FREE_POINTS));
    for (int k = 0; k < FREE_POINTS; ++k) {
        const double z = spaced(k, FREE_POINTS - 1);
        const double q = WEIR_C * CREST_LENGTH * std::pow(z - CREST, 1.5);
        EXPECT_NEAR(f.felev[std::size_t(k)], z, 1e-4) << k;
        EXPECT_NEAR(f.fflow[std::size_t(k)], q, 1e-4 * q + 1e-4) << k;
    }
    ASSERT_EQ(f.curves.size(), std::size_t(CURVES));
    for (int k = 0; k < CURVES; ++k) {
        EXPECT_NEAR(f.curves[std::size_t(k)].tw, spaced(k + 1, CURVES), 1e-4) << k;
        EXPECT_EQ(f.curves[std::size_t(k)].elev.size(), std::size_t(CURVE_POINTS)) << k;
    }
}

// The head H above the crest of a basin of A acres spilling freely over it, from H0:
// A dH/dt = -C L H^1.5, so H(t) = (H0^-1/2 + k t / 2)^-2 with k = C L / A.
double free_spill_head(double h0, double acres, double seconds) {
    const double k = WEIR_C * CREST_LENGTH / (acres * ACRE);
    return 1 / std::pow(1 / std::sqrt(h0) + k * seconds / 2, 2);
}

// Either basin spills over the crest into the other, which stays below the crest: the stage of
// the spilling basin follows the closed form of the free spill by the weir equation, both ways
// through the one family, and the two basins keep their water and the creek's.
TEST(ConnectionFamily, ASpillwayWithTablesPassesTheWeirFlowEitherWay) {
    const struct Case {
        const char* plan;
        double east, west;
        int into; // the basin the creek feeds: the one that receives
        bool east_spills;
    } cases[] = {{"EastSpills", 107, 101, 2, true}, {"WestSpills", 101, 106.5, 1, false}};
    for (const Case& c : cases) {
        const test_run::RunDir dir("uns_family_spillway");
        const Basins b = run_basins(
            two_basins(c.east, c.west, c.into, spillway_with_tables(), c.plan), dir.path());
        ASSERT_TRUE(b.run.ok()) << c.plan << b.run.unsteady.out << b.run.ombrel.out;
        expect_weir_family(b.tables);
        ASSERT_EQ(b.east.size(), 1441u) << c.plan;
        ASSERT_EQ(b.west.size(), 1441u) << c.plan;
        const std::vector<float>& high = c.east_spills ? b.east : b.west;
        const std::vector<float>& low = c.east_spills ? b.west : b.east;
        const double acres = c.east_spills ? EAST_ACRES : WEST_ACRES;
        const double h0 = high[0] - CREST;
        ASSERT_GT(h0, 1); // the warm-up has let some through already
        // Down to a head of a few of the family's first spacings: below its first point the
        // curve is a straight line from the crest, which passes more than the weir equation.
        int checked = 0;
        for (int minute = 1; minute <= 1440; ++minute) {
            const double h = free_spill_head(h0, acres, 60.0 * minute);
            if (h < 3 * (spaced(1, FREE_POINTS - 1) - CREST)) break;
            EXPECT_NEAR(high[std::size_t(minute)] - CREST, h, 0.01 * h + 0.002)
                << c.plan << " " << minute << " min";
            ++checked;
        }
        EXPECT_GT(checked, 360) << c.plan; // six hours and more
        for (std::size_t i = 0; i <= 1440; ++i) ASSERT_LT(low[i], CREST) << c.plan << " " << i;
        const double before = held(b.east[0], b.west[0]);
        EXPECT_NEAR(held(b.east[1440], b.west[1440]) - before, CREEK, 0.002 * before) << c.plan;
    }
}

// The receiving basin rises over the crest: the flow goes over to the submerged curves, and the
// basins end level where they hold what they held and what the creek brought, never passing
// each other.
TEST(ConnectionFamily, ASpillwayWithTablesDrownsAndTheBasinsLevelOut) {
    const test_run::RunDir dir("uns_family_spillway_drowned");
    const Basins b =
        run_basins(two_basins(108, 104.5, 2, spillway_with_tables(), "Drowned"), dir.path());
    ASSERT_TRUE(b.run.ok()) << b.run.unsteady.out << b.run.ombrel.out;
    ASSERT_EQ(b.east.size(), 1441u);
    ASSERT_EQ(b.west.size(), 1441u);
    for (std::size_t i = 1; i <= 1440; ++i) {
        ASSERT_GE(b.east[i], b.west[i] - 1e-3f) << i;
        ASSERT_LE(b.west[i - 1], b.west[i] + 1e-4f) << i;
    }
    const double water = held(b.east[0], b.west[0]) + CREEK;
    // The level at which the two hold it: above 104 ft they hold 50 and 56.25 acre-ft a foot.
    const double level = 104 + (water - 100 - 150) / (EAST_ACRES + WEST_ACRES);
    ASSERT_GT(level, CREST + 0.5);
    EXPECT_NEAR(b.east[1440], level, 0.03);
    EXPECT_NEAR(b.west[1440], level, 0.03);
    EXPECT_NEAR(held(b.east[1440], b.west[1440]), water, 0.002 * water);
}

// ---------------------------------------------------------------------------------------------
// A culvert crossing: one 4-ft concrete pipe 100 ft long (n 0.013, entrance loss 0.5, exit loss
// 1.0) with its inverts at 100 ft, under a road whose level top stands at 111 ft over 100 ft
// (weir coefficient 2.6); its curves hold 20 free-flow points and 20 submerged curves of 20
// points.

constexpr double PIPE_D = 4, PIPE_N = 0.013, PIPE_L = 100, PIPE_INVERT = 100;
constexpr double ENTRANCE = 0.5, EXIT = 1.0, ROAD = 111;

fixture::Node culvert_crossing() {
    fixture::Node road = examples::road_crossing(examples::level_top(ROAD, 100));
    road.crossing.table.i[0] = 20;
    road.crossing.table.i[1] = 20;
    road.crossing.table.i[2] = 20;
    fixture::Culvert& v = road.crossing.culverts[0];
    fixture::CulvertGroup pipe = v.groups[1]; // the example's pipe
    pipe.barrels = 1;
    pipe.rise = pipe.span = PIPE_D;
    pipe.n = PIPE_N;
    pipe.entrance = ENTRANCE;
    pipe.exit = EXIT;
    pipe.length = PIPE_L;
    pipe.invert_us = pipe.invert_ds = PIPE_INVERT;
    pipe.centre_lines = {{51, 51}};
    v.groups = {pipe};
    return road;
}

// The head across the pipe flowing full between two storage areas that passes Q: the entrance
// and exit losses and the friction loss of the barrel, K v^2 / 2g, with the friction loss
// 29.17 n^2 L / R^(4/3) velocity heads.
double full_pipe_k() {
    return ENTRANCE + EXIT + 29.167257 * PIPE_N * PIPE_N * PIPE_L / std::pow(PIPE_D / 4, 4.0 / 3);
}
double full_pipe_flow(double head) {
    const double area = M_PI * PIPE_D * PIPE_D / 4;
    return std::copysign(area * std::sqrt(64.4 * std::fabs(head) / full_pipe_k()), head);
}

// The pipe joins East at 110 ft to West at 105 ft, both above its crown, under the road.
// The curves the preprocessor built hold, in the property-table file: a free-flow curve from
// the inlet invert whose flows are spaced as the family's points are placed (three small ones,
// then evenly up to the weir flow start at point 13 of 20, then growing by a constant factor to
// the top), and submerged curves whose points below the road pass the full pipe's flow for
// their head over the tailwater. The basins exchange, hour by hour, the flow of the full pipe
// for their stages, and end level, holding their water and the creek's.
TEST(ConnectionFamily, ACulvertCrossingPassesTheFullPipesFlowByItsCurves) {
    const test_run::RunDir dir("uns_family_culvert");
    const Basins b = run_basins(two_basins(110, 105, 2, culvert_crossing(), "Pipe"), dir.path());
    ASSERT_TRUE(b.run.ok()) << b.run.unsteady.out << b.run.ombrel.out;

    ASSERT_EQ(b.tables.families.size(), 1u);
    const table_file::Family& f = b.tables.families[0];
    ASSERT_GE(f.fflow.size(), 20u);
    EXPECT_EQ(f.felev[0], PIPE_INVERT);
    EXPECT_EQ(f.fflow[0], 0);
    const std::vector<double>& q = f.fflow; // q[k - 1] is the flow of point k
    const double q5 = q[4], weir_start = q[12];
    EXPECT_NEAR(q[1], 0.1 * q5, 1e-4 * q5);
    EXPECT_NEAR(q[2], 0.25 * q5, 1e-4 * q5);
    EXPECT_NEAR(q[3], 0.6 * q5, 1e-4 * q5);
    for (int k = 5; k <= 12; ++k)
        EXPECT_NEAR(q[std::size_t(k - 1)], weir_start * (k - 3) / 10, 1e-4 * weir_start) << k;
    for (int k = 14; k <= 19; ++k)
        EXPECT_NEAR(q[std::size_t(k)] / q[std::size_t(k - 1)], q[13] / q[12], 1e-4) << k;
    for (std::size_t k = 1; k < f.felev.size(); ++k) EXPECT_GE(f.felev[k], f.felev[k - 1]) << k;
    int full_points = 0;
    for (const table_file::Family::Curve& c : f.curves) {
        if (c.tw < PIPE_INVERT + PIPE_D + 0.1) continue; // the outlet not yet drowned
        for (std::size_t k = 1; k < c.elev.size(); ++k) {
            if (c.elev[k] > ROAD - 0.1) break; // the road takes its share
            EXPECT_NEAR(c.flow[k], full_pipe_flow(c.elev[k] - c.tw), 0.002 * c.flow[k])
                << "tailwater " << c.tw << " point " << k + 1;
            ++full_points;
        }
    }
    EXPECT_GT(full_points, 30);

    ASSERT_EQ(b.east.size(), 1441u);
    ASSERT_EQ(b.west.size(), 1441u);
    // Each hour's flow from the East basin's volume against the full pipe's flow at the
    // minutes' stages, while the head stays above a foot: below it the straight lines between
    // the curves' first points cut under the pipe's square-root law.
    const double east_area = EAST_ACRES * ACRE;
    int hours = 0;
    for (std::size_t h = 0; h < 24; ++h) {
        const std::size_t a = 60 * h, z = a + 60;
        if (b.east[z] - b.west[z] < 1) break;
        const double reported = (b.east[a] - b.east[z]) * east_area / 3600;
        double pipe = 0;
        for (std::size_t k = a; k < z; ++k)
            pipe += (full_pipe_flow(b.east[k] - b.west[k]) +
                     full_pipe_flow(b.east[k + 1] - b.west[k + 1])) /
                    120;
        EXPECT_NEAR(reported, pipe, 0.02 * pipe) << "hour " << h + 1;
        ++hours;
    }
    EXPECT_GE(hours, 8);
    EXPECT_NEAR(b.east[1440], b.west[1440], 0.02);
    const double before = held(b.east[0], b.west[0]);
    EXPECT_NEAR(held(b.east[1440], b.west[1440]) - before, CREEK, 0.002 * before);
}

// A node of type 11 given by its header (and its curves) alone has no spillway of its own: no
// crest to build its curves from and no basins to join (the preprocessor ended on an abort).
// The programs that read the model stop at its header, naming the node.
TEST(ConnectionFamily, ANodeOfTypeElevenGivenByItsHeaderIsRefused) {
    fixture::Node bare;
    bare.type = fixture::INLINE_TABLE_NODE;
    bare.name = "Saddle";
    bare.family = {"       T", "", "       2       0", "       0       0",
                   "           105.0             0.0           106.0           260.0"};
    const fixture::Model m = two_basins(107, 101, 2, bare, "Bare");
    const test_run::RunDir dir("uns_family_bare");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const std::vector<std::string> expected = {
        " An error occured while reading a node, the last node read was",
        " at river station          in reach Saddle",
        " Review your data at this location for completeness and consistency",
        " The node type 11 is given by a header alone: such a node has no structure",
        " (an inline structure with its hydraulic-table switch set becomes one)"};
    const test_child::Result r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"});
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_NE(r.status, 0);
    const std::vector<std::string> lines = e2e::text_lines(r.out);
    const auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(at, lines.end()) << r.out;
}

} // namespace

#endif
