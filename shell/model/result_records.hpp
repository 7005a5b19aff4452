// Result records that the computation of a node fills and the output path copies into the
// steady results file: the summary, step result and multiple-solution record of the standard
// step, the critical-depth and weir result records, the bridge output record, the culvert
// records and the result records of multiple openings, inline and lateral structures and pump
// stations. Each record lists its fields in the order of its definition; fields that only the
// computing subsystem uses may be added to it there. Logicals are 4-byte words (L4), packed
// message flags are the eight words of FlagWords.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"

#include <cstdint>

// Eight packed flag words in the order the results file stores them: the error word, a second
// error word into which no flag is packed, warnings 1-30, 31-60, notes 1-30, 31-60, warnings
// 61-90, 91-120. Flag j of a word is bit j (bits 0 and 31 stay clear).
namespace FW {
inline constexpr int ERROR = 1;
inline constexpr int ERROR_2 = 2;
inline constexpr int WARN_1 = 3;
inline constexpr int WARN_31 = 4;
inline constexpr int NOTE_1 = 5;
inline constexpr int NOTE_31 = 6;
inline constexpr int WARN_61 = 7;
inline constexpr int WARN_91 = 8;
inline constexpr int WORDS = 8;
} // namespace FW
using FlagWords = Fix1<std::int32_t, FW::WORDS>;

// Section summary of one standard step (reset: ten reals unset, six words 0).
struct SectionSummary {
    Real WEIGHTED_LEN = 0; // discharge-weighted reach length
    Fix1<Real, 3> LEN{};   // left overbank, channel, right overbank reach lengths
    Real FRICTION_SLOPE = 0;
    Real FRICTION_LOSS = 0;
    Real CONTRACTION_LOSS = 0;
    Real EXPANSION_LOSS = 0;
    Real CE_LOSS = 0; // contraction-or-expansion loss
    Real TOTAL_LOSS = 0;
    std::int32_t TRIALS = 0;
    std::int32_t OUTCOME = 0; // 1 converged, 2 not within tolerance, 3 critical depth taken
    std::int32_t FRICTION_METHOD = 0;
    L4 CONTRACTION{};
    L4 CONVERGED_AT_END{};
    L4 CONVERGED{};
};

// Step result of one standard step.
struct StepResult {
    Real WSEL = 0;     // accepted water surface
    Real RESIDUAL = 0; // |computed - assumed| at that water surface
    Real FINAL = 0;    // water surface after the checks
};

// What the search for several solutions of the standard step found.
inline constexpr int SOLUTION_RANGES = 15;
struct MultiSolution {
    Real SMALLEST_RESIDUAL = 0;
    Fix1<Real, SOLUTION_RANGES> RESIDUAL{};
    Fix1<Real, SOLUTION_RANGES> ELEV{};
    std::int32_t N_SOLUTIONS = 0;
    std::int32_t CHOSEN = 0;
    Fix1<L4, SOLUTION_RANGES> FOUND{};
    Fix1<L4, SOLUTION_RANGES> INSIDE{};
    L4 SEVERAL{};
    L4 SINGLE{};
};

// Critical-depth result record.
inline constexpr int CRIT_LIST = 11;
struct CritResult {
    Real WS = 0; // critical water surface
    Real EG = 0; // critical energy
    Real PAR_WS = 0;
    Real PAR_EG = 0;
    Real LOW_WS = 0; // water surface of the lowest energy seen
    Real LOW_EG = 0;
    Real DEPTH = 0; // critical depth
    Fix1<Real, CRIT_LIST> WS_LIST{};
    Fix1<Real, CRIT_LIST> EG_LIST{};
    Real LAST_WS = 0;
    Real LAST_Q = 0;
    std::int32_t XS_NUMBER = 0;
    std::int32_t N_MIN = 0; // entries in the two lists
    L4 KNOWN{};             // the answer is valid: critical depth was computed
    Fix1<L4, CRIT_LIST> BREAK_MIN{};
    L4 SINGLE_CONVERGED{};
    L4 CONVERGED{};
    L4 MULTIPLE{}; // two or more minima: several critical depths
    L4 PARABOLIC{};
};

