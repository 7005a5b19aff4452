// The models of the table of an unsteady run's options, for the tests that run it and those
// that take a step again from its start: the Larch River carrying a flood that rises steadily
// over twelve hours, and on it each structure that moves in time or holds a volume; and the
// ways of slicing its steps, each cutting every step after the start into four slices of 15 s.
#pragma once

#include "tests/e2e/tunnel_model.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include "runtime/format_io.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace options_models {

constexpr const char* PLAN = "Options";
constexpr int MINUTES = 720;        // every run: twelve hours
constexpr int SLICES = 4;           // slices of a one-minute step
constexpr double WARM_STEP = 0.004; // hours (14.4 s): the warm-up step of every run
constexpr int WARM_STEPS = 20;
// A step of the warm-up the rules run in: every one but the run's first.
constexpr double RULED_WARM_UP_MINUTES = (WARM_STEPS - 1) * WARM_STEP * 60;
constexpr double SLICE_HOURS = 0.004167; // 15 s as the flow data hold it
constexpr double RATE = 0.01;            // ft per minute, every gate's opening and closing rate

// ---- the models ------------------------------------------------------------------------------

// The Larch River: seven trapezoidal sections from river station 3000 down to 0, 500 ft apart
// on a 0.001 slope to an invert of 100 ft, 40 ft wide at the bed, 14 ft deep, with level
// overbanks 80 ft wide.
inline double invert_at(int station) {
    return 100 + 0.001 * station;
}
inline fixture::Node river_section(int station, double length) {
    return fixture::section(std::to_string(station), {length, length, length},
                            fixture::trapezoid(40, 2, 14, invert_at(station), 80),
                            {{0, 0.06}, {80, 0.035}, {176, 0.06}}, 80, 176);
}
inline fixture::Model larch_river(const std::string& title) {
    fixture::Model m;
    m.title = title;
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Larch River";
    r.reach = "Lower";
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.external = true;
    r.downstream.boundary = {fixture::normal_depth(0.001)};
    for (int i = 0; i < 7; ++i) r.nodes.push_back(river_section(3000 - 500 * i, i < 6 ? 500 : 0));
    return m;
}
// The model node of the river's node at POSITION (from 0), the nodes outside the river first.
inline int node_at(const fixture::Model& m, int position) {
    return int(m.outside_nodes.size()) + position + 1;
}
// Beaver Pond beside the river, the model's first node: its stage at the start and its
// elevation-volume curve (acre-ft).
inline void add_pond(fixture::Model& m, double stage, std::vector<fixture::Pair> curve) {
    m.outside_nodes.insert(m.outside_nodes.begin(),
                           fixture::storage_area("Beaver Pond", {stage}, std::move(curve)));
}
inline const std::vector<fixture::Pair> POND = {
    {99, 0}, {102, 60}, {105, 240}, {110, 900}, {116, 2500}};

// The run of every model of the table: twelve hours from midnight of 1 January 2024 at
// one-minute steps and hydrographs, after the table's warm-up.
inline void table_run(fixture::UnsteadyFlow& u) {
    u.plan = u.short_id = PLAN;
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.start = "01JAN2024 0000";
    u.end = "01JAN2024 1200";
    u.warmup_dt = WARM_STEP;
    u.warmup_steps = WARM_STEPS;
}

// The model ready to run: its property tables, the flood rising steadily from FIRST to LAST cfs
// over the twelve hours, normal depth downstream, one-minute steps and hydrographs.
inline fixture::Model finished(fixture::Model m, double first, double last) {
    m.profiles = {{"Initial", {{first, node_at(m, 0)}}}};
    m = examples::geometry_variant(m);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.kind = fixture::FLOW_HYDROGRAPH;
    r.upstream.unsteady.series = {{0, first}, {MINUTES / 60.0, last}};
    r.downstream.unsteady.kind = fixture::NORMAL_DEPTH_END;
    r.downstream.unsteady.slope = 0.001;
    fixture::UnsteadyFlow& u = m.unsteady;
    u.project = "Larch River";
    table_run(u);
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    u.hydrograph_nodes = {node_at(m, 0), node_at(m, int(r.nodes.size()) - 1)};
    return m;
}

// A gate group of 12 ft by 8 ft on a sill: sluice flow 0.6 W B H^0.5 sqrt(2 g), OPENING open.
inline fixture::Gate sluice(const std::string& name, double sill, double centre, double opening) {
    fixture::Gate g;
    g.name = name;
    g.height = 8;
    g.width = 12;
    g.invert = sill;
    g.openings = 1;
    g.values[1] = 0.6;
    g.values[3] = 1;
    g.values[4] = 0.5;
    g.values[5] = 2.6;
    g.header_value = 0.8;
    g.centres = {centre};
    g.settings = {{1, opening}};
    return g;
}

