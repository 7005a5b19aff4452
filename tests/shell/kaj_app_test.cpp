// The user-interface link in whole program runs: the messages a scripted worker makes the
// program send, how each kind of end sets the exit status, and (in child processes) what a
// fatal stop leaves behind and how an interrupt ends a run.
#include "program_harness.hpp"
#include "runtime/module_store.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "tests/support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using harness::RunProgram;
using harness::with_worker;

namespace {

// The expected lists use the process id both as the text that window 12 receives and as the window
// that gets WM_DESTROY, so the program's own window must have the process id as its handle.
const std::string own = std::to_string(getpid());

// Each key has a different handle, so the receiver of a recorded message tells which key it was
// sent through. The order matters too: a later test walks this list by index and counts on the
// status fields being at 3 to 11, with the message list and its counter in the last two places.
const std::vector<std::string> ALL_KEYS = {
    "in.g01", "runnext=11", "callingproc=12", "riv=21",    "rch=22",     "rs=23",  "nt=24",
    "pf=25",  "pfop=26",    "sim=27",         "pfprog=28", "simprog=29", "msg=30", "msgset=31"};

// Works on a copy, so ALL_KEYS stays whole for the other tests. The match is by prefix and needs
// the '=' in the key: "msgset=" removes "msgset=31" but leaves "msg=30".
std::vector<std::string> without(std::vector<std::string> args, const std::string& key) {
    std::erase_if(args, [&](const std::string& a) { return a.starts_with(key); });
    return args;
}

// The opening status of a run, then one node of a first profile.
void neutral_status_then_a_node() {
    // These four calls account for the first twelve status messages in the normal run: MWR_SET
    // with 1 and 0 gives the "0/1", and the zeros keep both progress fields at 0.
    MWR_NTRL(1);
    MWR_SET(1, 0, 1, 1.0, "", "", false, false, false, false, false);
    MWR_DESCR("");
    MWR_STND("", "", "", 0, 0, "");
    // The numbers fix what the tests expect once the node is reported: profile 1 of 2 gives "1/2",
    // one node of 4 gives 0.25 for the profile, and half of that, 0.125, for the simulation.
    MWR_SET(2, 1, 4, 1.0, "", "PF 1", false, false, false, false, false);
    MWR_DESCR("Computing");
    MWR_STND("Main", "Upper", "1200", 1, 1, "");
}

} // namespace

TEST(ProgramRun, MessagesOfANormalRunWithACaller) {
    RunProgram run(with_worker([] {
                       neutral_status_then_a_node();
                       // The blanks after "line b" are there on purpose: the expected text has
                       // none, so trailing blanks must be cut before sending. Three blocks of two
                       // lines bring the counter to 3, not 6, because it counts blocks.
                       for (int i = 0; i < 3; ++i) mwr_show({"line a", "line b  "});
                       KAJAPPFINISHED(true, "");
                   }),
                   ALL_KEYS);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> expected = {
        "12\tWM_SETTEXT\t" + own, // the program's window, for the caller to destroy
        // neutral status: every field cleared, both progress fields at 0
        "25\tWM_SETTEXT\t", "26\tWM_SETTEXT\t", "27\tWM_SETTEXT\t0/1", "24\tWM_SETTEXT\t",
        "28\tWM_SETTEXT\t0", "29\tWM_SETTEXT\t0", "25\tWM_SETTEXT\t", "26\tWM_SETTEXT\t",
        "27\tWM_SETTEXT\t0/1", "21\tWM_SETTEXT\t", "22\tWM_SETTEXT\t", "23\tWM_SETTEXT\t",
        // a new profile and its first node
        "25\tWM_SETTEXT\tPF 1", "26\tWM_SETTEXT\tComputing", "27\tWM_SETTEXT\t1/2",
        "24\tWM_SETTEXT\tCross Section", "28\tWM_SETTEXT\t0.25", "29\tWM_SETTEXT\t0.125",
        "25\tWM_SETTEXT\tPF 1", "26\tWM_SETTEXT\tComputing", "27\tWM_SETTEXT\t1/2",
        "21\tWM_SETTEXT\tMain", "22\tWM_SETTEXT\tUpper", "23\tWM_SETTEXT\t1200",
        // three blocks of lines, each counted
        "30\tLB_ADDSTRING\tline a", "30\tLB_ADDSTRING\tline b", "31\tWM_SETTEXT\t       1",
        "30\tLB_ADDSTRING\tline a", "30\tLB_ADDSTRING\tline b", "31\tWM_SETTEXT\t       2",
        "30\tLB_ADDSTRING\tline a", "30\tLB_ADDSTRING\tline b", "31\tWM_SETTEXT\t       3",
        // the end
        "11\tWM_SETTEXT\tKIRO finished normally", own + "\tWM_DESTROY\t0"};
    // The whole list is compared, so an extra message, a missing one or a changed order fails. In
    // particular the finish text must reach window 11 before the own window is destroyed.
    EXPECT_EQ(run.sends(), expected);
}

