// Weir flow over a crest: the weir equation, submergence and crest-type coefficients.
#include "runtime/units.hpp"
#include "section_fixture.hpp"
#include "shell/stop_capture.hpp"
#include "xsection/weir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace xs_test;

WeirRecord weir_with(double c) {
    WeirRecord w{};
    w.*WEIR_FIELD::COEF = Real(c);
    return w;
}

// A crest at elevation 5 from 0 to 100 between vertical ends; banks at 30 and 70, n changes
// in the overbanks at 15 and 85 that cut the crest into three stretches (the channel is not
// cut for a weir).
void flat_crest(XS_WORK& xs) {
    make_section(xs, {{0, 10}, {0, 5}, {100, 5}, {100, 10}}, 30, 70,
                 {{0, 0.03}, {15, 0.035}, {85, 0.03}});
    prepare(xs);
}

struct WeirRun {
    JobControl job;
    TailwaterRecord tail{};
    WeirResult wres{};
    WeirRun() {
        U_WEIR_O(wres);
        tail.WS = tail.EG = -100; // a tailwater far below the crest
    }
    void operator()(XS_WORK& xs, WeirRecord& w, Real E) { WEIR(job, E, xs, w, tail, wres); }
    Real R(int f) const { return wres.R(f); }
};

TEST(Weir, FlatCrestGivesCLHToTheThreeHalves) {
    Zeroed<XS_WORK> xs;
    flat_crest(*xs);
    WeirRecord w = weir_with(3.0);
    WeirRun run;
    run(*xs, w, 7);
    const double h = 2, q = 3.0 * 100 * std::pow(h, 1.5);
    EXPECT_NEAR(run.R(WR::Q), q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::Q_PART), 0.15 * q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::Q_PART + 1), 0.7 * q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::Q_PART + 2), 0.15 * q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::LENGTH), 100, 1e-4);
    EXPECT_NEAR(run.R(WR::LENGTH_HEAD), 200, 1e-3);
    EXPECT_NEAR(run.R(WR::HEAD_MEAN), 2, 1e-5);
    EXPECT_NEAR(run.R(WR::HEAD_MAX), 2, 1e-5);
    EXPECT_NEAR(run.R(WR::HEAD_EFF), 2, 1e-5);
    EXPECT_EQ(run.R(WR::SUBMERGENCE), 0);
    EXPECT_EQ(run.R(WR::STA_L), 0);
    EXPECT_EQ(run.R(WR::STA_R), 100);
    // The crest section is left as it was.
    EXPECT_FALSE(xs->BLOCK.IN_EFFECT);
}

TEST(Weir, TriangularCrestMatchesTheIntegralOfTheHead) {
    // A V-shaped crest, lowest (0) at 50, rising 1 in 5; the energy at 5 wets 25..75. Many n
    // stations cut the crest into stretches (banks left of the crest: all of them outside).
    Zeroed<XS_WORK> xs;
    std::vector<NSeg> n{{-1, 0.03}};
    for (int i = 0; i <= 18; ++i) n.push_back({25 + 50.0 * i / 18, 0.03});
    make_section(*xs, {{0, 10}, {50, 0}, {100, 10}}, -1, -1, n);
    prepare(*xs);
    WeirRecord w = weir_with(3.0);
    WeirRun run;
    run(*xs, w, 5);
    // Every stretch is integrated along its crest segment, so their sum is the integral
    // 2 C (5^1.5) 25 / 2.5 itself.
    const double integral = 2 * 3.0 * std::pow(5.0, 1.5) * 25 / 2.5;
    EXPECT_NEAR(run.R(WR::Q), integral, 1e-4 * integral);
    EXPECT_NEAR(run.R(WR::HEAD_MAX), 5, 0.3);
}

// The integral of C (E - z(x))^1.5 over a crest line, by a fine midpoint sum written here.
double crest_integral(const std::vector<Pt>& pts, double C, double E) {
    double q = 0;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const double x1 = pts[i].x, x2 = pts[i + 1].x;
        if (x2 <= x1) continue;
        const int n = 20000;
        for (int j = 0; j < n; ++j) {
            const double t = (j + 0.5) / n;
            const double z = pts[i].z + t * (pts[i + 1].z - pts[i].z);
            if (E > z) q += C * (x2 - x1) / n * std::pow(E - z, 1.5);
        }
    }
    return q;
}

