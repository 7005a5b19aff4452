/*
 * Turns the rules of a pump station's rule set into one largest and one smallest total flow.
 * RULE_PUMP_CONTROL runs RP_CONTROL over the set, which judges the triggers of its rules, keeps
 * the tightest limits of those that are active and leaves the pair in the set; RULE_PUMP_LIMITS
 * reads that pair again without judging anything anew. Trigger values come from the node records
 * in a steady run and at initial conditions, and from the program hooks later in an unsteady run.
 * The rules also hold their own active switch and ramp state, so an evaluation changes the rule
 * data and depends on earlier calls.
 */
#include "structures/pump_rules.hpp"

#include "profile/pass_records.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/program_hooks.hpp"
#include "structures/pump_station.hpp"
#include "structures/run_clock.hpp"
#include "tovlib/calendar.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool on(const PumpRule& r, int word) {
    return (r.W(word) & 1) != 0;
}

bool unsteady(const JobControl& job) {
    return unsteady_run(job);
}

// A limit approached over a ramp: the limit value at time level tn. A ramp starts when the
// limit would move the flow (below it for a maximum, above it for a minimum).
Real ramped(PumpRule& rule, Real target, Real Q, int ramp, int start_flow, int start_time,
            int end_time, bool is_max) {
    // A new ramp begins at tp, the time of level 1, while the limit is evaluated for tn, the time
    // of level 2.
    const MOD_RUN_CLOCK::Store& clock = MOD_RUN_CLOCK::store();
    const double tp = clock.level(1).sim_hour, tn = clock.level(2).sim_hour;
    const Real R = rule.R(ramp);
    if (!(R > 0 && below_unset(R))) return target;
    Real& end = rule.R(end_time);
    if (is_unset(end)) {
        // A limit that does not bind on the present flow takes effect at once: its end time
        // becomes tp, which is no longer unset, so no ramp is planned later while the rule stays
        // active, even if the flow then reaches the limit.
        if (is_max ? target >= Q : target <= Q) {
            end = Real(tp);
        } else {
            rule.R(start_time) = Real(tp);
            end = Real(tp + R);
            rule.R(start_flow) = Q;
        }
    }
    if (end > tn) {
        const Real t0 = rule.R(start_time), q0 = rule.R(start_flow);
        // Linear from the flow at the ramp's start to the limit. A maximum of 40 met at flow 100
        // with a ramp of 2 hours from hour 10 gives 100 - 60 * 0.25 = 85 at hour 10.5, and the
        // full 40 from hour 12 on.
        return end > t0 ? q0 + (target - q0) * Real((tn - t0) / (end - t0)) : target;
    }
    return target;
}

} // namespace

void RULE_PUMP_CONTROL(JobControl& job, int SET, Real Q, Real& QMAX, Real& QMIN) {
    QMAX = UNSET;
    QMIN = -UNSET;
    ModData& m = MOD_DATA;
    if (SET < 1 || SET > m.PUMP_RULE_SET_DATA.size()) return;
    PumpRuleSet& set = m.PUMP_RULE_SET_DATA(SET);
    RP_CONTROL(job, set, m.PUMP_RULE_DATA, Q);
    RULE_PUMP_LIMITS(SET, QMAX, QMIN);
}

void RULE_PUMP_LIMITS(int SET, Real& QMAX, Real& QMIN) {
    QMAX = UNSET;
    QMIN = -UNSET;
    if (SET < 1 || SET > MOD_DATA.PUMP_RULE_SET_DATA.size()) return;
    const PumpRuleSet& set = MOD_DATA.PUMP_RULE_SET_DATA(SET);
    QMAX = set.r(1);
    QMIN = set.r(2);
}

