// The window layer: message loop and synchronous sends across threads, the built-in controls,
// the caller transports, drawing records.
#include "platform/caller_link.hpp"
#include "platform/drawing.hpp"
#include "platform/terminal_display.hpp"
#include "platform/window.hpp"
#include "platform/worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace plat;

namespace {

// What the test window's procedure saw.
std::atomic<int> custom_calls{0};
// A plain variable is enough here: test_proc writes it on the loop's thread, and the test reads it
// on that same thread after run_loop has returned.
std::thread::id proc_thread;

// Serves as the procedure of the fixture's own window. The private message proves which thread ran
// it, WM_DESTROY ends the worker and then the loop, and all other codes take the default handling.
LResult test_proc(const Message& m) {
    switch (m.code) {
    case 0x0401: // a private message: answers with wParam + 1, on the loop's thread
        proc_thread = std::this_thread::get_id();
        ++custom_calls;
        return m.wparam + 1;
    // The quit message makes get_message return false, so closing the window is what gets run_loop
    // to return.
    case WM_DESTROY:
        terminate_worker();
        post_quit_message(0);
        return 0;
    default:
        return def_window_proc(m);
    }
}

// Windows, worker state and drawing records belong to the process, not to a test, so the fixture
// resets them before each test and then creates one parentless window to work on.
class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override {
        reset_windows();
        reset_worker_state();
        reset_drawing();
        custom_calls = 0;
        ASSERT_TRUE(register_class("TESTPROC", test_proc, CS_HREDRAW));
        own = create_window("TESTPROC", "TESTPROC", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                            CW_USEDEFAULT, 0, 0);
        // Handle 0 means that creation failed. A fatal failure in SetUp keeps the test body from
        // running with a handle that names nothing.
        ASSERT_NE(own, 0);
    }
    void TearDown() override {
        // The tests register objects that live in their own bodies and are already gone when
        // TearDown runs. Clearing the three pointers keeps the next test from calling into them.
        set_caller_transport(nullptr);
        set_send_trace(nullptr);
        set_control_observer(nullptr);
    }
    // Runs the loop on this thread until the quit message.
    void run_loop() {
        Message m;
        while (get_message(m)) dispatch_message(m);
    }
    Handle own = 0;
};

} // namespace

