// Formatted and list-directed text I/O over the unit table and over internal texts.
//
// A format is parsed once into a flat list of nodes (groups become Begin/End pairs) and kept in
// a per-thread cache keyed by its text; the input reader runs thousands of statements with the
// same few formats. One walker drives the format for reads and writes alike.

#include "runtime/format_io.hpp"

#include "runtime/units.hpp"
#include "runtime/units_detail.hpp"

#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace rt {

namespace {

// ---------------------------------------------------------------------------------------------
// Parsed formats

enum class Op : std::uint8_t {
    A,
    I,
    F,
    E,
    ES,
    D,
    G,
    L, // data edit descriptors
    X,
    T,
    TL,
    TR,
    Slash,
    Colon,
    Literal, // control and character descriptors
    Begin,
    End // a parenthesised group
};

bool is_data(Op op) {
    return op <= Op::L;
}

struct Node {
    Op op = Op::X;
    int rep = 1;
    int w = -1, d = -1, e = -1, m = -1; // -1: not given
    std::size_t jump = 0;               // Begin: its End; End: its Begin
    std::string text;                   // Literal: its characters; otherwise as written
};

// A data field of a format whose records all read alike: its descriptor and its first column
// (from 0).
struct Field {
    const Node* node;
    std::size_t column;
    // A numeric or logical field of 1 to 8 columns that ends at column 8 or later is read as
    // the 64-bit word of the eight columns that end where it ends (see quick_field): `stop` is
    // that end (0 when the field is not read that way); the bytes of the word before the field
    // read as blanks.
    std::size_t stop = 0;
    std::uint64_t keep = ~std::uint64_t(0); // the bytes of the field
    std::uint64_t fill = 0;                 // blanks in the bytes before it
};

struct Format {
    std::vector<Node> nodes;
    std::size_t reversion = 0; // where a new record starts when the list outlasts the format
    bool reversion_has_data = false;
    std::string error; // why the format cannot be used; empty when it can
    // The fields in the order the items take them, when the format has nothing but data
    // descriptors of a known width, positioning and groups ("(10F8.0)", "(I8,2L8,I8)",
    // "(5(2F8.0))"): those of the first record and those of each record that format reversion
    // starts. A read with such a format is a flat loop over them.
    bool planned = false;
    std::vector<Field> first, again;
};

// Widths, repeats and columns beyond this are a fault in the format, not a record layout.
constexpr int MAX_FORMAT_NUMBER = 1000000;

class FormatParser {
public:
    FormatParser(std::string_view s, Format& f) : s_(s), f_(f) {}

    void parse() {
        if (peek() != '(') return error("it must begin with '('");
        ++i_;
        std::size_t last_group = SIZE_MAX;
        if (!list(1, last_group)) return;
        if (peek() != ')') return error("missing ')' at its end");
        ++i_;
        if (peek() != '\0') return error("text after its closing ')'");
        f_.reversion = last_group == SIZE_MAX ? 0 : last_group;
        for (std::size_t k = f_.reversion; k < f_.nodes.size(); ++k)
            if (is_data(f_.nodes[k].op)) f_.reversion_has_data = true;
    }

private:
    std::string_view s_;
    Format& f_;
    std::size_t i_ = 0;

