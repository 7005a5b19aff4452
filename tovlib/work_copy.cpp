#include "tovlib/work_copy.hpp"

#include "platform/worker.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/tov_os.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace TOVCOPY {

namespace {

// Another run storing into the same file holds its lock until it has renamed its copy; the wait
// is as long as a store's lock request may wait (30 waiting locks, about 4.5 minutes).
constexpr int UPDATE_WAITS = 30;

struct Copy {
    std::string file, copy;
    int lock = -1; // the handle of the file's update lock
};

// The copies the run works on. A reset of the modules gives them up with their locks, as a run
// that ends without committing them does.
struct Copies {
    std::mutex mutex;
    std::vector<Copy> files;
};
constinit Copies working;
rt::ModuleReset registered{give_up_work_copies};

std::string lock_name(const std::string& file) {
    return file + ".lock";
}

void remove_all(Copies& c) {
    for (const Copy& k : c.files) {
        ::unlink(k.copy.c_str());
        DROP_UPDATE_LOCK(lock_name(k.file), k.lock);
    }
    c.files.clear();
}

} // namespace

std::string work_name(std::string_view name, std::string& error) {
    std::string full;
    int length = 0;
    bool exists = false;
    NORMALIZE_FILE_NAME(name, full, length, exists);
    if (length == 0) return std::string(name); // ZOPEN reports a name it cannot take
    Copies& c = working;
    std::lock_guard guard(c.mutex);
    for (const Copy& k : c.files)
        if (k.file == full) return k.copy;
    plat::at_program_end(give_up_work_copies);
    const std::string lock = lock_name(full);
    const int handle = TAKE_UPDATE_LOCK(lock, UPDATE_WAITS);
    if (handle == -2) {
        error = "Unable to create the lock file " + lock + ": " + std::strerror(errno);
        return {};
    }
    if (handle < 0) {
        error = "The file is being updated by another program: its lock file " + lock +
                " was held for as long as a store may wait; nothing was stored";
        return {};
    }
    // The library completes a name without a three-character extension, so the copy keeps one.
    const std::string copy = full + ".tmp";
    if (rt::start_partial_copy(full, copy, error) != 0) {
        DROP_UPDATE_LOCK(lock, handle);
        return {};
    }
    c.files.push_back({full, copy, handle});
    return copy;
}

bool commit_work_copies(std::string& error) {
    Copies& c = working;
    std::lock_guard guard(c.mutex);
    for (const Copy& k : c.files) {
        // A copy the library never created (nothing was stored) leaves the file as it was.
        if (!rt::file_exists(k.copy)) continue;
        if (rt::take_partial(k.copy, k.file, error) != 0) {
            remove_all(c);
            return false;
        }
    }
    for (const Copy& k : c.files) DROP_UPDATE_LOCK(lock_name(k.file), k.lock);
    c.files.clear();
    return true;
}

void give_up_work_copies() {
    Copies& c = working;
    std::lock_guard guard(c.mutex);
    remove_all(c);
}

} // namespace TOVCOPY