// A crest whose slices are not split at its slope breaks (one n value, the banks outside the
// crest) still passes the flow of its whole wetted length: each crest segment inside a slice
// is integrated with its own head.
TEST(Weir, SlopedCrestsWithoutSlopeBreakSlicesMatchTheIntegralOfTheHead) {
    struct Case {
        const char* name;
        std::vector<Pt> pts;
        double E;
    };
    const std::vector<Case> cases = {
        {"V crest", {{0, 10}, {50, 0}, {100, 10}}, 5},
        {"V crest under a high energy", {{0, 10}, {50, 0}, {100, 10}}, 9.5},
        {"trapezoidal road crest", {{0, 12}, {40, 8}, {160, 8}, {200, 12}}, 9.66},
        {"uneven crest", {{0, 9}, {20, 6}, {35, 7.5}, {60, 5.2}, {90, 6.8}, {120, 9}}, 8},
    };
    for (const Case& c : cases) {
        Zeroed<XS_WORK> xs;
        make_section(*xs, c.pts, -1, -1, {{-1, 0.03}});
        prepare(*xs);
        WeirRecord w = weir_with(2.6);
        WeirRun run;
        run(*xs, w, Real(c.E));
        const double expected = crest_integral(c.pts, 2.6, c.E);
        EXPECT_GT(run.R(WR::Q), 0) << c.name;
        EXPECT_NEAR(run.R(WR::Q), expected, 0.01 * expected) << c.name;
        // The head sums measure each piece by its mean head.
        EXPECT_GT(run.R(WR::LENGTH), 0) << c.name;
        EXPECT_NEAR(run.R(WR::HEAD_MEAN), run.R(WR::LENGTH_HEAD) / run.R(WR::LENGTH), 1e-4)
            << c.name;
    }
}

// A level crest keeps the plain C L H^1.5, whatever crest points stand on it, and each part of
// it goes to the subsection of its slice.
TEST(Weir, LevelCrestWithInteriorPointsIsUnchanged) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 10}, {0, 5}, {20, 5}, {50, 5}, {80, 5}, {100, 5}, {100, 10}}, 30, 70,
                 {{0, 0.03}, {15, 0.035}, {85, 0.03}});
    prepare(*xs);
    WeirRecord w = weir_with(3.0);
    WeirRun run;
    run(*xs, w, 7);
    const Real h = 2;
    const Real q = Real(3.0) * Real(100) * std::pow(h, Real(1.5));
    EXPECT_NEAR(run.R(WR::Q), q, 1e-5 * q);
    EXPECT_NEAR(run.R(WR::Q_PART), 0.15 * q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::Q_PART + 1), 0.7 * q, 1e-4 * q);
    EXPECT_NEAR(run.R(WR::Q_PART + 2), 0.15 * q, 1e-4 * q);
    EXPECT_EQ(run.R(WR::HEAD_MAX), 2);
    EXPECT_EQ(run.R(WR::HEAD_MEAN), 2);
}

TEST(Weir, NoWaterOrNoHeadGivesNoFlow) {
    {
        // Energy at the crest: nothing wetted; the fields that follow keep their values.
        Zeroed<XS_WORK> xs;
        flat_crest(*xs);
        WeirRecord w = weir_with(3.0);
        WeirRun run;
        run(*xs, w, 5);
        EXPECT_EQ(run.R(WR::Q), 0);
        EXPECT_EQ(run.R(WR::LENGTH), 0);
        EXPECT_EQ(run.R(WR::SUBMERGENCE), UNSET);
    }
    {
        // A crest wholly above the energy: no head anywhere.
        Zeroed<XS_WORK> xs;
        make_section(*xs, {{0, 10}, {50, 6}, {100, 10}}, 0, 100, {{0, 0.03}});
        prepare(*xs);
        WeirRecord w = weir_with(3.0);
        WeirRun run;
        run(*xs, w, 5);
        EXPECT_EQ(run.R(WR::Q), 0);
        EXPECT_EQ(run.R(WR::LENGTH), 0);
    }
}

TEST(Weir, AStretchCentredOnTheLeftBankIsChannelFlow) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 10}, {0, 5}, {60, 5}, {60, 10}}, 30, 50, {{0, 0.03}});
    prepare(*xs);
    WeirRecord w = weir_with(3.0);
    WeirRun run;
    run(*xs, w, 7);
    EXPECT_EQ(run.R(WR::Q_PART), 0);
    EXPECT_GT(run.R(WR::Q_PART + 1), 0);
}

