/*
 * Finds the water surface upstream of a bridge by adding Yarnell's pier loss to the known
 * downstream surface. B_D_Y checks the inputs, has B_YARNEL solve for the total flow, and drops
 * the answer if its energy would bring the deck into the flow. Velocity terms come from section 4
 * and the pier blockage from the upstream face, both at the downstream surface, so no iteration on
 * the loss is needed. For an accepted answer the driver also leaves in c.yarnell_sf_ref the
 * specific force remaining after pier and road forces.
 */
#include "bridge/yarnell.hpp"

#include "bridge/face_forces.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The drag coefficient of the momentum check goes through these two points of (K, Cd) and
// stays within [1, 2].
constexpr Real K_LOW = Real(0.9), CD_LOW = Real(1.33);
constexpr Real K_HIGH = Real(1.25), CD_HIGH = Real(2.0);
constexpr Real CD_MIN = 1, CD_MAX = 2;

// Yarnell's equation: the shape term K + 10 w - 0.6 and the blockage term a + 15 a^4.
constexpr Real OMEGA_FACTOR = 10;
constexpr Real SHAPE_OFFSET = Real(0.6);
constexpr Real BLOCKAGE_FACTOR = 15;

} // namespace

// Straight line through the two points, held in 1 to 2: K = 1.05 gives 1.33 + 0.15 / 0.35 * 0.67,
// about 1.62.
Real yarnell_drag_coefficient(Real K) {
    Real cd = 0;
    INTRPT(K_LOW, K_HIGH, K, CD_LOW, CD_HIGH, cd);
    return std::clamp(cd, CD_MIN, CD_MAX);
}

// With K = 0.9, omega = 0.1, alpha = 0.1 and V = 8 ft/s this is 1.8 * 1.3 * 0.1015 * 0.99, about
// 0.24 ft. Without blockage or velocity the rise is zero.
Real B_Y_H(Real K, Real omega, Real alpha, Real V) {
    const Real a4 = alpha * alpha * alpha * alpha;
    return 2 * K * (K + OMEGA_FACTOR * omega - SHAPE_OFFSET) * (alpha + BLOCKAGE_FACTOR * a4) * V *
           V / TWO_G;
}

// A failed evaluation or an unusable area leaves omega and V at zero, which makes B_Y_H return no
// rise rather than an error. A velocity head of 1 with area 1000 and top width 100 gives omega = 1
// / 10 = 0.1.
void B_Y_OMEG(XS_WORK& xs4, XS_RESULT& scratch, Real Q, Real WSEL, Real& omega, Real& V) {
    evaluate(xs4, scratch, WSEL, Q, EVAL::GROUND);
    const XS_HYD_STATE& s = scratch.S;
    omega = V = 0;
    if (scratch.FAILED || !(s.A(1) > 0) || s.A(1) >= UNSET_LIMIT) return;
    const Real t = scratch.TW_EFF(1);
    V = s.V(1) < UNSET_LIMIT ? s.V(1) : Real(0);
    // The velocity head over the hydraulic depth A / T.
    if (t > 0 && t < UNSET_LIMIT && s.HV < UNSET_LIMIT) omega = s.HV / (s.A(1) / t);
}

void B_Y_ALPH(Real WSEL, XS_WORK& face, XS_WORK& face_no_piers, XS_RESULT& scratch, Real& alpha) {
    Real ap = 0, moment = 0;
    P_AREA(WSEL, face, face_no_piers, scratch, ap, moment);
    if (!(ap > 0) || ap >= UNSET_LIMIT) ap = 0;
    // Only the opening's area is read, so a flow of 1 serves.
    evaluate(face, scratch, WSEL, 1, EVAL::OPENING);
    Real a = scratch.FAILED ? Real(0) : scratch.S.A(1);
    if (!(a > 0) || a >= UNSET_LIMIT) a = 0;
    // Pier area over pier plus open area: 50 and 450 give 0.1. Unusable areas were set to zero
    // above, so the ratio stays within 0 to 1, and two zero areas give 0 instead of a division by
    // zero.
    alpha = ap + a > 0 ? ap / (ap + a) : Real(0);
}

