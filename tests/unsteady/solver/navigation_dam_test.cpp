// Navigation dams against hand answers: the opening and closing passes of the setting, the first
// scheduled decision from a clock time, the target rule and its uses, and a pool under a slowly
// rising inflow kept within its band by a dam that never moves faster than its rates.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/navigation_dams.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int POOL_NODE = 1, DAM_NODE = 2;
constexpr Real SILL = 90;

class NavigationDam : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        MOD_DATA.cur_prof = 1;
        MOD_DATA.NODE.assign(3, NodeRecord{});
        for (int k = 1; k <= 3; ++k) MOD_DATA.NODE(k).type = NT::CROSS_SECTION;
        MOD_DATA.NODE(DAM_NODE).type = NT::INLINE;
        MOD_PROFILE.gate.resize(1, GATE_GROUPS_MAX, 0);
        MOD_PROFILE.gate_int.resize(1, GATE_GROUPS_MAX, 1);
        auto& kiro = MOD_KIRO::store();
        kiro.NODE_XS.assign(3, 0);
        kiro.NODE_XS(POOL_NODE) = 1;
        kiro.NODE_XS(3) = 2;
        auto& c = MOD_CCOMP::store();
        for (auto* v : {&c.Z_N, &c.DZ, &c.Q_N, &c.DQ}) v->assign(2, 0);
        c.NXS = 2;
        MOD_UN_SETTINGS::store().theta = 1;
        iw = std::make_unique<IwRecord>();
        iw->F.node = DAM_NODE;
    }
    void TearDown() override {
        MOD_DATA.NODE.clear();
        MOD_PROFILE.gate.resize(0, 0);
        MOD_PROFILE.gate_int.resize(0, 0);
        rt::reset_all_modules();
    }
    // N gate groups with maximum opening M (ft) and rates R (ft/min).
    void groups(int n, Real M, Real R) {
        iw->F.n_gate = n;
        auto& st = MOD_UN_STRUCT::store();
        st.group.assign(n, GateGroupRecord{});
        for (int m = 1; m <= n; ++m) {
            GateGroup& q = iw->F.gate(m);
            q.column = m;
            q.n_open = 1;
            q.derived_elev = SILL;
            GateGroupRecord& r = st.group(m);
            r.structure_node = DAM_NODE;
            r.group_in_structure = m;
            r.max_opening = M;
            r.opening_rate = r.closing_rate = R;
        }
    }
    // One dam at DAM_NODE in pool mode with parameter set P.
    NavDamRecord& dam(const Real (&P)[NAV_PARAMETERS], Real max_setting) {
        auto& st = MOD_UN_STRUCT::store();
        st.dam.assign(1, NavDamRecord{});
        NavDamRecord& d = st.dam(1);
        d.node = DAM_NODE;
        d.attached = true;
        d.n_control = d.n_sets = 1;
        d.control.assign(1, NavControlEntry{});
        for (int k = 0; k < 9; ++k) d.control(1).a(k + 1) = static_cast<R4>(P[k]);
        for (int k = 9; k < NAV_PARAMETERS; ++k) d.control(1).b(k - 8) = static_cast<R4>(P[k]);
        d.pool_mode = true;
        d.max_setting = static_cast<R4>(max_setting);
        d.min_setting = 0;
        d.init_request = true;
        d.n_hinge_points = -1;
        return d;
    }
    std::unique_ptr<IwRecord> iw;
};

TEST_F(NavigationDam, OpeningAndClosingPassesOfTheSetting) {
    // three groups, 1 ft/min over a 10-ft maximum opening, 60-s step: 0.1 group a step
    groups(3, 10, 1);
    struct Case {
        Real g, opening, closing;
    } cases[] = {
        {2.0f, 2.1f, 1.9f},
        {1.95f, 2.1f, 1.85f}, // group 2 fills, group 3 gets a whole step of its own
        {0, 0.1f, 0},         // closed stays closed
        {3.0f, 3.0f, 2.9f},   // fully open cannot open further
        {0.05f, 0.15f, 0},
    };
    for (const Case& c : cases) {
        Real up = 0, down = 0;
        nav_step_settings(c.g, gated_structure(*iw), 60, up, down);
        EXPECT_NEAR(up, c.opening, 1e-5) << c.g;
        EXPECT_NEAR(down, c.closing, 1e-5) << c.g;
    }
    // a group without a maximum opening stops the pass there
    MOD_UN_STRUCT::store().group(3).max_opening = 0;
    Real up = 0, down = 0;
    nav_step_settings(1.95f, gated_structure(*iw), 60, up, down);
    EXPECT_NEAR(up, 2.0f, 1e-5);
}

