#include "unsteady/solver/inline_structures.hpp"

#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/inline_flow.hpp"
#include "structures/inline_output.hpp"
#include "structures/inline_structure.hpp"
#include "structures/levee_breach.hpp"
#include "structures/rule_settings.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/breaches.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/navigation_dams.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::ModuleStore<MOD_UN_CRITWS::Store> MOD_UN_CRITWS::store;
rt::ModuleStore<MOD_UN_INLINE::Store> MOD_UN_INLINE::store;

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

namespace {

// Trials of the search for the gate openings of a desired total flow.
constexpr int DESIRED_TRIALS = 50;
// A weir submerged beyond this ratio is no longer in free flow.
constexpr Real FREE_SUBMERGENCE = Real(0.75);
// The critical check: the depth below the headwater stage whose specific energy is compared,
// and the rise of energy over that depth below which the section counts as critical.
constexpr Real CRITICAL_DEPTH_STEP = Real(0.1);
constexpr Real CRITICAL_ENERGY_RISE = Real(0.02);
// Stage increment of the central differences: a tenth of the largest head within these bounds.
constexpr Real INCREMENT_MIN = Real(0.01), INCREMENT_MAX = Real(0.25);
constexpr Real INCREMENT_FRACTION = Real(0.1);

// A side without a table section (a storage area) has no velocity head.
Real velocity_head(int m, Real z, Real Q, Real* top_width = nullptr) {
    if (m < 1) {
        if (top_width) *top_width = 0;
        return 0;
    }
    Real Ac = 0, Af = 0, Bc = 0, Bf = 0, A = 0, B = 0, alpha = 1;
    CSAREA(z, m, Ac, Af, Bc, Bf, A, B, alpha);
    if (top_width) *top_width = B;
    const Real v = Q / A;
    return v * v / TWO_G;
}
Real flow_area(int m, Real z, Real& top_width) {
    Real Ac = 0, Af = 0, Bc = 0, Bf = 0, A = 0, alpha = 1;
    CSAREA(z, m, Ac, Af, Bc, Bf, A, top_width, alpha);
    return A;
}

// Component flows of one evaluation and what they say about the structure's state.
struct Components {
    Real Q = 0, Qw = 0, Qg = 0, Qp = 0;
    Real head = 0;        // the largest head over the components
    Real submergence = 0; // the largest submergence
    Real dH = 0, dT = 0;
    bool free = true;
};

bool gates_open(const IwRecord& iw) {
    if (!IWF::gates_present(iw)) return false;
    for (int g = 1; g <= std::min(iw.F.n_gate, GATE_GROUPS_MAX); ++g) {
        const GateGroup& q = iw.F.gate(g);
        if (bool(q.active) && q.n_gates >= 1 &&
            (q.opening > 0 || (bool(q.mode_derived) && bool(q.crest_cut))))
            return true;
    }
    return false;
}

bool computed(Real v) {
    return below_unset(v);
}

// The gate groups' flows at their present openings, summed with their derivatives, largest
// head and submergence and the free-flow state (no gate open: every group flow 0).
struct GateFlows {
    Real Q = 0, dH = 0, dT = 0, head = 0, submergence = 0;
    bool free = true;
};
GateFlows gate_flows(Real eh, Real hw, Real et, Real tw) {
    auto& w = MOD_UN_INLINE::store();
    GateFlows s;
    const int ng = std::min(w.iw.F.n_gate, GATE_GROUPS_MAX);
    if (!gates_open(w.iw)) {
        for (int g = 1; g <= ng; ++g) w.out.gate(g).R(WIR::G_FLOW) = 0;
        return s;
    }
    Real stage = hw, q = 0;
    int n_flowing = 0;
    bool control = false;
    inline_gate_flow(MOD_DATA.job, w.iw, w.out, eh, et, tw, true, stage, q, n_flowing, control,
                     w.flags);
    const auto& entries = MOD_WI::store().entries;
    for (int g = 1; g <= ng; ++g) {
        const GateEntry& e = entries(g);
        if (!bool(e.FLOWING) || !(e.Q > 0) || !computed(e.Q)) continue;
        s.Q += e.Q;
        s.dH += e.DQ_DZ;
        s.dT += e.DQ_DTW;
        if (!bool(e.FREE)) s.free = false;
        if (computed(e.HEAD_DIFF)) s.head = std::max(s.head, e.HEAD_DIFF);
        if (computed(e.SUBMERGENCE)) s.submergence = std::max(s.submergence, e.SUBMERGENCE);
    }
    return s;
}

// The rule set of a rule-controlled structure.
const RuleCon* structure_rules(const IwRecord& iw) {
    if (!bool(iw.F.rule_controlled)) return nullptr;
    const int k = iw.F.rule_con;
    return k >= 1 && k <= MOD_DATA.RULE_CON_DATA.size() ? &MOD_DATA.RULE_CON_DATA(k) : nullptr;
}

// New gate openings for the rules' desired total flow QD, the weir flow QW and the additional
// flow QA: the openings that pass the rest, moved within each group's rates and limits.
void WI_UN_GET_Q_DESIRED(Real Qd, Real Qw, Real Qa, Real eh, Real hw, Real et, Real tw) {
    auto& w = MOD_UN_INLINE::store();
    const int n = std::min(w.iw.F.n_gate, GATE_GROUPS_MAX);
    std::vector<GateLimits> limits;
    std::vector<Real> openings;
    for (int g = 1; g <= n; ++g) {
        limits.push_back(gate_limits(w.iw, g));
        openings.push_back(w.iw.F.gate(g).opening);
    }
    // The flows are taken downstream: the structure's flows run upstream when the water runs
    // back through it (the headwater is then its downstream side).
    const Real dir = w.it.forward ? Real(1) : Real(-1);
    const GateFlows present = gate_flows(eh, hw, et, tw);
    desired_gate_openings(Qd - dir * Qw - dir * Qa, dir * present.Q, openings, limits,
                          [&](int g, Real o) {
                              set_gate_opening(w.iw, g, o);
                              return dir * gate_flows(eh, hw, et, tw).Q;
                          });
    for (int g = 1; g <= n; ++g) {
        Real o = openings[std::size_t(g - 1)];
        const int k = gate_control_record(w.iw.F.node, g);
        if (k >= 1) {
            GateGroupRecord& r = MOD_UN_STRUCT::store().group(k);
            r.desired_opening = static_cast<R4>(o);
            GATE_CON_DESIRED_OPEN_ADJ(r);
            o = r.opening;
        }
        set_gate_opening(w.iw, g, o);
    }
}

// Weir, gate and piping flow of the structure in the work store for the headwater energy and
// stage eh, hw and the tailwater energy and stage et, tw. The base evaluation of a step (BASE)
// also applies the structure's operation rules: their target flow sets the gates at the
// step's first iteration, and their limits hold the flows.
Components WI_UN_GET_Q(Real eh, Real hw, Real et, Real tw, bool base = false) {
    auto& w = MOD_UN_INLINE::store();
    JobControl& job = MOD_DATA.job;
    Components c;
    const Real crest = WI_MIN_ELEV(w.iw, w.weir, w.crest);
    w.tail.EG = et;
    w.tail.WS = tw;
    wi_value(w.out, WIR::WEIR_Q) = 0;
    wi_value(w.out, WIR::SUBMERGENCE) = 0;
    if (eh > crest) {
        IN_WEIR(job, eh, w.crest, w.iw, w.weir, w.tail, w.wres, c.Qw);
        const Real s = w.wres.R(WR::SUBMERGENCE);
        // The head of the weir equation: the flow-weighted head over the crest pieces.
        const Real h = w.wres.R(WR::HEAD_EFF);
        if (c.Qw > 0) {
            if (s > FREE_SUBMERGENCE) c.free = false;
            // That head takes the head difference to the tailwater where it is the smaller: with
            // the tailwater above part of the crest the closed form 1.5 Qw / h is no longer the
            // weir's derivative (by a third and more), so the differences give it.
            if (et > crest) c.free = false;
            if (h > 0) c.dH = Real(1.5) * c.Qw / h;
            c.submergence = std::max<Real>(s, 0);
        }
        c.head = std::max<Real>(eh - crest, 0);
        wi_value(w.out, WIR::WEIR_Q) = c.Qw;
        wi_value(w.out, WIR::SUBMERGENCE) = c.submergence;
    }
    const RuleCon* rules = base ? structure_rules(w.iw) : nullptr;
    if (rules != nullptr && w.iteration == 0 && rcs_iw_on(*rules, RCS::TOTAL_DESIRED)) {
        InlineRuleFlows f;
        f.weir = c.Qw;
        WI_UN_GET_Q_RULE_CHECK(*rules, false, {}, f);
        WI_UN_GET_Q_DESIRED(rules->R(RCS::r_iw(RCS::TOTAL_DESIRED)), f.weir, f.additional, eh, hw,
                            et, tw);
    }
    // The gates at their openings (after a target search, its new ones).
    const GateFlows gates = gate_flows(eh, hw, et, tw);
    c.Qg = gates.Q;
    c.dH += gates.dH;
    c.dT += gates.dT;
    if (!gates.free) c.free = false;
    c.head = std::max(c.head, gates.head);
    c.submergence = std::max(c.submergence, gates.submergence);
    wi_value(w.out, WIR::GATE_Q) = c.Qg;
    if (IWF::breach_started(w.iw) && IWF::breach_piping(w.iw)) {
        w.it.hw_eg = eh;
        w.it.hw_elev = hw;
        w.it.tw_elev = tw;
        Real head = 0, d1 = 0, d2 = 0;
        bool free = true;
        WI_PIPE(job, w.iw, w.it, w.weir, w.tail, c.Qp, head, d1, d2, free, w.flags);
        if (computed(head)) c.head = std::max(c.head, head);
        c.dH += d1;
        c.dT += d2;
        if (!free) c.free = false;
    }
    wi_value(w.out, WIR::PIPE_Q) = c.Qp;
    c.Q = c.Qg + c.Qw + c.Qp;
    const Real pilot = IWF::pilot_flow(w.iw);
    if (pilot > 0 && below_unset(pilot) && std::abs(c.Q) < pilot) c.Q = pilot;
    if (rules != nullptr) {
        const int ng = std::min(w.iw.F.n_gate, GATE_GROUPS_MAX);
        std::vector<Real> group_flows;
        const auto& entries = MOD_WI::store().entries;
        for (int g = 1; g <= ng; ++g) {
            const GateEntry& e = entries(g);
            const bool flowing = bool(e.FLOWING) && e.Q > 0 && computed(e.Q);
            group_flows.push_back(flowing ? e.Q : Real(0));
        }
        InlineRuleFlows f;
        f.total = c.Q;
        f.weir = c.Qw;
        f.gate = c.Qg;
        f.piping = c.Qp;
        f.dH = c.dH;
        f.dT = c.dT;
        f.free = c.free;
        WI_UN_GET_Q_RULE_CHECK(*rules, gates_open(w.iw), group_flows, f);
        c.Q = f.total;
        c.Qw = f.weir;
        c.Qg = f.gate;
        c.dH = f.dH;
        c.dT = f.dT;
        c.free = f.free;
        wi_value(w.out, WIR::WEIR_Q) = c.Qw;
        wi_value(w.out, WIR::GATE_Q) = c.Qg;
    }
    return c;
}

// The sum of the component flows with one side's stage moved by d: the perturbed side's energy
// is its stage plus its velocity head there, the other side keeps its base energy. When the
// tailwater's energy comes out the higher, the sides change places and the flows change sign.
Real perturbed_flow(Real eh, Real hw, Real et, Real tw) {
    if (et > eh) {
        const Components c = WI_UN_GET_Q(et, tw, eh, hw);
        return -(c.Qw + c.Qg + c.Qp);
    }
    const Components c = WI_UN_GET_Q(eh, hw, et, tw);
    return c.Qw + c.Qg + c.Qp;
}

} // namespace

