// Storage areas of the unsteady network: volume and surface area at a stage.
#pragma once

#include "runtime/real.hpp"

#include <cstdint>

struct CulvertCase;

// Volume (cubic feet) of storage area s at stage Z; AREA receives the surface area (square
// feet). A constant plan area holds P (Z - minimum elevation), never below 0; otherwise the
// elevation-volume table is interpolated (extrapolated along its end intervals), never below 0.
// Points before the one where the table's water begins are left out: below that point the
// surface area is the slope of the first interval that holds water, never the 0 of an empty
// level run.
Real SAVOL_AREA(int s, Real Z, Real& area);
// The stage below which the elevation-volume table of storage area s holds no water: where its
// interpolated volume reaches 0 (along the first interval extended below the table when the
// first point already holds water). Minus infinity for a constant plan area or a table that
// never reaches 0.
double SA_CURVE_BOTTOM(int s);
// The water storage area s gains when its stage rises by DZ from Z (cubic feet; negative when
// DZ is): AREA x DZ while both stages lie on one segment of its elevation-volume table, the
// volume between them by the table when DZ crosses a break of the table.
Real SA_STORED(int s, Real Z, Real DZ, Real AREA);

// Adds connection flow Q from storage area a to storage area b (derivatives dQ/dZa, dQ/dZb)
// into both storage-area rows.
void SACON(int a, int b, Real Q, Real dQ_dZa, Real dQ_dZb);
// The continuity rows of the storage areas.
void STORAR(int iteration);
// Spillway between two storage areas (type 8): the inline-structure flow of its weir and gates.
void SASPWAY(int i, int iteration, Real time);
// Hydraulic connection between two storage areas by its rating-curve family (type 9).
void SA2SARCHY(int i, int iteration);
// Direct connection of a reach's section pair to a storage area (type 13).
void SA_DIRECT_CON(int i);
// Flow Q >= 0 over the road of the culvert crossing at model node NODE from the higher to the
// lower of the stages Z1 and Z2, with its derivatives by the higher (DHW) and the lower (DTW)
// stage: 1.5 Q / mean head and none by the lower stage while the road flows free, central
// differences once it is submerged (above 0.75). No road weir: no flow.
void CUV_HC_UN(int node, Real z1, Real z2, Real& Q, Real& dhw, Real& dtw);
// The same for the road weir of the crossing's culvert case C (no flow without one).
void crossing_road_flow(CulvertCase& c, Real z1, Real z2, Real& Q, Real& dhw, Real& dtw);
// True when the higher of two stages lies above the bottom of its side.
bool LSA_FLOW(Real z1, Real zmin1, Real z2, Real zmin2);
