/*
 * Locates values in ascending tables, interpolates between the points, and combines up to three
 * corrections into one multiplier for a class load. The reach-level entry returns 1 when the reach
 * does not ask for the correction; otherwise it passes the reach's switches on to the calculation,
 * which clamps its inputs, brackets the depth once and reads both charts with that bracket. Search
 * positions are kept in SED_WORK between calls and only shorten the next search. The charts sit in
 * a module store that a caller fills through the accessor, before any correction that reads them;
 * a missing chart ends in a fatal message.
 */
#include "sediment/sediment_tables.hpp"

#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Axes of the Colby charts: depths in feet, concentrations in ppm, temperatures in deg F, and
// the size factor against the median diameter.
constexpr int N_DEPTH = 28, N_CONC = 19, N_TEMP = 8, N_SIZE = 14;
constexpr std::array<Real, N_DEPTH> DEPTHS = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                              2,   3,   4,   5,   6,   7,   8,   9,   10,  20,
                                              30,  40,  50,  60,  70,  80,  90,  100};
constexpr std::array<Real, N_TEMP> TEMPERATURES = {32, 40, 50, 60, 70, 80, 90, 100};
constexpr std::array<Real, N_SIZE> SIZE_AXIS = {0.1, 0.11, 0.135, 0.155, 0.2, 0.3, 0.36,
                                                0.4, 0.5,  0.6,   0.7,   0.8, 0.9, 1.0};
constexpr std::array<Real, N_SIZE> SIZE_FACTOR = {0.6,  0.68, 0.82, 0.9,  1.0,  1.0,  0.9,
                                                  0.83, 0.61, 0.4,  0.25, 0.16, 0.09, 0.051};
// The 19 columns run 10000, 20000 and so on to 190000, so CONC_MAX must stay equal to CONC_FIRST +
// 18 * CONC_STEP.
constexpr Real CONC_FIRST = 10000, CONC_STEP = 10000, CONC_MAX = 190000;

rt::ModuleStore<ColbyCharts> g_charts;

Real conc_axis(int j) {
    return CONC_FIRST + CONC_STEP * Real(j - 1);
}

// Bilinear value of a chart at (depth, second axis), the depth bracket starting at `i`.
template <class Chart>
Real chart_value(const Chart& chart, int i, Real depth, Real second, int n2, Real (*axis2)(int)) {
    // Stopping at n2 - 1 keeps j + 1 on the axis. A concentration of 25000 passes 20000 but not
    // 30000, so j = 2 and the bracket is 20000 to 30000.
    int j = 1;
    while (j < n2 - 1 && second > axis2(j + 1)) ++j;
    // At the last depth both rows are row 28. The two depths are then equal, and the interpolation
    // returns the mean of two identical values, which is the chart value itself.
    const int i2 = std::min(i + 1, N_DEPTH);
    Real f = 0;
    SEDLIBDOUBLEINTERPOLATE(DEPTHS[std::size_t(i - 1)], DEPTHS[std::size_t(i2 - 1)], depth,
                            axis2(j), axis2(j + 1), second, chart(i, j), chart(i, j + 1),
                            chart(i2, j), chart(i2, j + 1), f);
    return f;
}
Real temp_axis(int j) {
    return TEMPERATURES[std::size_t(j - 1)];
}

[[noreturn]] void chart_missing(const char* what) {
    mwr_fatal({std::string(" The Colby correction for ") + what + " is asked for,",
               " but no correction chart is available for it"});
}

} // namespace

ColbyCharts& colby_charts() {
    return g_charts;
}

void SEDLIBFINDCOUNT(Span1<const Real> table, int n, Real x, int& index, bool& exact) {
    exact = false;
    if (n <= 0) {
        index = 1;
        return;
    }
    // A value that is not a number lies nowhere in the table.
    if (!(x == x)) {
        // Every comparison with such a value is false, so the searches below could not place it.
        index = n + 1;
        return;
    }
    auto first_of_run = [&](int i) {
        while (i > 1 && table(i - 1) == table(i)) --i;
        return i;
    };
    if (n < 7) {
        int i = index;
        // A hint is kept only when x lies above its entry. Otherwise the scan restarts at 1, so
        // that it stops on the first of several equal entries.
        if (i < 1 || i > n || x <= table(i)) i = 1;
        while (i <= n && x > table(i)) ++i;
        index = i;
        exact = i <= n && x == table(i);
        return;
    }
    if (x > table(n)) {
        index = n + 1;
        return;
    }
    // With both ends settled here, the bracket loops below need no test for running off the table.
    if (x <= table(1)) {
        index = 1;
        exact = x == table(1);
        return;
    }
    // table(1) < x <= table(n): widen a bracket from the hint in steps of 5, then bisect.
    int h = (index >= 1 && index <= n) ? index : n / 2;
    h = std::clamp(h, 1, n);
    int lo = 1, hi = n;
    // With the 28 depths, x = 2.5 and no usable hint, h = 14 (depth 5) gives the bracket 9 to 14;
    // bisection narrows it to 11 and 12, and index becomes 12.
    if (table(h) < x) {
        lo = h;
        hi = std::min(n, h + 5);
        while (table(hi) < x) {
            lo = hi;
            hi = std::min(n, hi + 5);
        }
    } else {
        hi = h;
        lo = std::max(1, h - 5);
        while (lo > 1 && table(lo) >= x) {
            hi = lo;
            lo = std::max(1, lo - 5);
        }
    }
    // Invariant: table(lo) < x <= table(hi), or lo = 1 with x <= table(1) handled above.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (table(mid) < x)
            lo = mid;
        else
            hi = mid;
    }
    index = first_of_run(hi);
    exact = x == table(index);
}

