#include "unsteady/model/run_clock.hpp"

#include "platform/clock.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/un_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

rt::ModuleStore<US_CLOCK::Module> US_CLOCK::data;

namespace {
constexpr int DATE_STYLE = 104;
constexpr double DAY_HOURS = 24.0;
// The largest allowance past midnight that still counts as the day before.
constexpr double MIDNIGHT_ALLOWANCE = 0.0001;
constexpr float SECONDS_OF_DAY = 86400.0f;
constexpr int BANNER_INDENT = 15;

void date_text_of(std::int32_t year, std::int32_t month, std::int32_t day, Text<9>& text) {
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(year, month, day, DATE_STYLE, text, n, status);
}
} // namespace

void TAKE_STEP(double hours) {
    US_CLOCK::Module& c = US_CLOCK::data();
    c.previous_step_hours = c.step_in_force.hours;
    c.step_in_force.hours = hours;
    c.step_in_force.seconds = static_cast<float>(hours * SECONDS_PER_HOUR);
}

void CLOCK_FROM_SETTINGS() {
    US_CLOCK::data().computation_interval = MOD_UN_SETTINGS::store().computation_interval;
}

void DDATE(double dt, std::int32_t& day, double& time_of_day, std::int32_t& month,
           std::int32_t& year, std::int32_t& day_of_year_io, Text<9>& date_text) {
    time_of_day += dt;
    // The half step is taken in 4-byte precision, as the allowance always has been.
    const double allowance =
        std::min(static_cast<double>(static_cast<float>(dt) / 2.0f), MIDNIGHT_ALLOWANCE);
    if (time_of_day > DAY_HOURS + allowance) {
        ++day_of_year_io;
        time_of_day -= DAY_HOURS;
        const int daynum = YMD_TO_DAYNUM(year, month, day);
        // Stepped from noon: a time at midnight would count as the end of the day before.
        constexpr int NOON = 720;
        int next = daynum, minutes = NOON;
        ADVANCE_BY_INTERVALS(1, 1, 1, daynum, NOON, next, minutes);
        int y = year, m = month, d = day;
        DAYNUM_TO_YMD(next, y, m, d);
        year = y;
        month = m;
        day = d;
        date_text_of(year, month, day, date_text);
        if (month == 1 && day == 1) day_of_year_io = 1;
    }
}

void DDATE(double dt, RunCalendar& c) {
    DDATE(dt, c.day, c.time_of_day, c.month, c.year, c.day_of_year, c.date_text);
}

std::int32_t day_of_year(std::int32_t year, std::int32_t month, std::int32_t day) {
    // From the calendar's own day numbers, so that century years follow the same leap rule
    // as every other date of the run.
    return YMD_TO_DAYNUM(year, month, day) - YMD_TO_DAYNUM(year, 1, 1) + 1;
}

void YRDAY() {
    RunCalendar& c = US_CLOCK::data().current;
    c.day_of_year = day_of_year(c.year, c.month, c.day);
}

void HOURS_TO_H_M_S(double hours, std::int32_t& h, std::int32_t& m, std::int32_t& s) {
    const double x = hours + 0.0001;
    h = static_cast<std::int32_t>(std::trunc(x));
    const double minutes = (x - h) * 60.0;
    m = static_cast<std::int32_t>(std::trunc(minutes));
    s = static_cast<std::int32_t>(std::trunc((minutes - m) * 60.0));
    if (s == 60) {
        s = 0;
        ++m;
        if (m == 60) {
            m = 0;
            ++h;
        }
    }
}

void HOURS_TO_MIL(float hours, Text<4>& text) {
    const float h = std::trunc(hours);
    const float m = std::trunc((hours - h) * 60.0f);
    const long value = 100L * static_cast<long>(h) + static_cast<long>(m);
    text = rt::format("(I4)", value);
    // Leading blanks become zeros: 0015, not "  15".
    for (std::size_t i = 1; i <= 4 && text.at1(i) == ' '; ++i) text.at1(i) = '0';
}

float XTIME() {
    const plat::LocalTime now = plat::now_local();
    return static_cast<float>(SECONDS_PER_HOUR * now.hour + 60 * now.minute + now.second);
}

void STTIME() {
    US_CLOCK::data().start_clock = XTIME();
}

float elapsed_seconds(float start, float now) {
    // A run that ends within the second it started took no time; only a start later in the
    // day than the end means the run passed midnight.
    if (start <= now) return now - start;
    return SECONDS_OF_DAY - start + now;
}

float ELTIME() {
    const float elapsed = elapsed_seconds(US_CLOCK::data().start_clock, XTIME());
    rt::write(PAVO_UNIT::MESSAGE, "(A)", "");
    rt::write(PAVO_UNIT::MESSAGE, "(A,F10.2,A)", "  CPU TIME =", elapsed, " SECONDS.");
    return elapsed;
}

void BANNER(int unit) {
    Text<36> version;
    version = Text<36>(PAVO_VERSION).trimmed();
    Text<7> date;
    Text<8> time;
    CURRENT_DATE_TIME_TEXT(date, time);
    DLMSGBOX(unit, version, date, time);
}

void DLMSGBOX(int unit, const Text<36>& version, const Text<7>& date, const Text<8>& time) {
    const std::string indent(BANNER_INDENT, ' ');
    const std::string blank_row = " #                                              #";
    const std::string rule = " ################################################";
    const std::string rows[] = {
        rule,
        blank_row,
        blank_row,
        " #    One-Dimensional Unsteady Flow Module      #",
        blank_row,
        blank_row,
        " #          " + version.str() + "#",
        blank_row,
        " #             " + date.str() + " at " + time.str() + "              #",
        blank_row,
        rule,
    };
    rt::write(unit, "(A)", "");
    for (const std::string& r : rows) rt::write(unit, "(A)", indent + r);
}
