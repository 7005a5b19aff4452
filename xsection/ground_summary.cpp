/*
 * Finds the highest and lowest ground between two stations, and the lowest elevations at which
 * water counts once levees and ineffective areas hold it back. SE_ELMIN runs elm for each point
 * set that has points; elm cuts the range at the banks, elm1 cuts each part at the blocked ranges,
 * and elm2 collects candidate elevations on one open stretch. Empty results are UNSET for a
 * minimum and -UNSET for a maximum, so parts without ground drop out when results are combined.
 * The other public routines run single stages on the base line PS(0).
 */
#include "xsection/ground_summary.hpp"

#include "shell/table_search.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>

namespace {

// Paired with ground_right this gives the two faces of a wall: for points (10, 5) and (10, 9), x =
// 10 yields 5 here and 9 there.
Real ground_left(const SE_LINE& ps, Real x) {
    I4 k = 1;
    Real xn, z, zn;
    bool exact = false;
    SEINTR(ps, x, k, xn, z, zn, exact);
    return z;
}

Real ground_right(const SE_LINE& ps, Real x) {
    I4 k = ps.N;
    Real xn, z, zn;
    bool exact = false;
    SEINTR_R(ps, x, k, xn, z, zn, exact);
    return z;
}

// The ineffective area that contains X: the one with the smallest right station at or right of
// X whose left station is at or left of X; 0 when none.
I4 area_from_left(const IneffRecord& in, Real x) {
    if (!in.PRESENT) return 0;
    // Indices start at 1, so 0 can mean no area and callers test the result directly. With areas
    // 0-30 and 10-50 at x = 20 this search picks the first, whose right end is nearer, while
    // area_from_right picks the second, whose left end is nearer.
    I4 best = 0;
    for (I4 j = 1; j <= std::min(in.COUNT, I4(INEFF_MAX)); ++j)
        if (in.RIGHT(j) >= x && in.LEFT(j) <= x && (best == 0 || in.RIGHT(j) < in.RIGHT(best)))
            best = j;
    return best;
}

// The one with the largest left station at or left of X whose right station is at or right
// of X; 0 when none.
I4 area_from_right(const IneffRecord& in, Real x) {
    if (!in.PRESENT) return 0;
    I4 best = 0;
    for (I4 j = 1; j <= std::min(in.COUNT, I4(INEFF_MAX)); ++j)
        if (in.LEFT(j) <= x && in.RIGHT(j) >= x && (best == 0 || in.LEFT(j) > in.LEFT(best)))
            best = j;
    return best;
}

// Running extremes of one stretch.
struct Extremes {
    // The start values lose against real elevations. levee gathers ground raised by levees alone,
    // effective gathers it raised by ineffective areas as well.
    Real highest = -UNSET, lowest = UNSET, effective = UNSET, levee = UNSET;
    void add(Real z, Real levee_value, Real eff) {
        highest = std::max(highest, z);
        lowest = std::min(lowest, z);
        levee = std::min(levee, levee_value);
        effective = std::min(effective, eff);
    }
};

// Ground between points is straight, so its extremes lie at the two ends or at points between
// them. Ends of ineffective areas and levee stations are added as candidates because the raising
// of the ground changes abruptly there.
void elm2(const XS_WORK& xs, const SE_LINE& ps, Real xa, Real xb, Real lsta, Real rsta, Real lelev,
          Real relev, Real& hi, Real& lo, Real& eff, Real& lev) {
    const IneffRecord& in = xs.INEFF;
    auto levee_raise = [&](Real x, Real z) {
        Real v = z;
        // Ground at or beyond a levee counts only from the levee's elevation: ground 3 behind a
        // levee at 8 gives 8.
        if (x <= lsta) v = std::max(v, lelev);
        if (x >= rsta) v = std::max(v, relev);
        return v;
    };
    Extremes e;
    if (ps.N < 1) {
        hi = -UNSET;
        lo = eff = lev = UNSET;
        return;
    }
    // Left end: a wall rising at XA counts with its top.
    I4 k = 1;
    Real xn, z, zn;
    bool exact = false;
    SEINTR(ps, xa, k, xn, z, zn, exact);
    I4 next = 1; // first ground point after the left end
    if (exact) {
        // SEINTR returns the number after the match, so b is the first point at XA. For elevations
        // 5 then 9 there, z becomes 9 and the foot is passed over; for 9 then 5, z stays 9 and the
        // loop over inside points picks up the 5.
        I4 b = k - 1;
        if (k <= ps.N && xn == xa && zn > z) {
            while (b < ps.N && ps.STA(b + 1) == xa) ++b;
            z = ps.ELEV(b);
        }
        next = b + 1;
    } else {
        next = std::max(k, I4(1));
        while (next <= ps.N && ps.STA(next) <= xa) ++next;
    }
    if (!is_unset(z)) {
        Real v = levee_raise(xa, z);
        // Starting from v keeps the effective candidate at or above the levee one.
        Real w = v;
        if (I4 a = area_from_left(in, xa)) w = std::max(w, in.ELEV(a));
        e.add(z, v, w);
    }
    // Right end.
    const Real zr = ground_right(ps, xb);
    if (!is_unset(zr)) {
        Real v = levee_raise(xb, zr);
        Real w = v;
        if (I4 a = area_from_right(in, xb)) w = std::max(w, in.ELEV(a));
        e.add(zr, v, w);
    }
    // Ground points inside.
    for (I4 p = next; p <= ps.N && ps.STA(p) <= xb; ++p) {
        const Real x = ps.STA(p), zp = ps.ELEV(p);
        Real v = levee_raise(x, zp);
        Real w = v;
        if (I4 a = area_from_left(in, x)) w = std::max(w, in.ELEV(a));
        e.add(zp, v, w);
    }
    // The end stations of ineffective areas inside the stretch are not raised by their own
    // area; where an end lies inside a neighbouring area it counts at least at the lower of
    // the two elevations.
    if (in.PRESENT) {
        const I4 n = std::min(in.COUNT, I4(INEFF_MAX));
        for (I4 i = 1; i <= n; ++i) {
            for (Real x : {in.LEFT(i), in.RIGHT(i)}) {
                if (!(x > xa && x < xb)) continue;
                const Real zg = ground_left(ps, x);
                if (is_unset(zg)) continue;
                const Real v = levee_raise(x, zg);
                // Ground 7 at the end of an area at 10 that lies inside another at 12 gives max(7,
                // min(10, 12)) = 10; outside other areas it stays 7.
                Real w = v;
                for (I4 j = 1; j <= n; ++j)
                    if (j != i && in.LEFT(j) <= x && x <= in.RIGHT(j))
                        w = std::max(w, std::min(in.ELEV(i), in.ELEV(j)));
                e.add(zg, v, w);
            }
        }
    }
    // The levee stations.
    Real eff3 = UNSET, lev3 = UNSET;
    if (lsta > -UNSET_LIMIT || below_unset(rsta)) {
        // SE_ELM3 on this line.
        auto area_strict = [&](Real x) -> I4 {
            if (!in.PRESENT) return 0;
            // An area ending exactly at x does not count here, unlike in area_from_left, and the
            // first match in list order wins.
            for (I4 j = 1; j <= std::min(in.COUNT, I4(INEFF_MAX)); ++j)
                if (in.LEFT(j) <= x && in.RIGHT(j) > x) return j;
            return 0;
        };
        // levee_raise lifts the levee station itself, so the ground on its inner face is offered
        // here as a separate candidate. A left levee at xb is left out because the whole stretch
        // then lies on its outer side; the same holds for a right levee at xa.
        if (xa <= lsta && lsta < xb) {
            const Real zl = ground_right(ps, lsta);
            if (!is_unset(zl)) {
                const I4 a = area_strict(lsta);
                // Ground 4, levee 9 and area 7 give 9 here, while lev3 ignores the area and takes
                // 4.
                eff3 = std::min(eff3, a ? std::max({zl, lelev, in.ELEV(a)}) : zl);
                lev3 = std::min(lev3, zl);
            }
        }
        if (xa < rsta && rsta <= xb) {
            const Real zrr = ground_left(ps, rsta);
            if (!is_unset(zrr)) {
                const I4 a = area_strict(rsta);
                eff3 = std::min(eff3, a ? std::max({zrr, relev, in.ELEV(a)}) : zrr);
                lev3 = std::min(lev3, zrr);
            }
        }
    }
    e.effective = std::min(e.effective, eff3);
    e.levee = std::min(e.levee, lev3);
    hi = e.highest;
    lo = e.lowest;
    eff = e.effective;
    lev = e.levee;
}

// One subsection over the given line; USE_LIST1 off while a third ground line is evaluated.
void elm1(const XS_WORK& xs, const SE_LINE& ps, bool use_list1, Real x1, Real x2, Real& hi,
          Real& lo, Real& eff, Real& lev, bool& flag) {
    hi = -UNSET;
    lo = eff = lev = UNSET;
    flag = false;
    if (ps.N < 1) return;
    const Real first = ps.STA(1), last = ps.STA(ps.N);
    Real b = std::min(x2, last);
    if (b < first || std::max(x1, first) > last) return;
    Real a = std::max(x1, first);
    if (xs.BLOCK.IN_EFFECT) {
        a = std::max(a, xs.BLOCK.STA_L);
        b = std::min(b, xs.BLOCK.STA_R);
    }
    const LeveeRecord& L = xs.LEVEE;
    // A missing levee gets a station beyond the ground and an elevation that cannot win a max, so
    // levee_raise needs no extra test.
    const Real lsta = L.L_DEFINED ? L.L_STA : -UNSET;
    const Real lelev = L.L_DEFINED ? L.L_ELEV_IN : -UNSET;
    const Real rsta = L.R_DEFINED ? L.R_STA : UNSET;
    const Real relev = L.R_DEFINED ? L.R_ELEV_IN : -UNSET;

    const CLIP_LIST* lists[2] = {(use_list1 && xs.CLIP(1).PRESENT) ? &xs.CLIP(1) : nullptr,
                                 xs.CLIP(2).PRESENT ? &xs.CLIP(2) : nullptr};
    const bool blocked = lists[0] || lists[1];
    auto combine = [&](Real sa, Real sb) {
        Real h, l, f, v;
        elm2(xs, ps, sa, sb, lsta, rsta, lelev, relev, h, l, f, v);
        lo = std::min(lo, l);
        hi = std::max(hi, h);
        eff = std::min(eff, f);
        lev = std::min(eff, v);
    };
    if (!blocked) {
        combine(a, b);
    } else {
        // The open stretches of [a, b] between the blocked ranges of both lists.
        Real p = a;
        bool first_pass = true;
        // The second condition lets a range of one single station be evaluated once.
        while (p < b || (first_pass && p == b)) {
            first_pass = false;
            // A jump can land inside another range of either list, so the scan repeats until p
            // stays put. With ranges 20-30 and 25-40, p = 20 moves to 30 and then to 40.
            for (bool moved = true; moved;) {
                moved = false;
                for (const CLIP_LIST* cl : lists) {
                    if (!cl) continue;
                    for (I4 j = 1; j <= cl->N; ++j)
                        if (cl->FROM(j) <= p && p < cl->TO(j)) {
                            p = cl->TO(j);
                            moved = true;
                        }
                }
            }
            if (p > b) break;
            // The stretch ends at the nearest blocked start beyond p: [0, 100] with those two
            // ranges gives 0-20 and 40-100.
            Real e = b;
            for (const CLIP_LIST* cl : lists) {
                if (!cl) continue;
                for (I4 j = 1; j <= cl->N; ++j)
                    if (cl->FROM(j) > p && cl->FROM(j) < e) e = cl->FROM(j);
            }
            // A blocked range ending exactly at b leaves only the point b, which is no stretch of
            // its own.
            if (p == b && e == b && b > a) break;
            combine(p, e);
            if (e >= b) break;
            p = e;
        }
    }
    // True when levees or ineffective areas hold the lowest effective elevation above the lowest
    // ground.
    flag = below_unset(eff) && eff > lo;
}

// Slots 2, 3 and 4 are left overbank, channel and right overbank; slot 1 combines all three and
// slot 5 the two overbanks. A part outside xl to xr keeps its start values and cannot affect the
// combined slots.
void elm(XS_WORK& xs, const SE_LINE& ps, bool use_list1, Real xl, Real xr, Elev5& H, Elev5& L,
         Elev5& E, Elev5& EB, Elev5& LV, const Fix1<Real, 4>& ice) {
    H.fill(-UNSET);
    L.fill(UNSET);
    E.fill(UNSET);
    EB.fill(UNSET);
    LV.fill(UNSET);
    const Real BL = xs.LEFT_BANK, BR = xs.RIGHT_BANK;
    auto sub = [&](int j, Real a, Real b) {
        bool flag;
        elm1(xs, ps, use_list1, a, b, H(j), L(j), E(j), LV(j), flag);
        EB(j) = E(j);
        // An UNSET value must stay recognisable, so only a real elevation is raised: 5.00 under
        // 0.50 of ice gives 5.51, while EB keeps 5.00.
        if (below_unset(E(j))) E(j) += ice(j) + Real(0.01);
    };
    if (xl < BL) sub(2, xl, std::min(BL, xr));
    if (xl < BR && BL < xr) sub(3, std::max(BL, xl), std::min(BR, xr));
    if (BR < xr) sub(4, std::max(BR, xl), xr);
    for (Elev5* v : {&L, &E, &EB, &LV}) {
        (*v)(1) = std::min({(*v)(2), (*v)(3), (*v)(4)});
        (*v)(5) = std::min((*v)(2), (*v)(4));
    }
    H(1) = std::max({H(2), H(3), H(4)});
    H(5) = std::max(H(2), H(4));
}

} // namespace

