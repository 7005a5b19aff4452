// The steady engine's rows of the HDF5 output: the section row of every cross-section slot
// and the segment row of every reach segment, filled while a profile writes its results
// (cross sections, bridges, multiple openings, reach volumes) and read by the HDF5 output at
// the profile's end through steady_output_values().
#pragma once

#include "output/mod_hdf_output.hpp"
#include "output/section_values.hpp"
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

struct SteadyRows {
    Mat2<R4> sections;               // (variable, cross-section slot)
    Mat2<R4> segments;               // (variable, reach segment)
    Vec1<std::int32_t> slot_of_node; // each node's slot, as the last output time read it
};
extern rt::ModuleStore<SteadyRows> STEADY_ROWS;

// Sizes the rows as the HDF5 output's set-up asks for them (header.n_sn_var by header.n_xs
// slots, header.n_seg_var by header.n_seg segments).
void STEADY_ROWS_INIT(const HdfHeader& header);
// Every value the no-value: the start of a profile.
void STEADY_ROWS_CLEAR();
// The rows as the HDF5 output reads them: the section rows by each model node's slot, the
// segment rows by segment number.
HdfEngineValues steady_output_values();
