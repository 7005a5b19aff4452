// The sediment engine's rows of the HDF5 output: per node the sediment values (bed elevation
// and its change, the median sizes of the cover, surface and inactive layers) and per node the
// gradation values of every grain class, filled while the bed is worked out and read by the
// HDF5 output at the end of an increment through sediment_output_values().
#pragma once

#include "output/mod_hdf_output.hpp"
#include "output/section_values.hpp"
#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"
#include "shell/model/mod_sed.hpp"

struct SedimentRows {
    Mat2<R4> values;  // (variable, node)
    Mat3<R4> classes; // (grain class, gradation variable, node)
};
extern rt::ModuleStore<SedimentRows> SEDIMENT_ROWS;

// Sizes the rows as the HDF5 output's set-up asks for them, with a column per node of the
// model's `nodes` (at least one per location).
void SEDIMENT_ROWS_INIT(const HdfHeader& header, int nodes);
// Every value 0: the start of an increment.
void SEDIMENT_ROWS_CLEAR();
// The bed elevation and its change at the section's node.
void SED_SEG_HDF_PACK(const SedXsRecord& xs);
// The layers' median sizes and the gradation values at the section's node.
void SED_EXNER5_HDF_PACK(const SedXsRecord& xs);
// The rows as the HDF5 output reads them, by node number.
HdfEngineValues sediment_output_values();
