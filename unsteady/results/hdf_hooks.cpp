#include "unsteady/results/hdf_hooks.hpp"

#include "output/hdf_write.hpp"
#include "runtime/endian.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"

#include <algorithm>

namespace {

// The computation section of model node `node`, 0 when it has none.
int section_of(int node) {
    const Vec1<std::int32_t>& map = MOD_KIRO::store().NODE_XS;
    const int k = node >= 1 && node <= map.size() ? map(node) : 0;
    return k >= 1 && k <= MOD_CCOMP::store().NXS ? k : 0;
}

R4 file_value(Real v) {
    return rt::to_file_real(static_cast<double>(v));
}

void pack(HdfHeader& header, HdfBlock& block) {
    HDF_UN_PACK2(header, MOD_HDF_OUTPUT.un_values, block);
}

} // namespace

void HDF_UN_PACK2(HdfHeader&, Mat2<R4>& row_buffer, HdfBlock& block) {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const int columns = std::min<int>(block.n_loc, row_buffer.extent2());
    const int stride = row_buffer.extent1();
    for (int c = 1; c <= columns; ++c) {
        const int k = section_of(block.loc(c));
        if (stride >= 1) row_buffer(1, c) = k > 0 ? file_value(m.Z_N(k)) : R4(UNSET);
        if (stride >= 2) row_buffer(2, c) = k > 0 ? file_value(m.Q_N(k)) : R4(UNSET);
    }
}

void un_max_min_get(int quantity, int event, int n, const Vec1<std::int32_t>& locations,
                    rt::Span1<R4> values) {
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    // Rows: quantity (stage, flow, time); columns: event (at the highest stage, at the lowest
    // stage, at the highest flow, at the lowest flow).
    const Vec1<Real>* const table[3][4] = {
        {&m.Z_MAX, &m.Z_MIN, &m.Z_AT_Q_MAX, &m.Z_AT_Q_MIN},
        {&m.Q_AT_Z_MAX, &m.Q_AT_Z_MIN, &m.Q_MAX, &m.Q_MIN},
        {&m.T_Z_MAX, &m.T_Z_MIN, &m.T_Q_MAX, &m.T_Q_MIN},
    };
    if (quantity < 1 || quantity > 3 || event < 1 || event > 4) return;
    const Vec1<Real>& source = *table[quantity - 1][event - 1];
    for (int i = 1; i <= n && i <= locations.size(); ++i) {
        const int k = section_of(locations(i));
        values(i) = k > 0 && k <= source.size() ? file_value(source(k)) : R4(UNSET);
    }
}

void install_unsteady_hdf_hooks() {
    HDF_HOOKS::un_pack = pack;
    HDF_HOOKS::max_min_get = un_max_min_get;
}

void unsteady_hdf_settings() {
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    const MOD_UN_FILES::Store& f = MOD_UN_FILES::store();
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.on = s.hdf5_output;
    install_unsteady_hdf_hooks();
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
