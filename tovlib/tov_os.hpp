// The operating-system services of the time-series library: file handles, positioned byte
// transfers, commit to disk, byte-range locks, full path names and waits.
//
// Byte-range locks are open-file-description locks: they conflict between two opens of the
// same file, also within one process, and closing one handle does not drop the locks of
// another. They are advisory, so a locked range can still be read (a read never fails with the
// locked-region status 13 the record layer is prepared for).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TOVOS {
// Access codes of OPEN_FILE_HANDLE (bits).
inline constexpr int WRITE_ONLY = 1;
inline constexpr int READ_WRITE = 2;
inline constexpr int CREATE = 8;
// Modes of LOCK_BYTES.
inline constexpr int UNLOCK = 0;
inline constexpr int LOCK_WAIT = 1;
inline constexpr int LOCK_TRY = 2;
inline constexpr int LOCK_PROBE = 3;
// A waiting lock waits as long as this many attempts one second apart would; its pauses
// grow from the first to the longest, each drawn at random from its upper half.
inline constexpr int LOCK_ATTEMPTS = 10;
inline constexpr long FIRST_PAUSE_MS = 10;
inline constexpr long LONGEST_PAUSE_MS = 1000;
// Statuses the record layer tests: a locked region, and the invalid-argument error a lost
// network connection gives.
inline constexpr int STATUS_LOCKED = 13;
inline constexpr int STATUS_NETWORK = 22;

// Test hook: sees every physical write (handle and byte offset) before it is made.
void set_write_observer(std::function<void(int handle, std::int64_t offset)> observer);
// Test hook: a failure injected into the next reads or writes (status returned instead).
void set_fault(std::function<int(bool write, int handle, std::int64_t offset)> fault);
} // namespace TOVOS

// Opens the file (status 1 when the open fails, else 0).
void OPEN_FILE_HANDLE(std::string_view name, int access, int& handle, int& status);
void CLOSE_FILE_HANDLE(int handle, int& status);
std::int64_t FILE_LENGTH_BYTES(int handle);
bool FILE_EXISTS(std::string_view name);
// Positions the handle (origin 0: from the start); status 0 or -1.
void SEEK_FILE(int handle, int origin, std::int64_t offset, std::int64_t& new_position,
               int& status);
// Status 0, or the error number of a failed read; bytes_read is what was read.
void READ_BYTES(int handle, void* buffer, int nbytes, int& status, int& bytes_read);
// lerror is true exactly when nwritten is negative.
void WRITE_BYTES(int handle, const void* buffer, int nbytes, bool& lerror, int& nwritten);
void COMMIT_FILE(int handle, int& status);
// Locks, unlocks or probes nbytes bytes from the offset; status 0 or -1.
void LOCK_BYTES(int handle, int mode, std::int64_t offset, int nbytes, int& status);
void WAIT_SECONDS(float seconds);
// One process at a time updates a file as a whole (through a copy that replaces it): the
// updater holds an exclusive lock on a lock file of its own name (created when missing), waited
// for in at most `waits` waiting locks (LOCK_BYTES mode 1). Returns the lock's handle, -1 when
// the waits ran out, -2 when the lock file cannot be made (errno tells why). DROP_UPDATE_LOCK
// removes the lock file, then lets the lock go; a lock file left by a process that was killed holds
// no lock.
int TAKE_UPDATE_LOCK(std::string_view lock_file, int waits);
void DROP_UPDATE_LOCK(std::string_view lock_file, int handle);
// The absolute path of a file name, normalised; length 0 when it cannot be formed.
void FULL_PATH_NAME(std::string_view name, std::string& full, int& length);
