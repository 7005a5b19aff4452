/*
 * Dates and times are converted between integers and text in both directions, and free-form window
 * expressions become two pairs of day number and minutes. YMD_TO_DATE_TEXT does the writing for
 * the day-number and clock functions, and DATE_TEXT_TO_YMD the reading for DATE_TEXT_TO_DAYNUM.
 * DATE_TIME_PARSE sits on top: it splits a line into fields and hands them to the date reader, the
 * time reader or the calendar stepping. These three report failure in status, not in a return
 * value.
 */
#include "tovlib/date_text.hpp"

#include "platform/clock.hpp"
#include "tovlib/calendar.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view MONTH_ABBREVIATIONS = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr std::string_view DIGITS = "0123456789";

// An integer right-aligned in w columns (Iw), or with leading zeros (Iw.w); stars when it
// does not fit.
std::string int_field(int v, int w, bool zeros) {
    char buf[32];
    std::snprintf(buf, sizeof buf, zeros ? "%0*d" : "%*d", w, v);
    std::string s(buf);
    // A negative number is refused with zeros even when it fits: -5 in two columns prints as "-5"
    // but comes back as "**".
    if (static_cast<int>(s.size()) > w || (zeros && v < 0)) return std::string(w, '*');
    return s;
}

std::string abbreviation(int month) {
    return std::string(MONTH_NAMES[static_cast<std::size_t>(month - 1)].substr(0, 3));
}

} // namespace

int YMD_TO_DATE_TEXT(int year, int month, int day, int style, TextRef text, int& nchars,
                     int& status) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999) {
        status = -1;
        return 0;
    }
    status = 0;
    if (style < 0) {
        const char sep = (style == -2 || style == -12) ? '-' : '/';
        const int yy = year > 100 ? year % 100 : year;
        const bool zeros = style < -10;
        // Short numbers are padded with blanks and COPY_NONBLANK then closes the gaps: 15 March
        // 2006 in style -1 is first " 3/15/ 6", then 3/15/6. Styles below -10 have zeros in those
        // columns instead.
        const std::string s = int_field(month, 2, zeros) + sep + int_field(day, 2, zeros) + sep +
                              int_field(yy, 2, zeros);
        COPY_NONBLANK(s, text, nchars);
        return 0;
    }
    int s = style;
    // The style is taken apart from the top: 117 means upper case and leaves 17, which is 10 or
    // more and so gives a two-digit year, and 17 mod 10 picks form 7.
    const bool upper = s >= 100;
    if (upper) s -= 100;
    int y = year;
    // Without this step the styles with a four-digit year would write year 6 as 0006.
    if (y < 100) YEAR_WINDOW(y);
    const std::string ytext = s < 10 ? int_field(y, 4, true) : int_field(y % 100, 2, true);
    const std::string full(MONTH_NAMES[static_cast<std::size_t>(month - 1)]);
    const std::string abbr = abbreviation(month);
    const std::string d = std::to_string(day);
    const std::string d2 = int_field(day, 2, true);
    std::string w;
    switch (s % 10) {
    case 0:
        w = full + " " + d + ", " + ytext;
        break;
    case 1:
        w = abbr + " " + d + ", " + ytext;
        break;
    case 2:
        w = d + " " + full + " " + ytext;
        break;
    case 3:
        w = full + " " + ytext;
        break;
    case 4:
        w = d2 + abbr + ytext;
        break;
    case 5:
        w = d + abbr + ytext;
        break;
    case 6:
        w = abbr + ytext;
        break;
    case 7:
        w = d2 + " " + abbr + " " + ytext;
        break;
    case 8:
        w = d + " " + abbr + " " + ytext;
        break;
    default:
        w = abbr + " " + ytext;
        break;
    }
    // The longest form, such as "September 15, 2006", takes 18 characters; a longer form would
    // need a larger work text.
    Text<20> work(w);
    if (upper) UPPER_CASE(work);
    nchars = std::min(TRIMMED_LENGTH(work.view()), text.len());
    text.assign(work.view());
    return 0;
}

// When DAYNUM_TO_YMD reports a failure, text and nchars stay as the caller left them; the result
// is 0 in either case.
int DAYNUM_TO_DATE_TEXT(int daynum, int style, TextRef text, int& nchars) {
    int y = 0, m = 0, d = 0, status = 0;
    if (DAYNUM_TO_YMD(daynum, y, m, d) != 0) return 0;
    YMD_TO_DATE_TEXT(y, m, d, style, text, nchars, status);
    return 0;
}

