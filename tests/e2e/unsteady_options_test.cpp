// The options of an unsteady run against the structures that move in time or hold a volume, run
// as a user runs them (geometry preprocessor, unsteady program, results writer) on models of
// their own: a table of rows, each a way of slicing the steps and a kind of structure.
//
// Every model carries a flood that rises steadily over its twelve hours, so that each way of
// slicing cuts every step after the start into four slices of 15 s: a flow-change criterion on
// the upstream flow hydrograph (its change over a step is 3.4 criteria), a slicing window over
// the whole run with 15-s slices, and iteration trouble (the time-slicing switch on with an
// iteration threshold of 1, every step redone, a minimum slice step of 15 s). A row runs its
// model three times: sliced, at whole one-minute steps, and at 15-s steps (the slice step),
// all with the same warm-up. Each row checks:
// - the sliced run finishes, its computation-level file holds the four slices of every step,
//   and its volume accounting is within its tolerance;
// - every hydrograph of the sliced run is the run at the slice step's, within the solver's
//   tolerance;
// - what its structure does, against an answer worked out apart from the run: a gate's opening
//   by its rate per hour of simulated time, a breach's shape by hand, a pump's switches by the
//   sump's stage within one step, a tunnel's storage by the circle's area, a navigation dam's
//   setting within its rate and its pool in its band.
//
// A row is added by giving a structure kind (its model, the files its run needs beside the
// model and its own check) and the ways of slicing it is run with; `rows()` makes the table.
// A kind whose model the program must refuse gives the message instead of a check: its row
// then asserts that the run stops with a failure status and says so, and nothing else.
#include "tests/e2e/tov_series.hpp"
#include "tests/e2e/tunnel_model.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/results/binary_reader.hpp"

