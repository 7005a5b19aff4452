/*
 * Computes the flow of pump stations from the stages of a profile pass and hands it to the results
 * and the storage areas. For each station PUMP_Q_ALL finds the intake, delivery and control
 * stages, PUMP_Q_T settles the rule limits and switches the pumps, PUMP_Q_T_HELD reads the flow
 * from the curves at the resulting head, and PUMP_Q_CON damps it against the previous pass. Pump
 * states, ramps and the damping bracket live in the work record and must survive between passes.
 * The regime records of the pass are shared through MOD_PUMPS, where the pump rules find their
 * trigger stages.
 */
#include "structures/pump_station.hpp"

#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "results/output_path.hpp"
#include "results/output_records.hpp"
#include "results/results_file.hpp"
#include "results/storage_areas.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/network_flows.hpp"
#include "structures/pump_rules.hpp"
#include "structures/run_clock.hpp"

#include <algorithm>
#include <cmath>

// The regime pointer is borrowed from the caller of PUMP, and the result record is reused, so
// after a pass it holds the last station only.
rt::ModuleStore<MOD_PUMPS::Store> MOD_PUMPS::store;

namespace {

// The damping blends the new flow with the previous pass's from the second pass in a row in
// one direction, and leaves every third pass from the sixth on unblended.
constexpr Real DAMP_NEW = Real(0.7);
constexpr Real DAMP_OLD = Real(0.3);

int station_count() {
    return std::min<int>(MOD_DATA.read(RCNT::PUMP_USED), MOD_DATA.PUMP_DATA.size());
}

Real section_ws(RegimeRecords& regime, int section) {
    const WsProfRecord* r = regime_of(regime, section);
    return r ? r->r(WSP::CONTROL_WS) : UNSET;
}

// The ramp fraction of a pump at time level tn.
Real ramp_fraction(const PumpUnitWork& u, double tp, double tn, bool& ramping) {
    Real f = 1;
    ramping = false;
    const Real up_start = u.ramp(1), down_start = u.ramp(2), up_end = u.ramp(3),
               down_end = u.ramp(4);
    if (below_unset(up_end) && up_end > tn && up_end > up_start)
        f = Real((tn - up_start) / (up_end - up_start));
    // Tested against tp, not tn, so that the step in which the ramp ends still yields a value of
    // zero or less, clamped later, instead of the full 1. A ramp from hour 4 to 6 gives 0.5 at
    // hour 5.
    if (below_unset(down_end) && down_end > tp && down_end > down_start) {
        f = Real(1 - (tn - down_start) / (down_end - down_start));
        ramping = f > 0 && f < 1;
    }
    return f;
}

} // namespace

Real PUMP_STAGE(const PumpRecord& p, int r, RegimeRecords& regime) {
    const PumpFields& f = p.F;
    if (bool(f.storage_switch(r))) {
        StoRecord sto;
        MD_STORE(f.storage(r), sto);
        return sto.R(STO_R_PROFILE_VALUE);
    }
    const Real first = section_ws(regime, f.section(r));
    const Real w = p.R(PUMP_POS::fraction(r));
    if (f.next_section(r) >= 1 && f.next_section(r) != f.section(r) && w < 1) {
        const Real second = section_ws(regime, f.next_section(r));
        // The fraction is the weight of the first section: 0.25 with stages 10 and 12 gives 0.75 *
        // 12 + 0.25 * 10 = 11.5.
        return (1 - w) * second + w * first;
    }
    return first;
}

void PUMP(JobControl& job, Vec1<PumpWork>& work, bool ITERATION_LIMIT, bool& SETTLED,
          RegimeRecords& regime) {
    MOD_PUMPS::Store& m = MOD_PUMPS::store();
    m.regime = &regime;
    // Only PUMP_Q_CON clears this, so a station without damping never marks the pass as unsettled.
    SETTLED = true;
    for (int i = 1; i <= std::min<int>(station_count(), work.size()); ++i) {
        PumpRecord p;
        MD_PUMP_I(i, p);
        PUMP_Q_ALL(job, p, work(i), m.res, ITERATION_LIMIT, SETTLED, regime);
    }
}

