/*
 * Computes how fast grains settle and how strongly the flow shears the bed, from grain size, water
 * temperature and hydraulics. SED_FALL_VEL picks the settling law from a method code and turns to
 * Rubey's law when the Toffaleti fit returns zero. The two _GET routines unpack the reach,
 * gradation and hydraulics records, call the matching formula and store the result in slot 1 or 2
 * of hyd.ustar. Beyond its arguments the code reads the grain table in MOD_SED and keeps a table
 * hint in SED_WORK.
 */
#include "sediment/grain_physics.hpp"

#include "sediment/sediment_tables.hpp"
#include "shell/constants.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr Real g = GRAVITY;

// Kinematic viscosity of water (ft2/s) against temperature (deg F).
constexpr int N_VISC = 7;
constexpr std::array<Real, N_VISC> VISC_T = {40, 50, 60, 70, 80, 100, 120};
constexpr std::array<Real, N_VISC> VISC_NU = {1.66e-5, 1.41e-5, 1.22e-5, 1.06e-5,
                                              9.3e-6,  7.39e-6, 6.09e-6};

// Einstein's correction x against ks / delta, used by the Toffaleti grain shear velocity.
constexpr int N_EINSTEIN = 24;
constexpr std::array<Real, N_EINSTEIN> EINSTEIN_X = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7,  0.8,
                                                     0.9, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0,  3.0,
                                                     4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 100.0};
constexpr std::array<Real, N_EINSTEIN> EINSTEIN_Y = {
    0.2, 0.69, 1.0,  1.23, 1.38, 1.48, 1.55, 1.59, 1.61, 1.615, 1.6, 1.56,
    1.5, 1.44, 1.39, 1.19, 1.1,  1.06, 1.03, 1.02, 1.01, 1.005, 1.0, 1.0};

// Iteration limits: the log-law bed shear has none of its own, so that a case that does not
// converge ends with its last iterate instead of hanging.
constexpr int BED_SHEAR_PASSES = 100;
constexpr int TOFF_FALL_PASSES = 50;
constexpr int REYNOLDS_ITERATES = 50;

// Shape factor of the "Report 12" drag law and the turbulent drag coefficient.
constexpr Real SHAPE = 0.6;
constexpr Real CD_TURBULENT = 1.404810891491763;

// Needs re above zero for the divisions and powers. The logarithm of the shape factor 0.6 is about
// -0.511, so subtracting its product adds drag: the bracket is at least 1.45, which adds at least
// 0.74.
Real drag(Real re, Real ln_shape, Real a, Real b, Real c) {
    return a / re + b / std::sqrt(re) + c -
           ln_shape *
               (1.45 + std::fabs(6.56 - std::pow(re, Real(0.51))) / std::pow(re, Real(0.62)));
}

} // namespace

void SEDLIBFALLVELOCITY(Real D, Real nu, Real /*T*/, Real s, bool rubey, bool, bool, Real& w) {
    if (!(D > 0) || !(s > 1) || !(nu > 0)) {
        w = 0;
        return;
    }
    const Real sg = (s - 1) * g;
    if (rubey) {
        const Real t = 36 * nu * nu / (sg * D * D * D);
        const Real F = std::sqrt(Real(0.66667) + t) - std::sqrt(t);
        w = F * std::sqrt(sg * D);
    } else if (D <= Real(0.0003281)) {
        // Stokes settling up to 0.0003281 ft, which is 0.1 mm; the next limit is 1 mm. A 0.5 mm
        // grain, D = 0.00164 ft, takes the middle formula, and above 1 mm viscosity drops out.
        w = D * D * sg / (18 * nu);
    } else if (D <= Real(0.003281)) {
        w = (10 * nu / D) * (std::sqrt(1 + Real(0.01) * sg * D * D * D / (nu * nu)) - 1);
    } else {
        w = Real(1.1) * std::sqrt(sg * D);
    }
}

