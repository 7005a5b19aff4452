// Operation rules driving the gates of inline structures, run as a user runs them (geometry
// preprocessor, unsteady program, results writer): the mill dam asked by its rules for a set
// total flow passes it whenever its sluices can, and otherwise moves them towards the limit
// that comes closest at exactly their rate, never faster; two dams obey rule sets of their own;
// rules that cannot be obeyed stop the run before it starts, saying why.
#include "runtime/format_io.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/results/binary_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr int DAM_NODE = 4;    // the mill dam
constexpr double WANTED = 900; // cfs
constexpr double RATE = 0.2;   // ft per minute, opening and closing: 0.2 ft a one-minute step
constexpr double MAX_OPENING = 6;

// The minute series of the flood run in DIR under the given pathname parts (A, B and C): as
// many as asked, each of a day's minutes and its start, or none when the Tov file cannot be read.
std::vector<std::vector<float>> flood_minutes(const std::filesystem::path& dir,
                                              const std::vector<std::string>& a_b_c) {
    return e2e::stored_series(dir, e2e::minute_series, "FLOOD", a_b_c);
}

TEST(InlineRules, ADamAskedForATotalFlowPassesItOrMovesItsSluicesAtTheirRate) {
    const test_run::RunDir dir("uns_inline_rules");
    const e2e::Stored s = e2e::run_chain(examples::mill_dam_under_rules(WANTED, RATE), dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const auto series =
        flood_minutes(dir.path(), {dam + " SLUICE A/GATE OPENING", dam + " SLUICE B/GATE OPENING",
                                   dam + "/FLOW-TOTAL", dam + "/FLOW-WEIR"});
    ASSERT_EQ(series.size(), 4u);
    const std::vector<float>&a = series[0], &b = series[1], &total = series[2], &weir = series[3];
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

// The mill dam asked by its rules for a flow through Sluice A alone (700 cfs): at every minute
// the sluice passes that flow, or it could not, standing at a limit of its opening or moving by
// its whole rate; Sluice B, under the rules too, keeps its opening.
TEST(InlineRules, ASluiceAskedForAFlowPassesItOrMovesAtItsRate) {
    constexpr double SLUICE_FLOW = 700;
    fixture::Model m = examples::mill_dam_under_rules(SLUICE_FLOW, RATE);
    m.unsteady.rule_sets[0].lines[3] =
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Gate.Flow (Desired)", 32), 0, DAM_NODE,
                   fixture::rule_field("Sluice A", 12));
    const test_run::RunDir dir("uns_inline_rules_sluice");
    const e2e::Stored s = e2e::run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    const std::string dam = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const auto series =
        flood_minutes(dir.path(), {dam + " SLUICE A/GATE OPENING", dam + " SLUICE A/FLOW-GATE",
                                   dam + " SLUICE B/GATE OPENING"});
    ASSERT_EQ(series.size(), 3u);
    const std::vector<float>&a = series[0], &q = series[1], &b = series[2];
    for (const auto* v : {&a, &q, &b}) ASSERT_EQ(v->size(), 1441u);
    int held = 0, at_limit = 0, moving = 0;
    for (std::size_t k = 1; k <= 1440; ++k) {
        const double o = a[k], step = std::fabs(o - a[k - 1]);
        ASSERT_LE(step, RATE + 1e-4) << k << " min";
        ASSERT_EQ(b[k], b[0]) << k << " min";
        // The opening is searched by the stages of the step's start, the flow reported at its
        // end: the search's 1 % and half a percent for the pool's change over the minute.
        if (std::fabs(q[k] - SLUICE_FLOW) <= 0.015 * SLUICE_FLOW)
            ++held;
        else if (o >= MAX_OPENING - 1e-5 && q[k] < SLUICE_FLOW) // fully open, and too little
            ++at_limit;
        else if (std::fabs(step - RATE) <= 1e-4)
            ++moving;
        else
            ADD_FAILURE() << k << " min: opening " << o << " ft passes " << q[k] << " cfs";
    }
    // The base flow's pool cannot feed the sluice's flow even with it fully open; the rising
    // flood's can, and the sluice closes towards it at its rate; the falling pool opens it
    // again, to its limit.
    EXPECT_GT(held, 500);
    EXPECT_GT(at_limit, 100);
    EXPECT_GT(moving, 10);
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
                                        fixture::rule_operand_from_row(1)};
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
    fixture::Model m = examples::mill_dam_under_rules(WANTED, RATE);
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
    const std::string first = "/WILLOW CREEK MAIN/1500 INL STRUCT";
    const std::string second_dam = "/WILLOW CREEK MAIN/800 INL STRUCT";
    const auto series = flood_minutes(dir.path(), {first + " SLUICE A/GATE OPENING",
                                                   second_dam + " SLUICE A/GATE OPENING",
                                                   second_dam + " SLUICE B/GATE OPENING"});
    ASSERT_EQ(series.size(), 3u);
    const std::vector<float>&a1 = series[0], &a2 = series[1], &b2 = series[2];
    for (const auto* v : {&a1, &a2, &b2}) ASSERT_EQ(v->size(), 1441u);
    for (std::size_t k = 0; k <= 1440; ++k) {
        ASSERT_FLOAT_EQ(a2[k], 2) << k << " min";
        ASSERT_FLOAT_EQ(b2[k], 2) << k << " min";
    }
    EXPECT_FLOAT_EQ(*std::max_element(a1.begin(), a1.end()), MAX_OPENING);
    EXPECT_FLOAT_EQ(*std::min_element(a1.begin(), a1.end()), 0);
}

