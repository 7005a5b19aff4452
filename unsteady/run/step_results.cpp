/*
 * Carries a solved step from the solver to the user interface and the result files.
 * US_FLOW_RESULTS applies the changes, updates the status fields, lists a step whose iterations
 * ran out, sends progress and closes the run's results when the run turns unstable. US_FLOW_HDF
 * then sets the output time that US_FLOW_OUTPUT hands to the HDF5 output, so it must be called
 * first for the same step. The progress already sent and the flags for what has been said once sit
 * in US_RESULTS::Module, which FINISH_PROGRESS also reads to complete the bar.
 */
#include "unsteady/run/step_results.hpp"

#include "output/hdf_output.hpp"
#include "output/mod_hdf_output.hpp"
#include "runtime/format_io.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/run_summary.hpp"
#include "tablefile/ibc_records.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/output_times.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/binary_file.hpp"
#include "unsteady/results/diagnostics.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/output_values.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cmath>
#include <cstdlib>

rt::ModuleStore<US_RESULTS::Module> US_RESULTS::data;

namespace {
constinit US_RESULTS::Module& module = US_RESULTS::data;
} // namespace

// The solver's two measures are copied whatever their places are. A place outside the model (0,
// say) leaves the water surface at 0 and the names blank, so the caller still gets a usable
// record. The label is tested apart from the section count because it has its own size.
LargestChanges STEP_LARGEST_CHANGES() {
    const UN_ITER::Store& e = UN_ITER::store();
    const MOD_CCOMP::Store& m = MOD_CCOMP::store();
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    LargestChanges c;
    c.xs_change = static_cast<float>(e.XS_WSEL_ERR);
    const int k = e.XS_WSEL_ERR_AT;
    if (k >= 1 && k <= m.NXS) {
        c.xs_wsel = static_cast<float>(m.Z_N(k));
        if (k <= m.label.size()) {
            // The label holds river (16), reach (16) and station (8) separated by blanks.
            const std::string_view l = m.label(k).view();
            c.river = l.substr(0, 16);
            c.reach = l.substr(17, 16);
            c.station = l.substr(34, 8);
        }
    }
    c.has_storage = st.NSA > 0;
    const int s = e.SA_WSEL_ERR_AT;
    c.sa_change = static_cast<float>(e.SA_WSEL_ERR);
    if (s >= 1 && s <= st.NSA) {
        c.sa_stage = static_cast<float>(st.SA_Z_N(s));
        c.sa_name = st.SA_NAME(s).view().substr(0, 16);
    }
    return c;
}

void STEP_RESULTS_MISSING() {
    MOD_CCOMP::Store& m = MOD_CCOMP::store();
    for (int k = 1; k <= m.NXS; ++k) {
        m.Q_N(k) = NODE_RESULT_MISSING;
        m.Z_N(k) = NODE_RESULT_MISSING;
        // The 8-byte stage too, which the updates of the later steps copy into the working one.
        m.Z_N8(k) = NODE_RESULT_MISSING;
    }
    UN_SOLVER::flags().results_missing = true;
}

namespace {
// A progress fraction is sent when it has grown by this much.
constexpr float PROGRESS_STEP = 0.0025f;
// Shown dates move past midnight a moment early, so that 24:00 reads as the next day.
constexpr double SHOWN_TIME_ADVANCE = 6.94e-5;
constexpr char TAB = '\t';

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::string fixed(float value, int width, int decimals) {
    return rt::format("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")", value);
}
} // namespace

// Tighter tolerances show more decimals, so that a change near the tolerance does not round away:
// 1 gives 1 decimal, 0.1 gives 2, 0.02 gives 3 and 0.005 gives 4.
int change_decimals(float tolerance) {
    if (tolerance >= 1) return 1;
    if (tolerance >= 0.1f) return 2;
    if (tolerance >= 0.01f) return 3;
    return 4;
}

// The storage area is named only when the cross sections are within their own tolerance, since
// then the area is what kept the step from closing; otherwise the section is named, even if an
// area is off too. The storage line takes its decimals from the smaller of the two tolerances.
std::string largest_error_line(const LargestChanges& c, float xs_tolerance, float sa_tolerance,
                               float length_factor) {
    std::string line;
    if (c.has_storage && std::fabs(c.xs_change) <= xs_tolerance) {
        const int d = change_decimals(std::min(xs_tolerance, sa_tolerance));
        line = std::string("SA ") + TAB + TAB + c.sa_name.str() + TAB +
               fixed(c.sa_stage * length_factor, 8, 2) + TAB +
               fixed(c.sa_change * length_factor, 8, d);
    } else {
        const int d = change_decimals(xs_tolerance);
        line = c.river.str() + TAB + c.reach.str() + TAB + c.station.str() + TAB +
               fixed(c.xs_wsel * length_factor, 8, 2) + TAB +
               fixed(c.xs_change * length_factor, 8, d);
    }
    return line.substr(0, 132);
}

void show_step_status(float t, std::int32_t current_iteration) {
    // A copy of the calendar is taken, so the small advance below changes what is shown and not
    // the run's own date.
    RunCalendar shown = calendar_at(MOD_US_TIME::data().cal_next);
    if (t > 0) DDATE(SHOWN_TIME_ADVANCE, shown);
    Text<8> time;
    HOURS_TO_CH_H_M_S(static_cast<Real>(shown.time_of_day), time);
    KAJAPPSETSIMTIME(rt::format("(F13.4)", t));
    KAJAPPSETABSDATE(shown.date_text.view());
    KAJAPPSETABSTIME(time.view());
    // The count may arrive negative; only its size is shown.
    KAJAPPSETITER(rt::format("(I3)", std::abs(current_iteration)));
}

