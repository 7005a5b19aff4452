// The estimation of an ungaged inflow, run as a user runs it (geometry preprocessor, unsteady
// program, results writer). A creek of known flow enters the prismatic channel above a gage; a
// first run with the creek's series gives the stages and flows the gage would record. A second
// run knows only those records: the creek is an ungaged inflow whose series the program
// estimates from the flow gained at the gage, run after run. The estimate must give back the
// creek's series, and the last run, made with it, must pass the recorded flows at the gage.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/output/hdf_reader.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

using e2e::quarter_series;
using e2e::run_chain;
using e2e::Stored;

constexpr int CREEK_NODE = 3; // river station 4000
constexpr int GAGE_NODE = 8;  // river station 1750, between the sections 2000 and 1500
const std::string REACH = "/PRISMATIC CREEK MAIN/";

// The creek: nothing until 4 h, rising to 1500 cfs at 10 h and falling back by 16 h.
const std::vector<fixture::Pair> CREEK = {{0, 0}, {4, 0}, {10, 1500}, {16, 0}, {24, 0}};

// A piecewise-linear series at T, held beyond its ends.
double series_at(const std::vector<fixture::Pair>& series, double t) {
    for (std::size_t i = 1; i < series.size(); ++i)
        if (t <= series[i].a)
            return series[i - 1].b + (series[i].b - series[i - 1].b) * (t - series[i - 1].a) /
                                         (series[i].a - series[i - 1].a);
    return series.back().b;
}
double creek_at(double t) {
    return series_at(CREEK, t);
}

// An inline node at STATION whose crest, a quarter of a foot above the bed across the channel,
// is drowned at every flow here.
fixture::Node sill(const std::string& station, double bed) {
    fixture::Node n;
    n.type = fixture::INLINE_NODE;
    n.station = station;
    n.lengths[0] = n.lengths[1] = n.lengths[2] = 20;
    fixture::InlineStructure& w = n.inline_structure;
    w.weir.coefficient = 2.6;
    const double crest = bed + 0.25;
    w.section.lists.push_back({{0, bed + 12}, {24, crest}, {124, crest}, {148, bed + 12}});
    w.section.n = {{0, 0.035}};
    w.section.bank_left = 0;
    w.section.bank_right = 148;
    return n;
}

fixture::Model gaged_channel() {
    fixture::Model m = examples::prismatic_flood();
    fixture::Reach& r = m.reaches[0];
    r.upstream.unsteady.series = {{0, 1000}, {24, 1000}};
    fixture::Node gage = sill("1750", 101.75);
    gage.name = "UNGAGED";
    r.nodes.insert(r.nodes.begin() + GAGE_NODE - 1, gage);
    m.unsteady.hydrograph_nodes = {1, 7, 9, 12};
    return m;
}

// A series of 97 quarter-hour values of a run's Tov file.
std::vector<float> stored_series(const std::filesystem::path& dir, const std::string& b_c) {
    Ifltab tov;
    if (e2e::open_stored_tov(tov, dir) != 0) return {};
    std::vector<float> v = quarter_series(tov, REACH + b_c, "FLOOD");
    ZCLOSE(tov);
    return v;
}

// The quarter-hour values of a series of a run's Tov file over 1 January, from 00:15 to
// midnight (empty when the month's block is short).
std::vector<float> january_first(const std::filesystem::path& dir, const std::string& b_c) {
    Ifltab tov;
    if (e2e::open_stored_tov(tov, dir) != 0) return {};
    std::vector<float> v = e2e::series_block(tov, REACH + b_c + "/01JAN2024/15MIN/FLOOD/");
    ZCLOSE(tov);
    if (v.size() < 96) return {};
    v.resize(96);
    return v;
}

// The tables the estimation reports in the message file, one per run it made: under the title
// "UNGAGED INFLOW <member>", a line per output interval holding its time, the estimate and the
// member's accumulated inflow.
struct Report {
    std::vector<double> time, estimate, inflow;
};
std::vector<Report> reports(const std::string& messages, const std::string& member) {
    std::vector<Report> out;
    const std::vector<std::string> lines = e2e::text_lines(messages);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("UNGAGED INFLOW " + member) == std::string::npos) continue;
        Report r;
        for (std::size_t j = i + 2; j < lines.size(); ++j) {
            std::istringstream in(lines[j]);
            double t = 0, e = 0, q = 0;
            if (!(in >> t >> e >> q)) break;
            r.time.push_back(t);
            r.estimate.push_back(e);
            r.inflow.push_back(q);
        }
        out.push_back(r);
    }
    return out;
}

