// The reach equations and the time-step iteration on a prismatic rectangular reach, against
// closed-form hydraulics: uniform flow satisfies the assembled rows, a still pool stays still,
// a reach run to steady state sits at the Manning normal depth for every friction-slope
// option, and a step conserves mass.
#include "reach_fixture.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/solver/block_lanes.hpp"

#include "profile/groundwater.hpp"
#include "shell/model/mod_tov_best.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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

// What an assembly of the reach's rows leaves, word for word.
struct Assembly {
    std::vector<Real> sky, rhs, dxe, v_average;
    std::vector<R4> above, below;
    bool above_table = false, below_invert = false;
};

template <class T> std::vector<T> copy_of(const Vec1<T>& v) {
    return std::vector<T>(v.data(), v.data() + v.size());
}

template <class T> bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

sigjmp_buf trap_return;
volatile int trap_code = 0;
extern "C" void on_trap(int, siginfo_t* info, void*) {
    trap_code = info->si_code;
    siglongjmp(trap_return, 1);
}

// BUILD_MATRIX with the traps a user's run unmasks; false where one of them fired (its kind in
// trap_code).
bool assemble_under_traps(Assembly& out) {
    struct sigaction sa {}, before {};
    sa.sa_sigaction = on_trap;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &before);
    bool trapped = true;
    trap_code = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (sigsetjmp(trap_return, 1) == 0) {
        feenableexcept(LANE_EXCEPTIONS);
        BUILD_MATRIX(1, -99999.0f, 0);
        trapped = false;
    }
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    sigaction(SIGFPE, &before, nullptr);
    const auto& m = MOD_CCOMP::store();
    const auto& misc = MOD_MISC::store();
    out = {copy_of(m.SKY),
           copy_of(m.RHS),
           copy_of(m.DXE),
           copy_of(m.V_AVERAGE),
           copy_of(misc.ABOVE_TABLE_Z),
           copy_of(misc.BELOW_INVERT_Z),
           UN_SOLVER::flags().above_table,
           UN_SOLVER::flags().below_invert};
    return !trapped;
}

