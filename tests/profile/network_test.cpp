// Whole profiles over a network, read back from the results file: uniform flow in a prismatic
// channel, a backwater curve against the flow equation, the four boundary types, a fully
// supercritical reach, the stops for a missing boundary and a known water surface below the
// bottom.
#include "network_support.hpp"

#include <cmath>

using namespace network_test;
using profile_test::Channel;

namespace {

// Bed elevation of node k (1 = upstream end) of a prismatic reach.
double bed_of(int k, int count, double spacing, double slope, double bed_ds) {
    return bed_ds + (count - k) * spacing * slope;
}

} // namespace

// Three profiles over a prismatic channel with a normal-depth boundary: every section of every
// profile stands at the normal depth of its flow.
TEST(SteadyNetwork, NormalDepthAtEverySectionOfEveryProfile) {
    const Channel c{20, 2, 0.03, 30};
    const int count = 21;
    const double spacing = 100, slope = 0.001, bed_ds = 100;
    fixture::Reach r = prismatic_reach("Test River", "Main", c, count, spacing, slope, bed_ds);
    r.upstream.external = r.downstream.external = true;
    const std::vector<double> flows{300, 800, 1500};
    for (std::size_t p = 0; p < flows.size(); ++p) {
        r.upstream.boundary.push_back(fixture::normal_depth(slope));
        r.downstream.boundary.push_back(fixture::normal_depth(slope));
    }
    std::vector<fixture::Profile> profiles;
    for (double q : flows) profiles.push_back({"PF " + std::to_string(int(q)), {{q, 1}}});
    const ModelRun run = run_model(model({r}, profiles));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    ASSERT_EQ(run.file.profiles, 3);
    for (int p = 1; p <= 3; ++p) {
        const double yn = c.normal_depth(flows[p - 1], slope);
        for (int k = 1; k <= count; ++k) {
            const double bed = bed_of(k, count, spacing, slope, bed_ds);
            EXPECT_NEAR(run.file.ws(k, p) - bed, yn, 0.011) << "profile " << p << " node " << k;
            EXPECT_NEAR(run.file.flow(k, p), flows[p - 1], 1e-3 * flows[p - 1]);
            EXPECT_FALSE(run.file.warning(k, p, 4)) << "no critical depth at node " << k;
        }
    }
}

// A known water surface above normal depth: the backwater curve agrees with a Runge-Kutta
// integration of the gradually-varied-flow equation.
TEST(SteadyNetwork, BackwaterCurveFollowsTheFlowEquation) {
    const Channel c{20, 0, 0.03, 30};
    const int count = 41;
    const double spacing = 100, slope = 0.001, bed_ds = 50, q = 600, y0 = 9.0;
    fixture::Reach r = prismatic_reach("Test River", "Main", c, count, spacing, slope, bed_ds);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(slope)};
    r.downstream.boundary = {fixture::known_ws(bed_ds + y0)};
    fixture::Model m = model({r}, {{"M1", {{q, 1}}}}, 0.001);
    m.coefficients = {{0, 0, 0}}; // the flow equation has friction only
    const ModelRun run = run_model(m);
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const std::vector<double> want =
        profile_test::gvf_upstream(c, q, slope, y0, spacing, count - 1);
    for (int k = count; k >= 1; --k) {
        const double bed = bed_of(k, count, spacing, slope, bed_ds);
        EXPECT_NEAR(run.file.ws(k, 1) - bed, want[std::size_t(count - k)], 0.01) << "node " << k;
    }
}

