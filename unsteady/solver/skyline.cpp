#include "unsteady/solver/skyline.hpp"

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

rt::ModuleStore<MOD_CCOMP::Store> MOD_CCOMP::store;

using MOD_CCOMP::store;

namespace {

constexpr Real EXTREME_LOW = static_cast<Real>(-1e20);
constexpr Real EXTREME_HIGH = static_cast<Real>(1e20);
// Values at or above these (or not numbers) are not taken as extremes.
constexpr Real STAGE_EXTREME = static_cast<Real>(1e20);
constexpr Real FLOW_EXTREME = static_cast<Real>(1e30);
constexpr Real UNREALISTIC = static_cast<Real>(1e15);
constexpr Real TINY_MULTIPLIER = static_cast<Real>(1e-30);
constexpr int FULL_REPORTS = 5;
constexpr int LAST_REPORT = 100;

template <class T> void allocate(Vec1<T>& v, int n, const T& value, const char* what) {
    try {
        v.assign(std::max(n, 0), value);
    } catch (const std::bad_alloc&) {
        mwr_fatal({"Unable to allocate the unsteady solver's array " + std::string(what),
                   "of " + std::to_string(n) + " entries"});
    }
}

// The section whose rows include row i (its flow row r - 1 or its stage row r).
int section_of_row(int i) {
    const auto& m = store();
    for (int k = 1; k <= m.XS_ROW.size(); ++k)
        if (m.XS_ROW(k) == i || m.XS_ROW(k) - 1 == i) return k;
    return 0;
}

std::string row_location(int i) {
    const std::string given = solver_location();
    if (!Text<80>(given).blank()) return given;
    return Text<80>(section_location(section_of_row(i))).str();
}

inline bool realistic(Real value) {
    return !std::isnan(value) && std::fabs(value) <= UNREALISTIC;
}

void unrealistic_value_check(Real value, int i) {
    if (realistic(value)) return;
    if (MOD_DEBUG::store().iteration != 0 || UN_SOLVER::flags().run_failed) return;
    auto& m = store();
    const std::string location = row_location(i);
    if (Text<80>(location) == m.last_report_location && m.report_count > 0) return;
    ++m.report_count;
    m.last_report_location = location;
    const std::string v = rt::list_text(value);
    if (m.report_count <= FULL_REPORTS) {
        const Text<64>& step = MOD_DEBUG::store().step_name;
        if (step.trimmed().size() > 1) un_message(step.str());
        un_message("During the initial iteration (ITER = 0) of the Solution Solver");
        un_message("an unrealistic value " + v);
        un_message("was encountered associated with");
        un_message(location);
        un_message(" ");
    } else if (m.report_count < LAST_REPORT) {
        un_message("Unrealistic value " + v + " at " + location);
    } else if (m.report_count == LAST_REPORT) {
        un_message("More than one hundred unrealistic values in the Solver");
    }
}

// The columns of row k's list.
template <class F> void for_listed(int k, F f) {
    const auto& m = store();
    const int l = m.ROW_LIST(k);
    if (l < 1 || l >= m.LIST_START.size()) return;
    for (int q = m.LIST_START(l); q <= m.LIST_START(l + 1) - 1; ++q) f(m.LIST_COLUMN(q));
}

} // namespace

std::string section_location(int k) {
    const auto& m = store();
    std::string text = "Cross Section ";
    if (k >= 1 && k <= m.label.size()) {
        // the label holds river (16), reach (16) and station (8) separated by single blanks
        const std::string_view l = m.label(k).view();
        text += std::string(l.substr(0, 16)) + std::string(l.substr(17, 16)) +
                std::string(l.substr(34, 8));
    }
    return text;
}

