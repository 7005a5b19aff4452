// The unsteady program on the prismatic channel and the lake network, run as a user runs it
// (geometry preprocessor, unsteady program, results writer) and checked against answers found
// independently: the steady program's profile of the same model, the water the hydrographs
// carried in and out, a continuous run against a run restarted half way, and the results
// writer's series against the run's own hydrograph file and the calendar.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/fendle/table_reader.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"
#include "tests/unsteady/results/binary_reader.hpp"
#include "tovlib/open_close.hpp"
#include "tovlib/record_read.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(STEADY_PROGRAM) &&             \
    defined(OMBREL_PROGRAM)

namespace {

// The river stations whose stage and flow the prismatic example stores (in the output records,
// the stage and then the flow of each, in this order).
constexpr const char* STORED_STATIONS[3] = {"5000", "2500", "0"};

const std::string SERIES = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";

// The stage and flow rows of the HDF5 results file, every step from the first warm-up step on.
struct Rows {
    std::vector<double> time; // hours
    std::vector<float> values;
    int sections = 0;
    int count = 0;
    float stage(int row, int k) const {
        return values[(std::size_t(row) * std::size_t(sections) + std::size_t(k - 1)) * 2];
    }
    float flow(int row, int k) const {
        return values[(std::size_t(row) * std::size_t(sections) + std::size_t(k - 1)) * 2 + 1];
    }
};

Rows read_rows(const std::filesystem::path& file, int sections) {
    const hdf_test::File hdf(file.string());
    Rows r;
    if (!hdf.ok()) return r;
    r.sections = sections;
    r.time = hdf.doubles(SERIES + "/Time");
    r.values = hdf.floats(SERIES + "/Cross Sections/Cross Section Variables");
    const auto n = hdf.attribute_ints(SERIES + "/Time", "Number of actual Time Steps");
    r.count = n.empty() ? 0 : n[0];
    return r;
}

// The prismatic channel carrying a constant 1000 cfs into a pool held at `stage`: the steady
// model and the unsteady one, whose property tables step by a tenth of a foot. Without
// contraction and expansion losses, which only the steady equations have, both programs solve
// the same steady flow.
fixture::Model constant_inflow_steady(double stage) {
    fixture::Model m = examples::prismatic();
    m.coefficients = {{0, 0, 0}};
    m.profiles = {{"Base flow", {{1000, 1}}}};
    m.reaches[0].downstream.boundary = {fixture::known_ws(stage)};
    return m;
}
fixture::Model constant_inflow_unsteady(double stage) {
    fixture::Model m = examples::prismatic_flood();
    m.coefficients = {{0, 0, 0}};
    m.profiles = {{"Base flow", {{1000, 1}}}};
    fixture::Reach& r = m.reaches[0];
    r.downstream.boundary = {fixture::known_ws(stage)};
    r.upstream.unsteady.series = {{0, 1000}, {6, 1000}};
    r.downstream.unsteady.series = {{0, stage}, {6, stage}};
    for (fixture::Node& n : r.nodes) {
        n.section.table_values[1] = 0.1;
        n.section.table_number = 120;
    }
    m.unsteady.end = "01JAN2024 0600";
    m.unsteady.hdf5 = true;
    return m;
}

TEST(UnsteadyFlow, ConstantInflowStaysOnTheSteadyProfileOfTheSameModel) {
    // Normal depth (3.3066 ft above the last invert) and a pool backing the water up the reach.
    for (double stage : {103.3066, 108.0}) {
        SCOPED_TRACE(stage);
        const e2e::SteadyRun steady =
            e2e::run_steady(STEADY_PROGRAM, constant_inflow_steady(stage), "uns_uniform_steady");
        ASSERT_TRUE(steady.finished()) << steady.result.out;

        const test_run::RunDir dir("uns_uniform");
        ASSERT_TRUE(e2e::write_unsteady_model(constant_inflow_unsteady(stage), dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

        // The initial conditions are the steady program's profile: the run's backwater results file
        // has the steady results file's layout.
        const results_test::ResultsFile ic((dir / "model.IC.O01").string());
        ASSERT_TRUE(ic.ok());
        constexpr int SECTIONS = 11;
        for (int k = 1; k <= SECTIONS; ++k)
            EXPECT_NEAR(ic.ws(k, 1), steady.file.ws(k, 1), 0.001) << "section " << k;

        // Every step from time 0 on keeps every section within a millimetre of it.
        const Rows rows = read_rows(dir / "model.p01.HDF5", SECTIONS);
        ASSERT_EQ(rows.count, 20 + 6 * 60);
        for (int i = 0; i < rows.count; ++i) {
            if (rows.time[std::size_t(i)] < 0) continue;
            for (int k = 1; k <= SECTIONS; ++k) {
                ASSERT_NEAR(rows.stage(i, k), steady.file.ws(k, 1), 0.001)
                    << "section " << k << " at " << rows.time[std::size_t(i)] << " h";
                ASSERT_NEAR(rows.flow(i, k), 1000, 1.0) << "section " << k;
            }
        }
    }
}

// The water a section's table holds per unit length at stage z: channel, overbank and storage
// areas, linear between the table's rows (the rows step evenly from the start elevation).
double section_area(const table_file::Section& s, double z) {
    const double start = s.header[1], dz = s.header[5];
    const int n = s.npts;
    double u = (z - start) / dz;
    int i = std::clamp(int(std::floor(u)), 0, n - 2);
    const double f = u - i;
    auto total = [&](int p) {
        const auto& v = s.points[std::size_t(p)];
        return double(v[0]) + v[1] + v[2];
    };
    return total(i) + f * (total(i + 1) - total(i));
}

// The flux line of the volume accounting table: upstream inflow, lateral inflow, downstream
// outflow, groundwater and diversions (acre-feet).
std::vector<double> flux(const std::string& messages) {
    const std::vector<std::string> lines = e2e::text_lines(messages);
    std::vector<double> v;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].find("US Inflow") != std::string::npos) {
            std::istringstream in(lines[i + 2]);
            for (double x; in >> x;) v.push_back(x);
            break;
        }
    v.resize(5, -1);
    return v;
}

TEST(UnsteadyFlow, AFloodWaveKeepsTheWaterItCarries) {
    // The flood with whole steps, with the steps around its peak cut into eight slices, and with
    // a lateral inflow of 300 cfs spread along the middle of a reach whose overbanks are longer
    // than its channel.
    for (const int variant : {0, 1, 2}) {
        const bool sliced = variant == 1, lateral = variant == 2;
        SCOPED_TRACE(variant);
        const test_run::RunDir dir("uns_flood");
        fixture::Model m = examples::prismatic_flood();
        m.unsteady.hdf5 = true;
        if (sliced) {
            m.unsteady.time_slicing = true;
            m.unsteady.min_slice_step = 0.001;
            m.unsteady.slice_iterations = 30;
            m.unsteady.window_slicing = true;
            m.unsteady.window[0] = 5;
            m.unsteady.window[1] = 7;
            m.unsteady.window[2] = 0.002;
        }
        constexpr double LATERAL = 300;
        if (lateral) {
            for (fixture::Node& n : m.reaches[0].nodes) {
                if (n.lengths[1] == 0) continue;
                n.lengths[0] = n.lengths[2] = 650;
            }
            m.unsteady.laterals = {{3, 8, true, {{0, LATERAL}, {24, LATERAL}}}};
        }
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;

        // The run's own accounting closes.
        EXPECT_LE(std::fabs(e2e::percent_error(e2e::file_text(dir / "model.bco"))), 0.01);

        // The water in the reach, from the stages and the property tables, against the flows
        // in and out summed step by step (the run weights the end of each step fully, THETA 1).
        const table_file::TableFile t = table_file::read((dir / "model.c01").string());
        constexpr int SECTIONS = 11;
        ASSERT_EQ(t.sections.size(), std::size_t(SECTIONS));
        const Rows rows = read_rows(dir / "model.p01.HDF5", SECTIONS);
        // Two hours of the window in slices of 0.002 h: 7 more rows for each of 120 steps.
        ASSERT_EQ(rows.count, 20 + 24 * 60 + (sliced ? 120 * 7 : 0));
        auto volume = [&](int row) {
            double v = 0;
            for (int k = 1; k < SECTIONS; ++k) {
                const auto& a = t.sections[std::size_t(k - 1)];
                const auto& b = t.sections[std::size_t(k)];
                v += a.header[6] *
                     (section_area(a, rows.stage(row, k)) +
                      section_area(b, rows.stage(row, k + 1))) /
                     2;
            }
            return v;
        };
        int first = 0;
        while (rows.time[std::size_t(first)] < 0) ++first;
        const double v0 = volume(first);
        double carried = 0, gained = 0;
        for (int i = first + 1; i < rows.count; ++i) {
            const double dt = (rows.time[std::size_t(i)] - rows.time[std::size_t(i - 1)]) * 3600;
            carried +=
                dt * (double(rows.flow(i, 1)) - rows.flow(i, SECTIONS) + (lateral ? LATERAL : 0));
            const double v = volume(i);
            gained = std::max(gained, v - v0);
            // Within a hundredth of a percent of the water in the reach at the start, at every
            // step.
            ASSERT_NEAR(v - v0, carried, 1e-4 * v0) << "at " << rows.time[std::size_t(i)] << " h";
        }
        // The wave stored a quarter of the reach's water again at its height, and let it go.
        EXPECT_GT(gained, 0.2 * v0);
        if (!lateral) {
            EXPECT_NEAR(volume(rows.count - 1), v0, 1e-3 * v0);
        }
    }
}

// The downstream rating curve of the boundary case below: a pool outlet passing 1000 cfs at
// 110 ft and 5200 cfs at 114 ft.
constexpr double RATING[7][2] = {{108, 0},    {109, 350},  {110, 1000}, {111, 1840},
                                 {112, 2830}, {113, 3950}, {114, 5200}};
double rating_flow(double z) {
    for (int i = 1; i < 7; ++i)
        if (z <= RATING[i][0] || i == 6)
            return RATING[i - 1][1] + (RATING[i][1] - RATING[i - 1][1]) * (z - RATING[i - 1][0]) /
                                          (RATING[i][0] - RATING[i - 1][0]);
    return 0;
}

TEST(UnsteadyFlow, EachKindOfBoundaryHoldsItsConditionAndTheWaterBalances) {
    enum Kind { RATING_CURVE, STAGE_UPSTREAM, STAGE_THEN_FLOW, POINT_INFLOW, FLOW_DOWNSTREAM };
    for (const Kind kind :
         {RATING_CURVE, STAGE_UPSTREAM, STAGE_THEN_FLOW, POINT_INFLOW, FLOW_DOWNSTREAM}) {
        SCOPED_TRACE(int(kind));
        fixture::Model m = examples::prismatic_flood();
        m.unsteady.hdf5 = true;
        fixture::UnsteadyEnd& up = m.reaches[0].upstream.unsteady;
        fixture::UnsteadyEnd& down = m.reaches[0].downstream.unsteady;
        switch (kind) {
        case RATING_CURVE:
            down = {};
            down.kind = fixture::RATING_CURVE_END;
            for (const auto& p : RATING) down.series.push_back({p[0], p[1]});
            break;
        case STAGE_UPSTREAM:
            up = {};
            up.kind = fixture::STAGE_HYDROGRAPH;
            up.series = {{0, 110.35}, {6, 113}, {24, 110.35}};
            break;
        case STAGE_THEN_FLOW: // the stage for an hour, the flow after it
            up = {};
            up.kind = fixture::STAGE_FLOW_HYDROGRAPH;
            up.switch_time = 1;
            up.triplets = {{0, 110.35, 1000}, {6, 112, 4000}, {24, 110.4, 1000}};
            break;
        case POINT_INFLOW: // 800 cfs at river station 3000 for a while
            m.unsteady.laterals = {{5, 5, false, {{0, 0}, {3, 800}, {6, 0}, {24, 0}}}};
            break;
        case FLOW_DOWNSTREAM: // the pool drawn at the base flow, the stage held upstream
            up = {};
            up.kind = fixture::STAGE_HYDROGRAPH;
            up.series = {{0, 110.35}, {24, 110.35}};
            down = {};
            down.kind = fixture::FLOW_HYDROGRAPH;
            down.series = {{0, 1000}, {12, 1500}, {24, 1000}};
            break;
        }
        const test_run::RunDir dir("uns_boundaries");
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
        const std::string messages = e2e::file_text(dir / "model.bco");
        EXPECT_LE(std::fabs(e2e::percent_error(messages)), 0.01);
        // The point inflow's triangle of 800 cfs over six hours: 2400 cfs-hours, 198 acre-feet.
        if (kind == POINT_INFLOW) {
            EXPECT_NEAR(flux(messages)[1], 198, 0.5);
        }

        constexpr int SECTIONS = 11;
        const Rows rows = read_rows(dir / "model.p01.HDF5", SECTIONS);
        ASSERT_EQ(rows.count, 20 + 24 * 60);
        for (int i = 1; i < rows.count; ++i) {
            const double t = rows.time[std::size_t(i)];
            if (t <= 0) continue;
            switch (kind) {
            case RATING_CURVE:
                // The curve at the stage the step ends at (its slope carries the curve on
                // from the stage the step started from).
                ASSERT_NEAR(rows.flow(i, SECTIONS), rating_flow(rows.stage(i, SECTIONS)), 0.5) << t;
                break;
            case STAGE_UPSTREAM:
                ASSERT_NEAR(rows.stage(i, 1),
                            t <= 6 ? 110.35 + 2.65 * t / 6 : 113 - 2.65 * (t - 6) / 18, 1e-3)
                    << t;
                break;
            case STAGE_THEN_FLOW:
                if (t <= 1 + 1e-6) // the hour of the switch, in the run's 4-byte time
                    ASSERT_NEAR(rows.stage(i, 1), 110.35 + 1.65 * t / 6, 1e-3) << t;
                else
                    ASSERT_NEAR(rows.flow(i, 1),
                                t <= 6 ? 1000 + 3000 * t / 6 : 4000 - 3000 * (t - 6) / 18, 0.05)
                        << t;
                break;
            case POINT_INFLOW:
                break;
            case FLOW_DOWNSTREAM:
                ASSERT_NEAR(rows.flow(i, SECTIONS),
                            t <= 12 ? 1000 + 500 * t / 12 : 1500 - 500 * (t - 12) / 12, 0.05)
                    << t;
                break;
            }
        }
    }
}

TEST(UnsteadyFlow, ARunRestartedHalfWayEndsWhereTheContinuousRunEnds) {
    // A flood that has passed by noon: from then on both runs see the same boundaries.
    fixture::Model m = examples::prismatic_flood();
    fixture::Reach& reach = m.reaches[0];
    reach.upstream.unsteady.series = {{0, 1000}, {4, 5000}, {12, 1000}, {24, 1000}};
    m.unsteady.hdf5 = true;
    m.unsteady.restart = true;
    m.unsteady.restart_time = 12;
    const test_run::RunDir whole("uns_whole");
    ASSERT_TRUE(e2e::write_unsteady_model(m, whole.path()));
    const e2e::UnsteadyRun a = e2e::run_unsteady_in(whole.path());
    ASSERT_TRUE(a.finished()) << a.fendle.out << a.unsteady.out;
    ASSERT_TRUE(std::filesystem::exists(whole / "model.p01.rst")) << a.unsteady.out;

    // The second half: noon to midnight from the restart file, its times from noon.
    fixture::Model half = m;
    half.reaches[0].upstream.unsteady.series = {{0, 1000}, {12, 1000}};
    half.reaches[0].downstream.unsteady.series = {{0, 110}, {12, 110}};
    half.unsteady.start = "01JAN2024 1200";
    half.unsteady.restart = false;
    half.unsteady.hotstart_file = "noon.rst";
    const test_run::RunDir second("uns_half");
    ASSERT_TRUE(e2e::write_unsteady_model(half, second.path()));
    std::filesystem::copy_file(whole / "model.p01.rst", second / "noon.rst");
    const e2e::UnsteadyRun b = e2e::run_unsteady_in(second.path());
    ASSERT_TRUE(b.finished()) << b.fendle.out << b.unsteady.out;
    EXPECT_NE(e2e::file_text(second / "model.bco")
                  .find(" Initial conditions read from the file "
                        "noon.rst."),
              std::string::npos);

    // Every step of the second half, to the last bit of every stage and flow.
    constexpr int SECTIONS = 11;
    const Rows ra = read_rows(whole / "model.p01.HDF5", SECTIONS);
    const Rows rb = read_rows(second / "model.p01.HDF5", SECTIONS);
    ASSERT_EQ(ra.count, 20 + 24 * 60);
    ASSERT_EQ(rb.count, 12 * 60) << "no warm-up after a hotstart";
    for (int i = 0; i < rb.count; ++i) {
        const int j = ra.count - rb.count + i;
        ASSERT_NEAR(ra.time[std::size_t(j)], rb.time[std::size_t(i)] + 12, 1e-6);
        for (int k = 1; k <= SECTIONS; ++k) {
            ASSERT_EQ(ra.stage(j, k), rb.stage(i, k)) << "section " << k << " row " << i;
            ASSERT_EQ(ra.flow(j, k), rb.flow(i, k)) << "section " << k << " row " << i;
        }
    }
}

// The hydrograph file the unsteady run hands to the results writer: framed records (a 4-byte
// length before and after each), a header record, then per output time its hours from the
// start, the day, the hour of day, the month and the year, and each location's stage and flow.
struct HydrographRecord {
    float hours = 0, hour_of_day = 0;
    std::int32_t day = 0, month = 0, year = 0;
    std::vector<float> values;
};
std::vector<HydrographRecord> read_hydrographs(const std::filesystem::path& file) {
    const std::string b = e2e::file_text(file);
    std::vector<HydrographRecord> out;
    std::size_t at = 0;
    bool header = true;
    auto i4 = [&](std::size_t p) {
        std::int32_t v;
        std::memcpy(&v, b.data() + p, 4);
        return v;
    };
    auto r4 = [&](std::size_t p) {
        float v;
        std::memcpy(&v, b.data() + p, 4);
        return v;
    };
    while (at + 8 <= b.size()) {
        const std::size_t n = std::size_t(i4(at));
        const std::size_t body = at + 4;
        if (body + n + 4 > b.size() || i4(body + n) != std::int32_t(n)) break;
        if (!header) {
            HydrographRecord r;
            r.hours = r4(body);
            r.day = i4(body + 4);
            r.hour_of_day = r4(body + 8);
            r.month = i4(body + 12);
            r.year = i4(body + 16);
            for (std::size_t p = body + 20; p + 4 <= body + n; p += 4) r.values.push_back(r4(p));
            out.push_back(r);
        }
        header = false;
        at = body + n + 4;
    }
    return out;
}

TEST(UnsteadyFlow, TheResultsWriterStoresTheHydrographsAtTheirDates) {
    const test_run::RunDir dir("uns_tov");
    ASSERT_TRUE(e2e::write_unsteady_model(examples::prismatic_flood(), dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const auto stored = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(stored.exited && stored.status == 0) << stored.out << stored.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ombrel_CRASHED"));

    // Every 15 minutes from the start to the end of the window, dated by the calendar.
    const std::vector<HydrographRecord> h = read_hydrographs(dir / "scratch.001");
    ASSERT_EQ(h.size(), std::size_t(24 * 4 + 1));
    using namespace std::chrono;
    const sys_days start = year(2024) / January / 1;
    for (std::size_t i = 0; i < h.size(); ++i) {
        // The record's date and hour of day (midnight may read 24:00 of the day before) name
        // the same instant as the start plus the output intervals.
        EXPECT_NEAR(h[i].hours, 0.25 * double(i), 1e-4) << i;
        const sys_days day =
            year(h[i].year) / month(unsigned(h[i].month)) / std::chrono::day(unsigned(h[i].day));
        const double at_minutes =
            duration<double, std::ratio<60>>(day - start).count() + 60.0 * h[i].hour_of_day;
        EXPECT_NEAR(at_minutes, 15.0 * double(i), 0.01) << i;
        ASSERT_EQ(h[i].values.size(), 6u) << "three locations, stage and flow";
    }

    // The Tov file holds the same values in its monthly 15-minute blocks: 00:15 of the first
    // day is the first value of a month's block, midnight the last value of the day before.
    Ifltab tov;
    ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
    for (int loc = 0; loc < 3; ++loc)
        for (const std::string part : {"STAGE", "FLOW"}) {
            const bool stage = part == "STAGE";
            const std::string river = stage ? "PRISMATIC CREEK MAIN" : "Prismatic Creek Main";
            const std::string plan = stage ? "FLOOD" : "Flood";
            auto path = [&](const char* d) {
                return "/" + river + "/" + STORED_STATIONS[loc] + "/" + part + "/" + d + "/15MIN/" +
                       plan + "/";
            };
            const std::vector<float> dec = e2e::series_block(tov, path("01DEC2023"));
            const std::vector<float> jan = e2e::series_block(tov, path("01JAN2024"));
            ASSERT_EQ(dec.size(), std::size_t(31 * 96)) << path("01DEC2023");
            ASSERT_EQ(jan.size(), std::size_t(31 * 96)) << path("01JAN2024");
            for (std::size_t i = 0; i < h.size(); ++i) {
                const float v = h[i].values[std::size_t(2 * loc + (stage ? 0 : 1))];
                const float s = i == 0 ? dec.back() : jan[i - 1];
                EXPECT_EQ(s, v) << path("") << " at " << 15 * i << " minutes";
            }
            // Before the run and after it nothing is stored.
            EXPECT_EQ(dec[dec.size() - 2], -901.0f);
            EXPECT_EQ(jan[h.size() - 1], -901.0f);
        }
    ZCLOSE(tov);
}

// A run that goes unstable: a surge of 400000 cfs within twelve minutes through ten-minute steps
// weighted 0.6. The unsteady program stores the no-value at every location from the output
// time the solution failed on; the results writer samples the 15-minute series between the
// output records, and a time next to a record without values has no value either (a value
// blended with the no-value is no stage or flow at all).
fixture::Model surge() {
    fixture::Model m = examples::prismatic_flood();
    m.reaches[0].upstream.unsteady.series = {{0, 1000}, {0.2, 400000}, {18, 1000}, {24, 1000}};
    m.unsteady.interval = "10MIN";
    m.unsteady.theta = 0.6;
    return m;
}

// The surge written into `dir` and run through fendle and unsteady.
e2e::UnsteadyRun run_surge(const std::filesystem::path& dir) {
    if (!e2e::write_unsteady_model(surge(), dir)) return {};
    return e2e::run_unsteady_in(dir);
}

TEST(UnsteadyFlow, ASeriesOfARunThatWentUnstableHoldsNoValueWhereNoneWasComputed) {
    const test_run::RunDir dir("uns_unstable_tov");
    const e2e::UnsteadyRun r = run_surge(dir.path());
    ASSERT_TRUE(r.finished_unstable()) << r.fendle.out << r.unsteady.out;
    ASSERT_NE(e2e::file_text(dir / "model.bco").find("Matrix Solution Aborted"), std::string::npos);
    const auto stored = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(stored.exited && stored.status == 0) << stored.out << stored.err;

    // The output records: the start, then the failed one and the no-value from then on.
    const std::vector<HydrographRecord> h = read_hydrographs(dir / "scratch.001");
    ASSERT_GE(h.size(), 2u);
    EXPECT_NE(h[0].values[0], -901.0f);
    EXPECT_EQ(h.back().values[0], -901.0f);

    Ifltab tov;
    ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
    for (int loc = 0; loc < 3; ++loc)
        for (const std::string part : {"STAGE", "FLOW"}) {
            const std::size_t at = std::size_t(2 * loc + (part == "STAGE" ? 0 : 1));
            const std::string path =
                std::string("/PRISMATIC CREEK MAIN/") + STORED_STATIONS[loc] + "/" + part;
            const std::vector<float> v = e2e::quarter_series(tov, path, "FLOOD");
            ASSERT_EQ(v.size(), 97u) << path;
            EXPECT_EQ(v[0], h[0].values[at]) << path;
            for (std::size_t k = 1; k < v.size(); ++k) {
                const double t = 0.25 * double(k);
                std::size_t j = 1;
                while (j + 1 < h.size() && h[j].hours < t) ++j;
                if (h[j].hours < t) {
                    EXPECT_EQ(v[k], -901.0f) << path << " after the last record, " << t << " h";
                    continue;
                }
                const double w = (t - h[j - 1].hours) / (h[j].hours - h[j - 1].hours);
                const float a = h[j - 1].values[at], b = h[j].values[at];
                if ((w > 0 && b == -901.0f) || (w < 1 && a == -901.0f))
                    EXPECT_EQ(v[k], -901.0f) << path << " at " << t << " h";
                else
                    EXPECT_NEAR(v[k], a + w * (b - a), 1e-3 * std::fabs(a + w * (b - a)))
                        << path << " at " << t << " h";
            }
        }
    ZCLOSE(tov);
}

// The water balance of the same run ends where the run went unstable: the steps after it, whose
// flows hold the no-value, add nothing. The upstream inflow is the surge's flow at the end of
// each ten-minute step up to the failure (read from the run's end record), the outflow and the
// water left in the reach are positive volumes, and the table says where the balance ends.
TEST(UnsteadyFlow, TheWaterBalanceOfARunThatWentUnstableEndsWhereItFailed) {
    const test_run::RunDir dir("uns_unstable_balance");
    const e2e::UnsteadyRun r = run_surge(dir.path());
    ASSERT_TRUE(r.finished_unstable()) << r.fendle.out << r.unsteady.out;
    const std::vector<std::string> end = e2e::text_lines(e2e::file_text(dir / "scratch.023"));
    ASSERT_GE(end.size(), 2u);
    ASSERT_EQ(end[end.size() - 2].substr(0, 8), "UNSTABLE");
    const double failed_at = std::stod(end.back());
    ASSERT_GT(failed_at, 0);
    // The run's last lines name the same time.
    const std::string said = "The solution went unstable at ";
    const std::size_t at = r.unsteady.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.unsteady.out;
    EXPECT_NEAR(std::stod(r.unsteady.out.substr(at + said.size())), failed_at, 1e-4);

    const auto series = surge().reaches[0].upstream.unsteady.series;
    auto upstream = [&](double t) {
        std::size_t i = 1;
        while (i + 1 < series.size() && t > series[i].a) ++i;
        const fixture::Pair &p = series[i - 1], &q = series[i];
        return p.b + (q.b - p.b) * (t - p.a) / (q.a - p.a);
    };
    double inflow = 0;
    for (int k = 1; k / 6.0 <= failed_at + 1e-6; ++k) inflow += upstream(k / 6.0) * 600 / 43560;
    const std::string messages = e2e::file_text(dir / "model.bco");
    const std::vector<double> f = flux(messages);
    EXPECT_NEAR(f[0], inflow, 1.0);
    EXPECT_GT(f[2], 0) << "the outflow";
    EXPECT_NE(messages.find("The solution went unstable at"), std::string::npos);
    const std::vector<std::string> lines = e2e::text_lines(messages);
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].find("Final Reach") != std::string::npos) {
            std::istringstream in(lines[i + 2]);
            double start_reach = 0, start_cell = 0, final_reach = 0;
            in >> start_reach >> start_cell >> final_reach;
            EXPECT_GT(final_reach, 0) << "the water left in the reach";
        }
}

// The extremes of the same run are those of the steps it solved: the results file's highest
// and lowest stage and flow of each section, and when they were reached, are found among its
// rows from time 0 on (the rows of the failed step and after it hold the no-value, and the
// failed step's state of least error, hundreds of feet above the banks, is no stage reached).
TEST(UnsteadyFlow, TheExtremesOfARunThatWentUnstableAreThoseOfTheStepsItSolved) {
    const test_run::RunDir dir("uns_unstable_extremes");
    fixture::Model m = surge();
    m.unsteady.hdf5 = true;
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished_unstable()) << r.fendle.out << r.unsteady.out;
    const int sections = 11;
    const Rows rows = read_rows(dir / "model.p01.HDF5", sections);
    ASSERT_GT(rows.count, 0);
    const hdf_test::File hdf((dir / "model.p01.HDF5").string());
    const std::vector<float> mm = hdf.floats("/Output Blocks/Output Block #1/Unsteady/Summary "
                                             "Output/Cross Sections/Maximum and Minimum");
    ASSERT_EQ(mm.size(), std::size_t(sections) * 12);
    int solved = 0;
    for (int k = 1; k <= sections; ++k) {
        float z_max = -1e30f, z_min = 1e30f, q_max = -1e30f, q_min = 1e30f;
        double t_z_max = 0;
        for (int b = 0; b < rows.count; ++b) {
            if (rows.time[std::size_t(b)] < -1e-9 || rows.stage(b, k) == -901.0f) continue;
            if (k == 1) ++solved;
            const float z = rows.stage(b, k), q = rows.flow(b, k);
            if (z > z_max) z_max = z, t_z_max = rows.time[std::size_t(b)];
            z_min = std::min(z_min, z);
            q_max = std::max(q_max, q);
            q_min = std::min(q_min, q);
        }
        const std::size_t c = std::size_t(k - 1) * 12;
        EXPECT_EQ(mm[c + 0], z_max) << "highest stage at section " << k;
        EXPECT_NEAR(mm[c + 2], t_z_max, 1e-4) << "its time at section " << k;
        EXPECT_EQ(mm[c + 3], z_min) << "lowest stage at section " << k;
        EXPECT_EQ(mm[c + 7], q_max) << "highest flow at section " << k;
        EXPECT_EQ(mm[c + 10], q_min) << "lowest flow at section " << k;
    }
    // Time 0 at least: the surge leaves the property tables by more than ten times their height
    // within its first steps, where the run fails.
    EXPECT_GE(solved, 1) << "time 0";
}

