/*
 * Scans, trims, splits and rewrites fixed-length texts. Lookups take a string_view and report
 * positions from 1, while routines that change a text work in the caller's own characters through
 * a TextRef. TRIMMED_LENGTH and NONBLANK_BOUNDS rest on the two window scans, SPLIT_FIELDS on
 * TRIMMED_LENGTH, and COPY_FIELD on FIELD_EXTENT. Two notions of blank coexist: code that goes
 * through blank_or_nul counts NUL as a blank, the rest tests for the blank character alone, so the
 * two groups can disagree on a text padded with NULs. Nothing is remembered between calls.
 */
#include "tovlib/text_utils.hpp"

#include "runtime/format_io.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace {

bool blank_or_nul(char c) {
    return c == ' ' || c == '\0';
}

// Character at position p (from 1) of a text, blank beyond its end.
char char_at(std::string_view t, int p) {
    return (p >= 1 && p <= static_cast<int>(t.size())) ? t[static_cast<std::size_t>(p - 1)] : ' ';
}

// The characters set_first .. set_first + set_length - 1 of a set text, clipped to the text.
std::string_view set_range(std::string_view set, int set_first, int set_length) {
    // A range that starts outside the set or has no length gives an empty view; one that runs past
    // the end is cut. For set "ABCDE", set_first 4 and set_length 5 the result is "DE".
    if (set_first < 1 || set_length <= 0 || set_first > static_cast<int>(set.size())) return {};
    const auto from = static_cast<std::size_t>(set_first - 1);
    return set.substr(
        from, std::min<std::size_t>(static_cast<std::size_t>(set_length), set.size() - from));
}

} // namespace

void TextRef::assign(std::string_view s) {
    const std::size_t n = std::min(n_, s.size());
    std::copy_n(s.data(), n, p_);
    std::fill(p_ + n, p_ + n_, ' ');
}

void TextRef::fill(char c) {
    std::fill(p_, p_ + n_, c);
}

// A result of 1 is ambiguous: the text may be blank or may end at position 1. TRIMMED_LENGTH tells
// the two apart.
int LAST_NONBLANK(std::string_view text) {
    for (int p = static_cast<int>(text.size()); p >= 1; --p)
        if (!blank_or_nul(text[static_cast<std::size_t>(p - 1)])) return p;
    return 1;
}

// Compares whole windows of the pattern's length, not single characters against a set. With
// pattern " " the text "AB  " matches at 4 and 3 and differs at 2, so the result is 2. An empty
// pattern equals each window it is compared with and gives 0.
int SCAN_BACK_NOT_IN_SET(std::string_view text, std::string_view pattern) {
    const int l = static_cast<int>(text.size());
    const int np = static_cast<int>(pattern.size());
    if (np > l) return 0;
    for (int p = l - np + 1; p >= 1; --p)
        if (text.substr(static_cast<std::size_t>(p - 1), pattern.size()) != pattern) return p;
    return 0;
}

int SCAN_FORWARD_NOT_IN_SET(std::string_view text, std::string_view pattern) {
    const int l = static_cast<int>(text.size());
    const int np = static_cast<int>(pattern.size());
    if (l == 0 || np == 0 || np > l) return 0;
    for (int p = 1; p <= l - np + 1; ++p)
        if (text.substr(static_cast<std::size_t>(p - 1), pattern.size()) != pattern) return p;
    return 0;
}

int TRIMMED_LENGTH(std::string_view text) {
    return SCAN_BACK_NOT_IN_SET(text, " ");
}

// The forward scan runs only when a non-blank character is known to exist, so first and last are
// either both 0 or both valid.
void NONBLANK_BOUNDS(std::string_view text, int& first, int& last) {
    last = TRIMMED_LENGTH(text);
    first = last == 0 ? 0 : SCAN_FORWARD_NOT_IN_SET(text, " ");
}

