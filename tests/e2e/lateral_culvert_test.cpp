// The levee-culvert example run by both steady programs, its results read by the test's own
// reader of the results-file layout: the culvert's flow leaves the river and reaches the basin
// without loss, and where the box runs full between two drowned ends it is the flow of the
// full-barrel energy equation for the river's energy line at the box and the basin's stage.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

e2e::SteadyRun run_model(const std::string& program, const fixture::Model& m) {
    return e2e::run_steady(program, m, "steady_levee_culvert");
}

} // namespace

// Nodes: 1 the basin, 2-3 river stations 3000 and 2500, 4 the levee, 5-8 river stations 2000 to
// 500.
TEST(LeveeCulvertExample, TheBoxCarriesTheFlowOfItsHeadBetweenRiverAndBasin) {
    const fixture::Model m = examples::lateral_culvert();
    const fixture::Node& node = m.reaches[0].nodes[2];
    ASSERT_EQ(node.type, fixture::LATERAL_NODE);
    const fixture::LateralStructure& w = node.lateral;
    ASSERT_EQ(w.culvert_groups.size(), 1u);
    const fixture::CulvertGroup& box = w.culvert_groups[0];
    const std::vector<double>& basin = m.outside_nodes[0].storage.wsel;
    // The box's station from the crest's start; the river sections beside it stand 100 ft before
    // the crest's start and 400 and 900 ft after it.
    const double x = box.centre_lines[0].a - w.crest.front().a;
    const double A = box.rise * box.span, R = A / (2 * (box.rise + box.span)), g = 32.174;
    const double per_q2 =
        (box.entrance + box.exit) / (2 * g * A * A) +
        box.length * box.n * box.n / (1.486 * 1.486 * A * A * std::pow(R, 4.0 / 3.0));
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = run_model(program, m);
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        EXPECT_EQ(r.result.out.find("FAILED TO CONVERGE"), std::string::npos) << program;
        const results_test::ResultsFile& f = r.file;
        ASSERT_EQ(f.nodes, 8);
        int full = 0;
        for (int p = 1; p <= f.profiles; ++p) {
            const double q_in = m.profiles[std::size_t(p - 1)].flows[0].flow;
            const double lateral = f.r4(f.record(4, p, 1), 1);
            const double culvert = f.r4(f.record(4, p, 1), 4);
            const double lost = q_in - f.flow(8, p);
            const double gained = f.r4(f.record(1, p, 2), 1);
            EXPECT_GT(culvert, 1) << program << " profile " << p;
            EXPECT_NEAR(lateral, culvert, 1e-3 * culvert) << program << " profile " << p;
            EXPECT_NEAR(lost, gained, 1e-3 * q_in) << program << " profile " << p;
            EXPECT_NEAR(lost, culvert, 0.01 * culvert) << program << " profile " << p;
            // The river's energy line at the box, between the sections at 400 and 900 ft.
            const double e = f.eg(5, p) + (f.eg(6, p) - f.eg(5, p)) * (x - 400) / 500;
            const double tw = basin[std::size_t(p - 1)];
            if (tw > box.invert_ds + box.rise && e > box.invert_us + box.rise + 0.5) {
                ++full;
                const double q = std::sqrt((e - tw) / per_q2);
                EXPECT_NEAR(culvert, q, 0.015 * q) << program << " profile " << p;
            }
        }
        EXPECT_EQ(full, 2) << program;
    }
}
