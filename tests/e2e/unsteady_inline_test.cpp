// Inline structures in unsteady runs, run as a user runs them (geometry preprocessor, unsteady
// program, results writer): a pond emptying over a level weir follows the reservoir routing of
// its inflow integrated in the test, and the mill-dam example runs through the whole chain.
#include "runtime/format_io.hpp"
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

using e2e::run_chain;
using e2e::Stored;

// The pond: a level-bottomed basin 2000 ft wide and 1000 ft long (sections 3000 to 2000) held
// by a level weir crest 100 ft long between vertical abutments at 105 ft, spilling onto a steep
// channel 100 ft wide that carries the flow away without backing it up over the crest.
constexpr double POND_WIDTH = 2000, POND_LENGTH = 1000, POND_BED = 100;
constexpr double CREST = 105, CREST_LENGTH = 100, WEIR_C = 3.0;

using fixture::rectangle;

// A level crest CREST_LENGTH long between vertical abutments across the middle of a pond.
fixture::Node level_crest(const std::string& station, double crest) {
    fixture::Node dam;
    dam.type = fixture::INLINE_NODE;
    dam.station = station;
    for (double& l : dam.lengths) l = 10;
    fixture::InlineStructure& w = dam.inline_structure;
    w.weir.coefficient = WEIR_C;
    w.values[0] = 40;
    w.values[1] = 10;
    w.values[2] = 50;
    const double a = (POND_WIDTH - CREST_LENGTH) / 2, b = a + CREST_LENGTH;
    w.section = fixture::section(station, {10, 10, 10},
                                 {{a, crest + 20}, {a, crest}, {b, crest}, {b, crest + 20}},
                                 {{0, 0.035}}, a, b)
                    .section;
    return dam;
}

fixture::Model pond(const std::vector<fixture::Pair>& inflow) {
    fixture::Model m;
    m.title = "A pond emptying over a level weir";
    m.profiles = {{"Initial", {{inflow.front().b, 1}}}};
    fixture::Reach& reach = m.reaches.emplace_back();
    reach.river = "Pond Creek";
    reach.reach = "Dam";
    reach.upstream.external = true;
    reach.upstream.boundary = {fixture::normal_depth(0.0001)};
    reach.downstream.external = true;
    reach.downstream.boundary = {fixture::normal_depth(0.01)};
    for (int i = 0; i < 3; ++i)
        reach.nodes.push_back(rectangle(std::to_string(3000 - 500 * i), i < 2 ? 500 : 100,
                                        POND_WIDTH, POND_BED, 0.02));
    reach.nodes.push_back(level_crest("1950", CREST));
    for (int i = 0; i < 3; ++i)
        reach.nodes.push_back(
            rectangle(std::to_string(1900 - 500 * i), i < 2 ? 500 : 0, 100, 95 - 5.0 * i, 0.035));
    fixture::Model run = examples::unsteady_channel(m, inflow, 0.01);
    fixture::UnsteadyFlow& u = run.unsteady;
    u.project = "Pond";
    u.plan = "Routing";
    u.short_id = "Routing";
    u.interval = "1MIN";
    u.hydrograph_interval = "1MIN";
    u.profile_interval = "1HOUR";
    u.start = "01JAN2024 0000";
    u.end = "02JAN2024 0000";
    u.hydrograph_nodes = {3};
    return run;
}

// Linear interpolation of a (hours, cfs) series.
double at(const std::vector<fixture::Pair>& s, double t) {
    for (std::size_t i = 1; i < s.size(); ++i)
        if (t <= s[i].a)
            return s[i - 1].b + (s[i].b - s[i - 1].b) * (t - s[i - 1].a) / (s[i].a - s[i - 1].a);
    return s.back().b;
}

