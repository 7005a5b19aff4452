// The run settings of an unsteady run, as the unsteady records of the flow-data file give them:
// control parameters, output intervals, the time window, output and initial-condition
// switches, time slicing, rule counts and the keyword options. Set once while the model is
// read and read-only afterwards, except where the time loop changes them (restart time,
// detail flag, redo state).
#pragma once

#include "runtime/logical.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

inline constexpr int UN_LONG_TEXT = 511; // project, plan, identifier and file-name texts

namespace MOD_UN_SETTINGS {
struct Store {
    // Header texts, each also copied for the results writers.
    Text<UN_LONG_TEXT> project_name, plan_name, plan_id;
    Text<UN_LONG_TEXT> project_name_out, plan_name_out, plan_id_out;

    // The computation interval as the flow data give it (hours); the run reads the run clock's.
    R8 computation_interval = 0;
    R4 warmup_dt = 0;        // warm-up time step (hours)
    R8 profile_interval = 0; // instantaneous profiles (hours)
    R4 profile_interval4 = 0;
    R8 hydro_interval = 0;            // hydrograph output (hours), from the interval text
    R4 hydro_interval4 = 0;           // the same from the interval-hours function
    R4 theta = 1;                     // implicit weighting factor
    R4 theta_warmup = 1;              // read, printed and saved; no equation uses it
    std::int32_t friction_option = 0; // 0 program selects, 1..4 averaging of the friction slope
    std::int32_t max_iterations = 0;
    std::int32_t warmup_steps = 0;
    R4 error_limit = 0;       // largest change of the minimum-error iteration accepted
    R4 z_tolerance = 0;       // elevation tolerance
    R4 sa_z_tolerance = 0;    // storage-area elevation tolerance
    R4 q_tolerance = 0;       // flow tolerance (3.0e38: no flow test)
    R4 lateral_stability = 0; // lateral structure flow stability factor
    R4 inline_stability = 0;  // inline structure stability factor
    // Submergence integration exponents of lateral weirs and gates and of inline weirs and gates,
    // printed in the job summary (no input item sets them).
    R4 lateral_weir_exponent = 0, lateral_gate_exponent = 0;
    R4 inline_weir_exponent = 0, inline_gate_exponent = 0;
    L4 restart_switch{};
    R4 restart_time = 0; // hours; 0: no restart file
    L4 listing_switch{}; // passed to the results writer
    std::int32_t diag_iterations = 0;
    std::int32_t tov_message_level = 0;
    L4 binary_output{}; // computation-level binary file kept and written
    L4 hdf5_output{};
    L4 extended_binary{}; // extended set of cross-section variables
    L4 tov_name_switch{};
    Text<UN_LONG_TEXT> tov_file_name;
    Text<UN_LONG_TEXT> tov_base_name; // base of the Tov output file, extended after the options
    Text<14> start_text, end_text;    // date (10 characters) and time of day
    std::int32_t start_year = 0, start_month = 0, start_day = 0;
    std::int32_t start_daynum = 0; // day number of the start date
    std::int32_t start_day_of_year = 0;
    R8 start_hour = 0; // time of day of the start
    R4 start_hour4 = 0;
    R4 start_hour4_copy = 0;
    // Hours from the start to the end of the time window as given.
    R8 window_hours = 0;
    R4 end_of_run = 0;                      // hours from the start: whole steps times dt
    Text<9> start_date_text, end_date_text; // style 104 date texts
    Text<4> start_time_text, end_time_text; // hours and minutes
    L4 ic_switch{};                         // the run starts from a hotstart file
    L4 ic_switch_copy{};
    Text<UN_LONG_TEXT> ic_file_name;
    L4 detail_switch{};
    R4 detail_start = 0, detail_end = 0;
    L4 mixed_flow{};
    R4 mixed_exponent = 0, mixed_froude = 0, mixed_weight = 0;
    L4 volume_accounting{};
    L4 end_extremes{};

    // Time slicing.
    L4 time_slicing{true};             // true until the flow data's switch is read
    R4 slice_min_dt = 0;               // minimum slice time step (hours)
    std::int32_t slice_iterations = 0; // iteration count at or above which a step is redone
    L4 window_slicing{};
    R4 window_start = 0, window_end = 0, window_slice_dt = 0;

    // Operation rules.
    std::int32_t n_lookback_vars = 0;
    std::int32_t n_table_vars = 0;
    L4 lookback{};
    R8 lookback_base = 0;

    // Keyword options.
    L4 is_modflow{}, is_skip_modflow{}, hdf5_tov{}, dambreak_check{}, volume_check{};
    L4 tov_write{true}; // cleared by NO_TABLE_TOV_WRITE
    L4 is_redo{};
    R8 redo_save_time = 3.4e38;
    R8 redo_restore_time = 3.4e38;
    L4 velocity_output{};                                      // no input sets it
    Text<4> gw_startup_stamp{std::string_view("\0\0\0\0", 4)}; // last groundwater stamp seen
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_SETTINGS
