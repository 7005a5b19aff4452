// The steady programs running sediment analyses end to end, in both builds: a movable-bed run
// whose results file (read here by the test's own reader of its layout) keeps the mass of the
// reach in balance and follows the run's increments; a transport-capacity run whose capacity
// file holds the Engelund-Hansen capacity computed here from the channel's geometry; a capacity
// run that computes its own profiles, whose capacities are the functions' at the normal depth of
// a uniform channel; and the input errors that stop a movable-bed run.
#include "tests/e2e/sediment_files.hpp"
#include "tests/sediment/published_loads.hpp"
#include "tests/support/example_models.hpp"
#include "tests/support/model_writer.hpp"
#include "tests/support/program_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

using sediment_files::read_sed;
using sediment_files::Records;
using sediment_files::run_program;
using sediment_files::SedFile;
using sediment_files::SedimentRun;

// The upstream load of the example: ln-load linear in ln-flow between the rating points,
// extrapolated below the first, the last point's load from the last flow on.
double load_tons_per_day(double q) {
    const double Q[] = {500, 1000, 2500}, L[] = {150, 600, 3500};
    if (q >= Q[2]) return L[2];
    int j = q < Q[1] ? 0 : 1;
    const double t = (std::log(q) - std::log(Q[j])) / (std::log(Q[j + 1]) - std::log(Q[j]));
    return std::exp(std::log(L[j]) + t * (std::log(L[j + 1]) - std::log(L[j])));
}

TEST(SedimentRuns, MovableBedRunKeepsTheReachInBalance) {
    const fixture::Model m = examples::sediment_transport();
    std::map<std::string, std::vector<float>> final_beds;
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok) << program;
        EXPECT_EQ(f.values, 74);
        EXPECT_EQ(f.sections, 9);
        EXPECT_EQ(f.labels[f.col("XSED MASS OUT  6")], "XSED MASS OUT  6");
        // The initial state and one block per increment: 48 h in 6-h increments, then 24 h in
        // 4-h increments.
        ASSERT_EQ(f.blocks.size(), 15u) << program;
        std::vector<double> days{0};
        for (int k = 1; k <= 8; ++k) days.push_back(6.0 * k / 24);
        for (int k = 1; k <= 6; ++k) days.push_back((48 + 4.0 * k) / 24);
        for (std::size_t k = 0; k < days.size(); ++k)
            EXPECT_NEAR(f.blocks[k].days, days[k], 1e-9) << program << " block " << k;
        const long second = f.first_pointer + 3 + 74 * 9;
        EXPECT_EQ(f.offset_pointer, second - f.first_pointer + 1);
        // The initial bed: the inverts, 0.6 ft apart.
        const int bottom = f.col("XSED BOTTOM");
        for (int s = 0; s < 9; ++s)
            EXPECT_NEAR(f.blocks[0].rows[s][bottom], 50 + 0.6 * (8 - s), 1e-4) << s;
        // Mass: what entered at the upstream boundary and did not leave at the last section
        // is in the bed.
        const double in = load_tons_per_day(900) * 2 + load_tons_per_day(1800) * 1;
        const SedFile::Block& last = f.blocks.back();
        const double out = last.rows[8][f.col("XSED MASS OUT CULM TOT")];
        double bed = 0;
        for (int s = 0; s < 9; ++s) bed += last.rows[s][f.col("XSED MASS BED DELTA CULM TOT")];
        EXPECT_NEAR(in - out, bed, 2e-4 * (in + out)) << program;
        EXPECT_GT(std::fabs(bed), 1) << "the bed moved";
        // Per block: the bed change of every section is its incoming less its outgoing load.
        for (std::size_t k = 1; k < f.blocks.size(); ++k) {
            const auto& rows = f.blocks[k].rows;
            for (int s = 1; s < 9; ++s) {
                const double change = rows[s][f.col("XSED MASS BED DELTA TOT")];
                const double through =
                    rows[s - 1][f.col("XSED MASS OUT TOT")] - rows[s][f.col("XSED MASS OUT TOT")];
                EXPECT_NEAR(change, through, 1e-3 * (1 + std::fabs(through)))
                    << program << " block " << k << " section " << s;
            }
        }
        std::vector<float> beds;
        for (int s = 0; s < 9; ++s) beds.push_back(last.rows[s][bottom]);
        final_beds[program] = beds;
    }
    // The two builds tell the same story.
    for (int s = 0; s < 9; ++s)
        EXPECT_NEAR(final_beds[STEADY_PROGRAM][s], final_beds[STEADY32_PROGRAM][s], 0.05) << s;
}

