// Critical depth: closed forms of prismatic sections, several minima, the range extensions, the
// shortcuts (parabolic search, table of earlier answers) and the search's own steps.
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "section_fixture.hpp"
#include "shell/model/result_records.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/critical_shortcuts.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace xs_test;

constexpr double G = 32.2;

// Root of f on [a, b] by bisection (f(a) and f(b) of opposite sign).
double bisect(const std::function<double(double)>& f, double a, double b) {
    double fa = f(a);
    for (int i = 0; i < 200; ++i) {
        const double m = 0.5 * (a + b);
        const double fm = f(m);
        if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return 0.5 * (a + b);
}

CritOptions options(bool parabolic) {
    CritOptions o;
    o.TOL = Real(0.01);
    o.PARABOLIC = parabolic;
    o.PARABOLIC_LIMIT = 40;
    return o;
}

// One critical-depth computation from a fresh start.
struct Crit {
    JobControl job;
    CritResult crit;
    MSG_FLAGS flags{};
    Zeroed<XS_RESULT> res;
    Crit() {
        MOD_CRIT::store.reset();
        U_CRIT_O(crit);
        crit.LAST_WS = crit.LAST_Q = 0;
        F_RESET(flags);
    }
    void run(XS_WORK& xs, Real q, CritOptions o) { CRITWS(job, q, o, xs, crit, *res, flags); }
};

Real energy(XS_WORK& xs, Real ws, Real q) {
    Zeroed<XS_RESULT> r;
    XS_COMP c;
    U_XS_C(c);
    HYDPAR(ws, q, xs, c, *r);
    return r->S.EG;
}

struct Prismatic {
    const char* name;
    std::vector<Pt> pts;
    double lb, rb;
    double q;
    std::function<double()> yc; // critical depth above the bottom (at elevation 0)
};

std::vector<Prismatic> prismatic_sections() {
    std::vector<Prismatic> v;
    // Rectangle 20 wide: yc = (q^2/g)^(1/3).
    v.push_back({"rectangle", {{0, 12}, {0, 0}, {20, 0}, {20, 12}}, 0, 20, 500, [] {
                     const double q = 500.0 / 20;
                     return std::cbrt(q * q / G);
                 }});
    // Triangle with side slope 5: yc = (2 Q^2 / (g m^2))^(1/5).
    v.push_back({"triangle", {{-50, 10}, {0, 0}, {50, 10}}, -50, 50, 300, [] {
                     return std::pow(2 * 300.0 * 300.0 / (G * 25), 0.2);
                 }});
    // Trapezoid, bottom 10, side slope 2: Q^2 T = g A^3 solved here.
    v.push_back({"trapezoid", {{-20, 10}, {0, 0}, {10, 0}, {30, 10}}, -20, 30, 400, [] {
                     return bisect(
                         [](double y) {
                             const double a = (10 + 2 * y) * y, t = 10 + 4 * y;
                             return 400.0 * 400.0 * t - G * a * a * a;
                         },
                         0.01, 10);
                 }});
    return v;
}

TEST(CriticalDepth, PrismaticSectionsMatchTheirClosedForms) {
    for (const Prismatic& p : prismatic_sections()) {
        for (bool parabolic : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (parabolic ? " parabolic" : " slices"));
            Zeroed<XS_WORK> xs;
            make_section(*xs, p.pts, p.lb, p.rb, {{p.pts.front().x, 0.03}});
            prepare(*xs);
            Crit c;
            c.run(*xs, Real(p.q), options(parabolic));
            const double yc = p.yc();
            EXPECT_NEAR(c.crit.WS, yc, 0.02);
            EXPECT_EQ(bool(c.crit.PARABOLIC), parabolic);
            EXPECT_TRUE(c.crit.CONVERGED);
            EXPECT_TRUE(c.crit.KNOWN);
            EXPECT_FALSE(c.crit.MULTIPLE);
            EXPECT_EQ(c.crit.MIN_COUNT, 1);
            EXPECT_EQ(c.crit.WS_LIST(1), c.crit.WS);
            EXPECT_EQ(c.crit.WS_LIST(2), UNSET);
            EXPECT_NEAR(c.crit.DEPTH, c.crit.WS - xs->ELEV.LOWEST(1), 1e-4);
            EXPECT_EQ(c.crit.LAST_WS, c.crit.WS);
            EXPECT_EQ(c.crit.LAST_Q, Real(p.q));
            // The result holds the section at the answer, where the Froude number is 1.
            EXPECT_EQ(c.res->S.WSEL, c.crit.WS);
            EXPECT_NEAR(c.res->S.FROUDE, 1.0, 0.02);
            EXPECT_EQ(c.crit.EG, c.res->S.EG);
            // The answer is the lowest point of the energy curve.
            EXPECT_GT(energy(*xs, c.crit.WS - Real(0.05), Real(p.q)), c.crit.EG);
            EXPECT_GT(energy(*xs, c.crit.WS + Real(0.05), Real(p.q)), c.crit.EG);
            EXPECT_EQ(c.flags, MSG_FLAGS{});
        }
    }
}

