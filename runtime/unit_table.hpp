// The unit table as the run time's own files see it: the record of an open unit, the table
// that holds them under one lock, the read lease a thread holds, and what the transfers of
// sequential.cpp and direct_access.cpp share with the table (its lookup, errors, flushes and the
// pages of direct-access records). units.hpp, sequential.hpp and direct_access.hpp are what the
// rest of the program uses.
#pragma once

#include "runtime/units.hpp"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/types.h>
#include <vector>

namespace rt::detail {

// The thread's error text, which last_error() gives.
extern thread_local std::string last_error_text;
void set_last_error(std::string message);
// Sets the thread's error text and returns `status`.
int fail(int status, std::string message);
// "unit 15 (file 'model.g01')", "unit 6 (standard error)" or "unit 9 (not open)".
std::string unit_label(int unit);
// Before the process ends on a fault of the program: the records the units hold in memory are
// written, as a run that wrote them at once would have left them. Skipped when the table is
// busy (the fault may have come from inside it).
void flush_units_before_abort();

// The read lease a thread holds (see ReadLease in sequential.hpp): the unread part of its unit's
// read buffer, taken out of the unit so that a record needs neither the table's lock nor its
// lookup. The memory is the lease's own: a close of the unit by another thread (the flush and close
// at exit) cannot take it away under the reader, and the lease gives it back only under the lock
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

constexpr std::size_t CHUNK = 64 * 1024;
constexpr int STDERR_FD = 2;

enum class Mode { Idle, Reading, Writing };

// Direct-access records of a regular file live in pages of whole records. A page is read from
// the file when first touched and written back in runs of adjacent pages: when the pages in
// memory pass their budget (the oldest go), and when the unit is flushed or closed. A page
// whose every record was filled with one pattern is not materialised until it is touched.
constexpr std::size_t PAGE_TARGET_BYTES = 64 * 1024;
constexpr std::size_t PAGE_BUDGET_BYTES = 8 * 1024 * 1024;

enum class PageState : unsigned char {
    OnFile,  // not in memory; the file holds the page (or nothing yet: zeros)
    Pattern, // not in memory; every record holds the fill pattern, not yet on the file
    Clean,   // in memory, as on the file
    Dirty,   // in memory, newer than the file
};

// The memory of a unit's pages in memory. It comes in blocks of 2 MiB, aligned to 2 MiB, that
// the kernel may back with one huge page each: a results file of some megabytes is then made in
// memory with a few page faults instead of one for every 4 KiB it holds (those faults took a
// fifth of a short run's time). A page's memory is not given back: it goes to the unit's spare
// list when the page leaves memory, and the blocks go with the unit. A page larger than a
// block, or a block the system refuses, takes memory from the heap.
class PageMemory {
public:
    PageMemory() = default;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory() {
        for (unsigned char* b : blocks_) ::munmap(b, BLOCK);
    }

    unsigned char* take(std::size_t bytes) {
        // Whole cache lines per page, so that no two pages share one.
        bytes = (bytes + 63) / 64 * 64;
        if (bytes > BLOCK) return heap(bytes);
        if (blocks_.empty() || used_ + bytes > BLOCK) {
            unsigned char* b = new_block();
            if (b == nullptr) return heap(bytes);
            blocks_.push_back(b);
            used_ = 0;
        }
        unsigned char* m = blocks_.back() + used_;
        used_ += bytes;
        return m;
    }

private:
    static constexpr std::size_t BLOCK = std::size_t(2) << 20;

    // A block aligned to its size: twice its size is mapped and what lies outside is unmapped.
    static unsigned char* new_block() {
        void* raw =
            ::mmap(nullptr, 2 * BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) return nullptr;
        const auto at = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (at + BLOCK - 1) / BLOCK * BLOCK;
        if (aligned > at) ::munmap(raw, aligned - at);
        if (aligned + BLOCK < at + 2 * BLOCK)
            ::munmap(reinterpret_cast<void*>(aligned + BLOCK), at + 2 * BLOCK - aligned - BLOCK);
        auto* b = reinterpret_cast<unsigned char*>(aligned);
        (void)::madvise(b, BLOCK, MADV_HUGEPAGE); // a hint: without it the block still serves
        return b;
    }
    unsigned char* heap(std::size_t bytes) {
        large_.push_back(std::make_unique<unsigned char[]>(bytes));
        return large_.back().get();
    }

