// Sections with several ground lines, the pilot channel, and the property tables of a crossing.
#include "runtime/module_store.hpp"
#include "section_fixture.hpp"
#include "shell/stop_capture.hpp"
#include "xsection/conveyance.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/property_tables.hpp"
#include "xsection/several_lines.hpp"
#include "xsection/water_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace xs_test;

double manning_k(double n, double a, double p) {
    return 1.485919 / n * a * std::pow(a / p, 2.0 / 3.0);
}

// A bridge face: a rectangular opening 100 wide (ground line), the low chord at 10 (second
// line) and the road at 12 (third line).
void bridge_face(XS_WORK& xs, int lines) {
    make_section(xs, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, 0.03}});
    set_line(xs.PS(2), {{0, 10}, {100, 10}});
    set_line(xs.PS(3), {{0, 12}, {100, 12}});
    xs.N_POINT_SETS = lines;
    prepare(xs);
}

struct Props {
    XS_COMP comp;
    Zeroed<XS_RESULT> res;
    Props() { U_XS_C(comp); }
    XS_RESULT& operator()(XS_WORK& xs, Real ws, Real q = 1000) {
        HYDPAR(ws, q, xs, comp, *res);
        return *res;
    }
};

TEST(SeveralLines, TheSecondLineIsTakenAwayAndTheThirdAdded) {
    struct Case {
        int lines;
        int mode;
        double ws;
        double area, perimeter, top_width;
        int governing;
    };
    const Case cases[] = {
        {3, 0, 5, 500, 110, 100, 1},             // below the low chord: the opening alone
        {3, 0, 11, 1100 - 100, 122 + 100, 0, 2}, // against the deck: no free surface
        {3, 0, 13, 1300 - 300 + 100, 126 + 100 + 102, 100, 3}, // over the road (its ends walled)
        {2, 0, 13, 1300 - 300, 126 + 100, 0, 2},               // no road line
        {3, 1, 13, 1300, 126, 100, 1},                         // mode 1: the ground line alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, mode " << c.mode << ", ws " << c.ws);
        Zeroed<XS_WORK> xs;
        bridge_face(*xs, c.lines);
        Props run;
        run.comp.MODE = c.mode;
        const XS_RESULT& r = run(*xs, Real(c.ws));
        ASSERT_FALSE(r.FAILED);
        EXPECT_NEAR(r.S.A(1), c.area, 1e-3);
        EXPECT_NEAR(r.A_TOTAL(1), c.area, 1e-3);
        EXPECT_NEAR(r.S.WP(1), c.perimeter, 1e-3);
        EXPECT_NEAR(r.TW_EFF(1), c.top_width, 1e-3);
        EXPECT_NEAR(r.S.K(1), manning_k(0.03, c.area, c.perimeter), 1e-4 * r.S.K(1));
        EXPECT_NEAR(r.S.V(1), 1000 / c.area, 1e-4);
        EXPECT_EQ(run.comp.GOVERNING_SET, c.governing);
        EXPECT_NEAR(r.S.ALPHA, 1, 1e-5);
    }
}

TEST(SeveralLines, TheWorkRecordIsLeftAsItCame) {
    Zeroed<XS_WORK> xs, before, pilot, pilot_before;
    bridge_face(*xs, 3);
    std::memcpy(&*before, &*xs, sizeof(XS_WORK));
    Props run;
    for (Real ws : {Real(5), Real(11), Real(13), Real(11)}) run(*xs, ws);
    EXPECT_EQ(std::memcmp(&*before, &*xs, sizeof(XS_WORK)), 0);
    make_section(*pilot, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, 0}});
    pilot->PILOT.PILOT_PRESENT = true;
    pilot->PILOT.PILOT_N = Real(0.02);
    pilot->PILOT.PILOT_WIDTH = 10;
    pilot->PILOT.PILOT_INVERT = -2;
    prepare(*pilot);
    std::memcpy(&*pilot_before, &*pilot, sizeof(XS_WORK));
    run(*pilot, 1);
    EXPECT_EQ(std::memcmp(&*pilot_before, &*pilot, sizeof(XS_WORK)), 0);
}

