// The boundary records of the flow data end to end: every record is taken by a structure of the
// model or stops the run before its first step; an internal-boundary hydrograph governs the
// structure at its node (an inline weir, or a flow boundary between two sections) by its kind.
// The cases are rows of tables, so that they can stand beside the other options of a run.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

// Sandy Run above the mill: a pool 1500 ft wide over a level bed at 85 ft, two reaches of 600 ft
// above the structure's section (river station 3000), fed with 800 cfs. The structure (river
// station 2980) is an 80-ft level crest at 96 ft (coefficient 3.1) between vertical abutments,
// or a flow boundary node; below it an 80-ft channel over a bed at 92 ft falls to a
// normal-depth end.
constexpr double WIDTH = 1500, REACH_LENGTH = 600, BED = 85, INFLOW = 800;
constexpr double CREST = 96, CREST_LENGTH = 80, WEIR_C = 3.1;
// The plan area of the pool: a level pool gains this many ft3 for each foot it rises.
constexpr double POOL_AREA = WIDTH * 2 * REACH_LENGTH;
constexpr int STRUCTURE_NODE = 4;
const std::string PLACE = "/SANDY RUN MILL/";

using fixture::rectangle;

fixture::Node structure(bool weir) {
    fixture::Node n;
    n.station = "2980";
    for (double& l : n.lengths) l = 20;
    if (!weir) {
        n.type = fixture::COUNTED_NODE;
        n.name = "Mill gauge";
        return n;
    }
    n.type = fixture::INLINE_NODE;
    fixture::InlineStructure& w = n.inline_structure;
    w.weir.coefficient = WEIR_C;
    w.values[0] = 20;
    w.values[1] = 10;
    w.values[2] = 30;
    const double a = (WIDTH - CREST_LENGTH) / 2, b = a + CREST_LENGTH;
    w.section = fixture::section(n.station, {20, 20, 20},
                                 {{a, CREST + 15}, {a, CREST}, {b, CREST}, {b, CREST + 15}},
                                 {{0, 0.035}}, a, b)
                    .section;
    return n;
}

fixture::Model mill_pond(bool weir, const std::string& interval) {
    fixture::Model m;
    m.title = "Sandy Run above the mill";
    m.profiles = {{"Initial", {{INFLOW, 1}}}};
    fixture::Reach& reach = m.reaches.emplace_back();
    reach.river = "Sandy Run";
    reach.reach = "Mill";
    reach.upstream.external = reach.downstream.external = true;
    reach.upstream.boundary = {fixture::normal_depth(0.0001)};
    reach.downstream.boundary = {fixture::normal_depth(0.002)};
    reach.nodes = {rectangle("4200", REACH_LENGTH, WIDTH, BED, 0.03),
                   rectangle("3600", REACH_LENGTH, WIDTH, BED, 0.03),
                   rectangle("3000", 40, WIDTH, BED, 0.03), structure(weir),
                   rectangle("2960", 500, CREST_LENGTH, 92, 0.035),
                   rectangle("2460", 500, CREST_LENGTH, 91, 0.035),
                   rectangle("1960", 0, CREST_LENGTH, 90, 0.035)};
    fixture::Model run = examples::unsteady_channel(m, {{0, INFLOW}, {24, INFLOW}}, 0.002);
    fixture::UnsteadyFlow& u = run.unsteady;
    u.project = "Sandy Run";
    u.plan = u.short_id = "MILL";
    u.interval = interval;
    u.hydrograph_interval = "15MIN";
    u.z_tolerance = 0.002;
    u.hydrograph_nodes = {1, 2, 3, 5};
    return run;
}

// What a hydrograph at the structure gives: its kind and its values in hours.
enum class Kind { FLOW, STAGE, STAGE_AND_FLOW, STAGE_THEN_FLOW };
constexpr double SWITCH_HOURS = 12; // the stage gives way to the flow (stage then flow)