// A log unit on a scratch file and the lines written to it.
struct Log {
    static constexpr int UNIT = 72;
    Log(JobControl& job, int level) {
        rt::OpenOptions o;
        o.status = rt::OpenStatus::Scratch;
        EXPECT_EQ(rt::open_unit(UNIT, o), 0);
        job.i(JC::LOG_UNIT) = UNIT;
        job.i(JC::LOG_LEVEL) = level;
    }
    ~Log() { rt::close_unit(UNIT, rt::CloseStatus::Delete); }
    std::vector<std::string> lines() const {
        rt::rewind_unit(UNIT);
        std::vector<std::string> out;
        std::string line;
        while (rt::read_record_text(UNIT, line) == 0) out.push_back(line);
        return out;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
};

// A narrow slot (2 wide, 3 deep) in a floodplain 200 wide: the energy curve has a minimum in
// the slot and a lower one just above the floodplain. Banks at the ends: one subsection.
void slot_in_floodplain(XS_WORK& xs) {
    make_section(xs, {{-100, 6}, {-100, 3}, {0, 3}, {0, 0}, {2, 0}, {2, 3}, {102, 3}, {102, 6}},
                 -100, 102, {{-100, 0.03}});
    prepare(xs);
}
constexpr double SLOT_Q = 47.6;
double slot_critical() {
    const double q = SLOT_Q / 2;
    return std::cbrt(q * q / G);
}
double floodplain_critical() {
    // Above the floodplain A = 6 + 202 (y - 3), T = 202.
    const double a = std::cbrt(SLOT_Q * SLOT_Q * 202 / G);
    return 3 + (a - 6) / 202;
}

TEST(CriticalDepth, TwoMinimaTheLowerOneOrAtAnOpeningTheLowerEnergy) {
    struct Case {
        bool opening;
        std::function<double()> answer;
        int note;
    };
    const Case cases[] = {{false, slot_critical, 2}, {true, floodplain_critical, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening ? "next to an opening" : "plain section");
        Zeroed<XS_WORK> xs;
        slot_in_floodplain(*xs);
        xs->NEXT_TO_OPENING = c.opening;
        Crit r;
        r.run(*xs, Real(SLOT_Q), options(false));
        EXPECT_NEAR(r.crit.WS, c.answer(), 0.02);
        EXPECT_TRUE(r.crit.MULTIPLE);
        ASSERT_EQ(r.crit.MIN_COUNT, 2);
        EXPECT_NEAR(r.crit.WS_LIST(1), slot_critical(), 0.02);
        EXPECT_NEAR(r.crit.WS_LIST(2), floodplain_critical(), 0.02);
        EXPECT_LT(r.crit.EG_LIST(2), r.crit.EG_LIST(1));
        // The parabolic fields hold the minimum of lowest energy.
        EXPECT_EQ(r.crit.PAR_WS, r.crit.WS_LIST(2));
        EXPECT_TRUE(flag_is_on(r.flags.note(c.note)));
        EXPECT_FALSE(flag_is_on(r.flags.note(c.note == 2 ? 36 : 2)));
        EXPECT_FALSE(flag_is_on(r.flags.warning(12)));
        EXPECT_EQ(r.res->S.WSEL, r.crit.WS);
    }
}

// A rectangular channel 20 wide with a floodplain 200 wide behind a levee 6 high: the energy
// curve has the channel's minimum and a second one just above the levee top, which goes away
// once the levee is moved off it.
void leveed_channel(XS_WORK& xs) {
    make_section(xs, {{0, 10}, {0, 0}, {20, 0}, {20, 5}, {220, 5}, {220, 10}}, 0, 20, {{0, 0.03}});
    xs.LEVEE.R_STA = 25;
    xs.LEVEE.R_ELEV_IN = 6;
    xs.LEVEE.R_DEFINED = true;
    prepare(xs);
}

TEST(CriticalDepth, LeveeSectionListsTheMinimumAtTheLeveeTopButChoosesTheChannel) {
    for (bool opening : {false, true}) {
        SCOPED_TRACE(opening);
        Zeroed<XS_WORK> xs;
        leveed_channel(*xs);
        ASSERT_FALSE(xs->SIMPLE);
        xs->NEXT_TO_OPENING = opening;
        Crit r;
        r.run(*xs, 600, options(false));
        const double yc = std::cbrt(30.0 * 30.0 / G);
        EXPECT_NEAR(r.crit.WS, yc, 0.02);
        ASSERT_EQ(r.crit.MIN_COUNT, 2);
        EXPECT_NEAR(r.crit.WS_LIST(2), 6.0, 0.05);
        EXPECT_FALSE(r.crit.BREAK_MIN(1));
        EXPECT_TRUE(r.crit.BREAK_MIN(2));
        EXPECT_TRUE(flag_is_on(r.flags.note(opening ? 36 : 2)));
        // The levee of the caller's section is as it was.
        EXPECT_EQ(xs->LEVEE.R_ELEV_IN, 6);
        EXPECT_EQ(xs->LEVEE.R_ELEV, 6);
    }
}

TEST(CriticalDepth, AnswerAtTheTopExtendsTheRangeThenGivesUp) {
    // Walls 1 high and a flow whose critical depth lies far above: the range is extended.
    {
        Zeroed<XS_WORK> xs;
        make_section(*xs, {{0, 1}, {0, 0}, {20, 0}, {20, 1}}, 0, 20, {{0, 0.03}});
        prepare(*xs);
        Crit r;
        r.run(*xs, 2000, options(false));
        EXPECT_NEAR(r.crit.WS, std::cbrt(100.0 * 100.0 / G), 0.02);
        EXPECT_TRUE(flag_is_on(r.flags.warning(13)));
        EXPECT_FALSE(flag_is_on(r.flags.error(1)));
        EXPECT_FALSE(flag_is_on(r.flags.warning(12)));
    }
    // No conveyance at all (n of 0): no energy anywhere, so every pass ends at the top; after
    // five extensions the search gives up.
    {
        Zeroed<XS_WORK> xs;
        make_section(*xs, {{0, 2}, {0, 0}, {20, 0}, {20, 2}}, 0, 20, {{0, 0}});
        prepare(*xs);
        Crit r;
        Log log(r.job, 5);
        r.run(*xs, 50, options(false));
        EXPECT_TRUE(flag_is_on(r.flags.warning(13)));
        EXPECT_TRUE(flag_is_on(r.flags.error(1)));
        EXPECT_TRUE(flag_is_on(r.flags.warning(12)));
        EXPECT_EQ(log.count("SLICE     WSEL"), 6); // the first pass and five extensions
    }
}

TEST(CriticalDepth, SmallFlowNarrowsTheRangeToTheBottom) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 20}, {0, 0}, {20, 0}, {20, 20}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    Crit r;
    Log log(r.job, 5);
    r.run(*xs, Real(0.5), options(false));
    EXPECT_NEAR(r.crit.WS, std::cbrt(0.025 * 0.025 / G), 0.01);
    EXPECT_EQ(log.count("SLICE     WSEL"), 2);
    EXPECT_TRUE(r.crit.CONVERGED);
}

