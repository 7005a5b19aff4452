// Writes the unsteady model of the benchmark: a long prismatic channel of N sections 100 ft
// apart (the prismatic example's trapezoid on a 0.001 slope), one hour at a one-second step, a
// flow hydrograph rising from 1000 to 3000 cfs upstream and normal depth downstream.
// Usage: make_unsteady_channel <geometry file> <flow-data file> [sections]   (default 5000)
#include "tests/support/example_models.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_unsteady_channel <geometry> <flow data> [sections]\n");
        return 2;
    }
    const int sections = argc > 3 ? std::atoi(argv[3]) : 5000;
    if (sections < 2) {
        std::fprintf(stderr, "at least two sections\n");
        return 2;
    }
    fixture::Model m = examples::prismatic_flood();
    fixture::Reach& r = m.reaches[0];
    const fixture::Node first = r.nodes.front();
    r.nodes.clear();
    constexpr double SPACING = 100, SLOPE = 0.001;
    for (int i = 0; i < sections; ++i) {
        fixture::Node n = first;
        const double invert = 100.0 + SLOPE * SPACING * (sections - 1 - i);
        n.station = std::to_string((sections - 1 - i) * int(SPACING));
        for (double& l : n.lengths) l = i + 1 < sections ? SPACING : 0;
        auto& points = n.section.lists[0];
        const double shift = invert - 100.5; // the example's first section lies 0.5 ft higher
        for (auto& p : points) p.elevation = std::round((p.elevation + shift) * 100) / 100;
        n.section.table_values[0] = std::floor(invert);
        r.nodes.push_back(n);
    }
    r.downstream.boundary = {fixture::normal_depth(SLOPE)};
    r.upstream.unsteady.series = {{0, 1000}, {1, 3000}};
    r.downstream.unsteady = {};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = SLOPE;
    m.unsteady.interval = "1SEC";
    m.unsteady.hydrograph_interval = "1MIN";
    m.unsteady.start = "01JAN2024 0000";
    m.unsteady.end = "01JAN2024 0100";
    m.unsteady.hydrograph_nodes = {1, sections};
    m.unsteady.hdf5 = false;
    if (!fixture::write_file(m, argv[1], argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
