// The unsteady program's settings of the HDF5 results file.
#pragma once

// Hands the run settings of the flow data to the HDF5 output's set-up, which runs with the job
// set-up right after the flow data are read: the output switch and the two-block switch, the
// file names, the titles, the simulation window and its intervals.
void unsteady_hdf_settings();
