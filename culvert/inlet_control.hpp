// Inlet control of a culvert group: the coefficient table of the inlet-control equations and
// the mapping of chart and scale numbers to it (which the job set-up applies to every culvert), the
// unsubmerged and submerged equations with the transition between them, and the check that throws a
// group over to outlet control when its barrel fills behind a submerged inlet.
#pragma once

#include "culvert/culvert_records.hpp"
#include "shell/model/structure_records.hpp"

// Bracket-term limits: at or below the first the inlet is unsubmerged, at or above the second
// submerged; in between the headwater is interpolated.
inline constexpr Real INLET_UNSUBMERGED_X = static_cast<Real>(3.5);
inline constexpr Real INLET_SUBMERGED_X = static_cast<Real>(4.0);

// Inlet-control energy of one barrel group (an elevation) into COMP.IC_EG.
void C_INLET(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
             CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& flags);
// Unsubmerged headwater (a depth above the inlet invert) for the bracket term X.
void C_IC_EQ(const ClvRecord& G, CulvertGroupComp& comp, Real X, CulvertCrit& crit, Real& HW,
             CulvertFlags& flags);
// A submerged inlet whose barrel fills: the group may be switched to outlet control.
void C_I_S_CK(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertGroupResult& gres, CulvertFlags& flags);

// A barrel must be longer than its drop (its slope is taken along the barrel).
bool culvert_length_valid(const ClvRecord& G);

// The coefficient entry of (row, scale): form value, K, M, c, Y, Ks.
struct InletCoefficients {
    Real form = 0, K = 0, M = 0, C = 0, Y = 0, KS = 0;
};
InletCoefficients inlet_coefficients(int row, int scale);
// The table row of a chart number, and the scale a chart uses for a given scale number.
int inlet_row(int chart);
int inlet_scale(int chart, int scale);

// The job set-up's services.
// Fills the culvert's inlet-control coefficients K, M, c, Y, the slope correction and the
// equation-form flag from its chart and scale numbers.
void C_COEFF(ClvRecord& culvert);
// Copies a culvert node's connection block.
void C_SC_PK(const ClvConnBlock& source, ClvConnBlock& target);
