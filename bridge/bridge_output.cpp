/*
 * Writes a computed bridge answer to the results, first the bridge node's own record and then
 * those of its sections. B_OUTPUT sends a node with fewer than two openings to B_SIN_OP and the
 * others to B_MUL_OP. Both evaluate the sections at their final water surfaces, load the summary
 * that fits the method into entry 0, set the record location and call OP_STAND. The control words,
 * step record and scratch results are shared through the MOD_BRIDGE_OUT store, so a switch set for
 * one section has to be put back before the next.
 */
#include "bridge/bridge_output.hpp"

#include "profile/encroachment.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "results/output_path.hpp"
#include "results/output_records.hpp"
#include "results/reach_volumes.hpp"
#include "results/results_file.hpp"
#include "results/section_writers.hpp"
#include "results/steady_rows.hpp"
#include "runtime/format_io.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/slice_breaks.hpp"

#include <algorithm>
#include <vector>

rt::LazyModuleStore<MOD_BRIDGE_OUT::Store> MOD_BRIDGE_OUT::store;

namespace {

// Flow-distribution records of a single-opening bridge's faces, relative to each face's first
// record; a section's own, relative to its block.
constexpr int FACE_FD_UPSTREAM = 24;
// Counted from the start of the node's block, the upstream face's distribution begins at 4 + 24 =
// 28 and the downstream face's at 16 + 33 = 49.
constexpr int FACE_FD_DOWNSTREAM = 33;
// Records of the faces within the bridge node's block.
constexpr int UPSTREAM_FACE = 4;
constexpr int DOWNSTREAM_FACE = 16;
// The downstream face's flow-distribution records of one opening of a multiple-opening node,
// relative to the face's block.
constexpr int MULTIPLE_DOWNSTREAM_FD = 45;

// Both faces, sections 2 and 3, belong to the bridge node in the middle, so a change made to the
// node for one face is seen by the other.
NodeRecord& node_of_section(BridgeOutputRecords& r, int s) {
    return r.nodes(s == 1 ? 1 : (s == 4 ? 3 : 2));
}

// Returns null for a section without a place in the regime records; callers must test for it.
WsProfRecord* regime_of_section(BridgeOutputRecords& r, int s) {
    const int k = r.comp.profile_index(s);
    if (k < 1 || k > r.regime.size()) return nullptr;
    return &r.regime(k);
}

// The computation record is shared and reset on each call, so no option from an earlier
// evaluation, such as fixed coefficients, carries over. The caller chooses the result record that
// is overwritten.
void evaluate_into(XS_WORK& xs, XS_RESULT& res, Real ws, Real q, int mode, bool distribution) {
    XS_COMP& c = MOD_BRIDGE_OUT::store().comp;
    U_XS_C(c);
    c.MODE = mode;
    c.FLOW_DISTRIBUTION = distribution;
    HYDPAR(ws, q, xs, c, res);
}

// The pass's control words that every section of the bridge starts from.
void standard_words(const JobControl& job, OutputControl& ctrl) {
    // The reset must come first. After it, a subcritical and a supercritical pass set the length
    // and step switches to opposite values, and only a supercritical pass outside a mixed run asks
    // for fresh step records.
    U_OP_C(ctrl);
    const bool sub = subcritical(job);
    set_ctl(ctrl, OC::STORE_LENGTHS);
    set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
    set_ctl(ctrl, OC::OWN_LENGTHS, sub);
    set_ctl(ctrl, OC::KEEP_LENGTHS, !sub);
    set_ctl(ctrl, OC::STEP_HERE, sub);
    set_ctl(ctrl, OC::STEP_PREVIOUS, !sub);
    if (!sub && !mixed_run(job)) set_ctl(ctrl, OC::FRESH_STEP_RECORDS);
}

// The summary's four reach lengths from the bridge lengths, for the answers that have no
// standard-step summary of their own.
void bridge_lengths(BridgeOutputRecords& r, int s, SectionSummary& ss) {
    const BridgeResult& o = r.out;
    const bool sub = subcritical(r.job);
    const Real up = o.R(BR::LENGTH_UPSTREAM), br = o.R(BR::LENGTH_BRIDGE),
               down = o.R(BR::LENGTH_DOWNSTREAM);
    // A subcritical pass assigns a section the reach below it, a supercritical pass the reach
    // above it. With lengths of 50, 30 and 40, sections 1, 2 and 3 get them in that order on the
    // first, and sections 2, 3 and 4 on the second.
    Real len = up;
    if (s == 2) len = sub ? br : up;
    if (s == 3) len = sub ? down : br;
    if (s == 4) len = down;
    ss.len_weighted = len;
    ss.len.fill(len);
    // On a subcritical pass the reach below section 4 lies outside the bridge, so the lengths come
    // from the downstream node, with its second entry as the weighted one.
    if (s == 4 && sub) {
        const NodeRecord& n3 = r.nodes(3);
        ss.len = n3.reach_len;
        ss.len_weighted = n3.reach_len(2);
    }
}

// The result record's encroachment values from the section work record in force.
void encroachment_output(const XS_WORK& xs, XS_RESULT& res) {
    res.ENCR_METHOD = xs.METHOD;
    // Without an encroachment in effect only the method is recorded, and the stations and
    // distances stay as they were.
    if (!xs.BLOCK.IN_EFFECT) return;
    res.ENCR_STA_IN_EFFECT = true;
    res.ENCR_STA(1) = xs.BLOCK.STA_L;
    res.ENCR_STA(2) = xs.BLOCK.STA_R;
    for (int k = 1; k <= 2; ++k)
        if (within_markers(xs.ENCR_R(k))) res.ENCR_INPUT(k) = xs.ENCR_R(k);
    // Distances are measured outward from the middle of the channel. Banks at 400 and 560 put it
    // at 480, so limits at 300 and 700 are 180 and 220 away.
    const Real centre = (xs.LEFT_BANK + xs.RIGHT_BANK) / 2;
    res.ENCR_DIST(1) = centre - xs.BLOCK.STA_L;
    res.ENCR_DIST(2) = xs.BLOCK.STA_R - centre;
}

} // namespace

