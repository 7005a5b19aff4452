/*
 * Prepares the bed of one sediment section for a time step and hands it to the bed exchange
 * routines. SED_XSEC sets the order: SED_XS_BEG rescales the layer masses and derives the
 * fractions and coefficients, SED_DEPTH_EQUIL finds the depth at which scour stops, and the layer
 * routines turn that depth into the mass available. SED_EXNER_ACTIVE or SED_EXNER5 then takes
 * over. Later steps read sums, fractions and depths left in the section and hydraulic records by
 * earlier ones, so the order matters. Run options and grain classes come from MOD_SED, and the
 * gradation is shared through SED_WORK.
 */
#include "sediment/section_step.hpp"

#include "sediment/bed_mixing.hpp"
#include "sediment/capacity_run.hpp"
#include "sediment/grain_physics.hpp"
#include "shell/model/mod_data.hpp"

#include <algorithm>
#include <cmath>

namespace {

// Deposition divisor of a class: settling over the control volume is eased for the fine sand
// classes.
Real deposition_divisor(int k) {
    // The value multiplies the denominator of the deposition coefficient in SED_XS_BEG, so a
    // smaller one means faster deposition: the classes with 1 / 11.24 get 11.24 times the
    // coefficient of classes 5 and 6, before the cap at 1.
    if (k == 5 || k == 6) return 1;
    if (k == 7) return Real(0.4);
    return Real(1.0 / 11.24);
}

R8 grain(int k, int column) {
    return MOD_SED.grain(k, column);
}

// Width measures of a neighbour section; none below index 1.
Real width_of(int index, int i) {
    // A width of zero lets a missing neighbour drop out of the control volume sums without a
    // special case.
    if (index < 1 || index > MOD_SED.xs.size()) return 0;
    return Real(MOD_SED.xs(index).width(i));
}

// The lengths of the control volume of `cur`, with the neighbours beyond a structure it spans.
struct Span {
    Real Lu = 0, Ld = 0, G = 0, X = 0;
};
// Next to a structure, the length up to it becomes X, over which the section's own width or area
// counts in full, and the neighbour on that side becomes the section beyond. us and ds are changed
// for the caller as well.
Span control_span(int cur, int& us, int& ds) {
    const SedXsRecord& x = MOD_SED.xs(cur);
    Span s;
    s.Lu = Real(x.us_length);
    s.Ld = Real(x.ds_length);
    s.G = s.Lu + s.Ld;
    auto length_at = [](int index, bool downstream) -> Real {
        if (index < 1 || index > MOD_SED.xs.size()) return 0;
        const SedXsRecord& n = MOD_SED.xs(index);
        return Real(downstream ? n.ds_length : n.us_length);
    };
    auto slot_of_node = [](int node) {
        return node >= 1 && node <= MOD_DATA.NODE.size() ? MOD_DATA.NODE(node).xs_slot : 0;
    };
    if (bool(x.near(SED_NEAR::STRUCT_DS))) {
        // The length has to be read while ds still names the near neighbour; the next line moves
        // it past the structure.
        const Real Ld2 = length_at(ds, true);
        ds = slot_of_node(x.ds_struct_node + 1);
        s.X = s.Ld;
        s.Ld = Ld2;
    }
    if (bool(x.near(SED_NEAR::STRUCT_US))) {
        const Real Lu2 = length_at(us, false);
        us = slot_of_node(x.us_struct_node - 1);
        s.X = s.Lu;
        s.Lu = Lu2;
    }
    return s;
}

} // namespace

// The extra mass belongs to no class but counts in the total, so the fractions can sum to less
// than 1: masses 30 and 50 with 20 extra give 0.3 and 0.5. A total that is not positive leaves all
// fractions at zero.
void SED_FRACTION(const Fix1<R8, SED_GRAIN_CLASSES>& mass, R8 extra, Fix1<R8, SED_GRAIN_CLASSES>& f,
                  int first, int last) {
    f.fill(0);
    R8 total = extra;
    for (int k = first; k <= last; ++k) total += mass(k);
    if (!(total > 0)) return;
    for (int k = first; k <= last; ++k) f(k) = mass(k) / total;
}

