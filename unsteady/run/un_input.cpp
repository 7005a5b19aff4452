#include "unsteady/run/un_input.hpp"

#include "input/read_rules.hpp"
#include "input/value_ranges.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/program_files.hpp"
#include "shell/run_summary.hpp"
#include "structures/rule_settings.hpp"
#include "structures/rules.hpp"
#include "structures/rules_log.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/intervals.hpp"
#include "tovlib/text_utils.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/results/hdf_settings.hpp"
#include "unsteady/run/flow_reads.hpp"
#include "unsteady/run/groundwater.hpp"
#include "unsteady/run/pavo_run.hpp"
#include "unsteady/run/setting_bounds.hpp"
#include "unsteady/run/un_boundaries.hpp"
#include "unsteady/run/un_files.hpp"
#include "unsteady/run/un_structure_input.hpp"
#include "unsteady/solver/gate_operation.hpp"
#include "unsteady/solver/tunnels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>

namespace {

constexpr R4 MIN_WARMUP_STEP = 0.00027f;
constexpr R4 NO_FLOW_TEST = 3.0e38f;
constexpr R4 DEFAULT_ERROR_LIMIT = 10.0f;
constexpr int WARMUP_STEPS_CODE = 199; // asks for the long warm-up
constexpr int WARMUP_STEPS_LONG = 2000;

constexpr std::string_view BLOCK = "Error reading the unsteady records of the flow data file";

template <class... Args> void get(int unit, std::string_view format, Args&&... args) {
    FLOW_READ::read(BLOCK, unit, format, std::forward<Args>(args)...);
}
void skip(int unit) {
    FLOW_READ::skip(BLOCK, unit);
}
// A labelled record with one value, kept for the checks of the value.
template <class T> FLOW_READ::Line labelled(int unit, std::string_view format, T& value) {
    FLOW_READ::Line line(BLOCK, unit);
    line.get(format, value);
    return line;
}
void message(const std::string& line) {
    if (rt::write_record_text(MESSAGE_UNIT, line) != 0)
        mwr_fatal({"Error writing the message file", rt::last_error()});
}
std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

// The number in front of an interval keyword: one real field as wide as the characters, blanks
// ignored, a blank field zero.
bool read_number_field(const std::string& chars, R8& v) {
    if (chars.empty()) {
        v = 0;
        return true;
    }
    return rt::read_text(chars, "(F" + std::to_string(chars.size()) + ".0)", v) == 0;
}

// The stricter reading: characters among " -+.0123456789Ee" only, free format.
bool read_number_strict(const std::string& chars, R4& v) {
    if (chars.size() > 99) return false;
    if (chars.find_first_not_of(" -+.0123456789Ee") != std::string::npos) return false;
    if (chars.find_first_not_of(' ') == std::string::npos) return false;
    return rt::read_list_text(chars, v) == 0;
}

struct IntervalKeyword {
    const char* word;
    R8 hours;    // fixed hours (month, week), or 0 for a multiplier
    R8 per_unit; // hours per unit of the number
};
constexpr IntervalKeyword INTERVAL_KEYWORDS[] = {
    {"MON", 744, 0}, {"WEEK", 168, 0},     {"DAY", 0, 24},
    {"HOUR", 0, 1},  {"MIN", 0, 1.0 / 60}, {"SEC", 0, 1.0 / SECONDS_PER_HOUR}};

// The characters in front of the keyword at POS; a keyword at the start leaves the field's
// first character, which is a letter and cannot be read.
std::string number_part(const std::string& text, std::size_t pos) {
    return pos == 0 ? text.substr(0, 1) : text.substr(0, pos);
}

} // namespace

void INTERVAL_TEXT_HOURS(std::string& text, R8& hours) {
    UPPER_CASE(TextRef(text));
    for (const IntervalKeyword& k : INTERVAL_KEYWORDS) {
        const std::size_t pos = text.find(k.word);
        if (pos == std::string::npos) continue;
        // A month or a week is fixed: its number is not read.
        if (k.per_unit == 0) {
            hours = k.hours;
            return;
        }
        R8 n = 0;
        hours = read_number_field(number_part(text, pos), n) ? n * k.per_unit : -901;
        return;
    }
    R8 n = 0;
    hours = read_number_field(text, n) ? n : -901;
}

R4 INTERVAL_HOURS(std::string& text) {
    UPPER_CASE(TextRef(text));
    for (const IntervalKeyword& k : INTERVAL_KEYWORDS) {
        const std::size_t pos = text.find(k.word);
        if (pos == std::string::npos) continue;
        R4 n = 0;
        if (!read_number_strict(number_part(text, pos), n)) n = -1.0f;
        return k.per_unit == 0 ? R4(k.hours) : R4(n * k.per_unit);
    }
    R4 n = 0;
    const int last = LAST_NONBLANK(text);
    if (!read_number_strict(text.substr(0, std::max(last, 0)), n)) n = -1.0f;
    return n;
}

