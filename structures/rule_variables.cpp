/*
 * Gives the rows of an operation rule set the numbers they read: model variables in the user's
 * units, statistics over a variable's recent history, and table values. A row enters at R_VAR_GET,
 * which either reads a section's stage or flow directly or hands the linked variable to
 * R_VAR_GET_MISC, and that calls the getter of the variable's kind. LOOKBACK_GET_VALUE works on
 * stored samples and falls back on the same path for the present value, while R_TABLE_GET serves
 * lookups on its own path. The getters take their data from shared module stores (MOD_DATA, the
 * run clock, the structure result copies), so they give what those hold at the moment of the call.
 * What cannot be read mostly comes back as UNSET, not as an error.
 */
#include "structures/rule_variables.hpp"

#include "runtime/module_store.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/table_search.hpp"
#include "structures/gate_operation.hpp"
#include "structures/rule_settings.hpp"
#include "structures/run_clock.hpp"
#include "tovlib/calendar.hpp"

#include <algorithm>
#include <cmath>

namespace {

// A value that starts as the missing value is returned as it is.
Real scaled(Real v, Real factor) {
    // The marker must not be multiplied: a factor below 1 could bring it under UNSET_LIMIT, and
    // later tests would take it for a number. The absolute value covers a marker of either sign.
    return std::abs(v) >= UNSET_LIMIT ? v : v * factor;
}

// Marks the result as real even when v is UNSET, so a missing value can only be told by its size,
// not by the type marks. int_value and logical_value keep what they had.
void set_real(RuleValue& out, Real v) {
    out.value = out.real_value = v;
    out.is_real = true;
    out.is_integer = out.is_logical = false;
}

bool flag(const L4& f) {
    return bool(f);
}

// The solver values of the section of node N (none outside an unsteady run).
const SolverSection* solver_section(int n) {
    // Goes from node to slot to section and checks both indexes, so a node without a slot gives
    // null. Callers must test the pointer, which points into the run clock's own store.
    if (n < 1 || n > MOD_DATA.NODE.size()) return nullptr;
    const int s = MOD_DATA.NODE(n).xs_slot;
    const Vec1<SolverSection>& v = MOD_RUN_CLOCK::store().section;
    return s >= 1 && s <= v.size() ? &v(s) : nullptr;
}

// Which copy of the structure result records an option set reads: 1 current, 2 best,
// 3 previous, 0 none.
int result_copy(const Fix1<L4, 3>& option) {
    // The current copy counts only while the solver iterates; outside the iterations a request for
    // it falls through to the best copy. With options 1 and 2 both set, the answer is 1 during
    // iterations and 2 otherwise, so option 2 decides only when it stands alone.
    const bool iterating = MOD_RUN_CLOCK::store().iterating;
    if (flag(option(1)) && iterating) return 1;
    if (flag(option(3)) || flag(option(1))) return 2;
    if (flag(option(2))) return 3;
    return 0;
}
// Null for copy 0 is what makes the structure and storage getters answer UNSET when no option is
// set.
const TovSet* copy_set(int copy) {
    switch (copy) {
    case 1:
        return &MOD_TOV_BEST.cur;
    case 2:
        return &MOD_TOV_BEST.best;
    case 3:
        return &MOD_TOV_BEST.prev;
    default:
        return nullptr;
    }
}

// Divisors of the structure settings 1-13 and the gate settings 1-7.
Real setting_factor(int s) {
    // The result is multiplied onto the stored setting by scaled. The weir coefficient passes
    // unchanged, the minimum elevation takes the length factor and the remaining settings are
    // flows.
    if (s == RCS::WEIR_COEF) return 1;
    if (s == RCS::WEIR_MIN_ELEV) return MOD_DATA.length_factor;
    return MOD_DATA.flow_factor;
}
// Entries 1 to 4 are flows; 5 to 7, the opening and its two rates, take the length factor.
Real gate_factor(int v) {
    return v <= RCS::G_MIN ? MOD_DATA.flow_factor : MOD_DATA.length_factor;
}

// The index of the axis point for the row's step and nearest modes.
int axis_index(const Vec1<Real>& axis, int n, Real x, const TableArgs& a) {
    // Below is tested before above, and nearest is simply what remains when neither is set. Every
    // path returns an index from 1 to n, so a value beyond an end of the axis gets that end's
    // entry.
    if (n <= 1) return 1;
    I4 k = 1;
    bool exact = false;
    if (a.below) {
        k = n;
        FINDCT_R(Span1<const Real>(axis), n, x, k, exact);
        return std::clamp<int>(k, 1, n);
    }
    FINDCT(Span1<const Real>(axis), n, x, k, exact);
    if (a.above || exact) return std::clamp<int>(k, 1, n);
    // Nearest: the nearer of the two points around x, the lower on a tie.
    if (k <= 1) return 1;
    if (k > n) return n;
    // Here k is the upper neighbour of x on a rising axis. With points 10 and 20, x = 14 compares
    // 4 with 6 and takes the lower point, 15 is a tie and also takes the lower, 16 takes the
    // upper.
    return x - axis(k - 1) <= axis(k) - x ? k - 1 : k;
}

} // namespace

