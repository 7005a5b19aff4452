// Storage areas tied to a section take its stage; records naming no storage area, or of other
// types, change nothing.
#include "unsteady/run/ibc_records.hpp"
#include "unsteady/run/initial_conditions.hpp"
#include "unsteady/run/unsteady_modules.hpp"
#include "unsteady/solver/skyline.hpp"

#include <gtest/gtest.h>

namespace {

TEST(InitialConditions, StorageAreasTiedToASectionTakeItsStage) {
    unsteady_modules_reset();
    MOD_CCOMP::reset();
    PAVO_IBC::reset();
    MOD_CCOMP::Store& c = MOD_CCOMP::store();
    c.NXS = 3;
    c.Z_N8.assign(3, 0);
    c.Z_N8(3) = 101.0 + 1.0 / 3.0;
    MOD_STORAGE::Store& st = MOD_STORAGE::store();
    st.NSA = 3;
    st.SA_Z_N8.assign(3, 50.0);
    st.SA_Z_N.assign(3, 50.0f);
    PAVO_IBC::Store& ibc = PAVO_IBC::store();
    struct Case {
        int type, receiver, up;
    };
    const Case cases[] = {{13, -2, 3}, {16, 0, 3}, {5, -1, 3}, {16, 3, 3}};
    ibc.NIB = 4;
    ibc.IBC_REC.assign(4, IbcRec{});
    for (int i = 1; i <= 4; ++i) {
        ibc.IBC_REC(i).IBTYPE = cases[i - 1].type;
        ibc.IBC_REC(i).RECEIVER = cases[i - 1].receiver;
        ibc.IBC_REC(i).UP_POINT2 = cases[i - 1].up;
    }
    INTIAL_INLINE_ZSA();
    EXPECT_EQ(st.SA_Z_N8(1), 50.0); // type 5 is no storage connection
    EXPECT_EQ(st.SA_Z_N(1), 50.0f);
    for (int s : {2, 3}) {
        EXPECT_EQ(st.SA_Z_N8(s), c.Z_N8(3));
        EXPECT_EQ(st.SA_Z_N(s), static_cast<R4>(c.Z_N8(3)));
    }
}

} // namespace
