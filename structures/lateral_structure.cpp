/*
 * Computes the flow over and through lateral structures during a steady profile. MLAT_BEG prepares
 * one structure at the start of a profile; after that MLW_Q_T runs once per pass over the lateral
 * nodes and LW_Q_ALL handles each of them. There LW_Q_BEG takes the last result as the assumed
 * flow and sets up the stages, the components add their flows to the segment entries, LW_Q_SUM
 * totals them, and LW_Q_CON chooses the next assumption where flow optimisation is on. MOD_LAT
 * holds scratch records reused from one structure to the next, while MOD_LW.rec keeps what each
 * structure must remember between passes. LW_EXCHANGE hands the resulting flows out per reach
 * node.
 */
#include "structures/lateral_structure.hpp"

#include "profile/encroachment.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "results/storage_areas.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/station_lines.hpp"
#include "shell/table_search.hpp"
#include "structures/inline_output.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/lateral_components.hpp"
#include "structures/lateral_settling.hpp"
#include "structures/lateral_sums.hpp"
#include "structures/lateral_weir.hpp"
#include "structures/levee_breach.hpp"
#include "structures/network_flows.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace MOD_LAT {
namespace {
// Built on the heap when a run first computes a lateral structure.
rt::LazyModuleStore<Store> the_store;
} // namespace
Store& store() {
    return the_store();
}
} // namespace MOD_LAT

namespace {

// Flows that differ by no more than this have settled, whatever the relative tolerance.
constexpr Real SETTLED_FLOW = Real(0.01);
// A breach cut runs this far above the highest crest point.
constexpr Real BREACH_TOP_MARGIN = Real(1.0);

int lateral_count() {
    return std::min<int>(MOD_DATA.read(RCNT::L_WEIR_USED), MOD_DATA.LW_DATA.size());
}

// The stage at station X on a side whose N sections stand at STA with stages VAL: the section's
// own stage on an exact hit, else the line through the two sections that bracket X (the first
// or last pair beyond the list's ends).
Real stage_at(const Real* sta, const Real* val, int n, Real x) {
    // No section gives UNSET, a single one the same stage at every station.
    if (n <= 0) return UNSET;
    if (n == 1) return val[0];
    I4 k = 1;
    bool exact = false;
    FINDCT(Span1<const Real>(sta), n, x, k, exact);
    if (exact) return val[k - 1];
    k = std::clamp<I4>(k, 2, n);
    Real y = 0;
    INTRPT(sta[k - 2], sta[k - 1], x, val[k - 2], val[k - 1], y);
    return y;
}

// The computed water surface of a section node in the current pass.
Real node_ws(RegimeRecords& regime, const NodeRecord& nd) {
    // A section without a record in this regime yields UNSET, which section_state passes on
    // without computing hydraulics.
    const WsProfRecord* r = regime_of(regime, nd.xs_slot);
    return r ? r->r(WSP::CONTROL_WS) : UNSET;
}

// Water surface, energy and flow of section node N in the current pass.
void section_state(JobControl& job, int n, RegimeRecords& regime, NodeRecord& nd, Real& ws,
                   Real& eg) {
    // The section is loaded into the shared store, so each call overwrites the section of the call
    // before. Encroachments go in before HYDPAR so that the energy belongs to the encroached
    // section. The energy falls back to the water surface when HYDPAR gives no valid one.
    MOD_LAT::Store& m = MOD_LAT::store();
    MD_XS_SS(n, nd, m.xs, m.step, m.crit_opt, m.crit);
    ENCR_XS(job, nd, m.xs);
    ws = node_ws(regime, nd);
    eg = ws;
    if (std::abs(ws) >= UNSET_LIMIT) return;
    U_XS_C(m.xcomp);
    HYDPAR(ws, nd.flow, m.xs, m.xcomp, m.xres);
    if (within_markers(m.xres.S.EG)) eg = m.xres.S.EG;
}

} // namespace

Real LWF::default_tailwater(const LwRecord& w) {
    // The storage area's value goes before the profile's own. UNSET tells LW_Q_BEG to fall back on
    // the structure's lowest flow elevation.
    if (storage_tailwater(w)) return w.F.storage_value;
    if (l(w, LW::W_PROFILE_SWITCH) && within_markers(w.F.profile_value(1)))
        return w.F.profile_value(1);
    return UNSET;
}

