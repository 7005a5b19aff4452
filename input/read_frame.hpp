// The frame that every reader of the run input file shares: the reader's module (the location
// of the last node header read), the error protocol (the block's message, the location and
// review lines, the fatal exit), record reads through the run-time's formatted I/O with their
// error branch, count checks against the room of a store, and READ_SIZ, which reads the version
// record, the title and the size records.
#pragma once

#include "runtime/format_io.hpp"
#include "runtime/text.hpp"
#include "runtime/units.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/structure_records.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The text that must open the geometry part (and a separate flow-data file).
inline constexpr std::string_view INPUT_VERSION = "Version 4.0 Beta";

// The hydraulic-table parameters of a structure as the reader last read them.
struct HydTableParams {
    Fix1<std::int32_t, HTBL::INTS> i{};
    Fix1<Real, HTBL::REALS> r{};
    Fix1<L4, HTBL::LOGICALS> l{};
};
// The contracted-opening block of a bridge as the reader last read it.
struct ContractedBlock {
    Fix1<Real, BR::CONTRACTED_REALS> r{};
    Fix1<std::int32_t, BR::CONTRACTED_INTS> i{};
    Fix1<L4, BR::CONTRACTED_LOGICALS> l{};
};

namespace MOD_READ {
// State of the reader between its routines.
struct Module {
    Text<16> location; // reach name of the last node header read (its node name when the
                       // river station is blank)
    Text<8> station;   // river station of that node
    Text<16> river;    // river of the node being read (named when one of its values is refused)
    std::int32_t pending_results = 0; // results rows of the last node that advanced the offset
    std::int32_t rating_tables = 0;   // boundary rating curves read so far
    std::int32_t nodes = 0;           // nodes of the model: the last node of the last reach
    // Kept from one structure to the next, as the structure readers keep them.
    HydTableParams hydraulic_table{};
    bool culvert_crossing = false; // a culvert crossing (node type 9) has been read
    ContractedBlock contracted{};
    PumpGroupFields pump_group{}; // the group buffer: what a group does not read stays
    // Where records were read (their numbers in the geometry file), for the checks made once
    // the whole model is read, which name the record they refuse; 0 for a record not read.
    std::vector<long> node_record;  // the header record of node n, at n - 1
    std::vector<long> bank_record;  // the levee and bank record of section slot s, at s - 1
    std::vector<long> table_record; // the property-table record of section slot s, at s - 1
    std::vector<std::pair<std::string, long>> size_record; // each size's record, by its name
    long friction_record = 0; // the friction-slope record (its method, the structure defaults)
    std::string lateral_settings_place; // where the lateral settings in force were read
    int last_unit = 0; // the unit the last record came from, whose line a stop names
};
// Keeps the number of the record just read from UNIT as entry INDEX (from 1) of RECORDS.
void keep_record(std::vector<long>& records, long index, int unit);
// The record kept as entry INDEX of RECORDS, 0 when none was.
long kept_record(const std::vector<long>& records, long index);
// The record of the size records that gave the size NAME ("PROF"), 0 when none did.
long size_record(std::string_view name);
Module& data();
// Back to the start state, as every read of a model starts (a registered module store, so
// rt::reset_all_modules() resets it too).
void reset();
// The program the reader runs in: the geometry preprocessor reads the sediment block a little
// differently from the engines. Set once by the program; reset() leaves it.
enum class Program { ENGINE, GEOMETRY };
Program& program();
} // namespace MOD_READ

// How the message lines of a block are formed when one of its records fails.
enum class MessageForm {
    Plain,     // one line: the block's text
    Node,      // the text, the location line and the review line
    PointList, // the text, the location line, a blank line and the review line
};

inline constexpr int NO_NUMBER = -999999;

// A block of records as its error branch names it.
struct InputBlock {
    std::string_view text; // first message line
    MessageForm form = MessageForm::Plain;
    std::string_view station{}; // the node named by the location line (node forms)
    std::string_view location{};
    int number = NO_NUMBER;  // written after the text as I4 (junction, profile)
    std::string_view name{}; // written after the text (a reach's name)
};

// A node-level block named by the reader's current location.
InputBlock node_block(std::string_view text);
// The node-header block: also the block of a node whose store is full.
inline constexpr std::string_view NODE_HEADER_TEXT =
    " An error occured while reading a node, the last node read was";