// Total load of the example's upstream rating curve over the entries of a model.
double inflow(const fixture::Model& m) {
    double in = 0;
    for (std::size_t k = 0; k < m.profiles.size(); ++k)
        in += load_tons_per_day(m.profiles[k].flows[0].flow) * m.transport.durations[k] / 24;
    return in;
}

TEST(SedimentRuns, ThroughAnInlineWeir) {
    // The sand bed and load of the example in the channel of the level-weir example: the
    // averaging window stops at the weir, the load passes over it.
    fixture::Model m = examples::level_weir();
    const fixture::Transport sand = examples::sediment_transport().transport;
    m.sediment_capacity = m.sediment_transport = true;
    m.transport = sand;
    m.transport.beds.resize(6);
    for (fixture::BedLine& b : m.transport.beds) {
        b.limits[0] = 104;
        b.limits[1] = 188;
    }
    m.transport.durations = {24, 24};
    m.transport.increments = {6, 6};
    m.transport.third = {60, 60};
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m, true);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok) << program;
        EXPECT_EQ(f.sections, 6);
        ASSERT_EQ(f.blocks.size(), 9u);
        const SedFile::Block& last = f.blocks.back();
        double bed = 0;
        for (int s = 0; s < 6; ++s) bed += last.rows[s][f.col("XSED MASS BED DELTA CULM TOT")];
        const double out = last.rows[5][f.col("XSED MASS OUT CULM TOT")];
        EXPECT_NEAR(inflow(m) - out, bed, 2e-4 * (inflow(m) + out)) << program;
        // The pool above the weir traps sand.
        EXPECT_GT(last.rows[2][f.col("XSED MASS BED DELTA CULM TOT")], 0) << program;
    }
}

TEST(SedimentRuns, ThroughABridge) {
    // The example's channel with a bridge in its middle: the walk steps over the bridge's faces,
    // whose beds move with the sections beside them; the load passes under the deck.
    const fixture::Model m = examples::sediment_bridge();
    std::map<std::string, std::vector<float>> final_beds;
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m, true);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok) << program;
        EXPECT_EQ(f.sections, 9) << "the faces are not walk sections";
        ASSERT_EQ(f.blocks.size(), 15u) << program;
        const SedFile::Block& last = f.blocks.back();
        const double out = last.rows[8][f.col("XSED MASS OUT CULM TOT")];
        double bed = 0;
        for (int s = 0; s < 9; ++s) bed += last.rows[s][f.col("XSED MASS BED DELTA CULM TOT")];
        EXPECT_NEAR(inflow(m) - out, bed, 2e-4 * (inflow(m) + out)) << program;
        EXPECT_GT(std::fabs(bed), 1) << "the bed moved";
        // Across the bridge the load leaving the section above it enters the section below.
        for (std::size_t k = 1; k < f.blocks.size(); ++k) {
            const auto& rows = f.blocks[k].rows;
            const double change = rows[5][f.col("XSED MASS BED DELTA TOT")];
            const double through =
                rows[4][f.col("XSED MASS OUT TOT")] - rows[5][f.col("XSED MASS OUT TOT")];
            EXPECT_NEAR(change, through, 1e-3 * (1 + std::fabs(through))) << program << " " << k;
        }
        std::vector<float> beds;
        for (int s = 0; s < 9; ++s) beds.push_back(last.rows[s][f.col("XSED BOTTOM")]);
        final_beds[program] = beds;
    }
    for (int s = 0; s < 9; ++s)
        EXPECT_NEAR(final_beds[STEADY_PROGRAM][s], final_beds[STEADY32_PROGRAM][s], 0.05) << s;
}