TEST(SeveralLines, FlowUnderTheDeckTakesTheFroudeNumberFromTheMeanBed) {
    Zeroed<XS_WORK> xs;
    bridge_face(*xs, 3);
    Props run;
    run(*xs, 11);
    ASSERT_EQ(run.comp.GOVERNING_SET, 2);
    const XS_RESULT& r = run(*xs, 11);
    // The mean bed of the ground line: its top less its area over its top width.
    EXPECT_NEAR(r.MEAN_BED_REF, 20 - 2000.0 / 100, 1e-4);
    EXPECT_NEAR(r.S.FROUDE, r.S.V(1) / std::sqrt(32.2 * 11), 1e-5);
    EXPECT_EQ(r.S.FROUDE_CH, r.S.FROUDE);
}

// A rectangular channel 100 wide with a pilot channel 10 wide cut 2 below its bottom.
void piloted(XS_WORK& xs, double n) {
    make_section(xs, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, n}});
    xs.PILOT.PILOT_PRESENT = true;
    xs.PILOT.PILOT_N = Real(0.02);
    xs.PILOT.PILOT_WIDTH = 10;
    xs.PILOT.PILOT_INVERT = -2;
    xs.PILOT.PILOT_INVERT_ALT = Real(0.5);
    prepare(xs);
}

TEST(PilotChannel, BlendedIntoASectionThatCarriesLittle) {
    Zeroed<XS_WORK> xs;
    piloted(*xs, 0.03);
    Props run;
    const XS_RESULT& r = run(*xs, Real(0.2), 50);
    const double ap = 20, pp = 14, kp = 1.486 / 0.02 * ap * std::pow(ap / pp, 2.0 / 3.0);
    const double a = 20, p = 100.4, k = manning_k(0.03, a, p);
    const double f = 1 - k / (2 * kp);
    EXPECT_NEAR(r.S.A(1), 0.5 * a + ap, 1e-3);
    EXPECT_NEAR(r.S.A(3), 0.5 * a + ap, 1e-3);
    EXPECT_NEAR(r.S.K(1), 0.5 * k + kp, 1e-3 * kp);
    EXPECT_NEAR(r.PILOT_WEIGHT, f, 1e-4);
    EXPECT_NEAR(r.S.WP(1), p + 2 * 2 * f, 1e-3);
    EXPECT_TRUE(r.PILOT_USED);
    // Deeper water carries enough by itself: nothing is blended.
    const XS_RESULT& deep = run(*xs, 3, 50);
    EXPECT_NEAR(deep.S.A(1), 300, 1e-3);
    EXPECT_FALSE(deep.PILOT_USED);
}

TEST(PilotChannel, CarriesTheFlowAloneWhenTheSectionHasNoConveyance) {
    Zeroed<XS_WORK> xs;
    piloted(*xs, 0); // an n of 0 gives the natural section no conveyance
    Props run;
    const XS_RESULT& r = run(*xs, 1, 50);
    ASSERT_FALSE(r.FAILED);
    // The pilot channel reaches up to the channel bottom: 2 deep.
    const double ap = 20, pp = 14, kp = 1.486 / 0.02 * ap * std::pow(ap / pp, 2.0 / 3.0);
    EXPECT_NEAR(r.S.A(1), ap, 1e-4);
    EXPECT_NEAR(r.S.A(3), ap, 1e-4);
    EXPECT_EQ(r.S.A(2), UNSET);
    EXPECT_NEAR(r.S.K(1), kp, 1e-4 * kp);
    EXPECT_NEAR(r.S.WP(1), pp, 1e-4);
    EXPECT_EQ(r.S.ALPHA, 1);
    EXPECT_EQ(r.S.BETA, 1);
    EXPECT_NEAR(r.S.V(1), 50 / ap, 1e-5);
    EXPECT_NEAR(r.S.EG, 1 + (50 / ap) * (50 / ap) / 64.4, 1e-5);
    EXPECT_EQ(r.PS_N, 1);
    EXPECT_EQ(r.XL(1), 0);
    EXPECT_EQ(r.XR(1), 100);
    EXPECT_EQ(r.CS_N, 1);
    EXPECT_TRUE(r.PILOT_USED);
    EXPECT_EQ(r.MEAN_BED_REF, -2);
    EXPECT_EQ(r.X_LEFT_WET, 0);
    EXPECT_EQ(r.X_RIGHT_WET, 100);
    EXPECT_NEAR(r.MOMENT_EFF, 2 * 2 / 2.0 * 10, 1e-4);
    // The section record is as it was (the clipping is undone).
    EXPECT_FALSE(xs->CLIP(1).PRESENT);
}

