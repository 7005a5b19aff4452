// Mutants of a model file: one change at a time of the kinds a damaged or mistyped input file
// shows. Fields are the 8-column fields of the fixed-column records; a change keeps the other
// columns where they were, so the rest of the file still reads as the reader expects.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace fuzz {

struct Mutant {
    std::string text;
    std::string change; // what was changed, for the report of a failure
};

// One mutant of `text` drawn with `draw`. The first line (the version record) is never changed,
// so that every mutant gets past the check of the file's kind.
Mutant mutate(std::string_view text, std::mt19937& draw);

// One mutant of a number of `text`, as a value mistyped or misplaced: a field that holds a number
// (the value of a labelled record, columns 27-34, or an 8-column field of numbers) gets one
// derived from it (times or divided by ten, a thousand or a million, negated, a digit more) or
// one of the values typos give (47483648, 1E01, -9999999, 0, 0.0001), written in the field's
// eight columns.
Mutant mutate_value(std::string_view text, std::mt19937& draw);

// One mutant of `text` that keeps its structure, as a user's slips change a model: a number
// times 10, times 1000 or negated, written back in its field; a count (a whole number in an
// 8-column field) one more or one less; two records of one kind swapped (two adjacent node blocks
// of a reach, the node header and the records up to the next; or two adjacent lines of one
// layout); a date (ddMMMyyyy) shifted by a day, a month or a year.
Mutant mutate_structure(std::string_view text, std::mt19937& draw);

// One mutant of a binary file: one to four bytes changed, a run of bytes zeroed, or the file cut
// short.
Mutant mutate_bytes(std::string_view bytes, std::mt19937& draw);

} // namespace fuzz
