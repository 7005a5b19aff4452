// The matrix index of the unsteady network as the property-table file holds it. The table
// reader fills it; the solver sizes and fills its storage from it.
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// MOD_TABLE_INDEX: the index arrays of the network matrix as the file holds them (rows with
// their left width ILEFT, column height IHIGH, diagonal IDIA and list ROWGRP; list starts PTR;
// list columns ICSP; right extents IRIGHT; the row of every point ROWPT and storage area
// SAROW), with the sizes derived from them. The solver's storage is sized and filled from
// these (RTABLE_SIZE_SOLVER).
namespace MOD_TABLE_INDEX {
struct Store {
    std::int32_t NROW = 0;
    std::int32_t NGRP = 0;
    std::int32_t NLIST = 0;
    std::int32_t NPT = 0;  // entries of ROWPT: the last point of the last reach
    std::int32_t NB = 0;   // highest row number of the network
    std::int32_t NSKY = 0; // length of the skyline vector
    Vec1<std::int32_t> ILEFT, IHIGH, IDIA, ROWGRP;
    Vec1<std::int32_t> PTR, ICSP, IRIGHT, ROWPT, SAROW;
    // The integer of the run written at the start of the time loop into an output record.
    std::int32_t run_output_word = 0;
    // Identification and unused values of blocks 1 to 3, kept as read.
    std::int32_t id[3] = {0, 0, 0};
    R4 block2 = 0;
    R4 block3 = 0;
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_TABLE_INDEX
