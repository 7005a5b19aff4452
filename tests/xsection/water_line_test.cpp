// Water lines at a station, intersections with the ground, outer edges and wetted stretches;
// the joining of the slice lists of several ground lines and the wall and lid marks.
#include "section_fixture.hpp"
#include "xsection/slice_lists.hpp"
#include "xsection/water_line.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace xs_test;

namespace {

using Slices = std::vector<std::pair<double, double>>;

// Runs WATBREAK on a freshly built section whose banks are its two end points, so the whole ground
// line is channel. U_XS_O and U_XS_C must set up the result and the computation record before the
// call. The stretches come back as left and right stations, and the failure flag goes out through
// the reference.
Slices stretches(Real ws, const std::vector<Pt>& pts, bool& error) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, pts, pts.front().x, pts.back().x, {{pts.front().x, 0.04}});
    prepare(*xs);
    Zeroed<XS_RESULT> res;
    U_XS_O(*res);
    XS_COMP comp;
    U_XS_C(comp);
    bool lw, rw, pier;
    WATBREAK(ws, comp, xs->PS(1), *xs, *res, lw, rw, error, pier);
    Slices s;
    for (I4 i = 1; i <= res->PS_N; ++i) s.push_back({res->XL(i), res->XR(i)});
    return s;
}

// The size check comes first because a mismatch leaves this helper at once, before the loop could
// index past the shorter list. The caller carries on afterwards.
void expect_slices(const Slices& got, const Slices& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-4) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << i;
    }
}

// Writes only the count and the stations, shifting from 0-based to the 1-based result arrays.
// Marks, areas and flags already in the record stay, which matters where a test reuses one record.
void set_ps(XS_RESULT& r, const Slices& s) {
    r.PS_N = I4(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        r.XL(I4(i + 1)) = Real(s[i].first);
        r.XR(I4(i + 1)) = Real(s[i].second);
    }
}

void set_cs(XS_RESULT& r, const Slices& s) {
    r.CS_N = I4(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        r.CS_XL(I4(i + 1)) = Real(s[i].first);
        r.CS_XR(I4(i + 1)) = Real(s[i].second);
    }
}

// Reads no further than PS_N, so stations left over from an earlier, longer list do not enter the
// comparison.
Slices ps_of(const XS_RESULT& r) {
    Slices s;
    for (I4 i = 1; i <= r.PS_N; ++i) s.push_back({r.XL(i), r.XR(i)});
    return s;
}

Slices cs_of(const XS_RESULT& r) {
    Slices s;
    for (I4 i = 1; i <= r.CS_N; ++i) s.push_back({r.CS_XL(i), r.CS_XR(i)});
    return s;
}

} // namespace

TEST(WaterLine, WettedStretches) {
    bool error = false;
    // A hump through the water line: two stretches.
    expect_slices(stretches(4, {{0, 10}, {20, 0}, {40, 6}, {60, 0}, {80, 10}}, error),
                  {{12, 20 + 80.0 / 6}, {40 + 20.0 / 3, 68}});
    // At 4 the hump is cut on its rising side at 20 + 20 * 4/6 = 33.33 and on its falling side at
    // 40 + 20 * 2/6 = 46.67, so the ground between them is dry.
    EXPECT_FALSE(error);
    // A point exactly on the water line closes the stretch at its own station; the next one
    // starts there.
    expect_slices(stretches(4, {{0, 10}, {20, 0}, {40, 4}, {60, 0}, {80, 10}}, error),
                  {{12, 40}, {40, 68}});
    // Water against both section ends.
    expect_slices(stretches(4, {{0, 2}, {50, 0}, {100, 1}}, error), {{0, 100}});
    // Below the whole ground line: no wetted width.
    stretches(Real(-1), {{0, 2}, {50, 0}, {100, 1}}, error);
    EXPECT_TRUE(error);
    // A width of 0.03 or less counts as none.
    stretches(Real(0.0001), {{0, 10}, {50, 0}, {100, 10}}, error);
    // Each side of this V runs 50 across for 10 up, so a depth of 0.0001 wets only 0.001 of width.
    EXPECT_TRUE(error);
}

