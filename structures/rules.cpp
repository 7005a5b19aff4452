/*
 * Walks a structure's rule rows and turns the rows that set something into settings of that
 * structure. R_CONTROL prepares the log and enters R_RULE; R_DRIVER then follows the jumps from
 * row to row, has R_DRIVER_RULE compute the current row in place, logs it, and calls R_DRIVER_SET
 * for rows that write. Rows exchange numbers through the shared row array, so a row sees what the
 * rows it refers to hold at that moment. Settings collect in the RuleCon with flags of -1 beside
 * them, and R_CON_PUT passes marked gate groups on after the walk.
 */
#include "structures/rules.hpp"

#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/program_hooks.hpp"
#include "structures/rule_settings.hpp"
#include "structures/rule_variables.hpp"
#include "structures/rules_log.hpp"

#include <cmath>
#include <string>

namespace {

bool on(const L4& f) {
    return bool(f);
}

// A rule's value divided by a unit factor; the missing value stays missing.
Real unscaled(Real v, Real factor) {
    // The size test comes first so that the missing-value marker is not divided into an
    // ordinary-looking number. A factor of 0 returns the value as it is.
    return std::abs(v) >= UNSET_LIMIT || factor == 0 ? v : v / factor;
}

// Chooses the divisor for weir setting s: none for the coefficient, the length factor for the
// minimum elevation and the flow factor for the rest. A coefficient of 2.6 reaches the structure
// as 2.6 whatever the unit factors are.
Real setting_factor(int s) {
    if (s == RCS::WEIR_COEF) return 1;
    if (s == RCS::WEIR_MIN_ELEV) return MOD_DATA.length_factor;
    return MOD_DATA.flow_factor;
}

bool relation(const RuleRow& r, int j, Real a, Real b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    // The flags are alternatives, so less and equal together accept a <= b; with no flag on, the
    // result is false.
    return (on(r.equal(j)) && a == b) || (on(r.less(j)) && std::isless(a, b)) ||
           (on(r.greater(j)) && std::isgreater(a, b));
}

std::string node_text(int node) {
    // NODE is indexed from 1; a number outside it is reported as plain text instead of reading a
    // record.
    if (node < 1 || node > MOD_DATA.NODE.size()) return "node " + std::to_string(node);
    const NodeRecord& n = MOD_DATA.NODE(node);
    return "river station " + std::string(n.station.trimmed()) + " in reach " +
           std::string(n.reach_name.trimmed());
}

// A value the rules computed for a weir's coefficient or (inline) minimum elevation for weir
// flow that the weir cannot take stops the run: the weir would compute with it, or fail
// without saying why.
void check_weir_setting(int node, const RuleRow& row, const RuleVar& var) {
    const bool lateral = on(var.kind(RULE_KIND::LATERAL));
    for (const int s : rule_weir_settings(var, lateral)) {
        // An empty text means the value is accepted. row.value is still in the rule's own units
        // here, because R_DRIVER_SET divides only the copy it stores.
        const std::string why = weir_setting_fault(s, row.value);
        if (why.empty()) continue;
        std::string label(row.label.trimmed());
        // For an all-blank label the search gives npos, and the erase then empties the string.
        label.erase(0, label.find_first_not_of(' '));
        mwr_fatal({std::string(" The operation rules of the ") + (lateral ? "lateral" : "inline") +
                       " structure at " + node_text(node),
                   " Row " + label + " set \"" + std::string(row.name.trimmed()) + "\" to " +
                       rule_value_text(row.value) + ", " + why});
    }
}

} // namespace

Real RULE_ROUND(Real v) {
    return std::isfinite(v) ? std::round(v) : v;
}

Real RULE_OPERAND(Real A, Real x, Real P, Real B) {
    // These cases are caught before std::pow: 0 to the power -1 and -8 to the power 0.5 both give
    // UNSET. With A = 2, x = 3, P = 2 and B = 1 the function returns 2 * 9 + 1 = 19.
    if ((x == 0 && P < 0) || (x < 0 && P != std::trunc(P))) return UNSET;
    const Real p = std::pow(x, P);
    if (!std::isfinite(p)) return UNSET;
    return A * p + B;
}

