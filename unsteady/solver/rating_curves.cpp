/*
 * Turns tabulated stage-flow curves into the two solver rows of a section pair: continuity first,
 * then a stage-flow relation. RCHY handles a curve family: from weighted stages and flows it finds
 * the headwater through RATING_CURVE_GET_WSEL and writes a closed, momentum or free-flow row.
 * RATING_CURVE_XSEC2 handles a node's own single curve through RATING_CURVE_XSEC_ROWS, which ends
 * in a limit row or in the RC_QFREE row that RCHY also uses. RATING_CURVE_GET_FLOW answers the
 * reverse question, flow from two stages, and writes no row.
 */
#include "unsteady/solver/rating_curves.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/xs_work.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/reach_equations.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Smaller flows are moved out to this size with their sign kept, zero counting as positive, so
// that the sign tests that pick the headwater side have a definite answer.
constexpr Real MIN_FLOW = static_cast<Real>(0.001);
constexpr Real HALF_G = static_cast<Real>(16.1);
constexpr Real NO_FREE_STAGE = static_cast<Real>(-1e19);

// y and dy/dx at x on the polyline (xs, ys) of n points (element i at xs[i - 1]): on a point
// the mean slope of its intervals, otherwise the bracketing interval, the end intervals
// extended beyond the ends.
Real polyline(const Real* xs, const Real* ys, int n, Real x, Real& slope) {
    if (n < 2) {
        slope = 0;
        return n == 1 ? ys[0] : 0;
    }
    auto seg = [&](int i) { // slope of interval i (points i - 1, i)
        const Real dx = xs[i - 1] - xs[i - 2];
        return dx != 0 ? (ys[i - 1] - ys[i - 2]) / dx : Real(0);
    };
    // With points (0, 10), (100, 12), (300, 13), x = 100 gives 12 with the mean slope (0.02 +
    // 0.005) / 2 = 0.0125, while x = 200 falls through to the search below and gives 12.5 with
    // slope 0.005.
    for (int a = 1; a <= n; ++a)
        if (xs[a - 1] == x) {
            if (a == 1)
                slope = seg(2);
            else if (a == n)
                slope = seg(n);
            else
                slope = (seg(a) + seg(a + 1)) / 2;
            return ys[a - 1];
        }
    int i = 2;
    while (i < n && x > xs[i - 1]) ++i;
    slope = seg(i);
    return ys[i - 2] + slope * (x - xs[i - 2]);
}

// One submerged curve: flow against headwater at the fixed tailwater tw. The pointers lead into
// the family record, which must outlive it.
struct Curve {
    const Real* head;
    const Real* flow;
    int n;
    Real tw;
};
Curve curve(const RcFamilyRecord& f, int j) {
    const int n =
        std::clamp<int>(f.W(RCF::curve_word(j) + RCF::W_CURVE_N), 0, RCF::CURVE_POINTS_MAX);
    return {&f.R(RCF::curve_real(j) + RCF::R_CURVE_ELEV),
            &f.R(RCF::curve_real(j) + RCF::R_CURVE_FLOW), n,
            f.R(RCF::curve_real(j) + RCF::R_CURVE_TW)};
}
int curve_count(const RcFamilyRecord& f) {
    return std::clamp<int>(f.W(RCF::W_NCURVES), 0, RCF::CURVES_MAX);
}
int free_count(const RcFamilyRecord& f) {
    return std::clamp<int>(f.W(RCF::W_NFREE), 0, RCF::FREE_MAX);
}
Real last_flow(const Curve& c) {
    return c.n >= 1 ? c.flow[c.n - 1] : 0;
}
Real last_head(const Curve& c) {
    return c.n >= 1 ? c.head[c.n - 1] : 0;
}

