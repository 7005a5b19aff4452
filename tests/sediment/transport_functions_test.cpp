// The transport-capacity functions against the published equations evaluated here, in double
// precision, at a table of grain sizes, velocities, depths and slopes; and the wrappers' walk
// over columns and classes with their missing values.
#include "sediment/grain_physics.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/transport_functions.hpp"
#include "tests/sediment/published_loads.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using published_loads::g;
using published_loads::Hyd;
using published_loads::TONS;
// Agreement between the build's reals and the double evaluation.
constexpr double REL = sizeof(Real) == 8 ? 1e-6 : 2e-3;
// Grain sizes of fine sand to fine gravel, velocities from 2.5 to 6 ft/s, depths 2 to 12 ft.
const Hyd CASES[] = {
    {0.0005, 3.0, 4.0, 0.0010, 50},  {0.0010, 4.5, 6.0, 0.0015, 80},
    {0.0025, 5.0, 8.0, 0.0020, 120}, {0.0070, 6.0, 12.0, 0.0030, 60},
    {0.0300, 5.5, 3.0, 0.0040, 40},  {0.0004, 2.5, 2.0, 0.0008, 30},
};
constexpr double NU = 1.22e-5, S_G = 2.65, GAMMA = 62.4;
constexpr published_loads::Fluid FLUID{NU, S_G, GAMMA};

double ackers_white(const Hyd& c, double Q) {
    return published_loads::ackers_white(c, Q, FLUID);
}
double engelund_hansen(const Hyd& c) {
    return published_loads::engelund_hansen(c, FLUID);
}
double mpm(const Hyd& c, double d90, double shields) {
    return published_loads::mpm(c, d90, shields, FLUID);
}
double yang(const Hyd& c, double Q, double w) {
    return published_loads::yang(c, Q, w, FLUID);
}
double wilcock(const Hyd& c, double Dsm, double F, double Fs) {
    return published_loads::wilcock(c, Dsm, F, Fs, FLUID);
}
double laursen(const Hyd& c, double d84, double Q, double w) {
    return published_loads::laursen(c, d84, Q, w, FLUID);
}

void expect_rel(double got, double want, const char* what, int i) {
    if (want == 0) {
        EXPECT_EQ(got, 0) << what << " case " << i;
        return;
    }
    EXPECT_NEAR(got / want, 1.0, REL) << what << " case " << i << ": " << got << " vs " << want;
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
