// The inline structure solution on sections built in memory: the headwater it finds against
// an independent bisection of the weir equation, submerged flow through the weir routine, the
// crest with gate openings cut out, the simple connection between storage areas and the
// packing of the results for time series.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/profile_data.hpp"
#include "structures/inline_flow.hpp"
#include "structures/inline_output.hpp"
#include "structures/inline_structure.hpp"
#include "tests/structures/storage_records.hpp"
#include "tests/xsection/section_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double G = 32.2;
constexpr double C = 3.0;

// A rectangular approach channel of width b with its bed at `bed`.
void rectangle(XS_WORK& xs, double b, double bed) {
    xs_test::make_section(xs, {{0, bed + 60}, {0, bed}, {b, bed}, {b, bed + 60}}, 0, b,
                          {{0, 0.03}});
    xs_test::prepare(xs);
}
// A crest at `crest` between vertical abutments from station `left` to `right`.
void crest_line(XS_WORK& xs, double left, double right, double crest) {
    xs_test::make_section(xs,
                          {{left, crest + 40}, {left, crest}, {right, crest}, {right, crest + 40}},
                          left, right, {{left, 0.03}});
    xs_test::prepare(xs);
}

// One structure computation on three sections: upstream rectangle, crest, downstream
// rectangle, the downstream water surface given.
struct Case {
    std::unique_ptr<MOD_WI::Store> m = std::make_unique<MOD_WI::Store>();
    JobControl job{};
    Fix1<NodeRecord, 3> nodes{};
    RegimeRecords regime;
    MSG_FLAGS flags{};
    XS_HYD_STATE down{}, up{};

    Case(double Q, double tail_ws, double crest = 105, double length = 60) {
        rt::reset_all_modules();
        job.set_l(JC::SUBCRITICAL, true);
        job.i(JC::CURRENT_PROFILE) = 1;
        for (int k = 1; k <= 3; ++k) {
            nodes(k).flow = Real(Q);
            m->slots.crit_opt(k).TOL = Real(0.01);
            m->slots.crit_opt(k).PARABOLIC_LIMIT = 20;
        }
        rectangle(m->slots.xs(1), 100, 100);
        crest_line(m->slots.xs(2), 20, 20 + length, crest);
        rectangle(m->slots.xs(3), 100, 99.5);
        m->weir.a1 = Real(C);
        m->rec.W(IW::W_INDEX) = 1;
        XS_COMP comp{};
        HYDPAR(Real(tail_ws), Real(Q), m->slots.xs(3), comp, m->slots.res(3));
        down = m->slots.res(3).S;
    }
    void solve() {
        F_RESET(flags);
        W_INLINE(job, nodes, m->rec, m->it, m->res, m->weir, m->tail, m->wres, m->slots, down, up,
                 regime, flags);
    }
};

// Energy of the rectangular approach at water surface z: the test's own formula.
double approach_energy(double Q, double z, double b = 100, double bed = 100) {
    const double v = Q / (b * (z - bed));
    return z + v * v / (2 * G);
}
// The water surface at which free flow over the crest passes Q, by bisection.
double bisect_headwater(double Q, double crest, double length) {
    double lo = crest, hi = crest + 30;
    for (int i = 0; i < 200; ++i) {
        const double z = (lo + hi) / 2;
        const double h = approach_energy(Q, z) - crest;
        (C * length * std::pow(std::max(h, 0.0), 1.5) < Q ? lo : hi) = z;
    }
    return (lo + hi) / 2;
}

TEST(InlineSolution, AFreeWeirFindsTheHeadwaterThatPassesTheFlow) {
    for (double Q : {50.0, 800.0, 4000.0}) {
        Case c(Q, 101.5);
        c.solve();
        const double expected = bisect_headwater(Q, 105, 60);
        EXPECT_NEAR(c.up.WSEL, expected, 0.012) << Q;
        EXPECT_NEAR(c.down.WSEL, c.up.WSEL, 1e-6) << "the pass continues from the headwater";
        const InlineResult& r = c.m->res;
        EXPECT_NEAR(wi_value(r, WIR::WEIR_Q), Q, 1e-3 * Q) << "scaled to the flow";
        EXPECT_EQ(wi_value(r, WIR::GATE_Q), 0);
        EXPECT_TRUE(wi_logical(r, WIR::L_WEIR));
        EXPECT_FALSE(flag_is_on(c.flags.warning(54)));
        EXPECT_FALSE(flag_is_on(c.flags.warning(87)));
    }
}

