// Floodplain encroachment against hand-computed and closed-form answers on a compound section
// with flat rectangular floodplains: the stations of methods 1 to 4, the fatal stop of a
// section that method 1 blocks out, the reductions the driver reports, method 5 reaching its
// targets through trial steps, the choice of method 5's next trial on synthetic histories,
// the boundary form of methods 4 and 5 and the sediment blocks.
#include "profile/encroachment.hpp"
#include "profile_fixture.hpp"
#include "results/results_file.hpp"
#include "runtime/units.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace profile_test;

namespace {

constexpr double KN = 1.485919; // Manning's constant of the conveyance

// A compound section: a channel 60 ft wide at the top (10 ft sides, 40 ft bottom) between two
// flat floodplains 10 ft above the bed, walls at both ends. Left bank at station 200, right
// bank at 260, last station 500.
struct Floodplain {
    double lb = 200, rb = 260, last = 500;
    double n_ob = 0.06, n_ch = 0.035;
    double left_height = 10; // height of the left floodplain above the bed

    void build(XS_WORK& xs, double bed = 0) const {
        const double lf = bed + left_height, rf = bed + 10;
        xs_test::make_section(xs,
                              {{0, bed + 30},
                               {0, lf},
                               {lb, lf},
                               {lb + 10, bed},
                               {rb - 10, bed},
                               {rb, rf},
                               {last, rf},
                               {last, bed + 30}},
                              lb, rb, {{0, n_ob}, {lb, n_ch}, {rb, n_ob}});
        xs_test::prepare(xs);
    }
    // Conveyance of a floodplain strip w wide, d deep, with a wall at its outer end.
    double strip_k(double w, double d) const {
        if (w <= 0 || d <= 0) return 0;
        const double a = w * d, p = w + d;
        return KN / n_ob * a * std::pow(a / p, 2.0 / 3.0);
    }
    // The station of the left (right) encroachment that leaves conveyance k in the overbank.
    double left_station_for(double k, double d) const {
        double lo = 0, hi = lb;
        for (int i = 0; i < 200; ++i) {
            const double x = (lo + hi) / 2;
            (strip_k(lb - x, d) > k ? lo : hi) = x;
        }
        return (lo + hi) / 2;
    }
    double right_station_for(double k, double d) const {
        double lo = rb, hi = last;
        for (int i = 0; i < 200; ++i) {
            const double x = (lo + hi) / 2;
            (strip_k(x - rb, d) > k ? hi : lo) = x;
        }
        return (lo + hi) / 2;
    }
};

// The encroachment settings of one profile as the section fetch makes them.
void set_encroachment(XS_WORK& xs, int method, double v1, double v2 = 0, double off_l = 0,
                      double off_r = 0, bool equal = false) {
    xs.ENCR_ACTIVE = true;
    xs.METHOD = method;
    xs.VALUE(1) = Real(v1);
    xs.VALUE(2) = Real(v2);
    xs.VALUE(3) = Real(v1);
    xs.VALUE(4) = Real(v2);
    xs.VALUE(5) = Real(v1);
    xs.VALUE(6) = Real(v1);
    xs.ENCR_R(1) = Real(off_l);
    xs.ENCR_R(2) = Real(off_r);
    xs.ENCR_INT = equal ? 1 : 0;
    xs.ENCR_TOL1 = Real(0.01);
    xs.ENCR_TOL2 = Real(0.001);
    xs.ENCR_TRIALS = 20;
}

// The step records with section 1's first-profile answers in its regime record.
struct EncrRecords : StepRecords {
    EncrRecords(double ws1, double eg1, double q) {
        regime.resize(1);
        regime(1).r(WSP::FIRST_WS) = Real(ws1);
        regime(1).r(WSP::FIRST_EG) = Real(eg1);
        node = node_record(q, 100);
        step = step_control(0.01, 40);
    }
    void encroach(int pass) {
        ENCROACH(job, node, pass, step, *xs, comp, prev, crit_opt, ss, *res, cur, crit, result,
                 multi, regime, flags);
    }
};

void reset_all() {
    reset_modules();
}

// Open-section conveyances at WS: total, left overbank, channel, right overbank.
std::vector<double> open_k(XS_WORK& xs, double ws, double q) {
    Zeroed<XS_RESULT> r;
    XS_COMP c;
    U_XS_C(c);
    const BlockRecord kept = xs.BLOCK;
    xs.BLOCK.IN_EFFECT = false;
    HYDPAR(Real(ws), Real(q), xs, c, *r);
    xs.BLOCK = kept;
    return {r->S.K(1), r->S.K(2), r->S.K(3), r->S.K(4)};
}
// The same with the stations in force.
std::vector<double> encroached_k(XS_WORK& xs, double ws, double q, double sl, double sr) {
    Zeroed<XS_RESULT> r;
    XS_COMP c;
    U_XS_C(c);
    const BlockRecord kept = xs.BLOCK;
    xs.BLOCK.IN_EFFECT = true;
    xs.BLOCK.LEFT_SET = true;
    xs.BLOCK.RIGHT_SET = true;
    xs.BLOCK.STA_L = Real(sl);
    xs.BLOCK.STA_R = Real(sr);
    HYDPAR(Real(ws), Real(q), xs, c, *r);
    xs.BLOCK = kept;
    return {r->S.K(1), r->S.K(2), r->S.K(3), r->S.K(4)};
}

constexpr double WS_REF = 15, EG_REF = 15.5, Q = 5000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Sharing a reduction between the overbanks

TEST(Encroachment, ReductionIsSharedByOverbankConveyanceOrEqually) {
    struct Case {
        Fix1<Real, 4> k;
        double value;
        bool relative, equal;
        double want_l, want_r;
    };
    auto K = [](double t, double l, double c, double r) {
        Fix1<Real, 4> k;
        k(1) = Real(t), k(2) = Real(l), k(3) = Real(c), k(4) = Real(r);
        return k;
    };
    const Case cases[] = {
        {K(1000, 300, 400, 300), 0.2, true, false, 100, 100}, // 20 % of the total, by conveyance
        {K(1000, 100, 600, 300), 0.2, true, false, 50, 150},  // proportional to 100 : 300
        {K(1000, 100, 600, 300), 0.2, true, true, 100, 100},  // equally
        {K(1000, 100, 600, 300), 80, false, false, 20, 60},   // an absolute reduction
        {K(1000, 0, 1000, 0), 0.3, true, false, 0, 0},        // no overbank conveyance
        {K(1000, 0.05, 1000, 0.05), 0.3, true, false, 0, 0},  // 0.1 or less counts as none
        {K(1000, 0, 700, 300), 0.3, true, false, 0, 300},     // a dry overbank gets no share
        {K(1000, 0, 700, 300), 0.3, true, true, 150, 150},    // unless the split is equal
        {K(1000, UNSET, 700, 300), 0.3, true, false, 0, 300}, // a missing one counts as none
    };
    for (const Case& c : cases) {
        Real l = -1, r = -1;
        E_K_RED(c.k, Real(c.value), c.relative, c.equal, l, r);
        EXPECT_NEAR(double(l), c.want_l, 1e-3) << c.value << " " << c.equal;
        EXPECT_NEAR(double(r), c.want_r, 1e-3) << c.value << " " << c.equal;
    }
}

// ---------------------------------------------------------------------------------------------
// Methods 1 and 2

TEST(Encroachment, Method1PutsTheGivenStationsInForce) {
    reset_all();
    const Floodplain fp;
    EncrRecords r(WS_REF, EG_REF, Q);
    fp.build(*r.xs);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 1, 120, 430);
    r.encroach(ENCR_BEFORE_STEP);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(1)), 120);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(2)), 430);
    EXPECT_TRUE(bool(r.xs->BLOCK.IN_EFFECT));
    EXPECT_DOUBLE_EQ(double(r.xs->BLOCK.STA_L), 120);
    EXPECT_DOUBLE_EQ(double(r.xs->BLOCK.STA_R), 430);
    // The section then carries only what lies between them.
    const std::vector<double> k = encroached_k(*r.xs, WS_REF, Q, 120, 430);
    EXPECT_NEAR(k[1], fp.strip_k(80, 5), fp.strip_k(80, 5) * 1e-4);
    EXPECT_NEAR(k[3], fp.strip_k(170, 5), fp.strip_k(170, 5) * 1e-4);
}

