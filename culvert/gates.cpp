/*
 * Computes flow through groups of gates, either the flow at a given stage or the stage for a given
 * flow. WI_GATE goes through the groups and sends each to a rating table or to the formulas of
 * WI_GATE2, which cover weir flow, flow under the gate and submerged orifice flow. Results per
 * group go into its GateEntry, and the totals or the governing stage go back to the caller. Some
 * gate data are filled in along the way and used by later calls.
 */
#include "culvert/gates.hpp"

#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/table_search.hpp"
#include "xsection/weir.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr Real ROOT_2G = static_cast<Real>(8.021727);
constexpr Real TWO_G = static_cast<Real>(64.4);
// Being negative, it fails the tests for a flow above zero that choose between candidates.
constexpr Real NONE = -UNSET; // a candidate flow not computed
// Submergence and head-ratio limits of the regimes and their blends.
constexpr Real S_FREE_TO = static_cast<Real>(0.67);
constexpr Real S_ORIFICE_FROM = static_cast<Real>(0.8);
constexpr Real X_WEIR_TO = static_cast<Real>(1.0);
constexpr Real X_GATE_FROM = static_cast<Real>(1.25);
constexpr Real FREE_FLOW_S = static_cast<Real>(0.75);

Real clean(Real v) {
    return std::isfinite(v) && std::fabs(v) <= static_cast<Real>(1e34) ? v : Real(0);
}

// Zero, negative and unset all mean that no trunnion height was given.
bool trunnion_given(Real t) {
    return t > 0 && below_unset(t);
}

// A gate group whose stage cannot be found from its flow: a fault of the data.
[[noreturn]] void gate_data_stop(const GateData& gate, const char* what) {
    mwr_fatal(
        {" GATE GROUP " + std::string(gate.name.view()) + ": " + what, " CHECK THE GATE DATA."});
}

} // namespace

WeirRecord gate_weir(const GateData& gate) {
    WeirRecord w{};
    w.a1 = gate.weir_coef;
    w.b2 = gate.weir_par(1);
    w.r12 = gate.weir_par(2);
    w.coef = gate.weir_default;
    w.r11 = static_cast<Real>(gate.weir_shape);
    w.L1 = gate.weir_option(1);
    w.zeroed = bool(gate.weir_option(2)) ? 1 : 0;
    w.w(1) = gate.weir_option(3).word;
    w.w(2) = gate.weir_option(4).word;
    return w;
}

