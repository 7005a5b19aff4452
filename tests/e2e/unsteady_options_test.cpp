// The options of an unsteady run against the structures that move in time or hold a volume and
// the boundary records of the flow data, run as a user runs them (geometry preprocessor,
// unsteady program, results writer) on models of their own: a table of rows, each a way of
// slicing the steps and a kind of structure or record.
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
//   setting within its rate and its pool in its band, a hydrograph at an inline weir or at a
//   flow boundary governing the flow or the stage there by its kind (flows and stages against
//   the series asked, the pool's volume against its integral, the weir's own record).
//
// A row is added by giving a kind (its model, the files its run needs beside the model and its
// own check) and the ways of slicing it is run with; `rows()` makes the table. A kind whose
// model the program must refuse (a boundary record that no structure of the model takes) gives
// how the model is made and what the run says instead: its row runs it once and asserts that
// the run stops before its first step, naming the record and why, and leaves no other file.
#include "tests/e2e/options_models.hpp"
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

using namespace options_models;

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
    std::function<fixture::Model()> model;
    std::function<void(const Runs&)> check = nullptr;
    Files (*files)() = nullptr;
    // A model the program refuses before its first step: how it is made, and what the run says
    // (no model, no check then).
    std::optional<e2e::BadStart> refused = std::nullopt;
    // The step of the run at whole steps (the computation interval of the model otherwise).
    const char* whole_step = nullptr;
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

// The pool's first stage at the structure: that of the run without a hydrograph at its whole
// steps, to which the asked stage is set at the start (worked out once).
double first_stage(bool weir) {
    static double stage[2] = {0, 0};
    double& z0 = stage[weir];
    if (z0 != 0) return z0;
    const ChainRun plain = run(sandy_run::mill_pond(weir), {}, "sandy_run_plain", false);
    EXPECT_TRUE(plain.finished) << plain.stored.unsteady.out;
    const std::vector<float> z = plain.at_minutes(sandy_run::PLACE + "3000/STAGE");
    if (!z.empty()) z0 = z[0];
    // The plain weir passes the inflow over its crest.
    if (weir) {
        using namespace sandy_run;
        EXPECT_NEAR(z0, CREST + std::pow(FIRST_INFLOW / (WEIR_C * CREST_LENGTH), 2.0 / 3), 0.05);
    }
    return z0;
}

fixture::Model with_hydrograph(bool weir, sandy_run::Hydrograph kind) {
    fixture::Model m = sandy_run::mill_pond(weir);
    m.unsteady.interior = {sandy_run::hydrograph(kind, first_stage(weir))};
    return m;
}

