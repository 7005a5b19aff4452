/*
 * Passes messages between threads, the program's own windows and a caller. A send goes through
 * send_impl, which hands it to the caller transport, runs deliver_own at once, or queues it and
 * waits until get_message has handled it on the loop's thread. Posted messages share that queue,
 * but get_message returns them to its caller, who passes them to dispatch_message. The registry,
 * queue and hooks sit in one State under state_mutex; procedures, observers, transports and traces
 * are called on pointers copied out of it, after the lock is released. Quitting is a flag that
 * get_message turns into the end of the loop, releasing senders still waiting.
 */
#include "platform/window.hpp"

#include "platform/worker.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

struct Window {
    WindowInfo info;
    WindowProc proc = nullptr; // nullptr: a built-in control
};

struct ClassInfo {
    WindowProc proc = nullptr;
    std::uint32_t style = 0;
};

// A send from another thread, waiting for the loop.
struct PendingSend {
    Message message;
    // Written together with done under state_mutex, so a sender that sees done also sees the
    // result.
    LResult result = 0;
    bool done = false;
};

// A null send marks a posted message; otherwise message stays empty and the real one is inside
// send.
struct QueueItem {
    Message message;                   // a posted message
    std::shared_ptr<PendingSend> send; // or a send waiting for its reply
};

struct State {
    std::map<std::string, ClassInfo, std::less<>> classes;
    std::map<Handle, Window> windows;
    // Creation order is kept apart because the map sorts by handle, and child handles count
    // downwards, so walking the map would give the newest child first.
    std::vector<Handle> order;
    Handle main = 0;
    // Counts down: the first child gets -1, the next -2.
    Handle next_child = -1;
    bool has_owner = false;
    std::thread::id owner;
    std::deque<QueueItem> queue;
    bool quit = false;
    int quit_code = 0;
    // Set by get_message when it sees quit, not by post_quit_message; from then on posts are
    // dropped and queued sends refused.
    bool ended = false;
    CallerTransport* transport = nullptr;
    ControlObserver* observer = nullptr;
    SendTrace* trace = nullptr;
};

// Not recursive: code that calls a window procedure or another function here that locks must
// release it first, or the thread deadlocks on itself.
std::mutex state_mutex;
std::condition_variable reply_cv;
State state;

// The loop sleeps in poll() on this pipe, so that a signal handler can wake it safely.
std::once_flag pipe_once;
int wake_read = -1;
std::atomic<int> wake_write{-1};
// 0 means no signal is waiting; a second signal before the loop looks replaces the first.
std::atomic<int> pending_signal{0};
// Set once the main window exists: from then on its loop (running, or about to run) and the
// program's exit path are in charge of the end.
std::atomic<bool> loop_in_charge{false};

void make_pipe() {
    int fds[2];
    // Both ends are non-blocking: a write to a full pipe returns at once, even in a signal
    // handler, and drain_pipe stops when nothing is left to read.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::perror("pipe");
        return;
    }
    wake_read = fds[0];
    wake_write.store(fds[1]);
}

// Call this after the queue or flag has been changed. The byte stays in the pipe, so a wake that
// falls between the loop's check and its poll() makes that poll() return at once.
void wake_loop() {
    std::call_once(pipe_once, make_pipe);
    const int fd = wake_write.load();
    if (fd >= 0) {
        const char c = 'm';
        [[maybe_unused]] ssize_t n = write(fd, &c, 1); // a full pipe already wakes the loop
    }
}

// Empties the pipe, so many wakes become one pass of the loop. Nothing is lost, because the loop
// looks at the signal, quit flag and queue again afterwards.
void drain_pipe() {
    char buffer[64];
    while (wake_read >= 0 && read(wake_read, buffer, sizeof buffer) > 0) {
    }
}

// Before the main window exists there is no owner, and any thread counts as one, so its sends are
// delivered directly.
bool is_owner_thread() {
    std::lock_guard lock(state_mutex);
    return !state.has_owner || state.owner == std::this_thread::get_id();
}

