// The frame that every reader of the run input file shares: the reader's module (the location
// of the last node header read), the error protocol (the block's message, the location and
// review lines, the fatal exit), record reads through the run-time's formatted I/O with their
// error branch, count checks against the room of a store, and READ_SIZ, which reads the version
// record, the title and the size records.
#pragma once

#include "runtime/format_io.hpp"
#include "runtime/text.hpp"
#include "shell/model/job_control.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The text that must open the geometry part (and a separate flow-data file).
inline constexpr std::string_view INPUT_VERSION = "Version 4.0 Beta";

namespace MOD_READ {
// State of the reader between its routines.
struct Module {
    Text<16> location; // reach name of the last node header read (its node name when the
                       // river station is blank)
    Text<8> station;   // river station of that node
    std::int32_t pending_results = 0; // results rows of the last node that advanced the offset
    std::int32_t rating_tables = 0;   // boundary rating curves read so far
};
Module& data();
// Back to the start state (tests read one model after another).
void reset();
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

// " at river station " + station + " in reach " + location.
std::string location_line(std::string_view station, std::string_view location);
inline constexpr std::string_view REVIEW_LINE =
    " Review your data at this location for completeness and consistency";

// Ends the run with the block's message lines followed by the extra lines (at most ten lines
// in all). Never returns.
[[noreturn]] void input_stop(const InputBlock& block, std::string_view extra1 = {},
                             std::string_view extra2 = {});

// Reads one record (and its continuation records under format reversion) from the unit. A
// field that cannot be converted stops the run with the block's lines; an end of file before
// the record stops it with the block's lines and a line naming the file.
void input_read(const InputBlock& block, int unit, std::string_view format, rt::IoList& list);
template <class... Args>
void input_read_items(const InputBlock& block, int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    input_read(block, unit, format, list);
}
// Reads a label record, whose text nobody looks at.
void input_label(const InputBlock& block, int unit);

// A count read from the file must lie in 0..limit before it indexes or sizes anything: a
// negative count or one above the room of its store stops the run with the block's lines and
// a line naming the limit. `what` names the counted things ("points in one list").
void input_check_count(const InputBlock& block, long count, long limit, std::string_view what);
// The line naming a limit, as input_check_count writes it.
std::string limit_line(long count, long limit, std::string_view what);

// The unit the flow-data records come from: the flow-data unit when the flow data are a file
// of their own, otherwise the geometry unit.
int flow_data_unit(const JobControl& job);
