// Fall velocities, viscosity, bed shear stress, grain shear velocities and diameters at a
// percent finer, against closed forms and the equations they must satisfy; the table search,
// interpolation and the Colby correction of the sediment equations.
#include "runtime/module_store.hpp"
#include "sediment/grain_physics.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/sediment_tables.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double g = 32.2;
constexpr double REL = sizeof(Real) == 8 ? 1e-9 : 1e-5;

TEST(FallVelocity, StokesRubeyAndTheLargeGrainLaw) {
    const double nu = 1.22e-5, s = 2.65;
    struct Case {
        double D;
        double expected;
    };
    // Stokes' law for silt and fine sand, van Rijn's middle law, and 1.1 sqrt((s-1) g D).
    const Case cases[] = {
        {0.0001, 0.0001 * 0.0001 * 1.65 * g / (18 * nu)},
        {0.0003281, 0.0003281 * 0.0003281 * 1.65 * g / (18 * nu)},
        {0.001, 10 * nu / 0.001 * (std::sqrt(1 + 0.01 * 1.65 * g * 1e-9 / (nu * nu)) - 1)},
        {0.01, 1.1 * std::sqrt(1.65 * g * 0.01)},
    };
    for (const Case& c : cases) {
        Real w0 = 0, w2 = 0;
        SEDLIBFALLVELOCITY(c.D, nu, 60, s, false, false, false, w0);
        EXPECT_NEAR(w0 / c.expected, 1, REL) << c.D;
        // Codes 0 and 2 are the same law.
        SedReachRecord reach{};
        reach.viscosity = nu;
        reach.T2 = s;
        reach.temperature = 60;
        SED_FALL_VEL(reach, SED_FALL::VAN_RIJN, c.D, w2);
        EXPECT_EQ(w0, w2);
        SED_FALL_VEL(reach, SED_FALL::OTHER, c.D, w2);
        EXPECT_EQ(w0, w2);
    }
    // Rubey: w = F sqrt((s-1) g D), F = sqrt(2/3 + 36 nu^2/((s-1) g D^3)) - sqrt(36 nu^2/...).
    for (double D : {0.0002, 0.001, 0.005}) {
        const double t = 36 * nu * nu / (1.65 * g * D * D * D);
        const double expected = (std::sqrt(0.66667 + t) - std::sqrt(t)) * std::sqrt(1.65 * g * D);
        Real w = 0;
        SEDLIBFALLVELOCITY(D, nu, 60, s, true, false, false, w);
        EXPECT_NEAR(w / expected, 1, REL) << D;
    }
}

TEST(FallVelocity, ToffaletiAndReport12) {
    // Toffaleti's method: a clay grain's velocity depends on the temperature alone.
    Real a = 0, b = 0;
    SED_FALL_VEL_TOFF(1e-5, 50, 2.65, 0.001, true, false, a);
    SED_FALL_VEL_TOFF(5e-6, 50, 2.8, 0.001, true, false, b);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a, 3.6e-5 * std::log(50.0) + 8.1e-5, 1e-10);
    // Larger grains: the iteration settles where the drag law holds,
    // w^2 = 42.9333 (s-1) D / CD(log10(w D / mu)).
    for (double D : {0.0005, 0.002, 0.01}) {
        Real w = 0;
        SED_FALL_VEL_TOFF(D, 60, 2.65, 0.0001, false, false, w);
        const double T = 60;
        const double mu =
            (6.80569 - 0.128442 * T + 0.00113829 * T * T - 3.93e-6 * T * T * T) * 1e-5;
        const double R = std::log10(w * D / mu);
        const double cd = std::pow(10.0, 1.17924 - 0.859305 * R + 0.080034 * R * R +
                                             0.0335506 * R * R * R - 0.00524442 * R * R * R * R);
        EXPECT_NEAR(w, std::sqrt(42.93333333333334 * 1.65 * D / cd), 0.001) << D;
    }
    // Boulders of 2.4 and 4.9 ft lie beyond the drag fit, whose iteration runs away (to 1e27
    // ft/s and then a division by zero): the method gives no answer, and a reach that asks for
    // it gets Rubey's velocity, the same as for the method of that name.
    rt::reset_all_modules();
    SedReachRecord reach{};
    reach.temperature = 58;
    reach.viscosity = 1.2e-5;
    reach.T2 = 2.65;
    for (double D : {2.4326, 4.8652}) {
        Real none = 1, toffaleti = 0, rubey = 0;
        SED_FALL_VEL_TOFF(D, 58, 2.65, 0.001, false, false, none);
        EXPECT_EQ(none, 0) << D;
        SED_FALL_VEL(reach, SED_FALL::TOFFALETI, D, toffaleti);
        SED_FALL_VEL(reach, SED_FALL::RUBEY, D, rubey);
        EXPECT_GT(toffaleti, 1) << D;
        EXPECT_LT(toffaleti, 100) << D;
        EXPECT_EQ(toffaleti, rubey) << D;
    }
    // "Report 12": the Reynolds number of the answer satisfies Re^2 CD(Re) = X in its regime.
    for (double D : {0.00005, 0.0005, 0.005}) {
        Real w = 0;
        SEDLIBFALLVELOCITYCOHESIVE(D, 60, 2.65, w);
        const double T = 60;
        const double nu = 1.918e-5 / (0.4712 + 0.01435 * T + 6.82e-5 * T * T);
        const double re = w * D / nu;
        const double X = 42.93333333333334 * 1.65 * D * D * D / (nu * nu);
        double a2 = 24, b2 = 0, c2 = 2.2354;
        if (re >= 150)
            a2 = 50, b2 = 0, c2 = 0.445;
        else if (re >= 10)
            a2 = 20, b2 = 8.45, c2 = -0.0399;
        const double cd =
            a2 / re + b2 / std::sqrt(re) + c2 -
            std::log(0.6) * (1.45 + std::fabs(6.56 - std::pow(re, 0.51)) / std::pow(re, 0.62));
        EXPECT_NEAR(re * re * cd / X, 1, sizeof(Real) == 8 ? 0.005 : 0.01) << D;
    }
}