void B_HDF_PACK(const OutputControl& ctrl, const NodeRecord& node, const BridgeData& data, int s,
                const XS_RESULT& res, const CritResult& crit) {
    if (!hdf_output_on()) return;
    // The faces have section numbers of their own in the bridge data, while the outer sections use
    // their node's slot.
    const int row = (s == 2 || s == 3) ? data.face_section_number(s - 1) : node.xs_slot;
    Mat2<R4>& rows = STEADY_ROWS.sections;
    // A section without a column, or a table with too few rows, is passed over silently; the span
    // below relies on this test.
    if (row < 1 || row > rows.extent2() || rows.extent1() < HDF_SECTION_ROW) return;
    OP_HDF_PACK_REAL(ctrl, res, crit, MOD_OP.misc, Span1<R4>(rows.column(row), rows.extent1()));
}

// Rebuilds a face's state for pressure flow with weir flow, since no single evaluation describes
// both. The areas come from the energy level at section 2, the flows from the opening plus the
// weir's parts, and the velocities from the two together. Without a positive weir flow the face is
// left as evaluated.
void B_OP_PRS(BridgeOutputRecords& r, int s, SectionSummary& entry0) {
    BridgeResult& o = r.out;
    const WeirResult& w = r.wres;
    if (!(w.R(WR::Q) > 0 && below_unset(w.R(WR::Q)))) return;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    XS_WORK& face = r.xs(s);
    XS_RESULT& res = r.res(s);
    const Real q = o.R(BR::TOTAL_Q);
    const Real q4 = opening_q(o, BM::PRESSURE);
    evaluate_into(face, res, final_ws(o, s), q, EVAL::WHOLE, false);
    XS_HYD_STATE copy = res.S;
    // The energy of section 2 is used for both faces, whichever one is being rebuilt.
    evaluate_into(face, st.scratch, final_eg(o, 2), q4, EVAL::WHOLE, false);
    Real total = 0;
    for (int p = 2; p <= 4; ++p) {
        copy.A(p) = st.scratch.S.A(p);
        if (within_markers(copy.A(p))) total += copy.A(p);
    }
    copy.A(1) = total;
    evaluate_into(face, st.scratch, final_ws(o, s), q4, EVAL::OPENING, false);
    for (int p = 2; p <= 4; ++p) {
        // Parts 2, 3 and 4 of the section correspond to three successive weir entries starting at
        // Q_PART.
        Real qo = st.scratch.S.Q(p), qw = w.R(WR::Q_PART + p - 2);
        // The negated test turns both an unset flow and one that is not a number into zero, so the
        // sum below stays usable.
        if (!(qo < UNSET_LIMIT)) qo = 0;
        if (!(qw < UNSET_LIMIT)) qw = 0;
        if ((qo > 0 || qw > 0) && within_markers(copy.A(p)) && copy.A(p) > 0) {
            copy.Q(p) = qo + qw;
            copy.V(p) = (qo + qw) / copy.A(p);
        } else {
            copy.Q(p) = copy.V(p) = UNSET;
        }
    }
    copy.V(1) = copy.A(1) > 0 ? copy.Q(1) / copy.A(1) : UNSET;
    // The state is pieced together from several evaluations, so the conveyance, roughness and
    // friction slope of any one of them would not fit it.
    copy.K.fill(UNSET);
    copy.N.fill(UNSET);
    res.S = copy;
    res.N_COMP.fill(UNSET);
    res.COND_VALUE = UNSET;
    entry0.friction_slope = UNSET;
}