namespace {

// The steps a run may take (warm-up included) unless the environment allows more, and the most
// a run can count at all (its step counters are 4-byte integers).
constexpr long long STEP_LIMIT_DEFAULT = 10000000;
constexpr long long STEP_COUNT_MAX = 2147483647;
constexpr std::string_view STEP_LIMIT_VARIABLE = "UNSTEADY_STEP_LIMIT";

long long step_limit() {
    const char* text = std::getenv(std::string(STEP_LIMIT_VARIABLE).c_str());
    if (text && *text) {
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        if (end && *end == '\0' && v > 0) return std::min(v, STEP_COUNT_MAX);
    }
    return STEP_LIMIT_DEFAULT;
}

using FLOW_READ::without_blanks_around;

// A point of the time window: a date the calendar knows (years 1 to 9999) and a time of day,
// hhmm with an optional colon, from 0000 to 2400.
bool window_point(std::string_view text, int& day, int& minutes) {
    const std::string t = without_blanks_around(text);
    const std::size_t blank = t.find(' ');
    if (blank == std::string::npos) return false;
    int year = 0, month = 0, d = 0, status = 0;
    DATE_TEXT_TO_YMD(t.substr(0, blank), year, month, d, status);
    if (status != 0 || year < 1 || year > 9999) return false;
    day = YMD_TO_DAYNUM(year, month, d);
    int y2 = 0, m2 = 0, d2 = 0;
    DAYNUM_TO_YMD(day, y2, m2, d2);
    if (y2 != year || m2 != month || d2 != d) return false; // 30FEB
    std::string digits;
    for (char c : without_blanks_around(t.substr(blank + 1))) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ':')
            return false;
    }
    if (digits.empty() || digits.size() > 4) return false;
    const int v = std::stoi(digits), hh = v / 100, mm = v % 100;
    if (mm >= 60 || hh > 24 || (hh == 24 && mm > 0)) return false;
    minutes = 60 * hh + mm;
    return true;
}

// The hours from START to END (day numbers and minutes).
double window_length_hours(int day1, int minutes1, int day2, int minutes2) {
    return ((double(day2) - day1) * 1440.0 + (double(minutes2) - minutes1)) / 60.0;
}

// The computation steps of the time window from START to END (day numbers and minutes) at a
// step of DT hours. The run reaches the end of its window: a step that does not divide the
// window takes the run past its end rather than leave the window's last output times out.
double window_steps(int day1, int minutes1, int day2, int minutes2, double dt) {
    const double span = (double(day2) - day1) * 86400.0 + (double(minutes2) - minutes1) * 60.0;
    return std::ceil(span / (dt * SECONDS_PER_HOUR) - 1e-6);
}

// The checks of an interval text: a number of a unit the interval reader knows, finite and
// above 0 (a profile interval may be 0 or blank: no profiles).
bool interval_usable(double hours, bool zero_allowed) {
    return std::isfinite(hours) && (hours > 0 || (zero_allowed && hours == 0));
}

// The hydrographs are stored in the Tov file at one of its standard intervals: a whole number
// of minutes that the Tov library names.
bool tov_interval(double hours) {
    const double minutes = hours * 60.0;
    if (!(minutes >= 1) || minutes > 1.0e9) return false;
    const double whole = std::round(minutes);
    if (std::fabs(minutes - whole) > 1.0e-6 * whole) return false;
    int m = static_cast<int>(whole), per_block = 0, direction = 2;
    Text<12> name;
    INTERVAL_NAME_MINUTES(m, TextRef(name), per_block, direction);
    return direction == 0;
}

constexpr std::string_view INTERVAL_WORDS =
    "is no interval: a number and a unit word (MIN, HOUR, DAY, ...), such as 1MIN or 30SEC";
constexpr std::string_view TOV_INTERVALS =
    "is no interval the Tov file stores series at:\n"
    "1, 2, 3, 4, 5, 6, 10, 12, 15, 20 or 30 MIN; 1, 2, 3, 4, 6, 8 or 12 HOUR; 1 DAY; 1 WEEK";

// The last column of an interval text (16 characters) and of a date and time (14) after a label.
constexpr int INTERVAL_LAST = FLOW_READ::VALUE_FIRST + 15;
constexpr int WINDOW_LAST = FLOW_READ::VALUE_FIRST + 13;

// A time window the run cannot take: the lines naming the field and why, listed and written
// into the message file, then the stop of a time window in error.
[[noreturn]] void window_refused(const FLOW_READ::Line& line, const std::vector<std::string>& why) {
    std::vector<std::string> given{
        FLOW_READ::field_line(line.number, FLOW_READ::VALUE_FIRST, WINDOW_LAST, line.label(),
                              line.field(FLOW_READ::VALUE_FIRST, WINDOW_LAST))};
    given.insert(given.end(), why.begin(), why.end());
    const std::vector<std::string> lines = FLOW_READ::message_lines(BLOCK, line.unit, given);
    const int n = static_cast<int>(std::min<std::size_t>(lines.size(), MWR::BUFFER_LINES - 1));
    for (int i = 1; i <= n; ++i) {
        MWR::line(i) = lines[static_cast<std::size_t>(i - 1)];
        message(lines[static_cast<std::size_t>(i - 1)]);
    }
    MWR_LINE(n);
    STOP_ON_ERROR("STOP!  Error in the time window.");
}

// The friction-slope option of the flow data replaces the method of the geometry's friction
// record for the whole run, its initial conditions included; a method the geometry gives (not
// 0 or blank) that differs is said.
void take_friction_option(const FLOW_READ::Line& line, int option) {
    ModData& m = MOD_DATA;
    if (m.friction_method != 0 && m.friction_method != option) {
        const std::string geometry(file_name_of(MOD_UN_FILES::store().geometry_name.trimmed()));
        RUN_SUMMARY::substituted(
            RUN_SUMMARY::record_place(MOD_READ::data().friction_record, 1, 8, geometry),
            "the friction-slope method", std::to_string(m.friction_method), std::to_string(option),
            "the Friction Slope Option of the flow data (" +
                RUN_SUMMARY::record_place(line.number, FLOW_READ::VALUE_FIRST,
                                          FLOW_READ::VALUE_LAST, input_file_name(line.unit)) +
                ")");
    }
    m.friction_method = option;
}

} // namespace