// Nodes of other types and indexes outside either table are passed over without a message.
void MLAT_BEG(int, NodeRecord& node_record, int profile) {
    if (node_record.type != NT::LATERAL) return;
    const int lw = node_record.kind_index;
    if (lw < 1 || lw > lateral_count() || lw > MOD_LW.rec.size()) return;
    MOD_LAT::Store& m = MOD_LAT::store();
    MD_LAT_W(lw, m.rec, m.weir);
    LW_BEG(profile, node_record, m.rec, m.weir, MOD_LW.rec(lw));
}

// Writes each crest span as elevation = slope * station + intercept. From (100, 20) to (200, 18)
// the slope is -0.02 and the intercept 22, which gives 19 at station 150.
void LW_SPANS(const LwRecord& rec, LwWork& w) {
    const int n = std::min(LWF::crest_n(rec), LW::CREST_MAX);
    Real lowest = UNSET;
    for (int j = 1; j <= std::min(n - 1, LW_WORK_SPANS); ++j) {
        const Real xa = LWF::crest_sta(rec, j), xb = LWF::crest_sta(rec, j + 1);
        const Real ya = LWF::crest_elev(rec, j), yb = LWF::crest_elev(rec, j + 1);
        // Spans of no length, running backwards or with an unset elevation get the slope UNSET as
        // their mark.
        if (xb > xa && below_unset(ya) && below_unset(yb)) {
            w.span_slope(j) = (ya - yb) / (xa - xb);
            w.span_icpt(j) = ya - w.span_slope(j) * xa;
        } else {
            w.span_slope(j) = UNSET;
            w.span_icpt(j) = 0;
        }
        lowest = std::min({lowest, ya, yb});
    }
    if (n == 1) lowest = LWF::crest_elev(rec, 1);
    w.lowest_weir = lowest;
}

bool LW_GATES_CAN_FLOW(const LwRecord& rec) {
    if (!LWF::gates(rec)) return false;
    for (int g = 1; g <= std::min(rec.F.n_gate, GATE_GROUPS_MAX); ++g) {
        // A group with a derived mode counts even at opening 0, since its opening is not fixed by
        // the input value alone.
        const GateGroup& q = rec.F.gate(g);
        if (bool(q.active) && q.n_gates >= 1 && (bool(q.mode_derived) || q.opening > 0))
            return true;
    }
    return false;
}

// Takes the sill of each group, open or closed; UNSET remains when the structure has no gates.
Real LW_LOWEST_GATE(const LwRecord& rec) {
    Real lowest = UNSET;
    if (LWF::gates(rec))
        for (int g = 1; g <= std::min(rec.F.n_gate, GATE_GROUPS_MAX); ++g)
            lowest = std::min(lowest, GATEV::sill(rec.F.gate(g)));
    return lowest;
}