// Weir result record.
struct WeirResult {
    Real Q = 0;             // total weir flow
    Fix1<Real, 3> Q_PART{}; // over the left overbank, channel, right overbank
    Real EG = 0;            // the weir's energy elevation
    Real LENGTH = 0;        // wetted crest length
    Real LENGTH_HEAD = 0;   // sum of length x head (the flow area)
    Real STA_L = 0;         // left and right end of the wetted crest
    Real STA_R = 0;
    Real HEAD_MAX = 0;
    Real HEAD_MEAN = 0;
    Real HEAD_EFF = 0;    // flow-weighted effective head
    Real SUBMERGENCE = 0; // flow-weighted submergence
};

// Bridge output record: the fields the results file reports. Sections are numbered 1 the
// cross section upstream, 2 the upstream face, 3 the downstream face, 4 the section downstream;
// methods 1 to 7.
struct BridgeOutput {
    Real total_q = 0;
    Fix2<Real, 7, 4> method_ws{}; // method_ws(method, section)
    Fix1<Real, 4> final_ws{};
    Fix1<Real, 4> final_eg{};
    Fix1<Real, 7> opening_q{};
    Fix1<Real, 7> method_eg{}; // at section 1
    Real crit_ws_3 = 0;
    Real crit_eg_3 = 0;
    Real opening_area = 0;
    Real opening_velocity = 0;
    Real max_ws = 0;
    Real max_eg = 0;
    std::int32_t final_method = 0;
    Real weir_min_elevation = 0;
    Real pressure_min_elevation = 0;
    Real drop = 0;
    Real energy_loss = 0;
    Real length_upstream = 0;
    Real length_bridge = 0;
    Real length_downstream = 0;
    Real net_area = 0;
    L4 sluice{};
    Real contracted_cd = 0;
    L4 contracted_done{};
    FlagWords node_flags{}; // the node's own set
    L4 energy_done{};
    L4 ss_weir_done{};
    L4 yarnell_done{};
    L4 momentum_done{};
    L4 pressure_done{};
    L4 weir_present{};
    L4 weir_recomputed{};
    L4 tail_below_critical{};
    L4 upstream_above_critical{};
};

// Culvert records. A node has at most CULVERT_GROUPS groups of at most 25 barrels; the
// barrel profile has BARREL_POINTS stations, 0, L/15, ..., L from the outlet.
inline constexpr int CULVERT_GROUPS = 10;
inline constexpr int BARRELS_MAX = 25;
inline constexpr int BARREL_POINTS = 16;

// Culvert group record (the barrels of one group).
struct CulvertGroup {
    Real K = 0, M = 0, KS = 0, C = 0, Y = 0; // inlet-control coefficients
    Real N = 0;                              // Manning n of the barrel
    Real N_BOTTOM = 0;
    Real N_BOTTOM_DEPTH = 0;
    Real BLOCKED_DEPTH = 0;
    Real KE = 0; // entrance-loss coefficient
    Real KX = 0; // exit-loss coefficient
    Real RISE_INPUT = 0;
    Real RISE = 0; // effective rise D
    Real SPAN = 0;
    Real LENGTH = 0;
    Real US_INPUT_INVERT = 0;
    Real DS_INPUT_INVERT = 0;
    Real US_RAISED_INVERT = 0;
    Real DS_RAISED_INVERT = 0;
    Real US_INVERT = 0; // inverts in use
    Real DS_INVERT = 0;
    Real ZERO_FLOW_EG = 0;
    Real WS_TOL = 0;
    Real Q_RATIO_TOL = 0;
    Fix1<Real, BARRELS_MAX> US_STA{};
    Fix1<Real, BARRELS_MAX> DS_STA{};
    std::int32_t SHAPE = 0;
    std::int32_t BARRELS = 0; // barrels in use
    std::int32_t BARRELS_INPUT = 0;
    std::int32_t CHART = 0;
    std::int32_t SCALE = 0;
    std::int32_t ITER_LIMIT = 0;
    std::int32_t CONTROL = 0;
    std::int32_t CONTROL_COPY = 0;
    std::int32_t TABLE = 0;
    L4 FORM_1{};
    L4 BLOCKED{};
    L4 BOTTOM_N{};
    L4 SPARE{};
    L4 LATERAL{};
    Text<12> NAME;
};

