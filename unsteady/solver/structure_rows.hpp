// Rows of the network system beyond the reaches: sections with a rating curve of their own,
// internal boundaries (structures, pumps, connections) and storage areas.
#pragma once

#include "runtime/real.hpp"

void RATING_CURVE_XSEC();
void INTBC(int iteration, Real time, int slice_number);
void STORAR(int iteration);