// The four boundary types: a known water surface (one below the bottom becomes critical
// depth), critical depth, normal depth and a rating curve (interpolated, extrapolated above
// its last point with warning 3, and below its first point towards zero flow at the bed).
TEST(SteadyNetwork, BoundaryTypes) {
    const Channel c{20, 0, 0.02, 30};
    const int count = 3;
    const double bed_ds = 10, slope = 0.001;
    struct Case {
        const char* name;
        fixture::Boundary b;
        double q;
        double want_depth;
        bool w3;
    };
    const std::vector<Case> cases{
        {"known", fixture::known_ws(bed_ds + 6.0), 500, 6.0, false},
        {"known_below_bottom", fixture::known_ws(bed_ds - 5), 500, c.critical_depth(500), false},
        {"critical", fixture::critical_depth(), 500, c.critical_depth(500), false},
        {"normal", fixture::normal_depth(0.002), 500, c.normal_depth(500, 0.002), false},
        {"rating_between", {fixture::RATING_CURVE, 0, 0}, 500, 4.5, false},
        {"rating_above", {fixture::RATING_CURVE, 0, 0}, 1000, 7.0, true},
        {"rating_below", {fixture::RATING_CURVE, 0, 0}, 50, 1.0, false},
    };
    fixture::Reach r = prismatic_reach("Test River", "Main", c, count, 100, slope, bed_ds);
    r.upstream.external = r.downstream.external = true;
    std::vector<fixture::Profile> profiles;
    for (const Case& k : cases) {
        r.upstream.boundary.push_back(fixture::normal_depth(slope));
        r.downstream.boundary.push_back(k.b);
        profiles.push_back({k.name, {{k.q, 1}}});
    }
    r.downstream.rating = {{100, bed_ds + 2}, {400, bed_ds + 4}, {800, bed_ds + 6}};
    const ModelRun run = run_model(model({r}, profiles));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int p = int(i) + 1;
        EXPECT_NEAR(run.file.ws(count, p) - bed_ds, cases[i].want_depth, 0.01) << cases[i].name;
        EXPECT_EQ(run.file.warning(count, p, 3), cases[i].w3) << cases[i].name;
        EXPECT_FALSE(run.file.warning(count, p, 1)) << cases[i].name;
    }
}

// A boundary of a type the system does not know stops the run with its two lines.
TEST(SteadyNetwork, MissingBoundaryStopsTheRun) {
    const Channel c{20, 0, 0.02, 30};
    fixture::Reach r = prismatic_reach("Test River", "Main", c, 3, 100, 0.001, 10);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.boundary = {{7, 0, 0}};
    const ModelRun run = run_model(model({r}, {{"PF 1", {{400, 1}}}}));
    EXPECT_TRUE(run.result.exited);
    EXPECT_NE(run.result.status, 0);
    EXPECT_TRUE(
        run.shows({"MISSING EXTERNAL BOUNDARY CONDITION", "PROGRAM ABORTED IN SUBROUTINE STRWSE"}))
        << run.result.out;
}

// A known water surface at a node below the section's bottom stops the run with five lines.
TEST(SteadyNetwork, KnownWaterSurfaceBelowTheBottomStopsTheRun) {
    const Channel c{20, 0, 0.02, 30};
    fixture::Reach r = prismatic_reach("Test River", "Main", c, 4, 100, 0.001, 10);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    fixture::Model m = model({r}, {{"PF 1", {{400, 1}}}});
    fixture::WsChange change;
    change.node = 2;
    change.method = {3};
    change.value = {2.0};
    m.ws_changes = {change};
    const ModelRun run = run_model(m);
    EXPECT_TRUE(run.result.exited);
    EXPECT_NE(run.result.status, 0);
    EXPECT_TRUE(run.shows({" A change (or known value) in WSEL or EG at a node",
                           " at river station 200      in reach Main",
                           " caused a WSEL below the bottom of the cross section.",
                           "Check your data at this location for errors.", "Subroutine STD_WSCH"}))
        << run.result.out;
}

// A supercritical run on a steep channel starts at its upstream boundary and carries the
// normal depth down the reach.
TEST(SteadyNetwork, SupercriticalReachStartsUpstream) {
    const Channel c{20, 0, 0.015, 30};
    const int count = 15;
    const double spacing = 100, slope = 0.02, bed_ds = 20, q = 500;
    const double yn = c.normal_depth(q, slope);
    ASSERT_LT(yn, c.critical_depth(q)) << "a steep channel";
    fixture::Reach r = prismatic_reach("Test River", "Steep", c, count, spacing, slope, bed_ds);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(slope)};
    r.downstream.boundary = {fixture::normal_depth(slope)};
    fixture::Model m = model({r}, {{"PF 1", {{q, 1}}}});
    m.subcritical = false;
    const ModelRun run = run_model(m);
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    for (int k = 1; k <= count; ++k) {
        const double bed = bed_of(k, count, spacing, slope, bed_ds);
        EXPECT_NEAR(run.file.ws(k, 1) - bed, yn, 0.011) << "node " << k;
        EXPECT_LT(run.file.ws(k, 1), run.file.crit_ws(k, 1) + 1e-3) << "node " << k;
    }
}

