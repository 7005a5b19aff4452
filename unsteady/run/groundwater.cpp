#include "unsteady/run/groundwater.hpp"

#include "platform/clock.hpp"
#include "profile/groundwater.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/solver/reach_boundaries.hpp"

#include <cstdlib>
#include <vector>

namespace {

// The current flux of a connection: the total seepage of its result record.
float model_flux(int connection) {
    const auto& results = MOD_TOV_BEST.cur.ground;
    if (connection < 1 || connection > results.size()) return 0;
    return static_cast<float>(results(connection).v(GW_RES::TOTAL));
}

// The groundwater water surface of a connection: its boundary record, and the copy the reach
// equations of the coming step read (already filled from the boundary series by then).
void model_set_level(int connection, float level) {
    auto& ground = MOD_UN_DATA.ground;
    if (connection >= 1 && connection <= ground.size()) ground(connection).level = level;
    auto& links = MOD_UN_BND::store().groundwater;
    if (connection >= 1 && connection <= links.size()) links(connection).level = level;
}

} // namespace

namespace US_GW {
Module Module::start() {
    Module m;
    m.flux = model_flux;
    m.set_level = model_set_level;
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

// The water surfaces on the lines after the stamp, one per connection, each a number in the
// first 16 columns. 0 when all were read, else the record number that is missing or is not a
// number (the groundwater model may still be writing it).
int read_levels(int unit, int count, std::vector<float>& levels) {
    levels.assign(static_cast<std::size_t>(count), 0.0f);
    for (int i = 1; i <= count; ++i) {
        Text<80> line;
        if (rt::read(unit, "(A80)", line) != 0) return i + 1;
        const std::string field(line.view().substr(0, 16));
        if (field.find_first_not_of(' ') == std::string::npos) return i + 1;
        float v = 0;
        if (rt::read_text(field, "(F16.0)", v) != 0) return i + 1;
        levels[static_cast<std::size_t>(i - 1)] = v;
    }
    return 0;
}

// Reads the water surfaces after an accepted stamp. A short or unreadable value record is taken
// as a file still being written: the file is read again after a wait, a few times, before the
// run stops naming the file and the record.
void take_levels(int unit, const std::string& path, int count, void (*set)(int, float)) {
    std::vector<float> levels;
    for (int attempt = 1;; ++attempt) {
        const int bad = read_levels(unit, count, levels);
        if (bad == 0) break;
        if (attempt >= US_GW::MALFORMED_TRIES) {
            rt::close_unit(unit);
            STOP_ON_ERROR("Error!  No groundwater water surface in record " + std::to_string(bad) +
                          " of " + path);
        }
        plat::sleep_milliseconds(US_GW::RETRY_MS);
        rt::rewind_unit(unit);
        Text<32> stamp;
        rt::read(unit, "(A32)", stamp);
    }
    for (int i = 1; i <= count; ++i) set(i, levels[static_cast<std::size_t>(i - 1)]);
    rt::close_unit(unit);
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
        if (!changed) {
            // Closed while waiting, so that a file the groundwater model replaces (rather than
            // rewrites in place) is seen at the next look.
            rt::close_unit(PAVO_UNIT::GW_WSEL);
            plat::sleep_milliseconds(US_GW::RETRY_MS);
        }
    }
    // Give the groundwater model time to finish the values after its stamp.
    plat::sleep_milliseconds(US_GW::SETTLE_MS);
    take_levels(PAVO_UNIT::GW_WSEL, path, module.connections, module.set_level);
}

void GW_STARTUP_WAIT(int boundaries) {
    if (boundaries <= 0) return;
    const std::string path = US_GW::file_path(US_GW::WSEL_FILE);
    // The groundwater model may not have made its directory or file yet: both count as not
    // ready, like a file that still carries the stamp seen last.
    auto& seen = MOD_UN_SETTINGS::store().gw_startup_stamp;
    for (;;) {
        if (open_text(PAVO_UNIT::GW_WSEL, path) == 0) {
            rt::rewind_unit(PAVO_UNIT::GW_WSEL);
            Text<4> stamp;
            if (rt::read(PAVO_UNIT::GW_WSEL, "(A4)", stamp) == 0 && stamp.view() != seen.view()) {
                seen = stamp;
                break;
            }
        }
        rt::close_unit(PAVO_UNIT::GW_WSEL);
        plat::sleep_milliseconds(US_GW::RETRY_MS);
    }
    take_levels(PAVO_UNIT::GW_WSEL, path, boundaries, model_set_level);
}
