// The structure and junction examples run by the unsteady program with their first profile's
// flows held constant, started from the steady backwater of those flows: once settled, every
// section stands where the steady program puts it for the same flows, within what the two
// methods allow, and carries the flow that enters above it.
//
// What the methods allow, section by section:
// - the steady program closes its energy balances to a hundredth of a foot;
// - the unsteady program reads conveyance from property tables, linear between rows dz apart:
//   for a channel of depth y, K ~ y^(5/3), the stage error is at most dz^2 K'' / (8 K') =
//   dz^2 / (12 y);
// - above a crossing it reads the headwater from a family of rating curves, linear between
//   submerged curves: at most an eighth of the second difference of the headwater across the
//   curves next to the tailwater, at the flow;
// - its equations balance momentum where the steady program balances energy: at a junction it
//   holds the reach ends at one stage, and a flow entering between two sections is accelerated
//   by the momentum it brings; the sections above stand off by up to the change of velocity
//   head there.
// The unsteady equations hold no contraction or expansion losses, and the junction joins the
// reach ends without lengths between them: both runs are made so. The tables step by a tenth of
// a foot and the families hold more submerged curves than the examples' own, so that their
// interpolation stays small beside the steady program's tolerance.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/fendle/table_reader.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(STEADY_PROGRAM)

