// Roughness that changes with the flow or the season in an unsteady run, run as a user runs it
// (geometry preprocessor, unsteady program, results writer): a constant flow down the prismatic
// channel settles at the normal depth of Manning's equation with the section's n multiplied by
// the factor of its tables, the geometry's own or the flow data's, at the flow or on the day.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

// The prismatic channel: a trapezoid 100 ft wide at the bottom with side slopes of 2, n 0.035,
// on a slope of 0.001; 2000 cfs held for two days from 1 January 2024.
constexpr double BOTTOM = 100, SIDE = 2, N = 0.035, SLOPE = 0.001, Q = 2000;
constexpr double UPSTREAM_INVERT = 105;

double normal_depth(double n) {
    double lo = 0, hi = 20;
    for (int i = 0; i < 100; ++i) {
        const double y = (lo + hi) / 2, a = (BOTTOM + SIDE * y) * y;
        const double p = BOTTOM + 2 * y * std::sqrt(1 + SIDE * SIDE);
        const double q = 1.486 / n * a * std::pow(a / p, 2.0 / 3) * std::sqrt(SLOPE);
        (q < Q ? lo : hi) = y;
    }
    return (lo + hi) / 2;
}

fixture::Model held_flow() {
    fixture::Model m = examples::prismatic_flood();
    fixture::Reach& r = m.reaches[0];
    m.profiles = {{"Initial", {{Q, 1}}}};
    r.downstream.boundary = {fixture::normal_depth(SLOPE)};
    r.upstream.unsteady.series = {{0, Q}, {48, Q}};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = SLOPE;
    m.unsteady.end = "03JAN2024 0000";
    m.unsteady.hydrograph_nodes = {1};
    // Property tables a tenth of a foot apart, so that their linear conveyance between rows
    // stands within a thousandth of a foot of the section's own at these depths.
    for (fixture::Node& n : r.nodes) {
        fixture::Section& x = n.section;
        x.table_number = int(std::ceil(x.table_number * x.table_values[1] / 0.1));
        x.table_values[1] = 0.1;
    }
    return m;
}

// Days from 1 January 2024 to the given date.
int day_of(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return (sys_days{std::chrono::year{year} / month / day} - sys_days{2024y / January / 1})
        .count();
}
// A seasonal factor by the dates of its table around a day (from 1 January 2024).
double between(double f1, int d1, double f2, int d2, int d) {
    return f1 + (f2 - f1) * (d - d1) / double(d2 - d1);
}

TEST(UnsteadyRoughness, FlowAndSeasonalFactorsScaleManningsN) {
    const struct Case {
        const char* what;
        int part;         // 0 the geometry's tables, 1 the flow data's
        bool seasonal;    // a seasonal table, else a flow table
        double factor[2]; // on 1 and 2 January
        fixture::FlowFactorTable flow_table;
        fixture::SeasonTable season_table;
    } cases[] = {
        {"no table", 0, false, {1, 1}, {}, {}},
        {"the geometry's flow table", 0, false, {1.25, 1.25}, {1, 11, {{0, 1}, {4000, 1.5}}}, {}},
        {"the flow data's flow table", 1, false, {1.25, 1.25}, {1, 11, {{0, 1}, {4000, 1.5}}}, {}},
        // 1 January on the table's first date, 2 January between its dates.
        {"the geometry's seasonal table",
         0,
         true,
         {1, between(1, 0, 1.6, 2, 1)},
         {},
         {1, 11, {{1, 1, 1}, {1, 3, 1.6}}}},
        // Both days before the table's first date: between its last date of the year before
        // and its first.
        {"the flow data's seasonal table",
         1,
         true,
         {between(1.6, day_of(2023, 12, 1), 1, day_of(2024, 2, 1), 0),
          between(1.6, day_of(2023, 12, 1), 1, day_of(2024, 2, 1), 1)},
         {},
         {1, 11, {{2, 1, 1}, {12, 1, 1.6}}}},
    };
    for (const Case& c : cases) {
        fixture::Model m = held_flow();
        // The geometry's switch brings the tables of both parts in; the flow data's switch
        // applies its own.
        if (!c.flow_table.points.empty()) {
            m.friction.flow_factors = true;
            m.flow_logicals[0] = c.part == 1;
            m.factor_tables[c.part] = {c.flow_table};
        }
        if (c.seasonal) {
            m.friction.seasonal = true;
            m.flow_logicals[1] = c.part == 1;
            m.season_tables[c.part] = {c.season_table};
        }
        const test_run::RunDir dir("uns_roughness");
        const e2e::Stored s = e2e::run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << c.what << s.unsteady.out << s.ombrel.out;
        Ifltab tov;
        ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
        const std::vector<float> stage =
            e2e::series_block(tov, "/PRISMATIC CREEK MAIN/5000/STAGE/01JAN2024/15MIN/FLOOD/");
        ZCLOSE(tov);
        ASSERT_GE(stage.size(), 2u * 96) << c.what;
        // At 23:00 of each day, its flow and its factor long settled.
        for (int day = 0; day < 2; ++day) {
            const double depth = stage[std::size_t(96 * day + 4 * 23 - 1)] - UPSTREAM_INVERT;
            EXPECT_NEAR(depth, normal_depth(N * c.factor[day]), 0.002)
                << c.what << ", day " << day + 1 << " (factor " << c.factor[day] << ")";
        }
    }
}

} // namespace

#endif
