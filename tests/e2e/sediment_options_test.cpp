// The options of a movable-bed run, one table of runs through both builds on sand-bed
// rectangles unlike the examples (widths, spacings, slopes, grain classes and flows of their
// own): both bed-mixing methods, the volume correction on and off, the linear control volume,
// every transport function with every fall-velocity method, entries of whole and of broken
// increments, a hard bottom and an equilibrium load. Every run accounts for every ton: at every
// output time what entered (the rating over the time run, or the capacity of the first section
// for an equilibrium load) less what left the last section is the mass of the bed's change in
// geometry, worked out here from the rectangles' widths, the sections' spacing and the bed
// elevations of the results file; and no bed ever goes below its erosion floor.
//
// The capacity runs of the same rectangles take the subdivision methods 1-3, each against the
// Engelund-Hansen capacity of its own depth and width, and methods outside 1-3, which set no
// transport depth or width: the functions that need them give no capacity (read back as
// missing), the one that does not (Yang, on the hydraulic radius) its capacity, and the run
// names the reach once.
#include "tests/e2e/sediment_files.hpp"
#include "tests/sediment/published_loads.hpp"
#include "tests/support/model_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using sediment_files::read_sed;
using sediment_files::SedFile;

const char* const PROGRAMS[] = {STEADY_PROGRAM, STEADY32_PROGRAM};

constexpr double BED_UNIT_WEIGHT = 0.0465; // tons per cubic foot, the runs' default
constexpr double N_VALUE = 0.024;

// A rectangle between vertical walls, its bed on a uniform slope down to `datum` at the last
// section; the movable bed is the whole bottom.
struct Channel {
    double width = 80;
    std::vector<double> spacing = {350, 500, 420, 600, 380, 450, 520, 400, 470, 360, 550};
    double slope = 0.0006;
    double datum = 12;
    // Widths of the sections, upstream to downstream (the same width when empty).
    std::vector<double> widths;
    int sections() const { return int(spacing.size()) + 1; }
    double width_at(int i) const { return widths.empty() ? width : widths[std::size_t(i)]; }
    double length_up(int i) const { return i > 0 ? spacing[std::size_t(i - 1)] : 0; }
    double length_down(int i) const { return i + 1 < sections() ? spacing[std::size_t(i)] : 0; }
    double bed(int i) const {
        double below = 0;
        for (int k = i; k + 1 < sections(); ++k) below += spacing[std::size_t(k)];
        return datum + slope * below;
    }
};

// The upstream load: tons a day against flow, log-linear between two points and held beyond
// the last; classes 8, 9 and 10 (medium to very coarse sand) in the shares 0.3, 0.5, 0.2.
struct Rating {
    double q1 = 400, l1 = 300, q2 = 4000, l2 = 12000;
    double at(double q) const {
        if (q >= q2) return l2;
        const double t = (std::log(q) - std::log(q1)) / (std::log(q2) - std::log(q1));
        return std::exp(std::log(l1) + t * (std::log(l2) - std::log(l1)));
    }
};

struct Entry {
    double flow, duration, increment;
};

struct Case {
    std::string what;
    Channel channel;
    std::vector<Entry> entries = {{1600, 24, 4}, {2600, 18, 3}};
    int function = 2; // Engelund-Hansen
    std::string fall_velocity = "Ruby";
    int mixing = 1; // 1 three layers, 2 the active layer
    bool correction = false, linear = false;
    bool load = true, equilibrium = false;
    Rating rating;
    double erodible = 3;
    bool strict = false;    // nothing may wait: the geometry alone holds the deposit
    bool one_class = false; // the bed and the load all of class 9 (coarse sand)
};

