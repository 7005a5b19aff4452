/*
 * Returns result, work and output-control records to a blank state so that they can be filled
 * again: as a rule computed reals become UNSET, counts 0 and logicals false. Each routine works in
 * place on the record it is given. Larger records reset their parts through smaller routines, as
 * U_XS_O does with U_HYD_PR and U_BR_O with U_SS_O. Several routines name only part of a record,
 * so a field they do not list keeps its old value.
 */
#include "shell/model/result_records.hpp"

#include <algorithm>

namespace {
// Both bounds are inclusive and positions count from 1, so unset(r.R, 81, 82) writes two reals;
// nothing is written when first is above last.
template <std::size_t N> void unset(Fix1<Real, N>& a, int first, int last) {
    for (int i = first; i <= last; ++i) a(i) = UNSET;
}
template <class T, std::size_t N> void zero(Fix1<T, N>& a) {
    a.fill(T{});
}
template <std::size_t N> void clear(Fix1<L4, N>& a, int first, int last) {
    for (int i = first; i <= last; ++i) a(i) = false;
}
} // namespace

void U_XS_C(XS_COMP& r) {
    r.FIXED_ALPHA = 0;
    r.FIXED_BETA = 0;
    r.MODE = 0;
    r.GOVERNING_SET = 0;
    r.BREAK_AT_STA = false;
    r.NO_CHANNEL_BREAK = false;
    r.FLOW_DISTRIBUTION = false;
    r.USE_FIXED_COEF = false;
    r.ICE_VARIES = false;
    r.NO_TABLE = false;
}

// Reals 25 to 32 (the n values and top widths of the subsections) are left as they are.
void U_HYD_PR(XS_HYD_STATE& r) {
    r.WSEL = r.EG = r.DEPTH_MAX = r.HV = UNSET;
    r.Q.fill(UNSET);
    r.A.fill(UNSET);
    r.WP.fill(UNSET);
    r.K.fill(UNSET);
    r.V.fill(UNSET);
    r.ALPHA = r.BETA = r.FROUDE = r.FROUDE_CH = UNSET;
}

void U_XS_O(XS_RESULT& r) {
    U_HYD_PR(r.S);
    // Reals 37 to 52.
    r.A_TOTAL.fill(UNSET);
    r.TW_EFF.fill(UNSET);
    r.TW_TOTAL.fill(UNSET);
    r.N_COMP.fill(UNSET);
    // Reals 61 to 65, 67, 69, 70 and 74 to 76.
    r.N_CHANNEL = UNSET;
    r.X_LEFT_WET = UNSET;
    r.X_RIGHT_WET = UNSET;
    r.SPEC_FORCE(1) = UNSET;
    r.SPEC_FORCE(2) = UNSET;
    r.MOMENT_EFF = UNSET;
    r.LOWEST_GROUND = UNSET;
    r.CH_LOWEST = UNSET;
    r.MEAN_BED_REF = UNSET;
    r.R75.fill(UNSET);
    // The logicals after real 76 but the second.
    r.N_COMPOSITE_CH = false;
    r.LEFT_WALL = false;
    r.RIGHT_WALL = false;
    r.MULTI_WET = false;
    r.PILOT_USED = false;
    r.CS_N = 0;
    // Marks are cleared only as far as slices may have set them: the rest are clear already.
    const int marked = std::clamp(std::max(r.PS_N, r.MARKS_END), 0, SLICE_MAX);
    // The larger of the two counts rules: with PS_N = 12 and MARKS_END = 40, entries 1 to 40 are
    // cleared, provided SLICE_MAX is at least 40. The clamp keeps a negative or oversized count
    // inside the arrays. Code that sets a mark beyond PS_N must raise MARKS_END, or that mark
    // survives the reset.
    clear(r.MARK, 1, marked);
    clear(r.MARK2, 1, marked);
    clear(r.INEFF, 1, marked);
    // Both counts may be zeroed only after the clearing above has used them; a second reset in a
    // row then has no marks to visit.
    r.MARKS_END = 0;
    r.PS_N = 0;
    r.SEVERAL_STRETCHES = false;
    r.SKIP_WIDTH = false;
    // The encroachment and bank copy, and the ice copy.
    r.ENCR_STA.fill(UNSET);
    r.BANK_L = UNSET;
    r.BANK_R = UNSET;
    r.ENCR_INT = 0;
    r.ENCR_STA_IN_EFFECT = false;
    r.ICE_THICK.fill(UNSET);
    r.WS_ICE.fill(UNSET);
    r.ICE_PRESENT = false;
    r.FAILED = false;
    // The values the output path and the encroachment routines add.
    r.OBS_WS = r.OBS_REF = UNSET;
    r.COND_VALUE = UNSET;
    r.COND_VALID = false;
    r.OBSTR_ACTIVE = false;
    r.ENCR_K_RED.fill(UNSET);
    r.ENCR_DIST.fill(UNSET);
    r.ENCR_OFFSET.fill(UNSET);
    r.ENCR_INPUT.fill(UNSET);
    r.ENCR_METHOD = 0;
    r.ENCR_IN_USE = false;
}

