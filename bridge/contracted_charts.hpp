// The coefficient charts of the contracted-opening method, behind one data interface. A chart
// is a table z(x, y) given at every pair of two ascending axes (x varying fastest), read by
// bilinear interpolation with values beyond an axis held at its end. The system ships no chart
// values: the run (or a test) supplies them, and the method is computed only when every chart
// it may read is present.
#pragma once

#include "runtime/real.hpp"

#include <vector>

// The chart families of the opening types and of the other factors.
enum class CoChart {
    CP1,  // type 1 base coefficient (m, L/b)
    KR,   // rounding (r/b, m)
    KW30, // wingwalls at 30, 45, 60 degrees (m, w/b)
    KW45,
    KW60,
    KHPI,   // skew (m, angle)
    CP21,   // type 2.1, 2.2 base (m, L/b)
    CP22,   //
    KY21,   // depth factor (m, y/b)
    KY22,   //
    KPHI21, // skew (m, angle)
    KPHI22,
    CP31, // type 3.1, 3.15, 3.2 base (m, L/b)
    CP35,
    CP32,
    KPHI31, // skew (m, angle)
    KPHI35,
    KPHI32,
    KX31, // abutment factor (x/b, L/b); KX32 has one row
    KX35,
    KX32,
    CP41, // type 4.1, 4.2 base (m, L/b)
    CP42,
    KPHI41, // skew (m, angle)
    KPHI42,
    KTHE41, // wingwall angle (angle, m)
    KTHE42,
    KD1, // the other factors: KD (f0, m), two charts
    KD2,
    KA,  // (f0, m)
    KB,  // (f0, m)
    KJ1, // piers (m, j), two charts
    KJ2,
    KE, // eccentricity (e), one row
    COUNT
};

// The simplified coefficient tables that a bridge may choose instead of the chart families.
enum class CoTable {
    BASE1,  // type 1: base (m, L/b)
    ROUND,  // rounding (r/b, m)
    WING30, // wingwalls (w/b, m)
    WING45,
    WING60,
    BASE3_A, // type 3 by abutment slope: base (m, L/b) and abutment factor (x/b, L/b)
    BASE3_B,
    BASE3_C,
    FACT3_A,
    FACT3_B,
    FACT3_C,
    BASE4_A, // type 4 by abutment slope: base (m, L/b)
    BASE4_B,
    ANGLE4,  // type 4: slope of the angle factor by m (one row)
    BASE2_A, // the other types by abutment slope: base (m, L/b) and depth factor (m, y/b)
    BASE2_B,
    DEPTH2_A,
    DEPTH2_B,
    PIER_A, // piers (j, m)
    PIER_B,
    KD_A, // (f0, m)
    KD_B,
    KA, // (f0, m)
    KB, // (f8, m)
    COUNT
};

// One table: NX x-values, NY y-values (1 for a single row), Z(ix + NX (iy - 1)).
struct CoGrid {
    std::vector<Real> x, y, z;
    bool given() const { return !x.empty() && !y.empty() && z.size() == x.size() * y.size(); }
};

namespace CO_CHARTS {
// Gives a chart or table its values; the axes must be ascending and Z hold every pair.
void set(CoChart id, CoGrid grid);
void set(CoTable id, CoGrid grid);
const CoGrid& get(CoChart id);
const CoGrid& get(CoTable id);
// Whether every chart family (or, with SIMPLIFIED, every simplified table) is given.
bool available(bool simplified);
} // namespace CO_CHARTS

// The chart's value at (x, y): bilinear, exact on the grid lines, held at the axes' ends.
// OUTSIDE is set when x or y lay beyond an axis.
Real co_chart(const CoGrid& g, Real x, Real y, bool& outside);
// The simplified tables' reading: the cell bracketed by the first axis value above the
// argument, bilinear within it, the nearest cell beyond the axes.
Real GRIDPT(const CoGrid& g, Real x, Real y);
