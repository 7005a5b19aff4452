// The equal-energy tables and the split of a total flow among openings: the invariants of the
// tables under random insertions, the lookups at and between stored pairs, the split that gives
// linear openings one common energy, and the spread of a split with its best.
#include "culvert/equal_energy.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

EqTable table(std::initializer_list<std::pair<double, double>> pairs) {
    EqTable t;
    auto it = pairs.begin();
    eq_table_start(t, Real(it->second));
    for (++it; it != pairs.end(); ++it) I_EQ_ADD(t, Real(it->first), Real(it->second));
    return t;
}

} // namespace

TEST(EqualEnergy, InsertionsKeepTheTableOrderedAndItsAnchor) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> flow(0.5, 500), energy(100.1, 110);
    for (int round = 0; round < 50; ++round) {
        EqTable t;
        eq_table_start(t, 100);
        for (int i = 0; i < 40; ++i) {
            I_EQ_ADD(t, Real(flow(rng)), Real(energy(rng)));
            ASSERT_LE(t.COUNT, EQ_PAIRS);
            EXPECT_EQ(t.FLOW(1), Real(0));
            EXPECT_EQ(t.EG(1), Real(100));
            for (int k = 2; k <= t.COUNT; ++k) {
                EXPECT_GE(t.FLOW(k), t.FLOW(k - 1));
                EXPECT_GT(t.EG(k), t.EG(k - 1)) << "pair " << k;
            }
        }
    }
}

TEST(EqualEnergy, ContradictingPairsGoFromTheFirstToTheLast) {
    EqTable t = table({{0, 100}, {10, 101}, {20, 102}, {30, 103}, {40, 104}, {50, 105}});
    // Larger flow and smaller energy than pairs 3 and 5 (and 4 between them).
    I_EQ_ADD(t, 45, Real(101.5));
    ASSERT_EQ(t.COUNT, 4);
    const double q[] = {0, 10, 45, 50}, e[] = {100, 101, 101.5, 105};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(t.FLOW(k), Real(q[k - 1]));
        EXPECT_EQ(t.EG(k), Real(e[k - 1]));
    }
    EXPECT_EQ(t.POS, 3);
    // A full table takes nothing more.
    EqTable full;
    eq_table_start(full, 100);
    for (int k = 1; k < EQ_PAIRS; ++k) I_EQ_ADD(full, Real(k), Real(100 + 0.1 * k));
    ASSERT_EQ(full.COUNT, EQ_PAIRS);
    const EqTable before = full;
    I_EQ_ADD(full, 500, 200);
    EXPECT_EQ(full.COUNT, before.COUNT);
    EXPECT_EQ(full.FLOW(EQ_PAIRS), before.FLOW(EQ_PAIRS));
}

TEST(EqualEnergy, LookupsAtAndBetweenStoredPairs) {
    EqTable t = table({{0, 100}, {10, 101}, {30, 102}, {60, 103}});
    Real q = 0, above = 0, below = 0;
    // Within 0.01 of a stored energy: that pair's flow.
    t.POS = 3;
    I_EQ_GET(t, q, Real(102.005), above, below);
    EXPECT_EQ(q, Real(30));
    EXPECT_EQ(above, Real(103));
    EXPECT_EQ(below, Real(101));
    // Between two pairs: linear interpolation.
    I_EQ_GET(t, q, Real(102.5), above, below);
    EXPECT_NEAR(q, 45, 1e-3);
    EXPECT_EQ(above, Real(103));
    EXPECT_EQ(below, Real(102));
    // Between the anchor and pair 2: half the flow of pair 2.
    I_EQ_GET(t, q, Real(100.5), above, below);
    EXPECT_NEAR(q, 5, 1e-4);
    // The anchor and one pair: above the pair the line is extended and cubed.
    EqTable two = table({{0, 100}, {10, 101}});
    I_EQ_GET(two, q, Real(101.5), above, below);
    EXPECT_NEAR(q, 10 * 1.5 * 1.5 * 1.5, 1e-3);
    // The anchor alone knows no flow.
    EqTable one;
    eq_table_start(one, 100);
    I_EQ_GET(one, q, 101, above, below);
    EXPECT_EQ(q, Real(0));
}

TEST(EqualEnergy, TheSplitGivesLinearOpeningsOneEnergy) {
    // Opening 1 carries 10 (E - 100) beyond its first pair, opening 2 carries 20 (E - 100);
    // the third is closed (no flow value) and the fourth excluded.
    Fix1<EqTable, 4> t{};
    t(1) = table({{0, 100}, {5, 100.5}, {15, 101.5}});
    t(2) = table({{0, 100}, {10, 100.5}, {30, 101.5}});
    t(3) = table({{0, 100}, {10, 100.5}});
    t(4) = table({{0, 100}, {10, 100.5}});
    Fix1<Real, 4> flows{};
    flows(3) = UNSET;
    Fix1<bool, 4> excluded{};
    excluded(4) = true;
    Real E = Real(100.6);
    I_NEW_Q(Span1<EqTable>(t), 4, 1, E, 30, Span1<Real>(flows), Span1<const bool>(excluded));
    EXPECT_NEAR(E, 101, 1e-4);
    EXPECT_NEAR(flows(1), 10, 1e-3);
    EXPECT_NEAR(flows(2), 20, 1e-3);
    EXPECT_EQ(flows(3), UNSET);
    EXPECT_EQ(flows(4), Real(0));
    // Late iterations scale the flows plainly; a no-value flow stays no value.
    E = Real(100.6);
    I_NEW_Q(Span1<EqTable>(t), 4, 20, E, 30, Span1<Real>(flows), Span1<const bool>(excluded));
    EXPECT_NEAR(flows(1) + flows(2), 30, 1e-3);
    EXPECT_EQ(flows(3), UNSET);
}

TEST(EqualEnergy, TheSpreadAndTheBestSplit) {
    Fix1<Real, 3> eg{}, q{}, zero{}, best_q{}, best_e{};
    Fix1<bool, 3> excluded{};
    zero.fill(100);
    Real spread = 0, fw = 0, mean = 0, max = 0, min = 0, best = UNSET;
    bool ok = false;
    auto diff = [&] {
        I_DIFF(Span1<const Real>(eg), Span1<const Real>(q), Span1<const Real>(zero), 3, spread, fw,
               mean, max, min, Span1<Real>(best_q), Span1<Real>(best_e), best,
               Span1<const bool>(excluded), ok);
    };
    eg = {Real(101), Real(102), Real(103)};
    q = {10, 30, 60};
    diff();
    EXPECT_TRUE(ok);
    EXPECT_NEAR(spread, 2, 1e-5);
    EXPECT_NEAR(fw, (1010.0 + 3060 + 6180) / 100, 1e-3);
    EXPECT_NEAR(mean, 102, 1e-5);
    EXPECT_NEAR(best, 2, 1e-5);
    EXPECT_EQ(best_q(3), Real(60));
    // An opening without energy whose zero-flow energy lies below the maximum could carry flow:
    // the split is not acceptable and never the best, however small its spread.
    eg = {Real(101), Real(101.1), UNSET};
    q = {10, 30, 0};
    diff();
    EXPECT_FALSE(ok);
    EXPECT_NEAR(best, 2, 1e-5);
    // Excluded, it no longer counts.
    excluded(3) = true;
    diff();
    EXPECT_TRUE(ok);
    EXPECT_NEAR(best, 0.1, 1e-4);
    // No opening with an energy: nothing to measure.
    eg.fill(UNSET);
    diff();
    EXPECT_FALSE(ok);
    EXPECT_EQ(spread, UNSET);
}
