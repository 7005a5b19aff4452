// The reach equations and the time-step iteration on a prismatic rectangular reach, against
// closed-form hydraulics: uniform flow satisfies the assembled rows, a still pool stays still,
// a reach run to steady state sits at the Manning normal depth for every friction-slope
// option, and a step conserves mass.
#include "reach_fixture.hpp"
#include "unsteady/model/run_clock.hpp"

#include "profile/groundwater.hpp"
#include "shell/model/mod_tov_best.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace {

using reach_test::Channel;

class ReachEquations : public ::testing::Test {
protected:
    void TearDown() override { reach_test::reset_all(); }
};

TEST_F(ReachEquations, UniformFlowSatisfiesTheAssembledRows) {
    const Channel c;
    const double q = 1000;
    const double yn = reach_test::normal_depth(c, q);
    reach_test::build(c, q);
    reach_test::set_state(c, yn, q);
    SET_ITER(1);
    BUILD_MATRIX(1, -99999.0f, 0);
    const auto& m = MOD_CCOMP::store();
    const double abar = c.width * yn;
    const double momentum_scale = 32.2 * abar * c.slope; // each term of the momentum residual
    for (int k = 1; k < c.sections; ++k) {
        const int r = m.XS_ROW(k);
        EXPECT_NEAR(m.RHS(r), 0.0, 1e-6) << "continuity of pair " << k;
        EXPECT_LT(std::fabs(m.RHS(r + 1)) / momentum_scale, 2e-3) << "momentum of pair " << k;
        EXPECT_NEAR(m.DXE(k), c.spacing, 1e-3);
    }
    // upstream: the flow equals the hydrograph; downstream: Q = K sqrt(S)
    EXPECT_NEAR(m.RHS(1), 0.0, 1e-3);
    EXPECT_LT(std::fabs(m.RHS(2 * c.sections)) / q, 2e-3);
    // the continuity row's coefficients: -1/DXE, b/(2 dt), 1/DXE, b/(2 dt) with THETA 1
    Real c1, c2, c3, c4;
    SKYCGT(2, c1, c2, c3, c4);
    EXPECT_FLOAT_EQ(c1, static_cast<Real>(-1 / c.spacing));
    EXPECT_NEAR(c2, c.width / 1200, 1e-5);
    EXPECT_FLOAT_EQ(c3, static_cast<Real>(1 / c.spacing));
    EXPECT_NEAR(c4, c.width / 1200, 1e-5);
}

// The sections are worked in blocks whose lanes are all computed, the values of some not taken:
// lanes beyond a reach's last block, a dry section without conveyance or channel area, a still
// section, a pair around a kind-16 boundary. None of them may raise a floating-point exception
// that the rows of the sections themselves do not (a run with the traps unmasked stops on
// one), and the rows they leave are those of the reach with its uniform flow elsewhere.
TEST_F(ReachEquations, LanesNotTakenRaiseNoFloatingPointException) {
    Channel c;
    c.sections = 70; // a block of 64 pairs and one of 5
    const double q = 800;
    const double yn = reach_test::normal_depth(c, q);
    for (const int option : {0, 1, 2, 3, 4}) {
        reach_test::build(c, q);
        reach_test::set_state(c, yn, q);
        MOD_UN_SETTINGS::store().friction_option = option;
        auto& m = MOD_CCOMP::store();
        m.Z_N8(20) = reach_test::bed(c, 20); // dry: the table's first row, nothing in it
        m.Z_N(20) = static_cast<Real>(m.Z_N8(20));
        m.Q_N(30) = 0;
        MOD_CXS::store().XS_KIND(40) = "u";
        SET_ITER(1);
        std::feclearexcept(FE_ALL_EXCEPT);
        if (getenv("TRAPDBG")) feenableexcept(FE_INVALID | FE_DIVBYZERO);
        BUILD_MATRIX(1, -99999.0f, 0);
        EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0) << option;
        // pairs away from the three sections keep the uniform flow's rows
        for (const int k : {5, 50, 66, 69}) {
            EXPECT_NEAR(m.RHS(m.XS_ROW(k)), 0.0, 1e-6) << option << " pair " << k;
            EXPECT_NEAR(m.DXE(k), c.spacing, 1e-3) << option << " pair " << k;
        }
        EXPECT_GT(m.DXE(19), 0) << option; // the dry section's pairs have lengths
        EXPECT_GT(m.DXE(20), 0) << option;
    }
}

