// The results writer's tables and its writers of data the unsteady run does not make, run as a
// user runs them: the prismatic flood through the geometry preprocessor and the unsteady
// program, then the results writer on what they left. The hydrograph tables of the listing are
// checked against the inflow they must carry, the calendar and the channel's geometry; the
// annual maxima and the tunnel hydrographs, which take files the user supplies (and the annual
// maxima a switch no unsteady input sets), against answers worked by hand from those files.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/framed_records.hpp"
#include "tests/tovlib/tov_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

namespace fs = std::filesystem;
using e2e::text_lines;

// The prismatic flood with its listing tables: 1000 cfs rising to 5000 cfs at six hours and back
// to 1000 cfs at eighteen, at the upstream end of a trapezoidal channel 100 ft wide at the
// bottom with side slopes of 2 (river station 5000, invert 105 ft).
fixture::Model flood(const std::string& hydrograph_interval) {
    fixture::Model m = examples::prismatic_flood();
    m.unsteady.listing = true;
    m.unsteady.hdf5 = false;
    m.unsteady.hydrograph_interval = hydrograph_interval;
    return m;
}
constexpr double BOTTOM = 100, SIDE = 2, UPSTREAM_INVERT = 105;

double inflow(double hours) {
    if (hours <= 6) return 1000 + 4000 * hours / 6;
    if (hours <= 18) return 5000 - 4000 * (hours - 6) / 12;
    return 1000;
}

// The model through the geometry preprocessor and the unsteady program in DIR; then PREPARE
// changes what the results writer will read, and the results writer runs.
template <class Prepare>
test_child::Result results_of(const fixture::Model& m, const fs::path& dir, Prepare prepare) {
    if (!e2e::write_unsteady_model(m, dir)) return {};
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir);
    if (!r.finished()) return r.preprocessed() ? r.unsteady : r.fendle;
    prepare();
    return test_run::run_program(OMBREL_PROGRAM, dir, {"model.c01", "p01"});
}

// Sets word WORD (from 1) of the header record of the hydrograph scratch file to true: the
// record's bytes follow its 4-byte length.
void set_header_switch(const fs::path& dir, int word) {
    std::fstream f(dir / "scratch.001", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4 + 4 * (word - 1));
    const unsigned char yes[4] = {0xff, 0xff, 0xff, 0xff};
    f.write(reinterpret_cast<const char*>(yes), 4);
}
constexpr int VELOCITY_SWITCH = 11, ANNUAL_MAXIMUM_SWITCH = 14;

// The text of a listing table's date and time columns for a time HOURS after midnight of 1
// January 2024: "1Jan2024   0015"; a later midnight ends its day ("1Jan2024   2400").
std::string date_time(double hours) {
    using namespace std::chrono;
    const sys_seconds t = sys_days{year{2024} / January / 1} + seconds(std::lround(hours * 3600));
    const bool day_end = hours > 0 && t == floor<days>(t);
    const year_month_day d{floor<days>(t) - days(day_end ? 1 : 0)};
    const hh_mm_ss<seconds> clock{t - floor<days>(t) + std::chrono::hours(day_end ? 24 : 0)};
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    std::snprintf(text, sizeof text, "%4u%s%4d   %02ld%02ld", unsigned(d.day()),
                  names[unsigned(d.month()) - 1], int(d.year()), long(clock.hours().count()),
                  long(clock.minutes().count()));
    return text;
}

// One hydrograph table of the listing: its location title and its rows' columns.
struct Table {
    std::string location;
    bool velocities = false;
    std::vector<std::string> rows;
};
std::vector<Table> tables_of(const std::string& listing) {
    const std::vector<std::string> lines = text_lines(listing);
    std::vector<Table> tables;
    for (std::size_t i = 3; i + 4 < lines.size(); ++i) {
        if (lines[i].find("Elap") == std::string::npos) continue;
        Table t;
        t.location = lines[i - 3];
        t.velocities = lines[i].find("Avg") != std::string::npos;
        // Rows start with the elapsed time, a number.
        for (std::size_t k = i + 4; k < lines.size(); ++k) {
            const std::string& l = lines[k];
            if (l.size() < 50 || l.find_first_not_of(" 0123456789.") < 12) break;
            t.rows.push_back(l);
        }
        tables.push_back(t);
    }
    return tables;
}

// The flow area of the trapezoid at a depth.
double area(double depth) {
    return (BOTTOM + SIDE * depth) * depth;
}

