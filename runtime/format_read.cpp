// Formatted and list-directed reads from units and from internal texts.
#include "runtime/format_read.hpp"

#include "runtime/edit_descriptors.hpp"
#include "runtime/format_write.hpp"
#include "runtime/unit_table.hpp"
#include "runtime/units.hpp"

#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {

using namespace detail;

namespace {

thread_local ReadFault g_read_fault;

// ---------------------------------------------------------------------------------------------
// Numeric fields on input

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The first character from p on that is not blank, or end. The fields of input files are
// mostly blanks on the left ("       1", "     0.0"): eight characters are looked at a time.
[[gnu::always_inline]] inline const char* skip_blanks(const char* p, const char* end) {
    constexpr std::uint64_t SPACES = 0x2020202020202020;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t other = word ^ SPACES; // 0 in the bytes that hold a space
        if (other == 0) {
            p += 8;
            continue;
        }
        // Bytes are in memory order from the low end of the word.
        p += std::countr_zero(other) / 8;
        if (*p != '\t') return p;
        ++p;
    }
    while (p != end && is_blank(*p)) ++p;
    return p;
}

// The reasons a field fails, made out of the way of the fields that convert.
[[gnu::noinline, gnu::cold]] void invalid_character(std::string& why, char c, const char* what) {
    why = std::string("invalid character '") + c + "' in " + what;
}
[[gnu::noinline, gnu::cold]] void integer_range(std::string& why, std::int64_t lo,
                                                std::int64_t hi) {
    why = "integer out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
}

// An integer field: blanks are ignored, an all-blank field is zero.
[[gnu::always_inline]] inline bool parse_integer(std::string_view field, std::int64_t lo,
                                                 std::int64_t hi, std::int64_t& out,
                                                 std::string& why) {
    const char* const end = field.data() + field.size();
    const char* p = skip_blanks(field.data(), end);
    bool neg = false;
    if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    const std::uint64_t limit = neg ? std::uint64_t(-(lo + 1)) + 1 : std::uint64_t(hi);
    // v * 10 + digit stays within the limit while v is below limit / 10, or equal to it with a
    // digit no larger than the limit's last.
    const std::uint64_t tenth = limit / 10;
    const unsigned last = unsigned(limit % 10);
    std::uint64_t v = 0;
    for (; p != end; ++p) {
        const unsigned dig = unsigned(static_cast<unsigned char>(*p)) - unsigned('0');
        if (dig > 9) {
            if (is_blank(*p)) continue;
            invalid_character(why, *p, "an integer");
            return false;
        }
        if (v > tenth || (v == tenth && dig > last)) {
            integer_range(why, lo, hi);
            return false;
        }
        v = v * 10 + dig;
    }
    out = neg ? std::int64_t(0 - v) : std::int64_t(v);
    return true;
}

// "e<exponent>" at `out`; returns the characters written (at most 9: the exponent stays within
// +-100000 plus the field's digits).
std::size_t exponent_text(long exponent, char* out) {
    char digits[24];
    std::size_t n = 0;
    unsigned long magnitude = exponent < 0 ? 0UL - static_cast<unsigned long>(exponent)
                                           : static_cast<unsigned long>(exponent);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    std::size_t k = 0;
    out[k++] = 'e';
    if (exponent < 0) out[k++] = '-';
    while (n > 0) out[k++] = digits[--n];
    return k;
}

