// Operation rules: rule-block snippets read by READ_RULE into the rows of one set, with their
// operands, tables and variables, the rules' read errors, and the rule-controlled structure
// record of a set.
#include "input/read_rules.hpp"
#include "read_harness.hpp"
#include "shell/run_summary.hpp"
#include "structure_models.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Node 3 of the model is an inline structure with two gate groups, "Left" and "Right".
constexpr int INLINE_NODE = 3;

// Both groups have two openings and as many centres. The order of the names matters: the tests
// expect "Left" to be group 1, which is also what an unknown name falls back to, and "Right" to be
// group 2.
fixture::Model rules_model() {
    fixture::Node n = structures::structure_node(fixture::INLINE_NODE, "2450", 100);
    fixture::InlineStructure& w = n.inline_structure;
    w.gates = true;
    for (const char* name : {"Left", "Right"}) {
        fixture::Gate g;
        g.name = name;
        g.height = 5;
        g.width = 8;
        g.invert = 95;
        g.openings = 2;
        g.centres = {60, 80};
        w.gate_groups.push_back(g);
    }
    w.section = structures::section(98.5);
    return structures::with_node(structures::reach(), INLINE_NODE, n);
}

// The lines of a rule row, as the writer of the rule block puts them.
std::string header(std::string label, int next_true, int next_false, std::string kinds,
                   std::string name = "") {
    // kinds: C constant, G get, S set, M comparison, A arithmetic, T table.
    auto has = [&](char c) { return kinds.find(c) != std::string::npos; };
    // The label stands in columns 5-8, the two next rows in 9-16 and 17-24, the six kind flags in
    // 25-72 and the name from 73 on. An empty kinds string writes six false flags, which makes a
    // row of no kind.
    return rt::format("(4X,A4,2I8,6L8,A)", label, next_true, next_false, has('C'), has('G'),
                      has('S'), has('M'), has('A'), has('T'), name);
}
// The tests fill this by position, so the order of the fields must stay: {true, 0.5, true, 2}
// gives a and base, and four pairs are needed to reach p. A reordered field would still compile
// and write another operand.
struct Operand {
    bool a_given = false;
    double a = 0;
    bool base_given = false;
    double base = 0;
    bool power_row_given = false;
    double power_row = 0;
    bool p_given = false;
    double p = 0;
    bool b_given = false;
    double b = 0;
};
std::string operand(const Operand& o) {
    // Values are written even when their flag is false, so a 0 is on the line either way. Only
    // with its flag true does a base of 0 count as a row number, which is then refused.
    return rt::format("(8X,L8,F8.2,L8,F8.0,L8,F8.0,L8,F8.2,L8,F8.2)", o.a_given, o.a, o.base_given,
                      o.base, o.power_row_given, o.power_row, o.p_given, o.p, o.b_given, o.b);
}
// Texts start in the first column of their field.
std::string left(std::string s, std::size_t width) {
    // An A edit descriptor sets a text shorter than its field to the right, so the text is padded
    // to the full width beforehand. resize also cuts a text that is too long, which keeps the
    // columns after it in place.
    s.resize(width, ' ');
    return s;
}
std::string variable(std::string kind, std::string name, int copy_to, int node,
                     std::string gate = "") {
    // After the two texts, copy_to stands in columns 65-72, the node in 73-80 and the gate group
    // in 81-92. The warning about a replaced node quotes columns 73-80, so a change of width here
    // breaks that check.
    return rt::format("(A32,A32,2I8,A12)", left(kind, 32), left(name, 32), copy_to, node,
                      left(gate, 12));
}
// The option line of a get variable: selectors 1 and 2, the five look-back modes (past, total,
// average and the two extremes), selector 3 and the window.
std::string options(bool s1, bool s2, bool past = false, double start = 0, double end = 0) {
    // Eight flags fill columns 1-64, so the window's start is in 65-72 and its end in 73-80, the
    // columns that the look-back warning quotes.
    return rt::format("(8L8,2F8.0)", s1, s2, past, false, false, false, false, false, start, end);
}

// An empty stop means that the reading came to its normal end. lines() gives the message of a
// fatal stop alone; another kind of stop yields no lines, so a comparison with an expected message
// still fails.
struct RuleRead {
    std::optional<plat::WorkerStop> stop;
    std::vector<std::string> lines() const {
        if (!stop || stop->outcome != plat::Outcome::FatalStop) return {};
        return stop->lines;
    }
};

