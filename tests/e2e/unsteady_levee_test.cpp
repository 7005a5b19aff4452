// A lateral weir and a levee breach in an unsteady run, run as a user runs them (geometry
// preprocessor, unsteady program, results writer): the basin behind the levee holds at every
// minute what the reported weir flow brought it, the river loses what the basin gains, and the
// breach opens when the river reaches its trigger, its outflow peaking and falling as the flood
// passes and the basin fills.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double ACRE = 43560; // square feet
constexpr double STEP = 60;    // seconds: the example computes at one minute

// A number of the volume table in the message file: the value under HEADING's columns, on the
// first line of numbers after it, in column COLUMN (0-based).
double accounting_value(const std::string& messages, const std::string& heading, int column) {
    const std::vector<std::string> lines = e2e::text_lines(messages);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(heading) == std::string::npos) continue;
        for (std::size_t j = i + 1; j < lines.size() && j < i + 6; ++j) {
            std::vector<double> v;
            std::size_t at = 0;
            const std::string& l = lines[j];
            while (at < l.size()) {
                char* end = nullptr;
                const double x = std::strtod(l.c_str() + at, &end);
                if (end == l.c_str() + at) {
                    ++at;
                    continue;
                }
                v.push_back(x);
                at = std::size_t(end - l.c_str());
            }
            if (int(v.size()) > column && l.find('*') == std::string::npos)
                return v[std::size_t(column)];
        }
    }
    return NAN;
}

TEST(UnsteadyLevee, TheBasinHoldsWhatTheWeirAndTheBreachBroughtIt) {
    const test_run::RunDir dir("uns_levee");
    fixture::Model m = examples::levee_flood();
    m.unsteady.hydrograph_interval = "1MIN"; // every step's weir flow
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const std::string messages = e2e::file_text(dir.path() / "model.bco");
    EXPECT_EQ(e2e::unconverged_steps(messages), 0);
    const test_child::Result om =
        test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(om.exited && om.status == 0) << om.out;

    const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
    // The last: the river at the breach (river station 2000, node 5).
    const auto series = e2e::stored_series(dir.path(), e2e::minute_series, "BREACH",
                                           {levee + "/FLOW-TOTAL", levee + "/STAGE-HW-US",
                                            "/STORAGE AREA/North Basin/STAGE",
                                            "/COTTONWOOD RIVER MAIN/2000/STAGE"});
    ASSERT_EQ(series.size(), 4u) << "the Tov file does not open";
    for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
    const std::vector<float>&total = series[0], &river = series[1], &basin = series[2],
          &at_breach = series[3];

    // The basin holds at every minute what the reported flow brought it or took back (each
    // step's flow at its end), by its own curve, within 0.1 % of the most it held.
    const std::vector<fixture::Pair>& curve = m.outside_nodes[0].storage.curve;
    const double v0 = e2e::curve_volume(curve, basin[0]);
    double most = 0;
    for (float z : basin) most = std::max(most, e2e::curve_volume(curve, z) - v0);
    ASSERT_GT(most, 100.0);
    double in = 0, worst = 0;
    int worst_at = 0;
    for (int k = 1; k <= 1440; ++k) {
        in += STEP * total[std::size_t(k)] / ACRE;
        const double d = std::fabs(e2e::curve_volume(curve, basin[std::size_t(k)]) - v0 - in);
        if (d > worst) {
            worst = d;
            worst_at = k;
        }
    }
    EXPECT_LE(worst, 0.001 * most) << "at " << worst_at / 60.0 << " h";
    // The river loses what the basin gains: the run's volume balance closes, and the basin's
    // gain in the accounting is its gain by its curve.
    const double gained = e2e::curve_volume(curve, basin[1440]) - v0;
    EXPECT_LE(std::fabs(e2e::percent_error(messages)), 0.01);
    const double us = accounting_value(messages, "US Inflow", 0);
    const double ds = accounting_value(messages, "US Inflow", 2);
    const double reach0 = accounting_value(messages, "Starting Reach", 0);
    const double reach1 = accounting_value(messages, "Starting Reach", 2);
    const double cell0 = accounting_value(messages, "Starting Reach", 1);
    const double cell1 = accounting_value(messages, "Starting Reach", 3);
    EXPECT_NEAR(cell1 - cell0, gained, 1.0); // the table prints whole acre-feet
    EXPECT_NEAR(us - ds - (reach1 - reach0), cell1 - cell0, 2.0);

    // Nothing flows while the river is below the crest (106.2 ft at its lowest); the breach
    // opens once the river reaches 106 ft at its place, and its outflow peaks and falls as the
    // flood passes and the basin rises behind it; when the river falls below the basin, water
    // runs back through the breach, below the crest.
    int first_flow = -1, peak = 0, back = -1;
    for (int k = 0; k <= 1440; ++k) {
        const std::size_t i = std::size_t(k);
        if (first_flow < 0 && total[i] > 0.01f) first_flow = k;
        if (total[i] > total[std::size_t(peak)]) peak = k;
        if (back < 0 && total[i] < -1.0f && basin[i] < 106.2f) back = k;
    }
    ASSERT_GT(first_flow, 0);
    EXPECT_GE(river[std::size_t(first_flow)], 106.2f - 0.05f);
    EXPECT_GT(peak, first_flow);
    EXPECT_GT(total[std::size_t(peak)], 1000.0f);
    ASSERT_GT(back, peak);
    EXPECT_LT(at_breach[std::size_t(back)], basin[std::size_t(back)]);
    EXPECT_LT(std::fabs(total[1440]), 0.1f * total[std::size_t(peak)]);
}

