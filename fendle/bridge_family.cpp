#include "fendle/bridge_family.hpp"

#include "bridge/bridge_driver.hpp"
#include "profile/pass_records.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/opening_analysis.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"
#include "xsection/ws_breaks.hpp"

#include <memory>

namespace {

// Elevations of the pier tables of a face, from its lowest ground to the top of its opening.
constexpr int PIER_ELEVATIONS = 20;
// Values from a section's lowest elevation to the family's top that start its elevation list.
constexpr int BASE_ELEVATIONS = 50;
// The five values between the first two of the evenly spaced ones, as shares of that step.
constexpr float FIRST_STEP_SHARES[5] = {0.041667f, 0.166667f, 0.333333f, 0.5f, 0.75f};
// The deck weir takes part in a high-flow answer only while it is not drowned: the weir
// computation has no lower limit of its own, so the answer is kept up to full submergence.
constexpr Real WEIR_SUBMERGENCE_LIMIT = 1;

bool set(Real v) {
    return below_unset(v);
}

// The solver's records as the family's set-up left them (large: built on the heap when a
// family first needs them).
struct Records {
    Fix1<XS_WORK, 5> xs{};
    Fix1<XS_WORK, 2> no_piers{}, approach_xs{};
    BridgeData data{};
    BridgeComp comp{};
    WeirRecord weir{};
};
rt::LazyModuleStore<Records> kept;

} // namespace

void ADD_ARAY(SectionElevations& list, Real V) {
    int at = 1;
    while (at <= list.n && list.Z(at) < V) ++at;
    if (at <= list.n && list.Z(at) == V) return;
    if (list.n >= XTABLE_ROWS) return;
    for (int k = list.n; k >= at; --k) list.Z(k + 1) = list.Z(k);
    list.Z(at) = V;
    ++list.n;
}

Real step_off(Real Z, int sign) {
    const float z = static_cast<float>(Z);
    const float small = z + static_cast<float>(sign) * 0.01f;
    return small == z ? Z + Real(sign) * Real(0.1) : Z + Real(sign) * Real(0.01);
}

void section_elevations(const XS_WORK& xs, Real T, bool face, SectionElevations& list) {
    list = SectionElevations{};
    const Real L = xs.ELEV.LOWEST(1);
    const Real step = (T - L) * 2 / 45;
    ADD_ARAY(list, L);
    for (const float share : FIRST_STEP_SHARES) ADD_ARAY(list, L + step * Real(share));
    for (int k = 2; k <= 45; ++k) ADD_ARAY(list, L + (T - L) * Real(k) / 45);
    // The ground at the bank stations.
    const SE_LINE& g = xs.PS(1);
    if (g.N >= 1) {
        I4 K = 1;
        Real xnext = 0, z = 0, znext = 0;
        bool exact = false;
        SEINTR(g, xs.LEFT_BANK, K, xnext, z, znext, exact);
        if (set(z)) ADD_ARAY(list, z);
        K = g.N;
        SEINTR_R(g, xs.RIGHT_BANK, K, xnext, z, znext, exact);
        if (set(z)) ADD_ARAY(list, z);
    }
    // Where the energy curve breaks, the properties jump: a value on each side.
    WsBreakList breaks;
    WSBREAKS(xs, UNSET, 0, false, breaks);
    for (int k = 1; k <= breaks.N; ++k) {
        ADD_ARAY(list, breaks.ELEV(k));
        ADD_ARAY(list, step_off(breaks.ELEV(k), 1));
    }
    if (face) {
        const Real C = face_deck_low(xs), R = face_road_min(xs);
        ADD_ARAY(list, step_off(C, -1));
        ADD_ARAY(list, C);
        ADD_ARAY(list, step_off(C, 1));
        ADD_ARAY(list, R);
        ADD_ARAY(list, step_off(R, 1));
    }
    ADD_ARAY(list, xs.ELEV.HIGHEST(1) + 1);
    ADD_ARAY(list, xs.ELEV.HIGHEST(1) + 5);
}

