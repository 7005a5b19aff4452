// Ice jams computed by the steady programs end to end, in both builds: a jam along a long
// uniform wide channel reaches, in its middle stretch, the thickness at which the force balance
// of a wide-river jam is zero with the water-surface and friction slopes equal to the bed
// slope (solved here by a root search of its own); every settled section satisfies the local
// solution that carries the jam from the section above it; a jam that needs more passes than
// the standard step has trials still settles, and one that cannot settle within the pass limit
// is taken as it stands and reported. The results file is read by the test's own reader.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

constexpr double DEG = 0.017453292222222222;
constexpr double KN = 1.485919; // Manning's constant of customary units

// The jam's material and the channel it forms in.
struct Jam {
    double given = 1.0; // the given (smallest) thickness, ft
    double sg = 0.92, phi = 45, porosity = 0.4, k1 = 0.33, vmax = 100;
};
struct Channel {
    double width = 500, slope = 0.0004, n = 0.03, flow = 20000, spacing = 500;
    int sections = 41; // the first is open water, the others carry the jam
    double tolerance = 0.001;
    int trials = 20;
};

// A rectangle WIDTH wide with walls 40 ft high, the whole section the channel.
fixture::Node jam_section(const Channel& c, const Jam& j, int k, bool jam) {
    const double bed = c.slope * c.spacing * (c.sections - 1 - k);
    const double length = k == c.sections - 1 ? 0 : c.spacing;
    fixture::Node n = fixture::section(
        std::to_string(int(c.spacing) * (c.sections - k)), {length, length, length},
        {{0, bed + 40}, {0, bed}, {c.width, bed}, {c.width, bed + 40}}, {{0, c.n}}, 0, c.width);
    if (jam) {
        fixture::Section& s = n.section;
        s.has_ice = true;
        for (int i = 0; i < 3; ++i) {
            s.ice.thickness[i] = j.given;
            s.ice.n[i] = 0.04; // replaced by the jam's own roughness
        }
        s.ice.specific_gravity = j.sg;
        s.ice.jam[0] = j.phi;
        s.ice.jam[1] = j.porosity;
        s.ice.jam[2] = j.k1;
        s.ice.jam[3] = j.vmax;
        s.ice.flag1 = false; // the jam's n follows from its thickness
        s.ice.jam_section = true;
        s.ice.flag3 = true; // the jam covers the whole section
    }
    return n;
}

fixture::Model jam_channel(const Channel& c, const Jam& j) {
    fixture::Model m;
    m.title = "Ice jam in a wide channel";
    m.profiles = {{"Jam", {{c.flow, 1}}}};
    m.options.a = c.tolerance;
    m.options.ntrials = c.trials;
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Ice River";
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(c.slope)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(c.slope)};
    for (int k = 0; k < c.sections; ++k) r.nodes.push_back(jam_section(c, j, k, k > 0));
    return m;
}

// The jam's Manning n from its thickness t and the hydraulic depth h under it.
double jam_n(double t, double h) {
    return t > 1.5 ? 0.069 * std::pow(h, -0.23) * std::pow(t, 0.40)
                   : 0.0593 * std::pow(h, -0.23) * std::pow(t, 0.77);
}

// The thickness gradient of the jam's force balance at a section: flow area A, wetted perimeter
// P (bed, walls and the ice underside), composite n NC of bed and ice, ice n NI, top width T,
// friction slope SF and water-surface slope SW.
double gradient(const Jam& j, double t, double a, double p, double nc, double ni, double top,
                double sf, double sw) {
    const double kp = std::pow(std::tan((j.phi * 0.5 + 45) * DEG), 2);
    const double rho = 62.4 * j.sg;
    const double gamma = (1 - j.porosity) * (1 - j.sg) * rho * 0.5 * 32.2;
    const double ri = std::pow(ni / nc, 1.5) * a / p; // the ice's share of the hydraulic radius
    const double tau = 62.4 * 32.2 * ri * sf;         // shear on the jam's underside
    return (tau / t + rho * 32.2 * sw) / (2 * kp * gamma) - std::tan(j.phi * DEG) * j.k1 * t / top;
}

double composite_n(double ni, double nb) {
    return std::pow(0.5 * (std::pow(ni, 1.5) + std::pow(nb, 1.5)), 2.0 / 3.0);
}

