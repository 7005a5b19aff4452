// Element getters and the parts of the section build that stand alone: node flows, culvert
// barrels, gate groups, roughness factors by season, clip lists and the result-record resets.
#include "runtime/module_store.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/getters.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_build.hpp"
#include "shell/stop_capture.hpp"
#include "tovlib/calendar.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Getters : public ::testing::Test {
protected:
    // The record counts have to stand before MD_INIT and MD_PROF_INIT, and the nodes are filled
    // after them. Each test starts from a reset store with six cross sections; one that needs
    // another node type changes it afterwards.
    void SetUp() override {
        rt::reset_all_modules();
        SizeRecord& s = MOD_DATA.size;
        s.XSEC = 6;
        s.PROF = 2;
        s.Q_CHANGE = 3;
        s.NXS = 4;
        s.CLVRT_GRP = 2;
        s.CLVRT = 3;
        s.I_WEIR_I = 1;
        s.L_WEIR_I = 1;
        s.WEIR = 2;
        s.STORE_AREA = 1;
        s.PUMP_STN = 1;
        s.XSEC_WITH_PIER = 1;
        MD_INIT();
        MD_PROF_INIT();
        for (int n = 1; n <= 6; ++n) {
            MOD_DATA.NODE(n).number = n;
            MOD_DATA.NODE(n).type = NT::CROSS_SECTION;
        }
    }
    // Flow changes of profile 1 at nodes 2 (flow 50) and 4 (flow 500).
    void flow_changes() {
        MOD_DATA.PROF_NQ(1) = 2;
        MOD_DATA.PROF_Q_NODE(1, 1) = 2;
        MOD_DATA.PROF_Q(1, 1) = 50;
        MOD_DATA.PROF_Q_NODE(2, 1) = 4;
        MOD_DATA.PROF_Q(2, 1) = 500;
    }
};

TEST_F(Getters, NodeFlowFromTheFlowChangeLocations) {
    flow_changes();
    NodeRecord n;
    // A node takes the flow of the nearest change at or before it, so node 3 gets 50 and nodes 5
    // and 6 get 500. Node 1 lies before the first change and stays UNSET.
    const Real expected[] = {UNSET, 50, 50, 500, 500, 500};
    // The nodes are asked out of order and with one record reused, because each call writes its
    // flow back to the store: a getter that built on an earlier answer would show here.
    for (int node : {6, 1, 3, 2, 4, 5}) {
        MD_NODE(node, n);
        EXPECT_EQ(n.flow, expected[node - 1]) << "node " << node;
        EXPECT_EQ(n.given_flow, expected[node - 1]) << "node " << node;
        EXPECT_EQ(MOD_DATA.NODE(node).flow, n.flow) << "written back";
    }
}

TEST_F(Getters, NodeFlowFloorUnlessPostProcessing) {
    flow_changes();
    MOD_V_Q.exists = true;
    // This flow is far below the floor, which is 0.1 percent of the given flow but at most 0.1:
    // 0.001 * 50 = 0.05 at node 2, and 0.001 * 500 = 0.5 cut to 0.1 at node 5.
    MOD_V_Q.q_node.assign(6, static_cast<Real>(0.00001));
    MOD_DATA.job.set_l(JC::SPLIT_FLOW, true); // flows from the node-flow vector
    NodeRecord n;
    MD_NODE(2, n);
    EXPECT_NEAR(n.flow, 0.05, 1e-6) << "0.1 percent of the given 50";
    MD_NODE(5, n);
    EXPECT_NEAR(n.flow, 0.1, 1e-6) << "at most 0.1";
    MOD_DATA.job.set_l(JC::POST_PROCESSOR, true);
    MD_NODE(5, n);
    EXPECT_NEAR(n.flow, 0.00001, 1e-9) << "no floor in post-processing";
}

TEST_F(Getters, ReachLengthsPassOverLateralStructures) {
    // Node 2 is the last cross section before the lateral structures 3 and 4, so node 5 gets its
    // lengths. Node 5's own stay at 0, which tells the two sources apart.
    MOD_DATA.NODE(2).reach_len = {1, 2, 3};
    MOD_DATA.NODE(3).type = NT::LATERAL;
    MOD_DATA.NODE(4).type = NT::LATERAL;
    NodeRecord n;
    MD_NODE(5, n);
    EXPECT_EQ(n.reach_len(2), 2) << "from the node before the two lateral structures";
    MOD_DATA.job.set_l(JC::SUBCRITICAL, true);
    MD_NODE(5, n);
    EXPECT_EQ(n.reach_len(2), 0) << "a subcritical-only run keeps the node's own";
}

