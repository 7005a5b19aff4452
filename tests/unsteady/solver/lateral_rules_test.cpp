// Operation rules setting the gates of a lateral structure, against the closed-form opening of a
// free sluice (Q = 8.021727 Cs W a sqrt(h), linear in the opening): one group for its desired
// flow, all groups for a desired total, unreachable targets at the limits, rate-limited moves,
// and gates through which the water runs back.
#include "runtime/module_store.hpp"
#include "shell/model/gated_fields.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"
#include "structures/lateral_components.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/rule_settings.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/lateral_structures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int NODE = 4;
constexpr Real SILL = 100, HEADWATER = 110, TAILWATER = 95;
// Free sluice flow per foot of opening: 8.021727 x 0.6 x 10 ft x sqrt(10 ft).
const double PER_FOOT = 8.021727 * 0.6 * 10 * std::sqrt(10.0);

struct Case {
    const char* what;
    // The rules: desired flow of group 1 (0: none), desired total flow (0: none), additional.
    double group_1 = 0, total = 0, additional = 0;
    double rate = 1e38;          // opening and closing rate of both groups, ft/min
    double min_2 = 0;            // minimum opening of group 2
    double opening_1, opening_2; // expected, ft (negative: searched, see flow)
    double flow = 0;             // the structure's gate flow then (0: not checked)
    double tailwater = TAILWATER;
};

class LateralRules : public ::testing::Test {
protected:
    std::unique_ptr<LwRecord> rec = std::make_unique<LwRecord>();
    std::unique_ptr<LwWork> w = std::make_unique<LwWork>();
    LateralResult res{};
    RuleCon* rc = nullptr;

    void SetUp() override {
        rt::reset_all_modules();
        US_CLOCK::data().step_in_force = {0.25, 900};
        LwRecord& r = *rec;
        r.F.node = NODE;
        // One segment from station 0 to 100 under a crest too high to pass water.
        r.W(LW::W_WORK_N) = 2;
        r.R(LW::R_WORK_STA) = 0;
        r.R(LW::R_WORK_STA + 1) = 100;
        r.R(LW::R_WORK_ELEV) = r.R(LW::R_WORK_ELEV + 1) = 130;
        r.W(LW::W_SEGMENT_N) = 2;
        r.R(LW::R_SEGMENT) = 0;
        r.R(LW::R_SEGMENT + 1) = 100;
        r.W(LW::W_SEG_HW_CODE) = r.W(LW::W_SEG_HW_CODE + 1) = 1;
        r.W(LW::W_SEG_TW_CODE) = r.W(LW::W_SEG_TW_CODE + 1) = 1;
        r.W(LW::W_GATE_SWITCH) = -1;
        r.W(LW::W_RULE_CONTROLLED) = -1;
        r.W(LW::W_RULE_SET) = 1;
        r.F.n_gate = 2;
        auto& st = MOD_UN_STRUCT::store();
        st.group.assign(2, GateGroupRecord{});
        for (int m = 1; m <= 2; ++m) {
            GateGroup& q = r.F.gate(m);
            q.n_open = q.n_gates = 1;
            q.active = true;
            q.width = 10;
            q.centre(1) = Real(25 * m);
            GATE_FIELD::gate_coefficient(q) = 0.6f;
            GATE_FIELD::orifice_coefficient(q) = 0.8f;
            GATE_FIELD::opening_exponent(q) = 1;
            GATE_FIELD::head_exponent(q) = 0.5f;
            GATE_FIELD::weir_coefficient(q) = 3.0f;
            q.derived_elev = q.invert = SILL;
            q.ref_elev = q.top = 120;
            q.full_opening = 20;
            q.opening = 1;
            GateGroupRecord& g = st.group(m);
            g.structure_node = NODE;
            g.structure_type = NT::LATERAL;
            g.group_in_structure = m;
            g.opening = g.opening_prev = 1;
            g.max_opening = 5;
            g.min_opening = 0;
            g.flow_tolerance = 0.01f;
            g.opening_rate = g.closing_rate = 1e38f;
        }
        LW_SPANS(r, *w);
        for (int k = 1; k <= 2; ++k) {
            w->seg_hw_stage(k) = HEADWATER;
            w->seg_tw_stage(k) = TAILWATER;
        }
        w->lowest_gate = LW_LOWEST_GATE(r);
        w->lowest_weir = 130;
        w->lowest_culvert = UNSET;
        w->lowest_flow = w->lowest_gate;
        MOD_DATA.RULE_CON_DATA.assign(1, RuleCon{});
        rc = &MOD_DATA.RULE_CON_DATA(1);
        rc->F.is_lateral = true;
        rc->F.n_gate = 2;
    }
    void TearDown() override {
        rt::reset_all_modules();
        MOD_DATA.RULE_CON_DATA.clear();
    }
    void setting(int s, double v) {
        rc->R(RCS::r_lw(s)) = Real(v);
        rc->F.lw_settings(s) = -1;
    }
    void gate_setting(int g, int v, double value) {
        rc->R(RCS::r_gate(g, v)) = Real(value);
        rc->F.gate(RCS::GW_SWITCH + v - 1, g) = -1;
    }
    // The structure's gate flow at its present openings, through the gate equations.
    double gate_flow() {
        LwWork copy = *w;
        LateralResult r = res;
        copy.gates_can_flow = LW_GATES_CAN_FLOW(*rec);
        MSG_FLAGS flags;
        F_RESET(flags);
        LW_Q_G(*rec, copy, r, std::max<Real>(HEADWATER, w->seg_tw_stage(1)), flags);
        return r.VALUE(LWR::GATE_Q);
    }
};

