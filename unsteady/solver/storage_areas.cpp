#include "unsteady/solver/storage_areas.hpp"

#include "shell/model/mod_tov_best.hpp"
#include "unsteady/run/un_settings.hpp"
#include "unsteady/run/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>

Real SAVOL_AREA(int s, Real Z, Real& area) {
    const auto& st = MOD_STORAGE::store();
    const Real P = st.SA_AREA(s);
    if (P > 0) {
        area = P;
        return std::max<Real>(P * (Z - st.SA_ZMIN(s)), 0);
    }
    const int n = st.SA_NP(s);
    if (n < 2) {
        area = 0;
        return n == 1 ? std::max<Real>(st.SA_VOL(1, s), 0) : 0;
    }
    int i = 2;
    while (i < n && Z > st.SA_ELEV(i, s)) ++i;
    const Real z1 = st.SA_ELEV(i - 1, s), z2 = st.SA_ELEV(i, s);
    area = z2 != z1 ? (st.SA_VOL(i, s) - st.SA_VOL(i - 1, s)) / (z2 - z1) : 0;
    return std::max<Real>(st.SA_VOL(i - 1, s) + area * (Z - z1), 0);
}

namespace {
constexpr Real SECONDS_PER_HOUR = 3600;
}

void SACON(int a, int b, Real Q, Real dQ_dZa, Real dQ_dZb) {
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int ra = m.SA_ROW(a), rb = m.SA_ROW(b);
    m.RHS(ra) -= Q;
    SKYPUT(SKYGET(ra, ra) + th * dQ_dZa, ra, ra);
    SKYPUT(SKYGET(ra, rb) + th * dQ_dZb, ra, rb);
    m.RHS(rb) += Q;
    SKYPUT(SKYGET(rb, ra) - th * dQ_dZa, rb, ra);
    SKYPUT(SKYGET(rb, rb) - th * dQ_dZb, rb, rb);
    SET_NAME("");
}

void STORAR(int /*iteration*/) {
    auto& m = MOD_CCOMP::store();
    auto& st = MOD_STORAGE::store();
    const auto& set = MOD_UN_SETTINGS::store();
    const Real th = set.theta;
    const Real dt = set.dt_seconds;
    for (int s = 1; s <= st.NSA; ++s) {
        if (st.SA_KIND(s) == "I") continue;
        const int r = m.SA_ROW(s);
        if (r < 1) continue; // connected to nothing: no equation of its own
        SET_NAMEB("A Storage Area " + st.SA_NAME(s).str());
        const int ncon = std::min<int>(st.SA_NCON(s), UN_SA_CONNECTIONS);
        Real inflow = 0;
        for (int j = 1; j <= ncon; ++j) {
            const int e = st.SA_CONPT(j, s);
            const int k = e > 0 ? e : -e;
            if (k < 1 || k > m.NXS) continue;
            const Real q = m.Q_N(k) + th * m.DQ(k);
            inflow += e > 0 ? q : -q;
        }
        m.RHS(r) += inflow;
        const Real zs = st.SA_Z_N(s) + th * st.SA_DZ(s);
        Real as = 0;
        const Real volume = SAVOL_AREA(s, zs, as);
        st.SA_SURFACE(s) = as;
        auto& records = MOD_TOV_BEST.cur.store;
        if (s <= records.size()) {
            auto& v = records(s).v;
            v(TOV_STO::STAGE) = zs;
            v(TOV_STO::SURFACE_AREA) = as;
            v(TOV_STO::VOLUME) = volume;
            v(TOV_STO::NET_INFLOW) = v(TOV_STO::INFLOW) - v(TOV_STO::OUTFLOW);
        }
        for (int j = 1; j <= ncon; ++j) {
            const int e = st.SA_CONPT(j, s);
            const int k = e > 0 ? e : -e;
            if (k < 1 || k > m.NXS) continue;
            SKYPUT(e > 0 ? -th : th, r, m.XS_ROW(k) - 1);
        }
        Real drain_term = 0;
        st.SA_DRAIN_Q(s) = 0;
        if (st.SA_DRAIN_RATE(s) > 0 && zs > st.SA_DRAIN_Z(s)) {
            const Real f = std::min<Real>(st.SA_DRAIN_RATE(s) * dt / SECONDS_PER_HOUR, 1);
            Real unused = 0;
            const Real drain = (volume - SAVOL_AREA(s, st.SA_DRAIN_Z(s), unused)) * f / dt;
            st.SA_DRAIN_Q(s) = drain;
            m.RHS(r) -= drain;
            drain_term = f * th * as / dt;
        }
        SKYPUT(as / dt + SKYGET(r, r) + drain_term, r, r);
        m.RHS(r) += (0 - st.SA_DZ(s)) * as / dt;
    }
    SET_NAME("");
    SET_NAMEB("");
}
