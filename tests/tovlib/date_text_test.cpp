/*
 * Checks the conversions between dates or times and their texts, in both directions, and the
 * free-form parser that reads a start and an end from one line. The fixture holds the clock at 15
 * March 2006, 10:30:05.2, so results that depend on today, such as a date without a year or the
 * letter T, stay constant. Results come back through reference arguments that may also carry
 * defaults in, so the tests set them before each call and check whether they were replaced or
 * kept.
 */
#include "tov_test_helpers.hpp"
#include "tovlib/calendar.hpp"
#include "tovlib/date_text.hpp"

#include <chrono>
#include <string>

using tovtest::FixedClock;

namespace {

int day_of(int y, int m, int d) {
    return YMD_TO_DAYNUM(y, m, d);
}

// The 20 characters leave room for the longest text checked here, the 17 of "September 5, 2006",
// so no style is cut short. n and status go back to the caller unchanged.
std::string styled(int y, int m, int d, int style, int& n, int& status) {
    Text<20> t;
    YMD_TO_DATE_TEXT(y, m, d, style, t, n, status);
    return std::string(t.trimmed());
}

} // namespace

using DateText = FixedClock;

TEST_F(DateText, EveryStyle) {
    // Each style is tried on day 15 and day 5, because only a one-digit day shows whether it is
    // padded: style 4 gives 05Mar2006, style 5 gives 5Mar2006. Adding 100 to a style gives
    // capitals, as 4 and 104 show.
    struct Case {
        int style;
        const char* mar15;
        const char* mar5;
    } cases[] = {
        {-1, "3/15/6", "3/5/6"},
        {-3, "3/15/6", "3/5/6"},
        {-10, "3/15/6", "3/5/6"},
        {-2, "3-15-6", "3-5-6"},
        {-11, "03/15/06", "03/05/06"},
        {-13, "03/15/06", "03/05/06"},
        {-12, "03-15-06", "03-05-06"},
        {0, "March 15, 2006", "March 5, 2006"},
        {1, "Mar 15, 2006", "Mar 5, 2006"},
        {2, "15 March 2006", "5 March 2006"},
        {3, "March 2006", "March 2006"},
        {4, "15Mar2006", "05Mar2006"},
        {5, "15Mar2006", "5Mar2006"},
        {6, "Mar2006", "Mar2006"},
        {7, "15 Mar 2006", "05 Mar 2006"},
        {8, "15 Mar 2006", "5 Mar 2006"},
        {9, "Mar 2006", "Mar 2006"},
        {14, "15Mar06", "05Mar06"},
        {104, "15MAR2006", "05MAR2006"},
        {114, "15MAR06", "05MAR06"},
        {117, "15 MAR 06", "05 MAR 06"},
        {100, "MARCH 15, 2006", "MARCH 5, 2006"},
    };
    for (const Case& c : cases) {
        int n = 0, status = -9;
        EXPECT_EQ(styled(2006, 3, 15, c.style, n, status), c.mar15) << c.style;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(n, static_cast<int>(std::string(c.mar15).size())) << c.style;
        EXPECT_EQ(styled(2006, 3, 5, c.style, n, status), c.mar5) << c.style;
    }
    int n = 0, status = 0;
    EXPECT_EQ(styled(2006, 5, 5, 0, n, status), "May 5, 2006");
    EXPECT_EQ(styled(2006, 9, 5, 1, n, status), "Sep 5, 2006");
    EXPECT_EQ(styled(2006, 9, 5, 0, n, status), "September 5, 2006");
    EXPECT_EQ(n, 17);
    // Year 6 is taken as 2006, while 150 is used as it stands and padded to four digits.
    EXPECT_EQ(styled(6, 3, 15, 4, n, status), "15Mar2006") << "year window";
    EXPECT_EQ(styled(6, 3, 15, -11, n, status), "03/15/06");
    EXPECT_EQ(styled(150, 3, 15, 4, n, status), "15Mar0150");
}

