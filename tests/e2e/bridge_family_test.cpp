// The bridge example's rating-curve family against the steady program. The preprocessor builds
// the family of the example's bridge; the steady program then runs the same crossing with its
// downstream section at critical depth (the free-flow state of the family) for the flows of the
// family's free-flow points. Where both took the same method, the family's upstream water
// surface is the steady program's; the family covers low flow, pressure flow under the deck
// and weir flow over the road, and never falls.
#include "tests/fendle/table_reader.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The crossing's nodes: the section upstream, the bridge.
constexpr int UPSTREAM = 3, BRIDGE = 4;
// The low chord of the example's bridge (its minimum elevation for pressure flow) and the road.
constexpr double INVERT_AT_BRIDGE = 95.0 + 0.002 * 1500;
constexpr double LOW_CHORD = INVERT_AT_BRIDGE + 11.5, ROAD = INVERT_AT_BRIDGE + 13.5;

table_file::Family bridge_family() {
    const test_run::RunDir dir("bridge_family");
    const fixture::Model g = examples::geometry_variant(examples::bridge());
    EXPECT_TRUE(fixture::write_file(g, (dir / "bridge.x01").string()));
    const auto r = test_run::run_program(FENDLE_PROGRAM, dir.path(), {"bridge.x01"});
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const table_file::TableFile t = table_file::read((dir / "bridge.c01").string());
    EXPECT_EQ(t.families.size(), 1u);
    return t.families.empty() ? table_file::Family{} : t.families[0];
}

} // namespace

TEST(BridgeFamily, FreeFlowCurveFollowsTheSteadyBridgeThroughLowPressureAndWeirFlow) {
    const table_file::Family fam = bridge_family();
    const std::size_t n = fam.fflow.size();
    ASSERT_GE(n, 5u);
    // Monotone from zero flow to the top, 2 ft above the road.
    EXPECT_EQ(fam.fflow[0], 0);
    bool low = false, high = false;
    for (std::size_t i = 1; i < n; ++i) {
        EXPECT_GT(fam.fflow[i], fam.fflow[i - 1]) << i;
        EXPECT_GE(fam.felev[i], fam.felev[i - 1]) << i;
        const int code = fam.fcode[i];
        if (code == 4 || code == 7) {
            high = true;
            // A pressure or weir answer stands where the water reaches the deck.
            EXPECT_GT(fam.fflow[i], fam.fflow[1]);
        } else if (fam.felev[i] < LOW_CHORD) {
            low = true;
        }
    }
    EXPECT_TRUE(low) << "the family holds low-flow points below the low chord";
    EXPECT_TRUE(high) << "the family switches to pressure and weir flow above the low chord";
    EXPECT_GT(fam.felev[n - 1], ROAD) << "the family reaches over the road";

    // The steady program on the crossing alone, for the flows of the free-flow points.
    fixture::Model m = examples::bridge();
    fixture::Reach& r = m.reaches[0];
    r.nodes.resize(5); // down to the section just below the bridge
    r.nodes.back().lengths[0] = r.nodes.back().lengths[1] = r.nodes.back().lengths[2] = 0;
    m.profiles.clear();
    r.upstream.boundary.clear();
    r.downstream.boundary.clear();
    for (std::size_t i = 1; i < n; ++i) {
        m.profiles.push_back({"Q" + std::to_string(i), {{fam.fflow[i], 1}}});
        r.upstream.boundary.push_back(fixture::normal_depth(0.002));
        r.downstream.boundary.push_back(fixture::critical_depth());
    }
    const test_run::RunDir dir("bridge_family_steady");
    const auto run = test_run::run_model(STEADY_PROGRAM, dir, m);
    ASSERT_TRUE(run.exited && run.status == 0) << run.out << run.err;
    const results_test::ResultsFile f((dir / "model.O01").string());
    ASSERT_TRUE(f.ok());
    int compared = 0;
    double running = fam.felev[0];
    for (std::size_t i = 1; i < n; ++i) {
        const int p = int(i);
        const int method = int(f.r4(f.record(BRIDGE, p, 2), 1));
        const double ws = f.ws(UPSTREAM, p);
        // A point the curve raised to the one before it is not the bridge's own answer.
        const bool own = fam.felev[i] > running;
        running = std::max(running, fam.felev[i]);
        if (method != fam.fcode[i] || !own) continue;
        // The family looks the four sections up in property tables; the steady program computes
        // them.
        EXPECT_NEAR(fam.felev[i], ws, 0.05) << "flow " << fam.fflow[i] << " method " << method;
        ++compared;
    }
    EXPECT_GE(compared, int(n) / 2) << "most points are the steady program's own answers";
}