// A slash or hyphen decides the layout: with one, month, day and year follow in digits; without
// one, the month is a name and the digits at the end are the year. A failed read may already have
// overwritten year, month or day, so they count only when status is 0.
int DATE_TEXT_TO_YMD(std::string_view text, int& year, int& month, int& day, int& status) {
    status = -1;
    int n = TRIMMED_LENGTH(text);
    if (n < 3 || n > 40) return 0;
    Text<40> work(text.substr(0, static_cast<std::size_t>(n)));
    for (auto& c : work.c)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    // Control characters turned into blanks may now stand at the end, so the length is measured
    // again.
    n = TRIMMED_LENGTH(work.view());
    UPPER_CASE(work);
    const std::string_view w = work.view();
    int st = 0, setpos = 0;
    const int k = FIND_SUBSTRING(w, 1, n, "/-", 1, 2, setpos);
    if (k > 0) {
        if (k == 1) return 0;
        month = TEXT_TO_INTEGER(w, 1, k - 1, st);
        if (st != 0 || month < 1 || month > 12) return 0;
        // Without a second separator k2 is set one past the end, which keeps the day length right:
        // 3/15 has n = 4, k = 2, k2 = 5 and a day of 5 - 2 - 1 = 2 characters. The clock then
        // supplies the year.
        int k2 = n - k > 0 ? FIND_SUBSTRING(w, k + 1, n - k, "/-", 1, 2, setpos) : 0;
        if (k2 == 0) k2 = n + 1;
        day = TEXT_TO_INTEGER(w, k + 1, k2 - k - 1, st);
        if (st != 0 || day < 1 || day > 31) return 0;
        if (k2 >= n) {
            int doy = 0, tenths = 0;
            CURRENT_YEAR_DAY_TIME(year, doy, tenths);
        } else {
            year = TEXT_TO_INTEGER(w, k2 + 1, n - k2, st);
            if (st != 0) return 0;
            if (n - k2 == 2) YEAR_WINDOW(year);
        }
        status = 0;
        return 0;
    }
    // The backward search stops at the last character that is not a digit: 15MAR2006 has n = 9, i
    // = 5 and ny = 4. Digits at the end are taken as the year, so MARCH 15 gives the first of
    // March with 15 as its year.
    const int i = FIND_CHAR_NOT_IN_SET(w, n, -n, DIGITS, 1, 10);
    const int ny = n - i;
    int rest_length = n;
    if (ny == 0) {
        int doy = 0, tenths = 0;
        CURRENT_YEAR_DAY_TIME(year, doy, tenths);
    } else {
        if (ny > 4 || i == 0 || ny == 1) return 0;
        year = TEXT_TO_INTEGER(w, i + 1, ny, st);
        if (st != 0) return 0;
        if (ny < 4) YEAR_WINDOW(year);
        rest_length = i;
    }
    std::string rest(w.substr(0, static_cast<std::size_t>(rest_length)));
    month = 0;
    for (int m = 1; m <= 12 && month == 0; ++m)
        if (rest.find(MONTH_ABBREVIATIONS.substr(static_cast<std::size_t>(3 * (m - 1)), 3)) !=
            std::string::npos)
            month = m;
    if (month == 0) return 0;
    // With all but the digits blanked, "MARCH 15, " leaves only 15. Measuring from the first digit
    // to the last also refuses two separate numbers such as "1 5". No digits at all means the
    // first of the month.
    for (auto& c : rest)
        if (c < '0' || c > '9') c = ' ';
    int first = 0, last = 0;
    NONBLANK_BOUNDS(rest, first, last);
    if (first == 0) {
        day = 1;
    } else {
        if (last - first + 1 > 2) return 0;
        day = TEXT_TO_INTEGER(rest, first, last - first + 1, st);
        if (st != 0 || day < 1 || day > 31) return 0;
    }
    status = 0;
    return 0;
}

int DATE_TEXT_TO_DAYNUM(std::string_view text, int& daynum, int& status) {
    int y = 0, m = 0, d = 0;
    DATE_TEXT_TO_YMD(text, y, m, d, status);
    daynum = status == 0 ? YMD_TO_DAYNUM(y, m, d) : CAL::UNDEFINED_DAY;
    return 0;
}

// 1440 is allowed and gives 2400, the end of the day, while 0 gives 0000. For 90 minutes the
// result is 130 and the text "0130". A text under four characters is left alone, but the number is
// still returned.
int MINUTES_TO_TIME_TEXT(int minutes, TextRef text) {
    if (minutes < 0 || minutes > 1440) {
        FILL_CHARACTERS(text, "*");
        return -1;
    }
    const int h = minutes / 60;
    const int m = minutes - 60 * h;
    if (text.len() >= 4) text.assign(int_field(h, 2, true) + int_field(m, 2, true));
    return 100 * h + m;
}

