// The transport-capacity equations as published, evaluated in double precision for tests that
// check the program's capacities against them: loads in tons a day of one grain size for one
// set of hydraulics, in feet, seconds and pounds. Also the fall velocity by Rubey's law and
// the kinematic viscosity of water from its temperature, which they need.
#pragma once

#include <algorithm>
#include <cmath>

namespace published_loads {

constexpr double g = 32.2;
constexpr double TONS = 86400.0 / 2000.0; // pounds a second to tons a day

// The water and the sediment: kinematic viscosity (ft2/s), specific gravity of the grains,
// unit weight of water (lb/ft3).
struct Fluid {
    double nu = 1.22e-5, s = 2.65, gamma = 62.4;
};
// Grain diameter D, mean velocity V, depth h, friction slope S and width W.
struct Hyd {
    double D, V, h, S, W;
};

// Ackers and White (1973) with the 1990 coefficients, no hiding correction.
inline double ackers_white(const Hyd& c, double Q, const Fluid& f) {
    const double us = std::sqrt(g * c.h * c.S);
    const double dgr = c.D * std::pow((f.s - 1) * g / (f.nu * f.nu), 0.33333);
    double n, A, m, C;
    if (dgr > 60) {
        n = 0, A = 0.17, m = 1.78, C = 0.025;
    } else {
        const double L = std::log10(dgr);
        n = dgr <= 1 ? 1 : 1 - 0.56 * L;
        A = 0.23 / std::sqrt(dgr) + 0.14;
        m = 6.83 / dgr + 1.67;
        C = std::pow(10.0, 2.79 * L - 0.98 * L * L - 3.46);
    }
    if (m > 6) return 0;
    const double fgr = std::pow(us, n) *
                       std::pow(c.V / (std::sqrt(32.0) * std::log10(10 * c.h / c.D)), 1 - n) /
                       std::sqrt(g * c.D * (f.s - 1));
    if (fgr / A <= 1) return 0;
    const double ggr = C * std::pow(fgr / A - 1, m);
    // Concentration by weight: Ggr = X h / (s D) (u*/V)^n.
    const double X = ggr * f.s * c.D / (c.h * std::pow(us / c.V, n));
    return f.gamma * Q * X * TONS;
}

// Engelund and Hansen: qs = 0.05 gs V^2 sqrt(D/((s-1)g)) (tau/((gs-g)D))^1.5 per unit width.
inline double engelund_hansen(const Hyd& c, const Fluid& f) {
    const double tau = f.gamma * c.h * c.S;
    const double De =
        c.D <= 0.00591 ? 1.0755 * c.D - 69.07 * c.D * c.D + 7e-6 : 0.1086 * std::pow(c.D, 0.6462);
    const double qs = 0.05 * f.gamma * f.s * c.V * c.V * std::sqrt(De / ((f.s - 1) * g)) *
                      std::pow(tau / ((f.s - 1) * f.gamma * De), 1.5);
    return qs * c.W * TONS;
}

// Meyer-Peter and Mueller with the grain-roughness ratio from the log law on d90.
inline double mpm(const Hyd& c, double d90, double shields, const Fluid& f) {
    const double uc = std::sqrt(g * c.h * c.S);
    const double re = uc * d90 / f.nu;
    double B;
    if (re <= 5)
        B = 2.5 * std::log(re) + 5.5;
    else if (re <= 70) {
        const double L = std::log10(re);
        B = 0.297918 + 24.86666 * L - 22.9885 * L * L + 8.5199 * L * L * L -
            1.10752 * std::pow(L, 4);
    } else
        B = 8.5;
    const double X = 2.5 * std::log(2 * c.h / d90) + B - 3.75;
    const double ug = std::sqrt(0.125 * std::pow(2.82843 / X, 2)) * c.V;
    const double r = ug / uc;
    const double excess =
        f.gamma * c.h * c.S * std::pow(r, 1.5) - shields * (f.s - 1) * f.gamma * c.D;
    if (excess <= 0) return 0;
    // (gamma/g)^(1/3) ((s-1)/s)^(2/3) / 4, the coefficient 8 of the dimensionless form.
    const double coef =
        0.25 * std::pow(f.gamma / g, 0.333333) * std::pow((f.s - 1) / f.s, 0.666666);
    return std::pow(excess / coef, 1.5) * c.W * TONS;
}

// Yang's sand (1973) and gravel (1984) equations, with fall velocity w; h is the depth that
// gives the shear velocity (the hydraulic radius where the program hands that).
inline double yang(const Hyd& c, double Q, double w, const Fluid& f) {
    const double us = std::sqrt(g * c.h * c.S);
    double vcr;
    if (c.D < 0.000205)
        vcr = 0.00656;
    else {
        const double re = us * c.D / f.nu;
        vcr = re < 70 ? w * (2.5 / (std::log10(re) - 0.06) + 0.66) : 2.05 * w;
    }
    if (c.V <= vcr) return 0;
    const double L1 = std::log10(w * c.D / f.nu), L2 = std::log10(us / w);
    const double L3 = std::log10((c.V - vcr) * c.S / w);
    const double logc =
        c.D < 0.00656 ? 5.435 - 0.286 * L1 - 0.457 * L2 + (1.799 - 0.409 * L1 - 0.314 * L2) * L3
                      : 6.681 - 0.633 * L1 - 4.816 * L2 + (2.784 - 0.305 * L1 - 0.282 * L2) * L3;
    // Concentration in ppm by weight.
    return std::pow(10.0, logc) * 1e-6 * Q * f.gamma * TONS;
}

// Wilcock and Crowe (2003): reference stress from the sand fraction, hiding exponent b.
inline double wilcock(const Hyd& c, double Dsm, double F, double Fs, const Fluid& f) {
    const double us = std::sqrt(g * c.h * c.S);
    const double tau = f.gamma / g * us * us;
    const double trm = (f.s - 1) * (0.021 + 0.015 * std::exp(-20 * Fs)) * f.gamma * Dsm;
    const double b = 0.67 / (1 + std::exp(1.5 - c.D / Dsm));
    const double phi = tau / (trm * std::pow(c.D / Dsm, b));
    const double Ws =
        phi < 1.35 ? 0.002 * std::pow(phi, 7.5) : 14 * std::pow(1 - 0.894 / std::sqrt(phi), 4.5);
    return Ws * F * us * us * us / ((f.s - 1) * g) * c.W * f.gamma * f.s * TONS;
}

// Laursen as modified by Copeland: grain radius by the log law on d84, Shields from theta'.
inline double laursen(const Hyd& c, double d84, double Q, double w, const Fluid& f) {
    double R = 0.0472 * std::pow(c.V, 1.5) * std::pow(3.5 * d84, 0.25) / std::pow(g * c.S, 0.75);
    for (int k = 0; k < 20; ++k) {
        const double u = std::sqrt(g * R * c.S);
        const double F = c.V / u - 3.28 - 5.75 * std::log10(R / d84);
        const double next = R + F * 2 * u * R / (5 * u + c.V);
        if (std::fabs(next - R) <= 0.001) break;
        R = next;
    }
    R = std::min(R, c.h);
    const double tau = f.gamma * R * c.S, us = std::sqrt(g * R * c.S);
    const double th = tau / (f.gamma * (f.s - 1) * c.D);
    const double thc = th > 0.05 ? 0.039 : std::max(0.02, 0.647 * th + 0.0064);
    const double x = us / w;
    const double fx = x <= 0.225 ? 7.04e15 * std::pow(x, 22.99)
                      : x <= 1   ? 40 * x
                                 : 40 * std::pow(x, 1.843);
    if (fx <= 1e-10) return 0;
    const double load = 0.432 * f.gamma * Q * std::pow(c.D / c.h, 7.0 / 6.0) *
                        (tau / (thc * f.gamma * (f.s - 1) * c.D) - 1) * fx;
    return load > 0 ? load : 0;
}

// Rubey's fall velocity of a grain of diameter D.
inline double rubey_fall_velocity(double D, const Fluid& f) {
    const double x = 36 * f.nu * f.nu / ((f.s - 1) * g * D * D * D);
    return (std::sqrt(2.0 / 3.0 + x) - std::sqrt(x)) * std::sqrt((f.s - 1) * g * D);
}

// Kinematic viscosity of water (ft2/s) at a temperature in degrees Fahrenheit, from the
// tabulated values between 40 and 120 degrees.
inline double viscosity_at(double fahrenheit) {
    const double T[] = {40, 50, 60, 70, 80, 100, 120};
    const double nu[] = {1.66e-5, 1.41e-5, 1.22e-5, 1.06e-5, 9.3e-6, 7.39e-6, 6.09e-6};
    if (fahrenheit <= T[0]) return nu[0];
    for (int i = 1; i < 7; ++i)
        if (fahrenheit <= T[i])
            return nu[i - 1] + (nu[i] - nu[i - 1]) * (fahrenheit - T[i - 1]) / (T[i] - T[i - 1]);
    return nu[6];
}

} // namespace published_loads
