// The results writer's files: the names it forms from its command line, the units every writer
// uses, the run switches of the unsteady run, the Tov file, opening and closing, and the
// property tables of the output locations read from the table file.
#pragma once

#include "runtime/array.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "tablefile/table_layout.hpp"
#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel {

// Unit numbers, the same for every writer.
namespace UNIT {
inline constexpr int TOV_MESSAGES = 10;
inline constexpr int SCRATCH_012 = 12;
inline constexpr int LISTING = 16;
inline constexpr int TABLES = 16; // the hydrograph tables go to the listing
inline constexpr int TABLE_FILE = 22;
inline constexpr int SCRATCH_023 = 23;
inline constexpr int PROFILE_FILE = 24;
inline constexpr int FWENC_DAT = 25;
inline constexpr int OUT_FW = 26;
inline constexpr int FWENC_CSV = 27;
inline constexpr int SCRATCH_032 = 32;
inline constexpr int SCRATCH_003 = 33;
inline constexpr int SCRATCH_033 = 33; // the pump-station file takes scratch.003's unit
inline constexpr int OUT_AMX = 57;     // the annual-maximum file
inline constexpr int TABULAR = 58;
inline constexpr int CRASH_MARKER = 133;
inline constexpr int SORT_ERR = 157;
inline constexpr int SCRATCH_001 = 1000;
inline constexpr int SCRATCH_004 = 2000;
// Reserved numbers that no file uses; CLOSE_FILES closes them all the same.
inline constexpr int RESERVED_1001 = 1001;
inline constexpr int RESERVED_2001 = 2001;
inline constexpr int RESERVED_2023 = 2023;
} // namespace UNIT

// File names of the unsteady run and of the writers.
namespace FILE_NAME {
inline constexpr std::string_view SCRATCH_001 = "scratch.001";
inline constexpr std::string_view SCRATCH_003 = "scratch.003";
inline constexpr std::string_view SCRATCH_004 = "scratch.004";
inline constexpr std::string_view SCRATCH_012 = "scratch.012";
inline constexpr std::string_view SCRATCH_023 = "scratch.023";
inline constexpr std::string_view SCRATCH_032 = "scratch.032";
inline constexpr std::string_view SCRATCH_033 = "SCRATCH.033";
inline constexpr std::string_view FWENC_DAT = "FWENC.DAT";
inline constexpr std::string_view OUT_FW = "OUT.FW";
inline constexpr std::string_view FWENC_CSV = "FWENC.CSV";
inline constexpr std::string_view OUT_AMX = "OUT.AMX";
inline constexpr std::string_view SORT_ERR = "SORT.ERR";
inline constexpr std::string_view NO_DEFAULT = "No Default";
// The unsteady run's own crash marker: while it stands, the last unsteady run in this
// directory did not finish and its scratch files are not a whole run.
inline constexpr std::string_view UNSTEADY_CRASH_MARKER = "Unsteady_CRASHED";
} // namespace FILE_NAME

// The run-switch record (record 1 of scratch.023) as the writers keep it.
struct RunSwitches {
    bool write = false;    // false: nothing is written
    bool floodway = false; // the floodway tables are wanted
    std::int32_t points = 0;
    bool listing = false; // every written pathname and the hydrograph tables to the listing
    std::int32_t tov_level = 0;
};

// The module of the files: names, the run switches, the Tov file and the binary profile file.
struct FilesModule {
    std::string name;     // argument 1: the table file
    Text<3> extension;    // argument 2
    std::string listing;  // the listing file's name
    std::string profile;  // the binary profile file's name
    std::string tov_name; // the Tov file
    RunSwitches run;
    Ifltab ifltab{}; // the Tov file table
    bool tov_open = false;
    bool bootstrap = false;         // "/B": never given to this program
    std::int64_t profile_bytes = 0; // bytes written to the binary profile file
    std::string tov_messages;       // the Tov library's message file, "<Tov file>.msg"
    bool finished = false;          // the store ended normally
};
FilesModule& files();