void R_CONTROL(RuleCon& rc, RuleSet& set) {
    if (set.row_count < 1) return;
    JobControl& job = MOD_DATA.job;
    RuleLog log;
    log.unit = set.words(RULE_SET_LOG_UNIT);
    // Only the lowest bit decides, so both 1 and -1 turn the log on.
    log.on = (set.words(RULE_SET_LOG_ON) & 1) != 0;
    // The declared count is capped by the rows stored, so the walk cannot index past the array.
    const int n = std::min<int>(set.row_count, set.rows.size());
    R_RULE(job, set.set_int, rc, n, set.rows, log);
}

void R_RULE(JobControl& job, int node, RuleCon& rc, int n, Vec1<RuleRow>& rows, RuleLog& log) {
    R_DRIVER(job, node, rc, n, rows, log);
    // A true flag is stored as -1, whose lowest bit is set; a run that wrote nothing leaves 0 and
    // skips the hand-over.
    if (rc.F.run(RCS::RUN_WRITTEN) & 1) R_CON_PUT(job, rc);
}

void R_DRIVER(JobControl& job, int node, RuleCon& rc, int n, Vec1<RuleRow>& rows, RuleLog& log) {
    n = std::min<int>(n, rows.size());
    // 1, 2.
    for (int i = 1; i <= n; ++i) {
        // -1 marks a row into which no changed value has been copied in this run; R_DRIVER_RULE
        // replaces it by the copying row's label number.
        rows(i).counter = -1;
        rows(i).evaluated = false;
    }
    rc.F.run(RCS::RUN_WRITTEN) = 0;
    rc.F.gate(RCS::GW_SWITCH + RCS::G_DESIRED - 1, 1) = 0;
    rc.F.gate(RCS::GW_SWITCH + RCS::G_OPENING - 1, 1) = 0;
    rc.W(RCS::w_gate_set(1)) = 0;
    // 3.
    log.lines = 0;
    if (log.on) rt::write_record_text(log.unit, RULE_LOG_HEADING(node));
    // 4.
    const int first = rc.F.first_row >= 1 ? rc.F.first_row : 1;
    // A limit below 1 counts as not given, which makes n the last row.
    const int last = rc.F.last_row >= 1 ? rc.F.last_row : n;
    // Jumps that never reach the last row would run for ever: a run has a budget of rows.
    const long budget = long(RULE_EVALUATIONS_PER_ROW) * std::max(n, 1);
    long evaluated = 0;
    int current = first;
    // A jump out of the set's rows ends the run.
    while (current >= 1 && current <= n) {
        RuleRow& row = rows(current);
        // Evaluations are counted over all rows together: a set of 3 rows may make 3000, and the
        // 3001st stops the run.
        if (++evaluated > budget)
            mwr_fatal({" The operation rules of the structure at " + node_text(node) +
                           " do not reach their last row",
                       " Row " + std::string(row.label.trimmed()) + " was reached " +
                           std::to_string(budget) + " times in one run of the rules"});
        if (!on(row.kind_constant) && !on(row.no_operation)) row.evaluated = true;
        R_DRIVER_RULE(job, n, rows, current);
        // Logging comes before the setting is written, so with the log on, a value that
        // check_weir_setting rejects already has its line.
        if (log.on) R_DRIVER_LOG(job, n, rows, current, log);
        if (on(row.kind_set)) {
            // A link outside the variable table stores no setting but still marks the run as
            // written.
            const int v = row.var_link;
            if (v >= 1 && v <= MOD_DATA.RULE_VAR.size()) {
                R_DRIVER_SET(job, rc, row, MOD_DATA.RULE_VAR(v));
                check_weir_setting(node, row, MOD_DATA.RULE_VAR(v));
            } else
                rc.F.run(RCS::RUN_WRITTEN) = -1;
        }
        // The last row is evaluated, but its jump is not followed. Because the test is >=, a jump
        // beyond last also ends the run after the row it lands on.
        const bool done = current >= last;
        const int next = on(row.result) ? row.next_true : row.next_false;
        if (done) break;
        current = next;
    }
}

