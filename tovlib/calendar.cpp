/*
 * Converts between dates and running day numbers and does interval arithmetic on pairs of day
 * number and minute of the day. Steps that follow the calendar are split into year, month and day
 * by DAYNUM_TO_YMD, changed there, and joined again by YMD_TO_DAYNUM, which also supplies the
 * month lengths. Minutes outside a day are folded back by NORMALIZE_DAY_MINUTES. INTERVAL_OFFSET
 * builds on these to measure or set a place within a standard interval. Nothing is kept between
 * calls, but the meaning of a year below 100 depends on the current year.
 */
#include "tovlib/calendar.hpp"

#include "platform/clock.hpp"
#include "tovlib/date_text.hpp"
#include "tovlib/tov_messages.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace {

// Days before the first of each month in a common year.
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// 365 x 1900 plus the leap days of the years 1 to 1899: day 1 is 1 January 1900.
constexpr int DAY_BASE = 693960;

bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Takes the day before the first of the next month, so leap years need no case here. For December,
// m + 1 is 13 and YMD_TO_DAYNUM carries it into January.
int last_day_of_month(int y, int m) {
    return YMD_TO_DAYNUM(y, m + 1, 1) - 1;
}
int days_in_month(int y, int m) {
    return YMD_TO_DAYNUM(y, m + 1, 1) - YMD_TO_DAYNUM(y, m, 1);
}

// Loops where YMD_TO_DAYNUM carries once, so a month far out of range still lands in 1..12: month
// -13 of 2001 becomes month 11 of 1999.
void carry_month(int& y, int& m) {
    while (m > 12) {
        m -= 12;
        ++y;
    }
    while (m < 1) {
        m += 12;
        --y;
    }
}

} // namespace

int YEAR_WINDOW(int& year) {
    if (year > 100) return 0;
    const int now = plat::now_local().year;
    // With a current year of 2024, 30 becomes 2030 and stays, while 40 becomes 2040, past 2034,
    // and drops to 1940. The second test matters late in a century: in 1995, 3 becomes 1903, below
    // 1905, and so 2003.
    year += now - now % 100;
    if (year > now + 10) year -= 100;
    if (year < now - 90) year += 100;
    return 0;
}

int YMD_TO_DAYNUM(int year, int month, int day) {
    int y = year, m = month;
    if (m > 12) {
        ++y;
        m -= 12;
    } else if (m <= 0) {
        --y;
        m += 12;
    }
    if (y < 100) YEAR_WINDOW(y);
    // One carry was made above, so month 25 arrives here as 13 and gives the undefined day instead
    // of an index past the month table.
    if (m < 1 || m > 12) return CAL::UNDEFINED_DAY;
    // The month table describes a common year, so the leap day of y itself is added from March on;
    // the divisions of y - 1 count those of earlier years. 1 March 2000 is 730000 + 484 + 59 + 1 +
    // 1 - 693960 = 36585.
    const int leap = (m >= 3 && leap_year(y)) ? 1 : 0;
    return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + DAYS_BEFORE_MONTH[m - 1] + day +
           leap - DAY_BASE;
}

int DAYNUM_TO_YMD(int daynum, int& year, int& month, int& day) {
    using namespace std::chrono;
    // The civil calendar of the standard library, exact for every day of its years.
    constexpr sys_days DAY_ZERO = sys_days(std::chrono::year{1899} / December / 31);
    constexpr int FIRST = (sys_days(std::chrono::year::min() / January / 1) - DAY_ZERO).count();
    constexpr int LAST = (sys_days(std::chrono::year::max() / December / 31) - DAY_ZERO).count();
    if (daynum < FIRST || daynum > LAST) return -1;
    const year_month_day date(DAY_ZERO + days(daynum));
    year = static_cast<int>(date.year());
    month = static_cast<int>(static_cast<unsigned>(date.month()));
    day = static_cast<int>(static_cast<unsigned>(date.day()));
    return 0;
}