TEST(UnsteadyInline, APondEmptyingOverAWeirFollowsTheReservoirRouting) {
    const std::vector<fixture::Pair> inflow = {{0, 200}, {2, 3000}, {6, 200}, {24, 200}};
    const test_run::RunDir dir("uns_inline_pond");
    const Stored s = run_chain(pond(inflow), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);

    Ifltab tov;
    int status = e2e::open_stored_tov(tov, dir.path());
    ASSERT_EQ(status, 0);
    const std::vector<float> flow = e2e::minute_series(tov, "/Pond Creek Dam/2000/FLOW", "Routing");
    const std::vector<float> stage =
        e2e::minute_series(tov, "/POND CREEK DAM/2000/STAGE", "ROUTING");
    ZCLOSE(tov);
    ASSERT_EQ(flow.size(), 1441u);
    ASSERT_EQ(stage.size(), 1441u);

    // dV/dt = I(t) - C L (Z - crest)^1.5 with V = A (Z - bed), by RK4 at a 6-second step from
    // the pond's level at the base flow.
    const double area = POND_WIDTH * POND_LENGTH;
    auto out = [](double z) {
        return WEIR_C * CREST_LENGTH * std::pow(std::max(z - CREST, 0.0), 1.5);
    };
    auto dz = [&](double t, double z) { return (at(inflow, t) - out(z)) / area; };
    double z = CREST + std::pow(inflow.front().b / (WEIR_C * CREST_LENGTH), 2.0 / 3.0);
    const double h = 0.1 / 60; // hours
    double peak_q = 0, peak_z = 0, model_q = 0, model_z = 0;
    for (int minute = 0; minute <= 1440; ++minute) {
        peak_q = std::max(peak_q, out(z));
        peak_z = std::max(peak_z, z);
        model_q = std::max(model_q, double(flow[std::size_t(minute)]));
        model_z = std::max(model_z, double(stage[std::size_t(minute)]));
        for (int k = 0; k < 10; ++k) {
            const double t = minute / 60.0 + k * h;
            const double s = 3600; // seconds per hour: dz is per second
            const double k1 = dz(t, z), k2 = dz(t + h / 2, z + s * h / 2 * k1);
            const double k3 = dz(t + h / 2, z + s * h / 2 * k2), k4 = dz(t + h, z + s * h * k3);
            z += s * h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        }
    }
    EXPECT_LT(peak_q, 0.9 * 3000); // the pond attenuates the flood
    std::printf("peak outflow %.2f (routing %.2f), peak stage %.4f (routing %.4f)\n", model_q,
                peak_q, model_z, peak_z);
    EXPECT_NEAR(model_q, peak_q, 0.01 * peak_q);
    EXPECT_NEAR(model_z, peak_z, 0.01);
    EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.01);
}

using e2e::quarter_series;

TEST(UnsteadyInline, TheMillDamExampleRunsThroughTheChain) {
    const test_run::RunDir dir("uns_mill_dam");
    const Stored s = run_chain(examples::mill_dam_flood(), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
    // Every movement of the sluices changes the dam's flow suddenly within one step.
    EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.05);

    Ifltab tov;
    int status = e2e::open_stored_tov(tov, dir.path());
    ASSERT_EQ(status, 0);
    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const std::vector<float> total = quarter_series(tov, dam + "/FLOW-TOTAL", "FLOOD");
    const std::vector<float> weir = quarter_series(tov, dam + "/FLOW-WEIR", "FLOOD");
    const std::vector<float> a = quarter_series(tov, dam + " SLUICE A/FLOW-GATE", "FLOOD");
    const std::vector<float> b = quarter_series(tov, dam + " SLUICE B/FLOW-GATE", "FLOOD");
    const std::vector<float> above = quarter_series(tov, "/Willow Creek Main/1600/FLOW", "Flood");
    const std::vector<float> pool = quarter_series(tov, "/WILLOW CREEK MAIN/1600/STAGE", "FLOOD");
    ZCLOSE(tov);
    for (const auto* v : {&total, &weir, &a, &b, &above, &pool}) ASSERT_EQ(v->size(), 97u);
    float peak = 0;
    for (std::size_t k = 0; k < total.size(); ++k) {
        // The dam passes what reaches it, as weir and sluice flow. The structure's flow is its
        // value at the step's last stages, which the 0.01-ft tolerance leaves up to a hundredth
        // of a foot from the solution's: up to 1 % of the flow over this crest.
        EXPECT_NEAR(total[k], above[k], 0.01 * above[k]) << 15 * k << " min";
        EXPECT_NEAR(total[k], weir[k] + a[k] + b[k], 0.5) << 15 * k << " min";
        EXPECT_GT(a[k], 0) << 15 * k << " min";
        peak = std::max(peak, total[k]);
    }
    // The flood's 3000 cfs peak passes the dam, the pool rising over the crest (101.6 ft) and
    // falling back with the flow (where the sluices leave it: see below).
    EXPECT_GT(peak, 2500);
    EXPECT_LT(peak, 3000);
    EXPECT_GT(*std::max_element(pool.begin(), pool.end()), pool.front() + 1);
}

// The mill-dam example with its results at every minute.
fixture::Model mill_dam_by_minute() {
    fixture::Model m = examples::mill_dam_flood();
    m.unsteady.hydrograph_interval = "1MIN";
    return m;
}

