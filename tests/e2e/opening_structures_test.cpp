// The culvert, bridge and multiple-opening examples run by both steady programs, their
// structure records decoded by the test's own reader of the results-file layout: each opening
// carries its share of the flow, the openings of a multiple opening reach one upstream energy,
// and the section upstream stands at the energy the structure found.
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

results_test::ResultsFile run_model(const std::string& program, const fixture::Model& m) {
    const test_run::RunDir dir("steady_openings");
    const test_child::Result r = test_run::run_model(program, dir, m);
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    return results_test::ResultsFile((dir / "model.O01").string());
}

// In every example the structure is node 4 between the sections of nodes 3 and 5.
constexpr int STRUCTURE = 4, UPSTREAM = 3;

double flow_of(const fixture::Model& m, int p) {
    return m.profiles[std::size_t(p - 1)].flows[0].flow;
}

// Culvert records (relative to the culvert's record 0): record 1 value 1 the flow over the
// road; record 2 value 1 the group count, 2 the total flow, 3 the upstream energy; group g's
// record 1 (record 5 + 5 (g - 1)) value 1 the group's flow.
struct CulvertValues {
    double weir_q, total_q, us_eg, groups_q;
};
CulvertValues culvert_values(const results_test::ResultsFile& f, std::int64_t r0) {
    CulvertValues v{};
    v.weir_q = f.r4(r0 + 1, 1);
    if (v.weir_q > 1e30) v.weir_q = 0;
    v.total_q = f.r4(r0 + 2, 2);
    v.us_eg = f.r4(r0 + 2, 3);
    const int groups = int(f.r4(r0 + 2, 1));
    for (int g = 1; g <= groups; ++g) v.groups_q += f.r4(r0 + 5 + 5 * (g - 1), 1);
    return v;
}

TEST(OpeningStructures, CulvertFlowSplitsBetweenTheBarrelsAndTheRoad) {
    const fixture::Model m = examples::culvert();
    for (const char* program : PROGRAMS) {
        const results_test::ResultsFile f = run_model(program, m);
        ASSERT_TRUE(f.ok()) << program;
        ASSERT_EQ(f.index.at(STRUCTURE - 1).type, 2);
        for (int p = 1; p <= f.profiles; ++p) {
            const double Q = flow_of(m, p);
            const CulvertValues v = culvert_values(f, f.record(STRUCTURE, p, 0));
            EXPECT_NEAR(v.total_q, Q, 1e-3 * Q) << program << " profile " << p;
            EXPECT_GT(v.groups_q, 0) << program << " profile " << p;
            // The section upstream stands at the culvert's upstream energy.
            EXPECT_NEAR(f.eg(UPSTREAM, p), v.us_eg, 0.02) << program << " profile " << p;
            EXPECT_GT(f.ws(UPSTREAM, p), f.ws(UPSTREAM + 2, p)) << "a backwater above the road";
        }
        // The road, 8.5 ft above the bed, passes nothing at the annual flow and part of the
        // 100-year flood.
        EXPECT_EQ(culvert_values(f, f.record(STRUCTURE, 1, 0)).weir_q, 0);
        EXPECT_GT(culvert_values(f, f.record(STRUCTURE, 3, 0)).weir_q, 0.1 * flow_of(m, 3));
    }
}

TEST(OpeningStructures, BridgeCarriesTheFlowAndPlacesTheSectionUpstream) {
    const fixture::Model m = examples::bridge();
    for (const char* program : PROGRAMS) {
        const results_test::ResultsFile f = run_model(program, m);
        ASSERT_TRUE(f.ok()) << program;
        ASSERT_EQ(f.index.at(STRUCTURE - 1).type, 3);
        for (int p = 1; p <= f.profiles; ++p) {
            const double Q = flow_of(m, p);
            const std::int64_t r0 = f.record(STRUCTURE, p, 0);
            // Bridge record 2: value 10 the total flow, 11 and 12 the final water surface and
            // energy at the section upstream.
            EXPECT_NEAR(f.r4(r0 + 2, 10), Q, 1e-3 * Q) << program << " profile " << p;
            EXPECT_NEAR(f.ws(UPSTREAM, p), f.r4(r0 + 2, 11), 1e-3) << program << " profile " << p;
            EXPECT_NEAR(f.eg(UPSTREAM, p), f.r4(r0 + 2, 12), 1e-3) << program << " profile " << p;
            // The piers and the contraction cost energy across the bridge.
            EXPECT_GT(f.eg(UPSTREAM, p), f.eg(UPSTREAM + 2, p));
        }
    }
}

