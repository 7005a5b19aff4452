#include "unsteady/solver/structure_rows.hpp"

#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/pump_fields.hpp"
#include "structures/inline_output.hpp"
#include "structures/pump_station.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/lateral_structures.hpp"
#include "unsteady/solver/observed_boundaries.hpp"
#include "unsteady/solver/rating_curves.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Boundary i takes its observed stage or flow when its hydrograph gives one now. Otherwise a
// flow boundary joins its two sections and an inline structure writes its own equations
// (`own_rows`). Either way its connection result record, and an inline structure's own output
// record, say what passed: the values applied, or (a flow boundary) the stages of the two
// sections and the flow between them (left alone, the records would keep the values of another
// time).
void observed_or_own_rows(int i, int iteration, Real time) {
    auto& summary = MOD_TOV_BEST.cur.summary;
    TovSummary scratch;
    TovSummary& rec = i <= summary.size() ? summary(i) : scratch;
    const IbcRec& r = PAVO_IBC::store().IBC_REC(i);
    Real stage = 0, flow = 0, tail = TOV_NONE;
    rec.observed = OBS_INTERIOR_BC(i, stage, flow);
    if (!rec.observed) {
        if (r.IBTYPE == IBT::INLINE) {
            SPWAY(i, iteration, time);
            return;
        }
        NULLIBC(i);
        const int k = r.UP_POINT2;
        stage = weighted_stage(k);
        tail = weighted_stage(k + 1);
        flow = weighted_flow(k);
        rec.tw_stage = tail;
    }
    rec.hw_stage = stage;
    rec.total_flow = flow;
    auto& inl = MOD_TOV_BEST.cur.inl;
    if ((r.NODE_TYPE == NT::INLINE || r.NODE_TYPE == NT::CONN_INLINE) && rec.kind_ordinal >= 1 &&
        rec.kind_ordinal <= inl.size()) {
        TovInline& t = inl(rec.kind_ordinal);
        I_WEIR_CON_PACK_TOV(i, t, stage, flow);
        t.tw_stage = tail;
        if (!rec.observed) t.weir_submergence = TOV_NONE;
    }
}

std::string ib_location(const IbcRec& r) {
    if (!r.RIVER.blank())
        return "An Interior Boundary Condition " + r.RIVER.str() + r.REACH.str() + r.STATION.str() +
               std::string(9, ' ');
    if (r.NODE_TYPE == 10 || r.NODE_TYPE == 11) return "A Storage Area Conn. " + r.NAME.str();
    if (r.NODE_TYPE == 12) return "A Pump " + r.NAME.str();
    return r.NAME.str();
}

// A storage-area connection solved as an inline structure always has rows. One solved as a
// culvert crossing has rows when its culvert joins two storage areas; joining a storage area to
// a cross section it would pass nothing, and the water it should carry would be lost without a
// word, so such a connection stops the run by name.
bool sa_connection_enabled(const IbcRec& r) {
    if (r.NODE_TYPE == NT::CONN_INLINE_11) return true;
    ClvGrpRecord group;
    ClvBarrels barrels;
    const std::string name(r.NAME.trimmed());
    if (r.STRUCT < 1 || r.STRUCT > MOD_DATA.CLV_GRP_DATA.size())
        mwr_fatal({"The storage-area connection " + name + " names culvert record " +
                   std::to_string(r.STRUCT) + ", which the model does not hold"});
    MD_CUV(r.STRUCT, group, barrels);
    const bool us = word_is_true(group.F.conn.W(CONN::US_SWITCH));
    const bool ds = word_is_true(group.F.conn.W(CONN::DS_SWITCH));
    if (us && ds) return true;
    mwr_fatal({"The culvert crossing " + name + " joins a storage area to a cross section:",
               "the unsteady network solver cannot yet assemble such a connection"});
}

} // namespace

void RATING_CURVE_XSEC() {
    const auto& misc = MOD_MISC::store();
    for (int i = 1; i <= misc.NSEC_RATING && i <= misc.SEC_RATING.size(); ++i)
        RATING_CURVE_XSEC2(misc.SEC_RATING(i));
}

