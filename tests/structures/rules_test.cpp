// The operation-rules interpreter on small rule sets written in the test: operands, operators,
// rounding, comparisons, jumps, target copies and settings; table lookups of one to three
// dimensions; look-back statistics; time variables; the rules log.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "structures/rule_settings.hpp"
#include "structures/rule_variables.hpp"
#include "structures/rules.hpp"
#include "structures/rules_log.hpp"
#include "structures/run_clock.hpp"
#include "tovlib/calendar.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// An expression row of up to four constant operands (addends) and the operators between them.
RuleRow expression(std::vector<Real> values, std::vector<int> ops, bool integer = false) {
    RuleRow r;
    r.kind_arithmetic = true;
    r.n_operand = int(values.size());
    for (int k = 1; k <= r.n_operand; ++k) {
        r.operand_present(k) = true;
        r.coef(k) = 1;
        r.power(k) = 1;
        r.offset(k) = values[std::size_t(k - 1)];
    }
    for (std::size_t j = 0; j < ops.size(); ++j) r.op(ops[j], int(j) + 1) = true;
    r.integer = integer;
    return r;
}

// A comparison row: code 1 less, 2 less or equal, 3 greater, 4 greater or equal, 5 equal,
// 6 not equal, on operands (a, b) and, with a second code, (c, d).
void relation_of(RuleRow& r, int j, int code) {
    r.compare(j) = true;
    r.less(j) = code == 1 || code == 2 || code == 6;
    r.greater(j) = code == 3 || code == 4 || code == 6;
    r.equal(j) = code == 2 || code == 4 || code == 5;
}
RuleRow comparison(std::vector<Real> v, int code1, int code2 = 0, bool join_or = false) {
    RuleRow r = expression(v, {});
    r.kind_arithmetic = false;
    r.kind_comparison = true;
    relation_of(r, 1, code1);
    if (code2) relation_of(r, 2, code2);
    r.join_or = join_or;
    r.join_and = !join_or;
    return r;
}

Vec1<RuleRow> rows_of(std::vector<RuleRow> v) {
    Vec1<RuleRow> rows(int(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
        rows(int(i) + 1) = v[i];
        rows(int(i) + 1).row_number = int(i) + 1;
        rows(int(i) + 1).label_number = int(i) + 1;
        rows(int(i) + 1).label = Text<4>(std::to_string(i + 1));
    }
    return rows;
}

Real evaluate(RuleRow r) {
    Vec1<RuleRow> rows = rows_of({r});
    JobControl job;
    R_DRIVER_RULE(job, 1, rows, 1);
    return rows(1).value;
}

} // namespace

TEST(RuleRows, OperandsOperatorsAndRounding) {
    using namespace RULE_OP;
    struct Case {
        const char* what;
        RuleRow row;
        Real value;
    } cases[] = {
        {"left to right, no precedence", expression({5, 3, 2}, {ADD, MULTIPLY}), 16},
        {"division by 0 leaves the running result", expression({2, 0}, {DIVIDE}), 2},
        {"subtraction and division", expression({10, 4, 2}, {SUBTRACT, DIVIDE}), 3},
        {"integer row rounds halves away from zero", expression({2.5, -2.5}, {ADD}, true), 0},
        {"integer row of one operand", expression({-2.5}, {}, true), -3},
        {"no operator leaves the result", expression({7, 5}, {}), 7},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.row), c.value) << c.what;
    // Each operand is A x^P + B, x from a row, its power multiplied by another row's value.
    Vec1<RuleRow> rows = rows_of({expression({0}, {}), expression({3}, {}), RuleRow{}});
    RuleRow& r = rows(3);
    r.kind_arithmetic = true;
    r.n_operand = 1;
    r.operand_present(1) = true;
    r.coef(1) = 2;
    r.power(1) = 1;
    r.offset(1) = 1;
    r.base_from_row(1) = true;
    r.base_row(1) = 2;
    r.power_from_row(1) = true;
    r.power_row(1) = 2;
    rows(2).value = 3;
    JobControl job;
    R_DRIVER_RULE(job, 3, rows, 3);
    EXPECT_EQ(rows(3).value, 2 * 27 + 1);
    // A zero base to a negative power has no value: the missing value.
    rows(2).value = 0;
    rows(3).power(1) = -1;
    rows(3).power_from_row(1) = false;
    R_DRIVER_RULE(job, 3, rows, 3);
    EXPECT_EQ(rows(3).value, UNSET);
}

