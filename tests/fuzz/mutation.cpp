/*
 * Makes one random change to a model file held in memory and returns the new text with a sentence
 * saying what was changed. The three text mutators split the input into lines, edit that vector
 * and join it again, while the byte mutator works on the raw string. Changes to fields, dates and
 * records of one kind first gather the places that qualify and then draw one, so a text with no
 * such place comes back with a note instead. All random choices come from the caller's engine,
 * whose state advances with each draw, so the order of the draws decides which mutant a seed
 * gives.
 */
#include "tests/fuzz/mutation.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

namespace {

constexpr std::size_t FIELD = 8;

// The texts a field is replaced with; "negated" and "binary" are made from the field itself.
const char* const REPLACEMENTS[] = {"NaN",      "Inf",        "-Inf",   "1e39",     "1.0D+300",
                                    "99999999", "negated",    "",       "abcdefgh", "-1",
                                    "0",        "2147483647", "3.4E38", "binary"};

// A final newline adds no empty last line: "a\nb\n" gives two lines, and "a\n\nb" gives three. An
// empty text gives none. A carriage return stays at the end of its line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The end follows the last line too, so a text that had no final newline gains one.
std::string join(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += end;
    }
    return text;
}

// Draws an index from 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size_t;
// callers therefore test for an empty list first.
std::size_t pick(std::mt19937& draw, std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(draw);
}

// Strips blanks only; a tab or carriage return counts as content.
std::string trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// The text right-justified in a field (its last 8 characters when longer).
std::string in_field(const std::string& text) {
    // The result is exactly eight characters in both cases, which keeps the columns behind the
    // field in place. "2147483647" is cut to "47483647".
    if (text.size() >= FIELD) return text.substr(text.size() - FIELD);
    return std::string(FIELD - text.size(), ' ') + text;
}

// Takes the lines by value, so the edit is made on the function's own copy.
Mutant change_field(std::vector<std::string> lines, std::mt19937& draw) {
    struct Where {
        std::size_t line, column;
    };
    std::vector<Where> fields;
    // Starts at the second line, which leaves the first record alone. Any field that is not blank
    // qualifies, whether it holds text or a number.
    for (std::size_t l = 1; l < lines.size(); ++l)
        for (std::size_t c = 0; c < lines[l].size(); c += FIELD)
            if (!trimmed(std::string_view(lines[l]).substr(c, FIELD)).empty())
                fields.push_back({l, c});
    if (fields.empty()) return {join(lines), "no field to change"};
    const Where w = fields[pick(draw, fields.size())];
    std::string& line = lines[w.line];
    // A line may end inside its last field. A line of 10 characters with the field at offset 8 is
    // padded to 16, so that the replacement covers all eight columns.
    if (line.size() < w.column + FIELD) line.resize(w.column + FIELD, ' ');
    const std::string old = line.substr(w.column, FIELD);
    std::string replacement = REPLACEMENTS[pick(draw, std::size(REPLACEMENTS))];
    // "negated" and "binary" are instructions and are never written as such: "-5" becomes "5" and
    // "5" becomes "-5". The empty entry needs no case, as in_field turns it into eight blanks.
    if (replacement == "negated") {
        const std::string t = trimmed(old);
        replacement = !t.empty() && t[0] == '-' ? t.substr(1) : "-" + t;
    } else if (replacement == "binary") {
        // Three bytes from 128 to 255, all outside ASCII. None can be a newline, so the record
        // stays one line.
        replacement.clear();
        for (std::size_t i = 0; i < 3; ++i)
            replacement += static_cast<char>(std::uniform_int_distribution<int>(128, 255)(draw));
    }
    line.replace(w.column, FIELD, in_field(replacement));
    return {join(lines), "line " + std::to_string(w.line + 1) + ", columns " +
                             std::to_string(w.column + 1) + "-" + std::to_string(w.column + FIELD) +
                             ": '" + old + "' -> '" + in_field(replacement) + "'"};
}

