// The mass balance of a section: what enters equals what leaves plus what the bed gains, class
// by class, in both bed-mixing methods; a hand-computed balance of one class; armoring, the
// pass-through and equilibrium loads and a bed at its erosion floor.
#include "runtime/module_store.hpp"
#include "sediment/bed_mixing.hpp"
#include "sediment/section_step.hpp"
#include "sediment/sed_records.hpp"
#include "sediment/transport_functions.hpp"
#include "shell/model/mod_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr R8 GAMMA = 0.0465;
constexpr R8 AREA = 30000;
constexpr int FIRST = 6, LAST = 10;

class BedMixing : public ::testing::Test {
protected:
    void SetUp() override {
        xs = SedXsRecord{};
        station = SedStationRecord{};
        grad = SedGradation{};
        hyd = SedHyd{};
        cap = SedCapacity{};
        transfer = SedTransfer{};
        rt::reset_all_modules();
        MS_DEFAULT_GRAIN_CLASSES();
        ModSed& s = MOD_SED;
        s.tolerance = 1e-7;
        SedRun& run = s.run;
        run.first_class = FIRST;
        run.first_nc = FIRST;
        run.last_class = LAST;
        run.class_bound = LAST;
        run.increment = 6;
        run.substeps = 3;
        run.cover_limit = 2;
        s.reach.assign(1, SedReachRecord{});
        SedReachRecord& r = s.reach(1);
        r.T2 = 2.65;
        r.P(2) = GAMMA;
        r.specific_weight = 62.4;
        r.viscosity = 1.2e-5;
        r.temperature = 60;
        r.fall_velocity = 3;
        r.function(SED_FN::ENGELUND_HANSEN) = true;
        r.first_node = 1;
        r.last_node = 5;
        for (int k = 1; k <= SED_GRAIN_CLASSES; ++k)
            r.coverage(k) = 1 / (2 * GAMMA * s.grain(k, SED_CLASS::MEAN));
        xs.node = 3;
        xs.cv_area(1) = AREA;
        for (int k = FIRST; k <= LAST; ++k) {
            xs.inactive(k) = 200 + 40 * k;
            xs.inactive_sum += xs.inactive(k);
        }
        SED_FRACTION(xs.inactive, 0, xs.bed_frac, FIRST, LAST);
        station.columns = 3;
        hyd.sq(2) = 1500;
        hyd.sv(2) = Real(3.2);
        hyd.depth(2) = Real(4.5);
        hyd.width(2) = 100;
        hyd.ratio(2) = Real(4.2);
        hyd.swidth(2) = 100;
        hyd.sf = Real(0.0012);
        hyd.avail = 1e6;
        for (int k = 1; k <= SED_GRAIN_CLASSES; ++k) {
            hyd.cd(k) = Real(0.6);
            hyd.ce(k) = Real(0.8);
        }
    }
    R8 bed_mass() const {
        R8 m = 0;
        for (int k = 1; k <= SED_GRAIN_CLASSES; ++k)
            m += xs.cover(k) + xs.surface(k) + xs.inactive(k);
        return m;
    }
    // The balance as the section step calls it: nothing has left the section yet.
    void balance(bool active) {
        transfer.out.fill(0);
        const SedReachRecord& r = MOD_SED.reach(1);
        if (active)
            SED_EXNER_ACTIVE(r, grad, hyd, cap, xs, station, transfer);
        else
            SED_EXNER5(r, grad, hyd, cap, xs, station, transfer);
    }
    SedXsRecord xs{};
    SedStationRecord station{};
    SedGradation grad{};
    SedHyd hyd{};
    SedCapacity cap{};
    SedTransfer transfer{};
};

TEST_F(BedMixing, EveryClassBalances) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> load(0, 400), coef(0.05, 1.0), cover(0, 60);
    for (bool active : {false, true}) {
        SetUp();
        MOD_SED.run.active_layer = active;
        MOD_SED.run.thickness_rule = std::int32_t(ActiveThickness::TENTH_OF_A_FOOT);
        for (int trial = 0; trial < 40; ++trial) {
            for (int k = FIRST; k <= LAST; ++k) {
                transfer.in(k) = load(rng);
                hyd.cd(k) = Real(coef(rng));
                hyd.ce(k) = Real(coef(rng));
                if (!active) xs.cover(k) = cover(rng);
            }
            hyd.sq(2) = Real(500 + 100 * (trial % 20));
            const R8 before = bed_mass();
            const R8 dep_before = xs.deposited;
            const Fix1<R8, SED_GRAIN_CLASSES> in = transfer.in;
            transfer.out.fill(0);
            balance(active);
            R8 change = 0;
            for (int k = FIRST; k <= LAST; ++k) {
                ASSERT_NEAR(in(k)-transfer.out(k), xs.change(k), 1e-8 * (1 + in(k)))
                    << (active ? "active " : "three-layer ") << trial << " class " << k;
                ASSERT_GE(transfer.out(k), -1e-9);
                change += xs.change(k);
            }
            // The layers hold what the classes gained (the active-layer exchange keeps a
            // trace in an emptied donor class).
            EXPECT_NEAR(bed_mass() - before, change, active ? 1e-5 : 1e-8 * (1 + before)) << trial;
            EXPECT_NEAR(xs.deposited - dep_before, change, 1e-8 * (1 + before)) << trial;
            for (int k = FIRST; k <= LAST; ++k) {
                EXPECT_GE(xs.cover(k), 0);
                EXPECT_GE(xs.surface(k), 0);
                EXPECT_GE(xs.inactive(k), 0);
            }
        }
    }
}