void RDTWDW(const std::string& text80, JobControl& job) {
    MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    int day1 = 0, minutes1 = 0, day2 = 0, minutes2 = 0, status = 0;
    DATE_TIME_PARSE(text80, 1, 78, day1, minutes1, day2, minutes2, status);
    if (status != 0) STOP_ON_ERROR("STOP!  Error in the time window.");
    int year = 0, month = 0, day = 0;
    DAYNUM_TO_YMD(day1, year, month, day);
    s.start_year = year;
    s.start_month = month;
    s.start_day = day;
    s.start_daynum = day1;
    s.start_day_of_year = day1 - YMD_TO_DAYNUM(year, 1, 1) + 1;
    s.start_hour = minutes1 / 60.0;
    s.start_hour4 = static_cast<R4>(s.start_hour);
    int n = 0;
    DAYNUM_TO_DATE_TEXT(day1, 104, TextRef(s.start_date_text), n);
    DAYNUM_TO_DATE_TEXT(day2, 104, TextRef(s.end_date_text), n);
    MINUTES_TO_TIME_TEXT(minutes1, TextRef(s.start_time_text));
    MINUTES_TO_TIME_TEXT(minutes2, TextRef(s.end_time_text));
    // The reader has checked the window's steps against what a run can count.
    const double steps =
        std::clamp(window_steps(day1, minutes1, day2, minutes2, s.computation_interval), 0.0,
                   double(STEP_COUNT_MAX));
    s.end_of_run = static_cast<R4>(steps * s.computation_interval);
    s.window_hours = window_length_hours(day1, minutes1, day2, minutes2);
    if (s.restart_time > s.end_of_run) s.restart_time = s.end_of_run;
    MWR::line(1) = "";
    MWR::line(2) = "Time Window:  " + trimmed(s.start_date_text.view()) + " " +
                   trimmed(s.start_time_text.view()) + " " + trimmed(s.end_date_text.view()) + " " +
                   trimmed(s.end_time_text.view());
    MWR::line(3) = "";
    (void)job;
}

