// A reach that is a tunnel: every section a circular conduit of 10 ft taken from an arch-culvert
// shape table that the run reads. Held at a constant inflow until it settles, the conduit runs
// partly full at the normal depth of the circle's closed form, or full with the friction drop
// of the full circle, and the storage the run reports is the conduit's area times the length.
// Without the shape table, or with a faulty one, the run stops and says why.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM)
namespace {

constexpr double PI = 3.14159265358979;
constexpr double DIAMETER = 10, N = 0.013, SLOPE = 0.0004, FLOW = 200;
constexpr double SPACING = 500, SECTIONS = 6, LENGTH = SPACING * (SECTIONS - 1);
constexpr double INVERT_DOWN = 100;

// The circle of the conduit at depth d: flow area and wetted perimeter.
double circle_area(double d) {
    const double r = DIAMETER / 2, a = std::acos((r - d) / r);
    return r * r * a - (r - d) * std::sqrt(std::max(0.0, 2 * r * d - d * d));
}
double circle_perimeter(double d) {
    const double r = DIAMETER / 2;
    return DIAMETER * std::acos((r - d) / r);
}
double conveyance(double d) {
    const double a = circle_area(d);
    return 1.486 / N * a * std::pow(a / circle_perimeter(d), 2.0 / 3.0);
}
// Normal depth of the flow by bisection (below the depth of the largest conveyance).
double normal_depth(double q) {
    double lo = 0.01, hi = 0.9 * DIAMETER;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (conveyance(mid) * std::sqrt(SLOPE) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The shape table: the circle (rise = span = 10 ft) every quarter foot, and a wider shape that
// the conduit does not use.
std::string shape_table() {
    std::ostringstream s;
    s << "2\n" << DIAMETER << " " << DIAMETER << " 41\n";
    for (int i = 0; i <= 40; ++i) {
        const double d = 0.25 * i;
        s << d << " " << circle_area(d) << " " << circle_perimeter(d) << " 0 " << d / 2 << "\n";
    }
    s << "8 16 3\n0 0 0 0 0\n4 64 24 0 2\n8 128 32 0 4\n";
    return s.str();
}

std::string tunnel_line(int node) {
    char b[64];
    std::snprintf(b, sizeof b, "%8d%8.2f%8.2f%8.4f%8.2f", node, DIAMETER, DIAMETER, N, 0.2);
    return b;
}

// The reach: six sections 500 ft apart on a 0.0004 slope; their ground lines (a 10-ft channel
// with 20-ft walls) give the initial profile, the conduit everything after.
fixture::Model tunnel_reach(bool full, bool with_table) {
    fixture::Model m;
    m.title = "Drainage tunnel under Harbor Street";
    m.profiles = {{"Initial", {{FLOW, 1}}}};
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Harbor Tunnel";
    r.reach = "Main";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(SLOPE)};
    r.downstream.external = true;
    const double stage_down = INVERT_DOWN + DIAMETER + 7;
    r.downstream.boundary = {full ? fixture::known_ws(stage_down) : fixture::normal_depth(SLOPE)};
    for (int i = 0; i < SECTIONS; ++i) {
        const double invert = INVERT_DOWN + SLOPE * SPACING * (SECTIONS - 1 - i);
        r.nodes.push_back(
            fixture::section(std::to_string(int(LENGTH - SPACING * i)),
                             {i + 1 < SECTIONS ? SPACING : 0, i + 1 < SECTIONS ? SPACING : 0,
                              i + 1 < SECTIONS ? SPACING : 0},
                             fixture::trapezoid(10, 0.5, 20, invert), {{0, N}}, 0, 32));
    }
    m = examples::geometry_variant(m);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::Reach& u = m.reaches[0];
    u.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    u.upstream.unsteady.series = {{0, FLOW}, {6, FLOW}};
    if (full) {
        u.downstream.unsteady.kind = fixture::STAGE_HYDROGRAPH;
        u.downstream.unsteady.series = {{0, stage_down}, {6, stage_down}};
    } else {
        u.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
        u.downstream.unsteady.slope = SLOPE;
    }
    fixture::UnsteadyFlow& f = m.unsteady;
    f.project = "Harbor Street";
    f.plan = full ? "Surcharged" : "Base flow";
    f.short_id = "Tunnel";
    f.interval = "1MIN";
    f.hydrograph_interval = "1HOUR";
    f.profile_interval = "1HOUR";
    f.start = "01JAN2024 0000";
    f.end = "01JAN2024 0600";
    f.hydrograph_nodes = {1, 6};
    if (with_table) f.options = {"TUNNEL_ARCH_TABLE", "arch_shapes.txt"};
    for (int node = 1; node <= SECTIONS; ++node) {
        f.options.push_back("TUNNEL");
        f.options.push_back(tunnel_line(node));
    }
    return m;
}

struct Row {
    int node = 0;
    double stage = 0, flow = 0, area = 0, storage = 0;
};
struct Report {
    std::vector<Row> rows;
    double total = -1;
};
Report tunnel_report(const std::string& messages) {
    Report r;
    const std::vector<std::string> lines = e2e::text_lines(messages);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("Tunnel Storage at the End") == std::string::npos) ++i;
    for (i += 3; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        if (lines[i].rfind(" Total", 0) == 0) {
            std::string word;
            in >> word >> r.total;
            break;
        }
        Row row;
        int k = 0;
        if (!(in >> row.node >> k >> row.stage >> row.flow >> row.area >> row.storage)) break;
        r.rows.push_back(row);
    }
    return r;
}

struct TunnelRun {
    e2e::UnsteadyRun run;
    std::string messages;
};
TunnelRun run_tunnel(const fixture::Model& m, const std::string& table, const std::string& tag) {
    const test_run::RunDir dir(tag);
    TunnelRun t;
    EXPECT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    if (!table.empty()) std::ofstream(dir / "arch_shapes.txt") << table;
    t.run = e2e::run_unsteady_in(dir.path());
    t.messages = e2e::file_text(dir / "model.bco");
    return t;
}

double invert_of(int node) {
    return INVERT_DOWN + SLOPE * SPACING * (SECTIONS - node);
}
double share_of(int node) {
    return node == 1 || node == SECTIONS ? SPACING / 2 : SPACING;
}

TEST(UnsteadyTunnel, PartlyFullConduitRunsAtTheNormalDepthOfItsShape) {
    const TunnelRun t = run_tunnel(tunnel_reach(false, true), shape_table(), "tunnel_part");
    ASSERT_TRUE(t.run.finished()) << t.run.fendle.out << t.run.unsteady.out << t.run.unsteady.err;
    const Report r = tunnel_report(t.messages);
    ASSERT_EQ(r.rows.size(), std::size_t(SECTIONS)) << t.messages;
    const double yn = normal_depth(FLOW);
    // Deeper than the initial profile in the 10-ft ground channel: the conduit governs.
    ASSERT_GT(yn, 4);
    double total = 0;
    for (const Row& row : r.rows) {
        SCOPED_TRACE(row.node);
        EXPECT_NEAR(row.flow, FLOW, 0.5);
        EXPECT_NEAR(row.stage - invert_of(row.node), yn, 0.03);
        EXPECT_NEAR(row.area, circle_area(yn), 0.005 * circle_area(yn));
        EXPECT_NEAR(row.storage, share_of(row.node) * circle_area(yn),
                    0.005 * share_of(row.node) * circle_area(yn));
        total += row.storage;
    }
    EXPECT_NEAR(r.total, total, 2);
    EXPECT_NEAR(r.total, LENGTH * circle_area(yn), 0.005 * LENGTH * circle_area(yn));
}

TEST(UnsteadyTunnel, FullConduitLosesTheFrictionHeadOfTheFullCircle) {
    const TunnelRun t = run_tunnel(tunnel_reach(true, true), shape_table(), "tunnel_full");
    ASSERT_TRUE(t.run.finished()) << t.run.fendle.out << t.run.unsteady.out << t.run.unsteady.err;
    const Report r = tunnel_report(t.messages);
    ASSERT_EQ(r.rows.size(), std::size_t(SECTIONS)) << t.messages;
    const double full_area = PI * DIAMETER * DIAMETER / 4;
    const double sf = std::pow(FLOW / conveyance(DIAMETER), 2);
    for (const Row& row : r.rows) {
        SCOPED_TRACE(row.node);
        EXPECT_NEAR(row.flow, FLOW, 0.5);
        EXPECT_GT(row.stage, invert_of(row.node) + DIAMETER); // above the crown
        EXPECT_NEAR(row.area, full_area, 1e-3 * full_area);   // the slot holds none of it
        // The pressure line falls by the full conduit's friction slope.
        const double drop = row.stage - r.rows.back().stage;
        const double along = SPACING * (SECTIONS - row.node);
        EXPECT_NEAR(drop, sf * along, 0.02 * sf * LENGTH + 0.005);
    }
    EXPECT_NEAR(r.total, LENGTH * full_area, 1e-3 * LENGTH * full_area);
}

TEST(UnsteadyTunnel, WithoutAUsableShapeTableTheRunSaysSoAndStops) {
    {
        const TunnelRun t = run_tunnel(tunnel_reach(false, false), "", "tunnel_none");
        ASSERT_TRUE(t.run.preprocessed()) << t.run.fendle.out;
        EXPECT_TRUE(t.run.unsteady.exited) << "the run did not end by itself";
        EXPECT_NE(t.run.unsteady.status, 0);
        EXPECT_FALSE(t.run.finished());
        EXPECT_NE((t.run.unsteady.out + t.run.unsteady.err + t.messages)
                      .find("need the arch-culvert shape table, and none is loaded"),
                  std::string::npos)
            << t.run.unsteady.out << t.messages;
    }
    struct Case {
        std::string table, says;
        std::string section = ""; // the data line of the first tunnel section, when not the usual
    };
    const std::string good = shape_table();
    const Case cases[] = {
        {"", "arch_shapes.txt cannot be opened"},
        {"1\n10 10 3\n0 0 0 0 0\n5 oops 15 0 2\n",
         "arch_shapes.txt, line 4:\nfive numbers are expected: depth, area, wetted perimeter and "
         "two"},
        {"1\n10 10 3\n0 0 0 0 0\n5 39 15 0 2\n", "line 4:\nrow 3 of shape 1 is missing"},
        {"1\n10 10 2\n5 0 0 0 0\n4 39 15 0 2\n", "the depths do not increase"},
        {good, "node 99 a tunnel section,\nand it is not a cross section of the unsteady network",
         "      99   10.00   10.00  0.0130    0.20"},
        {good,
         "node 1 of the flow data:\nits rise, span, Manning's n and slot width must be above 0",
         "       1   10.00   10.00  0.0000    0.20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        fixture::Model m = tunnel_reach(false, true);
        if (!c.section.empty()) m.unsteady.options[3] = c.section;
        const TunnelRun t = run_tunnel(m, c.table, "tunnel_bad");
        ASSERT_TRUE(t.run.preprocessed());
        EXPECT_TRUE(t.run.unsteady.exited);
        EXPECT_NE(t.run.unsteady.status, 0);
        EXPECT_NE((t.run.unsteady.out + t.messages).find(c.says), std::string::npos)
            << t.run.unsteady.out << t.messages;
    }
}

} // namespace
#endif
