// Barrel section properties against geometry computed in the test: areas, centroids, top
// widths and wetted perimeters of the shapes by numerical integration of their width, the
// standard-size tables at listed sizes, and the blocked-depth and bottom-roughness options.
#include "culvert/barrel_shapes.hpp"
#include "culvert/standard_sizes.hpp"
#include "shell/model/mod_data.hpp"
#include "tests/culvert/culvert_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace culvert_test;

namespace {

struct Ref {
    double A = 0, P = 0, T = 0, ybar = 0;
};

// A section given by its half width hw(z) above the invert: area, centroid height and top
// width at depth y by Simpson's rule, and the wetted perimeter (the floor width 2 hw(0) and
// both walls as a fine polyline).
Ref numeric(const std::function<double(double)>& hw, double y, bool full) {
    const int n = 20000;
    const double h = y / n;
    double a = 0, m = 0;
    for (int i = 0; i <= n; ++i) {
        const double z = i * h;
        const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        a += w * 2 * hw(z);
        m += w * z * 2 * hw(z);
    }
    Ref r;
    r.A = a * h / 3;
    r.ybar = m * h / 3 / r.A;
    r.T = full ? 0 : 2 * hw(y);
    double wall = 0;
    const int k = 200000;
    for (int i = 1; i <= k; ++i) {
        const double z0 = y * (i - 1) / k, z1 = y * i / k;
        wall += std::hypot(hw(z1) - hw(z0), z1 - z0);
    }
    r.P = 2 * hw(0) + 2 * wall;
    return r;
}

BarrelProps at(const ClvRecord& g, double depth, double q = 10) {
    BarrelProps p;
    C_HYDPAR(Real(depth), Real(q), g, p);
    return p;
}

void expect_section(const BarrelProps& p, const Ref& r, double tol_area, double tol_perimeter,
                    const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(p.AREA, r.A, rel_tol(tol_area) * r.A);
    EXPECT_NEAR(p.TW, r.T, rel_tol(tol_area) * std::max(1.0, r.T));
    EXPECT_NEAR(p.AREA / p.R, r.P, rel_tol(tol_perimeter) * r.P);
}

} // namespace

TEST(BarrelGeometry, ShapesAgreeWithTheirGeometry) {
    reset_culvert();
    struct Case {
        const char* name;
        int shape;
        double rise, span;
        std::function<double(double)> hw;
        double tol_perimeter;
    };
    const double r = 3;
    const double a = 2.5, b = 4; // semi-axes: vertical (full ellipse), horizontal
    const std::vector<Case> cases = {
        {"circle", SHAPE_CODE::CIRCULAR, 2 * r, 0,
         [&](double z) { return std::sqrt(std::max(0.0, r * r - (z - r) * (z - r))); }, 1e-5},
        {"semicircular arch", SHAPE_CODE::SEMI_CIRCLE, r, 0,
         [&](double z) { return std::sqrt(std::max(0.0, r * r - z * z)); }, 1e-5},
        {"ellipse", SHAPE_CODE::ELLIPSE, 2 * a, 2 * b,
         [&](double z) { return b * std::sqrt(std::max(0.0, 1 - (z - a) * (z - a) / (a * a))); },
         2e-3},
        {"semi-elliptical arch", SHAPE_CODE::SEMI_ELLIPSE, a, 2 * b,
         [&](double z) { return b * std::sqrt(std::max(0.0, 1 - z * z / (a * a))); }, 2e-3},
        {"box", SHAPE_CODE::BOX, 4, 6, [](double) { return 3.0; }, 1e-6},
    };
    for (const Case& c : cases) {
        GroupSpec s;
        s.shape = c.shape;
        s.rise = c.rise;
        s.span = c.span;
        const ClvRecord g = make_group(s);
        for (double f : {0.1, 0.3, 0.5, 0.7, 0.95, 1.0}) {
            const double y = f * c.rise;
            const bool full = f >= 1.0;
            Ref ref = numeric(c.hw, y, full);
            if (c.shape == SHAPE_CODE::BOX) {
                // A box keeps its span as top width and closes over the top when full.
                ref.T = 6;
                ref.P = full ? 2 * 6 + 2 * 4 : 6 + 2 * y;
            }
            const BarrelProps p = at(g, y);
            const std::string what = std::string(c.name) + " at depth ratio " + std::to_string(f);
            expect_section(p, ref, 1e-5, c.tol_perimeter, what.c_str());
            // The specific force needs the centroid: Q^2/(gA) + A (y - ybar).
            const double q = 10;
            const double sf = q * q / (G * ref.A) + ref.A * (y - ref.ybar);
            const double tol_c =
                c.shape == SHAPE_CODE::ELLIPSE || c.shape == SHAPE_CODE::SEMI_ELLIPSE
                    ? 5e-3 // the quadrature of the centroid is approximate
                    : 1e-5;
            EXPECT_NEAR(p.SF, sf, rel_tol(tol_c) * sf) << what;
            EXPECT_NEAR(p.V, q / ref.A, rel_tol(1e-5) * q / ref.A) << what;
            EXPECT_NEAR(p.HV, p.V * p.V / 64.4, 1e-6 * p.HV + 1e-12) << what;
            EXPECT_NEAR(p.E, y + p.HV, 1e-5) << what;
            const double k = 1.486 / 0.013 * p.AREA * std::pow(p.R, 2.0 / 3.0);
            EXPECT_NEAR(p.K, k, rel_tol(1e-6) * k) << what;
        }
    }
}

