/*
 * Computes the flows through the parts of a lateral structure (gates, culverts, a rating curve, a
 * storage exchange and a diversion) with their derivatives to headwater and tailwater. LW_Q_G and
 * LW_Q_CLV take each opening or barrel at its own station, order the two stages so that the higher
 * is upstream, and turn the answer back to a signed flow, negative when it runs from tailwater to
 * headwater. Gates, culverts and the rating curve add to the segment sums in LwWork, which are
 * never cleared here, so they must be cleared before a new trial. The storage exchange and the
 * diversion overwrite their entries instead.
 */
#include "structures/lateral_components.hpp"

#include "culvert/barrel_shapes.hpp"
#include "culvert/gates.hpp"
#include "culvert/lateral_culverts.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/table_search.hpp"
#include "structures/inline_flow.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Sluice gates: 8.021727 = sqrt(2 g) with g = 32.17 ft/s^2; 2 g of the orifice equation.
constexpr Real SLUICE_FACTOR = Real(8.021727);
constexpr Real TWO_G = Real(64.4);
// The sluice and orifice regimes meet between these submergence ratios, gate and weir flow
// between these ratios of head to opening.
constexpr Real SLUICE_SUBMERGED = Real(0.67);
constexpr Real ORIFICE_FULL = Real(0.8);
constexpr Real WEIR_ONLY = Real(1.0);
constexpr Real GATE_ONLY = Real(1.25);
// Heads at or below this give no sluice or orifice flow; the derivatives divide by the head.
constexpr Real SMALL_HEAD = Real(0.001);
constexpr Real SUBMERGED = Real(0.75);
// Makes the tailwater derivative of weir flow grow from nothing at ratio 0.75 to the full
// headwater derivative at ratio 1, since (1 - 0.75) * 4 = 1.
constexpr Real SUBMERGED_SLOPE = Real(4);
// A value this large or not a number is no flow.
constexpr Real OVERFLOW = Real(1e34);
// Below this sum of flows the flow-weighted submergence is reported as 0, which avoids a division
// by almost nothing.
constexpr Real SMALL_FLOW_SUM = Real(0.00001);
// An old-river diversion takes at most this share of the flow at its first node.
constexpr Real DIVERSION_SHARE_MAX = Real(0.7);

// Trials of the lateral-culvert refinement; the search has no limit of its own in the data.
constexpr int LW_CULVERT_TRIALS = 20;

Real usable(Real v) {
    return std::isnan(v) || std::abs(v) > OVERFLOW ? Real(0) : v;
}

// The segment that holds station C (the last k with station k <= C < station k + 1; 1 when
// none) and the headwater and tailwater stages there.
int segment_at(const LwRecord& rec, const LwWork& w, Real c, Real& hw, Real& tw) {
    const int N = std::min(LWF::seg_n(rec), LW_WORK_SEGMENTS);
    int k = 1;
    // The left end belongs to a segment and the right end does not: with stations 0, 100 and 250,
    // station 100 gives k = 2. Callers add the result at k + 1 of the segment sums.
    for (int j = 1; j < N; ++j)
        if (LWF::seg_sta(rec, j) <= c && c < LWF::seg_sta(rec, j + 1)) k = j;
    // A single station has no interval to interpolate in, so its own stages serve for every
    // opening.
    if (N < 2) {
        hw = w.seg_hw_stage(1);
        tw = w.seg_tw_stage(1);
        return 1;
    }
    const Real xa = LWF::seg_sta(rec, k), xb = LWF::seg_sta(rec, k + 1);
    INTRPT(xa, xb, c, w.seg_hw_stage(k), w.seg_hw_stage(k + 1), hw);
    INTRPT(xa, xb, c, w.seg_tw_stage(k), w.seg_tw_stage(k + 1), tw);
    return k;
}

// The slope of the table interval that starts at point K (bounded to the last interval).
Real interval_slope(const LwRecord& rec, int x_first, int k, int n) {
    if (n < 2) return 0;
    // The last point starts no interval: with n = 5 and k = 5, i becomes 4 and the slope is that
    // between points 4 and 5. Two points at the same x give slope 0.
    const int i = std::clamp(k, 1, n - 1);
    const Real dx = rec.R(x_first + i) - rec.R(x_first + i - 1);
    return dx != 0 ? (rec.R(LW::R_RC_Q + i) - rec.R(LW::R_RC_Q + i - 1)) / dx : Real(0);
}