void COPY_NONBLANK(std::string_view input, TextRef output, int& count) {
    count = 0;
    for (char c : input) {
        if (c == ' ') continue;
        // A full output ends the copy silently; count then equals the output's length and the
        // remaining input is dropped.
        if (count >= output.len()) break;
        output(++count) = c;
    }
}

void UPPER_CASE(TextRef text) {
    // Lower and upper case letters lie 32 apart in ASCII; other characters, accented ones
    // included, stay as they are.
    for (int i = 1; i <= text.len(); ++i)
        if (text(i) >= 'a' && text(i) <= 'z') text(i) = static_cast<char>(text(i) - 32);
}

// Looks for a single character out of the set, not for a substring. A negative length counts
// backward from first: first 5 and length -3 give to = 3, so positions 5, 4 and 3 are tried.
int FIND_SUBSTRING(std::string_view text, int first, int length, std::string_view set,
                   int set_first, int set_length, int& set_position) {
    set_position = 0;
    const std::string_view s = set_range(set, set_first, set_length);
    if (s.empty() || length == 0) return 0;
    const int n = static_cast<int>(text.size());
    // The range in its direction, clipped to the text.
    int from = first, to = length > 0 ? first + length - 1 : first + length + 1;
    const int step = length > 0 ? 1 : -1;
    for (int p = from; step > 0 ? p <= to : p >= to; p += step) {
        // Positions outside the text are passed over rather than ending the search, so a range
        // that begins before position 1 still covers the part that lies inside.
        if (p < 1 || p > n) continue;
        const std::size_t k = s.find(text[static_cast<std::size_t>(p - 1)]);
        if (k == std::string_view::npos) continue;
        // A one-character set reports the set's own position, a longer one the place in it.
        set_position = s.size() == 1 ? set_first : static_cast<int>(k) + 1;
        return p;
    }
    return 0;
}

// An empty set excludes nothing, so the first position inside the text is returned. A length of 0
// takes the backward branch, whose loop then makes no pass, and gives 0.
int FIND_CHAR_NOT_IN_SET(std::string_view text, int first, int length, std::string_view set,
                         int set_first, int set_length) {
    const std::string_view s = set_range(set, set_first, set_length);
    const int n = static_cast<int>(text.size());
    if (length > 0) {
        for (int p = first; p <= first + length - 1; ++p)
            if (p >= 1 && p <= n &&
                s.find(text[static_cast<std::size_t>(p - 1)]) == std::string_view::npos)
                return p;
    } else {
        for (int p = first; p >= first + length + 1; --p)
            if (p >= 1 && p <= n &&
                s.find(text[static_cast<std::size_t>(p - 1)]) == std::string_view::npos)
                return p;
    }
    return 0;
}

// Each pass steps over the separator that ended the previous field, skips blanks and measures one
// field. "A,,B" gives starts 1, 3, 4 and lengths 1, 0, 1. Arrays are enlarged when too short, and
// this loop writes no entries beyond count. A comma at the very end opens no further field.
void SPLIT_FIELDS(std::string_view text, int max_fields, int& count, Vec1<int>& starts,
                  Vec1<int>& ends, Vec1<int>& lengths) {
    if (starts.size() < max_fields) starts.resize(max_fields);
    if (ends.size() < max_fields) ends.resize(max_fields);
    if (lengths.size() < max_fields) lengths.resize(max_fields);
    const int l = TRIMMED_LENGTH(text);
    auto separator = [&](int p) { return char_at(text, p) == ' ' || char_at(text, p) == ','; };
    count = 0;
    int p = 0;
    while (count < max_fields) {
        ++p;
        while (p <= l && char_at(text, p) == ' ') ++p;
        if (p > l) return;
        ++count;
        const int start = p;
        starts(count) = start;
        // A comma where a field starts ends it at once: an empty field.
        if (char_at(text, p) == ',') --p;
        // The step back before this loop makes its first increment land on the comma again, so p -
        // start is 0 for an empty field, and the next pass continues after that comma.
        do {
            ++p;
        } while (p <= l && !separator(p));
        if (p > l) {
            ends(count) = l;
            lengths(count) = l - start + 1;
            return;
        }
        lengths(count) = p - start;
        // An empty field reports its comma's position as its end, since p - 1 would lie before its
        // start.
        ends(count) = lengths(count) == 0 ? start : p - 1;
    }
}