// Computes the row in one of three ways: reading a model variable, looking up a table, or
// combining operands and perhaps comparing them. Of these only a comparison sets row.result; the
// others leave what it held, and R_DRIVER still picks the jump by it.
void R_DRIVER_RULE(JobControl& job, int n, Vec1<RuleRow>& rows, int current) {
    RuleRow& row = rows(current);
    auto valid = [&](int r) { return r >= 1 && r <= n; };
    // 1.
    row.operand.fill(0);
    const bool integer = on(row.integer);
    // 2.
    if (on(row.kind_get)) {
        const int v = row.var_link;
        const RuleVar* var = on(row.uses_variable) && v >= 1 && v <= MOD_DATA.RULE_VAR.size()
                                 ? &MOD_DATA.RULE_VAR(v)
                                 : nullptr;
        // A variable with a lookback is served from its lookback record, provided the link is
        // valid; otherwise R_VAR_GET reads it.
        if (var && on(var->has_lookback) && var->lookback >= 1 &&
            var->lookback <= MOD_DATA.RULE_LOOKBACK.size()) {
            row.value =
                LOOKBACK_GET_VALUE(MOD_UN_DATA.lookback_time, MOD_DATA.RULE_LOOKBACK(var->lookback),
                                   var->lookback, *var);
        } else {
            RuleValue out;
            R_VAR_GET(row, out);
            row.value = out.value;
        }
    } else {
        // 3. The operands.
        const int k_max = std::clamp<int>(row.n_operand, 0, RULE_OPERANDS);
        // Operands beyond k_max stay at the 0 filled in above, which the table and comparison
        // branches may read.
        for (int k = 1; k <= k_max; ++k) {
            // This is a local copy: scaling row.power in place would compound each time a jump
            // returns to this row.
            Real pw = row.power(k);
            if (on(row.base_from_row(k)) && valid(row.base_row(k)))
                row.base(k) = rows(row.base_row(k)).value;
            if (on(row.operand_present(k))) {
                if (on(row.power_from_row(k)) && valid(row.power_row(k)))
                    pw *= rows(row.power_row(k)).value;
                row.operand(k) = RULE_OPERAND(row.coef(k), row.base(k), pw, row.offset(k));
            } else {
                row.operand(k) = row.base(k);
            }
            // Rounding starts with the operands: 1.4 + 1.4 in an integer row is 1 + 1 = 2, not 2.8
            // rounded to 3.
            if (integer) row.operand(k) = RULE_ROUND(row.operand(k));
        }
        if (on(row.kind_table)) {
            // 4.
            TableArgs a;
            a.x1 = row.table_args(1) = row.operand(1);
            a.x2 = row.table_args(2) = row.operand(2);
            a.x3 = row.table_args(3) = row.operand(3);
            a.table = row.table;
            a.interpolate = on(row.lookup(RULE_LOOKUP::LINEAR));
            a.nearest = on(row.lookup(RULE_LOOKUP::NEAREST));
            a.below = on(row.lookup(RULE_LOOKUP::STEP_FROM_LAST));
            a.above = on(row.lookup(RULE_LOOKUP::STEP_LOWER));
            Fix1<Real, 1> out{};
            R_TABLE_GET(job, a, Span1<Real>(out), 1);
            row.value = out(1);
        } else {
            // 5. Left to right, no precedence; a division by 0 leaves the result.
            Real r = row.operand(1);
            // Operator k stands between operands k and k + 1. Operands 2, 3 and 4 with add and
            // multiply give (2 + 3) * 4 = 20, not 14.
            for (int k = 1; k < k_max; ++k) {
                const Real y = row.operand(k + 1);
                if (on(row.op(RULE_OP::ADD, k)))
                    r += y;
                else if (on(row.op(RULE_OP::SUBTRACT, k)))
                    r -= y;
                else if (on(row.op(RULE_OP::MULTIPLY, k)))
                    r *= y;
                else if (on(row.op(RULE_OP::DIVIDE, k)) && y != 0)
                    r /= y;
            }
            // 6, 7.
            if (integer) r = RULE_ROUND(r);
            // When operand 1 is not marked present, the row keeps the value it had; its base alone
            // can still take part in the comparison below.
            if (on(row.operand_present(1))) row.value = r;
            // 8.
            if (on(row.kind_comparison)) {
                bool c[RULE_COMPARISONS] = {false, false};
                // Comparison j takes operands 2j - 1 and 2j: the first pair is 1 and 2, the second
                // 3 and 4.
                for (int j = 1; j <= RULE_COMPARISONS; ++j)
                    if (on(row.compare(j)))
                        c[j - 1] = relation(row, j, row.operand(2 * j - 1), row.operand(2 * j));
                bool result = c[0];
                // join_or is consulted only when the second comparison is in use; otherwise the
                // first decides alone.
                if (on(row.compare(2))) result = on(row.join_or) ? c[0] || c[1] : c[0] && c[1];
                row.result = result;
            }
        }
    }
    // 9.
    if (integer) row.value = RULE_ROUND(row.value);
    // 10. The copy into the target row.
    if (row.copy_to > 0 && valid(row.copy_to)) {
        // The target is rounded by its own integer flag: 2.6 copied from a non-integer row into an
        // integer one becomes 3 there, while the source keeps 2.6.
        RuleRow& t = rows(row.copy_to);
        const Real old = t.value;
        t.value = row.value;
        t.result = row.result;
        if (on(t.integer)) t.value = RULE_ROUND(t.value);
        // Only a changed value records which row wrote it. A NaN before or after the copy counts
        // as a change, since NaN equals nothing.
        if (t.value != old || std::isnan(t.value) || std::isnan(old)) t.counter = row.label_number;
    }
}

