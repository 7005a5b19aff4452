// Split-flow optimisation, the settling of the node flows and groundwater interflow on
// in-memory records: the adjustment of the ratios driven by energy grades of a synthetic
// rating of each downstream reach (converging to equal energies, ratios summing to 1 at every
// step), the bounds, storage outflows, mass balance of the settled node flows at every
// junction, the end of a settling that cannot reach a junction, and the interflow formulas.
#include "profile/passes/split_flow.hpp"
#include "profile_fixture.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

// A split record as the start of a profile leaves it.
SplitRecord fresh_split() {
    SplitRecord s;
    for (int k = 1; k <= SPLIT_REACHES; ++k) {
        s.prev_ratio(k) = UNSET;
        s.weight(k) = SPLIT_START_WEIGHT;
        s.upper(k) = 1;
        s.lower(k) = 0;
    }
    return s;
}

// A downstream reach whose first section has the energy grade z + c q^0.6 for a flow q.
struct Rating {
    double z, c;
    double eg(double q) const { return z + c * std::pow(q, 0.6); }
};

// The state that the first sections report for flows total x ratio (as SQ_1 leaves it).
void load_state(SplitRecord& s, const std::vector<Rating>& ratings, const std::vector<double>& q) {
    const int n = int(ratings.size());
    double sum_q = 0, sum_eq = 0;
    for (int k = 1; k <= n; ++k) {
        s.q(k) = Real(q[k - 1]);
        s.eg(k) = Real(ratings[k - 1].eg(q[k - 1]));
        s.z(k) = Real(ratings[k - 1].z);
        s.e_depth(k) = s.eg(k) - s.z(k);
        sum_q += q[k - 1];
        sum_eq += double(s.eg(k)) * q[k - 1];
    }
    s.eg_mean = Real(sum_eq / sum_q);
    s.q_total = Real(sum_q);
    for (int k = 1; k <= n; ++k) s.ratio(k) = Real(q[k - 1] / sum_q);
}

