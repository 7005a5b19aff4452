// The step values of the steady results file: a cross section's record 8 values 13-14 hold the
// water-surface and energy change of the step between it and the section below it (upstream
// minus downstream) and its record 7 value 7 the conveyance ratio of that step (upstream over
// downstream). Every cross section is checked against its neighbour below as the test reads the
// model: the next section downstream in its reach, across a junction the first section of a
// reach below it; a section at a downstream boundary has no step and keeps the three values
// unset. Both builds, on the examples, with the profiles computed subcritical, supercritical
// and in the mixed regime.
#include "tests/e2e/steady_model_run.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

using results_test::ResultsFile;

// The node numbers of a model's cross sections, by reach from upstream to downstream.
struct Layout {
    std::vector<std::vector<int>> sections; // per reach
};

Layout layout_of(const fixture::Model& m) {
    Layout l;
    int node = int(m.outside_nodes.size());
    for (const fixture::Reach& r : m.reaches) {
        l.sections.emplace_back();
        for (const fixture::Node& n : r.nodes) {
            ++node;
            if (n.type == fixture::SECTION_NODE) l.sections.back().push_back(node);
        }
    }
    return l;
}

// A bridge keeps the steps through its opening in records of its own: the section above it
// has its step from the bridge's upstream face, which is no node of the reach.
bool bridge_between(const fixture::Model& m, int reach, int from, int to) {
    int node = int(m.outside_nodes.size());
    for (int r = 0; r < reach; ++r) node += int(m.reaches[std::size_t(r)].nodes.size());
    for (const fixture::Node& n : m.reaches[std::size_t(reach)].nodes) {
        ++node;
        if (node > from && node < to &&
            (n.type == fixture::BRIDGE_NODE || n.type == fixture::MULTIPLE_OPENING_NODE))
            return true;
    }
    return false;
}

// The sections the step of a reach's last section can come from: the first sections of the
// reaches below its junction; none at a boundary.
std::vector<int> below_end(const fixture::Model& m, const Layout& l, int reach) {
    std::vector<int> out;
    const fixture::ReachEnd& end = m.reaches[std::size_t(reach)].downstream;
    if (end.external || end.storage || end.connection < 1) return out;
    const fixture::Junction& j = m.junctions.at(std::size_t(end.connection - 1));
    for (int d : j.downstream)
        if (!l.sections[std::size_t(d - 1)].empty())
            out.push_back(l.sections[std::size_t(d - 1)].front());
    return out;
}

// Record 1 value 13 is the section's total conveyance.
double conveyance(const ResultsFile& f, int node, int p) {
    return f.r4(f.record(node, p, 1), 13);
}

struct StepValues {
    float dws, deg, ratio;
};
StepValues step_values(const ResultsFile& f, int node, int p) {
    return {f.r4(f.record(node, p, 8), 13), f.r4(f.record(node, p, 8), 14),
            f.r4(f.record(node, p, 7), 7)};
}

// Whether the stored values are those of the step from `up` down to `down`: the changes to
// the rounding of the stored water surfaces and energies, the ratio to seven digits.
bool is_step(const ResultsFile& f, int p, int up, int down) {
    const StepValues v = step_values(f, up, p);
    const double ws_up = f.ws(up, p), ws_down = f.ws(down, p);
    const double eg_up = f.eg(up, p), eg_down = f.eg(down, p);
    const double tol = 4e-7 * (std::abs(ws_up) + std::abs(ws_down)) + 1e-6;
    const double tol_eg = 4e-7 * (std::abs(eg_up) + std::abs(eg_down)) + 1e-6;
    const double k_up = conveyance(f, up, p), k_down = conveyance(f, down, p);
    if (ResultsFile::unset(v.dws) || ResultsFile::unset(v.deg) || ResultsFile::unset(v.ratio))
        return false;
    return std::abs(v.dws - (ws_up - ws_down)) <= tol &&
           std::abs(v.deg - (eg_up - eg_down)) <= tol_eg &&
           std::abs(v.ratio - k_up / k_down) <= 2e-6 * (k_up / k_down);
}

bool no_step(const ResultsFile& f, int node, int p) {
    const StepValues v = step_values(f, node, p);
    return ResultsFile::unset(v.dws) && ResultsFile::unset(v.deg) && ResultsFile::unset(v.ratio);
}