int NORMALIZE_DAY_MINUTES(int day, int minutes, int& day_out, int& minutes_out) {
    // Works on copies, because callers pass the same variables as input and output.
    int d = day, m = minutes;
    if (m > 1440) {
        d += m / 1440;
        m %= 1440;
    } else if (m < 0) {
        // Division truncates toward zero, so a negative value needs one day more: -1 gives minute
        // 1439 of the day before, and -1440 gives minute 1440 of two days before.
        d += m / 1440 - 1;
        m = m % 1440 + 1440;
    }
    if (m == 0) {
        m = 1440;
        --d;
    }
    day_out = d;
    minutes_out = m;
    return 0;
}

int ADVANCE_BY_INTERVALS(int interval, int unit_flag, int count, int day, int minutes, int& day_out,
                         int& minutes_out) {
    const std::int64_t imin = unit_flag == 1 ? std::int64_t{interval} * 1440 : interval;
    // Periods a year and period length of the calendar kinds; 0 for a fixed interval.
    int k = 0, p = 0;
    if (imin == CAL::TRI_MONTH) {
        k = 36;
        p = 10;
    } else if (imin == CAL::SEMI_MONTH) {
        k = 24;
        p = 15;
    } else if (imin >= 40000 && imin < 45000) {
        // The range takes in months given as 28 to 31 days, 40320 to 44640 minutes.
        k = 12;
    } else if (imin > 520000 && imin < 530000) {
        k = 1;
    }
    int new_day = day, new_min = minutes;
    if (k == 0) {
        if (imin % 1440 == 0) {
            new_day = static_cast<int>(day + (imin / 1440) * count);
        } else {
            const std::int64_t t = imin * count;
            // Example: 20 steps of 90 minutes from day 100, minute 1380, give t = 1800 and dd = 1,
            // so day 101, minute 1740, which normalizes to day 102, minute 300.
            const std::int64_t dd = t / 1440;
            new_day = static_cast<int>(day + dd);
            new_min = static_cast<int>(minutes + t - 1440 * dd);
            if (new_min <= 0 || new_min > 1440)
                NORMALIZE_DAY_MINUTES(new_day, new_min, new_day, new_min);
        }
    } else {
        int y = 0, m = 0, d = 0, y2 = 0, m2 = 0, d2 = 0;
        DAYNUM_TO_YMD(day, y, m, d);
        // The last two days of a month count as its end.
        DAYNUM_TO_YMD(day + 2, y2, m2, d2);
        const bool month_end = m2 != m;
        // Days past the last period boundary, 5 for the 20th with semi-monthly steps. It is kept
        // so that a step over the month's end lands equally far into the next month.
        const int offset = (k > 12 && !month_end) ? d % p : 0;
        // Splits count into years, months and left-over periods: 5 semi-monthly steps are 2 months
        // and 1 period.
        const int ny = count / k;
        y += ny;
        int nm = 0, np = 0;
        if (k >= 12) {
            nm = (12 * count) / k - 12 * ny;
            m += nm;
        }
        if (k > 12) {
            np = count - (k * nm) / 12 - k * ny;
            if (np < 0) {
                // The loop below runs forward, so a negative rest borrows a month: -1 semi-monthly
                // step becomes one month back and one period on.
                np += k / 12;
                m -= 1;
            }
        }
        carry_month(y, m);
        if (k <= 12 || np == 0) {
            new_day = month_end ? last_day_of_month(y, m) : YMD_TO_DAYNUM(y, m, d);
        } else {
            // A period that reaches the month's end is placed from its last day. Semi-monthly, 15
            // January gives d = 30 and so 31 January; 31 January gives d = 46 and so 15 February;
            // 20 January gives 5 February through offset. When steps remain after landing on a
            // month's end, d = 0 of the next month is the same day, ready for the next period.
            for (int step = 1; step <= np; ++step) {
                const int l = std::min(days_in_month(y, m), 30);
                d += p;
                if (d >= l) {
                    int nd = last_day_of_month(y, m) + offset;
                    if (d > 32 && offset == 0) nd += p;
                    DAYNUM_TO_YMD(nd, y, m, d);
                    if (d >= l && step != np) {
                        d = 0;
                        m += 1;
                    }
                }
            }
            new_day = YMD_TO_DAYNUM(y, m, d);
        }
    }
    // Whole-day and calendar steps pass the minutes through, so an input of minute 0 gets its
    // normal form here.
    if (new_min == 0) {
        new_min = 1440;
        --new_day;
    }
    day_out = new_day;
    minutes_out = new_min;
    return 0;
}

