#include "xsection/conveyance_station.hpp"

#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real NEAR_TOL = Real(0.01);

// The slice of a two-column table that holds X in direction D: looking right the first whose
// right station is at or right of X (the next one when X equals it), looking left the last
// whose left station is at or left of X (the previous one when X equals it).
I4 slice_of(Span1<const Real> xl, Span1<const Real> xr, I4 n, Real x, int d) {
    bool exact = false;
    if (d > 0) {
        I4 k = 1;
        FINDCT(xr, n, x, k, exact);
        if (exact) ++k;
        return k;
    }
    I4 k = n;
    FINDCT_R(xl, n, x, k, exact);
    if (exact) --k;
    return k;
}

} // namespace

void K_FIND(const XS_RESULT& res, Real X, Real KT, int D, Real& STATION) {
    const int d = D >= 0 ? 1 : -1;
    const I4 n = res.CS_N, np = res.PS_N;
    if (n < 1 || np < 1) {
        STATION = X;
        return;
    }
    const Real section_end = d > 0 ? res.CS_XR(n) : res.CS_XL(1);
    const Real ps_end = d > 0 ? res.XR(np) : res.XL(1);
    auto near_of = [&](I4 i) { return d > 0 ? res.CS_XL(i) : res.CS_XR(i); };
    auto far_of = [&](I4 i) { return d > 0 ? res.CS_XR(i) : res.CS_XL(i); };
    auto p_near = [&](I4 p) { return d > 0 ? res.XL(p) : res.XR(p); };
    auto p_far = [&](I4 p) { return d > 0 ? res.XR(p) : res.XL(p); };
    // Effective area of property slice p beyond station s in direction d.
    auto area_beyond = [&](I4 p, Real s) {
        const Real w = res.XR(p) - res.XL(p);
        if (w <= 0) return Real(0);
        const Real part =
            d > 0 ? res.XR(p) - std::max(s, res.XL(p)) : std::min(s, res.XR(p)) - res.XL(p);
        return res.A_EFF(p) * std::clamp(part / w, Real(0), Real(1));
    };

    // Step 1: the conveyance slice of X.
    const I4 i = slice_of(res.CS_XL, res.CS_XR, n, X, d);
    if (i < 1 || i > n) {
        STATION = section_end;
        return;
    }
    // Step 2: conveyance gathered in that slice.
    Real gathered = res.CS_K(i);
    Real s0 = near_of(i);
    if ((X - near_of(i)) * d > NEAR_TOL) {
        s0 = X;
        Real area = 0;
        const I4 p0 = slice_of(res.XL, res.XR, np, X, d);
        for (I4 p = p0; p >= 1 && p <= np; p += d) {
            if ((p_far(p) - far_of(i)) * d > NEAR_TOL) break;
            if (res.INEFF(p)) continue;
            area += p == p0 ? area_beyond(p, X) : res.A_EFF(p);
        }
        gathered = (res.CS_A(i) > Real(0.001) && res.CS_K(i) >= NEAR_TOL)
                       ? res.CS_K(i) * area / res.CS_A(i)
                       : Real(0);
    }
    // Step 3: the slice in which the target is reached.
    I4 j = i;
    Real remaining = KT;
    if (gathered < KT) {
        Real total = gathered;
        j = i + d;
        for (; j >= 1 && j <= n; j += d) {
            if (total + res.CS_K(j) >= KT) {
                remaining = KT - total;
                s0 = near_of(j);
                break;
            }
            total += res.CS_K(j);
        }
        if (j < 1 || j > n) {
            STATION = section_end;
            return;
        }
    }
    // Step 4: the remaining conveyance as an effective area.
    const Real a = res.CS_K(j) > Real(0.001) ? remaining * res.CS_A(j) / res.CS_K(j) : Real(0);
    // Step 5: the area search among the property slices from s0.
    I4 p = slice_of(res.XL, res.XR, np, s0 + NEAR_TOL * d, d);
    if (p < 1 || p > np) {
        STATION = ps_end;
        return;
    }
    Real got = 0;
    if ((s0 - p_near(p)) * d > NEAR_TOL) {
        if (!res.INEFF(p)) {
            const Real w = area_beyond(p, s0);
            const Real width = std::fabs(p_far(p) - s0);
            if (a <= w) {
                STATION = w > 0 ? s0 + d * (a / w) * width : s0;
                return;
            }
            got = w;
        }
        p += d;
    }
    for (; p >= 1 && p <= np; p += d) {
        if (res.INEFF(p)) continue;
        if (a > got + res.A_EFF(p)) {
            got += res.A_EFF(p);
            continue;
        }
        const Real width = res.XR(p) - res.XL(p);
        const Real frac = res.A_EFF(p) > 0 ? (a - got) / res.A_EFF(p) : Real(0);
        STATION = p_near(p) + d * frac * width;
        return;
    }
    // Rounding left the property slices short of the area: the search ends at their end.
    STATION = ps_end;
}
