// Test support: one prismatic rectangular reach of the unsteady network, set up the way the
// table reader and the boundary reader would leave the modules: property tables from the
// closed-form geometry (area b y, conveyance (1.486 / n) A R^(2/3)), the reach's rows and the
// skyline profile they need, a flow hydrograph upstream and a chosen condition downstream.
#pragma once

#include "runtime/module_store.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "sky_fixture.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/reach_equations.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/step_update.hpp"

#include <cmath>
#include <cstdint>
#include <string>

namespace reach_test {

struct Channel {
    int sections = 11;
    double width = 50; // ft
    double manning = 0.035;
    double slope = 0.001;  // bed slope
    double spacing = 500;  // ft between sections
    double bed_up = 100;   // bed elevation of the first section
    double row_step = 0.1; // stage step of the tables
};

inline double area(const Channel& c, double y) {
    return c.width * y;
}
inline double conveyance(const Channel& c, double y) {
    if (y <= 0) return 0;
    const double a = c.width * y, p = c.width + 2 * y;
    return 1.486 / c.manning * a * std::pow(a / p, 2.0 / 3.0);
}
inline double bed(const Channel& c, int k) {
    return c.bed_up - c.slope * c.spacing * (k - 1);
}
// Manning normal depth by bisection on the closed form.
inline double normal_depth(const Channel& c, double q) {
    double lo = 1e-6, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (conveyance(c, mid) * std::sqrt(c.slope) < q ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

inline void reset_all() {
    rt::reset_all_modules();
}

// Builds the modules for channel C with inflow Q upstream; the downstream end gets normal
// depth on the bed slope unless `downstream_stage` is given (a stage hydrograph).
inline void build(const Channel& c, double q, double downstream_stage = -1) {
    reset_all();
    const int n = c.sections;
    auto& x = MOD_CXS::store();
    x.NXS = n;
    x.NT = UN_TABLE_POINTS;
    CXS_ALLOC(n);
    for (int k = 1; k <= n; ++k) {
        x.XS_INVERT(k) = static_cast<R4>(bed(c, k));
        x.XS_Z_FIRST(k) = static_cast<R4>(bed(c, k));
        x.XS_Z_LOWER(k) = UNSET;
        x.XS_DZ(k) = static_cast<R4>(c.row_step);
        x.XS_LEN_CH(k) = x.XS_LEN_OB(k) = k < n ? static_cast<R4>(c.spacing) : 0;
        x.XS_SLOT_WIDTH(k) = 0;
        x.XS_Z_LID(k) = UNSET;
        x.XS_Z_OB(k) = static_cast<R4>(bed(c, k) + 1000);
        x.XS_NPTS(k) = UN_TABLE_POINTS;
        x.XS_KIND(k) = k == 1 ? "U" : (k == n ? "D" : " ");
        for (int i = 1; i <= UN_TABLE_POINTS; ++i) {
            const double y = (i - 1) * c.row_step;
            x.TAB(i, k).ACH = static_cast<R4>(area(c, y));
            x.TAB(i, k).KCH = static_cast<R4>(conveyance(c, y));
            x.TAB(i, k).TOP = static_cast<R4>(c.width);
            x.TAB_ALPHA(i, k) = 1;
        }
    }
    MOD_MISC_ALLOC(n);
    QW_LATQ_ALLOC(n);
    MOD_MISC_ALLOC_IB_EXTRAP(0);
    STORAGE_ALLOC(0);
    MOD_PREV_ALLOC(n);
    ALLOC_CBND(1);
    auto& cb = MOD_CBND::store();
    cb.ICSU(1) = 1;
    cb.ICSD(1) = n;
    cb.RIVER_NAME(1) = "Test River";
    cb.REACH_NAME(1) = "Reach 1";

    sky_test::Entries e{{1, 1}, {1, 2}, {2 * n, 2 * n - 1}, {2 * n, 2 * n}};
    for (int k = 1; k < n; ++k)
        for (int row = 2 * k; row <= 2 * k + 1; ++row)
            for (int col = 2 * k - 1; col <= 2 * k + 2; ++col) e.insert({row, col});
    sky_test::build_profile(2 * n, e, 2, n, 0);
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= n; ++k) {
        m.XS_ROW(k) = 2 * k;
        char station[16];
        std::snprintf(station, sizeof station, "%8d", (n - k) * static_cast<int>(c.spacing));
        m.label(k) = Text<16>("Test River").str() + " " + Text<16>("Reach 1").str() + " " + station;
    }

    MOD_UN_BND::allocate(1, 2, 0, 0, n);
    auto& b = MOD_UN_BND::store();
    b.reach(1).us_hydro = true;
    b.reach(1).us_hydro_no = 1;
    b.hydro(1).flow = static_cast<Real>(q);
    b.reach(1).ds_outside = true;
    if (downstream_stage > 0) {
        b.reach(1).ds_hydro = true;
        b.reach(1).ds_hydro_no = 2;
        b.hydro(2).stage = static_cast<Real>(downstream_stage);
        b.hydro(2).stage_switch = true;
    } else {
        b.reach(1).normal_depth = true;
        b.reach(1).friction_slope = static_cast<Real>(c.slope);
    }

    auto& s = MOD_UN_SETTINGS::store();
    s.theta = 1;
    // Steps of ten minutes, the computation interval.
    US_CLOCK::data().computation_interval = 600.0 / 3600;
    US_CLOCK::data().step_in_force = {600.0 / 3600, 600};
    s.friction_option = 0;
    s.max_iterations = 20;
    s.z_tolerance = 0.0005f;
    s.sa_z_tolerance = 0.1f;
    s.q_tolerance = 0.05f;
    s.error_limit = 10;
    s.time_slicing = false;
    s.diag_iterations = 1000;
}

// Sets every section to depth Y and flow Q at the start of a step.
inline void set_state(const Channel& c, double y, double q) {
    auto& m = MOD_CCOMP::store();
    for (int k = 1; k <= c.sections; ++k) {
        m.Z_N8(k) = bed(c, k) + y;
        m.Z_N(k) = static_cast<Real>(m.Z_N8(k));
        m.Q_N(k) = static_cast<Real>(q);
        m.DZ(k) = m.DQ(k) = 0;
    }
}

struct StepResult {
    bool converged = false;
    std::int32_t iteration = 0;
};

// One time step as the time-step driver runs it: SOLVE, the fallback when it did not
// converge, and the update of the unknowns.
inline StepResult step(float t) {
    UN_SOLVER::flags().time = t;
    float slice_time = -99999.0f;
    std::int32_t slice = 0, it = 0, limit = 0, cur = 0, abort_it = 0, last = 0;
    bool reachable = false, first = t <= 0, converged = false;
    SOLVE(slice_time, slice, it, limit, cur, abort_it, last, reachable, first, converged);
    if (!converged && limit >= 1) USE_CHANGE_AT_MIN_ERR(t, it, reachable);
    UPDATE_UNKNOWNS();
    return {converged, it};
}

} // namespace reach_test
