// A 1-based view of consecutive elements: how a routine takes an array argument that its caller
// may hold as a record field (Fix1, Fix2), a store (Vec1, Mat2, Mat3), a part of one, or a plain
// pointer. Element 1 of the view is the first element passed.
//
// A view made from a store or a record field knows its extent, and every access is checked
// against it (when RUNTIME_BOUNDS_CHECK is defined), so a count larger than the array passed is
// reported instead of reading or writing past it. A view made from a bare pointer has no
// extent; only the routine's own count bounds it.
#pragma once

#include "runtime/array.hpp"

#include <climits>
#include <cstddef>
#include <type_traits>

namespace rt {

template <class T> class Span1 {
public:
    using value_type = std::remove_const_t<T>;
    static constexpr long UNKNOWN = -1;

    Span1() = default;
    Span1(T* first) : p_(first) {}
    Span1(T* first, long count) : p_(first), n_(count < 0 ? 0 : count) {}

    template <std::size_t N> Span1(Fix1<value_type, N>& a) : p_(a.data()), n_(long(N)) {}
    template <std::size_t N>
    requires std::is_const_v<T> Span1(const Fix1<value_type, N>& a) : p_(a.data()), n_(long(N)) {}

    template <std::size_t N1, std::size_t N2>
    Span1(Fix2<value_type, N1, N2>& a) : p_(a.data()), n_(long(N1 * N2)) {}
    template <std::size_t N1, std::size_t N2>
    requires std::is_const_v<T> Span1(const Fix2<value_type, N1, N2>& a)
        : p_(a.data()), n_(long(N1 * N2)) {}

    // Stores are viewed from their first element, whatever their lower bound; matrices
    // column by column, the first index fastest.
    Span1(Array1<value_type>& a) : p_(a.data()), n_(a.size()) {}
    Span1(const Array1<value_type>& a) requires std::is_const_v<T> : p_(a.data()), n_(a.size()) {}
    Span1(Mat2<value_type>& a) : p_(a.data()), n_(a.size()) {}
    Span1(const Mat2<value_type>& a) requires std::is_const_v<T> : p_(a.data()), n_(a.size()) {}
    Span1(Mat3<value_type>& a) : p_(a.data()), n_(a.size()) {}
    Span1(const Mat3<value_type>& a) requires std::is_const_v<T> : p_(a.data()), n_(a.size()) {}

    // A writable view passes where a read-only one is expected.
    template <class U>
    requires(std::is_const_v<T>&& std::is_same_v<U, value_type>) Span1(const Span1<U>& s)
        : p_(s.data()), n_(s.extent()) {}

    T& operator()(long i) const {
        check_index("array argument", i, 1, n_ != UNKNOWN ? n_ : LONG_MAX);
        return p_[i - 1];
    }

    // Elements first .. first+count-1 of this view, as a view of their own.
    Span1 sub(long first, long count) const {
        if (n_ != UNKNOWN && count > 0) {
            check_index("array argument", first, 1, n_);
            check_index("array argument", first + count - 1, 1, n_);
        }
        return Span1(p_ + (first - 1), count);
    }

    T* data() const { return p_; }
    // Number of elements the view may reach, or UNKNOWN for a bare pointer.
    long extent() const { return n_; }

private:
    T* p_ = nullptr;
    long n_ = UNKNOWN;
};

// Elements first .. first+count-1 of a store or record field, checked against its bounds.
template <class T> Span1<T> slice(Array1<T>& a, long first, long count) {
    if (count > 0) {
        check_index("array slice", first, a.lbound(), a.ubound());
        check_index("array slice", first + count - 1, a.lbound(), a.ubound());
        return Span1<T>(&a(first), count);
    }
    return Span1<T>(a.data(), 0);
}
template <class T> Span1<const T> slice(const Array1<T>& a, long first, long count) {
    if (count > 0) {
        check_index("array slice", first, a.lbound(), a.ubound());
        check_index("array slice", first + count - 1, a.lbound(), a.ubound());
        return Span1<const T>(&a(first), count);
    }
    return Span1<const T>(a.data(), 0);
}
template <class T, std::size_t N> Span1<T> slice(Fix1<T, N>& a, long first, long count) {
    return Span1<T>(a).sub(first, count);
}
template <class T, std::size_t N>
Span1<const T> slice(const Fix1<T, N>& a, long first, long count) {
    return Span1<const T>(a).sub(first, count);
}

} // namespace rt

using rt::Span1;
