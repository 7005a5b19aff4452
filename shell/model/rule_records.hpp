// Records of the operation-rule and pump-rule stores of the model data. The stores are filled
// by the rules readers (input/read_rules.hpp; the pump rules with the pump stations) and
// evaluated by the rule interpreters.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// Operands of a rule row, the operators between them, its two comparisons.
inline constexpr int RULE_OPERANDS = 4;
inline constexpr int RULE_OPERATORS = 3;
inline constexpr int RULE_COMPARISONS = 2;
// The four operators between operand j and j + 1: RuleRow::op(kind, j).
namespace RULE_OP {
inline constexpr int ADD = 1;
inline constexpr int SUBTRACT = 2;
inline constexpr int MULTIPLY = 3;
inline constexpr int DIVIDE = 4;
} // namespace RULE_OP
// The lookup modes of a table row: RuleRow::lookup(mode).
namespace RULE_LOOKUP {
inline constexpr int LINEAR = 1;
inline constexpr int NEAREST = 2;
inline constexpr int STEP_FROM_LAST = 3;
inline constexpr int STEP_LOWER = 4;
} // namespace RULE_LOOKUP

// One row of a rule set, in the order of its fields. The allocation presets the value, the
// operand values, the variable number (-1) and the run-time counter; the rules reader presets
// the rest of what it reads.
struct RuleRow {
    std::int32_t var_link = 0; // the row's rule variable (-1: none)
    std::int32_t object_node = 0;
    L4 direct_stage{}; // the row reads a cross section's water surface directly
    L4 direct_flow{};  // ... its flow
    L4 uses_variable{};
    L4 kind_get{};
    L4 kind_set{};
    L4 value_given{};    // the last operand read gave a coefficient, exponent, offset or row
    L4 no_value_given{}; // it gave none of them
    Fix1<Real, 3> table_args{};
    std::int32_t table = 0; // its table variable
    Fix1<L4, 4> lookup{};   // RULE_LOOKUP modes
    Real value = 0;
    Fix1<Real, RULE_OPERANDS> operand{}; // operand values after their transform
    Fix1<Real, RULE_OPERANDS> base{};    // x of each operand
    Fix1<Real, RULE_OPERANDS> coef{};    // A
    Fix1<Real, RULE_OPERANDS> power{};   // P
    Fix1<Real, RULE_OPERANDS> offset{};  // B
    std::int32_t row_number = 0;
    Fix1<std::int32_t, RULE_OPERANDS> base_row{};
    Fix1<std::int32_t, RULE_OPERANDS> power_row{};
    std::int32_t copy_to = 0; // row that receives a copy of the value and result (0: none)
    std::int32_t next_true = 0;
    std::int32_t next_false = 0;
    std::int32_t n_operand = 0;
    std::int32_t label_number = 0;
    std::int32_t counter = 0; // the label number of the row that last changed it (run time)
    L4 result{};
    Fix1<L4, RULE_OPERANDS> operand_result{};
    Fix1<L4, RULE_OPERANDS> base_from_row{};
    Fix1<L4, RULE_OPERANDS> power_from_row{};
    Fix1<L4, RULE_OPERANDS> operand_present{};
    Fix2<L4, 4, RULE_OPERATORS> op{}; // (RULE_OP kind, j)
    L4 kind_variable{};
    L4 kind_table{};
    L4 kind_arithmetic{};
    L4 kind_comparison{};
    L4 kind_constant{};
    L4 no_operation{};
    Fix1<L4, RULE_COMPARISONS> compare{};
    Fix1<L4, RULE_COMPARISONS> compare_logical{};
    Fix1<L4, RULE_COMPARISONS> equal{};
    Fix1<L4, RULE_COMPARISONS> less{};
    Fix1<L4, RULE_COMPARISONS> greater{};
    L4 join_and{};
    L4 join_or{};
    L4 real_constant{};
    L4 integer{};
    L4 logical_constant{};
    L4 evaluated{};
    Text<4> label;
    Text<32> name;
};

// Rule set (RULE_SET).
struct RuleSet {
    Vec1<RuleRow> rows;
    Fix1<std::int32_t, 4> words{}; // the rules reader sets the first and clears the others
    std::int32_t row_count = 0;
    std::int32_t set_int = 0;
    Fix1<std::int32_t, 3> reserved{};
};