TEST(Viscosity, TablePointsAndEnds) {
    struct Case {
        double T, nu;
    };
    const Case cases[] = {{30, 1.66e-5},  {40, 1.66e-5},  {50, 1.41e-5}, {55, 1.315e-5},
                          {100, 7.39e-6}, {120, 6.09e-6}, {130, 6.09e-6}};
    for (const Case& c : cases) {
        Real nu = 0;
        SEDLIBVISCOSITYFROMTEMPERATURE(c.T, nu);
        EXPECT_NEAR(nu / c.nu, 1, 1e-6) << c.T;
    }
    Real nu = 42;
    SEDLIBVISCOSITYFROMTEMPERATURE(std::nan(""), nu);
    EXPECT_EQ(nu, 42) << "a temperature that is not a number leaves the viscosity";
}

TEST(BedShear, DepthSlopeProductAndTheLogLaw) {
    Real tau = 0;
    SEDLIBBEDSHEARSTRESS(4, 6, 0.001, 1.2e-5, 62.4, false, tau);
    EXPECT_NEAR(tau, 62.4 * 0.001 * 6, 1e-4);
    // The log law: V = 5.75 u log10(3.32 h u / nu), tau = gamma u^2 / g.
    for (double V : {0.5, 3.0, 8.0}) {
        SEDLIBBEDSHEARSTRESS(V, 6, 0.001, 1.2e-5, 62.4, true, tau);
        const double u = std::sqrt(tau * g / 62.4);
        EXPECT_NEAR(5.75 * u * std::log10(3.32 * 6 * u / 1.2e-5) / V, 1, 0.01) << V;
    }
    // Without depth there is no shear; the iteration is bounded either way.
    SEDLIBBEDSHEARSTRESS(3, 0, 0.001, 1.2e-5, 62.4, true, tau);
    EXPECT_EQ(tau, 0);
}

TEST(GrainShear, ManningStricklerAndToffaleti) {
    Real u = 0;
    SEDLIBMANNINGSTRICKLERSHEAR(0.01, 2000, 100, 0.001, u);
    const double expected =
        std::sqrt(std::pow(std::cbrt(0.02) * 20.0 * 20.0 / 65.61, 0.3) * std::pow(g * 0.001, 0.7));
    EXPECT_NEAR(u / expected, 1, 1e-5);
    // The Toffaleti grain shear velocity satisfies one of its three laws. For a coarse grain the
    // rough law holds: V = 5.75 u log10(12.27 (u^2 / (g S)) / d65).
    SEDLIBTOFFALETISHEAR(0.01, 4, 0.001, 1.2e-5, u);
    EXPECT_NEAR(5.75 * u * std::log10(12.27 * (u * u / (g * 0.001)) / 0.01) / 4, 1, 0.01);
    for (double S : {0.0, -1.0}) {
        SEDLIBTOFFALETISHEAR(0.01, 4, S, 1.2e-5, u);
        EXPECT_EQ(u, 0);
    }
}