int TIME_TEXT_TO_MINUTES(std::string_view text) {
    const int last = TRIMMED_LENGTH(text);
    if (last == 0) return -1;
    // The digits from the right, hhmm; anything above ";" (a letter) spoils the text, other
    // characters (blank, colon, period, hyphen) separate.
    char work[4] = {' ', ' ', ' ', ' '};
    // The columns fill from the right: "1:30" becomes " 130", which is 60 * 1 + 30 = 90. Digits
    // beyond the fourth are dropped, but the scan goes on so that a letter further left still
    // refuses the text.
    int pos = 4;
    for (int p = last; p >= 1; --p) {
        const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(p - 1)]);
        if (c >= '0' && c <= '9') {
            if (pos >= 1) work[--pos] = static_cast<char>(c);
        } else if (c > 59) {
            return -1;
        }
    }
    auto two = [&](int from) {
        int v = 0;
        for (int i = from; i < from + 2; ++i)
            if (work[i] != ' ') v = v * 10 + (work[i] - '0');
        return v;
    };
    return 60 * two(0) + two(2);
}

int CURRENT_TIME_TEXT(TextRef text) {
    if (text.len() < 8) {
        FILL_CHARACTERS(text, "*");
        return 0;
    }
    const plat::LocalTime now = plat::now_local();
    text.assign(int_field(now.hour, 2, true) + ":" + int_field(now.minute, 2, true) + ":" +
                int_field(now.second, 2, true));
    return 0;
}

int CURRENT_DATE_TEXT(TextRef text) {
    if (text.len() < 9) {
        FILL_CHARACTERS(text, "*");
        return 0;
    }
    const plat::LocalTime now = plat::now_local();
    int n = 0, status = 0;
    YMD_TO_DATE_TEXT(now.year, now.month, now.day, 117, text, n, status);
    if (status != 0) FILL_CHARACTERS(text, "*");
    return 0;
}

int CURRENT_DATE_TIME_TEXT(TextRef date_text, TextRef time_text) {
    date_text.fill(' ');
    time_text.fill(' ');
    CURRENT_TIME_TEXT(time_text);
    // CURRENT_DATE_TEXT puts stars in a text under nine characters, so the date is made here
    // first; without its blanks it needs only seven.
    Text<10> work;
    CURRENT_DATE_TEXT(work);
    int n = 0;
    COPY_NONBLANK(work.view(), date_text, n);
    return 0;
}

int CURRENT_YEAR_DAY_TIME(int& year, int& day_of_year, int& time_tenths) {
    const plat::LocalTime now = plat::now_local();
    year = now.year;
    // The 1 makes January 1 day 1; February 1 is 31 + 1 = 32.
    day_of_year = YMD_TO_DAYNUM(now.year, now.month, now.day) - YMD_TO_DAYNUM(now.year, 1, 1) + 1;
    time_tenths = now.hour * 36000 + now.minute * 600 + now.second * 10 + now.millisecond / 100;
    return 0;
}

int CURRENT_DAYNUM_MINUTES(int& daynum, int& minutes) {
    // One clock reading serves both values, so they belong to the same moment even around
    // midnight.
    const plat::LocalTime now = plat::now_local();
    daynum = YMD_TO_DAYNUM(now.year, now.month, now.day);
    minutes = now.hour * 60 + now.minute;
    return 0;
}

