// Formatted and list-directed text I/O, driven by edit descriptors as the input and output
// formats of the system are written: "(3I8,2L8,7I8)", "(10F8.0)", "(1X,A16,T30,F10.2)".
//
// Supported: A[w], Iw[.m], Fw.d, Ew.d[Ee], ESw.d[Ee], Dw.d, Gw.d[Ee], Lw, nX, Tn, TLn, TRn,
// /, :, quoted literals ('..' and ".."), I0 and F0.d on output, repeat counts on descriptors
// and parenthesised groups, and format reversion (when the list outlasts the format, the next
// record starts at the last parenthesised group, or at the whole format when it has none).
// Output stops at the first data descriptor or colon reached after the last item.
//
// Reads: each statement starts at a new record, and a statement with no items still consumes
// one; blanks in numeric fields are ignored and an all-blank field is zero; an explicit decimal
// point overrides the ".d"; an exponent may follow as E, D or a bare sign ("1.5+3"); a short
// record reads as padded with blanks; L takes T/t or F/f after an optional period (blank is
// false). Writes: a value that does not fit its field is written as asterisks; decimal
// rounding is to nearest with ties away from zero.
//
// Items are passed as arguments: scalars (any integer type, float, double, L4, bool),
// texts (Text<N>, std::string for A on read gives the field width, char buffers through
// rt::chars), and runs of consecutive values (rt::items, rt::values).
//
// Failures return a positive status with last_error() naming the unit or internal text, the
// record, the columns and the record's text (see units.hpp for the codes); end of file is
// IOSTAT_END. A format that cannot be parsed, or an item its descriptor cannot transfer, is
// IOSTAT_FORMAT or IOSTAT_ITEM_TYPE; rt::format(), which has no status to return, ends the
// run on those with a run-time error line.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rt {

// One item of an I/O list: a typed reference (read) or a typed value (write).
struct IoItem {
    enum class Kind { I32, I64, R32, R64, Logical4, Bool, Chars, String };
    Kind kind = Kind::I32;
    void* ref = nullptr; // read target
    std::size_t len = 0; // characters for Chars
    // The value of a write item.
    std::int64_t ival = 0;
    double rval = 0;
    std::string sval;
    bool by_value = false;

    // A read target of kind k (len characters for Chars).
    static IoItem target(Kind k, void* p, std::size_t n = 0) {
        IoItem i;
        i.kind = k;
        i.ref = p;
        i.len = n;
        return i;
    }
};

// What a read stores into: the kind of the value and where it goes.
struct ReadTarget {
    IoItem::Kind kind;
    void* ref;
    std::size_t len; // characters for Chars
};

// The targets of a read. The input reader builds one for every record it reads, so the
// targets of a usual statement live inside the list itself and only a long one (a point list)
// takes memory from the heap.
class IoList {
public:
    IoList() = default;
    IoList(const IoList& o) : real_limit(o.real_limit) { append(o); }
    IoList& operator=(const IoList& o) {
        if (this != &o) {
            clear();
            real_limit = o.real_limit;
            append(o);
        }
        return *this;
    }
    // When above 0, every real read must be a finite number no larger in magnitude than this:
    // NaN, infinities and larger values fail with IOSTAT_RANGE (readers of input files use it,
    // so that nothing the computation cannot hold gets past the read).
    double real_limit = 0;
    void add(std::int32_t& v) { push(IoItem::Kind::I32, &v); }
    void add(std::int64_t& v) { push(IoItem::Kind::I64, &v); }
    void add(float& v) { push(IoItem::Kind::R32, &v); }
    void add(double& v) { push(IoItem::Kind::R64, &v); }
    void add(L4& v) { push(IoItem::Kind::Logical4, &v); }
    void add(bool& v) { push(IoItem::Kind::Bool, &v); }
    void add(std::string& v) { push(IoItem::Kind::String, &v); }
    template <std::size_t N> void add(Text<N>& t) { push(IoItem::Kind::Chars, t.data(), N); }
    void add(const IoList& run) { append(run); }
    void push(IoItem::Kind k, void* p, std::size_t n = 0) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = ReadTarget{k, p, n};
    }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }
    std::size_t size() const { return size_; }
    const ReadTarget& operator[](std::size_t i) const { return data_[i]; }

private:
    static constexpr std::size_t LOCAL = 16;
    ReadTarget local_[LOCAL];
    std::vector<ReadTarget> heap_;
    ReadTarget* data_ = local_;
    std::size_t size_ = 0;
    std::size_t capacity_ = LOCAL;

    void clear() { size_ = 0; }
    void append(const IoList& o) {
        reserve(size_ + o.size_);
        for (std::size_t i = 0; i < o.size_; ++i) data_[size_++] = o.data_[i];
    }
    void grow(std::size_t n) {
        std::vector<ReadTarget> bigger(std::max(n, 2 * capacity_));
        std::copy(data_, data_ + size_, bigger.begin());
        heap_ = std::move(bigger);
        data_ = heap_.data();
        capacity_ = heap_.size();
    }
};