// Otter Dam across the river at station 1750 (between its third and fourth sections): a crest
// at 110 ft over 125 ft, with GATES sluices on its sill.
inline fixture::Node otter_dam(std::vector<fixture::Gate> gates) {
    fixture::Node dam;
    dam.type = fixture::INLINE_NODE;
    dam.station = "1750";
    dam.lengths[0] = dam.lengths[1] = dam.lengths[2] = 250;
    fixture::InlineStructure& w = dam.inline_structure;
    w.weir.coefficient = 3.0;
    w.gates = !gates.empty();
    w.gate_groups = std::move(gates);
    w.section.lists.push_back({{0, 118}, {60, 110}, {185, 110}, {245, 118}});
    w.section.n = {{0, 0.035}};
    w.section.bank_left = 60;
    w.section.bank_right = 185;
    return dam;
}
constexpr int DAM_POSITION = 3;
inline const std::string DAM = "/LARCH RIVER LOWER/1750 INL STRUCT";

// The levee along the left bank below river station 2500, 400 ft long with its crest at CREST,
// between the river and the pond.
inline fixture::Node levee(double crest, std::vector<fixture::Gate> gates) {
    fixture::Node n;
    n.type = fixture::LATERAL_NODE;
    n.station = "2400";
    fixture::LateralStructure& w = n.lateral;
    w.weir.coefficient = 2.6;
    w.headwater_kind = 3;
    w.headwater_distance = 100;
    w.tailwater_storage = true;
    w.tailwater_target = 1;
    w.crest = {{0, crest + 0.3}, {200, crest}, {400, crest + 0.3}};
    w.switch_1 = true;
    w.value_1 = 0.005;
    w.per_profile = true;
    w.per_profile_values = {0};
    w.gate_groups = std::move(gates);
    return n;
}
constexpr int LEVEE_POSITION = 2;
inline const std::string LEVEE = "/LARCH RIVER LOWER/2400 LAT STRUCT";

// A gate control record: elevation control by the stage of node CONTROL between OPEN and CLOSE,
// at RATE, from INITIAL between 0 and MAXIMUM.
inline fixture::GateElevationControl control(int node, double open, double close, double initial,
                                             double maximum) {
    fixture::GateElevationControl c;
    c.open_level = open;
    c.close_level = close;
    c.opening_rate = c.closing_rate = RATE;
    c.max_opening = maximum;
    c.min_opening = 0;
    c.initial_opening = initial;
    c.control_node = node;
    return c;
}

// Operation rules at NODE (of KIND, "Inline Structures" or "Lateral Structures") that ask the
// gate group GROUP for OPENING.
inline fixture::OperationRules opening_rules(const std::string& kind, int node,
                                             const std::string& group, double opening) {
    fixture::OperationRules rules;
    rules.node = node;
    rules.rows = 2;
    rules.lines = {
        fixture::rule_row_header("   1", 2, 2, true, false),
        rt::format("(L8,F8.2,L8,I8,L8,L8)", true, opening, false, 0, false, false),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field(kind, 32),
                   fixture::rule_field("Gate.Opening", 32), 0, node,
                   fixture::rule_field(group, 12)),
        fixture::rule_operand_from_row(1),
    };
    return rules;
}

// A sluice under elevation control by the section above its structure (opening whenever it
// stands above 90 ft, that is always), or under rules: Otter Dam's on its sill, opening from
// half a foot as its rules ask 4 ft of it, or the levee's to the pond on a sill at 102.5 ft,
// closing from 5 ft to the 1 ft its rules ask.
inline fixture::Model with_sluice(bool lateral, bool rules) {
    fixture::Model m = larch_river(lateral ? "Larch River levee sluice to Beaver Pond"
                                           : "Otter Dam on the Larch River");
    const double initial = lateral && rules ? 5 : 0.5;
    const int position = lateral ? LEVEE_POSITION : DAM_POSITION;
    if (lateral) {
        m.header_integer = 30;
        add_pond(m, 101, POND);
    }
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + position,
                              lateral ? levee(118, {sluice("Sluice", 102.5, 200, initial)})
                                      : otter_dam({sluice("Sluice", 101.75, 120, initial)}));
    m = finished(m, 400, 3280);
    const int node = node_at(m, position);
    m.unsteady.gate_operations = {
        {node,
         {rules ? control(node - 1, 500, 0, initial, 6) : control(node - 1, 90, 89, initial, 6)}}};
    if (rules)
        m.unsteady.rule_sets = {opening_rules(lateral ? "Lateral Structures" : "Inline Structures",
                                              node, "Sluice", lateral ? 1.0 : 4.0)};
    return m;
}

