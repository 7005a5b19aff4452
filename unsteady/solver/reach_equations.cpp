#include "unsteady/solver/reach_equations.hpp"

#include "unsteady/solver/block_lanes.hpp"

#include "profile/groundwater.hpp"
#include "results/storage_areas.hpp"
#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/storage_areas.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr Real ZERO_FLOW_FIRST = static_cast<Real>(1e-12);
constexpr Real ZERO_FLOW_NEXT = static_cast<Real>(1e-10);
constexpr Real GW_FRACTION = static_cast<Real>(0.9);
constexpr Real GW_WIDTH_FLOOR = static_cast<Real>(0.001);
// Sections whose properties are looked up together, ahead of their pairs' rows.
constexpr int LOOK_UP_BLOCK = 64;

// Values of one section at the weighted state.
struct Section {
    Real Q = 0, Z = 0;
    CvarOut p;
    Real K = 0, phi = 1, A = 0, B = 0, dK = 0, beta = 1, V = 0, Sf = 0, Fr = 0;
};

// Module state of the reach rows: the fallbacks carried from the previous pair (also across
// reaches).
struct Carry {
    Real beta = 1, phi = 1, Sf = 0, pair_Sf = 0;
};
rt::ModuleStore<Carry> carry;

Real froude(Real Q, Real Tf, Real A) {
    if (A <= 0 || is_unset(A)) return 0;
    return std::sqrt(Q * Q * Tf / (A * A * A * GRAVITY));
}

// The values derived from a section's properties; `zero_flow` replaces a zero flow.
void derive(Section& s, Real zero_flow) {
    const auto& set = MOD_UN_SETTINGS::store();
    const CvarOut& p = s.p;
    s.K = p.Kc + p.Kf;
    s.A = p.Ac + p.Af;
    s.B = p.Bc + p.Bf;
    s.dK = p.dKc + p.dKf;
    if (s.K != 0) {
        s.phi = p.Kc / s.K;
    } else {
        s.phi = carry.phi;
    }
    if (s.Q == 0) {
        s.beta = 1;
        s.Q = zero_flow;
    } else if (p.Ac == 0) {
        s.beta = carry.beta;
    } else {
        const Real qc = s.phi * s.Q, qf = (1 - s.phi) * s.Q;
        s.beta = (qc * qc / p.Ac + qf * qf / p.Af) / (s.Q * s.Q / s.A);
    }
    s.Sf = s.K != 0 ? std::fabs(s.Q) * s.Q / (s.K * s.K) : carry.Sf;
    s.V = s.A != 0 ? s.Q / s.A : 0;
    // Only the mixed-flow regime weighs the Froude number.
    s.Fr = bool(set.mixed_flow) ? froude(s.Q, p.Tf, s.A) : 0;
}

// The caller has checked k against the per-section stores.
void store_section_results(int k, const Section& s) {
    auto& m = MOD_CCOMP::store();
    const long i = k - 1;
    m.V_AVERAGE.data()[i] = s.A != 0 ? s.Q / s.A : 0;
}

// Section values into lane c, from the routines that take one section.
void put_section(SectionBlock& b, int c, const Section& s) {
    b.Q[c] = s.Q, b.Z[c] = s.Z, b.Ac[c] = s.p.Ac, b.Af[c] = s.p.Af, b.Bc[c] = s.p.Bc;
    b.Bf[c] = s.p.Bf, b.Bs[c] = s.p.Bs, b.Tf[c] = s.p.Tf, b.K[c] = s.K, b.phi[c] = s.phi;
    b.A[c] = s.A, b.B[c] = s.B, b.Kd[c] = s.K != 0 ? s.K : 1, b.dK[c] = s.dK;
    b.beta[c] = s.beta, b.V[c] = s.V, b.Sf[c] = s.Sf, b.Fr[c] = s.Fr;
}

