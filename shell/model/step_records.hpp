// Records that the section getters hand to the standard step and the critical-depth search:
// the step-control record and the critical-depth options. The model data keeps one of each
// as the run's options; GE_XS_SS copies them for the node and completes them.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"

#include <cstdint>

// Step-control record of the standard step: one per node and profile.
struct StepControl {
    Real COEF_CONTR = 0;          // contraction coefficient
    Real COEF_EXP = 0;            // expansion coefficient
    Real WS_TOL = 0;              // water-surface tolerance of the trial loop
    Real RESID_SUB = 0;           // largest acceptable residual of a subcritical step
    Real RESID_SUPER = 0;         // ... of a supercritical step
    Real KNOWN_VALUE = 0;         // meaning set by KNOWN_TYPE
    Real FIRST_TRIAL = 0;         // first trial elevation (with USE_FIRST_TRIAL)
    std::int32_t KNOWN_TYPE = 0;  // 0 none, 1..5 the kinds of known value
    std::int32_t TRIAL_LIMIT = 0; // the trial loop runs at most TRIAL_LIMIT + 1 trials
    std::int32_t FRICTION_METHOD = 0;
    L4 USE_FIRST_TRIAL{};
};

// Critical-depth options of one section.
struct CritOptions {
    Real TOL = 0;                 // critical-depth tolerance
    std::int32_t TABLE_ENTRY = 0; // entry of the critical-depth table: the section number
    std::int32_t TABLE_SIZE = 0;
    std::int32_t PARABOLIC_LIMIT = 0; // counted trials of the parabolic search
    L4 PARABOLIC{};
    L4 TOP_SLOPE{};
    L4 TABLE{};
    L4 TABLE_INIT{};
    L4 QUIET{};
    L4 FLOW_DATA{}; // the run has flow data
    L4 ALWAYS{};    // the standard step computes critical depth before every balance
};