TEST(WaterLine, WaterLinesUnderIceAtTheBanks) {
    SE_LINE ps;
    // Points 2 and 3 share station 10, the left bank, so the ground has a vertical face there. The
    // cases tell the two points apart by index.
    set_line(ps, {{0, 5}, {10, 0}, {10, 2}, {30, 0}, {40, 5}});
    XS_COMP comp;
    U_XS_C(comp);
    comp.ICE_VARIES = true;
    comp.BANK_L = 10;
    comp.BANK_R = 30;
    // The cases expect 4 left of the channel, 3 within it and 3.5 to its right. At a bank both
    // values meet: with side 1 the near one belongs to the ground on the left, with side -1 to the
    // ground on the right, and the bank-point flag swaps them.
    comp.WS_ICE = Fix1<Real, 4>{{3, 4, 3, Real(3.5)}};
    struct Case {
        double x;
        I4 idx;
        int side;
        bool bank_point, wall;
        double near_ws, far_ws;
    } cases[] = {
        {5, 1, 1, false, false, 4, 4},      {20, 1, 1, false, false, 3, 3},
        {35, 1, 1, false, false, 3.5, 3.5}, {10, 2, 1, false, false, 4, 3},
        {10, 2, -1, false, false, 3, 4},    {10, 2, 1, true, false, 3, 4},
        {30, 4, 1, false, false, 3, 3.5},   {30, 4, -1, false, false, 3.5, 3},
        {10, 3, 1, false, true, 3, 3}, // a wall at the bank: the channel's water line
    };
    for (const Case& c : cases) {
        Real n, f;
        ICE_WS(Real(c.x), ps, comp, c.idx, c.side, c.bank_point, c.wall, 9, n, f);
        EXPECT_EQ(n, Real(c.near_ws)) << c.x << " " << c.side;
        EXPECT_EQ(f, Real(c.far_ws)) << c.x << " " << c.side;
    }
    // With the ice switch off, the water surface passed in (9) comes back for both values, even at
    // bank station 10 where they differed above.
    comp.ICE_VARIES = false;
    Real n, f;
    ICE_WS(10, ps, comp, 2, 1, false, false, 9, n, f);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(f, 9);
}

TEST(WaterLine, IntersectionSearch) {
    SE_LINE ps;
    set_line(ps, {{0, 10}, {20, 0}, {40, 10}});
    XS_COMP comp;
    U_XS_C(comp);
    Real ws = 5, wsf, x;
    bool nf;
    I4 idx = 1;
    // The start index goes with the direction: point 1 for a search to the right, point 3 for one
    // to the left. The ground changes by 10 over 20, so a surface of 5 is met halfway down each
    // side, at 10 and 30.
    WATINT(ws, wsf, comp, ps, 0, +1, false, false, false, idx, x, nf);
    EXPECT_FALSE(nf);
    EXPECT_NEAR(x, 10, 1e-5);
    idx = 3;
    WATINT(ws, wsf, comp, ps, 40, -1, false, false, false, idx, x, nf);
    EXPECT_NEAR(x, 30, 1e-5);
    // A wet start is its own intersection.
    idx = 1;
    // The ground at 15 is 2.5, already under the surface of 5, so the search stops where it began.
    WATINT(ws, wsf, comp, ps, 15, +1, false, false, false, idx, x, nf);
    EXPECT_NEAR(x, 15, 1e-5);
    // Off the end without water.
    idx = 3;
    WATINT(ws, wsf, comp, ps, 40, +1, false, false, false, idx, x, nf);
    EXPECT_TRUE(nf);
    idx = 1;
    // A surface below the lowest ground point, 0, is not met anywhere along the line.
    ws = -1;
    WATINT(ws, wsf, comp, ps, 0, +1, false, false, false, idx, x, nf);
    EXPECT_TRUE(nf);
}

TEST(SliceJoins, ConveyanceAndPropertySlicesOfTwoLines) {
    Zeroed<XS_RESULT> a, b, j;
    set_cs(*a, {{0, 10}, {10, 30}});
    set_cs(*b, {{5, 20}, {20, 40}});
    // Conveyance slices are cut at every end of either list, so the overlap from 5 to 30 is split
    // at 10 and 20. The swapped call further down shows that the result is in station order
    // whichever line comes first.
    K_BOT_RD(*a, *b, *j);
    EXPECT_EQ(cs_of(*j), (Slices{{0, 5}, {5, 10}, {10, 20}, {20, 30}, {30, 40}}));
    set_cs(*b, {{50, 60}});
    K_BOT_RD(*a, *b, *j);
    EXPECT_EQ(cs_of(*j), (Slices{{0, 10}, {10, 30}, {50, 60}}));
    K_BOT_RD(*b, *a, *j);
    EXPECT_EQ(cs_of(*j), (Slices{{0, 10}, {10, 30}, {50, 60}}));

    set_ps(*a, {{10, 20}, {20, 30}});
    set_ps(*b, {{0, 15}, {25, 40}});
    // Property slices are joined differently: the first line's slices stay whole and the second
    // fills only what lies outside them. Here {0, 15} is trimmed to {0, 10} and {25, 40} to {30,
    // 40}, with no cut at 15 or 25.
    P_BOT_RD(*a, *b, *j);
    EXPECT_EQ(ps_of(*j), (Slices{{0, 10}, {10, 20}, {20, 30}, {30, 40}}));
    set_ps(*b, {{12, 18}});
    P_BOT_RD(*a, *b, *j); // the first line covers the second
    EXPECT_EQ(ps_of(*j), (Slices{{10, 20}, {20, 30}}));
    set_ps(*b, {{40, 50}});
    P_BOT_RD(*b, *a, *j);
    EXPECT_EQ(ps_of(*j), (Slices{{10, 20}, {20, 30}, {40, 50}}));
}

