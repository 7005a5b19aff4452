/*
 * Sizes the shared arrays of the unsteady solver's network system, finds the section behind a node
 * and keeps each section's highest and lowest stage and flow. Sizing a part replaces its old
 * contents, and a call that changes the matrix layout also empties the index lists prepared for
 * the reduction. Taking extremes needs the sections sized first; it reads the current stages and
 * flows from the same store and compares them with starting values that the first ordinary reading
 * replaces.
 */
#include "unsteady/model/network_state.hpp"

#include "shell/mod_writ.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

rt::ModuleStore<MOD_CCOMP::Store> MOD_CCOMP::store;

using MOD_CCOMP::store;

namespace {

// A maximum starts low and a minimum high, so the first ordinary stage or flow replaces both.
constexpr Real EXTREME_LOW = static_cast<Real>(-1e20);
constexpr Real EXTREME_HIGH = static_cast<Real>(1e20);

// Replaces the whole content with copies of value, so old entries are lost even at the same size.
// A negative count gives an empty array; too little memory stops the run with the count asked for.
template <class T> void allocate(Vec1<T>& v, int n, const T& value, const char* what) {
    try {
        v.assign(std::max(n, 0), value);
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Unable to allocate the unsteady solver's array " + std::string(what),
                   "of " + std::to_string(n) + " entries"});
    }
}

} // namespace

std::string section_location(int k) {
    const auto& m = store();
    std::string text = "Cross Section ";
    if (k >= 1 && k <= m.label.size()) {
        // the label holds river (16), reach (16) and station (8) separated by single blanks
        const std::string_view l = m.label(k).view();
        // The fields start at 0, 17 and 34; the blanks at 16 and 33 are dropped, so the three
        // parts join with no separator but their own padding.
        text += std::string(l.substr(0, 16)) + std::string(l.substr(17, 16)) +
                std::string(l.substr(34, 8));
    }
    return text;
}

int section_if_any(int node) {
    const Vec1<std::int32_t>& map = MOD_KIRO::store().NODE_XS;
    // Both the node and the section it maps to are checked, so a caller gets either 0 or a number
    // from 1 to NXS.
    if (node < 1 || node > map.size()) return 0;
    const int k = map(node);
    return k >= 1 && k <= store().NXS ? k : 0;
}

void no_section_stop(int node, const std::string& task) {
    const long nodes = MOD_KIRO::store().NODE_XS.size();
    // A node that the map holds but that has no section gets the first text; for a node outside
    // the map the message gives the map's size.
    const std::string what = node >= 1 && node <= nodes
                                 ? " is not a cross section of the unsteady network,"
                                 : " is not a node of the property tables (they map " +
                                       std::to_string(nodes) + " nodes),";
    mwr_fatal({"Node " + std::to_string(node) + what, "and it is " + task + "."});
}

int hydrograph_section(int i) {
    return section_of(HY_KIRO::store().HY_NODE(i), "a hydrograph output location");
}

