#include "unsteady/solver/reach_boundaries.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cmath>
#include <string>

namespace MOD_UN_BND {
rt::ModuleStore<Store> store;
void allocate(int nr, int nh, int nl, int ng, int nxs) {
    store().reach.assign(nr, ReachBoundary{});
    store().hydro.assign(nh, HydroBoundary{});
    store().lateral.assign(nl, LateralInflow{});
    store().groundwater.assign(ng, GroundwaterLink{});
    store().gw_link.assign(nxs, 0);
    store().total_lateral_inflow = 0;
}
} // namespace MOD_UN_BND

namespace {

Real theta() {
    return MOD_UN_SETTINGS::store().theta;
}

std::string reach_text(int j) {
    const auto& c = MOD_CBND::store();
    return c.RIVER_NAME(j).str() + c.REACH_NAME(j).str();
}

// Books a reach end's flow into the storage area's result record: `into` is the flow that
// enters the storage area, `q` the section's flow stored in the end's connection slot.
void book_storage(int s, int slot, Real into, Real q) {
    auto& set = MOD_TOV_BEST.cur.store;
    if (s < 1 || s > set.size()) return;
    auto& v = set(s).v;
    if (into >= 0)
        v(TOV_STO::INFLOW) += into;
    else
        v(TOV_STO::OUTFLOW) += -into;
    if (slot >= 1 && TOV_STO::CONN_FLOW + slot - 1 < TOV_STO::STAGE)
        v(TOV_STO::CONN_FLOW + slot - 1) = q;
}

// Flow and its slope of a rating curve at stage z, extrapolated with the end intervals.
void rating_at(const MOD_UN_BND::ReachBoundary& b, Real z, Real& q, Real& slope) {
    const int n = b.rating_n;
    if (n < 2) {
        q = n == 1 ? b.rating_flow(1) : 0;
        slope = 0;
        return;
    }
    int i = 2;
    while (i < n && z > b.rating_stage(i)) ++i;
    const Real z1 = b.rating_stage(i - 1), z2 = b.rating_stage(i);
    slope = z2 != z1 ? (b.rating_flow(i) - b.rating_flow(i - 1)) / (z2 - z1) : 0;
    q = b.rating_flow(i - 1) + slope * (z - z1);
}

} // namespace

void CHECK_REACH_BOUNDARIES() {
    const auto& bnd = MOD_UN_BND::store();
    for (int j = 1; j <= bnd.reach.size(); ++j) {
        const auto& b = bnd.reach(j);
        if (bool(b.ds_outside) && !bool(b.ds_storage) && !bool(b.ds_hydro) &&
            !bool(b.normal_depth) && !bool(b.rating))
            mwr_fatal({"The downstream end of reach " + reach_text(j),
                       "is an outside boundary without a stage or flow hydrograph, normal depth",
                       "or a rating curve: the unsteady network has no equation for it"});
    }
}

void UPBND(int row, int j) {
    auto& m = MOD_CCOMP::store();
    const auto& c = MOD_CBND::store();
    const auto& b = MOD_UN_BND::store().reach(j);
    const int k = c.ICSU(j);
    const Real th = theta();
    SET_NAME("UPBND");
    SET_NAMEB("Upstream Boundary of Reach " + reach_text(j));
    if (bool(b.us_storage)) {
        const int s = c.ICS_US(1, j);
        SKYPUT(th, row, row + 1);
        SKYPUT(-th, row, m.SA_ROW(s));
        m.RHS(row) = weighted_storage_stage(s) - weighted_stage(k);
        // A positive flow leaves the storage area into the reach. The connection slot holds
        // the flow into the storage area, as every other connection's does.
        book_storage(s, b.us_conn_slot, -weighted_flow(k), -weighted_flow(k));
    } else if (bool(b.us_hydro)) {
        const auto& h = MOD_UN_BND::store().hydro(b.us_hydro_no);
        if (bool(h.stage_switch)) {
            SKYPUT(1, row, row + 1);
            m.RHS(row) = h.stage - (m.Z_N(k) + m.DZ(k));
        } else {
            SKYPUT(1, row, row);
            m.RHS(row) = h.flow - (m.Q_N(k) + m.DQ(k));
        }
    } else if (c.IUSTYP(j) == MOD_UN_BND::US_JUNCTION_STAGE) {
        const int cs = c.ICS_US(1, j);
        SKYPUT(th, row, row + 1);
        SKYPUT(-th, row, m.XS_ROW(cs));
        m.RHS(row) = weighted_stage(cs) - weighted_stage(k);
    } else if (c.IUSTYP(j) == MOD_UN_BND::US_JUNCTION_CONTINUITY) {
        SKYPUT(-th, row, row);
        Real sum = 0;
        for (int q = 1; q <= c.NUCON(j); ++q) {
            const int cs = c.ICS_US(q, j);
            SKYPUT(th * c.W_US(q, j), row, m.XS_ROW(cs) - 1);
            sum += c.W_US(q, j) * weighted_flow(cs);
        }
        m.RHS(row) = weighted_flow(k) - sum;
    }
    SET_NAME("");
}

