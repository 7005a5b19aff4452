// The steady programs computing profiles end to end: the example models run to a normal finish
// in both builds, which agree to the precision of the 4-byte build; the prismatic example
// stands at normal depth; a backwater curve follows the flow equation; a missing boundary stops
// the run. The results file is read by the test's own reader of its layout.
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

struct ProgramRun {
    test_child::Result result;
    results_test::ResultsFile file{""};
    bool crash_marker = false;
};

// Runs `program` on the model written as model.g01 in a directory of its own. With `key` (a
// second argument) the floating-point traps are on.
ProgramRun run_program(const std::string& program, const fixture::Model& m,
                       const std::string& key = "") {
    const test_run::RunDir dir("steady_profile");
    ProgramRun r;
    r.result = test_run::run_model(
        program, dir, m, key.empty() ? std::vector<std::string>{} : std::vector<std::string>{key});
    r.file = results_test::ResultsFile((dir / "model.O01").string());
    r.crash_marker = fs::exists(dir / "Steady_CRASHED");
    return r;
}

bool finished(const ProgramRun& r) {
    return r.result.exited && r.result.status == 0 && !r.crash_marker && r.file.ok() &&
           r.result.out.find("Finished Steady Flow Simulation") != std::string::npos;
}

// Lowest ground of a node's first point list.
double bed_of(const fixture::Node& n) {
    double z = 1e30;
    for (const fixture::Point& p : n.section.lists.front()) z = std::min(z, p.elevation);
    return z;
}

std::vector<const fixture::Node*> nodes_of(const fixture::Model& m) {
    std::vector<const fixture::Node*> out;
    for (const fixture::Node& n : m.outside_nodes) out.push_back(&n);
    for (const fixture::Reach& r : m.reaches)
        for (const fixture::Node& n : r.nodes) out.push_back(&n);
    return out;
}

// Manning's normal depth of a trapezoid by bisection.
double normal_depth(double b, double side, double n, double q, double s) {
    auto k = [&](double y) {
        const double a = (b + side * y) * y, p = b + 2 * y * std::sqrt(1 + side * side);
        return 1.486 / n * a * std::pow(a / p, 2.0 / 3.0);
    };
    double lo = 1e-4, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double y = (lo + hi) / 2;
        (k(y) * std::sqrt(s) < q ? lo : hi) = y;
    }
    return (lo + hi) / 2;
}

} // namespace

TEST(SteadyProfiles, ExamplesFinishAndBothBuildsAgree) {
    for (const examples::Example& ex : examples::all()) {
        const ProgramRun r8 = run_program(STEADY_PROGRAM, ex.model);
        const ProgramRun r4 = run_program(STEADY32_PROGRAM, ex.model);
        ASSERT_TRUE(finished(r8)) << ex.path << "\n" << r8.result.out << r8.result.err;
        ASSERT_TRUE(finished(r4)) << ex.path << "\n" << r4.result.out << r4.result.err;
        const std::vector<const fixture::Node*> nodes = nodes_of(ex.model);
        ASSERT_EQ(r8.file.nodes, int(nodes.size())) << ex.path;
        ASSERT_EQ(r8.file.profiles, int(ex.model.profiles.size())) << ex.path;
        for (int k = 1; k <= r8.file.nodes; ++k) {
            if (nodes[std::size_t(k - 1)]->type != fixture::SECTION_NODE) continue;
            const double bed = bed_of(*nodes[std::size_t(k - 1)]);
            for (int p = 1; p <= r8.file.profiles; ++p) {
                const double ws8 = r8.file.ws(k, p), ws4 = r4.file.ws(k, p);
                EXPECT_GT(ws8, bed) << ex.path << " node " << k << " profile " << p;
                EXPECT_LT(ws8, 1e30) << ex.path << " node " << k << " profile " << p;
                // The 4-byte build carries about seven digits.
                EXPECT_NEAR(ws4, ws8, 1e-5 * std::abs(ws8)) << ex.path << " node " << k;
                EXPECT_NEAR(r4.file.eg(k, p), r8.file.eg(k, p), 1e-5 * std::abs(ws8))
                    << ex.path << " node " << k;
            }
        }
    }
}

