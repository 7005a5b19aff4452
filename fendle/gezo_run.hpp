// The geometry preprocessor's run: the worker routine GEZO and its steps, from the crash
// marker through opening the input and the property-table file, reading and preparing the
// model, the conversion of the structures, the pass over every node (a property table per
// cross section, a rating-curve family per internal boundary whose curves the input does not
// give), the reach connections and the matrix index to the writing of the table file and the
// finish text.
#pragma once

#include "fendle/property_table.hpp"
#include "fendle/table_file.hpp"
#include "shell/flags.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

#include <string>
#include <string_view>

// The crash marker, in the current directory; only a normal end deletes it.
inline constexpr std::string_view GEZO_CRASH_MARKER = "fendle_CRASHED";

namespace GEZO_UNIT {
inline constexpr int MARKER = 33;
inline constexpr int INPUT = 15;
inline constexpr int TABLE = 22;
inline constexpr int LOG = 6; // the node lines and listings of the run (standard error)
} // namespace GEZO_UNIT

// The table-file record: the table unit and the number of cross sections of the network.
struct TableFile {
    int unit = 0;
    int nxs = 0;
};

namespace MOD_GEZO {
struct Store {
    JobControl job{};
    TableFile table{};
    std::string input_file;
    std::string table_name;
    bool log_flag = false;
    NodeRecord node{};
    XS_WORK xs{};
    XS_RESULT res{};
    XS_COMP comp{};
    StepControl step{};
    CritOptions crit_opt{};
    CritResult crit{};
    MSG_FLAGS flags{};
    PropTableRecord prop_work{}; // the table of the cross section in hand
    SectionTables prop;          // per cross section, as the file holds them
};
Store& store(); // a registered module store
} // namespace MOD_GEZO

// The property-table file of input file INPUT: its name's base (up to and including the last
// dot of its last path component; the whole component and a dot when it has none) + "c" + the
// two characters after the first character of the extension, in the input's directory
// (model.x01 gives model.c01, model gives model.c).
std::string table_file_name(std::string_view input);

void GEZO();
void GEZOOPEN(JobControl& job, TableFile& table);
void GEZOREAL(JobControl& job, TableFile& table);
void HNETWORK(JobControl& job, TableFile& table, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& res,
              Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
// Visits nodes FIRST, FIRST + STEP, ... up to LAST (FIRST advances in place).
void NODELOOP(int& first, int last, JobControl& job, TableFile& table, int step, XS_WORK& xs,
              XS_RESULT& res, Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags);
void WR_BIN(JobControl& job, TableFile& table, Vec1<ReachRecord>& reaches,
            Vec1<JunctionRecord>& junctions, MSG_FLAGS& flags);
// The input reader numbers a family for every culvert, bridge, multiple opening and
// connection node; the node-to-family map leaves out gated culverts. The families are moved
// to the map's numbers, so that one numbering holds for the run, the structures' records and
// the table file.
void align_families(const JobControl& job);
