#include "platform/worker.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

std::mutex worker_mutex;
std::condition_variable worker_cv;
bool worker_started_flag = false;
bool worker_ended_flag = false;
std::thread::id worker_thread_id;
std::atomic<bool> terminated{false};

std::atomic<int> recorded_outcome{static_cast<int>(Outcome::None)};
std::atomic<int> recorded_signal{0};
std::atomic<bool> results_incomplete{false};

std::vector<std::string> argument_list;
std::string program;

std::mutex end_mutex;
std::vector<void (*)()> end_routines;

// The worker's kernel thread id, for the trap handler (0 while none runs).
std::atomic<pid_t> worker_tid{0};
std::atomic<bool> parked{false};

// The run context named by a trap: written by the worker, read by the handler on any thread.
constexpr std::size_t CONTEXT_SIZE = 200;
char run_context[CONTEXT_SIZE + 1] = {};

// What a run-time error of the worker said, for the exit path to copy into the run's message
// file: the text of an exception, or the kind of a trap (with the run context as it stood).
std::mutex runtime_error_mutex;
std::string runtime_error_text;
std::atomic<const char*> trap_kind{nullptr};

void note_runtime_error(std::string text) {
    std::lock_guard lock(runtime_error_mutex);
    if (runtime_error_text.empty()) runtime_error_text = std::move(text);
}

void worker_root(WorkerRoutine routine) {
    try {
        routine();
        record_outcome(Outcome::NoFinish);
    } catch (const WorkerStop&) {
        // The stop recorded its outcome before it was thrown (or the worker was terminated).
    } catch (const std::bad_alloc&) {
        // A store the run could not have, where no allocation named it: the context says what
        // the run was doing.
        std::fprintf(stderr, "Run-time error: not enough memory%s%s\n",
                     run_context[0] != '\0' ? " " : "", run_context);
        std::fflush(stderr);
        // The line for the message file needs a little memory of its own; without it the file
        // goes without the line.
        try {
            std::string line = "Run-time error: not enough memory";
            if (run_context[0] != '\0') line += std::string(" ") + run_context;
            note_runtime_error(std::move(line));
        } catch (const std::bad_alloc&) {
        }
        record_outcome(Outcome::RuntimeError);
    } catch (const std::exception& e) {
        std::string line = std::string("Run-time error: ") + e.what();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        note_runtime_error(std::move(line));
        record_outcome(Outcome::RuntimeError);
    } catch (...) {
        std::string line = "Run-time error: unknown exception in the computation";
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        note_runtime_error(std::move(line));
        record_outcome(Outcome::RuntimeError);
    }
    // The loop is asked to close the window before the end is announced: once a waiter sees
    // the worker ended, the worker touches nothing any more.
    worker_ended_notice();
    std::lock_guard lock(worker_mutex);
    worker_ended_flag = true;
    worker_cv.notify_all();
}

// Writes a fixed text with write(2): the only output allowed in a signal handler.
void write_stderr(const char* text) {
    [[maybe_unused]] ssize_t n = write(2, text, std::strlen(text));
}

void on_fpe(int, siginfo_t* info, void*) {
    const char* kind = "floating-point exception";
    switch (info ? info->si_code : 0) {
    case FPE_FLTDIV:
        kind = "floating-point division by zero";
        break;
    case FPE_FLTOVF:
        kind = "floating-point overflow";
        break;
    case FPE_FLTINV:
        kind = "invalid floating-point operation";
        break;
    case FPE_FLTUND:
        kind = "floating-point underflow";
        break;
    case FPE_INTDIV:
        kind = "integer division by zero";
        break;
    case FPE_INTOVF:
        kind = "integer overflow";
        break;
    default:
        break;
    }
    write_stderr("Run-time error: ");
    write_stderr(kind);
    if (run_context[0] != '\0') {
        write_stderr(" ");
        write_stderr(run_context);
    }
    write_stderr("\n");
    // On the worker under the main loop: the exit path closes the files and ends the process;
    // the worker stays here, never to return into the computation that trapped.
    if (main_loop_in_charge() && worker_tid.load() == gettid() && !parked.exchange(true)) {
        trap_kind.store(kind);
        record_outcome(Outcome::RuntimeError);
        signal_main_loop(SIGFPE);
        for (;;) pause();
    }
    _exit(EXIT_RUNTIME_ERROR);
}

void on_interrupt(int sig) {
    signal_main_loop(sig);
}

void install_fpe_handler() {
    struct sigaction sa {};
    sa.sa_sigaction = on_fpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

} // namespace

void stop_worker(Outcome outcome, std::vector<std::string> lines) {
    record_outcome(outcome);
    throw WorkerStop{outcome, std::move(lines)};
}

void record_outcome(Outcome outcome, int signal_number) {
    int expected = static_cast<int>(Outcome::None);
    if (outcome == Outcome::None) return;
    if (recorded_outcome.compare_exchange_strong(expected, static_cast<int>(outcome)) &&
        outcome == Outcome::Interrupted)
        recorded_signal.store(signal_number);
}

Outcome outcome() {
    return static_cast<Outcome>(recorded_outcome.load());
}

std::string end_of_run_line() {
    switch (outcome()) {
    case Outcome::RuntimeError: {
        if (const char* kind = trap_kind.load()) {
            std::string line = std::string("Run-time error: ") + kind;
            if (run_context[0] != '\0') line += std::string(" ") + run_context;
            return line;
        }
        std::lock_guard lock(runtime_error_mutex);
        return runtime_error_text;
    }
    case Outcome::Interrupted: {
        const int sig = recorded_signal.load();
        const char* name = sig == SIGINT ? " (interrupt)" : sig == SIGTERM ? " (termination)" : "";
        return "The run was stopped by signal " + std::to_string(sig) + name +
               " before it finished";
    }
    default:
        return {};
    }
}