// The plain fields of input files ("  611.9", "-0.035", "20"): an optional sign, digits and at
// most one point, blanks anywhere. When the digits make an integer m that the type holds exactly
// and the scale is a power of ten it also holds exactly, m / 10^k rounds once, to the value the
// full decimal conversion gives; true then, with the value in `out`. False sends every other
// field (exponents, long mantissas, signs or points alone, bad characters) to the full
// conversion.
[[gnu::always_inline]] inline bool plain_real(std::string_view field, int d, bool single,
                                              double& out) {
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr float POW10F[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    constexpr std::uint64_t EXACT_DOUBLE = std::uint64_t(1) << 53;
    constexpr std::uint64_t EXACT_FLOAT = std::uint64_t(1) << 24;
    const char* const end = field.data() + field.size();
    // A sign may only come before the digits and the point, so it is the first character that
    // is not blank.
    const char* p = skip_blanks(field.data(), end);
    bool neg = false;
    if (p != end && (*p == '-' || *p == '+')) neg = *p++ == '-';
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; p != end; ++p) {
        const unsigned dig = unsigned(static_cast<unsigned char>(*p)) - unsigned('0');
        if (dig <= 9) {
            if (++digits > 18) return false;
            m = m * 10 + dig;
            fraction += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else if (!is_blank(*p)) {
            return false;
        }
    }
    if (digits == 0) return false;
    const int scale = point ? fraction : d;
    if (scale < 0) return false;
    double v;
    if (single) {
        if (m > EXACT_FLOAT || scale > 10) return false;
        v = float(m) / POW10F[scale];
    } else {
        if (m > EXACT_DOUBLE || scale > 22) return false;
        v = double(m) / POW10[scale];
    }
    out = neg ? -v : v;
    return true;
}

// The fields of input files are mostly eight columns or fewer of a right-aligned number:
// blanks, an optional sign, then digits with at most one point ("   611.9", "  -0.035",
// "       1"). Such a field, taken as one 64-bit word (column 0 in the low byte, the columns
// before a narrower field as blanks), is decoded here without a loop over its characters.
struct CompactNumber {
    std::uint64_t m = 0; // the digits as an integer
    int fraction = 0;    // digits after the point
    bool point = false;
    bool neg = false;
};

// False when the word is not of that shape (then the field takes the general path).
[[gnu::always_inline]] inline bool compact_number(std::uint64_t x, CompactNumber& out) {
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    constexpr std::uint64_t LOW7 = 0x7f7f7f7f7f7f7f7f;
    const std::uint64_t other = x ^ 0x2020202020202020; // 0 in the bytes that hold a blank
    out = CompactNumber{};
    if (other == 0) return true; // all blank: zero
    // The first byte that is not a blank, and a sign there.
    unsigned shift = unsigned(__builtin_ctzll(other)) & 56;
    const unsigned first = unsigned(x >> shift) & 0xff;
    out.neg = first == '-';
    if (first == '-' || first == '+') {
        shift += 8;
        if (shift == 64) return false;
    }
    const std::uint64_t number = ~std::uint64_t(0) << shift; // the bytes after them
    const std::uint64_t d = x ^ 0x3030303030303030;          // a digit's value in its byte
    // The high bit of each byte of the number that is not a digit (d of 10 or more): the low
    // seven bits plus 0x76 reach 0x80 exactly then, and no byte carries into the next.
    const std::uint64_t others = (((d & LOW7) + 0x7676767676767676) | d) & HIGH & number;
    std::uint64_t values = d & number & ~((others >> 7) * 0xff);
    if (others != 0) {
        // One point and digits besides, nothing else.
        const std::uint64_t at = others >> 7; // the low bit of the byte
        if ((at & (at - 1)) != 0 || (x & (at * 0xff)) != at * '.' || number == at * 0xff)
            return false;
        // The point's byte leaves the digits: the bytes before it move up by one (those of
        // blanks and a sign hold 0), and the digits after it are the fraction.
        values += (values & (at - 1)) * 0xff; // each of those bytes times 256, less itself
        out.point = true;
        out.fraction = (63 - __builtin_ctzll(others)) / 8;
    }
    // Eight decimal digits, the most significant in the low byte, to an integer: pairs, then
    // fours, then all eight, each step one multiplication (the more significant part times
    // its power of ten plus the other, in the upper half of each lane).
    values = ((values * (10 * 0x100 + 1)) >> 8) & 0x00ff00ff00ff00ff;
    values = ((values * (100 * 0x10000 + 1)) >> 16) & 0x0000ffff0000ffff;
    out.m = (values * (10000 * 0x100000000 + 1)) >> 32;
    return true;
}

// A real field: blanks are ignored and an all-blank field is zero; without a decimal point the
// last d digits are the fraction; an exponent may follow as E, D or Q with optional sign, or as
// a bare sign ("1.5+3"). A number beyond the largest value of the item fails with `too_large`.
bool parse_real(std::string_view field, int d, bool single, double& out, std::string& why,
                bool& too_large) {
    too_large = false;
    if (plain_real(field, d, single, out)) return true;
    char c[320];
    std::size_t n = 0;
    for (char ch : field) {
        if (is_blank(ch)) continue;
        if (n + 1 >= sizeof c) {
            why = "field too long for a number";
            return false;
        }
        c[n++] = ch;
    }
    c[n] = '\0';
    if (n == 0) {
        out = 0;
        return true;
    }
    std::size_t i = 0;
    bool neg = false;
    if (c[i] == '+' || c[i] == '-') neg = c[i++] == '-';
    if (i < n && std::strchr("IiNn", c[i])) {
        // Infinity and NaN as other writers spell them.
        std::string rest;
        for (std::size_t k = i; k < n; ++k) rest += char(std::toupper((unsigned char)c[k]));
        if (rest == "INF" || rest == "INFINITY") {
            out = neg ? -HUGE_VAL : HUGE_VAL;
            return true;
        }
        if (rest == "NAN" || rest.rfind("NAN(", 0) == 0) {
            out = std::nan("");
            return true;
        }
    }
    char num[340];
    std::size_t k = 0;
    if (neg) num[k++] = '-';
    std::size_t digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (c[i] >= '0' && c[i] <= '9') {
            num[k++] = c[i];
            ++digits;
        } else if (c[i] == '.' && !point) {
            point = true;
            num[k++] = '.';
        } else {
            break;
        }
    }
    long exponent = 0;
    if (i < n) {
        const char e = char(std::toupper((unsigned char)c[i]));
        bool has_exp = false;
        if (e == 'E' || e == 'D' || e == 'Q') {
            ++i;
            has_exp = true;
        } else if (c[i] == '+' || c[i] == '-') {
            has_exp = true;
        }
        if (!has_exp) {
            why = std::string("invalid character '") + c[i] + "' in a number";
            return false;
        }
        bool eneg = false;
        if (i < n && (c[i] == '+' || c[i] == '-')) eneg = c[i++] == '-';
        if (i == n) {
            why = "exponent without digits";
            return false;
        }
        for (; i < n; ++i) {
            if (c[i] < '0' || c[i] > '9') {
                why = std::string("invalid character '") + c[i] + "' in an exponent";
                return false;
            }
            if (exponent < 100000) exponent = exponent * 10 + (c[i] - '0');
        }
        if (eneg) exponent = -exponent;
        if (digits == 0) {
            why = "exponent without a number";
            return false;
        }
    }
    if (digits == 0) { // a sign or a point alone
        out = 0.0;
        return true;
    }
    if (!point) exponent -= d;
    if (exponent != 0) k += exponent_text(exponent, num + k);
    if (single) {
        float f = 0;
        auto r = std::from_chars(num, num + k, f);
        if (r.ec == std::errc::result_out_of_range) {
            errno = 0;
            f = std::strtof(num, nullptr);
            if (std::isinf(f)) {
                why = "number too large for a 4-byte real";
                too_large = true;
                return false;
            }
        } else if (r.ec != std::errc()) {
            why = "not a number";
            return false;
        }
        out = f;
    } else {
        double v = 0;
        auto r = std::from_chars(num, num + k, v);
        if (r.ec == std::errc::result_out_of_range) {
            v = std::strtod(num, nullptr);
            if (std::isinf(v)) {
                why = "number too large for an 8-byte real";
                too_large = true;
                return false;
            }
        } else if (r.ec != std::errc()) {
            why = "not a number";
            return false;
        }
        out = v;
    }
    return true;
}

