#include "unsteady/solver/block_lanes.hpp"

#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/solver/reach_equations.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

rt::ModuleStore<LANES::Record> LANES::record;

bool avx2_lanes() {
#if LANES_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !LANES::record().plain_lanes;
#else
    return false;
#endif
}

namespace {
[[gnu::always_inline]] inline void
places_loop(int count, const Real* __restrict Z, const Real* __restrict Q,
            const R4* __restrict z_first, const R4* __restrict z_lower, const R4* __restrict dz,
            const R4* __restrict z_ob, const R4* __restrict z_lid,
            const std::int32_t* __restrict npts, BlockRows& __restrict g, Real* __restrict pos,
            std::int32_t* __restrict row) {
    for (int c = 0; c < count; ++c) {
        const Real z = Z[c];
        // within the table's rows (not a number fails), below the lid, a flow that is a number
        const Real q = Q[c], zf = z_first[c], lid = z_lid[c];
        g.rows[c] = (z >= zf) & (z < lid) & (q == q);
        const Real p1 = (z - zf) / dz[c] + 1;
        const Real p = is_unset(z_lower[c]) ? p1 : p1 + 1;
        const int n = npts[c];
        const int i0 = static_cast<int>(
            std::max<Real>(std::min<Real>(p, ROW_OVERFLOW * 2), -ROW_OVERFLOW * 2));
        const int i1 = i0 < 1 && p > ROW_OVERFLOW ? n : i0;
        const int j = std::min(std::max(i1, 1), n - 1);
        pos[c] = p;
        row[c] = j;
        g.u[c] = p - static_cast<Real>(j);
        g.span[c] = dz[c];
        g.z[c] = z;
        g.z_ob[c] = z_ob[c];
    }
}

[[gnu::always_inline]] inline void columns_loop(const BlockRows& rows, PropertyBlock& b) {
    constexpr int N = PropertyBlock::SIZE;
    // a copy of its own, whose reads the compiler knows it may take for every lane
    const BlockRows g = rows;
    for (int c = 0; c < N; ++c) {
        const bool mine = g.rows[c] != 0;
        const Real u = g.u[c], span = g.span[c];
        // as from_rows: no overbank at or below the overbank stage
        const bool overbank = !(g.z[c] <= g.z_ob[c]);
        const Real dA = g.ach[1][c] - g.ach[0][c], dK = g.kch[1][c] - g.kch[0][c];
        const Real dT = g.top[1][c] - g.top[0][c], dAf = g.aob[1][c] - g.aob[0][c];
        const Real dKf = g.kob[1][c] - g.kob[0][c], dAs = g.ast[1][c] - g.ast[0][c];
        const Real Ac = g.ach[0][c] + u * dA, Bc = dA / span;
        const Real Kc = g.kch[0][c] + u * dK, dKcv = dK / span;
        // every lane's columns worked out, then the overbank zone's taken or not
        const Real Tt = g.top[0][c] + u * dT, Ta = g.aob[0][c] + u * dAf, Ba = dAf / span;
        const Real Tk = g.kob[0][c] + u * dKf, Bk = dKf / span;
        const Real Ts = g.ast[0][c] + u * dAs, Bss = dAs / span;
        const Real Tf = overbank ? g.top[1][c] : Tt;
        const Real Af = overbank ? Ta + AREA_FLOOR : AREA_FLOOR;
        const Real Bf = overbank ? Ba : 0;
        const Real Kf = overbank ? Tk : 0;
        const Real dKfv = overbank ? Bk : 0;
        const Real As = overbank ? Ts : 0;
        const Real Bs = overbank ? Bss : 0;
        // Each column spelled out, its other value read whatever the choice: so the choice is a
        // blend of two loads. (A helper lambda taking the arrays made the loop scalar, with a
        // branch a lane.)
        const Real o_Ac = g.other.Ac[c];
        b.Ac[c] = mine ? Ac : o_Ac;
        const Real o_Bc = g.other.Bc[c];
        b.Bc[c] = mine ? Bc : o_Bc;
        const Real o_Kc = g.other.Kc[c];
        b.Kc[c] = mine ? Kc : o_Kc;
        const Real o_dKc = g.other.dKc[c];
        b.dKc[c] = mine ? dKcv : o_dKc;
        const Real o_Tf = g.other.Tf[c];
        b.Tf[c] = mine ? Tf : o_Tf;
        const Real o_Af = g.other.Af[c];
        b.Af[c] = mine ? Af : o_Af;
        const Real o_Bf = g.other.Bf[c];
        b.Bf[c] = mine ? Bf : o_Bf;
        const Real o_Kf = g.other.Kf[c];
        b.Kf[c] = mine ? Kf : o_Kf;
        const Real o_dKf = g.other.dKf[c];
        b.dKf[c] = mine ? dKfv : o_dKf;
        const Real o_As = g.other.As[c];
        b.As[c] = mine ? As : o_As;
        const Real o_Bs = g.other.Bs[c];
        b.Bs[c] = mine ? Bs : o_Bs;
    }
}

[[gnu::always_inline]] inline void derived_loop(const PropertyBlock& properties,
                                                const LaneDivisors& divisors, Real zero_flow,
                                                int at, SectionBlock& b, Real* q0) {
    constexpr int N = PropertyBlock::SIZE;
    // copies of their own, whose reads the compiler knows it may take for every lane
    const PropertyBlock p = properties;
    const LaneDivisors d = divisors;
    Real Q0s[N];
    for (int c = 0; c < N; ++c) Q0s[c] = b.Q[at + c];
    for (int c = 0; c < N; ++c) {
        const int l = at + c;
        const Real Ac = p.Ac[c], Af = p.Af[c];
        const Real K = p.Kc[c] + p.Kf[c], A = Ac + Af;
        const Real Q0 = Q0s[c], Q = Q0 == 0 ? zero_flow : Q0;
        const Real phi = p.Kc[c] / d.K[c];
        const Real qc = phi * Q0, qf = (1 - phi) * Q0;
        // The spread Q^2 / A where derive takes it (plus 0), and Q^2 + 1 where it does not:
        // never 0 there, so that the beta not taken raises nothing. Divisor and addend come from
        // the caller's file, so the compiler cannot divide by the area in every lane. (Plus 0
        // turns a spread of -0 into +0, but a spread of zero raises a division by zero or an
        // invalid operation in the beta below, and the block is then derived section by section.)
        const Real spread = Q0 * Q0 / d.spread_area[c] + d.spread_add[c];
        const Real beta = (qc * qc / d.Ac[c] + qf * qf / Af) / spread;
        q0[c] = Q0;
        b.K[l] = K, b.A[l] = A, b.Kd[l] = d.K[c];
        b.B[l] = p.Bc[c] + p.Bf[c];
        b.dK[l] = p.dKc[c] + p.dKf[c];
        b.phi[l] = phi;
        b.beta[l] = Q0 == 0 ? 1 : beta;
        b.Q[l] = Q;
        b.Sf[l] = std::fabs(Q) * Q / (d.K[c] * d.K[c]);
        b.V[l] = A != 0 ? Q / d.A[c] : 0;
        b.Fr[l] = 0;
        b.Ac[l] = Ac, b.Af[l] = Af, b.Bc[l] = p.Bc[c], b.Bf[l] = p.Bf[c];
        b.Bs[l] = p.Bs[c], b.Tf[l] = p.Tf[c];
    }
}

// The pair's own routine with its option fixed, so that its choice is made once for the loop.
template <int OPTION>
[[gnu::always_inline]] inline void slopes_loop(int count, const SectionBlock& sections,
                                               Real* __restrict Sf) {
    // a copy of its own, whose reads the compiler knows it may take for every lane
    const SectionBlock b = sections;
    for (int c = 0; c < count; ++c)
        Sf[c] = PAIR_FRICTION_SLOPE(OPTION, b.Q[c], b.Q[c + 1], b.K[c], b.K[c + 1], b.Sf[c],
                                    b.Sf[c + 1], 0);
}

[[gnu::always_inline]] inline void coefficients_loop(PairCoefficients& pc,
                                                     const SectionBlock& sections,
                                                     const PairCoefficients::Inputs& inputs,
                                                     Real th, Real dt) {
    // copies of their own, whose reads the compiler knows it may take for every lane
    const SectionBlock b = sections;
    const PairCoefficients::Inputs in = inputs;
    for (int c = 0; c < PairCoefficients::N; ++c) pc.pair(b, in, th, dt, c);
}
} // namespace