// The upper curve n of the tailwater bracket (2 .. c): the first curve whose tailwater is not
// below TW; c with `above` set when TW lies above every curve.
int bracket(const RcFamilyRecord& f, Real TW, bool& above, bool& below) {
    // Needs at least two curves in rising order of tailwater, since callers read curve n - 1 as
    // well. Tailwaters 10, 12, 15: TW = 13 gives 3, TW = 9 gives 2 with below set, TW = 16 gives 3
    // with above set.
    const int c = curve_count(f);
    above = below = false;
    if (TW <= curve(f, 1).tw) below = true;
    for (int n = 2; n <= c; ++n)
        if (TW <= curve(f, n).tw) return n;
    above = true;
    return c;
}

[[noreturn]] void family_too_small(int i) {
    mwr_fatal({"The rating-curve family of internal boundary " + std::to_string(i) +
                   " has fewer than two submerged curves",
               "or no free-flow curve: the property-table file cannot be used"});
}

} // namespace

Real free_flow_stage(const RcFamilyRecord& f, Real Q, Real& slope) {
    return polyline(&f.R(RCF::R_FFLOW), &f.R(RCF::R_FELEV), free_count(f), Q, slope);
}

// Q is the flow's magnitude. On the early free-flow return HW and both derivatives are left
// untouched, so the caller must set them beforehand and take the stage from the free-flow curve
// itself.
void RATING_CURVE_GET_WSEL(Real Q, Real TW, const RcFamilyRecord& f, Real& HW, Real& dHW_dQ,
                           Real& dHW_dTW, bool& above, bool& free_flow) {
    above = free_flow = false;
    const Curve first = curve(f, 1);
    if (TW <= first.tw && Q >= last_flow(first)) {
        free_flow = true;
        return;
    }
    bool below = false;
    const int n = bracket(f, TW, above, below);
    const Curve lo = curve(f, n - 1), hi = curve(f, n);
    free_flow = Q > last_flow(hi);
    Real s1, s2;
    const Real y1 =
        Q > last_flow(lo) ? free_flow_stage(f, Q, s1) : polyline(lo.flow, lo.head, lo.n, Q, s1);
    const Real y2 =
        Q > last_flow(hi) ? free_flow_stage(f, Q, s2) : polyline(hi.flow, hi.head, hi.n, Q, s2);
    const Real span = hi.tw - lo.tw;
    // Between tailwaters 10 and 12, TW = 11.5 gives w = 0.75; curve stages 14 and 15 then give HW
    // = 14.75 and dHW_dTW = 0.5. Above the last curve w exceeds 1 and the result is extrapolated.
    const Real w = span != 0 ? (TW - lo.tw) / span : 0;
    HW = y1 + (y2 - y1) * w;
    dHW_dTW = span != 0 ? (y2 - y1) / span : 0;
    dHW_dQ = s1 + (s2 - s1) * w;
}

// A tailwater below the first curve, or a headwater beyond the upper curve's last point, fails
// with flow and derivatives zero. A tailwater above every curve still yields a flow, with only
// range set.
void RATING_CURVE_GET_FLOW(Real HW, Real TW, const RcFamilyRecord& f, Real& Q, Real& dQ_dHW,
                           Real& dQ_dTW, bool& range, bool& fail) {
    range = fail = false;
    auto failure = [&] {
        range = fail = true;
        Q = dQ_dHW = dQ_dTW = 0;
    };
    if (TW < curve(f, 1).tw) return failure();
    bool above = false, below = false;
    const int n = bracket(f, TW, above, below);
    range = above || below;
    const Curve lo = curve(f, n - 1), hi = curve(f, n);
    if (HW > last_head(hi)) return failure();
    const Real span = hi.tw - lo.tw;
    const Real a = span != 0 ? (TW - lo.tw) / span : 0;
    // flow of a curve at headwater h, or of the free-flow curve above the curve's last headwater
    auto flow_at = [&](const Curve& c, Real h, Real& s) {
        if (h > last_head(c)) {
            Real dy;
            // invert the free-flow curve: flow against stage
            const int nf = free_count(f);
            const Real q = polyline(&f.R(RCF::R_FELEV), &f.R(RCF::R_FFLOW), nf, h, dy);
            s = dy;
            return q;
        }
        return polyline(c.head, c.flow, c.n, h, s);
    };
    Real s1, s2, q1, q2;
    // With curves at tailwaters 10 and 12, TW = 11 and HW = 11.5, the upper curve would be read
    // below its own tailwater. Both are read at the head difference 0.5 instead, at 10.5 and 12.5.
    // The flow is treated as a function of that difference, hence the opposite derivatives.
    if (HW <= hi.tw || HW >= last_head(lo)) {
        // keep the head difference across the bracket
        q1 = flow_at(lo, HW - TW + lo.tw, s1);
        q2 = flow_at(hi, hi.tw + (HW - TW), s2);
        Q = a * q2 + (1 - a) * q1;
        dQ_dHW = a * s2 + (1 - a) * s1;
        dQ_dTW = -dQ_dHW;
        return;
    }
    q1 = flow_at(lo, HW, s1);
    q2 = flow_at(hi, HW, s2);
    Q = q1 + (q2 - q1) * a;
    dQ_dTW = span != 0 ? (q2 - q1) / span : 0;
    dQ_dHW = s1 + (s2 - s1) * a;
}