TEST(RuleRows, Comparisons) {
    struct Case {
        std::vector<Real> v;
        int code1, code2;
        bool join_or, result;
    } cases[] = {
        {{3, 3}, 2, 0, false, true},      {{3, 3}, 1, 0, false, false},
        {{4, 3}, 3, 0, false, true},      {{3, 3}, 4, 0, false, true},
        {{3, 3}, 5, 0, false, true},      {{3, 4}, 6, 0, false, true},
        {{1, 2, 4, 3}, 1, 1, true, true}, {{1, 2, 4, 3}, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        Vec1<RuleRow> rows = rows_of({comparison(c.v, c.code1, c.code2, c.join_or)});
        JobControl job;
        R_DRIVER_RULE(job, 1, rows, 1);
        EXPECT_EQ(bool(rows(1).result), c.result) << c.code1 << " " << c.code2;
        EXPECT_EQ(rows(1).value, c.v[0]) << "a comparison row's value is its first operand";
    }
    // A comparison with a value that is not a number is false.
    Vec1<RuleRow> rows = rows_of({comparison({std::numeric_limits<Real>::quiet_NaN(), 1}, 6)});
    JobControl job;
    R_DRIVER_RULE(job, 1, rows, 1);
    EXPECT_FALSE(bool(rows(1).result));
}

TEST(RuleRuns, JumpsTargetsAndTheLastRow) {
    rt::reset_all_modules();
    auto rc = std::make_unique<RuleCon>();
    RuleLog log;
    JobControl job;
    // Row 1 compares 1 < 2 and jumps to 3 (true) or 2; row 3 copies 42 into row 2 and ends.
    RuleRow r1 = comparison({1, 2}, 1);
    r1.next_true = 3;
    r1.next_false = 2;
    RuleRow r2 = expression({7}, {});
    r2.next_true = r2.next_false = 3;
    RuleRow r3 = expression({42}, {});
    r3.copy_to = 2;
    r3.next_true = r3.next_false = 1;
    Vec1<RuleRow> rows = rows_of({r1, r2, r3});
    rc->F.first_row = 1;
    rc->F.last_row = 3;
    R_DRIVER(job, 0, *rc, 3, rows, log);
    EXPECT_TRUE(bool(rows(1).evaluated));
    EXPECT_FALSE(bool(rows(2).evaluated));
    EXPECT_EQ(rows(2).value, 42);
    EXPECT_EQ(rows(2).counter, 3);
    // Again: the target already holds the value, so nothing changed it.
    R_DRIVER(job, 0, *rc, 3, rows, log);
    EXPECT_EQ(rows(2).counter, -1);
    // A set whose first row is its last evaluates that row only, whatever its jumps.
    rc->F.first_row = rc->F.last_row = 2;
    rows(2).value = 0;
    rows(3).value = 0;
    R_DRIVER(job, 0, *rc, 3, rows, log);
    EXPECT_EQ(rows(2).value, 7);
    EXPECT_EQ(rows(3).value, 0);
    // A row numbered beyond the last row ends the run after it is evaluated.
    rc->F.first_row = 1;
    rc->F.last_row = 1;
    rows(2).value = 0;
    R_DRIVER(job, 0, *rc, 3, rows, log);
    EXPECT_EQ(rows(2).value, 0);
    // Jumps that never reach the last row stop the run instead of hanging it.
    RuleRow a = expression({1}, {});
    a.next_true = a.next_false = 2;
    RuleRow b = expression({2}, {});
    b.next_true = b.next_false = 1;
    Vec1<RuleRow> loop = rows_of({a, b, expression({3}, {})});
    rc->F.first_row = 1;
    rc->F.last_row = 3;
    const std::vector<std::string> lines =
        shell_test::fatal_lines([&] { R_DRIVER(job, 0, *rc, 3, loop, log); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("do not reach their last row"), std::string::npos);
    // A rule set with no rows is not run at all.
    RuleSet empty;
    R_CONTROL(*rc, empty);
}

TEST(RuleRuns, SettingsAreWrittenInEngineUnits) {
    rt::reset_all_modules();
    MOD_DATA.flow_factor = METRIC_FLOW_FACTOR;
    MOD_DATA.length_factor = METRIC_LENGTH_FACTOR;
    auto rc = std::make_unique<RuleCon>();
    RuleVar v;
    v.kind(RULE_KIND::INLINE) = true;
    v.inline_var(11) = true; // "Weir.Flow (Maximum)"
    RuleRow row = expression({100}, {});
    row.value = 100;
    JobControl job;
    R_DRIVER_SET(job, *rc, row, v);
    EXPECT_NEAR(rc->R(RCS::r_iw(RCS::WEIR_MAX)), 100 / 0.028317, 1e-2);
    EXPECT_TRUE(rcs_iw_on(*rc, RCS::WEIR_MAX));
    for (int s = 1; s <= RCS::IW_COUNT; ++s)
        if (s != RCS::WEIR_MAX) {
            EXPECT_FALSE(rcs_iw_on(*rc, s)) << s;
        }
    EXPECT_TRUE(rc->F.run(RCS::RUN_WRITTEN) & 1);
    // A gate opening of the variable's group, in length units.
    RuleVar g;
    g.kind(RULE_KIND::LATERAL) = true;
    g.lateral_gate = 2;
    g.lateral_gate_var(6) = true; // "Gate.Opening"
    row.value = Real(0.6096);
    R_DRIVER_SET(job, *rc, row, g);
    EXPECT_NEAR(rc->R(RCS::r_gate(2, RCS::G_OPENING)), 2, 1e-5);
    EXPECT_TRUE(rcs_gate_on(*rc, 2, RCS::G_OPENING));
    EXPECT_TRUE(rc->W(RCS::w_gate_set(2)) & 1);
    rt::reset_all_modules();
}

TEST(RuleTables, OneTwoAndThreeDimensions) {
    TableVar t;
    t.d1 = 3;
    t.d2 = 1;
    t.d3 = 1;
    t.values.resize(3, 1, 1);
    t.axis1.assign(3, 0);
    for (int i = 1; i <= 3; ++i) {
        t.axis1(i) = Real(i);
        t.values(i, 1, 1) = Real(10 * i);
    }
    struct Case {
        Real x;
        bool interpolate, nearest, below, above;
        Real value;
    } cases[] = {
        {2.5, true, false, false, false, 25}, {2.5, false, false, true, false, 20},
        {2.5, false, false, false, true, 30}, {2.5, false, true, false, false, 20},
        {2.6, false, true, false, false, 30}, {0.5, false, false, true, false, 10},
        {3.5, false, false, false, true, 30}, {4, true, false, false, false, 40},
    };
    for (const Case& c : cases) {
        TableArgs a;
        a.x1 = c.x;
        a.interpolate = c.interpolate;
        a.nearest = c.nearest;
        a.below = c.below;
        a.above = c.above;
        EXPECT_NEAR(R_TABLE_GET_L_SIN(t, a), c.value, 1e-4) << c.x;
    }
    // Two dimensions: z = x + 10 y on axes (0, 2) and (0, 1, 3).
    TableVar u;
    u.d1 = 2;
    u.d2 = 3;
    u.d3 = 1;
    u.values.resize(2, 3, 1);
    u.axis1.assign(2, 0);
    u.axis2.assign(3, 0);
    const Real ax[] = {0, 2}, ay[] = {0, 1, 3};
    for (int i = 1; i <= 2; ++i) u.axis1(i) = ax[i - 1];
    for (int j = 1; j <= 3; ++j) u.axis2(j) = ay[j - 1];
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) u.values(i, j, 1) = ax[i - 1] + 10 * ay[j - 1];
    TableArgs a;
    a.x1 = Real(0.5);
    a.x2 = 2;
    EXPECT_NEAR(R_TABLE_GET_L_SIN(u, a), 20.5, 1e-4);
    a.interpolate = false;
    a.below = true;
    EXPECT_NEAR(R_TABLE_GET_L_SIN(u, a), 10, 1e-4);
    // Per gate group: one value per second-axis entry along the first axis, from the third-axis
    // entry nearest x3.
    TableVar w;
    w.d1 = 2;
    w.d2 = 2;
    w.d3 = 2;
    w.values.resize(2, 2, 2);
    w.axis1.assign(2, 0);
    w.axis2.assign(2, 0);
    w.axis3.assign(2, 0);
    w.axis1(1) = 0;
    w.axis1(2) = 10;
    w.axis3(1) = 0;
    w.axis3(2) = 100;
    for (int i = 1; i <= 2; ++i)
        for (int k = 1; k <= 2; ++k)
            for (int m = 1; m <= 2; ++m) w.values(i, k, m) = Real(i * 10 + k + 1000 * (m - 1));
    Fix1<Real, 3> out{};
    TableArgs b;
    b.x1 = 5;
    b.x3 = 70;
    R_TABLE_GET_L_MUL(w, b, Span1<Real>(out), 3);
    EXPECT_NEAR(out(1), 1016, 1e-3);
    EXPECT_NEAR(out(2), 1017, 1e-3);
    EXPECT_EQ(out(3), UNSET);
}

TEST(RuleLookback, StatisticsOfTheHistory) {
    rt::reset_all_modules();
    Vec1<R8> times;
    RuleLookback lb;
    RuleVar v;
    MOD_UN_DATA.lookback_var.assign(1, LookbackVarRecord{});
    Vec1<R8>& values = MOD_UN_DATA.lookback_var(1).value;
    // One stored value: the average over any window is that value, the integral over 6 h six
    // times it.
    times.assign(2, 0);
    times(1) = 100;
    times(2) = 99;
    values.assign(2, UNSET);
    values(1) = 7;
    MOD_UN_DATA.lookback_count = 2;
    v.window(1) = 6;
    v.mode(RULE_MODE::AVERAGE) = true;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, v), 7, 1e-9);
    v.mode(RULE_MODE::AVERAGE) = false;
    v.mode(RULE_MODE::TOTAL) = true;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, v), 42, 1e-9);
    // A window longer than the history: the oldest value for every statistic.
    values(1) = 10;
    values(2) = 20;
    v.window(1) = 2;
    for (int m = 1; m <= RULE_LOOKBACK_MODES; ++m) {
        RuleVar w = v;
        w.mode.fill(L4{});
        w.mode(m) = true;
        const double expect = m == RULE_MODE::TOTAL ? 2 * 20 : 20;
        EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, w), expect, 1e-9) << m;
    }
    // Hourly values 10, 20, 30, 40 (newest first): over the last 2 h the trapezoid integral is
    // 15 + 25 = 40, the average 20, the maximum 30 and the value 1.5 h ago 25.
    times.assign(4, 0);
    values.assign(4, 0);
    for (int i = 1; i <= 4; ++i) {
        times(i) = 100 - (i - 1);
        values(i) = 10 * i;
    }
    MOD_UN_DATA.lookback_count = 4;
    RuleVar s;
    s.window(1) = 2;
    s.mode(RULE_MODE::TOTAL) = true;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, s), 40, 1e-9);
    s.mode(RULE_MODE::TOTAL) = false;
    s.mode(RULE_MODE::AVERAGE) = true;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, s), 20, 1e-9);
    s.mode(RULE_MODE::AVERAGE) = false;
    s.mode(RULE_MODE::EXTREME_1) = true;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, s), 30, 1e-9);
    s.mode(RULE_MODE::EXTREME_1) = false;
    s.mode(RULE_MODE::PAST) = true;
    s.window(1) = Real(1.5);
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, s), 25, 1e-9);

    // A history still filling: room for six samples, three stored at 0.25, 0.5 and 0.75 h
    // (values 30, 20, 10, newest first); the unfilled tail is no sample. Over the last hour,
    // longer than the history, every statistic gives the oldest value; over the last 0.4 h the
    // average is the trapezoid ((0.25 x (10 + 20) / 2) + (0.15 x (20 + 26) / 2)) / 0.4, where
    // 26 is the value interpolated at 0.35 h.
    times.assign(6, 0);
    values.assign(6, 0);
    for (int i = 1; i <= 3; ++i) {
        times(i) = 0.25 * (4 - i);
        values(i) = 10 * i;
    }
    MOD_UN_DATA.lookback_count = 3;
    for (int m = 1; m <= RULE_LOOKBACK_MODES; ++m) {
        RuleVar w;
        w.window(1) = 1;
        w.mode(m) = true;
        // (the integral over the 1-h window is 1 h times it)
        EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, w), 30, 1e-9) << m;
    }
    RuleVar recent;
    recent.window(1) = Real(0.4);
    recent.mode(RULE_MODE::AVERAGE) = true;
    const double early = (0.25 * (10 + 20) / 2 + 0.15 * (20 + 26) / 2) / 0.4;
    EXPECT_NEAR(LOOKBACK_GET_VALUE(times, lb, 1, recent), early, 1e-5);
    MOD_UN_DATA.reset();
}