// A logical: the first non-blank character after an optional period; blank is false.
[[gnu::always_inline]] inline bool parse_logical(std::string_view field, bool& out,
                                                 std::string& why) {
    std::size_t i =
        std::size_t(skip_blanks(field.data(), field.data() + field.size()) - field.data());
    if (i < field.size() && field[i] == '.') ++i;
    if (i >= field.size() || is_blank(field[i])) {
        out = false;
        return true;
    }
    const char c = field[i];
    if (c == 'T' || c == 't')
        out = true;
    else if (c == 'F' || c == 'f')
        out = false;
    else {
        invalid_character(why, c, "a logical");
        return false;
    }
    return true;
}

// Stores a converted value into a read item.
void store_int(const ReadTarget& it, std::int64_t v) {
    if (it.kind == IoItem::Kind::I32)
        *static_cast<std::int32_t*>(it.ref) = std::int32_t(v);
    else
        *static_cast<std::int64_t*>(it.ref) = v;
}
void store_real(const ReadTarget& it, double v) {
    if (it.kind == IoItem::Kind::R32)
        *static_cast<float*>(it.ref) = float(v);
    else
        *static_cast<double*>(it.ref) = v;
}
void store_logical(const ReadTarget& it, bool v) {
    if (it.kind == IoItem::Kind::Logical4)
        *static_cast<L4*>(it.ref) = L4(v);
    else
        *static_cast<bool*>(it.ref) = v;
}
// Text into a character item: cut or padded with blanks.
void store_chars(const ReadTarget& it, std::string_view s) {
    if (it.kind == IoItem::Kind::String) {
        *static_cast<std::string*>(it.ref) = std::string(s);
        return;
    }
    char* p = static_cast<char*>(it.ref);
    const std::size_t n = std::min(it.len, s.size());
    // An empty text may have no storage at all: nothing is copied from it then.
    if (n > 0) std::memcpy(p, s.data(), n);
    std::memset(p + n, ' ', it.len - n);
}

