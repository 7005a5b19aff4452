// The names of the files of an unsteady run and the fixed units they are open on. The run fills
// the names from its two file arguments (un_file_names); every part of the program that writes
// one of the files reads its name and unit here.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/text.hpp"

#include <string>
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
    bool message_existed = false; // a message file of the run's name was there at the start
    bool marker_existed = false;  // an earlier run that did not finish left its crash marker
    bool table_found = false;     // the property-table file is open
    bool time_loop_started = false;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_FILES

// Fixed units of the run: those of its files, and the ones the run control, the time loop and
// the groundwater exchange open themselves.
namespace PAVO_UNIT {
inline constexpr int MESSAGE = 16, TABLE = 22, MAX_PROFILES = 23, PLOT_DEFS = 33, CONN_HYDRO = 2000,
                     HYDROGRAPHS = 1000, SCRATCH_002 = 32, PATHNAMES = 12, FLOW = 39,
                     IC_RESULTS = 8, GEOMETRY = 51, BINARY = 70, LOG = 9, STDOUT = 6;
inline constexpr int RESTART = 14;          // restart file
inline constexpr int SCRATCH_RESTART = 114; // copy of the state for repeated ungaged runs
inline constexpr int MARKER = 69;           // crash marker
inline constexpr int GW_WSEL = 188;         // groundwater water surfaces (read)
inline constexpr int GW_FLUX = 199;         // groundwater fluxes (written)
} // namespace PAVO_UNIT
// Record length in bytes of the direct-access initial-conditions file: the steady results
// file's 64-byte records, whose writers fill it.
inline constexpr long IC_RESULTS_RECL = 64;