// Writes the linearised momentum balance in the pair's second row. dH is the structure's head
// loss, signed with the flow; with no velocity difference the right-hand side vanishes when Zu -
// Zd = dH, as for stages 12 and 10 with dH = 2.
void MOM_EQUATION(int m, int k, Real Q, Real Vu, Real Au, Real Bu, Real Zu, Real bu, Real Vd,
                  Real Ad, Real Bd, Real Zd, Real bd, Real dH, Real hQ, Real third, Real hT) {
    auto& mc = MOD_CCOMP::store();
    const int R = mc.XS_ROW(k) + 1;
    const Real L = MOD_CXS::store().XS_LEN_CH(m);
    const Real C = MOD_UN_SETTINGS::store().theta / L;
    const Real abar = (Au + Ad) / 2;
    const Real dZ = Zd - Zu;
    const Real G = GRAVITY * abar * C;
    Real c1 = -C * Vu * bu;
    Real c2 = C * (HALF_G * Bu * (dZ + dH) - GRAVITY * abar);
    Real c3 = C * Vd * bd;
    Real c4 = C * (GRAVITY * abar + HALF_G * Bd * (dZ + dH));
    // The loss depends on the flow and stage of the tailwater side, so its derivatives go to the
    // downstream unknowns in forward flow and to the upstream ones in reverse flow.
    if (Q >= 0) {
        c3 += G * hQ;
        c4 += G / 2 * hT;
        c2 += G / 2 * third;
    } else {
        c1 += G * hQ;
        c2 += G / 2 * hT;
        c4 += G / 2 * third;
    }
    SKYMPT(R, c1, c2, c3, c4);
    mc.RHS(R) = -(Q * (bd * Vd - bu * Vu) + GRAVITY * abar * (dZ + dH)) / L;
}

void RC_QFREE(int row, Real Q, Real Yc, Real s, Real Zu, Real Zd, Real& rhs, int e) {
    if (Q > 0 && e >= 0) {
        // the upstream stage follows the curve: Zu + dZu = Yc + s dQu
        SKYMPT(row, s, -1, 0, 0);
        rhs = Zu - Yc;
    } else if (Q < 0 && e <= 0) {
        // the downstream side is the headwater; the curve is taken at |Q|, so
        // Zd + dZd = Yc - s dQd
        SKYMPT(row, 0, 0, -s, -1);
        rhs = Zd - Yc;
    } else {
        // The flow runs against the direction e admits (e = 0 admits both), so the row asks for a
        // change of -Q, which cancels it.
        SKYMPT(row, 1, 0, 0, 0);
        rhs = -Q;
    }
}

void ONE_WAY_FLOW(int k) {
    auto& m = MOD_CCOMP::store();
    const int r = m.XS_ROW(k);
    // The current iterate, so that the flow stays at zero in every iteration of the step.
    EXACT_CONTINUITY(k);
    SKYMPT(r + 1, 0, 0, -1, 0);
    m.RHS(r + 1) = m.Q_N(k + 1) + m.DQ(k + 1);
}

