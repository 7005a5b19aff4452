// Station-elevation lines: the intersection of two straight lines, the station intervals over
// which one line lies above another, and the upper or lower envelope of two lines.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"

#include <memory>
#include <vector>

inline constexpr int SE_MAX_POINTS = 750;   // points a station-elevation line holds
inline constexpr int CLIP_MAX_RANGES = 227; // intervals a clip-interval list holds

// A station-elevation line (a point set): stations non-decreasing, point i = (STA(i), ELEV(i)),
// N points in use.
struct SE_LINE {
    Fix1<Real, SE_MAX_POINTS> STA;
    Fix1<Real, SE_MAX_POINTS> ELEV;
    I4 N = 0;
};

// A clip-interval list: interval i runs from station FROM(i) to station TO(i); N in use.
// PRESENT tells whether the list is in use where a record keeps one (the routines here leave
// it as it is).
struct CLIP_LIST {
    Fix1<Real, CLIP_MAX_RANGES> FROM;
    Fix1<Real, CLIP_MAX_RANGES> TO;
    I4 N = 0;
    L4 PRESENT{};
};

// Intersection (XI, YI) of the unbounded line through points 1 and 2 with the one through
// points 3 and 4; both are UNSET for parallel lines, except that a vertical line gives the
// station its exact value.
void LINE_INT(Real X1, Real Y1, Real X2, Real Y2, Real X3, Real Y3, Real X4, Real Y4, Real& XI,
              Real& YI);
// The station intervals over which line A lies above line B (stretches where the lines coincide
// over two consecutive stations count as above). Both lines are expected to start at the same
// station. At most CLIP_MAX_RANGES intervals are kept.
void LINECLIP(const SE_LINE& A, const SE_LINE& B, CLIP_LIST& C);

// Copies of the part in use (the points or intervals up to N, N itself and PRESENT): every
// reader stops at the count, so what lies beyond it is never read.
void copy_in_use(const SE_LINE& from, SE_LINE& to);
void copy_in_use(const CLIP_LIST& from, CLIP_LIST& to);
// The clip-interval lists of a store of sections, indexed from 1 to size(). A list takes its
// memory only once it is filled: most sections have none, and a list that can hold its full
// count of intervals takes 3.6 KB. A list never filled reads as an empty one (N 0, not
// present).
class ClipStore {
public:
    // n empty lists.
    void assign(long n);
    long size() const { return static_cast<long>(lists_.size()); }
    const CLIP_LIST& operator()(long i) const;
    // List i, to be filled in place.
    CLIP_LIST& edit(long i);
    // List i becomes the part in use of c (nothing is kept for an empty list that is not
    // present).
    void put(long i, const CLIP_LIST& c);
    void set_present(long i, bool present);

private:
    std::vector<std::unique_ptr<CLIP_LIST>> lists_;
};

// The upper (UPPER true) or lower envelope of lines A and B, with their crossing points, into
// C (which may be A or B). Both lines are expected to start and end at the same stations. At
// most SE_MAX_POINTS points are kept.
void LINEHIGH(const SE_LINE& A, const SE_LINE& B, bool UPPER, SE_LINE& C);
