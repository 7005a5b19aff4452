/*
 * Keeps the coefficient charts and simplified tables the run supplies and reads values from them
 * by bilinear interpolation. The set functions check a grid's shape and place it in one shared
 * module store, the get functions hand out references into that store, and available tells whether
 * a whole family is complete. The two readers, co_chart and GRIDPT, work on the grid passed to
 * them.
 */
#include "bridge/contracted_charts.hpp"

#include "runtime/module_store.hpp"
#include "runtime/span1.hpp"
#include "shell/interpolation.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

struct Store {
    std::array<CoGrid, static_cast<std::size_t>(CoChart::COUNT)> charts{};
    std::array<CoGrid, static_cast<std::size_t>(CoTable::COUNT)> tables{};
};

// The charts the run was given: a registered module store.
rt::ModuleStore<Store> charts_given;

Store& store() {
    return charts_given;
}

bool ascending(const std::vector<Real>& v) {
    return std::is_sorted(v.begin(), v.end());
}

// A grid whose axes are not ascending or whose values do not fill it is not given.
CoGrid checked(CoGrid g) {
    // A rejected grid is replaced by an empty one, so given() turns false and available() fails
    // for its whole family. Equal neighbours on an axis pass the check.
    if (!ascending(g.x) || !ascending(g.y) || g.z.size() != g.x.size() * g.y.size()) return {};
    return g;
}

} // namespace

namespace CO_CHARTS {
void set(CoChart id, CoGrid grid) {
    store().charts[static_cast<std::size_t>(id)] = checked(std::move(grid));
}
void set(CoTable id, CoGrid grid) {
    store().tables[static_cast<std::size_t>(id)] = checked(std::move(grid));
}
const CoGrid& get(CoChart id) {
    return store().charts[static_cast<std::size_t>(id)];
}
const CoGrid& get(CoTable id) {
    return store().tables[static_cast<std::size_t>(id)];
}
bool available(bool simplified) {
    if (simplified)
        return std::all_of(store().tables.begin(), store().tables.end(),
                           [](const CoGrid& g) { return g.given(); });
    return std::all_of(store().charts.begin(), store().charts.end(),
                       [](const CoGrid& g) { return g.given(); });
}
} // namespace CO_CHARTS

Real co_chart(const CoGrid& g, Real x, Real y, bool& outside) {
    outside = false;
    if (!g.given()) return 1;
    const I4 nx = static_cast<I4>(g.x.size()), ny = static_cast<I4>(g.y.size());
    // A single row has no y range to leave, so y is not tested there.
    if (x < g.x.front() || x > g.x.back() || (ny > 1 && (y < g.y.front() || y > g.y.back())))
        outside = true;
    Real out = 0;
    ARAY_2D_INT(Span1<const Real>(g.z.data()), Span1<const Real>(g.x.data()),
                Span1<const Real>(g.y.data()), nx, ny, x, y, out);
    return out;
}

Real GRIDPT(const CoGrid& g, Real x, Real y) {
    if (!g.given()) return 1;
    const std::size_t nx = g.x.size(), ny = g.y.size();
    // The cell: bracketed by the first axis value above the argument, limited to the grid.
    auto cell = [](const std::vector<Real>& a, Real v, std::size_t& k, Real& t) {
        const std::size_t n = a.size();
        if (n < 2) {
            k = 0;
            t = 0;
            return;
        }
        // On the axis 0, 10, 20 the argument 10 gives hi = 2, so its cell starts at 10 with t = 0;
        // 25 is held in the last cell with t = 1.
        std::size_t hi = std::upper_bound(a.begin(), a.end(), v) - a.begin();
        hi = std::clamp<std::size_t>(hi, 1, n - 1);
        k = hi - 1;
        const Real w = a[hi] - a[k];
        // Repeated axis values can give a zero-width cell, and the test keeps that from dividing
        // by zero.
        t = w > 0 ? std::clamp((v - a[k]) / w, Real(0), Real(1)) : Real(0);
    };
    std::size_t i = 0, j = 0;
    Real tx = 0, ty = 0;
    cell(g.x, x, i, tx);
    cell(g.y, y, j, ty);
    auto z = [&](std::size_t a, std::size_t b) { return g.z[a + nx * b]; };
    // With one column or row the neighbour is the cell itself, so no index runs past the grid.
    const std::size_t i2 = nx > 1 ? i + 1 : i, j2 = ny > 1 ? j + 1 : j;
    const Real lower = z(i, j) + tx * (z(i2, j) - z(i, j));
    const Real upper = z(i, j2) + tx * (z(i2, j2) - z(i, j2));
    return lower + ty * (upper - lower);
}
