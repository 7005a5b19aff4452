/*
 * Allocates the sediment stores and builds the default grain-class table. A store of records is
 * sized first, and the arrays inside a record only afterwards, because assigning the store
 * replaces its records and whatever they held. Reaches, sections, transport records and loads
 * start as copies of the module's initial records, so changes to those must precede the
 * allocation.
 */
#include "shell/model/mod_sed.hpp"

#include "shell/model/mod_data.hpp"

#include <algorithm>
#include <cmath>

rt::ModuleStore<ModSed> MOD_SED;

namespace {
int at_least_0(int n) {
    return std::max(n, 0);
}
} // namespace

void MS_INIT(int n1, int n2, int n3) {
    ModSed& s = MOD_SED;
    allocate_store("PROF", "MS_INIT", [&] {
        s.flow_1.assign(at_least_0(n1), 0);
        s.flow_2.assign(at_least_0(n1), 0);
        s.flow_3.assign(at_least_0(n1), 0);
    });
    allocate_store("NXS", "MS_INIT", [&] { s.series.assign(at_least_0(n3), SedSeriesRecord{}); });
    allocate_store("SED_REACH", "MS_INIT", [&] {
        s.reach.assign(at_least_0(n2), s.init_reach);
        // Sized after the preset copy, which would otherwise overwrite the flags' length.
        for (SedReachRecord& r : s.reach) r.flow_flag.assign(at_least_0(n1), L4{});
    });
}

void MS_INIT_SED_NSEC(int i, int n) {
    MOD_SED.reach(i).nsec.resize(3, at_least_0(n));
}

void MS_INIT_SED_XS(int n) {
    MOD_SED.xs.assign(at_least_0(n), MOD_SED.init_xs);
    for (SedXsRecord& x : MOD_SED.xs) {
        x.W(7) = 0;
        x.W(8) = 0;
    }
}

// Needs MS_INIT_SED_XS first, with at least `count` sections.
void MS_INIT_SED_XS_BED_LY(int count, int layers) {
    const int l = at_least_0(layers);
    for (int k = 1; k <= count; ++k) {
        SedXsRecord& x = MOD_SED.xs(k);
        x.gradation.resize(SED_GRAIN_CLASSES, l);
        x.layer.assign(l, 0);
        // Boundaries enclose the layers, so three layers have four boundaries, 0 to 3.
        x.bound_a.resize_bounds(0, l, 0);
        x.bound_b.resize_bounds(0, l, 0);
    }
}

void MS_INIT_SED_TRAN(int n) {
    MOD_SED.tran.assign(at_least_0(n), MOD_SED.init_tran);
}

void MS_INIT_SED_TRAN_NSEC(int i, int n) {
    MOD_SED.tran(i).nsec.resize(3, at_least_0(n));
}

void MS_INIT_SED_TRAN_LW(int i, int n) {
    MOD_SED.tran(i).lw.resize(3, at_least_0(n));
}

void MS_INIT_SED_LOAD(int n) {
    MOD_SED.load.assign(at_least_0(n), MOD_SED.init_load);
}

void MS_INIT_SED_LOAD_RAT(int i) {
    SedLoadRecord& r = MOD_SED.load(i);
    // The curve length comes from the record itself, so the reader must set rating_points after
    // MS_INIT_SED_LOAD has preset it.
    const int c = at_least_0(r.rating_points);
    r.rating_q.assign(c, 0);
    r.rating_2.assign(c, 0);
    r.rating_load.resize(SED_GRAIN_CLASSES, c);
}

void MS_INIT_SED_LOAD_PROF(int i) {
    SedLoadRecord& r = MOD_SED.load(i);
    r.series.assign(at_least_0(r.series_length), 0);
}

void MS_INIT_SED_STRUC(int n, int m) {
    MOD_SED.struc_1.assign(at_least_0(n), SedStrucRecord{});
    MOD_SED.struc_2.assign(at_least_0(m), SedStrucRecord{});
}

namespace {
constexpr R8 FINEST_BOUND_MM = 0.002;
constexpr R8 MM_PER_FOOT = 304.8;
constexpr R8 FOURTH_SHARE = 0.57;
} // namespace

void MS_DEFAULT_GRAIN_CLASSES() {
    ModSed& s = MOD_SED;
    R8 lower = FINEST_BOUND_MM / MM_PER_FOOT;
    for (int c = 1; c <= SED_GRAIN_CLASSES; ++c) {
        s.grain(c, SED_CLASS::LOWER) = lower;
        s.grain(c, SED_CLASS::UPPER) = 2 * lower;
        // Geometric mean of the bounds: class 1 runs from 0.002 to 0.004 mm with a mean near
        // 0.00283 mm, stored in feet.
        s.grain(c, SED_CLASS::MEAN) = std::sqrt(lower * 2 * lower);
        // The next lower bound equals this upper bound, which leaves no gap between classes.
        lower *= 2;
    }
    MS_GRAIN_FOURTH_SIZES();
}

// Works from the bounds now in the table, so it must run again after they change. For class 1 it
// gives 0.002 + 0.57 x 0.002 = 0.00314 mm, in feet.
void MS_GRAIN_FOURTH_SIZES() {
    ModSed& s = MOD_SED;
    for (int c = 1; c <= SED_GRAIN_CLASSES; ++c)
        s.grain(c, SED_CLASS::FOURTH) =
            s.grain(c, SED_CLASS::LOWER) +
            FOURTH_SHARE * (s.grain(c, SED_CLASS::UPPER) - s.grain(c, SED_CLASS::LOWER));
}