// With the floating-point traps on (invalid operation, division by zero, overflow) the examples
// still finish: no computation meets one.
TEST(SteadyProfiles, ExamplesFinishWithTheTrapsOn) {
    for (const examples::Example& ex : examples::all())
        for (const char* program : PROGRAMS) {
            const ProgramRun r = run_program(program, ex.model, "msg=0");
            EXPECT_TRUE(finished(r)) << program << " " << ex.path << "\n"
                                     << r.result.out << r.result.err;
        }
}

// The prismatic example: a 100-ft trapezoid (side slopes 2:1, n = 0.035) on a 0.001 slope with
// a normal-depth boundary stands at the normal depth of each profile's flow everywhere.
TEST(SteadyProfiles, PrismaticExampleStandsAtNormalDepth) {
    const fixture::Model m = examples::prismatic();
    const std::vector<const fixture::Node*> nodes = nodes_of(m);
    for (const char* program : PROGRAMS) {
        const ProgramRun r = run_program(program, m);
        ASSERT_TRUE(finished(r)) << program << "\n" << r.result.out << r.result.err;
        for (int p = 1; p <= r.file.profiles; ++p) {
            const double q = m.profiles[std::size_t(p - 1)].flows.front().flow;
            const double yn = normal_depth(100, 2, 0.035, q, 0.001);
            for (int k = 1; k <= r.file.nodes; ++k) {
                const double y = r.file.ws(k, p) - bed_of(*nodes[std::size_t(k - 1)]);
                EXPECT_NEAR(y, yn, 0.011) << program << " profile " << p << " node " << k;
            }
        }
    }
}

