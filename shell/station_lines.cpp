#include "shell/station_lines.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Elevation at station s on the segment from point i-1 to point i of a line whose elevations
// are taken times `sign` (-1 turns a lower envelope into an upper one): linear, extrapolated
// beyond the segment; the higher end where the segment has no positive width.
Real segment_elevation(const SE_LINE& line, I4 i, Real s, Real sign) {
    const Real x1 = line.STA(i - 1), x2 = line.STA(i);
    const Real z1 = sign * line.ELEV(i - 1), z2 = sign * line.ELEV(i);
    if (x2 - x1 > 0) return z1 + (z2 - z1) / (x2 - x1) * (s - x1);
    return std::max(z1, z2);
}

// Two lines walked together in station order. Each step stands at the lower of the two current
// vertices (both when they share a station) and knows both lines' elevations there; the line
// whose vertex it is advances afterwards. The point indexes start at 2, so the step always
// covers the segments ending at the current vertices; a line that is to advance from its last
// point is exhausted instead.
struct MergedWalk {
    const SE_LINE& a;
    const SE_LINE& b;
    Real sign;
    I4 i = 2, j = 2;
    bool a_done = false, b_done = false;
    // The step: its station, both elevations, and whose vertex it stands on.
    Real s = 0, ea = 0, eb = 0;
    bool on_a = false, on_b = false;

    MergedWalk(const SE_LINE& line_a, const SE_LINE& line_b, Real elevation_sign)
        : a(line_a), b(line_b), sign(elevation_sign) {}

    // Which vertices the next step stands on (without taking it).
    void choose() {
        const Real xa = a.STA(i), xb = b.STA(j);
        on_a = !(xb < xa);
        on_b = !(xa < xb);
    }

    void take() {
        if (on_a && !on_b) {
            s = a.STA(i);
            ea = sign * a.ELEV(i);
            eb = segment_elevation(b, j, s, sign);
        } else if (on_b && !on_a) {
            s = b.STA(j);
            eb = sign * b.ELEV(j);
            ea = segment_elevation(a, i, s, sign);
        } else {
            s = a.STA(i);
            ea = sign * a.ELEV(i);
            eb = sign * b.ELEV(j);
        }
    }

    // Intersection of the lines through the two current segments (UNSET when parallel).
    void crossing(Real& xi, Real& yi) const {
        LINE_INT(a.STA(i - 1), sign * a.ELEV(i - 1), a.STA(i), sign * a.ELEV(i), b.STA(j - 1),
                 sign * b.ELEV(j - 1), b.STA(j), sign * b.ELEV(j), xi, yi);
    }

    // Advances the lines the step stood on; false when one of them was at its last point.
    bool advance() {
        bool past_end = false;
        if (on_a) {
            if (i >= a.N) {
                a_done = true;
                past_end = true;
            } else {
                ++i;
            }
        }
        if (on_b) {
            if (j >= b.N) {
                b_done = true;
                past_end = true;
            } else {
                ++j;
            }
        }
        return !past_end;
    }
};

enum class Relation { a_higher, b_higher, equal };

// A point list being built with a fixed capacity: appends beyond it are dropped.
struct PointList {
    SE_LINE& line;
    bool append(Real x, Real y) {
        if (line.N >= SE_MAX_POINTS) return false;
        ++line.N;
        line.STA(line.N) = x;
        line.ELEV(line.N) = y;
        return true;
    }
    // Drops the last point when it repeats the one before it.
    void drop_repeated() {
        const I4 n = line.N;
        if (n >= 2 && line.STA(n) == line.STA(n - 1) && line.ELEV(n) == line.ELEV(n - 1)) --line.N;
    }
};

} // namespace

