/*
 * Estimates how one total flow divides among openings so that they stand at a common energy.
 * Computed flows and energies enter the tables through I_EQ_PUT; I_NEW_Q reads them back through
 * I_GET_Q and I_EQ_GET to propose flows, and I_DIFF measures how far the energies of a split lie
 * apart and keeps the closest acceptable one. A table must be started before its first pair is
 * added, because slot 1 is treated as the anchor whatever it holds.
 */
#include "culvert/equal_energy.hpp"

#include "shell/interpolation.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real EQ_TOL = static_cast<Real>(0.01);
constexpr int NEW_Q_TRIALS = 26;
constexpr int NEW_Q_CORRECTED = 15; // iterations that correct the split through the largest
constexpr Real OPEN_STEP = 10;      // step above the highest tabulated energy

} // namespace

void eq_table_start(EqTable& t, Real zero_eg) {
    t = EqTable{};
    t.FLOW(1) = 0;
    t.EG(1) = zero_eg;
    t.ZERO_EG = zero_eg;
    t.COUNT = 1;
    t.POS = 1;
}

// Inserts a pair in flow order. A stored pair past the anchor that equals the new one counts as
// contradicting, so it is replaced, not doubled. With (0, 10), (5, 11), (8, 12), (12, 13) stored,
// adding (6, 12.5) drops (8, 12) and lands in slot 3. A full table ignores the new pair, even one
// that would displace others.
void I_EQ_ADD(EqTable& T, Real FLOW, Real EG) {
    if (T.COUNT >= EQ_PAIRS) return;
    int n = std::max(0, static_cast<int>(T.COUNT));
    // Pairs that contradict an energy rising with the flow go, from the first to the last of
    // them; the anchor stays.
    if (n >= 2) {
        int first = 0, last = 0;
        for (int k = 2; k <= n; ++k) {
            const bool contradicts =
                (EG >= T.EG(k) && FLOW <= T.FLOW(k)) || (EG <= T.EG(k) && FLOW >= T.FLOW(k));
            if (contradicts) {
                if (first == 0) first = k;
                last = k;
            }
        }
        if (first > 0) {
            if (last == n) {
                n = first - 1;
            } else {
                for (int j = last + 1; j <= n; ++j) {
                    T.FLOW(first + j - last - 1) = T.FLOW(j);
                    T.EG(first + j - last - 1) = T.EG(j);
                }
                n -= last - first + 1;
            }
        }
    }
    int slot = n + 1;
    while (slot > 1 && T.FLOW(slot - 1) > FLOW) {
        T.FLOW(slot) = T.FLOW(slot - 1);
        T.EG(slot) = T.EG(slot - 1);
        --slot;
    }
    T.FLOW(slot) = FLOW;
    T.EG(slot) = EG;
    T.POS = slot;
    T.COUNT = n + 1;
}

void I_EQ_PUT(Span1<EqTable> T, int N, Span1<const Real> FLOWS, Span1<const Real> EGS) {
    for (int i = 1; i <= N; ++i)
        if (below_unset(EGS(i))) I_EQ_ADD(T(i), FLOWS(i), EGS(i));
}

