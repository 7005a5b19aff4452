/*
 * Stores regular time series through the library and checks the resulting files with a separate
 * reader, TovReader, so an error shared by the library's store and read paths cannot hide. Most
 * tests describe a store in a Store, pass it to store(), close the table and decode blocks with
 * block_of() under a pathname from block_path(). Expected block dates and positions are worked out
 * from the C++ calendar types and not by the library. ZSET settings outlast a table, so a test
 * that changes one sets it back before it ends.
 */
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using testing::HasSubstr;
using tovtest::Record;
using tovtest::SeriesBlock;
using tovtest::TovReader;

namespace {

// Day numbers: day 1 is 1 January 1900.
const sys_days DAY_ZERO = sys_days(1899y / December / 31);
// The count is taken from 31 December 1899, so 1 January 1900 gives 1 and 1 January 2006 gives
// 38717.
int daynum(const year_month_day& d) {
    return static_cast<int>((sys_days(d) - DAY_ZERO).count());
}
// Gives the form used in D parts and starting dates, such as 01JAN2006. The month number indexes
// the table after subtracting 1, so the date must have a valid month.
std::string date_text(const year_month_day& d) {
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char s[16];
    std::snprintf(s, sizeof s, "%02u%s%04d", static_cast<unsigned>(d.day()),
                  months[static_cast<unsigned>(d.month()) - 1], static_cast<int>(d.year()));
    return s;
}

// The arguments of one ZSRTSX call, with defaults so that a test names only the fields it is
// about. Designated initializers need the fields in the order declared here.
struct Store {
    std::string path = {}, date = {}, time = {};
    std::vector<float> values = {};
    std::vector<double> dvalues = {}; // 8-byte values when not empty
    // An empty list means that the store passes no flags at all, which is different from flags of
    // 0: it decides the layout of a new block.
    std::vector<std::int32_t> flags = {};
    std::string units = "CFS", type = "INST-VAL";
    std::vector<std::int32_t> uhead = {};
    // With the default of -1 an existing block keeps its user header; a count of 0 or more goes
    // with the words in uhead.
    int nuhead = -1;
    // Plans used here are 0 to replace, 1 to fill missing values, 2 for existing records only and
    // 4 to skip missing new values. With icomp at 0 a compressed block keeps its scheme, while -1
    // stores it plain.
    int iplan = 0, icomp = 0;
    float base = 0.0f;
    bool base_given = false, two_bytes = false;
    int nprec = 0;
};

// Passes s to the library, captures the messages and returns the status. s is a copy because the
// user header goes in as a writable span, and callers reuse their vectors. The status starts at
// 99, which no test expects, so a store that sets none is noticed.
int store(Ifltab& t, Store s, std::string* messages = nullptr) {
    int istat = 99;
    // The presence of 8-byte values selects the double form, and values is then not counted. With
    // both lists empty n is 0, which is how the status test asks for a store of nothing.
    const bool eight = !s.dvalues.empty();
    const int n = static_cast<int>(eight ? s.dvalues.size() : s.values.size());
    const std::string out = tovtest::stderr_of([&] {
        ZSRTSX(t, s.path, s.date, s.time, n, eight,
               Span1<const float>(s.values.data(), static_cast<long>(s.values.size())),
               Span1<const double>(s.dvalues.data(), static_cast<long>(s.dvalues.size())),
               Span1<const std::int32_t>(s.flags.data(), static_cast<long>(s.flags.size())),
               !s.flags.empty(), s.units, s.type,
               Span1<std::int32_t>(s.uhead.data(), static_cast<long>(s.uhead.size())), s.nuhead,
               s.iplan, s.icomp, s.base, s.base_given, s.two_bytes, s.nprec, istat);
    });
    if (messages) *messages = out;
    return istat;
}

// Reads one block straight from the file through TovReader. A missing record is reported as a
// failure with its pathname and gives an empty block, so the test goes on unless it asserts the
// size before indexing.
SeriesBlock block_of(const std::string& file, const std::string& path) {
    TovReader r(file);
    Record rec;
    SeriesBlock b;
    if (!r.record(path, rec)) {
        ADD_FAILURE() << "no record " << path;
        return b;
    }
    std::string why;
    EXPECT_TRUE(tovtest::decode_block(rec, b, &why)) << path << ": " << why;
    return b;
}

// Steps of 1 keep neighbouring values distinct and exact as floats, so results can be compared
// without a tolerance.
std::vector<float> ramp(int n, float start = 1.0f) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(start + static_cast<float>(i));
    return v;
}

class Series : public tovtest::TovFile {};

// The D part is empty because the store fills in the first day of each block; block_path() puts
// that date in for the check.
const std::string HOURLY = "/A/B/FLOW//1HOUR/F/";
std::string block_path(const std::string& series, const std::string& d) {
    // The series pathname with its D part (the fourth part) replaced.
    std::string p = series;
    std::size_t slash = 0;
    // The search starts behind the leading slash and stops at the slash before the D part. In
    // /A/B/FLOW//1HOUR/F/ it finds indexes 2, 4 and 9, and next becomes 10, so the date goes
    // between the two adjacent slashes.
    for (int k = 0; k < 3; ++k) slash = p.find('/', slash + 1);
    const std::size_t next = p.find('/', slash + 1);
    return p.substr(0, slash + 1) + d + p.substr(next);
}

} // namespace

TEST_F(Series, HourlyValuesFillTheJanuaryBlockAndThe745thOpensFebruary) {
    Ifltab t;
    ASSERT_EQ(open(t, "hourly"), 0);
    const auto v = ramp(744);
    // 744 hours from 01:00 on 1 January end at 24:00 on 31 January, so the values fill the block
    // exactly.
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = v}), 0);
    close(t);
    const std::string jan = block_path(HOURLY, "01JAN2006");
    SeriesBlock b = block_of(file("hourly"), jan);
    EXPECT_EQ(b.values, std::vector<double>(v.begin(), v.end()));
    TovReader r(file("hourly"));
    Record rec;
    ASSERT_TRUE(r.record(jan, rec));
    // The length and type are kept both in the information block and in the catalog entry, and the
    // two have to agree.
    EXPECT_EQ(rec.info.logical, 744);
    EXPECT_EQ(rec.entry.logical, 744);
    EXPECT_EQ(rec.info.type, 100);
    EXPECT_EQ(rec.entry.type, 100);
    EXPECT_EQ(rec.info.data_length, 744);
    EXPECT_EQ(b.units, "CFS     ");
    EXPECT_EQ(b.type, "INST-VAL");
    EXPECT_EQ(b.zone, -1);
    EXPECT_EQ(b.offset, 0);
    // The 744th value stands at midnight between the months and counts as January, so no February
    // block may come into being.
    EXPECT_FALSE(r.record(block_path(HOURLY, "01FEB2006"), rec));

    ASSERT_EQ(open(t, "hourly2"), 0);
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = ramp(745)}),
              0);
    close(t);
    b = block_of(file("hourly2"), block_path(HOURLY, "01FEB2006"));
    ASSERT_EQ(b.values.size(), 672u) << "28 days of February 2006";
    EXPECT_EQ(b.values[0], 745.0);
    // Positions that got no value hold -901, the mark for missing data that the other tests rely
    // on too.
    for (std::size_t k = 1; k < b.values.size(); ++k) ASSERT_EQ(b.values[k], -901.0);
}

