// The small text and file utilities of the results writer: text lengths, pathname parts from
// texts, centred lines, blank removal, a table lookup, file-name extensions, renaming, the
// tabular file, blank lines of the listing and the command-line switch table.
#pragma once

#include "runtime/span1.hpp"

#include "runtime/text.hpp"
#include "tovlib/text_utils.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel {

// Position of the last non-blank character; 1 for a blank or empty text.
int LCHAR(std::string_view text);
// The progress-line hook of the writers: it shows nothing.
void WSCREEN(int row, std::string_view text, int width);
// A pathname part from a text: the text is left-justified in place, length = min(maximum,
// trimmed length), part = its first `length` characters (blank-padded); a blank text gives a
// blank part and length 0.
void FORMPT(TextRef text, TextRef part, int maximum, int& length);
// One record of the text, trailing blanks removed, preceded by b - 1 blanks with
// b = max(1, (width - length) / 2) when width > length, else b = 1.
void WRCENT(int unit, std::string_view text, int width);
// The whole text as one list-directed record.
void WRCENT_ALL(int unit, std::string_view text);
// Removes every blank from the first n characters of the text, packing the rest to the left;
// n becomes the new length and the freed characters blanks.
void BLKDEL(TextRef text, int& n);
// Linear interpolation at x in X(1..n), Y(1..n), searching upward from the remembered index
// (updated); flag 1 and extrapolation along the last interval when x lies above the table.
float HINT(int& index, Span1<const float> X, Span1<const float> Y, int n, float x, int& flag);
// The old name left-justified in place; new name = the old name with the three characters after
// its first dot replaced by the extension, or with a dot and the extension appended.
void NEW_EXTENSION(TextRef old_name, std::string_view extension, std::string& new_name);
// Replaces a file of the new name by the old file.
void RENAME_FILE(std::string_view old_name, std::string_view new_name);
// Writes n records of one blank each; nothing for n <= 0.
void WRITE_BLANK_LINES(int unit, int n);
// The too-many-hydrographs stop.
[[noreturn]] void ERRT1(int nhy, int mmor);

// The tabular file: records of n 4-byte reals on a direct-access unit. Up to 8000 values a
// record is one direct record; a longer record is split into B = ceil(n / 8000) blocks of
// ceil(n / B) values, logical record r occupying direct records r x B + 1 to r x B + B.
namespace TABULAR {
inline constexpr int BLOCK_VALUES = 8000;
struct Module {
    std::int32_t values = 0; // values of a logical record
    std::int32_t blocks = 1;
    std::int32_t block_values = 0;
};
Module& data();
} // namespace TABULAR
void OPEN_TABULAR_FILE(int n, std::string_view file_name);
void WRITE_TABULAR_FILE_RECORD(int record, Span1<const float> values, int n);
void CLOSE_TABULAR_FILE();

// The command-line switch table ("/X" or "-X" switches). The results writer never fills it, so
// every switch it asks for is off.
namespace CL_SWITCHES {
struct Module {
    std::string switches;   // letters of the switches given, upper case
    bool bootstrap = false; // the bootstrap-macro switch (DBOOT)
};
Module& data();
} // namespace CL_SWITCHES
bool CL_PARAM(std::string_view switch_text, std::string_view description);
void CL_CLOSE();
void DBOOT(std::string_view name);

} // namespace ombrel
