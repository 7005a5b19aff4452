/*
 * Sets the working n values in XS.N for one water surface and flow. MAN_VERT fills them from a
 * table row, and MAN_ADJ may replace them with values from roughness heights (MAN_FR_K) before
 * multiplying in the flow and seasonal factors. The factors are applied in place, so N must hold
 * unfactored values on entry, or they would be counted twice.
 */
#include "xsection/manning.hpp"

#include "shell/constants.hpp"
#include "shell/interpolation.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Factor of a flow roughness table at Q: held at the end values, linear in between.
Real flow_factor(const Fix1<Real, FACTOR_MAX>& X, const Fix1<Real, FACTOR_MAX>& F, I4 n, Real Q) {
    // An empty table gives the neutral factor 1, which leaves n unchanged.
    if (n < 1) return 1;
    if (Q <= X(1)) return F(1);
    if (Q >= X(n)) return F(n);
    for (I4 j = 1; j < n; ++j) {
        if (X(j) <= Q && Q <= X(j + 1)) {
            Real f;
            INTRPT(X(j), X(j + 1), Q, F(j), F(j + 1), f);
            return f;
        }
    }
    return F(n);
}

} // namespace

void MAN_VERT(Real WS, Real Q, XS_WORK& xs) {
    const MannVertRecord& t = xs.VERT;
    const I4 rows = std::min(t.ROWS, I4(MANN_VERT_MAX));
    if (rows < 1) return;
    const Real key = t.BY_FLOW ? Q : WS;
    I4 r = 1;
    bool exact = false;
    FINDCT(t.KEY, rows, key, r, exact);
    const I4 nn = std::min(xs.NN, I4(MANN_MAX));
    // An exact hit or a key outside the table uses one row as it stands. Otherwise the key lies
    // between rows r-1 and r: keys 100 and 110 with n 0.03 and 0.05 give 0.038 at 104.
    if (exact || r == 1 || r > rows) {
        r = std::min(r, rows);
        for (I4 j = 1; j <= nn; ++j) xs.N(j) = t.ROW(r, j);
        return;
    }
    for (I4 j = 1; j <= nn; ++j)
        INTRPT(t.KEY(r - 1), t.KEY(r), key, t.ROW(r - 1, j), t.ROW(r, j), xs.N(j));
}

void MAN_FR_K(const SE_LINE& ps, XS_WORK& xs, const XS_RESULT& res) {
    // The heights are kept in the second copy of the n segments.
    const Fix1<Real, MANN_MAX>& sta_k = xs.STA_N_SAVE;
    const Fix1<Real, MANN_MAX>& k_h = xs.N_SAVE;
    const I4 count = std::min(xs.NN_SAVE, I4(MANN_MAX));
    xs.N = k_h;
    const Real last_station = ps.N >= 1 ? ps.STA(ps.N) : Real(0);
    I4 i = 1;
    while (i <= res.PS_N) {
        const Real mid = (res.XL(i) + res.XR(i)) / 2;
        I4 e = 1;
        bool exact = false;
        // With segment stations 0, 50 and 120, a slice centred at 70 gives e = 3, so it belongs to
        // segment 2, which ends at 120.
        FINDCT(sta_k, count, mid, e, exact);
        const Real seg_end = e <= count ? sta_k(e) : last_station;
        const I4 j = std::max(e - 1, I4(1));
        Real a = 0, wp = 0;
        // The first slice is taken without a test, so i always advances and the outer loop ends.
        do {
            a += res.A_EFF(i);
            wp += res.WP_EFF(i);
            ++i;
        } while (i <= res.PS_N && (res.XL(i) + res.XR(i)) / 2 <= seg_end);
        const Real R = wp <= Real(0.0001) ? Real(1) : a / wp;
        // A height of zero or less has no roughness relation; the segment keeps its value.
        if (k_h(j) <= 0 || R <= 0) continue;
        // The floor keeps the divisor above zero when R is small against the height. With R = 10
        // and a height of 1.22 the logarithm is 2 and the divisor 65.2.
        const Real lg = std::max(Real(1e-05), std::log10(Real(12.2) * R / k_h(j)));
        xs.N(j) = MANNING_FACTOR * std::pow(R, Real(0.16666667)) / (Real(32.6) * lg);
    }
}

void MAN_ADJ(Real Q, const SE_LINE& ps, XS_WORK& xs, const XS_RESULT& res) {
    // Must come before the factors, because MAN_FR_K overwrites the whole of N.
    if (xs.HEIGHTS) MAN_FR_K(ps, xs, res);
    if (xs.ADJUST) {
        if (xs.PRESENT_A) {
            const Real f = flow_factor(xs.X_A, xs.F_A, std::min(xs.NPT_A, I4(FACTOR_MAX)), Q);
            for (Real& n : xs.N) n *= f;
        }
        if (xs.PRESENT_B) {
            const Real f = flow_factor(xs.X_B, xs.F_B, std::min(xs.NPT_B, I4(FACTOR_MAX)), Q);
            for (Real& n : xs.N) n *= f;
        }
    }
    if (xs.SEASONAL)
        for (Real& n : xs.N) n *= xs.SEASON_FACTOR;
}