void LINE_INT(Real X1, Real Y1, Real X2, Real Y2, Real X3, Real Y3, Real X4, Real Y4, Real& XI,
              Real& YI) {
    const Real a1 = Y1 - Y2, b1 = X2 - X1, c1 = a1 * X1 + b1 * Y1;
    const Real a2 = Y3 - Y4, b2 = X4 - X3, c2 = a2 * X3 + b2 * Y3;
    const Real d = a1 * b2 - b1 * a2;
    if (d == 0) {
        XI = UNSET;
        YI = UNSET;
    } else {
        XI = (c1 * b2 - b1 * c2) / d;
        YI = (a1 * c2 - c1 * a2) / d;
    }
    // A vertical line gives the intersection its exact station.
    if (X1 == X2)
        XI = X1;
    else if (X3 == X4)
        XI = X3;
}

void copy_in_use(const SE_LINE& from, SE_LINE& to) {
    const auto n = static_cast<std::size_t>(std::clamp(static_cast<int>(from.N), 0, SE_MAX_POINTS));
    std::copy_n(from.STA.data(), n, to.STA.data());
    std::copy_n(from.ELEV.data(), n, to.ELEV.data());
    to.N = from.N;
}

void copy_in_use(const CLIP_LIST& from, CLIP_LIST& to) {
    const auto n =
        static_cast<std::size_t>(std::clamp(static_cast<int>(from.N), 0, CLIP_MAX_RANGES));
    std::copy_n(from.FROM.data(), n, to.FROM.data());
    std::copy_n(from.TO.data(), n, to.TO.data());
    to.N = from.N;
    to.PRESENT = from.PRESENT;
}

