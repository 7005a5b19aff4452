// The one-time set-up of an unsteady run's outputs and work arrays, after the model, the
// unsteady input and the property tables are read and before the job summary and the initial
// conditions: the per-point arrays the steps write, the maps later code reads (stations,
// roughness-range owners, rating-curve sections), the message-file split, the output factors of
// a metric run, the header of the computation-level binary file, the ungaged-inflow arrays, the
// lateral inflows into storage areas as connections of the areas, the rules' look-back
// histories, and the HDF5 writer's hooks into the unsteady values.
#pragma once

#include <string>

void PAVO_INIT();

// The message-file split interval from the node list: a node named "BCO" gives it in the name of
// the node after it (hours). Returns false, with the reason, when such a node names no positive
// interval; true otherwise (with interval 0 when no node is named "BCO").
bool message_split_interval(float& interval, std::string& reason);
