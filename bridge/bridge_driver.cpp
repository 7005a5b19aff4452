/*
 * Carries one bridge opening from set-up to the reported water surface and energy. BRIDGE bundles
 * its arguments into one record, and the stages work on that record and on the MOD_BRIDGE store,
 * whose slot(method)(section) table holds the trial water surfaces. On a subcritical pass the
 * driver runs the low-flow methods, B_D_CHCK chooses among them and may ask for pressure and weir
 * flow, and B_D_END settles the method code. A supercritical pass computes in B_D_SUP and is
 * settled by B_D_E_SP. The end processing reads the settled code and surfaces, so it has to come
 * last.
 */
#include "bridge/bridge_driver.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/contracted_opening.hpp"
#include "bridge/deck_weir.hpp"
#include "bridge/energy_method.hpp"
#include "bridge/method_listing.hpp"
#include "bridge/momentum.hpp"
#include "bridge/pressure_flow.hpp"
#include "bridge/yarnell.hpp"
#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "runtime/units.hpp"
#include "xsection/clipping.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"

#include <algorithm>
#include <string>

namespace {

// The weir flow reported with a final answer stays within this share of the recomputed one.
constexpr Real WEIR_REPORT_LOW = Real(0.95);
constexpr Real WEIR_REPORT_HIGH = Real(1.05);

// A (WSEL, EG) pair of the choice; starts below everything.
struct Pair {
    // The negative marker lets std::max take the first real candidate, and a later test against
    // -UNSET_LIMIT shows that no method filled the pair.
    Real ws = -UNSET;
    Real eg = -UNSET;
};

// Comparisons of the choice: a value that is not a number fails every test.
bool ge(Real a, Real b) {
    return a >= b;
}
bool gt(Real a, Real b) {
    return a > b;
}

} // namespace

// A subcritical profile is computed upstream, so it starts at section 4; a supercritical one is
// computed downstream and starts at section 1.
void B_D_BEG(BridgeRecords& b) {
    MOD_BRIDGE::store().start_section = subcritical(b.job) ? 4 : 1;
}