    void error(std::string why) {
        if (f_.error.empty())
            f_.error = std::move(why) + " (at character " + std::to_string(i_ + 1) + ")";
    }
    char peek() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    char upper_peek() {
        const char c = peek();
        return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    // An unsigned number, or -1 when none is there.
    int number() {
        if (!digit(peek())) return -1;
        long v = 0;
        while (digit(peek())) {
            v = v * 10 + (s_[i_++] - '0');
            if (v > MAX_FORMAT_NUMBER) {
                error("number too large");
                return -1;
            }
        }
        return int(v);
    }
    // w[.d][Ee] as the descriptor allows; returns false after an error.
    bool widths(Node& n, bool need_w, bool allow_d, bool need_d, bool allow_e) {
        n.w = number();
        if (n.w < 0 && need_w) {
            error("width missing after " + n.text);
            return false;
        }
        if (n.w >= 0 && allow_d && peek() == '.') {
            ++i_;
            n.d = number();
            if (n.d < 0) {
                error("digits missing after '.' in " + n.text);
                return false;
            }
            if (allow_e && upper_peek() == 'E') {
                const std::size_t save = i_;
                ++i_;
                n.e = number();
                if (n.e < 0)
                    i_ = save; // not an exponent width: the next descriptor
                else if (n.e == 0) {
                    error("exponent width 0");
                    return false;
                }
            }
        }
        if (need_d && n.d < 0) {
            error("'.d' missing after " + n.text);
            return false;
        }
        return true;
    }

    bool list(int depth, std::size_t& last_group) {
        for (;;) {
            const char c0 = peek();
            if (c0 == '\0') {
                error("missing ')'");
                return false;
            }
            if (c0 == ')') return true;
            if (c0 == ',') {
                ++i_;
                continue;
            }
            const int rep = number();
            const std::size_t start = i_;
            if (rep == 0) {
                error("repeat count 0");
                return false;
            }
            if (!f_.error.empty()) return false;
            const char c = upper_peek();
            Node n;
            n.rep = rep < 0 ? 1 : rep;
            if (c == '(') {
                ++i_;
                n.op = Op::Begin;
                const std::size_t begin = f_.nodes.size();
                f_.nodes.push_back(n);
                std::size_t inner = SIZE_MAX;
                if (!list(depth + 1, inner)) return false;
                ++i_; // the ')'
                Node end;
                end.op = Op::End;
                end.jump = begin;
                f_.nodes[begin].jump = f_.nodes.size();
                f_.nodes.push_back(end);
                if (depth == 1) last_group = begin;
                continue;
            }
            if (c == '\'' || c == '"') {
                if (rep >= 0) {
                    error("repeat count before a quoted text");
                    return false;
                }
                ++i_;
                n.op = Op::Literal;
                for (;;) {
                    if (i_ >= s_.size()) {
                        error("quoted text not closed");
                        return false;
                    }
                    if (s_[i_] == c) {
                        if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {
                            n.text += c;
                            i_ += 2;
                            continue;
                        }
                        ++i_;
                        break;
                    }
                    n.text += s_[i_++];
                }
                f_.nodes.push_back(std::move(n));
                continue;
            }
            ++i_;
            n.text = std::string(1, c);
            switch (c) {
            case '/':
                n.op = Op::Slash;
                break;
            case ':':
                n.op = Op::Colon;
                break;
            case 'X':
                n.op = Op::X;
                n.w = rep < 0 ? 1 : rep;
                n.rep = 1;
                break;
            case 'T': {
                const char c2 = upper_peek();
                n.op = Op::T;
                if (c2 == 'L' || c2 == 'R') {
                    ++i_;
                    n.op = c2 == 'L' ? Op::TL : Op::TR;
                }
                n.w = number();
                if (n.w < 0 || (n.op == Op::T && n.w == 0)) {
                    error("column missing or 0 in a T descriptor");
                    return false;
                }
                break;
            }
            case 'A':
                n.op = Op::A;
                n.w = number();
                if (n.w == 0) {
                    error("width 0 in an A descriptor");
                    return false;
                }
                break;
            case 'I':
                n.op = Op::I;
                if (!widths(n, true, true, false, false)) return false;
                n.m = n.d;
                n.d = -1;
                break;
            case 'F':
                n.op = Op::F;
                if (!widths(n, true, true, true, false)) return false;
                break;
            case 'E':
                n.op = Op::E;
                if (upper_peek() == 'S') {
                    ++i_;
                    n.op = Op::ES;
                } else if (upper_peek() == 'N') {
                    error("the EN descriptor is not supported");
                    return false;
                }
                if (!widths(n, true, true, true, true)) return false;
                break;
            case 'D':
                n.op = Op::D;
                if (!widths(n, true, true, true, false)) return false;
                break;
            case 'G':
                n.op = Op::G;
                if (!widths(n, true, true, false, true)) return false;
                break;
            case 'L':
                n.op = Op::L;
                n.w = number();
                if (n.w <= 0) {
                    error("width missing or 0 in an L descriptor");
                    return false;
                }
                break;
            default:
                --i_;
                error(std::string("unknown or unsupported edit descriptor '") + s_[i_] + "'");
                return false;
            }
            if (is_data(n.op) && n.w == 0 && n.op != Op::I && n.op != Op::F) {
                error("width 0 in " + n.text);
                return false;
            }
            // Keep the descriptor as written (without blanks) for error messages.
            n.text.clear();
            for (std::size_t k = start; k < i_; ++k)
                if (s_[k] != ' ' && s_[k] != '\t') n.text += s_[k];
            f_.nodes.push_back(std::move(n));
        }
    }
};

// The steps of a format walk that neither transfer an item nor end a record: a group's start
// and end (with its repeats, `counts` holding those of the open groups) and the moves of the
// position. True when node `n` at `pc` is one of them; `pc` has then moved on.
[[gnu::always_inline]] inline bool positioning_step(const Node& n, std::size_t& pc,
                                                    std::vector<int>& counts, std::size_t& pos) {
    switch (n.op) {
    case Op::Begin:
        counts.push_back(n.rep);
        ++pc;
        return true;
    case Op::End:
        if (--counts.back() > 0) {
            pc = n.jump + 1;
        } else {
            counts.pop_back();
            ++pc;
        }
        return true;
    case Op::X:
    case Op::TR:
        pos += std::size_t(n.w);
        ++pc;
        return true;
    case Op::TL:
        pos = pos > std::size_t(n.w) ? pos - std::size_t(n.w) : 0;
        ++pc;
        return true;
    case Op::T:
        pos = std::size_t(n.w - 1);
        ++pc;
        return true;
    default:
        return false;
    }
}

// The fields the walk from node `pc` to the end of the format takes, as run_format walks
// them; false when the walk has anything else than fields at columns known in advance (a
// record break, a colon, a quoted text, an A without width) or more fields than a plan keeps.
bool plan_fields(const Format& f, std::size_t pc, std::vector<Field>& out) {
    constexpr std::size_t MAX_PLANNED = 512;
    const auto& nodes = f.nodes;
    std::vector<int> counts; // remaining repeats of the open groups
    std::size_t pos = 0;
    while (pc < nodes.size()) {
        const Node& n = nodes[pc];
        if (positioning_step(n, pc, counts, pos)) continue;
        // A colon, a record break or a quoted text; an A without width.
        if (!is_data(n.op) || n.w < 0) return false;
        for (int k = 0; k < n.rep; ++k) {
            if (out.size() == MAX_PLANNED) return false;
            Field field{&n, pos};
            const std::size_t w = std::size_t(n.w);
            const bool word = n.op == Op::F || n.op == Op::I || n.op == Op::L;
            if (word && w >= 1 && w <= 8 && pos + w >= 8) {
                field.stop = pos + w;
                const std::uint64_t outside = w == 8 ? 0 : (std::uint64_t(1) << (8 * (8 - w))) - 1;
                field.keep = ~outside;
                field.fill = 0x2020202020202020 & outside;
            }
            out.push_back(field);
            pos += w;
        }
        ++pc;
    }
    return true;
}

void plan(Format& f) {
    if (!f.error.empty()) return;
    f.planned = plan_fields(f, 0, f.first) && plan_fields(f, f.reversion, f.again);
    if (!f.planned) {
        f.first.clear();
        f.again.clear();
    }
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Parsed formats by their text. Most formats are literals of the program, so a statement
// usually passes the same characters at the same address: a few slots keyed by that address
// find them with one comparison of the text, before the hash table is asked.
struct FormatCache {
    std::unordered_map<std::string, std::unique_ptr<Format>, StringHash, std::equal_to<>> map;
    struct Recent {
        const char* address = nullptr;
        const std::string* text = nullptr; // the table's key: stable while the entry lives
        const Format* format = nullptr;
    };
    static constexpr std::size_t RECENT = 64; // the slot: the top six bits of a hash
    std::array<Recent, RECENT> recent{};
    void clear() {
        map.clear();
        recent.fill(Recent{});
    }
};
thread_local FormatCache g_formats;

// Equal texts, compared eight bytes at a time: a format is a few words long, shorter than the
// library comparison's own set-up.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        // The short formats ("(I8)", "(I8,L8)") as two four-byte words that may overlap, and
        // the shortest byte by byte (the library comparison is a call through the linker's table).
        if (n < 4) {
            for (std::size_t i = 0; i < n; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        std::uint32_t p, q, r, t;
        std::memcpy(&p, a.data(), 4);
        std::memcpy(&q, b.data(), 4);
        std::memcpy(&r, a.data() + n - 4, 4);
        std::memcpy(&t, b.data() + n - 4, 4);
        return p == q && r == t;
    }
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    // The last eight bytes, which may overlap those compared already.
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    return x == y;
}

// The parsed format of a text not in its recent slot: from the table, or parsed now.
[[gnu::noinline]] const Format& find_format(std::string_view text, FormatCache::Recent& r) {
    FormatCache& c = g_formats;
    auto it = c.map.find(text);
    if (it == c.map.end()) {
        // Formats built at run time from counts could grow the cache without end.
        if (c.map.size() > 4096) c.clear();
        auto f = std::make_unique<Format>();
        FormatParser(text, *f).parse();
        plan(*f);
        it = c.map.emplace(std::string(text), std::move(f)).first;
    }
    r = {text.data(), &it->first, it->second.get()};
    return *it->second;
}

[[gnu::always_inline]] inline const Format& get_format(std::string_view text) {
    FormatCache::Recent& r =
        g_formats
            .recent[(reinterpret_cast<std::uintptr_t>(text.data()) * 0x9e3779b97f4a7c15) >> 58];
    if (r.address == text.data() && r.text && same_text(*r.text, text)) return *r.format;
    return find_format(text, r);
}

int fail(int status, std::string message) {
    detail::set_last_error(std::move(message));
    return status;
}

thread_local ReadFault g_read_fault;

// Masks the floating-point traps while it lives and then puts the caller's environment back
// (trap masks and exception flags as they were), so that no conversion ends the run with a
// trap and no flag it raised is seen by the caller. Nothing is done while no trap is enabled.
class TrapsMasked {
public:
    TrapsMasked() : active_(fegetexcept() != 0) {
        if (active_) feholdexcept(&env_);
    }
    TrapsMasked(const TrapsMasked&) = delete;
    TrapsMasked& operator=(const TrapsMasked&) = delete;
    ~TrapsMasked() {
        if (active_) fesetenv(&env_);
    }

private:
    bool active_;
    fenv_t env_{};
};

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// ---------------------------------------------------------------------------------------------
// The format walker, shared by reads and writes. The handler gives the record operations and
// the transfer of one item; the walker stops at the first data descriptor (or colon) reached
// after the last item, or at the end of the format.

template <class Handler>
int run_format(const Format& f, std::string_view text, std::size_t nitems, Handler& h) {
    std::vector<int> counts; // remaining repeats of the open groups
    std::size_t item = 0, pc = 0;
    const auto& nodes = f.nodes;
    for (;;) {
        if (pc == nodes.size()) {
            if (item == nitems) return 0;
            if (!f.reversion_has_data)
                return fail(IOSTAT_FORMAT, "Format " + quoted(text) +
                                               " has no data edit descriptor for the " +
                                               std::to_string(nitems - item) + " remaining items");
            if (int st = h.next_record()) return st;
            pc = f.reversion;
            counts.clear();
            continue;
        }
        const Node& n = nodes[pc];
        if (positioning_step(n, pc, counts, h.pos)) continue;
        switch (n.op) {
        case Op::Colon:
            if (item == nitems) return 0;
            ++pc;
            break;
        case Op::Slash:
            for (int k = 0; k < n.rep; ++k)
                if (int st = h.next_record()) return st;
            ++pc;
            break;
        case Op::Literal:
            if (int st = h.literal(n)) return st;
            ++pc;
            break;
        default:
            for (int k = 0; k < n.rep; ++k) {
                if (item == nitems) return 0;
                if (int st = h.data(n, item++)) return st;
            }
            ++pc;
            break;
        }
    }
}

const char* kind_name(IoItem::Kind k) {
    switch (k) {
    case IoItem::Kind::I32:
        return "a 4-byte integer";
    case IoItem::Kind::I64:
        return "an 8-byte integer";
    case IoItem::Kind::R32:
        return "a 4-byte real";
    case IoItem::Kind::R64:
        return "an 8-byte real";
    case IoItem::Kind::Logical4:
    case IoItem::Kind::Bool:
        return "a logical";
    case IoItem::Kind::Chars:
    case IoItem::Kind::String:
        return "a text";
    }
    return "an item";
}

bool is_int(IoItem::Kind k) {
    return k == IoItem::Kind::I32 || k == IoItem::Kind::I64;
}
bool is_real(IoItem::Kind k) {
    return k == IoItem::Kind::R32 || k == IoItem::Kind::R64;
}
bool is_logical(IoItem::Kind k) {
    return k == IoItem::Kind::Logical4 || k == IoItem::Kind::Bool;
}
bool is_text(IoItem::Kind k) {
    return k == IoItem::Kind::Chars || k == IoItem::Kind::String;
}

// Which item kinds a descriptor transfers (G transfers every kind).
bool fits(Op op, IoItem::Kind k) {
    switch (op) {
    case Op::A:
        return is_text(k);
    case Op::I:
        return is_int(k);
    case Op::L:
        return is_logical(k);
    case Op::G:
        return true;
    default:
        return is_real(k);
    }
}

int type_error(std::string_view format, const Node& n, std::size_t item, IoItem::Kind k) {
    return fail(IOSTAT_ITEM_TYPE, "Format " + quoted(format) + ": item " +
                                      std::to_string(item + 1) + " is " + kind_name(k) +
                                      ", which the descriptor " + n.text + " cannot transfer");
}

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

std::string shortest_real(double v, bool single);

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

// ---------------------------------------------------------------------------------------------
// List-directed write

std::string shortest_real(double v, bool single) {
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

void clear_format_cache() {
    g_formats.clear();
}

} // namespace rt