// Finds the state of the weir flow alone on the second section records of the two faces. It works
// only on the flow B_D_END recomputed, and takes as weir flow what the opening leaves of the
// total.
void B_OP_WEIR(BridgeOutputRecords& r) {
    BridgeResult& o = r.out;
    if (!out_flag(o, BR::WEIR_RECOMPUTED)) return;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    const int fm = o.method;
    if (fm < 1 || fm > BM::COUNT) return;
    const Real qw = o.R(BR::TOTAL_Q) - opening_q(o, fm);
    if (!(qw > 0)) return;
    // Working on a copy keeps the caller's critical-depth options out of reach of the calls below.
    CritOptions opt = r.crit_opt;
    U_CRIT_O(st.crit);
    MSG_FLAGS f;
    F_RESET(f);
    CRITWS(r.job, qw, opt, r.second(3), st.crit, r.res(3), f);
    // The section is first evaluated at the energy level, and that state serves as the reference
    // from which WSAFIB looks for the water surface belonging to the energy.
    auto water_surface = [&](int face, Real eg) {
        evaluate_into(r.second(face), r.res(face), eg, qw, EVAL::WHOLE, false);
        st.ref = r.res(face).S;
        WSAFIB(r.job, subcritical(r.job), qw, eg, r.second(face), st.ref, opt, false, 0, st.multi,
               r.res(face), st.cur, st.crit, f);
    };
    // If the critical energy is not below the energy at section 4, no search is made and face 3
    // keeps the critical-depth result.
    if (within_markers(final_eg(o, 4)) && st.crit.EG < final_eg(o, 4))
        water_surface(3, final_eg(o, 4));
    if (within_markers(final_eg(o, 1))) {
        // The critical values held so far belong to face 3 and must not be used for face 2.
        U_CRIT_O(st.crit);
        water_surface(2, final_eg(o, 1));
    }
}

void B_OP_SS_OVER_ROAD(BridgeOutputRecords& r) {
    BridgeResult& o = r.out;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    const Real q = o.R(BR::TOTAL_Q);
    for (int f = 2; f <= 3; ++f) {
        const Real ws = final_ws(o, f);
        // A face whose water does not rise above the lowest ground of the second record has no
        // flow over the road to split off.
        if (!within_markers(ws) || !(ws > face_invert(r.second(f)))) continue;
        evaluate_into(r.second(f), st.scratch, ws, q, EVAL::WHOLE, false);
        Real kr = st.scratch.FAILED ? Real(0) : st.scratch.S.K(1);
        evaluate_into(r.xs(f), st.scratch, ws, q, EVAL::OPENING, false);
        Real ko = st.scratch.FAILED ? Real(0) : st.scratch.S.K(1);
        if (!within_markers(kr)) kr = 0;
        if (!within_markers(ko)) ko = 0;
        if (!(kr + ko > 0)) continue;
        // The flow is shared by conveyance: with 10000 in all, 30000 in the opening and 10000 over
        // the road, the opening gets 7500 and the road 2500. A failed evaluation counts as zero
        // conveyance.
        const Real qo = q * ko / (kr + ko), qr = q * kr / (kr + ko);
        evaluate_into(r.xs(f), r.res(f), ws, qo, EVAL::OPENING, false);
        evaluate_into(r.second(f), r.res(f), ws, qr, EVAL::WHOLE, false);
    }
}

void B_OP(BridgeOutputRecords& r) {
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    U_OP_C(st.ctrl);
    U_OP_IB(st.kind);
    U_XS_C(st.comp);
    B_OP_WEIR(r);
    B_OP_SS_OVER_ROAD(r);
}

// Writes the approach sections of the contracted opening method. They have records of their own
// and are written in addition to the bridge's sections.
void B_S_OP_C(BridgeOutputRecords& r) {
    JobControl& job = r.job;
    BridgeResult& o = r.out;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    OutputControl& ctrl = st.ctrl;
    U_OP_C(ctrl);
    U_OP_IB(st.kind);
    U_XS_C(st.comp);
    set_ctl(ctrl, OC::OWN_LENGTHS);
    set_ctl(ctrl, OC::STORE_LENGTHS);
    set_ctl(ctrl, OC::STEP_HERE);
    // If the contracted answer was taken, g = 2 selects the final approach surfaces and summaries
    // 19 and 20; otherwise g = 1 selects the starting ones and summaries 17 and 18.
    const int g = o.method == BM::CONTRACTED ? 2 : 1;
    // Approach section 2 takes part only with kd_factors, and is then written before section 1.
    std::vector<int> order{1};
    if (r.data.co.kd_factors) order = {2, 1};
    SectionSummary& entry0 = summary(o, 0);
    for (int k : order) {
        NodeRecord& node = r.approach_nodes(k);
        XS_WORK& xs = r.approach_xs(k);
        XS_RESULT& res = st.approach_res(k);
        const Real ws = o.R((g == 2 ? BR::APPROACH_FINAL : BR::APPROACH_START) + k - 1);
        set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
        entry0 = summary(o, 14 + 2 * g + k);
        if (k == 1) entry0.len = node.reach_len;
        evaluate_into(xs, res, ws, node.flow, EVAL::WHOLE, bool(xs.QD_REQUESTED));
        if (xs.BLOCK.IN_EFFECT) {
            XS_COMP comp;
            U_XS_C(comp);
            XS_HYD_STATE prev = res.S, cur = res.S;
            ENCROACH(job, node, ENCR_AFTER_STEP, r.comp.approach_step(k), xs, comp, prev,
                     r.crit_opt, entry0, res, cur, r.approach_crit(k), st.step, st.multi, r.regime,
                     r.flags);
        }
        unpack_flags(r.flags, o.approach_flags(k, g == 2 ? 3 : 2));
        r.flags.warning(29) = bool(xs.BANKS_MOVED) ? FLAG_ON : FLAG_OFF;
        r.loc.lead(OB::SECTION) = xs.XS_NUMBER;
        locate_node(r.loc, job, node);
        res.QD_PRESENT = xs.QD_REQUESTED;
        if (WsProfRecord* reg = regime_of(r.regime, node.xs_slot)) {
            // The first profile's values are kept apart, and later profiles must not overwrite
            // them.
            if (job.i(JC::CURRENT_PROFILE) == 1) {
                reg->r(WSP::FIRST_WS) = res.S.WSEL;
                reg->r(WSP::FIRST_EG) = res.S.EG;
            }
            reg->r(WSP::CONTROL_WS) = reg->r(WSP::SUB_WS) = res.S.WSEL;
            reg->r(WSP::SUB_SF) = res.SPEC_FORCE(1);
        }
        st.step.FINAL = ws;
        OP_STAND(r.loc, st.kind, ctrl, job, node, xs, res, entry0, r.approach_crit(k), r.regime,
                 st.step, st.multi, r.flags);
        if (res.QD_PRESENT) {
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
            // The distribution goes behind the section's own records. It is a second call for the
            // same section, so the flags are cleared before it.
            set_ob_first(r.loc, ob_first(r.loc) + XS_RECORDS);
            F_RESET(r.flags);
            OP_STAND(r.loc, st.kind, ctrl, job, node, xs, res, entry0, r.approach_crit(k), r.regime,
                     st.step, st.multi, r.flags);
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
        }
    }
}