// The number a field holds, if it holds one (blanks around it).
bool field_number(std::string_view field, double& v) {
    const std::string t = trimmed(field);
    // This filter comes before strtod because strtod also accepts "nan", "inf" and hexadecimal
    // text. An exponent written with D is refused here as well.
    if (t.empty() || t.find_first_not_of("+-.0123456789Ee") != std::string::npos) return false;
    // Signs, points and an E can pass the filter without any digit, as a lone "-" does.
    if (t.find_first_of("0123456789") == std::string::npos) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    // The whole text must have been consumed, so "1-2" fails at its second sign, and a number that
    // overflows to infinity fails too. v has been written by then, so callers use it only when the
    // result is true.
    return end && *end == '\0' && std::isfinite(v);
}

// A number in at most eight columns, right-justified.
std::string fit(double v) {
    // The formats run from most to least precise and the first result of at most eight characters
    // wins. For -1234567, "-1.23457e+06" and "-1.235e+06" are too long, and "-1.2e+06" fits
    // exactly. Whole numbers of up to six digits keep all of them.
    char b[32];
    for (const char* format : {"%.6g", "%.4g", "%.2g", "%.1E", "%.0E"}) {
        std::snprintf(b, sizeof b, format, v);
        if (std::strlen(b) <= FIELD) return in_field(b);
    }
    return in_field("99999999");
}

} // namespace

Mutant mutate_value(std::string_view text, std::mt19937& draw) {
    std::vector<std::string> lines = split_lines(text);
    struct Where {
        std::size_t line, column;
    };
    std::vector<Where> fields;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        double v = 0;
        // A labelled record: a label of letters in columns 1-26, its value in 27-34.
        if (line.size() > 26 &&
            line.substr(0, 26).find_first_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos) {
            if (field_number(line.substr(26, FIELD), v)) fields.push_back({l, 26});
            // A labelled record offers its value field at most, so digits inside the label are
            // never taken for a number.
            continue;
        }
        // A last field of a single character is passed over: in a line of 17 characters the loop
        // stops before offset 16.
        for (std::size_t c = 0; c + 1 < line.size(); c += FIELD)
            if (field_number(line.substr(c, FIELD), v)) fields.push_back({l, c});
    }
    // Returns the input itself rather than the joined lines, so its line ends stay exactly as they
    // were.
    if (fields.empty()) return {std::string(text), "no number to change"};
    const Where w = fields[pick(draw, fields.size())];
    std::string& line = lines[w.line];
    if (line.size() < w.column + FIELD) line.resize(w.column + FIELD, ' ');
    const std::string old = line.substr(w.column, FIELD);
    double x = 0;
    // The result needs no test: the field was gathered because it parsed, and the blanks added
    // above are trimmed away again.
    field_number(old, x);
    // The list mixes values computed from x with fixed ones, all equally likely. For x = 12, x *
    // 10 + 1 gives 121, as if one more digit had been typed.
    const double derived[] = {x * 10, x * 1000,   x * 1e6,    x / 10,   x / 1000,
                              -x,     x * 10 + 1, 47483648,   10,       -9999999,
                              0,      0.0001,     x + 100000, x - 1000, 2147483647};
    const std::string replacement = fit(derived[pick(draw, std::size(derived))]);
    line.replace(w.column, FIELD, replacement);
    return {join(lines), "line " + std::to_string(w.line + 1) + ", columns " +
                             std::to_string(w.column + 1) + "-" + std::to_string(w.column + FIELD) +
                             ": '" + old + "' -> '" + replacement + "'"};
}

