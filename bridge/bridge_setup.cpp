/*
 * Prepares one bridge computation before a method is run: old flags and answers are cleared, the
 * starting state and the opening are evaluated, critical depths are found, and methods that cannot
 * apply are ruled out. B_BEG drives this and ends with B_BEG_M, which needs the critical depths
 * and verdicts left by the earlier steps. Results pass through b.comp, b.out and the persistent
 * store. The store's scratch result record is overwritten by successive evaluations, so a value
 * must be taken from it before the next one.
 */
#include "bridge/bridge_setup.hpp"

#include "bridge/face_forces.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "xsection/clipping.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/ground_summary.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The opening is evaluated at least this far above the face's lowest flow elevation.
constexpr Real OPENING_MARGIN = Real(0.01);
// A flow invert more than this above the lowest ground point of the upstream face is reported.
constexpr Real INVERT_GAP = Real(0.1);
// Class 3 flow: the downstream face's critical specific force beyond this share of the upstream
// face's (the tight test takes the second).
constexpr Real CLASS_RATIO = Real(0.99);
constexpr Real CLASS_RATIO_TIGHT = Real(1.01);
// The momentum margins with friction or weight in the balance are taken from this share.
constexpr Real MARGIN_SHARE = Real(0.9);
// The drag coefficient taken when the given one cannot be used.
constexpr Real DEFAULT_DRAG = Real(2.0);

// The elevation of the first blocked or side ineffective area of a section (UNSET: none).
Real first_area_elevation(const XS_WORK& xs) {
    // The order of the tests decides the answer: an ineffective area hides both levees, and the
    // right levee counts only when no left one is defined, even if it is lower.
    if (bool(xs.INEFF.PRESENT) && xs.INEFF.COUNT >= 1) return xs.INEFF.ELEV(1);
    if (bool(xs.LEVEE.L_DEFINED)) return xs.LEVEE.L_ELEV;
    if (bool(xs.LEVEE.R_DEFINED)) return xs.LEVEE.R_ELEV;
    return UNSET;
}

// Clears the verdicts a previous bridge left in the record. The fields no_computation and known_ws
// are not in the list, because B_BEG and B_BEG_NEG still read them afterwards.
void clear_method_logicals(BridgeComp& c) {
    for (L4* l : {&c.sluice, &c.high_flow_needed, &c.momentum_requested, &c.ss_weir_done,
                  &c.momentum_forced, &c.low_flow_usable, &c.momentum_invalid, &c.yarnell_invalid,
                  &c.ss_weir_invalid, &c.contracted_blocked, &c.pressure_only, &c.pressure_invalid,
                  &c.pressure_weir_invalid, &c.pressure_no_weir, &c.in_weir_iteration,
                  &c.momentum_note, &c.use_opening_flow, &c.bypass})
        *l = false;
    c.went_critical.fill(L4{});
    c.per_method_critical.fill(L4{});
    c.weight_share = 0;
}

void setup_listing(BridgeRecords& b) {
    const JobControl& job = b.job;
    if (!debug_at(job, 3)) return;
    const BridgeData& d = b.data;
    const BridgeComp& c = b.comp;
    debug_line(job, 3,
               "     LOW     YARNELL  CONTRACTED   HIGH    MOMENTUM   MIN ELV.    MIN ELV."
               "   PIER COEF      ORIFICE COEF     USE ORIFICE");
    debug_line(job, 3,
               "    ENERGY                      ENERGY     OPENING    PRESS FLOW  WEIR FLOW"
               "  YARN.  DRAG    FULL  SLUICE      TABLE");
    debug_line(job, 3,
               rt::format("(5X,L2,5X,L2,6X,L2,8X,L2,5X,L2,8X,F8.2,3X,F8.2,4X,F4.2,2X,F5.2,2X,F5.2,"
                          "3X,F5.2,6X,L2)",
                          bool(d.energy_low_flow), bool(d.yarnell_low_flow),
                          bool(d.contracted_low_flow), bool(d.energy_high_flow),
                          bool(d.momentum_low_flow), d.pressure_min_elevation, d.weir_min_elevation,
                          d.yarnell_k, d.drag_coefficient, d.orifice_full_cd, d.orifice_sluice_cd,
                          bool(d.use_orifice_table)));
    debug_line(job, 3,
               "   AREA BR.      XSEC LENGTH        SLUICE  MEAN RIVER    BRIDGE   "
               "FRICTION   MOMENTUM ADD");
    debug_line(job, 3,
               "   OPENING   UPSTREAM BRIDGE DOWNSTREAM         BED        TYPE      "
               "METHOD   FRICTION WEIGHT");
    debug_line(job, 3,
               rt::format("(3X,F8.2,4X,F6.2,2X,F6.2,6X,F6.2,4X,L2,5X,F8.2,5X,I3,8X,L2,6X,L2)",
                          c.net_area, d.length_upstream, d.length_bridge, d.length_downstream,
                          bool(c.sluice), c.mean_bed, d.selected_method, bool(d.momentum_friction),
                          bool(d.momentum_weight)));
}

