// Operation rules driving a lateral structure, run as a user runs them (geometry preprocessor,
// unsteady program, results writer): a sluice through the levee asked by its rules for a set
// flow into the basin passes that flow whenever its opening can reach it, moving no faster than
// its rates allow, and the basin holds what the structure reported; a rule's weir coefficient
// stands for the stored one; rules that could never be obeyed are refused.
#include "runtime/format_io.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr int LEVEE_NODE = 4;  // the lateral structure of the levee example
constexpr double WANTED = 150; // cfs
constexpr double RATE = 0.1;   // ft per minute, opening and closing
constexpr double MAX_OPENING = 4;

// The levee of the example with a sluice in place of its breach, under rules whose row 1 holds
// FLOW and whose row 2 sets it as VARIABLE (of the gate group GROUP_NAME).
fixture::Model ruled_sluice(double flow, const std::string& variable,
                            const std::string& group_name) {
    fixture::Model m = examples::levee_flood();
    m.unsteady.breaches.clear();
    m.unsteady.hydrograph_interval = "1MIN";
    m.reaches[0].nodes[2].lateral.gate_groups = {examples::levee_sluice()};
    // The gate's rates and limits come with a control record; its levels are never met, and
    // under rules they do not act anyway.
    fixture::GateElevationControl c;
    c.open_level = 500;
    c.close_level = 0;
    c.opening_rate = c.closing_rate = RATE;
    c.max_opening = MAX_OPENING;
    c.initial_opening = 0.5;
    c.control_node = 3;
    m.unsteady.gate_operations = {{LEVEE_NODE, {c}}};
    fixture::OperationRules rules;
    rules.node = LEVEE_NODE;
    rules.rows = 2;
    rules.lines = {
        fixture::rule_row_header("   1", 2, 2, true, false),
        rt::format("(L8,F8.2,L8,I8,L8,L8)", true, flow, false, 0, false, false),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Lateral Structures", 32),
                   fixture::rule_field(variable, 32), 0, LEVEE_NODE,
                   fixture::rule_field(group_name, 12)),
        rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, 1.0, true, 1.0, false, 0.0,
                   false, 0.0, false, 0.0),
    };
    m.unsteady.rule_sets = {rules};
    return m;
}

// The sluice asked for its own flow, and the levee for its total flow, which the sluice makes
// up with what the weir passes: at every minute the flow asked for is passed, or it could not
// be: the sluice stands at a limit of its opening, or it moved by its whole rate from the last
// minute's opening. The basin holds what the structure reported.
TEST(LateralRules, ASluiceAskedForAFlowPassesItWithinItsRatesAndLimits) {
    const struct Case {
        const char* what;
        const char* variable;
        const char* group;
        bool total;
        int held; // at least so many minutes
    } cases[] = {{"the sluice's flow", "Gate.Flow (Desired)", "Sluice", false, 400},
                 // the weir passes more than the flow asked for over the flood's peak
                 {"the levee's total flow", "Structure.Total Flow (Desired)", "", true, 150}};
    for (const Case& c : cases) {
        const fixture::Model m = ruled_sluice(WANTED, c.variable, c.group);
        const test_run::RunDir dir("uns_lateral_rules");
        const e2e::Stored s = e2e::run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << c.what << s.unsteady.out << s.ombrel.out;
        const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
        const auto series = e2e::stored_series(
            dir.path(), e2e::minute_series, "BREACH",
            {levee + " Sluice/GATE OPENING", levee + " Sluice/FLOW-GATE", levee + "/FLOW-TOTAL",
             levee + "/FLOW-WEIR", "/STORAGE AREA/North Basin/STAGE"});
        ASSERT_EQ(series.size(), 5u) << "the Tov file does not open";
        for (const auto& v : series) ASSERT_EQ(v.size(), 1441u);
        const std::vector<float>&opening = series[0], &gate = series[1], &total = series[2],
              &weir = series[3], &basin = series[4];

        int held = 0, at_limit = 0, moving = 0;
        for (std::size_t k = 2; k <= 1440; ++k) {
            const double o = opening[k], before = opening[k - 1];
            ASSERT_GE(o, -1e-6) << c.what << ", " << k << " min";
            ASSERT_LE(o, MAX_OPENING + 1e-5) << c.what << ", " << k << " min";
            ASSERT_LE(std::fabs(o - before), RATE + 1e-4) << c.what << ", " << k << " min";
            // The opening is set at the step's first iteration, by the stages the step starts
            // from; the reported flow is that of the step's end: the weir's share of the total
            // is taken at the step's start (the last minute's).
            const double passed = c.total ? total[k] - weir[k] + weir[k - 1] : gate[k];
            if (std::fabs(passed - WANTED) <= 0.03 * WANTED)
                ++held;
            else if (o <= 1e-6 || o >= MAX_OPENING - 1e-5)
                ++at_limit;
            else if (std::fabs(std::fabs(o - before) - RATE) <= 1e-4)
                ++moving;
            else
                ADD_FAILURE() << c.what << ", " << k << " min: opening " << o << " ft passes "
                              << passed << " cfs";
        }
        // The flood rises for hours before even the full opening passes the wanted flow; the
        // sluice then holds it for hours while it closes with the rising head; once the basin
        // stands above the river the flow turns and no opening passes the wanted flow.
        EXPECT_GT(held, c.held) << c.what;
        EXPECT_GT(at_limit, 600) << c.what;
        EXPECT_GT(moving, 0) << c.what;
        // The basin holds what the structure reported (each step's flow at its end).
        const e2e::BasinBalance balance =
            e2e::basin_balance(m.outside_nodes[0].storage.curve, basin, total);
        ASSERT_GT(balance.gained, 10.0) << c.what;
        EXPECT_NEAR(balance.gained, balance.reported, 0.002 * balance.gained) << c.what;
    }
}