TEST(BarrelGeometry, ZeroDepthLeavesDepthAndNAndZeroesTheRest) {
    reset_culvert();
    const ClvRecord g = make_group(GroupSpec{});
    BarrelProps p;
    p.DEPTH = 7;
    p.N = 0.5;
    p.AREA = p.K = p.V = p.HV = p.E = p.R = p.TW = p.SF = 9;
    C_HYDPAR(0, 10, g, p);
    EXPECT_EQ(p.DEPTH, Real(7));
    EXPECT_EQ(p.N, Real(0.5));
    for (Real v : {p.AREA, p.K, p.V, p.HV, p.E, p.R, p.TW, p.SF}) EXPECT_EQ(v, Real(0));
}

TEST(BarrelGeometry, QuadratureOfACircularArcIsExact) {
    // With equal semi-axes the arc element is constant: the rule integrates it exactly.
    EXPECT_NEAR(C_GQUAD5(0.2, 1.3, 2, 2), 2 * 1.1, 1e-5);
    EXPECT_EQ(C_GQUAD5(0.7, 0.7, 2, 3), Real(0));
    // The full-ellipse perimeter against Ramanujan's second formula.
    const double a = 2, b = 3;
    const double h = (a - b) * (a - b) / ((a + b) * (a + b));
    const double ramanujan = PI * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    EXPECT_NEAR(4 * C_GQUAD5(0, Real(1.5707965), Real(a), Real(b)), ramanujan, 1e-4 * ramanujan);
}

TEST(BarrelGeometry, BlockedBarrelFlowsAboveItsFill) {
    reset_culvert();
    // A blocked box behaves as a box of the remaining rise standing on the fill.
    GroupSpec s;
    s.rise = 5;
    s.span = 6;
    s.blocked = 1;
    const ClvRecord blocked = make_group(s);
    GroupSpec t = s;
    t.rise = 4;
    t.blocked = 0;
    const ClvRecord open = make_group(t);
    for (double y : {0.5, 2.0, 3.9}) {
        const BarrelProps p = at(blocked, y), q = at(open, y);
        EXPECT_NEAR(p.AREA, q.AREA, 1e-4);
        EXPECT_NEAR(p.R, q.R, 1e-5);
        EXPECT_NEAR(p.TW, q.TW, 1e-5);
        EXPECT_NEAR(p.SF, q.SF, 1e-3);
        EXPECT_NEAR(p.K, q.K, 1e-3);
    }
    // A blocked circle: the segment between the fill surface and the water, wetted along both
    // arcs and across the fill surface.
    GroupSpec c;
    c.shape = SHAPE_CODE::CIRCULAR;
    c.rise = 6;
    c.blocked = 1.5;
    const ClvRecord g = make_group(c);
    const double r = 3;
    auto seg = [&](double y) { // area, arc length and chord of a circle segment of depth y
        const double phi = 2 * std::acos((r - y) / r);
        return std::array<double, 3>{r * r * (phi - std::sin(phi)) / 2, r * phi,
                                     2 * std::sqrt(y * (2 * r - y))};
    };
    const double y = 2;
    const auto full = seg(1.5 + y), fill = seg(1.5);
    const BarrelProps p = at(g, y);
    EXPECT_NEAR(p.AREA, full[0] - fill[0], rel_tol(1e-5) * full[0]);
    EXPECT_NEAR(p.AREA / p.R, full[1] - fill[1] + fill[2], rel_tol(1e-5) * full[1]);
    EXPECT_NEAR(p.TW, full[2], 1e-4);
    // A fill of 0.01 or less: the fill's top width counts as its perimeter.
    c.blocked = 0.005;
    const ClvRecord thin = make_group(c);
    const auto f2 = seg(0.01), w2 = seg(0.005 + y);
    const BarrelProps t2 = at(thin, y);
    EXPECT_NEAR(t2.AREA / t2.R, w2[1] - f2[2] + f2[2], rel_tol(1e-4) * w2[1]);
}

