// Formatted and list-directed writes (see format_io.hpp for the descriptors and their rules).
#pragma once

#include "runtime/io_lists.hpp"

#include <string>
#include <string_view>

namespace rt {

// The engines behind the templates below. Conversions between text and numbers never raise a
// floating-point trap: they run with the traps masked (a value that would overflow is a
// conversion failure or a field of asterisks, never a run-time error), and the caller's trap
// settings and exception flags are as they were afterwards.
int write_formatted(int unit, std::string_view format, const OutList& list);
std::string format_text(std::string_view format, const OutList& list);
// As format_text, returning a status (0, or positive for a bad format or an item that does not
// match its descriptor, with last_error() set) instead of ending the run on such a fault.
int format_text_status(std::string_view format, const OutList& list, std::string& out);
int write_list_directed(int unit, const OutList& list);
std::string list_directed_text(const OutList& list);

template <class... Args> int write(int unit, std::string_view format, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return write_formatted(unit, format, l);
}
// Internal write: the records produced, separated by '\n'. A bad format or an item that does
// not match its descriptor is a fault of the program and ends the run (see format_text_status).
template <class... Args> std::string format(std::string_view fmt, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return format_text(fmt, l);
}
// List-directed (free-format) write.
template <class... Args> int write_list(int unit, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return write_list_directed(unit, l);
}
template <class... Args> std::string list_text(const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return list_directed_text(l);
}

namespace detail {
// The shortest text that reads back as V (as a 4-byte real when SINGLE): list-directed output
// and the messages of reads.
std::string shortest_real(double v, bool single);
} // namespace detail

} // namespace rt