std::string shown(const ResultsFile& f, int node, int p) {
    const StepValues v = step_values(f, node, p);
    std::ostringstream s;
    s << "node " << node << " (" << f.index.at(std::size_t(node - 1)).reach << " "
      << f.index.at(std::size_t(node - 1)).station << ") profile " << p << ": ws " << f.ws(node, p)
      << ", stored change " << v.dws << ", energy change " << v.deg << ", ratio " << v.ratio;
    return s.str();
}

// Checks every cross section of every profile. Below a junction with several reaches the step
// comes from one of their first sections; in a supercritical run the reaches above a junction
// of several meet it by one step only, so there the others keep no step.
void check_steps(const fixture::Model& m, const ResultsFile& f, const std::string& what) {
    const Layout l = layout_of(m);
    const bool supercritical = !m.subcritical && !m.mixed;
    for (int p = 1; p <= f.profiles; ++p) {
        // Per junction in a supercritical run: how many of the reaches above it took the step.
        std::vector<int> taken(m.junctions.size(), 0);
        for (std::size_t r = 0; r < l.sections.size(); ++r) {
            const std::vector<int>& s = l.sections[r];
            for (std::size_t i = 0; i + 1 < s.size(); ++i) {
                if (bridge_between(m, int(r), s[i], s[i + 1])) continue;
                EXPECT_TRUE(is_step(f, p, s[i], s[i + 1]))
                    << what << ": " << shown(f, s[i], p) << "; below it " << shown(f, s[i + 1], p);
            }
            if (s.empty()) continue;
            const int last = s.back();
            const std::vector<int> below = below_end(m, l, int(r));
            if (below.empty()) {
                EXPECT_TRUE(no_step(f, last, p))
                    << what << ": a boundary section, " << shown(f, last, p);
                continue;
            }
            bool found = false;
            for (int d : below) found = found || is_step(f, p, last, d);
            const int j = m.reaches[r].downstream.connection;
            // A junction by momentum is checked where the momentum balance held (warning 56
            // tells that it fell back to energy).
            if (m.junctions[std::size_t(j - 1)].momentum) {
                EXPECT_FALSE(f.warning(last, p, 56)) << what << ": " << shown(f, last, p);
            }
            if (supercritical && m.junctions[std::size_t(j - 1)].upstream.size() > 1) {
                if (found) ++taken[std::size_t(j - 1)];
                EXPECT_TRUE(found || no_step(f, last, p))
                    << what << ": " << shown(f, last, p) << "; below it " << shown(f, below[0], p);
                continue;
            }
            EXPECT_TRUE(found) << what << ": " << shown(f, last, p) << "; below it "
                               << shown(f, below[0], p);
        }
        for (std::size_t j = 0; j < taken.size(); ++j) {
            if (supercritical && m.junctions[j].upstream.size() > 1) {
                EXPECT_EQ(taken[j], 1) << what << ": junction " << j + 1 << " profile " << p;
            }
        }
    }
}

// A reach of sections `dx` apart with the given beds from upstream to downstream: a 20-ft
// trapezoid (side slopes 1:2, 15 ft deep), n = 0.015.
fixture::Reach reach_of_beds(const std::string& river, const std::string& name,
                             const std::vector<double>& beds, double dx, int first_station) {
    fixture::Reach r;
    r.river = river;
    r.reach = name;
    const int count = int(beds.size());
    for (int k = 0; k < count; ++k) {
        const int from_ds = count - 1 - k;
        const double len = k == count - 1 ? 0 : dx;
        const std::vector<fixture::Point> pts =
            fixture::trapezoid(20, 0.5, 15, beds[std::size_t(k)]);
        r.nodes.push_back(fixture::section(std::to_string(first_station + int(from_ds * dx)),
                                           {len, len, len}, pts, {{0, 0.015}}, 0,
                                           pts.back().station));
    }
    return r;
}

// `count` sections on one slope, the last one's bed at `bed_ds`.
fixture::Reach reach(const std::string& river, const std::string& name, int count, double dx,
                     double slope, double bed_ds, int first_station) {
    std::vector<double> beds;
    for (int k = 0; k < count; ++k) beds.push_back(bed_ds + (count - 1 - k) * dx * slope);
    return reach_of_beds(river, name, beds, dx, first_station);
}

fixture::Model base_model(std::vector<fixture::Reach> reaches,
                          std::vector<fixture::Profile> profiles) {
    fixture::Model m;
    m.title = "Step values";
    m.reaches = std::move(reaches);
    m.profiles = std::move(profiles);
    m.options.a = 0.01;
    m.options.b = 0.3;
    m.options.c = 0.01;
    m.options.ntrials = 40;
    m.coefficients = {{0.1, 0.3, 0}};
    m.friction.method = 1;
    return m;
}