// Handles a message for an own window on the owner's thread.
LResult deliver_own(const Message& m) {
    WindowProc proc = nullptr;
    ControlObserver* observer = nullptr;
    enum class Notice { None, Text, Line } notice = Notice::None;
    LResult result = 0;
    {
        std::lock_guard lock(state_mutex);
        auto it = state.windows.find(m.window);
        if (it == state.windows.end()) return 0;
        Window& w = it->second;
        // Marked before the procedure runs, so a signal or the worker's end arriving meanwhile
        // does not ask for a second destroy, whether or not the procedure calls def_window_proc.
        if (m.code == WM_DESTROY) w.info.destroyed = true;
        if (w.proc) {
            proc = w.proc;
        } else {
            observer = state.observer;
            WindowInfo& info = w.info;
            switch (m.code) {
            case WM_SETTEXT:
                info.text = m.text;
                notice = Notice::Text;
                result = 1;
                break;
            case LB_ADDSTRING:
                if (info.class_name == "LISTBOX") {
                    info.items.push_back(m.text);
                    notice = Notice::Line;
                    // The reply is the new line's 0-based index: the third line added returns 2.
                    result = static_cast<LResult>(info.items.size()) - 1;
                }
                break;
            case LB_GETCOUNT:
                if (info.class_name == "LISTBOX") result = static_cast<LResult>(info.items.size());
                break;
            case LB_SETTOPINDEX:
                if (info.class_name == "LISTBOX") info.top_index = static_cast<long>(m.wparam);
                break;
            default:
                break;
            }
        }
    }
    // Runs unlocked, since a procedure may itself send, create windows or call def_window_proc,
    // all of which take state_mutex.
    if (proc) return proc(m);
    if (observer) {
        if (notice == Notice::Text) observer->text_changed(m.window, m.text);
        if (notice == Notice::Line) observer->line_added(m.window, m.text);
    }
    return result;
}

// Chooses the route of a send. Handle 0 is dropped before the trace sees it, and a terminated
// worker is thrown out before anything is traced or delivered.
LResult send_impl(Message m) {
    if (m.window == 0) return 0;
    const bool worker = on_worker_thread();
    if (worker && worker_terminated()) throw WorkerStop{};
    SendTrace* trace = nullptr;
    CallerTransport* transport = nullptr;
    bool own = false;
    bool control = false;
    {
        std::lock_guard lock(state_mutex);
        trace = state.trace;
        transport = state.transport;
        auto it = state.windows.find(m.window);
        own = it != state.windows.end();
        control = own && it->second.proc == nullptr;
    }
    if (trace) trace->sent(m);
    if (!own) return transport ? transport->deliver(m) : 0;
    // A built-in control runs no code of the program: it is served at once on any thread, under
    // the registry's lock, which keeps a run that reports at every node from waiting on the loop.
    if (control || is_owner_thread()) return deliver_own(m);

    // Another thread's send: the loop handles it, the sender waits.
    auto pending = std::make_shared<PendingSend>();
    pending->message = std::move(m);
    {
        std::unique_lock lock(state_mutex);
        // Checked under the same lock as the push: a send is either queued before
        // release_pending_sends runs, which then wakes it, or it sees ended here and never waits.
        if (state.ended) {
            lock.unlock();
            if (worker) throw WorkerStop{};
            return 0;
        }
        // Ownership is shared with the queue, so a worker that leaves its wait early does not free
        // what the loop may still be handling.
        state.queue.push_back({Message{}, pending});
    }
    wake_loop();
    std::unique_lock lock(state_mutex);
    reply_cv.wait(lock,
                  [&] { return pending->done || state.ended || (worker && worker_terminated()); });
    const bool done = pending->done;
    lock.unlock();
    // A terminated worker is stopped even if its reply has arrived; other threads get the reply,
    // or 0 when the loop ended first.
    if (worker && (worker_terminated() || !done)) throw WorkerStop{};
    return done ? pending->result : 0;
}