// Uniform flow under a jam of thickness t: the depth under the ice that carries the flow at
// the bed slope, with the jam's roughness at that depth.
struct UnderIce {
    double depth, a, p, ni, nc;
};
UnderIce uniform_under(const Channel& c, double t) {
    UnderIce u{};
    double lo = 0.01, hi = 200;
    for (int i = 0; i < 200; ++i) {
        u.depth = 0.5 * (lo + hi);
        u.a = c.width * u.depth;
        u.p = 2 * c.width + 2 * u.depth;
        u.ni = jam_n(t, u.depth);
        u.nc = composite_n(u.ni, c.n);
        const double k = KN / u.nc * u.a * std::pow(u.a / u.p, 2.0 / 3.0);
        (k * std::sqrt(c.slope) < c.flow ? lo : hi) = u.depth;
    }
    return u;
}

// The wide-river equilibrium: the thickness whose gradient is zero in uniform flow, and the
// water surface above the bed there (the depth under the ice plus the jam's submerged part).
struct Equilibrium {
    double thickness, depth;
};
Equilibrium equilibrium(const Channel& c, const Jam& j) {
    auto g = [&](double t) {
        const UnderIce u = uniform_under(c, t);
        return gradient(j, t, u.a, u.p, u.nc, u.ni, c.width, c.slope, c.slope);
    };
    double lo = 0.05, hi = 30;
    EXPECT_GT(g(lo), 0);
    EXPECT_LT(g(hi), 0);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (g(mid) > 0 ? lo : hi) = mid;
    }
    const double t = 0.5 * (lo + hi);
    return {t, uniform_under(c, t).depth + j.sg * t};
}

double bed_of(const Channel& c, int node) {
    return c.slope * c.spacing * (c.sections - node);
}

// What a run left: its results file, and the number of ice passes its log counts (the log at
// level 4 closes every pass of a jam with a line "ICE DIFF:").
struct JamRun {
    e2e::SteadyRun run;
    int passes = 0;
    double thickness(int node) const { // the channel's jam
        return run.file.r4(run.file.record(node, 1, 10), 9);
    }
    bool settled() const { return run.result.out.find("did not settle") == std::string::npos; }
};

JamRun run_jam(const std::string& program, const Channel& c, const Jam& j, bool log = false) {
    fixture::Model m = jam_channel(c, j);
    m.log_file = log;
    m.log_level = log ? 4 : 0;
    const test_run::RunDir dir("steady_ice_jam");
    JamRun r;
    r.run.result = test_run::run_model(program, dir, m);
    r.run.file = results_test::ResultsFile((dir / "model.O01").string());
    std::ifstream in(dir / "model.LOG");
    for (std::string line; std::getline(in, line);)
        r.passes += line.find("ICE DIFF:") != std::string::npos;
    return r;
}

// The residual of the local solution that carries the jam from node N - 1 to node N, from the
// values the results file holds: each section's flow area, wetted perimeter, composite n, top
// width, water surface and the friction slope of its step (the section at the downstream
// boundary has no step: Manning's relation of its own properties stands in), the jam's n from
// its thickness (the first jam section, node 2, keeps the n it was given).
double local_residual(const JamRun& r, const Channel& c, const Jam& j, int n) {
    const results_test::ResultsFile& f = r.run.file;
    auto g = [&](int k) {
        const double a = f.r4(f.record(k, 1, 2), 9), wp = f.r4(f.record(k, 1, 2), 13);
        const double nc = f.r4(f.record(k, 1, 3), 15), top = f.r4(f.record(k, 1, 6), 8);
        double sf = f.r4(f.record(k, 1, 3), 4);
        if (results_test::ResultsFile::unset(float(sf))) {
            const double v = c.flow * nc / (KN * a * std::pow(a / wp, 2.0 / 3.0));
            sf = v * v;
        }
        const double sw = (f.ws(k - 1, 1) - f.ws(k, 1)) / c.spacing;
        const double t = r.thickness(k);
        const double ni = k == 2 ? 0.04 : jam_n(t, a / top);
        return gradient(j, t, a, wp, nc, ni, top, sf, sw);
    };
    return 0.5 * (g(n - 1) + g(n)) * c.spacing + r.thickness(n - 1) - r.thickness(n);
}

} // namespace