void MD_CCOMP_INIT_NCS(int nxm, int nxs, int nsa) {
    auto& m = store();
    m.NXM = std::max(nxm, 0);
    m.NXS = std::max(nxs, 0);
    const Real zero = 0;
    for (auto* v : {&m.Z_N, &m.DZ, &m.Q_N, &m.DQ, &m.total_top_width, &m.DZ_CORR, &m.DQ_CORR,
                    &m.DZ_CORR_MIN, &m.DQ_CORR_MIN, &m.DZ_MIN, &m.DQ_MIN, &m.DZ_MIN_PREV,
                    &m.DQ_MIN_PREV, &m.DZ_CORR_MIN_PREV, &m.DQ_CORR_MIN_PREV, &m.Z_PREV, &m.Q_PREV})
        allocate(*v, m.NXS, zero, "of a cross section");
    allocate(m.XS_ROW, m.NXS, 0, "XS_ROW");
    allocate(m.Z_N8, m.NXS, R8(0), "Z_N8");
    allocate(m.label, m.NXM, Text<42>(), "of section labels");
    allocate(m.station_label, m.NXM, Text<8>(), "of section stations");
    for (auto* v : {&m.DXE, &m.V_CHANNEL, &m.V_OVERBANK, &m.V_AVERAGE, &m.INV_NODE})
        allocate(*v, m.NXM, zero, "of a model cross section");
    for (auto* v : {&m.Z_MAX, &m.Q_AT_Z_MAX, &m.T_Z_MAX, &m.Q_MAX, &m.Z_AT_Q_MAX, &m.T_Q_MAX,
                    &m.Q_AT_Z_MIN, &m.T_Z_MIN, &m.Z_AT_Q_MIN, &m.T_Q_MIN, &m.V_MAX})
        allocate(*v, m.NXM, EXTREME_LOW, "of running extremes");
    allocate(m.Z_MIN, m.NXM, EXTREME_HIGH, "Z_MIN");
    allocate(m.Q_MIN, m.NXM, EXTREME_HIGH, "Q_MIN");
    allocate(m.SA_Z_MAX, std::max(nsa, 0), EXTREME_LOW, "of storage-area extremes");
}

void MD_CCOMP_CLEAR_EXTREMES() {
    auto& m = store();
    for (auto* v : {&m.Z_MAX, &m.Q_AT_Z_MAX, &m.T_Z_MAX, &m.Q_MAX, &m.Z_AT_Q_MAX, &m.T_Q_MAX,
                    &m.Q_AT_Z_MIN, &m.T_Z_MIN, &m.Z_AT_Q_MIN, &m.T_Q_MIN})
        std::fill(v->begin(), v->end(), EXTREME_LOW);
    std::fill(m.Z_MIN.begin(), m.Z_MIN.end(), EXTREME_HIGH);
    std::fill(m.Q_MIN.begin(), m.Q_MIN.end(), EXTREME_HIGH);
}

void MD_CCOMP_TAKE_EXTREMES(Real t) {
    auto& m = store();
    for (int i = 1; i <= m.NXS; ++i) {
        const Real Z = m.Z_N(i), Q = m.Q_N(i);
        const bool z_ok = Z < STAGE_EXTREME && !std::isnan(Z);
        const bool q_ok = Q < FLOW_EXTREME && !std::isnan(Q);
        if (z_ok && Z > m.Z_MAX(i)) {
            m.Z_MAX(i) = Z;
            m.Q_AT_Z_MAX(i) = Q;
            m.T_Z_MAX(i) = t;
        }
        if (q_ok && Q > m.Q_MAX(i)) {
            m.Q_MAX(i) = Q;
            m.Z_AT_Q_MAX(i) = Z;
            m.T_Q_MAX(i) = t;
        }
        if (z_ok && Z < m.Z_MIN(i)) {
            m.Z_MIN(i) = Z;
            m.Q_AT_Z_MIN(i) = Q;
            m.T_Z_MIN(i) = t;
        }
        if (q_ok && Q < m.Q_MIN(i)) {
            m.Q_MIN(i) = Q;
            m.Z_AT_Q_MIN(i) = Z;
            m.T_Q_MIN(i) = t;
        }
    }
}

void MD_CCOMP_INIT_NROW(int n) {
    auto& m = store();
    m.N = std::max(n, 0);
    for (auto* v : {&m.LEFT_WIDTH, &m.COLUMN_HEIGHT, &m.RIGHT_EXTENT, &m.DIAG, &m.ROW_LIST})
        allocate(*v, m.N, 0, "of the matrix rows");
}

void MD_CCOMP_INIT_NCIDX(int nls) {
    auto& m = store();
    m.NLS = std::max(nls, 0);
    allocate(m.LIST_START, m.NLS, 0, "LIST_START");
}