int TEXT_TO_INTEGER(std::string_view text, int first, int length, int& status) {
    // Set first so that each early return reports failure. The caller must test status, because -1
    // is also the value of a valid "-1".
    status = -1;
    if (length > 50 || first <= 0 || length <= 0) return -1;
    std::string_view f;
    if (first <= static_cast<int>(text.size()))
        f = text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(length));
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    const std::size_t digits_from = i;
    long long v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        v = v * 10 + (f[i] - '0');
        // Testing inside the loop keeps v from overflowing on a long run of digits. One more than
        // the 32-bit maximum is let through so that -2147483648 can be read; the same digits
        // without a minus sign are refused after the sign is applied.
        if (v > std::numeric_limits<std::int32_t>::max() + 1LL) return -1;
        ++i;
    }
    // Covers an empty or blank field, a start beyond the text, and a sign not directly followed by
    // a digit, as in "- 5".
    if (i == digits_from) return -1;
    // The value ends at a blank, a comma or the end of the field; anything else is no integer.
    if (i < f.size() && f[i] != ' ' && f[i] != ',') return -1;
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return -1;
    status = 0;
    return static_cast<int>(v);
}

void FILL_CHARACTERS(TextRef text, std::string_view fill) {
    text.fill(fill.empty() ? ' ' : fill.front());
}

// An empty s2 matches at the first window tried, one position past the end of s1.
int FIND_SUBSTRING_BACK(std::string_view s1, std::string_view s2) {
    const int l1 = static_cast<int>(s1.size());
    const int l2 = static_cast<int>(s2.size());
    if (l2 > l1) return 0;
    for (int k = l1 - l2 + 1; k >= 1; --k)
        if (s1.substr(static_cast<std::size_t>(k - 1), s2.size()) == s2) return k;
    return 0;
}

void COPY_WORD(std::int32_t i1, std::int32_t& i2) {
    i2 = i1;
}

void LEFT_JUSTIFY(TextRef text) {
    int f = 1;
    while (f <= text.len() && blank_or_nul(text(f))) ++f;
    // A text made up of blanks and NULs is left untouched, so its NULs are not turned into blanks.
    if (f > text.len() || f == 1) return;
    int to = 1;
    // Copying upward in place is sound because to stays below p, so no character is overwritten
    // before it has been read.
    for (int p = f; p <= text.len(); ++p) text(to++) = text(p);
    for (; to <= text.len(); ++to) text(to) = ' ';
}

// Rewrites in place: at most one character is stored for each one read, so the write position
// never overtakes the read position. "A.   B  C" becomes "A.  B C". Trailing blanks are cut off
// first, so no run is left to shorten at the end.
void SQUEEZE_BLANKS(TextRef text) {
    int n = text.len();
    while (n >= 1 && blank_or_nul(text(n))) --n;
    if (n < 2) return;
    int p = 1;
    while (p <= n && blank_or_nul(text(p))) ++p;
    int to = 0;
    char last = ' ';
    int run = 0; // blanks met in the current run
    for (; p <= n; ++p) {
        const char c = text(p);
        if (!blank_or_nul(c)) {
            text(++to) = c;
            last = c;
            run = 0;
        } else {
            ++run;
            // One blank of a run, two after a period (the end of a sentence).
            if (run == 1 || (run == 2 && last == '.')) text(++to) = ' ';
        }
    }
    for (int i = to + 1; i <= text.len(); ++i) text(i) = ' ';
}

