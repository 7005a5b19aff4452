/*
 * Keeps the two slice tables of a section result, property and conveyance, in ascending order
 * while slices are split, merged or joined. Splits shift the later rows up and copy the split row,
 * so they come before the sums per slice are computed. For several ground lines, K_BOT_RD and
 * P_BOT_RD first lay out the joined slices, and K_ADD and P_ADD then reset their sums and fill
 * them from the lines. The work copy and the overflow flag are shared by all results, so a refusal
 * is not tied to one of them.
 */
#include "xsection/slice_lists.hpp"

#include "runtime/module_store.hpp"
#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>

namespace MOD_SLICES {
namespace {
// Work copy of a conveyance-slice list while the channel is made one slice, and the boundary
// merge of two lists: module storage so that no call allocates.
struct Work {
    Fix1<Real, SLICE_MAX> xl{}, xr{}, a{}, wp{}, k{};
    I4 n = 0;
    // Each list of n slices brings n + 1 boundaries, so two full lists need 2 * SLICE_MAX + 2
    // places.
    Fix1<Real, 2 * SLICE_MAX + 2> bounds{};
    bool refused = false; // what overflow() gives
};
rt::LazyModuleStore<Work> work;
} // namespace
// Returned by reference so that the caller can clear it; the code here only ever sets it, and a
// refusal stays visible through later successful splits.
bool& overflow() {
    return work().refused;
}
} // namespace MOD_SLICES

namespace {

// Moves property slice I to place J with all its columns.
void move_property_slice(XS_RESULT& r, I4 i, I4 j) {
    // A column added to the table has to be copied here and in copy_property_slice, or its values
    // stay behind with the wrong slice.
    r.XL(j) = r.XL(i);
    r.XR(j) = r.XR(i);
    r.A_EFF(j) = r.A_EFF(i);
    r.A_TOT(j) = r.A_TOT(i);
    r.WP_EFF(j) = r.WP_EFF(i);
    r.WP_TOT(j) = r.WP_TOT(i);
    r.M_EFF(j) = r.M_EFF(i);
    r.M_TOT(j) = r.M_TOT(i);
    r.ELEV_INEFF(j) = r.ELEV_INEFF(i);
    r.MARK(j) = r.MARK(i);
    r.MARK2(j) = r.MARK2(i);
    r.INEFF(j) = r.INEFF(i);
    r.INEFF_ALL(j) = r.INEFF_ALL(i);
    r.INEFF_ABOVE(j) = r.INEFF_ABOVE(i);
}

void move_conveyance_slice(XS_RESULT& r, I4 i, I4 j) {
    r.CS_XL(j) = r.CS_XL(i);
    r.CS_XR(j) = r.CS_XR(i);
    r.CS_A(j) = r.CS_A(i);
    r.CS_WP(j) = r.CS_WP(i);
    r.CS_K(j) = r.CS_K(i);
}

// Copies property slice I of SRC to place J of DST.
void copy_property_slice(const XS_RESULT& s, I4 i, XS_RESULT& d, I4 j) {
    d.XL(j) = s.XL(i);
    d.XR(j) = s.XR(i);
    d.A_EFF(j) = s.A_EFF(i);
    d.A_TOT(j) = s.A_TOT(i);
    d.WP_EFF(j) = s.WP_EFF(i);
    d.WP_TOT(j) = s.WP_TOT(i);
    d.M_EFF(j) = s.M_EFF(i);
    d.M_TOT(j) = s.M_TOT(i);
    d.ELEV_INEFF(j) = s.ELEV_INEFF(i);
    d.MARK(j) = s.MARK(i);
    d.MARK2(j) = s.MARK2(i);
    d.INEFF(j) = s.INEFF(i);
    d.INEFF_ALL(j) = s.INEFF_ALL(i);
    d.INEFF_ABOVE(j) = s.INEFF_ABOVE(i);
}

// The slice K whose right station is the first at or right of X, the next one when X equals
// that right station exactly.
I4 slice_at(Span1<const Real> xr, I4 n, Real x) {
    I4 k = 1;
    bool exact = false;
    FINDCT(xr, n, x, k, exact);
    // A station on a right end belongs to the slice that starts there, so the callers' test for a
    // left end below the station fails and no zero-width piece is cut. A result above n means no
    // slice ends right of X.
    if (exact) ++k;
    return k;
}

// Is X a left or right station of a conveyance slice?
bool conveyance_boundary(const XS_RESULT& r, Real x) {
    I4 k = 1;
    bool exact = false;
    FINDCT(r.CS_XL, r.CS_N, x, k, exact);
    if (exact) return true;
    // Both tables are searched because a slice next to a gap has an end that is no other slice's
    // start.
    k = 1;
    FINDCT(r.CS_XR, r.CS_N, x, k, exact);
    return exact;
}

} // namespace

