// The unit table: one per process. Every call locks it for its whole duration, because the main
// thread may flush or close the files at exit while the worker is still writing.
#include "runtime/unit_table.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace rt::detail {

UnitTable& g_table = *new UnitTable;
thread_local std::string last_error_text;
thread_local constinit LeaseState* read_lease = nullptr;

std::string system_text(int err) {
    char buf[256];
    return std::string(strerror_r(err, buf, sizeof buf));
}

int fail(int status, std::string message) {
    last_error_text = std::move(message);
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

Unit* transfer_unit(int unit, Access access, Form form, bool writing, int& st) {
    Unit* u = find(unit);
    const char* what = writing ? "write to" : "read from";
    if (!u) {
        st = fail(IOSTAT_NOT_OPEN, std::string("Cannot ") + what + " unit " + std::to_string(unit) +
                                       ": the unit is not open");
        return nullptr;
    }
    // Standard error takes sequential text writes only.
    const bool sequential = access == Access::Sequential;
    if (u->access != access || (sequential ? u->form != form : u->standard)) {
        const std::string as =
            sequential
                ? std::string("a sequential ") + (form == Form::Formatted ? "text" : "unformatted")
                : std::string(access == Access::Direct ? "a direct-access" : "a byte-stream");
        st = fail(IOSTAT_WRONG_ACCESS,
                  std::string("Cannot ") + what + " " + label(unit, u) + " as " + as +
                      " file: it was opened with another access" + (sequential ? " or form" : ""));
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
long read_at(int fd, char* p, std::size_t n, std::int64_t offset, bool positioned) {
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

namespace {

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

} // namespace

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

void set_last_error(std::string message) {
    last_error_text = std::move(message);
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

} // namespace rt::detail
