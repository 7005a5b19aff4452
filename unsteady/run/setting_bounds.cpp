#include "unsteady/run/setting_bounds.hpp"

#include "input/read_frame.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "shell/run_summary.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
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

// The settings the reading takes otherwise than given, each said once. A blank (0) asks for
// what the setting takes then and is not said; nor is 1e38 and above, which means "not given".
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
        std::string interval = "the computation interval";
        if (const FLOW_READ::Line* l = line(COMPUTATION_INTERVAL))
            interval += " (" +
                        FLOW_READ::without_blanks_around(
                            l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_FIRST + 15)) +
                        ")";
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
