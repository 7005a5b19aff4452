// The worker thread, the way it ends, the program's exit status, signals, floating-point traps
// and the command line.
//
// One worker thread runs the computation. It ends in one of three ways: its routine returns,
// a stop (fatal error, finish with an error text) throws plat::WorkerStop out of the routine,
// or the window procedure terminates it on WM_DESTROY, after which the send it waits in (or its
// next send) throws plat::WorkerStop. Only the worker's root catches WorkerStop. The first
// outcome recorded decides the exit status.
#pragma once

#include "platform/window.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class Outcome {
    None,           // nothing recorded yet
    Normal,         // the run finished normally
    FatalStop,      // a fatal stop sent its message lines and ended the worker
    ErrorFinish,    // the run finished with an error text
    NoFinish,       // the worker's routine returned without reporting a finish
    StartupFailure, // command line, window or thread could not be set up
    RuntimeError,   // floating-point trap or another failure of the run time
    Interrupted,    // SIGINT or SIGTERM before the run finished
};

// Exit statuses; an interrupt gives 128 + the signal number (130 SIGINT, 143 SIGTERM).
inline constexpr int EXIT_NORMAL = 0;
inline constexpr int EXIT_FATAL_STOP = 1;
inline constexpr int EXIT_NOT_FINISHED = 2;
inline constexpr int EXIT_STARTUP_FAILURE = 3;
inline constexpr int EXIT_RUNTIME_ERROR = 4;
inline constexpr int EXIT_RESULTS_INCOMPLETE = 5;
inline constexpr int EXIT_SIGNAL_BASE = 128;

// The one exception that ends the worker. It deliberately derives from nothing, so that no
// handler for std::exception in the computation can swallow it. `outcome` is None when the
// worker was terminated from outside; `lines` are the message lines of a fatal stop (or the
// finish text of an error finish), for diagnostics and tests.
struct WorkerStop {
    Outcome outcome = Outcome::None;
    std::vector<std::string> lines;
};

// Records `outcome` and throws WorkerStop.
[[noreturn]] void stop_worker(Outcome outcome, std::vector<std::string> lines = {});

// The first outcome recorded holds; later ones are ignored.
void record_outcome(Outcome outcome, int signal_number = 0);
Outcome outcome();
// A run that finishes normally although part of its results could not be computed (an unsteady
// solution that went unstable goes on to its end with the no-value in its results): its exit
// status is EXIT_RESULTS_INCOMPLETE instead of EXIT_NORMAL, so that a script running it does not
// take it for a success. Any other outcome keeps its own status.
void mark_results_incomplete();
int exit_status();
// The line that says why a run ended by a run-time error (the trap or exception line the
// program printed) or by a signal; empty for any other end. The exit path copies it into the
// run's message file.
std::string end_of_run_line();

using WorkerRoutine = void (*)();
// Starts the worker thread running `routine` under the worker's root. Returns the thread's
// handle (its kernel thread id, never 0), or 0 when no thread could be created.
Handle start_worker(WorkerRoutine routine);
bool on_worker_thread();
// Lowers the scheduling priority of the thread with the given handle one step below normal (the
// unsteady program's worker leaves the caller's interface responsive). Best effort: false when
// the system refuses.
bool lower_thread_priority(Handle thread);
bool worker_ended();
// Called by the window procedure on WM_DESTROY: the worker is abandoned.
void terminate_worker();
bool worker_terminated();
// On the worker, ends it (throws WorkerStop) once it was terminated; elsewhere nothing. Every
// send to a window is such a point; work that skips a send calls this instead, so that the
// worker still stops at once.
void leave_if_terminated();
// Waits up to `seconds` for the worker to end. True when no worker is running any more.
bool wait_worker(double seconds);

// SIGINT and SIGTERM become WM_DESTROY of the main window; SIGPIPE is ignored (a caller that
// went away makes sends fail without effect); SIGFPE ends the program with a run-time error.
void install_signal_handlers();

// Unmasks invalid operation, division by zero and overflow on the calling thread (underflow
// stays masked: it fires on ordinary arithmetic near the smallest reals). A trap then ends the
// program with a run-time error line naming the run context and EXIT_RUNTIME_ERROR. A trap on
// the worker while the main loop runs stops the worker where it is and lets the program's exit
// path end the process (its files and the end routines closed); elsewhere it ends the process
// at once.
void enable_fp_traps();
// True once a trap has stopped the worker: it will never end by itself.
bool worker_parked();

// What the run is doing ("at river station 2400, reach Main, profile 1"), named by the
// run-time error line of a trap. Kept in a fixed buffer the trap handler can read (longer texts
// are cut); set by the worker as it goes. An empty text names nothing.
void set_run_context(std::string_view text);
// The run context as it stands.
std::string_view run_context_text();

// Routines run once by the program's exit path, whatever the end (normal end, fatal stop,
// run-time error, interrupt): they close what the operating system would not close properly by
// itself (the HDF5 output and its library). They may run while a worker left behind still
// computes, so they take the locks their data need. Registering one twice has no effect.
void at_program_end(void (*routine)());
void run_program_end_routines();
// The exceptions unmasked on the calling thread (FE_* bits).
int enabled_fp_traps();

// The command line without the program name.
void set_arguments(int argc, char** argv);
void set_arguments(std::vector<std::string> arguments);
const std::vector<std::string>& arguments();
const std::string& program_name();

// Forgets the worker, the outcome and the arguments (tests; no worker may be running).
void reset_worker_state();

} // namespace plat