// The mill dam under rules whose row 2 sets the value NAME of the kind KIND in place of its
// desired total flow.
fixture::Model dam_setting(const std::string& kind, const std::string& name) {
    fixture::Model m = examples::mill_dam_under_rules(WANTED, RATE);
    m.unsteady.rule_sets[0].lines[3] =
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field(kind, 32),
                   fixture::rule_field(name, 32), 0, DAM_NODE, fixture::rule_field("", 12));
    return m;
}

// Rules that cannot be obeyed are refused when they are read, before the run starts, naming
// what is wrong: a row going on to a row the set does not have, a desired total flow for a dam
// without sluices, which only gates could pass, openings for sluices that have no operation
// record to hold their rates and limits, and values no rule sets (results of the run, the simple
// connection's coefficients, which the dam's weir does not take from rules, a stage, a name of
// no value), which nothing would obey.
TEST(InlineRules, RulesThatCannotBeObeyedAreRefused) {
    fixture::Model gateless = examples::mill_dam_under_rules(WANTED, RATE);
    gateless.reaches[0].nodes[DAM_NODE - 1].inline_structure.gates = false;
    gateless.reaches[0].nodes[DAM_NODE - 1].inline_structure.gate_groups.clear();
    gateless.unsteady.gate_operations.clear();
    fixture::Model unrecorded = examples::mill_dam_flood();
    unrecorded.unsteady.gate_operations.clear();
    unrecorded.unsteady.rule_sets = {sluice_openings(DAM_NODE, 2.0)};
    struct Case {
        std::string what;
        fixture::Model model;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"a row out of its set",
         examples::mill_dam_under_rules(WANTED, RATE, 7),
         {" An error occured while reading rules\n",
          " Row 1 gives 7 as the next row when true; the set has rows 1 to 2\n"}},
        {"a dam without sluices",
         gateless,
         {"Error in the operation rules of the inline structure\n"
          "at river station 1500 of Willow Creek Main:\n"
          "row 2 sets \"Structure.Total Flow (Desired)\", but the structure has no gate "
          "groups\n"}},
        {"sluices without operation records",
         unrecorded,
         {"Error in the operation rules of the inline structure\n"
          "at river station 1500 of Willow Creek Main:\n"
          "row 2 sets \"Gate.Opening Sluice A\", but its gate group has no gate operation "
          "record\n"}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    const std::string at = "Error in the operation rules of the inline structure\n"
                           "at river station 1500 of Willow Creek Main:\n";
    const std::string none = ", which no rule can set on inline structures\n";
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"Inline Structures", "Weir.Submergence"},
             {"Inline Structures", "Weir.C Simple (Positive)"},
             {"Inline Structures", "Weir.C Simple (Negative)"},
             {"Inline Structures", "Structure.Total Flow"},
             {"Inline Structures", "Weir.Coeficient"},
             {"Cross Sections", "WS Elevation"}})
        all.push_back(
            {name.c_str(), dam_setting(kind, name), {at + "row 2 sets \"" + name + "\"" + none}});
    for (const Case& c : all) {
        const test_run::RunDir dir("uns_inline_rules_refused");
        ASSERT_TRUE(e2e::write_unsteady_model(c.model, dir.path())) << c.what;
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.preprocessed()) << c.what << r.fendle.out;
        ASSERT_TRUE(r.unsteady.exited) << c.what;
        EXPECT_NE(r.unsteady.status, 0) << c.what;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.unsteady.out.find(m), std::string::npos) << c.what << r.unsteady.out;
        EXPECT_TRUE(std::filesystem::exists(dir / "Unsteady_CRASHED")) << c.what;
    }
}

