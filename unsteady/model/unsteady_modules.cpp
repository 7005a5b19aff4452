/*
 * Sizes the arrays of the unsteady network and answers questions about its property tables. The
 * allocators store the clamped count of their module where it keeps one, then give its arrays
 * default values, inside a wrapper that turns a failed allocation into a fatal message. Section
 * arrays take their extents from counts already in the store, so those must be set before
 * CXS_ALLOC runs. The range and area queries check their index against the extents of the arrays
 * and return false where no usable table exists, so they can be asked before the tables are
 * allocated.
 */
#include "unsteady/model/unsteady_modules.hpp"
#include "unsteady/model/un_settings.hpp"

#include "shell/mod_writ.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

rt::ModuleStore<HY_KIRO::Store> HY_KIRO::store;
rt::ModuleStore<MOD_CBND::Store> MOD_CBND::store;
rt::ModuleStore<MOD_CXS::Store> MOD_CXS::store;
rt::ModuleStore<MOD_MISC::Store> MOD_MISC::store;
rt::ModuleStore<MOD_KIRO::Store> MOD_KIRO::store;
rt::ModuleStore<MOD_STORAGE::Store> MOD_STORAGE::store;
rt::ModuleStore<MOD_DAMBREAK::Store> MOD_DAMBREAK::store;
rt::ModuleStore<MOD_UN_CON::Store> MOD_UN_CON::store;

namespace {

int at_least_0(int n) {
    return std::max(n, 0);
}

// Runs one allocator's allocations; memory that cannot be had ends the run with a message
// naming the store, instead of an unexplained abort.
template <class F> void allocating(const char* what, int count, F&& f) {
    // Two exceptions are caught because a count can fail in two ways: the memory is refused, or
    // the size exceeds what the container can represent. The message shows the count as requested,
    // before any clamping to 0.
    try {
        f();
    } catch (const std::bad_alloc&) {
        mwr_fatal({std::string("Error!  Unable to allocate the unsteady arrays of ") + what + ".",
                   "Count requested: " + std::to_string(count)});
    } catch (const std::length_error&) {
        mwr_fatal({std::string("Error!  Unable to allocate the unsteady arrays of ") + what + ".",
                   "Count requested: " + std::to_string(count)});
    }
}

template <class T> void vec(Vec1<T>& v, int n) {
    v.assign(at_least_0(n), T{});
}
template <class T> void mat(Mat2<T>& m, int rows, int n) {
    m.resize(rows, at_least_0(n), T{});
}

} // namespace

void ALLOC_HY(int n) {
    allocating("HY_KIRO", n, [&] {
        HY_KIRO::Store& h = HY_KIRO::store();
        h.NHY = at_least_0(n);
        vec(h.HY_NODE, n);
    });
}

void ALLOC_CBND(int NR) {
    allocating("MOD_CBND", NR, [&] {
        MOD_CBND::Store& c = MOD_CBND::store();
        c.NREACH = at_least_0(NR);
        mat(c.W_US, UN_REACH_END_CONN, NR);
        mat(c.W_DS, UN_REACH_END_CONN, NR);
        vec(c.spare_3, NR);
        vec(c.spare_4, NR);
        vec(c.ICSU, NR);
        vec(c.ICSD, NR);
        vec(c.ICSU_Q, NR);
        vec(c.ICSD_Q, NR);
        vec(c.NUCON, NR);
        mat(c.ICS_US, UN_REACH_END_CONN, NR);
        mat(c.IRCH_US, UN_REACH_END_CONN, NR);
        vec(c.NDCON, NR);
        mat(c.ICS_DS, UN_REACH_END_CONN, NR);
        mat(c.IRCH_DS, UN_REACH_END_CONN, NR);
        vec(c.IUSTYP, NR);
        vec(c.IDSTYP, NR);
        vec(c.REACH_LABEL, NR);
        vec(c.RIVER_NAME, NR);
        vec(c.REACH_NAME, NR);
    });
}

void CXS_ALLOC(int NJ) {
    allocating("MOD_CXS", NJ, [&] {
        MOD_CXS::Store& x = MOD_CXS::store();
        // NXS and NT are read here, not passed in, so the table reader must have set them; with
        // NXS still 0 the per-point arrays come out empty. NJ sizes just the four roughness-table
        // lists.
        const int np = x.NXS;
        const int nt = at_least_0(x.NT);
        x.NJ = at_least_0(NJ);
        vec(x.XS_STATION, np);
        vec(x.XS_MARKER, np);
        vec(x.XS_INVERT, np);
        vec(x.XS_Z_FIRST, np);
        vec(x.XS_Z_LOWER, np);
        vec(x.XS_DZ, np);
        vec(x.XS_LEN_CH, np);
        vec(x.XS_LEN_OB, np);
        vec(x.XS_LOSS_POS, np);
        vec(x.XS_LOSS_NEG, np);
        vec(x.XS_SLOT_WIDTH, np);
        vec(x.XS_Z_LID, np);
        vec(x.XS_Z_OB, np);
        vec(x.XS_NPTS, np);
        vec(x.XS_FLOW_TABLE, NJ);
        vec(x.XS_SEAS_TABLE, NJ);
        vec(x.XS_FLOW_OWNER, NJ);
        vec(x.XS_SEAS_OWNER, NJ);
        mat(x.TAB, nt, np);
        mat(x.TAB_ALPHA, nt, np);
        vec(x.ROW_PAIRS, np);
        vec(x.XS_KIND, np);
    });
}

