// Formatted and list-directed reads (see format_io.hpp for the descriptors and their rules).
#pragma once

#include "runtime/io_lists.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace rt {

// The field of the last read of this thread that failed: where it stood and what it held, for
// messages shorter than last_error(). `first_column` is 0 for a list-directed item (then
// `item` is its position in the list, from 1).
struct ReadFault {
    long record = 0;
    int first_column = 0;
    int last_column = 0;
    int item = 0;
    std::string text;   // the field as read (blanks kept)
    std::string reason; // e.g. "not a finite number"
};
const ReadFault& last_read_fault();

// The engines behind the templates below. Conversions between text and numbers never raise a
// floating-point trap: they run with the traps masked (a value that would overflow is a
// conversion failure or a field of asterisks, never a run-time error), and the caller's trap
// settings and exception flags are as they were afterwards.
int read_formatted(int unit, std::string_view format, IoList& list);
int read_formatted_text(std::string_view text, std::string_view format, IoList& list);
int read_list_directed(int unit, IoList& list);
int read_list_directed_text(std::string_view text, IoList& list);

// read(unit, "(3I8)", a, b, c): 0, IOSTAT_END, or a positive error status.
template <class... Args> int read(int unit, std::string_view format, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_formatted(unit, format, l);
}
// Internal read from a text (records separated by '\n').
template <class... Args>
int read_text(std::string_view text, std::string_view format, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_formatted_text(text, format, l);
}
// List-directed (free-format) read.
template <class... Args> int read_list(int unit, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_list_directed(unit, l);
}
// List-directed read from a text (records separated by '\n'), e.g. a number on a command line.
template <class... Args> int read_list_text(std::string_view text, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_list_directed_text(text, l);
}

} // namespace rt