// A rectangular channel with a water surface above normal depth at its downstream end: the
// backwater curve agrees with a Runge-Kutta integration of dy/dx = (S0 - Sf) / (1 - F^2).
TEST(SteadyProfiles, BackwaterCurveFollowsTheFlowEquation) {
    const double b = 20, n = 0.03, s0 = 0.001, q = 600, y0 = 9.0, dx = 100, bed_ds = 50;
    const int count = 41;
    fixture::Model m;
    m.title = "Backwater in a rectangular channel";
    m.options.a = 0.001;
    m.options.b = 0.3;
    m.options.c = 0.01;
    m.options.ntrials = 40;
    m.coefficients = {{0, 0, 0}};
    m.profiles = {{"M1", {{q, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Backwater";
    r.reach = "Main";
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(s0)};
    r.downstream.boundary = {fixture::known_ws(bed_ds + y0)};
    for (int k = 0; k < count; ++k) {
        const double bed = bed_ds + (count - 1 - k) * dx * s0;
        const double len = k == count - 1 ? 0 : dx;
        r.nodes.push_back(fixture::section(std::to_string((count - 1 - k) * 100), {len, len, len},
                                           {{0, bed + 30}, {0, bed}, {b, bed}, {b, bed + 30}},
                                           {{0, n}}, 0, b));
    }
    // The flow equation, integrated upstream from the known depth.
    auto f = [&](double y) {
        const double a = b * y, k = 1.486 / n * a * std::pow(a / (b + 2 * y), 2.0 / 3.0);
        return (s0 - q * q / (k * k)) / (1 - q * q * b / (32.2 * a * a * a));
    };
    std::vector<double> want{y0};
    double y = y0;
    const double h = -dx / 50;
    for (int k = 1; k < count; ++k) {
        for (int s = 0; s < 50; ++s) {
            const double k1 = f(y), k2 = f(y + h * k1 / 2), k3 = f(y + h * k2 / 2),
                         k4 = f(y + h * k3);
            y += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
        }
        want.push_back(y);
    }
    for (const char* program : PROGRAMS) {
        const ProgramRun run = run_program(program, m);
        ASSERT_TRUE(finished(run)) << program << "\n" << run.result.out << run.result.err;
        for (int k = 1; k <= count; ++k) {
            const double bed = bed_ds + (count - k) * dx * s0;
            EXPECT_NEAR(run.file.ws(k, 1) - bed, want[std::size_t(count - k)], 0.01)
                << program << " node " << k;
        }
    }
}

// A rectangular channel 10 ft wide whose walls may stand lower than the water: the ground line
// rises vertically at the section ends, so every section stands at Manning's normal depth of the
// rectangle whatever the height of its walls.
TEST(SteadyProfiles, WaterAboveTheWallsStandsAtNormalDepth) {
    const double b = 10, n = 0.03, s0 = 0.001, q = 29.72, tol = 0.001, dx = 100, bed_ds = 20;
    const int count = 21;
    auto conveyance = [&](double y) {
        const double a = b * y;
        return 1.486 / n * a * std::pow(a / (b + 2 * y), 2.0 / 3.0);
    };
    double lo = 0.01, hi = 20;
    for (int i = 0; i < 200; ++i) {
        const double y = (lo + hi) / 2;
        (conveyance(y) * std::sqrt(s0) < q ? lo : hi) = y;
    }
    const double yn = (lo + hi) / 2;
    ASSERT_NEAR(yn, 1.6456, 1e-4);
    for (const double wall : {8.0, 1.6, 1.0, 0.5}) {
        fixture::Model m;
        m.title = "Rectangular channel, walls " + std::to_string(wall) + " ft";
        m.options.a = tol;
        m.options.ntrials = 40;
        m.coefficients = {{0, 0, 0}};
        m.profiles = {{"PF 1", {{q, 1}}}};
        fixture::Reach& r = m.reaches.emplace_back();
        r.river = "Walls";
        r.reach = "Main";
        r.upstream.external = r.downstream.external = true;
        r.upstream.boundary = {fixture::normal_depth(s0)};
        r.downstream.boundary = {fixture::normal_depth(s0)};
        for (int k = 0; k < count; ++k) {
            const double bed = bed_ds + (count - 1 - k) * dx * s0;
            const double len = k == count - 1 ? 0 : dx;
            r.nodes.push_back(fixture::section(
                std::to_string((count - 1 - k) * 100), {len, len, len},
                {{0, bed + wall}, {0, bed}, {b, bed}, {b, bed + wall}}, {{0, n}}, 0, b));
        }
        for (const char* program : PROGRAMS) {
            const ProgramRun run = run_program(program, m);
            ASSERT_TRUE(finished(run)) << program << "\n" << run.result.out << run.result.err;
            for (int k = 1; k <= count; ++k) {
                const double bed = bed_ds + (count - k) * dx * s0;
                EXPECT_NEAR(run.file.ws(k, 1) - bed, yn, 2 * tol)
                    << program << " walls " << wall << " node " << k;
            }
        }
    }
}

// A boundary type the program does not know ends the run with its lines, a non-zero status
// and the crash marker left behind.
TEST(SteadyProfiles, MissingBoundaryEndsTheRun) {
    fixture::Model m = examples::prismatic();
    for (fixture::Boundary& bc : m.reaches.front().downstream.boundary) bc.type = 9;
    for (const char* program : PROGRAMS) {
        const ProgramRun r = run_program(program, m);
        EXPECT_TRUE(r.result.exited) << program;
        EXPECT_EQ(r.result.status, 1) << program;
        EXPECT_TRUE(r.crash_marker) << program;
        EXPECT_NE(r.result.out.find("MISSING EXTERNAL BOUNDARY CONDITION\n"
                                    "PROGRAM ABORTED IN SUBROUTINE STRWSE\n"),
                  std::string::npos)
            << program << "\n"
            << r.result.out;
    }
}