    std::vector<unsigned char*> blocks_;
    std::size_t used_ = 0; // bytes taken from the last block
    std::vector<std::unique_ptr<unsigned char[]>> large_;
};

struct DirectPages {
    std::int64_t page_bytes = 0;  // a whole number of records
    std::int64_t size = 0;        // the file's size as this unit writes it
    std::int64_t file_size = 0;   // bytes on the file itself
    std::vector<PageState> state; // by page
    PageMemory pool;
    std::vector<unsigned char*> memory; // by page, nullptr when not in memory
    std::deque<std::int64_t> loaded;    // pages in memory, oldest first
    std::vector<unsigned char> pattern; // one record of the fill pattern
    std::unique_ptr<unsigned char[]> pattern_page;
    std::vector<unsigned char*> spare; // memory of pages that went
};

struct Unit {
    int fd = -1;
    bool standard = false; // connected to the process's standard error: never cut or closed
    bool regular = false;  // a regular file (only those are cut after a sequential write)
    bool scratch = false;
    bool read_only = false;
    std::string file;
    std::string final_name; // the name the file takes when it is closed (until_closed)
    Access access = Access::Sequential;
    Form form = Form::Formatted;
    long recl = 0;
    // Sequential transfer state.
    Mode mode = Mode::Idle;
    std::int64_t pos = 0;   // offset of the next byte to transfer while Idle
    std::vector<char> rbuf; // Reading: file bytes from rbuf_off on
    std::int64_t rbuf_off = 0;
    std::size_t rnext = 0; // next unread byte of rbuf
    std::string wbuf;      // Writing: bytes to be written at wbuf_off
    std::int64_t wbuf_off = 0;
    long records = 0;
    std::vector<unsigned char> record_buf; // direct access: a record being zero-filled
    // Direct access on a regular file that no other unit has open: records kept in pages.
    std::unique_ptr<DirectPages> pages;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t open_id = 0; // which open of the unit number this is (leases check it)
};

struct UnitTable {
    std::mutex mutex;
    std::map<int, Unit> units;
    // The unit found last: a run transfers record after record on one unit.
    int last_number = -1;
    Unit* last = nullptr;
    std::uint64_t opens = 0; // opens so far, numbering them
    UnitTable() { connect_standard(); }
    void connect_standard() {
        for (int u : {UNIT_STDERR, UNIT_DIAGNOSTICS}) {
            if (units.count(u)) continue;
            Unit s;
            s.fd = STDERR_FD;
            s.standard = true;
            units[u] = std::move(s);
        }
    }
};

// Never destroyed: a flush from an exit path after static destruction must still find it.
extern UnitTable& g_table;

// The system's text of error number ERR.
std::string system_text(int err);
// "unit 15 (file 'model.g01')" and the like, for messages (as unit_label, under the lock).
std::string label(int unit, const Unit* u);
// A unit as the table holds it, whatever lease a thread has taken on it: for questions that
// change nothing (its name, its record count).
Unit* lookup(int unit);
// A unit being read as text, record after record.
bool reading_text(const Unit& u);
// Puts the lease's buffer, position and count back into its unit, under the lock.
void give_back_locked(LeaseState& l);
// Takes the read buffer of the lease's unit again, under the lock, when the unit is still the
// open it was and is being read as text.
void take_locked(LeaseState& l);
// A unit for an operation: this thread's lease on it gives the buffer back first, so that the
// operation finds the unit whole (the next record read takes it again).
Unit* find(int unit);
// The unit of a transfer, found as `find` finds it: nullptr with ST set when it is not open, was
// opened with another access (or, sequential, another form), or is open for reading only and
// WRITING.
Unit* transfer_unit(int unit, Access access, Form form, bool writing, int& st);
// Forgets the unit found last (the table changed).
void forget_found();
// Writes n bytes at offset (at the file's position when not POSITIONED: pipes and devices),
// going on after partial writes; returns 0 or errno.
int write_all_at(int fd, const char* p, std::size_t n, std::int64_t offset, bool positioned);
// Reads up to n bytes at offset; returns the count read, or -errno.
long read_at(int fd, char* p, std::size_t n, std::int64_t offset, bool positioned = true);
// A page's worth of the fill pattern of a unit's records.
const unsigned char* pattern_page(DirectPages& d);
// Writes the listed pages to the file, adjacent pages in one transfer. The pages count as
// written even when the transfer fails: a retry would fail the same way, and the failure is
// reported now.
int write_pages(int unit, Unit& u, std::vector<std::int64_t>& list);
// Writes every page that is newer than the file; the pages stay in memory.
int flush_pages(int unit, Unit& u);
// Makes the unit keep its direct-access records in pages.
void start_pages(Unit& u, std::int64_t file_size);
// Writes what the unit holds in memory (its pages, or its buffered text) to its file.
int flush_locked(int unit, Unit& u);
// Flushes and closes the unit and takes it out of the table (a file written until closed takes
// its name when it is whole).
int close_locked(int unit, Unit& u, CloseStatus how);

} // namespace rt::detail
