#include "unsteady/solver/skyline.hpp"

#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "unsteady/solver/solver_state.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

using MOD_CCOMP::store;

namespace {

constexpr Real TINY_MULTIPLIER = static_cast<Real>(1e-30);
constexpr int FULL_REPORTS = 5;
constexpr int LAST_REPORT = 100;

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

void unrealistic_value_check(Real value, int i) {
    if (sky_realistic(value)) return;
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
    if (!sky_realistic(value)) unrealistic_value_check(value, i);
}

void sky_put_four_checked(int d, int i, Real c1, Real c2, Real c3, Real c4) {
    Real* const sky = store().SKY.data();
    const Real c[4] = {c1, c2, c3, c4};
    for (int q = 0; q < 4; ++q) {
        const int j = i + d + q;
        const long p = sky_position(i, j);
        if (p == 0) {
            SKYPUT(c[q], i, j); // stops the run naming the entry
            continue;
        }
        sky[p - 1] = c[q];
        if (!sky_realistic(c[q])) unrealistic_value_check(c[q], i);
    }
}

void SKYCPT(int i, Real c1, Real c2, Real c3, Real c4) {
    sky_put_four<-1>(i, c1, c2, c3, c4);
}

void SKYMPT(int i, Real c1, Real c2, Real c3, Real c4) {
    sky_put_four<-2>(i, c1, c2, c3, c4);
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
    std::fill_n(sky.data(), std::clamp<long>(nsky, 0, sky.size()), Real(0));
    std::fill_n(rhs.data(), std::clamp<long>(n, 0, rhs.size()), Real(0));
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

// Row i's entries right of its diagonal, as the reduction and the back substitution visit them:
// the columns of its band (up to RIGHT_EXTENT, within the system), then its listed columns, each
// with its position in SKY (0 for a structural zero). They are worked out once from the index
// arrays, so that the two passes, which run every iteration, read a row's places instead of
// working out each entry's.
void build_right_parts(MOD_CCOMP::Store& m) {
    const int n = m.N;
    m.RIGHT_START.assign(n + 1, 0);
    m.RIGHT_LISTED.assign(n, 0);
    std::vector<MOD_CCOMP::RightEntry> parts;
    for (int i = 1; i <= n; ++i) {
        m.RIGHT_START(i) = static_cast<std::int32_t>(parts.size()) + 1;
        for (int j = i + 1; j <= std::min<long>(n, long(i) + m.RIGHT_EXTENT(i)); ++j)
            parts.push_back({j, static_cast<std::int32_t>(sky_position(i, j))});
        m.RIGHT_LISTED(i) = static_cast<std::int32_t>(parts.size()) + 1;
        for_listed(i, [&](int c) {
            if (c >= 1 && c <= n)
                parts.push_back({c, static_cast<std::int32_t>(sky_position(i, c))});
        });
    }
    m.RIGHT_START(n + 1) = static_cast<std::int32_t>(parts.size()) + 1;
    m.RIGHT_PART.assign(static_cast<long>(parts.size()), MOD_CCOMP::RightEntry{});
    std::copy(parts.begin(), parts.end(), m.RIGHT_PART.data());
}

// The reduction's steps for rows up to `last`: for every row i and every k in its left width,
// the position of (i, k) and, for every entry (k, j) of row k right of its diagonal that lies in
// the profile (columns of the band up to `last`, then the listed ones), the positions of (k, j)
// and (i, j). Entry (i, j) lies in the profile too: left of the diagonal, at DIAG(i) + (i - j)
// (i - j < i - k <= LEFT_WIDTH(i)); right of it in column j, whose entries above the diagonal
// are contiguous, i - k places after (k, j).
void build_reduction(MOD_CCOMP::Store& m, int last) {
    if (m.RIGHT_START.size() != long(m.N) + 1) build_right_parts(m);
    const int n = m.N;
    std::vector<MOD_CCOMP::ReducePivot> pivots;
    std::vector<MOD_CCOMP::ReduceUpdate> updates;
    m.REDUCE_START.assign(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        m.REDUCE_START(i) = static_cast<std::int32_t>(pivots.size()) + 1;
        const std::int32_t diag_i = m.DIAG(i);
        for (int k = i - m.LEFT_WIDTH(i); k <= i - 1; ++k) {
            MOD_CCOMP::ReducePivot p;
            p.k = k;
            p.place = diag_i + (i - k);
            p.first = static_cast<std::int32_t>(updates.size()) + 1;
            auto add = [&](const MOD_CCOMP::RightEntry& e) {
                if (e.place == 0) return; // a structural zero of row k changes nothing
                const std::int32_t to = e.column < i ? diag_i + (i - e.column) : e.place + (i - k);
                updates.push_back({e.place, to});
            };
            for (int q = m.RIGHT_START(k); q < m.RIGHT_LISTED(k) && m.RIGHT_PART(q).column <= last;
                 ++q)
                add(m.RIGHT_PART(q));
            for (int q = m.RIGHT_LISTED(k); q < m.RIGHT_START(k + 1); ++q) add(m.RIGHT_PART(q));
            p.end = static_cast<std::int32_t>(updates.size()) + 1;
            pivots.push_back(p);
        }
    }
    m.REDUCE_START(n + 1) = static_cast<std::int32_t>(pivots.size()) + 1;
    m.REDUCE_PIVOT.assign(static_cast<long>(pivots.size()), MOD_CCOMP::ReducePivot{});
    std::copy(pivots.begin(), pivots.end(), m.REDUCE_PIVOT.data());
    m.REDUCE_UPDATE.assign(static_cast<long>(updates.size()), MOD_CCOMP::ReduceUpdate{});
    std::copy(updates.begin(), updates.end(), m.REDUCE_UPDATE.data());
    m.reduce_last = last;
}

} // namespace

void SKYRED(int first, int last) {
    auto& m = store();
    SET_NAME("During Matrix Reduction");
    if (m.REDUCE_START.size() != long(m.N) + 1 || m.reduce_last != last) build_reduction(m, last);
    Real* const sky = m.SKY.data();
    Real* const rhs = m.RHS.data();
    const std::int32_t* const diag = m.DIAG.data();
    const std::int32_t* const start = m.REDUCE_START.data();
    const MOD_CCOMP::ReducePivot* const pivot = m.REDUCE_PIVOT.data();
    const MOD_CCOMP::ReduceUpdate* const update = m.REDUCE_UPDATE.data();
    // Reports of unrealistic values are written in the first iteration of a run that has not
    // failed. They name the row's place, so that of the values a row takes only its first
    // unrealistic one can be reported (a later one at the same place is not): the row's values
    // are checked as they are stored and that one is reported when the row is done.
    const bool report = MOD_DEBUG::store().iteration == 0 && !UN_SOLVER::flags().run_failed;
    // Rows, columns and positions count from 1, the plain arrays from 0: row i's entry is at
    // [i - 1], position p's at [p - 1].
    for (int i = std::max(first, 1); i <= last; ++i) {
        bool unrealistic = false;
        Real first_unrealistic = 0;
        const MOD_CCOMP::ReducePivot* const pivots_end = pivot + (start[i] - 1);
        for (const MOD_CCOMP::ReducePivot* p = pivot + (start[i - 1] - 1); p != pivots_end; ++p) {
            const Real g = sky[p->place - 1];
            if (g == 0) continue;
            const Real f = g / sky[diag[p->k - 1] - 1];
            // A multiplier this small changes nothing that matters; skipping the update keeps
            // row i's coefficients instead of wiping its band.
            if (std::fabs(f) < TINY_MULTIPLIER) continue;
            const MOD_CCOMP::ReduceUpdate* const updates_end = update + (p->end - 1);
            for (const MOD_CCOMP::ReduceUpdate* u = update + (p->first - 1); u != updates_end;
                 ++u) {
                const Real b = sky[u->from - 1];
                if (b == 0) continue;
                Real& a = sky[u->to - 1];
                a = a - f * b;
                if (!sky_realistic(a) && !unrealistic) {
                    unrealistic = true;
                    first_unrealistic = a;
                }
            }
            rhs[i - 1] -= f * rhs[p->k - 1];
        }
        if (unrealistic && report) unrealistic_value_check(first_unrealistic, i);
    }
    SET_NAME("");
}

void SKYSOL(int n) {
    auto& m = store();
    if (m.RIGHT_START.size() != long(m.N) + 1) build_right_parts(m);
    const Real* const sky = m.SKY.data();
    const std::int32_t* const diag = m.DIAG.data();
    const std::int32_t* const right_start = m.RIGHT_START.data();
    const std::int32_t* const right_listed = m.RIGHT_LISTED.data();
    const MOD_CCOMP::RightEntry* const part = m.RIGHT_PART.data();
    const Real* const rhs = m.RHS.data();
    Real* const solution = m.SOLUTION.data();
    // A structural zero of a row's band still takes its (zero) product, as it always has.
    auto value = [&](const MOD_CCOMP::RightEntry& e) { return e.place > 0 ? sky[e.place - 1] : 0; };
    // The solutions of the two rows below row i, kept at hand: a band's first columns are
    // mostly those, and each row's solution waits on them.
    Real below1 = 0, below2 = 0;
    // Rows count from 1, the plain arrays from 0: row i's right-hand side is rhs[i - 1].
    for (int i = n; i >= 1; --i) {
        Real a = rhs[i - 1];
        const MOD_CCOMP::RightEntry* const listed = part + (right_listed[i - 1] - 1);
        for (const MOD_CCOMP::RightEntry* e = part + (right_start[i - 1] - 1);
             e != listed && e->column <= n; ++e) {
            Real x;
            if (e->column == i + 1)
                x = below1;
            else if (e->column == i + 2)
                x = below2;
            else
                x = solution[e->column - 1];
            a -= value(*e) * x;
        }
        for (const MOD_CCOMP::RightEntry* e = listed; e != part + (right_start[i] - 1); ++e)
            if (e->column <= n) a -= value(*e) * solution[e->column - 1];
        const Real x = a / sky[diag[i - 1] - 1];
        solution[i - 1] = x;
        below2 = below1;
        below1 = x;
    }
}
