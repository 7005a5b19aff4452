// MOD_TSS: the state a repeated time step starts from. A try of a step (the whole step, or its
// slices, some of them solved, output and accounted before the try failed) changes the state of
// many modules; a step done again must start from the state it started from, whole. So the
// state is kept module by module, each module's record whole, rather than item by item: a field
// a module gains later comes back with it.
//
// Two slots: slot 1 holds the start of the step being solved whenever time slicing may redo it;
// slot 2 is free for a redo of a longer stretch of the run.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/model/rule_records.hpp"
#include "structures/run_clock.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/time_state.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/results/diagnostics.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/inline_structures.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cstdint>

namespace MOD_TSS {
inline constexpr int SLOTS = 2;

// The operation rules' part of the model data that the rules change as they run: the rows'
// values, the variables' look-ups, the settings they give the structures, the pump rules'
// ramps and limits.
struct RuleState {
    Vec1<RuleSet> sets;
    Vec1<RuleVar> variables;
    Vec1<RuleCon> controlled;
    Vec1<PumpRuleSet> pump_sets;
    Vec1<PumpRule> pump_rules;
};

// The look-back history of the rule variables (the boundary series beside it are positioned at
// the step's start by their time instead: they are read by time, and long).
struct LookbackState {
    Vec1<R8> time;
    Vec1<LookbackVarRecord> variables;
    std::int32_t count = 0;
};

struct StepState {
    // The time: the run clock (the current calendar, the step in force and the one before),
    // the time levels with their calendars, the slicing in force, the last step's values.
    US_CLOCK::Module clock;
    MOD_US_TIME::Module time;
    MOD_RUN_CLOCK::Store rule_clock;
    // The network: every section's stages, flows, changes, extremes and previous values (the
    // system itself is built again by every iteration), the storage areas (stages, volumes,
    // surfaces), the previous level, the per-point records, the boundary values in force.
    MOD_CCOMP::Store network;
    MOD_STORAGE::Store storage;
    MOD_UN_CON::Store previous_level;
    MOD_MISC::Store points;
    MOD_UN_BND::Store boundaries;
    // The solver's flags, iteration measures and counts, and the section look-ups' state.
    UN_SOLVER::Flags solver;
    UN_ITER::Store iteration;
    MOD_DEBUG::Store debug;
    UN_PROPS::Store properties;
    MOD_UN_CRITWS::Store critical_search;
    // The structures: their result records (current, best and previous), gate groups,
    // navigation dams and breaches, the pumps' states and ramps, the lateral structures' work
    // (flows of the previous computations, brackets), the connections' records.
    ModTovBest results;
    MOD_UN_STRUCT::Store structures;
    ModPump pumps;
    ModLw lateral_work;
    CONNECTION_UPDATE::Module connections;
    RuleState rules;
    LookbackState lookback;
    // What the run has counted and written: the volume accounting, the steps the ungaged
    // estimation stored, where the computation-level file goes on, the detailed output's
    // formats.
    VOLUME_ACCOUNTING::Sums accounting;
    std::int32_t ungaged_stored = 0;
    COMP_BINARY::Module binary;
    UN_DIAGNOSTICS::Module diagnostics;
};

struct Module {
    Fix1<StepState, SLOTS> slot{};
    // Whether a save has filled the slot (a restore of an empty slot stops the run).
    Fix1<bool, SLOTS> saved{};
};
extern rt::ModuleStore<Module> data;
} // namespace MOD_TSS
