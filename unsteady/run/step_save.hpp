// MOD_TSS: the copies of the network state that a repeated time step restarts from. Every array
// has two slots (its last extent): a save copies the live state into a slot and a restore
// copies it back. The state arrays are allocated only when time slicing (or a redo) is on; the
// copies of the structures' time-series result records in every run.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/structure_state.hpp"

#include <cstdint>

namespace MOD_TSS {
inline constexpr int SLOTS = 2;
inline constexpr int POINT_REALS = 13; // the 4-byte per-point arrays 2-14
inline constexpr int TIME_VALUES = 4;  // 8-byte arrays 16-19
inline constexpr int REAL_VALUES = 5;  // 4-byte arrays 20-24
inline constexpr int INT_VALUES = 4;   // integer arrays 25-28

struct Module {
    bool allocated = false;
    Mat2<double> point_stage;                   // 1: (NP, 2)
    Fix1<Mat2<Real>, POINT_REALS> point;        // 2-14: (NP, 2) each
    Mat2<double> sa_stage;                      // 15: (max(NSA, 1), 2)
    Fix1<Vec1<double>, TIME_VALUES> time;       // 16-19: (2) each
    Fix1<Vec1<float>, REAL_VALUES> value;       // 20-24: (2) each
    Fix1<Vec1<std::int32_t>, INT_VALUES> count; // 25-28: (2) each
    Fix1<double, SLOTS> sim_next{};             // the end of the step in simulation time
    // Copies of the time-series result records of the structures, per kind.
    Mat2<TovSummary> summary;
    Mat2<TovInline> inl;
    Mat2<TovLateral> lat;
    Mat2<TovStore> store;
    Mat2<TovPump> pump;
    // Copies of the gate, levee-breach, simple-breach and navigation-dam records, per slot.
    Fix1<Vec1<GateBoundaryRecord>, SLOTS> gate;
    Fix1<Vec1<BreachRecord>, SLOTS> levee_breach, simple_breach, nav_dam;
    // Copies of the gate control records and the navigation-dam records, per slot: openings,
    // desired openings, target flows and a dam's whole control state come back with the step.
    Fix1<Vec1<GateGroupRecord>, SLOTS> gate_control;
    Fix1<Vec1<NavDamRecord>, SLOTS> nav_dam_control;
    // Copies of the breaches as they grow (trigger times, shape, begun): a repeated step
    // grows them again from where they stood.
    Fix1<Vec1<LeveeBreachRecord>, SLOTS> breach;
    // Whether a save has filled the slot (a restore of an empty slot stops the run).
    Fix1<bool, SLOTS> saved{};
};
extern rt::ModuleStore<Module> data;
} // namespace MOD_TSS

void MOD_TSS_ALLOC(int np, int nsa);
// The record copies of the five kinds, sized by the internal boundaries, the two structure
// counts, the storage areas and the last structure count (each at least 1).
void MOD_TOV_TIME_ALLOC(int nib, int n_inline, int n_lateral, int unused, int nsa, int n_pump);