// The levee's weir (coefficient 2.0 as stored) under rules whose row 1 holds COEFFICIENT and
// whose row 2 sets it as the weir's coefficient.
fixture::Model levee_weir_under_rules(double coefficient) {
    fixture::Model m = examples::levee_flood();
    m.unsteady.breaches.clear();
    m.unsteady.hydrograph_interval = "1MIN";
    fixture::OperationRules rules;
    rules.node = LEVEE_NODE;
    rules.rows = 2;
    rules.lines = {
        fixture::rule_row_header("   1", 2, 2, true, false),
        rt::format("(L8,F8.2,L8,I8,L8,L8)", true, coefficient, false, 0, false, false),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Lateral Structures", 32),
                   fixture::rule_field("Weir.Coefficient", 32), 0, LEVEE_NODE,
                   fixture::rule_field("", 12)),
        fixture::rule_operand_from_row(1),
    };
    m.unsteady.rule_sets = {rules};
    return m;
}

// A rule that sets the levee weir's coefficient to 2.6 runs the flood as the levee whose weir
// has 2.6 stored: the rule's value stands for the stored one at every step (the run computed
// with the stored 2.0 before).
TEST(LateralRules, ARuleSetsTheWeirsCoefficient) {
    const fixture::Model ruled = levee_weir_under_rules(2.6);
    fixture::Model stored = ruled;
    stored.unsteady.rule_sets.clear();
    stored.reaches[0].nodes[2].lateral.weir.coefficient = 2.6;
    std::vector<std::vector<float>> runs[2];
    for (int k = 0; k < 2; ++k) {
        const test_run::RunDir dir("uns_lateral_weir_rule");
        const e2e::Stored s = e2e::run_chain(k == 0 ? ruled : stored, dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
        runs[k] = e2e::stored_series(dir.path(), e2e::minute_series, "BREACH",
                                     {"/Cottonwood River Main/2400 Lat Struct/FLOW-TOTAL",
                                      "/STORAGE AREA/North Basin/STAGE",
                                      "/Cottonwood River Main/2500/STAGE"});
        ASSERT_EQ(runs[k].size(), 3u) << "the Tov file does not open";
    }
    for (std::size_t v = 0; v < runs[0].size(); ++v) {
        ASSERT_EQ(runs[0][v].size(), 1441u) << v;
        ASSERT_EQ(runs[1][v].size(), 1441u) << v;
        for (std::size_t i = 0; i <= 1440; ++i)
            ASSERT_EQ(runs[0][v][i], runs[1][v][i]) << "series " << v << ", " << i << " min";
    }
    EXPECT_GT(*std::max_element(runs[0][0].begin(), runs[0][0].end()), 100.0f);
}

// Rules that could never be obeyed stop the run before it starts and name the structure, the
// row and what it sets: a gate's flow for a levee without gates, a value no rule sets on a
// lateral structure (its weir's submergence, a result of the run), and a weir coefficient the
// weir cannot take.
TEST(LateralRules, RulesThatCannotBeObeyedAreRefused) {
    fixture::Model gateless = ruled_sluice(WANTED, "Gate.Flow (Desired)", "Sluice");
    gateless.reaches[0].nodes[2].lateral.gate_groups.clear();
    gateless.unsteady.gate_operations.clear();
    fixture::Model submergence = levee_weir_under_rules(2.6);
    submergence.unsteady.rule_sets[0].lines[3] = rt::format(
        "(A32,A32,2I8,A12)", fixture::rule_field("Lateral Structures", 32),
        fixture::rule_field("Weir.Submergence", 32), 0, LEVEE_NODE, fixture::rule_field("", 12));
    const std::string at = "Error in the operation rules of the lateral structure\n"
                           "at river station 2400 of Cottonwood River Main:\n";
    const struct Case {
        const char* what;
        fixture::Model model;
        std::string message;
    } cases[] = {
        {"a gate's flow without gates", gateless,
         at + "row 2 sets \"Gate.Flow (Desired) Sluice\", but the structure has no gate groups\n"},
        {"the weir's submergence", submergence,
         at + "row 2 sets \"Weir.Submergence\", which no rule can set on lateral structures\n"},
        {"a negative weir coefficient", levee_weir_under_rules(-1),
         at + "row 2 sets \"Weir.Coefficient\" to -1, which is not a positive coefficient\n"},
    };
    for (const Case& c : cases) {
        const test_run::RunDir dir("uns_lateral_rules_refused");
        ASSERT_TRUE(e2e::write_unsteady_model(c.model, dir.path())) << c.what;
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.preprocessed()) << c.what << r.fendle.out;
        ASSERT_TRUE(r.unsteady.exited) << c.what;
        EXPECT_NE(r.unsteady.status, 0) << c.what;
        EXPECT_NE(r.unsteady.out.find(c.message), std::string::npos) << c.what << r.unsteady.out;
        EXPECT_TRUE(std::filesystem::exists(dir / "Unsteady_CRASHED")) << c.what;
    }
}

} // namespace

#endif
