// The unit table: one per process. Every call locks it for its whole duration, because the main
// thread may flush or close the files at exit while the worker is still writing.
//
// Sequential units keep their own buffer and position and transfer with pread/pwrite at that
// position, so a unit can be written, rewound and read back, and a write after reads or after
// a rewind cuts the file there, as sequential files behave: the record written is the last one.

#include "runtime/units.hpp"

#include "runtime/endian.hpp"
#include "runtime/units_detail.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rt {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
constexpr int STDERR_FD = 2;

enum class Mode { Idle, Reading, Writing };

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
};

struct UnitTable {
    std::mutex mutex;
    std::map<int, Unit> units;
    UnitTable() { connect_standard(); }
    void connect_standard() {
        for (int u : {UNIT_STDERR, UNIT_DIAGNOSTICS}) {
            if (units.count(u)) continue;
            Unit s;
            s.fd = STDERR_FD;
            s.standard = true;
            units[u] = s;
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

Unit* find(int unit) {
    auto it = g_table.units.find(unit);
    return it == g_table.units.end() ? nullptr : &it->second;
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

int flush_locked(int unit, Unit& u) {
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
        if (how == CloseStatus::Keep && st == 0) {
            if (::rename(u.file.c_str(), u.final_name.c_str()) != 0) {
                const int err = errno;
                st = fail(err, "Cannot rename '" + u.file + "' to '" + u.final_name +
                                   "' on closing unit " + std::to_string(unit) + ": " +
                                   system_text(err));
            }
        }
        if (how == CloseStatus::Delete || st != 0) ::unlink(u.file.c_str());
    } else if (how == CloseStatus::Delete && !u.scratch && ::unlink(u.file.c_str()) != 0 &&
               st == 0) {
        // Scratch files were removed from the directory when opened.
        const int err = errno;
        st = fail(err, "Cannot delete the file of " + label(unit, &u) + ": " + system_text(err));
    }
    g_table.units.erase(unit);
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

void set_last_error(std::string message) {
    g_last_error = std::move(message);
}

std::string unit_label(int unit) {
    std::lock_guard lock(g_table.mutex);
    return label(unit, find(unit));
}

} // namespace detail

const std::string& last_error() {
    return g_last_error;
}

bool file_exists(std::string_view path) {
    struct stat st;
    return ::stat(std::string(path).c_str(), &st) == 0;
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
        fd = ::open(name.c_str(), flags, 0666);
        if (fd < 0 && !o.read_only && !o.until_closed && (errno == EACCES || errno == EROFS) &&
            (o.status == OpenStatus::Old || o.status == OpenStatus::Unknown) &&
            file_exists(o.file)) {
            // A file we may only read (an input file without write permission) is still
            // opened; a later write reports that it is read-only.
            fd = ::open(o.file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) u.read_only = true;
        }
        if (fd < 0) {
            const int err = errno;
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
    if (o.append && u.regular) u.pos = st.st_size;
    g_table.units[unit] = std::move(u);
    return 0;
}

int close_unit(int unit, CloseStatus status) {
    std::lock_guard lock(g_table.mutex);
    Unit* u = find(unit);
    if (!u) return 0;
    return close_locked(unit, *u, status);
}

bool unit_is_open(int unit) {
    std::lock_guard lock(g_table.mutex);
    return find(unit) != nullptr;
}

std::string unit_file_name(int unit) {
    std::lock_guard lock(g_table.mutex);
    const Unit* u = find(unit);
    if (!u) return {};
    if (u->standard) return "/dev/stderr";
    return u->final_name.empty() ? u->file : u->final_name;
}

long unit_record_number(int unit) {
    std::lock_guard lock(g_table.mutex);
    const Unit* u = find(unit);
    return u ? u->records : 0;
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

int write_record_text(int unit, std::string_view line) {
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

int read_record_text(int unit, std::string& line) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = sequential_unit(unit, Form::Formatted, false, st);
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

} // namespace

int write_direct(int unit, long rec, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Direct, true, st);
    if (!u) return st;
    std::int64_t offset;
    if ((st = direct_offset(unit, *u, rec, n, offset))) return st;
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

int read_direct(int unit, long rec, void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = binary_unit(unit, Access::Direct, false, st);
    if (!u) return st;
    std::int64_t offset;
    if ((st = direct_offset(unit, *u, rec, n, offset))) return st;
    const long k = read_at(u->fd, static_cast<char*>(bytes), n, offset);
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