TEST(InlineSolution, ASubmergedWeirPassesTheFlowAtAHigherHeadwater) {
    const double Q = 800;
    Case free_case(Q, 101.5);
    free_case.solve();
    Case drowned(Q, 107.5); // tailwater 2.5 ft over the crest
    drowned.solve();
    EXPECT_GT(drowned.up.WSEL, free_case.up.WSEL + 0.1);
    // The weir routine itself passes the flow at the energy found, with the same tailwater.
    XS_WORK& crest = drowned.m->slots.xs(2);
    TailwaterRecord tail;
    tail.WS = drowned.m->it.tw_elev;
    tail.EG = drowned.m->it.tw_eg;
    WeirResult wr{};
    WeirRecord weir = drowned.m->weir;
    WEIR(drowned.job, drowned.up.EG, crest, weir, tail, wr);
    EXPECT_NEAR(wr.R(WR::Q), Q, 0.01 * Q);
    EXPECT_GT(wr.R(WR::SUBMERGENCE), 0.8);
}

TEST(InlineSolution, AHeadwaterBelowTheTailwaterEnergyIsRaisedToIt) {
    // A wide crest low under a high tailwater passes the flow with almost no head: the
    // headwater cannot fall below the tailwater's energy.
    Case c(100, 110, 101, 60);
    c.solve();
    EXPECT_GE(c.up.EG, c.down.EG - 1e-4);
    EXPECT_GE(c.up.EG + 1e-3, c.m->it.tw_eg);
}

TEST(InlineSolution, NothingFlowingLeavesTheComponentsAtZero) {
    Case c(0, 101.5);
    c.solve();
    const InlineResult& r = c.m->res;
    EXPECT_EQ(wi_value(r, WIR::WEIR_Q), 0);
    EXPECT_EQ(wi_value(r, WIR::GATE_Q), 0);
    EXPECT_EQ(wi_value(r, WIR::PIPE_Q), 0);
}

TEST(InlineFlow, GateOpeningsCutOutOfTheCrestAreLeftOutOfTheWeir) {
    auto m = std::make_unique<MOD_WI::Store>();
    crest_line(m->slots.xs(2), 0, 300, 100);
    XS_WORK& crest = m->slots.xs(2);
    crest.CLIP(1).N = 0;
    crest.CLIP(1).PRESENT = false;
    IwRecord& iw = m->rec;
    iw.F.n_gate = 1;
    GateGroup& g = iw.F.gate(1);
    g.crest_cut = true;
    g.n_gates = 3;
    g.width = 10;
    g.centre(1) = 100;
    g.centre(2) = 150;
    g.centre(3) = 200;
    WeirRecord weir{};
    weir.a1 = Real(C);
    TailwaterRecord tail;
    tail.WS = tail.EG = 90;
    JobControl job{};
    Real q = 0;
    IN_WEIR(job, 102, crest, iw, weir, tail, m->wres, q);
    EXPECT_NEAR(q, C * 270 * std::pow(2.0, 1.5), 1e-2);
    EXPECT_EQ(m->wres.R(WR::EG), Real(102));
    EXPECT_EQ(crest.CLIP(1).N, 0) << "the crest's own interval list is put back";
    EXPECT_FALSE(bool(crest.CLIP(1).PRESENT));
    // Without the crest-cut flag the whole crest flows.
    g.crest_cut = false;
    IN_WEIR(job, 102, crest, iw, weir, tail, m->wres, q);
    EXPECT_NEAR(q, C * 300 * std::pow(2.0, 1.5), 1e-2);
    // An energy at the minimum elevation for weir flow passes nothing.
    IN_WEIR(job, 100, crest, iw, weir, tail, m->wres, q);
    EXPECT_EQ(q, 0);
}

// Two storage areas for the simple connection: area 1 and 2 of one acre each, or with a curve.
void two_areas() {
    rt::reset_all_modules();
    MOD_DATA.STO_DATA.assign(2, StoRecord{});
    MOD_PROFILE.store.resize(1, 2);
    MOD_DATA.cur_prof = 1;
    for (int a = 1; a <= 2; ++a) MOD_DATA.STO_DATA(a).R(STO::R_HEADER_1) = 1;
}

