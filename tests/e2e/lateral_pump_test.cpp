// The lateral-weir and pump-station examples run by both steady programs, their results read by
// the test's own reader of the results-file layout: the overflow into the basin leaves the river
// and reaches the basin without loss, and equals the weir equation integrated along the crest
// under the energy line the run reports at the sections beside it.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/profile/results_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

e2e::SteadyRun run_example(const std::string& program, const fixture::Model& m) {
    return e2e::run_steady(program, m, "steady_lateral");
}

// Piecewise-linear y(x) through (xs, ys), extended linearly beyond the ends.
double line_at(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    std::size_t i = 1;
    while (i + 1 < xs.size() && x > xs[i]) ++i;
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// A pump group's flow at `head` by its curve taken by ascending head, extended along its end
// segments and never below 0.
double curve_flow(const fixture::PumpGroup& g, double head) {
    std::vector<fixture::Pair> by_head = g.curve;
    std::sort(by_head.begin(), by_head.end(),
              [](const fixture::Pair& a, const fixture::Pair& b) { return a.b < b.b; });
    std::vector<double> heads, flows;
    for (const fixture::Pair& c : by_head) {
        heads.push_back(c.b);
        flows.push_back(c.a);
    }
    return std::max(0.0, line_at(heads, flows, head));
}

// Runs the pump model with both programs and hands every profile of each run to
// check(program, run, profile), once the run has finished with the example's seven nodes: 1 the
// sump, 2 the station, 3-7 river stations 2400 to 800.
template <class Check> void for_each_pump_profile(const fixture::Model& m, Check check) {
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = run_example(program, m);
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        ASSERT_EQ(r.file.nodes, 7) << program;
        for (int p = 1; p <= r.file.profiles; ++p) check(program, r, p);
    }
}

// The station's head in profile p as the run reports it (its first record: delivery stage less
// intake stage).
double station_head(const results_test::ResultsFile& f, int p) {
    const std::int64_t r1 = f.record(2, p, 1);
    return f.r4(r1, 4) - f.r4(r1, 3);
}

} // namespace

// Nodes of the lateral example: 1 the basin, 2-3 river stations 3000 and 2500, 4 the overflow,
// 5-8 river stations 2000 to 500.
TEST(LateralExample, TheOverflowLeavesTheRiverReachesTheBasinAndFollowsTheWeirEquation) {
    const fixture::Model m = examples::lateral_weir();
    const fixture::LateralStructure& w = m.reaches[0].nodes[2].lateral;
    ASSERT_EQ(m.reaches[0].nodes[2].type, fixture::LATERAL_NODE);
    const double C = w.weir.coefficient;
    // The crest in the structure's own stations, from its first point.
    std::vector<double> cx, cz;
    for (const fixture::Pair& p : w.crest) {
        cx.push_back(p.a - w.crest.front().a);
        cz.push_back(p.b);
    }
    for (const char* program : PROGRAMS) {
        const e2e::SteadyRun r = run_example(program, m);
        ASSERT_TRUE(r.finished()) << program << "\n" << r.result.out << r.result.err;
        EXPECT_EQ(r.result.out.find("FAILED TO CONVERGE"), std::string::npos) << program;
        const results_test::ResultsFile& f = r.file;
        ASSERT_EQ(f.nodes, 8);
        for (int p = 1; p <= f.profiles; ++p) {
            const double q_in = m.profiles[std::size_t(p - 1)].flows[0].flow;
            // The flow the structure reports, the flow the river loses and the basin gains.
            const double lateral = f.r4(f.record(4, p, 1), 1);
            const double lost = q_in - f.flow(8, p);
            const double basin = f.r4(f.record(1, p, 2), 1);
            EXPECT_NEAR(lost, basin, 1e-3 * q_in) << program << " profile " << p;
            // The energy line of the sections beside the structure: the upstream section stands
            // 100 ft before the crest's start, the next ones 400 and 900 ft after it.
            const std::vector<double> sx = {-w.headwater_distance, 400, 900};
            const std::vector<double> se = {f.eg(3, p), f.eg(5, p), f.eg(6, p)};
            // The weir equation integrated along the crest (midpoint rule, 1-ft steps).
            double q = 0;
            for (double x = 0.5; x < cx.back(); x += 1) {
                const double h = line_at(sx, se, x) - line_at(cx, cz, x);
                if (h > 0) q += C * std::pow(h, 1.5);
            }
            if (q == 0) {
                EXPECT_EQ(lateral, 0) << program << " profile " << p;
                EXPECT_NEAR(lost, 0, 0.02) << program << " profile " << p;
            } else {
                EXPECT_GT(lateral, 100) << program << " profile " << p;
                // The settled flow is within the structure's relative tolerance of the
                // equation at the final stages.
                EXPECT_NEAR(lateral, q, 0.01 * q) << program << " profile " << p;
                EXPECT_NEAR(lost, lateral, 0.01 * lateral) << program << " profile " << p;
            }
        }
        // The 100-year profile overflows; the two smaller ones do not.
        EXPECT_EQ(f.r4(f.record(4, 1, 1), 1), 0);
        EXPECT_GT(f.r4(f.record(4, 3, 1), 1), 0);
    }
}

