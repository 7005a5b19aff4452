/*
 * Computes how much of each grain class the flow can carry in each column of a section, by one of
 * seven transport formulas. The dispatcher picks a thin adapter by function number, and every
 * adapter runs the same loop, which gathers the column's hydraulics, calls the formula class by
 * class, applies the bed fraction and any Colby factor, and adds up the totals. The formulas work
 * only from their arguments and hand back a load and a shear velocity. Hydraulics, gradation and
 * grain table must be filled beforehand. In the results a zero means computed without transport,
 * while UNSET means not computed.
 */
#include "sediment/transport_functions.hpp"

#include "sediment/grain_physics.hpp"
#include "sediment/sediment_tables.hpp"
#include "shell/constants.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real g = GRAVITY;

// A load that is not a number or not positive carries nothing.
Real positive(Real load) {
    // Written as load > 0 so that a NaN, for which every comparison is false, falls through to
    // zero.
    return load > 0 && below_unset(load) ? load : Real(0);
}

// A zero or adverse slope gives 0 instead of the root of a negative number; the formulas then end
// with a zero load.
Real shear_velocity(Real depth, Real S) {
    const Real v = g * depth * S;
    return v > 0 ? std::sqrt(v) : Real(0);
}

// (a^e - b^e) / e, whose limit at e = 0 is ln(a / b).
Real power_difference(Real a, Real b, Real e) {
    // This is the integral of x^(e-1) from b to a, which the Toffaleti zones need. With a = 4, b =
    // 1 and e = 0.5 it is (2 - 1) / 0.5 = 2; at e = 0 the quotient would be 0 / 0.
    if (e == 0) return std::log(a / b);
    return (std::pow(a, e) - std::pow(b, e)) / e;
}

// First class each function computes when the reach leaves out the fine classes.
constexpr int FIRST_CLASS[SED_FUNCTIONS] = {5, 7, 6, 8, 6, 6, 1};

// Inputs of one column. Under the reach's depth option h and R both take the sdepth value and W
// takes swidth; otherwise they come from depth, ratio and width. The top width is swidth either
// way.
struct Column {
    Real Q = 0, h = 0, W = 0, V = 0, R = 0, top = 0;
};

// Whether every hydraulic input function f reads for a column is set: a depth, width or
// velocity left at the missing marker (a subdivision method that sets no transport depth and
// width, a missing grain shear velocity) gives the column no capacity, never a number computed
// from the marker.
bool inputs_set(int f, const Column& c, Real S, bool given, Real ustar) {
    if (!within_markers(S) || !within_markers(c.V)) return false;
    // Laursen is exempt because it derives its own grain shear velocity and never reads the given
    // one.
    if (given && f != SED_FN::LAURSEN && !within_markers(ustar)) return false;
    switch (f) {
    case SED_FN::ACKERS_WHITE:
    case SED_FN::LAURSEN:
        return within_markers(c.h);
    case SED_FN::ENGELUND_HANSEN:
    case SED_FN::MPM:
    case SED_FN::WILCOCK:
        return within_markers(c.h) && within_markers(c.W);
    case SED_FN::TOFFALETI:
        return within_markers(c.R) && within_markers(c.top);
    case SED_FN::YANG:
        return within_markers(c.R);
    default:
        return false;
    }
}