TEST_F(Getters, CulvertBarrelsAndTheLowestInvert) {
    ClvGrpFields& g = MOD_DATA.CLV_GRP_DATA(1).F;
    // The group takes two entries of CLV_DATA from number 2 on, that is 2 and 3.
    g.first_group = 2;
    g.n_group = 2;
    MOD_DATA.CLV_DATA(2).F.inv_us = 10;
    MOD_DATA.CLV_DATA(2).F.inv_ds = 9;
    MOD_DATA.CLV_DATA(2).F.n_barrel = 3;
    MOD_DATA.CLV_DATA(3).F.inv_us = 8;
    MOD_DATA.CLV_DATA(3).F.inv_ds = 8.5;
    ClvGrpRecord group;
    ClvBarrels barrels;
    MD_CUV(1, group, barrels);
    // The smallest invert entered is 8, yet 8.5 is expected: the downstream end of entry 3, which
    // lies above its upstream end.
    EXPECT_EQ(group.F.lowest_invert(1), static_cast<Real>(8.5));
    EXPECT_EQ(group.F.lowest_invert(2), static_cast<Real>(8.5));
    EXPECT_EQ(barrels(1).F.n_barrel_use, 3);
    EXPECT_EQ(MOD_DATA.CLV_DATA(2).F.n_barrel_use, 0) << "the store is not changed";
    // The same two records are passed again, so the getter has to write UNSET over the 8.5 of the
    // first group.
    MD_CUV(2, group, barrels);
    EXPECT_EQ(group.F.lowest_invert(1), UNSET) << "a group without barrels";
}

TEST_F(Getters, GateCountFromTheWorkRecordOverFourGroups) {
    IwFields& w = MOD_DATA.IW_DATA(1).F;
    w.n_gate = 4;
    w.gate_from_work = true;
    w.weir = 1;
    for (int g = 1; g <= 4; ++g) {
        w.gate(g).full_opening = 2;
        w.gate(g).column = g;
        MOD_PROFILE.gate_int(1, g) = 3;
    }
    // This call comes before the work value, which is written into the record it prepares.
    M_I_WEIR_INIT(1);
    // The work value counts open groups: 2.5 opens groups 1 and 2 to their full 2, group 3 to half
    // of it, 1, and leaves group 4 shut. A group that is open at all has its 3 gates open, a shut
    // one none.
    MOD_IW.rec(1).R(1) = static_cast<Real>(2.5);
    IwRecord iw;
    WeirRecord weir;
    MD_IN_W(1, iw, weir);
    const Real opening[] = {2, 2, 1, 0};
    const int open[] = {3, 3, 3, 0};
    for (int g = 1; g <= 4; ++g) {
        EXPECT_EQ(iw.F.gate(g).opening, opening[g - 1]) << g;
        EXPECT_EQ(iw.F.gate(g).n_open, open[g - 1]) << g;
        EXPECT_EQ(bool(iw.F.gate(g).active), g <= 3) << g;
    }
    EXPECT_FALSE(bool(iw.F.hook_flag)) << "the steady program never calls the hook";
}

TEST_F(Getters, GateGroupsWithDerivedElevations) {
    LwFields& l = MOD_DATA.LW_DATA(1).F;
    l.n_gate = 2;
    l.weir = 2;
    l.gate(1).mode_derived = true;
    l.gate(1).ref_elev = 20;
    l.gate(1).column = 21;
    l.gate(2).derived_elev = 14;
    l.gate(2).column = 22;
    // The first index is the profile, the second the column named in the gate group, which is how
    // 21 and 22 find their groups.
    MOD_PROFILE.gate(1, 21) = 3;
    MOD_PROFILE.gate_int(1, 21) = 1;
    MOD_PROFILE.gate(1, 22) = 1;
    MOD_PROFILE.gate_int(1, 22) = 2;
    MOD_PROFILE.lateral_a(1, 1) = 7;
    LwRecord lw;
    WeirRecord weir;
    MD_LAT_W(1, lw, weir);
    // In derived mode the profile's gate value is taken off the reference elevation, 20 - 3 = 17.
    // The other group keeps the 14 it was given, and that is the lowest.
    EXPECT_EQ(lw.F.gate(1).derived_elev, 17);
    EXPECT_EQ(lw.F.lowest_derived, 14);
    EXPECT_EQ(lw.F.profile_value(1), 7);
}

