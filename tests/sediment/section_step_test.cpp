// The section step before the mass balance: fractions and characteristic diameters, the width
// measures, the control volume, the rescaling of the layers, the entrainment and deposition
// coefficients, the layer thicknesses and available mass, and the equilibrium depth.
#include "runtime/module_store.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sed_records.hpp"
#include "shell/model/mod_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double REL = sizeof(Real) == 8 ? 1e-9 : 1e-5;

class SectionStep : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MS_DEFAULT_GRAIN_CLASSES();
        MOD_SED.tolerance = 1e-7;
        SedRun& run = MOD_SED.run;
        run.first_class = 6;
        run.first_nc = 6;
        run.last_class = 10;
        run.class_bound = 10;
        reach.T2 = 2.65;
        reach.P(2) = 0.0465;
        reach.specific_weight = 62.4;
        reach.viscosity = 1.2e-5;
        reach.temperature = 60;
        reach.fall_velocity = 3;
    }
    SedReachRecord reach{};
};

TEST_F(SectionStep, FractionsAndDiameters) {
    Fix1<R8, SED_GRAIN_CLASSES> m{}, f{};
    m(6) = 10;
    m(8) = 30;
    SED_FRACTION(m, 0, f, 6, 10);
    EXPECT_DOUBLE_EQ(f(6) + f(8), 1);
    SED_FRACTION(m, 10, f, 6, 10);
    EXPECT_DOUBLE_EQ(f(6), 0.2);
    EXPECT_DOUBLE_EQ(f(8), 0.6) << "an extra mass makes the fractions sum to less than 1";
    SED_FRACTION(Fix1<R8, SED_GRAIN_CLASSES>{}, 0, f, 6, 10);
    EXPECT_EQ(f(8), 0);
    // A gradation entirely in one class: every characteristic diameter is that class's.
    SedGradation grad;
    grad.f(9, 1) = 1;
    SED_GET_DIAM(grad);
    for (int d = 1; d <= 5; ++d)
        EXPECT_NEAR(grad.d(d, 1), MOD_SED.grain(9, SED_CLASS::MEAN), 1e-9 * 1) << d;
}

TEST_F(SectionStep, WidthMeasuresCountLimitSlicesByTheirWalls) {
    SedStationRecord st;
    st.n = 2;
    st.channel = 1;
    st.sta(1) = 10;
    st.sta(2) = 50;
    SedHyd hyd;
    hyd.x_left = 0;
    hyd.x_right = 100;
    XS_RESULT& r = hyd.res;
    r.PS_N = 1;
    r.XL(1) = 10;
    r.XR(1) = 50;
    r.A_EFF(1) = 100;
    r.A_TOT(1) = 100;
    SedXsRecord xs;
    SED_XSEC_WIDTH(hyd, st, xs);
    EXPECT_EQ(xs.width(1), 40);
    EXPECT_EQ(xs.width(3), 10) << "a slice from limit to limit counts a quarter";
    st.wall(1) = st.wall(2) = true;
    SED_XSEC_WIDTH(hyd, st, xs);
    EXPECT_EQ(xs.width(3), 40);
    // An ineffective slice (no flow area) is inactive width; the water edges cut the band.
    r.PS_N = 2;
    r.XL(2) = 50;
    r.XR(2) = 60;
    r.A_EFF(2) = 0;
    r.A_TOT(2) = 30;
    st.sta(2) = 70;
    hyd.x_right = 60;
    st.wall(1) = st.wall(2) = false;
    SED_XSEC_WIDTH(hyd, st, xs);
    EXPECT_EQ(xs.width(1), 40);
    EXPECT_EQ(xs.width(2), 10);
    EXPECT_EQ(xs.width(3), 20);
    EXPECT_EQ(xs.width(4), 10);
}

