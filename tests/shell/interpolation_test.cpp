/*
 * Checks the table lookups against values computed independently: surfaces that are linear in each
 * variable, which interpolation must reproduce up to rounding, and choices listed by hand or found
 * by search. The cases cover one, two and three dimensions, with interpolated and stepped results.
 * They also pin down what happens beyond a table's ends, where some routines extrapolate and
 * others hold the end value. The searches take a starting index, passed in or kept between calls,
 * and the tests vary it to show that it does not alter the answer.
 */
#include "runtime/module_store.hpp"
#include "shell/interpolation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Rounding allowance of the build's real type for values of the size used here (up to a few
// hundred).
constexpr double TOL = sizeof(Real) == 4 ? 2e-3 : 1e-9;

// One generator serves all tests in the process, so the numbers a test draws depend on which tests
// ran before it. To repeat a failure, run the same selection in the same order.
std::mt19937& rng() {
    static std::mt19937 r(99);
    return r;
}
double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng());
}

// A rising axis of n values (with a repeated value now and then) between 0 and about 10.
std::vector<Real> axis(int n, bool repeats = false) {
    // With repeats, x is not advanced after index 1, 4, 7 and so on, so entries 1 and 2 are equal,
    // as are 4 and 5. The first two entries always differ, but the last two are equal when n is a
    // multiple of 3.
    std::vector<Real> a(n);
    double x = uniform(0, 1);
    for (int i = 0; i < n; ++i) {
        a[i] = Real(x);
        if (!(repeats && i % 3 == 1)) x += uniform(0.5, 2.0);
    }
    return a;
}

double clampd(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// z = c0 + c1 x + c2 y + c3 xy (+ the same times w): linear in each variable on its own.
struct Trilinear {
    // The coefficients are drawn on construction, so every trial that makes a new object tests
    // another surface.
    double c[8];
    Trilinear() {
        for (double& v : c) v = uniform(-3, 3);
    }
    double operator()(double x, double y, double w = 0) const {
        return c[0] + c[1] * x + c[2] * y + c[3] * x * y +
               w * (c[4] + c[5] * x + c[6] * y + c[7] * x * y);
    }
    // The slopes leave out the w terms and hold only for w = 0. The slope along x depends on y
    // alone, and the one along y on x alone.
    double dx(double y) const { return c[1] + c[3] * y; }
    double dy(double x) const { return c[2] + c[3] * x; }
};

} // namespace

class Interpolation : public ::testing::Test {
protected:
    // Every test starts from freshly reset modules, so no state set by an earlier test carries
    // over.
    void SetUp() override { rt::reset_all_modules(); }
};

TEST_F(Interpolation, TwoPointLine) {
    Real y = 0;
    INTRPT(2, 2, 100, 3, 5, y);
    EXPECT_EQ(y, 4) << "coincident abscissas give the mean";
    // The line rises by 10 per unit and is continued past both points: 15 gives 150 and -5 gives
    // -50.
    INTRPT(0, 10, 15, 0, 100, y);
    EXPECT_NEAR(y, 150, TOL);
    INTRPT(0, 10, -5, 0, 100, y);
    EXPECT_NEAR(y, -50, TOL);
    INTRPT(4, 2, 3, 8, 4, y);
    EXPECT_NEAR(y, 6, TOL) << "points may come in either order";
}