TEST_F(Getters, WeirStorageAreaAndPumpStationOverlays) {
    MOD_DATA.WEIR_DATA(1).c1 = 3;
    MOD_DATA.WEIR_DATA(1).c2 = 4;
    WeirRecord w;
    MD_WEIR(1, w);
    EXPECT_EQ(w.c1_work, 3);
    EXPECT_EQ(w.c2_work, 4);
    MOD_PROFILE.store(2, 1) = 123;
    // The current profile picks the row, here 2, and stays set for the pump station below. There
    // the group's value is found by its column 4, the station's by the station number 1.
    MOD_DATA.cur_prof = 2;
    StoRecord s;
    MD_STORE(1, s);
    EXPECT_EQ(s.R(STO_R_PROFILE_VALUE), 123);
    MOD_DATA.PUMP_DATA(1).F.n_group = 1;
    MOD_DATA.PUMP_DATA(1).F.group(1).column = 4;
    MOD_PROFILE.pump_int(2, 4) = 2;
    MOD_PROFILE.pump(2, 1) = 9;
    PumpRecord p;
    MD_PUMP_I(1, p);
    EXPECT_EQ(p.F.group(1).profile_int, 2);
    EXPECT_EQ(p.F.profile_value, 9);
}

TEST_F(Getters, FlowDistributionWithoutAnEntryStaysUnrequested) {
    MOD_DATA.size.Q_DIST = 2;
    MOD_DATA.QD_SET.resize(5, 2);
    MOD_DATA.QD_STA.assign(3, 0);
    MOD_DATA.QD_SET(1, 1) = 3; // an entry for section 3
    MOD_DATA.QD_SET(2, 1) = 1;
    MOD_DATA.QD_SET(3, 1) = 3;
    MOD_DATA.QD_SET(5, 1) = 1;
    MOD_DATA.QD_STA(2) = 7;
    XS_WORK xs;
    // Section 2 has no entry, so the flag must stay off. The same xs then serves section 3, where
    // the call has to turn it on.
    GET_Q_D(MOD_DATA.size, 2, 0, 10, xs, MOD_DATA.QD_SET, MOD_DATA.QD_STA);
    EXPECT_FALSE(bool(xs.QD_REQUESTED));
    GET_Q_D(MOD_DATA.size, 3, 0, 10, xs, MOD_DATA.QD_SET, MOD_DATA.QD_STA);
    EXPECT_TRUE(bool(xs.QD_REQUESTED));
    EXPECT_EQ(xs.QD_N, 3);
    EXPECT_EQ(xs.QD_STA(2), 7);
}