// The work copy of a culvert group for one barrel: one barrel in use and, in reverse flow,
// the inverts exchanged so that the computation runs from the side the water comes from.
void lateral_barrel(ClvRecord& G, bool reverse) {
    G.F.n_barrel_use = 1;
    if (reverse) {
        // The inverts are held both in R and in named fields, and LW_CLV reads the named outlet
        // invert itself, so both sets must be exchanged together.
        std::swap(G.R(CLV::R_INV_US), G.R(CLV::R_INV_DS));
        std::swap(G.R(CLV::R_INV_US_EFF), G.R(CLV::R_INV_DS_EFF));
        std::swap(G.F.inv_us, G.F.inv_ds);
    }
}

} // namespace

namespace GATEV {
// The gate groups of lateral structures read their gate values as the inline structures' gate
// groups do (the culvert subsystem's gate data).
Real cs(const GateGroup& g) {
    return GATE_FIELD::gate_coefficient(g);
}
Real cw(const GateGroup& g) {
    return GATE_FIELD::weir_coefficient(g);
}
Real co(const GateGroup& g) {
    return GATE_FIELD::orifice_coefficient(g);
}
Real te(const GateGroup& g) {
    return GATE_FIELD::trunnion_exponent(g);
}
Real be(const GateGroup& g) {
    return GATE_FIELD::opening_exponent(g);
}
Real he(const GateGroup& g) {
    return GATE_FIELD::head_exponent(g);
}
Real trunnion(const GateGroup& g) {
    return GATE_FIELD::trunnion_height(g);
}
// When set, LW_GATE uses half the headwater height in the sluice equation and does not go over to
// its submerged form.
bool half_head(const GateGroup& g) {
    return bool(g.switch_2);
}
// When set, LW_GATE leaves out the sluice and orifice equations and treats the flow as weir flow
// at any head.
bool top_referenced(const GateGroup& g) {
    return bool(g.switch_3);
}
Real sill(const GateGroup& g) {
    return g.derived_elev;
}
} // namespace GATEV

void LW_Q_G(LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST, MSG_FLAGS& flags) {
    res.LOGICAL(LWR::L_GATES) = LWF::gates(rec);
    const int n = std::min(rec.F.n_gate, GATE_GROUPS_MAX);
    res.N_GATE = n;
    if (w.gates_can_flow) {
        Real total = 0;
        for (int g = 1; g <= n; ++g) total += LW_Q_GATE(rec, w, res, g, HIGHEST, flags);
        res.VALUE(LWR::GATE_Q) = total;
    } else {
        // UNSET marks gates that could not flow at all, as against a computed total of 0.
        res.VALUE(LWR::GATE_Q) = UNSET;
        U_GATE_O(res.GATE(1));
        for (int g = 1; g <= n; ++g) res.GATE(g).name = rec.F.gate(g).name;
    }
}

