#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/step_update.hpp"

#include "shell/constants.hpp"
#include "shell/model/profile_data.hpp"
#include "unsteady/model/structure_state.hpp"

#include "profile/groundwater.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/kaj_app.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "structures/rules.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/run_clock.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/connection_flows.hpp"
#include "unsteady/solver/lateral_structures.hpp"
#include "unsteady/solver/reach_boundaries.hpp"
#include "unsteady/solver/reach_equations.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/skyline.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <cmath>
#include <string>

namespace {

constexpr Real RELAXATION = static_cast<Real>(0.7);
constexpr Real UNSTABLE_LIMIT = UNSET_LIMIT;

bool unstable(Real v) {
    return std::isnan(v) || std::fabs(v) > UNSTABLE_LIMIT;
}

std::string label_part(int k, std::size_t at, std::size_t n) {
    const auto& m = MOD_CCOMP::store();
    if (k < 1 || k > m.label.size()) return std::string(n, ' ');
    return std::string(m.label(k).view().substr(at, n));
}
std::string river_of(int k) {
    return label_part(k, 0, 16);
}
std::string station_of(int k) {
    return label_part(k, 34, 8);
}

bool dambreak_check() {
    return bool(MOD_UN_SETTINGS::store().dambreak_check) &&
           MOD_DAMBREAK::store().DB_Q_IC.size() >= MOD_CCOMP::store().NXS;
}

// The sections' stores that the change measures read and write, as plain arrays (checked
// for the sections once), and the largest changes of the pass kept as the pass goes.
struct ChangePass {
    int n;
    // Plain arrays of the stores, counting from 0: section i's entries are at [i - 1], row r's
    // solution at solution[r - 1].
    const Real* solution;
    const std::int32_t* xs_row;
    long rows;
    Real *dq, *dz, *dq_corr, *dz_corr;
    const Real *q_n, *z_n;
    const R4* invert;
    const R4 *db_q, *db_z; // the dam-break checks' initial flows and stages (none: null)
    Real z_tolerance;
    bool unstable_section = false; // a solution not a number or beyond UNSET_LIMIT
    Real flow_err = 0, wsel_err = 0;
    int flow_at = 1, wsel_at = 1;

    ChangePass(MOD_CCOMP::Store& m, const UN_ITER::Store& e) : n(m.NXS) {
        const auto& x = MOD_CXS::store();
        check_extent(n, m.XS_ROW, m.DQ, m.DZ, m.DQ_CORR, m.DZ_CORR, m.Q_N, m.Z_N, x.XS_INVERT);
        solution = m.SOLUTION.data();
        rows = m.SOLUTION.size();
        xs_row = m.XS_ROW.data();
        dq = m.DQ.data(), dz = m.DZ.data(), dq_corr = m.DQ_CORR.data(), dz_corr = m.DZ_CORR.data();
        q_n = m.Q_N.data(), z_n = m.Z_N.data();
        invert = x.XS_INVERT.data();
        db_q = db_z = nullptr;
        if (dambreak_check()) {
            const auto& d = MOD_DAMBREAK::store();
            check_extent(n, d.DB_Q_IC, d.DB_Z_IC);
            db_q = d.DB_Q_IC.data(), db_z = d.DB_Z_IC.data();
        }
        z_tolerance = MOD_UN_SETTINGS::store().z_tolerance;
        flow_err = e.XS_FLOW_ERR, wsel_err = e.XS_WSEL_ERR;
        flow_at = e.XS_FLOW_ERR_AT, wsel_at = e.XS_WSEL_ERR_AT;
    }
    // The solution's flow and stage change of section i (rows r - 1 and r), each looked at for
    // the stability test.
    Real flow_change(int i) {
        const Real c = solution[row(i) - 2];
        unstable_section = unstable_section || unstable(c);
        return c;
    }
    Real stage_change(int i) {
        const Real c = solution[row(i) - 1];
        unstable_section = unstable_section || unstable(c);
        return c;
    }
    int row(int i) const {
        const int r = xs_row[i - 1];
        rt::check_index("row of a cross section", r, 2, rows);
        return r;
    }
    // The stage change of section i when it would put the stage on or below the table
    // invert: one elevation tolerance above the invert.
    bool lift_to_invert(int i, Real& change) const {
        const Real inv = invert[i - 1];
        if (z_n[i - 1] + change <= inv) {
            change = inv - z_n[i - 1] + z_tolerance;
            return true;
        }
        return false;
    }
    void record_flow(Real c, int i) {
        // a non-finite correction must never pass the convergence test
        if (std::fabs(c) > flow_err || !std::isfinite(c)) {
            flow_err = std::fabs(c);
            flow_at = i;
        }
    }
    void record_wsel(Real err, int i) {
        if (std::fabs(err) > wsel_err || std::isnan(err)) {
            wsel_err = std::fabs(err);
            wsel_at = i;
        }
    }
    void store(UN_ITER::Store& e) const {
        e.XS_FLOW_ERR = flow_err, e.XS_FLOW_ERR_AT = flow_at;
        e.XS_WSEL_ERR = wsel_err, e.XS_WSEL_ERR_AT = wsel_at;
    }
};

} // namespace