TEST(PercentFiner, LogInterpolationAndJumps) {
    const Real D[] = {0.001, 0.002, 0.004, 0.008};
    const Real F[] = {0, 20, 60, 100};
    Real d = 0;
    SEDLIBGRAINDIAMETERFROMPERCENTFINER(40, 4, Span1<const Real>(D, 4), Span1<const Real>(F, 4), d);
    EXPECT_NEAR(d, std::pow(10.0, std::log10(0.004) - 20.0 / 40 * std::log10(2.0)), 1e-8);
    // A curve that jumps from below 1 to above 99 percent gives the upper diameter of the jump
    // for every percent.
    const Real J[] = {0, 0.5, 99.5, 100};
    for (Real p : {Real(16), Real(50), Real(90)}) {
        d = -1;
        SEDLIBGRAINDIAMETERFROMPERCENTFINER(p, 4, Span1<const Real>(D, 4), Span1<const Real>(J, 4),
                                            d);
        EXPECT_EQ(d, Real(0.004)) << p;
    }
    // No interval holds the percent: the diameter is kept.
    const Real none[] = {0, 0, 0, 0};
    d = 7;
    SEDLIBGRAINDIAMETERFROMPERCENTFINER(50, 4, Span1<const Real>(D, 4), Span1<const Real>(none, 4),
                                        d);
    EXPECT_EQ(d, 7);
}

TEST(SedimentTables, FindCountAgreesWithLowerBound) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(1, 30), value(0, 12);
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = size(rng);
        std::vector<Real> t(static_cast<std::size_t>(n));
        for (Real& v : t) v = Real(value(rng));
        std::sort(t.begin(), t.end());
        const Real x = Real(value(rng)) - Real(0.5) * Real(trial % 3 == 0);
        int hint = std::uniform_int_distribution<int>(-2, n + 3)(rng);
        bool exact = false;
        SEDLIBFINDCOUNT(Span1<const Real>(t.data(), n), n, x, hint, exact);
        const auto it = std::lower_bound(t.begin(), t.end(), x);
        ASSERT_EQ(hint, int(it - t.begin()) + 1) << "n " << n << " x " << x;
        ASSERT_EQ(exact, it != t.end() && *it == x);
    }
}

TEST(SedimentTables, Interpolation) {
    Real y = 0;
    SEDLIBINTERPOLATE(2, 2, 5, 10, 20, y);
    EXPECT_EQ(y, 15) << "equal abscissas give the mean";
    SEDLIBINTERPOLATE(0, 10, 15, 0, 100, y);
    EXPECT_EQ(y, 150) << "extrapolated";
    SEDLIBDOUBLEINTERPOLATE(0, 10, 5, 0, 2, 1, 0, 10, 20, 30, y);
    EXPECT_NEAR(y, 15, 1e-6);
    const Real xs[] = {1, 2, 4}, ys[] = {10, 20, 40};
    int hint = 1;
    SEDLIBARRAYINTERPOLATE(Span1<const Real>(xs, 3), Span1<const Real>(ys, 3), 3, 8, hint, y);
    EXPECT_NEAR(y, 80, 1e-5) << "extrapolated from the last segment";
    SEDLIBARRAYINTERPOLATE(Span1<const Real>(xs, 3), Span1<const Real>(ys, 3), 3, 0, hint, y);
    EXPECT_NEAR(y, 0, 1e-5);
}

TEST(SedimentTables, ColbyCorrection) {
    rt::reset_all_modules(); // no charts, work records and messages at their start
    SedWork& w = SED_WORK;
    Real f = 0;
    // Without any factor switch, and with the size switch alone, the factor is 1.
    SEDLIBCOLBYCORRECTION(0.3, 50000, 5, 60, false, false, false, f);
    EXPECT_EQ(f, 1);
    SEDLIBCOLBYCORRECTION(0.3, 50000, 5, 60, false, false, true, f);
    EXPECT_EQ(f, 1);
    // A concentration of at most 10000 ppm needs no chart.
    SEDLIBCOLBYCORRECTION(0.3, 10000, 5, 60, true, false, false, f);
    EXPECT_EQ(f, 1);
    // The reach's switch off: 1 whatever the factor switches.
    SedReachRecord reach{};
    reach.colby_factor(2) = true;
    SED_COLBY_COR(reach, w.grad, 2, 5, f);
    EXPECT_EQ(f, 1);
    // A factor asked for without its chart stops the run instead of guessing.
    const auto lines = shell_test::fatal_lines(
        [&] { SEDLIBCOLBYCORRECTION(0.3, 1e5, 5, 70, false, true, false, f); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Colby correction for water temperature"), std::string::npos);
    // With a chart given, the temperature factor alone is the factor; with the size switch too
    // it is scaled: (k1 - 1) k3 + 1.
    ColbyCharts& c = colby_charts();
    c.temperature_given = true;
    for (int i = 1; i <= 28; ++i)
        for (int j = 1; j <= 8; ++j) c.temperature(i, j) = 1 + 0.01 * j;
    SEDLIBCOLBYCORRECTION(0.3, 0, 5, 70, false, true, false, f);
    EXPECT_NEAR(f, 1.05, 1e-6);
    SEDLIBCOLBYCORRECTION(0.5, 0, 5, 70, false, true, true, f);
    EXPECT_NEAR(f, 0.05 * 0.61 + 1, 1e-6);
    colby_charts() = ColbyCharts{};
}

} // namespace
