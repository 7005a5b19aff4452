#include "xsection/ground_line.hpp"

#include "runtime/module_store.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/xs_work.hpp"
#include "shell/table_search.hpp"
#include "xsection/slice_lists.hpp"

#include <algorithm>
#include <cmath>

namespace MOD_SEBREK {
namespace {
rt::ModuleStore<State> current;
}
State& state() {
    return current;
}
} // namespace MOD_SEBREK

namespace {
// Point b lies at X, whichever way it was searched: Z is its elevation and the next point the one
// after it (beyond the last point, X itself at the last point's elevation).
void at_point(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4 b, I4& K, Real& XNEXT,
              Real& Z, Real& ZNEXT) {
    Z = ELEV(b);
    K = b + 1;
    if (b + 1 <= N) {
        XNEXT = STA(b + 1);
        ZNEXT = ELEV(b + 1);
    } else {
        XNEXT = X;
        ZNEXT = ELEV(b);
    }
}
} // namespace

void SEINTR(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& XNEXT,
            Real& Z, Real& ZNEXT, bool& EXACT) {
    I4 b = K;
    FINDCT(STA, N, X, b, EXACT);
    if (EXACT) return at_point(STA, ELEV, N, X, b, K, XNEXT, Z, ZNEXT);
    const I4 c = std::max(b, I4(2));
    K = c;
    if (c > N) {
        Z = XNEXT = ZNEXT = UNSET;
        return;
    }
    XNEXT = STA(c);
    ZNEXT = ELEV(c);
    INTRPT(STA(c - 1), STA(c), X, ELEV(c - 1), ELEV(c), Z);
}

void SEINTR_R(Span1<const Real> STA, Span1<const Real> ELEV, I4 N, Real X, I4& K, Real& XNEXT,
              Real& Z, Real& ZNEXT, bool& EXACT) {
    I4 b = K;
    FINDCT_R(STA, N, X, b, EXACT);
    if (EXACT) return at_point(STA, ELEV, N, X, b, K, XNEXT, Z, ZNEXT);
    const I4 c = std::min(b, N - 1);
    K = c;
    if (c <= 0) {
        if (N >= 1) {
            XNEXT = STA(1);
            ZNEXT = ELEV(1);
        } else {
            XNEXT = ZNEXT = UNSET;
        }
        Z = UNSET;
        return;
    }
    XNEXT = STA(c + 1);
    ZNEXT = ELEV(c + 1);
    INTRPT(STA(c), STA(c + 1), X, ELEV(c), ELEV(c + 1), Z);
}

void SEINTR(const SE_LINE& ps, Real X, I4& K, Real& XNEXT, Real& Z, Real& ZNEXT, bool& EXACT) {
    SEINTR(ps.STA, ps.ELEV, ps.N, X, K, XNEXT, Z, ZNEXT, EXACT);
}

void SEINTR_R(const SE_LINE& ps, Real X, I4& K, Real& XNEXT, Real& Z, Real& ZNEXT, bool& EXACT) {
    SEINTR_R(ps.STA, ps.ELEV, ps.N, X, K, XNEXT, Z, ZNEXT, EXACT);
}

void SE_HIGH(const SE_LINE& ps, I4 K, Real X, Real& Z) {
    const Real x1 = ps.STA(K - 1), z1 = ps.ELEV(K - 1);
    const Real x2 = ps.STA(K), z2 = ps.ELEV(K);
    if (x2 - x1 > 0)
        Z = z1 + (z2 - z1) / (x2 - x1) * (X - x1);
    else
        Z = std::max(z1, z2);
}

void SE_AD_PT(SE_LINE& ps, I4& POS, Real X, Real Z) {
    if (ps.N >= SE_MAX_POINTS) return;
    for (I4 i = ps.N; i >= POS; --i) {
        ps.STA(i + 1) = ps.STA(i);
        ps.ELEV(i + 1) = ps.ELEV(i);
    }
    ps.STA(POS) = X;
    ps.ELEV(POS) = Z;
    ++ps.N;
    ++POS;
}

void SEBREK(const SE_LINE& ps, XS_RESULT& res, Real D, Real S) {
    // A setting that is not above 0 makes its test always pass.
    const Real dmin = D > 0 ? D : -UNSET;
    const Real smax = S > 0 ? S : -UNSET;
    MOD_SEBREK::State& st = MOD_SEBREK::state();
    // The index kept from another section may lie outside this one's points.
    if (st.index < 1 || st.index > std::max(ps.N, I4(1))) st.index = 1;

    for (I4 i = 1; i <= res.CS_N; ++i) {
        const Real x0 = res.CS_XL(i);
        const Real right = res.CS_XR(i);
        Real xnext, z0, znext;
        bool exact;
        I4 k = st.index;
        SEINTR_R(ps, x0, k, xnext, z0, znext, exact);
        if (k >= 1) st.index = k;
        // First ground point after the start: after the matched point, or after the point that
        // begins the bracketing segment.
        I4 p = exact ? k : std::max(k, I4(0)) + 1;
        if (is_unset(z0)) continue; // the slice starts left of the ground line
        Real xref = x0, zref = z0;
        bool rising = false;
        for (; p <= ps.N; ++p) {
            const Real xp = ps.STA(p), zp = ps.ELEV(p);
            const Real w = xp - xref;
            const Real h = (zp == zref) ? Real(1e30) : w / (zp - zref);
            if (!rising) {
                if (xp >= right) break;
                if (w >= dmin && (zp > zref || std::fabs(h) > smax)) {
                    rising = true;
                    xref = xp;
                    zref = zp;
                }
                continue;
            }
            if (w < dmin || (zp >= zref && std::fabs(h) <= smax)) {
                if (xp >= right) break;
                continue;
            }
            // The break lies at the ground point before P; it must fall strictly inside the
            // slice for the split to make two slices.
            const Real xs = ps.STA(p - 1);
            if (xs > x0 && xs < right) NEWKSL(res, i, xs);
            break;
        }
        st.previous_station = x0;
    }
}

Real XINT(Real X, Span1<const Real> XS, Span1<const Real> YS, I4 N, Real& SLOPE) {
    I4 k = 2;
    while (k <= N && !(XS(k) > X)) ++k;
    if (k > N) k = N;
    const Real dx = XS(k) - XS(k - 1);
    SLOPE = dx != 0 ? (YS(k) - YS(k - 1)) / dx : Real(0);
    return YS(k - 1) + SLOPE * (X - XS(k - 1));
}

Real YINT(Span1<const Real> XS, Span1<const Real> YS, I4 N, Real X, Real& SLOPE) {
    return XINT(X, XS, YS, N, SLOPE);
}

Real YIINT(Real X, Span1<const Real> XS, Span1<const Real> YS, I4 N, I4& K, Real& SLOPE, I4& FLAG) {
    FLAG = 0;
    I4 i = std::clamp(K, I4(2), std::max(N, I4(2)));
    I4 k;
    if (XS(i) >= X) {
        k = i;
        while (k >= 2 && !(XS(k - 1) < X)) --k;
        if (k < 2) {
            k = 2;
            FLAG = -1;
        }
    } else {
        k = i + 1;
        while (k <= N && !(XS(k) > X)) ++k;
        if (k > N) {
            k = N;
            FLAG = 1;
        }
    }
    K = k;
    const Real dx = XS(k) - XS(k - 1);
    SLOPE = dx != 0 ? (YS(k) - YS(k - 1)) / dx : Real(0);
    return YS(k - 1) + SLOPE * (X - XS(k - 1));
}