bool MAX_CHANGE_ITER0() {
    auto& m = MOD_CCOMP::store();
    auto& e = UN_ITER::store();
    auto& st = MOD_STORAGE::store();
    e.XS_WSEL_ERR = e.XS_FLOW_ERR = e.SA_WSEL_ERR = 0;
    e.XS_WSEL_ERR_AT = e.XS_FLOW_ERR_AT = 1;
    UN_SOLVER::flags().above_table_saved = UN_SOLVER::flags().above_table;
    UN_PROPS::store().above_table_saved = MOD_MISC::store().ABOVE_TABLE_Z;
    ChangePass c(m, e);
    check_extent(c.n, m.DQ_CORR_MIN, m.DZ_CORR_MIN);
    Real* const dq_corr_min = m.DQ_CORR_MIN.data();
    Real* const dz_corr_min = m.DZ_CORR_MIN.data();
    for (int i = 1; i <= c.n; ++i) {
        const long k = i - 1;
        Real dq = c.flow_change(i);
        c.dq[k] = c.dq_corr[k] = dq_corr_min[k] = dq;
        if (c.db_q && c.q_n[k] + dq <= c.db_q[k]) c.dq[k] = dq = 0;
        c.record_flow(dq, i);
        const Real dz = c.stage_change(i);
        c.dz[k] = c.dz_corr[k] = dz_corr_min[k] = dz;
        Real err = dz;
        if (c.lift_to_invert(i, c.dz[k])) err = std::fabs(dz) + std::fabs(c.dz[k] - dz);
        if (c.db_z && c.z_n[k] + c.dz[k] <= c.db_z[k]) c.dz[k] = err = 0;
        c.record_wsel(err, i);
    }
    c.store(e);
    e.SA_WSEL_ERR_AT = 1;
    for (int s = 1; s <= m.NSA; ++s) {
        const Real x = m.SOLUTION(m.SA_ROW(s));
        st.SA_DZ(s) = m.SA_DZ_CORR(s) = m.SA_DZ_CORR_MIN(s) = x;
        if (std::fabs(x) > std::fabs(e.SA_WSEL_ERR) || std::isnan(x)) {
            e.SA_WSEL_ERR = x;
            e.SA_WSEL_ERR_AT = s;
        }
    }
    OLD_RIVER_CONVERGE(0);
    return c.unstable_section;
}

bool MAX_CHANGE_ITERN(int iteration) {
    auto& m = MOD_CCOMP::store();
    auto& e = UN_ITER::store();
    auto& st = MOD_STORAGE::store();
    e.XS_WSEL_ERR = e.XS_FLOW_ERR = 0;
    ChangePass p(m, e);
    for (int i = 1; i <= p.n; ++i) {
        const long k = i - 1;
        Real c = p.flow_change(i);
        p.dq[k] += RELAXATION * c;
        p.dq_corr[k] = c;
        if (p.db_q && p.q_n[k] + p.dq[k] <= p.db_q[k]) p.dq[k] = c = 0;
        p.record_flow(c, i);
        c = p.stage_change(i);
        p.dz[k] += RELAXATION * c;
        p.dz_corr[k] = c;
        Real err = c;
        const Real before = p.dz[k];
        if (p.lift_to_invert(i, p.dz[k])) err = std::fabs(c) + std::fabs(p.dz[k] - before);
        if (p.db_z && p.z_n[k] + p.dz[k] <= p.db_z[k]) p.dz[k] = err = 0;
        p.record_wsel(err, i);
    }
    p.store(e);
    Real largest = 0;
    int at = 1;
    for (int s = 1; s <= m.NSA; ++s) {
        const Real x = m.SOLUTION(m.SA_ROW(s));
        st.SA_DZ(s) += RELAXATION * x;
        m.SA_DZ_CORR(s) = x;
        if (std::fabs(x) > std::fabs(largest)) {
            largest = x;
            at = s;
        }
    }
    e.SA_WSEL_ERR = largest;
    e.SA_WSEL_ERR_AT = at;
    OLD_RIVER_CONVERGE(iteration);
    return p.unstable_section;
}

