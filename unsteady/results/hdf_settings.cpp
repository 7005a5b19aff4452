#include "unsteady/results/hdf_settings.hpp"

#include "output/mod_hdf_output.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"

#include <algorithm>

void unsteady_hdf_settings() {
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    const MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.on = s.hdf5_output;
    // The second block and the Tov file of the results come with the option "HDF5_TOV".
    h.header.two_block = s.hdf5_tov;
    ModData& m = MOD_DATA;
    m.hdf_file = std::string(f.hdf5_name.trimmed());
    m.project_file = std::string(f.project_name.trimmed());
    m.blf_file = std::string(f.profile_name.trimmed());
    m.tov_file = std::string(s.tov_base_name.trimmed());
    m.project_title = std::string(s.project_name.trimmed());
    m.plan_title = std::string(s.plan_name.trimmed());
    m.short_id = std::string(s.plan_id.trimmed());
    m.run_start_day = s.start_daynum;
    m.run_start_hour = s.start_hour;
    ModUnData& u = MOD_UN_DATA;
    u.sim_start_date = s.start_date_text;
    u.sim_start_time = s.start_time_text;
    u.sim_end_date = s.end_date_text;
    u.sim_end_time = s.end_time_text;
    u.sim_start_text = s.start_text;
    u.sim_end_text = s.end_text;
    u.computation_interval = computation_interval();
    // The warm-up steps of a run that starts from its backwater profile end at time 0.
    u.warmup_rows = bool(s.ic_switch) ? 0 : std::max(s.warmup_steps, 1) - 1;
    u.hydro_interval = s.hydro_interval;
    // The second block holds the profiles: its interval is the profile interval.
    u.detail_interval = s.profile_interval;
}