void WI_UN(int node, int ib, bool forward, Real time, Real step_in_force_seconds, int iteration,
           Real hw, Real qh, int mh, Real tw, Real qt, int mt, Real& Q, Real& Qw, Real& Qg,
           Real& dQ_dHW, Real& dQ_dTW, bool& fixed_stage, Real& zc) {
    auto& w = MOD_UN_INLINE::store();
    JobControl& job = MOD_DATA.job;
    NodeRecord rec;
    MD_NODE(node, rec);
    MD_IN_W(rec.kind_index, w.iw, w.weir);
    fixed_stage = false;
    zc = 0;
    w.iteration = iteration;
    w.it = InlineIter{};
    w.it.forward = forward;
    w.it.hw_stage = hw;
    w.it.tw_elev = tw;
    w.out = InlineResult{};
    if (IWF::simple(w.iw)) {
        Real d1 = 0, d2 = 0;
        WI_SIMPLE_Q(job, forward, std::max(hw, tw), std::min(hw, tw), w.iw, w.weir,
                    step_in_force_seconds, Q, d1, d2);
        // the derivatives come by the first and the second side: the headwater is the first
        // side when the flow runs forward
        dQ_dHW = forward ? d1 : d2;
        dQ_dTW = forward ? d2 : d1;
        Qw = Q;
        Qg = 0;
        w.it.target_q = Q;
        wi_value(w.out, WIR::WEIR_Q) = Q;
    } else {
        MD_XS_I(node, w.crest);
        Real bh = 0;
        const Real ah = mh >= 1 ? flow_area(mh, hw, bh) : 0;
        const Real vh = velocity_head(mh, hw, qh);
        const Real vt = velocity_head(mt, tw, qt);
        Real eh = hw + vh;
        // Critical check: the specific energy barely rises over the last tenth of a foot. A
        // storage area on the headwater side (no table section) is never critical.
        const Real a1 = ah - CRITICAL_DEPTH_STEP * bh;
        bool check = mh >= 1;
        if (check && a1 > 0) {
            const Real v1 = (qh / a1) * (qh / a1) / TWO_G;
            check = hw - CRITICAL_DEPTH_STEP + v1 + CRITICAL_ENERGY_RISE >= eh;
        }
        if (check) {
            Real zcrit = 0, ec = 0;
            UN_CRITWS(mh, qh, zcrit, ec);
            zc = zcrit;
            if (eh >= ec && hw <= zcrit) {
                eh = ec;
                fixed_stage = true;
            }
        }
        const Real et = tw + vt;
        // The openings in force for this time (gates operated, a navigation dam's setting) and
        // the breach brought up to time.
        GateOperationState state{time, iteration, eh, hw, et, tw};
        state.forward = forward;
        MD_UN_IN_W(state, node, rec.kind_index, w.iw, w.weir);
        const BreachShape b = breach_shape(w.iw.F.breach, false);
        if (b.defined && b.started)
            WI_LEV_BREACH(job.i(JC::CURRENT_PROFILE), w.iw, w.weir, w.crest);

        Components base;
        if (NavDamRecord* dam = nav_dam_of(w.iw)) {
            // The dam searches the setting that passes its target; the structure's state is
            // that of the search's last evaluation.
            const NavFlowAt flow_at = [&](Real setting, Real hw_energy) {
                spread_nav_setting(setting, w.iw);
                base = WI_UN_GET_Q(hw_energy, hw, et, tw);
                return base.Q;
            };
            nav_dam_structure_flow(state, *dam, flow_at);
        } else {
            base = WI_UN_GET_Q(eh, hw, et, tw, true);
        }
        Q = base.Q;
        Qw = base.Qw;
        Qg = base.Qg;
        w.it.target_q = Q;
        dQ_dHW = base.dH;
        dQ_dTW = base.dT;
        if (!base.free) {
            // central differences about the base state; the base gate results are kept
            const InlineResult saved_out = w.out;
            const auto saved_entries = MOD_WI::store().entries;
            const Real d = std::clamp(INCREMENT_FRACTION * base.head, INCREMENT_MIN, INCREMENT_MAX);
            const Real q1 = perturbed_flow(hw + d + velocity_head(mh, hw + d, qh), hw + d, et, tw);
            const Real q2 = perturbed_flow(hw - d + velocity_head(mh, hw - d, qh), hw - d, et, tw);
            const Real q3 = perturbed_flow(eh, hw, tw + d + velocity_head(mt, tw + d, qt), tw + d);
            const Real q4 = perturbed_flow(eh, hw, tw - d + velocity_head(mt, tw - d, qt), tw - d);
            dQ_dHW = (q1 - q2) / (2 * d);
            dQ_dTW = (q3 - q4) / (2 * d);
            w.out = saved_out;
            MOD_WI::store().entries = saved_entries;
        }
    }
    wi_value(w.out, WIR::TARGET_Q) = Q;
    wi_value(w.out, WIR::COMPUTED_Q) = Q;
    I_WEIR_TOV_PACK(job, w.iw, w.it, w.out, BreachState{}, forward, hw, tw, dQ_dHW, dQ_dTW);
    auto& inl = MOD_TOV_BEST.cur.inl;
    const int k = w.iw.W(IW::W_INDEX);
    if (k >= 1 && k <= inl.size()) {
        const NavDamRecord* dam = nav_dam_of(w.iw);
        inl(k).nav_setting = dam != nullptr ? dam->setting : Real(UNSET);
        // A breach of the structure reports its shape where the output definitions announce
        // it, and while it pipes the flow through the pipe.
        if (const LeveeBreachRecord* b = breach_of_node(node)) {
            const auto& ibc = PAVO_IBC::store();
            inl(k).breach_active =
                ib >= 1 && ib <= ibc.IBC_REC.size() && bool(ibc.IBC_REC(ib).STRUCT_FLAG);
            BREACH_BLOCK(inl(k), *b);
            const Real piped = wi_value(w.out, WIR::PIPE_Q);
            inl(k).piping_flow = bool(b->piping_now) && computed(piped) ? piped : TOV_NONE;
        }
    }
}