// The loop has ended: senders still waiting get no reply.
void release_pending_sends(std::unique_lock<std::mutex>& lock) {
    // Drops unread posted messages as well; waiting senders hold their own reference to their
    // PendingSend.
    state.queue.clear();
    state.ended = true;
    // Released so that woken senders can take the mutex, then taken again because the caller's
    // lock is expected to be held on return.
    lock.unlock();
    reply_cv.notify_all();
    lock.lock();
}

} // namespace

std::string message_name(unsigned code) {
    switch (code) {
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_SETTEXT:
        return "WM_SETTEXT";
    case WM_PAINT:
        return "WM_PAINT";
    case WM_QUIT:
        return "WM_QUIT";
    case BM_CLICK:
        return "BM_CLICK";
    case LB_ADDSTRING:
        return "LB_ADDSTRING";
    case LB_GETCOUNT:
        return "LB_GETCOUNT";
    case LB_SETTOPINDEX:
        return "LB_SETTOPINDEX";
    default:
        break;
    }
    // Room for "0x", the eight digits of a 32-bit code and the terminator; shorter codes are
    // padded to four digits, so 0x200 gives "0x0200".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%04X", code);
    return buffer;
}

// Registering a name again replaces the entry for later windows; existing ones keep the procedure
// copied when they were created.
bool register_class(std::string_view name, WindowProc proc, std::uint32_t style) {
    if (name.empty() || proc == nullptr) return false;
    std::lock_guard lock(state_mutex);
    // create_window tests for these two names before it looks in the registry, so an entry under
    // them would never be used.
    if (name == "STATIC" || name == "LISTBOX") return false;
    state.classes[std::string(name)] = ClassInfo{proc, style};
    return true;
}

// Each failure returns 0 before anything is recorded, so no handle is used up.
Handle create_window(std::string_view class_name, std::string_view title, std::uint32_t style,
                     int x, int y, int width, int height, Handle parent) {
    Handle h = 0;
    ControlObserver* observer = nullptr;
    {
        std::lock_guard lock(state_mutex);
        Window w;
        const bool control = class_name == "STATIC" || class_name == "LISTBOX";
        if (!control) {
            auto it = state.classes.find(class_name);
            if (it == state.classes.end()) return 0;
            w.proc = it->second.proc;
        }
        if (parent != 0 && state.windows.count(parent) == 0) return 0;
        // Only the first parentless window takes the process id and makes its thread the owner;
        // later parentless ones get negative handles like children.
        if (parent == 0 && state.main == 0) {
            h = static_cast<Handle>(getpid());
            state.main = h;
            loop_in_charge.store(true);
            state.has_owner = true;
            state.owner = std::this_thread::get_id();
        } else {
            h = state.next_child--;
        }
        w.info.class_name = std::string(class_name);
        w.info.text = std::string(title);
        w.info.style = style;
        w.info.parent = parent;
        w.info.x = x;
        w.info.y = y;
        w.info.width = width;
        w.info.height = height;
        w.info.visible = (style & WS_VISIBLE) != 0;
        state.windows[h] = std::move(w);
        state.order.push_back(h);
        if (control) observer = state.observer;
    }
    if (observer) observer->created(h, class_name, title);
    return h;
}

bool is_own_window(Handle h) {
    std::lock_guard lock(state_mutex);
    return state.windows.count(h) != 0;
}

Handle main_window() {
    std::lock_guard lock(state_mutex);
    return state.main;
}

// Position and size are overwritten whatever the flags say; SWP_SHOWWINDOW is the one flag looked
// at.
bool set_window_pos(Handle h, int x, int y, int cx, int cy, std::uint32_t flags) {
    bool shown = false;
    {
        std::lock_guard lock(state_mutex);
        auto it = state.windows.find(h);
        if (it == state.windows.end()) return false;
        WindowInfo& info = it->second.info;
        info.x = x;
        info.y = y;
        info.width = cx;
        info.height = cy;
        // Must read visible before the next line sets it: only a change from hidden to visible
        // posts WM_PAINT, so showing a window twice paints it once.
        if (flags & SWP_SHOWWINDOW) shown = !info.visible;
        if (flags & SWP_SHOWWINDOW) info.visible = true;
    }
    // A window that becomes visible is painted.
    if (shown) post_message(h, WM_PAINT);
    return true;
}

