// Formatted and list-directed writes to units and to internal texts.
#include "runtime/format_write.hpp"

#include "runtime/edit_descriptors.hpp"
#include "runtime/unit_table.hpp"
#include "runtime/units.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {

using namespace detail;

std::string detail::shortest_real(double v, bool single) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    auto r = single ? std::to_chars(buf, buf + sizeof buf, float(v))
                    : std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    if (mant.find('.') == std::string::npos) mant += ".0";
    if (e == std::string::npos) return mant;
    return mant + "E" + s.substr(e + 1);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers on output

std::string stars(int w) {
    return std::string(std::size_t(w > 0 ? w : 1), '*');
}

std::string right(std::string s, int w) {
    if (w <= 0) return s;
    if (s.size() > std::size_t(w)) return stars(w);
    return std::string(std::size_t(w) - s.size(), ' ') + s;
}

std::string fmt_int(std::int64_t v, int w, int m) {
    const std::uint64_t mag = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
    std::string digits = std::to_string(mag);
    if (m == 0 && v == 0)
        digits.clear();
    else if (m > 0 && digits.size() < std::size_t(m))
        digits.insert(0, std::size_t(m) - digits.size(), '0');
    if (v < 0) digits.insert(0, 1, '-');
    if (w == 0 && digits.empty()) return " ";
    return right(digits, w);
}

std::string fmt_special(double v, int w) {
    std::string s;
    if (std::isnan(v))
        s = "NaN";
    else if (v < 0)
        s = (w == 0 || w >= 9) ? "-Infinity" : "-Inf";
    else
        s = (w == 0 || w >= 8) ? "Infinity" : "Inf";
    return right(s, w);
}

std::string printf_text(const char* fmt, int digits, double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, fmt, digits, v);
    if (n < int(sizeof buf)) return std::string(buf, std::size_t(n));
    std::string s(std::size_t(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), fmt, digits, v);
    s.resize(std::size_t(n));
    return s;
}

// Decimal rounding of the written value is to nearest with ties away from zero (0.125 in F5.2
// is 0.13), as readers of reports expect. The C library rounds ties to even, so a value that
// is exactly halfway is found from a longer expansion and rounded up here.
constexpr int TIE_DIGITS = 20;

bool is_tie(const std::string& longer, std::size_t first_dropped) {
    if (first_dropped >= longer.size() || longer[first_dropped] != '5') return false;
    for (std::size_t k = first_dropped + 1; k < longer.size() && longer[k] != 'e'; ++k)
        if (longer[k] != '0') return false;
    return true;
}

// Adds one unit in the last digit of a digit string (points are stepped over); true when the
// carry runs out of the leftmost digit.
bool increment(std::string& s) {
    for (std::size_t k = s.size(); k-- > 0;) {
        if (s[k] == '.') continue;
        if (s[k] != '9') {
            ++s[k];
            return false;
        }
        s[k] = '0';
    }
    return true;
}

// False when |v| cannot lie halfway at the digit 10^-scale: then v*2*10^scale is not an
// integer. The product of an exact halfway value is an odd integer, which the double product
// represents exactly below 2^53; larger or rarer cases take the long check.
bool maybe_tie(double a, long scale) {
    static constexpr double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (scale > 22 || scale < -22) return true;
    const double y = scale >= 0 ? a * 2 * p10[scale] : a * 2 / p10[-scale];
    if (!(y < 9007199254740992.0)) return true;
    return y == std::floor(y);
}

// |v| with `decimals` digits after the point ("%#.*f" layout, always with a point).
std::string fixed_digits(double a, int decimals) {
    if (!maybe_tie(a, decimals)) return printf_text("%#.*f", decimals, a);
    const std::string longer = printf_text("%#.*f", decimals + TIE_DIGITS, a);
    const std::size_t point = longer.find('.');
    if (!is_tie(longer, point + std::size_t(decimals) + 1))
        return printf_text("%#.*f", decimals, a);
    std::string s = longer.substr(0, point + std::size_t(decimals) + 1);
    if (increment(s)) s.insert(0, 1, '1');
    return s;
}

