// The unit table: one per process. Every call locks it for its whole duration, because the main
// thread may flush or close the files at exit while the worker is still writing.
//
// Sequential units keep their own buffer and position and transfer with pread/pwrite at that
// position, so a unit can be written, rewound and read back, and a write after reads or after
// a rewind cuts the file there, as sequential files behave: the record written is the last one.

#include "runtime/units.hpp"

#include "runtime/endian.hpp"
#include "runtime/units_detail.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rt {

namespace {

int system_open(const char* path, int flags, unsigned mode) {
    return ::open(path, flags, static_cast<mode_t>(mode));
}
FileOpener file_opener = system_open;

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
UnitTable& g_table = *new UnitTable;
thread_local std::string g_last_error;

std::string system_text(int err) {
    char buf[256];
    return std::string(strerror_r(err, buf, sizeof buf));
}

int fail(int status, std::string message) {
    g_last_error = std::move(message);
    return status;
}

std::string label(int unit, const Unit* u) {
    std::string s = "unit " + std::to_string(unit);
    if (!u) return s + " (not open)";
    if (u->standard) return s + " (standard error)";
    if (u->scratch) return s + " (scratch file '" + u->file + "')";
    return s + " (file '" + (u->final_name.empty() ? u->file : u->final_name) + "')";
}

// A unit as the table holds it, whatever lease a thread has taken on it: for questions that
// change nothing (its name, its record count).
Unit* lookup(int unit) {
    if (unit == g_table.last_number) return g_table.last;
    auto it = g_table.units.find(unit);
    if (it == g_table.units.end()) return nullptr;
    g_table.last_number = unit;
    g_table.last = &it->second;
    return g_table.last;
}

using detail::leased_here;
using detail::LeaseState;

// A unit being read as text, record after record.
bool reading_text(const Unit& u) {
    return u.mode == Mode::Reading && u.access == Access::Sequential && u.form == Form::Formatted;
}

// Puts the lease's buffer, position and count back into its unit, under the lock.
void give_back_locked(LeaseState& l) {
    l.holding = false;
    auto it = g_table.units.find(l.unit);
    if (it == g_table.units.end() || it->second.open_id != l.open_id) {
        l.unit = -1;
        l.buf = {};
        return;
    }
    Unit& u = it->second;
    std::swap(u.rbuf, l.buf);
    u.rnext = l.next;
    u.records = l.records;
}

// Takes the read buffer of the lease's unit again, under the lock, when the unit is still the
// open it was and is being read as text.
void take_locked(LeaseState& l) {
    if (l.holding || l.unit < 0) return;
    auto it = g_table.units.find(l.unit);
    if (it == g_table.units.end() || it->second.open_id != l.open_id) {
        l.unit = -1;
        return;
    }
    Unit& u = it->second;
    if (!reading_text(u)) return;
    std::swap(u.rbuf, l.buf);
    u.rbuf.clear();
    l.next = u.rnext;
    u.rnext = 0;
    l.records = u.records;
    l.holding = true;
}

// A unit for an operation: this thread's lease on it gives the buffer back first, so that the
// operation finds the unit whole (the next record read takes it again).
Unit* find(int unit) {
    if (leased_here(unit)) give_back_locked(*detail::read_lease);
    return lookup(unit);
}

void forget_found() {
    g_table.last_number = -1;
    g_table.last = nullptr;
}

int write_all_at(int fd, const char* p, std::size_t n, std::int64_t offset, bool positioned) {
    while (n > 0) {
        ssize_t k = positioned ? ::pwrite(fd, p, n, offset) : ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (k == 0) return ENOSPC;
        p += k;
        n -= static_cast<std::size_t>(k);
        offset += k;
    }
    return 0;
}

// Reads up to n bytes at offset; returns the count read, or -errno.
long read_at(int fd, char* p, std::size_t n, std::int64_t offset, bool positioned = true) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = positioned
                        ? ::pread(fd, p + got, n - got, offset + static_cast<std::int64_t>(got))
                        : ::read(fd, p + got, n - got);
        if (k < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
        if (!positioned) break; // a pipe gives what it has; waiting for more could hang
    }
    return static_cast<long>(got);
}

// ---------------------------------------------------------------------------------------------
// Direct-access pages

