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

TEST(Experiment, Write) {
    for (const Kind& k : KINDS) {
        for (Slicing sl : {Slicing::none, Slicing::time_window, Slicing::iteration_trouble,
                           Slicing::some_redone}) {
            fixture::Model m = sliced(k.model(), sl);
            m.unsteady.binary = true;
            const std::filesystem::path dir = std::filesystem::path("/tmp/i43b-models") /
                                              (std::string(k.name) + "_" + name_of(sl));
            std::filesystem::create_directories(dir);
            const Files files = k.files ? k.files() : Files{};
            for (const auto& [name, text] : files.list) std::ofstream(dir / name) << text;
            e2e::write_unsteady_model(m, dir);
            if (sl == Slicing::none) {
                m.unsteady.interval = "15SEC";
                const std::filesystem::path d2 =
                    std::filesystem::path("/tmp/i43b-models") / (std::string(k.name) + "_15s");
                std::filesystem::create_directories(d2);
                for (const auto& [name, text] : files.list) std::ofstream(d2 / name) << text;
                e2e::write_unsteady_model(m, d2);
            }
        }
    }
}
} // namespace

#endif
