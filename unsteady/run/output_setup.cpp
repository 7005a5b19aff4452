#include "unsteady/run/output_setup.hpp"

#include "runtime/format_io.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/run_summary.hpp"
#include "steady/jobinit.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float METRIC_LENGTH = 0.3048f;
constexpr float METRIC_FLOW = 0.028317f;
// Values kept per lateral inflow that an ungaged area feeds, and the output intervals the
// ungaged arrays reach past the end of the run.
constexpr int UNGAGED_VALUES = 10;
constexpr double UNGAGED_EXTRA_INTERVALS = 10.0;
// A lateral inflow into a storage area is one of the area's connections: a kind, node and end
// of -1 say it is no reach, structure or pump.
constexpr int LATERAL_CONNECTION = -1;
constexpr std::string_view LATERAL_CONNECTION_NAME = "LATERAL HYDRO   ";

void set_stations() {
    MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const Vec1<std::int32_t>& node_of = MOD_KIRO::store().XS_NODE;
    for (int p = 1; p <= m.NXS && p <= m.station_label.size() && p <= node_of.size(); ++p) {
        const int node = node_of(p);
        if (node >= 1 && node <= MOD_DATA.NODE.size())
            m.station_label(p) = MOD_DATA.NODE(node).station;
    }
}

void set_message_split() {
    US_RUN::Module& run = US_RUN::data();
    float interval = 0;
    std::string reason;
    if (!message_split_interval(interval, reason)) {
        message_line("Warning: the message file is not split into parts: " + reason);
        return;
    }
    if (interval > 0) {
        run.split_interval = interval;
        run.next_split = interval;
    }
}

void set_output_factors() {
    if (!bool(MOD_DATA.metric)) return;
    UN_SOLVER::Flags& f = UN_SOLVER::flags();
    f.length_factor = METRIC_LENGTH;
    f.flow_factor = METRIC_FLOW;
    US_RESULTS::data().length_factor = METRIC_LENGTH;
}

// For every computation point the range tables of the flow data that apply to its node: the
// flow-roughness table and the seasonal table (a later table over the same node wins).
void set_range_table_owners() {
    MOD_CXS::Store& x = MOD_CXS::store();
    const JobControl& job = MOD_DATA.job;
    std::fill(x.XS_FLOW_OWNER.begin(), x.XS_FLOW_OWNER.end(), 0);
    std::fill(x.XS_SEAS_OWNER.begin(), x.XS_SEAS_OWNER.end(), 0);
    const long nodes = MOD_KIRO::store().NODE_XS.size();
    auto mark = [&](Vec1<std::int32_t>& owner, int first, int last, int k) {
        for (int node = std::max(first, 1); node <= last && node <= nodes; ++node) {
            const int p = section_if_any(node);
            if (p >= 1 && p <= owner.size()) owner(p) = k;
        }
    };
    if (job.l(JC::FLOW_FACTORS_F)) {
        const auto& tables = MOD_DATA.NADJ_FLOW_TBL_F;
        const int n = std::min<int>(job.i(JC::NADJ_FLOW_F), tables.size());
        for (int k = 1; k <= n; ++k)
            mark(x.XS_FLOW_OWNER, tables(k).NODE_FIRST, tables(k).NODE_LAST, k);
    }
    if (job.l(JC::SEASONAL_F)) {
        const auto& tables = MOD_DATA.NADJ_SEAS_TBL_F;
        const int n = std::min<int>(job.i(JC::NADJ_SEAS_F), tables.size());
        for (int k = 1; k <= n; ++k)
            mark(x.XS_SEAS_OWNER, tables(k).NODE_FIRST, tables(k).NODE_LAST, k);
    }
}

// The estimate is made from the flow gained between the gage's two sections while the gage is
// held to its records: the stage above it and the flow below it. A series of flows alone holds
// both sections to the same flow, and one of stages alone joins them by continuity; either way
// nothing is gained there and the estimate stays 0, which the user is told.
void warn_unobserved_gage(int k, const UngagedArea& a) {
    const auto& kib = MOD_UN_DATA.kib;
    const std::string area = "Warning: ungaged area " + std::to_string(k);
    if (a.observed < 1 || a.observed > kib.size()) {
        RUN_SUMMARY::warning(area + " has no observed series at its gage node: its inflow is "
                                    "not estimated.");
        return;
    }
    const HydroRecord& h = kib(a.observed);
    if (!bool(h.sw_stage_flow))
        RUN_SUMMARY::warning(area + ": the observed series at node " + std::to_string(h.node) +
                             " does not give both stages and flows: no flow is gained at the "
                             "gage and the estimate stays 0.");
}

