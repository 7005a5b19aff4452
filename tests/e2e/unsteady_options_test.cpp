// The options of an unsteady run against the structures that move in time or hold a volume, run
// as a user runs them (geometry preprocessor, unsteady program, results writer) on models of
// their own.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr const char* PLAN = "Options";
constexpr double RATE = 0.01; // ft per minute, opening and closing

// The Tamarack River: seven trapezoidal sections 500 ft apart on a 0.001 slope, a flood of 400
// to 2400 cfs, normal depth downstream.
fixture::Model tamarack() {
    fixture::Model m;
    m.title = "Tamarack River and Beaver Pond";
    m.profiles = {{"Initial", {{400, 2}}}};
    m.outside_nodes.push_back(fixture::storage_area(
        "Beaver Pond", {101}, {{99, 0}, {102, 60}, {105, 240}, {110, 900}}));
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Tamarack River";
    r.reach = "Lower";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 7; ++i) {
        const double length = i < 6 ? 500 : 0, invert = 100 + 0.5 * (6 - i);
        r.nodes.push_back(fixture::section(std::to_string(3000 - 500 * i),
                                           {length, length, length},
                                           fixture::trapezoid(40, 2, 10, invert, 80),
                                           {{0, 0.06}, {80, 0.035}, {160, 0.06}}, 80, 160));
    }
    // Along the left bank below river station 2500, a levee of 400 ft with a sluice to the pond.
    fixture::Node levee;
    levee.type = fixture::LATERAL_NODE;
    levee.station = "2400";
    fixture::LateralStructure& w = levee.lateral;
    w.weir.coefficient = 2.6;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{0, 115}, {400, 115}};
    w.per_profile = true;
    w.per_profile_values = {0};
    fixture::Gate g = examples::levee_sluice();
    g.invert = 100.5;
    g.centres = {200};
    w.gate_groups = {g};
    r.nodes.insert(r.nodes.begin() + 2, levee);
    m = examples::geometry_variant(m);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::Reach& f = m.reaches[0];
    f.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    f.upstream.unsteady.series = {{0, 400}, {4, 2400}, {12, 400}, {24, 400}};
    f.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    f.downstream.unsteady.slope = 0.001;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Tamarack River";
    u.plan = u.short_id = PLAN;
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    // The sluice opens at its rate whatever the river's stage (its open level lies below the
    // river's bed) from half a foot to 8 ft.
    fixture::GateElevationControl c;
    c.open_level = 90;
    c.close_level = 89;
    c.opening_rate = c.closing_rate = RATE;
    c.max_opening = 6;
    c.initial_opening = 0.5;
    c.control_node = 3;
    u.gate_operations = {{4, {c}, {}}};
    u.hydrograph_nodes = {2, 3, 5, 8};
    return m;
}

std::vector<float> gate_opening(const fixture::Model& m, const test_run::RunDir& dir) {
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    EXPECT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    const auto series =
        e2e::stored_series(dir.path(), e2e::minute_series, PLAN,
                           {"/Tamarack River Lower/2400 Lat Struct Sluice/GATE OPENING"});
    return series.empty() ? std::vector<float>{} : series[0];
}

TEST(UnsteadyOptions, ALateralGateMovesByTheRateRuleInSlicedSteps) {
    fixture::Model whole = tamarack();
    fixture::Model sliced = whole;
    sliced.unsteady.time_slicing = true;
    sliced.unsteady.window_slicing = true;
    sliced.unsteady.window[0] = 1;
    sliced.unsteady.window[1] = 5;
    sliced.unsteady.window[2] = 15.0 / 3600; // four slices of 15 s in each minute
    const test_run::RunDir a("uns_options_whole"), b("uns_options_sliced");
    const std::vector<float> w = gate_opening(whole, a), s = gate_opening(sliced, b);
    ASSERT_EQ(w.size(), 1441u);
    ASSERT_EQ(s.size(), 1441u);
    for (std::size_t k = 2; k <= 1440; ++k) {
        const double expected = std::min(6.0, double(w[k - 1]) + RATE);
        ASSERT_NEAR(w[k], expected, 1e-4) << k << " min, whole steps";
        ASSERT_NEAR(s[k] - s[k - 1], w[k] - w[k - 1], 1e-4) << k << " min, sliced";
        ASSERT_NEAR(s[k], w[k], RATE / 4 + 1e-4) << k << " min";
    }
}

} // namespace

#endif