bool NEW_SL(XS_RESULT& res, I4 I, Real X) {
    if (res.PS_N >= SLICE_MAX) {
        MOD_SLICES::overflow() = true;
        return false;
    }
    // From the top down, so that each row is read before it is overwritten.
    for (I4 j = res.PS_N; j >= I; --j) move_property_slice(res, j, j + 1);
    // Both halves keep the full sums of the old slice; only the stations differ. X may equal an
    // end of the slice, which gives a zero-width slice; PS_VRT relies on this.
    res.XR(I) = X;
    res.XL(I + 1) = X;
    ++res.PS_N;
    return true;
}

bool NEWKSL(XS_RESULT& res, I4 I, Real X) {
    if (res.CS_N >= SLICE_MAX) {
        MOD_SLICES::overflow() = true;
        return false;
    }
    for (I4 j = res.CS_N; j >= I; --j) move_conveyance_slice(res, j, j + 1);
    res.CS_XR(I) = X;
    res.CS_XL(I + 1) = X;
    ++res.CS_N;
    return true;
}

void K_CH_BR(XS_RESULT& res, Real B1, Real B2) {
    // The rows right of the channel are written back from this copy, because the rebuilt list may
    // overwrite them before they are read.
    auto& w = MOD_SLICES::work();
    w.n = res.CS_N;
    for (I4 j = 1; j <= w.n; ++j) {
        w.xl(j) = res.CS_XL(j);
        w.xr(j) = res.CS_XR(j);
        w.a(j) = res.CS_A(j);
        w.wp(j) = res.CS_WP(j);
        w.k(j) = res.CS_K(j);
    }
    I4 i = slice_at(res.CS_XR, res.CS_N, B1);
    if (i > res.CS_N) return;
    // The channel lies entirely in a gap between slices, so there is nothing to merge.
    if (res.CS_XL(i) >= B2) return;
    if (res.CS_XL(i) == B1 && res.CS_XR(i) == B2) return;
    if (res.CS_XL(i) < B1) {
        if (!NEWKSL(res, i, B1)) return;
        ++i;
    }
    res.CS_XL(i) = B1;
    res.CS_XR(i) = B2;
    I4 n = i;
    // The tail restarts at the first old slice ending right of B2. Slices 0-10, 10-20, 20-30,
    // 30-50 with banks 15 and 40 become 0-10, 10-15, 15-40, 40-50: the split at 15 makes slice 3
    // the channel, and old slice 4 is cut to start at 40.
    const I4 first = slice_at(w.xr, w.n, B2);
    for (I4 j = first; j <= w.n; ++j) {
        ++n;
        res.CS_XL(n) = w.xl(j);
        res.CS_XR(n) = w.xr(j);
        res.CS_A(n) = w.a(j);
        res.CS_WP(n) = w.wp(j);
        res.CS_K(n) = w.k(j);
        if (j == first) res.CS_XL(n) = std::max(res.CS_XL(n), B2);
    }
    res.CS_N = n;
}

void K_MAN_BR(const XS_WORK& xs, XS_RESULT& res, Real X1, Real X2, bool INSIDE) {
    if (xs.NN < 2) return;
    for (I4 j = 1; j <= xs.NN; ++j) {
        const Real s = xs.STA_N(j);
        const bool qualifies = INSIDE ? (s > X1 && s < X2) : (s < X1 || s > X2);
        if (!qualifies) continue;
        const I4 k = slice_at(res.CS_XR, res.CS_N, s);
        // With the n stations in ascending order, the later ones lie beyond the last slice as
        // well.
        if (k > res.CS_N) break;
        if (res.CS_XL(k) < s) NEWKSL(res, k, s);
    }
}