// Rejected answers are overwritten with UNSET in both the slot and the energy, so that later steps
// cannot take them up. Through the steps, a holds the automatic choice and u the selected method
// if its answer survived; selected_method 0 leaves the choice open. G gathers the pair for the
// high-flow test, and M the pair reported as the maxima.
void B_D_CHCK(BridgeRecords& b) {
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    auto& slot = MOD_BRIDGE::store().slot;
    auto WS = [&](int k, int s) -> Real& { return slot(k)(s); };
    auto EG = [&](int k) -> Real& { return method_eg(o, k); };
    const int U = d.selected_method;
    const Real start_eg = c.start_eg;
    const Real top2 = face_low_chord_max(b.xs(2)), top3 = face_low_chord_max(b.xs(3));
    const Real low2 = face_deck_low(b.xs(2)), road2 = face_road_min(b.xs(2));
    Real B = -UNSET;
    int a = 0, u = 0;
    Pair G, M;

    // 1.
    c.low_flow_usable = true;
    // When the lowest road point lies below the highest low chord, the momentum and Yarnell steps
    // keep their answers out of G.
    const bool road_low = road2 < top2;

    // 2. Momentum.
    if (out_flag(o, BR::MOMENTUM_DONE)) {
        if (within_markers(WS(6, 1))) {
            M = {WS(6, 1), EG(6)};
            if (d.momentum_low_flow && !road_low && (U == 6 || U == 0)) G = M;
        }
        // The tests are negated so that a value that is not a number rejects the answer. A face
        // surface must stay strictly below the low chord: with a chord at 20, 19.9 passes and 20
        // fails. The energy may equal the deck's low point.
        if (!(WS(6, 3) < top3) || !(EG(6) <= low2) || !(WS(6, 2) < top2)) {
            c.momentum_invalid = true;
            b.flags.note(8) = FLAG_ON;
        }
        if (c.momentum_invalid) {
            WS(6, 1) = EG(6) = UNSET;
            if (c.momentum_note) b.flags.warning(80) = FLAG_ON;
        } else if (d.momentum_low_flow) {
            B = WS(6, 1);
            a = 6;
            if (U == 6) u = 6;
        }
    }

    // 3. Yarnell.
    if (out_flag(o, BR::YARNELL_DONE)) {
        if (within_markers(WS(2, 1))) {
            // A selected Yarnell answer replaces M outright. Otherwise surface and energy take
            // their maxima separately, so the pair can mix methods: momentum (101.2, 101.5) and
            // Yarnell (101.0, 101.6) give (101.2, 101.6).
            if (U == 2)
                M = {WS(2, 1), EG(2)};
            else
                M = {std::max(M.ws, WS(2, 1)), std::max(M.eg, EG(2))};
            if (!road_low && ge(EG(2), start_eg)) {
                if (U == 2)
                    G = {WS(2, 1), EG(2)};
                else if (U == 0)
                    G = {std::max(G.ws, WS(2, 1)), std::max(G.eg, EG(2))};
            }
        }
        // Both conditions must hold: the upstream surface reaches the low chord of face 2, and the
        // reference force is at least that of the full face 3. A high surface alone does not
        // reject the answer here.
        const bool under_pressure = ge(WS(2, 1), top2) && ge(c.yarnell_sf_ref, c.sf_face3_full);
        if (c.yarnell_invalid || !(EG(2) <= d.pressure_min_elevation) || !(EG(2) > start_eg) ||
            under_pressure) {
            // The message depends on why the answer fell. An energy above the starting one means
            // that it failed as too high for low flow; an energy that did not rise, or is not a
            // number, gets the warning.
            if (gt(EG(2), start_eg))
                b.flags.note(7) = FLAG_ON;
            else
                b.flags.warning(19) = FLAG_ON;
            c.yarnell_invalid = true;
            WS(2, 1) = EG(2) = UNSET;
        } else {
            // The comparison is strict, so a tie leaves the momentum answer in place.
            if (WS(2, 1) > B) {
                B = WS(2, 1);
                a = 2;
            }
            if (U == 2) u = 2;
        }
    }

    // 4. Energy.
    if (d.energy_low_flow && (WS(5, 1) > B || B <= -UNSET_LIMIT)) a = 5;

    // 5. Standard step with weir flow.
    if (c.ss_weir_done) {
        // A valid answer here takes over G and the automatic choice without any comparison of
        // heights, even if momentum or Yarnell stood higher.
        if (c.ss_weir_invalid || !(WS(1, 2) < top2) || !(WS(1, 3) < top3)) {
            c.ss_weir_invalid = true;
            WS(1, 1) = EG(1) = UNSET;
        } else {
            G = {WS(1, 1), EG(1)};
            a = 1;
            if (U == 1) u = 1;
        }
    }

    // 6. The code.
    int code;
    if (c.momentum_forced && !c.momentum_invalid) {
        code = 6;
        G = {WS(6, 1), EG(6)};
    } else {
        // If the selected method's answer was rejected, u is still 0 and the energy method is
        // taken, not the best of the others. Selecting 5 gets here the same way, since no step
        // sets u to 5.
        code = U != 0 ? u : a;
        if (code == 0) code = BM::ENERGY;
    }
    c.chosen_method = code;

    // 7.
    Pair C{WS(code, 1), EG(code)};
    // The energy answer stands in for the maxima when no other method filled M, or when 1 or 5 was
    // selected.
    if (out_flag(o, BR::ENERGY_DONE) && (M.ws < -UNSET_LIMIT || U == 1 || U == 5))
        M = {WS(5, 1), EG(5)};
    // A marker left in C would swamp the maxima of step 9, so the starting values replace it. The
    // negated form also catches a value that is not a number.
    if (!(C.ws <= UNSET_LIMIT)) C.ws = c.start_ws;
    if (!(C.eg <= UNSET_LIMIT)) C.eg = c.start_eg;
    if (M.ws < -UNSET_LIMIT) M.ws = c.start_ws;
    if (M.eg < -UNSET_LIMIT) M.eg = c.start_eg;
    o.R(BR::MAX_WS) = M.ws;
    o.R(BR::MAX_EG) = M.eg;

    // 8.
    if (code == BM::ENERGY) {
        // Energy can be chosen without having been run. There is then no surface to test against
        // the deck, so high flow is requested at once and the low-flow answer is marked unusable.
        if (!out_flag(o, BR::ENERGY_DONE)) {
            c.high_flow_needed = true;
            c.low_flow_usable = false;
            return;
        }
        if (!(EG(5) <= low2) || !(WS(5, 2) < top2) || !(WS(5, 3) < top3)) c.low_flow_usable = false;
    }

    // 9. The high-flow test.
    const Real W = std::max(G.ws, C.ws), E = std::max(G.eg, C.eg);
    // The weight slides the test level between surface and energy. With W = 100 and E = 101, a
    // weight of 0 tests 100, 0.5 tests 100.5 and 1 tests 101. Low flow stands only if the pressure
    // elevation is strictly above that level; equality goes on to high flow.
    const Real T = W + (E - W) * d.high_flow_weight;
    if (d.pressure_min_elevation > T) {
        o.R(BR::MAX_WS) = C.ws;
        o.R(BR::MAX_EG) = C.eg;
        return;
    }
    // With energy_high_flow set, the energy method itself covers the high flow, so no pressure
    // computation is requested.
    if (!d.energy_high_flow) c.high_flow_needed = true;
}

