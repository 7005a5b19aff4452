#include "unsteady/run/time_loop.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/program_files.hpp"
#include "tablefile/run_switches.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/output_times.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/end_of_run.hpp"
#include "unsteady/results/output_definitions.hpp"
#include "unsteady/results/step_output.hpp"
#include "unsteady/results/volume_accounting.hpp"
#include "unsteady/run/boundary_series.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/run_settings.hpp"
#include "unsteady/run/setting_bounds.hpp"
#include "unsteady/run/step_results.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/ungaged.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_queries.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <cmath>

namespace {
constexpr std::string_view SCRATCH_RESTART_NAME = "SCRATCH.RESTART";

int open_message_part(const std::string& name) {
    rt::OpenOptions o;
    o.file = name;
    o.status = rt::OpenStatus::Unknown;
    o.append = true;
    return rt::open_unit(PAVO_UNIT::MESSAGE, o);
}
} // namespace

std::string message_part_name(std::string_view previous, int part) {
    std::size_t n = previous.size();
    while (n > 0 && previous[n - 1] == ' ') --n;
    std::string name(previous.substr(0, n));
    if (part > 1) name.resize(name.size() >= 2 ? name.size() - 2 : 0);
    char suffix[3] = {static_cast<char>('0' + part / 10 % 10), static_cast<char>('0' + part % 10),
                      0};
    return name + suffix;
}

void split_message_file(float t) {
    US_RUN::Module& run = US_RUN::data();
    if (run.parts >= US_RUN::MAX_PARTS || !(t >= run.next_split)) return;
    run.next_split += run.split_interval;
    const std::string previous = rt::unit_file_name(PAVO_UNIT::MESSAGE);
    rt::close_unit(PAVO_UNIT::MESSAGE);
    ++run.parts;
    const std::string name = message_part_name(previous, run.parts);
    if (open_message_part(name) != 0) {
        // The messages go on in the part before rather than nowhere.
        const std::string why = rt::last_error();
        if (!previous.empty()) open_message_part(previous);
        KAJAPPWRITE("Warning: the message file could not be continued in " + name + ": " + why);
    }
}

bool restart_due(double t, double t_rst, double step) {
    return OUTPUT_TIMES::first_step_reaching_time(t, step, t_rst);
}

void write_restart_of_step(float t, int year, int month, int day) {
    const US_STEP::Services& s = US_STEP::services();
    if (s.unstable()) {
        KAJAPPWRITE(" ");
        KAJAPPWRITE("*** Model run went unstable. ***");
        KAJAPPWRITE("*** Cannot write restart file! ***");
        message_line("WARNING!");
        message_line("Model run went unstable.  Cannot write restart file");
        return;
    }
    const Text<511>& name = MOD_UN_FILES::store().restart_name;
    s.restart_write(PAVO_UNIT::RESTART, name.trimmed(), year, month, day, false);
    RunCalendar& c = US_CLOCK::data().current;
    Text<9> date;
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(c.year, c.month, c.day, 104, date, n, status);
    Text<8> time;
    HOURS_TO_CH_H_M_S(static_cast<Real>(c.time_of_day), time);
    const std::string written = rt::format("(A,F11.4,A,A,A,A)", "Written at T = ", t, " Hours - ",
                                           date, " at Time  ", time);
    message_line("");
    message_line("  Restart File " + name.str());
    message_line("");
    message_line("  " + written);
    MWR::line(1) = "";
    MWR::line(2) = ("Restart File " + std::string(name.trimmed())).substr(0, 80);
    MWR::line(3) = written.substr(0, 80);
    MWR::line(4) = "";
    // These lines only inform: the run goes on.
    MWR_LINE(4);
}

void COPY_PREV() {
    STEP_COPY_PREV();
}

