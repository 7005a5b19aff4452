// The time-step snapshot of the message file: stage, flow and average velocity at every
// hydrograph output location, grouped by river and reach in three columns across the page,
// then the stage and net flow of every storage area. It is written for a step that needed many
// iterations, whenever the solver's detailed output applies, and at the start of the run.
#pragma once

#include "runtime/module_store.hpp"

#include <cstdint>

namespace UN_DIAGNOSTICS {
struct Module {
    float interval = 1.0e20f;       // hours between snapshots (no input sets it)
    bool wide_section_flow = false; // flows printed without decimals (F9.0)
    bool wide_storage_flow = false;
};
extern rt::ModuleStore<Module> data;
} // namespace UN_DIAGNOSTICS

// t: hours since the start of the run; iterations: the step's iteration count.
void W_DIAGNOSTICS(float t, std::int32_t iterations);
