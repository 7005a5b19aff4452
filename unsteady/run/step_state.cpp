#include "unsteady/run/step_state.hpp"

#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/step_save.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/skyline.hpp"

#include <algorithm>
#include <string>

namespace US_STATE {
rt::ModuleStore<Hooks> hooks;
R4& accounting_total(int k) {
    if (!hooks().accounting_total)
        STOP_ON_ERROR("Error!  Internal fault: the step save reached the volume accounting "
                      "totals before they were installed.");
    return hooks().accounting_total(k);
}
void install_accounting_totals() {
    hooks().accounting_total = VOLUME_ACCOUNTING::total;
}
} // namespace US_STATE

namespace {
// The slot arrays of the per-point values, in the order of the copy: flow, then the maxima of
// stage and flow with their times and companion values.
constexpr int SLOT_FLOW = 1, SLOT_Z_MAX = 2, SLOT_Q_MAX = 3, SLOT_T_Z_MAX = 4, SLOT_Q_AT_Z_MAX = 5,
              SLOT_T_Q_MAX = 6, SLOT_Z_AT_Q_MAX = 7;
constexpr int SLOT_T = 1, SLOT_TIME_OF_DAY = 2, SLOT_T_NEXT = 3, SLOT_NEXT_TIME_OF_DAY = 4;
constexpr int SLOT_DAY = 1, SLOT_MONTH = 2, SLOT_YEAR = 3, SLOT_DAY_OF_YEAR = 4;

void check_slot(int slot) {
    if (slot < 1 || slot > MOD_TSS::SLOTS)
        STOP_ON_ERROR("Error!  Step-save slot " + std::to_string(slot) +
                      " does not exist (1 or 2).");
}

// The slot storage sized for the live counts (kept when it already fits, so the other slot's
// copy survives).
void fit_storage() {
    MOD_TSS::Module& m = MOD_TSS::data();
    const MOD_CCOMP::Store& c = MOD_CCOMP::store();
    const int np = c.NXS;
    const int nsa = MOD_STORAGE::store().NSA;
    if (!m.allocated || m.point_stage.extent1() < np || m.sa_stage.extent1() < std::max(nsa, 1)) {
        MOD_TSS_ALLOC(np, nsa);
        m.saved = {}; // what the slots held is gone
    }
    const ModTovBest& tov = MOD_TOV_BEST;
    if (m.summary.extent1() < std::max(tov.n_summary, 1) ||
        m.inl.extent1() < std::max(tov.n_inline, 1) ||
        m.lat.extent1() < std::max(tov.n_lateral, 1) ||
        m.store.extent1() < std::max(tov.n_store, 1) ||
        m.pump.extent1() < std::max(tov.n_pump, 1)) {
        MOD_TOV_TIME_ALLOC(tov.n_summary, tov.n_inline, tov.n_lateral, 0, tov.n_store, tov.n_pump);
        m.saved = {};
    }
}

// Copies in one direction: SAVE true from the live state into the slot, else back.
template <class A, class B> void move(bool save, A& live, B& slot_value) {
    if (save)
        slot_value = live;
    else
        live = slot_value;
}

template <class T> void move_records(bool save, Vec1<T>& live, int count, Mat2<T>& slot, int s) {
    for (int i = 1; i <= count; ++i) move(save, live(i), slot(i, s));
}

void copy_state(bool save, int s) {
    MOD_TSS::Module& m = MOD_TSS::data();
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    RunCalendar& cal = US_CLOCK::data().current;
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    MOD_STORAGE::Store& st = MOD_STORAGE::store();

    move(save, cal.day, m.count(SLOT_DAY)(s));
    if (save)
        m.time(SLOT_T)(s) = tm.t;
    else
        tm.t = static_cast<float>(m.time(SLOT_T)(s));
    move(save, cal.time_of_day, m.time(SLOT_TIME_OF_DAY)(s));
    move(save, cal.year, m.count(SLOT_YEAR)(s));
    move(save, cal.month, m.count(SLOT_MONTH)(s));
    move(save, tm.t_next, m.time(SLOT_T_NEXT)(s));
    move(save, tm.sim_next, m.sim_next(s));
    move(save, cal.day_of_year, m.count(SLOT_DAY_OF_YEAR)(s));
    move(save, tm.cal_next.time_of_day, m.time(SLOT_NEXT_TIME_OF_DAY)(s));

    const int np = c.NXS;
    for (int k = 1; k <= np; ++k) move(save, c.Z_N8(k), m.point_stage(k, s));
    // The working stage follows the restored 8-byte stage; it is not saved itself.
    if (!save)
        for (int k = 1; k <= np; ++k) c.Z_N(k) = static_cast<Real>(c.Z_N8(k));
    for (int k = 1; k <= np; ++k) move(save, c.Q_N(k), m.point(SLOT_FLOW)(k, s));
    for (int k = 1; k <= st.NSA; ++k) move(save, st.SA_Z_N8(k), m.sa_stage(k, s));
    if (!save)
        for (int k = 1; k <= st.NSA; ++k) st.SA_Z_N(k) = static_cast<R4>(st.SA_Z_N8(k));
    const int nx = std::min<int>(np, static_cast<int>(c.Z_MAX.size()));
    for (int k = 1; k <= nx; ++k) {
        move(save, c.Z_MAX(k), m.point(SLOT_Z_MAX)(k, s));
        move(save, c.Q_MAX(k), m.point(SLOT_Q_MAX)(k, s));
        move(save, c.T_Z_MAX(k), m.point(SLOT_T_Z_MAX)(k, s));
        move(save, c.Q_AT_Z_MAX(k), m.point(SLOT_Q_AT_Z_MAX)(k, s));
        move(save, c.T_Q_MAX(k), m.point(SLOT_T_Q_MAX)(k, s));
        move(save, c.Z_AT_Q_MAX(k), m.point(SLOT_Z_AT_Q_MAX)(k, s));
    }
    for (int k = 1; k <= US_STATE::TOTALS; ++k)
        move(save, US_STATE::accounting_total(k), m.value(k)(s));

    TovSet& best = MOD_TOV_BEST.best;
    move_records(save, best.summary, MOD_TOV_BEST.n_summary, m.summary, s);
    move_records(save, best.inl, MOD_TOV_BEST.n_inline, m.inl, s);
    move_records(save, best.lat, MOD_TOV_BEST.n_lateral, m.lat, s);
    move_records(save, best.store, MOD_TOV_BEST.n_store, m.store, s);
    move_records(save, best.pump, MOD_TOV_BEST.n_pump, m.pump, s);

    // Gate, breach and navigation-dam records come back whole: a breach begun after the save
    // is undone by the restore.
    move(save, MOD_UN_DATA.gate, m.gate(s));
    move(save, MOD_UN_DATA.levee_breach, m.levee_breach(s));
    move(save, MOD_UN_DATA.simple_breach, m.simple_breach(s));
    move(save, MOD_UN_DATA.nav_dam, m.nav_dam(s));
    move(save, MOD_UN_STRUCT::store().group, m.gate_control(s));
    move(save, MOD_UN_STRUCT::store().dam, m.nav_dam_control(s));
    move(save, MOD_UN_STRUCT::store().breach, m.breach(s));

    if (!save) tm.t_next4 = static_cast<float>(tm.t_next);
}
} // namespace

void US_SAVE_PREV(int slot) {
    check_slot(slot);
    fit_storage();
    copy_state(true, slot);
    MOD_TSS::data().saved(slot) = true;
}

void US_RESTORE_PREV(int slot) {
    check_slot(slot);
    if (!MOD_TSS::data().saved(slot))
        STOP_ON_ERROR("Error!  A time step was to be repeated from step-save slot " +
                      std::to_string(slot) + ", but nothing was saved in it.");
    copy_state(false, slot);
}
