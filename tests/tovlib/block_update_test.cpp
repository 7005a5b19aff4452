/*
 * Checks how a time series block is changed in place: first the counting of periods, then the
 * copying of values into a block in memory, then the update of records in a file. The in-memory
 * cases describe one call in a Move, hand it to move() with a block, and look at the words left
 * behind. The file cases write records with ZWRITX, look them up with ZRDINF before ZUPRTS changes
 * them, close the file and read it back with TovReader. Tolerance and quality are module state
 * shared between calls, so the tests set or reset them around the calls that depend on them.
 */
#include "runtime/module_store.hpp"
#include "tov_reader.hpp"
#include "tov_test_helpers.hpp"
#include "tovlib/record_io.hpp"
#include "tovlib/tov.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

using namespace std::chrono;
using testing::HasSubstr;
using tovtest::Record;
using tovtest::TovReader;

namespace {

// Day 1 is 1 January 1900, which makes 15 March 2006 day 38790, the number seen in the expected
// messages.
int daynum(const year_month_day& d) {
    return static_cast<int>((sys_days(d) - sys_days(1899y / December / 31)).count());
}

// Blocks are vectors of 32-bit words, so a float goes in by its bit pattern and is not converted
// to an integer. memcpy does this without breaking the aliasing rules.
std::int32_t bits(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float real(std::int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// Position j counts from 1 and takes two words: position 2 is words 2 and 3 of the vector.
double real8(const std::vector<std::int32_t>& b, int j) {
    double d;
    std::memcpy(&d, &b[static_cast<std::size_t>(2 * j - 2)], 8);
    return d;
}
void set8(std::vector<std::int32_t>& b, int j, double d) {
    std::memcpy(&b[static_cast<std::size_t>(2 * j - 2)], &d, 8);
}

// The arguments of one ZMOVBK call. The defaults describe hourly values starting at minute 60, the
// first position of a 24-value block, and a case names just the fields it changes. Designated
// initializers must keep the order in which the fields are declared here.
struct Move {
    std::vector<float> values = {};
    std::vector<double> dvalues = {};
    std::vector<std::int32_t> flags = {};
    bool input_double = false, block_double = false, input_quality = false, block_quality = false;
    int nstart = 1;
    int juls = 0, istime = 60, interval = 60, ndata = 24, julsd = 0, plan = 1;
};

// Runs ZMOVBK on the block and returns its status, which starts at 99 so that a call leaving it
// unset stands out. The value count comes from dvalues or values, as input_double says, though
// both spans are passed. The Move is not const because the call advances nstart, counted from 1,
// to the first value not yet stored.
int move(Move& m, std::vector<std::int32_t>& block, std::string* messages = nullptr) {
    int status = 99;
    const int nvals = static_cast<int>(m.input_double ? m.dvalues.size() : m.values.size());
    const std::string out = tovtest::stderr_of([&] {
        ZMOVBK(Span1<const float>(m.values.data(), static_cast<long>(m.values.size())),
               Span1<const double>(m.dvalues.data(), static_cast<long>(m.dvalues.size())),
               m.input_double, m.block_double,
               Span1<const std::int32_t>(m.flags.data(), static_cast<long>(m.flags.size())),
               m.input_quality, m.block_quality, m.nstart, nvals, m.juls, m.istime, m.interval,
               Span1<std::int32_t>(block.data(), static_cast<long>(block.size())), m.ndata, m.julsd,
               status, m.plan);
    });
    if (messages) *messages = out;
    return status;
}

class BlockUpdate : public tovtest::TovFile {};

} // namespace

TEST(PeriodsBetween, CountsByTheCalendar) {
    const int jan1 = daynum(2006y / January / 1d);
    // Months and their parts have no fixed length, so these counts follow period ends. From 10
    // January to 10 February in steps of 14400, the ends are 10, 20 and 31 January and 10
    // February: four periods.
    struct {
        int interval, day2, minutes2, periods;
    } cases[] = {
        {60, jan1, 60, 1},
        {60, jan1, 0, 0},
        {43200, daynum(2006y / January / 31d), 1440, 1}, // 30 days / 27
        {43200, daynum(2006y / February / 28d), 1440, 2},
        {14400, daynum(2006y / January / 10d), 1440, 1},
        {14400, daynum(2006y / February / 10d), 1440, 4},
        {21600, daynum(2006y / January / 15d), 1440, 1},
        {525600, daynum(2006y / December / 31d), 1440, 1},
        {525600, daynum(2007y / December / 31d), 1440, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PERIODS_BETWEEN(c.interval, false, jan1, 0, c.day2, c.minutes2), c.periods)
            << c.interval << " to day " << c.day2;
    EXPECT_EQ(PERIODS_BETWEEN(1, true, jan1, 0, jan1 + 3, 0), 3) << "an interval given in days";
    // Intervals of minutes against the clock.
    const auto t1 = sys_days(2004y / February / 27d) + hours(5);
    const auto t2 = sys_days(2006y / March / 1d) + hours(17) + minutes(30);
    // The span includes 29 February 2004 and comes to 733 days and 750 minutes, or 1056270
    // minutes. The integer division below drops the unfinished period: 1056270 / 10080 gives 104
    // weeks.
    const long total = duration_cast<minutes>(t2 - t1).count();
    for (int interval : {1, 5, 15, 60, 720, 1440, 10080})
        EXPECT_EQ(PERIODS_BETWEEN(interval, false, daynum(2004y / February / 27d), 300,
                                  daynum(2006y / March / 1d), 17 * 60 + 30),
                  total / interval);
}

TEST(Zmovbk, PositionsPlansAndTolerance) {
    // Module state outlives a test, so this one starts from a reset and ends with another.
    rt::reset_all_modules();
    ZSET("MLEV", "", 0);
    const int day = daynum(2006y / March / 15d);
    // A value before position 1 is refused, at every message level.
    {
        std::vector<std::int32_t> block(24, bits(-901.0f));
        // Minute 60 is position 1 of an hourly block, so minute 0 of the block's first day falls
        // on position 0.
        Move m{.values = {1.0f}, .juls = day, .istime = 0, .julsd = day};
        std::string messages;
        EXPECT_EQ(move(m, block, &messages), 21);
        EXPECT_EQ(
            messages,
            "\n\n ***** ERROR - ZMOVBK - Illegal Starting Date   38790       0       0   38790\n"
            " Start Date: 15MAR06  Block Date: 15MAR06\n\n");
        // 8-byte values into a 4-byte block: block_double keeps its default of false, and the call
        // is refused with a status of its own.
        Move d{.dvalues = {1.0}, .input_double = true, .juls = day, .julsd = day};
        EXPECT_EQ(move(d, block, &messages), 22);
        EXPECT_EQ(messages, "\n ***** ERROR - ZMOVBK - Illegal operation\n");
    }
    // Values past the block's end wait for the next block.
    {
        std::vector<std::int32_t> block(24, bits(-901.0f));
        // Minute 1200 / 60 is position 20, which leaves room for five of the thirty values. The
        // call still succeeds, and nstart tells the caller where to go on in the next block.
        Move m{.values = std::vector<float>(30, 2.0f), .juls = day, .istime = 1200, .julsd = day};
        ASSERT_EQ(move(m, block), 0);
        EXPECT_EQ(m.nstart, 6) << "positions 20..24 took values 1..5";
        EXPECT_EQ(real(block[19]), 2.0f);
        EXPECT_EQ(real(block[18]), -901.0f);
        EXPECT_EQ(real(block[23]), 2.0f);
    }
    // Fill plan: -905 is missing in a 4-byte block, but not where 4-byte values go into an
    // 8-byte block.
    {
        std::vector<std::int32_t> block(24, bits(-905.0f));
        Move m{.values = {1.0f}, .juls = day, .julsd = day, .plan = -1};
        ASSERT_EQ(move(m, block), 0);
        EXPECT_EQ(real(block[0]), 1.0f);
        std::vector<std::int32_t> wide(48);
        for (int j = 1; j <= 24; ++j) set8(wide, j, -905.0);
        // With wide blocks the stored -905 counts as a value and stays, while the -902 set below
        // at position 2 counts as missing and is replaced by 3.
        Move w{.values = {1.0f}, .block_double = true, .juls = day, .julsd = day, .plan = -1};
        ASSERT_EQ(move(w, wide), 0);
        EXPECT_EQ(real8(wide, 1), -905.0);
        set8(wide, 2, -902.0);
        Move w2{
            .values = {1.0f, 3.0f}, .block_double = true, .juls = day, .julsd = day, .plan = -1};
        ASSERT_EQ(move(w2, wide), 0);
        EXPECT_EQ(real8(wide, 2), 3.0);
    }
    // Skip plan: the limits themselves are values.
    {
        std::vector<std::int32_t> block(24, bits(5.0f));
        // Here it is the new values that are tested for being missing: -901 is skipped and leaves
        // the stored 5, while -900 and -910 are written.
        Move m{.values = {-900.0f, -910.0f, -901.0f}, .juls = day, .julsd = day, .plan = -4};
        ASSERT_EQ(move(m, block), 0);
        EXPECT_EQ(real(block[0]), -900.0f);
        EXPECT_EQ(real(block[1]), -910.0f);
        EXPECT_EQ(real(block[2]), 5.0f);
    }
    // Tolerance: the stored value stays, its flag follows the new value.
    {
        TOVLIB::S.tolerance_on = true;
        TOVLIB::S.tolerance = 0.01f;
        // With 4-byte values and quality on, a position is a value word followed by its flag word,
        // so 24 positions need 48 words.
        std::vector<std::int32_t> block(48, 0);
        block[0] = bits(5.0f);
        block[1] = 1;
        // 5.005 differs from the stored 5 by 0.005, within the tolerance of 0.01, while 6 against
        // a stored 0 is outside it and is written.
        Move m{.values = {5.005f, 6.0f},
               .flags = {7, 8},
               .input_quality = true,
               .block_quality = true,
               .juls = day,
               .julsd = day};
        ASSERT_EQ(move(m, block), 0);
        EXPECT_EQ(real(block[0]), 5.0f);
        EXPECT_EQ(block[1], 7);
        EXPECT_EQ(real(block[2]), 6.0f);
        EXPECT_EQ(block[3], 8);
        // Switched off here so that the next case compares plain stored values.
        TOVLIB::S.tolerance_on = false;
    }
    // 8-byte values with flags: the flags after all values.
    {
        // 24 values of two words fill words 0 to 47 and the 24 flags follow. Minute 120 is
        // position 2, so its flag is word 48 + 1. The zeros already in the block are overwritten,
        // as plan 1 of ZMOVBK does not fill missing positions only.
        std::vector<std::int32_t> block(3 * 24, 0);
        Move m{.dvalues = {0.1, 0.2},
               .flags = {4, 5},
               .input_double = true,
               .block_double = true,
               .input_quality = true,
               .block_quality = true,
               .juls = day,
               .istime = 120,
               .julsd = day};
        ASSERT_EQ(move(m, block), 0);
        EXPECT_EQ(real8(block, 2), 0.1);
        EXPECT_EQ(real8(block, 3), 0.2);
        EXPECT_EQ(block[48 + 1], 4);
        EXPECT_EQ(block[48 + 2], 5);
    }
    rt::reset_all_modules();
}

TEST_F(BlockUpdate, InPlaceUpdatesOfRecordsInTheFile) {
    Ifltab t;
    ASSERT_EQ(open(t, "update"), 0);
    const int day = daynum(2006y / March / 15d);
    // A record of 13000 one-minute values, longer than the update's buffer.
    const int n = 13000;
    std::vector<std::int32_t> data(n, bits(-901.0f));
    // Writes a record from words already laid out as stored. The quality setting is module state,
    // so it is set before each ZWRITX call. A failed ASSERT leaves this lambda but not the test
    // around it.
    auto write = [&](const std::string& p, const std::vector<std::int32_t>& words, int quality) {
        std::string q = p;
        int istat = 0;
        bool found = false;
        TOVLIB::S.quality = quality;
        ZWRITX(t, q, static_cast<int>(q.size()), nullptr, 0, nullptr, 0, nullptr, 0, words.data(),
               static_cast<int>(words.size()), 100, 0, istat, found);
        ASSERT_EQ(istat, 0);
    };
    write("/A/B/LONG/D/E/F/", data, 0);
    std::vector<float> values(n);
    for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(i);
    // Updates one-minute values in a record whose block starts on `day`. ZUPRTS is given no
    // pathname, so ZRDINF must look the record up first on the same table. After success nstart
    // points past the last value; after a refusal it is still 1. EXPECT is used because ASSERT
    // needs a function that returns void.
    auto update = [&](const std::string& p, int juls, int istime, int nvals,
                      const std::vector<float>& v, const std::vector<std::int32_t>& flags,
                      bool quality, int plan, int ndata, std::string* messages = nullptr) {
        std::string q = p;
        int nuhead = 0, nd = 0, st = 0;
        ZRDINF(t, q, nuhead, nd, st);
        EXPECT_EQ(st, 0);
        int nstart = 1, status = 99;
        const std::string out = tovtest::stderr_of([&] {
            ZUPRTS(t, juls, istime, 1, day, nstart, ndata, nvals,
                   Span1<const float>(v.data(), static_cast<long>(v.size())),
                   Span1<const std::int32_t>(flags.data(), static_cast<long>(flags.size())),
                   quality, plan, status);
        });
        if (messages) *messages = out;
        EXPECT_EQ(nstart, status == 0 ? nvals + 1 : 1);
        return status;
    };
    // The whole record is replaced by 0, 1, 2 and so on, so a piece put in the wrong place would
    // show when it is read back.
    EXPECT_EQ(update("/A/B/LONG/D/E/F/", day, 1, n, values, {}, false, 0, n), 0);
    // A value before the block: refused, and the record's information block untouched.
    close(t);
    // Both snapshots are taken with the file closed and compared byte for byte, so opening,
    // looking up and closing must leave no trace either.
    auto bytes = [&] {
        std::ifstream in(file("update"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = bytes();
    ASSERT_EQ(open(t, "update"), 0);
    std::string messages;
    EXPECT_EQ(update("/A/B/LONG/D/E/F/", day - 1, 1, 1, values, {}, false, 0, n, &messages), -1);
    EXPECT_EQ(messages, "\n ****ERROR - ZUPRTS:  Illegal starting date/time\n Julian date:   38789 "
                        " Time:       1\n\n");
    close(t);
    EXPECT_EQ(bytes(), before);

    // Flags: the fill plan replaces only -901 (not -902).
    ASSERT_EQ(open(t, "update"), 0);
    // Words alternate between value and flag. The stored 4 is kept as well as the -902, and kept
    // values keep their flags 2 and 3; position 1 takes both 10 and flag 7.
    write("/A/B/FLAGS/D/E/F/", {bits(-901.0f), 1, bits(-902.0f), 2, bits(4.0f), 3}, 1);
    EXPECT_EQ(update("/A/B/FLAGS/D/E/F/", day, 1, 3, {10.0f, 20.0f, 30.0f}, {7, 8, 9}, true, 1, 3),
              0);
    // Without flags, plan 4 keeps stored values where the new one is missing.
    write("/A/B/PLAIN/D/E/F/", {bits(1.0f), bits(2.0f), bits(3.0f)}, 0);
    EXPECT_EQ(update("/A/B/PLAIN/D/E/F/", day, 1, 3, {-902.0f, 20.0f, -901.0f}, {}, false, 4, 3),
              0);
    close(t);
    TovReader r(file("update"));
    Record rec;
    ASSERT_TRUE(r.record("/A/B/LONG/D/E/F/", rec));
    ASSERT_EQ(rec.data.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(real(rec.data[static_cast<std::size_t>(i)]), static_cast<float>(i));
    // The first write counts as 1 and the successful update as 2. The refused update is not
    // counted.
    EXPECT_EQ(rec.info.version, 2);
    ASSERT_TRUE(r.record("/A/B/FLAGS/D/E/F/", rec));
    EXPECT_EQ(rec.data,
              (std::vector<std::int32_t>{bits(10.0f), 7, bits(-902.0f), 2, bits(4.0f), 3}));
    ASSERT_TRUE(r.record("/A/B/PLAIN/D/E/F/", rec));
    EXPECT_EQ(rec.data, (std::vector<std::int32_t>{bits(1.0f), bits(20.0f), bits(3.0f)}));

    // The write count stops at 999.
    ASSERT_EQ(open(t, "update"), 0);
    std::string q = "/A/B/PLAIN/D/E/F/";
    int nuhead = 0, nd = 0, st = 0;
    ZRDINF(t, q, nuhead, nd, st);
    // Words of four characters that hold the pathname, rounded up: 17 characters give 16 / 4 + 1 =
    // 5. The place of the write count in the information block depends on it.
    const int nw = (static_cast<int>(q.size()) - 1) / 4 + 1;
    // Set between the lookup and the update, so that the update starts from 999 without that many
    // writes. One more would make 1000.
    TOVLIB::S.info[TOVCAT::info_version(nw)] = 999;
    int nstart = 1, status = 0;
    const std::vector<float> one = {5.0f};
    ZUPRTS(t, day, 1, 1, day, nstart, 3, 1, Span1<const float>(one.data(), 1),
           Span1<const std::int32_t>(), false, 0, status);
    close(t);
    ASSERT_TRUE(TovReader(file("update")).record("/A/B/PLAIN/D/E/F/", rec));
    EXPECT_EQ(rec.info.version, 999);
}
