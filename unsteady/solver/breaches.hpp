// Levee and dam breaches in time: the trigger, the growth of the opening over its formation
// time (linearly or by a progression curve), a pipe through the embankment and its collapse,
// completion, and a later move of the bottom elevation; and the copy of the breach's shape into
// the inline or lateral structure it cuts, so that the structure's flow sees it.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/structure_records.hpp"
#include "unsteady/model/structure_state.hpp"

// Brings breach B up to time T (hours) for the step in force (seconds) with the stage Z at the
// breach. At most one update per step. Once the breach has begun (or its stage has reached the
// duration threshold) its own clock advances by the step in force in each update and times its
// growth, its completion and the later move of its bottom.
void LEVEE_CON(Real T, Real step_in_force_seconds, Real Z, LeveeBreachRecord& b);
// The breach of inline structure REC (one of MOD_UN_STRUCT's breaches names its node) and of
// lateral structure REC: the trigger stage from the weighted stages at the breach's locations,
// the update, and the shape copied into the structure record and its per-profile breach data.
// Nothing before T > 0.
void LEVEE_CON_I(Real T, Real step_in_force_seconds, IwRecord& rec, LeveeBreachRecord& b);
void LEVEE_CON_L(Real T, Real step_in_force_seconds, LwRecord& rec, LeveeBreachRecord& b);
// The breach record of the structure at NODE; nullptr when it has none.
LeveeBreachRecord* breach_of_node(int node);

// The breach block of a structure's result record (words 41 to 47) as the results writer and
// the connection report read it: 41 bottom width, 42 the crest elevation at the breach, 43 bottom
// elevation, 44 and 45 the left and right side slopes, 47 whether the breach pipes now. The
// shape has no value (-901) until the breach has started, nor does a slope while the breach is
// a pipe. The piping flow (word 46) stays as the structure's packing put it.
template <class Record> void BREACH_BLOCK(Record& ts, const LeveeBreachRecord& b) {
    constexpr Real NONE = -901;
    const bool on = bool(b.started);
    auto value = [&](Real v) { return on && v < Real(1.0e38) ? v : NONE; };
    ts.breach_1 = value(b.width);
    ts.piping = value(b.top_elevation);
    ts.breach_2_4(1) = value(b.bottom);
    ts.breach_2_4(2) = value(b.slope_left);
    ts.breach_2_4(3) = value(b.slope_right);
    ts.breach_state = on && bool(b.piping_now) ? 1 : 0;
}