TEST(Encroachment, Method1BlockingTheSectionStopsTheRun) {
    const Floodplain fp;
    for (const auto& [left, right] : std::vector<std::pair<double, double>>{
             {-50, 0}, {-50, -10}, {500, 600}, {510, 600}, {300, 250}}) {
        reset_all();
        EncrRecords r(WS_REF, EG_REF, Q);
        fp.build(*r.xs);
        r.xs->XS_NUMBER = 1;
        r.node.station = "1234.5";
        r.node.reach_name = "Upper Reach";
        set_encroachment(*r.xs, 1, left, right);
        EXPECT_EQ(shell_test::fatal_lines([&] { r.encroach(ENCR_BEFORE_STEP); }),
                  (std::vector<std::string>{
                      " The encroachment at river station 1234.5   in reach Upper Reach",
                      " blocks out the cross section",
                      " check your data at this location carefully", " Subroutine E_METH1"}))
            << left << " " << right;
    }
}

TEST(Encroachment, Method2CentresTheTopWidthAndNeverComesInsideTheBanks) {
    struct Case {
        double top_width, off_l, off_r, want_l, want_r;
    };
    // Banks 200 and 260, centre 230.
    const Case cases[] = {
        {300, 0, 0, 80, 380},    // wide: centred
        {40, 0, 0, 200, 260},    // narrower than the channel: the banks
        {40, 15, 25, 185, 285},  // positive offsets keep the stations further out
        {100, 15, 25, 180, 285}, // the wider of centre +- half and bank + offset
        {40, -15, -5, 200, 260}, // an offset that is not positive counts as none
    };
    for (const Case& c : cases) {
        reset_all();
        const Floodplain fp;
        EncrRecords r(WS_REF, EG_REF, Q);
        fp.build(*r.xs);
        r.xs->XS_NUMBER = 1;
        set_encroachment(*r.xs, 2, c.top_width, 0, c.off_l, c.off_r);
        r.encroach(ENCR_BEFORE_STEP);
        EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(1)), c.want_l) << c.top_width;
        EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(2)), c.want_r) << c.top_width;
    }
}

// ---------------------------------------------------------------------------------------------
// Method 3

namespace {
struct M3Case {
    const char* name;
    double percent;
    bool equal;
    double off_l, off_r;
    double left_height; // a left floodplain above the water is dry
};
void PrintTo(const M3Case& c, std::ostream* os) {
    *os << c.name;
}
class Method3 : public ::testing::TestWithParam<M3Case> {
protected:
    void SetUp() override { reset_all(); }
};
} // namespace

