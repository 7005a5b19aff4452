// A Tov file that a run updates is updated in a copy beside it, "<file>.tmp", so that a run
// that does not finish leaves the file as it was: the first request for a file takes the file's
// update lock ("<file>.lock", so that runs storing into one file at once take turns instead of
// replacing each other's records), copies it (when it exists) and gives the copy's name, which
// the caller opens; `commit_work_copies` gives each copy its file's name once the run has closed
// them, `give_up_work_copies` removes them; both let the locks go. The program's end gives up
// the copies a run did not commit, whatever the way it ended.
#pragma once

#include <string>
#include <string_view>

namespace TOVCOPY {

// The name to open for the Tov file `name` (as ZOPEN would complete it: ".tov" added to a
// name without a three-character extension). Empty, with `error` set, when the file's lock
// cannot be had or the file cannot be copied.
std::string work_name(std::string_view name, std::string& error);
// Renames every copy over its file; false, with `error` naming the file, when one cannot be
// renamed (the copies are then given up).
bool commit_work_copies(std::string& error);
void give_up_work_copies();

} // namespace TOVCOPY
