// Sequential files: text records (whole lines) and unformatted records framed by their length.
// The units are opened through units.hpp; failures return a status with last_error() set.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

// Sequential unformatted records framed by a 4-byte little-endian byte count before and
// after each record. A read may take fewer bytes than the record holds; the rest is skipped.
int write_unformatted(int unit, const void* bytes, std::size_t n);
int read_unformatted(int unit, void* bytes, std::size_t n);

// Formatted sequential text: whole records (lines without their line end).
int write_record_text(int unit, std::string_view line);
// A gate on the text records written to one unit: asked before each record, it says whether the
// record is written (a record it holds back counts as written). It runs outside the unit table's
// lock and may write records to the unit itself, which pass without being asked. One gate at a
// time, kept by the unit's number (a unit closed and opened again keeps it); nullptr removes it.
using RecordGate = bool (*)(int unit);
void set_record_gate(int unit, RecordGate gate);
int read_record_text(int unit, std::string& line);

// A read lease: while it lives, this thread's text reads of the unit take their records from
// the unit's read buffer, which the lease holds, without the table's lock and lookup (a model
// file is read record by record, tens of thousands of them). Every other operation of this
// thread on the unit (its record count and name excepted) first gives the buffer back, and the
// next record read takes it again, so the unit behaves as without the lease. The buffer is the
// lease's own memory while it holds it: another thread's close of the unit (the flush and close
// at exit) cannot take it from under the reader; the lease gives it back under the lock, and
// only to the open of the unit it came from. A unit that is not open for sequential text reads
// gets no lease (its reads report why), nor does a thread that holds one already.
class ReadLease {
public:
    explicit ReadLease(int unit);
    ~ReadLease();
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace rt
