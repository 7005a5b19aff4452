// A reach that is a tunnel, for the tests that run one: every section a circular conduit of 10 ft
// taken from an arch-culvert shape table (arch_shapes.txt beside the model) that the run reads.
// Its ground lines (a 10-ft channel with 20-ft walls) give the initial profile, the conduit
// everything after.
#pragma once

#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tunnel_model {

constexpr double PI = 3.14159265358979;
constexpr double DIAMETER = 10, N = 0.013, SLOPE = 0.0004, FLOW = 200;
constexpr double SPACING = 500, SECTIONS = 6, LENGTH = SPACING * (SECTIONS - 1);
constexpr double INVERT_DOWN = 100;

// The circle of the conduit at depth d: flow area and wetted perimeter.
inline double circle_area(double d) {
    const double r = DIAMETER / 2, a = std::acos((r - d) / r);
    return r * r * a - (r - d) * std::sqrt(std::max(0.0, 2 * r * d - d * d));
}
inline double circle_perimeter(double d) {
    const double r = DIAMETER / 2;
    return DIAMETER * std::acos((r - d) / r);
}
inline double conveyance(double d) {
    const double a = circle_area(d);
    return 1.486 / N * a * std::pow(a / circle_perimeter(d), 2.0 / 3.0);
}
// Normal depth of the flow by bisection (below the depth of the largest conveyance).
inline double normal_depth(double q) {
    double lo = 0.01, hi = 0.9 * DIAMETER;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (conveyance(mid) * std::sqrt(SLOPE) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The shape table: the circle (rise = span = 10 ft) every quarter foot, and a wider shape that
// the conduit does not use.
inline std::string shape_table() {
    std::ostringstream s;
    s << "2\n" << DIAMETER << " " << DIAMETER << " 41\n";
    for (int i = 0; i <= 40; ++i) {
        const double d = 0.25 * i;
        s << d << " " << circle_area(d) << " " << circle_perimeter(d) << " 0 " << d / 2 << "\n";
    }
    s << "8 16 3\n0 0 0 0 0\n4 64 24 0 2\n8 128 32 0 4\n";
    return s.str();
}

inline std::string tunnel_line(int node) {
    char b[64];
    std::snprintf(b, sizeof b, "%8d%8.2f%8.2f%8.4f%8.2f", node, DIAMETER, DIAMETER, N, 0.2);
    return b;
}

// The reach: six sections 500 ft apart on a 0.0004 slope; their ground lines (a 10-ft channel
// with 20-ft walls) give the initial profile, the conduit everything after.
inline fixture::Model tunnel_reach(bool full, bool with_table) {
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

// The tunnel storage table at the end of the message file: a row per conduit section (node,
// stage, flow, area, storage) and the total.
struct Row {
    int node = 0;
    double stage = 0, flow = 0, area = 0, storage = 0;
};
struct Report {
    std::vector<Row> rows;
    double total = -1;
};
inline Report tunnel_report(const std::string& messages) {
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

} // namespace tunnel_model
