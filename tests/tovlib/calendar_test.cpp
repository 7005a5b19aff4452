/*
 * Checks the calendar arithmetic under the library: dates to day numbers and back, steps by
 * intervals, offsets within a period, block starts and interval names. Day numbers are compared
 * with std::chrono and fixed intervals with plain minute arithmetic, while calendar periods, whose
 * length varies, are held to tables of worked cases. Times are a day and a minute from 1 to 1440,
 * so midnight belongs to the day that ends. The tests run on a FixedClock fixture because the
 * reading of two-digit years depends on the clock's year.
 */
#include "tov_test_helpers.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/intervals.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <utility>

using namespace std::chrono;
using tovtest::FixedClock;

namespace {

// Day number of a date by std::chrono: days since 31 December 1899.
int chrono_day(int y, unsigned m, unsigned d) {
    // std::chrono::year holds -32767 to 32767, so the tests keep their years within that range.
    return (sys_days(year_month_day{year{y}, month{m}, day{d}}) - sys_days(1899y / 12 / 31))
        .count();
}

int day_of(int y, int m, int d) {
    return YMD_TO_DAYNUM(y, m, d);
}

struct Ymd {
    int y, m, d;
};
// A refused conversion fails the test but still returns, with the date left at zeros.
Ymd ymd_of(int daynum) {
    Ymd r{};
    EXPECT_EQ(DAYNUM_TO_YMD(daynum, r.y, r.m, r.d), 0);
    return r;
}

} // namespace

using Calendar = FixedClock;

// The expected number is counted up by one per day and not recomputed, so a gap or a repeat
// between two days shows up. About 3.6 million days are checked, and ASSERT stops at the first
// mismatch instead of reporting every later one.
TEST_F(Calendar, EveryDayOfYears100To9999AgreesWithChrono) {
    int expected = chrono_day(100, 1, 1);
    for (sys_days d = sys_days(100y / 1 / 1); d <= sys_days(9999y / 12 / 31); d += days(1)) {
        const year_month_day ymd(d);
        const int y = int(ymd.year()), m = int(unsigned(ymd.month())),
                  dd = int(unsigned(ymd.day()));
        const int n = YMD_TO_DAYNUM(y, m, dd);
        ASSERT_EQ(n, expected) << y << "-" << m << "-" << dd;
        int yy = 0, mm = 0, ddd = 0;
        ASSERT_EQ(DAYNUM_TO_YMD(n, yy, mm, ddd), 0);
        ASSERT_TRUE(yy == y && mm == m && ddd == dd)
            << n << " gave " << yy << "-" << mm << "-" << ddd;
        ++expected;
    }
}