TEST(SedimentRuns, TwoForksMeetAtAJunction) {
    // The junction example with a sand bed between its bank stations (no movable-bed limits
    // given) and the example's load entering both forks: the lower reach takes what both forks
    // deliver.
    fixture::Model m = examples::junction();
    const fixture::Transport sand = examples::sediment_transport().transport;
    m.sediment_capacity = m.sediment_transport = true;
    m.transport = sand;
    m.transport.beds.assign(15, sand.beds[0]);
    for (fixture::BedLine& b : m.transport.beds) b.limits[0] = b.limits[1] = 0;
    fixture::SedimentLoad south = sand.loads[0];
    south.node = 6;
    m.transport.loads.push_back(south);
    m.transport.durations = {24, 24};
    m.transport.increments = {6, 6};
    m.transport.third = {60, 60};
    const double in = load_tons_per_day(1500) + load_tons_per_day(900) + load_tons_per_day(3000) +
                      load_tons_per_day(1800);
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok) << program;
        ASSERT_EQ(f.sections, 15);
        const SedFile::Block& last = f.blocks.back();
        double bed = 0;
        for (int s = 0; s < 15; ++s) bed += last.rows[s][f.col("XSED MASS BED DELTA CULM TOT")];
        const double out = last.rows[14][f.col("XSED MASS OUT CULM TOT")];
        EXPECT_NEAR(in - out, bed, 2e-4 * (in + out)) << program;
        // Every reach computes its own capacities with the run's function: the wide lower reach
        // carries more than the last section of the narrow South Fork.
        const int capacity = f.col("XSED MASS CAPACITY");
        EXPECT_GT(f.blocks[1].rows[9][capacity], 1.2 * f.blocks[1].rows[8][capacity]) << program;
        // In every increment the first section of the lower reach receives what the last
        // sections of the two forks passed on.
        for (std::size_t k = 1; k < f.blocks.size(); ++k) {
            const auto& rows = f.blocks[k].rows;
            const double delivered =
                rows[4][f.col("XSED MASS OUT TOT")] + rows[8][f.col("XSED MASS OUT TOT")];
            const double kept = delivered - rows[9][f.col("XSED MASS OUT TOT")];
            EXPECT_NEAR(kept, rows[9][f.col("XSED MASS BED DELTA TOT")], 1e-3 * (1 + delivered))
                << program << " block " << k;
        }
    }
}

TEST(SedimentRuns, AveragingWindowAndItsWeights) {
    // The averaged flow of each section is the sum of the window's flows (all 900 cfs) times
    // their weights, which are not normalised; the upstream weight is shared among the records
    // upstream, the downstream weight among those downstream.
    struct Case {
        int up, down;
        std::vector<double> factors; // per section, upstream to downstream
    };
    const Case cases[] = {
        {2, 1, {0.9, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 0.9}},
        // No window downstream: the section ahead stays out of the average, and every section
        // with an upstream record takes the last-section weights.
        {1, 0, {0.6, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9}},
        {0, 0, {0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6}},
    };
    for (const Case& c : cases) {
        fixture::Model m = examples::sediment_transport();
        fixture::Transport& t = m.transport;
        t.M[0] = c.up;
        t.M[1] = c.down;
        const double weights[] = {0.5, 0.4, 0.2, 0.6, 0.3, 0.7, 0.2}; // P4 to P10
        for (int i = 0; i < 7; ++i) t.P[i] = weights[i];
        const SedimentRun run = run_program(STEADY_PROGRAM, m);
        ASSERT_TRUE(run.finished()) << run.result.out;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok);
        for (int s = 0; s < 9; ++s)
            EXPECT_NEAR(f.blocks[1].rows[s][f.col("FLOW")], 900 * c.factors[std::size_t(s)], 1e-3)
                << "window " << c.up << "/" << c.down << " section " << s + 1;
    }
}