void ClipStore::assign(long n) {
    lists_.clear();
    lists_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

const CLIP_LIST& ClipStore::operator()(long i) const {
    static const CLIP_LIST empty{};
    rt::check_index("clip-list store", i, 1, size());
    const CLIP_LIST* list = lists_[static_cast<std::size_t>(i - 1)].get();
    return list ? *list : empty;
}

CLIP_LIST& ClipStore::edit(long i) {
    rt::check_index("clip-list store", i, 1, size());
    std::unique_ptr<CLIP_LIST>& list = lists_[static_cast<std::size_t>(i - 1)];
    if (!list) list = std::make_unique<CLIP_LIST>();
    return *list;
}

void ClipStore::put(long i, const CLIP_LIST& c) {
    rt::check_index("clip-list store", i, 1, size());
    if (c.N == 0 && !bool(c.PRESENT)) {
        lists_[static_cast<std::size_t>(i - 1)].reset();
        return;
    }
    copy_in_use(c, edit(i));
}

void ClipStore::set_present(long i, bool present) {
    rt::check_index("clip-list store", i, 1, size());
    if (!present && !lists_[static_cast<std::size_t>(i - 1)]) return; // already an absent list
    edit(i).PRESENT = present;
}

void LINECLIP(const SE_LINE& A, const SE_LINE& B, CLIP_LIST& C) {
    C.N = 0;
    if (A.N < 2 || B.N < 2) return; // no segment to compare

    Relation r = Relation::equal;
    bool open = false;
    I4 m = 0;
    if (A.ELEV(1) > B.ELEV(1)) {
        r = Relation::a_higher;
        m = 1;
        C.FROM(1) = A.STA(1);
        open = true;
    } else if (A.ELEV(1) < B.ELEV(1)) {
        r = Relation::b_higher;
    }
    Real p = A.STA(1); // station of the previous step

    MergedWalk walk(A, B, 1);
    // The station where the lines cross between the previous step and this one. Parallel
    // segments have no crossing; the relation then changed at the previous station.
    auto crossing_station = [&]() {
        Real xi = 0, yi = 0;
        walk.crossing(xi, yi);
        if (!below_unset(xi)) return p;
        return std::min(std::max(xi, p), walk.s);
    };
    for (;;) {
        walk.choose();
        walk.take();
        if (walk.ea > walk.eb) {
            if ((r == Relation::equal && !open) || r == Relation::b_higher) {
                if (m >= CLIP_MAX_RANGES) break; // the list is full: keep what fits
                const Real from = (r == Relation::b_higher) ? crossing_station() : p;
                C.FROM(++m) = from;
            }
            r = Relation::a_higher;
            open = true;
        } else if (walk.eb > walk.ea) {
            if (r == Relation::equal && open) {
                C.TO(m) = p;
            } else if (r == Relation::a_higher) {
                C.TO(m) = crossing_station();
            }
            r = Relation::b_higher;
            open = false;
        } else {
            // Lines that coincide over two consecutive stations count as A above B.
            if (r == Relation::equal && !open) {
                if (m >= CLIP_MAX_RANGES) break;
                C.FROM(++m) = p;
                open = true;
            }
            r = Relation::equal;
        }
        p = walk.s;
        if (!walk.advance()) break;
    }
    if (open) C.TO(m) = A.STA(A.N);
    C.N = m;
}

void LINEHIGH(const SE_LINE& A, const SE_LINE& B, bool UPPER, SE_LINE& C) {
    if (A.N < 2 || B.N < 2) {
        // Without a segment on each line there is nothing to merge: the longer line stands.
        const SE_LINE& only = (A.N >= B.N) ? A : B;
        if (&only != &C) {
            for (I4 k = 1; k <= only.N; ++k) {
                C.STA(k) = only.STA(k);
                C.ELEV(k) = only.ELEV(k);
            }
            C.N = only.N;
        }
        return;
    }
    // The lower envelope is the upper envelope of the lines turned upside down.
    const Real sign = UPPER ? 1 : -1;

    // Built apart from C, so that C may be one of the two lines.
    SE_LINE env;
    PointList out{env};
    Relation r = Relation::equal;
    const Real ya1 = sign * A.ELEV(1), yb1 = sign * B.ELEV(1);
    if (ya1 > yb1) {
        r = Relation::a_higher;
        out.append(A.STA(1), ya1);
    } else if (ya1 < yb1) {
        r = Relation::b_higher;
        out.append(B.STA(1), yb1);
    } else {
        out.append(A.STA(1), ya1);
    }

    // Appends the crossing of the current segments, or the given vertex when they are parallel,
    // and drops it again when it adds nothing to the point before it.
    MergedWalk walk(A, B, sign);
    auto append_crossing = [&](Real vx, Real vy) {
        Real xi = 0, yi = 0;
        walk.crossing(xi, yi);
        if (is_unset(yi)) {
            xi = vx;
            yi = vy;
        }
        if (out.append(xi, yi)) {
            const I4 n = env.N;
            if (n >= 2 && !(env.STA(n) > env.STA(n - 1)) && env.ELEV(n) == env.ELEV(n - 1)) --env.N;
        }
    };

    for (;;) {
        // Both lines ended; or one ended and every vertex left on the other lies beyond its
        // end (lines that end on different stations), where a step would only repeat it.
        if (walk.a_done && walk.b_done) break;
        walk.choose();
        if ((walk.a_done && !walk.on_b) || (walk.b_done && !walk.on_a)) break;
        walk.take();
        if (walk.ea > walk.eb) {
            if (r == Relation::b_higher) append_crossing(A.STA(walk.i), sign * A.ELEV(walk.i));
            r = Relation::a_higher;
            if (walk.on_a) out.append(walk.s, walk.ea);
        } else if (walk.eb > walk.ea) {
            if (r == Relation::a_higher) append_crossing(B.STA(walk.j), sign * B.ELEV(walk.j));
            r = Relation::b_higher;
            if (walk.on_b) out.append(walk.s, walk.eb);
        } else {
            out.append(walk.s, walk.ea);
            r = Relation::equal;
        }
        out.drop_repeated();
        walk.advance();
    }

    for (I4 k = 1; k <= env.N; ++k) {
        C.STA(k) = env.STA(k);
        C.ELEV(k) = sign * env.ELEV(k);
    }
    C.N = env.N;
}