// Adds up the group's open gates one by one, since each may lie in another segment and even flow
// the other way. Returns the net signed flow, and adds the same flow and its derivatives to the
// segment sums.
Real LW_Q_GATE(LwRecord& rec, LwWork& w, LateralResult& res, int group, Real HIGHEST, MSG_FLAGS&) {
    GateGroup& g = rec.F.gate(group);
    GateResult& out = res.GATE(group);
    // 1.
    out = GateResult{};
    out.R(GRV::OPENING) = g.opening;
    out.R2(GRV::BOTTOM) = GATEV::sill(g);
    out.name = g.name;
    const int gates = std::clamp(std::min(g.n_open, g.n_gates), 0, GATE_OPENINGS_MAX);
    out.n(GRV::GATES) = g.n_gates;
    Real flow = 0, sum_q = 0, sum_qs = 0, sum_area = 0;
    LwGateFlow last;
    bool last_free = true;
    // 2.
    if (HIGHEST > w.lowest_gate) {
        for (int i = 1; i <= gates; ++i) {
            Real hw = 0, tw = 0;
            const int k = segment_at(rec, w, g.centre(i), hw, tw);
            // A missing tailwater is put at the sill, which gives submergence 0.
            if (is_unset(tw)) tw = GATEV::sill(g);
            const bool reverse = hw < tw;
            if (reverse) std::swap(hw, tw);
            if (hw <= GATEV::sill(g)) continue;
            LwGateFlow f;
            if (bool(g.has_rating)) {
                // The gate's rating curve gives its flow from the upstream stage alone.
                GateData d;
                inline_gate_data(g, d);
                Real dq_open = 0;
                // The curve knows no tailwater, so the flow counts as free, with no submergence
                // and no tailwater derivative.
                GATE_RC_GET_FLOW(MOD_DATA.job, hw, d, f.q, f.d_hw, dq_open);
                f.d_tw = 0;
                f.free = true;
                f.submergence = 0;
            } else {
                LW_GATE(hw, tw, g, f);
            }
            if (reverse) {
                // In reverse flow the derivatives belong to the exchanged stages and to the
                // opposite sign of flow, so they change places and sign. For example, 5 and -3
                // become 3 for the headwater and -5 for the tailwater.
                const Real d = f.d_hw;
                f.d_hw = -f.d_tw;
                f.d_tw = -d;
            }
            w.d_hw(k + 1) += f.d_hw;
            w.d_tw(k + 1) += f.d_tw;
            if (within_markers(f.q)) {
                const Real q = reverse ? -f.q : f.q;
                w.seg_q(k + 1) += q;
                w.gate_q(k + 1) += q;
                flow += q;
                // These sums use the flow without its direction, so that opposite flows do not
                // cancel in the average. Flows of 30 at submergence 0.5 and 10 at 0.9 report (15 +
                // 9) / 40 = 0.6.
                sum_q += f.q;
                sum_qs += f.q * f.submergence;
                sum_area += f.area;
            }
            last = f;
            last_free = f.free;
        }
        // 3.
        out.R2(GRV::SUBMERGENCE) = std::abs(sum_q) <= SMALL_FLOW_SUM ? Real(0) : sum_qs / sum_q;
        // The divisor is the number of gates in the group, closed ones included. The coefficient,
        // derivatives and head below are those of the last gate computed, not averages.
        out.R2(GRV::AREA) = g.n_gates > 0 ? sum_area / g.n_gates : Real(0);
        out.R(GRV::WEIR_COEF) = last.weir_coef;
        out.R(GRV::D_HW) = last.d_hw;
        out.R(GRV::D_TW) = last.d_tw;
        out.R2(GRV::HEAD) = last.head;
        // The state adds 1 for a net flow and 2 when the last gate computed flowed free, so 3
        // means free flow.
        out.n(GRV::STATE) = (flow != 0 ? 1 : 0) + (last_free ? 2 : 0);
    }
    // 4.
    out.R(GRV::FLOW) = flow;
    return flow;
}