// Counts of the variable names a rule variable recognises, per object kind.
inline constexpr int RULE_TIME_VARS = 13;
inline constexpr int RULE_SOLUTION_VARS = 5;
inline constexpr int RULE_XS_VARS = 6;
inline constexpr int RULE_INLINE_VARS = 17;
inline constexpr int RULE_LATERAL_VARS = 14;
inline constexpr int RULE_GATE_VARS = 10;
inline constexpr int RULE_STORAGE_VARS = 6;
inline constexpr int RULE_LOOKBACK_MODES = 5;
// Object kinds: RuleVar::kind(k).
namespace RULE_KIND {
inline constexpr int TIME = 1;
inline constexpr int SOLUTION = 2;
inline constexpr int CROSS_SECTION = 3;
inline constexpr int INLINE = 4;
inline constexpr int LATERAL = 5;
inline constexpr int STORAGE = 6;
inline constexpr int PUMP = 7;
inline constexpr int COUNT = 9;
} // namespace RULE_KIND
// Look-back modes: RuleVar::mode(m).
namespace RULE_MODE {
inline constexpr int PAST = 1;
inline constexpr int AVERAGE = 2;
inline constexpr int TOTAL = 3;
inline constexpr int EXTREME_1 = 4;
inline constexpr int EXTREME_2 = 5;
} // namespace RULE_MODE

// Rule variable (RULE_VAR): what a rule row reads or sets, in the order of its fields. Each
// variable-name flag is set for the name it was given; the three time-level selectors of each
// kind choose the last computed time, the time being computed, or the time one step before.
struct RuleVar {
    Fix1<L4, RULE_TIME_VARS> time{};
    Fix1<L4, 3> time_level{};
    Fix1<L4, RULE_SOLUTION_VARS> solution{};
    Fix1<L4, 3> solution_level{};
    Fix1<L4, RULE_XS_VARS> xs{};
    Fix1<L4, 3> xs_level{};
    std::int32_t inline_structure = 0;
    std::int32_t inline_gate = 0; // gate group of a gate variable
    Fix1<L4, RULE_INLINE_VARS> inline_var{};
    Fix1<L4, RULE_GATE_VARS> inline_gate_var{};
    Fix1<L4, 3> inline_level{};
    std::int32_t lateral_structure = 0;
    std::int32_t lateral_gate = 0;
    Fix1<L4, RULE_LATERAL_VARS> lateral_var{};
    Fix1<L4, RULE_GATE_VARS> lateral_gate_var{};
    Fix1<L4, 3> lateral_level{};
    std::int32_t storage_area = 0;
    Fix1<L4, RULE_STORAGE_VARS> storage_var{};
    Fix1<L4, 3> storage_option{};
    // Further run-time fields of the variable lookup.
    Fix1<Real, 10> R{};
    Fix1<std::int32_t, 24> W{};
    Fix1<Real, 2> window{};    // look-back window start and end, back from the current time
    std::int32_t lookback = 0; // its look-back record
    Fix1<L4, RULE_LOOKBACK_MODES> mode{};
    std::int32_t object_node = 0;
    std::int32_t rule_con = 0;
    Fix1<L4, RULE_KIND::COUNT> kind{};
    L4 has_lookback{};
};

// Look-back record: the first nine fields of the rule row that asked for a past value, average,
// total or extreme, and the number of that row.
struct RuleLookback {
    std::int32_t var_link = 0;
    std::int32_t object_node = 0;
    L4 direct_stage{};
    L4 direct_flow{};
    L4 uses_variable{};
    L4 kind_get{};
    L4 kind_set{};
    L4 value_given{};
    L4 no_value_given{};
    std::int32_t row = 0;
};

// The counts the rules readers keep across rule sets.
struct RuleCounts {
    std::int32_t tables = 0;    // table variables read
    std::int32_t lookbacks = 0; // look-back records
    L4 lookback_in_use{};
};

