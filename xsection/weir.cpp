#include "xsection/weir.hpp"

#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

rt::LazyModuleStore<MOD_WEIR::Store> MOD_WEIR::store;

namespace {

// Code of the weir-coefficient stop.
constexpr int STOP_WEIR_COEFFICIENT = 2;
constexpr Real COEFFICIENT_MIN = Real(0.001);
// (2/3) sqrt(2 g): turns a discharge coefficient into a weir coefficient.
constexpr Real DISCHARGE_TO_WEIR = Real(5.35);
// Flows up to this count as none.
constexpr Real NO_FLOW = Real(0.001);

// Spillway relation: the reduction in percent over the head-difference ratio, and the
// coefficient factor over the head relative to the design head.
constexpr Real SPILL_D[] = {0.0, 0.052, 0.086, 0.23, 0.34, 0.495, 0.705, 0.85};
constexpr Real SPILL_REDUCTION[] = {100, 60, 40, 10, 6, 3, 1, 0};
constexpr Real DESIGN_H[] = {0.0, 0.04, 0.16, 0.31, 0.61, 1.0, 1.35, 1.6};
constexpr Real DESIGN_CX[] = {0.785, 0.8, 0.84, 0.88, 0.94, 1.0, 1.04, 1.07};
// Broad-crested submergence factor.
constexpr Real BROAD_S[] = {0.76, 0.84, 0.88, 0.9, 0.92, 0.94, 0.96, 0.98, 0.995, 1.0};
constexpr Real BROAD_CS[] = {1.0, 0.985, 0.96, 0.93, 0.88, 0.82, 0.72, 0.575, 0.35, 0.0};
// Sharp-crested submergence factor.
constexpr Real SHARP_S[] = {0.3,  0.35, 0.42, 0.5,   0.59,  0.67, 0.76,
                            0.84, 0.91, 0.95, 0.987, 0.995, 1.0};
constexpr Real SHARP_CS[] = {1.0,  0.995, 0.98, 0.95, 0.91, 0.86, 0.79,
                             0.68, 0.53,  0.4,  0.2,  0.12, 0.0};
// Kindsvater-Carter (a, b) by contraction class 1..10; other classes take the last row.
constexpr Real KC_A[] = {0.602, 0.599, 0.597, 0.595, 0.593, 0.592,
                         0.591, 0.590, 0.589, 0.588, 0.587};
constexpr Real KC_B[] = {0.075,  0.064, 0.045,   0.030,   0.018,  0.011,
                         0.0058, 0.002, -0.0018, -0.0021, -0.0023};

template <std::size_t N> Real table(const Real (&x)[N], const Real (&y)[N], Real v) {
    I4 k = 1;
    Real out = 0;
    ARAY_INT(Span1<const Real>(x, N), Span1<const Real>(y, N), I4(N), v, k, out);
    return out;
}

bool submerged_out(Real s) {
    return s >= 1 || std::abs(s - 1) <= Real(0.0001);
}

} // namespace

