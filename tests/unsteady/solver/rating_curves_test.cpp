// Structures represented by a rating-curve family: the look-ups in a family built from a known
// smooth law, the free-flow and zero-flow rows, and a reach with such a structure converging to
// the momentum balance across it.
#include "reach_fixture.hpp"
#include "shell/model/mod_data.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/rating_curves.hpp"
#include "unsteady/solver/structure_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using reach_test::Channel;

// Free flow: HW = z0 + (Q / cw)^(2/3); submerged: HW = TW + (Q / cs)^2, curves for tailwaters
// tw0 + 0.5 j, flows every 40 cfs up to 2000.
constexpr double Z0 = 100, CW = 100, CS = 400, TW0 = 100.5;
constexpr int CURVES = 8, POINTS = 51, FREE = 21;

double free_stage(double q) {
    return Z0 + std::pow(q / CW, 2.0 / 3.0);
}
double submerged_head(double q, double tw) {
    return tw + (q / CS) * (q / CS);
}

void build_family(RcFamilyRecord& f) {
    f.W(RCF::W_NFREE) = FREE;
    for (int i = 1; i <= FREE; ++i) {
        const double q = 100.0 * (i - 1);
        f.R(RCF::R_FFLOW + i - 1) = static_cast<Real>(q);
        f.R(RCF::R_FELEV + i - 1) = static_cast<Real>(free_stage(q));
    }
    f.W(RCF::W_NCURVES) = CURVES;
    for (int j = 1; j <= CURVES; ++j) {
        const double tw = TW0 + 0.5 * (j - 1);
        f.R(RCF::curve_real(j) + RCF::R_CURVE_TW) = static_cast<Real>(tw);
        f.W(RCF::curve_word(j) + RCF::W_CURVE_N) = POINTS;
        for (int i = 1; i <= POINTS; ++i) {
            const double q = 40.0 * (i - 1);
            f.R(RCF::curve_real(j) + RCF::R_CURVE_FLOW + i - 1) = static_cast<Real>(q);
            f.R(RCF::curve_real(j) + RCF::R_CURVE_ELEV + i - 1) =
                static_cast<Real>(submerged_head(q, tw));
        }
    }
}

class RatingCurves : public ::testing::Test {
protected:
    void SetUp() override { family(); }
    // The family of the tests in the model data (again after a reach is built, which starts
    // every module afresh).
    static void family() {
        MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
        build_family(MOD_DATA.RC_FAMILY_DATA(1));
    }
    void TearDown() override {
        MOD_DATA.RC_FAMILY_DATA.clear();
        reach_test::reset_all();
    }
    const RcFamilyRecord& fam() { return MOD_DATA.RC_FAMILY_DATA(1); }
};

TEST_F(RatingCurves, HeadwaterAndFlowLookupsInvertEachOther) {
    // On a curve's tailwater both look-ups are exact up to the curves' point spacing; between
    // curves the flow look-up keeps the head difference while the headwater stays below the
    // upper curve's tailwater, which inverts this family's law exactly.
    struct Case {
        double tw, q;
    };
    for (const Case c : {Case{100.5, 40}, Case{101.0, 200}, Case{101.0, 1000}, Case{103.5, 480},
                         Case{104.0, 1500}, Case{101.25, 120}, Case{102.8, 80}, Case{103.1, 160}}) {
        Real hw, dq, dt;
        bool above, free_flow;
        RATING_CURVE_GET_WSEL(static_cast<Real>(c.q), static_cast<Real>(c.tw), fam(), hw, dq, dt,
                              above, free_flow);
        ASSERT_FALSE(free_flow) << c.tw << " " << c.q;
        EXPECT_FALSE(above);
        EXPECT_NEAR(hw, submerged_head(c.q, c.tw), 3e-3) << c.tw << " " << c.q;
        EXPECT_NEAR(dt, 1.0, 1e-3); // the head loss depends on the flow only
        EXPECT_NEAR(dq, 2 * c.q / (CS * CS), 0.05 * 2 * c.q / (CS * CS) + 1e-4);
        Real back, dqh, dqt;
        bool range, fail;
        RATING_CURVE_GET_FLOW(hw, static_cast<Real>(c.tw), fam(), back, dqh, dqt, range, fail);
        EXPECT_FALSE(fail);
        EXPECT_NEAR(back, c.q, 0.01 * c.q) << c.tw << " " << c.q;
    }
}