TEST_F(NavigationDam, FirstScheduledDecisionFromItsClockTime) {
    groups(2, 10, 1);
    const Real P[NAV_PARAMETERS] = {};
    struct Case {
        double clock;
        Real hhmm, interval, first;
    } cases[] = {
        {7.5, 830, 2, 1.0f}, {10.0, 830, 2, 0.5f}, {8.5, 830, 2, 2.0f}, {0.0, 2345, 6, 5.75f}};
    for (const Case& c : cases) {
        NavDamRecord& d = dam(P, 2);
        d.scheduled = true;
        d.next_decision = c.hhmm;
        d.decision_interval = c.interval;
        d.check_interval = 0.5f;
        US_CLOCK::data().current.time_of_day = c.clock;
        GateOperationState s;
        s.time = GATE_TIME_BEFORE_FIRST_STEP;
        Real lowest = 0;
        UN_NAV_GO(s, DAM_NODE, *iw, lowest, d);
        EXPECT_FLOAT_EQ(d.next_decision, c.first) << c.hhmm << " at " << c.clock;
        EXPECT_FLOAT_EQ(d.next_check, 0.5f);
        EXPECT_TRUE(bool(d.decision));
        // the next call clears the mark of the first search
        UN_NAV_GO(s, DAM_NODE, *iw, lowest, d);
        EXPECT_FALSE(bool(d.decision));
    }
}

