// Arrays indexed as the stores are specified: from 1 by default (or from a chosen lower
// bound), column-major in several dimensions, 0 meaning "none" in index fields.
//
// Every element access is checked when RUNTIME_BOUNDS_CHECK is defined (the default build):
// an index outside a store is a fault, reported with the bounds and ended at once.
#pragma once

#include "runtime/store_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rt {

// Never returns, so an element access can go on to index the store right after check_index without
// testing a result.
[[noreturn]] void bounds_failure(const char* what, long index, long lo, long hi);

// Blocks of SHARED_BLOCK_BYTES or more come from take_store_memory, smaller ones from
// std::allocator. Nothing records which source was used: the byte count alone decides, so allocate
// and deallocate must keep the same test.
template <class T> struct StoreAllocator {
    using value_type = T;
    StoreAllocator() = default;
    // Containers may rebind the allocator to another element type; there is no state to carry
    // over.
    template <class U> StoreAllocator(const StoreAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        // The store call is given a byte count and no alignment, so T may not need more than
        // STORE_ALIGNMENT.
        static_assert(alignof(T) <= STORE_ALIGNMENT);
        if (n * sizeof(T) >= SHARED_BLOCK_BYTES)
            return static_cast<T*>(take_store_memory(n * sizeof(T)));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        // The vector hands back the n it allocated with, so this picks the same source as allocate
        // did.
        if (n * sizeof(T) >= SHARED_BLOCK_BYTES)
            give_store_memory(p, n * sizeof(T));
        else
            std::allocator<T>{}.deallocate(p, n);
    }
    // Any instance may free what another allocated, which lets vectors of this type take over each
    // other's buffers on move.
    friend bool operator==(const StoreAllocator&, const StoreAllocator&) { return true; }
};

template <class T> using StoreVector = std::vector<T, StoreAllocator<T>>;

#ifdef RUNTIME_BOUNDS_CHECK
// Both bounds are inclusive. An empty store passes hi = lo - 1, so no index gets through: with
// 1:0, index 1 is above hi and index 0 below lo.
inline void check_index(const char* what, long i, long lo, long hi) {
    if (i < lo || i > hi) [[unlikely]]
        bounds_failure(what, i, lo, hi);
}
#else
// Without the macro the test vanishes, and callers must keep their indices in range themselves.
inline void check_index(const char*, long, long, long) {}
#endif

// One dimension, indices lo..hi (hi = lo - 1 when empty).
template <class T> class Array1 {
public:
    Array1() = default;
    explicit Array1(long n, const T& v = T()) { resize(n, v); }
    Array1(long lo, long hi, const T& v) { resize_bounds(lo, hi, v); }

    // Indices 1..n; contents are kept where they fit, new elements get v.
    void resize(long n, const T& v = T()) { resize_bounds(1, n, v); }
    // Contents are kept by position, not by index: after going from 1..3 to 0..2, the element that
    // was at 1 is found at 0.
    void resize_bounds(long lo, long hi, const T& v = T()) {
        lo_ = lo;
        // Any hi below lo gives zero elements, however far below it lies; ubound() then reports lo
        // - 1.
        d_.resize(hi >= lo ? static_cast<std::size_t>(hi - lo + 1) : 0, v);
    }
    // Discards contents: every element becomes v.
    void assign(long n, const T& v) {
        lo_ = 1;
        d_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, v);
    }
    // Discards contents: n value-initialised elements, made in place (a record of hundreds of
    // kilobytes given as the value would be built on the stack first, faulting its pages in).
    void assign(long n) {
        lo_ = 1;
        // Without the clear, resize would keep the old elements and value-initialise just the
        // added ones.
        d_.clear();
        d_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    // The lower bound stays, so ubound() becomes lo_ - 1.
    void clear() { d_.clear(); }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }

    T& operator()(long i) {
        check_index("array", i, lo_, ubound());
        return d_[static_cast<std::size_t>(i - lo_)];
    }
    const T& operator()(long i) const {
        check_index("array", i, lo_, ubound());
        return d_[static_cast<std::size_t>(i - lo_)];
    }

    long lbound() const { return lo_; }
    // Derived from the vector's size, so no stored upper bound can go stale: lo_ = 5 with 3
    // elements gives 5 + 3 - 1 = 7.
    long ubound() const { return lo_ + static_cast<long>(d_.size()) - 1; }
    long size() const { return static_cast<long>(d_.size()); }
    bool empty() const { return d_.empty(); }
    // An array sized to zero elements counts as not allocated, the same as one that was never
    // sized.
    bool allocated() const { return !d_.empty(); }

    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }
    auto begin() { return d_.begin(); }
    auto end() { return d_.end(); }
    auto begin() const { return d_.begin(); }
    auto end() const { return d_.end(); }
    // Resizing through this reference moves ubound() along, while lo_ stays as it was.
    StoreVector<T>& raw() { return d_; }
    const StoreVector<T>& raw() const { return d_; }

    // The lower bound is part of the value: equal contents at 1..3 and at 0..2 do not compare
    // equal.
    friend bool operator==(const Array1& a, const Array1& b) {
        return a.lo_ == b.lo_ && a.d_ == b.d_;
    }