// The properties and derived values of COUNT sections from T (lanes AT .. AT + COUNT - 1 of
// b, their weighted flows and stages already there), their velocities and widths stored, and
// the carried fallbacks taken as derive and the rows take them, one section after another.
// A block with a section whose values need or leave a fallback (no conveyance or no channel
// area), or whose lanes raised a floating-point exception, is derived section by section.
void look_up_block(int t, int count, int at, Real zero_flow, SectionBlock& b) {
    constexpr int N = PropertyBlock::SIZE;
    PropertyBlock p;
    CVAR_BLOCK(t, count, b.Q + at, b.Z + at, p);
    Real q0[N];
    std::int32_t fallback[N];
    // Every lane's values are worked out, the lanes beyond the block's sections too (those of a
    // plain wet section, with a flow of 0). A divisor is the section's where derive divides by it
    // and 1 where it does not, so that a value that is not taken seldom raises an exception (a
    // block whose lanes raise one is worked out again). The divisors are worked out here, where
    // the compiler keeps the traps, and the values with them in lane_derived.
    LaneDivisors d;
    for (int c = 0; c < N; ++c) {
        const Real Ac = p.Ac[c], A = Ac + p.Af[c], K = p.Kc[c] + p.Kf[c];
        const Real Q0 = c < count ? b.Q[at + c] : 0;
        d.K[c] = K != 0 ? K : 1;
        d.Ac[c] = Ac != 0 ? Ac : 1;
        d.A[c] = A != 0 ? A : 1;
        // beta from the subsections, where the flow and the channel area are not zero
        const bool spread = Q0 != 0 && Ac != 0;
        d.spread_area[c] = spread ? A : 1;
        d.spread_add[c] = spread ? 0 : 1;
        fallback[c] = K == 0 || Ac == 0;
    }
    HeldLanes lanes;
    lane_derived(p, d, zero_flow, at, b, q0);
    // A block whose lanes raised an exception is derived section by section too.
    bool sequential = !lanes.taken();
    for (int c = 0; c < count; ++c) sequential = sequential || fallback[c] != 0;
    auto& m = MOD_CCOMP::store();
    if (sequential) {
        for (int c = 0; c < count; ++c) {
            Section s;
            s.Q = q0[c];
            s.Z = b.Z[at + c];
            s.p.Kc = p.Kc[c], s.p.Kf = p.Kf[c], s.p.dKc = p.dKc[c], s.p.dKf = p.dKf[c];
            s.p.Ac = p.Ac[c], s.p.Af = p.Af[c], s.p.As = p.As[c];
            s.p.Bc = p.Bc[c], s.p.Bf = p.Bf[c], s.p.Bs = p.Bs[c], s.p.Tf = p.Tf[c];
            derive(s, zero_flow);
            if (s.p.Ac != 0) carry.beta = s.beta;
            if (s.K != 0) {
                carry.phi = s.phi;
                carry.Sf = s.Sf;
            }
            store_section_results(t + c, s);
            put_section(b, at + c, s);
        }
        return;
    }
    if (bool(MOD_UN_SETTINGS::store().mixed_flow))
        for (int c = 0; c < count; ++c) {
            const int l = at + c;
            b.Fr[l] = froude(b.Q[l], b.Tf[l], b.A[l]);
        }
    const long i = t - 1;
    Real* const v_average = m.V_AVERAGE.data() + i;
    for (int c = 0; c < count; ++c) v_average[c] = b.V[at + c];
    const int last = at + count - 1;
    carry.beta = b.beta[last];
    carry.phi = b.phi[last];
    carry.Sf = b.Sf[last];
}

bool is_last_section(int s) {
    const auto& c = MOD_CBND::store();
    for (int r = 1; r <= c.NREACH; ++r)
        if (c.ICSD(r) == s) return c.ICSU(r) < s;
    return false;
}

} // namespace