// 80,000-ft channels on a slope of 0.0004 under a jam from their second section on: 500 ft
// wide carrying 20,000 cfs, and 328.084 ft (100 m) wide carrying 10,594.4 and 21,188.8 cfs
// (300 and 600 m3/s). The jam thickens from its given foot downstream and, once the flow under
// it has become uniform, holds the thickness of zero force balance down to the downstream
// boundary, whose section (without a step of its own) takes Manning's friction slope of its own
// properties and so stands at the equilibrium too.
TEST(IceJams, MiddleOfALongUniformChannelReachesTheWideRiverEquilibrium) {
    struct Case {
        double width, flow;
    };
    const Case cases[] = {{500, 20000}, {328.084, 10594.4}, {328.084, 21188.8}};
    for (const Case& k : cases) {
        Channel c;
        c.width = k.width;
        c.flow = k.flow;
        c.sections = 81;
        c.spacing = 1000;
        c.tolerance = 0.001;
        c.trials = 100; // room for the passes that a tolerance this small needs
        const Jam j;
        const Equilibrium eq = equilibrium(c, j);
        for (const char* program : PROGRAMS) {
            const std::string what = std::string(program) + " " + std::to_string(c.width) +
                                     " ft wide, " + std::to_string(c.flow) + " cfs";
            const JamRun r = run_jam(program, c, j);
            ASSERT_TRUE(r.run.finished()) << what << "\n" << r.run.result.out << r.run.result.err;
            EXPECT_TRUE(r.settled()) << what << "\n" << r.run.result.out;
            const results_test::ResultsFile& f = r.run.file;
            EXPECT_EQ(r.thickness(2), j.given) << "the first jam section keeps its thickness";
            // The middle half of the channel, and below it down to the boundary section, where
            // the jam holds the equilibrium as well: its thickness wavers within the settling
            // tolerance (up to 0.05 ft here), and the friction slope, which goes with the
            // roughness and the depth under the ice, by up to twice as much.
            for (int n = 21; n <= c.sections; ++n) {
                const bool middle = n <= 61;
                EXPECT_NEAR(r.thickness(n) / eq.thickness, 1, 0.01)
                    << what << " node " << n << ": " << r.thickness(n) << " against "
                    << eq.thickness;
                EXPECT_NEAR(f.ws(n, 1) - bed_of(c, n), eq.depth, middle ? 0.02 : 0.03)
                    << what << " node " << n;
                EXPECT_NEAR(f.r4(f.record(n, 1, 3), 14) / c.slope, 1, middle ? 0.01 : 0.02)
                    << what << " node " << n << ": the flow is uniform";
            }
            // Every section settled: none marked as taken at the pass limit or as unsettled,
            // each within the tolerances of its local solution (the residual, the thickness
            // change and the water-surface change of the last pass each at most ten times the
            // tolerance).
            for (int n = 2; n <= c.sections; ++n) {
                EXPECT_FALSE(f.warning(n, 1, 83)) << what << " node " << n;
                EXPECT_FALSE(f.warning(n, 1, 84)) << what << " node " << n;
                if (n >= 3) {
                    EXPECT_LT(std::abs(local_residual(r, c, j, n)), 30 * c.tolerance)
                        << what << " node " << n;
                }
            }
        }
    }
}

// The pass limit is 2.5 times the standard step's number of trials: with 20 trials a jam may
// take up to 50 passes to settle; with 8 it is taken as it stands after pass 20, its sections
// marked as converged or not, and the run says which jam did not settle.
TEST(IceJams, PassLimitIsTwoAndAHalfTimesTheStepTrials) {
    Channel c;
    c.sections = 81;
    c.tolerance = 0.01;
    const Jam j;
    for (const char* program : PROGRAMS) {
        c.trials = 20;
        const JamRun settled = run_jam(program, c, j, true);
        ASSERT_TRUE(settled.run.finished()) << program << "\n" << settled.run.result.out;
        EXPECT_TRUE(settled.settled()) << program << "\n" << settled.run.result.out;
        EXPECT_GT(settled.passes, 20) << program;
        EXPECT_LE(settled.passes, 50) << program;
        for (int n = 2; n <= c.sections; ++n) {
            EXPECT_FALSE(settled.run.file.warning(n, 1, 83)) << program << " node " << n;
            EXPECT_FALSE(settled.run.file.warning(n, 1, 84)) << program << " node " << n;
        }

        c.trials = 8;
        const JamRun limited = run_jam(program, c, j, true);
        ASSERT_TRUE(limited.run.finished()) << program << "\n" << limited.run.result.out;
        EXPECT_EQ(limited.passes, 21) << program;
        EXPECT_NE(limited.run.result.out.find(
                      "      Ice jam calculations did not settle in 21 passes, profile 1\n"
                      "      jam from river station 40000 of reach Main: the last ice "
                      "thicknesses are used\n"),
                  std::string::npos)
            << program << "\n"
            << limited.run.result.out;
        int marked = 0;
        for (int n = 2; n <= c.sections; ++n) {
            const bool converged = limited.run.file.warning(n, 1, 83);
            const bool not_converged = limited.run.file.warning(n, 1, 84);
            EXPECT_NE(converged, not_converged) << program << " node " << n;
            marked += not_converged;
        }
        EXPECT_GT(marked, 0) << program << ": some section was still changing";
    }
}
