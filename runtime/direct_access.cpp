// Direct-access files of fixed-length records, kept in memory pages where they can be, and raw
// byte streams.
#include "runtime/direct_access.hpp"

#include "runtime/unit_table.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace rt {

using namespace detail;

namespace {

// Keeps the pages in memory within their budget: the older half goes, written first where
// it is newer than the file.
int trim_pages(int unit, Unit& u) {
    // The test counts one page more than are loaded, because load_page calls this just before it
    // adds one.
    DirectPages& d = *u.pages;
    if (std::int64_t(d.loaded.size() + 1) * d.page_bytes <= std::int64_t(PAGE_BUDGET_BYTES))
        return 0;
    // Rounded up so that even a single loaded page can go: 1 page drops 1, 5 pages drop 3. The
    // list is in load order, so a page used again later does not become younger.
    const std::size_t drop = (d.loaded.size() + 1) / 2;
    std::vector<std::int64_t> dirty;
    for (std::size_t k = 0; k < drop; ++k) {
        const std::int64_t p = d.loaded[k];
        if (d.state[p] == PageState::Dirty) dirty.push_back(p);
    }
    // The dirty pages must be written before the loop below takes their memory away and marks them
    // OnFile.
    const int status = write_pages(unit, u, dirty);
    for (std::size_t k = 0; k < drop; ++k) {
        const std::int64_t p = d.loaded.front();
        d.loaded.pop_front();
        // The null pointer is how load_page sees that the page has gone; the buffer itself is kept
        // for the next page to be loaded.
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
    // Both vectors grow together, so a page number valid in one is valid in the other. New pages
    // start as OnFile even past the end of the file, where they load as zeros.
    if (p >= std::int64_t(d.state.size())) {
        d.state.resize(static_cast<std::size_t>(p) + 1, PageState::OnFile);
        d.memory.resize(static_cast<std::size_t>(p) + 1);
    }
    // A page in memory wins whatever its state, and returning here keeps the common case free of
    // trimming.
    if (unsigned char* m = d.memory[p]) return m;
    status = trim_pages(unit, u);
    const auto bytes = static_cast<std::size_t>(d.page_bytes);
    unsigned char* m;
    // A spare buffer still holds the bytes of its former page, so both branches below must set the
    // whole page.
    if (d.spare.empty()) {
        m = d.pool.take(bytes);
    } else {
        m = d.spare.back();
        d.spare.pop_back();
    }
    // A page in this state has been filled in name only and the file may hold older bytes, so it
    // is built from the pattern. It becomes Dirty, since a trim would otherwise drop it unwritten.
    if (d.state[p] == PageState::Pattern) {
        std::memcpy(m, pattern_page(d), bytes);
        d.state[p] = PageState::Dirty;
    } else {
        const std::int64_t offset = p * d.page_bytes;
        long got = 0;
        // The limit is what the file holds, not d.size, which also counts records still in memory.
        // With pages of 4096 bytes and a file of 5000, page 1 reads 904 bytes and the remaining
        // 3192 are zeroed below.
        if (offset < d.file_size) {
            got = read_at(u.fd, reinterpret_cast<char*>(m),
                          static_cast<std::size_t>(std::min(d.page_bytes, d.file_size - offset)),
                          offset);
            if (got < 0) {
                // The message names the records of the page: with 8 to a page, page 2 holds
                // records 17-24.
                const std::int64_t recs = d.page_bytes / u.recl;
                status = fail(int(-got), "Cannot read records " + std::to_string(p * recs + 1) +
                                             "-" + std::to_string((p + 1) * recs) + " of " +
                                             label(unit, &u) + ": " + system_text(int(-got)));
                // The page was not entered in d.loaded or d.memory yet, so giving the buffer back
                // leaves no trace of the attempt.
                d.spare.push_back(m);
                return nullptr;
            }
        }
        std::memset(m + got, 0, bytes - static_cast<std::size_t>(got));
        d.state[p] = PageState::Clean;
    }
    // Entered only once the contents are complete. d.loaded lists the pages that have memory, and
    // trim_pages relies on that when it takes from its front.
    d.loaded.push_back(p);
    d.memory[p] = m;
    return m;
}

// Record `rec` of a paged unit: its bytes in memory, or nullptr with status set on failure.
unsigned char* paged_record(int unit, Unit& u, long rec, int& status) {
    DirectPages& d = *u.pages;
    // Pages hold a whole number of records, so a record never straddles two. With records of 100
    // bytes and pages of 400, record 6 starts at offset 500, which is byte 100 of page 1.
    const std::int64_t offset = std::int64_t(rec - 1) * u.recl;
    unsigned char* page = load_page(unit, u, offset / d.page_bytes, status);
    return page ? page + offset % d.page_bytes : nullptr;
}

// Turns a record number into a byte offset, or returns a failure and leaves offset unset. The
// range is tested by division, before the multiplication could overflow. An n below the record
// length is accepted; the callers deal with the rest of the record.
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
        // The page is loaded even when a whole record is replaced, because its neighbours in the
        // page must survive.
        unsigned char* r = paged_record(unit, *u, rec, st);
        if (!r) return st;
        // memcpy may not be given a null pointer even for zero bytes, so an empty transfer skips
        // it.
        if (n) std::memcpy(r, bytes, n);
        std::memset(r + n, 0, static_cast<std::size_t>(u->recl) - n);
        // Without this mark trim_pages would drop the page without writing it.
        u->pages->state[offset / u->pages->page_bytes] = PageState::Dirty;
        // The logical end may now run ahead of the file; reads of a paged unit go by this size.
        u->pages->size = std::max(u->pages->size, offset + u->recl);
        // Not always 0: making room for the page may have failed to write older pages, and that
        // status is reported here although this record is stored.
        return st;
    }
    const char* data = static_cast<const char*>(bytes);
    // Only a short record needs the padded copy; a full one is written straight from the caller's
    // bytes.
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
        // The bytes asked for that lie before the logical end. With size 250, records of 100 and n
        // = 100, record 3 starts at 200 and gives 50; record 4 gives 0, and no page is loaded for
        // it.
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
    // The caller gets zeros, not leftovers, for what the file did not hold. Nothing read at all is
    // the end of the file; a part of the bytes means a damaged file.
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
    // A nullptr has two meanings, told apart by status: 0 means the run does not qualify and the
    // caller must take the slower way, anything else is a failed load.
    status = 0;
    // Short records are left out because each needs its own zero padding, which one block copy
    // cannot give.
    if (!u.pages || count < 1 || n != static_cast<std::size_t>(u.recl) || first < 1) return nullptr;
    const DirectPages& d = *u.pages;
    const std::int64_t offset = std::int64_t(first - 1) * u.recl;
    const std::int64_t bytes = std::int64_t(count) * u.recl;
    // Compares the pages of the first and last byte. With pages of 400 and records of 100, records
    // 3-4 end at byte 399 and qualify; 3-5 end at byte 499, in the next page.
    if (offset / d.page_bytes != (offset + bytes - 1) / d.page_bytes) return nullptr;
    // Staying inside the logical end means a write need not move d.size and a read cannot come up
    // short.
    if (offset + bytes > d.size) return nullptr;
    return paged_record(unit, u, first, status);
}