// The unknowns must be updated before anything below reads the step: groundwater, the ungaged and
// look-back records and the status fields all follow s.update_unknowns.
void US_FLOW_RESULTS(StepValues& v) {
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    const float t = tm.t;
    const US_STEP::Services& s = US_STEP::services();
    // A step that did not converge falls back to the changes of its iteration of least error. This
    // has to happen before update_unknowns applies the changes.
    if (!v.converged && v.iteration_limit >= 1)
        s.use_change_at_min_err(t, v.iteration, v.threshold_reachable);
    s.update_unknowns();
    GW_WRITE_FLUX();
    if (t >= 0 && US_UNGAGED::data().areas > 0) UNGAGED_UPDATE(t, step_in_force().hours);
    if (set.lookback) LOOKBACK_UPDATE(tm.sim_next, lookback_current_value);
    if (tm.first_step && !tm.hotstart) s.check_backwater();
    show_step_status(t, v.current_iteration);

    // Taken once, so the report, the sign of the progress and the closing below all judge the step
    // by the same answer.
    const bool unstable = s.unstable();
    // A step is listed when the solver reported trouble or the last iteration allowed was used,
    // but not at t = 0 or before, nor once the run is unstable.
    if (t > 0 && (v.trouble || (v.iteration_limit > 0 && v.last_iteration == v.iteration_limit)) &&
        !unstable) {
        const std::string error_line = largest_error_line(module.largest_changes(), set.z_tolerance,
                                                          set.sa_z_tolerance, module.length_factor);
        const RunCalendar& cur = US_CLOCK::data().current;
        Text<8> time;
        HOURS_TO_CH_H_M_S(static_cast<Real>(cur.time_of_day), time);
        std::string lead;
        if (v.trouble)
            lead = "Solution solver went unstable, iteration" +
                   rt::format("(I3)", v.abort_iteration) + " at " + cur.date_text.str() + " " +
                   time.str();
        else
            lead = trimmed(cur.date_text.view()) + " " + time.str();
        // Each step listed here is a warning of the run.
        ++RUN_SUMMARY::data().warning_lines;
        if (!module.header_listed) {
            module.header_listed = true;
            KAJAPPWRITE("Maximum iterations of" + rt::format("(I3)", v.iteration_limit) +
                        " at: " + TAB + TAB + "RS" + TAB + "WSEL" + TAB + "ERROR");
        }
        // Trouble takes two lines, as its lead is a whole sentence; an ordinary step fits its
        // date, time and error on one.
        if (v.trouble) {
            KAJAPPWRITE(lead);
            KAJAPPWRITE(error_line);
        } else {
            KAJAPPWRITE(trimmed(lead) + "  " + trimmed(error_line));
        }
    }

    v.slice_time = t;
    if (v.iteration_limit > 0) v.slice_number = v.iteration;

    // Negative times count as no progress, and an end time of 0 avoids the division. With an end
    // time of 48 and steps of 0.1, a step adds 0.0021, less than PROGRESS_STEP, so every second
    // step sends a fraction.
    float p = tm.end_time != 0 ? t / tm.end_time : 0;
    if (p < 0) p = 0;
    if (p - module.last_progress >= PROGRESS_STEP) {
        module.last_progress = p;
        KAJAPPSETPROGRESS(unstable ? -p : p);
    }
    // Done once, at the first unstable step. The accounting is closed before nodes_missing is
    // called, so that it does not sum what that call leaves behind.
    if (unstable && !module.unstable_set) {
        module.unstable_set = true;
        if (s.close_accounting) s.close_accounting(t);
        s.nodes_missing();
        s.u_tov();
    }
    // Cleared last, because the backwater check above depends on it.
    tm.first_step = false;
}

// The hours come from t_next but the date and time from the level-n+1 calendar, so that calendar
// must already stand at the end of the step.
void US_FLOW_HDF(double t_next) {
    const LevelCalendar& next = MOD_US_TIME::data().cal_next;
    Text<9> date;
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(next.year, next.month, next.day, 104, date, n, status);
    Text<8> time;
    HOURS_TO_CH_H_M_S(static_cast<Real>(next.time_of_day), time);
    US_RESULTS::Module& module = US_RESULTS::data();
    module.hdf_hours = OUTPUT_TIMES::output_hours(t_next, computation_interval());
    module.hdf_date_time = date.str() + " " + time.str();
}

bool reports_connections() {
    return US_GW::data().connections > 0 || PAVO_IBC::store().NIB > 0 ||
           MOD_STORAGE::store().NSA > 0;
}

void FINISH_PROGRESS(bool unstable) {
    US_RESULTS::Module& module = US_RESULTS::data();
    // Fractions are sent when they grew by a quarter percent, so the last step may have left
    // the bar short of its end (a step at the end sends 1 to the seven digits of the text).
    if (module.last_progress >= 1 - 5e-7f) return;
    // Recorded before sending, so a second call returns above and sends nothing.
    module.last_progress = 1;
    KAJAPPSETPROGRESS(unstable ? -1 : 1);
}

void US_FLOW_OUTPUT(StepValues& v) {
    const MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    QW_WRITE_TO_BIN(tm.t, v.current_iteration, v.iteration, step_in_force().seconds);
    const US_RESULTS::Module& module = US_RESULTS::data();
    HDF_OUTPUT_TIME({module.hdf_hours, false, module.hdf_date_time}, unsteady_output_values());
    W_DIAGNOSTICS(tm.t, v.current_iteration);
    if (reports_connections()) REPORT_CONNECTIONS(v.iteration, tm.t, v.detailed_output);
}