TEST(UnsteadyInline, SluicesUnderElevationControlMoveAtTheirRateWithThePool) {
    const test_run::RunDir dir("uns_mill_dam_gates");
    const Stored s = run_chain(mill_dam_by_minute(), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
    // Every gate movement is a sudden change of the dam's flow within one step.
    EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.05);

    Ifltab tov;
    int status = e2e::open_stored_tov(tov, dir.path());
    ASSERT_EQ(status, 0);
    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const std::vector<float> pool =
        e2e::minute_series(tov, "/WILLOW CREEK MAIN/1600/STAGE", "FLOOD");
    const std::vector<float> a = e2e::minute_series(tov, dam + " SLUICE A/GATE OPENING", "FLOOD");
    const std::vector<float> b = e2e::minute_series(tov, dam + " SLUICE B/GATE OPENING", "FLOOD");
    const std::vector<float> total = e2e::minute_series(tov, dam + "/FLOW-TOTAL", "FLOOD");
    const std::vector<float> above =
        e2e::minute_series(tov, "/Willow Creek Main/1600/FLOW", "Flood");
    ZCLOSE(tov);
    for (const auto* v : {&pool, &a, &b, &total, &above}) ASSERT_EQ(v->size(), 1441u);

    // The hand answer: each minute's step moves the opening by half a foot up when the pool
    // stood at or above 103 ft at the step's start, down when at or below 102.5 ft, held
    // between 0 and 6 ft.
    double open = 1;
    double highest = 0;
    int raised = 0, lowered = 0;
    EXPECT_FLOAT_EQ(a[0], 1) << "the initial opening";
    for (std::size_t k = 1; k < pool.size(); ++k) {
        if (pool[k - 1] >= 103) {
            open += 0.5;
            ++raised;
        } else if (pool[k - 1] <= 102.5) {
            open -= 0.5;
            ++lowered;
        }
        open = std::clamp(open, 0.0, 6.0);
        ASSERT_NEAR(a[k], open, 1e-5) << k << " min, pool " << pool[k - 1];
        ASSERT_EQ(b[k], a[k]) << k << " min";
        highest = std::max(highest, double(a[k]));
        // The dam passes what reaches it (see the example's run).
        EXPECT_NEAR(total[k], above[k], 0.01 * above[k] + 1) << k << " min";
    }
    // The sluices open from their initial foot as the pool stands high, the flood holds them
    // fully open, and the falling pool closes them again until it rests between the levels.
    EXPECT_GT(raised, 12);
    EXPECT_GT(lowered, 12);
    EXPECT_EQ(highest, 6);
    EXPECT_LE(a.back(), 3);
    EXPECT_GT(pool.back(), 102.5);
    EXPECT_LT(pool.back(), 103);
}

// The mill dam named "UNGAGED" is held to an observed flow series: the dam passes the series,
// its output record reports it as the total and has no value for what the dam did not compute
// (weir and sluice flows), while its sluices report their openings.
TEST(UnsteadyInline, ADamHeldToObservedFlowsReportsNoComputedParts) {
    fixture::Model m = examples::mill_dam_flood();
    m.reaches[0].nodes[3].name = "UNGAGED";
    m.unsteady.gate_operations.clear();
    fixture::InteriorHydrograph h;
    h.node = 4;
    h.flow = true;
    // The creek at its base flow, which the dam passes on: the pool keeps its level.
    m.reaches[0].upstream.unsteady.series = {{0, 600}, {24, 600}};
    h.series = {{0, 600}, {24, 600}};
    m.unsteady.interior = {h};
    const test_run::RunDir dir("uns_mill_dam_observed");
    const Stored s = run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;

    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const auto series =
        e2e::stored_series(dir.path(), quarter_series, "FLOOD",
                           {dam + "/FLOW-TOTAL", dam + "/FLOW-WEIR", dam + " SLUICE A/FLOW-GATE",
                            dam + " SLUICE A/GATE OPENING"});
    ASSERT_EQ(series.size(), 4u) << "the Tov file does not open";
    for (const auto& v : series) ASSERT_EQ(v.size(), 97u);
    const std::vector<float>&total = series[0], &weir = series[1], &gate = series[2],
          &opening = series[3];
    for (std::size_t k = 1; k < total.size(); ++k) {
        const double t = k / 4.0;
        EXPECT_NEAR(total[k], at(h.series, t), 0.01) << t << " h";
        EXPECT_EQ(weir[k], -901.0f) << t << " h";
        EXPECT_EQ(gate[k], -901.0f) << t << " h";
        EXPECT_EQ(opening[k], 1.0f) << t << " h";
    }
}

// Two ponds in series, each held by a level weir crest 100 ft long between vertical abutments
// (coefficient 3.0): the upper at 105 ft over a bed at 100 ft, the lower at 95 ft over a bed at
// 90 ft, spilling onto the steep channel. The upper crest spills freely into the lower pond. A
// constant inflow holds each pond where its weir passes it.
constexpr int UPPER_DAM = 4;
constexpr double LOWER_CREST = 95;

fixture::Model two_ponds(double inflow) {
    fixture::Model m = pond({{0, inflow}, {24, inflow}});
    m.title = "Two ponds over level weirs";
    std::vector<fixture::Node>& nodes = m.reaches[0].nodes;
    nodes.clear();
    for (int i = 0; i < 3; ++i)
        nodes.push_back(rectangle(std::to_string(4000 - 500 * i), i < 2 ? 500 : 100, POND_WIDTH,
                                  POND_BED, 0.02));
    nodes.push_back(level_crest("2950", CREST));
    for (int i = 0; i < 3; ++i)
        nodes.push_back(rectangle(std::to_string(2900 - 500 * i), i < 2 ? 500 : 100, POND_WIDTH,
                                  LOWER_CREST - 5, 0.02));
    nodes.push_back(level_crest("1850", LOWER_CREST));
    for (int i = 0; i < 3; ++i)
        nodes.push_back(
            rectangle(std::to_string(1800 - 500 * i), i < 2 ? 500 : 0, 100, 85 - 5.0 * i, 0.035));
    m = examples::geometry_variant(m);
    m.geometry_only = false;
    m.flow_file = true;
    m.unsteady_run = true;
    m.unsteady.end = "01JAN2024 1200";
    m.unsteady.hydrograph_interval = "15MIN";
    m.unsteady.hydrograph_nodes = {3, 7};
    return m;
}

