// Reach volume records of prismatic channels against their closed forms: volumes, surface
// areas, ice volumes, travel times, cumulative lengths and slopes, at an external boundary and
// at a split; and the HDF5 rows of a section.
#include "results_fixture.hpp"

#include "results/reach_volumes.hpp"
#include "results/steady_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace rtest;

namespace {

// A rectangular channel section: width b, depth y, invert z, velocity v, reach length L to
// the next section downstream; optional ice in the channel.
struct Prism {
    double b = 40, y = 5, z = 100, v = 2, L = 500;
    double ice_area = 0, ice_sg = 0.9;
};

void write_prism(ResultsModel& m, int node, const Prism& p) {
    auto xs = std::make_unique<XS_WORK>();
    auto res = std::make_unique<XS_RESULT>();
    U_XS_O(*res);
    xs->OBS_WS = xs->OBS_REF = UNSET;
    if (p.ice_area > 0) {
        xs->ICE.ICE_PRESENT = true;
        xs->ICE.ICE_SG = p.ice_sg;
    }
    XS_HYD_STATE& s = res->S;
    const double a = p.b * p.y, q = a * p.v;
    s.WSEL = p.z + p.y;
    s.EG = s.WSEL + p.v * p.v / 64.4;
    s.DEPTH_MAX = p.y;
    s.Q(1) = s.Q(3) = q;
    s.Q(2) = s.Q(4) = 0;
    s.A(1) = s.A(3) = a;
    s.A(2) = s.A(4) = 0;
    s.V(1) = s.V(3) = p.v;
    s.V(2) = s.V(4) = UNSET;
    s.K(1) = s.K(3) = 1e5;
    s.K(2) = s.K(4) = 0;
    s.WP(1) = s.WP(3) = p.b + 2 * p.y;
    s.TW(1) = s.TW(3) = p.b;
    for (int k = 1; k <= 4; ++k) {
        res->A_TOTAL(k) = k == 1 || k == 3 ? a : 0;
        res->TW_TOTAL(k) = k == 1 || k == 3 ? p.b : 0;
        res->ICE_AREA(k) = p.ice_area > 0 && (k == 1 || k == 3) ? p.ice_area : UNSET;
    }
    res->CH_LOWEST = p.z;
    SectionSummary ss{};
    ss.len_weighted = p.L;
    for (int k = 1; k <= 3; ++k) ss.len(k) = p.L;
    CritResult crit{};
    StepResult step{};
    step.FINAL = s.WSEL;
    MultiSolution multi{};
    MSG_FLAGS flags{};
    OutputBlock loc{};
    U_OP(loc);
    loc.sw(OB::NO_PREV_UPDATE) = true;
    m.node(node).flow = static_cast<Real>(q);
    m.job.set_l(JC::SUBCRITICAL, true);
    OUTPUT(loc, m.job, m.node(node), *xs, *res, ss, crit, m.regime, step, multi, flags);
}

constexpr double ACRE = 43560;

// A reach of n prismatic sections: section i lies (n - i) L above the downstream end.
std::unique_ptr<ResultsModel> prismatic_reach(int n, const Prism& p, double slope) {
    std::vector<NodeSpec> nodes(static_cast<std::size_t>(n));
    auto m = std::make_unique<ResultsModel>(test_file(), nodes, 1,
                                            std::vector<std::pair<int, int>>{{1, n}});
    for (int i = n; i >= 1; --i) {
        Prism s = p;
        s.z = p.z + slope * (n - i) * p.L;
        s.L = i == n ? 0 : p.L;
        write_prism(*m, i, s);
    }
    return m;
}

} // namespace

