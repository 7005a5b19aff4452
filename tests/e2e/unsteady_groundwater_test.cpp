// A reach that exchanges water with the ground along a stretch of its sections, run through the
// whole chain. The seepage of each pair of sections is checked against the closed form of the
// exchange, computed from the stages the run stored: rate / thickness times half the pair's
// length times the sum of head x top width of its two sections, the head being the water
// surface less the groundwater side's stage (no more than the hydraulic depth when the river
// lies above it), the sections' properties taken at the groundwater stage when that lies above
// the water surface. The reach's flows must lose (or gain) exactly those flows along the
// stretch and nothing outside it, and the run's volume balance must close with the exchange in
// it.
#include "tests/e2e/unsteady_model_run.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#if defined(FENDLE_PROGRAM) && defined(UNSTEADY_PROGRAM) && defined(OMBREL_PROGRAM)

namespace {

// The prismatic example's channel (sections 1 to 11 at stations 5000 to 0, 500 ft apart, inverts
// 105 down to 100, a 100-ft bottom with 2:1 sides) at a steady 1000 cfs into the pool at 110 ft,
// for one hour, with a groundwater boundary from section FIRST to section LAST.
constexpr int FIRST = 3, LAST = 8, SECTIONS = 11;
constexpr double THICKNESS = 1.0, CONDUCTIVITY = 0.1; // ft, ft per hour
constexpr double SPACING = 500, BOTTOM = 100, SIDE = 2;

double invert(int section) {
    return 100.0 + 0.5 * (SECTIONS - section);
}
std::string station(int section) {
    return std::to_string(5000 - 500 * (section - 1));
}

fixture::Model seeping_channel(double level) {
    fixture::Model m = examples::prismatic_flood();
    m.reaches[0].upstream.unsteady.series = {{0, 1000}, {24, 1000}};
    fixture::UnsteadyFlow& u = m.unsteady;
    u.end = "01JAN2024 0100";
    u.hydrograph_interval = "1MIN";
    u.profile_interval = "1HOUR";
    u.hydrograph_nodes.clear();
    for (int k = 1; k <= SECTIONS; ++k) u.hydrograph_nodes.push_back(k);
    u.detailed = true; // the connection report after every step
    u.detail_window[1] = 24;
    u.groundwater.push_back({FIRST, LAST, THICKNESS, CONDUCTIVITY, {{0, level}, {24, level}}});
    return m;
}

// The seepage (cfs, out of the river) of the pair of sections K, K + 1 at stages Z1, Z2.
double pair_seepage(int k, double z1, double z2, double level) {
    const double zg = std::max(level, invert(k + 1) - THICKNESS);
    // The property tables hold the channel area at every whole foot of elevation; between two
    // rows the area is interpolated and the width is the slope of the area.
    auto head_width = [&](int section, double z) {
        auto exact_area = [&](double e) {
            const double y = e - invert(section);
            return y * (BOTTOM + SIDE * y);
        };
        const double e = std::max(z, level); // properties at this stage
        const double row = std::floor(e);
        const double width = exact_area(row + 1) - exact_area(row);
        const double area = exact_area(row) + width * (e - row);
        double head = z - zg;
        if (head > 0) head = std::min(head, area / (width + 0.001));
        return head * width;
    };
    return CONDUCTIVITY / 3600 / THICKNESS * (SPACING / 2) *
           (head_width(k, z1) + head_width(k + 1, z2));
}

// The last "Groundwater Interflow" line of the message file: river, station, total and the
// flows per cross section.
struct InterflowLine {
    std::string river, station;
    std::vector<double> values; // the total, then one flow per cross section
};
InterflowLine last_interflow(const std::string& messages) {
    const std::vector<std::string> lines = e2e::text_lines(messages);
    InterflowLine r;
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
        if (lines[i].find("Groundwater Interflow") == std::string::npos) continue;
        const std::string& l = lines[i + 3];
        if (l.size() < 25) continue;
        auto trimmed = [](std::string s) {
            s.erase(s.find_last_not_of(' ') + 1);
            s.erase(0, s.find_first_not_of(' '));
            return s;
        };
        r.river = trimmed(l.substr(0, 16));
        r.station = trimmed(l.substr(17, 8));
        r.values.clear();
        std::istringstream in(l.substr(25));
        for (double v; in >> v;) r.values.push_back(v);
    }
    return r;
}

