// Table search and interpolation of the sediment equations, and the Colby correction of a class
// load for fine-sediment concentration, water temperature and median size.
#pragma once

#include "runtime/real.hpp"
#include "runtime/span1.hpp"
#include "sediment/sed_records.hpp"

// Position of x in an ascending table of n values: the first index i with x <= table(i)
// (the first of a run of equal values), n + 1 above the last value. `index` is a starting
// hint in and the result out; the hint never changes the result.
void SEDLIBFINDCOUNT(Span1<const Real> table, int n, Real x, int& index, bool& exact);
// Linear interpolation through (x1, y1) and (x2, y2); the mean when x1 = x2.
void SEDLIBINTERPOLATE(Real x1, Real x2, Real x, Real y1, Real y2, Real& y);
// Bilinear interpolation: first in x at z1 and at z2, then in z.
void SEDLIBDOUBLEINTERPOLATE(Real x1, Real x2, Real x, Real z1, Real z2, Real z, Real f11, Real f12,
                             Real f21, Real f22, Real& f);
// Interpolation in a table of n points, extrapolated from the end segments.
void SEDLIBARRAYINTERPOLATE(Span1<const Real> xs, Span1<const Real> ys, int n, Real x, int& index,
                            Real& y);

// The Colby correction factor (k1 k2 - 1) k3 + 1 of a class load.
void SEDLIBCOLBYCORRECTION(Real d50, Real fine, Real depth, Real temperature, bool conc_switch,
                           bool temp_switch, bool size_switch, Real& factor);
// The factor for one capacity column of a reach; 1 unless the reach asks for the correction.
void SED_COLBY_COR(const SedReachRecord& reach, const SedGradation& grad, int column, Real depth,
                   Real& factor);

// The correction charts for fine-sediment concentration (28 depths x 19 concentrations) and
// water temperature (28 depths x 8 temperatures). The system carries no values for them; a
// chart is used only when a caller has provided it.
struct ColbyCharts {
    bool concentration_given = false;
    bool temperature_given = false;
    Fix2<Real, 28, 19> concentration{};
    Fix2<Real, 28, 8> temperature{};
};
ColbyCharts& colby_charts();
