// The exchange with an external groundwater model that runs beside the unsteady program: after
// every solved step the fluxes of the groundwater connections go into GW_FLUX; before the next
// step the run waits until the groundwater model has put a new stamp on GW_WSEL and reads the
// groundwater water surfaces from it. The stamp line is the only signal between the programs.
//
// The exchange directory is UNSTEADY_GROUNDWATER_DIR from the environment, or "Kaj_ModFlow"
// in the current directory.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/text.hpp"

#include <cstdint>
#include <string>

namespace US_GW {
inline constexpr const char* DIRECTORY_VARIABLE = "UNSTEADY_GROUNDWATER_DIR";
inline constexpr const char* DEFAULT_DIRECTORY = "Kaj_ModFlow";
inline constexpr const char* WSEL_FILE = "GW_WSEL";
inline constexpr const char* FLUX_FILE = "GW_FLUX";
inline constexpr long RETRY_MS = 1000;
inline constexpr long SETTLE_MS = 250;
// Reads of a file whose stamp changed but whose values are short or unreadable before the run
// stops (one wait of RETRY_MS between them).
inline constexpr int MALFORMED_TRIES = 10;

struct Module {
    std::int32_t connections = 0; // groundwater connections
    Text<32> last_stamp{"NONE"};
    std::string directory; // empty: from the environment
    // The connections' current fluxes and the water surfaces the equations use: the model's
    // (start), or a test's own.
    float (*flux)(int connection) = nullptr;
    void (*set_level)(int connection, float level) = nullptr;
    static Module start();
};
extern rt::ModuleStore<Module> data;
std::string file_path(const char* name);
} // namespace US_GW

// The read half: waits for a new stamp on GW_WSEL and takes the water surfaces.
void GW_READ_WSEL();
// The write half: the time and the fluxes of the step just solved into GW_FLUX.
void GW_WRITE_FLUX();
// The wait at the start of a coupled run: until the first four characters of GW_WSEL change,
// then one groundwater water surface per groundwater boundary into the boundary records.
void GW_STARTUP_WAIT(int boundaries);