TEST_P(Method3, StationsRemoveTheWantedConveyance) {
    const M3Case& c = GetParam();
    Floodplain fp;
    fp.left_height = c.left_height;
    EncrRecords r(WS_REF, EG_REF, Q);
    fp.build(*r.xs);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 3, c.percent, 0, c.off_l, c.off_r, c.equal);
    r.encroach(ENCR_BEFORE_STEP);
    const double sl = r.res->ENCR_STA(1), sr = r.res->ENCR_STA(2);

    // What the reduction should be, from the closed-form strips at the reference.
    const double d = 5;
    const double kl = fp.strip_k(fp.lb, WS_REF - c.left_height); // 0 when dry
    const double kr = fp.strip_k(fp.last - fp.rb, d);
    const std::vector<double> k = open_k(*r.xs, WS_REF, Q);
    ASSERT_NEAR(k[1] < 1e38 ? k[1] : 0.0, kl, kl * 1e-4 + 1e-6);
    ASSERT_NEAR(k[3], kr, kr * 1e-4);
    const double total = k[0] * c.percent / 100;
    double dl = c.equal ? total / 2 : (kl + kr > 0.1 ? total * kl / (kl + kr) : 0);
    double dr = c.equal ? total / 2 : (kl + kr > 0.1 ? total * kr / (kl + kr) : 0);
    const double lim_l = fp.lb - std::max(c.off_l, 0.0), lim_r = fp.rb + std::max(c.off_r, 0.0);
    const double rem_l = kl - fp.strip_k(fp.lb - lim_l, WS_REF - c.left_height);
    const double rem_r = kr - fp.strip_k(lim_r - fp.rb, d);
    double want_l = 0, want_r = fp.last;
    if (dl > 0 && rem_l <= dl) {
        dr += dl - rem_l;
        want_l = lim_l;
    } else if (dl > 0) {
        want_l = fp.left_station_for(kl - dl, WS_REF - c.left_height);
    }
    if (dr > 0 && rem_r <= dr)
        want_r = lim_r;
    else if (dr > 0)
        want_r = fp.right_station_for(kr - dr, d);

    // Within the station tolerance or the relative conveyance tolerance.
    EXPECT_NEAR(sl, want_l, 0.15);
    EXPECT_NEAR(sr, want_r, 0.15);
    EXPECT_LE(sl, fp.lb);
    EXPECT_GE(sr, fp.rb);
    if (c.equal && dl > 0 && dl < rem_l && dr < rem_r) {
        const std::vector<double> ke = encroached_k(*r.xs, WS_REF, Q, sl, sr);
        EXPECT_NEAR(kl - ke[1], kr - ke[3], 0.002 * total) << "equal conveyance removed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Method3,
    ::testing::Values(M3Case{"zero_percent_leaves_the_ends", 0, false, 0, 0, 10},
                      M3Case{"by_conveyance", 20, false, 0, 0, 10},
                      M3Case{"equal_split", 20, true, 0, 0, 10},
                      M3Case{"offsets_stop_a_side_and_the_other_gives_more", 60, false, 120, 0, 10},
                      M3Case{"dry_left_overbank_gets_no_share", 15, false, 0, 0, 20},
                      M3Case{"dry_left_overbank_with_equal_split_goes_to_its_bank", 15, true, 0, 0,
                             20},
                      M3Case{"more_than_the_overbanks_hold", 80, false, 0, 0, 10}));

// ---------------------------------------------------------------------------------------------
// Method 4

TEST(Encroachment, Method4CarriesAtTheRaisedSurfaceWhatTheOpenSectionCarriedBefore) {
    for (const double rise : {0.25, 0.5, 1.0, 2.0}) {
        reset_all();
        const Floodplain fp;
        EncrRecords r(WS_REF, EG_REF, Q);
        fp.build(*r.xs);
        r.xs->XS_NUMBER = 1;
        set_encroachment(*r.xs, 4, rise);
        r.encroach(ENCR_BEFORE_STEP);
        const double sl = r.res->ENCR_STA(1), sr = r.res->ENCR_STA(2);
        EXPECT_LE(sl, fp.lb);
        EXPECT_GE(sr, fp.rb);
        EXPECT_GT(sl, 0);
        EXPECT_LT(sr, fp.last);
        const double k_open = open_k(*r.xs, WS_REF, Q)[0];
        const double k_enc = encroached_k(*r.xs, WS_REF + rise, Q, sl, sr)[0];
        EXPECT_NEAR(k_enc, k_open, 0.002 * k_open) << "rise " << rise;
    }
    // No rise removes nothing.
    reset_all();
    const Floodplain fp;
    EncrRecords r(WS_REF, EG_REF, Q);
    fp.build(*r.xs);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 4, 0);
    r.encroach(ENCR_BEFORE_STEP);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(1)), 0);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(2)), fp.last);
}

// ---------------------------------------------------------------------------------------------
// The driver around a standard step

