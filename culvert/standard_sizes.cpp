/*
 * Gives the flow area, top width, hydraulic radius, conveyance and centroid height of three
 * standard barrel shapes at a given depth, by table lookup rather than geometry. The work has two
 * stages: the barrel's size is looked up in a size table for its full-barrel values, then the
 * depth as a fraction of the rise picks ratios that scale those values down. The _F routines do
 * the first stage and check the size against the table's limits; the _P routines call them and
 * pass the result to a scheme common to the shapes. The row found by each lookup is kept in the
 * MOD_CULVERT store as the starting row of the next one, so calls for the same shape share state.
 * A size outside the checked limits ends the run.
 */
#include "culvert/standard_sizes.hpp"

#include "culvert/barrel_shapes.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "xsection/ground_line.hpp"

#include <algorithm>
#include <string>

namespace {

// Partial-depth ratio tables at depth ratios 0, 0.1, ..., 1.0.
constexpr int RATIO_POINTS = 11;
constexpr Real RATIO_X[RATIO_POINTS] = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
// Each entry is a fraction of the full-barrel value. All three columns end at 1.0, so area, radius
// and centroid at a depth just below the rise run into the full values without a jump. The radius
// ratio is not monotonic: it passes 1 near half depth and peaks around depth ratio 0.8, so a
// partly full barrel can have a larger hydraulic radius than a full one.
struct RatioTables {
    Real area[RATIO_POINTS];
    Real radius[RATIO_POINTS];
    Real centroid[RATIO_POINTS];
};
constexpr RatioTables PIPE_RATIO = {
    {0, 0.08, 0.2, 0.33, 0.45, 0.58, 0.69, 0.79, 0.88, 0.96, 1.0},
    {0, 0.22, 0.49, 0.71, 0.89, 1.03, 1.13, 1.2, 1.23, 1.18, 1.0},
    {0, 0.122, 0.247, 0.37, 0.48, 0.598, 0.698, 0.792, 0.882, 0.961, 1.0}};
constexpr RatioTables ARCL_RATIO = {
    {0, 0.12, 0.24, 0.37, 0.5, 0.63, 0.74, 0.83, 0.91, 0.96, 1.0},
    {0, 0.22, 0.5, 0.73, 0.91, 1.05, 1.14, 1.2, 1.23, 1.2, 1.0},
    {0, 0.121, 0.242, 0.37, 0.494, 0.616, 0.721, 0.812, 0.898, 0.953, 1.0}};
constexpr RatioTables ARCH_RATIO = {
    {0, 0.12, 0.25, 0.37, 0.48, 0.59, 0.7, 0.8, 0.88, 0.96, 1.0},
    {0, 0.27, 0.51, 0.72, 0.9, 1.05, 1.17, 1.23, 1.24, 1.19, 1.0},
    {0, 0.117, 0.238, 0.35, 0.457, 0.568, 0.68, 0.783, 0.871, 0.959, 1.0}};

// Size tables: key (rise or span), full area, full hydraulic radius, full centroid height.
constexpr int ARCH_SIZES = 33;
// The four arrays of a shape are parallel, so a size is added or removed at the same index in
// each, and the count changed with them; an initializer that is too short compiles and leaves
// zeros at the end. Rows are in ascending order of span, but the areas are not: spans 22.833,
// 22.917 and 23 have areas 284, 275 and 234.
constexpr Real ARCH_SPAN[ARCH_SIZES] = {
    0,      20.083, 20.667, 21.5,   22.25, 22.833, 22.917, 23,     23.75,  24.333, 24.5,
    25.167, 25.75,  25.917, 26.5,   27.25, 27.416, 28.167, 29.416, 30.083, 30.25,  31,
    31.583, 31.667, 31.75,  32.333, 32.5,  33.083, 33.833, 34,     34.583, 34.667, 35.333};
constexpr Real ARCH_AREA[ARCH_SIZES] = {0,   152, 214, 215, 224, 284, 275, 234, 244, 309, 288,
                                        283, 334, 294, 347, 360, 317, 348, 412, 466, 399, 412,
                                        496, 483, 469, 553, 484, 570, 587, 513, 590, 528, 607};
constexpr Real ARCH_RADIUS[ARCH_SIZES] = {0,    2.99, 3.78, 3.73, 3.8,  4.45, 4.34, 3.86, 3.93,
                                          4.6,  4.37, 4.25, 4.74, 4.31, 4.81, 4.88, 4.44, 4.7,
                                          5.2,  5.63, 5.02, 5.08, 5.77, 5.65, 5.53, 6.18, 5.6,
                                          6.25, 6.33, 5.73, 6.28, 5.79, 6.35};
constexpr Real ARCH_CENTROID[ARCH_SIZES] = {
    0,     3.888, 5.172, 4.994, 5.065, 6.207, 5.993, 5.101, 5.172, 6.349, 5.886,
    5.6,   6.456, 5.672, 6.528, 6.599, 5.779, 6.171, 7.027, 7.705, 6.599, 6.67,
    7.847, 7.598, 7.348, 8.525, 7.419, 8.596, 8.668, 7.562, 8.489, 7.598, 8.561};

constexpr int ARCL_SIZES = 27;
constexpr Real ARCL_SPAN[ARCL_SIZES] = {0,      19.416, 20.083, 21.5,   22.25,  23,     23.75,
                                        24.5,   25.167, 25.917, 27.25,  28.083, 28.75,  28.833,
                                        30.25,  30.917, 31,     31.583, 31.75,  32.333, 33.083,
                                        33.167, 34.416, 34.583, 35.333, 37.917, 38.667};
constexpr Real ARCL_AREA[ARCL_SIZES] = {0,   105, 120, 133, 140, 147, 154, 161, 168,
                                        176, 217, 212, 234, 220, 237, 261, 246, 309,
                                        255, 319, 330, 289, 367, 308, 318, 477, 490};
constexpr Real ARCL_RADIUS[ARCL_SIZES] = {0,    2.3,  2.51, 2.62, 2.67, 2.72, 2.77, 2.82, 2.86,
                                          2.91, 3.34, 3.23, 3.44, 3.28, 3.38, 3.59, 3.43, 4.06,
                                          3.47, 4.11, 4.17, 3.74, 4.42, 3.84, 3.89, 5.13, 5.19};
constexpr Real ARCL_CENTROID[ARCL_SIZES] = {0,     2.788, 3.098, 3.201, 3.27,  3.304, 3.373,
                                            3.408, 3.477, 3.545, 4.13,  3.924, 4.234, 3.993,
                                            4.096, 4.406, 4.165, 4.991, 4.199, 5.06,  5.129,
                                            4.578, 5.473, 4.681, 4.716, 6.436, 6.505};

constexpr int PIPE36_SIZES = 25;
// This table reaches a rise of 13.167, while the general pipe table below stops at 10.083, so the
// chart decides whether a rise such as 11 is accepted.
constexpr Real PIPE36_RISE[PIPE36_SIZES] = {0,      9.333,  9.5,    9.667,  9.833,  10,     10.167,
                                            10.333, 10.5,   10.667, 10.833, 11,     11.167, 11.333,
                                            11.5,   11.667, 11.833, 12,     12.167, 12.333, 12.5,
                                            12.667, 12.833, 13,     13.167};
constexpr Real PIPE36_AREA[PIPE36_SIZES] = {0,   97,  102, 105, 109, 114, 118, 123, 127,
                                            132, 137, 142, 146, 151, 157, 161, 167, 172,
                                            177, 182, 188, 194, 200, 205, 211};
constexpr Real PIPE36_RADIUS[PIPE36_SIZES] = {0,    2.68, 2.74, 2.78, 2.83, 2.9,  2.94, 2.98, 3.04,
                                              3.1,  3.14, 3.2,  3.24, 3.3,  3.36, 3.4,  3.45, 3.5,
                                              3.56, 3.59, 3.65, 3.71, 3.77, 3.81, 3.87};
constexpr Real PIPE36_CENTROID[PIPE36_SIZES] = {
    0,     4.172, 4.247, 4.321, 4.396, 4.47,  4.545, 4.619, 4.694, 4.768, 4.843, 4.917, 4.992,
    5.066, 5.141, 5.216, 5.29,  5.364, 5.439, 5.513, 5.588, 5.663, 5.737, 5.811, 5.886};

constexpr int PIPE_SIZES = 45;
constexpr Real PIPE_RISE[PIPE_SIZES] = {
    0,    0.916, 1.083, 1.333, 1.5,   1.833, 2.25,  2.583, 3,     3.333, 3.666, 4.583,
    4.75, 4.916, 5.083, 5.25,  5.416, 5.583, 5.75,  5.916, 6.083, 6.25,  6.416, 6.583,
    6.75, 6.916, 7.083, 7.25,  7.416, 7.583, 7.75,  7.916, 8.083, 8.333, 8.416, 8.583,
    8.75, 8.916, 9.083, 9.25,  9.416, 9.583, 9.833, 9.916, 10.083};
constexpr Real PIPE_AREA[PIPE_SIZES] = {
    0,  1.1, 1.6, 2.2, 2.8, 4.4, 6.4, 8.7, 11.4, 14.3, 17.6, 24,  25.3, 26,  28,
    30, 33,  35,  38,  40,  43,  45,  48,  51,   54,   57,   60,  63,   66,  70,
    73, 77,  81,  85,  88,  91,  95,  100, 103,  107,  111,  116, 121,  125, 130};
constexpr Real PIPE_RADIUS[PIPE_SIZES] = {
    0,    0.28, 0.34, 0.4,   0.446, 0.56,  0.679, 0.791, 0.907, 1.012, 1.12, 1.342,
    1.35, 1.39, 1.45, 1.518, 1.55,  1.592, 1.67,  1.698, 1.77,  1.81,  1.87, 1.93,
    1.97, 2.01, 2.07, 2.11,  2.17,  2.23,  2.26,  2.32,  2.38,  2.44,  2.48, 2.52,
    2.57, 2.63, 2.67, 2.71,  2.77,  2.83,  2.89,  2.92,  2.98};
constexpr Real PIPE_CENTROID[PIPE_SIZES] = {
    0,     0.409, 0.484, 0.596, 0.671, 0.819, 1.006, 1.155, 1.341, 1.49,  1.639, 2.049,
    2.123, 2.198, 2.272, 2.347, 2.421, 2.496, 2.57,  2.645, 2.719, 2.794, 2.868, 2.943,
    3.017, 3.092, 3.166, 3.241, 3.315, 3.39,  3.464, 3.539, 3.613, 3.725, 3.762, 3.837,
    3.912, 3.986, 4.06,  4.135, 4.209, 4.284, 4.396, 4.433, 4.507};

constexpr int PIPE_OWN_CHART = 36; // the pipe arch of this chart has a size table of its own

// A view of one shape's parallel arrays; it owns nothing and points at the constants above. The
// count n includes the leading zero row.
struct SizeTable {
    const Real* key;
    const Real* area;
    const Real* radius;
    const Real* centroid;
    int n;
};

// Interpolates the three full-barrel values at one key. The caller must have checked the upper
// limit of the key first, as nothing here rejects it.
void full_values(const SizeTable& t, Real key, I4& pos, Real& a, Real& r, Real& y) {
    Real slope = 0;
    I4 flag = 0;
    // The remembered row may come from another table: both pipe tables share one stored row, so a
    // row of 40 left by the 45-row table is brought down to 25 before the chart 36 table is
    // searched.
    pos = std::clamp(pos, I4(1), I4(t.n));
    const Span1<const Real> k(t.key);
    // Each lookup starts from the same remembered row through a copy, so a change made to it by
    // one does not affect the next; the last one's row is stored for the following call.
    I4 p = pos;
    a = YIINT(key, k, Span1<const Real>(t.area), t.n, p, slope, flag);
    p = pos;
    r = YIINT(key, k, Span1<const Real>(t.radius), t.n, p, slope, flag);
    p = pos;
    y = YIINT(key, k, Span1<const Real>(t.centroid), t.n, p, slope, flag);
    pos = p;
}

// A size beyond the table: the size, the limit and the routine's name, then the run stops.
[[noreturn]] void size_stop(const char* format, const char* label, Real size, const char* text,
                            Real limit, const char* routine) {
    // The callers go straight on to the lookup after their checks, so they rely on this call not
    // returning.
    mwr_fatal({rt::format(format, label, size, text, limit), routine});
}

// The ratio r must lie in 0 to 1; the callers see to this by handling a depth at or above the rise
// separately and by clamping their offset ratios.
Real ratio_at(const Real* table, Real r) {
    Real slope = 0;
    return YINT(Span1<const Real>(RATIO_X), Span1<const Real>(table), RATIO_POINTS, r, slope);
}

// The common scheme of the three shapes.
void standard_shape(Real depth, Real rise, Real n, bool arch, const RatioTables& ratio, Real a_full,
                    Real r_full, Real y_full, Real& A, Real& T, Real& R, Real& K, Real& YBAR) {
    // Written as a negated test so that a NaN depth also lands here, along with zero and negative
    // depths. Returning early sets the conveyance to zero without calling barrel_conveyance on an
    // empty section.
    if (!(depth > 0)) {
        A = R = K = YBAR = 0;
        // An arch keeps the width of its floor at depth 0: the slope of its area ratio table
        // just above a tenth of the rise.
        T = arch ? (ratio_at(ratio.area, Real(0.101)) - ratio_at(ratio.area, Real(0.1))) * a_full /
                       ((Real(0.101) - Real(0.1)) * rise)
                 : Real(0);
        return;
    }
    // A depth above the rise counts as a full barrel. There is no free surface then, so the top
    // width is zero. Taking this branch also keeps the ratio below 1 in the other one.
    if (depth >= rise) {
        A = a_full;
        R = r_full;
        YBAR = y_full;
        T = 0;
    } else {
        const Real r = depth / rise;
        // The two ratios straddle r by 0.001 for the width below and are held inside the table.
        // Near the ends the interval shrinks instead of leaving it: at r = 0.9995 it runs from
        // 0.9985 to 1.0.
        const Real r1 = std::min(r + Real(0.001), Real(1.0));
        const Real r2 = std::max(r - Real(0.001), Real(0));
        // For a chart 36 pipe of rise 10 at depth 5, r is 0.5 and the area is 0.58 * 114 = 66.12.
        A = ratio_at(ratio.area, r) * a_full;
        // Top width is the rate of change of area with depth, taken as a difference quotient. With
        // r2 below r1 both differences are negative, so the quotient is positive; multiplying by
        // the rise turns the ratio step into a depth step.
        T = (ratio_at(ratio.area, r2) - ratio_at(ratio.area, r1)) * a_full / ((r2 - r1) * rise);
        R = ratio_at(ratio.radius, r) * r_full;
        YBAR = ratio_at(ratio.centroid, r) * y_full;
    }
    // Both branches meet here, so a full barrel gets its conveyance from the full area and radius.
    K = barrel_conveyance(n, A, R);
}

} // namespace