// A run of M that writes its restart file at hour HOUR, and the run of HALF (the same model
// from then on) started from that file; both through the results writer. The day's minute
// values of the three records the levee tests follow, from both runs, and the restart file.
// The breach's shape as the results writer stores it, each value under its own name, against
// the breach's data, for the levee's breach (a lateral structure) and for a breach of the mill
// dam (an inline structure): from the step it starts in, over its formation time, the bottom
// width grows from 0 to its final width and the bottom falls from the crest at the breach (the
// structure's crest line at the breach's station) to its final elevation, both in proportion to
// the time gone; the crest and the two side slopes (told apart here) stay as given; an open
// breach has no piping flow. Before it starts, none of them has a value.
TEST(UnsteadyLevee, TheBreachsShapeIsStoredUnderItsOwnNames) {
    struct Case {
        const char* name;
        std::function<fixture::Model()> model;
        std::size_t node; // the structure among the river's nodes
        std::string structure, f_part;
    };
    const Case cases[] = {
        {"levee", examples::levee_flood, 2, "/COTTONWOOD RIVER MAIN/2400 LAT STRUCT/", "BREACH"},
        {"dam",
         [] {
             fixture::Model m = examples::mill_dam_flood();
             const fixture::Node& dam = m.reaches[0].nodes[3];
             fixture::UnsteadyBreach b;
             b.node = 4; // the dam: the creek's fourth node
             b.station = 172;
             b.final_width = 8;
             b.final_bottom = dam.inline_structure.section.lists[0][1].elevation - 4;
             b.by_stage = false;
             b.by_time = true;
             b.start_time = 2;
             b.formation_time = 1;
             m.unsteady.breaches = {b};
             return m;
         },
         3, "/WILLOW CREEK MAIN/1500 INL STRUCT/", "FLOOD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("uns_breach_shape");
        fixture::Model m = c.model();
        m.unsteady.hydrograph_interval = "1MIN";
        fixture::UnsteadyBreach& b = m.unsteady.breaches[0];
        b.left_slope = 1.0;
        b.right_slope = 2.5;
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
        const test_child::Result om =
            test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
        ASSERT_TRUE(om.exited && om.status == 0) << om.out;

        // The crest at the breach's station, from the structure's crest line.
        std::vector<fixture::Pair> crest;
        const fixture::Node& node = m.reaches[0].nodes[c.node];
        if (node.type == fixture::LATERAL_NODE)
            crest = node.lateral.crest;
        else
            for (const auto& p : node.inline_structure.section.lists[0])
                crest.push_back({p.station, p.elevation});
        double top = NAN;
        for (std::size_t i = 1; i < crest.size(); ++i)
            if (crest[i - 1].a <= b.station && b.station <= crest[i].a)
                top = crest[i - 1].b + (crest[i].b - crest[i - 1].b) *
                                           (b.station - crest[i - 1].a) /
                                           (crest[i].a - crest[i - 1].a);
        ASSERT_FALSE(std::isnan(top));

        struct Value {
            const char* c_part;
            std::function<double(double)> expected; // by the hours since the breach started
        };
        const double formed = b.formation_time;
        auto part = [formed](double h) { return std::min(h / formed, 1.0); };
        const Value values[] = {
            {"BOTTOM-WIDTH", [&](double h) { return b.final_width * part(h); }},
            {"TOP-ELEVATION", [&](double) { return top; }},
            {"BOTTOM-ELEVATION", [&](double h) { return top - (top - b.final_bottom) * part(h); }},
            {"LEFT SIDE SLOPE", [&](double) { return b.left_slope; }},
            {"RIGHT SIDE SLOPE", [&](double) { return b.right_slope; }},
            {"FLOW-PIPING", [&](double) { return -901.0; }},
        };
        std::vector<std::string> paths;
        for (const Value& v : values) paths.push_back(c.structure + "BREACH " + v.c_part);
        const auto series = e2e::stored_series(dir.path(), e2e::minute_series, c.f_part, paths);
        ASSERT_EQ(series.size(), paths.size()) << "the Tov file does not open";
        for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);

        // The breach starts in the step whose width is first stored (0 at its start).
        const std::vector<float>& width = series[0];
        const auto first =
            std::find_if(width.begin(), width.end(), [](float w) { return w != -901; });
        ASSERT_NE(first, width.end());
        const std::size_t start = std::size_t(first - width.begin());
        EXPECT_GE(start, 120u);
        for (std::size_t i = 0; i < series.size(); ++i) {
            SCOPED_TRACE(values[i].c_part);
            for (std::size_t k = 0; k < start; ++k)
                ASSERT_EQ(series[i][k], -901.0f) << "minute " << k;
            for (std::size_t k = start; k <= 1440; ++k)
                ASSERT_NEAR(series[i][k], values[i].expected(double(k - start) / 60), 1e-3)
                    << "minute " << k;
        }
    }
}

