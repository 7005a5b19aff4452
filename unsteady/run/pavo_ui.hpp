// The unsteady program's link to the calling user interface: its status fields (simulation
// time, absolute date and time, iterations), one progress bar (negative while the run is
// unstable), the message list, the worker start at below-normal priority with its thread
// handle sent to the caller, and the window layer's program variant.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>
#include <string_view>

struct ProgramVariant;

// The unsteady program's variant of the window layer (class "PavoPROC", worker PAVO).
ProgramVariant unsteady_variant();

namespace KAJAPP_PAVO {
struct Module {
    std::int32_t simtime = 0, absdate = 0, abstime = 0, iter = 0, label = 0;
    void (*routine)() = nullptr; // what the worker runs (PAVO unless a test gives its own)
    // The launch has sent the worker's handle (read and written under the launch's lock).
    bool launched = false;
};
extern rt::ModuleStore<Module> data;
} // namespace KAJAPP_PAVO

// The worker thread's body: waits until the launch has told the caller the thread's handle,
// then runs the run's routine.
void PAVO_WORKER();
void KAJAPPINITIALIZE_PAVO();
void KAJAPPLAUNCHPROCESS_PAVO();
void KAJAPPSETSIMTIME(std::string_view text);
void KAJAPPSETABSDATE(std::string_view text);
void KAJAPPSETABSTIME(std::string_view text);
void KAJAPPSETITER(std::string_view text);
// End of the run: with a caller the run's files are closed before the finish text is sent.
void KAJAPPFINISHED_PAVO(bool normal, std::string_view text);