// The block `text` at the given location, with the location and review lines.
InputBlock located_block(std::string_view text, const Text<16>& location, const Text<8>& station);

// " at river station " + station + " in reach " + location.
std::string location_line(std::string_view station, std::string_view location);
inline constexpr std::string_view REVIEW_LINE =
    " Review your data at this location for completeness and consistency";

// Ends the run with the block's message lines followed by the extra lines and the line that
// names where the reader stands: the file, the line of the last record read and what it holds
// (input_where_line). At most ten lines in all. Never returns.
[[noreturn]] void input_stop(const InputBlock& block, std::string_view extra1 = {},
                             std::string_view extra2 = {});
// input_stop for extra lines that name the record themselves: no line of the last record.
[[noreturn]] void input_stop_named(const InputBlock& block, std::string_view extra1 = {},
                                   std::string_view extra2 = {});

// Where the records of the input stand, for the messages. A record's text is shown as read,
// a tab as "<tab>" and other control characters as '?'; the fields of these files stand in
// fixed columns, where a tab counts as one column whatever it looks like in an editor.
// The text of line `record` (from 1) of the file open on the unit; empty when there is none.
std::string input_line_text(int unit, long record);
// " Line 41 of model.g01 reads" and " '       1Main ...'" (or " Line 41 of model.g01 is
// blank"), and when the line holds a tab, a line that says where: the lines that name line
// `record` of the unit's file.
std::vector<std::string> input_where_lines(int unit, long record);
// The text shown for part of a record: tabs as "<tab>", other control characters as '?'.
std::string shown_text(std::string_view text);
// The line that explains a tab in `line` (empty when it holds none): " The line holds a tab at
// column 4: ...".
std::string tab_line(std::string_view line);
// The record and columns of item k (from 1) of a list of `count` items that the last read of
// the unit took, `per_record` items to a record of `width` columns each.
struct ListPlace {
    long record = 0;
    int first_column = 0, last_column = 0;
};
ListPlace list_place(int unit, long count, int per_record, int width, long k);
// " Line 36, columns 49-64 ('   124.0   105.0'); file model.g01" (" ... are blank; ..."), or,
// for columns the line does not reach, " Line 36 ends at column 48, before columns 49-64; file
// model.g01": where a list item stands and what it holds. `lead` replaces "Line " ("Point 4,
// line ").
std::string place_line(int unit, const ListPlace& place, std::string_view lead = "Line ");

// Ends the run with these message lines (at most ten). Never returns.
[[noreturn]] void input_stop_lines(const std::vector<std::string>& lines);

// The largest magnitude of a real read from an input file. Values from UNSET_LIMIT on already
// mean "not given" in the system's stores and files, which hold 4-byte reals: a larger value
// has no meaning in either build.
inline constexpr double INPUT_REAL_LIMIT = std::numeric_limits<float>::max();

// The read of input_read without its error branch: 0, IOSTAT_END or a positive status (a real
// outside INPUT_REAL_LIMIT is rt::IOSTAT_RANGE), for readers with error branches of their own.
inline int input_read_status(int unit, std::string_view format, rt::IoList& list) {
    list.real_limit = INPUT_REAL_LIMIT;
    MOD_READ::data().last_unit = unit;
    return rt::read_formatted(unit, format, list);
}
// The stop of input_read after a read that failed with `status`. Never returns.
[[noreturn, gnu::cold]] void input_read_failed(const InputBlock& block, int unit, int status);
// Reads one record (and its continuation records under format reversion) from the unit. A
// field that cannot be converted stops the run with the block's lines; a real that is not a
// finite number within INPUT_REAL_LIMIT stops it with the block's lines and a line naming the
// record, its columns, the river and the text read; an end of file before the record stops it
// with the block's lines and a line naming the file.
inline void input_read(const InputBlock& block, int unit, std::string_view format,
                       rt::IoList& list) {
    const int status = input_read_status(unit, format, list);
    if (status != rt::IOSTAT_OK) input_read_failed(block, unit, status);
}
// A read from a text taken from the file (a name that also holds a value), with the same limit
// on its reals: 0 or the failure's status.
template <class... Args>
int input_read_text(std::string_view text, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    list.real_limit = INPUT_REAL_LIMIT;
    return rt::read_formatted_text(text, format, list);
}
template <class... Args>
void input_read_items(const InputBlock& block, int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    input_read(block, unit, format, list);
}
// The lines that explain a failed read after the block's lines: the end of the file, the
// refused value (its record, columns, river and text, then why), or the run-time's message when
// the file itself could not be read; none for a field that cannot be converted, which the
// block's lines explain. `river` is named with a refused value when it is not blank.
struct FailureLines {
    std::string first, second; // empty when not needed
};
FailureLines input_failure_lines(int unit, int status, std::string_view river = {});
// The name of the file open on the unit, without its directories (as the messages name it).
std::string input_file_name(int unit);
// Reads a label record, whose text nobody looks at.
void input_label(const InputBlock& block, int unit);