void SED_GET_DIAM(SedGradation& grad) {
    Fix1<Real, NCLASS> mean{}, percent{};
    for (int k = 1; k <= NCLASS; ++k) mean(k) = Real(grain(k, SED_CLASS::MEAN));
    static constexpr Real PERCENTS[5] = {90, 84, 65, 50, 16};
    for (int c = 1; c <= 3; ++c) {
        // Running sum over the classes, which turns fractions into percent finer: 0.2, 0.3, 0.5
        // become 20, 50, 100. This relies on the classes being ordered from fine to coarse.
        Real sum = 0;
        for (int k = 1; k <= NCLASS; ++k) {
            sum += grad.f(k, c);
            percent(k) = 100 * sum;
        }
        for (int i = 1; i <= 5; ++i) {
            Real d = grad.d(i, c);
            SEDLIBGRAINDIAMETERFROMPERCENTFINER(PERCENTS[i - 1], NCLASS, mean, percent, d);
            grad.d(i, c) = d;
        }
    }
}

// Bed area of the control volume for each of the four width measures, a third of the weight on the
// section's own width and a sixth on each neighbour's. With all widths 100 and 300 to either side,
// it is 10000 + 20000 = 30000, the width times half of each reach.
void SED_XSEC_BED_AREA(int cur, int& us, int& ds, SedXsRecord& xs) {
    const Span s = control_span(cur, us, ds);
    for (int i = 1; i <= 4; ++i) {
        const Real W = Real(xs.width(i));
        xs.cv_area(i) =
            (s.Ld * width_of(ds, i) + s.Lu * width_of(us, i)) / 6 + W * s.G / 3 + W * s.X;
    }
}

void SED_XSEC_VOLUME(int cur, int& us, int& ds, bool second) {
    SedXsRecord& x = MOD_SED.xs(cur);
    const Span s = control_span(cur, us, ds);
    // The second volume swaps in only this section's own area; the neighbours keep their first
    // one.
    const Real A = Real(second ? x.bed_xs_area_2 : x.bed_xs_area);
    auto area = [](int index) -> Real {
        if (index < 1 || index > MOD_SED.xs.size()) return 0;
        return Real(MOD_SED.xs(index).bed_xs_area);
    };
    const Real Au = area(us), Ad = area(ds);
    // Without the option, the area varies linearly between sections and is summed up to the middle
    // of each reach. With A = 80, both neighbours 40 and both lengths 100, that gives 6000 + 1000
    // = 7000, while the option gives 3000 + 3000 = 6000.
    Real V = 0;
    // Average end areas over half of each adjacent reach: the control volume, as without the
    // option.
    if (bool(MOD_SED.linear_volume))
        V = s.Ld * (A + Ad) / 4 + s.Lu * (A + Au) / 4 + A * s.X;
    else
        V = A * s.X + Real(3.0 / 8.0) * A * s.G + (s.Ld * Ad + s.Lu * Au) / 8;
    if (second)
        x.volume_2 = V;
    else
        x.volume = V;
}