// Group computation record (the computation of one group's barrels).
struct CulvertGroupComp {
    Real Q_BARREL = 0; // flow per barrel
    Real SLOPE = 0;
    Real IC_EG = 0; // inlet-control energy
    Real OC_EG = 0; // outlet-control energy
    Real INLET_INSIDE_EG = 0;
    Real OUTLET_INSIDE_EG = 0;
    Real OUTLET_DEPTH = 0;
    Real INLET_DEPTH = 0;
    Real NORMAL_DEPTH = 0;
    Real FRICTION_LOSS = 0;
    Real ENTRANCE_LOSS = 0;
    Real EXIT_LOSS = 0;
    Real LENGTH_FULL = 0;
    Real VENA_DEPTH = 0;
    Real VENA_DIST = 0;
    Fix1<Real, BARREL_POINTS> DEPTH{}; // point 1 at the outlet, 16 at the inlet
    Real CAPACITY_DEPTH = 0;
    Real FULL_AREA = 0;
    std::int32_t CONTROL = 0; // 1 inlet, 2 outlet
    std::int32_t OUTLET_STATE = 0;
    Fix1<FlagWords, 3> FLAGS{}; // the group's three flag sets, packed
    L4 FULL_OUTLET{};
    L4 FULL{};
    L4 WENT_FULL{};
    L4 WENT_FULL_STEP{};
    L4 STEP_UP{};
    L4 SUPER_PROFILE{};
    L4 VENA_FOUND{};
    L4 SUPER_PASS{};
    Fix1<L4, 2> FORCED_OUTLET{};
    L4 SMALL{};
    L4 READ_BACK{}; // the profile was restored from the results file
};

// Group result record.
struct CulvertGroupResult {
    Real Q = 0;
    Real Q_BARREL = 0;
    Real US_EG = 0; // group upstream energy (unset without flow)
    Real SPARE = 0;
    Real SLOPE = 0;
    Real IC_EG = 0;
    Real OC_EG = 0;
    Real INLET_INSIDE_EG = 0;
    Real OUTLET_INSIDE_EG = 0;
    Real OUTLET_WS = 0;
    Real INLET_WS = 0;
    Real NORMAL_DEPTH = 0;
    Real OUTLET_V = 0;
    Real INLET_V = 0;
    Real OUTLET_AREA = 0;
    Real INLET_AREA = 0;
    Real FRICTION_LOSS = 0;
    Real ENTRANCE_LOSS = 0;
    Real EXIT_LOSS = 0;
    Real LENGTH_FULL = 0;
    Real CRIT_DEPTH = 0;
    Real RISE = 0;
    Real LENGTH = 0;
    Real US_INPUT_INVERT = 0;
    Real DS_INPUT_INVERT = 0;
    Real US_INVERT = 0; // in use
    Real DS_INVERT = 0;
    Fix1<Real, BARREL_POINTS> STA{};
    Fix1<Real, BARREL_POINTS> WS{};
    Fix1<Real, BARREL_POINTS> EG{};
    Real N_INLET = 0;
    Real N_OUTLET = 0;
    Real BLOCKED_DEPTH = 0;
    std::int32_t BARRELS = 0;
    FlagWords FLAGS{};
    L4 CRIT_COMPUTED{};
    L4 FULL{};
    L4 INLET_SUBMERGED{};
    L4 OUTLET_SUBMERGED{};
    L4 HAS_ANSWER{};
    Text<12> NAME;
};

// Culvert result record (one per node).
struct CulvertResult {
    Fix1<Real, 6> BREACH{};
    Fix1<std::int32_t, 2> BREACH_INT{};
    Real Q = 0;         // total flow
    Real Q_CULVERT = 0; // the part the groups carry
    Real RESULT_US_EG = 0;
    Real ANSWER_EG = 0;
    Real WEIR_CREST = 0; // effective weir crest
    Real US_EG = 0;
    Real DS_EG = 0;
    Real US_WS = 0;
    Real DS_WS = 0;
    Real WS_DIFF = 0;
    Real EG_DIFF = 0;
    Fix1<Real, 3> NODE_REALS{};
    Real US_INSIDE_WS = 0;
    Real US_INSIDE_EG = 0;
    Real DS_INSIDE_WS = 0;
    Real DS_INSIDE_EG = 0;
    Real WEIR_ITER_VALUE = 0;
    Fix1<Real, 2> NODE_REALS_2{};
    std::int32_t N_GROUPS = 0;
    std::int32_t MAX_INLET_GROUP = 0; // group with the highest inlet water surface
    std::int32_t STORED_ANSWER = 0;   // 1: the answer read back from the results file governs
    FlagWords FLAGS{};
    L4 WEIR_FLOW{};
    L4 SUPERCRITICAL{};
    L4 CLOSED{};
    L4 NO_FLOW{};
};

