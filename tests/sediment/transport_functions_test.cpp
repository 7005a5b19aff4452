// The transport-capacity functions against the published equations evaluated here, in double
// precision, at a table of grain sizes, velocities, depths and slopes; and the wrappers' walk
// over columns and classes with their missing values.
#include "sediment/grain_physics.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/transport_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double g = 32.2;
constexpr double TONS = 86400.0 / 2000.0;
// Agreement between the build's reals and the double evaluation.
constexpr double REL = sizeof(Real) == 8 ? 1e-6 : 2e-3;

struct Hyd {
    double D, V, h, S, W;
};
// Grain sizes of fine sand to fine gravel, velocities from 2.5 to 6 ft/s, depths 2 to 12 ft.
const Hyd CASES[] = {
    {0.0005, 3.0, 4.0, 0.0010, 50},  {0.0010, 4.5, 6.0, 0.0015, 80},
    {0.0025, 5.0, 8.0, 0.0020, 120}, {0.0070, 6.0, 12.0, 0.0030, 60},
    {0.0300, 5.5, 3.0, 0.0040, 40},  {0.0004, 2.5, 2.0, 0.0008, 30},
};
constexpr double NU = 1.22e-5, S_G = 2.65, GAMMA = 62.4;

void expect_rel(double got, double want, const char* what, int i) {
    if (want == 0) {
        EXPECT_EQ(got, 0) << what << " case " << i;
        return;
    }
    EXPECT_NEAR(got / want, 1.0, REL) << what << " case " << i << ": " << got << " vs " << want;
}

// Ackers and White (1973) with the 1990 coefficients, no hiding correction.
double ackers_white(const Hyd& c, double Q) {
    const double us = std::sqrt(g * c.h * c.S);
    const double dgr = c.D * std::pow((S_G - 1) * g / (NU * NU), 0.33333);
    double n, A, m, C;
    if (dgr > 60) {
        n = 0, A = 0.17, m = 1.78, C = 0.025;
    } else {
        const double L = std::log10(dgr);
        n = dgr <= 1 ? 1 : 1 - 0.56 * L;
        A = 0.23 / std::sqrt(dgr) + 0.14;
        m = 6.83 / dgr + 1.67;
        C = std::pow(10.0, 2.79 * L - 0.98 * L * L - 3.46);
    }
    if (m > 6) return 0;
    const double fgr = std::pow(us, n) *
                       std::pow(c.V / (std::sqrt(32.0) * std::log10(10 * c.h / c.D)), 1 - n) /
                       std::sqrt(g * c.D * (S_G - 1));
    if (fgr / A <= 1) return 0;
    const double ggr = C * std::pow(fgr / A - 1, m);
    // Concentration by weight: Ggr = X h / (s D) (u*/V)^n.
    const double X = ggr * S_G * c.D / (c.h * std::pow(us / c.V, n));
    return GAMMA * Q * X * TONS;
}

// Engelund and Hansen: qs = 0.05 gs V^2 sqrt(D/((s-1)g)) (tau/((gs-g)D))^1.5 per unit width.
double engelund_hansen(const Hyd& c) {
    const double tau = GAMMA * c.h * c.S;
    const double De =
        c.D <= 0.00591 ? 1.0755 * c.D - 69.07 * c.D * c.D + 7e-6 : 0.1086 * std::pow(c.D, 0.6462);
    const double qs = 0.05 * GAMMA * S_G * c.V * c.V * std::sqrt(De / ((S_G - 1) * g)) *
                      std::pow(tau / ((S_G - 1) * GAMMA * De), 1.5);
    return qs * c.W * TONS;
}

// Meyer-Peter and Mueller with the grain-roughness ratio from the log law on d90.
double mpm(const Hyd& c, double d90, double shields) {
    const double uc = std::sqrt(g * c.h * c.S);
    const double re = uc * d90 / NU;
    double B;
    if (re <= 5)
        B = 2.5 * std::log(re) + 5.5;
    else if (re <= 70) {
        const double L = std::log10(re);
        B = 0.297918 + 24.86666 * L - 22.9885 * L * L + 8.5199 * L * L * L -
            1.10752 * std::pow(L, 4);
    } else
        B = 8.5;
    const double X = 2.5 * std::log(2 * c.h / d90) + B - 3.75;
    const double ug = std::sqrt(0.125 * std::pow(2.82843 / X, 2)) * c.V;
    const double r = ug / uc;
    const double excess = GAMMA * c.h * c.S * std::pow(r, 1.5) - shields * (S_G - 1) * GAMMA * c.D;
    if (excess <= 0) return 0;
    // (gamma/g)^(1/3) ((s-1)/s)^(2/3) / 4, the coefficient 8 of the dimensionless form.
    const double coef = 0.25 * std::pow(GAMMA / g, 0.333333) * std::pow((S_G - 1) / S_G, 0.666666);
    return std::pow(excess / coef, 1.5) * c.W * TONS;
}