// Flow of one gate opening from the higher stage HS to the lower TS; the caller must have ordered
// them. Under-gate flow and weir flow are worked out separately and then chosen or blended by the
// ratio of head to opening. The weir coefficient used is also written back into the group.
void LW_GATE(Real HS, Real TS, GateGroup& g, LwGateFlow& out) {
    out = LwGateFlow{};
    const Real Z = GATEV::sill(g), a = g.opening, W = g.width;
    const Real h = HS - Z;
    // A tailwater below the sill counts as submergence 0.
    const Real s = h > 0 ? std::max(TS - Z, Real(0)) / h : Real(0);
    const Real r = a > 0 ? h / a : UNSET;
    // 1.
    Real qs = -UNSET, dqs = 0, qo = -UNSET, dqo = 0;
    // The flows start negative so that the sign tests further down take an equation that was not
    // evaluated as absent.
    Real qg = -UNSET, dg_hw = 0, dg_tw = 0;
    Real qw = -UNSET, dw_hw = 0, dw_tw = 0;
    // 2. Flow under the gate: free or submerged sluice, orifice, and the blend between them.
    if (!GATEV::top_referenced(g)) {
        if (s < ORIFICE_FULL && a < h) {
            Real He = h, f = 1;
            if (GATEV::half_head(g)) {
                He = h / 2;
            } else if (s >= SLUICE_SUBMERGED) {
                // Three times the head difference replaces the full head. At submergence 0.67 the
                // two nearly agree, so the flow has no large jump there: a head of 9 leaves a
                // difference of 2.97, and 3 * 2.97 = 8.91.
                He = HS - TS;
                f = std::pow(Real(3), GATEV::he(g));
                out.submerged_sluice = true;
            }
            Real T = GATEV::trunnion(g), TE = GATEV::te(g);
            if (T <= 0 || is_unset(T)) {
                // Exponent 0 on a height of 1 turns the trunnion term into a factor of 1 for gates
                // that give no height.
                TE = 0;
                T = 1;
            }
            if (He > SMALL_HEAD) {
                qs = f * SLUICE_FACTOR * GATEV::cs(g) * W * std::pow(T, TE) *
                     std::pow(a, GATEV::be(g)) * std::pow(He, GATEV::he(g));
                dqs = qs * GATEV::he(g) / He;
            }
        }
        if (s > SLUICE_SUBMERGED && a < h && HS - TS > SMALL_HEAD) {
            qo = GATEV::co(g) * W * a * std::sqrt(TWO_G * (HS - TS));
            dqo = Real(0.5) * qo / (HS - TS);
        }
        // Without a sluice flow the orifice stands alone. It depends only on the difference of the
        // stages, so its tailwater derivative is the headwater one with the sign changed.
        if (qs <= 0) {
            qg = qo;
            dg_hw = dqo;
            dg_tw = -dqo;
        } else if (qo > 0) {
            // At submergence 0.735, t = 0.065 / 0.13 = 0.5, and the flow is the mean of sluice and
            // orifice.
            const Real t = (s - SLUICE_SUBMERGED) / (ORIFICE_FULL - SLUICE_SUBMERGED);
            qg = qs + t * (qo - qs);
            dg_hw = dqs + t * (dqo - dqs);
            dg_tw = -dg_hw;
        } else {
            qg = qs;
            dg_hw = dqs;
            dg_tw = 0;
        }
    }
    // 3. Flow over the gate's sill as a weir.
    bool weir = false;
    Real ratio = 0;
    if ((GATEV::top_referenced(g) || h < GATE_ONLY * a) && h > 0) {
        weir = true;
        WeirRecord wr;
        wr.a1 = GATEV::cw(g);
        wr.coef = g.exponent;
        TailwaterRecord tail;
        tail.WS = tail.EG = TS;
        Real sw = 1, k = 1;
        W_C_SUB(wr, tail, Z, h, HS, sw, k);
        ratio = tail.SUBMERGENCE;
        out.weir_coef = wr.a1;
        g.value_3_7(4) = wr.a1;
        qw = k * wr.a1 * sw * W * std::pow(h, Real(1.5));
        dw_hw = Real(1.5) * qw / h;
        // At ratio 0.9 the factor is 0.15 * 4 = 0.6, so the tailwater takes away 0.6 of the
        // headwater derivative.
        dw_tw = ratio >= SUBMERGED ? -(ratio - SUBMERGED) * dw_hw * SUBMERGED_SLOPE : Real(0);
    }
    // 4.
    if (qg > 0 && qw > 0) {
        // Both flows are positive only when the head lies between 1 and 1.25 openings, so t stays
        // between 0 and 1. An opening of 2 under a head of 2.25 gives ratio 1.125 and t = 0.5.
        const Real t = (r - WEIR_ONLY) / (GATE_ONLY - WEIR_ONLY);
        out.q = qw + t * (qg - qw);
        out.d_hw = dw_hw + t * (dg_hw - dw_hw);
        out.d_tw = dw_tw + t * (dg_tw - dw_tw);
    } else if (qw > 0) {
        out.q = qw;
        out.d_hw = dw_hw;
        out.d_tw = dw_tw;
    } else {
        out.q = qg;
        out.d_hw = dg_hw;
        out.d_tw = dg_tw;
    }
    // 5.
    out.q = usable(out.q);
    out.d_hw = usable(out.d_hw);
    out.d_tw = usable(out.d_tw);
    // 6, 7.
    if (weir) out.free = ratio <= SUBMERGED;
    // Once the weir equation has been evaluated its ratio is reported, also when the flow is a
    // blend.
    out.submergence = weir ? ratio : s;
    // The flow height stops at the gate's lower edge: a stage 5 above the sill with an opening of
    // 3 and a width of 10 gives 30.
    out.area = (std::min(HS, Z + a) - Z) * W;
    out.head = HS - std::max(TS, Z);
}