void lane_places(int count, const Real* __restrict Z, const Real* __restrict Q,
                 const R4* __restrict z_first, const R4* __restrict z_lower,
                 const R4* __restrict dz, const R4* __restrict z_ob, const R4* __restrict z_lid,
                 const std::int32_t* __restrict npts, BlockRows& __restrict g, Real* __restrict pos,
                 std::int32_t* __restrict row) {
    in_lanes<places_loop>(count, Z, Q, z_first, z_lower, dz, z_ob, z_lid, npts, g, pos, row);
}

void lane_columns(const BlockRows& g, PropertyBlock& b) {
    in_lanes<columns_loop>(g, b);
}

void lane_derived(const PropertyBlock& p, const LaneDivisors& d, Real zero_flow, int at,
                  SectionBlock& b, Real* q0) {
    in_lanes<derived_loop>(p, d, zero_flow, at, b, q0);
}

bool lane_friction_slopes(int option, int count, const SectionBlock& b, Real* Sf) {
    switch (option) {
    case FRICTION::AVERAGE_CONVEYANCE:
        in_lanes<slopes_loop<FRICTION::AVERAGE_CONVEYANCE>>(count, b, Sf);
        return true;
    case FRICTION::AVERAGE_SLOPE:
        in_lanes<slopes_loop<FRICTION::AVERAGE_SLOPE>>(count, b, Sf);
        return true;
    case FRICTION::GEOMETRIC_MEAN:
        in_lanes<slopes_loop<FRICTION::GEOMETRIC_MEAN>>(count, b, Sf);
        return true;
    default:
        return false;
    }
}

void PairCoefficients::work_out(const SectionBlock& sections, const Inputs& inputs) {
    in_lanes<coefficients_loop>(*this, sections, inputs, MOD_UN_SETTINGS::store().theta,
                                step_in_force().seconds);
}
