// The boundary series of an unsteady run at the current time: before every step (and every
// slice of a sliced step) each series' cursor moves forward to the step's end time and its
// current values and apply switches are set; when the run goes back in time every series is
// repositioned. Series are linear between their points and continue along their first and
// last intervals outside them.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/mod_un_data.hpp"

#include <functional>

// Every series of MOD_UN_DATA at time T (hours from the start; nothing while T < 0).
void HYDRO_UPDATE(R4 T);
// The boundary data the solver's rows read (MOD_UN_BND) from the series' current values at T:
// laid out from the boundary records the first time (and whenever their counts change), then
// the current stages, flows, apply switches, lateral inflows and groundwater levels.
void UN_BND_FILL(R4 T);
// The step's boundary update: the series to T, then the solver's boundary data from them.
void BOUNDARY_UPDATE(R4 T);
// Every series positioned afresh at T, values and apply switches recomputed in both directions.
void HYDRO_RESTART(R4 T);
// Back to an earlier time: the series, and the HDF5 output row when the HDF5 file is written.
void TIME_RESTART(R8 T8, R4 T);
// The current opening of one gate series, its cursor already set.
void GATE_TIME_INTRPT(GateBoundaryRecord& gate, R4 T);
// Keeps the look-back history of the rules: the step's time T8 newest first, and for every
// look-back variable i the value CURRENT_VALUE(i) beside it; grows 50 entries at a time while
// the oldest entry lies within the look-back duration.
void LOOKBACK_UPDATE(R8 T8, const std::function<R8(int)>& current_value);
// The cursor search of a series of N points at T moving forward from CURSOR only.
int series_cursor_forward(const Vec1<R8>& time, int n, int cursor, R4 T);
// Linear interpolation between points j - 1 and j (the mean of their values at equal times); a
// series of one point holds its value.
R4 series_value(const Vec1<R8>& time, const Vec1<R8>& value, int n, int j, R4 T);
