// Operation rules driving the gate of a lateral structure, run as a user runs them (geometry
// preprocessor, unsteady program, results writer): a sluice through the levee asked by its rules
// for a set flow into the basin passes that flow whenever its opening can reach it, moving no
// faster than its rates allow, and the basin holds what the structure reported.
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
// FLOW and whose row 2 asks the sluice (gate group GROUP_NAME) for it.
fixture::Model ruled_sluice(double flow, const std::string& group_name) {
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
                   fixture::rule_field("Gate.Flow (Desired)", 32), 0, LEVEE_NODE,
                   fixture::rule_field(group_name, 12)),
        rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, 1.0, true, 1.0, false, 0.0,
                   false, 0.0, false, 0.0),
    };
    m.unsteady.rule_sets = {rules};
    return m;
}

TEST(LateralRules, ASluiceAskedForAFlowPassesItWithinItsRatesAndLimits) {
    const fixture::Model m = ruled_sluice(WANTED, "Sluice");
    const test_run::RunDir dir("uns_lateral_rules");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const test_child::Result om =
        test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(om.exited && om.status == 0) << om.out;
    Ifltab tov;
    int status = e2e::open_stored_tov(tov, dir.path());
    ASSERT_EQ(status, 0);
    const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
    const std::vector<float> opening =
        e2e::minute_series(tov, levee + " Sluice/GATE OPENING", "BREACH");
    const std::vector<float> gate = e2e::minute_series(tov, levee + " Sluice/FLOW-GATE", "BREACH");
    const std::vector<float> total = e2e::minute_series(tov, levee + "/FLOW-TOTAL", "BREACH");
    const std::vector<float> basin =
        e2e::minute_series(tov, "/STORAGE AREA/North Basin/STAGE", "BREACH");
    ZCLOSE(tov);
    for (const auto* v : {&opening, &gate, &total, &basin}) ASSERT_EQ(v->size(), 1441u);

    // At every minute the sluice either passes the wanted flow, or could not: it is at a limit
    // of its opening, or it moved by its whole rate from the last minute's opening.
    int held = 0, at_limit = 0, moving = 0;
    for (std::size_t k = 2; k <= 1440; ++k) {
        const double o = opening[k], before = opening[k - 1];
        ASSERT_GE(o, -1e-6) << k << " min";
        ASSERT_LE(o, MAX_OPENING + 1e-5) << k << " min";
        ASSERT_LE(std::fabs(o - before), RATE + 1e-4) << k << " min";
        // The opening is set at the step's first iteration, by the stages the step starts
        // from; the reported flow is that of the step's end.
        if (std::fabs(gate[k] - WANTED) <= 0.03 * WANTED)
            ++held;
        else if (o <= 1e-6 || o >= MAX_OPENING - 1e-5)
            ++at_limit;
        else if (std::fabs(std::fabs(o - before) - RATE) <= 1e-4)
            ++moving;
        else
            ADD_FAILURE() << k << " min: opening " << o << " ft passes " << gate[k] << " cfs";
    }
    // The flood rises for hours before even the full opening passes the wanted flow; the sluice
    // then holds it for hours while it closes with the rising head; once the basin stands above
    // the river the flow turns and no opening passes the wanted flow.
    EXPECT_GT(held, 400);
    EXPECT_GT(at_limit, 600);
    EXPECT_GT(moving, 0);
    // The basin holds what the structure reported (each step's flow at its end).
    const e2e::BasinBalance balance =
        e2e::basin_balance(m.outside_nodes[0].storage.curve, basin, total);
    ASSERT_GT(balance.gained, 10.0);
    EXPECT_NEAR(balance.gained, balance.reported, 0.002 * balance.gained);
}

// Rules that ask a levee without gates for a gate's flow could never be obeyed: the run stops
// before it starts and names the structure, the row and what it sets.
TEST(LateralRules, RulesForTheGateOfALeveeWithoutGatesAreRefused) {
    fixture::Model m = ruled_sluice(WANTED, "Sluice");
    m.reaches[0].nodes[2].lateral.gate_groups.clear();
    m.unsteady.gate_operations.clear();
    const test_run::RunDir dir("uns_lateral_rules_no_gate");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.preprocessed()) << r.fendle.out;
    ASSERT_TRUE(r.unsteady.exited);
    EXPECT_NE(r.unsteady.status, 0);
    EXPECT_NE(r.unsteady.out.find("Error in the operation rules of the lateral structure\n"
                                  "at river station 2400 of Cottonwood River Main:\n"
                                  "row 2 sets \"Gate.Flow (Desired) Sluice\", but the structure "
                                  "has no gate groups\n"),
              std::string::npos)
        << r.unsteady.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "Unsteady_CRASHED"));
}

} // namespace

#endif