// A link outside the variable list yields a fresh RuleValue, which is UNSET with no type mark; a
// direct read always comes back marked real.
void R_VAR_GET(const RuleRow& access, RuleValue& out) {
    if (bool(access.uses_variable)) {
        const int v = access.var_link;
        if (v < 1 || v > MOD_DATA.RULE_VAR.size()) {
            out = RuleValue{};
            return;
        }
        const RuleVar& var = MOD_DATA.RULE_VAR(v);
        // Stands in for variables tied to no rule record, so that the reference below always has
        // something to bind to. It is shared between calls and must stay unmodified.
        static const RuleCon none{};
        const RuleCon& rc = var.rule_con >= 1 && var.rule_con <= MOD_DATA.RULE_CON_DATA.size()
                                ? MOD_DATA.RULE_CON_DATA(var.rule_con)
                                : none;
        R_VAR_GET_MISC(var, rc, out);
        return;
    }
    // A cross section's current stage or flow, read without a variable record.
    out = RuleValue{};
    const SolverSection* s = solver_section(access.object_node);
    Real v = UNSET;
    if (s && bool(access.direct_stage))
        v = scaled(s->ws_start + s->ws_change, MOD_DATA.length_factor);
    // Tested after the stage, so the flow wins if a row asks for both.
    if (s && bool(access.direct_flow)) v = scaled(s->q_start + s->q_change, MOD_DATA.flow_factor);
    set_real(out, v);
}

// The kind tests are not exclusive: the getters run in this order on the same result, and a
// storage mark, tested last, decides the value. Only the inline getter needs the rule record,
// because it alone can answer with a rule's setting.
void R_VAR_GET_MISC(const RuleVar& var, const RuleCon& rc, RuleValue& out) {
    // A variable no getter serves reads as missing, never as another variable's value.
    out = RuleValue{};
    if (flag(var.kind(RULE_KIND::TIME))) R_VAR_GET_TIME(var, out);
    if (flag(var.kind(RULE_KIND::SOLUTION))) R_VAR_GET_UN_SOLVE(var, out);
    if (flag(var.kind(RULE_KIND::CROSS_SECTION))) R_VAR_GET_NODE(var, out);
    if (flag(var.kind(RULE_KIND::INLINE))) R_VAR_GET_INLINE(var, rc, out);
    if (flag(var.kind(RULE_KIND::LATERAL))) R_VAR_GET_LATERAL(var, out);
    if (flag(var.kind(RULE_KIND::STORAGE))) R_VAR_GET_STORE(var, out);
}