namespace {

// The fields of the lines that hold a number: the value of a labelled record (columns 27-34)
// or an 8-column field of numbers; only whole numbers when `whole`.
struct Field {
    // Both count from 0, while the reports add 1.
    std::size_t line, column;
};
// Any letter in the first 26 columns is enough, even the E of an exponent. A node header passes as
// well, because its reach name lies in those columns.
bool labelled(const std::string& line) {
    return line.size() > 26 &&
           line.substr(0, 26).find_first_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos;
}
std::vector<Field> number_fields(const std::vector<std::string>& lines, bool whole) {
    std::vector<Field> fields;
    auto take = [&](std::size_t l, std::size_t c) {
        double v = 0;
        const std::string f = lines[l].substr(c, FIELD);
        if (!field_number(f, v)) return;
        // Judges the text as well as the value: "5" is a count, "5.0" and "5E0" are not.
        if (whole && (f.find_first_of(".Ee") != std::string::npos || v < 0)) return;
        fields.push_back({l, c});
    };
    for (std::size_t l = 1; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        if (labelled(line)) {
            take(l, 26);
            continue;
        }
        for (std::size_t c = 0; c + 1 < line.size(); c += FIELD) take(l, c);
    }
    return fields;
}

// Edits the line in place and returns the report. The replacement must be exactly eight
// characters, as fit returns it, because it is inserted without padding and any other length would
// shift the columns behind it.
std::string field_change(std::vector<std::string>& lines, const Field& w,
                         const std::string& replacement) {
    std::string& line = lines[w.line];
    if (line.size() < w.column + FIELD) line.resize(w.column + FIELD, ' ');
    const std::string old = line.substr(w.column, FIELD);
    line.replace(w.column, FIELD, replacement);
    return "line " + std::to_string(w.line + 1) + ", columns " + std::to_string(w.column + 1) +
           "-" + std::to_string(w.column + FIELD) + ": '" + old + "' -> '" + replacement + "'";
}

// A node header of a geometry file: the node type in columns 5-8 (blank before it), a reach
// name of letters in 9-24 and a river station after it.
bool node_header(const std::string& line) {
    // The length test comes first because the substr calls below need those columns to exist.
    if (line.size() < 32 || line.substr(0, 4) != "    ") return false;
    const std::string type = trimmed(line.substr(4, 4));
    if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos) return false;
    return line.substr(8, 16).find_first_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != std::string::npos;
}

// The layout of a line: where its fields hold something, and a labelled record's label.
std::string layout(const std::string& line) {
    // Two lines are of one kind when these strings are equal. Labelled records match by their
    // label; other lines match by their pattern, such as "x.x" for three fields with a blank one
    // in the middle. Trailing blank fields count, so "x." and "x" differ.
    if (labelled(line)) return "label " + trimmed(line.substr(0, 26));
    std::string shape;
    for (std::size_t c = 0; c < line.size(); c += FIELD)
        shape += trimmed(std::string_view(line).substr(c, FIELD)).empty() ? '.' : 'x';
    return shape;
}

// Kept in calendar order, because the date shift uses the index as the month, from 0 to 11. The
// search compares exact text, so only capitals are found.
constexpr const char* MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

} // namespace