// The levee, its crest at 112 ft, breaching two hours in at its lowest point: over 90 minutes
// to a notch 40 ft wide at the bottom down to 104 ft, its sides 1 and 2 horizontal to 1.
inline fixture::UnsteadyBreach levee_breach(int node) {
    fixture::UnsteadyBreach b;
    b.node = node;
    b.station = 200;
    b.final_width = 40;
    b.final_bottom = 104;
    b.left_slope = 1;
    b.right_slope = 2;
    b.by_stage = false;
    b.by_time = true;
    b.start_time = 2;
    b.formation_time = 1.5;
    return b;
}
inline fixture::Model breaching_levee() {
    fixture::Model m = larch_river("Larch River levee breach to Beaver Pond");
    m.header_integer = 30;
    add_pond(m, 101, POND);
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + LEVEE_POSITION, levee(112, {}));
    m = finished(m, 400, 3280);
    m.unsteady.breaches = {levee_breach(node_at(m, LEVEE_POSITION))};
    return m;
}

// The levee's crest at 109 ft: the rising river spills over it into the pond, here a wide
// one that stays below the river.
inline fixture::Model spilling_levee() {
    fixture::Model m = larch_river("Larch River over its levee into Beaver Pond");
    m.header_integer = 30;
    add_pond(m, 101, {{99, 0}, {102, 600}, {105, 2400}, {110, 9000}, {116, 25000}});
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + LEVEE_POSITION, levee(109, {}));
    return finished(m, 400, 3280);
}

// A sump of one acre at every stage beside the river (node 1), filled at 30 cfs; the Larch
// pump station (node 2) lifts 60 cfs at any head from it into the river at station 1000,
// starting as the sump reaches 103 ft and stopping as it falls to 101.5 ft.
constexpr double SUMP_INFLOW = 30, PUMPED = 60, PUMP_ON = 103, PUMP_OFF = 101.5;
constexpr double ACRE = 43560;
inline fixture::Model pumped_sump() {
    fixture::Model m = larch_river("Larch pump station");
    m.header_integer = 30;
    m.outside_nodes.push_back(fixture::storage_area("Larch Sump", {101.8}, {{95, 0}, {105, 10}}));
    fixture::Node n;
    n.type = fixture::PUMP_NODE;
    n.station = "1800";
    n.name = "Larch PS";
    fixture::PumpStation& p = n.pump;
    p.nodes[0] = 1;
    p.nodes[1] = 2 + 4 + 1; // river station 1000
    p.per_profile = true;
    p.per_profile_values = {0};
    fixture::PumpGroup g;
    g.name = "Duty";
    g.curve = {{PUMPED, 0}, {PUMPED, 30}};
    g.pumps = {{"Duty 1", PUMP_ON, PUMP_OFF}};
    p.groups = {g};
    m.outside_nodes.push_back(n);
    m = finished(m, 400, 3280);
    m.unsteady.laterals = {{1, 1, false, {{0, SUMP_INFLOW}, {MINUTES / 60.0, SUMP_INFLOW}}}};
    return m;
}

// The dam as a navigation dam on its pool: two sluices of 6 ft at 0.1 ft a minute move together
// by the dam's setting, raising when the pool reaches 111.0 ft and lowering when it falls to
// 110.4 ft, each time to pass a tenth more or less than comes in, in a flood of 300 to 700 cfs.
constexpr double NAV_RATE = 0.1, NAV_MAX = 6;
inline fixture::Model navigation_dam() {
    fixture::Model m = larch_river("Otter Dam as a navigation dam");
    m.reaches[0].nodes.insert(
        m.reaches[0].nodes.begin() + DAM_POSITION,
        otter_dam({sluice("Sluice A", 101.75, 100, 1), sluice("Sluice B", 101.75, 140, 0)}));
    auto& w = m.reaches[0].nodes[DAM_POSITION].inline_structure;
    for (auto& g : w.gate_groups) g.height = NAV_MAX;
    // A crest above the pool's band: the sluices pass the river.
    for (auto& p : w.section.lists[0]) p.elevation += 4;
    m = finished(m, 300, 700);
    const int node = node_at(m, DAM_POSITION);
    m.unsteady.hydrograph_nodes.push_back(node - 1); // the pool
    fixture::GateLimits g;
    g.opening_rate = g.closing_rate = NAV_RATE;
    g.max_opening = NAV_MAX;
    g.opening = 1;
    fixture::GateLimits closed = g;
    closed.opening = 0;
    m.unsteady.gate_operations = {{node, {}, {g, closed}}};
    const double levels[9] = {116, 112, 111.0, 110.9, 110.7, 110.5, 110.4, 110.2, 110.0};
    m.unsteady.navigation_dams = {examples::pool_navigation_dam(node, 1.0 / NAV_MAX, levels)};
    return m;
}

