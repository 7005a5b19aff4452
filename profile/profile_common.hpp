// Small helpers shared by the routines of the profile computation: the debug listing, the
// section elevations the steps work from and the loss-coefficient record of a step.
#pragma once

#include "runtime/real.hpp"
#include "shell/model/job_control.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"
#include "xsection/energy_loss.hpp"

#include <string_view>

// True when the run's profile names are dates (runs driven by a flow-data file): no minimum
// flow, no regime check at external boundaries, no momentum iteration at junctions.
bool profile_names_are_dates(const JobControl& job);

// The debug listing: a line on the job's log unit when its debug level reaches `level`.
bool debug_at(const JobControl& job, int level);
void debug_line(const JobControl& job, int level, std::string_view text);
// "**** NAME ****" with its purpose line, and "**** EXIT NAME ****".
void debug_enter(const JobControl& job, int level, std::string_view name, std::string_view purpose);
void debug_exit(const JobControl& job, int level, std::string_view name);

// The datum of depths and of critical depth: the section's lowest ground.
inline Real invert_elev(const XS_WORK& xs) {
    return xs.ELEV.LOWEST(1);
}
// The lowest elevation at which the section conveys water (levees and ineffective areas
// applied): trials below it find no flow area.
inline Real min_elev(const XS_WORK& xs) {
    return xs.ELEV.WET_LOW_A(1);
}
// The highest ground of the section.
inline Real high_elev(const XS_WORK& xs) {
    return xs.ELEV.HIGHEST_ALL;
}

// The loss coefficients of a step: contraction and expansion coefficients, the node's known
// value as a node loss of its type (1 fixed, 5 velocity-proportional), the friction method.
inline LossCoefRecord loss_coef(const StepControl& step) {
    LossCoefRecord c;
    c.CONTRACTION = step.COEF_CONTR;
    c.EXPANSION = step.COEF_EXP;
    c.NODE_LOSS = step.KNOWN_VALUE;
    c.NODE_LOSS_TYPE = step.KNOWN_TYPE;
    c.FRICTION_METHOD = step.FRICTION_METHOD;
    return c;
}

// Both values exist (below the unset limit and above its negative).
inline bool both_set(Real a, Real b) {
    return within_markers(a) && within_markers(b);
}