// Two steep tributaries of different flows joining a steep lower reach: every reach but the
// lower one's downstream end is supercritical.
fixture::Model steep_confluence() {
    const double slope = 0.02, dx = 100;
    const int n = 5;
    fixture::Reach a = reach("Steep A", "Upper A", n, dx, slope, 100, 2000);
    fixture::Reach b = reach("Steep B", "Upper B", n, dx, slope, 100, 3000);
    fixture::Reach c = reach("Steep A", "Lower", n + 2, dx, slope, 100 - (n + 1) * dx * slope, 0);
    const std::vector<double> qa{300, 900}, qb{700, 400};
    std::vector<fixture::Profile> profiles;
    for (std::size_t p = 0; p < qa.size(); ++p) {
        profiles.push_back({"PF " + std::to_string(p + 1),
                            {{qa[p], 1}, {qb[p], n + 1}, {qa[p] + qb[p], 2 * n + 1}}});
        for (fixture::Reach* r : {&a, &b})
            r->upstream.boundary.push_back(fixture::normal_depth(slope));
        c.downstream.boundary.push_back(fixture::normal_depth(slope));
    }
    for (fixture::Reach* r : {&a, &b}) {
        r->upstream.external = true;
        r->downstream.connection = 1;
    }
    c.upstream.connection = 1;
    c.downstream.external = true;
    fixture::Model m = base_model({a, b, c}, profiles);
    fixture::Junction j;
    j.upstream = {1, 2};
    j.downstream = {3};
    j.lengths = {40, 70};
    j.momentum_lists[0] = j.momentum_lists[1] = j.momentum_lists[2] = {0, 0};
    m.junctions = {j};
    m.subcritical = false;
    return m;
}

// A steep reach running into a mild one in a single reach, the jump on the mild part.
fixture::Model steep_to_mild() {
    const double dx = 50, s_steep = 0.02, s_mild = 0.0023;
    const int n_steep = 8, n_mild = 12;
    std::vector<double> beds(std::size_t(n_steep + n_mild - 1));
    beds.back() = 100;
    for (int k = int(beds.size()) - 2; k >= 0; --k)
        beds[std::size_t(k)] =
            beds[std::size_t(k) + 1] + dx * (k >= n_steep - 1 ? s_mild : s_steep);
    fixture::Reach r = reach_of_beds("Break", "Break", beds, dx, 0);
    r.upstream.external = r.downstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(s_steep)};
    r.downstream.boundary = {fixture::normal_depth(s_mild)};
    fixture::Model m = base_model({r}, {{"PF 1", {{500, 1}}}});
    m.mixed = true;
    return m;
}

struct Case {
    std::string name;
    fixture::Model model;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const examples::Example& ex : examples::all()) out.push_back({ex.path, ex.model});
    fixture::Model momentum = examples::junction();
    fixture::Junction& j = momentum.junctions.front();
    j.momentum = true;
    j.momentum_integer = 1;
    j.momentum_reals[0] = 0.01;  // water-surface tolerance
    j.momentum_reals[1] = 0.001; // relative momentum tolerance
    j.momentum_lists[0] = j.momentum_lists[1] = j.momentum_lists[2] = {0, 0};
    out.push_back({"junction example by momentum", momentum});
    fixture::Model junction_mixed = examples::junction();
    junction_mixed.mixed = true;
    out.push_back({"junction example, mixed regime", junction_mixed});
    fixture::Model split_mixed = examples::split();
    split_mixed.mixed = true;
    out.push_back({"split example, mixed regime", split_mixed});
    out.push_back({"steep confluence, supercritical", steep_confluence()});
    fixture::Model steep_mixed = steep_confluence();
    steep_mixed.subcritical = true;
    steep_mixed.mixed = true;
    out.push_back({"steep confluence, mixed regime", steep_mixed});
    out.push_back({"steep reach into a mild one, mixed regime", steep_to_mild()});
    return out;
}

} // namespace

TEST(StepValues, EverySectionHoldsTheStepFromTheSectionBelowIt) {
    for (const Case& c : cases())
        for (const char* program : PROGRAMS) {
            const e2e::SteadyRun run = e2e::run_steady(program, c.model, "step_values");
            ASSERT_TRUE(run.finished()) << c.name << " " << program << "\n"
                                        << run.result.out << run.result.err;
            check_steps(c.model, run.file, c.name + " (" + program + ")");
        }
}