TEST(BarrelGeometry, BottomRoughnessGivesTheCompositeN) {
    reset_culvert();
    GroupSpec s;
    s.rise = 4;
    s.span = 6;
    s.n = 0.013;
    s.bottom_depth = 0; // the floor only
    s.n_bottom = 0.035;
    const ClvRecord g = make_group(s);
    for (double y : {0.5, 2.0, 3.5}) {
        const double pt = 2 * y, pb = 6;
        const double n = std::pow(
            (std::pow(0.013, 1.5) * pt + std::pow(0.035, 1.5) * pb) / (pt + pb), 2.0 / 3.0);
        EXPECT_NEAR(at(g, y).N, n, rel_tol(1e-6) * n) << y;
    }
    // Equal roughness: the barrel n at every depth.
    s.n_bottom = 0.013;
    s.bottom_depth = 1.5;
    const ClvRecord same = make_group(s);
    for (double y : {0.2, 1.0, 2.0, 3.9}) EXPECT_NEAR(at(same, y).N, 0.013, 1e-6) << y;
    // Water below the bottom-n depth wets bottom only: the bottom n.
    s.n_bottom = 0.03;
    s.bottom_depth = 2.0;
    const ClvRecord deep = make_group(s);
    EXPECT_NEAR(at(deep, 0.5).N, 0.03, 1e-6);
}

TEST(BarrelGeometry, UserTableInterpolatesAndStartsFromAnEmptyBarrel) {
    reset_culvert();
    MOD_DATA.CLV_SHAPE_DATA.resize(1);
    ClvShapeRecord& t = MOD_DATA.CLV_SHAPE_DATA(1);
    // Rows of a 4 ft wide rectangle starting at depth 1 (not 0).
    const double depths[] = {1, 2, 3};
    for (int i = 1; i <= 3; ++i) {
        const double y = depths[i - 1];
        t.R(SHAPE::at(1, i)) = Real(y);
        t.R(SHAPE::at(2, i)) = Real(4 * y);
        t.R(SHAPE::at(3, i)) = Real(4 + 2 * y);
        t.R(SHAPE::at(4, i)) = 4;
        t.R(SHAPE::at(5, i)) = Real(y / 2);
    }
    t.R(SHAPE::R_COUNT) = 3;
    GroupSpec s;
    s.shape = SHAPE_CODE::USER_TABLE;
    s.rise = 3;
    s.span = 4;
    ClvRecord g = make_group(s);
    g.W(CLV::W_TABLE) = 1;
    // Exact rows, between rows, above the last row and below the first.
    EXPECT_NEAR(at(g, 2).AREA, 8, 1e-6);
    EXPECT_NEAR(at(g, 2.5).AREA, 10, 1e-5);
    EXPECT_NEAR(at(g, 2.5).AREA / at(g, 2.5).R, 9, 1e-5);
    EXPECT_NEAR(at(g, 5).AREA, 12, 1e-6);
    const BarrelProps low = at(g, 0.5);
    EXPECT_NEAR(low.AREA, 2, 1e-6);
    EXPECT_NEAR(low.TW, 2, 1e-6); // the top width runs from 0 at depth 0 to 4 at the first row
    MOD_DATA.CLV_SHAPE_DATA.resize(0);
}