fixture::Model movable_bed(const Case& c) {
    const Channel& ch = c.channel;
    fixture::Model m;
    m.title = "Sand rectangle " + c.what;
    for (std::size_t k = 0; k < c.entries.size(); ++k)
        m.profiles.push_back({"Q" + std::to_string(k + 1), {{c.entries[k].flow, 1}}});
    fixture::Reach& r = m.reaches.emplace_back();
    r.river = "Gravel Run";
    r.reach = "Flume";
    r.upstream.external = r.downstream.external = true;
    for (std::size_t k = 0; k < c.entries.size(); ++k) {
        r.upstream.boundary.push_back(fixture::normal_depth(ch.slope));
        r.downstream.boundary.push_back(fixture::normal_depth(ch.slope));
    }
    double station = 0;
    for (double l : ch.spacing) station += l;
    for (int i = 0; i < ch.sections(); ++i) {
        const double z = ch.bed(i), w = ch.width_at(i), l = ch.length_down(i);
        r.nodes.push_back(fixture::section(std::to_string(int(station)), {l, l, l},
                                           {{0, z + 14}, {0, z}, {w, z}, {w, z + 14}},
                                           {{0, N_VALUE}}, 0, w));
        station -= l;
    }
    // The keyword of the linear control volume is the first node's name.
    if (c.linear) r.nodes[0].name = "VOLUME_LINEAR";
    m.sediment_capacity = m.sediment_transport = true;
    fixture::Transport& t = m.transport;
    t.run[0] = 3; // mixing sub-steps
    t.run[2] = c.correction ? 1 : 0;
    t.threshold = 0.02;
    t.T2 = 2.65;
    t.M[0] = t.M[1] = 1;
    const double weights[] = {0.6, 0.2, 0.2, 0.8, 0.2, 0.8, 0.2};
    for (int k = 0; k < 7; ++k) t.P[k] = weights[k];
    t.output_level = 6;
    t.output_interval = 1;
    t.function = c.function;
    t.method_k = c.mixing;
    t.method_m = c.mixing == 1 ? 1 : 2; // the active layer twice its d90 thick
    t.method_real = 2;
    t.method_n = 2;
    t.fall_velocity = c.fall_velocity;
    std::vector<double> cumulative(20, 100.0);
    for (int k = 0; k < 7; ++k) cumulative[std::size_t(k)] = 0;
    cumulative[7] = c.one_class ? 0 : 30;
    cumulative[8] = c.one_class ? 100 : 80;
    for (int i = 0; i < ch.sections(); ++i) {
        fixture::BedLine b;
        b.field_3 = c.erodible;
        b.limits[0] = 0;
        b.limits[1] = ch.width_at(i);
        b.cumulative = cumulative;
        t.beds.push_back(b);
    }
    if (c.load || c.equilibrium) {
        fixture::SedimentLoad& load = t.loads.emplace_back();
        load.node = 1;
        load.first = c.equilibrium;
        for (const auto& [q, l] :
             {std::pair{c.rating.q1, c.rating.l1}, {c.rating.q2, c.rating.l2}}) {
            std::vector<double> point(22, 0.0);
            point[0] = q;
            point[1] = l;
            point[2 + 7] = c.one_class ? 0 : 0.3;
            point[2 + 8] = c.one_class ? 1 : 0.5;
            point[2 + 9] = c.one_class ? 0 : 0.2;
            load.points.push_back(point);
        }
    }
    for (const Entry& e : c.entries) {
        t.durations.push_back(e.duration);
        t.increments.push_back(e.increment);
        t.third.push_back(58);
    }
    return m;
}

// Hours at the ends of the increments of the entries: each ends at its entry's end at the
// latest.
std::vector<double> output_hours(const std::vector<Entry>& entries) {
    std::vector<double> h = {0};
    double start = 0;
    for (const Entry& e : entries) {
        const double end = start + e.duration;
        for (double t = start + e.increment; t < end - 1e-9; t += e.increment) h.push_back(t);
        h.push_back(end);
        start = end;
    }
    return h;
}

// What the rating brings in by hour t.
double inflow_by(const Case& c, double t) {
    double in = 0, start = 0;
    for (const Entry& e : c.entries) {
        const double hours = std::clamp(t - start, 0.0, e.duration);
        in += c.rating.at(e.flow) * hours / 24;
        start += e.duration;
    }
    return in;
}

// The plan area of a section's share of the bed: its width over half of each reach beside it
// (so that its change of bottom times this area is its share of the average-end-area volume).
double plan_area(const Channel& ch, int i) {
    return ch.width_at(i) * (ch.length_up(i) + ch.length_down(i)) / 2;
}

