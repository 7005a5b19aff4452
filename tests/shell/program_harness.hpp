// Helpers of the shell's tests: the window layer attached on the test's own thread (the link's
// routines are then called directly), and whole program runs in this process with a scripted
// worker. Every send is recorded; stand-alone output goes to temporary files.
#pragma once

#include "platform/caller_link.hpp"
#include "runtime/module_store.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "shell/stop_capture.hpp"
#include "steady/steady_ui.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace harness {

// "handle<TAB>NAME<TAB>payload", as the line protocol writes a message.
inline std::string line_of(const plat::Message& m) {
    std::string l = plat::LineProtocolTransport::format_line(m);
    l.pop_back();
    return l;
}

inline std::vector<std::string> lines_of(const std::vector<plat::Message>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(line_of(m));
    return out;
}

// The texts sent to one handle, in order.
inline std::vector<std::string> texts_to(const std::vector<plat::Message>& messages,
                                         plat::Handle h) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        if (m.window == h && m.has_text) out.push_back(m.text);
    return out;
}

inline std::string read_all(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    return s;
}

// Recording transport, and the stand-alone display writing to temporary files, installed
// before the layer starts.
struct Recorder {
    plat::RecordingTransport rec;
    std::FILE* list_out = std::tmpfile();
    std::FILE* status_out = std::tmpfile();

    Recorder() {
        shell_test::reset_shell();
        plat::set_caller_transport(&rec);
        plat::set_send_trace(&rec);
        KAJWIN::data().display_lines = list_out;
        KAJWIN::data().display_status = status_out;
    }
    ~Recorder() {
        plat::set_caller_transport(nullptr);
        plat::set_send_trace(nullptr);
        shell_test::reset_shell();
        std::fclose(list_out);
        std::fclose(status_out);
    }
    std::vector<std::string> sends() const { return lines_of(rec.all_sends()); }
    std::string list_output() { return read_all(list_out); }
};

// The window layer of `variant` attached on this thread, without a loop or a worker.
struct Attached : Recorder {
    // status_drawn: the stand-alone status block is drawn, as on a terminal.
    explicit Attached(std::vector<std::string> args, ProgramVariant variant = steady_variant(),
                      bool status_drawn = false) {
        KAJWIN::data().display_live = status_drawn;
        plat::set_arguments(std::move(args));
        variant.app_launch = nullptr;
        KAJWIN::data().variant = variant;
        const std::string name(variant.class_name);
        plat::register_class(name, MainWndProc, plat::CS_HREDRAW | plat::CS_VREDRAW);
        KAJWIN::data().own_window =
            plat::create_window(name, name, plat::WS_OVERLAPPEDWINDOW, plat::CW_USEDEFAULT, 0,
                                plat::CW_USEDEFAULT, 0, 0);
        KAJWIN::data().dc = plat::get_dc(KAJWIN::data().own_window);
        KAJWININITIALIZE();
    }
};

// A whole program run in this process: WinMain with `variant` and the arguments.
struct RunProgram : Recorder {
    int status = -1;
    // status_drawn: the stand-alone status block is drawn, as on a terminal.
    RunProgram(const ProgramVariant& variant, std::vector<std::string> args,
               bool status_drawn = false) {
        KAJWIN::data().display_live = status_drawn;
        args.insert(args.begin(), "steady");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        status = WinMain(variant, static_cast<int>(args.size()), argv.data());
    }
};

inline ProgramVariant with_worker(plat::WorkerRoutine worker) {
    ProgramVariant v = steady_variant();
    v.worker = worker;
    return v;
}

} // namespace harness
