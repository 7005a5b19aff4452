// The supercritical attempt inside a bridge in the subcritical pass of a mixed-regime run: the
// answer of a low-flow method is carried on from the highest section where it went critical,
// and the sections where the supercritical answer controls keep it.
#pragma once

#include "bridge/bridge_records.hpp"

// One step of a method from section FROM to section TO, the known water surface of FROM in WS
// and the answer into WS, with the critical-depth records CRIT.
using SectionStep = void (*)(BridgeRecords& b, int from, int to, SectionValues& ws,
                             Fix1<CritResult, 4>& crit);

// The attempt for the answer of method M, stepping with the method's own STEP.
void B_D_MX(BridgeRecords& b, int m, Fix1<CritResult, 4>& crit, SectionStep step);
