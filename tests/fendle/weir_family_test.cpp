// The family of an inline-structure connection over a flat crest: the free flow of every point
// is the weir equation C L H^1.5, the elevations follow the geometric spacing from the crest to
// the top, and each submerged curve rises from its tailwater by the fourth-power spacing.
#include "fendle/curve_lines.hpp"
#include "fendle/weir_family.hpp"
#include "shell/model/mod_data.hpp"
#include "tests/fendle/fendle_fixture.hpp"
#include "tests/support/example_models.hpp"
#include "tests/xsection/section_fixture.hpp"
#include "xsection/weir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace xs_test;

// Crest 100, length 80 and coefficient 2.6 are the numbers the tests below put into their own weir
// equation; changing one here means changing the expected values there.
struct FlatCrest {
    Zeroed<XS_WORK> xs;
    WeirRecord weir{};
    JobControl job;
    FlatCrest() {
        // A crest at 100 from station 0 to 80 between walls rising to 106.
        make_section(*xs, {{0, 106}, {0, 100}, {80, 100}, {80, 106}}, -1, -1, {{0, 0.03}});
        // Runs on the points make_section has just stored, so the order matters.
        prepare(*xs);
        weir.*WEIR_FIELD::COEF = Real(2.6);
    }
};

TEST(WeirFamily, FreeFlowIsTheWeirEquationOnAFlatCrest) {
    FlatCrest s;
    auto f = std::make_unique<RcFamilyRecord>();
    // Asks for 12 free-flow points and 5 curves of 8 points. The top is left unset, and the
    // expected values then take it as 106, the height of the walls.
    HI_WEIR(s.job, *s.xs, s.weir, WeirFamilyCounts{12, 5, 8, UNSET}, *f);
    ASSERT_EQ(FAM::NFREE(*f), 12);
    const double c = 100, T = 106, H = T - c;
    EXPECT_EQ(FAM::FELEV(*f, 1), c);
    EXPECT_EQ(FAM::FFLOW(*f, 1), 0);
    for (int k = 1; k <= 11; ++k) {
        // Equal steps in the logarithm of depth + 1 crowd the points near the crest. With H = 6
        // the first step ends at 7^(1/11) - 1 = 0.194 above it, the last step alone spans about
        // 1.135, and k = 11 lands on 106.
        const double z = c + std::pow(H + 1, k / 11.0) - 1;
        EXPECT_NEAR(FAM::FELEV(*f, k + 1), z, 1e-4) << k;
        // The tailwater limit lies at three quarters of the head: 104.5 for the top point at 106.
        EXPECT_NEAR(FAM::FTWLIM(*f, k + 1), c + 0.75 * (z - c), 1e-4) << k;
        const double q = 2.6 * 80 * std::pow(z - c, 1.5);
        // The relative part carries the large flows, about 3057 at the top; the absolute part
        // covers those near zero.
        EXPECT_NEAR(FAM::FFLOW(*f, k + 1), q, 1e-4 * q + 1e-4) << k;
    }
    EXPECT_NEAR(FAM::FELEV(*f, 12), T, 1e-4);

    ASSERT_EQ(FAM::NCURVES(*f), 5);
    for (int k = 1; k <= 5; ++k) {
        const double t = c + std::pow(H + 1, k / 5.0) - 1;
        EXPECT_NEAR(FAM::TW(*f, k), t, 1e-4);
        ASSERT_EQ(FAM::N(*f, k), 8);
        // Inverts the 0.75 limit to find where free flow takes over from this tailwater, capped at
        // the top. For k = 1, t = 100.476 gives zf = 100.634. The rise of 0.159 is then lifted to
        // the minimum of 0.5, which also keeps the last curve, where t = T, from having no height.
        const double zf = std::min(c + (t - c) / 0.75, T);
        const double R = std::max(zf - t, 0.5);
        EXPECT_EQ(FAM::FLOW(*f, k, 1), 0);
        EXPECT_NEAR(FAM::ELEV(*f, k, 1), t, 1e-5);
        for (int j = 1; j <= 7; ++j) {
            // Equals t + R * (j / 7)^4, so points crowd near the tailwater: the first step is R /
            // 2401, and j = 7 reaches t + R.
            const double e = t + std::pow(j * std::pow(R, 0.25) / 7, 4);
            EXPECT_NEAR(FAM::ELEV(*f, k, j + 1), e, 1e-4) << k << " " << j;
            // Submerged: less than the free flow at the same energy, never negative.
            const double free = 2.6 * 80 * std::pow(e - c, 1.5);
            EXPECT_LE(FAM::FLOW(*f, k, j + 1), free * (1 + 1e-4)) << k << " " << j;
            // Together with the zero flow at point 1, this rules out negative flows along the
            // whole curve.
            EXPECT_GE(FAM::FLOW(*f, k, j + 1), FAM::FLOW(*f, k, j)) << k << " " << j;
        }
        EXPECT_NEAR(FAM::ELEV(*f, k, 8), t + R, 1e-4);
    }
}

