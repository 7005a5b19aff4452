// Culvert groups built in memory for the tests, and the module resets of the culvert
// computation.
#pragma once

#include "culvert/culvert_records.hpp"
#include "culvert/inlet_control.hpp"
#include "runtime/module_store.hpp"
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
    g.F.length = Real(s.length);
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

// The culvert computation's module and the messages back to their start; the model data stay
// (a results-file model may have been built before the case).
inline void reset_culvert() {
    shell_test::reset_shell();
    MOD_CULVERT::store.reset();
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

// ---------------------------------------------------------------------------------------------
// A whole culvert node: its groups, the two bounding channels, the road over the barrels.
#include "culvert/culvert_driver.hpp"
#include "tests/profile/profile_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <memory>

namespace culvert_test {

struct NodeCase {
    xs_test::Zeroed<CulvertCase> c;
    JobControl job{};
    NodeRecord node{};
    RegimeRecords regime;
    Real answer = 0;

    NodeCase() {
        reset_culvert();
        job.set_l(JC::SUBCRITICAL, true);
        node.station = "1000";
        node.reach_name = "CULVERT REACH";
        node.node_name = "CULVERT";
        node.type = NT::CULVERT;
        CulvertCase& k = *c;
        U_CRIT_O(k.us.crit);
        U_CRIT_O(k.ds.crit);
        U_WEIR_O(k.road.result);
        U_XS_O(k.us.res);
        U_XS_O(k.ds.res);
        k.crit_opt.TOL = Real(0.01);
        k.node.ENERGY_TOL = Real(0.03);
        k.node.ITER_LIMIT = 20;
        k.node.WEIR_CREST = UNSET;
        k.node.WEIR_FLOOR = -UNSET;
        k.node.GATE_SILL = UNSET;
        k.result.ANSWER_EG = UNSET;
        k.work.ENCR.fill(UNSET);
        regime.assign(4, WsProfRecord{});
        for (WsProfRecord& w : regime) w.r.fill(UNSET);
    }
    CulvertCase& operator*() { return *c; }
    CulvertCase* operator->() { return c.p; }

    int add_group(const GroupSpec& s) {
        const int n = ++c->node.N_GROUPS;
        c->group(n) = make_group(s);
        Real low = UNSET;
        for (int g = 1; g <= n; ++g)
            low = std::min(low, std::max(c->group(g).F.inv_us, c->group(g).F.inv_ds));
        c->node.LOWEST_INVERT.fill(low);
        return n;
    }
    // The two bounding channels (beds below the culvert inverts) and the tailwater.
    void channels(const profile_test::Channel& ch, double bed_us, double bed_ds, double tw,
                  double q) {
        ch.build(c->us.xs, bed_us);
        ch.build(c->ds.xs, bed_ds);
        c->us.xs.XS_NUMBER = 1;
        c->ds.xs.XS_NUMBER = 2;
        tailwater(tw, q);
        c->node.WEIR_FLOOR = Real(std::max(bed_us, bed_ds));
    }
    void tailwater(double tw, double q) {
        XS_COMP comp;
        U_XS_C(comp);
        U_XS_O(c->ds.res);
        HYDPAR(Real(tw), Real(q), c->ds.xs, comp, c->ds.res);
        c->known = c->ds.res.S;
    }
    // A flat road crest of width `width` at elevation `crest` between two high walls, as the
    // road section over the barrels, with a broad-crested weir coefficient.
    void road(double crest, double width, double coef = 2.6) {
        XS_WORK& xs = c->road.xs;
        xs_test::make_section(xs,
                              {{0, crest + 50}, {0, crest}, {width, crest}, {width, crest + 50}}, 0,
                              width, {{0, 0.05}});
        xs_test::prepare(xs);
        c->road.weir = WeirRecord{};
        c->road.weir.a1 = Real(coef);
        c->node.ROAD_WEIR = true;
        c->node.WEIR_CREST = Real(crest);
    }
    Real run(double q) {
        bool weir_only = false;
        CULVERT(Real(q), job, node, *c, regime, answer, weir_only);
        return answer;
    }
};

} // namespace culvert_test