// A hydrograph at the structure governs it by its kind, in each of the three runs, at every
// minute: what passes the structure is the flow asked for, or the pool stands at the stage asked
// for and takes in what it rises by; the pool holds what came in and did not pass; the
// structure's record says what was applied; the water is counted to a thousandth.
void governs_by_kind(const Runs& r, bool weir, sandy_run::Hydrograph kind) {
    using namespace sandy_run;
    const double z0 = first_stage(weir);
    const fixture::InteriorHydrograph h = hydrograph(kind, z0);
    auto flow_at = [&](double t) {
        if (kind == Hydrograph::FLOW) return asked_flow(t);
        for (std::size_t i = 1; i < h.stage_flow.size(); ++i)
            if (t <= h.stage_flow[i].a) {
                const fixture::Triple &p = h.stage_flow[i - 1], &q = h.stage_flow[i];
                return p.c + (q.c - p.c) * (t - p.a) / (q.a - p.a);
            }
        return h.stage_flow.back().c;
    };
    for (const ChainRun* run : {&r.sliced, &r.whole, &r.slice_step}) {
        SCOPED_TRACE(run == &r.sliced ? "sliced" : run == &r.whole ? "whole steps" : "15-s steps");
        EXPECT_LT(std::abs(e2e::percent_error(run->messages)), 0.1) << run->messages;
        const std::vector<float> z1 = run->at_minutes(PLACE + "4200/STAGE"),
                                 z2 = run->at_minutes(PLACE + "3600/STAGE"),
                                 zk = run->at_minutes(PLACE + "3000/STAGE"),
                                 qk = run->at_minutes(PLACE + "3000/FLOW"),
                                 qd = run->at_minutes(PLACE + "2960/FLOW"),
                                 total = run->at_minutes(WEIR + "/FLOW-TOTAL"),
                                 hw = run->at_minutes(WEIR + "/STAGE-HW");
        for (const auto* v : {&z1, &z2, &zk, &qk, &qd}) ASSERT_FALSE(v->empty());
        if (weir) {
            ASSERT_FALSE(total.empty() || hw.empty());
        }
        // The pool's volume above its start at minute k, from the stages of its two reaches.
        auto pool_gain = [&](std::size_t k) {
            auto v = [&](std::size_t j) {
                return WIDTH * REACH_LENGTH * (0.5 * z1[j] + z2[j] + 0.5 * zk[j]);
            };
            return v(k) - v(0);
        };
        for (int k = 1; k <= MINUTES; ++k) {
            const std::size_t i = std::size_t(k);
            const double t = k / 60.0;
            SCOPED_TRACE("minute " + std::to_string(k));
            const bool by_flow = kind == Hydrograph::FLOW ||
                                 (kind == Hydrograph::STAGE_THEN_FLOW && t > SWITCH_HOURS);
            const bool by_stage = !by_flow;
            // What passes the structure, from its upstream section on.
            // A pool held to a stage settles to it at the start and at the corners of the
            // stage series.
            const double corner =
                std::min({t, std::abs(t - 2), std::abs(t - 5), std::abs(t - 8), std::abs(t - 11)});
            const bool settling = by_stage && corner < 0.5;
            if (by_flow) {
                ASSERT_NEAR(qk[i], flow_at(t), 0.5);
                ASSERT_NEAR(qd[i], flow_at(t), 0.5);
            } else {
                ASSERT_NEAR(zk[i], asked_stage(z0, t), 0.003);
                // A pool held to a stage takes in what it rises by: its upstream section passes
                // the inflow less that.
                if (!settling) {
                    ASSERT_NEAR(qk[i], inflow(t) - POOL_AREA * asked_stage_rate(t) / 3600, 3);
                }
                // The stage-and-flow kind gives the flow below too; the others pass what comes.
                ASSERT_NEAR(qd[i], kind == Hydrograph::STAGE_AND_FLOW ? flow_at(t) : qk[i], 0.5);
            }
            // The pool holds what came in and did not pass.
            if (kind == Hydrograph::FLOW) {
                ASSERT_NEAR(pool_gain(i), held_by_flow(t), 0.01 * 3.24e6);
            }
            if (by_stage && t < SWITCH_HOURS) {
                ASSERT_NEAR(pool_gain(i), POOL_AREA * (asked_stage(z0, t) - z0), 0.01 * 1.62e6);
            }
            // The inline structure's record says what was applied.
            if (weir) {
                if (!settling) {
                    ASSERT_NEAR(total[i],
                                by_flow || kind == Hydrograph::STAGE_AND_FLOW ? qd[i] : qk[i], 0.5);
                }
                ASSERT_NEAR(hw[i], by_stage ? asked_stage(z0, t) : zk[i], 0.003);
            }
        }
    }
}

// A hydrograph kind at the weir or at the flow boundary, as a kind of the table; its run at
// whole steps takes steps of 40 s, which do not divide the hydrographs' minutes.
Kind hydrograph_kind(const char* name, bool weir, sandy_run::Hydrograph kind) {
    return {name,
            [=] { return with_hydrograph(weir, kind); },
            [=](const Runs& r) { governs_by_kind(r, weir, kind); },
            nullptr,
            std::nullopt,
            "40SEC"};
}

