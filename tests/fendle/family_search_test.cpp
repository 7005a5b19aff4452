// The family builders of the opening structures driven by closed-form stage-discharge
// relations instead of the steady solvers: the searches must find the flows at which the
// closed form reaches its targets, place the points by the rules of the free-flow curve, and
// leave families whose curves rise with the flow and do not cross.
#include "fendle/family_search.hpp"
#include "fendle/opening_families.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A structure whose upstream water surface rises as Z0 + (Q / K)^(2/3) in free flow, whose
// downstream section stands at ZD + (Q / KD)^(2/3), and which a tailwater TW holds at
// TW + (Q / KS)^(2/3) while that is higher. Flows above QP are high-flow answers (code 4).
struct ClosedForm {
    double Z0 = 100, K = 50, ZD = 95, KD = 80, KS = 200;
    double QP = 1e30;
    int evaluations = 0;
    double free_ws(double Q) const { return Z0 + std::pow(Q / K, 2.0 / 3.0); }
    double flow_at(double z) const { return K * std::pow(z - Z0, 1.5); }
    FamilyPoint eval(Real Q, Real TW, bool given) {
        ++evaluations;
        FamilyPoint p;
        p.Q = Q;
        double ws = free_ws(Q);
        if (given) ws = std::max(ws, TW + std::pow(Q / KS, 2.0 / 3.0));
        p.ws = Real(ws);
        p.eg = Real(ws + 0.05 * (ws - Z0));
        p.tw = Real(ZD + std::pow(Q / KD, 2.0 / 3.0));
        p.code = Q > QP ? 4 : 5;
        p.crest_value = p.eg;
        p.chord_value = p.ws;
        return p;
    }
};

FamilySearch search_on(ClosedForm& cf, FamilyKind kind) {
    FamilySearch s;
    s.kind = kind;
    s.eval = [&cf](Real Q, Real TW, bool given, bool) { return cf.eval(Q, TW, given); };
    return s;
}

std::unique_ptr<RcFamilyRecord> new_family() {
    return std::make_unique<RcFamilyRecord>();
}

// Elevation of submerged curve c at flow x (linear between its points).
double curve_at(RcFamilyRecord& f, int c, double x) {
    const int n = FAM::N(f, c);
    for (int i = 2; i <= n; ++i)
        if (x <= FAM::FLOW(f, c, i)) {
            const double x1 = FAM::FLOW(f, c, i - 1), x2 = FAM::FLOW(f, c, i);
            const double y1 = FAM::ELEV(f, c, i - 1), y2 = FAM::ELEV(f, c, i);
            return x2 == x1 ? y2 : y1 + (x - x1) / (x2 - x1) * (y2 - y1);
        }
    return FAM::ELEV(f, c, n);
}

void expect_free_curve_shape(RcFamilyRecord& f) {
    const int n = FAM::NFREE(f);
    ASSERT_GE(n, 5);
    EXPECT_EQ(FAM::FFLOW(f, 1), 0);
    for (int i = 2; i <= n; ++i) {
        EXPECT_GT(FAM::FFLOW(f, i), FAM::FFLOW(f, i - 1)) << "point " << i;
        EXPECT_GE(FAM::FELEV(f, i), FAM::FELEV(f, i - 1)) << "point " << i;
        EXPECT_LE(FAM::FTWLIM(f, i), FAM::FELEV(f, i)) << "point " << i;
    }
    const Real q5 = FAM::FFLOW(f, 5);
    EXPECT_NEAR(FAM::FFLOW(f, 2), 0.1 * q5, 1e-4 * q5);
    EXPECT_NEAR(FAM::FFLOW(f, 3), 0.25 * q5, 1e-4 * q5);
    EXPECT_NEAR(FAM::FFLOW(f, 4), 0.6 * q5, 1e-4 * q5);
}