// Measures the wet width inside the movable-bed limits from the slices in hyd.res. Widths 1 and 2
// are the effective part and the remainder; 3 and 4 are the same with the slices at a limit
// halved. Without water between the limits, all four stay zero.
void SED_XSEC_WIDTH(const SedHyd& hyd, const SedStationRecord& st, SedXsRecord& xs) {
    xs.width.fill(0);
    const Real Sl = Real(st.sta(st.channel)), Sr = Real(st.sta(st.channel + 1));
    const Real a = std::max(Sl, hyd.x_left), b = std::min(Sr, hyd.x_right);
    if (!(b - a > 0)) return;
    const XS_RESULT& r = hyd.res;
    Real total = 0, weight = 0, active = 0, wactive = 0;
    for (int i = 1; i <= r.PS_N; ++i) {
        const Real l = r.XL(i), rr = r.XR(i);
        if (!(b >= l && a <= rr)) continue;
        if (!(r.A_EFF(i) > 0 || r.A_TOT(i) > 0)) continue;
        const Real lo = std::max(a, l), hi = std::min(b, rr);
        const Real c = std::max(Real(0), hi - lo);
        // c is the true width and m the weighted one. A slice 20 wide that starts at the left
        // limit, with no wall there, adds 20 to the total but 10 to the weight. If the water edge
        // lies inside the limit, lo differs from Sl and nothing is halved.
        Real m = c;
        // A slice at a limit counts in full only where the limit stands on a wall.
        if (lo == Sl && !st.wall(1)) m /= 2;
        if (hi == Sr && !st.wall(2)) m /= 2;
        total += c;
        weight += m;
        if (r.A_EFF(i) > 0) {
            active += c;
            wactive += m;
        }
    }
    xs.width(1) = active;
    xs.width(2) = std::max(Real(0), total - active);
    xs.width(3) = wactive;
    xs.width(4) = std::max(Real(0), weight - wactive);
}

void SED_XS_BEG(const SedReachRecord& reach, SedGradation& grad, SedHyd& hyd, SedXsRecord& xs,
                const SedStationRecord&, SedTransfer& transfer) {
    const SedRun& run = MOD_SED.run;
    const R8 tol = MOD_SED.tolerance;
    transfer.out.fill(0);
    hyd.cd.fill(0);
    hyd.ce.fill(0);
    // The layer masses follow the control volume when its bed area changes; a control volume
    // that had no bed area keeps its masses as they are.
    const R8 A0 = xs.cv_area(1);
    SED_XSEC_BED_AREA(transfer.xs, transfer.us_xs, transfer.ds_xs, xs);
    if (A0 > tol) {
        const R8 g = xs.cv_area(1) / A0;
        for (int k = run.first_class; k <= run.class_bound; ++k) {
            xs.cover(k) *= g;
            xs.surface(k) *= g;
            xs.inactive(k) *= g;
        }
        xs.extra_inactive *= g;
    }
    SED_FRACTION(xs.inactive, xs.extra_inactive, xs.bed_frac, run.first_class, run.last_class);
    xs.cover_nc_sum = xs.cover_sum = xs.surface_sum = xs.inactive_sum = 0;
    xs.frac_sum = 0;
    for (int k = run.first_class; k <= run.last_class; ++k) {
        grad.f(k, 1) = Real(xs.bed_frac(k));
        // The classes are taken in rising order, so the last one present stays here;
        // SED_DEPTH_EQUIL starts from it.
        if (xs.bed_frac(k) > 0) xs.coarsest_frac = k;
        xs.cover_sum += xs.cover(k);
        if (k >= run.first_nc) xs.cover_nc_sum += xs.cover(k);
        xs.surface_sum += xs.surface(k);
        xs.inactive_sum += xs.inactive(k);
        xs.frac_sum += xs.bed_frac(k);
    }
    // Entrainment over the control volume's length; deposition by fall velocity.
    const Real L = Real(xs.us_length + xs.ds_length) / 2;
    const Real D = hyd.eff_d();
    // Without depth the ratio is set just above 100, which selects full entrainment below.
    // Otherwise the coefficient is 1.367879 - exp(-x), which reaches 1 at x = 1 and is capped
    // there: L = 300 and D = 20 give x = 0.5 and about 0.76.
    const Real x = D > 0 ? L / (30 * D) : Real(101);
    const Real ce = x > 100 ? Real(1) : std::min(Real(1), Real(1.367879) - std::exp(-x));
    const Real V = hyd.channel_v();
    for (int k = run.first_nc; k <= run.last_class; ++k) {
        Real w = 0;
        SED_FALL_VEL(reach, reach.fall_velocity, Real(grain(k, SED_CLASS::MEAN)), w);
        const Real den = V * D * deposition_divisor(k);
        // Compares the time to pass the control volume with the time to settle through the depth.
        // With w = 0.01, L = 1000, V = 4, D = 10 and divisor 1 it is 10 / 40 = 0.25. Still water
        // or no depth means full deposition.
        hyd.cd(k) = den > 0 ? std::min(Real(1), w * L / den) : Real(1);
        hyd.ce(k) = ce;
    }
}