TEST(InlineFlow, ASimpleConnectionExchangesTheVolumeBetweenTheStages) {
    two_areas();
    IwRecord iw{};
    iw.F.us_storage = 1;
    iw.F.ds_storage = 2;
    WeirRecord weir{};
    weir.c1_work = 3600; // per hour
    weir.c2_work = 7200;
    weir.c3 = 95;
    JobControl job{};
    Real q = 0, d1 = 0, d2 = 0;
    // 1 acre, 1 ft, 3600 per hour: 43560 cfs, and 43560 cfs more for each foot the headwater
    // rises.
    WI_SIMPLE_Q(job, true, 101, 100, iw, weir, 0, q, d1, d2);
    EXPECT_NEAR(q, 43560, 1e-2);
    EXPECT_NEAR(d1, 43560, 1e-2);
    EXPECT_NEAR(d2, -43560, 1e-2);
    // Reverse: the negative coefficient, derivatives by side.
    WI_SIMPLE_Q(job, false, 101, 100, iw, weir, 0, q, d1, d2);
    EXPECT_NEAR(q, 2 * 43560, 1e-2);
    EXPECT_NEAR(d1, -2 * 43560, 1e-2);
    EXPECT_NEAR(d2, 2 * 43560, 1e-2);
    // Below the floor nothing flows; a tailwater below it measures from the floor.
    WI_SIMPLE_Q(job, true, 94, 90, iw, weir, 0, q, d1, d2);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(d1, 0);
    WI_SIMPLE_Q(job, true, 96, 90, iw, weir, 0, q, d1, d2);
    EXPECT_NEAR(q, 43560, 1e-2);
    EXPECT_EQ(d2, 0);
    // An unsteady step caps the exchange below one volume per step.
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    weir.c1_work = 72000;
    WI_SIMPLE_Q(job, true, 101, 100, iw, weir, 60, q, d1, d2);
    EXPECT_NEAR(q, 0.999 / 60 * 43560, 1e-2);
}

// The derivatives of a simple connection's flow (cubic feet per second) by the two stages are
// the flow's own: checked by central differences of the flow in an unsteady step, forward and
// reverse, for a receiving storage area of constant surface and for one with an
// elevation-volume curve.
TEST(InlineFlow, ASimpleConnectionsDerivativesAreThoseOfItsFlow) {
    two_areas();
    MOD_DATA.STO_DATA(1) = storage_of_area(10);
    MOD_DATA.STO_DATA(2) = storage_with_curve();
    IwRecord iw{};
    iw.F.us_storage = 1;
    iw.F.ds_storage = 2;
    WeirRecord weir{};
    weir.c1_work = weir.c2_work = Real(0.5); // per hour
    weir.c3 = 95;
    JobControl job{};
    job.set_l(JC::UNSTEADY_BACKWATER, true);
    struct Case {
        bool forward; // forward: into the curve's area 2; reverse: into the 10 acres of area 1
        double hw, tw;
        double hand; // acre-feet between the stages in the receiving area
    };
    const double c = 0.5 / 3600; // per second
    for (const Case& k : {Case{true, 103, 101, 160.0 - 80.0}, Case{false, 103, 101, 10 * 2.0}}) {
        SCOPED_TRACE(k.forward ? "forward into the curve" : "reverse into the constant area");
        auto flow = [&](double hw, double tw, Real& d1, Real& d2) {
            Real q = 0;
            WI_SIMPLE_Q(job, k.forward, Real(hw), Real(tw), iw, weir, 60, q, d1, d2);
            return double(q);
        };
        Real d1 = 0, d2 = 0, x = 0, y = 0;
        const double q = flow(k.hw, k.tw, d1, d2);
        EXPECT_NEAR(q, c * k.hand * 43560, 1e-3 * q);
        const double d = 0.01;
        const double by_hw = (flow(k.hw + d, k.tw, x, y) - flow(k.hw - d, k.tw, x, y)) / (2 * d);
        const double by_tw = (flow(k.hw, k.tw + d, x, y) - flow(k.hw, k.tw - d, x, y)) / (2 * d);
        // The first output is the headwater side's derivative when the flow runs forward.
        const double d_hw = k.forward ? d1 : d2, d_tw = k.forward ? d2 : d1;
        EXPECT_NEAR(d_hw, by_hw, 1e-3 * std::fabs(by_hw));
        EXPECT_NEAR(d_tw, by_tw, 1e-3 * std::fabs(by_tw));
    }
}

TEST(InlineFlow, ASimpleConnectionWithACurveExchangesTheCurvesVolume) {
    two_areas();
    StoRecord& s = MOD_DATA.STO_DATA(2);
    s.W(STO::W_CURVE) = -1;
    s.W(STO::W_NPT) = 2;
    s.R(STO::R_ELEV) = 90;
    s.R(STO::R_ELEV + 1) = 110;
    s.R(STO::R_VOLUME) = 0;
    s.R(STO::R_VOLUME + 1) = std::cbrt(Real(80)); // 80 acre-ft at 110
    IwRecord iw{};
    iw.F.us_storage = 1;
    iw.F.ds_storage = 2;
    WeirRecord weir{};
    weir.c1_work = 3600;
    weir.c3 = 0;
    JobControl job{};
    Real q = 0, d1 = 0, d2 = 0;
    WI_SIMPLE_Q(job, true, 105, 100, iw, weir, 0, q, d1, d2);
    // V(105) - V(100) = 4 x 5 acre-ft.
    EXPECT_NEAR(q, 20.0 * 43560 / 1, 1.0);
}