// Records first..first+count-1 of a paged unit that lie in the page of record `first`.
long records_in_page(const Unit& u, long first, long count) {
    // With pages of 400 and records of 100, record 3 starts at 200, so (400 - 200) / 100 = 2
    // records remain in its page. The result is at least 1 for a positive count, which keeps the
    // callers' loops moving.
    const std::int64_t page = u.pages->page_bytes;
    const std::int64_t offset = std::int64_t(first - 1) * u.recl;
    return static_cast<long>(std::min<std::int64_t>(count, (page - offset % page) / u.recl));
}

} // namespace

int write_direct(int unit, long rec, const void* bytes, std::size_t n) {
    // Held from the lookup to the end of the copy, since both the unit and its page memory belong
    // to the shared table.
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = transfer_unit(unit, Access::Direct, Form::Unformatted, true, st);
    if (!u) return st;
    return write_record_locked(unit, *u, rec, bytes, n);
}

int read_direct(int unit, long rec, void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = transfer_unit(unit, Access::Direct, Form::Unformatted, false, st);
    if (!u) return st;
    return read_record_locked(unit, *u, rec, bytes, n);
}

int write_direct_run(int unit, long first, long count, const void* bytes, std::size_t n,
                     long& failed) {
    std::lock_guard lock(g_table.mutex);
    // Set before the lookup, so a failure that precedes any transfer also names a record.
    failed = first;
    int st;
    Unit* u = transfer_unit(unit, Access::Direct, Form::Unformatted, true, st);
    if (!u) return st;
    const auto* data = static_cast<const unsigned char*>(bytes);
    // The common case, a run inside one page, takes a single copy.
    if (unsigned char* r = paged_run(unit, *u, first, count, n, st)) {
        std::memcpy(r, data, std::size_t(count) * n);
        u->pages->state[std::int64_t(first - 1) * u->recl / u->pages->page_bytes] =
            PageState::Dirty;
        return st;
    }
    if (st) return st;
    // A run across pages a page at a time, otherwise record by record.
    for (long k = 0; k < count;) {
        // Without pages, or with a first record below 1, the rest goes as one chunk to the record
        // loop, which reports a bad number through direct_offset.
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
        // The end is fixed before k moves, because chunk was counted from the old k. Records that
        // extend the file come this way, since paged_run refuses anything past d.size.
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
    Unit* u = transfer_unit(unit, Access::Direct, Form::Unformatted, false, st);
    if (!u) return st;
    auto* data = static_cast<unsigned char*>(bytes);
    // A run accepted here lies wholly before the logical end, so no end-of-file test is needed.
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
        // Record by record, a run that crosses the end of the file still delivers the records
        // before it, and failed names the first one that could not be read whole.
        for (const long end = k + chunk; k < end; ++k) {
            failed = first + k;
            if ((st = read_record_locked(unit, *u, first + k, data + std::size_t(k) * n, n)))
                return st;
        }
    }
    return 0;
}

