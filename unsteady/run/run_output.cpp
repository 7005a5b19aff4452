#include "unsteady/run/run_output.hpp"

#include "runtime/units.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/run/setting_bounds.hpp"
#include "unsteady/run/un_input.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Bytes of the layouts per unit of what drives them (measured on runs of 11 to 5,000 sections).
constexpr double HDF5_ROW_BYTES = 8;               // the row's time
constexpr double HDF5_SECTION_BYTES = 8;           // a section's stage and flow in a row
constexpr double HDF5_STRUCTURE_BYTES = 4 * 20;    // a structure's or storage area's values
constexpr double BINARY_POINT_BYTES = 20;          // a point's slots in a step block
constexpr double BINARY_EXTENDED_POINT_BYTES = 60; // with the extended variables
constexpr double PROFILE_SECTION_BYTES = 44;       // a section's stage and flow profiles
constexpr double PROFILE_BYTES = 256;              // the pathname parts and counts
constexpr double HYDROGRAPH_LOCATION_BYTES = 8;    // a location's stage and flow in a record
constexpr double HYDROGRAPH_STRUCTURE_BYTES = 4 * 20;

std::string count_text(double n) {
    return std::to_string(static_cast<long long>(std::min(n, 9.0e18)));
}

// How many outputs at INTERVAL hours a window of HOURS holds, its start included.
double outputs(double hours, double interval) {
    return interval > 0 ? std::floor(hours / interval + 1e-9) + 1 : 0;
}

// The computation interval (hours) as the flow data give it, from its record; 0 when none.
double computation_interval_read() {
    const FLOW_READ::Line* l = RUN_SETTING_RECORDS::line(RUN_SETTING_RECORDS::COMPUTATION_INTERVAL);
    if (l == nullptr) return 0;
    std::string text = l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_FIRST + 15);
    text.resize(16, ' ');
    R8 hours = 0;
    INTERVAL_TEXT_HOURS(text, hours);
    return hours;
}

} // namespace

void unsteady_output_estimates(const JobControl&, std::vector<OutputEstimate>& files,
                               double& steps) {
    using RUN_SETTING_RECORDS::Setting;
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    const MOD_UN_FILES::Store& names = MOD_UN_FILES::store();
    const double sections = std::max(MOD_CXS::store().NXS, 0);
    const double structures =
        std::max(PAVO_IBC::store().NIB, 0) + std::max(MOD_STORAGE::store().NSA, 0);
    const double locations = std::max(HY_KIRO::store().NHY, 0);
    const double window = std::max<double>(s.window_hours, 0);
    const double interval = computation_interval_read();
    const double window_steps = interval > 0 ? std::ceil(window / interval - 1e-6) : 0;
    const double warmup = bool(s.ic_switch) ? 0 : std::max(s.warmup_steps, 0);
    steps = window_steps + warmup;
    const std::string step_source = setting_source(RUN_SETTING_RECORDS::COMPUTATION_INTERVAL);
    const std::string each_step = count_text(steps) + " steps (" + count_text(window_steps) +
                                  " of the window at " + step_source + ", " + count_text(warmup) +
                                  " of the warm-up)";

    if (bool(s.hdf5_output)) {
        const double row =
            HDF5_ROW_BYTES + HDF5_SECTION_BYTES * sections + HDF5_STRUCTURE_BYTES * structures;
        if (bool(s.hdf5_tov)) {
            const double rows = outputs(window, s.hydro_interval);
            files.push_back({std::string(names.hdf5_name.trimmed()),
                             rows * row + outputs(window, s.profile_interval) * row,
                             "a row of " + count_text(sections) + " sections every " +
                                 setting_source(RUN_SETTING_RECORDS::HYDROGRAPH_INTERVAL)});
        } else {
            files.push_back(
                {std::string(names.hdf5_name.trimmed()), steps * row,
                 "a row of " + count_text(sections) + " sections at each of " + each_step});
        }
    }
    if (bool(s.binary_output)) {
        const double point =
            bool(s.extended_binary) ? BINARY_EXTENDED_POINT_BYTES : BINARY_POINT_BYTES;
        files.push_back(
            {std::string(names.binary_name.trimmed()), steps * point * sections,
             "a block of " + count_text(sections) + " sections at each of " + each_step});
    }
    const double profiles = outputs(window, s.profile_interval) + 2; // and the extremes
    files.push_back({"scratch.023 (the profiles for the results writer)",
                     profiles * (PROFILE_BYTES + PROFILE_SECTION_BYTES * sections),
                     count_text(profiles) + " profiles of " + count_text(sections) +
                         " sections at " + setting_source(RUN_SETTING_RECORDS::PROFILE_INTERVAL)});
    const double records = outputs(window, s.hydro_interval);
    files.push_back(
        {"scratch.001 (the hydrographs for the results writer)",
         records *
             (HYDROGRAPH_LOCATION_BYTES * locations + HYDROGRAPH_STRUCTURE_BYTES * structures),
         count_text(records) + " records of " + count_text(locations) + " locations at " +
             setting_source(RUN_SETTING_RECORDS::HYDROGRAPH_INTERVAL)});
}