void QSPWAY(bool forward, int iteration, Real time, Real hw, Real qh, int mh, Real tw, Real qt,
            int mt, int ib, Real& Qs, Real& Qg, Real& DH, Real& DT, bool& fixed_stage, Real& zc) {
    Real fi = 1, fl = 1;
    STAB_FACTORS(ib, fi, fl);
    const auto& ibc = PAVO_IBC::store();
    Real Qw = 0, dh = 0, dt = 0;
    WI_UN(ibc.IBC_REC(ib).NODE, ib, forward, time, step_in_force().seconds, iteration, hw, qh, mh,
          tw, qt, mt, Qs, Qw, Qg, dh, dt, fixed_stage, zc);
    DH = fi * dh;
    DT = fi * dt;
}

void SPWAY(int ib, int iteration, Real time) {
    const IbcRec& rec = PAVO_IBC::store().IBC_REC(ib);
    auto& m = MOD_CCOMP::store();
    const Real th = MOD_UN_SETTINGS::store().theta;
    const int k = rec.UP_POINT2, mu = rec.UP_POINT;
    if (k < 1 || k + 1 > m.NXS)
        mwr_fatal(
            {"The inline structure " + rec.NAME.str() + " names cross section " + std::to_string(k),
             "that is not one of the unsteady network's"});
    const Real Qu = weighted_flow(k), Zu = weighted_stage(k);
    const Real Qd = weighted_flow(k + 1), Zd = weighted_stage(k + 1);
    Real b = 0;
    const Real Au = flow_area(mu, Zu, b), Ad = flow_area(mu + 1, Zd, b);
    const Real Eu = Zu + (Qu / Au) * (Qu / Au) / TWO_G;
    const Real Ed = Zd + (Qd / Ad) * (Qd / Ad) / TWO_G;
    Real Qs = 0, Qg = 0, DH = 0, DT = 0, zc = 0;
    bool fixed_stage = false;
    if (Eu > Ed)
        QSPWAY(true, iteration, time, Zu, Qu, mu, Zd, Qd, mu + 1, ib, Qs, Qg, DH, DT, fixed_stage,
               zc);
    else
        QSPWAY(false, iteration, time, Zd, Qd, mu + 1, Zu, Qu, mu, ib, Qs, Qg, DH, DT, fixed_stage,
               zc);
    EXACT_CONTINUITY(k);
    const int r = m.XS_ROW(k);
    if (fixed_stage && Eu > Ed) {
        SKYMPT(r + 1, 0, th, 0, 0);
        m.RHS(r + 1) = th * (zc - Zu);
    } else if (fixed_stage) {
        // The critical stage is the downstream section's, the headwater of a reversed flow: it
        // holds that section's stage (holding the upstream one there would set the pool to the
        // other section's critical stage).
        SKYMPT(r + 1, 0, 0, 0, th);
        m.RHS(r + 1) = th * (zc - Zd);
    } else if (Zu > Zd) {
        SKYMPT(r + 1, th, -th * DH, 0, -th * DT);
        m.RHS(r + 1) = Qs - Qu;
    } else {
        SKYMPT(r + 1, 0, th * DT, th, th * DH);
        m.RHS(r + 1) = -(Qs + Qu);
    }
    if (iteration == 0)
        CONNECTION_AT_TIMEN(ib, rec.IBTYPE, rec.KIND.view(), IBT::INLINE, k, Zu, k + 1, Zd, 0, 0,
                            -1);
}