void expect_submerged_shape(RcFamilyRecord& f, Real T) {
    const int nc = FAM::NCURVES(f);
    const int nfree = FAM::NFREE(f);
    for (int c = 1; c <= nc; ++c) {
        const int n = FAM::N(f, c);
        ASSERT_GE(n, 2) << "curve " << c;
        ASSERT_LE(n, RCF::CURVE_POINTS_MAX);
        if (c > 1) {
            EXPECT_GT(FAM::TW(f, c), FAM::TW(f, c - 1));
        }
        EXPECT_EQ(FAM::FLOW(f, c, 1), 0);
        for (int i = 2; i <= n; ++i) {
            EXPECT_GE(FAM::FLOW(f, c, i), FAM::FLOW(f, c, i - 1)) << "curve " << c << " " << i;
            EXPECT_GE(FAM::ELEV(f, c, i), FAM::ELEV(f, c, i - 1)) << "curve " << c << " " << i;
        }
        // The curve ends on the free-flow curve (within the reach tolerance) or at the top.
        const Real qe = FAM::FLOW(f, c, n), ze = FAM::ELEV(f, c, n);
        double zf = FAM::FELEV(f, nfree);
        for (int i = 2; i <= nfree; ++i)
            if (qe <= FAM::FFLOW(f, i)) {
                const double x1 = FAM::FFLOW(f, i - 1), x2 = FAM::FFLOW(f, i);
                zf = FAM::FELEV(f, i - 1) +
                     (qe - x1) / (x2 - x1) * (FAM::FELEV(f, i) - FAM::FELEV(f, i - 1));
                break;
            }
        EXPECT_TRUE(std::fabs(ze - zf) <= 0.06 || ze >= T - 0.01)
            << "curve " << c << " ends at " << qe << ", " << ze << " (free " << zf << ")";
        // A higher tailwater never gives a lower curve.
        if (c > 1) {
            const int nl = FAM::N(f, c - 1);
            const double qmax = std::min<double>(FAM::FLOW(f, c - 1, nl), qe);
            for (int i = 1; i <= nl; ++i) {
                const double x = FAM::FLOW(f, c - 1, i);
                if (x > qmax) break;
                EXPECT_GE(curve_at(f, c, x), FAM::ELEV(f, c - 1, i) - 1e-3)
                    << "curves " << c - 1 << " and " << c << " cross at " << x;
            }
        }
    }
}

TEST(FamilyPlacement, FractionsOfThePointCountAreTakenInFourByteReals) {
    // 0.7 as a 4-byte real lies just below 0.7: 0.7 x 20 falls below 14.
    EXPECT_EQ(frac_trunc(0.7f, 20), 13);
    EXPECT_EQ(frac_trunc(0.6f, 20), 12);
    EXPECT_EQ(frac_trunc(0.1f, 20), 2);
    EXPECT_EQ(frac_trunc(0.6f, 40), 24);
    EXPECT_EQ(frac_trunc(0.1f, 40), 4);
    for (int n = 10; n <= 110; n += 10) EXPECT_EQ(frac_trunc(0.7f, n), n * 7 / 10 - 1) << n;
    EXPECT_EQ(frac_trunc(0.7f, 7), 4);
}

TEST(FamilyPlacement, SubmergedFlowsAreSpreadFromZeroToTheEndFlow) {
    auto f = new_family();
    struct Case {
        Real P, E;
        int NP, n;
        std::vector<double> flows;
    };
    const std::vector<Case> cases = {
        {100,
         5,
         10,
         10,
         {0, 11.1111, 22.2222, 33.3333, 44.4444, 55.5556, 66.6667, 77.7778, 88.8889, 100}},
        {30, 5, 10, 10, {0, 5, 8.125, 11.25, 14.375, 17.5, 20.625, 23.75, 26.875, 30}},
        {5.4f, 5, 10, 2, {0, 5.4}},
    };
    for (const Case& c : cases) {
        SPREAD_FLOWS(*f, 1, c.NP, c.P, c.E);
        ASSERT_EQ(FAM::N(*f, 1), c.n);
        for (int i = 1; i <= c.n; ++i)
            EXPECT_NEAR(FAM::FLOW(*f, 1, i), c.flows[std::size_t(i - 1)], 1e-3) << c.P << " " << i;
    }
}