void SE_ELM2(const XS_WORK& xs, Real XA, Real XB, Real L_STA, Real R_STA, Real L_ELEV, Real R_ELEV,
             Real& HIGHEST, Real& LOWEST, Real& EFFECTIVE, Real& LEVEE_ONLY) {
    elm2(xs, xs.PS(0), XA, XB, L_STA, R_STA, L_ELEV, R_ELEV, HIGHEST, LOWEST, EFFECTIVE,
         LEVEE_ONLY);
}

// Applies to PS(0) the levee test that elm2 makes at its end; both outputs stay UNSET when no
// levee station falls in the stretch.
void SE_ELM3(const XS_WORK& xs, Real XA, Real XB, Real L_STA, Real R_STA, Real L_ELEV, Real R_ELEV,
             Real& EFFECTIVE, Real& LEVEE_ONLY) {
    // The levee candidates alone: a stretch whose ground lies far above them.
    const SE_LINE& ps = xs.PS(0);
    const IneffRecord& in = xs.INEFF;
    EFFECTIVE = LEVEE_ONLY = UNSET;
    auto area_strict = [&](Real x) -> I4 {
        if (!in.PRESENT) return 0;
        for (I4 j = 1; j <= std::min(in.COUNT, I4(INEFF_MAX)); ++j)
            if (in.LEFT(j) <= x && in.RIGHT(j) > x) return j;
        return 0;
    };
    if (XA <= L_STA && L_STA < XB) {
        const Real z = ground_right(ps, L_STA);
        const I4 a = area_strict(L_STA);
        EFFECTIVE = std::min(EFFECTIVE, a ? std::max({z, L_ELEV, in.ELEV(a)}) : z);
        LEVEE_ONLY = std::min(LEVEE_ONLY, z);
    }
    if (XA < R_STA && R_STA <= XB) {
        const Real z = ground_left(ps, R_STA);
        const I4 a = area_strict(R_STA);
        EFFECTIVE = std::min(EFFECTIVE, a ? std::max({z, R_ELEV, in.ELEV(a)}) : z);
        LEVEE_ONLY = std::min(LEVEE_ONLY, z);
    }
}

