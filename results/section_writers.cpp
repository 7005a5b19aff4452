/*
 * Turns the computed answer at one node into the 64-byte records of its block in the steady
 * results file. OP_WRITE tests the output kind and the control switches, then hands the node to a
 * structure writer or to the cross-section path. There, small builders compose one record at a
 * time, and fill_cross_section decides which are written afresh, which are read and changed, and
 * whether the previous section's records are touched as well. A section's transfers go through a
 * ResultWindow, which is complete on the unit only after its flush(). Flow-distribution tables go
 * to the unit directly.
 */
#include "results/section_writers.hpp"

#include "output/mod_hdf_output.hpp"
#include "results/reach_volumes.hpp"
#include "results/results_file.hpp"
#include "results/steady_rows.hpp"
#include "results/structure_writers.hpp"

namespace {

// Shared by record_2 and common_updates, so that value 5 of record 2 has the same meaning whether
// the record is built afresh or only updated.
Real flow_reported(const JobControl& job, const NodeRecord& node) {
    return dated_profiles(job) ? node.given_flow : node.flow;
}

// Gives null when the section number lies outside 1 to size(); record_6 and record_10 then store
// the no-value marker in the values that come from the regime record.
const WsProfRecord* regime_record(const RegimeRecords& regime, int section) {
    if (section < 1 || section > regime.size()) return nullptr;
    return &regime(section);
}

// Record 0: node type, station, Froude-adjusted and observed water surfaces, profile number,
// the packed flags and the observed entry's value.
ResultRecord record_0(int profile, const NodeRecord& node, const MiscOutput& d) {
    ResultRecord r;
    // RESULTS_FILE_FLAGS skips a block whose record 0 still has the no-value marker in value 1, so
    // storing the node type here is also what makes the block's flags count.
    r.i4(1, node.type);
    r.text(2, node.station.view());
    r.unset(4, 4); // has no meaning for a reader
    r.r4(5, d.R(MISC::WS_FROUDE));
    r.r4(6, d.R(MISC::OBS_WS));
    r.r4(7, Real(profile));
    // The eight flag words fill values 8 to 15, which leaves only value 16 for the observed entry.
    put_flag_words(r, misc_flag_words(d));
    r.r4(16, d.R(MISC::OBS_REF));
    return r;
}

// Record 1 without its reach lengths (values 9-12), which the caller sets.
ResultRecord record_1(const ModOp& op) {
    ResultRecord r;
    // Three groups of four values are filled side by side: p = 3 sets values 3, 7 and 15.
    // MISC::AREA names the first of four consecutive entries, hence the p - 1.
    for (int p = 1; p <= 4; ++p) {
        r.r4(p, op.res->S.V(p));
        r.r4(4 + p, op.misc.R(MISC::AREA + p - 1));
        r.r4(12 + p, op.res->S.K(p));
    }
    return r;
}

ResultRecord record_2(const JobControl& job, const NodeRecord& node, const ModOp& op) {
    const XS_HYD_STATE& s = op.res->S;
    ResultRecord r;
    r.r4(1, s.WSEL);
    r.r4(2, s.EG);
    r.r4(3, s.DEPTH_MAX);
    r.r4(4, op.step.RESIDUAL);
    r.r4(5, flow_reported(job, node));
    // Q(2) to Q(4) land in values 6 to 8. Q(1) is not stored in this record; value 5 carries the
    // reported flow instead.
    for (int p = 2; p <= 4; ++p) r.r4(4 + p, s.Q(p));
    for (int p = 1; p <= 4; ++p) {
        r.r4(8 + p, s.A(p));
        r.r4(12 + p, s.WP(p));
    }
    return r;
}

ResultRecord record_3(const ModOp& op) {
    const XS_HYD_STATE& s = op.res->S;
    const SectionSummary& ss = op.ss;
    const MiscOutput& d = op.misc;
    ResultRecord r;
    r.r4(1, s.ALPHA);
    r.r4(2, s.BETA);
    r.r4(3, s.HV);
    r.r4(4, ss.friction_slope);
    r.r4(5, ss.friction_loss);
    r.r4(6, ss.ce_loss);
    r.r4(7, d.R(MISC::ENCR_WIDTH));
    r.r4(8, ss.total_loss);
    // Counts and codes are stored as reals here, so a reader must use get_r4: 3 trials read
    // through get_i4 would come out as 1077936128.
    r.r4(9, Real(ss.trials));
    r.r4(10, Real(ss.outcome));
    r.r4(11, d.R(MISC::FRICTION_METHOD));
    r.r4(12, s.FROUDE_CH);
    r.r4(13, s.FROUDE);
    r.r4(14, d.R(MISC::FRICTION_SLOPE));
    r.r4(15, d.R(MISC::N));
    r.r4(16, d.R(MISC::COND_VALUE));
    return r;
}

// Values 1-12 of record 4: the critical-depth answer.
void critical_values(ResultRecord& r, const CritResult& c) {
    // Leaves values 13 to 16 alone, which lets the held-answer path replace the critical-depth
    // answer in an existing record 4 without losing the hydraulic depths stored there.
    r.r4(1, c.WS);
    r.r4(2, c.EG);
    r.r4(3, c.DEPTH);
    r.l4(4, bool(c.MULTIPLE));
    r.r4(5, Real(c.MIN_COUNT));
    // Surfaces go to values 6 to 8 and energies to 9 to 11, so k = 2 sets values 7 and 10.
    for (int k = 1; k <= 3; ++k) {
        r.r4(5 + k, c.WS_LIST(k));
        r.r4(8 + k, c.EG_LIST(k));
    }
    r.l4(12, bool(c.KNOWN));
}

ResultRecord record_4(const ModOp& op) {
    ResultRecord r;
    critical_values(r, op.crit);
    for (int p = 1; p <= 4; ++p) r.r4(12 + p, op.misc.R(MISC::HYD_DEPTH + p - 1));
    return r;
}

ResultRecord record_5(const ModOp& op) {
    const MultiSolution& m = op.multi;
    ResultRecord r;
    r.r4(1, m.SMALLEST_RESIDUAL);
    // Five trial pairs are split into two runs, residuals in values 2 to 6 and elevations in 7 to
    // 11; the pair k = 4 is found in values 5 and 10.
    for (int k = 1; k <= 5; ++k) {
        r.r4(1 + k, m.RESIDUAL(k));
        r.r4(6 + k, m.ELEV(k));
    }
    // The entries after MISC::FURTHER are spread over two records: the first one is stored here,
    // the next two in values 13 and 14 of record 6.
    r.r4(12, op.misc.R(MISC::FURTHER + 1));
    r.l4(13, bool(m.SEVERAL));
    r.r4(14, Real(m.N_SOLUTIONS));
    r.r4(15, Real(m.CHOSEN));
    r.l4(16, bool(op.res->ENCR_IN_USE));
    return r;
}

ResultRecord record_6(const ModOp& op, const WsProfRecord* reg) {
    const MiscOutput& d = op.misc;
    ResultRecord r;
    for (int k = 1; k <= 4; ++k) r.r4(k, d.R(MISC::END_L + k - 1));
    // Starts at 2 because the first entry, MISC::N itself, is value 15 of record 3.
    for (int p = 2; p <= 4; ++p) r.r4(3 + p, d.R(MISC::N + p - 1));
    r.r4(8, d.R(MISC::TW));
    // Values 8 to 12 are also rewritten by common_updates under TOP_WIDTHS_ONLY; a change of
    // layout here must be made there too.
    for (int k = 1; k <= 4; ++k) r.r4(8 + k, d.R(MISC::TW2 + k - 1));
    r.r4(13, d.R(MISC::FURTHER + 2));
    r.r4(14, d.R(MISC::FURTHER + 3));
    r.l4(15, word_is_true(d.after_notes(MISC::QD_FLAG)));
    r.r4(16, reg ? reg->r(WSP::FIRST_WS) : UNSET);
    return r;
}

// Values 8-10 of record 7.
void specific_forces(ResultRecord& r, const MiscOutput& d) {
    r.r4(8, d.R(MISC::SF_CONTROL));
    r.r4(9, d.R(MISC::SF_OTHER));
    r.r4(10, d.R(MISC::WS_OTHER));
}

// Record 7 written afresh: the reach volume pass fills values 1-6 and 11-16 later; value 16
// stays zero bytes until then.
ResultRecord record_7(const MiscOutput& d, bool with_ratio) {
    ResultRecord r;
    r.unset(1, 6);
    if (with_ratio)
        r.r4(7, d.R(MISC::K_RATIO));
    else
        r.unset(7, 7);
    // Fills values 8 to 10, the gap between the runs of no-value markers on either side.
    specific_forces(r, d);
    r.unset(11, 15);
    return r;
}

// Values 1-12 and 15-16 of record 8.
void record_8_values(ResultRecord& r, const ModOp& op) {
    const XS_RESULT& res = *op.res;
    const MiscOutput& d = op.misc;
    const int method = res.ENCR_METHOD;
    // Methods 1 and 5 have two input values, methods 2 to 4 one.
    r.r4(1, method >= 1 && method <= 5 ? res.ENCR_INPUT(1) : UNSET);
    // Method 3, for example, stores its input in value 1 and the no-value in value 2; a method
    // outside 1 to 5 leaves both at the no-value.
    r.r4(2, method == 1 || method == 5 ? res.ENCR_INPUT(2) : UNSET);
    r.r4(3, res.ENCR_STA(1));
    r.r4(4, res.ENCR_STA(2));
    r.r4(5, res.ENCR_DIST(1));
    r.r4(6, res.ENCR_DIST(2));
    r.r4(7, res.ENCR_K_RED(1));
    r.r4(8, res.ENCR_K_RED(2));
    r.r4(9, Real(method));
    // Values 10 to 12. Values 13 and 14 are skipped on purpose: they describe the step, and the
    // caller sets them, keeps the stored ones or marks them as no-value.
    for (int p = 2; p <= 4; ++p) r.r4(8 + p, d.R(MISC::Q_PERCENT + p - 1));
    r.r4(15, d.R(MISC::DWS_PROF1));
    r.r4(16, d.R(MISC::DEG_PROF1));
}

// Values 13-14 of record 8: the step's changes.
void step_changes(ResultRecord& r, const MiscOutput& d) {
    // Kept apart from record_8_values because the step may belong to the previous section, whose
    // record 8 then receives just these two values.
    r.r4(13, d.R(MISC::DWS_STEP));
    r.r4(14, d.R(MISC::DEG_STEP));
}

ResultRecord record_9(const ModOp& op) {
    const MiscOutput& d = op.misc;
    ResultRecord r;
    for (int p = 1; p <= 4; ++p) {
        r.r4(p, d.R(MISC::SHEAR + p - 1));
        r.r4(4 + p, d.R(MISC::POWER + p - 1));
    }
    // Without an encroachment the two ENCR_R values are not taken over, and the reader finds the
    // no-value.
    const bool encroached = bool(op.xs->ENCR_ANY);
    r.r4(9, encroached ? op.xs->ENCR_R(1) : UNSET);
    r.r4(10, encroached ? op.xs->ENCR_R(2) : UNSET);
    r.r4(11, op.res->BANK_L);
    r.r4(12, op.res->BANK_R);
    r.r4(13, d.R(MISC::CENTRE_STA));
    // Values 14 to 16; the first entry of the series, MISC::TW, is value 8 of record 6.
    for (int p = 2; p <= 4; ++p) r.r4(12 + p, d.R(MISC::TW + p - 1));
    return r;
}

ResultRecord record_10(const ModOp& op, const WsProfRecord* reg) {
    const XS_RESULT& res = *op.res;
    ResultRecord r;
    r.l4(1, bool(res.ICE_PRESENT));
    // Three groups of three: p = 2 sets values 2, 5 and 8, and p = 4 sets 4, 7 and 10.
    for (int p = 2; p <= 4; ++p) {
        r.r4(p, res.WS_ICE(p));
        r.r4(3 + p, op.misc.R(MISC::ICE_SUM + p - 1));
        r.r4(6 + p, res.ICE_THICK(p));
    }
    r.unset(11, 14); // ice volumes: the reach volume pass writes them
    r.r4(15, reg ? reg->r(WSP::WS_CHANGE) : UNSET);
    r.r4(16, reg ? reg->r(WSP::THICK_CHANGE) : UNSET);
    return r;
}

ResultRecord record_11(const ModOp& op) {
    const MiscOutput& d = op.misc;
    const XS_WORK& xs = *op.xs;
    ResultRecord r;
    r.r4(1, d.R(MISC::BANK_ELEV_L));
    r.r4(2, d.R(MISC::BANK_ELEV_R));
    r.r4(3, bool(xs.LEVEE.L_DEFINED) ? xs.LEVEE.L_ELEV : UNSET);
    r.r4(4, bool(xs.LEVEE.R_DEFINED) ? xs.LEVEE.R_ELEV : UNSET);
    for (int k = 0; k < 2; ++k) r.r4(5 + k, d.R(MISC::INEFF_ELEV_L + k));
    for (int k = 0; k < 2; ++k) r.r4(7 + k, d.R(MISC::LEVEE_FB_L + k));
    for (int k = 0; k < 2; ++k) r.r4(9 + k, d.R(MISC::BANK_FB_L + k));
    for (int p = 1; p <= 4; ++p) r.r4(10 + p, d.R(MISC::HYD_RADIUS + p - 1));
    r.r4(15, d.R(MISC::HYD_RADIUS_23));
    // The count is tested first, since STA(1) holds a point only when the first point set has at
    // least one.
    r.r4(16, xs.PS(1).N >= 1 ? xs.PS(1).STA(1) : UNSET);
    return r;
}

// The step's reach lengths as record-1 values 9-12.
void put_lengths(ResultRecord& r, const SectionSummary& ss) {
    // Touches values 9 to 12 only, so it serves both a new record 1 and one read back from the
    // file.
    r.r4(9, ss.len_weighted);
    for (int p = 1; p <= 3; ++p) r.r4(9 + p, ss.len(p));
}

// Records of the previous section may be updated: the call allows it and there is a previous
// section (offset 0 means none: its "block" would be this node's own records).
bool update_previous(const OutputBlock& loc, const NodeRecord& node) {
    return !ob(loc, OB::NO_PREV_UPDATE) && node.prev_result_offset >= 1;
}

// Writes record 1 of the node with its reach lengths: the step's lengths go into this node's
// record (subcritical pass) or into the previous section's (supercritical pass), where this
// node's record keeps the lengths stored in it.
void write_record_1(ResultWindow& records, const OutputBlock& loc, const OutputControl& ctrl,
                    const NodeRecord& node, const ModOp& op) {
    if (update_previous(loc, node) && ctl(ctrl, OC::STORE_LENGTHS) && !ctl(ctrl, OC::OWN_LENGTHS)) {
        // The previous section's block lies outside the window, so this read and write go straight
        // to the unit and do not wait for flush().
        ResultRecord prev = records.read(ob_prev_first(loc) + 1);
        put_lengths(prev, op.ss);
        records.write(ob_prev_first(loc) + 1, prev);
    }
    ResultRecord r = record_1(op);
    if (ctl(ctrl, OC::STORE_LENGTHS) && ctl(ctrl, OC::OWN_LENGTHS)) {
        put_lengths(r, op.ss);
    } else if (ctl(ctrl, OC::KEEP_LENGTHS)) {
        // The stored lengths must be fetched before the write below replaces record 1. They are
        // copied as raw bits, so a no-value marker or any other pattern survives unchanged.
        const ResultRecord own = records.read(ob_first(loc) + 1);
        for (int k = 9; k <= 12; ++k) r.bits(k, own.get_bits(k));
    } else {
        r.unset(9, 12);
    }
    records.write(ob_first(loc) + 1, r);
}

// Whether record 1 is made from the lengths its block already holds (write_record_1).
bool record_1_keeps_own(const OutputControl& ctrl) {
    // Mirrors the branches of write_record_1, where the step's own lengths win over kept ones:
    // with all three switches set nothing is read back and the answer is false. The two must be
    // changed together.
    return !(ctl(ctrl, OC::STORE_LENGTHS) && ctl(ctrl, OC::OWN_LENGTHS)) &&
           ctl(ctrl, OC::KEEP_LENGTHS);
}

// The updates of records 2, 6 and 7 that every pass makes.
void common_updates(ResultWindow& records, std::int64_t F, const OutputControl& ctrl,
                    const JobControl& job, const NodeRecord& node, const MiscOutput& d) {
    // The first read normally brings the whole block into memory in one transfer, so the later
    // reads here and in the caller cost no further access to the file.
    ResultRecord r2 = records.read(F + 2);
    r2.r4(5, flow_reported(job, node));
    records.write(F + 2, r2);
    if (ctl(ctrl, OC::TOP_WIDTHS_ONLY)) {
        ResultRecord r6 = records.read(F + 6);
        r6.r4(8, d.R(MISC::TW));
        for (int k = 1; k <= 4; ++k) r6.r4(8 + k, d.R(MISC::TW2 + k - 1));
        records.write(F + 6, r6);
    }
    // In a pass that is not held and sets neither STEP_HERE nor FRESH_STEP_RECORDS, this is the
    // only update the node's record 7 gets.
    ResultRecord r7 = records.read(F + 7);
    specific_forces(r7, d);
    records.write(F + 7, r7);
}

void fill_cross_section(ResultWindow& records, int profile, OutputBlock& loc, OutputControl& ctrl,
                        JobControl& job, NodeRecord& node, RegimeRecords& regime, ModOp& op) {
    const MiscOutput& d = op.misc;
    const std::int64_t F = ob_first(loc);
    const WsProfRecord* reg = regime_record(regime, loc.lead(OB::SECTION));

    // The special cases are tested from the narrowest on and each returns, so when several
    // switches are set the first one tested decides.
    if (ctl(ctrl, OC::FIRST_RECORD_ONLY)) {
        records.write(F, record_0(profile, node, d));
        return;
    }
    if (ctl(ctrl, OC::LENGTHS_ONLY)) {
        ResultRecord r1 = records.read(F + 1);
        put_lengths(r1, op.ss);
        records.write(F + 1, r1);
        return;
    }

    // A surface above 3.0e38 counts as no answer; the marker UNSET, about 3.4e38, passes this
    // test. Record 0 then carries just the type and station, with zero flag words, and record 2 is
    // left as it was unless SURFACE_ONLY is set.
    if (ctl(ctrl, OC::SURFACE_ONLY) || op.res->S.WSEL > 3.0e38) {
        ResultRecord r0;
        r0.i4(1, node.type);
        r0.text(2, node.station.view());
        records.write(F, r0);
        if (ctl(ctrl, OC::SURFACE_ONLY)) {
            ResultRecord r2;
            r2.r4(1, op.res->S.WSEL);
            r2.r4(2, op.res->S.EG);
            records.write(F + 2, r2);
        }
        write_record_1(records, loc, ctrl, node, op);
        return;
    }

    // Where the whole block is written afresh below (a plain pass whose records 7, 8 and 1 take
    // nothing of what the block held), the updates common to every pass would be overwritten:
    // the block is then never read, and its records go out in one transfer without the file's
    // copy being fetched first.
    const bool fresh_block = !ctl(ctrl, OC::PARTIAL) && !ob(loc, OB::HOLD) &&
                             (ctl(ctrl, OC::STEP_HERE) || ctl(ctrl, OC::FRESH_STEP_RECORDS)) &&
                             !record_1_keeps_own(ctrl);
    // Must come before the return for PARTIAL, because these updates are all that a partial pass
    // writes.
    if (!fresh_block) common_updates(records, F, ctrl, job, node, d);
    if (ctl(ctrl, OC::PARTIAL)) return;

    // The step between this node and the previous section belongs to the upstream one of the
    // two: in a supercritical pass (or under a held answer) that is the previous section.
    if (update_previous(loc, node) && (ob(loc, OB::HOLD) || ctl(ctrl, OC::STEP_PREVIOUS))) {
        // Read, changed and rewritten, so that the forces and volumes already stored in the
        // previous section's record 7 stay.
        ResultRecord p7 = records.read(ob_prev_first(loc) + 7);
        p7.r4(7, d.R(MISC::K_RATIO));
        records.write(ob_prev_first(loc) + 7, p7);
        ResultRecord p8 = records.read(ob_prev_first(loc) + 8);
        step_changes(p8, d);
        records.write(ob_prev_first(loc) + 8, p8);
    }

    if (!ob(loc, OB::HOLD)) {
        if (ctl(ctrl, OC::STEP_HERE)) {
            records.write(F + 7, record_7(d, true));
            ResultRecord r8;
            record_8_values(r8, op);
            step_changes(r8, d);
            records.write(F + 8, r8);
        } else if (!ctl(ctrl, OC::FRESH_STEP_RECORDS)) {
            // No step is reported for this node in this pass, so values 13 and 14 keep what an
            // earlier pass stored.
            ResultRecord r8 = records.read(F + 8);
            record_8_values(r8, op);
            records.write(F + 8, r8);
        }
        // Not an alternative to STEP_HERE: with both switches set, these versions replace the ones
        // just put in the window, and the ratio and step changes end as no-value.
        if (ctl(ctrl, OC::FRESH_STEP_RECORDS)) {
            records.write(F + 7, record_7(d, false));
            ResultRecord r8;
            record_8_values(r8, op);
            r8.unset(13, 14);
            records.write(F + 8, r8);
        }
        records.write(F, record_0(profile, node, d));
        write_record_1(records, loc, ctrl, node, op);
        records.write(F + 2, record_2(job, node, op));
        records.write(F + 3, record_3(op));
        records.write(F + 4, record_4(op));
        records.write(F + 5, record_5(op));
        records.write(F + 6, record_6(op, reg));
        records.write(F + 9, record_9(op));
        records.write(F + 10, record_10(op, reg));
        records.write(F + 11, record_11(op));
        return;
    }

    // The node's subcritical answer stands: only the supercritical extras are added.
    records.write(F, record_0(profile, node, d));
    ResultRecord h7 = records.read(F + 7);
    h7.r4(9, d.R(MISC::SF_OTHER));
    h7.r4(10, d.R(MISC::WS_OTHER));
    records.write(F + 7, h7);
    // An unknown critical depth must not wipe out the answer that record 4 already holds.
    if (bool(op.crit.KNOWN)) {
        ResultRecord h4 = records.read(F + 4);
        critical_values(h4, op.crit);
        records.write(F + 4, h4);
    }
}

// Records 0-11 of a cross section's block.
constexpr int SECTION_RECORDS = 12;

void write_cross_section(int unit, int profile, OutputBlock& loc, OutputControl& ctrl,
                         JobControl& job, NodeRecord& node, RegimeRecords& regime, ModOp& op) {
    // With a first record of 200 the window covers 200 to 211; a previous section at 188 has its
    // record 7 at 195, which passes straight through.
    ResultWindow records(unit, ob_first(loc), SECTION_RECORDS);
    fill_cross_section(records, profile, loc, ctrl, job, node, regime, op);
    // The window does not flush itself when it goes out of scope, so without this call the block's
    // records would be lost.
    records.flush();
}

} // namespace