// A uniform rectangle: every section alike, so that a reach carrying its own capacity stays
// (within the wobble of its last sections, hundredths of a foot) and a load above it settles
// from the head down.
Channel uniform_channel() {
    Channel ch;
    ch.width = 90;
    ch.spacing.assign(9, 450);
    ch.slope = 0.0005;
    ch.datum = 20;
    return ch;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    // A load above capacity in the uniform rectangle: with the volume correction on or off,
    // what the balance deposits is what the geometry holds, with nothing left waiting.
    for (bool correction : {false, true}) {
        Case c;
        c.what = std::string("uniform reach, twice its capacity") +
                 (correction ? ", volume correction" : "");
        c.channel = uniform_channel();
        c.entries = {{1800, 24, 3}, {1800, 24, 6}};
        c.rating = {400, 600, 4000, 12700}; // 4,400 t a day at 1800 cfs
        c.correction = correction;
        c.strict = c.one_class = true;
        out.push_back(c);
    }
    // The rating the uniform rectangle carries at 1800 cfs, as its first section's own
    // capacity: the reach stays as it is.
    Case equilibrium = out.front();
    equilibrium.what = "uniform reach, an equilibrium load";
    equilibrium.equilibrium = true;
    equilibrium.correction = true;
    equilibrium.strict = false;
    out.push_back(equilibrium);
    // Uneven spacing: sections of long and short reaches take and give by turns, and changes
    // of less than the smallest erosion applied wait in the section's mass.
    Case deposit;
    deposit.what = "three layers";
    out.push_back(deposit);
    for (bool correction : {false, true})
        for (int mixing : {1, 2})
            for (bool linear : {false, true}) {
                if (!correction && mixing == 1 && !linear) continue;
                Case c = deposit;
                c.mixing = mixing;
                c.correction = correction;
                c.linear = linear;
                c.what = std::string(mixing == 1 ? "three layers" : "active layer") +
                         (correction ? ", volume correction" : "") +
                         (linear ? ", linear volume" : "");
                out.push_back(c);
            }
    // The rating far below capacity: the bed erodes.
    Case scour = deposit;
    scour.what = "a load below capacity, volume correction";
    scour.rating = {400, 20, 4000, 600};
    scour.correction = true;
    out.push_back(scour);
    // Clear water over a hard bottom half a foot down, a narrower and steeper rectangle.
    for (bool correction : {false, true}) {
        Case hard;
        hard.what = std::string("clear water over a hard bottom") +
                    (correction ? ", volume correction" : "");
        hard.channel.width = 55;
        hard.channel.slope = 0.0012;
        hard.channel.spacing = {300, 300, 450, 450, 300, 600, 300, 500};
        hard.entries = {{2200, 36, 6}, {1500, 12, 4}};
        hard.load = false;
        hard.erodible = 0.5;
        hard.correction = correction;
        out.push_back(hard);
    }
    // Entries that are not whole numbers of their increments.
    for (bool correction : {false, true}) {
        Case broken = deposit;
        broken.what = std::string("broken increments") + (correction ? ", volume correction" : "");
        broken.entries = {{1600, 10, 3}, {2600, 7, 2}, {2000, 2.5, 4}};
        broken.correction = correction;
        out.push_back(broken);
    }
    // A reach that narrows from 96 to 64 ft: the plan area of a change counts the neighbours'
    // widths, so the geometry follows the mass within the share of their difference.
    Case narrowing = deposit;
    narrowing.what = "a narrowing reach, volume correction";
    narrowing.correction = true;
    for (int i = 0; i < narrowing.channel.sections(); ++i)
        narrowing.channel.widths.push_back(96 - 32.0 * i / (narrowing.channel.sections() - 1));
    out.push_back(narrowing);
    // Every function. Toffaleti and Yang take the run's fall velocity (Laursen always Rubey's);
    // the method enters every function's deposition coefficients.
    const char* const functions[] = {
        "Ackers-White", "Engelund-Hansen", "Laursen", "MPM", "Toffaleti", "Yang", "Wilcock"};
    const char* const falls[] = {"Toffaleti", "Van Rijn", "Ruby", "Report 12"};
    for (int f = 1; f <= 7; ++f) {
        const bool own = f == 5 || f == 6;
        for (int k = 0; k < (own ? 4 : 1); ++k) {
            Case c = deposit;
            c.function = f;
            c.fall_velocity = falls[own ? k : f % 4];
            c.correction = (f + k) % 2 == 0;
            c.mixing = f == 3 || f == 6 ? 2 : 1;
            c.what = std::string(functions[f - 1]) + ", fall velocity " + c.fall_velocity +
                     (c.mixing == 2 ? ", active layer" : "") +
                     (c.correction ? ", volume correction" : "");
            out.push_back(c);
        }
    }
    return out;
}