TEST_F(SectionStep, ControlVolume) {
    ModSed& s = MOD_SED;
    s.xs.assign(3, SedXsRecord{});
    for (int i = 1; i <= 3; ++i) {
        s.xs(i).us_length = 300;
        s.xs(i).ds_length = 500;
        s.xs(i).width = {};
        for (int k = 1; k <= 4; ++k) s.xs(i).width(k) = 80;
        s.xs(i).bed_xs_area = 1000;
    }
    int us = 1, ds = 3;
    // Equal widths: the average of the two lengths times the width.
    SED_XSEC_BED_AREA(2, us, ds, s.xs(2));
    EXPECT_NEAR(s.xs(2).cv_area(1), 80 * 400, 1e-6);
    // Equal areas: the same volume with and without the linear option.
    SED_XSEC_VOLUME(2, us, ds, false);
    EXPECT_NEAR(s.xs(2).volume, 1000 * 800.0 / 2, 1e-3);
    s.linear_volume = true;
    SED_XSEC_VOLUME(2, us, ds, false);
    EXPECT_NEAR(s.xs(2).volume, 1000 * 800.0 / 2, 1e-3);
    s.linear_volume = false;
    // A structure downstream: the section beyond it is the neighbour and the section's own
    // downstream length counts in full.
    MOD_DATA.NODE.assign(6, NodeRecord{});
    MOD_DATA.NODE(5).xs_slot = 3;
    s.xs(2).near(SED_NEAR::STRUCT_DS) = true;
    s.xs(2).ds_struct_node = 4;
    us = 1;
    ds = 0;
    SED_XSEC_BED_AREA(2, us, ds, s.xs(2));
    EXPECT_EQ(ds, 3);
    EXPECT_NEAR(s.xs(2).cv_area(1), 300 * 80.0 / 6 + 80 * 800.0 / 3 + 80 * 500.0, 0.01);
    rt::reset_all_modules();
}

TEST_F(SectionStep, StartOfTheStep) {
    // Three sections 400 ft apart whose active width is 88 ft: the bed area of the middle one
    // grows by 10 % from 80 ft x 400 ft.
    ModSed& s = MOD_SED;
    s.xs.assign(3, SedXsRecord{});
    for (int i = 1; i <= 3; ++i) {
        s.xs(i).us_length = s.xs(i).ds_length = 400;
        s.xs(i).width(1) = 88;
    }
    SedXsRecord& xs = s.xs(2);
    xs.cv_area(1) = 80 * 400;
    for (int k = 6; k <= 10; ++k) {
        xs.inactive(k) = 100 * k;
        xs.cover(k) = k;
        xs.surface(k) = 2 * k;
    }
    xs.extra_inactive = 50;
    Fix1<R8, SED_GRAIN_CLASSES> before{};
    SED_FRACTION(xs.inactive, xs.extra_inactive, before, 6, 10);
    SedGradation grad;
    SedHyd hyd;
    hyd.sv(2) = 3;
    hyd.depth(2) = Real(400.0 / 30.0); // x = L / (30 D) = 1
    SedTransfer t;
    t.xs = 2;
    t.us_xs = 1;
    t.ds_xs = 3;
    SED_XS_BEG(reach, grad, hyd, xs, SedStationRecord{}, t);
    for (int k = 6; k <= 10; ++k) {
        EXPECT_NEAR(xs.inactive(k), 110 * k, 1e-6 * k) << k;
        EXPECT_NEAR(xs.cover(k), 1.1 * k, 1e-6) << k;
        EXPECT_NEAR(xs.bed_frac(k), before(k), 1e-9) << "the fractions stay";
        EXPECT_NEAR(grad.f(k, 1), before(k), 1e-6);
    }
    EXPECT_NEAR(xs.extra_inactive, 55, 1e-6);
    EXPECT_EQ(xs.coarsest_frac, 10);
    EXPECT_NEAR(hyd.ce(8), 1.367879 - std::exp(-1.0), 1e-5);
    // Coarser classes settle more readily; the coefficient never exceeds 1.
    for (int k = 6; k <= 10; ++k) EXPECT_LE(hyd.cd(k), 1);
    EXPECT_LE(hyd.cd(6), hyd.cd(8));
    // A long control volume over a shallow bed: x above 100 gives exactly 1.
    hyd.depth(2) = Real(400.0 / 30.0 / 101.0);
    SED_XS_BEG(reach, grad, hyd, xs, SedStationRecord{}, t);
    EXPECT_EQ(hyd.ce(8), 1);
    // A control volume that had no bed area keeps its masses.
    xs.cv_area(1) = 0;
    const R8 kept = xs.inactive(8);
    SED_XS_BEG(reach, grad, hyd, xs, SedStationRecord{}, t);
    EXPECT_EQ(xs.inactive(8), kept);
    EXPECT_TRUE(std::isfinite(xs.inactive(8)));
}