// Only counts and flags are reset. Other data in the work record is not wiped, so a reader must
// test the flag or count before using what it covers.
void U_XS_I(XS_WORK& r) {
    r.NPT_A = r.NPT_B = 0;
    r.PRESENT_A = r.PRESENT_B = false;
    r.NN = r.NN_SAVE = 0;
    r.N_HORIZONTAL = r.N_COMPOSITE_CH = r.HEIGHTS = r.N_VERTICAL = r.ADJUST = r.SEASONAL = false;
    r.LEVEE.L_DEFINED = r.LEVEE.R_DEFINED = r.LEVEE.L_ACTIVE = r.LEVEE.R_ACTIVE = false;
    r.ENCR_ACTIVE = r.ENCR_ANY = false;
    r.BLOCK.IN_EFFECT = r.BLOCK.LEFT_SET = r.BLOCK.RIGHT_SET = r.BLOCK.PRESENT = false;
    r.BLOCK.MOVABLE_BED = false;
    r.INEFF.PRESENT = false;
    r.CLIP(1).PRESENT = false;
    r.CLIP(2).PRESENT = false;
    r.QD_REQUESTED = false;
    r.DEBRIS.DEBRIS_PRESENT = false;
    r.TABLE_PRESENT = r.TABLE_OUT = r.CURVE_EXCEEDED = false;
    r.NO_MULTI_SOLUTION = r.NO_RESTART = r.NO_CRIT_ADJUST = false;
    r.CRIT_CANDIDATES = 0;
}

void U_SS_O(SectionSummary& r) {
    r.len_weighted = UNSET;
    r.len.fill(UNSET);
    // Losses become UNSET, not 0, so a loss that was computed as zero stays distinct from one
    // never computed.
    r.friction_slope = r.friction_loss = r.contraction_loss = r.expansion_loss = r.ce_loss =
        r.total_loss = UNSET;
    r.trials = r.outcome = r.friction_method = 0;
    r.contraction = r.converged_at_end = r.converged = false;
}

void U_BR_O(BridgeResult& r) {
    for (SectionSummary& s : r.ss) U_SS_O(s);
    unset(r.R, 1, 79);
    // Real 80 is skipped by the two ranges and keeps its value through the reset.
    unset(r.R, 81, 82);
    r.method = BRIDGE_METHOD_DEFAULT;
    zero(r.w16a);
    zero(r.w16b);
    zero(r.w64a);
    zero(r.w64b);
    zero(r.w32a);
    zero(r.w32b);
    zero(r.w16c);
    zero(r.w5);
    r.w1 = 0;
    zero(r.node_flags);
    r.method_flags.fill(PackedFlags{});
    r.approach_flags.fill(PackedFlags{});
    r.final_flags.fill(PackedFlags{});
    zero(r.chart_limit);
}

void U_BR_C(BridgeComp& r) {
    F_RESET(r.flags);
    r.log_method = r.chosen_method = r.flow_class = r.stored_method = 0;
    // The logicals are separate members, so their addresses are listed for one loop; a logical
    // added to the record is not reset until it is listed here too.
    for (L4* l : {&r.sluice,
                  &r.high_flow_needed,
                  &r.momentum_requested,
                  &r.ss_weir_done,
                  &r.momentum_forced,
                  &r.low_flow_usable,
                  &r.momentum_invalid,
                  &r.yarnell_invalid,
                  &r.ss_weir_invalid,
                  &r.contracted_blocked,
                  &r.pressure_only,
                  &r.pressure_invalid,
                  &r.pressure_weir_invalid,
                  &r.pressure_no_weir,
                  &r.in_weir_iteration,
                  &r.momentum_note,
                  &r.use_opening_flow,
                  &r.no_computation,
                  &r.bypass,
                  &r.opening_marked,
                  &r.encroached})
        *l = false;
    zero(r.went_critical);
    r.per_method_critical.fill(L4{});
}

