/*
 * Cuts, trims and removes property slices of a section result in place, spaces the
 * flow-distribution stations, and tells which slices meet at a given station. Cuts end in NEW_SL,
 * which refuses when the table is full and sets the shared overflow flag, so a caller learns of a
 * lost cut from that flag and not from a return value. The searches need the slices in ascending
 * station order, and the edits here keep that order. The flow-distribution part works on the base
 * ground line and does not touch the slices.
 */
#include "xsection/slice_breaks.hpp"

#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/slice_lists.hpp"
#include "xsection/ws_breaks.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Splits the property slice that holds S strictly inside.
void break_at(XS_RESULT& res, Real s, I4& hint) {
    bool exact = false;
    FINDCT(res.XR, res.PS_N, s, hint, exact);
    const I4 k = hint;
    // An exact hit is a slice's right end and needs no cut. With slices [0, 10] and [20, 30],
    // station 15 finds slice 2, whose left end 20 is not below 15, so a dry gap is left alone too.
    if (k <= res.PS_N && !exact && res.XL(k) < s) NEW_SL(res, k, s);
}

// Inserts the slice [xl, xr] at position pos.
bool insert_slice(XS_RESULT& res, I4 pos, Real xl, Real xr) {
    if (res.PS_N >= SLICE_MAX) {
        MOD_SLICES::overflow() = true;
        return false;
    }
    if (pos <= res.PS_N) {
        // Splitting at the slice's own left end moves it up unchanged and leaves a copy at pos,
        // which the lines below overwrite.
        NEW_SL(res, pos, res.XL(pos));
    } else {
        ++res.PS_N;
    }
    res.XL(pos) = xl;
    res.XR(pos) = xr;
    res.MARK(pos) = res.MARK2(pos) = false;
    res.INEFF(pos) = res.INEFF_ALL(pos) = res.INEFF_ABOVE(pos) = false;
    return true;
}

// Closes the gap left by slice f. Areas, perimeters and moments are not moved, so this belongs
// before those columns are filled.
void remove_slice(XS_RESULT& res, I4 f) {
    for (I4 j = f; j < res.PS_N; ++j) {
        res.XL(j) = res.XL(j + 1);
        res.XR(j) = res.XR(j + 1);
        res.MARK(j) = res.MARK(j + 1);
        res.MARK2(j) = res.MARK2(j + 1);
        res.INEFF(j) = res.INEFF(j + 1);
        res.INEFF_ALL(j) = res.INEFF_ALL(j + 1);
        res.INEFF_ABOVE(j) = res.INEFF_ABOVE(j + 1);
        res.ELEV_INEFF(j) = res.ELEV_INEFF(j + 1);
    }
    note_slice_marks(res);
    --res.PS_N;
}

} // namespace

void SL_BREAK(XS_RESULT& res, Span1<const Real> COL1, Span1<const Real> COL2, I4 PAIRS) {
    I4 hint = 1;
    for (I4 e = 1; e <= PAIRS; ++e) {
        break_at(res, COL1(e), hint);
        break_at(res, COL2(e), hint);
    }
}

void SL_CHK_V(Real S, Real WS, const SE_LINE& ps, bool LEFT_SIDE, XS_RESULT& res, I4& POS) {
    I4 f = 1, l = ps.N;
    bool ef = false, el = false;
    FINDCT(ps.STA, ps.N, S, f, ef);
    FINDCT_R(ps.STA, ps.N, S, l, el);
    // Two different matches, one searched from each end of the ground line, mean at least two
    // points stand at S: a vertical wall.
    if (!(ef && el && f != l)) return;
    if (!(ps.ELEV(f) < WS || ps.ELEV(l) < WS)) return;
    if (!insert_slice(res, POS, S, S)) return;
    res.MARK(POS) = true;
    res.MARK2(POS) = LEFT_SIDE;
    // The caller's position moves past the wall, so it points again at the slice that stood there
    // before.
    ++POS;
}

void SL_CHECK(XS_RESULT& res, bool SEVERAL, Real WS, const SE_LINE& ps, const CLIP_LIST& LIST) {
    const I4 nr = std::min(LIST.N, I4(CLIP_MAX_RANGES));
    I4 f = 1;
    for (int guard = 0; f <= res.PS_N && guard < 8 * SLICE_MAX; ++guard) {
        I4 r = 1;
        bool exact = false;
        FINDCT(LIST.TO, nr, res.XL(f), r, exact);
        // A range ending exactly at the slice's left end cannot overlap it, so the next range is
        // the candidate.
        if (exact) ++r;
        // No range reaches beyond this slice's left end, hence none can touch the later slices
        // either.
        if (r > nr) return;
        const Real from = LIST.FROM(r), to = LIST.TO(r);
        if (from >= res.XR(f)) {
            ++f;
            continue;
        }
        if (from > res.XL(f)) {
            if (to >= res.XR(f)) {
                res.XR(f) = from;
                I4 pos = f + 1;
                if (SEVERAL) SL_CHK_V(from, WS, ps, false, res, pos);
                f = pos;
            } else {
                const Real right = res.XR(f);
                // The range lies inside the slice: [0, 10] with range [4, 6] becomes [0, 4] and
                // [6, 10]. The right part is looked at again, since a further range may cut it.
                if (!NEW_SL(res, f, from)) return;
                res.XL(f + 1) = to;
                res.XR(f + 1) = right;
                I4 pos = f + 1;
                if (SEVERAL) SL_CHK_V(from, WS, ps, false, res, pos);
                if (SEVERAL) SL_CHK_V(to, WS, ps, true, res, pos);
                f = pos;
            }
            continue;
        }
        if (to >= res.XR(f)) {
            // f stays as it is because the following slice has moved into this place.
            remove_slice(res, f);
            if (res.PS_N < 1) return;
            continue;
        }
        // Only the left part is blocked. The shortened slice is tested again; the search then hits
        // this range's end exactly and goes on to the next range.
        res.XL(f) = to;
        if (SEVERAL) {
            I4 pos = f;
            SL_CHK_V(to, WS, ps, true, res, pos);
            f = pos;
        }
    }
}

