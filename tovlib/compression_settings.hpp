// Where a regular-series store takes its compression settings from: the settings a program sets
// for its next store through the short list (ZSCOMP), or the file's own table of default
// settings, a chain of entries each with a scheme, base, code width and precision and patterns
// for some of the six pathname parts (ZGETCI).
//
// An entry of the table at position P (table words from 1): word P the position of the next
// entry (0: no entry here), word P+1 the base value (a 4-byte real), then bytes from word P+2:
// the scheme, 1 when the entry gives its base, 2 for two-byte difference codes, precision + 50,
// the number of patterns, and each pattern as part number (1..6), length n and n characters.
// "@x" matches a part that contains x, "x@" one that begins with x, "@" anything; a pattern of
// length 0 only an empty part; a part without a pattern matches anything.
#pragma once

#include "runtime/array.hpp"
#include "runtime/text.hpp"
#include "tovlib/tov_library.hpp"

// The settings of the next store through the short list.
void ZSCOMP(int comp, float basev, bool lbasev, bool ldhigh, int nprec);
// The scheme of the first entry of the file's table whose patterns match the pathname parts
// (0 when none); for the difference schemes also its precision, its base (when it gives one)
// and its code width. nprec -99 on entry asks for the entry's position in nprec instead.
void ZGETCI(Ifltab& ifltab, const Fix1<Text<64>, 6>& cparts, int& jcomp, float& basev, bool& lbasev,
            bool& ldhigh, int& nprec);