TEST(Encroachment, TheStepRecordsWhatTheEncroachmentRemoved) {
    reset_all();
    const Floodplain fp;
    // First profile at the upstream section: a step from the downstream section without
    // encroachment gives the reference.
    EncrRecords r(0, 0, Q);
    fp.build(*r.xs, 0);
    r.set_previous(*r.xs, 14.0, Q);
    r.xs->XS_NUMBER = 1;
    fp.build(*r.xs, 0.1);
    r.xs->XS_NUMBER = 1;
    r.begin_node();
    r.stdstp();
    const double ws1 = r.cur.WSEL, eg1 = r.cur.EG;
    ASSERT_GT(ws1, 10.5);
    r.regime(1).r(WSP::FIRST_WS) = Real(ws1);
    r.regime(1).r(WSP::FIRST_EG) = Real(eg1);

    // Second profile: 30 % of the conveyance removed by conveyance.
    fp.build(*r.xs, 0.1);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 3, 30, 0, 5, 5);
    r.begin_node();
    r.stdstp();
    const XS_RESULT& res = *r.res;
    // The narrower section takes more energy (its water surface may fall: the flow expands
    // into the open section downstream).
    EXPECT_GT(double(r.cur.EG), eg1);
    EXPECT_EQ(res.ENCR_METHOD, 3);
    EXPECT_DOUBLE_EQ(double(res.ENCR_INPUT(1)), 30);
    EXPECT_DOUBLE_EQ(double(res.BANK_L), fp.lb);
    EXPECT_DOUBLE_EQ(double(res.BANK_R), fp.rb);
    EXPECT_DOUBLE_EQ(double(res.ENCR_OFFSET(1)), 5);
    EXPECT_DOUBLE_EQ(double(res.ENCR_DIST(1)), 230 - double(res.ENCR_STA(1)));
    EXPECT_DOUBLE_EQ(double(res.ENCR_DIST(2)), double(res.ENCR_STA(2)) - 230);
    // The reductions in percent of the open total at the reference add up to 30 and follow
    // the overbank conveyances.
    const std::vector<double> k = open_k(*r.xs, ws1, Q);
    EXPECT_NEAR(double(res.ENCR_K_RED(1)) + double(res.ENCR_K_RED(2)), 30, 0.1);
    EXPECT_NEAR(double(res.ENCR_K_RED(1)), 30 * k[1] / (k[1] + k[3]), 0.1);
    // The top width of the step is kept for the next section.
    EXPECT_DOUBLE_EQ(double(MOD_ENCR::store().rec.tw_prev), double(res.S.TW(1)));
    EXPECT_NEAR(double(res.S.TW(1)), double(res.ENCR_STA(2) - res.ENCR_STA(1)), 1e-3);
}

TEST(Encroachment, Method5CountersSurviveOnlyAlongAChainOfMethod5Sections) {
    reset_all();
    const Floodplain fp;
    EncrRecords r(WS_REF, EG_REF, Q);
    fp.build(*r.xs);
    r.xs->XS_NUMBER = 1;
    EncrRecord& e = MOD_ENCR::store().rec;
    e.exceed_count = 3;
    e.below_count = 2;
    e.link = 40;
    r.node.result_offset = 40;
    r.node.prev_result_offset = 28;
    set_encroachment(*r.xs, 2, 100);
    r.encroach(ENCR_BEFORE_STEP);
    EXPECT_EQ(e.exceed_count, 0) << "another method breaks the chain";
    EXPECT_EQ(e.below_count, 0);
    EXPECT_EQ(e.link, 28);
}

// ---------------------------------------------------------------------------------------------
// Method 5

namespace {
struct M5Case {
    const char* name;
    double rise_ws, rise_eg;
};
void PrintTo(const M5Case& c, std::ostream* os) {
    *os << c.name;
}
class Method5 : public ::testing::TestWithParam<M5Case> {
protected:
    void SetUp() override { reset_all(); }
};
} // namespace