// The groundwater column, the error and the percent error of the volume accounting table.
struct Balance {
    double groundwater = 1e9, error = 1e9, percent = 1e9;
};
Balance balance(const std::string& messages) {
    const std::vector<std::string> lines = e2e::text_lines(messages);
    Balance b;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].find("Groundwater Diversions") != std::string::npos) {
            std::istringstream in(lines[i + 2]);
            double us = 0, lat = 0, ds = 0;
            in >> us >> lat >> ds >> b.groundwater;
        }
    b.percent = e2e::percent_error(messages);
    for (std::size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i].find("Percent Error") != std::string::npos) {
            std::istringstream in(lines[i + 3]);
            in >> b.error;
        }
    return b;
}

} // namespace

TEST(UnsteadyGroundwater, SeepageOfEachPairFollowsTheHeadsAndTheBalanceCloses) {
    struct Case {
        const char* what;
        double level; // groundwater stage
        bool losing;  // the river loses water to the ground
    };
    // Below the bed the groundwater side is the bed less the layer, and the heads of the deep
    // sections are held to their hydraulic depths; above the pool the river gains at heads of
    // about two feet, with the sections' widths at the groundwater stage.
    const Case cases[] = {{"ground below the bed upstream, above it downstream", 102.0, true},
                          {"ground above the pool", 111.8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_run::RunDir dir("uns_groundwater");
        const e2e::Stored s = e2e::run_chain(seeping_channel(c.level), dir.path());
        ASSERT_TRUE(s.ok()) << s.unsteady.out << s.unsteady.err << s.ombrel.err;

        // Stages and flows at 01:00, the end of the run.
        Ifltab tov;
        ASSERT_EQ(e2e::open_stored_tov(tov, dir.path()), 0);
        std::vector<double> z(SECTIONS + 1), q(SECTIONS + 1);
        for (int k = 1; k <= SECTIONS; ++k) {
            const std::string tail = "/01JAN2024/1MIN/";
            const auto stage = e2e::series_block(tov, "/PRISMATIC CREEK MAIN/" + station(k) +
                                                          "/STAGE" + tail + "FLOOD/");
            const auto flow = e2e::series_block(tov, "/Prismatic Creek Main/" + station(k) +
                                                         "/FLOW" + tail + "Flood/");
            ASSERT_GE(stage.size(), 60u) << station(k);
            ASSERT_GE(flow.size(), 60u) << station(k);
            z[std::size_t(k)] = stage[59];
            q[std::size_t(k)] = flow[59];
        }
        ZCLOSE(tov);

        // The connection report: the link named by its first section, a flow per cross section
        // of the stretch (the first holds none), and their total.
        const InterflowLine line = last_interflow(s.messages);
        EXPECT_EQ(line.river, "Prismatic Creek");
        EXPECT_EQ(line.station, station(FIRST));
        ASSERT_EQ(line.values.size(), std::size_t(LAST - FIRST + 2));
        EXPECT_EQ(line.values[1], 0.0);
        double total = 0;
        for (int k = FIRST; k < LAST; ++k) {
            const double expected =
                pair_seepage(k, z[std::size_t(k)], z[std::size_t(k + 1)], c.level);
            total += expected;
            EXPECT_EQ(expected > 0, c.losing);
            const double reported = line.values[std::size_t(k - FIRST + 2)];
            EXPECT_NEAR(reported, expected, 0.005 * std::fabs(expected) + 0.01)
                << "pair from " << station(k);
            // The river loses the seepage between the two sections.
            EXPECT_NEAR(q[std::size_t(k)] - q[std::size_t(k + 1)], expected,
                        0.005 * std::fabs(expected) + 0.02)
                << "flows from " << station(k);
        }
        EXPECT_NEAR(line.values[0], total, 0.005 * std::fabs(total) + 0.02);
        // Outside the stretch, the pair below its last section included, the flow goes on.
        for (int k = 1; k < SECTIONS; ++k) {
            if (k < FIRST || k >= LAST) {
                EXPECT_NEAR(q[std::size_t(k)], q[std::size_t(k + 1)], 0.02)
                    << "flows from " << station(k);
            }
        }

        // The balance: the hour's exchange (lost to the ground: positive) within an acre-foot,
        // and an error within the solver's tolerance.
        const Balance b = balance(s.messages);
        EXPECT_NEAR(b.groundwater, total * 3600 / 43560, 1.0);
        EXPECT_LE(std::fabs(b.error), 1.0);
        EXPECT_LT(std::fabs(b.percent), 0.1);
    }
}

#endif
