// The fields of the network records that the profile computation keeps: the state parts of the
// reach record and the junction record, the fields of the section regime record (the
// per-section profile record), the end-boundary description of a reach end and the pass
// state that the network passes hand from reach to reach.
//
// The model data lays the reach and junction records out with blocks that are "filled by the
// computation"; the names below give every word of those blocks that the profile computation
// uses its meaning, once. Logicals kept in integer words are written -1/0 and tested on bit 0.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "shell/model/network_records.hpp"
#include "shell/model/result_records.hpp"
#include "shell/model/step_records.hpp"
#include "shell/model/xs_work.hpp"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Reach record

// Reals of ReachRecord::computed.
namespace RCH {
inline constexpr int STORAGE_TARGET = 1; // water surface of the storage area at the upstream end
inline constexpr int UPSTREAM_FLOW = 2;  // input flow of the first node; optimised outflow
inline constexpr int Q_UPPER = 3;        // storage-outflow upper flow bound
inline constexpr int Q_LOWER = 4;        // storage-outflow lower flow bound
inline constexpr int VALUE_UPPER = 5;    // value computed at the upper bound
inline constexpr int VALUE_LOWER = 6;    // value computed at the lower bound
inline constexpr int Q_TOLERANCE = 7;    // tolerance of the storage-outflow optimisation
inline constexpr int EG_US = 8;          // energy grade at the upstream end (last stored)
inline constexpr int WS_US = 9;          // water surface at the upstream end
inline constexpr int WS_DS = 10;         // water surface at the downstream end
inline constexpr int START_FLOW = 11;    // flow at the first node
inline constexpr int END_FLOW = 12;      // flow at the last node
} // namespace RCH

// Logicals of ReachRecord::flags (the groundwater set-up of the job initialisation sets the
// first one).
namespace RF {
inline constexpr int FLOW_CHANGE = REACH_FLAG_GROUNDWATER; // flows change inside the reach
inline constexpr int DONE_SUB = 2;                         // done in the subcritical pass
inline constexpr int DONE_SUPER = 3;                       // done in the supercritical pass
inline constexpr int SUPER_IN_REACH = 4; // supercritical flow controlled in the last pass
inline constexpr int START_STORED = 5;   // start-value-stored
inline constexpr int ACCUMULATED = 6;
inline constexpr int HAS_START_FLOW = 7;
inline constexpr int END_FLOW_KNOWN = 8;
inline constexpr int NEEDS_ACCUMULATION = 9;
} // namespace RF
static_assert(RF::NEEDS_ACCUMULATION <= decltype(ReachRecord::flags)::size());

inline bool reach_flag(const ReachRecord& r, int f) {
    return (r.flags(f) & 1) != 0;
}
inline void set_reach_flag(ReachRecord& r, int f, bool v) {
    r.flags(f) = v ? -1 : 0;
}
// The storage-outflow flag is the reach's split-flow request (read with its upstream storage
// area).
inline bool storage_outflow(const ReachRecord& r) {
    return bool(r.split_flow);
}

// End-boundary description of one reach end: boundary type per profile (1 known water surface,
// 2 critical depth, 3 normal depth, 4 rating curve), the boundary flow, the energy slope and the
// known water surface per profile, and the rating curve. The network passes work on a copy.
namespace BC {
inline constexpr int KNOWN_WS = 1;
inline constexpr int CRITICAL = 2;
inline constexpr int NORMAL_DEPTH = 3;
inline constexpr int RATING_CURVE = 4;
} // namespace BC
struct EndBoundary {
    Vec1<std::int32_t> type;
    Real flow = 0;
    Vec1<Real> slope;
    Vec1<Real> known_ws;
    std::int32_t rating = 0;
};
// The description of a reach's end (end_boundary, profile/passes/external_boundary.hpp).

// ---------------------------------------------------------------------------------------------
// Junction record

