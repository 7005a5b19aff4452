// The geometry of the opening analysis that stands on its own: the openings' stations and
// kinds, the cut of a ground line to an opening's window, the encroachment stations put in
// force and carried from the downstream to the upstream section.
#include "structures/opening_analysis.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

IbRecord openings(std::vector<std::pair<int, std::vector<double>>> list) {
    IbRecord ib{};
    ib.F.n_open = int(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        ib.W(IB::W_KIND + int(k)) = list[k].first;
        for (int v = 1; v <= 4; ++v)
            ib.R(IB::stagnation(v, int(k) + 1)) = Real(list[k].second[v - 1]);
    }
    return ib;
}

TEST(OpeningStations, AdjoiningOpeningsShareTheirStationsAndAGapSeparatesThem) {
    OpeningStations s;
    I_BEG_STATIONS(
        openings({{1, {-10, 100, -20, 100}}, {3, {100, 200, 100, 200}}, {2, {200, 400, 200, 500}}}),
        0, 300, 0, 300, s);
    EXPECT_TRUE(s.adjoin);
    // The outer stations are clamped to the faces.
    EXPECT_EQ(s.sta(OPS::LEFT_A, 1), Real(0));
    EXPECT_EQ(s.sta(OPS::LEFT_B, 1), Real(0));
    EXPECT_EQ(s.sta(OPS::RIGHT_A, 3), Real(300));
    EXPECT_EQ(s.sta(OPS::RIGHT_B, 3), Real(300));
    EXPECT_EQ(s.n_conveyance, 1);
    EXPECT_EQ(s.n_bridge, 1);
    EXPECT_EQ(s.n_culvert, 1);
    EXPECT_EQ(s.bridges(1), 2);
    EXPECT_EQ(s.culverts(1), 3);
    EXPECT_EQ(s.index_in_kind(3), 1);
    // A one-foot gap at face B between the first two openings.
    I_BEG_STATIONS(openings({{1, {0, 100, 0, 99}}, {3, {100, 300, 100, 300}}}), 0, 300, 0, 300, s);
    EXPECT_FALSE(s.adjoin);
    // A single opening spans both faces, whatever its stations say.
    I_BEG_STATIONS(openings({{9, {50, 60, 50, 60}}}), 0, 300, 10, 280, s);
    EXPECT_TRUE(s.adjoin);
    EXPECT_EQ(s.sta(OPS::LEFT_A, 1), Real(0));
    EXPECT_EQ(s.sta(OPS::RIGHT_B, 1), Real(280));
    EXPECT_EQ(s.kind(1), IB::KIND_CULVERT);
}

SE_LINE line(std::vector<std::pair<double, double>> pts) {
    SE_LINE l;
    for (auto [x, z] : pts) {
        ++l.N;
        l.STA(l.N) = Real(x);
        l.ELEV(l.N) = Real(z);
    }
    return l;
}

TEST(OpeningStations, ACutTakesTheGroundAtItsEndsAndTheHigherSideOfAWall) {
    const SE_LINE ground = line({{0, 110}, {50, 100}, {100, 100}, {100, 104}, {150, 110}});
    SE_LINE cut;
    Real hi = 0, lo = 0;
    I_W_SE(ground, 25, 120, cut, hi, lo);
    ASSERT_EQ(cut.N, 5);
    EXPECT_EQ(cut.STA(1), Real(25));
    EXPECT_EQ(cut.ELEV(1), Real(105));
    EXPECT_EQ(cut.STA(2), Real(50));
    EXPECT_EQ(cut.STA(3), Real(100));
    EXPECT_EQ(cut.STA(4), Real(100));
    EXPECT_EQ(cut.STA(5), Real(120));
    EXPECT_NEAR(cut.ELEV(5), 104 + 6 * 20.0 / 50, 1e-4);
    EXPECT_NEAR(hi, 106.4, 1e-4);
    EXPECT_EQ(lo, Real(100));
    // A window ending on the wall takes its top.
    I_W_SE(ground, -10, 100, cut, hi, lo);
    EXPECT_EQ(cut.STA(1), Real(0));
    EXPECT_EQ(cut.STA(cut.N), Real(100));
    EXPECT_EQ(cut.ELEV(cut.N), Real(104));
}