// The fallback a window procedure calls. deliver_own does not store the text of a window that has
// a procedure, so without this call WM_SETTEXT leaves it unchanged. WM_DESTROY is only marked
// here; ending the loop takes a post_quit_message.
LResult def_window_proc(const Message& message) {
    if (message.code == WM_SETTEXT) {
        std::lock_guard lock(state_mutex);
        auto it = state.windows.find(message.window);
        if (it != state.windows.end()) it->second.info.text = message.text;
        return 1;
    }
    if (message.code == WM_DESTROY) {
        std::lock_guard lock(state_mutex);
        auto it = state.windows.find(message.window);
        if (it != state.windows.end()) it->second.info.destroyed = true;
    }
    return 0;
}

std::optional<WindowInfo> window_info(Handle h) {
    std::lock_guard lock(state_mutex);
    auto it = state.windows.find(h);
    if (it == state.windows.end()) return std::nullopt;
    return it->second.info;
}

std::vector<Handle> child_windows(Handle parent) {
    std::lock_guard lock(state_mutex);
    std::vector<Handle> children;
    // Handles enter order and windows together and leave only in reset_windows, so at() finds each
    // one. Destroyed windows are still listed, and parent 0 gives the top-level ones.
    for (Handle h : state.order)
        if (state.windows.at(h).info.parent == parent) children.push_back(h);
    return children;
}

LResult send_message(Handle h, unsigned code, std::int64_t wparam, std::int64_t lparam) {
    Message m;
    m.window = h;
    m.code = code;
    m.wparam = wparam;
    m.lparam = lparam;
    return send_impl(std::move(m));
}

LResult send_text(Handle h, unsigned code, std::int64_t wparam, std::string_view text) {
    Message m;
    m.window = h;
    m.code = code;
    m.wparam = wparam;
    m.has_text = true;
    m.text = std::string(text);
    return send_impl(std::move(m));
}

// The handle is not checked and never goes to the caller transport: a post to a window that is not
// the program's own is ignored when dispatched.
void post_message(Handle h, unsigned code, std::int64_t wparam, std::int64_t lparam) {
    Message m;
    m.window = h;
    m.code = code;
    m.wparam = wparam;
    m.lparam = lparam;
    {
        std::lock_guard lock(state_mutex);
        if (state.ended) return;
        state.queue.push_back({std::move(m), nullptr});
    }
    wake_loop();
}