void DSBND(int row, int j) {
    auto& m = MOD_CCOMP::store();
    const auto& c = MOD_CBND::store();
    const auto& b = MOD_UN_BND::store().reach(j);
    const int k = c.ICSD(j);
    const Real th = theta();
    SET_NAME("DSBND");
    SET_NAMEB("Downstream Boundary of Reach " + reach_text(j));
    if (bool(b.ds_storage)) {
        const int s = c.ICS_DS(1, j);
        SKYPUT(th, row, row);
        SKYPUT(-th, row, m.SA_ROW(s));
        m.RHS(row) = weighted_storage_stage(s) - weighted_stage(k);
        book_storage(s, b.ds_conn_slot, weighted_flow(k), weighted_flow(k));
    } else if (bool(b.ds_outside)) {
        if (bool(b.ds_hydro)) {
            const auto& h = MOD_UN_BND::store().hydro(b.ds_hydro_no);
            if (bool(h.stage_switch)) {
                SKYPUT(1, row, row);
                m.RHS(row) = h.stage - (m.Z_N(k) + m.DZ(k));
            } else {
                SKYPUT(1, row, row - 1);
                m.RHS(row) = h.flow - (m.Q_N(k) + m.DQ(k));
            }
        } else if (bool(b.normal_depth)) {
            CvarOut p;
            const Real Q = weighted_flow(k);
            CVAR(0, Q, weighted_stage(k), k, p);
            const Real S = b.friction_slope;
            const Real R = std::copysign(std::sqrt(std::fabs(S)), S);
            SKYPUT(th, row, row - 1);
            SKYPUT(-th * (p.dKc + p.dKf) * R, row, row);
            m.RHS(row) = (p.Kc + p.Kf) * R - Q;
        } else if (bool(b.rating)) {
            // The curve and its slope at the iterate's stage, like the normal-depth row: the
            // step then ends on the curve. Taken at the start-of-step stage, the row held the
            // flow on the curve carried on by the last iteration's change alone, so that the
            // flow a step ended with depended on how many iterations it took.
            Real qr, slope;
            rating_at(b, weighted_stage(k), qr, slope);
            SKYPUT(-th, row, row - 1);
            SKYPUT(th * slope, row, row);
            m.RHS(row) = weighted_flow(k) - qr;
        }
    } else if (c.IDSTYP(j) == MOD_UN_BND::DS_JUNCTION_STAGE) {
        const int cs = c.ICS_DS(1, j);
        SKYPUT(th, row, row);
        SKYPUT(-th, row, m.XS_ROW(cs));
        m.RHS(row) = weighted_stage(cs) - weighted_stage(k);
    } else if (c.IDSTYP(j) == MOD_UN_BND::DS_JUNCTION_CONTINUITY) {
        SKYPUT(th, row, row - 1);
        Real sum = 0;
        for (int q = 1; q <= c.NDCON(j); ++q) {
            const int cs = c.ICS_DS(q, j);
            SKYPUT(th * c.W_DS(q, j), row, m.XS_ROW(cs) - 1);
            sum += c.W_DS(q, j) * weighted_flow(cs);
        }
        m.RHS(row) = -(weighted_flow(k) + sum);
    }
    SET_NAME("");
}

void USB457() {
    auto& m = MOD_CCOMP::store();
    if (m.usb457_latch) return;
    const auto& c = MOD_CBND::store();
    const auto& bnd = MOD_UN_BND::store();
    bool any = false;
    for (int r = 1; r <= c.NREACH; ++r) {
        if (r > bnd.reach.size() || !bool(bnd.reach(r).extra_row)) continue;
        any = true;
        const int first = m.XS_ROW(c.ICSU(r));
        // A reach that leaves a storage area takes the area's continuity row, which holds the
        // flow of its first section, into its stage equality with the area.
        const int src = bool(bnd.reach(r).us_storage) ? m.SA_ROW(c.ICS_US(1, r)) : first;
        ADD_ROW(first - 1, src);
    }
    if (!any) m.usb457_latch = true;
}
