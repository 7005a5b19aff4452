// A bridge built in memory for the tests of the bridge computation: a rectangular channel with
// an upstream and a downstream cross section and two bridge faces (an opening between
// abutments, the deck's underside and the road), the records of the bridge entry, and
// independent open-channel answers (an energy balance between rectangular sections solved by
// bisection in the test, critical depth in closed form).
#pragma once

#include "bridge/bridge_driver.hpp"
#include "bridge/bridge_records.hpp"
#include "bridge/deck_weir.hpp"
#include "bridge/momentum.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "profile/trial_elevations.hpp"
#include "runtime/module_store.hpp"
#include "shell/stop_capture.hpp"
#include "tests/xsection/section_fixture.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/weir.hpp"

#include <cmath>
#include <memory>
#include <vector>

namespace bridge_test {

using xs_test::Pt;
using xs_test::Zeroed;

constexpr double G = 32.2;
constexpr double K_FACTOR = 1.485919; // Manning's constant of the conveyance

// The geometry of a bridge in a rectangular channel.
struct Geometry {
    double width = 100; // channel width (stations 0 to width)
    double wall = 40;   // height of the channel walls above the bed
    double n = 0.03;    // Manning n everywhere
    double bed = 0;     // bed elevation (level channel)
    double left = 0;    // opening between the abutments at the faces
    double right = 100; //
    double low_chord = 10;
    double road = 12;
    bool pier = false; // one pier 4 wide in the middle of the opening, up to the deck
    double pier_width = 4;
};

inline void channel(XS_WORK& xs, const Geometry& g) {
    xs_test::make_section(
        xs, {{0, g.bed + g.wall}, {0, g.bed}, {g.width, g.bed}, {g.width, g.bed + g.wall}}, 0,
        g.width, {{0, g.n}});
    xs_test::prepare(xs);
}

// A bridge face: the opening's ground line (abutments to the walls' height outside the
// opening), the deck's underside at the low chord and the road above it.
inline void face(XS_WORK& xs, const Geometry& g, bool with_pier) {
    const double top = g.bed + g.wall;
    std::vector<Pt> pts;
    if (g.left > 0) pts.push_back({0, top});
    pts.push_back({g.left, top});
    pts.push_back({g.left, g.bed});
    if (with_pier) {
        const double c = (g.left + g.right) / 2, h = g.pier_width / 2;
        pts.push_back({c - h, g.bed});
        pts.push_back({c - h, g.low_chord});
        pts.push_back({c + h, g.low_chord});
        pts.push_back({c + h, g.bed});
    }
    pts.push_back({g.right, g.bed});
    pts.push_back({g.right, top});
    if (g.right < g.width) pts.push_back({g.width, top});
    xs_test::make_section(xs, pts, 0, g.width, {{0, g.n}});
    xs_test::set_line(xs.PS(2), {{0, g.low_chord}, {g.width, g.low_chord}});
    xs_test::set_line(xs.PS(3), {{0, g.road}, {g.width, g.road}});
    xs.N_POINT_SETS = 3;
    xs_test::prepare(xs);
}

inline StepControl step_control(double tol = 0.001) {
    StepControl s;
    s.COEF_CONTR = Real(0.1);
    s.COEF_EXP = Real(0.3);
    s.WS_TOL = Real(tol);
    s.RESID_SUB = Real(0.3);
    s.RESID_SUPER = Real(0.1);
    s.TRIAL_LIMIT = 40;
    s.FRICTION_METHOD = 1; // mean conveyance
    return s;
}

// The module state of the bridge computation back to its start; the model data stay (a
// results-file model may have been built before the case).
inline void reset_modules() {
    shell_test::reset_shell();
    MOD_STDSTP::store.reset();
    MOD_ZTRIAL::state() = MOD_ZTRIAL::State{};
    MOD_WSCHECK::store.reset();
    MOD_BRIDGE::store.reset();
    MOD_MOMENTUM::store.reset();
    MOD_DECK_WEIR::store.reset();
}

// The records of one bridge computation.
struct BridgeCase {
    Geometry geo;
    Real Q = 2000;
    JobControl job{};
    Fix1<NodeRecord, 3> nodes{};
    Fix1<NodeRecord, 2> approach_nodes{};
    BridgeData data{};
    BridgeComp comp{};
    std::unique_ptr<BridgeResult> out = std::make_unique<BridgeResult>();
    Zeroed<Fix1<XS_WORK, 5>> xs;
    Zeroed<Fix1<XS_WORK, 2>> no_piers;
    Zeroed<Fix1<XS_WORK, 2>> approach_xs;
    Zeroed<Fix1<XS_RESULT, 5>> res;
    WeirRecord weir{};
    TailwaterRecord tail{};
    WeirResult wres{};
    CritOptions crit_opt{};
    Fix1<CritResult, 4> crit{};
    Fix1<CritResult, 2> approach_crit{};
    XS_HYD_STATE start{};
    RegimeRecords regime;
    MSG_FLAGS flags{};
    Real WSEL = 0, EG = 0;

