// Lateral structures: the weir flow along a crest against the weir equation integrated in the
// test, the gate equations, the flow sums with the rule limits, the settling of the flow between
// passes and the diversion share.
#include "profile/profile_common.hpp"
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "structures/lateral_components.hpp"
#include "structures/lateral_settling.hpp"
#include "structures/lateral_structure.hpp"
#include "structures/lateral_sums.hpp"
#include "structures/lateral_weir.hpp"
#include "structures/rule_settings.hpp"
#include "tests/structures/storage_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

double tol(double v, double rel) {
    return std::max(1e-4, std::abs(v) * rel);
}
// 1e-3 relative in the 8-byte build, 1e-3 too in the 4-byte build (7 digits, sums of spans).
constexpr double REL = 1e-3;

// A structure with its crest line, segment stations and stage lines, built field by field.
struct Structure {
    std::unique_ptr<LwRecord> rec = std::make_unique<LwRecord>();
    std::unique_ptr<LwWork> w = std::make_unique<LwWork>();
    LateralResult res{};
    WeirRecord weir{};

    Structure(std::vector<std::pair<double, double>> crest, std::vector<double> segments,
              double C) {
        LwRecord& r = *rec;
        r.W(LW::W_WORK_N) = int(crest.size());
        for (std::size_t i = 0; i < crest.size(); ++i) {
            r.R(LW::R_WORK_STA + int(i)) = Real(crest[i].first);
            r.R(LW::R_WORK_ELEV + int(i)) = Real(crest[i].second);
        }
        r.R(LW::R_CREST_STA) = Real(crest.front().first);
        r.W(LW::W_SEGMENT_N) = int(segments.size());
        for (std::size_t k = 0; k < segments.size(); ++k) {
            r.R(LW::R_SEGMENT + int(k)) = Real(segments[k]);
            r.W(LW::W_SEG_HW_CODE + int(k)) = int(k) + 1;
            r.W(LW::W_SEG_TW_CODE + int(k)) = 1;
        }
        weir.a1 = Real(C);
        LW_SPANS(r, *w);
        res.VALUE(LWR::EXTENT_START) = UNSET;
        res.VALUE(LWR::EXTENT_END) = UNSET;
    }
    // Headwater stage line a + b x along every segment; tailwater level at T.
    void stages(double a, double b, double T) {
        for (int k = 1; k <= LW_WORK_SEGMENTS; ++k) {
            w->hw_slope(k) = Real(b);
            w->hw_icpt(k) = Real(a);
            w->tw_slope(k) = 0;
            w->tw_icpt(k) = Real(T);
        }
    }
};

// C h^1.5 integrated along the crest in fine steps: the independent answer.
double integral(const std::vector<std::pair<double, double>>& crest, double C, double a, double b,
                double from = 0, double to = 0) {
    double q = 0;
    const int n = 200000;
    const double x0 = crest.front().first, x1 = crest.back().first, dx = (x1 - x0) / n;
    for (int i = 0; i < n; ++i) {
        const double x = x0 + (i + 0.5) * dx;
        if (from < to && x >= from && x < to) continue;
        std::size_t j = 1;
        while (j + 1 < crest.size() && x > crest[j].first) ++j;
        const double z = crest[j - 1].second + (crest[j].second - crest[j - 1].second) *
                                                   (x - crest[j - 1].first) /
                                                   (crest[j].first - crest[j - 1].first);
        const double h = a + b * x - z;
        if (h > 0) q += C * std::pow(h, 1.5) * dx;
    }
    return q;
}

} // namespace

TEST(LateralWeir, OneSpanMatchesTheClosedFormIntegral) {
    LwWeirSums sums;
    Real q0 = 0, d0 = 0;
    // C = 3, level crest at 100 over 0..10, headwater rising from 101 to 102.
    LW_WEIR5A(3, 0, 10, 101, 102, 100, 100, 0, 0, Real(0.1), 101, 0, 100, q0, d0, sums);
    EXPECT_NEAR(q0, 55.882, 1e-3);
    EXPECT_NEAR(d0, 54.853, 1e-3);
    // A level headwater at 101.5: the parallel form.
    LW_WEIR5A(3, 0, 10, Real(101.5), Real(101.5), 100, 100, 0, 0, 0, Real(101.5), 0, 100, q0, d0,
              sums);
    EXPECT_NEAR(q0, 3 * 10 * std::pow(1.5, 1.5), 1e-3);
    EXPECT_NEAR(d0, q0, 1e-3);
}