TEST_F(RatingCurves, FreeFlowAndRangeFlags) {
    Real hw, dq, dt;
    bool above, free_flow;
    // tailwater below the lowest curve and a flow beyond its last point: free flow
    RATING_CURVE_GET_WSEL(2500, 100.2f, fam(), hw, dq, dt, above, free_flow);
    EXPECT_TRUE(free_flow);
    // tailwater above the highest curve: flagged
    RATING_CURVE_GET_WSEL(500, 106, fam(), hw, dq, dt, above, free_flow);
    EXPECT_TRUE(above);
    Real q, dqh, dqt;
    bool range, fail;
    RATING_CURVE_GET_FLOW(101, 100.4f, fam(), q, dqh, dqt, range, fail); // below the first curve
    EXPECT_TRUE(fail && range);
    EXPECT_EQ(q, 0.0f);
    RATING_CURVE_GET_FLOW(101, 100.5f, fam(), q, dqh, dqt, range, fail); // on the first: proceeds
    EXPECT_FALSE(fail);
    EXPECT_NEAR(q, CS * std::sqrt(0.5), 0.01 * CS);
}

TEST_F(RatingCurves, FreeFlowRowsFollowTheCurveInBothDirections) {
    sky_test::Entries e;
    for (int col = 1; col <= 4; ++col) e.insert({3, col});
    sky_test::build_profile(4, e, 2);
    Real rhs = 0, c1, c2, c3, c4;
    RC_QFREE(3, 500, 102, 0.01f, 102.5f, 101, rhs, 1);
    SKYMGT(3, c1, c2, c3, c4);
    EXPECT_EQ((std::vector<Real>{c1, c2, c3, c4}), (std::vector<Real>{0.01f, -1, 0, 0}));
    EXPECT_FLOAT_EQ(rhs, 0.5f); // dZu = Yc - Zu when the flow stays
    // reverse flow: the downstream stage is the headwater and moves onto the curve
    RC_QFREE(3, -500, 102, 0.01f, 101, 102.5f, rhs, -1);
    SKYMGT(3, c1, c2, c3, c4);
    EXPECT_EQ((std::vector<Real>{c1, c2, c3, c4}), (std::vector<Real>{0, 0, -0.01f, -1}));
    // solving the row alone with no flow change: dZd = Yc - Zd
    EXPECT_FLOAT_EQ(rhs / c4, 102.0f - 102.5f);
    // flow against the direction code: driven to zero
    RC_QFREE(3, -500, 102, 0.01f, 101, 102.5f, rhs, 1);
    SKYMGT(3, c1, c2, c3, c4);
    EXPECT_EQ((std::vector<Real>{c1, c2, c3, c4}), (std::vector<Real>{1, 0, 0, 0}));
    EXPECT_FLOAT_EQ(rhs, 500.0f);
}

