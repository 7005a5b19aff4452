// Pump stations in unsteady runs, run as a user runs them (geometry preprocessor, unsteady
// program, results writer): the storm example converges at every step and keeps its water, and
// a sump filled at a constant rate and emptied by a pump of constant capacity switches at the
// times its volume between the start and stop levels and the two rates give.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double ACRE = 43560;     // square feet
constexpr double STEP = 60;        // seconds: the examples compute at one minute
constexpr float MISSING = -901.0f; // what the results writer stores where no value was written

using e2e::run_chain;
using e2e::Stored;

// The storm station's and its sump's minute series of the day, read back from the Tov file the
// results writer stored in `dir`; all empty when the file does not open (the callers' size
// checks then fail).
struct StationSeries {
    std::vector<float> total, duty, standby, duty_on, sump;
};
StationSeries read_station(const std::filesystem::path& dir) {
    StationSeries r;
    Ifltab tov;
    if (e2e::open_stored_tov(tov, dir) != 0) return r;
    const std::string station = "/PUMP STATION/HARBOR STREET PS";
    r.total = e2e::minute_series(tov, station + "/FLOW-TOTAL", "STORM");
    r.duty = e2e::minute_series(tov, station + " DUTY PUMPS/FLOW-PUMP", "STORM");
    r.standby = e2e::minute_series(tov, station + " STANDBY/FLOW-PUMP", "STORM");
    r.duty_on = e2e::minute_series(tov, station + " DUTY PUMPS/PUMPS ON", "STORM");
    r.sump = e2e::minute_series(tov, "/STORAGE AREA/HARBOR SUMP/STAGE", "STORM");
    ZCLOSE(tov);
    return r;
}

// The storm example's runoff into the sump (cfs) at t hours.
double storm_inflow(double t) {
    if (t <= 6) return 5 + 145 * t / 6;
    if (t <= 12) return 150 - 145 * (t - 6) / 6;
    return 5;
}

TEST(UnsteadyPumps, TheStormExampleConvergesKeepsItsWaterAndStoresTheStationsHydrographs) {
    const test_run::RunDir dir("uns_pump_storm");
    fixture::Model m = examples::pump_storm();
    m.unsteady.hydrograph_interval = "1MIN"; // every step's pumped flow
    // A step whose sump stage crosses a break of the sump's curve iterates, and keeps up to
    // three tenths of its last correction unapplied: below a tolerance of 0.001 ft, some
    // hundred cubic feet over the storm (the example's 0.01 ft leaves ten times as much).
    m.unsteady.sa_z_tolerance = 0.001;
    const Stored s = run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
    EXPECT_EQ(s.unsteady.out.find("Maximum iterations"), std::string::npos) << s.unsteady.out;
    // The initial conditions' backwater settles the station's flow.
    EXPECT_EQ(s.unsteady.out.find("FAILED TO CONVERGE"), std::string::npos) << s.unsteady.out;
    EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.01);

    const StationSeries st = read_station(dir.path());
    const std::vector<float>&total = st.total, &duty = st.duty, &standby = st.standby,
          &duty_on = st.duty_on, &sump = st.sump;
    for (const auto* v : {&total, &duty, &standby, &duty_on, &sump}) ASSERT_EQ(v->size(), 1441u);

    // The sump holds what the storm brought and the pumps did not take (each step's runoff at
    // its end), by its own curve, to 0.005 acre-ft of the storm's 82.
    const std::vector<fixture::Pair>& curve = m.outside_nodes[0].storage.curve;
    const double v0 = e2e::curve_volume(curve, sump[0]);
    double kept = 0, largest = 0;
    int running = 0;
    for (int k = 1; k <= 1440; ++k) {
        const double t = k / 60.0;
        kept += STEP * (storm_inflow(t) - total[std::size_t(k)]) / ACRE;
        ASSERT_NEAR(e2e::curve_volume(curve, sump[std::size_t(k)]) - v0, kept, 0.005) << t << " h";
        // The station's flow is its groups' flows, held to the outfall's cap of 100 cfs.
        const double groups = double(duty[std::size_t(k)]) + double(standby[std::size_t(k)]);
        ASSERT_NEAR(total[std::size_t(k)], std::min(groups, 100.0), 0.01) << t << " h";
        largest = std::max(largest, double(total[std::size_t(k)]));
        if (duty_on[std::size_t(k)] > 0) ++running;
    }
    // The storm brings more than the outfall takes: the station runs at the cap for a while,
    // and it rests between storms.
    EXPECT_NEAR(largest, 100, 0.01);
    EXPECT_GT(running, 60);
    EXPECT_LT(running, 1440);

    // The duty pumps start as the sump rises to their start levels (101, 101.5 and 102 ft) and
    // stop as it falls to their stop levels (98.5, 99 and 99.5 ft), each by the sump's stage at
    // the start of a step: the group starts from rest only with the sump at 101 ft or above and
    // comes to rest only at 98.5 ft or below; between the two it keeps what it was doing.
    int starts = 0;
    for (int k = 2; k <= 1440; ++k) {
        const std::size_t now = std::size_t(k), before = std::size_t(k - 1);
        if (duty_on[before] == 0 && duty_on[now] > 0) {
            ++starts;
            EXPECT_GE(sump[before], 101.0f) << "started at minute " << k;
        }
        if (duty_on[before] > 0 && duty_on[now] == 0) {
            EXPECT_LE(sump[before], 98.5f) << "stopped at minute " << k;
        }
    }
    EXPECT_GE(starts, 2);
}

