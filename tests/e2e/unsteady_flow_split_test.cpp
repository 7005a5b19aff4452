// A flow-split lateral structure in an unsteady run: the river gives up, over the levee into the
// basin, what brings its tributary's flow up to the share of the two rivers' combined flow that
// the flow data's series asks for at each time.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double RIVER = 1000, TRIBUTARY = 200; // cfs

// The share of the combined flow at hour t: 0.3 to 6 h, rising to 0.5 at 12 h, then held.
double share_at(double t) {
    if (t <= 6) return 0.3;
    if (t >= 12) return 0.5;
    return 0.3 + 0.2 * (t - 6) / 6;
}

fixture::Model split_model() {
    fixture::Model m = examples::levee_flood();
    m.title = "Cottonwood River flow split to North Basin";
    m.unsteady.breaches.clear();
    fixture::Reach& river = m.reaches[0];
    river.upstream.unsteady.series = {{0, RIVER}, {24, RIVER}};
    fixture::Node& levee = river.nodes[2];
    // The split's nodes: the river's first section (node 2) and the tributary's first (node 9).
    levee.lateral.value_2 = 1;
    levee.lateral.switch_1 = false;
    levee.lateral.settings_integers[0] = levee.lateral.settings_integers[1] = 2;
    levee.lateral.settings_integers[2] = levee.lateral.settings_integers[3] = 9;
    levee.lateral.settings_real = 0.3;
    fixture::Reach trib;
    trib.river = "Alder Creek";
    trib.reach = "Lower";
    for (int i = 0; i < 3; ++i) {
        const double bed = 104 - 0.5 * i;
        fixture::Node x = fixture::section(
            std::to_string(1000 - 250 * i), {250.0 * (i < 2), 250.0 * (i < 2), 250.0 * (i < 2)},
            fixture::trapezoid(30, 2, 10, bed, 100), {{0, 0.035}}, 100, 170);
        x.section.table_values[0] = std::floor(bed);
        x.section.table_values[1] = 1;
        x.section.table_number = 13;
        trib.nodes.push_back(x);
    }
    trib.upstream.external = trib.downstream.external = true;
    trib.upstream.boundary = trib.downstream.boundary = {fixture::normal_depth(0.002)};
    trib.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    trib.upstream.unsteady.series = {{0, TRIBUTARY}, {24, TRIBUTARY}};
    trib.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    trib.downstream.unsteady.slope = 0.002;
    m.reaches.push_back(trib);
    m.profiles = {{"Initial", {{RIVER, 1}, {TRIBUTARY, 8}}}};
    m.unsteady.flow_split.fraction = true;
    m.unsteady.flow_split.series = {{0, 0.3, 0}, {6, 0.3, 0}, {12, 0.5, 0}, {24, 0.5, 0}};
    m.unsteady.hydrograph_interval = "15MIN";
    return m;
}

TEST(UnsteadyFlowSplit, TheDivertedFlowBringsTheBranchToItsShare) {
    const test_run::RunDir dir("uns_flow_split");
    const fixture::Model m = split_model();
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    Ifltab tov;
    int status = e2e::open_stored_tov(tov, dir.path());
    ASSERT_EQ(status, 0);
    const std::vector<float> total = e2e::series_block(
        tov, "/Cottonwood River Main/2400 Lat Struct/FLOW-TOTAL/01JAN2024/15MIN/BREACH/");
    ZCLOSE(tov);
    ASSERT_GE(total.size(), 96u); // the month's block: the day is its first 96 values
    // Value k is the flow at (k + 1) / 4 h: the diverted flow and the tributary together are
    // the share of the two rivers' flow.
    for (std::size_t k = 0; k < 96; ++k) {
        const double t = (k + 1) / 4.0;
        const double fraction = (total[k] + TRIBUTARY) / (RIVER + TRIBUTARY);
        EXPECT_NEAR(fraction, share_at(t), 0.002) << t << " h";
    }
}

} // namespace

#endif