double spread(const SplitRecord& s, int n) {
    double lo = 1e30, hi = -1e30;
    for (int k = 1; k <= n; ++k) {
        lo = std::min(lo, double(s.eg(k)));
        hi = std::max(hi, double(s.eg(k)));
    }
    return hi - lo;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The adjustment of the ratios

TEST(SplitFlow, IdenticalReachesSplitEvenlyAndConvergeAtTheFirstCheck) {
    const std::vector<Rating> ratings{{100, 0.05}, {100, 0.05}};
    SplitRecord s = fresh_split();
    load_state(s, ratings, {500, 500});
    bool converged = true;
    SQ_2(s, 2, Real(0.02), false, converged);
    EXPECT_TRUE(converged);
    EXPECT_NEAR(double(s.ratio(1)), 0.5, 1e-6);
    EXPECT_NEAR(double(s.ratio(2)), 0.5, 1e-6);
}

namespace {
struct SplitCase {
    const char* name;
    std::vector<Rating> ratings;
    std::vector<double> start; // first flows
    double tolerance;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}
class SplitConvergence : public ::testing::TestWithParam<SplitCase> {};
} // namespace

// From an uneven start the adjustments reach equal energy grades within the split tolerance;
// the ratios sum to 1 after every adjustment, and the answer is the split at which the ratings
// give one energy (found here by bisection).
TEST_P(SplitConvergence, ReachesEqualEnergiesWithRatiosSummingToOne) {
    const SplitCase& c = GetParam();
    const int n = int(c.ratings.size());
    const double total = std::accumulate(c.start.begin(), c.start.end(), 0.0);
    SplitRecord s = fresh_split();
    std::vector<double> q = c.start;
    bool converged = false;
    int iterations = 0;
    for (; iterations < 40; ++iterations) {
        load_state(s, c.ratings, q);
        converged = true;
        SQ_2(s, n, Real(c.tolerance), false, converged);
        if (converged) break;
        double sum = 0;
        for (int k = 1; k <= n; ++k) {
            EXPECT_TRUE(std::isfinite(double(s.ratio(k))));
            EXPECT_GT(double(s.ratio(k)), 0);
            sum += s.ratio(k);
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << "iteration " << iterations;
        for (int k = 1; k <= n; ++k) q[k - 1] = total * double(s.ratio(k));
    }
    ASSERT_TRUE(converged) << "after " << iterations << " adjustments";
    EXPECT_GE(iterations, 2) << "the start is not the answer";
    EXPECT_LE(spread(s, n), c.tolerance);
    // The energy that all reaches share: each flow from its rating, summing to the total.
    double lo = 0, hi = 1000;
    for (int i = 0; i < 200; ++i) {
        const double e = (lo + hi) / 2;
        double sum = 0;
        for (const Rating& r : c.ratings) sum += e > r.z ? std::pow((e - r.z) / r.c, 1 / 0.6) : 0;
        (sum < total ? lo : hi) = e;
    }
    for (int k = 1; k <= n; ++k) {
        const Rating& r = c.ratings[k - 1];
        const double want = std::pow(((lo + hi) / 2 - r.z) / r.c, 1 / 0.6);
        // A flow within the tolerance's worth of energy of the exact split.
        const double dq_de = want / (0.6 * ((lo + hi) / 2 - r.z));
        EXPECT_NEAR(q[k - 1], want, c.tolerance * dq_de) << "reach " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Junctions, SplitConvergence,
    ::testing::Values(
        SplitCase{"two_reaches", {{100, 0.05}, {100.5, 0.08}}, {500, 500}, 0.01},
        SplitCase{"two_reaches_far_start", {{100, 0.05}, {100.5, 0.08}}, {50, 950}, 0.02},
        SplitCase{
            "three_reaches", {{100, 0.05}, {100.2, 0.04}, {100.6, 0.09}}, {300, 300, 300}, 0.01}));

TEST(SplitFlow, NarrowBoundsPinTheRatioToTheirMiddle) {
    const std::vector<Rating> ratings{{100, 0.05}, {100.5, 0.08}};
    SplitRecord s = fresh_split();
    load_state(s, ratings, {500, 500});
    s.lower(1) = Real(0.60);
    s.upper(1) = Real(0.605);
    s.lower(2) = Real(0.39);
    s.upper(2) = Real(0.398);
    bool converged = true;
    SQ_2(s, 2, Real(0.01), false, converged);
    EXPECT_FALSE(converged);
    // Both pinned to their middles, then scaled together to sum 1.
    const double m1 = 0.6025, m2 = 0.394;
    EXPECT_NEAR(double(s.ratio(1)), m1 / (m1 + m2), 1e-5);
    EXPECT_NEAR(double(s.ratio(2)), m2 / (m1 + m2), 1e-5);
}

TEST(SplitFlow, AtTheIterationLimitOnlyTheCheckIsMade) {
    const std::vector<Rating> ratings{{100, 0.05}, {100.5, 0.08}};
    SplitRecord s = fresh_split();
    load_state(s, ratings, {300, 700});
    const SplitRecord before = s;
    bool converged = true;
    SQ_2(s, 2, Real(0.01), true, converged);
    EXPECT_FALSE(converged);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(s.ratio(k), before.ratio(k));
        EXPECT_EQ(s.upper(k), before.upper(k));
        EXPECT_EQ(s.weight(k), before.weight(k));
    }
}

// A reach whose channel bottom lies above the flow-weighted mean energy (its energy above the
// others but its bottom higher still) gives a ratio that only falls, never a value that is not
// a number.
TEST(SplitFlow, AMeanEnergyBelowAReachBottomStillGivesFiniteRatios) {
    SplitRecord s = fresh_split();
    s.q(1) = 900;
    s.eg(1) = 100;
    s.z(1) = 95;
    s.q(2) = 100;
    s.eg(2) = 103;
    s.z(2) = 101; // above the mean 100.3
    s.eg_mean = Real((900.0 * 100 + 100.0 * 103) / 1000);
    s.ratio(1) = Real(0.9);
    s.ratio(2) = Real(0.1);
    for (int k = 1; k <= 2; ++k) s.e_depth(k) = s.eg(k) - s.z(k);
    bool converged = true;
    SQ_2(s, 2, Real(0.01), false, converged);
    EXPECT_TRUE(std::isfinite(double(s.ratio(1))));
    EXPECT_TRUE(std::isfinite(double(s.ratio(2))));
    EXPECT_NEAR(double(s.ratio(1) + s.ratio(2)), 1.0, 1e-6);
    EXPECT_LT(double(s.ratio(2)), 0.1);
    EXPECT_TRUE(s.lower_move(1, 2));
}

// ---------------------------------------------------------------------------------------------
// Storage outflows

namespace {
ReachRecord storage_reach(double target, double q) {
    ReachRecord R;
    R.split_flow = true;
    R.computed(RCH::STORAGE_TARGET) = Real(target);
    R.computed(RCH::UPSTREAM_FLOW) = Real(q);
    R.computed(RCH::Q_UPPER) = UNSET;
    R.computed(RCH::VALUE_UPPER) = UNSET;
    R.computed(RCH::Q_LOWER) = 0;
    R.computed(RCH::VALUE_LOWER) = -UNSET;
    R.computed(RCH::Q_TOLERANCE) = STORAGE_OUTFLOW_TOLERANCE;
    return R;
}
} // namespace

TEST(SplitFlow, StorageOutflowWithoutBoundsShrinksAndGrowsByPowersOf1_4) {
    MOD_SPLIT::store.reset();
    MOD_SPLIT::store().decreases.assign(1, 0);
    MOD_SPLIT::store().increases.assign(1, 0);
    JobControl job;
    ReachRecord R = storage_reach(100.0, 1000);
    // Too much flow three times: Q/1.4, then /1.4^2, then /1.4^3.
    double q = 1000;
    for (int n = 1; n <= 3; ++n) {
        R.computed(RCH::EG_US) = 101.0;
        bool converged = true;
        RQ(job, 1, R, converged, false);
        EXPECT_FALSE(converged);
        // The upper bound follows the flows that were too much; no lower bound yet.
        EXPECT_NEAR(double(R.computed(RCH::Q_UPPER)), q, 1e-3 * q);
        q /= std::pow(1.4, n);
        EXPECT_NEAR(double(R.computed(RCH::UPSTREAM_FLOW)), q, 1e-4 * q) << "decrease " << n;
        // Keep the upper bound open to see the plain shrinking.
        R.computed(RCH::Q_UPPER) = UNSET;
    }
    // Then too little flow: the increases start again at 1.4.
    ReachRecord G = storage_reach(100.0, 200);
    q = 200;
    for (int n = 1; n <= 3; ++n) {
        G.computed(RCH::EG_US) = 99.0;
        bool converged = true;
        RQ(job, 1, G, converged, false);
        q *= std::pow(1.4, n);
        EXPECT_NEAR(double(G.computed(RCH::UPSTREAM_FLOW)), q, 1e-4 * q) << "increase " << n;
        G.computed(RCH::Q_LOWER) = 0; // keep the lower bound open
    }
    // Within the tolerance nothing changes.
    G.computed(RCH::EG_US) = Real(100.01);
    const Real before = G.computed(RCH::UPSTREAM_FLOW);
    bool converged = true;
    RQ(job, 1, G, converged, false);
    EXPECT_TRUE(converged);
    EXPECT_EQ(G.computed(RCH::UPSTREAM_FLOW), before);
}

TEST(SplitFlow, StorageOutflowBetweenBoundsInterpolatesTheTarget) {
    MOD_SPLIT::store.reset();
    MOD_SPLIT::store().decreases.assign(1, 0);
    MOD_SPLIT::store().increases.assign(1, 0);
    JobControl job;
    ReachRecord R = storage_reach(100.0, 400);
    R.computed(RCH::EG_US) = 99.0; // too little: lower bound (400, 99), flow grows by 1.4
    bool converged = true;
    RQ(job, 1, R, converged, false);
    EXPECT_NEAR(double(R.computed(RCH::UPSTREAM_FLOW)), 560, 1e-3);
    R.computed(RCH::EG_US) = 102.0; // too much: upper bound (560, 102)
    RQ(job, 1, R, converged, false);
    // The flow at the target between (99, 400) and (102, 560), not below 0.3 A + 0.7 B.
    const double qi = 400 + (100 - 99.0) * (560 - 400) / (102 - 99.0);
    EXPECT_NEAR(double(R.computed(RCH::UPSTREAM_FLOW)), std::max(qi, 0.3 * 560 + 0.7 * 400), 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Settling of the node flows

namespace {

// An in-memory network: reach r's nodes from first to last, given flows per node.
struct Net {
    Vec1<ReachRecord> reaches;
    Vec1<JunctionRecord> junctions;
    JobControl job;
    PassState pass;
    RegimeRecords regime;
    MSG_FLAGS flags{};
    xs_test::Zeroed<XS_WORK> xs;
    xs_test::Zeroed<XS_RESULT> res;

    Net(const std::vector<std::pair<int, int>>& ranges, const std::vector<double>& given) {
        rt::reset_all_modules();
        ModData& m = MOD_DATA;
        const int n = int(given.size());
        m.NODE.assign(n, NodeRecord{});
        m.cur_prof = 1;
        m.PROF_NQ.assign(1, n);
        m.PROF_Q.resize(n, 1);
        m.PROF_Q_NODE.resize(n, 1);
        for (int k = 1; k <= n; ++k) {
            m.NODE(k).type = NT::CROSS_SECTION;
            m.NODE(k).given_flow = m.NODE(k).flow = Real(given[k - 1]);
            m.PROF_Q(k, 1) = Real(given[k - 1]);
            m.PROF_Q_NODE(k, 1) = k;
        }
        MVQ_INIT(n);
        for (int k = 1; k <= n; ++k) MOD_V_Q.q_node(k) = Real(given[k - 1]);
        reaches.assign(long(ranges.size()), ReachRecord{});
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            ReachRecord& R = reaches(long(r) + 1);
            R.first_node = ranges[r].first;
            R.last_node = ranges[r].second;
            for (int k = R.first_node; k <= R.last_node; ++k) m.NODE(k).reach = int(r) + 1;
            R.computed(RCH::START_FLOW) = Real(given[std::size_t(R.first_node - 1)]);
            R.computed(RCH::END_FLOW) = Real(given[std::size_t(R.last_node - 1)]);
            R.computed(RCH::UPSTREAM_FLOW) = R.computed(RCH::START_FLOW);
        }
        job.set_l(JC::SPLIT_FLOW, true);
        job.i(JC::NODES) = n;
        m.job = job;
    }
    // Junction j: upstream reaches, downstream reaches with ratios.
    void junction(std::vector<int> up, std::vector<int> down, std::vector<double> ratios,
                  bool split) {
        JunctionRecord J;
        J.n_us = int(up.size());
        J.n_ds = int(down.size());
        Real us_sum = 0;
        for (std::size_t k = 0; k < up.size(); ++k) {
            J.us_reach(int(k) + 1) = up[k];
            J.us_end_node(int(k) + 1) = reaches(up[k]).last_node;
            us_sum += MOD_DATA.NODE(reaches(up[k]).last_node).given_flow;
        }
        for (std::size_t k = 0; k < down.size(); ++k) {
            J.ds_reach(int(k) + 1) = down[k];
            J.ds_start_node(int(k) + 1) = reaches(down[k]).first_node;
            JN::ratio(J, int(k) + 1) = Real(ratios[k]);
        }
        JN::upstream_sum(J) = us_sum;
        J.split_flow = split;
        const int j = int(junctions.size()) + 1;
        junctions.resize(j, JunctionRecord{});
        junctions(j) = J;
        for (int u : up) reaches(u).ds_junction = j;
        for (int d : down) reaches(d).us_junction = j;
    }
    void settle() {
        NodeRecord node;
        NET_V_Q(job, node, *xs, *res, reaches, junctions, pass, regime, flags);
    }
    Real q(int n) const { return MOD_V_Q.q_node(n); }
};

} // namespace

// A split into two reaches that join again: every junction passes on what arrives, shared by
// its ratios, plus the flow changes at its downstream sections; flow changes along the reaches
// accumulate.
TEST(FlowSettling, NodeFlowsConserveMassAtEveryJunction) {
    // Reach 1: nodes 1-3; split into reach 2 (4-6) and reach 3 (7-9); joined into reach 4
    // (10-12).
    Net net({{1, 3}, {4, 6}, {7, 9}, {10, 12}},
            {1000, 1000, 1100, 500, 520, 520, 600, 600, 660, 1170, 1170, 1200});
    net.reaches(1).us_external = true;
    net.reaches(4).ds_external = true;
    net.reaches(2).ds_external = net.reaches(3).ds_external = false;
    net.junction({1}, {2, 3}, {0.3, 0.7}, true);
    net.junction({2, 3}, {4}, {1.0}, false);
    for (int r : {1, 2, 3, 4}) set_reach_flag(net.reaches(r), RF::FLOW_CHANGE, false);
    // Flow changes along the reaches (as the profile's set-up derives them).
    for (int n : {3, 5, 9, 12}) MOD_V_Q.q_dist(n) = 0;
    MOD_V_Q.q_dist(3) = 100;
    MOD_V_Q.q_dist(5) = 20;
    MOD_V_Q.q_dist(9) = 50;
    MOD_V_Q.q_dist(12) = 30;
    net.settle();

    const double q1_end = 1000 + 100;
    EXPECT_NEAR(double(net.q(3)), q1_end, 1e-3);
    EXPECT_NEAR(double(net.q(4)), 0.3 * q1_end, 1e-3);
    EXPECT_NEAR(double(net.q(7)), 0.7 * q1_end, 1e-3);
    EXPECT_NEAR(double(net.q(4) + net.q(7)), double(net.q(3)), 1e-3) << "split junction";
    EXPECT_NEAR(double(net.q(6)), 0.3 * q1_end + 20, 1e-3);
    EXPECT_NEAR(double(net.q(9)), 0.7 * q1_end + 50, 1e-3);
    // The confluence: what arrives from both reaches (it differs from the input flows: the
    // junction's split is no longer settled).
    EXPECT_NEAR(double(net.q(10)), double(net.q(6) + net.q(9)), 1e-3) << "confluence";
    EXPECT_FALSE(JN::flag(net.junctions(2), JN::SPLIT_SETTLED));
    EXPECT_NEAR(double(net.q(12)), double(net.q(10)) + 30, 1e-3);
    for (int k = 1; k <= 12; ++k) EXPECT_GE(double(net.q(k)), 0);
    // A full new pass follows.
    EXPECT_FALSE(bool(net.pass.stop));
    for (int r = 1; r <= 4; ++r) EXPECT_FALSE(reach_flag(net.reaches(r), RF::DONE_SUB));
}

// A hydraulic connection that takes more than the reach carries leaves 0, never a negative
// flow; below the node floor the settled flow is 0.1 % of the input flow (at most 10).
TEST(FlowSettling, WithdrawalsNeverMakeAFlowNegative) {
    Net net({{1, 4}}, {300, 300, 300, 300});
    ReachRecord& R = net.reaches(1);
    R.us_external = R.ds_external = true;
    set_reach_flag(R, RF::FLOW_CHANGE, true);
    MSP_INIT(1);
    MOD_DATA.NODE(2).connection_end = true;
    MOD_DATA.NODE(2).special_index = 1;
    MOD_SPEC.rec(1).flow_used = 500;
    MOD_SPEC.rec(1).node_out = 2;
    // Groundwater takes 20 at node 3 (its interflow of the last pass).
    MOD_DATA.groundwater = true;
    MOD_V_Q.q_lat(3) = -20; // an inflow from the ground
    net.settle();
    EXPECT_NEAR(double(net.q(1)), 300, 1e-4);
    EXPECT_NEAR(double(net.q(2)), 0.3, 1e-5) << "0.1 % of 300 after the floor";
    EXPECT_NEAR(double(net.q(3)), 20, 1e-4);
    EXPECT_NEAR(double(net.q(4)), 20, 1e-4);

    // The connection delivering instead adds its flow.
    MOD_SPEC.rec(1).node_out = 9;
    net.settle();
    EXPECT_NEAR(double(net.q(2)), 800, 1e-3);
    // A connection without a flow changes nothing.
    MOD_SPEC.rec(1).flow_used = UNSET;
    net.settle();
    EXPECT_NEAR(double(net.q(2)), 300, 1e-3);
}

// A network without exchanges and without split junctions rebuilds the same flows; an
// unchanged non-split junction only marks its downstream reaches.
TEST(FlowSettling, NothingToSettleKeepsTheFlows) {
    Net net({{1, 2}, {3, 4}}, {400, 400, 400, 400});
    net.reaches(1).us_external = true;
    net.reaches(2).ds_external = true;
    net.junction({1}, {2}, {1.0}, false);
    net.settle();
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(double(net.q(k)), 400, 1e-4);
    EXPECT_TRUE(reach_flag(net.reaches(2), RF::HAS_START_FLOW));
    EXPECT_FALSE(MOD_NVQ::store().stalled);
}

// A junction whose upstream reach can never get a flow (it starts at no boundary and below no
// junction) ends the settling instead of holding it for ever; its downstream reach keeps its
// flows, and the split is reported as not converged.
TEST(FlowSettling, AJunctionThatCannotBeReachedEndsTheSettling) {
    Net net({{1, 2}, {3, 4}, {5, 6}}, {100, 100, 100, 100, 250, 250});
    net.reaches(1).us_external = true;
    // Reach 2 starts at nothing.
    net.junction({1, 2}, {3}, {1.0}, true);
    net.reaches(3).ds_external = true;
    MOD_V_Q.q_node(5) = 250;
    MOD_V_Q.q_node(6) = 250;
    net.settle();
    EXPECT_TRUE(MOD_NVQ::store().stalled);
    EXPECT_NEAR(double(net.q(5)), 250, 1e-4) << "the unreached reach keeps its flow";
    EXPECT_FALSE(JN::flag(net.junctions(1), JN::FLOWS_PASSED));

    // The split then counts as not converged.
    bool converged = true;
    SPLIT_Q(net.job, *net.xs, *net.res, net.reaches, net.junctions, net.regime, true, false,
            converged, 0, net.flags);
    net.junctions(1).split_flow = false; // nothing to adjust, only the report
    SPLIT_Q(net.job, *net.xs, *net.res, net.reaches, net.junctions, net.regime, false, false,
            converged, 1, net.flags);
    EXPECT_FALSE(converged);
}

// ---------------------------------------------------------------------------------------------
// Groundwater interflow

TEST(Groundwater, InterflowOfAStretch) {
    struct Case {
        double ws1, ws2, gw, w1, w2, cap1, cap2, len, want;
    };
    const double cond = 0.002;
    const Case cases[] = {
        // River above the groundwater, heads below the cap: (w2 d2 + w1 d1) L/2 c.
        {102, 101, 100, 50, 40, 500, 400, 200, (40 * 1 + 50 * 2) * 200 * 0.5 * cond},
        // Heads above cap / width are limited to it: with width = cap, 1 per unit of width.
        {110, 106, 100, 50, 40, 50, 40, 200, (40 * 1 + 50 * 1) * 200 * 0.5 * cond},
        // A river below the groundwater takes in water without a limit.
        {95, 90, 100, 50, 40, 50, 40, 200, (40 * -10 + 50 * -5) * 200 * 0.5 * cond},
        // A zero width counts as 0.001.
        {101, 101, 100, 0, 0, 50, 40, 100, (0.001 + 0.001) * 100 * 0.5 * cond},
        // Without a length nothing flows.
        {102, 101, 100, 50, 40, 500, 400, 3.4e38, 0},
        {102, 101, 100, 50, 40, 500, 400, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        Real q = -1;
        GW_LOSS(Real(cond), Real(c.ws1), Real(c.ws2), Real(c.gw), Real(c.gw), Real(c.w1),
                Real(c.w2), Real(c.cap1), Real(c.cap2), Real(c.len), q);
        EXPECT_NEAR(double(q), c.want, 1e-4 * std::abs(c.want) + 1e-9) << c.ws1 << " " << c.len;
    }
}

namespace {
// One connection over nodes 1..5 of reach 1, groundwater at 100.5, conductance 0.01 per foot.
void one_connection() {
    rt::reset_all_modules();
    MOD_DATA.NODE.assign(5, NodeRecord{});
    for (int k = 1; k <= 5; ++k) {
        MOD_DATA.NODE(k).reach = 1;
        MOD_DATA.NODE(k).flow = 1000;
    }
    MOD_DATA.groundwater = true;
    MOD_UN_DATA.n_ground = 1;
    MOD_UN_DATA.ground.assign(1, GroundRecord{});
    GroundRecord& g = MOD_UN_DATA.ground(1);
    g.node = 1;
    g.first_index = 1;
    g.last_index = 5;
    g.level = Real(100.5);
    g.conductance_num = 1;
    g.conductance_den = 100;
    MOD_GW_TOV_ALLOC(1, 5);
    MVQ_INIT(5);
    for (int k = 1; k <= 5; ++k) MOD_V_Q.q_node(k) = 1000;
}
XS_HYD_STATE channel_state(double ws, double width) {
    XS_HYD_STATE s{};
    s.WSEL = Real(ws);
    s.TW(2) = 0;
    s.TW(3) = Real(width);
    s.TW(4) = 0;
    s.Q(3) = 1000;
    return s;
}
} // namespace

// The step to each node of the connection stores the interflow of its stretch; the totals and
// the settling test follow.
TEST(Groundwater, InterflowsAlongAConnectionAndTheirSettling) {
    one_connection();
    SectionSummary ss{};
    ss.len(1) = ss.len(2) = ss.len(3) = 100;
    // A subcritical pass: node 5 (the downstream end) first, then up to node 1.
    const double ws[] = {0, 101.0, 100.8, 100.6, 100.4, 100.2};
    for (int node = 4; node >= 1; --node)
        BCKWTR_GW(node, ss, channel_state(ws[node + 1], 40), channel_state(ws[node], 40));
    const TovGround& r = MOD_TOV_BEST.cur.ground(1);
    for (int p = 2; p <= 4; ++p) {
        // The stretch from node p to node p + 1; heads below the cap of 1 per unit of width.
        const double want = (40 * (ws[p + 1] - 100.5) + 40 * (ws[p] - 100.5)) * 100 * 0.5 * 0.01;
        EXPECT_NEAR(double(r.series(p)), want, 1e-3) << "node " << p;
    }
    EXPECT_NEAR(double(r.v(GW_RES::WS_FIRST)), ws[1], 1e-4);
    EXPECT_NEAR(double(r.v(GW_RES::WS_LAST)), ws[5], 1e-4);
    EXPECT_NEAR(double(r.v(GW_RES::GW_FIRST)), 100.5, 1e-4);
    GW_SUM_A();
    EXPECT_NEAR(double(r.v(GW_RES::TOTAL)), double(r.series(2) + r.series(3) + r.series(4)), 1e-3);

    // First test: everything is new, not settled; the per-node vector takes the new values.
    JobControl job;
    MSG_FLAGS flags{};
    bool settled = true;
    M_GW(job, false, flags, settled);
    EXPECT_FALSE(settled);
    EXPECT_NEAR(double(MOD_V_Q.q_lat(3)), double(r.series(3)), 1e-6);
    EXPECT_FALSE(flag_is_on(flags.warning(102)));
    // The same interflows again: settled.
    M_GW(job, false, flags, settled);
    EXPECT_TRUE(settled);
    // Changes under 0.01 always settle, whatever the node flow.
    for (int k = 1; k <= 5; ++k) MOD_V_Q.q_node(k) = Real(0.01);
    for (int p = 2; p <= 5; ++p) MOD_V_Q.q_lat(p) = 0;
    MOD_TOV_BEST.cur.ground(1).series.fill(Real(0.009));
    M_GW(job, false, flags, settled);
    EXPECT_TRUE(settled);
    // A change of 2 % of the node flow does not, and at the iteration limit it is warned.
    for (int k = 1; k <= 5; ++k) MOD_V_Q.q_node(k) = 1000;
    for (int p = 2; p <= 5; ++p) MOD_V_Q.q_lat(p) = 50;
    MOD_TOV_BEST.cur.ground(1).series.fill(Real(70));
    M_GW(job, true, flags, settled);
    EXPECT_FALSE(settled);
    EXPECT_TRUE(flag_is_on(flags.warning(102)));
}
