/*
 * Computes the energy loss between two sections and the water surface at section 2 that balances
 * it. CA_LT_KN evaluates a trial elevation, ENERGY picks the contraction or expansion coefficient
 * and has HEADLS add up the losses, and the balanced elevation is then compared with the trial.
 * HEADLS needs the flow-weighted length first, because both friction paths use it. UPSTREAM means
 * that section 2 is the upstream one. ESLOPE and EL_DIF_Q are helpers for searches along the
 * energy curve.
 */
#include "xsection/energy_loss.hpp"

#include "xsection/hydraulic_properties.hpp"
#include "xsection/ws_breaks.hpp"

#include <algorithm>
#include <cmath>

// ESLOPE and CA_LT_KN share the switches held here, so each passes them through U_XS_C before
// calling HYDPAR.
rt::ModuleStore<MOD_ENERGY::Store> MOD_ENERGY::store;

namespace {
// Flow-dependent minimum elevation step: (flow above, step).
constexpr Real STEP_TABLE[][2] = {{500000, 200}, {100000, 50}, {50000, 25}, {10000, 10},
                                  {1000, 5},     {100, 3},     {10, 1},     {1, Real(0.3)}};
constexpr Real STEP_SMALLEST = Real(0.1);

Real velocity_head(const XS_HYD_STATE& s) {
    if (is_unset(s.V(1)) || is_unset(s.ALPHA)) return 0;
    return s.ALPHA * s.V(1) * s.V(1) / TWO_G;
}
} // namespace

// Weights each reach length by the subsection flows of both sections. Lengths 100, 200, 400 with
// flows 10, 80, 10 at both ends give 42000 / 200 = 210. Without usable flow the second length
// stands in.
void LENGWQ(const Fix1<Real, 4>& Q1, const Fix1<Real, 4>& Q2, EnergyLossRecord& loss) {
    if ((Q1(1) == 0 && Q1(2) == 0) || !(Q1(1) + Q2(1) != 0)) {
        loss.len_weighted = loss.len(2);
        return;
    }
    Real num = 0;
    for (int i = 1; i <= 3; ++i) {
        const Real q1 = Q1(i + 1), q2 = Q2(i + 1);
        if (below_unset(q1)) num += loss.len(i) * q1;
        if (below_unset(q2)) num += loss.len(i) * q2;
    }
    loss.len_weighted = num / (Q1(1) + Q2(1));
}

void FSLOPE(bool UPSTREAM, I4 METHOD, Real Q1, Real Q2, Real K1, Real K2, Real& SF, I4& USED) {
    // A side without conveyance has no friction slope to offer.
    const Real s1 = K1 > 0 ? (Q1 / K1) * (Q1 / K1) : Real(0);
    const Real s2 = K2 > 0 ? (Q2 / K2) * (Q2 / K2) : Real(0);
    I4 m = METHOD;
    if (m == FRICTION_AUTOMATIC) {
        // With slopes 0.001 and 0.004 the average is 0.0025, the geometric mean 0.002 and the
        // harmonic mean 0.0016, so the choice matters most when the slopes differ widely.
        if (s1 < s2)
            m = FRICTION_AVERAGE_SLOPE;
        else
            m = UPSTREAM ? FRICTION_HARMONIC : FRICTION_GEOMETRIC;
    }
    USED = m;
    switch (m) {
    case FRICTION_AVERAGE_CONVEYANCE: {
        const Real k = K1 + K2;
        SF = k > 0 ? ((Q1 + Q2) / k) * ((Q1 + Q2) / k) : Real(0);
        break;
    }
    case FRICTION_AVERAGE_SLOPE:
        SF = (s1 + s2) / 2;
        break;
    case FRICTION_GEOMETRIC:
        SF = std::sqrt(s1 * s2);
        break;
    case FRICTION_HARMONIC:
        // Zero flow on both sides: no slope, rather than 0/0.
        SF = s1 + s2 > 0 ? 2 * s1 * s2 / (s1 + s2) : Real(0);
        break;
    // SF keeps the caller's value here, although USED has been set.
    default:
        break;
    }
}

