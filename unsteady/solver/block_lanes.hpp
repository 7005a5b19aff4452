// The lane-by-lane loops of the unsteady assembly's blocks of sections, compiled apart.
//
// The compiler takes several lanes of a loop at a time only where it need not keep the
// floating-point traps of a lane whose value is not taken (-fno-trapping-math, for this file
// alone), and then it may also drop a choice whose only use is to keep such a lane from
// trapping. So the loops run with the exceptions held (HeldLanes): the traps masked, the flags
// looked at after the loop, and where one of the exceptions a run may unmask was raised, the
// block's values are discarded and worked out again by the section-by-section routines with the
// caller's traps back in force. A run with the traps unmasked then traps where those routines
// would and nowhere else, whatever its tables hold; the values are those of the
// section-by-section routines to the bit (no operation is changed, reordered or contracted).
// So that a block seldom needs the second working, the callers still give the lanes beyond
// their sections harmless inputs and work out in their own files (which keep the traps) every
// divisor that must be 1 where the section's own would not be divided by.
// Where the processor has AVX2 the loops take twice as many lanes at a time as the plain
// instructions can (eight 4-byte reals against four): each loop's body is inlined into a
// function compiled for AVX2 and chosen as the loop starts. No fused multiply-add is allowed
// there either, so the two give the same values to the bit.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/constants.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/section_properties.hpp"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <utility>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// What the blocks' lanes did: how many blocks were worked out again because their loops raised
// an exception, a switch that sends every block through the section-by-section routines and
// one that keeps the loops to the plain instructions where AVX2 could take them (the tests set
// them to compare the three).
namespace LANES {
struct Record {
    std::int64_t redone = 0;
    bool by_sections = false;
    bool plain_lanes = false;
};
extern rt::ModuleStore<Record> record;
} // namespace LANES

// Whether the loops take AVX2: where the processor has it (asked once), unless the record asks
// for the plain instructions.
bool avx2_lanes();

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LANES_AVX2 1
// A loop's body (an always-inline function) inlined into a function compiled for AVX2, where
// the compiler takes twice as many lanes at a time. The operations and their order are those
// of the plain loop (AVX2 has no fused multiply-add), so are the values.
template <auto Loop, class... Args>
__attribute__((target("avx2"), noinline)) void wide(Args&&... args) {
    Loop(std::forward<Args>(args)...);
}
#else
#define LANES_AVX2 0
#endif

// A loop, by AVX2 where avx2_lanes() says so, by the plain instructions otherwise.
template <auto Loop, class... Args> void in_lanes(Args&&... args) {
#if LANES_AVX2
    if (avx2_lanes()) return wide<Loop>(std::forward<Args>(args)...);
#endif
    Loop(std::forward<Args>(args)...);
}

// The exceptions a run may unmask: a lane loop that raised one of them is not taken.
inline constexpr int LANE_EXCEPTIONS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The floating-point environment of a lane loop: from construction on the traps are masked and
// the flags clear; taken() puts the caller's environment back (its traps, and its flags as they
// were: the loop's are discarded) and says whether the loop's values stand, that is whether it
// raised none of LANE_EXCEPTIONS. Where they do not, the caller works the block out again.
// Where the reals are computed by SSE (x86-64), its control and status register is the whole of
// that environment, saved and set directly: four instructions, where the library's calls save
// and restore the x87 unit's too (a twentieth of the step, measured). Elsewhere the library's
// calls do it.
class HeldLanes {
public:
    HeldLanes(const HeldLanes&) = delete;
    HeldLanes& operator=(const HeldLanes&) = delete;
#if defined(__SSE2__) && FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08
    HeldLanes() : csr_(_mm_getcsr()) { _mm_setcsr((csr_ | ALL_MASKS) & ~ALL_FLAGS); }
    ~HeldLanes() {
        if (held_) _mm_setcsr(csr_);
    }
    bool taken() { return done((_mm_getcsr() & LANE_EXCEPTIONS) != 0); }

private:
    static constexpr unsigned ALL_FLAGS = 0x3f, ALL_MASKS = 0x1f80; // the register's fields
    void restore() { _mm_setcsr(csr_); }
    unsigned csr_;
#else
    HeldLanes() { std::feholdexcept(&env_); }
    ~HeldLanes() {
        if (held_) std::fesetenv(&env_);
    }
    bool taken() { return done(std::fetestexcept(LANE_EXCEPTIONS) != 0); }

private:
    void restore() { std::fesetenv(&env_); }
    fenv_t env_{};
#endif
    bool done(bool raised) {
        restore();
        held_ = false;
        auto& r = LANES::record();
        r.redone += raised;
        return !raised && !r.by_sections;
    }
    bool held_ = true;
};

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
// where they are not zero (1 where they are); for the spread Q^2 / A of beta, where the flow and
// the channel area are not zero, the area and an addend of 0 (1 and 1 otherwise).
struct LaneDivisors {
    static constexpr int N = PropertyBlock::SIZE;
    Real K[N], Ac[N], A[N], spread_area[N], spread_add[N];
};
// The derived values of every lane of p into lanes AT .. AT + SIZE - 1 of b (whose Q hold the
// weighted flows, replaced by ZERO_FLOW where they are 0), and the flows as they were into q0.
// A lane without conveyance or channel area is the caller's to derive again, with the carried
// fallbacks.
void lane_derived(const PropertyBlock& p, const LaneDivisors& d, Real zero_flow, int at,
                  SectionBlock& b, Real* q0);