// Reads the snippet as the rows of rule set 1, controlling the inline structure at node 3.
RuleRead read_rules(const std::vector<std::string>& snippet, int nrows) {
    // The whole model is read anew for each snippet, before any rule storage is set up, so node 3
    // and its gate groups exist when a rule names them and no rows are left from the case before.
    const auto model = reading::read_model(rules_model());
    EXPECT_TRUE(model.read());
    std::string text;
    for (const std::string& l : snippet) text += l + "\n";
    EXPECT_EQ(reading::open_text(reading::GEOMETRY_UNIT, text, ".rules"), 0);
    ModData& m = MOD_DATA;
    MD_INIT_RULE_SET(1);
    // The row count is also the range that references are held to: with nrows 2, a next row of 3
    // ends the reading.
    m.RULE_SET(1).row_count = nrows;
    m.RULE_SET(1).set_int = INLINE_NODE;
    MD_INIT_RULE_SET_RULE(1);
    MD_INIT_TABLE_VAR(3);
    MD_INIT_RULE_CON();
    RuleRead r;
    // The reading runs inside run_to_stop so that a fatal stop comes back as a value instead of
    // leaving the test. The inputs are closed after it in both cases, ready for the next snippet.
    r.stop = shell_test::run_to_stop(
        [&] { READ_RULE(reading::GEOMETRY_UNIT, 1, INLINE_NODE, 1, nrows, m.RULE_SET(1).rows); });
    reading::close_inputs();
    return r;
}

const RuleRow& row(int i) {
    return MOD_DATA.RULE_SET(1).rows(i);
}