// The tunnel reach of the tunnel tests carrying a flood of 100 to 300 cfs (the conduit runs
// partly full throughout).
inline fixture::Model tunnel() {
    fixture::Model m = tunnel_model::tunnel_reach(false, true);
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.series = {{0, 100}, {MINUTES / 60.0, 300}};
    m.profiles = {{"Initial", {{100, 1}}}};
    fixture::UnsteadyFlow& u = m.unsteady;
    table_run(u);
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    return m;
}

// ---- hydrographs at internal boundaries ------------------------------------------------------

// Sandy Run above the mill: a pool 1500 ft wide over a level bed at 85 ft, two reaches of 600 ft
// above the structure's section (river station 3000), fed with a flow rising steadily from 800
// to 1400 cfs over the twelve hours. The structure (river station 2980, node 4) is an 80-ft
// level crest at 96 ft (coefficient 3.1) between vertical abutments, or a flow boundary node
// (internal-boundary type 10); below it an 80-ft channel over a bed at 92 ft falls to a
// normal-depth end.
namespace sandy_run {
constexpr double WIDTH = 1500, REACH_LENGTH = 600, BED = 85, FIRST_INFLOW = 800, RISE = 50;
constexpr double CREST = 96, CREST_LENGTH = 80, WEIR_C = 3.1;
// The plan area of the pool: a level pool gains this many ft3 for each foot it rises.
constexpr double POOL_AREA = WIDTH * 2 * REACH_LENGTH;
constexpr int STRUCTURE_NODE = 4;
inline const std::string PLACE = "/SANDY RUN MILL/";
inline const std::string WEIR = PLACE + "2980 INL STRUCT";

// The flow into the pool (cfs) at t hours.
inline double inflow(double t) {
    return FIRST_INFLOW + RISE * t;
}

inline fixture::Node structure(bool weir) {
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

// The pool and its structure as the options table runs them: twelve hours at one-minute steps
// and hydrographs, the warm-up of the table's other models.
inline fixture::Model mill_pond(bool weir) {
    using fixture::rectangle;
    fixture::Model m;
    m.title = "Sandy Run above the mill";
    m.profiles = {{"Initial", {{FIRST_INFLOW, 1}}}};
    fixture::Reach& reach = m.reaches.emplace_back();
    reach.river = "Sandy Run";
    reach.reach = "Mill";
    reach.upstream.external = reach.downstream.external = true;
    reach.upstream.boundary = {fixture::normal_depth(0.0001)};
    reach.downstream.boundary = {fixture::normal_depth(0.002)};
    reach.nodes = {rectangle("4200", REACH_LENGTH, WIDTH, BED, 0.03),
                   rectangle("3600", REACH_LENGTH, WIDTH, BED, 0.03),
                   rectangle("3000", 40, WIDTH, BED, 0.03),
                   structure(weir),
                   rectangle("2960", 500, CREST_LENGTH, 92, 0.035),
                   rectangle("2460", 500, CREST_LENGTH, 91, 0.035),
                   rectangle("1960", 0, CREST_LENGTH, 90, 0.035)};
    fixture::Model run = examples::unsteady_channel(
        m, {{0, inflow(0)}, {MINUTES / 60.0, inflow(MINUTES / 60.0)}}, 0.002);
    fixture::UnsteadyFlow& u = run.unsteady;
    u.project = "Sandy Run";
    table_run(u);
    // A tolerance that the pool's quiet steps do not meet at their first iteration, so that
    // iteration trouble redoes every step.
    u.z_tolerance = 0.0002;
    u.hydrograph_nodes = {1, 2, 3, 5};
    return run;
}

// What a hydrograph at the structure gives: its kind and its values in hours.
enum class Hydrograph { FLOW, STAGE, STAGE_AND_FLOW, STAGE_THEN_FLOW };
constexpr double SWITCH_HOURS = 6; // the stage gives way to the flow (stage then flow)

// The flow the pool loses to its structure's asked flow: none, then 100 cfs an hour more from
// 2 to 5 hours, and back to none by 8 hours.
inline double dip(double t) {
    if (t <= 2 || t >= 8) return 0;
    return t <= 5 ? 100 * (t - 2) : 300 - 100 * (t - 5);
}
// The flow asked for: what comes in, less the dip.
inline double asked_flow(double t) {
    return inflow(t) - dip(t);
}
// The stage asked for: the pool's first stage Z0, raised 0.3 ft an hour from 2 to 5 hours and
// held; from 8 hours lowered 0.1 ft an hour to 11 hours.
inline double asked_stage(double z0, double t) {
    const double z = z0 + 0.3 * std::clamp(t - 2, 0.0, 3.0);
    return z - 0.1 * std::clamp(t - 8, 0.0, 3.0);
}
inline double asked_stage_rate(double t) { // ft per hour
    if (t > 2 && t < 5) return 0.3;
    if (t > 8 && t < 11) return -0.1;
    return 0;
}
// The volume the pool holds at time t beyond its start when it passes the flow asked for: the
// dip, integrated (ft3).
inline double held_by_flow(double t) {
    const double a = std::clamp(t - 2, 0.0, 3.0), b = std::clamp(t - 5, 0.0, 3.0);
    return 3600 * (50 * a * a + (300 * b - 50 * b * b));
}

// The hydrograph of KIND at the structure, every half hour, from the pool's first stage Z0.
inline fixture::InteriorHydrograph hydrograph(Hydrograph kind, double z0) {
    fixture::InteriorHydrograph h;
    h.node = STRUCTURE_NODE;
    for (int i = 0; i <= 2 * MINUTES / 60 + 2; ++i) {
        const double t = i / 2.0;
        if (kind == Hydrograph::FLOW) h.series.push_back({t, asked_flow(t)});
        if (kind == Hydrograph::STAGE) h.series.push_back({t, asked_stage(z0, t)});
        if (kind == Hydrograph::STAGE_AND_FLOW || kind == Hydrograph::STAGE_THEN_FLOW)
            h.stage_flow.push_back({t, asked_stage(z0, t), asked_flow(t)});
    }
    h.flow = kind == Hydrograph::FLOW;
    h.stage = kind == Hydrograph::STAGE;
    h.stage_then_flow = kind == Hydrograph::STAGE_THEN_FLOW;
    h.switch_time = kind == Hydrograph::STAGE_THEN_FLOW ? SWITCH_HOURS : 0;
    // The flow of a stage-then-flow hydrograph governs from its switch on: from 7 to 11 hours it
    // asks for less than comes in (a second dip, of 200 cfs at 9 hours), so that the switch
    // shows in the pool.
    if (kind == Hydrograph::STAGE_THEN_FLOW)
        for (fixture::Triple& p : h.stage_flow)
            if (p.a >= 7 && p.a <= 11) p.c = inflow(p.a) - 200 * (1 - std::abs(p.a - 9) / 2);
    return h;
}
} // namespace sandy_run

// ---- the ways of slicing the steps -----------------------------------------------------------

enum class Slicing { none, flow_change, time_window, iteration_trouble, some_redone };
inline const char* name_of(Slicing s) {
    switch (s) {
    case Slicing::flow_change:
        return "flow_change";
    case Slicing::time_window:
        return "time_window";
    case Slicing::iteration_trouble:
        return "iteration_trouble";
    case Slicing::some_redone:
        return "some_redone";
    default:
        return "whole_steps";
    }
}

// The model sliced as S asks: every step after the start in four slices of 15 s.
inline fixture::Model sliced(fixture::Model m, Slicing s) {
    fixture::UnsteadyFlow& u = m.unsteady;
    fixture::UnsteadyEnd& up = m.reaches[0].upstream.unsteady;
    switch (s) {
    case Slicing::flow_change: {
        // The flow rises by 3.4 criteria in a step: trunc(3.4) + 1 = 4 slices.
        const auto& q = up.series;
        const double per_minute = (q.back().b - q.front().b) / (q.back().a - q.front().a) / 60;
        up.flow_change = per_minute / 3.4;
        break;
    }
    case Slicing::time_window:
        u.time_slicing = true;
        u.window_slicing = true;
        u.window[0] = 0;
        u.window[1] = MINUTES / 60.0 + 1;
        u.window[2] = SLICE_HOURS;
        break;
    case Slicing::iteration_trouble:
        u.time_slicing = true;
        u.slice_iterations = 1;
        u.min_slice_step = SLICE_HOURS;
        break;
    case Slicing::some_redone:
        u.time_slicing = true;
        u.slice_iterations = 3;
        u.min_slice_step = SLICE_HOURS;
        break;
    case Slicing::none:
        break;
    }
    return m;
}

} // namespace options_models