    explicit BridgeCase(const Geometry& g = Geometry{}) : geo(g) {
        reset_modules();
        job.set_l(JC::SUBCRITICAL, true);
        job.i(JC::LOG_UNIT) = 0;
        crit_opt.TOL = Real(0.01);
        for (int k = 1; k <= 3; ++k) {
            NodeRecord& n = nodes(k);
            n.flow = n.given_flow = Q;
            n.reach_len.fill(50);
            n.river = "Test River";
            n.reach_name = "Upper";
            n.type = k == 2 ? NT::BRIDGE : NT::CROSS_SECTION;
        }
        nodes(1).station = "1100";
        nodes(2).station = "1050";
        nodes(3).station = "1000";
        for (int s = 1; s <= 4; ++s) {
            comp.step(s) = step_control();
            comp.profile_index(s) = s;
            U_CRIT_O(crit(s));
        }
        regime = RegimeRecords(4);
        for (int s = 1; s <= 4; ++s) {
            regime(s).r.fill(UNSET);
            regime(s).i.fill(0);
        }
        comp.known_ws.fill(UNSET);
        data.length_upstream = 50;
        data.length_bridge = 40;
        data.length_downstream = 50;
        data.selected_method = 0;
        data.energy_low_flow = true;
        data.high_flow_weight = 1;
        data.pressure_min_elevation = UNSET;
        data.weir_min_elevation = UNSET;
        data.yarnell_k = UNSET;
        data.drag_coefficient = UNSET;
        data.orifice_full_cd = Real(0.8);
        data.orifice_sluice_cd = Real(0.5);
        data.bridge_tolerance = Real(0.01);
        data.weir_flow_tolerance = Real(0.01);
        data.weir_max_iterations = 30;
        weir.*WEIR_FIELD::COEF = Real(2.6);
        U_WEIR_O(wres);
        build();
    }

    // Sections from the geometry (call again after changing it).
    void build() {
        channel((*xs)(1), geo);
        face((*xs)(2), geo, geo.pier);
        face((*xs)(3), geo, geo.pier);
        channel((*xs)(4), geo);
        channel((*xs)(5), geo);
        face((*no_piers)(1), geo, false);
        face((*no_piers)(2), geo, false);
        channel((*approach_xs)(1), geo);
        channel((*approach_xs)(2), geo);
        data.has_piers = geo.pier;
        for (int s = 1; s <= 4; ++s) U_XS_O((*res)(s));
    }

    // The starting state: the downstream section at water surface ws.
    void start_at(double ws) {
        XS_COMP c;
        U_XS_C(c);
        HYDPAR(Real(ws), Q, (*xs)(4), c, (*res)(4));
        start = (*res)(4).S;
    }

    void set_flow(Real q) {
        Q = q;
        for (int k = 1; k <= 3; ++k) nodes(k).flow = nodes(k).given_flow = q;
    }

    BridgeRecords records() {
        return BridgeRecords{Q,        job,       nodes,         approach_nodes, data,   comp, *out,
                             *xs,      *no_piers, *approach_xs,  *res,           weir,   tail, wres,
                             crit_opt, crit,      approach_crit, start,          regime, flags};
    }

    void run() {
        BRIDGE(Q, job, nodes, approach_nodes, data, comp, *out, *xs, *no_piers, *approach_xs, *res,
               weir, tail, wres, crit_opt, crit, approach_crit, start, regime, WSEL, EG, flags);
    }

    Real slot(int m, int s) const { return MOD_BRIDGE::store().slot(m)(s); }
};

// The properties of a rectangular section of width b at depth y (one Manning n).
struct Rect {
    double b, n;
    double area(double y) const { return b * y; }
    double k(double y) const {
        const double a = b * y, p = b + 2 * y;
        return K_FACTOR / n * a * std::pow(a / p, 2.0 / 3.0);
    }
    double hv(double q, double y) const {
        const double v = q / area(y);
        return v * v / (2 * G);
    }
    // Specific force: the first moment about the surface plus Q^2 / (g A).
    double sf(double q, double y) const { return b * y * y / 2 + q * q / (G * area(y)); }
};

// The water surface upstream of a step of length len from the downstream section (a, depth
// yd) to the upstream section (u): the energy balance with the mean-conveyance friction slope
// and the contraction or expansion loss on the change of velocity head, solved by bisection on
// the subcritical branch.
inline double energy_step(const Rect& u, const Rect& a, double q, double yd, double bed_u,
                          double bed_d, double len, double cc = 0.1, double ce = 0.3) {
    const double eg_d = bed_d + yd + a.hv(q, yd);
    auto residual = [&](double yu) {
        const double sf = std::pow(2 * q / (u.k(yu) + a.k(yd)), 2);
        const double dhv = a.hv(q, yd) - u.hv(q, yu);
        const double coef = dhv >= 0 ? cc : ce;
        return bed_u + yu + u.hv(q, yu) - (eg_d + sf * len + coef * std::fabs(dhv));
    };
    double yc = std::cbrt(q * q / (u.b * u.b * G));
    double lo = yc, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        (residual(m) < 0 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

} // namespace bridge_test
