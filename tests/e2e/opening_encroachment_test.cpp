// Encroachments at a culvert crossing: the fixed stations of the section below the crossing are
// carried to the section above it at the same distances from the middle of its banks, never
// inside them, and a barrel outside the encroached floodplain is out of use; and the barrels and
// the road of the culvert example pass the node's flow together. Read back with the test's own
// reader of the results-file layout.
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

e2e::SteadyRun run_model(const std::string& program, const fixture::Model& m) {
    return e2e::run_steady(program, m, "steady_encroached_opening");
}

// Encroachment stations of a node's record 8 (values 3 and 4).
double station_left(const results_test::ResultsFile& f, int node, int p) {
    return f.r4(f.record(node, p, 8), 3);
}
double station_right(const results_test::ResultsFile& f, int node, int p) {
    return f.r4(f.record(node, p, 8), 4);
}

} // namespace

// Culvert group g's records at the crossing node: record 5 + 5 (g - 1) holds the group's flow
// first, the next one the barrels in use in value 10.
double group_flow(const results_test::ResultsFile& f, int node, int p, int g) {
    return f.r4(f.record(node, p, 5 + 5 * (g - 1)), 1);
}
double group_barrels(const results_test::ResultsFile& f, int node, int p, int g) {
    return f.r4(f.record(node, p, 6 + 5 * (g - 1)), 10);
}

// Nodes: 1-3 river stations 2400 to 1600, 4 the crossing, 5-7 river stations 1400 to 600.
TEST(EncroachedCulvertCrossing, StationsCarryUpstreamAndABarrelOutsideThemIsOutOfUse) {
    const fixture::Model m = examples::encroached_culvert();
    const fixture::Section& above = m.reaches[0].nodes[2].section;
    ASSERT_EQ(m.reaches[0].nodes[3].type, fixture::CULVERT_NODE);
    const std::vector<fixture::CulvertGroup>& groups =
        m.reaches[0].nodes[3].crossing.culverts[0].groups;
    ASSERT_EQ(groups.size(), 2u);
    const fixture::Pair given = m.encroachments[0].values[1];
    // The pipe lies beyond the left station, the boxes between the stations.
    ASSERT_LT(groups[1].centre_lines[0].a, given.a);
    ASSERT_GT(groups[0].centre_lines[0].a, given.a);
    // The stations below, as distances from the middle of the banks there, put above.
    const fixture::Section& below = m.reaches[0].nodes[4].section;
    const double mid_below = (below.bank_left + below.bank_right) / 2;
    const double mid_above = (above.bank_left + above.bank_right) / 2;
    const double left = std::min(above.bank_left, mid_above - (mid_below - given.a));
    const double right = std::max(above.bank_right, mid_above + (given.b - mid_below));
    ASSERT_EQ(right, above.bank_right) << "the right station lies inside the banks above";
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        const e2e::SteadyRun a = run_model(program, m);
        ASSERT_TRUE(a.finished()) << program << "\n" << a.result.out << a.result.err;
        const results_test::ResultsFile& f = a.file;
        // The first profile is not encroached: both groups are in use.
        EXPECT_TRUE(results_test::ResultsFile::unset(float(station_left(f, 3, 1))));
        EXPECT_EQ(group_barrels(f, 4, 1, 1), 2);
        EXPECT_EQ(group_barrels(f, 4, 1, 2), 1);
        EXPECT_GT(group_flow(f, 4, 1, 2), 1) << program;
        for (int p = 2; p <= 3; ++p) {
            EXPECT_NEAR(station_left(f, 5, p), given.a, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_right(f, 5, p), given.b, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_left(f, 3, p), left, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_right(f, 3, p), right, 1e-3) << program << " " << p;
            EXPECT_EQ(group_barrels(f, 4, p, 1), 2) << program << " " << p;
            EXPECT_EQ(group_barrels(f, 4, p, 2), 0) << program << " " << p;
            EXPECT_TRUE(results_test::ResultsFile::unset(float(group_flow(f, 4, p, 2))))
                << program << " " << p;
            EXPECT_GT(group_flow(f, 4, p, 1), 100) << program << " " << p;
        }
    }
}

// A bridge and a culvert opening side by side (the culvert's pipes at stations 230 and 250):
// the floodplain encroached below the crossing to station 220 on the right closes the culvert
// opening, and the bridge carries the whole flow.
TEST(EncroachedMultipleOpening, AnOpeningBeyondTheStationsIsBlocked) {
    fixture::Model m = examples::multiple_opening();
    ASSERT_EQ(m.reaches[0].nodes[3].type, fixture::MULTIPLE_OPENING_NODE);
    fixture::Encroachment& e = m.encroachments.emplace_back();
    e.node = 5;
    e.method = {1, 1, 1};
    e.values = {{-3.4e38, 220}, {-3.4e38, 220}, {-3.4e38, 220}};
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        const e2e::SteadyRun a = run_model(program, m);
        ASSERT_TRUE(a.finished()) << program << "\n" << a.result.out << a.result.err;
        const results_test::ResultsFile& f = a.file;
        for (int p = 2; p <= 3; ++p) {
            const double Q = m.profiles[std::size_t(p - 1)].flows[0].flow;
            const std::int64_t r0 = f.record(4, p, 0);
            ASSERT_EQ(f.i4(r0 + 1, 1), 2);
            const std::int64_t bridge = f.i4(r0 + 3, 1), culvert = f.i4(r0 + 3, 2);
            EXPECT_NEAR(f.r4(bridge + 2, 10), Q, 1e-3 * Q) << program << " profile " << p;
            const double qc = f.r4(culvert + 2, 2);
            EXPECT_TRUE(qc > 1e30 || std::abs(qc) < 1e-3) << program << " profile " << p;
            EXPECT_NEAR(station_right(f, 3, p), 220, 1e-3) << program << " profile " << p;
        }
    }
}