void PUMP_Q_ALL(JobControl& job, PumpRecord& p, PumpWork& w, PumpResult& res, bool, bool& CONVERGED,
                RegimeRecords& regime) {
    res = PumpResult{};
    // 1.
    w.flow_prev_pass = w.flow;
    // 2-4.
    const Real up = PUMP_STAGE(p, PSF::UPSTREAM, regime);
    // A station with no downstream location delivers at its outlet level. With one, a stage below
    // a given outlet level is raised to it, because the water must be lifted at least that high.
    Real down = PSF::outlet_minimum(p);
    if (PSF::has_downstream(p)) down = PUMP_STAGE(p, PSF::DOWNSTREAM, regime);
    if (below_unset(PSF::outlet_minimum(p))) down = std::max(PSF::outlet_minimum(p), down);
    const Real control = PUMP_STAGE(p, PSF::CONTROL, regime);
    // 5.
    Real used = 0;
    PUMP_Q_T(job, up, down, control, used, p, w, res);
    // Kept before damping: the next pass gives this flow to the pump rules, while the damping
    // compares with the damped flow saved at the top.
    w.flow_prev_comp = res.Q_TOTAL;
    // 6.
    if (PSF::damped(p)) PUMP_Q_CON(job, p, w, CONVERGED);
    // Only the total takes the damped value; the flows of the single pumps in the result stay as
    // the curves gave them.
    res.Q_TOTAL = w.flow;
    // 7. The storage areas it takes from and delivers to, positive into the area.
    const PumpFields& f = p.F;
    for (int r = PSF::UPSTREAM; r <= PSF::DOWNSTREAM; ++r) {
        if (!bool(f.storage_switch(r))) continue;
        const int s = f.storage(r), slot = f.slot(r);
        // The slot is overwritten, not added to, so repeating a pass does not pile up flow. A
        // station pumping 30 leaves -30 at its source area and 30 at its receiving one.
        if (s >= 1 && s <= MOD_DATA.STO_DATA.size() && slot >= 1 && slot <= NCON_STORE_MAX)
            MOD_DATA.STO_DATA(s).R(STO_OUT::CONN_FLOW + slot - 1) =
                r == PSF::UPSTREAM ? -w.flow : w.flow;
    }
    // 8.
    MSG_FLAGS flags;
    F_RESET(flags);
    PUMP_OUTPUT(job, p, res, regime, flags);
    const int k = p.W(PUMP_POS::W_INDEX);
    TovSet& cur = MOD_TOV_BEST.cur;
    if (k >= 1 && k <= cur.pump.size()) {
        TovPump& ts = cur.pump(k);
        TovSummary none;
        TovSummary& sum = cur.summary_or(ts.ib_number, none);
        PUMP_TOV_PACK(job, sum, ts, p, w, res);
    }
}

void PUMP_Q_T(JobControl& job, Real US, Real& DS, Real CONTROL, Real& DS_USED, PumpRecord& p,
              PumpWork& w, PumpResult& res) {
    // 1. The rule limits stay in the rule set for the flow below.
    if (PSF::has_rules(p)) {
        Real qmax = UNSET, qmin = -UNSET;
        RULE_PUMP_CONTROL(job, PSF::rule_set(p), w.flow_prev_comp, qmax, qmin);
    }
    // 2.
    const int ng = std::min(p.F.n_group, PUMP_GROUPS_MAX);
    // Switching comes before the flow, which uses the counts and fraction sums set here. They stay
    // in the work record, so PUMP_Q_T_HELD can be repeated for other stages without switching any
    // pump.
    for (int g = 1; g <= ng; ++g) PUMP_Q_SUB_CHECK(job, CONTROL, p.F.group(g), w.group(g));
    PUMP_Q_T_HELD(US, DS, DS_USED, p, w, res);
}

void PUMP_Q_T_HELD(Real US, Real& DS, Real& DS_USED, PumpRecord& p, PumpWork& w, PumpResult& res) {
    Real qmax = UNSET, qmin = -UNSET;
    // The minimum is applied last and wins a conflict: limits of 50 and 30 as minimum and maximum
    // turn a flow of 40 into 50. A minimum above zero also lifts the total of a station with no
    // pump running.
    if (PSF::has_rules(p)) RULE_PUMP_LIMITS(PSF::rule_set(p), qmax, qmin);
    // 3.
    const Real outlet = PSF::outlet_minimum(p);
    // At or below the outlet level the delivery stage has no effect on the head, so the flow's
    // slope against it must be zero; PUMP_Q_FLOW uses this switch for that.
    const bool above = DS > outlet;
    DS_USED = std::max(outlet, DS);
    // An intake above the delivery level counts as zero head, not as a negative one.
    const Real head = std::max(Real(0), DS_USED - US);
    // 4.
    PUMP_Q_FLOW(head, above, p, w, res);
    // 5.
    res.WS_INTAKE = US;
    if (DS < -UNSET_LIMIT) DS = UNSET;
    if (DS_USED < -UNSET_LIMIT || std::isnan(DS_USED)) DS_USED = UNSET;
    res.WS_DELIVERY = DS_USED;
    // A head of zero is reported as UNSET; the flow above was still computed with zero.
    res.HEAD = head > 0 && below_unset(DS_USED) ? head : UNSET;
    // 6.
    if (PSF::has_rules(p)) res.Q_TOTAL = std::max(qmin, std::min(qmax, res.Q_TOTAL));
    // 7.
    w.flow = res.Q_TOTAL;
}