// Writes the iovecs at offset, going on after partial writes; returns 0 or errno.
int write_vectors_at(int fd, std::vector<iovec>& iov, std::int64_t offset) {
    std::size_t first = 0;
    while (first < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        const ssize_t k = ::pwritev(fd, iov.data() + first, count, offset);
        if (k < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (k == 0) return ENOSPC;
        offset += k;
        auto left = static_cast<std::size_t>(k);
        while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
        if (left > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return 0;
}

// Bytes of a page that lie inside the file.
std::size_t page_extent(const DirectPages& d, std::int64_t page) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(d.size - page * d.page_bytes, 0, d.page_bytes));
}

const unsigned char* pattern_page(DirectPages& d) {
    if (!d.pattern_page) {
        const std::size_t recl = d.pattern.size();
        d.pattern_page.reset(new unsigned char[static_cast<std::size_t>(d.page_bytes)]);
        for (std::size_t at = 0; at < static_cast<std::size_t>(d.page_bytes); at += recl)
            std::memcpy(d.pattern_page.get() + at, d.pattern.data(), recl);
    }
    return d.pattern_page.get();
}

// Writes the listed pages to the file, adjacent pages in one transfer. The pages count as
// written even when the transfer fails: a retry would fail the same way, and the failure is
// reported now.
int write_pages(int unit, Unit& u, std::vector<std::int64_t>& list) {
    DirectPages& d = *u.pages;
    std::sort(list.begin(), list.end());
    int status = 0;
    std::vector<iovec> iov;
    for (std::size_t i = 0; i < list.size();) {
        const std::int64_t start = list[i];
        std::int64_t next = start;
        std::size_t total = 0;
        iov.clear();
        while (i < list.size() && list[i] == next) {
            const std::int64_t p = list[i];
            const std::size_t len = page_extent(d, p);
            auto* base = d.state[p] == PageState::Pattern ? pattern_page(d) : d.memory[p];
            if (len > 0) iov.push_back({const_cast<unsigned char*>(base), len});
            d.state[p] = d.memory[p] ? PageState::Clean : PageState::OnFile;
            total += len;
            ++i;
            ++next;
        }
        const int err = write_vectors_at(u.fd, iov, start * d.page_bytes);
        d.file_size = std::max(d.file_size, start * d.page_bytes + std::int64_t(total));
        if (err && !status) {
            const std::int64_t recs = d.page_bytes / u.recl;
            status = fail(err, "Cannot write records " + std::to_string(start * recs + 1) + "-" +
                                   std::to_string(start * recs + std::int64_t(total) / u.recl) +
                                   " of " + label(unit, &u) + ": " + system_text(err));
        }
    }
    return status;
}

// Writes every page that is newer than the file; the pages stay in memory.
int flush_pages(int unit, Unit& u) {
    DirectPages& d = *u.pages;
    std::vector<std::int64_t> list;
    for (std::size_t p = 0; p < d.state.size(); ++p)
        if (d.state[p] == PageState::Dirty || d.state[p] == PageState::Pattern)
            list.push_back(static_cast<std::int64_t>(p));
    return write_pages(unit, u, list);
}

// Keeps the pages in memory within their budget: the older half goes, written first where
// it is newer than the file.
int trim_pages(int unit, Unit& u) {
    DirectPages& d = *u.pages;
    if (std::int64_t(d.loaded.size() + 1) * d.page_bytes <= std::int64_t(PAGE_BUDGET_BYTES))
        return 0;
    const std::size_t drop = (d.loaded.size() + 1) / 2;
    std::vector<std::int64_t> dirty;
    for (std::size_t k = 0; k < drop; ++k) {
        const std::int64_t p = d.loaded[k];
        if (d.state[p] == PageState::Dirty) dirty.push_back(p);
    }
    const int status = write_pages(unit, u, dirty);
    for (std::size_t k = 0; k < drop; ++k) {
        const std::int64_t p = d.loaded.front();
        d.loaded.pop_front();
        d.spare.push_back(std::exchange(d.memory[p], nullptr));
        d.state[p] = PageState::OnFile;
    }
    return status;
}

// The page in memory, read from the file (or made from the fill pattern) when it is not;
// nullptr with status set on failure.
unsigned char* load_page(int unit, Unit& u, std::int64_t p, int& status) {
    DirectPages& d = *u.pages;
    status = 0;
    if (p >= std::int64_t(d.state.size())) {
        d.state.resize(static_cast<std::size_t>(p) + 1, PageState::OnFile);
        d.memory.resize(static_cast<std::size_t>(p) + 1);
    }
    if (unsigned char* m = d.memory[p]) return m;
    status = trim_pages(unit, u);
    const auto bytes = static_cast<std::size_t>(d.page_bytes);
    unsigned char* m;
    if (d.spare.empty()) {
        m = d.pool.take(bytes);
    } else {
        m = d.spare.back();
        d.spare.pop_back();
    }
    if (d.state[p] == PageState::Pattern) {
        std::memcpy(m, pattern_page(d), bytes);
        d.state[p] = PageState::Dirty;
    } else {
        const std::int64_t offset = p * d.page_bytes;
        long got = 0;
        if (offset < d.file_size) {
            got = read_at(u.fd, reinterpret_cast<char*>(m),
                          static_cast<std::size_t>(std::min(d.page_bytes, d.file_size - offset)),
                          offset);
            if (got < 0) {
                const std::int64_t recs = d.page_bytes / u.recl;
                status = fail(int(-got), "Cannot read records " + std::to_string(p * recs + 1) +
                                             "-" + std::to_string((p + 1) * recs) + " of " +
                                             label(unit, &u) + ": " + system_text(int(-got)));
                d.spare.push_back(m);
                return nullptr;
            }
        }
        std::memset(m + got, 0, bytes - static_cast<std::size_t>(got));
        d.state[p] = PageState::Clean;
    }
    d.loaded.push_back(p);
    d.memory[p] = m;
    return m;
}

// Record `rec` of a paged unit: its bytes in memory, or nullptr with status set on failure.
unsigned char* paged_record(int unit, Unit& u, long rec, int& status) {
    DirectPages& d = *u.pages;
    const std::int64_t offset = std::int64_t(rec - 1) * u.recl;
    unsigned char* page = load_page(unit, u, offset / d.page_bytes, status);
    return page ? page + offset % d.page_bytes : nullptr;
}

// Makes the unit keep its direct-access records in pages.
void start_pages(Unit& u, std::int64_t file_size) {
    u.pages = std::make_unique<DirectPages>();
    const auto recl = static_cast<std::int64_t>(u.recl);
    u.pages->page_bytes = std::max<std::int64_t>(1, std::int64_t(PAGE_TARGET_BYTES) / recl) * recl;
    u.pages->size = u.pages->file_size = file_size;
}

int flush_locked(int unit, Unit& u) {
    if (u.pages) return flush_pages(unit, u);
    if (u.mode != Mode::Writing || u.wbuf.empty()) return 0;
    // Pipes and devices named as files take plain sequential transfers.
    const int err = write_all_at(u.fd, u.wbuf.data(), u.wbuf.size(), u.wbuf_off, u.regular);
    // The buffer is dropped even on failure: a retry would fail the same way, and the error is
    // reported now.
    u.wbuf_off += static_cast<std::int64_t>(u.wbuf.size());
    u.wbuf.clear();
    if (err) return fail(err, "Cannot write to " + label(unit, &u) + ": " + system_text(err));
    return 0;
}

std::int64_t current_position(const Unit& u) {
    switch (u.mode) {
    case Mode::Reading:
        return u.rbuf_off + static_cast<std::int64_t>(u.rnext);
    case Mode::Writing:
        return u.wbuf_off + static_cast<std::int64_t>(u.wbuf.size());
    case Mode::Idle:
        break;
    }
    return u.pos;
}

int start_reading(int unit, Unit& u) {
    if (u.mode == Mode::Reading) return 0;
    const int st = flush_locked(unit, u);
    u.pos = current_position(u);
    u.mode = Mode::Reading;
    u.rbuf.clear();
    u.rnext = 0;
    u.rbuf_off = u.pos;
    return st;
}

int start_writing(int unit, Unit& u) {
    if (u.mode == Mode::Writing) return 0;
    u.pos = current_position(u);
    u.rbuf.clear();
    u.rnext = 0;
    if (u.regular && ::ftruncate(u.fd, u.pos) != 0) {
        const int err = errno;
        return fail(err, "Cannot write to " + label(unit, &u) + ": " + system_text(err));
    }
    u.mode = Mode::Writing;
    u.wbuf.clear();
    u.wbuf_off = u.pos;
    return 0;
}

// Refills the read buffer after it has been consumed: the count of new bytes, or -errno.
long refill(Unit& u) {
    u.rbuf_off += static_cast<std::int64_t>(u.rbuf.size());
    u.rbuf.resize(CHUNK);
    u.rnext = 0;
    const long n = read_at(u.fd, u.rbuf.data(), CHUNK, u.rbuf_off, u.regular);
    u.rbuf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

// Copies up to n bytes from the sequential position; returns the count, or -errno.
long read_bytes(Unit& u, void* dst, std::size_t n) {
    auto* out = static_cast<char*>(dst);
    std::size_t got = 0;
    while (got < n) {
        if (u.rnext == u.rbuf.size()) {
            const long k = refill(u);
            if (k < 0) return k;
            if (k == 0) break;
        }
        const std::size_t take = std::min(n - got, u.rbuf.size() - u.rnext);
        if (out) std::memcpy(out + got, u.rbuf.data() + u.rnext, take);
        u.rnext += take;
        got += take;
    }
    return static_cast<long>(got);
}

void skip_bytes(Unit& u, std::int64_t n) {
    const std::int64_t target = current_position(u) + n;
    u.rbuf.clear();
    u.rnext = 0;
    u.rbuf_off = target;
}

int close_locked(int unit, Unit& u, CloseStatus how) {
    if (u.standard) return 0;
    int st = flush_locked(unit, u);
    if (::close(u.fd) != 0 && st == 0) {
        const int err = errno;
        st = fail(err, "Cannot close " + label(unit, &u) + ": " + system_text(err));
    }
    if (!u.final_name.empty()) {
        // The file takes its name only when it is whole; otherwise the name keeps what it held.
        std::string error;
        if (how == CloseStatus::Keep && st == 0) {
            if (const int err = take_partial(u.file, u.final_name, error))
                st = fail(err, error + " on closing unit " + std::to_string(unit));
        } else {
            ::unlink(u.file.c_str());
        }
    } else if (how == CloseStatus::Delete && !u.scratch && ::unlink(u.file.c_str()) != 0 &&
               st == 0) {
        // Scratch files were removed from the directory when opened.
        const int err = errno;
        st = fail(err, "Cannot delete the file of " + label(unit, &u) + ": " + system_text(err));
    }
    g_table.units.erase(unit);
    forget_found();
    g_table.connect_standard();
    return st;
}

const char* status_name(OpenStatus s) {
    switch (s) {
    case OpenStatus::Old:
        return "old";
    case OpenStatus::New:
        return "new";
    case OpenStatus::Replace:
        return "replace";
    case OpenStatus::Unknown:
        return "unknown";
    case OpenStatus::Scratch:
        return "scratch";
    }
    return "?";
}

Unit* sequential_unit(int unit, Form form, bool writing, int& st) {
    Unit* u = find(unit);
    const char* what = writing ? "write to" : "read from";
    if (!u) {
        st = fail(IOSTAT_NOT_OPEN, std::string("Cannot ") + what + " unit " + std::to_string(unit) +
                                       ": the unit is not open");
        return nullptr;
    }
    if (u->access != Access::Sequential || u->form != form) {
        st = fail(IOSTAT_WRONG_ACCESS, std::string("Cannot ") + what + " " + label(unit, u) +
                                           " as a sequential " +
                                           (form == Form::Formatted ? "text" : "unformatted") +
                                           " file: it was opened with another access or form");
        return nullptr;
    }
    if (u->standard && !writing) {
        st = fail(IOSTAT_WRONG_ACCESS, "Cannot read from " + label(unit, u));
        return nullptr;
    }
    if (writing && u->read_only) {
        st = fail(IOSTAT_READ_ONLY,
                  "Cannot write to " + label(unit, u) + ": the file is open for reading only");
        return nullptr;
    }
    st = 0;
    return u;
}

Unit* binary_unit(int unit, Access access, bool writing, int& st) {
    Unit* u = find(unit);
    const char* what = writing ? "write to" : "read from";
    if (!u) {
        st = fail(IOSTAT_NOT_OPEN, std::string("Cannot ") + what + " unit " + std::to_string(unit) +
                                       ": the unit is not open");
        return nullptr;
    }
    if (u->access != access || u->standard) {
        st = fail(IOSTAT_WRONG_ACCESS,
                  std::string("Cannot ") + what + " " + label(unit, u) + " as a " +
                      (access == Access::Direct ? "direct-access" : "byte-stream") +
                      " file: it was opened with another access");
        return nullptr;
    }
    if (writing && u->read_only) {
        st = fail(IOSTAT_READ_ONLY,
                  "Cannot write to " + label(unit, u) + ": the file is open for reading only");
        return nullptr;
    }
    st = 0;
    return u;
}

} // namespace

namespace detail {

thread_local constinit LeaseState* read_lease = nullptr;

void set_last_error(std::string message) {
    g_last_error = std::move(message);
}

void flush_units_before_abort() {
    std::unique_lock lock(g_table.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (auto& [n, u] : g_table.units) flush_locked(n, u);
}

std::string unit_label(int unit) {
    std::lock_guard lock(g_table.mutex);
    return label(unit, lookup(unit));
}

} // namespace detail

const std::string& last_error() {
    return g_last_error;
}

bool file_exists(std::string_view path) {
    struct stat st;
    return ::stat(std::string(path).c_str(), &st) == 0;
}

void set_file_opener(FileOpener opener) {
    file_opener = opener ? opener : system_open;
}

int open_unit(int unit, const OpenOptions& o) {
    std::lock_guard lock(g_table.mutex);
    const std::string what = "Cannot open " +
                             (o.status == OpenStatus::Scratch ? std::string("a scratch file")
                                                              : "file '" + o.file + "'") +
                             " on unit " + std::to_string(unit) + " (status " +
                             status_name(o.status) + ")";
    if (unit < 0) return fail(IOSTAT_OPEN_OPTIONS, what + ": unit numbers are 0 or more");
    if (o.access == Access::Direct && o.recl <= 0)
        return fail(IOSTAT_OPEN_OPTIONS,
                    what + ": direct access needs a record length of at least one byte");
    if (o.status != OpenStatus::Scratch && o.file.empty())
        return fail(IOSTAT_OPEN_OPTIONS, what + ": no file name given");

    if (Unit* old = find(unit)) {
        const int st = close_locked(unit, *old, CloseStatus::Keep);
        if (st) return st;
    }

    Unit u;
    u.access = o.access;
    u.form = o.form;
    u.recl = o.recl;
    u.read_only = o.read_only;
    const int rw = o.read_only ? O_RDONLY : O_RDWR;
    int fd = -1;
    if (o.status == OpenStatus::Scratch) {
        const char* env = std::getenv("TMPDIR");
        const std::string dir = env && *env ? env : "/tmp";
        std::string tmpl = dir + "/rt_scratch_XXXXXX";
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            return fail(err, what + " in '" + dir + "': " + system_text(err));
        }
        // Gone from the directory at once: a scratch file never outlives its process.
        ::unlink(tmpl.c_str());
        u.file = tmpl;
        u.scratch = true;
        u.read_only = false;
    } else {
        const std::string name = o.until_closed ? partial_name(o.file) : o.file;
        int flags = rw | O_CLOEXEC;
        switch (o.status) {
        case OpenStatus::Old:
            break;
        case OpenStatus::New:
            flags |= O_CREAT | O_EXCL;
            break;
        case OpenStatus::Replace:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OpenStatus::Unknown:
            flags |= O_CREAT;
            break;
        case OpenStatus::Scratch:
            break;
        }
        fd = file_opener(name.c_str(), flags, 0666);
        // The reason of the first failure: the look for an existing file below must not put
        // "no such file" in place of a read-only folder's reason.
        int err = fd < 0 ? errno : 0;
        if (fd < 0 && !o.read_only && !o.until_closed && (err == EACCES || err == EROFS) &&
            (o.status == OpenStatus::Old || o.status == OpenStatus::Unknown) &&
            file_exists(o.file)) {
            // A file we may only read (an input file without write permission) is still
            // opened; a later write reports that it is read-only.
            fd = file_opener(o.file.c_str(), O_RDONLY | O_CLOEXEC, 0);
            if (fd >= 0)
                u.read_only = true;
            else
                err = errno;
        }
        if (fd < 0) {
            if (err == ENOENT && o.status == OpenStatus::Old)
                return fail(err, what + ": the file does not exist");
            if (err == EEXIST) return fail(err, what + ": the file exists already");
            return fail(err, what + ": " + system_text(err));
        }
        u.file = name;
        if (o.until_closed) u.final_name = o.file;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(err, what + ": " + system_text(err));
    }
    u.fd = fd;
    u.regular = S_ISREG(st.st_mode);
    u.device = st.st_dev;
    u.inode = st.st_ino;
    if (o.append && u.regular) u.pos = st.st_size;
    // Records kept in memory would be invisible to another unit on the same file: a file open
    // on two units is written and read through at once on both.
    bool shared = false;
    for (auto& [n, other] : g_table.units) {
        if (other.standard || other.device != u.device || other.inode != u.inode) continue;
        shared = true;
        if (other.pages) {
            const int status = flush_pages(n, other);
            other.pages.reset();
            if (status) {
                ::close(fd);
                return status;
            }
        }
    }
    if (u.access == Access::Direct && u.regular && !shared) start_pages(u, st.st_size);
    u.open_id = ++g_table.opens;
    g_table.units[unit] = std::move(u);
    forget_found();
    return 0;
}

int close_unit(int unit, CloseStatus status) {
    std::lock_guard lock(g_table.mutex);
    Unit* u = find(unit);
    if (!u) return 0;
    return close_locked(unit, *u, status);
}

int take_name_now(int unit) {
    std::lock_guard lock(g_table.mutex);
    Unit* u = find(unit);
    if (!u || u->final_name.empty()) return 0;
    if (::rename(u->file.c_str(), u->final_name.c_str()) != 0) {
        const int err = errno;
        return fail(err, "Cannot rename '" + u->file + "' to '" + u->final_name + "' (unit " +
                             std::to_string(unit) + "): " + system_text(err));
    }
    u->file = u->final_name;
    u->final_name.clear();
    return 0;
}

bool unit_is_open(int unit) {
    std::lock_guard lock(g_table.mutex);
    return lookup(unit) != nullptr;
}

std::string unit_file_name(int unit) {
    std::lock_guard lock(g_table.mutex);
    const Unit* u = lookup(unit);
    if (!u) return {};
    if (u->standard) return "/dev/stderr";
    return u->final_name.empty() ? u->file : u->final_name;
}

long unit_record_number(int unit) {
    std::lock_guard lock(g_table.mutex);
    const Unit* u = lookup(unit);
    if (!u) return 0;
    // This thread's lease counts the records it gives (the lease is the unit's while the open
    // it was taken from lasts).
    if (leased_here(unit) && detail::read_lease->open_id == u->open_id)
        return detail::read_lease->records;
    return u->records;
}

int rewind_unit(int unit) {
    std::lock_guard lock(g_table.mutex);
    Unit* u = find(unit);
    if (!u)
        return fail(IOSTAT_NOT_OPEN,
                    "Cannot rewind unit " + std::to_string(unit) + ": the unit is not open");
    const int st = flush_locked(unit, *u);
    u->mode = Mode::Idle;
    u->pos = 0;
    u->rbuf.clear();
    u->rnext = 0;
    u->records = 0;
    return st;
}

int flush_units(int unit) {
    std::lock_guard lock(g_table.mutex);
    if (unit >= 0) {
        Unit* u = find(unit);
        return u ? flush_locked(unit, *u) : 0;
    }
    int first = 0;
    for (auto& [n, u] : g_table.units) {
        const int st = flush_locked(n, u);
        if (st && !first) first = st;
    }
    return first;
}

int close_all_units() {
    std::lock_guard lock(g_table.mutex);
    int first = 0;
    std::vector<int> numbers;
    for (auto& [n, u] : g_table.units) numbers.push_back(n);
    for (int n : numbers) {
        Unit* u = find(n);
        if (!u) continue;
        // A file written until closed that is still open was not finished: it is given up.
        const CloseStatus how = u->final_name.empty() ? CloseStatus::Keep : CloseStatus::Delete;
        const int st = close_locked(n, *u, how);
        if (st && !first) first = st;
    }
    return first;
}

std::string partial_name(const std::string& file) {
    return file + ".partial";
}

int start_partial_copy(const std::string& file, const std::string& partial, std::string& error) {
    ::unlink(partial.c_str());
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) return 0; // a new file: the writer creates the temporary one
        const int err = errno;
        error = "Cannot read '" + file + "' to copy it to '" + partial + "': " + system_text(err);
        return err;
    }
    int err = 0;
    const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) err = errno;
    std::vector<char> buffer(1 << 20);
    while (err == 0) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        err = write_all_at(out, buffer.data(), std::size_t(got), 0, false);
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(partial.c_str());
        error = "Cannot copy '" + file + "' to '" + partial + "': " + system_text(err);
    }
    return err;
}