TEST(PilotChannel, NoDepthInThePilotChangesNothing) {
    Zeroed<XS_WORK> xs, plain;
    piloted(*xs, 0.03);
    xs->PILOT.PILOT_USE_ALT = true; // the other invert lies above the channel bottom
    prepare(*xs);
    make_section(*plain, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, 0.03}});
    prepare(*plain);
    Props a, b;
    const XS_RESULT& r1 = a(*xs, 2, 50);
    const XS_RESULT& r2 = b(*plain, 2, 50);
    EXPECT_EQ(r1.S.A(1), r2.S.A(1));
    EXPECT_EQ(r1.S.K(1), r2.S.K(1));
    EXPECT_FALSE(r1.PILOT_USED);
}

TEST(PropertyTables, BuiltAtGivenElevationsAndInterpolated) {
    rt::reset_all_modules();
    Zeroed<Fix1<XS_WORK, 4>> xs;
    Zeroed<Fix1<XS_RESULT, 4>> res;
    for (int j = 1; j <= 4; ++j) {
        make_section((*xs)(j), {{0, 20}, {0, 0}, {50, 0}, {50, 2}, {100, 2}, {100, 20}}, 0, 50,
                     {{0, 0.03}});
        prepare((*xs)(j));
    }
    Fix2<Real, XTABLE_ROWS, 4> elev{};
    Fix1<I4, 4> counts{{3, 0, 2, 1}};
    elev(1, 1) = -1; // below the ground: zeros
    elev(2, 1) = 1;
    elev(3, 1) = 3;
    elev(1, 3) = 1;
    elev(2, 3) = 2;
    elev(1, 4) = 1;
    MOD_XTABLE::tables()(2).ELEV(1) = 77; // a count of 0 leaves the rows
    T_X_MAKE(Span1<XS_WORK>(xs->data(), 4), elev, counts, Span1<XS_RESULT>(res->data(), 4));
    const XSectionTable& t = MOD_XTABLE::tables()(1);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.A(1, 1), 0);
    EXPECT_EQ(t.K(1, 3), 0);
    EXPECT_NEAR(t.A(2, 3), 50, 1e-4);
    EXPECT_NEAR(t.A(3, 4), 50, 1e-4);
    EXPECT_NEAR(t.TW(3, 1), 100, 1e-4);
    EXPECT_EQ(t.MEAN_BED_REF, UNSET); // one ground line
    EXPECT_EQ(MOD_XTABLE::tables()(2).count, 0);
    EXPECT_EQ(MOD_XTABLE::tables()(2).ELEV(1), 77);

    // Lookups in table 1.
    XS_WORK& w = (*xs)(1);
    w.TABLE_PRESENT = true;
    w.TABLE_NO = 1;
    XS_COMP comp;
    U_XS_C(comp);
    Zeroed<XS_RESULT> r;
    // On a row: its values.
    HYDPAR(3, 500, w, comp, *r);
    EXPECT_EQ(r->S.A(1), t.A(3, 2) + t.A(3, 3) + t.A(3, 4));
    EXPECT_EQ(r->S.K(3), t.K(3, 3));
    EXPECT_EQ(r->S.WP(1), UNSET);
    // Between rows and beyond the last: linear in the water surface.
    for (Real ws : {Real(2), Real(4)}) {
        HYDPAR(ws, 500, w, comp, *r);
        const double s = (ws - 1) / 2.0;
        EXPECT_NEAR(r->S.K(3), t.K(2, 3) + s * (t.K(3, 3) - t.K(2, 3)), 1e-6 * t.K(3, 3));
        EXPECT_NEAR(r->TW_EFF(1), t.TW(2, 1) + s * (t.TW(3, 1) - t.TW(2, 1)), 1e-4);
        EXPECT_NEAR(r->S.Q(1), 500, 1e-3);
        EXPECT_NEAR(r->S.V(1), 500 / r->S.A(1), 1e-5);
    }
    // At or below the first elevation: no answer.
    HYDPAR(-1, 500, w, comp, *r);
    EXPECT_TRUE(r->FAILED);
    // Mode 4 picks the row at the top of the second line but interpolates at the water surface.
    comp.MODE = 4;
    w.ELEV.HIGHEST(2) = Real(2.5);
    HYD_TAB(4, 500, w, comp, *r);
    EXPECT_NEAR(r->S.K(3), t.K(2, 3) + 1.5 * (t.K(3, 3) - t.K(2, 3)), 1e-6 * t.K(3, 3));
    w.ELEV.HIGHEST(2) = 1;
    HYD_TAB(4, 500, w, comp, *r);
    EXPECT_EQ(r->S.K(3), t.K(2, 3));
    // Without the table the section is computed.
    w.TABLE_PRESENT = false;
    comp.MODE = 0;
    HYDPAR(2, 500, w, comp, *r);
    EXPECT_NEAR(r->S.A(1), 100 + 0, 1e-4);
}