void READ_UN_BEG(JobControl& job, int& unit) {
    using FLOW_READ::VALUE_FIRST;
    MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    // While the unsteady records are read, fetching an inline structure also sets its gates.
    job.set_l(JC::UNSTEADY_READING, true);
    MD_JOB_C(job);
    unit = FLOW_DATA_UNIT;
    for (int k = 0; k < 4; ++k) skip(unit);
    get(unit, "(A511)", s.project_name);
    get(unit, "(A511)", s.plan_name);
    get(unit, "(A511)", s.plan_id);
    s.project_name_out = s.project_name;
    s.plan_name_out = s.plan_name;
    s.plan_id_out = s.plan_id;
    s.volume_accounting = true;
    s.end_extremes = true;
    skip(unit);
    std::string interval(16, ' ');
    const FLOW_READ::Line& interval_line = RUN_SETTING_RECORDS::keep(
        RUN_SETTING_RECORDS::COMPUTATION_INTERVAL, labelled(unit, "(26X,A16)", interval));
    R8 dt = 0;
    INTERVAL_TEXT_HOURS(interval, dt);
    // A time step that cannot be read, or is not positive, would make every later time
    // meaningless.
    if (!interval_usable(dt, false))
        interval_line.refuse(VALUE_FIRST, INTERVAL_LAST, interval_line.label(), INTERVAL_WORDS);
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::WARMUP_STEP,
                              labelled(unit, "(26X,F8.0)", s.warmup_dt));
    std::string profile(16, ' '), hydro(16, ' ');
    const FLOW_READ::Line& profile_line = RUN_SETTING_RECORDS::keep(
        RUN_SETTING_RECORDS::PROFILE_INTERVAL, labelled(unit, "(26X,A16)", profile));
    const FLOW_READ::Line& hydro_line = RUN_SETTING_RECORDS::keep(
        RUN_SETTING_RECORDS::HYDROGRAPH_INTERVAL, labelled(unit, "(26X,A16)", hydro));
    labelled(unit, "(26X,F8.0)", s.theta)
        .check(s.theta >= 0.5f && s.theta <= 1.0f,
               "is not between 0.5 and 1, where the implicit weighting factor lies");
    labelled(unit, "(26X,F8.0)", s.theta_warmup)
        .check(s.theta_warmup >= 0.5f && s.theta_warmup <= 1.0f,
               "is not between 0.5 and 1, where the implicit weighting factor lies");
    const FLOW_READ::Line friction_line = labelled(unit, "(26X,I8)", s.friction_option);
    friction_line.check(s.friction_option >= 0 && s.friction_option <= 4,
                        "is not one of the friction-slope options, 0 to 4");
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::MAX_ITERATIONS,
                              labelled(unit, "(26X,I8)", s.max_iterations))
        .check(s.max_iterations <= INPUT_ITERATIONS_MAX,
               "is more than the iterations of a step can use; the limit is at most " +
                   std::to_string(INPUT_ITERATIONS_MAX));
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::WARMUP_STEPS,
                              labelled(unit, "(26X,I8)", s.warmup_steps));
    if (s.warmup_steps < 1) s.warmup_steps = 1;
    if (s.warmup_steps == WARMUP_STEPS_CODE) s.warmup_steps = WARMUP_STEPS_LONG;
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::ERROR_LIMIT,
                              labelled(unit, "(26X,F8.0)", s.error_limit));
    const std::string tolerance_range = "is not between " + FLOW_READ::value_text(TOLERANCE_MIN) +
                                        " and " + FLOW_READ::value_text(TOLERANCE_MAX) +
                                        ", the stage tolerances a run can use (feet or metres)";
    labelled(unit, "(26X,F8.0)", s.z_tolerance)
        .check(s.z_tolerance >= TOLERANCE_MIN && s.z_tolerance <= TOLERANCE_MAX, tolerance_range);
    labelled(unit, "(26X,F8.0)", s.sa_z_tolerance)
        .check(s.sa_z_tolerance >= TOLERANCE_MIN && s.sa_z_tolerance <= TOLERANCE_MAX,
               tolerance_range);
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::FLOW_TOLERANCE,
                              labelled(unit, "(26X,F8.0)", s.q_tolerance));
    const std::string stability_range = "is not between " + FLOW_READ::value_text(STABILITY_MIN) +
                                        " and " + FLOW_READ::value_text(STABILITY_MAX) +
                                        ", the range of a structure stability factor";
    labelled(unit, "(26X,F8.0)", s.lateral_stability)
        .check(s.lateral_stability >= STABILITY_MIN && s.lateral_stability <= STABILITY_MAX,
               stability_range);
    labelled(unit, "(26X,F8.0)", s.inline_stability)
        .check(s.inline_stability >= STABILITY_MIN && s.inline_stability <= STABILITY_MAX,
               stability_range);
    labelled(unit, "(26X,L8)", s.restart_switch);
    if (bool(s.restart_switch))
        RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::RESTART_TIME,
                                  labelled(unit, "(26X,F8.0)", s.restart_time));
    labelled(unit, "(26X,L8)", s.listing_switch);
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::DIAGNOSTIC_ITERATIONS,
                              labelled(unit, "(26X,I8)", s.diag_iterations));
    RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::TOV_MESSAGE_LEVEL,
                              labelled(unit, "(26X,I8)", s.tov_message_level));
    labelled(unit, "(26X,L8)", s.binary_output);
    labelled(unit, "(26X,L8)", s.hdf5_output);
    labelled(unit, "(26X,L8)", s.extended_binary);
    labelled(unit, "(26X,L8)", s.tov_name_switch);
    if (bool(s.tov_name_switch))
        RUN_SETTING_RECORDS::keep(RUN_SETTING_RECORDS::TOV_FILE,
                                  labelled(unit, "(A511)", s.tov_file_name));
    // The results writer stores the run's hydrographs in this file: without a name of the flow
    // data they go beside the model, in the base name with the extension "tov".
    if (s.tov_file_name.trimmed().empty())
        s.tov_file_name = std::string(MOD_UN_FILES::store().base.trimmed()) + "tov";

    // Derived values. The initial conditions' backwater takes the flow data's friction-slope
    // option in place of the geometry's method.
    take_friction_option(friction_line, s.friction_option);
    if (s.error_limit <= 0) s.error_limit = DEFAULT_ERROR_LIMIT;
    if (s.q_tolerance <= 0) s.q_tolerance = NO_FLOW_TEST;
    if (!s.binary_output) rt::close_unit(BINARY_UNIT, rt::CloseStatus::Delete);
    if (s.restart_time >= 1.0e38f) s.restart_time = 0;
    s.computation_interval = dt;
    if (s.warmup_dt < MIN_WARMUP_STEP || s.warmup_dt > 1.0e38f) s.warmup_dt = static_cast<R4>(dt);
    INTERVAL_TEXT_HOURS(profile, s.profile_interval);
    if (!interval_usable(s.profile_interval, true))
        profile_line.refuse(VALUE_FIRST, INTERVAL_LAST, profile_line.label(),
                            std::string(INTERVAL_WORDS) + "\n(a blank or 0 asks for no profiles)");
    s.profile_interval4 = static_cast<R4>(s.profile_interval);
    std::string hydro_copy = hydro;
    INTERVAL_TEXT_HOURS(hydro, s.hydro_interval);
    if (!interval_usable(s.hydro_interval, false))
        hydro_line.refuse(VALUE_FIRST, INTERVAL_LAST, hydro_line.label(), INTERVAL_WORDS);
    if (!tov_interval(s.hydro_interval))
        hydro_line.refuse(VALUE_FIRST, INTERVAL_LAST, hydro_line.label(), TOV_INTERVALS);
    s.hydro_interval4 = INTERVAL_HOURS(hydro_copy);

    // The time window: two real dates and times of day, the end after the start, and at least
    // one step between them; the window must be checked before the parser of time windows,
    // which takes a lone date for both ends.
    skip(unit);
    const FLOW_READ::Line start_line = labelled(unit, "(26X,A14)", s.start_text);
    const FLOW_READ::Line end_line = labelled(unit, "(26X,A14)", s.end_text);
    int day1 = 0, minutes1 = 0, day2 = 0, minutes2 = 0;
    for (const FLOW_READ::Line* l : {&start_line, &end_line})
        if (!window_point(l->field(VALUE_FIRST, WINDOW_LAST), l == &start_line ? day1 : day2,
                          l == &start_line ? minutes1 : minutes2))
            window_refused(*l,
                           {"is no date and time of day of the calendar, such as 01JAN2024 0000"});
    const std::string start_text =
        without_blanks_around(start_line.field(VALUE_FIRST, WINDOW_LAST));
    if (double(day2) * 1440 + minutes2 <= double(day1) * 1440 + minutes1)
        window_refused(end_line, {"is not after the start of the time window, " + start_text});
    const double steps = window_steps(day1, minutes1, day2, minutes2, dt);
    const std::string step_text =
        without_blanks_around(interval_line.field(VALUE_FIRST, INTERVAL_LAST));
    // A step longer than the window would take the run past its end by more than the window
    // itself (a step of 999999 hours for a day: a run of 114 years, whose hydrographs at every
    // output interval took ombrel 1.8 GB).
    if (window_length_hours(day1, minutes1, day2, minutes2) / dt < 1 - 1e-6)
        window_refused(end_line, {"is less than one computation interval (" + step_text +
                                  ") after " + start_text + ": no step fits in the window"});
    int year = 0, month = 0, day = 0, status = 0;
    DATE_TEXT_TO_YMD(s.start_text.view().substr(0, 10), year, month, day, status);
    job.i(JC::RUN_YEAR) = year;
    job.i(JC::RUN_MONTH) = month;
    job.i(JC::RUN_DAY) = day;
    std::string window = std::string(s.start_text.view()) + "  " + std::string(s.end_text.view());
    window.resize(80, ' ');
    RDTWDW(window, job);
    job.run_time = static_cast<Real>(s.start_hour);
    s.start_hour4_copy = s.start_hour4;
    s.start_daynum = YMD_TO_DAYNUM(job.i(JC::RUN_YEAR), job.i(JC::RUN_MONTH), job.i(JC::RUN_DAY));

    skip(unit);
    get(unit, "(L8)", s.ic_switch);
    s.ic_switch_copy = s.ic_switch;
    MOD_UN_DATA.hotstart = s.ic_switch;
    if (bool(s.ic_switch)) {
        skip(unit);
        get(unit, "(A511)", s.ic_file_name);
    }

    // Bounded work: the steps of the window and of the warm-up (a hotstart has none) against
    // what a run can count and what it takes unless the user allows more.
    const double all_steps = steps + (bool(s.ic_switch) ? 0.0 : double(s.warmup_steps));
    const std::string asked = std::to_string(static_cast<long long>(std::min(all_steps, 9.0e18))) +
                              " steps of " + step_text + " (warm-up included)";
    if (all_steps > double(STEP_COUNT_MAX))
        window_refused(end_line, {"asks for " + asked + ",\nmore than a run can count (" +
                                  std::to_string(STEP_COUNT_MAX) + ")"});
    const long long limit = step_limit();
    if (all_steps > double(limit))
        window_refused(
            end_line,
            {"asks for " + asked + "; a run takes at most " + std::to_string(limit) + ".",
             "To run it all the same, set UNSTEADY_STEP_LIMIT in the environment to the steps to "
             "allow."});

    skip(unit);
    get(unit, "(L8,2F8.0)", s.detail_switch, s.detail_start, s.detail_end);
    skip(unit);
    FLOW_READ::Line mixed(BLOCK, unit);
    mixed.get("(L8,3F8.0)", s.mixed_flow, s.mixed_exponent, s.mixed_froude, s.mixed_weight);
    // The mixed-flow reduction of the inertia terms, 1 - (Fr / threshold)^exponent, weighs the
    // larger and smaller Froude numbers of a reach segment.
    if (bool(s.mixed_flow)) {
        if (!(s.mixed_exponent > 0)) mixed.refuse(9, 16, "mixed-flow exponent", "is not above 0");
        if (!(s.mixed_froude > 0))
            mixed.refuse(17, 24, "mixed-flow Froude number threshold", "is not above 0");
        if (!(s.mixed_weight >= 0 && s.mixed_weight <= 1))
            mixed.refuse(25, 32, "mixed-flow weight", "is not between 0 and 1");
    }

    // The header lines of the message file.
    message("Project Name:  " + trimmed(s.project_name.view()));
    message("");
    message("");
    message("Plan Name:     " + trimmed(s.plan_name.view()));
    message("");
    message("Short ID:      " + trimmed(s.plan_id.view()));
    message("");
    message("");
    message("Starting Time:   " + std::string(s.start_text.view()));
    message("");
    message("Ending Time:     " + std::string(s.end_text.view()));
    message("");
    BANNER(MESSAGE_UNIT);
    SPACES(MESSAGE_UNIT, 2);
    // The warnings and notes of the run go into the message file from here on, those said while
    // the model was read first.
    RUN_SUMMARY::write_lines_with(message_line);
    MD_JOB_C(job);
}