// The mean bed of the section beside a face, at the face's wetted stretch: the section is
// clipped to the stretch for the evaluation and given back as it came.
Real mean_bed_beside(BridgeRecords& b, int outside, Real ws, Real left, Real right, Real face_bed) {
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    XS_WORK& xs = b.xs(outside);
    const CLIP_LIST clip = xs.CLIP(1);
    const ElevSummary elev = xs.ELEV;
    Real bed = face_bed;
    // An empty stretch, or one with an unset end, skips the evaluation, and a failed evaluation is
    // ignored; in both cases the face's own bed is returned.
    if (left < right && left < UNSET_LIMIT && right > -UNSET_LIMIT) {
        I_CLIP(xs, left, right);
        evaluate(xs, st.scratch, ws, b.Q, EVAL::WHOLE);
        if (!st.scratch.FAILED) bed = B_MRB(ws, st.scratch.S);
    }
    xs.CLIP(1) = clip;
    xs.ELEV = elev;
    bool flag = false;
    SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
    return bed;
}

} // namespace

Real B_MRB(Real WSEL, const XS_HYD_STATE& s) {
    Real a = s.A(1), t = s.TW(1);
    if (below_unset(s.TW(3)) && s.TW(3) > Real(0.1)) {
        a = s.A(3);
        t = s.TW(3);
    }
    // Without a water surface width there is no depth to take off.
    if (!(t > 0) || t >= UNSET_LIMIT || a >= UNSET_LIMIT) return WSEL;
    // A water surface of 105 with area 200 and top width 50 has a mean depth of 4, so the mean bed
    // is 101.
    return WSEL - a / t;
}

Real B_MRB_OLD(Real WSEL, Real Q, XS_WORK& xs, const XS_HYD_STATE& state, XS_RESULT& scratch) {
    // The point-set test comes first so that the second line's elevation is read only when there
    // is one. Below that line SCRATCH is left untouched and the state passed in serves.
    if (xs.N_POINT_SETS > 1 && WSEL >= xs.ELEV.LOWEST(2)) {
        evaluate(xs, scratch, WSEL, Q, EVAL::GROUND);
        return B_MRB(WSEL, scratch.S);
    }
    return B_MRB(WSEL, state);
}

// Gives each pilot channel an alternative invert, by the weight found at the starting water
// surface. Supercritical runs leave the pilot records alone.
void B_BEG_PILOT(BridgeRecords& b) {
    if (!subcritical(b.job)) return;
    for (int s = 1; s <= 5; ++s) {
        XS_WORK& xs = b.xs(s);
        PilotRecord& p = xs.PILOT;
        if (!p.PILOT_PRESENT) continue;
        // The alternative starts at the full invert before the evaluation, and stays there if the
        // evaluation fails or the weight is set but not below 1.
        p.PILOT_INVERT_ALT = p.PILOT_INVERT;
        p.PILOT_USE_ALT = true;
        XS_RESULT& r = MOD_BRIDGE::store().scratch;
        evaluate(xs, r, b.start.WSEL, b.Q, EVAL::WHOLE);
        if (!r.FAILED) {
            const Real ref = xs.ELEV.PILOT_TOP;
            const Real ratio = r.PILOT_WEIGHT;
            // An unset weight puts the invert at ref. Otherwise ref 100, invert 90 and weight 0.4
            // give 100 - 0.4 * 10 = 96.
            if (ratio >= UNSET_LIMIT)
                p.PILOT_INVERT_ALT = ref;
            else if (ratio < 1 && ref > xs.ELEV.CH_LOWEST)
                p.PILOT_INVERT_ALT = ref - ratio * (ref - p.PILOT_INVERT);
        }
        bool flag = false;
        SE_ELMIN(xs, -UNSET_LIMIT, UNSET_LIMIT, xs.ELEV, flag);
    }
}

