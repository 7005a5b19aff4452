#include "unsteady/solver/storage_areas.hpp"

#include "culvert/culvert_records.hpp"
#include "culvert/road_weir.hpp"
#include "runtime/module_store.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/result_records.hpp"
#include "structures/internal_boundary.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/rating_curves.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr Real ROAD_FREE_SUBMERGENCE = Real(0.75); // above it the road weir is submerged
constexpr Real ROAD_STEP_MIN = Real(0.01), ROAD_STEP_MAX = Real(0.25); // ft

// The first point of the elevation-volume table of storage area s that holds water; one past
// the last point when none does.
int first_wet_point(int s) {
    const auto& st = MOD_STORAGE::store();
    const int n = st.SA_NP(s);
    int j = 1;
    while (j <= n && st.SA_VOL(j, s) <= 0) ++j;
    return j;
}

// The first point of the table that the area's water stands on: the last point before the first
// that holds water. Points below it hold none, and the level run they make would give the area
// no surface at all, leaving its stage free in its continuity row; below the bottom the area
// takes the slope of the interval where its water begins. 1 when the first or second point
// already holds water, or when no point does.
int first_table_point(int s) {
    const int j = first_wet_point(s);
    return j <= MOD_STORAGE::store().SA_NP(s) ? std::max(j - 1, 1) : 1;
}

} // namespace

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
    int i = first_table_point(s) + 1;
    while (i < n && Z > st.SA_ELEV(i, s)) ++i;
    const Real z1 = st.SA_ELEV(i - 1, s), z2 = st.SA_ELEV(i, s);
    area = z2 != z1 ? (st.SA_VOL(i, s) - st.SA_VOL(i - 1, s)) / (z2 - z1) : 0;
    return std::max<Real>(st.SA_VOL(i - 1, s) + area * (Z - z1), 0);
}

double SA_CURVE_BOTTOM(int s) {
    const auto& st = MOD_STORAGE::store();
    const int n = st.SA_NP(s);
    if (st.SA_AREA(s) > 0 || n < 2) return -std::numeric_limits<double>::infinity();
    const int j = first_wet_point(s);
    if (j > n) return -std::numeric_limits<double>::infinity(); // the table holds no water
    // The volume reaches 0 on the segment that ends at point j, or, when the first point
    // already holds water, along the first segment extended below it.
    const int i = std::max(j - 1, 1);
    const double z1 = st.SA_ELEV(i, s), z2 = st.SA_ELEV(i + 1, s);
    const double v1 = st.SA_VOL(i, s), v2 = st.SA_VOL(i + 1, s);
    if (!(v2 > v1) || !(z2 > z1)) return j == 1 ? -std::numeric_limits<double>::infinity() : z1;
    return z1 - v1 * (z2 - z1) / (v2 - v1);
}