void READ_TIME_SLICING(int unit, JobControl&) {
    using namespace RUN_SETTING_RECORDS;
    MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    // The records are kept for the checks of their values once the whole file is read.
    auto read = [&](Setting setting, std::string_view format, auto&... values) {
        FLOW_READ::Line line(BLOCK, unit);
        line.get(format, values...);
        keep(setting, line);
    };
    skip(unit);
    read(SLICE_STEP_AND_THRESHOLD, "(F8.0,I8)", s.slice_min_dt, s.slice_iterations);
    skip(unit);
    get(unit, "(L8)", s.window_slicing);
    if (bool(s.window_slicing))
        read(SLICING_WINDOW, "(3F8.0)", s.window_start, s.window_end, s.window_slice_dt);
    skip(unit);
    L4 not_used{};
    read(SLICING_LAST_SWITCH, "(L8)", not_used);
}

void READ_UN_CUSTOM(int unit, JobControl&) {
    MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    ModUnData& u = MOD_UN_DATA;
    // The block may be missing or cut short: what was reached stays, the rest is skipped. A
    // record that is there must read, like every other of the file.
    auto present = [&](std::string_view format, auto&... items) {
        rt::IoList list;
        (list.add(items), ...);
        const int status = input_read_status(unit, format, list);
        if (status == rt::IOSTAT_END) return false;
        if (status != rt::IOSTAT_OK) FLOW_READ::read_failed(BLOCK, unit, status);
        return true;
    };
    std::string line;
    if (rt::read_record_text(unit, line) != 0) return;
    int count = 0;
    if (!present("(I8)", count) || count == 0) return;
    int k = 0;
    do {
        ++k;
        std::string keyword(64, ' ');
        if (!present("(A64)", keyword)) return;
        keyword = trimmed(keyword);
        if (keyword == "IS_MODFLOW") {
            s.is_modflow = true;
        } else if (keyword == "IS_SKIP_MODFLOW") {
            s.is_skip_modflow = true;
        } else if (keyword == "HDF5") {
            s.hdf5_output = true;
        } else if (keyword == "HDF5_TOV") {
            s.hdf5_tov = true;
        } else if (keyword == "HDF5_DATE_TIME" || keyword == "HDF5_DATE_TIME_ADD_NUM") {
            // accepted, no effect
        } else if (keyword == "DAMBREAK_CHECK") {
            s.dambreak_check = true;
            DAMBREAK_ALLOC(MOD_CXS::store().NXS);
        } else if (keyword == "NO_TABLE_TOV_WRITE") {
            s.tov_write = false;
        } else if (keyword == "VOLUME_CHECK") {
            s.volume_check = true;
            MD_DQ_ERROR_FIX_INIT(MOD_CXS::store().NXS);
        } else if (keyword == "IS_REDO") {
            // Its save and redo times are read; no run redoes a stretch of its steps, which
            // the run says rather than taking the option in silence.
            s.is_redo = true;
            RUN_SUMMARY::substituted(
                RUN_SUMMARY::record_place(rt::unit_record_number(unit), 1, 64,
                                          input_file_name(unit)),
                "the option", "IS_REDO", "not given",
                "as no run redoes a stretch of its steps (its two times are read and not used)");
            R8 v = 0;
            if (!present("(F8.0)", v)) return;
            s.redo_save_time = v;
            if (!present("(F8.0)", v)) return;
            s.redo_restore_time = v;
            k += 2;
        } else if (keyword == "TUNNEL_ARCH_TABLE") {
            // The next line names the arch-culvert shape table of the tunnel sections.
            std::string name(64, ' ');
            get(unit, "(A64)", name);
            std::string_view v = name;
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            MOD_TUNNEL::store().arch_file = trimmed(v);
            ++k;
        } else if (keyword == "TUNNEL") {
            // The next line: model node, rise, span, Manning's n and slot width of a section.
            MOD_TUNNEL::Section t;
            R8 v[4] = {0, 0, 0, 0};
            get(unit, "(I8,4F8.0)", t.node, v[0], v[1], v[2], v[3]);
            t.rise = static_cast<Real>(v[0]);
            t.span = static_cast<Real>(v[1]);
            t.n = static_cast<Real>(v[2]);
            t.slot = static_cast<Real>(v[3]);
            if (!(t.rise > 0) || !(t.span > 0) || !(t.n > 0) || !(t.slot > 0) ||
                t.n > MANNING_N_MAX)
                mwr_fatal({"Error!  The tunnel section at node " + std::to_string(t.node) +
                               " of the flow data:",
                           "its rise, span, Manning's n and slot width must be above 0,",
                           "and its Manning's n at most 1."});
            MOD_TUNNEL::store().sections.push_back(t);
            ++k;
        } else if (keyword == "GROUNDWATER") {
            ++k;
            for (int g = 1; g <= u.ground.size(); ++g) {
                int digit = 0;
                get(unit, "(I1)", digit);
                for (int id = 1; id <= 3; ++id) get(unit, "(I8)", u.ground(g).model_ids(id));
                k += 4;
            }
        }
    } while (k < count);

    const std::string base = trimmed(MOD_UN_FILES::store().base_no_period.view());
    s.tov_base_name = base + (bool(s.tov_write) ? "HDF.TOV" : "TOV");
    if (bool(s.is_modflow) && !s.is_skip_modflow) GW_STARTUP_WAIT(u.ground.size());
}

