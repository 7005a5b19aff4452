// Split-flow optimisation in whole steady runs: a main stem dividing at a junction into two
// reaches of different hydraulics. The split settles where the energy grades at the two
// downstream reaches' first sections agree within the junction's tolerance, the flow is
// conserved; identical reaches share the flow evenly; a tolerance that cannot be met within
// the iteration limit ends with the stored split and the non-convergence message.
#include "network_support.hpp"
#include "profile/passes/split_flow.hpp"

#include <cmath>

using namespace network_test;
using profile_test::Channel;

namespace {

constexpr int N = 5; // sections per reach
constexpr double DX = 200, Q = 1200;

// Reach 1 (nodes 1..N) splits at junction 1 into reach 2 (N+1..2N) and reach 3 (2N+1..3N),
// both ending at normal-depth boundaries.
fixture::Model split_model(const Channel& a, double slope_a, const Channel& b, double slope_b,
                           double tolerance, int iterations) {
    const Channel up{40, 0, 0.03, 30};
    const double bed = 100;
    fixture::Reach r1 = prismatic_reach("Main", "Upper", up, N, DX, 0.001, bed, 5000);
    fixture::Reach r2 =
        prismatic_reach("Main", "Lower", a, N, DX, slope_a, bed - 1 - (N - 1) * DX * slope_a, 3000);
    fixture::Reach r3 =
        prismatic_reach("Side", "Lower", b, N, DX, slope_b, bed - 1 - (N - 1) * DX * slope_b, 1000);
    r1.upstream.external = true;
    r1.upstream.boundary = {fixture::normal_depth(0.001)};
    r1.downstream.connection = 1;
    r2.upstream.connection = r3.upstream.connection = 1;
    r2.downstream.external = r3.downstream.external = true;
    r2.downstream.boundary = {fixture::normal_depth(slope_a)};
    r3.downstream.boundary = {fixture::normal_depth(slope_b)};
    fixture::Junction j;
    j.upstream = {1};
    j.downstream = {2, 3};
    j.lengths = {0, 0};
    j.split_flow = true;
    j.value = tolerance;
    j.momentum_lists[0] = j.momentum_lists[1] = j.momentum_lists[2] = {0, 0};
    // The input guesses an even split.
    fixture::Model m =
        model({r1, r2, r3}, {{"PF 1", {{Q, 1}, {Q / 2, N + 1}, {Q / 2, 2 * N + 1}}}});
    m.junctions = {j};
    m.header_integer = iterations;
    return m;
}

} // namespace

TEST(SplitFlowRun, AnUnevenSplitSettlesAtEqualEnergies) {
    const Channel wide{30, 0, 0.03, 30}, narrow{12, 1, 0.04, 30};
    const double tolerance = 0.02;
    const ModelRun run = run_model(split_model(wide, 0.001, narrow, 0.0015, tolerance, 30));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const int s2 = N + 1, s3 = 2 * N + 1;
    EXPECT_LE(std::abs(run.file.eg(s2, 1) - run.file.eg(s3, 1)), tolerance + 1e-3);
    const double q2 = run.file.flow(s2, 1), q3 = run.file.flow(s3, 1);
    EXPECT_NEAR(q2 + q3, Q, 1e-3 * Q) << "the split keeps the flow";
    EXPECT_GT(q2, q3) << "the wider, smoother reach takes more";
    EXPECT_GT(q3, 0.1 * Q);
    // The flows hold along each reach.
    for (int k = 0; k < N; ++k) {
        EXPECT_NEAR(run.file.flow(s2 + k, 1), q2, 1e-3 * Q);
        EXPECT_NEAR(run.file.flow(s3 + k, 1), q3, 1e-3 * Q);
    }
    EXPECT_FALSE(run.result.out.find("FAILED TO CONVERGE") != std::string::npos);
}

TEST(SplitFlowRun, IdenticalReachesShareTheFlowEvenly) {
    const Channel c{20, 0, 0.03, 30};
    const ModelRun run = run_model(split_model(c, 0.001, c, 0.001, 0.02, 30));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    EXPECT_NEAR(run.file.flow(N + 1, 1), Q / 2, 1e-3 * Q);
    EXPECT_NEAR(run.file.flow(2 * N + 1, 1), Q / 2, 1e-3 * Q);
    EXPECT_NEAR(run.file.eg(N + 1, 1), run.file.eg(2 * N + 1, 1), 1e-3);
}

TEST(SplitFlowRun, ATighterToleranceThanTheIterationsAllowIsReported) {
    const Channel wide{30, 0, 0.03, 30}, narrow{12, 1, 0.04, 30};
    const ModelRun run = run_model(split_model(wide, 0.001, narrow, 0.0015, 1e-6, 2));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const std::string stars = "      " + std::string(65, '*');
    EXPECT_TRUE(run.shows(
        {stars, "         FLOW OPTIMIZATION FAILED TO CONVERGE, PROFILE 1      PF 1", stars}))
        << run.result.out;
    // The downstream first sections carry the stored split's warning.
    EXPECT_TRUE(run.file.warning(N + 1, 1, SPLIT_LIMIT_WARNING));
    EXPECT_TRUE(run.file.warning(2 * N + 1, 1, SPLIT_LIMIT_WARNING));
    EXPECT_NEAR(run.file.flow(N + 1, 1) + run.file.flow(2 * N + 1, 1), Q, 1e-3 * Q);
}