void LW_Q_CLV(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, Real HIGHEST,
              MSG_FLAGS&) {
    const int n = std::min(LWF::n_culvert(rec), LW_CULVERT_GROUPS_MAX);
    res.LOGICAL(LWR::L_CULVERTS) = LWF::culverts(rec);
    res.N_CULVERT = n;
    // UNSET reports that there are no culvert groups; groups that do not flow give 0.
    Real total = n > 0 ? Real(0) : UNSET;
    for (int g = 1; g <= n; ++g) {
        const ClvRecord& c = rec.F.culvert(g);
        CulvertGroupResult& out = res.CULVERT(g);
        // 1. A lateral culvert reports its flow and its given geometry only; the barrel's
        // hydraulics (depths, energies, velocities, losses, the composite n values) are not
        // computed here and read "no value", flowing or not.
        out = CulvertGroupResult{};
        unset_culvert_group_results(out);
        out.N_INLET = out.N_OUTLET = UNSET;
        out.NAME = c.F.name;
        Real flow = 0;
        const Real inv_us = c.R(CLV::R_INV_US), inv_ds = c.R(CLV::R_INV_DS);
        Real entrance = inv_us, exit = inv_ds;
        const int barrels =
            std::clamp(c.F.n_barrel_use > 0 ? c.F.n_barrel_use : c.F.n_barrel, 0, CLV::BARRELS_MAX);
        // 2.
        if (HIGHEST > w.lowest_culvert) {
            for (int b = 1; b <= barrels; ++b) {
                Real hw = 0, tw = 0;
                const int k = segment_at(rec, w, c.R(CLV::R_CL_US + b - 1), hw, tw);
                const bool reverse = hw < tw;
                // Set back for each barrel, because the one before may have exchanged them. The
                // inverts reported after the loop therefore follow the direction at the last
                // barrel examined.
                entrance = inv_us;
                exit = inv_ds;
                if (reverse) {
                    std::swap(hw, tw);
                    std::swap(entrance, exit);
                }
                // Flap gates close a barrel against one direction.
                bool blocked = reverse ? LWF::no_negative_culvert_flow(rec)
                                       : LWF::no_positive_culvert_flow(rec);
                // Water must stand above the higher of the two inverts before a barrel flows,
                // whichever way it slopes.
                const Real W = std::max(entrance, exit);
                if (blocked || hw <= W) continue;
                // Each barrel sees the stages at its own station: it is computed alone, from
                // the side the water comes from.
                ClvRecord barrel = c;
                // Works on the copy, so the group's own inverts and barrel count stay as given for
                // the next barrel.
                lateral_barrel(barrel, reverse);
                Real q = 0, dh = 0, dt = 0;
                LW_CLV(job, rec, barrel, hw, hw, tw, q, dh, dt);
                if (reverse) {
                    const Real d = dh;
                    dh = -dt;
                    dt = -d;
                }
                w.d_hw(k + 1) += dh;
                w.d_tw(k + 1) += dt;
                if (within_markers(q)) {
                    const Real s = reverse ? -q : q;
                    w.seg_q(k + 1) += s;
                    // Culvert flow is kept apart in other_q, as gate flow is in gate_q; seg_q
                    // holds the sum of both.
                    w.other_q(k + 1) += s;
                    flow += s;
                }
            }
        }
        // 3.
        out.HAS_ANSWER = flow != 0;
        out.Q = flow;
        out.BARRELS = barrels;
        out.US_INVERT = entrance;
        out.DS_INVERT = exit;
        out.US_INPUT_INVERT = inv_us;
        out.DS_INPUT_INVERT = inv_ds;
        out.RISE = c.R(CLV::R_RISE);
        out.LENGTH = c.F.length;
        const Real blocked = c.R(CLV::R_BLOCKED);
        out.BLOCKED_DEPTH = blocked == 0 ? UNSET : blocked;
        total += flow;
    }
    // 4.
    res.VALUE(LWR::CULVERT_Q) = total;
}

