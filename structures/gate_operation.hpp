// Gate operation of inline and lateral structures and the rule-table lookup.
#pragma once

#include "runtime/span1.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"

// The gate-operation hook of the unsteady program: sets the gate openings for the current time
// and returns the smallest remaining value over the gate groups (3.4e38 when none).
void UN_GATE_OPEN(int request, IwRecord& structure, int n_gate, Real& result);
void UN_GATE_OPEN(int request, LwRecord& structure, int n_gate, Real& result);
// Looks up rule table variable `table_var` at `input`; writes its outputs into OUT.
void R_TABLE_GET(JobControl& job, Real input, Span1<Real> OUT, int table_var);
