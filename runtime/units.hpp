// Numbered units: the file table every subsystem opens, reads and writes through.
//
// A unit number names one open file for the life of the open. Files are opened with the
// status and organisation the caller asks for; failures are returned as a non-zero status
// with a message, never ignored and never turned into a silently created file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// Status of an I/O statement: 0 success, IOSTAT_END at end of file, positive on error.
inline constexpr int IOSTAT_OK = 0;
inline constexpr int IOSTAT_END = -1;

enum class OpenStatus { Old, New, Replace, Unknown, Scratch };
enum class Access { Sequential, Direct, Stream };
enum class Form { Formatted, Unformatted };
enum class CloseStatus { Keep, Delete };

struct OpenOptions {
    std::string file;                  // ignored for Scratch (a temporary file is made)
    OpenStatus status = OpenStatus::Unknown;
    Access access = Access::Sequential;
    Form form = Form::Formatted;
    long recl = 0;                     // record length in bytes (Direct access only)
    bool read_only = false;
};

// Opens `unit`. Returns 0, or a positive status with last_error() describing the failure
// (file named). A unit that is already open is closed first.
int open_unit(int unit, const OpenOptions& options);
// Closing a unit that is not open does nothing. Scratch files are always deleted.
void close_unit(int unit, CloseStatus status = CloseStatus::Keep);
bool unit_is_open(int unit);
std::string unit_file_name(int unit);  // empty when not open
int rewind_unit(int unit);
// Flushes buffered output of one unit, or of every unit when unit < 0.
void flush_units(int unit = -1);
// Closes every unit (keep; scratch files deleted), as at the end of a process.
void close_all_units();
// Message of the last failed operation of this thread (names the unit and file).
const std::string& last_error();

bool file_exists(std::string_view path);

// Direct access: record `rec` (from 1) of the unit's record length. A record shorter than
// the length is written zero-filled; reading a record past the end of file is IOSTAT_END.
int write_direct(int unit, long rec, const void* bytes, std::size_t n);
int read_direct(int unit, long rec, void* bytes, std::size_t n);

// Sequential unformatted records framed by a 4-byte little-endian byte count before and
// after each record. A read may take fewer bytes than the record holds; the rest is skipped.
int write_unformatted(int unit, const void* bytes, std::size_t n);
int read_unformatted(int unit, void* bytes, std::size_t n);

// Raw byte stream: positioned transfers at a 0-based byte offset.
int write_stream(int unit, std::int64_t offset, const void* bytes, std::size_t n);
int read_stream(int unit, std::int64_t offset, void* bytes, std::size_t n);

// Formatted sequential text: whole records (lines without their line end).
int write_record_text(int unit, std::string_view line);
int read_record_text(int unit, std::string& line);

// Unit 6 is standard error: diagnostics of the run-time and of the libraries.
inline constexpr int UNIT_DIAGNOSTICS = 6;

} // namespace rt
