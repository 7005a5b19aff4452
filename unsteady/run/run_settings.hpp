// US_RUN: the state an unsteady run keeps for itself beside the settings of its input
// (MOD_UN_SETTINGS): the clock fields of the run, the message-file parts, the scratch restart
// copy and the start calendar.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "unsteady/model/run_clock.hpp"

#include <cstdint>

namespace US_RUN {
inline constexpr float NO_SPLIT = 3.4e38f;
inline constexpr int MAX_PARTS = 99;

struct Module {
    bool profiles_requested = false;
    // Splitting of the message file into parts.
    float split_interval = 0;
    float next_split = NO_SPLIT;
    std::int32_t parts = 0;
    bool scratch_restart_written = false;
    bool table_switch = false; // set by the property-table reader; scratch.023 record 1
    RunCalendar start;         // the start date and time of the run
};
extern rt::ModuleStore<Module> data;
} // namespace US_RUN
