#include "unsteady/run/pavo_ui.hpp"

#include "platform/window.hpp"
#include "platform/worker.hpp"
#include "runtime/format_io.hpp"
#include "shell/kaj_app.hpp"
#include "shell/kaj_win.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/un_files.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace KAJAPP_PAVO {
rt::ModuleStore<Module> data;
namespace {
// The launch has sent the worker's handle; the worker starts its run only then, so that the
// caller learns the thread before any message of the run.
std::mutex launch_mutex;
std::condition_variable launch_done;
// A worker that is never told waits no longer than this.
constexpr auto LAUNCH_WAIT = std::chrono::seconds(5);

void set_launched() {
    {
        std::lock_guard lock(launch_mutex);
        data().launched = true;
    }
    launch_done.notify_all();
}

constexpr std::size_t SETTER_LENGTH = 512;

std::string trimmed(std::string_view s) {
    s = s.substr(0, SETTER_LENGTH);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}
} // namespace

void set_text(std::int32_t handle, std::string_view text) {
    plat::send_text(handle, plat::WM_SETTEXT, 0, trimmed(text));
}
} // namespace KAJAPP_PAVO

namespace {
constinit KAJAPP_PAVO::Module& module = KAJAPP_PAVO::data;
} // namespace

ProgramVariant unsteady_variant() {
    return {.class_name = "PavoPROC",
            .extra_key = "threadproc=",
            .fraction_bytes = 4,
            .app_initialize = KAJAPPINITIALIZE_PAVO,
            .app_launch = KAJAPPLAUNCHPROCESS_PAVO,
            .worker = PAVO_WORKER,
            .finish_text = "PAVO finished normally",
            .trap_argument_count = 3,
            .required_arguments = 2,
            .usage = "<property-table file> <flow-data extension> [key=handle ...]",
            .version = PAVO_VERSION,
            .summary =
                "Simulates unsteady flow through the model whose property-table file fendle wrote\n"
                "(such as proj.c01), with the flow data of the file of the given extension\n"
                "beside it (u01 reads proj.u01). It writes the message file proj.bco, restart\n"
                "files and the scratch files from which ombrel then writes the results.",
            .message_unit = PAVO_UNIT::MESSAGE,
            // A run that stops before its time loop leaves no empty output files behind.
            .after_stop = remove_files_of_failed_start};
}

void PAVO_WORKER() {
    {
        std::unique_lock lock(KAJAPP_PAVO::launch_mutex);
        KAJAPP_PAVO::launch_done.wait_for(lock, KAJAPP_PAVO::LAUNCH_WAIT,
                                          [] { return module.launched; });
    }
    if (module.routine)
        module.routine();
    else
        PAVO();
}

void KAJAPPINITIALIZE_PAVO() {
    KAJAPP::Module& app = KAJAPP::data();
    KAJWINCAPTION("", 10, 10, 90, 25, "Simulation:");
    module.simtime = KAJWINCAPTION("simtime=", 10, 40, 90, 25, "");
    module.absdate = KAJWINCAPTION("absdate=", 100, 40, 90, 25, "");
    module.abstime = KAJWINCAPTION("abstime=", 200, 40, 90, 25, "");
    module.iter = KAJWINCAPTION("iter=", 300, 40, 90, 25, "");
    // The label field is bound but nothing writes to it.
    module.label = KAJWINCAPTION("label=", 10, 70, 380, 25, "");
    app.progress = KAJWINPROGRESS("prog=", 110, 10, 450, 20);
    app.message_list = KAJWINLIST("msg=", 10, 100, 550, 200);
    app.message_set = KAJWINFINDHWNDONCMDLINE("msgset=");
}

void KAJAPPLAUNCHPROCESS_PAVO() {
    if (!start_worker_thread()) return;
    KAJWIN::Module& win = KAJWIN::data();
    // The computation leaves the caller's interface responsive.
    plat::lower_thread_priority(win.worker_handle);
    KAJAPP_PAVO::set_text(win.extra_handle,
                          rt::list_text(static_cast<std::int32_t>(win.worker_handle)));
    KAJAPP_PAVO::set_launched();
}

void KAJAPPSETSIMTIME(std::string_view text) {
    KAJAPP_PAVO::set_text(module.simtime, text);
}
void KAJAPPSETABSDATE(std::string_view text) {
    KAJAPP_PAVO::set_text(module.absdate, text);
}
void KAJAPPSETABSTIME(std::string_view text) {
    KAJAPP_PAVO::set_text(module.abstime, text);
}
void KAJAPPSETITER(std::string_view text) {
    KAJAPP_PAVO::set_text(module.iter, text);
}

void KAJAPPFINISHED_PAVO(bool normal, std::string_view text) {
    // A normal finish closes the files (the HDF5 output among them) before it is announced, in
    // every mode: a write that fails there ends the run with its message instead.
    if (normal)
        FCLOSE();
    else if (KAJWIN::attached() && !KAJWIN::data().standalone)
        close_files_of_failed_run();
    KAJAPPFINISHED(normal, text.substr(0, 64));
}