TEST_F(RatingCurves, ReachWithStructureBalancesMomentumAcrossIt) {
    Channel c;
    c.sections = 6;
    const double q = 800;
    reach_test::build(c, q);
    family();
    ALLOC_IBC(1, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 1;
    ib.IBC_REC(1).IBTYPE = IBT::RATING_FAMILY;
    ib.IBC_REC(1).UP_POINT = ib.IBC_REC(1).UP_POINT2 = 3; // between sections 3 and 4
    ib.IBC_REC(1).CURVE = 1;
    MOD_MISC_ALLOC_IB_EXTRAP(1);
    // the family sits around the reach's stages near the structure
    const double shift = reach_test::bed(c, 4) + reach_test::normal_depth(c, q) - 102.0;
    auto& f = MOD_DATA.RC_FAMILY_DATA(1);
    for (int i = 1; i <= FREE; ++i) f.R(RCF::R_FELEV + i - 1) += static_cast<Real>(shift - 3);
    for (int j = 1; j <= CURVES; ++j) {
        f.R(RCF::curve_real(j) + RCF::R_CURVE_TW) += static_cast<Real>(shift);
        for (int i = 1; i <= POINTS; ++i)
            f.R(RCF::curve_real(j) + RCF::R_CURVE_ELEV + i - 1) += static_cast<Real>(shift);
    }
    reach_test::set_state(c, reach_test::normal_depth(c, q) + 0.5, q);
    MOD_UN_SETTINGS::store().theta = 0.6f;
    for (int s = 0; s < 80; ++s) reach_test::step(static_cast<float>(s));
    const auto& m = MOD_CCOMP::store();
    EXPECT_NEAR(m.Q_N(3), q, 0.5);
    EXPECT_NEAR(m.Q_N(4), q, 0.5);
    // momentum across the structure: g A (Zd - Zu + dH) + Q (Vd - Vu) = 0 with dH = (Q/cs)^2
    const double yu = m.Z_N(3) - reach_test::bed(c, 3), yd = m.Z_N(4) - reach_test::bed(c, 4);
    const double au = c.width * yu, ad = c.width * yd, abar = (au + ad) / 2;
    const double dH = (q / CS) * (q / CS);
    const double balance = 32.2 * abar * (m.Z_N(4) - m.Z_N(3) + dH) + q * (q / ad - q / au);
    EXPECT_LT(std::fabs(balance) / (32.2 * abar * dH), 0.02) << yu << " " << yd;
    EXPECT_GT(m.Z_N(3) - m.Z_N(4), 0.5 * dH);
    EXPECT_FALSE(bool(MOD_MISC::store().IB_EXTRAP(1)));
}

TEST_F(RatingCurves, OneWayStructureAgainstItsDirectionHoldsZeroFlow) {
    Channel c;
    c.sections = 4;
    reach_test::build(c, 0, c.bed_up + 3); // still pool, stage downstream
    family();
    ALLOC_IBC(1, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 1;
    ib.IBC_REC(1).IBTYPE = IBT::RATING_FAMILY;
    ib.IBC_REC(1).UP_POINT = ib.IBC_REC(1).UP_POINT2 = 2;
    ib.IBC_REC(1).CURVE = 1;
    MOD_MISC_ALLOC_IB_EXTRAP(1);
    MOD_DATA.RC_FAMILY_DATA(1).W(RCF::W_MODE) = 1; // passes flow downstream only
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= c.sections; ++k) {
        m.Z_N8(k) = c.bed_up + 3 + (k >= 3 ? 0.5 : 0); // downstream side higher
        m.Z_N(k) = static_cast<Real>(m.Z_N8(k));
        m.Q_N(k) = k >= 3 ? -50.0f : 0.0f;
    }
    MOD_UN_BND::store().hydro(2).stage = static_cast<Real>(c.bed_up + 3.5);
    // several iterations per step: the zero-flow row must hold in every one of them
    MOD_UN_SETTINGS::store().z_tolerance = 1e-6f;
    for (int s = 0; s < 3; ++s) {
        reach_test::step(static_cast<float>(s));
        EXPECT_NEAR(m.Q_N(3), 0.0, 1e-3) << s;
        EXPECT_NEAR(m.Q_N(2), 0.0, 1e-3) << s;
    }
}

} // namespace