void RCHY(int i, int m, int k) {
    auto& mc = MOD_CCOMP::store();
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& families = MOD_DATA.RC_FAMILY_DATA;
    if (rec.CURVE < 1 || rec.CURVE > families.size())
        mwr_fatal({"Internal boundary " + std::to_string(i) + " names rating-curve family " +
                       std::to_string(rec.CURVE),
                   "which the property-table file does not hold"});
    const RcFamilyRecord& f = families(rec.CURVE);
    // Checked before any lookup, because the tailwater bracket reads two neighbouring curves.
    if (curve_count(f) < 2 || free_count(f) < 1) family_too_small(i);
    const int r = mc.XS_ROW(k);

    const Real Zu = weighted_stage(k), Zd = weighted_stage(k + 1);
    auto away_from_zero = [](Real q) {
        return std::fabs(q) < MIN_FLOW ? (q < 0 ? -MIN_FLOW : MIN_FLOW) : q;
    };
    Real Qu = away_from_zero(weighted_flow(k));
    Real Qd = away_from_zero(weighted_flow(k + 1));

    const int d = f.W(RCF::W_MODE);
    const int e = f.W(RCF::W_MODE_2);
    auto& misc = MOD_MISC::store();
    bool out_of_range = false;
    Real HW = Zu, TW = Zd, s = 0;
    // A nonzero mode admits one sign of the stage difference, equal stages counting as +1. With d
    // = 1, Zu = 10.0 and Zd = 10.2 the sign is -1, and the boundary is closed for this iteration.
    if (d != 0 && (Zu - Zd >= 0 ? 1 : -1) != d) {
        ONE_WAY_FLOW(k);
    } else {
        if (d != 0 && Qd < 0) Qu = Qd = MIN_FLOW;
        CvarOut pu, pd;
        CVAR(0, Qu, Zu, m, pu);
        CVAR(0, Qd, Zd, m + 1, pd);
        auto derived = [](const CvarOut& p, Real Q, Real& A, Real& B, Real& V, Real& beta) {
            A = p.Ac + p.Af;
            B = p.Bc + p.Bf;
            V = A != 0 ? Q / A : 0;
            const Real K = p.Kc + p.Kf;
            const Real phi = K != 0 ? p.Kc / K : 1;
            if (Q == 0 || p.Ac == 0) {
                beta = 1;
            } else {
                const Real qc = phi * Q, qf = (1 - phi) * Q;
                // Ratio of the momentum flux of the split flow to that of a uniform one. Q = 100
                // with phi = 0.8 and areas of 40 each gives (160 + 10) / 125 = 1.36.
                beta = (qc * qc / p.Ac + qf * qf / p.Af) / (Q * Q / A);
            }
        };
        Real Au, Bu, Vu, bu, Ad, Bd, Vd, bd;
        derived(pu, Qu, Au, Bu, Vu, bu);
        derived(pd, Qd, Ad, Bd, Vd, bd);

        TW = Qd > 0 ? Zd : Zu;
        const int nf = free_count(f);
        const Real Yf = free_flow_stage(f, std::fabs(Qu), s);
        if (!UN_SOLVER::flags().run_failed && std::fabs(Qu) > f.R(RCF::R_FFLOW + nf - 1))
            out_of_range = true;
        Real hQ = 0, hT = 0, dH = 0;
        bool above = false, free_flow = false;
        // Preset because the lookup may return without setting HW, hQ or hT.
        HW = TW;
        RATING_CURVE_GET_WSEL(std::fabs(Qd), TW, f, HW, hQ, hT, above, free_flow);
        if (free_flow) HW = Yf;
        if (above) out_of_range = true;
        // In free flow the last interval already counts as out of range: with the final points at
        // flows 200 and 300, a flow of 250 is flagged here, but not when submerged.
        if (free_flow && nf >= 2 && std::fabs(Qu) > f.R(RCF::R_FFLOW + nf - 2)) out_of_range = true;
        // Above the highest tailwater curve an extrapolated headwater over the free-flow stage is
        // discarded, and the structure is given no head loss.
        if (above && HW > Yf && Yf > NO_FREE_STAGE) {
            HW = TW;
            dH = hQ = hT = 0;
        } else {
            dH = HW - TW;
            // In reverse flow the headwater lies downstream, so the loss changes sign. hQ keeps
            // its sign because it was taken at the flow's magnitude, which falls as the signed
            // flow rises.
            if (Qu < 0) {
                dH = -dH;
                hT = -hT;
            }
        }
        EXACT_CONTINUITY(k);
        // The higher stage governs: a submerged headwater above the free-flow stage calls for the
        // momentum row, otherwise the free-flow curve sets the stage.
        if (!free_flow && HW > Yf)
            MOM_EQUATION(m, k, Qu, Vu, Au, Bu, Zu, bu, Vd, Ad, Bd, Zd, bd, dH, hQ, 0, hT);
        else
            RC_QFREE(r + 1, Qu, Yf, s, Zu, Zd, mc.RHS(r + 1), e);
    }

    auto& summary = MOD_TOV_BEST.cur.summary;
    if (i <= summary.size()) {
        TovSummary& t = summary(i);
        t.total_flow = Qu;
        t.hw_stage = Qd > 0 ? HW : TW;
        t.tw_stage = Qd > 0 ? TW : HW;
        t.value_4 = s;
    }
    // The flags are only set here, never cleared, so one extrapolated iteration leaves its mark.
    if (out_of_range) {
        if (i <= misc.IB_EXTRAP.size()) misc.IB_EXTRAP(i) = true;
        UN_SOLVER::flags().rating_extrapolated = true;
    }
}

