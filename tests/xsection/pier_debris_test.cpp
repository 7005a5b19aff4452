// Pier area from two computations of a bridge face and from its pier tables; debris rafts.
#include "section_fixture.hpp"
#include "shell/stop_capture.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace xs_test;

struct Raft {
    double centre, width, depth, ground, floor;
};

DebrisRecord rafts(const std::vector<Raft>& v) {
    DebrisRecord d{};
    d.NPIER = static_cast<I4>(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const I4 k = I4(i + 1);
        d.CENTRE(k) = Real(v[i].centre);
        d.HALF_WIDTH(k) = Real(v[i].width);
        d.DEBRIS_VAL(k) = Real(v[i].depth);
        d.GROUND_AT_EDGES(k) = Real(v[i].ground);
        d.DEBRIS_ELEV(k) = Real(v[i].floor);
    }
    d.DEBRIS_PRESENT = true;
    return d;
}

TEST(DebrisLid, RaftsBecomeCeilingBlocks) {
    struct Case {
        const char* what;
        double ws;
        std::vector<Raft> rafts;
        std::vector<Pt> lid;
    };
    const Case cases[] = {
        {"one raft hanging from the water",
         8,
         {{50, 10, 3, 10, -100}},
         {{0, 20}, {45, 20}, {45, 5}, {55, 5}, {55, 20}, {100, 20}}},
        {"hanging from a lower deck",
         12,
         {{50, 10, 3, 10, -100}},
         {{0, 20}, {45, 20}, {45, 7}, {55, 7}, {55, 20}, {100, 20}}},
        {"held up by its floor",
         8,
         {{50, 10, 3, 10, 6}},
         {{0, 20}, {45, 20}, {45, 6}, {55, 6}, {55, 20}, {100, 20}}},
        {"overlapping rafts of one depth: one block",
         8,
         {{40, 10, 3, 10, -100}, {48, 10, 3, 10, -100}},
         {{0, 20}, {35, 20}, {35, 5}, {43, 5}, {53, 5}, {53, 20}, {100, 20}}},
        {"overlapping, the second deeper",
         8,
         {{40, 10, 3, 10, -100}, {48, 10, 4, 10, -100}},
         {{0, 20}, {35, 20}, {35, 5}, {43, 5}, {43, 4}, {53, 4}, {53, 20}, {100, 20}}},
        {"overlapping, the second shallower",
         8,
         {{40, 10, 3, 10, -100}, {48, 10, 2, 10, -100}},
         {{0, 20}, {35, 20}, {35, 5}, {45, 5}, {45, 6}, {53, 6}, {53, 20}, {100, 20}}},
        {"apart",
         8,
         {{20, 10, 3, 10, -100}, {80, 10, 3, 10, -100}},
         {{0, 20},
          {15, 20},
          {15, 5},
          {25, 5},
          {25, 20},
          {75, 20},
          {75, 5},
          {85, 5},
          {85, 20},
          {100, 20}}},
        {"cut at the left end",
         8,
         {{2, 10, 3, 10, -100}},
         {{0, 20}, {0, 5}, {7, 5}, {7, 20}, {100, 20}}},
        {"cut at the right end",
         8,
         {{98, 10, 3, 10, -100}},
         {{0, 20}, {93, 20}, {93, 5}, {100, 5}, {100, 20}}},
    };
    SE_LINE ground{};
    set_line(ground, {{0, 20}, {0, 0}, {100, 0}, {100, 20}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SE_LINE lid{};
        P_D_LID(Real(c.ws), 20, rafts(c.rafts), ground, lid);
        ASSERT_EQ(lid.N, static_cast<I4>(c.lid.size()));
        for (I4 i = 1; i <= lid.N; ++i) {
            EXPECT_EQ(lid.STA(i), Real(c.lid[std::size_t(i - 1)].x)) << i;
            EXPECT_EQ(lid.ELEV(i), Real(c.lid[std::size_t(i - 1)].z)) << i;
        }
    }
}

// A rectangular opening 100 wide under a deck whose low chord lies at 10, with one debris raft
// 10 wide and 3 deep around a pier at 50 that rests no lower than 6.
void opening_with_debris(XS_WORK& xs) {
    make_section(xs, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, 0.03}});
    set_line(xs.PS(2), {{0, 10}, {100, 10}});
    xs.N_POINT_SETS = 2;
    xs.DEBRIS = rafts({{50, 10, 3, 10, 6}});
    xs.DEBRIS.LOWEST_DEBRIS = 6;
    prepare(xs);
}

TEST(PierDebris, TheRaftIsCutOutOfTheSectionOnceTheWaterReachesIt) {
    Zeroed<XS_WORK> xs, before;
    opening_with_debris(*xs);
    std::memcpy(&*before, &*xs, sizeof(XS_WORK));
    XS_COMP comp;
    U_XS_C(comp);
    Zeroed<XS_RESULT> r;
    struct Case {
        Real ws;
        double area;
    };
    // Below the lowest debris elevation: no debris. Above it the raft's bottom is at
    // max(6, ws - 3): 2 deep at 8 and 3 deep at 9.5.
    for (const Case& c : {Case{4, 400}, Case{8, 800 - 20}, Case{Real(9.5), 950 - 30}}) {
        SCOPED_TRACE(c.ws);
        HYDPAR(c.ws, 500, *xs, comp, *r);
        ASSERT_FALSE(r->FAILED);
        EXPECT_NEAR(r->S.A(1), c.area, 1e-3);
    }
    EXPECT_EQ(std::memcmp(&*before, &*xs, sizeof(XS_WORK)), 0);
}

