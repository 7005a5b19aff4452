#include "xsection/flow_distribution.hpp"

#include "shell/table_search.hpp"
#include "xsection/conveyance.hpp"

#include <algorithm>
#include <cmath>

rt::ModuleStore<MOD_QDIST::Store> MOD_QDIST::store;

namespace {

// Areas below this hold no water for the distribution.
constexpr Real NO_AREA = Real(0.001);

// Subsection of a slice's station: left overbank strictly left of the left bank.
int subsection(Real x, Real lb, Real rb) {
    return x < lb ? 2 : (x <= rb ? 3 : 4);
}

Real conveyance(Real n, Real a, Real p) {
    if (!(n > 0)) return 0;
    const Real radius = p > 0 ? std::pow(a / p, Real(2) / Real(3)) : Real(0);
    return MANNING_FACTOR_FINE / n * a * radius;
}

// What a group of property slices of one distribution slice and one n gathered.
struct Group {
    I4 slice = 0;
    Real n = 0;
    Real a = 0, p = 0, at = 0, pt = 0;
    Real first_mid = 0;
    bool open = false;
};

} // namespace

void Q_DISTRB(const XS_WORK& xs, XS_RESULT& res) {
    MOD_QDIST::Store& S = MOD_QDIST::store();
    const I4 nsta = std::clamp(xs.QD_N, I4(0), I4(QD_STA_MAX));
    const I4 nslices = std::max(nsta - 1, I4(0));
    res.QD_STA = xs.QD_STA;
    res.QD_N = xs.QD_N;
    for (auto* col : {&res.QD_FRACTION, &res.QD_Q, &res.QD_A, &res.QD_WP, &res.QD_A_TOT,
                      &res.QD_WP_TOT, &res.QD_K, &res.QD_DEPTH, &res.QD_V})
        col->fill(0);
    res.QD_PRESENT = true;
    S.KS.fill(0);
    S.TW.fill(0);
    const Real LB = xs.LEFT_BANK, RB = xs.RIGHT_BANK;

    auto close = [&](const Group& g) {
        if (!g.open || g.slice < 1) return;
        const I4 j = g.slice;
        if (g.a > 0) {
            const Real k = conveyance(g.n, g.a, g.p);
            res.QD_K(j) += k;
            S.KS(subsection(g.first_mid, LB, RB)) += k;
        }
        res.QD_A(j) += g.a;
        res.QD_WP(j) += g.p;
        res.QD_A_TOT(j) += g.at;
        res.QD_WP_TOT(j) += g.pt;
    };

    Group g;
    bool n_by_station = false;
    I4 hint = 1;
    for (I4 e = 1; e <= res.PS_N; ++e) {
        const Real mid = res.MARK(e) ? res.XL(e) : (res.XL(e) + res.XR(e)) / 2;
        // The distribution slice of the property slice.
        I4 k = hint;
        bool exact = false;
        FINDCT(res.QD_STA, nsta, mid, k, exact);
        hint = std::max(k, I4(1));
        I4 j = k - 1;
        if (exact && res.MARK(e) && !res.MARK2(e) && k < nsta) j = k;
        // Outside the first and last boundaries it belongs to no slice.
        if (j < 1 || j > nslices) j = 0;
        // The n in force: the first segment's until the second n station is reached.
        if (!n_by_station && xs.NN >= 2 && mid >= xs.STA_N(2)) n_by_station = true;
        Real n = xs.N(1);
        if (n_by_station) {
            I4 seg = xs.NN;
            bool hit = false;
            FINDCT_R(xs.STA_N, xs.NN, mid, seg, hit);
            n = xs.N(std::clamp(seg, I4(1), xs.NN));
        }
        if (j >= 1) S.TW(j) += res.XR(e) - res.XL(e);
        const bool last = e == res.PS_N;
        if (g.open && (j != g.slice || n != g.n || last)) {
            close(g);
            g = Group{};
        }
        if (last) {
            // The last slice is closed by itself.
            if (j >= 1) {
                res.QD_A_TOT(j) += res.A_TOT(e);
                res.QD_WP_TOT(j) += res.WP_TOT(e);
                if (!res.INEFF_ALL(e)) {
                    const Real kk =
                        res.A_EFF(e) > 0 ? conveyance(n, res.A_EFF(e), res.WP_EFF(e)) : Real(0);
                    res.QD_K(j) += kk;
                    S.KS(subsection(mid, LB, RB)) += kk;
                    res.QD_A(j) += res.A_EFF(e);
                    res.QD_WP(j) += res.WP_EFF(e);
                } else {
                    res.QD_A(j) += res.A_TOT(e);
                }
            }
            break;
        }
        if (!g.open) {
            g.open = true;
            g.slice = j;
            g.n = n;
            g.first_mid = mid;
        }
        g.at += res.A_TOT(e);
        g.pt += res.WP_TOT(e);
        if (!res.INEFF_ALL(e)) {
            g.a += res.A_EFF(e);
            g.p += res.WP_EFF(e);
        } else {
            g.a += res.A_TOT(e);
        }
    }
    S.KS(1) = S.KS(2) + S.KS(3) + S.KS(4);

    const Fix1<Real, 4>& Q = res.S.Q;
    for (I4 k = 1; k <= QD_SLICE_MAX; ++k) {
        if (res.QD_WP(k) == 0 && res.QD_WP_TOT(k) > 0) res.QD_WP(k) = res.QD_WP_TOT(k);
        if (res.QD_A(k) <= NO_AREA) {
            res.QD_FRACTION(k) = res.QD_Q(k) = res.QD_A(k) = res.QD_K(k) = res.QD_DEPTH(k) =
                res.QD_WP(k) = UNSET;
            if (res.QD_A_TOT(k) <= NO_AREA) {
                res.QD_A_TOT(k) = res.QD_WP_TOT(k) = res.QD_V(k) = UNSET;
            } else {
                // Water, but none of it effective.
                res.QD_FRACTION(k) = res.QD_Q(k) = res.QD_A(k) = res.QD_WP(k) = res.QD_V(k) = 0;
            }
            continue;
        }
        // A flow that is not set (a subsection without flow) or a total of 0 gives no share.
        auto share = [&](int sub) {
            if (S.KS(sub) > NO_AREA && below_unset(Q(sub)) && Q(1) > 0 && below_unset(Q(1))) {
                res.QD_Q(k) = res.QD_K(k) / S.KS(sub) * Q(sub);
                res.QD_FRACTION(k) = res.QD_Q(k) / Q(1);
            }
        };
        if (!xs.QD_WHOLE) {
            const Real mid = k < nsta ? (res.QD_STA(k) + res.QD_STA(k + 1)) / 2 : res.QD_STA(k);
            share(subsection(mid, LB, RB));
        } else {
            share(1);
        }
        if (S.TW(k) > NO_AREA) res.QD_DEPTH(k) = res.QD_A(k) / S.TW(k);
        if (below_unset(Q(1))) res.QD_V(k) = res.QD_FRACTION(k) * Q(1) / res.QD_A(k);
    }
}