// Yang's sand (1973) and gravel (1984) equations.
double yang(const Hyd& c, double Q, double w) {
    const double us = std::sqrt(g * c.h * c.S);
    double vcr;
    if (c.D < 0.000205)
        vcr = 0.00656;
    else {
        const double re = us * c.D / NU;
        vcr = re < 70 ? w * (2.5 / (std::log10(re) - 0.06) + 0.66) : 2.05 * w;
    }
    if (c.V <= vcr) return 0;
    const double L1 = std::log10(w * c.D / NU), L2 = std::log10(us / w);
    const double L3 = std::log10((c.V - vcr) * c.S / w);
    const double logc =
        c.D < 0.00656 ? 5.435 - 0.286 * L1 - 0.457 * L2 + (1.799 - 0.409 * L1 - 0.314 * L2) * L3
                      : 6.681 - 0.633 * L1 - 4.816 * L2 + (2.784 - 0.305 * L1 - 0.282 * L2) * L3;
    // Concentration in ppm by weight.
    return std::pow(10.0, logc) * 1e-6 * Q * GAMMA * TONS;
}

// Wilcock and Crowe (2003): reference stress from the sand fraction, hiding exponent b.
double wilcock(const Hyd& c, double Dsm, double F, double Fs) {
    const double us = std::sqrt(g * c.h * c.S);
    const double tau = GAMMA / g * us * us;
    const double trm = (S_G - 1) * (0.021 + 0.015 * std::exp(-20 * Fs)) * GAMMA * Dsm;
    const double b = 0.67 / (1 + std::exp(1.5 - c.D / Dsm));
    const double phi = tau / (trm * std::pow(c.D / Dsm, b));
    const double Ws =
        phi < 1.35 ? 0.002 * std::pow(phi, 7.5) : 14 * std::pow(1 - 0.894 / std::sqrt(phi), 4.5);
    return Ws * F * us * us * us / ((S_G - 1) * g) * c.W * GAMMA * S_G * TONS;
}

// Laursen as modified by Copeland: grain radius by the log law on d84, Shields from theta'.
double laursen(const Hyd& c, double d84, double Q, double w) {
    double R = 0.0472 * std::pow(c.V, 1.5) * std::pow(3.5 * d84, 0.25) / std::pow(g * c.S, 0.75);
    for (int k = 0; k < 20; ++k) {
        const double u = std::sqrt(g * R * c.S);
        const double F = c.V / u - 3.28 - 5.75 * std::log10(R / d84);
        const double next = R + F * 2 * u * R / (5 * u + c.V);
        if (std::fabs(next - R) <= 0.001) break;
        R = next;
    }
    R = std::min(R, c.h);
    const double tau = GAMMA * R * c.S, us = std::sqrt(g * R * c.S);
    const double th = tau / (GAMMA * (S_G - 1) * c.D);
    const double thc = th > 0.05 ? 0.039 : std::max(0.02, 0.647 * th + 0.0064);
    const double x = us / w;
    const double f = x <= 0.225 ? 7.04e15 * std::pow(x, 22.99)
                     : x <= 1   ? 40 * x
                                : 40 * std::pow(x, 1.843);
    if (f <= 1e-10) return 0;
    const double load = 0.432 * GAMMA * Q * std::pow(c.D / c.h, 7.0 / 6.0) *
                        (tau / (thc * GAMMA * (S_G - 1) * c.D) - 1) * f;
    return load > 0 ? load : 0;
}

TEST(TransportFunctions, EquationsAgreeWithThePublishedForms) {
    int i = 0;
    for (const Hyd& c : CASES) {
        ++i;
        const double Q = c.V * c.h * c.W;
        Real u = 0, load = 0;
        SEDLIBACKERSWHITE(c.D, c.D, Q, c.V, c.h, c.S, NU, S_G, GAMMA, u, false, false, true, load);
        expect_rel(load, ackers_white(c, Q), "Ackers-White", i);
        EXPECT_NEAR(u, std::sqrt(g * c.h * c.S), 1e-5) << "the shear velocity it computed";
        SEDLIBENGELUNDHANSEN(c.D, c.V, c.h, c.W, c.S, S_G, GAMMA, u, false, load);
        expect_rel(load, engelund_hansen(c), "Engelund-Hansen", i);
        SEDLIBMEYERPETERMUELLER(c.D, 1.5 * c.D, c.V, c.h, c.W, c.S, NU, S_G, GAMMA, 0.047, u, false,
                                load);
        expect_rel(load, mpm(c, 1.5 * c.D, 0.047), "MPM", i);
        Real w = 0;
        SEDLIBFALLVELOCITY(c.D, NU, 60, S_G, true, false, false, w);
        SEDLIBYANG(c.D, Q, c.V, c.S, c.h, w, NU, GAMMA, u, false, load);
        expect_rel(load, yang(c, Q, w), "Yang", i);
        SEDLIBLAURSEN(c.D, 2 * c.D, Q, c.V, c.h, c.S, w, S_G, GAMMA, u, false, load);
        expect_rel(load, laursen(c, 2 * c.D, Q, w), "Laursen", i);
        SEDLIBWILCOCK(c.D, 1.2 * c.D, 0.3, 0.4, c.h, c.W, c.S, S_G, GAMMA, UNSET, u, false, load);
        expect_rel(load, wilcock(c, 1.2 * c.D, 0.3, 0.4), "Wilcock", i);
    }
}