int take_partial(const std::string& partial, const std::string& file, std::string& error) {
    if (::rename(partial.c_str(), file.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(partial.c_str());
    error = "Cannot rename '" + partial + "' to '" + file + "': " + system_text(err);
    return err;
}

namespace {
std::atomic<RecordGate> g_gate{nullptr};
std::atomic<int> g_gate_unit{0};
thread_local bool t_in_gate = false;
} // namespace

void set_record_gate(int unit, RecordGate gate) {
    g_gate_unit.store(unit);
    g_gate.store(gate);
}

int write_record_text(int unit, std::string_view line) {
    if (const RecordGate gate = g_gate.load(std::memory_order_acquire);
        gate && !t_in_gate && unit == g_gate_unit.load(std::memory_order_relaxed)) {
        t_in_gate = true;
        const bool pass = gate(unit);
        t_in_gate = false;
        if (!pass) return 0;
    }
    std::unique_lock lock(g_table.mutex);
    int st;
    Unit* u = sequential_unit(unit, Form::Formatted, true, st);
    if (!u) return st;
    if (u->standard) {
        // Written outside the lock: a stalled standard error must not hold up the thread that
        // flushes and closes the files at exit.
        const int fd = u->fd;
        const std::string where = label(unit, u);
        ++u->records;
        lock.unlock();
        std::string rec(line);
        rec += '\n';
        const int err = write_all_at(fd, rec.data(), rec.size(), 0, false);
        if (err) return fail(err, "Cannot write to " + where + ": " + system_text(err));
        return 0;
    }
    if ((st = start_writing(unit, *u))) return st;
    u->wbuf.append(line);
    u->wbuf += '\n';
    ++u->records;
    if (u->wbuf.size() >= CHUNK) return flush_locked(unit, *u);
    return 0;
}

namespace {

// A record of a text unit, under the table's lock.
int read_text_locked(int unit, std::string& line) {
    Unit* u = find(unit);
    // The usual case: a text file already being read whose buffer holds the whole next line.
    if (std::string_view view;
        u && reading_text(*u) && detail::buffered_line(u->rbuf, u->rnext, u->records, view)) {
        line.assign(view);
        return 0;
    }
    int st;
    u = sequential_unit(unit, Form::Formatted, false, st);
    if (!u) return st;
    if ((st = start_reading(unit, *u))) return st;
    line.clear();
    bool any = false;
    for (;;) {
        if (u->rnext == u->rbuf.size()) {
            const long k = refill(*u);
            if (k < 0)
                return fail(int(-k), "Cannot read from " + label(unit, u) + " after record " +
                                         std::to_string(u->records) + ": " + system_text(int(-k)));
            if (k == 0) {
                if (!any)
                    return fail(IOSTAT_END, "End of file on " + label(unit, u) + " after record " +
                                                std::to_string(u->records));
                break;
            }
        }
        any = true;
        const char* begin = u->rbuf.data() + u->rnext;
        const std::size_t avail = u->rbuf.size() - u->rnext;
        const auto* nl = static_cast<const char*>(std::memchr(begin, '\n', avail));
        if (nl) {
            line.append(begin, static_cast<std::size_t>(nl - begin));
            u->rnext += static_cast<std::size_t>(nl - begin) + 1;
            break;
        }
        line.append(begin, avail);
        u->rnext += avail;
    }
    // Files written on other systems end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++u->records;
    return 0;
}

} // namespace

int read_record_text(int unit, std::string& line) {
    if (std::string_view view; detail::leased_record(unit, view)) {
        line.assign(view);
        return 0;
    }
    std::lock_guard lock(g_table.mutex);
    const int st = read_text_locked(unit, line);
    if (LeaseState* l = detail::read_lease; l != nullptr && l->unit == unit) take_locked(*l);
    return st;
}

struct ReadLease::State final : LeaseState {};

ReadLease::ReadLease(int unit) {
    std::lock_guard lock(g_table.mutex);
    // One lease a thread: a second one leaves the reads as they are.
    if (detail::read_lease != nullptr) return;
    int st;
    const Unit* u = sequential_unit(unit, Form::Formatted, false, st);
    if (!u) return; // the reads report it
    state_ = std::make_unique<State>();
    LeaseState* l = state_.get();
    l->unit = unit;
    l->open_id = u->open_id;
    detail::read_lease = l;
    // A unit not yet being read is taken at its first record read.
    take_locked(*l);
}

ReadLease::~ReadLease() {
    if (!state_) return;
    std::lock_guard lock(g_table.mutex);
    LeaseState* l = state_.get();
    if (l->holding) give_back_locked(*l);
    detail::read_lease = nullptr;
}

int write_unformatted(int unit, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = sequential_unit(unit, Form::Unformatted, true, st);
    if (!u) return st;
    if (n > 0x7fffffffu)
        return fail(IOSTAT_BAD_RECORD, "Cannot write to " + label(unit, u) + ": a record of " +
                                           std::to_string(n) +
                                           " bytes is longer than a record can be");
    if ((st = start_writing(unit, *u))) return st;
    unsigned char len[4];
    put_u32le(len, static_cast<std::uint32_t>(n));
    u->wbuf.append(reinterpret_cast<const char*>(len), 4);
    if (n) u->wbuf.append(static_cast<const char*>(bytes), n);
    u->wbuf.append(reinterpret_cast<const char*>(len), 4);
    ++u->records;
    if (u->wbuf.size() >= CHUNK) return flush_locked(unit, *u);
    return 0;
}

int read_unformatted(int unit, void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = sequential_unit(unit, Form::Unformatted, false, st);
    if (!u) return st;
    if ((st = start_reading(unit, *u))) return st;
    const std::string rec = "record " + std::to_string(u->records + 1);
    auto io_error = [&](long k) {
        return fail(int(-k),
                    "Cannot read " + rec + " of " + label(unit, u) + ": " + system_text(int(-k)));
    };
    unsigned char head[4];
    long k = read_bytes(*u, head, 4);
    if (k < 0) return io_error(k);
    if (k == 0)
        return fail(IOSTAT_END, "End of file on " + label(unit, u) + " after record " +
                                    std::to_string(u->records));
    if (k < 4)
        return fail(IOSTAT_CORRUPT,
                    "The file of " + label(unit, u) + " ends inside the length of " + rec);
    const std::int32_t len = get_i32le(head);
    if (len < 0)
        return fail(IOSTAT_CORRUPT, "Cannot read " + rec + " of " + label(unit, u) +
                                        ": its length word " + std::to_string(len) +
                                        " is not a record length");
    const std::size_t have = static_cast<std::size_t>(len);
    const std::size_t take = std::min(n, have);
    k = read_bytes(*u, bytes, take);
    if (k < 0) return io_error(k);
    if (static_cast<std::size_t>(k) < take)
        return fail(IOSTAT_CORRUPT, "The file of " + label(unit, u) + " ends inside " + rec);
    skip_bytes(*u, static_cast<std::int64_t>(have - take));
    unsigned char tail[4];
    k = read_bytes(*u, tail, 4);
    if (k < 0) return io_error(k);
    if (k < 4) return fail(IOSTAT_CORRUPT, "The file of " + label(unit, u) + " ends inside " + rec);
    if (get_i32le(tail) != len)
        return fail(IOSTAT_CORRUPT, "Cannot read " + rec + " of " + label(unit, u) +
                                        ": its closing length " + std::to_string(get_i32le(tail)) +
                                        " differs from " + std::to_string(len));
    ++u->records;
    if (n > have) {
        std::memset(static_cast<char*>(bytes) + have, 0, n - have);
        return fail(IOSTAT_BAD_RECORD, "Cannot read " + std::to_string(n) + " bytes from " + rec +
                                           " of " + label(unit, u) + ": it holds " +
                                           std::to_string(have));
    }
    return 0;
}

namespace {

int direct_offset(int unit, const Unit& u, long rec, std::size_t n, std::int64_t& offset) {
    if (rec < 1 || rec - 1 > INT64_MAX / u.recl)
        return fail(IOSTAT_BAD_RECORD, "Record number " + std::to_string(rec) + " of " +
                                           label(unit, &u) + " is out of range");
    if (n > static_cast<std::size_t>(u.recl))
        return fail(IOSTAT_BAD_RECORD, "Cannot transfer " + std::to_string(n) +
                                           " bytes in record " + std::to_string(rec) + " of " +
                                           label(unit, &u) + ": its records hold " +
                                           std::to_string(u.recl));
    offset = static_cast<std::int64_t>(rec - 1) * u.recl;
    return 0;
}

// One record of a direct-access unit the caller has found, under the table's lock.
int write_record_locked(int unit, Unit& unit_entry, long rec, const void* bytes, std::size_t n) {
    Unit* u = &unit_entry;
    int st;
    std::int64_t offset;
    if ((st = direct_offset(unit, *u, rec, n, offset))) return st;
    if (u->pages) {
        unsigned char* r = paged_record(unit, *u, rec, st);
        if (!r) return st;
        if (n) std::memcpy(r, bytes, n);
        std::memset(r + n, 0, static_cast<std::size_t>(u->recl) - n);
        u->pages->state[offset / u->pages->page_bytes] = PageState::Dirty;
        u->pages->size = std::max(u->pages->size, offset + u->recl);
        return st;
    }
    const char* data = static_cast<const char*>(bytes);
    if (n < static_cast<std::size_t>(u->recl)) {
        u->record_buf.assign(static_cast<std::size_t>(u->recl), 0);
        if (n) std::memcpy(u->record_buf.data(), bytes, n);
        data = reinterpret_cast<const char*>(u->record_buf.data());
    }
    const int err = write_all_at(u->fd, data, static_cast<std::size_t>(u->recl), offset, true);
    if (err)
        return fail(err, "Cannot write record " + std::to_string(rec) + " of " + label(unit, u) +
                             ": " + system_text(err));
    return 0;
}

int read_record_locked(int unit, Unit& unit_entry, long rec, void* bytes, std::size_t n) {
    Unit* u = &unit_entry;
    int st;
    std::int64_t offset;
    if ((st = direct_offset(unit, *u, rec, n, offset))) return st;
    long k;
    if (u->pages) {
        k = static_cast<long>(
            std::clamp<std::int64_t>(u->pages->size - offset, 0, std::int64_t(n)));
        if (k > 0) {
            const unsigned char* r = paged_record(unit, *u, rec, st);
            if (!r) return st;
            std::memcpy(bytes, r, static_cast<std::size_t>(k));
        }
    } else {
        k = read_at(u->fd, static_cast<char*>(bytes), n, offset);
    }
    if (k < 0)
        return fail(int(-k), "Cannot read record " + std::to_string(rec) + " of " + label(unit, u) +
                                 ": " + system_text(int(-k)));
    if (static_cast<std::size_t>(k) == n) return 0;
    std::memset(static_cast<char*>(bytes) + k, 0, n - static_cast<std::size_t>(k));
    if (k == 0)
        return fail(IOSTAT_END, "Record " + std::to_string(rec) + " of " + label(unit, u) +
                                    " is past the end of the file");
    return fail(IOSTAT_CORRUPT,
                "The file of " + label(unit, u) + " ends inside record " + std::to_string(rec));
}

// The bytes of records first..first+count-1 of a paged unit when they are whole records that
// lie in one page inside the file as it stands, or nullptr (the records then go one by one).
unsigned char* paged_run(int unit, Unit& u, long first, long count, std::size_t n, int& status) {
    status = 0;
    if (!u.pages || count < 1 || n != static_cast<std::size_t>(u.recl) || first < 1) return nullptr;
    const DirectPages& d = *u.pages;
    const std::int64_t offset = std::int64_t(first - 1) * u.recl;
    const std::int64_t bytes = std::int64_t(count) * u.recl;
    if (offset / d.page_bytes != (offset + bytes - 1) / d.page_bytes) return nullptr;
    if (offset + bytes > d.size) return nullptr;
    return paged_record(unit, u, first, status);
}

// Records first..first+count-1 of a paged unit that lie in the page of record `first`.
long records_in_page(const Unit& u, long first, long count) {
    const std::int64_t page = u.pages->page_bytes;
    const std::int64_t offset = std::int64_t(first - 1) * u.recl;
    return static_cast<long>(std::min<std::int64_t>(count, (page - offset % page) / u.recl));
}

} // namespace

int write_direct(int unit, long rec, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Direct, true, st);
    if (!u) return st;
    return write_record_locked(unit, *u, rec, bytes, n);
}

int read_direct(int unit, long rec, void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Direct, false, st);
    if (!u) return st;
    return read_record_locked(unit, *u, rec, bytes, n);
}

