// The run clock: calendar steps, day of the year, hour texts, elapsed time and the message-file
// title, checked against the standard library's civil calendar and a fixed clock.
#include "platform/clock.hpp"
#include "runtime/units.hpp"
#include "unsteady/model/file_names.hpp"
#include "unsteady/model/run_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// Sets only the numeric fields, with day_of_year taken from the function under test. date_text
// stays as constructed, so a test that compares the text either sets it first or relies on DDATE
// to write it at a day change.
RunCalendar calendar(int y, int m, int d, double tod) {
    RunCalendar c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.time_of_day = tod;
    c.day_of_year = day_of_year(y, m, d);
    return c;
}

// Counts the days from 1 January through the standard calendar types, independently of the code
// under test. The added 1 makes 1 January day 1 rather than 0: 15 March 2004 lies 31 + 29 + 14 =
// 74 days after it, so it is day 75.
int civil_day_of_year(int y, int m, int d) {
    const sys_days date = year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}};
    const sys_days first = year_month_day{year{y}, January, day{1}};
    return static_cast<int>((date - first).count()) + 1;
}

// Blank lines come back as empty strings, so they take part in the comparison. A file that cannot
// be opened gives an empty list and fails the comparison rather than throwing.
std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

} // namespace

// The years take in both sides of the century rule: 2000 and 2400 are leap years, 1900 and 2100
// are not. Days 1, 15 and 28 exist in every month, so no case is an invalid date.
TEST(RunClock, DayOfYearFollowsTheCivilCalendarInEveryYear) {
    for (int y : {1899, 1900, 1901, 1996, 2000, 2006, 2024, 2100, 2400}) {
        for (int m = 1; m <= 12; ++m) {
            for (int d : {1, 15, 28}) {
                EXPECT_EQ(day_of_year(y, m, d), civil_day_of_year(y, m, d))
                    << y << "-" << m << "-" << d;
            }
        }
    }
    // 15 March: day 75 in a leap year, 74 otherwise (1900 and 2100 are not leap years).
    EXPECT_EQ(day_of_year(2004, 3, 15), 75);
    // 31 + 28 + 15 = 74.
    EXPECT_EQ(day_of_year(2005, 3, 15), 74);
    EXPECT_EQ(day_of_year(2100, 3, 15), 74);
}

// Midnight is kept as hour 24 of the old day. The first half hour gives 24.0 and leaves the day
// and its text alone; the second gives 24.5, which becomes 0.5 on the 16th, day 31 + 28 + 16 = 75.
TEST(RunClock, DdateMovesOneDayOnlyPastMidnightAndItsAllowance) {
    RunCalendar c = calendar(2006, 3, 15, 23.5);
    c.date_text = "15MAR2006";
    DDATE(0.5, c); // 24.0 is not beyond midnight's allowance
    EXPECT_EQ(c.day, 15);
    EXPECT_DOUBLE_EQ(c.time_of_day, 24.0);
    EXPECT_EQ(c.date_text.str(), "15MAR2006");
    DDATE(0.5, c);
    EXPECT_EQ(c.day, 16);
    EXPECT_NEAR(c.time_of_day, 0.5, 1e-12);
    EXPECT_EQ(c.day_of_year, 75);
    EXPECT_EQ(c.date_text.str(), "16MAR2006");
}

TEST(RunClock, DdateStepsAgreeWithTheCivilCalendar) {
    // Hourly steps over two years, across a leap day and two new years.
    RunCalendar c = calendar(2007, 12, 30, 0.0);
    // The expected date moves on at hours 25, 49, 73 and so on, not at 24 or 48, because DDATE
    // leaves 24.0 on the day that is ending. ASSERT stops at the first wrong hour, as each later
    // step starts from the date before it.
    sys_days expected = year_month_day{year{2007}, December, day{30}};
    for (int hour = 1; hour <= 2 * 366 * 24; ++hour) {
        DDATE(1.0, c);
        if (hour % 24 == 1 && hour > 1) expected += days{1};
        const year_month_day ymd{expected};
        ASSERT_EQ(c.year, int(ymd.year())) << hour;
        ASSERT_EQ(c.month, int(unsigned(ymd.month()))) << hour;
        ASSERT_EQ(c.day, int(unsigned(ymd.day()))) << hour;
        ASSERT_EQ(c.day_of_year, civil_day_of_year(c.year, c.month, c.day)) << hour;
    }
}