void LW_BEG(int profile, const NodeRecord& node, LwRecord& rec, WeirRecord& weir, LwWork& w) {
    // The breach is cut before anything else because the span lines and the lowest weir elevation
    // below are taken from the crest as cut.
    const BreachShape b = breach_shape(rec.F.breach, true);
    // 1, 2.
    if (b.defined && b.started) LW_LEV_BREACH(profile, rec, weir);
    if (b.piping) w.piping_bottom = b.bottom;

    // 3.
    w.lowest_culvert = UNSET;
    w.history.fill(0);
    for (int g = 1; g <= std::min(LWF::n_culvert(rec), LW_CULVERT_GROUPS_MAX); ++g) {
        const ClvRecord& c = rec.F.culvert(g);
        // A barrel passes water only above the higher of its two inverts: with 10.2 and 9.8 the
        // group counts as 10.2. The lowest such value over the groups is kept.
        w.lowest_culvert =
            std::min(w.lowest_culvert, std::max(c.R(CLV::R_INV_US), c.R(CLV::R_INV_DS)));
    }

    // 5.
    for (auto* a : {&w.hw_q, &w.hw_d_own, &w.hw_d_own_2, &w.hw_d_other, &w.tw_q, &w.tw_d_own,
                    &w.tw_d_own_2, &w.tw_d_other, &w.hw_q_prev, &w.tw_q_prev})
        a->fill(0);
    for (auto* a : {&w.seg_q, &w.weir_q, &w.gate_q, &w.other_q, &w.seg_q_prev, &w.d_hw, &w.d_tw})
        a->fill(0);
    w.computed = 0;
    w.assumed = 0;

    // 6. The bracket: the headwater reach cannot give more than it carries, nor take back more
    // than twice that (or what the tailwater reach carries).
    w.upper = node.given_flow;
    // With 5000 in the headwater reach and 2000 in the tailwater reach the bracket runs from -2000
    // to 5000; without a tailwater reach it runs from -10000 to 5000.
    w.lower = -2 * node.given_flow;
    if (LWF::tailwater_reach(rec) && LWF::tw_n(rec) >= 1) {
        NodeRecord tw;
        MD_NODE(LWF::tw_node(rec, 1), tw);
        w.lower = -tw.given_flow;
    }

    // 7.
    w.count_upper = w.count_lower = 0;
    // Zero submergence at both bounds sends LW_Q_CON to the normal estimate until passes have
    // recorded real values. The fractions start at 0 and 1, the full range.
    w.sub_upper = w.sub_lower = 0;
    w.diff_pos = w.diff_neg = UNSET;
    w.frac_pos = 0;
    w.frac_neg = 1;

    // 8. A flow given for the profile, spread evenly over the segments.
    const Real P = LWF::given_flow(rec);
    if (below_unset(P)) {
        // The first pass will assume this flow, so the bracket must contain it. With P = 300 and N
        // = 4, entries 2 to 4 get 100 each; entry 1 belongs to no segment. With N = 1 the loop
        // does not run and nothing is divided by 0. LW_Q_SUM then totals the entries just filled.
        w.computed = P;
        w.upper = std::max(w.upper, P);
        w.lower = std::min(w.lower, P);
        const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
        for (int k = 2; k <= N; ++k) w.seg_q(k) = P / (N - 1);
        LW_Q_SUM(rec, w, MOD_LAT::store().res);
    }

    // 9. The span lines of the first profile stand until a breach changes the crest.
    if (!(b.defined && b.started) && profile > 1) return;

    // 10-12.
    LW_SPANS(rec, w);
    w.lowest_gate = LW_LOWEST_GATE(rec);
    rec.R(LW::R_GATE_LOW) = w.lowest_gate;
    // The lowest elevation at which any part passes flow; LW_Q_BEG uses it as the tailwater when
    // none is given.
    w.lowest_flow = std::min({w.lowest_culvert, w.lowest_gate, w.lowest_weir});

    // 13.
    const int lw = node.kind_index;
    // The record was changed in the shared scratch copy, so the cut crest and the gate elevation
    // are stored back here. LW_EXCHANGE reads the structure from this table.
    if (lw >= 1 && lw <= MOD_DATA.LW_DATA.size()) MOD_DATA.LW_DATA(lw) = rec;
}

void MLW_Q_T(JobControl& job, bool ITERATION_LIMIT, RegimeRecords& regime, MSG_FLAGS& flags,
             bool& SETTLED) {
    LW_Q_T(job, ITERATION_LIMIT, regime, flags, SETTLED);
}

void LW_Q_T(JobControl& job, bool last_pass, RegimeRecords& regime, MSG_FLAGS& flags,
            bool& SETTLED) {
    MOD_LAT::Store& m = MOD_LAT::store();
    // LW_Q_ALL only ever lowers the flag, so one unsettled structure keeps the whole pass
    // unsettled, and a model without lateral structures counts as settled.
    SETTLED = true;
    m.settled = true;
    // Node numbers run along the reaches in reach order.
    NodeRecord node;
    for (int n = 1; n <= MOD_DATA.NODE.size(); ++n) {
        // The type is checked in the stored table first, which spares loading the full record of
        // every other node.
        if (MOD_DATA.NODE(n).type != NT::LATERAL) continue;
        MD_NODE(n, node);
        const int lw = node.kind_index;
        if (lw < 1 || lw > lateral_count() || lw > MOD_LW.rec.size()) continue;
        MD_LAT_W(lw, m.rec, m.weir);
        LW_Q_ALL(job, m.rec, MOD_LW.rec(lw), m.res, m.weir, node, regime, last_pass, m.settled,
                 flags);
    }
    SETTLED = m.settled;
}

