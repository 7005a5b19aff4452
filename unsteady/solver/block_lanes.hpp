// The lane-by-lane loops of the unsteady assembly's blocks of sections, compiled apart.
//
// The compiler takes several lanes of a loop at a time only where it need not keep the
// floating-point traps of a lane whose value is not taken (-fno-trapping-math, for this file
// alone), and then it may also drop a choice whose only use is to keep such a lane from
// trapping. So every value here is worked out for every lane from inputs that raise no
// exception where the value is not taken: the callers give the lanes beyond their sections
// harmless inputs, and work out in their own files (which keep the traps) every divisor that
// must be 1 where the section's own would not be divided by. A run with the traps unmasked then
// traps where it did before and nowhere else; the values are those of the section-by-section
// routines to the bit (no operation is changed, reordered or contracted).
#pragma once

#include "runtime/real.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/section_properties.hpp"

#include <cstdint>

// The overbank area a section never falls below, and a table position that stands for one
// beyond any table.
inline constexpr Real AREA_FLOOR = static_cast<Real>(0.001);
inline constexpr Real ROW_OVERFLOW = static_cast<Real>(1e9);

// A block's sections interpolated together: each one's two table rows and its place between
// them, gathered section by section, then the columns worked out lane by lane.
struct BlockRows {
    static constexpr int N = PropertyBlock::SIZE;
    // The columns of the lower and the upper row.
    Real ach[2][N], kch[2][N], top[2][N], aob[2][N], kob[2][N], ast[2][N];
    Real u[N], span[N], z[N], z_ob[N];
    std::int32_t rows[N]; // 1: interpolated here; 0: through CVAR
    PropertyBlock other;  // the properties of the lanes through CVAR
    void take(int c, int side, const MOD_CXS::TableLevel& l) {
        ach[side][c] = l.ACH, kch[side][c] = l.KCH, top[side][c] = l.TOP;
        aob[side][c] = l.AOB, kob[side][c] = l.KOB, ast[side][c] = l.AST;
    }
};

// The table places of COUNT sections (lanes 0 .. COUNT - 1) at stages Z and flows Q, from their
// tables' first and lower stages, steps, overbank and lid stages and rows in use: in g, whether
// the lane lies within its table's rows (rows), its place between them (u, span) and its stage
// and overbank stage; its table position and lower row in pos and row.
void lane_places(int count, const Real* __restrict Z, const Real* __restrict Q,
                 const R4* __restrict z_first, const R4* __restrict z_lower,
                 const R4* __restrict dz, const R4* __restrict z_ob, const R4* __restrict z_lid,
                 const std::int32_t* __restrict npts, BlockRows& __restrict g,
                 Real* __restrict pos, std::int32_t* __restrict row);
// The interpolated columns of every lane of g within its rows, the others' from g.other.
void lane_columns(const BlockRows& g, PropertyBlock& b);

// The values of a block's sections at the weighted state, as plain arrays: lane 0 the section
// before the block (the first of its first pair), lanes 1 .. SIZE the block's own.
struct SectionBlock {
    static constexpr int N = PropertyBlock::SIZE;
    Real Q[N + 1], Z[N + 1], Ac[N + 1], Af[N + 1], Bc[N + 1], Bf[N + 1], Bs[N + 1], Tf[N + 1];
    Real K[N + 1], phi[N + 1], A[N + 1], B[N + 1], dK[N + 1], beta[N + 1], V[N + 1];
    Real Sf[N + 1], Fr[N + 1];
    Real Kd[N + 1]; // the conveyance as a divisor: 1 where there is none (no division by it)
    void move_last_to_front(int c) {
        for (Real* v : {Q, Z, Ac, Af, Bc, Bf, Bs, Tf, K, phi, A, B, dK, beta, V, Sf, Fr, Kd})
            v[0] = v[c];
    }
};

// The divisors of a block's derived values: the conveyance, the channel area and the area
// where they are not zero (1 where they are), and the spread Q^2 / A of beta where the flow and
// the channel area are not zero (1 otherwise).
struct LaneDivisors {
    static constexpr int N = PropertyBlock::SIZE;
    Real K[N], Ac[N], A[N], spread[N];
};
// The derived values of every lane of p into lanes AT .. AT + SIZE - 1 of b (whose Q hold the
// weighted flows, replaced by ZERO_FLOW where they are 0), the velocities of the channel and the
// overbank and the total top width into vch, vob and top, and the flows as they were into q0.
// A lane without conveyance or channel area is the caller's to derive again, with the carried
// fallbacks.
void lane_derived(const PropertyBlock& p, const LaneDivisors& d, Real zero_flow, int at,
                  SectionBlock& b, Real* q0, Real* vch, Real* vob, Real* top);

// A block's pair coefficients worked out lane by lane: the effective lengths, the continuity
// row's four coefficients and the part of its right-hand side it takes from the stages'
// changes (the whole of it in crhs, from rhs_in), the momentum row's and its right-hand side.
// The friction slopes are Sf's.
struct PairCoefficients {
    static constexpr int N = PropertyBlock::SIZE;
    Real dxe[N], cw[N], cz1[N], cz2[N], cw2[N], cz[N], crhs[N], mom[4][N], mrhs[N];
    // The lanes beyond the block's pairs hold plain wet sections, and a pair without rows lengths
    // of 1: their values, which are not taken, raise no floating-point exception that the pairs'
    // own rows would not; a section without conveyance divides by its Kd of 1.
    // The inputs of the pairs besides their sections'.
    struct Inputs {
        Real Lc[N], Lf[N], dz1[N], dz2[N], dq1[N], dq2[N], Sf[N], sigma[N], rhs_in[N];
    };
    void work_out(const SectionBlock& b, const Inputs& in);
};