// The lake's inflow hydrograph of the example.
double lake_inflow(double t) {
    const double times[4] = {0, 8, 16, 24}, flows[4] = {300, 600, 300, 300};
    for (int i = 1; i < 4; ++i)
        if (t <= times[i])
            return flows[i - 1] +
                   (flows[i] - flows[i - 1]) * (t - times[i - 1]) / (times[i] - times[i - 1]);
    return flows[3];
}

// Runs that go unstable in models of every kind, each to end as an unstable run: the chain
// goes on to the window's end, says when the solution failed (the time of the run's end
// record), exits with the status of incomplete results, and stores the rows of every step, the
// steps it solved with their values and every one from the failure on with the no-value; the
// results writer stores the run. Each example with an error limit of a thousandth of a foot
// reached in two iterations (its first steps cannot meet it), and the lake with a surge into it
// after eight hours: before the surge its rows are those of the example's own run, whose
// inputs are the same up to then. The lake's runs once stopped after the failure, saying that
// the property tables belonged to another model: the creek leaving the lake takes the lake's
// row into its first one, and the lake's row, left reduced by the failed solution, held
// entries where the creek's row has no room.
struct UnstableRun {
    std::string what;
    fixture::Model model;
    double fails_after = -1e9; // hours: the failure comes later
    // The run whose rows up to `same_to` hours the run's rows are (none when its model has no
    // reaches).
    fixture::Model same_as;
    double same_to = 0;
};

