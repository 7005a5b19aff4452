// The operation-rules interpreter: one run of a rule set's rows, each row computing a number and
// a logical value from model variables, tables, operands and comparisons, jumping to its next
// row by its logical value, and writing settings into the controlled structure.
#pragma once

#include "shell/model/job_control.hpp"
#include "shell/model/rule_records.hpp"

// The log settings of a rule set: its rules log's unit and whether this run writes it
// (RuleSet::words 1 and 2).
inline constexpr int RULE_SET_LOG_UNIT = 1;
inline constexpr int RULE_SET_LOG_ON = 2;
// A run that evaluates this many rows per row of its set has run into a loop of jumps.
inline constexpr int RULE_EVALUATIONS_PER_ROW = 1000;

struct RuleLog {
    int unit = 0;
    bool on = false;
    int lines = 0; // row lines written in this run
};

// Runs rule set SET for its rule-controlled structure RC (sets without rows are not run).
void R_CONTROL(RuleCon& rc, RuleSet& set);
void R_RULE(JobControl& job, int node, RuleCon& rc, int n, Vec1<RuleRow>& rows, RuleLog& log);
void R_DRIVER(JobControl& job, int node, RuleCon& rc, int n, Vec1<RuleRow>& rows, RuleLog& log);
// Evaluates row CURRENT in place.
void R_DRIVER_RULE(JobControl& job, int n, Vec1<RuleRow>& rows, int current);
// Writes the value of ROW into the structure by its rule variable VAR.
void R_DRIVER_SET(JobControl& job, RuleCon& rc, const RuleRow& row, const RuleVar& var);
void R_CON_PUT(JobControl& job, RuleCon& rc);
void R_CON_PUT_IW(JobControl& job, RuleCon& rc, int n_gate);
// The structure solvers read the gate entries themselves: nothing is handed on here.
void R_CON_PUT_GATE(JobControl& job, RuleCon& rc, int group);
// The nearest whole number, halves away from zero.
Real RULE_ROUND(Real v);
// An operand A x^P + B, or the missing value where the power has no value (0 to a negative
// power, a negative base to a fractional power, a result out of range).
Real RULE_OPERAND(Real A, Real x, Real P, Real B);