// ---- the records no structure takes ---------------------------------------------------------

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
const std::string BLOCK = "Error reading the boundary conditions of the flow data file";
Kind refusal(const char* name, e2e::BadStart c) {
    c.name = name;
    return {name, nullptr, nullptr, nullptr, std::move(c), nullptr};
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
    hydrograph_kind("weir_flow_hydrograph", true, sandy_run::Hydrograph::FLOW),
    hydrograph_kind("weir_stage_hydrograph", true, sandy_run::Hydrograph::STAGE),
    hydrograph_kind("weir_stage_and_flow_hydrograph", true, sandy_run::Hydrograph::STAGE_AND_FLOW),
    hydrograph_kind("weir_stage_then_flow_hydrograph", true,
                    sandy_run::Hydrograph::STAGE_THEN_FLOW),
    hydrograph_kind("boundary_flow_hydrograph", false, sandy_run::Hydrograph::FLOW),
    hydrograph_kind("boundary_stage_hydrograph", false, sandy_run::Hydrograph::STAGE),
    hydrograph_kind("boundary_stage_and_flow_hydrograph", false,
                    sandy_run::Hydrograph::STAGE_AND_FLOW),
    hydrograph_kind("boundary_stage_then_flow_hydrograph", false,
                    sandy_run::Hydrograph::STAGE_THEN_FLOW),
    refusal("flow_split_series_without_structure",
            {"",
             [](fixture::Model& m) {
                 m.unsteady.flow_split.series = {{0, 0.3, 0}, {24, 0.3, 0}};
             },
             {BLOCK, "model.u01", "the flow split", "gives a series of diversions, and the model",
              "to take it"},
             1}),
    refusal(
        "flow_split_without_points",
        {"",
         [](fixture::Model&) {},
         {BLOCK, "the flow split is switched on and has no points"},
         1,
         examples::prismatic_flood,
         replaced("Flow split                                                      \n       F\n",
                  "Flow split                                                      \n       T\n"
                  "       0       F       F       T     0.0\n\n")}),
    refusal("hydrograph_at_a_cross_section",
            {"",
             [](fixture::Model& m) { m.unsteady.interior = {flows_at(3)}; },
             {BLOCK, "internal-boundary hydrograph 1 at river station 4000 of Prismatic Creek Main",
              "is at a cross section, which takes no hydrograph:", "node type 7"},
             1}),
    refusal(
        "hydrograph_at_a_lateral_structure",
        {"",
         [](fixture::Model& m) { m.unsteady.interior = {flows_at(4)}; },
         {BLOCK, "internal-boundary hydrograph 1 at river station 2400 of Cottonwood River Main",
          "is at a lateral structure, which takes no hydrograph:", "node type 7"},
         1,
         examples::levee_flood}),
    refusal("hydrograph_at_a_storage_area",
            {"",
             [](fixture::Model& m) { m.unsteady.interior = {flows_at(1)}; },
             {BLOCK, "internal-boundary hydrograph 1 at node 1 (North Basin)",
              "is at a storage area, which takes no hydrograph:", "node type 7"},
             1,
             examples::levee_flood}),
    refusal(
        "two_hydrographs_at_one_flow_boundary",
        {"",
         [](fixture::Model& m) {
             m.unsteady.interior = {flows_at(7), flows_at(7)};
         },
         {BLOCK, "internal-boundary hydrograph 2 at river station 2250 of Prismatic Creek Main",
          "is at the node of hydrograph 1: a boundary takes one hydrograph", "never be applied"},
         1,
         with_gauge}),
    refusal("groundwater_beyond_the_sections",
            {"",
             [](fixture::Model& m) { m.unsteady.groundwater = {ground(5, 40)}; },
             {BLOCK, "groundwater boundary 1 names cross sections 5 to 40",
              "where the model's cross sections are numbered 1 to 11"},
             1}),
    refusal("groundwater_first_section_after_its_last",
            {"",
             [](fixture::Model& m) { m.unsteady.groundwater = {ground(6, 3)}; },
             {BLOCK, "groundwater boundary 1 names cross sections 6 to 3",
              "of which the first comes after the last"},
             1}),
    refusal("groundwater_taken_by_a_later_one",
            {"",
             [](fixture::Model& m) {
                 m.unsteady.groundwater = {ground(2, 4), ground(1, 6)};
             },
             {BLOCK, "groundwater boundary 1 names cross sections 2 to 4",
              "all of which a later groundwater boundary takes:", "would never be applied"},
             1}),
    refusal("lateral_inflow_at_a_pump_station",
            {"",
             [](fixture::Model& m) { m.unsteady.laterals.push_back(lateral(2, 2, false)); },
             {BLOCK, "lateral inflow hydrograph", "at node 2 (",
              "enters at a pump station, which has", "a storage area or a node of"},
             1,
             examples::pump_storm}),
    refusal("uniform_inflow_spread_upstream",
            {"",
             [](fixture::Model& m) { m.unsteady.laterals = {lateral(5, 3, true)}; },
             {BLOCK, "lateral inflow hydrograph 1 at river station 3000 of Prismatic Creek Main",
              "is spread to node 3, which comes before its first"},
             1}),
    refusal("uniform_inflow_over_no_length",
            {"",
             [](fixture::Model& m) { m.unsteady.laterals = {lateral(11, 11, true)}; },
             {BLOCK, "lateral inflow hydrograph 1 at river station 0 of Prismatic Creek Main",
              "is spread to node 11, and its range holds no channel length"},
             1}),
    refusal(
        "stage_and_flow_at_one_upstream_end",
        {"",
         [](fixture::Model&) {},
         {BLOCK, "the upstream end at river station 5000 of Prismatic Creek Main",
          "switches on 2 kinds of boundary (stage, flow): a boundary takes one kind,", "is never"},
         1,
         examples::prismatic_flood,
         replaced("       F       F       T\nUpstream", "       F       T       T\nUpstream")}),
    refusal("stage_and_normal_depth_at_one_downstream_end",
            {"",
             [](fixture::Model&) {},
             {BLOCK, "the downstream end at river station 0 of Prismatic Creek Main",
              "switches on 2 kinds of boundary (stage, normal depth):", "is never"},
             1,
             examples::prismatic_flood,
             replaced("       F       T       F       F       F\nDownstream",
                      "       F       T       F       T       F\nDownstream")}),
    refusal("stage_and_flow_at_one_internal_boundary",
            {"",
             [](fixture::Model& m) { m.unsteady.interior = {flows_at(7)}; },
             {BLOCK, "internal-boundary hydrograph 1 at river station 2250 of Prismatic Creek Main",
              "switches on 2 kinds of boundary (stage, flow):", "is never"},
             1,
             with_gauge,
             replaced("       7       F       F       T       F",
                      "       7       F       T       T       F")}),
    refusal("hydrograph_at_a_dam_with_gate_operations",
            {"",
             [](fixture::Model& m) { m.unsteady.interior = {flows_at(4)}; },
             {BLOCK, "internal-boundary hydrograph 1 at river station 1500 of Willow Creek Main",
              "drives the inline structure there, and the flow data also give the operation of its",
              "never applies"},
             1,
             examples::mill_dam_flood}),
    refusal(
        "hydrograph_at_a_dam_under_rules",
        {"",
         [](fixture::Model& m) {
             m.unsteady.gate_operations.clear();
             m.unsteady.interior = {flows_at(4)};
         },
         {BLOCK, "internal-boundary hydrograph 1 at river station 1500 of Willow Creek Main",
          "drives the inline structure there, and the flow data also give its operation rules,"},
         1,
         [] { return examples::mill_dam_under_rules(800, 0.5); }}),
    refusal(
        "more_reach_end_hydrographs_than_ends",
        {"",
         [](fixture::Model&) {},
         {BLOCK, "the flow data announce 3 reach-end hydrographs, and the reach ends of the",
          "take 2"},
         1,
         examples::prismatic_flood,
         replaced("Reach boundaries                                                \n       2\n",
                  "Reach boundaries                                                \n       3\n")}),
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

// Every slicing with every kind the program runs; steps redone now and then (an iteration
// threshold of 3) with the kinds whose steps need three iterations often enough; and each kind
// the program refuses, once (it stops before a step is taken, sliced or not).
std::vector<Row> rows() {
    std::vector<Row> out;
    for (Slicing s : {Slicing::flow_change, Slicing::time_window, Slicing::iteration_trouble})
        for (const Kind& k : KINDS)
            if (!k.refused) out.push_back({s, &k});
    for (const char* k : {"breach", "pump", "navigation_dam", "storage_area"})
        out.push_back({Slicing::some_redone, &kind(k)});
    for (const Kind& k : KINDS)
        if (k.refused) out.push_back({Slicing::none, &k});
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
    if (k.refused) {
        e2e::expect_stop_before_any_step(*k.refused);
        return;
    }
    const fixture::Model m = k.model();
    const Files files = k.files ? k.files() : Files{};
    const std::string tag = std::string(name_of(row.slicing)) + "_" + k.name;
    Runs r{row.slicing, run(sliced(m, row.slicing), files, tag, true), {}, {}};
    ASSERT_TRUE(r.sliced.finished) << r.sliced.stored.unsteady.out << r.sliced.stored.ombrel.out;
    fixture::Model whole = m;
    if (k.whole_step) whole.unsteady.interval = k.whole_step;
    r.whole = run(whole, files, tag + "_whole", false);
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