namespace {

TEST_F(RatingCurves, TwoStorageAreasThroughAFamilyLevelOutKeepingTheirVolume) {
    reach_test::reset_all();
    MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
    build_family(MOD_DATA.RC_FAMILY_DATA(1));
    auto& x = MOD_CXS::store();
    x.NXS = 0;
    CXS_ALLOC(0);
    MOD_MISC_ALLOC(0);
    QW_LATQ_ALLOC(0);
    MOD_MISC_ALLOC_IB_EXTRAP(1);
    ALLOC_CBND(0);
    STORAGE_ALLOC(2);
    auto& st = MOD_STORAGE::store();
    st.NSA = 2;
    const double P1 = 1e6, P2 = 3e6, z1 = 104, z2 = 101;
    for (int s = 1; s <= 2; ++s) {
        st.SA_AREA(s) = static_cast<R4>(s == 1 ? P1 : P2);
        st.SA_ZMIN(s) = 95;
        st.SA_KIND(s) = "S";
        st.SA_Z_N8(s) = s == 1 ? z1 : z2;
        st.SA_Z_N(s) = static_cast<R4>(st.SA_Z_N8(s));
    }
    sky_test::build_profile(2, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}, 1, 0, 2);
    MOD_CCOMP::store().SA_ROW(1) = 1;
    MOD_CCOMP::store().SA_ROW(2) = 2;
    ALLOC_IBC(1, 0);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 1;
    DIM_CON_UPDATE(1, 0); // the connection's state at the start of each step
    ib.IBC_REC(1).IBTYPE = IBT::SA_CONNECTION;
    ib.IBC_REC(1).NODE_TYPE = 11;
    ib.IBC_REC(1).UP_POINT2 = -1;
    ib.IBC_REC(1).RECEIVER = -2;
    ib.IBC_REC(1).CURVE = 1;
    MOD_UN_BND::allocate(0, 0, 0, 0, 0);
    auto& set = MOD_UN_SETTINGS::store();
    set.theta = 1;
    US_CLOCK::data().step_in_force = {300.0 / 3600, 300};
    set.max_iterations = 20;
    set.z_tolerance = 1e-4f;
    set.sa_z_tolerance = 1e-4f;
    set.q_tolerance = 3e38f;
    set.error_limit = 10;
    set.time_slicing = false;
    set.diag_iterations = 1000;
    const double v0 = P1 * z1 + P2 * z2;
    double previous_gap = z1 - z2;
    for (int s = 0; s < 200; ++s) {
        reach_test::step(static_cast<float>(s));
        const double gap = st.SA_Z_N8(1) - st.SA_Z_N8(2);
        EXPECT_LE(gap, previous_gap + 1e-6) << s; // the upper area drains into the lower
        previous_gap = gap;
    }
    EXPECT_LT(std::fabs(st.SA_Z_N8(1) - st.SA_Z_N8(2)), 0.02);
    EXPECT_NEAR(P1 * st.SA_Z_N8(1) + P2 * st.SA_Z_N8(2), v0, 1e-6 * v0);
    EXPECT_NEAR(st.SA_Z_N8(1), v0 / (P1 + P2), 0.02);
}

} // namespace

namespace {

TEST_F(RatingCurves, SectionWithItsOwnRatingCurveTakesTheCurvesStage) {
    Channel c;
    c.sections = 5;
    const double q = 500;
    reach_test::build(c, q);
    reach_test::set_state(c, 3.0, q);
    auto& m = MOD_CCOMP::store();
    XsRatingRecord curve;
    curve.NPT = 3;
    const double z3 = reach_test::bed(c, 3);
    const float flows[] = {0, 400, 1000}, stages[] = {0, 2, 4};
    for (int i = 1; i <= 3; ++i) {
        curve.FLOW(i) = flows[i - 1];
        curve.STAGE(i) = static_cast<Real>(z3 + stages[i - 1]);
    }
    SET_ITER(1);
    BUILD_MATRIX(1, 0, 0);
    RATING_CURVE_XSEC_ROWS(3, curve);
    GAUSSIAN_ELIMINATION();
    // on the curve after the correction: Z + dZ = Yc(Q) + s dQ with s = 2/600 above 400 cfs
    const double s = 2.0 / 600, yc = z3 + 2 + s * (q - 400);
    const double dq = m.SOLUTION(m.XS_ROW(3) - 1), dz = m.SOLUTION(m.XS_ROW(3));
    EXPECT_NEAR(m.Z_N(3) + dz, yc + s * dq, 1e-4);
    // continuity across the pair holds exactly
    EXPECT_NEAR(m.SOLUTION(m.XS_ROW(4) - 1), dq, 1e-3);

    // A curve that gives only a lower limit below the receiving stage: the section takes the
    // downstream stage.
    curve.LOWER_LIMIT = true;
    for (int i = 1; i <= 3; ++i) curve.STAGE(i) -= 3;
    BUILD_MATRIX(1, 0, 0);
    RATING_CURVE_XSEC_ROWS(3, curve);
    GAUSSIAN_ELIMINATION();
    EXPECT_NEAR(m.Z_N(3) + m.SOLUTION(m.XS_ROW(3)), m.Z_N(4), 1e-4);
}

} // namespace