void I_EQ_GET(EqTable& T, Real& FLOW, Real TARGET, Real& NEXT_ABOVE, Real& NEXT_BELOW) {
    const int n = T.COUNT;
    if (n < 2) {
        // Only the anchor: no flow is known at any energy.
        FLOW = 0;
        NEXT_ABOVE = UNSET;
        NEXT_BELOW = n >= 1 ? T.EG(1) : -UNSET;
        return;
    }
    int k = std::clamp(static_cast<int>(T.POS), 2, n);
    if (NEAR(TARGET, T.EG(k), EQ_TOL)) {
        FLOW = T.FLOW(k);
        NEXT_BELOW = T.EG(k - 1);
        int m = k;
        // A lower pair this close to TARGET would make the next downward step almost nothing, so
        // the walk goes on to a clearly lower energy or to the anchor.
        if (TARGET < T.EG(k - 1) + EQ_TOL) {
            m = k - 1;
            while (m > 1 && !(T.EG(m) + EQ_TOL < TARGET)) --m;
            NEXT_BELOW = T.EG(m);
        }
        NEXT_ABOVE = (m + 1 > n || T.EG(m + 1) < TARGET + EQ_TOL) ? UNSET : T.EG(m + 1);
    } else {
        // With three or more pairs k stays within 2 to n - 1, so k + d is a stored pair and a
        // target above the table is extended along the last segment.
        if (k >= n) k = n - 1;
        const int d = T.EG(k) < TARGET ? 1 : -1;
        while (true) {
            const int j = k + d;
            if (j < 2 || j > n - 1 || !(d * T.EG(j) <= d * TARGET)) break;
            k = j;
        }
        int j = k + d;
        // A target beyond the first pair is taken along the first segment.
        if (j < 1) j = k + 1;
        Real q = 0;
        INTRPT(T.EG(k), T.EG(j), TARGET, T.FLOW(k), T.FLOW(j), q);
        // On the segment from the anchor the flow follows the cube of the linear ratio: with
        // FLOW(2) = 8, a linear 16 becomes 8 * 2 * 2 * 2 = 64. A result under FLOW(2) serves just
        // the neighbour tests below, as the last line replaces it.
        if ((k == 1 || j == 1) && T.FLOW(2) > 0) {
            const Real r = q / T.FLOW(2);
            q = T.FLOW(2) * r * r * r;
        }
        FLOW = q;
        T.POS = k;
        const int hi = std::max(k, j), lo = std::min(k, j);
        NEXT_ABOVE = T.FLOW(hi) > FLOW + EQ_TOL ? T.EG(hi) : UNSET;
        NEXT_BELOW = (lo > 1 && FLOW < T.FLOW(lo) + EQ_TOL) ? T.EG(lo - 1) : T.EG(lo);
    }
    // A flow under that of pair 2 is returned as half of it: 4 where FLOW(2) is 8.
    if (FLOW < T.FLOW(2)) FLOW = T.FLOW(2) / 2;
}

// Sums the table flows at the common energy TARGET and finds the closest energy steps over the
// tables. FLOWS is also input: an unset entry stays unset and keeps its opening out of the split.
void I_GET_Q(Span1<EqTable> T, int N, Real TARGET, Span1<Real> FLOWS, Real& SUM, int& LARGEST,
             Real& LOWEST_ABOVE, Real& HIGHEST_BELOW, int& COUNT, Span1<const bool> EXCLUDED) {
    LOWEST_ABOVE = UNSET;
    HIGHEST_BELOW = -UNSET;
    SUM = 0;
    LARGEST = 0;
    COUNT = 0;
    Real largest = 0;
    for (int i = 1; i <= N; ++i) {
        EqTable& t = T(i);
        if (EXCLUDED(i) || !below_unset(FLOWS(i)) || !(TARGET > t.ZERO_EG)) {
            if (below_unset(FLOWS(i))) FLOWS(i) = 0;
            // An opening still dry at TARGET starts to flow at its ZERO_EG, so that energy is a
            // step for the upward search too.
            if (t.ZERO_EG > TARGET && t.ZERO_EG < LOWEST_ABOVE) LOWEST_ABOVE = t.ZERO_EG;
            continue;
        }
        ++COUNT;
        Real q = 0, above = 0, below = 0;
        I_EQ_GET(t, q, TARGET, above, below);
        FLOWS(i) = q;
        SUM += q;
        LOWEST_ABOVE = std::min(LOWEST_ABOVE, above);
        HIGHEST_BELOW = std::max(HIGHEST_BELOW, below);
        if (LARGEST == 0 || q > largest) {
            largest = q;
            LARGEST = i;
        }
    }
}

