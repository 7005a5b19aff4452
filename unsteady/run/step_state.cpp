#include "unsteady/run/step_state.hpp"

#include "shell/model/mod_data.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/step_save.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/section_properties.hpp"

#include <string>
#include <tuple>
#include <utility>

namespace US_STATE {
rt::ModuleStore<Hooks> hooks;
R4& accounting_total(int k) {
    if (!hooks().accounting_total)
        STOP_ON_ERROR("Error!  Internal fault: the restart file reached the volume accounting "
                      "totals before they were installed.");
    return hooks().accounting_total(k);
}
void install_accounting_totals() {
    hooks().accounting_total = VOLUME_ACCOUNTING::total;
}
} // namespace US_STATE

namespace {
void check_slot(int slot) {
    if (slot < 1 || slot > MOD_TSS::SLOTS)
        STOP_ON_ERROR("Error!  Step-save slot " + std::to_string(slot) +
                      " does not exist (1 or 2).");
}

// One module's record, whole: into the slot (SAVE) or back from it.
template <class T> void keep(bool save, T& live, T& kept) {
    if (save)
        kept = live;
    else
        live = kept;
}

// One module's record but the members ASIDE, which stay with the live record as they are: they
// are moved out of it around the copy, so that they are neither copied nor overwritten.
template <class S, class... T> void keep_but(bool save, S& live, S& kept, T S::*... aside) {
    std::tuple<T...> parked{std::move(live.*aside)...};
    keep(save, live, kept);
    std::apply([&](T&... p) { ((live.*aside = std::move(p)), ...); }, parked);
}

// The network but its system and the system's layout (built again by every iteration, or fixed
// when the network is set up) and its sections' names and lengths: no state of a step, and the
// larger part of the store, which a copy at every step would move for nothing.
void keep_network(bool save, MOD_CCOMP::Store& kept) {
    using S = MOD_CCOMP::Store;
    keep_but(save, MOD_CCOMP::store(), kept, &S::SKY, &S::RHS, &S::SOLUTION, &S::LEFT_WIDTH,
             &S::COLUMN_HEIGHT, &S::RIGHT_EXTENT, &S::DIAG, &S::ROW_LIST, &S::LIST_START,
             &S::LIST_COLUMN, &S::XS_ROW, &S::SA_ROW, &S::RIGHT_PART, &S::RIGHT_START,
             &S::RIGHT_LISTED, &S::REDUCE_PIVOT, &S::REDUCE_UPDATE, &S::REDUCE_START, &S::label,
             &S::station_label, &S::DXE, &S::INV_NODE);
}

void copy_state(bool save, MOD_TSS::StepState& s) {
    keep(save, US_CLOCK::data(), s.clock);
    keep(save, MOD_US_TIME::data(), s.time);
    keep(save, MOD_RUN_CLOCK::store(), s.rule_clock);
    keep_network(save, s.network);
    keep(save, MOD_STORAGE::store(), s.storage);
    keep(save, MOD_UN_CON::store(), s.previous_level);
    keep(save, MOD_MISC::store(), s.points);
    keep(save, MOD_UN_BND::store(), s.boundaries);
    keep(save, UN_SOLVER::flags(), s.solver);
    keep(save, UN_ITER::store(), s.iteration);
    keep(save, MOD_DEBUG::store(), s.debug);
    keep(save, UN_PROPS::store(), s.properties);
    keep(save, MOD_UN_CRITWS::store(), s.critical_search);
    keep(save, MOD_TOV_BEST(), s.results);
    keep(save, MOD_UN_STRUCT::store(), s.structures);
    keep(save, MOD_PUMP(), s.pumps);
    keep(save, MOD_LW(), s.lateral_work);
    keep(save, CONNECTION_UPDATE::data(), s.connections);
    ModData& model = MOD_DATA;
    keep(save, model.RULE_SET, s.rules.sets);
    keep(save, model.RULE_VAR, s.rules.variables);
    keep(save, model.RULE_CON_DATA, s.rules.controlled);
    keep(save, model.PUMP_RULE_SET_DATA, s.rules.pump_sets);
    keep(save, model.PUMP_RULE_DATA, s.rules.pump_rules);
    ModUnData& u = MOD_UN_DATA;
    keep(save, u.lookback_time, s.lookback.time);
    keep(save, u.lookback_var, s.lookback.variables);
    keep(save, u.lookback_count, s.lookback.count);
    keep(save, VOLUME_ACCOUNTING::sums(), s.accounting);
    keep(save, US_UNGAGED::data().stored, s.ungaged_stored);
    keep(save, COMP_BINARY::data(), s.binary);
    keep(save, UN_DIAGNOSTICS::data(), s.diagnostics);
}
} // namespace

void US_SAVE_PREV(int slot) {
    check_slot(slot);
    copy_state(true, MOD_TSS::data().slot(slot));
    MOD_TSS::data().saved(slot) = true;
}

void US_RESTORE_PREV(int slot) {
    check_slot(slot);
    if (!MOD_TSS::data().saved(slot))
        STOP_ON_ERROR("Error!  A time step was to be repeated from step-save slot " +
                      std::to_string(slot) + ", but nothing was saved in it.");
    copy_state(false, MOD_TSS::data().slot(slot));
}
