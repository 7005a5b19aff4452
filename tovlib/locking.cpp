// Multi-user access: the three lock words of the lock slot (update word, waiting word,
// exclusive word) serialise the updates of the processes that share a file.
#include "tovlib/locking.hpp"

#include "tovlib/record_io.hpp"
#include "tovlib/tov_messages.hpp"
#include "tovlib/tov_os.hpp"

using TOVMSG::Line;

namespace {

constexpr int UPDATE_WORD = TOVFMT::LOCK_UPDATE_WORD;
constexpr int WAITING_WORD = TOVFMT::LOCK_WAITING_WORD;
constexpr int EXCLUSIVE_WORD = TOVFMT::LOCK_EXCLUSIVE_WORD;
constexpr int LOCK_WORD_BYTES = TOVFMT::LOCK_WORD_BYTES;
constexpr int ALL_LOCK_BYTES = 12;
// Waiting attempts at the update word, each itself a bounded wait.
constexpr int UPDATE_ATTEMPTS = 30;
constexpr int KLOCK_HELD = 2;
constexpr int KLOCK_FREE = 1;

void multi_user_failure(Ifltab& t) {
    TOVMSG::put("");
    TOVMSG::put("");
    TOVMSG::put(" ***** TOV ERROR *****");
    TOVMSG::put(Line(" UNABLE TO LOCK FILE FOR MULTIPLE USER ACCESS; UNIT: ").i(t(IFT::UNIT), 4));
    // A store that cannot have the file loses its record: it is named, and the error report's
    // last pathname is that record's, not the one stored before it.
    auto& L = TOVLIB::S;
    if (!L.storing.empty()) {
        TOVMSG::put(" The record was not stored: " + L.storing);
        L.last_pathname = L.storing;
    }
    REPORT_LIBRARY_ERROR(t, 210, "ZMULTU", t(IFT::UNIT), 0, "Can not lock file");
}

// Waits (mode 1) for the lock word at `offset`, counting the waiting attempts of one lock
// request: after the 1st, 4th, 7th ... failed attempt the waiting line is written (message
// level 2). False when the request's attempts are used up.
bool wait_for_word(Ifltab& t, std::int64_t offset, int& attempt) {
    int status = 0;
    while (attempt < UPDATE_ATTEMPTS) {
        ++attempt;
        LOCK_BYTES(t(IFT::HANDLE), TOVOS::LOCK_WAIT, offset, LOCK_WORD_BYTES, status);
        if (status == 0) return true;
        if (attempt % 3 == 1 && TOVMSG::at(2))
            TOVMSG::put(" -----TOV--- Waiting for file access...");
    }
    return false;
}

void trace(Ifltab& t, bool entry, bool lock, bool flush) {
    if (!TOVMSG::at(10)) return;
    TOVMSG::put(Line()
                    .col(5)
                    .a(entry ? "----TOV--- DEBUG:  Enter ZMULTU;  Unit:"
                             : "----TOV--- DEBUG:  Exit ZMULTU;  Unit:")
                    .i(t(IFT::UNIT), 4));
    Line second;
    second.col(12)
        .a("KMULT:")
        .i(t(IFT::KMULT), 3)
        .a(",  KLOCK:")
        .i(t(IFT::KLOCK), 3)
        .a("  LOCK: ")
        .l(lock, 1);
    if (entry) second.a("  FLUSH:").l(flush, 1);
    TOVMSG::put(second);
}

// Takes the update lock. False when it could not be had (after the error report).
bool take_lock(Ifltab& t) {
    const int handle = t(IFT::HANDLE);
    const std::int64_t base = t(IFT::LOCK_OFFSET);
    int status = 0;
    if (t(IFT::KMULT) == 4) {
        LOCK_BYTES(handle, TOVOS::LOCK_TRY, base, ALL_LOCK_BYTES, status);
        if (status != 0) {
            TOVMSG::put("");
            TOVMSG::put(" ----- TOV ERROR ----*");
            TOVMSG::put(
                Line(" Unable to lock file for Exclusive access.   Unit: ").i(t(IFT::UNIT), 4));
            REPORT_LIBRARY_ERROR(t, 210, "ZMULTU", t(IFT::UNIT), 0,
                                 "Can not EXCLUSIVELY lock file");
            return false;
        }
        return true;
    }
    // The waiting word is the queue of a shared file: a process that shares it takes its turn
    // only through that word, so that one that stores again and again cannot take the update
    // word from under a process that waits for it.
    bool queued = false;
    if (t(IFT::KMULT) == 2) {
        LOCK_BYTES(handle, TOVOS::LOCK_TRY, base + WAITING_WORD, LOCK_WORD_BYTES, status);
        queued = status == 0;
        if (queued) t(IFT::WAITING) = 1;
    }
    if (t(IFT::KMULT) != 2 || queued) {
        LOCK_BYTES(handle, TOVOS::LOCK_TRY, base + UPDATE_WORD, LOCK_WORD_BYTES, status);
        if (status == 0) return true;
    }
    // Another process holds the update word. An exclusive user is waited for first.
    LOCK_BYTES(handle, TOVOS::LOCK_PROBE, base + EXCLUSIVE_WORD, LOCK_WORD_BYTES, status);
    if (status != 0) {
        LOCK_BYTES(handle, TOVOS::LOCK_WAIT, base + EXCLUSIVE_WORD, LOCK_WORD_BYTES, status);
        if (status != 0) {
            multi_user_failure(t);
            return false;
        }
        LOCK_BYTES(handle, TOVOS::UNLOCK, base + EXCLUSIVE_WORD, LOCK_WORD_BYTES, status);
    }
    // The file has company: from now on the update word is released after every update.
    if (t(IFT::KMULT) == 3) t(IFT::KMULT) = 2;
    // In the queue first (the holder of the update word sees that someone waits), then the
    // update word; both waits share the request's attempts.
    int attempt = 0;
    if (t(IFT::WAITING) != 1) {
        LOCK_BYTES(handle, TOVOS::LOCK_TRY, base + WAITING_WORD, LOCK_WORD_BYTES, status);
        if (status == 0 || wait_for_word(t, base + WAITING_WORD, attempt)) t(IFT::WAITING) = 1;
    }
    if (t(IFT::WAITING) == 1 && wait_for_word(t, base + UPDATE_WORD, attempt)) return true;
    if (t(IFT::WAITING) == 1) {
        LOCK_BYTES(handle, TOVOS::UNLOCK, base + WAITING_WORD, LOCK_WORD_BYTES, status);
        t(IFT::WAITING) = 0;
    }
    multi_user_failure(t);
    return false;
}

} // namespace