TEST_F(Series, MidnightBelongsToTheDayBeforeAndOffsetsAreKept) {
    struct {
        // Midnight at the start of 2 January is the end of 1 January: position 1 for days, 24 for
        // hours. 2400 on 2 January is position 48. 0730 lies in the hour that ends at 08:00,
        // position 24 + 8 = 32, and the 30 minutes into that hour become the offset.
        const char *interval, *time, *block;
        std::size_t position; // of the first value
        int offset;
    } cases[] = {{"1DAY", "0000", "01JAN2006", 1, 0},
                 {"1HOUR", "0000", "01JAN2006", 24, 0},
                 {"1HOUR", "2400", "01JAN2006", 48, 0},
                 {"1HOUR", "0730", "01JAN2006", 32, 30}};
    int n = 0;
    for (const auto& c : cases) {
        Ifltab t;
        const std::string name = "mid" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        const std::string series = std::string("/A/B/FLOW//") + c.interval + "/F/";
        ASSERT_EQ(
            store(t, {.path = series, .date = "02JAN2006", .time = c.time, .values = {7.5f, 8.5f}}),
            0);
        close(t);
        const SeriesBlock b = block_of(file(name), block_path(series, c.block));
        ASSERT_GE(b.values.size(), c.position + 1);
        EXPECT_EQ(b.values[c.position - 1], 7.5) << c.interval << " " << c.time;
        EXPECT_EQ(b.values[c.position], 8.5);
        // The daily case starts at position 1 and has no position before it to look at.
        if (c.position >= 2) {
            EXPECT_EQ(b.values[c.position - 2], -901.0);
        }
        EXPECT_EQ(b.offset, c.offset);
    }
}

TEST_F(Series, BlockSizesOfEveryInterval) {
    // One value at 15 March 2006 24:00; the block that holds it and its number of positions by
    // the calendar.
    const year_month_day march15{2006y, March, 15d};
    auto minutes_between = [](year_month_day a, year_month_day b) {
        return static_cast<int>((sys_days(b) - sys_days(a)).count()) * 1440;
    };
    // Weekly blocks are measured from a day number divisible by 7: day 36525, 1 January 2000, goes
    // back to 36519.
    auto weekly_start = [](year_month_day d) {
        const int dn = daynum(d);
        return dn - dn % 7; // the day divisible by 7 on or before
    };
    struct Case {
        const char* name;
        int minutes;
        // Only the 15 and 30 minute intervals are tried with other versions: at 7299 their block
        // is a day, from 7300 on a month.
        int version; // file version number the store sees
        year_month_day first, next;
        // For intervals of fixed length the count follows from the block's dates: 15 minutes in
        // March give 31 x 1440 / 15 = 2976. Weekly and calendar intervals state their count.
        int k; // 0: (next - first) in minutes / interval
    };
    // The weekly count is (40173 - 36519) / 7 = 522, between the week starts before 2000 and
    // before 2010. Ten years hold 360 thirds, 240 halves and 120 whole months, and the yearly
    // block spans a century.
    const Case cases[] = {
        {"1MIN", 1, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"2MIN", 2, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"3MIN", 3, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"4MIN", 4, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"5MIN", 5, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"6MIN", 6, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"10MIN", 10, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"12MIN", 12, 7769, march15, year_month_day{2006y, March, 16d}, 0},
        {"15MIN", 15, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"20MIN", 20, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"30MIN", 30, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"15MIN", 15, 7299, march15, year_month_day{2006y, March, 16d}, 0},
        {"30MIN", 30, 7299, march15, year_month_day{2006y, March, 16d}, 0},
        {"15MIN", 15, 7300, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"1HOUR", 60, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"2HOUR", 120, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"3HOUR", 180, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"4HOUR", 240, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"6HOUR", 360, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"8HOUR", 480, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d}, 0},
        {"12HOUR", 720, 7769, year_month_day{2006y, March, 1d}, year_month_day{2006y, April, 1d},
         0},
        {"1DAY", 1440, 7769, year_month_day{2006y, January, 1d}, year_month_day{2007y, January, 1d},
         0},
        {"1WEEK", 10080, 7769, year_month_day{2000y, January, 1d},
         year_month_day{2010y, January, 1d},
         (weekly_start(year_month_day{2010y, January, 1d}) -
          weekly_start(year_month_day{2000y, January, 1d})) /
             7},
        {"TRI-MONTH", 14400, 7769, year_month_day{2000y, January, 1d},
         year_month_day{2010y, January, 1d}, 360},
        {"SEMI-MONTH", 21600, 7769, year_month_day{2000y, January, 1d},
         year_month_day{2010y, January, 1d}, 240},
        {"1MON", 43200, 7769, year_month_day{2000y, January, 1d},
         year_month_day{2010y, January, 1d}, 120},
        {"1YEAR", 525600, 7769, year_month_day{2000y, January, 1d},
         year_month_day{2100y, January, 1d}, 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        Ifltab t;
        const std::string name = "size" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        // The version is changed in the open table, after the open and before the store, since the
        // store chooses the block length from that word.
        t(IFT::VERSION_NUMBER) = c.version;
        const std::string series = std::string("/A/B/C//") + c.name + "/F/";
        // 24:00 on the 15th belongs to the 15th, so the blocks of one day are dated 15 March and
        // not 16 March.
        ASSERT_EQ(store(t, {.path = series, .date = "15MAR2006", .time = "2400", .values = {1.0f}}),
                  0)
            << c.name;
        close(t);
        const int k = c.k != 0 ? c.k : minutes_between(c.first, c.next) / c.minutes;
        TovReader r(file(name));
        Record rec;
        ASSERT_TRUE(r.record(block_path(series, date_text(c.first)), rec))
            << c.name << " version " << c.version << " block " << date_text(c.first);
        EXPECT_EQ(rec.info.logical, k) << c.name << " version " << c.version;
        EXPECT_EQ(static_cast<int>(rec.data.size()), k);
        // A single entry shows that one value makes one block and none for the next period.
        EXPECT_EQ(r.all_entries().size(), 1u);
    }
    // Leap years.
    struct {
        // 2004 has 366 days and a February of 29 x 24 = 696 hours; February 2006 has 672.
        const char *name, *date, *block;
        int k;
    } leap[] = {{"1DAY", "01MAR2004", "01JAN2004", 366},
                {"1HOUR", "10FEB2004", "01FEB2004", 696},
                {"1HOUR", "10FEB2006", "01FEB2006", 672}};
    for (const auto& c : leap) {
        Ifltab t;
        // n goes on from the loop above, which keeps the file names of this test distinct.
        const std::string name = "leap" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        const std::string series = std::string("/A/B/C//") + c.name + "/F/";
        ASSERT_EQ(store(t, {.path = series, .date = c.date, .time = "1200", .values = {1.0f}}), 0);
        close(t);
        EXPECT_EQ(block_of(file(name), block_path(series, c.block)).values.size(),
                  static_cast<std::size_t>(c.k))
            << c.date;
    }
}

namespace {

// Where the value at the end of an interval stands: its block's first day and its position,
// by the calendar, for series of whole minutes (and weeks).
struct Place {
    // The date text that block_path() puts into the D part.
    std::string block;
    // Counts from 1, so the value is found at index position - 1.
    long position;
};

// Works out block and position of the value that stands at the end of an interval, for comparison
// with the file. Intervals below 15 minutes have blocks of a day, below a day of a month, below a
// week of a year, and weeks of ten years. It covers the current layout only, not the one of older
// file versions.
Place minute_place(sys_time<minutes> at, int interval) {
    // A value at 24:00 belongs to the day that ends there.
    const year_month_day day{floor<days>(at - minutes(1))};
    year_month_day first = day;
    if (interval >= 15 && interval < 1440) first = day.year() / day.month() / 1d;
    if (interval >= 1440 && interval < 10080) first = day.year() / January / 1d;
    long origin = daynum(first);
    // The block is dated 1 January of the decade, but positions count from the week start on or
    // before it. For 2000 that is day 36519, so the week that ends with 1 January 2000 has
    // position 1.
    if (interval == 10080) {
        first = year{static_cast<int>(day.year()) / 10 * 10} / January / 1d;
        origin = daynum(first) - daynum(first) % 7;
    }
    // For an hourly value at 00:00 on 1 January 2006 the block starts on 1 December, the offset is
    // 31 x 1440 = 44640 minutes, and the position is 744, the last one in December.
    const long offset = (at - (DAY_ZERO + days(origin))).count();
    return {date_text(first), offset / interval};
}

} // namespace