TEST_F(DateText, InvalidDatesAndShortTexts) {
    Text<12> t("unchanged");
    int n = 77, status = 0;
    // Each date breaks a single limit, and neither the text nor the length may change when the
    // date is refused.
    for (auto [y, m, d] : {std::tuple{2006, 13, 1},
                           {2006, 0, 1},
                           {2006, 1, 32},
                           {2006, 1, 0},
                           {10000, 1, 1},
                           {-1, 1, 1}}) {
        YMD_TO_DATE_TEXT(y, m, d, 104, t, n, status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(t, "unchanged");
        EXPECT_EQ(n, 77);
    }
    Text<7> seven;
    YMD_TO_DATE_TEXT(2006, 3, 15, 104, seven, n, status);
    EXPECT_EQ(seven, "15MAR20");
    // The length counts the characters that fitted, not the nine of the full date.
    EXPECT_EQ(n, 7);
    // A numeric style writes only its characters and keeps the rest of the text.
    Text<12> keep("ABCDEFGHIJKL");
    YMD_TO_DATE_TEXT(2006, 3, 15, -1, keep, n, status);
    EXPECT_EQ(keep, "3/15/6GHIJKL");
    EXPECT_EQ(n, 6);
    // The undefined day leaves the text as it was.
    Text<12> u("same");
    DAYNUM_TO_DATE_TEXT(CAL::UNDEFINED_DAY, 104, u, n);
    EXPECT_EQ(u, "same");
    DAYNUM_TO_DATE_TEXT(38790, 104, u, n);
    EXPECT_EQ(u, "15MAR2006");
}

TEST_F(DateText, ReadsAndRejects) {
    // A missing year comes from the clock and a missing day becomes 1. Two-digit years fall in
    // either century: 06 is 2006 and 99 is 1999. 2/30/2006 is accepted here, so success does not
    // prove that the day exists in that month.
    struct Case {
        const char* text;
        int y, m, d;
    } good[] = {{"3/15/2006", 2006, 3, 15},     {"03-15-06", 2006, 3, 15},
                {"3/15", 2006, 3, 15},          {"15MAR2006", 2006, 3, 15},
                {"15 March 2006", 2006, 3, 15}, {"March 15, 2006", 2006, 3, 15},
                {"mar 15 2006", 2006, 3, 15},   {"15MAR06", 2006, 3, 15},
                {"MAR2006", 2006, 3, 1},        {"15MAR", 2006, 3, 15},
                {"2/30/2006", 2006, 2, 30},     {"15MAR\t2006", 2006, 3, 15},
                {"01JAN1917", 1917, 1, 1},      {"1dec99", 1999, 12, 1}};
    for (const Case& c : good) {
        int y = 0, m = 0, d = 0, status = -9;
        DATE_TEXT_TO_YMD(c.text, y, m, d, status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_TRUE(y == c.y && m == c.m && d == c.d)
            << c.text << " gave " << y << "-" << m << "-" << d;
    }
    const char* bad[] = {"2006-03-15",  "20060315",   "15MAR6",     "155MAR2006",
                         "15 XYZ 2006", "31/31/2006", "15",         "/3/2006",
                         "3//2006",     "12345MAR",   "15MAR20061", "0/15/2006"};
    for (const char* text : bad) {
        int y = 0, m = 0, d = 0, status = 0;
        DATE_TEXT_TO_YMD(text, y, m, d, status);
        EXPECT_EQ(status, -1) << text;
        int day = 0;
        // The day-number form must refuse the same texts and report the undefined day.
        DATE_TEXT_TO_DAYNUM(text, day, status);
        EXPECT_EQ(day, CAL::UNDEFINED_DAY) << text;
    }
    int y, m, d, status = 0;
    DATE_TEXT_TO_YMD(std::string(41, '1'), y, m, d, status);
    EXPECT_EQ(status, -1) << "more than 40 characters";
}

TEST_F(DateText, Style104RoundTripsEveryDay) {
    using namespace std::chrono;
    // The range starts at year 100 because a smaller year such as 6 would be read as 2006, and
    // ends at 9999 because year 10000 is refused.
    for (sys_days s = sys_days(100y / 1 / 1); s <= sys_days(9999y / 12 / 31); s += days(1)) {
        const year_month_day ymd(s);
        const int day =
            day_of(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
        Text<12> t;
        int n = 0, status = 0, back = 0;
        DAYNUM_TO_DATE_TEXT(day, 104, t, n);
        DATE_TEXT_TO_DAYNUM(t.view(), back, status);
        ASSERT_EQ(status, 0) << t.view();
        ASSERT_EQ(back, day) << t.view();
    }
}

TEST_F(DateText, TimeTexts) {
    // The last two digits are minutes and the two before them hours, whatever separates them: 930
    // is 9 * 60 + 30 = 570. Only the last four digits count, so 12:30:45 is read as 3045, giving
    // 30 * 60 + 45 = 1845. Minutes above 59 are accepted: 12:75 is 720 + 75.
    struct {
        const char* text;
        int minutes;
    } reads[] = {{"1200", 720},  {"12:00", 720}, {"12.00", 720},     {"930", 570},  {"5", 5},
                 {"2400", 1440}, {"12:75", 795}, {"12:30:45", 1845}, {"0000", 0},   {"12a0", -1},
                 {"    ", -1},   {"", -1},       {"12;00", 720},     {" 0130 ", 90}};
    for (auto r : reads) EXPECT_EQ(TIME_TEXT_TO_MINUTES(r.text), r.minutes) << r.text;
    Text<4> t;
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(0, t), 0);
    EXPECT_EQ(t, "0000");
    // The return value is the clock reading as a number, so 90 minutes gives 130 for 0130.
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(90, t), 130);
    EXPECT_EQ(t, "0130");
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(1440, t), 2400);
    EXPECT_EQ(t, "2400");
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(1441, t), -1);
    EXPECT_EQ(t, "****");
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(-1, t), -1);
    // A text shorter than four characters is left alone, yet the number is still returned.
    Text<3> three("abc");
    EXPECT_EQ(MINUTES_TO_TIME_TEXT(1440, three), 2400);
    EXPECT_EQ(three, "abc");
}