// The wrapper loop that all seven functions share.
void wrapper(int f, const SedRun* run, Real shields, const SedReachRecord& reach,
             const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
             SedCapacity& cap, const GrainTable& grain) {
    // The output arrays hold three columns, so a larger count must not reach the loops.
    const int ncol = std::clamp(station.columns, 0, 3);
    Fix2<Real, NCLASS, 3>& out = cap.fn(f);
    // The flags and the function's whole table are reset first, so columns and classes skipped
    // below read as missing and not as leftovers of an earlier call. Tables of other functions in
    // the same record are left alone, but the flags are shared, so they describe the latest call
    // only.
    cap.unset_inputs.fill(false);
    for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= NCLASS; ++k) out(k, c) = UNSET;
    Real ustar = 0;
    bool given = false;
    if (reach.shear >= 1) {
        // The smaller of the two stored shear velocities is used, and given tells the formulas not
        // to derive one from depth and slope.
        ustar = std::min(hyd.ustar(1), hyd.ustar(2));
        given = true;
    }
    // Function numbers start at 1, hence f - 1. Leaving the fines out raises only the starting
    // class; the last class is unaffected.
    int first = SED_REACH::fines(reach) ? 1 : FIRST_CLASS[f - 1];
    int last = NCLASS;
    // Wilcock takes its class range from the run instead, clipped to the table so that the limits
    // can index it directly.
    if (f == SED_FN::WILCOCK && run) {
        first = std::max(run->first_class, 1);
        last = std::min(run->last_class, NCLASS);
    }
    const Real nu = Real(reach.viscosity), s = SED_REACH::gravity(reach);
    const Real gamma = SED_REACH::water_weight(reach), T = Real(reach.temperature);
    const Real S = hyd.sf;
    for (int c = 1; c <= ncol; ++c) {
        Column col;
        col.Q = hyd.sq(c);
        // A column without flow is skipped quietly: its loads stay UNSET and it is not flagged,
        // unlike a column with flow whose depth, width or velocity is missing.
        if (!(col.Q > 0 && below_unset(col.Q))) continue;
        const bool alt = SED_REACH::depth_option(reach);
        col.h = alt ? hyd.sdepth(c) : hyd.depth(c);
        col.W = alt ? hyd.swidth(c) : hyd.width(c);
        col.V = hyd.sv(c);
        col.R = alt ? hyd.sdepth(c) : hyd.ratio(c);
        col.top = hyd.swidth(c);
        if (!inputs_set(f, col, S, given, ustar)) {
            cap.unset_inputs[std::size_t(c - 1)] = true;
            continue;
        }
        // Wilcock-Crowe: the sand fraction of the column and its surface mean diameter.
        Real Fs = 0;
        if (f == SED_FN::WILCOCK && run)
            for (int k = std::max(run->first_sand, 1); k <= std::min(run->last_sand, NCLASS); ++k)
                Fs += grad.f(k, c);
        // Geometric mean of D84 and D16: 16 and 1 give 4. The floor at zero avoids the root of a
        // negative product, and a zero mean makes the Wilcock formula return no load.
        const Real Dsm =
            std::sqrt(std::max(Real(0), grad.d(SED_DIAM::D84, c) * grad.d(SED_DIAM::D16, c)));
        for (int k = first; k <= last; ++k) {
            const Real F = grad.f(k, c);
            // A class absent from the bed keeps UNSET, so it does not count as a computed zero in
            // the totals.
            if (!(F > 0)) continue;
            const Real D = Real(grain(k, SED_CLASS::MEAN));
            Real load = 0, w = 0, colby = 1;
            // The formulas take the shear velocity by reference and may overwrite it, so each
            // class starts from a fresh copy of the section's value.
            Real u = ustar;
            switch (f) {
            case SED_FN::ACKERS_WHITE:
                SEDLIBACKERSWHITE(D, grad.d(SED_DIAM::D50, c), col.Q, col.V, col.h, S, nu, s, gamma,
                                  u, given, SED_REACH::hiding(reach), SED_REACH::fines(reach),
                                  load);
                SED_COLBY_COR(reach, grad, c, col.h, colby);
                // The formula assumes a bed made wholly of this class, so the load is scaled by
                // the class fraction F.
                out(k, c) = load * colby * F;
                break;
            case SED_FN::ENGELUND_HANSEN:
                SEDLIBENGELUNDHANSEN(D, col.V, col.h, col.W, S, s, gamma, u, given, load);
                SED_COLBY_COR(reach, grad, c, col.h, colby);
                out(k, c) = load * colby * F;
                break;
            case SED_FN::LAURSEN:
                // Laursen always uses the Rubey fall velocity, while Toffaleti and Yang follow the
                // reach's choice and fall back to a default only when it is 0.
                SED_FALL_VEL(reach, SED_FALL::RUBEY, D, w);
                SEDLIBLAURSEN(D, grad.d(SED_DIAM::D84, c), col.Q, col.V, col.h, S, w, s, gamma, u,
                              given, load);
                SED_COLBY_COR(reach, grad, c, col.h, colby);
                out(k, c) = load * colby * F;
                break;
            case SED_FN::MPM:
                SEDLIBMEYERPETERMUELLER(D, grad.d(SED_DIAM::D90, c), col.V, col.h, col.W, S, nu, s,
                                        gamma, shields, u, given, load);
                SED_COLBY_COR(reach, grad, c, col.h, colby);
                out(k, c) = load * colby * F;
                break;
            case SED_FN::TOFFALETI:
                SED_FALL_VEL(reach,
                             reach.fall_velocity == 0 ? SED_FALL::TOFFALETI : reach.fall_velocity,
                             D, w);
                SEDLIBTOFFALETI(D, Real(grain(k, SED_CLASS::FOURTH)), F, col.V, col.top, S, col.R,
                                w, nu, T, u, given, load);
                // The depth for the Colby factor is R here and for Yang, because the input check
                // does not cover h for these two functions.
                SED_COLBY_COR(reach, grad, c, col.R, colby);
                // F already entered the formula, so multiplying by it again would count the
                // fraction twice.
                out(k, c) = load * colby;
                break;
            case SED_FN::YANG:
                SED_FALL_VEL(
                    reach, reach.fall_velocity == 0 ? SED_FALL::RUBEY : reach.fall_velocity, D, w);
                SEDLIBYANG(D, col.Q, col.V, S, col.R, w, nu, gamma, u, given, load);
                SED_COLBY_COR(reach, grad, c, col.R, colby);
                out(k, c) = load * colby * F;
                break;
            case SED_FN::WILCOCK:
                SEDLIBWILCOCK(D, Dsm, F, Fs, col.h, col.W, S, s, gamma,
                              run ? Real(run->ref_stress) : UNSET, u, given, load);
                // The class fraction is inside the formula here as well, and no Colby factor is
                // applied.
                out(k, c) = load;
                break;
            }
            // Overwritten by each class, so it ends as the value of the last class computed in the
            // last computed column.
            cap.ustar = u;
        }
    }
    // Totals: the function's and its columns'; what has no value stays missing.
    cap.totals(1, f) = 0;
    bool any_column = false;
    for (int c = 1; c <= 3; ++c) {
        Real total = 0;
        bool any = false;
        for (int k = 1; k <= NCLASS; ++k)
            if (below_unset(out(k, c))) {
                total += out(k, c);
                any = true;
            }
        cap.totals(c + 1, f) = any ? total : UNSET;
        if (any) {
            cap.totals(1, f) += total;
            any_column = true;
        }
    }
    if (!any_column) cap.totals(1, f) = UNSET;
}

} // namespace