namespace {
void set_area_active(int k, bool on) {
    UngagedArea& a = US_UNGAGED::data().area(k);
    a.active = on;
    set_observed_active(a, on);
}

// The run-switch record is read back as the results writer will read it before it is written:
// a value the writer could not take back (a Tov message level whose digits fill its field and
// join the listing switch before it) stops the run naming the flow data's record it came from,
// instead of a run that finishes and leaves the results writer a record it refuses.
void write_scratch_023_head() {
    const US_RUN::Module& run = US_RUN::data();
    const MOD_UN_SETTINGS::Store& set = MOD_UN_SETTINGS::store();
    TBL::RunSwitchRecord r;
    r.write = bool(set.tov_write);
    r.floodway = run.table_switch;
    r.points = MOD_CXS::store().NXS;
    r.listing = bool(set.listing_switch);
    r.tov_level = set.tov_message_level;
    const std::string text = TBL::run_switch_text(r);
    TBL::RunSwitchRecord back;
    if (TBL::read_run_switch_record(text, back) != 0 || back.write != r.write ||
        back.floodway != r.floodway || back.points != r.points || back.listing != r.listing ||
        back.tov_level != r.tov_level)
        mwr_fatal({"Error!  The run switches for the results writer (scratch.023, record 1)",
                   "would not read back as they are written: '" + text + "'",
                   "The Tov message level is " +
                       setting_source(RUN_SETTING_RECORDS::TOV_MESSAGE_LEVEL) + "."});
    rt::write(PAVO_UNIT::MAX_PROFILES, "(A)", text);
    // After the identifier, which run this is: ombrel refuses to store it under another plan's
    // name or from another table file.
    const MOD_UN_FILES::Store& files = MOD_UN_FILES::store();
    const RunIdentity identity{"p" + std::string(files.plan_digits.view()),
                               std::string(file_name_of(files.table_name.trimmed()))};
    rt::write(PAVO_UNIT::MAX_PROFILES, "(A,1X,A)", set.plan_id, run_identity_text(identity));
}

// The time argument the structures see until the run's first step has completed. A run from
// its initial conditions keeps the gates' initial openings through the warm-up and the step that
// ends at the start time; a run from a restart file continues from a completed step, so its
// gates are operated from its first step on, as they are in the run that wrote the file.
void start_structure_time(bool from_restart) {
    MOD_US_TIME::data().values.slice_time = from_restart ? 0.0f : GATE_TIME_BEFORE_FIRST_STEP;
}

// Back to the state saved at time 0, with the outputs rewound to their start.
void US_UNGA_RESTART(int& year, int& month, int& day, bool& start) {
    const US_STEP::Services& s = US_STEP::services();
    s.read_restart(true);
    const RunCalendar& begin = US_RUN::data().start;
    RunCalendar& cur = US_CLOCK::data().current;
    cur.year = year = begin.year;
    cur.month = month = begin.month;
    cur.day = day = begin.day;
    cur.day_of_year = begin.day_of_year;
    start = true;
    // The file holds the levels as the step that ended at time 0 left them, t_{n+1} already a
    // step on; the pass's first time update advances them once more, so they go back to 0 with
    // their calendars, and the pass takes its steps from 0 as the first pass did.
    US_CLOCK_AT_ZERO();
    start_structure_time(true);
    // The sections' extremes are those of the pass, as the first pass had them at time 0: the
    // state at 0 after a warm-up, none yet after a hotstart.
    MD_CCOMP_CLEAR_EXTREMES();
    if (!MOD_US_TIME::data().hotstart) MD_CCOMP_TAKE_EXTREMES(0);
    US_UNGAGED::data().stored = 0;
    s.rewind_outputs();
    rt::rewind_unit(PAVO_UNIT::MAX_PROFILES);
    write_scratch_023_head();
    // The records of time 0 (the connection group with them), as the first pass wrote them.
    s.write_prof(year, month, day);
    // The boundary series back at time 0, and the HDF5 rows after those of time 0: the file
    // keeps the last pass, as the scratch files do, not every pass one after the other.
    TIME_RESTART(0.0, MOD_US_TIME::data().t);
}
} // namespace

void US_UNGA() {
    if (US_UNGAGED::data().areas <= 0) return;
    int year = 0, month = 0, day = 0;
    bool start = false;
    US_UNGA_RESTART(year, month, day, start);
    US_FLOW(year, month, day, start);
}

void UNGAGED_CONTROL(int unit) {
    US_UNGAGED::Module& g = US_UNGAGED::data();
    if (g.areas <= 0) return;
    if (g.all_together || g.areas == 1) UNGAGED_CON2(unit);
    if (g.areas != 1) {
        for (int k = 1; k <= g.areas; ++k) {
            set_area_active(k, false);
            if (!g.all_together)
                for (long m = 1; m <= g.area(k).members.size(); ++m)
                    g.lateral(g.area(k).members(m).lateral).active = false;
        }
        for (int k = 1; k <= g.areas; ++k) {
            g.current_area = k;
            g.area(k).active = true;
            if (k > 1) {
                set_area_active(k, true);
                US_UNGA();
            }
            UNGAGED_CON2(unit);
            set_area_active(k, false);
        }
    }
    for (int k = 1; k <= g.areas; ++k) set_area_active(k, false);
    US_UNGA();
    UNGAGED_TOV();
}

void US_FLOW(int year, int month, int day, bool) {
    const US_STEP::Services& s = US_STEP::services();
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    US_RUN::Module& run = US_RUN::data();
    // The state the repeated passes of the ungaged estimation start from: the state at time 0.
    auto save_state_at_zero = [&] {
        if (US_UNGAGED::data().areas <= 0 || run.scratch_restart_written) return;
        s.restart_write(PAVO_UNIT::SCRATCH_RESTART, SCRATCH_RESTART_NAME, year, month, day, true);
        run.scratch_restart_written = true;
    };
    US_FLOW_TIME_UPDATE(true, false);
    // A run from a restart file stands at time 0 before its first step; a run from its initial
    // conditions gets there at the end of its warm-up.
    if (tm.hotstart) save_state_at_zero();
    bool continue_run = true;
    while (continue_run) {
        split_message_file(tm.t);
        US_FLOW_TIME(continue_run);
        if (restart_due(tm.t_n, MOD_UN_SETTINGS::store().restart_time, computation_interval()))
            write_restart_of_step(tm.t, year, month, day);
        if (tm.t >= 0) save_state_at_zero();
        s.write_prof(year, month, day);
    }
}

void UNSTEADY_FLOW() {
    US_RUN::Module& run = US_RUN::data();
    MOD_US_TIME::Module& tm = MOD_US_TIME::data();
    YRDAY();
    write_scratch_023_head();
    tm.hotstart = bool(MOD_UN_SETTINGS::store().ic_switch);
    start_structure_time(tm.hotstart);
    US_CLOCK_START();
    const RunCalendar start = US_CLOCK::data().current;
    run.start = start;
    WRITE_PROF(start.year, start.month, start.day);
    COPY_PREV();
    message_line(" Starting Unsteady Flow Computations");
    US_FLOW(start.year, start.month, start.day, false);
    UNGAGED_CONTROL(PAVO_UNIT::MESSAGE);
    if (connection_count() > 0) FINAL_INTBC(0, tm.t);
    REPORT_CONNECTIONS(0, tm.t, false);
    UNSTEADY_FLOW_END();
}