// Picks one clock level, where mark 1 beats 2 and 2 beats 3, with level 1 when none is marked. The
// first flagged name then decides the value. Whole-number names set only int_value; the type mark
// and the common value field are filled in at the end.
void R_VAR_GET_TIME(const RuleVar& var, RuleValue& out) {
    out.is_real = out.is_integer = out.is_logical = false;
    int level = 1;
    if (!flag(var.time_level(1)))
        level = flag(var.time_level(2)) ? 2 : (flag(var.time_level(3)) ? 3 : 1);
    const ClockLevel& c = MOD_RUN_CLOCK::store().level(level);
    int first = 0;
    for (int i = 1; i <= RULE_TIME_VARS && first == 0; ++i)
        if (flag(var.time(i))) first = i;
    switch (first) {
    case RVN::JULIAN_DAY:
        out.int_value = c.julian;
        break;
    case RVN::YEAR:
        out.int_value = c.year;
        break;
    case RVN::MONTH:
        out.int_value = c.month;
        break;
    case RVN::DAY_OF_YEAR:
        out.int_value = c.day_of_year;
        break;
    // October to December count from 1 October of the same year, so that day gives 1. The other
    // months add the 92 days of those three: 1 January gives 1 + 92 = 93. The subtraction needs
    // c.julian to use the same day numbering as YMD_TO_DAYNUM.
    case RVN::DAY_OF_WATER_YEAR:
        // The water year begins on 1 October.
        out.int_value =
            c.month > 9 ? c.julian - YMD_TO_DAYNUM(c.year, 10, 1) + 1 : c.day_of_year + 92;
        break;
    case RVN::DAY_OF_MONTH:
        out.int_value = c.day;
        break;
    case RVN::DAY_OF_WEEK:
        out.int_value = c.day_of_week;
        break;
    // The truth value is in logical_value only; the common value field receives the day number,
    // since is_real stays false.
    case RVN::IS_WEEKEND:
        out.int_value = c.day_of_week;
        out.logical_value = c.day_of_week == 1 || c.day_of_week == 7;
        out.is_logical = true;
        break;
    case RVN::HOUR:
        out.int_value = c.hour;
        break;
    case RVN::MINUTE:
        out.int_value = c.minute;
        break;
    case RVN::SECOND:
        out.int_value = c.second;
        break;
    case RVN::HOUR_FRACTION:
        out.real_value = Real(c.hour_of_day);
        out.is_real = true;
        break;
    case RVN::SIM_HOUR:
        out.real_value = Real(c.sim_hour);
        out.is_real = true;
        break;
    // Returns before the common assignment below, which would otherwise turn int_value into an
    // apparently valid number.
    default:
        out.value = UNSET;
        return;
    }
    if (!out.is_real && !out.is_logical) out.is_integer = true;
    out.value = out.is_real ? out.real_value : Real(out.int_value);
}

namespace RULE_HOOKS {
void (*un_solve)(const RuleVar& var, RuleValue& out) = nullptr;
namespace {
// A run installs its routine when it reads its data; a registered module reset takes it out.
void forget() {
    // After a reset, a run that installs nothing reads these values as missing instead of calling
    // the routine of an earlier run.
    un_solve = nullptr;
}
rt::ModuleReset registered{forget};
} // namespace
} // namespace RULE_HOOKS

// The steady program has no solver: its values are missing.
void R_VAR_GET_UN_SOLVE(const RuleVar& var, RuleValue& out) {
    // An installed routine has full charge of the result, including its type marks.
    if (RULE_HOOKS::un_solve) {
        RULE_HOOKS::un_solve(var, out);
        return;
    }
    out.value = UNSET;
    out.is_real = out.is_integer = out.is_logical = false;
}