TEST_F(LateralRules, GatesTakeTheOpeningsThatPassTheRulesFlows) {
    // Each case starts from both groups 1 ft open (152.2 cfs each).
    const Case cases[] = {
        {"one group's desired flow", 400, 0, 0, 1e38, 0, 400 / PER_FOOT, 1, 400 + PER_FOOT},
        {"a desired flow beyond the largest opening opens it fully", 1000, 0, 0, 1e38, 0, 5, 1},
        {"... within the opening rate: 0.1 ft/min for 15 min", 1000, 0, 0, 0.1, 0, 2.5, 1},
        {"a desired flow below the smallest opening's closes the gate", 0.001, 0, 0, 1e38, 0, 0, 1},
        {"a desired total opens the first group fully and searches the second", 0, 1000, 0, 1e38, 0,
         5, (1000 - 5 * PER_FOOT) / PER_FOOT, 1000},
        {"less than the present gate flow closes from the last group", 0, 300, 100, 1e38, 0, 1,
         (200 - PER_FOOT) / PER_FOOT, 200},
        {"an additional flow above the desired total: every group at its minimum", 0, 300, 400,
         1e38, 0.25, 0, 0.25},
        // The total comes last and has the last word: group 1 passes what group 2 leaves.
        {"a group's flow and the total together", 200, 600, 0, 1e38, 0, (600 - PER_FOOT) / PER_FOOT,
         1, 600},
        // The basin 2 ft above the river: the water runs back through the open gates, and no
        // opening passes the rules' positive flows; the gates close (within their rates) to let
        // the least water back, where opening them would let the most.
        {"water running back: a group's desired flow closes it", 150, 0, 0, 1e38, 0, 0, 1, 0, 112},
        {"... within its closing rate: 0.02 ft/min for 15 min", 150, 0, 0, 0.02, 0, 0.7, 1, 0, 112},
        {"water running back: a desired total closes every group", 0, 300, 0, 1e38, 0, 0, 0, 0,
         112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (int m = 1; m <= 2; ++m) {
            GateGroupRecord& g = MOD_UN_STRUCT::store().group(m);
            g.opening_rate = g.closing_rate = Real(c.rate);
        }
        MOD_UN_STRUCT::store().group(2).min_opening = Real(c.min_2);
        for (int k = 1; k <= 2; ++k) w->seg_tw_stage(k) = Real(c.tailwater);
        const Real highest = std::max<Real>(HEADWATER, Real(c.tailwater));
        if (c.tailwater > HEADWATER) {
            ASSERT_LT(gate_flow(), 0);
        }
        if (c.group_1 > 0) gate_setting(1, RCS::G_DESIRED, c.group_1);
        if (c.total > 0) setting(RCS::TOTAL_DESIRED, c.total);
        if (c.additional > 0) setting(RCS::TOTAL_ADDITIONAL, c.additional);
        WL_UN2_RULE(*rec, *w, res, *rc, highest);
        const double tol = 0.01 * std::max(c.opening_1, c.opening_2) + 1e-5;
        EXPECT_NEAR(rec->F.gate(1).opening, c.opening_1, tol);
        EXPECT_NEAR(rec->F.gate(2).opening, c.opening_2, tol);
        // The control records hold the openings for the rest of the step.
        EXPECT_EQ(MOD_UN_STRUCT::store().group(1).opening, rec->F.gate(1).opening);
        EXPECT_EQ(MOD_UN_STRUCT::store().group(2).opening, rec->F.gate(2).opening);
        if (c.flow > 0) {
            EXPECT_NEAR(gate_flow(), c.flow, 0.01 * c.flow);
        }
        // The search leaves no trial flow in the structure's segments.
        EXPECT_EQ(w->seg_q(2), 0);
        EXPECT_EQ(w->gate_q(2), 0);
        TearDown();
    }
}

} // namespace