// With no msgset= key there is no counter text; instead each block ends with a count request and a
// new top index. That index is the line count less one: two lines give 1, the empty block leaves
// it at 1, and the third line gives 2.
TEST(ProgramRun, WithoutACounterTheListIsScrolledAfterEveryBlock) {
    RunProgram run(with_worker([] {
                       mwr_show({"a", "b"});
                       MWR_LINE(0); // no line, still scrolled
                       mwr_show({"c"});
                       KAJAPPFINISHED(true, "");
                   }),
                   without(ALL_KEYS, "msgset="));
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> expected = {"12\tWM_SETTEXT\t" + own,
                                               "30\tLB_ADDSTRING\ta",
                                               "30\tLB_ADDSTRING\tb",
                                               "30\tLB_GETCOUNT\t0",
                                               "30\tLB_SETTOPINDEX\t1",
                                               "30\tLB_GETCOUNT\t0",
                                               "30\tLB_SETTOPINDEX\t1",
                                               "30\tLB_ADDSTRING\tc",
                                               "30\tLB_GETCOUNT\t0",
                                               "30\tLB_SETTOPINDEX\t2",
                                               "11\tWM_SETTEXT\tKIRO finished normally",
                                               own + "\tWM_DESTROY\t0"};
    EXPECT_EQ(run.sends(), expected);
}

// The three lines are one block, so the counter shows 1. The list ends there: window 11 gets no
// text and the own window no WM_DESTROY, unlike after a normal finish.
TEST(ProgramRun, AFatalStopSendsItsLinesAndNoFinish) {
    RunProgram run(with_worker([] {
                       mwr_fatal({"File:", "missing.g01", "Not Found"});
                       KAJAPPFINISHED(true, ""); // never reached
                   }),
                   ALL_KEYS);
    EXPECT_EQ(run.status, plat::EXIT_FATAL_STOP);
    const std::vector<std::string> expected = {
        "12\tWM_SETTEXT\t" + own, "30\tLB_ADDSTRING\tFile:", "30\tLB_ADDSTRING\tmissing.g01",
        "30\tLB_ADDSTRING\tNot Found", "31\tWM_SETTEXT\t       1"};
    EXPECT_EQ(run.sends(), expected) << "no finish text; the program ends all the same";
}

TEST(ProgramRun, FinishWithAnErrorText) {
    // A full-length text and a full-length message line are sent whole.
    static const std::string long_text(64, 'E');
    // Both strings are static so that the worker lambdas below can use them without a capture.
    static const std::string long_line(100, 'L');
    struct Case {
        plat::WorkerRoutine worker;
        std::string finish;
    };
    // The first text is 64 blanks, which must arrive as an empty text: window 11 still gets
    // exactly one message, only with nothing in it.
    const Case cases[] = {
        {[] { KAJAPPFINISHED(false, std::string(64, ' ')); }, ""},
        {[] {
             mwr_show({long_line});
             KAJAPPFINISHED(false, long_text);
         },
         long_text},
    };
    for (const auto& c : cases) {
        RunProgram run(with_worker(c.worker), ALL_KEYS);
        EXPECT_EQ(run.status, plat::EXIT_NOT_FINISHED);
        const auto sends = run.rec.all_sends();
        // Stops the test here when too little was sent, since back() below needs a list that is
        // not empty.
        ASSERT_GE(sends.size(), 2u);
        EXPECT_EQ(harness::texts_to(sends, 11), (std::vector<std::string>{c.finish}));
        EXPECT_EQ(sends.back().code, plat::WM_DESTROY);
        // Only the second worker writes a message line, so the list is checked for that case
        // alone.
        if (!c.finish.empty()) {
            EXPECT_EQ(harness::texts_to(sends, 30), (std::vector<std::string>{long_line}));
        }
    }
}

