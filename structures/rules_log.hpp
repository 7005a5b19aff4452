// The rules log: the trace of a rule set's run on the set's log unit, a heading naming the
// controlled structure and one line per evaluated row.
#pragma once

#include "shell/model/rule_records.hpp"
#include "structures/rules.hpp"

#include <string>

// The heading of a logged run of the set that controls the structure at NODE.
std::string RULE_LOG_HEADING(int node);
// The line of row CURRENT just evaluated ("" for a row that writes no line).
std::string RULE_LOG_LINE(const Vec1<RuleRow>& rows, int current);
// Writes the line of row CURRENT, preceded by an empty record before every fourth line.
void R_DRIVER_LOG(JobControl& job, int n, const Vec1<RuleRow>& rows, int current, RuleLog& log);
// The 9-character text of a number, left- or right-justified.
std::string REAL_TO_STRING(Real value, bool left);
// A number for a message: up to seven significant digits, without padding.
std::string rule_value_text(Real value);
// Moves TEXT to the right end of a field of WIDTH characters.
std::string STRING_FLUSH_R(std::string_view text, std::size_t width);
