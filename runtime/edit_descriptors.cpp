// The parsing and the cache of formats.
#include "runtime/edit_descriptors.hpp"

#include "runtime/unit_table.hpp"
#include "runtime/units.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace rt {
namespace detail {

namespace {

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

} // namespace

const Format& get_format(std::string_view text) {
    FormatCache::Recent& r =
        g_formats
            .recent[(reinterpret_cast<std::uintptr_t>(text.data()) * 0x9e3779b97f4a7c15) >> 58];
    if (r.address == text.data() && r.text && same_text(*r.text, text)) return *r.format;
    return find_format(text, r);
}

} // namespace detail

void clear_format_cache() {
    detail::g_formats.clear();
}

} // namespace rt