// A sump of one acre at every stage, filled at 15 cfs, and one pump of 30 cfs at every head
// that starts when the sump reaches its start level and stops when it falls to its stop level;
// the sump starts at 99.5 ft with the pump off (and fills during the run's warm-up steps).
constexpr double INFLOW = 15, CAPACITY = 30, FIRST = 99.5;
fixture::Model constant_sump(double start, double stop) {
    fixture::Model m = examples::pump_storm();
    fixture::StorageArea& sump = m.outside_nodes[0].storage;
    sump.wsel = {FIRST};
    sump.curve = {{95, 0}, {105, 10}};
    fixture::PumpStation& p = m.outside_nodes[1].pump;
    p.has_rules = false;
    p.rules.clear();
    fixture::PumpGroup g;
    g.name = "Duty pumps";
    g.curve = {{CAPACITY, 0}, {CAPACITY, 20}};
    g.pumps = {{"Duty 1", start, stop}};
    p.groups = {g};
    m.unsteady.laterals = {{1, 1, false, {{0, INFLOW}, {24, INFLOW}}}};
    m.unsteady.hydrograph_interval = "1MIN";
    return m;
}

// The constant sump (levels 101 and 90 ft) with field `field` of its storage area's header set
// to `value` (0 the plan area, 1 the minimum elevation) and the elevation-volume table `curve`.
fixture::Model sump_with_table(std::size_t field, double value,
                               const std::vector<fixture::Pair>& curve) {
    fixture::Model m = constant_sump(101, 90);
    m.outside_nodes[0].storage.header[field] = value;
    m.outside_nodes[0].storage.curve = curve;
    return m;
}

TEST(UnsteadyPumps, APumpCyclesAtTheTimesTheSumpsVolumeAndTheRatesGive) {
    struct Case {
        const char* name;
        double start, stop;
        int switches;   // at least
        double balance; // percent error of the run's volume accounting, at most
    };
    // Two levels 2 ft apart: 96.8 minutes to empty and as long to fill again. One level for
    // both: the pump switches at every step, and every step still converges; the creek then
    // takes 30 cfs more or less at every step, and its stages, going up and down at every
    // step, keep its water to a few hundredths of a percent only (its rows store the top width
    // at the step's end times the stage change, not the change of area).
    const Case cases[] = {{"two levels", 101, 99, 14, 0.01}, {"one level", 100, 100, 1000, 0.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("uns_pump_cycle");
        const Stored s = run_chain(constant_sump(c.start, c.stop), dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
        EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);
        EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), c.balance);

        const StationSeries st = read_station(dir.path());
        const std::vector<float>&pumped = st.total, &stage = st.sump;
        ASSERT_EQ(pumped.size(), 1441u);
        ASSERT_EQ(stage.size(), 1441u);
        ASSERT_GT(stage[0], FIRST);
        ASSERT_LT(stage[0], c.start);

        // The flow stored at minute k is the pump's flow over the step that ends there: all or
        // nothing. The sump's stage follows from its volume: the inflow less what was pumped.
        double z = stage[0];
        for (int k = 1; k <= 1440; ++k) {
            const float q = pumped[std::size_t(k)];
            ASSERT_TRUE(q == 0 || std::fabs(q - CAPACITY) < 1e-3) << q << " at minute " << k;
            z += (INFLOW - q) * STEP / ACRE;
            ASSERT_NEAR(stage[std::size_t(k)], z, 1e-3) << "minute " << k;
        }

        // Each phase runs from the switch that began it until the first step that starts with
        // the sump at its next level: the time the level is reached follows from the volume
        // between the sump's stage at the switch and that level, and the rate it fills or
        // empties at.
        double at = 0, from = stage[0]; // the phase's start (s) and the sump's stage then
        bool on = false;
        int switches = 0;
        for (int k = 1; k <= 1440; ++k) {
            const bool running = pumped[std::size_t(k)] > 0;
            if (running == on) continue;
            const double start = (k - 1) * STEP; // the step in which the pump first runs, or rests
            const double rate = on ? INFLOW - CAPACITY : INFLOW;
            const double reached = at + ACRE * ((on ? c.stop : c.start) - from) / rate;
            ASSERT_GE(start, reached - 0.5) << "switch " << switches + 1;
            ASSERT_LT(start, reached + STEP) << "switch " << switches + 1;
            from += rate * (start - at) / ACRE;
            at = start;
            on = running;
            ++switches;
        }
        EXPECT_GE(switches, c.switches);
    }
}

