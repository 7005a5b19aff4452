/*
 * Turns a depth and a flow in one barrel into area, top width, hydraulic radius, conveyance,
 * energy and specific force. C_HYDPAR is the outer step: it calls C_HYDREAL for the plain section,
 * then takes off the fill of a blocked barrel and blends two roughnesses where a bottom n applies.
 * C_HYDREAL picks the geometry routine by shape code and adds the terms that depend on the flow.
 * C_I_ARCH uses C_HYDPAR for the full area and reads the inlet-control energy from the arch
 * curves. The one state kept between calls is the table row that C_TABLE leaves in the culvert
 * store.
 */
#include "culvert/barrel_shapes.hpp"

#include "culvert/standard_sizes.hpp"
#include "shell/constants.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/table_search.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real TWO_G = static_cast<Real>(64.4);
// The shape routines use these values of pi and pi/2; the partial-ellipse areas use the exact
// quarter turn.
constexpr Real PI = static_cast<Real>(3.141593);
constexpr Real HALF_PI = static_cast<Real>(1.5707965);
constexpr Real HALF_PI_EXACT = static_cast<Real>(1.5707963267948966);
// Depth at which a blocked barrel's fill is evaluated at the least.
constexpr Real FILL_MIN = static_cast<Real>(0.01);

// Inlet-control curves of the arch shapes: x = Q / (A D^0.5) against HW/D.
constexpr int ARCH_POINTS = 20;
constexpr Real ARCH_X_12[ARCH_POINTS] = {0,   0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.6, 2.0,
                                         2.4, 2.8, 3.2, 3.6, 4.0, 4.4, 5.0, 6.0, 6.4, 7.0};
constexpr Real ARCH_X_3[ARCH_POINTS] = {0,   0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.6, 2.0,
                                        2.4, 2.8, 3.2, 3.6, 4.0, 4.4, 5.0, 6.0, 7.0, 8.0};
constexpr Real ARCH_X_4[ARCH_POINTS] = {0,   0.1, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.6, 2.0,
                                        2.4, 2.8, 3.2, 3.6, 4.0, 4.4, 5.4, 6.4, 7.4, 8.4};
// Row k - 1 holds the curve of scale k and must be read with the abscissas that arch_x(k) returns,
// because scales 3 and 4 are spaced differently at the upper end.
constexpr Real ARCH_HW[4][ARCH_POINTS] = {
    {0,    0.1,  0.18, 0.29, 0.37, 0.44, 0.49, 0.56, 0.67, 0.77,
     0.87, 0.99, 1.13, 1.29, 1.46, 1.63, 1.92, 2.47, 2.7,  3.06},
    {0,    0.08, 0.14, 0.24, 0.32, 0.4,  0.47, 0.54, 0.67, 0.79,
     0.92, 1.04, 1.15, 1.28, 1.4,  1.54, 1.82, 2.38, 2.62, 3.02},
    {0,   0.08, 0.14, 0.24, 0.32, 0.39, 0.45, 0.51, 0.62, 0.71,
     0.8, 0.9,  1.01, 1.13, 1.24, 1.37, 1.57, 2.0,  2.5,  3.07},
    {0,    0.08, 0.14, 0.24, 0.32, 0.38, 0.43, 0.49, 0.59, 0.68,
     0.75, 0.84, 0.93, 1.04, 1.15, 1.23, 1.61, 1.98, 2.39, 2.87}};
const Real* arch_x(int k) {
    return k == 3 ? ARCH_X_3 : k == 4 ? ARCH_X_4 : ARCH_X_12;
}

// Gauss-Legendre nodes and weights of five points.
constexpr Real GL_X[5] = {0, 0.53846931, -0.53846931, 0.90617985, -0.90617985};
constexpr Real GL_W[5] = {0.56888889, 0.47862867, 0.47862867, 0.23692689, 0.23692689};