TEST_F(ReachEquations, StillPoolStaysStill) {
    Channel c;
    const double pool = c.bed_up + 3; // level water surface over the sloping bed
    reach_test::build(c, 0, pool);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= c.sections; ++k) {
        m.Z_N8(k) = pool;
        m.Z_N(k) = static_cast<Real>(pool);
        m.Q_N(k) = 0;
    }
    US_CLOCK::data().step_in_force = {60.0 / 3600, 60};
    const auto r = reach_test::step(0.0f);
    EXPECT_TRUE(r.converged);
    for (int k = 1; k <= c.sections; ++k) {
        EXPECT_NEAR(m.Z_N(k), pool, 1e-4) << k;
        EXPECT_NEAR(m.Q_N(k), 0.0, 1e-2) << k;
    }
}

TEST_F(ReachEquations, ConstantInflowSettlesAtManningNormalDepth) {
    const Channel c;
    const double q = 1000;
    const double yn = reach_test::normal_depth(c, q);
    for (int option = 0; option <= 4; ++option) {
        reach_test::build(c, q);
        MOD_UN_SETTINGS::store().friction_option = option;
        MOD_UN_SETTINGS::store().theta = 0.6f;
        reach_test::set_state(c, yn + 1.5, 400);
        for (int s = 0; s < 150; ++s) reach_test::step(static_cast<float>(s) / 6);
        const auto& m = MOD_CCOMP::store();
        for (int k = 1; k <= c.sections; ++k) {
            EXPECT_NEAR(m.Z_N(k) - reach_test::bed(c, k), yn, 0.01)
                << "option " << option << " section " << k;
            EXPECT_NEAR(m.Q_N(k), q, 0.5) << "option " << option << " section " << k;
        }
        EXPECT_FALSE(UN_SOLVER::flags().run_failed);
    }
}

TEST_F(ReachEquations, StepConservesMass) {
    const Channel c;
    const double q = 1000;
    const double yn = reach_test::normal_depth(c, q);
    reach_test::build(c, q);
    MOD_UN_SETTINGS::store().theta = 0.6f;
    MOD_UN_SETTINGS::store().z_tolerance = 1e-5f;
    MOD_UN_SETTINGS::store().q_tolerance = 1e-3f;
    reach_test::set_state(c, yn - 1, 600); // the reach fills
    auto& m = MOD_CCOMP::store();
    std::vector<double> z0(c.sections + 1), q0(c.sections + 1);
    for (int k = 1; k <= c.sections; ++k) {
        z0[k] = m.Z_N8(k);
        q0[k] = m.Q_N(k);
    }
    const auto r = reach_test::step(0.0f);
    ASSERT_TRUE(r.converged);
    const double theta = 0.6, dt = 600;
    const int n = c.sections;
    auto weighted = [&](int k) { return q0[k] + theta * (m.Q_N(k) - q0[k]); };
    const double net_inflow = (weighted(1) - weighted(n)) * dt;
    // volume change of the rectangular channel by the trapezoid rule over the sections
    double storage = 0;
    for (int k = 1; k < n; ++k)
        storage += c.spacing / 2 * c.width * ((m.Z_N8(k) - z0[k]) + (m.Z_N8(k + 1) - z0[k + 1]));
    EXPECT_GT(storage, 0);
    EXPECT_NEAR(net_inflow, storage, 1e-3 * std::fabs(storage));
}

TEST_F(ReachEquations, FrictionSlopeOptions) {
    // option 0: harmonic exactly when 0 <= Sf2 <= Sf1, otherwise the average
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(0, 1, 1, 1, 1, 0.004f, 0.001f, 9),
                    2 * 0.004f * 0.001f / 0.005f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(0, 1, 1, 1, 1, 0.001f, 0.004f, 9), 0.0025f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(0, 1, -1, 1, 1, 0.002f, -0.001f, 9), 0.0005f);
    // the harmonic mean of opposite or zero slopes falls back to their average
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(4, 1, -1, 1, 1, 0.002f, -0.002f, 9), 0.0f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(4, 0, 0, 1, 1, 0, 0, 9), 0.0f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(1, 2, 4, 100, 200, 0, 0, 9), 0.0004f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(1, -2, -4, 100, 200, 0, 0, 9), -0.0004f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(3, 1, 1, 1, 1, -0.004f, 0.001f, 9), -0.002f);
    EXPECT_FLOAT_EQ(PAIR_FRICTION_SLOPE(7, 1, 1, 1, 1, 0.004f, 0.001f, 9), 9.0f);
}

} // namespace