TEST(OpeningStations, DownstreamEncroachmentsMoveUpstreamButNeverInsideTheBanks) {
    Real l = 0, r = 0;
    // Downstream banks 100-200 (middle 150), stations 60 and 260: distances 90 and 110 from
    // the middle. Upstream banks 300-360 (middle 330): 240 and 440.
    ENCR_TRANSFER(60, 260, 100, 200, 300, 360, l, r);
    EXPECT_EQ(l, Real(240));
    EXPECT_EQ(r, Real(440));
    // A narrow downstream encroachment would fall inside the upstream banks: the banks hold.
    ENCR_TRANSFER(140, 160, 100, 200, 250, 450, l, r);
    EXPECT_EQ(l, Real(250));
    EXPECT_EQ(r, Real(450));
    // A missing side stays missing.
    ENCR_TRANSFER(-UNSET, 260, 100, 200, 300, 360, l, r);
    EXPECT_EQ(l, -UNSET);
    EXPECT_EQ(r, Real(440));
}

TEST(OpeningStations, GivenStationsArePutInForceSideBySide) {
    auto owned = std::make_unique<XS_WORK>();
    XS_WORK& xs = *owned;
    xs.METHOD = 4;
    EXPECT_FALSE(PUT_ENCR(false, 10, 20, xs));
    EXPECT_FALSE(bool(xs.ENCR_ACTIVE));
    EXPECT_EQ(xs.METHOD, 4);
    EXPECT_TRUE(PUT_ENCR(true, -UNSET, 220, xs));
    EXPECT_EQ(xs.METHOD, 0);
    EXPECT_FALSE(bool(xs.BLOCK.LEFT_SET));
    EXPECT_TRUE(bool(xs.BLOCK.RIGHT_SET));
    EXPECT_EQ(xs.BLOCK.STA_R, Real(220));
    // The stations stand fixed: the section's own encroachment does not run again in a step.
    EXPECT_TRUE(bool(xs.BLOCK.IN_EFFECT));
    EXPECT_FALSE(bool(xs.ENCR_ACTIVE));
}

} // namespace

// Each opening kind of the opening record goes to its own solver; the culvert-crossing code is a
// culvert opening too.
TEST(OpeningSolverChoice, EachKindGoesToItsSolver) {
    const struct {
        int kind;
        OpeningSolver solver;
    } cases[] = {
        {IB::KIND_CONVEYANCE, OpeningSolver::CONVEYANCE},
        {IB::KIND_CULVERT, OpeningSolver::CULVERT},
        {IB::KIND_BRIDGE, OpeningSolver::BRIDGE},
        {IB::KIND_CULVERT_9, OpeningSolver::CULVERT},
    };
    for (const auto& c : cases) EXPECT_EQ(opening_solver(c.kind), c.solver) << c.kind;
}

TEST(OpeningStations, EncroachmentsBlockTheOpeningsTheyCloseOff) {
    const Real none = UNSET;
    // A conveyance opening from 200 to 282 at both faces, against the limits (A left, A right,
    // B left, B right) in force at the faces.
    struct Case {
        Real al, ar, bl, br;
        bool blocked;
    } cases[] = {
        {-none, none, -none, none, false}, {-none, 220, -none, 220, false},
        {-none, 200, -none, none, true},   {-none, none, -none, 195, true},
        {282, none, -none, none, true},    {-none, none, 290, none, true},
        {210, 270, 210, 270, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CONVEYANCE_BLOCKED(c.al, c.ar, c.bl, c.br, 200, 282, 200, 282), c.blocked)
            << c.al << " " << c.ar << " " << c.bl << " " << c.br;

    // A culvert opening stays open while one barrel of one group passes within the limits at
    // both faces (a barrel on a limit passes).
    ClvBarrels groups{};
    groups(1).F.n_barrel = 2;
    groups(1).R(CLV::R_CL_US) = 230;
    groups(1).R(CLV::R_CL_DS) = 232;
    groups(1).R(CLV::R_CL_US + 1) = 250;
    groups(1).R(CLV::R_CL_DS + 1) = 252;
    groups(2).F.n_barrel = 1;
    groups(2).R(CLV::R_CL_US) = 270;
    groups(2).R(CLV::R_CL_DS) = 200;
    EXPECT_FALSE(CULVERT_BLOCKED(-none, none, -none, none, groups, 2));
    EXPECT_TRUE(CULVERT_BLOCKED(-none, 220, -none, 220, groups, 2));
    EXPECT_FALSE(CULVERT_BLOCKED(-none, 230, -none, 232, groups, 2));
    EXPECT_TRUE(CULVERT_BLOCKED(-none, 229, -none, 240, groups, 2));
    // Only the second group's barrel lies within these: upstream 270, downstream 200.
    EXPECT_FALSE(CULVERT_BLOCKED(260, 280, 190, 210, groups, 2));
    EXPECT_TRUE(CULVERT_BLOCKED(260, 280, 190, 210, groups, 1));
}