TEST_F(WindowLayer, OwnWindowIsTheProcessIdAndChildrenNeverMeetCallerHandles) {
    // The main window's handle is the process id, hence positive, while children get negative
    // handles. The sign alone therefore keeps a child apart from a caller's handle such as 77.
    EXPECT_EQ(own, static_cast<Handle>(getpid()));
    EXPECT_EQ(main_window(), own);
    const Handle a = create_window("STATIC", "River:", WS_CHILD | WS_VISIBLE, 10, 10, 90, 25, own);
    const Handle b = create_window("LISTBOX", "", WS_CHILD, 10, 140, 550, 100, own);
    EXPECT_LT(a, 0);
    EXPECT_LT(b, 0);
    EXPECT_NE(a, b);
    // Children are listed in the order of their creation.
    EXPECT_EQ(child_windows(own), (std::vector<Handle>{a, b}));
    EXPECT_EQ(create_window("NOSUCHCLASS", "", 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(create_window("STATIC", "", 0, 0, 0, 0, 0, 4242), 0) << "parent must exist";
}

namespace {
// The worker routines capture nothing, so whatever they share with a test lies at namespace scope.
// The handle is set before the worker starts and needs no atomic.
Handle g_window = 0;
std::atomic<LResult> g_answer{0};
std::thread::id g_worker_thread;
std::atomic<bool> g_after_send{false};
} // namespace

TEST_F(WindowLayer, WorkerSendWaitsForTheLoopAndGetsItsAnswer) {
    g_window = own;
    // The worker starts before the loop does. Its send blocks until run_loop dispatches the
    // message to test_proc, which answers 41 + 1 = 42; that answer travels back as the return
    // value of send_message.
    ASSERT_NE(start_worker([] {
                  g_worker_thread = std::this_thread::get_id();
                  // Before the loop runs this send cannot be answered: it waits.
                  g_answer = send_message(g_window, 0x0401, 41);
              }),
              0);
    run_loop(); // the worker's end closes the window, which ends the loop
    // The results written by the worker are read only after this wait, when the routine is done
    // with them.
    EXPECT_TRUE(wait_worker(5.0));
    EXPECT_EQ(g_answer, 42);
    EXPECT_EQ(custom_calls, 1);
    EXPECT_EQ(proc_thread, std::this_thread::get_id()) << "handled on the loop's thread";
    EXPECT_NE(g_worker_thread, std::this_thread::get_id());
    // The routine returned without declaring how the run ended, and that counts as an outcome of
    // its own.
    EXPECT_EQ(outcome(), Outcome::NoFinish);
}

TEST_F(WindowLayer, DestroyingTheWindowEndsTheWorkerWaitingInItsSend) {
    g_window = own;
    g_after_send = false;
    start_worker([] {
        // The procedure for this message runs on the loop's thread and terminates the worker while
        // it is still blocked here, so the send does not return to the routine.
        send_message(g_window, WM_DESTROY);
        g_after_send = true; // never reached: the window procedure terminated the worker
    });
    run_loop();
    EXPECT_TRUE(wait_worker(5.0));
    EXPECT_FALSE(g_after_send);
    // The record of a destroyed window can still be looked up; it is marked, not removed.
    EXPECT_TRUE(window_info(own)->destroyed);
    // A terminated worker records nothing: the exit status says the run did not finish.
    EXPECT_EQ(outcome(), Outcome::None);
    EXPECT_EQ(exit_status(), EXIT_NOT_FINISHED);
}

TEST_F(WindowLayer, SendsToCallerHandlesGoToTheTransportAndToZeroNowhere) {
    RecordingTransport rec;
    EXPECT_EQ(send_text(77, WM_SETTEXT, 0, "dropped"), 0) << "no transport: dropped";
    set_caller_transport(&rec);
    set_send_trace(&rec);
    // Handle 0 is dropped ahead of both the transport and the trace, even though both are set by
    // now.
    EXPECT_EQ(send_text(0, WM_SETTEXT, 0, "nowhere"), 0);
    send_text(77, LB_ADDSTRING, 0, "a");
    send_text(77, LB_ADDSTRING, 0, "b");
    send_text(78, LB_ADDSTRING, 0, "c");
    // The recording transport keeps a count for each window: two lines went to 77 and one to 78,
    // and 79, which got none, answers 0.
    EXPECT_EQ(send_message(77, LB_GETCOUNT), 2) << "answered from the lines sent to 77";
    EXPECT_EQ(send_message(78, LB_GETCOUNT), 1);
    EXPECT_EQ(send_message(79, LB_GETCOUNT), 0);
    const auto delivered = rec.messages();
    // Three added lines and three count queries make six. The text sent before the transport was
    // set and the one sent to handle 0 are not among them.
    ASSERT_EQ(delivered.size(), 6u);
    EXPECT_EQ(delivered[0].text, "a");
    EXPECT_EQ(delivered[0].window, 77);
    EXPECT_EQ(rec.all_sends().size(), 6u) << "a send to handle 0 is not even made";
}

TEST_F(WindowLayer, StaticAndListControlsKeepTheirContents) {
    // Writes each notification down as one string, so that a single comparison checks content and
    // order together.
    struct Seen : ControlObserver {
        std::vector<std::string> events;
        void created(Handle, std::string_view c, std::string_view t) override {
            events.push_back("created " + std::string(c) + " " + std::string(t));
        }
        void text_changed(Handle, std::string_view t) override {
            events.push_back("text " + std::string(t));
        }
        void line_added(Handle, std::string_view l) override {
            events.push_back("line " + std::string(l));
        }
        void progress(int, double) override {}
        void finish() override {}
    } seen;
    // Set before the controls are created, otherwise their "created" events would be missed. The
    // fixture's own window came earlier and therefore does not appear in the list.
    set_control_observer(&seen);
    const Handle st = create_window("STATIC", "cap", WS_CHILD, 0, 0, 1, 1, own);
    const Handle lb = create_window("LISTBOX", "", WS_CHILD, 0, 0, 1, 1, own);
    send_text(st, WM_SETTEXT, 0, "Main River");
    // LB_ADDSTRING answers with the zero-based index of the new line, so the first answer is 0 and
    // the second 1.
    EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "first"), 0);
    EXPECT_EQ(send_text(lb, LB_ADDSTRING, 0, "second"), 1);
    EXPECT_EQ(send_message(lb, LB_GETCOUNT), 2);
    send_message(lb, LB_SETTOPINDEX, 1);
    EXPECT_EQ(window_info(st)->text, "Main River");
    EXPECT_EQ(window_info(lb)->items, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(window_info(lb)->top_index, 1);
    // Setting the top index raises no event. The blank after LISTBOX is the separator in front of
    // its empty text.
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"created STATIC cap", "created LISTBOX ", "text Main River",
                                        "line first", "line second"}));
}

