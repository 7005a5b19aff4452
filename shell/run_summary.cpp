/*
 * Keeps a run's tally of warnings and notes and turns it into one closing line. Warning and note
 * lines pass through one routine that stores, shows and forwards them, while flag counts are added
 * separately. Both meet in the shared module state, so the closing text covers only what was added
 * before it is built.
 */
#include "shell/run_summary.hpp"

#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"

#include <bit>
#include <cstdio>

namespace RUN_SUMMARY {

namespace {
rt::ModuleStore<Module> module;

// Flag bits of a packed word: bits 1 to 30 (bits 0 and 31 are never flags).
constexpr std::uint32_t FLAG_BITS = 0x7FFFFFFEu;

long flags_in(std::uint32_t word) {
    // The mask drops bits 0 and 31 before counting, so 0x80000003 gives 1, not 3.
    return std::popcount(word & FLAG_BITS);
}

} // namespace

Module& data() {
    return module;
}

Counts count(const MSG_FLAGS& f) {
    Counts c;
    for (long i = 1; i <= N_ERROR_FLAGS; ++i) c.errors += flag_is_on(f.error(i));
    for (long i = 1; i <= N_WARNING_FLAGS; ++i) c.warnings += flag_is_on(f.warning(i));
    for (long i = 1; i <= N_NOTE_FLAGS; ++i) c.notes += flag_is_on(f.note(i));
    return c;
}

Counts count_words(std::uint32_t error_word, const std::uint32_t (&warning_words)[4],
                   const std::uint32_t (&note_words)[2]) {
    Counts c;
    c.errors = flags_in(error_word);
    for (const std::uint32_t w : warning_words) c.warnings += flags_in(w);
    for (const std::uint32_t w : note_words) c.notes += flags_in(w);
    return c;
}

namespace {
void say(std::string_view line) {
    Module& m = module;
    // Stored even when a writer is set, because write_lines_with replays the whole list to the
    // writer it is given.
    m.said.emplace_back(line);
    mwr_show({line});
    if (m.file_writer) m.file_writer(line);
}
} // namespace

void warning(std::string_view line) {
    ++module.warning_lines;
    say(line);
}

void note(std::string_view line) {
    ++module.note_lines;
    say(line);
}

std::string value_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.7g", v);
    return b;
}

std::string record_place(long record, int first_column, int last_column, std::string_view file) {
    return "record " + std::to_string(record) + ", columns " + std::to_string(first_column) + "-" +
           std::to_string(last_column) + " of " + std::string(file);
}

void substituted(std::string_view where, std::string_view what, std::string_view given,
                 std::string_view taken, std::string_view why) {
    std::string line = " Warning: " + std::string(where) + ": " + std::string(what) + " " +
                       std::string(given) + " is taken as " + std::string(taken);
    if (!why.empty()) line += ", " + std::string(why);
    warning(line);
}

void substituted(std::string_view where, std::string_view what, double given, double taken,
                 std::string_view why) {
    // The converted strings select the text overload, so this does not call itself.
    substituted(where, what, value_text(given), value_text(taken), why);
}

void write_lines_with(void (*writer)(std::string_view line)) {
    Module& m = module;
    m.file_writer = writer;
    if (!writer) return;
    // The writer must not call warning or note: that would append to the list while this loop
    // walks it.
    for (const std::string& line : m.said) writer(line);
}

void add_flags(const Counts& counts, std::string_view place) {
    Module& m = module;
    m.flags.errors += counts.errors;
    m.flags.warnings += counts.warnings;
    m.flags.notes += counts.notes;
    // Set even when the counts are all zero, so that text names the place instead of using
    // without_flags.
    m.flags_counted = true;
    m.flags_place = std::string(place);
}

std::string text() {
    const Module& m = module;
    std::string s = "Warnings: " + std::to_string(m.flags.warnings + m.warning_lines) +
                    ", notes: " + std::to_string(m.flags.notes + m.note_lines);
    // Dropping the capital W lets the lower-case one follow the errors: "Errors: 2, warnings: 5,
    // notes: 0".
    if (m.flags.errors > 0) s = "Errors: " + std::to_string(m.flags.errors) + ", w" + s.substr(1);
    const long said = m.warning_lines + m.note_lines;
    // Errors belong to this sum, which is printed only when lines were said too: 2 errors and 5
    // warnings flagged plus 1 line said give "7 flagged" and "1 said above".
    const long flagged = m.flags.warnings + m.flags.notes + m.flags.errors;
    std::string parts = m.flags_counted ? std::string() : m.without_flags;
    if (m.flags_counted)
        parts = (said > 0 ? std::to_string(flagged) + " " : "") + "flagged " + m.flags_place;
    if (said > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(said) + " said above";
    if (!parts.empty()) s += " (" + parts + ")";
    return s;
}

void show() {
    mwr_show({text()});
}

} // namespace RUN_SUMMARY