TEST_F(DateText, ClockTexts) {
    Text<10> date, time;
    CURRENT_DATE_TIME_TEXT(date, time);
    EXPECT_EQ(date, "15MAR06");
    EXPECT_EQ(time, "10:30:05");
    Text<9> d9;
    CURRENT_DATE_TEXT(d9);
    EXPECT_EQ(d9, "15 MAR 06");
    // The spaced date needs nine characters and the time eight; one fewer gives asterisks instead
    // of a cut text.
    Text<8> d8;
    CURRENT_DATE_TEXT(d8);
    EXPECT_EQ(d8, "********");
    Text<7> t7;
    CURRENT_TIME_TEXT(t7);
    EXPECT_EQ(t7, "*******");
    int y = 0, doy = 0, tenths = 0;
    CURRENT_YEAR_DAY_TIME(y, doy, tenths);
    EXPECT_EQ(y, 2006);
    EXPECT_EQ(doy, 31 + 28 + 15);
    // Tenths of a second since midnight: 360000 + 18000 + 50 + 2 = 378052.
    EXPECT_EQ(tenths, 10 * 36000 + 30 * 600 + 5 * 10 + 2);
    int day = 0, minutes = 0;
    CURRENT_DAYNUM_MINUTES(day, minutes);
    EXPECT_EQ(day, 38790);
    EXPECT_EQ(minutes, 630);
}

