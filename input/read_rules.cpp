// Operation rules: the rows of a rule set, their operands, tables and variables, and the
// rule-controlled structure record of a set.
#include "input/read_rules.hpp"

#include "input/read_frame.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/run_summary.hpp"

#include <array>
#include <cmath>
#include <string>

namespace {

constexpr std::string_view RULES_TEXT = " An error occured while reading rules";

// Comparison codes of a comparison line.
constexpr int LESS = 1;
// The two "or equal" codes and NOT_EQUAL have no flag of their own. READ_RULE splits a code into
// less, equal and greater flags, so 2 sets less and equal, while 6 sets less and greater.
constexpr int LESS_EQUAL = 2;
constexpr int GREATER = 3;
constexpr int GREATER_EQUAL = 4;
constexpr int EQUAL = 5;
constexpr int NOT_EQUAL = 6;
// Lookup codes of a table row.
constexpr int LOOKUP_NEAREST = 2;
constexpr int LOOKUP_STEP_FROM_LAST = 3;
// A table line's code is matched against these three values only. Any other number, 0 and 1
// included, selects linear lookup.
constexpr int LOOKUP_STEP_LOWER = 4;

// The names a rule variable recognises, each in the place of its flag.
constexpr std::array<std::string_view, RULE_TIME_VARS> TIME_NAMES = {"Julian Day",
                                                                     "Year",
                                                                     "Month",
                                                                     "Day of Year",
                                                                     "Day of Water Year",
                                                                     "Day of Month",
                                                                     "Day of Week",
                                                                     "Is Weekend?",
                                                                     "Hour of Day",
                                                                     "Minute of Hour",
                                                                     "Second of Minute",
                                                                     "Hour of Day (fractional)",
                                                                     "Hour of Simulation"};
// Position carries the meaning in these name tables: entry i sets flag i + 1 of the matching
// RuleVar array. Inserting or reordering a name moves the flags behind it.
constexpr std::array<std::string_view, RULE_SOLUTION_VARS> SOLUTION_NAMES = {
    "Time Step", "Iteration Number", "WS Error Max", "Flow Error Max", "WS SA Error Max"};
constexpr std::array<std::string_view, RULE_XS_VARS> XS_NAMES = {
    "WS Elevation", "Flow", "WS Change", "Flow Change", "WS Error", "Flow Error"};
// Places of "WS Elevation" and "Flow" in XS_NAMES, counted from 1. They must move with the names,
// because the test for a direct read uses them as flag indexes.
constexpr int XS_WS = 1;
constexpr int XS_FLOW = 2;
// The text is compared with what the input file holds, so the spelling "FLow" has to stay as it
// is.
constexpr std::array<std::string_view, RULE_INLINE_VARS> INLINE_NAMES = {
    "Structure.Total Flow",
    "Structure.Total Flow (Fixed)",
    "Structure.Total Flow (Desired)",
    "Structure.Total Flow Additional",
    "Structure.Total Flow Maximum",
    "Structure.Total Flow Minimum",
    "Structure.Total Gate Flow",
    "Structure.Total Gate Flow Maximum",
    "Structure.Total Gate Flow Minimum",
    "Weir.Flow",
    "Weir.Flow (Maximum)",
    "Weir.Flow (Minimum)",
    "Weir.Coefficient",
    "Weir.Minimum Elev for Weir FLow",
    "Weir.Submergence",
    "Weir.C Simple (Positive)",
    "Weir.C Simple (Negative)"};
// This is not simply a prefix of the inline list. The two agree up to place 13, but
// "Weir.Submergence" is place 14 here and place 15 for inline structures, so a flag index cannot
// be carried from one kind to the other.
constexpr std::array<std::string_view, RULE_LATERAL_VARS> LATERAL_NAMES = {
    "Structure.Total Flow",
    "Structure.Total Flow (Fixed)",
    "Structure.Total Flow (Desired)",
    "Structure.Total Flow Additional",
    "Structure.Total Flow Maximum",
    "Structure.Total Flow Minimum",
    "Structure.Total Gate Flow",
    "Structure.Total Gate Flow Maximum",
    "Structure.Total Gate Flow Minimum",
    "Weir.Flow",
    "Weir.Flow (Maximum)",
    "Weir.Flow (Minimum)",
    "Weir.Coefficient",
    "Weir.Submergence"};
// The ninth gate place is never named.
constexpr std::array<std::string_view, RULE_GATE_VARS> GATE_NAMES = {
    "Gate.Flow",         "Gate.Flow (Fixed)", "Gate.Flow (Desired)",
    "Gate.Flow Maximum", "Gate.Flow Minimum", "Gate.Opening",
    "Gate.Opening Rate", "Gate.Closing Rate", "",
    "Gate.Submergence"};
constexpr std::string_view GATE_PREFIX = "Gate.";

// A rule row that cannot be read ends the run: the first and fourth message lines are the
// rules' own, the second and third keep what they held.
[[noreturn]] void rules_stop(std::string_view extra = {}, std::string_view extra2 = {}) {
    MWR::line(1) = RULES_TEXT;
    MWR::line(4) = REVIEW_LINE;
    int n = 4;
    if (!extra.empty()) MWR::line(++n) = extra;
    if (!extra2.empty()) MWR::line(++n) = extra2;
    MWR_L_ALL(n);
}

// Every read in this file ends up here. A status other than OK goes to rules_stop, so code after a
// read can rely on its values having been read and needs no status check of its own.
void rules_read_list(int unit, std::string_view format, rt::IoList& list) {
    const int status = input_read_status(unit, format, list);
    if (status == rt::IOSTAT_OK) return;
    const FailureLines why = input_failure_lines(unit, status);
    rules_stop(why.first, why.second);
}
// The arguments are the destinations, added to the list in the order given, so they must follow
// the order of the fields in the format.
template <class... Args> void rules_read(int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    rules_read_list(unit, format, list);
}

// A reference to a row of the set: 1..n, or 0 for none where that is allowed.
void check_row(int row, int value, int nrows, bool zero_allowed, std::string_view what) {
    // In a set of 5 rows, 1 to 5 pass, 6 and -1 stop the run, and 0 passes only where the caller
    // lets it mean "none".
    if ((value >= 1 && value <= nrows) || (zero_allowed && value == 0)) return;
    rules_stop(" Row " + std::to_string(row) + " gives " + std::to_string(value) + " as " +
               std::string(what) + "; the set has rows 1 to " + std::to_string(nrows));
}

// The flag of the name among the names, if any.
template <std::size_t N>
void set_name_flag(const std::array<std::string_view, N>& names, const Text<32>& name,
                   Fix1<L4, N>& flags) {
    // A name that matches nothing leaves the flags as they were and raises no error. Empty entries
    // are skipped, so a blank name cannot set the unnamed gate place.
    for (std::size_t i = 0; i < N; ++i)
        if (!names[i].empty() && name == names[i]) flags(int(i) + 1) = true;
}

// The option line of a get variable: the kind's three time-level selectors and the look-back
// modes and window.
void read_options(int unit, Fix1<L4, 3>& level, RuleVar& v) {
    // The third level selector comes after the five modes on the line, not beside the first two.
    // Levels 1 and 2 take columns 1-16, the modes 17-56, level 3 57-64, and the window's start and
    // end 65-80.
    rules_read(unit, "(8L8,2F8.0)", level(1), level(2), v.mode(RULE_MODE::PAST),
               v.mode(RULE_MODE::TOTAL), v.mode(RULE_MODE::AVERAGE), v.mode(RULE_MODE::EXTREME_1),
               v.mode(RULE_MODE::EXTREME_2), level(3), v.window(1), v.window(2));
}

// The structure index of the variable's object node.
int object_structure(int node) {
    const ModData& m = MOD_DATA;
    // The node must lie within both the allocated table and the model's own node count, as the
    // table may be larger than the part in use.
    if (node < 1 || node > m.NODE.size() || node > MOD_READ::data().nodes)
        rules_stop(" The file gives node " + std::to_string(node) +
                   " as the object of a structure variable; the model has nodes 1 to " +
                   std::to_string(MOD_READ::data().nodes));
    return m.NODE(node).kind_index;
}

// The gate group of a gate variable: the last group named like it, else group 1.
int gate_group(const Fix1<GateGroup, GATE_GROUPS_MAX>& gates, int n, const Text<12>& name) {
    // There is no early exit, so later groups win: with groups named A, B, A, asking for A gives
    // 3. The loop stops at GATE_GROUPS_MAX even if the structure's count n is larger.
    int group = 1;
    for (int g = 1; g <= std::min(n, GATE_GROUPS_MAX); ++g)
        if (gates(g).name == name) group = g;
    return group;
}

} // namespace