TEST_F(Interpolation, CellIsExactForBilinearSurfaces) {
    for (int trial = 0; trial < 200; ++trial) {
        const Trilinear f;
        // A width of at least 0.5 keeps these cells from degenerating. The cell without width is
        // tested on its own below.
        const double x1 = uniform(0, 5), x2 = x1 + uniform(0.5, 5);
        const double y1 = uniform(0, 5), y2 = y1 + uniform(0.5, 5);
        // Inside the cell and beyond it (extrapolation).
        const double x = uniform(x1 - 3, x2 + 3), y = uniform(y1 - 3, y2 + 3);
        Real z = 0, zz = 0, dzdx = 0, dzdy = 0;
        // The corner values go in with y changing first: (x1, y1), (x1, y2), (x2, y1), (x2, y2).
        // Swapping the middle two would exchange the roles of the axes.
        D_INTRPT(x1, x2, x, y1, y2, y, f(x1, y1), f(x1, y2), f(x2, y1), f(x2, y2), z);
        EXPECT_NEAR(z, f(x, y), TOL);
        D_INTRPT_DZ(x1, x2, x, y1, y2, y, f(x1, y1), f(x1, y2), f(x2, y1), f(x2, y2), zz, dzdx,
                    dzdy);
        // The comparison is exact: asking for slopes as well must not change the value at all.
        EXPECT_EQ(zz, z);
        EXPECT_NEAR(dzdx, f.dx(y), TOL);
        EXPECT_NEAR(dzdy, f.dy(x), TOL);
    }
    Real z = 0, dzdx = 1, dzdy = 1;
    // Both widths are zero, so the value is the mean of the four corners, (1 + 2 + 3 + 4) / 4 =
    // 2.5. The slopes start at 1 to show that the zeros are really written.
    D_INTRPT_DZ(1, 1, 7, 2, 2, 9, 1, 2, 3, 4, z, dzdx, dzdy);
    EXPECT_EQ(z, 2.5);
    EXPECT_EQ(dzdx, 0) << "no slope across a cell without width";
    EXPECT_EQ(dzdy, 0);
}

TEST_F(Interpolation, OneDimensionalTable) {
    const Fix1<Real, 2> x{{0, 10}}, y{{0, 100}};
    I4 k = 0;
    Real out = 0;
    // The index returned is that of the first entry at or above the value. Nothing in the table
    // reaches 15, so it is 3, one past the end, while the value comes from the last segment
    // continued.
    ARAY_INT(x, y, 2, 15, k, out);
    EXPECT_NEAR(out, 150, TOL);
    EXPECT_EQ(k, 3) << "the search result, not the segment";
    ARAY_INT(x, y, 2, -5, k, out);
    EXPECT_NEAR(out, -50, TOL);
    EXPECT_EQ(k, 1);

    // Piecewise linear tables with repeated abscissas, against a segment found by brute force.
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 2 + int(rng()() % 12);
        const std::vector<Real> xs = axis(n, true);
        std::vector<Real> ys(n);
        for (auto& v : ys) v = Real(uniform(-50, 50));
        for (int q = 0; q < 40; ++q) {
            // Every fourth query is an exact table entry, since random values would hardly ever
            // land on a repeated abscissa.
            const Real v = (q % 4 == 0) ? xs[rng()() % n] : Real(uniform(xs[0] - 3, xs[n - 1] + 3));
            // Starting indices run from -2 to n + 1, so some lie outside the table on either side.
            I4 hint = I4(rng()() % (n + 4)) - 2;
            ARAY_INT(Span1<const Real>(xs.data(), n), Span1<const Real>(ys.data(), n), n, v, hint,
                     out);
            const int first_ge = int(std::lower_bound(xs.begin(), xs.end(), v) - xs.begin());
            double expected = 0;
            if (first_ge < n && xs[first_ge] == v) {
                expected = ys[first_ge]; // an exact hit takes the first equal entry
            } else {
                const int j = std::clamp(first_ge, 1, n - 1); // 0-based upper end of the segment
                // This arises only for a value above a table whose last two entries are equal.
                // Between entries, the search has already put v strictly inside a segment with
                // width.
                if (xs[j - 1] == xs[j]) // an end segment without width: the mean
                    expected = (double(ys[j - 1]) + ys[j]) / 2;
                else
                    expected = ys[j - 1] + (ys[j] - ys[j - 1]) * (double(v) - xs[j - 1]) /
                                               (double(xs[j]) - xs[j - 1]);
            }
            // Segments can be as narrow as 0.5 with ordinates up to 100 apart. Slopes up to 200
            // magnify the rounding of the abscissas, hence the wider allowance.
            EXPECT_NEAR(out, expected, TOL * 10) << "v " << v;
        }
    }
}