TEST(CriticalDepth, KnownAnswerIsOnlyEvaluated) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 12}, {0, 0}, {20, 0}, {20, 12}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    for (Real stored : {Real(5), xs->ELEV.WET_LOW_A(1)}) {
        Crit r;
        r.flags.warning(3) = FLAG_ON;
        const MSG_FLAGS before = r.flags;
        r.crit.KNOWN = true;
        r.crit.WS = stored;
        r.crit.MIN_COUNT = 1;
        r.run(*xs, 500, options(true));
        // A stored answer on the lowest wetted elevation is taken 0.01 higher.
        const Real expect = stored == xs->ELEV.WET_LOW_A(1) ? stored + Real(0.01) : stored;
        EXPECT_EQ(r.crit.WS, expect);
        EXPECT_EQ(r.res->S.WSEL, expect);
        EXPECT_EQ(r.crit.EG, r.res->S.EG);
        EXPECT_EQ(r.crit.WS_LIST(1), expect);
        EXPECT_EQ(r.flags, before);
    }
}

TEST(CriticalDepth, ParabolicAnswerWithAHighVelocityHeadIsNotTaken) {
    // Critical depth 28 (velocity head 14) and 32 (16) in a slot 2 wide.
    for (double yc : {28.0, 32.0}) {
        SCOPED_TRACE(yc);
        Zeroed<XS_WORK> xs;
        make_section(*xs, {{0, 60}, {0, 0}, {2, 0}, {2, 60}}, 0, 2, {{0, 0.03}});
        prepare(*xs);
        Crit r;
        const double q = 2 * std::sqrt(G * yc * yc * yc);
        r.run(*xs, Real(q), options(true));
        EXPECT_NEAR(r.crit.WS, yc, 0.05);
        const bool taken = yc < 30;
        EXPECT_EQ(bool(r.crit.PARABOLIC), taken);
        EXPECT_EQ(flag_is_on(r.flags.warning(47)), !taken);
    }
}