TEST(Weir, UndefinedCoefficientStopsTheRun) {
    Zeroed<XS_WORK> xs;
    flat_crest(*xs);
    for (double c : {0.0, 0.0009, 3.4e38}) {
        WeirRecord w = weir_with(c);
        WeirRun run;
        const std::vector<std::string> lines = shell_test::fatal_lines([&] { run(*xs, w, 7); });
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "COEFFICIENT FOR WEIR FLOW IS UNDEFINED --");
    }
}

TEST(Weir, LogLine) {
    Zeroed<XS_WORK> xs;
    flat_crest(*xs);
    WeirRecord w = weir_with(3.0);
    WeirRun run;
    const int unit = 73;
    rt::OpenOptions o;
    o.status = rt::OpenStatus::Scratch;
    ASSERT_EQ(rt::open_unit(unit, o), 0);
    run.job.i(JC::LOG_UNIT) = unit;
    run.job.i(JC::LOG_LEVEL) = 2;
    run.wres.R(WR::EG) = 7;
    run(*xs, w, 7);
    rt::rewind_unit(unit);
    std::string line;
    ASSERT_EQ(rt::read_record_text(unit, line), 0);
    EXPECT_EQ(line, "");
    ASSERT_EQ(rt::read_record_text(unit, line), 0);
    EXPECT_EQ(line, "                    << WEIR FLOW >>      W-EG =       7.00      Q-WEIR = "
                    "      848.5");
    rt::close_unit(unit, rt::CloseStatus::Delete);
}

// W_C_SUB at a crest 0 with head 1: the tailwater energy is the submergence ratio, the
// tailwater surface stays below the crest.
struct Sub {
    Real cs = -1, cx = -1, s = -1;
};
Sub submergence(WeirRecord& w, double ratio, double energy_ratio, double tail_ws = -1) {
    TailwaterRecord t{};
    t.WS = Real(tail_ws);
    t.EG = Real(energy_ratio);
    Sub out;
    W_C_SUB(w, t, 0, 1, Real(1 + 0 * ratio), out.cs, out.cx);
    out.s = t.SUBMERGENCE;
    return out;
}

TEST(WeirSubmergence, BroadCrestedTable) {
    struct Case {
        double s, cs;
    };
    for (const Case& c : {Case{0.5, 1}, Case{0.75, 1}, Case{0.76, 1}, Case{0.84, 0.985},
                          Case{0.91, 0.905}, Case{0.995, 0.35}, Case{1.0, 0}, Case{1.5, 0}}) {
        SCOPED_TRACE(c.s);
        WeirRecord w = weir_with(3);
        const Sub r = submergence(w, c.s, c.s);
        EXPECT_NEAR(r.cs, c.cs, 1e-6);
        EXPECT_EQ(r.cx, 1);
        EXPECT_NEAR(r.s, std::min(c.s, 1.0), 1e-6);
    }
}

TEST(WeirSubmergence, TailwaterSurfaceNearTheEnergyBlendsTheRatio) {
    // Tailwater surface at 0.98 of the head, energy at 0.9: the ratio moves toward 0.98 from
    // 0.95 on, and again from 0.97 on.
    WeirRecord w = weir_with(3);
    const Sub r = submergence(w, 0, 0.9, 0.98);
    const double s1 = 0.98 - (1 - 0.98) * (0.98 - 0.9) / 0.05;
    const double s2 = 0.98 - (1 - 0.98) * (0.98 - s1) / 0.03;
    EXPECT_NEAR(r.s, s2, 1e-6);
    // A tailwater at or above the energy drowns the crest.
    const Sub drowned = submergence(w, 0, 1.2, 1.1);
    EXPECT_EQ(drowned.cs, 0);
    EXPECT_EQ(drowned.s, 1);
}