// The dam reads the sections of its pool, hinge point and reference-flow nodes; one of them
// without a section is no state a dam can be run in.
TEST_F(NavigationDam, ANodeItReadsWithoutASectionStopsTheRun) {
    groups(2, 10, 1);
    const Real P[NAV_PARAMETERS] = {};
    const std::string of_dam = " of the navigation dam at node " + std::to_string(DAM_NODE) + ".";
    struct Case {
        int hinge, reference;
        std::vector<std::string> stop;
    } cases[] = {
        {3, POOL_NODE, {}},
        {DAM_NODE,
         0,
         {"Node 2 is not a cross section of the unsteady network,",
          "and it is the hinge point" + of_dam}},
        {3,
         7,
         {"Node 7 is not a node of the property tables (they map 3 nodes),",
          "and it is a reference-flow node" + of_dam}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hinge " + std::to_string(c.hinge));
        NavDamRecord& d = dam(P, 2);
        d.n_sets = 2;
        d.hinge_node = c.hinge;
        d.pool_mode = false;
        d.n_list = c.reference > 0 ? 1 : 0;
        d.list(1) = c.reference;
        GateOperationState s;
        s.time = 0;
        s.iteration = 0;
        Real lowest = 0;
        EXPECT_EQ(shell_test::fatal_lines([&] { UN_NAV_GO(s, DAM_NODE, *iw, lowest, d); }), c.stop);
    }
}

TEST_F(NavigationDam, TargetRuleAndItsUses) {
    const Real P[NAV_PARAMETERS] = {120, 115,  112,  110,  108,  106,  104, 102,
                                    100, 5000, 1.2f, 1.1f, 0.8f, 0.9f, 500};
    struct Case {
        const char* what;
        NavTargetUse use;
        NavTargetInputs in;
        double expected;
    } cases[] = {
        // middle band: the line from the larger flow at P3 to the smaller at P5
        {"middle", NavTargetUse::HINGE, {108, 108, 108, 1000, 2000}, 1500},
        {"middle, pool use", NavTargetUse::POOL, {109, 109, 109, 1000, 2000, 0, 9999}, 1500},
        {"middle, falling forecast", NavTargetUse::HINGE, {108, 105, 108, 1000, 2000}, 1000},
        {"middle, low forecast", NavTargetUse::HINGE, {108, 103, 108, 1000, 2000}, 800},
        // low band
        {"low, first", NavTargetUse::HINGE, {105, 105, 105, 1000, 2000}, 900},
        {"low, second", NavTargetUse::HINGE, {103, 103, 103, 1000, 2000}, 850},
        {"low, third", NavTargetUse::HINGE, {101, 101, 101, 1000, 2000}, 725},
        {"lowest", NavTargetUse::HINGE, {99, 99, 99, 1000, 2000}, 571.68},
        {"reserve maximum towards the reference",
         NavTargetUse::RESERVE_MAX,
         {105, 105, 105, 1000, 2000, 600},
         720},
        // high band
        {"high", NavTargetUse::HINGE, {111, 111, 110, 1000, 2000}, 2200},
        {"high, forecast not above P3",
         NavTargetUse::HINGE,
         {111, 109, 110, 1000, 2000},
         2000 * std::sqrt(1.1)},
        {"high, between P2 and P1", NavTargetUse::HINGE, {113, 113, 110, 1000, 2000}, 2320},
        {"high, between P1 and P0", NavTargetUse::HINGE, {117, 117, 110, 1000, 2000}, 2816},
        {"above the open-river level", NavTargetUse::HINGE, {121, 121, 110, 1000, 2000}, 3.4e38},
        {"high, pool use, limited", NavTargetUse::POOL, {111, 109, 110, 1000, 2000, 0, 1500}, 1800},
        {"high, pool switch", NavTargetUse::POOL, {111, 109, 110, 1000, 2000, 0, 1500, true}, 2000},
        {"reserve minimum towards the reference",
         NavTargetUse::RESERVE_MIN,
         {111, 111, 110, 1000, 2000, 3000},
         2750},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(nav_target(P, c.in, c.use), c.expected, 1e-3 * std::abs(c.expected)) << c.what;
}

// A pool of 5e6 square feet behind four gate groups (free gate flow 6 x opening x sqrt(2 g H)
// per group over a sill at 90 ft), in pool mode with the band 104 to 112 ft, under an inflow
// rising from 1000 to 3000 cfs over two days in 5-minute steps.
TEST_F(NavigationDam, PoolStaysInItsBandUnderASlowlyRisingInflow) {
    constexpr int GROUPS = 4;
    constexpr Real M = 5, RATE = 0.05f; // 0.05 ft/min: 0.05 group a 5-minute step
    groups(GROUPS, M, RATE);
    const Real P[NAV_PARAMETERS] = {125, 120,  112,  110,   108,  106,   104, 102,
                                    100, 1e9f, 1.1f, 1.05f, 0.9f, 0.95f, 0};
    NavDamRecord& d = dam(P, GROUPS);
    d.n_list = 1;
    d.list(1) = POOL_NODE; // the reference flow is the pool inflow
    d.setting = 1;
    const double area = 5e6, dt = 300;
    double pool = 108, inflow = 1000;
    auto& c = MOD_CCOMP::store();
    auto gate_flow = [&](Real g, Real E) {
        // spread the setting and add the groups' free flows
        Real lowest = 0;
        UN_GATE_OPEN_GET(g, gated_structure(*iw), lowest);
        double q = 0;
        for (int m = 1; m <= GROUPS; ++m)
            q +=
                6.0 * iw->F.gate(m).opening * std::sqrt(2 * 32.2 * std::max(0.0, double(E) - SILL));
        return static_cast<Real>(q);
    };
    const NavFlowAt flow_at = gate_flow;
    const double step = RATE * dt / 60;
    double low = pool, high = pool, largest_move = 0;
    Real time = GATE_TIME_BEFORE_FIRST_STEP;
    for (int n = 0; n < 576; ++n) {
        inflow = 1000 + 2000.0 * n / 576;
        c.Z_N(1) = static_cast<Real>(pool);
        c.Q_N(1) = static_cast<Real>(inflow);
        Real before[GROUPS + 1] = {};
        for (int m = 1; m <= GROUPS; ++m) before[m] = iw->F.gate(m).opening;
        GateOperationState s;
        s.time = time;
        s.iteration = 0;
        US_CLOCK::data().step_in_force = {dt / 3600, static_cast<float>(dt)};
        s.hw_energy = s.hw_stage = static_cast<Real>(pool);
        Real lowest = 0;
        UN_NAV_GO(s, DAM_NODE, *iw, lowest, d);
        const Real Q = nav_dam_structure_flow(s, d, flow_at);
        // later iterations see the same state: no further move
        GateOperationState later = s;
        later.iteration = 1;
        UN_NAV_GO(later, DAM_NODE, *iw, lowest, d);
        nav_dam_structure_flow(later, d, flow_at);
        // every group moves within its own rate: at most 0.05 ft/min x 5 min = 0.25 ft
        gate_flow(d.setting, static_cast<Real>(pool));
        for (int m = 1; m <= GROUPS && n > 0; ++m)
            largest_move =
                std::max(largest_move, std::abs(double(iw->F.gate(m).opening) - double(before[m])));
        pool += (inflow - gate_flow(d.setting, static_cast<Real>(pool))) * dt / area;
        if (n == 0) {
            EXPECT_NEAR(Q, inflow, 0.01 * inflow) << "the first search passes the inflow";
        }
        low = std::min(low, pool);
        high = std::max(high, pool);
        time = static_cast<Real>((n + 1) * dt / 3600);
    }
    // the dam acts at the band's levels, so the pool passes a level by what the rate-limited
    // gates let through before they catch up
    EXPECT_GE(low, 104 - 0.25) << "the pool stays above its lower level";
    EXPECT_LE(high, 112 + 0.25) << "and below its upper level";
    EXPECT_LE(largest_move, step + 1e-4) << "one rate step at most";
    EXPECT_GT(d.setting, 1.5f) << "the gates opened as the inflow rose";
}

} // namespace
