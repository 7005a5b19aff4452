// Gate operation of inline and lateral structures and the rule-table lookup.
#pragma once

#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/program_hooks.hpp" // UN_GATE_OPEN

// Looks up rule table variable `table_var` at `input`; writes its outputs into OUT.
void R_TABLE_GET(JobControl& job, Real input, Span1<Real> OUT, int table_var);