Real SA_STORED(int s, Real Z, Real DZ, Real AREA) {
    const auto& st = MOD_STORAGE::store();
    const int n = st.SA_NP(s);
    const int f = n < 3 ? 1 : first_table_point(s);
    if (st.SA_AREA(s) > 0 || n - f < 2) return AREA * DZ;
    // The surface area is the slope of the segment a stage lies on: between Z and Z + DZ it
    // changes at each break of the table they enclose.
    const Real z1 = Z, z2 = Z + DZ;
    const Real lo = std::min(z1, z2), hi = std::max(z1, z2);
    auto slope = [&](int i) {
        const Real e1 = st.SA_ELEV(i - 1, s), e2 = st.SA_ELEV(i, s);
        return e2 != e1 ? (st.SA_VOL(i, s) - st.SA_VOL(i - 1, s)) / (e2 - e1) : Real(0);
    };
    bool crossed = false;
    for (int i = f + 1; i < n && !crossed; ++i)
        crossed = lo < st.SA_ELEV(i, s) && st.SA_ELEV(i, s) < hi;
    if (!crossed) return AREA * DZ;
    double volume = 0;
    for (int i = f + 1; i <= n; ++i) {
        const double bottom = i == f + 1 ? double(lo) : std::max<double>(lo, st.SA_ELEV(i - 1, s));
        const double top = i == n ? double(hi) : std::min<double>(hi, st.SA_ELEV(i, s));
        if (top > bottom) volume += double(slope(i)) * (top - bottom);
    }
    return static_cast<Real>(DZ < 0 ? -volume : volume);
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
    const Real dt = step_in_force().seconds;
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
            const Real q = weighted_flow(k);
            inflow += e > 0 ? q : -q;
        }
        m.RHS(r) += inflow;
        const Real zs = weighted_storage_stage(s);
        Real as = 0;
        const Real volume = SAVOL_AREA(s, zs, as);
        st.SA_SURFACE(s) = as;
        auto& records = MOD_TOV_BEST.cur.store;
        if (s <= records.size()) {
            auto& v = records(s).v;
            // The record reports the surface in acres and the volume in acre-feet.
            v(TOV_STO::STAGE) = zs;
            v(TOV_STO::SURFACE_AREA) = as / SQUARE_FEET_PER_ACRE;
            v(TOV_STO::VOLUME) = volume / SQUARE_FEET_PER_ACRE;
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
        // What the area stored since the start of the step: its surface area at the weighted
        // stage times the stage change held only while both stages lie on one segment of its
        // table; across a break it created or lost water, and the iterations, each taking the
        // area of the side they had reached, went back and forth across the break.
        m.RHS(r) -= SA_STORED(s, st.SA_Z_N(s), st.SA_DZ(s), as) / dt;
    }
    SET_NAME("");
    SET_NAMEB("");
}

bool LSA_FLOW(Real z1, Real zmin1, Real z2, Real zmin2) {
    return z1 > z2 ? z1 > zmin1 : z2 > zmin2;
}

namespace {

// Flow Q >= 0 from the higher to the lower of storage areas s1 (stage z1) and s2 (stage z2),
// with its derivatives by the higher (dhw) and the lower (dtw) stage, into both rows; booked
// into the storage areas' totals and the connection's summary (flow positive from s1 to s2).
void connect_storage_areas(int i, int s1, Real z1, int s2, Real z2, Real Q, Real dhw, Real dtw) {
    auto& records = MOD_TOV_BEST.cur.store;
    auto book = [&](int s, Real in, Real out) {
        if (s <= records.size()) {
            records(s).v(TOV_STO::INFLOW) += in;
            records(s).v(TOV_STO::OUTFLOW) += out;
        }
    };
    Real signed_q = Q;
    if (z1 > z2) {
        SACON(s1, s2, Q, dhw, dtw);
        book(s1, 0, Q);
        book(s2, Q, 0);
    } else {
        SACON(s1, s2, -Q, -dtw, -dhw);
        book(s1, Q, 0);
        book(s2, 0, Q);
        signed_q = -Q;
    }
    auto& summary = MOD_TOV_BEST.cur.summary;
    if (i <= summary.size()) {
        summary(i).hw_stage = z1;
        summary(i).tw_stage = z2;
        summary(i).total_flow = signed_q;
        summary(i).value_4 = dhw;
    }
}

} // namespace

