// The inline-weir example run by both steady programs, its results read by the test's own
// reader of the results-file layout: the pool behind a level crest stands at the energy that
// the weir equation gives for the profile's flow, and the section upstream carries that pool.
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

results_test::ResultsFile run_model(const std::string& program, const fixture::Model& m,
                                    std::string& out) {
    const test_run::RunDir dir("steady_inline");
    const test_child::Result r = test_run::run_model(program, dir, m);
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    out = r.out;
    return results_test::ResultsFile((dir / "model.O01").string());
}

// The weir node and its neighbours in the example: sections 1-3, the weir 4, sections 5-7.
constexpr int WEIR_NODE = 4;
constexpr int UPSTREAM = 3;
constexpr double CREST = 207.5, COEF = 3.0, LENGTH = 60.0;
// Inline summary values as the results file holds them: record 1 values 9-12 (target, computed,
// weir and gate flow), record 2 values 4-7 (piping flow, headwater elevation and energy, crest
// water surface).
struct InlineValues {
    double target, computed, weir, gate, hw_ws, hw_eg;
};
InlineValues inline_values(const results_test::ResultsFile& f, int p) {
    const auto r1 = f.record(WEIR_NODE, p, 1), r2 = f.record(WEIR_NODE, p, 2);
    return {f.r4(r1, 9), f.r4(r1, 10), f.r4(r1, 11), f.r4(r1, 12), f.r4(r2, 5), f.r4(r2, 6)};
}

TEST(InlineStructureRuns, ThePoolStandsAtTheWeirEquationsEnergyInBothBuilds) {
    const fixture::Model m = examples::level_weir();
    double eg[2][2] = {};
    for (int b = 0; b < 2; ++b) {
        std::string out;
        const results_test::ResultsFile f = run_model(PROGRAMS[b], m, out);
        ASSERT_TRUE(f.ok()) << PROGRAMS[b];
        EXPECT_NE(out.find("Finished Steady Flow Simulation"), std::string::npos);
        ASSERT_EQ(f.index.at(WEIR_NODE - 1).type, 5);
        for (int p = 1; p <= 2; ++p) {
            const double Q = m.profiles[p - 1].flows[0].flow;
            const InlineValues v = inline_values(f, p);
            // Free flow over a level crest: E = crest + (Q / (C L))^(2/3).
            const double expected = CREST + std::pow(Q / (COEF * LENGTH), 2.0 / 3.0);
            EXPECT_NEAR(v.hw_eg, expected, 0.015) << "profile " << p;
            EXPECT_NEAR(v.target, Q, 1e-3 * Q);
            EXPECT_NEAR(v.weir, Q, 1e-3 * Q) << "the reported weir flow carries the whole flow";
            EXPECT_EQ(v.gate, 0);
            EXPECT_NEAR(v.computed, Q, 0.01 * Q);
            // The section upstream is placed at the pool the structure found.
            EXPECT_NEAR(f.ws(UPSTREAM, p), v.hw_ws, 1e-3);
            EXPECT_NEAR(f.eg(UPSTREAM, p), v.hw_eg, 1e-3);
            EXPECT_GT(f.ws(UPSTREAM, p), f.ws(UPSTREAM + 2, p) + 1.0) << "a pool behind the weir";
            // The reach above the pool is stepped on from the section the structure placed.
            EXPECT_GT(f.ws(1, p), f.ws(UPSTREAM, p));
            eg[b][p - 1] = v.hw_eg;
        }
    }
    for (int p = 0; p < 2; ++p) EXPECT_NEAR(eg[0][p], eg[1][p], 0.01);
}

} // namespace