void prefetch_direct_run(int unit, long first, long count) {
    std::lock_guard lock(g_table.mutex);
    // A plain lookup, not transfer_unit: an unsuitable unit is passed over silently, as this is
    // just a hint.
    const Unit* u = find(unit);
    if (!u || !u->pages || u->access != Access::Direct || first < 1 || count < 1) return;
    const DirectPages& d = *u->pages;
    const std::int64_t start = std::int64_t(first - 1) * u->recl;
    // Cut at the logical end; a start beyond it makes the loop below run zero times.
    const std::int64_t end = std::min(start + std::int64_t(count) * u->recl, d.size);
    for (std::int64_t at = start; at < end;) {
        const auto p = static_cast<std::size_t>(at / d.page_bytes);
        const std::int64_t page_end = std::min(end, std::int64_t(p + 1) * d.page_bytes);
        // d.memory grows as pages are first touched, so a page number inside the file may still
        // lie beyond the vector.
        if (p < d.memory.size() && d.memory[p])
            for (std::int64_t b = at; b < page_end; b += 64)
                __builtin_prefetch(d.memory[p] + (b - std::int64_t(p) * d.page_bytes));
        at = page_end;
    }
}

int fill_direct(int unit, long first, long last, const void* bytes, std::size_t n) {
    std::lock_guard lock(g_table.mutex);
    int st;
    Unit* u = transfer_unit(unit, Access::Direct, Form::Unformatted, true, st);
    if (!u || first > last) return st;
    std::int64_t offset;
    // Checking the two ends covers the records between them; the offset itself is not used
    // afterwards.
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
    // The unit keeps one pattern that all its Pattern pages share. Replacing it would change what
    // earlier fills meant, so those pages are made real first; an identical record needs none of
    // this.
    if (d.pattern != record) {
        // Pages still waiting for the old pattern take it now.
        for (std::size_t p = 0; p < d.state.size(); ++p)
            if (d.state[p] == PageState::Pattern && !load_page(unit, *u, std::int64_t(p), st))
                return st;
        // Must come after the loads above, which still copy the old pattern. The page built from
        // it is discarded along with it.
        d.pattern = std::move(record);
        d.pattern_page.reset();
    }
    const std::int64_t recs = d.page_bytes / u->recl;
    d.size = std::max(d.size, std::int64_t(last) * u->recl);
    for (std::int64_t rec = first; rec <= last;) {
        const std::int64_t p = (rec - 1) / recs;
        const std::int64_t page_first = p * recs + 1, page_last = page_first + recs - 1;
        // Whole pages take the short way, partial ones at either end go record by record. With 4
        // records to a page, filling 3..10 copies 3 and 4, marks the page of 5..8, then copies 9
        // and 10.
        if (rec == page_first && page_last <= last) {
            if (p >= std::int64_t(d.state.size())) {
                d.state.resize(static_cast<std::size_t>(p) + 1, PageState::OnFile);
                d.memory.resize(static_cast<std::size_t>(p) + 1);
            }
            // load_page returns a page in memory without looking at its state, so marking it
            // Pattern would leave the old bytes visible; it is overwritten instead.
            if (d.memory[p]) {
                std::memcpy(d.memory[p], pattern_page(d), static_cast<std::size_t>(d.page_bytes));
                d.state[p] = PageState::Dirty;
            } else {
                // All its records are replaced, so the page needs neither a read nor memory until
                // something touches it or it is written out.
                d.state[p] = PageState::Pattern;
            }
            rec = page_last + 1;
            continue;
        }
        // The page is loaded because its records outside first..last must keep their contents.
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
    Unit* u = transfer_unit(unit, Access::Stream, Form::Unformatted, true, st);
    if (!u) return st;
    if (offset < 0)
        return fail(IOSTAT_BAD_RECORD, "Byte offset " + std::to_string(offset) + " of " +
                                           label(unit, u) + " is out of range");
    // Streams bypass the pages: the bytes go to the file within this call, so a failure is
    // reported by the same call.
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
    Unit* u = transfer_unit(unit, Access::Stream, Form::Unformatted, false, st);
    if (!u) return st;
    if (offset < 0)
        return fail(IOSTAT_BAD_RECORD, "Byte offset " + std::to_string(offset) + " of " +
                                           label(unit, u) + " is out of range");
    const long k = read_at(u->fd, static_cast<char*>(bytes), n, offset);
    if (k < 0)
        return fail(int(-k), "Cannot read " + std::to_string(n) + " bytes at offset " +
                                 std::to_string(offset) + " of " + label(unit, u) + ": " +
                                 system_text(int(-k)));
    // A short read zeroes the rest of the buffer. Unlike a record cut off by the end of the file,
    // a partial stream read counts as IOSTAT_END, and the message says how many bytes were there.
    if (static_cast<std::size_t>(k) == n) return 0;
    std::memset(static_cast<char*>(bytes) + k, 0, n - static_cast<std::size_t>(k));
    return fail(IOSTAT_END, "End of file on " + label(unit, u) + ": " + std::to_string(n) +
                                " bytes asked at offset " + std::to_string(offset) + ", " +
                                std::to_string(k) + " there");
}

} // namespace rt
