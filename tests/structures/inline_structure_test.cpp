// The parts of the inline structure solution that stand on their own: the levee-breach cut and
// piping flow, the trial bookkeeping and step table of the headwater search, and the routing
// of the internal-boundary dispatch.
#include "structures/inline_structure.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/levee_breach.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

SE_LINE line(std::vector<std::pair<double, double>> pts) {
    SE_LINE l;
    l.N = 0;
    for (auto [x, z] : pts) {
        ++l.N;
        l.STA(l.N) = Real(x);
        l.ELEV(l.N) = Real(z);
    }
    return l;
}

std::vector<std::pair<double, double>> points(const SE_LINE& l) {
    std::vector<std::pair<double, double>> v;
    for (int i = 1; i <= l.N; ++i) v.push_back({l.STA(i), l.ELEV(i)});
    return v;
}

BreachShape breach(double centre, double width, double bottom, double sl, double sr) {
    BreachShape b;
    b.defined = b.started = true;
    b.centre = Real(centre);
    b.width = Real(width);
    b.bottom = Real(bottom);
    b.slope_l = Real(sl);
    b.slope_r = Real(sr);
    return b;
}

TEST(LeveeBreach, TheCutPolygonFollowsTheTrapezoid) {
    SE_LINE poly;
    // Sides 1:1 and 2:1, bottom 20 wide at 90 centred at 100, top 101.
    BREACH_POLYGON(breach(100, 20, 90, 1, 2), 101, 0, 200, poly);
    using P = std::vector<std::pair<double, double>>;
    EXPECT_EQ(points(poly), (P{{0, 101}, {79, 101}, {90, 90}, {110, 90}, {132, 101}, {200, 101}}));
    // Bottom corners beyond the line's ends: vertical walls at the ends.
    BREACH_POLYGON(breach(100, 400, 90, 1, 1), 101, 0, 200, poly);
    EXPECT_EQ(points(poly), (P{{0, 101}, {0, 90}, {200, 90}, {200, 101}}));
    // Ends on the sloping sides start the cut there.
    BREACH_POLYGON(breach(100, 20, 90, 1, 2), 101, 85, 120, poly);
    EXPECT_EQ(points(poly), (P{{85, 95}, {90, 90}, {110, 90}, {120, 95}}));
}

TEST(LeveeBreach, ACutLowersTheCrestLineOnlyInsideTheBreach) {
    SE_LINE crest = line({{0, 100}, {200, 100}});
    BREACH_CUT(breach(100, 20, 90, 1, 2), 101, crest);
    // The lower envelope: the crest until the side reaches it, then the trapezoid.
    using P = std::vector<std::pair<double, double>>;
    const P got = points(crest);
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.front(), (std::pair<double, double>{0, 100}));
    EXPECT_EQ(got.back(), (std::pair<double, double>{200, 100}));
    bool bottom_l = false, bottom_r = false, side_l = false, side_r = false;
    for (auto [x, z] : got) {
        bottom_l = bottom_l || (x == 90 && z == 90);
        bottom_r = bottom_r || (x == 110 && z == 90);
        side_l = side_l || (std::abs(x - 80) < 1e-4 && std::abs(z - 100) < 1e-4);
        side_r = side_r || (std::abs(x - 130) < 1e-4 && std::abs(z - 100) < 1e-4);
        EXPECT_LE(z, 100 + 1e-4);
    }
    EXPECT_TRUE(bottom_l && bottom_r && side_l && side_r) << "crossings at 80 and 130";
}

struct Pipe {
    double Q = 0, dh = 0, dhw = 0, dtw = 0;
    bool free = true;
};
Pipe pipe(double H, double TW) {
    BreachShape b = breach(0, 10, 100, 1, 1);
    b.piping = true;
    b.top_pipe = 104; // D = 4
    b.cp = Real(0.6);
    WeirRecord weir{};
    weir.a1 = Real(2.6);
    TailwaterRecord tail;
    tail.WS = tail.EG = Real(TW);
    Pipe p;
    Real Q = 0, dh = 0, d1 = 0, d2 = 0;
    bool free = true;
    LEV_BREACH_PIPE(1, Real(H), Real(H), Real(TW), b, weir, tail, Q, dh, d1, d2, free);
    p.Q = Q;
    p.dh = dh;
    p.dhw = d1;
    p.dtw = d2;
    p.free = free;
    return p;
}