// The largest error the estimate may keep at time T. The first run sees the creek through the
// centred average over the window 2h: exact where the creek is linear over [T - h, T + h], and
// off by |s2 - s1| h / 4 at a bend from slope s1 to slope s2 (the mean of the two ramps over the
// window). The later runs add what the gage still gains, which shrinks these errors and moves
// part of them to the next output interval on either side; two intervals away from a bend the
// estimate is as good as the tolerance the run stops at.
double allowed_error(double t, double h, double interval, double tolerance,
                     const std::vector<fixture::Pair>& creek = CREEK) {
    double allowed = tolerance;
    for (std::size_t i = 1; i + 1 < creek.size(); ++i) {
        const double s1 = (creek[i].b - creek[i - 1].b) / (creek[i].a - creek[i - 1].a);
        const double s2 = (creek[i + 1].b - creek[i].b) / (creek[i + 1].a - creek[i].a);
        if (std::fabs(t - creek[i].a) <= 2 * interval + 1e-9)
            allowed = std::max(allowed, std::fabs(s2 - s1) * h / 4);
    }
    return allowed;
}

TEST(UnsteadyUngaged, TheEstimateGivesBackTheCreekAndTheGageItsRecords) {
    // The creek gaged: the records of the gage.
    fixture::Model known = gaged_channel();
    known.unsteady.laterals = {{CREEK_NODE, CREEK_NODE, false, CREEK}};
    const test_run::RunDir first("uns_ungaged_known");
    const Stored a = run_chain(known, first.path());
    ASSERT_TRUE(a.ok()) << a.unsteady.out << a.ombrel.out;
    const std::vector<float> stage = stored_series(first.path(), "2000/STAGE");
    const std::vector<float> flow = stored_series(first.path(), "1500/FLOW");
    ASSERT_EQ(stage.size(), 97u);
    ASSERT_EQ(flow.size(), 97u);
    // Without records the gage passes the creek's flood through: its output holds the stages of
    // the sections on either side and the flow between them at every time (no weir flow is
    // computed), not the values it started with.
    {
        const std::vector<float> total = stored_series(first.path(), "1750 INL STRUCT/FLOW-TOTAL");
        const std::vector<float> hw = stored_series(first.path(), "1750 INL STRUCT/STAGE-HW");
        const std::vector<float> tw = stored_series(first.path(), "1750 INL STRUCT/STAGE-TW");
        const std::vector<float> weir = stored_series(first.path(), "1750 INL STRUCT/FLOW-WEIR");
        const std::vector<float> below = stored_series(first.path(), "1500/STAGE");
        for (const auto* v : {&total, &hw, &tw, &weir, &below}) ASSERT_EQ(v->size(), 97u);
        for (std::size_t k = 0; k < total.size(); ++k) {
            EXPECT_NEAR(total[k], flow[k], 0.005 * flow[k]) << k / 4.0 << " h";
            EXPECT_NEAR(hw[k], stage[k], 0.01) << k / 4.0 << " h";
            EXPECT_NEAR(tw[k], below[k], 0.01) << k / 4.0 << " h";
            EXPECT_EQ(weir[k], -901.0f) << k / 4.0 << " h";
        }
        EXPECT_GT(*std::max_element(total.begin(), total.end()), 2400.0f);
    }

    // The creek ungaged, the gage held to its records while the estimate is made.
    fixture::Model unknown = gaged_channel();
    fixture::InteriorHydrograph records;
    records.node = GAGE_NODE;
    for (std::size_t k = 0; k < stage.size(); ++k)
        records.stage_flow.push_back({k / 4.0, stage[k], flow[k]});
    unknown.unsteady.interior = {records};
    fixture::UngagedEstimation& e = unknown.unsteady.ungaged;
    e.iterations = 8;
    e.tolerance = 2;
    const double window = 0.5, interval = 0.25;
    e.areas = {
        {GAGE_NODE, window, {{1, 0, 99999, -99999, CREEK_NODE, CREEK_NODE, false, "West Creek"}}}};
    const test_run::RunDir second("uns_ungaged_estimated");
    const Stored b = run_chain(unknown, second.path());
    ASSERT_TRUE(b.ok()) << b.unsteady.out << b.ombrel.out;

    // The run stopped because an estimate was small enough, not at its limit of runs.
    const std::vector<Report> runs = reports(b.messages, "West Creek");
    ASSERT_GE(runs.size(), 2u);
    ASSERT_LT(runs.size(), std::size_t(e.iterations));
    const Report& last = runs.back();
    double squares = 0;
    for (double v : last.estimate) squares += v * v;
    EXPECT_LE(std::sqrt(squares / last.estimate.size()), e.tolerance);

    // The estimate stored in the Tov file is the inflow the last table reports, and it gives
    // back the creek; the last run, made with it and the gage free, passes the gage's records.
    const std::vector<float> creek = stored_series(second.path(), "WEST CREEK/FLOW");
    const std::vector<float> passed = stored_series(second.path(), "1500/FLOW");
    ASSERT_EQ(creek.size(), 97u);
    ASSERT_EQ(passed.size(), 97u);
    ASSERT_GE(last.inflow.size(), creek.size());
    // Allowed one run only, the run keeps its first estimate and says it did not converge.
    fixture::Model once = unknown;
    once.unsteady.ungaged.iterations = 1;
    const test_run::RunDir third("uns_ungaged_once");
    const Stored c = run_chain(once, third.path());
    ASSERT_TRUE(c.ok()) << c.unsteady.out << c.ombrel.out;
    EXPECT_NE(c.messages.find("Warning: the inflow estimate of ungaged area 1 (West Creek) did "
                              "not converge in 1 run: the last correction's root mean square "),
              std::string::npos);
    EXPECT_EQ(b.messages.find("did not converge"), std::string::npos);
    const std::vector<Report> one = reports(c.messages, "West Creek");
    ASSERT_EQ(one.size(), 1u);
    const std::vector<float> kept = stored_series(third.path(), "WEST CREEK/FLOW");
    ASSERT_EQ(kept.size(), 97u);
    for (std::size_t k = 0; k < kept.size(); ++k)
        EXPECT_NEAR(kept[k], one[0].inflow[k], 0.01 + 1e-5 * std::fabs(kept[k])) << k;

    // The gage free in the last run, its two sections are joined by continuity: their flows
    // agree as closely as the run's tolerance (a gage still held to its records would part them
    // by the flow gained there, 15 cfs at the bend at 10 h).
    const std::vector<float> above = stored_series(second.path(), "2000/FLOW");
    ASSERT_EQ(above.size(), 97u);
    // The HDF5 rows are those of the last run, after the warm-up of the first: one a minute,
    // in order, the same flows the Tov file holds.
    const std::string series = "/Output Blocks/Output Block #1/Unsteady/Unsteady Time Series";
    const hdf_test::File hdf((second / "model.p01.HDF5").string());
    ASSERT_TRUE(hdf.ok());
    const std::vector<double> time = hdf.doubles(series + "/Time");
    const std::vector<float> rows = hdf.floats(series + "/Cross Sections/Cross Section Variables");
    const std::vector<std::int32_t> count =
        hdf.attribute_ints(series + "/Time", "Number of actual Time Steps");
    ASSERT_EQ(count, std::vector<std::int32_t>{20 + 24 * 60});
    ASSERT_GE(time.size(), std::size_t(count[0]));
    for (int r = 1; r < count[0]; ++r) ASSERT_LT(time[r - 1], time[r]) << "row " << r;
    EXPECT_NEAR(time[count[0] - 1], 24, 1e-6);
    constexpr int SECTIONS = 11, AT_1500 = 8;
    ASSERT_GE(rows.size(), std::size_t(count[0]) * SECTIONS * 2);
    for (int k = 0; k <= 96; ++k) {
        const int r = 19 + 15 * k; // the row of time 0 ends the warm-up
        ASSERT_NEAR(time[r], k / 4.0, 1e-6);
        EXPECT_NEAR(rows[(std::size_t(r) * SECTIONS + AT_1500 - 1) * 2 + 1], passed[k], 0.01)
            << k / 4.0 << " h";
    }

    // The sections' extremes are those of these rows from time 0 on: the highest and lowest
    // stage and flow of each section (by section, event, quantity: stage, flow, time).
    const std::vector<float> extremes =
        hdf.floats("/Output Blocks/Output Block #1/Unsteady/Summary Output/Cross Sections/Maximum "
                   "and Minimum");
    ASSERT_EQ(extremes.size(), std::size_t(SECTIONS) * 4 * 3);
    for (int x = 0; x < SECTIONS; ++x) {
        float z_max = -1e30f, z_min = 1e30f, q_max = -1e30f, q_min = 1e30f;
        for (int r = 19; r < count[0]; ++r) {
            const float z = rows[(std::size_t(r) * SECTIONS + x) * 2];
            const float q = rows[(std::size_t(r) * SECTIONS + x) * 2 + 1];
            z_max = std::max(z_max, z), z_min = std::min(z_min, z);
            q_max = std::max(q_max, q), q_min = std::min(q_min, q);
        }
        const auto at = [&](int event, int quantity) {
            return extremes[(std::size_t(x) * 4 + event) * 3 + quantity];
        };
        EXPECT_EQ(at(0, 0), z_max) << "section " << x + 1;
        EXPECT_EQ(at(1, 0), z_min) << "section " << x + 1;
        EXPECT_EQ(at(2, 1), q_max) << "section " << x + 1;
        EXPECT_EQ(at(3, 1), q_min) << "section " << x + 1;
    }

    for (std::size_t k = 0; k < creek.size(); ++k) {
        const double t = k * interval;
        EXPECT_NEAR(last.time[k], t, 1e-4);
        EXPECT_NEAR(last.inflow[k], creek[k], 0.01 + 1e-5 * std::fabs(creek[k])) << t << " h";
        const double allowed = allowed_error(t, window / 2, interval, e.tolerance);
        EXPECT_NEAR(creek[k], creek_at(t), allowed) << t << " h";
        EXPECT_NEAR(passed[k], flow[k], allowed) << t << " h";
        EXPECT_NEAR(above[k], passed[k], e.tolerance) << t << " h";
    }
}