// The sections are worked in blocks whose lanes are all computed, the values of some not taken,
// with the floating-point exceptions held; a block whose lanes raised one is worked out again
// section by section. Under the traps a user's run unmasks, every case assembles without a trap
// and leaves the rows, lengths, velocities and records of the section-by-section routines bit
// for bit, for every friction-slope option, with the mixed-flow regime and without: sections
// whose lanes are not taken (beyond a reach's last block, dry, still, around a kind-16
// boundary), which need no second working, and tables that make the lanes raise what the
// section-by-section routines never compute: overbank columns beyond any finite value or at the
// ends of the 4-byte range below the overbank stage, a table whose rows stand at one stage (a
// step of 0) with the stage below them, a section without conveyance whose conveyance rises
// steeply above it, and one with channel area but no area in all and no flow. Where the
// section-by-section routines trap (a pair of no length, no area in all with a flow), the blocks
// trap too, with the same exception. The loops take their lanes by AVX2 where the processor
// has it and by the plain instructions: both leave the same bits.
TEST_F(ReachEquations, BlocksAreTheSectionBySectionRoutinesUnderTheTraps) {
    Channel c;
    c.sections = 70;    // a block of 64 pairs and one of 5
    c.row_step = 0.125; // stages on a row exactly where a case needs one
    const double q = 800;
    const double yn = reach_test::normal_depth(c, q);
    constexpr bool four_bytes = sizeof(Real) == 4;
    auto stage = [&](int k, double z) {
        auto& m = MOD_CCOMP::store();
        m.Z_N8(k) = z;
        m.Z_N(k) = static_cast<Real>(z);
    };
    auto& x = MOD_CXS::store();
    struct Case {
        const char* name;
        std::function<void()> make;
        bool redone;        // the lanes raise an exception in this width
        bool traps = false; // and the section-by-section routines trap
        int traps_with = -1; // the friction-slope option with which they trap too
    };
    // Section 55 on row 3, in the overbank, where the channel's area and the overbank's cancel
    // (an area so large that the overbank's floor of 0.001 is lost in it, and no larger).
    auto no_area_in_all = [&] {
        stage(55, reach_test::bed(c, 55) + 0.25);
        x.XS_Z_OB(55) = static_cast<R4>(reach_test::bed(c, 55));
        const R4 area = four_bytes ? 0x1p16f : 0x1p45f;
        x.TAB(3, 55).ACH = area;
        x.TAB(3, 55).AOB = -area;
    };
    const Case cases[] = {
        {"lanes not taken",
         [&] {
             stage(20, reach_test::bed(c, 20)); // dry: the table's first row, nothing in it
             MOD_CCOMP::store().Q_N(30) = 0;
             x.XS_KIND(40) = "u";
         },
         false},
        {"overbank columns beyond any value",
         [&] {
             for (int i = 1; i <= UN_TABLE_POINTS; ++i)
                 x.TAB(i, 21).AOB = x.TAB(i, 21).KOB = std::numeric_limits<R4>::infinity();
         },
         true},
        {"overbank columns at the ends of the range",
         [&] {
             for (int i = 1; i <= UN_TABLE_POINTS; ++i)
                 x.TAB(i, 66).AOB = x.TAB(i, 66).KOB = i % 2 ? 3e38f : -3e38f;
         },
         four_bytes},
        {"rows at one stage, the stage below them",
         [&] {
             x.XS_DZ(33) = 0;
             x.XS_Z_FIRST(33) = static_cast<R4>(reach_test::bed(c, 33) + yn + 0.25);
         },
         true},
        {"no conveyance, a steep rise above",
         [&] {
             stage(44, reach_test::bed(c, 44) + 0.25); // on row 3
             for (int i = 1; i <= UN_TABLE_POINTS; ++i) x.TAB(i, 44).KCH = i <= 3 ? 0 : 3e37f;
         },
         four_bytes},
        {"channel area, no area in all, no flow",
         [&] {
             no_area_in_all();
             MOD_CCOMP::store().Q_N(55) = 0;
         },
         false},
        {"a pair of sections without conveyance", // the average conveyance divides by none
         [&] {
             for (const int k : {47, 48}) {
                 stage(k, reach_test::bed(c, k) + 0.25); // on row 3
                 for (int i = 1; i <= 3; ++i) x.TAB(i, k).KCH = 0;
             }
         },
         false, false, FRICTION::AVERAGE_CONVEYANCE},
        {"a pair of no length",
         [&] { x.XS_LEN_CH(25) = x.XS_LEN_OB(25) = 0; },
         true, true},
        {"no area in all, a flow", no_area_in_all, false, true},
    };
    for (const Case& k : cases)
        for (const int option : {0, 1, 2, 3, 4})
            for (const bool mixed : {false, true})
                for (const bool plain : {false, true}) {
                    const std::string what =
                        std::string(k.name) + ", option " + std::to_string(option) +
                        (mixed ? ", mixed flow" : "") + (plain ? ", plain instructions" : "");
                    auto setup = [&](bool by_sections) {
                        reach_test::build(c, q);
                        reach_test::set_state(c, yn, q);
                        auto& set = MOD_UN_SETTINGS::store();
                        set.friction_option = option;
                        set.mixed_flow = mixed;
                        set.mixed_froude = 1, set.mixed_exponent = 10, set.mixed_weight = 0.5f;
                        k.make();
                        SET_ITER(1);
                        LANES::record().by_sections = by_sections;
                        LANES::record().plain_lanes = plain;
                    };
                    setup(true);
                    Assembly expected, got;
                    const bool computed = assemble_under_traps(expected);
                    const int code = trap_code;
                    const bool traps = k.traps || option == k.traps_with;
                    EXPECT_EQ(computed, !traps) << what << ", section by section";
                    setup(false);
                    if (traps) {
                        EXPECT_FALSE(assemble_under_traps(got)) << what;
                        EXPECT_EQ(trap_code, code) << what;
                        continue;
                    }
                    if (!assemble_under_traps(got)) {
                        ADD_FAILURE() << what << ": a trap";
                        continue;
                    }
                    EXPECT_EQ(LANES::record().redone > 0, k.redone) << what;
                    EXPECT_TRUE(same_bits(got.sky, expected.sky)) << what;
                    EXPECT_TRUE(same_bits(got.rhs, expected.rhs)) << what;
                    EXPECT_TRUE(same_bits(got.dxe, expected.dxe)) << what;
                    EXPECT_TRUE(same_bits(got.v_average, expected.v_average)) << what;
                    EXPECT_TRUE(same_bits(got.above, expected.above)) << what;
                    EXPECT_TRUE(same_bits(got.below, expected.below)) << what;
                    EXPECT_EQ(got.above_table, expected.above_table) << what;
                    EXPECT_EQ(got.below_invert, expected.below_invert) << what;
                    // pairs away from the changed sections keep the uniform flow's rows
                    const auto& m = MOD_CCOMP::store();
                    for (const int p : {5, 50, 69})
                        EXPECT_NEAR(m.RHS(m.XS_ROW(p)), 0.0, 1e-6) << what << " pair " << p;
                }
    LANES::record().plain_lanes = false;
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