TEST(RuleTime, DayOfWaterYearAndWeekend) {
    MOD_RUN_CLOCK::store.reset();
    RuleVar v;
    v.time_level(1) = true;
    v.time(5) = true; // "Day of Water Year"
    struct Case {
        int y, m, d, expect;
    } cases[] = {{2006, 10, 1, 1}, {2006, 12, 31, 92}, {2007, 1, 1, 93}, {2007, 9, 30, 365}};
    for (const Case& c : cases) {
        ClockLevel& l = MOD_RUN_CLOCK::store().level(1);
        l.year = c.y;
        l.month = c.m;
        l.day = c.d;
        l.julian = YMD_TO_DAYNUM(c.y, c.m, c.d);
        l.day_of_year = l.julian - YMD_TO_DAYNUM(c.y, 1, 1) + 1;
        RuleValue out;
        R_VAR_GET_TIME(v, out);
        EXPECT_EQ(out.value, c.expect) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_TRUE(out.is_integer);
    }
    RuleVar w;
    w.time(8) = true; // "Is Weekend?"
    MOD_RUN_CLOCK::store().level(1).day_of_week = 1;
    RuleValue out;
    R_VAR_GET_TIME(w, out);
    EXPECT_EQ(out.value, 1);
    EXPECT_TRUE(out.logical_value);
    EXPECT_TRUE(out.is_logical);
    MOD_RUN_CLOCK::store.reset();
}

