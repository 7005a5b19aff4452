// Culvert groups built in memory for the tests, and the module resets of the culvert
// computation.
#pragma once

#include "culvert/culvert_records.hpp"
#include "culvert/inlet_control.hpp"
#include "shell/stop_capture.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace culvert_test {

constexpr double G = 32.2;
constexpr double PI = 3.14159265358979323846;

// Relative tolerance that suits the build's real type.
inline double rel_tol(double precise) {
    return sizeof(Real) == 4 ? std::max(precise, 2e-5) : precise;
}

struct GroupSpec {
    int shape = SHAPE_CODE::BOX;
    double rise = 4;
    double span = 4;
    double n = 0.013;
    double length = 100;
    double inv_us = 100;
    double inv_ds = 99;
    int chart = 8; // row 4: a form-1 entry
    int scale = 1;
    int barrels = 1;
    double ke = 0.5;
    double kx = 1.0;
    double ws_tol = 0.01;
    double q_tol = 0.01;
    int control = CONTROL_HIGHER;
    double blocked = 0;       // blocked depth (0: not blocked)
    double bottom_depth = -1; // depth of the bottom roughness (below 0: none)
    double n_bottom = 0;
    int iter_limit = 20;
};

// A group record as the reader and the coefficient lookup leave it.
inline ClvRecord make_group(const GroupSpec& s) {
    ClvRecord g{};
    g.W(CLV::W_SHAPE) = s.shape;
    g.R(CLV::R_N) = Real(s.n);
    g.R(CLV::R_RISE) = Real(s.rise);
    g.R(CLV::R_SPAN) = Real(s.span);
    g.R(CLV::R_LENGTH) = Real(s.length);
    g.R(CLV::R_ENTRANCE) = Real(s.ke);
    g.R(CLV::R_EXIT) = Real(s.kx);
    g.R(CLV::R_INV_US) = Real(s.inv_us);
    g.R(CLV::R_INV_DS) = Real(s.inv_ds);
    g.R(CLV::R_VALUE) = Real(s.ws_tol);
    g.R(CLV::R_VALUE + 1) = Real(s.q_tol);
    g.W(CLV::W_CONTROL) = s.control;
    g.W(CLVC::W_CONTROL_COPY) = s.control;
    g.W(CLV::W_CHART_3) = s.iter_limit;
    const bool blocked = s.blocked > 0;
    g.set_l(CLV::W_BLOCKED, blocked);
    g.R(CLV::R_BLOCKED) = Real(s.blocked);
    const double bd = blocked ? s.blocked : 0;
    g.R(CLV::R_RISE_EFF) = Real(s.rise - bd);
    g.R(CLV::R_INV_US_EFF) = Real(s.inv_us + bd);
    g.R(CLV::R_INV_DS_EFF) = Real(s.inv_ds + bd);
    g.R(CLV::R_INV_HIGH) = std::max(g.R(CLV::R_INV_US_EFF), g.R(CLV::R_INV_DS_EFF));
    g.F.inv_us = g.R(CLV::R_INV_US_EFF);
    g.F.inv_ds = g.R(CLV::R_INV_DS_EFF);
    g.set_l(CLV::W_BOTTOM, s.bottom_depth >= 0);
    g.R(CLV::R_BOTTOM) = Real(std::max(s.bottom_depth, 0.0));
    g.R(CLV::R_N_BOTTOM) = Real(s.n_bottom);
    g.F.n_barrel = g.F.n_barrel_use = s.barrels;
    g.F.chart = s.chart;
    g.F.scale = s.scale;
    g.F.name = "GROUP";
    for (int b = 1; b <= s.barrels; ++b) {
        g.R(CLV::R_CL_US + b - 1) = Real(10 * b);
        g.R(CLV::R_CL_DS + b - 1) = Real(10 * b);
    }
    C_COEFF(g);
    return g;
}

// The barrel slope along the barrel.
inline double barrel_slope(const GroupSpec& s) {
    const double dz = s.inv_us - s.inv_ds;
    return dz / std::sqrt(s.length * s.length - dz * dz);
}

// Profile stations 0, L/15, ..., L from the outlet.
inline void set_stations(CulvertGroupResult& gres, double length) {
    for (int k = 1; k <= BARREL_POINTS; ++k) gres.STA(k) = Real(length * (k - 1) / 15.0);
}

inline void reset_culvert() {
    shell_test::reset_shell();
    MOD_CULVERT::reset();
}

// Bisection of a monotone function f on [lo, hi] for f = 0.
template <class F> double bisect(F f, double lo, double hi) {
    const bool rising = f(hi) > f(lo);
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        ((f(m) > 0) == rising ? hi : lo) = m;
    }
    return (lo + hi) / 2;
}

} // namespace culvert_test