// Only the upper limit is checked. A rise under the smallest listed size is interpolated between
// the zero row and that size.
void C_PIPE_F(Real RISE, int CHART, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL) {
    const bool own = CHART == PIPE_OWN_CHART;
    const SizeTable t =
        own ? SizeTable{PIPE36_RISE, PIPE36_AREA, PIPE36_RADIUS, PIPE36_CENTROID, PIPE36_SIZES}
            : SizeTable{PIPE_RISE, PIPE_AREA, PIPE_RADIUS, PIPE_CENTROID, PIPE_SIZES};
    const Real limit = t.key[t.n - 1];
    if (RISE > limit)
        size_stop("(A,F10.2,A,F10.2)", "Rise of", RISE, "is greater than maximum rise of", limit,
                  "C_PIPE_F");
    full_values(t, RISE, POS, A_FULL, R_FULL, Y_FULL);
}

void C_ARCL_F(Real SPAN, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL) {
    const SizeTable t{ARCL_SPAN, ARCL_AREA, ARCL_RADIUS, ARCL_CENTROID, ARCL_SIZES};
    const Real limit = t.key[t.n - 1];
    if (SPAN > limit)
        size_stop("(A,F10.2,A,F10.2)", "Span of", SPAN, "is greater than maximum span of", limit,
                  "C_ARCL_F");
    full_values(t, SPAN, POS, A_FULL, R_FULL, Y_FULL);
}

