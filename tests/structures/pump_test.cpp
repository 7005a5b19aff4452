// Pump stations: pumps switching by the control stage with their hysteresis, group flows from
// the head-flow curve, the damping between passes, and pump rules with their triggers and date
// windows.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/pump_rules.hpp"
#include "structures/pump_station.hpp"
#include "structures/run_clock.hpp"
#include "tovlib/calendar.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

PumpGroupFields group(int pumps, Real on, Real off) {
    PumpGroupFields g;
    g.n_pump = pumps;
    for (int u = 1; u <= pumps; ++u) {
        g.pump(u).elev_1 = on;
        g.pump(u).elev_2 = off;
        g.pump(u).first_lower = on < off;
    }
    return g;
}

PumpGroupWork fresh_work() {
    PumpGroupWork w;
    for (PumpUnitWork& u : w.unit) {
        u.fraction = 1;
        u.ramp.fill(UNSET);
    }
    return w;
}

} // namespace

// Successive control stages and whether the pump runs after each: it starts at its start level
// and stops at its stop level, and keeps its state between them.
TEST(PumpSwitching, HysteresisByTheControlStage) {
    struct Case {
        const char* what;
        Real on, off;
        bool start_on;
        std::vector<std::pair<Real, bool>> steps; // stage, running after it
    } cases[] = {
        {"normal pump",
         101,
         Real(98.5),
         false,
         {{100, false}, {101, true}, {99, true}, {Real(98.5), false}, {100, false}}},
        {"reverse pump: runs while the stage is low",
         98,
         100,
         false,
         {{99, false}, {98, true}, {99.5, true}, {100, false}}},
        {"started above its stop level",
         101,
         Real(98.5),
         true,
         {{98, false}, {99, true}, {Real(98.5), false}}},
    };
    for (const Case& c : cases) {
        PumpGroupFields g = group(1, c.on, c.off);
        g.group_switch = c.start_on;
        PumpGroupWork w = fresh_work();
        JobControl job;
        for (const auto& [stage, running] : c.steps) {
            PUMP_Q_SUB_CHECK(job, stage, g, w);
            EXPECT_EQ(bool(w.unit(1).on), running) << c.what << " at " << stage;
            EXPECT_EQ(w.count_on, running ? 1 : 0) << c.what;
            EXPECT_EQ(w.fraction_sum, running ? 1 : 0) << c.what;
        }
    }
    // A group with its pump count given for the profile runs that many of its pumps whatever
    // the stage, each at full flow; a count beyond its pumps runs them all.
    const struct { int given, running; } counts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 3}};
    for (const auto& c : counts) {
        PumpGroupFields all = group(3, 101, 99);
        all.profile_switch = true;
        all.profile_int = c.given;
        PumpGroupWork w = fresh_work();
        JobControl job;
        PUMP_Q_SUB_CHECK(job, 50, all, w);
        EXPECT_EQ(w.count_on, c.running) << "count " << c.given;
        EXPECT_EQ(w.fraction_sum, Real(c.running)) << "count " << c.given;
    }
}

TEST(PumpFlow, GroupFlowsFromTheCurve) {
    auto p = std::make_unique<PumpRecord>();
    p->F.n_group = 1;
    PumpGroupFields& g = p->F.group(1);
    g = group(3, 101, 99);
    // (head, flow): 10 cfs at 20 ft, 6 at 30 ft, none at 40 ft.
    const Real head[] = {20, 30, 40}, flow[] = {10, 6, 0};
    g.n_curve = 3;
    for (int c = 1; c <= 3; ++c) {
        g.head(c) = head[c - 1];
        g.flow(c) = flow[c - 1];
    }
    auto w = std::make_unique<PumpWork>();
    for (PumpUnitWork& u : w->group(1).unit) u.fraction = 1;
    PumpResult res;
    auto run = [&](int on, Real h) {
        for (int u = 1; u <= 3; ++u) w->group(1).unit(u).on = u <= on;
        w->group(1).count_on = on;
        w->group(1).fraction_sum = Real(on);
        PUMP_Q_FLOW(h, true, *p, *w, res);
    };
    run(3, 20);
    EXPECT_EQ(w->group(1).flow, 30);
    EXPECT_EQ(w->group(1).capacity, 30);
    run(2, 20);
    EXPECT_EQ(w->group(1).flow, 20);
    EXPECT_EQ(w->group(1).capacity, 30);
    EXPECT_EQ(res.Q(3), 0); // the pump that is off delivers nothing
    // Between points: linear; the slope term is the flow lost per foot of head.
    run(1, 25);
    EXPECT_NEAR(w->group(1).flow, 8, 1e-5);
    EXPECT_NEAR(w->slope_sum, 0.4, 1e-5);
    // Beyond the last point: the last segment's extrapolation, never below 0.
    run(1, 45);
    EXPECT_EQ(w->group(1).flow, 0);
    run(1, 10);
    EXPECT_NEAR(w->group(1).flow, 14, 1e-5);
    // The curve given from the highest head down gives the same flows.
    for (int c = 1; c <= 3; ++c) {
        g.head(c) = head[3 - c];
        g.flow(c) = flow[3 - c];
    }
    run(1, 25);
    EXPECT_NEAR(w->group(1).flow, 8, 1e-5);
    // Below the outlet's minimum stage the downstream slope term is 0.
    PUMP_Q_FLOW(25, false, *p, *w, res);
    EXPECT_EQ(w->ds_slope_sum, 0);
    EXPECT_NEAR(w->slope_sum, 0.4, 1e-5);
}

