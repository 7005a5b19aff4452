// The working records of one bridge computation that the internal-boundary code, the geometry
// preprocessor and the bridge routines hand each other: the packed form of a flag set kept in
// the bridge result, and the bridge computation record with its working flags and values.
// Sections are numbered 1 the cross section upstream, 2 the upstream face, 3 the downstream
// face, 4 the cross section downstream; methods by their codes 1 to 7.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/flags.hpp"
#include "shell/model/step_records.hpp"

#include <cstdint>

// A flag set packed as F_PACK leaves it: one error word, four warning words, two note words.
struct PackedFlags {
    I4 error = 0;
    Fix1<I4, N_WARNING_WORDS> warning{};
    Fix1<I4, N_NOTE_WORDS> note{};
};

inline constexpr int BRIDGE_SECTIONS = 4;
inline constexpr int BRIDGE_METHODS = 7;

// Bridge computation record. U_BR_C clears its flag set, its logicals and its integer codes;
// the reals, the step-control records and the sections' regime-record indices stay.
struct BridgeComp {
    MSG_FLAGS flags{}; // used when a section is recomputed

    // Reals.
    Real net_area = 0;                       // net flow area of the opening
    Real mean_bed = 0;                       // mean bed elevation of the opening
    Real start_ws = 0;                       // WSEL of the starting section
    Fix1<Real, BRIDGE_SECTIONS> energy_ws{}; // WSEL of the energy method at sections 1 to 4
    Real start_eg = 0;                       // EG of the starting section
    Real opening_flow = 0;                   // flow through the opening of the current split
    Real energy_eg_4 = 0;                    // EG at section 4 of the energy answer
    Real momentum_eg_4 = 0;                  // EG at section 4 of the momentum answer
    Real total_flow = 0;
    Real sf_face3_full = 0;   // specific force of the downstream face through the full opening
    Real yarnell_sf_ref = 0;  // specific force of the Yarnell answer after the pier impact
    Real start_ws_copy = 0;   // the starting WSEL kept for the momentum walk
    Real face2_top = 0;       // top of the opening at the upstream face
    Fix1<Real, 2> start_sf{}; // specific force of section 1 / section 4 at the starting WSEL
    Real open_area_2 = 0;     // opening area of the upstream face (the sluice-gate area)
    Real supercritical_start_eg = 0;
    Real extra_loss = 0;                        // UNSET when no extra loss is in force
    Fix1<Real, BRIDGE_SECTIONS> momentum_bed{}; // mean beds of the momentum weight term
    Real weight_share = 0;      // largest weight term / computed specific force of the searches
    Real yarnell_eg = 0;        // Yarnell upstream EG with the extra loss
    Real weir_eg_allowance = 0; // energy allowance of the forced low-flow/weir split
    Real exit_ws = 0;           // water surface of the exit section (contracted opening)
    Real contracted_eg = 0;     // upstream EG of the contracted-opening method
    Fix1<Real, 2> known_ws{};   // known upstream and downstream WSEL (reverse-flow bypass)
    // Previous low-flow/weir splits (opening flow, weir flow): 1 for code 1, 2 for the others.
    Fix2<Real, 2, 2> previous_split{};

    // Step-control records of the steps to sections 1 to 4 and to the two approach sections.
    Fix1<StepControl, BRIDGE_SECTIONS> step{};
    Fix1<StepControl, 2> approach_step{};

    // Integers.
    std::int32_t log_method = 0;    // method being computed
    std::int32_t chosen_method = 0; // code chosen among the low-flow answers
    std::int32_t flow_class = 0;    // 2 or 3
    std::int32_t stored_method = 0; // method the first profile chose (internal-boundary table)
    Fix1<std::int32_t, BRIDGE_SECTIONS> profile_index{}; // regime record of each section

    // Logicals.
    L4 sluice{};
    L4 high_flow_needed{};
    L4 momentum_requested{};
    L4 ss_weir_done{};
    L4 momentum_forced{};
    L4 low_flow_usable{};
    L4 momentum_invalid{};
    L4 yarnell_invalid{};
    L4 ss_weir_invalid{};
    L4 contracted_blocked{};
    L4 pressure_only{};
    L4 pressure_invalid{};
    L4 pressure_weir_invalid{};
    L4 pressure_no_weir{};
    L4 in_weir_iteration{};
    L4 momentum_note{};
    Fix1<L4, BRIDGE_SECTIONS> went_critical{};
    Fix2<L4, BRIDGE_METHODS, BRIDGE_SECTIONS> per_method_critical{};
    L4 use_opening_flow{};
    L4 no_computation{}; // not computed in this pass (internal-boundary set-up)
    L4 bypass{};         // bypassed with fixed water surfaces (reverse flow)
    L4 opening_marked{}; // the internal-boundary set-up marked the opening (warning 90)
    L4 encroached{};     // the internal-boundary set-up gave the sections encroachments
};