TEST(LeveeBreach, PipingFlowIsWeirOrificeOrABlendBetweenThem) {
    // Weir flow below the opening's top: 2.6 x 10 x h^1.5 with a free tailwater.
    EXPECT_NEAR(pipe(103, 90).Q, 2.6 * 10 * std::pow(3.0, 1.5), 1e-3);
    EXPECT_TRUE(pipe(103, 90).free);
    // Orifice flow well above it: Cp A sqrt(2 g Ho) to the opening's centre.
    const double orifice = 0.6 * 40 * std::sqrt(64.4 * (106 - 102));
    EXPECT_NEAR(pipe(106, 90).Q, orifice, 1e-3);
    EXPECT_NEAR(pipe(106, 90).dtw, -pipe(106, 90).dhw, 1e-6);
    // h / D = 1.1: 40 % of the way from the weir to the orifice flow.
    const double h = 4.4;
    const double weir = 2.6 * 10 * std::pow(h, 1.5);
    const double orf = 0.6 * 40 * std::sqrt(64.4 * (100 + h - 102));
    EXPECT_NEAR(pipe(100 + h, 90).Q, weir + 0.4 * (orf - weir), 1e-2);
    // A headwater at the bottom passes nothing.
    EXPECT_EQ(pipe(100, 90).Q, 0);
    // A tailwater above the orifice reference drives no orifice flow and no value is NaN.
    const Pipe reverse = pipe(106, 107);
    EXPECT_EQ(reverse.Q, 0);
    EXPECT_FALSE(std::isnan(reverse.dhw) || std::isnan(reverse.dtw));
}

TEST(InlineSearch, TheFirstStepComesFromTheCrestHeightAndTheFlow) {
    struct Case {
        double d, Q, step;
    };
    for (const Case& c : std::vector<Case>{{20, 150000, 50},
                                           {20, 50, 20},
                                           {0.3, 5, 0.5},
                                           {20, 60000, 25},
                                           {8, 20000, 10},
                                           {4, 5000, 5},
                                           {2, 500, 3},
                                           {0.8, 50, 1},
                                           {30, 60000, 30}})
        EXPECT_EQ(WI_STEP(Real(c.d), Real(c.Q)), Real(c.step)) << c.d << " " << c.Q;
}

TEST(InlineSearch, TrialsNarrowTheBracketAndKeepTheBest) {
    InlineIter it;
    it.target_q = 100;
    it.upper = UNSET;
    it.q_upper = UNSET;
    it.lower = 90;
    it.q_lower = 0;
    it.best_err = UNSET;
    bool above = false, converged = false;
    it.computed_q = 150;
    WI_MX_MN(105, it, Real(0.01), Real(0.0001), above, converged);
    EXPECT_TRUE(above);
    EXPECT_FALSE(converged);
    EXPECT_EQ(it.upper, Real(105));
    EXPECT_EQ(it.q_upper, Real(150));
    it.computed_q = 90;
    WI_MX_MN(101, it, Real(0.01), Real(0.0001), above, converged);
    EXPECT_FALSE(above);
    EXPECT_EQ(it.lower, Real(101));
    EXPECT_EQ(it.q_lower, Real(90));
    EXPECT_EQ(it.best_elev, Real(101)) << "error 0.1 beats 0.5";
    // Within the flow tolerance: converged without touching the bracket.
    it.computed_q = Real(100.005);
    WI_MX_MN(102, it, Real(0.01), Real(0.0001), above, converged);
    EXPECT_TRUE(converged);
    EXPECT_EQ(it.lower, Real(101));
    // A bracket narrower than the water-surface tolerance has converged too.
    it.computed_q = 120;
    WI_MX_MN(Real(101.005), it, Real(0.01), Real(0.0001), above, converged);
    EXPECT_TRUE(converged);
    // A zero target is met in absolute terms, never by dividing by it.
    InlineIter z;
    z.target_q = 0;
    z.computed_q = 0;
    z.best_err = UNSET;
    z.upper = UNSET;
    WI_MX_MN(100, z, Real(0.01), Real(0.0001), above, converged);
    EXPECT_TRUE(converged);
}

TEST(InternalBoundaryDispatch, EachNodeTypeGoesToItsSolver) {
    struct Case {
        int type;
        bool unsteady, opening;
        IbRoute route;
    };
    for (const Case& c : std::vector<Case>{{NT::CULVERT, false, true, IbRoute::OPENINGS},
                                           {NT::BRIDGE, false, true, IbRoute::OPENINGS},
                                           {NT::MULTIPLE_OPENING, false, true, IbRoute::OPENINGS},
                                           {NT::CULVERT, true, true, IbRoute::UNSTEADY_IC},
                                           {NT::BRIDGE, true, true, IbRoute::UNSTEADY_IC},
                                           {NT::MULTIPLE_OPENING, true, true, IbRoute::UNSTEADY_IC},
                                           {NT::INLINE, false, false, IbRoute::INLINE},
                                           {NT::INLINE, true, false, IbRoute::INLINE},
                                           {NT::CONN_CULVERT, false, true, IbRoute::CROSSING},
                                           {NT::CONN_INLINE, false, false, IbRoute::CONNECTION},
                                           {NT::CONN_INLINE_11, true, false, IbRoute::CONNECTION},
                                           {NT::STRUCTURE_13, false, true, IbRoute::OPENINGS},
                                           {NT::PUMP, false, false, IbRoute::PASS_OVER},
                                           {14, false, false, IbRoute::NONE},
                                           {NT::STORAGE_AREA, false, false, IbRoute::PASS_OVER}})
        EXPECT_EQ(INTBOUND_ROUTE(c.type, c.unsteady, c.opening), c.route) << c.type;
}

} // namespace

