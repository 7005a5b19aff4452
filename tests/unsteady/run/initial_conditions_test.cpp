// Storage areas tied to a section take its stage; records naming no storage area, or of other
// types, change nothing.
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "unsteady/run/ibc_records.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(InitialConditions, StorageAreasTiedToASectionTakeItsStage) {
    unsteady_modules_reset();
    MOD_CCOMP::reset();
    PAVO_IBC::reset();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = 3;
    c.Z_N8.assign(3, 0);
    c.Z_N8(3) = 101.0 + 1.0 / 3.0;
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = 3;
    st.SA_Z_N8.assign(3, 50.0);
    st.SA_Z_N.assign(3, 50.0f);
    PAVO_IBC::Store& ibc = PAVO_IBC::store();
    struct Case {
        int type, receiver, up;
    };
    const Case cases[] = {{13, -2, 3}, {16, 0, 3}, {5, -1, 3}, {16, 3, 3}};
    ibc.NIB = 4;
    ibc.IBC_REC.assign(4, IbcRec{});
    for (int i = 1; i <= 4; ++i) {
        ibc.IBC_REC(i).IBTYPE = cases[i - 1].type;
        ibc.IBC_REC(i).RECEIVER = cases[i - 1].receiver;
        ibc.IBC_REC(i).UP_POINT2 = cases[i - 1].up;
    }
    INTIAL_INLINE_ZSA();
    EXPECT_EQ(st.SA_Z_N8(1), 50.0); // type 5 is no storage connection
    EXPECT_EQ(st.SA_Z_N(1), 50.0f);
    for (int s : {2, 3}) {
        EXPECT_EQ(st.SA_Z_N8(s), c.Z_N8(3));
        EXPECT_EQ(st.SA_Z_N(s), static_cast<R4>(c.Z_N8(3)));
    }
}

// A structure's family: free flow HW = 100 + (Q / 100)^(2/3) every 100 cfs; submerged
// HW = TW + (Q / 400)^2 on curves for tailwaters 100.5 .. 104 every 0.5, every 40 cfs.
double free_head(double q) {
    return 100 + std::pow(q / 100, 2.0 / 3.0);
}
double submerged_head(double q, double tw) {
    return tw + (q / 400) * (q / 400);
}
void build_family(RcFamilyRecord& f) {
    constexpr int FREE = 21, CURVES = 8, POINTS = 51;
    f.W(RCF::W_NFREE) = FREE;
    for (int i = 1; i <= FREE; ++i) {
        f.R(RCF::R_FFLOW + i - 1) = static_cast<Real>(100.0 * (i - 1));
        f.R(RCF::R_FELEV + i - 1) = static_cast<Real>(free_head(100.0 * (i - 1)));
    }
    f.W(RCF::W_NCURVES) = CURVES;
    for (int j = 1; j <= CURVES; ++j) {
        const double tw = 100.5 + 0.5 * (j - 1);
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

TEST(InitialConditions, HeadwaterOfARatingCurveStructure) {
    unsteady_modules_reset();
    PAVO_IBC::reset();
    mod_tov_best_reset();
    constexpr int NODE = 5;
    MOD_KIRO::store().NODE_IB.assign(NODE, 0);
    MOD_KIRO::store().NODE_IB(NODE) = 1;
    PAVO_IBC::store().NIB = 1;
    PAVO_IBC::store().IBC_REC.assign(1, IbcRec{});
    PAVO_IBC::store().IBC_REC(1).CURVE = 1;
    MOD_DATA.RC_FAMILY_DATA.assign(1, RcFamilyRecord{});
    build_family(MOD_DATA.RC_FAMILY_DATA(1));
    MOD_TOV_BEST.cur.summary.assign(1, TovSummary{});
    struct Case {
        double flow, tw, expected;
    };
    const Case cases[] = {
        {800, 103, submerged_head(800, 103)},  // submerged above the free-flow head
        {400, 100.5, free_head(400)},          // free flow above the submerged head
        {500, 106, free_head(500)},            // tailwater above every curve: free flow
        {-800, 103, submerged_head(800, 103)}, // the flow's direction aside
    };
    for (const Case& c : cases) {
        NodeRecord node;
        node.flow = static_cast<Real>(c.flow);
        XS_HYD_STATE tail;
        tail.WSEL = static_cast<Real>(c.tw);
        Real hw = 0;
        UNSTEADY_DATA::ICOND_RTC(JobControl{}, NODE, node, tail, hw);
        EXPECT_NEAR(hw, c.expected, 2e-3) << c.flow << " " << c.tw;
        const TovSummary& t = MOD_TOV_BEST.cur.summary(1);
        EXPECT_EQ(t.hw_stage, hw);
        EXPECT_EQ(t.tw_stage, static_cast<Real>(c.tw));
        EXPECT_EQ(t.total_flow, static_cast<Real>(c.flow));
    }
    // dHW/dQ of the submerged curve at 800 cfs: 2 Q / 400^2 = 0.01.
    Real hw = 0;
    NodeRecord node;
    node.flow = 800;
    XS_HYD_STATE tail;
    tail.WSEL = 103;
    UNSTEADY_DATA::ICOND_RTC(JobControl{}, NODE, node, tail, hw);
    EXPECT_NEAR(MOD_TOV_BEST.cur.summary(1).value_4, 0.01, 0.001);
    MOD_DATA.RC_FAMILY_DATA.clear();
}

} // namespace