// Reads one of three solver states of a section: the current one, the best one or the previous
// one. The value stays UNSET when the node has no section or no variable is flagged.
void R_VAR_GET_NODE(const RuleVar& var, RuleValue& out) {
    const SolverSection* s = solver_section(var.object_node);
    Real v = UNSET;
    if (s) {
        // Mark 1 beats 3, and the previous state is the default when neither is set.
        const int opt = flag(var.xs_level(1)) ? 1 : (flag(var.xs_level(3)) ? 3 : 2);
        const bool iterating = MOD_RUN_CLOCK::store().iterating;
        const Real L = MOD_DATA.length_factor, Q = MOD_DATA.flow_factor;
        // Later variables override earlier ones.
        for (int i = 1; i <= RULE_XS_VARS; ++i) {
            if (!flag(var.xs(i))) continue;
            switch (i) {
            case RVN::XS_WS:
                // The current and best stages are stored as changes from the start of the step and
                // must be added to ws_start, while ws_prev is already a full stage. A start of 100
                // with a change of 0.5 gives 100.5 before the unit factor.
                v = L * (opt == 1   ? s->ws_start + s->ws_change
                         : opt == 3 ? s->ws_start + s->ws_best
                                    : s->ws_prev);
                break;
            case RVN::XS_FLOW:
                v = Q * (opt == 1   ? s->q_start + s->q_change
                         : opt == 3 ? s->q_start + s->q_best
                                    : s->q_prev);
                break;
            case RVN::XS_WS_CHANGE:
                // Outside the iterations the current change is replaced by the best one; the full
                // stage and flow above make no such switch.
                v = L * (opt == 1   ? (iterating ? s->ws_change : s->ws_best)
                         : opt == 3 ? s->ws_best
                                    : s->ws_prev_change);
                break;
            case RVN::XS_FLOW_CHANGE:
                v = Q * (opt == 1   ? (iterating ? s->q_change : s->q_best)
                         : opt == 3 ? s->q_best
                                    : s->q_prev_change);
                break;
            case RVN::XS_WS_ERROR:
                v = L * (opt == 1 ? s->ws_error : opt == 3 ? s->ws_error_best : s->ws_error_prev);
                break;
            case RVN::XS_FLOW_ERROR:
                v = Q * (opt == 1 ? s->q_error : opt == 3 ? s->q_error_best : s->q_error_prev);
                break;
            }
        }
    }
    set_real(out, v);
}