// A prismatic floodplain reach of six sections: the first profile computed open, the second
// with the downstream boundary raised by the smaller rise (as the boundary form of method 5
// makes it) and every section upstream encroached by method 5. Each section stands at its
// governing target (within the method's tolerance of 0.01 ft) and never above a target.
TEST_P(Method5, ReachesTheGoverningTargetWithoutExceedingTheOther) {
    const M5Case& c = GetParam();
    const Floodplain fp;
    const int n = 6;
    const double slope = 0.0005, len = 400;
    EncrRecords r(0, 0, Q);
    r.regime.resize(n + 1);
    r.node = node_record(Q, len);
    auto section = [&](int k) {
        fp.build(*r.xs, k * len * slope);
        r.xs->XS_NUMBER = k + 1;
        r.node.result_offset = 12 * (n + 1 - k);
        r.node.prev_result_offset = 12 * (n - k);
    };
    // Profile 1.
    section(0);
    r.set_previous(*r.xs, 14.0, Q);
    r.regime(1).r(WSP::FIRST_WS) = r.prev.WSEL;
    r.regime(1).r(WSP::FIRST_EG) = r.prev.EG;
    for (int k = 1; k <= n; ++k) {
        section(k);
        r.step_and_check();
        r.regime(k + 1).r(WSP::FIRST_WS) = r.cur.WSEL;
        r.regime(k + 1).r(WSP::FIRST_EG) = r.cur.EG;
    }
    // Profile 2.
    const double boundary_rise = c.rise_ws > 0 && c.rise_eg > 0 ? std::min(c.rise_ws, c.rise_eg)
                                                                : std::max(c.rise_ws, c.rise_eg);
    // The boundary section encroached by method 4 at the smaller rise, its water surface
    // raised by that rise.
    section(0);
    set_encroachment(*r.xs, 5, c.rise_ws, c.rise_eg);
    r.job.i(JC::CURRENT_PROFILE) = 2;
    EndBoundary b;
    b.type.assign(2, BC::CRITICAL);
    b.known_ws.assign(2, 0);
    b.slope.assign(2, 0);
    EXT_ENCR(r.job, r.node, r.step, *r.xs, r.comp, r.prev, r.crit_opt, r.ss, *r.res, r.cur, r.crit,
             r.result, r.multi, r.regime, r.flags, b);
    ASSERT_EQ(b.type(2), BC::KNOWN_WS);
    if (c.rise_eg == 0) {
        ASSERT_NEAR(double(b.known_ws(2)), 14.0 + boundary_rise, 1e-4);
    }
    r.set_previous(*r.xs, b.known_ws(2), Q);
    for (int k = 1; k <= n; ++k) {
        section(k);
        set_encroachment(*r.xs, 5, c.rise_ws, c.rise_eg);
        r.step_and_check();
        const double ws1 = r.regime(k + 1).r(WSP::FIRST_WS), eg1 = r.regime(k + 1).r(WSP::FIRST_EG);
        const double ws = r.cur.WSEL, eg = r.cur.EG;
        // The method's tolerance, and the targets' energies taken at this profile's flow.
        const double tol = 0.01 + 1e-4;
        const bool ws_target = c.rise_ws > 0, eg_target = c.rise_eg > 0;
        const bool ws_met = ws_target && std::abs(ws - (ws1 + c.rise_ws)) <= tol;
        const bool eg_met = eg_target && std::abs(eg - (eg1 + c.rise_eg)) <= tol;
        EXPECT_TRUE(ws_met || eg_met)
            << "section " << k << ": ws rise " << ws - ws1 << ", eg rise " << eg - eg1;
        if (ws_target) {
            EXPECT_LE(ws, ws1 + c.rise_ws + 0.005 + 1e-4) << "section " << k;
        }
        if (eg_target) {
            EXPECT_LE(eg, eg1 + c.rise_eg + 1e-4) << "section " << k;
        }
        // The chosen trial's step is the section's answer; the stations stay outside the banks.
        EXPECT_DOUBLE_EQ(double(r.res->S.WSEL), ws);
        EXPECT_LE(double(r.res->ENCR_STA(1)), fp.lb);
        EXPECT_GE(double(r.res->ENCR_STA(2)), fp.rb);
        EXPECT_EQ(r.res->ENCR_METHOD, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, Method5,
                         ::testing::Values(M5Case{"water_surface_governs", 1.0, 3.0},
                                           M5Case{"energy_governs", 1.0, 0.8},
                                           M5Case{"water_surface_only", 0.5, 0},
                                           M5Case{"energy_only", 0, 0.5}));

TEST(Encroachment, Method5WithoutRisesMakesOneTrialWithoutEncroachment) {
    reset_all();
    const Floodplain fp;
    EncrRecords r(0, 0, Q);
    fp.build(*r.xs, 0);
    r.set_previous(*r.xs, 14.0, Q);
    fp.build(*r.xs, 0.1);
    r.xs->XS_NUMBER = 1;
    r.begin_node();
    r.stdstp();
    const double ws1 = r.cur.WSEL;
    r.regime(1).r(WSP::FIRST_WS) = Real(ws1);
    r.regime(1).r(WSP::FIRST_EG) = r.cur.EG;

    fp.build(*r.xs, 0.1);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 5, 0, 0);
    r.begin_node();
    r.stdstp();
    EXPECT_EQ(MOD_ENCR::store().rec.trials, 1);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(1)), 0);
    EXPECT_DOUBLE_EQ(double(r.res->ENCR_STA(2)), fp.last);
    EXPECT_NEAR(double(r.cur.WSEL), ws1, 0.02);
}

// ---------------------------------------------------------------------------------------------
// Method 5: the choice of the next trial

namespace {
struct H {
    double dk, ws, eg, ce, tw;
};
struct ChoiceCase {
    const char* name;
    std::vector<H> hist;
    double ws_target, eg_target, tw_prev, rise_tol;
    int exceed, below;
    bool narrow;
    H last;
    double want_dk;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}
class NextTrial : public ::testing::TestWithParam<ChoiceCase> {};
} // namespace

TEST_P(NextTrial, FollowsItsRules) {
    const ChoiceCase& c = GetParam();
    EncrRecord e;
    e.n_hist = static_cast<int>(c.hist.size());
    for (int k = 1; k <= e.n_hist; ++k) {
        const H& h = c.hist[std::size_t(k - 1)];
        e.hist(k) = EncrTrial{Real(h.dk), Real(h.ws), Real(h.eg), Real(h.ce), Real(h.tw)};
    }
    e.ws_target = Real(c.ws_target);
    e.eg_target = Real(c.eg_target);
    e.tw_prev = Real(c.tw_prev);
    e.rise_tol = Real(c.rise_tol);
    e.exceed_count = c.exceed;
    e.below_count = c.below;
    e.narrow = c.narrow;
    e.dk = Real(c.last.dk);
    bool energy_met = false, both_met = false;
    for (int k = 1; k <= e.n_hist; ++k) {
        if (e.hist(k).eg <= e.eg_target) {
            energy_met = true;
            if (e.hist(k).ws <= e.ws_target) both_met = true;
        }
    }
    const EncrTrial last{Real(c.last.dk), Real(c.last.ws), Real(c.last.eg), Real(c.last.ce),
                         Real(c.last.tw)};
    EXPECT_NEAR(double(E_M5_CHOICE(e, last, energy_met, both_met)), c.want_dk, 1e-4);
}

constexpr double NO = 3.4e38;