void WI_UN_GET_Q_RULE_CHECK(const RuleCon& rc, bool gates_open, std::vector<Real> group_flows,
                            InlineRuleFlows& f) {
    auto iw_on = [&](int k) { return rcs_iw_on(rc, k); };
    auto iw_value = [&](int k) { return rc.R(RCS::r_iw(k)); };
    const int n = std::min<int>(int(group_flows.size()), std::min(rc.F.n_gate, RCS::GATES_MAX));
    bool per_gate = false;
    for (int g = 1; g <= n; ++g)
        for (int v : {RCS::G_FIXED, RCS::G_MAX, RCS::G_MIN}) per_gate |= rcs_gate_on(rc, g, v);
    if (gates_open && per_gate) {
        f.gate = 0;
        for (int g = 1; g <= n; ++g) {
            auto on = [&](int v) { return rcs_gate_on(rc, g, v); };
            auto value = [&](int v) { return rc.R(RCS::r_gate(g, v)); };
            f.gate += rule_limited(group_flows[std::size_t(g - 1)], on(RCS::G_MAX),
                                   value(RCS::G_MAX), on(RCS::G_MIN), value(RCS::G_MIN),
                                   on(RCS::G_FIXED), value(RCS::G_FIXED));
        }
    }
    f.gate = rule_limited(f.gate, iw_on(RCS::GATE_TOTAL_MAX), iw_value(RCS::GATE_TOTAL_MAX),
                          iw_on(RCS::GATE_TOTAL_MIN), iw_value(RCS::GATE_TOTAL_MIN),
                          iw_on(RCS::GATE_TOTAL), iw_value(RCS::GATE_TOTAL));
    f.weir =
        rule_limited(f.weir, iw_on(RCS::WEIR_MAX), iw_value(RCS::WEIR_MAX), iw_on(RCS::WEIR_MIN),
                     iw_value(RCS::WEIR_MIN), iw_on(RCS::WEIR), iw_value(RCS::WEIR));
    f.additional = iw_on(RCS::TOTAL_ADDITIONAL) ? iw_value(RCS::TOTAL_ADDITIONAL) : Real(0);
    f.total = f.gate + f.weir + f.piping + f.additional;
    // A total held at a limit no longer depends on the stages.
    auto hold = [&] {
        f.dH = 0;
        f.dT = 0;
        f.free = true;
    };
    if (iw_on(RCS::TOTAL_MAX)) {
        f.total = std::min(f.total, iw_value(RCS::TOTAL_MAX));
        if (f.total == iw_value(RCS::TOTAL_MAX)) hold();
    }
    if (iw_on(RCS::TOTAL_MIN)) {
        f.total = std::max(f.total, iw_value(RCS::TOTAL_MIN));
        if (f.total == iw_value(RCS::TOTAL_MIN)) hold();
    }
    if (iw_on(RCS::TOTAL_FIXED)) {
        f.total = iw_value(RCS::TOTAL_FIXED);
        hold();
    }
}