void LW_Q_ALL(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir,
              NodeRecord& node, RegimeRecords& regime, bool last_pass, bool& SETTLED,
              MSG_FLAGS& flags) {
    MOD_LAT::Store& m = MOD_LAT::store();
    const int profile = job.i(JC::CURRENT_PROFILE);
    // Messages are collected per structure so that WL_OTPUT gets only this structure's flags; they
    // are merged into the caller's set at the end.
    MSG_FLAGS own;
    F_RESET(own);
    res = LateralResult{};
    m.comp = LwComputation{};

    // 1.
    Real highest = -UNSET;
    // This must come before any component: it saves the last flows as the assumption and clears
    // the arrays the components add to.
    LW_Q_BEG(job, rec, w, res, node, regime, highest);
    m.highest = highest;
    if (node.header_int > 0) LOG_SET(node.header_int, job);

    // 2. The flow components.
    if (LWF::simple(rec)) {
        LW_SIMPLE(job, rec, w, res, weir);
    } else if (LWF::rating(rec) || LWF::rating_with_structure(rec)) {
        NodeRecord first;
        MD_NODE(LWF::hw_node(rec, 1), first);
        LW_Q_LRC(rec, w, res, first.flow, own);
    }
    // The diversion share takes the place of weir, gates, pipe and culverts. A rating curve by
    // itself skips them too; a rating curve with structure is added to them.
    if (LWF::old_river(rec)) {
        LW_Q_OLD_RIVER(job, rec, w, res, own);
    } else if (LWF::rating_with_structure(rec) || !LWF::rating(rec)) {
        LW_Q_W(rec, w, res, weir, highest, m.comp);
        LW_Q_G(rec, w, res, highest, own);
        Real dh = 0;
        bool free = true;
        LW_Q_PIPE(rec, w, res, weir, highest, profile, dh, free);
        LW_Q_CLV(job, rec, w, res, highest, own);
    }

    // 3.
    LW_Q_SUM(rec, w, res);

    // 4.
    Real F = LWF::flow_optimisation(rec) ? w.assumed : res.VALUE(LWR::TOTAL_Q);
    // The percentage is taken of the flow at the first headwater section: 250 out of 1000 gives
    // 25. With flow optimisation F is the assumed flow, the one this pass was run with, and a zero
    // Q1 gives UNSET instead of a division.
    const Real q1 = res.VALUE(LWR::HW_Q_FIRST);
    res.VALUE(LWR::PERCENT) = q1 != 0 && within_markers(F) ? F * 100 / std::abs(q1) : UNSET;

    // 5. The tolerance is relative to the computed flow, with a floor: a structure that passes
    // no flow would otherwise never settle on an assumed flow that tends to 0.
    const Real tol = std::max(std::abs(w.computed * LWF::tolerance(rec)), SETTLED_FLOW);
    if (!NEAR(w.computed, w.assumed, tol)) {
        SETTLED = false;
        if (last_pass) own.warning(99) = FLAG_ON;
    }

    // 6. The storage area receives the flow at the structure's connection.
    if (LWF::storage_tailwater(rec)) {
        // An unset flow is stored as 0 so that the marker value cannot enter the storage area's
        // sums as a flow.
        if (std::abs(F) > UNSET_LIMIT) F = 0;
        const int s = rec.F.storage, slot = rec.F.slot;
        if (s >= 1 && s <= MOD_DATA.STO_DATA.size() && slot >= 1 && slot <= NCON_STORE_MAX)
            MOD_DATA.STO_DATA(s).R(STO_OUT::CONN_FLOW + slot - 1) = F;
    }

    // 7.
    const BreachShape b = breach_shape(rec.F.breach, true);
    if (b.defined && b.started) {
        const Real values[6] = {
            Real(rec.F.breach.data.i1), b.width, b.bottom, b.top_pipe, b.slope_l, b.slope_r};
        for (int k = 0; k < 6; ++k) res.VALUE(LWR::BREACH + k) = values[k];
        res.LOGICAL(LWR::L_BREACH_STARTED) = true;
        res.LOGICAL(LWR::L_PIPING) = b.piping;
    } else {
        // The values are marked unset so that a structure without a started breach reports no
        // breach shape.
        for (int k = 0; k < 6; ++k) res.VALUE(LWR::BREACH + k) = UNSET;
        res.LOGICAL(LWR::L_BREACH_STARTED) = false;
        res.LOGICAL(LWR::L_PIPING) = false;
    }

    // 8.
    WL_OTPUT(job, node, res, regime, own);

    // 9.
    Fix1<Real, 4> q{};
    // The four flows are those at the first and last section of the headwater reach, then of the
    // tailwater reach; the last two stay 0 when there is no tailwater reach.
    NodeRecord nd;
    const int nh = LWF::hw_n(rec);
    if (nh >= 1) {
        MD_NODE(LWF::hw_node(rec, 1), nd);
        q(1) = nd.flow;
        MD_NODE(LWF::hw_node(rec, nh), nd);
        q(2) = nd.flow;
    }
    const int nt = LWF::tw_n(rec);
    if (LWF::tailwater_reach(rec) && nt >= 1) {
        MD_NODE(LWF::tw_node(rec, 1), nd);
        q(3) = nd.flow;
        MD_NODE(LWF::tw_node(rec, nt), nd);
        q(4) = nd.flow;
    }
    const int lw = node.kind_index;
    TovSet& cur = MOD_TOV_BEST.cur;
    if (lw >= 1 && lw <= cur.lat.size()) {
        TovLateral& ts = cur.lat(lw);
        // A structure without a summary of its own packs into this local one, which is dropped on
        // return.
        TovSummary none;
        TovSummary& sum = cur.summary_or(ts.ib_number, none);
        L_WEIR_TOV_PACK(job, sum, ts, rec, w, res, BreachState{}, q(1), q(2), q(3), q(4));
    }

    // 10.
    if (job.i(JC::LOG_LEVEL) > 1) {
        // Logged before the settling step because LW_Q_CON replaces w.computed and the segment
        // flows with those for the next pass.
        const int unit = job.i(JC::LOG_UNIT);
        rt::write_record_text(unit, "");
        rt::write(unit, "(1X,A8,A,2F10.2,A,I4)", node.station.str(),
                  " Lateral Weir assumed/calculated ", w.assumed, w.computed, " trial ",
                  job.i(JC::PASS_COUNTER));
        rt::write(unit, "(5F10.1)", w.seg_q(1), w.seg_q(2), w.seg_q(3), w.seg_q(4), w.seg_q(5));
    }

    // 11.
    if (LWF::flow_optimisation(rec)) LW_Q_CON(job, node, rec, w, res, own);

    // The structure's own flags go to the caller's set as well.
    for (int i = 1; i <= N_FLAGS; ++i)
        if (own.L(i) & 1) flags.L(i) = FLAG_ON;
}