// Two creeks, each above a gage of its own: the upper gage on a node named "ungaged" below
// river station 4000, the lower one below 2000. Estimated area by area, or first all together
// and then area by area from that joint estimate, each estimate gives back its creek.
TEST(UnsteadyUngaged, TwoAreasEachGiveBackTheirCreek) {
    const std::vector<fixture::Pair> north = {{0, 0}, {4, 0}, {10, 800}, {16, 0}, {24, 0}};
    const std::vector<fixture::Pair> south = {{0, 0}, {6, 0}, {12, 600}, {18, 0}, {24, 0}};
    // Nodes: 2 (4500) takes the north creek above the upper gage 4 (3750); 6 (3000) the south
    // creek above the lower gage 9 (1750).
    fixture::Model m = gaged_channel();
    fixture::Node upper = sill("3750", 103.75);
    upper.name = "ungaged";
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 3, upper);
    m.unsteady.hydrograph_nodes = {1, 3, 5, 8, 10, 13};
    fixture::Model known = m;
    known.unsteady.laterals = {{2, 2, false, north}, {6, 6, false, south}};
    const test_run::RunDir first("uns_ungaged_two_known");
    const Stored a = run_chain(known, first.path());
    ASSERT_TRUE(a.ok()) << a.unsteady.out << a.ombrel.out;
    std::vector<fixture::InteriorHydrograph> gages(2);
    const char* above[2] = {"4000/STAGE", "2000/STAGE"};
    const char* below[2] = {"3500/FLOW", "1500/FLOW"};
    for (int g = 0; g < 2; ++g) {
        const std::vector<float> stage = stored_series(first.path(), above[g]);
        const std::vector<float> flow = stored_series(first.path(), below[g]);
        ASSERT_EQ(stage.size(), 97u);
        ASSERT_EQ(flow.size(), 97u);
        gages[std::size_t(g)].node = g == 0 ? 4 : 9;
        for (std::size_t k = 0; k < stage.size(); ++k)
            gages[std::size_t(g)].stage_flow.push_back({k / 4.0, stage[k], flow[k]});
    }

    for (bool together : {false, true}) {
        fixture::Model unknown = m;
        unknown.unsteady.interior = gages;
        fixture::UngagedEstimation& e = unknown.unsteady.ungaged;
        e.all_together = together;
        e.iterations = 8;
        e.tolerance = 2;
        const double window = 0.5, interval = 0.25;
        e.areas = {{4, window, {{1, 0, 99999, -99999, 2, 2, false, "North Creek"}}},
                   {9, window, {{1, 0, 99999, -99999, 6, 6, false, "South Creek"}}}};
        const test_run::RunDir dir(together ? "uns_ungaged_two_together" : "uns_ungaged_two");
        const Stored b = run_chain(unknown, dir.path());
        ASSERT_TRUE(b.ok()) << b.unsteady.out << b.ombrel.out;
        EXPECT_EQ(b.messages.find("did not converge"), std::string::npos) << together;
        // Each area is estimated in runs of its own (after the joint runs when together).
        EXPECT_GE(reports(b.messages, "North Creek").size(), together ? 2u : 1u) << together;
        EXPECT_GE(reports(b.messages, "South Creek").size(), together ? 2u : 1u) << together;
        const std::vector<float> estimates[2] = {stored_series(dir.path(), "NORTH CREEK/FLOW"),
                                                 stored_series(dir.path(), "SOUTH CREEK/FLOW")};
        const std::vector<fixture::Pair>* creeks[2] = {&north, &south};
        for (int g = 0; g < 2; ++g) {
            ASSERT_EQ(estimates[g].size(), 97u) << together;
            for (std::size_t k = 0; k < 97; ++k) {
                const double t = k * interval;
                EXPECT_NEAR(estimates[g][k], series_at(*creeks[g], t),
                            allowed_error(t, window / 2, interval, e.tolerance, *creeks[g]))
                    << (g == 0 ? "north" : "south") << ", together " << together << ", " << t
                    << " h";
            }
        }
    }
}