// A top of 95 under a crest of 100 leaves no head to space out, so every free-flow point and
// tailwater falls on 100. The curves still get the minimum rise of 0.5, hence their second point
// at 100.5.
TEST(WeirFamily, TopBelowTheCrestCollapsesOntoTheCrest) {
    FlatCrest s;
    auto f = std::make_unique<RcFamilyRecord>();
    HI_WEIR(s.job, *s.xs, s.weir, WeirFamilyCounts{4, 2, 2, 95}, *f);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(FAM::FELEV(*f, k), 100);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(FAM::TW(*f, k), 100);
        ASSERT_EQ(FAM::N(*f, k), 2);
        EXPECT_NEAR(FAM::ELEV(*f, k, 2), 100.5, 1e-5);
    }
}

} // namespace

namespace {

// A saddle spillway between two basins given its rating-curve counts: the run builds the
// family of the connection from the crest of its section.

fixture::Model saddle_between_basins() {
    fixture::Model m;
    m.title = "Saddle spillway";
    m.geometry_only = true;
    m.profiles = {{"PF 1", {{500, 4}}}};
    m.outside_nodes.push_back(fixture::storage_area("East", {100}, {{100, 0}, {104, 10}}));
    m.outside_nodes.push_back(fixture::storage_area("West", {100}, {{99, 0}, {104, 20}}));
    fixture::Node spill = examples::saddle_spillway(1, 2);
    spill.inline_structure.tables = true;
    // The same counts as in the flat-crest test: 12 free-flow points, 5 curves, 8 points on each.
    spill.inline_structure.table.i[0] = 12;
    spill.inline_structure.table.i[1] = 5;
    spill.inline_structure.table.i[2] = 8;
    m.outside_nodes.push_back(spill);
    fixture::Reach r;
    r.river = "River Inflow";
    r.reach = "Inflow";
    // Gives stations 1300, 1200 and 1100; the comparison i < 2 counts as 1 or 0, so the triple is
    // 100 for the first two and 0 for the last.
    for (int i = 0; i < 3; ++i) {
        fixture::Node x = fixture::section(std::to_string(1300 - 100 * i),
                                           {100.0 * (i < 2), 100.0 * (i < 2), 100.0 * (i < 2)},
                                           fixture::trapezoid(20, 2, 6, 100), {{0, 0.035}}, 0, 44);
        x.section.table_values[0] = 100;
        x.section.table_values[1] = 1;
        x.section.table_number = 8;
        r.nodes.push_back(x);
    }
    r.upstream.external = true;
    r.upstream.boundary = {fixture::normal_depth(0.001)};
    r.downstream.storage = true;
    r.downstream.connection = 1;
    m.reaches = {r};
    return m;
}

TEST(WeirFamily, AnInlineConnectionWithCurveCountsGetsItsFamily) {
    const auto run = fendle_test::run_model(saddle_between_basins());
    ASSERT_TRUE(run.finished()) << testing::PrintToString(run.fatal_lines());
    // The family is read from the global MOD_DATA that the run filled, and its index starts at 1,
    // so the size must be checked before the access below.
    ASSERT_GE(MOD_DATA.RC_FAMILY_DATA.size(), 1);
    RcFamilyRecord& f = MOD_DATA.RC_FAMILY_DATA(1);
    ASSERT_EQ(FAM::NFREE(f), 12);
    ASSERT_EQ(FAM::NCURVES(f), 5);
    EXPECT_EQ(FAM::FFLOW(f, 1), 0);
    for (int i = 2; i <= 12; ++i) {
        // Only the shape is tested here, not values from a formula: free-flow elevations and flows
        // must rise strictly from point to point.
        EXPECT_GT(FAM::FELEV(f, i), FAM::FELEV(f, i - 1)) << i;
        EXPECT_GT(FAM::FFLOW(f, i), FAM::FFLOW(f, i - 1)) << i;
    }
    for (int k = 1; k <= 5; ++k) {
        ASSERT_EQ(FAM::N(f, k), 8);
        if (k > 1) {
            EXPECT_GT(FAM::TW(f, k), FAM::TW(f, k - 1));
        }
        // Neighbouring flows on a submerged curve may be equal, so this check is not strict,
        // unlike the one for free flow.
        for (int j = 2; j <= 8; ++j) EXPECT_GE(FAM::FLOW(f, k, j), FAM::FLOW(f, k, j - 1));
    }
}

} // namespace