INSTANTIATE_TEST_SUITE_P(
    Histories, NextTrial,
    ::testing::Values(
        // Energy target only, some trial at or below it: the largest such energy.
        ChoiceCase{"energy_only_met",
                   {{0, 104, 105.0, 0, 400},
                    {10, 104.3, 105.3, 0, 350},
                    {20, 104.5, 105.5, 0, 300},
                    {30, 104.7, 106.5, 0, 250}},
                   NO,
                   105.6,
                   300,
                   0.05,
                   0,
                   0,
                   false,
                   {30, 104.7, 106.5, 0, 250},
                   20},
        // Energy target only, none below it: the smallest energy.
        ChoiceCase{
            "energy_only_not_met",
            {{0, 104, 105.8, 0, 400}, {10, 104.3, 105.7, 0, 350}, {20, 104.5, 105.9, 0, 300}},
            NO,
            105.6,
            350,
            0.05,
            0,
            0,
            false,
            {20, 104.5, 105.9, 0, 300},
            10},
        // The pick is far narrower than the previous section: the candidate nearest its width.
        ChoiceCase{"top_width_correction",
                   {{0, 104, 105.0, 0, 400},
                    {10, 104.3, 105.3, 0, 280},
                    {20, 104.5, 105.5, 0, 200},
                    {30, 104.7, 106.5, 0, 150}},
                   NO,
                   105.6,
                   300,
                   0.05,
                   0,
                   0,
                   false,
                   {30, 104.7, 106.5, 0, 150},
                   10},
        // A pick at the end of the scanned range reaches 10 % beyond it.
        ChoiceCase{
            "end_of_range_extended",
            {{0, 104, 105.0, 0, 400}, {10, 104.3, 105.2, 0, 350}, {20, 104.5, 105.4, 0, 300}},
            NO,
            105.6,
            300,
            0.05,
            0,
            0,
            false,
            {20, 104.5, 105.4, 0, 300},
            22},
        // Water-surface target, energy never met: the smallest excess energy, then a wider
        // trial nearer the water-surface target.
        ChoiceCase{
            "water_surface_correction",
            {{5, 105.2, 106.15, 0, 400}, {10, 105.5, 106.1, 0, 350}, {20, 105.8, 106.2, 0, 300}},
            105.0,
            106.0,
            380,
            0.05,
            0,
            0,
            false,
            {20, 105.8, 106.2, 0, 300},
            5},
        // The correction admits only trials whose energy stays near the choice's ...
        ChoiceCase{
            "correction_limited_by_energy",
            {{5, 105.2, 106.35, 0, 400}, {10, 105.5, 106.1, 0, 350}, {20, 105.8, 106.2, 0, 300}},
            105.0,
            106.0,
            380,
            0.05,
            0,
            0,
            false,
            {20, 105.8, 106.2, 0, 300},
            10},
        // ... a margin that widens after sections that kept exceeding.
        ChoiceCase{
            "exceeding_sections_widen_the_correction",
            {{5, 105.2, 106.35, 0, 400}, {10, 105.5, 106.1, 0, 350}, {20, 105.8, 106.2, 0, 300}},
            105.0,
            106.0,
            380,
            0.05,
            5,
            0,
            false,
            {20, 105.8, 106.2, 0, 300},
            5},
        // Six sections in a row exceeded and the choice is still above a target: no
        // encroachment here.
        ChoiceCase{
            "six_exceeding_sections_leave_the_section_open",
            {{5, 105.2, 106.15, 0, 400}, {10, 105.5, 106.1, 0, 350}, {20, 105.8, 106.2, 0, 300}},
            105.0,
            106.0,
            380,
            0.05,
            6,
            0,
            false,
            {20, 105.8, 106.2, 0, 300},
            0},
        // Narrow section: wider choices below 0.9 of the previous width, walking down the
        // history.
        ChoiceCase{"narrow_section",
                   {{0, 104.0, 105.0, 0, 420},
                    {10, 104.5, 105.4, 0, 380},
                    {20, 104.8, 105.6, 0, 350},
                    {30, 104.95, 105.8, 0, 320},
                    {40, 105.1, 106.05, 0, 290}},
                   105.0,
                   106.0,
                   400,
                   0.05,
                   0,
                   0,
                   true,
                   {35, 105.0, 105.9, 0, 300},
                   20},
        // Both targets met: pass 2 picks the width nearest the previous section's...
        ChoiceCase{"both_met_nearest_width",
                   {{0, 104.50, 105.0, 0.1, 400},
                    {10, 104.80, 105.3, 0.1, 350},
                    {20, 104.97, 105.5, 0.1, 320},
                    {30, 105.2, 105.8, 0.1, 290},
                    {40, 104.93, 105.9, 0.1, 310},
                    {50, 105.3, 106.3, 0.1, 280},
                    {60, 104.95, 105.85, 0.1, 338},
                    {70, 105.5, 106.6, 0.1, 260}},
                   105.0,
                   106.0,
                   340,
                   0.05,
                   0,
                   0,
                   false,
                   {60, 104.95, 105.85, 0.1, 338},
                   60},
        // ... but with the below counter at 4 only trials narrower than pass 1's.
        ChoiceCase{"both_met_below_counter_caps_the_width",
                   {{0, 104.50, 105.0, 0.1, 400},
                    {10, 104.80, 105.3, 0.1, 350},
                    {20, 104.97, 105.5, 0.1, 320},
                    {30, 105.2, 105.8, 0.1, 290},
                    {40, 104.93, 105.9, 0.1, 310},
                    {50, 105.3, 106.3, 0.1, 280},
                    {60, 104.95, 105.85, 0.1, 338},
                    {70, 105.5, 106.6, 0.1, 260}},
                   105.0,
                   106.0,
                   340,
                   0.05,
                   0,
                   4,
                   false,
                   {60, 104.95, 105.85, 0.1, 338},
                   40},
        // When passes 2 to 5 find nothing, pass 1's trial stands.
        ChoiceCase{"both_met_pass_one_stands",
                   {{0, 104.7, 105.7, 0, 500}, {10, 105.4, 106.4, 0, 250}},
                   105.0,
                   106.0,
                   300,
                   0.05,
                   0,
                   4,
                   false,
                   {10, 105.4, 106.4, 0, 250},
                   0}));

// ---------------------------------------------------------------------------------------------
// External boundaries