double DATE_TIME_SECONDS(std::string_view date_text, std::string_view time_text) {
    int day = 0, status = 0;
    DATE_TEXT_TO_DAYNUM(date_text, day, status);
    const int minutes = TIME_TEXT_TO_MINUTES(time_text);
    if (status != 0 || minutes < 0) {
        TOV_STOP_PROGRAM({" Error in DATE_TIME_SECONDS; the date and time" +
                          std::string(date_text) + " " + std::string(time_text) + " is illegal!"});
    }
    // Computed in double because seconds since day 0 outgrow a 32-bit int after 24855 days.
    return minutes * 60.0 + day * 86400.0;
}

void INTERVALS_BETWEEN(double step_seconds, std::string_view date1, std::string_view time1,
                       std::string_view date2, std::string_view time2, int& count) {
    if (!(step_seconds > 0.0)) {
        // A step of zero would divide by zero; no count of such steps exists.
        TOV_STOP_PROGRAM({" Error in INTERVALS_BETWEEN; the time step " +
                          std::to_string(step_seconds) + " seconds is not positive!"});
    }
    const double s1 = DATE_TIME_SECONDS(date1, time1);
    const double s2 = DATE_TIME_SECONDS(date2, time2);
    count = static_cast<int>((s2 - s1) / step_seconds + 0.5);
}

// Day 1, a Monday, gives 2, so the week starts with Sunday as 1. Day -1 gives 7.
int DAY_OF_WEEK(int daynum) {
    // Counted from below for days before 1900 as well, so that the result stays in 1..7.
    return ((daynum % 7) + 7) % 7 + 1;
}

void INTERVAL_OFFSET(int& jul, int& itime, int intl, int iflag, int& iofset) {
    int j = 0, t = 0;
    NORMALIZE_DAY_MINUTES(jul, itime, j, t);
    int off = -1;
    bool placed = false;
    int y = 0, m = 0, d = 0;
    DAYNUM_TO_YMD(j, y, m, d);
    if (intl >= 1 && intl <= 1440) {
        off = t % intl;
        placed = true;
    } else if (intl == CAL::ONE_WEEK) {
        off = (DAY_OF_WEEK(j) - 1) * 1440 + t;
        // The last minute of Saturday closes the week and counts as offset 0, as t % intl does for
        // shorter intervals.
        if (off == CAL::ONE_WEEK) off = 0;
        placed = true;
    } else if (intl > 1440) {
        int y1 = 0, m1 = 0, d1 = 0;
        DAYNUM_TO_YMD(j + 1, y1, m1, d1);
        if (d1 == 1 && t == 1440) {
            off = 0;
            placed = true;
        } else if (intl == CAL::TRI_MONTH) {
            const int e = (d == 30 || d == 31) ? 9 : d;
            off = (e % 10 - 1) * 1440 + t;
            placed = true;
        } else if (intl == CAL::SEMI_MONTH) {
            const int e = (d == 30 || d == 31) ? 14 : d;
            off = (e % 15 - 1) * 1440 + t;
            placed = true;
        } else if (intl == CAL::ONE_MONTH) {
            off = (d - 1) * 1440 + t;
            // Day 31 would pass the nominal 30-day month, so it is counted back from its end:
            // minute 600 of the 31st gives 43200 - 840 = 42360.
            if (off > CAL::ONE_MONTH) off = CAL::ONE_MONTH - (1440 - t);
            placed = true;
        }
        // Tested apart from the chain above, whose month-end case has already set 0 for a yearly
        // interval too. For 31 January at 1440 this replaces it with 44640.
        if (intl == CAL::ONE_YEAR) {
            off = (t == 1440 && m1 == 1 && d1 == 1) ? 0 : (j - YMD_TO_DAYNUM(y, 1, 1)) * 1440 + t;
            placed = true;
        }
    }
    if (!placed) {
        iofset = -1;
        return;
    }
    // Offset 0 means the time already stands on an interval's end, so it is not moved. With 60
    // minutes, minute 610 has offset 10 and moves to 660.
    if (iflag >= 1 && off != 0) {
        if (intl <= CAL::ONE_WEEK) {
            NORMALIZE_DAY_MINUTES(j, t + intl - off, jul, itime);
        } else {
            int end_day = d;
            if (intl == CAL::TRI_MONTH)
                end_day = d <= 10 ? 10 : (d <= 20 ? 20 : 31);
            else if (intl == CAL::SEMI_MONTH)
                end_day = d <= 15 ? 15 : 31;
            else
                end_day = 31;
            const int end_month = intl == CAL::ONE_YEAR ? 12 : m;
            // A day of 25 or more stands for the month's last day.
            jul = end_day >= 25 ? last_day_of_month(y, end_month)
                                : YMD_TO_DAYNUM(y, end_month, end_day);
            itime = 1440;
        }
        // The placing below starts from the end of the interval that holds the time.
        j = jul;
        t = itime;
    }
    if (iflag == 2 && iofset != 0) {
        if (iofset < 0 || iofset > intl) {
            iofset = -1;
            return;
        }
        int bd = 0, bt = 0;
        // Stepping back one interval from its end finds the start even where months differ in
        // length. With 60 minutes, end 660 and iofset 15, the result is minute 615.
        ADVANCE_BY_INTERVALS(intl, 0, -1, j, t, bd, bt);
        NORMALIZE_DAY_MINUTES(bd, bt + iofset, jul, itime);
        return;
    }
    // The offset returned was measured before any move to the interval's end; with iflag 2, iofset
    // is input and keeps its value.
    if (iflag != 2) iofset = off;
}