private:
    StoreVector<T> d_;
    long lo_ = 1;
};

template <class T> using Vec1 = Array1<T>;

// Two dimensions, column-major (the first index runs fastest).
template <class T> class Mat2 {
public:
    Mat2() = default;
    Mat2(long n1, long n2, const T& v = T()) { resize(n1, n2, v); }

    // Indices 1..n1 x 1..n2; contents are discarded.
    void resize(long n1, long n2, const T& v = T()) { resize_bounds(1, n1, 1, n2, v); }
    // Old contents cannot stay in place here, because an element's position depends on n1_; assign
    // overwrites them all with v.
    void resize_bounds(long lo1, long hi1, long lo2, long hi2, const T& v = T()) {
        lo1_ = lo1;
        lo2_ = lo2;
        // Reversed bounds give extent 0, never a negative one, so the product below cannot turn
        // into a huge unsigned size.
        n1_ = hi1 >= lo1 ? hi1 - lo1 + 1 : 0;
        n2_ = hi2 >= lo2 ? hi2 - lo2 + 1 : 0;
        d_.assign(static_cast<std::size_t>(n1_ * n2_), v);
    }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }

    T& operator()(long i, long j) { return d_[offset(i, j)]; }
    const T& operator()(long i, long j) const { return d_[offset(i, j)]; }

    long extent1() const { return n1_; }
    long extent2() const { return n2_; }
    long lbound1() const { return lo1_; }
    long lbound2() const { return lo2_; }
    long ubound1() const { return lo1_ + n1_ - 1; }
    long ubound2() const { return lo2_ + n2_ - 1; }
    long size() const { return static_cast<long>(d_.size()); }
    // Start of column j: n1 contiguous elements.
    T* column(long j) { return &d_[offset(lo1_, j)]; }
    // The address goes through offset, so the checked build also stops here for a matrix without
    // rows, where lo1_ itself is out of range.
    const T* column(long j) const { return &d_[offset(lo1_, j)]; }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }

    // With equal n1_ above zero, equal element counts already imply equal n2_.
    friend bool operator==(const Mat2& a, const Mat2& b) {
        return a.lo1_ == b.lo1_ && a.lo2_ == b.lo2_ && a.n1_ == b.n1_ && a.d_ == b.d_;
    }

private:
    // The one place where both indices are checked and turned into a position. For 1..3 x 1..4,
    // element (2,3) lies at (3 - 1) * 3 + (2 - 1) = 7.
    std::size_t offset(long i, long j) const {
        check_index("matrix row", i, lo1_, lo1_ + n1_ - 1);
        check_index("matrix column", j, lo2_, lo2_ + n2_ - 1);
        return static_cast<std::size_t>((j - lo2_) * n1_ + (i - lo1_));
    }
    StoreVector<T> d_;
    long lo1_ = 1, lo2_ = 1, n1_ = 0, n2_ = 0;
};