// Settles a supercritical pass, where only energy and momentum compete. Unless momentum is forced
// or selected, it wins only with selected_method 0 and a surface at section 4 at least as high as
// the energy method's; a tie goes to momentum.
void B_D_E_SP(BridgeRecords& b, SectionValues& fin) {
    BridgeComp& c = b.comp;
    auto& slot = MOD_BRIDGE::store().slot;
    const int U = b.data.selected_method;
    int code = BM::ENERGY;
    if (out_flag(b.out, BR::MOMENTUM_DONE) && !c.momentum_invalid) {
        if (c.momentum_forced || U == 6)
            code = BM::MOMENTUM;
        else if (U == 0 && slot(6)(4) >= slot(5)(4))
            code = BM::MOMENTUM;
    }
    b.out.method = code;
    fin = slot(code);
    // The output reads this flag to write section 1 as well, and ahead of the other sections.
    if (fin(1) > b.crit(1).WS) set_out_flag(b.out, BR::UPSTREAM_ABOVE_CRITICAL, true);
}

// Both passes end here. Until the copy at the common end, the answers exist only in the store's
// slots, so changes to a slot must come before it.
void B_D_END(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    auto& slot = st.slot;
    auto EG = [&](int k) -> Real& { return method_eg(o, k); };
    debug_enter(job, 3, "B_D_END", "BRIDGE DRIVER END");
    U_CRIT_O(st.crit);
    U_XS_C(st.comp);

    SectionValues fin{};
    if (!subcritical(job)) {
        B_D_E_SP(b, fin);
    } else {
        // 2.
        if (c.ss_weir_invalid || !c.ss_weir_done) {
            // A try that was not made or was rejected must not leave surfaces behind for the copy
            // into the result record.
            slot(BM::SS_WEIR).fill(UNSET);
            EG(BM::SS_WEIR) = UNSET;
        }
        // 3. The final code.
        int code = c.chosen_method;
        const bool pressure_done = out_flag(o, BR::PRESSURE_DONE);
        // If high flow was needed but none of the branches applies, for example because no
        // pressure answer was completed, the low-flow choice set above stays.
        if (c.pressure_only || !c.high_flow_needed) {
            code = c.chosen_method;
        } else if (c.momentum_forced && !c.momentum_invalid &&
                   (c.pressure_only || !pressure_done ||
                    slot(BM::MOMENTUM)(1) >= slot(BM::PRESSURE)(1))) {
            code = BM::MOMENTUM;
        } else if (pressure_done) {
            // A usable low-flow answer gives way only to a strictly higher pressure answer: at
            // 105.0 against 105.0 low flow is kept. For the two high-flow codes go by the flag and
            // not by the name: WEIR_PRESENT gives PRESSURE, its absence gives WEIR_ONLY.
            if (c.low_flow_usable && !(slot(BM::PRESSURE)(1) > slot(c.chosen_method)(1)))
                code = c.chosen_method;
            else
                code = out_flag(o, BR::WEIR_PRESENT) ? BM::PRESSURE : BM::WEIR_ONLY;
        }
        // 4. An upstream energy below the starting energy falls back to the energy method.
        if (code != BM::ENERGY && EG(code) < c.start_eg) {
            // An upstream energy of 100.2 against a starting 100.5 would mean a loss of -0.3
            // through the bridge, so such an answer is dropped.
            code = BM::ENERGY;
            b.flags.warning(18) = FLAG_ON;
        }
        o.method = code;

        // 5. The weir flow that goes with the final answer.
        set_out_flag(o, BR::WEIR_RECOMPUTED, false);
        U_WEIR_O(b.wres);
        if ((code == BM::PRESSURE && out_flag(o, BR::WEIR_PRESENT)) ||
            (code == BM::SS_WEIR && c.ss_weir_done)) {
            set_out_flag(o, BR::WEIR_RECOMPUTED, true);
            evaluate(b.xs(1), st.scratch, slot(code)(1), b.Q);
            Real qw = 0;
            MSG_FLAGS& f = st.flag_scratch;
            B_WEIR(b, st.scratch.S.EG, qw, f);
            st.qw_final = qw;
            // The weir is given what the opening leaves of the total flow, held to the band around
            // the recomputed flow. With 10000 in all, 8000 through the opening and 1800
            // recomputed, the remainder of 2000 is cut to 1890.
            Real left = b.Q - opening_q(o, code);
            left = std::min(left, WEIR_REPORT_HIGH * qw);
            left = std::max(left, WEIR_REPORT_LOW * qw);
            b.wres.R(WR::Q) = left;
            // Critical depth at the downstream face: for the whole flow, and for the weir flow
            // over the road line alone; the higher one is reported.
            // The critical-depth listings of the final answer are written in full.
            b.crit_opt.QUIET = false;
            U_CRIT_O(st.crit);
            CRITWS(job, b.Q, b.crit_opt, b.xs(3), st.crit, st.scratch, f);
            Real crit_ws = st.crit.WS, crit_eg = st.crit.EG;
            // A work copy is changed so that section 3 itself keeps its geometry for the later
            // steps.
            XS_WORK& road = st.work;
            road = b.xs(3);
            road.PS(1) = road.PS(3);
            road.PS(0) = road.PS(3);
            road.N_POINT_SETS = 1;
            bool flag = false;
            // The elevation data copied with the section describes the old point sets, so it is
            // rebuilt once the road line has taken their place.
            SE_ELMIN(road, -UNSET_LIMIT, UNSET_LIMIT, road.ELEV, flag);
            const SE_LINE& g = b.xs(3).PS(1);
            if (g.N >= 1) I_XS_CH(road, g.STA(1), g.STA(g.N), g.STA(1), g.STA(g.N), false, false);
            if (qw > 0) {
                U_CRIT_O(st.crit);
                CRITWS(job, qw, b.crit_opt, road, st.crit, st.scratch, f);
                // Surface and energy are maximised separately, so the reported pair may come from
                // two different flows.
                crit_ws = std::max(crit_ws, st.crit.WS);
                crit_eg = std::max(crit_eg, st.crit.EG);
            }
            b.crit_opt.QUIET = true;
            o.R(BR::CRIT_WS_3) = crit_ws;
            o.R(BR::CRIT_EG_3) = crit_eg;
        }

        // 6.
        fin = slot(code);
        // With this flag B_E_WSEL does not give section 4 the starting energy, and the output
        // writes section 4 anew.
        if (b.crit(4).KNOWN && fin(4) < b.crit(4).WS)
            set_out_flag(o, BR::TAIL_BELOW_CRITICAL, true);
    }

    // The common end.
    for (int m = 1; m <= BM::COUNT; ++m)
        for (int s = 1; s <= 4; ++s) method_ws(o, m, s) = slot(m)(s);
    for (int s = 1; s <= 4; ++s) final_ws(o, s) = fin(s);
    o.R(BR::TOTAL_Q) = c.total_flow;
    // These energies are cleared only now because the choice above still compares them.
    if (!out_flag(o, BR::WEIR_PRESENT)) EG(BM::PRESSURE) = UNSET;
    if (!out_flag(o, BR::PRESSURE_DONE)) EG(BM::WEIR_ONLY) = UNSET;
    if (c.momentum_invalid) EG(BM::MOMENTUM) = UNSET;
    debug_exit(job, 3, "B_D_END");
}