void READ_HYDRO_LOCATIONS(int unit, JobControl&) {
    skip(unit);
    int n = 0;
    get(unit, "(I8)", n);
    if (n <= 0) return;
    FLOW_READ::count(BLOCK, unit, n, 10, "hydrograph output locations");
    ALLOC_HY(n);
    HY_KIRO::Store& h = HY_KIRO::store();
    get(unit, "(10I8)", rt::items(h.HY_NODE, 1, n));
    // Hydrographs are the stage and flow of a computation cross section; a storage area or a
    // structure node has none (storage areas have their own records).
    for (int i = 1; i <= n; ++i) {
        const int node = h.HY_NODE(i);
        if (section_if_any(node) >= 1) continue;
        std::string what = "node " + std::to_string(node);
        if (node >= 1 && node <= MOD_DATA.NODE.size()) {
            const NodeRecord& r = MOD_DATA.NODE(node);
            const std::string name =
                trimmed(r.node_name.trimmed().empty() ? r.station.view() : r.node_name.view());
            if (!name.empty()) what += " (" + name + ")";
        }
        mwr_fatal({"Error reading the hydrograph output locations of the flow data file",
                   rt::unit_file_name(unit),
                   "location " + std::to_string(i) + " is " + what +
                       ", which is not a cross section of the unsteady network"});
    }
    // The HDF5 output set-up of the shared code reads the same list.
    MOD_UN_DATA.hydro_output_nodes = h.HY_NODE;
}

