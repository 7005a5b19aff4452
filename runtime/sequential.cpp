// Sequential files: text records (lines) and unformatted records framed by their length.
#include "runtime/sequential.hpp"

#include "runtime/endian.hpp"
#include "runtime/unit_table.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace rt {

using namespace detail;

namespace {

// The offset in the file where the next sequential transfer takes place, with buffered bytes
// counted in. Reading with rbuf_off 4096 and rnext 10 gives 4106, however far the buffer has read
// ahead; writing counts the bytes still waiting in wbuf as if they were in the file.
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
    // current_position picks its formula by the mode, so it has to run before the mode changes and
    // before the buffer it counts is cleared.
    u.pos = current_position(u);
    u.mode = Mode::Reading;
    u.rbuf.clear();
    u.rnext = 0;
    u.rbuf_off = u.pos;
    return st;
}

// Switches the unit to writing at the current position. Does nothing when it is writing already,
// so records in a row collect in one buffer.
int start_writing(int unit, Unit& u) {
    if (u.mode == Mode::Writing) return 0;
    u.pos = current_position(u);
    u.rbuf.clear();
    u.rnext = 0;
    // A write makes its record the last one of a regular file. After reading the first of three
    // 10-byte lines the file is cut to 10 bytes, whatever had been read ahead. Units that are not
    // regular files have no length to cut.
    if (u.regular && ::ftruncate(u.fd, u.pos) != 0) {
        // Copied at once, because building the message may change errno.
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
    // Call only when rnext has reached the end of the buffer, as unread bytes would be dropped.
    // The offset moves on by the size of the old buffer: 100 bytes held from offset 0 make the
    // next read start at 100. After an error or the end of the file the buffer is empty, so
    // another call tries the same offset again.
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
            // End of the file: the count returned is then smaller than n, which is how callers
            // tell a cut-off record from an error.
            if (k == 0) break;
        }
        const std::size_t take = std::min(n - got, u.rbuf.size() - u.rnext);
        // A null dst moves the position on without copying.
        if (out) std::memcpy(out + got, u.rbuf.data() + u.rnext, take);
        u.rnext += take;
        got += take;
    }
    return static_cast<long>(got);
}

void skip_bytes(Unit& u, std::int64_t n) {
    // Taken before the buffer is cleared, since the position depends on rnext.
    const std::int64_t target = current_position(u) + n;
    u.rbuf.clear();
    u.rnext = 0;
    u.rbuf_off = target;
}

} // namespace

namespace {
std::atomic<RecordGate> g_gate{nullptr};
std::atomic<int> g_gate_unit{0};
// Set while this thread is inside the gate, so records the gate itself writes go straight through
// instead of calling it again. Being per thread, it leaves the records of other threads subject to
// the gate.
thread_local bool t_in_gate = false;
} // namespace

void set_record_gate(int unit, RecordGate gate) {
    // The unit goes in first: a writer that sees the new gate through its acquire load then also
    // sees the unit stored before it.
    g_gate_unit.store(unit);
    g_gate.store(gate);
}

// Writes one line and its newline. When the gate returns false the record is dropped and not
// counted, yet the status is 0. The gate runs before the table's lock is taken, so it may write
// records of its own.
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
    Unit* u = transfer_unit(unit, Access::Sequential, Form::Formatted, true, st);
    if (!u) return st;
    if (u->standard) {
        // Written outside the lock: a stalled standard error must not hold up the thread that
        // flushes and closes the files at exit.
        const int fd = u->fd;
        // Everything needed from the unit is copied or updated before the unlock; after it, u may
        // no longer be used.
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
    // Below CHUNK bytes the record stays in the buffer, so a failure to write it shows up only at
    // a later flush.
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
    u = transfer_unit(unit, Access::Sequential, Form::Formatted, false, st);
    if (!u) return st;
    if ((st = start_reading(unit, *u))) return st;
    line.clear();
    // Tells a last line without a newline from the end of the file. For "a", newline, "b" the
    // reads give "a", then "b", then IOSTAT_END.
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
        // No newline in the rest of the buffer: keep this part and refill on the next turn. A CR
        // that ends one chunk while its LF opens the next is still removed, because the test below
        // looks at the joined line.
        line.append(begin, avail);
        u->rnext += avail;
    }
    // Files written on other systems end their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++u->records;
    return 0;
}

} // namespace

// A record held by this thread's lease is returned without taking the lock here. Otherwise the
// read goes through the unit under the lock, and a lease on the same unit is then taken up again.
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
    const Unit* u = transfer_unit(unit, Access::Sequential, Form::Formatted, false, st);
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
    // Cleared before state_ is freed at the end of the destructor, so that no later read on this
    // thread follows a dangling pointer.
    detail::read_lease = nullptr;
}

int write_unformatted(int unit, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = transfer_unit(unit, Access::Sequential, Form::Unformatted, true, st);
    if (!u) return st;
    // The reader takes the length as a signed 32-bit number and rejects negative ones, hence this
    // limit. Testing it before start_writing leaves the file uncut when the record is refused.
    if (n > 0x7fffffffu)
        return fail(IOSTAT_BAD_RECORD, "Cannot write to " + label(unit, u) + ": a record of " +
                                           std::to_string(n) +
                                           " bytes is longer than a record can be");
    if ((st = start_writing(unit, *u))) return st;
    // The length stands before and after the data, low byte first: 5 bytes of data take 13 in the
    // file, and an empty record takes 8.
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
    Unit* u = transfer_unit(unit, Access::Sequential, Form::Unformatted, false, st);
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
    // Nothing at all before a length word is a regular end of file; one to three bytes mean the
    // file was cut off.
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
    // A caller may ask for less than the record holds: with n 8 and a record of 20, 8 bytes are
    // copied and 12 skipped, so the closing length is read from its right place.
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
    // A record that is too short is still consumed and counted, so the next read starts at the
    // following one. With n 20 and a record of 8, the caller gets 8 bytes, 12 zeros and
    // IOSTAT_BAD_RECORD.
    if (n > have) {
        std::memset(static_cast<char*>(bytes) + have, 0, n - have);
        return fail(IOSTAT_BAD_RECORD, "Cannot read " + std::to_string(n) + " bytes from " + rec +
                                           " of " + label(unit, u) + ": it holds " +
                                           std::to_string(have));
    }
    return 0;
}

} // namespace rt