// Reads the line of operand k: after 8 skipped columns come five pairs of a flag and a value, for
// the coefficient, base row, exponent row, exponent and offset. The caller must have checked that
// k is within the row's operand arrays.
void READ_RULE_EXPRESSION(int unit, RuleRow& row, int k) {
    L4 a_given, base_given, power_row_given, p_given, b_given;
    Real base_row = 0, power_row = 0;
    rules_read(unit, "(8X,L8,F8.0,L8,F8.0,L8,F8.0,L8,F8.0,L8,F8.0)", a_given, row.coef(k),
               base_given, base_row, power_row_given, power_row, p_given, row.power(k), b_given,
               row.offset(k));
    row.base_from_row(k) = base_given;
    row.power_from_row(k) = power_row_given;
    // Row numbers arrive in real fields and are cut to integers, so 7.0 becomes row 7. They count
    // only when the matching from-row flag is set, and READ_RULE checks their range afterwards.
    row.base_row(k) = static_cast<std::int32_t>(base_row);
    row.power_row(k) = static_cast<std::int32_t>(power_row);
    row.operand_present(k) = true;
    // The read has already stored whatever stood in the value fields, even under a false flag.
    // These lines put back the neutral values 1, 1 and 0, the same as READ_RULE's presets.
    if (!a_given) row.coef(k) = 1;
    if (!p_given) row.power(k) = 1;
    if (!b_given) row.offset(k) = 0;
    const bool any = a_given || p_given || b_given || base_given || power_row_given;
    row.value_given = any;
    row.no_value_given = !any;
}