// With FLOW_MODE the flow of the whole group is found from ZU, computing each regime that applies
// and blending where two overlap. Without it the stage is found from Q by inverting the formulas,
// and bad coefficients end the run through gate_data_stop. STAGE must hold the water level on
// entry in flow mode, as the weir coefficients and the area use it.
void WI_GATE2(bool FLOW_MODE, Real& STAGE, Real& Q, Real ZU, Real ZD, Real TW, GateData& gate,
              GateEntry& out, bool& GATE_CONTROL) {
    const Real z = gate.sill;
    const Real B = gate.opening;
    const Real W = gate.width;
    const Real n = static_cast<Real>(std::max(gate.n_gates, I4(1)));
    out.SUBMERGED = false;
    out.FREE = true;
    out.WEIR_COEF = UNSET;
    Real zu = ZU;
    Real s = 0;
    if (FLOW_MODE) {
        const Real H = ZU - z;
        // Tailwater head over upstream head, both above the sill: with the sill at 10, ZU = 20 and
        // TW = 17 give 0.7. A tailwater below the sill counts as 0.
        s = H > 0 ? std::max(Real(0), TW - z) / H : Real(0);
        const Real x = B > 0 ? H / B : UNSET;
        const bool weir_only = bool(gate.weir_only);
        const bool free = !weir_only && s < S_ORIFICE_FROM && H > B;
        const bool orifice = !weir_only && s > S_FREE_TO && H > B;
        const bool weir = weir_only || H < X_GATE_FROM * B;

        Real qf = NONE, dqf = 0, qs = NONE, dqs = 0;
        if (free) {
            Real V = H, U = 1;
            if (gate.centre_head) {
                V = H - B / 2;
            } else if (!(s < S_FREE_TO)) {
                // The factor 3 to the power he makes this formula nearly meet the free one at the
                // limit: with H = 9 and the tailwater 6 above the sill, V is 3 and 3 * 3 restores
                // the head of 9.
                V = ZU - TW;
                U = std::pow(Real(3), gate.he);
                out.SUBMERGED = true;
            }
            // Stored in the gate itself, so that the trunnion factor is 1 here and in later calls.
            if (!trunnion_given(gate.trunnion)) {
                gate.te = 0;
                gate.trunnion = 1;
            }
            if (V > static_cast<Real>(0.001)) {
                qf = U * ROOT_2G * gate.coef * W * std::pow(gate.trunnion, gate.te) *
                     std::pow(B, gate.be) * std::pow(V, gate.he);
                dqf = qf * gate.he / V;
            }
        }
        if (orifice && ZU - TW > static_cast<Real>(0.001)) {
            qs = gate.orifice * (W * B) * std::sqrt(TWO_G * (ZU - TW));
            dqs = Real(0.5) * qs / (ZU - TW);
        }
        Real qo = NONE, dqo = 0, dto = 0;
        if (qf > 0 && qs > 0) {
            // Between the limits both formulas count by position: at s = 0.7, flows of 100 and 87
            // give 97.
            INTRPT(S_FREE_TO, S_ORIFICE_FROM, s, qf, qs, qo);
            INTRPT(S_FREE_TO, S_ORIFICE_FROM, s, dqf, dqs, dqo);
            dto = -dqo;
        } else if (qf > 0) {
            qo = qf;
            dqo = dqf;
        } else {
            qo = qs;
            dqo = dqs;
            dto = -dqs;
        }
        Real qw = NONE, dqw = 0;
        if (weir && H > 0) {
            WeirRecord def = gate_weir(gate);
            TailwaterRecord tail{};
            tail.WS = TW;
            tail.EG = ZD;
            Real cs = 1, cx = 1;
            // The coefficient may come back changed in def.a1; it is kept in the gate, where the
            // stage branch takes its weir coefficient from.
            W_C_SUB(def, tail, z, H, STAGE, cs, cx);
            gate.weir_coef = def.a1;
            out.WEIR_COEF = def.a1;
            qw = cs * def.a1 * cx * W * std::pow(H, Real(1.5));
            dqw = Real(1.5) * qw / H;
        }
        Real q = 0, dq = 0, dt = 0;
        if (qo > 0 && qw > 0) {
            // Weir flow passes gradually into gate flow as the head grows from 1 to 1.25 openings:
            // at x = 1.1, a weir flow of 100 and a gate flow of 90 give 96. The weir part adds no
            // tailwater slope.
            INTRPT(X_WEIR_TO, X_GATE_FROM, x, qw, qo, q);
            INTRPT(X_WEIR_TO, X_GATE_FROM, x, dqw, dqo, dq);
            INTRPT(X_WEIR_TO, X_GATE_FROM, x, Real(0), dto, dt);
        } else if (qw > 0) {
            q = qw;
            dq = dqw;
        } else {
            q = qo;
            dq = dqo;
            dt = dto;
        }
        // The formulas are for one gate, so flow and slopes are multiplied by the number of gates.
        // A candidate left at NONE ends as zero flow.
        Q = clean(q) * n;
        out.DQ_DZ = clean(dq) * n;
        out.DQ_DTW = clean(dt) * n;
        if (Q < 0) Q = 0;
        if (weir) out.FREE = s <= FREE_FLOW_S;
    } else {
        GATE_CONTROL = false;
        const Real q = Q / n;
        if (!gate.weir_only) {
            Real K = ROOT_2G * gate.coef * W;
            if (trunnion_given(gate.trunnion)) K *= std::pow(gate.trunnion, gate.te);
            const Real kb = K * std::pow(B, gate.be);
            if (!(gate.he > 0) || !(kb > 0)) gate_data_stop(gate, "NO STAGE GIVES ITS FLOW");
            // The free formula solved for its head: q = 100, kb = 50 and he = 0.5 give V = 4, to
            // which half the opening is added if heads are taken to the gate's centre.
            const Real V = std::pow(std::max(q, Real(0)) / kb, 1 / gate.he);
            Real hs = gate.centre_head ? V + B / 2 : V;
            zu = z + hs;
            s = TW - z > static_cast<Real>(0.01) ? (TW - z) / hs : Real(0);
            // Past the free limit the orifice equation alone sets the stage, with no blend: r = 8
            // puts it 64 / 64.4, about 0.99, above the tailwater. Head and submergence are then
            // worked out again to match.
            if (s > S_FREE_TO) {
                const Real cwb = gate.orifice * W * B;
                if (!(cwb > 0)) gate_data_stop(gate, "NO ORIFICE COEFFICIENT");
                out.SUBMERGED = true;
                const Real r = q / cwb;
                zu = TW + r * r / TWO_G;
                hs = zu - z;
                s = TW - z > static_cast<Real>(0.01) ? (TW - z) / hs : Real(0);
            }
        } else {
            // Weir flow alone: the head of the weir equation for the flow, never below the
            // tailwater.
            const Real cw = gate.weir_coef * W;
            if (!(cw > 0)) gate_data_stop(gate, "NO WEIR COEFFICIENT");
            // Inverse of the 1.5 power: q = 80 and cw = 10 give a head of 4.
            const Real H = std::pow(std::max(q, Real(0)) / cw, static_cast<Real>(2.0 / 3.0));
            zu = std::max(z + H, TW);
            s = zu - z > 0 ? std::max(Real(0), TW - z) / (zu - z) : Real(0);
        }
        STAGE = zu;
    }
    out.SUBMERGENCE = s == 0 ? UNSET : s;
    // Area of a single gate, its height limited by the opening or the water: sill 10, opening 4,
    // stage 12 and width 20 give 40.
    out.AREA = (std::min(z + B, STAGE) - z) * W;
    out.HEAD_DIFF = zu - std::max(TW, z);
}