TEST_F(Interpolation, OneEntryAndEmptyTables) {
    const Fix1<Real, 1> x{{3}}, y{{7}};
    I4 k = 0;
    Real out = 0;
    // With a single entry there is no segment to continue, so its ordinate is the answer for any
    // value.
    ARAY_INT(x, y, 1, 10, k, out);
    EXPECT_EQ(out, 7);
    ARAY(x, y, 1, -10, false, true, false, k, out);
    EXPECT_EQ(out, 7);
    ARAY_INT(x, y, 0, 10, k, out);
    // An empty table yields the missing value and not an error, so a caller has to test for it.
    EXPECT_TRUE(is_unset(out));
}

// The stepped lookups against a choice made by brute force.
TEST_F(Interpolation, SteppedLookup) {
    // The two entries at 2 have different ordinates, 20 and 21, so the result reveals which of
    // them was taken.
    const Fix1<Real, 5> x{{1, 2, 2, 4, 8}}, y{{10, 20, 21, 40, 80}};
    struct Case {
        Real v;
        bool nearest, backward;
        Real out;
    };
    // The nearest choice compares only entries K-1 and K of the search. Going forward for 3, K is
    // 4 (at 4) and K-1 is 3 (at 2), and the tie goes to the lower, 21. Going backward for 7, K is
    // 4 and K-1 is 3, so the entry at 8 is not considered although it is closer.
    const Case cases[] = {
        {3, false, false, 40}, // at or above
        {3, false, true, 21},  // at or below
        {3, true, false, 21},  // midway between 2 and 4: the lower
        {3.5, true, false, 40},
        {2, false, false, 20}, // exact hit on a repeat: first of the forward search
        {2, false, true, 21},  // and last of the backward one
        {0, false, true, 10},  // below the table: the first entry
        {9, false, false, 80}, // above: the last entry
        {9, true, false, 80},
        {7, true, true, 40}, // backward: entries K-1 and K both lie below V
    };
    for (const auto& c : cases) {
        // Hints below 1 and above 5 are included: the search must cope with a starting index
        // outside the table.
        for (I4 hint = -1; hint <= 7; ++hint) {
            I4 k = hint;
            Real out = 0;
            ARAY(x, y, 5, c.v, false, c.nearest, c.backward, k, out);
            EXPECT_EQ(out, c.out) << c.v << " nearest " << c.nearest << " backward " << c.backward
                                  << " hint " << hint;
            EXPECT_EQ(y(k), out) << "K names the entry taken";
        }
    }
    I4 k = 0;
    Real out = 0;
    ARAY(x, y, 5, 3, true, true, true, k, out);
    // 3 lies midway between the second entry at 2 and the entry at 4: (21 + 40) / 2 = 30.5.
    EXPECT_NEAR(out, 30.5, TOL) << "interpolation ignores the stepping options";
}

TEST_F(Interpolation, TwoDimensionalTableHeldAtTheEnds) {
    for (int trial = 0; trial < 40; ++trial) {
        const Trilinear f;
        // Sizes start at 1, so tables with a single row or column are covered too.
        const int nx = 1 + int(rng()() % 7), ny = 1 + int(rng()() % 7);
        const auto xs = axis(nx), ys = axis(ny);
        std::vector<Real> z(nx * ny);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) z[j * nx + i] = Real(f(xs[i], ys[j]));
        const Span1<const Real> Z(z.data(), nx * ny), X(xs.data(), nx), Y(ys.data(), ny);
        for (int q = 0; q < 30; ++q) {
            const Real vx = (q % 5 == 0) ? xs[rng()() % nx] : Real(uniform(-3, xs[nx - 1] + 3));
            const Real vy = (q % 7 == 0) ? ys[rng()() % ny] : Real(uniform(-3, ys[ny - 1] + 3));
            Real out = 0;
            ARAY_2D_INT(Z, X, Y, nx, ny, vx, vy, out);
            // Clamping both coordinates to the axes before evaluating the surface gives the held
            // value that is expected outside the table.
            EXPECT_NEAR(out, f(clampd(vx, xs[0], xs[nx - 1]), clampd(vy, ys[0], ys[ny - 1])), TOL)
                << nx << "x" << ny << " at " << vx << ", " << vy;
            Real again = 0;
            // With interpolation switched on, the general routine must give exactly the result of
            // the interpolating one.
            ARAY_2D(Z, X, Y, nx, ny, vx, vy, true, false, false, again);
            EXPECT_EQ(again, out);
        }
    }
}