void MD_CCOMP_INIT_NCSP(int nlc) {
    auto& m = store();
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

void MD_CCOMP_INIT_NSKY(int nsky) {
    auto& m = store();
    m.NSKY = std::max(nsky, 0);
    allocate(m.SKY, m.NSKY, Real(0), "SKY");
}

void MD_DQ_ERROR_FIX_INIT(int n) {
    allocate(store().DQ_ERROR, n, Real(0), "DQ_ERROR");
}

long sky_position(int i, int j) {
    const auto& m = store();
    if (i < 1 || j < 1 || i > m.N || j > m.N) return 0;
    // Every assembled coefficient comes through here: the index arrays are read directly, the
    // row and column having been checked against the order of the system.
    if (j >= i)
        return j - i <= m.COLUMN_HEIGHT.data()[j - 1] ? long(m.DIAG.data()[j - 1]) - (j - i) : 0;
    return i - j <= m.LEFT_WIDTH.data()[i - 1] ? long(m.DIAG.data()[i - 1]) + (i - j) : 0;
}

Real SKYGET(int i, int j) {
    const long p = sky_position(i, j);
    return p > 0 ? store().SKY.data()[p - 1] : Real(0);
}

void SKYPUT(Real value, int i, int j) {
    const long p = sky_position(i, j);
    if (p == 0)
        mwr_fatal({"The unsteady network matrix has no place for row " + std::to_string(i) +
                       ", column " + std::to_string(j),
                   "The property-table file does not belong to this model: run the geometry",
                   "preprocessor again"});
    store().SKY.data()[p - 1] = value; // a position lies in 1 .. NSKY
    if (!realistic(value)) unrealistic_value_check(value, i);
}

namespace {
// Four coefficients of row i in columns i + d .. i + d + 3, as four SKYPUTs would store them.
void put_four(int i, int d, Real c1, Real c2, Real c3, Real c4) {
    auto& m = store();
    const Real c[4] = {c1, c2, c3, c4};
    Real* sky = m.SKY.data();
    const std::int32_t* diag = m.DIAG.data();
    const std::int32_t* height = m.COLUMN_HEIGHT.data();
    const std::int32_t* left = m.LEFT_WIDTH.data();
    for (int q = 0; q < 4; ++q) {
        const int j = i + d + q;
        long p = 0;
        if (i >= 1 && j >= 1 && i <= m.N && j <= m.N) {
            if (j >= i)
                p = j - i <= height[j - 1] ? long(diag[j - 1]) - (j - i) : 0;
            else
                p = i - j <= left[i - 1] ? long(diag[i - 1]) + (i - j) : 0;
        }
        if (p == 0) {
            SKYPUT(c[q], i, j); // stops the run naming the entry
            continue;
        }
        sky[p - 1] = c[q];
        if (!realistic(c[q])) unrealistic_value_check(c[q], i);
    }
}
} // namespace

void SKYCPT(int i, Real c1, Real c2, Real c3, Real c4) {
    put_four(i, -1, c1, c2, c3, c4);
}

void SKYMPT(int i, Real c1, Real c2, Real c3, Real c4) {
    put_four(i, -2, c1, c2, c3, c4);
}

void SKYCGT(int i, Real& c1, Real& c2, Real& c3, Real& c4) {
    c1 = SKYGET(i, i - 1);
    c2 = SKYGET(i, i);
    c3 = SKYGET(i, i + 1);
    c4 = SKYGET(i, i + 2);
}

void SKYMGT(int i, Real& c1, Real& c2, Real& c3, Real& c4) {
    c1 = SKYGET(i, i - 2);
    c2 = SKYGET(i, i - 1);
    c3 = SKYGET(i, i);
    c4 = SKYGET(i, i + 1);
}

void SKY0(Vec1<Real>& sky, int nsky, Vec1<Real>& rhs, int n) {
    for (int k = 1; k <= std::min<long>(nsky, sky.size()); ++k) sky(k) = 0;
    for (int k = 1; k <= std::min<long>(n, rhs.size()); ++k) rhs(k) = 0;
}

void ADD_ROW(int dest, int src) {
    auto& m = store();
    SET_NAME("ADD_ROW");
    for (int c = src - m.LEFT_WIDTH(src); c <= src + m.RIGHT_EXTENT(src); ++c) {
        const Real a = SKYGET(src, c);
        if (a != 0) SKYPUT(SKYGET(dest, c) + a, dest, c);
    }
    // adding a zero changes nothing, and the destination row need not have room for it
    for_listed(src, [&](int c) {
        const Real a = SKYGET(src, c);
        if (a != 0) SKYPUT(SKYGET(dest, c) + a, dest, c);
    });
    m.RHS(dest) += m.RHS(src);
    SET_NAME("");
}

void GAUSSIAN_ELIMINATION() {
    SKYRED(1, store().N);
    SKYSOL(store().N);
}

namespace {
// The skyline's index arrays and values as plain arrays for the reduction and the back
// substitution, which visit every entry of the profile once per iteration. The accessors take
// the stores' indices (from 1); positions follow sky_position, a position of 0 being a
// structural zero.
struct SkyView {
    int n;
    long n_list_start;
    const std::int32_t *diag_, *left_, *height_, *right_, *row_list_, *list_start_, *list_column_;
    Real *sky_, *rhs_, *solution_;
    explicit SkyView(MOD_CCOMP::Store& m)
        : n(m.N), n_list_start(m.LIST_START.size()), diag_(m.DIAG.data()),
          left_(m.LEFT_WIDTH.data()), height_(m.COLUMN_HEIGHT.data()),
          right_(m.RIGHT_EXTENT.data()), row_list_(m.ROW_LIST.data()),
          list_start_(m.LIST_START.data()), list_column_(m.LIST_COLUMN.data()), sky_(m.SKY.data()),
          rhs_(m.RHS.data()), solution_(m.SOLUTION.data()) {}
    int left(int i) const { return left_[i - 1]; }
    int right(int i) const { return right_[i - 1]; }
    Real& sky(long p) { return sky_[p - 1]; }
    Real& rhs(int i) { return rhs_[i - 1]; }
    Real& solution(int i) { return solution_[i - 1]; }
    long position(int i, int j) const {
        if (i < 1 || j < 1 || i > n || j > n) return 0;
        if (j >= i) return j - i <= height_[j - 1] ? long(diag_[j - 1]) - (j - i) : 0;
        return i - j <= left_[i - 1] ? long(diag_[i - 1]) + (i - j) : 0;
    }
    Real get(int i, int j) const {
        const long p = position(i, j);
        return p > 0 ? sky_[p - 1] : Real(0);
    }
    template <class F> void listed(int k, F f) const {
        const int l = row_list_[k - 1];
        if (l < 1 || l >= n_list_start) return;
        for (int q = list_start_[l - 1]; q <= list_start_[l] - 1; ++q) f(list_column_[q - 1]);
    }
};
} // namespace

void SKYRED(int first, int last) {
    auto& m = store();
    SET_NAME("During Matrix Reduction");
    SkyView v(m);
    // Reports of unrealistic values are written in the first iteration of a run that has not
    // failed; SKYPUT checks every value it stores.
    const bool report = MOD_DEBUG::store().iteration == 0 && !UN_SOLVER::flags().run_failed;
    auto put = [&](int i, int j, Real value) {
        const long p = v.position(i, j);
        if (p == 0) {
            SKYPUT(value, i, j); // stops the run naming the entry
            return;
        }
        v.sky(p) = value;
        if (report && !realistic(value)) unrealistic_value_check(value, i);
    };
    for (int i = first; i <= last; ++i) {
        if (v.left(i) == 0) continue;
        // Entries left of the diagonal of row i, and every diagonal, lie in the profile.
        const long diag_i = v.position(i, i);
        for (int k = i - v.left(i); k <= i - 1; ++k) {
            const Real g = v.sky(diag_i + (i - k));
            if (g == 0) continue;
            const Real f = g / v.sky(v.position(k, k));
            // A multiplier this small changes nothing that matters; skipping the update keeps
            // row i's coefficients instead of wiping its band.
            if (std::fabs(f) < TINY_MULTIPLIER) continue;
            const int band_end = std::min(last, k + v.right(k));
            for (int j = k + 1; j <= band_end; ++j) {
                const Real u = v.get(k, j);
                if (u != 0) put(i, j, v.get(i, j) - f * u);
            }
            v.listed(k, [&](int c) {
                const Real u = v.get(k, c);
                if (u != 0) put(i, c, v.get(i, c) - f * u);
            });
            v.rhs(i) -= f * v.rhs(k);
        }
    }
    SET_NAME("");
}

void SKYSOL(int n) {
    auto& m = store();
    SkyView v(m);
    for (int i = n; i >= 1; --i) {
        Real a = v.rhs(i);
        const int band_end = std::min(n, i + v.right(i));
        for (int j = i + 1; j <= band_end; ++j) a -= v.get(i, j) * v.solution(j);
        v.listed(i, [&](int c) {
            if (c <= n) a -= v.get(i, c) * v.solution(c);
        });
        v.solution(i) = a / v.get(i, i);
    }
}