TEST_F(Series, SeriesAcrossBlocksAndYearsComeBackUnchanged) {
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // The starts and counts make the series cross block boundaries, among them a year's end, 29
    // February 2004 and, for the 800 weeks, the decades starting in 2000 and 2010.
    struct {
        const char* name;
        int minutes;
        year_month_day start;
        int count;
    } cases[] = {
        {"15MIN", 15, {2005y, December, 30d}, 4000}, {"1HOUR", 60, {2005y, December, 1d}, 2000},
        {"6HOUR", 360, {2003y, November, 30d}, 900}, {"1DAY", 1440, {2003y, December, 1d}, 1000},
        {"1WEEK", 10080, {1998y, January, 3d}, 800}, {"5MIN", 5, {2004y, February, 28d}, 900}};
    int n = 0;
    for (const auto& c : cases) {
        for (bool eight : {false, true}) {
            Ifltab t;
            const std::string name = "across" + std::to_string(n++);
            ASSERT_EQ(open(t, name), 0);
            const std::string series = std::string("/RIVER/REACH/FLOW//") + c.name + "/RUN/";
            // The first value stands at the end of an interval: weekly values end on the days
            // before a day divisible by 7.
            sys_time<minutes> first = sys_days(c.start) + minutes(c.minutes);
            // The general start above would not fall on a week's end. For 3 January 1998, day
            // 35797, this gives the start of day 35798, which is 24:00 on 3 January.
            if (c.minutes == 10080) {
                const int dn = daynum(c.start);
                first = DAY_ZERO + days(dn - dn % 7 + 7);
            }
            // Taking off a minute before rounding down keeps midnight with the day that ends, so
            // first_minutes runs from 1 to 1440 and midnight is written as 2400, never 0000.
            const year_month_day first_day{floor<days>(first - minutes(1))};
            const int first_minutes = static_cast<int>((first - sys_days(first_day)).count());
            char time[16];
            std::snprintf(time, sizeof time, "%02d%02d", first_minutes / 60, first_minutes % 60);
            Store s{.path = series, .date = date_text(first_day), .time = time};
            for (int i = 0; i < c.count; ++i) {
                const float x =
                    static_cast<float>(std::uniform_real_distribution<double>(-50, 5000)(rng));
                // The small addition lies below the resolution of a 4-byte float, which is about
                // 0.0005 near 5000, so doubles narrowed on the way would not compare equal.
                if (eight)
                    s.dvalues.push_back(x + 1.0e-9 * i);
                else
                    s.values.push_back(x);
            }
            ASSERT_EQ(store(t, s), 0) << c.name;
            close(t);
            TovReader r(file(name));
            std::map<std::string, SeriesBlock> blocks;
            for (int i = 0; i < c.count; ++i) {
                const Place p =
                    minute_place(first + minutes(static_cast<long>(c.minutes) * i), c.minutes);
                // A block is read and decoded once and then kept, since hundreds of values can
                // share it.
                auto it = blocks.find(p.block);
                if (it == blocks.end())
                    it = blocks.emplace(p.block, block_of(file(name), block_path(series, p.block)))
                             .first;
                const auto& values = it->second.values;
                // The position is checked before it is used as an index, so a block of the wrong
                // size ends the test with a message and not with a read outside the vector.
                ASSERT_TRUE(p.position >= 1 && p.position <= static_cast<long>(values.size()))
                    << c.name << " value " << i << " in " << p.block;
                const double expected = eight ? s.dvalues[static_cast<std::size_t>(i)]
                                              : s.values[static_cast<std::size_t>(i)];
                ASSERT_EQ(values[static_cast<std::size_t>(p.position - 1)], expected)
                    << c.name << " value " << i << " in " << p.block;
            }
            // Every record is one of those blocks, and nothing else was stored in them.
            EXPECT_EQ(r.all_entries().size(), blocks.size()) << c.name;
            // The values are at least -50, so none can be mistaken for the missing mark, and
            // counting what is not -901 finds values written to a wrong place as well.
            std::size_t stored = 0;
            for (const auto& [d, b] : blocks)
                for (double v : b.values)
                    if (v != -901.0) ++stored;
            EXPECT_EQ(stored, static_cast<std::size_t>(c.count)) << c.name;
        }
    }
}

