// Readers of operation rules: the rows of one rule set (READ_RULE) with their operand lines
// (READ_RULE_EXPRESSION) and variable lines (READ_RULE_VAR_GET), and the preparation of the
// rule-controlled structure record of a set (READ_RULE_CON_INIT). The unsteady program's rule
// block reads the set headers and calls them; the steady input has no rule block.
//
// The rows fill the rule stores of the model data: the rule variables (RULE_VAR, with its count
// and growth), the table variables (TABLE_VAR_DATA), the look-back records (RULE_LOOKBACK) and
// the rule counts. A row that does not read, or that refers to something outside its set or its
// stores, ends the run with " An error occured while reading rules".
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "shell/model/rule_records.hpp"
#include "shell/model/structure_records.hpp"

// The rows of a rule set from the input unit: `nrows` rows into rows(1..nrows). `node` is the
// set's structure node and `rule_con` its rule-controlled structure record.
void READ_RULE(int unit, int set, int node, int rule_con, int nrows, Vec1<RuleRow>& rows);
// Operand line k (1 to 4) of a row.
void READ_RULE_EXPRESSION(int unit, RuleRow& row, int k);
// The variable lines of a row of kind variable get or set. `added` tells whether a rule variable
// was stored (a row that reads a cross section's stage or flow directly takes none).
void READ_RULE_VAR_GET(int unit, int row_number, int node, int rule_con, RuleRow& row, bool& added,
                       Text<32>& name);
// Prepares the rule-controlled structure record of set `set_number` and links the structure of
// the set's node (the set's integer) to it: an inline structure (node types 5 and 10) or a
// lateral structure (node type 6); other node types leave the record as cleared.
void READ_RULE_CON_INIT(int unit, const RuleSet& set, RuleCon& rule_con, int set_number);
void READ_RULE_CON_INIT_IW(IwRecord& structure, RuleCon& rule_con, int set_number);
void READ_RULE_CON_INIT_LW(LwRecord& structure, RuleCon& rule_con, int set_number);