namespace {
// What the rules set on an inline or lateral structure reaches it through its gate groups, and
// a group's desired opening, its rates and (inline) its desired flow through the group's gate
// operation record, which holds its rates and limits. A setting with nothing to act on, or a
// value that is not a setting at all (a result of the run such as a submergence, the simple
// connection's coefficients, a value of time or of a cross section, a name that matches none),
// would be read and never obeyed: the run stops at input naming the structure, the row and
// the setting.
// The value a row's operand K takes whatever the run: a number, or made of rows that hold
// constants no row copies into; none when it is read from the model at run time.
std::optional<Real> fixed_operand(const RuleSet& set, const RuleRow& row, int k) {
    const int n = std::min<int>(set.row_count, set.rows.size());
    auto constant_row = [&](int r) -> std::optional<Real> {
        if (r < 1 || r > n || !bool(set.rows(r).kind_constant)) return std::nullopt;
        for (int j = 1; j <= n; ++j)
            if (set.rows(j).copy_to == r) return std::nullopt;
        return set.rows(r).value;
    };
    Real base = row.base(k), power = row.power(k);
    if (bool(row.base_from_row(k))) {
        const std::optional<Real> b = constant_row(row.base_row(k));
        if (!b) return std::nullopt;
        base = *b;
    }
    if (bool(row.power_from_row(k))) {
        const std::optional<Real> p = constant_row(row.power_row(k));
        if (!p) return std::nullopt;
        power *= *p;
    }
    return RULE_OPERAND(row.coef(k), base, power, row.offset(k));
}

// A row setting a weir's coefficient or (inline) its minimum elevation for weir flow to a fixed
// value the weir cannot take: why, or empty. A value the run computes is checked when it is set.
std::string fixed_weir_setting_fault(const RuleSet& set, const RuleRow& row, const RuleVar& v,
                                     bool lateral) {
    const std::optional<Real> value = fixed_operand(set, row, 1);
    if (!value) return {};
    for (const int s : rule_weir_settings(v, lateral)) {
        const std::string why = weir_setting_fault(s, *value);
        if (!why.empty()) return " to " + rule_value_text(*value) + ", " + why;
    }
    return {};
}

// Stops the run at the rule set of the KIND structure at node N: its row ROW sets its value WHY.
[[noreturn]] void refuse_rule_row(const NodeRecord& n, const std::string& kind, const RuleRow& row,
                                  const std::string& why) {
    std::string label(row.label.trimmed());
    label.erase(0, label.find_first_not_of(' '));
    mwr_fatal({"Error in the operation rules of the " + kind + " structure",
               "at river station " + std::string(n.station.trimmed()) + " of " +
                   std::string(n.river.trimmed()) + " " + std::string(n.reach_name.trimmed()) + ":",
               "row " + label + " sets \"" + std::string(row.name.trimmed()) + "\"" + why});
}

void check_rule_targets(const RuleSet& set, int node) {
    const ModData& m = MOD_DATA;
    if (node < 1 || node > m.NODE.size()) return;
    const NodeRecord& n = m.NODE(node);
    const bool lateral = n.type == NT::LATERAL;
    if (!lateral && n.type != NT::INLINE && n.type != NT::CONN_INLINE) return;
    const int s = n.kind_index;
    if (lateral ? (s < 1 || s > m.LW_DATA.size()) : (s < 1 || s > m.IW_DATA.size())) return;
    const int n_gate = lateral ? m.LW_DATA(s).F.n_gate : m.IW_DATA(s).F.n_gate;
    // "Structure.Total Flow (Desired)"; the gate values that go through the operation record:
    // "Gate.Flow (Desired)" (inline), "Gate.Opening", "Gate.Opening Rate", "Gate.Closing Rate".
    constexpr int DESIRED_TOTAL = 3, GATE_DESIRED = 3, GATE_OPENING = 6, GATE_CLOSING_RATE = 8;
    for (int i = 1; i <= std::min<int>(set.row_count, set.rows.size()); ++i) {
        const RuleRow& row = set.rows(i);
        if (!bool(row.kind_set) || row.var_link < 1 || row.var_link > m.RULE_VAR.size()) continue;
        const RuleVar& v = m.RULE_VAR(row.var_link);
        const std::string kind = lateral ? "lateral" : "inline";
        if (!rule_sets_a_setting(v, lateral))
            refuse_rule_row(n, kind, row, ", which no rule can set on " + kind + " structures");
        const auto& gate_var = lateral ? v.lateral_gate_var : v.inline_gate_var;
        bool gate_value =
            bool(lateral ? v.lateral_var(DESIRED_TOTAL) : v.inline_var(DESIRED_TOTAL));
        for (const L4& g : gate_var) gate_value = gate_value || bool(g);
        bool operated = !lateral && bool(gate_var(GATE_DESIRED));
        for (int k = GATE_OPENING; k <= GATE_CLOSING_RATE; ++k)
            operated = operated || bool(gate_var(k));
        const int group = lateral ? v.lateral_gate : v.inline_gate;
        std::string why;
        if (gate_value && n_gate < 1)
            why = ", but the structure has no gate groups";
        else if (operated && group >= 1 && group <= n_gate && gate_control_record(node, group) < 1)
            why = ", but its gate group has no gate operation record";
        else
            why = fixed_weir_setting_fault(set, row, v, lateral);
        if (!why.empty()) refuse_rule_row(n, kind, row, why);
    }
}
} // namespace

