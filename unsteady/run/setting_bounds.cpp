#include "unsteady/run/setting_bounds.hpp"

#include "input/read_frame.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/run_summary.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/time_step.hpp"
#include "unsteady/run/un_input.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

rt::ModuleStore<RUN_SETTING_RECORDS::Store> RUN_SETTING_RECORDS::store;

namespace RUN_SETTING_RECORDS {

const FLOW_READ::Line& keep(Setting setting, const FLOW_READ::Line& l) {
    store().line[setting] = l;
    return *store().line[setting];
}

const FLOW_READ::Line* line(Setting setting) {
    const std::optional<FLOW_READ::Line>& l = store().line[setting];
    return l ? &*l : nullptr;
}

} // namespace RUN_SETTING_RECORDS

std::string setting_source(RUN_SETTING_RECORDS::Setting setting) {
    const std::string file(MOD_UN_FILES::store().flow_name.trimmed());
    const FLOW_READ::Line* l = RUN_SETTING_RECORDS::line(setting);
    if (!l) return "the flow data " + file;
    // The intervals are texts of 16 columns, the other settings 8-column values.
    const bool interval = setting == RUN_SETTING_RECORDS::COMPUTATION_INTERVAL ||
                          setting == RUN_SETTING_RECORDS::HYDROGRAPH_INTERVAL ||
                          setting == RUN_SETTING_RECORDS::PROFILE_INTERVAL;
    const int last = interval ? FLOW_READ::VALUE_FIRST + 15 : FLOW_READ::VALUE_LAST;
    return l->label() + " '" +
           FLOW_READ::without_blanks_around(l->field(FLOW_READ::VALUE_FIRST, last)) + "' (record " +
           std::to_string(l->number) + ", columns " + std::to_string(FLOW_READ::VALUE_FIRST) + "-" +
           std::to_string(last) + " of " + file + ")";
}

namespace {

using RUN_SETTING_RECORDS::Setting;

// The value of SETTING, when the file gave one, is refused unless ALLOWED.
void check(Setting setting, bool allowed, const std::string& why) {
    if (allowed) return;
    if (const FLOW_READ::Line* l = RUN_SETTING_RECORDS::line(setting)) l->check(false, why);
}

// The value of a labelled SETTING as the file gives it (its record was read whole), or none
// when the file did not hold it.
std::optional<R4> given(Setting setting) {
    const FLOW_READ::Line* l = RUN_SETTING_RECORDS::line(setting);
    R4 v = 0;
    if (!l || input_read_text(l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_LAST), "(F8.0)",
                              v) != rt::IOSTAT_OK)
        return std::nullopt;
    return v;
}

// SETTING, given as GIVEN, is taken as TAKEN (a text when it is no number): one warning line.
void say_taken(Setting setting, R4 given, const std::string& taken, const std::string& why) {
    const FLOW_READ::Line* l = RUN_SETTING_RECORDS::line(setting);
    RUN_SUMMARY::substituted(RUN_SUMMARY::record_place(l->number, FLOW_READ::VALUE_FIRST,
                                                       FLOW_READ::VALUE_LAST,
                                                       input_file_name(l->unit)),
                             "the " + l->label(), RUN_SUMMARY::value_text(given), taken, why);
}

// "the computation interval (1MIN)", as the flow data give it.
std::string interval_text() {
    std::string interval = "the computation interval";
    if (const FLOW_READ::Line* l =
            RUN_SETTING_RECORDS::line(RUN_SETTING_RECORDS::COMPUTATION_INTERVAL))
        interval += " (" +
                    FLOW_READ::without_blanks_around(
                        l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_FIRST + 15)) +
                    ")";
    return interval;
}

// The settings the reading takes otherwise than given, each said once. A blank (0) asks for
// what the setting takes then and is not said; nor is an unset value (is_unset), which means "not given".
void say_substitutes(const MOD_UN_SETTINGS::Store& s) {
    using namespace RUN_SETTING_RECORDS;
    using RUN_SUMMARY::value_text;
    if (const std::optional<R4> v = given(ERROR_LIMIT); v && *v < 0)
        say_taken(ERROR_LIMIT, *v, value_text(s.error_limit),
                  "the default that an error limit of 0 or less takes");
    if (const std::optional<R4> v = given(FLOW_TOLERANCE); v && *v < 0)
        say_taken(FLOW_TOLERANCE, *v, "0: no flow test", "as a flow tolerance of 0 or less asks");
    // A run from a restart file takes no warm-up steps.
    if (!bool(s.ic_switch)) {
        const R4 dt = static_cast<R4>(s.computation_interval);
        const std::string interval = interval_text();
        // A step typed as the interval rounded (0.0166667 for 1MIN) is the interval.
        if (const std::optional<R4> v = given(WARMUP_STEP);
            v && *v != 0 && *v < 1.0e38f &&
            std::fabs(std::min(s.warmup_dt, dt) - *v) > 1.0e-4f * dt)
            say_taken(WARMUP_STEP, *v, value_text(std::min(s.warmup_dt, dt)),
                      *v > dt ? interval + ": a warm-up step is at most the interval"
                              : interval + ", as a warm-up step below 0.00027 hours takes");
        if (const std::optional<R4> v = given(WARMUP_STEPS); v && *v != 0 && *v != s.warmup_steps)
            say_taken(WARMUP_STEPS, *v, std::to_string(s.warmup_steps),
                      *v < 1 ? "the least number of warm-up steps"
                             : "the long warm-up that 199 asks for");
    }
    if (const std::optional<R4> v = given(RESTART_TIME);
        v && bool(s.restart_switch) && *v != s.restart_time && *v >= 0)
        say_taken(RESTART_TIME, *v, value_text(s.restart_time),
                  *v >= 1.0e38f ? "no restart file, as a restart time not given asks"
                                : "the end of the run, the last step's time");
}