void SE_ELM1(XS_WORK& xs, Real X1, Real X2, Real& HIGHEST, Real& LOWEST, Real& EFFECTIVE,
             Real& LEVEE_ONLY, bool& FLAG) {
    elm1(xs, xs.PS(0), true, X1, X2, HIGHEST, LOWEST, EFFECTIVE, LEVEE_ONLY, FLAG);
}

void SE_ELM(XS_WORK& xs, Real XL, Real XR, Elev5& HIGHEST, Elev5& LOWEST, Elev5& EFFECTIVE,
            Elev5& EFF_BEFORE_ICE, Elev5& LEVEE_ONLY, const Fix1<Real, 4>& ICE) {
    elm(xs, xs.PS(0), true, XL, XR, HIGHEST, LOWEST, EFFECTIVE, EFF_BEFORE_ICE, LEVEE_ONLY, ICE);
}

void SE_ELMIN(XS_WORK& xs, Real LEFT, Real RIGHT, ElevSummary& SUMMARY, bool& FLAG) {
    // Thickness stays 0 where the ice flag is off. ICE_IN numbers the subsections from 1,
    // ICE_THICK from 2.
    Fix1<Real, 4> ice{};
    if (xs.ICE.ICE_PRESENT)
        for (int j = 2; j <= 4; ++j) ice(j) = xs.ICE.ICE_IN(j - 1) ? xs.ICE.ICE_THICK(j) : Real(0);
    Elev5 H, L, E, EB, LV, Emin;
    Emin.fill(UNSET);
    Real highest_all = -UNSET, ch_lowest_min = UNSET;
    const int nsets = std::clamp(xs.N_POINT_SETS, 1, 3);
    // Set 1 comes last, so when it has points, LV and E still hold its values when they are read
    // after the loop.
    for (int k = nsets; k >= 1; --k) {
        // Each set is evaluated in place of the base line; the base line is set 1's.
        const SE_LINE& ps = k == 1 ? xs.PS(0) : xs.PS(k);
        if (ps.N < 1) continue;
        const Real a = std::max(LEFT, ps.STA(1));
        const Real b = std::min(RIGHT, ps.STA(ps.N));
        elm(xs, ps, k != 3, a, b, H, L, E, EB, LV, ice);
        if (nsets > 1 || k == 1) {
            SUMMARY.LOWEST(k) = L(1);
            SUMMARY.HIGHEST(k) = H(1);
            SUMMARY.WET_LOW_A(k) = E(1);
            SUMMARY.WET_LOW_B(k) = EB(1);
        }
        highest_all = std::max(highest_all, H(1));
        ch_lowest_min = std::min(ch_lowest_min, L(3));
        for (int j = 1; j <= 5; ++j) Emin(j) = std::min(Emin(j), E(j));
        if (k == 1) SUMMARY.CH_LOWEST = L(3);
    }
    if (nsets > 1) xs.PS(1) = xs.PS(0);
    // Without channel ground in set 1, the lowest channel ground of the other sets stands in.
    if (is_unset(SUMMARY.CH_LOWEST)) SUMMARY.CH_LOWEST = ch_lowest_min;
    SUMMARY.HIGHEST_ALL = highest_all;
    SUMMARY.EFFECTIVE = Emin;
    SUMMARY.LEVEE_ONLY = LV;
    // These copies must be taken before the pilot step below lowers their sources.
    SUMMARY.LOWEST_NATURAL = SUMMARY.LOWEST(1);
    SUMMARY.PILOT_TOP = SUMMARY.CH_LOWEST;
    SUMMARY.CRIT_FLOOR = SUMMARY.WET_LOW_A(1);
    const PilotRecord& P = xs.PILOT;
    // The pilot counts only where the range overlaps the channel, and an invert above the present
    // minimum changes nothing.
    if (P.PILOT_PRESENT && LEFT < xs.RIGHT_BANK && RIGHT > xs.LEFT_BANK) {
        const Real inv = P.PILOT_USE_ALT ? P.PILOT_INVERT_ALT : P.PILOT_INVERT;
        SUMMARY.LOWEST(1) = std::min(SUMMARY.LOWEST(1), inv);
        SUMMARY.CH_LOWEST = std::min(SUMMARY.CH_LOWEST, inv);
        SUMMARY.WET_LOW_A(1) = std::min(SUMMARY.WET_LOW_A(1), inv);
    }
    FLAG = LV(1) < E(1);
}