void SA2SARCHY(int i, int iteration) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& st = MOD_STORAGE::store();
    const int s1 = std::abs(rec.UP_POINT2), s2 = std::abs(rec.RECEIVER);
    auto& families = MOD_DATA.RC_FAMILY_DATA;
    if (rec.CURVE < 1 || rec.CURVE > families.size() || s1 < 1 || s1 > st.NSA || s2 < 1 ||
        s2 > st.NSA)
        mwr_fatal({"The storage-area connection " + std::string(rec.NAME.trimmed()) +
                       " names a storage area or rating-curve family",
                   "that the property-table file does not hold"});
    const RcFamilyRecord& f = families(rec.CURVE);
    const Real z1 = weighted_storage_stage(s1);
    const Real z2 = weighted_storage_stage(s2);
    const int d = z1 - z2 >= 0 ? 1 : -1;
    Real Q = 0, dhw = 0, dtw = 0;
    if (LSA_FLOW(z1, st.SA_ZMIN(s1), z2, st.SA_ZMIN(s2))) {
        const int direction = f.W(RCF::W_MODE);
        const Real hw = std::max(z1, z2), tw = std::min(z1, z2);
        const int nf = std::clamp<int>(f.W(RCF::W_NFREE), 0, RCF::FREE_MAX);
        if (direction != 0 && direction != d) {
            // Against the curves' one direction only the road passes water, above its crest.
            if (hw > f.R(RCF::R_FAMVAL)) CUV_HC_UN(rec.NODE, z1, z2, Q, dhw, dtw);
        } else if (nf >= 1 && hw > f.R(RCF::R_FELEV)) {
            // free flow: flow against stage on the free-flow curve
            Real sf = 0;
            Real qf = 0;
            {
                const Real* zs = &f.R(RCF::R_FELEV);
                const Real* qs = &f.R(RCF::R_FFLOW);
                int k = 2;
                // Curve points count from 1, the record's reals from 0 here: point k is zs[k - 1].
                while (k < nf && hw > zs[k - 1]) ++k;
                if (nf >= 2) {
                    const Real dz = zs[k - 1] - zs[k - 2];
                    sf = dz != 0 ? (qs[k - 1] - qs[k - 2]) / dz : 0;
                    qf = qs[k - 2] + sf * (hw - zs[k - 2]);
                } else {
                    qf = qs[0];
                }
            }
            Real qs_, dqh, dqt;
            bool range = false, fail = false;
            RATING_CURVE_GET_FLOW(hw, tw, f, qs_, dqh, dqt, range, fail);
            if (!range && !fail && qs_ < qf) {
                Q = qs_;
                dhw = dqh;
                dtw = dqt;
            } else {
                Q = qf;
                dhw = sf;
                dtw = 0;
            }
        }
    }
    connect_storage_areas(i, s1, z1, s2, z2, Q, dhw, dtw);
    if (iteration == 0)
        CONNECTION_AT_TIMEN(i, rec.IBTYPE, rec.KIND.view(), IBT::SA_CONNECTION, -s1, z1, -s2, z2,
                            z1 > z2 ? Q : -Q, 0, -1);
}

namespace {
// The records of a culvert crossing's computation between storage areas: large, so built on the
// heap the first time a run has such a crossing.
rt::LazyModuleStore<CulvertCase> crossing;
} // namespace

void CUV_HC_UN(int node, Real z1, Real z2, Real& Q, Real& dhw, Real& dtw) {
    Q = dhw = dtw = 0;
    NodeRecord nr;
    if (node < 1 || node > MOD_DATA.NODE.size()) return;
    MD_NODE(node, nr);
    if (nr.opening < 1 || nr.opening > MOD_DATA.IB_DATA.size())
        mwr_fatal({"The culvert crossing at node " + std::to_string(node) + " (" +
                   nr.node_name.str() + ") has no culvert record"});
    IbRecord ib;
    MD_IB(nr.opening, ib);
    CulvertCase& c = crossing();
    CROSSING_CASE(node, nr, ib, c);
    crossing_road_flow(c, z1, z2, Q, dhw, dtw);
}