TEST(OpeningStructures, MultipleOpeningsShareTheFlowAtOneUpstreamEnergy) {
    const fixture::Model m = examples::multiple_opening();
    for (const char* program : PROGRAMS) {
        const results_test::ResultsFile f = run_model(program, m);
        ASSERT_TRUE(f.ok()) << program;
        ASSERT_EQ(f.index.at(STRUCTURE - 1).type, 4);
        bool culvert_flowed = false;
        for (int p = 1; p <= f.profiles; ++p) {
            const double Q = flow_of(m, p);
            const std::int64_t r0 = f.record(STRUCTURE, p, 0);
            // The node's records: the opening count and the flow, the openings' kinds and the
            // results-file records of each opening.
            ASSERT_EQ(f.i4(r0 + 1, 1), 2);
            EXPECT_NEAR(f.r4(r0 + 1, 2), Q, 1e-3 * Q);
            EXPECT_EQ(f.i4(r0 + 2, 1), 3);
            EXPECT_EQ(f.i4(r0 + 2, 2), 2);
            EXPECT_EQ(f.r4(r0 + 2, 8), 200) << "the openings divide at station 200";
            const std::int64_t bridge = f.i4(r0 + 3, 1), culvert = f.i4(r0 + 3, 2);
            ASSERT_GT(bridge, r0);
            ASSERT_GT(culvert, bridge);
            EXPECT_EQ(f.i4(bridge, 1), 3);
            EXPECT_EQ(f.i4(culvert, 1), 2);
            const double qb = f.r4(bridge + 2, 10), eb = f.r4(bridge + 2, 12);
            const CulvertValues c = culvert_values(f, culvert);
            const double qc = c.total_q < 1e30 ? c.total_q : 0;
            EXPECT_NEAR(qb + qc, Q, 2e-3 * Q) << program << " profile " << p;
            if (qc > 0.01) {
                culvert_flowed = true;
                // Both openings reach one upstream energy within the split's tolerance.
                EXPECT_NEAR(c.us_eg, eb, 0.05) << program << " profile " << p;
            }
            EXPECT_NEAR(f.eg(UPSTREAM, p), eb, 0.05) << program << " profile " << p;
        }
        EXPECT_TRUE(culvert_flowed) << "the relief pipes flow in the 100-year flood";
    }
}

// Two identical culverts side by side, mirror images about the channel's middle: the split
// gives each half the flow and both reach one energy.
TEST(OpeningStructures, TwoIdenticalCulvertsSplitTheFlowEvenly) {
    fixture::Model m = examples::multiple_opening();
    fixture::Crossing& c = m.reaches[0].nodes[3].crossing;
    fixture::Culvert v = c.culverts[0];
    fixture::CulvertGroup& box = v.groups[0];
    box.shape = 2;
    box.barrels = 1;
    box.chart = 8;
    box.rise = 6;
    box.span = 8;
    box.n = 0.013;
    box.invert_us = 98.08;
    box.invert_ds = 97.92;
    fixture::Culvert left = v, right = v;
    left.groups[0].centre_lines = {{131, 131}};
    right.groups[0].centre_lines = {{151, 151}};
    c.bridges.clear();
    c.culverts = {left, right};
    c.openings[0].kind = c.openings[1].kind = fixture::CULVERT_OPENING;
    for (fixture::Opening& o : c.openings) {
        o.stagnation[0] = o.stagnation[2] = &o == &c.openings[0] ? 0 : 141;
        o.stagnation[1] = o.stagnation[3] = &o == &c.openings[0] ? 141 : 282;
    }
    for (const char* program : PROGRAMS) {
        const results_test::ResultsFile f = run_model(program, m);
        ASSERT_TRUE(f.ok()) << program;
        for (int p = 1; p <= f.profiles; ++p) {
            const double Q = flow_of(m, p);
            const std::int64_t r0 = f.record(STRUCTURE, p, 0);
            ASSERT_EQ(f.i4(r0 + 1, 1), 2);
            const CulvertValues a = culvert_values(f, f.i4(r0 + 3, 1));
            const CulvertValues b = culvert_values(f, f.i4(r0 + 3, 2));
            EXPECT_NEAR(a.total_q + b.total_q, Q, 2e-3 * Q) << program << " profile " << p;
            EXPECT_NEAR(a.total_q, Q / 2, 0.01 * Q) << program << " profile " << p;
            EXPECT_NEAR(a.us_eg, b.us_eg, 0.05) << program << " profile " << p;
            EXPECT_NEAR(f.eg(UPSTREAM, p), a.us_eg, 0.05) << program << " profile " << p;
        }
    }
}

} // namespace
