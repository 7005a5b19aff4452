// Pump stations (READ_PUMP) and their pump rules (READ_RULE_PUMP).
#pragma once

#include "input/structure_rows.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"

// Node type 12, with its pump rules.
void READ_PUMP(JobControl& job, const Text<16>& location, const Text<8>& station, NodeRecord& node,
               int k, int unit, int flow_unit, ReadCounter& counts);

// The pump rules of pump station `s`, whose rule set is `set`.
void READ_RULE_PUMP(const NodeRecord& node, int unit, int s, int set, ReadCounter& counts);
