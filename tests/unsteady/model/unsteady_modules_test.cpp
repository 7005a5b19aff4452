/*
 * Checks how the solver's global module stores are sized, grown and reset. The tests set counts in
 * a store or pass them to an allocation routine, then read the extents back from the same store.
 * CXS_ALLOC takes the section and row counts from NXS and NT, so these must be set before the
 * call, while its argument sizes the flow table. The stores are shared by the whole process, so
 * the tests run inside a fixture that resets them.
 */
#include "runtime/module_store.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"

#include <gtest/gtest.h>

namespace {

class UnsteadyModules : public ::testing::Test {
protected:
    // Resetting on both sides keeps a test from seeing counts left by an earlier one and from
    // leaving its own to the next.
    void SetUp() override { rt::reset_all_modules(); }
    void TearDown() override { rt::reset_all_modules(); }
};

// Tables sized by the file's sections grow when a section needs more rows (a tunnel section
// built from its shape), keeping every row they hold, up to the table-point limit.
TEST_F(UnsteadyModules, TablesGrowKeepingTheirRows) {
    auto& x = MOD_CXS::store();
    x.NXS = 2;
    x.NT = 3;
    CXS_ALLOC(2);
    for (int k = 1; k <= 2; ++k)
        for (int i = 1; i <= 3; ++i) {
            // Each cell gets its own value, so a row or column that moves while the table grows is
            // noticed: row 3 of section 2 holds 23, -23 and 203.
            x.TAB(i, k).ACH = R4(10 * k + i);
            x.TAB(i, k).AST = R4(-(10 * k + i));
            x.TAB_ALPHA(i, k) = R4(100 * k + i);
        }
    CXS_TABLE_ROWS_AT_LEAST(2); // room enough
    EXPECT_EQ(x.NT, 3);
    EXPECT_EQ(x.TAB.extent1(), 3);
    // Asking for more rows than NT raises NT and both tables together. The old rows stay in place
    // and the added ones read as zero, as row 9 shows.
    CXS_TABLE_ROWS_AT_LEAST(9);
    EXPECT_EQ(x.NT, 9);
    ASSERT_EQ(x.TAB.extent1(), 9);
    ASSERT_EQ(x.TAB_ALPHA.extent1(), 9);
    EXPECT_EQ(x.TAB.extent2(), 2);
    for (int k = 1; k <= 2; ++k) {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(x.TAB(i, k).ACH, R4(10 * k + i));
            EXPECT_EQ(x.TAB(i, k).AST, R4(-(10 * k + i)));
            EXPECT_EQ(x.TAB_ALPHA(i, k), R4(100 * k + i));
        }
        EXPECT_EQ(x.TAB(9, k).ACH, 0.0f);
    }
    // A request above the limit is cut to UN_TABLE_POINTS, here 170 down to 120, and the rows
    // already filled survive this second growth too.
    CXS_TABLE_ROWS_AT_LEAST(UN_TABLE_POINTS + 50);
    EXPECT_EQ(x.NT, UN_TABLE_POINTS);
    EXPECT_EQ(x.TAB(3, 2).ACH, 23.0f);
}

TEST_F(UnsteadyModules, ShapesFollowTheirCounts) {
    MOD_CXS::store().NXS = 7;
    MOD_CXS::store().NT = UN_TABLE_POINTS;
    // The flow tables have their own count, 11 here, apart from the 7 sections.
    CXS_ALLOC(11);
    const MOD_CXS::Store& x = MOD_CXS::store();
    EXPECT_EQ(x.XS_STATION.size(), 7);
    EXPECT_EQ(x.XS_FLOW_TABLE.size(), 11);
    EXPECT_EQ(x.TAB.extent1(), 120);
    EXPECT_EQ(x.TAB.extent2(), 7);
    EXPECT_EQ(x.XS_KIND.size(), 7);

    ALLOC_CBND(3);
    EXPECT_EQ(MOD_CBND::store().W_US.extent1(), UN_REACH_END_CONN);
    EXPECT_EQ(MOD_CBND::store().W_US.extent2(), 3);
    EXPECT_EQ(MOD_CBND::store().REACH_LABEL(3).size(), 511u);

    STORAGE_ALLOC(2);
    // The first extents, 100 and 200, are fixed; only the second follows the number of storage
    // areas.
    EXPECT_EQ(MOD_STORAGE::store().SA_ELEV.extent1(), 100);
    EXPECT_EQ(MOD_STORAGE::store().SA_CONPT.extent1(), 200);
    EXPECT_EQ(MOD_STORAGE::store().SA_CONPT.extent2(), 2);

    ALLOC_HY(4);
    EXPECT_EQ(HY_KIRO::store().NHY, 4);
    NSEC_RATING_ALLOC(2);
    EXPECT_EQ(MOD_MISC::store().NSEC_RATING, 2);
}

// No storage areas, and counts below zero, give empty stores rather than failures.
TEST_F(UnsteadyModules, ZeroAndNegativeCountsGiveEmptyStores) {
    STORAGE_ALLOC(0);
    EXPECT_EQ(MOD_STORAGE::store().SA_ELEV.extent2(), 0);
    EXPECT_EQ(MOD_STORAGE::store().SA_CONPT.size(), 0);
    ALLOC_NODE2ICS(-3);
    EXPECT_EQ(MOD_KIRO::store().NNODE, 0);
    EXPECT_TRUE(MOD_KIRO::store().NODE_XS.empty());
    ALLOC_HY(-1);
    EXPECT_EQ(HY_KIRO::store().NHY, 0);
    // The dam-break data stay unallocated unless the option asks for them.
    EXPECT_FALSE(MOD_DAMBREAK::store().DB_Q_IC.allocated());
}

TEST_F(UnsteadyModules, SettingsStartAtTheirDefaults) {
    const MOD_UN_SETTINGS::Store& s = MOD_UN_SETTINGS::store();
    EXPECT_TRUE(bool(s.time_slicing));
    EXPECT_TRUE(bool(s.tov_write));
    EXPECT_EQ(s.redo_save_time, 3.4e38);
    // The length is given because a view built from the bare literal would end at its first zero
    // byte and be empty.
    EXPECT_EQ(s.gw_startup_stamp.view(), std::string_view("\0\0\0\0", 4));
}

} // namespace