TEST(SedimentRuns, DebugListingFromTheFourthNodesName) {
    fixture::Model m = examples::sediment_transport();
    m.log_file = true;
    m.reaches[0].nodes[3].name = "LOG3";
    const SedimentRun run = run_program(STEADY_PROGRAM, m);
    ASSERT_TRUE(run.finished()) << run.result.out;
    EXPECT_NE(run.log.find("Simulation Window (Days)   0.0000 TO   0.2500"), std::string::npos)
        << run.log.substr(0, 2000);
    EXPECT_NE(run.log.find("BOTTOM"), std::string::npos);
    m.reaches[0].nodes[3].name = "LOG9";
    const SedimentRun quiet = run_program(STEADY_PROGRAM, m);
    ASSERT_TRUE(quiet.finished());
    EXPECT_EQ(quiet.log.find("Simulation Window"), std::string::npos);
}

TEST(SedimentRuns, IncrementsEndAtTheirEntrysEnd) {
    // Durations 9, 10, 3 and 2.5 hours in increments of 3, 3, 3 and 4: the second entry's last
    // increment is cut to its end at 19 h, and the last entry is one increment shorter than its
    // increment. Each entry takes its rating's load over its own duration, not over the
    // increments it would take whole.
    fixture::Model m = examples::sediment_transport();
    const double flows[] = {900, 1800, 1200, 600}, durations[] = {9, 10, 3, 2.5};
    m.profiles.push_back({"third", {{flows[2], 1}}});
    m.profiles.push_back({"fourth", {{flows[3], 1}}});
    for (int k = 0; k < 2; ++k) {
        m.reaches[0].upstream.boundary.push_back(m.reaches[0].upstream.boundary[0]);
        m.reaches[0].downstream.boundary.push_back(m.reaches[0].downstream.boundary[0]);
    }
    m.transport.durations = {9, 10, 3, 2.5};
    m.transport.increments = {3, 3, 3, 4};
    m.transport.third = {60, 60, 60, 60};
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m, true);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const SedFile f = read_sed(run.sed);
        ASSERT_TRUE(f.ok) << program;
        const double hours[] = {0, 3, 6, 9, 12, 15, 18, 19, 22, 24.5};
        ASSERT_EQ(f.blocks.size(), std::size(hours)) << program;
        for (std::size_t k = 0; k < f.blocks.size(); ++k)
            EXPECT_NEAR(f.blocks[k].days * 24, hours[k], 1e-9) << program << " block " << k;
        // What entered by a block: what the bed gained and the last section passed on.
        auto entered = [&](std::size_t k) {
            const auto& rows = f.blocks[k].rows;
            double in = rows[8][f.col("XSED MASS OUT CULM TOT")];
            for (int s = 0; s < 9; ++s)
                in += rows[std::size_t(s)][f.col("XSED MASS BED DELTA CULM TOT")];
            return in;
        };
        const std::size_t entry_end[] = {3, 7, 8, 9};
        double before = 0;
        for (int e = 0; e < 4; ++e) {
            const double got = entered(entry_end[e]);
            const double want = load_tons_per_day(flows[e]) * durations[e] / 24;
            EXPECT_NEAR(got - before, want, 5e-4 * want) << program << " entry " << e + 1;
            before = got;
        }
    }
}