// Answers for the first flagged name only, structure names before gate names, since each match
// ends in a return. Some names can come from two sources, the rule's setting or the computed
// result, and option 1 together with the setting's switch chooses the setting.
void R_VAR_GET_INLINE(const RuleVar& var, const RuleCon& rc, RuleValue& out) {
    set_real(out, UNSET);
    const bool option1 = flag(var.inline_level(1));
    const TovSet* set = copy_set(result_copy(var.inline_level));
    const int k = var.inline_structure;
    const TovInline* ts = set && k >= 1 && k <= set->inl.size() ? &set->inl(k) : nullptr;
    // The argument is evaluated before this body can test ts, which is why the callers also guard
    // their reads with a condition on ts.
    auto result = [&](Real v, Real factor) { set_real(out, ts ? scaled(v, factor) : UNSET); };
    const Real Q = MOD_DATA.flow_factor, L = MOD_DATA.length_factor;
    // With the switch off the result keeps the UNSET it began with, so a setting no rule gave
    // reads as missing.
    auto setting = [&](int s) {
        if (rcs_iw_on(rc, s)) set_real(out, scaled(rc.R(RCS::r_iw(s)), setting_factor(s)));
    };
    for (int i = 1; i <= RULE_INLINE_VARS; ++i) {
        if (!flag(var.inline_var(i))) continue;
        if (i == RVN::TOTAL_FLOW) {
            result(ts ? ts->total_flow : UNSET, Q);
        } else if (i == RVN::TOTAL_GATE_FLOW || i == RVN::WEIR_FLOW) {
            // The setting is the name's position less one: 7 gives setting 6, the gate total, and
            // 10 gives 9, the weir flow.
            const int s = i - 1;
            if (rcs_iw_on(rc, s) && option1)
                setting(s);
            else
                result(ts ? (i == RVN::WEIR_FLOW ? ts->weir_flow : ts->gate_flow) : UNSET, Q);
        } else if (i == RVN::WEIR_COEF || i == RVN::IW_WEIR_MIN_ELEV) {
            const int s = i - 1;
            if (rcs_iw_on(rc, s) && option1) {
                // Without a rule's value the coefficient comes from the structure's own weir
                // record, unscaled; the minimum elevation has no such fallback and stays missing.
                setting(s);
            } else if (i == RVN::WEIR_COEF && k >= 1 && k <= MOD_DATA.IW_DATA.size()) {
                const IwRecord& iw = MOD_DATA.IW_DATA(k);
                if (iw.F.weir >= 1 && iw.F.weir <= MOD_DATA.WEIR_DATA.size())
                    set_real(out, MOD_DATA.WEIR_DATA(iw.F.weir).a1);
            }
        } else if (i == RVN::IW_SUBMERGENCE) {
            result(ts ? ts->weir_submergence : UNSET, 1);
        } else if (i >= 2 && i <= 12) {
            // Names 7 and 10 were dealt with above. The rest are read from the rule record
            // whatever the level options say.
            setting(i - 1);
        }
        // The simple-connection coefficients are not served.
        return;
    }
    const int g = var.inline_gate;
    for (int i = 1; i <= RULE_GATE_VARS; ++i) {
        if (!flag(var.inline_gate_var(i))) continue;
        const bool has_g = g >= 1 && g <= RCS::GATES_MAX;
        if (i == RVN::GATE_FLOW) {
            // Each gate group holds two neighbouring entries, flow then opening: group 3 uses
            // entries 5 and 6.
            result(ts && has_g ? ts->gate(2 * g - 1) : UNSET, Q);
        } else if (i == RVN::GATE_OPENING) {
            if (has_g && rcs_gate_on(rc, g, RCS::G_OPENING) && option1)
                set_real(out, scaled(rc.R(RCS::r_gate(g, RCS::G_OPENING)), L));
            else
                result(ts && has_g ? ts->gate(2 * g) : UNSET, L);
        } else if (i >= 2 && i <= 8 && has_g) {
            // The opening, name 6, has its own branch above. As with the structure settings, the
            // level options play no part here.
            const int v = i - 1;
            if (rcs_gate_on(rc, g, v))
                set_real(out, scaled(rc.R(RCS::r_gate(g, v)), gate_factor(v)));
        }
        return;
    }
}

// Serves computed results only; a name that stands for a rule setting without a computed
// counterpart stays UNSET. The order of the tests settles which value is returned when several
// names are flagged.
void R_VAR_GET_LATERAL(const RuleVar& var, RuleValue& out) {
    set_real(out, UNSET);
    const TovSet* set = copy_set(result_copy(var.lateral_level));
    const int k = var.lateral_structure, g = var.lateral_gate;
    if (!set || k < 1 || k > set->lat.size()) return;
    const TovLateral& ts = set->lat(k);
    const Real Q = MOD_DATA.flow_factor, L = MOD_DATA.length_factor;
    const bool has_g = g >= 1 && g <= RCS::GATES_MAX;
    if (flag(var.lateral_var(RVN::TOTAL_FLOW)))
        set_real(out, scaled(ts.total_flow, Q));
    else if (flag(var.lateral_var(RVN::WEIR_FLOW)))
        set_real(out, scaled(ts.weir_flow, Q));
    else if (flag(var.lateral_var(RVN::TOTAL_GATE_FLOW)))
        set_real(out, scaled(ts.gate_flow_rules, Q));
    else if (flag(var.lateral_gate_var(RVN::GATE_FLOW)) && has_g)
        set_real(out, scaled(ts.gate(2 * g - 1), Q));
    else if (flag(var.lateral_gate_var(RVN::GATE_OPENING)) && has_g)
        set_real(out, scaled(ts.gate(2 * g), L));
    else if (flag(var.lateral_var(RVN::LW_SUBMERGENCE)))
        set_real(out, ts.weir_submergence);
}