// Solves one barrel in up to two stages: CULVERT_CLV_1 either settles the flow or leaves a
// bracket, which CULVERT_CLV_2 then refines within the trial limit. HE and HS are the energy and
// stage on the upstream side. The group's control setting may be changed during the call but is
// put back before it returns.
void LW_CLV(JobControl& job, LwRecord& rec, ClvRecord& G, Real HE, Real HS, Real TS, Real& Q,
            Real& D_HW, Real& D_TW) {
    Q = D_HW = D_TW = 0;
    CulvertWork work{};
    CulvertGroupComp comp{};
    CulvertGroupResult gres{};
    const Real tol = LWF::tolerance(rec);
    // The side of the structure is level water: its energies are its stages.
    auto solve = [&](Real start, bool known) {
        LateralBracket b;
        bool settled = false;
        CULVERT_CLV_1(job, work, G, comp, gres, tol, HE, HS, TS, TS, start, known, b, Q, settled);
        if (settled) {
            // An answer settled in the first stage carries no derivatives.
            D_HW = D_TW = 0;
            return;
        }
        CULVERT_CLV_2(job, work, G, comp, gres, tol, HE, HS, TS, TS, b, LW_CULVERT_TRIALS, Q, D_HW,
                      D_TW);
    };
    solve(0, false);
    // An inlet-control answer whose outlet lies under the tailwater's level cannot stand: the
    // barrel is solved again under outlet control, from the flow found.
    if (comp.CONTROL == CONTROL_INLET && CG::control(G) == CONTROL_HIGHER) {
        BarrelProps p;
        C_HYDPAR(comp.OUTLET_DEPTH, comp.Q_BARREL, G, p);
        // With an outlet invert of 50 and an outlet energy of 3, a tailwater of 53 or more calls
        // for the second solution.
        if (TS >= G.F.inv_ds + p.E) {
            G.W(CLV::W_CONTROL) = CONTROL_OUTLET;
            solve(Q, true);
            // Putting back this constant restores the group's setting, because the branch is
            // entered only when that was its control.
            G.W(CLV::W_CONTROL) = CONTROL_HIGHER;
        }
    }
    Q = usable(Q);
    D_HW = usable(D_HW);
    D_TW = usable(D_TW);
}

// Reads the flow from the rating table, by weighted headwater or by the reach flow, whichever the
// record asks for. An empty table, or a value below its first point, gives 0 and leaves the
// segment sums alone.
void LW_Q_LRC(LwRecord& rec, LwWork& w, LateralResult& res, Real REACH_Q, MSG_FLAGS&) {
    Real Qr = 0;
    const int n = std::min(LWF::rc_n(rec), LW::RATING_MAX);
    if (n >= 1) {
        const bool weighted = LWF::rc_weighted(rec);
        const int x_first = weighted ? LW::R_RC_X1 : LW::R_RC_X2;
        Real x = REACH_Q;
        if (weighted) {
            const Real wt = LWF::hw_weight(rec);
            // With weight 0.25 and heads of 10 and 14 the table is entered at 2.5 + 10.5 = 13.
            // With a single headwater section its head is used as it is.
            x = LWF::hw_n(rec) >= 2 ? wt * w.head(1) + (1 - wt) * w.head(2) : w.head(1);
        }
        if (x >= rec.R(x_first)) {
            I4 K = 1;
            ARAY_INT(rt::slice(rec.R, x_first, n), rt::slice(rec.R, LW::R_RC_Q, n), n, x, K, Qr);
            w.seg_q(2) += Qr;
            if (weighted) w.other_q(2) += Qr;
            w.d_hw(2) += interval_slope(rec, x_first, K, n);
        }
    }
    res.VALUE(LWR::RATING_Q) = Qr;
}

void LW_SIMPLE(JobControl& job, LwRecord& rec, LwWork& w, LateralResult& res, WeirRecord& weir) {
    Real q = 0, dh = 0, dt = 0;
    // The flow and derivatives returned are dropped because LW_SIMPLE_Q has already stored them in
    // the work record; the time step is passed as 0.
    LW_SIMPLE_Q(job, rec, w, res, weir, 0, q, dh, dt);
}

