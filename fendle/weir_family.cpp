/*
 * Builds a rating-curve family by solving the weir equation at chosen upstream energies. HI_WEIR
 * lays out the free-flow curve first, then the submerged curves, one per tailwater; HIW_Z places
 * the elevations and HIW_Q_FR_EG gets each flow from WEIR. The results go straight into the record
 * f, where a free-flow elevation must be set before its flow is computed from it.
 */
#include "fendle/weir_family.hpp"

#include "fendle/curve_lines.hpp"
#include "shell/model/result_records.hpp"
#include "xsection/weir.hpp"

#include <algorithm>
#include <cmath>

namespace {
// The tailwater of a free-flow point: far enough below the crest that nothing submerges it.
constexpr Real FREE_TAILWATER_DROP = 1;
// The submergence at which a point stops being free.
constexpr Real FREE_SUBMERGENCE = Real(0.75);
// The least range of a submerged curve above its tailwater.
constexpr Real LEAST_RANGE = Real(0.5);
} // namespace

Real HIW_Z(Real c, Real H, int k, int m) {
    // The formula equals c + (H + 1)^(k/m) - 1: with H = 8 and m = 2 the steps lie 2 and 8 above
    // the crest. Without steps the crest is returned, which avoids dividing by zero.
    if (m <= 0) return c;
    return c + std::exp(static_cast<Real>(k) / static_cast<Real>(m) * std::log(H + 1)) - 1;
}

Real HIW_Q_FR_EG(JobControl& job, Real E, Real TW, XS_WORK& xs, WeirRecord& weir_rec) {
    TailwaterRecord tail;
    tail.WS = TW;
    tail.EG = TW;
    WeirResult wres;
    WEIR(job, E, xs, weir_rec, tail, wres);
    return wres.R(WR::Q);
}

void HI_WEIR(JobControl& job, XS_WORK& xs, WeirRecord& weir_rec, const WeirFamilyCounts& counts,
             RcFamilyRecord& f) {
    const Real c = xs.ELEV.LOWEST(1);
    Real T = below_unset(counts.T) ? counts.T : xs.ELEV.HIGHEST(1);
    T = std::max(T, c);
    const Real H = T - c;
    const int n = counts.NF, nc = counts.NC, np = counts.NP;
    FAM::NCURVES(f) = nc;

    // The free-flow curve.
    FAM::FELEV(f, 1) = c;
    FAM::FFLOW(f, 1) = 0;
    FAM::FTWLIM(f, 1) = c;
    for (int k = 1; k <= n - 1; ++k) {
        const Real z = HIW_Z(c, H, k, n - 1);
        FAM::FELEV(f, k + 1) = z;
        FAM::FTWLIM(f, k + 1) = c + FREE_SUBMERGENCE * (z - c);
    }
    for (int k = 1; k <= n - 1; ++k)
        FAM::FFLOW(f, k + 1) =
            HIW_Q_FR_EG(job, FAM::FELEV(f, k + 1), c - FREE_TAILWATER_DROP, xs, weir_rec);
    FAM::NFREE(f) = n;

    // The submerged curves.
    for (int k = 1; k <= nc; ++k) {
        const Real t = HIW_Z(c, H, k, nc);
        FAM::TW(f, k) = t;
        // zf is the energy at which tailwater t reaches the free submergence: t 3 above the crest
        // gives 4, capped at T.
        const Real zf = std::min(c + (t - c) / FREE_SUBMERGENCE, T);
        const Real R = std::max(zf - t, LEAST_RANGE);
        const Real r = std::pow(R, Real(0.25));
        FAM::N(f, k) = np;
        FAM::ELEV(f, k, 1) = t;
        FAM::FLOW(f, k, 1) = 0;
        for (int j = 1; j <= np - 1; ++j) {
            const Real e = t + std::pow(static_cast<Real>(j) * r / static_cast<Real>(np - 1), 4);
            FAM::ELEV(f, k, j + 1) = e;
            FAM::FLOW(f, k, j + 1) = HIW_Q_FR_EG(job, e, t, xs, weir_rec);
        }
    }
}