// A bridge face with two piers 2 wide (at 29..31 and 69..71) and the same face without them,
// both under a deck at 12.
void faces(XS_WORK& with, XS_WORK& without) {
    make_section(with,
                 {{0, 20},
                  {0, 0},
                  {29, 0},
                  {29, 20},
                  {31, 20},
                  {31, 0},
                  {69, 0},
                  {69, 20},
                  {71, 20},
                  {71, 0},
                  {100, 0},
                  {100, 20}},
                 0, 100, {{0, 0.03}});
    make_section(without, {{0, 20}, {0, 0}, {100, 0}, {100, 20}}, 0, 100, {{0, 0.03}});
    for (XS_WORK* xs : {&with, &without}) {
        set_line(xs->PS(2), {{0, 12}, {100, 12}});
        xs->N_POINT_SETS = 2;
        prepare(*xs);
    }
}

TEST(PierArea, DifferenceOfTheFaceWithAndWithoutPiers) {
    Zeroed<XS_WORK> with, without;
    faces(*with, *without);
    Zeroed<XS_RESULT> r;
    struct Case {
        Real ws;
        double area, moment;
    };
    // Two piers 2 wide: area 4 h, first moment about the surface 2 (2 h^2 / 2); counted up to
    // the top of the second line (12).
    for (const Case& c : {Case{8, 32, 128}, Case{12, 48, 288}, Case{15, 48, 288}}) {
        SCOPED_TRACE(c.ws);
        Real area = 0, moment = 0;
        P_AREA(c.ws, *with, *without, *r, area, moment);
        EXPECT_NEAR(area, c.area, 1e-3);
        EXPECT_NEAR(moment, c.moment, 1e-2);
        // The result is left holding the face without piers.
        EXPECT_NEAR(r->S.A(1), std::min(double(c.ws), 12.0) * 100, 1e-3);
    }
    // No piers in either copy.
    Real area = 1, moment = 1;
    P_AREA(8, *without, *without, *r, area, moment);
    EXPECT_EQ(area, 0);
    EXPECT_EQ(moment, 0);
}

TEST(PierTables, BuiltForBothFacesAndInterpolated) {
    MOD_PIER::store.reset();
    Zeroed<Fix1<XS_WORK, 2>> with, without;
    Zeroed<Fix1<XS_RESULT, 2>> res;
    for (int f = 1; f <= 2; ++f) faces((*with)(f), (*without)(f));
    const Real elevs[4] = {0, 4, 8, 12};
    T_P_MAKE(Span1<const Real>(elevs, 4), 4, Span1<XS_WORK>(with->data(), 2),
             Span1<XS_WORK>(without->data(), 2), Span1<XS_RESULT>(res->data(), 2));
    for (I4 t : {2, 3}) {
        const PierTable& p = MOD_PIER::store().tables(t);
        EXPECT_EQ(p.count, 4);
        EXPECT_EQ(p.E(1), (*with)(1).ELEV.WET_LOW_A(1));
        EXPECT_EQ(p.AREA(1), 0);
        EXPECT_NEAR(p.AREA(3), 32, 1e-3);
    }
    struct Case {
        Real ws;
        double area, moment;
    };
    const Real e1 = MOD_PIER::store().tables(2).E(1);
    for (const Case& c : {Case{e1, 0, 0}, Case{Real(-1), 0, 0}, Case{8, 32, 128}, Case{6, 24, 80},
                          Case{20, 48, 288}}) {
        SCOPED_TRACE(c.ws);
        Real area = -1, moment = -1;
        T_P_GET(c.ws, 2, area, moment);
        EXPECT_NEAR(area, c.area, 1e-3);
        EXPECT_NEAR(moment, c.moment, 1e-2);
    }
    // A face whose pier-table switch is set takes its values from the table.
    XS_WORK& w = (*with)(1);
    w.TABLE_OUT = true;
    w.TABLE_NO = 3;
    Real area = 0, moment = 0;
    P_AREA(6, w, (*without)(1), (*res)(1), area, moment);
    EXPECT_NEAR(area, 24, 1e-3);
    // Too many entries, or a table that does not exist, stop the run.
    EXPECT_EQ(shell_test::fatal_lines([&] {
                  T_P_MAKE(Span1<const Real>(elevs, 4), 21, Span1<XS_WORK>(with->data(), 2),
                           Span1<XS_WORK>(without->data(), 2), Span1<XS_RESULT>(res->data(), 2));
              })[1],
              " the bridge asks for     21 elevations; a pier table holds 1 to  20");
    EXPECT_EQ(shell_test::fatal_lines([&] { T_P_GET(1, 9, area, moment); })[1],
              " the section names table        9; the pier tables are numbered 1 to  4");
}

} // namespace