#include "runtime/format_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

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
double invert_at(int station) {
    return 100 + 0.001 * station;
}
fixture::Node river_section(int station, double length) {
    return fixture::section(std::to_string(station), {length, length, length},
                            fixture::trapezoid(40, 2, 14, invert_at(station), 80),
                            {{0, 0.06}, {80, 0.035}, {176, 0.06}}, 80, 176);
}
fixture::Model larch_river(const std::string& title) {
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
int node_at(const fixture::Model& m, int position) {
    return int(m.outside_nodes.size()) + position + 1;
}
// Beaver Pond beside the river, the model's first node: its stage at the start and its
// elevation-volume curve (acre-ft).
void add_pond(fixture::Model& m, double stage, std::vector<fixture::Pair> curve) {
    m.outside_nodes.insert(m.outside_nodes.begin(),
                           fixture::storage_area("Beaver Pond", {stage}, std::move(curve)));
}
const std::vector<fixture::Pair> POND = {{99, 0}, {102, 60}, {105, 240}, {110, 900}, {116, 2500}};

// The model ready to run: its property tables, the flood rising steadily from FIRST to LAST cfs
// over the twelve hours, normal depth downstream, one-minute steps and hydrographs.
fixture::Model finished(fixture::Model m, double first, double last) {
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
    u.plan = u.short_id = PLAN;
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.start = "01JAN2024 0000";
    u.end = "01JAN2024 1200";
    u.warmup_dt = WARM_STEP;
    u.warmup_steps = WARM_STEPS;
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    u.hydrograph_nodes = {node_at(m, 0), node_at(m, int(r.nodes.size()) - 1)};
    return m;
}

// A gate group of 12 ft by 8 ft on a sill: sluice flow 0.6 W B H^0.5 sqrt(2 g), OPENING open.
fixture::Gate sluice(const std::string& name, double sill, double centre, double opening) {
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
fixture::Node otter_dam(std::vector<fixture::Gate> gates) {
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
const std::string DAM = "/LARCH RIVER LOWER/1750 INL STRUCT";

// The levee along the left bank below river station 2500, 400 ft long with its crest at CREST,
// between the river and the pond.
fixture::Node levee(double crest, std::vector<fixture::Gate> gates) {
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
const std::string LEVEE = "/LARCH RIVER LOWER/2400 LAT STRUCT";

// A gate control record: elevation control by the stage of node CONTROL between OPEN and CLOSE,
// at RATE, from INITIAL between 0 and MAXIMUM.
fixture::GateElevationControl control(int node, double open, double close, double initial,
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
fixture::OperationRules opening_rules(const std::string& kind, int node, const std::string& group,
                                      double opening) {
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
fixture::Model with_sluice(bool lateral, bool rules) {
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
fixture::UnsteadyBreach levee_breach(int node) {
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
fixture::Model breaching_levee() {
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
fixture::Model spilling_levee() {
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
fixture::Model pumped_sump() {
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
fixture::Model navigation_dam() {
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
fixture::Model tunnel() {
    fixture::Model m = tunnel_model::tunnel_reach(false, true);
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.series = {{0, 100}, {MINUTES / 60.0, 300}};
    m.profiles = {{"Initial", {{100, 1}}}};
    fixture::UnsteadyFlow& u = m.unsteady;
    u.plan = u.short_id = PLAN;
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.end = "01JAN2024 1200";
    u.warmup_dt = WARM_STEP;
    u.warmup_steps = WARM_STEPS;
    u.z_tolerance = u.sa_z_tolerance = 0.001;
    return m;
}

// ---- the runs ------------------------------------------------------------------------------

enum class Slicing { none, flow_change, time_window, iteration_trouble, some_redone };
const char* name_of(Slicing s) {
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
fixture::Model sliced(fixture::Model m, Slicing s) {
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

std::string upper(std::string text) {
    for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// One run through the chain: how it ended, its messages, its hydrographs (upper-case
// pathnames without their D and E parts, each by minute), and the times of the blocks of its
// computation-level file.
struct ChainRun {
    e2e::Stored stored;
    bool finished = false;
    std::map<std::string, std::map<long, float>> series;
    std::vector<double> blocks;     // hours
    std::vector<float> first_flows; // of each block, at the first section of the first reach
    std::string messages;
    // The values of a hydrograph at minutes 0 to MINUTES (empty when not stored).
    std::vector<float> at_minutes(const std::string& path) const {
        const auto s = series.find(upper(path + "//" + PLAN + "/"));
        std::vector<float> v;
        if (s == series.end()) return v;
        for (long k = 0; k <= MINUTES; ++k) {
            const auto x = s->second.find(k);
            if (x == s->second.end()) return {};
            v.push_back(x->second);
        }
        return v;
    }
};

struct Files {
    std::vector<std::pair<std::string, std::string>> list; // name, text
};

ChainRun run(const fixture::Model& m, const Files& files, const std::string& tag, bool binary) {
    const test_run::RunDir dir("uns_options_" + tag);
    for (const auto& [name, text] : files.list) std::ofstream(dir / name) << text;
    fixture::Model model = m;
    model.unsteady.binary = binary;
    ChainRun r;
    r.stored = e2e::run_chain(model, dir.path());
    r.finished = r.stored.ok();
    r.messages = r.stored.messages.empty() ? e2e::file_text(dir / "model.bco") : r.stored.messages;
    if (!r.finished) return r;
    const tovtest::TovReader tov((dir / "model.tov").string());
    for (auto& [path, values] : e2e::series_by_time(tov, "1MIN", 1)) r.series[upper(path)] = values;
    if (binary) {
        const binary_test::SlotFile f(dir / "model.hyd01");
        const long first = f.i4(9), block = f.i4(18) - 1;
        binary_test::HeaderReader h{f};
        h.slot = 1 + 9 + 9 + 11 + 11 + 9; // past the pointers, version, date and time
        const long flow = 13 + 3 * h.integer("NUMBER OF STORAGE AREAS (SA)") + 1;
        for (long p = first; block > 0 && p + block - 1 <= f.slots(); p += block) {
            r.blocks.push_back(f.r8(p) * 24);
            r.first_flows.push_back(f.r4(p + flow));
        }
    }
    return r;
}

// The three runs of a row.
struct Runs {
    Slicing slicing;
    ChainRun sliced, whole, slice_step;
};

// ---- the structure kinds -------------------------------------------------------------------

struct Kind {
    const char* name;
    fixture::Model (*model)();
    void (*check)(const Runs&) = nullptr;
    Files (*files)() = nullptr;
    std::string refused = {}; // the message of a model the program refuses (no check then)
};

// A gate's opening at every minute against OPENING(t) (t in minutes): within one slice's travel
// in the sliced run and at the slice step, within a step's in whole steps; the sliced run's
// and the whole steps' within one step's travel of each other.
void gate_follows(const Runs& r, const std::string& path, const std::function<double(double)>& at) {
    const std::vector<float> s = r.sliced.at_minutes(path), w = r.whole.at_minutes(path),
                             f = r.slice_step.at_minutes(path);
    ASSERT_FALSE(s.empty()) << path;
    ASSERT_FALSE(w.empty()) << path;
    ASSERT_FALSE(f.empty()) << path;
    const double slice = RATE / SLICES + 1e-4, step = RATE + 1e-4;
    int moving = 0;
    for (int k = 1; k <= MINUTES; ++k) {
        const std::size_t i = std::size_t(k);
        ASSERT_NEAR(s[i], at(k), slice) << path << ", sliced, minute " << k;
        ASSERT_NEAR(f[i], at(k), slice) << path << ", at the slice step, minute " << k;
        ASSERT_NEAR(w[i], at(k), step) << path << ", whole steps, minute " << k;
        ASSERT_NEAR(s[i], w[i], step) << path << ", minute " << k;
        // By the hour of simulated time: a minute moves the gate by its rate at most.
        const double moved = std::fabs(s[i] - s[i - 1]);
        ASSERT_LE(moved, RATE + 1e-4) << path << ", minute " << k;
        moving += moved > 1e-4;
    }
    EXPECT_GT(moving, 100) << path;
}

void elevation_controlled_dam(const Runs& r) {
    // Held through the warm-up, the sluice opens from the first step after the start.
    gate_follows(r, DAM + " SLUICE/GATE OPENING",
                 [](double t) { return std::min(6.0, 0.5 + RATE * t); });
}
void ruled_dam(const Runs& r) {
    // The rules run from the warm-up's second step on.
    gate_follows(r, DAM + " SLUICE/GATE OPENING",
                 [](double t) { return std::min(4.0, 0.5 + RATE * (t + RULED_WARM_UP_MINUTES)); });
}
void elevation_controlled_levee(const Runs& r) {
    gate_follows(r, LEVEE + " SLUICE/GATE OPENING",
                 [](double t) { return std::min(6.0, 0.5 + RATE * t); });
}
void ruled_levee(const Runs& r) {
    gate_follows(r, LEVEE + " SLUICE/GATE OPENING",
                 [](double t) { return std::max(1.0, 5 - RATE * (t + RULED_WARM_UP_MINUTES)); });
}

// From the step it starts in (two hours in), over its formation time, the breach's bottom width
// grows from 0 to its final width and its bottom falls from the crest at its station to its
// final elevation, in proportion to the time gone; its sides keep their slopes.
void breach_forms(const Runs& r) {
    const fixture::UnsteadyBreach b = levee_breach(0);
    const double top = 112; // the crest at the breach's station
    for (const ChainRun* run : {&r.sliced, &r.whole}) {
        const bool whole = run == &r.whole;
        SCOPED_TRACE(whole ? "whole steps" : "sliced");
        const std::vector<float> width = run->at_minutes(LEVEE + "/BREACH BOTTOM-WIDTH"),
                                 bottom = run->at_minutes(LEVEE + "/BREACH BOTTOM-ELEVATION"),
                                 left = run->at_minutes(LEVEE + "/BREACH LEFT SIDE SLOPE");
        ASSERT_FALSE(width.empty());
        ASSERT_FALSE(bottom.empty());
        ASSERT_FALSE(left.empty());
        const auto first =
            std::find_if(width.begin(), width.end(), [](float w) { return w != -901; });
        ASSERT_NE(first, width.end()) << "the breach never started";
        const long start = long(first - width.begin());
        // It starts with the step or slice that reaches its time: by minute 121 at the latest.
        EXPECT_GE(start, 120);
        EXPECT_LE(start, 121);
        // Stored at the ends of one-minute steps; a breach that started in a slice has grown
        // for up to a step less a slice at its first minute.
        const double growth = b.final_width / (b.formation_time * 60);
        const double slack = whole ? 1e-3 : growth * (1 - 1.0 / SLICES) + 1e-3;
        for (long k = start; k <= MINUTES; ++k) {
            const std::size_t i = std::size_t(k);
            const double part = std::min((k - start) / (b.formation_time * 60), 1.0);
            ASSERT_NEAR(width[i], b.final_width * part, slack * (part < 1)) << k << " min";
            ASSERT_NEAR(bottom[i], top - (top - b.final_bottom) * part,
                        slack * (top - b.final_bottom) / b.final_width * (part < 1) + 1e-3)
                << k << " min";
            ASSERT_FLOAT_EQ(left[i], float(b.left_slope)) << k << " min";
        }
    }
}

// The pump runs at its full flow or not at all, and switches within one step of the sump's
// reaching its level: on by the stage at the start of a step or slice at or above the start
// level, off by one at or below the stop level; a step moves the sump by at most its inflow (or
// the pump's flow less it) over a minute.
void pump_switches(const Runs& r) {
    const double step_rise = std::max(SUMP_INFLOW, PUMPED - SUMP_INFLOW) * 60 / ACRE + 1e-4;
    for (const ChainRun* run : {&r.sliced, &r.whole, &r.slice_step}) {
        const std::vector<float> q = run->at_minutes("/PUMP STATION/LARCH PS/FLOW-TOTAL"),
                                 z = run->at_minutes("/STORAGE AREA/LARCH SUMP/STAGE");
        ASSERT_FALSE(q.empty());
        ASSERT_FALSE(z.empty());
        int switches = 0;
        for (int k = 1; k <= MINUTES; ++k) {
            const std::size_t i = std::size_t(k);
            ASSERT_TRUE(q[i] == 0 || std::fabs(q[i] - PUMPED) < 1e-3) << q[i] << " at " << k;
            const bool on = q[i] > 0, before = q[i - 1] > 0;
            if (on == before) continue;
            ++switches;
            const double level = on ? PUMP_ON : PUMP_OFF;
            ASSERT_NEAR(z[i - 1], level, step_rise) << (on ? "on" : "off") << " at minute " << k;
        }
        EXPECT_GE(switches, 10);
    }
}

// The storage the run reports of each conduit section is its share of the reach's length
// times the circle's area at the section's depth; the total is the sum.
void tunnel_storage(const Runs& r) {
    using namespace tunnel_model;
    for (const ChainRun* run : {&r.sliced, &r.slice_step}) {
        const Report t = tunnel_report(run->messages);
        ASSERT_EQ(t.rows.size(), std::size_t(SECTIONS));
        double total = 0;
        for (const Row& row : t.rows) {
            const double invert = INVERT_DOWN + SLOPE * SPACING * (SECTIONS - row.node);
            const double share = row.node == 1 || row.node == SECTIONS ? SPACING / 2 : SPACING;
            const double area = circle_area(row.stage - invert);
            EXPECT_NEAR(row.area, area, 0.005 * area) << row.node;
            EXPECT_NEAR(row.storage, share * area, 0.005 * share * area) << row.node;
            total += row.storage;
        }
        EXPECT_NEAR(t.total, total, 2);
    }
    const Report s = tunnel_report(r.sliced.messages), f = tunnel_report(r.slice_step.messages);
    EXPECT_NEAR(s.total, f.total, 1e-3 * f.total);
}
Files shape_table() {
    return {{{"arch_shapes.txt", tunnel_model::shape_table()}}};
}

// The dam's setting (gate groups fully open, then the next group's share of its maximum) moves
// no faster than the sluices' rate, up only from a pool at its lowering level or above and down
// only from one at its raising level or below.
void navigation_dam_holds(const Runs& r) {
    for (const ChainRun* run : {&r.sliced, &r.slice_step}) {
        const std::vector<float> a = run->at_minutes(DAM + " SLUICE A/GATE OPENING"),
                                 b = run->at_minutes(DAM + " SLUICE B/GATE OPENING"),
                                 pool = run->at_minutes("/LARCH RIVER LOWER/2000/STAGE");
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        ASSERT_FALSE(pool.empty());
        double moved = 0;
        for (int k = 1; k <= MINUTES; ++k) {
            const std::size_t i = std::size_t(k);
            const double g0 = (a[i - 1] + b[i - 1]) / NAV_MAX, g1 = (a[i] + b[i]) / NAV_MAX;
            ASSERT_LE(std::fabs(g1 - g0), NAV_RATE / NAV_MAX + 1e-5) << k << " min";
            ASSERT_TRUE(b[i] == 0 || a[i] == NAV_MAX) << k << " min";
            moved += std::fabs(g1 - g0);
            // It raises its setting from a pool at or above its lowering level, and lowers it
            // from one at or below its raising level (as the step or slice began).
            if (g1 > g0 + 1e-5) {
                ASSERT_GE(pool[i - 1], 110.4 - 0.05) << k << " min";
            } else if (g1 < g0 - 1e-5) {
                ASSERT_LE(pool[i - 1], 111.0 + 0.05) << k << " min";
            }
        }
        EXPECT_GT(moved, 0.2) << "the dam opens with the rising flood";
    }
}

// The pond fills over the levee and holds the water the run counted: its volume accounting
// (checked for every row) and the pond's rise.
void pond_fills(const Runs& r) {
    const std::vector<float> z = r.sliced.at_minutes("/STORAGE AREA/BEAVER POND/STAGE");
    ASSERT_FALSE(z.empty());
    EXPECT_GT(z.back(), z.front() + 1) << "the pond fills";
}

const Kind KINDS[] = {
    {"inline_gate_elevation", [] { return with_sluice(false, false); }, elevation_controlled_dam},
    {"inline_gate_rules", [] { return with_sluice(false, true); }, ruled_dam},
    {"lateral_gate_elevation", [] { return with_sluice(true, false); }, elevation_controlled_levee},
    {"lateral_gate_rules", [] { return with_sluice(true, true); }, ruled_levee},
    {"breach", breaching_levee, breach_forms},
    {"pump", pumped_sump, pump_switches},
    {"tunnel", tunnel, tunnel_storage, shape_table},
    {"navigation_dam", navigation_dam, navigation_dam_holds},
    {"storage_area", spilling_levee, pond_fills},
};

// ---- the table -----------------------------------------------------------------------------

struct Row {
    Slicing slicing;
    const Kind* kind;
};
std::ostream& operator<<(std::ostream& o, const Row& r) {
    return o << name_of(r.slicing) << "_" << r.kind->name;
}

const Kind& kind(const std::string& name) {
    for (const Kind& k : KINDS)
        if (name == k.name) return k;
    throw std::invalid_argument("no structure kind " + name);
}

// Every slicing with every kind; and steps redone now and then (an iteration threshold of 3)
// with the kinds whose steps need three iterations often enough.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (Slicing s : {Slicing::flow_change, Slicing::time_window, Slicing::iteration_trouble})
        for (const Kind& k : KINDS) out.push_back({s, &k});
    for (const char* k : {"breach", "pump", "navigation_dam", "storage_area"})
        out.push_back({Slicing::some_redone, &kind(k)});
    return out;
}

// The sliced run's every hydrograph against the run at the slice step's.
void same_as_at_the_slice_step(const Runs& r) {
    int compared = 0;
    for (const auto& [path, values] : r.slice_step.series) {
        const auto s = r.sliced.series.find(path);
        ASSERT_NE(s, r.sliced.series.end()) << path << " missing in the sliced run";
        ++compared;
        for (const auto& [t, v] : values) {
            if (t > MINUTES) continue;
            const auto x = s->second.find(t);
            ASSERT_NE(x, s->second.end()) << path << " at " << t;
            ASSERT_NEAR(x->second, v, 1e-3 * std::max(1.0f, std::fabs(v)))
                << path << " at minute " << t;
        }
    }
    EXPECT_GE(compared, 4);
}

// The computation-level file of the sliced run: the warm-up steps, then four slices in every
// step, at its quarters.
void four_slices_a_step(const ChainRun& r) {
    std::vector<double> after;
    for (double t : r.blocks)
        if (t > 1e-9) after.push_back(t);
    ASSERT_EQ(after.size(), std::size_t(MINUTES * SLICES));
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_NEAR(after[i], double(i + 1) / (60 * SLICES), 1e-6) << "block " << i;
}

// The computation-level file of a run in which some steps are redone: each step whole, or in
// 2 or 4 slices (the try that converged, or the one at the limit), and a few steps redone.
void some_steps_redone(const ChainRun& r) {
    std::map<long, std::vector<double>> per_step; // the block times of each minute's step
    for (double t : r.blocks)
        if (t > 1e-9) per_step[long(std::ceil(t * 60 - 1e-6))].push_back(t);
    ASSERT_EQ(per_step.size(), std::size_t(MINUTES));
    int redone = 0;
    for (const auto& [k, times] : per_step) {
        const std::size_t n = times.size();
        ASSERT_TRUE(n == 1 || n == 2 || n == std::size_t(SLICES)) << n << " blocks in minute " << k;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(times[i], (k - 1 + double(i + 1) / double(n)) / 60, 1e-6) << k;
        redone += n > 1;
    }
    EXPECT_GE(redone, 10);
    EXPECT_LT(redone, MINUTES);
}

class UnsteadyOptions : public ::testing::TestWithParam<Row> {};

TEST_P(UnsteadyOptions, SlicedStepsKeepWhatTheStructureDoes) {
    const Row& row = GetParam();
    const Kind& k = *row.kind;
    const fixture::Model m = k.model();
    const Files files = k.files ? k.files() : Files{};
    const std::string tag = std::string(name_of(row.slicing)) + "_" + k.name;
    Runs r{row.slicing, run(sliced(m, row.slicing), files, tag, true), {}, {}};
    if (!k.refused.empty()) {
        const test_child::Result& u = r.sliced.stored.unsteady;
        ASSERT_TRUE(u.exited);
        EXPECT_NE(u.status, 0);
        EXPECT_NE((u.out + r.sliced.messages).find(k.refused), std::string::npos) << u.out;
        return;
    }
    ASSERT_TRUE(r.sliced.finished) << r.sliced.stored.unsteady.out << r.sliced.stored.ombrel.out;
    r.whole = run(m, files, tag + "_whole", false);
    fixture::Model at_slice_step = m;
    at_slice_step.unsteady.interval = "15SEC";
    r.slice_step = run(at_slice_step, files, tag + "_15s", false);
    ASSERT_TRUE(r.whole.finished) << r.whole.stored.unsteady.out;
    ASSERT_TRUE(r.slice_step.finished) << r.slice_step.stored.unsteady.out;
    // Every slice's water is counted once, within the program's own limit.
    const double error = e2e::percent_error(r.sliced.messages);
    EXPECT_LT(std::fabs(error), 1.0) << "volume accounting";
    if (row.slicing == Slicing::some_redone) {
        some_steps_redone(r.sliced);
        // No worse than the runs without slicing, at either step.
        EXPECT_LE(std::fabs(error), std::max(std::fabs(e2e::percent_error(r.whole.messages)),
                                             std::fabs(e2e::percent_error(r.slice_step.messages))) +
                                        0.002)
            << "volume accounting";
    } else {
        four_slices_a_step(r.sliced);
        // The sliced run balances as the run at the slice step does (the dam's pool leaves a
        // fifth of a percent whatever the step).
        EXPECT_NEAR(error, e2e::percent_error(r.slice_step.messages), 0.002) << "volume accounting";
        same_as_at_the_slice_step(r);
    }
    if (k.check) k.check(r);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnsteadyOptions, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) {
                             return std::string(name_of(i.param.slicing)) + "_" +
                                    i.param.kind->name;
                         });

// A flow-change criterion cuts each step into trunc(d / criterion) + 1 slices, at most 10, where
// d is the change from the flow at the upstream section at the step's start to the
// hydrograph's flow at its end; a step whose change is within the criterion is taken whole.
// Hourly points of a flood rising and falling at several rates, at steps of 1 minute (which
// divides the hour) and 7 minutes (which does not, its steps straddling the points): the
// computation-level file holds the slices, and the results are not those of the same run
// without the criterion.
TEST(UnsteadyFlowChange, EachStepIsCutByTheChangeOfItsBoundary) {
    constexpr double CRITERION = 7.3;
    const std::vector<fixture::Pair> flood = {{0, 400},  {1, 400},  {2, 1600}, {3, 2000}, {4, 4400},
                                              {5, 4400}, {6, 1000}, {8, 400},  {12, 400}};
    auto series = [&](double t) {
        for (std::size_t i = 1; i < flood.size(); ++i)
            if (t <= flood[i].a + 1e-12)
                return flood[i - 1].b + (flood[i].b - flood[i - 1].b) * (t - flood[i - 1].a) /
                                            (flood[i].a - flood[i - 1].a);
        return flood.back().b;
    };
    for (int minutes : {1, 7}) {
        SCOPED_TRACE(std::to_string(minutes) + "-minute steps");
        fixture::Model m = finished(larch_river("Larch River flood"), 400, 400);
        m.reaches[0].upstream.unsteady.series = flood;
        m.unsteady.interval = std::to_string(minutes) + "MIN";
        m.unsteady.end = "01JAN2024 0800";
        fixture::Model with = m;
        with.reaches[0].upstream.unsteady.flow_change = CRITERION;
        const ChainRun cut = run(with, {}, "flow_change_" + std::to_string(minutes), true);
        const ChainRun plain = run(m, {}, "flow_change_plain_" + std::to_string(minutes), true);
        ASSERT_TRUE(cut.finished) << cut.stored.unsteady.out;
        ASSERT_TRUE(plain.finished) << plain.stored.unsteady.out;

        // The blocks of the file: the time and the flow at the upstream section of each.
        std::vector<std::pair<double, double>> blocks; // hours, cfs
        for (std::size_t i = 0; i < cut.blocks.size(); ++i)
            blocks.push_back({cut.blocks[i], cut.first_flows[i]});
        const double step = minutes / 60.0;
        std::size_t b = 0;
        while (b + 1 < blocks.size() && blocks[b + 1].first < 1e-9) ++b; // the block at time 0
        ASSERT_LT(b, blocks.size());
        ASSERT_NEAR(blocks[b].first, 0, 1e-9);
        int cut_steps = 0, at_most = 0, counted = 0;
        for (int k = 1; k * step <= 8 + 1e-9; ++k) {
            const double start_flow = blocks[b].second, end = k * step;
            const double ratio = std::fabs(start_flow - series(end)) / CRITERION;
            int expected = ratio > 1 ? std::min(10, int(std::trunc(ratio)) + 1) : 1;
            std::size_t n = 0;
            while (b + n + 1 < blocks.size() && blocks[b + n + 1].first <= end + 1e-7) ++n;
            ASSERT_GE(n, 1u) << "no block in the step to " << end << " h";
            for (std::size_t i = 1; i <= n; ++i)
                ASSERT_NEAR(blocks[b + i].first, end - step + step * double(i) / double(n), 1e-6)
                    << "the step to " << end << " h";
            // The count is taken in 4-byte reals: a ratio at a whole number may go either way.
            if (ratio < 0.999 || std::fabs(ratio - std::round(ratio)) > 1e-3 || ratio > 10.5) {
                EXPECT_EQ(int(n), expected) << "the step to " << end << " h, d/c = " << ratio;
                ++counted;
            }
            cut_steps += n > 1;
            at_most += n == 10;
            b += n;
        }
        EXPECT_GT(counted, 8 * 60 / minutes - 5);
        EXPECT_GE(cut_steps, 3 * 60 / minutes - 1) << "steps cut";
        if (minutes == 7) {
            EXPECT_GT(at_most, 5) << "steps cut in 10 slices, the most";
        }

        // The run without the criterion takes every step whole, and its flood differs.
        // (The run ends with the step that ends within a third of a step of its end.)
        int steps = 0;
        while (steps * step + step / 3 < 8) ++steps;
        EXPECT_EQ(plain.blocks.size(), std::size_t(WARM_STEPS + steps));
        double largest = 0;
        const std::vector<std::string> paths = {"/LARCH RIVER LOWER/3000/STAGE//OPTIONS/",
                                                "/LARCH RIVER LOWER/0/FLOW//OPTIONS/"};
        for (const std::string& path : paths) {
            ASSERT_EQ(cut.series.count(path), 1u) << path;
            for (const auto& [t, v] : cut.series.at(path))
                largest = std::max(largest, double(std::fabs(v - plain.series.at(path).at(t))));
        }
        EXPECT_GT(largest, 1e-3);
    }
}

} // namespace

#endif