TEST(Encroachment, AtABoundaryMethod4MakesTheBoundaryAKnownWaterSurface) {
    const Floodplain fp;
    struct Case {
        int type;
        int want_type;
        double want_ws;
    };
    const double rise = 0.5;
    for (const Case c :
         {Case{BC::CRITICAL, BC::KNOWN_WS, WS_REF + rise},
          Case{BC::RATING_CURVE, BC::KNOWN_WS, WS_REF + rise},
          Case{BC::NORMAL_DEPTH, BC::NORMAL_DEPTH, 99.0}, Case{BC::KNOWN_WS, BC::KNOWN_WS, 99.0}}) {
        reset_all();
        EncrRecords r(WS_REF, EG_REF, Q);
        r.job.i(JC::CURRENT_PROFILE) = 2;
        fp.build(*r.xs);
        r.xs->XS_NUMBER = 1;
        set_encroachment(*r.xs, 4, rise);
        EndBoundary b;
        b.type.assign(2, 0);
        b.known_ws.assign(2, 99.0);
        b.slope.assign(2, 0.001);
        b.type(2) = c.type;
        EXT_ENCR(r.job, r.node, r.step, *r.xs, r.comp, r.prev, r.crit_opt, r.ss, *r.res, r.cur,
                 r.crit, r.result, r.multi, r.regime, r.flags, b);
        EXPECT_EQ(b.type(2), c.want_type) << c.type;
        EXPECT_NEAR(double(b.known_ws(2)), c.want_ws, 1e-4) << c.type;
        // The stations are those of method 4 in every case.
        EXPECT_LE(double(r.res->ENCR_STA(1)), fp.lb);
        EXPECT_GT(double(r.res->ENCR_STA(1)), 0);
    }
}

TEST(Encroachment, AtABoundaryMethod5TakesTheSmallerRiseAndTheEnergyTarget) {
    reset_all();
    const Floodplain fp;
    // The first profile's energy at the boundary section.
    Zeroed<XS_RESULT> open;
    XS_COMP c;
    U_XS_C(c);
    Zeroed<XS_WORK> plain;
    fp.build(*plain);
    HYDPAR(Real(WS_REF), Real(Q), *plain, c, *open);
    const double eg1 = open->S.EG;
    EncrRecords r(WS_REF, eg1, Q);
    r.job.i(JC::CURRENT_PROFILE) = 2;
    fp.build(*r.xs);
    r.xs->XS_NUMBER = 1;
    const double rise_ws = 1.0, rise_eg = 0.3;
    set_encroachment(*r.xs, 5, rise_ws, rise_eg);
    EndBoundary b;
    b.type.assign(2, BC::CRITICAL);
    b.known_ws.assign(2, 0);
    b.slope.assign(2, 0);
    EXT_ENCR(r.job, r.node, r.step, *r.xs, r.comp, r.prev, r.crit_opt, r.ss, *r.res, r.cur, r.crit,
             r.result, r.multi, r.regime, r.flags, b);
    EXPECT_EQ(r.xs->METHOD, 5) << "the method is restored";
    EXPECT_EQ(r.xs->VALUE(3), Real(rise_eg)) << "the smaller rise stays";
    EXPECT_EQ(b.type(2), BC::KNOWN_WS);
    // The encroached section at the boundary's water surface has the target energy.
    const double z = b.known_ws(2);
    EXPECT_LT(z, WS_REF + rise_eg);
    Zeroed<XS_RESULT> at;
    HYDPAR(Real(z), Real(Q), *r.xs, c, *at);
    EXPECT_NEAR(double(at->S.EG), eg1 + rise_eg, 0.02);
}

// ---------------------------------------------------------------------------------------------
// Sediment blocks

namespace {
struct BlockCase {
    const char* name;
    std::vector<xs_test::Pt> line;
    std::vector<std::array<double, 3>> blocks; // from, to, top
    std::vector<xs_test::Pt> want;
};
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}
class SedimentBlocks : public ::testing::TestWithParam<BlockCase> {};
} // namespace