// The flow a level crest passes at a head over it by the weir equation.
double crest_flow(double coefficient, double head) {
    return coefficient * CREST_LENGTH * std::pow(std::max(head, 0.0), 1.5);
}

// The rule line of an operand: the row's value A x^P + B with x the value of row ROW (0: x = 0,
// the operand is B).
std::string rule_operand(double A, int row, double B) {
    return rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, A, row > 0, double(row),
                      false, 0.0, false, 0.0, true, B);
}
// The rule line of a row's variable: its kind, name and node.
std::string rule_variable(const std::string& kind, const std::string& name, int node) {
    return rt::format("(A32,A32,2I8,A12)", fixture::rule_field(kind, 32),
                      fixture::rule_field(name, 32), 0, node, fixture::rule_field("", 12));
}

// Rules of the structure at NODE that set its weir value NAME to A h + B once the run is past
// FROM hours (h the hour of the simulation): row 1 reads the hour, row 2 compares it with FROM
// and goes on to row 3, which sets the value, only when it is past.
fixture::OperationRules weir_rules(int node, const std::string& name, double from, double A,
                                   double B) {
    fixture::OperationRules rules;
    rules.node = node;
    rules.rows = 3;
    rules.lines = {
        rt::format("(4X,A4,2I8,6L8,A)", "   1", 2, 2, false, true, false, false, false, false, ""),
        rule_variable("Time", "Hour of Simulation", 0),
        rt::format("(3L8)", true, false, false),
        rt::format("(4X,A4,2I8,6L8,A)", "   2", 3, 0, false, false, false, true, false, false, ""),
        rt::format("(2I8)", 2, 0),
        fixture::rule_operand_from_row(1),
        rt::format("(8X,I8)", 3), // greater than
        rule_operand(1, 0, from),
        fixture::rule_row_header("   3", 0, 0, false, true),
        rule_variable("Inline Structures", name, node),
        rule_operand(A, A != 0 ? 1 : 0, B),
    };
    return rules;
}

// A rule that sets the upper weir's coefficient or its minimum elevation for weir flow from the
// third hour on: the upper dam passes, at every stored time, what the weir equation gives at the
// upper pond's stage with the stored values before and with the rule's value after; the lower
// dam, whose weir holds the same values and has no rules, passes it by them throughout. The
// ponds end where their weirs pass the inflow, the upper one by the rule's value.
TEST(UnsteadyInline, RulesSetAWeirsCoefficientOrLowestElevationForTheStepsTheyHold) {
    constexpr double Q = 600, FROM = 3;
    const double stored_head = std::pow(Q / (WEIR_C * CREST_LENGTH), 2.0 / 3.0);
    const struct Case {
        const char* what;
        const char* name;
        double value;
        double coefficient; // the upper weir's once the rule holds
        double lowest;      // the lowest energy at which it passes flow then
        double held;        // the upper pond's stage at the end
    } cases[] = {
        {"a coefficient", "Weir.Coefficient", 2.0, 2.0, CREST,
         CREST + std::pow(Q / (2.0 * CREST_LENGTH), 2.0 / 3.0)},
        // Above the stage at which the crest passes the inflow: the pond rises to it, and then
        // stands there, the weir passing its flow over the whole head above the crest in the
        // steps that start above that elevation, and nothing in the others.
        {"a minimum elevation", "Weir.Minimum Elev for Weir FLow", 106.7, WEIR_C, 106.7, 106.7},
    };
    for (const Case& c : cases) {
        fixture::Model m = two_ponds(Q);
        m.unsteady.rule_sets = {weir_rules(UPPER_DAM, c.name, FROM, 0, c.value)};
        const test_run::RunDir dir("uns_inline_weir_rules");
        const Stored s = run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << c.what << s.unsteady.out << s.ombrel.out;
        // The upper weir's flow changes suddenly when the rule takes hold.
        EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.1) << c.what;

        const std::string a = "/POND CREEK DAM/";
        const auto series = e2e::stored_series(dir.path(), quarter_series, "ROUTING",
                                               {a + "3000/STAGE", a + "1900/STAGE",
                                                a + "2950 INL STRUCT/FLOW-TOTAL",
                                                a + "1850 INL STRUCT/FLOW-TOTAL"});
        ASSERT_EQ(series.size(), 4u) << c.what << ": the Tov file does not open";
        const std::size_t n = 12 * 4 + 1;
        for (const auto& v : series) ASSERT_GE(v.size(), n) << c.what;
        const std::vector<float>&upper = series[0], &lower = series[1], &upper_q = series[2],
              &lower_q = series[3];
        // A structure's flow is that of the step's last stages, which the 0.01-ft tolerance
        // leaves up to a hundredth of a foot from the solution's: some 1 % of these flows.
        for (std::size_t k = 0; k < n; ++k) {
            const double t = k / 4.0;
            const bool ruled = t > FROM;
            const double C = ruled ? c.coefficient : WEIR_C;
            if (ruled && upper_q[k] > 1) {
                // The energy at which the weir passed its flow: above the rule's elevation.
                const double e = CREST + std::pow(upper_q[k] / (C * CREST_LENGTH), 2.0 / 3.0);
                EXPECT_GT(e, c.lowest) << c.what << ", " << t << " h";
            }
            if (!ruled || c.lowest == CREST || upper_q[k] > 1) {
                const double q = crest_flow(C, upper[k] - CREST);
                EXPECT_NEAR(upper_q[k], q, 0.01 * q + 1) << c.what << ", " << t << " h";
            }
            const double q = crest_flow(WEIR_C, lower[k] - LOWER_CREST);
            EXPECT_NEAR(lower_q[k], q, 0.01 * q + 1) << c.what << ", " << t << " h";
        }
        EXPECT_NEAR(upper[0], CREST + stored_head, 0.01) << c.what;
        EXPECT_NEAR(upper[std::size_t(4 * FROM)], CREST + stored_head, 0.01) << c.what;
        for (std::size_t k = n - 4; k < n; ++k) {
            EXPECT_NEAR(upper[k], c.held, 0.02) << c.what << ", " << k / 4.0 << " h";
            EXPECT_NEAR(lower[k], LOWER_CREST + stored_head, 0.01) << c.what << ", " << k / 4.0;
        }
    }
}

