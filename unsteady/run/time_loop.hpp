// The time loop of an unsteady run: the opening records of the maximum-profile scratch file,
// the clock at the start of the warm-up, one time step per pass with the per-step work around
// it (message-file parts, the restart file at its time, the scratch restart copy, hydrograph
// and profile output, volume accounting), then the ungaged-inflow estimation, the final
// internal-boundary pass and the end-of-run tables.
#pragma once

#include <string>
#include <string_view>

void UNSTEADY_FLOW();
void US_FLOW(int year, int month, int day, bool unused);
void COPY_PREV();
// The ungaged-inflow estimation runs (nothing without ungaged areas): the control of its
// passes and one pass over the run.
void UNGAGED_CONTROL(int unit);
void US_UNGA();

// The name of message-file part `part` (1..99) given the name of the part before it: part 1
// appends "01", later parts replace the two characters of the previous suffix.
std::string message_part_name(std::string_view previous, int part);
// Moves the message file on to its next part when the split time is reached.
void split_message_file(float t);
// The step of STEP hours that ends at t writes the restart file of time t_rst: it is the first
// step to reach t_rst (hours; none when t_rst is not positive).
bool restart_due(double t, double t_rst, double step);
// Writes the restart file of the step, or the warning of an unstable run.
void write_restart_of_step(float t, int year, int month, int day);