// Flow and slopes of one gate from its rating table, zero if the table is empty or STAGE is below
// its first stage. WI_GATE multiplies by the number of gates.
void GATE_RC_GET_FLOW(const JobControl& /*job*/, Real STAGE, const GateData& gate, Real& Q,
                      Real& DQ_DZ, Real& DQ_DO) {
    Q = DQ_DZ = DQ_DO = 0;
    const GateRcRecord& rc = MOD_DATA.GATE_RC_DATA(gate.curve);
    if (rc.NA < 1 || rc.NB < 1 || STAGE < rc.A(1)) return;
    // Only the wetted part of the opening counts: sill 10, opening 5 and stage 13 give 3.
    const Real opening = std::min(gate.opening, STAGE - gate.sill);
    ARAY_2D_INT_DZ(Span1<const Real>(rc.TBL), Span1<const Real>(rc.A), Span1<const Real>(rc.B),
                   rc.NA, rc.NB, STAGE, opening, Q, DQ_DZ, DQ_DO);
}

// Reduces the table to one column of flows at the gate's opening, then looks up the stage at which
// that column carries Q. Q is the flow of one gate.
void GATE_RC_GET_WSEL(const JobControl& /*job*/, Real Q, const GateData& gate, Real& STAGE,
                      bool& GATE_CONTROL) {
    const GateRcRecord& rc = MOD_DATA.GATE_RC_DATA(gate.curve);
    const int na = rc.NA, nb = rc.NB;
    // A shared buffer that may be longer than this table, so only its first na entries are
    // meaningful here.
    std::vector<Real>& column = MOD_CULVERT::store().rc_column;
    if (static_cast<int>(column.size()) < na) column.assign(static_cast<std::size_t>(na), 0);
    if (na < 1 || nb < 1) {
        STAGE = gate.sill;
        return;
    }
    if (nb == 1) {
        for (int e = 1; e <= na; ++e) column[static_cast<std::size_t>(e - 1)] = rc.TBL(e, 1);
    } else {
        I4 i = 1;
        bool exact = false;
        FINDCT(Span1<const Real>(rc.B), nb, gate.opening, i, exact);
        i = std::clamp(i, I4(2), I4(nb));
        // For openings 2 and 4 in the table and a gate at 3.5, w is 0.25 on the lower column. An
        // opening outside the table extends the end segment, as i was clamped.
        const Real span = rc.B(i) - rc.B(i - 1);
        // Repeated openings give no span to weight by: the upper column is taken.
        const Real w = span != 0 ? (rc.B(i) - gate.opening) / span : Real(0);
        for (int e = 1; e <= na; ++e)
            column[static_cast<std::size_t>(e - 1)] = (1 - w) * rc.TBL(e, i) + w * rc.TBL(e, i - 1);
    }
    I4 k = 1;
    ARAY_INT(Span1<const Real>(column.data(), na), Span1<const Real>(rc.A), na, Q, k, STAGE);
    // Water lower than the gate's lip is not controlled by it.
    if (STAGE < gate.sill + gate.opening) GATE_CONTROL = false;
}