void EXACT_CONTINUITY(int k) {
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int r = m.XS_ROW(k);
    SKYCPT(r, -th, 0, th, 0);
    m.RHS(r) = weighted_flow(k) - weighted_flow(k + 1);
}

void NULLIBC(int i) {
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int k = PAVO_IBC::store().IBC_REC(i).UP_POINT2;
    EXACT_CONTINUITY(k);
    const int r = m.XS_ROW(k);
    SKYMPT(r + 1, 0, -th, 0, th);
    m.RHS(r + 1) = weighted_stage(k) - weighted_stage(k + 1);
}

void INTBC(int iteration, Real time, int /*slice_number*/) {
    if (!UN_SOLVER::flags().run_failed) {
        const auto& ib = PAVO_IBC::store();
        for (int i = 1; i <= ib.NIB; ++i) {
            const IbcRec& r = ib.IBC_REC(i);
            SET_NAMEB(ib_location(r));
            switch (r.IBTYPE) {
            case IBT::FLOW_BOUNDARY:
            case IBT::INLINE:
                observed_or_own_rows(i, iteration, time);
                break;
            case IBT::RATING_FAMILY:
                RCHY(i, r.UP_POINT, r.UP_POINT2);
                break;
            case IBT::SA_CONNECTION:
                if (sa_connection_enabled(r)) SA2SARCHY(i, iteration);
                break;
            case IBT::DIRECT_SA:
                SA_DIRECT_CON(i);
                break;
            case IBT::FLOW_SPLIT:
                OLD_RIVER_DIV(i);
                break;
            case IBT::PUMP:
                PUMPDIV(i, iteration);
                break;
            case IBT::LATERAL:
                LATSPW(i, iteration, time);
                break;
            case IBT::SA_SPILLWAY:
                SASPWAY(i, iteration, time);
                break;
            default:
                break; // kinds without rows
            }
        }
    }
    SET_NAMEB("");
}

void FINAL_INTBC(int /*iteration*/, float time) {
    const auto& ib = PAVO_IBC::store();
    for (int i = 1; i <= ib.NIB; ++i) {
        const IbcRec& r = ib.IBC_REC(i);
        if (r.IBTYPE == IBT::SA_SPILLWAY) SASPWAY(i, 0, time);
        if (r.IBTYPE == IBT::LATERAL) LATSPW(i, 0, time);
        if (r.IBTYPE == IBT::PUMP) PUMPDIV(i, 0);
        if (r.IBTYPE == IBT::SA_CONNECTION && sa_connection_enabled(r)) SA2SARCHY(i, 0);
    }
}

void OLD_RIVER_DIV(int i) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int c = rec.UP_POINT2, a = rec.DOWN_POINT, b = rec.RECEIVER;
    if (c < 1 || c > m.NXS || a < 1 || a > m.NXS || b < 1 || b > m.NXS)
        mwr_fatal({"The flow-split diversion " + rec.NAME.str() + " names a cross section",
                   "that is not one of the unsteady network's"});
    // the fraction travels in the record's integer slot as the bits of a 4-byte real
    R4 f = 0;
    std::memcpy(&f, &rec.EXTRA, sizeof f);
    const Real target = f * (m.Q_N(a) + m.Q_N(c));
    Real D = 0, ca = 0, cb = 0;
    if (m.Q_N(a) < target) {
        D = target - m.Q_N(a);
        ca = f * th;
        cb = -(1 - f) * th;
    }
    const int rc = m.XS_ROW(c), rb = m.XS_ROW(b), qa = m.XS_ROW(a) - 1;
    m.RHS(rc) -= D / m.DXE(c);
    SKYPUT(SKYGET(rc, rc - 1) + ca / m.DXE(c), rc, rc - 1);
    SKYPUT(SKYGET(rc, qa) + cb / m.DXE(c), rc, qa);
    m.RHS(rb) += D / m.DXE(b);
    SKYPUT(SKYGET(rb, rc - 1) - ca / m.DXE(b), rb, rc - 1);
    SKYPUT(SKYGET(rb, qa) - cb / m.DXE(b), rb, qa);
}