void desired_gate_openings(Real needed, Real present, std::vector<Real>& openings,
                           const std::vector<GateLimits>& limits, const GateFlowWith& flow_at) {
    const int n = std::min<int>(int(openings.size()), int(limits.size()));
    auto opening = [&](int g) -> Real& { return openings[std::size_t(g - 1)]; };
    auto limit = [&](int g) -> const GateLimits& { return limits[std::size_t(g - 1)]; };
    // Where the water runs back through the gates (no group passes more the wider it opens, and
    // one passes less), the search runs on the flow taken the other way: a positive flow, which
    // no opening passes, then sends every group to its minimum, where the least water runs back.
    bool rises = false, falls = false;
    for (int g = 1; g <= n; ++g) {
        const Real at_max = flow_at(g, limit(g).max_opening);
        const Real at_min = flow_at(g, limit(g).min_opening);
        flow_at(g, opening(g));
        rises = rises || at_max > at_min;
        falls = falls || at_max < at_min;
    }
    const Real sign = falls && !rises ? Real(-1) : Real(1);
    needed *= sign;
    const auto flow_with = [&](int g, Real o) { return sign * flow_at(g, o); };
    // Flow enough without the gates: every group at its minimum.
    if (needed <= 0) {
        for (int g = 1; g <= n; ++g) opening(g) = limit(g).min_opening;
        return;
    }
    Real q = sign * present;
    int group = 0;
    OpeningSearch b;
    b.target = needed;
    if (needed >= q) {
        // More flow: open the groups fully one after the other.
        for (int g = 1; g <= n && group == 0; ++g) {
            b.lower = opening(g);
            b.flow_lower = q;
            opening(g) = limit(g).max_opening;
            q = flow_with(g, opening(g));
            if (q >= needed) {
                group = g;
                b.upper = opening(g);
                b.flow_upper = q;
            }
        }
    } else {
        // Less flow: close them from the last.
        for (int g = n; g >= 1 && group == 0; --g) {
            b.upper = opening(g);
            b.flow_upper = q;
            opening(g) = limit(g).min_opening;
            q = flow_with(g, opening(g));
            if (q <= needed) {
                group = g;
                b.lower = opening(g);
                b.flow_lower = q;
            }
        }
    }
    if (group == 0) return;
    const Real tolerance = limit(group).tolerance;
    auto met = [&] { return needed > 0 && std::abs(q - needed) / needed <= tolerance; };
    for (int k = 0; k < DESIRED_TRIALS && !met(); ++k) {
        const Real trial = b.next(k);
        opening(group) = trial;
        q = flow_with(group, trial);
        b.take(trial, q);
    }
}