// The flow asked for: 800 cfs, down to 500 from 2 to 5 hours and back by 8.
double asked_flow(double t) {
    if (t <= 2 || t >= 8) return INFLOW;
    return t <= 5 ? INFLOW - 100 * (t - 2) : 500 + 100 * (t - 5);
}
// The stage asked for: the pool's first stage Z0, raised 0.3 ft an hour from 2 to 5 hours and
// held; from 14 hours lowered 0.1 ft an hour to 17 hours.
double asked_stage(double z0, double t) {
    double z = z0 + 0.3 * std::clamp(t - 2, 0.0, 3.0);
    return z - 0.1 * std::clamp(t - 14, 0.0, 3.0);
}
double asked_stage_rate(double t) { // ft per hour
    if (t > 2 && t < 5) return 0.3;
    if (t > 14 && t < 17) return -0.1;
    return 0;
}
// The volume the pool holds at time t beyond its start when it passes the flow asked for: the
// inflow less the asked flow, integrated (ft3).
double held_by_flow(double t) {
    const double a = std::clamp(t - 2, 0.0, 3.0), b = std::clamp(t - 5, 0.0, 3.0);
    return 3600 * (50 * a * a + (300 * b - 50 * b * b));
}

fixture::InteriorHydrograph hydrograph(Kind kind, double z0) {
    fixture::InteriorHydrograph h;
    h.node = STRUCTURE_NODE;
    std::vector<double> hours;
    for (double t = 0; t <= 24; t += 0.5) hours.push_back(t);
    for (const double t : hours) {
        if (kind == Kind::FLOW) h.series.push_back({t, asked_flow(t)});
        if (kind == Kind::STAGE) h.series.push_back({t, asked_stage(z0, t)});
        if (kind == Kind::STAGE_AND_FLOW || kind == Kind::STAGE_THEN_FLOW)
            h.stage_flow.push_back({t, asked_stage(z0, t), asked_flow(t)});
    }
    h.flow = kind == Kind::FLOW;
    h.stage = kind == Kind::STAGE;
    h.stage_then_flow = kind == Kind::STAGE_THEN_FLOW;
    h.switch_time = kind == Kind::STAGE_THEN_FLOW ? SWITCH_HOURS : 0;
    // The flow of a stage-then-flow hydrograph governs from its switch on: from 12 hours it asks
    // for less than comes in (a second dip), so that the switch shows in the pool.
    if (kind == Kind::STAGE_THEN_FLOW)
        for (fixture::Triple& p : h.stage_flow)
            if (p.a >= 16 && p.a <= 22) p.c = INFLOW - 200 * (1 - std::abs(p.a - 19) / 3);
    return h;
}

// The stored quarter-hour series of one run: stage and flow at the pool's three sections and
// below the structure, and the structure's own record.
struct Series {
    std::vector<float> z1, z2, zk, qk, zd, qd, total, hw;
    bool read(const std::filesystem::path& dir, bool weir) {
        const std::string s = PLACE, dam = PLACE + "2980 INL STRUCT";
        std::vector<std::string> paths = {s + "4200/STAGE", s + "3600/STAGE", s + "3000/STAGE",
                                          s + "3000/FLOW",  s + "2960/STAGE", s + "2960/FLOW"};
        if (weir) {
            paths.push_back(dam + "/FLOW-TOTAL");
            paths.push_back(dam + "/STAGE-HW");
        }
        const auto v = e2e::stored_series(dir, e2e::quarter_series, "MILL", paths);
        if (v.size() != paths.size()) return false;
        for (const auto& x : v)
            if (x.size() != 97) return false;
        z1 = v[0], z2 = v[1], zk = v[2], qk = v[3], zd = v[4], qd = v[5];
        if (weir) total = v[6], hw = v[7];
        return true;
    }
    // The pool's volume above its start at value i, from the stages of its two reaches.
    double pool_gain(std::size_t i) const {
        auto v = [&](std::size_t j) {
            return WIDTH * REACH_LENGTH * (0.5 * z1[j] + z2[j] + 0.5 * zk[j]);
        };
        return v(i) - v(0);
    }
};

struct Case {
    const char* name;
    bool weir;
    Kind kind;
    const char* interval;
};