namespace {
// The stability test once it is known whether a section's solution is unstable: a storage
// area's may be too; an unstable first iteration that cannot be sliced finer fails the run,
// any other gives up the step.
void stability_of(int k, bool sections_unstable) {
    auto& f = UN_SOLVER::flags();
    auto& m = MOD_CCOMP::store();
    if (f.run_failed) {
        f.detailed_now = false;
        return;
    }
    bool bad = sections_unstable;
    for (int s = 1; s <= m.NSA && !bad; ++s) bad = unstable(m.SOLUTION(m.SA_ROW(s)));
    if (bad) {
        const auto& set = MOD_UN_SETTINGS::store();
        if ((bool(set.time_slicing) && !f.finest_slicing) || k != 0) {
            f.unstable_iteration = true;
        } else {
            const std::string time_text = step_time_text();
            if (!f.run_failed) {
                KAJAPPWRITE(" ");
                KAJAPPWRITE("SOLUTION SOLVER FAILED!  Unstable for Initial Iteration at  " +
                            time_text);
                KAJAPPWRITE(" ");
                un_message(" ");
                un_message("WARNING! Solution Solver Failed.  Unstable for initial iteration. !!!");
                un_message(time_text);
                un_message(" ");
            }
            UN_SOLVER::fail_run_at_this_step();
        }
    }
    if (f.run_failed) f.detailed_now = false;
}
} // namespace

void CHECK_STABILITY(int k) {
    auto& m = MOD_CCOMP::store();
    bool bad = false;
    if (!UN_SOLVER::flags().run_failed) {
        check_extent(m.NXS, m.XS_ROW);
        const std::int32_t* const xs_row = m.XS_ROW.data();
        const Real* const solution = m.SOLUTION.data();
        const long rows = m.SOLUTION.size();
        // Sections and rows count from 1, the plain arrays from 0: section i's row is
        // xs_row[i - 1], row r's solution solution[r - 1].
        for (int i = 1; i <= m.NXS && !bad; ++i) {
            const int r = xs_row[i - 1];
            rt::check_index("row of a cross section", r, 2, rows);
            bad = unstable(solution[r - 1]) || unstable(solution[r - 2]);
        }
    }
    stability_of(k, bad);
}

void WRITE_MAX_CHANGES_HEADING() {
    if (!rt::unit_is_open(UNSTEADY_MESSAGE_UNIT)) return;
    const auto& f = UN_SOLVER::flags();
    const Real step_hours = step_in_force().seconds / SECONDS_PER_HOUR;
    rt::write(UNSTEADY_MESSAGE_UNIT, "(/,27X,A,F12.5,A,F12.5,A,/)",
              "Solving for Time Window =", f.time - step_hours, "    to ", f.time, " Hours");
    if (MOD_CCOMP::store().NSA > 0)
        rt::write(UNSTEADY_MESSAGE_UNIT,
                  "(A,2X,A,10X,A,4X,A,7X,A,5X,A,12X,A,8X,A,4X,A,10X,A,9X,A,8X,A)", "Iter", "River",
                  "Station", "Elev", "DZ", "Storage", "Zsa", "DZsa", "River", "Station", "Q", "DQ");
    else
        rt::write(UNSTEADY_MESSAGE_UNIT, "(A,2X,A,10X,A,4X,A,7X,A,7X,A,10X,A,9X,A,8X,A)", "Iter",
                  "River", "Station", "Elev", "DZ", "River", "Station", "Q", "DQ");
}

