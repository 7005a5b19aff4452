// Operation rules driving the gates of an inline structure, run as a user runs them (geometry
// preprocessor, unsteady program, results writer): the mill dam asked by its rules for a set
// total flow passes it whenever its sluices can, and otherwise moves them towards the limit
// that comes closest at exactly their rate, never faster; a rule set that cannot be read stops
// the run with the rule reader's message.
#include "runtime/format_io.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr int DAM_NODE = 4;    // the mill dam
constexpr double WANTED = 900; // cfs
constexpr double RATE = 0.2;   // ft per minute, opening and closing: 0.2 ft a one-minute step
constexpr double MAX_OPENING = 6;

// The operand line of a row: its first operand given, as the value (factor 1, power 1).
std::string operand_line() {
    return rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, 1.0, true, 1.0, false,
                      0.0, false, 0.0, false, 0.0);
}

// Rules of the mill dam: row 1 holds FLOW, row 2 asks the structure for it as its desired total
// flow; row 1 goes on to row NEXT.
fixture::OperationRules desired_total(double flow, int next = 2) {
    fixture::OperationRules rules;
    rules.node = DAM_NODE;
    rules.rows = 2;
    rules.lines = {
        fixture::rule_row_header("   1", next, next, true, false),
        rt::format("(L8,F8.2,L8,I8,L8,L8)", true, flow, false, 0, false, false),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Structure.Total Flow (Desired)", 32), 0, DAM_NODE,
                   fixture::rule_field("", 12)),
        operand_line(),
    };
    return rules;
}

// The mill dam's flood at every minute, its two sluices under the rules: their rates and limits
// come with control records whose levels, under rules, do not act.
fixture::Model ruled_mill_dam(const fixture::OperationRules& rules) {
    fixture::Model m = examples::mill_dam_flood();
    m.unsteady.hydrograph_interval = "1MIN";
    fixture::GateElevationControl c;
    c.open_level = 500;
    c.close_level = 0;
    c.opening_rate = c.closing_rate = RATE;
    c.max_opening = MAX_OPENING;
    c.initial_opening = 1;
    c.control_node = 3;
    m.unsteady.gate_operations = {{DAM_NODE, {c, c}, {}}};
    m.unsteady.rule_sets = {rules};
    return m;
}