// Rules reading the solution: the upper weir's coefficient set to 0.5 + 120 dt from the run's
// time step dt in hours, as the step in force or as the previous step's. The upper pond settles
// where the weir equation with that coefficient passes the inflow, for each step.
TEST(UnsteadyInline, RulesReadTheTimeStepOfTheSolution) {
    constexpr double Q = 600;
    const struct Case {
        const char* interval;
        double hours;
        bool previous;
    } cases[] = {{"1MIN", 1 / 60.0, false},
                 {"1MIN", 1 / 60.0, true},
                 {"3MIN", 1 / 20.0, false},
                 {"5MIN", 1 / 12.0, true}};
    for (const Case& c : cases) {
        fixture::Model m = two_ponds(Q);
        m.unsteady.interval = c.interval;
        fixture::OperationRules rules;
        rules.node = UPPER_DAM;
        rules.rows = 2;
        rules.lines = {
            rt::format("(4X,A4,2I8,6L8,A)", "   1", 2, 2, false, true, false, false, false, false,
                       ""),
            rule_variable("Solution", "Time Step", 0),
            rt::format("(8L8,2F8.0)", !c.previous, false, false, false, false, false, false,
                       c.previous, 0.0, 0.0),
            fixture::rule_row_header("   2", 0, 0, false, true),
            rule_variable("Inline Structures", "Weir.Coefficient", UPPER_DAM),
            rule_operand(120, 1, 0.5),
        };
        m.unsteady.rule_sets = {rules};
        const test_run::RunDir dir("uns_inline_weir_time_step");
        const Stored s = run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << c.interval << s.unsteady.out << s.ombrel.out;
        const auto series = e2e::stored_series(
            dir.path(), quarter_series, "ROUTING",
            {"/POND CREEK DAM/3000/STAGE", "/POND CREEK DAM/2950 INL STRUCT/FLOW-TOTAL"});
        ASSERT_EQ(series.size(), 2u) << c.interval << ": the Tov file does not open";
        for (const auto& v : series) ASSERT_GE(v.size(), 49u) << c.interval;
        const std::vector<float>&upper = series[0], &flow = series[1];
        const double C = 0.5 + 120 * c.hours;
        EXPECT_NEAR(upper[48], CREST + std::pow(Q / (C * CREST_LENGTH), 2.0 / 3.0), 0.01)
            << c.interval;
        EXPECT_NEAR(flow[48], Q, 0.01 * Q) << c.interval;
    }
}