TEST(CulvertFamily, FindsTheTopAndTheWeirStartOfAClosedForm) {
    ClosedForm cf;
    FamilySearch s = search_on(cf, FamilyKind::CULVERT);
    CulvertFamilyInputs in;
    in.free.NF = 20;
    in.free.T = 110;
    in.free.A = 20;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.crest = 106;
    in.top_vlo = 100.01f;
    in.sub = SubmergedInputs{6, 12, 110, UNSET, 95, 96};
    auto f = new_family();
    HCF_LIM(s, in, *f);

    // The maximum flow: within the flow tolerance, or its water surface within the elevation
    // tolerance of the top.
    const double qmax = cf.flow_at(110);
    const double qtop = s.top.QBEST;
    EXPECT_TRUE(std::fabs(1 - qtop / qmax) <= 0.011 || std::fabs(cf.free_ws(qtop) - 110) <= 0.5)
        << qtop << " vs " << qmax;
    // The weir start: the energy reaches the crest (energy = 1.05 x head above the invert).
    const double qcrest = cf.flow_at(100 + 6 / 1.05);
    const double qw = s.crest.QBEST;
    EXPECT_TRUE(std::fabs(1 - qw / qcrest) <= 0.011 ||
                std::fabs(cf.free_ws(qw) + 0.05 * (cf.free_ws(qw) - 100) - 106) <= 0.5)
        << qw << " vs " << qcrest;
    // The weir point is point 13 of 20; the points below it rise linearly.
    EXPECT_EQ(FAM::FFLOW(*f, 13), s.crest.QBEST);
    for (int k = 5; k <= 12; ++k)
        EXPECT_NEAR(FAM::FFLOW(*f, k), qw * (k - 3) / 10.0, 1e-3 * qw) << k;
    expect_free_curve_shape(*f);
    // Each computed point lies on the closed form.
    for (int i = 2; i < FAM::NFREE(*f); ++i)
        EXPECT_NEAR(FAM::FELEV(*f, i), cf.free_ws(FAM::FFLOW(*f, i)), 2e-3) << i;
    // The curve ends at the point that reaches the top, or at the top itself.
    EXPECT_GE(FAM::FELEV(*f, FAM::NFREE(*f)), 110 - 1e-4);

    submerged_family(s, in.sub, *f);
    EXPECT_EQ(FAM::NCURVES(*f), 6);
    expect_submerged_shape(*f, 110);
}

TEST(CulvertFamily, WithoutRoadWeirTheFlowsRiseLinearlyToTheMaximum) {
    ClosedForm cf;
    FamilySearch s = search_on(cf, FamilyKind::CULVERT);
    CulvertFamilyInputs in;
    in.free.NF = 10;
    in.free.T = 108;
    in.free.A = 30;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.crest = UNSET;
    in.top_vlo = 100.01f;
    auto f = new_family();
    HCF_LIM(s, in, *f);
    EXPECT_TRUE(s.crest.DONE);
    const double qmax = s.top.QBEST;
    for (int k = 5; k <= 9; ++k) EXPECT_NEAR(FAM::FFLOW(*f, k), qmax * (k - 3) / 7.0, 1e-3 * qmax);
    expect_free_curve_shape(*f);
}

TEST(CulvertFamily, TailwaterLimitSearchFindsTheHighestFreeTailwater) {
    for (const double limit : {103.37, 101.02, 104.9}) {
        FamilySearch s;
        s.kind = FamilyKind::CULVERT;
        s.eval = [limit](Real Q, Real TW, bool, bool) {
            FamilyPoint p;
            p.Q = Q;
            p.ws = Real(TW <= limit ? 105.0 : 105.0 + (TW - limit) + 0.05);
            return p;
        };
        const Real r = HCF_TW2(s, 100, 105, 105, 100, 104);
        EXPECT_LE(r, limit + 1e-4);
        EXPECT_GE(r, limit - 0.021);
        EXPECT_LE(s.evaluations, 20);
    }
}

TEST(BridgeFamily, PressureOnlyPlacesThePressurePointAtThirteenOfTwenty) {
    ClosedForm cf;
    cf.QP = cf.flow_at(105);
    FamilySearch s = search_on(cf, FamilyKind::BRIDGE);
    BridgeFamilyInputs in;
    in.free.NF = 20;
    in.free.T = 110;
    in.free.A = 20;
    in.free.A_CREST = 20;
    in.free.A_CHORD = 15;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.crest = 111; // above the top: no weir flow
    in.chord = 105;
    in.top_vlo = 100.01f;
    in.sub = SubmergedInputs{5, 15, 110, UNSET, 95, 96};
    auto f = new_family();
    HBF_LIM(s, in, *f);
    const double K = s.chord.QBEST;
    EXPECT_NEAR(K / cf.flow_at(105), 1.0, 0.02);
    EXPECT_EQ(FAM::FFLOW(*f, 13), Real(K));
    // Linear up to the pressure point, geometric above it.
    for (int k = 5; k <= 12; ++k) EXPECT_NEAR(FAM::FFLOW(*f, k), K * (k - 3) / 10.0, 1e-3 * K);
    const double r = FAM::FFLOW(*f, 15) / FAM::FFLOW(*f, 14);
    for (int k = 15; k <= 19; ++k)
        EXPECT_NEAR(FAM::FFLOW(*f, k) / FAM::FFLOW(*f, k - 1), r, 1e-3 * r) << k;
    expect_free_curve_shape(*f);
    submerged_family(s, in.sub, *f);
    expect_submerged_shape(*f, 110);
}