// Reads a variable line and, depending on the kind, one more line, then either marks the row for a
// direct read or appends a RuleVar and links the row to it. `added` tells the caller which
// happened. How many lines are consumed depends on the kind and on get or set, so a change here
// can shift all later reads of the file.
void READ_RULE_VAR_GET(int unit, int row_number, int node, int rule_con, RuleRow& row, bool& added,
                       Text<32>& name) {
    ModData& m = MOD_DATA;
    added = false;

    // 1, 2. The variable line; a set row acts on its set's structure.
    Text<32> kind_name, var_name;
    Text<12> gate_name;
    rules_read(unit, "(A32,A32,2I8,A12)", kind_name, var_name, row.copy_to, row.object_node,
               gate_name);
    const bool get = bool(row.kind_get);
    if (row.kind_set) {
        // The row acts on its set's structure whatever node its line names.
        if (row.object_node != 0 && row.object_node != node)
            RUN_SUMMARY::substituted(RUN_SUMMARY::record_place(rt::unit_record_number(unit), 73, 80,
                                                               input_file_name(unit)) +
                                         ", row " + std::to_string(row_number) + " of a rule set",
                                     "the node", std::to_string(row.object_node),
                                     std::to_string(node), "the structure its rule set operates");
        // This has to come after the message above, which still reports the node from the file,
        // and before the work record and object_structure take the node from the row.
        row.object_node = node;
        name = std::string(var_name.trimmed()) + " " + std::string(gate_name.trimmed());
    }

    // 3. The work record.
    RuleVar v{};
    // Both are cleared before the kind is known; only the direct cross section case further down
    // turns one on.
    row.direct_stage = false;
    row.direct_flow = false;
    v.object_node = row.object_node;
    v.rule_con = rule_con;

    // 4. The object kind and the variable.
    const bool gate_var = var_name.view().substr(0, GATE_PREFIX.size()) == GATE_PREFIX;
    if (kind_name == "Time") {
        v.kind(RULE_KIND::TIME) = true;
        // A time variable has its level line for get and set rows alike, unlike the other kinds,
        // which read an option line only for a get. No look-back modes are read here, so a time
        // variable never asks for a look-back record.
        rules_read(unit, "(3L8)", v.time_level(1), v.time_level(2), v.time_level(3));
        set_name_flag(TIME_NAMES, var_name, v.time);
    } else if (kind_name == "Solution") {
        v.kind(RULE_KIND::SOLUTION) = true;
        if (get) read_options(unit, v.solution_level, v);
        set_name_flag(SOLUTION_NAMES, var_name, v.solution);
    } else if (kind_name == "Cross Sections") {
        v.kind(RULE_KIND::CROSS_SECTION) = true;
        if (get) read_options(unit, v.xs_level, v);
        set_name_flag(XS_NAMES, var_name, v.xs);
    } else if (kind_name == "Inline Structures") {
        v.kind(RULE_KIND::INLINE) = true;
        v.inline_structure = object_structure(row.object_node);
        if (get) read_options(unit, v.inline_level, v);
        set_name_flag(INLINE_NAMES, var_name, v.inline_var);
        // The name is tried against the structure and the gate lists. No name stands in both,
        // since gate names start with "Gate.", so at most one flag is set.
        set_name_flag(GATE_NAMES, var_name, v.inline_gate_var);
        if (gate_var) {
            const int s = v.inline_structure;
            // A structure index outside the table does not stop the run here; the gate group falls
            // back to 1, as it does for a gate name that is not found.
            v.inline_gate = s >= 1 && s <= m.IW_DATA.size()
                                ? gate_group(m.IW_DATA(s).F.gate, m.IW_DATA(s).F.n_gate, gate_name)
                                : 1;
        }
    } else if (kind_name == "Lateral Structures") {
        v.kind(RULE_KIND::LATERAL) = true;
        v.lateral_structure = object_structure(row.object_node);
        if (get) read_options(unit, v.lateral_level, v);
        set_name_flag(LATERAL_NAMES, var_name, v.lateral_var);
        set_name_flag(GATE_NAMES, var_name, v.lateral_gate_var);
        if (gate_var) {
            const int s = v.lateral_structure;
            v.lateral_gate = s >= 1 && s <= m.LW_DATA.size()
                                 ? gate_group(m.LW_DATA(s).F.gate, m.LW_DATA(s).F.n_gate, gate_name)
                                 : 1;
        }
    }

    // 6. A cross section's current stage or flow is read directly, without a variable.
    bool lookback = false;
    for (const L4& mode : v.mode) lookback = lookback || bool(mode);
    // All of these must hold: a get row, stage or flow, no look-back mode, and time level 1
    // selected. "WS Elevation" with level 1 T and the modes F sets direct_stage and returns with
    // `added` still false and the variable count unchanged. "WS Change", or stage with a look-back
    // mode, goes on to a new variable.
    if (get && v.kind(RULE_KIND::CROSS_SECTION) && (v.xs(XS_WS) || v.xs(XS_FLOW)) && !lookback &&
        v.xs_level(1)) {
        row.direct_stage = v.xs(XS_WS);
        row.direct_flow = v.xs(XS_FLOW);
        return;
    }

    // 7. A new variable; the table makes room for it first.
    MD_VAR_GET_MISC_CHECK_MAX();
    // The count is also the index of the new record. The row gets its link now, but v is stored
    // only at the end, so that the look-back changes below are included.
    const int count = ++m.rule_var_count;
    row.var_link = count;
    row.uses_variable = true;
    added = true;

    // 8. A look-back value keeps a record of the row that asks for it.
    if (lookback) {
        RuleCounts& counts = m.rule_counts;
        // Look-backs have their own numbering, separate from the variables. v.lookback leads from
        // the variable to its record, and var_link in the record leads back.
        const int l = ++counts.lookbacks;
        counts.lookback_in_use = true;
        // A past value is the value at the window's start: its end is now. (The option line
        // is the last one read.)
        if (v.mode(RULE_MODE::PAST) && v.window(2) != 0)
            RUN_SUMMARY::substituted(RUN_SUMMARY::record_place(rt::unit_record_number(unit), 73, 80,
                                                               input_file_name(unit)) +
                                         ", row " + std::to_string(row_number) + " of a rule set",
                                     "the look-back window's end", v.window(2), 0,
                                     "now, as a past value (columns 17-24 T) asks");
        // Done after the message, which needs the old value. A window of 24 to 6 becomes 24 to 0
        // for a past value; the other modes keep both ends.
        if (v.mode(RULE_MODE::PAST)) v.window(2) = 0;
        v.lookback = l;
        if (m.RULE_LOOKBACK.size() < l) m.RULE_LOOKBACK.resize(l, RuleLookback{});
        RuleLookback& r = m.RULE_LOOKBACK(l);
        // The row number counts within its rule set and is not unique across sets; the variable
        // reached through var_link holds the rule_con it belongs to.
        r.row = row_number;
        r.var_link = row.var_link;
        r.object_node = row.object_node;
        r.direct_stage = row.direct_stage;
        r.direct_flow = row.direct_flow;
        r.uses_variable = row.uses_variable;
        r.kind_get = row.kind_get;
        r.kind_set = row.kind_set;
        r.value_given = row.value_given;
        r.no_value_given = row.no_value_given;
        // A look-back value needs level 1 of its own kind switched on, whatever the option line
        // said. Levels 2 and 3 keep what was read.
        v.has_lookback = true;
        if (v.kind(RULE_KIND::TIME)) v.time_level(1) = true;
        if (v.kind(RULE_KIND::SOLUTION)) v.solution_level(1) = true;
        if (v.kind(RULE_KIND::CROSS_SECTION)) v.xs_level(1) = true;
        if (v.kind(RULE_KIND::INLINE)) v.inline_level(1) = true;
        if (v.kind(RULE_KIND::LATERAL)) v.lateral_level(1) = true;
    }

    // 9.
    m.RULE_VAR(count) = v;
}

