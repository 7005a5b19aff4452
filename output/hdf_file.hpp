// HDF5 results file: creation, tree, per-time writing and closing (the output subsystem).
#pragma once

#include "shell/model/mod_hdf_output.hpp"

// Creates the HDF5 results file of a run whose HDF5 output switch is on.
void OPEN_HDF();
// Builds the output-block tree of every block and the header of the file.
void HDF_OPEN(HdfHeader& header);
// Clears a block's write-now switch when its datasets are full.
void HDF_OUTPUT2_MAX_TIME(HdfHeader& header, HdfBlock& block, int b);
// Writes the row of one block.
void HDF_WRITE(HdfHeader& header, HdfBlock& block, int b);
// Packers of the sediment and the unsteady values.
void HDF_SED_PACK(HdfHeader& header, HdfBlock& block);
void HDF_UN_PACK(HdfHeader& header, HdfBlock& block);
// Stores the run's HDF5 results in Tov files when the output-block header asks for it.
void TOV();