void set_ungaged_arrays() {
    US_UNGAGED::Module& g = US_UNGAGED::data();
    if (g.areas < 1) return;
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    const float interval = static_cast<float>(set.hydro_interval);
    // The estimates are stored under the plan's short identifier, as the run's other series.
    g.f_part = set.plan_id.view().substr(0, 64);
    for (int k = 1; k <= g.areas && k <= g.area.size(); ++k) {
        UngagedArea& a = g.area(k);
        // Estimated all together, every area starts active; else only the first one does.
        a.active = g.all_together || k == 1;
        set_observed_active(a, a.active);
        warn_unobserved_gage(k, a);
        a.output_interval = interval;
        a.window = std::max(a.window, interval);
        // The estimate covers the run and ten output intervals past its end.
        const double span = UNGAGED_EXTRA_INTERVALS * interval + set.end_of_run;
        a.nvals = interval > 0 ? static_cast<std::int32_t>(span / interval) + 1 : 1;
        a.estimate.assign(a.nvals, 0.0f);
        for (int m = 1; m <= a.members.size(); ++m) {
            const int l = a.members(m).lateral;
            if (l < 1 || l > MOD_UN_DATA.lat.size()) continue;
            MOD_HYDRO_LAT_ALLOC(l, UNGAGED_VALUES);
            // The member's flow comes from the estimate, not from a series of the input.
            MOD_UN_DATA.lat(l).hydro_switch = false;
        }
    }
}

// The model nodes of cross sections that carry their own rating curve.
void set_rating_sections() {
    const int model_count = static_cast<int>(MOD_DATA.XS_RATING_TBL.size());
    if (model_count < 1) return;
    NSEC_RATING_ALLOC(model_count);
    MOD_MISC::Store& misc = MOD_MISC::store();
    int found = 0;
    for (int node = 1; node <= MOD_DATA.NODE.size(); ++node) {
        if (MOD_DATA.NODE(node).type != NT::CROSS_SECTION) continue;
        XS_WORK xs{};
        MD_XS_I(node, xs);
        if (!bool(xs.RATING.PRESENT) || found >= misc.SEC_RATING.size()) continue;
        misc.SEC_RATING(++found) = node;
    }
    misc.NSEC_RATING = found;
}

// Lateral inflows into storage areas take a connection slot of their area, where the solver
// books their flow.
void connect_lateral_inflows() {
    for (int k = 1; k <= MOD_UN_DATA.lat.size(); ++k) {
        LatHydroRecord& l = MOD_UN_DATA.lat(k);
        if (!bool(l.storage_area)) continue;
        const int node = l.us_node;
        if (node < 1 || node > MOD_DATA.NODE.size()) continue;
        const int area = MOD_DATA.NODE(node).kind_index;
        if (area < 1 || area > MOD_DATA.STO_DATA.size()) continue;
        l.conn_slot = link_storage_area(area, LATERAL_CONNECTION, LATERAL_CONNECTION, k, true,
                                        LATERAL_CONNECTION_NAME);
    }
}

// The rules' look-back histories, sized from the windows of the variables that look back.
void set_lookback() {
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    if (!bool(set.lookback)) return;
    std::vector<float> windows;
    for (int l = 1; l <= MOD_DATA.RULE_LOOKBACK.size(); ++l) {
        const int v = MOD_DATA.RULE_LOOKBACK(l).var_link;
        windows.push_back(v >= 1 && v <= MOD_DATA.RULE_VAR.size()
                              ? static_cast<float>(MOD_DATA.RULE_VAR(v).window(1))
                              : 0.0f);
    }
    const float B = static_cast<float>(computation_interval());
    const float S = set.warmup_dt > 0 ? std::min(set.warmup_dt, B) : B;
    const int K = bool(set.ic_switch) ? 0 : std::max(set.warmup_steps, 1);
    PAVO_INIT_LOOKBACK(windows, B, S, K);
}

} // namespace

bool message_split_interval(float& interval, std::string& reason) {
    interval = 0;
    const auto& nodes = MOD_DATA.NODE;
    int last_bco = 0;
    for (int i = 1; i <= nodes.size(); ++i)
        if (nodes(i).node_name == "BCO") last_bco = i;
    if (last_bco == 0) return true;
    if (last_bco == nodes.size()) {
        reason = "the node named BCO is the last node, so no node gives the interval";
        return false;
    }
    const Text<16>& name = nodes(last_bco + 1).node_name;
    double hours = 0;
    if (name.blank() || rt::read_text(name.view(), "(F16.0)", hours) != 0 || !(hours > 0) ||
        !std::isfinite(hours)) {
        reason = "the name \"" + std::string(name.trimmed()) +
                 "\" of the node after BCO is not a positive number of hours";
        return false;
    }
    interval = static_cast<float>(hours);
    return true;
}

void PAVO_INIT() {
    MOD_CCOMP::Store& m = MOD_CCOMP::store();
    std::fill(m.DQ_CORR_MIN.begin(), m.DQ_CORR_MIN.end(), Real(0));
    MOD_PREV_ALLOC(m.NXS);
    set_stations();
    set_message_split();
    set_output_factors();
    MANN_JUL_INIT(MOD_UN_SETTINGS::store().start_year);
    set_range_table_owners();
    write_binary_header();
    QW_LATQ_ALLOC(m.NXS);
    set_ungaged_arrays();
    set_rating_sections();
    connect_lateral_inflows();
    set_lookback();
}
