// Result records of the computations and the control records of an output call, with the
// resets that give every value not computed this time its default: the no-value marker UNSET
// for values, 0 for counters, indexes and switches, blanks for names. The computing
// subsystems own the meaning of each field; the resets fix the defaults.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/flags.hpp"
#include "shell/model/bridge_records.hpp"
#include "shell/model/structure_records.hpp"
#include "shell/model/xs_work.hpp"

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

// Section summary of a standard step: 10 reals and 6 words.
struct SectionSummary {
    Real len_weighted = 0; // discharge-weighted reach length
    Fix1<Real, 3> len{};   // left overbank, channel, right overbank reach lengths
    Real friction_slope = 0;
    Real friction_loss = 0;
    Real contraction_loss = 0;
    Real expansion_loss = 0;
    Real ce_loss = 0; // contraction-or-expansion loss
    Real total_loss = 0;
    std::int32_t trials = 0;
    std::int32_t outcome = 0; // 1 converged, 2 not within tolerance, 3 critical depth
    std::int32_t friction_method = 0;
    L4 contraction{};
    L4 converged_at_end{};
    L4 converged{};
};
static_assert(sizeof(SectionSummary) == 10 * sizeof(Real) + 6 * 4);

// Bridge result record: 25 section summaries (one, a 4 x 4 group, a 2 x 2 group and a group of
// 4), the result reals, the selected method and the switch and counter blocks.
inline constexpr int BRIDGE_SUMMARIES = 25;
inline constexpr int BRIDGE_METHOD_DEFAULT = 5;
struct BridgeResult {
    Fix1<SectionSummary, BRIDGE_SUMMARIES> ss{};
    Fix1<Real, 82> R{};
    std::int32_t method = 0; // selected method
    Fix1<std::int32_t, 16> w16a{}, w16b{};
    Fix1<std::int32_t, 64> w64a{}, w64b{};
    Fix1<std::int32_t, 32> w32a{}, w32b{};
    Fix1<std::int32_t, 16> w16c{};
    Fix1<std::int32_t, 5> w5{};
    std::int32_t w1 = 0;
    FlagWords node_flags{}; // the node's own flag set, packed
    // The bridge computation's packed flag sets: per section 1-4 the set-up set (group 1) and
    // one per method code m (group m + 1); per approach section the critical-depth, standard-step
    // and contracted-opening sets; the final set of each section.
    Fix2<PackedFlags, BRIDGE_SECTIONS, BRIDGE_METHODS + 1> method_flags{};
    Fix2<PackedFlags, 2, 3> approach_flags{};
    Fix1<PackedFlags, BRIDGE_SECTIONS> final_flags{};
    Fix1<L4, 42> chart_limit{}; // the contracted-opening charts read beyond an axis
};

// Positions of the bridge result's reals (R) and logicals (w16c) that the results file reports.
// The method WSELs are R(METHOD_WS + (method - 1) + 7 (section - 1)), sections 1 (upstream
// cross section) to 4 (downstream cross section), methods 1 to 7.
namespace BR {
inline constexpr int TOTAL_Q = 1;
inline constexpr int METHOD_WS = 2;  // 2-29
inline constexpr int FINAL_WS = 30;  // 30-33
inline constexpr int FINAL_EG = 34;  // 34-37
inline constexpr int OPENING_Q = 38; // 38-44, by method
inline constexpr int METHOD_EG = 45; // 45-51, at section 1
inline constexpr int CRIT_WS_3 = 52;
inline constexpr int CRIT_EG_3 = 53;
inline constexpr int OPENING_AREA = 54;
inline constexpr int OPENING_VELOCITY = 55;
inline constexpr int MAX_WS = 56;
inline constexpr int MAX_EG = 57;
inline constexpr int WEIR_MIN_ELEVATION = 58;
inline constexpr int PRESSURE_MIN_ELEVATION = 59;
inline constexpr int DROP = 60;
inline constexpr int ENERGY_LOSS = 61;
inline constexpr int LENGTH_UPSTREAM = 62;
inline constexpr int LENGTH_BRIDGE = 63;
inline constexpr int LENGTH_DOWNSTREAM = 64;
inline constexpr int NET_AREA = 65;
inline constexpr int CONTRACTED_CD = 66;
inline constexpr int SECTION_ENCROACHMENT = 67; // 67-74: left and right station of sections 1-4
inline constexpr int APPROACH_START = 75;       // 75-76: starting approach pair
inline constexpr int APPROACH_FINAL = 77;       // 77-78: approach pair of the contracted answer
inline constexpr int START_WS = 79;
inline constexpr int START_EG = 81;
// Logicals, words of w16c.
inline constexpr int SLUICE = 1;
inline constexpr int CONTRACTED_DONE = 2;
inline constexpr int ENERGY_DONE = 3;
inline constexpr int SS_WEIR_DONE = 4;
inline constexpr int YARNELL_DONE = 5;
inline constexpr int MOMENTUM_DONE = 6;
inline constexpr int PRESSURE_DONE = 7;
inline constexpr int WEIR_PRESENT = 8;
inline constexpr int WEIR_RECOMPUTED = 9;
inline constexpr int TAIL_BELOW_CRITICAL = 10;
inline constexpr int UPSTREAM_ABOVE_CRITICAL = 11;
inline constexpr int BYPASS = 12;                // bypassed for reverse flow
inline constexpr int PRESSURE_NO_WEIR = 13;      // of the pressure-only answer
inline constexpr int PRESSURE_WEIR_NO_WEIR = 14; // of the pressure-and-weir answer
inline constexpr int NO_COMPUTATION = 15;        // the bridge was not computed in this pass
inline constexpr int METHODS = 7;
} // namespace BR