// |v| rounded to n significant digits: the digits and the exponent x of d.ddd x 10^x.
void significant_digits(double a, int n, std::string& digits, long& x) {
    const std::string t = printf_text("%.*e", n - 1, a);
    digits = t.substr(0, 1) + (n > 1 ? t.substr(2, std::size_t(n) - 1) : std::string());
    x = a == 0 ? 0 : std::strtol(t.c_str() + t.find('e') + 1, nullptr, 10);
    if (a == 0 || !maybe_tie(a, n - 1 - x)) return;
    const std::string longer = printf_text("%.*e", n - 1 + TIE_DIGITS, a);
    if (!is_tie(longer, std::size_t(n) + 1)) return; // "d." and n-1 digits come first
    digits = longer.substr(0, 1) + longer.substr(2, std::size_t(n) - 1);
    x = std::strtol(longer.c_str() + longer.find('e') + 1, nullptr, 10);
    if (increment(digits)) {
        digits = "1" + std::string(std::size_t(n) - 1, '0');
        ++x;
    }
}

// The leading zero of "0.xx" is dropped when the field would otherwise overflow.
std::string fit_fraction(std::string s, int w) {
    if (w > 0 && s.size() > std::size_t(w)) {
        if (s.rfind("0.", 0) == 0)
            s.erase(0, 1);
        else if (s.rfind("-0.", 0) == 0)
            s.erase(1, 1);
    }
    return right(std::move(s), w);
}

std::string fmt_f(double v, int w, int d) {
    if (!std::isfinite(v)) return fmt_special(v, w);
    return fit_fraction((std::signbit(v) ? "-" : "") + fixed_digits(std::fabs(v), d), w);
}

// E (0.ddd), ES (d.ddd) and D forms with the exponent letter, or the bare sign of a three-digit
// exponent when no exponent width is given.
std::string fmt_e(double v, int w, int d, int e, char letter, bool scientific) {
    if (!std::isfinite(v)) return fmt_special(v, w);
    std::string digits;
    long x = 0;
    significant_digits(std::fabs(v), scientific ? d + 1 : d, digits, x);
    std::string mant;
    if (scientific) {
        mant = digits.substr(0, 1) + "." + digits.substr(1);
    } else {
        mant = "0." + digits; // d.ddd x 10^x is 0.dddd x 10^(x+1)
        if (v != 0) ++x;
    }
    const long ax = std::labs(x);
    std::string exp;
    const char sign = x < 0 ? '-' : '+';
    if (e > 0) {
        std::string ed = std::to_string(ax);
        if (ed.size() > std::size_t(e)) return stars(w);
        exp = std::string(1, letter) + sign + std::string(std::size_t(e) - ed.size(), '0') + ed;
    } else if (ax <= 99) {
        exp = std::string(1, letter) + sign + (ax < 10 ? "0" : "") + std::to_string(ax);
    } else if (ax <= 999) {
        exp = std::string(1, sign) + std::to_string(ax);
    } else {
        return stars(w);
    }
    return fit_fraction((std::signbit(v) ? "-" : "") + mant + exp, w);
}

std::string fmt_g(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return fmt_special(v, w);
    const int n = e > 0 ? e + 2 : 4;
    int k = 0; // decimal exponent of the value rounded to d digits, as 0.ddd x 10^k
    if (v != 0) {
        std::string digits;
        long x = 0;
        significant_digits(std::fabs(v), d, digits, x);
        k = int(x) + 1;
    }
    if (v == 0 || (k >= 0 && k <= d)) {
        if (w - n < 1) return stars(w);
        const std::string f = fmt_f(v, w - n, v == 0 ? d - 1 : d - k);
        if (f.find('*') != std::string::npos) return stars(w);
        return f + std::string(std::size_t(n), ' ');
    }
    return fmt_e(v, w, d, e, 'E', false);
}

// A write item's value as a text, an integer, a real or a logical.
struct Writer {
    std::string_view format;
    const OutList& list;
    std::vector<std::string> records;
    std::string rec;
    std::size_t pos = 0;