// A value the weir cannot take is refused: a fixed one when the rules are read, before the run
// starts, and one the rules compute when they set it, naming the row and the value.
TEST(UnsteadyInline, RulesSettingAWeirValueItCannotTakeStopTheRun) {
    const std::string read = "Error in the operation rules of the inline structure\n"
                             "at river station 2950 of Pond Creek Dam:\n";
    fixture::OperationRules no_value =
        weir_rules(UPPER_DAM, "Weir.Minimum Elev for Weir FLow", 3, 0, 0);
    // 0 to the power -1 has no value.
    no_value.lines.back() = rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, 1.0,
                                       false, 0.0, false, 0.0, true, -1.0, false, 0.0);
    fixture::OperationRules nan = weir_rules(UPPER_DAM, "Weir.Coefficient", 3, 0, 0);
    std::string& operand = nan.lines.back();
    operand.replace(operand.size() - 8, 8, "     NaN");
    const struct Case {
        const char* what;
        fixture::OperationRules rules;
        std::string message, ending; // the line that says why starts and ends so
    } cases[] = {
        {"a negative coefficient", weir_rules(UPPER_DAM, "Weir.Coefficient", 3, 0, -1),
         read + "row 3 sets \"Weir.Coefficient\" to -1", ", which is not a positive coefficient"},
        {"a coefficient of 0", weir_rules(UPPER_DAM, "Weir.Coefficient", 3, 0, 0),
         read + "row 3 sets \"Weir.Coefficient\" to 0", ", which is not a positive coefficient"},
        // The rules reader takes no text for a number that is not one.
        {"a coefficient written NaN", nan,
         " An error occured while reading rules\n model.u01\n Operation rule set 1, of the "
         "structure at river station 2950 in reach Dam\n Review your data at this location for "
         "completeness and consistency\n The value 'NaN' in record ",
         ", columns 81-88"},
        {"an elevation without value", no_value,
         read + "row 3 sets \"Weir.Minimum Elev for Weir FLow\" to 3.4e+38",
         ", which is not a number"},
        // 2.5 - h reaches 0 at two and a half hours, when the run has started.
        {"a coefficient the rules compute", weir_rules(UPPER_DAM, "Weir.Coefficient", 1, -1, 2.5),
         " The operation rules of the inline structure at river station 2950 in reach Dam\n"
         " Row 3 set \"Weir.Coefficient\" to ",
         ", which is not a positive coefficient"},
    };
    for (const Case& c : cases) {
        fixture::Model m = two_ponds(600);
        m.unsteady.rule_sets = {c.rules};
        const test_run::RunDir dir("uns_inline_weir_rules_refused");
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path())) << c.what;
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.preprocessed()) << c.what << r.fendle.out;
        ASSERT_TRUE(r.unsteady.exited) << c.what;
        EXPECT_NE(r.unsteady.status, 0) << c.what;
        const std::size_t at = r.unsteady.out.find(c.message);
        ASSERT_NE(at, std::string::npos) << c.what << r.unsteady.out;
        const std::size_t end = r.unsteady.out.find('\n', at + c.message.size() - 1);
        const std::string line = r.unsteady.out.substr(at, end - at);
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.ending.size())), c.ending)
            << c.what << r.unsteady.out;
    }
}

// The mill dam as a navigation dam working on its pool: its two sluices (6 ft, half a foot a
// minute) move together by the dam's setting, raising when the pool reaches 105.0 ft and
// lowering when it falls to 104.4 ft, each time to pass a tenth more or less than comes in. A
// slowly rising creek (600 to 1500 cfs over the day) is passed with the pool in its band, and
// the setting never moves faster than the sluices' rate allows in a one-minute step.
TEST(UnsteadyInline, ANavigationDamHoldsItsPoolInItsBand) {
    fixture::Model m = mill_dam_by_minute();
    m.unsteady.gate_operations.clear();
    m.reaches[0].upstream.unsteady.series = {{0, 600}, {24, 1500}};
    fixture::GateLimits g;
    g.opening_rate = g.closing_rate = 0.5;
    g.max_opening = 6;
    g.opening = 1;
    m.unsteady.gate_operations = {{4, {}, {g, g}}};
    const double levels[9] = {110, 106, 105.0, 104.9, 104.7, 104.5, 104.4, 104.2, 104.0};
    m.unsteady.navigation_dams = {examples::pool_navigation_dam(4, 1.0 / 3, levels)};
    const test_run::RunDir dir("uns_mill_dam_navigation");
    const Stored s = run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);

    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const auto series =
        e2e::stored_series(dir.path(), e2e::minute_series, "FLOOD",
                           {"/WILLOW CREEK MAIN/1600/STAGE", dam + " SLUICE A/GATE OPENING",
                            dam + " SLUICE B/GATE OPENING"});
    ASSERT_EQ(series.size(), 3u) << "the Tov file does not open";
    for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
    const std::vector<float>&pool = series[0], &a = series[1], &b = series[2];
    float low = 200, high = 0;
    double moved = 0;
    for (std::size_t k = 1; k < pool.size(); ++k) {
        // The setting in groups: a group opens fully before the next moves.
        const double g0 = (a[k - 1] + b[k - 1]) / 6, g1 = (a[k] + b[k]) / 6;
        ASSERT_LE(std::fabs(g1 - g0), 0.5 / 6 + 1e-5) << k << " min";
        ASSERT_TRUE(b[k] == 0 || a[k] == 6) << k << " min";
        moved += std::fabs(g1 - g0);
        // After the first hour, in which the dam finds the setting for the creek's flow.
        if (k >= 60) {
            low = std::min(low, pool[k]);
            high = std::max(high, pool[k]);
        }
    }
    std::printf("pool %.3f to %.3f ft, setting moved %.2f groups\n", low, high, moved);
    EXPECT_GE(low, 104.4 - 0.05);
    EXPECT_LE(high, 105.0 + 0.05);
    EXPECT_GT(a.back() + b.back(), a[60] + b[60]) << "the dam opens with the rising creek";
}

