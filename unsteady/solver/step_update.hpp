// The iteration of least error kept as the fallback of a step that does not converge, the
// limits on a change, and the update of the unknowns by the solution of an iteration.
#pragma once

#include <cstdint>

// Minimum-error fallback and the update of the unknowns.
void INIT_SAVE_CHANGES_AT_MIN_ERROR();
void SAVE_CHANGE_AT_MIN_ERR(int iteration);
void CONSTRAIN_CHANGE();
void USE_CHANGE_AT_MIN_ERR(float t, std::int32_t& iteration, bool threshold_reachable);
void UPDATE_UNKNOWNS();
void INVERT_AT_NODES();