TEST(PumpFlow, HeadFromTheOutletMinimumAndRuleLimits) {
    rt::reset_all_modules();
    auto p = std::make_unique<PumpRecord>();
    p->F.n_group = 1;
    p->F.group(1) = group(1, 101, 99);
    p->F.group(1).n_curve = 2;
    p->F.group(1).head(1) = 0;
    p->F.group(1).flow(1) = 50;
    p->F.group(1).head(2) = 10;
    p->F.group(1).flow(2) = 0;
    p->R(PUMP_POS::R_MIN_STAGE) = 104;
    auto w = std::make_unique<PumpWork>();
    for (PumpUnitWork& u : w->group(1).unit) u.fraction = 1;
    PumpResult res;
    JobControl job;
    // Downstream stage 102 lies below the outlet's 104: the head is 104 - 100.
    Real ds = 102, used = 0;
    PUMP_Q_T(job, 100, ds, 102, used, *p, *w, res);
    EXPECT_EQ(used, 104);
    EXPECT_NEAR(res.HEAD, 4, 1e-5);
    EXPECT_NEAR(res.Q_TOTAL, 30, 1e-4);
    EXPECT_NEAR(w->flow, 30, 1e-4);
    // A rule set capping the station at 20.
    MOD_DATA.PUMP_RULE_SET_DATA.assign(1, PumpRuleSet{});
    MOD_DATA.PUMP_RULE_DATA.assign(1, PumpRule{});
    PumpRuleSet& set = MOD_DATA.PUMP_RULE_SET_DATA(1);
    set.rule_count = 1;
    set.rules.assign(1, 1);
    PumpRule& cap = MOD_DATA.PUMP_RULE_DATA(1);
    cap.R(PUMP_RULE::R_MAX) = 20;
    cap.W(PUMP_RULE::W_MAX_APPLIES) = -1;
    cap.W(PUMP_RULE::W_ALWAYS) = -1;
    p->W(PUMP_POS::W_RULES_SWITCH) = -1;
    p->W(PUMP_POS::W_RULE_SET) = 1;
    ds = 102;
    PUMP_Q_T(job, 100, ds, 102, used, *p, *w, res);
    EXPECT_EQ(res.Q_TOTAL, 20);
}

TEST(PumpDamping, BlendsAndBracketsTheFlow) {
    auto p = std::make_unique<PumpRecord>();
    p->R(PUMP_POS::R_TOLERANCE) = Real(0.01);
    auto w = std::make_unique<PumpWork>();
    w->bracket_lo = UNSET;
    w->bracket_hi = 0;
    JobControl job;
    job.i(9) = 2;
    bool converged = true;
    // The flow rises from 0 to 100: not settled, taken as it is the first time.
    w->flow_prev_pass = 0;
    w->flow = 100;
    PUMP_Q_CON(job, *p, *w, converged);
    EXPECT_FALSE(converged);
    EXPECT_EQ(w->flow, 100);
    EXPECT_EQ(w->bracket_lo, 100);
    EXPECT_EQ(w->bracket_hi, 0);
    // A flow within the tolerance of the previous pass's settles.
    converged = true;
    w->flow_prev_pass = 100;
    w->flow = Real(100.5);
    PUMP_Q_CON(job, *p, *w, converged);
    EXPECT_TRUE(converged);
}