void C_ARCH_F(Real SPAN, I4& POS, Real& A_FULL, Real& R_FULL, Real& Y_FULL) {
    const SizeTable t{ARCH_SPAN, ARCH_AREA, ARCH_RADIUS, ARCH_CENTROID, ARCH_SIZES};
    const Real upper = t.key[t.n - 1];
    // Index 1 is the smallest real size, 20.083, as index 0 holds the zero row. Unlike the other
    // two shapes, this one refuses a span below it instead of interpolating towards zero.
    const Real lower = t.key[1];
    if (SPAN > upper)
        size_stop("(A,F10.3,A,F10.3)", "Span of", SPAN, " is greater than maximum span of", upper,
                  "C_ARCH_F");
    if (SPAN < lower)
        size_stop("(A,F10.3,A,F10.3)", "Span of", SPAN, " is less than minimum span of", lower,
                  "C_ARCH_F");
    full_values(t, SPAN, POS, A_FULL, R_FULL, Y_FULL);
}

void C_PIPE_P(Real DEPTH, Real RISE, Real N, int CHART, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR) {
    Real a = 0, r = 0, y = 0;
    C_PIPE_F(RISE, CHART, MOD_CULVERT::store().pipe_row, a, r, y);
    standard_shape(DEPTH, RISE, N, false, PIPE_RATIO, a, r, y, A, T, R, K, YBAR);
}

// The span alone selects the size and its full values; the rise only turns the depth into a ratio.
// A rise that does not belong to the span is not detected.
void C_ARCL_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR) {
    Real a = 0, r = 0, y = 0;
    C_ARCL_F(SPAN, MOD_CULVERT::store().arcl_row, a, r, y);
    standard_shape(DEPTH, RISE, N, true, ARCL_RATIO, a, r, y, A, T, R, K, YBAR);
}

void C_ARCH_P(Real DEPTH, Real RISE, Real SPAN, Real N, Real& A, Real& T, Real& R, Real& K,
              Real& YBAR) {
    Real a = 0, r = 0, y = 0;
    C_ARCH_F(SPAN, MOD_CULVERT::store().arch_row, a, r, y);
    standard_shape(DEPTH, RISE, N, true, ARCH_RATIO, a, r, y, A, T, R, K, YBAR);
}