TEST_P(SedimentBlocks, RaiseTheGroundWithVerticalSides) {
    const BlockCase& c = GetParam();
    Zeroed<XS_WORK> xs;
    xs_test::set_line(xs->PS(0), c.line);
    BlockRecord b{};
    b.COUNT = static_cast<I4>(c.blocks.size());
    for (std::size_t j = 0; j < c.blocks.size(); ++j) {
        b.FROM(I4(j + 1)) = Real(c.blocks[j][0]);
        b.TO(I4(j + 1)) = Real(c.blocks[j][1]);
        b.TOP(I4(j + 1)) = Real(c.blocks[j][2]);
    }
    b.PRESENT = true;
    ENCR_SE(b, *xs);
    const SE_LINE& ps = xs->PS(0);
    ASSERT_EQ(ps.N, static_cast<I4>(c.want.size()));
    for (int i = 1; i <= ps.N; ++i) {
        EXPECT_NEAR(double(ps.STA(i)), c.want[std::size_t(i - 1)].x, 1e-3) << "point " << i;
        EXPECT_NEAR(double(ps.ELEV(i)), c.want[std::size_t(i - 1)].z, 1e-4) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SedimentBlocks,
    ::testing::Values(
        // The block's edges move in to where the ground goes under its top.
        BlockCase{"edges_move_to_the_ground",
                  {{0, 10}, {10, 5}, {20, 2}, {30, 5}, {40, 10}},
                  {{5, 35, 4}},
                  {{0, 10}, {10, 5}, {13.3333, 4}, {20, 4}, {26.6667, 4}, {30, 5}, {40, 10}}},
        // Inside a flat bottom the block stands with vertical sides.
        BlockCase{"vertical_sides",
                  {{0, 10}, {10, 0}, {50, 0}, {60, 10}},
                  {{20, 40, 3}},
                  {{0, 10}, {10, 0}, {20, 0}, {20, 3}, {40, 3}, {40, 0}, {50, 0}, {60, 10}}},
        // A block reaching past the first station starts where the ground dips under it.
        BlockCase{"past_the_first_station",
                  {{0, 10}, {10, 0}, {50, 0}, {60, 10}},
                  {{-10, 15, 3}},
                  {{0, 10}, {7, 3}, {10, 3}, {15, 3}, {15, 0}, {50, 0}, {60, 10}}},
        // A block beyond the line, or under the ground, changes nothing; repeated points go.
        BlockCase{"ignored_blocks_and_repeated_points",
                  {{0, 10}, {10, 0}, {10, 0}, {50, 0}, {60, 10}},
                  {{70, 80, 3}, {20, 40, -1}},
                  {{0, 10}, {10, 0}, {50, 0}, {60, 10}}},
        // Two blocks in turn; the second sits on a step of the ground.
        BlockCase{"two_blocks",
                  {{0, 10}, {10, 0}, {20, 0}, {20, 6}, {40, 6}, {40, 0}, {60, 0}, {70, 10}},
                  {{5, 20, 3}, {45, 55, 2}},
                  {{0, 10},
                   {7, 3},
                   {10, 3},
                   {20, 3},
                   {20, 6},
                   {40, 6},
                   {40, 0},
                   {45, 0},
                   {45, 2},
                   {55, 2},
                   {55, 0},
                   {60, 0},
                   {70, 10}}}));

// ---------------------------------------------------------------------------------------------
// Stations stored for the profile, and method 5's iterations

TEST(Encroachment, StoredStationsArePutInForceInSubcriticalAndMixedPasses) {
    reset_all();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("encr_xs_" + std::to_string(getpid()))).string();
    rt::OpenOptions o;
    o.file = path;
    o.status = rt::OpenStatus::Replace;
    o.access = rt::Access::Direct;
    o.form = rt::Form::Unformatted;
    o.recl = RESULTS_RECORD_BYTES;
    ASSERT_EQ(rt::open_unit(RESULTS_UNIT, o), 0) << rt::last_error();
    JobControl job;
    job.i(JC::FIRST_DATA_RECORD) = 10;
    job.i(JC::RECORDS_PER_PROFILE) = 40;
    job.i(JC::CURRENT_PROFILE) = 2;
    NodeRecord node;
    node.result_offset = 13;
    // Record 8 of the node's block in profile 2: values 3 and 4 are the stations.
    auto store = [&](Real left, Real right) {
        ResultRecord r;
        for (int v = 1; v <= RESULTS_VALUES; ++v) r.r4(v, UNSET);
        r.r4(3, left);
        r.r4(4, right);
        results_write(RESULTS_UNIT, RESULTS_FIRST_RECORD(job, node.result_offset) + 8, r);
    };
    struct Case {
        bool sub, mixed;
        Real left, right;
        bool in_force;
        Real want_left, want_right;
    };
    const Case cases[] = {
        {true, false, 120, 430, true, 120, 430},
        {false, true, 120, 430, true, 120, 430},
        {false, false, 120, 430, false, 0, 0}, // a supercritical run computes its own
        {true, false, UNSET, UNSET, false, 0, 0},
        {true, false, UNSET, 430, true, -UNSET, 430}, // the left side stays open
    };
    for (const Case& c : cases) {
        Zeroed<XS_WORK> xs;
        U_XS_I(*xs);
        job.set_l(JC::SUBCRITICAL, c.sub);
        job.set_l(JC::MIXED, c.mixed);
        store(c.left, c.right);
        ENCR_XS(job, node, *xs);
        EXPECT_EQ(bool(xs->BLOCK.IN_EFFECT), c.in_force) << c.sub << c.mixed << c.left;
        if (!c.in_force) continue;
        EXPECT_EQ(xs->BLOCK.STA_L, c.want_left);
        EXPECT_EQ(xs->BLOCK.STA_R, c.want_right);
        EXPECT_EQ(bool(xs->BLOCK.LEFT_SET), c.want_left < 1e38 && c.want_left > -1e38);
    }
    rt::close_unit(RESULTS_UNIT);
    std::remove(path.c_str());
}

// An iteration limit of 0 still makes exactly one iteration (a trial at the bracket's middle)
// instead of iterating for ever.
TEST(Encroachment, Method5IterationLimitZeroMakesOneIteration) {
    reset_all();
    const Floodplain fp;
    EncrRecords r(WS_REF, EG_REF, Q);
    fp.build(*r.xs, 0);
    r.set_previous(*r.xs, 14.0, Q);
    fp.build(*r.xs, 0.1);
    r.xs->XS_NUMBER = 1;
    set_encroachment(*r.xs, 2, 100); // the driver fills the record's reference and conveyances
    r.encroach(ENCR_BEFORE_STEP);
    EncrRecord& e = MOD_ENCR::store().rec;
    e.iter_limit = 0;
    e.ref_ws = Real(14.05);
    e.ws_target = Real(15.0);
    e.eg_target = UNSET;
    e.k_lower = 10000;
    e.k_upper = 30000;
    e.trials = 0;
    e.converged = false;
    E_M5_ITR(r.job, r.node, Real(Q), r.step, *r.xs, r.comp, r.prev, r.crit_opt, r.ss, *r.res, r.cur,
             r.crit, e, r.result, r.multi, r.flags);
    EXPECT_EQ(e.trials, 1);
    EXPECT_EQ(e.dk, Real(20000));
    EXPECT_TRUE(std::isfinite(double(r.cur.WSEL)));
}