void PUMP_Q_SUB_CHECK(JobControl& job, Real CONTROL, const PumpGroupFields& g, PumpGroupWork& gw) {
    // 1. A group whose count is given for the profile runs that many of its pumps at full
    // flow, whatever the stages: the group delivers the curve flow once per running pump (with
    // a count of 0 it delivers nothing).
    if (PSF::all_on(g)) {
        gw.count_on = std::clamp(g.profile_int, 0, std::clamp(g.n_pump, 0, PUMPS_PER_GROUP_MAX));
        gw.fraction_sum = Real(gw.count_on);
        return;
    }
    // 2.
    const bool unsteady = unsteady_run(job);
    const MOD_RUN_CLOCK::Store& clock = MOD_RUN_CLOCK::store();
    // A group that starts on may do so in steady profiles and at the initial conditions of an
    // unsteady run, but not in the post-processor or once time is running.
    const bool start_state = !job.l(JC::POST_PROCESSOR) && (!unsteady || clock.initial_conditions);
    const int n = std::clamp(g.n_pump, 0, PUMPS_PER_GROUP_MAX);
    gw.count_on = 0;
    gw.fraction_sum = 0;
    for (int i = 1; i <= n; ++i) {
        const PumpUnit& pump = g.pump(i);
        PumpUnitWork& u = gw.unit(i);
        // The sign mirrors the comparisons for a reverse pump. With on at 10 and off at 12, a
        // stage of 9 gives -9 >= -10 and starts it, and it runs until the stage reaches 12.
        const Real c = PSF::reverse(pump) ? -1 : 1;
        const Real on_elev = pump.elev_1, off_elev = pump.elev_2;
        const bool was_on = bool(u.on);
        u.ramping = false;
        if (was_on) {
            if (c * CONTROL <= c * off_elev) u.on = false;
        } else if (c * CONTROL >= c * on_elev) {
            u.on = true;
        } else if (PSF::start_on(g) && start_state && c * CONTROL >= c * off_elev) {
            // Between its two elevations a pump otherwise keeps its state, which stops it from
            // switching back and forth on small stage changes.
            u.on = true;
        }
        if (bool(u.on)) ++gw.count_on;
        // 3. Ramps of an unsteady run.
        if (unsteady) {
            if (clock.initial_conditions) {
                u.on_initial = u.on;
            } else {
                const double tp = clock.level(1).sim_hour, tn = clock.level(2).sim_hour;
                const double T1 = g.time(1), T2 = g.time(2);
                const double f = u.fraction;
                if (bool(u.on) && !was_on && T1 > 0) {
                    u.ramp(1) = Real(tp + f * T1 - T2);
                    u.ramp(3) = Real(tp + f * T1);
                    u.ramp(2) = u.ramp(4) = UNSET;
                } else if (!bool(u.on) && was_on && T2 > 0) {
                    u.ramp(2) = Real(tp + f * T1 - T1);
                    u.ramp(4) = Real(tp + f * T1);
                    u.ramp(1) = u.ramp(3) = UNSET;
                }
                bool ramping = false;
                u.fraction = ramp_fraction(u, tp, tn, ramping);
                u.ramping = ramping;
            }
        }
        // 4.
        u.fraction = std::clamp(u.fraction, Real(0), Real(1));
        // A pump already off but still ramping down goes on delivering its fraction, though
        // count_on leaves it out.
        if (bool(u.on) || bool(u.ramping)) gw.fraction_sum += u.fraction;
    }
}