// A pump whose stop level lies below the bottom of its sump (95 ft, the sump's minimum
// elevation) runs the sump empty; a step that starts with the sump at its bottom finds it dry,
// and the pump then moves nothing over that step. The stored flows (the station's and its
// group's) are what was moved: the sump's stage follows from them at every minute.
TEST(UnsteadyPumps, APumpThatRunsItsSumpEmptyMovesAndReportsNothingWhileItIsDry) {
    const test_run::RunDir dir("uns_pump_dry");
    fixture::Model m = constant_sump(101, 90);
    constexpr double BOTTOM = 95;
    m.outside_nodes[0].storage.header[1] = BOTTOM;
    const Stored s = run_chain(m, dir.path());
    ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
    EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);

    const StationSeries st = read_station(dir.path());
    const std::vector<float>&pumped = st.total, &group = st.duty, &on = st.duty_on,
          &stage = st.sump;
    for (const auto* v : {&pumped, &group, &on, &stage}) ASSERT_EQ(v->size(), 1441u);

    double z = stage[0];
    int dry = 0;
    for (int k = 1; k <= 1440; ++k) {
        const std::size_t i = std::size_t(k);
        z += (INFLOW - pumped[i]) * STEP / ACRE;
        ASSERT_NEAR(stage[i], z, 1e-3) << "minute " << k;
        ASSERT_EQ(group[i], pumped[i]) << "minute " << k;
        // The sump falls below its bottom by at most one step's pumping.
        ASSERT_GT(stage[i], BOTTOM - CAPACITY * STEP / ACRE - 1e-3) << "minute " << k;
        if (on[i] > 0 && pumped[i] == 0) {
            ++dry;
            EXPECT_LE(stage[i - 1], BOTTOM) << "a dry step starts at the bottom, minute " << k;
        }
    }
    // The pump never stops by its level: the sump stays near its bottom, empty every other step.
    EXPECT_GT(dry, 100);
}