// Solver vectors take one entry per computation section, labels and extremes one per model
// section. The extremes pass indexes the latter by computation section, so nxs must not exceed nxm
// once extremes are taken.
void MD_CCOMP_INIT_NCS(int nxm, int nxs, int nsa) {
    auto& m = store();
    m.NXM = std::max(nxm, 0);
    m.NXS = std::max(nxs, 0);
    const Real zero = 0;
    for (auto* v : {&m.Z_N, &m.DZ, &m.Q_N, &m.DQ, &m.DZ_CORR, &m.DQ_CORR, &m.DZ_CORR_MIN,
                    &m.DQ_CORR_MIN, &m.DZ_MIN, &m.DQ_MIN, &m.DZ_MIN_PREV, &m.DQ_MIN_PREV,
                    &m.DZ_CORR_MIN_PREV, &m.DQ_CORR_MIN_PREV})
        allocate(*v, m.NXS, zero, "of a cross section");
    allocate(m.XS_ROW, m.NXS, 0, "XS_ROW");
    // The element type is deduced from the array and the value alike, so the zero must be an
    // 8-byte real.
    allocate(m.Z_N8, m.NXS, R8(0), "Z_N8");
    allocate(m.label, m.NXM, Text<42>(), "of section labels");
    allocate(m.station_label, m.NXM, Text<8>(), "of section stations");
    for (auto* v : {&m.DXE, &m.V_AVERAGE, &m.INV_NODE})
        allocate(*v, m.NXM, zero, "of a model cross section");
    for (auto* v : {&m.Z_MAX, &m.Q_AT_Z_MAX, &m.T_Z_MAX, &m.Q_MAX, &m.Z_AT_Q_MAX, &m.T_Q_MAX,
                    &m.Q_AT_Z_MIN, &m.T_Z_MIN, &m.Z_AT_Q_MIN, &m.T_Q_MIN, &m.V_MAX})
        allocate(*v, m.NXM, EXTREME_LOW, "of running extremes");
    // Only the minima themselves start high; the flow and time that go with them start low with
    // the rest.
    allocate(m.Z_MIN, m.NXM, EXTREME_HIGH, "Z_MIN");
    allocate(m.Q_MIN, m.NXM, EXTREME_HIGH, "Q_MIN");
    allocate(m.SA_Z_MAX, std::max(nsa, 0), EXTREME_LOW, "of storage-area extremes");
}

// Puts back the section extremes and the values kept beside them that a pass takes; V_MAX and
// SA_Z_MAX are not touched.
void MD_CCOMP_CLEAR_EXTREMES() {
    auto& m = store();
    for (auto* v : {&m.Z_MAX, &m.Q_AT_Z_MAX, &m.T_Z_MAX, &m.Q_MAX, &m.Z_AT_Q_MAX, &m.T_Q_MAX,
                    &m.Q_AT_Z_MIN, &m.T_Z_MIN, &m.Z_AT_Q_MIN, &m.T_Q_MIN})
        std::fill(v->begin(), v->end(), EXTREME_LOW);
    std::fill(m.Z_MIN.begin(), m.Z_MIN.end(), EXTREME_HIGH);
    std::fill(m.Q_MIN.begin(), m.Q_MIN.end(), EXTREME_HIGH);
}

namespace {
// The running extremes of the sections as plain arrays, for a pass that takes them section
// by section (stores checked for the sections when made).
struct ExtremesView {
    Real *z_max, *q_at_z_max, *t_z_max, *q_max, *z_at_q_max, *t_q_max;
    Real *z_min, *q_at_z_min, *t_z_min, *q_min, *z_at_q_min, *t_q_min;
    ExtremesView(MOD_CCOMP::Store& m, int sections) {
        check_extent(sections, m.Z_MAX, m.Q_AT_Z_MAX, m.T_Z_MAX, m.Q_MAX, m.Z_AT_Q_MAX,
                     m.T_Q_MAX, m.Z_MIN, m.Q_AT_Z_MIN, m.T_Z_MIN, m.Q_MIN, m.Z_AT_Q_MIN,
                     m.T_Q_MIN);
        z_max = m.Z_MAX.data(), q_at_z_max = m.Q_AT_Z_MAX.data(), t_z_max = m.T_Z_MAX.data();
        q_max = m.Q_MAX.data(), z_at_q_max = m.Z_AT_Q_MAX.data(), t_q_max = m.T_Q_MAX.data();
        z_min = m.Z_MIN.data(), q_at_z_min = m.Q_AT_Z_MIN.data(), t_z_min = m.T_Z_MIN.data();
        q_min = m.Q_MIN.data(), z_at_q_min = m.Z_AT_Q_MIN.data(), t_q_min = m.T_Q_MIN.data();
    }
    // Section i's stage Z and flow Q at time t; values at or above 1e20 (stage) or 1e30 (flow),
    // or not numbers, are not taken.
    void take(int i, Real Z, Real Q, Real t) const {
        const long k = i - 1;
        const bool z_ok = Z < static_cast<Real>(1e20) && !std::isnan(Z);
        const bool q_ok = Q < static_cast<Real>(1e30) && !std::isnan(Q);
        // The four tests are independent: a first stage of 102.5 becomes both maximum and minimum,
        // a following 101.9 only the minimum. An equal value changes nothing, so the earliest time
        // is kept.
        if (z_ok && Z > z_max[k]) {
            z_max[k] = Z;
            q_at_z_max[k] = Q;
            t_z_max[k] = t;
        }
        if (q_ok && Q > q_max[k]) {
            q_max[k] = Q;
            z_at_q_max[k] = Z;
            t_q_max[k] = t;
        }
        if (z_ok && Z < z_min[k]) {
            z_min[k] = Z;
            q_at_z_min[k] = Q;
            t_z_min[k] = t;
        }
        if (q_ok && Q < q_min[k]) {
            q_min[k] = Q;
            z_at_q_min[k] = Z;
            t_q_min[k] = t;
        }
    }
};

} // namespace

