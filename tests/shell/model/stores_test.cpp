// Allocation of the model-data stores: the size adjustments, the extents and presets of
// MD_INIT, growth that keeps what was read, and the repeatable initialisation of the work
// modules.
#include "runtime/module_store.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_sed.hpp"
#include "shell/model/mod_tov.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/stop_capture.hpp"

#include <gtest/gtest.h>

namespace {

// The stores are process-wide globals, such as MOD_DATA and MOD_TOV, so an extent or capacity left
// by one test would change what the next one sees. Resetting every module before each test makes
// the results independent of the order in which the tests run.
class Stores : public ::testing::Test {
protected:
    void SetUp() override { rt::reset_all_modules(); }
};

// A model whose size records are all 0, as the size reader leaves it, then adjusted.
void zero_model(bool metric = false) {
    MOD_DATA.size = SizeRecord{};
    // The adjustment has to come before both allocation calls, since they take their extents from
    // the size record. It turns the zeros into usable sizes, for instance NXS from 0 to 10 and SE
    // from 0 to 200.
    adjust_size_record(MOD_DATA.size, MOD_DATA.job, metric);
    MD_INIT_REACH_J_WS(MOD_DATA.size.REACH, std::max(MOD_DATA.size.JUNCTION, 1), MOD_DATA.size.NXS);
    MD_INIT();
}

TEST_F(Stores, AllZeroCountsGiveOneElementPerStoreButNoCulvertGroup) {
    zero_model();
    const ModData& m = MOD_DATA;
    EXPECT_EQ(m.size.NXS, 10);
    EXPECT_EQ(m.size.SE, 200);
    EXPECT_EQ(m.size.CLVRT_GRP, 0);
    EXPECT_EQ(m.CLV_GRP_DATA.size(), 0);
    struct Extent {
        const char* store;
        long size;
        long expected;
    };
    // Cross-section stores follow NXS (10) and the station store follows SE (200). The other
    // exceptions to one element are PUMP_DATA, which stays empty, RC_FAMILY_DATA with 2 and
    // RULE_VAR, which starts with room for 4.
    const Extent table[] = {
        {"NODE", m.NODE.size(), 1},
        {"NODE_COMP", m.NODE_COMP.size(), 1},
        {"REACH", m.REACH_S.size(), 1},
        {"JUNCTION", m.JUNC.size(), 1},
        {"XS_BANK_L", m.XS_BANK_L.size(), 10},
        {"XS_LEVEE", m.XS_LEVEE.size(), 10},
        {"SE_STA", m.SE_STA.size(), 200},
        {"MANN_STA", m.MANN_STA.size(), 1},
        {"PIER_LINE", m.PIER_LINE.size(), 1},
        {"PIER_CLIP", m.PIER_CLIP.size(), 1},
        {"IB_DATA", m.IB_DATA.size(), 1},
        {"BR_DATA", m.BR_DATA.size(), 1},
        {"WEIR_DATA", m.WEIR_DATA.size(), 1},
        {"IW_DATA", m.IW_DATA.size(), 1},
        {"LW_DATA", m.LW_DATA.size(), 1},
        {"CLV_DATA", m.CLV_DATA.size(), 1},
        {"STO_DATA", m.STO_DATA.size(), 1},
        {"PUMP_DATA", m.PUMP_DATA.size(), 0},
        {"RC_FAMILY_DATA", m.RC_FAMILY_DATA.size(), 2},
        {"PROF_NQ", m.PROF_NQ.size(), 1},
        {"ENCR_SET", m.ENCR_SET.size(), 1},
        {"OBS_WS", m.OBS_WS.size(), 1},
        {"QD_STA", m.QD_STA.size(), 1},
        {"RC_NPT", m.RC_NPT.size(), 1},
        {"NADJ_FLOW_TBL_G", m.NADJ_FLOW_TBL_G.size(), 1},
        {"NADJ_SEAS_TBL_F", m.NADJ_SEAS_TBL_F.size(), 1},
        {"RULE_VAR", m.RULE_VAR.size(), 4},
        {"XS_PROF_WS", m.XS_PROF_WS.size(), 10},
        {"WS_PROF", m.WS_PROF.size(), 10},
    };
    for (const Extent& e : table) EXPECT_EQ(e.size, e.expected) << e.store;
    EXPECT_EQ(m.RC_A.extent1(), RATING_POINTS);
    EXPECT_EQ(m.REACH_S(1).us_bc_type.size(), 1) << "one profile";
    EXPECT_EQ(m.ENCR_SET(1).method.size(), 1);
    EXPECT_EQ(m.cur_prof, 1);
    EXPECT_EQ(m.rule_var_capacity, 4);
    EXPECT_EQ(m.rule_var_count, 0);
}

// Works on a local size record, yet the unit factors land in MOD_DATA: the adjustment has effects
// beyond the two records passed to it.
TEST_F(Stores, SizeAdjustmentsOfAGeometryOnlyAndAMetricRun) {
    SizeRecord s{};
    s.CLVRT = 3;
    s.NADJ_FLOW_G = 4;
    s.SED_REACH = 1;
    JobControl job;
    adjust_size_record(s, job, true);
    EXPECT_EQ(s.CLVRT_GRP, 3);
    EXPECT_EQ(s.NADJ_FLOW_G, 4);
    // The job record receives the counts before zeros are raised to 1. NADJ_FLOW_F therefore stays
    // 0 in the job while the size record ends at 1, and code that needs to know whether the data
    // exist must ask the job.
    EXPECT_EQ(job.i(JC::NADJ_FLOW_G), 4);
    EXPECT_EQ(job.i(JC::NADJ_FLOW_F), 0) << "the job keeps the counts as read";
    EXPECT_EQ(job.i(JC::SIZES_READ), 1);
    // The flow-data records are not read in a geometry-only run: all of these end at 1.
    for (int c : {s.PROF, s.Q_CHANGE, s.RATING, s.WS_CHANGE, s.NADJ_FLOW_F, s.NADJ_SEAS_F})
        EXPECT_EQ(c, 1);
    EXPECT_EQ(s.ENCR, 1);
    EXPECT_EQ(s.RULE_CON, 1);
    EXPECT_EQ(s.TABLE_VAR, 1);
    // The factors are powers of one foot in metres: 0.3048 for length, its square 0.092903 for
    // area and its cube 0.028317 for flow.
    EXPECT_FLOAT_EQ(MOD_DATA.area_factor, 0.092903f);
    EXPECT_FLOAT_EQ(MOD_DATA.flow_factor, 0.028317f);
    EXPECT_FLOAT_EQ(MOD_DATA.length_factor, 0.3048f);
    // A second call without the metric flag must put the factor back to 1, or a run in feet would
    // inherit the scaling of an earlier metric one.
    adjust_size_record(s, job, false);
    EXPECT_EQ(MOD_DATA.length_factor, 1);
}

TEST_F(Stores, RuleVariableStoreGrowsKeepingEveryRecord) {
    zero_model();
    ModData& m = MOD_DATA;
    std::vector<int> capacities;
    for (int v = 1; v <= 50; ++v) {
        // The check runs before the count is raised, so on pass v it sees v - 1 variables. It
        // grows the store once the count is within 2 of the capacity: at 2 of 4, 22 of 24 and 42
        // of 44.
        MD_VAR_GET_MISC_CHECK_MAX();
        capacities.push_back(m.rule_var_capacity);
        m.rule_var_count = v;
        m.RULE_VAR(v).R(1) = static_cast<Real>(v);
        m.RULE_VAR(v).W(1) = 1000 + v;
    }
    EXPECT_EQ(capacities[0], 4) << "the first variable finds room";
    EXPECT_EQ(capacities[2], 24) << "grows when the count reaches 2";
    EXPECT_EQ(capacities[22], 44) << "grows by 20 when the count reaches 22";
    EXPECT_EQ(capacities[42], 66) << "grows by 22 when the count reaches 42";
    // Reading back only after the last growth proves that each reallocation carried the old
    // records along. Records 1 and 2, written at capacity 4, have been through all three.
    for (int v = 1; v <= 50; ++v) {
        EXPECT_EQ(m.RULE_VAR(v).R(1), static_cast<Real>(v));
        EXPECT_EQ(m.RULE_VAR(v).W(1), 1000 + v);
    }
}

TEST_F(Stores, RuleAndTableAllocatorsPresetTheirRecords) {
    zero_model();
    ModData& m = MOD_DATA;
    MD_INIT_RULE_SET(2);
    // The row count must be set before MD_INIT_RULE_SET_RULE, which sizes the rows from it. Set 2
    // keeps its count of 0.
    m.RULE_SET(1).row_count = 3;
    MD_INIT_RULE_SET_RULE(1);
    MD_INIT_RULE_SET_RULE(2);
    ASSERT_EQ(m.RULE_SET(1).rows.size(), 3);
    EXPECT_EQ(m.RULE_SET(2).rows.size(), 0) << "a row count of 0 gives no rows";
    // A link of -1 marks a row tied to no variable, which 0 could not be told apart from a plain
    // cleared field.
    for (const RuleRow& r : m.RULE_SET(1).rows) {
        EXPECT_EQ(r.var_link, -1);
        EXPECT_EQ(r.counter, 0);
        EXPECT_EQ(r.value, 0);
    }
    MD_INIT_TABLE_VAR(1);
    EXPECT_EQ(m.size.TABLE_VAR, 1);
    // With no dimensions set, each one is taken as 1, so the table holds 1 x 1 x 1 = 1 value
    // instead of none.
    MD_INIT_TABLE_VAR_DIM(1);
    const TableVar& t = m.TABLE_VAR_DATA(1);
    EXPECT_EQ(t.d1, 1);
    EXPECT_EQ(t.d2, 1);
    EXPECT_EQ(t.d3, 1);
    EXPECT_EQ(t.values.size(), 1);
    EXPECT_EQ(t.axis3.size(), 1);
    EXPECT_EQ(m.table_dims(2), 1);
}

TEST_F(Stores, PerProfileStoresAndTheWaterSurfaceChangeColumnZero) {
    MOD_DATA.size = SizeRecord{};
    MOD_DATA.size.PROF = 3;
    MOD_DATA.size.WS_CHANGE = 2;
    MOD_DATA.size.I_WEIR_I = 2;
    MOD_DATA.size.L_WEIR_I = 1;
    MOD_DATA.size.PUMP_STN = 2;
    MD_INIT();
    // The second index runs from 0 to the number of profiles, so 3 profiles give 4 columns. Column
    // 0 is a valid place to write and must not be lost by a change to 1-based columns.
    MOD_DATA.WS_CHG_NODE(2, 0) = 17;
    EXPECT_EQ(MOD_DATA.WS_CHG_NODE(2, 0), 17);
    EXPECT_EQ(MOD_DATA.WS_CHG_NODE.ubound2(), 3);
    MD_PROF_INIT();
    // Inline and lateral structures share the gate columns: (2 + 1) x 20 = 60. Pumps have 2
    // stations x 10 = 20. Rows are the 3 profiles.
    EXPECT_EQ(MOD_PROFILE.gate.extent2(), 60) << "20 gate columns per structure";
    EXPECT_EQ(MOD_PROFILE.pump_int.extent2(), 20) << "10 pump columns per station";
    EXPECT_EQ(MOD_PROFILE.gate.extent1(), 3);
    MD_PROF_LEVEE_BREACH_INIT(0);
    ASSERT_EQ(MOD_PROFILE.lb.size(), 1) << "one breach record without breaches";
    EXPECT_EQ(MOD_PROFILE.lb(1).value(5).size(), 3);
    // The first call fixes the number of breach records; asking for 4 afterwards leaves the single
    // one in place. The real count therefore has to be known at the first call.
    MD_PROF_LEVEE_BREACH_INIT(4);
    EXPECT_EQ(MOD_PROFILE.lb.size(), 1) << "made once";
}

TEST_F(Stores, WorkRecordsAreInitialisedAgainAndGrowInsteadOfOverrunning) {
    MSP_INIT(2);
    MOD_SPEC.rec(1).flow_used = 5;
    MOD_SPEC.rec(1).flow_computed = 7;
    // Repeating the call with the same count keeps the records and only sets flow_used back to
    // UNSET. Growing to 5 below does the same for the old records and presets the new ones.
    MSP_INIT(2);
    EXPECT_EQ(MOD_SPEC.rec(1).flow_used, UNSET);
    EXPECT_EQ(MOD_SPEC.rec(1).flow_computed, 7) << "only the preset field changes";
    MSP_INIT(5);
    ASSERT_EQ(MOD_SPEC.rec.size(), 5);
    EXPECT_EQ(MOD_SPEC.rec(5).flow_used, UNSET);
    EXPECT_EQ(MOD_SPEC.rec(1).flow_computed, 7);

    MLW_INIT(1);
    EXPECT_EQ(MOD_LW.rec(1).assumed, UNSET);
    M_I_WEIR_INIT(1);
    MOD_IW.rec(1).I(3) = 9;
    M_I_WEIR_INIT(3);
    // Unlike MOD_SPEC above, where a field outside the preset survives, this word is cleared when
    // the store is initialised again.
    EXPECT_EQ(MOD_IW.rec(1).I(3), 0);
    EXPECT_EQ(MOD_IW.count, 3);
    M_PUMP_INIT(1);
    const PumpWork& p = MOD_PUMP.rec(1);
    EXPECT_EQ(p.flow_prev_comp, UNSET);
    EXPECT_EQ(p.flow_prev_pass, UNSET);
    EXPECT_EQ(p.bracket_lo, UNSET);
    EXPECT_EQ(p.bracket_hi, 0);
    EXPECT_EQ(p.group(3).unit(7).ramp(4), UNSET);
    EXPECT_EQ(p.group(3).unit(7).fraction, 1);

    MVQ_INIT(4);
    MOD_V_Q.q_node(2) = 3;
    MOD_V_Q.q_lat(4) = 1;
    // Same extent as before, so nothing needs to grow, but the counts must still return to 0 or
    // entries of the previous pass would be counted again.
    MVQ_INIT(4);
    EXPECT_EQ(MOD_V_Q.q_node(2), 0);
    EXPECT_EQ(MOD_V_Q.q_lat(4), 0);
    MVQ_INIT(6);
    EXPECT_EQ(MOD_V_Q.q_dist.size(), 6);
}

TEST_F(Stores, ScratchVectorsGrowOnlyAndTheMatrixIsAlwaysNew) {
    MTOV_INIT_D1(100);
    MOD_TOV.D1(100) = 5;
    const R4* first = MOD_TOV.D1.data();
    // A smaller request leaves the vector alone, so the pointer and the value at 100 both survive.
    // Only 101, one past the capacity, makes it larger.
    MTOV_INIT_D1(50);
    MTOV_INIT_D1(100);
    EXPECT_EQ(MOD_TOV.D1.data(), first) << "no reallocation up to the capacity";
    EXPECT_EQ(MOD_TOV.D1(100), 5) << "contents kept";
    MTOV_INIT_D1(101);
    EXPECT_EQ(MOD_TOV.D1.size(), 101);
    EXPECT_EQ(MOD_TOV.cap_D1, 101);
    MTOV_INIT_R1B(-3);
    EXPECT_EQ(MOD_TOV.R1B.size(), 0);
    // The capacity records the request as given, even a negative one, while the vector itself is
    // empty. It cannot be read as the vector's size.
    EXPECT_EQ(MOD_TOV.cap_R1B, -3);
    MTOV_INIT_D2(2, 3);
    MOD_TOV.D2(2, 3) = 1;
    // The matrix is made anew even for equal extents, so its values last only until the next call.
    MTOV_INIT_D2(2, 3);
    EXPECT_EQ(MOD_TOV.D2(2, 3), 0);
}

TEST_F(Stores, SedimentBedLayersAndLoadTables) {
    MS_INIT(5, 2, 1);
    EXPECT_EQ(MOD_SED.reach(2).flow_flag.size(), 5);
    MS_INIT_SED_XS(3);
    MOD_SED.xs(1).W(7) = 4;
    // Bed layers are allocated for section 2 with 0 layers. The bounds start at index 0 and number
    // one more than the layers, so one remains when the layer arrays are empty.
    MS_INIT_SED_XS_BED_LY(2, 0);
    const SedXsRecord& x = MOD_SED.xs(2);
    EXPECT_EQ(x.gradation.size(), 0);
    EXPECT_EQ(x.layer.size(), 0);
    EXPECT_EQ(x.bound_a.lbound(), 0);
    EXPECT_EQ(x.bound_a.size(), 1);
    EXPECT_EQ(x.bound_b.size(), 1);
    MS_INIT_SED_LOAD(1);
    // The number of rating points sets the second extent of the table, so it must be stored before
    // the allocation: 20 rows by 7 points.
    MOD_SED.load(1).rating_points = 7;
    MS_INIT_SED_LOAD_RAT(1);
    EXPECT_EQ(MOD_SED.load(1).rating_load.extent1(), 20);
    EXPECT_EQ(MOD_SED.load(1).rating_load.extent2(), 7);
}

TEST_F(Stores, LateralInflowReadTwiceTakesTheNewLength) {
    MOD_SIZE_UN_INIT();
    MOD_UN_DATA.n_lat = 1;
    MOD_SIZE_UN_ALLOC();
    EXPECT_EQ(MOD_UN_DATA.hydro.size(), 0) << "no hydrographs, empty arrays";
    MOD_HYDRO_LAT_ALLOC(1, 10);
    // The second length is shorter on purpose: a store that only grew would keep 10 elements and
    // leave old values behind the new 4.
    MOD_HYDRO_LAT_ALLOC(1, 4);
    EXPECT_EQ(MOD_UN_DATA.lat(1).time.size(), 4);
    EXPECT_EQ(MOD_UN_DATA.lat(1).flow.size(), 4);
}

TEST_F(Stores, StructureResultSetsCopyByValue) {
    MOD_TOV_ALLOC(2, 1, 1, 1, -1);
    EXPECT_EQ(MOD_TOV_BEST.best.pump.size(), 0) << "a negative count allocates nothing";
    MOD_TOV_BEST.cur.summary(2).total_flow = 12;
    MOD_TOV_BEST.cur.store(1).v(TOV_STO::STAGE) = 101;
    MOD_TOV_COPY_BEST();
    // Changing the current set after the copy shows that the best set shares no storage with it:
    // it still holds 12, not 13.
    MOD_TOV_BEST.cur.summary(2).total_flow = 13;
    EXPECT_EQ(MOD_TOV_BEST.best.summary(2).total_flow, 12);
    EXPECT_EQ(MOD_TOV_BEST.best.store(1).v(TOV_STO::STAGE), 101);
    EXPECT_EQ(MOD_TOV_BEST.prev.summary(2).total_flow, 0);
    // The source is the best set, not the current one, so the previous set receives 12 although
    // the current one already holds 13.
    MOD_TOV_COPY_PREV();
    EXPECT_EQ(MOD_TOV_BEST.prev.summary(2).total_flow, 12) << "the previous set copies the best";
    MOD_GW_TOV_ALLOC(1, 3);
    // The series is given 5 elements here, and the copy must take over that length along with the
    // values.
    MOD_TOV_BEST.cur.ground(1).series.assign(5, 2);
    MOD_TOV_COPY_BEST();
    EXPECT_EQ(MOD_TOV_BEST.best.ground(1).series.size(), 5);
    EXPECT_EQ(MOD_TOV_BEST.best.ground(1).series(5), 2);
}

} // namespace
