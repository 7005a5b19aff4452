#include "unsteady/run/setting_bounds.hpp"

#include "input/read_frame.hpp"
#include "runtime/units.hpp"
#include "shell/mod_writ.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/run/un_input.hpp"

#include <cmath>
#include <filesystem>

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
    // A profile interval of 0 asks for no instantaneous profiles: the run says so.
    if (s.profile_interval == 0 && rt::unit_is_open(MESSAGE_UNIT)) {
        std::string text = "a blank field";
        if (const FLOW_READ::Line* l = line(PROFILE_INTERVAL)) {
            const std::string given = FLOW_READ::without_blanks_around(
                l->field(FLOW_READ::VALUE_FIRST, FLOW_READ::VALUE_FIRST + 15));
            if (!given.empty()) text = "'" + given + "'";
        }
        const std::string note = "Note: the profile interval is " + text +
                                 ": the run writes no instantaneous profiles, only the maximum "
                                 "profiles at its end.";
        if (rt::write_record_text(MESSAGE_UNIT, note) != 0 ||
            rt::write_record_text(MESSAGE_UNIT, "") != 0)
            mwr_fatal({"Error writing the message file", rt::last_error()});
    }
}