TEST_F(Series, CalendarIntervalsPlaceValuesAtPeriodEnds) {
    // Month ends from November 1995 for 200 months; year ends from 1995 for 120 years;
    // tri-monthly ends (10th, 20th, month end) and semi-monthly ends (15th, month end).
    auto last_day = [](year y, month m) { return year_month_day_last{y / m / last}.day(); };
    // dates lists the period ends in storing order, and place gives the expected block and
    // position of one of them. The functions capture local lambdas by reference and are called
    // only within this test.
    struct Case {
        const char* name;
        std::function<std::vector<year_month_day>()> dates;
        std::function<Place(year_month_day)> place;
    };
    // Integer division cuts off the last digit of the year: 1995 gives 1990, the year in the
    // block's date.
    auto decade = [](year_month_day d) { return static_cast<int>(d.year()) / 10 * 10; };
    const Case cases[] = {
        {"1MON",
         [&] {
             std::vector<year_month_day> v;
             // The 200 months from November 1995 run into 2012 and so touch three decade blocks.
             year_month ym = 1995y / November;
             for (int i = 0; i < 200; ++i, ym += months(1))
                 v.push_back(ym.year() / ym.month() / last_day(ym.year(), ym.month()));
             return v;
         },
         [&](year_month_day d) {
             // November 1995 is position 5 x 12 + 11 = 71 of the block dated 01JAN1990.
             const int y0 = decade(d);
             return Place{date_text(year{y0} / January / 1d),
                          (static_cast<int>(d.year()) - y0) * 12 +
                              static_cast<int>(static_cast<unsigned>(d.month()))};
         }},
        {"1YEAR",
         [&] {
             std::vector<year_month_day> v;
             for (int y = 1995; y < 2115; ++y) v.push_back(year{y} / December / 31d);
             return v;
         },
         [&](year_month_day d) {
             // Yearly blocks span a century and start with its first year: 1999 is position 100 of
             // the block for 1900, and 2000 is position 1 of the next.
             const int c0 = static_cast<int>(d.year()) / 100 * 100;
             return Place{date_text(year{c0} / January / 1d), static_cast<int>(d.year()) - c0 + 1};
         }},
        {"TRI-MONTH",
         [&] {
             std::vector<year_month_day> v;
             // The 40 months run from March 2008 to June 2011 and cross into the next decade.
             year_month ym = 2008y / March;
             for (int i = 0; i < 40; ++i, ym += months(1)) {
                 v.push_back(ym.year() / ym.month() / 10d);
                 v.push_back(ym.year() / ym.month() / 20d);
                 v.push_back(ym.year() / ym.month() / last_day(ym.year(), ym.month()));
             }
             return v;
         },
         [&](year_month_day d) {
             const int y0 = decade(d);
             const unsigned day = static_cast<unsigned>(d.day());
             // dates yields only the 10th, the 20th and the month's last day, so anything else is
             // the last third. 10 March 2008 is position 8 x 36 + 2 x 3 + 1 = 295.
             const int k = day == 10 ? 1 : day == 20 ? 2 : 3;
             return Place{date_text(year{y0} / January / 1d),
                          (static_cast<int>(d.year()) - y0) * 36 +
                              (static_cast<int>(static_cast<unsigned>(d.month())) - 1) * 3 + k};
         }},
        {"SEMI-MONTH",
         [&] {
             std::vector<year_month_day> v;
             year_month ym = 2009y / February;
             for (int i = 0; i < 30; ++i, ym += months(1)) {
                 v.push_back(ym.year() / ym.month() / 15d);
                 v.push_back(ym.year() / ym.month() / last_day(ym.year(), ym.month()));
             }
             return v;
         },
         [&](year_month_day d) {
             const int y0 = decade(d);
             // Only the 15th and the month's last day occur. 15 February 2009 is position 9 x 24 +
             // 1 x 2 + 1 = 219.
             const int k = static_cast<unsigned>(d.day()) == 15 ? 1 : 2;
             return Place{date_text(year{y0} / January / 1d),
                          (static_cast<int>(d.year()) - y0) * 24 +
                              (static_cast<int>(static_cast<unsigned>(d.month())) - 1) * 2 + k};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto dates = c.dates();
        Ifltab t;
        const std::string name = "cal" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        const std::string series = std::string("/A/B/STAGE//") + c.name + "/F/";
        // The values rise by 1 from 100, so one stored a period too early or late does not match
        // its date.
        const auto v = ramp(static_cast<int>(dates.size()), 100.0f);
        // Only the first period end is given. The library has to find the later ones itself,
        // through months of unequal length.
        ASSERT_EQ(
            store(t, {.path = series, .date = date_text(dates[0]), .time = "2400", .values = v}),
            0);
        close(t);
        std::map<std::string, SeriesBlock> blocks;
        for (std::size_t i = 0; i < dates.size(); ++i) {
            const Place p = c.place(dates[i]);
            auto it = blocks.find(p.block);
            if (it == blocks.end())
                it = blocks.emplace(p.block, block_of(file(name), block_path(series, p.block)))
                         .first;
            ASSERT_LE(p.position, static_cast<long>(it->second.values.size())) << c.name;
            ASSERT_EQ(it->second.values[static_cast<std::size_t>(p.position - 1)], v[i])
                << c.name << " " << date_text(dates[i]);
        }
    }
}

TEST_F(Series, MergesFollowTheWritePlan) {
    // Stored values, new values, and what each plan leaves.
    const std::vector<float> stored = {5.0f,    -901.0f, -905.0f, -910.0f,
                                       -900.0f, -911.0f, 7.0f,    -899.0f};
    // The pairs test the limits from both sides. Under plan 4 the new -909.9 leaves the stored
    // -911 alone, while -900, -910 and the -911 that meets 7 are stored, as they do not lie
    // strictly inside the range.
    const std::vector<float> fresh = {1.0f,    -901.0f, 3.0f,    -900.0f,
                                      -910.0f, -909.9f, -911.0f, 8.0f};
    struct {
        int iplan;
        std::vector<float> result;
    } cases[] = {
        {0, fresh},
        // Only stored values from -910 to -900 (both included) are filled.
        {1, {5.0f, -901.0f, 3.0f, -900.0f, -910.0f, -911.0f, 7.0f, -899.0f}},
        // New values strictly between -910 and -900 are not stored.
        {4, {1.0f, -901.0f, 3.0f, -900.0f, -910.0f, -911.0f, -911.0f, 8.0f}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Ifltab t;
        const std::string name = "merge" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        // The block starts out with the values to merge into; the second store uses the same date
        // and time, so the two lists meet position by position.
        ASSERT_EQ(store(t, {.path = HOURLY, .date = "10JAN2006", .time = "0100", .values = stored}),
                  0);
        ASSERT_EQ(store(t, {.path = HOURLY,
                            .date = "10JAN2006",
                            .time = "0100",
                            .values = fresh,
                            .iplan = c.iplan}),
                  0);
        close(t);
        const SeriesBlock b = block_of(file(name), block_path(HOURLY, "01JAN2006"));
        // 01:00 on 10 January is index 9 x 24 = 216 of the January block.
        for (std::size_t i = 0; i < fresh.size(); ++i)
            EXPECT_EQ(b.values[9 * 24 + i], c.result[i]) << "plan " << c.iplan << " value " << i;
        // The positions on both sides of the eight values must still be missing, so the merge did
        // not reach past its window.
        EXPECT_EQ(b.values[9 * 24 - 1], -901.0);
        EXPECT_EQ(b.values[9 * 24 + fresh.size()], -901.0);
    }
}

TEST_F(Series, AnInPlaceUpdateChangesOnlyTheWordsItTouches) {
    Ifltab t;
    ASSERT_EQ(open(t, "inplace"), 0);
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = ramp(744)}),
              0);
    // With a second series stored afterwards the first block is no longer the latest one written
    // when it is updated.
    ASSERT_EQ(store(t, {.path = "/A/B/STAGE//1HOUR/F/",
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = ramp(744)}),
              0);
    close(t);
    // Reads the whole file anew on each call. The table is closed before both calls, so what is
    // compared is the state on disk.
    auto bytes = [&] {
        std::ifstream in(file("inplace"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();
    const std::vector<float> ten(10, -3.25f);
    ASSERT_EQ(open(t, "inplace"), 0);
    // 10:00 on 5 January is index 4 x 24 + 9 = 105, position 106; the ten values end at position
    // 115.
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "05JAN2006", .time = "1000", .values = ten}), 0);
    close(t);
    const std::string after = bytes();
    // The sizes must be equal for the loop below too, which uses the length of one copy to index
    // both.
    ASSERT_EQ(before.size(), after.size()) << "the record stayed where it was";
    TovReader r(file("inplace"));
    Record rec;
    ASSERT_TRUE(r.record(block_path(HOURLY, "01JAN2006"), rec));
    // The data words of positions 106..115 and the write count of the information block.
    std::set<long> expected;
    // data_address is the address of the block's first value, so index 105 is added to reach the
    // first changed word.
    for (int k = 0; k < 10; ++k) expected.insert(rec.info.data_address + 4 * 24 + 9 + k);
    // The pathname takes whole words of four characters, rounded up: 28 characters make (28 - 1) /
    // 4 + 1 = 7. The write count lies at a fixed distance behind it, so its address depends on
    // this number.
    const int nw = (static_cast<int>(rec.info.path.size()) - 1) / 4 + 1;
    expected.insert(rec.entry.info + nw + 9 - 1);
    std::set<long> changed;
    // Turns a byte offset into a word address: each 512 bytes of the file hold 127 addressable
    // words of 4 bytes, counted from 1. Byte 508 would be the 128th word, yet word 128 starts at
    // byte 512.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (before[i] != after[i])
            changed.insert(static_cast<long>(i / 512) * 127 + static_cast<long>(i % 512) / 4 + 1);
    EXPECT_EQ(changed, expected);
    // The count went from 1 to 2, which is the one change outside the data words.
    EXPECT_EQ(rec.info.version, 2);
    const SeriesBlock b = block_of(file("inplace"), block_path(HOURLY, "01JAN2006"));
    for (int k = 0; k < 744; ++k)
        EXPECT_EQ(b.values[static_cast<std::size_t>(k)], k >= 105 && k < 115 ? -3.25 : k + 1.0);

    // With the fill plan the block is read, merged and written whole: stored values that are
    // not missing stay.
    ASSERT_EQ(open(t, "inplace"), 0);
    // The new values start at 50 and the stored ones are -3.25, which is not in the missing range,
    // so nothing is to be filled.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "05JAN2006",
                        .time = "1000",
                        .values = ramp(10, 50.0f),
                        .iplan = 1}),
              0);
    close(t);
    EXPECT_EQ(block_of(file("inplace"), block_path(HOURLY, "01JAN2006")).values[105], -3.25);
}

