// Sections, step records and independent open-channel answers for the tests of the profile
// computation: prismatic rectangular and trapezoidal channels built in memory, a normal depth
// by bisection of Manning's equation, critical depth in closed form and a Runge-Kutta
// integration of the gradually-varied-flow equation.
#pragma once

#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "profile/trial_elevations.hpp"
#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"
#include "tests/xsection/section_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <functional>
#include <vector>

namespace profile_test {

using xs_test::Zeroed;

constexpr double G = 32.2;
constexpr double MANNING = 1.486;

// A prismatic channel: bottom width b, side slope m (horizontal per vertical; 0 is a
// rectangle), Manning n, walls `height` above the bed.
struct Channel {
    double b = 20;
    double m = 0;
    double n = 0.03;
    double height = 40;

    double area(double y) const { return (b + m * y) * y; }
    double perimeter(double y) const { return b + 2 * y * std::sqrt(1 + m * m); }
    double top(double y) const { return b + 2 * m * y; }
    double conveyance(double y) const {
        const double a = area(y);
        return MANNING / n * a * std::pow(a / perimeter(y), 2.0 / 3.0);
    }
    double friction_slope(double q, double y) const {
        const double k = conveyance(y);
        return q * q / (k * k);
    }
    double froude2(double q, double y) const {
        const double a = area(y);
        return q * q * top(y) / (G * a * a * a);
    }
    // Normal depth: Manning's equation solved by bisection.
    double normal_depth(double q, double s) const {
        double lo = 1e-4, hi = height;
        for (int i = 0; i < 200; ++i) {
            const double y = (lo + hi) / 2;
            (conveyance(y) * std::sqrt(s) < q ? lo : hi) = y;
        }
        return (lo + hi) / 2;
    }
    // Critical depth: Q^2 T = g A^3 by bisection (closed form for a rectangle).
    double critical_depth(double q) const {
        if (m == 0) return std::cbrt(q * q / (b * b * G));
        double lo = 1e-4, hi = height;
        for (int i = 0; i < 200; ++i) {
            const double y = (lo + hi) / 2;
            (froude2(q, y) > 1 ? lo : hi) = y;
        }
        return (lo + hi) / 2;
    }
    // The whole section is channel: banks at the top of the side walls.
    void build(XS_WORK& xs, double bed) const {
        const double w = m * height;
        std::vector<xs_test::Pt> pts{
            {0, bed + height}, {w, bed}, {w + b, bed}, {2 * w + b, bed + height}};
        xs_test::make_section(xs, pts, 0, 2 * w + b, {{0, n}});
        xs_test::prepare(xs);
    }
};

// Depth along a reach by RK4 of dy/dx = (S0 - Sf) / (1 - F^2), x measured downstream; the
// returned depths are at x0 - k dx (k = 0..steps), integrating upstream.
inline std::vector<double> gvf_upstream(const Channel& c, double q, double s0, double y0, double dx,
                                        int steps, int substeps = 20) {
    auto f = [&](double y) { return (s0 - c.friction_slope(q, y)) / (1 - c.froude2(q, y)); };
    std::vector<double> out{y0};
    double y = y0;
    const double h = -dx / substeps;
    for (int k = 0; k < steps; ++k) {
        for (int s = 0; s < substeps; ++s) {
            const double k1 = f(y), k2 = f(y + h * k1 / 2), k3 = f(y + h * k2 / 2),
                         k4 = f(y + h * k3);
            y += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
        }
        out.push_back(y);
    }
    return out;
}

// Step records as a run's options give them.
inline StepControl step_control(double tol = 0.01, int trials = 20) {
    StepControl s;
    s.COEF_CONTR = 0.1;
    s.COEF_EXP = 0.3;
    s.WS_TOL = Real(tol);
    s.RESID_SUB = Real(0.3);
    s.RESID_SUPER = Real(0.1);
    s.TRIAL_LIMIT = trials;
    s.FRICTION_METHOD = 0;
    return s;
}

inline NodeRecord node_record(double q, double len) {
    NodeRecord n;
    n.flow = Real(q);
    n.given_flow = Real(q);
    n.reach_len = {Real(len), Real(len), Real(len)};
    n.station = "1000";
    n.reach_name = "Upper";
    n.river = "Test River";
    return n;
}

// The computation's module state back to its start (tests run one after another).
inline void reset_modules() {
    rt::reset_all_modules();
}

// The records of one step, on the heap (they are large).
struct StepRecords {
    JobControl job{};
    NodeRecord node{};
    StepControl step{};
    Zeroed<XS_WORK> xs;
    XS_COMP comp{};
    XS_HYD_STATE prev{};
    CritOptions crit_opt{};
    SectionSummary ss{};
    Zeroed<XS_RESULT> res;
    XS_HYD_STATE cur{};
    CritResult crit{};
    StepResult result{};
    MultiSolution multi{};
    RegimeRecords regime;
    MSG_FLAGS flags{};

    StepRecords() {
        job.set_l(JC::SUBCRITICAL, true);
        U_CRIT_O(crit);
        U_SS_O(ss);
        U_XS_C(comp);
    }
    // The previous state: the properties of `section` at water surface z.
    void set_previous(XS_WORK& section, double z, double q) {
        Zeroed<XS_RESULT> r;
        XS_COMP c;
        U_XS_C(c);
        HYDPAR(Real(z), Real(q), section, c, *r);
        prev = r->S;
    }
    void begin_node() {
        U_CRIT_O(crit);
        U_SS_O(ss);
        U_XS_C(comp);
        F_RESET(flags);
    }
    void stdstp() {
        STDSTP(job, node, step, *xs, comp, prev, crit_opt, ss, *res, cur, crit, result, multi,
               regime, flags);
    }
    void wscheck() {
        WSCHECK(job, job.l(JC::SUBCRITICAL), crit_opt, *xs, comp, step, ss, result, prev, cur, crit,
                *res, flags);
    }
    // One node of a reach pass: step, check, and the answer becomes the previous state.
    double step_and_check() {
        begin_node();
        stdstp();
        wscheck();
        TRANDS(prev, cur);
        return double(result.FINAL);
    }
};

} // namespace profile_test