void IRREGULAR_BLOCK_START(int jul, int intl, int& iyear, int& imonth, int& iday, int& ibsize,
                           int ivers) {
    // Interval thresholds (minutes) of the block sizes.
    constexpr int BLOCK_LIMITS[5] = {15, 60, 1440, 10080, 525600};
    // File versions from this number on keep 15 to 59 minute series in monthly blocks.
    constexpr int MONTH_BLOCK_VERSION = 7300;
    DAYNUM_TO_YMD(jul, iyear, imonth, iday);
    if (intl < BLOCK_LIMITS[0]) {
        ibsize = 1;
    } else if (intl < BLOCK_LIMITS[1]) {
        ibsize = 1;
        if (ivers >= MONTH_BLOCK_VERSION) {
            iday = 1;
            ibsize = 2;
        }
    } else if (intl < BLOCK_LIMITS[2]) {
        iday = 1;
        ibsize = 2;
    } else if (intl < BLOCK_LIMITS[3]) {
        imonth = 1;
        iday = 1;
        ibsize = 3;
    } else if (intl < BLOCK_LIMITS[4]) {
        // Rounds down to the decade, so 1987 gives 1980; the century case below gives 1900.
        iyear -= iyear % 10;
        imonth = 1;
        iday = 1;
        ibsize = 4;
    } else {
        iyear -= iyear % 100;
        imonth = 1;
        iday = 1;
        ibsize = 5;
    }
}

// Steps the date arguments, not the incoming jul, which is overwritten. Sizes 2 to 5 leave the day
// of the month as it is, so the date should already be a block's first day. An unknown size leaves
// the date and still sets jul.
void ADVANCE_BLOCK(int ibsize, int& jul, int& iyear, int& imonth, int& iday) {
    const int s = ibsize < 0 ? -1 : 1;
    switch (ibsize < 0 ? -ibsize : ibsize) {
    case 1:
        jul = YMD_TO_DAYNUM(iyear, imonth, iday) + s;
        DAYNUM_TO_YMD(jul, iyear, imonth, iday);
        return;
    case 2:
        imonth += s;
        carry_month(iyear, imonth);
        break;
    case 3:
        iyear += s;
        break;
    case 4:
        iyear += 10 * s;
        break;
    case 5:
        iyear += 100 * s;
        break;
    default:
        break;
    }
    jul = YMD_TO_DAYNUM(iyear, imonth, iday);
}
