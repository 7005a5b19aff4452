// The bridge's side of its rating-curve family: the set-up that prepares the bridge solver's
// records and fast property tables of the four sections once per family (HB_BEG), and the
// evaluator that solves the bridge for one flow (HB_W_F_Q). The evaluator hands the family the
// pressure or weir answer wherever its energy lies above the low chord, even where the
// solver's own choice stayed with a low-flow answer, so the free-flow curve follows high flow
// once the deck is reached.
#pragma once

#include "bridge/bridge_records.hpp"
#include "fendle/family_search.hpp"
#include "fendle/ib_setup.hpp"
#include "runtime/array.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/property_tables.hpp"

// An ascending list of section elevations of at most XTABLE_ROWS values.
struct SectionElevations {
    Fix1<Real, XTABLE_ROWS> Z{};
    int n = 0;
};

// Inserts V into the ascending list at its place unless an equal value is already there; a
// full list takes no more values.
void ADD_ARAY(SectionElevations& list, Real V);

// The elevation list of one section of the family's tables: 50 values from the section's lowest
// elevation to the top T, then the ground at the bank stations, the energy-curve breaks with a
// companion just above each, for a bridge face (FACE) its low chord and top of road with their
// neighbours, and two values above the highest ground.
void section_elevations(const XS_WORK& xs, Real T, bool face, SectionElevations& list);

// The elevation 0.01 above (SIGN 1) or below (SIGN -1) Z, or 0.1 where a 0.01 step is lost in
// 4-byte reals.
Real step_off(Real Z, int sign);

// The solver's pressure or weir answer in place of its final answer (upstream water surface
// WS, energy EG, method CODE), where the answer is usable, its energy is not below the low
// chord of the high-flow test and not below the final answer's energy; an energy below the
// upstream section's critical energy (C1) gives the critical state instead. True when the
// answer was replaced.
bool HB_HIGH_FLOW(const BridgeData& d, BridgeResult& o, const CritResult& C1,
                  const WeirResult& wres, Real& WS, Real& EG, int& CODE);

// The bridge family's set-up, after a first evaluation built the solver's records in the
// opening store: the critical-depth table switches off, the faces' pier tables, the four
// sections' property tables at their elevation lists up to the top T, switched on. The records
// are kept to start every evaluation of the family from.
void HB_BEG(MOD_IB_SETUP::Store& st, Real T);

// One evaluation of the bridge: the downstream section at critical depth for Q, or at the
// tailwater TW when given and higher, and the bridge solved upstream from it; NO_ENERGY leaves
// the energy method out for this evaluation.
FamilyPoint HB_W_F_Q(MOD_IB_SETUP::Store& st, Real Q, Real TW, bool given, bool no_energy);
