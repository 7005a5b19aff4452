#include "unsteady/run/groundwater.hpp"

#include "platform/clock.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/pending.hpp"
#include "unsteady/run/time_step.hpp"

#include <cstdlib>

namespace US_GW {
Module Module::start() {
    Module m;
    m.flux = groundwater_flux;
    m.set_level = set_groundwater_level;
    return m;
}
rt::ModuleStore<Module> data;
std::string file_path(const char* name) {
    std::string dir = data().directory;
    if (dir.empty()) {
        const char* env = std::getenv(DIRECTORY_VARIABLE);
        dir = env && *env ? env : DEFAULT_DIRECTORY;
    }
    if (dir.back() != '/') dir += '/';
    return dir + name;
}
} // namespace US_GW

namespace {
constinit US_GW::Module& module = US_GW::data;

int open_text(int unit, const std::string& path) {
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Unknown;
    return rt::open_unit(unit, o);
}
} // namespace

void GW_WRITE_FLUX() {
    const float t = MOD_US_TIME::data().t;
    if (!MOD_UN_SETTINGS::store().is_modflow || module.connections <= 0 || !(t > 0)) return;
    const std::string path = US_GW::file_path(US_GW::FLUX_FILE);
    // The groundwater model may hold the file for a moment: wait for it.
    while (open_text(PAVO_UNIT::GW_FLUX, path) != 0) plat::sleep_milliseconds(US_GW::RETRY_MS);
    rt::rewind_unit(PAVO_UNIT::GW_FLUX);
    int status = rt::write_list(PAVO_UNIT::GW_FLUX, t);
    for (int i = 1; i <= module.connections && status == 0; ++i)
        status = rt::write_list(PAVO_UNIT::GW_FLUX, module.flux(i));
    if (status == 0) status = rt::close_unit(PAVO_UNIT::GW_FLUX);
    if (status != 0) STOP_ON_ERROR("Error!  Unable to write the groundwater fluxes to " + path);
}

void GW_READ_WSEL() {
    const float t = MOD_US_TIME::data().t;
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    if (!set.is_modflow || set.is_skip_modflow || module.connections <= 0 || !(t > 0)) return;
    const std::string path = US_GW::file_path(US_GW::WSEL_FILE);
    bool changed = false;
    while (!changed) {
        if (open_text(PAVO_UNIT::GW_WSEL, path) == 0) {
            rt::rewind_unit(PAVO_UNIT::GW_WSEL);
            Text<32> stamp;
            if (rt::read(PAVO_UNIT::GW_WSEL, "(A32)", stamp) == 0 &&
                stamp.view() != module.last_stamp.view()) {
                module.last_stamp = stamp;
                changed = true;
            }
        }
        if (!changed) plat::sleep_milliseconds(US_GW::RETRY_MS);
    }
    // Give the groundwater model time to finish the values after its stamp.
    plat::sleep_milliseconds(US_GW::SETTLE_MS);
    for (int i = 1; i <= module.connections; ++i) {
        float level = 0;
        if (rt::read(PAVO_UNIT::GW_WSEL, "(F16.0)", level) != 0)
            STOP_ON_ERROR("Error!  Unable to read the groundwater water surface of connection " +
                          std::to_string(i) + " from record " + std::to_string(i + 1) + " of " +
                          path);
        module.set_level(i, level);
    }
    rt::close_unit(PAVO_UNIT::GW_WSEL);
}