// Culvert computation switches (9 words) and barrel-group output switches (5 words).
using CulvertCompSwitches = Fix1<std::int32_t, 9>;
using CulvertOutSwitches = Fix1<std::int32_t, 5>;

// Critical-depth result record.
inline constexpr int CRIT_MINIMA_MAX = 11;
struct CritResult {
    Real WS = 0;                           // 1 critical water surface
    Real EG = 0;                           // 2 critical energy
    Real PAR_WS = 0, PAR_EG = 0;           // 3, 4 last trial of the parabolic search
    Real LOW_WS = 0, LOW_EG = 0;           // 5, 6 lowest point of the energy curve seen
    Real DEPTH = 0;                        // 7
    Fix1<Real, CRIT_MINIMA_MAX> WS_LIST{}; // 8-18
    Fix1<Real, CRIT_MINIMA_MAX> EG_LIST{}; // 19-29
    Real LAST_WS = 0;                      // kept across resets
    Real LAST_Q = 0;
    std::int32_t XS_NUMBER = 0;
    std::int32_t MIN_COUNT = 0;
    L4 KNOWN{};
    Fix1<L4, CRIT_MINIMA_MAX> BREAK_MIN{};
    L4 SINGLE_CONVERGED{};
    L4 CONVERGED{};
    L4 MULTIPLE{};
    L4 PARABOLIC{};
};

// Gate result record: 5 reals, 4 further reals, two counts and the gate name.
struct GateResult {
    Fix1<Real, 5> R{};
    Fix1<Real, 4> R2{};
    Fix1<std::int32_t, 2> n{};
    Text<12> name;
};

// Weir result record: 13 reals.
struct WeirResult {
    Fix1<Real, 13> R{};
};
namespace WR {
inline constexpr int Q = 1;           // total weir flow
inline constexpr int Q_PART = 2;      // 2-4: over the left overbank, channel, right overbank
inline constexpr int EG = 5;          // the weir's energy elevation
inline constexpr int LENGTH = 6;      // wetted crest length
inline constexpr int LENGTH_HEAD = 7; // sum of length x head: the flow area
inline constexpr int STA_L = 8;       // left and right end of the wetted crest
inline constexpr int STA_R = 9;
inline constexpr int HEAD_MAX = 10;
inline constexpr int HEAD_MEAN = 11;
inline constexpr int HEAD_EFF = 12;    // flow-weighted effective head
inline constexpr int SUBMERGENCE = 13; // flow-weighted submergence
} // namespace WR

// Inline-structure result record: its per-gate parts, then 6 and 13 summary reals and five
// summary counts.
struct InlineResult {
    Fix1<GateResult, 20> gate{};
    Fix1<Real, 6> sum_a{};
    Fix1<Real, 13> sum_b{};
    Fix1<std::int32_t, 5> sum_n{};
    std::int32_t n_gate = 0; // gate groups
    FlagWords flags{};       // the node's flag set, packed
};
// The results file reports an inline structure's 19 summary reals (sum_a, then sum_b) and its
// five summary words as logicals, the second being the gates flag. A gate group's entry is its
// flow R(1), a group value R(2), a group count n(1) and four values R2(1-4).
inline constexpr int INLINE_GATES_FLAG = 2;

// Step result of a standard step.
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