TEST(InlineOutput, ForwardAndReverseFlowsArePackedWithMissingBreachValues) {
    IwRecord iw{};
    iw.F.n_gate = 2;
    iw.F.gate(1).opening = 2;
    iw.F.gate(2).opening = 3;
    InlineIter it;
    it.target_q = 500;
    InlineResult out{};
    wi_value(out, WIR::WEIR_Q) = 400;
    wi_value(out, WIR::GATE_Q) = UNSET;
    wi_value(out, WIR::SUBMERGENCE) = Real(0.5);
    out.gate(1).R(WIR::G_FLOW) = 100;
    out.gate(2).R(WIR::G_FLOW) = UNSET;
    JobControl job{};
    TovSummary sum;
    TovInline ts;
    I_WEIR_TOV_PACK(job, sum, ts, iw, it, out, BreachState{}, true, 110, 105, UNSET, UNSET);
    EXPECT_EQ(ts.total_flow, Real(500));
    EXPECT_EQ(ts.weir_flow, Real(400));
    EXPECT_EQ(ts.gate_flow, Real(0)) << "no gate flow is 0, not the missing value";
    EXPECT_EQ(ts.gate(1), Real(100));
    EXPECT_EQ(ts.gate(2), Real(2));
    EXPECT_EQ(ts.gate(3), Real(0));
    EXPECT_EQ(ts.gate(4), Real(3));
    EXPECT_EQ(ts.hw_stage, Real(110));
    EXPECT_EQ(ts.tw_stage, Real(105));
    EXPECT_EQ(ts.weir_submergence, Real(0.5));
    EXPECT_FALSE(bool(ts.breach_active));
    for (Real v : {ts.breach_1, ts.piping, ts.breach_2_4(1), ts.breach_2_4(2), ts.breach_2_4(3),
                   ts.piping_flow})
        EXPECT_EQ(v, TOV_NONE);
    EXPECT_EQ(sum.total_flow, Real(500));
    EXPECT_EQ(sum.hw_stage, Real(110));
    // Reverse flow: negative flows, the stages swapped.
    I_WEIR_TOV_PACK(job, sum, ts, iw, it, out, BreachState{}, false, 110, 105, 1, 2);
    EXPECT_EQ(ts.total_flow, Real(-500));
    EXPECT_EQ(ts.weir_flow, Real(-400));
    EXPECT_EQ(ts.gate(1), Real(-100));
    EXPECT_EQ(ts.hw_stage, Real(105));
    EXPECT_EQ(ts.tw_stage, Real(110));
    EXPECT_EQ(ts.extra_stage_1, Real(-2));
    EXPECT_EQ(ts.extra_stage_2, Real(-1));
}

TEST(InlineOutput, AConnectionsFlowLeavesOneStorageAreaAndEntersTheOther) {
    rt::reset_all_modules();
    MOD_TOV_ALLOC(0, 1, 0, 2, 0);
    IwRecord iw{};
    iw.F.us_storage = 1;
    iw.F.ds_storage = 2;
    iw.F.us_is_storage = iw.F.ds_is_storage = true;
    InlineIter it;
    it.target_q = 70;
    InlineResult out{};
    JobControl job{};
    TovSummary sum;
    TovInline ts;
    I_WEIR_TOV_PACK(job, sum, ts, iw, it, out, BreachState{}, true, 0, 0, 0, 0);
    EXPECT_EQ(MOD_TOV_BEST.cur.store(1).v(TOV_STO::OUTFLOW), Real(70));
    EXPECT_EQ(MOD_TOV_BEST.cur.store(2).v(TOV_STO::INFLOW), Real(70));
    I_WEIR_TOV_PACK(job, sum, ts, iw, it, out, BreachState{}, false, 0, 0, 0, 0);
    EXPECT_EQ(MOD_TOV_BEST.cur.store(1).v(TOV_STO::INFLOW), Real(70));
    EXPECT_EQ(MOD_TOV_BEST.cur.store(2).v(TOV_STO::OUTFLOW), Real(70));
    rt::reset_all_modules();
}

} // namespace