// The nodes lie on -1 to 1 and are mapped onto t0 to t1, so the weights, which add up to 2, are
// scaled by half the interval. A constant f therefore returns f * (t1 - t0).
template <class F> Real gauss5(Real t0, Real t1, F f) {
    if (t0 == t1) return 0;
    Real sum = 0;
    for (int i = 0; i < 5; ++i) sum += GL_W[i] * f((GL_X[i] * (t1 - t0) + t0 + t1) / 2);
    return sum * (t1 - t0) / 2;
}

// Floor width of a shape: the bottom perimeter when no bottom-n depth above the fill applies.
Real floor_width(const ClvRecord& g) {
    switch (CG::shape(g)) {
    case SHAPE_CODE::BOX:
    case SHAPE_CODE::SEMI_ELLIPSE:
    case SHAPE_CODE::USER_TABLE:
        return CG::span(g);
    case SHAPE_CODE::SEMI_CIRCLE:
        return 2 * CG::D(g);
    case SHAPE_CODE::LOW_ARCH:
        return static_cast<Real>(0.87) * CG::span(g);
    case SHAPE_CODE::HIGH_ARCH:
        return static_cast<Real>(0.72) * CG::span(g);
    // The remaining shapes get no flat floor, so their floor width is 0.
    default:
        return 0;
    }
}

Real safe_ratio(Real a, Real b) {
    return b > 0 ? a / b : Real(0);
}

} // namespace

Real barrel_conveyance(Real N, Real A, Real R) {
    if (!(N > 0) || !(A > 0) || !(R > 0)) return 0;
    return MANNING_FACTOR / N * A * std::pow(R, static_cast<Real>(2.0 / 3.0));
}

