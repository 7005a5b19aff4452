// The line every program writes after its finish line: how many warnings and notes the run set.
// They are the numbered flags its computations raised at the nodes (stored with the nodes'
// results, where a results file holds them), and the warning and note lines it wrote on the way
// (a value of the input taken otherwise than given, a run stored after a failed start).
#pragma once

#include "shell/flags.hpp"

#include <string>
#include <string_view>
#include <vector>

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
    std::string without_flags;     // why no flags were counted (a run that stores none)
    std::vector<std::string> said; // the warning and note lines, in the order said
    void (*file_writer)(std::string_view) = nullptr; // the message file's, once it is ready
};
Module& data();

// Shows the line in the message list and counts it as a warning (note) of the run.
void warning(std::string_view line);
void note(std::string_view line);

// A value as the run's lines name it: up to seven significant digits ("-1000", "0.01", "1e+30").
std::string value_text(double v);
// "record 12, columns 9-16 of model.g01": where a value of an input file stands.
std::string record_place(long record, int first_column, int last_column, std::string_view file);
// A value the user gave that the run takes otherwise, said once for the value (not at every
// step that uses it) on one warning line naming where it stands and both values:
// " Warning: <where>: <what> <given> is taken as <taken>[, <why>]".
void substituted(std::string_view where, std::string_view what, std::string_view given,
                 std::string_view taken, std::string_view why = {});
void substituted(std::string_view where, std::string_view what, double given, double taken,
                 std::string_view why = {});
// A program that keeps its run's messages in a file of its own (the unsteady run's message
// file) hands its line writer over once the file's head is written: the warning and note lines
// said until then are written at once, and every later one as it is said.
void write_lines_with(void (*writer)(std::string_view line));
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