TEST(LateralWeir, SpansAgreeWithTheIntegralTheClippingAndTheDirection) {
    struct Case {
        double ua, ub; // upstream stages at stations 0 and 10 over a level crest at 100
        double length; // crest length that passes flow
    } cases[] = {
        {101, 102, 10}, {Real(101.5), Real(101.5), 10}, {101, 99, 5}, {99, 101, 5}, {99, 99.5, 0}};
    for (const Case& c : cases) {
        WeirRecord weir;
        weir.a1 = 3;
        LwWeirSums sums;
        Real q = 0, du = 0, dd = 0;
        const Real slope = Real((c.ub - c.ua) / 10);
        LW_WEIR3(weir, 0, 10, Real(c.ua), Real(c.ub), 0, 0, slope, Real(c.ua), 0, 100, q, du, dd,
                 sums);
        const double expect = integral({{0, 100}, {10, 100}}, 3, c.ua, (c.ub - c.ua) / 10);
        EXPECT_NEAR(q, expect, tol(expect, REL)) << c.ua << " " << c.ub;
        EXPECT_NEAR(sums.length, c.length, 1e-4) << c.ua << " " << c.ub;
    }
}

TEST(LateralWeir, ASlopingCrestOverSeveralSegmentsGivesTheIntegral) {
    // A crest that dips and rises over 900 ft, cut into three segments.
    const std::vector<std::pair<double, double>> crest = {
        {0, 106.5}, {150, 106.3}, {400, 106.0}, {600, 106.1}, {900, 106.6}};
    Structure s(crest, {0, 300, 600, 900}, 2.6);
    s.stages(107.2, -0.0008, 95); // the water line falls along the structure
    s.w->lowest_weir = 106;
    LwComputation comp;
    LW_Q_W(*s.rec, *s.w, s.res, s.weir, 107.2, comp);
    const double expect = integral(crest, 2.6, 107.2, -0.0008);
    EXPECT_NEAR(s.res.VALUE(LWR::WEIR_Q), expect, tol(expect, REL));
    double by_segments = 0;
    for (int k = 2; k <= 4; ++k) by_segments += s.w->weir_q(k);
    EXPECT_NEAR(by_segments, expect, tol(expect, REL));
    EXPECT_EQ(s.w->weir_q(1), 0);
    EXPECT_TRUE(bool(s.res.LOGICAL(LWR::L_WEIR_FLOWING)));
    EXPECT_EQ(s.res.VALUE(LWR::EXTENT_START), 0);
    EXPECT_EQ(s.res.VALUE(LWR::EXTENT_END), 900);
    // With the highest stage at the lowest crest no span is computed.
    Structure dry(crest, {0, 300, 600, 900}, 2.6);
    dry.stages(107.2, -0.0008, 95);
    dry.w->lowest_weir = 106;
    LW_Q_W(*dry.rec, *dry.w, dry.res, dry.weir, 106, comp);
    EXPECT_EQ(dry.res.VALUE(LWR::WEIR_Q), UNSET);
    EXPECT_FALSE(bool(dry.res.LOGICAL(LWR::L_WEIR_FLOWING)));
}