TEST(SedimentRuns, InputErrorsStopTheRun) {
    struct Case {
        const char* what;
        void (*change)(fixture::Model&);
        const char* line;
    };
    const Case cases[] = {
        {"an increment of 0",
         [](fixture::Model& m) {
             m.transport.increments = {0, 4};
         },
         " The computation increment of flow-series entry 1 is"},
        {"no transport function", [](fixture::Model& m) { m.transport.function = 8; },
         " No transport function is selected for the sediment transport run"},
        {"no specific gravity", [](fixture::Model& m) { m.transport.T2 = 0; },
         " The specific gravity of the sediment is"},
        {"an entry without time",
         [](fixture::Model& m) {
             m.transport.durations = {48, 0};
         },
         " The duration of flow-series entry 2 is"},
        {"a grain shear method that gives no shear velocity",
         [](fixture::Model& m) { m.transport.shear = 3; }, " The grain shear method is 3"},
    };
    for (const Case& c : cases) {
        fixture::Model m = examples::sediment_transport();
        c.change(m);
        const SedimentRun run = run_program(STEADY_PROGRAM, m);
        EXPECT_TRUE(run.result.exited) << c.what;
        EXPECT_NE(run.result.status, 0) << c.what;
        EXPECT_NE(run.result.out.find(" Error in the sediment data of the movable-bed run\n" +
                                      std::string(c.line)),
                  std::string::npos)
            << c.what << "\n"
            << run.result.out;
        EXPECT_TRUE(run.crash_marker) << c.what;
    }
}

// The Engelund-Hansen capacity of the example's channel at a depth above the invert, computed
// here: the trapezoid (60 ft bottom, side slopes 2:1) cut into the sediment subsections at the
// movable-bed limits (stations 8 and 84), the channel subsection's conveyance-weighted depth
// and effective width from its slices between the ground stations.
double engelund_hansen(double q, double depth, double percent, double D) {
    const double n = 0.03, g = 32.2, gamma = 62.4, s = 2.65;
    const double side = 2 * depth;            // horizontal run of a wetted side slope
    const double a_side = 0.5 * side * depth; // the wetted part of each side slice [8, 16]
    const double a_bottom = 60 * depth;
    const double A = a_bottom + 2 * a_side;
    const double P = 60 + 2 * depth * std::sqrt(5.0);
    const double K = 1.486 / n * A * std::pow(A / P, 2.0 / 3.0);
    const double S = (q / K) * (q / K);
    const double y_side = a_side / 8, y_bottom = a_bottom / 60;
    const double w_side = a_side * std::pow(y_side, 2.0 / 3.0);
    const double w_bottom = a_bottom * std::pow(y_bottom, 2.0 / 3.0);
    const double h = (2 * y_side * w_side + y_bottom * w_bottom) / (2 * w_side + w_bottom);
    const double W = (2 * w_side + w_bottom) / std::pow(h, 5.0 / 3.0);
    const double V = q / A;
    const double tau = gamma * h * S;
    const double De =
        D <= 0.00591 ? 1.0755 * D - 69.07 * D * D + 7e-6 : 0.1086 * std::pow(D, 0.6462);
    const double unit = 0.05 * gamma * s * V * V * std::sqrt(De / ((s - 1) * g)) *
                        std::pow(tau / ((gamma * s - gamma) * De), 1.5);
    return unit * W * 86400 / 2000 * percent / 100;
}

// Manning's normal depth of the example's trapezoid on slope S.
double trapezoid_normal_depth(double q, double S) {
    double lo = 0.01, hi = 50;
    for (int i = 0; i < 200; ++i) {
        const double y = 0.5 * (lo + hi);
        const double A = 60 * y + 2 * y * y, P = 60 + 2 * y * std::sqrt(5.0);
        (1.486 / 0.03 * A * std::pow(A / P, 2.0 / 3.0) * std::sqrt(S) < q ? lo : hi) = y;
    }
    return 0.5 * (lo + hi);
}