// Starts from a polynomial estimate in log10(D), then repeats w = sqrt(4/3 g (s - 1) D / CD) with
// CD fitted to the last w. Zero means no answer, and SED_FALL_VEL relies on that to change to
// Rubey's law.
void SED_FALL_VEL_TOFF(Real D, Real T, Real s, Real tolerance, bool clay, bool, Real& w) {
    const Real mu = (Real(6.80569) - Real(0.128442) * T + Real(0.00113829) * T * T -
                     Real(3.93e-6) * T * T * T) *
                    Real(1e-5);
    if (clay) {
        // Clay depends on temperature alone: at 60 deg F, 3.6e-5 * 4.094 + 8.1e-5 = 2.28e-4 ft/s.
        // At zero degrees or below there is no logarithm, so the constant stands by itself.
        w = T > 0 ? Real(3.6e-5) * std::log(T) + Real(8.1e-5) : Real(8.1e-5);
        return;
    }
    if (!(D > 0) || !(s > 1) || !(mu > 0)) {
        w = 0;
        return;
    }
    const Real L = std::log10(D);
    w = std::pow(Real(10), Real(2.69369) + Real(3.95632) * L + Real(2.4969) * L * L +
                               Real(0.729194) * L * L * L + Real(0.0673506) * L * L * L * L);
    Real next = w;
    for (int pass = 1; pass <= TOFF_FALL_PASSES; ++pass) {
        if (!(w > 0)) break;
        const Real R = std::log10(w * D / mu);
        const Real CD =
            std::pow(Real(10), Real(1.17924) - Real(0.859305) * R + Real(0.080034) * R * R +
                                   Real(0.0335506) * R * R * R - Real(0.00524442) * R * R * R * R);
        // Far beyond the sands (boulders of a foot and more) the drag fit falls to nothing, the
        // fourth power winning, and the iteration runs away: the method has no answer there.
        if (!(CD > 0)) {
            w = 0;
            return;
        }
        next = std::sqrt(Real(42.93333333333334) * (s - 1) * D / CD);
        if (!below_unset(next)) {
            w = 0;
            return;
        }
        // The tolerance is an absolute difference in ft/s. On convergence w keeps the earlier
        // iterate, which is at most the tolerance away from next.
        if (std::fabs(w - next) <= tolerance) return;
        w = next;
    }
    w = next;
}

// X is CD times Re squared and holds no velocity, so Re can be found before w is known. The second
// secant point is one direct substitution from the first, and the search stops at a relative
// residual under 0.1 percent.
Real SEDLIBREYNOLDS(Real ln_shape, Real X, Real re0, Real a, Real b, Real c) {
    auto gfun = [&](Real x) {
        const Real cd = drag(x, ln_shape, a, b, c);
        return cd > 0 ? x - std::sqrt(X / cd) : x;
    };
    Real x1 = re0;
    if (!(x1 > 0)) return x1;
    Real g1 = gfun(x1);
    if (std::fabs(g1 / x1) < Real(0.001)) return x1;
    const Real cd1 = drag(x1, ln_shape, a, b, c);
    Real x2 = cd1 > 0 ? std::sqrt(X / cd1) : x1;
    for (int k = 2; k <= REYNOLDS_ITERATES; ++k) {
        // The drag law cannot take zero or less, so a step that overshoots ends the search with
        // the last positive point.
        if (!(x2 > 0)) return x1;
        const Real g2 = gfun(x2);
        if (std::fabs(g2 / x2) < Real(0.001)) return x2;
        // Equal residuals would make the next secant step a division by zero.
        if (g2 == g1) return x2;
        const Real x3 = x2 - g2 * (x2 - x1) / (g2 - g1);
        x1 = x2;
        g1 = g2;
        x2 = x3;
    }
    return x2;
}

void SEDLIBFALLVELOCITYCOHESIVE(Real D, Real T, Real s, Real& w) {
    if (!(D > 0) || !(s > 1)) {
        w = 0;
        return;
    }
    // At 60 deg F the divisor is 1.5777 and nu 1.216e-5, close to the 1.22e-5 in VISC_NU.
    const Real nu = Real(1.918e-5) / (Real(0.4712) + Real(0.01435) * T + Real(6.82e-5) * T * T);
    const Real B = Real(42.93333333333334) * (s - 1) * D;
    const Real X = B * D * D / (nu * nu);
    const Real ln_shape = std::log(SHAPE);
    w = (std::sqrt(Real(21.46666666666667) * (s - 1) * D * D * D + 36 * nu * nu) - 6 * nu) / D;
    Real re = w * D / nu;
    bool switched = false;
    auto solve = [&](Real a, Real b, Real c) {
        re = SEDLIBREYNOLDS(ln_shape, X, re, a, b, c);
        w = re * nu / D;
    };
    auto turbulent = [&]() {
        w = std::sqrt(B / CD_TURBULENT);
        re = w * D / nu;
    };
    // One change of drag regime is allowed; the steps follow the regime the Reynolds number
    // falls into.
    if (re >= 2000) {
        turbulent();
        switched = true;
        if (re >= 2000) return;
    }
    int step = re >= 150 ? 2 : re >= 10 ? 3 : 4;
    // The first pass returns or sets switched, and the second returns right after its solve. Say
    // Re starts at 160: step 2 solves to 140, step 3 then solves to 155, and 155 stands. Without
    // this rule a grain near a limit could swap laws endlessly.
    for (int guard = 0; guard < 8; ++guard) {
        if (step == 2) {
            solve(50, 0, Real(0.445));
            if (switched) return;
            switched = true;
            if (re < 150) {
                step = 3;
                continue;
            }
            if (re > 2000) turbulent();
            return;
        }
        if (step == 3) {
            solve(20, Real(8.45), Real(-0.0399));
            if (switched) return;
            switched = true;
            if (re >= 10) {
                if (re > 150) solve(50, 0, Real(0.445));
                return;
            }
            step = 4;
            continue;
        }
        solve(24, 0, Real(2.2354));
        if (switched) return;
        switched = true;
        if (re > 10) {
            step = 3;
            continue;
        }
        return;
    }
}