// The first stage of the pool at the structure: that of the run without a hydrograph.
double first_stage(bool weir) {
    const test_run::RunDir dir("uns_mill_plain");
    const e2e::Stored s = e2e::run_chain(mill_pond(weir, "1MIN"), dir.path());
    EXPECT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    Series v;
    if (!v.read(dir.path(), weir)) return 0;
    return v.zk[0];
}

void check(const Case& c, double z0) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.interval);
    fixture::Model m = mill_pond(c.weir, c.interval);
    m.unsteady.interior = {hydrograph(c.kind, z0)};
    const test_run::RunDir dir("uns_mill_hydrograph");
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_LT(std::abs(e2e::percent_error(s.messages)), 0.1) << s.messages;
    Series v;
    ASSERT_TRUE(v.read(dir.path(), c.weir));
    const fixture::InteriorHydrograph h = hydrograph(c.kind, z0);
    auto flow_at = [&](double t) {
        if (c.kind == Kind::FLOW) return asked_flow(t);
        for (std::size_t i = 1; i < h.stage_flow.size(); ++i)
            if (t <= h.stage_flow[i].a) {
                const fixture::Triple &p = h.stage_flow[i - 1], &q = h.stage_flow[i];
                return p.c + (q.c - p.c) * (t - p.a) / (q.a - p.a);
            }
        return h.stage_flow.back().c;
    };
    for (std::size_t i = 1; i < 97; ++i) {
        const double t = i / 4.0;
        SCOPED_TRACE(std::to_string(t) + " h");
        const bool by_flow =
            c.kind == Kind::FLOW || (c.kind == Kind::STAGE_THEN_FLOW && t > SWITCH_HOURS);
        const bool by_stage = !by_flow;
        // What passes the structure, from its upstream section on.
        if (by_flow) {
            ASSERT_NEAR(v.qk[i], flow_at(t), 0.5);
            ASSERT_NEAR(v.qd[i], flow_at(t), 0.5);
        } else {
            ASSERT_NEAR(v.zk[i], asked_stage(z0, t), 0.003);
            // A pool held to a stage takes in what it rises by: its upstream section passes the
            // inflow less that (away from the corners of the stage series, where it settles).
            const double corner = std::min({std::abs(t - 2), std::abs(t - 5), std::abs(t - 14),
                                            std::abs(t - 17)});
            if (corner >= 0.5)
                ASSERT_NEAR(v.qk[i], INFLOW - POOL_AREA * asked_stage_rate(t) / 3600, 3);
            // The stage-and-flow kind gives the flow below too; the others pass what comes.
            ASSERT_NEAR(v.qd[i], c.kind == Kind::STAGE_AND_FLOW ? flow_at(t) : v.qk[i], 0.5);
        }
        // The pool holds what came in and did not pass.
        if (c.kind == Kind::FLOW) ASSERT_NEAR(v.pool_gain(i), held_by_flow(t), 0.01 * 3.24e6);
        if (by_stage && t < SWITCH_HOURS)
            ASSERT_NEAR(v.pool_gain(i), POOL_AREA * (asked_stage(z0, t) - z0), 0.01 * 1.62e6);
        // The inline structure's record says what was applied.
        if (c.weir) {
            ASSERT_NEAR(v.total[i], by_flow || c.kind == Kind::STAGE_AND_FLOW ? v.qd[i] : v.qk[i],
                        0.5);
            ASSERT_NEAR(v.hw[i], by_stage ? asked_stage(z0, t) : v.zk[i], 0.003);
        }
    }
}

TEST(UnsteadyBoundaryRecords, AHydrographAtAStructureGovernsItByItsKind) {
    const double weir_z0 = first_stage(true), gauge_z0 = first_stage(false);
    // The plain weir passes the inflow over its crest.
    EXPECT_NEAR(weir_z0, CREST + std::pow(INFLOW / (WEIR_C * CREST_LENGTH), 2.0 / 3), 0.05);
    const Case cases[] = {
        {"a flow hydrograph at the weir", true, Kind::FLOW, "1MIN"},
        {"a flow hydrograph at the weir", true, Kind::FLOW, "40SEC"},
        {"a stage hydrograph at the weir", true, Kind::STAGE, "1MIN"},
        {"a stage hydrograph at the weir", true, Kind::STAGE, "40SEC"},
        {"a stage-and-flow hydrograph at the weir", true, Kind::STAGE_AND_FLOW, "1MIN"},
        {"a stage-then-flow hydrograph at the weir", true, Kind::STAGE_THEN_FLOW, "40SEC"},
        {"a flow hydrograph at the flow boundary", false, Kind::FLOW, "1MIN"},
        {"a stage hydrograph at the flow boundary", false, Kind::STAGE, "40SEC"},
        {"a stage-and-flow hydrograph at the flow boundary", false, Kind::STAGE_AND_FLOW, "40SEC"},
        {"a stage-then-flow hydrograph at the flow boundary", false, Kind::STAGE_THEN_FLOW,
         "1MIN"},
    };
    for (const Case& c : cases) check(c, c.weir ? weir_z0 : gauge_z0);
}

