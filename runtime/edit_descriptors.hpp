// Edit descriptors: a format parsed once into a flat list of nodes (groups become Begin/End
// pairs) and kept in a per-thread cache keyed by its text (the input reader runs thousands of
// statements with the same few formats), and the one walker that drives a format for reads and
// writes alike. What the readers and the writers of format_read.cpp and format_write.cpp share.
#pragma once

#include "runtime/io_lists.hpp"
#include "runtime/unit_table.hpp"
#include "runtime/units.hpp"

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Drops the parsed formats kept for reuse (tests; the cache holds no state that changes results).
void clear_format_cache();

namespace detail {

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

inline bool is_data(Op op) {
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

// The parsed format of a text: from the cache, or parsed now (an unusable format carries its
// error).
const Format& get_format(std::string_view text);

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

inline std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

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

inline const char* kind_name(IoItem::Kind k) {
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

inline bool is_int(IoItem::Kind k) {
    return k == IoItem::Kind::I32 || k == IoItem::Kind::I64;
}
inline bool is_real(IoItem::Kind k) {
    return k == IoItem::Kind::R32 || k == IoItem::Kind::R64;
}
inline bool is_logical(IoItem::Kind k) {
    return k == IoItem::Kind::Logical4 || k == IoItem::Kind::Bool;
}
inline bool is_text(IoItem::Kind k) {
    return k == IoItem::Kind::Chars || k == IoItem::Kind::String;
}

// Which item kinds a descriptor transfers (G transfers every kind).
inline bool fits(Op op, IoItem::Kind k) {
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

inline int type_error(std::string_view format, const Node& n, std::size_t item, IoItem::Kind k) {
    return fail(IOSTAT_ITEM_TYPE, "Format " + quoted(format) + ": item " +
                                      std::to_string(item + 1) + " is " + kind_name(k) +
                                      ", which the descriptor " + n.text + " cannot transfer");
}

} // namespace detail
} // namespace rt
