// Reach ends joined at a junction, and the kinds of reach boundary: two reaches flowing into a
// third keep flow continuity and equal stages at the junction; an outside end without a
// condition is refused; normal depth with a negative slope and a rating curve below its first
// point give the rows of their closed forms.
#include "reach_fixture.hpp"
#include "shell/stop_capture.hpp"
#include "unsteady/model/run_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using reach_test::Channel;

class Junction : public ::testing::Test {
protected:
    void TearDown() override { reach_test::reset_all(); }
};

// Reaches 1 and 2 (n sections each) end at a junction where reach 3 starts; reach 1's
// downstream end carries the continuity Q1 + Q2 - Q3 = 0, reach 2's downstream end and reach
// 3's upstream end the stage equalities. Inflows q1 and q2, normal depth at reach 3's end.
void build_junction(const Channel& c, double q1, double q2) {
    const int n = c.sections;
    reach_test::build(c, q1); // sections, tables and settings of one reach, extended below
    reach_test::reset_all();
    auto& x = MOD_CXS::store();
    x.NXS = 3 * n;
    x.NT = UN_TABLE_POINTS;
    CXS_ALLOC(3 * n);
    const double drop = c.slope * c.spacing * (n - 1);
    auto bed_of = [&](int k) { // reach 3 starts at the beds' common junction elevation
        const int r = (k - 1) / n, j = (k - 1) % n + 1;
        return reach_test::bed(c, j) - (r == 2 ? drop : 0);
    };
    for (int k = 1; k <= 3 * n; ++k) {
        const double b = bed_of(k);
        x.XS_INVERT(k) = x.XS_Z_FIRST(k) = static_cast<R4>(b);
        x.XS_Z_LOWER(k) = UNSET;
        x.XS_DZ(k) = static_cast<R4>(c.row_step);
        x.XS_LEN_CH(k) = x.XS_LEN_OB(k) = k % n != 0 ? static_cast<R4>(c.spacing) : 0;
        x.XS_Z_LID(k) = UNSET;
        x.XS_Z_OB(k) = static_cast<R4>(b + 1000);
        x.XS_NPTS(k) = UN_TABLE_POINTS;
        for (int i = 1; i <= UN_TABLE_POINTS; ++i) {
            const double y = (i - 1) * c.row_step;
            x.TAB(i, k).ACH = static_cast<R4>(reach_test::area(c, y));
            x.TAB(i, k).KCH = static_cast<R4>(reach_test::conveyance(c, y));
            x.TAB(i, k).TOP = static_cast<R4>(c.width);
        }
    }
    MOD_MISC_ALLOC(3 * n);
    QW_LATQ_ALLOC(3 * n);
    MOD_MISC_ALLOC_IB_EXTRAP(0);
    STORAGE_ALLOC(0);
    ALLOC_CBND(3);
    auto& cb = MOD_CBND::store();
    for (int r = 1; r <= 3; ++r) {
        cb.ICSU(r) = (r - 1) * n + 1;
        cb.ICSD(r) = r * n;
        cb.RIVER_NAME(r) = "River";
        cb.REACH_NAME(r) = "Reach " + std::to_string(r);
    }
    cb.IDSTYP(1) = MOD_UN_BND::DS_JUNCTION_CONTINUITY;
    cb.NDCON(1) = 2;
    cb.ICS_DS(1, 1) = 2 * n; // reach 2 enters
    cb.W_DS(1, 1) = 1;
    cb.ICS_DS(2, 1) = 2 * n + 1; // reach 3 leaves
    cb.W_DS(2, 1) = -1;
    cb.IDSTYP(2) = MOD_UN_BND::DS_JUNCTION_STAGE;
    cb.NDCON(2) = 1;
    cb.ICS_DS(1, 2) = 2 * n + 1;
    cb.IUSTYP(3) = MOD_UN_BND::US_JUNCTION_STAGE;
    cb.NUCON(3) = 1;
    cb.ICS_US(1, 3) = n;

    auto xs_row = [&](int k) { return 2 * k; };
    sky_test::Entries e;
    for (int r = 0; r < 3; ++r) {
        const int first = r * n + 1, last = (r + 1) * n;
        e.insert({xs_row(first) - 1, xs_row(first) - 1});
        e.insert({xs_row(first) - 1, xs_row(first)});
        e.insert({xs_row(last), xs_row(last) - 1});
        e.insert({xs_row(last), xs_row(last)});
        for (int k = first; k < last; ++k)
            for (int row = xs_row(k); row <= xs_row(k) + 1; ++row)
                for (int col = xs_row(k) - 1; col <= xs_row(k) + 2; ++col) e.insert({row, col});
    }
    e.insert({xs_row(n), xs_row(2 * n) - 1});
    e.insert({xs_row(n), xs_row(2 * n + 1) - 1});
    e.insert({xs_row(2 * n), xs_row(2 * n + 1)});
    e.insert({xs_row(2 * n + 1) - 1, xs_row(n)});
    sky_test::build_profile(6 * n, e, 2, 3 * n, 0);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= 3 * n; ++k) m.XS_ROW(k) = xs_row(k);

    MOD_UN_BND::allocate(3, 2, 0, 0, 3 * n);
    auto& b = MOD_UN_BND::store();
    b.reach(1).us_hydro = true;
    b.reach(1).us_hydro_no = 1;
    b.hydro(1).flow = static_cast<Real>(q1);
    b.reach(2).us_hydro = true;
    b.reach(2).us_hydro_no = 2;
    b.hydro(2).flow = static_cast<Real>(q2);
    b.reach(3).ds_outside = true;
    b.reach(3).normal_depth = true;
    b.reach(3).friction_slope = static_cast<Real>(c.slope);

    auto& s = MOD_UN_SETTINGS::store();
    s.theta = 0.6f;
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    s.max_iterations = 20;
    s.z_tolerance = 0.0005f;
    s.sa_z_tolerance = 0.1f;
    s.q_tolerance = 0.05f;
    s.error_limit = 10;
    s.time_slicing = false;
    s.diag_iterations = 1000;

    // a start far from the answer: equal small flows, reach 2 standing higher than the others
    const double y0 = reach_test::normal_depth(c, q1 + q2) + 0.5;
    for (int k = 1; k <= 3 * n; ++k) {
        m.Z_N8(k) = bed_of(k) + y0 + (k > n && k <= 2 * n ? 0.8 : 0.0);
        m.Z_N(k) = static_cast<Real>(m.Z_N8(k));
        m.Q_N(k) = 100;
    }
}