void LW_SEGMENT_LINES(const LwRecord& rec, int n, const Real* sta, const Real* stage,
                      Fix1<Real, LW_WORK_SEGMENTS>& slope, Fix1<Real, LW_WORK_SEGMENTS>& icpt) {
    // Pairs and segments advance together and k never goes back, so both station lists must
    // ascend. A segment takes the first pair that ends beyond its station: with sections at 0, 100
    // and 250 a segment at 100 gets the line from 100 to 250. A segment ahead of the first section
    // uses the first pair's line, and a station at or past the last section is given none here.
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    int k = 1;
    for (int i = 1; i < n; ++i) {
        const Real dx = sta[i - 1] - sta[i];
        // Two sections at one station give no line: the segments take the next pair's.
        if (dx == 0) continue;
        const Real s = (stage[i - 1] - stage[i]) / dx;
        const Real c = stage[i - 1] - s * sta[i - 1];
        while (k <= N && sta[i] > LWF::seg_sta(rec, k)) {
            slope(k) = s;
            icpt(k) = c;
            ++k;
        }
    }
}

void LW_Q_BEG(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, NodeRecord& node,
              RegimeRecords& regime, Real& HIGHEST) {
    MOD_LAT::Store& m = MOD_LAT::store();
    // 1.
    if (node.header_int > 0) LOG_SET(node.header_int, job);
    U_XS_C(m.xcomp);

    // 2.
    HIGHEST = -UNSET;
    // What the last pass left, as settled by LW_Q_CON, becomes the assumption of this one. The
    // copies must be made before step 12 clears the arrays; seg_q_prev is the distribution that
    // LW_Q_CON later sums as T.
    w.assumed = w.computed;
    w.seg_q_prev = w.seg_q;
    w.hw_q_prev = w.hw_q;
    w.tw_q_prev = w.tw_q;

    // 3. The headwater sections.
    const bool ws_head = LWF::ws_head(rec);
    const int n = std::min(LWF::hw_n(rec), LW_WORK_SECTIONS);
    Fix1<Real, LW_WORK_SECTIONS> hsta{};
    // Water surface and energy are both kept for the results, but only the one chosen as head
    // drives the flow equations and HIGHEST.
    for (int i = 1; i <= n; ++i) {
        NodeRecord nd;
        Real ws = 0, eg = 0;
        section_state(job, LWF::hw_node(rec, i), regime, nd, ws, eg);
        if (i == 1) {
            w.hw_q_first = nd.flow;
            res.VALUE(LWR::HW_Q_FIRST) = nd.flow;
        }
        if (i == n) res.VALUE(LWR::HW_Q_LAST) = nd.flow;
        w.hw_ws(i) = ws;
        w.hw_eg(i) = eg;
        w.head(i) = ws_head ? ws : eg;
        hsta(i) = LWF::hw_sta(rec, i);
        HIGHEST = std::max(HIGHEST, w.head(i));
    }

    // 4.
    LW_SEGMENT_LINES(rec, n, hsta.data(), w.head.data(), w.hw_slope, w.hw_icpt);

    // 5. The tailwater when there is no tailwater reach; a levee breach discharges to the lower
    // of the lowest flow elevation and its bottom.
    Real TD = LWF::default_tailwater(rec);
    if (LWF::levee_breach(rec)) {
        const BreachShape b = breach_shape(rec.F.breach, true);
        TD = std::min(w.lowest_flow, b.started ? b.bottom : UNSET);
    }
    // With no tailwater known, it stands at the lowest elevation at which the structure passes
    // flow.
    if (is_unset(TD)) TD = w.lowest_flow;

    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    const bool tw_reach = LWF::tailwater_reach(rec);
    const bool weighted = LWF::weighted_tailwater(rec);
    const int nt = tw_reach ? std::min(LWF::tw_n(rec), LW_WORK_SECTIONS) : 0;
    Fix1<Real, LW_WORK_SECTIONS> tsta{};
    Real T = TD;
    if (!tw_reach) {
        // 6.
        w.tw_stage.fill(TD);
        w.tw_ws.fill(TD);
        w.tw_slope.fill(0);
        w.tw_icpt.fill(TD);
        res.VALUE(LWR::TW_Q_FIRST) = 0;
        res.VALUE(LWR::TW_Q_LAST) = 0;
    } else {
        // 7.
        for (int j = 1; j <= nt; ++j) {
            NodeRecord nd;
            Real ws = 0, eg = 0;
            section_state(job, LWF::tw_node(rec, j), regime, nd, ws, eg);
            if (j == 1) {
                w.tw_q_first = nd.flow;
                res.VALUE(LWR::TW_Q_FIRST) = nd.flow;
            }
            if (j == nt) res.VALUE(LWR::TW_Q_LAST) = nd.flow;
            w.tw_ws(j) = ws;
            w.tw_stage(j) = ws_head ? ws : eg;
            tsta(j) = LWF::tw_sta(rec, j);
            HIGHEST = std::max(HIGHEST, w.tw_stage(j));
        }
        if (!weighted) {
            LW_SEGMENT_LINES(rec, nt, tsta.data(), w.tw_stage.data(), w.tw_slope, w.tw_icpt);
        } else {
            const Real wt = LWF::tw_weight(rec);
            // One level serves the whole structure: with a weight of 0.25 and stages of 102 and
            // 100 it is 0.25 * 102 + 0.75 * 100 = 100.5. Both section stages are overwritten with
            // it, so later readers see the same level.
            T = nt >= 2 ? wt * w.tw_stage(1) + (1 - wt) * w.tw_stage(2) : w.tw_stage(1);
            if (nt >= 2) w.tw_stage(1) = w.tw_stage(2) = T;
            HIGHEST = std::max(HIGHEST, T);
            w.tw_slope.fill(0);
            w.tw_icpt.fill(T);
        }
    }

    // 8. Stages at the segment stations.
    for (int k = 1; k <= N; ++k) {
        // These are the stages at the stations between which segments run, so segment k lies
        // between entries k and k + 1. LW_Q_PIPE and the settling step read them.
        const Real x = LWF::seg_sta(rec, k);
        w.seg_hw_stage(k) = stage_at(hsta.data(), w.head.data(), n, x);
        if (!tw_reach)
            w.seg_tw_stage(k) = TD;
        else if (weighted)
            w.seg_tw_stage(k) = T;
        else
            w.seg_tw_stage(k) = stage_at(tsta.data(), w.tw_stage.data(), nt, x);
    }

    // 9.
    HIGHEST = std::max(HIGHEST, TD);

    // 10. Energy and water surface at the ends of the weir line.
    const int nc = LWF::crest_n(rec);
    if (n >= 1 && nc >= 1) {
        const Real x0 = LWF::crest_sta(rec, 1), xn = LWF::crest_sta(rec, nc);
        // The start is read from the line through the first two sections, the end from the line
        // through the last two, also where the weir line reaches beyond them. With one section
        // both indexes coincide and its own value is used, as there is no line to follow.
        const int a = n >= 2 ? 1 : 1, b = n >= 2 ? 2 : 1;
        const int c = n >= 2 ? n - 1 : n;
        auto line = [&](int i, int j, Real x, const Fix1<Real, LW_WORK_SECTIONS>& v) {
            Real y = v(i);
            if (i != j) INTRPT(hsta(i), hsta(j), x, v(i), v(j), y);
            return y;
        };
        res.VALUE(LWR::EG_START) = line(a, b, x0, w.hw_eg);
        res.VALUE(LWR::WS_START) = line(a, b, x0, w.hw_ws);
        res.VALUE(LWR::EG_END) = line(c, n, xn, w.hw_eg);
        res.VALUE(LWR::WS_END) = line(c, n, xn, w.hw_ws);
    }

    // 11.
    w.gates_can_flow = LW_GATES_CAN_FLOW(rec);

    // 12. A computation starts its segment arrays from zero.
    w.computed = 0;
    res.VALUE(LWR::EXTENT_START) = UNSET;
    res.VALUE(LWR::EXTENT_END) = UNSET;
    res.VALUE(LWR::RATING_Q) = UNSET;
    for (auto* a : {&w.seg_q, &w.weir_q, &w.d_hw, &w.d_tw, &w.gate_q, &w.other_q}) a->fill(0);
}