// Ackers-White: the dimensionless grain size sets four coefficients, the mobility is compared with
// its threshold A, and the excess gives a concentration that is turned into a daily load. Each
// early return leaves the load at the zero set first.
void SEDLIBACKERSWHITE(Real D, Real d50, Real Q, Real V, Real h, Real S, Real nu, Real s,
                       Real gamma, Real& ustar, bool given, bool hiding, bool fines, Real& load) {
    load = 0;
    if (!given) ustar = shear_velocity(h, S);
    if (!(D > 0) || !(nu > 0) || !(s > 1) || !(h > 0) || !(V > 0) || !(ustar > 0)) return;
    const Real Dgr = D * std::pow((s - 1) * g / (nu * nu), Real(0.33333));
    Real n = 0, A = 0, m = 0, C = 0;
    // Coarse grains have n = 0, so the shear velocity drops out of the mobility and only the mean
    // velocity counts.
    if (Dgr > 60) {
        n = 0;
        A = Real(0.17);
        m = Real(1.78);
        C = Real(0.025);
    } else {
        const Real L = std::log10(Dgr);
        // Capped at 1 because the logarithm is negative below Dgr = 1 and would push n higher. At
        // Dgr = 10: n = 0.44, A = 0.213, m = 2.353 and C = 0.0224.
        n = Dgr <= 1 ? Real(1) : 1 - Real(0.56) * L;
        A = Real(0.23) / std::sqrt(Dgr) + Real(0.14);
        m = Real(6.83) / Dgr + Real(1.67);
        C = std::pow(Real(10), Real(2.79) * L - Real(0.98) * L * L - Real(3.46));
    }
    // The exponent m exceeds 6 once Dgr drops below about 1.58; such fine grains carry a load only
    // when the reach includes the fines.
    if (!fines && m > 6) return;
    const Real lg = std::log10(10 * h / D);
    // The logarithm is a divisor and the base of a fractional power, so the flow must be deeper
    // than a tenth of the grain size.
    if (!(lg > 0)) return;
    const Real Fgr = std::pow(ustar, n) * std::pow(V / (std::sqrt(Real(32)) * lg), 1 - n) /
                     std::sqrt(g * D * (s - 1));
    Real xi = 1;
    if (hiding && d50 > 0) {
        const Real theta = ustar * ustar / ((s - 1) * g * d50);
        // The pieces join at their limits: 1.1 at theta = 0.04, 0.95 at 0.045 and 0.45 at 0.095.
        // Changing one limit alone would put a jump in the load.
        Real a = Real(0.45);
        if (theta <= Real(0.04))
            a = Real(1.1);
        else if (theta <= Real(0.045))
            a = Real(2.3) - 30 * theta;
        else if (theta <= Real(0.095))
            a = Real(1.4) - 10 * theta;
        // Grains finer than the reference size a * d50 get xi below 1 and are harder to move;
        // coarser ones get it above 1. The bounds 0.4 and 1.3 are close to what the logarithm
        // gives at H = 0.075 and 3.7.
        const Real H = D / (a * d50);
        if (H >= Real(3.7))
            xi = Real(1.3);
        else if (H < Real(0.075))
            xi = Real(0.4);
        else
            xi = 1 + Real(0.53) * std::log10(H);
    }
    const Real r = xi * Fgr / A;
    // Below the threshold nothing moves, and r - 1 would be a negative base for a fractional
    // power.
    if (!(r > 1)) return;
    const Real Ggr = C * std::pow(r - 1, m);
    const Real X = Ggr * s * D / (h * std::pow(ustar / V, n));
    load = positive(gamma * Q * X * LB_PER_S_TO_TONS_PER_DAY);
}

