// The line every program writes after its finish line: how many warnings and notes the run set.
// They are the numbered flags its computations raised at the nodes (stored with the nodes'
// results, where a results file holds them), and the warning and note lines it wrote on the way
// (a value of the input computed otherwise than given, a run stored after a failed start).
#pragma once

#include "shell/flags.hpp"

#include <string>
#include <string_view>

namespace RUN_SUMMARY {

struct Counts {
    long errors = 0, warnings = 0, notes = 0;
};
// The flags set in one set, and in the packed words of one (30 to a word, bits 1 to 30).
Counts count(const MSG_FLAGS& flags);
Counts count_words(std::uint32_t error_word, const std::uint32_t (&warning_words)[4],
                   const std::uint32_t (&note_words)[2]);

struct Module {
    Counts flags;
    bool flags_counted = false;
    std::string flags_place; // where the flags are stored, or what set them
    long warning_lines = 0, note_lines = 0;
    std::string without_flags; // why no flags were counted (a run that stores none)
};
Module& data();

// Shows the line in the message list and counts it as a warning (note) of the run.
void warning(std::string_view line);
void note(std::string_view line);
// Adds the flags to the run's counts; `place` says where they stand ("at the nodes in
// split.O01", "at the nodes").
void add_flags(const Counts& counts, std::string_view place);

// "Warnings: 19, notes: 0 (flagged at the nodes in split.O01)", "Warnings: 22, notes: 0 (21
// flagged at the nodes in neg.O01, 1 said above)": warnings and notes, flags and lines together
// (led by the errors flagged, when there are any), and where they stand.
std::string text();
// Shows that line in the message list.
void show();

} // namespace RUN_SUMMARY