// The times (hours) at which the steps of the run end: the warm-up's at -(N - 1) dt_w ... 0 and
// then the whole steps' at dt, 2 dt, ... up to the end of the run; a run from a restart file
// takes no warm-up, and its steps end at dt_w, dt_w + dt, ... (its first step is a warm-up
// step).
struct StepEnds {
    double warm_up_step = 0;
    long warm_up_steps = 0;
    double first_whole = 0, step = 0;
    double first = 0, last = 0; // the first step's end and the last's
    // Whether a step ends after START and not after END (within the rounding of the levels).
    bool within(double start, double end) const {
        const double tolerance = 1.0e-6 * step;
        if (warm_up_steps > 0) {
            // -j dt_w for j from 0 to N - 1: the smallest j at or below -start, the
            // largest at or above -end.
            const double j = std::max(0.0, std::ceil(-end / warm_up_step - 1.0e-6));
            if (j <= double(warm_up_steps - 1) && -j * warm_up_step > start + tolerance)
                return true;
        }
        const double k = std::max(0.0, std::floor((start - first_whole) / step + 1.0e-6) + 1);
        const double t = first_whole + (start < first_whole ? 0.0 : k * step);
        return t <= end + tolerance && t <= last + tolerance;
    }
};
StepEnds step_ends(const MOD_UN_SETTINGS::Store& s) {
    StepEnds e;
    e.step = s.computation_interval;
    e.warm_up_step = s.warmup_dt > 0 ? std::min<double>(s.warmup_dt, e.step) : e.step;
    e.last = s.end_of_run;
    if (bool(s.ic_switch)) {
        e.first_whole = e.first = e.warm_up_step;
    } else {
        e.warm_up_steps = std::max(s.warmup_steps, 1);
        e.first_whole = e.step;
        e.first = -double(e.warm_up_steps - 1) * e.warm_up_step;
    }
    return e;
}

// The time-slicing settings, read only with the time-slicing switch on. Their records hold
// values in 8-column fields from column 1; a refusal names the fields by their columns.
void check_slicing(const MOD_UN_SETTINGS::Store& s) {
    using namespace RUN_SETTING_RECORDS;
    if (!bool(s.time_slicing)) return;
    const double dt = s.computation_interval;
    const std::string interval = interval_text();
    auto place = [](const FLOW_READ::Line& l, int first, int last) {
        return RUN_SUMMARY::record_place(l.number, first, last, input_file_name(l.unit));
    };
    if (const FLOW_READ::Line* l = line(SLICE_STEP_AND_THRESHOLD)) {
        // The least slice step gives the slice limit, the whole least steps in a step; 0 (or
        // blank, or unset: not given) leaves the limit at its default.
        const std::string least =
            "a step in iteration trouble is cut into slices no shorter than the least slice "
            "step (hours), which lies above 0 and at most at half " +
            interval + "; 0 or blank cuts a step into " +
            std::to_string(MOD_US_TIME::DEFAULT_SLICE_LIMIT) + " slices at most";
        if (s.slice_min_dt < 0) l->refuse(1, 8, "least slice step", "is below 0: " + least);
        if (s.slice_min_dt > 0 && s.slice_min_dt < 1.0e38f &&
            slice_limit_for(dt, s.slice_min_dt) < 2)
            l->refuse(1, 8, "least slice step", "leaves no step to cut: " + least);
        if (s.slice_iterations < 0 || s.slice_iterations > INPUT_ITERATIONS_MAX)
            l->refuse(9, 16, "iteration threshold",
                      "is not an iteration count of a step: a step that needed this many "
                      "iterations or more is redone in slices, from 1 (every step) to " +
                          std::to_string(INPUT_ITERATIONS_MAX) + " (0 or blank: " +
                          std::to_string(MOD_US_TIME::DEFAULT_ITERATION_THRESHOLD) + ")");
    }
    if (const FLOW_READ::Line* w = line(SLICING_WINDOW); w && bool(s.window_slicing)) {
        using RUN_SUMMARY::value_text;
        // The window slices the steps that end after its start and not after its end.
        if (!(s.window_end > s.window_start))
            w->refuse(1, 16, "slicing window",
                      "does not end after it starts: the window's start (columns 1-8) and end "
                      "(9-16) are hours of the run, and it slices the steps that end after its "
                      "start and not after its end");
        const StepEnds ends = step_ends(s);
        if (!ends.within(s.window_start, s.window_end))
            w->refuse(1, 16, "slicing window",
                      s.window_end < ends.first
                          ? "ends before the run's first step does, at " + value_text(ends.first) +
                                " hours: it slices no step"
                      : s.window_start >= ends.last
                          ? "starts at or after the end of the run, " + value_text(ends.last) +
                                " hours: it slices no step"
                          : "holds no step's end: the steps end at the multiples of " + interval +
                                ", and the window slices those that end after its start and not "
                                "after its end");
        const std::int32_t n = window_slices(static_cast<float>(dt), s.window_slice_dt);
        if (!(s.window_slice_dt > 0) || s.window_slice_dt >= 1.0e38f || n < 2)
            w->refuse(17, 24, "window slice step",
                      "cuts no step of the window: a step is cut into as many slices as whole "
                      "slice steps it holds, so the slice step (hours) is above 0 and at most "
                      "half " +
                          interval);
        // The window's count is bounded as the flow-change criterion's is.
        if (n > MOD_US_TIME::MAX_RULE_SLICES)
            RUN_SUMMARY::substituted(
                place(*w, 17, 24), "the window slice step", value_text(s.window_slice_dt),
                value_text(dt / MOD_US_TIME::MAX_RULE_SLICES),
                "a tenth of " + interval + ": a step is cut into " +
                    std::to_string(MOD_US_TIME::MAX_RULE_SLICES) + " slices at most");
    }
    // The block's last switch has no use in a run.
    if (const FLOW_READ::Line* l = line(SLICING_LAST_SWITCH)) {
        L4 on{};
        if (input_read_text(l->field(1, 8), "(L8)", on) == rt::IOSTAT_OK && bool(on))
            RUN_SUMMARY::substituted(place(*l, 1, 8), "the time-slicing block's last switch", "T",
                                     "F", "as no run uses it");
    }
}

} // namespace

