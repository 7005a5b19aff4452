// Opening (or creating) and closing a Tov file.
#pragma once

#include "tovlib/tov_library.hpp"

#include <string>
#include <string_view>

namespace TOVOPEN {
// Statuses of ZOPEN besides 0 (open) and 1 (the operating system could not open the file).
inline constexpr int NOT_ALLOWED = -2;  // new file with read-only access, or bad file size
inline constexpr int INCOMPATIBLE = -3; // another version of the format
inline constexpr int EXCLUSIVE = -5;    // held exclusively by another process
inline constexpr int NOT_TOV = -6;      // an existing file that is not a Tov file
inline constexpr int NO_NAME = -10;
// Longest full file name.
inline constexpr int MAX_NAME = 512;
} // namespace TOVOPEN

// Opens the file (".tov" is added to a name without a 3-character extension) into the file
// table, creating a new Tov file when it does not exist or is empty; status 0 when open.
void ZOPEN(Ifltab& ifltab, std::string_view name, int& status);
// The full name of a file name as ZOPEN completes it; length 0 for a blank name.
void NORMALIZE_FILE_NAME(std::string_view name, std::string& full, int& length, bool& exists);
// Writes out and releases the file, reports its statistics and clears the file table.
void ZCLOSE(Ifltab& ifltab);
