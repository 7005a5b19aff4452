// Routines of the unsteady program that the run control calls from other parts of the system:
// the files and input of a run, initial conditions, boundary series and the step save, the
// network solver, and the results and volume accounting.
#pragma once

#include "runtime/real.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_queries.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <cstdint>
#include <string_view>

// Files, input, initial conditions, boundary series, restart files and the step save.
void RDINTC(bool scratch);
void RESTART_WRITE(int unit, std::string_view name, int year, int month, int day, bool scratch);
// Rewinds the hydrograph and connection scratch files for a repeated pass (scratch.001 read up to
// its location header again, scratch.004 rewound).
void RESTART_OUTPUTS();
void US_SAVE_PREV(int slot);
void US_RESTORE_PREV(int slot);

// Results and volume accounting.
void WR_HY();
void WRJOB();
void HPLOTD(std::string_view plan_short_id);
void WRITE_PROF(int year, int month, int day);
void WRITE_MAXIMUMS_FILE();
void HDF_HEADER_FINAL(bool unstable, float instability_value);
void UNSTEADY_FLOW_END();
void INFLOW_ACCOUNTING();
void STARTING_VOLUME();
void CLOSE_VOLUME_ACCOUNTING(float T);
void U_TOV();
