// Records of the operation-rule and pump-rule stores of the model data. The stores are filled
// by the rules readers and evaluated by the rule interpreters; only the fields the store
// presets or the getters read are named here, the rest are positions of the readers.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// One row of a rule set: 27 reals and further words.
struct RuleRow {
    Real value = 0;              // the row's value real
    Fix1<Real, 4> after_value{}; // the four reals that follow it
    Fix1<Real, 22> R{};          // further reals of the row
    Text<4> kind;                // row kind
    std::int32_t next_true = 0;  // row to continue with when the test is true
    std::int32_t next_false = 0; // ... when it is false
    Fix1<L4, 6> kind_flags{};    // logicals that select the row's kind
    Text<32> name;
    std::int32_t var_link = 0; // the row's rule variable (-1: none)
    std::int32_t counter = 0;
    Fix1<std::int32_t, 32> W{}; // further words of the row
};

// Rule set (RULE_SET).
struct RuleSet {
    Vec1<RuleRow> rows;
    Fix1<std::int32_t, 4> words{}; // the rules reader sets the first and clears the others
    std::int32_t row_count = 0;
    std::int32_t set_int = 0;
    Fix1<std::int32_t, 3> reserved{};
};

// Rule variable (RULE_VAR): ten reals and further words.
struct RuleVar {
    Fix1<Real, 10> R{};
    Fix1<std::int32_t, 24> W{};
};

// Rule-controlled structure (RULE_CON_DATA): 219 reals and further words. The first four reals
// are the weir values a rule may set, the first four words their switches.
inline constexpr int RULE_CON_WEIR_VALUES = 4;
struct RuleCon {
    Fix1<Real, 219> R{};
    Fix1<std::int32_t, 64> W{};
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
    Fix1<Real, 2> r{};
    Vec1<std::int32_t> rules; // indexes of the set's rules in PUMP_RULE_DATA
    std::int32_t rule_count = 0;
    std::int32_t reserved = 0;
};

// Pump rule (PUMP_RULE_DATA): sixteen reals, further words and a date window.
struct PumpRule {
    Fix1<Real, 16> R{};
    Fix1<std::int32_t, 16> W{};
    Text<9> start_date;
    Text<4> start_time;
    Text<9> end_date;
    Text<4> end_time;
};