// The mill dam under rules that open Sluice A by a value of the solution: row 1 reads NAME of
// the "Solution" values (of the previous step when PREVIOUS), row 2 sets the sluice's opening to
// 0.5 + FACTOR times it. The sluices move as far as a rule asks within a step.
fixture::Model sluice_by_solution(const std::string& name, bool previous, double factor) {
    fixture::Model m = examples::mill_dam_under_rules(WANTED, 100);
    m.unsteady.binary = true;
    fixture::OperationRules& r = m.unsteady.rule_sets[0];
    r.lines = {
        rt::format("(4X,A4,2I8,6L8,A)", "   1", 2, 2, false, true, false, false, false, false, ""),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Solution", 32),
                   fixture::rule_field(name, 32), 0, 0, fixture::rule_field("", 12)),
        rt::format("(8L8,2F8.0)", !previous, false, false, false, false, false, false, previous,
                   0.0, 0.0),
        fixture::rule_row_header("   2", 0, 0, false, true),
        rt::format("(A32,A32,2I8,A12)", fixture::rule_field("Inline Structures", 32),
                   fixture::rule_field("Gate.Opening", 32), 0, DAM_NODE,
                   fixture::rule_field("Sluice A", 12)),
        rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", true, factor, true, 1.0, false,
                   0.0, false, 0.0, true, 0.5),
    };
    return m;
}

// Rules reading the solution: Sluice A opens, at each minute's step, by the iteration count or
// an error maximum that the previous step ended with (as the computation-level file records
// each step's), or by the present iteration, which for the rules, run before the step's first
// iteration, is 0.
TEST(InlineRules, RulesReadTheSolutionsIterationsAndErrors) {
    const struct Case {
        const char* name;
        bool previous;
        double factor;
        int slot; // of the value in a step's record of the computation-level file; 0: none
    } cases[] = {{"Iteration Number", true, 0.25, 3},
                 {"Iteration Number", false, 0.25, 0},
                 {"WS Error Max", true, 100, 10},
                 {"Flow Error Max", true, 0.5, 11}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + (c.previous ? ", previous step" : "");
        const test_run::RunDir dir("uns_inline_rules_solution");
        const e2e::Stored s =
            e2e::run_chain(sluice_by_solution(c.name, c.previous, c.factor), dir.path());
        ASSERT_TRUE(s.ok()) << what << s.unsteady.out << s.ombrel.out;
        const auto series =
            flood_minutes(dir.path(), {"/WILLOW CREEK MAIN/1500 INL STRUCT SLUICE A/GATE OPENING"});
        ASSERT_EQ(series.size(), 1u) << what;
        const std::vector<float>& opening = series[0];
        ASSERT_EQ(opening.size(), 1441u) << what;
        // The step blocks of the file: the warm-up steps, then one a minute from time 0.
        const binary_test::SlotFile f(dir / "model.hyd01");
        const long first = f.i4(9), length = f.i4(18) - 1;
        ASSERT_EQ((f.slots() - first + 1) / length, 20 + 1440) << what;
        const long at_zero = first + 19 * length;
        ASSERT_EQ(f.r8(at_zero), 0.0) << what;
        std::set<float> values;
        for (long k = 1; k <= 1440; ++k) {
            const long before = at_zero + (k - 1) * length; // the step that ended at k - 1 min
            const float x = c.slot == 0   ? 0.0f
                            : c.slot == 3 ? float(f.i4(before + c.slot - 1))
                                          : f.r4(before + c.slot - 1);
            const float expected = std::clamp(0.5f + float(c.factor) * x, 0.0f, 6.0f);
            ASSERT_NEAR(opening[std::size_t(k)], expected, 1e-5f * expected)
                << what << ", " << k << " min";
            values.insert(x);
        }
        // The values vary from step to step (the present iteration excepted).
        EXPECT_GT(values.size(), c.slot == 0 ? 0u : 1u) << what;
    }
}

} // namespace

#endif