TEST(TransportFunctions, PublishedMagnitudes) {
    // A sand bed of 0.3 mm under 4 ft of water moving at 3.5 ft/s on a slope of 0.0012: the
    // Engelund-Hansen and Ackers-White loads lie in the range of measured sand loads of such
    // rivers (some hundred to a few thousand ppm).
    const Hyd c{0.000984, 3.5, 4.0, 0.0012, 100};
    const double Q = c.V * c.h * c.W;
    Real u = 0, eh = 0, aw = 0;
    SEDLIBENGELUNDHANSEN(c.D, c.V, c.h, c.W, c.S, S_G, GAMMA, u, false, eh);
    SEDLIBACKERSWHITE(c.D, c.D, Q, c.V, c.h, c.S, NU, S_G, GAMMA, u, false, false, false, aw);
    const double to_ppm = 1e6 / (Q * GAMMA * TONS);
    EXPECT_GT(eh * to_ppm, 100);
    EXPECT_LT(eh * to_ppm, 5000);
    EXPECT_GT(aw * to_ppm, 100);
    EXPECT_LT(aw * to_ppm, 5000);
}

TEST(TransportFunctions, Guards) {
    Real u = 0, load = -1;
    // Ackers-White: fine grains (m > 6) without the fines switch give 0, not the missing value.
    SEDLIBACKERSWHITE(0.00005, 0.00005, 100, 3, 4, 0.001, NU, S_G, GAMMA, u, false, false, false,
                      load);
    EXPECT_EQ(load, 0);
    // Toffaleti gives nothing at a shear velocity below 0.0001.
    u = Real(0.00005);
    SEDLIBTOFFALETI(0.001, 0.0012, 0.5, 3, 50, 0.001, 4, 0.3, NU, 60, u, true, load);
    EXPECT_EQ(load, 0);
    // Laursen ignores a given shear velocity: the one it returns is its own grain value.
    u = 7;
    SEDLIBLAURSEN(0.001, 0.002, 1000, 4, 5, 0.0015, 0.3, S_G, GAMMA, u, true, load);
    EXPECT_GT(load, 0);
    EXPECT_LT(u, 1);
    // Yang: a grain finer than 0.000205 ft has the critical velocity 0.00656 ft/s; a flow at it
    // carries nothing.
    Real w = 0;
    SEDLIBFALLVELOCITY(0.0001, NU, 60, S_G, true, false, false, w);
    SEDLIBYANG(0.0001, 100, Real(0.00656), 0.001, 4, w, NU, GAMMA, u, false, load);
    EXPECT_EQ(load, 0);
    SEDLIBYANG(0.0001, 100, Real(0.007), 0.001, 4, w, NU, GAMMA, u, false, load);
    EXPECT_GT(load, 0);
    // A still channel moves nothing, and nothing becomes a number that is not one.
    for (Real S : {Real(0), Real(-0.001)}) {
        SEDLIBMEYERPETERMUELLER(0.003, 0.004, 3, 4, 50, S, NU, S_G, GAMMA, 0.047, u, false, load);
        EXPECT_EQ(load, 0);
        SEDLIBENGELUNDHANSEN(0.003, 3, 4, 50, S, S_G, GAMMA, u, false, load);
        EXPECT_EQ(load, 0);
        SEDLIBTOFFALETI(0.001, 0.0012, 0.5, 3, 50, S, 4, 0.3, NU, 60, u, false, load);
        EXPECT_EQ(load, 0);
        SEDLIBWILCOCK(0.003, 0.004, 0.5, 0.3, 4, 50, S, S_G, GAMMA, UNSET, u, false, load);
        EXPECT_EQ(load, 0);
    }
}