// A sump's bottom is where its elevation-volume curve stops holding water, whatever minimum
// elevation the input gives (a blank one reads as 0): a pump whose stop level lies below the
// curve runs the sump dry there and no lower. Each case fills the sump at 15 cfs from 99.5 ft
// and pumps 30 cfs from 101 ft down towards 90 ft; the sump never holds less than nothing, and
// what it lost by its curve is what the stored flows took from it, to one step's pumping.
TEST(UnsteadyPumps, APumpStopsWhereTheSumpsCurveRunsDryWhateverItsMinimumElevation) {
    struct Case {
        const char* name;
        double minimum;                   // the storage area's minimum elevation field
        std::vector<fixture::Pair> curve; // elevation (ft), volume (acre-ft)
        double bottom;                    // where the curve holds no more water
    };
    const Case cases[] = {
        {"blank minimum", 0, {{95, 0}, {105, 10}}, 95},
        {"minimum below the curve", 92, {{95, 0}, {105, 10}}, 95},
        {"curve starting with water in it", 0, {{95, 1}, {105, 11}}, 94},
        {"minimum above the curve's bottom", 96, {{95, 0}, {105, 10}}, 96},
        {"curve starting with a level run holding no water", 0, {{93, 0}, {95, 0}, {105, 10}}, 95},
    };
    constexpr double ONE_STEP = CAPACITY * STEP / ACRE; // acre-ft (and ft over one acre)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("uns_pump_bottom");
        const Stored s = run_chain(sump_with_table(1, c.minimum, c.curve), dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;
        EXPECT_EQ(e2e::unconverged_steps(s.messages), 0);

        const StationSeries st = read_station(dir.path());
        const std::vector<float>&pumped = st.total, &stage = st.sump;
        ASSERT_EQ(pumped.size(), 1441u);
        ASSERT_EQ(stage.size(), 1441u);

        // The sump's water by its curve: nothing below its bottom.
        auto water = [&](double z) { return std::max(e2e::curve_volume(c.curve, z), 0.0); };
        double received = water(stage[0]), taken = 0, lowest = stage[0];
        for (int k = 1; k <= 1440; ++k) {
            const std::size_t i = std::size_t(k);
            received += INFLOW * STEP / ACRE;
            taken += pumped[i] * STEP / ACRE;
            lowest = std::min(lowest, double(stage[i]));
            ASSERT_LE(taken, received + ONE_STEP + 1e-3) << "minute " << k;
            ASSERT_NEAR(water(stage[i]), received - taken, ONE_STEP + 1e-3) << "minute " << k;
        }
        // The pump reaches the bottom (it never stops by its level) and goes no lower than one
        // step's pumping below it.
        EXPECT_LT(lowest, c.bottom + 1e-3);
        EXPECT_GT(lowest, c.bottom - ONE_STEP - 1e-3);
        EXPECT_LE(std::fabs(e2e::percent_error(s.messages)), 0.05);
    }
}

// The results file's rows of the sump of one acre: each row holds the stage the step ended at
// (the stage the stored hydrograph holds for that minute), the surface in acres and the volume in
// acre-feet the sump's curve gives at that stage, and the net inflow that changed the volume
// since the row before. With a stage tolerance above the sump's change in a step (0.02 ft), every
// step ends at its first iteration, whose matrix was built before the step's change was known.
TEST(UnsteadyPumps, TheResultsFileRowsOfTheSumpStandAtTheStepsEnd) {
    for (const double tolerance : {0.01, 0.05}) {
        SCOPED_TRACE(tolerance);
        const test_run::RunDir dir("uns_pump_rows");
        fixture::Model m = constant_sump(101, 99);
        m.unsteady.sa_z_tolerance = tolerance;
        const Stored s = run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.ombrel.out;

        const StationSeries st = read_station(dir.path());
        const std::vector<float>&pumped = st.total, &stage = st.sump;
        ASSERT_EQ(stage.size(), 1441u);

        const std::string series = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
        const hdf_test::File hdf((dir / "model.p01.HDF5").string());
        ASSERT_TRUE(hdf.ok());
        EXPECT_EQ(hdf.attribute_texts(series + "/Storage Areas/Harbor sump/Storage Area Variables",
                                      "Variable_Unit"),
                  (std::vector<std::string>{"Stage", "feet", "Net Inflow", "CFS", "Total Inflow",
                                            "CFS", "Total Outflow", "CFS", "Surface Area", "acre",
                                            "Volume", "acre-ft"}));
        const std::vector<double> times = hdf.doubles(series + "/Time");
        const std::vector<float> rows =
            hdf.floats(series + "/Storage Areas/Harbor sump/Storage Area Variables");
        ASSERT_EQ(rows.size(), times.size() * 6);
        int checked = 0;
        double volume_before = 0;
        for (std::size_t b = 0; b < times.size(); ++b) {
            const int k = int(std::lround(times[b] * 60));
            if (k < 0 || k > 1440 || std::fabs(times[b] * 60 - k) > 1e-6) continue;
            const float* r = &rows[b * 6];
            const double z = stage[std::size_t(k)];
            ASSERT_NEAR(r[0], z, 1e-4) << "stage at minute " << k;
            ASSERT_NEAR(r[4], 1.0, 1e-6) << "surface (acres) at minute " << k;
            ASSERT_NEAR(r[5], z - 95, 1e-3) << "volume (acre-ft) at minute " << k;
            if (k > 0) {
                ASSERT_NEAR(r[1], INFLOW - pumped[std::size_t(k)], 1e-3) << "minute " << k;
                ASSERT_NEAR(r[5] - volume_before, r[1] * STEP / ACRE, 1e-4) << "minute " << k;
            }
            volume_before = r[5];
            ++checked;
        }
        EXPECT_EQ(checked, 1441);
    }
}

