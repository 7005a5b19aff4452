/*
 * Carries one node's computed results from the solver's records to the results-file writers. The
 * entries load the shared MOD_OP and all end in OP_REAL, which chooses by kind and control words
 * how much to derive before it calls OP_WRITE. For a plain cross section OP_PACK copies values and
 * packs flags, OP_GET_P replaces some of them from the file, and OP_CALC derives the rest. MOD_OP
 * outlives each call: its step pair links one section to the next, and its kept records serve
 * structure outputs. Sections must therefore be output in the order they are computed, and a
 * structure after the section it refers to.
 */
#include "results/output_path.hpp"

#include "results/results_file.hpp"
#include "results/section_writers.hpp"
#include "runtime/module_store.hpp"
#include "xsection/ground_line.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The work copies hold whole sections: they live on the heap.
std::unique_ptr<ModOp> mod_op_store = std::make_unique<ModOp>();

// Scratch section computation record of OUTPUT's second evaluation.
std::unique_ptr<XS_COMP> output_comp = std::make_unique<XS_COMP>();

constexpr Real UNIT_WEIGHT_WATER = static_cast<Real>(62.43); // lb per cubic foot
constexpr Real FROUDE_LOW = static_cast<Real>(0.1);
constexpr Real FROUDE_BREAK = static_cast<Real>(8.2);
constexpr double FROUDE_BASE = 2.7183; // raised to a power, not the exponential function
constexpr Real SMALL_TOP_WIDTH = static_cast<Real>(0.01);
constexpr Real SMALL_SPECIFIC_FORCE = static_cast<Real>(0.01);
constexpr Real SMALL_PERIMETER = static_cast<Real>(0.01);
constexpr Real SMALL_CONVEYANCE = static_cast<Real>(0.01);

// Null stands for a section number outside the records, such as 0; callers then skip the regime
// data or use their own fallback.
WsProfRecord* regime_record(RegimeRecords& regime, int section) {
    if (section < 1 || section > regime.size()) return nullptr;
    return &regime(section);
}

// The value itself, or unset when it is below 0.01.
Real at_least_small(Real v) {
    // Zero and negative values also become unset: 0.004 gives unset, while 0.01 is kept.
    return v < SMALL_TOP_WIDTH ? UNSET : v;
}

// Subtracting a marker from a real value would give a number that looks valid, so one missing
// operand makes the result unset.
Real difference(Real a, Real b) {
    return within_markers(a) && within_markers(b) ? a - b : UNSET;
}

// Ground elevation of a line at a station, scanning from the left or from the right; unset
// off the line or without a station.
Real ground_at(const SE_LINE& line, Real x, bool from_right) {
    if (!within_markers(x) || line.N < 1) return UNSET;
    I4 k = 1;
    // y starts unset, so a lookup that assigns nothing reports no elevation rather than 0.
    Real next = 0, y = UNSET, y_next = 0;
    bool exact = false;
    if (from_right)
        SEINTR_R(line.STA, line.ELEV, line.N, x, k, next, y, y_next, exact);
    else
        SEINTR(line.STA, line.ELEV, line.N, x, k, next, y, y_next, exact);
    return y;
}

// Values that only OP_CALC computes, and the warning words that only the packing sets: a call
// that skips them must not report the previous node's.
void clear_calculated(MiscOutput& d) {
    for (int p = 0; p < 4; ++p) d.R(MISC::HYD_RADIUS + p) = UNSET;
    d.R(MISC::HYD_RADIUS_23) = UNSET;
    d.R(MISC::ENCR_WIDTH) = UNSET;
    d.R(MISC::WS_FROUDE) = UNSET;
    d.warning_words.fill(0);
}

// The general reset runs first, so the unset values and zeroed warning words of clear_calculated
// are the ones that stand.
void reset_derived(MiscOutput& d) {
    U_MISC_O(d);
    clear_calculated(d);
}

} // namespace

// Bound once to the heap object. mod_op_reset assigns into that object instead of replacing it,
// which keeps this reference valid.
ModOp& MOD_OP = *mod_op_store;

