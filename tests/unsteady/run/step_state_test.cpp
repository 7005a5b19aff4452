// Saving and restoring the state a repeated step starts from: every listed item comes back bit
// for bit, the working stages follow the restored 8-byte stages, unlisted items keep their live
// values, and the two slots are independent.
#include "runtime/module_store.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/step_save.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

R4 totals[US_STATE::TOTALS + 1];
R4& test_total(int k) {
    return totals[k];
}

constexpr int NP = 4, NSA = 2;

// Fills every saved item from a seed, so two seeds give states that differ everywhere.
void fill_state(double seed) {
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = NP;
    for (auto* v : {&c.Z_N, &c.Q_N, &c.Z_MAX, &c.Q_MAX, &c.T_Z_MAX, &c.Q_AT_Z_MAX, &c.T_Q_MAX,
                    &c.Z_AT_Q_MAX, &c.Z_PREV})
        v->assign(NP, 0);
    c.Z_N8.assign(NP, 0);
    for (int k = 1; k <= NP; ++k) {
        // Values that a 4-byte real cannot hold exactly, so the rounding shows.
        c.Z_N8(k) = seed + k / 3.0;
        c.Z_N(k) = static_cast<Real>(-seed);
        c.Q_N(k) = static_cast<Real>(seed * 10 + k / 7.0);
        c.Z_MAX(k) = static_cast<Real>(seed + 1 + k);
        c.Q_MAX(k) = static_cast<Real>(seed + 2 + k);
        c.T_Z_MAX(k) = static_cast<Real>(seed + 3 + k);
        c.Q_AT_Z_MAX(k) = static_cast<Real>(seed + 4 + k);
        c.T_Q_MAX(k) = static_cast<Real>(seed + 5 + k);
        c.Z_AT_Q_MAX(k) = static_cast<Real>(seed + 6 + k);
        c.Z_PREV(k) = static_cast<Real>(seed + 7 + k);
    }
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = NSA;
    st.SA_Z_N8.assign(NSA, 0);
    st.SA_Z_N.assign(NSA, 0);
    st.SA_VOLUME.assign(NSA, 0);
    for (int s = 1; s <= NSA; ++s) {
        st.SA_Z_N8(s) = seed + s / 11.0;
        st.SA_Z_N(s) = static_cast<R4>(-seed);
        st.SA_VOLUME(s) = static_cast<R4>(seed * 100 + s);
    }
    RunCalendar& cal = US_CLOCK::data().current;
    cal.year = 2000 + static_cast<int>(seed);
    cal.month = 1 + static_cast<int>(seed);
    cal.day = 10 + static_cast<int>(seed);
    cal.day_of_year = 40 + static_cast<int>(seed);
    cal.time_of_day = seed / 3.0;
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    tm.t = static_cast<float>(seed * 1.5);
    tm.t_next = seed * 1.5 + 1.0 / 3.0;
    tm.t_next4 = -1;
    tm.cal_next.time_of_day = seed / 7.0;
    for (int k = 1; k <= US_STATE::TOTALS; ++k) totals[k] = static_cast<R4>(seed + k / 9.0);
    MOD_TOV_BEST.n_summary = 2;
    MOD_TOV_BEST.n_pump = 1;
    MOD_TOV_BEST.best.summary.assign(2, TovSummary{});
    MOD_TOV_BEST.best.pump.assign(1, TovPump{});
    MOD_TOV_BEST.best.summary(1).hw_stage = static_cast<Real>(seed);
    MOD_TOV_BEST.best.summary(2).value_5 = seed / 3.0;
    MOD_UN_DATA.levee_breach.assign(1, BreachRecord{});
    MOD_UN_DATA.levee_breach(1).R(1) = seed;
    MOD_UN_DATA.levee_breach(1).W(3) = static_cast<int>(seed);
    MOD_UN_DATA.nav_dam.assign(static_cast<int>(seed) % 2 + 1, BreachRecord{});
    // A breach as it grows: begun or not, its times and shape.
    auto& breach = MOD_UN_STRUCT::store().breach;
    breach.assign(1, LeveeBreachRecord{});
    breach(1).started = L4(seed > 4);
    breach(1).start_time = static_cast<R4>(seed / 2);
    breach(1).width = static_cast<R4>(seed * 10);
    breach(1).bottom = static_cast<R4>(100 - seed);
}