TEST(ProgramRun, FieldsWithoutAKeyAreTheProgramsOwnHiddenControls) {
    RunProgram run(with_worker([] {
                       neutral_status_then_a_node();
                       mwr_show({"kept in the own list"});
                       KAJAPPFINISHED(true, "");
                   }),
                   {"in.g01", "runnext=11", "callingproc=12"});
    EXPECT_EQ(run.status, 0);
    const auto& app = KAJAPP::data();
    // Handles of the program's own controls are negative, which keeps them apart from the positive
    // handles a caller passes in.
    EXPECT_LT(app.river, 0);
    // No one sees a hidden field: its text is not even made, and the field keeps its start.
    EXPECT_FALSE(KAJAPP::node_status_shown());
    EXPECT_EQ(plat::window_info(app.river)->text, "");
    EXPECT_EQ(plat::window_info(app.node_type)->text, "");
    EXPECT_EQ(harness::texts_to(run.rec.all_sends(), app.river), std::vector<std::string>{});
    // Unlike the status fields, the hidden list does keep its text: the line is stored even though
    // nobody sees it.
    EXPECT_EQ(plat::window_info(app.message_list)->items,
              (std::vector<std::string>{"kept in the own list"}));
    EXPECT_EQ(plat::window_info(app.message_list)->top_index, 0);
    EXPECT_FALSE(plat::window_info(KAJWIN::data().own_window)->visible);
    // Progress has no field: nothing is sent to a bar number as if it were a caller's handle.
    EXPECT_EQ(app.pf_progress, 0);
    EXPECT_EQ(app.sim_progress, 0);
    for (const auto& m : run.rec.all_sends())
        EXPECT_TRUE(m.window == 11 || m.window == 12 || plat::is_own_window(m.window));
    EXPECT_EQ(run.list_output(), "") << "a hidden list prints nothing";
}

TEST(ProgramRun, StandAloneRunShowsItsOwnWindowAndEndsWithItsWorker) {
    // The status block is drawn, as on a terminal.
    RunProgram run(with_worker([] {
                       // The same node as in the run with a caller, so the texts and fractions can
                       // be compared with the ones sent there.
                       neutral_status_then_a_node();
                       mwr_show({"Steady Flow Simulation Version 4.0 Beta"});
                       KAJAPPFINISHED(true, ""); // returns: the worker then ends the program
                   }),
                   {"in.g01"}, true);
    EXPECT_EQ(run.status, 0);
    const auto& app = KAJAPP::data();
    EXPECT_TRUE(KAJAPP::node_status_shown());
    EXPECT_EQ(plat::window_info(app.river)->text, "Main");
    EXPECT_EQ(plat::window_info(app.simulation)->text, "1/2");
    EXPECT_EQ(app.pf_progress, 1);
    EXPECT_EQ(app.sim_progress, 2);
    // 0.25 and 0.125 are exact in binary, so comparing for equality needs no tolerance.
    EXPECT_EQ(KAJWIN::data().bars(1).fraction, static_cast<Real>(0.25));
    EXPECT_EQ(KAJWIN::data().bars(2).fraction, static_cast<Real>(0.125));
    EXPECT_EQ(run.list_output(), "Steady Flow Simulation Version 4.0 Beta\n");
    // Without a runnext= handle there is nobody to tell about the end, so the finish text must not
    // appear, not even in a message to an own window.
    for (const auto& m : run.rec.all_sends()) {
        EXPECT_TRUE(plat::is_own_window(m.window)) << harness::line_of(m);
        EXPECT_NE(m.text, "KIRO finished normally");
    }
}

TEST(ProgramRun, AStandAloneStatusBlockNotDrawnGetsNoText) {
    // Standard error is no terminal: the status block is not drawn, so neither the texts nor
    // the bars are made; the message list still prints.
    RunProgram run(with_worker([] {
                       neutral_status_then_a_node();
                       mwr_show({"printed"});
                       KAJAPPFINISHED(true, "");
                   }),
                   {"in.g01"});
    EXPECT_EQ(run.status, 0);
    const auto& app = KAJAPP::data();
    EXPECT_FALSE(KAJAPP::node_status_shown());
    for (const plat::Handle h : {app.river, app.reach, app.river_station, app.node_type,
                                 app.profile, app.profile_operation, app.simulation})
        EXPECT_EQ(plat::window_info(h)->text, "") << h;
    EXPECT_EQ(KAJWIN::data().bars(1).fraction, 0);
    EXPECT_EQ(KAJWIN::data().bars(2).fraction, 0);
    // Looks at the messages as well as the stored state: a text that was sent but not kept would
    // pass the checks above.
    for (const auto& m : run.rec.all_sends())
        EXPECT_FALSE(m.code == plat::WM_SETTEXT) << harness::line_of(m);
    EXPECT_EQ(run.list_output(), "printed\n");
}