bool HB_HIGH_FLOW(const BridgeData& d, BridgeResult& o, const CritResult& C1,
                  const WeirResult& wres, Real& WS, Real& EG, int& CODE) {
    auto take = [&](int m) {
        const Real E = method_eg(o, m), W = method_ws(o, m, 1);
        if (!set(E) || !set(W) || E < d.pressure_min_elevation) return false;
        Real ws = W, eg = E;
        int code = m;
        // A pressure answer below the upstream section's critical energy cannot stand there:
        // the section is at critical depth.
        if (set(C1.EG) && E < C1.EG) {
            ws = C1.WS;
            eg = C1.EG;
            code = CODE;
        }
        // The answer the solver kept needs more head: the bridge is controlled by it, and a
        // lower high-flow answer would let the family pass the flow below the solver's answer.
        if (set(EG) && eg < EG) return false;
        WS = ws;
        EG = eg;
        CODE = code;
        return true;
    };
    if (out_flag(o, BR::WEIR_PRESENT)) {
        // A final answer without weir flow leaves no submergence: nothing says the weir drowned.
        const Real sub = wres.R(WR::SUBMERGENCE);
        if ((sub < WEIR_SUBMERGENCE_LIMIT || !set(sub)) &&
            !out_flag(o, BR::PRESSURE_WEIR_NO_WEIR) && o.method != BM::PRESSURE)
            return take(BM::PRESSURE);
        return false;
    }
    if (out_flag(o, BR::PRESSURE_DONE) && !out_flag(o, BR::PRESSURE_NO_WEIR) &&
        o.method != BM::WEIR_ONLY)
        return take(BM::WEIR_ONLY);
    return false;
}

void HB_BEG(MOD_IB_SETUP::Store& st, Real T) {
    JobControl& job = *st.job;
    MOD_OPEN::Store& m = MOD_OPEN::store();
    // The solver's records afresh, as a solve of the bridge starts from them.
    I_BR(job, 1, true);
    BridgeData& d = m.br_data(1);

    // Every evaluation computes critical depth afresh: a remembered answer belongs to one flow.
    for (CritOptions& o : m.crit_opt) o.TABLE = o.TABLE_INIT = false;
    st.ds_crit_opt.TABLE = st.ds_crit_opt.TABLE_INIT = false;

    // The weir primitive computes a deck weir from the road profile in every evaluation: there
    // is no crest table to switch off.

    // The pier tables of the faces, where a method that needs the pier areas is asked for.
    if (d.has_piers && (d.yarnell_low_flow || d.momentum_low_flow)) {
        // One call fills the tables of both faces from one list; each face gets its own list by
        // a call of its own, and the first face's table is kept from the first call.
        PierTable first{};
        for (int f = 1; f <= 2; ++f) {
            const XS_WORK& face = m.bxs(1 + f);
            const Real L = face.ELEV.LOWEST(1), C = face_low_chord_max(face);
            Fix1<Real, PIER_ELEVATIONS> z{};
            for (int k = 0; k < PIER_ELEVATIONS; ++k)
                z(k + 1) = L + (C - L) * Real(k) / Real(PIER_ELEVATIONS - 1);
            T_P_MAKE(z, PIER_ELEVATIONS, rt::slice(m.bxs, 2, 2), m.no_piers,
                     rt::slice(m.bres, 2, 2));
            if (f == 1) first = MOD_PIER::store().tables(2);
        }
        MOD_PIER::store().tables(2) = first;
        for (int s = 2; s <= 3; ++s) {
            m.bxs(s).TABLE_OUT = true;
            m.bxs(s).TABLE_NO = s;
        }
    }

    // The property tables of the four sections.
    Fix2<Real, XTABLE_ROWS, XTABLE_SECTIONS> elevs{};
    Fix1<I4, XTABLE_SECTIONS> counts{};
    for (int s = 1; s <= XTABLE_SECTIONS; ++s) {
        SectionElevations list;
        section_elevations(m.bxs(s), T, s == 2 || s == 3, list);
        for (int i = 1; i <= list.n; ++i) elevs(i, s) = list.Z(i);
        counts(s) = list.n;
    }
    T_X_MAKE(m.bxs, elevs, counts, m.bres);
    // The faces look their properties up in their tables. The cross sections on either side
    // keep computing theirs: the critical depth of the section downstream, where every free
    // evaluation starts, shifts on an interpolated energy curve, and a pressure or sluice answer
    // moves with its start by tenths of a foot.
    for (int s = 2; s <= 3; ++s) {
        m.bxs(s).TABLE_PRESENT = true;
        m.bxs(s).TABLE_NO = s;
    }

    Records& r = kept();
    r.xs = m.bxs;
    r.no_piers = m.no_piers;
    r.approach_xs = m.approach_xs;
    r.data = d;
    r.comp = m.br_comp(1);
    r.weir = m.br_weir(1);
}

