// The link to the calling user interface: field binding, status setters, message lines,
// the fatal-error exit and the end of a run. Every routine but KAJAPPINITIALIZE and
// KAJAPPLAUNCHPROCESS runs on the worker thread.
#pragma once

#include "platform/worker.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void KAJAPPINITIALIZE();
void KAJAPPLAUNCHPROCESS();
// Starts the worker thread of the program's variant; false (with the start-up failure recorded
// and the window destroyed) when none could be created. Each program's launch calls it.
bool start_worker_thread();

void KAJAPPSETRIVER(std::string_view text);
void KAJAPPSETREACH(std::string_view text);
void KAJAPPSETRS(std::string_view text);
void KAJAPPSETNODETYPE(std::string_view text);
void KAJAPPSETPROFILE(std::string_view text);
void KAJAPPSETPROFILEOPERATION(std::string_view text);
void KAJAPPSETSIMULATION(int current, int total);
void KAJAPPSETPFPROGRESS(Real fraction);
void KAJAPPSETSIMPROGRESS(Real fraction);

// Paints the progress fraction of the "prog=" field (the preprocessor's and the unsteady
// program's single progress bar).
void KAJAPPSETPROGRESS(Real fraction);
// Sends one message line of up to 511 characters (trailing blanks dropped) to the message list,
// then scrolls it or advances its own counter of calls in the "msgset=" field.
void KAJAPPWRITE(std::string_view text);
// Sends lines 1..n to the message list (n <= 0 sends none but still scrolls or counts).
void KAJAPPLINES(int n, const Text<100>* lines);
// Sends the lines, then ends the worker thread: never returns.
[[noreturn]] void KAJAPPERROR(int n, const Text<100>* lines);
// The end of KAJAPPERROR for lines the message list has shown already: a fatal stop (with a
// caller, a copy of the lines on standard error).
[[noreturn]] void KAJAPPSTOP(std::vector<std::string> shown);
// End of a run: in user-interface mode sends the finish text ("KIRO finished normally" when
// normal) and destroys the program's window, ending the worker; in stand-alone mode returns.
// A run that ends with normal = false gives a non-zero exit status in both modes, and the call
// does not return in either mode (the run stops there).
void KAJAPPFINISHED(bool normal, std::string_view text);

// The fields of the user-interface link: the caller's handles, or the program's own controls.
namespace KAJAPP {
struct Module {
    std::int32_t river = 0, reach = 0, river_station = 0, node_type = 0, profile = 0;
    std::int32_t profile_operation = 0, simulation = 0, pf_progress = 0, sim_progress = 0;
    std::int32_t message_list = 0, message_set = 0;
    std::int32_t message_sets = 0; // message-set counter: calls of KAJAPPLINES with a counter field
    std::int32_t progress = 0;     // "prog=": the single progress bar of the other programs
    std::int32_t write_sets = 0;   // calls of KAJAPPWRITE with a counter field
};
Module& data();
// Back to the start state, with the lines shown without a window (a registered module reset).
void reset();
// Some field of the steady program's node status (the river, reach, river station, node type,
// profile, operation, simulation counter and the two progress fields) is seen by anyone: a
// caller's control, or the program's own while its stand-alone status block is drawn. When none
// is, the node's status texts are not made at all. Set by KAJAPPINITIALIZE.
bool node_status_shown();
// Binds the river, reach, river-station and node-type fields with their captions, which the
// steady program and the preprocessor show alike at the top of their windows.
void bind_node_fields();
// Message lines shown while no window layer runs (tests of the computation read them here).
std::vector<std::string>& unattached_lines();
// The lines of the last message set shown (KAJAPPLINES, or one line of KAJAPPWRITE).
const std::vector<std::string>& last_shown_lines();
// Writes a blank record and the lines into the program's message file (ProgramVariant::
// message_unit) when it is open; the run is ending, so a failed write is not reported again.
void write_to_message_file(const std::vector<std::string>& lines);
// The lines that explain a stop: a fatal stop's own lines; an error finish's text, or when that
// is blank (the lines were shown just before the finish) the last lines shown. None for a
// worker ended from outside (the exit path writes why).
std::vector<std::string> lines_of_stop(const plat::WorkerStop& stop);
} // namespace KAJAPP