// Seasonal roughness factors: the run date against the entry dates of the year.
TEST_F(Getters, SeasonalFactorsInterpolateAndWrapAroundTheYear) {
    MOD_DATA.NADJ_SEAS_TBL_G.assign(2, SeasonTable{});
    SeasonTable& t = MOD_DATA.NADJ_SEAS_TBL_G(1);
    t.NODE_FIRST = 1;
    t.NODE_LAST = 10;
    t.NPT = 3;
    const int months[] = {3, 6, 9}, days[] = {1, 1, 1};
    const Real f[] = {1.0, 2.0, 1.5};
    for (int e = 1; e <= 3; ++e) {
        t.MONTH(e) = months[e - 1];
        t.DAY(e) = days[e - 1];
        t.F(e) = f[e - 1];
    }
    JobControl job;
    job.i(JC::RUN_YEAR) = 2006;
    // Each date gets a new work section with the factor at 1, because the tables multiply into the
    // factor that is already there.
    auto factor = [&](int month, int day, int tables = 1) {
        job.i(JC::RUN_MONTH) = month;
        job.i(JC::RUN_DAY) = day;
        XS_WORK xs;
        xs.SEASON_FACTOR = 1;
        GE_XS_MANN_ADJ_SEAS(job, 5, tables, MOD_DATA.NADJ_SEAS_TBL_G, xs);
        return static_cast<double>(xs.SEASON_FACTOR);
    };
    EXPECT_DOUBLE_EQ(factor(6, 1), 2.0) << "a date of an entry gives its factor";
    const double march_to_june = YMD_TO_DAYNUM(2006, 6, 1) - YMD_TO_DAYNUM(2006, 3, 1);
    const double to_april = YMD_TO_DAYNUM(2006, 4, 1) - YMD_TO_DAYNUM(2006, 3, 1);
    // April 1 is 31 of the 92 days on from March 1, so the factor is 1 + 31/92, about 1.337.
    EXPECT_NEAR(factor(4, 1), 1.0 + to_april / march_to_june, 1e-6);
    // Outside the entries the factor runs from the last entry to the first of the next year,
    // never beyond the two factors.
    const double sep_to_march = YMD_TO_DAYNUM(2007, 3, 1) - YMD_TO_DAYNUM(2006, 9, 1);
    const double sep_to_dec = YMD_TO_DAYNUM(2006, 12, 1) - YMD_TO_DAYNUM(2006, 9, 1);
    // December 1 is 91 of the 181 days from September to the next March: 1.5 - 0.5 * 91/181, about
    // 1.249.
    EXPECT_NEAR(factor(12, 1), 1.5 - 0.5 * sep_to_dec / sep_to_march, 1e-6);
    const double jan_from_sep = YMD_TO_DAYNUM(2006, 1, 1) - YMD_TO_DAYNUM(2005, 9, 1);
    const double sep05_to_mar = YMD_TO_DAYNUM(2006, 3, 1) - YMD_TO_DAYNUM(2005, 9, 1);
    // A date before the first entry reaches back to September of the year before: 122 of 181 days,
    // about 1.163.
    EXPECT_NEAR(factor(1, 1), 1.5 - 0.5 * jan_from_sep / sep05_to_mar, 1e-6);
    EXPECT_EQ(t.DAYNUM(2), YMD_TO_DAYNUM(2006, 6, 1)) << "day numbers written into the table";
    // A second table covering the node multiplies its factor in; an empty one leaves it.
    SeasonTable& u = MOD_DATA.NADJ_SEAS_TBL_G(2);
    // This table covers node 5 alone, and its single entry holds on any date, so June 1 gives 2 *
    // 3 = 6.
    u.NODE_FIRST = 5;
    u.NODE_LAST = 5;
    u.NPT = 1;
    u.MONTH(1) = 1;
    u.DAY(1) = 1;
    u.F(1) = 3;
    EXPECT_DOUBLE_EQ(factor(6, 1, 2), 6.0);
    u.NPT = 0;
    EXPECT_DOUBLE_EQ(factor(6, 1, 2), 2.0);
    // Without a run date no factor applies, but the section is marked seasonal.
    job.i(JC::RUN_MONTH) = 0;
    // The call is written out here because the lambda would set the month again.
    XS_WORK xs;
    xs.SEASON_FACTOR = 1;
    GE_XS_MANN_ADJ_SEAS(job, 5, 1, MOD_DATA.NADJ_SEAS_TBL_G, xs);
    EXPECT_EQ(xs.SEASON_FACTOR, 1);
    EXPECT_TRUE(bool(xs.SEASONAL));
}

TEST_F(Getters, SectionLinesAndClipLists) {
    MOD_DATA.SE_STA.assign(10, 0);
    MOD_DATA.SE_ELEV.assign(10, 0);
    for (int k = 1; k <= 10; ++k) {
        MOD_DATA.SE_STA(k) = static_cast<Real>(k);
        MOD_DATA.SE_ELEV(k) = static_cast<Real>(100 + k);
    }
    // A range holds the first and last index into the shared point arrays, both included: 2 to 5
    // makes 4 points, the last at elevation 100 + 5, and 6 to 7 makes 2.
    MOD_DATA.XS_NLINE(1) = 2;
    MOD_DATA.XS_SE_RANGE(1)(1, 1) = 2;
    MOD_DATA.XS_SE_RANGE(1)(2, 1) = 5;
    MOD_DATA.XS_SE_RANGE(1)(1, 2) = 6;
    MOD_DATA.XS_SE_RANGE(1)(2, 2) = 7;
    CLIP_LIST& own = MOD_DATA.XS_CLIP_OWN.edit(1);
    own.PRESENT = true;
    own.N = 1;
    own.FROM(1) = 2;
    own.TO(1) = 3;
    XS_WORK xs;
    GE_XS_I_SE_CLIP(MOD_DATA.size, 1, 1, MOD_DATA, 1, false, false, xs);
    EXPECT_EQ(xs.N_POINT_SETS, 2);
    EXPECT_EQ(xs.PS(1).N, 4);
    EXPECT_EQ(xs.PS(1).ELEV(4), 105);
    EXPECT_EQ(xs.PS(2).N, 2);
    EXPECT_EQ(xs.PS(0).N, 4) << "the computational line starts as the ground line";
    EXPECT_EQ(xs.PS(0).STA(1), 2);
    EXPECT_TRUE(bool(xs.CLIP(1).PRESENT)) << "the own clip list takes the structure slot";
    EXPECT_EQ(xs.CLIP(1).TO(1), 3);
    EXPECT_FALSE(bool(xs.CLIP(2).PRESENT));
    // A pier section takes its two lines from the pier-section ranges.
    MOD_DATA.PIER_SE_RANGE(1)(1, 1) = 8;
    MOD_DATA.PIER_SE_RANGE(1)(2, 1) = 10;
    MOD_DATA.PIER_SE_RANGE(1)(1, 2) = 1;
    MOD_DATA.PIER_SE_RANGE(1)(2, 2) = 1;
    // The same xs is filled again, so the counts 4 and 2 from the first call must give way to 3
    // (points 8 to 10) and 1.
    GE_XS_I_SE_CLIP(MOD_DATA.size, 1, 1, MOD_DATA, 1, true, false, xs);
    EXPECT_EQ(xs.PS(1).N, 3);
    EXPECT_EQ(xs.PS(1).STA(1), 8);
    EXPECT_EQ(xs.PS(2).N, 1);
}