void SL_INEFF(Real WS, const IneffRecord& ineff, const XS_COMP& /*comp*/, const SE_LINE& ps,
              bool /*SEVERAL*/, XS_RESULT& res) {
    if (!ineff.PRESENT) return;
    const I4 n = std::min(ineff.COUNT, I4(INEFF_MAX));
    I4 hint = 1;
    for (I4 j = 1; j <= n; ++j) {
        const Real L = ineff.LEFT(j), R = ineff.RIGHT(j), E = ineff.ELEV(j);
        // A non-permanent area stops acting once the water stands above its elevation, so it
        // causes no cuts.
        if (!ineff.PERMANENT(j) && WS > E) continue;
        break_at(res, L, hint);
        break_at(res, R, hint);
        if (!(ineff.PERMANENT(j) && WS > E)) continue;
        // Where the ground crosses the area's elevation: only the water above it conveys, and
        // the slices are cut there (at most ten crossings).
        int crossings = 0;
        for (I4 p = 2; p <= ps.N && crossings < 10; ++p) {
            const Real x1 = ps.STA(p - 1), x2 = ps.STA(p);
            if (x2 <= L || x1 >= R || !(x2 > x1)) continue;
            const Real z1 = ps.ELEV(p - 1), z2 = ps.ELEV(p);
            // A negative product means the two ends lie on opposite sides of E, so z2 - z1 below
            // cannot be zero. From (0, 5) to (10, 9) with E = 6 the crossing is at 0 + 10 * 1 / 4
            // = 2.5.
            if ((z1 - E) * (z2 - E) >= 0) continue;
            const Real xc = x1 + (x2 - x1) * (E - z1) / (z2 - z1);
            if (xc > L && xc < R) {
                break_at(res, xc, hint);
                ++crossings;
            }
        }
    }
}