// One draw from 0 to 99 picks the kind: 40 in 100 change a number, 20 a count, 25 swap records and
// 15 shift a date. When the text has nothing of the drawn kind, no other kind is tried.
Mutant mutate_structure(std::string_view text, std::mt19937& draw) {
    std::vector<std::string> lines = split_lines(text);
    const int kind = std::uniform_int_distribution<int>(0, 99)(draw);
    if (kind < 40) { // a number times 10, times 1000 or negated
        const std::vector<Field> fields = number_fields(lines, false);
        if (fields.empty()) return {std::string(text), "no number to change"};
        const Field w = fields[pick(draw, fields.size())];
        double x = 0;
        field_number(lines[w.line].substr(w.column, FIELD), x);
        const double factor[] = {10, 1000, -1};
        // The edit has to be finished before join runs. Inside the returned braces join would be
        // evaluated first and would miss it.
        const std::string change =
            field_change(lines, w, fit(x * factor[pick(draw, std::size(factor))]));
        return {join(lines), change};
    }
    if (kind < 60) { // a count off by one
        const std::vector<Field> fields = number_fields(lines, true);
        if (fields.empty()) return {std::string(text), "no count to change"};
        const Field w = fields[pick(draw, fields.size())];
        double x = 0;
        field_number(lines[w.line].substr(w.column, FIELD), x);
        const double by = pick(draw, 2) == 0 ? 1 : -1;
        // A count of 0 can become -1.
        const std::string change = field_change(lines, w, fit(x + by));
        return {join(lines), change};
    }
    if (kind < 85) { // two records of one kind swapped
        std::vector<std::size_t> headers;
        for (std::size_t l = 1; l < lines.size(); ++l)
            if (node_header(lines[l])) headers.push_back(l);
        // Node blocks where the file has nodes, else two adjacent lines of one layout.
        std::vector<std::size_t> pairs;
        // A block ends where the next header begins, so a pair needs a third header behind it, and
        // the last node of the file is never moved. Adding 2 to i avoids subtracting from an
        // unsigned size that may be smaller. Equal columns 9-24 keep the pair within one reach
        // name.
        for (std::size_t i = 0; i + 2 < headers.size(); ++i)
            if (lines[headers[i]].substr(8, 16) == lines[headers[i + 1]].substr(8, 16))
                pairs.push_back(i);
        if (!pairs.empty()) {
            const std::size_t i = pairs[pick(draw, pairs.size())];
            const std::size_t a = headers[i], b = headers[i + 1], end = headers[i + 2];
            // Rebuilds the file as the lines before a, then the second block, the first block and
            // the rest, so the blocks may differ in length. With headers at 10, 14 and 20 the
            // order is 0-9, 14-19, 10-13, then 20 onwards.
            std::vector<std::string> swapped(lines.begin(), lines.begin() + long(a));
            swapped.insert(swapped.end(), lines.begin() + long(b), lines.begin() + long(end));
            swapped.insert(swapped.end(), lines.begin() + long(a), lines.begin() + long(b));
            swapped.insert(swapped.end(), lines.begin() + long(end), lines.end());
            return {join(swapped), "node blocks at lines " + std::to_string(a + 1) + " and " +
                                       std::to_string(b + 1) + " swapped"};
        }
        std::vector<std::size_t> same;
        // Identical neighbours are left out, since swapping them would change nothing.
        for (std::size_t l = 1; l + 1 < lines.size(); ++l)
            if (lines[l] != lines[l + 1] && layout(lines[l]) == layout(lines[l + 1]))
                same.push_back(l);
        if (same.empty()) return {std::string(text), "no two records of one kind"};
        const std::size_t l = same[pick(draw, same.size())];
        std::swap(lines[l], lines[l + 1]);
        return {join(lines),
                "lines " + std::to_string(l + 1) + " and " + std::to_string(l + 2) + " swapped"};
    }
    // A date shifted.
    struct Date {
        std::size_t line, column;
    };
    std::vector<Date> dates;
    for (std::size_t l = 1; l < lines.size(); ++l)
        for (std::size_t c = 0; c + 9 <= lines[l].size(); ++c) {
            const std::string& t = lines[l];
            // The cast matters: isdigit is undefined for negative values, which a char above 127
            // can be. The search tries every column, as dates need not start at a field.
            if (!std::isdigit(static_cast<unsigned char>(t[c])) ||
                !std::isdigit(static_cast<unsigned char>(t[c + 1])))
                continue;
            for (const char* m : MONTHS)
                if (t.compare(c + 2, 3, m) == 0 &&
                    t.substr(c + 5, 4).find_first_not_of("0123456789") == std::string::npos)
                    dates.push_back({l, c});
        }
    if (dates.empty()) return {std::string(text), "no date to shift"};
    const Date d = dates[pick(draw, dates.size())];
    std::string& t = lines[d.line];
    // stoi cannot throw here, because only places with two and four digits were gathered. The
    // month search below ends for the same reason.
    int day = std::stoi(t.substr(d.column, 2)), year = std::stoi(t.substr(d.column + 5, 4));
    int month = 0;
    while (t.compare(d.column + 2, 3, MONTHS[month]) != 0) ++month;
    // Each part moves alone, without a calendar: 31JAN2020 can become 32JAN2020, and DEC moves on
    // to JAN of the same year.
    switch (pick(draw, 6)) {
    case 0:
        ++day;
        break;
    case 1:
        --day;
        break;
    case 2:
        month = (month + 1) % 12;
        break;
    case 3:
        // Adding 11 is a step back modulo 12 that never goes negative: JAN, 0, becomes 11, DEC.
        month = (month + 11) % 12;
        break;
    case 4:
        ++year;
        break;
    default:
        --year;
        break;
    }
    char shifted[16];
    // The clamps keep two digits for the day and four for the year, so the date stays nine
    // characters long and the rest of the line does not move. Day 00 less one stays 00.
    std::snprintf(shifted, sizeof shifted, "%02d%s%04d", std::clamp(day, 0, 99), MONTHS[month],
                  std::clamp(year, 0, 9999));
    const std::string old = t.substr(d.column, 9);
    t.replace(d.column, 9, shifted);
    return {join(lines), "line " + std::to_string(d.line + 1) + ": date " + old + " -> " + shifted};
}