// The reading said, in one warning line, that it took a value otherwise than given: the line
// holds `where` (the record's columns) and `what` (the values and why).
void said(const std::string& where, const std::string& what) {
    // Exactly one line is expected, so a snippet checked with this may hold just one value that is
    // replaced. Several cases of one test call it, which works because the list holds the lines of
    // the latest reading alone.
    const std::vector<std::string>& lines = RUN_SUMMARY::data().said;
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 looks at the start of the line only, so this asks whether the line
    // begins with the text.
    EXPECT_EQ(lines[0].rfind(" Warning: record ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(where), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
}

// The snippet must hold the lines of nrows rows, as the reader goes by that number and not by the
// end of the text. The check runs after the reading and looks at the global store, so it needs no
// captures.
struct Case {
    const char* what;
    std::vector<std::string> snippet;
    int nrows;
    std::function<void()> check;
};

TEST(Rules, RowsOfEveryKindReadTheirLines) {
    const Operand blank{};
    const Case cases[] = {
        {"a row of no kind reads its header alone",
         {header("  10", 2, 2, "", "Start"), header("  20", 0, 0, "C"),
          rt::format("(L8,F8.2,L8,I8,L8,L8)", true, 2.5, false, 0, false, false)},
         2,
         [] {
             EXPECT_TRUE(bool(row(1).no_operation));
             EXPECT_EQ(row(1).name, "Start");
             EXPECT_EQ(row(1).label_number, 10);
             EXPECT_EQ(row(1).next_true, 2);
             // The constant line holds three pairs of flag and value: real, integer and logical.
             // Here only the first flag is true.
             EXPECT_EQ(row(2).value, Real(2.5));
             EXPECT_TRUE(bool(row(2).real_constant));
             // The row number is the place in the set, 2, although the label is 20. Next rows and
             // base rows refer to places, not labels.
             EXPECT_EQ(row(2).row_number, 2);
         }},
        {"a label of four blanks is row label 0",
         {header("", 0, 0, "C"),
          rt::format("(L8,F8.2,L8,I8,L8,L8)", false, 0.0, true, 7, true, true)},
         1,
         [] {
             EXPECT_EQ(row(1).label_number, 0);
             // Integer and real constants share the value field, and the integer flag tells them
             // apart. The logical pair on the same line is kept separately in result.
             EXPECT_EQ(row(1).value, Real(7)) << "an integer constant";
             EXPECT_TRUE(bool(row(1).integer));
             EXPECT_TRUE(bool(row(1).result)) << "a logical constant";
         }},
        {"a set row reads its variable lines and one operand line, no count line",
         {header("   1", 2, 0, "S"), variable("Inline Structures", "Gate.Opening", 0, 77, "Right"),
          operand({true, 0.5, true, 2}), header("   2", 0, 0, "")},
         2,
         [] {
             const RuleRow& r = row(1);
             // The variable line names node 77, but a set row can act only on the structure of its
             // own set, so 3 is stored and the change is reported.
             EXPECT_EQ(r.object_node, INLINE_NODE) << "the set's structure, not the node read";
             said(", columns 73-80 of ", ", row 1 of a rule set: the node 77 is taken as 3, the "
                                         "structure its rule set operates");
             // The header gives no name, so the row takes the variable's name followed by the gate
             // group.
             EXPECT_EQ(r.name, "Gate.Opening Right");
             EXPECT_EQ(r.n_operand, 1);
             EXPECT_TRUE(bool(r.kind_arithmetic));
             EXPECT_EQ(r.coef(1), Real(0.5));
             // The base refers to row 2 of the set, so the snippet needs a second row even though
             // that row does nothing.
             EXPECT_EQ(r.base_row(1), 2);
             EXPECT_TRUE(bool(r.uses_variable));
             const RuleVar& v = MOD_DATA.RULE_VAR(r.var_link);
             EXPECT_TRUE(bool(v.inline_gate_var(6))) << "Gate.Opening";
             // "Right" is the second group of the model. The structure number in the next check
             // counts inline structures, so it is 1 although the node is 3.
             EXPECT_EQ(v.inline_gate, 2);
             EXPECT_EQ(v.inline_structure, 1);
             // This also shows that the set row took no line too many: had it read a count line,
             // the second header would not have been met as a header.
             EXPECT_TRUE(bool(row(2).no_operation));
         }},
        {"a one-dimensional table reads one group whatever its second count",
         {header("   1", 0, 0, "T"), rt::format("(L8,4I8)", false, 3, 3, 5, 0), "Flows",
          rt::format("(3F8.1)", 1.0, 2.0, 3.0), "Openings", rt::format("(3F8.1)", 0.5, 1.0, 2.0),
          operand(blank), header("   2", 0, 0, "")},
         2,
         [] {
             const RuleRow& r = row(1);
             EXPECT_TRUE(bool(r.kind_table));
             EXPECT_EQ(r.table, 1);
             EXPECT_EQ(r.n_operand, 1);
             // The table line gives the two-dimension flag, the lookup code and the two counts.
             // Code 3 leads to this lookup, and code 1 in the next case to LINEAR.
             EXPECT_TRUE(bool(r.lookup(RULE_LOOKUP::STEP_FROM_LAST)));
             const TableVar& t = MOD_DATA.TABLE_VAR_DATA(1);
             EXPECT_EQ(t.d1, 3);
             // The written 5 must be replaced before the values are read; five groups would take
             // the operand line and the next header for values.
             EXPECT_EQ(t.d2, 1);
             said(", columns 25-32 of ", ", row 1 of a rule set: the table's second count 5 is "
                                         "taken as 1, as the table has one dimension");
             EXPECT_EQ(t.values(3, 1, 1), Real(2));
             EXPECT_EQ(t.axis1(2), Real(2));
         }},
        {"a two-dimensional table reads both axes and a group per column",
         {header("   1", 0, 0, "T"), rt::format("(L8,4I8)", true, 1, 2, 3, 0), "Stages",
          rt::format("(2F8.1)", 100.0, 101.0), "Flows", rt::format("(3F8.1)", 10.0, 20.0, 30.0),
          "Values", rt::format("(2F8.1)", 1.0, 2.0), rt::format("(2F8.1)", 3.0, 4.0),
          rt::format("(2F8.1)", 5.0, 6.0), operand(blank), operand(blank)},
         1,
         [] {
             // One operand is read for each dimension, with no count line, hence the two operand
             // lines that close the snippet.
             EXPECT_EQ(row(1).n_operand, 2);
             EXPECT_TRUE(bool(row(1).lookup(RULE_LOOKUP::LINEAR)));
             const TableVar& t = MOD_DATA.TABLE_VAR_DATA(1);
             EXPECT_EQ(t.d2, 3);
             EXPECT_EQ(t.axis2(3), Real(30));
             // Each value line runs along the first axis and belongs to one entry of the second:
             // the third line is 5, 6, and its second value is 6.
             EXPECT_EQ(t.values(2, 3, 1), Real(6));
         }},
        {"arithmetic reads an operator line between operands",
         {header("   1", 0, 0, "A"), rt::format("(2I8)", 3, 0), operand({true, 2}),
          rt::format("(4L8)", true, false, false, false),
          operand({false, 0, false, 0, false, 0, true, 2}),
          rt::format("(4L8)", false, false, false, true),
          operand({false, 0, false, 0, false, 0, false, 0, true, 9})},
         1,
         [] {
             const RuleRow& r = row(1);
             EXPECT_EQ(r.n_operand, 3);
             // Operator 1 stands between operands 1 and 2, operator 2 between 2 and 3. The first
             // of the four flags on the line means add and the fourth divide.
             EXPECT_TRUE(bool(r.op(RULE_OP::ADD, 1)));
             EXPECT_TRUE(bool(r.op(RULE_OP::DIVIDE, 2)));
             EXPECT_EQ(r.coef(1), Real(2));
             EXPECT_EQ(r.power(2), Real(2));
             EXPECT_EQ(r.offset(3), Real(9));
             EXPECT_TRUE(bool(r.value_given)) << "the last operand decides";
         }},
        {"a comparison of four operands reads them with its comparisons and join",
         {header("   1", 0, 0, "M"), rt::format("(2I8)", 4, 0), operand(blank),
          rt::format("(8X,I8)", 6), operand(blank), rt::format("(L8)", true), operand(blank),
          rt::format("(8X,I8)", 7), operand(blank)},
         1,
         [] {
             // Operands 1 and 2 form the first comparison, 3 and 4 the second, and the logical
             // line between the pairs says how they are joined; true means or.
             const RuleRow& r = row(1);
             EXPECT_TRUE(bool(r.compare(1)));
             EXPECT_TRUE(bool(r.compare(2)));
             // Code 6 sets less and greater without equal, which together mean not equal. Code 7
             // sets none of the three, yet its comparison is still marked as present.
             EXPECT_TRUE(bool(r.less(1)) && bool(r.greater(1)) && !r.equal(1)) << "code 6";
             EXPECT_FALSE(bool(r.less(2)) || bool(r.greater(2)) || bool(r.equal(2))) << "code 7";
             EXPECT_TRUE(bool(r.join_or));
             EXPECT_FALSE(bool(r.join_and));
         }},
        {"an operand line with every field blank",
         {header("   1", 0, 0, "A"), rt::format("(2I8)", 1, 0), ""},
         1,
         [] {
             const RuleRow& r = row(1);
             // A factor of 1, a power of 1 and an offset of 0 change nothing, so fields left blank
             // are neutral. The operand counts as present although no value was given for it.
             EXPECT_EQ(r.coef(1), Real(1));
             EXPECT_EQ(r.power(1), Real(1));
             EXPECT_EQ(r.offset(1), Real(0));
             EXPECT_TRUE(bool(r.operand_present(1)));
             EXPECT_TRUE(bool(r.no_value_given));
             EXPECT_FALSE(bool(r.value_given));
         }},
        {"a cross section's stage at the last computed time is read directly",
         {header("   1", 0, 0, "G"), variable("Cross Sections", "WS Elevation", 0, 2),
          options(true, false), header("   2", 0, 0, "G"), variable("Cross Sections", "Flow", 0, 2),
          options(false, true)},
         2,
         [] {
             // With selector 1 set, the stage needs no variable: the link is -1 and no number is
             // used up. The second row sets selector 2 instead, so it does get a variable, and
             // that one is number 1.
             EXPECT_TRUE(bool(row(1).direct_stage));
             EXPECT_FALSE(bool(row(1).uses_variable));
             EXPECT_EQ(row(1).var_link, -1);
             EXPECT_EQ(MOD_DATA.rule_var_count, 1) << "only the second row adds a variable";
             EXPECT_FALSE(bool(row(2).direct_flow));
             EXPECT_EQ(row(2).var_link, 1);
             const RuleVar& v = MOD_DATA.RULE_VAR(1);
             EXPECT_TRUE(bool(v.xs(2)));
             EXPECT_TRUE(bool(v.xs_level(2)));
             EXPECT_EQ(v.object_node, 2);
         }},
        {"a gate variable whose group is not named takes group 1",
         {header("   1", 0, 0, "G"),
          variable("Inline Structures", "Gate.Flow", 0, INLINE_NODE, "Middle"),
          options(true, false)},
         1,
         [] { EXPECT_EQ(MOD_DATA.RULE_VAR(1).inline_gate, 1); }},
        {"a past value's window ends now and the variable keeps a look-back record",
         {header("   1", 0, 0, "G"),
          variable("Inline Structures", "Structure.Total Flow", 0, INLINE_NODE),
          options(false, true, true, 12, 6)},
         1,
         [] {
             const RuleVar& v = MOD_DATA.RULE_VAR(1);
             EXPECT_TRUE(bool(v.mode(RULE_MODE::PAST)));
             // The start of 12 is kept, while the end of 6 is replaced by 0 and reported, because
             // a past value looks back from the present.
             EXPECT_EQ(v.window(1), Real(12));
             EXPECT_EQ(v.window(2), Real(0));
             said(", columns 73-80 of ", ", row 1 of a rule set: the look-back window's end 6 is "
                                         "taken as 0, now, as a past value");
             EXPECT_TRUE(bool(v.has_lookback));
             EXPECT_TRUE(bool(v.inline_level(1)));
             EXPECT_EQ(v.lookback, 1);
             EXPECT_EQ(MOD_DATA.rule_counts.lookbacks, 1);
             EXPECT_TRUE(bool(MOD_DATA.rule_counts.lookback_in_use));
             // The look-back record and the variable point at each other: the variable holds the
             // record's number, and the record holds the row and the variable it serves.
             EXPECT_EQ(MOD_DATA.RULE_LOOKBACK(1).row, 1);
             EXPECT_EQ(MOD_DATA.RULE_LOOKBACK(1).var_link, 1);
             EXPECT_TRUE(bool(v.inline_var(1)));
         }},
        {"a time variable reads its selectors also for a set row",
         {header("   1", 0, 0, "S"), variable("Time", "Hour of Day", 0, 0),
          rt::format("(3L8)", false, true, false), operand(blank)},
         1,
         [] {
             const RuleVar& v = MOD_DATA.RULE_VAR(1);
             EXPECT_TRUE(bool(v.kind(RULE_KIND::TIME)));
             // The three selectors follow the variable line directly, before the operand. Other
             // set rows have no such line, as the gate opening case above shows. The second
             // selector is true, hence level 2.
             EXPECT_TRUE(bool(v.time(9)));
             EXPECT_TRUE(bool(v.time_level(2)));
         }},
        {"an object kind no reader knows sets no flag and reads no option line",
         {header("   1", 0, 0, "G"), variable("Storage Areas", "WS Elevation", 0, 8),
          header("   2", 0, 0, "")},
         2,
         [] {
             const RuleVar& v = MOD_DATA.RULE_VAR(1);
             // Every kind flag is checked, and the number k names the one that fails. The second
             // row then shows that no option line was expected: its header would otherwise have
             // been read as one.
             for (int k = 1; k <= RULE_KIND::COUNT; ++k) EXPECT_FALSE(bool(v.kind(k))) << k;
             EXPECT_TRUE(bool(row(2).no_operation));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RuleRead r = read_rules(c.snippet, c.nrows);
        // A stop of another kind than fatal gives no lines, so the message asks for the last line
        // only after testing for an empty list.
        ASSERT_FALSE(r.stop.has_value()) << (r.lines().empty() ? "" : r.lines().back());
        c.check();
    }
}

// Most snippets break off right after the line with the fault. That works because the fault is
// found as soon as its line is read; a later check would first run into the end of the text and
// give another message. The row with next row 3 likewise stops before row 2 is looked for.
TEST(Rules, RowsThatCannotBeReadOrReferToNothingEndTheRun) {
    const Operand blank{};
    struct ErrorCase {
        std::vector<std::string> snippet;
        int nrows;
        std::string extra; // the line after the rules' own four
    };
    const ErrorCase cases[] = {
        {{header("  AB", 0, 0, "")}, 1, " The label of row 1 is not a number:   AB"},
        {{header("   1", 0, 0, "A"), rt::format("(2I8)", 5, 0)},
         1,
         " Row 1 gives 5 operands; a row has 1 to 4"},
        {{header("   1", 0, 0, "M"), rt::format("(2I8)", 0, 0)},
         1,
         " Row 1 gives 0 operands; a row has 1 to 4"},
        {{header("   1", 3, 0, "")},
         2,
         " Row 1 gives 3 as the next row when true; the set has rows 1 to 2"},
        {{header("   1", 0, 0, "A"), rt::format("(2I8)", 1, 4), operand(blank)},
         1,
         " Row 1 gives 4 as the row to copy to; the set has rows 1 to 1"},
        {{header("   1", 0, 0, "A"), rt::format("(2I8)", 1, 0), operand({false, 0, true, 0})},
         1,
         " Row 1 gives 0 as a base row; the set has rows 1 to 1"},
        {{header("   1", 0, 0, "T"), rt::format("(L8,4I8)", false, 1, 0, 1, 0)},
         1,
         " Row 1 gives a table of 0 by 1 values; a table needs at least one value along each "
         "axis"},
    };
    for (const ErrorCase& c : cases) {
        const RuleRead r = read_rules(c.snippet, c.nrows);
        // The whole message is compared: its title, two blank lines, the review line and the line
        // special to the case, with blanks at its end cut off.
        EXPECT_EQ(r.lines(),
                  (std::vector<std::string>{" An error occured while reading rules", "", "",
                                            std::string(REVIEW_LINE),
                                            c.extra.substr(0, c.extra.find_last_not_of(' ') + 1)}))
            << c.snippet[0];
    }
    // A file that ends inside a row.
    const RuleRead r = read_rules({header("   1", 0, 0, "C")}, 1);
    // The header promises a constant, but no line follows. The size is asserted first because the
    // next check takes the fifth line.
    ASSERT_EQ(r.lines().size(), 5u);
    // The 41 characters are the fixed beginning of the line; what follows depends on the record
    // and is left out of the comparison.
    EXPECT_EQ(r.lines()[4].substr(0, 41), " The input file ends before this record: ");
}

TEST(Rules, ASetOnAnInlineStructurePreparesItsRuleControlledRecord) {
    const auto model = reading::read_model(rules_model());
    ASSERT_TRUE(model.read());
    ModData& m = MOD_DATA;
    MD_INIT_RULE_SET(2);
    m.RULE_SET(1).set_int = INLINE_NODE;
    m.RULE_SET(2).set_int = 1; // a cross section: nothing to control
    // Two records are needed, one for each set, so the count is set before MD_INIT_RULE_CON is
    // called.
    m.size.RULE_CON = 2;
    MD_INIT_RULE_CON();
    READ_RULE_CON_INIT(reading::GEOMETRY_UNIT, m.RULE_SET(1), m.RULE_CON_DATA(1), 1);
    READ_RULE_CON_INIT(reading::GEOMETRY_UNIT, m.RULE_SET(2), m.RULE_CON_DATA(2), 2);
    const RuleConFields& f = m.RULE_CON_DATA(1).F;
    EXPECT_TRUE(bool(f.changed));
    EXPECT_TRUE(bool(f.is_inline));
    EXPECT_EQ(f.n_gate, 2);
    // The structure is numbered among the inline structures, so it is 1 although the set names
    // node 3.
    EXPECT_EQ(f.structure, 1);
    EXPECT_EQ(f.gate(1, 2), 2) << "the group's number of openings";
    // The link is kept on both sides: the record names structure 1, and the structure names record
    // 1 and is marked as rule-controlled. Both have to agree.
    EXPECT_TRUE(bool(m.IW_DATA(1).F.rule_controlled));
    EXPECT_EQ(m.IW_DATA(1).F.rule_con, 1);
    // Set 2 names a cross section, so neither structure flag is set. Its record is still
    // initialised, which shows in the changed flag.
    EXPECT_FALSE(bool(m.RULE_CON_DATA(2).F.is_inline));
    EXPECT_FALSE(bool(m.RULE_CON_DATA(2).F.is_lateral));
    EXPECT_TRUE(bool(m.RULE_CON_DATA(2).F.changed));
}

} // namespace