std::vector<UnstableRun> unstable_runs() {
    std::vector<UnstableRun> runs;
    for (const examples::Example& e : examples::unsteady_examples()) {
        UnstableRun r;
        r.what = e.path + ", a thousandth of a foot in two iterations";
        r.model = e.model;
        r.model.unsteady.error_limit = 0.001;
        r.model.unsteady.max_iterations = 2;
        runs.push_back(r);
    }
    UnstableRun surge;
    surge.what = "the lake with a surge into it after eight hours";
    surge.model = examples::lake_flood();
    auto& inflow = surge.model.unsteady.laterals.at(0).series;
    EXPECT_EQ(inflow.at(1).a, 8) << "the lake's inflow follows the example's up to eight hours";
    inflow = {inflow.at(0), inflow.at(1), {8.2, 400000}, {16, 300}, {24, 300}};
    surge.fails_after = 8;
    surge.same_as = examples::lake_flood();
    surge.same_to = 8;
    runs.push_back(surge);
    return runs;
}

// The step rows of a run's HDF5 file, their sections worked out from the values' size.
Rows step_rows(const std::filesystem::path& file) {
    Rows r = read_rows(file, 1);
    if (r.count > 0) r.sections = int(r.values.size() / (2 * std::size_t(r.count)));
    return r;
}