FamilyPoint HB_W_F_Q(MOD_IB_SETUP::Store& st, Real Q, Real TW, bool given, bool no_energy) {
    JobControl& job = *st.job;
    MOD_OPEN::Store& m = MOD_OPEN::store();
    const int level = job.i(JC::LOG_LEVEL);
    const bool trace = level >= 2 || level == -1;
    auto trace_line = [&](const std::string& text) {
        if (trace) rt::write_record_text(job.i(JC::LOG_UNIT), text);
    };
    trace_line("");
    trace_line("**** HB_W_F_Q ****");
    trace_line(rt::format("(A,G14.6)", "GET WSEL ABOVE BRIDGE FROM Q = ", Q));

    // Every evaluation starts from the records as the set-up left them.
    const Records& r = kept();
    m.bxs = r.xs;
    m.no_piers = r.no_piers;
    m.approach_xs = r.approach_xs;
    BridgeData& d = m.br_data(1);
    d = r.data;
    if (no_energy) d.energy_low_flow = false;
    BridgeComp& c = m.br_comp(1);
    c = r.comp;
    m.br_weir(1) = r.weir;
    for (int s = 1; s <= 5; ++s) U_XS_O(m.bres(s));
    Fix1<CritResult, 4>& crit = m.br_crit(1);
    for (int s = 1; s <= 4; ++s) U_CRIT_O(crit(s));
    U_CRIT_O(m.approach_crit(1));
    U_CRIT_O(m.approach_crit(2));
    U_WEIR_O(m.br_wres(1));
    BridgeResult& o = m.br_out(1);
    U_BR_O(o);

    // The downstream state: critical depth, or the tailwater when given and higher.
    U_XS_C(m.comp);
    CRITWS(job, Q, m.crit_opt(4), m.bxs(4), crit(4), m.bres(4), st.eval_flags);
    if (given && TW > m.bres(4).S.WSEL) {
        U_XS_C(m.comp);
        HYDPAR(TW, Q, m.bxs(4), m.comp, m.bres(4));
    }
    XS_HYD_STATE start = m.bres(4).S;
    c.exit_ws = UNSET;
    if (m.approach_offset > 0)
        if (const WsProfRecord* w = regime_of(*st.regime, m.exit_node.xs_slot))
            c.exit_ws = w->r(WSP::CONTROL_WS);

    const bool sub = job.l(JC::SUBCRITICAL);
    const bool geometry = job.l(JC::GEOMETRY_ONLY);
    job.set_l(JC::SUBCRITICAL, true);
    job.set_l(JC::GEOMETRY_ONLY, true);
    Real ws = UNSET, eg = UNSET;
    BRIDGE(Q, job, MOD_IB::store().window, m.approach_nodes, d, c, o, m.bxs, m.no_piers,
           m.approach_xs, m.bres, m.br_weir(1), m.br_tail, m.br_wres(1), m.crit_opt(1), crit,
           m.approach_crit, start, *st.regime, ws, eg, m.open_flags);
    job.set_l(JC::SUBCRITICAL, sub);
    job.set_l(JC::GEOMETRY_ONLY, geometry);

    FamilyPoint p;
    p.Q = Q;
    p.code = o.method;
    if (HB_HIGH_FLOW(d, o, crit(1), m.br_wres(1), ws, eg, p.code)) {
        final_ws(o, 1) = ws;
        final_eg(o, 1) = eg;
    }
    p.ws = ws;
    p.eg = eg;
    p.tw = set(final_ws(o, 4)) ? final_ws(o, 4) : start.WSEL;
    // The road is reached when the energy reaches it, or when high flow is required, the
    // energy of the answer by pressure flow alone.
    const Real E7 = method_eg(o, BM::WEIR_ONLY);
    p.crest_value = c.high_flow_needed && !c.pressure_invalid && set(E7) ? E7 : eg;
    // The low chord is reached when the low-flow answer the solver chose before its high-flow
    // test reaches it: by its energy when the test adds more than half the velocity head, else
    // by its water surface; a bridge whose high flow comes from the energy method alone compares
    // its final water surface.
    p.chord_is_energy = !d.energy_high_flow && d.high_flow_weight > Real(0.5);
    const int low = c.chosen_method;
    const bool chosen = low >= 1 && low <= BM::COUNT;
    if (d.energy_high_flow) {
        p.chord_value = ws;
    } else if (p.chord_is_energy) {
        const Real e = chosen ? method_eg(o, low) : UNSET;
        p.chord_value = set(e) ? e : eg;
    } else {
        const Real w = chosen ? method_ws(o, low, 1) : UNSET;
        p.chord_value = set(w) ? w : ws;
    }
    // A low-flow answer is a low-flow point of a transition only where the solver computed no
    // high-flow answer or rejected it.
    p.counts_low = bool(c.pressure_only) || !out_flag(o, BR::PRESSURE_DONE);

    trace_line(rt::format("(A,G14.6,A,F10.2,A,F10.2,A,I3)", "Q = ", Q, "   EG = ", p.eg,
                          "   WSEL = ", p.ws, "   BR METHOD = ", p.code));
    trace_line("");
    trace_line("**** EXITING HB_W_F_Q ****");
    return p;
}
