// Pieces of the inline-structure equations shared with the lateral structures and the
// storage-area connections: the stability factors in force, the submergence ratio and the
// critical water surface of a section from its property table.
#pragma once

#include "runtime/module_store.hpp"
#include "runtime/real.hpp"

// The search index the critical-stage scan keeps between calls.
namespace MOD_UN_CRITWS {
struct Store {
    int coarse = 1; // a first call whose energies are all non-finite starts from the bottom
};
extern rt::ModuleStore<Store> store;
} // namespace MOD_UN_CRITWS

// The inline-structure and lateral-structure flow stability factors of internal boundary ib:
// the structure's own value when above zero, else the job's.
void STAB_FACTORS(int ib, Real& inline_factor, Real& lateral_factor);
// (t - c) / (h - c); 0 when the headwater or the tailwater is at or below the crest.
Real SUBRATIO(Real headwater, Real tailwater, Real crest);
// The critical water surface of table section m for flow Q and the minimum specific energy.
void UN_CRITWS(int m, Real Q, Real& critical_stage, Real& minimum_energy);