// Changes of the bottom of less than this wait in the section's mass when they are erosion
// (ft), and less than the resolution when they are deposits.
constexpr double LEAST_EROSION = 0.005;

TEST(SedimentOptions, EveryRunAccountsForEveryTon) {
    for (const Case& c : cases()) {
        const fixture::Model m = movable_bed(c);
        const std::vector<double> hours = output_hours(c.entries);
        for (const char* program : PROGRAMS) {
            const std::string what = c.what + " (" + program + ")";
            // The floating-point traps are on, except for Toffaleti's equation in 4-byte reals:
            // it computes every class up to boulders, whose concentration exponents overflow
            // there, and such a load is none.
            const bool traps = c.function != 5 || program != std::string(STEADY32_PROGRAM);
            const sediment_files::SedimentRun run = sediment_files::run_program(program, m, traps);
            ASSERT_TRUE(run.finished()) << what << "\n" << run.result.out << run.result.err;
            const SedFile f = read_sed(run.sed);
            ASSERT_TRUE(f.ok) << what;
            ASSERT_EQ(f.sections, c.channel.sections()) << what;
            ASSERT_EQ(f.blocks.size(), hours.size()) << what;
            const int last = f.sections - 1;
            const auto delta = std::size_t(f.col("XSED BOTTOM DELTA"));
            const auto out_culm = std::size_t(f.col("XSED MASS OUT CULM TOT"));
            const auto capacity = std::size_t(f.col("XSED MASS CAPACITY"));
            const auto residue = std::size_t(f.col("XS WEIGHT RESIDUE TOT"));
            double in = 0, moved = 0;
            for (std::size_t k = 0; k < f.blocks.size(); ++k) {
                const auto& rows = f.blocks[k].rows;
                const std::string when = what + " at " + std::to_string(hours[k]) + " h";
                EXPECT_NEAR(f.blocks[k].days * 24, hours[k], 1e-6) << when;
                if (c.equilibrium) {
                    // The first section takes its own capacity over the increment.
                    if (k > 0) in += rows[0][capacity] * (hours[k] - hours[k - 1]) / 24;
                } else if (c.load) {
                    in = inflow_by(c, hours[k]);
                }
                const double out = rows[std::size_t(last)][out_culm];
                // The bed's change in geometry, the mass it moved either way and the mass that
                // waits in the sections for a change large enough to apply.
                double bed = 0, gross = 0, waiting = 0;
                for (int s = 0; s <= last; ++s) {
                    const auto& row = rows[std::size_t(s)];
                    const double area = plan_area(c.channel, s);
                    bed += BED_UNIT_WEIGHT * area * row[delta];
                    gross += BED_UNIT_WEIGHT * area * std::fabs(row[delta]);
                    waiting += row[residue];
                    EXPECT_LE(std::fabs(row[residue]),
                              BED_UNIT_WEIGHT * area * LEAST_EROSION * 1.01)
                        << when << ", section " << s + 1 << " waits with " << row[residue];
                    EXPECT_GE(row[delta], -c.erodible - 2e-4)
                        << when << ", section " << s + 1 << " below its floor";
                    if (c.equilibrium) {
                        EXPECT_LT(std::fabs(row[delta]), 0.02)
                            << when << ", section " << s + 1 << ": the bed stays";
                    }
                }
                moved = std::max(moved, gross);
                EXPECT_NEAR(in - out, bed + waiting, 0.01 * std::max(gross, 1e-3 * in))
                    << when << ": in " << in << ", out " << out << ", geometry " << bed
                    << ", waiting " << waiting;
                if (c.strict) {
                    EXPECT_NEAR(in - out, bed, 0.01 * std::max(std::fabs(bed), 1e-3 * in))
                        << when << ": deposited " << in - out << ", geometry " << bed;
                }
            }
            if (c.equilibrium) {
                // What the reach takes in it passes on.
                const double out = f.blocks.back().rows[std::size_t(last)][out_culm];
                EXPECT_NEAR(out, in, 0.02 * in) << what;
                EXPECT_GT(in, 1000) << what;
            } else {
                EXPECT_GT(moved, 0.05 * std::max(in, 1.0)) << what << ": the bed moved";
            }
        }
    }
}