void PUMP_Q_FLOW(Real HEAD, bool ABOVE, const PumpRecord& p, PumpWork& w, PumpResult& res) {
    w.slope_sum = w.ds_slope_sum = w.capacity = 0;
    res.Q_TOTAL = 0;
    res.N_PUMPS = 0;
    const int ng = std::min(p.F.n_group, PUMP_GROUPS_MAX);
    for (int g = 1; g <= ng; ++g) {
        const PumpGroupFields& grp = p.F.group(g);
        PumpGroupWork& gw = w.group(g);
        // The curve by ascending head (it may be given either way round).
        const int n = std::clamp(grp.n_curve, 0, PUMP_CURVE_MAX);
        Fix1<Real, PUMP_CURVE_MAX> head{}, flow{};
        // The end points alone decide the direction, so the curve must run one way throughout.
        const bool descending = n >= 2 && grp.head(1) > grp.head(n);
        for (int c = 1; c <= n; ++c) {
            const int from = descending ? n + 1 - c : c;
            head(c) = grp.head(from);
            flow(c) = grp.flow(from);
        }
        // 1.
        Real q = 0;
        I4 K = 1;
        if (n >= 1) ARAY_INT(Span1<const Real>(head), Span1<const Real>(flow), n, HEAD, K, q);
        q = std::max(q, Real(0));
        // Keeps both i - 1 and i on the curve, even if the index found lies at an end.
        const int i = n >= 2 ? std::clamp<int>(K, 2, n) : 1;
        // 2.
        Real t = 0;
        // The slope is the loss of flow per unit of head, positive on a falling curve: heads 5 and
        // 10 with flows 40 and 20 give 20 / 5 = 4. A repeated head is left out to avoid dividing
        // by zero.
        if (q != 0 && n >= 2 && flow(i - 1) != flow(i) && head(i) != head(i - 1))
            t = (flow(i - 1) - flow(i)) / (head(i) - head(i - 1));
        const Real d = ABOVE ? t : Real(0);
        // 3. The pumps that run deliver the curve flow in proportion to their fraction.
        const int np = std::clamp(grp.n_pump, 0, PUMPS_PER_GROUP_MAX);
        for (int u = 1; u <= np; ++u) {
            PumpUnitWork& pu = gw.unit(u);
            const bool running = bool(pu.on) || bool(pu.ramping) || PSF::all_on(grp);
            pu.flow = running && !PSF::all_on(grp) ? q * pu.fraction : Real(0);
            // With a count given for the profile, the first count_on pumps are shown at full flow
            // and the rest at zero, matching the group's total.
            if (PSF::all_on(grp)) pu.flow = u <= gw.count_on ? q : Real(0);
            pu.slope = t;
            pu.ds_slope = d;
            // Pumps beyond the result's capacity are not listed, but their flow is still in the
            // total.
            if (res.N_PUMPS < PUMP_RESULTS_MAX) {
                ++res.N_PUMPS;
                res.NAME(res.N_PUMPS) = grp.pump(u).name;
                res.Q(res.N_PUMPS) = pu.flow;
            }
        }
        // 4.
        gw.flow = q * gw.fraction_sum;
        // Three pumps with curve flow 20, one on in full, one on at half and one off, give a flow
        // of 30, a count flow of 40 and a capacity of 60.
        gw.count_flow = gw.count_on * q;
        gw.capacity = q * np;
        gw.slope_sum = t * gw.fraction_sum;
        gw.ds_slope_sum = d * gw.fraction_sum;
        // 5.
        res.Q_TOTAL += gw.flow;
        w.slope_sum += gw.slope_sum;
        w.ds_slope_sum += gw.ds_slope_sum;
        w.capacity += gw.capacity;
    }
}

void PUMP_Q_CON(JobControl& job, const PumpRecord& p, PumpWork& w, bool& CONVERGED) {
    // Q is this pass's flow and P the damped flow of the pass before. The tolerance is relative to
    // Q: 100 after 90 with a factor of 0.05 differs by 10, more than 5, and is not settled. At Q =
    // 0 no change at all is tolerated.
    const Real Q = w.flow, P = w.flow_prev_pass;
    // 1.
    if (std::abs(Q - P) > std::abs(Q * PSF::damping(p))) CONVERGED = false;
    // 2. The bracket and the counts of passes in one direction.
    Real& lower = w.bracket_lo;
    Real& upper = w.bracket_hi;
    if (Q > P) {
        w.falling = 0;
        // Only a rise beyond the ceiling counts; a smaller rise keeps the count as it is, and a
        // pass that does not rise resets it.
        if (Q > lower) ++w.rising;
        upper = std::max(upper, P);
        lower = std::min(lower, Q);
    } else {
        w.rising = 0;
        if (Q < upper) ++w.falling;
        lower = std::min(lower, P);
        upper = std::max(upper, Q);
    }
    // 3.
    const int pass = job.i(JC::PASS_COUNTER);
    Real flow = Q;
    if (w.rising > 1 || w.falling > 1)
        flow = pass > 5 && pass % 3 == 0 ? Q : DAMP_NEW * Q + DAMP_OLD * P;
    // 4.
    if (w.rising >= 4) lower = (Q + lower) / 2;
    // From the fourth count on, the bound that keeps being passed moves halfway to the new flow,
    // so the bracket can open again: a floor of 30 with Q at 20 drops to 25.
    if (w.falling >= 4) upper = (Q + upper) / 2;
    // 5, 6.
    Real mid = (lower + upper) / 2;
    // After three counts the flow goes to the bound on that side instead of the middle, which
    // follows a steady trend faster.
    if (w.rising >= 3) mid = lower;
    if (w.falling >= 3) mid = upper;
    // A flow outside the bracket is replaced. With floor 35 and ceiling 50, a flow of 60 becomes
    // 42.5.
    if (flow > lower || flow < upper) flow = mid;
    w.flow = flow;
}