void SEDLIBENGELUNDHANSEN(Real D, Real V, Real h, Real W, Real S, Real s, Real gamma, Real& ustar,
                          bool given, Real& load) {
    load = 0;
    // A given shear velocity is converted to a bed stress; otherwise depth times slope supplies
    // it. The next line inverts the same relation, so a given value comes back unchanged apart
    // from rounding.
    const Real tau0 = given ? gamma * ustar * ustar / g : gamma * h * S;
    ustar = tau0 > 0 ? std::sqrt(g * tau0 / gamma) : Real(0);
    if (!(D > 0) || !(s > 1) || !(tau0 > 0)) return;
    // Effective diameter in two fitted pieces, which nearly meet at the break: about 0.00395 from
    // the polynomial and 0.00394 from the power law.
    const Real De = D <= Real(0.00591) ? Real(1.0755) * D - Real(69.07) * D * D + Real(7e-6)
                                       : Real(0.1086) * std::pow(D, Real(0.6462));
    if (!(De > 0)) return;
    const Real unit = Real(0.05) * gamma * s * V * V * std::sqrt(De / ((s - 1) * g)) *
                      std::pow(tau0 / ((gamma * s - gamma) * De), Real(1.5));
    load = positive(unit * W * LB_PER_S_TO_TONS_PER_DAY);
}