void W_C_SUB(WeirRecord& weir, TailwaterRecord& tail, Real Z, Real H, Real E, Real& CS, Real& CX) {
    // A crest the energy does not rise above is drowned.
    Real r1 = 1, r2 = 1;
    if (H > 0) {
        r1 = std::min(Real(1), (tail.WS - Z) / H);
        r2 = std::min(Real(1), (tail.EG - Z) / H);
    }
    Real s = r2;
    for (Real from : {Real(0.95), Real(0.97), Real(0.99)})
        if (r1 > from) INTRPT(from, Real(1), r1, s, r1, s);
    tail.SUBMERGENCE = std::max(Real(0), s);
    CX = 1;
    CS = 1;
    const bool spillway = bool(weir.*WEIR_FIELD::SPILLWAY);
    const bool sharp = (weir.*WEIR_FIELD::STATE & 1) != 0;
    if (spillway) {
        Real d = H > 0 ? (E - tail.EG) / H : Real(0);
        if (r1 > Real(0.95)) d = 1 - s;
        d = std::clamp(d, Real(0.0001), Real(0.85));
        CS = (100 - table(SPILL_D, SPILL_REDUCTION, d)) / 100;
        const Real design = weir.*WEIR_FIELD::DESIGN_HEAD;
        if (design >= Real(0.01)) {
            const Real h = H / design;
            CX = h > Real(1.6) ? Real(1.07) : table(DESIGN_H, DESIGN_CX, h);
        }
    }
    if (!spillway && !sharp) {
        if (s < Real(0.76))
            CS = 1;
        else if (submerged_out(s))
            CS = 0;
        else
            CS = table(BROAD_S, BROAD_CS, s);
    }
    if (sharp) {
        // A crest height of 0 or less gives no head ratio: the coefficient stays as input.
        const Real P = weir.*WEIR_FIELD::CREST_HEIGHT;
        if (P > 0) {
            const Real h = H / P;
            if (weir.w(WEIR_FIELD::KINDSVATER_CARTER) & 1) {
                const Real cls = weir.*WEIR_FIELD::CONTRACTION_CLASS;
                int row = 10;
                if (cls <= 1) {
                    row = 0;
                } else {
                    for (int c = 2; c <= 10; ++c)
                        if (cls == Real(c)) row = c - 1;
                }
                weir.*WEIR_FIELD::COEF = DISCHARGE_TO_WEIR * (KC_A[row] + KC_B[row] * h);
            } else if (weir.w(WEIR_FIELD::REHBOCK) & 1) {
                weir.*WEIR_FIELD::COEF = Real(3.27) + Real(0.4) * h;
            }
        }
        if (s <= Real(0.3)) {
            CS = 1;
        } else if (submerged_out(s)) {
            CS = 0;
        } else {
            constexpr I4 n = I4(std::size(SHARP_S));
            ARAY_INT(Span1<const Real>(SHARP_S, n), Span1<const Real>(SHARP_CS, n), n, s,
                     MOD_WEIR::store().sharp_index, CS);
        }
    }
    const Real e = weir.*WEIR_FIELD::EXPONENT;
    if (e > 1 && below_unset(e)) CS = std::pow(CS, e);
}

namespace {

// One piece of a wetted crest stretch between two crest points: its ends and their crest
// elevations (raised to a lid where one acts).
struct CrestPiece {
    Real xa = 0, za = 0, xb = 0, zb = 0;
};

// The integral of h^1.5 over a piece whose head varies linearly from HA to HB over width W;
// only the part under water (h > 0) passes flow. A level piece is W H^1.5.
Real head_integral(Real W, Real HA, Real HB) {
    if (HA == HB) return HA > 0 ? W * std::pow(HA, Real(1.5)) : Real(0);
    const Real a = std::max(HA, Real(0)), b = std::max(HB, Real(0));
    return W * Real(0.4) * (std::pow(a, Real(2.5)) - std::pow(b, Real(2.5))) / (HA - HB);
}

} // namespace

