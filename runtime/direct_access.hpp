// Direct-access files: fixed-length records by number; and raw byte streams at byte offsets. The
// units are opened through units.hpp; failures return a status with last_error() set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

// Direct access: record `rec` (from 1) of the unit's record length. A record shorter than
// the length is written zero-filled; reading a record past the end of file is IOSTAT_END.
// Records of a regular file open on no other unit are kept in memory pages and reach the file
// in large blocks: when the pages pass their budget, and at the latest when the unit is flushed
// or closed (so a write failure may be returned by a later transfer, flush_units or
// close_unit). Records this run wrote are read from memory.
int write_direct(int unit, long rec, const void* bytes, std::size_t n);
int read_direct(int unit, long rec, void* bytes, std::size_t n);
// Records first..first+count-1 in one call, n bytes each from (into) `bytes`, one after
// another: as count write_direct (read_direct) calls would transfer them, stopping at the first
// that fails; `failed` is then that record.
int write_direct_run(int unit, long first, long count, const void* bytes, std::size_t n,
                     long& failed);
int read_direct_run(int unit, long first, long count, void* bytes, std::size_t n, long& failed);
// Asks the processor ahead for records first..first+count-1 of a paged unit where they are in
// memory, for a walk that reads them soon: nothing is transferred, no page is read from the
// file, and no status is set.
void prefetch_direct_run(int unit, long first, long count);
// Writes records first..last with one content (zero-filled to the record length), as that many
// write_direct calls would; a paged unit writes the records that nothing else writes once, at
// its flush or close.
int fill_direct(int unit, long first, long last, const void* bytes, std::size_t n);

// Raw byte stream: positioned transfers at a 0-based byte offset.
int write_stream(int unit, std::int64_t offset, const void* bytes, std::size_t n);
int read_stream(int unit, std::int64_t offset, void* bytes, std::size_t n);

} // namespace rt