TEST(ProgramRun, EachCallerKeyAloneGetsWhatItGetsAmongAllTheKeys) {
    // Only the keys given receive messages, and each exactly what it receives when every key is
    // given, in the same order: the texts nobody receives are left out, nothing else changes.
    const auto worker = with_worker([] {
        // The further nodes change reach, station and the numbers passed along, so that fields
        // receive several texts and their order can be compared, not just a single value.
        neutral_status_then_a_node();
        MWR_STND("Main", "Upper", "1100", 2, 3, "");
        MWR_STND("Main", "Lower", "1000", 3, 1, "");
        MWR_SET(2, 1, 4, 1.0, "", "PF 1", false, false, false, false, true);
        MWR_DESCR("Done");
        mwr_show({"a line"});
        KAJAPPFINISHED(true, "");
    });
    // Holds a copy of the messages, because the run that made them ends with the inner block,
    // before the single-key runs start.
    std::vector<plat::Message> all;
    {
        RunProgram run(worker, ALL_KEYS);
        ASSERT_EQ(run.status, 0);
        all = run.rec.all_sends();
    }
    // Covers indexes 3 to 11. The last two keys are left out because they depend on each other:
    // without a counter the message list gets scroll messages that it does not get with one.
    for (std::size_t k = 3; k + 2 < ALL_KEYS.size(); ++k) { // riv= .. simprog=
        const std::string& key = ALL_KEYS[k];
        // Takes the number after the '=', so "riv=21" gives 21.
        const plat::Handle h = std::stoi(key.substr(key.find('=') + 1));
        RunProgram run(worker, {"in.g01", "runnext=11", key});
        ASSERT_EQ(run.status, 0) << key;
        // One status key is enough to have the status texts made, even for a bar key such as
        // "pfprog=28".
        EXPECT_TRUE(KAJAPP::node_status_shown()) << key;
        EXPECT_EQ(harness::texts_to(run.rec.all_sends(), h), harness::texts_to(all, h)) << key;
        // Two empty lists would also compare equal, so this makes sure that the key really had
        // something to receive.
        EXPECT_FALSE(harness::texts_to(all, h).empty()) << key;
        for (const auto& m : run.rec.all_sends())
            EXPECT_TRUE(m.window == h || m.window == 11 || plat::is_own_window(m.window))
                << key << ": " << harness::line_of(m);
    }
}

TEST(ProgramRun, EveryEndHasItsExitStatus) {
    struct Case {
        const char* what;
        plat::WorkerRoutine worker;
        std::vector<std::string> args;
        int status;
    };
    // In the cases with bad or absent arguments the worker would finish normally, so a status of 0
    // there would mean that the start-up check had let the run through.
    const Case cases[] = {
        {"stand-alone finish with an error text",
         [] { KAJAPPFINISHED(false, "C_P"); },
         {"in.g01"},
         plat::EXIT_NOT_FINISHED},
        {"worker returned without a finish", [] {}, {"in.g01"}, plat::EXIT_NOT_FINISHED},
        {"stand-alone fatal stop", [] { mwr_fatal({"stop"}); }, {"in.g01"}, plat::EXIT_FATAL_STOP},
        {"run-time failure",
         [] { throw std::runtime_error("cannot allocate the stores"); },
         {"in.g01"},
         plat::EXIT_RUNTIME_ERROR},
        {"no worker can start", nullptr, {"in.g01"}, plat::EXIT_STARTUP_FAILURE},
        {"no input file", [] { KAJAPPFINISHED(true, ""); }, {}, plat::EXIT_STARTUP_FAILURE},
        {"a handle that is not a number",
         [] { KAJAPPFINISHED(true, ""); },
         {"in.g01", "runnext=12ab"},
         plat::EXIT_STARTUP_FAILURE},
    };
    for (const auto& c : cases) {
        RunProgram run(with_worker(c.worker), c.args);
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

TEST(ProgramRun, FatalStopInAChildKeepsTheCrashMarkerAndItsRecords) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("shell_marker_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    test_child::Child child([&] {
        // The reset comes before WinMain so that state left by earlier tests cannot leak into this
        // run.
        rt::reset_all_modules();
        // The marker is opened by a relative name, so the directory must be changed first. The
        // change stays in the child, and 99 shows up as a wrong status in the check below.
        if (chdir(dir.c_str()) != 0) return 99;
        ProgramVariant v = with_worker([] {
            rt::OpenOptions o;
            o.file = "Steady_CRASHED";
            // The worker never closes unit 33. The fatal stop comes with the unit still open, and
            // the record must reach the file all the same.
            rt::open_unit(33, o);
            rt::write_record_text(33, "run started");
            mwr_fatal({"File:", "x.g01", "Not Found"});
        });
        // WinMain takes plain char pointers, so the arguments are writable arrays and not
        // literals. The count of 2 leaves out the closing null.
        char a0[] = "steady", a1[] = "x.g01";
        char* argv[] = {a0, a1, nullptr};
        return WinMain(v, 2, argv);
    });
    const auto r = child.wait(20.0);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, plat::EXIT_FATAL_STOP);
    EXPECT_EQ(r.out, "File:\nx.g01\nNot Found\n") << "stand-alone: the lines on standard output";
    std::ifstream marker(dir / "Steady_CRASHED");
    std::string line;
    ASSERT_TRUE(std::getline(marker, line)) << "the marker stays, with what was written to it";
    EXPECT_EQ(line, "run started");
    std::filesystem::remove_all(dir);
}