namespace {

// A rule set of the given rules in the model data, evaluated at station flow Q.
struct Rules {
    PumpRuleSet set;
    Vec1<PumpRule> rules;
    explicit Rules(std::vector<PumpRule> r) {
        rules.assign(int(r.size()), PumpRule{});
        for (std::size_t i = 0; i < r.size(); ++i) rules(int(i) + 1) = r[i];
        set.rule_count = int(r.size());
        set.rules.assign(int(r.size()), 0);
        for (int i = 1; i <= int(r.size()); ++i) set.rules(i) = i;
    }
    void run(JobControl& job, Real Q = 0) { RP_CONTROL(job, set, rules, Q); }
};

PumpRule max_rule(Real m) {
    PumpRule r;
    r.R(PUMP_RULE::R_MAX) = m;
    r.W(PUMP_RULE::W_MAX_APPLIES) = -1;
    r.W(PUMP_RULE::W_ALWAYS) = -1;
    r.R(PUMP_RULE::R_RAMP_MAX) = 0;
    for (int i = 0; i < 4; ++i) r.R(PUMP_RULE::R_RAMP_STATE + i) = UNSET;
    return r;
}

// A window from (m1, d1) to (m2, d2) of every year, opening at h1 and closing at h2 hours.
PumpRule window_rule(int m1, int d1, int m2, int d2, Real h1 = 0, Real h2 = 24) {
    PumpRule r = max_rule(10);
    r.W(PUMP_RULE::W_ALWAYS) = 0;
    r.W(PUMP_RULE::W_DATE_WINDOW) = -1;
    r.W(PUMP_RULE::W_MONTH) = m1;
    r.W(PUMP_RULE::W_DAY) = d1;
    r.W(PUMP_RULE::W_MONTH + 1) = m2;
    r.W(PUMP_RULE::W_DAY + 1) = d2;
    r.R(PUMP_RULE::R_START_HOUR) = h1;
    r.R(PUMP_RULE::R_END_HOUR) = h2;
    return r;
}

} // namespace

TEST(PumpRules, LimitsOfTheActiveRules) {
    JobControl job;
    Rules none({});
    none.run(job);
    EXPECT_EQ(none.set.r(1), UNSET);
    EXPECT_EQ(none.set.r(2), -UNSET);
    Rules two({max_rule(50), max_rule(30)});
    two.run(job);
    EXPECT_EQ(two.set.r(1), 30);
    // A stage trigger: active while the trigger's stage is at or above its lower bound.
    PumpRule staged = max_rule(25);
    staged.W(PUMP_RULE::W_ALWAYS) = 0;
    staged.W(PUMP_RULE::W_STAGE_TRIGGER) = -1;
    staged.W(PUMP_RULE::W_STAGE_LOWER) = -1;
    staged.R(PUMP_RULE::R_STAGE_LOWER) = 99;
    for (const auto& [stage, active] :
         std::vector<std::pair<Real, bool>>{{Real(98.9), false}, {99, true}, {Real(101.5), true}}) {
        RP_CHECK_Q_WSEL_TRIG(job, staged, 0, stage);
        EXPECT_EQ(bool(staged.W(PUMP_RULE::W_ACTIVE) & 1), active) << stage;
    }
    RP_CHECK_Q_WSEL_TRIG(job, staged, 0, std::numeric_limits<Real>::quiet_NaN());
    EXPECT_FALSE(staged.W(PUMP_RULE::W_ACTIVE) & 1);
    // In the steady program a rule with only a date window never applies.
    Rules dated({window_rule(1, 1, 12, 31)});
    dated.run(job);
    EXPECT_EQ(dated.set.r(1), UNSET);
}

TEST(PumpRules, DateWindowsOfAnUnsteadyRun) {
    rt::reset_all_modules();
    MOD_RUN_CLOCK::store().initial_conditions = true; // the date comes from the job
    JobControl job;
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    auto active_on = [&](PumpRule r, int y, int m, int d, Real hour) {
        job.i(JC::RUN_YEAR) = y;
        job.i(JC::RUN_MONTH) = m;
        job.i(JC::RUN_DAY) = d;
        job.run_time = hour;
        r.W(PUMP_RULE::W_ACTIVE) = 0;
        RP_CHECK_DATE_TRIG(job, r);
        return bool(r.W(PUMP_RULE::W_ACTIVE) & 1);
    };
    // A window over the year's end holds January as well as December.
    const PumpRule winter = window_rule(11, 1, 3, 31);
    EXPECT_TRUE(active_on(winter, 2007, 1, 15, 12));
    EXPECT_TRUE(active_on(winter, 2006, 12, 15, 12));
    EXPECT_FALSE(active_on(winter, 2007, 6, 15, 12));
    // On the first day before the opening hour, on the last after the closing hour: inactive.
    const PumpRule summer = window_rule(6, 1, 9, 30, 8, 18);
    EXPECT_FALSE(active_on(summer, 2007, 6, 1, 7));
    EXPECT_TRUE(active_on(summer, 2007, 6, 1, 9));
    EXPECT_TRUE(active_on(summer, 2007, 9, 30, 17));
    EXPECT_FALSE(active_on(summer, 2007, 9, 30, 19));
    MOD_RUN_CLOCK::store.reset();
}