void expect_unstable_run(UnstableRun& c) {
    fixture::Model& m = c.model;
    m.unsteady.hdf5 = true;
    const fixture::UnsteadyFlow& u = m.unsteady;
    const test_run::RunDir dir("uns_unstable_kinds");
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    EXPECT_EQ(r.unsteady.out.find("does not belong"), std::string::npos) << r.unsteady.out;
    ASSERT_TRUE(r.finished_unstable()) << r.fendle.out << r.unsteady.out << r.unsteady.err;

    // When it failed, by its end record and by its last line, within the run.
    const std::vector<std::string> end = e2e::text_lines(e2e::file_text(dir / "scratch.023"));
    ASSERT_GE(end.size(), 2u);
    ASSERT_EQ(end[end.size() - 2].substr(0, 8), "UNSTABLE");
    const double failed_at = std::stod(end.back());
    const std::string said = "The solution went unstable at ";
    const std::size_t at = r.unsteady.out.find(said);
    EXPECT_NEAR(std::stod(r.unsteady.out.substr(at + said.size())), failed_at, 1e-4);
    const std::string messages = e2e::file_text(dir / "model.bco");
    EXPECT_NE(messages.find(said), std::string::npos);
    // A failure in the warm-up comes before the volume accounting starts: it accounts nothing,
    // and its error is none (a start of nothing once made all the water in the model its error).
    if (failed_at < 0) {
        EXPECT_NE(messages.find("in the warm-up before the simulation's start:\n  no volume "
                                "was accounted."),
                  std::string::npos)
            << messages;
        EXPECT_EQ(test_messages::error_row(messages).volume, 0) << messages;
    }
    EXPECT_GT(failed_at, std::max(c.fails_after, -u.warmup_steps / 60.0 - 1e-6));
    EXPECT_LE(failed_at, 24 + 1e-6);

    // A row for every one-minute step of the day, the warm-up's before them, at the step's end;
    // the values of the steps before the failure, the no-value from it on.
    const Rows rows = step_rows(dir / "model.p01.HDF5");
    ASSERT_EQ(rows.count, u.warmup_steps + 24 * 60);
    ASSERT_EQ(rows.time.size(), std::size_t(rows.count));
    ASSERT_GT(rows.sections, 0);
    int solved = 0;
    for (int b = 0; b < rows.count; ++b) {
        const double t = rows.time[std::size_t(b)];
        ASSERT_NEAR(t, (b + 1 - u.warmup_steps) / 60.0, 1e-5) << "row " << b;
        const bool before = t < failed_at - 1e-5;
        solved += before;
        for (int k = 1; k <= rows.sections; ++k)
            for (const float v : {rows.stage(b, k), rows.flow(b, k)}) {
                if (before) {
                    ASSERT_TRUE(v != -901.0f && std::isfinite(v))
                        << "section " << k << " at " << t << " h: " << v;
                } else {
                    ASSERT_EQ(v, -901.0f) << "section " << k << " at " << t << " h";
                }
            }
    }
    EXPECT_GE(solved, u.warmup_steps + 60 * std::max(c.fails_after, -1.0));

    if (!c.same_as.reaches.empty()) {
        SCOPED_TRACE("against the run of the same inputs");
        c.same_as.unsteady.hdf5 = true;
        const test_run::RunDir same("uns_unstable_kinds_same");
        ASSERT_TRUE(e2e::write_unsteady_model(c.same_as, same.path()));
        const e2e::UnsteadyRun s = e2e::run_unsteady_in(same.path());
        ASSERT_TRUE(s.finished()) << s.unsteady.out;
        const Rows other = step_rows(same / "model.p01.HDF5");
        ASSERT_EQ(other.count, rows.count);
        ASSERT_EQ(other.sections, rows.sections);
        for (int b = 0; b < rows.count && rows.time[std::size_t(b)] <= c.same_to + 1e-5; ++b)
            for (int k = 1; k <= rows.sections; ++k) {
                ASSERT_EQ(rows.stage(b, k), other.stage(b, k)) << "section " << k << " row " << b;
                ASSERT_EQ(rows.flow(b, k), other.flow(b, k)) << "section " << k << " row " << b;
            }
    }

    // The results writer stores the run: the stage series of the first reach's first section
    // holds that section's rows up to the failure and the no-value from then on.
    const auto stored = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(stored.exited && stored.status == 0) << stored.out << stored.err;
    const fixture::Reach& first = m.reaches.at(0);
    const std::string location =
        "/" + first.river + " " + first.reach + "/" + first.nodes.at(0).station + "/STAGE";
    const std::vector<std::vector<float>> series =
        e2e::stored_series(dir.path(), e2e::quarter_series, u.short_id, {location});
    ASSERT_EQ(series.size(), 1u);
    const std::vector<float>& v = series[0];
    ASSERT_EQ(v.size(), 97u) << location;
    for (std::size_t q = 0; q < v.size(); ++q) {
        const double t = 0.25 * double(q);
        const int b = u.warmup_steps - 1 + int(q) * 15; // the row at t
        if (t < failed_at - 1e-5)
            EXPECT_EQ(v[q], rows.stage(b, 1)) << location << " at " << t << " h";
        else
            EXPECT_EQ(v[q], -901.0f) << location << " at " << t << " h";
    }
}

