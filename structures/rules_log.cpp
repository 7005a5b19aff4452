/*
 * Formats the trace of a rule run as fixed-column text. R_DRIVER_LOG asks RULE_LOG_LINE for the
 * row's text and writes it to the log unit, keeping count in the RuleLog that the caller owns and
 * resets. RULE_LOG_LINE starts from a blank line and overwrites fields at set columns, with
 * numbers brought to one width by REAL_TO_STRING. The row must have been evaluated first, because
 * its operands, result and value are read as they stand.
 */
#include "structures/rules_log.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_data.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr std::size_t LINE = 80;
constexpr std::size_t NUMBER = 9;
constexpr std::size_t LOCATION = 42;
constexpr std::size_t NAME = 32;
constexpr std::string_view HEADING = "     Rule Set for ";

bool on(const L4& f) {
    return bool(f);
}

// Columns count from 1. The text replaces as many characters as it has, so the line keeps its
// length and the other fields stay in place as long as the field ends inside the line.
void put(std::string& line, std::size_t column, std::string_view text) {
    line.replace(column - 1, text.size(), text);
}

std::string trimmed(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    return std::string(t);
}

// The relation a comparison accepts: "<", ">", "=" in that order.
std::string relation(const RuleRow& r, int j) {
    std::string s;
    if (on(r.less(j))) s += '<';
    if (on(r.greater(j))) s += '>';
    if (on(r.equal(j))) s += '=';
    return s;
}

} // namespace

// Trailing blanks are dropped before the width is applied, so 2.5 in 9 columns becomes six blanks
// and 2.5. Text too long for the field keeps its left part.
std::string STRING_FLUSH_R(std::string_view text, std::size_t width) {
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.size() >= width) return t.substr(0, width);
    return std::string(width - t.size(), ' ') + t;
}

std::string rule_value_text(Real value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", double(value));
    return text;
}

std::string REAL_TO_STRING(Real value, bool left) {
    std::string s;
    const double v = value, a = std::abs(v);
    if (v == 0) {
        s = "0.0";
    } else if (std::isnan(v) || a >= 1e7) {
        // NaN is tested by name because it fails every comparison below and would end up with 7
        // decimals; infinity comes here by its size.
        s = rt::format("(E9.4)", v);
    } else if (a >= 1e6) {
        s = rt::format("(F9.0)", v);
    } else {
        // The decimals shrink as the whole part grows, to fit the 9 columns: 250.5 gets 4
        // decimals, is formatted as 250.5000 and ends as 250.5, while 12 keeps only its point.
        int d = 7;
        if (a >= 1e5)
            d = 1;
        else if (a >= 1e4)
            d = 2;
        else if (a >= 1e3)
            d = 3;
        else if (a >= 100)
            d = 4;
        else if (a >= 10)
            d = 5;
        else if (a >= 1)
            d = 6;
        s = rt::format("(F9." + std::to_string(d) + ")", v);
        // Trailing zeros go; the decimal point stays.
        while (!s.empty() && s.back() == '0') s.pop_back();
    }
    s = trimmed(s);
    if (left)
        return s.size() >= NUMBER ? s.substr(0, NUMBER) : s + std::string(NUMBER - s.size(), ' ');
    return STRING_FLUSH_R(s, NUMBER);
}

std::string RULE_LOG_HEADING(int node) {
    std::string location;
    if (node >= 1 && node <= MOD_DATA.NODE.size()) {
        const NodeRecord& n = MOD_DATA.NODE(node);
        location = trimmed(n.river.view()) + " " + trimmed(n.reach_name.view()) + " " +
                   trimmed(n.station.view());
    }
    // Pads or cuts the location to one width; for a node outside the table it is all blanks.
    location.resize(LOCATION, ' ');
    return std::string(HEADING) + location;
}

std::string RULE_LOG_LINE(const Vec1<RuleRow>& rows, int current) {
    const RuleRow& row = rows(current);
    if (on(row.kind_constant) || on(row.no_operation)) return "";
    std::string line(LINE, ' ');
    put(line, 1, row.label.view());
    if (on(row.kind_comparison)) {
        put(line, 10, on(row.result) ? "True  " : "False ");
        put(line, 17, REAL_TO_STRING(row.operand(1), false));
        put(line, 27, relation(row, 1));
        put(line, 30, REAL_TO_STRING(row.operand(2), true));
        if (on(row.compare(2))) {
            put(line, 40, on(row.join_or) ? "OR " : "AND");
            put(line, 44, REAL_TO_STRING(row.operand(3), false));
            put(line, 54, relation(row, 2));
            put(line, 57, REAL_TO_STRING(row.operand(4), true));
        }
        // A comparison row ends here: its line shows operands and outcome, not a value or a
        // target.
        return line;
    }
    const bool set = on(row.kind_set);
    if (set) put(line, 6, "SET ");
    // A row that copies its value is logged under the target's name, though the number printed is
    // the row's own.
    const bool target = row.copy_to > 0 && row.copy_to <= rows.size();
    const Text<32>& name = target ? rows(row.copy_to).name : row.name;
    put(line, 10, STRING_FLUSH_R(name.view(), NAME));
    put(line, 43, "= ");
    put(line, 45,
        set && on(row.no_value_given) ? std::string("Not Set  ") : REAL_TO_STRING(row.value, true));
    return line;
}

void R_DRIVER_LOG(JobControl&, int, const Vec1<RuleRow>& rows, int current, RuleLog& log) {
    const std::string line = RULE_LOG_LINE(rows, current);
    // Rows without a line return before the count, so they do not disturb the grouping below.
    if (line.empty()) return;
    if (log.lines % 4 == 0) rt::write_record_text(log.unit, "");
    ++log.lines;
    rt::write_record_text(log.unit, line);
}
