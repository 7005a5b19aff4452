// Saving and restoring the state a repeated step starts from: every module's record comes back
// whole, bit for bit (the items a failed try changes that an item-by-item copy left behind
// among them: the previous level, the storage areas' volumes, the pumps' states and ramps, the
// rules' values, the look-back history, the clock's step before, the output cursor), and the
// two slots are independent.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int NP = 4, NSA = 2;

// Fills items of every kind of record from a seed, so two seeds give states that differ in each.
void fill_state(double seed) {
    // The seed counts ten times and k / 7 stays below ten for k up to 60, so two whole-number
    // seeds never share a value: r(1) is about 30.14 for seed 3 and 60.14 for seed 6.
    const auto r = [seed](double k) { return static_cast<Real>(seed * 10 + k / 7.0); };
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = NP;
    c.Z_N8.assign(NP, 0);
    for (auto* v : {&c.Z_N, &c.Q_N, &c.DZ, &c.Z_MAX, &c.T_Q_MAX}) v->assign(NP, 0);
    MOD_UN_CON::Store& prev = MOD_UN_CON::store();
    prev.Z_PREV.assign(NP, 0);
    prev.Q_PREV.assign(NP, 0);
    for (int k = 1; k <= NP; ++k) {
        // Values that a 4-byte real cannot hold exactly, so a rounding would show.
        c.Z_N8(k) = seed + k / 3.0;
        // The shift of k gives each of these arrays its own value at a section, so restoring one
        // array into another would show.
        c.Z_N(k) = r(k);
        c.Q_N(k) = r(k + 1);
        c.DZ(k) = r(k + 2);
        c.Z_MAX(k) = r(k + 3);
        c.T_Q_MAX(k) = r(k + 4);
        prev.Z_PREV(k) = static_cast<R4>(r(k + 5));
        prev.Q_PREV(k) = static_cast<R4>(r(k + 6));
    }
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = NSA;
    st.SA_Z_N8.assign(NSA, 0);
    st.SA_VOLUME.assign(NSA, 0);
    for (int s = 1; s <= NSA; ++s) {
        st.SA_Z_N8(s) = seed + s / 11.0;
        st.SA_VOLUME(s) = static_cast<R4>(seed * 100 + s);
    }
    US_CLOCK::Module& clock = US_CLOCK::data();
    clock.current.year = 2000 + static_cast<int>(seed);
    clock.current.time_of_day = seed / 3.0;
    TAKE_STEP(seed / 60);
    // The second call makes the first one's step the step before, so both carry the seed: for seed
    // 3 the step in force is 0.0125 hours and the one before it 0.05.
    TAKE_STEP(seed / 240);
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    tm.t = static_cast<float>(seed * 1.5);
    tm.t_next = seed * 1.5 + 1.0 / 3.0;
    tm.cal_next.time_of_day = seed / 7.0;
    tm.values.slice_time = static_cast<float>(seed);
    UN_ITER::store().XS_WSEL_ERR = r(20);
    MOD_DEBUG::store().iteration = static_cast<int>(seed) + 3;
    VOLUME_ACCOUNTING::sums().us_inflow = static_cast<R4>(seed * 1000 + 1.0 / 3);
    VOLUME_ACCOUNTING::sums().final_storage = static_cast<R4>(seed);
    MOD_TOV_BEST.best.summary.assign(2, TovSummary{});
    MOD_TOV_BEST.prev.summary.assign(2, TovSummary{});
    MOD_TOV_BEST.best.summary(1).hw_stage = r(30);
    MOD_TOV_BEST.prev.summary(2).value_5 = seed / 3.0;
    // A pump on or off, its ramps; a gate group's opening; a breach as it grows.
    MOD_PUMP.rec.assign(1, PumpWork{});
    PumpUnitWork& pump = MOD_PUMP.rec(1).group(1).unit(1);
    // A flag has only two states: seed 3 leaves it off and seed 6 turns it on, so the bit-for-bit
    // test sees it change. Seeds 1, 2 and 4 all leave it off, so it does not tell the states of
    // the slot test apart.
    pump.on = L4(seed > 4);
    pump.on_initial = L4(seed > 4);
    pump.ramp(1) = r(40);
    MOD_UN_STRUCT::store().group.assign(1, GateGroupRecord{});
    MOD_UN_STRUCT::store().group(1).opening = static_cast<R4>(seed / 4);
    MOD_UN_STRUCT::store().breach.assign(1, LeveeBreachRecord{});
    MOD_UN_STRUCT::store().breach(1).started = L4(seed > 4);
    MOD_UN_STRUCT::store().breach(1).width = static_cast<R4>(seed * 10);
    // A rule row's value and a look-back history.
    MOD_DATA.RULE_SET.assign(1, RuleSet{});
    MOD_DATA.RULE_SET(1).rows.assign(1, RuleRow{});
    MOD_DATA.RULE_SET(1).rows(1).value = r(50);
    ModUnData& u = MOD_UN_DATA;
    // The length depends on the seed, 4 entries for seed 3 and 7 for seed 6, so a restore has to
    // bring back the size as well as the entries. The count is one less than the size.
    u.lookback_time.assign(static_cast<int>(seed) + 1, seed / 9);
    u.lookback_count = static_cast<int>(seed);
    US_UNGAGED::data().stored = static_cast<int>(seed) * 7;
    COMP_BINARY::data().next_slot = static_cast<std::int64_t>(seed) * 1000;
    COMP_BINARY::data().previous.Sf = r(60);
}