// Writes the sections of a single-opening bridge in the direction of the pass, then the weir and
// road states, the approach sections and the faces' reach lengths. The steps inside the loop build
// on each other: evaluate, correct the state, set the location, update the regime record, write.
void B_SIN_OP(BridgeOutputRecords& r) {
    JobControl& job = r.job;
    BridgeResult& o = r.out;
    BridgeComp& c = r.comp;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    OutputControl& ctrl = st.ctrl;
    OutputKind& kind = st.kind;
    debug_enter(job, 3, "B_SIN_OP", "BRIDGE OUTPUT");
    U_OP_IB(kind);
    U_XS_C(st.comp);
    const bool sub = subcritical(job), mixed = mixed_run(job);
    const Real Q = c.total_flow;
    const int fm = o.method;
    // Standard step with weir flow is the one answer whose faces are evaluated on the opening
    // alone, and they then carry only the opening flow.
    const int face_mode = fm == BM::SS_WEIR ? EVAL::OPENING : EVAL::WHOLE;
    const int profile = job.i(JC::CURRENT_PROFILE);

    // 3. The order of the sections, with the section that must be written first.
    std::vector<int> order = sub ? std::vector<int>{3, 2, 1} : std::vector<int>{2, 3, 4};
    int extra = 0;
    // The section where the pass began is normally left out. It is written again only if the
    // bridge changed it, and then first: section 4 for a contracted answer or a tail below
    // critical, section 1 when the flow there is above critical.
    if (sub && (fm == BM::CONTRACTED || out_flag(o, BR::TAIL_BELOW_CRITICAL))) extra = 4;
    if (!sub && out_flag(o, BR::UPSTREAM_ABOVE_CRITICAL)) extra = 1;
    if (extra) order.insert(order.begin(), extra);

    // 4.
    SectionSummary& entry0 = summary(o, 0);
    U_SS_O(entry0);
    for (int s : order) {
        standard_words(job, ctrl);
        XS_WORK& xs = r.xs(s);
        XS_RESULT& res = r.res(s);
        NodeRecord& node = node_of_section(r, s);
        const bool face = s == 2 || s == 3;
        if (s == extra) {
            r.loc.sw(OB::REREAD) = true;
            if (s == 4 && out_flag(o, BR::TAIL_BELOW_CRITICAL)) {
                // With the tail below critical, section 4 was not reached by a subcritical step,
                // so its length and step switches follow the supercritical pattern.
                set_ctl(ctrl, OC::OWN_LENGTHS, false);
                set_ctl(ctrl, OC::KEEP_LENGTHS);
                set_ctl(ctrl, OC::STEP_PREVIOUS);
                const WsProfRecord* reg = regime_of_section(r, 4);
                if (mixed && reg && regime_flag(*reg, WSP::SUB_CONTROLS))
                    set_ctl(ctrl, OC::PARTIAL);
            }
            if (s == 1 && mixed) {
                const WsProfRecord* reg = regime_of_section(r, 1);
                if (reg && regime_flag(*reg, WSP::SUB_CONTROLS)) r.loc.sw(OB::HOLD) = true;
            }
        }

        // a-d.
        unpack_flags(r.flags, o.final_flags(s));
        // The energy method may have moved the encroachment limits. They are put back before the
        // evaluation so that the properties match the answer, and either side may be set without
        // the other.
        if (fm == BM::ENERGY) {
            const Real l = section_encroachment(o, s, 1), rr = section_encroachment(o, s, 2);
            if (within_markers(l) || within_markers(rr)) xs.BLOCK.IN_EFFECT = true;
            if (within_markers(l)) {
                xs.BLOCK.STA_L = l;
                xs.BLOCK.LEFT_SET = true;
            }
            if (within_markers(rr)) {
                xs.BLOCK.STA_R = rr;
                xs.BLOCK.RIGHT_SET = true;
            }
        }
        int mode = EVAL::WHOLE;
        bool distribution = bool(xs.QD_REQUESTED);
        if (face) {
            mode = face_mode;
            // The faces' flow distribution needs an evaluation of its own, made after the
            // section's records are written.
            distribution = false;
            if (mode == EVAL::OPENING) r.flags.note(60) = FLAG_ON;
        }

        // e, f.
        set_ctl(ctrl, OC::SURFACE_ONLY, false);
        st.step.FINAL = final_ws(o, s);
        Real qs = Q;
        // Each method keeps its summaries in a block of four. For section 3 that is entry 3 for
        // energy, 7 for standard step with weir flow and 15 for the contracted opening. The others
        // have none and get the plain bridge lengths.
        if (fm == BM::SS_WEIR) {
            entry0 = summary(o, 4 + s);
            if (face) qs = c.opening_flow;
        } else if (fm == BM::ENERGY) {
            entry0 = summary(o, s);
        } else if (fm == BM::CONTRACTED) {
            entry0 = summary(o, 12 + s);
        } else {
            bridge_lengths(r, s, entry0);
        }

        // g. The node's extra loss is noted at the upstream section.
        if (s == 1) {
            switch (r.data.extra_loss_option) {
            case 1:
                r.flags.note(35) = FLAG_ON;
                break;
            case 2:
                r.flags.note(39) = FLAG_ON;
                break;
            case 3:
                if (!job.l(JC::REVERSE_FLOW)) r.flags.note(40) = FLAG_ON;
                break;
            case 4:
                r.flags.note(41) = FLAG_ON;
                break;
            default:
                break;
            }
        }

        // h. The contracted opening's coefficient enters downstream of the contraction.
        if (within_markers(final_ws(o, s))) {
            XS_COMP& pc = st.comp;
            U_XS_C(pc);
            pc.MODE = mode;
            pc.FLOW_DISTRIBUTION = distribution;
            const Real cd = o.R(BR::CONTRACTED_CD);
            if (fm == BM::CONTRACTED && (s == 3 || s == 4) && cd > 0 && within_markers(cd)) {
                pc.USE_FIXED_COEF = true;
                // A coefficient of 0.8 gives an alpha of 1 / 0.64 = 1.5625 and a beta of 1.25; the
                // test above keeps zero and unset values out of the divisions.
                pc.FIXED_ALPHA = 1 / (cd * cd);
                pc.FIXED_BETA = 1 / cd;
            }
            HYDPAR(final_ws(o, s), qs, xs, pc, res);
        }
        if (face && fm == BM::PRESSURE) B_OP_PRS(r, s, entry0);
        // This must follow B_OP_PRS, which replaces the whole state; the method's energy then
        // stands over the evaluated one.
        if (within_markers(final_eg(o, s))) res.S.EG = final_eg(o, s);

        // i, j.
        encroachment_output(xs, res);
        r.flags.warning(29) = bool(xs.BANKS_MOVED) ? FLAG_ON : FLAG_OFF;

        // k. Where the section's records go.
        r.loc.lead(OB::SECTION) = xs.XS_NUMBER;
        const NodeRecord& bridge = r.nodes(2);
        // The faces share the bridge node's block. If that starts at record 1000, face 2 is at
        // 1004 and face 3 at 1016; the record before face 3 is then 1004, and the one before
        // section 4 is 1016.
        std::int64_t first = RESULTS_FIRST_RECORD(job, node.result_offset);
        if (s == 2) first += UPSTREAM_FACE;
        if (s == 3) first += DOWNSTREAM_FACE;
        std::int64_t prev = 0;
        if (s == 1) prev = RESULTS_FIRST_RECORD(job, bridge.prev_result_offset);
        if (s == 2) prev = RESULTS_FIRST_RECORD(job, r.nodes(1).result_offset);
        if (s == 3) prev = RESULTS_FIRST_RECORD(job, bridge.result_offset) + UPSTREAM_FACE;
        if (s == 4) prev = RESULTS_FIRST_RECORD(job, bridge.result_offset) + DOWNSTREAM_FACE;
        set_ob_first(r.loc, first);
        set_ob_prev_first(r.loc, prev);
        // The very first block in the results has no predecessor to update.
        r.loc.sw(OB::NO_PREV_UPDATE) = s == 1 && r.nodes(1).result_offset == 1;

        // l, m.
        res.OBS_WS = xs.OBS_WS;
        res.OBS_REF = xs.OBS_REF;
        res.QD_PRESENT = distribution && bool(xs.QD_REQUESTED);
        if (WsProfRecord* reg = regime_of_section(r, s)) {
            if (profile == 1) {
                reg->r(WSP::FIRST_WS) = res.S.WSEL;
                reg->r(WSP::FIRST_EG) = res.S.EG;
            }
            reg->r(WSP::CONTROL_WS) = res.S.WSEL;
            const Real sf = res.SPEC_FORCE(1);
            // A force of practically zero or an unset one must not replace a stored value that
            // mixed runs compare against.
            if (sf > Real(0.01) && below_unset(sf)) {
                if (!sub && !mixed) {
                    reg->r(WSP::SUPER_WS) = res.S.WSEL;
                    reg->r(WSP::SUPER_SF) = sf;
                } else if (sub && !(out_flag(o, BR::TAIL_BELOW_CRITICAL) && s == 4)) {
                    // Section 4 is left out when its tail is below critical, because its surface
                    // is then no subcritical answer.
                    reg->r(WSP::SUB_WS) = res.S.WSEL;
                    reg->r(WSP::SUB_SF) = sf;
                }
            }
        }
        if (face) r.flags.warning(7) = FLAG_OFF;

        // o-q.
        CritResult& crit = r.crit(s);
        OP_STAND(r.loc, kind, ctrl, job, node, xs, res, entry0, crit, r.regime, st.step, st.multi,
                 r.flags);
        B_HDF_PACK(ctrl, node, r.data, s, res, crit);
        set_ctl(ctrl, OC::STORE_LENGTHS);
        set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);

        // r. Flow-distribution records.
        if (face && bool(xs.QD_REQUESTED)) {
            Real ws = res.S.WSEL;
            Real qd = fm >= 1 && fm <= BM::COUNT ? opening_q(o, fm) : Q;
            int fd_mode = EVAL::WHOLE;
            // With the energy method and water above the deck's low point, the whole face shares
            // the total flow. Otherwise only the opening counts, and its level is capped at the
            // low chord: a surface of 106 under a chord of 104 is evaluated at 104.
            if (fm == BM::ENERGY && ws > face_deck_low(xs)) {
                qd = Q;
            } else {
                ws = std::min(ws, face_low_chord_max(xs));
                fd_mode = EVAL::OPENING;
            }
            Q_D_STA(xs.LEFT_BANK, xs.RIGHT_BANK, xs);
            // The scratch record takes this evaluation so that the face's own result stays as it
            // was written.
            evaluate_into(xs, st.scratch, ws, qd, fd_mode, true);
            st.scratch.QD_PRESENT = true;
            set_ob_first(r.loc, first + (s == 2 ? FACE_FD_UPSTREAM : FACE_FD_DOWNSTREAM));
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
            F_RESET(r.flags);
            OP_STAND(r.loc, kind, ctrl, job, node, xs, st.scratch, entry0, crit, r.regime, st.step,
                     st.multi, r.flags);
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
            // Later writes rely on the location pointing at the section's first record again.
            set_ob_first(r.loc, first);
        } else if (!face && res.QD_PRESENT) {
            // An outer section was already evaluated with its distribution, so a copy is enough.
            st.scratch = res;
            set_ob_first(r.loc, first + XS_RECORDS);
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
            F_RESET(r.flags);
            OP_STAND(r.loc, kind, ctrl, job, node, xs, st.scratch, entry0, crit, r.regime, st.step,
                     st.multi, r.flags);
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
            set_ob_first(r.loc, first);
        }

        // s.
        set_ctl(ctrl, OC::PARTIAL, false);
        set_ctl(ctrl, OC::TOP_WIDTHS_ONLY, false);
        r.loc.sw(OB::REREAD) = false;
        r.loc.sw(OB::HOLD) = false;
    }

    // 6, 7.
    B_OP(r);
    if (out_flag(o, BR::CONTRACTED_DONE)) B_S_OP_C(r);

    // 8. The faces' reach lengths: those of the energy method's steps.
    for (int f = 2; f <= 3; ++f) {
        U_OP_C(ctrl);
        set_ctl(ctrl, OC::OWN_LENGTHS);
        set_ctl(ctrl, OC::STORE_LENGTHS);
        // Only the lengths are written, so the face results just changed by B_OP do not replace
        // the stored ones. Summaries 22 and 23 supply the lengths.
        set_ctl(ctrl, OC::LENGTHS_ONLY);
        const std::int64_t first = RESULTS_FIRST_RECORD(job, r.nodes(2).result_offset) +
                                   (f == 2 ? UPSTREAM_FACE : DOWNSTREAM_FACE);
        set_ob_first(r.loc, first);
        entry0 = summary(o, 20 + f);
        OP_STAND(r.loc, kind, ctrl, job, r.nodes(2), r.xs(f), r.res(f), entry0, r.crit(f), r.regime,
                 st.step, st.multi, r.flags);
    }
    debug_exit(job, 3, "B_SIN_OP");
}

