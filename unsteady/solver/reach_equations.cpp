#include "unsteady/solver/reach_equations.hpp"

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
    if (A <= 0 || A >= UNSET_LIMIT) return 0;
    return std::sqrt(Q * Q * Tf / (A * A * A * GRAVITY));
}

// The weighted state of section k and its properties there (the caller has checked k against
// the per-section stores).
void look_up(int k, Section& s) {
    const auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    s.Q = m.Q_N.data()[k - 1] + th * m.DQ.data()[k - 1];
    s.Z = m.Z_N.data()[k - 1] + th * m.DZ.data()[k - 1];
    CVAR(0, s.Q, s.Z, k, s.p);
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
    if (s.p.Ac != 0) m.V_CHANNEL.data()[i] = s.phi * s.Q / s.p.Ac;
    m.V_OVERBANK.data()[i] = (1 - s.phi) * s.Q / s.p.Af;
    m.V_AVERAGE.data()[i] = s.A != 0 ? s.Q / s.A : 0;
    m.total_top_width.data()[i] = s.p.Bc + s.p.Bf + s.p.Bs;
}

bool is_last_section(int s) {
    const auto& c = MOD_CBND::store();
    for (int r = 1; r <= c.NREACH; ++r)
        if (c.ICSD(r) == s) return c.ICSU(r) < s;
    return false;
}

} // namespace

Real PAIR_FRICTION_SLOPE(int option, Real Q1, Real Q2, Real K1, Real K2, Real Sf1, Real Sf2,
                         Real previous) {
    int p = option;
    if (p == FRICTION::PROGRAM_SELECTS)
        p = (0 <= Sf2 && Sf2 <= Sf1) ? FRICTION::HARMONIC_MEAN : FRICTION::AVERAGE_SLOPE;
    switch (p) {
    case FRICTION::AVERAGE_CONVEYANCE: {
        const Real x = (Q1 + Q2) / (K1 + K2);
        return std::copysign(x * x, x);
    }
    case FRICTION::AVERAGE_SLOPE:
        return (Sf1 + Sf2) / 2;
    case FRICTION::GEOMETRIC_MEAN:
        return std::copysign(std::sqrt(std::fabs(Sf1 * Sf2)), Sf1);
    case FRICTION::HARMONIC_MEAN:
        // opposite or zero slopes have no harmonic mean: their average stands in
        if (Sf1 + Sf2 == 0 || (Sf1 < 0) != (Sf2 < 0)) return (Sf1 + Sf2) / 2;
        return 2 * Sf1 * Sf2 / (Sf1 + Sf2);
    default:
        return previous;
    }
}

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

