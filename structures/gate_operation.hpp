// The gate-opening tables of inline structures: a rule table looked up for the openings of the
// gate groups.
#pragma once

#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/program_hooks.hpp" // UN_GATE_OPEN

// Looks up rule table variable `table_var` at `input`; writes its outputs (one opening per gate
// group) into OUT.
void R_TABLE_GET(JobControl& job, Real input, Span1<Real> OUT, int table_var);