void PUMP_OUTPUT(JobControl& job, const PumpRecord& p, PumpResult& res, RegimeRecords& regime,
                 MSG_FLAGS& flags) {
    NodeRecord node;
    MD_NODE(PSF::node(p), node);
    NodeOutputCall c = node_output_call(job, node, node.number, OKIND::PUMP);
    // The flags must be packed before the call below, which passes the result record on.
    pack_flag_words(flags, res.FLAGS);
    OP_PUMP(c.loc, c.kind, c.ctrl, job, node, res, regime, flags);
}

void PUMP_TOV_PACK(const JobControl&, TovSummary& sum, TovPump& ts, const PumpRecord& p,
                   const PumpWork& w, const PumpResult& res) {
    ts.total_flow = w.flow;
    ts.us_stage = res.WS_INTAKE;
    ts.ds_stage = res.WS_DELIVERY;
    ts.ds_stage_used = res.WS_DELIVERY;
    const int ng = std::min(p.F.n_group, PUMP_GROUPS_MAX);
    ts.n_group = ng;
    for (int g = 1; g <= ng; ++g) {
        // Group flows are those of the curves, before rule limits and damping, so they need not
        // add up to the station's total.
        ts.group_flow(g) = w.group(g).flow;
        ts.on(g) = w.group(g).count_on;
    }
    // The storage areas the station takes from and delivers to.
    const PumpFields& f = p.F;
    for (int r = PSF::UPSTREAM; r <= PSF::DOWNSTREAM; ++r) {
        if (!bool(f.storage_switch(r))) continue;
        const int s = f.storage(r);
        if (s < 1 || s > MOD_TOV_BEST.cur.store.size()) continue;
        TovStore& t = MOD_TOV_BEST.cur.store(s);
        const Real q = r == PSF::UPSTREAM ? -w.flow : w.flow; // positive into the area
        // Inflow and outflow add up over the stations that share an area, so packing a station
        // twice into one set counts it twice; the connection slot below holds a single value.
        t.v(q >= 0 ? TOV_STO::INFLOW : TOV_STO::OUTFLOW) += std::abs(q);
        const int slot = f.slot(r);
        if (slot >= 1 && slot <= NCON_STORE_MAX) t.v(TOV_STO::CONN_FLOW + slot - 1) = q;
    }
    sum.hw_stage = res.WS_INTAKE;
    sum.tw_stage = res.WS_DELIVERY;
    sum.total_flow = w.flow;
    sum.value_4 = w.slope_sum;
}

void PUMP_EXCHANGE(int station, PumpExchange& out) {
    out = PumpExchange{};
    if (station < 1 || station > station_count() || station > MOD_PUMP.rec.size()) return;
    const PumpRecord& p = MOD_DATA.PUMP_DATA(station);
    const PumpWork& w = MOD_PUMP.rec(station);
    // A flow outside the marker range counts as none, so a station not yet computed cannot bring a
    // marker value into the exchange.
    out.flow = within_markers(w.flow) ? w.flow : Real(0);
    out.active = out.flow != 0;
    // A storage area is no node of a reach: its side of the exchange is left to the area.
    if (!bool(p.F.storage_switch(PSF::UPSTREAM))) out.from_node = PSF::reference(p, PSF::UPSTREAM);
    // A side without a reach node keeps the default that PumpExchange gives it.
    if (PSF::has_downstream(p) && !bool(p.F.storage_switch(PSF::DOWNSTREAM)))
        out.to_node = PSF::reference(p, PSF::DOWNSTREAM);
}