// Three dimensions, column-major, indices from 1.
template <class T> class Mat3 {
public:
    Mat3() = default;
    Mat3(long n1, long n2, long n3, const T& v = T()) { resize(n1, n2, n3, v); }

    // Contents are discarded, and a negative extent counts as 0, which leaves the whole array
    // empty.
    void resize(long n1, long n2, long n3, const T& v = T()) {
        n1_ = n1 > 0 ? n1 : 0;
        n2_ = n2 > 0 ? n2 : 0;
        n3_ = n3 > 0 ? n3 : 0;
        d_.assign(static_cast<std::size_t>(n1_ * n2_ * n3_), v);
    }
    void fill(const T& v) { std::fill(d_.begin(), d_.end(), v); }

    T& operator()(long i, long j, long k) { return d_[offset(i, j, k)]; }
    const T& operator()(long i, long j, long k) const { return d_[offset(i, j, k)]; }

    long extent1() const { return n1_; }
    long extent2() const { return n2_; }
    long extent3() const { return n3_; }
    long size() const { return static_cast<long>(d_.size()); }
    T* data() { return d_.data(); }
    const T* data() const { return d_.data(); }

    friend bool operator==(const Mat3& a, const Mat3& b) {
        return a.n1_ == b.n1_ && a.n2_ == b.n2_ && a.d_ == b.d_;
    }

private:
    // The first index runs fastest, the third slowest. With n1_ = 2 and n2_ = 3, element (2,1,3)
    // lies at ((3 - 1) * 3 + 0) * 2 + 1 = 13.
    std::size_t offset(long i, long j, long k) const {
        check_index("array dimension 1", i, 1, n1_);
        check_index("array dimension 2", j, 1, n2_);
        check_index("array dimension 3", k, 1, n3_);
        return static_cast<std::size_t>(((k - 1) * n2_ + (j - 1)) * n1_ + (i - 1));
    }
    StoreVector<T> d_;
    long n1_ = 0, n2_ = 0, n3_ = 0;
};

// A fixed-size 1-based array for the fixed-length fields of records (copied by assignment).
template <class T, std::size_t N> struct Fix1 {
    // The elements lie inside the struct, so copying a record copies them; the braces
    // value-initialise them, which makes numbers zero.
    T v[N]{};
    T& operator()(long i) {
        check_index("record field", i, 1, static_cast<long>(N));
        return v[i - 1];
    }
    const T& operator()(long i) const {
        check_index("record field", i, 1, static_cast<long>(N));
        return v[i - 1];
    }
    static constexpr long size() { return static_cast<long>(N); }
    T* data() { return v; }
    const T* data() const { return v; }
    T* begin() { return v; }
    T* end() { return v + N; }
    const T* begin() const { return v; }
    const T* end() const { return v + N; }
    void fill(const T& x) {
        for (auto& e : v) e = x;
    }
    friend bool operator==(const Fix1& a, const Fix1& b) {
        // Needs just operator== of T, which is why the test is written as a negated equality.
        for (std::size_t i = 0; i < N; ++i)
            if (!(a.v[i] == b.v[i])) return false;
        return true;
    }
};

// Fixed-size 2-dimensional field of a record, column-major, indices from 1.
template <class T, std::size_t N1, std::size_t N2> struct Fix2 {
    // One flat array instead of nested ones, so data() gives all N1 * N2 elements in column order.
    T v[N1 * N2]{};
    T& operator()(long i, long j) { return v[offset(i, j)]; }
    const T& operator()(long i, long j) const { return v[offset(i, j)]; }
    static constexpr long extent1() { return static_cast<long>(N1); }
    static constexpr long extent2() { return static_cast<long>(N2); }
    T* data() { return v; }
    const T* data() const { return v; }
    void fill(const T& x) {
        for (auto& e : v) e = x;
    }

private:
    // Static because the extents are template parameters. With N1 = 4, element (1,2) lies at (2 -
    // 1) * 4 + 0 = 4, right after the first column.
    static std::size_t offset(long i, long j) {
        check_index("record field row", i, 1, static_cast<long>(N1));
        check_index("record field column", j, 1, static_cast<long>(N2));
        return static_cast<std::size_t>((j - 1) * static_cast<long>(N1) + (i - 1));
    }
};

} // namespace rt

using rt::Array1;
using rt::Fix1;
using rt::Fix2;
using rt::Mat2;
using rt::Mat3;
using rt::Vec1;