// Outside the years a date is written with: the first century (where the two-digit-year window
// of the date-to-day conversion once made a year search fail) and the library calendar's ends.
TEST_F(Calendar, DaysOfDistantYearsGiveTheirDatesAndDaysBeyondTheCalendarNone) {
    // The day numbers come from chrono_day and not from day_of, which would read a year such as 50
    // as a two-digit year and move it into the window.
    for (const int y : {-32767, -4713, -1, 0, 1, 50, 99, 32767})
        for (const auto& [m, d] : {std::pair{1u, 1u}, {2u, 28u}, {3u, 1u}, {12u, 31u}}) {
            const Ymd r = ymd_of(chrono_day(y, m, d));
            EXPECT_TRUE(r.y == y && r.m == int(m) && r.d == int(d))
                << y << "-" << m << "-" << d << " gave " << r.y << "-" << r.m << "-" << r.d;
        }
    // One day past either end of the range, and then the limits of int, where unguarded arithmetic
    // on the day number could overflow.
    for (const int n : {chrono_day(-32767, 1, 1) - 1, chrono_day(32767, 12, 31) + 1,
                        std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        int y = 7, m = 7, d = 7;
        EXPECT_EQ(DAYNUM_TO_YMD(n, y, m, d), -1) << n;
        EXPECT_TRUE(y == 7 && m == 7 && d == 7) << "the outputs stay as they were";
    }
}

TEST_F(Calendar, AnchorsAndEdges) {
    // Day 0 is 31 December 1899, and numbers go on below it without a gap.
    EXPECT_EQ(day_of(1900, 1, 1), 1);
    EXPECT_EQ(day_of(2000, 1, 1), 36525);
    EXPECT_EQ(day_of(2006, 3, 15), 38790);
    Ymd r = ymd_of(0);
    EXPECT_TRUE(r.y == 1899 && r.m == 12 && r.d == 31);
    r = ymd_of(-1);
    EXPECT_TRUE(r.y == 1899 && r.m == 12 && r.d == 30);
    // One wrap of the month each way, no more.
    EXPECT_EQ(day_of(2006, 13, 1), day_of(2007, 1, 1));
    EXPECT_EQ(day_of(2006, 0, 1), day_of(2005, 12, 1));
    EXPECT_EQ(day_of(2006, -1, 1), day_of(2005, 11, 1));
    // Twelve is added or taken away once: month 25 becomes 13 and month -12 becomes 0, both still
    // outside 1 to 12, whereas -1 becomes 11.
    EXPECT_EQ(day_of(2006, 25, 1), CAL::UNDEFINED_DAY);
    EXPECT_EQ(day_of(2006, -12, 1), CAL::UNDEFINED_DAY);
    // The day is not checked against the month.
    EXPECT_EQ(day_of(2006, 2, 30), day_of(2006, 3, 2));
    // Extra days run on from the start of the month: 30 February 2006 is two days after the 28th,
    // and day 0 is the last day of the month before.
    EXPECT_EQ(day_of(2006, 3, 0), day_of(2006, 2, 28));
    // 2100 is not a leap year, 2400 is.
    r = ymd_of(day_of(2100, 2, 28) + 1);
    EXPECT_TRUE(r.m == 3 && r.d == 1);
    r = ymd_of(day_of(2400, 2, 28) + 1);
    EXPECT_TRUE(r.m == 2 && r.d == 29);
}

// Years 0 to 99 land in the hundred years 1917 to 2016, so 16 goes forward and 17 goes back. 100
// is taken as 2000 here, while YMD_TO_DAYNUM takes year 100 as written, as the day-by-day test
// shows.
TEST_F(Calendar, YearWindowAroundTheClockYear) {
    struct {
        int in, out;
    } cases[] = {{6, 2006}, {0, 2000}, {16, 2016}, {17, 1917}, {99, 1999}, {100, 2000}, {101, 101}};
    for (auto c : cases) {
        int y = c.in;
        YEAR_WINDOW(y);
        EXPECT_EQ(y, c.out) << c.in;
    }
    EXPECT_EQ(day_of(6, 3, 15), 38790);
}

TEST_F(Calendar, SteppingTable) {
    const int d15mar = day_of(2006, 3, 15);
    struct Case {
        // 43200, 525600, 14400 and 21600 minutes mean a calendar month, a year, a third and a half
        // of a month, not fixed spans. For months, a start on the last day or the day before
        // counts as a month end: 30 January steps to 28 February. 29 January does not, and its
        // missing 29 February runs on to 1 March.
        int start_day, start_min, interval, count, day, min;
    } cases[] = {
        {d15mar, 1440, 1440, 1, day_of(2006, 3, 16), 1440},
        {d15mar, 60, 60, -1, day_of(2006, 3, 14), 1440},
        {day_of(2006, 1, 31), 1440, 43200, 1, day_of(2006, 2, 28), 1440},
        {day_of(2006, 1, 30), 1440, 43200, 1, day_of(2006, 2, 28), 1440},
        {day_of(2006, 1, 29), 1440, 43200, 1, day_of(2006, 3, 1), 1440},
        {day_of(2006, 1, 28), 1440, 43200, 1, day_of(2006, 2, 28), 1440},
        {day_of(2006, 4, 29), 1440, 43200, 1, day_of(2006, 5, 31), 1440},
        {day_of(2004, 2, 29), 1440, 525600, 1, day_of(2005, 2, 28), 1440},
        {day_of(2006, 1, 10), 1440, 14400, 1, day_of(2006, 1, 20), 1440},
        {day_of(2006, 1, 10), 1440, 14400, 2, day_of(2006, 1, 31), 1440},
        {day_of(2006, 1, 10), 1440, 14400, 3, day_of(2006, 2, 10), 1440},
        {day_of(2006, 1, 10), 1440, 14400, 4, day_of(2006, 2, 20), 1440},
        {day_of(2006, 1, 10), 1440, 14400, 5, day_of(2006, 2, 28), 1440},
        {day_of(2006, 1, 10), 1440, 14400, -1, day_of(2005, 12, 31), 1440},
        {day_of(2006, 1, 15), 1440, 21600, 1, day_of(2006, 1, 31), 1440},
        {day_of(2006, 1, 15), 1440, 21600, 2, day_of(2006, 2, 15), 1440},
        {day_of(2006, 1, 15), 1440, 21600, 3, day_of(2006, 2, 28), 1440},
        {day_of(2006, 2, 28), 1440, 21600, -1, day_of(2006, 2, 15), 1440},
        {d15mar, 0, 43200, 1, day_of(2006, 4, 14), 1440},
        // Zero intervals: a start at minute 0 comes back as 1440 of the day before; a calendar
        // start at a month's end moves to the month's last day.
        {d15mar, 0, 60, 0, day_of(2006, 3, 14), 1440},
        {day_of(2006, 1, 30), 1440, 43200, 0, day_of(2006, 1, 31), 1440},
        {day_of(2006, 2, 27), 1440, 43200, 0, day_of(2006, 2, 28), 1440},
        {day_of(2006, 1, 15), 1440, 43200, 0, day_of(2006, 1, 15), 1440},
        {d15mar, 1440, 60, 1, d15mar + 1, 60},
        {d15mar, 60, -60, 1, d15mar - 1, 1440},
        // Tri-monthly from a date that is not a period end keeps its offset.
        {day_of(2006, 1, 5), 1440, 14400, 1, day_of(2006, 1, 15), 1440},
        {day_of(2006, 1, 25), 1440, 14400, 1, day_of(2006, 2, 5), 1440},
    };
    // The second argument tells whether the interval is in minutes (0) or in days (1).
    for (const Case& c : cases) {
        int d = 0, m = 0;
        ADVANCE_BY_INTERVALS(c.interval, 0, c.count, c.start_day, c.start_min, d, m);
        EXPECT_EQ(d, c.day) << c.start_day << " " << c.interval << " x " << c.count;
        EXPECT_EQ(m, c.min) << c.start_day << " " << c.interval << " x " << c.count;
    }
    // The interval in days: 30 days step a calendar month.
    int d = 0, m = 0;
    // 30 days equal 43200 minutes and are treated as a month, so 31 January gives 28 February and
    // not 2 March.
    ADVANCE_BY_INTERVALS(30, 1, 1, day_of(2006, 1, 31), 1440, d, m);
    EXPECT_EQ(d, day_of(2006, 2, 28));
    // Other day counts step exactly and keep the minute of the day.
    ADVANCE_BY_INTERVALS(1, 1, 3, d15mar, 720, d, m);
    EXPECT_EQ(d, d15mar + 3);
    EXPECT_EQ(m, 720);
}

TEST_F(Calendar, MonthlySteppingFromAMonthEndStaysAtMonthEnds) {
    int d = day_of(2006, 1, 31), m = 1440;
    const int expected[] = {day_of(2006, 2, 28), day_of(2006, 3, 31), day_of(2006, 4, 30),
                            day_of(2006, 5, 31)};
    for (int e : expected) {
        // The result is fed back as the next start, through the same variables. 28 February must
        // be recognised as a month end, or the next step would give 28 March instead of the 31st.
        ADVANCE_BY_INTERVALS(43200, 0, 1, d, m, d, m);
        EXPECT_EQ(d, e);
    }
    d = day_of(2006, 1, 28);
    for (int k = 1; k <= 12; ++k) {
        int nd = 0, nm = 0;
        // Here the k months are taken in one call from 28 January. Going step by step would pass
        // through 28 February, a month end, and the 28th would be lost.
        ADVANCE_BY_INTERVALS(43200, 0, k, d, 1440, nd, nm);
        Ymd r = ymd_of(nd);
        EXPECT_EQ(r.d, 28) << k;
    }
}

TEST_F(Calendar, FixedIntervalsAgreeWithMinuteArithmetic) {
    const int start = day_of(2006, 3, 15);
    const int intervals[] = {1, 7, 15, 60, 90, 720, 1440, 2000, 10080};
    // 7, 90 and 2000 are not calendar periods, and 7 and 2000 do not divide a day, so plain minute
    // counts must hold for them too.
    for (int interval : intervals)
        for (int count = -50; count <= 50; count += 7)
            for (int minutes : {1, 59, 720, 1439, 1440}) {
                int d = 0, m = 0;
                ADVANCE_BY_INTERVALS(interval, 0, count, start, minutes, d, m);
                const long long total =
                    (long long)start * 1440 + minutes + (long long)interval * count;
                // Normal form: minutes 1..1440.
                long long ed = total / 1440, em = total % 1440;
                // Midnight is written as minute 1440 of the day before. Minute 1440 of day 38790
                // plus six days of 1440 minutes divides into day 38797, minute 0, which becomes
                // day 38796, minute 1440.
                if (em <= 0) {
                    em += 1440;
                    ed -= 1;
                }
                EXPECT_EQ(d, ed) << interval << " " << count << " " << minutes;
                EXPECT_EQ(m, em) << interval << " " << count << " " << minutes;
            }
}

TEST_F(Calendar, NormalForm) {
    struct {
        // Day 100, minute -1440 is day 99, minute 0, which in normal form is day 98, minute 1440.
        // That is why the day drops by two.
        int d, m, ed, em;
    } cases[] = {{100, -60, 99, 1380}, {100, -1440, 98, 1440}, {100, 2880, 101, 1440},
                 {100, 1500, 101, 60}, {100, 0, 99, 1440},     {100, 1440, 100, 1440},
                 {100, 1, 100, 1}};
    for (auto c : cases) {
        int d = 0, m = 0;
        NORMALIZE_DAY_MINUTES(c.d, c.m, d, m);
        EXPECT_TRUE(d == c.ed && m == c.em) << c.d << "," << c.m << " gave " << d << "," << m;
        NORMALIZE_DAY_TIME(c.d, c.m, d, m);
        EXPECT_TRUE(d == c.ed && m == c.em);
    }
}

TEST_F(Calendar, SecondsAndIntervalsBetweenTexts) {
    // Whole days are counted as 86400 seconds from day 0, and 1200 is read as twelve hours, or 720
    // minutes.
    EXPECT_DOUBLE_EQ(DATE_TIME_SECONDS("15MAR2006", "1200"), 38790.0 * 86400 + 720 * 60);
    int n = 0;
    INTERVALS_BETWEEN(3600.0, "15MAR2006", "0000", "16MAR2006", "0000", n);
    EXPECT_EQ(n, 24);
    // Backwards: -2.7 steps plus 0.5 truncate toward zero to -2.
    INTERVALS_BETWEEN(3600.0, "15MAR2006", "0242", "15MAR2006", "0000", n);
    // From 0242 back to 0000 is -2.7 hours; -2.7 + 0.5 = -2.2 is cut to -2, although -3 is nearer.
    EXPECT_EQ(n, -2);
}

using CalendarDeathTest = FixedClock;

TEST_F(CalendarDeathTest, UnreadableTextOrZeroStepEndsTheProgram) {
    // EXPECT_EXIT runs the call in a child process, so the test goes on after the exit and can
    // check both the status and the text on standard error.
    EXPECT_EXIT(DATE_TIME_SECONDS("15XYZ2006", "1200"), ::testing::ExitedWithCode(1),
                "Error in DATE_TIME_SECONDS; the date and time15XYZ2006 1200 is illegal!");
    EXPECT_EXIT(DATE_TIME_SECONDS("15MAR2006", "12a0"), ::testing::ExitedWithCode(1),
                "is illegal!");
    int n = 0;
    EXPECT_EXIT(INTERVALS_BETWEEN(0.0, "15MAR2006", "0000", "16MAR2006", "0000", n),
                ::testing::ExitedWithCode(1), "not positive");
}

TEST_F(Calendar, DayOfWeekAndIntervalOffsets) {
    // Day 7 was Sunday, 7 January 1900, so Sunday is 1 and Saturday is 7.
    EXPECT_EQ(DAY_OF_WEEK(7), 1);
    EXPECT_EQ(DAY_OF_WEEK(13), 7);
    // The range crosses zero because % gives negative remainders for negative days in C++, which
    // would fall outside 1 to 7.
    for (int d = -30; d <= 30; ++d) {
        const int w = DAY_OF_WEEK(d);
        EXPECT_TRUE(w >= 1 && w <= 7);
        EXPECT_EQ(DAY_OF_WEEK(d + 7), w);
    }
    const int d15jan = day_of(2006, 1, 15);
    struct Case {
        // The offset is the time since the period began, and 0 at its very end. With flag 1 the
        // day and time also move to the period's end: noon on 15 January is 14 days and 720
        // minutes into the month and moves to 31 January, minute 1440. With flag 0 they stay as
        // given.
        int day, time, intl, flag, offset, out_day, out_time;
    } cases[] = {
        {d15jan, 630, 60, 1, 30, d15jan, 660}, // 10:30 hourly -> 11:00
        {d15jan, 630, 60, 0, 30, d15jan, 630}, // no move without the flag
        {day_of(2006, 1, 31), 1440, 43200, 1, 0, day_of(2006, 1, 31), 1440},
        {d15jan, 720, 43200, 0, 14 * 1440 + 720, d15jan, 720},
        {d15jan, 720, 43200, 1, 14 * 1440 + 720, day_of(2006, 1, 31), 1440},
        {day_of(2006, 12, 31), 1440, 525600, 1, 0, day_of(2006, 12, 31), 1440},
        {d15jan, 100, 7, 0, 100 % 7, d15jan, 100},
        {d15jan, 100, 2000, 0, -1, d15jan, 100},
        {day_of(2006, 1, 31), 1440, 2000, 0, 0, day_of(2006, 1, 31), 1440},
        {day_of(2006, 1, 5), 720, 14400, 1, 4 * 1440 + 720, day_of(2006, 1, 10), 1440},
        {day_of(2006, 1, 20), 600, 21600, 1, 4 * 1440 + 600, day_of(2006, 1, 31), 1440},
        {day_of(2006, 3, 1), 60, 525600, 1, 59 * 1440 + 60, day_of(2006, 12, 31), 1440},
    };
    for (const Case& c : cases) {
        // Day and time are both input and output, so copies are passed and the table row stays
        // usable for the messages.
        int d = c.day, t = c.time, off = 0;
        INTERVAL_OFFSET(d, t, c.intl, c.flag, off);
        EXPECT_EQ(off, c.offset) << c.day << " " << c.time << " " << c.intl;
        EXPECT_EQ(d, c.out_day) << c.day << " " << c.time << " " << c.intl;
        EXPECT_EQ(t, c.out_time) << c.day << " " << c.time << " " << c.intl;
    }
    // A weekly value at the end of the seventh day of its week.
    int d = 13, t = 1440, off = 99;
    INTERVAL_OFFSET(d, t, 10080, 0, off);
    EXPECT_EQ(off, 0);
    // Placing 30 minutes into the hour that ends at 11:00.
    d = d15jan;
    t = 660;
    // Flag 2 works the other way and takes the offset as input: 660 - 60 + 30 = 630.
    off = 30;
    INTERVAL_OFFSET(d, t, 60, 2, off);
    EXPECT_EQ(d, d15jan);
    EXPECT_EQ(t, 630);
    // An offset longer than the 60-minute interval has no place in it and comes back as -1.
    off = 61;
    INTERVAL_OFFSET(d, t, 60, 2, off);
    EXPECT_EQ(off, -1);
}

TEST_F(Calendar, IrregularBlocksAndBlockSteps) {
    const int d = day_of(2006, 3, 15);
    struct Case {
        // Sizes 1 to 5 stand for blocks of a day, a month, a year, a decade and a century, and the
        // date is the block's first day. The version matters at 30 minutes: 7299 gives a day
        // block, 7300 a month block. At 10079 minutes the block is still a year, at 10080 a
        // decade.
        int intl, vers, y, m, dd, size;
    } cases[] = {{5, 7769, 2006, 3, 15, 1},     {30, 7299, 2006, 3, 15, 1},
                 {30, 7300, 2006, 3, 1, 2},     {60, 7769, 2006, 3, 1, 2},
                 {1440, 7769, 2006, 1, 1, 3},   {10080, 7769, 2000, 1, 1, 4},
                 {525600, 7769, 2000, 1, 1, 5}, {10079, 7769, 2006, 1, 1, 3}};
    for (const Case& c : cases) {
        int y = 0, m = 0, dd = 0, size = 0;
        IRREGULAR_BLOCK_START(d, c.intl, y, m, dd, size, c.vers);
        EXPECT_TRUE(y == c.y && m == c.m && dd == c.dd && size == c.size)
            << c.intl << " " << c.vers << ": " << y << "-" << m << "-" << dd << " " << size;
    }
    int y = 2000, m = 1, dd = 1, jul = 0;
    // The sign gives the direction and the number the block size. Date and day number are updated
    // in place, so the calls form a chain: back a month across the new year, forward again, then
    // on by a day and a decade, and back a century from 2010 to 1910.
    ADVANCE_BLOCK(-2, jul, y, m, dd);
    EXPECT_TRUE(y == 1999 && m == 12 && dd == 1);
    EXPECT_EQ(jul, day_of(1999, 12, 1));
    ADVANCE_BLOCK(2, jul, y, m, dd);
    EXPECT_EQ(jul, day_of(2000, 1, 1));
    ADVANCE_BLOCK(1, jul, y, m, dd);
    EXPECT_TRUE(y == 2000 && m == 1 && dd == 2);
    ADVANCE_BLOCK(4, jul, y, m, dd);
    EXPECT_EQ(jul, day_of(2010, 1, 2));
    ADVANCE_BLOCK(-5, jul, y, m, dd);
    EXPECT_EQ(y, 1910);
}

TEST_F(Calendar, TheTwentyNineIntervalNames) {
    struct Entry {
        const char* name;
        // per_block is the most values a block can hold: 15MIN fills a month of 31 days with 31 *
        // 96 = 2976, 12MIN a day with 120, and 1DAY a leap year with 366. Irregular names have no
        // such count, and their negative minutes match the block sizes 1 to 5.
        int minutes, per_block, kind;
    } table[] = {
        {"1YEAR", 525600, 100, 0},    {"1MON", 43200, 120, 0},  {"SEMI-MONTH", 21600, 240, 0},
        {"TRI-MONTH", 14400, 360, 0}, {"1WEEK", 10080, 522, 0}, {"1DAY", 1440, 366, 0},
        {"12HOUR", 720, 62, 0},       {"8HOUR", 480, 93, 0},    {"6HOUR", 360, 124, 0},
        {"4HOUR", 240, 186, 0},       {"3HOUR", 180, 248, 0},   {"2HOUR", 120, 372, 0},
        {"1HOUR", 60, 744, 0},        {"30MIN", 30, 1488, 0},   {"20MIN", 20, 2232, 0},
        {"15MIN", 15, 2976, 0},       {"12MIN", 12, 120, 0},    {"10MIN", 10, 144, 0},
        {"6MIN", 6, 240, 0},          {"5MIN", 5, 288, 0},      {"4MIN", 4, 360, 0},
        {"3MIN", 3, 480, 0},          {"2MIN", 2, 720, 0},      {"1MIN", 1, 1440, 0},
        {"IR-CENTURY", -5, 0, 1},     {"IR-DECADE", -4, 0, 1},  {"IR-YEAR", -3, 0, 1},
        {"IR-MONTH", -2, 0, 1},       {"IR-DAY", -1, 0, 1}};
    for (const Entry& e : table) {
        Text<10> name(e.name);
        // Direction is both request and answer. 1 asks for name to minutes and 2 for minutes to
        // name; it returns as 0 for a regular interval, 1 for an irregular one and -1 when nothing
        // matches.
        int minutes = 0, per_block = 0, direction = 1;
        INTERVAL_NAME_MINUTES(minutes, name, per_block, direction);
        EXPECT_EQ(direction, e.kind) << e.name;
        EXPECT_EQ(minutes, e.minutes) << e.name;
        EXPECT_EQ(per_block, e.per_block) << e.name;
        if (e.kind == 0) {
            // Filled with x so that a shorter name must also clear the rest of the text to compare
            // equal.
            Text<10> back("xxxxxxxxxx");
            direction = 2;
            per_block = 0;
            INTERVAL_NAME_MINUTES(minutes, back, per_block, direction);
            EXPECT_EQ(direction, 0);
            EXPECT_EQ(back, e.name);
            EXPECT_EQ(per_block, e.per_block);
        }
    }
}

TEST_F(Calendar, IntervalNameMatchingRules) {
    // The name is copied because the call can also write to it. The numbers are passed by
    // reference so that the caller sees whether a failed lookup changed them.
    auto lookup = [](const std::string& s, int& minutes, int& per_block) {
        std::string name = s;
        int direction = 1;
        INTERVAL_NAME_MINUTES(minutes, name, per_block, direction);
        return direction;
    };
    int minutes = -99, per_block = -99;
    EXPECT_EQ(lookup("1HOU", minutes, per_block), 0);
    EXPECT_EQ(minutes, 60);
    EXPECT_EQ(lookup("1HOURLY", minutes, per_block), 0);
    EXPECT_EQ(minutes, 60);
    // Put back to -99, since the lookups above left 60 and an unchanged value could not be told
    // from a new one.
    minutes = -99;
    EXPECT_EQ(lookup("1 HOUR", minutes, per_block), -1);
    EXPECT_EQ(lookup("1day", minutes, per_block), -1);
    EXPECT_EQ(lookup("1DA", minutes, per_block), -1) << "fewer than four characters";
    EXPECT_EQ(minutes, -99) << "an unknown name changes nothing";
    // IR-DAY and IR-DECADE share their first four characters, so four are not enough to match
    // irregular names.
    EXPECT_EQ(lookup("IR-DAY", minutes, per_block), 1);
    EXPECT_EQ(minutes, -1) << "IR-DAY is told apart from IR-DECADE";
    EXPECT_EQ(lookup("IR-DECADE", minutes, per_block), 1);
    EXPECT_EQ(minutes, -4);

    // The name is cut to the length of the text it goes into: SEMI-MONTH has ten characters, and
    // eight fit.
    Text<8> short_name;
    int direction = 2;
    minutes = 21600;
    INTERVAL_NAME_MINUTES(minutes, short_name, per_block, direction);
    EXPECT_EQ(short_name, "SEMI-MON");
    // No interval has 7 minutes, and the irregular -1 is not turned back into a name, although
    // IR-DAY gives -1 the other way.
    for (int m : {7, -1}) {
        Text<10> unchanged("KEEP");
        minutes = m;
        direction = 2;
        INTERVAL_NAME_MINUTES(minutes, unchanged, per_block, direction);
        EXPECT_EQ(direction, -1);
        EXPECT_EQ(unchanged, "KEEP");
    }
    direction = 3;
    INTERVAL_NAME_MINUTES(minutes, short_name, per_block, direction);
    EXPECT_EQ(direction, -1);
}