TEST(UnsteadyFlow, EveryKindOfModelThatGoesUnstableEndsAsAnUnstableRunAndStoresWhatItSolved) {
    for (UnstableRun& c : unstable_runs()) {
        SCOPED_TRACE(c.what);
        expect_unstable_run(c);
    }
}

// A run with the time-slicing switch on fails on an error above its limit as a run of whole
// steps does: where its step is not done again (its threshold above the iterations allowed), at
// the same step; where every step is done again, at the try with the most slices the limit
// allows, which nothing finer follows. A sliced run never failed: its solver waited for the
// finest slicing, and was never told it had come.
TEST(UnsteadyFlow, ASlicedRunFailsOnAnErrorAboveItsLimitAsAWholeStepRunDoes) {
    auto failure = [](const fixture::Model& m, const std::string& tag) {
        const test_run::RunDir dir("uns_sliced_failure_" + tag);
        EXPECT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        EXPECT_TRUE(r.finished_unstable()) << tag << ": " << r.unsteady.out;
        EXPECT_NE(r.unsteady.out.find("Minimum error exceeds allowable tolerance"),
                  std::string::npos)
            << tag;
        const std::string said = "The solution went unstable at ";
        const std::size_t at = r.unsteady.out.find(said);
        return at == std::string::npos ? -1e9 : std::stod(r.unsteady.out.substr(at + said.size()));
    };
    // The mill dam's flood with an error limit of a hundredth of a foot in two iterations:
    // a whole step fails it three minutes in, once the flood rises.
    fixture::Model m = examples::mill_dam_flood();
    m.unsteady.error_limit = 0.01;
    m.unsteady.max_iterations = 2;
    const double whole = failure(m, "whole");
    EXPECT_GT(whole, 0);
    fixture::Model kept = m;
    kept.unsteady.time_slicing = true;
    kept.unsteady.slice_iterations = 3;
    kept.unsteady.min_slice_step = 0.004167; // four slices of 15 s
    EXPECT_EQ(failure(kept, "kept"), whole);
    // Every step that needs both iterations done again in slices: the slices meet the limit
    // for a while, and the run fails at the first slice of four that does not.
    fixture::Model redone = kept;
    redone.unsteady.slice_iterations = 2;
    const double sliced = failure(redone, "redone");
    EXPECT_GT(sliced, whole);
    EXPECT_LT(sliced, 24);
    EXPECT_NEAR(sliced * 240, std::round(sliced * 240), 0.01) << "at a slice's end";
}