void crossing_road_flow(CulvertCase& c, Real z1, Real z2, Real& Q, Real& dhw, Real& dtw) {
    Q = dhw = dtw = 0;
    if (!c.node.ROAD_WEIR) return;
    const Real hw = std::max(z1, z2), tw = std::min(z1, z2);
    auto flow = [&](Real h, Real t) {
        c.road.tail.WS = c.road.tail.EG = t;
        const Real q = C_WEIR(MOD_DATA.job, h, c.road);
        return q > 0 && below_unset(q) ? q : Real(0);
    };
    Q = flow(hw, tw);
    if (Q <= 0) return;
    const Real head = c.road.result.R(WR::HEAD_MEAN);
    const Real sub = c.road.result.R(WR::SUBMERGENCE);
    const Real effective = c.road.result.R(WR::HEAD_EFF);
    if (head > 0 && below_unset(head)) dhw = Real(1.5) * Q / head;
    if (!(sub > ROAD_FREE_SUBMERGENCE && below_unset(sub))) return;
    // Submerged: both derivatives by central differences over a tenth of the head.
    const Real d = std::clamp<Real>(effective / 10, ROAD_STEP_MIN, ROAD_STEP_MAX);
    dhw = (flow(hw + d, tw) - flow(hw - d, tw)) / (2 * d);
    dtw = (flow(hw, tw + d) - flow(hw, tw - d)) / (2 * d);
    flow(hw, tw); // the weir result of the state itself
}

void SASPWAY(int i, int iteration, Real time) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& st = MOD_STORAGE::store();
    const int s1 = std::abs(rec.UP_POINT2), s2 = std::abs(rec.RECEIVER);
    if (s1 < 1 || s1 > st.NSA || s2 < 1 || s2 > st.NSA)
        mwr_fatal({"The spillway " + std::string(rec.NAME.trimmed()) +
                       " between storage areas names a storage area",
                   "that the property-table file does not hold"});
    const Real z1 = weighted_storage_stage(s1);
    const Real z2 = weighted_storage_stage(s2);
    // The spillway's flow from the higher to the lower storage area, as an inline structure's
    // between two sides without flow or table section.
    const bool forward = z1 > z2;
    Real Qs = 0, Qg = 0, DH = 0, DT = 0, zc = 0;
    bool fixed_stage = false;
    QSPWAY(forward, iteration, time, forward ? z1 : z2, 0, 0, forward ? z2 : z1, 0, 0, i, Qs, Qg,
           DH, DT, fixed_stage, zc);
    connect_storage_areas(i, s1, z1, s2, z2, Qs, DH, DT);
    if (iteration == 0)
        CONNECTION_AT_TIMEN(i, rec.IBTYPE, rec.KIND.view(), IBT::SA_SPILLWAY, -s1, z1, -s2, z2, 0,
                            0, -1);
}

void SA_DIRECT_CON(int i) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& m = MOD_CCOMP::store();
    auto& st = MOD_STORAGE::store();
    const auto& set = MOD_UN_SETTINGS::store();
    const int k = rec.UP_POINT2, s = std::abs(rec.RECEIVER);
    // the record's fraction travels in its integer slot as the bits of a 4-byte real
    R4 w = 0;
    std::memcpy(&w, &rec.EXTRA, sizeof w);
    const Real zr = (m.Z_N(k) + m.Z_N(k + 1)) / 2;
    const Real zs0 = st.SA_Z_N(s);
    if (!(zs0 > st.SA_ZMIN(s) || zr > st.SA_ZMIN(s))) return;
    const int r = m.XS_ROW(k), rs = m.SA_ROW(s);
    const Real r0 = m.RHS(rs);
    Real as = 0;
    SAVOL_AREA(s, zs0, as);
    const Real dt = step_in_force().seconds;
    const Real zt = std::max(zr, static_cast<Real>(st.SA_ZMIN(s)));
    const Real E = w * ((zt - zs0) * as / dt - r0);
    const Real c = w * set.theta * as / dt;
    const Real dxe = m.DXE(k);
    m.RHS(r) -= E / dxe;
    SKYPUT(SKYGET(r, r) + (c / 2) / dxe, r, r);
    SKYPUT(SKYGET(r, r + 2) + (c / 2) / dxe, r, r + 2);
    m.RHS(rs) = r0 + E;
    SKYPUT(SKYGET(rs, r) - c / 2, rs, r);
    SKYPUT(SKYGET(rs, r + 2) - c / 2, rs, r + 2);
    SET_NAME("");
}
