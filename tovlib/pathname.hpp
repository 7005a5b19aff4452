// Record pathnames /A/B/C/D/E/F/ of the time-series database: forming one from its six parts
// and splitting one back into them.
#pragma once

#include "runtime/array.hpp"
#include "tovlib/text_utils.hpp"

#include <string_view>

namespace TOVPATH {
// The longest pathname and the longest part that a formed pathname holds.
inline constexpr int MAX_PATHNAME = 392;
inline constexpr int MAX_PART = 64;
} // namespace TOVPATH

// Forms /A/B/C/D/E/F/ from the six parts (each trimmed of leading and trailing blanks, taken
// from its first 64 characters, "/" and control characters shown as "?") into `path`, at most
// 392 characters and at most the length of `path`; npath receives its length.
void FORM_PATHNAME(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                   std::string_view e, std::string_view f, TextRef path, int& npath);

// Starts, ends and lengths of the six parts; status 0, or -1 when the pathname does not hold
// its seven slashes (parts found before that keep their values, the others have length 0).
void SPLIT_PATHNAME(std::string_view path, Fix1<int, 6>& starts, Fix1<int, 6>& ends,
                    Fix1<int, 6>& lengths, int& status);

// The six parts of the first npath characters of the pathname, each assigned to its text
// (truncated or blank-padded) with its length as found; status as SPLIT_PATHNAME, and -1 for
// a blank pathname.
void PATHNAME_PARTS(TextRef a, int& la, TextRef b, int& lb, TextRef c, int& lc, TextRef d, int& ld,
                    TextRef e, int& le, TextRef f, int& lf, std::string_view path, int npath,
                    int& status);

// Forms the pathname of six parts given with their lengths: each part is its first min(n, 64)
// characters, and a length of 0 or less makes the part empty.
void FORM_PATHNAME_PARTS(std::string_view ca, int na, std::string_view cb, int nb,
                         std::string_view cc, int nc, std::string_view cd, int nd,
                         std::string_view ce, int ne, std::string_view cf, int nf, TextRef cpath,
                         int& npath);