// A gage held to flows alone (both its sections take the flow) or to stages alone (its
// sections joined by continuity), or without records, gains nothing: the run says so, and its
// estimate is 0.
TEST(UnsteadyUngaged, AGageWithoutStagesAndFlowsIsReportedAndGivesNoEstimate) {
    struct Case {
        const char* name;
        bool stage, flow;
        std::vector<fixture::Pair> series;
        std::string warning;
    };
    const std::string kinds = "Warning: ungaged area 1: the observed series at node 8 does not "
                              "give both stages and flows";
    const std::vector<Case> cases = {
        // (The channel's own flow: a gage holding another would pile the water up or draw it
        // down beyond the property tables.)
        {"flows", false, true, {{0, 1000}, {24, 1000}}, kinds},
        {"stages", true, false, {{0, 110.1}, {24, 110.1}}, kinds},
        {"nothing",
         false,
         false,
         {},
         "Warning: ungaged area 1 has no observed series at its gage"}};
    for (const Case& c : cases) {
        fixture::Model m = gaged_channel();
        fixture::InteriorHydrograph records;
        records.node = GAGE_NODE;
        records.stage = c.stage;
        records.flow = c.flow;
        records.series = c.series;
        if (!c.series.empty()) m.unsteady.interior = {records};
        m.unsteady.ungaged.iterations = 1;
        m.unsteady.ungaged.areas = {
            {GAGE_NODE, 0.5, {{1, 0, 99999, -99999, CREEK_NODE, CREEK_NODE, false, "West Creek"}}}};
        const test_run::RunDir dir(std::string("uns_ungaged_") + c.name);
        const Stored r = run_chain(m, dir.path());
        ASSERT_TRUE(r.ok()) << c.name << r.unsteady.out << r.ombrel.out;
        EXPECT_NE(r.messages.find(c.warning), std::string::npos) << c.name;
        const std::vector<Report> runs = reports(r.messages, "West Creek");
        ASSERT_EQ(runs.size(), 1u) << c.name;
        // (A flow held at both sections leaves them apart by rounding alone.)
        for (double v : runs[0].estimate) ASSERT_NEAR(v, 0.0, 1e-3) << c.name;
    }
}