// Reads rows 1 to nrows of one set. The header's flags decide which blocks follow, and the blocks
// are read in the fixed order constant, variable, table, arithmetic, comparison. A row may have
// several of them, so they are separate tests rather than alternatives.
void READ_RULE(int unit, int, int node, int rule_con, int nrows, Vec1<RuleRow>& rows) {
    ModData& m = MOD_DATA;
    // The rows are not enlarged here; the caller must pass a vector with room for the whole set.
    if (nrows > rows.size()) rules_stop(limit_line(nrows, rows.size(), "rows in one rule set"));
    for (int i = 1; i <= nrows; ++i) {
        RuleRow& row = rows(i);

        // 1. Preset.
        row.row_number = i;
        row.next_true = 0;
        row.next_false = 0;
        row.n_operand = 0;
        row.result = false;
        row.operand_result.fill(L4{});
        row.base_from_row.fill(L4{});
        row.power_from_row.fill(L4{});
        row.operand_present.fill(L4{});
        for (int j = 1; j <= RULE_OPERATORS; ++j)
            for (int op = RULE_OP::ADD; op <= RULE_OP::DIVIDE; ++op) row.op(op, j) = false;
        row.compare.fill(L4{});
        row.compare_logical.fill(L4{});
        row.equal.fill(L4{});
        row.less.fill(L4{});
        row.greater.fill(L4{});
        row.join_and = false;
        row.join_or = false;
        row.kind_get = false;
        row.kind_set = false;
        row.kind_variable = false;
        row.kind_table = false;
        row.no_operation = false;
        row.integer = false;
        row.logical_constant = false;
        row.real_constant = true;
        row.coef.fill(1);
        row.power.fill(1);
        row.offset.fill(0);
        row.base.fill(0);
        row.operand.fill(0);

        // 2, 3. Header line; the label is also a number.
        L4 constant, comparison, arithmetic, table;
        // The six flags stand in the order constant, get, set, comparison, arithmetic, table. The
        // label is the four characters in columns 5-8.
        rules_read(unit, "(4X,A4,2I8,6L8,A)", row.label, row.next_true, row.next_false, constant,
                   row.kind_get, row.kind_set, comparison, arithmetic, table, row.name);
        row.kind_constant = constant;
        row.kind_comparison = comparison;
        row.kind_arithmetic = arithmetic;
        if (rt::read_text(row.label.view(), "(I4)", row.label_number) != 0)
            rules_stop(" The label of row " + std::to_string(i) +
                       " is not a number: " + row.label.str());

        // 4.
        row.kind_variable = row.kind_get || row.kind_set;
        // A row with none of the six flags consists of its header line alone.
        row.no_operation =
            !(table || arithmetic || comparison || constant || bool(row.kind_variable));

        // 5. Constant.
        if (constant) {
            L4 real_flag, integer_flag, logical_flag, logical_value;
            std::int32_t integer_value = 0;
            rules_read(unit, "(L8,F8.0,L8,I8,L8,L8)", real_flag, row.value, integer_flag,
                       integer_value, logical_flag, logical_value);
            row.real_constant = real_flag;
            row.integer = integer_flag;
            row.logical_constant = logical_flag;
            // The line carries a real, an integer and a logical value, each with its flag. An
            // integer replaces the real in row.value, so flag T with 12 gives 12.0; a logical goes
            // to row.result and leaves row.value as read.
            if (integer_flag) row.value = static_cast<Real>(integer_value);
            if (logical_flag) row.result = logical_value;
        }

        // 6. Variable.
        if (row.kind_variable) {
            bool added = false;
            READ_RULE_VAR_GET(unit, i, node, rule_con, row, added, row.name);
            if (added) MD_VAR_GET_MISC_CHECK_MAX();
            if (row.kind_set) {
                // A set row needs one expression for the value it sets. Presetting one operand and
                // turning on arithmetic makes the arithmetic block read that expression, without
                // the count line that other arithmetic rows have.
                row.n_operand = 1;
                row.kind_arithmetic = true;
            }
        }

        // 7. Table.
        if (table) {
            // Tables are numbered across all rule sets, so the counter carries on from the
            // previous set and is not reset here.
            const int t = ++m.rule_counts.tables;
            if (t > m.TABLE_VAR_DATA.size())
                rules_stop(limit_line(t, m.TABLE_VAR_DATA.size(), "rule tables (TABLE_VAR)"));
            TableVar& var = m.TABLE_VAR_DATA(t);
            L4 two_d;
            std::int32_t lookup = 0;
            rules_read(unit, "(L8,4I8)", two_d, lookup, var.d1, var.d2, row.copy_to);
            // One operand per axis: the expressions that supply the lookup positions are read
            // after the table's values.
            row.n_operand = two_d ? 2 : 1;
            // A table of one dimension has one column.
            if (!two_d && var.d2 != 0 && var.d2 != 1)
                RUN_SUMMARY::substituted(RUN_SUMMARY::record_place(rt::unit_record_number(unit), 25,
                                                                   32, input_file_name(unit)) +
                                             ", row " + std::to_string(i) + " of a rule set",
                                         "the table's second count", std::to_string(var.d2), "1",
                                         "as the table has one dimension (columns 1-8 are F)");
            if (!two_d) var.d2 = 1;
            const int mode = lookup == LOOKUP_NEAREST          ? RULE_LOOKUP::NEAREST
                             : lookup == LOOKUP_STEP_FROM_LAST ? RULE_LOOKUP::STEP_FROM_LAST
                             : lookup == LOOKUP_STEP_LOWER     ? RULE_LOOKUP::STEP_LOWER
                                                               : RULE_LOOKUP::LINEAR;
            row.lookup.fill(L4{});
            row.lookup(mode) = true;
            // A table without values along an axis has nothing to look up.
            if (var.d1 < 1 || var.d2 < 1)
                rules_stop(" Row " + std::to_string(i) + " gives a table of " +
                           std::to_string(var.d1) + " by " + std::to_string(var.d2) +
                           " values; a table needs at least one value along each axis");
            // All three sizes must be final before MD_INIT_TABLE_VAR_DIM, which is given only the
            // table's number, and the axis and value arrays are filled after it.
            var.d3 = 1;
            MD_INIT_TABLE_VAR_DIM(t);
            Text<80> label;
            // Label lines are read only to step past them; the text is not kept.
            rules_read(unit, "(A80)", label);
            rt::IoList axis1 = rt::items(var.axis1, 1, var.d1);
            rules_read_list(unit, "(10F8.0)", axis1);
            if (two_d) {
                rules_read(unit, "(A80)", label);
                rt::IoList axis2 = rt::items(var.axis2, 1, var.d2);
                rules_read_list(unit, "(10F8.0)", axis2);
            }
            rules_read(unit, "(A80)", label);
            // Values are stored column by column, and each column starts on a new record with ten
            // values to a record. A table of 12 by 3 takes two records per column, six in all.
            for (int j = 1; j <= var.d2; ++j) {
                rt::IoList column;
                for (int a = 1; a <= var.d1; ++a) column.add(var.values(a, j, 1));
                rules_read_list(unit, "(10F8.0)", column);
            }
            row.kind_table = true;
            row.table = t;
            for (int k = 1; k <= row.n_operand; ++k) READ_RULE_EXPRESSION(unit, row, k);
        }

        // 8. Arithmetic: operands joined by operators.
        if (row.kind_arithmetic) {
            // A set row already has its operand count of 1 and has no such line in the file.
            if (!row.kind_set) rules_read(unit, "(2I8)", row.n_operand, row.copy_to);
            if (row.n_operand < 1 || row.n_operand > RULE_OPERANDS)
                rules_stop(" Row " + std::to_string(i) + " gives " + std::to_string(row.n_operand) +
                           " operands; a row has 1 to 4");
            // Clears what a table block of the same row may have left, so that the reference check
            // below sees only the operands read here.
            row.base_from_row.fill(L4{});
            row.operand_present.fill(L4{});
            for (int k = 1; k <= row.n_operand; ++k) {
                READ_RULE_EXPRESSION(unit, row, k);
                // Operator lines stand between operands, so operator k joins operands k and k + 1.
                // Three operands are read as expression, operator, expression, operator,
                // expression.
                if (k < row.n_operand)
                    rules_read(unit, "(4L8)", row.op(RULE_OP::ADD, k), row.op(RULE_OP::SUBTRACT, k),
                               row.op(RULE_OP::MULTIPLY, k), row.op(RULE_OP::DIVIDE, k));
            }
        }

        // 9. Comparison: operands 1 and 2, then 3 and 4, joined by AND or OR.
        if (row.kind_comparison) {
            rules_read(unit, "(2I8)", row.n_operand, row.copy_to);
            if (row.n_operand < 1 || row.n_operand > RULE_OPERANDS)
                rules_stop(" Row " + std::to_string(i) + " gives " + std::to_string(row.n_operand) +
                           " operands; a row has 1 to 4");
            row.compare.fill(L4{});
            row.base_from_row.fill(L4{});
            row.operand_present.fill(L4{});
            for (int k = 1; k <= row.n_operand; ++k) {
                READ_RULE_EXPRESSION(unit, row, k);
                // Four operands are read as expression 1, code, expression 2, AND/OR line,
                // expression 3, code, expression 4. Two operands give just expression 1, code,
                // expression 2. With three, no second code is missing from the file: the third
                // operand has none only when it is the last.
                if ((k == 1 || k == 3) && k < row.n_operand) {
                    const int c = k == 1 ? 1 : 2;
                    row.compare(c) = true;
                    std::int32_t code = 0;
                    rules_read(unit, "(8X,I8)", code);
                    // Code 4 sets greater and equal; code 6 sets less and greater and leaves equal
                    // false. A code outside 1 to 6 leaves all three false.
                    row.less(c) = code == LESS || code == LESS_EQUAL || code == NOT_EQUAL;
                    row.greater(c) = code == GREATER || code == GREATER_EQUAL || code == NOT_EQUAL;
                    row.equal(c) = code == LESS_EQUAL || code == GREATER_EQUAL || code == EQUAL;
                }
                if (k == 2 && row.n_operand > 2) {
                    L4 join_or;
                    rules_read(unit, "(L8)", join_or);
                    row.join_or = join_or;
                    row.join_and = !join_or;
                }
            }
        }

        // Every reference to a row must name a row of the set.
        check_row(i, row.next_true, nrows, true, "the next row when true");
        // The limit is the size of the set, not the current row, so a row may refer to one that
        // has not been read yet.
        check_row(i, row.next_false, nrows, true, "the next row when false");
        check_row(i, row.copy_to, nrows, true, "the row to copy to");
        for (int k = 1; k <= RULE_OPERANDS; ++k) {
            if (!row.operand_present(k)) continue;
            // Unlike the links above, 0 is refused here: once the flag says the base comes from a
            // row, there must be one. Without the flag the number has no meaning and is not
            // checked.
            if (row.base_from_row(k)) check_row(i, row.base_row(k), nrows, false, "a base row");
            if (row.power_from_row(k))
                check_row(i, row.power_row(k), nrows, false, "an exponent row");
        }
    }
}