TEST_F(Interpolation, TwoDimensionalTableWithSlopesExtrapolates) {
    for (int trial = 0; trial < 40; ++trial) {
        const Trilinear f;
        // Two entries along each axis are the least that define a slope, so single rows and
        // columns are left to the case below.
        const int nx = 2 + int(rng()() % 6), ny = 2 + int(rng()() % 6);
        const auto xs = axis(nx), ys = axis(ny);
        std::vector<Real> z(nx * ny);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) z[j * nx + i] = Real(f(xs[i], ys[j]));
        for (int q = 0; q < 30; ++q) {
            const Real vx = Real(uniform(-3, xs[nx - 1] + 3));
            const Real vy = Real(uniform(-3, ys[ny - 1] + 3));
            Real out = 0, dzdx = 0, dzdy = 0;
            ARAY_2D_INT_DZ(Span1<const Real>(z.data(), nx * ny), Span1<const Real>(xs.data(), nx),
                           Span1<const Real>(ys.data(), ny), nx, ny, vx, vy, out, dzdx, dzdy);
            // The coordinates are not clamped here: this routine continues the end cells, unlike
            // the one without slopes.
            EXPECT_NEAR(out, f(vx, vy), TOL);
            EXPECT_NEAR(dzdx, f.dx(vy), TOL);
            EXPECT_NEAR(dzdy, f.dy(vx), TOL);
        }
    }
    // A one-column table has no slope across X.
    const Fix1<Real, 1> x{{5}};
    const Fix1<Real, 2> y{{0, 10}}, z{{1, 3}};
    Real out = 0, dzdx = 1, dzdy = 0;
    // X = 9 is off the only column and has no effect. Along Y, 5 is halfway from 1 to 3, which
    // gives 2, and the slope is 2 / 10 = 0.2.
    ARAY_2D_INT_DZ(z, x, y, 1, 2, 9, 5, out, dzdx, dzdy);
    EXPECT_NEAR(out, 2, TOL);
    EXPECT_EQ(dzdx, 0);
    EXPECT_NEAR(dzdy, 0.2, TOL);
}

TEST_F(Interpolation, SteppedTwoDimensionalLookup) {
    // z(i, j) = 10 i + j on axes X = (0, 1, 3), Y = (0, 5).
    const Fix1<Real, 3> x{{0, 1, 3}};
    const Fix1<Real, 2> y{{0, 5}};
    // X runs fastest: the first three values are the row Y = 0 and the next three the row Y = 5.
    const Fix1<Real, 6> z{{11, 21, 31, 12, 22, 32}};
    struct Case {
        Real vx, vy;
        bool nearest, backward;
        Real out;
    };
    // The rule applies to each axis separately. For (0.5, 1), forward takes X = 1 and Y = 5, entry
    // 22, while backward takes X = 0 and Y = 0, entry 11. Both coordinates of (0.5, 2.5) are ties
    // and go to the lower entries. For (9, -1), X is held at the last column and Y at the first
    // row, giving 31.
    const Case cases[] = {
        {0.5, 1, false, false, 22}, {0.5, 1, false, true, 11}, {0.5, 2.5, true, false, 11},
        {2.5, 4, true, false, 32},  {9, -1, false, false, 31}, {-1, 9, false, true, 12},
    };
    for (const auto& c : cases) {
        Real out = 0;
        ARAY_2D(z, x, y, 3, 2, c.vx, c.vy, false, c.nearest, c.backward, out);
        EXPECT_EQ(out, c.out) << c.vx << ", " << c.vy;
    }
}