// Grows the tables but never shrinks them. With NT at 20, a request for 50 rows keeps rows 1 to 20
// and leaves 21 to 50 at their defaults; with NT at 120, a request for 150 is cut to 120 and
// returns at once.
void CXS_TABLE_ROWS_AT_LEAST(int rows) {
    MOD_CXS::Store& x = MOD_CXS::store();
    const int nt = std::min(rows, UN_TABLE_POINTS);
    if (nt <= x.NT) return;
    allocating("MOD_CXS", nt, [&] {
        const long np = x.TAB.extent2(), old = x.TAB.extent1();
        Mat2<MOD_CXS::TableLevel> tab(nt, np);
        Mat2<R4> alpha(nt, np);
        // Rows run fastest in memory, so a longer column moves the start of each later one.
        // Copying column by column keeps every row with its own section, which one flat copy would
        // not.
        for (long k = 1; k <= np; ++k) {
            std::copy_n(x.TAB.column(k), old, tab.column(k));
            std::copy_n(x.TAB_ALPHA.column(k), std::min(old, x.TAB_ALPHA.extent1()),
                        alpha.column(k));
        }
        x.TAB = std::move(tab);
        x.TAB_ALPHA = std::move(alpha);
        x.NT = nt;
    });
    CXS_TABLES_CHANGED();
}

void CXS_TABLES_CHANGED() {
    // A default pair has row 0, meaning none held, so a stale copy cannot pass for a current table
    // row.
    MOD_CXS::store().ROW_PAIRS.fill(MOD_CXS::RowPair{});
}

void MOD_MISC_ALLOC(int NP) {
    allocating("MOD_MISC", NP, [&] {
        MOD_MISC::Store& m = MOD_MISC::store();
        vec(m.ABOVE_TABLE_Z, NP);
        vec(m.BELOW_INVERT_Z, NP);
        vec(m.ABOVE_TABLE_MIN, NP);
        vec(m.STEP_POINT_VALUE, NP);
    });
}

void MOD_MISC_ALLOC_IB_EXTRAP(int NIB) {
    // Sized by internal boundaries, not points, and therefore allocated apart from the other
    // arrays of the module.
    allocating("MOD_MISC", NIB, [&] { vec(MOD_MISC::store().IB_EXTRAP, NIB); });
}

void QW_LATQ_ALLOC(int NP) {
    allocating("MOD_MISC", NP, [&] { vec(MOD_MISC::store().LATQ, NP); });
}

void NSEC_RATING_ALLOC(int n) {
    allocating("MOD_MISC", n, [&] {
        MOD_MISC::store().NSEC_RATING = at_least_0(n);
        vec(MOD_MISC::store().SEC_RATING, n);
    });
}

void ALLOC_NODE2ICS(int NN) {
    allocating("MOD_KIRO", NN, [&] {
        MOD_KIRO::Store& k = MOD_KIRO::store();
        k.NNODE = at_least_0(NN);
        vec(k.NODE_XS, NN);
        // XS_NODE is looked up by computation point yet gets the node count as its extent, so it
        // has room for point numbers up to NN.
        vec(k.XS_NODE, NN);
        vec(k.NODE_IB, NN);
        vec(k.NODE_FAM, NN);
    });
}

bool section_table_range(int k, double& low, double& high) {
    const MOD_CXS::Store& x = MOD_CXS::store();
    // On false, low and high keep the caller's values.
    if (k < 1 || k > x.XS_INVERT.size() || k > x.XS_NPTS.size() || k > x.XS_Z_FIRST.size() ||
        k > x.XS_DZ.size())
        return false;
    table_range_of(x.XS_INVERT(k), x.XS_Z_FIRST(k), x.XS_NPTS(k), x.XS_DZ(k), low, high);
    return true;
}