// The friction slope of every pair (c, c + 1), c < COUNT, of b into Sf where OPTION's
// operations are the same for every pair (the average conveyance, the average and the
// geometric mean of the slopes); false, and nothing worked out, for the harmonic mean and the
// choice between it and the average, which are taken pair by pair.
bool lane_friction_slopes(int option, int count, const SectionBlock& b, Real* Sf);

// A block's pair coefficients worked out lane by lane: the effective lengths, the continuity
// row's four coefficients and the part of its right-hand side it takes from the stages'
// changes (the whole of it in crhs, from rhs_in), the momentum row's and its right-hand side.
// The friction slopes are Sf's.
struct PairCoefficients {
    static constexpr int N = PropertyBlock::SIZE;
    Real dxe[N], cw[N], cz1[N], cz2[N], cw2[N], cz[N], crhs[N], mom[4][N], mrhs[N];
    // The lanes beyond the block's pairs hold plain wet sections, and a pair without rows lengths
    // of 1, so that their values, which are not taken, seldom raise an exception; a section
    // without conveyance divides by its Kd of 1.
    // The inputs of the pairs besides their sections'.
    struct Inputs {
        Real Lc[N], Lf[N], dz1[N], dz2[N], dq1[N], dq2[N], Sf[N], sigma[N], rhs_in[N];
    };
    // Every lane, in the loops' file (under HeldLanes).
    void work_out(const SectionBlock& b, const Inputs& in);
    // Lane c alone, with the step's theta and seconds: the loop's body, and where a block's lanes
    // are not taken the section-by-section working of each pair with rows. A value that a choice
    // does not take is worked out inside it, so that one pair alone computes what the pair's
    // rows need and no more.
    [[gnu::always_inline]] inline void pair(const SectionBlock& b, const Inputs& in, Real th,
                                            Real dt, int c);
};

// The body of the block's loop (block_lanes.cpp) and of a pair worked out alone (the caller's
// file): one definition, so that the two give the same values to the bit.
inline void PairCoefficients::pair(const SectionBlock& b, const Inputs& in, Real th, Real dt,
                                   int c) {
    const Real *const Lc = in.Lc, *const Lf = in.Lf, *const dz1 = in.dz1, *const dz2 = in.dz2;
    const Real *const dq1 = in.dq1, *const dq2 = in.dq2;
    const int c1 = c, c2 = c + 1;
    const Real S = in.Sf[c];
    const Real d =
        ((b.Ac[c1] + b.Ac[c2]) * Lc[c] + (b.Af[c1] + b.Af[c2]) * Lf[c]) / (b.A[c1] + b.A[c2]);
    dxe[c] = d;
    // Continuity.
    const Real W1 = (b.Bc[c1] * Lc[c] + (b.Bf[c1] + b.Bs[c1]) * Lf[c]) / d;
    const Real W2 = (b.Bc[c2] * Lc[c] + (b.Bf[c2] + b.Bs[c2]) * Lf[c]) / d;
    cw[c] = -th / d;
    cz1[c] = W1 / (2 * dt);
    cw2[c] = th / d;
    cz2[c] = W2 / (2 * dt);
    cz[c] = (W1 * dz1[c] + W2 * dz2[c]) / (2 * dt);
    crhs[c] = ((b.Q[c1] - b.Q[c2]) + in.rhs_in[c]) / d - cz[c];
    // Momentum.
    const Real sg = in.sigma[c];
    const Real Abar = (b.A[c1] + b.A[c2]) / 2;
    const Real P = static_cast<Real>(0.5) / (dt * d);
    const Real M1 = Lc[c] * b.phi[c1] + Lf[c] * (1 - b.phi[c1]);
    const Real M2 = Lc[c] * b.phi[c2] + Lf[c] * (1 - b.phi[c2]);
    const Real G = th * GRAVITY * Abar;
    const Real slope = (b.Z[c2] - b.Z[c1]) / d;
    const Real K1 = b.K[c1], K2 = b.K[c2];
    const Real fr1 = K1 != 0 ? G * std::fabs(b.Q[c1]) / (b.Kd[c1] * b.Kd[c1]) : 0;
    const Real fr2 = K2 != 0 ? G * std::fabs(b.Q[c2]) / (b.Kd[c2] * b.Kd[c2]) : 0;
    mom[0][c] = sg * (M1 * P - th * b.beta[c1] * b.V[c1] / d) + fr1;
    mom[1][c] = K1 == 0 ? 0
                        : th * GRAVITY *
                              (Real(0.5) * b.B[c1] * S + Real(0.5) * b.B[c1] * slope - Abar / d -
                               Abar * b.Sf[c1] * b.dK[c1] / b.Kd[c1]);
    mom[2][c] = sg * (M2 * P + th * b.beta[c2] * b.V[c2] / d) + fr2;
    mom[3][c] = K2 == 0 ? 0
                        : th * GRAVITY *
                              (Real(0.5) * b.B[c2] * S + Real(0.5) * b.B[c2] * slope + Abar / d -
                               Abar * b.Sf[c2] * b.dK[c2] / b.Kd[c2]);
    mrhs[c] = -(GRAVITY * Abar * S + GRAVITY * Abar * slope +
                sg * (b.beta[c2] * b.V[c2] * b.Q[c2] - b.beta[c1] * b.V[c1] * b.Q[c1]) / d +
                (dq1[c] + dq2[c]) / (2 * dt));
}