// Every reset leaves the named fields at their defaults, the others as they were, and is the
// same when done twice.
template <class R, class F> void expect_idempotent(F reset) {
    auto* a = new R;
    // The fill gives the fields a reset does not touch a known value, so that the comparison of
    // whole records below does not read undefined bytes.
    std::memset(static_cast<void*>(a), 0x41, sizeof(R));
    reset(*a);
    // The copy starts from the record already reset once; a reset that added to a field or moved
    // values along would make the two differ.
    auto* b = new R(*a);
    reset(*b);
    EXPECT_EQ(std::memcmp(a, b, sizeof(R)), 0);
    delete a;
    delete b;
}

TEST(Resets, DefaultsAndUntouchedFields) {
    SectionSummary ss;
    ss.trials = 4;
    U_SS_O(ss);
    // Real fields are held against UNSET_LIMIT and not compared for equality with UNSET; counters
    // such as trials go back to 0 instead.
    EXPECT_GE(ss.len_weighted, UNSET_LIMIT);
    EXPECT_GE(ss.total_loss, UNSET_LIMIT);
    EXPECT_EQ(ss.trials, 0);

    auto br = std::make_unique<BridgeResult>();
    // The last of the 25 summaries is the one to spoil, as a loop that ends too early would miss
    // it.
    br->ss(25).friction_loss = 1;
    br->R(80) = 7;
    U_BR_O(*br);
    EXPECT_GE(br->ss(25).friction_loss, UNSET_LIMIT) << "all 25 summaries";
    EXPECT_EQ(br->R(80), 7);
    EXPECT_GE(br->R(82), UNSET_LIMIT);
    EXPECT_EQ(br->method, 5);

    GateResult g;
    g.R2(1) = 6;
    g.name = "GATE NAME 12";
    U_GATE_O(g);
    EXPECT_EQ(g.R2(1), 6);
    EXPECT_EQ(g.name, Text<12>(""));
    EXPECT_GE(g.R(5), UNSET_LIMIT);

    WeirResult w;
    w.R(12) = 2;
    U_WEIR_O(w);
    EXPECT_EQ(w.R(12), 2);
    EXPECT_GE(w.R(13), UNSET_LIMIT);

    MiscOutput m;
    m.R(10) = 42;
    m.warning_words(3) = 8;
    U_MISC_O(m);
    EXPECT_EQ(m.R(8), 42);
    EXPECT_EQ(m.warning_words(3), 8);

    XS_HYD_STATE h;
    h.N(1) = static_cast<Real>(0.035);
    h.TW(4) = 12;
    U_HYD_PR(h);
    EXPECT_EQ(h.N(1), static_cast<Real>(0.035));
    EXPECT_EQ(h.TW(4), 12);
    EXPECT_GE(h.FROUDE_CH, UNSET_LIMIT);

    CritResult c;
    c.LAST_WS = 5;
    c.KNOWN = true;
    U_CRIT_O(c);
    EXPECT_EQ(c.LAST_WS, 5);
    EXPECT_FALSE(bool(c.KNOWN));
    EXPECT_GE(c.EG_LIST(3), UNSET_LIMIT);

    expect_idempotent<SectionSummary>(U_SS_O);
    expect_idempotent<BridgeResult>(U_BR_O);
    expect_idempotent<XS_RESULT>(U_XS_O);
    expect_idempotent<XS_COMP>(U_XS_C);
    expect_idempotent<MiscOutput>(U_MISC_O);
    expect_idempotent<CritResult>(U_CRIT_O);
}

} // namespace
