// Date and time texts: writing a date in a numbered style, reading the date texts users and
// files give, time texts hhmm, the clock's date and time, and the free-form date and time
// expressions of time windows ("T-1D", "01MAR2006 0100 S+2D").
//
// Styles of YMD_TO_DATE_TEXT: negative styles are numeric (-1: 3/15/6, -2: 3-15-6, -11:
// 03/15/06, -12: 03-15-06); positive styles name the month, K = style mod 10 choosing the form
// (0 March 15, 2006; 1 Mar 15, 2006; 2 15 March 2006; 3 March 2006; 4 15Mar2006; 5 15Mar2006
// without a leading zero; 6 Mar2006; 7 15 Mar 2006; 8 the same without a leading zero;
// 9 Mar 2006), styles 10 and up write two year digits, styles 100 and up are upper case
// (104: 15MAR2006, 114: 15MAR06, 117: 15 MAR 06).
#pragma once

#include "tovlib/text_utils.hpp"

#include <string_view>

// Status 0, or -1 (text and count unchanged) for a month outside 1..12, a day outside 1..31 or
// a year outside 0..9999.
int YMD_TO_DATE_TEXT(int year, int month, int day, int style, TextRef text, int& nchars,
                     int& status);
int DAYNUM_TO_DATE_TEXT(int daynum, int style, TextRef text, int& nchars);
// Reads 3/15/2006, 03-15-06, 3/15, 15MAR2006, 15 March 2006, March 15, 2006, 15MAR06,
// MAR2006, 15MAR ...; status 0 or -1.
int DATE_TEXT_TO_YMD(std::string_view text, int& year, int& month, int& day, int& status);
// The day number of a date text; -777777 with status -1 when it does not read.
int DATE_TEXT_TO_DAYNUM(std::string_view text, int& daynum, int& status);
// hhmm of the minutes as an integer and, into a text of 4 or more characters, as a text;
// -1 and a text of stars for minutes outside 0..1440.
int MINUTES_TO_TIME_TEXT(int minutes, TextRef text);
// Minutes past midnight of a time text (its last four digits, hhmm); -1 when it does not read.
int TIME_TEXT_TO_MINUTES(std::string_view text);
// The clock: hh:mm:ss; the date as in style 117 (15 MAR 06); both, the date without blanks
// (15MAR06); year, day of the year and tenths of a second since midnight; day number and
// minutes past midnight.
int CURRENT_TIME_TEXT(TextRef text);
int CURRENT_DATE_TEXT(TextRef text);
int CURRENT_DATE_TIME_TEXT(TextRef date_text, TextRef time_text);
int CURRENT_YEAR_DAY_TIME(int& year, int& day_of_year, int& time_tenths);
int CURRENT_DAYNUM_MINUTES(int& daynum, int& minutes);

// Reads characters first..first+length-1 of the line: one or two dates and times, keywords
// T (now), D (today), B and S (second from first), E (first from second) and offsets such as
// -6H, +2D, 1M, -1Y. The four date and time arguments are in and out; status 0, or -1 with
// both days -777777 and both minutes -1.
void DATE_TIME_PARSE(std::string_view line, int first, int length, int& day1, int& minutes1,
                     int& day2, int& minutes2, int& status);