namespace {

// Stage of pump reference r (1 intake, 2 discharge, 3 control): a storage area's weighted stage,
// or between a node's section k and k + 1 by the reference's fraction w, (1 - w) Z(k + 1) + w Z(k),
// from the start-of-step stages or the weighted ones.
Real pump_reference_stage(const PumpRecord& p, int r, bool weighted) {
    const auto& m = MOD_CCOMP::store();
    if (bool(p.F.storage_switch(r))) return weighted_storage_stage(p.F.storage(r));
    static constexpr const char* REFERENCES[] = {"intake", "discharge", "control"};
    const int k = section_of(p.W(PUMP_POS::W_REF + r - 1), [&] {
        return std::string("the ") + REFERENCES[r - 1] + " reference of the pump station at node " +
               std::to_string(p.W(PUMP_POS::W_NODE));
    });
    const int k2 = std::min(k + 1, static_cast<int>(m.NXS));
    const Real w = p.R(PUMP_POS::fraction(r));
    auto z = [&](int j) { return weighted ? weighted_stage(j) : m.Z_N(j); };
    return (1 - w) * z(k2) + w * z(k);
}

} // namespace

void PUMPDIV(int i, int iteration) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(i);
    auto& m = MOD_CCOMP::store();
    const auto station = std::make_unique<PumpRecord>(); // large; kept off the stack
    PumpRecord& p = *station;
    MD_PUMP_I(rec.STRUCT, p);
    auto& works = MOD_PUMP.rec;
    if (rec.STRUCT < 1 || rec.STRUCT > works.size())
        mwr_fatal({"Pump station " + rec.NAME.str() + " has no work record"});
    PumpWork& w = works(rec.STRUCT);
    PumpResult res;

    const auto& st = MOD_STORAGE::store();
    bool dry = false;
    const Real hi = pump_reference_stage(p, 1, false);
    if (bool(p.F.storage_switch(1))) {
        const int s = p.F.storage(1);
        dry = st.SA_Z_N(s) <= st.SA_ZMIN(s);
    }
    const bool has_outflow = bool(p.F.storage_switch(2)) || p.W(PUMP_POS::W_REF + 1) >= 1;
    const Real discharge = p.R(PUMP_POS::R_MIN_STAGE);
    Real ho = has_outflow ? pump_reference_stage(p, 2, false) : discharge;
    if (below_unset(discharge) && discharge > ho) ho = discharge;
    Real used = ho;
    // The pumps switch, ramp and take their rule limits once per step, by the stages at its
    // start (the first iteration's weighted stages): switched by each iteration's stages, a pump
    // whose start and stop levels lie closer than a step's change of its control stage
    // switched back and forth between the iterations, and the step never converged.
    if (iteration == 0) {
        const bool has_control = bool(p.F.storage_switch(3)) || p.W(PUMP_POS::W_REF + 2) >= 1;
        const Real hc = has_control ? pump_reference_stage(p, 3, true) : hi;
        PUMP_Q_T(MOD_DATA.job, hi, ho, hc, used, p, w, res);
    } else {
        PUMP_Q_T_HELD(hi, ho, used, p, w, res);
    }
    // A dry intake gives the pumps no water: the station moves nothing over the step, and its
    // stored flows (the station's and its groups') say so.
    if (dry) {
        res.Q_TOTAL = 0;
        w.flow = 0;
        for (int g = 1; g <= std::min(p.F.n_group, PUMP_GROUPS_MAX); ++g) w.group(g).flow = 0;
    }
    const Real Q = res.Q_TOTAL;

    const int take = rec.UP_POINT2, give = rec.RECEIVER;
    if (take < 1)
        m.RHS(m.SA_ROW(-take)) -= Q;
    else
        m.RHS(m.XS_ROW(take)) -= Q / m.DXE(take);
    if (give > 0)
        m.RHS(m.XS_ROW(give)) += Q / m.DXE(give);
    else if (give < 0)
        m.RHS(m.SA_ROW(-give)) += Q;

    auto& cur = MOD_TOV_BEST.cur;
    if (i <= cur.summary.size() && rec.STRUCT <= cur.pump.size())
        PUMP_TOV_PACK(MOD_DATA.job, cur.summary(i), cur.pump(rec.STRUCT), p, w, res);
}