// Sums conveyance over root length for the subsections; since flow is that sum times the root of
// the head loss, the loss is (mean flow / sum) squared. A sum of 100 and a mean flow of 200 give
// 4.
void FSLOPE_WIX6(const LossCoefRecord& /*coef*/, const XS_HYD_STATE& S1, const XS_HYD_STATE& S2,
                 EnergyLossRecord& loss) {
    Real sum = 0;
    for (int i = 2; i <= 4; ++i) {
        auto part = [&](const XS_HYD_STATE& s, Real& q, Real& a, Real& r) {
            if (is_unset(s.Q(i))) {
                // An unset side still enters the averages as zero: area 100 against an unset side
                // averages to 50.
                q = a = r = 0;
                return;
            }
            q = s.Q(i);
            a = below_unset(s.A(i)) ? s.A(i) : Real(0);
            const Real wp = below_unset(s.WP(i)) ? s.WP(i) : Real(0);
            r = wp > 0 ? a / wp : Real(0);
        };
        Real q1, a1, r1, q2, a2, r2;
        part(S1, q1, a1, r1);
        part(S2, q2, a2, r2);
        // Also protects the flow-weighted N below from dividing by zero.
        if (!(q1 > 0 || q2 > 0)) continue;
        const Real length = loss.len(i - 1);
        const Real n1 = below_unset(S1.N(i)) ? S1.N(i) : Real(0);
        const Real n2 = below_unset(S2.N(i)) ? S2.N(i) : Real(0);
        const Real n = (q2 * n2 + q1 * n1) / (q1 + q2);
        const Real a = (a1 + a2) / 2, r = (r1 + r2) / 2;
        if (n <= 0 || length <= 0) continue;
        sum += (MANNING_FACTOR / n) * a * std::pow(r, Real(2) / Real(3)) / std::sqrt(length);
    }
    // No flow anywhere: no friction.
    if (sum <= 0) {
        loss.friction_loss = 0;
        loss.friction_slope = 0;
        return;
    }
    const Real q = (S1.Q(1) + S2.Q(1)) / 2 / sum;
    loss.friction_loss = q * q;
    // LENGWQ must have filled the weighted length before this call, as HEADLS does.
    loss.friction_slope = loss.len_weighted > 0 ? loss.friction_loss / loss.len_weighted : Real(0);
}

bool HEADLS(bool UPSTREAM, Real C, const LossCoefRecord& coef, const XS_HYD_STATE& S1,
            const XS_HYD_STATE& S2, EnergyLossRecord& loss) {
    LENGWQ(S1.Q, S2.Q, loss);
    if (coef.FRICTION_METHOD == FRICTION_BY_SUBSECTION) {
        FSLOPE_WIX6(coef, S1, S2, loss);
        loss.friction_method = FRICTION_BY_SUBSECTION;
    } else {
        FSLOPE(UPSTREAM, coef.FRICTION_METHOD, S1.Q(1), S2.Q(1), S1.K(1), S2.K(1),
               loss.friction_slope, loss.friction_method);
        loss.friction_loss = loss.len_weighted * loss.friction_slope;
    }
    const Real hv1 = velocity_head(S1), hv2 = velocity_head(S2);
    const Real ce = C * std::fabs(hv1 - hv2);
    const Real hv_up = UPSTREAM ? hv2 : hv1, hv_down = UPSTREAM ? hv1 : hv2;
    // Equal velocity heads count as a contraction, the same rule ENERGY uses to choose C.
    const bool contraction = !(hv_up > hv_down);
    Real total = loss.friction_loss + ce;
    if (coef.NODE_LOSS_TYPE == NODE_LOSS_FIXED) total += coef.NODE_LOSS;
    if (coef.NODE_LOSS_TYPE == NODE_LOSS_VELOCITY && below_unset(S2.V(1)))
        total += S2.V(1) * coef.NODE_LOSS;
    // Only the matching field is written and the other keeps its earlier value; CE_LOSS is set
    // either way.
    if (contraction)
        loss.contraction_loss = ce;
    else
        loss.expansion_loss = ce;
    loss.ce_loss = ce;
    loss.total_loss = total;
    loss.contraction = contraction;
    return contraction;
}