void R_VAR_GET_STORE(const RuleVar& var, RuleValue& out) {
    set_real(out, UNSET);
    const TovSet* set = copy_set(result_copy(var.storage_option));
    const int k = var.storage_area;
    if (!set || k < 1 || k > set->store.size()) return;
    const TovStore& t = set->store(k);
    const Real L = MOD_DATA.length_factor, Q = MOD_DATA.flow_factor, A = MOD_DATA.area_factor;
    // Translates the position of a storage flag into the position in the result record, so its
    // order must follow the STO_ constants and it needs an entry for each of the RULE_STORAGE_VARS
    // flags.
    static constexpr int pos[] = {TOV_STO::STAGE,   TOV_STO::NET_INFLOW,   TOV_STO::INFLOW,
                                  TOV_STO::OUTFLOW, TOV_STO::SURFACE_AREA, TOV_STO::VOLUME};
    for (int i = 1; i <= RULE_STORAGE_VARS; ++i) {
        if (!flag(var.storage_var(i))) continue;
        const Real v = t.v(pos[i - 1]);
        Real f = Q;
        if (i == RVN::STO_WS) f = L;
        if (i == RVN::STO_AREA) f = A;
        // A metric volume in thousands of cubic metres.
        if (i == RVN::STO_VOLUME) f = bool(MOD_DATA.metric) ? A * L / 1000 : Real(1);
        set_real(out, scaled(v, f));
        return;
    }
}

// Copies the five row fields that R_VAR_GET consults, so history and present value are read by one
// route. If R_VAR_GET comes to depend on another field of the row, it has to be copied here as
// well.
Real lookback_variable_now(const RuleLookback& lb) {
    RuleRow access;
    access.var_link = lb.var_link;
    access.object_node = lb.object_node;
    access.direct_stage = lb.direct_stage;
    access.direct_flow = lb.direct_flow;
    access.uses_variable = lb.uses_variable;
    RuleValue now;
    R_VAR_GET(access, now);
    return now.value;
}