void WRITE_MAX_CHANGES_ROW(int k) {
    if (!rt::unit_is_open(UNSTEADY_MESSAGE_UNIT)) return;
    const auto& m = MOD_CCOMP::store();
    const auto& e = UN_ITER::store();
    const auto& f = UN_SOLVER::flags();
    const int zi = e.XS_WSEL_ERR_AT, qi = e.XS_FLOW_ERR_AT;
    const Real z = (m.Z_N(zi) + m.DZ(zi)) * f.length_factor;
    const Real dz = e.XS_WSEL_ERR * f.length_factor;
    const auto nint = [](Real v) {
        return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<std::int32_t>(std::lround(v))
                                                      : std::int32_t(0);
    };
    const std::int32_t q = nint((m.Q_N(qi) + m.DQ(qi)) * f.flow_factor);
    const std::int32_t dq = nint(e.XS_FLOW_ERR * f.flow_factor);
    if (m.NSA > 0) {
        const int s = e.SA_WSEL_ERR_AT;
        const auto& st = MOD_STORAGE::store();
        const std::string name = st.SA_NAME(s).str().substr(0, 16);
        rt::write(UNSTEADY_MESSAGE_UNIT,
                  "(I3,1X,A,1X,A,1X,F8.2,2X,F8.5,2X,A,1X,F8.2,2X,F8.5,1X,A,1X,A,1X,I8,2X,I8)", k,
                  river_of(zi), station_of(zi), z, dz, name,
                  (st.SA_Z_N(s) + st.SA_DZ(s)) * f.length_factor, e.SA_WSEL_ERR * f.length_factor,
                  river_of(qi), station_of(qi), q, dq);
    } else {
        rt::write(UNSTEADY_MESSAGE_UNIT, "(I3,1X,A,1X,A,1X,F8.2,2X,F8.5,2X,A,1X,A,1X,I8,2X,I8)", k,
                  river_of(zi), station_of(zi), z, dz, river_of(qi), station_of(qi), q, dq);
    }
}

void WRITE_MAX_CHANGES(int k) {
    const auto& f = UN_SOLVER::flags();
    const int threshold = MOD_UN_SETTINGS::store().diag_iterations;
    if (!f.detailed_now && k < threshold) return;
    if ((f.detailed_now && k == 0) || (!f.detailed_now && k == threshold))
        WRITE_MAX_CHANGES_HEADING();
    WRITE_MAX_CHANGES_ROW(k);
}

void STEP_COPY_PREV() {
    auto& e = UN_ITER::store();
    e.XS_WSEL_ERR_PREV = e.XS_WSEL_ERR;
    e.XS_FLOW_ERR_PREV = e.XS_FLOW_ERR;
    e.SA_WSEL_ERR_PREV = e.SA_WSEL_ERR;
    e.iteration_prev = MOD_DEBUG::store().iteration;
    MOD_TOV_COPY_PREV();
    const int stations = std::min(static_cast<int>(MOD_DATA.PUMP_DATA.size()),
                                  static_cast<int>(MOD_PUMP.rec.size()));
    for (int i = 1; i <= stations; ++i) {
        PumpWork& w = MOD_PUMP.rec(i);
        w.flow_prev_comp = w.flow;
        const PumpFields& p = MOD_DATA.PUMP_DATA(i).F;
        for (int g = 1; g <= std::clamp(p.n_group, 0, PUMP_GROUPS_MAX); ++g)
            for (int k = 1; k <= std::clamp(p.group(g).n_pump, 0, PUMPS_PER_GROUP_MAX); ++k) {
                PumpUnitWork& u = w.group(g).unit(k);
                u.on_initial = u.on;
                // ramp: up-ramp start, down-ramp start, up-ramp end, down-ramp end.
                if (bool(u.on)) {
                    u.ramp(2) = UNSET;
                    u.ramp(4) = UNSET;
                } else {
                    u.ramp(1) = UNSET;
                    u.ramp(3) = UNSET;
                }
            }
    }
    for (GateGroupRecord& g : MOD_UN_STRUCT::store().group) g.opening_prev = g.opening;
}