TEST(StandardSizes, ListedSizesGiveTheirTableValues) {
    reset_culvert();
    struct Case {
        int shape;
        double rise, span;
        int chart;
        double area, radius;
    };
    const Case cases[] = {
        {SHAPE_CODE::PIPE_ARCH, 5.083, 0, 1, 28, 1.45},
        {SHAPE_CODE::PIPE_ARCH, 10.5, 0, 36, 127, 3.04},
        {SHAPE_CODE::LOW_ARCH, 6, 25.167, 1, 168, 2.86},
        {SHAPE_CODE::HIGH_ARCH, 10, 29.416, 1, 412, 5.2},
        {SHAPE_CODE::HIGH_ARCH, 10, 20.083, 1, 152, 2.99},
        {SHAPE_CODE::HIGH_ARCH, 10, 35.333, 1, 607, 6.35},
    };
    for (const Case& c : cases) {
        GroupSpec s;
        s.shape = c.shape;
        s.rise = c.rise;
        s.span = c.span;
        s.chart = c.chart;
        s.scale = 1;
        ClvRecord g = make_group(s);
        const BarrelProps full = at(g, c.rise);
        EXPECT_NEAR(full.AREA, c.area, 1e-4 * c.area);
        EXPECT_NEAR(full.R, c.radius, 1e-5 * c.radius);
        EXPECT_EQ(full.TW, Real(0));
        EXPECT_NEAR(at(g, 2 * c.rise).AREA, c.area, 1e-4 * c.area);
        // Half full: the ratio tables at 0.5.
        const double half_area = c.shape == SHAPE_CODE::PIPE_ARCH  ? 0.58
                                 : c.shape == SHAPE_CODE::LOW_ARCH ? 0.63
                                                                   : 0.59;
        EXPECT_NEAR(at(g, c.rise / 2).AREA, half_area * c.area, 1e-4 * c.area);
        const BarrelProps empty = at(g, 0);
        EXPECT_EQ(empty.AREA, Real(0));
    }
    // Between two sizes the full values are interpolated, even where they fall.
    GroupSpec s;
    s.shape = SHAPE_CODE::HIGH_ARCH;
    s.rise = 10;
    s.span = (22.833 + 22.917) / 2;
    const ClvRecord g = make_group(s);
    EXPECT_NEAR(at(g, 10).AREA, (284 + 275) / 2.0, 1e-3);
    // The top width of an arch at depth 0 comes from the slope of its area ratios.
    s.span = 25.167;
    s.rise = 6;
    s.shape = SHAPE_CODE::LOW_ARCH;
    Real A = 0, T = 0, R = 0, K = 0, Y = 0;
    C_ARCL_P(0, 6, Real(25.167), Real(0.013), A, T, R, K, Y);
    EXPECT_NEAR(T, (0.1212 - 0.12) * 168 / (0.001 * 6), 1e-2); // ratio 0.1 -> 0.12, 0.2 -> 0.24
}

TEST(StandardSizes, SizesBeyondTheTablesStopTheRun) {
    reset_culvert();
    Real a = 0, r = 0, y = 0;
    I4 pos = 2;
    EXPECT_TRUE(shell_test::fatal_lines([&] { C_ARCH_F(Real(35.333), pos, a, r, y); }).empty());
    EXPECT_TRUE(shell_test::fatal_lines([&] { C_ARCH_F(Real(20.083), pos, a, r, y); }).empty());
    EXPECT_EQ(shell_test::fatal_lines([&] { C_ARCH_F(Real(35.334), pos, a, r, y); }),
              (std::vector<std::string>{
                  "Span of    35.334 is greater than maximum span of    35.333", "C_ARCH_F"}));
    EXPECT_EQ(shell_test::fatal_lines([&] { C_ARCH_F(Real(20.082), pos, a, r, y); }),
              (std::vector<std::string>{"Span of    20.082 is less than minimum span of    20.083",
                                        "C_ARCH_F"}));
    EXPECT_EQ(shell_test::fatal_lines([&] { C_ARCL_F(Real(38.7), pos, a, r, y); }),
              (std::vector<std::string>{
                  "Span of     38.70is greater than maximum span of     38.67", "C_ARCL_F"}));
    EXPECT_EQ(shell_test::fatal_lines([&] { C_PIPE_F(Real(13.2), 36, pos, a, r, y); }),
              (std::vector<std::string>{
                  "Rise of     13.20is greater than maximum rise of     13.17", "C_PIPE_F"}));
    EXPECT_EQ(shell_test::fatal_lines([&] { C_PIPE_F(Real(10.1), 1, pos, a, r, y); }),
              (std::vector<std::string>{
                  "Rise of     10.10is greater than maximum rise of     10.08", "C_PIPE_F"}));
    // No lower limit for the low-profile arch and the pipe arch: towards the zero row.
    C_PIPE_F(Real(0.458), 1, pos, a, r, y);
    EXPECT_NEAR(a, 1.1 / 2, 1e-4);
}
