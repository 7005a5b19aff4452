// The item lists of formatted and list-directed reads and writes: the targets a read stores
// into, the values a write takes, and the runs of consecutive values of arrays and buffers.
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

} // namespace rt