void LW_LEV_BREACH(int, LwRecord& rec, WeirRecord& weir) {
    const BreachShape b = breach_shape(rec.F.breach, true);
    // A piping breach leaves the crest whole; its flow comes from LW_Q_PIPE.
    if (!b.defined || !b.started || b.piping) return;
    const int n = std::min(LWF::crest_n(rec), LW::CREST_MAX);
    if (n < 1) return;
    SE_LINE line;
    line.N = n;
    Real high = -UNSET;
    for (int p = 1; p <= n; ++p) {
        line.STA(p) = LWF::crest_sta(rec, p);
        line.ELEV(p) = LWF::crest_elev(rec, p);
        // Unset elevations are left out, as one of them would lift the top of the cut to the
        // marker value.
        if (below_unset(line.ELEV(p))) high = std::max(high, line.ELEV(p));
    }
    // With a highest crest point of 105 the cut runs up to 106, so its sides pass right through
    // the crest.
    BREACH_CUT(b, high + BREACH_TOP_MARGIN, line);
    const int m = std::min<int>(line.N, LW::CREST_MAX);
    for (int p = 1; p <= m; ++p) {
        rec.R(LW::R_WORK_STA + p - 1) = line.STA(p);
        rec.R(LW::R_WORK_ELEV + p - 1) = line.ELEV(p);
    }
    // The point count must be in place before LW_XSEC_ADD_SE, which reads it and raises it with
    // each point it inserts.
    rec.W(LW::W_WORK_N) = m;
    weir.L2 = false;
    LW_XSEC_ADD_SE(rec);
}