TEST(LateralWeir, ExcludedRangesPassNoWeirFlowAndReverseFlowIsNegative) {
    const std::vector<std::pair<double, double>> crest = {
        {0, 100}, {100, 100}, {120, 100}, {300, 100}};
    Structure s(crest, {0, 300}, 3);
    // A gate opening from 100 to 120 cut out of the crest.
    s.rec->W(LW::W_OPENING_SWITCH) = -1;
    s.rec->W(LW::W_OPENING_N) = 1;
    s.rec->R(LW::R_EDGE_LEFT) = 100;
    s.rec->R(LW::R_EDGE_RIGHT) = 120;
    s.stages(101, 0, 90);
    s.w->lowest_weir = 100;
    LwComputation comp;
    LW_Q_W(*s.rec, *s.w, s.res, s.weir, 101, comp);
    EXPECT_NEAR(s.res.VALUE(LWR::WEIR_Q), 3 * 280, 1e-2);
    EXPECT_NEAR(s.res.VALUE(LWR::CREST_LENGTH), 280, 1e-3);

    // The tailwater above the headwater: the flow runs back into the headwater reach, and the
    // headwater derivative is minus the derivative with respect to the downstream stage.
    Structure r({{0, 100}, {10, 100}}, {0, 10}, 3);
    for (int k = 1; k <= 2; ++k) {
        r.w->hw_slope(k) = 0;
        r.w->hw_icpt(k) = 99;
        r.w->tw_slope(k) = 0;
        r.w->tw_icpt(k) = Real(101.5);
    }
    r.w->lowest_weir = 100;
    LW_Q_W(*r.rec, *r.w, r.res, r.weir, Real(101.5), comp);
    EXPECT_NEAR(r.w->weir_q(2), -3 * 10 * std::pow(1.5, 1.5), 1e-2);
    EXPECT_LE(r.w->d_tw(2), 0);
    EXPECT_NEAR(r.w->d_hw(2), 0, 1e-6); // the drowned side is the free headwater here
}

TEST(LateralGate, EquationsByRegime) {
    auto gate = [] {
        GateGroup g;
        g.width = 10;
        g.invert = g.derived_elev = 100;
        g.opening = 2;
        g.value_2 = Real(0.7);      // Cs
        g.header_real = Real(0.8);  // Co
        g.value_3_7(2) = Real(0.5); // BE
        g.value_3_7(3) = Real(0.5); // HE
        g.value_3_7(4) = Real(2.6); // Cw
        return g;
    };
    // Free sluice flow: headwater 5 ft above the sill, tailwater below it.
    GateGroup g = gate();
    LwGateFlow f;
    LW_GATE(105, 99, g, f);
    EXPECT_NEAR(f.q, 8.021727 * 0.7 * 10 * std::sqrt(2.0) * std::sqrt(5.0), 0.01);
    EXPECT_NEAR(f.q, 177.57, 0.01);
    // At s = 0.7 the flow lies 3/13 of the way from the sluice to the orifice flow.
    LW_GATE(110, 107, g, f);
    const double h = 10, dh = 3;
    const double qs = 3 * 8.021727 * 0.7 * 10 * std::sqrt(2.0) * std::sqrt(dh) / std::sqrt(1.0);
    const double qs_sub = std::pow(3.0, 0.5) * 8.021727 * 0.7 * 10 * std::sqrt(2.0) * std::sqrt(dh);
    const double qo = 0.8 * 10 * 2 * std::sqrt(64.4 * dh);
    (void)qs;
    (void)h;
    EXPECT_NEAR(f.q, qs_sub + 3.0 / 13.0 * (qo - qs_sub), 0.01);
    // An opening at least the head: weir flow over the sill.
    GateGroup wide = gate();
    wide.opening = 6;
    LW_GATE(104, 95, wide, f);
    EXPECT_NEAR(f.q, 2.6 * 10 * std::pow(4.0, 1.5), 0.01);
    // h / a = 1.1: 40 % of the way from the weir flow to the gate flow.
    GateGroup mid = gate();
    mid.opening = 4;
    LW_GATE(Real(104.4), 95, mid, f);
    const double qw = 2.6 * 10 * std::pow(4.4, 1.5);
    const double qg = 8.021727 * 0.7 * 10 * 2 * std::sqrt(4.4);
    EXPECT_NEAR(f.q, qw + 0.4 * (qg - qw), 0.01);
}