void OP_WRITE(int unit, int profile, OutputBlock& loc, OutputKind& kind, OutputControl& ctrl,
              JobControl& job, NodeRecord& node, RegimeRecords& regime, ModOp& op) {
    const std::int64_t F = ob_first(loc);
    const MiscOutput& d = op.misc;
    // The order of the tests matters, as a switch can override a kind: NO_RECORDS sends everything
    // except a multiple opening to the culvert writer, and FLOW_DISTRIBUTION is taken before
    // storage areas, pumps and cross sections.
    if (kind_is(kind, OKIND::MULTIPLE_OPENING)) {
        OP_W_IB(unit, profile, F, node, d, op.ib);
    } else if (kind_is(kind, OKIND::CULVERT) || ctl(ctrl, OC::NO_RECORDS)) {
        OP_W_CLV(unit, profile, F, node, d, ctrl, op.clv, op.grp, op.weir);
    } else if (kind_is(kind, OKIND::BRIDGE)) {
        OP_W_BR(unit, profile, F, node, d, op.br, op.weir);
    } else if (kind_is(kind, OKIND::INLINE)) {
        OP_W_WI(unit, profile, F, node, d, op.wi, op.weir);
    } else if (kind_is(kind, OKIND::LATERAL)) {
        OP_W_WL(unit, profile, F, node, d, op.wl);
    } else if (ctl(ctrl, OC::FLOW_DISTRIBUTION)) {
        // Writes from F onwards, so the caller must have pointed the location at the
        // flow-distribution records and not at the node's record 0.
        OP_W_Q_D(unit, F, *op.res);
    } else if (kind_is(kind, OKIND::STORAGE)) {
        OP_W_STO(unit, profile, F, node, d, op.sto);
    } else if (kind_is(kind, OKIND::PUMP)) {
        OP_W_PUMP(unit, profile, F, node, d, op.pump);
    } else {
        // Only cross sections are packed for HDF here, in addition to their records in the results
        // file.
        if (hdf_output_on())
            OP_W_XS_HDF_PACK(ctrl, node, job, *op.res, op.ss, op.crit, d, STEADY_ROWS.sections,
                             STEADY_ROWS.segments, MOD_HDF_OUTPUT.seg_start,
                             MOD_HDF_OUTPUT.seg_end);
        write_cross_section(unit, profile, loc, ctrl, job, node, regime, op);
    }
}

