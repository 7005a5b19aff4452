// Saving and restoring the state a repeated time step starts from (slot 1: time slicing, slot
// 2: the redo of a stretch of the run), each module's record whole (step_save.hpp), and the
// place where the restart files find the five totals of the volume accounting.
#pragma once

#include "runtime/module_store.hpp"

#include "runtime/real.hpp"
#include "unsteady/results/volume_accounting.hpp"

// US_STATE::Hooks called by: accounting_total (the restart files); installed at the run's start.
namespace US_STATE {
inline constexpr int TOTALS = VOLUME_ACCOUNTING::TOTALS;
struct Hooks {
    // Total k (1..TOTALS) of the volume accounting (install_accounting_totals).
    R4& (*accounting_total)(int k) = nullptr;
};
extern rt::ModuleStore<Hooks> hooks;
// Total k of the volume accounting; a run without the accounting stops naming it.
R4& accounting_total(int k);
// Makes the restart files reach the volume accounting's totals (the run calls it at start).
void install_accounting_totals();
} // namespace US_STATE

// The state of a repeated step saved into and restored from SLOT (1 or 2).
void US_SAVE_PREV(int slot);
void US_RESTORE_PREV(int slot);