int write_direct_run(int unit, long first, long count, const void* bytes, std::size_t n,
                     long& failed) {
    std::lock_guard lock(g_table.mutex);
    failed = first;
    int st;
    Unit* u = binary_unit(unit, Access::Direct, true, st);
    if (!u) return st;
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (unsigned char* r = paged_run(unit, *u, first, count, n, st)) {
        std::memcpy(r, data, std::size_t(count) * n);
        u->pages->state[std::int64_t(first - 1) * u->recl / u->pages->page_bytes] =
            PageState::Dirty;
        return st;
    }
    if (st) return st;
    // A run across pages a page at a time, otherwise record by record.
    for (long k = 0; k < count;) {
        const long chunk =
            u->pages && first >= 1 ? records_in_page(*u, first + k, count - k) : count - k;
        failed = first + k;
        if (unsigned char* r = paged_run(unit, *u, first + k, chunk, n, st)) {
            std::memcpy(r, data + std::size_t(k) * n, std::size_t(chunk) * n);
            u->pages->state[std::int64_t(first + k - 1) * u->recl / u->pages->page_bytes] =
                PageState::Dirty;
            k += chunk;
            continue;
        }
        if (st) return st;
        for (const long end = k + chunk; k < end; ++k) {
            failed = first + k;
            if ((st = write_record_locked(unit, *u, first + k, data + std::size_t(k) * n, n)))
                return st;
        }
    }
    return 0;
}