// With OLD_FILE the restart file loses its last group (the breaches' clocks), as a file written
// before the group was added.
// The operation rules' group at the end of a restart file of a model without rules: three zero
// counts (rule sets, look-back times, look-back variables) and the two 8-byte simulation times.
constexpr std::size_t RULES_GROUP_WITHOUT_RULES = 12 + 16;

struct RestartedPair {
    std::vector<std::vector<float>> whole, half;
    std::string restart_file;
};
const char* const FOLLOWED[] = {"/Cottonwood River Main/2400 Lat Struct/FLOW-TOTAL",
                                "/STORAGE AREA/North Basin/STAGE",
                                "/COTTONWOOD RIVER MAIN/2000/STAGE"};
RestartedPair run_restarted(fixture::Model m, fixture::Model half, double hour,
                            const std::string& start, const std::string& name,
                            bool old_file = false) {
    RestartedPair p;
    m.unsteady.hydrograph_interval = half.unsteady.hydrograph_interval = "1MIN";
    m.unsteady.restart = true;
    m.unsteady.restart_time = hour;
    const test_run::RunDir whole(name + "_whole");
    const e2e::Stored a = e2e::run_chain(m, whole.path());
    EXPECT_TRUE(a.ok()) << a.unsteady.out << a.ombrel.out;
    if (!a.ok() || !std::filesystem::exists(whole / "model.p01.rst")) return p;
    half.unsteady.start = start;
    half.unsteady.restart = false;
    half.unsteady.hotstart_file = "restart.rst";
    const test_run::RunDir second(name + "_half");
    p.restart_file = e2e::file_text(whole / "model.p01.rst");
    std::string file = p.restart_file;
    // A file written before the breaches' clocks were carried ends before them (and before the
    // operation rules' group after them).
    if (old_file)
        file.resize(file.size() - RULES_GROUP_WITHOUT_RULES - 4 - 8 * m.unsteady.breaches.size());
    std::ofstream(second / "restart.rst", std::ios::binary) << file;
    const e2e::Stored b = e2e::run_chain(half, second.path());
    EXPECT_TRUE(b.ok()) << b.unsteady.out << b.ombrel.out;
    if (!b.ok()) return p;
    auto day = [](const std::filesystem::path& dir, const std::string& a_b_c) {
        Ifltab tov;
        int status = e2e::open_stored_tov(tov, dir);
        std::vector<float> v;
        if (status == 0) v = e2e::series_block(tov, a_b_c + "/01JAN2024/1MIN/BREACH/");
        ZCLOSE(tov);
        return v;
    };
    for (const char* path : FOLLOWED) {
        p.whole.push_back(day(whole.path(), path));
        p.half.push_back(day(second.path(), path));
    }
    return p;
}

// The clock of the restart file's one breach: the file ends with the breaches' clocks, a
// 4-byte count and an 8-byte real (seconds) for each, and then the operation rules' group.
double breach_clock(const std::string& file) {
    const std::size_t end = file.size() - std::min(file.size(), RULES_GROUP_WITHOUT_RULES);
    if (end < 12) return NAN;
    std::int32_t n = 0;
    double clock = 0;
    std::memcpy(&n, &file[end - 12], 4);
    std::memcpy(&clock, &file[end - 8], 8);
    return n == 1 ? clock : NAN;
}