// A sump whose elevation-volume table does not rise somewhere through its water would have no
// surface (or a negative one) at the stages between the two points, and one of fewer than two
// points or holding no water none at all (its stage would follow the river while its volume
// stood still): the preprocessor refuses the model naming the sump (and the two points), and
// writes no table file. A table that only starts with a level run holding no water, or one the
// sump does not use (it gives a plan area), is read.
TEST(UnsteadyPumps, ASumpTableThatGivesNoSurfaceThroughItsWaterIsRefusedNamingTheFault) {
    static constexpr const char* NOT_RISING =
        "Storage area Harbor sump: its elevation-volume table does not rise";
    static constexpr const char* NO_SURFACE =
        "Storage area Harbor sump: its elevation-volume table gives it no surface:";
    struct Case {
        const char* name;
        double area;                      // the sump's plan area field (acres)
        std::vector<fixture::Pair> curve; // elevation (ft), volume (acre-ft)
        const char* points;               // the message's second line; empty when accepted
        const char* first = NOT_RISING;   // the message's first line
    };
    const Case cases[] = {
        {"level run in the middle",
         0,
         {{95, 0}, {100, 5}, {102, 5}, {105, 10}},
         "from elevation 100 (volume 5) to elevation 102 (volume 5)."},
        {"volume falling",
         0,
         {{95, 0}, {100, 6}, {102, 4}, {105, 10}},
         "from elevation 100 (volume 6) to elevation 102 (volume 4)."},
        {"level run at the top",
         0,
         {{95, 0}, {105, 10}, {106.5, 10}},
         "from elevation 105 (volume 10) to elevation 106.5 (volume 10)."},
        {"emptied again",
         0,
         {{95, 0}, {100, 5}, {102, 0}},
         "from elevation 100 (volume 5) to elevation 102 (volume 0)."},
        {"first point wet, then level",
         0,
         {{95, 2}, {100, 2}, {105, 10}},
         "from elevation 95 (volume 2) to elevation 100 (volume 2)."},
        {"two points at one elevation",
         0,
         {{95, 0}, {100, 5}, {100, 7}, {105, 10}},
         "from elevation 100 (volume 5) to elevation 100 (volume 7)."},
        {"one point", 0, {{95, 5}}, "the table has 1 point.", NO_SURFACE},
        {"no point", 0, {}, "the table has 0 points.", NO_SURFACE},
        {"no water",
         0,
         {{95, 0}, {100, 0}, {105, 0}},
         "the table has 3 points and none of them holds water.",
         NO_SURFACE},
        {"empty level run before the water", 0, {{93, 0}, {95, 0}, {105, 10}}, ""},
        {"plan area given", 1, {{95, 0}, {100, 5}, {102, 5}, {105, 10}}, ""},
        {"plan area given, one point", 1, {{95, 5}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_run::RunDir dir("uns_pump_curve");
        ASSERT_TRUE(e2e::write_unsteady_model(sump_with_table(0, c.area, c.curve), dir.path()));
        const test_child::Result r =
            test_run::run_program(FENDLE_PROGRAM, dir.path(), {"model.x01"}, 120.0);
        ASSERT_TRUE(r.exited);
        if (*c.points == 0) {
            EXPECT_EQ(r.status, 0) << r.out;
            continue;
        }
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(c.first), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.points), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "model.c01"));
    }
}