TEST(BridgeFamily, PressureThenWeirPlacesWeirAndPressurePoints) {
    struct Case {
        int N, w, p;
    };
    for (const Case c : {Case{20, 12, 9}, Case{40, 24, 20}}) {
        ClosedForm cf;
        cf.QP = cf.flow_at(104);
        FamilySearch s = search_on(cf, FamilyKind::BRIDGE);
        BridgeFamilyInputs in;
        in.free.NF = c.N;
        in.free.T = 110;
        in.free.A = 20;
        in.free.A_CREST = 20;
        in.free.A_CHORD = 15;
        in.free.P1_ELEV = 100;
        in.free.P1_TW = 95;
        in.crest = 107;
        in.chord = 104;
        in.top_vlo = 100.01f;
        auto f = new_family();
        HBF_LIM(s, in, *f);
        ASSERT_LT(s.chord.QBEST, s.crest.QBEST);
        EXPECT_EQ(FAM::FFLOW(*f, c.w), s.crest.QBEST) << c.N;
        EXPECT_EQ(FAM::FFLOW(*f, c.p), s.chord.QBEST) << c.N;
        expect_free_curve_shape(*f);
    }
}

TEST(BridgeFamily, HighFlowTransitionIsBracketedOnEverySubmergedCurve) {
    ClosedForm cf;
    cf.QP = cf.flow_at(104.5);
    FamilySearch s = search_on(cf, FamilyKind::BRIDGE);
    BridgeFamilyInputs in;
    in.free.NF = 20;
    in.free.T = 110;
    in.free.A = 20;
    in.free.A_CREST = 20;
    in.free.A_CHORD = 15;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.crest = 111;
    in.chord = 104.5f;
    in.top_vlo = 100.01f;
    in.sub = SubmergedInputs{4, 20, 110, UNSET, 95, 96};
    auto f = new_family();
    HBF_LIM(s, in, *f);
    submerged_family(s, in.sub, *f);
    int flagged = 0;
    for (int c = 1; c <= FAM::NCURVES(*f); ++c) {
        if (!FAM::CFLAG(*f, c)) continue;
        ++flagged;
        const int j = FAM::IMARK(*f, c);
        ASSERT_GE(j, 2);
        EXPECT_TRUE(high_flow_code(FAM::CODE(*f, c, j))) << c;
        EXPECT_FALSE(high_flow_code(FAM::CODE(*f, c, j - 1))) << c;
        // The bracket around the jump is narrow.
        EXPECT_LE(FAM::FLOW(*f, c, j) - FAM::FLOW(*f, c, j - 1), 0.01 * FAM::FLOW(*f, c, j)) << c;
    }
    EXPECT_GT(flagged, 0);
    expect_submerged_shape(*f, 110);
}

TEST(OpeningFamily, BuildsAConsistentFamilyWithALinearWeirSpread) {
    ClosedForm cf;
    FamilySearch s = search_on(cf, FamilyKind::OPENINGS);
    OpeningFamilyInputs in;
    in.free.NF = 20;
    in.free.T = 110;
    in.free.A = 20;
    in.free.A_CREST = 20;
    in.free.P1_ELEV = 100;
    in.free.P1_TW = 95;
    in.NC = 6;
    in.NP = 12;
    in.Zb = 100;
    in.Zd = 95;
    in.crest = 106;
    auto f = new_family();
    HMOF_LIM(s, in, *f);
    const int m = 13;
    const double Qb = s.crest.QBEST, Qa = s.top.QBEST;
    ASSERT_LT(Qb, Qa);
    EXPECT_EQ(FAM::FFLOW(*f, m), Real(Qb));
    for (int j = 1; j <= 20 - m - 1; ++j)
        EXPECT_NEAR(FAM::FFLOW(*f, m + j), Qb + j / 7.0 * (Qa - Qb), 1e-3 * Qa) << j;
    expect_free_curve_shape(*f);
    HMOS_LIM(s, in, *f);
    expect_submerged_shape(*f, 110);
}

TEST(CulvertFamily, AStructureThatNeverAnswersStopsTheRunNamingIt) {
    FamilySearch s;
    s.kind = FamilyKind::CULVERT;
    s.name = "the structure at river station 2500";
    s.eval = [](Real Q, Real, bool, bool) {
        FamilyPoint p;
        p.Q = Q;
        return p; // every elevation unset
    };
    CulvertFamilyInputs in;
    in.free.NF = 10;
    in.free.T = 110;
    in.free.A = 30;
    in.crest = UNSET;
    auto f = new_family();
    const auto lines = shell_test::fatal_lines([&] { HCF_LIM(s, in, *f); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "The rating curves of the structure at river station 2500");
    EXPECT_NE(lines[1].find("no upstream water surface near the top"), std::string::npos);
    // The searches gave up after a bounded number of evaluations.
    EXPECT_LT(s.evaluations, 100);
}

} // namespace