// For a depth of 0 or less the early return leaves P.DEPTH and P.N as the caller had them.
// Otherwise DEPTH counts from the top of the fill, while C_HYDREAL counts from the true invert,
// hence the shift by the blocked depth below.
void C_HYDPAR(Real DEPTH, Real FLOW, const ClvRecord& G, BarrelProps& P) {
    if (!(DEPTH > 0)) {
        P.AREA = P.K = P.V = P.HV = P.E = P.R = P.TW = P.SF = 0;
        return;
    }
    // C_HYDREAL doesn't set P.N, so the plain barrel depends on this assignment before its early
    // return.
    P.N = CG::n(G);
    const bool blocked = CG::blocked(G);
    const bool bottom = CG::bottom_n(G);
    if (!blocked && !bottom) {
        C_HYDREAL(DEPTH, FLOW, G, P);
        return;
    }

    // The fill of a blocked barrel: its surface is wetted, its area is not flow area.
    Real fill_area = 0, fill_top = 0, fill_perimeter = 0, fill_centroid = 0;
    BarrelProps result;
    Real centroid = 0;
    if (blocked) {
        BarrelProps fill;
        const Real bd = CG::blocked_depth(G);
        fill_centroid = C_HYDREAL(std::max(bd, FILL_MIN), FLOW, G, fill);
        centroid = C_HYDREAL(bd + DEPTH, FLOW, G, result);
        fill_area = fill.AREA;
        fill_top = fill.TW;
        // Area over hydraulic radius gives back the wetted perimeter. For a fill no deeper than
        // FILL_MIN the top width stands in, so that the later subtraction of the fill perimeter
        // and addition of the fill top cancel.
        fill_perimeter = bd > FILL_MIN ? safe_ratio(fill.AREA, fill.R) : fill.TW;
    } else {
        centroid = C_HYDREAL(DEPTH, FLOW, G, result);
    }

    // The perimeter below the bottom-n depth.
    Real bottom_perimeter = 0;
    if (bottom) {
        const Real floor_level = blocked ? CG::blocked_depth(G) : Real(0);
        if (CG::bottom_depth(G) >= floor_level) {
            BarrelProps b;
            C_HYDREAL(CG::bottom_depth(G), FLOW, G, b);
            // The bottom perimeter is what lies between the fill and the bottom-n depth. At a
            // bottom depth of 0 there is no hydraulic radius to divide by, and the top width
            // serves: a box returns its span there.
            bottom_perimeter = b.R > 0 ? b.AREA / b.R - fill_perimeter : b.TW;
        } else {
            bottom_perimeter = floor_width(G);
        }
    }

    // The walls hidden by the fill drop out and the fill's surface comes in. A box of span 10 with
    // 2 of fill and 3 of water has 20 - 14 + 10 = 16, which is the fill top plus two wet sides of
    // 3.
    const Real perimeter = safe_ratio(result.AREA, result.R) - fill_perimeter + fill_top;
    const Real pb = bottom_perimeter + fill_top;
    const Real pt = perimeter - pb;
    Real n = CG::n(G);
    if (bottom) {
        // The composite n weights the two roughnesses by their wetted perimeters; with the
        // water below the bottom-n depth all the wetted perimeter is bottom.
        if (!(perimeter > 0)) {
            n = CG::n(G);
        } else if (!(pt > 0)) {
            n = CG::n_bottom(G);
        } else {
            // Box of span 10, bottom-n depth 1, water depth 4, no fill: pb = 12 and pt = 6. With n
            // 0.012 above and 0.035 below, the composite is about 0.0285.
            const Real sum =
                std::pow(CG::n(G), Real(1.5)) * pt + std::pow(CG::n_bottom(G), Real(1.5)) * pb;
            n = std::pow(sum / perimeter, static_cast<Real>(2.0 / 3.0));
        }
    }
    P.N = n;

    const Real area = result.AREA - fill_area;
    // Moments are taken about the water surface. The fill's centroid is known below the fill's own
    // surface, so DEPTH is added to it. In the box of span 10 with 2 of fill and 3 of water: (2.5
    // * 50 - (1 + 3) * 20) / 30 = 1.5, half the water depth.
    const Real centroid_depth =
        area > 0 ? (centroid * result.AREA - (fill_centroid + DEPTH) * fill_area) / area : 0;
    P.DEPTH = DEPTH;
    P.TW = result.TW;
    if (!(area > 0)) {
        P.AREA = P.K = P.V = P.HV = P.R = P.SF = 0;
        P.E = DEPTH;
        return;
    }
    P.AREA = area;
    P.R = safe_ratio(area, perimeter);
    P.K = barrel_conveyance(n, area, P.R);
    P.V = FLOW / area;
    P.HV = P.V * P.V / TWO_G;
    P.E = DEPTH + P.HV;
    P.SF = FLOW * FLOW / (area * GRAVITY) + centroid_depth * area;
}