// Culvert records. A node has at most CULVERT_GROUPS groups; the barrel profile has
// BARREL_POINTS stations, 0, L/15, ..., L from the outlet.
inline constexpr int CULVERT_GROUPS = 10;
inline constexpr int BARREL_POINTS = 16;

// Group computation record: the computation of one group's barrels.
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

// Lateral-structure result record, reported by position: VALUE 1-12 fill the first record's
// values 1-9, 11, 12, 15 (its logicals 1-3 at 10, 13 and 16, 2 the culvert flag, and
// N_CULVERT at 14), VALUE 13-16 and 17-22 the second record (logicals 4-5 at 8-9, 5 the gates
// flag), VALUE 23-28 and logicals 6-7 the third. Gate groups are entries as the inline
// structure's, culvert groups group result records.
inline constexpr int LATERAL_VALUES = 28;
inline constexpr int LATERAL_LOGICALS = 7;
inline constexpr int LATERAL_CULVERT_FLAG = 2;
inline constexpr int LATERAL_GATES_FLAG = 5;
struct LateralResult {
    Fix1<GateResult, GATE_GROUPS_MAX> GATE{};
    Fix1<CulvertGroupResult, CULVERT_GROUPS> CULVERT{};
    Fix1<Real, LATERAL_VALUES> VALUE{};
    Fix1<L4, LATERAL_LOGICALS> LOGICAL{};
    std::int32_t N_GATE = 0;
    std::int32_t N_CULVERT = 0;
    FlagWords FLAGS{};
};

// Pump-station result record: per pump its name and flow.
inline constexpr int PUMP_RESULTS_MAX = PUMP_GROUPS_MAX * PUMPS_PER_GROUP_MAX;
struct PumpResult {
    Fix1<Text<16>, PUMP_RESULTS_MAX> NAME{};
    Fix1<Real, PUMP_RESULTS_MAX> Q{};
    Real Q_TOTAL = 0;
    Real HEAD = 0; // delivery minus intake water surface (unset when not above 0)
    Real WS_INTAKE = 0;
    Real WS_DELIVERY = 0; // not below the station's minimum delivery elevation
    std::int32_t N_PUMPS = 0;
    FlagWords FLAGS{};
};

// Miscellaneous output record: reals 1 to 84, then the node's packed flag words and further
// counts.
struct MiscOutput {
    Fix1<Real, 84> R{};
    std::int32_t error_word = 0;
    std::int32_t after_error = 0;
    Fix1<std::int32_t, 4> warning_words{};
    Fix1<std::int32_t, 2> note_words{};
    Fix1<std::int32_t, 2> after_notes{};
    Fix1<std::int32_t, 8> counts{};
};

// Output block switches: 4 leading words and 8 switches.
struct OutputBlock {
    Fix1<std::int32_t, 4> lead{}; // the fourth is the total record count of the results file
    Fix1<L4, 8> sw{};
};
// Output control record: 16 switches (which records of the node are written).
struct OutputControl {
    Fix1<L4, 16> sw{};
};
// Output-kind record: 8 logicals naming the kind of node (none set: a cross section).
inline constexpr int OUTPUT_KINDS = 8;
struct OutputKind {
    Fix1<L4, OUTPUT_KINDS> kind{};
};

void U_XS_C(XS_COMP& r);
void U_XS_O(XS_RESULT& r);
void U_HYD_PR(XS_HYD_STATE& r);
void U_XS_I(XS_WORK& r);
void U_SS_O(SectionSummary& r);
void U_BR_O(BridgeResult& r);
void U_BR_C(BridgeComp& r);
void U_CLVRT_C(CulvertCompSwitches& r);
void U_CLVRT_O(CulvertOutSwitches& r);
void U_CRIT_O(CritResult& r);
void U_GATE_O(GateResult& r);
void U_WEIR_O(WeirResult& r);
void U_WI_O(InlineResult& r);
void U_MISC_O(MiscOutput& r);
void U_OP(OutputBlock& r);
void U_OP_C(OutputControl& r);
void U_OP_IB(OutputKind& r);

// A culvert result record before its node is computed: every value "no value", every count,
// switch and flag word 0. What the computation does not reach (an opening the water does not
// reach, the values only an answer fills) then reads as missing, never as a computed 0.
void reset_culvert_result(CulvertResult& r);
// Every hydraulic result of a culvert group "no value": the flows, energies, water surfaces,
// depths, velocities, areas, losses and the barrel profile, and the switch that tells its
// critical depth was computed. Its geometry, composite n values, barrels in use, flag words and
// name are kept.
void unset_culvert_group_results(CulvertGroupResult& r);
