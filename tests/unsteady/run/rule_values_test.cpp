// What the rules read of the unsteady simulation: "Solution" variables, the triggers of pump
// rules and the rules' clock.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/rule_records.hpp"
#include "structures/rule_variables.hpp"
#include "structures/run_clock.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>

namespace {

// Starts a test from reset modules and gives the present and the previous step different numbers
// for the same measure (0.02 and 0.01 for the cross sections' stage error), so a value read from
// the wrong step cannot pass. The storage area error is negative now and positive before, which
// also shows a lost sign.
void set_up() {
    rt::reset_all_modules();
    RULE_HOOKS::un_solve = R_VAR_GET_UN_SOLVE_UNSTEADY;
    UN_ITER::Store& e = UN_ITER::store();
    e.XS_WSEL_ERR = 0.02f;
    e.XS_FLOW_ERR = 3.5f;
    e.SA_WSEL_ERR = -0.04f;
    e.XS_WSEL_ERR_PREV = 0.01f;
    e.XS_FLOW_ERR_PREV = 1.5f;
    e.SA_WSEL_ERR_PREV = 0.03f;
    e.iteration_prev = 4;
    MOD_DEBUG::store().iteration = 0;
    // A quarter of an hour is 900 seconds: the two members give the same step in two units and
    // must agree.
    US_CLOCK::data().step_in_force = {0.25, 900};
    US_CLOCK::data().previous_step_hours = 0.5;
}

} // namespace

TEST(RuleValues, SolutionVariablesOfThePresentAndThePreviousStep) {
    set_up();
    struct Case {
        std::vector<int> names; // 1 time step, 2 iteration, 3 WS error, 4 flow error, 5 SA error
        bool previous;
        Real value;
        bool integer;
    };
    const Case cases[] = {
        {{1}, false, 0.25f, false},    {{1}, true, 0.5f, false},
        {{1, 3}, false, 0.02f, false}, // the later name overwrites the earlier one
        {{4}, false, 3.5f, false},     {{4}, true, 1.5f, false},
        {{5}, false, -0.04f, false},   {{5}, true, 0.03f, false},
        {{2}, false, 0, true}, // the first iteration of a step is number 0
        {{2}, true, 4, true},
    };
    for (const Case& c : cases) {
        RuleVar v;
        v.kind(RULE_KIND::SOLUTION) = true;
        // The flags add up rather than replace each other: {1, 3} leaves both the time step and
        // the stage error selected, and the result has to be 0.02, not 0.25.
        for (int n : c.names) v.solution(n) = true;
        // This third selector picks the step before. With it off the loop sets no level at all,
        // and the present value is expected.
        v.solution_level(3) = c.previous;
        RuleValue out;
        R_VAR_GET_UN_SOLVE(v, out);
        EXPECT_EQ(out.value, c.value) << c.names.back() << " " << c.previous;
        EXPECT_EQ(out.is_integer, c.integer);
        if (c.integer) {
            EXPECT_EQ(out.int_value, int(c.value));
        }
    }
    RULE_HOOKS::un_solve = nullptr;
}