// The fresh ModOp's xs and res point at its own heap records. Ownership of those records moves
// along with the pointers, so both still point at live memory after the assignment.
void mod_op_reset() {
    *mod_op_store = ModOp{};
    *output_comp = XS_COMP{};
}
namespace {
// Defined after the two stores, so they already exist when the reset is registered during static
// initialization.
rt::ModuleReset registered{mod_op_reset};
}

namespace {

// What a later output reads of the last section's large records, kept when their output ends.
void keep_section_values(ModOp& op) {
    // Copying has to come before the pointers are switched. Once op.res points at the kept record,
    // the caller's values can no longer be reached from here.
    XS_RESULT& kept = *op.kept_res;
    kept.S = op.res->S;
    kept.TW_TOTAL = op.res->TW_TOTAL;
    kept.SPEC_FORCE = op.res->SPEC_FORCE;
    kept.OBS_WS = op.res->OBS_WS;
    op.kept_xs->CURVE_EXCEEDED = op.xs->CURVE_EXCEEDED;
    op.xs = op.kept_xs.get();
    op.res = op.kept_res.get();
}

} // namespace

bool dated_profiles(const JobControl& job) {
    // The run's profiles are dated (the same flag relaxes the node getter's minimum flow).
    return job.l(JC::POST_PROCESSOR);
}

// ---------------------------------------------------------------------------------------------
// Entries

void OUTPUT(OutputBlock& loc, JobControl& job, NodeRecord& node, XS_WORK& xs, XS_RESULT& res,
            SectionSummary& ss, CritResult& crit, RegimeRecords& regime, StepResult& step,
            MultiSolution& multi, MSG_FLAGS& flags) {
    OutputControl ctrl;
    OutputKind kind;
    U_OP_C(ctrl);
    U_OP_IB(kind);
    U_XS_C(*output_comp);

    // False covers both a supercritical run and the supercritical pass of a mixed run; job's MIXED
    // flag tells the two apart below.
    const bool sub = job.l(JC::SUBCRITICAL);
    loc.lead(OB::SECTION) = node.xs_slot;
    locate_node(loc, job, node);
    // loc belongs to the caller and may still carry the switch from an earlier node, so it is
    // cleared before the test. It goes on again only in the non-subcritical pass of a mixed run,
    // where the regime record says the subcritical answer controls.
    loc.sw(OB::HOLD) = false;
    if (job.l(JC::MIXED) && !sub) {
        if (const WsProfRecord* r = regime_record(regime, node.xs_slot))
            loc.sw(OB::HOLD) = word_is_true(r->i(WSP::SUB_CONTROLS));
    }

    // A subcritical pass writes its own reach lengths and puts step values at this node. The other
    // pass keeps the stored lengths and puts step values at the previous section. Without a mixed
    // run no earlier pass has filled the step records, so fresh ones are asked for.
    set_ctl(ctrl, OC::STORE_LENGTHS);
    if (sub) {
        set_ctl(ctrl, OC::OWN_LENGTHS);
    } else {
        set_ctl(ctrl, OC::KEEP_LENGTHS);
        if (!job.l(JC::MIXED)) set_ctl(ctrl, OC::FRESH_STEP_RECORDS);
    }
    set_ctl(ctrl, OC::STEP_HERE, sub);
    set_ctl(ctrl, OC::STEP_PREVIOUS, !sub);
    set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);

    // Written both ways, so that a warning left on by an earlier node does not stick to this one.
    flags.warning(29) = bool(xs.BANKS_MOVED) ? FLAG_ON : FLAG_OFF;
    res.ENCR_IN_USE = bool(xs.ENCR_ACTIVE);
    res.OBS_WS = xs.OBS_WS;
    res.OBS_REF = xs.OBS_REF;
    // A held node keeps its stored subcritical answer, so the second evaluation below is skipped
    // for it.
    res.QD_PRESENT = ob(loc, OB::HOLD) ? false : bool(xs.QD_REQUESTED);

    OP_STAND(loc, kind, ctrl, job, node, xs, res, ss, crit, regime, step, multi, flags);
    // The section is evaluated again at its final water surface, this time with the flow
    // distribution, and its extra records go right behind the XS_RECORDS standard ones. Because
    // FLOW_DISTRIBUTION is set, OP_REAL skips packing and deriving in the second OP_STAND, so the
    // step pair is not shifted twice for one section. loc keeps the moved record number on return.
    if (bool(res.QD_PRESENT)) {
        output_comp->FLOW_DISTRIBUTION = true;
        HYDPAR(res.S.WSEL, node.flow, xs, *output_comp, res);
        set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
        set_ob_first(loc, ob_first(loc) + XS_RECORDS);
        OP_STAND(loc, kind, ctrl, job, node, xs, res, ss, crit, regime, step, multi, flags);
    }
}