// A count read from the file must lie in 0..limit before it indexes or sizes anything: a
// negative count or one above the room of its store stops the run with the block's lines and
// a line naming the limit. `what` names the counted things ("points in one list"); the stop
// is input_count_stop.
[[noreturn, gnu::cold]] void input_count_stop(const InputBlock& block, long count, long limit,
                                              std::string_view what);
inline void input_check_count(const InputBlock& block, long count, long limit,
                              std::string_view what) {
    if (count < 0 || count > limit) input_count_stop(block, count, limit, what);
}
// A size of the size records may be at most SIZE_FIELDS_PER_BYTE times the bytes of the input
// files plus SIZE_MARGIN: the most things those files can describe, with room to spare.
inline constexpr std::int64_t SIZE_FIELDS_PER_BYTE = 10, SIZE_MARGIN = 1000;
// The largest weir coefficient the reader takes (a weir's lies near 3, 1.7 in metric units).
inline constexpr double WEIR_COEFFICIENT_MAX = 10;
// The largest iteration or trial limit the file may give a search. The searches bisect or
// narrow a bracket at every trial: a thousand trials take any bracket far below what a real
// resolves, and a search that has not settled by then repeats its last trials (one structure
// or section computation each), so a larger limit only spins (1e8 trials take hours).
inline constexpr long INPUT_ITERATIONS_MAX = 1000;
// An iteration limit just read from the unit above INPUT_ITERATIONS_MAX, or below 0, stops the
// run with the block's lines and lines naming the limit (`what`, "The iteration limit"), its
// record and file. (A limit of 0, or blank, makes one trial.)
void input_check_iterations(const InputBlock& block, int unit, long limit, std::string_view what);
// A tolerance just read from the unit below 0 has no meaning (0 or blank takes a customary
// value, which `why` names: "0 or blank: 0.01"): it stops the run with the block's lines and
// lines naming the tolerance (`what`), its value, record, columns and file.
void input_check_tolerance(const InputBlock& block, int unit, double value, int first_column,
                           std::string_view what, std::string_view why);
// The line naming a limit, as input_check_count writes it.
std::string limit_line(long count, long limit, std::string_view what);
// A count that sizes a store of `bytes_each` a record is held, like the size records' stores, to
// the memory the model's stores may take: the two lines that refuse it (" The file gives N
// <what>", " Their store would need ...; the limit is ... (<source>)"), or none when it fits.
std::vector<std::string> store_limit_lines(long count, std::size_t bytes_each,
                                           std::string_view what);

// A node number read from the file must name a node of the model (1 to the number of nodes),
// or may be 0 when `zero_allowed`: otherwise the run stops with the block's lines and a line
// naming the reference (`what`) and the model's nodes.
void input_check_node(const InputBlock& block, long node, bool zero_allowed, std::string_view what);

// A number read from the file that names one of the model's `count` things (a reach, a
// junction, a storage area) must lie in 1..count: otherwise the run stops with the block's lines
// and " The file gives <number> as <what>; the model has <things> 1 to <count>".
void input_check_reference(const InputBlock& block, long number, long count, std::string_view what,
                           std::string_view things);

// A structure with values per profile sets the job's two per-profile switches: the second
// becomes the negation of the first, then the first becomes true.
void mark_per_profile(JobControl& job);

// The unit the flow-data records come from: the flow-data unit when the flow data are a file
// of their own, otherwise the geometry unit.
int flow_data_unit(const JobControl& job);

// Reads the version record and the counts and flags of the input file into the size record and
// the job-control record; returns the log-file flag.
void READ_SIZ(JobControl& job, bool& log_flag);