// Works on the whole section from the true invert and knows nothing of fill or bottom roughness.
// When the shape has no area, velocity and specific force are 0 and the energy is the depth
// itself.
Real C_HYDREAL(Real DEPTH, Real FLOW, const ClvRecord& G, BarrelProps& P) {
    P.DEPTH = DEPTH;
    const Real n = CG::n(G);
    // The zeros matter: the circular and elliptical routines return at depth 0 without setting K,
    // and an unknown shape code sets nothing.
    Real A = 0, T = 0, R = 0, K = 0, ybar = 0;
    switch (CG::shape(G)) {
    case SHAPE_CODE::CIRCULAR:
        C_CIRC_P(DEPTH, CG::rise(G), n, false, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::BOX:
        C_BOX_P(DEPTH, CG::rise(G), CG::span(G), n, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::PIPE_ARCH:
        C_PIPE_P(DEPTH, CG::rise(G), n, G.F.chart, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::ELLIPSE:
        C_ELIP_P(DEPTH, CG::rise(G), CG::span(G), n, false, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::SEMI_ELLIPSE:
        C_ELIP_P(DEPTH, CG::rise(G), CG::span(G), n, true, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::SEMI_CIRCLE:
        C_CIRC_P(DEPTH, CG::rise(G), n, true, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::LOW_ARCH:
        C_ARCL_P(DEPTH, CG::rise(G), CG::span(G), n, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::HIGH_ARCH:
        C_ARCH_P(DEPTH, CG::rise(G), CG::span(G), n, A, T, R, K, ybar);
        break;
    case SHAPE_CODE::USER_TABLE:
        C_TABLE(DEPTH, CG::table(G), n, A, T, R, K, ybar);
        break;
    default:
        // A shape code the reader let through has no section: no flow area.
        break;
    }
    P.AREA = A;
    P.TW = T;
    P.R = R;
    P.K = K;
    // DEPTH isn't limited to the rise. In a barrel under pressure the centroid depth, and with it
    // the specific force, keeps growing with DEPTH while the area stays at its full value.
    const Real centroid_depth = DEPTH - ybar;
    if (A > 0) {
        P.V = FLOW / A;
        P.SF = FLOW * FLOW / (GRAVITY * A) + A * centroid_depth;
    } else {
        P.V = 0;
        P.SF = 0;
    }
    P.HV = P.V * P.V / TWO_G;
    P.E = DEPTH + P.HV;
    return centroid_depth;
}

// Works from the angle phi that the wetted arc spans at the centre. For a pipe of diameter 4 at
// depth 3: r = 2, theta = 0.5236, phi = 4.189, so the perimeter is 8.38, the top width 3.46 and
// the area 10.11.
void C_CIRC_P(Real DEPTH, Real RISE, Real N, bool SEMI, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR) {
    if (!(DEPTH > 0)) {
        A = R = YBAR = 0;
        T = SEMI ? 2 * RISE : Real(0);
        return;
    }
    // A semicircular arch is the upper half of a circle of radius RISE whose centre lies on the
    // floor.
    const Real d = SEMI ? 2 * RISE : RISE;
    const Real depth = SEMI ? DEPTH + RISE : DEPTH;
    const Real r = d / 2;
    const Real y = std::min(depth, d);
    // Rounding could push the ratio just past 1, where asin has no value.
    const Real s = std::clamp((y - r) / r, Real(-1), Real(1));
    const Real theta = std::asin(s);
    const Real phi = 2 * theta + PI;
    Real P = r * phi;
    T = y >= d ? Real(0) : 2 * r * std::cos(theta);
    A = (y - r) * T / 2 + (phi / 2) * r * r;
    // The moment of the wetted segment about the centre is T^3 / 12, so both part-full branches
    // amount to r - T^3 / (12 A). At half depth that is 0.576 r.
    if (depth <= r)
        YBAR = r - T * T * T / (12 * A);
    else if (depth >= d)
        YBAR = r;
    else
        YBAR = (PI * r * r * r - T * T * T / 12 - (PI * r * r - A) * r) / A;
    // The lower half circle is taken out of the area, and its arc is replaced by the flat floor of
    // width 2r. YBAR then counts from the floor, which passes through the centre; a full arch
    // gives 0.424 r.
    if (SEMI) {
        A = A - r * r * HALF_PI;
        P = 2 * r + (r * phi - r * PI);
        YBAR = A > 0 ? (d * d * d - T * T * T) / (12 * A) : Real(0);
    }
    R = safe_ratio(A, P);
    K = barrel_conveyance(N, A, R);
}

void C_BOX_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
             Real& YBAR) {
    if (!(DEPTH > 0)) {
        A = R = YBAR = K = 0;
        T = SPAN;
        return;
    }
    Real y = DEPTH, P = 0;
    // At the rise the roof becomes wetted and the perimeter jumps. For a rise of 4 and a span of
    // 10 it goes from 18 to 28, so R falls from 2.22 to 1.43 and the conveyance drops by about a
    // quarter. The top width stays SPAN, unlike the closed circle's 0.
    if (DEPTH >= RISE) {
        y = RISE;
        P = 2 * SPAN + 2 * RISE; // the closed box
    } else {
        P = 2 * y + SPAN;
    }
    T = SPAN;
    A = y * SPAN;
    R = safe_ratio(A, P);
    K = barrel_conveyance(N, A, R);
    YBAR = y / 2;
}

Real C_GQUAD5(Real T0, Real T1, Real P, Real Q) {
    return gauss5(T0, T1, [&](Real t) {
        const Real a = P * std::sin(t), b = Q * std::cos(t);
        return std::sqrt(a * a + b * b);
    });
}

// The integrand is the height z times the ellipse's width at z. The max keeps the root real when
// rounding takes z slightly past the top at 2C.
Real C_GQD5_C(Real Z0, Real Z1, Real C, Real D) {
    return gauss5(Z0, Z1, [&](Real z) {
        return z * (2 * D / C) * std::sqrt(std::max(Real(0), 2 * C * z - z * z));
    });
}

void C_ELIP_P(Real DEPTH, Real RISE, Real SPAN, Real N, bool SEMI, Real& A, Real& T, Real& R,
              Real& K, Real& YBAR) {
    Real P = 0;
    if (!SEMI) {
        const Real a = RISE / 2, b = SPAN / 2;
        if (DEPTH >= RISE) {
            A = a * PI * b;
            P = 4 * C_GQUAD5(0, HALF_PI, a, b);
            T = 0;
            YBAR = a;
        } else if (!(DEPTH > 0)) {
            A = T = R = YBAR = 0;
            return;
        } else {
            // u is the height of the centre above the water, negative once the water is above it.
            // The area is a circular segment of radius a stretched sideways by b / a. Rise 4, span
            // 6, depth 1 give u = 1, s = 1.732, an area of 3.69 and a top width of 5.20.
            const Real u = a - DEPTH;
            const Real s = std::sqrt(std::max(Real(0), a * a - u * u));
            const Real c = std::clamp(u / a, Real(-1), Real(1));
            A = (b / a) * (a * a * HALF_PI_EXACT - u * s - a * a * std::asin(c));
            P = 2 * C_GQUAD5(0, std::acos(c), a, b);
            T = 2 * (b / a) * s;
            YBAR = A > 0 ? C_GQD5_C(0, DEPTH, a, b) / A : Real(0);
        }
    } else {
        // The upper half of an ellipse whose horizontal axis is the floor.
        const Real a = RISE, b = SPAN / 2;
        if (DEPTH >= RISE) {
            A = b * (a * PI) / 2;
            P = 2 * C_GQUAD5(0, HALF_PI, a, b) + 2 * b;
            T = 0;
            // The quadrature measures heights from the lowest point of the whole ellipse, a
            // distance a below the floor. The upper half therefore runs from a to 2a, and a is
            // subtracted to count from the floor.
            YBAR = C_GQD5_C(a, 2 * a, a, b) / A - a;
        } else if (!(DEPTH > 0)) {
            A = R = YBAR = 0;
            T = SPAN;
            return;
        } else {
            const Real s = std::sqrt(std::max(Real(0), a * a - DEPTH * DEPTH));
            const Real c = std::clamp(DEPTH / a, Real(-1), Real(1));
            // Area between the water and the crown, taken off the half ellipse in the next step.
            // At depth 0 it equals the half ellipse, which leaves no flow area.
            const Real empty = (b / a) * (a * a * HALF_PI_EXACT - DEPTH * s - a * a * std::asin(c));
            A = a * PI * b / 2 - empty;
            P = 2 * C_GQUAD5(std::acos(c), HALF_PI, a, b) + 2 * b;
            T = 2 * (b / a) * s;
            YBAR = A > 0 ? C_GQD5_C(a, a + DEPTH, a, b) / A - a : Real(0);
        }
    }
    R = safe_ratio(A, P);
    K = barrel_conveyance(N, A, R);
}

void C_TABLE(Real DEPTH, int TABLE, Real N, Real& A, Real& T, Real& R, Real& K, Real& YBAR) {
    if (!(DEPTH > 0)) {
        A = T = R = K = YBAR = 0;
        return;
    }
    const ClvShapeRecord& t = MOD_DATA.CLV_SHAPE_DATA(TABLE);
    const int rows = std::clamp(static_cast<int>(t.R(SHAPE::R_COUNT)), 0, SHAPE::ROWS_MAX);
    auto col = [&](int c) { return rt::slice(t.R, SHAPE::at(c, 1), SHAPE::ROWS_MAX); };
    Real P = 0;
    if (rows < 1) {
        A = T = R = K = YBAR = 0;
        return;
    }
    // At or above the last row its values hold unchanged; nothing is extrapolated.
    if (DEPTH >= t.R(SHAPE::at(1, rows))) {
        A = t.R(SHAPE::at(2, rows));
        P = t.R(SHAPE::at(3, rows));
        T = t.R(SHAPE::at(4, rows));
        YBAR = t.R(SHAPE::at(5, rows));
    } else {
        // The row found last time is the starting row for FINDCT and is updated through the
        // reference. The store serves every table, so the row is first clamped to the rows of this
        // one.
        I4& k = MOD_CULVERT::store().table_row;
        k = std::clamp(k, I4(1), I4(rows));
        bool exact = false;
        FINDCT(col(1), rows, DEPTH, k, exact);
        if (exact) {
            A = t.R(SHAPE::at(2, k));
            P = t.R(SHAPE::at(3, k));
            T = t.R(SHAPE::at(4, k));
            YBAR = t.R(SHAPE::at(5, k));
        } else {
            // Below a first row above depth 0 the table runs from an empty barrel.
            auto value = [&](int c, int row) {
                return row >= 1 ? t.R(SHAPE::at(c, row)) : Real(0);
            };
            // k is the row above the depth and row 0 counts as all zeros. With a first row of
            // depth 0.5 and area 2, a depth of 0.25 gives an area of 1. The perimeter is
            // interpolated, not R, which follows from the interpolated area and perimeter.
            const Real d1 = value(1, k - 1), d2 = value(1, k);
            INTRPT(d1, d2, DEPTH, value(2, k - 1), value(2, k), A);
            INTRPT(d1, d2, DEPTH, value(3, k - 1), value(3, k), P);
            INTRPT(d1, d2, DEPTH, value(4, k - 1), value(4, k), T);
            INTRPT(d1, d2, DEPTH, value(5, k - 1), value(5, k), YBAR);
        }
    }
    R = safe_ratio(A, P);
    K = barrel_conveyance(N, A, R);
}

// Forms x from the flow and full area, reads HW/D between two curve points and scales it by D
// above the upstream invert. At scale 1 with Q = 90, A = 25 and D = 4, x is 1.8, between 1.6 and
// 2.0, so the ratio is 0.72 and the energy is the invert plus 2.88.
void C_I_ARCH(const JobControl& /*job*/, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertFlags& flags) {
    const Real D = CG::D(G);
    BarrelProps full;
    C_HYDPAR(D, comp.Q_BARREL, G, full);
    const Real invert = G.F.inv_us;
    if (!(full.AREA > static_cast<Real>(0.001)) || !(comp.Q_BARREL > 0)) {
        comp.IC_EG = invert;
        return;
    }
    const Real x = comp.Q_BARREL / (full.AREA * std::sqrt(D));
    // The scale number picks the curve; the job set-up refuses scales outside 1 to 4.
    const int k = std::clamp(G.F.scale, 1, 4);
    const Real* xs = arch_x(k);
    const Real* hw = ARCH_HW[k - 1];
    I4 i = 1;
    bool exact = false;
    FINDCT(Span1<const Real>(xs), ARCH_POINTS, x, i, exact);
    // Past the end of the curve the last two points are used and note 48 records it.
    if (i > ARCH_POINTS) {
        i = ARCH_POINTS;
        flags.G2.note(48) = FLAG_ON;
    }
    // i counts from 1 while the arrays count from 0, so the points are i - 2 and i - 1. The floor
    // of 2 keeps the first index valid when x falls on or before the first point.
    i = std::max(i, I4(2));
    Real ratio = 0;
    INTRPT(xs[i - 2], xs[i - 1], x, hw[i - 2], hw[i - 1], ratio);
    comp.IC_EG = ratio * D + invert;
}
