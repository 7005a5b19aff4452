/*
 * Reads flow-data records and turns each refusal into a stop message that names the record, the
 * columns and the text. A block reader either reads straight from the unit or takes a whole record
 * as a Line and reads its fields from the kept text. Both paths bring a failed read to one place
 * that picks the wording by status, and both end in stop, which fills the shared message buffer
 * and ends the run. The record number comes from the unit's own counter, so it has to be asked for
 * before the next record is read.
 */
#include "unsteady/run/flow_reads.hpp"

#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "tovlib/text_utils.hpp"

#include <filesystem>
#include <system_error>

namespace FLOW_READ {

namespace {

// The width the message lines are broken at (a message line holds 100 characters).
constexpr std::size_t LINE_WIDTH = 90;

std::string place_text(long record, int first, int last) {
    return "Record " + std::to_string(record) + ", columns " + std::to_string(first) + "-" +
           std::to_string(last);
}

// The lines of a field that did not read: where it stands, what it holds and why (a field
// that is no value of its kind, or a number the reader refuses).
std::vector<std::string> fault_lines(long record, int status, std::string_view field = {}) {
    const rt::ReadFault& f = rt::last_read_fault();
    std::string where = "Record " + std::to_string(record);
    // A fault without columns has first_column at 0 and is named by its item number instead.
    if (f.first_column > 0)
        where +=
            ", columns " + std::to_string(f.first_column) + "-" + std::to_string(f.last_column);
    else
        where += ", item " + std::to_string(f.item);
    if (!field.empty()) where += " (" + shown_text(field) + ")";
    return {where + ": '" + shown_text(without_blanks_around(f.text)) + "'",
            (status == rt::IOSTAT_RANGE ? "is " : "") + f.reason};
}

// The lines of a stop at a record, with the line that explains a tab in the record's text.
std::vector<std::string> with_tab_line(std::vector<std::string> lines, std::string_view text) {
    // tab_line's first character is dropped, because each element here is already a line of its
    // own.
    if (std::string tab = tab_line(text); !tab.empty()) lines.push_back(tab.substr(1));
    return lines;
}

} // namespace

std::string without_blanks_around(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    // An all-blank text has to leave here: substr from npos would throw. Only blanks are trimmed,
    // so a tab stays.
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

std::vector<std::string> message_lines(std::string_view block, int unit,
                                       const std::vector<std::string>& given) {
    // The block line and the file name go in as they are and are not broken at LINE_WIDTH, however
    // long.
    std::vector<std::string> lines{std::string(block), rt::unit_file_name(unit)};
    auto add = [&](std::string_view l) {
        if (l.size() <= LINE_WIDTH) {
            lines.emplace_back(l);
            return;
        }
        for (std::string& w : WRAPPED_LINES(l, int(LINE_WIDTH))) lines.push_back(std::move(w));
    };
    for (const std::string& l : given) {
        // "a\nb" gives two lines, and a text ending in a line end gives an empty last line.
        std::size_t from = 0;
        for (std::size_t nl; (nl = l.find('\n', from)) != std::string::npos; from = nl + 1)
            add(std::string_view(l).substr(from, nl - from));
        add(std::string_view(l).substr(from));
    }
    return lines;
}

void stop(std::string_view block, int unit, const std::vector<std::string>& given) {
    const std::vector<std::string> lines = message_lines(block, unit, given);
    // Lines beyond the buffer's size are dropped from the end, so the block, file and place come
    // first.
    const int n = static_cast<int>(std::min<std::size_t>(lines.size(), MWR::BUFFER_LINES));
    for (int i = 1; i <= n; ++i) MWR::line(i) = lines[static_cast<std::size_t>(i - 1)];
    MWR_L_ALL(n);
}

void read_failed(std::string_view block, int unit, int status) {
    // The branches below have no else: they rely on stop not returning.
    if (status == rt::IOSTAT_END)
        stop(block, unit,
             {"The file ends before record " + std::to_string(rt::unit_record_number(unit) + 1) +
              ", which this block needs"});
    if (status == rt::IOSTAT_CONVERSION || status == rt::IOSTAT_RANGE) {
        // The fault's own record is used, since a format that reverts may have failed on a
        // continuation record.
        const long record = rt::last_read_fault().record;
        stop(block, unit,
             with_tab_line(fault_lines(record, status), input_line_text(unit, record)));
    }
    stop(block, unit, {rt::last_error()});
}

std::string field_line(long record, int first, int last, std::string_view field,
                       std::string_view text) {
    std::string s = place_text(record, first, last);
    if (!field.empty()) s += " (" + shown_text(field) + ")";
    return s + ": '" + shown_text(without_blanks_around(text)) + "'";
}

void skip(std::string_view block, int unit) {
    std::string line;
    const int status = rt::read_record_text(unit, line);
    if (status != 0) read_failed(block, unit, status);
}

// The block text is only viewed, so it must outlive the Line. The number is taken after the read,
// when the unit counts this record.
Line::Line(std::string_view b, int u) : block(b), unit(u) {
    const int status = rt::read_record_text(unit, text);
    if (status != 0) read_failed(block, unit, status);
    number = rt::unit_record_number(unit);
}

std::string Line::field(int first, int last) const {
    const std::size_t a = static_cast<std::size_t>(first - 1);
    // A record may be shorter than its fields: with 30 characters, columns 27-34 give the last 4,
    // and a field starting past the end is empty.
    if (a >= text.size()) return {};
    return text.substr(a, static_cast<std::size_t>(last - first + 1));
}

std::string Line::label() const {
    return without_blanks_around(field(1, VALUE_FIRST - 1));
}

void Line::refuse(int first, int last, std::string_view what, std::string_view why) const {
    stop(block, unit,
         with_tab_line(
             {field_line(number, first, last, what, field(first, last)), std::string(why)}, text));
}

void Line::failed(int status) const {
    // A labelled record's value is named by its label.
    const rt::ReadFault& f = rt::last_read_fault();
    // The label is used only if the fault starts in the value column and the record reaches that
    // far.
    const bool value = f.first_column == VALUE_FIRST && text.size() >= std::size_t(VALUE_FIRST);
    std::vector<std::string> lines = fault_lines(number, status, value ? label() : "");
    // Other statuses leave no field to name, so the run-time's message replaces the fault lines.
    if (status != rt::IOSTAT_CONVERSION && status != rt::IOSTAT_RANGE) lines = {rt::last_error()};
    stop(block, unit, with_tab_line(lines, text));
}

void refuse_value(std::string_view block, int unit, const Place& place, std::string_view what,
                  double value, std::string_view why) {
    stop(block, unit,
         {field_line(place.record, place.first, place.last, "", value_text(value)),
          std::string(what), std::string(why)});
}

Place value_place(long first_record, long per_record, long index) {
    // With first_record 10, 10 values a record and index 23, k is 22: record 12, columns 17-24.
    const long k = index - 1;
    Place p;
    p.record = first_record + k / per_record;
    p.first = static_cast<int>(8 * (k % per_record) + 1);
    p.last = p.first + 7;
    return p;
}

long count(std::string_view block, int unit, long n, long items_per_record, std::string_view what) {
    // Call this right after reading the record that holds the count, or the message names another
    // record.
    const long record = rt::unit_record_number(unit);
    if (n < 0)
        stop(block, unit,
             {"Record " + std::to_string(record) + " gives " + std::to_string(n) + " " +
                  std::string(what),
              "a count cannot be negative"});
    // Every item takes a field of a record at least, and every record a byte at least: a count
    // beyond that is no count of this file's (a damaged field), and would only size a store
    // that the reads then cannot fill.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(rt::unit_file_name(unit), ec);
    // If the file's size cannot be had, the count is accepted without the upper check.
    if (ec) return n;
    // The bound is generous: a 500-byte file with 10 items a record allows up to 5000. Floating
    // point keeps the product from overflowing.
    const long double room = static_cast<long double>(bytes) * items_per_record;
    if (static_cast<long double>(n) > room)
        stop(block, unit,
             {"Record " + std::to_string(record) + " gives " + std::to_string(n) + " " +
                  std::string(what),
              "the file (" + std::to_string(bytes) + " bytes) cannot hold so many"});
    return n;
}

} // namespace FLOW_READ