void U_CLVRT_C(CulvertCompSwitches& r) {
    zero(r);
}
void U_CLVRT_O(CulvertOutSwitches& r) {
    zero(r);
}

void U_CRIT_O(CritResult& r) {
    r.WS = r.EG = r.DEPTH = UNSET;
    unset(r.WS_LIST, 1, 3);
    unset(r.EG_LIST, 1, 3);
    r.MIN_COUNT = 0;
    r.KNOWN = false;
    r.SINGLE_CONVERGED = false;
    r.CONVERGED = false;
    r.MULTIPLE = false;
}

// Reals 6 to 9 of a gate result are left as they are.
void U_GATE_O(GateResult& r) {
    r.R.fill(UNSET);
    zero(r.n);
    r.name = Text<12>();
}

// Real 12 of a weir result is left as it is.
void U_WEIR_O(WeirResult& r) {
    unset(r.R, 1, 11);
    r.R(13) = UNSET;
}

void U_WI_O(InlineResult& r) {
    r.sum_a.fill(UNSET);
    r.sum_b.fill(UNSET);
    zero(r.sum_n);
    r.n_gate = 0;
    zero(r.flags);
}

void U_MISC_O(MiscOutput& r) {
    unset(r.R, 1, 4);
    unset(r.R, 13, 24);
    unset(r.R, 27, 37);
    unset(r.R, 43, 69);
    unset(r.R, 72, 73);
    // Real 10 lies outside the ranges unset above, so real 8 takes the value real 10 had on entry.
    // The other gaps, such as 5 to 7 and 38 to 42, keep their contents.
    r.R(8) = r.R(10);
    r.error_word = 0;
    r.after_error = 0;
    r.warning_words(1) = 0;
    r.warning_words(2) = 0;
    zero(r.note_words);
    zero(r.after_notes);
}

void U_OP(OutputBlock& r) {
    clear(r.sw, 1, 8);
}
void U_OP_C(OutputControl& r) {
    clear(r.sw, 1, 16);
}
void U_OP_IB(OutputKind& r) {
    clear(r.kind, 1, OUTPUT_KINDS);
}

void reset_culvert_result(CulvertResult& r) {
    // The whole-record assignment must come first: it gives each field its default, and the lines
    // after it replace chosen defaults with UNSET. Done last, it would wipe those marks.
    r = CulvertResult{};
    r.BREACH.fill(UNSET);
    for (Real* v : {&r.Q, &r.Q_CULVERT, &r.RESULT_US_EG, &r.ANSWER_EG, &r.WEIR_CREST, &r.US_EG,
                    &r.DS_EG, &r.US_WS, &r.DS_WS, &r.WS_DIFF, &r.EG_DIFF, &r.US_INSIDE_WS,
                    &r.US_INSIDE_EG, &r.DS_INSIDE_WS, &r.DS_INSIDE_EG, &r.WEIR_ITER_VALUE})
        *v = UNSET;
    r.NODE_REALS.fill(UNSET);
    r.NODE_REALS_2.fill(UNSET);
}

// Unlike reset_culvert_result, this does not rebuild the record: fields other than the listed
// reals, WS, EG and CRIT_COMPUTED keep their values, so a caller can blank the results without
// losing the rest.
void unset_culvert_group_results(CulvertGroupResult& r) {
    for (Real* v : {&r.Q,          &r.Q_BARREL,        &r.US_EG,
                    &r.SPARE,      &r.SLOPE,           &r.IC_EG,
                    &r.OC_EG,      &r.INLET_INSIDE_EG, &r.OUTLET_INSIDE_EG,
                    &r.OUTLET_WS,  &r.INLET_WS,        &r.NORMAL_DEPTH,
                    &r.OUTLET_V,   &r.INLET_V,         &r.OUTLET_AREA,
                    &r.INLET_AREA, &r.FRICTION_LOSS,   &r.ENTRANCE_LOSS,
                    &r.EXIT_LOSS,  &r.LENGTH_FULL,     &r.CRIT_DEPTH})
        *v = UNSET;
    r.WS.fill(UNSET);
    r.EG.fill(UNSET);
    r.CRIT_COMPUTED = false; // of the critical depth just unset
}
