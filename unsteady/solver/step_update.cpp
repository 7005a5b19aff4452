// The minimum-error record of a step, the fallback to it, the change limit and the update of
// the unknowns at the end of a step.
#include "unsteady/solver/step_update.hpp"

#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "shell/constants.hpp"
#include "shell/kaj_app.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "tablefile/ibc_records.hpp"
#include "unsteady/model/network_state.hpp"
#include "unsteady/model/structure_state.hpp"
#include "unsteady/model/un_settings.hpp"
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/solver/block_lanes.hpp"
#include "unsteady/solver/iteration.hpp"
#include "unsteady/solver/section_properties.hpp"
#include "unsteady/solver/solver_state.hpp"
#include "unsteady/solver/storage_areas.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr Real TWO_THIRDS = static_cast<Real>(0.6666667);
constexpr Real FLOOR_TOLERANCES = static_cast<Real>(1.1);

Real error_measure() {
    const auto& e = UN_ITER::store();
    const auto& set = MOD_UN_SETTINGS::store();
    return std::max(std::fabs(e.XS_WSEL_ERR) / set.z_tolerance,
                    std::fabs(e.SA_WSEL_ERR) / set.sa_z_tolerance);
}

} // namespace

void INIT_SAVE_CHANGES_AT_MIN_ERROR() {
    auto& e = UN_ITER::store();
    e.MIN_ERR = UNSET;
    e.MIN_ERR_ITER = 0;
    e.min_xs_wsel = e.min_xs_flow = e.min_sa_wsel = UNSET;
    e.min_xs_wsel_at = e.min_xs_flow_at = e.min_sa_wsel_at = 1;
    MOD_TOV_COPY_BEST();
}

void SAVE_CHANGE_AT_MIN_ERR(int k) {
    auto& e = UN_ITER::store();
    if (std::isnan(e.XS_WSEL_ERR) || std::isnan(e.SA_WSEL_ERR)) return;
    const Real E = error_measure();
    if (!(E <= e.MIN_ERR)) return;
    auto& m = MOD_CCOMP::store();
    e.MIN_ERR_ITER = k;
    e.MIN_ERR = E;
    e.min_xs_wsel = e.XS_WSEL_ERR;
    e.min_xs_wsel_at = e.XS_WSEL_ERR_AT;
    e.min_xs_flow = e.XS_FLOW_ERR;
    e.min_xs_flow_at = e.XS_FLOW_ERR_AT;
    e.min_sa_wsel = e.SA_WSEL_ERR;
    e.min_sa_wsel_at = e.SA_WSEL_ERR_AT;
    m.DZ_MIN = m.DZ;
    m.DQ_MIN = m.DQ;
    if (!e.corrections_at_min) {
        m.DZ_CORR_MIN = m.DZ_CORR;
        m.DQ_CORR_MIN = m.DQ_CORR;
    }
    for (int s = 1; s <= m.NSA; ++s) m.SA_DZ_MIN(s) = MOD_STORAGE::store().SA_DZ(s);
    m.SA_DZ_CORR_MIN = m.SA_DZ_CORR;
    UN_SOLVER::flags().above_table_saved = UN_SOLVER::flags().above_table;
    UN_PROPS::store().above_table_saved = MOD_MISC::store().ABOVE_TABLE_Z;
    MOD_TOV_COPY_BEST();
}

void CONSTRAIN_CHANGE() {
    const Real L = UN_SOLVER::flags().change_limit;
    if (!(L > 0)) return;
    auto& m = MOD_CCOMP::store();
    for (int i = 1; i <= m.NXS; ++i) {
        if (m.DZ(i) >= 0) {
            m.DZ(i) = std::min(m.DZ(i), L);
        } else {
            const Real b = std::max(-L, -TWO_THIRDS * (m.Z_N(i) - m.INV_NODE(i)));
            m.DZ(i) = std::max(m.DZ(i), b);
        }
    }
    auto& st = MOD_STORAGE::store();
    for (int s = 1; s <= m.NSA; ++s)
        st.SA_DZ(s) = static_cast<R4>(std::clamp<Real>(st.SA_DZ(s), -L, L));
}