void P_MAN_BR(const XS_WORK& xs, XS_RESULT& res, Real X1, Real X2) {
    if (xs.NN < 2) return;
    for (I4 j = 1; j <= xs.NN; ++j) {
        const Real s = xs.STA_N(j);
        if (!(s > X1 && s < X2)) continue;
        const I4 k = slice_at(res.XR, res.PS_N, s);
        if (k > res.PS_N) break;
        // A station in a gap or at a slice's left end fails this test and needs no split.
        if (res.XL(k) < s) NEW_SL(res, k, s);
    }
}

bool PS_VRT_C(Real WS, const SE_LINE& ps, XS_RESULT& res, I4 A, bool LEFT_END) {
    const Real x = LEFT_END ? res.XL(A) : res.XR(A);
    I4 k = 1;
    Real xn, z_low, zn;
    bool exact = false;
    SEINTR(ps, x, k, xn, z_low, zn, exact);
    // A wall: the matched point is not the last one and the next point stands at the same
    // station with another elevation.
    if (!exact || k > ps.N) return false;
    if (!(xn == x && zn != z_low)) return false;
    // A wall where a conveyance slice already begins or ends is not isolated.
    if (conveyance_boundary(res, x)) return false;
    I4 kr = k;
    Real z_high;
    SEINTR_R(ps, x, kr, xn, z_high, zn, exact);
    // The two searches give the wall's first and last point in station order, so either may be the
    // higher one.
    const Real lo = std::min(z_low, z_high), hi = std::max(z_low, z_high);
    // The surface has to meet the wall above its foot and not above its top: for a wall from 5 to
    // 9, WS = 9 counts, while 5 and 9.5 do not.
    if (!(WS > lo && WS <= hi)) return false;
    if (LEFT_END) {
        // A slice touching this end means water on both sides, so the wall does not bound the
        // wetted part here.
        if (A > 1 && !(x > res.XR(A - 1))) return false;
        res.MARK(A) = true;
        res.MARK2(A) = true;
    } else {
        if (A < res.PS_N && !(res.XL(A + 1) > x)) return false;
        res.MARK(A) = true;
    }
    return true;
}

void PS_VRT(Real WS, const SE_LINE& ps, XS_RESULT& res) {
    for (I4 a = 1; a <= res.PS_N; ++a) {
        res.MARK(a) = false;
        res.MARK2(a) = false;
        if (res.XL(a) == res.XR(a)) {
            res.MARK(a) = true;
            I4 k = 1;
            Real xn, z, zn;
            bool exact = false;
            SEINTR(ps, res.XL(a), k, xn, z, zn, exact);
            // Set where the ground drops in the direction of increasing station, which agrees with
            // the mark given to a wall at a slice's left end.
            res.MARK2(a) = !is_unset(zn) && z > zn;
            continue;
        }
        if (PS_VRT_C(WS, ps, res, a, true)) {
            // A zero-width slice at the left station carries the marks; the rest loses them.
            if (NEW_SL(res, a, res.XL(a))) {
                // The split copied the marks to the full-width slice as well; step on to it and
                // clear them there.
                ++a;
                res.MARK(a) = false;
                res.MARK2(a) = false;
            } else {
                res.MARK(a) = false;
                res.MARK2(a) = false;
            }
        }
        if (PS_VRT_C(WS, ps, res, a, false)) {
            // At the right end the wall becomes the second slice of the split, so the marks are
            // cleared first and set again on the new slice. If the split is refused, the
            // full-width slice stays unmarked.
            res.MARK(a) = false;
            res.MARK2(a) = false;
            if (NEW_SL(res, a, res.XR(a))) {
                ++a;
                res.MARK(a) = true;
                res.MARK2(a) = false;
            }
        }
    }
}

// The two flags are only ever set to true, so the caller has to clear them beforehand.
void PS_LID(const SE_LINE& lid, XS_RESULT& res, bool& NOT_AT_WALL, bool& AT_WALL) {
    if (res.PS_N < 1 || res.XR(1) != res.XL(1)) {
        NOT_AT_WALL = true;
        return;
    }
    AT_WALL = true;
    res.MARK(1) = true;
    const Real x = res.XL(1);
    I4 k1 = 1, k2 = 1;
    Real xn, z, zn;
    bool e1 = false, e2 = false;
    SEINTR(lid, x, k1, xn, z, zn, e1);
    SEINTR_R(lid, x, k2, xn, z, zn, e2);
    const bool vertical = e1 && e2 && k1 != k2;
    // Two different lid points at x mean a vertical lid segment. The whole table is filled,
    // including places beyond PS_N.
    for (I4 i = 1; i <= SLICE_MAX; ++i) res.MARK2(i) = vertical;
}