void W_XS_I_Q(const JobControl& /*job*/, Real E, XS_WORK& xs, WeirRecord& weir,
              TailwaterRecord& tail, WeirResult& wres, XS_RESULT& res) {
    XS_COMP comp;
    U_XS_C(comp);
    const SE_LINE& crest = xs.PS(xs.N_POINT_SETS == 3 ? 3 : 1);
    if (xs.N_POINT_SETS == 3) comp.MODE = 3;
    // No encroachment on a crest: its stations are put out of effect for the evaluation.
    const BlockRecord block = xs.BLOCK;
    xs.BLOCK.STA_L = xs.BLOCK.STA_R = 0;
    xs.BLOCK.RIGHT_SET = true;
    xs.BLOCK.IN_EFFECT = false;
    comp.NO_CHANNEL_BREAK = true;
    HYDPAR(E, 1, xs, comp, res);
    xs.BLOCK = block;

    auto R = [&](int f) -> Real& { return wres.R(f); };
    R(WR::Q) = R(WR::Q_PART) = R(WR::Q_PART + 1) = R(WR::Q_PART + 2) = 0;
    R(WR::LENGTH) = R(WR::LENGTH_HEAD) = R(WR::HEAD_MAX) = 0;
    tail.SUB_SUM = 0;
    if (res.FAILED) return;
    Real eff_sum = 0;

    // The weir equation over one piece of crest: its own mean crest elevation and head decide
    // the submergence and the head sums, its flow is the integral of the head along it.
    auto piece_flow = [&](const CrestPiece& p) {
        const Real w = p.xb - p.xa;
        if (!(w > 0)) return;
        const Real z = (p.za + p.zb) / 2;
        const Real H = E - z;
        if (!(H > 0)) return;
        Real cs = 1, cx = 1;
        W_C_SUB(weir, tail, z, H, E, cs, cx);
        const Real q = cs * (weir.*WEIR_FIELD::COEF) * cx * head_integral(w, E - p.za, E - p.zb);
        tail.SUB_SUM += q * tail.SUBMERGENCE;
        eff_sum += q * std::min(H, E - tail.EG);
        R(WR::LENGTH) += w;
        R(WR::LENGTH_HEAD) += w * H;
        R(WR::HEAD_MAX) = std::max(R(WR::HEAD_MAX), E - std::min(p.za, p.zb));
        const Real mid = (p.xa + p.xb) / 2;
        const int sub = mid < xs.LEFT_BANK
                            ? WR::Q_PART
                            : (mid <= xs.RIGHT_BANK ? WR::Q_PART + 1 : WR::Q_PART + 2);
        R(sub) += q;
    };

    bool first = true;
    for (I4 k = 1; k <= res.PS_N; ++k) {
        if (res.INEFF(k) && !res.INEFF_ABOVE(k)) continue;
        const Real xl = res.XL(k), xr = res.XR(k);
        if (first) R(WR::STA_L) = xl;
        first = false;
        R(WR::STA_R) = xr;
        // The ineffective elevation acts as a lid on the crest.
        const bool lid = bool(res.INEFF_ABOVE(k));
        auto lidded = [&](Real z) { return lid ? std::max(z, res.ELEV_INEFF(k)) : z; };
        // Crest elevation at X approached from the left (the first point of a wall) and from
        // the right (the last point).
        auto z_from_left = [&](Real x) {
            Real xn, z, zn;
            bool exact = false;
            I4 i = 1;
            SEINTR(crest, x, i, xn, z, zn, exact);
            return lidded(z);
        };
        auto z_from_right = [&](Real x) {
            Real xn, z, zn;
            bool exact = false;
            I4 i = 1;
            SEINTR_R(crest, x, i, xn, z, zn, exact);
            return lidded(z);
        };
        // A stretch may span several crest segments (slices are split at slope breaks only
        // on request): it is cut at every crest point inside it, and level runs at one
        // elevation stay whole.
        CrestPiece run{};
        bool have_run = false;
        auto push = [&](const CrestPiece& p) {
            const bool level = have_run && run.za == run.zb && p.za == p.zb && run.zb == p.za;
            if (level) {
                run.xb = p.xb;
                return;
            }
            if (have_run) piece_flow(run);
            run = p;
            have_run = true;
        };
        Real x0 = xl, z0 = z_from_right(xl);
        for (I4 i = 1; i <= crest.N; ++i) {
            const Real x = crest.STA(i);
            if (!(x > x0 && x < xr)) continue;
            push(CrestPiece{x0, z0, x, z_from_left(x)});
            x0 = x;
            z0 = z_from_right(x);
        }
        push(CrestPiece{x0, z0, xr, z_from_left(xr)});
        piece_flow(run);
    }
    R(WR::Q) = R(WR::Q_PART) + R(WR::Q_PART + 1) + R(WR::Q_PART + 2);
    if (R(WR::LENGTH) > Real(0.001)) R(WR::HEAD_MEAN) = R(WR::LENGTH_HEAD) / R(WR::LENGTH);
    if (R(WR::Q) <= NO_FLOW) {
        R(WR::SUBMERGENCE) = 1;
        R(WR::HEAD_EFF) = 0;
    } else {
        R(WR::SUBMERGENCE) = tail.SUB_SUM / R(WR::Q);
        R(WR::HEAD_EFF) = eff_sum / R(WR::Q);
    }
}

void WEIR(JobControl& job, Real E, XS_WORK& xs, WeirRecord& weir, TailwaterRecord& tail,
          WeirResult& wres) {
    const Real c = weir.*WEIR_FIELD::COEF;
    if (!(c >= COEFFICIENT_MIN && below_unset(c))) S_STOP(job, STOP_WEIR_COEFFICIENT);
    XS_RESULT& res = MOD_WEIR::store().res;
    U_XS_O(res);
    W_XS_I_Q(job, E, xs, weir, tail, wres, res);
    if (job.i(JC::LOG_LEVEL) >= 2)
        rt::write(job.i(JC::LOG_UNIT), "(/20X,A,F11.2,A,F11.1)",
                  "<< WEIR FLOW >>      W-EG =", wres.R(WR::EG), "      Q-WEIR = ", wres.R(WR::Q));
}