int read_direct_run(int unit, long first, long count, void* bytes, std::size_t n, long& failed) {
    std::lock_guard lock(g_table.mutex);
    failed = first;
    int st;
    Unit* u = binary_unit(unit, Access::Direct, false, st);
    if (!u) return st;
    auto* data = static_cast<unsigned char*>(bytes);
    if (const unsigned char* r = paged_run(unit, *u, first, count, n, st)) {
        std::memcpy(data, r, std::size_t(count) * n);
        return 0;
    }
    if (st) return st;
    // A run across pages a page at a time, otherwise record by record.
    for (long k = 0; k < count;) {
        const long chunk =
            u->pages && first >= 1 ? records_in_page(*u, first + k, count - k) : count - k;
        failed = first + k;
        if (const unsigned char* r = paged_run(unit, *u, first + k, chunk, n, st)) {
            std::memcpy(data + std::size_t(k) * n, r, std::size_t(chunk) * n);
            k += chunk;
            continue;
        }
        if (st) return st;
        for (const long end = k + chunk; k < end; ++k) {
            failed = first + k;
            if ((st = read_record_locked(unit, *u, first + k, data + std::size_t(k) * n, n)))
                return st;
        }
    }
    return 0;
}

int fill_direct(int unit, long first, long last, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Direct, true, st);
    if (!u || first > last) return st;
    std::int64_t offset;
    if ((st = direct_offset(unit, *u, first, n, offset)) ||
        (st = direct_offset(unit, *u, last, n, offset)))
        return st;
    std::vector<unsigned char> record(static_cast<std::size_t>(u->recl), 0);
    if (n) std::memcpy(record.data(), bytes, n);
    if (!u->pages) {
        for (long rec = first; rec <= last; ++rec) {
            const int err = write_all_at(u->fd, reinterpret_cast<const char*>(record.data()),
                                         record.size(), std::int64_t(rec - 1) * u->recl, true);
            if (err)
                return fail(err, "Cannot write record " + std::to_string(rec) + " of " +
                                     label(unit, u) + ": " + system_text(err));
        }
        return 0;
    }
    DirectPages& d = *u->pages;
    if (d.pattern != record) {
        // Pages still waiting for the old pattern take it now.
        for (std::size_t p = 0; p < d.state.size(); ++p)
            if (d.state[p] == PageState::Pattern && !load_page(unit, *u, std::int64_t(p), st))
                return st;
        d.pattern = std::move(record);
        d.pattern_page.reset();
    }
    const std::int64_t recs = d.page_bytes / u->recl;
    d.size = std::max(d.size, std::int64_t(last) * u->recl);
    for (std::int64_t rec = first; rec <= last;) {
        const std::int64_t p = (rec - 1) / recs;
        const std::int64_t page_first = p * recs + 1, page_last = page_first + recs - 1;
        if (rec == page_first && page_last <= last) {
            if (p >= std::int64_t(d.state.size())) {
                d.state.resize(static_cast<std::size_t>(p) + 1, PageState::OnFile);
                d.memory.resize(static_cast<std::size_t>(p) + 1);
            }
            if (d.memory[p]) {
                std::memcpy(d.memory[p], pattern_page(d), static_cast<std::size_t>(d.page_bytes));
                d.state[p] = PageState::Dirty;
            } else {
                d.state[p] = PageState::Pattern;
            }
            rec = page_last + 1;
            continue;
        }
        unsigned char* r = paged_record(unit, *u, static_cast<long>(rec), st);
        if (!r) return st;
        std::memcpy(r, d.pattern.data(), d.pattern.size());
        d.state[p] = PageState::Dirty;
        ++rec;
    }
    return st;
}

