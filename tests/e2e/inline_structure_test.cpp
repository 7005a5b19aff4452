// The inline-weir examples run by both steady programs, their results read by the test's own
// reader of the results-file layout: the pool behind a level crest stands at the energy that
// the weir equation gives for the profile's flow, and the section upstream carries that pool;
// the pool behind the mill dam stands where the crest and the sluices together pass the flow.
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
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

// The mill dam: a crest 82 ft long at 104 ft, tied into valley sides rising 4 ft over 100 ft,
// weir coefficient 2.9; three sluices 10 ft wide on a sill at 98 ft, gate coefficient 0.6, all
// open by the same height. Its inline node sits between sections 3 and 5.
constexpr int DAM = 4, BELOW_DAM = 5;
constexpr double DAM_CREST = 104, SIDE_SLOPE = 0.04, CREST_LENGTH = 82, CREST_COEF = 2.9;
constexpr double SILL = 98, SLUICE_WIDTH = 10, SLUICE_COEF = 0.6, SLUICES = 3;

// Free weir flow over the crest at headwater energy E: C (L H^1.5 + 2 H^2.5 / (2.5 s)), the
// integral of C h^1.5 across the level crest and the two sloping sides.
double crest_flow(double E) {
    const double H = std::clamp(E - DAM_CREST, 0.0, 4.0);
    return CREST_COEF *
           (CREST_LENGTH * std::pow(H, 1.5) + 2 * std::pow(H, 2.5) / (2.5 * SIDE_SLOPE));
}
// Free flow under the sluices, opening B well below the energy: C W B sqrt(2 g H), H over the
// sill.
double sluice_flow(double E, double B) {
    return SLUICES * SLUICE_COEF * SLUICE_WIDTH * B * std::sqrt(2 * 32.174 * (E - SILL));
}
double dam_flow(double E, double B) {
    return crest_flow(E) + sluice_flow(E, B);
}
// The headwater energy at which the dam passes Q, by bisection.
double dam_energy(double Q, double B) {
    double lo = SILL + 2 * B, hi = DAM_CREST + 4;
    for (int k = 0; k < 100; ++k) {
        const double mid = (lo + hi) / 2;
        (dam_flow(mid, B) > Q ? hi : lo) = mid;
    }
    return (lo + hi) / 2;
}

// Flows and openings at which the pool must settle where weir and sluice flow together pass
// the flow; at several of them successive trials of the headwater used to swing across the
// answer until the search gave up short of the flow (by up to 8 %).
struct DamCase {
    double flow, opening;
};
const DamCase DAM_CASES[] = {{600, 1.5}, {870, 2.0}, {1160, 2.5}, {380, 1.0}, {600, 1.0}};

TEST(InlineStructureRuns, TheMillDamPoolPassesTheFlowUnderTheSluicesAndOverTheCrest) {
    fixture::Model m = examples::inline_weir();
    m.profiles.clear();
    for (const DamCase& c : DAM_CASES)
        m.profiles.push_back({std::to_string(int(c.flow)) + " cfs", {{c.flow, 1}}});
    for (fixture::Gate& g : m.reaches[0].nodes[DAM - 1].inline_structure.gate_groups) {
        g.settings.clear();
        for (const DamCase& c : DAM_CASES) g.settings.push_back({g.openings, c.opening});
    }
    for (const char* program : PROGRAMS) {
        std::string out;
        const results_test::ResultsFile f = run_model(program, m, out);
        ASSERT_TRUE(f.ok()) << program;
        ASSERT_EQ(f.index.at(DAM - 1).type, 5);
        for (int p = 1; p <= int(std::size(DAM_CASES)); ++p) {
            const auto [Q, B] = DAM_CASES[p - 1];
            const InlineValues v = [&] {
                const auto r1 = f.record(DAM, p, 1), r2 = f.record(DAM, p, 2);
                return InlineValues{f.r4(r1, 9),  f.r4(r1, 10), f.r4(r1, 11),
                                    f.r4(r1, 12), f.r4(r2, 5),  f.r4(r2, 6)};
            }();
            const std::string at = std::string(program) + ", " + std::to_string(int(Q)) + " cfs";
            const double E = dam_energy(Q, B);
            // The closed forms hold: free flow under the sluices and over the crest.
            ASSERT_GT(E - SILL, 1.25 * B) << at;
            ASSERT_LT((f.ws(BELOW_DAM, p) - SILL) / (E - SILL), 0.67) << at;
            ASSERT_LT(f.ws(BELOW_DAM, p), DAM_CREST) << at;

            EXPECT_FALSE(f.warning(DAM, p, 54)) << at << ": the search gave up";
            // The pool within the search's water-surface tolerance, its flow within the flows
            // of that tolerance.
            EXPECT_NEAR(v.hw_eg, E, 0.0105) << at;
            EXPECT_GE(v.computed, dam_flow(E - 0.01, B)) << at;
            EXPECT_LE(v.computed, dam_flow(E + 0.01, B)) << at;
            // The flow reported is what the weir and sluice equations give at that pool, and
            // the reported parts share out the profile's flow as they do.
            EXPECT_NEAR(v.computed, dam_flow(v.hw_eg, B), 5e-4 * Q) << at;
            EXPECT_NEAR(v.target, Q, 1e-3);
            EXPECT_NEAR(v.gate, Q * sluice_flow(v.hw_eg, B) / dam_flow(v.hw_eg, B), 1e-3 * Q) << at;
            EXPECT_NEAR(v.weir + v.gate, Q, 1e-3 * Q) << at;
        }
    }
}

} // namespace
