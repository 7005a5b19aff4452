// Numbered units: the file table every subsystem opens, reads and writes through.
//
// A unit number names one open file for the life of the open. Files are opened with the
// status and organisation the caller asks for; failures are returned as a non-zero status
// with a message, never ignored and never turned into a silently created file.
#pragma once

// The transfers: sequential text and unformatted records, direct-access records and byte streams.
#include "runtime/direct_access.hpp"
#include "runtime/sequential.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

// Status of an I/O statement: 0 success, IOSTAT_END at end of file, positive on error.
// Failures of the operating system return its error number (ENOENT, ENOSPC, ...); failures
// found by the run-time itself return one of the codes from 5001 on.
inline constexpr int IOSTAT_OK = 0;
inline constexpr int IOSTAT_END = -1;
inline constexpr int IOSTAT_NOT_OPEN = 5001;     // the unit is not connected to a file
inline constexpr int IOSTAT_WRONG_ACCESS = 5002; // e.g. a text read on a direct-access unit
inline constexpr int IOSTAT_READ_ONLY = 5003;    // a write to a file opened for reading only
inline constexpr int IOSTAT_BAD_RECORD = 5004;   // record number or length outside the file's
inline constexpr int IOSTAT_CORRUPT = 5005;      // record framing broken or file cut short
inline constexpr int IOSTAT_CONVERSION = 5006;   // a field or value that cannot be converted
inline constexpr int IOSTAT_FORMAT = 5007;       // a format that cannot be parsed
inline constexpr int IOSTAT_ITEM_TYPE = 5008;    // an item that does not match its descriptor
inline constexpr int IOSTAT_OPEN_OPTIONS = 5009; // contradictory open options
inline constexpr int IOSTAT_RANGE = 5010;        // a real outside the range the list accepts

enum class OpenStatus { Old, New, Replace, Unknown, Scratch };
enum class Access { Sequential, Direct, Stream };
enum class Form { Formatted, Unformatted };
enum class CloseStatus { Keep, Delete };

struct OpenOptions {
    std::string file; // ignored for Scratch (a temporary file is made)
    OpenStatus status = OpenStatus::Unknown;
    Access access = Access::Sequential;
    Form form = Form::Formatted;
    long recl = 0; // record length in bytes (Direct access only)
    bool read_only = false;
    bool append = false; // sequential: position at the end of an existing file
    // Written under the temporary name partial_name(file) beside the file, which takes the
    // file's own name only when the unit is closed with Keep and everything was written. A unit
    // closed with Delete, or still open at close_all_units (a run that did not finish), leaves
    // no temporary file, and a file of the name written earlier stays as it was.
    bool until_closed = false;
};

// Files replaced whole. New content is written under a temporary name in the file's directory
// (partial_name, or a name of the writer's own where a library dictates the form), which takes
// the file's name only when the content is complete; a writer that does not finish removes the
// temporary file, so the name keeps what an earlier run left there.
//
// The temporary name of a file written under `until_closed`, in the same directory.
std::string partial_name(const std::string& file);
// Starts the temporary file `partial` of a file a run updates in place: a copy of `file` when
// it exists (an older `partial` is removed first). 0, or the system's error number with
// `error` naming both files.
int start_partial_copy(const std::string& file, const std::string& partial, std::string& error);
// Gives `file` the content of `partial` (a rename, so a reader sees the old file or the new one,
// never a part). 0, or the system's error number with `error` naming both files; `partial` is
// then removed.
int take_partial(const std::string& partial, const std::string& file, std::string& error);

// Opens `unit`. Returns 0, or a positive status with last_error() describing the failure
// (file named). A unit that is already open is closed first.
int open_unit(int unit, const OpenOptions& options);
// Test hook: the system call with which open_unit opens a file by name (nullptr restores
// open(2)), so that a test can make the system refuse an open (a file without write
// permission, a read-only file system) whatever the rights of the user who runs it.
using FileOpener = int (*)(const char* path, int flags, unsigned mode);
void set_file_opener(FileOpener opener);
// Closing a unit that is not open does nothing. Scratch files are always deleted. Returns 0,
// or the status of a failure to write the unit's last buffered records (last_error() set).
int close_unit(int unit, CloseStatus status = CloseStatus::Keep);
bool unit_is_open(int unit);
// Gives a unit opened `until_closed` its file's own name at once, while it stays open: from
// here on the file is kept whatever ends the run, as a file opened without `until_closed` is.
// 0 (also for a unit not open, or not written until closed), or the system's error number with
// last_error() naming both names; the unit is then still written under its temporary name.
int take_name_now(int unit);
std::string unit_file_name(int unit); // empty when not open
int rewind_unit(int unit);
// Flushes buffered output of one unit, or of every unit when unit < 0. Returns 0 or the status
// of the first failure.
int flush_units(int unit = -1);
// Closes every unit (keep; scratch files deleted, files written until closed given up), as at
// the end of a process; returns 0 or the status of the first failure. Units 0 and 6 return to
// standard error.
int close_all_units();
// Records read or written on a sequential unit since it was opened or rewound (the number of
// the last record transferred), 0 when not open.
long unit_record_number(int unit);
// Message of the last failed operation of this thread (names the unit and file).
const std::string& last_error();

bool file_exists(std::string_view path);

// Unit 6 is standard error: diagnostics of the run-time and of the libraries. Unit 0 is standard
// error as well. Both are connected from the start; opening one of them on a file redirects it
// until it is closed.
inline constexpr int UNIT_DIAGNOSTICS = 6;
inline constexpr int UNIT_STDERR = 0;

} // namespace rt
