// Levee and dam breaches in time: the trigger, the growth of the opening over its formation
// time (linearly or by a progression curve), a pipe through the embankment and its collapse,
// completion, and a later move of the bottom elevation; and the copy of the breach's shape into
// the inline or lateral structure it cuts, so that the structure's flow sees it.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"
#include "unsteady/model/structure_state.hpp"

// Brings breach B up to time T (hours) for a step of DT seconds with the stage Z at the breach.
// At most one update per step. Once the breach has begun (or its stage has reached the duration
// threshold) its own clock advances by DT in each update and times its growth, its completion
// and the later move of its bottom.
void LEVEE_CON(Real T, Real DT, Real Z, LeveeBreachRecord& b);
// The breach of inline structure REC (one of MOD_UN_STRUCT's breaches names its node) and of
// lateral structure REC: the trigger stage from the weighted stages at the breach's locations,
// the update, and the shape copied into the structure record and its per-profile breach data.
// Nothing before T > 0.
void LEVEE_CON_I(Real T, Real DT, IwRecord& rec, LeveeBreachRecord& b);
void LEVEE_CON_L(Real T, Real DT, LwRecord& rec, LeveeBreachRecord& b);
// The breach record of the structure at NODE; nullptr when it has none.
LeveeBreachRecord* breach_of_node(int node);
