// Rows of the network system beyond the reaches: sections with a rating curve of their own and
// internal boundaries (structures, pumps, connections), dispatched by their type code.
#pragma once

#include "runtime/real.hpp"

void RATING_CURVE_XSEC();
void INTBC(int iteration, Real time, int slice_number);
void FINAL_INTBC(int iteration, float time);
// Pass-through boundary i: equal flow and equal stage at its two sections.
void NULLIBC(int i);
// Exact flow continuity between sections k and k + 1 (row XS_ROW(k)).
void EXACT_CONTINUITY(int k);
// Flow-split diversion i: the reach segment of its first section gives the reach segment of its
// third section the flow that keeps the branch of its second section at no less than the
// record's fraction of the combined flow.
void OLD_RIVER_DIV(int i);
// Pump station of internal boundary i: the stations's flow taken from its inflow location's row
// and given to its outflow location's row, explicitly (no derivatives).
void PUMPDIV(int i, int iteration);