// Result record of a multiple-opening node.
struct IbResult {
    Real Q = 0;     // total flow
    Real DS_EG = 0; // downstream energy
    Real MAX_US_WS = 0;
    Real MAX_US_EG = 0;
    Real MAX_DS_WS = 0;
    Real MAX_DS_EG = 0;
    std::int32_t MAX_US_OPENING = 0; // identifier of the opening with the highest MAX_US_WS
    Fix1<std::int32_t, 7> INT_SET_1{};
    Fix1<Real, 6> REAL_SET_1{};
    Fix1<std::int32_t, 7> INT_SET_2{};
    Fix1<Real, 6> REAL_SET_2{};
    std::int32_t OPENINGS = 0; // opening count
    std::int32_t INT_2 = 0;
    FlagWords FLAGS{};
};

// Result of one gate group of an inline or lateral structure, in the order the results file
// takes its values: flow, name, a group value, a group integer and four further values.
inline constexpr int GATE_GROUPS_MAX = 20;
struct GateGroupResult {
    Real Q = 0;
    Text<12> NAME;
    Real VALUE = 0;
    std::int32_t COUNT = 0;
    Fix1<Real, 4> VALUES{};
};

// Inline-structure result record. The numbered values and logicals are reported by position
// (the structure computation names them): VALUE 1-4 after the weir block of the first record,
// 5-8 and 9-12 and 13 in the second, 14-19 in the third; LOGICAL 1-2 (2: gates) and 3 in the
// second record, 4-5 in the third.
inline constexpr int INLINE_VALUES = 19;
inline constexpr int INLINE_LOGICALS = 5;
inline constexpr int INLINE_GATES_FLAG = 2;
struct InlineResult {
    Fix1<GateGroupResult, GATE_GROUPS_MAX> GATE{};
    Fix1<Real, INLINE_VALUES> VALUE{};
    Fix1<L4, INLINE_LOGICALS> LOGICAL{};
    std::int32_t N_GATE = 0;
    FlagWords FLAGS{};
};

// Lateral-structure result record, reported by position like the inline record: VALUE 1-12
// fill the first record's values 1-9, 11, 12, 15 (its logicals 1-3 at 10, 13 and 16, 13 the
// culvert flag, and N_CULVERT at 14), VALUE 13-16 and 17-22 the second record (logicals 4-5
// at 8-9, 5 the gates flag), VALUE 23-28 and logicals 6-7 the third.
inline constexpr int LATERAL_VALUES = 28;
inline constexpr int LATERAL_LOGICALS = 7;
inline constexpr int LATERAL_CULVERT_FLAG = 2;
inline constexpr int LATERAL_GATES_FLAG = 5;
struct LateralResult {
    Fix1<GateGroupResult, GATE_GROUPS_MAX> GATE{};
    Fix1<CulvertGroupResult, CULVERT_GROUPS> CULVERT{};
    Fix1<Real, LATERAL_VALUES> VALUE{};
    Fix1<L4, LATERAL_LOGICALS> LOGICAL{};
    std::int32_t N_GATE = 0;
    std::int32_t N_CULVERT = 0;
    FlagWords FLAGS{};
};

// Pump-station result record.
inline constexpr int PUMPS_MAX = 10;
struct PumpResult {
    Fix1<Text<16>, PUMPS_MAX> NAME{};
    Fix1<Real, PUMPS_MAX> Q{};
    Real Q_TOTAL = 0;
    Real HEAD = 0; // delivery minus intake water surface (unset when not above 0)
    Real WS_INTAKE = 0;
    Real WS_DELIVERY = 0; // not below the station's minimum delivery elevation
    std::int32_t N_PUMPS = 0;
    FlagWords FLAGS{};
};
