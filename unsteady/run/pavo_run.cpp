#include "unsteady/run/pavo_run.hpp"

#include "unsteady/run/un_structure_input.hpp"

#include "output/hdf_file.hpp"
#include "output/hdf_output.hpp"
#include "output/hdf_write.hpp"
#include "output/mod_hdf_output.hpp"
#include "platform/worker.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/program_files.hpp"
#include "shell/run_summary.hpp"
#include "steady/steady_run.hpp"
#include "tablefile/ibc_records.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/hdf_final.hpp"
#include "unsteady/results/job_summary.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/output_setup.hpp"
#include "unsteady/run/pavo_ui.hpp"
#include "unsteady/run/restart_run.hpp"
#include "unsteady/run/rule_values.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/step_state.hpp"
#include "unsteady/run/table_reader.hpp"
#include "unsteady/run/time_loop.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/output_values.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_queries.hpp"
#include "unsteady/solver/tunnels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

// The Tov export of the HDF5 output blocks (the results-file output).
void TOV();

rt::ModuleStore<PAVO_RUN::Module> PAVO_RUN::data;

rt::ModuleStore<US_RUN::Module> US_RUN::data;

namespace {
constexpr int FINISH_TEXT_LENGTH = 64;
constexpr int STATE_RECORD_LENGTH = 64;

// Units FCLOSE closes, in order: the units the files step set, then the fixed units.
constexpr int CLOSED_UNITS[] = {1000, 32,   12,   1001, 1002, 15, 16, 22, 23, 2023, 2024,
                                33,   2000, 2001, 2002, 33,   34, 32, 49, 39, 57,   51,
                                14,   82,   83,   84,   28,   51, 9,  12, 8};

std::string blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}
} // namespace

void message_line(std::string_view text) {
    // Before the message file is open (a stop while the files are opened) there is nowhere to
    // write: the user interface has the lines.
    if (!rt::unit_is_open(PAVO_UNIT::MESSAGE)) return;
    rt::write(PAVO_UNIT::MESSAGE, "(A)", text);
}

void SPACES(int unit, int count) {
    if (!rt::unit_is_open(unit)) return;
    for (int i = 0; i < count; ++i) rt::write(unit, "(A)", " ");
}

void WSCREEN(int count, std::string_view text) {
    int& last = PAVO_RUN::data().wscreen_last;
    for (int i = 0; i < count; ++i) {
        MWR::line(1) = "";
        MWR_LINE(1);
    }
    int n = static_cast<int>(text.size());
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    // The lines of this routine were once printed over the last line shown (a "+" before
    // them); a terminal or a caller's list here shows lines one after another, so they are sent
    // as they are, and a text longer than a line goes on over the next.
    mwr_show({"", text.substr(0, static_cast<std::size_t>(n))});
    last = n;
}

void FCLOSE() {
    // The results files take their names when they are closed whole; one that cannot be is an
    // error of the run, not a finish.
    for (int unit : {PAVO_UNIT::IC_RESULTS, PAVO_UNIT::BINARY, PAVO_UNIT::RESTART})
        if (rt::close_unit(unit) != 0)
            STOP_ON_ERROR("Error writing the output files of the run: " + rt::last_error());
    for (int unit : CLOSED_UNITS) rt::close_unit(unit);
    CLOSE_HDF();
}

void close_files_of_failed_run() {
    rt::close_unit(PAVO_UNIT::IC_RESULTS, rt::CloseStatus::Delete);
    rt::close_unit(PAVO_UNIT::BINARY, rt::CloseStatus::Delete);
    rt::close_unit(PAVO_UNIT::RESTART, rt::CloseStatus::Delete);
    give_up_hdf_output();
    // A start that failed gives up the files it wrote under temporary names, so that those of
    // an earlier run stay as they were.
    if (!MOD_UN_FILES::store().time_loop_started) {
        remove_files_of_failed_start();
        return;
    }
    for (int unit : CLOSED_UNITS) rt::close_unit(unit);
}

void STOP_ON_ERROR(std::string_view text) {
    WSCREEN(2, text);
    SPACES(PAVO_UNIT::MESSAGE, 1);
    message_line(text);
    // Before its first step the run stops here only on what its files hold (a time window of no
    // calendar, a restart file it cannot read): a refused input, which ends as every other one
    // does, as a fatal stop (status 1). Once the run has started it finishes with the text.
    const bool refused_input = !MOD_UN_FILES::store().time_loop_started;
    close_files_of_failed_run();
    if (refused_input) KAJAPPSTOP({std::string(text)});
    KAJAPPFINISHED_PAVO(false, blanks(FINISH_TEXT_LENGTH));
    // KAJAPPFINISHED ends the run on a failure in every mode; never come back into the caller.
    plat::stop_worker(plat::Outcome::ErrorFinish, {std::string(text)});
}