namespace {
// A worker that keeps reporting nodes, or computes without reporting.
bool g_report = true;
// Volatile, so that the loop of a worker that does not report has an effect the compiler must
// keep.
volatile long g_work = 0;
int run_until_interrupted(bool report) {
    rt::reset_all_modules();
    g_report = report;
    ProgramVariant v = with_worker([] {
        // The parent waits for this before it sends the signal, so the interrupt meets a running
        // worker and not a program still starting up.
        test_child::signal_ready();
        // The count wraps: a worker that only computes may spin past the int range before it
        // is left behind.
        for (unsigned k = 1;; ++k) {
            g_work = g_work + 1;
            if (g_report) MWR_STND("Main", "Upper", "1200", int(k % 100), 1, "");
        }
    });
    char a0[] = "steady", a1[] = "x.g01", a2[] = "runnext=11", a3[] = "msg=13";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    return WinMain(v, 4, argv);
}
} // namespace

TEST(ProgramRun, SigtermEndsARunningProgramPromptly) {
    for (bool report : {true, false}) {
        test_child::Child child([&] { return run_until_interrupted(report); });
        ASSERT_TRUE(child.wait_ready(20.0));
        child.send(SIGTERM);
        const auto r = child.wait(20.0);
        ASSERT_TRUE(r.exited) << "signal " << r.signal;
        // The usual shell convention for a death by signal, though the program exits by itself
        // here: 128 + 15 gives 143.
        EXPECT_EQ(r.status, 128 + SIGTERM);
        // A worker that reports stops at once; one that only computes is left behind after a
        // short wait.
        EXPECT_LT(r.seconds, report ? 1.0 : 3.0);
        EXPECT_EQ(r.out.find("11\tWM_SETTEXT"), std::string::npos) << "no finish text";
    }
}

TEST(ProgramRun, TheArgumentCountRuleUnmasksTrapsOnTheWorker) {
    struct Case {
        std::vector<std::string> args;
        bool traps;
    };
    // Of these three only the run with exactly two arguments after the program name has traps; one
    // fewer or one more leaves them masked.
    const Case cases[] = {{{"x.g01", "runnext=11"}, true},
                          {{"x.g01"}, false},
                          {{"x.g01", "runnext=11", "callingproc=12"}, false}};
    for (const auto& c : cases) {
        test_child::Child child([&] {
            rt::reset_all_modules();
            ProgramVariant v = with_worker([] {
                // Called inside the worker because the floating-point environment belongs to a
                // thread: unmasking traps on another thread would not affect this division.
                KAJWIN::apply_fp_trap_rule();
                // Volatile operands force the division to happen at run time. Masked, it yields
                // infinity and the worker goes on to finish with status 0; unmasked, it ends the
                // run with a run-time error.
                volatile Real zero = 0;
                volatile Real q = 1 / zero;
                (void)q;
                KAJAPPFINISHED(true, "");
            });
            std::vector<std::string> args = c.args;
            // The program name goes in before any pointer is taken, since an insert can move the
            // strings and leave earlier pointers dangling. The strings must then outlive the
            // WinMain call.
            args.insert(args.begin(), "steady");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            return WinMain(v, static_cast<int>(args.size()), argv.data());
        });
        const auto r = child.wait(20.0);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.traps ? plat::EXIT_RUNTIME_ERROR : 0) << c.args.size();
        if (c.traps) {
            EXPECT_NE(r.err.find("Run-time error:"), std::string::npos);
        }
    }
}
