// The worker's ends, the exit status, signals and floating-point traps.
#include "platform/window.hpp"
#include "platform/worker.hpp"
#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cfloat>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <thread>

using namespace plat;

// Recording is first come, first served: a later outcome, such as a normal end reported after a
// fatal stop, does not change the exit status.
TEST(Outcome, FirstRecordedDecidesTheExitStatus) {
    struct Case {
        Outcome first, later;
        int signal;
        int status;
    };
    // An interrupted run exits with 128 plus the signal number, so SIGTERM (15) gives 143 and
    // SIGINT (2) gives 130. The last row stands for a run that recorded nothing, which counts as
    // not finished.
    const Case cases[] = {
        {Outcome::Normal, Outcome::FatalStop, 0, EXIT_NORMAL},
        {Outcome::FatalStop, Outcome::Normal, 0, EXIT_FATAL_STOP},
        {Outcome::ErrorFinish, Outcome::Normal, 0, EXIT_NOT_FINISHED},
        {Outcome::NoFinish, Outcome::Normal, 0, EXIT_NOT_FINISHED},
        {Outcome::StartupFailure, Outcome::Normal, 0, EXIT_STARTUP_FAILURE},
        {Outcome::RuntimeError, Outcome::Normal, 0, EXIT_RUNTIME_ERROR},
        {Outcome::Interrupted, Outcome::Normal, SIGTERM, 143},
        {Outcome::Interrupted, Outcome::Normal, SIGINT, 130},
        {Outcome::None, Outcome::None, 0, EXIT_NOT_FINISHED},
    };
    for (const auto& c : cases) {
        // The first outcome sticks until it is reset, so without this call the first row would
        // decide all the others.
        reset_worker_state();
        record_outcome(c.first, c.signal);
        record_outcome(c.later);
        EXPECT_EQ(exit_status(), c.status) << static_cast<int>(c.first);
    }
}

namespace {
std::atomic<bool> g_swallowed{false};
}

TEST(Worker, StopsAndFailuresAreCaughtAtItsRootOnly) {
    struct Case {
        WorkerRoutine routine;
        Outcome outcome;
    };
    // The rows cover the ways a routine can end: a declared stop, a stop raised inside a try
    // block, an ordinary exception and a plain return. A plain return is not a normal finish,
    // since that has to be declared.
    const Case cases[] = {
        {[] { stop_worker(Outcome::FatalStop, {"line"}); }, Outcome::FatalStop},
        {[] {
             // A handler for std::exception in the computation does not swallow a stop.
             try {
                 stop_worker(Outcome::ErrorFinish);
             } catch (const std::exception&) {
                 g_swallowed = true;
             }
         },
         Outcome::ErrorFinish},
        {[] { throw std::runtime_error("disk full"); }, Outcome::RuntimeError},
        {[] {}, Outcome::NoFinish},
    };
    for (const auto& c : cases) {
        reset_windows();
        reset_worker_state();
        ASSERT_NE(start_worker(c.routine), 0);
        EXPECT_TRUE(wait_worker(5.0));
        EXPECT_TRUE(worker_ended());
        EXPECT_EQ(outcome(), c.outcome);
    }
    // Checked once after all the rows, because only the second one could set the flag.
    EXPECT_FALSE(g_swallowed);
    // A null routine is refused with 0, the value that reports a failed start.
    EXPECT_EQ(start_worker(nullptr), 0);
}

// Memory the run could not have, where no store named it: the line says what the run was
// doing; the worker's root records a run-time error.
TEST(Worker, AnAllocationThatFailsIsNamedByTheRunContext) {
    // Runs in a child process, so that the exit status and the exact text on standard error can be
    // compared apart from the test program's own.
    test_child::Child child([] {
        reset_windows();
        reset_worker_state();
        start_worker([] {
            // The context is appended to the error line as it stands, which is why it is worded to
            // follow "not enough memory".
            set_run_context("while setting up the job");
            throw std::bad_alloc();
        });
        wait_worker(5.0);
        return exit_status();
    });
    const auto r = child.wait(10.0);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, EXIT_RUNTIME_ERROR);
    EXPECT_EQ(r.err, "Run-time error: not enough memory while setting up the job\n");
}

TEST(Arguments, ProgramNameIsNotAnArgument) {
    char a0[] = "/usr/bin/steady", a1[] = "x.g01", a2[] = "runnext=5";
    // This array has no closing null pointer, so set_arguments must go by the count of 3. The
    // first entry becomes the program name and the other two the arguments.
    char* argv[] = {a0, a1, a2};
    set_arguments(3, argv);
    EXPECT_EQ(arguments(), (std::vector<std::string>{"x.g01", "runnext=5"}));
    EXPECT_EQ(program_name(), "/usr/bin/steady");
}