void mark_results_incomplete() {
    results_incomplete.store(true);
}

int exit_status() {
    switch (outcome()) {
    case Outcome::Normal:
        return results_incomplete.load() ? EXIT_RESULTS_INCOMPLETE : EXIT_NORMAL;
    case Outcome::FatalStop:
        return EXIT_FATAL_STOP;
    case Outcome::StartupFailure:
        return EXIT_STARTUP_FAILURE;
    case Outcome::RuntimeError:
        return EXIT_RUNTIME_ERROR;
    case Outcome::Interrupted:
        return EXIT_SIGNAL_BASE + recorded_signal.load();
    case Outcome::None:
    case Outcome::ErrorFinish:
    case Outcome::NoFinish:
        break;
    }
    return EXIT_NOT_FINISHED;
}

bool lower_thread_priority(Handle thread) {
    if (thread <= 0) return false;
    // On Linux a thread's nice value is its own: one step above the process's is below normal.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, id_t(thread));
    if (current == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, id_t(thread), std::min(current + 1, 19)) == 0;
}

Handle start_worker(WorkerRoutine routine) {
    if (routine == nullptr) return 0;
    pid_t tid = 0;
    try {
        std::mutex ready_mutex;
        std::condition_variable ready_cv;
        bool ready = false;
        {
            std::lock_guard lock(worker_mutex);
            worker_started_flag = true;
            worker_ended_flag = false;
        }
        std::thread t([&, routine] {
            {
                std::lock_guard lock(worker_mutex);
                worker_thread_id = std::this_thread::get_id();
            }
            worker_tid.store(gettid());
            {
                // Notified under the lock: the starter's locals are gone once it is released.
                std::lock_guard lock(ready_mutex);
                tid = gettid();
                ready = true;
                ready_cv.notify_all();
            }
            worker_root(routine);
        });
        std::unique_lock lock(ready_mutex);
        ready_cv.wait(lock, [&] { return ready; });
        // Never joined: a worker still computing when the program ends is simply abandoned.
        t.detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(worker_mutex);
        worker_started_flag = false;
        return 0;
    }
    return static_cast<Handle>(tid);
}

bool on_worker_thread() {
    std::lock_guard lock(worker_mutex);
    return worker_started_flag && worker_thread_id == std::this_thread::get_id();
}

bool worker_ended() {
    std::lock_guard lock(worker_mutex);
    return worker_ended_flag;
}

void terminate_worker() {
    terminated.store(true);
    wake_waiting_senders();
}

bool worker_terminated() {
    return terminated.load();
}

void leave_if_terminated() {
    if (worker_terminated() && on_worker_thread()) throw WorkerStop{};
}

bool wait_worker(double seconds) {
    std::unique_lock lock(worker_mutex);
    if (!worker_started_flag) return true;
    return worker_cv.wait_for(lock, std::chrono::duration<double>(seconds),
                              [] { return worker_ended_flag; });
}

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    install_fpe_handler();
}

void enable_fp_traps() {
    install_fpe_handler();
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

int enabled_fp_traps() {
    return fegetexcept();
}

bool worker_parked() {
    return parked.load();
}

void set_run_context(std::string_view text) {
    const std::size_t n = std::min(text.size(), CONTEXT_SIZE);
    // Emptied while it is rewritten, so that a trap handler meanwhile reads a whole text.
    run_context[0] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (n > 1) std::memcpy(run_context + 1, text.data() + 1, n - 1);
    run_context[n] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (n > 0) run_context[0] = text[0];
}

std::string_view run_context_text() {
    return run_context;
}

void at_program_end(void (*routine)()) {
    std::lock_guard lock(end_mutex);
    if (std::find(end_routines.begin(), end_routines.end(), routine) == end_routines.end())
        end_routines.push_back(routine);
}

void run_program_end_routines() {
    std::vector<void (*)()> routines;
    {
        std::lock_guard lock(end_mutex);
        routines.swap(end_routines);
    }
    for (auto it = routines.rbegin(); it != routines.rend(); ++it) (*it)();
}

void set_arguments(int argc, char** argv) {
    std::vector<std::string> list;
    for (int i = 1; i < argc; ++i) list.emplace_back(argv[i]);
    program = argc > 0 && argv[0] ? argv[0] : "";
    argument_list = std::move(list);
}

void set_arguments(std::vector<std::string> arguments) {
    argument_list = std::move(arguments);
}

const std::vector<std::string>& arguments() {
    return argument_list;
}

const std::string& program_name() {
    return program;
}

void reset_worker_state() {
    {
        std::lock_guard lock(worker_mutex);
        worker_started_flag = false;
        worker_ended_flag = false;
        worker_thread_id = std::thread::id();
    }
    worker_tid.store(0);
    parked.store(false);
    run_context[0] = '\0';
    {
        std::lock_guard lock(end_mutex);
        end_routines.clear();
    }
    terminated.store(false);
    recorded_outcome.store(static_cast<int>(Outcome::None));
    recorded_signal.store(0);
    results_incomplete.store(false);
    trap_kind.store(nullptr);
    {
        std::lock_guard lock(runtime_error_mutex);
        runtime_error_text.clear();
    }
    argument_list.clear();
    program.clear();
}

} // namespace plat