TEST_F(Junction, TwoReachesJoinWithContinuityAndEqualStages) {
    Channel c;
    c.sections = 6;
    const double q1 = 600, q2 = 300;
    build_junction(c, q1, q2);
    for (int s = 0; s < 150; ++s) reach_test::step(static_cast<float>(s) / 6);
    const auto& m = MOD_CCOMP::store();
    const int n = c.sections;
    EXPECT_NEAR(m.Q_N(n), q1, 0.5);
    EXPECT_NEAR(m.Q_N(2 * n), q2, 0.5);
    for (int k = 2 * n + 1; k <= 3 * n; ++k) EXPECT_NEAR(m.Q_N(k), q1 + q2, 0.5) << k;
    EXPECT_NEAR(m.Z_N(n), m.Z_N(2 * n + 1), 1e-3);
    EXPECT_NEAR(m.Z_N(2 * n), m.Z_N(2 * n + 1), 1e-3);
    const double yn = reach_test::normal_depth(c, q1 + q2);
    EXPECT_NEAR(m.Z_N(3 * n) - reach_test::bed(c, n) + c.slope * c.spacing * (n - 1), yn, 0.01);
    EXPECT_FALSE(UN_SOLVER::flags().run_failed);
}

TEST_F(Junction, OutsideEndWithoutConditionIsRefused) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    MOD_UN_BND::store().reach(1).normal_depth = false;
    const auto lines = shell_test::fatal_lines([] { CHECK_REACH_BOUNDARIES(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Test River"), std::string::npos) << lines[0];
    MOD_UN_BND::store().reach(1).normal_depth = true;
    EXPECT_TRUE(shell_test::fatal_lines([] { CHECK_REACH_BOUNDARIES(); }).empty());
}

TEST_F(Junction, DownstreamNormalDepthAndRatingRows) {
    Channel c;
    c.sections = 3;
    reach_test::build(c, 100);
    reach_test::set_state(c, 2.0, -150);
    auto& b = MOD_UN_BND::store().reach(1);
    const int n = c.sections;
    const int row = 2 * n;
    auto& m = MOD_CCOMP::store();
    // normal depth on a negative slope: Q = -K sqrt(|S|)
    b.friction_slope = static_cast<Real>(-c.slope);
    SET_ITER(1);
    DSBND(row, 1);
    const double K = reach_test::conveyance(c, 2.0);
    EXPECT_NEAR(m.RHS(row), -K * std::sqrt(c.slope) - (-150.0), 1e-3 * K * std::sqrt(c.slope));
    EXPECT_FLOAT_EQ(SKYGET(row, row - 1), 1.0f); // THETA 1 on the flow
    // rating curve: below its first point the first interval is extended
    b.normal_depth = false;
    b.rating = true;
    b.rating_n = 2;
    b.rating_stage.assign(2, 0);
    b.rating_flow.assign(2, 0);
    const Real z_last = m.Z_N(n);
    b.rating_stage(1) = z_last + 1;
    b.rating_stage(2) = z_last + 3;
    b.rating_flow(1) = 100;
    b.rating_flow(2) = 500; // slope 200 per foot: Qr = 100 - 200 at the current stage
    DSBND(row, 1);
    EXPECT_NEAR(m.RHS(row), -150.0 - (100.0 - 200.0), 1e-2);
    EXPECT_NEAR(SKYGET(row, row), 200.0, 1e-3);
    EXPECT_FLOAT_EQ(SKYGET(row, row - 1), -1.0f);
}

} // namespace