TEST_F(DateText, FreeFormExamples) {
    const int mar15 = day_of(2006, 3, 15), mar20 = day_of(2006, 3, 20);
    // T takes the clock's date and time, while D takes its date but keeps the minutes passed in,
    // with -1 becoming 1. An offset joined to a date moves that date: T-6H is 630 - 360 = 270. A
    // lone offset after T moves the end: T -6H is 1440 - 360 = 1080. With two offsets the first
    // moves the start and the second the end, so +2H carries 1440 past midnight to 120 on the next
    // day.
    struct Case {
        const char* text;
        int m1_in; // first minutes passed in
        int d1, m1, d2, m2;
    } cases[] = {
        {"15MAR2006 1200", 0, mar15, 720, mar20, 1440},
        {"15MAR2006 1200 20MAR2006 2400", 0, mar15, 720, mar20, 1440},
        {"T", 0, mar15, 630, mar20, 1440},
        {"T-1D", 0, mar15 - 1, 630, mar20, 1440},
        {"T 1200", 0, mar15, 720, mar20, 1440},
        {"D", 555, mar15, 555, mar20, 1440},
        {"D", -1, mar15, 1, mar20, 1440},
        {"01MAR2006 0100 S+2D", 0, day_of(2006, 3, 1), 60, day_of(2006, 3, 3), 60},
        {"E-1D", 0, day_of(2006, 3, 19), 1440, mar20, 1440},
        {"T-6H", 0, mar15, 270, mar20, 1440},
        {"T -6H", 0, mar15, 630, mar20, 1080},
        {"t-1d", 0, mar15 - 1, 630, mar20, 1440},
        {"1DEC2006", 0, day_of(2006, 12, 1), 0, mar20, 1440},
        {"15MAR2006 20MAR2006 0100", 0, mar15, 60, mar20, 1440},
        {"15MAR2006 0100 20MAR2006 0200", 0, mar15, 60, mar20, 120},
        {"T -1D +2H", 0, mar15 - 1, 630, mar20 + 1, 120},
        {"15MAR2006,1200", 0, mar15, 720, mar20, 1440},
        {"T-1M", 0, day_of(2006, 2, 15), 630, mar20, 1440},
        {"T+1Y", 0, day_of(2007, 3, 15), 630, mar20, 1440},
        {"15MAR2006 123456", 0, mar15, 34 * 60 + 56, mar20, 1440},
    };
    for (const Case& c : cases) {
        // The end is set to 20 March at 2400, which must survive when the text gives none; the
        // start day 100 must be replaced in every case.
        int d1 = 100, m1 = c.m1_in, d2 = mar20, m2 = 1440, status = -9;
        const std::string text = c.text;
        DATE_TIME_PARSE(text, 1, static_cast<int>(text.size()), d1, m1, d2, m2, status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(d1, c.d1) << c.text;
        EXPECT_EQ(m1, c.m1) << c.text;
        EXPECT_EQ(d2, c.d2) << c.text;
        EXPECT_EQ(m2, c.m2) << c.text;
    }
}

TEST_F(DateText, FreeFormFailuresAndPositions) {
    const char* failing[] = {"DEC2006", "15XYZ2006 5X", "1MAR2006 2MAR2006 3MAR2006", "T E",
                             "12a0",    "T 5Q",         "17CHARACTERS-LONG",          "+1.5D",
                             ""};
    for (const char* text : failing) {
        int d1 = 1, m1 = 1, d2 = 2, m2 = 2, status = 0;
        const std::string s = text;
        DATE_TIME_PARSE(s, 1, static_cast<int>(s.size()), d1, m1, d2, m2, status);
        EXPECT_EQ(status, -1) << text;
        // A failure wipes all four results, including the valid values passed in, so a caller
        // cannot go on using its defaults.
        EXPECT_TRUE(d1 == CAL::UNDEFINED_DAY && d2 == CAL::UNDEFINED_DAY && m1 == -1 && m2 == -1)
            << text;
    }
    // E alone needs a second date.
    int d1 = 1, m1 = 1, d2 = 0, m2 = 2, status = 0;
    DATE_TIME_PARSE("E", 1, 1, d1, m1, d2, m2, status);
    EXPECT_EQ(status, -1);
    // Only the characters from the first position on, for the given length, are read; the
    // second minutes default to 1440 when -1 is passed.
    d1 = 0, m1 = 0, d2 = 0, m2 = -1;
    // Position 5 and length 14 cover exactly "15MAR2006 0100"; reading any of the x or y
    // characters would spoil the fields.
    DATE_TIME_PARSE("xxxx15MAR2006 0100yyyy", 5, 14, d1, m1, d2, m2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d1, day_of(2006, 3, 15));
    EXPECT_EQ(m1, 60);
    EXPECT_EQ(m2, 1440);
    // Eleven fields: only the first ten are read, so the eleventh does not fail the parse.
    d1 = 0, m1 = 0, d2 = 0, m2 = 0;
    DATE_TIME_PARSE("T +1H +1H +1H +1H +1H +1H +1H +1H +1H XX", 1, 40, d1, m1, d2, m2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m1, 630 + 60) << "an offset in field 2 of more than two fields moves the first";
    // Fields 3 to 10 are the other eight offsets, which add up on the end: 8 * 60 = 480.
    EXPECT_EQ(m2, 8 * 60);
}