// Must be called after the last section's output and before the next one, since OP_CALC overwrites
// the previous values at its end. With REREAD set, OP_GET_P replaces these values from the file.
void step_from(const XS_HYD_STATE& from) {
    StepPair& pair = MOD_OP.pair;
    pair.K_PREV = from.K(1);
    pair.WS_PREV = from.WSEL;
    pair.EG_PREV = from.EG;
}

void OP_STAND(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
              NodeRecord& node, const XS_WORK& xs, const XS_RESULT& res, const SectionSummary& ss,
              const CritResult& crit, RegimeRecords& regime, const StepResult& step,
              const MultiSolution& multi, MSG_FLAGS& flags) {
    ModOp& op = MOD_OP;
    // The two large records are borrowed, not copied, so keep_section_values has to run after
    // OP_CALL, before the caller's records can go away.
    op.xs = &xs;
    op.res = &res;
    op.ss = ss;
    op.crit = crit;
    op.step = step;
    op.multi = multi;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
    keep_section_values(op);
}

void OP_BR(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const BridgeResult& br, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags) {
    MOD_OP.br = br;
    // Bridges, culverts and inline structures share this one weir record; each of their outputs
    // replaces it.
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_CLV(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const CulvertResult& clv,
            const Fix1<CulvertGroupResult, CULVERT_GROUPS>& groups, const WeirResult& weir,
            RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.clv = clv;
    for (int g = 1; g <= CULVERT_GROUPS; ++g) MOD_OP.grp(g) = groups(g);
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_IB_OUT(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
               NodeRecord& node, const IbResult& ib, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.ib = ib;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_WI(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const InlineResult& wi, const WeirResult& weir, RegimeRecords& regime,
           MSG_FLAGS& flags) {
    MOD_OP.wi = wi;
    MOD_OP.weir = weir;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_WL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
           NodeRecord& node, const LateralResult& wl, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.wl = wl;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_PUMP(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, const PumpResult& pump, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.pump = pump;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_STO(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
            NodeRecord& node, const StoRecord& sto, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_OP.sto = sto;
    OP_CALL(loc, kind, ctrl, job, node, regime, flags);
}

void OP_CALL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags) {
    MD_OP_R(loc, kind, ctrl, job, node, regime, flags);
}

// The shared MOD_OP is bound to a parameter here; OP_REAL and the steps below it work on op.
void MD_OP_R(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags) {
    OP_REAL(loc, kind, ctrl, job, node, regime, flags, MOD_OP);
}

// ---------------------------------------------------------------------------------------------
// Staging

void OP_REAL(OutputBlock& loc, OutputKind& kind, OutputControl& ctrl, JobControl& job,
             NodeRecord& node, RegimeRecords& regime, MSG_FLAGS& flags, ModOp& op) {
    MiscOutput& d = op.misc;
    const XS_RESULT& res = *op.res;
    const int section = loc.lead(OB::SECTION);

    // The derived record is shared by successive calls, so it is cleared before anything is filled
    // in.
    reset_derived(d);
    if (section > 0) {
        d.R(MISC::DWS_PROF1) = UNSET;
        d.R(MISC::DEG_PROF1) = UNSET;
        const WsProfRecord* r = regime_record(regime, section);
        // Changes are measured against profile 1, so the first profile has none. A surface of
        // 102.5 against a first-profile 101.0 gives 1.5.
        if (r && job.i(JC::CURRENT_PROFILE) > 1 && below_unset(res.S.WSEL) &&
            below_unset(r->r(WSP::FIRST_WS))) {
            d.R(MISC::DWS_PROF1) = res.S.WSEL - r->r(WSP::FIRST_WS);
            d.R(MISC::DEG_PROF1) = difference(res.S.EG, r->r(WSP::FIRST_EG));
        }
    }

    // Hydraulic depth is area over top width for each part: area 200 and width 50 give 4. A zero
    // width gives unset instead of a division by zero.
    if (below_unset(res.S.A(1))) {
        for (int p = 1; p <= 4; ++p) {
            const Real a = res.S.A(p), t = res.S.TW(p);
            d.R(MISC::HYD_DEPTH + p - 1) =
                t > 0 && below_unset(t) && below_unset(a) ? a / t : UNSET;
        }
    }

    // This also runs for structures, where xs and res are the kept records; keep_section_values
    // saves these two fields for that.
    if (bool(op.xs->CURVE_EXCEEDED) && is_unset(res.OBS_WS)) flags.note(59) = FLAG_ON;

    // Widths are copied here without the 0.01 cut-off of OP_PACK. The second set is rotated: parts
    // 2, 3 and 4 come first and the whole section, part 1, goes last.
    if (ctl(ctrl, OC::TOP_WIDTHS_ONLY)) {
        for (int p = 1; p <= 4; ++p) d.R(MISC::TW + p - 1) = res.S.TW(p);
        for (int p = 1; p <= 3; ++p) d.R(MISC::TW2 + p - 1) = res.TW_TOTAL(p + 1);
        d.R(MISC::TW2 + 3) = res.TW_TOTAL(1);
    }

    // Structures and flow-distribution calls match neither branch and go straight to the writer.
    // They leave the step pair alone, so the step at the next section is taken from the last
    // section, across the structure.
    if (ctl(ctrl, OC::PARTIAL)) {
        OP_CALC(loc, ctrl, node, regime, op);
    } else if (kind_none(kind) && !ctl(ctrl, OC::FLOW_DISTRIBUTION)) {
        // With note 56 on, the flags and copied values are still packed, but OP_CALC is skipped
        // and the step pair stays that of an earlier section.
        if (flag_is_on(flags.note(56))) {
            reset_derived(d);
            OP_PACK(ctrl, node, regime, section, flags, op);
        } else if (ctl(ctrl, OC::LENGTHS_ONLY) || ctl(ctrl, OC::NO_RECORDS) ||
                   ctl(ctrl, OC::SURFACE_ONLY) || is_unset(op.step.FINAL)) {
            // Drops the profile changes and hydraulic depths set above as well, since this call
            // has no complete answer to report.
            reset_derived(d);
        } else {
            // The order matters. OP_PACK and the current step values come first, because on hold
            // OP_GET_P replaces them with the stored ones; OP_CALC comes last, because it uses and
            // then shifts the pair.
            OP_PACK(ctrl, node, regime, section, flags, op);
            op.pair.K_CUR = res.S.K(1);
            op.pair.WS_CUR = res.S.WSEL;
            op.pair.EG_CUR = res.S.EG;
            if (ob(loc, OB::REREAD) || ob(loc, OB::HOLD)) {
                OP_GET_P(loc, d, op.pair);
                // The stored answer's flags stand, marked as held (note 3).
                if (flag_is_on(flags.note(3))) d.note_words(1) |= std::int32_t(1) << 3;
            }
            OP_CALC(loc, ctrl, node, regime, op);
        }
    }

    OP_WRITE(RESULTS_UNIT, job.i(JC::CURRENT_PROFILE), loc, kind, ctrl, job, node, regime, op);
}

void OP_PACK(OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime, int section,
             MSG_FLAGS& flags, ModOp& op) {
    MiscOutput& d = op.misc;
    const XS_RESULT& res = *op.res;
    const XS_WORK& xs = *op.xs;
    const Real ws = res.S.WSEL;

    d.R(MISC::OBS_WS) = res.OBS_WS;
    d.R(MISC::OBS_REF) = res.OBS_REF;
    // A true logical is stored as -1 in these integer words.
    d.after_notes(MISC::QD_FLAG) = bool(res.QD_PRESENT) ? -1 : 0;
    d.R(MISC::LEN) = op.ss.len_weighted;
    for (int p = 1; p <= 3; ++p) d.R(MISC::LEN + p) = op.ss.len(p);
    d.R(MISC::FRICTION_METHOD) = op.ss.friction_method == 0 ? UNSET : Real(op.ss.friction_method);
    for (int p = 1; p <= 4; ++p) d.R(MISC::TW + p - 1) = at_least_small(res.S.TW(p));
    for (int p = 1; p <= 3; ++p) d.R(MISC::TW2 + p - 1) = at_least_small(res.TW_TOTAL(p + 1));
    d.R(MISC::TW2 + 3) = at_least_small(res.TW_TOTAL(1));
    for (int p = 1; p <= 4; ++p) d.R(MISC::ICE + p - 1) = at_least_small(res.ICE_AREA(p));
    d.R(MISC::FURTHER) = res.LOWEST_GROUND;
    d.R(MISC::FURTHER + 1) = res.LOWEST_NATURAL;
    d.R(MISC::FURTHER + 2) = res.CH_LOWEST;
    d.R(MISC::FURTHER + 3) = res.PILOT_TOP;
    for (int p = 1; p <= 4; ++p) {
        const Real k = res.S.K(p);
        // A part without conveyance carries no flow, so its roughness is reported as unset.
        d.R(MISC::N + p - 1) = k > 0 && below_unset(k) ? res.S.N(p) : UNSET;
    }

    // Besides the derived record, this changes the caller's regime record. The ice values are
    // written whether or not ice is present; ICE_FLAG tells the two cases apart.
    if (WsProfRecord* r = regime_record(regime, section)) {
        r->i(WSP::ICE_FLAG) = bool(xs.ICE.ICE_PRESENT) ? -1 : 0;
        for (int p = 1; p <= 4; ++p) {
            r->r(WSP::ICE_AREA + p - 1) = res.ICE_AREA(p);
            r->r(WSP::ICE_THICK + p - 1) = xs.ICE.ICE_THICK(p);
            r->r(WSP::ICE_N + p - 1) = xs.ICE.ICE_N(p);
        }
        r->r(WSP::ICE_FACTOR) = xs.ICE.ICE_SG;
    }
    // Tests the result's ice flag, not the input's used above. A part with either term unset keeps
    // its reset value.
    if (bool(res.ICE_PRESENT)) {
        for (int p = 1; p <= 4; ++p) {
            const Real a = res.ICE_THICK(p), b = res.WS_ICE(p);
            if (below_unset(a) && below_unset(b)) d.R(MISC::ICE_SUM + p - 1) = a + b;
        }
    }

    d.R(MISC::CENTRE_STA) = within_markers(res.BANK_L) && within_markers(res.BANK_R)
                                ? (res.BANK_L + res.BANK_R) / 2
                                : UNSET;
    d.after_notes(MISC::COND_VALID) = bool(res.COND_VALID) ? -1 : 0;
    d.R(MISC::COND_VALUE) = bool(res.COND_VALID) ? res.COND_VALUE : UNSET;

    // Freeboard is elevation minus water surface: a levee at 105.0 over a surface of 103.2 gives
    // 1.8, and a negative value means the water stands higher.
    d.R(MISC::LEVEE_FB_L) = bool(xs.LEVEE.L_DEFINED) ? difference(xs.LEVEE.L_ELEV, ws) : UNSET;
    d.R(MISC::LEVEE_FB_R) = bool(xs.LEVEE.R_DEFINED) ? difference(xs.LEVEE.R_ELEV, ws) : UNSET;
    d.R(MISC::BANK_ELEV_L) = ground_at(xs.PS(1), xs.LEFT_BANK, false);
    d.R(MISC::BANK_ELEV_R) = ground_at(xs.PS(1), xs.RIGHT_BANK, true);
    // Reads back the bank elevations just stored, so a bank with no ground elevation also gets no
    // freeboard.
    d.R(MISC::BANK_FB_L) = difference(d.R(MISC::BANK_ELEV_L), ws);
    d.R(MISC::BANK_FB_R) = difference(d.R(MISC::BANK_ELEV_R), ws);

    d.R(MISC::INEFF_ELEV_L) = UNSET;
    d.R(MISC::INEFF_ELEV_R) = UNSET;
    // The count is capped at the array size, because it is used as an index below.
    const int nineff = std::min<int>(xs.INEFF.COUNT, INEFF_MAX);
    if (nineff == 1) {
        // A single area is the left one when it lies left of the channel's middle.
        const Real mid = (xs.LEFT_BANK + xs.RIGHT_BANK) / 2;
        // With banks at 100 and 160 the middle is 130: an area starting at 40 counts as left, one
        // starting at exactly 130 as right.
        d.R(xs.INEFF.LEFT(1) < mid ? MISC::INEFF_ELEV_L : MISC::INEFF_ELEV_R) = xs.INEFF.ELEV(1);
    } else if (nineff >= 2) {
        // Only the first and last areas are reported; those in between have no field.
        d.R(MISC::INEFF_ELEV_L) = xs.INEFF.ELEV(1);
        d.R(MISC::INEFF_ELEV_R) = xs.INEFF.ELEV(nineff);
    }

    // The ice pass's markers become warnings 83-85 and notes 49-50 of the node.
    if (const WsProfRecord* r = regime_record(regime, section)) {
        const int warn[3] = {83, 84, 85};
        const int note[2] = {49, 50};
        for (int k = 0; k < 3; ++k)
            if (word_is_true(r->i(WSP::CONVERGED + k))) flags.warning(warn[k]) = FLAG_ON;
        for (int k = 0; k < 2; ++k)
            if (word_is_true(r->i(WSP::MIN_THICKNESS + k))) flags.note(note[k]) = FLAG_ON;
    }
    if (bool(xs.BLOCK.PRESENT) && !bool(res.OBSTR_ACTIVE)) flags.warning(86) = FLAG_ON;
    // An unset channel flow raises the warning, except where note 56 is on, the control word
    // forbids it, or the node is a multiple opening.
    if (!flag_is_on(flags.note(56)) && !ctl(ctrl, OC::NO_DRY_CHANNEL_WARNING) &&
        node.type != NT::MULTIPLE_OPENING && is_unset(res.S.Q(3)))
        flags.warning(98) = FLAG_ON;

    // Packing must follow the flag changes above; a flag raised later would be missing from this
    // node's words.
    F_PACK(flags, d.error_word, d.warning_words, d.note_words);
    d.after_error = 0;
}

void OP_CALC(OutputBlock& loc, OutputControl& ctrl, NodeRecord& node, RegimeRecords& regime,
             ModOp& op) {
    // Returns before the pair is shifted, so the next section's step is measured from an earlier
    // section.
    if (ctl(ctrl, OC::NO_DERIVED)) return;
    MiscOutput& d = op.misc;
    const XS_RESULT& res = *op.res;
    const XS_HYD_STATE& s = res.S;
    const Real own_sf = res.SPEC_FORCE(1);
    const bool hold = ob(loc, OB::HOLD);

    // These are references into the derived record, so the assignments below go straight into the
    // output.
    Real& sf_control = d.R(MISC::SF_CONTROL);
    Real& sf_other = d.R(MISC::SF_OTHER);
    Real& ws_other = d.R(MISC::WS_OTHER);
    // The section's own force is used on request. Otherwise the regime record supplies both
    // answers, and its SUB_CONTROLS word decides which one is the controlling one.
    if (ctl(ctrl, OC::OWN_SPECIFIC_FORCE)) {
        sf_control = own_sf;
        sf_other = UNSET;
        ws_other = UNSET;
    } else if (const WsProfRecord* r = regime_record(regime, loc.lead(OB::SECTION))) {
        if (word_is_true(r->i(WSP::SUB_CONTROLS))) {
            sf_control = r->r(WSP::SUB_SF);
            sf_other = r->r(WSP::SUPER_SF);
            ws_other = r->r(WSP::SUPER_WS);
        } else {
            sf_control = r->r(WSP::SUPER_SF);
            sf_other = r->r(WSP::SUB_SF);
            ws_other = r->r(WSP::SUB_WS);
        }
    } else {
        sf_control = UNSET;
    }
    // The negated comparison also catches a NaN, so an unset, tiny or invalid force falls back to
    // the section's own value.
    if (!(sf_control >= SMALL_SPECIFIC_FORCE) || !below_unset(sf_control)) sf_control = own_sf;
    if (ctl(ctrl, OC::PARTIAL)) return;

    // Froude-adjusted water surface: the water surface raised by the depth the flow would need
    // at its channel Froude number, where that exceeds the section's depth.
    const Real h = s.DEPTH_MAX, fr = s.FROUDE_CH;
    d.R(MISC::WS_FROUDE) = s.WSEL;
    // For depth 10 and Froude number 2 the power is 0.123, H is 0.906 * 10 * 1.131 = 10.25, and
    // the surface rises by about 0.25. At Froude number 0.5, H is 9.34, below the depth, and the
    // maximum keeps the surface where it is.
    if (fr > FROUDE_LOW && below_unset(fr) && within_markers(h) && within_markers(s.WSEL)) {
        const bool low = fr <= FROUDE_BREAK;
        const double e = (low ? 0.0615 : 0.1051) * fr;
        // Beyond this power the value leaves the range of a real: no value.
        if (e * std::log(FROUDE_BASE) < 80.0) {
            const double H = (low ? 0.906 : 0.62) * h * std::pow(FROUDE_BASE, e);
            d.R(MISC::WS_FROUDE) = static_cast<Real>(s.WSEL + std::max<double>(h, H) - h);
        } else {
            d.R(MISC::WS_FROUDE) = UNSET;
        }
    }

    // Slope is (flow / conveyance) squared: 5000 over 100000 gives 0.0025. It uses the node's
    // flow, not the section's computed total, and is not recomputed on hold.
    if (!hold) {
        const Real k = s.K(1), q = node.flow;
        d.R(MISC::FRICTION_SLOPE) =
            k > 0 && below_unset(k) && within_markers(q) ? (q / k) * (q / k) : UNSET;
    }
    const Real sf = d.R(MISC::FRICTION_SLOPE);

    for (int p = 1; p <= 4; ++p) {
        const Real a = s.A(p), wp = s.WP(p);
        // Area 200 over perimeter 50 gives radius 4. With slope 0.0025 the shear is 62.43 * 4 *
        // 0.0025 = 0.6243, and at velocity 5 the power is 3.12.
        const Real radius =
            below_unset(a) && wp > SMALL_PERIMETER && below_unset(wp) ? a / wp : UNSET;
        d.R(MISC::HYD_RADIUS + p - 1) = radius;
        d.R(MISC::SHEAR + p - 1) = UNSET;
        d.R(MISC::POWER + p - 1) = UNSET;
        d.R(MISC::Q_PERCENT + p - 1) = UNSET;
        const Real k = s.K(p);
        if (k > SMALL_CONVEYANCE && below_unset(k) && within_markers(radius) &&
            within_markers(sf)) {
            const Real shear = UNIT_WEIGHT_WATER * radius * sf;
            d.R(MISC::SHEAR + p - 1) = shear;
            if (within_markers(s.V(p))) d.R(MISC::POWER + p - 1) = shear * s.V(p);
        }
    }
    const Real r1 = d.R(MISC::HYD_RADIUS);
    // A negative base with a fractional exponent would give NaN, hence the sign test. Radius 8
    // gives 4.
    d.R(MISC::HYD_RADIUS_23) =
        within_markers(r1) && r1 >= 0 ? static_cast<Real>(std::pow(double(r1), 2.0 / 3.0)) : UNSET;
    const Real qt = s.Q(1);
    // Parts with zero flow stay unset rather than 0. A part carrying 250 of 1000 gives 25.
    if (qt != 0 && below_unset(qt)) {
        d.R(MISC::Q_PERCENT) = 100;
        for (int p = 2; p <= 4; ++p)
            if (s.Q(p) != 0 && below_unset(s.Q(p)))
                d.R(MISC::Q_PERCENT + p - 1) = 100 * s.Q(p) / qt;
    }

    // On hold the part areas were read back by OP_GET_P; filling them here would overwrite the
    // stored answer.
    if (!hold) {
        for (int k = MISC::END_L; k <= MISC::OPEN_R; ++k) d.R(k) = UNSET;
        const int n = std::min(res.PS_N, SLICE_MAX);
        if (n >= 1) {
            d.R(MISC::END_L) = res.XL(1);
            d.R(MISC::END_R) = res.XR(n);
            // Scans inward from each end for the first unmarked slice. With slices 1 and 5 of five
            // marked, the open range runs from the left edge of slice 2 to the right edge of slice
            // 4; with all marked, both stay unset.
            for (int i = 1; i <= n; ++i)
                if (!bool(res.MARK(i))) {
                    d.R(MISC::OPEN_L) = res.XL(i);
                    break;
                }
            for (int i = n; i >= 1; --i)
                if (!bool(res.MARK(i))) {
                    d.R(MISC::OPEN_R) = res.XR(i);
                    break;
                }
        }
        d.R(MISC::ENCR_WIDTH) =
            bool(res.ENCR_STA_IN_EFFECT) ? difference(res.ENCR_STA(2), res.ENCR_STA(1)) : UNSET;
        for (int p = 1; p <= 4; ++p) d.R(MISC::AREA + p - 1) = res.A_TOTAL(p);
    }

    // Step values, always the upstream section minus the downstream one.
    StepPair& pair = op.pair;
    // The switch suppresses the step values alone; the pair below is still shifted, so the next
    // section has its starting point.
    if (!ob(loc, OB::NO_PREV_UPDATE)) {
        // This pass moves downstream, so the previous section is the upstream one: conveyances
        // 12000 before and 10000 here give a ratio of 1.2.
        if (hold || ctl(ctrl, OC::STEP_PREVIOUS)) {
            d.R(MISC::K_RATIO) =
                pair.K_CUR > 0 && below_unset(pair.K_CUR) && below_unset(pair.K_PREV)
                    ? pair.K_PREV / pair.K_CUR
                    : UNSET;
            d.R(MISC::DWS_STEP) = difference(pair.WS_PREV, pair.WS_CUR);
            d.R(MISC::DEG_STEP) = difference(pair.EG_PREV, pair.EG_CUR);
        } else if (ctl(ctrl, OC::STEP_HERE)) {
            if (pair.K_PREV > 0 && below_unset(pair.K_PREV) && below_unset(pair.K_CUR))
                d.R(MISC::K_RATIO) = pair.K_CUR / pair.K_PREV;
            // Without a previous energy, as at the start of a pass, both differences keep their
            // reset values.
            if (below_unset(pair.EG_PREV)) {
                d.R(MISC::DWS_STEP) = difference(pair.WS_CUR, pair.WS_PREV);
                d.R(MISC::DEG_STEP) = difference(pair.EG_CUR, pair.EG_PREV);
            }
        }
    }
    // Shifting has to come after the step values; done earlier, each section would be compared
    // with itself.
    pair.K_PREV = pair.K_CUR;
    pair.WS_PREV = pair.WS_CUR;
    pair.EG_PREV = pair.EG_CUR;
}

void OP_GET_P(OutputBlock& loc, MiscOutput& d, StepPair& pair) {
    const int unit = RESULTS_UNIT;
    // Takes the previous section's conveyance, surface and energy from records 1 and 2 of its
    // block, replacing whatever the last output or step_from left in the pair.
    if (ob(loc, OB::REREAD)) {
        const ResultRecord r1 = results_read(unit, ob_prev_first(loc) + 1);
        const ResultRecord r2 = results_read(unit, ob_prev_first(loc) + 2);
        pair.K_PREV = r1.get_r4(13);
        pair.WS_PREV = r2.get_r4(1);
        pair.EG_PREV = r2.get_r4(2);
    }
    // Independent of the re-read above: this fills the current half of the pair, so both switches
    // can act in one call. The stored flag words replace those that OP_PACK has just packed.
    if (ob(loc, OB::HOLD)) {
        const std::int64_t F = ob_first(loc);
        const FlagWords w = get_flag_words(results_read(unit, F));
        d.error_word = w(FW::ERROR);
        d.after_error = w(FW::ERROR_2);
        d.warning_words(1) = w(FW::WARN_1);
        d.warning_words(2) = w(FW::WARN_31);
        d.note_words(1) = w(FW::NOTE_1);
        d.note_words(2) = w(FW::NOTE_31);
        d.warning_words(3) = w(FW::WARN_61);
        d.warning_words(4) = w(FW::WARN_91);
        const ResultRecord r1 = results_read(unit, F + 1);
        const ResultRecord r2 = results_read(unit, F + 2);
        // Reals 6 to 8 of record 1 go to the left, channel and right areas; the whole-section area
        // is not read back.
        for (int p = 2; p <= 4; ++p) d.R(MISC::AREA + p - 1) = r1.get_r4(4 + p);
        pair.K_CUR = r1.get_r4(13);
        pair.WS_CUR = r2.get_r4(1);
        pair.EG_CUR = r2.get_r4(2);
    }
}