TEST(RuleValues, PumpRuleTriggersReadTheSimulation) {
    set_up();
    LevelCalendar& next = MOD_US_TIME::data().cal_next;
    next.year = 2024;
    next.month = 2;
    next.day = 29;
    next.time_of_day = 13.5;
    int y = 0, m = 0, d = 0;
    Real hour = 0;
    // The date comes from cal_next, the end of the step. The outputs start at zero, so one left
    // untouched shows. The hour is a fraction: 13.5 is 13:30.
    rp_date_trigger(y, m, d, hour);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    EXPECT_EQ(hour, Real(13.5));

    // Node 1 a cross section (computation section 2), node 2 a storage area, node 3 a culvert.
    MOD_DATA.NODE.assign(3, NodeRecord{});
    MOD_DATA.NODE(1).type = NT::CROSS_SECTION;
    MOD_DATA.NODE(2).type = NT::STORAGE_AREA;
    MOD_DATA.NODE(2).kind_index = 1;
    MOD_DATA.NODE(3).type = NT::CULVERT;
    MOD_KIRO::store.reset();
    MOD_KIRO::store().NODE_XS.assign(3, 0);
    // Node 1 leads to section 2, so taking the node number as the section index would read section
    // 1, which has none of the values below.
    MOD_KIRO::store().NODE_XS(1) = 2;
    MOD_CCOMP::store.reset();
    MD_CCOMP_INIT_NCS(3, 3, 1);
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.Q_N(2) = 100;
    c.DQ(2) = 10;
    c.Z_N(2) = 50;
    c.DZ(2) = 1;
    STORAGE_ALLOC(1);
    MOD_STORAGE::store().NSA = 1;
    MOD_STORAGE::store().SA_Z_N(1) = 40;
    MOD_STORAGE::store().SA_DZ(1) = 2;
    // With a weight of 0.5 each result is the stored value plus half its change: flow 100 + 0.5 *
    // 10 = 105, stage 50 + 0.5 * 1 = 50.5, storage area 40 + 0.5 * 2 = 41.
    MOD_UN_SETTINGS::store().theta = 0.5f;
    Real flow = -1, stage = -1;
    rp_flow_stage_trigger(1, flow, stage);
    EXPECT_EQ(flow, Real(105)); // weighted by THETA
    EXPECT_EQ(stage, Real(50.5));
    flow = -1, stage = -1;
    rp_flow_stage_trigger(2, flow, stage);
    EXPECT_EQ(flow, Real(-1)); // a storage area's flow stays as the caller set it
    EXPECT_EQ(stage, Real(41));
    flow = -1, stage = -1;
    rp_flow_stage_trigger(3, flow, stage);
    EXPECT_EQ(flow, Real(-1));
    EXPECT_EQ(stage, Real(-1));
    MOD_DATA.NODE.clear();
}

TEST(RuleValues, TheRulesClockFollowsTheTimeLevels) {
    set_up();
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    tm.t_prev = 0.5;
    tm.t_n = 1.0;
    tm.t_next = 1.5;
    tm.cal_n.hours = 7;
    tm.cal_next.minutes = 30;
    tm.cal_prev.day = 3;
    // The levels are not in order of time: 1 is t_n, 2 is t_next and 3 is t_prev. Each calendar
    // has a different field set, so a swap would show.
    RULE_CLOCK_UPDATE();
    const auto& clock = MOD_RUN_CLOCK::store();
    EXPECT_EQ(clock.level(1).sim_hour, 1.0f);
    EXPECT_EQ(clock.level(1).hour, 7);
    EXPECT_EQ(clock.level(2).sim_hour, 1.5f);
    EXPECT_EQ(clock.level(2).minute, 30);
    EXPECT_EQ(clock.level(3).sim_hour, 0.5f);
    EXPECT_EQ(clock.level(3).day, 3);
}

TEST(RuleValues, ALookBackVariableRecordsThePresentValueOfItsVariable) {
    set_up();
    MOD_DATA.RULE_VAR.assign(1, RuleVar{});
    RuleVar& v = MOD_DATA.RULE_VAR(1);
    v.kind(RULE_KIND::TIME) = true;
    v.time(RVN::SIM_HOUR) = true;
    v.time_level(1) = true;
    MOD_DATA.RULE_LOOKBACK.assign(1, RuleLookback{});
    MOD_DATA.RULE_LOOKBACK(1).var_link = 1;
    MOD_DATA.RULE_LOOKBACK(1).uses_variable = true;
    MOD_US_TIME::data().t_n = 5.5;
    // The look-back gets the simulation hour through the rules' clock, so t_n must be set before
    // this update; level 1 then gives 5.5.
    RULE_CLOCK_UPDATE();
    EXPECT_EQ(lookback_current_value(1), 5.5);
    EXPECT_GE(lookback_current_value(2), 1e38); // no such record: the missing value
    MOD_DATA.RULE_VAR.clear();
    MOD_DATA.RULE_LOOKBACK.clear();
}