// Writes one opening of a multiple-opening node as four ordinary cross sections, from section 4 up
// to section 1, and updates the node's maxima over its openings.
void B_MUL_OP(BridgeOutputRecords& r) {
    JobControl& job = r.job;
    BridgeResult& o = r.out;
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    OutputControl& ctrl = st.ctrl;
    OutputKind& kind = st.kind;
    debug_enter(job, 3, "B_MUL_OP", "BRIDGE OUTPUT");
    U_OP_C(ctrl);
    U_OP_IB(kind);
    U_XS_C(st.comp);
    // The opening's first record E; the caller's location has moved past its bridge records.
    const std::int64_t E = ob_first(r.loc) - UPSTREAM_FACE;
    SectionSummary& entry0 = summary(o, 0);
    // The sections lie 12 records apart. With E = 1000, sections 1 to 4 start at 1004, 1016, 1028
    // and 1040.
    auto block = [&](int s) { return E + 4 + 12 * (s - 1); };

    if (!r.opening) {
        // 2. Nothing was computed for this opening: record 0 of each section, from reset records.
        F_RESET(r.flags);
        U_XS_O(r.res(1));
        U_CRIT_O(r.crit(1));
        // The reset records of section 1 serve for all four sections, so nothing from another
        // opening can appear in this one.
        U_SS_O(entry0);
        st.step.WSEL = st.step.RESIDUAL = st.step.FINAL = UNSET;
        set_ctl(ctrl, OC::FIRST_RECORD_ONLY);
        r.loc.sw(OB::NO_PREV_UPDATE) = true;
        for (int s = 4; s >= 1; --s) {
            NodeRecord& node = node_of_section(r, s);
            node.type = NT::CROSS_SECTION;
            set_ob_first(r.loc, block(s));
            set_ob_prev_first(r.loc, block(s));
            OP_STAND(r.loc, kind, ctrl, job, node, r.xs(1), r.res(1), entry0, r.crit(1), r.regime,
                     st.step, st.multi, r.flags);
        }
        debug_exit(job, 3, "B_MUL_OP");
        return;
    }

    // 3.
    const Real Q = o.R(BR::TOTAL_Q);
    const int fm = o.method;
    const int face_mode = fm == BM::ENERGY ? EVAL::WHOLE : EVAL::OPENING;
    set_ctl(ctrl, OC::OWN_LENGTHS);
    set_ctl(ctrl, OC::STORE_LENGTHS);
    set_ctl(ctrl, OC::STEP_HERE);
    set_ctl(ctrl, OC::NO_DRY_CHANNEL_WARNING);
    set_ctl(ctrl, OC::STEP_PREVIOUS, false);
    set_ctl(ctrl, OC::FIRST_RECORD_ONLY, false);
    // Section 4 is written first and must not touch a previous record; the switch is cleared at
    // the end of its turn.
    r.loc.sw(OB::NO_PREV_UPDATE) = true;
    for (int s = 4; s >= 1; --s) {
        XS_WORK& xs = r.xs(s);
        XS_RESULT& res = r.res(s);
        NodeRecord& node = node_of_section(r, s);
        const bool face = s == 2 || s == 3;
        const std::int64_t F = block(s);
        // a, b.
        st.step.FINAL = final_ws(o, s);
        set_ctl(ctrl, OC::SURFACE_ONLY, false);
        U_SS_O(entry0);
        U_XS_O(res);
        if (fm == BM::SS_WEIR) entry0 = summary(o, 4 + s);
        if (fm == BM::ENERGY) entry0 = summary(o, s);
        // c.
        entry0.len = r.nodes(1).reach_len;
        if (s == 1) {
            entry0.len.fill(o.R(BR::LENGTH_UPSTREAM));
            entry0.len_weighted = o.R(BR::LENGTH_UPSTREAM);
        }
        if (s == 4) entry0.len = r.nodes(3).reach_len;
        // d.
        const Real qs = face && fm >= 1 && fm <= BM::COUNT ? opening_q(o, fm) : Q;
        if (within_markers(final_ws(o, s)))
            evaluate_into(xs, res, final_ws(o, s), qs, face ? face_mode : EVAL::WHOLE,
                          bool(xs.QD_REQUESTED));
        if (within_markers(final_eg(o, s))) res.S.EG = final_eg(o, s);
        // e. The downstream section at critical depth when it cannot carry the answer.
        if (s == 4 && (res.FAILED || r.ib.DS_EG + 1 < res.S.EG)) {
            U_CRIT_O(r.crit(4));
            MSG_FLAGS f;
            F_RESET(f);
            CRITWS(job, qs, r.crit_opt, xs, r.crit(4), st.scratch, f);
            if (res.FAILED || r.ib.DS_EG < r.crit(4).EG) res = st.scratch;
        }
        // f.
        unpack_flags(r.flags, o.final_flags(s));
        final_eg(o, s) = res.S.EG;
        r.flags.warning(29) = bool(xs.BANKS_MOVED) ? FLAG_ON : FLAG_OFF;
        r.loc.lead(OB::SECTION) = xs.XS_NUMBER;
        // g. The maxima over the openings.
        if (s == 2) {
            // The strict comparison keeps the first opening's number when two reach the same
            // surface.
            if (within_markers(res.S.WSEL) && res.S.WSEL > r.ib.MAX_US_WS) {
                r.ib.MAX_US_WS = res.S.WSEL;
                r.ib.MAX_US_OPENING = r.opening_id;
            }
            if (within_markers(res.S.EG)) r.ib.MAX_US_EG = std::max(r.ib.MAX_US_EG, res.S.EG);
        }
        if (s == 3) {
            if (within_markers(res.S.WSEL)) r.ib.MAX_DS_WS = std::max(r.ib.MAX_DS_WS, res.S.WSEL);
            if (within_markers(res.S.EG)) r.ib.MAX_DS_EG = std::max(r.ib.MAX_DS_EG, res.S.EG);
        }
        // h, i.
        node.type = NT::CROSS_SECTION;
        res.QD_PRESENT = xs.QD_REQUESTED;
        res.OBS_WS = xs.OBS_WS;
        res.OBS_REF = xs.OBS_REF;
        if (job.i(JC::CURRENT_PROFILE) == 1 && s <= 3)
            if (WsProfRecord* reg = regime_of_section(r, s)) {
                reg->r(WSP::FIRST_WS) = res.S.WSEL;
                reg->r(WSP::FIRST_EG) = res.S.EG;
            }
        if (face) r.flags.warning(7) = FLAG_OFF;
        // The node's flow is replaced only for the writes. Both faces share one node, so it has to
        // be put back before the next section.
        const Real saved_flow = node.flow;
        node.flow = Q;
        // j.
        set_ob_first(r.loc, F);
        set_ob_prev_first(r.loc, F - XS_RECORDS);
        OP_STAND(r.loc, kind, ctrl, job, node, xs, res, entry0, r.crit(s), r.regime, st.step,
                 st.multi, r.flags);
        // k.
        if (face && res.QD_PRESENT) {
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION);
            F_RESET(r.flags);
            // The downstream distribution is counted from the face's block, here E + 28 + 45 = E +
            // 73, whereas the upstream one is counted from the start of the opening.
            const std::int64_t fd = s == 3 ? F + MULTIPLE_DOWNSTREAM_FD : E + MULTIPLE_UPSTREAM_FD;
            set_ob_first(r.loc, fd);
            OP_STAND(r.loc, kind, ctrl, job, node, xs, res, entry0, r.crit(s), r.regime, st.step,
                     st.multi, r.flags);
            set_ctl(ctrl, OC::FLOW_DISTRIBUTION, false);
            set_ob_first(r.loc, F);
        }
        node.flow = saved_flow;
        // l.
        r.loc.sw(OB::NO_PREV_UPDATE) = false;
    }
    debug_exit(job, 3, "B_MUL_OP");
}