// The filled items of the live state, as raw bits.
std::vector<unsigned char> state_bits() {
    // The items are collected in a fixed order, so two states compare as two vectors. Whatever
    // fill_state gains must be added here too, or its loss in a restore goes unnoticed.
    std::vector<unsigned char> b;
    // Appends n raw bytes, so a difference in the last bit counts. The plain 4 and 8 passed below
    // must equal the size of the field: too small a number leaves bytes uncompared, too large a
    // one reads beyond the field.
    auto add = [&](const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
    };
    const auto add_all = [&](const auto& v) {
        // These arrays count from 1. Their length is not recorded by itself, but a changed length
        // changes the size of the result and so fails the comparison.
        for (long i = 1; i <= v.size(); ++i) add(&v(i), sizeof v(i));
    };
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (const auto* v : {&c.Z_N, &c.Q_N, &c.DZ, &c.Z_MAX, &c.T_Q_MAX}) add_all(*v);
    add_all(c.Z_N8);
    add_all(MOD_UN_CON::store().Z_PREV);
    add_all(MOD_UN_CON::store().Q_PREV);
    add_all(MOD_STORAGE::store().SA_Z_N8);
    add_all(MOD_STORAGE::store().SA_VOLUME);
    const US_CLOCK::Module& clock = US_CLOCK::data();
    add(&clock.current.year, 4);
    add(&clock.current.time_of_day, 8);
    add(&clock.step_in_force, sizeof clock.step_in_force);
    add(&clock.previous_step_hours, 8);
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    add(&tm.t, 4);
    add(&tm.t_next, 8);
    add(&tm.cal_next.time_of_day, 8);
    add(&tm.values.slice_time, 4);
    add(&UN_ITER::store().XS_WSEL_ERR, sizeof(Real));
    add(&MOD_DEBUG::store().iteration, 4);
    add(&VOLUME_ACCOUNTING::sums().us_inflow, 4);
    add(&VOLUME_ACCOUNTING::sums().final_storage, 4);
    add(&MOD_TOV_BEST.best.summary(1).hw_stage, sizeof(Real));
    add(&MOD_TOV_BEST.prev.summary(2).value_5, 8);
    const PumpUnitWork& pump = MOD_PUMP.rec(1).group(1).unit(1);
    add(&pump.on, sizeof pump.on);
    add(&pump.on_initial, sizeof pump.on_initial);
    add(&pump.ramp(1), sizeof(Real));
    add(&MOD_UN_STRUCT::store().group(1).opening, 4);
    add(&MOD_UN_STRUCT::store().breach(1).started, sizeof(L4));
    add(&MOD_UN_STRUCT::store().breach(1).width, 4);
    add(&MOD_DATA.RULE_SET(1).rows(1).value, sizeof(Real));
    add_all(MOD_UN_DATA.lookback_time);
    add(&MOD_UN_DATA.lookback_count, 4);
    add(&US_UNGAGED::data().stored, 4);
    add(&COMP_BINARY::data().next_slot, 8);
    add(&COMP_BINARY::data().previous.Sf, sizeof(Real));
    return b;
}

class StepState : public ::testing::Test {
protected:
    // The reset also has to empty the slots: other tests save into slot 2, and the empty-slot test
    // expects to find nothing there.
    void SetUp() override { rt::reset_all_modules(); }
};

TEST_F(StepState, RestoreGivesBackEveryModuleWholeBitForBit) {
    for (int slot : {1, 2}) {
        fill_state(3.0);
        const std::vector<unsigned char> before = state_bits();
        US_SAVE_PREV(slot);
        fill_state(6.0);
        // If the second filling gave the same bits, the check after the restore would pass even
        // with a restore that did nothing.
        ASSERT_NE(state_bits(), before);
        US_RESTORE_PREV(slot);
        EXPECT_EQ(state_bits(), before) << "slot " << slot;
    }
}

TEST_F(StepState, SlotsAreIndependent) {
    fill_state(1.0);
    US_SAVE_PREV(1);
    const std::vector<unsigned char> one = state_bits();
    fill_state(2.0);
    US_SAVE_PREV(2);
    const std::vector<unsigned char> two = state_bits();
    // A third state, equal to neither slot, so each restore has to bring back its own. Slot 1 is
    // read after slot 2 was saved, and slot 2 after slot 1 was restored, so a save or restore that
    // disturbs the other slot would show.
    fill_state(4.0);
    US_RESTORE_PREV(1);
    EXPECT_EQ(state_bits(), one);
    US_RESTORE_PREV(2);
    EXPECT_EQ(state_bits(), two);
}

TEST_F(StepState, EmptySlotAndUnknownSlotStop) {
    fill_state(1.0);
    // Nothing has been saved in this test, so slot 2 is empty. The stop is caught and returned as
    // a value, which lets the test go on to the next case.
    EXPECT_TRUE(shell_test::run_to_stop([] { US_RESTORE_PREV(2); }).has_value());
    // The valid slots are 1 and 2: saving is tried one above them, and restoring, on the next
    // line, one below.
    EXPECT_TRUE(shell_test::run_to_stop([] { US_SAVE_PREV(3); }).has_value());
    EXPECT_TRUE(shell_test::run_to_stop([] { US_RESTORE_PREV(0); }).has_value());
}

} // namespace