// Links both ways: the structure learns its rule set's number, and the rule set learns the
// structure's index. The gate words are cleared first, then word 1 of each group takes its number
// of gates.
void READ_RULE_CON_INIT_IW(IwRecord& structure, RuleCon& rule_con, int set_number) {
    IwFields& f = structure.F;
    f.rule_con = set_number;
    f.rule_controlled = true;
    RuleConFields& r = rule_con.F;
    r.n_gate = f.n_gate;
    r.structure = structure.W(IW::W_INDEX);
    r.is_inline = true;
    r.iw_settings.fill(0);
    for (int g = 1; g <= std::min(f.n_gate, GATE_GROUPS_MAX); ++g) {
        for (int w = 1; w <= RULE_CON_GATE_WORDS; ++w) r.gate(w, g) = 0;
        r.gate(1, g) = f.gate(g).n_gates;
    }
}

void READ_RULE_CON_INIT_LW(LwRecord& structure, RuleCon& rule_con, int set_number) {
    LwFields& f = structure.F;
    // The lateral record takes its links through its word array, so the logical is stored as the
    // word of an L4 rather than as a plain 1.
    structure.W(LW::W_RULE_SET) = set_number;
    structure.W(LW::W_RULE_CONTROLLED) = L4(true).word;
    RuleConFields& r = rule_con.F;
    r.n_gate = f.n_gate;
    r.structure = structure.W(LW::W_INDEX);
    r.is_lateral = true;
    r.lw_settings.fill(0);
    for (int g = 1; g <= std::min(f.n_gate, GATE_GROUPS_MAX); ++g) {
        for (int w = 1; w <= RULE_CON_GATE_WORDS; ++w) r.gate(w, g) = 0;
        r.gate(1, g) = f.gate(g).n_gates;
    }
}

void READ_RULE_CON_INIT(int, const RuleSet& set, RuleCon& rule_con, int set_number) {
    ModData& m = MOD_DATA;
    // These run before the node is looked at, so a set whose node is out of range or is not an
    // inline or lateral structure is still marked active and changed, but is tied to no structure.
    rule_con.F.run.fill(0);
    rule_con.F.changed = true;
    rule_con.F.active = true;
    const int node = set.set_int;
    if (node < 1 || node > m.NODE.size()) return;
    const NodeRecord& n = m.NODE(node);
    // The node's type chooses the table that kind_index refers to, so the index is checked against
    // that table's size before it is used.
    if ((n.type == NT::INLINE || n.type == NT::CONN_INLINE) && n.kind_index >= 1 &&
        n.kind_index <= m.IW_DATA.size())
        READ_RULE_CON_INIT_IW(m.IW_DATA(n.kind_index), rule_con, set_number);
    else if (n.type == NT::LATERAL && n.kind_index >= 1 && n.kind_index <= m.LW_DATA.size())
        READ_RULE_CON_INIT_LW(m.LW_DATA(n.kind_index), rule_con, set_number);
}
