// Gate operation in time against hand answers: elevation control moving at its rates, a series
// taken at its dates, the precedence of the control kinds, target-flow searches against the
// closed-form opening of a free-flowing gate, the rule moves, a navigation dam's setting spread
// over its groups, and the structure fetch refreshing the open states.
#include "runtime/module_store.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/program_hooks.hpp"
#include "shell/stop_capture.hpp"
#include "structures/rule_settings.hpp"
#include "structures/rules.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr int DAM_NODE = 2;    // the structure
constexpr int STAGE_NODE = 3;  // a cross section whose stage controls the gates
constexpr int STAGE_POINT = 2; // its computation point
constexpr Real SILL = 100, TOP = 110;
const double ROOT_2G = std::sqrt(2 * 32.2);

class GateOperation : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        US_CLOCK::data().step_in_force = {0.25, 900}; // the step in force, unless a case sets one
        MOD_DATA.cur_prof = 1;
        MOD_DATA.NODE.assign(5, NodeRecord{});
        const int types[] = {NT::CROSS_SECTION, NT::INLINE, NT::CROSS_SECTION, NT::CROSS_SECTION,
                             NT::CROSS_SECTION};
        for (int k = 1; k <= 5; ++k) MOD_DATA.NODE(k).type = types[k - 1];
        MOD_PROFILE.gate.resize(1, GATE_GROUPS_MAX, 0);
        MOD_PROFILE.gate_int.resize(1, GATE_GROUPS_MAX, 1);
        MOD_CCOMP::store().Z_N.assign(3, 0);
        iw = std::make_unique<IwRecord>();
        iw->F.node = DAM_NODE;
    }
    void TearDown() override {
        MOD_DATA.NODE.clear();
        MOD_PROFILE.gate.resize(0, 0);
        MOD_PROFILE.gate_int.resize(0, 0);
        rt::reset_all_modules();
    }
    // N free-flowing vertical gate groups of width 10 ft, coefficient 0.6, sill at 100 ft, each
    // with a control record: maximum opening 5 ft, no rate limit unless set.
    void gates(int n) {
        iw->F.n_gate = n;
        auto& st = MOD_UN_STRUCT::store();
        st.group.assign(n, GateGroupRecord{});
        for (int m = 1; m <= n; ++m) {
            GateGroup& q = iw->F.gate(m);
            q.column = m;
            q.n_open = 1;
            q.width = 10;
            GATE_FIELD::gate_coefficient(q) = 0.6f;
            GATE_FIELD::orifice_coefficient(q) = 0.8f;
            GATE_FIELD::trunnion_exponent(q) = 0;
            GATE_FIELD::opening_exponent(q) = 1;
            GATE_FIELD::head_exponent(q) = 0.5f;
            GATE_FIELD::weir_coefficient(q) = 3.0f;
            q.derived_elev = SILL;
            q.ref_elev = TOP;
            q.full_opening = 10;
            q.top = TOP;
            GateGroupRecord& r = st.group(m);
            r.structure_node = DAM_NODE;
            r.structure_type = NT::INLINE;
            r.group_in_structure = m;
            r.opening = r.opening_prev = 1;
            r.max_opening = 5;
            r.min_opening = 0;
            r.opening_rate = r.closing_rate = 1e38f;
        }
    }
    GateGroupRecord& rec(int m) { return MOD_UN_STRUCT::store().group(m); }
    void stage(Real z) { MOD_CCOMP::store().Z_N(STAGE_POINT) = z; }
    // Elevation control of group 1 on the stage of STAGE_NODE.
    void elevation(Real open_level, Real close_level, Real rate) {
        GateGroupRecord& r = rec(1);
        r.elevation_control = true;
        r.open_level = open_level;
        r.close_level = close_level;
        r.opening_rate = r.closing_rate = rate;
        r.max_opening = 20;
        r.control_node = STAGE_NODE;
        r.control_point = STAGE_POINT;
        r.reverse = open_level < close_level;
    }
    Real operate(Real time, int iteration, Real dt_hours = 0.25f) {
        GateOperationState s;
        s.time = time;
        s.iteration = iteration;
        US_CLOCK::data().step_in_force = {dt_hours, static_cast<float>(dt_hours * 3600)};
        s.hw_energy = s.hw_stage = TOP;
        s.tw_energy = s.tw_stage = 95;
        Real lowest = 0;
        UN_GATE_OPEN(false, s, gated_structure(*iw), lowest);
        return lowest;
    }
    // The start-of-step copy.
    void next_step() {
        for (GateGroupRecord& g : MOD_UN_STRUCT::store().group) g.opening_prev = g.opening;
    }
    // Free flow of one gate group at opening o under the head of `operate`.
    static double free_flow(double o) { return ROOT_2G * 0.6 * 10 * o * std::sqrt(TOP - SILL); }
    std::unique_ptr<IwRecord> iw;
};