// The pump example delivers into river station 2000 (node 4).
TEST(PumpExample, TheStationMovesItsFlowFromTheSumpIntoTheCreekUnderItsCap) {
    const fixture::Model m = examples::pump_station();
    for_each_pump_profile(m, [&](const char* program, const e2e::SteadyRun& r, int p) {
        if (p == 1) {
            EXPECT_EQ(r.result.out.find("FAILED TO CONVERGE"), std::string::npos) << program;
        }
        const results_test::ResultsFile& f = r.file;
        const double q_creek = m.profiles[std::size_t(p - 1)].flows[0].flow;
        const double pumped = f.r4(f.record(2, p, 1), 1);
        EXPECT_GT(pumped, 0) << program << " profile " << p;
        EXPECT_LE(pumped, 100 + 1e-3) << "the outfall's cap";
        EXPECT_NEAR(f.flow(3, p), q_creek, 1e-3 * q_creek);
        EXPECT_NEAR(f.flow(4, p) - f.flow(3, p), pumped, 1e-3 * q_creek);
        EXPECT_NEAR(f.flow(7, p), f.flow(4, p), 1e-3 * q_creek);
        // The sump loses what the creek gains.
        EXPECT_NEAR(f.r4(f.record(1, p, 2), 1), -pumped, 1e-3 * pumped);
        // Intake and delivery stages: the sump's stage and the creek's at 2000.
        EXPECT_NEAR(f.r4(f.record(2, p, 1), 3), m.outside_nodes[0].storage.wsel[std::size_t(p - 1)],
                    1e-4);
        EXPECT_NEAR(f.r4(f.record(2, p, 1), 4), f.ws(4, p), 1e-3);
    });
}

// The station's block holds a record per pump of all its groups (three duty pumps and one
// standby pump: name and flow), and the section after
// the station in the node table keeps its own first records: its node type, river station and
// conveyance.
TEST(PumpExample, EveryPumpHasItsRecordAndTheNextSectionKeepsItsOwn) {
    const fixture::Model m = examples::pump_station();
    const std::vector<std::string> names{"Duty 1", "Duty 2", "Duty 3", "Standby 1"};
    for_each_pump_profile(m, [&](const char* program, const e2e::SteadyRun& r, int p) {
        const results_test::ResultsFile& f = r.file;
        EXPECT_EQ(f.r4(f.record(2, p, 1), 2), float(names.size())) << program;
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::int64_t rec = f.record(2, p, 2 + int(k));
            EXPECT_EQ(f.text(rec, 0, 16), names[k]) << program << " profile " << p;
            EXPECT_GE(f.r4(rec, 5), 0) << program << " profile " << p << " " << names[k];
            EXPECT_LT(f.r4(rec, 5), 1e30) << program << " profile " << p << " " << names[k];
        }
        EXPECT_EQ(f.i4(f.record(3, p, 0), 1), fixture::SECTION_NODE) << program;
        EXPECT_EQ(f.text(f.record(3, p, 0), 4, 8), "2400") << program << " profile " << p;
        EXPECT_GT(f.r4(f.record(3, p, 1), 13), 0) << program << " profile " << p;
        EXPECT_LT(f.r4(f.record(3, p, 1), 13), 1e30) << program << " profile " << p;
    });
}