TEST_F(WindowLayer, ShowingTheWindowPaintsIt) {
    set_window_pos(own, 719, 433, 482, 213, SWP_SHOWWINDOW);
    const auto info = window_info(own);
    EXPECT_TRUE(info->visible);
    EXPECT_EQ(info->x, 719);
    EXPECT_EQ(info->height, 213);
    Message m;
    post_quit_message(0);
    // The WM_PAINT posted by showing is not looked at once the quit message is there.
    EXPECT_FALSE(get_message(m));
}

TEST(LineProtocol, OneLinePerMessage) {
    struct Case {
        Message m;
        std::string line;
    };
    auto text = [](Handle h, unsigned code, std::string t) {
        Message m;
        m.window = h;
        m.code = code;
        // This flag, not the text's length, decides what the third field holds: an empty text
        // gives an empty field, while a message without text gives its wParam.
        m.has_text = true;
        m.text = std::move(t);
        return m;
    };
    auto plain = [](Handle h, unsigned code, std::int64_t w) {
        Message m;
        m.window = h;
        m.code = code;
        m.wparam = w;
        return m;
    };
    // A line is window, code and value, parted by tabs and closed by a newline. Tabs and line
    // breaks inside a text would split it, so each becomes one blank: "a\nb\rc\td" turns into "a b
    // c d". Other blanks stay as they are. A code without a name is written in hexadecimal, as
    // 0x0401.
    const Case cases[] = {
        {text(12, WM_SETTEXT, "4711"), "12\tWM_SETTEXT\t4711\n"},
        {text(13, LB_ADDSTRING, "  two  blanks kept"), "13\tLB_ADDSTRING\t  two  blanks kept\n"},
        {text(13, LB_ADDSTRING, ""), "13\tLB_ADDSTRING\t\n"},
        {text(13, LB_ADDSTRING, "a\nb\rc\td"), "13\tLB_ADDSTRING\ta b c d\n"},
        {plain(13, LB_SETTOPINDEX, 6), "13\tLB_SETTOPINDEX\t6\n"},
        {plain(13, LB_GETCOUNT, 0), "13\tLB_GETCOUNT\t0\n"},
        {plain(14, BM_CLICK, 0), "14\tBM_CLICK\t0\n"},
        {plain(-5, 0x0401, 3), "-5\t0x0401\t3\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(LineProtocolTransport::format_line(c.m), c.line);
}

TEST(LineProtocol, WritesWholeLinesAndCountsListLines) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    LineProtocolTransport t(fds[1]);
    Message add;
    add.window = 9;
    add.code = LB_ADDSTRING;
    add.has_text = true;
    add.text = "line";
    Message count;
    count.window = 9;
    count.code = LB_GETCOUNT;
    // Nobody reads the pipe yet, so the answers come from the transport's own count: index 0,
    // index 1, then a count of 2. The line written for LB_GETCOUNT carries the wParam 0, not that
    // count.
    EXPECT_EQ(t.deliver(add), 0);
    EXPECT_EQ(t.deliver(add), 1);
    EXPECT_EQ(t.deliver(count), 2);
    // The write end has to be closed before reading, because read returns 0 only when no writer is
    // left; otherwise the loop below would block after the last line.
    close(fds[1]);
    std::string all;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) all.append(buffer, n);
    close(fds[0]);
    EXPECT_EQ(all, "9\tLB_ADDSTRING\tline\n9\tLB_ADDSTRING\tline\n9\tLB_GETCOUNT\t0\n");
}

TEST(LineProtocol, ACallerThatWentAwayDoesNotStopTheProgram) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, a write to the pipe fails and raises SIGPIPE, whose default action ends
    // the process. The handlers must therefore be installed before the delivery.
    close(fds[0]);
    install_signal_handlers(); // SIGPIPE ignored
    LineProtocolTransport t(fds[1]);
    Message m;
    m.window = 1;
    m.code = WM_SETTEXT;
    m.has_text = true;
    m.text = "x";
    // The sender gets the usual answer of WM_SETTEXT although the write failed.
    EXPECT_EQ(t.deliver(m), 1);
    close(fds[1]);
}