TEST_F(GateOperation, ElevationControlMovesAtItsRatesWithinTheLimits) {
    struct Case {
        const char* what;
        Real open_level, close_level, stage, start, rate, dt, expected;
    } cases[] = {
        // 0.5 ft/min over 0.25 h moves the gate 7.5 ft
        {"opens above the open level", 104, 102, 105, 1, 0.5f, 0.25f, 8.5f},
        {"opens at exactly the open level", 104, 102, 104, 1, 0.5f, 0.25f, 8.5f},
        {"capped at the maximum opening", 104, 102, 105, 15, 0.5f, 0.25f, 20},
        {"closes at exactly the close level", 104, 102, 102, 10, 0.5f, 0.25f, 2.5f},
        {"closes no further than the minimum", 104, 102, 101, 5, 0.5f, 0.25f, 0},
        {"holds between the levels", 104, 102, 103, 6, 0.5f, 0.25f, 6},
        // reverse sense: opens at or below the open level
        {"reverse opens at the low level", 102, 104, 102, 1, 0.5f, 0.25f, 8.5f},
        {"reverse closes at the high level", 102, 104, 104.5f, 10, 0.5f, 0.25f, 2.5f},
        {"a shorter step moves less", 104, 102, 105, 1, 0.5f, 0.1f, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        gates(1);
        elevation(c.open_level, c.close_level, c.rate);
        rec(1).opening = rec(1).opening_prev = c.start;
        stage(c.stage);
        operate(1.0f, 0, c.dt);
        EXPECT_NEAR(rec(1).opening, c.expected, 1e-5) << c.what;
        EXPECT_NEAR(iw->F.gate(1).opening, c.expected, 1e-5) << c.what;
        EXPECT_NEAR(MOD_PROFILE.gate(1, 1), c.expected, 1e-5) << c.what << " (gate table)";
        EXPECT_TRUE(bool(rec(1).elevation_this_step)) << c.what;
    }
}

TEST_F(GateOperation, ElevationControlOpensStepByStepAndHoldsWithinAStep) {
    gates(1);
    elevation(104, 102, 0.5f);
    rec(1).opening = rec(1).opening_prev = 0;
    stage(106);
    // 7.5 ft a step up to the 20-ft maximum; later iterations of a step leave it
    const Real expected[] = {7.5f, 15, 20, 20};
    for (int step = 0; step < 4; ++step) {
        operate(0.25f * step, 0);
        operate(0.25f * step, 1);
        operate(0.25f * step, 2);
        EXPECT_FLOAT_EQ(rec(1).opening, expected[step]) << "step " << step;
        next_step();
    }
    // the stage falls to the close level: back down 7.5 ft in one step
    stage(102);
    operate(1.0f, 0);
    EXPECT_FLOAT_EQ(rec(1).opening, 12.5f);
}

TEST_F(GateOperation, ASeriesIsFollowedExactlyAtItsDates) {
    gates(1);
    GateGroupRecord& r = rec(1);
    MOD_UN_DATA.gate.assign(1, GateBoundaryRecord{});
    GateBoundaryRecord& g = MOD_UN_DATA.gate(1);
    const double t[] = {0, 1, 2.5, 4};
    const double o[] = {0.5, 3.25, 1.75, 4.5};
    g.time.assign(4, 0);
    g.opening.assign(4, 0);
    for (int k = 1; k <= 4; ++k) g.time(k) = t[k - 1], g.opening(k) = o[k - 1];
    g.n = 4;
    g.cursor = 2;
    r.series = 1;
    r.time_series = true;
    // at its dates exactly; between two dates (1.75 h) the straight line between them
    const Real when[] = {0, 1, 1.75f, 2.5f, 4};
    const R4 value[] = {0.5f, 3.25f, 2.5f, 1.75f, 4.5f};
    for (int k = 0; k < 5; ++k) {
        HYDRO_UPDATE(when[k]);
        operate(when[k], 0);
        EXPECT_EQ(r.opening, value[k]) << "at " << when[k] << " h";
        EXPECT_EQ(iw->F.gate(1).opening, static_cast<Real>(value[k]));
        // later iterations of the step keep the step's value
        MOD_UN_DATA.gate(1).cur_opening = 9;
        operate(when[k], 1);
        EXPECT_EQ(r.opening, value[k]);
        next_step();
    }
}

TEST_F(GateOperation, PrecedenceOfTheControlKinds) {
    struct Case {
        const char* what;
        bool keep, rules;
        Real time;
        int iteration;
        bool series, elevation;
        Real expected;
    } cases[] = {
        // the series says 3, elevation control (stage above the open level) adds 0.5 x 60 x 0.1
        {"keep switch: the stored opening", true, true, 1, 0, true, true, 1},
        {"rules replace series and elevation control", false, true, 1, 0, true, true, 2},
        {"before the first step: the initial opening", false, false, -99999.0f, 0, true, true, 1},
        {"series at iteration 0", false, false, 1, 0, true, false, 3},
        {"series only at iteration 0", false, false, 1, 1, true, false, 1},
        {"series then elevation control", false, false, 1, 0, true, true, 6},
        {"elevation control alone", false, false, 1, 0, false, true, 4},
        {"elevation control only at iteration 0", false, false, 1, 1, false, true, 1},
        {"time slices start at 0", false, false, 0, 0, false, true, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        gates(1);
        GateGroupRecord& r = rec(1);
        elevation(104, 102, 0.5f);
        r.elevation_control = c.elevation;
        r.opening = r.opening_prev = 1;
        stage(105);
        MOD_UN_DATA.gate.assign(1, GateBoundaryRecord{});
        MOD_UN_DATA.gate(1).cur_opening = 3;
        r.series = 1;
        r.time_series = c.series;
        // the rule asks for an opening of 2
        r.rule_opening = 2;
        r.rule_opening_set = true;
        GateOperationState s;
        s.time = c.time;
        s.iteration = c.iteration;
        US_CLOCK::data().step_in_force = {0.1, 360};
        Real o = 0;
        UN_GATE_OPEN_CON(c.keep, s, r, c.rules, o);
        EXPECT_FLOAT_EQ(o, c.expected) << c.what;
        EXPECT_FLOAT_EQ(r.opening, c.expected) << c.what;
    }
}

TEST_F(GateOperation, RulesMoveTowardsTheirOpeningAtTheRatesOverLaterSteps) {
    gates(1);
    GateGroupRecord& r = rec(1);
    r.opening = r.opening_prev = 0;
    r.opening_rate = 0.2f; // 0.2 x 60 x 0.25 = 3 ft a step
    r.closing_rate = 1e38f;
    r.max_opening = 5;
    r.rule_opening = 8; // limited to the maximum
    r.rule_opening_set = true;
    UN_GATE_OPEN_CON_RULE(0, r);
    EXPECT_FLOAT_EQ(r.desired_opening, 5);
    EXPECT_FLOAT_EQ(r.opening, 3);
    EXPECT_TRUE(bool(r.moving));
    // the rule no longer sets an opening: the move goes on until it arrives
    r.rule_opening_set = false;
    UN_GATE_OPEN_CON_RULE(1, r); // not at a later iteration
    EXPECT_FLOAT_EQ(r.opening, 3);
    next_step();
    UN_GATE_OPEN_CON_RULE(0, r);
    EXPECT_FLOAT_EQ(r.opening, 5);
    EXPECT_FALSE(bool(r.moving));
    // closing without a rate limit is at once
    next_step();
    r.rule_opening = 0.5f;
    r.rule_opening_set = true;
    UN_GATE_OPEN_CON_RULE(0, r);
    EXPECT_FLOAT_EQ(r.opening, 0.5f);
    // a desired flow turns target-flow control on and off
    r.rule_flow_touched = true;
    r.rule_flow_on = true;
    r.rule_flow = 321;
    UN_GATE_OPEN_CON_RULE(0, r);
    EXPECT_TRUE(bool(r.target_on));
    EXPECT_FLOAT_EQ(r.target_flow, 321);
    r.rule_flow_on = false;
    r.rule_flow_off = true;
    UN_GATE_OPEN_CON_RULE(0, r);
    EXPECT_FALSE(bool(r.target_on));
}

// A gate under rules still moving towards an earlier desired opening is moved by the rules at
// the step's first iteration, and a desired-flow search of the same step then asks for a new
// opening: together they move the gate by no more than one rate step from where the step
// started (1 ft, 0.1 ft/min over 0.25 h: 1.5 ft), whichever way the search sends it. Operating
// the gates again in the same step moves them no further.
TEST_F(GateOperation, AStepMovesARuledGateOneRateStepHoweverManyMovesItMakes) {
    struct Case {
        const char* what;
        Real searched, expected;
    } cases[] = {
        {"the search asks for the same opening", 5, 2.5f},
        {"the search asks for more than a rate step", 4.5f, 2.5f},
        {"the search asks for less than the rule's move", 2, 2},
        {"the search asks to close", 0, 0},
        {"the search asks for the start opening", 1, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        gates(1);
        GateGroupRecord& r = rec(1);
        r.opening = r.opening_prev = 1;
        r.opening_rate = r.closing_rate = 0.1f;
        r.desired_opening = 5; // asked for in an earlier step, not reached
        r.moving = true;
        iw->F.rule_controlled = true;
        operate(1.0f, 0);
        EXPECT_FLOAT_EQ(r.opening, 2.5f) << c.what << ": the rules' own move";
        r.desired_opening = c.searched;
        GATE_CON_DESIRED_OPEN_ADJ(r);
        EXPECT_FLOAT_EQ(r.opening, c.expected) << c.what;
        operate(1.0f, 0);
        EXPECT_FLOAT_EQ(r.opening, c.expected) << c.what << ": operated again";
    }
}

TEST_F(GateOperation, DesiredOpeningWithinRatesAndLimits) {
    struct Case {
        Real start, desired, open_rate, close_rate, expected;
    } cases[] = {
        {1, 4, 1e38f, 1e38f, 4},  {1, 4, 0.1f, 0.1f, 2.5f}, // 0.1 x 60 x 0.25 = 1.5
        {4, 1, 0.1f, 0.1f, 2.5f}, {4, 1, 0.1f, 1e38f, 1},
        {1, 9, 1e38f, 1e38f, 5},  {1, -2, 1e38f, 1e38f, 0.5f}, // raised to the minimum
        {2, 2, 0.1f, 0.1f, 2},
    };
    for (const Case& c : cases) {
        GateGroupRecord r;
        r.opening = r.opening_prev = c.start;
        r.desired_opening = c.desired;
        r.opening_rate = c.open_rate;
        r.closing_rate = c.close_rate;
        r.max_opening = 5;
        r.min_opening = 0.5f;
        GATE_CON_DESIRED_OPEN_ADJ(r);
        EXPECT_FLOAT_EQ(r.opening, c.expected) << c.start << " -> " << c.desired;
        EXPECT_EQ(bool(r.moving), r.desired_opening != r.opening);
    }
}

TEST_F(GateOperation, TargetFlowGatePassesItsFlowWithinTheTolerance) {
    for (const double target : {150.0, 600.0, 700.0}) {
        SetUp();
        gates(2);
        GateGroupRecord& r = rec(1);
        r.target_on = true;
        r.target_mode = true;
        r.target_flow = static_cast<R4>(target);
        r.flow_tolerance = 0.01f;
        r.opening = r.opening_prev = 1;
        operate(1.0f, 0);
        const double o_star = target / free_flow(1.0); // closed form: Q is linear in o
        const double q = free_flow(r.opening);
        EXPECT_LE(std::abs(q - target) / target, 0.01) << target;
        EXPECT_NEAR(r.opening, o_star, 0.01 * o_star) << target;
        EXPECT_FLOAT_EQ(iw->F.gate(1).opening, r.opening);
        // the second group keeps its own opening
        EXPECT_FLOAT_EQ(iw->F.gate(2).opening, 1);
        // a later iteration does not search again
        const Real o = r.opening;
        r.target_flow = static_cast<R4>(target / 2);
        operate(1.0f, 1);
        EXPECT_EQ(r.opening, o);
    }
}

TEST_F(GateOperation, RateLimitedAndUnreachableTargets) {
    gates(1);
    GateGroupRecord& r = rec(1);
    r.target_on = r.target_mode = true;
    r.opening = r.opening_prev = 1;
    r.opening_rate = 0.04f; // 0.6 ft in a 0.25-h step
    r.target_flow = 600;
    operate(1.0f, 0);
    // the closed-form opening is 3.94 ft: one rate step towards it
    EXPECT_NEAR(r.opening, 1.6f, 1e-5);
    EXPECT_TRUE(bool(r.moving));
    // more than the fully open gate passes: towards the maximum, not left where it was
    next_step();
    r.opening_rate = 1e38f;
    r.target_flow = 5000;
    operate(1.25f, 0);
    EXPECT_FLOAT_EQ(r.opening, 5);
    // less than the closed gate passes: to the minimum
    next_step();
    r.min_opening = 0.25f;
    r.target_flow = 1;
    operate(1.5f, 0);
    EXPECT_FLOAT_EQ(r.opening, 0.25f);
}

// The water running back through the gate, with the tailwater above the headwater as a lateral
// structure hands them, or with the sides already swapped by an inline structure whose flow runs
// upstream: no opening passes the positive target, and the gate closes (within its closing
// rate) to let the least water back; opened, it would let the most back.
TEST_F(GateOperation, ATargetFlowClosesAGateThroughWhichTheWaterRunsBack) {
    struct Case {
        const char* what;
        Real tw;
        bool forward;
        Real rate; // ft/min
        double expected;
    } cases[] = {
        {"running forward, for comparison", 95, true, 1e38f, 600 / free_flow(1)},
        {"tailwater 2 ft above the headwater", 112, true, 1e38f, 0},
        {"... closing at 0.04 ft/min for 15 min", 112, true, 0.04f, 0.4},
        {"sides swapped: the flow runs upstream", 95, false, 1e38f, 0},
        {"... closing at 0.04 ft/min for 15 min", 95, false, 0.04f, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        gates(1);
        GateGroupRecord& r = rec(1);
        r.target_on = r.target_mode = true;
        r.target_flow = 600;
        r.flow_tolerance = 0.01f;
        r.opening_rate = r.closing_rate = c.rate;
        GateOperationState s;
        s.time = 1;
        US_CLOCK::data().step_in_force = {0.25, 900};
        s.hw_energy = s.hw_stage = TOP;
        s.tw_energy = s.tw_stage = c.tw;
        s.forward = c.forward;
        Real lowest = 0;
        UN_GATE_OPEN(false, s, gated_structure(*iw), lowest);
        EXPECT_NEAR(r.opening, c.expected, 0.01 * c.expected + 1e-5);
        EXPECT_FLOAT_EQ(iw->F.gate(1).opening, r.opening);
    }
}

TEST_F(GateOperation, NavigationSettingSpreadOverTheGroups) {
    gates(4);
    for (int m = 1; m <= 4; ++m) {
        rec(m).max_opening = 4 + m; // 5, 6, 7, 8
        rec(m).min_opening = 0;
    }
    rec(4).min_opening = 0.5f;
    Real lowest = 0;
    UN_GATE_OPEN_GET(2.5f, gated_structure(*iw), lowest);
    const Real expected[] = {5, 6, 3.5f, 0.5f};
    for (int m = 1; m <= 4; ++m) {
        EXPECT_FLOAT_EQ(iw->F.gate(m).opening, expected[m - 1]) << "group " << m;
        EXPECT_FLOAT_EQ(rec(m).opening, expected[m - 1]) << "group " << m;
        EXPECT_TRUE(bool(iw->F.gate(m).active));
    }
    EXPECT_FLOAT_EQ(lowest, SILL);
    // an overflow group hangs its edge from the top; a closed setting opens nothing
    for (int m = 1; m <= 4; ++m) iw->F.gate(m).mode_derived = true;
    UN_GATE_OPEN_GET(1.5f, gated_structure(*iw), lowest);
    EXPECT_FLOAT_EQ(iw->F.gate(2).derived_elev, TOP - 3);
    EXPECT_FLOAT_EQ(lowest, TOP - 5);
    rec(4).min_opening = 0;
    UN_GATE_OPEN_GET(0, gated_structure(*iw), lowest);
    EXPECT_EQ(lowest, UNSET);
    for (int m = 1; m <= 4; ++m) EXPECT_FALSE(bool(iw->F.gate(m).active));
}

TEST_F(GateOperation, TheFetchRefreshesOpenStatesWithoutMovingTheGates) {
    gates(2);
    MOD_DATA.IW_DATA.assign(1, IwRecord{});
    MOD_DATA.IW_DATA(1) = *iw;
    MOD_DATA.IW_DATA(1).F.gate(1).mode_derived = true;
    MOD_DATA.WEIR_DATA.assign(1, WeirRecord{});
    MOD_DATA.IW_DATA(1).F.weir = 1;
    MOD_DATA.job.set_l(JC::FLOW_FILE, true);
    MOD_DATA.job.set_l(JC::UNSTEADY_READING, true);
    install_gate_operation_hooks();
    rec(1).opening = 2;
    rec(2).opening = 0; // closed
    stage(200);
    elevation(104, 102, 0.5f); // would open, but the fetch keeps the openings
    auto out = std::make_unique<IwRecord>();
    WeirRecord weir;
    MD_IN_W(1, *out, weir);
    EXPECT_FLOAT_EQ(out->F.gate(1).opening, 2);
    EXPECT_FLOAT_EQ(rec(1).opening, 2);
    EXPECT_TRUE(bool(out->F.gate(1).active));
    EXPECT_FLOAT_EQ(out->F.gate(1).derived_elev, TOP - 2);
    EXPECT_FALSE(bool(out->F.gate(2).active));
    EXPECT_FLOAT_EQ(out->F.hook_result, TOP - 2);
    EXPECT_FLOAT_EQ(out->F.lowest_derived, TOP - 2);
    EXPECT_TRUE(bool(out->F.hook_flag));
}

TEST_F(GateOperation, GatesFoundOnlyAtInlineStructuresWithGroups) {
    MOD_DATA.IW_DATA.assign(2, IwRecord{});
    MOD_DATA.IW_DATA(1).F.n_gate = 2;
    MOD_DATA.NODE(DAM_NODE).kind_index = 1;
    MOD_DATA.NODE(4).type = NT::CONN_INLINE;
    MOD_DATA.NODE(4).kind_index = 2; // no gate groups
    ALLOC_IBC(3, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 3;
    ib.IBC_REC(1).NODE = DAM_NODE;
    ib.IBC_REC(2).NODE = 4;
    ib.IBC_REC(3).NODE = 1; // a cross section
    EXPECT_TRUE(GATE_OP_FOUND(1));
    EXPECT_FALSE(GATE_OP_FOUND(2));
    EXPECT_FALSE(GATE_OP_FOUND(3));
    EXPECT_FALSE(GATE_OP_FOUND(4));
}

// A rule run's gate values reach the group's control record through the rule interpreter's
// hook: the desired flow given with a value turns target flow on and the next step's first
// iteration takes it; a desired opening moves the gate within its rate; a later run that
// touches nothing leaves the records as they are.
TEST_F(GateOperation, RuleValuesReachTheControlRecords) {
    gates(2);
    install_gate_operation_hooks();
    MOD_DATA.IW_DATA.assign(1, IwRecord{});
    MOD_DATA.IW_DATA(1).F.node = DAM_NODE;
    iw->F.rule_controlled = true;
    RuleCon rc;
    rc.F.is_inline = true;
    rc.F.structure = 1;
    rc.F.n_gate = 2;
    auto set = [&](int g, int v, Real value) {
        rc.R(RCS::r_gate(g, v)) = value;
        rc.F.gate(RCS::GW_SWITCH + v - 1, g) = -1;
        rc.W(RCS::w_gate_set(g)) = -1;
    };
    set(1, RCS::G_DESIRED, 400);
    rc.F.gate(RCS::GW_GIVEN, 1) = -1;
    set(2, RCS::G_OPENING, 4);
    set(2, RCS::G_OPEN_RATE, 0.1f); // ft per minute
    JobControl job;
    R_CON_PUT(job, rc);
    EXPECT_TRUE(bool(rec(1).rule_flow_touched));
    EXPECT_TRUE(bool(rec(1).rule_flow_on));
    EXPECT_EQ(rec(1).rule_flow, 400);
    EXPECT_FALSE(bool(rec(1).rule_opening_set));
    EXPECT_TRUE(bool(rec(2).rule_opening_set));
    EXPECT_EQ(rec(2).rule_opening, 4);
    EXPECT_EQ(rec(2).opening_rate, 0.1f);

    next_step();
    operate(1, 0);
    // Group 1 searches the opening that passes 400 cfs; group 2 opens 0.1 x 60 x 0.25 = 1.5 ft
    // from its foot towards 4 ft.
    EXPECT_TRUE(bool(rec(1).target_on));
    EXPECT_NEAR(free_flow(rec(1).opening), 400, 400 * rec(1).flow_tolerance);
    EXPECT_NEAR(rec(2).opening, 2.5, 1e-5);
    EXPECT_TRUE(bool(rec(2).moving));
    // Later iterations of the step keep the openings.
    const Real a = rec(1).opening;
    operate(1, 1);
    EXPECT_EQ(rec(1).opening, a);
    EXPECT_NEAR(rec(2).opening, 2.5, 1e-5);
    // A rule that turns the desired flow off (a row without a value).
    rc.F.gate(RCS::GW_GIVEN, 1) = 0;
    rc.F.gate(RCS::GW_PLAIN, 1) = -1;
    R_CON_PUT(job, rc);
    next_step();
    operate(2, 0);
    EXPECT_FALSE(bool(rec(1).target_on));
    EXPECT_EQ(rec(1).opening, a);
    EXPECT_NEAR(rec(2).opening, 4, 1e-5);
}

} // namespace