// A steep reach running into a mild one, computed in the mixed regime: the hydraulic jump
// stands where the specific force of the supercritical profile (from the upstream boundary)
// meets that of the subcritical profile (normal depth from the downstream boundary), here found
// by integrating the flow equation in the test.
TEST(SteadyNetwork, MixedRegimeJumpWhereTheSpecificForcesMeet) {
    const Channel c{20, 0, 0.015, 30};
    const double q = 500, s_steep = 0.02, s_mild = 0.0023, dx = 25;
    const int n_steep = 21, n_mild = 41, count = n_steep + n_mild - 1;
    const double yn1 = c.normal_depth(q, s_steep), yn2 = c.normal_depth(q, s_mild);
    const double yc = c.critical_depth(q);
    ASSERT_LT(yn1, yc);
    ASSERT_GT(yn2, yc);
    // Beds: node 1 upstream; the grade break at node n_steep.
    std::vector<double> bed(std::size_t(count) + 1);
    bed[std::size_t(count)] = 100;
    for (int k = count - 1; k >= 1; --k)
        bed[std::size_t(k)] = bed[std::size_t(k) + 1] + dx * (k >= n_steep ? s_mild : s_steep);
    fixture::Reach r;
    r.river = "Test River";
    r.reach = "Break";
    for (int k = 1; k <= count; ++k) {
        const double len = k == count ? 0 : dx;
        r.nodes.push_back(fixture::section(std::to_string(int((count - k) * dx)), {len, len, len},
                                           channel_points(c, bed[std::size_t(k)]), {{0, c.n}}, 0,
                                           c.b));
    }
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(s_steep)};
    r.downstream.boundary = {fixture::normal_depth(s_mild)};
    fixture::Model m = model({r}, {{"PF 1", {{q, 1}}}}, 0.001);
    m.mixed = true;
    m.coefficients = {{0, 0, 0}};
    const ModelRun run = run_model(m);
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;

    // The supercritical profile by the flow equation: uniform on the steep part, then rising
    // along the mild part; the jump where its specific force falls to that of the normal depth.
    auto force = [&](double y) { return q * q / (profile_test::G * c.area(y)) + c.b * y * y / 2; };
    const double m_sub = force(yn2);
    double y = yn1, x = 0, x_jump = -1;
    const double h = 0.5;
    auto dydx = [&](double yy) {
        return (s_mild - c.friction_slope(q, yy)) / (1 - c.froude2(q, yy));
    };
    while (x < (n_mild - 1) * dx) {
        if (force(y) <= m_sub) {
            x_jump = x;
            break;
        }
        const double k1 = dydx(y), k2 = dydx(y + h * k1 / 2), k3 = dydx(y + h * k2 / 2),
                     k4 = dydx(y + h * k3);
        y += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
        x += h;
    }
    ASSERT_GT(x_jump, 2 * dx) << "the jump lies on the mild part";

    // In the results: supercritical sections down to the jump, subcritical below it.
    int first_sub = 0;
    for (int k = n_steep; k <= count; ++k) {
        if (run.file.ws(k, 1) - bed[std::size_t(k)] > yc) {
            first_sub = k;
            break;
        }
    }
    ASSERT_GT(first_sub, 0);
    const double x_first_sub = (first_sub - n_steep) * dx;
    EXPECT_GE(x_first_sub, x_jump - 1e-6);
    EXPECT_LT(x_first_sub, x_jump + dx + 1e-6);
    for (int k = 1; k < first_sub; ++k)
        EXPECT_LT(run.file.ws(k, 1) - bed[std::size_t(k)], yc) << "node " << k;
    for (int k = first_sub; k <= count; ++k)
        EXPECT_NEAR(run.file.ws(k, 1) - bed[std::size_t(k)], yn2, 0.011) << "node " << k;
}

namespace {

// Two tributaries (reaches 1 and 2) joining a main reach (reach 3) at junction 1; rectangles,
// no contraction or expansion losses.
struct Confluence {
    Channel trib{15, 0, 0.03, 30};
    Channel main{40, 0, 0.03, 30};
    double q1 = 500, q2 = 500;
    double slope = 0.001, dx = 100, bed_junction = 91;
    double link1 = 50, link2 = 80;
    int n_trib = 6, n_main = 11;