    void put(std::string_view s) {
        if (pos + s.size() > rec.size()) rec.resize(pos + s.size(), ' ');
        rec.replace(pos, s.size(), s);
        pos += s.size();
    }
    int next_record() {
        records.push_back(std::move(rec));
        rec.clear();
        pos = 0;
        return 0;
    }
    int literal(const Node& n) {
        put(n.text);
        return 0;
    }
    int data(const Node& n, std::size_t index) {
        const IoItem& it = list.items[index];
        if (!fits(n.op, it.kind)) return type_error(format, n, index, it.kind);
        Op op = n.op;
        if (op == Op::G) {
            if (is_int(it.kind))
                op = Op::I;
            else if (is_logical(it.kind))
                op = Op::L;
            else if (is_text(it.kind))
                op = Op::A;
            else if (n.d < 1)
                return fail(IOSTAT_FORMAT, "Format " + quoted(format) + ": " + n.text +
                                               " needs '.d' of at least 1 for the real item " +
                                               std::to_string(index + 1));
        }
        if ((op == Op::E || op == Op::D || op == Op::G) && n.d < 1)
            return fail(IOSTAT_FORMAT, "Format " + quoted(format) + ": " + n.text +
                                           " cannot write a real without digits");
        switch (op) {
        case Op::A: {
            const std::string& s = it.sval;
            if (n.w < 0)
                put(s);
            else if (s.size() >= std::size_t(n.w))
                put(std::string_view(s).substr(0, std::size_t(n.w)));
            else
                put(std::string(std::size_t(n.w) - s.size(), ' ') + s);
            break;
        }
        case Op::I:
            put(fmt_int(it.ival, n.w, n.op == Op::G ? -1 : n.m));
            break;
        case Op::L:
            put(right(it.ival ? "T" : "F", n.w));
            break;
        case Op::F:
            put(fmt_f(it.rval, n.w, n.d));
            break;
        case Op::E:
            put(fmt_e(it.rval, n.w, n.d, n.e, 'E', false));
            break;
        case Op::D:
            put(fmt_e(it.rval, n.w, n.d, n.e, 'D', false));
            break;
        case Op::ES:
            put(fmt_e(it.rval, n.w, n.d, n.e, 'E', true));
            break;
        case Op::G:
            put(fmt_g(it.rval, n.w, n.d, n.e));
            break;
        default:
            break;
        }
        return 0;
    }
};

int write_records(std::string_view format, const OutList& list, std::vector<std::string>& out) {
    const Format& f = get_format(format);
    if (!f.error.empty())
        return fail(IOSTAT_FORMAT, "Invalid format " + quoted(format) + ": " + f.error);
    Writer w{format, list, {}, {}, 0};
    if (int st = run_format(f, format, list.items.size(), w)) return st;
    w.next_record();
    out = std::move(w.records);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// List-directed write

std::string list_record(const OutList& list) {
    std::string rec;
    bool prev_text = false;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const IoItem& it = list.items[i];
        const bool text = is_text(it.kind);
        if (i == 0 || !(text && prev_text)) rec += ' ';
        if (text)
            rec += it.sval;
        else if (is_int(it.kind))
            rec += std::to_string(it.ival);
        else if (is_logical(it.kind))
            rec += it.ival ? 'T' : 'F';
        else
            rec += shortest_real(it.rval, it.kind == IoItem::Kind::R32);
        prev_text = text;
    }
    return rec;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

int write_formatted(int unit, std::string_view format, const OutList& list) {
    TrapsMasked masked;
    std::vector<std::string> recs;
    if (int st = write_records(format, list, recs)) return st;
    for (const auto& r : recs)
        if (int st = write_record_text(unit, r)) return st;
    return 0;
}

int format_text_status(std::string_view format, const OutList& list, std::string& out) {
    TrapsMasked masked;
    std::vector<std::string> recs;
    out.clear();
    if (int st = write_records(format, list, recs)) return st;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (i) out += '\n';
        out += recs[i];
    }
    return 0;
}

std::string format_text(std::string_view format, const OutList& list) {
    std::string out;
    if (format_text_status(format, list, out) != 0) {
        // A bad format or a wrong item in code is a fault of the program, like an index
        // outside a store: reported and ended at once.
        std::fprintf(stderr, "Run-time error: %s\n", last_error().c_str());
        std::fflush(stderr);
        detail::flush_units_before_abort();
        std::abort();
    }
    return out;
}

int write_list_directed(int unit, const OutList& list) {
    std::string record;
    {
        TrapsMasked masked;
        record = list_record(list);
    }
    return write_record_text(unit, record);
}

std::string list_directed_text(const OutList& list) {
    TrapsMasked masked;
    return list_record(list);
}

} // namespace rt