// Rule-controlled structure (RULE_CON_DATA): 219 reals and further words. The first four reals
// and words are not used. The structure's settings follow from real RULE_CON_R_IW on (numbered
// in structures/rule_settings.hpp, their switches in the typed part); the typed part holds what
// the rule-set reader prepares.
inline constexpr int RULE_CON_R_IW = 5;
// The inline structure's settings that replace weir values: the weir coefficient and the
// minimum elevation for weir flow. The getter overlays them on the structure's weir.
inline constexpr int RULE_CON_IW_WEIR_COEF = 12;
inline constexpr int RULE_CON_IW_WEIR_MIN_ELEV = 13;
// The lateral structure's settings follow the inline structure's 13; its weir coefficient, the
// 12th, the getter overlays on the lateral structure's weir in the same way.
inline constexpr int RULE_CON_R_LW = RULE_CON_R_IW + 13;
inline constexpr int RULE_CON_LW_WEIR_COEF = 12;
inline constexpr int RULE_CON_IW_SETTINGS = 16;
inline constexpr int RULE_CON_LW_SETTINGS = 13;
inline constexpr int RULE_CON_RUN_WORDS = 7;
inline constexpr int RULE_CON_GATE_WORDS = 10;
struct RuleConFields {
    std::int32_t first_row = 0;
    std::int32_t last_row = 0;
    L4 changed{};
    L4 active{}; // set with the changed flag when the set is prepared
    L4 is_inline{};
    L4 is_lateral{};
    std::int32_t n_gate = 0;
    std::int32_t structure = 0; // the controlled structure's own index
    Fix1<std::int32_t, RULE_CON_IW_SETTINGS> iw_settings{};
    Fix1<std::int32_t, RULE_CON_LW_SETTINGS> lw_settings{};
    Fix1<std::int32_t, RULE_CON_RUN_WORDS> run{};
    // Per gate group: word 1 the group's number of openings, the other words cleared.
    Fix2<std::int32_t, RULE_CON_GATE_WORDS, 20> gate{};
};
struct RuleCon {
    Fix1<Real, 219> R{};
    Fix1<std::int32_t, 64> W{};
    RuleConFields F{};
};

// Table variable (TABLE_VAR_DATA): a table of up to three dimensions, first index fastest.
struct TableVar {
    std::int32_t d1 = 0;
    std::int32_t d2 = 0;
    std::int32_t d3 = 0;
    Mat3<Real> values;
    Vec1<Real> axis1;
    Vec1<Real> axis2;
    Vec1<Real> axis3;
};

// Pump rule set (PUMP_RULE_SET_DATA).
struct PumpRuleSet {
    Fix1<Real, 2> r{};        // resulting maximum and minimum flow (run time)
    Vec1<std::int32_t> rules; // indexes of the set's rules in PUMP_RULE_DATA
    std::int32_t rule_count = 0;
    std::int32_t station = 0; // its pump station
};

// Pump rule (PUMP_RULE_DATA): sixteen reals, nineteen words and the texts of its date window,
// at the positions of namespace PUMP_RULE.
struct PumpRule {
    Fix1<Real, 16> R{};
    Fix1<std::int32_t, 19> W{};
    Text<9> start_date; // the completed window dates (ddMMMyyyy)
    Text<4> start_time; // the time texts as read (hhmm)
    Text<9> end_date;
    Text<4> end_time;
};
namespace PUMP_RULE {
// Reals.
inline constexpr int R_MAX = 1; // maximum and minimum station flow while the rule is active
inline constexpr int R_MIN = 2;
inline constexpr int R_RAMP_MAX = 3; // ramp rates, per minute as read / 60
inline constexpr int R_RAMP_MIN = 4;
inline constexpr int R_RAMP_TIME = 5;  // 2 reals, run time
inline constexpr int R_RAMP_STATE = 7; // 4 reals, UNSET while no ramp is under way
inline constexpr int R_FLOW_UPPER = 11;
inline constexpr int R_FLOW_LOWER = 12;
inline constexpr int R_STAGE_UPPER = 13;
inline constexpr int R_STAGE_LOWER = 14;
inline constexpr int R_START_HOUR = 15; // hour of day the window opens on its first day
inline constexpr int R_END_HOUR = 16;   // and closes on its last day
// Words.
inline constexpr int W_NODE = 1;  // trigger node
inline constexpr int W_YEAR = 2;  // start and end year
inline constexpr int W_MONTH = 4; // start and end month
inline constexpr int W_DAY = 6;   // start and end day
inline constexpr int W_MAX_APPLIES = 8;
inline constexpr int W_MIN_APPLIES = 9;
inline constexpr int W_ALWAYS = 10;
inline constexpr int W_FLOW_TRIGGER = 11;
inline constexpr int W_FLOW_UPPER = 12;
inline constexpr int W_FLOW_LOWER = 13;
inline constexpr int W_STAGE_TRIGGER = 14;
inline constexpr int W_STAGE_UPPER = 15;
inline constexpr int W_STAGE_LOWER = 16;
inline constexpr int W_DATE_WINDOW = 17;
inline constexpr int W_YEAR_GIVEN = 18; // false for an annual window
inline constexpr int W_ACTIVE = 19;     // run time
} // namespace PUMP_RULE