TEST(CriticalDepth, ParabolicSearchReusesTheAnswerOfTheSameFlowAndSkipsComplexSections) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 12}, {0, 0}, {20, 0}, {20, 12}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    Crit r;
    r.run(*xs, 500, options(true));
    ASSERT_TRUE(r.crit.PARABOLIC);
    const Real first = r.crit.WS;
    // Same section, same flow: the stored answer is checked and taken without trials.
    U_CRIT_O(r.crit);
    Log log(r.job, 6);
    r.run(*xs, 500, options(true));
    EXPECT_EQ(r.crit.WS, first);
    EXPECT_TRUE(r.crit.PARABOLIC);
    EXPECT_EQ(log.count("USE PARABOLIC METHOD"), 1);
    EXPECT_EQ(log.count("NTRY"), 0);
    // A section with a levee is not simple: the parabolic search fails at once, without the
    // warning of a failed parabolic search, and the slices give the answer.
    Zeroed<XS_WORK> lev;
    leveed_channel(*lev);
    Crit r2;
    r2.run(*lev, 600, options(true));
    EXPECT_FALSE(r2.crit.PARABOLIC);
    EXPECT_FALSE(flag_is_on(r2.flags.warning(47)));
    EXPECT_NEAR(r2.crit.WS, std::cbrt(900.0 / G), 0.02);
}

TEST(CriticalDepth, ParabolicSearchNeedsARisingEnergyNearTheTop) {
    // Walls 1 high and a critical depth far above them: near the top the energy still falls.
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 1}, {0, 0}, {20, 0}, {20, 1}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    Crit r;
    CritOptions o = options(true);
    o.TOP_SLOPE = true;
    Log log(r.job, 5);
    r.run(*xs, 2000, o);
    EXPECT_EQ(log.count("NTRY"), 0); // no trial was made
    EXPECT_FALSE(r.crit.PARABOLIC);
    EXPECT_TRUE(flag_is_on(r.flags.warning(47)));
    EXPECT_NEAR(r.crit.WS, std::cbrt(100.0 * 100.0 / G), 0.02);
}

TEST(CriticalDepth, TableOfEarlierAnswers) {
    Zeroed<XS_WORK> xs;
    slot_in_floodplain(*xs);
    Crit r;
    CritOptions init = options(false);
    init.TABLE_INIT = true;
    init.TABLE_SIZE = 4;
    r.run(*xs, Real(SLOT_Q), init);
    ASSERT_EQ(MOD_CRIT::store().table.size(), 4);
    EXPECT_EQ(MOD_CRIT::store().table(3).ws(1), UNSET);

    CritOptions o = options(false);
    o.TABLE = true;
    o.TABLE_ENTRY = 3;
    r.run(*xs, Real(SLOT_Q), o);
    const Real answer = r.crit.WS;
    EXPECT_EQ(MOD_CRIT::store().table(3).ws(1), answer);
    EXPECT_EQ(MOD_CRIT::store().table(3).ws(3), r.crit.WS_LIST(2));

    // The same flow again: the table answers (three evaluations) with its flags and minima.
    U_CRIT_O(r.crit);
    F_RESET(r.flags);
    Log log(r.job, 5);
    r.run(*xs, Real(SLOT_Q), o);
    EXPECT_EQ(r.crit.WS, answer);
    EXPECT_TRUE(r.crit.KNOWN);
    EXPECT_EQ(r.crit.MIN_COUNT, 2);
    EXPECT_TRUE(flag_is_on(r.flags.note(2)));
    EXPECT_EQ(log.count("SLICE     WSEL"), 0);
    EXPECT_EQ(r.res->S.WSEL, answer);

    // Another flow finds nothing in the table and searches.
    U_CRIT_O(r.crit);
    r.run(*xs, Real(SLOT_Q * 1.2), o);
    EXPECT_EQ(log.count("SLICE     WSEL"), 1);

    // An entry with a single minimum gives the answer alone; initialising empties the table.
    MOD_CRIT::store().table(3).ws(3) = UNSET;
    U_CRIT_O(r.crit);
    r.run(*xs, Real(SLOT_Q * 1.2), o);
    EXPECT_EQ(r.crit.MIN_COUNT, 1);
    U_CRIT_O(r.crit);
    r.run(*xs, Real(SLOT_Q), init);
    EXPECT_EQ(MOD_CRIT::store().table(3).ws(1), UNSET);
}