TEST(WeirSubmergence, SpillwayRelationAndDesignHead) {
    WeirRecord w = weir_with(3);
    w.*WEIR_FIELD::SPILLWAY = true;
    struct Case {
        double d, cs;
    };
    // d = (E - tailwater energy)/H with E = 1 and H = 1.
    for (const Case& c : {Case{0.23, 0.9}, Case{0.34, 0.94}, Case{0.9, 1.0}, Case{0.069, 0.5}}) {
        SCOPED_TRACE(c.d);
        const Sub r = submergence(w, 0, 1 - c.d);
        EXPECT_NEAR(r.cs, c.cs, 1e-5);
        EXPECT_EQ(r.cx, 1); // no design head
    }
    // A tailwater at the energy: d = 0.0001, almost everything taken away.
    EXPECT_NEAR(submergence(w, 0, 1.0, 1.0).cs, (100 - (100 - 40 * 0.0001 / 0.052)) / 100, 1e-5);
    struct Head {
        double design, cx;
    };
    // H = 1 against the design head.
    for (const Head& c : {Head{1.0, 1.0}, Head{1 / 0.31, 0.88}, Head{1 / 1.7, 1.07},
                          Head{1 / 1.6, 1.07}, Head{0.005, 1.0}}) {
        SCOPED_TRACE(c.design);
        w.*WEIR_FIELD::DESIGN_HEAD = Real(c.design);
        EXPECT_NEAR(submergence(w, 0, 0).cx, c.cx, 1e-5);
    }
}

TEST(WeirSubmergence, SharpCrestedCoefficientsAreWrittenBack) {
    struct Case {
        const char* what;
        bool kc, rehbock;
        double cls, height;
        double c;
    };
    // H = 1 over the crest.
    const Case cases[] = {
        {"Kindsvater-Carter class 1", true, false, 1, 2, 5.35 * (0.602 + 0.075 * 0.5)},
        {"Kindsvater-Carter class 3", true, false, 3, 4, 5.35 * (0.597 + 0.045 * 0.25)},
        {"Kindsvater-Carter class 10", true, false, 10, 1, 5.35 * (0.588 - 0.0021)},
        {"Kindsvater-Carter other class", true, false, 12, 1, 5.35 * (0.587 - 0.0023)},
        {"Rehbock", false, true, 0, 2, 3.27 + 0.4 * 0.5},
        {"neither", false, false, 0, 2, 3.1},
        {"no crest height", true, false, 1, 0, 3.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeirRecord w = weir_with(3.1);
        w.*WEIR_FIELD::STATE = 1;
        w.w(WEIR_FIELD::KINDSVATER_CARTER) = c.kc ? -1 : 0;
        w.w(WEIR_FIELD::REHBOCK) = c.rehbock ? -1 : 0;
        w.*WEIR_FIELD::CONTRACTION_CLASS = Real(c.cls);
        w.*WEIR_FIELD::CREST_HEIGHT = Real(c.height);
        submergence(w, 0, 0);
        EXPECT_NEAR(w.*WEIR_FIELD::COEF, c.c, 1e-5);
    }
    struct Table {
        double s, cs;
    };
    WeirRecord w = weir_with(3);
    w.*WEIR_FIELD::STATE = 1;
    for (const Table& c :
         {Table{0.2, 1}, Table{0.3, 1}, Table{0.5, 0.95}, Table{0.55, 0.95 - 0.04 * 0.05 / 0.09},
          Table{0.987, 0.2}, Table{1, 0}}) {
        SCOPED_TRACE(c.s);
        EXPECT_NEAR(submergence(w, c.s, c.s).cs, c.cs, 1e-5);
    }
    // The integration exponent raises the factor.
    w.*WEIR_FIELD::EXPONENT = 2;
    EXPECT_NEAR(submergence(w, 0.5, 0.5).cs, 0.95 * 0.95, 1e-5);
}

TEST(Weir, SharpCrestedCoefficientOfOneCallIsSeenByTheNext) {
    Zeroed<XS_WORK> xs;
    flat_crest(*xs);
    WeirRecord w = weir_with(3.0);
    w.*WEIR_FIELD::STATE = 1;
    w.w(WEIR_FIELD::REHBOCK) = -1;
    w.*WEIR_FIELD::CREST_HEIGHT = 4;
    WeirRun run;
    run(*xs, w, 7);
    EXPECT_NEAR(w.*WEIR_FIELD::COEF, 3.27 + 0.4 * 0.5, 1e-5);
    EXPECT_NEAR(run.R(WR::Q), (3.27 + 0.2) * 100 * std::pow(2.0, 1.5), 0.05);
}

} // namespace
