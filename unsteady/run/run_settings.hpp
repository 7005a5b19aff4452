// US_RUN: the run-wide settings of an unsteady run that the run control, the time loop and the
// step results read: taken from the unsteady input when it is read, and the few values the
// run sets for itself (the message-file parts, the scratch restart copy).
#pragma once

#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "unsteady/run/run_clock.hpp"

#include <cstdint>

namespace US_RUN {
inline constexpr float NO_SPLIT = 3.4e38f;
inline constexpr int MAX_PARTS = 99;

struct Module {
    Text<511> plan_short_id;
    double dt_in = 0;           // computation interval (hours)
    float dt_in4 = 0;           // its 4-byte copy, for the restart-time test
    float profile_interval = 0; // hours between instantaneous profiles (0: none)
    bool profiles_requested = false;
    float restart_time = 0; // hours; 0: no restart file
    Text<511> restart_name;
    bool hotstart = false;
    // Splitting of the message file into parts.
    float split_interval = 0;
    float next_split = NO_SPLIT;
    std::int32_t parts = 0;
    bool scratch_restart_written = false;
    // scratch.023 record 1.
    bool tov_write = true;
    bool table_switch = false;
    std::int32_t nxs = 0;
    bool listing = false;
    std::int32_t tov_message_level = 0;
    std::int32_t storage_areas = 0;
    RunCalendar start; // the start date and time of the run
};
Module& data();
void reset();
} // namespace US_RUN