void K_BOT_RD(const XS_RESULT& A, const XS_RESULT& B, XS_RESULT& JOINED) {
    const I4 na = A.CS_N, nb = B.CS_N;
    if (na < 1 || nb < 1) {
        const XS_RESULT& only = na >= 1 ? A : B;
        JOINED.CS_N = only.CS_N;
        for (I4 j = 1; j <= only.CS_N; ++j) {
            JOINED.CS_XL(j) = only.CS_XL(j);
            JOINED.CS_XR(j) = only.CS_XR(j);
        }
        return;
    }
    // Only the outer extents are compared, and lists that merely touch count as separate.
    const bool overlap = A.CS_XL(1) < B.CS_XR(nb) && B.CS_XL(1) < A.CS_XR(na);
    if (!overlap) {
        const XS_RESULT& left = A.CS_XL(1) <= B.CS_XL(1) ? A : B;
        const XS_RESULT& right = &left == &A ? B : A;
        I4 n = 0;
        for (const XS_RESULT* r : {&left, &right})
            for (I4 j = 1; j <= r->CS_N && n < SLICE_MAX; ++j) {
                ++n;
                JOINED.CS_XL(n) = r->CS_XL(j);
                JOINED.CS_XR(n) = r->CS_XR(j);
            }
        JOINED.CS_N = n;
        return;
    }
    // Merge the two ascending boundary sequences (left stations, then the last right station).
    auto& b = MOD_SLICES::work().bounds;
    I4 nbnd = 0;
    auto boundary = [](const XS_RESULT& r, I4 j) {
        // Past its last boundary a list yields UNSET, which has to exceed every station so that
        // the minimum takes the other list.
        return j <= r.CS_N ? r.CS_XL(j) : (j == r.CS_N + 1 ? r.CS_XR(r.CS_N) : UNSET);
    };
    I4 ia = 1, ib = 1;
    while (ia <= na + 1 || ib <= nb + 1) {
        const Real xa = boundary(A, ia), xb = boundary(B, ib);
        const Real x = std::min(xa, xb);
        if (xa == x) ++ia;
        if (xb == x) ++ib;
        // A boundary common to both lists is kept once. Slices 0-10, 10-30 merged with 10-20 give
        // boundaries 0, 10, 20, 30 and so three slices.
        if (nbnd == 0 || x > b(nbnd)) b(++nbnd) = x;
    }
    I4 n = 0;
    for (I4 j = 1; j < nbnd && n < SLICE_MAX; ++j) {
        ++n;
        JOINED.CS_XL(n) = b(j);
        JOINED.CS_XR(n) = b(j + 1);
    }
    if (nbnd - 1 > SLICE_MAX) MOD_SLICES::overflow() = true;
    JOINED.CS_N = n;
}

