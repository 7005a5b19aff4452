// Shared pieces of the structure equations: the critical water surface of a rectangular channel
// against its closed form, the submergence ratio, and the stability factors in force.
#include "reach_fixture.hpp"
#include "runtime/module_store.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/solver/inline_structures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class InlinePieces : public ::testing::Test {
protected:
    void TearDown() override {
        rt::reset_all_modules();
        reach_test::reset_all();
    }
};

TEST_F(InlinePieces, CriticalStageOfARectangularChannel) {
    reach_test::Channel c;
    reach_test::build(c, 500);
    for (double Q : {500.0, 150.0, 1200.0}) {
        // yc = (q^2 / g)^(1/3) with q the flow per unit width; Emin = 1.5 yc above the bed
        const double q = Q / c.width;
        const double yc = std::cbrt(q * q / 32.2);
        Real zc = 0, emin = 0;
        UN_CRITWS(2, static_cast<Real>(Q), zc, emin);
        const double bed = reach_test::bed(c, 2);
        EXPECT_NEAR(zc - bed, yc, 0.01) << "Q = " << Q;
        EXPECT_NEAR(emin - bed, 1.5 * yc, 0.005) << "Q = " << Q;
    }
}

TEST_F(InlinePieces, SubmergenceRatio) {
    struct Case {
        Real h, t, c, ratio;
    } cases[] = {{110, 105, 100, 0.5f}, {110, 99, 100, 0},  {100, 99, 100, 0},
                 {99, 98, 100, 0},      {110, 100, 100, 0}, {104, 103, 100, 0.75f}};
    for (const Case& k : cases) EXPECT_FLOAT_EQ(SUBRATIO(k.h, k.t, k.c), k.ratio);
}

TEST_F(InlinePieces, OwnStabilityFactorsOverrideTheJobs) {
    auto& set = MOD_UN_SETTINGS::store();
    set.inline_stability = 1.0f;
    set.lateral_stability = 2.0f;
    ALLOC_IBC(2, 2);
    auto& ib = PAVO_IBC::store();
    ib.NIB = 2;
    ib.IBC_REC(1).CURVE = 1;
    ib.IBC_REC(2).CURVE = 2;
    ib.IBC_WEIR(1).STAB(3) = 0.5f; // inline only
    ib.IBC_WEIR(2).STAB(2) = 3.0f; // lateral only; a zero inline value takes the job's
    Real fi = 0, fl = 0;
    STAB_FACTORS(1, fi, fl);
    EXPECT_EQ(fi, 0.5f);
    EXPECT_EQ(fl, 2.0f);
    STAB_FACTORS(2, fi, fl);
    EXPECT_EQ(fi, 1.0f);
    EXPECT_EQ(fl, 3.0f);
}

} // namespace