void CHECK_RUN_SETTINGS() {
    using namespace RUN_SETTING_RECORDS;
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    // The solver solves a step once and then iterates up to the limit: with a limit below 1 no
    // step iterates, and below 0 no step was solved at all while the run went on.
    check(MAX_ITERATIONS, s.max_iterations >= 1,
          "is below 1: a step needs at least one iteration of its solution");
    // 0 or less stands for the default, 10, when it is read.
    check(ERROR_LIMIT, s.error_limit <= ERROR_LIMIT_MAX,
          "is more than any water surface moves within a step; the error limit is at most " +
              FLOW_READ::value_text(ERROR_LIMIT_MAX) +
              " (feet or metres; 0 or less gives the default, 10)");
    // 0 or less stands for no flow test when it is read.
    check(FLOW_TOLERANCE, s.q_tolerance <= FLOW_TOLERANCE_MAX || s.q_tolerance >= 1.0e38f,
          "is more than any flow of the run can differ by (the flows lie within +/-1e9); "
          "0 or less asks for no flow test");
    // A restart file is written by the first step that reaches the restart time; a later one
    // than the end is taken as the end when it is read, and 0 asks for none.
    check(RESTART_TIME, s.restart_time >= 0,
          "lies before the start of the run, where no step reaches it; a restart time lies from "
          "the start to the end of the run in hours (0: no restart file)");
    check(DIAGNOSTIC_ITERATIONS,
          s.diag_iterations >= 0 && s.diag_iterations <= INPUT_ITERATIONS_MAX,
          "is not an iteration count of a step: the steps that need this many iterations or "
          "more write their diagnostics, from 0 (every step) to " +
              std::to_string(INPUT_ITERATIONS_MAX));
    check(TOV_MESSAGE_LEVEL,
          s.tov_message_level >= 0 && s.tov_message_level <= TOV_MESSAGE_LEVEL_MAX,
          "is not a message level of the Tov library: from 0 (no lines) to 15 (every line it "
          "writes), at most " +
              std::to_string(TOV_MESSAGE_LEVEL_MAX));
    // The results writer creates the Tov file after the run: a folder that is not there would
    // fail it then, after the whole run.
    if (const FLOW_READ::Line* l = line(TOV_FILE)) {
        const std::string name = FLOW_READ::without_blanks_around(s.tov_file_name.view());
        const std::filesystem::path folder = std::filesystem::path(name).parent_path();
        std::error_code e;
        if (!name.empty() && !folder.empty() && !std::filesystem::is_directory(folder, e))
            l->refuse(1, static_cast<int>(l->text.size()), "Tov file",
                      "names a folder that does not exist: " + folder.string());
    }
    check_slicing(s);
    say_substitutes(s);
    // A profile interval of 0 asks for no instantaneous profiles: the run says so.
    if (s.profile_interval == 0) {
        std::string text = "a blank field";
        if (const FLOW_READ::Line* l = line(PROFILE_INTERVAL)) {
            const std::string given = FLOW_READ::without_blanks_around(
                l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_FIRST + 15));
            if (!given.empty()) text = "'" + given + "'";
        }
        RUN_SUMMARY::note("Note: the profile interval is " + text +
                          ": the run writes no instantaneous profiles, only the maximum "
                          "profiles at its end.");
    }
}