void SOLVE(float& slice_time, std::int32_t& slice_number, std::int32_t& iteration,
           std::int32_t& iteration_limit, std::int32_t& current_iteration,
           std::int32_t& abort_iteration, std::int32_t& last_iteration, bool& threshold_reachable,
           bool& first_step, bool& converged) {
    auto& f = UN_SOLVER::flags();
    auto& set = MOD_UN_SETTINGS::store();
    auto& e = UN_ITER::store();
    auto& misc = MOD_MISC::store();
    if (!f.boundaries_checked) {
        CHECK_REACH_BOUNDARIES();
        f.boundaries_checked = true;
    }
    if (!f.detailed_output_set) {
        f.detailed_output = bool(set.detail_switch);
        f.detailed_output_set = true;
    }

    iteration_limit = set.max_iterations;
    f.detailed_now = false;
    f.unstable_iteration = false;
    f.rating_extrapolated = false;
    threshold_reachable = iteration_limit >= set.diag_iterations;
    if (f.detailed_output && set.detail_start <= f.time && f.time <= set.detail_end) {
        f.detailed_now = true;
        if (rt::unit_is_open(UNSTEADY_MESSAGE_UNIT))
            rt::write(UNSTEADY_MESSAGE_UNIT, "(/,A,/)", "   ***   Start of New Time Step   ***");
    }
    if (iteration_limit >= 1) INIT_SAVE_CHANGES_AT_MIN_ERROR();
    // The step's start is kept before the rules run, and the solver's count stands at the
    // first iteration: the rules read the values of the step before as "previous step" and the
    // iteration they run for as the present one (kept after them, they read the step before
    // the previous one's, and the previous step's iteration count as the present one).
    STEP_COPY_PREV();
    SET_ITER(0);
    // The rules run at the start of every step but a run's first, which starts from initial
    // conditions; a run from a restart file continues a completed step, and its first step is
    // operated as the run that wrote the file operated that step (held one step longer, the
    // rules' settings of the step before would part the two runs).
    if (!first_step || bool(set.ic_switch))
        for (int r = 1; r <= MOD_DATA.RULE_SET.size() && r <= MOD_DATA.RULE_CON_DATA.size(); ++r) {
            MOD_DATA.RULE_CON_DATA(r).F.active = true;
            R_CONTROL(MOD_DATA.RULE_CON_DATA(r), MOD_DATA.RULE_SET(r));
        }
    converged = false;
    f.in_solver = true;
    iteration = 0;

    bool left = false;
    for (int k = 0; k <= iteration_limit; ++k) {
        SET_ITER(k);
        f.above_table = false;
        f.below_invert = false;
        for (auto* v : {&misc.ABOVE_TABLE_Z, &misc.BELOW_INVERT_Z}) v->fill(UNSET);
        UN_PROPS::store().largest_below_depth = 0;
        UN_PROPS::store().largest_below_section = 0;
        current_iteration = k;
        BUILD_MATRIX(k, slice_time, slice_number);
        if (!f.run_failed) GAUSSIAN_ELIMINATION();
        GW_SUM_A();
        if (!f.run_failed) {
            // the change measures look at every section's solution for the stability test
            if (k == 0) {
                stability_of(k, MAX_CHANGE_ITER0());
                MOD_TOV_COPY_BEST();
            } else {
                stability_of(k, MAX_CHANGE_ITERN(k));
            }
        }
        if (f.unstable_iteration) {
            abort_iteration = k;
            iteration = k;
            left = true;
            break;
        }
        if (iteration_limit >= 1) {
            if (f.change_limit > 0) CONSTRAIN_CHANGE();
            SAVE_CHANGE_AT_MIN_ERR(k);
        }
        WRITE_MAX_CHANGES(k);
        last_iteration = k;
        if (f.split_converged && !f.below_invert && std::fabs(e.SA_WSEL_ERR) < set.sa_z_tolerance &&
            std::fabs(e.XS_WSEL_ERR) < set.z_tolerance &&
            std::fabs(e.XS_FLOW_ERR) < set.q_tolerance) {
            converged = true;
            iteration = k;
            left = true;
            break;
        }
    }
    if (!left) iteration = iteration_limit;
    // The iteration limit may have been cut to 0 by a failure inside the loop.
    if (f.rating_extrapolated || f.above_table_saved || f.below_invert)
        WRITE_EXTENSION_WARNINGS(static_cast<int>(misc.IB_EXTRAP.size()));
    f.in_solver = false;
}