    fixture::Model build(bool momentum) const {
        fixture::Reach r1 =
            prismatic_reach("Fork A", "Upper A", trib, n_trib, dx, slope, bed_junction, 2000);
        fixture::Reach r2 =
            prismatic_reach("Fork B", "Upper B", trib, n_trib, dx, slope, bed_junction, 3000);
        fixture::Reach r3 = prismatic_reach("Fork A", "Lower", main, n_main, dx, slope,
                                            bed_junction - (n_main - 1) * dx * slope);
        for (fixture::Reach* r : {&r1, &r2}) {
            r->upstream.external = true;
            r->upstream.boundary = {fixture::normal_depth(slope)};
            r->downstream.external = false;
            r->downstream.connection = 1;
        }
        r3.upstream.external = false;
        r3.upstream.connection = 1;
        r3.downstream.external = true;
        r3.downstream.boundary = {fixture::normal_depth(slope)};
        fixture::Junction j;
        j.upstream = {1, 2};
        j.downstream = {3};
        j.lengths = {link1, link2};
        j.momentum = momentum;
        j.momentum_integer = 1;
        j.momentum_reals[0] = 0.01;   // water-surface tolerance
        j.momentum_reals[1] = 0.001;  // relative momentum tolerance
        j.momentum_lists[0] = {0, 0}; // angles
        j.momentum_lists[1] = {0, 0};
        j.momentum_lists[2] = {0, 0};
        fixture::Model m =
            model({r1, r2, r3}, {{"PF 1", {{q1, 1}, {q2, n_trib + 1}, {q1 + q2, 2 * n_trib + 1}}}});
        m.junctions = {j};
        m.coefficients = {{0, 0, 0}};
        return m;
    }
    // Nodes of the two tributaries' last sections and of the main reach's first section.
    int end1() const { return n_trib; }
    int end2() const { return 2 * n_trib; }
    int start3() const { return 2 * n_trib + 1; }
};

double specific_force(const Channel& c, double q, double y) {
    return q * q / (profile_test::G * c.area(y)) + c.b * y * y / 2;
}

} // namespace

// By energy: the end section of each tributary balances the energy of the main reach's first
// section over its link length (friction by the average conveyance, solved here by bisection).
TEST(SteadyNetwork, ConfluenceByEnergy) {
    const Confluence j;
    const ModelRun run = run_model(j.build(false));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const double bed = j.bed_junction;
    const double yd = run.file.ws(j.start3(), 1) - bed;
    const double qd = j.q1 + j.q2;
    const double ed = yd + std::pow(qd / j.main.area(yd), 2) / (2 * profile_test::G);
    for (const auto& [node, q, link] :
         {std::tuple{j.end1(), j.q1, j.link1}, std::tuple{j.end2(), j.q2, j.link2}}) {
        auto residual = [&](double y) {
            const double sf =
                std::pow((qd + q) / (j.main.conveyance(yd) + j.trib.conveyance(y)), 2);
            return y + std::pow(q / j.trib.area(y), 2) / (2 * profile_test::G) - ed - link * sf;
        };
        double lo = j.trib.critical_depth(q), hi = 30;
        for (int i = 0; i < 100; ++i) {
            const double mid = (lo + hi) / 2;
            (residual(mid) < 0 ? lo : hi) = mid;
        }
        EXPECT_NEAR(run.file.ws(node, 1) - bed, (lo + hi) / 2, 0.011) << "node " << node;
    }
}

// By momentum with zero angles and neither friction nor weight terms: the specific forces of
// the two tributaries' end sections add up to that of the main reach's first section.
TEST(SteadyNetwork, ConfluenceByMomentum) {
    const Confluence j;
    const ModelRun run = run_model(j.build(true));
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const double bed = j.bed_junction;
    const double m0 = specific_force(j.main, j.q1 + j.q2, run.file.ws(j.start3(), 1) - bed);
    const double m1 = specific_force(j.trib, j.q1, run.file.ws(j.end1(), 1) - bed);
    const double m2 = specific_force(j.trib, j.q2, run.file.ws(j.end2(), 1) - bed);
    EXPECT_NEAR((m1 + m2) / m0, 1.0, 0.002);
    EXPECT_FALSE(run.file.warning(j.end1(), 1, 56)) << "the momentum solution was used";
    EXPECT_FALSE(run.file.warning(j.end1(), 1, 48));
}

