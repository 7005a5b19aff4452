// The choice among the methods' answers: validity, the automatic and the user's choice, the
// high-flow test, the final code of both passes and the weir flow reported with the answer.
#include "bridge_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace bridge_test;

namespace {

// A bridge whose upstream face has its opening top and deck at 10 and its road at 12, with the
// starting state (downstream) at WSEL 4.9, EG 5.
struct Choice {
    BridgeCase b;
    Choice() {
        BridgeResult& o = *b.out;
        U_BR_O(o);
        for (SectionValues& s : MOD_BRIDGE::store().slot) s.fill(UNSET);
        b.comp.start_ws = Real(4.9);
        b.comp.start_eg = 5;
        b.comp.total_flow = b.Q;
        b.data.energy_low_flow = false;
        b.data.pressure_min_elevation = 9;
    }
    // Method m's answer: its WSELs at sections 1 to 3 and its upstream EG.
    void answer(int m, double ws1, double ws2, double ws3, double eg) {
        SectionValues& s = MOD_BRIDGE::store().slot(m);
        s(1) = Real(ws1);
        s(2) = Real(ws2);
        s(3) = Real(ws3);
        s(4) = Real(4.9);
        method_eg(*b.out, m) = Real(eg);
        const int done[] = {0, 0, BR::YARNELL_DONE, 0, 0, BR::ENERGY_DONE, BR::MOMENTUM_DONE};
        if (m < 7 && done[m]) set_out_flag(*b.out, done[m], true);
        if (m == BM::SS_WEIR) b.comp.ss_weir_done = true;
    }
    void check() {
        BridgeRecords r = b.records();
        B_D_CHCK(r);
    }
};

struct ChoiceCase {
    const char* name;
    int selected;
    bool momentum, yarnell, energy, ss_weir; // answers computed (and requested)
    double ws6, ws2, ws5, ws1;               // section-1 WSELs
    int chosen;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

} // namespace

TEST_P(ChoiceTable, PicksTheCode) {
    const ChoiceCase& c = GetParam();
    Choice ch;
    BridgeData& d = ch.b.data;
    d.selected_method = c.selected;
    d.momentum_low_flow = c.momentum;
    d.yarnell_low_flow = c.yarnell;
    d.energy_low_flow = c.energy;
    if (c.momentum) ch.answer(6, c.ws6, 6, 5.5, c.ws6 + 0.1);
    if (c.yarnell) ch.answer(2, c.ws2, 6, 5.5, c.ws2 + 0.1);
    ch.answer(5, c.ws5, 6, 5.5, c.ws5 + 0.1);
    if (c.ss_weir) ch.answer(1, c.ws1, 6, 5.5, c.ws1 + 0.1);
    ch.check();
    EXPECT_EQ(ch.b.comp.chosen_method, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceTable,
    ::testing::Values(
        // Automatic: the higher of the valid answers.
        ChoiceCase{"yarnell_higher", 0, true, true, false, false, 6.2, 6.4, 6.1, 0, 2},
        ChoiceCase{"momentum_higher", 0, true, true, false, false, 6.4, 6.2, 6.1, 0, 6},
        // A tie keeps momentum: Yarnell must be strictly higher.
        ChoiceCase{"tie_keeps_momentum", 0, true, true, false, false, 6.3, 6.3, 6.1, 0, 6},
        // The energy answer wins when it is higher ...
        ChoiceCase{"energy_higher", 0, true, true, true, false, 6.2, 6.3, 6.5, 0, 5},
        ChoiceCase{"energy_lower", 0, true, true, true, false, 6.2, 6.3, 6.25, 0, 2},
        // ... but a valid standard step with weir replaces everything.
        ChoiceCase{"ss_weir_replaces", 0, true, true, true, true, 6.2, 6.3, 6.5, 6.0, 1},
        // The user's choice.
        ChoiceCase{"user_momentum", 6, true, true, false, false, 6.2, 6.4, 6.1, 0, 6},
        ChoiceCase{"user_yarnell", 2, true, true, false, false, 6.4, 6.2, 6.1, 0, 2},
        ChoiceCase{"user_contracted_is_energy", 3, true, true, false, false, 6.4, 6.2, 6.1, 0, 5},
        ChoiceCase{"user_pressure_is_energy", 4, true, true, false, false, 6.4, 6.2, 6.1, 0, 5},
        ChoiceCase{"user_ss_weir_not_computed", 1, true, false, false, false, 6.4, 0, 6.1, 0, 5},
        // Nothing requested: the energy method.
        ChoiceCase{"nothing", 0, false, false, false, false, 0, 0, 6.1, 0, 5}));

TEST(MethodChoice, InvalidAnswersAreDroppedWithTheirFlags) {
    {
        // Yarnell selected, but its energy is not above the starting energy: warning 19 and
        // the energy method.
        Choice ch;
        ch.b.data.selected_method = 2;
        ch.b.data.yarnell_low_flow = true;
        ch.answer(2, 6.0, 6, 5.5, 4.9);
        ch.answer(5, 6.1, 6, 5.5, 6.2);
        ch.check();
        EXPECT_EQ(ch.b.comp.chosen_method, 5);
        EXPECT_TRUE(ch.b.comp.yarnell_invalid);
        EXPECT_TRUE(flag_is_on(ch.b.flags.warning(19)));
        EXPECT_FALSE(flag_is_on(ch.b.flags.note(7)));
        EXPECT_GE(ch.b.slot(2, 1), UNSET_LIMIT);
    }
    {
        // Yarnell's energy above the pressure elevation: note 7.
        Choice ch;
        ch.b.data.yarnell_low_flow = true;
        ch.answer(2, 6.0, 6, 5.5, 9.5);
        ch.answer(5, 6.1, 6, 5.5, 6.2);
        ch.check();
        EXPECT_TRUE(ch.b.comp.yarnell_invalid);
        EXPECT_TRUE(flag_is_on(ch.b.flags.note(7)));
    }
    {
        // Momentum touching the top of the downstream opening: note 8, and warning 80 with the
        // momentum note.
        Choice ch;
        ch.b.data.momentum_low_flow = true;
        ch.b.comp.momentum_note = true;
        ch.answer(6, 6.5, 6, 10, 6.6);
        ch.answer(5, 6.1, 6, 5.5, 6.2);
        ch.check();
        EXPECT_TRUE(ch.b.comp.momentum_invalid);
        EXPECT_TRUE(flag_is_on(ch.b.flags.note(8)));
        EXPECT_TRUE(flag_is_on(ch.b.flags.warning(80)));
        EXPECT_EQ(ch.b.comp.chosen_method, 5);
    }
    {
        // A standard step with weir reaching the top of the upstream opening.
        Choice ch;
        ch.answer(1, 6.5, 10, 5.5, 6.6);
        ch.answer(5, 6.1, 6, 5.5, 6.2);
        ch.check();
        EXPECT_TRUE(ch.b.comp.ss_weir_invalid);
        EXPECT_EQ(ch.b.comp.chosen_method, 5);
    }
}

TEST(MethodChoice, HighFlowTestWeighsTheEnergy) {
    // The energy answer with WSEL 8.5 and EG 9.5; the pressure elevation 9 lies between them.
    for (double weight : {0.0, 1.0}) {
        Choice ch;
        ch.b.data.high_flow_weight = Real(weight);
        ch.b.data.energy_low_flow = true;
        ch.answer(5, 8.5, 8, 7.5, 9.5);
        ch.check();
        EXPECT_EQ(bool(ch.b.comp.high_flow_needed), weight == 1.0) << weight;
        if (weight == 0.0) {
            EXPECT_EQ(ch.b.out->R(BR::MAX_WS), Real(8.5));
        }
    }
    // With the high flow computed by the energy method nothing is asked for.
    Choice ch;
    ch.b.data.energy_high_flow = true;
    ch.answer(5, 8.5, 8, 7.5, 9.5);
    ch.check();
    EXPECT_FALSE(ch.b.comp.high_flow_needed);
}

TEST(MethodChoice, EnergyAnswerInTheDeckIsNotUsableLowFlow) {
    Choice ch;
    ch.answer(5, 9.5, 10.2, 9, 10.5);
    ch.check();
    EXPECT_FALSE(ch.b.comp.low_flow_usable);
    EXPECT_TRUE(ch.b.comp.high_flow_needed);
}

namespace {

// The final code of a subcritical pass from a chosen code and the high-flow answers.
struct FinalCase {
    const char* name;
    int chosen;
    bool high_flow, pressure_only, low_flow_usable, weir;
    double ws4, ws_chosen; // section-1 WSELs of the pressure answer and of the chosen one
    double eg_final;       // upstream EG of the answer code `eg_of` would take
    int eg_of;
    int expected;
    bool warning18;
};
void PrintTo(const FinalCase& c, std::ostream* os) {
    *os << c.name;
}
class FinalTable : public ::testing::TestWithParam<FinalCase> {};

} // namespace

TEST_P(FinalTable, FinalCode) {
    const FinalCase& c = GetParam();
    Choice ch;
    BridgeComp& k = ch.b.comp;
    k.chosen_method = c.chosen;
    k.high_flow_needed = c.high_flow;
    k.pressure_only = c.pressure_only;
    k.low_flow_usable = c.low_flow_usable;
    ch.answer(c.chosen, c.ws_chosen, 6, 5.5, 6);
    ch.answer(4, c.ws4, 10, 9, 6);
    ch.answer(7, c.ws4, 10, 9, 6);
    ch.answer(5, 6.1, 6, 5.5, 6.2);
    method_eg(*ch.b.out, c.eg_of) = Real(c.eg_final);
    set_out_flag(*ch.b.out, BR::PRESSURE_DONE, c.high_flow);
    set_out_flag(*ch.b.out, BR::WEIR_PRESENT, c.weir);
    // No weir recomputation: the pressure answer's opening carries everything.
    opening_q(*ch.b.out, 4) = ch.b.Q;
    ch.b.data.pressure_min_elevation = UNSET;
    BridgeRecords r = ch.b.records();
    if (c.weir) {
        // The weir recomputation needs a water surface at section 1 and a road to flow over.
        ch.b.start_at(4.9);
    }
    B_D_END(r);
    EXPECT_EQ(ch.b.out->method, c.expected);
    EXPECT_EQ(flag_is_on(ch.b.flags.warning(18)), c.warning18);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalTable,
    ::testing::Values(
        FinalCase{"low_flow", 2, false, false, true, false, 11, 6, 6, 2, 2, false},
        FinalCase{"pressure_only_keeps_low_flow", 2, true, true, true, false, 11, 6, 6, 2, 2,
                  false},
        FinalCase{"usable_low_flow_higher", 2, true, false, true, false, 5.8, 6, 6, 2, 2, false},
        FinalCase{"pressure_higher", 2, true, false, true, false, 11, 6, 6, 7, 7, false},
        FinalCase{"pressure_and_weir", 2, true, false, true, true, 13, 6, 13.5, 4, 4, false},
        FinalCase{"low_flow_not_usable", 2, true, false, false, false, 5.8, 6, 6, 7, 7, false},
        FinalCase{"energy_below_start", 2, false, false, true, false, 11, 6, 4.5, 2, 5, true}));

TEST(MethodChoice, SupercriticalTieTakesMomentum) {
    Choice ch;
    ch.b.job.set_l(JC::SUBCRITICAL, false);
    ch.answer(5, 6.1, 6, 5.5, 6.2);
    ch.answer(6, 6.0, 6, 5.5, 6.1);
    MOD_BRIDGE::store().slot(6)(4) = MOD_BRIDGE::store().slot(5)(4) = Real(3.0);
    BridgeRecords r = ch.b.records();
    B_D_END(r);
    EXPECT_EQ(ch.b.out->method, 6);
    MOD_BRIDGE::store().slot(6)(4) = Real(2.99);
    B_D_END(r);
    EXPECT_EQ(ch.b.out->method, 5);
}

TEST(MethodChoice, ReportedWeirFlowStaysWithinFivePercentOfTheRecomputedOne) {
    Choice ch;
    ch.b.start_at(4.9);
    ch.b.comp.chosen_method = 1;
    ch.answer(1, 13, 10, 9, 13.2);
    ch.answer(5, 6.1, 6, 5.5, 6.2);
    // The split says almost nothing goes over the road.
    opening_q(*ch.b.out, 1) = ch.b.Q - 1;
    BridgeRecords r = ch.b.records();
    B_D_END(r);
    ASSERT_EQ(ch.b.out->method, 1);
    EXPECT_TRUE(out_flag(*ch.b.out, BR::WEIR_RECOMPUTED));
    // The flow over the road at section 1's energy, the tailwater far below the road.
    Zeroed<XS_RESULT> s1;
    XS_COMP comp;
    U_XS_C(comp);
    HYDPAR(13, ch.b.Q, (*ch.b.xs)(1), comp, *s1);
    const double h = s1->S.EG - 12;
    const double qw = 2.6 * 100 * std::pow(h, 1.5);
    EXPECT_NEAR(ch.b.wres.R(WR::Q), 0.95 * qw, 1e-3 * qw);
    // The reported critical water surface is the higher one: the whole flow at the face or the
    // weir flow over the road line.
    EXPECT_GT(ch.b.out->R(BR::CRIT_WS_3), 12);
}