// The listing's table of every hydrograph location holds a row at every output time: its
// elapsed hours (three decimals, whole hours from a daily interval on), its date and clock time
// by the calendar, its stage twice (no offset), and at the upstream end the inflow; with the
// velocity switch the channel and average velocities are the flow over the trapezoid's area at
// the row's stage (the channel carries all the flow: no overbank velocity), as the stored
// velocity series are.
TEST(OmbrelTables, HydrographTablesHoldEveryOutputTimeWithItsVelocities) {
    const struct Case {
        const char* interval;
        double hours; // the interval
        bool velocities;
    } cases[] = {{"15MIN", 0.25, true}, {"1HOUR", 1, false}, {"1DAY", 24, false}};
    for (const Case& c : cases) {
        const test_run::RunDir dir("ombrel_tables_hydrographs");
        const test_child::Result r = results_of(flood(c.interval), dir.path(), [&] {
            if (c.velocities) set_header_switch(dir.path(), VELOCITY_SWITCH);
        });
        ASSERT_TRUE(r.exited && r.status == 0) << c.interval << r.out;
        const std::vector<Table> tables = tables_of(e2e::file_text(dir / "model.bco"));
        ASSERT_EQ(tables.size(), 3u) << c.interval;
        const std::size_t n = std::size_t(std::lround(24 / c.hours)) + 1;
        for (const Table& t : tables) {
            ASSERT_EQ(t.rows.size(), n) << c.interval << t.location;
            EXPECT_EQ(t.velocities, c.velocities) << c.interval;
            const bool upstream = t.location.find("/5000") != std::string::npos;
            for (std::size_t k = 0; k < n; ++k) {
                const std::string& row = t.rows[k];
                const double hours = c.hours * double(k);
                char elapsed[16];
                if (c.hours < 24)
                    std::snprintf(elapsed, sizeof elapsed, "%12.3f", hours);
                else
                    std::snprintf(elapsed, sizeof elapsed, "%12d", int(hours));
                ASSERT_EQ(row.substr(0, 12), elapsed) << c.interval << row;
                ASSERT_EQ(row.substr(12, 18), date_time(hours)) << c.interval << row;
                std::istringstream in(row.substr(30));
                double elev = 0, stage = 0, flow = 0, ch = -1, ob = -1, avg = -1;
                in >> elev >> stage >> flow >> ch >> ob >> avg;
                EXPECT_EQ(elev, stage) << row;
                if (upstream) {
                    EXPECT_NEAR(flow, inflow(hours), 0.06) << c.interval << row;
                }
                if (!c.velocities) continue;
                // The printed stage is rounded to 0.005 ft: some 0.05 % of the area.
                const double v = flow / area(stage - UPSTREAM_INVERT);
                if (upstream) {
                    EXPECT_NEAR(ch, v, 0.005 * v + 0.005) << row;
                    EXPECT_NEAR(avg, v, 0.005 * v + 0.005) << row;
                    EXPECT_EQ(ob, 0) << row;
                }
            }
        }
        if (!c.velocities) continue;
        Ifltab tov;
        ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
        const std::string at = "/PRISMATIC CREEK MAIN/5000/";
        const std::vector<float> stage = e2e::quarter_series(tov, at + "STAGE", "FLOOD");
        const std::vector<float> flow = e2e::quarter_series(tov, at + "FLOW", "FLOOD");
        const std::vector<float> avg = e2e::quarter_series(tov, at + "AVG VELOCITY", "FLOOD");
        const std::vector<float> ch = e2e::quarter_series(tov, at + "CH VELOCITY", "FLOOD");
        ZCLOSE(tov);
        for (const auto* s : {&stage, &flow, &avg, &ch}) ASSERT_EQ(s->size(), 97u);
        for (std::size_t k = 0; k < 97; ++k) {
            const double v = flow[k] / area(stage[k] - UPSTREAM_INVERT);
            // The property table's areas are linear between its stages: within 0.1 %.
            EXPECT_NEAR(avg[k], v, 0.001 * v) << k * 15 << " min";
            EXPECT_NEAR(ch[k], v, 0.001 * v) << k * 15 << " min";
        }
    }
}