void BUILD_MATRIX(int iteration, Real slice_time, int slice_number) {
    // A failed run solves nothing more, and its system is left as the failing solution's
    // reduction left it. Adding a row of that into a reach's extra row added the reduction's
    // fill-in too, which the extra row has no room for (a storage area's row is reduced against
    // every row from the reach's first on), and the run stopped instead of going on to its end.
    if (UN_SOLVER::flags().run_failed) return;
    auto& m = MOD_CCOMP::store();
    SKY0(m.SKY, m.NSKY, m.RHS, m.N);
    STORE_TOV_ZERO(MOD_DATA.job);
    auto& misc = MOD_MISC::store();
    LATQ(iteration, static_cast<int>(misc.LATQ.size()), misc.LATQ);
    for (int j = 1; j <= MOD_CBND::store().NREACH; ++j) MATRIX(j);
    if (misc.NSEC_RATING > 0) RATING_CURVE_XSEC();
    if (PAVO_IBC::store().NIB > 0) INTBC(iteration, slice_time, slice_number);
    if (MOD_STORAGE::store().NSA > 0) STORAR(iteration);
    USB457();
}

void LATQ(int /*iteration*/, int n, Vec1<R4>& qlat) {
    auto& m = MOD_CCOMP::store();
    auto& bnd = MOD_UN_BND::store();
    const auto& x = MOD_CXS::store();
    for (int i = 1; i <= n; ++i) qlat(i) = 0;
    Real total = 0;
    auto add = [&](int s, Real q) {
        // the last section's row is its reach's downstream boundary, which is written from
        // scratch: its inflow belongs to the continuity row of the reach's last pair
        const int row = is_last_section(s) ? m.XS_ROW(s - 1) : m.XS_ROW(s);
        m.RHS(row) += q;
        if (s >= 1 && s <= n) qlat(s) += q;
    };
    for (int l = 1; l <= bnd.lateral.size(); ++l) {
        const auto& li = bnd.lateral(l);
        if (!bool(li.active)) continue;
        const Real q = li.flow;
        switch (li.kind) {
        case MOD_UN_BND::LAT_UNIFORM: {
            // The shares are taken by the channel lengths that make up the range's total
            // length, so that they add up to the inflow (the overbank lengths would give more
            // or less water than the boundary brings).
            const Real o = li.total_length != 0 ? q / li.total_length : 0;
            for (int s = li.first; s <= li.last; ++s) add(s, o * x.XS_LEN_CH(s));
            break;
        }
        case MOD_UN_BND::LAT_STORAGE: {
            const int sa = li.first;
            m.RHS(m.SA_ROW(sa)) += q;
            auto& set = MOD_TOV_BEST.cur.store;
            if (sa >= 1 && sa <= set.size()) {
                auto& v = set(sa).v;
                if (q >= 0)
                    v(TOV_STO::INFLOW) += q;
                else
                    v(TOV_STO::OUTFLOW) += -q;
                if (li.conn_slot >= 1 && TOV_STO::CONN_FLOW + li.conn_slot - 1 < TOV_STO::STAGE)
                    v(TOV_STO::CONN_FLOW + li.conn_slot - 1) = q;
            }
            break;
        }
        default:
            add(li.first, q);
            break;
        }
        total += q;
    }
    bnd.total_lateral_inflow = total;
}

