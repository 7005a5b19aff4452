/*
 * Prepares a section's records at job start and answers where a station stands among the blocked
 * ranges. XSINIT is run for each point set in ascending order, since set 1 resets the switches
 * that later sets only add to; it checks levees and banks against the station range and then lets
 * CHANINIT examine the roughness changes between the banks. CL_ST_CH is independent of that: it
 * merges each blocked list in place through CLIP_MERGE and then combines what both lists say about
 * the station.
 */
#include "xsection/section_setup.hpp"

#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Ground elevation at X on a point set given as a view.
Real ground_at(Span1<const Real> sta, Span1<const Real> elev, I4 n, Real x) {
    I4 k = 1;
    Real xn, z, zn;
    bool exact = false;
    SEINTR(sta, elev, n, x, k, xn, z, zn, exact);
    return z;
}

} // namespace

void CHANINIT(I4 FIRST_POINT, I4 POINT_COUNT, Span1<const Real> STA, Span1<const Real> ELEV,
              I4 N_FIRST, I4 N_COUNT, Span1<const Real> MANN_STA, L4& N_HORIZONTAL,
              L4& N_COMPOSITE_CH, Real SLOPE_LIMIT, Real LEFT_BANK, Real RIGHT_BANK) {
    N_HORIZONTAL = false;
    N_COMPOSITE_CH = false;
    if (POINT_COUNT < 1) return;
    const Span1<const Real> sta = STA.sub(FIRST_POINT, POINT_COUNT);
    const Span1<const Real> elev = ELEV.sub(FIRST_POINT, POINT_COUNT);
    // Banks outside the point set are pulled to its ends, so that the ground is looked up only
    // within the surveyed stations.
    const Real lb = std::max(LEFT_BANK, sta(1));
    const Real rb = std::min(RIGHT_BANK, sta(POINT_COUNT));
    if (N_COUNT <= 1) return;
    const Span1<const Real> ns = MANN_STA.sub(N_FIRST, N_COUNT);
    I4 j2 = N_COUNT, j1 = 1;
    bool exact = false;
    FINDCT_R(ns, N_COUNT, rb, j2, exact);
    // A change exactly on the right bank affects only the overbank. With changes at 0, 100, 150,
    // 200 and banks at 100 and 200, j2 goes from 4 to 3 and j1 is 2, so the change at 150 alone
    // makes the channel n vary.
    if (exact) --j2;
    FINDCT_R(ns, N_COUNT, lb, j1, exact);
    if (!(j1 < j2)) return;
    N_HORIZONTAL = true;
    Real xp = lb, zp = ground_at(sta, elev, POINT_COUNT, lb);
    // The walk goes from the left bank over each n change inside the channel to the right bank, so
    // slopes are those of straight lines between these stations; ground irregularities between
    // them do not count.
    for (I4 j = j1 + 1; j <= j2 + 1; ++j) {
        const Real x = j <= j2 ? ns(j) : rb;
        const Real z = ground_at(sta, elev, POINT_COUNT, x);
        const Real dz = z - zp;
        // Run over rise is compared with the limit: a drop of 4 in 12 gives 3, steep enough for a
        // limit of 5. Rises under 0.01 are passed over, which also prevents a division by zero.
        if (std::fabs(dz) >= Real(0.01) && std::fabs((x - xp) / dz) < SLOPE_LIMIT) {
            N_COMPOSITE_CH = true;
            return;
        }
        xp = x;
        zp = z;
    }
}

