// Distribution of the flow over vertical slices of a section.
#include "section_fixture.hpp"
#include "xsection/flow_distribution.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/slice_breaks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace xs_test;

// Overbanks 20 wide at elevation 4 on both sides of a channel 20 wide and 4 deep; n 0.05 in
// the overbanks and 0.03 in the channel; 2, 4 and 2 distribution slices.
void compound(XS_WORK& xs, bool whole) {
    make_section(xs, {{0, 10}, {0, 4}, {20, 4}, {20, 0}, {40, 0}, {40, 4}, {60, 4}, {60, 10}}, 20,
                 40, {{0, 0.05}, {20, 0.03}, {40, 0.05}});
    prepare(xs);
    xs.QD_REQUESTED = true;
    xs.QD_WHOLE = whole;
    xs.QD_SLICES = Fix1<I4, 3>{{2, 4, 2}};
    Q_D_STA(xs.LEFT_BANK, xs.RIGHT_BANK, xs);
}

struct Dist {
    XS_COMP comp;
    Zeroed<XS_RESULT> res;
    Dist() {
        U_XS_C(comp);
        comp.FLOW_DISTRIBUTION = true;
    }
    XS_RESULT& operator()(XS_WORK& xs, Real ws, Real q) {
        HYDPAR(ws, q, xs, comp, *res);
        return *res;
    }
};

TEST(FlowDistribution, SharesAddUpToTheSubsectionFlows) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        Zeroed<XS_WORK> xs;
        compound(*xs, whole);
        ASSERT_EQ(xs->QD_N, 9);
        Dist d;
        const XS_RESULT& r = d(*xs, 6, 1000);
        ASSERT_TRUE(r.QD_PRESENT);
        EXPECT_EQ(r.QD_N, 9);
        double share[5] = {0, 0, 0, 0, 0}, area = 0, k_sum = 0;
        for (I4 k = 1; k <= 8; ++k) {
            const double mid = (r.QD_STA(k) + r.QD_STA(k + 1)) / 2;
            const int sub = mid < 20 ? 2 : (mid <= 40 ? 3 : 4);
            share[sub] += r.QD_FRACTION(k);
            share[1] += r.QD_FRACTION(k);
            area += r.QD_A(k);
            k_sum += r.QD_K(k);
            EXPECT_NEAR(r.QD_Q(k), r.QD_FRACTION(k) * 1000, 1e-3);
            EXPECT_NEAR(r.QD_V(k), r.QD_Q(k) / r.QD_A(k), 1e-4);
            // Each slice spans a rectangle of water: its depth is its area over its width.
            EXPECT_NEAR(r.QD_DEPTH(k), r.QD_A(k) / (r.QD_STA(k + 1) - r.QD_STA(k)), 1e-4);
        }
        EXPECT_NEAR(share[1], 1, 1e-5);
        EXPECT_NEAR(area, r.S.A(1), 1e-3);
        if (!whole) {
            for (int sub = 2; sub <= 4; ++sub) EXPECT_NEAR(share[sub], r.S.Q(sub) / 1000, 1e-5);
        } else {
            // Over the whole section each slice takes its share of the total conveyance.
            for (I4 k = 1; k <= 8; ++k) EXPECT_NEAR(r.QD_FRACTION(k), r.QD_K(k) / k_sum, 1e-5);
        }
        // Slices beyond the boundaries given are empty.
        EXPECT_EQ(r.QD_A(9), UNSET);
        EXPECT_EQ(r.QD_V(600), UNSET);
    }
}

TEST(FlowDistribution, DrySlicesAndSlicesInIneffectiveWater) {
    Zeroed<XS_WORK> xs;
    compound(*xs, false);
    Dist d;
    // Water in the channel only: the overbank slices hold nothing.
    {
        const XS_RESULT& r = d(*xs, 3, 500);
        for (I4 k : {1, 2, 7, 8}) {
            EXPECT_EQ(r.QD_FRACTION(k), UNSET);
            EXPECT_EQ(r.QD_Q(k), UNSET);
            EXPECT_EQ(r.QD_A(k), UNSET);
            EXPECT_EQ(r.QD_A_TOT(k), UNSET);
            EXPECT_EQ(r.QD_V(k), UNSET);
            EXPECT_EQ(r.QD_K(k), UNSET);
        }
        double f = 0;
        for (I4 k = 3; k <= 6; ++k) f += r.QD_FRACTION(k);
        EXPECT_NEAR(f, 1, 1e-5);
    }
    // The left overbank ineffective up to 8: its slices carry nothing, but hold their water.
    xs->INEFF.PRESENT = true;
    xs->INEFF.COUNT = 1;
    xs->INEFF.LEFT(1) = 0;
    xs->INEFF.RIGHT(1) = 20;
    xs->INEFF.ELEV(1) = 8;
    Q_D_STA(xs->LEFT_BANK, xs->RIGHT_BANK, *xs);
    const XS_RESULT& r = d(*xs, 6, 1000);
    for (I4 k : {1, 2}) {
        EXPECT_EQ(r.QD_Q(k), 0);
        EXPECT_EQ(r.QD_FRACTION(k), 0);
        EXPECT_EQ(r.QD_V(k), 0);
        EXPECT_NEAR(r.QD_A_TOT(k), 20, 1e-4);
    }
    double f = 0;
    for (I4 k = 3; k <= 8; ++k) f += r.QD_FRACTION(k);
    EXPECT_NEAR(f, 1, 1e-5);
}

TEST(FlowDistribution, PropertySlicesOutsideTheBoundariesAreLeftOut) {
    Zeroed<XS_WORK> xs;
    compound(*xs, false);
    // Boundaries that leave both overbanks out.
    xs->QD_N = 3;
    xs->QD_STA(1) = 20;
    xs->QD_STA(2) = 30;
    xs->QD_STA(3) = 40;
    Dist d;
    const XS_RESULT& r = d(*xs, 6, 1000);
    EXPECT_NEAR(r.QD_A(1) + r.QD_A(2), 120, 1e-3);
    EXPECT_NEAR(r.QD_FRACTION(1) + r.QD_FRACTION(2), r.S.Q(3) / 1000, 1e-5);
    EXPECT_EQ(r.QD_A(3), UNSET);
}

} // namespace