namespace {

TEST_F(ReachEquations, LateralInflowsAtInteriorAndLastSectionsEnterTheBalance) {
    const Channel c;
    const double q = 1000, lat_mid = 80, lat_last = 50;
    for (int last : {0, 1}) {
        reach_test::build(c, q);
        MOD_UN_SETTINGS::store().z_tolerance = 1e-5f;
        MOD_UN_SETTINGS::store().q_tolerance = 1e-3f;
        auto& b = MOD_UN_BND::store();
        b.lateral.assign(1, MOD_UN_BND::LateralInflow{});
        b.lateral(1).active = true;
        b.lateral(1).kind = MOD_UN_BND::LAT_POINT;
        b.lateral(1).first = last ? c.sections : 5;
        b.lateral(1).flow = static_cast<Real>(last ? lat_last : lat_mid);
        const double yn = reach_test::normal_depth(c, q);
        reach_test::set_state(c, yn, q);
        auto& m = MOD_CCOMP::store();
        std::vector<double> z0(c.sections + 1), q0(c.sections + 1);
        for (int k = 1; k <= c.sections; ++k) {
            z0[k] = m.Z_N8(k);
            q0[k] = m.Q_N(k);
        }
        ASSERT_TRUE(reach_test::step(0.0f).converged);
        const int n = c.sections;
        const double dt = 600;
        double storage = 0;
        for (int k = 1; k < n; ++k)
            storage +=
                c.spacing / 2 * c.width * ((m.Z_N8(k) - z0[k]) + (m.Z_N8(k + 1) - z0[k + 1]));
        const double lat = last ? lat_last : lat_mid;
        const double net = (m.Q_N(1) - m.Q_N(n) + lat) * dt; // THETA 1
        EXPECT_NEAR(net, storage, 1e-3 * lat * dt) << "last " << last;
        EXPECT_FLOAT_EQ(MOD_UN_BND::store().total_lateral_inflow, static_cast<Real>(lat));
        EXPECT_FLOAT_EQ(MOD_MISC::store().LATQ(b.lateral(1).first), static_cast<Real>(lat));
        EXPECT_GT(storage, 0.1 * lat * dt) << "the inflow must raise the reach, last " << last;
    }
}

} // namespace

namespace {

TEST_F(ReachEquations, GroundwaterAboveTheWaterSurfaceSeepsIntoTheReach) {
    const Channel c;
    const double q = 1000;
    const double yn = reach_test::normal_depth(c, q);
    reach_test::build(c, q);
    reach_test::set_state(c, yn, q);
    SET_ITER(1);
    BUILD_MATRIX(1, 0, 0);
    const auto& m = MOD_CCOMP::store();
    const Real plain = m.RHS(m.XS_ROW(1));

    auto& b = MOD_UN_BND::store();
    b.groundwater.assign(1, MOD_UN_BND::GroundwaterLink{});
    auto& g = b.groundwater(1);
    g.level = static_cast<Real>(reach_test::bed(c, 1) + yn + 1.0); // above both surfaces
    g.thickness = 2;
    g.rate = 36; // per hour
    g.first_section = 1;
    g.last_section = 2;
    MOD_GW_TOV_ALLOC(1, c.sections);
    b.gw_link(1) = 1;
    BUILD_MATRIX(1, 0, 0);
    const double z1 = reach_test::bed(c, 1) + yn, z2 = reach_test::bed(c, 2) + yn;
    const double rate = 36.0 / 3600 / 2;
    const double qs =
        rate * (c.spacing / 2) * (c.width * (z1 - g.level) + c.width * (z2 - g.level));
    EXPECT_LT(qs, 0); // negative seepage: an inflow
    EXPECT_NEAR(m.RHS(m.XS_ROW(1)) - plain, -qs / c.spacing, 1e-3 * std::fabs(qs / c.spacing));
    // The seepage goes into the link's result record, where the totals and the exchange with
    // a groundwater model read it.
    const TovGround& r = MOD_TOV_BEST.cur.ground(1);
    EXPECT_NEAR(r.series(2), qs, 1e-3 * std::fabs(qs));
    EXPECT_FLOAT_EQ(r.v(GW_RES::WS_FIRST), static_cast<Real>(z1));
    EXPECT_FLOAT_EQ(r.v(GW_RES::GW_FIRST), g.level);
}

} // namespace