void MATRIX(int j) {
    auto& m = MOD_CCOMP::store();
    const auto& c = MOD_CBND::store();
    const auto& x = MOD_CXS::store();
    const auto& set = MOD_UN_SETTINGS::store();
    const Real th = set.theta;
    const Real dt = step_in_force().seconds;
    const int first = c.ICSU(j), last = c.ICSD(j);

    // The reach's sections index the per-section stores below: their first and last are
    // checked once for the reach.
    for (const int k : {first, last}) {
        (void)m.XS_ROW(k), (void)m.Q_N(k), (void)m.Z_N(k), (void)m.DQ(k), (void)m.DZ(k);
        (void)m.DXE(k), (void)m.V_CHANNEL(k), (void)m.V_OVERBANK(k), (void)m.V_AVERAGE(k);
        (void)m.total_top_width(k), (void)x.XS_LEN_CH(k), (void)x.XS_LEN_OB(k), (void)x.XS_KIND(k);
    }
    const std::int32_t* const xs_row = m.XS_ROW.data();
    const Real* const DZ = m.DZ.data();
    const Real* const DQ = m.DQ.data();

    UPBND(xs_row[first - 1] - 1, j);
    // The sections' properties are looked up a block at a time ahead of the rows of their
    // pairs, so that the look-ups, which wait on one another's divisions and table reads only
    // within a section, overlap. Nothing a look-up reads is written by the rows. The seepage
    // of groundwater links looks up properties too, and then every section's look-up keeps its
    // place just before its pair's rows (a block of one), since the roughness factor tables
    // remember their last interval from one look-up to the next.
    const int block = MOD_UN_BND::store().groundwater.size() > 0 ? 1 : LOOK_UP_BLOCK;
    Section looked[LOOK_UP_BLOCK];
    // The first section of the pair; the second becomes the first of the next pair.
    Section start;
    Section* s1 = &start;
    look_up(first, *s1);
    derive(*s1, ZERO_FLOW_FIRST);
    store_section_results(first, *s1);
    carry.beta = s1->beta;
    carry.phi = s1->phi;
    carry.Sf = s1->Sf;

    for (int k0 = first; k0 < last; k0 += block) {
        const int k1 = std::min(last, k0 + block);
        for (int k = k0; k < k1; ++k) look_up(k + 1, looked[k - k0]);
        for (int k = k0; k < k1; ++k) {
            const int t = k;
            const int r = xs_row[k - 1];
            SET_NAMEB_SECTION(k + 1);
            Section* const s2 = &looked[k - k0];
            derive(*s2, ZERO_FLOW_NEXT);
            if (s2->p.Ac != 0) {
                carry.beta = s2->beta;
            }
            if (s2->K != 0) {
                carry.phi = s2->phi;
                carry.Sf = s2->Sf;
            }
            store_section_results(k + 1, *s2);

            const Real Lc = x.XS_LEN_CH.data()[t - 1], Lf = x.XS_LEN_OB.data()[t - 1];
            const Real dxe =
                ((s1->p.Ac + s2->p.Ac) * Lc + (s1->p.Af + s2->p.Af) * Lf) / (s1->A + s2->A);
            m.DXE.data()[k - 1] = dxe;

            if (x.XS_KIND.data()[t - 1].data()[0] == 'u') {
                s1 = s2;
                continue;
            }

            // Continuity.
            const Real W1 = (s1->p.Bc * Lc + (s1->p.Bf + s1->p.Bs) * Lf) / dxe;
            const Real W2 = (s2->p.Bc * Lc + (s2->p.Bf + s2->p.Bs) * Lf) / dxe;
            SKYCPT(r, -th / dxe, W1 / (2 * dt), th / dxe, W2 / (2 * dt));
            m.RHS(r) =
                ((s1->Q - s2->Q) + m.RHS(r)) / dxe - (W1 * DZ[k - 1] + W2 * DZ[k]) / (2 * dt);
            // A link's stretch runs from its first section to its last: the pair that starts at
            // the last section lies outside it (its seepage would have no place in the link's
            // record, so the balance and the groundwater model would never see it).
            auto& bnd = MOD_UN_BND::store();
            const int link = k <= bnd.gw_link.size() ? bnd.gw_link(k) : 0;
            if (link > 0 && k + 1 <= bnd.groundwater(link).last_section)
                GROUNDWATER_LOSS(link, t + 1, Lc, Lf, dxe, s1->Z, s1->p.Ac, s1->p.Bc, s1->p.Af,
                                 s1->p.Bf, s2->Z, s2->p.Ac, s2->p.Bc, s2->p.Af, s2->p.Bf, m.RHS(r));

            // Friction slope and inertia reduction.
            const Real Sf = PAIR_FRICTION_SLOPE(set.friction_option, s1->Q, s2->Q, s1->K, s2->K,
                                                s1->Sf, s2->Sf, carry.pair_Sf);
            carry.pair_Sf = Sf;
            Real sigma = 1;
            if (bool(set.mixed_flow)) {
                const Real Fm = set.mixed_weight * std::max(s1->Fr, s2->Fr) +
                                (1 - set.mixed_weight) * std::min(s1->Fr, s2->Fr);
                sigma = Fm >= set.mixed_froude
                            ? 0
                            : 1 - std::pow(Fm / set.mixed_froude, set.mixed_exponent);
            }

            // Momentum.
            const Real Abar = (s1->A + s2->A) / 2;
            const Real P = static_cast<Real>(0.5) / (dt * dxe);
            const Real M1 = Lc * s1->phi + Lf * (1 - s1->phi);
            const Real M2 = Lc * s2->phi + Lf * (1 - s2->phi);
            const Real G = th * GRAVITY * Abar;
            const Real slope = (s2->Z - s1->Z) / dxe;
            const Real fr1 = s1->K != 0 ? G * std::fabs(s1->Q) / (s1->K * s1->K) : 0;
            const Real fr2 = s2->K != 0 ? G * std::fabs(s2->Q) / (s2->K * s2->K) : 0;
            const Real c1 = sigma * (M1 * P - th * s1->beta * s1->V / dxe) + fr1;
            const Real c2 = s1->K == 0 ? 0
                                       : th * GRAVITY *
                                             (Real(0.5) * s1->B * Sf + Real(0.5) * s1->B * slope -
                                              Abar / dxe - Abar * s1->Sf * s1->dK / s1->K);
            const Real c3 = sigma * (M2 * P + th * s2->beta * s2->V / dxe) + fr2;
            const Real c4 = s2->K == 0 ? 0
                                       : th * GRAVITY *
                                             (Real(0.5) * s2->B * Sf + Real(0.5) * s2->B * slope +
                                              Abar / dxe - Abar * s2->Sf * s2->dK / s2->K);
            SKYMPT(r + 1, c1, c2, c3, c4);
            m.RHS(r + 1) = -(GRAVITY * Abar * Sf + GRAVITY * Abar * slope +
                             sigma * (s2->beta * s2->V * s2->Q - s1->beta * s1->V * s1->Q) / dxe +
                             (DQ[k - 1] + DQ[k]) / (2 * dt));
            s1 = s2;
        }
        // The block's last section starts the next block's first pair.
        start = *s1;
        s1 = &start;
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
    const auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const Real zgw = g.level;
    const int t1 = t2 - 1;
    // Property sets at the groundwater stage where it lies above the water surface.
    if (zgw > Z1) {
        CvarOut p;
        CVAR(0, m.Q_N(t1) + th * m.DQ(t1), zgw, t1, p);
        Ac1 = p.Ac, Bc1 = p.Bc, Af1 = p.Af, Bf1 = p.Bf;
    }
    if (zgw > Z2) {
        CvarOut p;
        CVAR(0, m.Q_N(t2) + th * m.DQ(t2), zgw, t2, p);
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