TEST(LateralSums, SectionsReceiveTheSegmentFlowsAndTheFractionFollows) {
    Structure s({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    LwRecord& r = *s.rec;
    // Segments 1-3 leave at headwater sections 1, 2, 2 and enter tailwater sections 1, 1, 2.
    const int hw[] = {1, 2, 2}, tw[] = {1, 1, 2};
    for (int k = 0; k < 3; ++k) {
        r.W(LW::W_SEG_HW_CODE + k) = hw[k];
        r.W(LW::W_SEG_TW_CODE + k) = tw[k];
    }
    r.W(LW::W_TW_REACH) = -1;
    s.w->seg_q(2) = 30;
    s.w->seg_q(3) = 50;
    s.w->seg_q(4) = -5;
    s.w->weir_q(2) = 30;
    s.res.VALUE(LWR::HW_Q_LAST) = 800;
    s.res.VALUE(LWR::TW_Q_LAST) = 200;
    LW_Q_SUM(r, *s.w, s.res);
    EXPECT_EQ(s.w->hw_q(1), 30);
    EXPECT_EQ(s.w->hw_q(2), 45);
    EXPECT_EQ(s.w->tw_q(1), -80);
    EXPECT_EQ(s.w->tw_q(2), 5);
    EXPECT_EQ(s.w->computed, 75);
    EXPECT_EQ(s.res.VALUE(LWR::TOTAL_Q), 75);
    EXPECT_EQ(s.res.VALUE(LWR::WEIR_Q), 30);
    EXPECT_NEAR(s.w->fraction, 0.2, 1e-6);
    // Without a tailwater reach: the share the headwater reach lost.
    r.W(LW::W_TW_REACH) = 0;
    s.res.VALUE(LWR::HW_Q_FIRST) = 1000;
    s.res.VALUE(LWR::HW_Q_LAST) = 900;
    LW_Q_SUM(r, *s.w, s.res);
    EXPECT_NEAR(s.w->fraction, 0.1, 1e-6);
}

TEST(LateralSums, RuleLimitsRescaleTheSegments) {
    rt::reset_all_modules();
    Structure s({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    LwRecord& r = *s.rec;
    r.W(LW::W_GATE_SWITCH) = -1;
    r.F.n_gate = 1;
    auto rc = std::make_unique<RuleCon>();
    rc->F.n_gate = 1;
    // A gate group of 120 under a maximum of 100: the gate entries shrink by (sum - 20) / sum.
    s.res.GATE(1).R(GRV::FLOW) = 120;
    s.w->gate_q(2) = 40;
    s.w->gate_q(3) = 80;
    rc->R(RCS::r_gate(1, RCS::G_MAX)) = 100;
    rc->F.gate(RCS::GW_SWITCH + RCS::G_MAX - 1, 1) = -1;
    LW_Q_SUM_RULE_CHECK(r, *s.w, s.res, *rc);
    EXPECT_EQ(s.res.GATE(1).R(GRV::FLOW), 100);
    EXPECT_NEAR(s.w->gate_q(2), 40 * 100.0 / 120, 1e-4);
    EXPECT_NEAR(s.w->gate_q(3), 80 * 100.0 / 120, 1e-4);
    // The segments are rebuilt from their parts.
    EXPECT_NEAR(s.w->seg_q(2) + s.w->seg_q(3), 100, 1e-4);

    // A total minimum of 50 on 30 computed: the rebuilt entries scale by 50/30.
    Structure t({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    auto rc2 = std::make_unique<RuleCon>();
    t.w->weir_q(2) = 10;
    t.w->weir_q(3) = 20;
    t.res.VALUE(LWR::WEIR_Q) = 30;
    rc2->R(RCS::r_lw(RCS::TOTAL_MIN)) = 50;
    rc2->F.lw_settings(RCS::TOTAL_MIN) = -1;
    LW_Q_SUM_RULE_CHECK(*t.rec, *t.w, t.res, *rc2);
    EXPECT_NEAR(t.w->seg_q(2), 10 * 50.0 / 30, 1e-4);
    EXPECT_NEAR(t.w->seg_q(3), 20 * 50.0 / 30, 1e-4);

    // Two segment stations: the whole rule total goes to entry 2.
    Structure u({{0, 100}, {900, 100}}, {0, 900}, 3);
    u.w->weir_q(2) = 30;
    u.res.VALUE(LWR::WEIR_Q) = 30;
    LW_Q_SUM_RULE_CHECK(*u.rec, *u.w, u.res, *rc2);
    EXPECT_EQ(u.w->seg_q(2), 50);

    // An additional flow of 15 and no limit: the entries carry it, in proportion to their flows.
    Structure x({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    auto rc3 = std::make_unique<RuleCon>();
    x.w->weir_q(2) = 10;
    x.w->weir_q(3) = 20;
    x.res.VALUE(LWR::WEIR_Q) = 30;
    rc3->R(RCS::r_lw(RCS::TOTAL_ADDITIONAL)) = 15;
    rc3->F.lw_settings(RCS::TOTAL_ADDITIONAL) = -1;
    LW_Q_SUM_RULE_CHECK(*x.rec, *x.w, x.res, *rc3);
    EXPECT_NEAR(x.w->seg_q(2), 15, 1e-4);
    EXPECT_NEAR(x.w->seg_q(3), 30, 1e-4);

    // Entries that sum to nothing take a changed total gate flow at the first segment.
    Structure v({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    v.w->gate_q(2) = 20;
    v.w->gate_q(3) = -20;
    LW_Q_SUM_RULE_CHECK_GATE(*v.rec, *v.w, 15, 5);
    EXPECT_EQ(v.w->gate_q(2), 30);
    EXPECT_EQ(v.w->gate_q(3), -20);
}

TEST(LateralSettling, ScheduleBracketAndFractions) {
    Structure s({{0, 100}, {900, 100}}, {0, 300, 600, 900}, 3);
    JobControl job;
    job.i(JC::MAX_SPLIT_ITERATIONS) = 30;
    LwWork& w = *s.w;
    auto run = [&](int pass, double S, double T) {
        job.i(JC::PASS_COUNTER) = pass;
        w.seg_q.fill(0);
        w.seg_q(2) = Real(S);
        LW_Q_CON_NORM(job, *s.rec, w, Real(S), Real(T), Real(S));
        return double(w.computed);
    };
    // A flow given for the profile: blends in the first three passes.
    s.rec->F.profile_value(2) = 100;
    w.upper = 1000;
    w.lower = -1000;
    EXPECT_NEAR(run(1, 80, 0), 99, 1e-4);
    EXPECT_NEAR(run(2, 80, 0), 98, 1e-4);
    EXPECT_NEAR(run(3, 80, 0), 94, 1e-4);
    // Without: relaxation before pass 6, bisection on even passes, quarter sums after.
    s.rec->F.profile_value(2) = 0;
    EXPECT_NEAR(run(5, 80, 90), 83, 1e-4);
    w.lower = 50;
    w.upper = 120;
    EXPECT_NEAR(run(7, 80, 90), 85, 1e-4);
    EXPECT_NEAR(run(6, 80, 90), 85, 1e-4);
    // Segments without flow share a positive flow evenly: 0.3 x 30 over three segments.
    w.lower = -1000;
    w.upper = 1000;
    job.i(JC::PASS_COUNTER) = 5;
    w.seg_q.fill(0);
    LW_Q_CON_NORM(job, *s.rec, w, 0, 30, 0);
    EXPECT_NEAR(w.seg_q(2), 3, 1e-5);
    EXPECT_NEAR(w.seg_q(3), 3, 1e-5);
    EXPECT_NEAR(w.seg_q(4), 3, 1e-5);
    // Three passes in a row above the upper limit: the next flow is the limit.
    w.count_upper = 3;
    w.upper = 60;
    w.lower = 0;
    EXPECT_NEAR(run(5, 80, 80), 60, 1e-4);
    w.count_upper = 0;

    // The flow that leaves a fraction of the flow in the headwater reach.
    LateralResult res{};
    res.VALUE(LWR::HW_Q_FIRST) = 1000;
    res.VALUE(LWR::TW_Q_FIRST) = 200;
    s.rec->W(LW::W_TW_REACH) = -1;
    EXPECT_NEAR(LW_Q_FRAC(*s.rec, res, Real(0.25)), 100, 1e-4);
    s.rec->W(LW::W_TW_REACH) = 0;
    EXPECT_NEAR(LW_Q_FRAC(*s.rec, res, Real(0.25)), 250, 1e-4);
}

TEST(LateralDiversion, ShareOfTheReachFlows) {
    EXPECT_NEAR(LW_DIVERSION(1000, 200, Real(0.3)), 160, 1e-3);
    EXPECT_EQ(LW_DIVERSION(1000, 500, Real(0.3)), 0);
    // Never more than 70 % of the first node's flow.
    EXPECT_NEAR(LW_DIVERSION(1000, 0, Real(0.9)), 700, 1e-3);
}

TEST(LateralRatingCurve, BelowTheFirstStageNoFlow) {
    Structure s({{0, 100}, {900, 100}}, {0, 900}, 3);
    LwRecord& r = *s.rec;
    r.W(LW::W_RC_N) = 2;
    r.W(LW::W_RC_FORM) = -1; // stage abscissae, weighted stage
    r.R(LW::R_RC_X1) = 105;
    r.R(LW::R_RC_X1 + 1) = 107;
    r.R(LW::R_RC_Q) = 0;
    r.R(LW::R_RC_Q + 1) = 200;
    r.W(LW::W_HW_N) = 2;
    r.R(LW::R_HW_FRACTION) = Real(0.25);
    s.w->head(1) = 104;
    s.w->head(2) = 104.8;
    MSG_FLAGS flags{};
    LW_Q_LRC(r, *s.w, s.res, 0, flags);
    EXPECT_EQ(s.res.VALUE(LWR::RATING_Q), 0);
    // Weighted stage 0.25 x 106 + 0.75 x 106.4 = 106.3: 130 from the curve.
    s.w->head(1) = 106;
    s.w->head(2) = Real(106.4);
    LW_Q_LRC(r, *s.w, s.res, 0, flags);
    EXPECT_NEAR(s.res.VALUE(LWR::RATING_Q), 130, 1e-3);
    EXPECT_NEAR(s.w->seg_q(2), 130, 1e-3);
    EXPECT_NEAR(s.w->d_hw(2), 100, 1e-3);
}

// A simple connection to a storage area: its flow moves a share c of the volume between the
// reach's stage and the storage area's each second (cubic feet per second), and its derivatives
// by the two stages are the flow's own, checked by central differences of the flow, forward
// and reverse, for a constant surface area and for an elevation-volume curve.
TEST(LateralSimpleConnection, DerivativesAreThoseOfTheFlow) {
    Structure s({{0, 100}, {900, 100}}, {0, 900}, 3);
    LwRecord& r = *s.rec;
    r.F.storage = 1;
    r.W(LW::W_HW_N) = 2;
    r.R(LW::R_HW_FRACTION) = Real(0.5);
    MOD_DATA.cur_prof = 1;
    MOD_PROFILE.store.resize(1, 1);
    WeirRecord weir;
    weir.c1_work = weir.c2_work = Real(0.5); // per hour
    weir.c3 = 95;                            // floor
    JobControl job{};
    auto flow = [&](double H, double T, Real& dh, Real& dt) {
        s.w->head(1) = s.w->head(2) = Real(H);
        s.w->tw_stage(1) = Real(T);
        Real q = 0;
        LW_SIMPLE_Q(job, r, *s.w, s.res, weir, 60, q, dh, dt);
        return double(q);
    };
    const StoRecord area = storage_of_area(10);
    const StoRecord curve = storage_with_curve();
    const double c = 0.5 * 60 / 3600 / 60; // per second
    for (const StoRecord* sto : {&area, &curve}) {
        MOD_DATA.STO_DATA.assign(1, *sto);
        const bool is_area = sto == &area;
        // The hand answer: 10 acres x 2 ft, or the curve's 160 - 80 acre-ft (40 acre-ft a foot).
        Real dh = 0, dt = 0;
        const double expected = c * (is_area ? 20.0 : 80.0) * 43560;
        EXPECT_NEAR(flow(103, 101, dh, dt), expected, 1e-3 * expected)
            << (is_area ? "area" : "curve");
        for (const auto& [H, T] : {std::pair{103.0, 101.0}, std::pair{101.0, 103.0}}) {
            SCOPED_TRACE(std::string(is_area ? "area " : "curve ") +
                         (H > T ? "forward" : "reverse"));
            flow(H, T, dh, dt);
            const double d = 0.01;
            Real x = 0, y = 0;
            const double by_h = (flow(H + d, T, x, y) - flow(H - d, T, x, y)) / (2 * d);
            const double by_t = (flow(H, T + d, x, y) - flow(H, T - d, x, y)) / (2 * d);
            EXPECT_NEAR(dh, by_h, 1e-3 * std::fabs(by_h));
            EXPECT_NEAR(dt, by_t, 1e-3 * std::fabs(by_t));
        }
    }
    MOD_DATA.STO_DATA.clear();
}
