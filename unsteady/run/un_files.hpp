// The names of the files of an unsteady run, derived from its two file arguments: the
// property-table file (the first argument) and the three-character extension of the flow-data
// file. Every derived name starts with the base, the first argument up to and including its
// last period.
#pragma once

#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace MOD_UN_FILES {
struct Store {
    Text<511> table_name;      // the first argument unchanged
    Text<511> base;            // up to and including the last period ("" without one)
    Text<511> base_no_period;  // the base less its last character
    Text<2> plan_digits;       // characters 2-3 of the second argument
    Text<2> geometry_digits;   // the two characters after the first of the table's extension
    Text<3> flow_extension;    // the second argument
    Text<511> project_name;    // base + "prj"
    Text<511> restart_name;    // base + "p" + D + ".rst"
    Text<512> profile_name;    // base + "p" + D + ".blf"
    Text<512> hdf5_name;       // base + "p" + D + ".HDF5"
    Text<511> message_name;    // base + "bco"
    Text<511> flow_name;       // base + the flow extension
    Text<511> ic_results_name; // base + "IC.O" + D
    Text<511> geometry_name;   // base + "x" + G
    Text<511> binary_name;     // base + "hyd" + D
    Text<511> log_name;        // base + "log"
    // The files the run may create, other than its message file and crash marker, that did not
    // exist when it started: a run that fails before its time loop removes them again.
    std::vector<std::string> absent_at_start;
    bool time_loop_started = false;
};
Store& store();
void reset();
} // namespace MOD_UN_FILES

// Fills MOD_UN_FILES from the two arguments.
void un_file_names(std::string_view table_argument, std::string_view flow_extension);

// Fixed units of the run.
namespace PAVO_UNIT {
inline constexpr int MESSAGE = 16, TABLE = 22, MAX_PROFILES = 23, PLOT_DEFS = 33, CONN_HYDRO = 2000,
                     HYDROGRAPHS = 1000, SCRATCH_002 = 32, PATHNAMES = 12, FLOW = 39,
                     IC_RESULTS = 8, GEOMETRY = 51, BINARY = 70, LOG = 9, STDOUT = 6;
} // namespace PAVO_UNIT
// Record length in bytes of the direct-access initial-conditions file: the steady results
// file's 64-byte records, whose writers fill it.
inline constexpr long IC_RESULTS_RECL = 64;

// Opens every file of the run from the command line's two file arguments, writes the heading of
// the message file, sets the job's units and checks the input files' version records. The
// three input files (property tables, flow data, geometry) are opened as existing files before
// any other file but the message file is created, so that a missing one is named and leaves no
// empty files behind.
void OPENFILES(JobControl& job);
// The names of the files a run may create besides its message file and crash marker: the
// scratch files, the initial-conditions results, the computation-level binary, log, restart,
// profile and HDF5 files.
std::vector<std::string> un_output_files();
// After a run that stopped before its time loop: closes the units and removes the files it
// created (those absent when it started), keeping the message file and the crash marker.
void remove_files_of_failed_start();