// Codes other than Toffaleti, Report 12 and Rubey use the size-range formulas. Toffaleti and
// Report 12 work from reach.temperature while the other laws read reach.viscosity, so both fields
// have to describe the same water.
void SED_FALL_VEL(const SedReachRecord& reach, int code, Real D, Real& w) {
    const Real T = Real(reach.temperature), s = SED_REACH::gravity(reach);
    if (code == SED_FALL::TOFFALETI) {
        const bool clay = D <= Real(MOD_SED.grain(1, SED_CLASS::UPPER));
        SED_FALL_VEL_TOFF(D, T, s, Real(0.001), clay, false, w);
        // A grain beyond the range of Toffaleti's fit falls as Rubey's law has it.
        if (!(w > 0)) SEDLIBFALLVELOCITY(D, Real(reach.viscosity), T, s, true, false, false, w);
    } else if (code == SED_FALL::REPORT_12) {
        SEDLIBFALLVELOCITYCOHESIVE(D, T, s, w);
    } else {
        SEDLIBFALLVELOCITY(D, Real(reach.viscosity), T, s, code == SED_FALL::RUBEY, false, false,
                           w);
    }
}

void SED_FALL_VEL_COHESIVE(const SedReachRecord& reach, int, Fix1<Real, 5>& w) {
    for (int k = 1; k <= 5; ++k)
        SEDLIBFALLVELOCITYCOHESIVE(Real(MOD_SED.grain(k, SED_CLASS::MEAN)), Real(reach.temperature),
                                   SED_REACH::gravity(reach), w(k));
}

void SEDLIBVISCOSITYFROMTEMPERATURE(Real T, Real& nu) {
    // NaN fails T == T, and nu then keeps the caller's value.
    if (!(T == T)) return;
    if (T <= VISC_T[0]) {
        nu = VISC_NU[0];
        return;
    }
    if (T > VISC_T[N_VISC - 1]) {
        nu = VISC_NU[N_VISC - 1];
        return;
    }
    // T is above 40 and at most 120 here, so the search stays inside the table. T = 65 ends at i =
    // 3, the interval from 60 to 70.
    std::size_t i = 1;
    while (T > VISC_T[i]) ++i;
    SEDLIBINTERPOLATE(VISC_T[i - 1], VISC_T[i], T, VISC_NU[i - 1], VISC_NU[i], nu);
}

// With log_law set, V = u (A + 5.75 log10 u) is solved for the shear velocity u by repeated slope
// steps, and S plays no part. Otherwise only gamma, S and h count.
void SEDLIBBEDSHEARSTRESS(Real V, Real h, Real S, Real nu, Real gamma, bool log_law, Real& tau) {
    if (!log_law) {
        tau = gamma * S * h;
        return;
    }
    if (!(h > 0) || !(nu > 0)) {
        tau = 0;
        return;
    }
    const Real A = Real(5.75) * std::log10(Real(3.32) * h / nu);
    // The floor of 0.001 keeps log10(u) defined when V is zero or negative.
    Real u = std::max(Real(0.001), Real(0.05) * V);
    Real next = u;
    for (int pass = 1; pass <= BED_SHEAR_PASSES; ++pass) {
        const Real lu = std::log10(u);
        const Real den = A + Real(5.75) + Real(5.75) * lu;
        if (den == 0) break;
        next = u - (A * u + Real(5.75) * u * lu - V) / den;
        // The logarithm needs a positive iterate: a step below zero halves the last one.
        if (!(next > 0)) next = u / 2;
        if (std::fabs(next - u) / next < Real(0.01)) break;
        u = next;
    }
    tau = gamma * next * next / g;
}

void SEDLIBMANNINGSTRICKLERSHEAR(Real d90, Real Q, Real B, Real S, Real& ustar) {
    if (!(d90 > 0) || !(B > 0) || !(S > 0) || !(Q >= 0)) {
        ustar = 0;
        return;
    }
    const Real q = Q / B;
    // Strickler's law V = 8.1 sqrt(g R S) (R / k)^(1/6), with k = 2 d90 and q = V R, is solved for
    // R and put into ustar^2 = g R S. This leaves the powers 0.3 and 0.7; 65.61 is 8.1 squared.
    const Real base = std::cbrt(2 * d90) * q * q / Real(65.61);
    ustar = std::sqrt(std::pow(base, Real(0.3)) * std::pow(g * S, Real(0.7)));
}