// One class, one sub-step, no cover: the balance by hand.
TEST_F(BedMixing, OneClassByHand) {
    ModSed& s = MOD_SED;
    SedRun& run = s.run;
    run.first_class = run.first_nc = run.last_class = run.class_bound = 8;
    run.substeps = 1;
    xs = SedXsRecord{};
    xs.node = 3;
    xs.cv_area(1) = AREA;
    xs.inactive(8) = 5000;
    xs.inactive_sum = 5000;
    xs.bed_frac(8) = 1;
    transfer.in(8) = 20;
    hyd.avail = 1e6;
    // The capacity of a bed of class 8 alone.
    Real u = 0, U = 0;
    SEDLIBENGELUNDHANSEN(Real(s.grain(8, SED_CLASS::MEAN)), hyd.sv(2), hyd.depth(2), hyd.width(2),
                         hyd.sf, 2.65, 62.4, u, false, U);
    const R8 dt = 6.0 / 24, MI = 20;
    // Erodible mass: the net potential per unit fraction, within the available mass.
    const R8 E = std::max(std::min(std::max(R8(0), dt * U - MI), R8(1e6)),
                          std::min(0.08333, 2 * s.grain(8, SED_CLASS::MEAN)) * AREA * GAMMA);
    const R8 cf = s.reach(1).coverage(8);
    // The surface (E) joins the empty cover at once; a fresh surface of E follows.
    const R8 cover0 = E, surface0 = std::min(E, 5000 - E);
    const R8 Ma = cover0 + surface0;
    R8 a = (cover0 + surface0) / Ma;
    const R8 Ca = (cover0 + surface0) * cf / AREA;
    if (Ca < 1) a *= Ca;
    const R8 D = MI - U * a * dt;
    ASSERT_LT(D, 0) << "the case erodes";
    const R8 e = D * hyd.ce(8);
    ASSERT_GT(cover0 + e, 0) << "the cover alone supplies it";
    balance(false);
    EXPECT_NEAR(transfer.out(8), MI - e, 1e-6 * MI);
    EXPECT_NEAR(xs.change(8), e, 1e-6 * MI);
    EXPECT_NEAR(xs.cover(8), cover0 + e, 1e-6 * cover0);
    EXPECT_NEAR(xs.inactive(8), 5000 - cover0, 1e-6 * 5000) << "the fresh surface merges back";
    EXPECT_EQ(xs.surface(8), 0);
    EXPECT_NEAR(xs.prev_surface(8), surface0, 1e-6 * 5000);
    EXPECT_NEAR(xs.capacity(8), U, 1e-6 * U);
}

TEST_F(BedMixing, ArmorFactor) {
    // A cover of class 10 alone whose coverage is 0.8: the finer classes beneath it are
    // exposed by 1 - (1.667 x 0.8 - 0.6668); class 10 itself is fully exposed.
    SedRun& run = MOD_SED.run;
    run.substeps = 1;
    const R8 cf = MOD_SED.reach(1).coverage(10);
    xs.cover(10) = 0.8 * AREA / cf;
    xs.cover_sum = xs.cover(10);
    transfer.in.fill(0);
    balance(false);
    for (int k = FIRST; k < LAST; ++k) EXPECT_NEAR(xs.armor(k), 1 - (1.667 * 0.8 - 0.6668), 1e-6);
    EXPECT_EQ(xs.armor(10), 1);
    EXPECT_NEAR(xs.armor_min, 1 - (1.667 * 0.8 - 0.6668), 1e-6);
    // The exposure falls linearly with the coverage and is gone at about 1.0.
    struct Case {
        double coverage, armor;
    };
    for (const Case c : {Case{0.6, 1 - (1.667 * 0.6 - 0.6668)},
                         Case{0.7, 1 - (1.667 * 0.7 - 0.6668)}, Case{1.0, 0}}) {
        SetUp();
        run.substeps = 1;
        xs.cover(10) = c.coverage * AREA / cf;
        xs.cover_sum = xs.cover(10);
        transfer.in.fill(0);
        balance(false);
        EXPECT_NEAR(xs.armor(7), c.armor, 1e-6) << c.coverage;
    }
    // A fully armored class loses nothing from the surface once its cover is gone.
    SetUp();
    run.substeps = 1;
    xs.cover(10) = 1.2 * AREA / cf;
    xs.cover_sum = xs.cover(10);
    transfer.in.fill(0);
    balance(false);
    for (int k = FIRST; k < LAST; ++k) {
        EXPECT_EQ(xs.armor(k), 0);
        EXPECT_NEAR(transfer.out(k), 0, 1e-9) << "nothing of class " << k << " leaves";
    }
}