void REMOVE_BLANKS(TextRef text) {
    int to = 0;
    for (int p = 1; p <= text.len(); ++p)
        if (!blank_or_nul(text(p))) text(++to) = text(p);
    for (int i = to + 1; i <= text.len(); ++i) text(i) = ' ';
}

// Walks the message once, with b the start of the current line and k the last blank seen. For
// width 5, "AB CDE F" overflows at position 6 and breaks after the blank at 3, giving "AB " and
// "CDE F"; the blank at a break stays with the line it ends.
std::vector<std::string> WRAPPED_LINES(std::string_view message, int width) {
    std::vector<std::string> lines;
    int n = static_cast<int>(message.size());
    while (n >= 1 && blank_or_nul(message[static_cast<std::size_t>(n - 1)])) --n;
    if (n < 1) return lines;
    // With a width of 0, breaking a long word would not advance b and the final loop would never
    // end.
    if (width < 1) width = 1;
    auto piece = [&](int from, int to) {
        lines.emplace_back(message.substr(static_cast<std::size_t>(from - 1),
                                          static_cast<std::size_t>(to - from + 1)));
    };
    // Ends the line that starts at b: after the last blank k of the line when there is one,
    // else at the width, so that a word longer than the width is broken rather than lost.
    auto break_line = [&](int& b, int k) {
        // A k below b is a blank of a line already finished and offers no break for this one.
        if (k >= b) {
            piece(b, k);
            b = k + 1;
        } else {
            piece(b, b + width - 1);
            b += width;
        }
    };
    int b = 1, k = 0;
    for (int j = 1; j <= n; ++j) {
        if (blank_or_nul(message[static_cast<std::size_t>(j - 1)])) k = j;
        if (j < n) {
            if (j - b >= width) break_line(b, k);
        } else {
            while (n - b + 1 > width) break_line(b, k);
            piece(b, n);
        }
    }
    return lines;
}

void FIELD_EXTENT(std::string_view text, int start, int length, int& first, int& count) {
    first = 0;
    count = 0;
    if (length <= 0) return;
    int lo = 0, hi = 0;
    // Zero can mark "nothing found yet" in lo because char_at gives a blank for positions below 1.
    // Inner blanks count: " A B " from 1 with length 5 gives first 2 and count 3.
    for (int p = start; p <= start + length - 1; ++p) {
        if (char_at(text, p) == ' ') continue;
        if (lo == 0) lo = p;
        hi = p;
    }
    if (lo == 0) return;
    first = lo;
    count = hi - lo + 1;
}

void COPY_FIELD(std::string_view text1, int start, int length, TextRef text2, int position) {
    int first = 0, count = 0;
    // The field is read only as far as the text goes.
    FIELD_EXTENT(text1, start, std::min(length, static_cast<int>(text1.size()) - start + 1), first,
                 count);
    // Runs over the full target field even when the source is blank or starts beyond text1; count
    // is then 0 and the field is blanked. Target positions outside text2 are skipped.
    for (int k = 0; k < std::max(length, 0); ++k) {
        const int p = position + k;
        if (p < 1 || p > text2.len()) continue;
        text2(p) = k < count ? char_at(text1, first + k) : ' ';
    }
}

void NUMBER_TEXT(float value, TextRef text, int position, int width, int decimals) {
    if (width <= 0) return;
    std::string field;
    // A refused combination leaves field empty, and the size test below then turns it into
    // asterisks, as it does a result of the wrong width. Width 8 with 2 decimals builds the format
    // "(F8.2)".
    if (width <= 99 && position >= 1 && decimals >= 0 && decimals <= width - 1)
        field =
            rt::format("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", value);
    if (static_cast<int>(field.size()) != width) field.assign(static_cast<std::size_t>(width), '*');
    for (int k = 0; k < width; ++k) {
        const int p = position + k;
        if (p >= 1 && p <= text.len()) text(p) = field[static_cast<std::size_t>(k)];
    }
}
