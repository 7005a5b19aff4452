// The stand-in for the window system the programs talk through: window handles, window
// classes, the main thread's message queue and loop, synchronous sends, the in-memory controls
// of a stand-alone program (static texts and list boxes), and the link to a calling program.
//
// Handles are 4-byte integers. The program's top-level window has the process id as its handle
// (the handle a caller is told); child controls get negative handles of their own, so that they
// never meet a caller's handle. A send to a handle that is not one of the program's windows goes
// to the caller transport; a send to handle 0 does nothing.
//
// Threads: the thread that creates the top-level window runs the loop and owns every own window.
// A send from another thread (the worker) to a window with a window procedure is queued for the
// loop and blocks until the loop has handled it; the built-in controls run no code of the program
// and serve a send at once on the sending thread. Once the worker has been terminated (the window
// procedure does that on WM_DESTROY), every send the worker waits in or makes ends it with
// plat::WorkerStop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

using Handle = std::int32_t;
using LResult = std::int64_t;

// Message codes.
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_SETTEXT = 0x000C;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned BM_CLICK = 0x00F5;
inline constexpr unsigned LB_ADDSTRING = 0x0180;
inline constexpr unsigned LB_GETCOUNT = 0x018B;
inline constexpr unsigned LB_SETTOPINDEX = 0x0197;

// The name of a message in the caller protocol ("WM_SETTEXT"); "0x" and four hex digits for a
// code without a name.
std::string message_name(unsigned code);

// Class and window styles. They are recorded with the window; nothing is drawn from them.
inline constexpr std::uint32_t CS_VREDRAW = 0x0001;
inline constexpr std::uint32_t CS_HREDRAW = 0x0002;
inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct Message {
    Handle window = 0;
    unsigned code = 0;
    std::int64_t wparam = 0;
    std::int64_t lparam = 0;
    bool has_text = false; // the message carries a text (WM_SETTEXT, LB_ADDSTRING)
    std::string text;
};

using WindowProc = LResult (*)(const Message& message);

// Window classes and windows. The control classes "STATIC" and "LISTBOX" are built in.
bool register_class(std::string_view name, WindowProc proc, std::uint32_t style);
// Returns the new window's handle, or 0 when the class is unknown or the parent does not exist.
// The first top-level window becomes the program's main window.
Handle create_window(std::string_view class_name, std::string_view title, std::uint32_t style,
                     int x, int y, int width, int height, Handle parent);
bool is_own_window(Handle h);
Handle main_window();
bool set_window_pos(Handle h, int x, int y, int cx, int cy, std::uint32_t flags);
LResult def_window_proc(const Message& message);

// What tests and the terminal display can read of an own window.
struct WindowInfo {
    std::string class_name;
    std::string text;
    std::uint32_t style = 0;
    Handle parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool destroyed = false;         // WM_DESTROY has been handled
    std::vector<std::string> items; // list-box lines
    long top_index = 0;             // list box: first visible line (0-based)
};
std::optional<WindowInfo> window_info(Handle h);
std::vector<Handle> child_windows(Handle parent); // in creation order

// Messages.
LResult send_message(Handle h, unsigned code, std::int64_t wparam = 0, std::int64_t lparam = 0);
LResult send_text(Handle h, unsigned code, std::int64_t wparam, std::string_view text);
void post_message(Handle h, unsigned code, std::int64_t wparam = 0, std::int64_t lparam = 0);
// Waits for the next posted message; sends queued by other threads are handled inside. Returns
// false once the quit message has been posted. A pending SIGINT/SIGTERM is returned as
// WM_DESTROY of the main window.
bool get_message(Message& message);
void dispatch_message(const Message& message);
void post_quit_message(int code);
int quit_code();
bool loop_ended();

// The link to a calling program: every send to a handle that is not an own window.
class CallerTransport {
public:
    virtual ~CallerTransport() = default;
    virtual LResult deliver(const Message& message) = 0;
};
// The transport is not owned; nullptr drops such sends.
void set_caller_transport(CallerTransport* transport);
CallerTransport* caller_transport();

// Watches the own controls: the stand-alone terminal display. Called on the thread that
// creates, sends or paints, so an observer serialises its own work.
class ControlObserver {
public:
    virtual ~ControlObserver() = default;
    virtual void created(Handle h, std::string_view class_name, std::string_view text) = 0;
    virtual void text_changed(Handle h, std::string_view text) = 0;
    virtual void line_added(Handle h, std::string_view line) = 0;
    virtual void progress(int bar, double fraction) = 0;
    virtual void finish() = 0;
};
void set_control_observer(ControlObserver* observer); // not owned
ControlObserver* control_observer();
void report_progress(int bar, double fraction);

// Every send, own or foreign, as it is made (on the sending thread): tests read the whole
// sequence of a run with it. nullptr stops the trace.
class SendTrace {
public:
    virtual ~SendTrace() = default;
    virtual void sent(const Message& message) = 0;
};
void set_send_trace(SendTrace* trace);

// System metrics. A program here has no screen: fixed values of a common desktop.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
int get_system_metrics(int index);

// A message box has no screen either: its caption and text go to standard error.
void message_box(Handle owner, std::string_view text, std::string_view caption);

// Async-signal-safe: asks the loop to destroy the main window (SIGINT, SIGTERM).
void signal_main_loop(int signal_number);
// Async-signal-safe: the main window exists, so its loop (running or about to run) and the
// program's exit path end the process.
bool main_loop_in_charge();

// Discards every window, class, queued message and hook (tests; no worker may be running).
void reset_windows();

// Internal to the platform layer: the worker's termination wakes the sends it waits in, and the
// worker's end asks the loop to close the main window.
void wake_waiting_senders();
void worker_ended_notice();

} // namespace plat