void ZMULTU(Ifltab& t, bool lock, bool flush) {
    trace(t, true, lock, flush);
    const int handle = t(IFT::HANDLE);
    const std::int64_t base = t(IFT::LOCK_OFFSET);
    if (lock) {
        if (t(IFT::KLOCK) == KLOCK_HELD) {
            trace(t, false, lock, flush);
            return;
        }
        if (t(IFT::KMULT) <= 1) {
            t(IFT::KLOCK) = KLOCK_HELD;
            if (flush) ZGTREC(t, &t(IFT::PERM), TOVFMT::PERM_WORDS, 1, true);
            trace(t, false, lock, flush);
            return;
        }
        if (!take_lock(t)) {
            trace(t, false, lock, flush);
            return;
        }
        t(IFT::KLOCK) = KLOCK_HELD;
        TOVMSG::put(10, TOVMSG::list_line("---TOV:  File Locked"));
        if (flush) {
            TOVMSG::put(10, TOVMSG::list_line("---TOV:  ZMULTU:  Read Perm"));
            ZRDPRM(t, true);
        }
        trace(t, false, lock, flush);
        return;
    }
    if (t(IFT::KMULT) <= 1) {
        if (flush) {
            TOVMSG::put(10, TOVMSG::list_line("---TOV:  ZMULTU:  Dump Buffs"));
            ZBDUMP(t, 1);
        }
        t(IFT::KLOCK) = KLOCK_FREE;
        trace(t, false, lock, flush);
        return;
    }
    if (t(IFT::KMULT) == 4) {
        // An exclusive user keeps the file until it closes it.
        trace(t, false, lock, flush);
        return;
    }
    if (flush) {
        TOVMSG::put(10, TOVMSG::list_line("---TOV:  ZMULTU:  Dump Buffs"));
        ZBDUMP(t, 1);
    }
    int status = 0;
    if (t(IFT::WAITING) == 1) {
        LOCK_BYTES(handle, TOVOS::UNLOCK, base + WAITING_WORD, LOCK_WORD_BYTES, status);
        t(IFT::WAITING) = 0;
    }
    if (t(IFT::KMULT) == 3) {
        LOCK_BYTES(handle, TOVOS::LOCK_PROBE, base + WAITING_WORD, LOCK_WORD_BYTES, status);
        if (status != 0) t(IFT::KMULT) = 2;
    }
    if (t(IFT::KLOCK) == KLOCK_HELD && t(IFT::KMULT) == 2) {
        if (flush) {
            TOVMSG::put(11, TOVMSG::list_line("---TOV:  File Buffers Flushed"));
            COMMIT_FILE(handle, status);
            if (status == -1) {
                WAIT_SECONDS(5.0f);
                COMMIT_FILE(handle, status);
                if (status != 0 && TOVMSG::at(1)) {
                    TOVMSG::put(" ---TOV - Error:  Unable to flush TOV file to disk.");
                    TOVMSG::put(Line("  Unit:").i(t(IFT::UNIT), 4).a("  Code:").i(status, 5));
                }
            }
        }
        LOCK_BYTES(handle, TOVOS::UNLOCK, base + UPDATE_WORD, LOCK_WORD_BYTES, status);
        t(IFT::KLOCK) = KLOCK_FREE;
        TOVMSG::put(10, TOVMSG::list_line("---TOV:  File Unlocked"));
        if (status != 0 && TOVMSG::at(3)) {
            TOVMSG::put(" ---TOV - Caution:  Unable to unlock TOV file for multiple user access.");
            TOVMSG::put(Line("  Unit:").i(t(IFT::UNIT), 4).a("  Code:").i(status, 5));
        }
    }
    trace(t, false, lock, flush);
}

void CHECK_OTHER_USERS(Ifltab& t) {
    if (t(IFT::WRITTEN) != 1 || t(IFT::KMULT) != 3) return;
    int status = 0;
    LOCK_BYTES(t(IFT::HANDLE), TOVOS::LOCK_PROBE, std::int64_t{t(IFT::LOCK_OFFSET)} + WAITING_WORD,
               LOCK_WORD_BYTES, status);
    if (status == 0) return;
    t(IFT::KMULT) = 2;
    if (!TOVLIB::S.write_in_progress && t(IFT::KLOCK) == KLOCK_HELD) ZMULTU(t, false, true);
}