// Computes downstream from section 1 to 4 with the energy method and, where wanted, momentum. In a
// mixed run the energy answer is also tested against the stored subcritical profile, and can be
// replaced by it from some section downward.
void B_D_SUP(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    debug_enter(job, 3, "B_D_SUP", "BRIDGE DRIVER SUPERCRITICAL PROFILE");
    c.log_method = BM::ENERGY;
    c.use_opening_flow = false;

    // 2. The energy method downstream.
    SectionValues& s5 = st.slot(BM::ENERGY);
    B_STDSTP(b, 1, 4, s5, b.crit);
    c.energy_eg_4 = b.res(4).S.EG;
    if (debug_at(job, 2)) B_D_LOG(b, false);

    // 3. Mixed regime: where the stored subcritical answer has more momentum, a jump forms.
    if (mixed_run(job)) {
        // The supercritical surfaces are stored for all four sections first, because the jump
        // below overwrites part of s5.
        for (int s = 1; s <= 4; ++s)
            if (WsProfRecord* r = section_regime(b, s)) r->r(WSP::SUPER_WS) = s5(s);
        for (int s = 2; s <= 4; ++s) {
            WsProfRecord* r = section_regime(b, s);
            if (!r) continue;
            const Real sub_ws = r->r(WSP::SUB_WS);
            evaluate(b.xs(s), st.scratch, s5(s), b.Q);
            const Real super_sf = st.scratch.SPEC_FORCE(1);
            r->r(WSP::SUPER_SF) = super_sf;
            // Without a subcritical answer nothing can hold the supercritical flow back.
            Real sub_sf = -UNSET;
            if (within_markers(sub_ws)) {
                evaluate(b.xs(s), st.scratch, sub_ws, b.Q);
                sub_sf = st.scratch.SPEC_FORCE(1);
            }
            // The larger specific force controls. A subcritical 850 against a supercritical 900
            // leaves the supercritical surface in place and the test moves downstream; at 900
            // against 900 the jump is placed here.
            if (sub_sf < super_sf) {
                r->r(WSP::CONTROL_WS) = s5(s);
                set_regime_flag(*r, WSP::SUB_CONTROLS, false);
                continue;
            }
            // The jump.
            for (int j = std::max(s, 2); j <= 4; ++j)
                if (WsProfRecord* rj = section_regime(b, j)) s5(j) = rj->r(WSP::SUB_WS);
            // Section 4 now has its subcritical surface, so its energy is the starting one. The
            // sections below are already replaced, hence the break.
            c.energy_eg_4 = c.start_eg;
            break;
        }
    }

    // 4. The momentum method downstream.
    if (!c.momentum_invalid && (d.momentum_low_flow || c.momentum_forced)) {
        c.log_method = BM::MOMENTUM;
        SectionValues& s6 = st.slot(BM::MOMENTUM);
        B_MOMENT(b, 1, 4, c.start_ws_copy, s6, b.crit);
        set_out_flag(o, BR::MOMENTUM_DONE, true);
        if (within_markers(s6(1))) evaluate(b, 1, s6(1), b.Q);
        method_eg(o, BM::MOMENTUM) = b.res(1).S.EG;
        if (within_markers(s6(4))) evaluate(b, 4, s6(4), b.Q);
        c.momentum_eg_4 = b.res(4).S.EG;
        if (debug_at(job, 2)) B_D_LOG(b, false);
    }

    // 5.
    const SectionValues& s6 = st.slot(BM::MOMENTUM);
    // The limits match those of B_D_CHCK, except that the deck's low point is compared with the
    // water surface of section 1, not with its energy. Only the flag is set here; B_D_E_SP then
    // passes the answer over.
    if (out_flag(o, BR::MOMENTUM_DONE) &&
        (!(s6(3) < face_low_chord_max(b.xs(3))) || !(s6(1) <= face_deck_low(b.xs(2))) ||
         !(s6(2) < face_low_chord_max(b.xs(2))))) {
        c.momentum_invalid = true;
        b.flags.note(8) = FLAG_ON;
    }
    if (c.momentum_invalid && (out_flag(o, BR::MOMENTUM_DONE) || d.momentum_low_flow) &&
        c.momentum_note)
        b.flags.warning(80) = FLAG_ON;
    debug_exit(job, 3, "B_D_SUP");
}