// With a first stage of 10 and a step of 0.5, rows 1 to 3 lie at 10, 10.5 and 11. Given a lower
// stage of 8 they lie at 8, 10 and 10.5. Neither index is checked here; callers must pass valid
// ones.
Real table_row_stage(int t, int i) {
    const auto& x = MOD_CXS::store();
    if (!is_unset(x.XS_Z_LOWER(t))) {
        if (i == 1) return x.XS_Z_LOWER(t);
        return x.XS_Z_FIRST(t) + static_cast<Real>(i - 2) * x.XS_DZ(t);
    }
    return x.XS_Z_FIRST(t) + static_cast<Real>(i - 1) * x.XS_DZ(t);
}

// For rows at stages 10, 11 and 12 with areas 0, 50 and 120 and a top width of 80 in the last, z =
// 10.4 gives 50, z = 11 gives 120 because the row must lie strictly above z, and z = 13 gives 120
// + 80 * 1 = 200.
bool section_area_at_most(int k, double z, double& area) {
    const MOD_CXS::Store& x = MOD_CXS::store();
    double low = 0, high = 0;
    // XS_Z_LOWER and TAB are tested here because the range query does not cover them, though the
    // stage and area look-ups below read both.
    if (!section_table_range(k, low, high) || k > x.XS_Z_LOWER.size() || k > x.TAB.extent2())
        return false;
    const int n = x.XS_NPTS(k);
    if (n < 2 || n > x.TAB.extent1()) return false;
    const MOD_CXS::TableLevel* rows = x.TAB.column(k);
    auto row_area = [&](int i) {
        const MOD_CXS::TableLevel& r = rows[i - 1];
        return double(r.ACH) + double(r.AOB) + double(r.AST);
    };
    for (int i = 2; i <= n; ++i)
        if (double(table_row_stage(k, i)) > z) {
            area = row_area(i);
            return true;
        }
    area = row_area(n) + double(rows[n - 1].TOP) * (z - double(table_row_stage(k, n)));
    return true;
}

bool storage_table_range(int s, double& low, double& high) {
    const MOD_STORAGE::Store& st = MOD_STORAGE::store();
    if (s < 1 || s > st.SA_NP.size() || s > st.SA_ZMIN.size()) return false;
    const int np = st.SA_NP(s);
    if (np < 2 || np > st.SA_ELEV.extent1() || s > st.SA_ELEV.extent2()) return false;
    // The bottom is the lower of the minimum elevation and the first table point: 95 with a table
    // from 100 to 120 gives 95 to 120. Taking the maximum with low keeps the range from turning
    // upside down.
    low = std::min<double>(st.SA_ZMIN(s), st.SA_ELEV(1, s));
    high = std::max<double>(low, st.SA_ELEV(np, s));
    return true;
}

void STORAGE_ALLOC(int NSA) {
    allocating("MOD_STORAGE", NSA, [&] {
        MOD_STORAGE::Store& s = MOD_STORAGE::store();
        s.NSA = at_least_0(NSA);
        s.NSA_ALLOC = at_least_0(NSA);
        vec(s.SA_Z_N8, NSA);
        vec(s.SA_Z_N, NSA);
        vec(s.SA_DZ, NSA);
        vec(s.SA_SURFACE, NSA);
        vec(s.SA_VOLUME, NSA);
        vec(s.SA_UPDATE, NSA);
        vec(s.SA_INFLOW_VOL, NSA);
        vec(s.SA_OUTFLOW_VOL, NSA);
        vec(s.SA_AREA, NSA);
        vec(s.SA_ZMIN, NSA);
        mat(s.SA_ELEV, UN_SA_TABLE_POINTS, NSA);
        mat(s.SA_VOL, UN_SA_TABLE_POINTS, NSA);
        vec(s.SA_DRAIN_RATE, NSA);
        vec(s.SA_DRAIN_Z, NSA);
        vec(s.spare_15, NSA);
        vec(s.SA_DRAIN_Q, NSA);
        vec(s.SA_NCON, NSA);
        mat(s.SA_CONPT, UN_SA_CONNECTIONS, NSA);
        vec(s.SA_NUMBER, NSA);
        vec(s.SA_NP, NSA);
        vec(s.SA_NAME, NSA);
        vec(s.SA_KIND, NSA);
    });
}

void DAMBREAK_ALLOC(int NP) {
    allocating("MOD_DAMBREAK", NP, [&] {
        vec(MOD_DAMBREAK::store().DB_Q_IC, NP);
        vec(MOD_DAMBREAK::store().DB_Z_IC, NP);
    });
}

void MOD_PREV_ALLOC(int NP) {
    allocating("MOD_UN_CON", NP, [&] {
        vec(MOD_UN_CON::store().Z_PREV, NP);
        vec(MOD_UN_CON::store().Q_PREV, NP);
    });
}

// The run settings have a header of their own, but their store is defined here.
rt::ModuleStore<MOD_UN_SETTINGS::Store> MOD_UN_SETTINGS::store;