std::string beyond_limit(double limit) {
    return "beyond the largest value accepted, " + shortest_real(limit, float(limit) == limit);
}

// A real the list refuses (see IoList::real_limit); empty when it is accepted.
std::string out_of_range(double x, double limit) {
    if (limit <= 0) return {};
    if (std::isnan(x)) return "not a number";
    if (std::isinf(x)) return "an infinite value";
    if (std::fabs(x) > limit) return beyond_limit(limit);
    return {};
}

// Converts one value text to the item's type: 0, or IOSTAT_CONVERSION (a text that is no value
// of the type) or IOSTAT_RANGE (a real the list refuses) with a reason.
int convert_value(const ReadTarget& it, std::string_view v, int d, double limit, std::string& why) {
    if (is_int(it.kind)) {
        std::int64_t x;
        const bool i32 = it.kind == IoItem::Kind::I32;
        if (!parse_integer(v, i32 ? INT32_MIN : INT64_MIN, i32 ? INT32_MAX : INT64_MAX, x, why))
            return IOSTAT_CONVERSION;
        store_int(it, x);
    } else if (is_real(it.kind)) {
        double x;
        const bool single = it.kind == IoItem::Kind::R32;
        bool too_large = false;
        if (!parse_real(v, d, single, x, why, too_large)) {
            if (!(limit > 0 && too_large)) return IOSTAT_CONVERSION;
            why = beyond_limit(limit);
            return IOSTAT_RANGE;
        }
        if (limit > 0 && !(std::isfinite(x) && std::fabs(x) <= limit)) {
            why = out_of_range(x, limit);
            return IOSTAT_RANGE;
        }
        store_real(it, x);
    } else if (is_logical(it.kind)) {
        bool b;
        if (!parse_logical(v, b, why)) return IOSTAT_CONVERSION;
        store_logical(it, b);
    } else {
        store_chars(it, v);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Record sources for reads: a unit, or an internal text

struct RecordSource {
    virtual ~RecordSource() = default;
    // The next record, valid until the next call: 0, IOSTAT_END or an error (last_error set).
    virtual int next(std::string_view& rec) = 0;
    virtual std::string where() const = 0; // the current record, for messages
    virtual long record() const = 0;       // its number, from 1
};

struct UnitSource final : RecordSource {
    int unit;
    std::string& store; // the record's copy when the unit is not leased to the thread
    UnitSource(int u, std::string& s) : unit(u), store(s) {}
    // The usual record is a view of the thread's read lease, taken inline; any other is copied.
    int next(std::string_view& rec) override {
        if (detail::leased_record(unit, rec)) return 0;
        const int st = read_record_text(unit, store);
        rec = store;
        return st;
    }
    std::string where() const override {
        return detail::unit_label(unit) + ", record " + std::to_string(record());
    }
    long record() const override { return unit_record_number(unit); }
};

// Records of an internal text are its lines; a final line end does not begin another record,
// and an empty text is one empty record.
struct TextSource final : RecordSource {
    std::string_view text;
    std::size_t off = 0;
    long records = 0;
    bool done = false;
    explicit TextSource(std::string_view t) : text(t) {}
    int next(std::string_view& rec) override {
        if (done || (off == text.size() && records > 0))
            return fail(IOSTAT_END,
                        "End of the internal text after record " + std::to_string(records));
        const std::size_t nl = text.find('\n', off);
        if (nl == std::string_view::npos) {
            rec = text.substr(off);
            off = text.size();
            done = true;
        } else {
            rec = text.substr(off, nl - off);
            off = nl + 1;
        }
        ++records;
        return 0;
    }
    std::string where() const override {
        return "internal text, record " + std::to_string(records);
    }
    long record() const override { return records; }
};

// ---------------------------------------------------------------------------------------------
// Formatted read

// Over the source's own type: a unit's next record is then taken inline (the usual one from the
// thread's read lease) instead of through a virtual call.
template <class Source> struct FormattedReader {
    Source& src;
    IoList& list;
    std::string_view format;
    std::string_view rec{};
    std::size_t pos = 0;
    std::string why{}; // the reason a plain field is left to the general conversion (unused)

    int next_record() {
        pos = 0;
        return src.next(rec);
    }
    int literal(const Node&) {
        return fail(IOSTAT_FORMAT,
                    "Format " + quoted(format) + " has a quoted text, which cannot be read");
    }
    // The next w columns; columns past the end of the record read as blanks.
    std::string_view field(std::size_t w) {
        std::string_view f;
        if (pos < rec.size()) f = rec.substr(pos, w);
        pos += w;
        return f;
    }
    // The usual fields of input files, a plain real under F or an integer under I, taken
    // without the general conversion's reporting; false leaves the field to it.
    [[gnu::always_inline]] bool plain_field(const Node& n, const ReadTarget& it) {
        if (n.w < 0) return false;
        const std::size_t w = std::size_t(n.w);
        const std::string_view f(rec.data() + std::min(pos, rec.size()),
                                 pos < rec.size() ? std::min(w, rec.size() - pos) : 0);
        if (n.op == Op::F && is_real(it.kind)) {
            double x;
            if (!plain_real(f, n.d < 0 ? 0 : n.d, it.kind == IoItem::Kind::R32, x)) return false;
            if (list.real_limit > 0 && !(std::fabs(x) <= list.real_limit)) return false;
            store_real(it, x);
        } else if (n.op == Op::I && it.kind == IoItem::Kind::I32) {
            std::int64_t x;
            if (!parse_integer(f, INT32_MIN, INT32_MAX, x, why)) return false;
            store_int(it, x);
        } else if (n.op == Op::L && is_logical(it.kind)) {
            bool b;
            if (!parse_logical(f, b, why)) return false;
            store_logical(it, b);
        } else {
            return false;
        }
        pos += w;
        return true;
    }
    // A planned field whose item is a real under F, a 4-byte integer under I or a logical
    // under L, and whose columns are of the compact shape (see compact_number): stored, true.
    // It converts exactly as plain_field does; false leaves the field to data().
    // `limited`: the list's limit on reals may refuse a value of eight digits.
    [[gnu::always_inline]] bool quick_field(const Field& field, const ReadTarget& it,
                                            const char* record, std::size_t size, bool limited) {
        // A field not read as a word has stop 0, which the unsigned difference makes largest.
        if (field.stop - 1 >= size)
            return it.kind == IoItem::Kind::Chars && quick_text(field, it, record, size);
        std::uint64_t x;
        std::memcpy(&x, record + field.stop - 8, 8);
        x = (x & field.keep) | field.fill;
        const Node& n = *field.node;
        CompactNumber c;
        switch (it.kind) {
        case IoItem::Kind::R64:
        case IoItem::Kind::R32: {
            static constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
            static constexpr float POW10F[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f,
                                               1e5f, 1e6f, 1e7f, 1e8f};
            if (n.op != Op::F || !compact_number(x, c)) return false;
            const unsigned scale = c.point ? unsigned(c.fraction) : unsigned(n.d);
            if (scale > 8) return false;
            // As plain_real converts: the integer over a power of ten, rounded once.
            double v;
            if (it.kind == IoItem::Kind::R32) {
                if (c.m > (std::uint64_t(1) << 24)) return false;
                v = float(c.m) / POW10F[scale];
                if (c.neg) v = -v;
                if (limited && !(std::fabs(v) <= list.real_limit)) return false;
                *static_cast<float*>(it.ref) = float(v);
            } else {
                v = double(c.m) / POW10[scale];
                if (c.neg) v = -v;
                if (limited && !(std::fabs(v) <= list.real_limit)) return false;
                *static_cast<double*>(it.ref) = v;
            }
            return true;
        }
        case IoItem::Kind::I32: {
            if (n.op != Op::I || !compact_number(x, c) || c.point) return false;
            const std::int32_t v = std::int32_t(c.m);
            *static_cast<std::int32_t*>(it.ref) = c.neg ? -v : v;
            return true;
        }
        case IoItem::Kind::Logical4:
        case IoItem::Kind::Bool:
            if (n.op != Op::L) return false;
            break;
        default:
            return false;
        }
        // A logical: its first character that is not a blank (a period there is left to
        // data()).
        const std::uint64_t other = x ^ 0x2020202020202020;
        if (other == 0) {
            store_logical(it, false);
            return true;
        }
        const int first = std::countr_zero(other) / 8;
        const char ch = static_cast<char>(x >> (8 * first));
        if (ch == 'T' || ch == 't')
            store_logical(it, true);
        else if (ch == 'F' || ch == 'f')
            store_logical(it, false);
        else
            return false;
        return true;
    }
    // A text field as wide as its character item and inside the record: its columns copied
    // as they stand, as general_field stores them.
    [[gnu::always_inline]] static bool quick_text(const Field& field, const ReadTarget& it,
                                                  const char* record, std::size_t size) {
        const Node& n = *field.node;
        if (n.op != Op::A || n.w <= 0 || std::size_t(n.w) != it.len || field.column + it.len > size)
            return false;
        char* to = static_cast<char*>(it.ref);
        const char* from = record + field.column;
        // The usual widths as copies of known size.
        if (it.len == 8)
            std::memcpy(to, from, 8);
        else if (it.len == 16)
            std::memcpy(to, from, 16);
        else
            std::memcpy(to, from, it.len);
        return true;
    }
    int data(const Node& n, std::size_t index) {
        if (plain_field(n, list[index])) return 0;
        return general_field(n, index);
    }
    // Every field that plain_field leaves: texts, the full conversion, and the failures.
    [[gnu::noinline]] int general_field(const Node& n, std::size_t index) {
        const ReadTarget& it = list[index];
        if (!fits(n.op, it.kind)) return type_error(format, n, index, it.kind);
        const std::size_t col = pos + 1;
        std::string why;
        if (n.op == Op::A || (n.op == Op::G && is_text(it.kind))) {
            std::size_t w;
            if (n.w > 0)
                w = std::size_t(n.w);
            else if (it.kind == IoItem::Kind::Chars)
                w = it.len;
            else
                w = pos < rec.size() ? rec.size() - pos : 0;
            std::string_view f = field(w);
            if (it.kind == IoItem::Kind::String) {
                std::string s(f);
                s.resize(w, ' ');
                *static_cast<std::string*>(it.ref) = std::move(s);
            } else if (w > it.len) {
                // The rightmost characters of a field wider than the text.
                std::string s(f);
                s.resize(w, ' ');
                store_chars(it, std::string_view(s).substr(w - it.len));
            } else {
                store_chars(it, f);
            }
            return 0;
        }
        const std::string_view f = field(std::size_t(n.w));
        const int st = convert_value(it, f, n.d < 0 ? 0 : n.d, list.real_limit, why);
        if (st == 0) return 0;
        const std::size_t last = col + std::size_t(n.w) - 1;
        g_read_fault = ReadFault{src.record(), int(col), int(last), 0, std::string(f), why};
        return fail(st, "Read error on " + src.where() + ", columns " + std::to_string(col) + "-" +
                            std::to_string(last) + " (" + n.text + "): " + why + " in " +
                            quoted(f) + "; record " + quoted(rec));
    }
};

template <class Source> int read_with(Source& src, std::string_view format, IoList& list) {
    const Format& f = get_format(format);
    if (!f.error.empty())
        return fail(IOSTAT_FORMAT, "Invalid format " + quoted(format) + ": " + f.error);
    FormattedReader<Source> r{src, list, format};
    if (int st = r.next_record()) return st;
    const std::size_t n = list.size();
    if (!f.planned || (n > f.first.size() && f.again.empty())) return run_format(f, format, n, r);
    // The fields of the plan in turn, as the walker would take them.
    const Field* field = f.first.data();
    const Field* end = field + f.first.size();
    // A field of the compact shape holds less than 1e8.
    const bool limited = list.real_limit > 0 && list.real_limit < 1e8;
    const char* data = r.rec.data();
    std::size_t size = r.rec.size();
    for (std::size_t item = 0; item < n; ++item, ++field) {
        if (field == end) {
            if (int st = r.next_record()) return st;
            field = f.again.data();
            end = field + f.again.size();
            data = r.rec.data();
            size = r.rec.size();
        }
        if (r.quick_field(*field, list[item], data, size, limited)) continue;
        r.pos = field->column;
        if (int st = r.data(*field->node, item)) return st;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// List-directed read

struct ListReader {
    RecordSource& src;
    IoList& list;
    std::string_view rec{};
    std::size_t pos = 0;
    bool after_value = false; // a comma now is the separator after a value, not a null value

    struct Value {
        bool slash = false;
        bool null = false;
        long repeat = 1;
        std::string text;
        bool quoted = false;
    };

    static bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

    int next_record() {
        pos = 0;
        return src.next(rec);
    }

    // The next value, reading on across records until one is found.
    int next(Value& v) {
        v = Value{};
        for (;;) {
            while (pos < rec.size() && is_blank(rec[pos])) ++pos;
            if (pos == rec.size()) {
                if (int st = next_record()) return st;
                continue;
            }
            if (rec[pos] == ',' && after_value) {
                ++pos;
                after_value = false;
                continue;
            }
            break;
        }
        const char c = rec[pos];
        if (c == '/') {
            v.slash = true;
            return 0;
        }
        if (c == ',') {
            ++pos;
            v.null = true;
            return 0;
        }
        // r*value or r* (r null values)
        std::size_t k = pos;
        while (k < rec.size() && rec[k] >= '0' && rec[k] <= '9') ++k;
        if (k > pos && k < rec.size() && rec[k] == '*') {
            std::int64_t r;
            std::string why;
            if (!parse_integer(std::string_view(rec).substr(pos, k - pos), 1, INT32_MAX, r, why) ||
                r < 1)
                return fail(IOSTAT_CONVERSION, "Read error on " + src.where() +
                                                   ": invalid repeat count in " + quoted(rec));
            v.repeat = long(r);
            pos = k + 1;
            if (pos == rec.size() || separator(rec[pos])) {
                v.null = true;
                after_value = true;
                return 0;
            }
        }
        if (rec[pos] == '\'' || rec[pos] == '"') {
            const char q = rec[pos++];
            v.quoted = true;
            for (;;) {
                if (pos == rec.size()) {
                    // A quoted text may go on in the next record.
                    if (int st = next_record()) return st;
                    continue;
                }
                if (rec[pos] == q) {
                    if (pos + 1 < rec.size() && rec[pos + 1] == q) {
                        v.text += q;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                v.text += rec[pos++];
            }
        } else {
            const std::size_t start = pos;
            while (pos < rec.size() && !separator(rec[pos])) ++pos;
            v.text = rec.substr(start, pos - start);
        }
        after_value = true;
        return 0;
    }

    int assign(const ReadTarget& it, const Value& v, std::size_t index) {
        std::string why;
        int st = IOSTAT_CONVERSION;
        if (v.quoted && !is_text(it.kind)) {
            why = "a quoted text where " + std::string(kind_name(it.kind)) + " is expected";
        } else {
            st = convert_value(it, v.text, 0, list.real_limit, why);
            if (st == 0) return 0;
        }
        g_read_fault = ReadFault{src.record(), 0, 0, int(index + 1), v.text, why};
        return fail(st, "Read error on " + src.where() + ", item " + std::to_string(index + 1) +
                            ": " + why + " in " + quoted(v.text) + "; record " + quoted(rec));
    }

    int run() {
        if (int st = next_record()) return st;
        Value v;
        long left = 0; // repeats of v still to be assigned
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (left == 0) {
                if (int st = next(v)) return st;
                if (v.slash) return 0;
                left = v.repeat;
            }
            --left;
            if (!v.null)
                if (int st = assign(list[i], v, i)) return st;
        }
        return 0;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

const ReadFault& last_read_fault() {
    return g_read_fault;
}

namespace {
// The copy of a record of a unit the thread has no lease on; it keeps its capacity from
// statement to statement (a read never starts another read).
thread_local std::string g_record;
} // namespace

int read_formatted(int unit, std::string_view format, IoList& list) {
    TrapsMasked masked;
    UnitSource src(unit, g_record);
    return read_with(src, format, list);
}

int read_formatted_text(std::string_view text, std::string_view format, IoList& list) {
    TrapsMasked masked;
    TextSource src(text);
    return read_with(src, format, list);
}

int read_list_directed(int unit, IoList& list) {
    TrapsMasked masked;
    UnitSource src(unit, g_record);
    ListReader r{src, list};
    return r.run();
}

int read_list_directed_text(std::string_view text, IoList& list) {
    TrapsMasked masked;
    TextSource src(text);
    ListReader r{src, list};
    return r.run();
}

} // namespace rt
