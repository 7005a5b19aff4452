// The end of an unsteady run: the warnings of stages above the property tables and of rating
// curves used out of range (to the user interface's message list), the run's extreme profiles
// appended to scratch.023, and the volume balance.
#pragma once

void UNSTEADY_FLOW_END();