// Steps from one stored energy to the next until the summed flow crosses TOTAL, then interpolates:
// sums of 80 at energy 10 and 120 at 12 give 11 for a TOTAL of 100. EG comes in as the starting
// guess and goes out as the result.
void I_NEW_Q(Span1<EqTable> T, int N, int ITERATION, Real& EG, Real TOTAL, Span1<Real> FLOWS,
             Span1<const bool> EXCLUDED) {
    Real e0 = EG, s0 = 0, above = 0, below = 0;
    int largest = 0, count = 0;
    I_GET_Q(T, N, e0, FLOWS, s0, largest, above, below, count, EXCLUDED);
    const bool up = s0 < TOTAL;
    Real e1 = e0, s1 = s0;
    for (int trial = 1; trial <= NEW_Q_TRIALS; ++trial) {
        bool last = false;
        e1 = up ? above : below;
        if (up && !below_unset(e1)) {
            e1 = e0 + OPEN_STEP;
            last = true;
        } else if (!up && !(e1 > -UNSET_LIMIT)) {
            e1 = e0; // nothing carries less flow: keep the split of e0
            break;
        }
        Real a = 0, b = 0;
        I_GET_Q(T, N, e1, FLOWS, s1, largest, a, b, count, EXCLUDED);
        if ((up && s1 >= TOTAL) || (!up && s1 <= TOTAL)) break;
        if (last) break;
        s0 = s1;
        e0 = e1;
        above = a;
        below = b;
    }
    // The two energies are equal when no step was possible or the trials ran out; s0 and s1 then
    // give no span to interpolate over.
    if (e1 != e0)
        INTRPT(s0, s1, TOTAL, e0, e1, EG);
    else
        EG = e0;
    Real sum = 0;
    I_GET_Q(T, N, EG, FLOWS, sum, largest, above, below, count, EXCLUDED);

    auto plain_scaling = [&] {
        Real s = 0;
        for (int i = 1; i <= N; ++i)
            if (below_unset(FLOWS(i))) s += FLOWS(i);
        if (s > 0)
            for (int i = 1; i <= N; ++i)
                if (below_unset(FLOWS(i))) FLOWS(i) *= TOTAL / s;
    };
    if (ITERATION <= NEW_Q_CORRECTED) {
        // Correct the split through the largest opening, unless nothing flows to correct by.
        const Real qi = largest >= 1 ? FLOWS(largest) : Real(0);
        if (count > 0 && qi > 0) {
            // The correction is weighted by the even share over the largest flow. For TOTAL = 100
            // and flows 20 and 60, r is 50 / 60, the divisor 83.3 and f 1.2, giving 24 and, as the
            // remainder, 76; plain scaling would give 25 and 75.
            const Real r = (TOTAL / static_cast<Real>(count)) / qi;
            const Real divisor = TOTAL - (TOTAL - sum) * r;
            if (divisor != 0) {
                const Real f = TOTAL / divisor;
                Real others = 0;
                for (int i = 1; i <= N; ++i) {
                    if (!below_unset(FLOWS(i))) continue;
                    FLOWS(i) *= f;
                    if (i != largest) others += FLOWS(i);
                }
                FLOWS(largest) = TOTAL - others;
                return;
            }
        }
    }
    plain_scaling();
}

// Energies 10 and 12 with flows 30 and 10 give a spread of 2, a mean of 11 and a flow-weighted
// mean of 10.5. BEST_SPREAD is read before it is written, so it needs a large value before the
// first split.
void I_DIFF(Span1<const Real> EGS, Span1<const Real> FLOWS, Span1<const Real> ZERO_EGS, int N,
            Real& SPREAD, Real& FW_MEAN, Real& MEAN, Real& MAX, Real& MIN, Span1<Real> BEST_FLOWS,
            Span1<Real> BEST_EGS, Real& BEST_SPREAD, Span1<const bool> EXCLUDED, bool& ACCEPTABLE) {
    Real max = -UNSET, min = UNSET, sum = 0, sum_eq = 0, sum_q = 0;
    int n = 0;
    for (int i = 1; i <= N; ++i) {
        if (!below_unset(EGS(i))) continue;
        ++n;
        max = std::max(max, EGS(i));
        min = std::min(min, EGS(i));
        sum += EGS(i);
        if (below_unset(FLOWS(i))) {
            sum_eq += EGS(i) * FLOWS(i);
            sum_q += FLOWS(i);
        }
    }
    if (n == 0) {
        // No opening has an energy: nothing to measure, and nothing to keep.
        SPREAD = FW_MEAN = MEAN = MAX = MIN = UNSET;
        ACCEPTABLE = false;
        return;
    }
    MAX = max;
    MIN = min;
    MEAN = sum / static_cast<Real>(n);
    FW_MEAN = sum_q > 0 ? sum_eq / sum_q : MEAN;
    SPREAD = max - min;
    ACCEPTABLE = true;
    // An opening with no energy although it would start to flow below the highest one found makes
    // the split unacceptable, unless it is excluded.
    for (int i = 1; i <= N; ++i)
        if (!EXCLUDED(i) && !below_unset(EGS(i)) && ZERO_EGS(i) < max) ACCEPTABLE = false;
    if (ACCEPTABLE && std::fabs(SPREAD) < BEST_SPREAD) {
        BEST_SPREAD = std::fabs(SPREAD);
        for (int i = 1; i <= N; ++i) {
            BEST_FLOWS(i) = FLOWS(i);
            BEST_EGS(i) = EGS(i);
        }
    }
}
