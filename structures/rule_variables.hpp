// What the rows of an operation rule set read of the model: rule variables (the clock, the
// solver, cross sections, inline and lateral structures, storage areas) in the user's units,
// statistics of a variable's recent history, and table lookups.
#pragma once

#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/rule_records.hpp"

// Positions of the variable flags of a rule variable, in the order of the names the rules
// reader recognises.
namespace RVN {
// Time.
inline constexpr int JULIAN_DAY = 1, YEAR = 2, MONTH = 3, DAY_OF_YEAR = 4, DAY_OF_WATER_YEAR = 5,
                     DAY_OF_MONTH = 6, DAY_OF_WEEK = 7, IS_WEEKEND = 8, HOUR = 9, MINUTE = 10,
                     SECOND = 11, HOUR_FRACTION = 12, SIM_HOUR = 13;
// Cross sections.
inline constexpr int XS_WS = 1, XS_FLOW = 2, XS_WS_CHANGE = 3, XS_FLOW_CHANGE = 4, XS_WS_ERROR = 5,
                     XS_FLOW_ERROR = 6;
// Inline and lateral structures: the structure settings are names 2-14 (setting = name - 1).
inline constexpr int TOTAL_FLOW = 1;
inline constexpr int TOTAL_GATE_FLOW = 7;
inline constexpr int WEIR_FLOW = 10;
inline constexpr int WEIR_COEF = 13;
inline constexpr int IW_WEIR_MIN_ELEV = 14;
inline constexpr int IW_SUBMERGENCE = 15;
inline constexpr int LW_SUBMERGENCE = 14;
// Gates: names 2-8 are the gate settings (setting = name - 1).
inline constexpr int GATE_FLOW = 1;
inline constexpr int GATE_OPENING = 6;
// Storage areas.
inline constexpr int STO_WS = 1, STO_NET = 2, STO_IN = 3, STO_OUT = 4, STO_AREA = 5, STO_VOLUME = 6;
} // namespace RVN

// The result of a getter.
struct RuleValue {
    Real value = UNSET;
    Real real_value = UNSET;
    std::int32_t int_value = 0;
    bool logical_value = false;
    bool is_real = false, is_integer = false, is_logical = false;
};

// A row's table lookup: its arguments, table and mode (interpolate, nearest, step from below,
// step from above).
struct TableArgs {
    Real x1 = 0, x2 = 0, x3 = 0;
    int table = 0;
    bool interpolate = true, nearest = false, below = false, above = false;
};

void R_VAR_GET(const RuleRow& access, RuleValue& out);
// The present value of the variable a look-back record names, read as its rule row reads it.
Real lookback_variable_now(const RuleLookback& lb);
void R_VAR_GET_MISC(const RuleVar& var, const RuleCon& rc, RuleValue& out);
void R_VAR_GET_TIME(const RuleVar& var, RuleValue& out);
void R_VAR_GET_UN_SOLVE(const RuleVar& var, RuleValue& out);
// RULE_HOOKS called by: R_VAR_GET_UN_SOLVE; installed by the unsteady program's data hooks.
// The values of a rule variable of the kind "Solution", which only a program that solves in time
// has: it installs its routine here (the steady program's version reads them as missing).
namespace RULE_HOOKS {
extern void (*un_solve)(const RuleVar& var, RuleValue& out);
} // namespace RULE_HOOKS
void R_VAR_GET_NODE(const RuleVar& var, RuleValue& out);
void R_VAR_GET_INLINE(const RuleVar& var, const RuleCon& rc, RuleValue& out);
void R_VAR_GET_LATERAL(const RuleVar& var, RuleValue& out);
void R_VAR_GET_STORE(const RuleVar& var, RuleValue& out);
// The look-back statistic of look-back record L of rule variable VAR.
Real LOOKBACK_GET_VALUE(const Vec1<R8>& times, const RuleLookback& lb, int l, const RuleVar& var);

// N values of table ARGS.table: one value (N = 1) by the row's mode, or one per second-axis
// entry (gate groups) interpolated along the first axis.
void R_TABLE_GET(JobControl& job, const TableArgs& args, Span1<Real> OUT, int N);
Real R_TABLE_GET_L_SIN(const TableVar& t, const TableArgs& args);
void R_TABLE_GET_L_MUL(const TableVar& t, const TableArgs& args, Span1<Real> OUT, int N);
