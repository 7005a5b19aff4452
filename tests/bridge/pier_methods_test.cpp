// The Yarnell and momentum methods against independent answers of the pier loss and of the
// specific-force balance, and the stops for missing pier coefficients.
#include "bridge/face_forces.hpp"
#include "bridge_fixture.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/momentum.hpp"
#include "bridge/yarnell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bridge_test;

namespace {

// The subcritical depth of a rectangular section of width b whose specific force is M.
double depth_for_force(double b, double q, double M) {
    const Rect r{b, 0.03};
    double lo = std::cbrt(q * q / (b * b * G)), hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        (r.sf(q, m) < M ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

Geometry piered() {
    Geometry g;
    g.pier = true;
    g.low_chord = 20;
    g.road = 22;
    return g;
}
void start(BridgeCase& b, double q, double tail) {
    b.set_flow(Real(q));
    b.start_at(tail);
}

} // namespace

TEST(Yarnell, EquationAtListedPoints) {
    struct P {
        double k, omega, alpha, v, h;
    };
    // H = 2K (K + 10 w - 0.6)(a + 15 a^4) V^2 / 2g, worked by hand.
    const P points[] = {
        {1.25, 0.05, 0.1, 4, 0.0725000},
        {0.9, 0.02, 0.05, 6, 0.0252024},
        {1.05, 0.1, 0.2, 3, 0.0953217},
        {0.9, 0.02, 0.0, 6, 0.0}, // no pier area: no loss
    };
    for (const P& p : points)
        EXPECT_NEAR(B_Y_H(Real(p.k), Real(p.omega), Real(p.alpha), Real(p.v)), p.h, 1e-6)
            << p.k << " " << p.alpha;
}

TEST(Yarnell, DragCoefficientOfTheMomentumCheck) {
    EXPECT_NEAR(yarnell_drag_coefficient(Real(0.9)), 1.33, 1e-6);
    EXPECT_NEAR(yarnell_drag_coefficient(Real(1.25)), 2.0, 1e-6);
    // 0.7 lies below the line's value 1 (about 0.95): the lower limit.
    EXPECT_EQ(yarnell_drag_coefficient(Real(0.7)), 1);
    EXPECT_EQ(yarnell_drag_coefficient(Real(2.0)), 2);
}

// One pier 4 wide in a channel 100 wide: the rise from the downstream water surface is
// Yarnell's head with the downstream velocity and depth and the blockage 4 / 100.
TEST(Yarnell, UpstreamWaterSurfaceRisesByThePierLoss) {
    const double q = 2000, tail = 6, k = 1.05;
    BridgeCase b(piered());
    start(b, q, tail);
    b.data.yarnell_low_flow = true;
    b.data.yarnell_k = Real(k);
    b.data.drag_coefficient = Real(1.5);
    BridgeRecords r = b.records();
    B_BEG(r);
    B_D_Y(r);
    const double v = q / (100 * tail), omega = v * v / (2 * G) / tail;
    const double alpha = 4.0 * tail / (100 * tail);
    const double h =
        2 * k * (k + 10 * omega - 0.6) * (alpha + 15 * std::pow(alpha, 4)) * v * v / (2 * G);
    ASSERT_TRUE(out_flag(*b.out, BR::YARNELL_DONE));
    EXPECT_NEAR(b.slot(BM::YARNELL, 1), tail + h, 1e-4);
    const double hv = Rect{100, 0.03}.hv(q, tail + h);
    EXPECT_NEAR(method_eg(*b.out, BM::YARNELL), tail + h + hv, 1e-4);
    EXPECT_FALSE(b.comp.yarnell_invalid);
    // The coefficient given for drag is kept.
    EXPECT_EQ(b.data.drag_coefficient, Real(1.5));
}

TEST(Yarnell, MissingPiersOrCoefficientStopTheRun) {
    {
        BridgeCase b;
        b.start_at(6);
        b.data.yarnell_low_flow = true;
        b.data.yarnell_k = 1;
        BridgeRecords r = b.records();
        B_BEG(r);
        EXPECT_EQ(
            shell_test::fatal_lines([&] { B_D_Y(r); }),
            (std::vector<std::string>{"YARNELL METHOD HAS BEEN SELECTED",
                                      "HOWEVER, THE BRIDGE HAS NO PIERS", "PROGRAM ABORTED"}));
    }
    for (Real k : {Real(0), Real(0.0009), UNSET}) {
        BridgeCase b(piered());
        start(b, 2000, 6);
        b.data.yarnell_low_flow = true;
        b.data.yarnell_k = k;
        BridgeRecords r = b.records();
        B_BEG(r);
        EXPECT_EQ(
            shell_test::fatal_lines([&] { B_D_Y(r); }),
            (std::vector<std::string>{"PIER COEFFICIENT FOR YARNELL METHOD IS UNDEFINED",
                                      "YARNELL METHOD CANNOT BE PERFORMED", "PROGRAM ABORTED"}))
            << k;
    }
}

// Without piers, friction and weight, and with faces that obstruct nothing, every step of the
// walk keeps the specific force.
TEST(Momentum, SpecificForcesEqualWithoutForces) {
    const double q = 2000, tail = 6;
    Geometry g;
    g.low_chord = 20;
    g.road = 22;
    BridgeCase b(g);
    // Sections of 80 between faces of 100: the faces hide nothing of the sections' flow.
    Geometry narrow = g;
    narrow.width = 80;
    narrow.right = 80;
    channel((*b.xs)(1), narrow);
    channel((*b.xs)(4), narrow);
    b.set_flow(Real(q));
    b.start_at(tail);
    b.data.momentum_low_flow = true;
    BridgeRecords r = b.records();
    B_BEG(r);
    B_D_M(r);
    ASSERT_TRUE(out_flag(*b.out, BR::MOMENTUM_DONE));
    const double m = Rect{80, 0.03}.sf(q, tail);
    const double y_face = depth_for_force(100, q, m);
    const double y1 = depth_for_force(80, q, m);
    EXPECT_NEAR(b.slot(BM::MOMENTUM, 3), y_face, 0.01);
    EXPECT_NEAR(b.slot(BM::MOMENTUM, 2), y_face, 0.01);
    EXPECT_NEAR(b.slot(BM::MOMENTUM, 1), y1, 0.01);
}

// With a pier the downstream face carries the pier's hydrostatic force, and section 1 the drag
// Cd Ap Q^2 / (2 g A^2) of its own flow area.
TEST(Momentum, PierForcesInTheBalance) {
    const double q = 2000, tail = 6, cd = 2.0;
    Geometry g;
    g.low_chord = 20;
    g.road = 22;
    g.pier = true;
    BridgeCase b(g);
    Geometry narrow = g;
    narrow.width = 80;
    narrow.right = 80;
    narrow.pier = false;
    channel((*b.xs)(1), narrow);
    channel((*b.xs)(4), narrow);
    b.set_flow(Real(q));
    b.start_at(tail);
    b.data.momentum_low_flow = true;
    b.data.drag_coefficient = Real(cd);
    BridgeRecords r = b.records();
    B_BEG(r);
    B_D_M(r);
    ASSERT_FALSE(b.comp.momentum_invalid);
    // The face with its pier: 96 wide under water, the pier's moment 4 y^2 / 2 added.
    auto face_force = [&](double y) { return Rect{96, 0.03}.sf(q, y) + 2 * y * y; };
    const double m4 = Rect{80, 0.03}.sf(q, tail);
    double lo = 1, hi = 19;
    for (int i = 0; i < 200; ++i) {
        const double y = (lo + hi) / 2;
        (face_force(y) < m4 ? lo : hi) = y;
    }
    const double y3 = (lo + hi) / 2;
    EXPECT_NEAR(b.slot(BM::MOMENTUM, 3), y3, 0.01);
    const double y2 = b.slot(BM::MOMENTUM, 2);
    const Rect opening{96, 0.03};
    EXPECT_NEAR(opening.sf(q, y2), opening.sf(q, y3), 0.01 * opening.sf(q, y3));
    const double m2 = face_force(y2);
    auto upstream = [&](double y) {
        const double a = 80 * y, drag = cd * 4 * std::min(y, 20.0) * q * q / (2 * G * a * a);
        return Rect{80, 0.03}.sf(q, y) - drag;
    };
    lo = 1, hi = 19;
    for (int i = 0; i < 200; ++i) {
        const double y = (lo + hi) / 2;
        (upstream(y) < m2 ? lo : hi) = y;
    }
    EXPECT_NEAR(b.slot(BM::MOMENTUM, 1), (lo + hi) / 2, 0.01);
}

TEST(Momentum, DragCoefficientIsRequiredWhenTheUserAsksForMomentum) {
    BridgeCase b(piered());
    start(b, 2000, 6);
    b.data.momentum_low_flow = true;
    b.data.drag_coefficient = UNSET;
    BridgeRecords r = b.records();
    B_BEG(r);
    EXPECT_EQ(shell_test::fatal_lines([&] { B_D_M(r); }),
              (std::vector<std::string>{"PIER DRAG COEFFICIENT FOR MOMENTUM METHOD IS", "UNDEFINED",
                                        "THE DRAG COEFFICIENT IS REQUIRED FOR THE MOMENTUM METHOD",
                                        "IT IS ALSO REQUIRED FOR CLASS B FLOW"}));
}

TEST(Momentum, DragCoefficientDefaultsWhenMomentumIsOnlyAChecked) {
    BridgeCase b(piered());
    start(b, 2000, 6);
    b.data.momentum_low_flow = false;
    b.data.drag_coefficient = 0;
    BridgeRecords r = b.records();
    B_BEG(r);
    B_D_M(r);
    EXPECT_TRUE(flag_is_on(b.flags.warning(35)));
    EXPECT_EQ(b.data.drag_coefficient, Real(2.0));
}

TEST(Momentum, PierDragAndObstruction) {
    BridgeCase b(piered());
    start(b, 1000, 5);
    Zeroed<XS_RESULT> scratch;
    Real drag = 0, pier = 0;
    b.data.drag_coefficient = Real(1.2);
    // At 5 the pier hides 4 x 5 = 20 of the flow area, its moment 4 x 5^2 / 2 = 50.
    B_M_PIER(5, 1000, 400, b.data, (*b.xs)(2), (*b.no_piers)(1), *scratch, drag, pier);
    EXPECT_NEAR(drag, 1.2 * 20 * 1000.0 * 1000 / (2 * G * 400 * 400), 1e-4);
    EXPECT_NEAR(pier, 50, 1e-3);
    // Without flow area there is no drag (and no division).
    B_M_PIER(5, 1000, 0, b.data, (*b.xs)(2), (*b.no_piers)(1), *scratch, drag, pier);
    EXPECT_EQ(drag, 0);
    // A face with abutments hides the outside flow area beyond them: 100 wide outside, 60
    // inside, at depth 5 the term is (100 - 60) 5^2 / 2.
    Geometry g;
    g.left = 20;
    g.right = 80;
    Zeroed<XS_WORK> f, out;
    face(*f, g, false);
    channel(*out, g);
    Real road = 0;
    B_M_ROAD(5, 1000, *f, *out, *scratch, road);
    EXPECT_NEAR(road, 40 * 25 / 2.0, 1e-3);
    // Never negative: a face wider than the section hides nothing.
    B_M_ROAD(5, 1000, *out, *f, *scratch, road);
    EXPECT_EQ(road, 0);
}
