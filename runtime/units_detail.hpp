// What the formatted layer needs of the unit table beyond its public calls: the thread's error
// text, a description of a unit for messages, and the records of the thread's read lease.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rt::detail {

void set_last_error(std::string message);
// "unit 15 (file 'model.g01')", "unit 6 (standard error)" or "unit 9 (not open)".
std::string unit_label(int unit);
// Before the process ends on a fault of the program: the records the units hold in memory are
// written, as a run that wrote them at once would have left them. Skipped when the table is
// busy (the fault may have come from inside it).
void flush_units_before_abort();

// The read lease a thread holds (see ReadLease in units.hpp): the unread part of its unit's read
// buffer, taken out of the unit so that a record needs neither the table's lock nor its lookup.
// The memory is the lease's own: a close of the unit by another thread (the flush and close at
// exit) cannot take it away under the reader, and the lease gives it back only under the lock
// and only to the open it came from.
struct LeaseState {
    int unit = -1;        // -1: the lease has ended (its unit was closed or opened again)
    bool holding = false; // the buffer is here; otherwise the unit has it
    std::uint64_t open_id = 0;
    std::vector<char> buf; // the unit's read buffer
    std::size_t next = 0;  // its next unread byte
    long records = 0;      // the unit's record count
};
extern thread_local constinit LeaseState* read_lease;

// The next whole line held in `buf` from `next` on, without its line end: false when no line
// end is left there. Moves `next` past the line and counts it in `records`.
inline bool buffered_line(const std::vector<char>& buf, std::size_t& next, long& records,
                          std::string_view& line) {
    if (next >= buf.size()) return false;
    const char* begin = buf.data() + next;
    const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', buf.size() - next));
    if (!nl) return false;
    auto n = static_cast<std::size_t>(nl - begin);
    next += n + 1;
    // Files written on other systems end their lines with CR LF.
    if (n > 0 && begin[n - 1] == '\r') --n;
    line = std::string_view(begin, n);
    ++records;
    return true;
}

inline bool leased_here(int unit) {
    const LeaseState* l = read_lease;
    return l != nullptr && l->holding && l->unit == unit;
}

// The next whole line of the buffer of this thread's lease on `unit`: false when the thread
// holds none on it or the buffer has no line end left (the unit's own read then goes on).
inline bool leased_record(int unit, std::string_view& line) {
    if (!leased_here(unit)) return false;
    LeaseState& l = *read_lease;
    return buffered_line(l.buf, l.next, l.records, line);
}

} // namespace rt::detail
