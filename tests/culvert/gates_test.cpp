// Gate flow against the gate equations written out in the test: free flow, submerged orifice
// flow, weir flow over the sill and the blends between them, the stage that passes a flow, the
// sharing among groups, and the gate rating curves in both directions.
#include "culvert/gates.hpp"
#include "shell/model/mod_data.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

using namespace culvert_test;

namespace {

constexpr double ROOT_2G = 8.021727;

// A sluice gate: TE = 0, BE = 1, HE = 0.5, so free flow is C W B sqrt(2g H).
GateData sluice(double sill = 100, double opening = 2, double width = 5, int gates = 2) {
    GateData g;
    g.sill = Real(sill);
    g.opening = Real(opening);
    g.width = Real(width);
    g.coef = Real(0.6);
    g.orifice = Real(0.8);
    g.te = 0;
    g.be = 1;
    g.he = Real(0.5);
    g.weir_coef = Real(2.6);
    g.n_gates = gates;
    g.active = true;
    g.name = "SLUICE";
    return g;
}

double flow(GateData g, double zu, double tw, GateEntry* out = nullptr) {
    GateEntry e{};
    Real stage = Real(zu), q = 0;
    bool control = true;
    WI_GATE2(true, stage, q, Real(zu), Real(tw), Real(tw), g, e, control);
    if (out) *out = e;
    return q;
}

} // namespace

TEST(Gates, FreeOrificeAndWeirFlowFollowTheirEquations) {
    reset_culvert();
    const double W = 5, B = 2, n = 2;
    // Free gate flow: H = 10, no tailwater above the sill.
    EXPECT_NEAR(flow(sluice(), 110, 99), n * ROOT_2G * 0.6 * W * B * std::sqrt(10.0), 1e-3);
    // Submerged orifice flow: submergence 0.9.
    GateEntry e{};
    EXPECT_NEAR(flow(sluice(), 110, 109, &e), n * 0.8 * W * B * std::sqrt(64.4 * 1), 1e-3);
    EXPECT_NEAR(e.SUBMERGENCE, 0.9, 1e-5);
    // Weir flow over the sill: a head below the opening, broad-crested and free.
    EXPECT_NEAR(flow(sluice(), 101.5, 99, &e), n * 2.6 * W * std::pow(1.5, 1.5), 1e-3);
    EXPECT_EQ(e.WEIR_COEF, Real(2.6));
    EXPECT_TRUE(bool(e.FREE));
    // A centre head: V = H - B/2.
    GateData c = sluice();
    c.centre_head = true;
    EXPECT_NEAR(flow(c, 110, 99), n * ROOT_2G * 0.6 * W * B * std::sqrt(9.0), 1e-3);
}

TEST(Gates, RegimesBlendContinuously) {
    reset_culvert();
    const double W = 5, B = 2, n = 2, zu = 110, H = 10;
    // Submergence 0.7: the free equation on the head across the gate (U = 3^HE) blended with the
    // orifice between 0.67 and 0.8.
    const double tw = 100 + 0.7 * H;
    const double qf = std::sqrt(3.0) * ROOT_2G * 0.6 * W * B * std::sqrt(zu - tw);
    const double qs = 0.8 * W * B * std::sqrt(64.4 * (zu - tw));
    const double blend = qf + (qs - qf) * (0.7 - 0.67) / (0.8 - 0.67);
    GateEntry e{};
    EXPECT_NEAR(flow(sluice(), zu, tw, &e), n * blend, 1e-3);
    EXPECT_TRUE(bool(e.SUBMERGED));
    // H/B = 1.1: weir flow and free gate flow blended between 1.0 and 1.25.
    const double h = 1.1 * B;
    const double qw = 2.6 * W * std::pow(h, 1.5), qg = ROOT_2G * 0.6 * W * B * std::sqrt(h);
    EXPECT_NEAR(flow(sluice(), 100 + h, 99), n * (qw + (qg - qw) * (1.1 - 1.0) / 0.25), 1e-3);
    // At the ends of the blends each side alone.
    EXPECT_NEAR(flow(sluice(), 100 + 1.25 * B + 1e-4, 99),
                n * ROOT_2G * 0.6 * W * B * std::sqrt(1.25 * B + 1e-4), 2e-3);
    EXPECT_NEAR(flow(sluice(), 100 + 0.999 * B, 99), n * 2.6 * W * std::pow(0.999 * B, 1.5), 2e-3);
}