// A section of three columns: only the channel carries flow.
struct Wrapped {
    SedReachRecord reach{};
    SedStationRecord station{};
    SedGradation grad{};
    SedHyd hyd{};
    SedCapacity cap{};
    GrainTable grain{};
    Wrapped() {
        MS_DEFAULT_GRAIN_CLASSES();
        grain = MOD_SED.grain;
        reach.T2 = S_G;
        reach.specific_weight = GAMMA;
        reach.viscosity = NU;
        reach.temperature = 60;
        station.columns = 3;
        for (int c = 1; c <= 3; ++c)
            for (int k = 1; k <= NCLASS; ++k) grad.f(k, c) = 0.05;
        for (int c = 1; c <= 3; ++c)
            for (int d = 1; d <= 5; ++d) grad.d(d, c) = 0.002;
        hyd.sq(1) = 0;
        hyd.sq(2) = 2000;
        hyd.sq(3) = UNSET;
        for (int c = 1; c <= 3; ++c) {
            hyd.sv(c) = 4;
            hyd.depth(c) = 5;
            hyd.width(c) = 100;
            hyd.ratio(c) = Real(4.6);
            hyd.swidth(c) = 100;
        }
        hyd.sf = Real(0.0015);
        hyd.ustar(1) = hyd.ustar(2) = UNSET;
    }
};

TEST(TransportFunctions, WrappersWalkColumnsAndClasses) {
    Wrapped t;
    SedRun run;
    run.first_class = 1;
    run.last_class = 20;
    run.first_sand = 6;
    run.last_sand = 10;
    // First class each function computes without the fines switch.
    const int first[SED_FUNCTIONS] = {5, 7, 6, 8, 6, 6, 1};
    for (int f = 1; f <= SED_FUNCTIONS; ++f) {
        sed_call_function(f, run, t.reach, t.station, t.grad, t.hyd, t.cap, t.grain);
        const auto& v = t.cap.fn(f);
        for (int k = 1; k <= NCLASS; ++k) {
            // Columns without flow keep the missing value; so do the classes below the first.
            EXPECT_EQ(v(k, 1), UNSET) << f << " " << k;
            EXPECT_EQ(v(k, 3), UNSET) << f << " " << k;
            if (k < first[f - 1])
                EXPECT_EQ(v(k, 2), UNSET) << "function " << f << " class " << k;
            else
                EXPECT_LT(v(k, 2), UNSET_LIMIT) << "function " << f << " class " << k;
        }
        EXPECT_EQ(t.cap.totals(2, f), UNSET);
        EXPECT_EQ(t.cap.totals(4, f), UNSET);
        double total = 0;
        for (int k = first[f - 1]; k <= NCLASS; ++k) total += v(k, 2);
        EXPECT_NEAR(t.cap.totals(3, f), total, 1e-5 * total + 1e-9) << f;
        EXPECT_NEAR(t.cap.totals(1, f), total, 1e-5 * total + 1e-9) << f;
    }
    // The class fraction scales every function but Toffaleti and Wilcock, which hold it.
    Wrapped half;
    for (int k = 1; k <= NCLASS; ++k) half.grad.f(k, 2) = 0.025;
    for (int f : {1, 2, 3, 4, 6}) {
        sed_call_function(f, run, t.reach, t.station, t.grad, t.hyd, t.cap, t.grain);
        sed_call_function(f, run, half.reach, half.station, half.grad, half.hyd, half.cap,
                          half.grain);
        EXPECT_NEAR(half.cap.fn(f)(9, 2), t.cap.fn(f)(9, 2) / 2, 1e-4 * t.cap.fn(f)(9, 2)) << f;
    }
    // No column with flow: every total is missing.
    Wrapped dry;
    dry.hyd.sq(2) = 0;
    sed_call_function(SED_FN::YANG, run, dry.reach, dry.station, dry.grad, dry.hyd, dry.cap,
                      dry.grain);
    EXPECT_EQ(dry.cap.totals(1, SED_FN::YANG), UNSET);
}

TEST(TransportFunctions, GivenShearVelocityIsTheSmallerSlot) {
    // With a shear method the functions take the smaller of the two grain shear slots; the
    // slot not computed holds the missing value.
    Wrapped t;
    SedRun run;
    t.reach.shear = 1;
    t.hyd.ustar(1) = Real(0.21);
    sed_call_function(SED_FN::ENGELUND_HANSEN, run, t.reach, t.station, t.grad, t.hyd, t.cap,
                      t.grain);
    EXPECT_NEAR(t.cap.ustar, 0.21, 1e-6);
    Wrapped own;
    sed_call_function(SED_FN::ENGELUND_HANSEN, run, own.reach, own.station, own.grad, own.hyd,
                      own.cap, own.grain);
    EXPECT_NEAR(own.cap.ustar, std::sqrt(g * 5 * 0.0015), 1e-5);
    EXPECT_LT(t.cap.fn(2)(10, 2), own.cap.fn(2)(10, 2)) << "a smaller shear carries less";
}

} // namespace