// The trap mode: invalid operation, division by zero and overflow, not underflow, on the thread
// that asks; the tests themselves run masked.
TEST(FloatingPointTraps, ModeOfTheWorkerThread) {
    EXPECT_EQ(enabled_fp_traps(), 0) << "tests run with every exception masked";
    // Starts at -1, which no set of trap bits equals, so a thread that failed to store its mode
    // would show. It is read only after the join.
    int on_thread = -1;
    std::thread t([&] {
        enable_fp_traps();
        on_thread = enabled_fp_traps();
    });
    t.join();
    EXPECT_EQ(on_thread, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    EXPECT_EQ(enabled_fp_traps(), 0) << "other threads keep their mode";
}

TEST(FloatingPointTraps, ATrapEndsTheProgramWithARunTimeErrorLine) {
    test_child::Child child([] {
        enable_fp_traps();
        // The operands are volatile so that the arithmetic happens at run time, under the trap
        // mode, and is not folded by the compiler. The square of DBL_MIN is too small for a double
        // and must pass silently; only the division may trap.
        volatile double tiny = DBL_MIN;
        volatile double underflow = tiny * tiny; // underflow stays masked
        (void)underflow;
        volatile double zero = 0.0;
        volatile double q = 1.0 / zero;
        (void)q;
        // Reached only if the division did not trap; status 0 then fails the check below.
        return 0;
    });
    const auto r = child.wait(10.0);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, EXIT_RUNTIME_ERROR);
    EXPECT_EQ(r.err, "Run-time error: floating-point division by zero\n");
}

namespace {
// As in the window tests, destroying the window terminates the worker and posts the quit message,
// which ends the loop.
LResult loop_proc(const Message& m) {
    if (m.code == WM_DESTROY) {
        terminate_worker();
        post_quit_message(0);
        return 0;
    }
    return def_window_proc(m);
}

Handle g_control = 0;
bool g_keep_sending = false;
// Volatile, so that the worker's endless loop has an effect the compiler must keep even when
// nothing is sent.
volatile long g_spins = 0;

// A program whose worker keeps computing (and sending, or not) until it is stopped.
int run_until_signal(bool sends) {
    reset_windows();
    reset_worker_state();
    // Installed before the worker starts. The worker reports readiness, and the parent waits for
    // that report, so a signal cannot arrive while its default action is still in force.
    install_signal_handlers();
    register_class("SIGPROC", loop_proc, 0);
    const Handle own = create_window("SIGPROC", "", 0, 0, 0, 0, 0, 0);
    g_control = create_window("STATIC", "", WS_CHILD, 0, 0, 1, 1, own);
    g_keep_sending = sends;
    start_worker([] {
        test_child::signal_ready();
        for (;;) {
            g_spins = g_spins + 1;
            // The send is the place where a signalled worker can be stopped. Without it the loop
            // offers no such point and goes on computing.
            if (g_keep_sending) send_text(g_control, WM_SETTEXT, 0, std::to_string(g_spins));
        }
    });
    Message m;
    while (get_message(m)) dispatch_message(m);
    // Adding 100 marks a worker still running half a second after the loop ended: with SIGTERM the
    // result is 143 if it stopped and 243 if it did not.
    return wait_worker(0.5) ? exit_status() : 100 + exit_status();
}
} // namespace

TEST(Signals, TerminationStopsAWorkerAtItsNextSend) {
    for (int sig : {SIGTERM, SIGINT}) {
        test_child::Child child([] { return run_until_signal(true); });
        ASSERT_TRUE(child.wait_ready(10.0));
        child.send(sig);
        const auto r = child.wait(10.0);
        ASSERT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.status, 128 + sig) << "the worker stopped, and the status names the signal";
        // The bound shows that the worker was stopped promptly, and not merely before the ten
        // seconds of the wait ran out.
        EXPECT_LT(r.seconds, 2.0);
    }
}

namespace {
std::atomic<int> g_ended{0};
void note_end() {
    ++g_ended;
}
} // namespace

// A trap on the worker under the main loop: the line names the run context, the worker stays
// where it trapped, and the loop and the program's end routines end the process.
TEST(FloatingPointTraps, ATrapOnTheWorkerEndsThroughTheLoopAndTheEndRoutines) {
    test_child::Child child([] {
        reset_windows();
        reset_worker_state();
        install_signal_handlers();
        register_class("TRAPPROC", loop_proc, 0);
        create_window("TRAPPROC", "", 0, 0, 0, 0, 0, 0);
        at_program_end(note_end);
        at_program_end(note_end); // once only
        start_worker([] {
            // The trap mode belongs to the thread, so the worker has to ask for it itself; the
            // main loop stays masked.
            enable_fp_traps();
            set_run_context("at river station 2400, reach Main");
            volatile double zero = 0.0;
            volatile double q = 1.0 / zero;
            (void)q;
        });
        // Nothing in this routine posts a quit message, so the loop returns only because the trap
        // on the worker brings it to an end.
        Message m;
        while (get_message(m)) dispatch_message(m);
        if (!worker_parked()) return 50;
        run_program_end_routines();
        // Written to standard error so that it lands behind the trap's line in the captured text.
        // It reports 1 although the routine was registered twice.
        std::fprintf(stderr, "end routines %d\n", g_ended.load());
        return exit_status();
    });
    const auto r = child.wait(10.0);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, EXIT_RUNTIME_ERROR);
    EXPECT_EQ(r.err, "Run-time error: floating-point division by zero at river station 2400, reach "
                     "Main\nend routines 1\n");
}

TEST(Signals, AWorkerThatNeverSendsIsLeftBehind) {
    test_child::Child child([] { return run_until_signal(false); });
    ASSERT_TRUE(child.wait_ready(10.0));
    child.send(SIGTERM);
    const auto r = child.wait(10.0);
    ASSERT_TRUE(r.exited);
    // The sum is 243, which still fits the 0 to 255 an exit status can carry. The process ends and
    // takes the computing worker with it.
    EXPECT_EQ(r.status, 100 + 143) << "the loop ended although the worker still computes";
}