// Names formed from argument 1 (the table file) and argument 2: the listing "<base>bco" and
// the binary profile file "<base><argument 2>.blf", where base is argument 1's last path
// component up to and including its last dot (nothing when it has none), in the directory of
// argument 1.
std::string listing_name(std::string_view table_file);
std::string profile_name(std::string_view table_file, std::string_view extension);
// The Tov file of the name in scratch.012: the three characters after the last dot of the last
// path component become "tov" (a shorter extension is replaced, a name without an extension
// gets ".tov").
std::string tov_file_name(std::string_view name);

// Whatever ends the program (a normal finish, an error shown, the Tov library's stop on a
// failed write), an end routine leaves no temporary profile file and no empty Tov message file
// behind, and an end that showed nothing (the library's stop) shows on standard output what it
// knows: the Tov file, the system's reason of the last failed transfer and the record. Set up
// once at the start of the store.
void watch_the_end_of_the_store();

// Opens the listing, the table file, scratch.023 (and reads its run switches) and, when the
// write switch is on, the binary profile file, the other scratch files and the Tov file.
void OPENFILES(bool& plot_macro, bool& write_switch);
void OPEN_TOV_FILE(std::string_view name);

// The Tov files are updated in copies (tovlib/work_copy): the name to open for a Tov file, the
// copies taking their files' names at the normal end of the run (after the files are closed)
// and their removal when the run ends otherwise. A copy or a rename that fails stops the run.
std::string tov_work_file(const std::string& name);
void commit_tov_files();
void give_up_tov_files();
// Closes every unit of the writers and the Tov file; closing a unit that is not open does
// nothing.
void CLOSE_FILES();

// Appends n bytes to the binary profile file.
void profile_file_write(const void* bytes, std::size_t n);

// A property table of an output location, from the table file (layout: fendle/table_layout).
namespace PROPERTY_TABLE {
inline constexpr int MIN_POINTS = TBL::POINTS_MIN;
inline constexpr int MAX_POINTS = TBL::POINTS_MAX;
inline constexpr int VALUES = TBL::POINT_VALUES;
// Value columns of a point.
using TBL::ALPHA;
using TBL::CHANNEL_AREA;
using TBL::CHANNEL_CONVEYANCE;
using TBL::OVERBANK_AREA;
using TBL::OVERBANK_CONVEYANCE;
using TBL::STORAGE_AREA;
using TBL::TOP_WIDTH;
// The header reals of a table, in file order (after the marker).
using TBL::CHANNEL_LENGTH;
using TBL::HEADER_REALS;
using TBL::INCREMENT;
using TBL::LAST_USEFUL;
using TBL::MIN_ELEVATION;
using TBL::OVERBANK_LENGTH;
using TBL::PILOT_TOP;
using TBL::SLOT_WIDTH;
using TBL::START_ELEVATION;

struct Table {
    std::int32_t n = 0;
    Text<8> station;
    Text<32> text;
    float marker = 0;
    Fix1<float, HEADER_REALS> header{};
    Fix1<Real, MAX_POINTS> stage{}; // column 0: the stage of each point
    Fix2<Real, MAX_POINTS, VALUES> value{};
    float overbank_minimum = 0;
    std::int32_t flow_roughness = 0, seasonal_roughness = 0;
    float loss_positive = 0, loss_negative = 0;
};

struct Module {
    bool header_read = false;
    Fix1<std::int32_t, 3> identification{};
    float value_2 = 0, value_3 = 0; // the two words after the identification
    bool metric = false;
    std::int32_t tables = 0;           // number of tables in the file
    std::int32_t last_read = 0;        // number of the table in memory (0: none)
    std::int64_t next_offset = 0;      // byte offset of the table after the last one read
    Vec1<std::int32_t> location_table; // per output location its table (set by the reader)
    Table table;
};
Module& data();
} // namespace PROPERTY_TABLE

// Makes the table of output location `location` the table in memory.
void RTABLE(int location);

} // namespace ombrel