// Puts a crest point at each interior section station of the two reaches. The stage lines bend at
// the sections, so with these points no crest span crosses a bend.
void LW_XSEC_ADD_SE(LwRecord& rec) {
    auto add = [&](Real x) {
        // A reference into the record, so each insertion is counted for the next one. A full line
        // takes no more points, and a station already present is not doubled.
        int& n = rec.W(LW::W_WORK_N);
        if (n < 1 || n >= LW::CREST_MAX) return;
        I4 k = 1;
        bool exact = false;
        FINDCT(rt::slice(std::as_const(rec.R), LW::R_WORK_STA, n), n, x, k, exact);
        if (exact) return;
        // Beyond the line's ends the end elevation continues.
        Real z;
        if (k <= 1)
            z = LWF::crest_elev(rec, 1);
        else if (k > n)
            z = LWF::crest_elev(rec, n);
        else
            INTRPT(LWF::crest_sta(rec, k - 1), LWF::crest_sta(rec, k), x,
                   LWF::crest_elev(rec, k - 1), LWF::crest_elev(rec, k), z);
        // Shifting starts at the end so that no point is overwritten before it has moved. With
        // points at 0, 100 and 200 and x = 150, k is 3: point 3 moves to place 4 and the new one
        // takes place 3. Past the last station nothing moves and the point is appended.
        for (int p = n; p >= k; --p) {
            rec.R(LW::R_WORK_STA + p) = rec.R(LW::R_WORK_STA + p - 1);
            rec.R(LW::R_WORK_ELEV + p) = rec.R(LW::R_WORK_ELEV + p - 1);
        }
        rec.R(LW::R_WORK_STA + k - 1) = x;
        rec.R(LW::R_WORK_ELEV + k - 1) = z;
        ++n;
    };
    // The first and last sections are left out; only those between them have a stage line on each
    // side.
    for (int e = 2; e < LWF::hw_n(rec); ++e) add(LWF::hw_sta(rec, e));
    if (LWF::tailwater_reach(rec))
        for (int e = 2; e < LWF::tw_n(rec); ++e) add(LWF::tw_sta(rec, e));
}