// Equal abscissas would divide by zero, hence the mean. Otherwise the line is measured back from
// the second point: through (2, 10) and (4, 20), x = 3 gives 20 + 1 * 10 / (-2) = 15.
void SEDLIBINTERPOLATE(Real x1, Real x2, Real x, Real y1, Real y2, Real& y) {
    if (x1 == x2)
        y = (y1 + y2) / 2;
    else
        y = y2 + (x2 - x) * (y2 - y1) / (x1 - x2);
}

void SEDLIBDOUBLEINTERPOLATE(Real x1, Real x2, Real x, Real z1, Real z2, Real z, Real f11, Real f12,
                             Real f21, Real f22, Real& f) {
    Real a = 0, b = 0;
    SEDLIBINTERPOLATE(x1, x2, x, f11, f21, a);
    SEDLIBINTERPOLATE(x1, x2, x, f12, f22, b);
    SEDLIBINTERPOLATE(z1, z2, z, a, b, f);
}

void SEDLIBARRAYINTERPOLATE(Span1<const Real> xs, Span1<const Real> ys, int n, Real x, int& index,
                            Real& y) {
    if (n <= 0) {
        y = UNSET;
        return;
    }
    if (n == 1) {
        y = ys(1);
        return;
    }
    bool exact = false;
    SEDLIBFINDCOUNT(xs, n, x, index, exact);
    if (exact) {
        y = ys(index);
        return;
    }
    // Clamping to 2..n always leaves a full segment, so an x outside the table continues the first
    // or last one. For the size factor at 0.55, the points 0.5 and 0.6 give (0.61 + 0.4) / 2 =
    // 0.505.
    const int j = std::min(n, std::max(2, index));
    SEDLIBINTERPOLATE(xs(j - 1), xs(j), x, ys(j - 1), ys(j), y);
}

void SEDLIBCOLBYCORRECTION(Real d50, Real fine, Real depth, Real temperature, bool conc_switch,
                           bool temp_switch, bool size_switch, Real& factor) {
    SedWork& w = SED_WORK;
    depth = std::clamp(depth, Real(0.1), Real(100));
    fine = std::min(fine, CONC_MAX);
    temperature = std::clamp(temperature, Real(32), Real(100));
    d50 = std::clamp(d50, Real(0.1), Real(1.0));
    Real k1 = 1, k2 = 1, k3 = 1;
    bool exact = false;
    int i = w.colby_hint;
    SEDLIBFINDCOUNT(Span1<const Real>(DEPTHS.data(), N_DEPTH), N_DEPTH, depth, i, exact);
    w.colby_hint = i;
    // The search returns the upper end of the bracket unless it hits a point exactly. Depth 2.5
    // gives i = 12 and lower = 11, the row for depth 2.
    const int lower = exact ? i : std::max(1, i - 1);
    // At or below the first chart column the chart is not consulted and k2 stays 1.
    if (conc_switch && fine > CONC_FIRST) {
        if (!g_charts.concentration_given) chart_missing("fine-sediment concentration");
        k2 = chart_value(g_charts.concentration, lower, depth, fine, N_CONC, conc_axis);
    }
    if (temp_switch) {
        if (!g_charts.temperature_given) chart_missing("water temperature");
        k1 = chart_value(g_charts.temperature, lower, depth, temperature, N_TEMP, temp_axis);
    }
    if (size_switch)
        SEDLIBARRAYINTERPOLATE(Span1<const Real>(SIZE_AXIS.data(), N_SIZE),
                               Span1<const Real>(SIZE_FACTOR.data(), N_SIZE), N_SIZE, d50,
                               w.size_hint, k3);
    // The size factor scales only the departure from 1, so on its own it changes nothing. With k1
    // = 1.2, k2 = 1.5 and k3 = 0.61 the factor is 0.8 * 0.61 + 1 = 1.488.
    factor = (k1 * k2 - 1) * k3 + 1;
}

void SED_COLBY_COR(const SedReachRecord& reach, const SedGradation& grad, int column, Real depth,
                   Real& factor) {
    if (!reach.colby) {
        factor = 1;
        return;
    }
    // The order of the reach's three switches matters: concentration, temperature, size.
    SEDLIBCOLBYCORRECTION(grad.d(SED_DIAM::D50, column), grad.fine, depth, Real(reach.temperature),
                          bool(reach.colby_factor(1)), bool(reach.colby_factor(2)),
                          bool(reach.colby_factor(3)), factor);
}