void RP_CONTROL(JobControl& job, PumpRuleSet& set, Vec1<PumpRule>& rules, Real Q) {
    Real qmax = UNSET, qmin = -UNSET;
    // Ramps need a simulation that moves in time; in a steady run and at initial conditions a
    // limit applies in full.
    const bool ramps = unsteady(job) && !MOD_RUN_CLOCK::store().initial_conditions;
    const int n = std::min<int>(set.rule_count, set.rules.size());
    for (int j = 1; j <= n; ++j) {
        const int k = set.rules(j);
        if (k < 1 || k > rules.size()) continue;
        PumpRule& rule = rules(k);
        // 1-3.
        rule.W(PUMP_RULE::W_ACTIVE) = rule.W(PUMP_RULE::W_ALWAYS);
        // The flow and stage check and the date check both write the same active switch, the
        // second over the first, so ok carries the first result across and the rule needs both to
        // hold.
        bool ok = true;
        if (!on(rule, PUMP_RULE::W_ALWAYS)) {
            if (on(rule, PUMP_RULE::W_FLOW_TRIGGER) || on(rule, PUMP_RULE::W_STAGE_TRIGGER)) {
                Real flow = 0, stage = 0;
                RP_GET_Q_WSEL_TRIG(job, rule, flow, stage);
                RP_CHECK_Q_WSEL_TRIG(job, rule, flow, stage);
                ok = on(rule, PUMP_RULE::W_ACTIVE);
            }
            if (on(rule, PUMP_RULE::W_DATE_WINDOW)) {
                // In a steady run this call leaves the switch alone. A rule with only a date
                // window then stays inactive, and one that also has a flow or stage trigger
                // follows that trigger.
                RP_CHECK_DATE_TRIG(job, rule);
                ok = ok && on(rule, PUMP_RULE::W_ACTIVE);
            }
        }
        const bool active = on(rule, PUMP_RULE::W_ACTIVE) && ok;
        rule.W(PUMP_RULE::W_ACTIVE) = L4(active).word;
        // 4.
        if (active) {
            const Real mx = rule.R(PUMP_RULE::R_MAX);
            // Only a limit tighter than the one found so far is looked at, so a looser rule
            // neither changes the result nor plans a ramp here.
            if (on(rule, PUMP_RULE::W_MAX_APPLIES) && mx < qmax) {
                const Real v = ramps ? ramped(rule, mx, Q, PRV::RAMP_MAX, PRV::START_FLOW_MAX,
                                              PRV::START_TIME_MAX, PRV::END_TIME_MAX, true)
                                     : mx;
                qmax = std::min(qmax, v);
            }
            const Real mn = rule.R(PUMP_RULE::R_MIN);
            if (on(rule, PUMP_RULE::W_MIN_APPLIES) && mn > qmin) {
                const Real v = ramps ? ramped(rule, mn, Q, PRV::RAMP_MIN, PRV::START_FLOW_MIN,
                                              PRV::START_TIME_MIN, PRV::END_TIME_MIN, false)
                                     : mn;
                qmin = std::max(qmin, v);
            }
        } else {
            // 5.
            for (int i = 0; i < 4; ++i) rule.R(PUMP_RULE::R_RAMP_STATE + i) = UNSET;
        }
    }
    set.r(1) = qmax;
    set.r(2) = qmin;
}

void RP_GET_Q_WSEL_TRIG(JobControl& job, const PumpRule& rule, Real& FLOW, Real& STAGE) {
    const int n = rule.W(PUMP_RULE::W_NODE);
    if (unsteady(job) && !MOD_RUN_CLOCK::store().initial_conditions) {
        RP_UN_GET_Q_WSEL_TRIG(n, FLOW, STAGE);
        return;
    }
    // With no valid node the caller's values stand; RP_CONTROL passes zeros, which are then tested
    // against the bounds.
    if (n < 1 || n > MOD_DATA.NODE.size()) return;
    NodeRecord nd;
    MD_NODE(n, nd);
    if (nd.type == NT::CROSS_SECTION) {
        FLOW = nd.flow;
        RegimeRecords* regime = MOD_PUMPS::store().regime;
        // The regime pointer is the one PUMP stores for its pass; while it is null the stage is
        // UNSET.
        const WsProfRecord* r = regime ? regime_of(*regime, nd.xs_slot) : nullptr;
        STAGE = r ? r->r(WSP::CONTROL_WS) : UNSET;
    } else if (nd.type == NT::STORAGE_AREA) {
        StoRecord sto;
        MD_STORE(nd.kind_index, sto);
        STAGE = sto.R(STO_R_PROFILE_VALUE);
    }
}