namespace {
// The navigation dams take back the setting of the iteration whose changes the step keeps.
void restore_nav_settings() {
    auto& dams = MOD_UN_STRUCT::store().dam;
    const auto& ibc = PAVO_IBC::store();
    const auto& best = MOD_TOV_BEST.best.inl;
    for (int i = 1; i <= best.size(); ++i) {
        const TovInline& r = best(i);
        if (!below_unset(r.nav_setting) || r.ib_number < 1 || r.ib_number > ibc.IBC_REC.size())
            continue;
        const int node = ibc.IBC_REC(r.ib_number).NODE;
        for (int d = 1; d <= dams.size(); ++d)
            if (dams(d).node == node) dams(d).setting = static_cast<R4>(r.nav_setting);
    }
}
} // namespace

void USE_CHANGE_AT_MIN_ERR(float t, std::int32_t& k, bool r) {
    restore_nav_settings();
    auto& e = UN_ITER::store();
    auto& m = MOD_CCOMP::store();
    auto& f = UN_SOLVER::flags();
    const Real E = error_measure();
    const bool fallback = E > e.MIN_ERR || std::isnan(e.XS_WSEL_ERR) || std::isnan(e.SA_WSEL_ERR);
    int m_iter = k;
    if (fallback) {
        k = -e.MIN_ERR_ITER;
        m_iter = e.MIN_ERR_ITER;
        e.XS_WSEL_ERR = e.min_xs_wsel;
        e.XS_WSEL_ERR_AT = e.min_xs_wsel_at;
        e.XS_FLOW_ERR = e.min_xs_flow;
        e.XS_FLOW_ERR_AT = e.min_xs_flow_at;
        e.SA_WSEL_ERR = e.min_sa_wsel;
        e.SA_WSEL_ERR_AT = e.min_sa_wsel_at;
        if (is_unset(e.MIN_ERR)) {
            // no iteration of this step was saved: the step keeps its start state rather than
            // changes left over from an earlier step
            m.DZ.fill(0);
            m.DQ.fill(0);
            MOD_STORAGE::store().SA_DZ.fill(0);
        } else {
            m.DZ = m.DZ_MIN;
            m.DQ = m.DQ_MIN;
            for (int s = 1; s <= m.NSA; ++s) MOD_STORAGE::store().SA_DZ(s) = m.SA_DZ_MIN(s);
        }
    }
    if (!f.run_failed && rt::unit_is_open(UNSTEADY_MESSAGE_UNIT)) {
        const int u = UNSTEADY_MESSAGE_UNIT;
        const bool shortform = f.detailed_now || r;
        const int ka = std::abs(k), ma = std::abs(m_iter);
        const char* used = " USED COMPUTED CHANGES IN FLOW AND STAGE AT MINIMUM ERROR.  ";
        const char* minimum = "MINIMUM ERROR OCCURED DURING ITERATION";
        if (fallback && f.unstable_iteration) {
            if (shortform)
                rt::write(u, "(/,1X,A,I3,/,A,A,I3,A)",
                          "!WARNING, SOLUTION SOLVER WENT UNSTABLE DURING ITERATION ", ka, used,
                          minimum, ma, ".");
            else
                rt::write(u, "(/,1X,A,F6.2,A,I3,/,A,A,I3,A)", "!WARNING, AT TIME T =", t,
                          " SOLUTION SOLVER WENT UNSTABLE DURING ITERATION ", ka, used, minimum, ma,
                          ".");
        } else {
            const char* used2 =
                "!WARNING, USED COMPUTED CHANGES IN FLOW AND STAGE AT MINIMUM ERROR.  ";
            if (shortform)
                rt::write(u, "(/,1X,A,A,I3,A)", used2, minimum, ma, ".");
            else
                rt::write(u, "(/,1X,A,F6.2,A,A,I3,A)", "!WARNING, AT TIME T =", t, used, minimum,
                          ma, ".");
        }
    }
    if (r && !f.detailed_now && !f.run_failed) {
        WRITE_MAX_CHANGES_HEADING();
        WRITE_MAX_CHANGES_ROW(std::abs(e.MIN_ERR_ITER));
    }
}