// The saved items of the live state, as raw bits.
std::vector<unsigned char> saved_bits() {
    std::vector<unsigned char> b;
    auto add = [&](const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        b.insert(b.end(), c, c + n);
    };
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int k = 1; k <= NP; ++k) {
        for (const auto* v :
             {&c.Q_N, &c.Z_MAX, &c.Q_MAX, &c.T_Z_MAX, &c.Q_AT_Z_MAX, &c.T_Q_MAX, &c.Z_AT_Q_MAX})
            add(&(*v)(k), sizeof(Real));
        add(&c.Z_N8(k), 8);
    }
    for (int s = 1; s <= NSA; ++s) add(&MOD_STORAGE::store().SA_Z_N8(s), 8);
    const RunCalendar& cal = US_CLOCK::data().current;
    for (const std::int32_t* v : {&cal.year, &cal.month, &cal.day, &cal.day_of_year}) add(v, 4);
    add(&cal.time_of_day, 8);
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    add(&tm.t, 4);
    add(&tm.t_next, 8);
    add(&tm.cal_next.time_of_day, 8);
    for (int k = 1; k <= US_STATE::TOTALS; ++k) add(&totals[k], 4);
    add(&MOD_TOV_BEST.best.summary(1).hw_stage, sizeof(Real));
    add(&MOD_TOV_BEST.best.summary(2).value_5, 8);
    add(MOD_UN_DATA.levee_breach(1).R.data(), 16 * 8);
    add(MOD_UN_DATA.levee_breach(1).W.data(), 16 * 4);
    const LeveeBreachRecord& breach = MOD_UN_STRUCT::store().breach(1);
    add(&breach.started, sizeof breach.started);
    for (const R4* v : {&breach.start_time, &breach.width, &breach.bottom}) add(v, 4);
    const int n_nav = static_cast<int>(MOD_UN_DATA.nav_dam.size());
    add(&n_nav, 4);
    return b;
}

class StepState : public ::testing::Test {
protected:
    void SetUp() override {
        rt::reset_all_modules();
        US_STATE::hooks().accounting_total = test_total;
    }
    void TearDown() override { US_STATE::hooks.reset(); }
};

TEST_F(StepState, RestoreGivesBackEverySavedItemBitForBit) {
    for (int slot : {1, 2}) {
        fill_state(3.0);
        const std::vector<unsigned char> before = saved_bits();
        US_SAVE_PREV(slot);
        fill_state(6.0);
        ASSERT_NE(saved_bits(), before);
        US_RESTORE_PREV(slot);
        EXPECT_EQ(saved_bits(), before) << "slot " << slot;
    }
}

TEST_F(StepState, WorkingStagesAndTimeFollowTheRestoredEightByteValues) {
    fill_state(3.0);
    US_SAVE_PREV(1);
    fill_state(5.0);
    US_RESTORE_PREV(1);
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    for (int k = 1; k <= NP; ++k) {
        EXPECT_EQ(c.Z_N(k), static_cast<Real>(3.0 + k / 3.0));
        EXPECT_EQ(c.Z_N(k), static_cast<Real>(c.Z_N8(k)));
    }
    for (int s = 1; s <= NSA; ++s)
        EXPECT_EQ(MOD_STORAGE::store().SA_Z_N(s), static_cast<R4>(3.0 + s / 11.0));
    EXPECT_EQ(MOD_US_TIME::data().t_next4, static_cast<float>(3.0 * 1.5 + 1.0 / 3.0));
}

TEST_F(StepState, UnlistedItemsKeepTheirLiveValues) {
    fill_state(3.0);
    US_SAVE_PREV(1);
    fill_state(5.0);
    US_RESTORE_PREV(1);
    EXPECT_EQ(MOD_CCOMP::store().Z_PREV(1), static_cast<Real>(5 + 7 + 1));
    EXPECT_EQ(MOD_STORAGE::store().SA_VOLUME(2), static_cast<R4>(502));
}

TEST_F(StepState, SlotsAreIndependent) {
    fill_state(1.0);
    US_SAVE_PREV(1);
    const std::vector<unsigned char> one = saved_bits();
    fill_state(2.0);
    US_SAVE_PREV(2);
    const std::vector<unsigned char> two = saved_bits();
    fill_state(4.0);
    US_RESTORE_PREV(1);
    EXPECT_EQ(saved_bits(), one);
    US_RESTORE_PREV(2);
    EXPECT_EQ(saved_bits(), two);
}

TEST_F(StepState, EmptySlotUnknownSlotAndMissingAccountingStop) {
    fill_state(1.0);
    EXPECT_TRUE(shell_test::run_to_stop([] { US_RESTORE_PREV(2); }).has_value());
    EXPECT_TRUE(shell_test::run_to_stop([] { US_SAVE_PREV(3); }).has_value());
    US_STATE::hooks.reset();
    EXPECT_TRUE(shell_test::run_to_stop([] { US_SAVE_PREV(1); }).has_value());
}

} // namespace