bool ENERGY(bool UPSTREAM, const LossCoefRecord& coef, const XS_HYD_STATE& S1,
            EnergyLossRecord& loss, XS_HYD_STATE& S2) {
    const Real hv_up = UPSTREAM ? S2.HV : S1.HV;
    const Real hv_down = UPSTREAM ? S1.HV : S2.HV;
    const bool contraction = !(hv_up > hv_down);
    const Real C = contraction ? coef.CONTRACTION : coef.EXPANSION;
    HEADLS(UPSTREAM, C, coef, S1, S2, loss);
    // HEADLS judges by velocity heads it recomputes from V and ALPHA; this makes the flag follow
    // the HV comparison that selected C.
    loss.contraction = contraction;
    const Real h = loss.total_loss;
    // Going upstream from 100 with heads 1.0 and 0.5 and a loss of 0.3, section 2 comes to 100.8.
    S2.WSEL = S1.WSEL + S1.HV - S2.HV + (UPSTREAM ? h : -h);
    return contraction;
}

// Gives the change of water surface per unit of energy, zero when both energies are equal: 0.1 of
// elevation for 0.05 of energy is 2. WSA is evaluated last, so RES is left there.
void ESLOPE(Real WSA, Real WSB, Real Q, XS_WORK& xs, XS_RESULT& res, Real& RESULT) {
    XS_COMP& comp = MOD_ENERGY::store().comp;
    U_XS_C(comp);
    HYDPAR(WSB, Q, xs, comp, res);
    const Real eg_b = res.S.EG;
    U_XS_C(comp);
    HYDPAR(WSA, Q, xs, comp, res);
    const Real eg_a = res.S.EG;
    RESULT = eg_b == eg_a ? Real(0) : (WSB - WSA) / (eg_b - eg_a);
}

void EL_DIF_Q(Real Q, Real& STEP) {
    Real minimum = STEP_SMALLEST;
    // Rows run from the largest flow down, so the first match wins. The comparison is strict: a
    // flow of 10000 gets step 5, and anything just above it 10.
    for (const auto& row : STEP_TABLE)
        if (Q > row[0]) {
            minimum = row[1];
            break;
        }
    STEP = std::max(STEP, minimum);
}

void CA_LT_KN(Real WS, bool BREAK_SIDE, const JobControl& job, Real Q, const LossCoefRecord& coef,
              const XS_WORK& xs, XS_WORK& COPY, const XS_HYD_STATE& S1, EnergyLossRecord& loss,
              XS_RESULT& res, XS_HYD_STATE& S2, bool& BELOW, bool& EQUAL, bool& ABOVE) {
    XS_COMP& comp = MOD_ENERGY::store().comp;
    U_XS_C(comp);
    BRONOFF(WS, BREAK_SIDE, xs, COPY);
    HYDPAR(WS, Q, COPY, comp, res);
    // ENERGY overwrites the water surface in S2 with the balanced one, while RES.S keeps the trial
    // state. S2's velocity head still belongs to the trial, so the two elevations agree only at a
    // solution.
    S2 = res.S;
    ENERGY(job.l(JC::SUBCRITICAL), coef, S1, loss, S2);
    BELOW = EQUAL = ABOVE = false;
    if (WS < S2.WSEL)
        BELOW = true;
    else if (WS == S2.WSEL)
        EQUAL = true;
    else
        ABOVE = true;
}
