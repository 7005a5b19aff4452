/*
 * Converts the output block's record numbers between 64-bit values and their 4-byte words, and
 * arranges a section's derived flag words in file order.
 */
#include "results/output_records.hpp"

#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"

#include <limits>
#include <string>

namespace {

void set_record(OutputBlock& b, int word, std::int64_t rec) {
    // The range is tested before the narrowing cast: 2147483648 no longer fits the word. Record 0
    // is accepted.
    if (rec < 0 || rec > std::numeric_limits<std::int32_t>::max())
        mwr_fatal({"The steady results file would need record " + std::to_string(rec) + ",",
                   "beyond the largest record number of the file."});
    b.lead(word) = static_cast<std::int32_t>(rec);
}

} // namespace

std::int64_t ob_first(const OutputBlock& b) {
    return b.lead(OB::FIRST);
}
std::int64_t ob_prev_first(const OutputBlock& b) {
    return b.lead(OB::PREV_FIRST);
}
void set_ob_first(OutputBlock& b, std::int64_t rec) {
    set_record(b, OB::FIRST, rec);
}
void set_ob_prev_first(OutputBlock& b, std::int64_t rec) {
    set_record(b, OB::PREV_FIRST, rec);
}

FlagWords misc_flag_words(const MiscOutput& d) {
    FlagWords w;
    w(FW::ERROR) = d.error_word;
    w(FW::ERROR_2) = d.after_error;
    w(FW::WARN_1) = d.warning_words(1);
    w(FW::WARN_31) = d.warning_words(2);
    w(FW::NOTE_1) = d.note_words(1);
    w(FW::NOTE_31) = d.note_words(2);
    // Warning words 3 and 4 come after the note words in this order; OP_GET_P undoes the same
    // mapping when it reads a held answer.
    w(FW::WARN_61) = d.warning_words(3);
    w(FW::WARN_91) = d.warning_words(4);
    return w;
}