#include "structures/navigation_dam.hpp"

namespace {

IwWork dam(double opening, int groups) {
    IwWork w;
    w.R(NAVW::OPENING) = Real(opening);
    w.R(NAVW::LOWER) = 0;
    w.R(NAVW::UPPER) = Real(groups);
    w.R(NAVW::HIGH_STAGE) = UNSET;
    w.R(NAVW::LOW_STAGE) = -UNSET;
    return w;
}

TEST(NavigationDam, AHighPoolOpensAndALowPoolClosesByThePassSchedule) {
    MSG_FLAGS flags;
    F_RESET(flags);
    bool settled = true;
    // Above target with no low trial: g = 1 - d shrinks by 0.9, 0.8, 0.5, then all open.
    IwWork w = dam(1, 4);
    double d = 0.25;
    for (int pass = 1; pass <= 4; ++pass) {
        EXPECT_TRUE(NAV_DAM_STEP(w, 105, 100, Real(0.1), 4, pass, false, settled, flags));
        const double f[] = {0.9, 0.8, 0.5, 0.0};
        d = 1 - f[pass - 1] * (1 - d);
        EXPECT_NEAR(w.R(NAVW::OPENING), 4 * d, 1e-5) << pass;
    }
    EXPECT_FALSE(settled);
    // Below target with no high trial: closes by 0.9, 0.8, 0.5, 0.2, 0.05, then shut.
    w = dam(3, 4);
    d = 0.75;
    for (int pass = 1; pass <= 6; ++pass) {
        EXPECT_FALSE(NAV_DAM_STEP(w, 95, 100, Real(0.1), 4, pass, false, settled, flags));
        const double f[] = {0.9, 0.8, 0.5, 0.2, 0.05, 0.0};
        d *= f[pass - 1];
        EXPECT_NEAR(w.R(NAVW::OPENING), 4 * d, 1e-5) << pass;
    }
}

TEST(NavigationDam, ABracketedTargetIsInterpolatedOnOddPassesAndBisectedOnEven) {
    MSG_FLAGS flags;
    F_RESET(flags);
    bool settled = true;
    IwWork w = dam(2, 4);
    // Pass 1 high at opening 2, pass 2 low at the new opening: bracketed from then on.
    NAV_DAM_STEP(w, 101, 100, Real(0.1), 4, 1, false, settled, flags);
    w.R(NAVW::OPENING) = 3;
    NAV_DAM_STEP(w, 99, 100, Real(0.1), 4, 2, false, settled, flags);
    // Even pass: the middle of the bracket (lower 2, upper 3).
    EXPECT_NEAR(w.R(NAVW::OPENING), 2.5, 1e-5);
    // Odd pass, low again but rising: the count stays 0, so the target is interpolated between
    // (lowest high stage 101, 2/4) and (highest low stage 99.5, 2.5/4).
    NAV_DAM_STEP(w, Real(99.5), 100, Real(0.1), 4, 3, false, settled, flags);
    EXPECT_EQ(w.R(NAVW::UPPER), Real(2.5));
    const double b = 2.0 / 4, c = 2.5 / 4;
    EXPECT_NEAR(w.R(NAVW::OPENING), 4 * (b + (100 - 101) * (c - b) / (99.5 - 101)), 1e-4);
    // A stage within the tolerance leaves SETTLED alone but still moves the opening; off the
    // target on the last pass it is warning 101.
    settled = true;
    const Real before = w.R(NAVW::OPENING);
    NAV_DAM_STEP(w, Real(100.05), 100, Real(0.1), 4, 4, false, settled, flags);
    EXPECT_TRUE(settled);
    EXPECT_NE(w.R(NAVW::OPENING), before);
    EXPECT_FALSE(flag_is_on(flags.warning(101)));
    NAV_DAM_STEP(w, 103, 100, Real(0.1), 4, 5, true, settled, flags);
    EXPECT_FALSE(settled);
    EXPECT_TRUE(flag_is_on(flags.warning(101)));
}

} // namespace