int write_stream(int unit, std::int64_t offset, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Stream, true, st);
    if (!u) return st;
    if (offset < 0)
        return fail(IOSTAT_BAD_RECORD, "Byte offset " + std::to_string(offset) + " of " +
                                           label(unit, u) + " is out of range");
    const int err = write_all_at(u->fd, static_cast<const char*>(bytes), n, offset, true);
    if (err)
        return fail(err, "Cannot write " + std::to_string(n) + " bytes at offset " +
                             std::to_string(offset) + " of " + label(unit, u) + ": " +
                             system_text(err));
    return 0;
}

int read_stream(int unit, std::int64_t offset, void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Stream, false, st);
    if (!u) return st;
    if (offset < 0)
        return fail(IOSTAT_BAD_RECORD, "Byte offset " + std::to_string(offset) + " of " +
                                           label(unit, u) + " is out of range");
    const long k = read_at(u->fd, static_cast<char*>(bytes), n, offset);
    if (k < 0)
        return fail(int(-k), "Cannot read " + std::to_string(n) + " bytes at offset " +
                                 std::to_string(offset) + " of " + label(unit, u) + ": " +
                                 system_text(int(-k)));
    if (static_cast<std::size_t>(k) == n) return 0;
    std::memset(static_cast<char*>(bytes) + k, 0, n - static_cast<std::size_t>(k));
    return fail(IOSTAT_END, "End of file on " + label(unit, u) + ": " + std::to_string(n) +
                                " bytes asked at offset " + std::to_string(offset) + ", " +
                                std::to_string(k) + " there");
}

} // namespace rt
