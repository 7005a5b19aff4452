// The unsteady engine's values as the HDF5 output reads them at an output time: views of the
// solver's stage and flow of every computation section and of their running extremes, with
// each model node's computation section. Nothing is copied; the run hands the views to the
// output's one call of the time (HDF_OUTPUT_TIME) and to the end of the run (HDF_UN_FINISH).
#pragma once

#include "output/section_values.hpp"

// Stage (1) and flow (2), and the extremes by max_min_variable(quantity, event): quantity 1
// stage, 2 flow, 3 time in hours; event 1 at the highest stage, 2 at the lowest stage, 3 at
// the highest flow, 4 at the lowest flow. A node without a computation section has the
// no-value.
HdfEngineValues unsteady_output_values();