// Samples run from newest (1) to oldest (n). The window reaches from L back to M back from the
// newest time: with t(1) = 10, L = 6 and M = 2 it spans 4 to 8.
Real LOOKBACK_GET_VALUE(const Vec1<R8>& times, const RuleLookback& lb, int l, const RuleVar& var) {
    const Vec1<LookbackVarRecord>& hist = MOD_UN_DATA.lookback_var;
    const Vec1<R8>* values = l >= 1 && l <= hist.size() ? &hist(l).value : nullptr;
    // Only the samples stored so far: the arrays are allocated for the whole window, and their
    // unfilled tail (time 0, value 0) read as samples made a window longer than the history
    // give 0 instead of its oldest value, and an average run down towards 0 at time 0.
    const int stored = std::max<int>(MOD_UN_DATA.lookback_count, 0);
    const int n = values ? std::min({int(values->size()), int(times.size()), stored}) : 0;
    const bool integral = flag(var.mode(RULE_MODE::TOTAL));
    const bool extreme =
        flag(var.mode(RULE_MODE::EXTREME_1)) || flag(var.mode(RULE_MODE::EXTREME_2));
    const double L = var.window(1), M = var.window(2), D = L - M;
    double result = 0, vmax = -double(UNSET);
    auto v = [&](int i) { return double((*values)(i)); };
    auto t = [&](int i) { return double(times(i)); };
    // The value at time T, interpolated between the samples around it.
    auto at = [&](double T) {
        // Finds the first pair whose older time is not after T. With times 10 and 8 and values 5
        // and 3, T = 9 gives 3 + 2 * 1 / 2 = 4. The test for equal times avoids a division by
        // zero, and a T before all samples gives the oldest value.
        for (int i = 1; i < n; ++i)
            if (t(i + 1) <= T) {
                if (t(i + 1) == T || t(i) == t(i + 1)) return v(i + 1);
                return v(i + 1) + (v(i) - v(i + 1)) * (T - t(i + 1)) / (t(i) - t(i + 1));
            }
        return v(n);
    };
    // The count is tested first, so v(2) is not read from a history too short to hold it.
    if (n < 2 || is_unset(v(2))) {
        // 1. One sample: its value, or the variable's present value.
        double r = n >= 1 && below_unset(v(1)) ? v(1) : double(UNSET);
        if (is_unset(r)) r = lookback_variable_now(lb);
        result = integral ? D * r : r;
        vmax = result;
    } else if (L >= t(1) - t(n)) {
        // 2. A window longer than the history: the oldest value.
        result = integral ? D * v(n) : v(n);
        vmax = v(n);
    } else if (flag(var.mode(RULE_MODE::PAST))) {
        // 3.
        result = at(t(1) - L);
    } else {
        // 4. The trapezoid integral of the history over the window.
        const double ws = t(1) - L, we = M == 0 ? t(1) : t(1) - M;
        // Times 10, 8, 6, 2 with values 4, 2, 2, 6 and a window of L = 4, M = 0 start at 6 with
        // value 2. The pieces are 2 * (2 + 2) / 2 = 4 and 2 * (4 + 2) / 2 = 6, so the integral is
        // 10 and the mean 10 / 4 = 2.5.
        double sum = 0;
        double x0 = ws, y0 = at(ws);
        // The ends of the window seldom fall on samples, yet the largest value may lie there, so
        // both interpolated ends take part.
        vmax = std::max(y0, at(we));
        // Going from n down to 1 moves forward in time, as the running left edge x0 requires.
        for (int i = n; i >= 1; --i) {
            if (t(i) <= ws) continue;
            if (t(i) >= we) break;
            sum += (t(i) - x0) * (v(i) + y0) / 2;
            vmax = std::max(vmax, v(i));
            x0 = t(i);
            y0 = v(i);
        }
        // Closes the gap between the last sample inside the window and its end; with no sample
        // inside, this is the whole integral.
        sum += (we - x0) * (at(we) + y0) / 2;
        // A window of zero length has no mean by division, and y0 is then the value at that
        // instant.
        result = integral ? sum : (D != 0 ? sum / D : y0);
    }
    // 5.
    if (extreme) result = vmax;
    return Real(result);
}

// An invalid table number fills all N outputs with UNSET, so no output keeps an old value. N = 1
// goes by the row's mode; a larger N does not consult it.
void R_TABLE_GET(JobControl&, const TableArgs& args, Span1<Real> OUT, int N) {
    const Vec1<TableVar>& tables = MOD_DATA.TABLE_VAR_DATA;
    if (args.table < 1 || args.table > tables.size()) {
        for (int k = 1; k <= N; ++k) OUT(k) = UNSET;
        return;
    }
    const TableVar& t = tables(args.table);
    if (N > 1)
        R_TABLE_GET_L_MUL(t, args, OUT, N);
    else if (N == 1)
        OUT(1) = R_TABLE_GET_L_SIN(t, args);
}

