// What a calling program sees of a long run's progress: through the caller protocol on standard
// output, the profile bar climbs to 1 in every profile of a ten-profile run and starts each
// profile again from its beginning; the simulation bar and counter advance profile by profile to
// "10/10" and 1.
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int SECTIONS = 400;
constexpr int PROFILES = 10;

// A long trapezoidal channel, 100 ft apart on a 0.001 slope, and ten flows.
fixture::Model long_channel() {
    fixture::Model m;
    m.title = "Long channel, progress";
    for (int p = 1; p <= PROFILES; ++p)
        m.profiles.push_back({"PF " + std::to_string(p), {{200.0 * p, 1}}});
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Long Channel";
    r.reach = "Main";
    r.upstream.external = r.downstream.external = true;
    for (int p = 1; p <= PROFILES; ++p) {
        r.upstream.boundary.push_back(fixture::normal_depth(0.001));
        r.downstream.boundary.push_back(fixture::normal_depth(0.001));
    }
    for (int i = 0; i < SECTIONS; ++i) {
        const double invert = 100.0 + 0.1 * (SECTIONS - 1 - i);
        const double length = i + 1 < SECTIONS ? 100 : 0;
        r.nodes.push_back(
            fixture::section(std::to_string(100 * (SECTIONS - i)), {length, length, length},
                             {{0, invert + 12}, {24, invert}, {124, invert}, {148, invert + 12}},
                             {{0, 0.035}}, 0, 148));
    }
    return m;
}

struct Send {
    int handle;
    std::string text;
};

std::vector<Send> settexts(const std::string& out) {
    std::vector<Send> sends;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        if (line.substr(a + 1, b - a - 1) != "WM_SETTEXT") continue;
        sends.push_back({std::atoi(line.substr(0, a).c_str()), line.substr(b + 1)});
    }
    return sends;
}

} // namespace

TEST(Progress, EveryProfileOfATenProfileRunReachesTheEndOfItsBar) {
    enum { RUNNEXT = 1, PFPROG, SIMPROG, SIM, PF };
    for (const char* program : {STEADY_PROGRAM, STEADY32_PROGRAM}) {
        SCOPED_TRACE(program);
        const test_run::RunDir dir("progress");
        const auto r = test_run::run_model(program, dir, long_channel(),
                                           {"runnext=1", "pfprog=2", "simprog=3", "sim=4", "pf=5"});
        ASSERT_TRUE(r.exited);
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        // The profile bar's fractions, in runs that end where the bar drops back for the next
        // profile.
        std::vector<std::vector<double>> runs;
        std::vector<std::string> counters;
        std::vector<double> simulation;
        for (const Send& s : settexts(r.out)) {
            if (s.handle == PFPROG) {
                const double f = std::strtod(s.text.c_str(), nullptr);
                if (runs.empty() || f < runs.back().back()) runs.emplace_back();
                runs.back().push_back(f);
            }
            if (s.handle == SIM && (counters.empty() || counters.back() != s.text))
                counters.push_back(s.text);
            if (s.handle == SIMPROG) simulation.push_back(std::strtod(s.text.c_str(), nullptr));
        }
        ASSERT_EQ(runs.size(), std::size_t(PROFILES)) << "one climb per profile";
        for (std::size_t p = 0; p < runs.size(); ++p) {
            EXPECT_GE(runs[p].size(), 10u) << "profile " << p + 1;
            EXPECT_LT(runs[p].front(), 0.05) << "profile " << p + 1 << " starts at its beginning";
            EXPECT_EQ(runs[p].back(), 1.0) << "profile " << p + 1 << " ends full";
        }
        // The counter advances from the neutral "0/1" through every profile.
        std::vector<std::string> want = {"0/1"};
        for (int p = 1; p <= PROFILES; ++p)
            want.push_back(std::to_string(p) + "/" + std::to_string(PROFILES));
        EXPECT_EQ(counters, want);
        ASSERT_FALSE(simulation.empty());
        EXPECT_EQ(simulation.back(), 1.0);
        for (std::size_t i = 1; i < simulation.size(); ++i)
            EXPECT_GE(simulation[i], simulation[i - 1]);
        EXPECT_NE(r.out.find("1\tWM_SETTEXT\tKIRO finished normally"), std::string::npos);
    }
}
