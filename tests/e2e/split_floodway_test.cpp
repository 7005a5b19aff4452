// The split-flow and floodway examples run by both steady programs, their results read by the
// test's own reader of the results-file layout: the divided flow settles at one energy grade
// at both channels' first sections and is conserved through both junctions; the floodway
// profiles rise by their targets with the encroachment stations outside the banks and offsets,
// every section recording its profile's method.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

e2e::SteadyRun run_example(const std::string& program, const fixture::Model& m) {
    return e2e::run_steady(program, m, "steady_split");
}

// Encroachment stations of a node's record 8 (values 3 and 4).
double station_left(const results_test::ResultsFile& f, int node, int p) {
    return f.r4(f.record(node, p, 8), 3);
}
double station_right(const results_test::ResultsFile& f, int node, int p) {
    return f.r4(f.record(node, p, 8), 4);
}

} // namespace

TEST(SplitExample, TheChannelsStartAtOneEnergyAndTheFlowIsConserved) {
    const fixture::Model m = examples::split();
    const double tolerance = m.junctions[0].value;
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = run_example(program, m);
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        EXPECT_EQ(r.result.out.find("FAILED TO CONVERGE"), std::string::npos) << program;
        // Upper 1-5, East Channel 6-10, West Channel 11-15, Lower 16-20.
        for (int p = 1; p <= 2; ++p) {
            const double q = m.profiles[std::size_t(p - 1)].flows[0].flow;
            const double q_east = r.file.flow(6, p), q_west = r.file.flow(11, p);
            EXPECT_LE(std::abs(r.file.eg(6, p) - r.file.eg(11, p)), tolerance + 1e-3)
                << program << " profile " << p;
            EXPECT_NEAR(q_east + q_west, q, 1e-3 * q) << "the division keeps the flow";
            EXPECT_NEAR(r.file.flow(10, p) + r.file.flow(15, p), r.file.flow(16, p), 1e-3 * q)
                << "the joining keeps it";
            EXPECT_NEAR(r.file.flow(5, p), q, 1e-3 * q);
            EXPECT_NEAR(r.file.flow(20, p), q, 1e-3 * q);
            // The wide, smooth channel carries more than its even share.
            EXPECT_GT(q_east, 0.55 * q) << program << " profile " << p;
        }
    }
}

TEST(FloodwayExample, EncroachedProfilesRiseByTheirTargetsOutsideTheBanks) {
    const fixture::Model m = examples::floodway();
    const fixture::Reach& reach = m.reaches[0];
    const int n = int(reach.nodes.size());
    const double offset = m.encroachments[0].reals[0];
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = run_example(program, m);
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        for (int k = 1; k <= n; ++k) {
            const fixture::Section& s = reach.nodes[std::size_t(k - 1)].section;
            const double ws1 = r.file.ws(k, 1);
            // The natural profile has no encroachment.
            EXPECT_TRUE(results_test::ResultsFile::unset(float(station_left(r.file, k, 1))));
            for (int p = 2; p <= 3; ++p) {
                const double sl = station_left(r.file, k, p), sr = station_right(r.file, k, p);
                EXPECT_LE(sl, s.bank_left - offset + 1e-3) << program << " node " << k;
                EXPECT_GE(sr, s.bank_right + offset - 1e-3) << program << " node " << k;
                EXPECT_GT(sl, s.lists[0].front().station) << "the section is encroached";
                EXPECT_LT(sr, s.lists[0].back().station);
            }
            // Every section records the method of its profile and the method's targets; the
            // boundary section too, though it placed its stations as method 4 does.
            for (int p = 2; p <= 3; ++p) {
                const std::int64_t rec = r.file.record(k, p, 8);
                EXPECT_EQ(r.file.r4(rec, 9), p == 2 ? 4.0f : 5.0f) << program << " node " << k;
                EXPECT_EQ(r.file.r4(rec, 1), 1.0f) << program << " node " << k;
                if (p == 3) {
                    EXPECT_EQ(r.file.r4(rec, 2), 1.0f) << program << " node " << k;
                }
            }
            // Method 4: the conveyance of the natural profile at 1 ft higher.
            EXPECT_NEAR(r.file.ws(k, 2) - ws1, 1.0, 0.05) << program << " node " << k;
            // Method 5: never above the water-surface target.
            EXPECT_LE(r.file.ws(k, 3) - ws1, 1.0 + 0.005 + 0.01) << program << " node " << k;
            EXPECT_GT(r.file.ws(k, 3) - ws1, 0.5) << program << " node " << k;
        }
        // Next to the boundary the water-surface target is met within the method's tolerance.
        EXPECT_NEAR(r.file.ws(n - 1, 3) - r.file.ws(n - 1, 1), 1.0, 0.011) << program;
    }
}