TEST_F(Series, StatusesOfTheStore) {
    struct Case {
        const char* what;
        Store s;
        // Positive numbers are refusals. The one negative status means that the plan allowed no
        // write, which is not an error and prints no message here.
        int status;
        const char* message;
    };
    const std::vector<float> one = {1.0f};
    // Each case differs from a good store in one respect, so the status can be tied to it. The
    // time 2500 is reported with its 25 x 60 = 1500 minutes, and the length of 17 counts the
    // leading blank.
    const Case cases[] = {
        {"no values",
         {.path = HOURLY, .date = "01JAN2006", .time = "0100"},
         11,
         " *****TOV*** ZSRTS:  ERROR  - NUMBER OF VALUES TO STORE IS LESS THAN 1"},
        {"irregular E part",
         {.path = "/A/B/C//IR-MONTH/F/", .date = "01JAN2006", .time = "0100", .values = one},
         12,
         " *****TOV*** ZSRTS:  ERROR  - NON-STANDARD TIME INTERVAL"},
        {"unknown E part",
         {.path = "/A/B/C//1WEAK/F/", .date = "01JAN2006", .time = "0100", .values = one},
         12,
         " Interval: 1WEAK"},
        {"blank E part",
         {.path = "/A/B/C////F/", .date = "01JAN2006", .time = "0100", .values = one},
         12,
         "NON-STANDARD TIME INTERVAL"},
        {"date",
         {.path = HOURLY, .date = "32XYZ2006", .time = "0100", .values = one},
         15,
         " *****TOV*** ZSRTS:  ERROR  - ILLEGAL STARTING DATE SPECIFIED"},
        {"time",
         {.path = HOURLY, .date = "01JAN2006", .time = "2460", .values = one},
         15,
         " *****TOV*** ZSRTS:  ERROR  - ILLEGAL STARTING TIME SPECIFIED"},
        {"time beyond the day",
         {.path = HOURLY, .date = "01JAN2006", .time = "2500", .values = one},
         15,
         " Time: 2500       1500"},
        {"one character",
         {.path = "/", .date = "01JAN2006", .time = "0100", .values = one},
         24,
         " *****TOV*** ZSRTS:  ERROR  - ILLEGAL PATHNAME OR PATHAME LENGTH"},
        {"leading blank",
         {.path = " /A/B/C//1HOUR/F/", .date = "01JAN2006", .time = "0100", .values = one},
         24,
         " Length:    17"},
        {"five parts",
         {.path = "/A/B/C//1HOUR/", .date = "01JAN2006", .time = "0100", .values = one},
         24,
         "ILLEGAL PATHNAME"},
        {"8-byte time pattern",
         {.path = "/A/B/C/TS-X/1HOUR/F/", .date = "01JAN2006", .time = "0100", .dvalues = {1.0}},
         30,
         " -----TOV---ZSRTSX:  ERROR;  Unable to store time pattern data in double precision."},
        {"scheme 6",
         {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = one, .icomp = 6},
         51,
         " Setting:     6;  Min Allowed: 0,  Max: 5"},
        {"precision 7",
         {.path = HOURLY,
          .date = "01JAN2006",
          .time = "0100",
          .values = one,
          .icomp = 2,
          .nprec = 7},
         52,
         " Value:     7;  Min Allowed: -6,  Max: 6"},
        {"time pattern, existing records only",
         {.path = "/A/B/C/TS-X/1HOUR/F/",
          .date = "01JAN2006",
          .time = "0100",
          .values = one,
          .iplan = 2},
         -1,
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        Ifltab t;
        const std::string name = "status" + std::to_string(n++);
        ASSERT_EQ(open(t, name), 0);
        std::string messages;
        EXPECT_EQ(store(t, c.s, &messages), c.status) << c.what;
        // The empty text of the last case is contained in any output, so there only the status is
        // checked.
        EXPECT_THAT(messages, HasSubstr(c.message)) << c.what;
        close(t);
        // A refused store must leave no catalog entry behind, not even an empty block.
        if (c.status > 0) {
            EXPECT_TRUE(TovReader(file(name)).all_entries().empty()) << c.what;
        }
    }
}

TEST_F(Series, StatusesOfStoredBlocksThatCannotTakeTheValues) {
    Ifltab t;
    ASSERT_EQ(open(t, "conflict"), 0);
    // A block that keeps flags and values without them.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = {1.0f, 2.0f},
                        .flags = {5, 6}}),
              0);
    std::string messages;
    // Values without flags cannot go into a block of value and flag pairs. The reverse is allowed,
    // as the test of the layouts shows.
    EXPECT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0300", .values = {3.0f}},
                    &messages),
              TOVRTS::TYPE_CONFLICT);
    EXPECT_THAT(messages, HasSubstr(" *****TOV*** ZSRTS:  ERROR  - Attempting  to store\n"
                                    " a different type of data set than what already exists.\n"));
    // 8-byte values with flags into 4-byte values with flags.
    EXPECT_EQ(
        store(
            t,
            {.path = HOURLY, .date = "01JAN2006", .time = "0300", .dvalues = {3.0}, .flags = {1}}),
        TOVRTS::TYPE_CONFLICT);
    // A record of another kind under a block's pathname.
    std::string pd = block_path("/A/B/PD//1DAY/F/", "01JAN2006");
    const std::int32_t word = 0;
    int istat = 0;
    bool found = false;
    // Writes a record of type 200 by hand under the very pathname that the daily store will form
    // for its January block.
    ZWRITX(t, pd, static_cast<int>(pd.size()), nullptr, 0, nullptr, 0, nullptr, 0, &word, 1, 200, 0,
           istat, found);
    ASSERT_EQ(istat, 0);
    EXPECT_EQ(
        store(t,
              {.path = "/A/B/PD//1DAY/F/", .date = "01JAN2006", .time = "2400", .values = {1.0f}}),
        TOVRTS::TYPE_CONFLICT);
    // A stored block longer than the buffer reads: 8-byte values with flags of a 15-minute
    // month hold 3 x 2976 words.
    const std::string quarter = "/A/B/Q//15MIN/F/";
    // The first store succeeds because there is no old block to read in. The limit takes effect at
    // the second, which must read 3 x 2976 = 8928 words to merge into them.
    ASSERT_EQ(
        store(
            t,
            {.path = quarter, .date = "01JAN2006", .time = "0015", .dvalues = {1.0}, .flags = {1}}),
        0);
    EXPECT_EQ(
        store(
            t,
            {.path = quarter, .date = "01JAN2006", .time = "0030", .dvalues = {2.0}, .flags = {1}},
            &messages),
        TOVRTS::BLOCK_TOO_LARGE);
    EXPECT_THAT(messages, HasSubstr("Insufficent internal memory to store data"));
    close(t);
    const SeriesBlock b = block_of(file("conflict"), block_path(HOURLY, "01JAN2006"));
    // 03:00 is position 3, index 2, where both refused hourly stores aimed.
    EXPECT_EQ(b.values[2], -901.0) << "nothing written at the conflict";
    EXPECT_EQ(b.flags[0], 5);

    // A read-only file.
    ZSET("READ", "ON", 0);
    ASSERT_EQ(open(t, "conflict"), 0);
    // READ is turned off right after the open, yet the store is still refused: the access is fixed
    // for the table at the open, and later tests are not affected.
    ZSET("READ", "OFF", 0);
    EXPECT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = {1.0f}},
                    &messages),
              TOVRTS::READ_ONLY);
    EXPECT_THAT(messages, HasSubstr(" -----TOV---ZSRTSX:  ERROR;  File has Read Access Only\n"
                                    " Pathname: /A/B/FLOW//1HOUR/F/\n"));
    close(t);
}