// The annual maxima of OUT.AMX (the user's file of yearly maximum stages and flows), written from
// its layout for two locations over five years: the listing ranks each location's maxima with
// their exceedance probabilities, rank / (years + 1), and the Tov file OUT.AMX names holds, per
// location, the probabilities against the maxima in the years' order.
TEST(OmbrelTables, AnnualMaximaAreRankedWithTheirProbabilities) {
    const test_run::RunDir dir("ombrel_tables_annual");
    struct Year {
        int year;
        float stage[2], flow[2];
    };
    const std::vector<Year> years = {{2001, {110.2f, 104.1f}, {2100, 900}},
                                     {2002, {113.7f, 103.2f}, {5200, 700}},
                                     {2003, {111.9f, 105.6f}, {3400, 1500}},
                                     {2004, {109.5f, 104.8f}, {1800, 1100}},
                                     {2005, {112.4f, 102.9f}, {4100, 600}}};
    const char* names[2] = {"5000", "0"};
    const test_child::Result r = results_of(flood("1HOUR"), dir.path(), [&] {
        set_header_switch(dir.path(), ANNUAL_MAXIMUM_SWITCH);
        std::vector<framed::Bytes> rec(7);
        rec[0].text("Annual run", 64);
        rec[1].text("Synthetic", 64);
        rec[2].text("amx.tov", 511);
        rec[3].i4(2).i4(1).l4(false).i4(2);
        rec[4].i4(1).i4(2);
        rec[5].i4(1).i4(2);
        rec[6].text("PRISMATIC CREEK", 511);
        for (const Year& y : years) {
            rec.emplace_back().i4(y.year);
            for (int k = 0; k < 2; ++k)
                rec.emplace_back()
                    .text(names[k], 12)
                    .r4(y.stage[k])
                    .r4(y.flow[k] / 2)
                    .i4(y.year * 10000 + 315)
                    .r4(0)
                    .r4(y.flow[k])
                    .r4(y.stage[k] - 1)
                    .i4(y.year * 10000 + 316)
                    .r4(0);
        }
        framed::append_records((dir / "OUT.AMX").string(), rec);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out;

    // The probability of each year's maximum among the five by a brute-force count.
    auto probability = [&](auto value, std::size_t i) {
        int rank = 1;
        for (std::size_t j = 0; j < years.size(); ++j)
            if (value(years[j]) > value(years[i])) ++rank;
        return rank / 6.0;
    };
    const tovtest::TovReader amx((dir / "amx.tov").string());
    for (int k = 0; k < 2; ++k) {
        for (const char* what : {"STAGE", "FLOW"}) {
            const std::string path = std::string("/PRISMATIC CREEK/") + names[k] + "/PROB-MAX " +
                                     what + "/2001-2005/ANNUAL RUN/SYNTHETIC/";
            tovtest::Record rec;
            tovtest::PairedRecord pd;
            ASSERT_TRUE(amx.record(path, rec)) << path;
            ASSERT_TRUE(tovtest::decode_paired(rec, pd)) << path;
            ASSERT_EQ(pd.nord, 5);
            ASSERT_EQ(pd.ncurve, 1);
            EXPECT_EQ(pd.units1.substr(0, pd.units1.find_last_not_of(' ') + 1), "PROB");
            const bool stage = what[0] == 'S';
            auto value = [&](const Year& y) { return stage ? y.stage[k] : y.flow[k]; };
            for (std::size_t i = 0; i < years.size(); ++i) {
                EXPECT_NEAR(pd.values[i], probability(value, i), 1e-6) << path << i;
                EXPECT_EQ(float(pd.values[5 + i]), value(years[i])) << path << i;
            }
        }
    }
    // The listing's stage table of the first location: largest first, with the flow at the time
    // and the date.
    const std::string listing = e2e::file_text(dir / "model.bco");
    const std::size_t at = listing.find("Annual Maximum Stage at 5000");
    ASSERT_NE(at, std::string::npos) << listing;
    const std::vector<std::string> lines = text_lines(listing.substr(at));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[5], "       1    2002  113.70  16.667    2600     3/15/2002");
    EXPECT_EQ(lines[9], "       5    2004  109.50  83.333     900     3/15/2004");
}

// The tunnel and pump-station flows of SCRATCH.033 (which the user's tunnel model writes) at
// irregular times, every 7 minutes: each of the five flows, linear in time, is stored at every
// 15-minute output time of the run with its value at that time.
TEST(OmbrelTables, TunnelFlowsAreStoredAtTheOutputTimes) {
    const test_run::RunDir dir("ombrel_tables_tunnel");
    auto q = [](int i, double hours) { return 10.0 * i + (50.0 + i) * hours; };
    const test_child::Result r = results_of(flood("15MIN"), dir.path(), [&] {
        std::vector<framed::Bytes> rec(1);
        rec[0].text("Tunnel run", 64);
        for (int minute = 0; minute <= 24 * 60 + 7; minute += 7) {
            const float t = float(minute / 60.0);
            framed::Bytes& b = rec.emplace_back();
            b.r4(t);
            for (int i = 1; i <= 5; ++i) b.r4(float(q(i, t)));
        }
        framed::append_records((dir / "SCRATCH.033").string(), rec);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out;
    Ifltab tov;
    ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
    const char* parts[5] = {"MTNL TO STP", "MTNL TO RES", "DPTNL TO STP", "DPTNL TO RES",
                            "RES TO STP"};
    for (int i = 1; i <= 5; ++i) {
        const std::vector<float> v = e2e::quarter_series(
            tov, std::string("/MAINSTEM TUNNEL/") + parts[i - 1] + "/FLOW", "Tunnel run");
        ASSERT_EQ(v.size(), 97u) << parts[i - 1];
        for (std::size_t k = 0; k < v.size(); ++k)
            EXPECT_NEAR(v[k], q(i, k / 4.0), 1e-3 * q(i, k / 4.0)) << parts[i - 1] << k;
    }
    ZCLOSE(tov);
}

} // namespace

#endif