void RATING_CURVE_XSEC_ROWS(int k, const XsRatingRecord& curve) {
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int r = m.XS_ROW(k);
    const Real Zu = weighted_stage(k), Zd = weighted_stage(k + 1);
    auto away_from_zero = [](Real q) {
        return std::fabs(q) < MIN_FLOW ? (q < 0 ? -MIN_FLOW : MIN_FLOW) : q;
    };
    const Real Qu = away_from_zero(weighted_flow(k));
    const Real Qd = away_from_zero(weighted_flow(k + 1));
    const Real J = Qd > 0 ? Zd : Zu;
    // The admitted direction follows the downstream flow, while RC_QFREE tests the upstream flow;
    // if their signs differ, its row cancels the flow.
    const int e = Qd > 0 ? 1 : -1;
    const int n = std::clamp<int>(curve.NPT, 0, XS_RATING_MAX);
    Real s = 0;
    const Real Yc = polyline(curve.FLOW.data(), curve.STAGE.data(), n, std::fabs(Qd), s);
    EXACT_CONTINUITY(k);
    // The curve may not pull the headwater below the receiving stage. With Yc = 9.8, J = 10.0 and
    // Zu = 10.3 the row asks for a stage change of -0.3, down to J.
    if (bool(curve.LOWER_LIMIT) && Yc <= J) {
        SKYMPT(r + 1, 0, th, 0, 0);
        m.RHS(r + 1) = th * (J - Zu);
        return;
    }
    // the slope of the interval that holds the flow (not the mean slope on a point)
    if (n >= 2) {
        // A flow exactly on a point takes the interval below it: for (0, 10), (100, 12), (300, 13)
        // a flow of 100 gives 0.02, where polyline returned 0.0125.
        int i = 2;
        while (i < n && std::fabs(Qd) > curve.FLOW(i)) ++i;
        const Real dx = curve.FLOW(i) - curve.FLOW(i - 1);
        s = dx != 0 ? (curve.STAGE(i) - curve.STAGE(i - 1)) / dx : 0;
    }
    RC_QFREE(r + 1, Qu, Yc, s, Zu, Zd, m.RHS(r + 1), e);
}

void RATING_CURVE_XSEC2(int node) {
    const int k = section_of(node, "a node with a rating curve of its own");
    auto xs = std::make_unique<XS_WORK>();
    MD_XS_I(node, *xs);
    RATING_CURVE_XSEC_ROWS(k, xs->RATING);
}