TEST(UnsteadyFlow, TheLakeNetworkJoinsItsReachesAndKeepsTheLakesWater) {
    const test_run::RunDir dir("uns_lake");
    fixture::Model m = examples::lake_flood();
    m.unsteady.binary = true;
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    EXPECT_LE(std::fabs(e2e::percent_error(e2e::file_text(dir / "model.bco"))), 0.01);

    // Mill Creek is points 1-5, the Upper Cedar 6-10, the Lower Cedar 11-16; one lake.
    constexpr int SECTIONS = 16;
    const binary_test::SlotFile f(dir / "model.hyd01");
    const long first = f.i4(9), length = f.i4(18) - 1;
    ASSERT_EQ(length, 13 + 3 + SECTIONS * 5);
    const long blocks = (f.slots() - first + 1) / length;
    ASSERT_EQ(blocks, 20 + 24 * 60);
    auto time = [&](long b) { return f.r8(first + b * length) * 24; };
    auto lake_stage = [&](long b) { return f.r4(first + b * length + 13); };
    auto stage = [&](long b, int k) { return f.r4(first + b * length + 16 + (k - 1) * 5); };
    auto flow = [&](long b, int k) { return f.r4(first + b * length + 16 + (k - 1) * 5 + 1); };

    // The lake's volume from its elevation-volume curve in the property tables.
    const table_file::TableFile t = table_file::read((dir / "model.c01").string());
    ASSERT_EQ(t.storage.size(), 1u);
    const auto& curve = t.storage[0].curve;
    auto lake_volume = [&](double z) {
        std::size_t i = 1;
        while (i + 1 < curve.size() && z > curve[i][0]) ++i;
        const double z1 = curve[i - 1][0], z2 = curve[i][0];
        return curve[i - 1][1] + (curve[i][1] - curve[i - 1][1]) * (z - z1) / (z2 - z1);
    };

    long b0 = 0;
    while (time(b0) < 0) ++b0;
    const double v0 = lake_volume(lake_stage(b0));
    double kept = 0;
    for (long b = b0 + 1; b < blocks; ++b) {
        const double t1 = time(b), dt = (t1 - time(b - 1)) * 3600;
        // At the junction the creek and the upper river bring what the lower river takes, at
        // one stage.
        EXPECT_NEAR(flow(b, 5) + flow(b, 10), flow(b, 11), 0.02) << "at " << t1 << " h";
        EXPECT_NEAR(stage(b, 5), stage(b, 11), 0.001) << "at " << t1 << " h";
        EXPECT_NEAR(stage(b, 10), stage(b, 11), 0.001) << "at " << t1 << " h";
        // The creek leaves the lake at the lake's stage; the lake keeps what came in and did
        // not leave.
        EXPECT_NEAR(stage(b, 1), lake_stage(b), 0.001) << "at " << t1 << " h";
        kept += dt * (lake_inflow(t1) - flow(b, 1));
        ASSERT_NEAR(lake_volume(lake_stage(b)) - v0, kept, 1e-4 * v0) << "at " << t1 << " h";
    }
    // The river's flood passed: the lower river carries the upper river's and the creek's flow.
    EXPECT_NEAR(flow(blocks - 1, 16), 1500 + flow(blocks - 1, 5), 5);

    const auto stored = test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    EXPECT_TRUE(stored.exited && stored.status == 0) << stored.out << stored.err;
}