TEST(SedimentRuns, CapacityFileHoldsTheCapacities) {
    const fixture::Model m = examples::sediment_capacity();
    const double percent[] = {8, 27, 40, 18, 7}; // classes 6 to 10
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m, true);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const Records r{run.capacity};
        ASSERT_GT(r.size(), 10);
        EXPECT_EQ(r.i(1), 2);
        EXPECT_EQ(r.i(2), 1);
        for (int p = 1; p <= 2; ++p) {
            const long ptr = r.i(2 + p);
            ASSERT_GT(ptr, 2) << program;
            // The header block of profile 2 before its reach block.
            if (p == 2) {
                EXPECT_EQ(r.i(ptr - 4 - 8 - 4 - 2 - 2), 2);
                EXPECT_EQ(r.text(ptr - 8 - 4, 16), "High flow");
                EXPECT_EQ(r.text(ptr - 8, 32), "Sand Creek lower");
            }
            EXPECT_EQ(r.i(ptr), 9) << "the reach's sections";
            EXPECT_EQ(r.i(ptr + 1), 0b101110) << "Engelund-Hansen, Laursen, MPM and Yang";
            long rec = ptr + 2;
            for (int s = 1; s <= 9; ++s) {
                EXPECT_EQ(r.text(rec, 8), std::to_string(3200 - 400 * (s - 1)));
                const double q = r.r(rec + 3);
                EXPECT_EQ(q, p == 1 ? 900 : 1800);
                rec += 4;
                for (int f = 0; f < 4; ++f) {
                    const float total = r.r(rec++);
                    ASSERT_LT(total, 1e38f);
                    const std::int32_t columns = r.i(rec++);
                    double sum = 0;
                    for (int c = 0; c < 3; ++c) {
                        if (!(columns >> c & 1)) continue;
                        const std::int32_t classes = r.i(rec++);
                        std::vector<float> v;
                        for (int k = 0; k < 20; ++k)
                            if (classes >> k & 1) v.push_back(r.r(rec++));
                        for (float x : v) sum += x;
                        // Engelund-Hansen in the channel column, against the closed form, at
                        // the low flow that stays between the movable-bed limits.
                        if (f == 0 && c == 1) {
                            EXPECT_EQ(classes, 0b1111000000) << "classes 7-10";
                        }
                        // The sections stand at the water surfaces the profile gives them,
                        // 3.2 ft above the invert; the last, at the downstream boundary, at the
                        // normal depth that the boundary asks for (found to a thousandth of the
                        // flow).
                        if (f == 0 && c == 1 && p == 1) {
                            const bool boundary = s == 9;
                            const double depth = boundary ? trapezoid_normal_depth(q, 0.0015) : 3.2;
                            for (int k = 7; k <= 10; ++k) {
                                const double D =
                                    0.002 / 304.8 * std::pow(2.0, k - 1) * std::sqrt(2.0);
                                const double want = engelund_hansen(q, depth, percent[k - 6], D);
                                EXPECT_NEAR(v[std::size_t(k - 7)] / want, 1, boundary ? 5e-3 : 2e-3)
                                    << program << " profile " << p << " section " << s << " class "
                                    << k;
                            }
                        }
                    }
                    EXPECT_NEAR(sum, total, 1e-4 * (1 + total)) << program;
                }
            }
        }
    }
    // A reach not computed in a profile gets no blocks and the pointer 0.
    fixture::Model off = m;
    off.sediment_reaches[0].per_profile = {true, false};
    const SedimentRun run = run_program(STEADY_PROGRAM, off);
    ASSERT_TRUE(run.finished());
    const Records r{run.capacity};
    EXPECT_GT(r.i(3), 0);
    EXPECT_EQ(r.i(4), 0);
}

} // namespace

namespace {

// A uniform sand-bed rectangle (164.04 ft wide, n 0.025, slope 0.0005, nine sections 500 ft
// apart) whose profiles give no water surface: the run computes them. One grain class, medium
// sand of class 8 (0.362 mm), at 60 degrees; the movable bed spans the whole bottom.
constexpr double SAND_WIDTH = 164.04, SAND_N = 0.025, SAND_SLOPE = 0.0005;
const double SAND_D = 0.002 / 304.8 * std::pow(2.0, 7) * std::sqrt(2.0); // ft

fixture::Model uniform_sand_channel(const std::vector<double>& flows) {
    sediment_files::UniformCapacityReach u;
    u.title = "Uniform sand channel capacities";
    u.river = "Sand River";
    u.reach = "Uniform";
    u.name = "Uniform sand";
    u.shape = {{0, 20}, {0, 0}, {SAND_WIDTH, 0}, {SAND_WIDTH, 20}};
    u.top = SAND_WIDTH;
    u.n = SAND_N;
    u.slope = SAND_SLOPE;
    u.spacing = 500;
    u.datum = 100;
    u.sections = 9;
    u.grain_class = 8; // medium sand
    u.temperature = 60;
    u.method = 1; // conveyance-weighted depth and effective width
    u.functions = {"Ackers-White", "Engelund-Hansen", "MPM", "Yang"};
    return sediment_files::uniform_capacity_run(u, flows);
}

} // namespace

