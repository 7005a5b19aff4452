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

} // namespace fuzz