TEST(Drawing, RecordsLinesAndRectanglesWithTheSelectedColours) {
    reset_windows();
    reset_drawing();
    register_class("DRAWPROC", def_window_proc, 0);
    const Handle w = create_window("DRAWPROC", "", 0, 0, 0, 0, 0, 0);
    const DeviceContext dc = get_dc(w);
    ASSERT_NE(dc, 0);
    EXPECT_EQ(get_device_caps(dc, LOGPIXELSX), 96);
    const GdiObject pen = create_pen(1, rgb(128, 128, 128));
    const GdiObject brush = create_solid_brush(rgb(0, 0, 255));
    EXPECT_EQ(live_objects(), 2);
    // select_object returns the object it replaces, which shows that a fresh device context starts
    // with the stock black pen. Stock objects do not count as live.
    EXPECT_EQ(select_object(dc, pen), BLACK_PEN);
    select_object(dc, brush);
    // Moving only sets the starting point and records nothing, so the line and the two rectangles
    // make three records. The line runs from (1,9) to (1,1).
    move_to(dc, 1, 9);
    line_to(dc, 1, 1);
    rectangle(dc, 2, 2, 50, 8);
    select_object(dc, get_stock_object(NULL_BRUSH));
    rectangle(dc, 0, 0, 1, 1);
    const auto ops = drawing_record();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, DrawOp::Kind::Line);
    EXPECT_EQ(ops[0].x0, 1);
    EXPECT_EQ(ops[0].y0, 9);
    EXPECT_EQ(ops[0].y1, 1);
    // A record holds the colours in force when it was drawn, not handles, so later selections
    // leave it unchanged.
    EXPECT_EQ(ops[0].pen, rgb(128, 128, 128));
    EXPECT_EQ(ops[1].brush, rgb(0, 0, 255));
    EXPECT_FALSE(ops[1].brush_null);
    EXPECT_TRUE(ops[2].brush_null);
    EXPECT_FALSE(delete_object(NULL_BRUSH)) << "stock objects stay";
    // The pen is still selected in dc at this point, and deleting it succeeds all the same.
    EXPECT_TRUE(delete_object(pen));
    EXPECT_TRUE(delete_object(brush));
    EXPECT_EQ(live_objects(), 0);
}

TEST(TerminalDisplay, ListLinesAsTheyComeAndAStatusBlock) {
    std::FILE* lines = std::tmpfile();
    std::FILE* status = std::tmpfile();
    {
        // The last argument says that the status stream is not a terminal. The list lines are
        // still written, while the status block can only be asked for through status_lines.
        TerminalDisplay d(lines, status, false);
        d.created(-1, "STATIC", "River:");
        d.created(-2, "STATIC", "");
        d.created(-3, "STATIC", "Reach:");
        d.created(-4, "LISTBOX", "");
        d.text_changed(-2, "Main      ");
        d.line_added(-4, "Steady Flow Simulation");
        d.progress(1, 0.5);
        // A fraction above 1 is shown as a full bar of 100%; the 0.5 before it fills 15 of 30
        // places.
        d.progress(2, 1.7);
        // Padding behind a text is trimmed, so "Main      " becomes "Main". One blank joins a
        // caption to its field and two part the pairs.
        EXPECT_EQ(d.status_lines(),
                  (std::vector<std::string>{
                      "River: Main  Reach:",
                      "[###############...............]  50%   [##############################] "
                      "100%"}));
        // On a narrow terminal the texts take further lines, a caption never parted from its
        // field; the last field stays visible.
        d.created(-5, "STATIC", "Simulation:");
        d.created(-6, "STATIC", "3/10");
        // "River: Main  Reach:" takes 19 columns and "Simulation: 3/10" another 16, too much for
        // 24, so the pair moves down whole. The line of bars is not wrapped.
        EXPECT_EQ(d.status_lines(24),
                  (std::vector<std::string>{
                      "River: Main  Reach:", "Simulation: 3/10",
                      "[###############...............]  50%   [##############################] "
                      "100%"}));
        EXPECT_EQ(d.status_lines(10)[2], "Simulation") << "an item longer than a line is cut";
        d.finish();
    }
    // The stream stands at its end after writing. The buffer is zeroed and one byte is held back,
    // so the text read is terminated.
    std::rewind(lines);
    char buffer[256] = {};
    std::fread(buffer, 1, sizeof buffer - 1, lines);
    EXPECT_STREQ(buffer, "Steady Flow Simulation\n");
    EXPECT_EQ(std::ftell(status), 0) << "not a terminal: nothing drawn";
    std::fclose(lines);
    std::fclose(status);
}