void B_OUTPUT(JobControl& job, Fix1<NodeRecord, 3>& nodes, Fix1<NodeRecord, 2>& approach_nodes,
              bool opening, OutputBlock& loc, int openings, int opening_id, IbResult& ib,
              BridgeData& data, BridgeComp& comp, BridgeResult& out, Fix1<XS_WORK, 5>& xs,
              Fix1<XS_WORK, 5>& second, Fix1<XS_WORK, 2>& approach_xs, Fix1<XS_RESULT, 5>& res,
              WeirResult& wres, CritOptions& crit_opt, Fix1<CritResult, 4>& crit,
              Fix1<CritResult, 2>& approach_crit, RegimeRecords& regime, MSG_FLAGS& flags) {
    // The initialiser is positional, so a change in BridgeOutputRecords must be matched here.
    BridgeOutputRecords r{job,           nodes,       approach_nodes,
                          opening,       loc,         openings,
                          opening_id,    ib,          data,
                          comp,          out,         xs,
                          second,        approach_xs, res,
                          wres,          crit_opt,    crit,
                          approach_crit, regime,      flags};
    MOD_BRIDGE_OUT::Store& st = MOD_BRIDGE_OUT::store();
    if (debug_at(job, 3))
        debug_line(job, 3, rt::format("(/,8X,A,10X,A)", "**** B_OUTPUT ****", "BRIDGE OUTPUT"));
    U_OP_C(st.ctrl);
    U_OP_IB(st.kind);
    // An opening without an answer must not be written with the flags or weir results of an
    // earlier one.
    if (!opening) {
        F_RESET(flags);
        U_WEIR_O(wres);
    }
    st.kind.kind(OKIND::BRIDGE) = true;
    set_ctl(st.ctrl, OC::STORE_LENGTHS);
    nodes(2).type = NT::BRIDGE;
    OP_BR(loc, st.kind, st.ctrl, job, nodes(2), out, wres, regime, flags);
    if (openings < 2) {
        B_SIN_OP(r);
    } else {
        // B_MUL_OP takes the same offset off again to find the opening's first record, so the two
        // must change together.
        set_ob_first(loc, ob_first(loc) + UPSTREAM_FACE);
        B_MUL_OP(r);
    }
    debug_line(job, 3, "**** EXIT B_OUTPUT ****");
}