void SED_BED_SHEAR_STRESS(const SedReachRecord& reach, SedHyd& hyd) {
    SEDLIBBEDSHEARSTRESS(hyd.channel_v(), hyd.eff_d(), hyd.sf, Real(reach.viscosity),
                         SED_REACH::water_weight(reach), bool(MOD_SED.run.shear_option), hyd.tau);
}

// Finds the depth at which the grains left behind cover the bed. S is the covered share and grows
// as the bed is lowered through three stages, from coarse grains to fine; the depth where it
// reaches 1 is the result, interpolated within the stage. It needs coarsest_frac from SED_XS_BEG.
void SED_DEPTH_EQUIL(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs,
                     const Fix1<R8, SED_GRAIN_CLASSES>& F) {
    const SedRun& run = MOD_SED.run;
    const Real Q = hyd.channel_q(), B = hyd.eff_w(), D = hyd.eff_d();
    const Real SG = SED_REACH::gravity(reach);
    const Real C = Real(43.657) * std::sqrt(std::max(Real(0), (SG - 1) / 30));
    const Real G = C > 0 && B > 0 && Q > 0 ? std::pow(Q / (C * B), Real(3)) : Real(0);
    // Depth at which a grain of size d stops moving, larger for finer grains; halving d raises it
    // by about 1.22. With gravity 2.65, Q = 1000 and B = 100, C is about 10.24 and G about 0.93,
    // and d = 0.01 gives about 3.65.
    auto Y = [&](Real d) { return d > 0 ? std::pow(G / d, Real(2.0 / 7.0)) : Real(0); };
    const int last = run.last_class;
    const int kc = xs.coarsest_frac >= 1 ? xs.coarsest_frac : last;
    const int m = std::min(kc, run.class_bound);
    const Real d1 = Real(grain(kc, SED_CLASS::UPPER)), d2 = Real(grain(m, SED_CLASS::UPPER));
    const Real u = std::sqrt(d1 * d2);
    Real Fs = 0;
    for (int k = run.first_nc; k <= last; ++k) Fs += Real(F(k));
    const Real Fc = 1 - Fs;
    Real S = 0;
    // Stage 1: the coarsest class present.
    const Real H0 = Y(d1), Y1 = Y(d2);
    if (D <= Y1) {
        const Real Q0 = std::max(D, H0), delta = Y1 - Q0;
        Real v = Real(0.5);
        // Mean share of the coarse grains at rest between Q0 and Y1, rising linearly from 0 at H0
        // to 1 at Y1. With H0 = 2, Y1 = 4 and D = 3, it is 0.75. Equal limits would divide by zero
        // and keep 0.5.
        if (H0 != Y1) v = 1 - Real(0.5) * delta / (Y1 - H0);
        S = Real(1.5) * v * delta * Fc / u;
        if (S >= 1) {
            hyd.eq_depth = Q0 + delta / S;
            return;
        }
    }
    // Stage 2: up to the coarsest class of the run.
    const Real e = Real(1.5) * Fc / u;
    Real previous = Y1;
    Real dd = Real(1.4142) * Real(grain(last, SED_CLASS::MEAN));
    const Real Y2 = Y(dd);
    if (D <= Y2) {
        const Real Q0 = std::max(D, previous), delta = Y2 - Q0;
        const Real S2 = S + delta * e;
        if (S2 >= 1) {
            // S grows evenly with depth inside a stage, so the point where it reaches 1 follows
            // from the part still lacking, 1 - S.
            hyd.eq_depth = Q0 + delta * (1 - S) / (S2 - S);
            return;
        }
        S = S2;
    }
    // f is the cover gained per unit of depth from grains fully at rest. Stage 3 adds each class
    // to it after passing that class's depth; within its own range, a class counts only by its
    // mean share.
    Real f = e;
    previous = Y2;
    // Stage 3: class by class down to the finest non-cohesive class.
    for (int k = last; k >= run.first_nc; --k) {
        const Real Hp = previous;
        dd /= 2;
        const Real Yk = Y(dd);
        const Real add = Real(1.5) * Real(F(k)) / Real(grain(k, SED_CLASS::MEAN));
        if (D <= Yk) {
            const Real Q0 = std::max(D, Hp), delta = Yk - Q0;
            const Real share = Yk != Hp ? 1 - Real(0.5) * delta / (Yk - Hp) : Real(1);
            const Real S2 = S + delta * (f + share * add);
            if (S2 > 1) {
                hyd.eq_depth = Q0 + delta * (1 - S) / (S2 - S);
                return;
            }
            S = S2;
            f += add;
        }
        previous = Yk;
    }
    // The bed was never fully covered, so the depth of the finest non-cohesive class is the limit.
    hyd.eq_depth = previous;
}