// What the station's records mean when its rule caps it: each running pump reports the flow its
// group's curve gives at the station's head (the head the run reports, delivery stage less
// intake stage), a stopped pump reports none, and the station's total is the running pumps'
// flows held to the outfall's cap of 100 cfs. The pumps' rows are what the pumps can deliver
// at that head, so under the cap they add up to more than the total (113.9 against 100 cfs in
// the first profile).
TEST(PumpExample, EachRunningPumpReportsItsCurveFlowAtTheHeadAndTheTotalIsHeldToTheCap) {
    const fixture::Model m = examples::pump_station();
    const fixture::PumpStation& station = m.outside_nodes[1].pump;
    const double cap = station.rules[0].maximum;
    for_each_pump_profile(m, [&](const char* program, const e2e::SteadyRun& r, int p) {
        const results_test::ResultsFile& f = r.file;
        const std::int64_t r1 = f.record(2, p, 1);
        const double sump = m.outside_nodes[0].storage.wsel[std::size_t(p - 1)];
        const double head = station_head(f, p);
        ASSERT_GT(head, 0) << program << " profile " << p;
        EXPECT_NEAR(f.r4(r1, 5), head, 1e-4) << program << " profile " << p;
        double running = 0, rows = 0;
        int k = 0;
        for (const fixture::PumpGroup& g : station.groups) {
            const double q = curve_flow(g, head);
            for (const fixture::Pump& pump : g.pumps) {
                // With the group switch a pump runs from its stop level up; without it, from
                // its start level.
                const bool on = sump >= (g.group_switch ? pump.off : pump.on);
                const double expected = on ? q : 0.0;
                const float reported = f.r4(f.record(2, p, 2 + k++), 5);
                EXPECT_NEAR(reported, expected, 1e-3 * std::max(1.0, q))
                    << program << " profile " << p << " " << pump.name;
                running += expected;
                rows += reported;
            }
        }
        EXPECT_NEAR(f.r4(r1, 1), std::min(cap, running), 1e-3 * cap) << program << " profile " << p;
        EXPECT_GT(rows, f.r4(r1, 1)) << program << " profile " << p << ": the cap holds";
    });
}

// The pump example with its duty group run by a count of pumps given per profile (none, two,
// all three) and without its rules: the group delivers its curve flow at the station's head
// once per running pump, and a count of none moves no water. The standby pump keeps switching
// by the sump's stage (it runs only in the third profile).
TEST(PumpExample, AGroupRunByItsProfileCountDeliversThatManyPumpsFlows) {
    fixture::Model m = examples::pump_station();
    fixture::PumpStation& station = m.outside_nodes[1].pump;
    station.has_rules = false;
    station.rules.clear();
    fixture::PumpGroup& duty = station.groups[0];
    duty.per_profile = true;
    duty.per_profile_values = {0, 2, 3};
    const bool standby_runs[] = {false, false, true};
    for_each_pump_profile(m, [&](const char* program, const e2e::SteadyRun& r, int p) {
        const results_test::ResultsFile& f = r.file;
        const std::int64_t r1 = f.record(2, p, 1);
        const double head = station_head(f, p);
        double total = 0;
        int k = 0;
        for (const fixture::PumpGroup& g : station.groups) {
            const double q = curve_flow(g, head);
            const int running = g.per_profile ? g.per_profile_values[std::size_t(p - 1)]
                                              : (standby_runs[p - 1] ? 1 : 0);
            for (int u = 0; u < int(g.pumps.size()); ++u) {
                const double expected = u < running ? q : 0.0;
                EXPECT_NEAR(f.r4(f.record(2, p, 2 + k++), 5), expected, 1e-3 * std::max(1.0, q))
                    << program << " profile " << p << " " << g.pumps[std::size_t(u)].name;
            }
            total += running * q;
        }
        // The station's flow settles to the damping's tolerance of 1 %.
        EXPECT_NEAR(f.r4(r1, 1), total, 0.01 * total + 1e-3) << program << " profile " << p;
        // The sump loses what the station moves.
        EXPECT_NEAR(f.r4(f.record(1, p, 2), 1), -f.r4(r1, 1), 1e-3 * (1 + total))
            << program << " profile " << p;
    });
}