void write_run_state(bool unstable, float instability_value) {
    if (unstable) {
        rt::write(PAVO_UNIT::MAX_PROFILES, "(A)", Text<STATE_RECORD_LENGTH>("UNSTABLE"));
        const std::string value = rt::format("(F18.8)", instability_value);
        rt::write(PAVO_UNIT::MAX_PROFILES, "(A)", Text<STATE_RECORD_LENGTH>(value));
    } else {
        rt::write(PAVO_UNIT::MAX_PROFILES, "(A)", Text<STATE_RECORD_LENGTH>("DONE"));
    }
}

int lookback_steps(float w, float B, float S, int K) {
    if (!(B > 0) || !(S > 0)) return 0;
    if (S >= B) return static_cast<int>(std::trunc(w / B));
    const float R = S * static_cast<float>(K);
    if (w <= R) return static_cast<int>(std::trunc(w / S));
    return static_cast<int>(std::trunc(std::trunc(R / S) + (w - R) / B));
}

int lookback_history_length(int n) {
    // A quarter more than the steps the window covers, and ten to spare.
    return static_cast<int>(std::trunc(static_cast<float>(n) * 1.3f)) + 10;
}

void PAVO_INIT_LOOKBACK(const std::vector<float>& windows, float B, float S, int K) {
    // A history that a restart file brought (read with the initial conditions, before this
    // set-up) stays: the arrays keep its samples in place, and at least its length.
    ModUnData& u = MOD_UN_DATA;
    const int kept = std::max(u.lookback_count, 0);
    const Vec1<R8> kept_times = u.lookback_time;
    std::vector<Vec1<R8>> kept_values;
    for (int i = 1; i <= u.lookback_var.size(); ++i) kept_values.push_back(u.lookback_var(i).value);
    float largest = 0;
    MOD_LOOKBACK_VAR_ALLOC(static_cast<int>(windows.size()));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const float w = windows[i];
        largest = std::max(largest, w);
        MOD_LOOKBACK_VAR_VAL_ALLOC(static_cast<int>(i + 1),
                                   lookback_history_length(lookback_steps(w, B, S, K)));
    }
    MOD_LOOKBACK_TIME_ALLOC(lookback_history_length(lookback_steps(largest, B, S, K)));
    if (kept == 0) return;
    auto restore = [kept](Vec1<R8>& into, const Vec1<R8>& from) {
        const int n = std::min<int>(kept, from.size());
        if (into.size() < from.size()) {
            into.assign(from.size(), 0);
        }
        for (int k = 1; k <= n; ++k) into(k) = from(k);
    };
    restore(u.lookback_time, kept_times);
    for (int i = 1; i <= u.lookback_var.size() && i <= static_cast<int>(kept_values.size()); ++i)
        restore(u.lookback_var(i).value, kept_values[std::size_t(i - 1)]);
}

void ISAVOL() {
    MOD_STORAGE::Store& sa = MOD_STORAGE::store();
    Vec1<std::int32_t>& position = PAVO_RUN::data().sa_table_position;
    if (position.size() < sa.NSA) position.resize(sa.NSA, 1);
    for (int s = 1; s <= sa.NSA; ++s) {
        sa.SA_VOLUME(s) = static_cast<R4>(SAVOL(s, sa.SA_Z_N8(s), position(s)));
        sa.SA_SURFACE(s) = 0;
        sa.SA_INFLOW_VOL(s) = 0;
        sa.SA_OUTFLOW_VOL(s) = 0;
    }
}

void PAVOREAL(JobControl& job) {
    ModData& m = MOD_DATA;
    m.cur_prof = 1;
    job.i(JC::CURRENT_PROFILE) = 1;
    MD_INIT_REACH_J_WS(m.size.REACH, m.size.JUNCTION, m.size.NXS);
    MD_INIT_SE_DATA(1);
    m.cur_prof = 1;
    job.i(JC::CURRENT_PROFILE) = 1;
    // The shared reading then knows it reads for an unsteady run whose initial conditions come
    // from one steady profile.
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    job.set_l(JC::SUBCRITICAL, true);
    job.i(JC::PASS_SCALING) = 0;
    job.i(JC::HAS_LATERAL) = 0;
    job.i(JC::HAS_CONNECTIONS) = 0;
    MD_JOB_C(job);
    // The pumps of the backwater take the states they start the simulation with.
    RULE_CLOCK_INITIAL(true);
    KIROREAL2(job, m.size, m.REACH_S, m.JUNC, m.WS_PROF);
    RULE_CLOCK_INITIAL(false);
    if (MOD_UN_SETTINGS::store().ic_switch) RDINTC(false);
    job.set_l(JC::UNSTEADY_BACKWATER, false);
    MD_JOB_C(job);
    m.cur_prof = 1;
    // Later code starts from a defined current section: the first of the first reach.
    if (!m.REACH_S.empty() && m.REACH_S(1).first_node >= 1) {
        PAVO_RUN::Module& r = PAVO_RUN::data();
        MD_XS_SS(m.REACH_S(1).first_node, r.node, r.xs, r.step, r.crit_opt, r.crit);
    }
}