// The lengths, limiting elevations and node flags are stored even when nothing was computed; the
// rest needs an answer and follows the early return.
void B_E_PACK(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const bool sub = subcritical(job);

    o.R(BR::LENGTH_UPSTREAM) = d.length_upstream;
    o.R(BR::LENGTH_BRIDGE) = d.length_bridge;
    o.R(BR::LENGTH_DOWNSTREAM) = d.length_downstream;
    o.R(BR::WEIR_MIN_ELEVATION) = d.weir_min_elevation;
    o.R(BR::PRESSURE_MIN_ELEVATION) = d.pressure_min_elevation;
    if (c.opening_marked) b.flags.warning(90) = FLAG_ON;
    if (c.no_computation && sub) b.flags.note(43) = FLAG_ON;
    if (!sub)
        for (int m = 1; m <= BM::COUNT; ++m)
            if (!within_markers(method_eg(o, m))) method_eg(o, m) = c.supercritical_start_eg;
    // This has to follow the supercritical fill-in, which would otherwise leave a starting energy
    // on a method that was not run.
    if (!out_flag(o, BR::SS_WEIR_DONE)) method_eg(o, BM::SS_WEIR) = UNSET;
    // A flag raised in b.flags further down in this function would miss the node's packed words.
    pack_flag_words(b.flags, o.node_flags);
    if (c.no_computation) return;

    const int fm = o.method;
    o.R(BR::TOTAL_Q) = c.total_flow;
    o.R(BR::DROP) = within_markers(final_ws(o, 1)) && within_markers(final_ws(o, 4))
                        ? final_ws(o, 1) - final_ws(o, 4)
                        : UNSET;
    o.R(BR::START_EG) = c.start_eg;
    o.R(BR::START_WS) = c.start_ws;
    if (fm >= 1 && fm <= BM::COUNT) final_eg(o, 1) = method_eg(o, fm);
    // The loss is measured to the energy at section 4: the starting energy on a plain subcritical
    // pass, otherwise the value kept by the method that was taken.
    const Real reference = (sub && !mixed_run(job)) ? c.start_eg
                           : fm == BM::MOMENTUM     ? c.momentum_eg_4
                                                    : c.energy_eg_4;
    o.R(BR::ENERGY_LOSS) = within_markers(final_eg(o, 1)) && within_markers(reference)
                               ? final_eg(o, 1) - reference
                               : UNSET;
    o.R(BR::NET_AREA) = c.net_area;
    set_out_flag(o, BR::SLUICE, bool(c.sluice));

    // The final flag set of each section: its set-up flags and those of the methods asked for
    // or taken.
    const bool with[BM::COUNT + 1] = {false,
                                      d.energy_low_flow || fm == 1,
                                      d.yarnell_low_flow || fm == 2,
                                      false,
                                      !d.energy_high_flow || fm == 4,
                                      d.energy_high_flow || fm == 5,
                                      d.momentum_low_flow || fm == 6,
                                      false};
    for (int s = 1; s <= 4; ++s) {
        MSG_FLAGS& all = st.flag_scratch;
        MSG_FLAGS one;
        // The scratch set is shared, so without this reset the flags of one section would carry
        // over into the next.
        F_RESET(all);
        unpack_flags(all, method_flags(o, s, 0));
        for (int m = 1; m <= BM::COUNT; ++m) {
            if (!with[m]) continue;
            F_RESET(one);
            unpack_flags(one, method_flags(o, s, m));
            F_ADD(one, all);
        }
        pack_flags(all, o.final_flags(s));
    }

    // A Yarnell answer gets its face water surfaces from the momentum left upstream.
    if (fm == BM::YARNELL) {
        for (int s = 2; s <= 3; ++s) {
            Real z = c.start_ws, result = UNSET;
            bool converged = false;
            MSG_FLAGS& f = st.flag_scratch;
            F_RESET(f);
            WS_FR_M(job, c.total_flow, c.yarnell_sf_ref, z, d.bridge_tolerance,
                    d.weir_flow_tolerance, sub, b.crit_opt, b.crit(s), b.xs(s), st.scratch, result,
                    converged, f);
            // The order of the limits matters, because the starting surface wins last. A solved
            // 103 with an upstream surface of 102.4, a low chord of 102 and a start of 101 becomes
            // 102. An unset result is large and drops to the lower cap.
            result = std::min(result, st.slot(BM::YARNELL)(1));
            result = std::min(result, face_low_chord_max(b.xs(s)));
            result = std::max(result, c.start_ws);
            // B_D_END has already copied the slots, so the value is written to all three places to
            // keep them in agreement.
            st.slot(BM::YARNELL)(s) = result;
            method_ws(o, BM::YARNELL, s) = result;
            final_ws(o, s) = result;
        }
    }
}