void LW_Q_PIPE(LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir, Real HIGHEST,
               int profile, Real& DH, bool& FREE) {
    MOD_LAT::Store& m = MOD_LAT::store();
    const BreachShape b = breach_shape(rec.F.breach, true);
    res.LOGICAL(LWR::L_PIPING) = b.piping;
    DH = 0;
    FREE = true;
    m.comp.piping_q = UNSET;
    res.VALUE(LWR::PIPING_Q) = UNSET;
    // HIGHEST covers the stages of both sides, so the hole stays dry only when neither reaches its
    // bottom. The piping flow then remains UNSET in the results.
    if (!b.piping || HIGHEST <= w.piping_bottom) return;
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    // Finds the segment that holds the breach centre; a centre on a shared station belongs to the
    // segment that starts there. A centre outside the stations keeps segment 1.
    int i = 1;
    for (int k = 1; k < N; ++k)
        if (LWF::seg_sta(rec, k) <= b.centre && b.centre < LWF::seg_sta(rec, k + 1)) i = k;
    if (N < 2) return;
    Real hw = 0, tw = 0;
    const Real xa = LWF::seg_sta(rec, i), xb = LWF::seg_sta(rec, i + 1);
    INTRPT(xa, xb, b.centre, w.seg_hw_stage(i), w.seg_hw_stage(i + 1), hw);
    INTRPT(xa, xb, b.centre, w.seg_tw_stage(i), w.seg_tw_stage(i + 1), tw);
    // An unset stage is a huge positive number and would act as an enormous tailwater; the
    // negative limit puts it far below the hole.
    if (is_unset(tw)) tw = -UNSET_LIMIT;
    TailwaterRecord tail;
    tail.WS = tail.EG = tw;
    Real q = 0, dq_hw = 0, dq_tw = 0;
    LEV_BREACH_PIPE(profile, hw, hw, tw, b, weir, tail, q, DH, dq_hw, dq_tw, FREE);
    // Added, not assigned, because the weir and gates may already have put flow in this segment.
    // The derivatives go to the same entry so that they match the flow.
    w.seg_q(i + 1) += q;
    w.other_q(i + 1) += q;
    w.d_hw(i + 1) += dq_hw;
    w.d_tw(i + 1) += dq_tw;
    m.comp.piping_q = q;
    res.VALUE(LWR::PIPING_Q) = q;
}

// Reads only stored results and computes nothing, so it gives the flows of the last pass. An
// invalid number returns the empty result.
void LW_EXCHANGE(int lateral, LateralExchange& out) {
    out = LateralExchange{};
    if (lateral < 1 || lateral > lateral_count() || lateral > MOD_LW.rec.size()) return;
    const LwRecord& rec = MOD_DATA.LW_DATA(lateral);
    const LwWork& w = MOD_LW.rec(lateral);
    // The flows the last computation left for the next pass, per headwater section.
    const int n = std::min({LWF::hw_n(rec), LW_WORK_SECTIONS, LATERAL_EXCHANGE_NODES});
    // The sections are limited by the work arrays and by the exchange list alike, and the total
    // covers just the sections handed out.
    Real total = 0;
    for (int i = 1; i <= n; ++i) {
        out.take_node(i) = LWF::hw_node(rec, i);
        out.take_flow(i) = w.hw_q(i);
        total += w.hw_q(i);
    }
    out.n_take = n;
    out.total_flow = total;
    out.flow_exists = total != 0 && within_markers(total);
    if (!LWF::tailwater_reach(rec)) return;
    // The tailwater reach receives the flow from its second section on (the first section
    // found downstream of the tailwater reference is the node tied to the structure); what
    // enters at the reference section enters there.
    out.receiving_side = true;
    // One section more than the list holds may be read, because the first is not listed itself.
    const int m = std::min({LWF::tw_n(rec), LW_WORK_SECTIONS, LATERAL_EXCHANGE_NODES + 1});
    if (m < 2) {
        out.receiving_node = m == 1 ? LWF::tw_node(rec, 1) : 0;
        return;
    }
    out.receiving_node = LWF::tw_node(rec, 2);
    out.multi_node = true;
    out.n_list = m - 1;
    for (int j = 2; j <= m; ++j) {
        out.list_node(j - 1) = LWF::tw_node(rec, j);
        // Section flows of 5, 20 and 30 give a list of 25 and 30, so the reach receives the full
        // 55.
        out.list_flow(j - 1) = w.tw_q(j) + (j == 2 ? w.tw_q(1) : Real(0));
    }
}