// A reach of one node cannot be stepped along: the reader refuses it, naming the reach and its
// nodes, before anything is computed.
TEST(SteadyNetwork, AReachOfOneNodeStopsTheRun) {
    const Channel c{20, 0, 0.02, 30};
    fixture::Reach r = prismatic_reach("Test River", "Short", c, 1, 100, 0.001, 10);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    const ModelRun run = run_model(model({r}, {{"PF 1", {{400, 1}}}}));
    EXPECT_TRUE(run.result.exited);
    EXPECT_NE(run.result.status, 0);
    EXPECT_TRUE(run.shows({"An error occured reading header information for reach    1",
                           " The reach runs from node 1 to node 1; a reach needs at least two "
                           "nodes"}))
        << run.result.out;
}

// A split by energy: the reach above the junction starts from the downstream section of
// largest specific force (warning 14), by an energy balance over that reach's link length.
TEST(SteadyNetwork, SplitByEnergyStartsFromTheSectionOfLargestMomentum) {
    const Channel up{30, 0, 0.03, 30}, wide{20, 0, 0.03, 30}, narrow{12, 0, 0.03, 30};
    const double q = 900, q_wide = 600, q_narrow = 300, slope = 0.001, dx = 100, bed = 91;
    const double link_wide = 60, link_narrow = 90;
    const int n = 6;
    fixture::Reach r1 = prismatic_reach("Main", "Upper", up, n, dx, slope, bed, 3000);
    fixture::Reach r2 =
        prismatic_reach("Main", "Lower", wide, n, dx, slope, bed - (n - 1) * dx * slope, 2000);
    fixture::Reach r3 =
        prismatic_reach("Branch", "Lower", narrow, n, dx, slope, bed - (n - 1) * dx * slope, 1000);
    r1.upstream.external = true;
    r1.upstream.boundary = {fixture::normal_depth(slope)};
    r1.downstream.connection = 1;
    for (fixture::Reach* r : {&r2, &r3}) {
        r->upstream.connection = 1;
        r->downstream.external = true;
        r->downstream.boundary = {fixture::normal_depth(slope)};
    }
    fixture::Junction j;
    j.upstream = {1};
    j.downstream = {2, 3};
    j.lengths = {link_wide, link_narrow};
    j.momentum_lists[0] = j.momentum_lists[1] = j.momentum_lists[2] = {0, 0};
    fixture::Model m =
        model({r1, r2, r3}, {{"PF 1", {{q, 1}, {q_wide, n + 1}, {q_narrow, 2 * n + 1}}}});
    m.junctions = {j};
    m.coefficients = {{0, 0, 0}};
    const ModelRun run = run_model(m);
    ASSERT_TRUE(run.ok()) << run.result.out << run.result.err;
    const int end1 = n, start2 = n + 1, start3 = 2 * n + 1;
    EXPECT_TRUE(run.file.warning(end1, 1, 14));
    // The chosen section: the larger specific force of the two reaches' first sections.
    const double y2 = run.file.ws(start2, 1) - bed, y3 = run.file.ws(start3, 1) - bed;
    auto force = [](const Channel& c, double qq, double y) {
        return qq * qq / (profile_test::G * c.area(y)) + c.b * y * y / 2;
    };
    const bool wide_chosen = force(wide, q_wide, y2) > force(narrow, q_narrow, y3);
    const Channel& cd = wide_chosen ? wide : narrow;
    const double qd = wide_chosen ? q_wide : q_narrow;
    const double yd = wide_chosen ? y2 : y3;
    const double link = wide_chosen ? link_wide : link_narrow;
    const double ed = yd + std::pow(qd / cd.area(yd), 2) / (2 * profile_test::G);
    auto residual = [&](double y) {
        const double sf = std::pow((qd + q) / (cd.conveyance(yd) + up.conveyance(y)), 2);
        return y + std::pow(q / up.area(y), 2) / (2 * profile_test::G) - ed - link * sf;
    };
    double lo = up.critical_depth(q), hi = 30;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (residual(mid) < 0 ? lo : hi) = mid;
    }
    EXPECT_NEAR(run.file.ws(end1, 1) - bed, (lo + hi) / 2, 0.011);
}