void XSINIT(JobControl& job, I4 FIRST_POINT, I4 POINT_COUNT, Span1<const Real> STA,
            Span1<const Real> ELEV, bool BLOCKED_PRESENT, I4 SET, I4 BANK_SET, I4 N_FIRST,
            I4 N_COUNT, Span1<const Real> MANN_STA, L4& N_HORIZONTAL, L4& N_COMPOSITE_CH,
            Real SLOPE_LIMIT, LeveeRecord& LEVEE, const IneffRecord& INEFF, IceRecord& ICE,
            Real& LEFT_BANK, Real& RIGHT_BANK, L4& BANKS_MOVED, L4& SIMPLE) {
    if (SET == 1) {
        BANKS_MOVED = false;
        SIMPLE = !BLOCKED_PRESENT;
    }
    if (POINT_COUNT < 1) return;
    const Span1<const Real> sta = STA.sub(FIRST_POINT, POINT_COUNT);
    const Span1<const Real> elev = ELEV.sub(FIRST_POINT, POINT_COUNT);
    const Real x_first = sta(1), x_last = sta(POINT_COUNT);

    // This must precede the ground lookups below. The record is changed in place, so a levee
    // dropped for one point set stays dropped in later calls on the same record.
    if (LEVEE.L_DEFINED && (LEVEE.L_STA < x_first || LEVEE.L_STA > x_last)) LEVEE.L_DEFINED = false;
    if (LEVEE.R_DEFINED && (LEVEE.R_STA < x_first || LEVEE.R_STA > x_last)) LEVEE.R_DEFINED = false;
    LEVEE.L_ACTIVE = false;
    LEVEE.R_ACTIVE = false;
    if (LEVEE.L_DEFINED) {
        LEVEE.L_ELEV = LEVEE.L_ELEV_IN;
        LEVEE.L_GROUND = ground_at(sta, elev, POINT_COUNT, LEVEE.L_STA);
        // A levee holds water back only where it stands above the ground: 104 over ground at 101
        // is active, equal elevations are not.
        LEVEE.L_ACTIVE = LEVEE.L_GROUND < LEVEE.L_ELEV;
    }
    if (LEVEE.R_DEFINED) {
        LEVEE.R_ELEV = LEVEE.R_ELEV_IN;
        LEVEE.R_GROUND = ground_at(sta, elev, POINT_COUNT, LEVEE.R_STA);
        LEVEE.R_ACTIVE = LEVEE.R_GROUND < LEVEE.R_ELEV;
    }
    // A defined levee rules out SIMPLE even when it is not active.
    if (LEVEE.L_DEFINED || LEVEE.R_DEFINED) SIMPLE = false;
    if (INEFF.PRESENT)
        for (I4 j = 1; j <= std::min(INEFF.COUNT, I4(INEFF_MAX)); ++j)
            if (!INEFF.PERMANENT(j)) SIMPLE = false;
    if (ICE.ICE_PRESENT)
        for (int sub = 2; sub <= 4; ++sub)
            ICE.ICE_IN(sub - 1) = ICE.ICE_THICK(sub) > 0 && below_unset(ICE.ICE_THICK(sub));
    // The job switch is only ever raised here, so a section without a jam does not cancel an
    // earlier one.
    if (ICE.ICE_JAM) job.set_l(JC::ICE_JAM, true);

    if (SET < 2) {
        if (SET == BANK_SET) {
            // A left bank on the last station, or a right bank on the first, counts as outside:
            // over stations 0 to 100, a left bank at 100 moves to 0. This comes before CHANINIT,
            // which works between the corrected banks.
            if (LEFT_BANK < x_first || LEFT_BANK >= x_last) {
                LEFT_BANK = x_first;
                BANKS_MOVED = true;
            }
            if (RIGHT_BANK <= x_first || RIGHT_BANK > x_last) {
                RIGHT_BANK = x_last;
                BANKS_MOVED = true;
            }
        }
        CHANINIT(FIRST_POINT, POINT_COUNT, STA, ELEV, N_FIRST, N_COUNT, MANN_STA, N_HORIZONTAL,
                 N_COMPOSITE_CH, SLOPE_LIMIT, LEFT_BANK, RIGHT_BANK);
    }
}