TEST(PropertyTables, ATableOfTooManyRowsStopsTheRun) {
    Zeroed<Fix1<XS_WORK, 4>> xs;
    Zeroed<Fix1<XS_RESULT, 4>> res;
    Fix2<Real, XTABLE_ROWS, 4> elev{};
    Fix1<I4, 4> counts{{0, 101, 0, 0}};
    const auto lines = shell_test::fatal_lines([&] {
        T_X_MAKE(Span1<XS_WORK>(xs->data(), 4), elev, counts, Span1<XS_RESULT>(res->data(), 4));
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], " section  2 asks for    101 elevations; a table holds at most  100");
}

TEST(WettedStretches, AThinWallAtTheRightEdgeDoesNotEndTheWalk) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 20}, {0, 0}, {50, 0}, {50, 10}, {Real(50.005), 0}, {100, 0}, {100, 20}},
                 0, 100, {{0, 0.03}});
    xs->BLOCK.IN_EFFECT = true; // an encroachment puts the right edge on the thin wall
    xs->BLOCK.STA_L = 0;
    xs->BLOCK.STA_R = 50;
    prepare(*xs);
    XS_COMP comp;
    U_XS_C(comp);
    for (bool several : {false, true}) {
        SCOPED_TRACE(several);
        Zeroed<XS_RESULT> r;
        U_XS_O(*r);
        r->SEVERAL_STRETCHES = several;
        bool lw = false, rw = false, err = false, pier = false;
        WATBREAK(5, comp, xs->PS(1), *xs, *r, lw, rw, err, pier);
        ASSERT_FALSE(err);
        EXPECT_EQ(r->XL(1), 0);
        EXPECT_NEAR(r->XR(1), 50, 1e-4);
        if (!several) {
            EXPECT_EQ(r->PS_N, 1);
        } else {
            ASSERT_EQ(r->PS_N, 2);
            EXPECT_NEAR(r->XL(2), 50.0025, 1e-4); // where the wall's face crosses the water
            EXPECT_EQ(r->XR(2), 100);
        }
    }
}

} // namespace
