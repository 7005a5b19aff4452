// The unsteady program's values in the HDF5 results file: the stage and flow of every location
// of an output block at each output time, and the running extremes of the locations for the
// block's maximum and minimum table. The HDF5 writer calls them through its hooks.
#pragma once

#include "runtime/array.hpp"
#include "runtime/span1.hpp"
#include "output/mod_hdf_output.hpp"

#include <cstdint>

// Fills the unsteady row buffer of `block`: column c belongs to the block's location c, its
// first value the stage and its second the flow of the location's computation section (the
// no-value for a location without one). Nothing else of the buffer changes.
void HDF_UN_PACK2(HdfHeader& header, Mat2<R4>& row_buffer, HdfBlock& block);
// Value `event` (1 at the highest stage, 2 at the lowest stage, 3 at the highest flow, 4 at
// the lowest flow) of quantity `quantity` (1 stage, 2 flow, 3 time in hours) at the section of
// each of the n locations; values are left as they are for a quantity or event out of range.
void un_max_min_get(int quantity, int event, int n, const Vec1<std::int32_t>& locations,
                    rt::Span1<R4> values);
// Binds the two routines above into the HDF5 writer's hooks.
void install_unsteady_hdf_hooks();
// Hands the run settings of the flow data to the HDF5 output's set-up, which runs with the job
// set-up right after the flow data are read: the output switch and the two-block switch, the
// file names, the titles, the simulation window and its intervals.
void unsteady_hdf_settings();
