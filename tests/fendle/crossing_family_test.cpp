// The family of a hydraulic connection solved as a culvert crossing: from a storage area into
// a reach, and from a reach into a storage area (where the free-flow tailwater limits come from
// a search of their own).
#include "fendle/curve_lines.hpp"
#include "fendle/ib_setup.hpp"
#include "shell/model/mod_data.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"

#include <gtest/gtest.h>

namespace {

// The culvert example's crossing turned into a connection between a pond and the reach.
fixture::Model crossing_model(bool pond_upstream) {
    fixture::Model m = examples::geometry_variant(examples::culvert());
    // The pond lists three values, matching the three per-profile values set on the culvert below.
    m.outside_nodes.push_back(
        fixture::storage_area("Pond", {100, 101, 102}, {{95, 0}, {115, 800}}));
    auto& nodes = m.reaches[0].nodes;
    int at = -1;
    // The scan has no break, so the last culvert node of the reach is the one converted.
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k].type == fixture::CULVERT_NODE) at = int(k);
    // EXPECT is used because ASSERT cannot return from a function that yields a value. Index 1 is
    // the lowest that leaves a reach node upstream of the crossing.
    EXPECT_GE(at, 1);
    fixture::Node& n = nodes[std::size_t(at)];
    n.type = fixture::CROSSING_NODE;
    fixture::Culvert& v = n.crossing.culverts[0];
    v.connection = true;
    // Node numbers count the pond first.
    v.nodes[0] = pond_upstream ? 1 : at + 1;
    // With the pond as node 1, the reach node at zero-based index k has number k + 2. A crossing
    // at index 4 is node 6, so its neighbours are at + 1 = 5 upstream and at + 3 = 7 downstream.
    v.nodes[1] = pond_upstream ? at + 3 : 1;
    v.per_profile = true;
    v.per_profile_values = {0, 0, 0};
    return m;
}

// A failed ASSERT here leaves only this helper; the calling test goes on with its own checks.
void expect_family_shape(RcFamilyRecord& f) {
    const int n = FAM::NFREE(f);
    ASSERT_GE(n, 5);
    EXPECT_EQ(FAM::FFLOW(f, 1), 0);
    // Flows must rise strictly, since a repeated flow could carry two elevations. Elevations may
    // stay level between points.
    for (int i = 2; i <= n; ++i) {
        EXPECT_GT(FAM::FFLOW(f, i), FAM::FFLOW(f, i - 1)) << i;
        EXPECT_GE(FAM::FELEV(f, i), FAM::FELEV(f, i - 1)) << i;
        EXPECT_LT(FAM::FELEV(f, i), UNSET_LIMIT) << i;
    }
    ASSERT_GE(FAM::NCURVES(f), 1);
    for (int c = 1; c <= FAM::NCURVES(f); ++c) {
        // With two points or more, the inner loop compares at least one pair on each curve.
        ASSERT_GE(FAM::N(f, c), 2) << c;
        for (int i = 2; i <= FAM::N(f, c); ++i) {
            EXPECT_GE(FAM::ELEV(f, c, i), FAM::ELEV(f, c, i - 1)) << c << " " << i;
            EXPECT_LT(FAM::ELEV(f, c, i), UNSET_LIMIT) << c << " " << i;
        }
    }
}

TEST(CrossingFamily, FromAStorageAreaIntoTheReach) {
    const auto run = fendle_test::run_model(crossing_model(true));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    // The family is read from global data that the run fills, so the run's success and the count
    // are checked before element 1 is touched.
    ASSERT_GE(MOD_DATA.RC_FAMILY_DATA.size(), 1);
    expect_family_shape(MOD_DATA.RC_FAMILY_DATA(1));
}

TEST(CrossingFamily, FromTheReachIntoAStorageAreaSearchesTheTailwaterLimits) {
    const auto run = fendle_test::run_model(crossing_model(false));
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    ASSERT_GE(MOD_DATA.RC_FAMILY_DATA.size(), 1);
    RcFamilyRecord& f = MOD_DATA.RC_FAMILY_DATA(1);
    expect_family_shape(f);
    // Each limit lies between the previous limit and the point's free-flow elevation.
    for (int i = 2; i <= FAM::NFREE(f); ++i) {
        // The slack of 1e-4 absorbs rounding. After a limit of 98 and with a free-flow elevation
        // of 101, anything from 97.9999 to 101.0001 passes.
        EXPECT_GE(FAM::FTWLIM(f, i), FAM::FTWLIM(f, i - 1) - 1e-4) << i;
        EXPECT_LE(FAM::FTWLIM(f, i), FAM::FELEV(f, i) + 1e-4) << i;
    }
}

} // namespace

namespace {

TEST(FamilyCounts, CountsBeyondTheFamilyRecordStopTheRunNamingTheStructure) {
    struct Case {
        int nf, nc, np;
        const char* what;
    };
    // Each row puts one count out of range and keeps the others acceptable, so the message can be
    // tied to that count. Free-flow points fail both at 200 and at 4, while 20 gets past that
    // check in the last two rows.
    for (const Case c :
         {Case{200, 8, 16, "free-flow points"}, Case{4, 8, 16, "free-flow points"},
          Case{20, 61, 16, "submerged curves"}, Case{20, 8, 251, "points per submerged curve"}}) {
        // A new model for each row keeps the counts of the previous row out of the run.
        fixture::Model m = examples::geometry_variant(examples::culvert());
        for (fixture::Node& n : m.reaches[0].nodes)
            if (n.type == fixture::CULVERT_NODE) {
                n.crossing.table.i[0] = c.nf;
                n.crossing.table.i[1] = c.nc;
                n.crossing.table.i[2] = c.np;
            }
        const auto run = fendle_test::run_model(m);
        ASSERT_FALSE(run.finished()) << c.what;
        const auto lines = run.fatal_lines();
        // Both lines are indexed below, so a shorter list has to end the test here.
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_NE(lines[0].find("The rating curves of the structure at river station"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find(c.what), std::string::npos) << lines[1];
        EXPECT_TRUE(run.marker_left());
    }
}

} // namespace