// The culvert example's crossing: in every profile its barrels and the road over them together
// pass the node's flow, within the road-weir search's flow tolerance (the first group's value 2).
TEST(CulvertCrossingBalance, BarrelsAndRoadPassTheNodeFlow) {
    const fixture::Model m = examples::culvert();
    const fixture::CulvertGroup& first = m.reaches[0].nodes[3].crossing.culverts[0].groups[0];
    ASSERT_GT(first.chart_3, 0) << "the search's trial limit";
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        const e2e::SteadyRun a = run_model(program, m);
        ASSERT_TRUE(a.finished()) << program << "\n" << a.result.out << a.result.err;
        const results_test::ResultsFile& f = a.file;
        bool overtopped = false;
        for (int p = 1; p <= f.profiles; ++p) {
            const double Q = m.profiles[std::size_t(p - 1)].flows[0].flow;
            const std::int64_t r0 = f.record(4, p, 0);
            double road = f.r4(r0 + 1, 1);
            if (road > 1e30) road = 0;
            overtopped = overtopped || road > 0;
            const double barrels = group_flow(f, 4, p, 1) + group_flow(f, 4, p, 2);
            EXPECT_NEAR(road + barrels, Q, (first.value_2 + 1e-3) * Q)
                << program << " profile " << p;
        }
        EXPECT_TRUE(overtopped) << program;
    }
}

// The bridge example with the channel below it encroached to stations 110 and 175 in its floods:
// the section above takes the stations at the same distances from its banks' middle, but not
// inside its banks, and the narrower channel raises the energy below and above the bridge.
TEST(EncroachedBridge, StationsCarryThroughTheBridgeAndRaiseTheWaterAbove) {
    const fixture::Model open = examples::bridge();
    fixture::Model m = open;
    ASSERT_EQ(m.reaches[0].nodes[3].type, fixture::BRIDGE_NODE);
    fixture::Encroachment& e = m.encroachments.emplace_back();
    e.node = 5;
    e.method = {1, 1, 1};
    e.values = {{110, 175}, {110, 175}, {110, 175}};
    const fixture::Section& above = m.reaches[0].nodes[2].section;
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        const e2e::SteadyRun a = run_model(program, m);
        const e2e::SteadyRun b = run_model(program, open);
        ASSERT_TRUE(a.finished()) << program << "\n" << a.result.out << a.result.err;
        ASSERT_TRUE(b.finished()) << program << "\n" << b.result.out << b.result.err;
        EXPECT_NEAR(a.file.ws(3, 1), b.file.ws(3, 1), 1e-3) << "the first profile is open";
        for (int p = 2; p <= 3; ++p) {
            EXPECT_NEAR(station_left(a.file, 5, p), 110, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_right(a.file, 5, p), 175, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_left(a.file, 3, p), above.bank_left, 1e-3) << program << " " << p;
            EXPECT_NEAR(station_right(a.file, 3, p), above.bank_right, 1e-3) << program;
            EXPECT_GT(a.file.eg(3, p), b.file.eg(3, p) + 0.01) << program << " " << p;
            EXPECT_GT(a.file.eg(5, p), b.file.eg(5, p) + 0.01) << program << " " << p;
            const double Q = m.profiles[std::size_t(p - 1)].flows[0].flow;
            EXPECT_NEAR(a.file.r4(a.file.record(4, p, 0) + 2, 10), Q, 1e-3 * Q);
        }
    }
}

// A bridge over the channel and the left overbank beside an open conveyance opening under the
// right overbank (stations 200 to 282): the floodplain encroached below the crossing to station
// 195 on the right closes the conveyance opening at both faces, and the bridge carries the whole
// flow.
TEST(EncroachedMultipleOpening, AConveyanceOpeningBeyondTheStationsIsBlocked) {
    fixture::Model m = examples::multiple_opening();
    fixture::Crossing& c = m.reaches[0].nodes[3].crossing;
    c.culverts.clear();
    c.openings[1].kind = fixture::CONVEYANCE_OPENING;
    c.conveyance = {{100, 40, 100}};
    c.weirs.resize(1);
    fixture::Encroachment& e = m.encroachments.emplace_back();
    e.node = 5;
    e.method = {1, 1, 1};
    e.values = {{-3.4e38, 195}, {-3.4e38, 195}, {-3.4e38, 195}};
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        const e2e::SteadyRun a = run_model(program, m);
        ASSERT_TRUE(a.finished()) << program << "\n" << a.result.out << a.result.err;
        const results_test::ResultsFile& f = a.file;
        for (int p = 2; p <= 3; ++p) {
            const double Q = m.profiles[std::size_t(p - 1)].flows[0].flow;
            const std::int64_t r0 = f.record(4, p, 0);
            ASSERT_EQ(f.i4(r0 + 1, 1), 2);
            const std::int64_t bridge = f.i4(r0 + 3, 1);
            EXPECT_NEAR(f.r4(bridge + 2, 10), Q, 1e-3 * Q) << program << " profile " << p;
        }
    }
}