// An internal boundary in the middle of the reach with an observed series: a stage series is
// followed at the boundary's section at every step, with the flow passing the boundary whole;
// a flow series fixes the flow on both of its sections.
TEST(UnsteadyFlow, AnObservedInteriorSeriesIsFollowedExactlyAndTheFlowPassesIt) {
    for (const bool by_stage : {true, false}) {
        SCOPED_TRACE(by_stage ? "stage" : "flow");
        fixture::Model m = examples::prismatic_flood();
        m.unsteady.end = "01JAN2024 0600";
        std::vector<fixture::Node>& nodes = m.reaches[0].nodes;
        fixture::Node gauge;
        gauge.type = fixture::COUNTED_NODE;
        gauge.station = "2250";
        gauge.name = "Gauge";
        nodes.insert(nodes.begin() + 6, gauge); // between river stations 2500 and 2000
        fixture::InteriorHydrograph h;
        h.node = 7;
        h.stage = by_stage;
        h.flow = !by_stage;
        h.series = by_stage ? std::vector<fixture::Pair>{{0, 110.2}, {6, 112.6}}
                            : std::vector<fixture::Pair>{{0, 1000}, {6, 1600}};
        m.unsteady.interior = {h};
        // A flow series passes the reach's own inflow: one that held back a flood would pile the
        // water up above it, far beyond the property tables.
        if (!by_stage) m.reaches[0].upstream.unsteady.series = {{0, 1000}, {6, 1600}, {24, 1600}};
        const test_run::RunDir dir("uns_observed");
        ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
        const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
        ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out << r.unsteady.err;

        constexpr int SECTIONS = 11, K = 6; // the boundary joins sections 6 and 7
        const Rows rows = read_rows(dir / "model.p01.HDF5", SECTIONS);
        ASSERT_EQ(rows.count, 20 + 6 * 60);
        int checked = 0;
        for (int i = 1; i < rows.count; ++i) {
            const double t = rows.time[std::size_t(i)];
            if (t <= 0) continue;
            if (by_stage) {
                ASSERT_NEAR(rows.stage(i, K), 110.2 + 0.4 * t, 1e-4) << t;
                ASSERT_NEAR(rows.flow(i, K + 1), rows.flow(i, K), 1e-3) << t;
            } else {
                ASSERT_NEAR(rows.flow(i, K), 1000 + 100 * t, 1e-2) << t;
                ASSERT_NEAR(rows.flow(i, K + 1), 1000 + 100 * t, 1e-2) << t;
            }
            ++checked;
        }
        EXPECT_EQ(checked, 6 * 60);
    }
}

} // namespace

#endif
