/*
 * Fits a section to a window of stations by editing blocked-range list 1 and, when widening, the
 * ground points. I_CLIP replaces the list and leaves the points alone, while I_XS_CH adds end
 * points and puts ranges into the list it finds. Both measure the section by point set 0.
 */
#include "xsection/clipping.hpp"

#include "xsection/ground_summary.hpp"

#include <algorithm>

void I_CLIP(XS_WORK& xs, Real LEFT, Real RIGHT) {
    // With a section from 0 to 100 and a window from 20 to 70 the list becomes 0 to 20 and 70 to
    // 100. A window reaching both ends, or a section without points, leaves the list empty and not
    // present.
    const SE_LINE& base = xs.PS(0);
    CLIP_LIST& list = xs.CLIP(1);
    I4 k = 0;
    if (base.N >= 1) {
        const Real x1 = base.STA(1), xn = base.STA(base.N);
        if (LEFT > x1) {
            k = 1;
            list.FROM(1) = x1;
            list.TO(1) = LEFT;
        }
        if (RIGHT < xn) {
            ++k;
            list.FROM(k) = RIGHT;
            list.TO(k) = xn;
        }
    }
    list.N = k;
    list.PRESENT = k > 0;
    bool flag = false;
    SE_ELMIN(xs, LEFT, RIGHT, xs.ELEV, flag);
}

void I_XS_CH(XS_WORK& xs, Real LEFT_1, Real RIGHT_1, Real LEFT_2, Real RIGHT_2, bool USE_WINDOW_1,
             bool COMBINE) {
    // COMBINE has no effect without USE_WINDOW_1, and the bank stations then stay as they are.
    Real xl = LEFT_2, xr = RIGHT_2;
    if (USE_WINDOW_1) {
        xl = COMBINE ? std::min(LEFT_1, LEFT_2) : LEFT_1;
        xr = COMBINE ? std::max(RIGHT_1, RIGHT_2) : RIGHT_1;
        xs.LEFT_BANK = LEFT_1;
        xs.RIGHT_BANK = RIGHT_1;
    }
    SE_LINE& base = xs.PS(0);
    SE_LINE& second = xs.PS(2);
    CLIP_LIST& list = xs.CLIP(1);
    if (base.N >= 1) {
        // The original end stations are kept, since the left extension changes STA(1) before the
        // right one is made.
        const Real x1 = base.STA(1), xn = base.STA(base.N);
        const bool list_room = !list.PRESENT || list.N < CLIP_MAX_RANGES;
        if (x1 > xl && base.N < SE_MAX_POINTS && list_room) {
            for (SE_LINE* ps : {&base, &second}) {
                if (ps->N < 1 || ps->N >= SE_MAX_POINTS) continue;
                // Copied from the last point down so that no point is overwritten before it has
                // moved. ELEV(1) keeps its old value, which makes the new first point level with
                // the old one.
                for (I4 i = ps->N; i >= 1; --i) {
                    ps->STA(i + 1) = ps->STA(i);
                    ps->ELEV(i + 1) = ps->ELEV(i);
                }
                ps->STA(1) = xl;
                ++ps->N;
            }
            if (list.PRESENT) {
                for (I4 j = list.N; j >= 1; --j) {
                    list.FROM(j + 1) = list.FROM(j);
                    list.TO(j + 1) = list.TO(j);
                }
                ++list.N;
            } else {
                // N may be left over from earlier use when the list is not present, so it is set
                // rather than raised.
                list.N = 1;
                list.PRESENT = true;
            }
            list.FROM(1) = xl;
            list.TO(1) = x1;
        }
        // Tested again because the left extension may have taken the last free range.
        const bool list_room2 = !list.PRESENT || list.N < CLIP_MAX_RANGES;
        if (xn < xr && base.N < SE_MAX_POINTS && list_room2) {
            for (SE_LINE* ps : {&base, &second}) {
                if (ps->N < 1 || ps->N >= SE_MAX_POINTS) continue;
                ps->STA(ps->N + 1) = xr;
                ps->ELEV(ps->N + 1) = ps->ELEV(ps->N);
                ++ps->N;
            }
            if (!list.PRESENT) {
                list.N = 0;
                list.PRESENT = true;
            }
            ++list.N;
            list.FROM(list.N) = xn;
            list.TO(list.N) = xr;
        }
    }
    // Set 1 becomes a copy of the base line even when no end was extended.
    xs.PS(1) = base;
}