// Each pass looks at quit first, then a pending signal, then the queue, and sleeps only when all
// three have nothing.
bool get_message(Message& message) {
    std::call_once(pipe_once, make_pipe);
    for (;;) {
        std::shared_ptr<PendingSend> send;
        {
            std::unique_lock lock(state_mutex);
            // Comes before the queue, so messages still queued when quit is posted are discarded.
            if (state.quit) {
                release_pending_sends(lock);
                return false;
            }
            // A signal before the main window exists waits for it.
            if (state.main != 0 && pending_signal.load() != 0) {
                // Taken out even if the main window is already destroyed; the signal is then
                // dropped and the queue goes on.
                const int sig = pending_signal.exchange(0);
                if (!state.windows.at(state.main).info.destroyed) {
                    // main_window() below locks state_mutex itself.
                    lock.unlock();
                    record_outcome(Outcome::Interrupted, sig);
                    message = Message{};
                    message.window = main_window();
                    message.code = WM_DESTROY;
                    return true;
                }
            }
            if (!state.queue.empty()) {
                QueueItem item = std::move(state.queue.front());
                state.queue.pop_front();
                if (!item.send) {
                    message = std::move(item.message);
                    return true;
                }
                send = std::move(item.send);
            }
        }
        if (send) {
            // Handled without the lock, as the procedure may need it; the reply is then stored
            // under it, so a sender cannot miss the change between its check and its wait.
            const LResult result = deliver_own(send->message);
            {
                std::lock_guard lock(state_mutex);
                send->result = result;
                send->done = true;
            }
            reply_cv.notify_all();
            continue;
        }
        pollfd p{wake_read, POLLIN, 0};
        const int r = poll(&p, 1, -1);
        // EINTR only means a signal handler ran, and the next pass looks for its signal. After
        // other errors the pause keeps the loop from spinning.
        if (r < 0 && errno != EINTR) {
            std::perror("poll");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        drain_pipe();
    }
}

void dispatch_message(const Message& message) {
    if (message.code == WM_QUIT) return;
    deliver_own(message);
}

// Sets a flag instead of queueing a message, so it overtakes whatever is queued; a second call
// replaces the code.
void post_quit_message(int code) {
    {
        std::lock_guard lock(state_mutex);
        state.quit = true;
        state.quit_code = code;
    }
    wake_loop();
}

int quit_code() {
    std::lock_guard lock(state_mutex);
    return state.quit_code;
}

bool loop_ended() {
    std::lock_guard lock(state_mutex);
    return state.ended;
}

void set_caller_transport(CallerTransport* transport) {
    std::lock_guard lock(state_mutex);
    state.transport = transport;
}

CallerTransport* caller_transport() {
    std::lock_guard lock(state_mutex);
    return state.transport;
}

void set_control_observer(ControlObserver* observer) {
    std::lock_guard lock(state_mutex);
    state.observer = observer;
}

ControlObserver* control_observer() {
    std::lock_guard lock(state_mutex);
    return state.observer;
}

void report_progress(int bar, double fraction) {
    if (ControlObserver* o = control_observer()) o->progress(bar, fraction);
}

void set_send_trace(SendTrace* trace) {
    std::lock_guard lock(state_mutex);
    state.trace = trace;
}

int get_system_metrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return 1920;
    case SM_CYSCREEN:
        return 1080;
    case SM_CYCAPTION:
        return 20;
    case SM_CXBORDER:
        return 1;
    case SM_CYBORDER:
        return 1;
    default:
        return 0;
    }
}

void message_box(Handle, std::string_view text, std::string_view caption) {
    // The views need not end in a null character, so their lengths are passed as precisions.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void signal_main_loop(int signal_number) {
    // Stored before the byte is written, so the woken loop finds it. With no pipe yet the stored
    // number is enough, since get_message checks it before its first poll().
    pending_signal.store(signal_number);
    const int fd = wake_write.load();
    if (fd >= 0) {
        const char c = 's';
        [[maybe_unused]] ssize_t n = write(fd, &c, 1);
    }
}

bool main_loop_in_charge() {
    return loop_in_charge.load();
}

// terminate_worker sets its flag without state_mutex. Passing through the lock first ensures that
// a sender which tested the old flag is already waiting when the notification comes, instead of
// missing it and sleeping on.
void wake_waiting_senders() {
    { std::lock_guard lock(state_mutex); }
    reply_cv.notify_all();
}

// Posts rather than sends: this runs on the ending worker, which must not wait for the loop or be
// thrown out by send_impl.
void worker_ended_notice() {
    Handle h = 0;
    {
        std::lock_guard lock(state_mutex);
        if (state.main == 0 || state.windows.at(state.main).info.destroyed) return;
        h = state.main;
    }
    post_message(h, WM_DESTROY);
}

void reset_windows() {
    // The pipe is made once per process and survives a reset; only bytes left in it are drained,
    // so an old wake does not reach the next loop.
    std::call_once(pipe_once, make_pipe);
    std::lock_guard lock(state_mutex);
    state = State{};
    pending_signal.store(0);
    loop_in_charge.store(false);
    drain_pipe();
}

} // namespace plat
