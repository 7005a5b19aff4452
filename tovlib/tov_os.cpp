#include "tovlib/tov_os.hpp"

#include "platform/clock.hpp"
#include "runtime/module_store.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests' hooks into the physical reads and writes; the registry's reset takes them out, so
// that a hook one test placed never reaches the files of the next.
struct Hooks {
    std::function<void(int, std::int64_t)> write_observer;
    std::function<int(bool, int, std::int64_t)> fault;
};
rt::ModuleStore<Hooks> hooks;

int injected_fault(bool write, int handle) {
    if (!hooks.fault) return 0;
    return hooks.fault(write, handle, static_cast<std::int64_t>(::lseek(handle, 0, SEEK_CUR)));
}

// One open-file-description lock request on a byte range.
int ofd_lock(int handle, short type, std::int64_t offset, int nbytes) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = nbytes;
    fl.l_pid = 0;
    return ::fcntl(handle, F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

// A pause drawn from the upper half of `ms` (at least 1 ms), so that runs waiting for one file
// do not retry in step. The draw comes from the system's random source: no generator is kept
// from call to call.
long jittered(long ms) {
    std::random_device draw;
    const long low = std::max(1L, ms / 2);
    return std::uniform_int_distribution<long>(low, std::max(low, ms))(draw);
}

// True when another open of the file holds a lock on part of the range.
bool ofd_held_elsewhere(int handle, std::int64_t offset, int nbytes, bool& ok) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = nbytes;
    fl.l_pid = 0;
    ok = ::fcntl(handle, F_OFD_GETLK, &fl) == 0;
    return ok && fl.l_type != F_UNLCK;
}

} // namespace

namespace TOVOS {

void set_write_observer(std::function<void(int, std::int64_t)> observer) {
    hooks.write_observer = std::move(observer);
}

void set_fault(std::function<int(bool, int, std::int64_t)> fault) {
    hooks.fault = std::move(fault);
}

} // namespace TOVOS

void OPEN_FILE_HANDLE(std::string_view name, int access, int& handle, int& status) {
    int flags = O_CLOEXEC;
    if (access & TOVOS::READ_WRITE)
        flags |= O_RDWR;
    else if (access & TOVOS::WRITE_ONLY)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (access & TOVOS::CREATE) flags |= O_CREAT;
    const std::string path(name);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        handle = -1;
        status = 1;
        return;
    }
    handle = fd;
    status = 0;
}

void CLOSE_FILE_HANDLE(int handle, int& status) {
    status = ::close(handle) == 0 ? 0 : -1;
}

std::int64_t FILE_LENGTH_BYTES(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

bool FILE_EXISTS(std::string_view name) {
    struct stat st {};
    return ::stat(std::string(name).c_str(), &st) == 0;
}

void SEEK_FILE(int handle, int origin, std::int64_t offset, std::int64_t& new_position,
               int& status) {
    const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
    const off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (r < 0) {
        status = -1;
        return;
    }
    new_position = static_cast<std::int64_t>(r);
    status = 0;
}

void READ_BYTES(int handle, void* buffer, int nbytes, int& status, int& bytes_read) {
    bytes_read = 0;
    if (const int f = injected_fault(false, handle); f != 0) {
        status = f;
        return;
    }
    auto* p = static_cast<char*>(buffer);
    while (bytes_read < nbytes) {
        const ssize_t r = ::read(handle, p + bytes_read, static_cast<size_t>(nbytes - bytes_read));
        if (r < 0) {
            if (errno == EINTR) continue;
            status = errno;
            return;
        }
        if (r == 0) break;
        bytes_read += static_cast<int>(r);
    }
    status = 0;
}

void WRITE_BYTES(int handle, const void* buffer, int nbytes, bool& lerror, int& nwritten) {
    if (hooks.write_observer)
        hooks.write_observer(handle, static_cast<std::int64_t>(::lseek(handle, 0, SEEK_CUR)));
    if (injected_fault(true, handle) != 0) {
        nwritten = -1;
        lerror = true;
        return;
    }
    const auto* p = static_cast<const char*>(buffer);
    int done = 0;
    while (done < nbytes) {
        const ssize_t r = ::write(handle, p + done, static_cast<size_t>(nbytes - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            nwritten = -1;
            lerror = true;
            return;
        }
        done += static_cast<int>(r);
    }
    nwritten = done;
    lerror = false;
}

void COMMIT_FILE(int handle, int& status) {
    status = ::fsync(handle) == 0 ? 0 : -1;
}

void LOCK_BYTES(int handle, int mode, std::int64_t offset, int nbytes, int& status) {
    status = -1;
    if (handle < 0 || offset < 0) return;
    switch (mode) {
    case TOVOS::UNLOCK:
        status = ofd_lock(handle, F_UNLCK, offset, nbytes);
        return;
    case TOVOS::LOCK_TRY:
        status = ofd_lock(handle, F_WRLCK, offset, nbytes);
        return;
    case TOVOS::LOCK_WAIT: {
        // A bounded wait, never an endless block: the pauses between the attempts add up to
        // those of attempts one second apart. They start short and grow, so that a lock released
        // between two attempts is taken soon, and each is drawn at random from its upper half,
        // so that the waiters of several processes do not retry in step.
        constexpr long SPAN_MS = (TOVOS::LOCK_ATTEMPTS - 1) * 1000L;
        long waited = 0;
        long pause = TOVOS::FIRST_PAUSE_MS;
        for (;;) {
            if (ofd_lock(handle, F_WRLCK, offset, nbytes) == 0) {
                status = 0;
                return;
            }
            if (waited >= SPAN_MS) return;
            const long ms = std::min(jittered(pause), SPAN_MS - waited);
            plat::sleep_milliseconds(ms);
            waited += ms;
            pause = std::min(pause * 2, TOVOS::LONGEST_PAUSE_MS);
        }
    }
    case TOVOS::LOCK_PROBE: {
        // Asks whether another open holds the range, without taking or dropping anything of
        // this open's own locks.
        bool ok = false;
        const bool held = ofd_held_elsewhere(handle, offset, nbytes, ok);
        status = (ok && !held) ? 0 : -1;
        return;
    }
    default:
        return;
    }
}

int TAKE_UPDATE_LOCK(std::string_view lock_file, int waits) {
    const std::string path(lock_file);
    for (int attempt = 0; attempt < waits; ++attempt) {
        const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (handle < 0) return -2;
        int status = 0;
        LOCK_BYTES(handle, TOVOS::LOCK_WAIT, 0, 1, status);
        if (status == 0) {
            // The holder before removes the lock file before it lets go: a lock on a file that
            // no longer bears the name is no lock, and the name is opened again.
            struct stat held {
            }, named{};
            if (::fstat(handle, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return handle;
        }
        ::close(handle);
    }
    return -1;
}

void DROP_UPDATE_LOCK(std::string_view lock_file, int handle) {
    if (handle < 0) return;
    ::unlink(std::string(lock_file).c_str());
    ::close(handle);
}

void WAIT_SECONDS(float seconds) {
    plat::sleep_milliseconds(static_cast<long>(seconds * 1000.0f));
}

void FULL_PATH_NAME(std::string_view name, std::string& full, int& length) {
    full.clear();
    length = 0;
    if (name.empty()) return;
    std::error_code ec;
    std::filesystem::path p(name);
    if (p.is_relative()) {
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec) return;
        p = cwd / p;
    }
    const std::string s = p.lexically_normal().string();
    if (s.size() > PATH_MAX) return;
    full = s;
    length = static_cast<int>(s.size());
}
