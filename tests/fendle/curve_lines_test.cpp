// The curve-line routines that make a family consistent: non-decreasing curves, a clearance
// between neighbouring curves, the cut where a submerged curve meets the free-flow curve.
#include "fendle/curve_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// The fixed seed makes every trial repeatable. Counts start at 1, so a line with a single point
// and nothing to compare is covered too.
TEST(CurveLines, NonDecreasingPassEqualsTheRunningMaximum) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> step(-1.0f, 1.0f);
    std::uniform_int_distribution<int> count(1, 40);
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = count(gen);
        std::vector<Real> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
        Real z = 100;
        for (int i = 0; i < n; ++i) {
            x[std::size_t(i)] = Real(i);
            z += step(gen);
            y[std::size_t(i)] = z;
        }
        // The reference result carries the highest value so far forward: 100, 99.5, 100.2, 99.9
        // becomes 100, 100, 100.2, 100.2.
        std::vector<Real> expect = y;
        for (std::size_t i = 1; i < expect.size(); ++i)
            expect[i] = std::max(expect[i], expect[i - 1]);
        // H_LINE rewrites y in place and gets x as read-only. The comparison is exact, so raised
        // points must take over an earlier value bit for bit.
        H_LINE(Span1<const Real>(x.data(), n), Span1<Real>(y.data(), n), n);
        ASSERT_EQ(y, expect) << "trial " << trial;
    }
}

// Builds a record from (flow, elevation) pairs, shifting the zero-based vectors to the record's
// indices from 1. Every curve needs at least one point, because its first elevation is also used
// as its tailwater.
std::unique_ptr<RcFamilyRecord>
family_with(const std::vector<std::vector<std::pair<Real, Real>>>& curves,
            const std::vector<std::pair<Real, Real>>& free) {
    auto f = std::make_unique<RcFamilyRecord>();
    FAM::NFREE(*f) = int(free.size());
    for (std::size_t i = 0; i < free.size(); ++i) {
        FAM::FFLOW(*f, int(i) + 1) = free[i].first;
        FAM::FELEV(*f, int(i) + 1) = free[i].second;
    }
    FAM::NCURVES(*f) = int(curves.size());
    for (std::size_t c = 0; c < curves.size(); ++c) {
        FAM::N(*f, int(c) + 1) = int(curves[c].size());
        FAM::TW(*f, int(c) + 1) = curves[c][0].second;
        for (std::size_t i = 0; i < curves[c].size(); ++i) {
            FAM::FLOW(*f, int(c) + 1, int(i) + 1) = curves[c][i].first;
            FAM::ELEV(*f, int(c) + 1, int(i) + 1) = curves[c][i].second;
        }
    }
    return f;
}

TEST(CurveLines, IdenticalCurvesAreSeparatedBelowTheFreeFlowCut) {
    // The store outlives a single test, so it is reset to keep earlier curves from influencing
    // this one.
    MOD_CURVE_LINES::store.reset();
    const std::vector<std::pair<Real, Real>> free = {{0, 100}, {100, 101}, {200, 102}, {400, 104}};
    // The two copies start with no gap at all. They end at flow 100 and 101.5, above the free-flow
    // curve, which reaches 101.5 only at flow 150.
    const std::vector<std::pair<Real, Real>> curve = {{0, 101}, {50, 101.2f}, {100, 101.5f}};
    auto f = family_with({curve, curve}, free);
    H_L_ADJ(110, 2, *f, 2);
    const int n1 = FAM::N(*f, 1), n2 = FAM::N(*f, 2);
    // Curve 2 needs two points to have a segment on which to interpolate.
    ASSERT_GE(n2, 2);
    for (int i = 1; i <= n1; ++i) {
        const Real x = FAM::FLOW(*f, 1, i);
        // Curve 2 at x, on its segments.
        for (int k = 2; k <= n2; ++k) {
            // Points of curve 1 can fall between those of curve 2, so the segment around x is
            // looked up. A flow beyond either end of curve 2 matches no segment and is not
            // compared.
            if (x > FAM::FLOW(*f, 2, k) || x < FAM::FLOW(*f, 2, k - 1)) continue;
            // A vertical segment takes its upper end directly, which avoids dividing by a zero
            // flow difference.
            const Real x1 = FAM::FLOW(*f, 2, k - 1), x2 = FAM::FLOW(*f, 2, k);
            const Real y = x2 == x1 ? FAM::ELEV(*f, 2, k)
                                    : FAM::ELEV(*f, 2, k - 1) +
                                          (x - x1) / (x2 - x1) *
                                              (FAM::ELEV(*f, 2, k) - FAM::ELEV(*f, 2, k - 1));
            // The required clearance is 0.01, less 1e-4 for rounding: above 101.2, curve 2 must
            // stand at 101.2099 or higher.
            EXPECT_GE(y, FAM::ELEV(*f, 1, i) + Real(0.01) - Real(1e-4)) << "flow " << x;
            break;
        }
    }
    // Moving the curves apart must not cost either of them its non-decreasing order.
    for (int c = 1; c <= 2; ++c)
        for (int i = 2; i <= FAM::N(*f, c); ++i)
            EXPECT_GE(FAM::ELEV(*f, c, i), FAM::ELEV(*f, c, i - 1));
}

TEST(CurveLines, NoCurveOrOneCurveIsLeftAsItIs) {
    MOD_CURVE_LINES::store.reset();
    const std::vector<std::pair<Real, Real>> free = {{0, 100}, {100, 101}, {200, 102}};
    const std::vector<std::pair<Real, Real>> curve = {{0, 101}, {50, 101.2f}, {100, 101.5f}};
    auto f = family_with({curve}, free);
    // A full copy is taken first, since the calls below work on the record itself.
    auto before = std::make_unique<RcFamilyRecord>(*f);
    H_L_A_PR(*f, 1);
    H_L_A_PR(*f, 0);
    // The record holds a curve, but the count passed is 0, so it must stay untouched. With a count
    // of 1 its end could be carried on to the free-flow curve, as the next test shows.
    H_L_ADJ(110, 2, *f, 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(FAM::FLOW(*f, 1, i), FAM::FLOW(*before, 1, i));
        EXPECT_EQ(FAM::ELEV(*f, 1, i), FAM::ELEV(*before, 1, i));
    }
    EXPECT_EQ(FAM::N(*f, 1), 3);
}

TEST(CurveLines, CurveThatNeverMeetsTheFreeCurveIsCutWhereItWouldMeetIt) {
    MOD_CURVE_LINES::store.reset();
    const std::vector<std::pair<Real, Real>> free = {{0, 100}, {100, 101}, {200, 102}, {300, 103}};
    // A flat curve at 102.5 meets the free-flow curve at flow 250.
    const std::vector<std::pair<Real, Real>> curve = {{0, 102.5f}, {50, 102.5f}, {100, 102.5f}};
    auto f = family_with({curve}, free);
    // The curve stops at flow 100, where free flow is only at 101, so its end has to be carried
    // on. Free flow rises from 102 to 103 between flows 200 and 300, giving 200 + 0.5 * 100 = 250
    // at 102.5.
    H_L_ADJ(110, 2, *f, 1);
    // The count is read after the call because the adjustment may change the number of points.
    const int n = FAM::N(*f, 1);
    EXPECT_NEAR(FAM::FLOW(*f, 1, n), 250, 0.5);
    EXPECT_NEAR(FAM::ELEV(*f, 1, n), 102.5, 0.01);
}

} // namespace