// Works in three stages, each starting from the last: rough-bed law, smooth-bed law, then a
// transition with Einstein's correction. The depth tied to the grains is not an input but follows
// from u as u^2 / (g S), which is why every stage iterates.
void SEDLIBTOFFALETISHEAR(Real d65, Real V, Real S, Real nu, Real& ustar) {
    if (!(d65 > 0) || !(S > 0) || !(nu > 0) || !(V > 0)) {
        ustar = 0;
        return;
    }
    const Real gS = g * S;
    auto log_law = [&](Real arg) -> Real {
        // -1 marks an argument without a usable logarithm. Arguments below 1 also give a negative
        // result, so callers test for a positive one.
        if (!(arg > 0)) return -1;
        const Real l = std::log10(arg);
        if (l == 0) return -1;
        return V / (Real(5.75) * l);
    };
    // Rough law.
    Real u = Real(0.1), fallback = Real(0.1);
    for (int pass = 1; pass <= 40; ++pass) {
        Real next = log_law(Real(12.27) * (u * u / gS) / d65);
        const bool done = next > 0 && std::fabs(1 - next / u) < Real(0.01);
        if (!done && !(next > 0)) {
            fallback /= 2;
            next = fallback;
        }
        u = next;
        if (done) break;
    }
    const Real U1 = u;
    // Smooth law.
    Real U2 = u;
    for (int pass = 1; pass <= 20; ++pass) {
        // X is d65 over the laminar sublayer thickness 11.6 nu / u.
        const Real X = d65 * u / (Real(11.6) * nu);
        if (X >= 5) {
            U2 = U1;
            break;
        }
        const Real G = Real(3.67) * (u * u / gS) * u / nu;
        if (!(G > 0)) {
            U2 = 0;
            break;
        }
        const Real next = log_law(G);
        if (!(next > 0)) {
            U2 = u;
            break;
        }
        const bool done = std::fabs(1 - next / u) < Real(0.01);
        u = next;
        U2 = u;
        if (done) break;
    }
    // Transition between the two laws.
    u = U2 > 0 ? U2 : Real(0.1);
    ustar = U2;
    for (int pass = 1; pass <= 20; ++pass) {
        const Real X = d65 * u / (Real(11.6) * nu);
        // If U1 gives X = 12, the smooth stage has already set U2 = U1, and the rough value leaves
        // here unchanged. A later pass that drifts out of the range also goes back to U2.
        if (!(X > Real(0.1) && X < 10)) {
            ustar = U2;
            return;
        }
        Real x = 1;
        SEDLIBARRAYINTERPOLATE(Span1<const Real>(EINSTEIN_X.data(), N_EINSTEIN),
                               Span1<const Real>(EINSTEIN_Y.data(), N_EINSTEIN), N_EINSTEIN, X,
                               SED_WORK.einstein_hint, x);
        const Real next = log_law(Real(12.27) * (u * u / gS) * x / d65);
        if (!(next > 0)) break;
        const bool done = std::fabs(1 - next / u) < Real(0.01);
        u = next;
        ustar = u;
        if (done) return;
    }
}

void SED_TOFF_SHEAR_GET(const SedReachRecord& reach, const SedGradation& grad, SedHyd& hyd) {
    SEDLIBTOFFALETISHEAR(grad.d(SED_DIAM::D65, 2), hyd.sv(2), hyd.sf, Real(reach.viscosity),
                         hyd.ustar(1));
}

void SED_MANN_STRICK_SHEAR_GET(const SedReachRecord&, const SedGradation& grad, SedHyd& hyd) {
    SEDLIBMANNINGSTRICKLERSHEAR(grad.d(SED_DIAM::D90, 2), hyd.sq(2), hyd.width(2), hyd.sf,
                                hyd.ustar(2));
}

void SEDLIBGRAINDIAMETERFROMPERCENTFINER(Real P, int n, Span1<const Real> diameters,
                                         Span1<const Real> percents, Real& D) {
    for (int i = 1; i <= n - 1; ++i) {
        const Real f1 = percents(i), f2 = percents(i + 1);
        const Real d1 = diameters(i), d2 = diameters(i + 1);
        if (f1 < 1 && f2 > 99) {
            D = d2;
        } else if (f1 < P && P <= f2 && d1 > 0 && d2 > 0) {
            // Interpolates the logarithm of the diameter: P = 50 between 40 percent at 0.001 ft
            // and 60 percent at 0.004 ft gives 0.002 ft. P lies above f1 and up to f2, so f2 - f1
            // is not zero.
            const Real l2 = std::log10(d2), l1 = std::log10(d1);
            D = std::pow(Real(10), l2 - (f2 - P) * (l2 - l1) / (f2 - f1));
        }
    }
}