// Write-side list: values are copied, so expressions and constants can be written.
class OutList {
public:
    std::vector<IoItem> items;
    // Every integer type; 4-byte and smaller ones write as I32, wider ones as I64.
    template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>) void add(T v) {
        push_int(static_cast<std::int64_t>(v),
                 sizeof(T) <= 4 ? IoItem::Kind::I32 : IoItem::Kind::I64);
    }
    // A single character is a one-character text, not a number.
    void add(char c) { push_text(std::string_view(&c, 1)); }
    void add(float v) { push_real(v, IoItem::Kind::R32); }
    void add(double v) { push_real(v, IoItem::Kind::R64); }
    void add(L4 v) { push_int(bool(v) ? 1 : 0, IoItem::Kind::Logical4); }
    void add(bool v) { push_int(v ? 1 : 0, IoItem::Kind::Bool); }
    void add(std::string_view s) { push_text(s); }
    void add(const std::string& s) { push_text(s); }
    void add(const char* s) { push_text(s); }
    template <std::size_t N> void add(const Text<N>& t) { push_text(t.view()); }
    void add(const OutList& run) {
        for (const auto& i : run.items) items.push_back(i);
    }

private:
    void push_int(std::int64_t v, IoItem::Kind k) {
        IoItem i = IoItem::target(k, nullptr);
        i.ival = v;
        i.by_value = true;
        items.push_back(std::move(i));
    }
    void push_real(double v, IoItem::Kind k) {
        IoItem i = IoItem::target(k, nullptr);
        i.rval = v;
        i.by_value = true;
        items.push_back(std::move(i));
    }
    void push_text(std::string_view s) {
        IoItem i = IoItem::target(IoItem::Kind::String, nullptr);
        i.sval = std::string(s);
        i.by_value = true;
        items.push_back(std::move(i));
    }
};

// n consecutive values starting at p, for reads ("(10F8.0)" into an array).
template <class T> IoList items(T* p, long n) {
    IoList l;
    l.reserve(n > 0 ? std::size_t(n) : 0);
    for (long k = 0; k < n; ++k) l.add(p[k]);
    return l;
}
// Elements first..last of a 1-based array.
template <class T> IoList items(Array1<T>& a, long first, long last) {
    IoList l;
    l.reserve(last >= first ? std::size_t(last - first + 1) : 0);
    for (long k = first; k <= last; ++k) l.add(a(k));
    return l;
}
// A character buffer of n characters read or written as one A item.
inline IoList chars(char* p, std::size_t n) {
    IoList l;
    l.push(IoItem::Kind::Chars, p, n);
    return l;
}
template <class T> OutList values(const T* p, long n) {
    OutList l;
    l.items.reserve(n > 0 ? std::size_t(n) : 0);
    for (long k = 0; k < n; ++k) l.add(p[k]);
    return l;
}
template <class T> OutList values(const Array1<T>& a, long first, long last) {
    OutList l;
    l.items.reserve(last >= first ? std::size_t(last - first + 1) : 0);
    for (long k = first; k <= last; ++k) l.add(a(k));
    return l;
}

// The field of the last read of this thread that failed: where it stood and what it held, for
// messages shorter than last_error(). `first_column` is 0 for a list-directed item (then
// `item` is its position in the list, from 1).
struct ReadFault {
    long record = 0;
    int first_column = 0;
    int last_column = 0;
    int item = 0;
    std::string text;   // the field as read (blanks kept)
    std::string reason; // e.g. "not a finite number"
};
const ReadFault& last_read_fault();

// The engines behind the templates below. Conversions between text and numbers never raise a
// floating-point trap: they run with the traps masked (a value that would overflow is a
// conversion failure or a field of asterisks, never a run-time error), and the caller's trap
// settings and exception flags are as they were afterwards.
int read_formatted(int unit, std::string_view format, IoList& list);
int write_formatted(int unit, std::string_view format, const OutList& list);
int read_formatted_text(std::string_view text, std::string_view format, IoList& list);
std::string format_text(std::string_view format, const OutList& list);
// As format_text, returning a status (0, or positive for a bad format or an item that does not
// match its descriptor, with last_error() set) instead of ending the run on such a fault.
int format_text_status(std::string_view format, const OutList& list, std::string& out);
int read_list_directed(int unit, IoList& list);
int read_list_directed_text(std::string_view text, IoList& list);
int write_list_directed(int unit, const OutList& list);
std::string list_directed_text(const OutList& list);
// Drops the parsed formats kept for reuse (tests; the cache holds no state that changes results).
void clear_format_cache();

// read(unit, "(3I8)", a, b, c): 0, IOSTAT_END, or a positive error status.
template <class... Args> int read(int unit, std::string_view format, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_formatted(unit, format, l);
}
template <class... Args> int write(int unit, std::string_view format, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return write_formatted(unit, format, l);
}
// Internal read from a text (records separated by '\n').
template <class... Args>
int read_text(std::string_view text, std::string_view format, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_formatted_text(text, format, l);
}
// Internal write: the records produced, separated by '\n'. A bad format or an item that does
// not match its descriptor is a fault of the program and ends the run (see format_text_status).
template <class... Args> std::string format(std::string_view fmt, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return format_text(fmt, l);
}
// List-directed (free-format) read and write.
template <class... Args> int read_list(int unit, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_list_directed(unit, l);
}
// List-directed read from a text (records separated by '\n'), e.g. a number on a command line.
template <class... Args> int read_list_text(std::string_view text, Args&&... args) {
    IoList l;
    (l.add(std::forward<Args>(args)), ...);
    return read_list_directed_text(text, l);
}
template <class... Args> int write_list(int unit, const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return write_list_directed(unit, l);
}
template <class... Args> std::string list_text(const Args&... args) {
    OutList l;
    (l.add(args), ...);
    return list_directed_text(l);
}

} // namespace rt