namespace JN {
// Water surface at the downstream end of upstream reach `slot` and at the upstream end of
// downstream reach `slot`; the previous value of a downstream slot.
inline Real& value_us(JunctionRecord& j, int slot) {
    return j.computed(slot);
}
inline Real& value_ds(JunctionRecord& j, int slot) {
    return j.computed(5 + slot);
}
inline Real& previous_ds(JunctionRecord& j, int slot) {
    return j.computed(10 + slot);
}
// Energy grade at the junction's downstream section (confluences).
inline Real& eg_downstream(JunctionRecord& j) {
    return j.computed(16);
}
// Angle of the side reach in position `slot` (degrees): the first value of the junction's
// length triple of that position.
inline constexpr int ANGLE_LIST = 0;
inline Real angle(const JunctionRecord& j, int slot) {
    return j.reserved_r(ANGLE_LIST + slot);
}
// Link lengths (junction to the reach's end section). The junction lengths are read with the
// reaches of the side that has several; the single reach of the other side has none.
inline Real link_us(const JunctionRecord& j, int slot) {
    return bool(j.several_us) ? j.length(slot) : Real(0);
}
inline Real link_ds(const JunctionRecord& j, int slot) {
    return bool(j.several_ds) ? j.length(slot) : Real(0);
}
// Tolerances of the momentum solution: water surface, relative momentum; the split's energy
// tolerance.
inline Real ws_tolerance(const JunctionRecord& j) {
    return j.momentum_r(1);
}
inline Real momentum_tolerance(const JunctionRecord& j) {
    return j.momentum_r(2);
}
inline Real& split_tolerance(JunctionRecord& j) {
    return j.header_real;
}
// Flow ratio of downstream reach `slot` and the sum of the upstream input flows.
inline Real& ratio(JunctionRecord& j, int slot) {
    return j.reserved_r2(slot);
}
inline Real& upstream_sum(JunctionRecord& j) {
    return j.reserved_r2(6);
}
// Friction-slope method of the momentum solution.
inline std::int32_t friction_method(const JunctionRecord& j) {
    return j.momentum_i;
}
inline bool friction_term(const JunctionRecord& j) {
    return bool(j.momentum_flags(1));
}
inline bool weight_term(const JunctionRecord& j) {
    return bool(j.momentum_flags(2));
}
inline void set_weight_term(JunctionRecord& j, bool v) {
    j.momentum_flags(2) = v;
}

// Logicals kept in the junction's computation words.
enum Flag {
    STEP_ACROSS,     // standard step across the junction
    SUPER_STORED,    // supercritical value stored
    ANSWER_STORED,   // momentum answer stored
    FLOWS_PASSED,    // flows passed through the junction
    SPLIT_SETTLED,   // split settled
    MOMENTUM_FAILED, // momentum set-up failed (energy method for the rest of the profile)
};
inline std::int32_t& word(JunctionRecord& j, Flag f) {
    switch (f) {
    case STEP_ACROSS:
        return j.cleared(1);
    case SUPER_STORED:
        return j.cleared(2);
    case ANSWER_STORED:
        return j.cleared(3);
    case FLOWS_PASSED:
        return j.reserved_w(1);
    case SPLIT_SETTLED:
        return j.reserved_w(2);
    case MOMENTUM_FAILED:
        break;
    }
    return j.cleared_2;
}
inline bool flag(JunctionRecord& j, Flag f) {
    return (word(j, f) & 1) != 0;
}
inline void set_flag(JunctionRecord& j, Flag f, bool v) {
    word(j, f) = v ? -1 : 0;
}
} // namespace JN

// ---------------------------------------------------------------------------------------------
// Section regime record (one per cross section, indexed by its section number)

using RegimeRecords = Vec1<WsProfRecord>;

inline bool regime_flag(const WsProfRecord& r, int f) {
    return (r.i(f) & 1) != 0;
}
inline void set_regime_flag(WsProfRecord& r, int f, bool v) {
    r.i(f) = v ? -1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Pass state of the network computation

struct PassState {
    Real eg_last = 0; // energy grade at the last computed node
    Real ws_last = 0; // water surface at the last computed node
    L4 value_valid{};
    L4 stop{};
    L4 first_pass{};
    L4 recompute{};
    // The previous-section records: the state of the last computed section (the next step
    // starts from the first) and a second copy.
    XS_HYD_STATE prev{};
    XS_HYD_STATE prev2{};
    Real last_output_ws = 0; // water surface of the last section written
};