namespace {
// The sections' stores the check of the stages against their tables reads, as plain arrays:
// the section stores are checked for the sections before, and a section beyond the table
// stores has no table.
struct StagesAgainstTables {
    long tables;
    const R8* z_n8;
    const Real* dz;
    const R4 *invert, *z_first, *step;
    const std::int32_t* rows;
    double floor_margin;
    StagesAgainstTables() {
        const auto& m = MOD_CCOMP::store();
        const auto& x = MOD_CXS::store();
        tables = std::min({long(m.NXS), long(x.XS_INVERT.size()), long(x.XS_NPTS.size()),
                           long(x.XS_Z_FIRST.size()), long(x.XS_DZ.size())});
        z_n8 = m.Z_N8.data(), dz = m.DZ.data();
        invert = x.XS_INVERT.data(), z_first = x.XS_Z_FIRST.data(), step = x.XS_DZ.data();
        rows = x.XS_NPTS.data();
        floor_margin = FLOOR_TOLERANCES * double(MOD_UN_SETTINGS::store().z_tolerance);
    }
    // Section k + 1's stage at the end of the step (its stage and the step's change, not below
    // the invert's floor) lies within its table; z, low and high are the stage and the range.
    bool within(long k, double& z, double& low, double& high) const {
        z = std::max(z_n8[k] + double(dz[k]), double(invert[k]) + floor_margin);
        table_range_of(invert[k], z_first[k], rows[k], step[k], low, high);
        return stage_within_table(z, low, high);
    }
};

// Whether one of sections K0 + 1 .. K1 lies beyond its table, without a branch a section, so
// that the compiler takes several sections together (by AVX2 where the processor has it).
[[gnu::always_inline]] inline void stretch_beyond(const StagesAgainstTables& s, long k0, long k1,
                                                  int& beyond) {
    int any = 0;
    for (long k = k0; k < k1; ++k) {
        double z, low, high;
        any |= !s.within(k, z, low, high);
    }
    beyond = any;
}

// The first section whose stage at the end of the step lies beyond its table, 0 when none
// does; its stage and its table's range in z, low and high.
int first_section_off_its_table(double& z, double& low, double& high) {
    const StagesAgainstTables s;
    // A stretch of sections at a time, then section by section in a stretch where one lies
    // beyond.
    constexpr long STRETCH = 256;
    for (long k0 = 0; k0 < s.tables; k0 += STRETCH) {
        const long k1 = std::min(s.tables, k0 + STRETCH);
        int beyond = 0;
        in_lanes<stretch_beyond>(s, k0, k1, beyond);
        if (!beyond) continue;
        for (long k = k0; k < k1; ++k) {
            double zk, lo, hi;
            if (!s.within(k, zk, lo, hi)) {
                z = zk, low = lo, high = hi;
                return int(k + 1);
            }
        }
    }
    return 0;
}

// The first section or storage area whose stage at the end of the step lies beyond its table:
// the run fails there, saying where and why.
void fail_off_the_tables() {
    const auto& m = MOD_CCOMP::store();
    const auto& st = MOD_STORAGE::store();
    std::string where;
    double z = 0, low = 0, high = 0;
    if (const int i = first_section_off_its_table(z, low, high); i > 0) {
        const std::string label = i <= m.label.size() ? m.label(i).str() : std::string(42, ' ');
        where = label.substr(0, 16) + " " + label.substr(17, 16) + " " + label.substr(34, 8);
    }
    for (int s = 1; s <= st.NSA && where.empty(); ++s) {
        const double zs = st.SA_Z_N8(s) + st.SA_DZ(s);
        if (storage_table_range(s, low, high) && !stage_within_table(zs, low, high)) {
            where = "storage area " + st.SA_NAME(s).str().substr(0, 16);
            z = zs;
        }
    }
    if (where.empty()) return;
    const std::string what = "The water surface " + rt::format("(F0.2)", z) + " at " + where;
    const std::string why = "lies beyond its table, " + rt::format("(F0.2)", low) + " to " +
                            rt::format("(F0.2)", high) + ", " + STAGE_MARGIN_TEXT;
    // Where the solution first went above a table: a run that leaves its tables mostly starts
    // at one section long before it leaves them by this much.
    const std::string first = first_above_table_line();
    KAJAPPWRITE(" ");
    KAJAPPWRITE("   ****   The solution left the property tables   ****");
    KAJAPPWRITE(what);
    KAJAPPWRITE(why + " at   " + step_time_text());
    if (!first.empty()) KAJAPPWRITE(first);
    un_message(" ");
    un_message("WARNING! Matrix Solution Aborted.");
    un_message(what);
    un_message(why + " at   " + step_time_text());
    if (!first.empty()) un_message(first);
    un_message(" ");
    UN_SOLVER::fail_run_at_this_step();
}
} // namespace