// A capacity run on a trapezoid (50 ft bottom, side slopes 3:1, 12 ft deep, n 0.028, slope
// 0.0008, eight sections 600 ft apart) that computes its own profiles: every section stands at
// the normal depth. The movable bed spans the whole section, one sediment subsection; the bed
// is coarse sand of class 9.
constexpr double TRAP_BOTTOM = 50, TRAP_SIDE = 3, TRAP_DEPTH = 12, TRAP_N = 0.028,
                 TRAP_SLOPE = 0.0008;
const double TRAP_TOP = TRAP_BOTTOM + 2 * TRAP_SIDE * TRAP_DEPTH;
const double CLASS_9 = 0.002 / 304.8 * std::pow(2.0, 8) * std::sqrt(2.0); // ft

fixture::Model trapezoid_capacities(int method, const std::vector<double>& flows) {
    sediment_files::UniformCapacityReach u;
    u.title = "Trapezoid capacities, subdivision method " + std::to_string(method);
    u.river = "Clay Fork";
    u.reach = "Canal";
    u.name = "Canal sand";
    const double toe = TRAP_SIDE * TRAP_DEPTH;
    u.shape = {{0, TRAP_DEPTH}, {toe, 0}, {toe + TRAP_BOTTOM, 0}, {TRAP_TOP, TRAP_DEPTH}};
    u.top = TRAP_TOP;
    u.n = TRAP_N;
    u.slope = TRAP_SLOPE;
    u.spacing = 600;
    u.datum = 30;
    u.sections = 8;
    u.grain_class = 9;
    u.temperature = 65;
    u.method = method;
    u.functions = {"Ackers-White", "Engelund-Hansen", "MPM", "Yang"};
    return sediment_files::uniform_capacity_run(u, flows);
}

// The trapezoid at depth y.
struct Wetted {
    double A, P, T;
};
Wetted wetted(double y) {
    return {TRAP_BOTTOM * y + TRAP_SIDE * y * y,
            TRAP_BOTTOM + 2 * y * std::sqrt(1 + TRAP_SIDE * TRAP_SIDE),
            TRAP_BOTTOM + 2 * TRAP_SIDE * y};
}
double trap_conveyance(double y) {
    const Wetted w = wetted(y);
    return 1.486 / TRAP_N * w.A * std::pow(w.A / w.P, 2.0 / 3.0);
}