TEST(RulesLog, NumbersAndLines) {
    struct Case {
        Real v;
        const char* left;
        const char* right;
    } cases[] = {
        {12.5, "12.5     ", "     12.5"}, {3, "3.       ", "       3."},
        {0, "0.0      ", "      0.0"},    {1234567, "1234567. ", " 1234567."},
        {0.25, "0.25     ", "     0.25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(REAL_TO_STRING(c.v, true), c.left) << c.v;
        EXPECT_EQ(REAL_TO_STRING(c.v, false), c.right) << c.v;
    }
    EXPECT_EQ(REAL_TO_STRING(Real(2.5e7), true).size(), 9u);

    // A comparison line: id, result, operands and relations at their columns.
    RuleRow c = comparison({3, 4, 5, 5}, 6, 2, false);
    Vec1<RuleRow> rows = rows_of({c});
    JobControl job;
    R_DRIVER_RULE(job, 1, rows, 1);
    const std::string line = RULE_LOG_LINE(rows, 1);
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 4), "1   ");
    EXPECT_EQ(line.substr(9, 6), "True  ");
    EXPECT_EQ(line.substr(16, 9), "       3.");
    EXPECT_EQ(line.substr(26, 2), "<>");
    EXPECT_EQ(line.substr(29, 9), "4.       ");
    EXPECT_EQ(line.substr(39, 3), "AND");
    EXPECT_EQ(line.substr(53, 2), "<=");
    // A row with a target shows the target's name; a plain set row shows "Not Set".
    RuleRow e = expression({12.5}, {});
    e.copy_to = 2;
    RuleRow target = expression({0}, {});
    target.name = Text<32>("Gate opening");
    RuleRow set = expression({0}, {});
    set.kind_arithmetic = false;
    set.kind_set = true;
    set.no_value_given = true;
    set.name = Text<32>("Weir.Flow");
    rows = rows_of({e, target, set});
    R_DRIVER_RULE(job, 3, rows, 1);
    const std::string l1 = RULE_LOG_LINE(rows, 1);
    EXPECT_EQ(l1.substr(9, 32), std::string(20, ' ') + "Gate opening");
    EXPECT_EQ(l1.substr(42, 11), "= 12.5     ");
    const std::string l3 = RULE_LOG_LINE(rows, 3);
    EXPECT_EQ(l3.substr(5, 4), "SET ");
    EXPECT_EQ(l3.substr(44, 9), "Not Set  ");
    // Constant rows write nothing.
    RuleRow k;
    k.kind_constant = true;
    rows = rows_of({k});
    EXPECT_EQ(RULE_LOG_LINE(rows, 1), "");
    // The heading names the controlled structure.
    rt::reset_all_modules();
    MOD_DATA.NODE.assign(1, NodeRecord{});
    MOD_DATA.NODE(1).river = Text<16>("Fox River");
    MOD_DATA.NODE(1).reach_name = Text<16>("Upper");
    MOD_DATA.NODE(1).station = Text<8>("1500");
    const std::string h = RULE_LOG_HEADING(1);
    EXPECT_EQ(h.size(), 60u);
    EXPECT_EQ(h.substr(0, 38), "     Rule Set for Fox River Upper 1500");
    rt::reset_all_modules();
}