TEST_F(Interpolation, ThreeDimensionalTable) {
    for (int trial = 0; trial < 30; ++trial) {
        const Trilinear f;
        // X and Y may have one entry because they are held at their ends. W needs at least two
        // planes to be extrapolated.
        const int nx = 1 + int(rng()() % 5), ny = 1 + int(rng()() % 5), nw = 2 + int(rng()() % 4);
        const auto xs = axis(nx), ys = axis(ny), ws = axis(nw);
        Mat3<Real> z(nx, ny, nw);
        for (int k = 1; k <= nw; ++k)
            for (int j = 1; j <= ny; ++j)
                for (int i = 1; i <= nx; ++i) z(i, j, k) = Real(f(xs[i - 1], ys[j - 1], ws[k - 1]));
        for (int q = 0; q < 30; ++q) {
            const Real vx = Real(uniform(-2, xs[nx - 1] + 2));
            const Real vy = Real(uniform(-2, ys[ny - 1] + 2));
            const Real vw = (q % 6 == 0) ? ws[rng()() % nw] : Real(uniform(-2, ws[nw - 1] + 2));
            Real out = 0;
            ARAY_3D_INT(z, Span1<const Real>(xs.data(), nx), Span1<const Real>(ys.data(), ny),
                        Span1<const Real>(ws.data(), nw), nx, ny, nw, vx, vy, vw, out);
            // Held at the X and Y ends, extrapolated along W.
            const double expected =
                f(clampd(vx, xs[0], xs[nx - 1]), clampd(vy, ys[0], ys[ny - 1]), vw);
            // Products of x, y and w grow much larger than those of two variables, and rounding
            // grows with them.
            EXPECT_NEAR(out, expected, 4 * TOL) << vx << ", " << vy << ", " << vw;
        }
    }
}

// The lookups keep their own indices between calls; whatever they hold, the answer is the same.
TEST_F(Interpolation, KeptIndicesNeverChangeTheResult) {
    const Trilinear f;
    // Equal abscissas also get equal table values here, because z is computed from them. Which
    // entry of a pair a search lands on therefore does not matter to the result.
    const auto xs = axis(9, true), ys = axis(8, true), ws = axis(7);
    std::vector<Real> z(9 * 8 * 7);
    // Planes of 8 rows by 9 columns lie one after the other, X fastest, so the first 72 values
    // form the table that the two-dimensional calls use.
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 9; ++i) z[(k * 8 + j) * 9 + i] = Real(f(xs[i], ys[j], ws[k]));
    const Span1<const Real> Z(z.data(), long(z.size())), X(xs.data(), 9), Y(ys.data(), 8),
        W(ws.data(), 7);
    struct Query {
        Real vx, vy, vw;
    };
    std::vector<Query> queries;
    for (int q = 0; q < 300; ++q)
        queries.push_back({(q % 3 == 0) ? xs[rng()() % 9] : Real(uniform(-1, 20)),
                           (q % 4 == 0) ? ys[rng()() % 8] : Real(uniform(-1, 20)),
                           Real(uniform(-1, 20))});
    // Collects seven results from five calls. Each call may start from an index left by the
    // previous query, so the first evaluation of a query tests the indices as ordinary use leaves
    // them.
    auto evaluate = [&](const Query& q) {
        std::vector<Real> r(7);
        ARAY_2D_INT(Z, X, Y, 9, 8, q.vx, q.vy, r[0]);
        ARAY_2D_INT_DZ(Z, X, Y, 9, 8, q.vx, q.vy, r[1], r[2], r[3]);
        ARAY_3D_INT(Z, X, Y, W, 9, 8, 7, q.vx, q.vy, q.vw, r[4]);
        ARAY_2D(Z, X, Y, 9, 8, q.vx, q.vy, false, true, false, r[5]);
        ARAY_2D(Z, X, Y, 9, 8, q.vx, q.vy, false, false, true, r[6]);
        return r;
    };
    for (const auto& q : queries) {
        const auto in_sequence = evaluate(q);
        auto& h = MOD_TABLE_HINTS::hints();
        // The values cover negative, zero, valid and far too large indices. 9 is the last column
        // but already past the 8 rows and 7 planes.
        for (I4 hint : {-5, 0, 1, 4, 9, 100}) {
            // The indices are set again before each evaluation, since the lookups may overwrite
            // them. h is a reference, so this writes to the kept indices themselves.
            h.aray_2d_column = h.aray_2d_row = h.aray_2d_int_column = h.aray_2d_int_row = hint;
            h.aray_2d_int_dz_column = h.aray_2d_int_dz_row = h.aray_3d_int_plane = hint;
            // The whole vector is compared exactly: a different start may change the search but
            // not a single bit of arithmetic that alters a value.
            EXPECT_EQ(evaluate(q), in_sequence) << "hint " << hint;
        }
    }
}