// A run from a restart file repeats its passes from the state it started from. The estimated
// area's member is held to no flow (both its limits 0), so the last pass, made with the gage
// free, is the same run as one without the estimation: from the same file, every stored stage
// and flow, the records of a structure and the sections' extremes alike to the last bit. A pass
// started from the state a step later would end the run a step ahead; a pass whose structure
// records missed time 0 would have them stand an output time early.
TEST(UnsteadyUngaged, AHotstartedRunRepeatsFromTheStateItStartedFrom) {
    fixture::Model m = gaged_channel();
    // A weir below the gage (node 11), whose records follow the creek in every pass.
    m.reaches[0].nodes.insert(m.reaches[0].nodes.begin() + 10, sill("750", 100.75));
    m.unsteady.hydrograph_nodes = {1, 7, 9, 13};
    m.unsteady.laterals = {{CREEK_NODE, CREEK_NODE, false, CREEK}};
    m.unsteady.restart = true;
    m.unsteady.restart_time = 12;
    const test_run::RunDir whole("uns_ungaged_whole");
    ASSERT_TRUE(e2e::write_unsteady_model(m, whole.path()));
    const e2e::UnsteadyRun a = e2e::run_unsteady_in(whole.path());
    ASSERT_TRUE(a.finished()) << a.fendle.out << a.unsteady.out;

    // Noon to midnight from the file, the creek still falling, its times from noon.
    fixture::Model plain = m;
    plain.reaches[0].upstream.unsteady.series = {{0, 1000}, {12, 1000}};
    plain.reaches[0].downstream.unsteady.series = {{0, 110}, {12, 110}};
    plain.unsteady.laterals = {{CREEK_NODE, CREEK_NODE, false, {{0, 1000}, {4, 0}, {12, 0}}}};
    plain.unsteady.start = "01JAN2024 1200";
    plain.unsteady.restart = false;
    plain.unsteady.hotstart_file = "noon.rst";
    fixture::Model estimated = plain;
    fixture::InteriorHydrograph records;
    records.node = GAGE_NODE;
    records.stage_flow = {{0, 110.2, 1500}, {12, 110.2, 1500}};
    estimated.unsteady.interior = {records};
    fixture::UngagedEstimation& e = estimated.unsteady.ungaged;
    e.iterations = 2;
    e.tolerance = 0;
    e.areas = {{GAGE_NODE, 0.5, {{1, 0, 0, 0, 5, 5, false, "Dry Run"}}}};

    std::vector<std::vector<float>> series[2];
    std::vector<float> extremes[2];
    int i = 0;
    for (const fixture::Model* model : {&plain, &estimated}) {
        const test_run::RunDir dir(i == 0 ? "uns_ungaged_plain" : "uns_ungaged_hot");
        std::filesystem::copy_file(whole / "model.p01.rst", dir / "noon.rst");
        const Stored r = run_chain(*model, dir.path());
        ASSERT_TRUE(r.ok()) << r.unsteady.out << r.ombrel.out;
        for (const char* b_c : {"5000/STAGE", "2000/STAGE", "2000/FLOW", "1500/FLOW", "0/FLOW",
                                "750 INL STRUCT/FLOW-TOTAL", "750 INL STRUCT/STAGE-HW"})
            series[i].push_back(january_first(dir.path(), b_c));
        const hdf_test::File hdf((dir / "model.p01.HDF5").string());
        ASSERT_TRUE(hdf.ok());
        extremes[i] = hdf.floats("/Output Blocks/Output Block #1/Unsteady/Summary Output/"
                                 "Cross Sections/Maximum and Minimum");
        ++i;
    }
    ASSERT_EQ(series[1].size(), series[0].size());
    for (std::size_t k = 0; k < series[0].size(); ++k) {
        ASSERT_EQ(series[0][k].size(), 96u);
        EXPECT_EQ(series[1][k], series[0][k]) << "series " << k;
    }
    // The sections' extremes are those of the last pass, not of the passes with the gage held.
    ASSERT_FALSE(extremes[0].empty());
    EXPECT_EQ(extremes[1], extremes[0]);
}

} // namespace

#endif