void B_YARNEL(BridgeRecords& b, Real Q, Real& WSEL, Real& EG) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    debug_enter(job, 5, "B_YARNEL", "YARNELL");
    if (debug_at(job, 4))
        debug_line(job, 4, "TRIALS  WS_TRY   WS_CALC  ERROR    OMEGA      V    ALPHA       H");

    // 2. Critical depth of section 1 for this flow.
    st.crit = b.crit(1);
    // The stored critical result belongs to the total flow, so a copy is worked on and b.crit(1)
    // stays as it was for later readers.
    if (Q != c.total_flow) U_CRIT_O(st.crit);
    MSG_FLAGS& f = st.flag_scratch;
    F_RESET(f);
    CRITWS(job, Q, b.crit_opt, b.xs(1), st.crit, st.scratch, f);

    // 3, 4.
    const Real wd = c.start_ws;
    Real omega = 0, v = 0, alpha = 0;
    B_Y_OMEG(b.xs(4), st.scratch, Q, wd, omega, v);
    B_Y_ALPH(wd, b.xs(2), b.no_piers(1), st.scratch, alpha);
    const Real h = B_Y_H(b.data.yarnell_k, omega, alpha, v);
    // The surface never falls below critical: 100 + 0.24 with critical at 100.5 gives 100.5.
    WSEL = std::max(wd + h, st.crit.WS);

    // 5.
    evaluate(b, 1, WSEL, Q);
    EG = b.res(1).S.EG;
    // The extra loss raises only the energy; WSEL still excludes it, and B_D_Y recomputes the
    // surface from the raised energy.
    if (c.extra_loss < UNSET_LIMIT) EG += c.extra_loss;
    c.yarnell_eg = EG;
    if (debug_level(job) == 3) {
        debug_line(job, 3, "    WSEL     OMEGA     V     ALPHA      H");
        debug_line(job, 3, rt::format("(F9.2,F9.4,F8.2,F8.3,F8.3)", WSEL, omega, v, alpha, h));
    }
    debug_exit(job, 5, "B_YARNEL");
}

void B_D_Y(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    SectionValues& slot = st.slot(BM::YARNELL);
    debug_enter(job, 3, "B_D_Y", "BRIDGE DRIVER YARNELL");
    U_XS_C(st.comp);
    // A method already marked invalid skips the computation and receives only note 7 at the end.
    if (!c.yarnell_invalid) {
        // 2. The method needs piers and their shape coefficient.
        if (!d.has_piers) S_STOP(job, 5);
        if (!usable_coefficient(d.yarnell_k)) S_STOP(job, 3);

        // 3.
        c.log_method = BM::YARNELL;
        Real ws = UNSET, eg = UNSET;
        B_YARNEL(b, c.total_flow, ws, eg);
        slot(1) = ws;
        set_out_flag(o, BR::YARNELL_DONE, true);

        // 4. The deck would take part in the flow.
        if (eg > d.weir_min_elevation && face_low_chord_max(b.xs(2)) > face_deck_low(b.xs(2))) {
            method_eg(o, BM::YARNELL) = UNSET;
            c.yarnell_invalid = true;
        } else {
            // 5.
            opening_q(o, BM::YARNELL) = c.total_flow;
            if (c.extra_loss < UNSET_LIMIT) {
                method_eg(o, BM::YARNELL) = c.yarnell_eg;
                MSG_FLAGS& f = st.flag_scratch;
                F_RESET(f);
                slot(1) = ws_for_energy(b, 1, c.yarnell_eg, c.total_flow, f);
            } else {
                method_eg(o, BM::YARNELL) = b.res(1).S.EG;
            }

            // 6. The specific force left upstream after the piers and the face.
            const Real saved_cd = d.drag_coefficient;
            // The pier force takes its data from the shared d, so the coefficient is swapped in
            // for this calculation and must be restored before leaving, or later methods would use
            // it.
            d.drag_coefficient = yarnell_drag_coefficient(d.yarnell_k);
            evaluate(b, 1, slot(1), c.total_flow);
            const Real sf1 = b.res(1).SPEC_FORCE(1);
            const Real a1 = b.res(1).S.A(1);
            Real drag = 0, pier = 0, road = 0;
            B_M_PIER(slot(1), c.total_flow, a1, d, b.xs(2), b.no_piers(1), st.scratch, drag, pier);
            B_M_ROAD(slot(1), c.total_flow, b.no_piers(1), b.xs(1), st.scratch, road);
            c.yarnell_sf_ref = sf1 - drag - pier - road;
            d.drag_coefficient = saved_cd;

            // 7.
            if (debug_at(job, 4) && slot(1) >= face_low_chord_max(b.xs(2))) {
                debug_line(job, 4,
                           rt::format("(A,A,F9.2)",
                                      "Specific force of Yarnell method after pier "
                                      "impact ",
                                      "is ", c.yarnell_sf_ref));
                debug_line(job, 4,
                           rt::format("(A,F9.2)", "Specific force of bridge flowing full is ",
                                      c.sf_face3_full));
                if (c.sf_face3_full <= c.yarnell_sf_ref)
                    debug_line(job, 4, "WSEL at bridge is above low chord -- Yarnell is not valid");
                else
                    debug_line(job, 4, "WSEL at bridge is below low chord -- Yarnell is valid");
            }
        }
    }

    // 8.
    if (c.yarnell_invalid) {
        b.flags.note(7) = FLAG_ON;
    } else if (b.crit(1).WS >= slot(1)) {
        // Equality counts too: a surface that B_YARNEL lifted to critical is not accepted as an
        // answer.
        b.flags.warning(79) = FLAG_ON;
        c.yarnell_invalid = true;
    }
    debug_exit(job, 3, "B_D_Y");
}