void B_E_VEL(BridgeRecords& b) {
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const int fm = o.method;
    if (fm < 1 || fm > BM::COUNT) return;
    Real qb = opening_q(o, fm);
    if (fm == BM::PRESSURE || fm == BM::WEIR_ONLY) {
        // A closed opening has no velocity to report.
        o.R(BR::OPENING_VELOCITY) =
            c.net_area > Real(0.001) && within_markers(qb) ? qb / c.net_area : UNSET;
        return;
    }
    // The same slope on both parts makes flow proportional to conveyance. With 60000 in the
    // opening, 20000 over the road and a total flow of 8000, the opening carries 6000. A failed
    // evaluation counts as no conveyance, and if both are zero the earlier flow stands.
    if (fm == BM::ENERGY && final_ws(o, 2) > face_road_min(b.xs(2)) &&
        within_markers(final_ws(o, 2))) {
        // Flow over the road as well: the opening takes its share by conveyance.
        evaluate(b.xs(2), st.scratch, final_ws(o, 2), c.total_flow, EVAL::ROAD);
        Real k3 = st.scratch.FAILED ? Real(0) : st.scratch.S.K(1);
        if (!within_markers(k3)) k3 = 0;
        evaluate(b.xs(2), st.scratch, final_ws(o, 2), c.total_flow, EVAL::OPENING);
        Real k4 = st.scratch.FAILED ? Real(0) : st.scratch.S.K(1);
        if (!within_markers(k4)) k4 = 0;
        if (k4 + k3 > 0) qb = c.total_flow * k4 / (k4 + k3);
        opening_q(o, BM::ENERGY) = qb;
    }
    Real v = -UNSET, a = -UNSET;
    for (int f = 2; f <= 3; ++f) {
        if (!within_markers(final_ws(o, f))) continue;
        evaluate(b.xs(f), st.scratch, final_ws(o, f), qb, EVAL::OPENING);
        if (st.scratch.FAILED) continue;
        // The two maxima are independent: the velocity may come from one face and the area from
        // the other.
        v = std::max(v, st.scratch.S.V(1));
        a = std::max(a, st.scratch.S.A(1));
    }
    o.R(BR::OPENING_VELOCITY) = v > -UNSET_LIMIT ? v : UNSET;
    o.R(BR::OPENING_AREA) = a > -UNSET_LIMIT ? a : UNSET;
}