// In flow mode each active group above its sill adds its flow to TOTAL; STAGE decides which groups
// flow and drives the rating tables, while ZU drives the formulas, so callers pass the same level
// in both. Otherwise TOTAL is shared evenly among the active groups and STAGE returns the highest
// stage needed.
void WI_GATE(const JobControl& job, int N, Span1<GateData> gates, Span1<GateEntry> result, Real ZU,
             Real ZD, Real TW, bool FLOW_MODE, Real& STAGE, Real& TOTAL, int& N_FLOWING,
             bool& GATE_CONTROL, MSG_FLAGS& /*flags*/) {
    if (FLOW_MODE) {
        TOTAL = 0;
        N_FLOWING = 0;
        for (int g = 1; g <= N; ++g) {
            GateData& gate = gates(g);
            GateEntry& e = result(g);
            e.N_GATES = gate.n_gates;
            // The other entry fields keep their earlier values, so they count only while FLOWING
            // is true.
            if (!gate.active || !(STAGE > gate.sill)) {
                e.Q = 0;
                e.FLOWING = false;
                e.SUBMERGED = false;
                continue;
            }
            Real q = 0;
            if (gate.rating) {
                Real dz = 0, d_open = 0;
                GATE_RC_GET_FLOW(job, STAGE, gate, q, dz, d_open);
                const Real n = static_cast<Real>(gate.n_gates);
                q *= n;
                e.DQ_DZ = dz * n;
                e.DQ_DTW = 0;
                e.SUBMERGENCE = 0;
                e.SUBMERGED = false;
                e.FREE = true;
                e.AREA = e.HEAD_DIFF = e.WEIR_COEF = UNSET;
                GATE_CONTROL = true;
            } else {
                bool control = GATE_CONTROL;
                WI_GATE2(true, STAGE, q, ZU, ZD, TW, gate, e, control);
            }
            TOTAL += q;
            ++N_FLOWING;
            e.Q = q;
            e.FLOWING = true;
            e.OPENING = gate.opening;
            e.SILL = gate.sill;
        }
        return;
    }
    int active = 0;
    for (int g = 1; g <= N; ++g)
        if (gates(g).active) ++active;
    // A TOTAL of 600 over 3 active groups gives 200 each, and 50 per gate in a group of 4.
    const Real per_group = active > 0 ? TOTAL / static_cast<Real>(active) : Real(0);
    GATE_CONTROL = true;
    // Remains the result if no group is active.
    STAGE = -UNSET;
    for (int g = 1; g <= N; ++g) {
        GateData& gate = gates(g);
        GateEntry& e = result(g);
        e.N_GATES = gate.n_gates;
        if (!gate.active) {
            e.Q = 0;
            e.FLOWING = false;
            e.SUBMERGED = false;
            continue;
        }
        Real stage = 0;
        if (gate.rating) {
            const Real n = static_cast<Real>(std::max(gate.n_gates, I4(1)));
            GATE_RC_GET_WSEL(job, per_group / n, gate, stage, GATE_CONTROL);
            e.SUBMERGENCE = 0;
            e.SUBMERGED = false;
            e.FREE = GATE_CONTROL;
            e.AREA = e.HEAD_DIFF = e.WEIR_COEF = UNSET;
        } else {
            Real q = per_group;
            bool control = GATE_CONTROL;
            WI_GATE2(false, stage, q, ZU, ZD, TW, gate, e, control);
            // Once cleared, the flag stays cleared for the groups that follow, and a group
            // computed by formula always clears it.
            GATE_CONTROL = control;
        }
        e.Q = per_group;
        e.FLOWING = true;
        e.OPENING = gate.opening;
        e.SILL = gate.sill;
        STAGE = std::max(STAGE, stage);
    }
    if (active > 1) GATE_CONTROL = false;
}