namespace {
// Thickness and bulk unit weight of a layer of masses M (tons) over the bed area.
void layer(const SedReachRecord& reach, const SedXsRecord& xs, const Fix1<R8, NCLASS>& M, R8 sum,
           Real& T, Real& U, R8* nc_sum) {
    const SedRun& run = MOD_SED.run;
    const Real A = Real(xs.cv_area(1)), gamma = SED_REACH::unit_weight(reach);
    R8 Mn = 0;
    for (int k = run.first_nc; k <= run.last_class; ++k) Mn += M(k);
    // Stored before the area test, so the caller's sum is fresh even when there is no bed area.
    if (nc_sum) *nc_sum = Mn;
    U = gamma;
    if (!(A > 0) || !(gamma > 0)) {
        T = 0;
        return;
    }
    // Each material takes up space by its own unit weight. With A = 1000, 100 of sand at 0.05 is 2
    // thick and 30 of silt at 0.03 adds 1, so the bulk weight is 130 / 3000, about 0.043.
    T = Real(Mn) / (A * gamma);
    if (bool(run.cohesive)) {
        R8 silt = 0;
        for (int k = 2; k <= std::min(5, NCLASS); ++k) silt += M(k);
        if (xs.silt_weight > 0) T += Real(silt) / (A * Real(xs.silt_weight));
        if (xs.clay_weight > 0) T += Real(M(1)) / (A * Real(xs.clay_weight));
        if (T > 0) U = Real(sum) / (A * T);
    }
}
} // namespace

void SED_DEPTH_UW_COVER(const SedReachRecord& reach, SedXsRecord& xs, Real& thickness,
                        Real& weight) {
    layer(reach, xs, xs.cover, xs.cover_sum, thickness, weight, &xs.cover_nc_sum);
}

void SED_DEPTH_UW_SURFACE(const SedReachRecord& reach, const SedXsRecord& xs, Real& thickness,
                          Real& weight) {
    layer(reach, xs, xs.surface, xs.surface_sum, thickness, weight, nullptr);
}

void sed_inactive_layer(const SedReachRecord& reach, const SedXsRecord& xs, Real& Ti, Real& Ui) {
    const SedRun& run = MOD_SED.run;
    const Real A = Real(xs.cv_area(1)), gamma = SED_REACH::unit_weight(reach);
    const Real tol = Real(MOD_SED.tolerance);
    Ti = 0;
    Ui = gamma;
    if (!(A > 0) || !(gamma > 0)) return;
    R8 Mn = 0;
    for (int k = run.first_nc; k <= run.last_class; ++k) Mn += xs.inactive(k);
    Ti = Real(Mn) / (A * gamma);
    if (bool(run.cohesive)) {
        R8 silt = 0;
        for (int k = 2; k <= std::min(5, NCLASS); ++k) silt += xs.inactive(k);
        if (xs.silt_weight > 0) Ti += Real(silt) / (A * Real(xs.silt_weight));
        if (xs.clay_weight > 0) Ti += Real(xs.inactive(1)) / (A * Real(xs.clay_weight));
    }
    // A layer thinner than the tolerance keeps the reach's unit weight, since dividing by almost
    // nothing would give a meaningless one.
    if (Ti > tol && A > tol) Ui = Real(xs.inactive_sum) / (A * Ti);
}