// A series of the flow data, constant over the run's day.
std::vector<fixture::Pair> held(double v) {
    return {{0, v}, {24, v}};
}
fixture::InteriorHydrograph flows_at(int node) {
    fixture::InteriorHydrograph h;
    h.node = node;
    h.flow = true;
    h.series = held(1000);
    return h;
}
fixture::GroundwaterBoundary ground(int first, int last) {
    fixture::GroundwaterBoundary g;
    g.first_section = first;
    g.last_section = last;
    g.series = held(105);
    return g;
}
fixture::LateralInflow lateral(int first, int last, bool uniform) {
    fixture::LateralInflow l;
    l.first_node = first;
    l.last_node = last;
    l.uniform = uniform;
    l.series = held(50);
    return l;
}
// The prismatic flood with a flow boundary (node 7) between river stations 2500 and 2000.
fixture::Model with_gauge() {
    fixture::Model m = examples::prismatic_flood();
    fixture::Node gauge;
    gauge.type = fixture::COUNTED_NODE;
    gauge.station = "2250";
    gauge.name = "Gauge";
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 6, gauge);
    return m;
}
// The text with its first FROM replaced by TO.
std::function<void(std::string&)> replaced(std::string from, std::string to) {
    return [from, to](std::string& text) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
}

// Every record of the boundary block that no structure of the model can take, in an otherwise
// good model: the run stops before its first step, naming the record and why.
TEST(UnsteadyBoundaryRecords, ARecordNoStructureTakesStopsTheRunBeforeItsFirstStep) {
    using e2e::BadStart;
    const std::string block = "Error reading the boundary conditions of the flow data file";
    const auto prismatic = examples::prismatic_flood;
    const BadStart cases[] = {
        {"a flow-split series in a model without a flow-split structure",
         [](fixture::Model& m) {
             m.unsteady.flow_split.series = {{0, 0.3, 0}, {24, 0.3, 0}};
         },
         {block, "model.u01", "the flow split", "gives a series of diversions, and the model",
          "to take it"},
         1},
        {"a flow split switched on without points",
         [](fixture::Model&) {},
         {block, "the flow split is switched on and has no points"},
         1,
         prismatic,
         replaced("Flow split                                                      \n       F\n",
                  "Flow split                                                      \n       T\n"
                  "       0       F       F       T     0.0\n\n")},
        {"a hydrograph at a cross section",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(3)}; },
         {block, "internal-boundary hydrograph 1 at river station 4000 of Prismatic Creek Main",
          "is at a cross section, which takes no hydrograph:", "node type 7"},
         1},
        {"a hydrograph at a lateral structure",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(4)}; },
         {block, "internal-boundary hydrograph 1 at river station 2400 of Cottonwood River Main",
          "is at a lateral structure, which takes no hydrograph:", "node type 7"},
         1,
         examples::levee_flood},
        {"a hydrograph at a storage area",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(1)}; },
         {block, "internal-boundary hydrograph 1 at node 1 (North Basin)",
          "is at a storage area, which takes no hydrograph:", "node type 7"},
         1,
         examples::levee_flood},
        {"two hydrographs at one flow boundary",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(7), flows_at(7)}; },
         {block, "internal-boundary hydrograph 2 at river station 2250 of Prismatic Creek Main",
          "is at the node of hydrograph 1: a boundary takes one hydrograph", "never be applied"},
         1,
         with_gauge},
        {"a groundwater boundary beyond the model's sections",
         [](fixture::Model& m) { m.unsteady.groundwater = {ground(5, 40)}; },
         {block, "groundwater boundary 1 names cross sections 5 to 40",
          "where the model's cross sections are numbered 1 to 11"},
         1},
        {"a groundwater boundary whose first section is after its last",
         [](fixture::Model& m) { m.unsteady.groundwater = {ground(6, 3)}; },
         {block, "groundwater boundary 1 names cross sections 6 to 3",
          "of which the first comes after the last"},
         1},
        {"a groundwater boundary whose sections a later one takes",
         [](fixture::Model& m) { m.unsteady.groundwater = {ground(2, 4), ground(1, 6)}; },
         {block, "groundwater boundary 1 names cross sections 2 to 4",
          "all of which a later groundwater boundary takes:", "would never be applied"},
         1},
        {"a lateral inflow at a pump station",
         [](fixture::Model& m) { m.unsteady.laterals.push_back(lateral(2, 2, false)); },
         {block, "lateral inflow hydrograph", "at node 2 (", "enters at a pump station, which has",
          "a storage area or a node of"},
         1,
         examples::pump_storm},
        {"a uniform lateral inflow spread upstream",
         [](fixture::Model& m) { m.unsteady.laterals = {lateral(5, 3, true)}; },
         {block, "lateral inflow hydrograph 1 at river station 3000 of Prismatic Creek Main",
          "is spread to node 3, which comes before its first"},
         1},
        {"a uniform lateral inflow over no channel length",
         [](fixture::Model& m) { m.unsteady.laterals = {lateral(11, 11, true)}; },
         {block, "lateral inflow hydrograph 1 at river station 0 of Prismatic Creek Main",
          "is spread to node 11, and its range holds no channel length"},
         1},
        {"a stage and a flow at one upstream end",
         [](fixture::Model&) {},
         {block, "the upstream end at river station 5000 of Prismatic Creek Main",
          "switches on 2 kinds of boundary (stage, flow): a boundary takes one kind,",
          "is never"},
         1,
         prismatic,
         replaced("       F       F       T\nUpstream", "       F       T       T\nUpstream")},
        {"a stage and normal depth at one downstream end",
         [](fixture::Model&) {},
         {block, "the downstream end at river station 0 of Prismatic Creek Main",
          "switches on 2 kinds of boundary (stage, normal depth):", "is never"},
         1,
         prismatic,
         replaced("       F       T       F       F       F\nDownstream",
                  "       F       T       F       T       F\nDownstream")},
        {"a stage and a flow at one internal boundary",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(7)}; },
         {block, "internal-boundary hydrograph 1 at river station 2250 of Prismatic Creek Main",
          "switches on 2 kinds of boundary (stage, flow):", "is never"},
         1,
         with_gauge,
         replaced("       7       F       F       T       F", "       7       F       T       T       F")},
        {"a hydrograph at a dam whose gates the flow data operate",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(4)}; },
         {block, "internal-boundary hydrograph 1 at river station 1500 of Willow Creek Main",
          "drives the inline structure there, and the flow data also give the operation of its",
          "never applies"},
         1,
         examples::mill_dam_flood},
        {"a hydrograph at a dam under operation rules",
         [](fixture::Model& m) {
             m.unsteady.gate_operations.clear();
             m.unsteady.interior = {flows_at(4)};
         },
         {block, "internal-boundary hydrograph 1 at river station 1500 of Willow Creek Main",
          "drives the inline structure there, and the flow data also give its operation rules,"},
         1,
         [] { return examples::mill_dam_under_rules(800, 0.5); }},
        {"more reach-end hydrographs announced than the reach ends take",
         [](fixture::Model&) {},
         {block, "the flow data announce 3 reach-end hydrographs, and the reach ends of the",
          "take 2"},
         1,
         prismatic,
         replaced("Reach boundaries                                                \n       2\n",
                  "Reach boundaries                                                \n       3\n")},
    };
    for (const BadStart& c : cases) e2e::expect_stop_before_any_step(c);
}

} // namespace

#endif