void LW_SIMPLE_Q(const JobControl&, LwRecord& rec, LwWork& w, LateralResult& res,
                 const WeirRecord& weir, Real step_in_force_seconds, Real& Q, Real& D_HW,
                 Real& D_TW) {
    Q = D_HW = D_TW = 0;
    // 1.
    const Real wt = LWF::hw_weight(rec);
    const Real H = LWF::hw_n(rec) >= 2 ? wt * w.head(1) + (1 - wt) * w.head(2) : w.head(1);
    const Real T = w.tw_stage(1);
    StoRecord sto;
    MD_STORE(rec.F.storage, sto);
    // 2, 3.
    const bool forward = H >= T;
    // Each direction has its own coefficient, chosen before the stages are ordered by height.
    const Real coef = forward ? weir.c1_work : weir.c2_work;
    const Real floor = weir.c3;
    // With both stages below the floor nothing passes. The return comes before the work record and
    // the flags are written, so those keep what they held.
    if (floor > std::max(H, T)) return;
    // 4-7.
    const StorageExchange e = storage_exchange(sto, coef, step_in_force_seconds, std::max(H, T),
                                               std::max(std::min(H, T), floor), floor);
    Q = e.q;
    const Real d_up = e.d_upper, d_low = e.d_lower;
    // 8.
    if (forward) {
        // The exchange is solved from the higher to the lower stage. Forward, its derivatives fit
        // as they are; in reverse they change places and sign along with the flow.
        D_HW = d_up;
        D_TW = d_low;
    } else {
        D_HW = -d_low;
        D_TW = -d_up;
        Q = -Q;
    }
    // 9.
    w.seg_q(2) = Q;
    // Assigned, not added: the exchange is the whole flow of this segment.
    w.d_hw(2) = D_HW;
    w.d_tw(2) = D_TW;
    res.LOGICAL(LWR::L_WEIR_FLOWING) = true;
    res.LOGICAL(LWR::L_SIMPLE) = true;
}

Real LW_DIVERSION(Real Q1, Real Q3, Real F) {
    // The diversion brings Q3 up to the share F of both flows. With Q1 = 100, Q3 = 20 and F = 0.3
    // it is 36 - 20 = 16. With Q3 = 0 and F = 0.9 the 90 is cut to 70, and with Q3 = 50 and F =
    // 0.3 the -5 becomes 0.
    return std::max(Real(0), std::min(DIVERSION_SHARE_MAX * Q1, F * (Q1 + Q3) - Q3));
}

void LW_Q_OLD_RIVER(JobControl& job, LwRecord&, LwWork& w, LateralResult&, MSG_FLAGS&) {
    const LateralSettings& set = MOD_DATA.lateral_settings;
    // 1.
    if (job.l(JC::POST_PROCESSOR)) {
        const int p = job.i(JC::CURRENT_PROFILE);
        // The post-processor takes the flow stored for the profile and puts it in entry 1, while
        // the computed diversion goes to entry 2. A profile number outside the table gives 0.
        w.seg_q(1) = p >= 1 && p <= set.per_profile.size() ? set.per_profile(p) : Real(0);
        w.hw_q(1) = w.seg_q(1);
        return;
    }
    // 2. The share F of the flows at the first and third diversion nodes.
    Real Qd = set.real;
    // The same setting has two meanings: the diverted flow itself when no first node is given,
    // otherwise the share handed to LW_DIVERSION.
    if (set.ints(1) > 0) {
        Fix1<Real, 4> q{};
        for (int k = 1; k <= 4; ++k) {
            const int n = set.ints(k);
            // A node number outside the network leaves its flow at 0.
            if (n < 1 || n > MOD_DATA.NODE.size()) continue;
            NodeRecord nd;
            MD_NODE(n, nd);
            q(k) = nd.flow;
        }
        Qd = LW_DIVERSION(q(1), q(3), set.real);
    }
    // 3.
    Qd = std::max(Qd, Real(0));
    w.seg_q(2) = Qd;
    w.hw_q(2) = Qd;
}