TEST_F(Series, AStoredCompressedBlockThatCannotBeDecodedStopsTheStore) {
    Ifltab t;
    ASSERT_EQ(open(t, "damaged"), 0);
    // 744 equal values compress well, so the block is sure to have the compression header that is
    // changed below.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = std::vector<float>(744, 2.0f),
                        .icomp = 1}),
              0);
    close(t);
    Record rec;
    {
        TovReader r(file("damaged"));
        ASSERT_TRUE(r.record(block_path(HOURLY, "01JAN2006"), rec));
        // Makes sure that the block is stored compressed; otherwise the byte changed below would
        // not belong to a compression header.
        ASSERT_EQ(rec.info.series, 1);
    }
    // Byte 2 of the compression header is its format version.
    const long address = rec.info.chead_address;
    // The reverse of the address rule, with + 1 for the second byte: word 128 starts at byte 512,
    // so its second byte is at 513.
    const long offset = (address - 1) / 127 * 512 + (address - 1) % 127 * 4 + 1;
    {
        // Opening for both input and output keeps the file's contents, where output alone would
        // empty it. The braces close the stream, and so write the byte out, before the library
        // opens the file again.
        std::fstream f(file("damaged"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.put(static_cast<char>(17));
    }
    ASSERT_EQ(open(t, "damaged"), 0);
    std::string messages;
    // 2 January is in the same monthly block, so the store has to decode the old values before it
    // can merge, and stops there.
    EXPECT_EQ(store(t, {.path = HOURLY, .date = "02JAN2006", .time = "0100", .values = {5.0f}},
                    &messages),
              TOVRTS::BAD_COMPRESSION);
    EXPECT_THAT(messages, HasSubstr(" *** ERROR:  ZSRTSX;  Illegal Data compression scheme"));
    close(t);
}

TEST_F(Series, CompressedBlocksAreMergedAndKeptOnlyWhenSmaller) {
    Ifltab t;
    ASSERT_EQ(open(t, "compressed"), 0);
    std::vector<float> v;
    // The values run from 100 to 109 in steps of 0.25 and repeat every 37 hours, which leaves much
    // to compress.
    for (int i = 0; i < 1500; ++i) v.push_back(100.0f + 0.25f * static_cast<float>(i % 37));
    // A precision of -2 keeps two decimals. The 1500 hours split into 288 in December, 744 in
    // January and 468 in February.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "20DEC2005",
                        .time = "0100",
                        .values = v,
                        .icomp = 3,
                        .nprec = -2}),
              0);
    // New values merged into a compressed block keep its scheme and its resolution, though this
    // store asks for no precision of its own.
    ASSERT_EQ(
        store(t, {.path = HOURLY, .date = "10JAN2006", .time = "0100", .values = {42.5f, 43.75f}}),
        0);
    // Values that do not compress are stored plain, with a warning.
    std::string messages;
    // The warning does not appear at the usual level 1, so the level is raised for this store and
    // put back after the check.
    ZSET("MLEV", "", 2);
    std::mt19937 rng(3);
    std::vector<float> noise;
    // Random values over a wide range have no repetition to save space with, so the compressed
    // form would not be smaller.
    for (int i = 0; i < 744; ++i)
        noise.push_back(std::uniform_real_distribution<float>(0, 1e6)(rng));
    ASSERT_EQ(store(t,
                    {.path = "/A/B/NOISE//1HOUR/F/",
                     .date = "01MAR2006",
                     .time = "0100",
                     .values = noise,
                     .icomp = 1},
                    &messages),
              0);
    EXPECT_THAT(messages,
                HasSubstr(" -----TOV---ZSRTSX;  WARNING:  Unable to Compress Data.  Status:    -1\n"
                          " Pathname: /A/B/NOISE/01MAR2006/1HOUR/F/"));
    ZSET("MLEV", "", 1);
    close(t);
    TovReader r(file("compressed"));
    Record rec;
    ASSERT_TRUE(r.record(block_path(HOURLY, "01JAN2006"), rec));
    EXPECT_EQ(rec.info.series, 3);
    EXPECT_EQ(rec.info.logical, 744);
    // Header and data together must stay below the 744 words of the plain block, or compressing
    // would have gained nothing.
    EXPECT_LT(rec.info.data_length + rec.info.chead_length, 744);
    // Positions counted from 1 December 2005 00:00 run through December, January and February.
    std::vector<double> hours;
    for (const char* d : {"01DEC2005", "01JAN2006", "01FEB2006"}) {
        const SeriesBlock b = block_of(file("compressed"), block_path(HOURLY, d));
        hours.insert(hours.end(), b.values.begin(), b.values.end());
    }
    ASSERT_EQ(hours.size(), 744u + 744u + 672u);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // hours starts with the block of 1 December, so 01:00 on 20 December is index 19 x 24 =
        // 456.
        const std::size_t at = 19 * 24 + i; // from 20 December 01:00
        const bool merged = at == 744 + 9 * 24 || at == 744 + 9 * 24 + 1;
        // The two merged values replace those at index 744 + 9 x 24 = 960 and 961, that is i = 504
        // and 505.
        const double expected = at == 744 + 9 * 24 ? 42.5 : at == 744 + 9 * 24 + 1 ? 43.75 : v[i];
        // Rounding to two decimals moves a value by at most 0.005; the small rest allows for float
        // arithmetic.
        ASSERT_NEAR(hours[at], expected, 0.005 + 1e-5) << i << (merged ? " merged" : "");
    }
    ASSERT_TRUE(r.record(block_path("/A/B/NOISE//1HOUR/F/", "01MAR2006"), rec));
    // Scheme 0 and no header: a block that failed to compress must not look compressed to a
    // reader.
    EXPECT_EQ(rec.info.series, 0);
    EXPECT_EQ(rec.info.chead_length, 0);
    const SeriesBlock plain =
        block_of(file("compressed"), block_path("/A/B/NOISE//1HOUR/F/", "01MAR2006"));
    EXPECT_EQ(plain.values, std::vector<double>(noise.begin(), noise.end()));
}

TEST_F(Series, FlagsAndEightByteValuesTakeTheirLayouts) {
    Ifltab t;
    ASSERT_EQ(open(t, "layouts"), 0);
    // 4-byte values with flags: value and flag pairs.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = {1.5f, 2.5f},
                        .flags = {7, 8}}),
              0);
    // 8-byte values: a block of type 105; with flags after all values.
    const std::string daily = "/A/B/FLOW//1DAY/F/";
    // Thirds have no exact binary form, so the equality checks below fail if a value passes
    // through 4 bytes on the way.
    ASSERT_EQ(store(t, {.path = daily,
                        .date = "01JAN2006",
                        .time = "2400",
                        .dvalues = {1.0 / 3.0, 2.0 / 3.0},
                        .flags = {3, 4}}),
              0);
    // 8-byte values into a stored block of 4-byte values widen it.
    const std::string stage = "/A/B/STAGE//1HOUR/F/";
    // 9.25 is exact in both sizes and so must survive the widening unchanged, while the 0.1 stored
    // next is exact in neither.
    ASSERT_EQ(store(t, {.path = stage, .date = "01JAN2006", .time = "0100", .values = {9.25f}}), 0);
    ASSERT_EQ(store(t, {.path = stage, .date = "01JAN2006", .time = "0200", .dvalues = {0.1}}), 0);
    // Values with flags into a stored block without them are paired with flag 0.
    const std::string gate = "/A/B/GATE//1HOUR/F/";
    ASSERT_EQ(store(t, {.path = gate, .date = "01JAN2006", .time = "0100", .values = {4.0f}}), 0);
    ASSERT_EQ(
        store(t,
              {.path = gate, .date = "01JAN2006", .time = "0200", .values = {5.0f}, .flags = {9}}),
        0);
    close(t);
    TovReader r(file("layouts"));
    Record rec;
    ASSERT_TRUE(r.record(block_path(HOURLY, "01JAN2006"), rec));
    EXPECT_EQ(rec.info.quality, 1);
    // Two words per position, value and flag, for 744 hours.
    EXPECT_EQ(rec.info.data_length, 2 * 744);
    SeriesBlock b = block_of(file("layouts"), block_path(HOURLY, "01JAN2006"));
    EXPECT_EQ(b.values[0], 1.5);
    EXPECT_EQ(b.flags[1], 8);
    // Positions without a value get flag 0 together with their -901.
    EXPECT_EQ(b.flags[2], 0);
    ASSERT_TRUE(r.record(block_path(daily, "01JAN2006"), rec));
    EXPECT_EQ(rec.info.type, 105);
    EXPECT_EQ(rec.entry.type, 105);
    // Two words for each 8-byte value and one for its flag, over the 365 days of 2006.
    EXPECT_EQ(rec.info.data_length, 3 * 365);
    b = block_of(file("layouts"), block_path(daily, "01JAN2006"));
    EXPECT_EQ(b.values[0], 1.0 / 3.0);
    EXPECT_EQ(b.values[1], 2.0 / 3.0);
    EXPECT_EQ(b.values[2], -901.0);
    EXPECT_EQ(b.flags[1], 4);
    b = block_of(file("layouts"), block_path(stage, "01JAN2006"));
    EXPECT_EQ(b.values[0], 9.25);
    EXPECT_EQ(b.values[1], 0.1);
    EXPECT_EQ(b.values[2], -901.0);
    b = block_of(file("layouts"), block_path(gate, "01JAN2006"));
    EXPECT_EQ(b.values[0], 4.0);
    // The value stored before the block had flags gets flag 0, not the 9 of the new value.
    EXPECT_EQ(b.flags[0], 0);
    EXPECT_EQ(b.values[1], 5.0);
    EXPECT_EQ(b.flags[1], 9);
}