namespace {

const std::string BLOCK = "/Output Blocks/Output Block #1";
const std::string SERIES = BLOCK + "/Unsteady/Unsteady Time Series";
constexpr double HOURS = 2;         // the flows are held this long
constexpr double DZ = 0.1;          // the property tables' elevation step (ft)
constexpr double STEADY_TOL = 0.01; // the steady program's energy-balance tolerance (ft)

// The flow of the first profile at global node `node`: the last change at or above it.
double profile_flow(const fixture::Model& m, int node) {
    double q = 0;
    for (const fixture::FlowChange& c : m.profiles[0].flows)
        if (c.node <= node) q = c.flow;
    return q;
}

// The example with its first profile only, without the losses the unsteady equations do not
// hold and without lengths across its junctions.
fixture::Model first_profile(fixture::Model m) {
    m.profiles.resize(1);
    m.coefficients = {{0, 0, 0}};
    for (fixture::Junction& j : m.junctions) std::fill(j.lengths.begin(), j.lengths.end(), 0.0);
    for (fixture::Reach& r : m.reaches)
        for (fixture::ReachEnd* e : {&r.upstream, &r.downstream})
            if (e->boundary.size() > 1) e->boundary.resize(1);
    return m;
}

void fine_table(fixture::Section& x) {
    if (x.table_number == 0) return;
    const double span = x.table_number * x.table_values[1];
    x.table_values[1] = DZ;
    x.table_number = int(std::ceil(span / DZ));
}

// The same model as an unsteady run: the inflow at every upstream end held at the profile's
// flow, every downstream end on the steady run's boundary (a stage held, or normal depth), the
// tables refined.
fixture::Model held_flows(const fixture::Model& steady) {
    fixture::Model m = examples::geometry_variant(steady);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::UnsteadyFlow& u = m.unsteady;
    int first = 1 + int(m.outside_nodes.size());
    for (fixture::Reach& r : m.reaches) {
        const int last = first + int(r.nodes.size()) - 1;
        // A change of flow inside the reach: the difference enters as a point inflow at the
        // section above it.
        for (const fixture::FlowChange& c : steady.profiles[0].flows)
            if (c.node > first && c.node <= last) {
                const double dq = c.flow - profile_flow(steady, c.node - 1);
                u.laterals.push_back({c.node - 1, c.node - 1, false, {{0, dq}, {HOURS, dq}}});
            }
        if (r.upstream.external) {
            const double q = profile_flow(steady, first);
            r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
            r.upstream.unsteady.series = {{0, q}, {HOURS, q}};
        }
        if (r.downstream.external) {
            const fixture::Boundary& b = r.downstream.boundary.at(0);
            if (b.type == fixture::KNOWN_WS) {
                r.downstream.unsteady.kind = fixture::STAGE_HYDROGRAPH;
                r.downstream.unsteady.series = {{0, b.value1}, {HOURS, b.value1}};
            } else {
                r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
                r.downstream.unsteady.slope = b.value2;
            }
        }
        for (fixture::Node& n : r.nodes) {
            fine_table(n.section);
            for (fixture::Section& x : n.crossing.bounding) fine_table(x);
            for (fixture::Bridge& b : n.crossing.bridges)
                for (fixture::BridgeFace& f : b.faces) fine_table(f.section);
            if (n.crossing.table.i[0] > 0) n.crossing.table.i[1] = 40; // submerged curves
        }
        first = last + 1;
    }
    u.project = "Held flows";
    u.plan = "Held flows";
    u.short_id = "Held";
    u.interval = "1MIN";
    u.start = "01JAN2024 0000";
    u.end = "01JAN2024 0200";
    u.hydrograph_nodes = {1 + int(m.outside_nodes.size())};
    u.hdf5 = true;
    return m;
}

// The headwater of a submerged curve at flow q (linear between its points); none when the
// curve does not reach q.
std::optional<double> headwater(const table_file::Family::Curve& c, double q) {
    for (std::size_t i = 1; i < c.flow.size(); ++i)
        if (c.flow[i - 1] <= q && q <= c.flow[i] && c.flow[i] > c.flow[i - 1])
            return c.elev[i - 1] +
                   (c.elev[i] - c.elev[i - 1]) * (q - c.flow[i - 1]) / (c.flow[i] - c.flow[i - 1]);
    return std::nullopt;
}

// The interpolation error of a family between its submerged curves at flow q and tailwater tw:
// an eighth of the largest second difference of the headwater over the curves around tw.
double family_error(const table_file::Family& f, double q, double tw) {
    std::vector<std::pair<double, double>> points; // (tailwater, headwater)
    for (const auto& c : f.curves)
        if (const auto hw = headwater(c, q)) points.push_back({c.tw, *hw});
    std::sort(points.begin(), points.end());
    std::size_t i = 0;
    while (i + 1 < points.size() && points[i + 1].first <= tw) ++i;
    double worst = 0;
    for (std::size_t m = std::max<std::size_t>(i, 1); m <= i + 1 && m + 1 < points.size(); ++m)
        worst = std::max(
            worst, std::abs(points[m - 1].second - 2 * points[m].second + points[m + 1].second));
    return worst / 8;
}

struct Example {
    const char* name;
    fixture::Model (*model)();
};

void PrintTo(const Example& e, std::ostream* os) {
    *os << e.name;
}

class SettledFlow : public ::testing::TestWithParam<Example> {};

TEST_P(SettledFlow, EverySectionStandsOnTheSteadyProfileAndCarriesItsInflow) {
    const fixture::Model model = first_profile(GetParam().model());
    const e2e::SteadyRun steady = e2e::run_steady(STEADY_PROGRAM, model, "settled_steady");
    ASSERT_TRUE(steady.finished()) << steady.result.out;
    const results_test::ResultsFile& s = steady.file;

    const test_run::RunDir dir("settled_unsteady");
    ASSERT_TRUE(e2e::write_unsteady_model(held_flows(model), dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

    // Reach by reach (global node numbers): its first node, its last, and the node of the
    // structure in it (0: none).
    struct Span {
        int first = 0, last = 0, structure = 0;
    };
    std::vector<Span> spans;
    int next = 1 + int(model.outside_nodes.size());
    for (const fixture::Reach& reach : model.reaches) {
        Span sp{next, next + int(reach.nodes.size()) - 1, 0};
        for (std::size_t k = 0; k < reach.nodes.size(); ++k)
            if (reach.nodes[k].type != fixture::SECTION_NODE) sp.structure = next + int(k);
        spans.push_back(sp);
        next = sp.last + 1;
    }
    // Velocity heads the momentum equations count otherwise than the energy balance: a
    // junction's reach ends at one stage, a flow entering between two sections accelerated by
    // the momentum it brings. Each reach's sections above such a place may stand off by the
    // change of velocity head there.
    auto velocity_head = [&](int node) { return double(s.eg(node, 1) - s.ws(node, 1)); };
    std::vector<double> allowance(spans.size(), 0.0); // by reach index
    auto allow = [&](std::size_t reach, double dv) {
        allowance[reach] = std::max(allowance[reach], std::abs(dv));
    };
    for (const fixture::Junction& j : model.junctions)
        for (int up : j.upstream)
            for (int down : j.downstream) {
                const int a = spans[std::size_t(up - 1)].last;
                const int b = spans[std::size_t(down - 1)].first;
                allow(std::size_t(up - 1), velocity_head(a) - velocity_head(b));
            }
    for (const fixture::FlowChange& c : model.profiles[0].flows)
        for (std::size_t k = 0; k < spans.size(); ++k)
            if (c.node > spans[k].first && c.node <= spans[k].last)
                allow(k, velocity_head(c.node - 1) - velocity_head(c.node));

    const table_file::TableFile tables = table_file::read((dir / "model.c01").string());

    const hdf_test::File hdf((dir / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    const std::vector<std::int32_t> nodes =
        hdf.ints(BLOCK + "/Geometry/Nodes/Cross Sections/Node Indices");
    const std::vector<float> rows = hdf.floats(SERIES + "/Cross Sections/Cross Section Variables");
    const auto steps = hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps");
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_EQ(nodes.size(), tables.sections.size());
    const std::size_t n = nodes.size(), last = std::size_t(steps[0] - 1);
    ASSERT_GE(rows.size(), (last + 1) * n * 2);

    for (std::size_t i = 0; i < n; ++i) {
        const int node = nodes[i];
        const double z = rows[(last * n + i) * 2], q = rows[(last * n + i) * 2 + 1];
        const double want_q = profile_flow(model, node);
        EXPECT_NEAR(q, want_q, 1e-3 * want_q)
            << "flow at river station " << s.index[std::size_t(node - 1)].station;

        std::size_t reach = 0;
        while (spans[reach].last < node) ++reach;
        const table_file::Section& t = tables.sections[i];
        double bound = STEADY_TOL + DZ * DZ / (12 * (s.ws(node, 1) - t.header[0]));
        bound += allowance[reach];
        // Above a crossing, the interpolation of its family at the steady tailwater.
        const int structure = spans[reach].structure;
        if (structure > node && !tables.families.empty())
            bound += family_error(tables.families[0], want_q, s.ws(structure + 1, 1));
        EXPECT_NEAR(z, s.ws(node, 1), bound)
            << "stage at river station " << s.index[std::size_t(node - 1)].station;
    }
}

const Example EXAMPLES[] = {
    {"bridge", examples::bridge},
    {"culvert", examples::culvert},
    {"multiple_opening", examples::multiple_opening},
    {"junction", examples::junction},
    {"weir", examples::level_weir},
    {"natural", examples::natural},
    {"lateral", examples::lateral_weir},
};

INSTANTIATE_TEST_SUITE_P(Examples, SettledFlow, ::testing::ValuesIn(EXAMPLES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#endif