// Fills in the energies and those face surfaces which the chosen method left unset. Faces that
// have a surface keep it.
void B_E_WSEL(BridgeRecords& b) {
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const int fm = o.method;
    for (int s = 2; s <= 4; ++s) final_eg(o, s) = UNSET;
    if (fm >= 1 && fm <= BM::COUNT) final_eg(o, 1) = method_eg(o, fm);
    if (subcritical(b.job) && !out_flag(o, BR::TAIL_BELOW_CRITICAL)) final_eg(o, 4) = c.start_eg;
    // A supercritical pass hands section 4's energy back to its caller: the energy of the final
    // water surface there.
    if (!subcritical(b.job) && within_markers(final_ws(o, 4))) {
        evaluate(b.xs(4), st.scratch, final_ws(o, 4), c.total_flow);
        final_eg(o, 4) = st.scratch.S.EG;
    }
    const bool weir = out_flag(o, BR::WEIR_PRESENT);
    const Real cws3 = o.R(BR::CRIT_WS_3), ceg3 = o.R(BR::CRIT_EG_3);
    for (int f = 2; f <= 3; ++f) {
        if (within_markers(final_ws(o, f))) continue;
        // Each face borrows from its neighbour outside the bridge: face 2 from section 1, face 3
        // from section 4.
        const int outside = f == 2 ? 1 : 4;
        if (!within_markers(final_ws(o, outside))) continue;
        evaluate(b.xs(outside), st.scratch, final_ws(o, outside), c.total_flow);
        Real ws = st.scratch.S.WSEL, eg = st.scratch.S.EG;
        MSG_FLAGS& notes = st.flag_scratch;
        F_RESET(notes);
        if (weir && fm == BM::PRESSURE) {
            if (f == 3) {
                const Real ws1 = final_ws(o, 1), eg1 = final_eg(o, 1);
                const Real ws4 = final_ws(o, 4);
                evaluate(b.xs(4), st.scratch, ws4, c.total_flow);
                const Real eg4 = st.scratch.S.EG;
                const bool ws_crit = !(ws1 < cws3) && cws3 >= ws4;
                const bool eg_crit = !(eg1 < ceg3) && ceg3 >= eg4;
                // Face 3 follows the upstream surface while that is below critical; otherwise it
                // takes critical or the tailwater, whichever is higher. With 106 upstream and
                // critical at 104, a tailwater of 102 gives 104 and one of 105 gives 105.
                ws = ws1 < cws3 ? ws1 : std::max(cws3, ws4);
                eg = eg1 < ceg3 ? eg1 : std::max(ceg3, eg4);
                // The note tells which values were set by critical depth: 30 neither, 31 the
                // surface, 32 the energy, 33 both.
                notes.note(eg_crit ? (ws_crit ? 33 : 32) : (ws_crit ? 31 : 30)) = FLAG_ON;
            } else {
                ws = final_ws(o, 1);
                eg = final_eg(o, 1);
                notes.note(29) = FLAG_ON;
            }
        } else if (fm == BM::WEIR_ONLY || (fm == BM::PRESSURE && !weir)) {
            // A full opening puts the water at the low chord. Only face 3 with the sluice flag set
            // differs: it takes the tailwater, raised to critical where that is known.
            if (f == 2 || !c.sluice) {
                ws = face_low_chord_max(b.xs(f));
            } else {
                ws = final_ws(o, 4);
                if (b.crit(3).KNOWN) {
                    ws = std::max(ws, b.crit(3).WS);
                    eg = std::max(eg, b.crit(3).EG);
                }
            }
        }
        // A water surface cannot lie above its energy: a low chord of 105 with an energy of 104.8
        // gives 104.8.
        ws = std::min(ws, eg);
        final_ws(o, f) = ws;
        final_eg(o, f) = eg;
        // The store's scratch set is holding the notes at this point, so the merge needs another
        // one.
        MSG_FLAGS& all = b.comp.flags;
        F_RESET(all);
        unpack_flags(all, o.final_flags(f));
        F_ADD(notes, all);
        pack_flags(all, o.final_flags(f));
    }
}