TEST_F(BedMixing, PassThroughEquilibriumAndFloor) {
    SedRun& run = MOD_SED.run;
    for (int k = FIRST; k <= LAST; ++k) transfer.in(k) = 10 * k;
    // The last section of a reach with pass-through hands its load on unchanged.
    run.pass_through = true;
    xs.node = 5;
    for (bool active : {false, true}) {
        transfer.out.fill(0);
        balance(active);
        for (int k = FIRST; k <= LAST; ++k) {
            EXPECT_EQ(transfer.out(k), transfer.in(k));
            EXPECT_EQ(xs.change(k), 0);
        }
    }
    run.pass_through = false;
    // The equilibrium load is the section's own fractional capacity over the increment.
    xs.equilibrium_load = true;
    transfer.out.fill(0);
    balance(false);
    for (int k = FIRST; k <= LAST; ++k)
        EXPECT_NEAR(transfer.in(k), xs.capacity(k) * 6 / 24, 1e-9 * (1 + xs.capacity(k)));
    xs.equilibrium_load = false;
    // A bed at its floor: a capacity above the supply takes nothing from it.
    SetUp();
    xs.at_limit = true;
    transfer.in.fill(0);
    transfer.in(8) = 1;
    const R8 before = bed_mass();
    balance(false);
    for (int k = FIRST; k <= LAST; ++k) EXPECT_LE(xs.change(k), 1e-12);
    EXPECT_NEAR(transfer.out(8), 1, 1e-9);
    EXPECT_NEAR(bed_mass(), before, 1e-9);
    // ... but a supply above the capacity still deposits.
    transfer.in(8) = 1e5;
    transfer.out.fill(0);
    balance(false);
    EXPECT_GT(xs.change(8), 0);
}

// Each rule of the active layer's thickness, from the run's method record: d90 0.02 ft, an
// equilibrium depth of 0.3 ft, a channel transport depth of 4 ft and a factor of 2.5; a number
// outside the rules leaves the thickness.
TEST_F(BedMixing, ActiveLayerThicknessRules) {
    struct Case {
        std::int32_t rule;
        Real thickness;
    };
    const Case cases[] = {{0, Real(9)},  {1, Real(0.02)}, {2, Real(0.05)}, {3, Real(0.3)},
                          {4, Real(10)}, {5, Real(0.1)},  {6, Real(9)}};
    for (const Case& c : cases) {
        SedRun& run = MOD_SED.run;
        run.thickness_rule = c.rule;
        run.thickness_factor = 2.5;
        hyd = SedHyd{};
        hyd.d90 = Real(0.02);
        hyd.eq_depth = Real(0.3);
        hyd.depth(2) = 4;
        hyd.thickness = 9;
        SED_ACTIVE_SURFACE_DEPTH(MOD_SED.reach(1), hyd, xs);
        EXPECT_FLOAT_EQ(hyd.thickness, c.thickness) << "rule " << c.rule;
    }
}

TEST_F(BedMixing, ActiveLayerThicknessAndDeposits) {
    SedRun& run = MOD_SED.run;
    run.active_layer = true;
    run.thickness_rule = std::int32_t(ActiveThickness::TENTH_OF_A_FOOT);
    SedReachRecord& r = MOD_SED.reach(1);
    // A surface within 5 % of the target is left alone.
    for (int k = FIRST; k <= LAST; ++k) xs.surface(k) = 0.103 * AREA * GAMMA / 5;
    const auto surface = xs.surface;
    SED_ACTIVE_SURFACE_CHECK(r, hyd, xs);
    for (int k = FIRST; k <= LAST; ++k) EXPECT_EQ(xs.surface(k), surface(k));
    // A thinner one is brought to the target from the inactive layer.
    for (int k = FIRST; k <= LAST; ++k) xs.surface(k) = 0.05 * AREA * GAMMA / 5;
    SED_ACTIVE_SURFACE_CHECK(r, hyd, xs);
    R8 total = 0;
    for (int k = FIRST; k <= LAST; ++k) total += xs.surface(k);
    EXPECT_NEAR(total / (AREA * GAMMA), 0.1, 1e-6);
    // Deposits by rule 2 go to the inactive layer in proportion to their own gradation.
    run.mixing_rule = 2;
    xs.cover.fill(0);
    xs.cover(7) = 30;
    xs.cover(9) = 10;
    xs.cover_sum = 40;
    const auto inactive = xs.inactive;
    const auto surf = xs.surface;
    SED_ACTIVE_SURFACE_ADJ(r, hyd, xs);
    EXPECT_NEAR(xs.inactive(7) - inactive(7), 30 * 0.75, 1e-9);
    EXPECT_NEAR(xs.surface(7) - surf(7), 30 * 0.25, 1e-9);
    EXPECT_EQ(xs.cover_sum, 0);
}

} // namespace