namespace {
// The rows of a block's pairs (K0 + c, K0 + c + 1), c < COUNT, the sections in lanes c and
// c + 1 of b. The friction slopes are worked out lane by lane where the option's operations are
// those of every pair, pair by pair otherwise (an option that is none carries the last one from
// pair to pair); the inertia reductions are taken pair by pair; the coefficients are worked out
// lane by lane; then every pair's rows are stored, its seepage taken, in the order of the pairs.
void pair_rows(int k0, int count, const SectionBlock& b) {
    constexpr int N = PropertyBlock::SIZE;
    auto& m = MOD_CCOMP::store();
    const auto& x = MOD_CXS::store();
    const auto& set = MOD_UN_SETTINGS::store();
    const Real* const DZ = m.DZ.data();
    const Real* const DQ = m.DQ.data();
    PairCoefficients::Inputs in;
    Real *const Lc = in.Lc, *const Lf = in.Lf, *const dz1 = in.dz1, *const dz2 = in.dz2;
    Real *const dq1 = in.dq1, *const dq2 = in.dq2, *const Sf = in.Sf, *const sigma = in.sigma;
    Real* const rhs_in = in.rhs_in;
    std::int32_t rows_of[N];
    const std::int32_t* const xs_row = m.XS_ROW.data();
    // The pairs' continuity rows read their right-hand sides as they stand before any pair's
    // rows are stored when no pair's rows are another's (each pair's rows lie below those of
    // the pair before); otherwise each reads its own when its rows are stored.
    bool rows_apart = true;
    // The friction slopes lane by lane where the option's operations are the same for every
    // pair and the lanes raise no exception; pair by pair otherwise.
    Real lane_Sf[N];
    HeldLanes held;
    const bool worked_out = lane_friction_slopes(set.friction_option, count, b, lane_Sf);
    const bool slopes_in_lanes = held.taken() && worked_out;
    for (int c = 0; c < N; ++c) {
        Lc[c] = Lf[c] = 1, dz1[c] = dz2[c] = dq1[c] = dq2[c] = 0, Sf[c] = 0, sigma[c] = 1;
        rows_of[c] = 0, rhs_in[c] = 0;
        if (c >= count) continue;
        const long k = k0 + c;
        Lc[c] = x.XS_LEN_CH.data()[k - 1], Lf[c] = x.XS_LEN_OB.data()[k - 1];
        dz1[c] = DZ[k - 1], dz2[c] = DZ[k], dq1[c] = DQ[k - 1], dq2[c] = DQ[k];
        // a pair around a kind-16 boundary has no rows of its own
        rows_of[c] = x.XS_KIND.data()[k - 1].data()[0] != 'u';
        if (!rows_of[c]) {
            // its effective length is worked out with its rows stored
            Lc[c] = Lf[c] = 1;
            continue;
        }
        const int r = xs_row[k - 1];
        rows_apart = rows_apart && (c == 0 || r >= xs_row[k - 2] + 2);
        rhs_in[c] = m.RHS(r);
        Sf[c] = slopes_in_lanes ? lane_Sf[c]
                                : PAIR_FRICTION_SLOPE(set.friction_option, b.Q[c], b.Q[c + 1],
                                                      b.K[c], b.K[c + 1], b.Sf[c], b.Sf[c + 1],
                                                      carry.pair_Sf);
        carry.pair_Sf = Sf[c];
        if (bool(set.mixed_flow)) {
            const Real Fm = set.mixed_weight * std::max(b.Fr[c], b.Fr[c + 1]) +
                            (1 - set.mixed_weight) * std::min(b.Fr[c], b.Fr[c + 1]);
            sigma[c] = Fm >= set.mixed_froude
                           ? 0
                           : 1 - std::pow(Fm / set.mixed_froude, set.mixed_exponent);
        }
    }
    // Worked out lane by lane, or, where the lanes raised an exception, pair by pair.
    PairCoefficients pc;
    HeldLanes lanes;
    pc.work_out(b, in);
    if (!lanes.taken()) {
        const Real th = set.theta, dt = step_in_force().seconds;
        for (int c = 0; c < count; ++c)
            if (rows_of[c]) pc.pair(b, in, th, dt, c);
    }
    Real* const dxe = pc.dxe;
    Real* const cw = pc.cw;
    Real* const cz1 = pc.cz1;
    Real* const cw2 = pc.cw2;
    Real* const cz2 = pc.cz2;
    Real* const cz = pc.cz;
    Real* const crhs = pc.crhs;
    Real* const mrhs = pc.mrhs;
    auto& mom = pc.mom;
    auto& bnd = MOD_UN_BND::store();
    for (int c = 0; c < count; ++c) {
        const int k = k0 + c;
        const int r = xs_row[k - 1];
        SET_NAMEB_SECTION(k + 1);
        if (!rows_of[c]) {
            // a pair without rows has its effective length all the same
            const Real lc = x.XS_LEN_CH.data()[k - 1], lf = x.XS_LEN_OB.data()[k - 1];
            m.DXE.data()[k - 1] = ((b.Ac[c] + b.Ac[c + 1]) * lc + (b.Af[c] + b.Af[c + 1]) * lf) /
                                  (b.A[c] + b.A[c + 1]);
            continue;
        }
        m.DXE.data()[k - 1] = dxe[c];
        sky_put_four<-1>(r, cw[c], cz1[c], cw2[c], cz2[c]);
        m.RHS(r) = rows_apart ? crhs[c] : ((b.Q[c] - b.Q[c + 1]) + m.RHS(r)) / dxe[c] - cz[c];
        // A link's stretch runs from its first section to its last: the pair that starts at
        // the last section lies outside it (its seepage would have no place in the link's
        // record, so the balance and the groundwater model would never see it).
        const int link = k <= bnd.gw_link.size() ? bnd.gw_link(k) : 0;
        if (link > 0 && k + 1 <= bnd.groundwater(link).last_section)
            GROUNDWATER_LOSS(link, k + 1, Lc[c], Lf[c], dxe[c], b.Z[c], b.Ac[c], b.Bc[c], b.Af[c],
                             b.Bf[c], b.Z[c + 1], b.Ac[c + 1], b.Bc[c + 1], b.Af[c + 1],
                             b.Bf[c + 1], m.RHS(r));
        sky_put_four<-2>(r + 1, mom[0][c], mom[1][c], mom[2][c], mom[3][c]);
        m.RHS(r + 1) = mrhs[c];
    }
}
} // namespace