TEST_F(Series, UserHeadersAreKeptWhenAskedEvenWhenTheRecordMoves) {
    Ifltab t;
    ASSERT_EQ(open(t, "uhead"), 0);
    // Equal values with scheme 1 make a short record, so the plain version stored next does not
    // fit in its place.
    ASSERT_EQ(store(t, {.path = HOURLY,
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = std::vector<float>(744, 1.0f),
                        .uhead = {11, 22, 33},
                        .nuhead = 3,
                        .icomp = 1}),
              0);
    Record rec;
    ASSERT_TRUE(TovReader(file("uhead")).record(block_path(HOURLY, "01JAN2006"), rec));
    // The address is noted before the second store, as the only evidence later that the record has
    // moved.
    const int first_address = rec.entry.info;
    // The block no longer compresses: it grows and moves to the end of the file.
    std::vector<float> v = ramp(744);
    // nuhead keeps its default of -1 here, which asks for the stored header. A record written at a
    // new place has to take that header along.
    ASSERT_EQ(
        store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = v, .icomp = -1}),
        0);
    close(t);
    ASSERT_TRUE(TovReader(file("uhead")).record(block_path(HOURLY, "01JAN2006"), rec));
    EXPECT_NE(rec.entry.info, first_address);
    EXPECT_EQ(rec.uhead, (std::vector<std::int32_t>{11, 22, 33}));
    EXPECT_EQ(rec.info.series, 0);
    EXPECT_EQ(block_of(file("uhead"), block_path(HOURLY, "01JAN2006")).values,
              std::vector<double>(v.begin(), v.end()));
}

TEST_F(Series, WriteProtectionAndToleranceApplyToOneStore) {
    Ifltab t;
    ASSERT_EQ(open(t, "protect"), 0);
    // The last day of January fills positions 721 to 744 with 1 to 24.
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "31JAN2006", .time = "0100", .values = ramp(24)}),
              0);
    ZSET("PROT", "ON", 0);
    // The notice about a protected record is not an error, so it needs a message level above 1.
    ZSET("MLEV", "", 2);
    std::string messages;
    // 48 values: the last day of January (protected) and the first of February (new).
    ASSERT_EQ(
        store(t, {.path = HOURLY, .date = "31JAN2006", .time = "0100", .values = ramp(48, 100.0f)},
              &messages),
        0);
    ZSET("MLEV", "", 1);
    // Protection is a setting of the library and not of the table, so the stores below would be
    // refused as well if it stayed on.
    ZSET("PROT", "OFF", 0);
    EXPECT_THAT(
        messages,
        HasSubstr(" -----TOV---ZSRTSX:  Write Protection for Existing Record (no data written)\n"
                  " Pathname: /A/B/FLOW/01JAN2006/1HOUR/F/"));
    ZSET("TOL", "", 2); // 0.006
    // 1.005 differs from the stored 1 by less than 0.006 and is not written, while 2.5 against 2
    // is.
    ASSERT_EQ(
        store(t, {.path = HOURLY, .date = "31JAN2006", .time = "0100", .values = {1.005f, 2.5f}}),
        0);
    // The tolerance was for that store only.
    ASSERT_EQ(store(t, {.path = HOURLY, .date = "31JAN2006", .time = "0300", .values = {3.005f}}),
              0);
    close(t);
    const SeriesBlock jan = block_of(file("protect"), block_path(HOURLY, "01JAN2006"));
    EXPECT_EQ(jan.values[720], 1.0) << "within the tolerance";
    EXPECT_EQ(jan.values[721], 2.5);
    EXPECT_EQ(jan.values[722], 3.005f);
    // The protected store would have put 103 here.
    EXPECT_EQ(jan.values[723], 4.0);
    const SeriesBlock feb = block_of(file("protect"), block_path(HOURLY, "01FEB2006"));
    // The first 24 of the 48 values belonged to January, so February begins with 100 + 24.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(feb.values[static_cast<std::size_t>(k)], 124.0 + k);
    EXPECT_EQ(feb.values[24], -901.0);
}

TEST_F(Series, ShortListUsesTheCompressionOfTheLastZscompOnce) {
    Ifltab t;
    ASSERT_EQ(open(t, "short"), 0);
    // The arguments are scheme, base value, whether the base is given, two-byte codes and
    // precision, in the order of the fields of Store.
    ZSCOMP(2, 0.0f, false, true, -1);
    const std::vector<float> v(744, 12.0f);
    int istat = 99;
    tovtest::stderr_of([&] {
        // This call has no compression arguments, so the scheme can only come from ZSCOMP.
        STORE_REGULAR_TS(t, HOURLY, "01JAN2006", "0100", 744, Span1<const float>(v.data(), 744),
                         "FEET", "INST-VAL", 0, istat);
    });
    ASSERT_EQ(istat, 0);
    // The scheme is used up by one store. The next store here asks for nothing and has to come out
    // plain.
    EXPECT_EQ(TOVLIB::S.next_compression, 0);
    EXPECT_EQ(TOVLIB::S.next_precision, -1) << "the precision stays";
    tovtest::stderr_of([&] {
        STORE_REGULAR_TS(t, "/A/B/STAGE//1HOUR/F/", "01JAN2006", "0100", 744,
                         Span1<const float>(v.data(), 744), "FEET", "INST-VAL", 0, istat);
    });
    ASSERT_EQ(istat, 0);
    close(t);
    TovReader r(file("short"));
    Record rec;
    ASSERT_TRUE(r.record(block_path(HOURLY, "01JAN2006"), rec));
    EXPECT_EQ(rec.info.series, 2);
    EXPECT_EQ(tovtest::word_byte(rec.chead, 12), 2) << "two-byte codes asked for";
    ASSERT_TRUE(r.record(block_path("/A/B/STAGE//1HOUR/F/", "01JAN2006"), rec));
    // The same 744 values as before, so scheme 0 is due to the used-up setting and not to data
    // that would not compress.
    EXPECT_EQ(rec.info.series, 0);
}

TEST_F(Series, ATimePatternIsOneRecord) {
    Ifltab t;
    ASSERT_EQ(open(t, "pattern"), 0);
    const std::string p = "/A/B/FLOW/TS-WEEKDAY/1HOUR/F/";
    // A D part that starts with TS- marks a pattern: the date does not enter the pathname, and the
    // record is read back below under p as it stands.
    ASSERT_EQ(store(t, {.path = p, .date = "01JAN2006", .time = "0100", .values = ramp(12)}), 0);
    // Plan 1 with the record already there gives -2. The status test has the counterpart, plan 2
    // with no record, which gives -1.
    EXPECT_EQ(
        store(t, {.path = p, .date = "01JAN2006", .time = "0100", .values = ramp(12), .iplan = 1}),
        -2);
    close(t);
    TovReader r(file("pattern"));
    Record rec;
    ASSERT_TRUE(r.record(p, rec));
    EXPECT_EQ(rec.info.type, 101);
    EXPECT_EQ(rec.ihead.size(), 5u);
    EXPECT_EQ(rec.ihead[0], 0);
    // The record is as long as the list of values and is not filled up to a calendar period with
    // -901.
    EXPECT_EQ(rec.data.size(), 12u);
    EXPECT_EQ(rec.info.logical, 12);
    EXPECT_EQ(r.all_entries().size(), 1u);
}