// Laursen: solves for the hydraulic radius due to grain roughness alone, takes stress and shear
// velocity from it, and weights the excess over critical stress by a function of shear velocity to
// fall velocity. The shear velocity passed in is always replaced.
void SEDLIBLAURSEN(Real D, Real d84, Real Q, Real V, Real h, Real S, Real w, Real s, Real gamma,
                   Real& ustar, bool, Real& load) {
    load = 0;
    ustar = 0;
    if (!(D > 0) || !(d84 > 0) || !(S > 0) || !(V > 0) || !(h > 0) || !(s > 1) || !(w > 0)) return;
    // Grain hydraulic radius by the log law on d84.
    Real R = Real(0.0472) * std::pow(V, Real(1.5)) * std::pow(Real(3.5) * d84, Real(0.25)) /
             std::pow(g * S, Real(0.75));
    // Newton's method on F(R) = 0. The derivative of F is about -(5u + V) / (2uR), which gives the
    // update below. It stops when a step is at most 0.001, or after 20 passes with the latest R.
    for (int pass = 1; pass <= 20; ++pass) {
        // A step can overshoot to zero or below, where the root and logarithm fail; the check
        // after the loop then returns a zero load.
        if (!(R > 0)) break;
        const Real u = std::sqrt(g * R * S);
        const Real F = V / u - Real(3.28) - Real(5.75) * std::log10(R / d84);
        const Real next = R + F * 2 * u * R / (5 * u + V);
        if (std::fabs(next - R) <= Real(0.001)) break;
        R = next;
    }
    if (!(R > 0)) return;
    // The grain part of the radius cannot exceed the flow depth.
    R = std::min(R, h);
    const Real tau = gamma * R * S;
    ustar = std::sqrt(g * tau / gamma);
    const Real theta = tau / (gamma * (s - 1) * D);
    // For low stresses the critical value follows the stress itself, with a floor of 0.02. Theta =
    // 0.03 gives 0.0258 and some transport; theta = 0.015 gives 0.02, a negative excess and hence
    // a zero load.
    const Real theta_c =
        theta > Real(0.05) ? Real(0.039) : std::max(Real(0.02), Real(0.647) * theta + Real(0.0064));
    const Real tau_c = theta_c * gamma * (s - 1) * D;
    const Real x = ustar / w;
    // The three pieces meet at 9 for x = 0.225 and at 40 for x = 1.
    Real f = 0;
    if (x <= Real(0.225))
        f = Real(7.04e15) * std::pow(x, Real(22.99));
    else if (x <= 1)
        f = 40 * x;
    else
        f = 40 * std::pow(x, Real(1.843));
    if (f <= Real(1e-10)) return;
    load = positive(Real(0.432) * gamma * Q * std::pow(D / h, Real(7.0 / 6.0)) * (tau / tau_c - 1) *
                    f);
}

void SEDLIBMEYERPETERMUELLER(Real D, Real d90, Real V, Real h, Real W, Real S, Real nu, Real s,
                             Real gamma, Real shields, Real& ustar, bool given, Real& load) {
    load = 0;
    // Needed even when a shear velocity is given: the given one only sets the roughness term B,
    // while the grain share of the stress is taken relative to the depth-slope value.
    const Real uc = shear_velocity(h, S);
    if (!given) ustar = uc;
    if (!(D > 0) || !(d90 > 0) || !(h > 0) || !(nu > 0) || !(uc > 0) || !(s > 1)) return;
    const Real re = ustar * d90 / nu;
    Real B = Real(8.5);
    if (re <= 5) {
        // A zero Reynolds number has no logarithm.
        if (!(re > 0)) return;
        B = Real(2.5) * std::log(re) + Real(5.5);
    } else if (re <= 70) {
        const Real L = std::log10(re);
        B = Real(0.297918) + Real(24.86666) * L - Real(22.9885) * L * L + Real(8.5199) * L * L * L -
            Real(1.10752) * L * L * L * L;
    }
    const Real X = Real(2.5) * std::log(2 * h / d90) + B - Real(3.75);
    if (X == 0) return;
    // Together with the next line this reduces to V / |X|: X = 20 and V = 4 give q = 0.1414 and
    // u_grain = 0.2.
    const Real q = Real(2.82843) / X;
    const Real u_grain = std::sqrt(Real(0.125) * q * q) * V;
    const Real r = u_grain / uc;
    // Only the grain share of the bed stress moves sediment, hence the ratio to the power 1.5. The
    // term subtracted is the critical stress from the Shields number and the submerged weight of
    // the grain.
    const Real excess = gamma * h * S * std::pow(r, Real(1.5)) - shields * (gamma * s - gamma) * D;
    if (!(excess > 0)) return;
    const Real base = excess / (Real(0.25) * std::pow(gamma / g, Real(0.333333)) *
                                std::pow((gamma * s - gamma) / (gamma * s), Real(0.666666)));
    load = positive(std::pow(base, Real(1.5)) * W * LB_PER_S_TO_TONS_PER_DAY);
}