void MATRIX(int j) {
    auto& m = MOD_CCOMP::store();
    const auto& c = MOD_CBND::store();
    const auto& x = MOD_CXS::store();
    const auto& set = MOD_UN_SETTINGS::store();
    const Real th = set.theta;
    const int first = c.ICSU(j), last = c.ICSD(j);

    // The reach's sections index the per-section stores below: their first and last are
    // checked once for the reach.
    for (const int k : {first, last}) {
        (void)m.XS_ROW(k), (void)m.Q_N(k), (void)m.Z_N(k), (void)m.DQ(k), (void)m.DZ(k);
        (void)m.DXE(k), (void)m.V_AVERAGE(k), (void)x.XS_LEN_CH(k), (void)x.XS_LEN_OB(k);
        (void)x.XS_KIND(k);
    }
    const std::int32_t* const xs_row = m.XS_ROW.data();
    const Real* const DZ = m.DZ.data();
    const Real* const DQ = m.DQ.data();

    UPBND(xs_row[first - 1] - 1, j);
    // The sections' properties and derived values are worked out a block at a time ahead of the
    // rows of their pairs (look_up_block), so that the look-ups, which wait on one another's
    // divisions and table reads only within a section, overlap. Nothing a look-up reads is
    // written by the rows. The seepage of groundwater links looks up properties too, and then
    // every section's look-up keeps its place just before its pair's rows (a block of one),
    // since the roughness factor tables remember their last interval from one look-up to the
    // next.
    const int block = MOD_UN_BND::store().groundwater.size() > 0 ? 1 : LOOK_UP_BLOCK;
    const Real* const Q_N = m.Q_N.data();
    const Real* const Z_N = m.Z_N.data();
    // Lane 0 holds the first section of the block's first pair; its second is lane 1. The plain
    // arrays count from 0: Q_N[k] is section k + 1's, so section k's weighted flow and stage are
    // those of Q_N[k - 1], DQ[k - 1] (weighted_flow, weighted_stage in the stores' form).
    SectionBlock b{};
    b.Q[0] = weighted(Q_N[first - 1], DQ[first - 1], th);
    b.Z[0] = weighted(Z_N[first - 1], DZ[first - 1], th);
    look_up_block(first, 1, 0, ZERO_FLOW_FIRST, b);
    carry.beta = b.beta[0];
    carry.phi = b.phi[0];
    carry.Sf = b.Sf[0];

    for (int k0 = first; k0 < last; k0 += block) {
        const int k1 = std::min(last, k0 + block);
        for (int k = k0; k < k1; ++k) {
            b.Q[k - k0 + 1] = weighted(Q_N[k], DQ[k], th);
            b.Z[k - k0 + 1] = weighted(Z_N[k], DZ[k], th);
        }
        look_up_block(k0 + 1, k1 - k0, 1, ZERO_FLOW_NEXT, b);
        pair_rows(k0, k1 - k0, b);
        // The block's last section starts the next block's first pair.
        b.move_last_to_front(k1 - k0);
    }
    DSBND(xs_row[last - 1], j);
    SET_NAMEB("");
}

