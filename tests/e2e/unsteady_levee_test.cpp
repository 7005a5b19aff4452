// A lateral weir and a levee breach in an unsteady run, run as a user runs them (geometry
// preprocessor, unsteady program, results writer): the basin behind the levee holds at every
// minute what the reported weir flow brought it, the river loses what the basin gains, and the
// breach opens when the river reaches its trigger, its outflow peaking and falling as the flood
// passes and the basin fills.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

constexpr double ACRE = 43560; // square feet
constexpr double STEP = 60;    // seconds: the example computes at one minute

int unconverged_steps(const std::string& messages) {
    int n = 0;
    for (const std::string& l : e2e::text_lines(messages))
        if (l.find("MINIMUM ERROR OCCURED") != std::string::npos) ++n;
    return n;
}

// The run's one-minute series of a pathname over its day: value k at k minutes after midnight
// of 1 January (the value at midnight lies in the day before's block).
std::vector<float> minute_series(Ifltab& tov, const std::string& a_b_c) {
    const std::string tail = "/1MIN/BREACH/";
    const std::vector<float> before = e2e::series_block(tov, a_b_c + "/31DEC2023" + tail);
    const std::vector<float> day = e2e::series_block(tov, a_b_c + "/01JAN2024" + tail);
    if (before.size() != 1440 || day.size() != 1440) return {};
    std::vector<float> v{before.back()};
    v.insert(v.end(), day.begin(), day.end());
    return v;
}

// Volume by an elevation-volume curve (acre-ft), extended along its end segments.
double curve_volume(const std::vector<fixture::Pair>& curve, double z) {
    std::size_t i = 1;
    while (i + 1 < curve.size() && z > curve[i].a) ++i;
    const fixture::Pair& p = curve[i - 1];
    const fixture::Pair& q = curve[i];
    return p.b + (q.b - p.b) * (z - p.a) / (q.a - p.a);
}

// A number of the volume table in the message file: the value under HEADING's columns, on the
// first line of numbers after it, in column COLUMN (0-based).
double accounting_value(const std::string& messages, const std::string& heading, int column) {
    const std::vector<std::string> lines = e2e::text_lines(messages);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(heading) == std::string::npos) continue;
        for (std::size_t j = i + 1; j < lines.size() && j < i + 6; ++j) {
            std::vector<double> v;
            std::size_t at = 0;
            const std::string& l = lines[j];
            while (at < l.size()) {
                char* end = nullptr;
                const double x = std::strtod(l.c_str() + at, &end);
                if (end == l.c_str() + at) {
                    ++at;
                    continue;
                }
                v.push_back(x);
                at = std::size_t(end - l.c_str());
            }
            if (int(v.size()) > column && l.find('*') == std::string::npos)
                return v[std::size_t(column)];
        }
    }
    return NAN;
}

TEST(UnsteadyLevee, TheBasinHoldsWhatTheWeirAndTheBreachBroughtIt) {
    const test_run::RunDir dir("uns_levee");
    fixture::Model m = examples::levee_flood();
    m.unsteady.hydrograph_interval = "1MIN"; // every step's weir flow
    ASSERT_TRUE(e2e::write_unsteady_model(m, dir.path()));
    const e2e::UnsteadyRun r = e2e::run_unsteady_in(dir.path());
    ASSERT_TRUE(r.finished()) << r.fendle.out << r.unsteady.out;
    const std::string messages = e2e::file_text(dir.path() / "model.bco");
    EXPECT_EQ(unconverged_steps(messages), 0);
    const test_child::Result om =
        test_run::run_program(OMBREL_PROGRAM, dir.path(), {"model.c01", "p01"});
    ASSERT_TRUE(om.exited && om.status == 0) << om.out;

    Ifltab tov;
    int status = -1;
    ZOPEN(tov, (dir.path() / "model.tov").string(), status);
    ASSERT_EQ(status, 0);
    const std::string levee = "/Cottonwood River Main/2400 Lat Struct";
    const std::vector<float> total = minute_series(tov, levee + "/FLOW-TOTAL");
    const std::vector<float> river = minute_series(tov, levee + "/STAGE-HW-US");
    const std::vector<float> basin = minute_series(tov, "/STORAGE AREA/North Basin/STAGE");
    // The river at the breach (river station 2000, node 5).
    const std::vector<float> at_breach = minute_series(tov, "/COTTONWOOD RIVER MAIN/2000/STAGE");
    ZCLOSE(tov);
    for (const auto* v : {&total, &river, &basin, &at_breach}) ASSERT_EQ(v->size(), 1441u);

    // The basin holds at every minute what the reported flow brought it or took back (each
    // step's flow at its end), by its own curve, within 0.1 % of the most it held.
    const std::vector<fixture::Pair>& curve = m.outside_nodes[0].storage.curve;
    const double v0 = curve_volume(curve, basin[0]);
    double most = 0;
    for (float z : basin) most = std::max(most, curve_volume(curve, z) - v0);
    ASSERT_GT(most, 100.0);
    double in = 0, worst = 0;
    int worst_at = 0;
    for (int k = 1; k <= 1440; ++k) {
        in += STEP * total[std::size_t(k)] / ACRE;
        const double d = std::fabs(curve_volume(curve, basin[std::size_t(k)]) - v0 - in);
        if (d > worst) {
            worst = d;
            worst_at = k;
        }
    }
    EXPECT_LE(worst, 0.001 * most) << "at " << worst_at / 60.0 << " h";
    // The river loses what the basin gains: the run's volume balance closes, and the basin's
    // gain in the accounting is its gain by its curve.
    const double gained = curve_volume(curve, basin[1440]) - v0;
    EXPECT_LE(std::fabs(e2e::percent_error(messages)), 0.01);
    const double us = accounting_value(messages, "US Inflow", 0);
    const double ds = accounting_value(messages, "US Inflow", 2);
    const double reach0 = accounting_value(messages, "Starting Reach", 0);
    const double reach1 = accounting_value(messages, "Starting Reach", 2);
    const double cell0 = accounting_value(messages, "Starting Reach", 1);
    const double cell1 = accounting_value(messages, "Starting Reach", 3);
    EXPECT_NEAR(cell1 - cell0, gained, 1.0); // the table prints whole acre-feet
    EXPECT_NEAR(us - ds - (reach1 - reach0), cell1 - cell0, 2.0);

    // Nothing flows while the river is below the crest (106.2 ft at its lowest); the breach
    // opens once the river reaches 106 ft at its place, and its outflow peaks and falls as the
    // flood passes and the basin rises behind it; when the river falls below the basin, water
    // runs back through the breach, below the crest.
    int first_flow = -1, peak = 0, back = -1;
    for (int k = 0; k <= 1440; ++k) {
        const std::size_t i = std::size_t(k);
        if (first_flow < 0 && total[i] > 0.01f) first_flow = k;
        if (total[i] > total[std::size_t(peak)]) peak = k;
        if (back < 0 && total[i] < -1.0f && basin[i] < 106.2f) back = k;
    }
    ASSERT_GT(first_flow, 0);
    EXPECT_GE(river[std::size_t(first_flow)], 106.2f - 0.05f);
    EXPECT_GT(peak, first_flow);
    EXPECT_GT(total[std::size_t(peak)], 1000.0f);
    ASSERT_GT(back, peak);
    EXPECT_LT(at_breach[std::size_t(back)], basin[std::size_t(back)]);
    EXPECT_LT(std::fabs(total[1440]), 0.1f * total[std::size_t(peak)]);
}

} // namespace

#endif