void I_WEIR_CON_PACK_TOV(int ib, TovInline& ts, Real stage, Real flow) {
    ts.ib_number = ib;
    ts.hw_stage = stage;
    ts.total_flow = flow;
    // What the structure would have computed has no value while it is held to observed data.
    ts.weir_flow = ts.gate_flow = ts.piping_flow = TOV_NONE;
    ts.tw_stage = ts.extra_stage_1 = ts.extra_stage_2 = TOV_NONE;
    ts.breach_1 = ts.piping = TOV_NONE;
    for (int k = 1; k <= 3; ++k) ts.breach_2_4(k) = TOV_NONE;
    const auto& ibc = PAVO_IBC::store();
    const int node = ib >= 1 && ib <= ibc.IBC_REC.size() ? ibc.IBC_REC(ib).NODE : 0;
    ts.n_gate = 0;
    ts.breach_active = false;
    if (node < 1 || node > MOD_DATA.NODE.size()) return;
    auto& w = MOD_UN_INLINE::store();
    MD_IN_W(MOD_DATA.NODE(node).kind_index, w.iw, w.weir);
    const int ng = std::min(w.iw.F.n_gate, GATE_GROUPS_MAX);
    ts.n_gate = ng;
    for (int g = 1; g <= ng; ++g) {
        ts.gate(2 * g - 1) = TOV_NONE;
        ts.gate(2 * g) = w.iw.F.gate(g).opening;
    }
    if (bool(w.iw.F.breach.on) || breach_of_node(node) != nullptr) {
        ts.breach_active = true;
        ts.breach_state = 0;
    }
}