Real GWHEAD(Real Ax, Real Bx, Real Z, Real Zg) {
    const Real d = Z - Zg;
    if (d > 0) return std::min(d, Ax / (Bx + GW_WIDTH_FLOOR));
    return d;
}

void GROUNDWATER_LOSS(int link, int t2, Real Lc, Real Lf, Real dxe, Real Z1, Real Ac1, Real Bc1,
                      Real Af1, Real Bf1, Real Z2, Real Ac2, Real Bc2, Real Af2, Real Bf2,
                      Real& rhs) {
    auto& g = MOD_UN_BND::store().groundwater(link);
    const auto& x = MOD_CXS::store();
    const Real zgw = g.level;
    const int t1 = t2 - 1;
    // Property sets at the groundwater stage where it lies above the water surface.
    if (zgw > Z1) {
        CvarOut p;
        CVAR(0, weighted_flow(t1), zgw, t1, p);
        Ac1 = p.Ac, Bc1 = p.Bc, Af1 = p.Af, Bf1 = p.Bf;
    }
    if (zgw > Z2) {
        CvarOut p;
        CVAR(0, weighted_flow(t2), zgw, t2, p);
        Ac2 = p.Ac, Bc2 = p.Bc, Af2 = p.Af, Bf2 = p.Bf;
    }
    const Real zl = x.XS_Z_LOWER(t2);
    const Real bottom = is_unset(zl) ? x.XS_INVERT(t2) : zl;
    Real f = 1;
    if (!is_unset(zl) && Z2 > zgw && zl >= Z2) {
        const Real zw = x.XS_INVERT(t2) + GW_FRACTION * (zl - x.XS_INVERT(t2));
        f = Z2 <= zw ? 0 : (zl > zw ? (Z2 - zw) / (zl - zw) : 1);
    }
    const Real zg = std::max(zgw, bottom - g.thickness);
    const Real hc1 = GWHEAD(Ac1, Bc1, Z1, zg), hc2 = GWHEAD(Ac2, Bc2, Z2, zg);
    const Real hf1 = GWHEAD(Af1, Bf1, Z1, zg), hf2 = GWHEAD(Af2, Bf2, Z2, zg);
    const Real c = g.thickness != 0 ? g.rate / SECONDS_PER_HOUR / g.thickness : 0;
    const Real qs =
        c * f * ((Lc / 2) * (hc1 * Bc1 + hc2 * Bc2) + (Lf / 2) * (hf1 * Bf1 + hf2 * Bf2));
    rhs -= qs / dxe;
    // The link's result record: its latest segment, and the start values with the first one.
    auto& results = MOD_TOV_BEST.cur.ground;
    if (link < 1 || link > results.size()) return;
    TovGround& r = results(link);
    r.v(GW_RES::WS_LAST) = Z2;
    r.v(GW_RES::GW_LAST) = zg;
    const int pos = t2 - g.first_section + 1;
    if (pos >= 1 && pos <= r.series.size()) r.series(pos) = qs;
    if (pos == 2) {
        r.v(GW_RES::WS_FIRST) = Z1;
        r.v(GW_RES::GW_FIRST) = zg;
    }
}
