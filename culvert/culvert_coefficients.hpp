// Culvert services of the job set-up: inlet-control coefficients and the connection block.
#pragma once

#include "shell/model/structure_records.hpp"

// Fills the culvert's inlet-control coefficients K, M, c, Y, the slope correction and the
// equation-form flag from its chart and scale numbers.
void C_COEFF(ClvRecord& culvert);
// Copies a culvert node's connection block.
void C_SC_PK(const ClvConnBlock& source, ClvConnBlock& target);