// Each field loses its keyword letter, if it has one, and the rest is tried as a date, a time and
// an offset, in that order. The flags record what is already set and so steer the next value. In
// "01MAR2006 0100 S+2D" the first time is 1 March at minute 60, S copies it, and +2D moves the
// copy to 3 March. A day the line does not give keeps the caller's value.
void DATE_TIME_PARSE(std::string_view line, int first, int length, int& day1, int& minutes1,
                     int& day2, int& minutes2, int& status) {
    constexpr int MAX_FIELDS = 10;
    constexpr int MAX_FIELD_LENGTH = 16;
    constexpr std::string_view KEYWORDS = "DTBSE";
    constexpr std::string_view UNITS = "YMDH";
    // Steps of the offset units in minutes: a calendar year, a calendar month (inside the
    // monthly band of the calendar stepping), a day and an hour.
    constexpr int UNIT_MINUTES[4] = {525600, 42300, 1440, 60};
    constexpr std::string_view TIME_CHARACTERS = "1234567890: ";

    auto fail = [&] {
        status = -1;
        day1 = day2 = CAL::UNDEFINED_DAY;
        minutes1 = minutes2 = -1;
    };
    status = 0;
    if (length <= 0 || first < 1 || first > static_cast<int>(line.size())) return fail();
    Text<80> work(
        line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(length)));
    UPPER_CASE(work);
    // A time of -1 on entry means none is known; these defaults make two bare dates span whole
    // days.
    if (minutes1 == -1) minutes1 = 1;
    if (minutes2 == -1) minutes2 = 1440;

    int nfields = 0;
    Vec1<int> starts(MAX_FIELDS), ends(MAX_FIELDS), lengths(MAX_FIELDS);
    SPLIT_FIELDS(work.view(), MAX_FIELDS, nfields, starts, ends, lengths);
    if (nfields == 0) return fail();

    // This runs at most twice, since only an E in front of other fields asks for a repeat. For
    // "E-6H T" the first pass sets the second time to now; the second pass copies it to the first
    // and goes back six hours.
    for (;;) {
        bool repeat = false;
        bool first_date = false, first_time = false, second_date = false, current_used = false;
        for (int i = 1; i <= nfields; ++i) {
            if (lengths(i) == 0) continue;
            if (lengths(i) > MAX_FIELD_LENGTH) return fail();
            Text<MAX_FIELD_LENGTH> f(work.view().substr(static_cast<std::size_t>(starts(i) - 1),
                                                        static_cast<std::size_t>(lengths(i))));
            bool to_first = i == 1 || (i == 2 && nfields > 2);
            const char key = f.at1(1);
            if (KEYWORDS.find(key) != std::string_view::npos) {
                if (key == 'T') {
                    current_used = true;
                    if (i == 1) {
                        CURRENT_DAYNUM_MINUTES(day1, minutes1);
                        first_date = first_time = true;
                    } else {
                        CURRENT_DAYNUM_MINUTES(day2, minutes2);
                        second_date = true;
                    }
                } else if (key == 'D') {
                    current_used = true;
                    int today = 0, now_minutes = 0;
                    CURRENT_DAYNUM_MINUTES(today, now_minutes);
                    if (!first_date) {
                        day1 = today;
                        first_date = true;
                    } else {
                        day2 = today;
                        second_date = true;
                    }
                } else if (key == 'B' || key == 'S') {
                    day2 = day1;
                    minutes2 = minutes1;
                    second_date = true;
                    // In the second of three or more fields an offset would otherwise move the
                    // first time, not the copy just made.
                    to_first = false;
                } else {
                    if (i > 1) return fail();
                    if (nfields == 1) {
                        if (day2 <= 0) return fail();
                        day1 = day2;
                        minutes1 = minutes2;
                        first_date = first_time = true;
                    } else {
                        repeat = true;
                        continue;
                    }
                }
                f = f.view().substr(1);
                if (f.blank()) continue;
            }
            // A hyphen does not mark a date here, as it also opens offsets such as -6H; 03-15-06
            // is therefore refused in these expressions.
            bool is_date = f.view().find('/') != std::string_view::npos;
            for (int m = 0; m < 12 && !is_date; ++m)
                is_date = f.view().find(MONTH_ABBREVIATIONS.substr(static_cast<std::size_t>(3 * m),
                                                                   3)) != std::string_view::npos;
            if (is_date) {
                int day = 0, st = 0;
                DATE_TEXT_TO_DAYNUM(f.view(), day, st);
                if (st != 0) return fail();
                if (!first_date) {
                    day1 = day;
                    first_date = true;
                } else if (second_date) {
                    return fail();
                } else {
                    day2 = day;
                    second_date = true;
                }
            } else if (FIND_CHAR_NOT_IN_SET(f.view(), 1, 5, TIME_CHARACTERS, 1,
                                            static_cast<int>(TIME_CHARACTERS.size())) == 0) {
                const int minutes = TIME_TEXT_TO_MINUTES(f.view());
                if (minutes < 0) return fail();
                if (!first_time) {
                    minutes1 = minutes;
                    first_time = true;
                } else if (current_used && i == 2) {
                    // T has already set the first time, yet a time right after it still belongs to
                    // the first date: "T 0600" replaces the current minutes by 360.
                    minutes1 = minutes;
                } else {
                    minutes2 = minutes;
                }
            } else {
                // The last character is the unit and the rest a signed count: -6H gives n = -6 in
                // steps of 60 minutes.
                const int last = TRIMMED_LENGTH(f.view());
                const std::size_t unit = UNITS.find(f.at1(static_cast<std::size_t>(last)));
                if (unit == std::string_view::npos) return fail();
                int st = 0;
                const int n = TEXT_TO_INTEGER(f.view(), 1, last - 1, st);
                if (st != 0) return fail();
                int& day = to_first ? day1 : day2;
                int& minutes = to_first ? minutes1 : minutes2;
                ADVANCE_BY_INTERVALS(UNIT_MINUTES[unit], 0, n, day, minutes, day, minutes);
            }
        }
        if (!repeat) return;
        // The E field alone once more: the first date and time become a copy of the second as
        // the other fields left it, and an offset in the E field moves them.
        nfields = 1;
    }
}