// Toffaleti: splits the depth at R / 11.24 and R / 2.5 into three suspended zones above a bed
// layer two grain diameters thick. One coefficient M scales all four parts, whose sum is a load
// per unit width.
void SEDLIBTOFFALETI(Real D, Real d65, Real F, Real V, Real W, Real S, Real R, Real w, Real nu,
                     Real T, Real& ustar, bool given, Real& load) {
    load = 0;
    if (!given) ustar = shear_velocity(R, S);
    if (ustar < Real(0.0001)) return;
    if (!(D > 0) || !(R > 0) || !(S > 0) || !(V > 0) || !(nu > 0) || !(F > 0)) return;
    const Real nu3 = std::pow(Real(1e5) * nu, Real(0.33333));
    const Real X = nu3 / (10 * ustar);
    // The fitted pieces meet at their limits, at about 28 for X = 0.5, 32 for 0.66 and 48 for 0.72
    // and 1.3, so limits and coefficients must change together.
    Real A = 0;
    if (X <= Real(0.5))
        A = Real(9.5987) * std::pow(X, Real(-1.5445));
    else if (X <= Real(0.66))
        A = Real(39.079) * std::pow(X, Real(0.481));
    else if (X <= Real(0.72))
        A = Real(221.85) * std::pow(X, Real(4.66));
    else if (X <= Real(1.3))
        A = 48;
    else
        A = Real(22.594) * std::pow(X, Real(2.872));
    const Real Y = nu3 * Real(1e5) * S * d65 / (10 * ustar);
    // This correction is continuous too: 1 at Y = 0.25 and about 1.5 at 0.35.
    Real k4 = 1;
    if (Y <= Real(0.25))
        k4 = 1;
    else if (Y <= Real(0.35))
        k4 = Real(5.315) * std::pow(Y, Real(1.205));
    else
        k4 = Real(0.51) * std::pow(Y, Real(-1.028));
    // Keeps the product A * k4 at 16 or more: A = 10 with k4 = 0.5 gives 5, so A becomes 32.
    if (A * k4 < 16) A = 16 / k4;
    const Real gL0 =
        Real(0.6) * F /
        (std::pow(Real(1.1) * (Real(0.051) + Real(0.00009) * T) * A * k4 / (V * V), Real(1.66667)) *
         std::pow(D / Real(0.00058), Real(1.66667)));
    const Real zv = Real(0.1198) + Real(0.00048) * T;
    const Real cz = Real(260.67) - Real(0.667) * T;
    if (cz == 0) return;
    Real z = w * V / (cz * R * S);
    // The concentration exponent z must not fall below the velocity exponent zv. At T = 60, zv is
    // 0.1486 and a smaller z is replaced by 0.2229.
    if (z < zv) z = Real(1.5) * zv;
    const Real e1 = 1 + zv - Real(0.756) * z;
    const Real r11 = R / Real(11.24), r25 = R / Real(2.5), d2 = 2 * D;
    const Real lower = power_difference(r11, d2, e1);
    // The zone is empty when 2D equals R / 11.24, and M could not be found by division.
    if (lower == 0 || !(r11 > 0)) return;
    Real M = gL0 / lower;
    const Real cap_factor = Real(43.2) * F * (1 + zv) * V * std::pow(R, Real(0.756) * z - zv);
    const Real ratio = std::pow(d2 / R, Real(-0.756) * z);
    // Limits the concentration at the top of the bed layer to 100. If it came out as 250, M would
    // be cut to 40 percent, which lowers every zone alike.
    if (cap_factor > 0 && M / cap_factor * ratio > 100) M = (100 / ratio) * cap_factor;
    // Recomputed from M, since the limit above may have reduced it below the value behind gL0.
    const Real gL = M * lower;
    const Real e2 = 1 + zv - z;
    // The power of r11 matches this zone's concentration to the lower one at their common
    // boundary; the extra power of r25 does the same for the upper zone.
    const Real gM = M * std::pow(r11, Real(0.244) * z) * power_difference(r25, r11, e2);
    const Real e3 = 1 + zv - Real(1.5) * z;
    const Real gU = M * std::pow(r11, Real(0.244) * z) * std::pow(r25, Real(0.5) * z) *
                    power_difference(R, r25, e3);
    // The bed layer carries the rate found at height 2D over its whole thickness 2D, which raises
    // the exponent from e1 - 1 to e1.
    const Real gB = M * std::pow(d2, e1);
    load = positive((gL + gM + gU + gB) * W);
}