TEST(SliceJoins, AccumulationTakesTheSecondLineAway) {
    Zeroed<XS_RESULT> l1, l2, l3, j;
    set_cs(*l1, {{0, 10}, {10, 20}});
    l1->CS_A(1) = 30;
    l1->CS_A(2) = 50;
    l1->CS_WP(1) = 11;
    l1->CS_WP(2) = 12;
    set_cs(*l2, {{12, 18}});
    l2->CS_A(1) = 8;
    l2->CS_WP(1) = 6;
    // The joined stations have to be in place before the sums. They are set by hand here; K_BOT_RD
    // would also have cut at 12 and 18.
    set_cs(*j, {{0, 10}, {10, 20}});
    const bool use[3] = {true, true, false};
    // The second line's slice {12, 18} falls in joined slice 2: its area is subtracted, 50 - 8 =
    // 42, while its wetted perimeter is added, 12 + 6 = 18. Slice 1 has nothing of the second line
    // over it and keeps its 30.
    K_ADD(*l1, *l2, *l3, use, *j);
    EXPECT_EQ(j->CS_A(1), 30);
    EXPECT_EQ(j->CS_A(2), 42);
    EXPECT_EQ(j->CS_WP(2), 18);
    set_ps(*l1, {{0, 20}});
    l1->A_EFF(1) = 80;
    l1->M_EFF(1) = 100;
    set_ps(*l2, {{12, 18}});
    l2->A_EFF(1) = 8;
    l2->M_EFF(1) = 4;
    l2->INEFF(1) = true;
    set_ps(*j, {{0, 20}});
    // Area is again taken away, 80 - 8 = 72, but M_EFF is added, 100 + 4 = 104. An ineffective
    // slice in the second line alone is enough to make the joined slice ineffective.
    P_ADD(*l1, *l2, *l3, use, *j);
    EXPECT_EQ(j->A_EFF(1), 72);
    EXPECT_EQ(j->M_EFF(1), 104);
    EXPECT_TRUE(bool(j->INEFF(1)));
}

TEST(SliceMarks, WallsAndLids) {
    Zeroed<XS_RESULT> r;
    SE_LINE plain;
    set_line(plain, {{0, 5}, {50, 0}, {100, 5}});
    set_ps(*r, {{10, 50}, {50, 90}});
    // Marks are set beforehand so that their clearing can be seen.
    r->MARK(1) = r->MARK2(2) = true;
    PS_VRT(3, plain, *r);
    EXPECT_EQ(r->PS_N, 2); // no vertical ground: only the marks are cleared
    EXPECT_FALSE(bool(r->MARK(1)) || bool(r->MARK2(2)));
    // A wall inside the water at the left end of a slice becomes a zero-width slice.
    SE_LINE wall;
    set_line(wall, {{0, 0}, {40, 0}, {40, 6}, {100, 6}});
    set_ps(*r, {{40, 100}});
    set_cs(*r, {{0, 100}});
    // The ground at 40 rises from 0 to 6, past the water at 5. The wall goes in ahead of the slice
    // that starts there, which moves to position 2 and stays unmarked.
    PS_VRT(5, wall, *r);
    EXPECT_EQ(ps_of(*r), (Slices{{40, 40}, {40, 100}}));
    EXPECT_TRUE(bool(r->MARK(1)));
    EXPECT_FALSE(bool(r->MARK(2)));
    // The first slice a wall under a lid.
    SE_LINE lid;
    set_line(lid, {{0, 9}, {20, 9}, {20, 4}, {100, 4}});
    // The zero-width slice stands for the step from 9 down to 4 at station 20. MARK(1) is still
    // set from the PS_VRT call, since set_ps leaves marks alone.
    set_ps(*r, {{20, 20}, {20, 60}});
    bool not_at_wall = false, at_wall = false;
    PS_LID(lid, *r, not_at_wall, at_wall);
    EXPECT_TRUE(at_wall);
    EXPECT_TRUE(bool(r->MARK(1)));
    EXPECT_TRUE(bool(r->MARK2(1)) && bool(r->MARK2(2)));
    // This slice starts at 10, under the flat part of the lid and away from the step at 20, so the
    // other flag is expected. Both are cleared first because at_wall still holds true from the
    // previous call.
    set_ps(*r, {{10, 60}});
    not_at_wall = at_wall = false;
    PS_LID(lid, *r, not_at_wall, at_wall);
    EXPECT_TRUE(not_at_wall);
    EXPECT_FALSE(at_wall);
}
