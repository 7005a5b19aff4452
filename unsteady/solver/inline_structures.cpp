#include "unsteady/solver/inline_structures.hpp"

#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/section_properties.hpp"

#include <cmath>

rt::ModuleStore<MOD_UN_CRITWS::Store> MOD_UN_CRITWS::store;

namespace {
// Twice the gravitational acceleration in feet per second squared.
constexpr Real TWO_G = 64.4;
// The stability factors of a weir record: STAB(2) lateral, STAB(3) inline.
constexpr int STAB_LATERAL = 2, STAB_INLINE = 3;
constexpr int CRITWS_STEPS = 100;
constexpr Real CRITWS_START = 3.0e38;

Real specific_energy(int m, Real z, Real Q) {
    Real Ac = 0, Af = 0, Bc = 0, Bf = 0, A = 0, B = 0, alpha = 1;
    CSAREA(z, m, Ac, Af, Bc, Bf, A, B, alpha);
    const Real v = A > 0 ? Q / A : Real(3.0e38);
    return z + alpha * v * v / TWO_G;
}
} // namespace

void STAB_FACTORS(int ib, Real& inline_factor, Real& lateral_factor) {
    const auto& set = MOD_UN_SETTINGS::store();
    inline_factor = set.inline_stability;
    lateral_factor = set.lateral_stability;
    const auto& ibc = PAVO_IBC::store();
    if (ib < 1 || ib > ibc.NIB) return;
    const int c = ibc.IBC_REC(ib).CURVE;
    if (c < 1 || c > ibc.IBC_WEIR.size()) return;
    const IbcWeir& w = ibc.IBC_WEIR(c);
    if (w.STAB(STAB_INLINE) > 0) inline_factor = w.STAB(STAB_INLINE);
    if (w.STAB(STAB_LATERAL) > 0) lateral_factor = w.STAB(STAB_LATERAL);
}

Real SUBRATIO(Real headwater, Real tailwater, Real crest) {
    if (headwater <= crest || crest >= tailwater) return 0;
    return (tailwater - crest) / (headwater - crest);
}

void UN_CRITWS(int m, Real Q, Real& critical_stage, Real& minimum_energy) {
    const auto& x = MOD_CXS::store();
    const Real z0 = x.XS_INVERT(m);
    const Real D = x.XS_Z_FIRST(m) + x.XS_NPTS(m) * x.XS_DZ(m) - z0;
    int& a = MOD_UN_CRITWS::store().coarse;
    Real best = CRITWS_START;
    for (int e = 1; e <= CRITWS_STEPS; ++e) {
        const Real E = specific_energy(m, z0 + e * D / CRITWS_STEPS, Q);
        if (E < best) {
            best = E;
            a = e;
        }
    }
    const Real zl = z0 + (a - 1) * D / CRITWS_STEPS;
    const Real zh = z0 + (a + 1) * D / CRITWS_STEPS;
    best = CRITWS_START;
    int t = CRITWS_STEPS;
    for (int s = 1; s <= CRITWS_STEPS; ++s) {
        const Real E = specific_energy(m, zl + s * (zh - zl) / CRITWS_STEPS, Q);
        if (E < best) {
            best = E;
            t = s;
        }
    }
    critical_stage = zl + t * (zh - zl) / CRITWS_STEPS;
    minimum_energy = best;
}