// Yang: relates concentration to the unit stream power V * S / w in excess of its critical value,
// with one set of coefficients for finer and one for coarser grains.
void SEDLIBYANG(Real D, Real Q, Real V, Real S, Real R, Real w, Real nu, Real gamma, Real& ustar,
                bool given, Real& load) {
    load = 0;
    if (!given) ustar = shear_velocity(R, S);
    if (!(D > 0) || !(w > 0) || !(nu > 0) || !(S > 0) || !(ustar > 0)) return;
    // Critical velocity for grains below the size tested next; larger ones replace it with a
    // multiple of the fall velocity.
    Real Vcr = Real(0.00656);
    if (D >= Real(0.000205)) {
        const Real re = ustar * D / nu;
        if (re < 70) {
            // At re = 10 the critical velocity is 2.5 / 0.94 + 0.66 = 3.32 times w. Near re = 70
            // the expression reaches 2.06, close to the constant 2.05 used beyond.
            const Real den = std::log10(re) - Real(0.06);
            if (den == 0) return;
            Vcr = w * (Real(2.5) / den + Real(0.66));
        } else {
            Vcr = Real(2.05) * w;
        }
    }
    if (V <= Vcr) return;
    const Real L1 = std::log10(w * D / nu);
    const Real L2 = std::log10(ustar / w);
    const Real excess = V * S / w - Vcr * S / w;
    // The excess goes into a logarithm, so it must be strictly positive.
    if (!(excess > 0)) return;
    const Real L3 = std::log10(excess);
    Real logC = 0;
    if (D < Real(0.00656))
        logC = Real(5.435) - Real(0.286) * L1 - Real(0.457) * L2 +
               (Real(1.799) - Real(0.409) * L1 - Real(0.314) * L2) * L3;
    else
        logC = Real(6.681) - Real(0.633) * L1 - Real(4.816) * L2 +
               (Real(2.784) - Real(0.305) * L1 - Real(0.282) * L2) * L3;
    // The concentration is in parts per million by weight. With logC = 2, Q = 1000 and gamma =
    // 62.4, the load is 0.0001 * 1000 * 62.4 * 86400 / 2000 = 269.6 tons per day.
    load = positive(std::pow(Real(10), logC) / Real(1e6) * Q * 86400 * gamma / 2000);
}

void SEDLIBWILCOCK(Real D, Real Dsm, Real F, Real Fs, Real h, Real W, Real S, Real s, Real gamma,
                   Real ref_stress, Real& ustar, bool given, Real& load) {
    load = 0;
    if (!given) ustar = shear_velocity(h, S);
    const Real tau = (gamma / g) * ustar * ustar;
    if (tau < Real(0.0001)) return;
    if (!(D > 0) || !(Dsm > 0) || !(s > 1)) return;
    // A reference stress set on the run takes precedence. Otherwise the dimensionless value falls
    // from 0.036 without sand towards 0.021 as the sand fraction grows, so sand makes the whole
    // bed easier to move.
    const Real tau_rm =
        below_unset(ref_stress)
            ? ref_stress
            : (s - 1) * (Real(0.021) + Real(0.015) * std::exp(-20 * Fs)) * gamma * Dsm;
    if (!(tau_rm > 0)) return;
    // Hiding exponent: at D = Dsm it is about 0.253, but the size ratio is 1 there, so the class
    // stress equals tau_rm.
    const Real b = Real(0.67) / (1 + std::exp(Real(1.5) - D / Dsm));
    const Real tau_ri = tau_rm * std::pow(D / Dsm, b);
    const Real phi = tau / tau_ri;
    // Both branches give about 0.019 at phi = 1.35, and the split keeps the base of the 4.5 power
    // positive.
    const Real Wstar = phi < Real(1.35)
                           ? Real(0.002) * std::pow(phi, Real(7.5))
                           : 14 * std::pow(1 - Real(0.894) / std::sqrt(phi), Real(4.5));
    // Volume rate per unit width, solved from the definition of the dimensionless rate Wstar; the
    // next line multiplies by the grain's unit weight gamma * s.
    const Real qb = Wstar * F * ustar * ustar * ustar / ((s - 1) * g);
    load = positive(qb * W * gamma * s * LB_PER_S_TO_TONS_PER_DAY);
}