void MD_CCOMP_TAKE_EXTREMES(Real t) {
    auto& m = store();
    check_extent(m.NXS, m.Z_N, m.Q_N);
    const ExtremesView v(m, m.NXS);
    for (int i = 1; i <= m.NXS; ++i) v.take(i, m.Z_N.data()[i - 1], m.Q_N.data()[i - 1], t);
}

namespace {
// The rows' right parts follow the index arrays: sizing one of them again drops them, and the
// next reduction works them out afresh.
void forget_right_parts(MOD_CCOMP::Store& m) {
    m.RIGHT_START.clear();
    m.REDUCE_START.clear();
}
} // namespace

void MD_CCOMP_INIT_NROW(int n) {
    auto& m = store();
    forget_right_parts(m);
    m.N = std::max(n, 0);
    for (auto* v : {&m.LEFT_WIDTH, &m.COLUMN_HEIGHT, &m.RIGHT_EXTENT, &m.DIAG, &m.ROW_LIST})
        allocate(*v, m.N, 0, "of the matrix rows");
}

void MD_CCOMP_INIT_NCIDX(int nls) {
    auto& m = store();
    forget_right_parts(m);
    m.NLS = std::max(nls, 0);
    allocate(m.LIST_START, m.NLS, 0, "LIST_START");
}

void MD_CCOMP_INIT_NCSP(int nlc) {
    auto& m = store();
    forget_right_parts(m);
    m.NLC = std::max(nlc, 0);
    allocate(m.LIST_COLUMN, m.NLC, 0, "LIST_COLUMN");
}

void MD_CCOMP_INIT_NSA(int nsa) {
    auto& m = store();
    m.NSA = std::max(nsa, 0);
    allocate(m.SA_ROW, m.NSA, 0, "SA_ROW");
    for (auto* v : {&m.SA_DZ, &m.SA_DZ_CORR, &m.SA_DZ_CORR_MIN, &m.SA_DZ_MIN})
        allocate(*v, m.NSA, Real(0), "of a storage area");
}

void MD_CCOMP_INIT_B(int n) {
    auto& m = store();
    allocate(m.RHS, n, Real(0), "RHS");
    allocate(m.SOLUTION, n, Real(0), "SOLUTION");
}

// The prepared entries hold positions in SKY, so sizing it again drops them with the old values.
void MD_CCOMP_INIT_NSKY(int nsky) {
    auto& m = store();
    forget_right_parts(m);
    m.NSKY = std::max(nsky, 0);
    allocate(m.SKY, m.NSKY, Real(0), "SKY");
}

void MD_DQ_ERROR_FIX_INIT(int n) {
    allocate(store().DQ_ERROR, n, Real(0), "DQ_ERROR");
}