// A structure example of the creek at one flow: its own steady profile, and an unsteady run of
// an hour at that flow whose initial conditions come from the backwater. The run's rating-curve
// families are finer than the examples' (40 points on the free-flow curve, 40 curves of 40 points):
// the headwater between two curves or points is interpolated, and the examples' 20 points and 8
// curves leave up to a tenth of a foot there.
fixture::Model at_flow(fixture::Model m, double q) {
    m.profiles = {{"Initial", {{q, 1}}}};
    return m;
}
fixture::Model unsteady_at_flow(const fixture::Model& steady, double q) {
    fixture::Model m = examples::unsteady_channel(steady, {{0, q}, {24, q}}, 0.002);
    for (fixture::Node& n : m.reaches[0].nodes)
        if (n.type != fixture::SECTION_NODE) {
            for (int& count : n.crossing.table.i) count = 40;
        }
    m.unsteady.start = "01JAN2024 0000";
    m.unsteady.end = "01JAN2024 0100";
    return m;
}

TEST(UnsteadyInitialConditions, OpeningsTakeTheirUpstreamWaterSurfaceFromTheSteadyAnswers) {
    // Flows away from a kink of the rating (the culvert's road starts to overflow near
    // 1200 cfs, where the free-flow curve's straight pieces cut the corner by 0.07 ft).
    struct Case {
        const char* name;
        fixture::Model model;
        double q;
    } cases[] = {{"bridge", examples::bridge(), 1800},
                 {"culvert", examples::culvert(), 1800},
                 {"multiple opening", examples::multiple_opening(), 600}};
    for (const Case& c : cases) {
        const double q = c.q;
        const fixture::Model steady = at_flow(c.model, q);
        const auto& nodes = steady.reaches[0].nodes;
        int structure = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].type != fixture::SECTION_NODE) structure = int(i) + 1;
        ASSERT_GT(structure, 1) << c.name;
        const e2e::SteadyRun s = e2e::run_steady(STEADY_PROGRAM, steady, "uns_ic_steady");
        ASSERT_TRUE(s.finished()) << c.name << s.result.out;

        const test_run::RunDir dir("uns_ic_opening");
        ASSERT_TRUE(e2e::write_unsteady_model(unsteady_at_flow(steady, q), dir.path()));
        const e2e::UnsteadyRun u = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(u.finished()) << c.name << u.fendle.out << u.unsteady.out;
        const results_test::ResultsFile ic((dir / "model.IC.O01").string());
        ASSERT_TRUE(ic.ok()) << c.name;
        // The section above the structure, and the one below it that the backwater came from.
        for (int node : {structure - 1, structure + 1})
            EXPECT_NEAR(ic.ws(node, 1), s.file.ws(node, 1), 0.02) << c.name << " " << q;
    }
}

// Stage and flow of every section at every step, from the run's HDF5 file.
struct Rows {
    std::vector<double> time; // hours
    std::vector<float> values;
    std::size_t width = 0; // values per row
    int count = 0;
};
Rows read_rows(const std::filesystem::path& file) {
    const std::string series = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
    const hdf_test::File hdf(file.string());
    Rows r;
    if (!hdf.ok()) return r;
    r.time = hdf.doubles(series + "/Time");
    const std::string variables = series + "/Cross Sections/Cross Section Variables";
    r.values = hdf.floats(variables);
    const auto dims = hdf.shape(variables).dims;
    r.width = 1;
    for (std::size_t d = 1; d < dims.size(); ++d) r.width *= std::size_t(dims[d]);
    const auto n = hdf.attribute_ints(series + "/Time", "Number of actual Time Steps");
    r.count = n.empty() ? 0 : n[0];
    return r;
}

// The series to `hours`, then held at its value there for a day.
std::vector<fixture::Pair> held_from(const std::vector<fixture::Pair>& s, double hours) {
    std::vector<fixture::Pair> out;
    for (const fixture::Pair& p : s)
        if (p.a < hours) out.push_back(p);
    const double v = at(s, hours);
    out.push_back({hours, v});
    out.push_back({hours + 24, v});
    return out;
}
// The part of a series from `hours` on, its times from then.
std::vector<fixture::Pair> from(const std::vector<fixture::Pair>& s, double hours) {
    std::vector<fixture::Pair> out;
    for (const fixture::Pair& p : s)
        if (p.a >= hours) out.push_back({p.a - hours, p.b});
    return out;
}