void RP_CHECK_Q_WSEL_TRIG(const JobControl&, PumpRule& rule, Real FLOW, Real STAGE) {
    // Bounds are inclusive, and a trigger whose bounds are all switched off holds.
    bool active = true;
    // A comparison with a value that is not a number fails.
    auto fails = [](bool test) { return !test; };
    if (on(rule, PUMP_RULE::W_FLOW_TRIGGER)) {
        if (on(rule, PUMP_RULE::W_FLOW_UPPER) && fails(FLOW <= rule.R(PUMP_RULE::R_FLOW_UPPER)))
            active = false;
        if (on(rule, PUMP_RULE::W_FLOW_LOWER) && fails(FLOW >= rule.R(PUMP_RULE::R_FLOW_LOWER)))
            active = false;
    }
    if (on(rule, PUMP_RULE::W_STAGE_TRIGGER)) {
        if (on(rule, PUMP_RULE::W_STAGE_UPPER) && fails(STAGE <= rule.R(PUMP_RULE::R_STAGE_UPPER)))
            active = false;
        if (on(rule, PUMP_RULE::W_STAGE_LOWER) && fails(STAGE >= rule.R(PUMP_RULE::R_STAGE_LOWER)))
            active = false;
    }
    rule.W(PUMP_RULE::W_ACTIVE) = L4(active).word;
}

void RP_CHECK_DATE_TRIG(const JobControl& job, PumpRule& rule) {
    if (!unsteady(job)) return;
    // 1.
    int year = 0, month = 0, day = 0;
    Real hour = 0;
    if (MOD_RUN_CLOCK::store().initial_conditions) {
        year = job.i(JC::RUN_YEAR);
        month = job.i(JC::RUN_MONTH);
        day = job.i(JC::RUN_DAY);
        hour = job.run_time;
    } else {
        RP_UN_GET_DATE_TRIG(year, month, day, hour);
    }
    const int today = YMD_TO_DAYNUM(year, month, day);
    // 2, 3. A window without years recurs every year; one that runs over the year's end is the
    // window that holds today: the one that began last year while today is before this year's
    // start.
    const int m1 = rule.W(PUMP_RULE::W_MONTH), m2 = rule.W(PUMP_RULE::W_MONTH + 1);
    const int d1 = rule.W(PUMP_RULE::W_DAY), d2 = rule.W(PUMP_RULE::W_DAY + 1);
    int y1 = rule.W(PUMP_RULE::W_YEAR), y2 = rule.W(PUMP_RULE::W_YEAR + 1);
    if (!on(rule, PUMP_RULE::W_YEAR_GIVEN)) {
        y1 = y2 = year;
        // For a window from 1 November to 31 March, 10 February 2001 gives November 2000 to March
        // 2001, and 5 December 2001 gives November 2001 to March 2002.
        const bool wraps = m2 < m1 || (m2 == m1 && d2 < d1);
        if (wraps) {
            if (today < YMD_TO_DAYNUM(year, m1, d1))
                y1 = year - 1;
            else
                y2 = year + 1;
        }
    }
    const int first = YMD_TO_DAYNUM(y1, m1, d1), last = YMD_TO_DAYNUM(y2, m2, d2);
    // 4. Outside its window the rule does not act, whatever its flow or stage trigger says.
    rule.W(PUMP_RULE::W_ACTIVE) = L4(first <= today && today <= last).word;
    // The hours count only on the first and the last day; days between are active throughout. In a
    // window of one day both tests apply, so hours 6 to 18 leave the rule active from 6 to 18
    // inclusive.
    if (today == first && hour < rule.R(PUMP_RULE::R_START_HOUR))
        rule.W(PUMP_RULE::W_ACTIVE) = L4(false).word;
    if (today == last && hour > rule.R(PUMP_RULE::R_END_HOUR))
        rule.W(PUMP_RULE::W_ACTIVE) = L4(false).word;
}

// The steady program has no simulation clock and no solver values: its versions leave the
// arguments as they are. A program that simulates in time installs its own.
void RP_UN_GET_DATE_TRIG(int& year, int& month, int& day, Real& hour) {
    if (PROGRAM_HOOKS::data().rp_date_trig)
        PROGRAM_HOOKS::data().rp_date_trig(year, month, day, hour);
}
void RP_UN_GET_Q_WSEL_TRIG(int node, Real& flow, Real& stage) {
    if (PROGRAM_HOOKS::data().rp_q_wsel_trig)
        PROGRAM_HOOKS::data().rp_q_wsel_trig(node, flow, stage);
}