// Knows nothing of lines, so the first bytes can change as well. Seven draws in ten change single
// bytes, two zero a run and one cuts the file.
Mutant mutate_bytes(std::string_view bytes, std::mt19937& draw) {
    std::string b(bytes);
    if (b.empty()) return {b, "an empty file"};
    const int kind = std::uniform_int_distribution<int>(0, 9)(draw);
    if (kind < 7) {
        const int n = std::uniform_int_distribution<int>(1, 4)(draw);
        std::string where;
        for (int i = 0; i < n; ++i) {
            // Positions are drawn independently, so one can come up twice and be listed twice.
            const std::size_t at = pick(draw, b.size());
            b[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(draw));
            where += (i ? ", " : "") + std::to_string(at);
        }
        return {b, "bytes " + where + " changed"};
    }
    if (kind < 9) {
        const std::size_t at = pick(draw, b.size());
        // The run is 1 to 64 bytes long, shortened where the file ends sooner.
        const std::size_t n = std::min<std::size_t>(b.size() - at, 1 + pick(draw, 64));
        std::fill_n(b.begin() + static_cast<long>(at), n, '\0');
        return {b, std::to_string(n) + " bytes from byte " + std::to_string(at) + " zeroed"};
    }
    // n is below the size, so at least one byte goes; 0 leaves an empty file.
    const std::size_t n = pick(draw, b.size());
    b.resize(n);
    return {b, "cut after byte " + std::to_string(n)};
}

Mutant mutate(std::string_view text, std::mt19937& draw) {
    std::vector<std::string> lines = split_lines(text);
    if (lines.size() < 3) return {std::string(text), "too short to change"};
    const std::size_t n = lines.size();
    const int kind = std::uniform_int_distribution<int>(0, 99)(draw);
    // Two thirds change a field; the rest change the records themselves.
    if (kind < 66) return change_field(std::move(lines), draw);
    // Gives 1 to n - 2, which is why three lines are required above. Neither the first nor the
    // last line is drawn, and lines[l + 1] exists for the swap.
    const std::size_t l = 1 + pick(draw, n - 2);
    if (kind < 74) {
        lines.erase(lines.begin() + static_cast<long>(l));
        return {join(lines), "line " + std::to_string(l + 1) + " deleted"};
    }
    if (kind < 81) {
        lines.insert(lines.begin() + static_cast<long>(l), lines[l]);
        return {join(lines), "line " + std::to_string(l + 1) + " duplicated"};
    }
    if (kind < 87) {
        std::swap(lines[l], lines[l + 1]);
        return {join(lines),
                "lines " + std::to_string(l + 1) + " and " + std::to_string(l + 2) + " swapped"};
    }
    if (kind < 92) {
        lines.resize(l);
        return {join(lines), "cut after line " + std::to_string(l)};
    }
    if (kind < 96) {
        std::string& line = lines[l];
        const std::size_t at = line.empty() ? 0 : pick(draw, line.size());
        std::string bytes;
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(draw));
        // Overwrites up to four bytes but always writes four, so the line grows near its end: at
        // offset 8 of 10 characters, two are replaced and the length becomes 12. A drawn byte may
        // be a newline, which splits the record.
        line.replace(std::min(at, line.size()), std::min<std::size_t>(4, line.size() - at), bytes);
        return {join(lines), "binary bytes in line " + std::to_string(l + 1)};
    }
    return {join(lines, "\r\n"), "CR LF line ends"};
}

} // namespace fuzz