void UPDATE_UNKNOWNS() {
    auto& f = UN_SOLVER::flags();
    auto& m = MOD_CCOMP::store();
    auto& e = UN_ITER::store();
    auto& set = MOD_UN_SETTINGS::store();
    const auto& x = MOD_CXS::store();
    const bool no_finer = !bool(set.time_slicing) || f.finest_slicing;
    if (!f.run_failed && no_finer && e.XS_WSEL_ERR > set.error_limit) {
        const std::string time_text = step_time_text();
        const std::string label = e.XS_WSEL_ERR_AT >= 1 && e.XS_WSEL_ERR_AT <= m.label.size()
                                      ? m.label(e.XS_WSEL_ERR_AT).str()
                                      : std::string(42, ' ');
        KAJAPPWRITE(" ");
        KAJAPPWRITE("   ****   Matrix Solution Failed   ****");
        KAJAPPWRITE(" ");
        KAJAPPWRITE("Minimum error exceeds allowable tolerance at   " + time_text);
        KAJAPPWRITE(" ");
        KAJAPPWRITE(rt::format("(A,A,A,A,A)", label.substr(0, 16), "\t", label.substr(17, 16), "\t",
                               label.substr(34, 8)));
        un_message(" ");
        un_message("WARNING! Matrix Solution Aborted.");
        un_message("Minimum error exceeds allowable tolerance at   " + time_text);
        un_message(label);
        un_message(" ");
        UN_SOLVER::fail_run_at_this_step();
    }
    if (f.run_failed) f.detailed_now = false;
    // A failed run's missing values stay: there is nothing to update them with.
    if (f.results_missing) return;

    // The changes of least error kept as the previous step's, for the rules (the only readers).
    if (rules_read_sections()) {
        m.DZ_MIN_PREV = m.DZ_MIN;
        m.DQ_MIN_PREV = m.DQ_MIN;
        m.DZ_CORR_MIN_PREV = m.DZ_CORR_MIN;
        m.DQ_CORR_MIN_PREV = m.DQ_CORR_MIN;
    }

    // A stage beyond its table by more than ten times the table's height is no stage of the
    // model: the solution has left the tables for extrapolations of extrapolations (a hydrograph
    // of 4.7e7 cfs in a channel of a few thousand stood at 29,000 ft, a storage area started at
    // 100,101 ft drained at 5e8 cfs, and the runs finished normally). The run fails there as it
    // fails on a step it cannot solve, before the step's stages are taken into the run's extremes.
    check_extent(m.NXS, m.Z_N8, m.Z_N, m.DZ, m.Q_N, m.DQ, x.XS_INVERT);
    if (!f.run_failed) fail_off_the_tables();

    // A pass over the sections: each one's stage and flow kept as the step's previous values
    // (for the rules, which alone read them) and updated by the step's changes (the stage not
    // below the invert's floor); then, in a step that was solved, a pass that takes them into
    // their running extremes. The state a failed step ends with is its iteration of least error,
    // not a solution: the run's extremes are those of the steps that were solved (its results
    // hold no value). Two passes, because beyond the caches the one that did both waited on its
    // eighteen stores at once (0.92 of the time at 200,000 sections, the same at 5,000).
    const int n = m.NXS;
    auto& prev = MOD_UN_CON::store();
    const bool keep_prev =
        rules_read_sections() && prev.Z_PREV.size() >= n && prev.Q_PREV.size() >= n;
    const bool extremes = f.time >= 0 && !f.run_failed;
    R8* const Z_N8 = m.Z_N8.data();
    Real* const Z_N = m.Z_N.data();
    Real* const DZ = m.DZ.data();
    Real* const Q_N = m.Q_N.data();
    Real* const DQ = m.DQ.data();
    const R4* const invert = x.XS_INVERT.data();
    R4* const Z_PREV = prev.Z_PREV.data();
    R4* const Q_PREV = prev.Q_PREV.data();
    const Real time = f.time;
    const Real floor_margin = FLOOR_TOLERANCES * set.z_tolerance;
    for (int i = 1; i <= n; ++i) {
        const long k = i - 1;
        if (keep_prev) {
            Z_PREV[k] = Z_N[k];
            Q_PREV[k] = Q_N[k];
        }
        Z_N8[k] += static_cast<double>(DZ[k]);
        Z_N[k] = static_cast<Real>(Z_N8[k]);
        DZ[k] = 0;
        const Real floor = invert[k] + floor_margin;
        if (Z_N[k] <= floor) {
            const Real before = Z_N[k];
            Z_N8[k] = floor;
            Z_N[k] = floor;
            if (std::fabs(before - floor) > e.XS_WSEL_ERR) {
                e.XS_WSEL_ERR = std::fabs(before - floor);
                e.XS_WSEL_ERR_AT = i;
            }
        }
        Q_N[k] += DQ[k];
        DQ[k] = 0;
    }
    if (extremes) MD_CCOMP_TAKE_EXTREMES(time);

    auto& st = MOD_STORAGE::store();
    bool reported = false;
    for (int s = 1; s <= st.NSA; ++s) {
        st.SA_Z_N8(s) += static_cast<double>(st.SA_DZ(s));
        st.SA_Z_N(s) = static_cast<Real>(st.SA_Z_N8(s));
        Real area = 0;
        st.SA_VOLUME(s) = SAVOL_AREA(s, st.SA_Z_N(s), area);
        st.SA_DZ(s) = 0;
        // The kept result record was filled while the matrix was assembled, from the stage
        // before the last correction; the step's outputs report the stage it ends at.
        if (s <= MOD_TOV_BEST.best.store.size()) {
            auto& v = MOD_TOV_BEST.best.store(s).v;
            v(TOV_STO::STAGE) = st.SA_Z_N(s);
            v(TOV_STO::SURFACE_AREA) = area / SQUARE_FEET_PER_ACRE;
            v(TOV_STO::VOLUME) = st.SA_VOLUME(s) / SQUARE_FEET_PER_ACRE;
        }
        if (!f.run_failed && st.SA_Z_N(s) < st.SA_ZMIN(s) &&
            rt::unit_is_open(UNSTEADY_MESSAGE_UNIT)) {
            un_message(" ");
            rt::write(UNSTEADY_MESSAGE_UNIT, "(A,F9.2,A,A,A,F9.2)", "WARNING!  Water surface of ",
                      st.SA_Z_N(s) * f.length_factor,
                      " in Storage area: ", st.SA_NAME(s).str().substr(0, 16),
                      " below storage area invert of ", st.SA_ZMIN(s) * f.length_factor);
            reported = true;
        }
    }
    if (reported && !f.run_failed)
        rt::write(UNSTEADY_MESSAGE_UNIT, "(A,A)",
                  "          Check all connections to the storage area for elevations below ",
                  "the storage area minimum.");
}

void INVERT_AT_NODES() {
    auto& m = MOD_CCOMP::store();
    const auto& x = MOD_CXS::store();
    const int n = x.NXS;
    if (n < 1 || m.INV_NODE.size() < n) return;
    m.INV_NODE(1) = x.XS_INVERT(1);
    for (int i = 2; i <= n; ++i)
        m.INV_NODE(i) = m.INV_NODE(i - 1) + (x.XS_INVERT(i) - x.XS_INVERT(i - 1));
}