TEST(ReachVolumes, PrismaticChannelAtAnExternalBoundary) {
    const Prism p;
    const int n = 5;
    const double slope = 0.0004;
    auto m = prismatic_reach(n, p, slope);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();

    // The downstream end: no time yet, and no volume, area, length or slope.
    const long FN = m->first(n);
    EXPECT_EQ(f.r4(FN + 7, 1), 0.0f);
    EXPECT_EQ(f.r4(FN + 7, 2), 0.0f);
    for (int v : {3, 4, 5, 6, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(f.word(FN + 7, v), UNSET_BITS) << v;

    for (int i = n - 1; i >= 1; --i) {
        const long F = m->first(i);
        const double length = (n - i) * p.L;
        const double volume = p.b * p.y * length / ACRE;
        const double surface = p.b * length / ACRE;
        const double hours = length / (p.v * 3600);
        EXPECT_NEAR(f.r4(F + 7, 1), hours, 1e-5 * hours) << i;
        EXPECT_NEAR(f.r4(F + 7, 2), hours, 1e-5 * hours) << i;
        EXPECT_NEAR(f.r4(F + 7, 3), volume, 1e-5 * volume) << i;
        EXPECT_EQ(f.r4(F + 7, 4), 0.0f);
        EXPECT_NEAR(f.r4(F + 7, 5), volume, 1e-5 * volume) << i;
        EXPECT_EQ(f.r4(F + 7, 6), 0.0f);
        EXPECT_NEAR(f.r4(F + 7, 11), surface, 1e-5 * surface) << i;
        EXPECT_NEAR(f.r4(F + 7, 13), surface, 1e-5 * surface) << i;
        EXPECT_NEAR(f.r4(F + 7, 15), length, 1e-3) << i;
        EXPECT_NEAR(f.r4(F + 7, 16), slope, 1e-6) << i;
        // No ice: no ice volume.
        for (int v = 11; v <= 14; ++v) EXPECT_EQ(f.r4(F + 10, v), 0.0f);
        // The values the section writer put there stay: the specific force, the ice flag.
        EXPECT_EQ(f.word(F + 7, 9), UNSET_BITS);
        EXPECT_EQ(f.word(F + 10, 1), 0u);
    }
}

TEST(ReachVolumes, IceVolumeOfAnIcedChannel) {
    Prism p;
    p.ice_area = 30; // ice taking 30 sq ft of the channel, 1 - 0.9 of it above the water
    const int n = 4;
    auto m = prismatic_reach(n, p, 0);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();
    for (int i = n - 1; i >= 1; --i) {
        const double expected = (1 - p.ice_sg) * p.ice_area * (n - i) * p.L;
        EXPECT_NEAR(f.r4(m->first(i) + 10, 13), expected, 1e-4 * expected) << i;
        EXPECT_NEAR(f.r4(m->first(i) + 10, 11), expected, 1e-4 * expected) << i;
        EXPECT_EQ(f.r4(m->first(i) + 10, 12), 0.0f);
    }
}

TEST(ReachVolumes, StillWaterAddsNoTravelTime) {
    Prism p;
    p.v = 0;
    const int n = 3;
    auto m = prismatic_reach(n, p, 0);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();
    for (int i = 1; i < n; ++i) {
        EXPECT_EQ(f.r4(m->first(i) + 7, 1), 0.0f);
        EXPECT_EQ(f.r4(m->first(i) + 7, 2), 0.0f);
        EXPECT_GT(f.r4(m->first(i) + 7, 3), 0.0f);
    }
}

namespace {

// Reach 1 (nodes 1-3) ends at a junction that splits into reaches 2 (nodes 4-5) and 3 (nodes
// 6-7); link lengths to the two downstream reaches.
std::unique_ptr<ResultsModel> split(const Prism& up, const Prism& a, const Prism& b, double la,
                                    double lb) {
    auto m =
        std::make_unique<ResultsModel>(test_file(), std::vector<NodeSpec>(7), 1,
                                       std::vector<std::pair<int, int>>{{1, 3}, {4, 5}, {6, 7}});
    m->reaches(1).ds_external = false;
    m->reaches(1).ds_junction = 1;
    m->reaches(1).ds_junction_pos = 1;
    m->junctions.assign(1, JunctionRecord{});
    JunctionRecord& J = m->junctions(1);
    J.n_us = 1;
    J.us_reach(1) = 1;
    J.n_ds = 2;
    J.ds_reach(1) = 2;
    J.ds_reach(2) = 3;
    J.length(1) = static_cast<Real>(la);
    J.length(2) = static_cast<Real>(lb);
    for (int i = 1; i <= 3; ++i) {
        Prism s = up;
        s.L = i == 3 ? 0 : up.L;
        write_prism(*m, i, s);
    }
    for (int i = 4; i <= 7; ++i) {
        Prism s = i <= 5 ? a : b;
        s.L = i == 5 || i == 7 ? 0 : s.L;
        write_prism(*m, i, s);
    }
    return m;
}

} // namespace

TEST(ReachVolumes, SplitWithTwoIdenticalReachesStartsWithOneCrossing) {
    const Prism p;
    const double link = 200;
    auto m = split(p, p, p, link, link);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();
    const long F3 = m->first(3);
    const double volume = p.b * p.y * link / ACRE;
    EXPECT_NEAR(f.r4(F3 + 7, 3), volume, 1e-5 * volume);
    EXPECT_NEAR(f.r4(F3 + 7, 5), volume, 1e-5 * volume);
    EXPECT_NEAR(f.r4(F3 + 7, 11), p.b * link / ACRE, 1e-7);
    EXPECT_NEAR(f.r4(F3 + 7, 15), link, 1e-3);
    EXPECT_NEAR(f.r4(F3 + 7, 1), link / (p.v * 3600), 1e-7);
    EXPECT_NEAR(f.r4(F3 + 7, 16), 0, 1e-9);
    // Upstream of the junction the totals keep growing.
    const double length2 = link + p.L;
    EXPECT_NEAR(f.r4(m->first(2) + 7, 15), length2, 1e-3);
    EXPECT_NEAR(f.r4(m->first(2) + 7, 3), p.b * p.y * length2 / ACRE, 1e-5);
    // The downstream reaches start at their own external boundaries.
    EXPECT_EQ(f.word(m->first(5) + 7, 3), UNSET_BITS);
}

TEST(ReachVolumes, SplitTravelTimeIsTheFlowWeightedMean) {
    Prism up, a, b;
    a.v = 1; // reach 2 carries 200 cfs
    a.b = 40;
    b.v = 4; // reach 3 carries 800 cfs
    b.b = 40;
    up.v = 2;
    const double la = 100, lb = 300;
    auto m = split(up, a, b, la, lb);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();
    const double qa = a.b * a.y * a.v, qb = b.b * b.y * b.v;
    const double ta = la / ((up.v + a.v) / 2 * 3600), tb = lb / ((up.v + b.v) / 2 * 3600);
    const double expected = (qa * ta + qb * tb) / (qa + qb);
    EXPECT_NEAR(f.r4(m->first(3) + 7, 1), expected, 1e-5 * expected);
    // The volume is the mean of the two crossings.
    const double va = (up.b * up.y + a.b * a.y) / 2 * la / ACRE;
    const double vb = (up.b * up.y + b.b * b.y) / 2 * lb / ACRE;
    EXPECT_NEAR(f.r4(m->first(3) + 7, 3), (va + vb) / 2, 1e-5);
    EXPECT_NEAR(f.r4(m->first(3) + 7, 15), (la + lb) / 2, 1e-3);
}

TEST(ReachVolumes, StillWaterAtASplitAddsNoTimeAndNoNan) {
    Prism p;
    p.v = 0;
    auto m = split(p, p, p, 150, 250);
    OP_W_VOL(RESULTS_UNIT, 1, m->job, m->reaches, m->junctions, m->regime);
    const RawFile f = m->raw();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(f.r4(m->first(i) + 7, 1), 0.0f) << i;
        EXPECT_EQ(f.r4(m->first(i) + 7, 2), 0.0f) << i;
        EXPECT_FALSE(std::isnan(f.r4(m->first(i) + 7, 3)));
    }
}

TEST(ReachVolumes, HdfRowsOfASection) {
    auto m = std::make_unique<ResultsModel>(test_file(), std::vector<NodeSpec>(3), 1,
                                            std::vector<std::pair<int, int>>{{1, 3}});
    ModHdfOutput& h = MOD_HDF_OUTPUT;
    h.on = true;
    SteadyRows& rows = STEADY_ROWS;
    rows.sections.resize(HDF_SECTION_ROW, 3, static_cast<R4>(UNSET));
    rows.segments.resize(HDF_SEGMENT_ROW, 2, static_cast<R4>(UNSET));
    h.seg_start.assign(3, 0);
    h.seg_end.assign(3, 0);
    h.seg_start(2) = 1; // the segment from node 2 down to node 3
    h.seg_end(2) = 2;   // and the one from node 1 down to node 2, as the other pass sees it
    Prism p;
    write_prism(*m, 2, p);
    const RawFile f = m->raw();
    const long F = m->first(2);
    // Section row values against the records the same call wrote.
    auto row = [&](int k) { return rows.sections(k, 2); };
    EXPECT_EQ(row(1), f.r4(F + 2, 1));  // water surface
    EXPECT_EQ(row(2), f.r4(F + 2, 5));  // flow
    EXPECT_EQ(row(3), f.r4(F + 2, 2));  // energy
    EXPECT_EQ(row(6), f.r4(F + 3, 14)); // friction slope of the section
    EXPECT_EQ(row(7), f.r4(F + 1, 1));  // mean velocity
    EXPECT_EQ(row(8), f.r4(F + 3, 1));  // alpha
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(row(9 + q), q == 1 ? f.r4(F + 2, 7) : f.r4(F + 2, 6 + q));
        EXPECT_EQ(row(12 + q), f.r4(F + 1, 2 + q));
        EXPECT_EQ(row(15 + q), f.r4(F + 4, 14 + q));
        EXPECT_EQ(row(18 + q), f.r4(F + 1, 14 + q));
        EXPECT_EQ(row(21 + q), f.r4(F + 2, 14 + q));
        EXPECT_EQ(row(27 + q), f.r4(F + 2, 10 + q));
        EXPECT_EQ(row(30 + q), f.r4(F + 1, 6 + q));
    }
    EXPECT_EQ(row(36), static_cast<R4>(UNSET)); // not written here
    // Subcritical pass: the segment starting at the node gets the step's length and losses.
    EXPECT_EQ(rows.segments(1, 1), static_cast<R4>(p.L));
    EXPECT_EQ(rows.segments(1, 2), static_cast<R4>(UNSET));

    // With both pass words the supercritical list decides.
    OutputControl ctrl{};
    set_ctl(ctrl, OC::STEP_HERE);
    set_ctl(ctrl, OC::STEP_PREVIOUS);
    SectionSummary ss{};
    ss.len_weighted = 777;
    OP_W_XS_HDF_PACK(ctrl, m->node(2), m->job, *MOD_OP.res, ss, MOD_OP.crit, MOD_OP.misc,
                     rows.sections, rows.segments, h.seg_start, h.seg_end);
    EXPECT_EQ(rows.segments(1, 2), 777.0f);
    EXPECT_EQ(rows.segments(1, 1), static_cast<R4>(p.L));
}
