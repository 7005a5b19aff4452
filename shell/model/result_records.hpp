// Result records of the computations and the control records of an output call, with the
// resets that give every value not computed this time its default: the no-value marker 3.4e38
// for values, 0 for counters, indexes and switches, blanks for names. The computing
// subsystems own the meaning of each field; the resets fix the defaults.
#pragma once

#include "runtime/array.hpp"
#include "runtime/logical.hpp"
#include "runtime/real.hpp"
#include "runtime/text.hpp"
#include "shell/flags.hpp"
#include "shell/model/xs_work.hpp"

#include <cstdint>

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
};

// Bridge computation record: the message flag set and the 56 computation switches and
// counters after it.
struct BridgeComp {
    MSG_FLAGS flags{};
    Fix1<std::int32_t, 56> w{};
};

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

// Inline-structure result record: its per-gate parts, then 6 and 13 summary reals and five
// summary counts.
struct InlineResult {
    Fix1<GateResult, 20> gate{};
    Fix1<Real, 6> sum_a{};
    Fix1<Real, 13> sum_b{};
    Fix1<std::int32_t, 5> sum_n{};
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
// Output-kind record: 7 logicals naming the kind of node.
struct OutputKind {
    Fix1<L4, 7> kind{};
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