TEST(Gates, StageModeInvertsFlowMode) {
    reset_culvert();
    for (double zu : {104.0, 108.0, 115.0}) {
        GateData g = sluice();
        const double q = flow(g, zu, 99);
        GateEntry e{};
        Real stage = 0, qq = Real(q);
        bool control = true;
        WI_GATE2(false, stage, qq, 0, 99, 99, g, e, control);
        EXPECT_NEAR(stage, zu, 1e-3 * zu) << zu;
        EXPECT_FALSE(control);
    }
    // Submerged: the orifice equation for the head across the gate.
    GateData g = sluice();
    GateEntry e{};
    Real stage = 0, q = 200;
    bool control = true;
    WI_GATE2(false, stage, q, 0, 108, 108, g, e, control);
    const double r = 100 / (0.8 * 5 * 2);
    EXPECT_NEAR(stage, 108 + r * r / 64.4, 1e-3);
    EXPECT_TRUE(bool(e.SUBMERGED));
    // A gate whose equation has no head exponent cannot give a stage: the data are refused.
    g.he = 0;
    EXPECT_FALSE(shell_test::fatal_lines([&] {
                     WI_GATE2(false, stage, q, 0, 99, 99, g, e, control);
                 }).empty());
}

TEST(Gates, GroupsShareTheFlowAndTheStageIsTheHighest) {
    reset_culvert();
    Fix1<GateData, 3> gates{};
    gates(1) = sluice(100, 2);
    gates(2) = sluice(102, 1);
    gates(3) = sluice(100, 2);
    gates(3).active = false;
    Fix1<GateEntry, 3> out{};
    Real stage = 0, total = 300;
    int flowing = 0;
    bool control = true;
    MSG_FLAGS f{};
    WI_GATE(JobControl{}, 3, Span1<GateData>(gates), Span1<GateEntry>(out), 0, 99, 99, false, stage,
            total, flowing, control, f);
    EXPECT_NEAR(out(1).Q, 150, 1e-4);
    EXPECT_NEAR(out(2).Q, 150, 1e-4);
    EXPECT_EQ(out(3).Q, Real(0));
    EXPECT_FALSE(control);
    // Each group at the common stage passes at most its share; the lower sill passes more.
    const double q1 = flow(gates(1), stage, 99), q2 = flow(gates(2), stage, 99);
    EXPECT_NEAR(std::min(q1, q2), 150, 0.2);
    EXPECT_GE(std::max(q1, q2), 150);
    // Flow mode at that stage: a stage at or below every sill passes nothing.
    Real low = 99;
    WI_GATE(JobControl{}, 3, Span1<GateData>(gates), Span1<GateEntry>(out), 99, 99, 99, true, low,
            total, flowing, control, f);
    EXPECT_EQ(total, Real(0));
    EXPECT_EQ(flowing, 0);
}

TEST(Gates, RatingCurvesGiveFlowAndStage) {
    reset_culvert();
    MOD_DATA.GATE_RC_DATA.resize(1);
    GateRcRecord& rc = MOD_DATA.GATE_RC_DATA(1);
    rc.NA = 3;
    rc.NB = 2;
    rc.A.resize(3);
    rc.B.resize(2);
    rc.TBL.resize(3, 2);
    const double elev[] = {100, 102, 104}, open[] = {1, 2};
    for (int i = 1; i <= 3; ++i) rc.A(i) = Real(elev[i - 1]);
    for (int j = 1; j <= 2; ++j) rc.B(j) = Real(open[j - 1]);
    // Flow per gate: 10 (E - 100) per foot of opening.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) rc.TBL(i, j) = Real(10 * (elev[i - 1] - 100) * open[j - 1]);
    GateData g = sluice(99, 1.5, 5, 2);
    g.rating = true;
    g.curve = 1;
    Real q = 0, dz = 0, dopen = 0;
    GATE_RC_GET_FLOW(JobControl{}, 103, g, q, dz, dopen);
    EXPECT_NEAR(q, 10 * 3 * 1.5, 1e-4);
    EXPECT_NEAR(dz, 15, 1e-4);
    EXPECT_NEAR(dopen, 30, 1e-4);
    GATE_RC_GET_FLOW(JobControl{}, Real(99.5), g, q, dz, dopen);
    EXPECT_EQ(q, Real(0)); // below the first tabulated elevation
    Real stage = 0;
    bool control = true;
    GATE_RC_GET_WSEL(JobControl{}, 45, g, stage, control);
    EXPECT_NEAR(stage, 103, 1e-4);
    EXPECT_TRUE(control);
    GATE_RC_GET_WSEL(JobControl{}, 3, g, stage, control);
    EXPECT_NEAR(stage, 100.2, 1e-4);
    EXPECT_FALSE(control); // below sill + opening
    // Through the group loop: flow times the number of gates.
    Fix1<GateData, 1> gates{};
    gates(1) = g;
    Fix1<GateEntry, 1> out{};
    Real s = 103, total = 0;
    int flowing = 0;
    MSG_FLAGS f{};
    WI_GATE(JobControl{}, 1, Span1<GateData>(gates), Span1<GateEntry>(out), 103, 99, 99, true, s,
            total, flowing, control, f);
    EXPECT_NEAR(total, 2 * 45, 1e-3);
    EXPECT_NEAR(out(1).DQ_DZ, 2 * 15, 1e-3);
    MOD_DATA.GATE_RC_DATA.resize(0);
}
