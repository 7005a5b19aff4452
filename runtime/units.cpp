// The unit table's public operations: opening and closing units, their names and record counts,
// rewinding and flushing, and the files written under a temporary name until they are whole.
//
// Sequential units keep their own buffer and position and transfer with pread/pwrite at that
// position, so a unit can be written, rewound and read back, and a write after reads or after
// a rewind cuts the file there, as sequential files behave: the record written is the last one.
#include "runtime/units.hpp"

#include "runtime/unit_table.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rt {

using namespace detail;

namespace {

int system_open(const char* path, int flags, unsigned mode) {
    return ::open(path, flags, static_cast<mode_t>(mode));
}
FileOpener file_opener = system_open;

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

} // namespace

const std::string& last_error() {
    return last_error_text;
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

} // namespace rt