Real R_TABLE_GET_L_SIN(const TableVar& t, const TableArgs& a) {
    const int n1 = t.d1, n2 = std::max(t.d2, 1);
    if (n1 < 1) return UNSET;
    if (n2 <= 1) {
        if (a.interpolate) {
            // The single-axis values are gathered into a plain column because ARAY_INT works on a
            // contiguous span.
            Vec1<Real> col(n1);
            for (int i = 1; i <= n1; ++i) col(i) = t.values(i, 1, 1);
            I4 k = 1;
            Real y = 0;
            ARAY_INT(Span1<const Real>(t.axis1), Span1<const Real>(col), n1, a.x1, k, y);
            return y;
        }
        return t.values(axis_index(t.axis1, n1, a.x1, a), 1, 1);
    }
    if (a.interpolate) {
        // Bilinear within the cell that holds (x1, x2), extended linearly beyond the axes.
        I4 i = 1, j = 1;
        bool exact = false;
        FINDCT(Span1<const Real>(t.axis1), n1, a.x1, i, exact);
        FINDCT(Span1<const Real>(t.axis2), n2, a.x2, j, exact);
        // Makes i and j the upper corner of a real cell, so an argument beyond an axis uses the
        // end cell with a fraction below 0 or above 1. The inner max keeps the clamp bounds in
        // order when n1 is 1; j needs none, as n2 is at least 2 here.
        i = std::clamp<I4>(i, 2, std::max(n1, 2));
        j = std::clamp<I4>(j, 2, n2);
        auto frac = [](const Vec1<Real>& ax, int k, Real x) {
            // Two equal axis points give fraction 0, the lower point's value, instead of a
            // division by zero.
            const Real d = ax(k) - ax(k - 1);
            return d != 0 ? (x - ax(k - 1)) / d : Real(0);
        };
        // With a single first-axis entry the clamped i = 2 would lie outside the table, so only
        // the second axis is interpolated.
        if (n1 < 2) {
            const Real fy = frac(t.axis2, j, a.x2);
            return t.values(1, j - 1, 1) + fy * (t.values(1, j, 1) - t.values(1, j - 1, 1));
        }
        const Real fx = frac(t.axis1, i, a.x1), fy = frac(t.axis2, j, a.x2);
        // Interpolates along the first axis at j - 1 and at j, then between the two. Corners 10
        // and 20 at j - 1, 30 and 40 at j, with fx = 0.5 and fy = 0.25, give 15 and 35 and then 15
        // + 0.25 * 20 = 20.
        const Real z1 =
            t.values(i - 1, j - 1, 1) + fx * (t.values(i, j - 1, 1) - t.values(i - 1, j - 1, 1));
        const Real z2 = t.values(i - 1, j, 1) + fx * (t.values(i, j, 1) - t.values(i - 1, j, 1));
        return z1 + fy * (z2 - z1);
    }
    return t.values(axis_index(t.axis1, n1, a.x1, a), axis_index(t.axis2, n2, a.x2, a), 1);
}

// Fills one output per second-axis entry; x2 and the mode flags are not used. Outputs beyond n2
// keep the UNSET written first.
void R_TABLE_GET_L_MUL(const TableVar& t, const TableArgs& a, Span1<Real> OUT, int N) {
    const int n1 = t.d1, n2 = std::max(t.d2, 1), n3 = std::max(t.d3, 1);
    for (int k = 1; k <= N; ++k) OUT(k) = UNSET;
    if (n1 < 1) return;
    // The third-axis entry nearest x3 (the first of equal distances).
    int i3 = 1;
    if (n3 > 1) {
        Real best = UNSET;
        for (int m = 1; m <= n3; ++m) {
            const Real d = std::abs(t.axis3(m) - a.x3);
            // The strict comparison keeps the earlier entry when two are equally near.
            if (d < best) {
                best = d;
                i3 = m;
            }
        }
    }
    I4 K = 1;
    bool exact = false;
    // One search serves all outputs, since they share x1 and the first axis.
    FINDCT(Span1<const Real>(t.axis1), n1, a.x1, K, exact);
    for (int k = 1; k <= std::min(N, n2); ++k) {
        if (exact && K >= 1 && K <= n1) {
            OUT(k) = t.values(K, k, i3);
            continue;
        }
        // A single row offers nothing to interpolate between, so its values hold for every x1.
        if (n1 < 2) {
            OUT(k) = t.values(1, k, i3);
            continue;
        }
        // Keeps both i - 1 and i within the table, so an x1 beyond an end is passed on with the
        // end pair of points.
        const int i = std::clamp<int>(K, 2, n1);
        Real y = 0;
        INTRPT(t.axis1(i - 1), t.axis1(i), a.x1, t.values(i - 1, k, i3), t.values(i, k, i3), y);
        OUT(k) = y;
    }
}
