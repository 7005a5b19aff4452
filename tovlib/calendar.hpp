// The calendar of the whole system: day numbers, the two-digit-year window, stepping a date
// and time by intervals (fixed minutes, calendar months and years, semi-monthly and
// tri-monthly periods), normal form of a time of day, seconds of a date and time, and the
// block dates and interval offsets of stored time series.
//
// A date is a day number: day 1 is 1 January 1900 (Gregorian calendar for all years), day 0
// is 31 December 1899. A time of day is minutes past midnight; in normal form it lies in
// 1..1440, the end of a day being minute 1440 of that day. "Today" comes from
// platform/clock.hpp, so tests fix it.
#pragma once

#include <string_view>

namespace CAL {
// The day number of no date.
inline constexpr int UNDEFINED_DAY = -777777;
// Interval lengths in minutes that step by the calendar.
inline constexpr int TRI_MONTH = 14400;
inline constexpr int SEMI_MONTH = 21600;
inline constexpr int ONE_WEEK = 10080;
inline constexpr int ONE_MONTH = 43200;
inline constexpr int ONE_YEAR = 525600;
} // namespace CAL

// The day number of a date, or -777777. A month of 13..24 or -11..0 is carried once into the
// next or previous year; the day is not checked against the month; a year below 100 is placed
// in the window around the current year.
int YMD_TO_DAYNUM(int year, int month, int day);
// The date of a day number; 0, or -1 for a day beyond the years -32767 .. 32767 (which has no
// date here: the outputs are then unchanged).
int DAYNUM_TO_YMD(int daynum, int& year, int& month, int& day);
// A year of 100 or less becomes the year of its century within current year - 90 .. + 10.
int YEAR_WINDOW(int& year);
// Moves (day, minutes) by count intervals; unit_flag 1 gives the interval in days, anything
// else in minutes. The outputs may be the inputs.
int ADVANCE_BY_INTERVALS(int interval, int unit_flag, int count, int day, int minutes, int& day_out,
                         int& minutes_out);
// The same instant with the minutes in 1..1440 (midnight is 1440 of the day before).
int NORMALIZE_DAY_MINUTES(int day, int minutes, int& day_out, int& minutes_out);
// Seconds of a date text and a time text: day number x 86400 + minutes x 60. A text that does
// not read ends the program with a message.
double DATE_TIME_SECONDS(std::string_view date_text, std::string_view time_text);
// Whole steps (nearest, truncated toward zero after adding 0.5) from the first date and time to
// the second. A step that is not positive ends the program with a message.
void INTERVALS_BETWEEN(double step_seconds, std::string_view date1, std::string_view time1,
                       std::string_view date2, std::string_view time2, int& count);

// Day of the week 1..7 of a day number (1 for the days 7, 14, ... ).
int DAY_OF_WEEK(int daynum);
// NORMALIZE_DAY_MINUTES under the name the block-date routines use.
inline void NORMALIZE_DAY_TIME(int jul, int itime, int& juln, int& itimen) {
    NORMALIZE_DAY_MINUTES(jul, itime, juln, itimen);
}
// Minutes by which (jul, itime) lies past the start of its standard interval intl; with
// iflag 1 moves the time to the end of that interval; with iflag 2 places the time iofset
// minutes after the start of the interval. iofset -1: an interval that cannot be placed.
void INTERVAL_OFFSET(int& jul, int& itime, int intl, int iflag, int& iofset);
// First day and size code (1 day, 2 month, 3 year, 4 decade, 5 century) of the block of an
// irregular series of interval intl that holds day jul; ivers is the file's version number.
void IRREGULAR_BLOCK_START(int jul, int intl, int& iyear, int& imonth, int& iday, int& ibsize,
                           int ivers);
// Steps the date to the first day of the next block of size |ibsize| (back when negative) and
// gives its day number.
void ADVANCE_BLOCK(int ibsize, int& jul, int& iyear, int& imonth, int& iday);