TEST(InlineRules, ADamAskedForATotalFlowPassesItOrMovesItsSluicesAtTheirRate) {
    const test_run::RunDir dir("uns_inline_rules");
    const e2e::Stored s = e2e::run_chain(ruled_mill_dam(desired_total(WANTED)), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    Ifltab tov;
    int status = -1;
    ZOPEN(tov, (dir / "model.tov").string(), status);
    ASSERT_EQ(status, 0);
    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const std::vector<float> a = e2e::minute_series(tov, dam + " SLUICE A/GATE OPENING", "FLOOD");
    const std::vector<float> b = e2e::minute_series(tov, dam + " SLUICE B/GATE OPENING", "FLOOD");
    const std::vector<float> total = e2e::minute_series(tov, dam + "/FLOW-TOTAL", "FLOOD");
    const std::vector<float> weir = e2e::minute_series(tov, dam + "/FLOW-WEIR", "FLOOD");
    ZCLOSE(tov);
    for (const auto* v : {&a, &b, &total, &weir}) ASSERT_EQ(v->size(), 1441u);

    // No sluice ever moves faster than its rate allows in a one-minute step. At every minute
    // the dam passes the wanted flow, or it could not: then every sluice stands at a limit of
    // its opening, keeps it, or moved by its whole rate, and one of them moved by its whole
    // rate unless both stand at their limits. The search sets the openings by the stages of
    // the step's start, the flow is reported at its end: the weir's share is taken at the
    // start (the previous minute's), and the tolerance is the search's 1 % with half a percent
    // for the sluices' own change over the minute.
    int held = 0, at_limits = 0, moving = 0;
    auto at_limit = [](double o) { return o <= 1e-6 || o >= MAX_OPENING - 1e-5; };
    for (std::size_t k = 1; k <= 1440; ++k) {
        int whole = 0, partial = 0, limits = 0;
        for (const auto* g : {&a, &b}) {
            const double o = (*g)[k], step = std::fabs(o - (*g)[k - 1]);
            ASSERT_GE(o, -1e-6) << k << " min";
            ASSERT_LE(o, MAX_OPENING + 1e-5) << k << " min";
            ASSERT_LE(step, RATE + 1e-4) << k << " min";
            if (std::fabs(step - RATE) <= 1e-4)
                ++whole;
            else if (step > 1e-4 && !at_limit(o))
                ++partial;
            if (at_limit(o)) ++limits;
        }
        const double aimed = total[k] - weir[k] + weir[k - 1];
        const bool passes = std::fabs(aimed - WANTED) <= 0.015 * WANTED;
        if (passes)
            ++held;
        else if (whole > 0)
            ++moving;
        else if (limits == 2)
            ++at_limits;
        else
            ADD_FAILURE() << k << " min: openings " << a[k] << ", " << b[k]
                          << " ft, the dam passes " << total[k] << " cfs";
        // A sluice that moved by less than its rate got what the search asked of it.
        EXPECT_TRUE(partial == 0 || passes) << k << " min: " << aimed << " cfs";
    }
    // The base flow (600 cfs) cannot feed the wanted flow for long: the sluices open fully and
    // draw the pool down; the rising flood is held at the wanted flow while the sluices close,
    // until the weir alone passes more; as the flood recedes they open again and hold it,
    // until even fully open they pass less.
    EXPECT_GT(held, 30);
    EXPECT_GT(moving, 50);
    EXPECT_GT(at_limits, 1000);
}

// Rules of the second dam: row 1 holds OPENING, rows 2 and 3 set it as the opening of its two
// sluices.
fixture::OperationRules sluice_openings(int node, double opening) {
    fixture::OperationRules rules;
    rules.node = node;
    rules.rows = 3;
    auto set_row = [&](const std::string& label, int next, const std::string& sluice) {
        return std::vector<std::string>{fixture::rule_row_header(label, next, next, false, true),
                                        rt::format("(A32,A32,2I8,A12)",
                                                   fixture::rule_field("Inline Structures", 32),
                                                   fixture::rule_field("Gate.Opening", 32), 0, node,
                                                   fixture::rule_field(sluice, 12)),
                                        operand_line()};
    };
    rules.lines = {fixture::rule_row_header("   1", 2, 2, true, false),
                   rt::format("(L8,F8.2,L8,I8,L8,L8)", true, opening, false, 0, false, false)};
    for (const auto& rows : {set_row("   2", 3, "Sluice A"), set_row("   3", 0, "Sluice B")})
        rules.lines.insert(rules.lines.end(), rows.begin(), rows.end());
    return rules;
}

// A model carries a rule set per structure: the mill dam with a second dam like it at 800 ft,
// the first asked for a total flow, the second told to hold its sluices 2 ft open. Each obeys
// its own set: the second dam's sluices stand at 2 ft throughout (they reach it within the
// warm-up steps), while the first dam's move between their limits with the flood.
TEST(InlineRules, TwoDamsFollowRuleSetsOfTheirOwn) {
    fixture::Model m = ruled_mill_dam(desired_total(WANTED));
    constexpr int SECOND_DAM = 7;
    auto& nodes = m.reaches[0].nodes;
    fixture::Node second = nodes[DAM_NODE - 1];
    second.station = "800";
    nodes.insert(nodes.begin() + (SECOND_DAM - 1), second);
    m.unsteady.hydrograph_nodes = {1, 3, 5, 8};
    m.unsteady.gate_operations.push_back(m.unsteady.gate_operations.front());
    m.unsteady.gate_operations.back().node = SECOND_DAM;
    m.unsteady.rule_sets.push_back(sluice_openings(SECOND_DAM, 2.0));
    const test_run::RunDir dir("uns_inline_rules_two_dams");
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    Ifltab tov;
    int status = -1;
    ZOPEN(tov, (dir / "model.tov").string(), status);
    ASSERT_EQ(status, 0);
    const std::string first = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const std::string second_dam = "/WILLOW CREEK MAIN/800 INL STRUCT";
    const std::vector<float> a1 =
        e2e::minute_series(tov, first + " SLUICE A/GATE OPENING", "FLOOD");
    const std::vector<float> a2 =
        e2e::minute_series(tov, second_dam + " SLUICE A/GATE OPENING", "FLOOD");
    const std::vector<float> b2 =
        e2e::minute_series(tov, second_dam + " SLUICE B/GATE OPENING", "FLOOD");
    ZCLOSE(tov);
    for (const auto* v : {&a1, &a2, &b2}) ASSERT_EQ(v->size(), 1441u);
    for (std::size_t k = 0; k <= 1440; ++k) {
        ASSERT_FLOAT_EQ(a2[k], 2) << k << " min";
        ASSERT_FLOAT_EQ(b2[k], 2) << k << " min";
    }
    EXPECT_FLOAT_EQ(*std::max_element(a1.begin(), a1.end()), MAX_OPENING);
    EXPECT_FLOAT_EQ(*std::min_element(a1.begin(), a1.end()), 0);
}

// A rule row that goes on to a row the set does not have is refused when the rules are read,
// before the run starts.
TEST(InlineRules, ARuleRowJumpingOutOfItsSetIsRefused) {
    const test_run::RunDir dir("uns_inline_rules_bad_row");
    ASSERT_TRUE(e2e::write_unsteady_model(ruled_mill_dam(desired_total(WANTED, 7)), dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.preprocessed()) << r.fendle.out;
    ASSERT_TRUE(r.unsteady.exited);
    EXPECT_NE(r.unsteady.status, 0);
    EXPECT_NE(r.unsteady.out.find(" An error occured while reading rules\n"), std::string::npos)
        << r.unsteady.out;
    EXPECT_NE(r.unsteady.out.find(" Row 1 gives 7 as the next row when true; the set has rows 1 "
                                  "to 2\n"),
              std::string::npos)
        << r.unsteady.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "Unsteady_CRASHED"));
}

} // namespace

#endif