// A capacity run on a model that gives no water surface computes each profile first: the
// capacities of a uniform channel are those of the functions at its normal depth.
TEST(SedimentRuns, CapacityRunComputesTheProfileItsCapacitiesNeed) {
    namespace pl = published_loads;
    const std::vector<double> flows = {3531.5, 1500};
    const fixture::Model m = uniform_sand_channel(flows);
    const pl::Fluid water{pl::viscosity_at(60), 2.65, 62.4};
    for (const char* program : PROGRAMS) {
        const SedimentRun run = run_program(program, m);
        ASSERT_TRUE(run.finished()) << program << "\n" << run.result.out << run.result.err;
        const Records r{run.capacity};
        ASSERT_GT(r.size(), 10) << program;
        for (std::size_t p = 0; p < flows.size(); ++p) {
            const double q = flows[p];
            // Manning's normal depth of the rectangle, walls included in the wetted perimeter.
            auto conveyance = [&](double y) {
                const double a = SAND_WIDTH * y, wp = SAND_WIDTH + 2 * y;
                return 1.485919 / SAND_N * a * std::pow(a / wp, 2.0 / 3.0);
            };
            double lo = 0.01, hi = 50;
            for (int i = 0; i < 200; ++i) {
                const double y = 0.5 * (lo + hi);
                (conveyance(y) * std::sqrt(SAND_SLOPE) < q ? lo : hi) = y;
            }
            const double y = 0.5 * (lo + hi);
            const double V = q / (SAND_WIDTH * y), R = SAND_WIDTH * y / (SAND_WIDTH + 2 * y);
            const pl::Hyd at_depth{SAND_D, V, y, SAND_SLOPE, SAND_WIDTH};
            pl::Hyd at_radius = at_depth;
            at_radius.h = R; // Yang works with the hydraulic radius
            const double want[] = {
                pl::ackers_white(at_depth, q, water), pl::engelund_hansen(at_depth, water),
                pl::mpm(at_depth, SAND_D, 0.047, water),
                pl::yang(at_radius, q, pl::rubey_fall_velocity(SAND_D, water), water)};
            const long ptr = r.i(3 + long(p));
            ASSERT_GT(ptr, 2) << program;
            EXPECT_EQ(r.i(ptr + 1), 0b101011) << "Ackers-White, Engelund-Hansen, MPM and Yang";
            const sediment_files::CapacityBlock block = sediment_files::read_capacity_block(r, ptr);
            ASSERT_EQ(block.sections.size(), 9u) << program;
            for (std::size_t s = 0; s < block.sections.size(); ++s)
                for (int f = 0; f < 4; ++f) {
                    const float total = block.sections[s].functions[std::size_t(f)].total;
                    EXPECT_NEAR(total / want[f], 1, 0.01)
                        << program << " profile " << p + 1 << " section " << s + 1 << " function "
                        << f << ": " << total << " against " << want[f];
                }
        }
    }
    // A run in which no reach asks for a capacity computes none and says so.
    fixture::Model off = m;
    off.sediment_reaches[0].per_profile.assign(flows.size(), false);
    const SedimentRun run = run_program(STEADY_PROGRAM, off);
    EXPECT_NE(run.result.status, 0);
    EXPECT_NE(run.result.out.find("The transport-capacity run computed no capacity"),
              std::string::npos)
        << run.result.out;
}