void PAVO() {
    JobControl& job = PAVO_RUN::data().job;
    // The shared model loading reads the property tables and the unsteady records through the
    // unsteady program's routines.
    install_unsteady_data_hooks();
    US_STATE::install_accounting_totals();
    un_open_crash_marker();
    STTIME();
    OPENFILES(job);
    PAVOREAL(job);
    FLOW_DATA_BREACH_SWITCHES();
    // Tunnel sections take the property tables of their conduits before anything reads them.
    TUNNEL_TABLES();
    WR_HY();
    PAVO_INIT();
    WRJOB();
    US_TIME_FROM_SETTINGS();
    US_RUN::Module& run = US_RUN::data();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    run.profiles_requested = set.profile_interval > 0;
    {
        RunCalendar& c = US_CLOCK::data().current;
        int n = 0, status = 0;
        YMD_TO_DATE_TEXT(c.year, c.month, c.day, 104, c.date_text, n, status);
    }
    ICOND();
    ISAVOL();
    HPLOTD(set.plan_id.view());
    rt::close_unit(PAVO_UNIT::TABLE);
    // From here on a stop keeps the files the run wrote.
    un_start_passed();
    UNSTEADY_FLOW();
    TUNNEL_STORAGE_REPORT(PAVO_UNIT::MESSAGE);
    WRITE_MAXIMUMS_FILE();
    ELTIME();
    const bool unstable = solver_unstable();
    const float value = solver_instability_value();
    write_run_state(unstable, value);
    HDF_UN_FINISH(unsteady_output_values());
    HDF_HEADER_FINAL(unstable, value);
    TOV();
    // Records the run holds in memory reach their files before the run says it finished: a
    // file that cannot take them (a full disk) stops the run with an error instead.
    if (rt::flush_units() != 0)
        STOP_ON_ERROR("Error writing the output files of the run: " + rt::last_error());
    // So does the HDF5 output, which takes its name once it is closed whole.
    CLOSE_HDF();
    FINISH_PROGRESS(unstable);
    MWR::line(1) = "";
    MWR::line(2) = "Finished Unsteady Flow Simulation";
    int lines = 2;
    // The flags of the initial conditions' profile, counted while its results file is open.
    if (bool(set.ic_switch)) {
        RUN_SUMMARY::data().without_flags = "the run started from a restart file";
    } else {
        const std::string ic(MOD_UN_FILES::store().ic_results_name.trimmed());
        RUN_SUMMARY::add_flags(RESULTS_FILE_FLAGS(PAVO_UNIT::IC_RESULTS),
                               "at the nodes of the initial conditions in " +
                                   std::string(file_name_of(ic)));
    }
    if (unstable) {
        // The run went on to its end, but from the failed step on its results hold the
        // no-value: the caller is told so, and the exit status is not that of a success.
        MWR::line(3) = "The solution went unstable at " + rt::format("(F0.4)", value) +
                       " hours; from then on its results hold the no-value -901.";
        lines = 3;
        plat::mark_results_incomplete();
    } else if (bool(set.volume_accounting) && VOLUME_ACCOUNTING::volume_error_beyond_limit()) {
        // Steps that did not converge left the water unbalanced: the caller is told, and the
        // exit status is not that of a success.
        MWR::line(3) = "The volume accounting error is " +
                       rt::format("(F0.2)", VOLUME_ACCOUNTING::sums().percent_error) +
                       " %, above " +
                       rt::format("(F0.1)", VOLUME_ACCOUNTING::VOLUME_ERROR_LIMIT_PERCENT) +
                       " %: the results do not hold the run's water.";
        lines = 3;
        plat::mark_results_incomplete();
    }
    MWR_LINE(lines);
    // The count of warnings and notes may be longer than a message line: it goes on over the
    // next.
    RUN_SUMMARY::show();
    rt::close_unit(PAVO_UNIT::MARKER, rt::CloseStatus::Delete);
    KAJAPPFINISHED_PAVO(true, blanks(FINISH_TEXT_LENGTH));
}
