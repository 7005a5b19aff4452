// The reads of the flow data's unsteady records, shared by the readers of its blocks (run
// settings, gates, dams and breaches, boundary conditions, output locations, rules' counts and
// options). Every real read is a finite number no larger than the largest 4-byte real, as the
// geometry reader takes them; letters, NaN, infinities and larger numbers are refused where
// they are read. A record that does not read, a value outside what its field allows and a count
// the file cannot hold stop the run with the block's first line, the file, and lines naming the
// record, the columns and the field, the text read and why it is refused.
#pragma once

#include "input/read_frame.hpp"
#include "runtime/format_io.hpp"
#include "runtime/real.hpp"
#include "shell/run_summary.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace FLOW_READ {

// The lines of a stop: the block's first line, the file, then the lines given (a line with line
// ends is several; a long one is broken at blanks).
std::vector<std::string> message_lines(std::string_view block, int unit,
                                       const std::vector<std::string>& lines);
// The stop: those lines, then the fatal end.
[[noreturn]] void stop(std::string_view block, int unit, const std::vector<std::string>& lines);
// The stop of a read that failed with `status`: the end of the file, the field that does not
// read (its record, columns, text and why), or the run-time's account of a file that cannot be
// read.
[[noreturn]] void read_failed(std::string_view block, int unit, int status);
// The line naming a field: "Record 24, columns 27-34 (Theta): '47483648'".
std::string field_line(long record, int first, int last, std::string_view field,
                       std::string_view text);

// Reads one record (and its continuation records, for a format that reverts) from the unit.
template <class... Args>
void read(std::string_view block, int unit, std::string_view format, Args&&... args) {
    rt::IoList list;
    (list.add(std::forward<Args>(args)), ...);
    const int status = input_read_status(unit, format, list);
    if (status != rt::IOSTAT_OK) read_failed(block, unit, status);
}
// Reads a record whose text nobody looks at.
void skip(std::string_view block, int unit);

// A labelled record: the label in columns 1-26, one value in the 8 columns after it.
inline constexpr int VALUE_FIRST = 27, VALUE_LAST = 34;

// A text without the blanks before and after it.
std::string without_blanks_around(std::string_view s);
// A value for a message: up to seven significant digits ("47483648", "-9999999", "0.0002").
using RUN_SUMMARY::value_text;

// One record read whole, whose fields are then read from its text: a value refused afterwards
// is named by its record, columns and text.
class Line {
public:
    Line(std::string_view block, int unit);
    template <class... Args> void get(std::string_view format, Args&&... args) {
        const int status = input_read_text(text, format, std::forward<Args>(args)...);
        if (status != rt::IOSTAT_OK) failed(status);
    }
    // Columns first..last of the record, as read.
    std::string field(int first, int last) const;
    // The label of a labelled record: columns 1-26 without blanks around it.
    std::string label() const;
    [[noreturn]] void refuse(int first, int last, std::string_view what,
                             std::string_view why) const;
    // A labelled record's value that its field does not allow stops the run naming it.
    void check(bool allowed, std::string_view why) const {
        if (!allowed) refuse(VALUE_FIRST, VALUE_LAST, label(), why);
    }

    std::string_view block;
    int unit = 0;
    long number = 0; // the record's number in the file
    std::string text;

private:
    [[noreturn]] void failed(int status) const;
};

// A value read with a series' points or a record of several values, refused: named by its
// record and columns (`place`) and the value as read, then what it is and why, a line each.
struct Place {
    long record = 0;
    int first = 0, last = 0;
};
[[noreturn]] void refuse_value(std::string_view block, int unit, const Place& place,
                               std::string_view what, double value, std::string_view why);
// Where value `index` (from 1) of a read that began at record `first_record` lies, for a format
// of `per_record` 8-column values a record from column 1.
Place value_place(long first_record, long per_record, long index);

// A count of items of `items_per_record` to a record, which the rest of the file must be able to
// hold (every item takes at least a field of one record): a negative count, or one that the
// file is too short for, stops the run before anything is sized by it. Returns the count.
long count(std::string_view block, int unit, long n, long items_per_record, std::string_view what);

} // namespace FLOW_READ