// B_E_PACK goes first because it may still change the face surfaces of a Yarnell answer, which the
// two later steps read.
void B_END(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    debug_enter(job, 3, "B_END", "BRIDGE END");
    B_E_PACK(b);
    if (!c.no_computation && !c.bypass) {
        const int fm = b.out.method;
        if (mixed_run(job) && fm != BM::ENERGY && fm != BM::MOMENTUM && st.saved_profile_valid)
            if (WsProfRecord* r = section_regime(b, 4)) *r = st.saved_profile;
        B_E_VEL(b);
        B_E_WSEL(b);
    }
    debug_exit(job, 3, "B_END");
}

// The low-flow methods must all have run before B_D_CHCK compares them, and B_D_PR depends on the
// request made there.
void B_DRIVER(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    debug_enter(job, 3, "B_DRIVER", "BRIDGE DRIVER");
    B_D_BEG(b);
    if (!subcritical(job)) {
        B_D_SUP(b);
    } else {
        B_D_SS(b);
        if (d.energy_low_flow) {
            B_D_SS_W(b);
            if (out_flag(o, BR::SS_WEIR_DONE) && debug_at(job, 2) &&
                method_eg(o, BM::SS_WEIR) > d.weir_min_elevation)
                B_D_LOG(b, false);
        }
        if (c.momentum_requested) {
            B_D_M(b);
            if (debug_at(job, 2)) B_D_LOG(b, false);
        }
        if (d.yarnell_low_flow) {
            B_D_Y(b);
            if (debug_at(job, 2)) B_D_LOG(b, false);
        }
        B_D_CHCK(b);
        if (c.high_flow_needed && !d.energy_high_flow) {
            B_D_PR(b);
            if (debug_at(job, 2)) B_D_LOG(b, false);
        }
        // The check can fall back on the energy method without its having been run. If no
        // high-flow answer is to replace it, the method is run now and the check repeated on real
        // surfaces.
        if (!out_flag(o, BR::ENERGY_DONE) && c.chosen_method == BM::ENERGY &&
            (c.pressure_only || !c.high_flow_needed)) {
            B_D_SS(b);
            B_D_CHCK(b);
        }
    }
    B_D_END(b);
    if (d.contracted_low_flow && !c.contracted_blocked) {
        MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
        // B_D_CO starts from cleared scratch results, not from what the earlier methods left
        // there.
        U_XS_O(st.scratch);
        U_XS_O(st.scratch2);
        B_D_CO(b);
    }
    if (debug_at(job, 1)) B_D_LOG(b, true);
    debug_exit(job, 3, "B_DRIVER");
}

void BRIDGE(Real Q, JobControl& job, Fix1<NodeRecord, 3>& nodes,
            Fix1<NodeRecord, 2>& approach_nodes, BridgeData& data, BridgeComp& comp,
            BridgeResult& out, Fix1<XS_WORK, 5>& xs, Fix1<XS_WORK, 2>& no_piers,
            Fix1<XS_WORK, 2>& approach_xs, Fix1<XS_RESULT, 5>& res, WeirRecord& weir,
            TailwaterRecord& tail, WeirResult& wres, CritOptions& crit_opt,
            Fix1<CritResult, 4>& crit, Fix1<CritResult, 2>& approach_crit, XS_HYD_STATE& start,
            RegimeRecords& regime, Real& WSEL, Real& EG, MSG_FLAGS& flags) {
    // The initialiser is positional, so its order must match the members of BridgeRecords.
    BridgeRecords b{Q,    job,           nodes, approach_nodes, data,
                    comp, out,           xs,    no_piers,       approach_xs,
                    res,  weir,          tail,  wres,           crit_opt,
                    crit, approach_crit, start, regime,         flags};
    debug_line(job, 2, "<start BRIDGE routines>");
    debug_enter(job, 3, "BRIDGE", "DETERMINE WATER SURFACE PROFILE FOR SINGLE OPENING BRIDGE");
    B_BEG(b);
    if (!comp.no_computation && !comp.bypass) B_DRIVER(b);
    B_END(b);
    for (XS_WORK& x : xs) x.PILOT.PILOT_USE_ALT = false;
    // With nothing computed, WSEL and EG keep the values the caller passed in.
    if (comp.no_computation) return;
    crit_opt.QUIET = false;
    debug_exit(job, 3, "BRIDGE");
    if (subcritical(job)) {
        WSEL = final_ws(out, 1);
        const int fm = out.method;
        EG = fm >= 1 && fm <= BM::COUNT ? method_eg(out, fm) : final_eg(out, 1);
    } else {
        // A supercritical pass hands over at the downstream end; B_E_WSEL has evaluated this
        // energy at the final surface.
        WSEL = final_ws(out, 4);
        EG = final_eg(out, 4);
    }
}