// Where the lists overlap, A's slices are kept uncut and B supplies only what lies outside A's
// extent. JOINED must be a separate record, since B's slices can land on places of A that are
// still to be read.
void P_BOT_RD(const XS_RESULT& A, const XS_RESULT& B, XS_RESULT& JOINED) {
    const I4 na = A.PS_N, nb = B.PS_N;
    I4 n = 0;
    auto append = [&](const XS_RESULT& s, I4 i) {
        if (n >= SLICE_MAX) {
            MOD_SLICES::overflow() = true;
            return false;
        }
        copy_property_slice(s, i, JOINED, ++n);
        return true;
    };
    if (na < 1 || nb < 1) {
        const XS_RESULT& only = na >= 1 ? A : B;
        for (I4 j = 1; j <= only.PS_N; ++j) append(only, j);
        note_slice_marks(JOINED);
        JOINED.PS_N = n;
        return;
    }
    const Real a_first = A.XL(1), a_last = A.XR(na);
    const bool overlap = a_first < B.XR(nb) && B.XL(1) < a_last;
    if (!overlap) {
        const XS_RESULT& left = a_first <= B.XL(1) ? A : B;
        const XS_RESULT& right = &left == &A ? B : A;
        for (I4 j = 1; j <= left.PS_N; ++j) append(left, j);
        for (I4 j = 1; j <= right.PS_N; ++j) append(right, j);
        note_slice_marks(JOINED);
        JOINED.PS_N = n;
        return;
    }
    // B's slices left of A's first station, cut there.
    if (B.XL(1) < a_first) {
        for (I4 j = 1; j <= nb; ++j) {
            if (B.XL(j) >= a_first) break;
            if (!append(B, j)) break;
            // With A from 10 to 30 and B as 0-15 and 15-40, B gives 0-10 here and 30-40 after A.
            // The cut slices still carry B's full sums until P_ADD resets the effective ones.
            JOINED.XR(n) = std::min(JOINED.XR(n), a_first);
        }
    }
    for (I4 j = 1; j <= na; ++j) append(A, j);
    // B's slices right of A's last station, the straddling one starting there.
    if (B.XR(nb) > a_last) {
        I4 k = 1;
        bool exact = false;
        FINDCT(B.XR, nb, a_last, k, exact);
        if (exact) ++k;
        for (I4 j = k; j <= nb; ++j) {
            if (!append(B, j)) break;
            JOINED.XL(n) = std::max(JOINED.XL(n), a_last);
        }
    }
    note_slice_marks(JOINED);
    JOINED.PS_N = n;
}

namespace {
// The joined slice of X: the first whose right station is at or right of X.
I4 joined_slice(Span1<const Real> xr, I4 n, Real x) {
    I4 k = 1;
    bool exact = false;
    FINDCT(xr, n, x, k, exact);
    return k;
}
} // namespace

void K_ADD(const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3, const bool USE[3],
           XS_RESULT& JOINED) {
    for (I4 j = 1; j <= JOINED.CS_N; ++j) JOINED.CS_A(j) = JOINED.CS_WP(j) = 0;
    const XS_RESULT* lines[3] = {&L1, &L2, &L3};
    for (int k = 0; k < 3; ++k) {
        if (!USE[k]) continue;
        const XS_RESULT& r = *lines[k];
        // Index 1 is the second line, whose area is taken away; its perimeter is still added, as
        // it is for the other lines.
        const Real sign = k == 1 ? Real(-1) : Real(1);
        for (I4 i = 1; i <= r.CS_N; ++i) {
            // The midpoint avoids the doubt at shared boundaries: slice 10-20 looked up by its
            // left end 10 would land in a joined slice 0-10, but 15 finds the right one. The
            // slice's sums go there whole.
            const I4 j = joined_slice(JOINED.CS_XR, JOINED.CS_N, (r.CS_XL(i) + r.CS_XR(i)) / 2);
            if (j > JOINED.CS_N) continue;
            JOINED.CS_A(j) += sign * r.CS_A(i);
            JOINED.CS_WP(j) += r.CS_WP(i);
        }
    }
}

void P_ADD(const XS_RESULT& L1, const XS_RESULT& L2, const XS_RESULT& L3, const bool USE[3],
           XS_RESULT& JOINED) {
    for (I4 j = 1; j <= JOINED.PS_N; ++j) {
        // P_BOT_RD copied these sums from the lines; without the reset they would be counted
        // twice.
        JOINED.A_EFF(j) = JOINED.WP_EFF(j) = JOINED.M_EFF(j) = 0;
        JOINED.INEFF(j) = false;
    }
    const XS_RESULT* lines[3] = {&L1, &L2, &L3};
    for (int k = 0; k < 3; ++k) {
        if (!USE[k]) continue;
        const XS_RESULT& r = *lines[k];
        const Real sign = k == 1 ? Real(-1) : Real(1);
        for (I4 i = 1; i <= r.PS_N; ++i) {
            const I4 j = joined_slice(JOINED.XR, JOINED.PS_N, (r.XL(i) + r.XR(i)) / 2);
            if (j > JOINED.PS_N) continue;
            JOINED.A_EFF(j) += sign * r.A_EFF(i);
            JOINED.WP_EFF(j) += r.WP_EFF(i);
            JOINED.M_EFF(j) += r.M_EFF(i);
            // One ineffective contribution from a line in use is enough to mark the joined slice.
            if (r.INEFF(i)) JOINED.INEFF(j) = true;
        }
    }
}