// Sections 1 and 2 share the upstream surface and sections 3 and 4 the downstream one. Only the
// two faces are evaluated here, and method 0 stands for none of the seven.
void B_BEG_NEG(BridgeRecords& b) {
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    c.bypass = true;
    set_out_flag(o, BR::BYPASS, true);
    // The known water surfaces of the two sides; a side the caller left unknown takes the
    // starting water surface.
    const Real up = c.known_ws(1) < UNSET_LIMIT ? c.known_ws(1) : b.start.WSEL;
    const Real down = c.known_ws(2) < UNSET_LIMIT ? c.known_ws(2) : b.start.WSEL;
    final_ws(o, 1) = up;
    final_ws(o, 2) = up;
    evaluate(b, 2, up, b.Q);
    final_ws(o, 3) = down;
    evaluate(b, 3, down, b.Q);
    final_ws(o, 4) = down;
    b.flags.note(58) = FLAG_ON;
    o.method = 0;
}

void B_BEG(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const bool sub = subcritical(job);

    // 1-3.
    debug_enter(job, 4, "B_BEG", "BRIDGE BEGINNING");
    F_RESET(b.flags);
    U_WEIR_O(b.wres);
    U_XS_C(st.comp);
    clear_method_logicals(c);
    B_BEG_PILOT(b);
    U_BR_O(o);
    // The store outlives this bridge, so without a regime record the valid flag is cleared;
    // otherwise a copy from an earlier bridge would pass for this one's.
    if (WsProfRecord* r = section_regime(b, 4)) {
        st.saved_profile = *r;
        st.saved_profile_valid = true;
    } else {
        st.saved_profile_valid = false;
    }

    // 4, 5.
    if (face_invert(b.xs(2)) > face_ground_min(b.xs(2)) + INVERT_GAP) b.flags.warning(71) = FLAG_ON;
    // Unset marks a section for which a method has no answer yet. This comes before the early
    // returns, so they leave no answers of the previous bridge behind.
    for (SectionValues& slot : st.slot) slot.fill(UNSET);
    c.start_ws_copy = b.start.WSEL;
    c.total_flow = b.Q;
    set_out_flag(o, BR::NO_COMPUTATION, bool(c.no_computation));
    if (c.no_computation) {
        debug_exit(job, 4, "B_BEG");
        return;
    }

    // 6, 7.
    c.energy_eg_4 = c.momentum_eg_4 = b.start.EG;
    if (job.l(JC::REVERSE_FLOW) && b.Q < 0) {
        B_BEG_NEG(b);
        debug_exit(job, 4, "B_BEG");
        return;
    }

    // 8. The extra loss of the node.
    st.start_section = sub ? 4 : 1;
    // Unset means that no extra loss was given, and the critical-depth step tests for it. Only
    // option 1 fills in a value; higher options just raise a note, and only without the
    // reverse-flow option.
    c.extra_loss = UNSET;
    if (d.extra_loss_option == 1) {
        c.extra_loss = d.extra_loss_value;
        b.flags.note(35) = FLAG_ON;
    } else if (d.extra_loss_option > 1 && !job.l(JC::REVERSE_FLOW)) {
        b.flags.note(45) = FLAG_ON;
    }

    // 9. The starting state.
    const int ss = st.start_section;
    evaluate(b, ss, b.start.WSEL, b.Q);
    // The index is the side, not the section: 2 holds the specific force of section 4, 1 that of
    // section 1.
    c.start_sf(sub ? 2 : 1) = b.res(ss).SPEC_FORCE(1);
    c.face2_top = face_low_chord_max(b.xs(2));

    // 10. The opening: the flow area under the deck at both faces.
    Fix1<Real, 2> area{};
    for (int f = 2; f <= 3; ++f) {
        XS_WORK& face = b.xs(f);
        // The margin keeps the evaluation above the invert even if the low chord lies under it:
        // low chord 98 and invert 100 give 100.01.
        const Real ws = std::max(face_low_chord_max(face), face_invert(face) + OPENING_MARGIN);
        evaluate(face, st.scratch, ws, b.Q, EVAL::OPENING);
        area(f - 1) = st.scratch.FAILED ? Real(0) : st.scratch.S.A(1);
        if (f == 3) c.sf_face3_full = st.scratch.SPEC_FORCE(1);
    }
    c.net_area = std::min(area(1), area(2));
    c.open_area_2 = area(1);

    // 11. Mean bed of the opening from the upstream face's ground line.
    {
        XS_WORK& face = b.xs(2);
        const Real ws = std::max(face_ground_max(face), face_invert(face) + OPENING_MARGIN);
        evaluate(face, st.scratch, ws, b.Q, EVAL::GROUND);
        c.mean_bed = B_MRB(ws, st.scratch.S);
    }

    // 12. Critical depth at the sections.
    c.start_ws = b.start.WSEL;
    c.start_eg = b.start.EG;
    // Each call overwrites c.flags and st.scratch. The flags are therefore packed into the
    // section's set-up group at once, and the loops below take vh2 or sf2c right after section 2.
    auto critical = [&](int s) {
        F_RESET(c.flags);
        CRITWS(job, b.Q, b.crit_opt, b.xs(s), b.crit(s), st.scratch, c.flags);
        if (s == 1 && c.extra_loss < UNSET_LIMIT) c.flags.note(35) = FLAG_ON;
        pack_flags(c.flags, method_flags(o, s, 0));
    };
    if (sub) {
        // An opening velocity head that reaches the first blocked area makes the parabolic
        // search unreliable there.
        const Real estimate = c.net_area > Real(0.001)
                                  ? c.start_ws + (b.Q / c.net_area) * (b.Q / c.net_area) / TWO_G
                                  : UNSET;
        // With Q 5000 and net area 500 the velocity is 10, so 100 / TWO_G is added to the starting
        // surface. A closed opening gives an unset estimate, so any area elevation that is set
        // turns the parabolic search off.
        if (first_area_elevation(b.xs(1)) < estimate) b.crit_opt.PARABOLIC = false;
        for (int s = 1; s <= 3; ++s) {
            critical(s);
            if (s == 2) st.vh2 = st.scratch.S.HV;
        }
        if (d.contracted_low_flow) critical(4);
    } else {
        c.supercritical_start_eg = b.start.EG;
        for (int s = 1; s <= 4; ++s) {
            critical(s);
            if (s == 2) st.sf2c = st.scratch.SPEC_FORCE(1);
        }
    }

    // 13, 14.
    for (SectionValues& slot : st.slot) slot(ss) = b.start.WSEL;
    for (int m = 1; m <= BM::COUNT; ++m) opening_q(o, m) = b.Q;
    c.sluice = face_low_chord_max(b.xs(3)) > c.start_ws;

    // 15. Screening of the low-flow methods.
    auto momentum_out = [&] {
        c.momentum_invalid = true;
        if (d.momentum_low_flow) b.flags.note(8) = FLAG_ON;
    };
    if (sub) {
        const Real top2 = face_low_chord_max(b.xs(2));
        // All four tests must hold, or every method screened here is ruled out. With start_eg 102,
        // vh2 1.5 and a low chord of 101, the second compares 100.5 with 101 and passes.
        const bool open = top2 > face_invert(b.xs(2)) && c.start_eg - st.vh2 < top2 &&
                          top2 > b.crit(2).WS && face_low_chord_max(b.xs(3)) > b.crit(3).WS;
        if (!open) {
            momentum_out();
            c.yarnell_invalid = true;
            c.contracted_blocked = true;
            c.ss_weir_invalid = true;
        }
        // res(4) is the starting state evaluated in step 9. A deck reaching below its energy
        // elevation rules out only momentum and the contracted opening; the other two verdicts
        // stand.
        if (face_deck_low(b.xs(3)) < b.res(4).S.EG) {
            momentum_out();
            c.contracted_blocked = true;
        }
    } else {
        Real drag = 0, pier = 0;
        if (d.has_piers) {
            // A drag coefficient that cannot be used is replaced before it is used at all.
            if (!usable_coefficient(d.drag_coefficient)) {
                d.drag_coefficient = DEFAULT_DRAG;
                b.flags.warning(35) = FLAG_ON;
            }
            B_M_PIER(b.start.WSEL, b.Q, b.res(1).S.A(1), d, b.xs(2), b.no_piers(1), st.scratch,
                     drag, pier);
        }
        // With the low chord at or under critical depth the comparison is with the full downstream
        // opening, otherwise with critical flow at the upstream face. In the latter case 1200 less
        // a drag of 150 leaves 1050, which does not exceed 1100 and rules momentum out.
        if (face_low_chord_max(b.xs(2)) <= b.crit(2).WS) {
            if (!(c.start_sf(1) - drag > c.sf_face3_full)) momentum_out();
        } else if (!(c.start_sf(1) - drag > st.sf2c)) {
            momentum_out();
            c.momentum_note = true;
            b.flags.warning(80) = FLAG_ON;
        }
    }

    // 16. The reach lengths of the steps through the bridge.
    b.nodes(1).reach_len.fill(d.length_upstream);
    b.nodes(2).reach_len.fill(d.length_bridge);
    setup_listing(b);
    B_BEG_M(b, b.start.WSEL);
    debug_exit(job, 4, "B_BEG");
}

