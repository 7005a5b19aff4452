// The unsteady program's run: the worker routine PAVO from the crash marker through the files,
// the reading phase, allocation and initial conditions, the time loop and the end-of-run
// records to the finish text; the orderly stop on a fatal input or file error; closing the
// run's files; and the screen lines of a stop.
#pragma once

#include "runtime/module_store.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

#include <string_view>
#include <vector>

// The crash marker, in the current directory; only a normal end deletes it.
inline constexpr std::string_view PAVO_CRASH_MARKER = "Unsteady_CRASHED";

namespace PAVO_RUN {
struct Module {
    JobControl job{};
    int wscreen_last = 0;                 // length of the text of the previous WSCREEN
    Vec1<std::int32_t> sa_table_position; // per storage area, carried between volume look-ups
    // The current section the run starts from.
    NodeRecord node{};
    XS_WORK xs{};
    StepControl step{};
    CritOptions crit_opt{};
    CritResult crit{};
};
extern rt::ModuleStore<Module> data;
} // namespace PAVO_RUN

void PAVO();
void PAVOREAL(JobControl& job);
// Steps of the run that cover a look-back window of w hours: B is the computation interval, S
// the starting step and K the number of steps taken at S.
int lookback_steps(float w, float B, float S, int K);
// The history length kept for a window of n steps.
int lookback_history_length(int n);
// Sizes and allocates the look-back histories of the rule variables, given their windows in
// hours, and the shared time history from the largest window.
void PAVO_INIT_LOOKBACK(const std::vector<float>& windows, float B, float S, int K);
// Storage-area volumes at the initial stages.
void ISAVOL();
// Lists the text, writes it into the message file, closes the files and ends the run with an
// error finish; the crash marker stays.
[[noreturn]] void STOP_ON_ERROR(std::string_view text);
void FCLOSE();
// The files of a run that ends on an error: the messages and scratch files are closed as
// written; the results written until closed (the initial conditions' results file, the binary
// file) and the HDF5 output are given up, so those of the last run that finished keep their
// names.
void close_files_of_failed_run();
void WSCREEN(int count, std::string_view text);
void SPACES(int unit, int count);
// Writes one record of text into the message file.
void message_line(std::string_view text);
// The last record(s) of scratch.023: "DONE", or "UNSTABLE" and the instability value.
void write_run_state(bool unstable, float instability_value);
