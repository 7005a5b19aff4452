// Message lines of the time-series database library: lines built at fixed columns with fixed
// widths, written to the library's message unit when the message level reaches their
// threshold; the error reporter; the listing of words in several interpretations.
#pragma once

#include "tovlib/tov_library.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace TOVMSG {

// One output line built as a formatted write builds it: Tn moves to column n, numbers are
// right-aligned in their width and shown as stars when they do not fit.
class Line {
public:
    Line() = default;
    explicit Line(std::string_view s) { a(s); }
    Line& col(int n);                // Tn
    Line& a(std::string_view s);     // A
    Line& i(long long v, int w);     // Iw
    Line& f(double v, int w, int d); // Fw.d
    Line& l(bool v, int w);          // Lw
    Line& x(int n = 1) { return a(std::string(static_cast<std::size_t>(n), ' ')); }
    const std::string& str() const { return s_; }

private:
    std::string s_;
    std::size_t pos_ = 0;
};

// A list-directed line: a leading blank, then the items.
std::string list_line(std::string_view text);
std::string list_line(std::string_view text, long long v);
std::string list_line(std::string_view text, long long v1, long long v2);

// True when the library's message level is at or above the line's threshold.
bool at(int level);
// Writes one line to the library's message unit.
void put(std::string_view line);
inline void put(const Line& line) {
    put(line.str());
}
// Writes one line when the message level is at or above the threshold.
inline void put(int level, std::string_view line) {
    if (at(level)) put(line);
}
inline void put(int level, const Line& line) {
    if (at(level)) put(line.str());
}
// Writes one line to a numbered unit (6 is standard error).
void put_unit(int unit, std::string_view line);

} // namespace TOVMSG

// Reports an error that the calling routine cannot turn into a status: writes the error code,
// the routine and the last pathname accessed; then either ends the program with a non-zero
// exit status or, with the no-abort option, makes the file read-only for this process, stores
// the code in its error-status word and returns.
void REPORT_LIBRARY_ERROR(Ifltab& ifltab, int code, std::string_view routine, int value1,
                          int value2, std::string_view text);
// The damaged-file and unopened-table reports of the catalog, handed on to the error reporter.
void REPORT_FILE_ERROR(Ifltab& ifltab, int code, std::string_view caller,
                       std::string_view record = {}, int npath_supplied = 0, int npath_read = 0,
                       std::string_view path_read = {});
// Lists words 1..n with their addresses addr, addr+1, ... as record and word, integer,
// characters, real, 16-bit halves and bytes.
void RECORD_DUMP(int unit, const std::int32_t* words, int addr, int n);
// Writes the message on the unit in lines of at most `width` characters (WRAPPED_LINES).
void WRITE_WRAPPED(int unit, std::string_view message, int width);
// Writes the lines to standard error and ends the program with exit status 1: the abnormal end
// of a library routine that cannot go on.
[[noreturn]] void TOV_STOP_PROGRAM(std::initializer_list<std::string> lines);