void R_DRIVER_SET(JobControl&, RuleCon& rc, const RuleRow& row, const RuleVar& var) {
    // The mark is set before any test, so R_RULE calls R_CON_PUT even when the variable matches no
    // setting below.
    rc.F.run(RCS::RUN_WRITTEN) = -1;
    const Real value = row.value;
    if (on(var.kind(RULE_KIND::INLINE))) {
        // The flags are numbered one above the settings: flag 2 selects setting 1. One variable
        // can fill several settings with the same rule value.
        for (int i = 2; i <= RCS::IW_COUNT + 1; ++i)
            if (on(var.inline_var(i))) {
                const int s = i - 1;
                rc.R(RCS::r_iw(s)) = unscaled(value, setting_factor(s));
                rc.F.iw_settings(s) = -1;
                rc.F.run(RCS::RUN_IW_CHANGED) = -1;
            }
    }
    if (on(var.kind(RULE_KIND::LATERAL))) {
        for (int i = 2; i <= RCS::LW_COUNT + 1; ++i)
            if (on(var.lateral_var(i))) {
                const int s = i - 1;
                rc.R(RCS::r_lw(s)) = unscaled(value, setting_factor(s));
                rc.F.lw_settings(s) = -1;
                rc.F.run(RCS::RUN_LW_CHANGED) = -1;
            }
    }
    // Gate settings of the variable's gate group.
    const bool inl = on(var.kind(RULE_KIND::INLINE)), lat = on(var.kind(RULE_KIND::LATERAL));
    if (!inl && !lat) return;
    // The inline group takes precedence if the variable is marked as both kinds.
    const int g = inl ? var.inline_gate : var.lateral_gate;
    if (g < 1 || g > RCS::GATES_MAX) return;
    const Fix1<L4, RULE_GATE_VARS>& names = inl ? var.inline_gate_var : var.lateral_gate_var;
    for (int i = 2; i <= RCS::G_COUNT + 1; ++i) {
        if (!on(names(i))) continue;
        const int v = i - 1;
        // Settings numbered up to G_MIN are divided by the flow factor, those after it by the
        // length factor.
        const Real f = v <= RCS::G_MIN ? MOD_DATA.flow_factor : MOD_DATA.length_factor;
        rc.R(RCS::r_gate(g, v)) = unscaled(value, f);
        rc.F.gate(RCS::GW_SWITCH + v - 1, g) = -1;
        if (v == RCS::G_DESIRED) {
            rc.F.gate(RCS::GW_GIVEN, g) = row.value_given.word;
            rc.F.gate(RCS::GW_PLAIN, g) = row.no_value_given.word;
        }
        // R_CON_PUT_IW tests this mark when it picks the groups to pass on.
        rc.W(RCS::w_gate_set(g)) = -1;
    }
}

void R_CON_PUT(JobControl& job, RuleCon& rc) {
    // The gate entries of a lateral structure are passed on like those of an inline one.
    if (on(rc.F.is_inline) || on(rc.F.is_lateral)) R_CON_PUT_IW(job, rc, rc.F.n_gate);
}

// The structure's gate count is capped at GATES_MAX, the highest group number that R_DRIVER_SET
// accepts.
void R_CON_PUT_IW(JobControl& job, RuleCon& rc, int n_gate) {
    for (int g = 1; g <= std::min(n_gate, RCS::GATES_MAX); ++g)
        if (rc.W(RCS::w_gate_set(g)) & 1) R_CON_PUT_GATE(job, rc, g);
}

void R_CON_PUT_GATE(JobControl&, RuleCon& rc, int g) {
    // The unsteady program operates the gate in time from what the rule set (a program without
    // gate operation installs nothing).
    if (auto put = PROGRAM_HOOKS::data().rule_gate_put) put(rc, g);
}
