// PAVO_A_MATRIX: the numbering of the unknowns and equations of the unsteady network and the
// skyline (profile) shape of its matrix.
//
// Reach by reach: one upstream boundary row, two rows per interval between consecutive cross
// sections (continuity, momentum), one downstream boundary row; the unknowns are the flow and
// stage changes of each cross section. ROWPT(p) is the stage column of cross section p (its
// flow column is ROWPT(p) - 1). After a reach's rows come the rows of the storage areas whose
// highest connected point lies in it (SAROW).
//
// Skyline vector: IDIA(1) = 1, IDIA(k + 1) = IDIA(k) + ILEFT(k) + IHIGH(k + 1) + 1. Entry
// (i, j), j >= i, lies at IDIA(j) - (j - i) when j - i <= IHIGH(j); entry (i, j), j < i, at
// IDIA(i) + (i - j) when i - j <= ILEFT(i); any other entry lies outside the profile. Entries
// of a row right of its own band (IRIGHT) are listed in ICSP by groups of rows with equal
// lists: group g holds ICSP(PTR(g) .. PTR(g + 1) - 1).
#pragma once

#include "runtime/array.hpp"
#include "runtime/module_store.hpp"

#include <cstdint>

inline constexpr int OFF_BAND_MAX = 1000; // off-band columns of one row
inline constexpr int SAROW_MIN = 500;

namespace PAVO_A_MATRIX {
struct Store {
    std::int32_t NROW = 0;
    std::int32_t NGRP = 0;  // groups + 1
    std::int32_t NLIST = 0; // list entries + 1
    Vec1<std::int32_t> ILEFT, IRIGHT, IHIGH, IDIA, PTR, ROWGRP, ICSP, ROWPT, SAROW;
    Vec1<std::int32_t> per_reach; // allocated for the reaches, not used
};
extern rt::ModuleStore<Store> store;
} // namespace PAVO_A_MATRIX

void ALLOCATE_A_MATRIX(int n, int m, int nreach);
// Builds the numbering and the profile from the reach connections, the internal boundary
// conditions and the storage-area table; lists it on UNIT (none below 0).
void AMATRX(int unit);
// Registers entry (i, j) of the matrix in the profile.
void SKYIDX(int i, int j);
void SKYUPB(int row, int r);
void SKYDB(int row, int r);
void SKYUP157();
void SKY_UN_FLOW();
void SKYDIA(int unit);
// The length of the skyline vector.
long skyline_length();
// Position of entry (i, j) in the skyline vector, 0 when it lies outside the profile.
long skyline_position(int i, int j);
