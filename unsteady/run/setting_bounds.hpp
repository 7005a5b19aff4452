// The bounds of the run settings of the flow data that need the whole file read before they can
// be judged, or that only say what a value asks for: each setting's record is kept as it was
// read, and CHECK_RUN_SETTINGS, called once the flow data are read, refuses a value outside the
// range of its use naming the file, the record, the columns, the label and the text read, as
// the reader names the values it refuses itself.
#pragma once

#include "runtime/module_store.hpp"
#include "unsteady/run/flow_reads.hpp"

#include <array>
#include <optional>
#include <string>

// The largest water-surface change of the iteration of least error that a run may accept
// (feet or metres): no flood moves a water surface so far within one step, so a larger limit
// only lets a step that went astray stand as the run's result.
inline constexpr float ERROR_LIMIT_MAX = 1000.0f;
// The largest flow tolerance that means a flow test (the flows the input takes lie within
// +/-1e9); 0 or less asks for no flow test, and so do unset values (not given).
inline constexpr float FLOW_TOLERANCE_MAX = 1.0e9f;
// The message levels of the Tov library: 0 writes no line, 15 and above every line it has.
inline constexpr int TOV_MESSAGE_LEVEL_MAX = 99;

namespace RUN_SETTING_RECORDS {
enum Setting {
    COMPUTATION_INTERVAL,
    WARMUP_STEP,
    WARMUP_STEPS,
    HYDROGRAPH_INTERVAL,
    MAX_ITERATIONS,
    ERROR_LIMIT,
    FLOW_TOLERANCE,
    RESTART_TIME,
    DIAGNOSTIC_ITERATIONS,
    TOV_MESSAGE_LEVEL,
    PROFILE_INTERVAL,
    TOV_FILE,
    // The time-slicing records, unlabelled: the least slice step (columns 1-8) and the iteration
    // threshold (9-16); the slicing window's start, end and slice step (1-8, 9-16, 17-24); the
    // switch that ends the block (1-8).
    SLICE_STEP_AND_THRESHOLD,
    SLICING_WINDOW,
    SLICING_LAST_SWITCH,
    SETTINGS
};
struct Store {
    std::array<std::optional<FLOW_READ::Line>, SETTINGS> line;
};
extern rt::ModuleStore<Store> store;
// Keeps the record SETTING was read from; returns it, for the checks made where it is read.
const FLOW_READ::Line& keep(Setting setting, const FLOW_READ::Line& line);
// The record SETTING was read from, or none when the file did not hold it.
const FLOW_READ::Line* line(Setting setting);
} // namespace RUN_SETTING_RECORDS

// Where SETTING was read, for a writer's message about a value it came from: "Tov Message Level
// '99999999' (record 37, columns 27-34 of model.u01)".
std::string setting_source(RUN_SETTING_RECORDS::Setting setting);

// The checks of the run settings once the flow data are read: the iteration limit at least 1,
// the error limit and the flow tolerance within what a run can use, the restart time within
// the run, the diagnostic threshold and the Tov message level within their meanings, and the
// time slicing's settings within theirs (the least slice step not below 0, the iteration
// threshold an iteration count, a slicing window that ends after it starts and holds a step's
// end, its slice step cutting a step into two slices at least). A setting the reading takes
// otherwise than the file gives it (a negative error limit or flow tolerance, a warm-up step
// beyond the computation interval, 199 warm-up steps, a restart time beyond the run, a window
// slice step finer than ten slices a step, the slicing block's last switch on) is said in one
// warning line naming its record and both values, and a run without instantaneous profiles says
// so in a note.
void CHECK_RUN_SETTINGS();