void READ_UN_RULES(int unit, JobControl& job) {
    MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    ModData& m = MOD_DATA;
    skip(unit);
    int n_sets = 0;
    get(unit, "(3I8)", n_sets, s.n_lookback_vars, s.n_table_vars);
    n_sets = std::max(n_sets, 0);
    // Every set, look-back variable and table variable is written in records of its own.
    FLOW_READ::count(BLOCK, unit, n_sets, 1, "operation rule sets");
    FLOW_READ::count(BLOCK, unit, std::max(s.n_lookback_vars, 0), 1, "look-back variables");
    FLOW_READ::count(BLOCK, unit, std::max(s.n_table_vars, 0), 1, "table variables");
    job.i(JC::RULE_SETS) = n_sets;
    MD_INIT_RULE_SET(n_sets);
    // Each set controls one structure and has a rule-controlled structure record of its own.
    m.size.RULE_CON = std::max(n_sets, 1);
    MD_INIT_RULE_CON();
    s.lookback = s.n_lookback_vars > 0;
    if (bool(s.lookback)) s.lookback_base = -3.4e38;
    MOD_LOOKBACK_VAR_ALLOC(std::max(s.n_lookback_vars, 1));
    MD_INIT_TABLE_VAR(std::max(s.n_table_vars, 1));
    for (int i = 1; i <= n_sets; ++i) {
        skip(unit);
        RuleSet& set = m.RULE_SET(i);
        int node = 0, rows = 0;
        get(unit, "(2I8)", node, rows);
        set.set_int = node;
        set.row_count = std::max(rows, 0);
        FLOW_READ::count(BLOCK, unit, set.row_count, 1, "rows of an operation rule set");
        // A set operates one inline or lateral structure: a set of no structure was run on
        // records that none of the model's are (an index outside a store ended the run).
        const int type = node >= 1 && node <= m.NODE.size() ? m.NODE(node).type : 0;
        if (type != NT::INLINE && type != NT::CONN_INLINE && type != NT::LATERAL)
            FLOW_READ::stop(BLOCK, unit,
                            {"Record " + std::to_string(rt::unit_record_number(unit)) +
                             ": operation rule set " + std::to_string(i) + " names node " +
                             std::to_string(node) +
                             ", which is no inline or lateral structure of the model"});
        // A row that does not read stops with the rules' own first and last lines around
        // these two, which name the file and the set: left as they were, they showed whatever
        // message came before.
        MWR::line(2) = " " + rt::unit_file_name(unit);
        MWR::line(3) = " Operation rule set " + std::to_string(i) +
                       ", of the structure at river station " +
                       without_blanks_around(m.NODE(node).station.view()) + " in reach " +
                       without_blanks_around(m.NODE(node).reach_name.view());
        READ_RULE_CON_INIT(unit, set, m.RULE_CON_DATA(i), i);
        MD_INIT_RULE_SET_RULE(i);
        // The set's message unit, then its three run counters.
        set.words(1) = MESSAGE_UNIT;
        for (int w = 2; w <= 4; ++w) set.words(w) = 0;
        READ_RULE(unit, i, node, i, set.row_count, set.rows);
        check_rule_targets(set, node);
    }
}

void UNSTEADY_DATA::READ_UN(JobControl& job) {
    int unit = FLOW_DATA_UNIT;
    // The file's counts size the stores made while it is read; one the machine cannot give
    // memory for (a damaged count) stops the run naming the record read last, which holds it.
    try {
        READ_UN_BEG(job, unit);
        READ_GATE_TS(unit, job);
        READ_LEVEE_BREACH(unit, job);
        READ_HYDRO(unit, job);
        READ_ZQB(unit, job);
        check_boundary_takers(unit);
        check_series_cover(unit);
        skip(unit);
        MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
        get(unit, "(L8)", s.time_slicing);
        if (bool(s.time_slicing)) READ_TIME_SLICING(unit, job);
        READ_HYDRO_LOCATIONS(unit, job);
        READ_UN_RULES(unit, job);
        check_driven_structures(unit);
        READ_UN_CUSTOM(unit, job);
        CHECK_RUN_SETTINGS();
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Not enough memory for the stores the flow data file asks for",
                   rt::unit_file_name(unit),
                   "Record " + std::to_string(rt::unit_record_number(unit)) +
                       " asks for more than the machine can give: a count in it may be wrong"});
    }
    CLOCK_FROM_SETTINGS();
    unsteady_hdf_settings();
    job.set_l(JC::UNSTEADY_READING, false);
    MD_JOB_C(job);
}