// Models with structures, storage areas and pump stations run whole and stopped at noon: the
// run restarted from the noon restart file ends bit for bit where the whole run ends. Every
// inflow holds its noon value from then on (the pools and the sump still move), so that both
// runs see the same boundaries to the last bit.
// The mill dam's sluices are fully open at noon; at half past four in the afternoon the pool
// is falling through the sluices' band, so that they move in the restarted run (and under
// rules asking the dam for 900 cfs, they are opening towards that flow).
TEST(UnsteadyRestart, ModelsWithStructuresRestartWhereTheyStopped) {
    struct Case {
        const char* name;
        fixture::Model model;
        double hour = 12; // of the restart
        const char *stop = "01JAN2024 1800", *start = "01JAN2024 1200";
        // bytes cut from the end of the restart file: 16, the layout before the file carried
        // the simulation times (its look-back times are then its writer's own, the same here)
        std::size_t cut = 0;
    } cases[] = {
        {"mill dam", examples::mill_dam_flood()},
        {"mill dam sluices", examples::mill_dam_flood(), 16.5, "01JAN2024 2230", "01JAN2024 1630"},
        // the sluices are moving under the dam's rules at half past four
        {"mill dam under rules", examples::mill_dam_under_rules(900, 0.2), 16.5, "01JAN2024 2230",
         "01JAN2024 1630"},
        // the desired flow falls with the rules' count of the steps, which the restarted run
        // takes on from the file
        {"mill dam counting steps", examples::mill_dam_counting_steps(), 16.5, "01JAN2024 2230",
         "01JAN2024 1630"},
        // the desired flow follows the pool's average stage over three hours, whose history the
        // file carries; the rules run at the restarted run's first step as they ran at that
        // step of the whole run (held a step longer, the flow searches part the runs)
        {"mill dam looking back", examples::mill_dam_looking_back(), 16.5, "01JAN2024 2230",
         "01JAN2024 1630"},
        {"mill dam looking back, older file", examples::mill_dam_looking_back(), 16.5,
         "01JAN2024 2230", "01JAN2024 1630", 16},
        {"lake", examples::lake_flood()},
        {"pump", examples::pump_storm()},
        {"levee", examples::levee_flood()}};
    for (Case& c : cases) {
        fixture::Model& m = c.model;
        const double h = c.hour;
        for (fixture::Reach& r : m.reaches)
            for (fixture::ReachEnd* end : {&r.upstream, &r.downstream})
                if (!end->unsteady.series.empty())
                    end->unsteady.series = held_from(end->unsteady.series, h);
        for (fixture::LateralInflow& l : m.unsteady.laterals) l.series = held_from(l.series, h);
        m.unsteady.hdf5 = true;
        m.unsteady.restart = true;
        m.unsteady.restart_time = h;
        m.unsteady.end = c.stop;
        const test_run::RunDir whole("uns_restart_whole");
        ASSERT_TRUE(e2e::write_unsteady_model(m, whole.path()));
        const e2e::UnsteadyRun a = e2e::run_unsteady_in(whole.path());
        ASSERT_TRUE(a.finished()) << c.name << a.fendle.out << a.unsteady.out;
        ASSERT_TRUE(std::filesystem::exists(whole / "model.p01.rst")) << c.name;

        fixture::Model half = m;
        for (fixture::Reach& r : half.reaches)
            for (fixture::ReachEnd* end : {&r.upstream, &r.downstream})
                if (!end->unsteady.series.empty())
                    end->unsteady.series = from(end->unsteady.series, h);
        for (fixture::LateralInflow& l : half.unsteady.laterals) l.series = from(l.series, h);
        half.unsteady.start = c.start;
        half.unsteady.restart = false;
        half.unsteady.hotstart_file = "noon.rst";
        const test_run::RunDir second("uns_restart_half");
        ASSERT_TRUE(e2e::write_unsteady_model(half, second.path()));
        std::string file = e2e::file_text(whole / "model.p01.rst");
        ASSERT_GT(file.size(), c.cut) << c.name;
        file.resize(file.size() - c.cut);
        std::ofstream(second / "noon.rst", std::ios::binary) << file;
        const e2e::UnsteadyRun b = e2e::run_unsteady_in(second.path());
        ASSERT_TRUE(b.finished()) << c.name << b.fendle.out << b.unsteady.out;
        EXPECT_NE(e2e::file_text(second / "model.bco")
                      .find(" Initial conditions read from the file noon.rst."),
                  std::string::npos)
            << c.name;

        const Rows ra = read_rows(whole / "model.p01.HDF5");
        const Rows rb = read_rows(second / "model.p01.HDF5");
        ASSERT_EQ(rb.count, 6 * 60) << c.name;
        ASSERT_GT(ra.count, rb.count) << c.name;
        const std::size_t width = ra.width;
        ASSERT_GT(width, 0u) << c.name;
        ASSERT_EQ(rb.width, width) << c.name;
        for (int i = 0; i < rb.count; ++i) {
            const int j = ra.count - rb.count + i;
            ASSERT_NEAR(ra.time[std::size_t(j)], rb.time[std::size_t(i)] + h, 1e-6) << c.name;
            for (std::size_t k = 0; k < width; ++k) {
                const float va = ra.values[std::size_t(j) * width + k];
                const float vb = rb.values[std::size_t(i) * width + k];
                ASSERT_EQ(va, vb) << c.name << " value " << k << " row " << i;
            }
        }
    }
}

} // namespace

#endif