// A property-table file whose sump table lies level through its water (written before the
// preprocessor refused such tables) stops the unsteady run at its start, naming the sump and the
// two points, and the run stores nothing.
TEST(UnsteadyPumps, AStoredSumpTableThatDoesNotRiseStopsTheRun) {
    const test_run::RunDir dir("uns_pump_stored_curve");
    fixture::Model m = constant_sump(101, 90);
    m.outside_nodes[0].storage.curve = {{95, 0}, {100, 5}, {105, 10}};
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    ASSERT_TRUE(e2e::run_unsteady_in(dir.path()).finished());

    // The table's points as the file stores them (little-endian 4-byte reals): 95 ft holding
    // nothing, then 100 ft; the volume at 100 ft becomes the one at 105 ft.
    std::string bytes;
    {
        std::ifstream in(dir / "model.c01", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto r4 = [](float v) {
        std::string b(4, '\0');
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const std::size_t at = bytes.find(r4(95) + r4(0) + r4(100));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.substr(at + 16, 4), r4(105));
    bytes.replace(at + 12, 4, bytes.substr(at + 20, 4));
    {
        std::ofstream out(dir / "model.c01", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const test_child::Result r =
        test_run::run_program(UNSTEADY_PROGRAM, dir.path(), {"model.c01", "u01"}, 120.0);
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Storage area Harbor sump: its elevation-volume table does not rise"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("from elevation 100 (volume 10) to elevation 105 (volume 10)."),
              std::string::npos)
        << r.out;
}

TEST(UnsteadyPumps, AHydrographLocationAtTheSumpIsRefusedByName) {
    const test_run::RunDir dir("uns_pump_location");
    fixture::Model m = examples::pump_storm();
    m.unsteady.hydrograph_nodes = {3, 1, 7};
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.preprocessed()) << r.fendle.out;
    ASSERT_TRUE(r.unsteady.exited);
    EXPECT_NE(r.unsteady.status, 0);
    EXPECT_NE(r.unsteady.out.find("location 2 is node 1 (Harbor sump), which is not a cross "
                                  "section of the unsteady network"),
              std::string::npos)
        << r.unsteady.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "Unsteady_CRASHED"));
}

// The storm station under a second cap of 60 cfs with triggers: a window of dates and hours (7 to
// 9 in the morning of the storm's day), the creek's flow at its upstream end (a flow boundary
// that rises from 600 cfs to 1200 cfs at 8 hours and falls back by 16 hours) at 900 cfs or more
// (from 4 to 12 hours), or both, which must both hold (a window of the next day holds the
// station on no step of the run). The station is held to the cap in every
// step of the hours its triggers give, and passes more than the cap in hours after them while
// its sump stands high (its pumps then give up to the outfall's 100 cfs): with both triggers,
// while the creek's flow still holds after the window has closed. The triggers are read at the
// start of a step: the minutes next to their changes are left out.
TEST(UnsteadyPumps, APumpRuleHoldsTheStationWhileItsDateAndFlowTriggersHold) {
    constexpr double CAP = 60;
    const struct Case {
        const char* what;
        bool window, flow;
        const char* day; // of the window
        double from, to; // hours of the cap
        double free_to;  // the station passes more than the cap between `to` and then
    } cases[] = {
        {"a date window", true, false, "01JAN2024", 7, 9, 12},
        {"a flow trigger", false, true, "", 4, 12, 16},
        {"a flow trigger within a date window", true, true, "01JAN2024", 7, 9, 12},
        {"a flow trigger within a window of the next day", true, true, "02JAN2024", 4, 4, 12}};
    for (const Case& c : cases) {
        fixture::Model m = examples::pump_storm();
        m.unsteady.hydrograph_interval = "1MIN";
        m.reaches[0].upstream.unsteady.series = {{0, 600}, {8, 1200}, {16, 600}, {24, 600}};
        fixture::PumpRuleData rule;
        rule.maximum = CAP;
        rule.maximum_applies = true;
        rule.always = false;
        if (c.flow) {
            rule.node = 3; // the creek's upstream section
            rule.flow_lower = 900;
            rule.flow_lower_test = true;
        }
        if (c.window) {
            rule.window = true;
            rule.start_date = c.day;
            rule.start_time = "0700";
            rule.end_date = c.day;
            rule.end_time = "0900";
        }
        m.outside_nodes[1].pump.rules.push_back(rule);
        const test_run::RunDir dir("uns_pump_rule_triggers");
        const Stored s = run_chain(m, dir.path());
        ASSERT_TRUE(s.ok()) << c.what << s.unsteady.out << s.ombrel.out;
        const StationSeries st = read_station(dir.path());
        ASSERT_EQ(st.total.size(), 1441u) << c.what;
        double after = 0;
        for (int k = 1; k <= 1440; ++k) {
            const double t = k / 60.0, q = st.total[std::size_t(k)];
            if (t > c.from + 2 / 60.0 && t < c.to - 1 / 60.0) {
                ASSERT_LE(q, CAP + 0.01) << c.what << ", " << t << " h";
            }
            if (t > c.to + 2 / 60.0 && t < c.free_to - 1 / 60.0) after = std::max(after, q);
        }
        EXPECT_GT(after, CAP + 20) << c.what;
    }
}

} // namespace

#endif