void Q_D_STA(Real LEFT_BANK, Real RIGHT_BANK, XS_WORK& xs) {
    const SE_LINE& ps = xs.PS(0);
    xs.QD_N = 0;
    if (ps.N < 2) return;
    // Two limits per ineffective area, two levee stations and the two ends of the stretch.
    constexpr int LIST_MAX = 2 * INEFF_MAX + 2 + 2;
    const Real first = ps.STA(1), last = ps.STA(ps.N);
    Fix1<Fix1<Real, LIST_MAX>, 3> list{};
    Fix1<I4, 3> count{};
    Fix1<L4, 3> used{};
    if (LEFT_BANK > first) {
        used(1) = true;
        list(1)(1) = first;
        list(1)(2) = LEFT_BANK;
        count(1) = 2;
    }
    used(2) = true;
    list(2)(1) = std::max(LEFT_BANK, first);
    list(2)(2) = std::min(RIGHT_BANK, last);
    count(2) = 2;
    if (RIGHT_BANK < last) {
        used(3) = true;
        list(3)(1) = RIGHT_BANK;
        list(3)(2) = last;
        count(3) = 2;
    }
    // Break stations: ineffective-area limits and levee stations.
    Fix1<Real, LIST_MAX> raw{}, breaks{};
    I4 nraw = 0, nbreaks = 0;
    if (xs.INEFF.PRESENT)
        for (I4 j = 1; j <= std::min(xs.INEFF.COUNT, I4(INEFF_MAX)); ++j) {
            raw(++nraw) = xs.INEFF.LEFT(j);
            raw(++nraw) = xs.INEFF.RIGHT(j);
        }
    if (xs.LEVEE.L_DEFINED) raw(++nraw) = xs.LEVEE.L_STA;
    if (xs.LEVEE.R_DEFINED) raw(++nraw) = xs.LEVEE.R_STA;
    SORT(raw, nraw, breaks, nbreaks);
    for (I4 b = 1; b <= nbreaks; ++b) {
        const Real s = breaks(b);
        for (int k = 1; k <= 3; ++k) {
            if (!used(k)) continue;
            if (s > list(k)(1) && s < list(k)(count(k))) {
                I4 pos = 1;
                while (pos <= count(k) && list(k)(pos) < s) ++pos;
                if (list(k)(pos) != s && count(k) < LIST_MAX) ADD_PT(list(k), count(k), s, pos);
                // The stretches meet only at the banks, so a station strictly inside one is in no
                // other.
                break;
            }
        }
    }
    // Interior stations per stretch.
    constexpr Real NONE = Real(1.1e32);
    Fix1<Fix1<I4, LIST_MAX>, 3> m{};
    Fix1<Fix1<Real, LIST_MAX>, 3> ratio{};
    Fix1<Real, 3> width{};
    I4 total = 1;
    for (int k = 1; k <= 3; ++k) {
        if (!used(k)) continue;
        total += count(k) - 1;
        const I4 n = xs.QD_SLICES(k);
        // A subsection asking for no slices gets no interior stations.
        width(k) = n > 0 ? (list(k)(count(k)) - list(k)(1)) / Real(n) : Real(0);
        for (I4 s = 1; s < count(k); ++s) {
            m(k)(s) = 0;
            ratio(k)(s) = NONE;
            if (!(width(k) > 0)) continue;
            const Real L = list(k)(s + 1) - list(k)(s);
            // A piece of length L needs about L / width intervals, one more than its interior
            // stations. For a stretch of 100 with 5 slices the width is 20; a piece of 70 gives r
            // = 2.5, rounded to 3 stations, with ratio 70 / 3 / 20 = 1.17.
            const Real r = L / width(k) - 1;
            if (r >= Real(0.5)) {
                m(k)(s) = I4(std::lround(r));
                ratio(k)(s) = L / Real(m(k)(s)) / width(k);
                total += m(k)(s);
            }
        }
    }
    // While there are too many stations, the piece with the smallest ratio, the one most densely
    // filled for its target width, gives up one. The piece above drops to 2 stations and its ratio
    // rises to 1.75, so the next loss may fall on another piece.
    while (total > QD_STA_MAX) {
        int bk = 0;
        I4 bs = 0;
        Real best = NONE;
        for (int k = 1; k <= 3; ++k) {
            if (!used(k)) continue;
            for (I4 s = 1; s < count(k); ++s)
                if (m(k)(s) > 0 && ratio(k)(s) < best) {
                    best = ratio(k)(s);
                    bk = k;
                    bs = s;
                }
        }
        if (bk == 0) break;
        --m(bk)(bs);
        --total;
        const Real L = list(bk)(bs + 1) - list(bk)(bs);
        ratio(bk)(bs) = m(bk)(bs) > 0 ? L / Real(m(bk)(bs)) / width(bk) : NONE;
    }
    I4 n = 0;
    Real last_station = first;
    for (int k = 1; k <= 3; ++k) {
        if (!used(k)) continue;
        for (I4 s = 1; s < count(k); ++s) {
            const Real a = list(k)(s), L = list(k)(s + 1) - a;
            xs.QD_STA(++n) = a;
            // m stations make m + 1 equal intervals: 3 stations in 0 to 70 fall at 17.5, 35 and
            // 52.5.
            for (I4 j = 1; j <= m(k)(s); ++j) xs.QD_STA(++n) = a + L * Real(j) / Real(m(k)(s) + 1);
        }
        // A stretch's end is where the next one starts, so only the end of the last stretch is
        // written, after the loop.
        last_station = list(k)(count(k));
    }
    xs.QD_STA(++n) = last_station;
    xs.QD_N = n;
}

void PSLICE_STA_CHECK(const XS_RESULT& res, Real X, SliceStationCheck& out) {
    out = SliceStationCheck{};
    I4 k = 1;
    bool exact = false;
    FINDCT(res.XR, res.PS_N, X, k, exact);
    if (k > res.PS_N) return;
    const bool ineff_k = bool(res.INEFF_ALL(k));
    if (X > res.XL(k) && X < res.XR(k)) {
        out.in_wetted = out.not_shared = out.wet_left = out.wet_right = true;
        if (ineff_k) out.both_ineffective = out.left_ineffective = out.right_ineffective = true;
        return;
    }
    if (X == res.XL(k) && !exact) {
        // At the left station of slice k; no slice ends here.
        out.in_wetted = out.not_shared = out.wet_right = true;
        out.right_ineffective = ineff_k;
        return;
    }
    if (!exact) return; // in a dry gap
    // X is the right end of slice k here; it is shared only if the next slice starts at the same
    // station without a gap.
    const bool shared = k < res.PS_N && res.XL(k + 1) == X;
    if (!shared) {
        out.in_wetted = out.not_shared = out.wet_left = true;
        out.left_ineffective = ineff_k;
        return;
    }
    const bool ineff_next = bool(res.INEFF_ALL(k + 1));
    out.in_wetted = out.wet_left = out.wet_right = true;
    if (ineff_k && ineff_next) {
        out.both_ineffective = out.left_ineffective = out.right_ineffective = true;
    } else if (ineff_k != ineff_next) {
        out.one_side_at_shared = true;
        out.left_ineffective = ineff_k;
        out.right_ineffective = ineff_next;
    }
}