TEST(CriticalDepth, LogLayout) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 12}, {0, 0}, {20, 0}, {20, 12}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    Crit r;
    Log log(r.job, 5);
    r.run(*xs, 500, options(false));
    const std::vector<std::string> got = log.lines();
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], "        **** CRITWS ****            DETERMINE CRITICAL WSEL");
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "        SLICE     WSEL           EG");
    EXPECT_EQ(got[4], rt::format("(8X,I3,4X,F9.3,5X,F10.4)", 1, MOD_CRIT::store().ws(1),
                                 MOD_CRIT::store().eg(1)));
    EXPECT_EQ(got.back(), "        **** EXIT CRITWS ****");
    EXPECT_EQ(log.count("SEARCH FOR LOCAL MINIMUM"), 1);
    EXPECT_EQ(log.count(rt::format("(A,F8.2)", "FINAL CRITICAL WATER SURFACE = ", r.crit.WS)), 1);
    // The quiet switch lowers the level by 2 for the call and puts it back.
    CritOptions quiet = options(false);
    quiet.QUIET = true;
    const std::size_t before = got.size();
    U_CRIT_O(r.crit);
    r.run(*xs, 500, quiet);
    EXPECT_EQ(log.lines().size(), before + 2); // only the report at level 3
    EXPECT_EQ(r.job.i(JC::LOG_LEVEL), 5);
}

TEST(CriticalSearch, SlicePlans) {
    WsBreakList b{};
    struct Case {
        std::vector<Real> breaks;
        int k;
        bool extension;
        int n1, n2;
        Real upper1, lower, upper2;
        bool part2;
    };
    // WSMIN 0, WSMAX 10, extended upper 3, slice maximum 80.
    const Case cases[] = {
        {{}, 0, false, 80, 0, 10, 0, 10, false},
        {{2}, 0, false, 16, 0, 2, 0, 2, false},
        {{2}, 1, false, 64, 0, 10, 2, 10, false},
        {{Real(0.5)}, 0, false, 15, 0, Real(0.5), 0, Real(0.5), false},
        {{}, 0, true, 35, 15, 3, 0, 10, true},
        {{5}, 1, true, 15, 0, 10, 5, 10, false},
        {{2}, 0, true, 23, 0, 2, 0, 2, false},
    };
    for (const Case& c : cases) {
        b.N = static_cast<I4>(c.breaks.size());
        for (I4 i = 1; i <= b.N; ++i) b.ELEV(i) = c.breaks[std::size_t(i - 1)];
        int n1 = -1, n2 = -1;
        Real u1, lo, u2;
        bool p2;
        CRIT_BR(b, c.k, 10, 0, 3, c.extension, 80, n1, n2, u1, lo, u2, p2);
        EXPECT_EQ(n1, c.n1);
        if (c.part2) {
            EXPECT_EQ(n2, c.n2);
        }
        EXPECT_EQ(u1, c.upper1);
        EXPECT_EQ(lo, c.lower);
        EXPECT_EQ(u2, c.upper2);
        EXPECT_EQ(p2, c.part2);
    }
}

TEST(CriticalSearch, SliceTableStopsAtItsBound) {
    Zeroed<XS_WORK> xs;
    make_section(*xs, {{0, 12}, {0, 0}, {20, 0}, {20, 12}}, 0, 20, {{0, 0.03}});
    prepare(*xs);
    Zeroed<XS_RESULT> res;
    MOD_CRIT::store.reset();
    MOD_CRIT::Store& S = MOD_CRIT::store();
    int count = 0;
    CRIT_EG(100, *xs, *res, 5, 1, 10, 250, 100, count, true, S.ws, S.eg);
    EXPECT_EQ(count, CRIT_SLICE_MAX);
    EXPECT_NEAR(S.ws(250), 5, 1e-5);
    EXPECT_NEAR(S.ws(300), 5 + 50 * 0.05, 1e-4);
}

} // namespace
