// Sediment exchange through a lateral weir attached to a transport record: the weir's flow out of
// the river takes its share t / (t + Q) of the load leaving the section into the storage area
// behind it; a return flow brings increment x flow x concentration back; a section outside the
// weir's span, or a weir into a reach, exchanges nothing.
#include "runtime/module_store.hpp"
#include "sediment/reach_transport.hpp"
#include "sediment/sed_records.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"

#include <gtest/gtest.h>

namespace {

struct WeirCase {
    SedTranRecord tran;
    SedCursor cursor{};
    SedTransfer transfer{};

    // Weir 1 spans nodes 4 to 6 and draws from the river at nodes 4 and 5 (its headwater
    // places) into storage area 1; the flows at its places are `q4` and `q5`.
    WeirCase(double q4, double q5) {
        rt::reset_all_modules();
        MOD_SED.run.increment = 6; // hours
        MOD_SED.struc_2.assign(1, SedStrucRecord{});
        MOD_DATA.LW_DATA.assign(1, LwRecord{});
        LwRecord& rec = MOD_DATA.LW_DATA(1);
        rec.F.storage_switch = true;
        rec.F.storage = 1;
        rec.W(LW::W_HW_N) = 2;
        rec.W(LW::W_HW_NODE) = 4;
        rec.W(LW::W_HW_NODE + 1) = 5;
        MOD_LW.rec.assign(1, LwWork{});
        MOD_LW.rec(1).hw_q(1) = Real(q4);
        MOD_LW.rec(1).hw_q(2) = Real(q5);
        tran.n_lw = 1;
        tran.has_lw = true;
        tran.lw.resize(3, 1);
        tran.lw(1, 1) = 1;
        tran.lw(2, 1) = 4;
        tran.lw(3, 1) = 6;
        for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) transfer.out(i) = 10.0 * i;
    }
    ~WeirCase() { rt::reset_all_modules(); }
    void at(int node, double Q) {
        cursor.node = node;
        SED_SEG_LW(tran, cursor, Real(Q), transfer);
    }
};

} // namespace

TEST(SedimentLateralWeir, OutflowTakesItsShareOfTheOutgoingLoad) {
    WeirCase c(300, 0);
    c.at(4, 900); // a quarter of the flow leaves through the weir
    const SedStrucRecord& area = MOD_SED.struc_2(1);
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) {
        EXPECT_NEAR(c.transfer.out(i), 0.75 * 10 * i, 1e-4) << i;
        EXPECT_NEAR(area.load(i), 0.25 * 10 * i, 1e-4) << i;
    }
    // A weir flow equal to the river flow takes half; a weir without flow takes nothing.
    WeirCase half(500, 0);
    half.at(4, 500);
    EXPECT_NEAR(half.transfer.out(3), 15, 1e-4);
    WeirCase none(0, 0);
    none.at(4, 500);
    EXPECT_NEAR(none.transfer.out(3), 30, 1e-9);
    EXPECT_EQ(MOD_SED.struc_2(1).load(3), 0);
}

TEST(SedimentLateralWeir, ReturnFlowBringsTheStorageConcentrationBack) {
    WeirCase c(0, -40);
    MOD_SED.struc_2(1).conc.fill(0.002);
    c.at(5, 1000);
    // 6 hours x 40 cfs x 0.002 = 0.48 per class, taken from the storage area's mass.
    for (int i = 1; i <= SED_GRAIN_CLASSES; ++i) {
        EXPECT_NEAR(c.transfer.out(i), 10.0 * i + 0.48, 1e-6) << i;
        EXPECT_NEAR(MOD_SED.struc_2(1).load(i), -0.48, 1e-6) << i;
    }
}

TEST(SedimentLateralWeir, OnlyTheWeirsSpanAndStorageAreasExchange) {
    WeirCase outside(300, 300);
    outside.at(7, 900); // beyond the span
    outside.at(3, 900);
    EXPECT_NEAR(outside.transfer.out(2), 20, 1e-9);
    outside.at(6, 900); // within the span, but no headwater place at node 6
    EXPECT_NEAR(outside.transfer.out(2), 20, 1e-9);
    // A weir into a reach (no storage area behind it) exchanges nothing.
    WeirCase reach(300, 0);
    MOD_DATA.LW_DATA(1).F.storage_switch = false;
    reach.at(4, 900);
    EXPECT_NEAR(reach.transfer.out(2), 20, 1e-9);
}