void SED_XSEC_LAYER(const SedReachRecord& reach, SedHyd& hyd, const SedXsRecord& xs, Real Tc) {
    Real Ti = 0, Ui = 0;
    sed_inactive_layer(reach, xs, Ti, Ui);
    const Real A = Real(xs.cv_area(1));
    // Depth of bed that can still be scoured. Zero or less makes nothing available, and more than
    // both layers makes everything available. In between, with Tc = 0.5, delta = 2, A = 1000, Ui =
    // 0.05 and a cover of 25, it is 25 + 75 = 100. A delta below Tc makes the term negative and
    // takes off part of the cover.
    const Real delta = hyd.eq_depth - hyd.eff_d();
    if (delta <= 0)
        hyd.avail = 0;
    else if (delta >= Ti + Tc)
        hyd.avail = Real(xs.inactive_sum + xs.cover_sum);
    else
        hyd.avail = std::max(Real(0), Real(xs.cover_sum) + (delta - Tc) * A * Ui);
}

void SED_COVER_CHECK(const SedReachRecord&, SedHyd& hyd, SedXsRecord& xs, Real Tc, Real Uc) {
    const SedRun& run = MOD_SED.run;
    const R8 limit = run.cover_limit, tol = MOD_SED.tolerance;
    if (!(Tc > limit)) return;
    // A cover thicker than the limit keeps a tenth of the limit; the rest joins the inactive
    // layer class by class.
    const R8 Mk = 0.1 * limit * xs.cv_area(1) * Uc;
    hyd.avail = Real(Mk);
    R8 e = xs.cover_sum > tol ? (xs.cover_sum - Mk) / xs.cover_sum : 0;
    if (e < tol) e = 0;
    xs.cover_nc_sum = xs.cover_sum = xs.inactive_sum = 0;
    for (int k = run.first_class; k <= run.last_class; ++k) {
        if (xs.cover(k) < tol) xs.cover(k) = 0;
        const R8 moved = e * xs.cover(k);
        xs.cover(k) -= moved;
        xs.inactive(k) += moved;
        xs.cover_sum += xs.cover(k);
        if (k >= run.first_nc) xs.cover_nc_sum += xs.cover(k);
        xs.inactive_sum += xs.inactive(k);
    }
}

void SED_XSEC(const SedReachRecord& reach, SedHyd& hyd, SedCapacity& cap, SedXsRecord& xs,
              const SedStationRecord& station, SedTransfer& transfer) {
    SedGradation& grad = SED_WORK.grad;
    SED_XS_BEG(reach, grad, hyd, xs, station, transfer);
    SED_BED_SHEAR_STRESS(reach, hyd);
    if (bool(MOD_SED.run.cohesive)) SED_SILT_POT(reach, grad, hyd, xs);
    SED_DEPTH_EQUIL(reach, hyd, xs, xs.bed_frac);
    // The active layer method takes the section from here by itself, so the cover and the
    // available mass are worked out only for SED_EXNER5.
    if (bool(MOD_SED.run.active_layer)) {
        SED_EXNER_ACTIVE(reach, grad, hyd, cap, xs, station, transfer);
        return;
    }
    Real Tc = 0, Uc = 0;
    SED_DEPTH_UW_COVER(reach, xs, Tc, Uc);
    SED_XSEC_LAYER(reach, hyd, xs, Tc);
    // Has to follow SED_XSEC_LAYER: for a cover over the limit it replaces the available mass just
    // computed and moves mass between the layers.
    SED_COVER_CHECK(reach, hyd, xs, Tc, Uc);
    SED_EXNER5(reach, grad, hyd, cap, xs, station, transfer);
}