void SED_ACKER_WHITE(Real, const SedReachRecord& reach, const SedStationRecord& station,
                     const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                     const GrainTable& grain) {
    wrapper(SED_FN::ACKERS_WHITE, nullptr, 0, reach, station, grad, hyd, cap, grain);
}
void SED_ENGELUND_HANSEN(Real, const SedReachRecord& reach, const SedStationRecord& station,
                         const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                         const GrainTable& grain) {
    wrapper(SED_FN::ENGELUND_HANSEN, nullptr, 0, reach, station, grad, hyd, cap, grain);
}
void SED_LAURSEN(Real, const SedReachRecord& reach, const SedStationRecord& station,
                 const SedGradation& grad, SedHyd& hyd, SedCapacity& cap, const GrainTable& grain) {
    wrapper(SED_FN::LAURSEN, nullptr, 0, reach, station, grad, hyd, cap, grain);
}
void SED_MEYER_PETER_MUELLER(Real, Real shields, const SedReachRecord& reach,
                             const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                             SedCapacity& cap, const GrainTable& grain) {
    // The only adapter that passes a Shields number on; the others hand over 0, which their
    // formulas do not read.
    wrapper(SED_FN::MPM, nullptr, shields, reach, station, grad, hyd, cap, grain);
}
void SED_TOFFALETI(Real, const SedReachRecord& reach, const SedStationRecord& station,
                   const SedGradation& grad, SedHyd& hyd, SedCapacity& cap,
                   const GrainTable& grain) {
    wrapper(SED_FN::TOFFALETI, nullptr, 0, reach, station, grad, hyd, cap, grain);
}
void SED_YANG(Real, const SedReachRecord& reach, const SedStationRecord& station,
              const SedGradation& grad, SedHyd& hyd, SedCapacity& cap, const GrainTable& grain) {
    wrapper(SED_FN::YANG, nullptr, 0, reach, station, grad, hyd, cap, grain);
}
void SED_WICLCOCK(const SedRun& run, Real, const SedReachRecord& reach,
                  const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                  SedCapacity& cap, const GrainTable& grain) {
    // The only adapter that passes the run, from which the loop takes the class range, the sand
    // classes and the reference stress.
    wrapper(SED_FN::WILCOCK, &run, 0, reach, station, grad, hyd, cap, grain);
}

void sed_call_function(int f, const SedRun& run, const SedReachRecord& reach,
                       const SedStationRecord& station, const SedGradation& grad, SedHyd& hyd,
                       SedCapacity& cap, const GrainTable& grain) {
    const Real q = hyd.channel_q();
    switch (f) {
    case SED_FN::ACKERS_WHITE:
        SED_ACKER_WHITE(q, reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::ENGELUND_HANSEN:
        SED_ENGELUND_HANSEN(q, reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::LAURSEN:
        SED_LAURSEN(q, reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::MPM:
        SED_MEYER_PETER_MUELLER(q, Real(run.shields), reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::TOFFALETI:
        SED_TOFFALETI(q, reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::YANG:
        SED_YANG(q, reach, station, grad, hyd, cap, grain);
        break;
    case SED_FN::WILCOCK:
        SED_WICLCOCK(run, q, reach, station, grad, hyd, cap, grain);
        break;
    // An unknown function number leaves the capacity record untouched, including results from an
    // earlier call.
    default:
        break;
    }
}
