// The job-control record: the run's options, counts, methods and tolerances. Sixty-nine
// fields, one real (field 39) and a 12-character text (fields 67-69); every other field is a
// 4-byte integer or logical. Fields are cited by number through the names below, never by
// word offset: the real makes word offsets differ between the two real-type builds.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

namespace JC {
// Field numbers of the job-control record.
inline constexpr int LOG_LEVEL = 1;            // log level in force
inline constexpr int LOG_LEVEL_READ = 2;       // log level as read from the job header
inline constexpr int LOG_UNIT = 3;             // unit of the log file
inline constexpr int OUTPUT_UNIT = 4;          // unit of the run's listing file
inline constexpr int CLEARED_AT_START = 5;     // cleared by the run sequence before reading
inline constexpr int GEOMETRY_UNIT = 6;        // unit of the geometry input file
inline constexpr int FLOW_UNIT = 7;            // unit of the flow-data file (with FLOW_FILE)
inline constexpr int MAX_SPLIT_ITERATIONS = 8; // the job header's largest number of split-flow
                                               //    iterations of a profile
inline constexpr int PASS_COUNTER = 9;         // the network passes' counter of a profile
inline constexpr int REACHES = 10;             // number of reaches
inline constexpr int PROFILES = 11;            // number of profiles
inline constexpr int JUNCTIONS = 12;           // number of junctions
inline constexpr int COEF_SETS = 13;           // contraction/expansion coefficient sets
inline constexpr int NODES = 14;               // number of nodes
inline constexpr int XS_SLOTS_USED = 15;       // cross-section slots used
inline constexpr int PIER_SECTIONS_USED = 16;  // pier sections used
inline constexpr int MULT_OPENINGS_READ = 17;  // multiple-opening records read
inline constexpr int BRIDGES_READ = 18;        // bridges read
inline constexpr int LATERAL_READ = 19;        // lateral structures read
inline constexpr int INLINE_READ = 20;         // inline structures read
inline constexpr int STORAGE_READ = 21;        // storage areas read
inline constexpr int SEDIMENT_REACHES = 22;    // number of sediment reaches
inline constexpr int NADJ_FLOW_G = 23;         // flow roughness tables, geometry file
inline constexpr int NADJ_FLOW_F = 24;         // flow roughness tables, flow-data file
inline constexpr int NADJ_SEAS_G = 25;         // seasonal roughness tables, geometry file
inline constexpr int NADJ_SEAS_F = 26;         // seasonal roughness tables, flow-data file
inline constexpr int SIZES_READ = 27;          // 1 once the size reader has run
inline constexpr int RULE_SETS = 28;           // number of rule sets
inline constexpr int FIRST_DATA_RECORD = 29;   // first data record of the results file
inline constexpr int RECORDS_PER_PROFILE = 30; // results-file records per profile
inline constexpr int REVERSE_FLOW = 31;        // L: reversed flow is recognised at structures
                                               //    (no input of the steady program sets it)
inline constexpr int LEVEE_BREACHES = 32;      // number of levee breaches
inline constexpr int HDF5_OUTPUT = 33;         // L: the run writes the HDF5 results file
inline constexpr int FIRST_XS_NODE = 34;       // node number of the first plain cross section
inline constexpr int CURRENT_PROFILE = 35;     // current profile number
inline constexpr int RUN_YEAR = 36;            // run date: year
inline constexpr int RUN_MONTH = 37;           // run date: month (<= 0: no date)
inline constexpr int RUN_DAY = 38;             // run date: day
inline constexpr int RUN_TIME = 39;            // run time of day (the one real field)
inline constexpr int PROPERTY_TABLES = 40;     // L: hydraulic property tables are used
inline constexpr int SUBCRITICAL = 41;         // L: subcritical regime
inline constexpr int MIXED = 42;               // L: mixed flow regime
inline constexpr int ICE_JAM = 43;             // L: some section has an ice jam (set by XSINIT)
inline constexpr int PASS_SCALING = 44;        // L: pass-scaling flag of the progress
inline constexpr int FLOW_FACTORS_G = 45;      // L: flow roughness tables used (geometry)
inline constexpr int FLOW_FACTORS_F = 46;      // L: flow roughness tables used (flow data)
inline constexpr int SEASONAL_G = 47;          // L: seasonal roughness tables used (geometry)
inline constexpr int SEASONAL_F = 48;          // L: seasonal roughness tables used (flow data)
inline constexpr int STEADY_HDF = 49;          // L: a steady program's run: the ".SN" HDF5 file
inline constexpr int STEADY_ANALYSIS = 50;     // L: a steady program's run (steady analysis)
inline constexpr int GEOMETRY_ONLY = 51;       // L: no flow data are read
inline constexpr int FLOW_FILE = 52;           // L: flow data from a separate file
inline constexpr int UNSTEADY_BACKWATER = 53;  // L: an unsteady run's reading and initial
                                               //    backwater (cleared once they are done)
inline constexpr int SEDIMENT = 54;            // L: sediment computation requested
inline constexpr int SEDIMENT_TRANSPORT = 55;  // L: movable-bed analysis
inline constexpr int UNSTEADY_READING = 56;    // L: the unsteady records are being read; with
                                               //    52 the inline accessor opens the gates
inline constexpr int HAS_LATERAL = 57;         // L: model has lateral structures
inline constexpr int HAS_INLINE = 58;          // L: model has inline structures/connections
inline constexpr int HAS_PUMPS = 59;           // L: model has pump stations
inline constexpr int HAS_CONNECTIONS = 60;     // L: model has hydraulic connections
inline constexpr int SPLIT_FLOW = 61;          // L: split-flow optimisation requested
inline constexpr int SPLIT_FLOW_SINGLE = 62;   // L: at most one request
inline constexpr int POST_PROCESSOR = 63;      // L: post-processor run
inline constexpr int SPLIT_CONVERGED = 64;     // L: split flow converged this profile
inline constexpr int JOB_HEADER_SWITCH = 65;   // L: the job header's last logical (kept for
                                               //    other programs: none of these reads it)
inline constexpr int SIZE_RECORD_SWITCH = 66;  // L: the size records' logical (likewise)
inline constexpr int TITLE_12 = 67;            // text: first 12 characters of the run title
inline constexpr int FIELDS = 69;
} // namespace JC

struct JobControl {
    // Integer and logical fields by number; the slots of field 39 and 67-69 are unused.
    Fix1<std::int32_t, JC::FIELDS> word{};
    Real run_time = 0; // field 39
    Text<12> title12;  // fields 67-69

    std::int32_t& i(int field) { return word(field); }
    std::int32_t i(int field) const { return word(field); }
    bool l(int field) const { return (word(field) & 1) != 0; }
    void set_l(int field, bool v) { word(field) = v ? -1 : 0; }
};

// A run of the unsteady program: its reading and the backwater of its initial conditions
// (which it ends by clearing the field) and its simulation (only the unsteady program reads
// its flow data from a file of their own).
inline bool unsteady_run(const JobControl& job) {
    return job.l(JC::UNSTEADY_BACKWATER) || job.l(JC::FLOW_FILE);
}