void OP_W_Q_D(int unit, std::int64_t first, const XS_RESULT& res) {
    for (int g = 1; g <= QD_GROUPS; ++g) {
        // Group 1 holds the 46 slice boundaries, the others one value per slice.
        const int count = g == 1 ? QD_SLICES_WRITTEN + 1 : QD_SLICES_WRITTEN;
        auto value = [&](int i) -> Real {
            switch (g) {
            case 1:
                return res.QD_STA(i);
            case 2:
                return res.QD_FRACTION(i);
            case 3:
                return res.QD_A(i);
            case 4:
                return res.QD_WP(i);
            case 5:
                return res.QD_Q(i);
            case 6:
                return res.QD_DEPTH(i);
            default:
                return res.QD_V(i);
            }
        };
        for (int k = 0; k < 3; ++k) {
            ResultRecord r;
            for (int v = 1; v <= RESULTS_VALUES; ++v) {
                // Numbers the values through the group's three records: k = 2 covers 33 to 48.
                // Group 1 stops after i = 46, at v = 14, and the others after 45, at v = 13; the
                // values left over stay zero bytes.
                const int i = RESULTS_VALUES * k + v;
                if (i > count) break;
                r.r4(v, value(i));
            }
            // Each group takes three records, so the second record of group 4 is first + 10.
            results_write(unit, first + 3 * (g - 1) + k, r);
        }
    }
}
