// The operation data of gated structures, navigation dams and levee or dam breaches in the
// unsteady records of the flow-data file: gate groups with their opening series, elevation
// control and rule-movement limits; navigation dams with their limit curves and control
// entries; breaches with their triggers, final shape, repair and progression curve. The
// opening series themselves live in MOD_UN_DATA.gate; the rest in MOD_UN_STRUCT.
#pragma once

#include "shell/model/job_control.hpp"
#include "unsteady/model/structure_state.hpp"

// The gate-operation block: counts, gated-structure entries, navigation dams.
void READ_GATE_TS(int unit, JobControl& job);
void READ_GATE_TS2(int unit, int entries, int dams);
// The breach block: count, four lines and a progression curve per breach.
void READ_LEVEE_BREACH(int unit, JobControl& job);
// A structure that the flow data give a breach can breach: its internal boundary's breach
// switch is set (the property tables were written without the flow data), so that its breach
// output is defined. Called once the table file and the flow data are read.
void FLOW_DATA_BREACH_SWITCHES();
