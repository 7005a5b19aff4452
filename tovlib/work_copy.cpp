#include "tovlib/work_copy.hpp"

#include "platform/worker.hpp"
#include "runtime/units.hpp"
#include "tovlib/open_close.hpp"

#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace TOVCOPY {

namespace {

struct Copies {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> files; // (file, copy)
};

Copies& copies() {
    static Copies c;
    return c;
}

void remove_all(Copies& c) {
    for (const auto& [file, copy] : c.files) ::unlink(copy.c_str());
    c.files.clear();
}

} // namespace

std::string work_name(std::string_view name, std::string& error) {
    std::string full;
    int length = 0;
    bool exists = false;
    NORMALIZE_FILE_NAME(name, full, length, exists);
    if (length == 0) return std::string(name); // ZOPEN reports a name it cannot take
    Copies& c = copies();
    std::lock_guard lock(c.mutex);
    for (const auto& [file, copy] : c.files)
        if (file == full) return copy;
    plat::at_program_end(give_up_work_copies);
    // The library completes a name without a three-character extension, so the copy keeps one.
    const std::string copy = full + ".tmp";
    if (rt::start_partial_copy(full, copy, error) != 0) return {};
    c.files.emplace_back(full, copy);
    return copy;
}

bool commit_work_copies(std::string& error) {
    Copies& c = copies();
    std::lock_guard lock(c.mutex);
    for (const auto& [file, copy] : c.files) {
        // A copy the library never created (nothing was stored) leaves the file as it was.
        if (!rt::file_exists(copy)) continue;
        if (rt::take_partial(copy, file, error) != 0) {
            remove_all(c);
            return false;
        }
    }
    c.files.clear();
    return true;
}

void give_up_work_copies() {
    Copies& c = copies();
    std::lock_guard lock(c.mutex);
    remove_all(c);
}

} // namespace TOVCOPY