// Ranges must be ordered by their start. After a join j stays put, so chains collapse: 0-10, 8-20,
// 20-25 becomes 0-20, 20-25 and then 0-25. Taking the larger end keeps a range that encloses the
// next one.
void CLIP_MERGE(CLIP_LIST& list) {
    I4 j = 1;
    while (j < list.N) {
        if (list.TO(j) >= list.FROM(j + 1)) {
            list.TO(j) = std::max(list.TO(j), list.TO(j + 1));
            for (I4 m = j + 1; m < list.N; ++m) {
                list.FROM(m) = list.FROM(m + 1);
                list.TO(m) = list.TO(m + 1);
            }
            --list.N;
        } else {
            ++j;
        }
    }
}

void CL_ST_CH(CLIP_LIST& LIST1, CLIP_LIST& LIST2, Real X, int D, Real& FAR_END, Real& START,
              Real& NEXT_START, Real& NEXT_END, bool& INSIDE) {
    if (LIST1.PRESENT) CLIP_MERGE(LIST1);
    if (LIST2.PRESENT) CLIP_MERGE(LIST2);
    const bool right = D > 0;
    // The starting values lie at the far extremes, so the first range found replaces them and both
    // lists can be folded in with plain min and max. NEXT_START keeps its marker when no range is
    // found.
    START = right ? UNSET : -UNSET;
    NEXT_START = right ? UNSET : -UNSET;
    NEXT_END = right ? -UNSET : UNSET;
    FAR_END = X;
    INSIDE = false;
    bool far_set = false;

    for (CLIP_LIST* lp : {&LIST1, &LIST2}) {
        CLIP_LIST& L = *lp;
        if (!L.PRESENT || L.N < 1) continue;
        I4 j = 1;
        bool exact = false;
        // The search relies on ascending range ends, which the merge above ensures, and yields the
        // first range ending at or beyond X.
        FINDCT(L.TO, L.N, X, j, exact);
        if (j > L.N) continue;
        // X inside range m: record it and the next range beyond it.
        auto inside_range = [&](I4 m) {
            INSIDE = true;
            if (right) {
                FAR_END = far_set ? std::max(FAR_END, L.TO(m)) : L.TO(m);
                START = std::min(START, L.FROM(m));
                if (m + 1 <= L.N && L.FROM(m + 1) <= NEXT_START) {
                    NEXT_START = L.FROM(m + 1);
                    NEXT_END = std::max(NEXT_END, L.TO(m + 1));
                }
            } else {
                FAR_END = far_set ? std::min(FAR_END, L.FROM(m)) : L.FROM(m);
                START = std::max(START, L.TO(m));
                if (m > 1 && NEXT_START <= L.TO(m - 1)) {
                    NEXT_START = L.TO(m - 1);
                    NEXT_END = std::min(NEXT_END, L.FROM(m - 1));
                }
            }
            far_set = true;
        };
        auto next_range_right = [&](I4 m) {
            if (L.FROM(m) <= NEXT_START) NEXT_START = L.FROM(m);
            NEXT_END = std::max(NEXT_END, L.TO(m));
        };
        const Real from = L.FROM(j), to = L.TO(j);
        // Range edges depend on the direction. For a range 10-20, looking right from 20 is open
        // ground and from 10 the range is the next one ahead; looking left, both 10 and 20 count
        // as inside, with FAR_END 10.
        if ((from < X && X < to) || (!right && (X == from || X == to))) {
            inside_range(j);
        } else if (right && X == to) {
            if (j + 1 <= L.N && L.FROM(j + 1) <= X && X < L.TO(j + 1))
                inside_range(j + 1);
            else if (j + 1 <= L.N)
                next_range_right(j + 1);
        } else if (right) {
            next_range_right(j);
        } else if (j > 1) {
            // X lies in the gap before range j, so the next range to the left is j - 1.
            if (NEXT_START <= L.TO(j - 1)) NEXT_START = L.TO(j - 1);
            NEXT_END = std::min(NEXT_END, L.FROM(j - 1));
        }
    }
}