// The flood stopped rising at 5 h and the run restarted from the restart file written then,
// while the breach is forming (it began at about 4.4 h and forms over an hour and a half) or,
// triggered by a duration, while the river stands above its threshold: the breach goes on from
// where it stood, its clock carried by the file, and the restarted run reports minute by minute
// what the whole run reported, bit for bit, for linear growth, growth by a curve, a pipe and a
// later lower bottom. A file without the clocks (written before the file carried them) still
// reads, and its run follows the whole run closely (flows within 3 %, stages within 0.02 ft: its
// clock is taken from 4-byte hours); a restarted run that lost the breach would pass hundreds of
// cfs less.
TEST(UnsteadyLevee, ARunRestartedWhileTheBreachFormsFollowsTheWholeRun) {
    struct Case {
        const char* name;
        void (*shape)(fixture::UnsteadyBreach&);
        bool old_file;
    };
    const Case cases[] = {
        {"linear", [](fixture::UnsteadyBreach&) {}, false},
        {"linear, from a file without clocks", [](fixture::UnsteadyBreach&) {}, true},
        {"by a curve",
         [](fixture::UnsteadyBreach& b) {
             b.curve = {{0, 0}, {0.3, 0.1}, {0.7, 0.8}, {1, 1}};
         },
         false},
        {"as a pipe, then a lower bottom",
         [](fixture::UnsteadyBreach& b) {
             b.piping = true;
             b.piping_elevation = 103.5;
             b.repair = true;
             b.repair_delay = 0.25;
             b.repair_duration = 0.5;
             b.repair_elevation = 100.5;
         },
         false},
        {"an hour above 106 ft",
         [](fixture::UnsteadyBreach& b) {
             b.by_stage = false;
             b.by_duration = true;
             b.duration_stage = 106;
             b.duration_hours = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Model m = examples::levee_flood();
        c.shape(m.unsteady.breaches[0]);
        const double noon_flow = 600 + (4000 - 600) * 5.0 / 6; // the inflow at 5 h, held
        m.reaches[0].upstream.unsteady.series = {{0, 600}, {5, noon_flow}, {29, noon_flow}};
        m.unsteady.end = "01JAN2024 0800";
        fixture::Model half = m;
        half.reaches[0].upstream.unsteady.series = {{0, noon_flow}, {24, noon_flow}};
        const RestartedPair p =
            run_restarted(m, half, 5, "01JAN2024 0500", "uns_levee_five", c.old_file);
        ASSERT_EQ(p.half.size(), std::size(FOLLOWED));
        // At 5 h the breach's clock runs: less than the formation time (or the duration).
        const double clock = breach_clock(p.restart_file);
        EXPECT_GT(clock, 0);
        EXPECT_LT(clock, 3600.0);
        for (std::size_t r = 0; r < p.half.size(); ++r) {
            const std::vector<float>&va = p.whole[r], &vb = p.half[r];
            ASSERT_EQ(va.size(), 1440u) << FOLLOWED[r];
            ASSERT_EQ(vb.size(), 1440u) << FOLLOWED[r];
            // Minutes 300 to 480 (5:00 to 8:00) lie at indices 299 to 479 of the day's block.
            const bool flow = std::string(FOLLOWED[r]).find("FLOW") != std::string::npos;
            for (std::size_t k = 299; k < 480; ++k) {
                if (c.old_file)
                    ASSERT_NEAR(va[k], vb[k], flow ? 0.03 * std::fabs(va[k]) : 0.02)
                        << FOLLOWED[r] << " minute " << k + 1;
                else
                    ASSERT_EQ(va[k], vb[k]) << FOLLOWED[r] << " minute " << k + 1;
            }
        }
    }
}

// The levee example stopped at noon, the breach long formed and the basin filling, and run
// again from its restart file: the restarted run ends bit for bit where the whole run ends,
// and reports, minute by minute from noon, the weir's flow and the basin's stage the whole run
// reported (its first report is the state the restart file brought, at noon). The inflow holds
// its noon value from then on, so that both runs see the same boundary to the last bit.
TEST(UnsteadyLevee, ARunRestartedAtNoonReportsWhatTheWholeRunReported) {
    fixture::Model m = examples::levee_flood();
    const double noon_flow = 4000 - (4000 - 600) * 6.0 / 8; // on the falling limb
    m.reaches[0].upstream.unsteady.series = {{0, 600}, {6, 4000}, {12, noon_flow}, {36, noon_flow}};
    m.unsteady.end = "01JAN2024 1800";
    fixture::Model half = m;
    half.reaches[0].upstream.unsteady.series = {{0, noon_flow}, {24, noon_flow}};
    const RestartedPair p = run_restarted(m, half, 12, "01JAN2024 1200", "uns_levee_noon");
    ASSERT_EQ(p.half.size(), std::size(FOLLOWED));
    for (std::size_t r = 0; r < p.half.size(); ++r) {
        const std::vector<float>&va = p.whole[r], &vb = p.half[r];
        ASSERT_EQ(va.size(), 1440u) << FOLLOWED[r];
        ASSERT_EQ(vb.size(), 1440u) << FOLLOWED[r];
        // Minutes 720 to 1080 (12:00 to 18:00) lie at indices 719 to 1079 of the day's block;
        // the restarted run has nothing before noon.
        EXPECT_EQ(vb[718], -901.0f) << FOLLOWED[r];
        EXPECT_GT(std::fabs(va[719]), 0.0f) << FOLLOWED[r];
        for (std::size_t k = 719; k < 1080; ++k)
            ASSERT_EQ(va[k], vb[k]) << FOLLOWED[r] << " minute " << k + 1;
    }
}

// The levee with a sluice through it under elevation control instead of a breach: the sluice
// opens at a tenth of a foot a minute while the river above the levee (river station 2500)
// stands at or above 104 ft and closes while it stands at or below 103.5 ft, between closed and
// 4 ft. Its opening follows that hand answer minute by minute, it passes water into the basin
// while it is open and above its sill, and the basin holds what the structure reported.
TEST(UnsteadyLevee, ASluiceThroughTheLeveeMovesAtItsRateWithTheRiver) {
    fixture::Model m = examples::levee_flood();
    m.unsteady.breaches.clear();
    m.unsteady.hydrograph_interval = "1MIN";
    m.reaches[0].nodes[2].lateral.gate_groups = {examples::levee_sluice()};
    fixture::GateElevationControl c;
    c.open_level = 104;
    c.close_level = 103.5;
    c.opening_rate = c.closing_rate = 0.1;
    c.max_opening = 4;
    c.initial_opening = 0.5;
    c.control_node = 3; // river station 2500, after the basin and the first section
    m.unsteady.gate_operations = {{4, {c}}};
    const test_run::RunDir dir("uns_levee_sluice");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const test_child::Result om =
        test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(om.exited && om.status == 0) << om.out;
    const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
    const auto series = e2e::stored_series(
        dir.path(), e2e::minute_series, "BREACH",
        {levee + " Sluice/GATE OPENING", levee + " Sluice/FLOW-GATE", levee + "/FLOW-TOTAL",
         "/COTTONWOOD RIVER MAIN/2500/STAGE", "/COTTONWOOD RIVER MAIN/2000/STAGE",
         "/STORAGE AREA/North Basin/STAGE"});
    ASSERT_EQ(series.size(), 6u) << "the Tov file does not open";
    for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
    const std::vector<float>&opening = series[0], &gate = series[1], &total = series[2],
          &river = series[3], &at_gate = series[4], &basin = series[5];

    double open = 0.5;
    int raised = 0, lowered = 0;
    EXPECT_FLOAT_EQ(opening[0], 0.5f) << "the initial opening";
    for (std::size_t k = 1; k <= 1440; ++k) {
        if (river[k - 1] >= 104) {
            open += 0.1;
            ++raised;
        } else if (river[k - 1] <= 103.5) {
            open -= 0.1;
            ++lowered;
        }
        open = std::clamp(open, 0.0, 4.0);
        ASSERT_NEAR(opening[k], open, 1e-4) << k << " min, river " << river[k - 1];
        // Open, the sluice passes water from the higher side to the lower (the river by the
        // sluice, at river station 2000, or the basin; its headwater is the river's energy).
        if (opening[k] > 0.01f && std::fabs(at_gate[k] - basin[k]) > 0.5f &&
            std::max(at_gate[k], basin[k]) > 101.5f) {
            ASSERT_EQ(gate[k] > 0, at_gate[k] > basin[k]) << k << " min";
        }
        if (opening[k] == 0.0f) {
            ASSERT_EQ(gate[k], 0.0f) << k << " min";
        }
    }
    EXPECT_GT(raised, 30);
    EXPECT_GT(lowered, 30);
    // The basin holds what the structure reported (each step's flow at its end).
    const e2e::BasinBalance balance =
        e2e::basin_balance(m.outside_nodes[0].storage.curve, basin, total);
    ASSERT_GT(balance.gained, 10.0);
    EXPECT_NEAR(balance.gained, balance.reported, 0.002 * balance.gained);
}

// The levee as a simple connection to the basin instead of a weir: each second it moves a share
// c = k / 3600 of the volume the basin's curve holds between the river's stage H and the
// basin's (k = 0.2 an hour, upward and downward alike, above 100.5 ft):
//     Q = 43560 c (V(H) - V(Z)),  so  dV/dt = c (V(H(t)) - V),
// where H is the river's stage weighted between the two sections that bracket the structure by
// its place 100 ft along the 500 ft between them (0.8 of river station 2500's, 0.2 of 2000's).
// Over each minute, with V(H) linear in time from g0 to g1, the closed form is
//     V1 = g1 + (V0 - g0) e^(-c dt) - (g1 - g0) (1 - e^(-c dt)) / (c dt).
// The whole flood converges (at this rate a connection that took the river's energy for its
// stage drew water from a river standing below the basin and went unstable at 4 h); the
// reported flow is the formula's at the reported stages, and the basin follows the closed form
// through the day, filling while the flood passes and giving water back after it.
TEST(UnsteadyLevee, ASimpleConnectionFillsTheBasinByItsClosedForm) {
    constexpr double K = 0.2, FLOOR = 100.5, W = 0.8;
    fixture::Model m = examples::levee_flood();
    m.unsteady.breaches.clear();
    m.unsteady.hydrograph_interval = "1MIN";
    fixture::Weir& w = m.reaches[0].nodes[2].lateral.weir;
    w.simple = true;
    w.positive = w.negative = K;
    w.minimum = FLOOR;
    const test_run::RunDir dir("uns_levee_simple");
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
    const auto series = e2e::stored_series(
        dir.path(), e2e::minute_series, "BREACH",
        {"/Cottonwood River Main/2400 Lat Struct/FLOW-TOTAL", "/COTTONWOOD RIVER MAIN/2500/STAGE",
         "/COTTONWOOD RIVER MAIN/2000/STAGE", "/STORAGE AREA/North Basin/STAGE"});
    ASSERT_EQ(series.size(), 4u) << "the Tov file does not open";
    for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
    const std::vector<float>&total = series[0], &upper = series[1], &lower = series[2],
          &basin = series[3];
    const std::vector<fixture::Pair>& curve = m.outside_nodes[0].storage.curve;
    const double c = K / 3600, dt = 60, decay = std::exp(-c * dt);
    auto V = [&](double z) { return e2e::curve_volume(curve, z); };
    auto river = [&](std::size_t k) { return W * upper[k] + (1 - W) * lower[k]; };
    double v = V(basin[0]), most = 0, worst = 0;
    int into = 0, out_of = 0;
    for (std::size_t k = 0; k <= 1440; ++k) {
        ASSERT_GT(std::min(river(k), double(basin[k])), FLOOR) << k << " min";
        const double hand = 43560 * c * (V(river(k)) - V(basin[k]));
        ASSERT_NEAR(total[k], hand, 0.005 * std::fabs(hand) + 1) << k << " min";
        if (std::fabs(hand) > 50) ++(hand > 0 ? into : out_of);
        if (k == 0) continue;
        const double g0 = V(river(k - 1)), g1 = V(river(k));
        v = g1 + (v - g0) * decay - (g1 - g0) * (1 - decay) / (c * dt);
        most = std::max(most, v - V(basin[0]));
        worst = std::max(worst, std::fabs(V(basin[k]) - v));
    }
    EXPECT_GT(into, 300);   // while the flood passes
    EXPECT_GT(out_of, 300); // and back once the river has fallen below the basin
    ASSERT_GT(most, 100.0);
    EXPECT_LE(worst, 0.002 * most);
    const e2e::BasinBalance balance = e2e::basin_balance(curve, basin, total);
    EXPECT_NEAR(balance.gained, balance.reported, 0.002 * std::fabs(balance.gained) + 0.5);
}

// The levee's outflow given by a rating curve (no weir), of the river's stage alongside (0 cfs
// at 103 ft, 500 at 105, 1500 at 108) or of the river's flow at the structure's first section
// (0 cfs at 1000, 300 at 2000, 1000 at 4000). The reported flow is the curve's at the river's
// stage (within the difference between the stage at the structure's upstream end, which the
// results carry, and the mean of its two first sections' energies, which the curve takes) or
// at the river's flow, nothing flows below the curve's first point, and the basin holds what
// the structure reported.
TEST(UnsteadyLevee, ARatingCurveGivesTheOutflowByTheRiversStageOrFlow) {
    for (const bool by_stage : {true, false}) {
        SCOPED_TRACE(by_stage ? "by stage" : "by flow");
        fixture::Model m = examples::levee_flood();
        m.unsteady.breaches.clear();
        m.unsteady.hydrograph_interval = "1MIN";
        fixture::LateralStructure& w = m.reaches[0].nodes[2].lateral;
        w.rating = true;
        w.rating_form = by_stage;
        const std::vector<fixture::Pair> table =
            by_stage ? std::vector<fixture::Pair>{{103, 0}, {105, 500}, {108, 1500}}
                     : std::vector<fixture::Pair>{{1000, 0}, {2000, 300}, {4000, 1000}};
        w.rating_curve = table;
        const test_run::RunDir dir("uns_levee_rating");
        const e2e::Stored s = e2e::run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
        // The outflow by the reach's flow has no derivative by the stages: one step of the day
        // may end at its least error.
        EXPECT_LE(e2e::unconverged_steps(s.messages), by_stage ? 0 : 1);
        const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
        const auto series = e2e::stored_series(
            dir.path(), e2e::minute_series, "BREACH",
            {levee + "/FLOW-TOTAL",
             by_stage ? levee + "/STAGE-HW-US" : "/COTTONWOOD RIVER MAIN/2500/FLOW",
             "/STORAGE AREA/North Basin/STAGE"});
        ASSERT_EQ(series.size(), 3u) << "the Tov file does not open";
        for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
        const std::vector<float>&total = series[0], &river = series[1], &basin = series[2];
        auto curve_flow = [&](double x) {
            if (x <= table[0].a) return 0.0;
            std::size_t j = 1;
            while (j + 1 < table.size() && x > table[j].a) ++j;
            return table[j - 1].b + (table[j].b - table[j - 1].b) * (x - table[j - 1].a) /
                                        (table[j].a - table[j - 1].a);
        };
        int flowing = 0;
        for (std::size_t k = 0; k <= 1440; ++k) {
            const double hand = curve_flow(river[k]);
            ASSERT_NEAR(total[k], hand, 0.05 * hand + 25) << k << " min, river " << river[k];
            if (river[k] < table[0].a - (by_stage ? 0.2 : 20)) {
                ASSERT_EQ(total[k], 0.0f) << k;
            }
            if (total[k] > 0) ++flowing;
        }
        EXPECT_GT(flowing, 300);
        const e2e::BasinBalance balance =
            e2e::basin_balance(m.outside_nodes[0].storage.curve, basin, total);
        ASSERT_GT(balance.gained, 10.0);
        EXPECT_NEAR(balance.gained, balance.reported, 0.002 * balance.gained);
    }
}

// The levee's outflow by a rating curve of stage (0 cfs at 103 ft, 500 at 105, 1500 at 108)
// takes the river's head at the structure, 100 ft down the 500 ft between river stations 2500
// and 2000: 0.8 of the one and 0.2 of the other. With the switch for heads from water surfaces
// the head is the sections' stages; without it their energies, E = Z + (Q/A)^2 / 2g, the flood
// staying inside the 50-ft channel (2:1 sides, inverts 100 and 99 ft, banks 8 ft up) where
// A = d (50 + 2d) at depth d. At the flood's peak the velocity head is worth some 500 cfs on
// the curve, so each case tells the two heads apart.
TEST(UnsteadyLevee, ARatingCurveOfStageReadsTheRiversEnergyOrWithItsSwitchItsWaterSurface) {
    const std::vector<fixture::Pair> table{{103, 0}, {105, 500}, {108, 1500}};
    auto curve_flow = [&](double x) {
        if (x <= table[0].a) return 0.0;
        std::size_t j = 1;
        while (j + 1 < table.size() && x > table[j].a) ++j;
        return table[j - 1].b +
               (table[j].b - table[j - 1].b) * (x - table[j - 1].a) / (table[j].a - table[j - 1].a);
    };
    auto energy = [](double z, double q, double invert) {
        const double d = z - invert, v = q / (d * (50 + 2 * d));
        return z + v * v / 64.4;
    };
    for (const bool water_surface : {true, false}) {
        SCOPED_TRACE(water_surface ? "heads from water surfaces" : "heads from energies");
        fixture::Model m = examples::levee_flood();
        m.unsteady.breaches.clear();
        m.unsteady.hydrograph_interval = "1MIN";
        fixture::LateralStructure& w = m.reaches[0].nodes[2].lateral;
        w.rating = true;
        w.rating_form = true;
        w.rating_curve = table;
        w.switch_4 = water_surface;
        const test_run::RunDir dir("uns_levee_rating_head");
        const e2e::Stored s = e2e::run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
        EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
        const std::string river = "/COTTONWOOD RIVER MAIN/";
        const auto series = e2e::stored_series(dir.path(), e2e::minute_series, "BREACH",
                                               {"/Cottonwood River Main/2400 Lat Struct/FLOW-TOTAL",
                                                river + "2500/STAGE", river + "2000/STAGE",
                                                river + "2500/FLOW", river + "2000/FLOW"});
        ASSERT_EQ(series.size(), 5u) << "the Tov file does not open";
        for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
        const std::vector<float>&total = series[0], &z1 = series[1], &z2 = series[2],
              &q1 = series[3], &q2 = series[4];
        int flowing = 0;
        double apart = 0;
        for (std::size_t k = 0; k <= 1440; ++k) {
            ASSERT_LT(z1[k], 108.0f) << k << " min: over the banks";
            const double e = 0.8 * energy(z1[k], q1[k], 100) + 0.2 * energy(z2[k], q2[k], 99);
            const double ws = 0.8 * z1[k] + 0.2 * z2[k];
            const double hand = curve_flow(water_surface ? ws : e);
            ASSERT_NEAR(total[k], hand, 0.005 * hand + 1) << k << " min";
            apart = std::max(apart, curve_flow(e) - curve_flow(ws));
            if (total[k] > 0) ++flowing;
        }
        EXPECT_GT(flowing, 300);
        EXPECT_GT(apart, 300.0);
    }
}

// The mill dam breached at a set time (2 h into the flood): an 8-ft notch down to 4 ft below
// the crest, formed over an hour, to the side of the sluices. Until the breach starts the run
// is the unbreached run's; once it has opened, the dam passes more and the pool above it
// stands lower.
TEST(UnsteadyLevee, ADamBreachedAtASetTimeLowersItsPool) {
    auto run = [](bool breach, const std::filesystem::path& dir) {
        fixture::Model m = examples::mill_dam_flood();
        m.unsteady.hydrograph_interval = "1MIN";
        // The sluices held at their initial foot, so that only the breach tells the runs apart.
        m.unsteady.gate_operations.clear();
        if (breach) {
            const fixture::Node& dam = m.reaches[0].nodes[3];
            const double crest = dam.inline_structure.section.lists[0][1].elevation;
            fixture::UnsteadyBreach b;
            b.node = 4; // the dam: the creek's fourth node
            b.station = 172;
            b.final_width = 8;
            b.final_bottom = crest - 4;
            b.left_slope = b.right_slope = 0.5;
            b.by_stage = false;
            b.by_time = true;
            b.start_time = 2;
            b.formation_time = 1;
            m.unsteady.breaches = {b};
        }
        std::vector<std::vector<float>> out;
        if (!e2e::write_unsteady_model(m, dir)) return out;
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir);
        if (!r.finished()) return out;
        const test_child::Result om =
            test_run::run_program(OMBREL_PROGRAM, dir, {"model.c01", "p01"});
        if (!om.exited || om.status != 0) return out;
        return e2e::stored_series(
            dir, e2e::minute_series, "FLOOD",
            {"/WILLOW CREEK MAIN/1500 INL STRUCT/FLOW-TOTAL", "/WILLOW CREEK MAIN/1600/STAGE"});
    };
    const test_run::RunDir plain_dir("uns_dam_plain"), breach_dir("uns_dam_breach");
    const auto plain = run(false, plain_dir.path());
    const auto breached = run(true, breach_dir.path());
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(breached.size(), 2u);
    for (const auto* v : {&plain[0], &plain[1], &breached[0], &breached[1]})
        ASSERT_EQ(v->size(), 1441u);
    // The breach starts at the first update at or after 2 h and cannot change a step before.
    for (std::size_t k = 0; k <= 120; ++k) {
        ASSERT_EQ(plain[0][k], breached[0][k]) << k << " min";
        ASSERT_EQ(plain[1][k], breached[1][k]) << k << " min";
    }
    // While it opens (2 h to 3 h) the dam releases part of its pool, passing more than it would
    // whole; formed, it leaves the pool lower through the rest of the flood.
    float excess = 0;
    for (std::size_t k = 121; k <= 180; ++k)
        excess = std::max(excess, breached[0][k] - plain[0][k]);
    EXPECT_GT(excess, 5.0f);
    for (std::size_t k = 180; k <= 1440; k += 60)
        EXPECT_LT(breached[1][k], plain[1][k] - 0.1) << k << " min";
}

// The two basins of examples::two_basins, East at 107 ft and West at 101 ft, joined by the mill
// dam's weir section without its gates (LINK, which SHAPE may change), the creek bringing 5 cfs
// into the East basin, under the plan PLAN.
const std::vector<fixture::Pair>& EAST_CURVE = examples::EAST_BASIN;
const std::vector<fixture::Pair>& WEST_CURVE = examples::WEST_BASIN;
fixture::Model two_basins(const std::string& plan,
                          const std::function<void(fixture::Node&)>& shape) {
    fixture::Node link = examples::saddle_spillway(1, 2);
    link.inline_structure.gates = false;
    link.inline_structure.gate_groups.clear();
    shape(link);
    return examples::two_basins(107, 101, 1, link, plan);
}
using e2e::BasinStages;
using e2e::run_two_basins;

// Two basins joined by a spillway (the mill dam's weir between them): the East basin, filled
// 3 ft above the crest, spills into the West basin until the two stand level, and together
// they hold what they held and what the creek brought.
TEST(UnsteadyLevee, TwoBasinsLevelOutOverASpillwayKeepingTheirWater) {
    double crest = 0;
    const fixture::Model m = two_basins("Spill", [&](fixture::Node& spill) {
        crest = spill.inline_structure.section.lists[0][1].elevation;
    });
    const test_run::RunDir dir("uns_two_basins");
    const BasinStages b = run_two_basins(m, dir.path());
    ASSERT_TRUE(b.run.ok()) << b.run.unsteady.out << b.run.ombrel.out;
    const std::vector<float>&east = b.east, &west = b.west;
    ASSERT_EQ(east.size(), 1441u);
    ASSERT_EQ(west.size(), 1441u);
    // Level at the end, above the crest.
    EXPECT_NEAR(east[1440], west[1440], 0.05);
    EXPECT_GT(west[1440], crest);
    // The East basin falls and the West basin rises all the way.
    for (std::size_t k = 1; k <= 1440; ++k) {
        ASSERT_LE(west[k - 1], west[k] + 1e-4f) << k;
    }
    // Together they hold what they held and the creek's 5 cfs for a day (9.9 acre-ft).
    const double held =
        e2e::curve_volume(EAST_CURVE, east[0]) + e2e::curve_volume(WEST_CURVE, west[0]);
    const double now =
        e2e::curve_volume(EAST_CURVE, east[1440]) + e2e::curve_volume(WEST_CURVE, west[1440]);
    EXPECT_NEAR(now - held, 5 * 86400 / 43560.0, 0.002 * held);
}

// The two basins joined by a simple connection instead of the spillway: each hour the
// connection moves 50 times the West basin's volume between the two stages (a step moves five
// sixths of it), a coupling strong enough that a step's iterations converge only when the
// connection's flow and its derivatives by the two stages agree. Every step converges, the West
// basin rises and the East basin falls without swinging past each other, and the two end level
// where the curves hold what the basins held and what the creek brought.
TEST(UnsteadyLevee, TwoBasinsLevelOutThroughASimpleConnection) {
    const fixture::Model m = two_basins("Link", [](fixture::Node& link) {
        fixture::Weir& w = link.inline_structure.weir;
        w.simple = true;
        w.positive = w.negative = 50; // per hour
        w.minimum = 90;
    });
    const test_run::RunDir dir("uns_two_basins_linked");
    const BasinStages b = run_two_basins(m, dir.path());
    ASSERT_TRUE(b.run.ok()) << b.run.unsteady.out << b.run.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(b.run.messages), 0);
    const std::vector<float>&east = b.east, &west = b.west;
    ASSERT_EQ(east.size(), 1441u);
    ASSERT_EQ(west.size(), 1441u);
    for (std::size_t k = 1; k <= 1440; ++k) {
        ASSERT_LE(west[k - 1], west[k] + 1e-4f) << k << " min";
        ASSERT_GE(east[k], west[k] - 1e-3f) << k << " min";
    }
    // The level that holds the basins' 250 + 75 acre-ft and the creek's 5 cfs for a day: above
    // 104 ft the East basin holds 50 acre-ft a foot and the West basin 56.25.
    const double creek = 5 * 86400 / 43560.0;
    const double level = 104 + (250 + 75 + creek - 100 - 150) / (50 + 56.25);
    EXPECT_NEAR(east[1440], level, 0.01);
    EXPECT_NEAR(west[1440], level, 0.01);
}

} // namespace

#endif