TEST(SedimentOptions, SubdivisionMethodsSetTheDepthAndWidthOfTheFunctions) {
    namespace pl = published_loads;
    const std::vector<double> flows = {900, 2400};
    const pl::Fluid water{pl::viscosity_at(65), 2.65, 62.4};
    for (int method : {0, 1, 2, 3, 4}) {
        const fixture::Model m = trapezoid_capacities(method, flows);
        for (const char* program : PROGRAMS) {
            const std::string what =
                "method " + std::to_string(method) + " (" + std::string(program) + ")";
            const sediment_files::SedimentRun run = sediment_files::run_program(program, m, true);
            ASSERT_TRUE(run.finished()) << what << "\n" << run.result.out << run.result.err;
            // A method that sets no depth or width is named once, with its reach.
            const std::string warning = " Warning: sediment reach Canal sand: subdivision method " +
                                        std::to_string(method) + " is not 1-3, no depth or width";
            const std::size_t at = run.result.out.find(warning);
            if (method >= 1 && method <= 3) {
                EXPECT_EQ(run.result.out.find("Warning: sediment reach"), std::string::npos)
                    << what;
            } else {
                EXPECT_NE(at, std::string::npos) << what << "\n" << run.result.out;
                EXPECT_EQ(run.result.out.find(warning, at + 1), std::string::npos) << what;
            }
            const sediment_files::Records r{run.capacity};
            ASSERT_GT(r.size(), 10) << what;
            for (std::size_t p = 0; p < flows.size(); ++p) {
                const double q = flows[p];
                double lo = 0.01, hi = TRAP_DEPTH;
                for (int i = 0; i < 200; ++i) {
                    const double y = (lo + hi) / 2;
                    (trap_conveyance(y) * std::sqrt(TRAP_SLOPE) < q ? lo : hi) = y;
                }
                const double y = (lo + hi) / 2;
                const Wetted w = wetted(y);
                const double V = q / w.A, S = std::pow(q / trap_conveyance(y), 2);
                // The depth and width of the method: the conveyance-weighted depth of the
                // slices between the ground stations and its effective width; the hydraulic
                // depth; the hydraulic radius; the last two with the subsection's width.
                double h = 0, W = TRAP_TOP;
                if (method == 1) {
                    const double toe = TRAP_SIDE * TRAP_DEPTH;
                    const double a_side = TRAP_SIDE * y * y / 2, a_bottom = TRAP_BOTTOM * y;
                    const double y_side = a_side / toe;
                    const double k_side = a_side * std::pow(y_side, 2.0 / 3.0);
                    const double k_bottom = a_bottom * std::pow(y, 2.0 / 3.0);
                    h = (2 * y_side * k_side + y * k_bottom) / (2 * k_side + k_bottom);
                    W = (2 * k_side + k_bottom) / std::pow(h, 5.0 / 3.0);
                } else if (method == 2) {
                    h = w.A / w.T;
                } else if (method == 3) {
                    h = w.A / w.P;
                }
                const pl::Hyd col{CLASS_9, V, h, S, W};
                pl::Hyd radius = col;
                radius.h = w.A / w.P;
                const bool set = method >= 1 && method <= 3;
                // Ackers-White, Engelund-Hansen and MPM need the depth (and the width); Yang
                // works on the hydraulic radius whatever the method.
                const double want[] = {
                    set ? pl::ackers_white(col, q, water) : -1,
                    set ? pl::engelund_hansen(col, water) : -1,
                    set ? pl::mpm(col, CLASS_9, 0.047, water) : -1,
                    pl::yang(radius, q, pl::rubey_fall_velocity(CLASS_9, water), water)};
                const long ptr = r.i(3 + long(p));
                ASSERT_GT(ptr, 2) << what;
                const sediment_files::CapacityBlock block =
                    sediment_files::read_capacity_block(r, ptr);
                EXPECT_EQ(block.mask, 0b101011) << what;
                ASSERT_EQ(block.sections.size(), 8u) << what;
                for (std::size_t s = 0; s < 8; ++s) {
                    const auto& fns = block.sections[s].functions;
                    ASSERT_EQ(fns.size(), 4u) << what;
                    for (int f = 0; f < 4; ++f) {
                        const std::string where = what + " profile " + std::to_string(p + 1) +
                                                  " section " + std::to_string(s + 1) +
                                                  " function " + std::to_string(f);
                        const auto& fn = fns[std::size_t(f)];
                        if (want[f] < 0) {
                            // Missing, not 0 and not a number computed from the marker.
                            EXPECT_GE(fn.total, 1e38f) << where;
                            EXPECT_TRUE(fn.columns.empty()) << where;
                            continue;
                        }
                        ASSERT_GT(want[f], 1) << where;
                        EXPECT_NEAR(fn.total / want[f], 1, 0.01)
                            << where << ": " << fn.total << " against " << want[f];
                        // One subsection: the channel column alone, class 9 alone.
                        ASSERT_EQ(fn.columns.size(), 1u) << where;
                        EXPECT_EQ(fn.columns[0].column, 2) << where;
                        EXPECT_EQ(fn.columns[0].classes, std::vector<int>{9}) << where;
                    }
                }
            }
        }
    }
}

} // namespace