TEST_F(Series, MessagesAndTraces) {
    Ifltab t;
    ASSERT_EQ(open(t, "messages"), 0);
    std::string messages;
    store(t, {.path = "/A/B/C//1WEAK/F/", .date = "01JAN2006", .time = "0100", .values = {1.0f}},
          &messages);
    // The whole output is compared, so column widths count too: the interval fills 64 characters,
    // 5 + 59 blanks, and the number behind it 10.
    EXPECT_EQ(messages, "\n *****TOV*** ZSRTS:  ERROR  - NON-STANDARD TIME INTERVAL\n"
                        " Interval: 1WEAK" +
                            std::string(59, ' ') +
                            "         0\n"
                            " Pathname: /A/B/C//1WEAK/F/\n\n");
    ZSET("MLEV", "", 3);
    // At level 3 a successful store prints just this one line, with the pathname of the block and
    // not that of the series.
    store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = {1.0f}}, &messages);
    EXPECT_EQ(messages, " -----TOV---ZWRITE Unit  71; Vers.    1:  /A/B/FLOW/01JAN2006/1HOUR/F/\n");
    ZSET("MLEV", "", 7);
    store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = {2.0f}}, &messages);
    // The trace is searched for single lines, since level 7 prints more than the test wants to
    // fix.
    EXPECT_THAT(messages, HasSubstr("         ----- Enter ZSRTS for unit 71 -----\n"
                                    "               IPLAN:    0\n"));
    // The numbers in brackets are the day number of 1 January 2006 and the minute of the day, 60
    // for 0100.
    EXPECT_THAT(messages,
                HasSubstr("         Starting date and time:  Jan 1, 2006   0100  (  38717   60)"));
    EXPECT_THAT(
        messages,
        HasSubstr(
            "         ----- Exit ZSRTS, Number of data values stored:      1,  Status:   0\n\n"));
    ZSET("MLEV", "", 1);
    close(t);
}

TEST_F(Series, TwoProcessesStoringFiftySeriesEachLeaveAHundredIntactSeries) {
    Ifltab t;
    ASSERT_EQ(open(t, "shared"), 0);
    // The table is closed before the fork, so the children inherit no open table and make their
    // own opens.
    close(t);
    // Each series: 100 hourly values from 31 January 2006 01:00, a January and a February block.
    auto series_of = [](int process, int i) {
        // Process and index are part of the pathname, so the two processes never store to the same
        // record and compete only for the file.
        return "/RIVER" + std::to_string(process) + "/XS" + std::to_string(i) + "/FLOW//1HOUR/RUN/";
    };
    auto values_of = [](int process, int i) {
        std::vector<float> v;
        for (int k = 0; k < 100; ++k)
            v.push_back(static_cast<float>(process * 100000 + i * 1000 + k));
        return v;
    };
    // The pipe is a starting gate: both children wait in read until the parent has forked the
    // second one, which makes their stores overlap.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int process = 1; process <= 2; ++process) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Set after the fork and so only in the child: waiting for the other process has to
            // take real time, or the retries would be over before the file is free.
            plat::set_sleeper(
                [](long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
            char byte = 0;
            // Each child takes one byte. The exit codes 2, 3 and 4 tell the parent whether the
            // gate, the open or a store failed; _exit keeps the child from running the test
            // program's own clean-up.
            if (::read(go[0], &byte, 1) != 1) ::_exit(2);
            Ifltab mine;
            int status = 0;
            ZOPEN(mine, path("shared"), status);
            if (status != 0) ::_exit(3);
            for (int i = 1; i <= 50; ++i) {
                const auto v = values_of(process, i);
                int istat = 0;
                STORE_REGULAR_TS(mine, series_of(process, i), "31JAN2006", "0100", 100,
                                 Span1<const float>(v.data(), 100), "CFS", "INST-VAL", 0, istat);
                if (istat != 0) ::_exit(4);
            }
            ZCLOSE(mine);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    const char start[2] = {'g', 'g'};
    // One write releases both children, with a byte for each.
    ASSERT_EQ(::write(go[1], start, 2), 2);
    // Both children must have ended before the file is read, otherwise the counts below could be
    // taken in the middle of a store.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    TovReader r(file("shared"));
    // 2 processes x 50 series x 2 blocks. The count kept in the file must match the entries found
    // by walking through it, so an update lost between the processes would show.
    EXPECT_EQ(r.perm(2), 200) << "records";
    EXPECT_EQ(r.all_entries().size(), 200u);
    for (int process = 1; process <= 2; ++process) {
        for (int i = 1; i <= 50; ++i) {
            const auto v = values_of(process, i);
            const SeriesBlock jan =
                block_of(file("shared"), block_path(series_of(process, i), "01JAN2006"));
            const SeriesBlock feb =
                block_of(file("shared"), block_path(series_of(process, i), "01FEB2006"));
            ASSERT_EQ(jan.values.size(), 744u);
            ASSERT_EQ(feb.values.size(), 672u);
            // 31 January starts at index 30 x 24 = 720 and takes 24 of the 100 values; the other
            // 76 open February.
            for (int k = 0; k < 24; ++k)
                ASSERT_EQ(jan.values[720 + static_cast<std::size_t>(k)],
                          v[static_cast<std::size_t>(k)]);
            for (int k = 24; k < 100; ++k)
                ASSERT_EQ(feb.values[static_cast<std::size_t>(k - 24)],
                          v[static_cast<std::size_t>(k)]);
            // The positions just before the first and just after the last value must still be
            // missing.
            EXPECT_EQ(jan.values[719], -901.0);
            EXPECT_EQ(feb.values[76], -901.0);
        }
    }
}

TEST_F(Series, LowerCasePathnamesAreStoredAsTheLookupCorrectsThem) {
    Ifltab t;
    ASSERT_EQ(open(t, "lower"), 0);
    ASSERT_EQ(store(t, {.path = "/river/gage/flow//1HOUR/obs/",
                        .date = "01JAN2006",
                        .time = "0100",
                        .values = {1.0f, 2.0f}}),
              0);
    // This store has to find the block that the first one wrote under the corrected name. If it
    // searched for the lower-case name, a second record would appear and the three values would
    // not stand together.
    ASSERT_EQ(store(t, {.path = "/river/gage/flow//1HOUR/obs/",
                        .date = "01JAN2006",
                        .time = "0300",
                        .values = {3.0f}}),
              0);
    close(t);
    // The reader is given the upper-case name, which is the form the pathname has in the file.
    const SeriesBlock b = block_of(file("lower"), "/RIVER/GAGE/FLOW/01JAN2006/1HOUR/OBS/");
    EXPECT_EQ(std::vector<double>(b.values.begin(), b.values.begin() + 4),
              (std::vector<double>{1.0, 2.0, 3.0, -901.0}));
    EXPECT_EQ(TovReader(file("lower")).all_entries().size(), 1u);
}

TEST_F(Series, ATableThatIsNotOpenIsRefusedWithoutAbort) {
    // With ABOR off the library returns a status where it would otherwise end the program, and the
    // test with it.
    ZSET("ABOR", "OFF", 0);
    Ifltab t;
    // The table is indexed from 1. Zeroed words stand for a table that was never opened.
    for (long k = 1; k <= 400; ++k) t(k) = 0;
    std::string messages;
    // The status is the same as for a read-only file, so the message has to tell the two cases
    // apart.
    EXPECT_EQ(store(t, {.path = HOURLY, .date = "01JAN2006", .time = "0100", .values = {1.0f}},
                    &messages),
              TOVRTS::READ_ONLY);
    EXPECT_THAT(messages, HasSubstr("TOV File Not Opened, or Invalid IFLTAB Array"));
    ZSET("ABOR", "ON", 0);
}