TEST_F(SectionStep, LayersAvailableMassAndCoverCap) {
    SedXsRecord xs;
    xs.cv_area(1) = 1000;
    const R8 gamma = 0.0465;
    // An inactive layer 2 ft thick and a cover 0.5 ft thick.
    for (int k = 6; k <= 10; ++k) {
        xs.inactive(k) = 2 * 1000 * gamma / 5;
        xs.cover(k) = 0.5 * 1000 * gamma / 5;
    }
    xs.inactive_sum = 2 * 1000 * gamma;
    xs.cover_sum = 0.5 * 1000 * gamma;
    Real Tc = 0, Uc = 0;
    SED_DEPTH_UW_COVER(reach, xs, Tc, Uc);
    EXPECT_NEAR(Tc, 0.5, REL);
    EXPECT_NEAR(Uc, gamma, REL);
    SedHyd hyd;
    hyd.depth(2) = 5;
    struct Case {
        double eq;
        double avail;
    };
    const Case cases[] = {{4, 0},
                          {5, 0},
                          {5.25, 1000 * gamma * (0.5 - 0.25)},
                          {6, 1000 * gamma * (0.5 + 0.5)},
                          {7.5, 1000 * gamma * 2.5},
                          {9, 1000 * gamma * 2.5}};
    for (const Case& c : cases) {
        hyd.eq_depth = c.eq;
        SED_XSEC_LAYER(reach, hyd, xs, Tc);
        EXPECT_NEAR(hyd.avail, c.avail, 1e-4) << c.eq;
    }
    // A cover within the limit is left alone; a thicker one keeps a tenth of the limit.
    MOD_SED.run.cover_limit = 2;
    SED_COVER_CHECK(reach, hyd, xs, Tc, Uc);
    EXPECT_NEAR(xs.cover_sum, 0.5 * 1000 * gamma, 1e-6);
    for (int k = 6; k <= 10; ++k) xs.cover(k) = 3 * 1000 * gamma / 5;
    xs.cover_sum = 3 * 1000 * gamma;
    SED_DEPTH_UW_COVER(reach, xs, Tc, Uc);
    const R8 total = xs.cover_sum + xs.inactive_sum;
    SED_COVER_CHECK(reach, hyd, xs, Tc, Uc);
    EXPECT_NEAR(xs.cover_sum, 0.2 * 1000 * gamma, 1e-6);
    EXPECT_NEAR(xs.cover_sum + xs.inactive_sum, total, 1e-6) << "the rest joins the inactive layer";
    EXPECT_NEAR(hyd.avail, 0.2 * 1000 * gamma, 1e-6);
}

TEST_F(SectionStep, EquilibriumDepth) {
    SedXsRecord xs;
    xs.coarsest_frac = 10;
    Fix1<R8, SED_GRAIN_CLASSES> F{};
    F(8) = 1;
    SedHyd hyd;
    hyd.sq(2) = 2000;
    hyd.width(2) = 100;
    const double C = 43.657 * std::sqrt(1.65 / 30);
    const double G = std::pow(2000 / (C * 100), 3);
    // A deep section gets the depth of the lower bound of the finest non-cohesive class.
    hyd.depth(2) = 1000;
    SED_DEPTH_EQUIL(reach, hyd, xs, F);
    const double lower6 = MOD_SED.grain(6, SED_CLASS::LOWER);
    EXPECT_NEAR(hyd.eq_depth / std::pow(G / lower6, 2.0 / 7.0), 1, 1e-3);
    // A bed of one sand class covers within its own size range: the depth lies between the
    // depths of the bounds of class 8.
    hyd.depth(2) = Real(0.01);
    SED_DEPTH_EQUIL(reach, hyd, xs, F);
    const double upper8 = MOD_SED.grain(8, SED_CLASS::UPPER);
    const double lower8 = MOD_SED.grain(8, SED_CLASS::LOWER);
    EXPECT_GT(hyd.eq_depth, std::pow(G / upper8, 2.0 / 7.0) * 0.999);
    EXPECT_LT(hyd.eq_depth, std::pow(G / lower8, 2.0 / 7.0) * 1.001);
}

} // namespace