void B_BEG_M(BridgeRecords& b, Real start_ws) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    const bool sub = subcritical(job);
    debug_enter(job, 5, "B_BEG_M", "BRIDGE BEGINNING MOMENTUM CHECK");

    // 1.
    c.momentum_requested = d.momentum_low_flow;
    // Critical depth at either face reaching the pressure-flow elevation calls for a high-flow
    // method, unless the energy method was chosen for high flow.
    if ((b.crit(2).WS >= d.pressure_min_elevation || b.crit(3).WS >= d.pressure_min_elevation) &&
        !d.energy_high_flow)
        c.high_flow_needed = true;

    // 2.
    int outside = 1, face = 2;
    // The supercritical pairing, section 1 with face 2, is the default; a subcritical run replaces
    // it with section 4 and face 3. With start 103 and critical 101 the forces are taken at 101.
    Real ref = std::min(start_ws, b.crit(2).WS);
    if (sub) {
        if (face_deck_low(b.xs(3)) < b.crit(3).WS || face_deck_low(b.xs(2)) < b.crit(2).WS) {
            c.momentum_invalid = true;
            if (d.momentum_low_flow) b.flags.note(8) = FLAG_ON;
        }
        outside = 4;
        face = 3;
        ref = std::min(start_ws, b.crit(3).WS);
    }

    // 3, 4. The specific force outside less the forces of the face.
    evaluate(b.xs(outside), st.scratch2, start_ws, b.Q);
    Real M = st.scratch2.SPEC_FORCE(1);
    const Real outside_area = st.scratch2.S.A(1);
    Real road = 0;
    B_M_ROAD(ref, b.Q, b.no_piers(face - 1), b.xs(outside), st.scratch, road);
    M -= road;
    if (d.has_piers) {
        if (!sub && !usable_coefficient(d.drag_coefficient)) {
            d.drag_coefficient = DEFAULT_DRAG;
            b.flags.warning(35) = FLAG_ON;
        }
        Real drag = 0, pier = 0;
        B_M_PIER(ref, b.Q, outside_area, d, b.xs(face), b.no_piers(face - 1), st.scratch, drag,
                 pier);
        M -= drag + pier;
    }

    // 5. The flow class.
    evaluate(b.xs(2), st.scratch, b.crit(2).WS, b.Q);
    const Real s2 = st.scratch.SPEC_FORCE(1);
    evaluate(b.xs(3), st.scratch, b.crit(3).WS, b.Q);
    const Real s3 = st.scratch.SPEC_FORCE(1);
    // With s2 at 1000, an s3 of 1000 passes the usual limit of 990 and gives class 3, but not the
    // tight limit of 1010, which gives class 2.
    c.flow_class = s3 > (d.momentum_tight ? CLASS_RATIO_TIGHT : CLASS_RATIO) * s2 ? 3 : 2;

    // 6. The margins.
    const Real m = (d.momentum_friction || d.momentum_weight) ? MARGIN_SHARE * M : M;
    const Real h = m - s2, g = m - s3;
    if (h < 0 || (!c.momentum_invalid && g < 0)) c.momentum_requested = true;

    // 7. Mean beds of the weight term.
    if (c.momentum_requested) {
        for (int f = 2; f <= 3; ++f) {
            const Real ws = b.crit(f).WS;
            evaluate(b.xs(f), st.scratch, ws, b.Q, EVAL::GROUND);
            const Real face_bed = B_MRB(ws, st.scratch.S);
            c.momentum_bed(f) = face_bed;
            const int beside = f == 2 ? 1 : 4;
            // The wetted limits pass by value, which matters because mean_bed_beside evaluates
            // into the same scratch record.
            c.momentum_bed(beside) = mean_bed_beside(b, beside, ws, st.scratch.X_LEFT_WET,
                                                     st.scratch.X_RIGHT_WET, face_bed);
        }
    }
    debug_exit(job, 5, "B_BEG_M");
}