// 23.0 + 2.0 = 25.0 passes midnight, so the day, month, year and day of the year all turn over in
// one step. No date text was set beforehand, so the text compared here is the one DDATE writes.
TEST(RunClock, DdateAcrossTheNewYear) {
    RunCalendar c = calendar(2006, 12, 31, 23.0);
    DDATE(2.0, c);
    EXPECT_EQ(c.year, 2007);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.day_of_year, 1);
    EXPECT_EQ(c.date_text.str(), "01JAN2007");
}

TEST(RunClock, HoursSplitIntoHoursMinutesSeconds) {
    struct Case {
        double hours;
        int h, m, s;
    };
    // 12.345 h is 12 h and 20.7 min, and 0.7 min is 42 s. The last two cases fall a few
    // milliseconds short of a whole hour: rounding to the nearest second must carry through the
    // minutes into the hours, giving 2:00:00 and not 1:59:60. Hour 24 is kept and not turned into
    // 0.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {1.5, 1, 30, 0},
        {12.345, 12, 20, 42},
        {2.0 - 0.003 / 3600, 2, 0, 0}, // a few thousandths of a second short of 2 hours
        {23.999999, 24, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows up an output that is never set, which a start at 0 would hide in
        // the cases that expect 0.
        std::int32_t h = -1, m = -1, s = -1;
        HOURS_TO_H_M_S(c.hours, h, m, s);
        EXPECT_EQ(h, c.h) << c.hours;
        EXPECT_EQ(m, c.m) << c.hours;
        EXPECT_EQ(s, c.s) << c.hours;
    }
}

TEST(RunClock, MilitaryTime) {
    const std::pair<float, const char*> cases[] = {
        {9.5f, "0930"}, {0.25f, "0015"}, {12.0f, "1200"}, {0.0f, "0000"}, {23.75f, "2345"}};
    // The minutes are the fraction of the hour times 60, and both parts keep their leading zeros:
    // 0.25 h is 15 minutes, written 0015.
    for (const auto& [hours, text] : cases) {
        Text<4> t;
        HOURS_TO_MIL(hours, t);
        EXPECT_EQ(t.str(), text) << hours;
    }
}

TEST(RunClock, ElapsedSecondsOfARun) {
    // When the end is smaller than the start, a day of 86400 s is added: 20 + 86400 - 86390 = 30.
    // Equal readings must give 0 and not a whole day.
    EXPECT_FLOAT_EQ(elapsed_seconds(100, 150), 50);
    EXPECT_FLOAT_EQ(elapsed_seconds(86390, 20), 30); // across midnight
    EXPECT_FLOAT_EQ(elapsed_seconds(500, 500), 0);   // within one clock second: no time
}

TEST(RunClock, ElapsedTimeAndTitleInTheMessageFile) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("pavo_clock_" + std::to_string(getpid())))
            .string();
    plat::LocalTime now{2006, 3, 15, 9, 59, 58, 0};
    // The function reads now by reference, so assigning now later moves the clock. Between STTIME
    // at 09:59:58 and ELTIME at 10:00:03 lie the 5 seconds expected in the file.
    plat::set_clock([&] { return now; });
    US_CLOCK::data.reset();
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Replace;
    ASSERT_EQ(rt::open_unit(PAVO_UNIT::MESSAGE, o), 0);
    STTIME();
    now = {2006, 3, 15, 10, 0, 3, 0};
    EXPECT_FLOAT_EQ(ELTIME(), 5);
    BANNER(PAVO_UNIT::MESSAGE);
    rt::close_unit(PAVO_UNIT::MESSAGE);
    // The clock function refers to the local variable now, so it is taken out before now goes out
    // of scope.
    plat::set_clock(nullptr);

    // The margin is 15 blanks, and each title line adds one more. The date and time in the title
    // come from the second clock reading, the one in force when BANNER runs.
    const std::string in(15, ' ');
    const std::vector<std::string> expected = {
        "",
        "  CPU TIME =      5.00 SECONDS.",
        "",
        in + " ################################################",
        in + " #                                              #",
        in + " #                                              #",
        in + " #    One-Dimensional Unsteady Flow Module      #",
        in + " #                                              #",
        in + " #                                              #",
        in + " #          Version 4.0 Beta                    #",
        in + " #                                              #",
        in + " #             15MAR06 at 10:00:03              #",
        in + " #                                              #",
        in + " ################################################",
    };
    EXPECT_EQ(file_lines(path), expected);
    std::filesystem::remove(path);
}
