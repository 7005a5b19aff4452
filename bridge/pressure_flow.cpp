/*
 * Finds the upstream energy and water surface when the bridge opening runs under pressure, and
 * shares the flow with the road when that energy passes the weir elevation. The driver first sends
 * the whole flow through the opening: the orifice equation gives an energy directly, and with a
 * sluice gate that energy only starts an iterative search. If the road is overtopped, the weir
 * iteration calls the pressure solution again for trial flows of the opening. The routines share
 * b.comp.pressure_only and pressure_no_weir, which a new pressure solution resets, and b.res(1),
 * which holds whatever section 1 was last evaluated for, so both must be read before the next
 * call.
 */
#include "bridge/pressure_flow.hpp"

#include "bridge/deck_weir.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Sluice discharge coefficient against upstream depth / gate opening.
constexpr int SLUICE_POINTS = 13;
// Ratios and coefficients pair by index, and the ratios must rise strictly for the search and to
// keep the interpolation's divisor nonzero.
constexpr std::array<Real, SLUICE_POINTS> SLUICE_RATIO = {
    Real(1.0), Real(1.024), Real(1.058), Real(1.078), Real(1.1), Real(1.128), Real(1.163),
    Real(1.2), Real(1.245), Real(1.3),   Real(1.4),   Real(1.5), Real(1.7)};
constexpr std::array<Real, SLUICE_POINTS> SLUICE_CD = {
    Real(0.1),   Real(0.2),  Real(0.3),   Real(0.338), Real(0.37),  Real(0.4), Real(0.425),
    Real(0.443), Real(0.46), Real(0.474), Real(0.485), Real(0.494), Real(0.5)};
// At or below this ratio the coefficient is held constant, so the first table point is never used.
constexpr Real SLUICE_RATIO_LOW = Real(1.05), SLUICE_CD_LOW = Real(0.27);
constexpr Real SLUICE_RATIO_HIGH = Real(1.7), SLUICE_CD_HIGH = Real(0.5);
// The sluice flow of an upstream water surface that gives no head: it drives the search up.
constexpr Real SLUICE_NO_HEAD_FLOW = Real(0.01);
// Limits the stepping phase only; the bisection has its own limit from weir_max_iterations.
constexpr int SLUICE_STEP_TRIALS = 50;
// The opening's net area below which no pressure flow is computed.
constexpr Real OPENING_AREA_MIN = Real(0.001);

// The highest trigger elevation of a section's blocked and side ineffective areas (-UNSET: none).
Real highest_area_elevation(const XS_WORK& xs) {
    Real z = -UNSET;
    if (xs.INEFF.PRESENT)
        for (int i = 1; i <= xs.INEFF.COUNT; ++i) z = std::max(z, xs.INEFF.ELEV(i));
    if (xs.LEVEE.L_DEFINED) z = std::max(z, xs.LEVEE.L_ELEV);
    if (xs.LEVEE.R_DEFINED) z = std::max(z, xs.LEVEE.R_ELEV);
    return z;
}

// The water surface of section 1 for the pressure energy, and the check against its critical
// energy.
Real upstream_ws(BridgeRecords& b, Real eg, L4& invalid) {
    // Messages of the energy search land in scratch flags and are dropped here; only warning 81
    // reaches the bridge's flags.
    MSG_FLAGS& f = MOD_BRIDGE::store().flag_scratch;
    F_RESET(f);
    const Real ws = ws_for_energy(b, 1, eg, b.comp.total_flow, f);
    const CritResult& cr = b.crit(1);
    // An energy below critical is not enough to reject the answer: the water surface must also lie
    // below PAR_WS, or the energy below PAR_EG. The water surface is returned either way, so
    // callers have to look at the invalid flag.
    if (eg < cr.EG && (ws < cr.PAR_WS || eg < cr.PAR_EG)) {
        invalid = true;
        b.flags.warning(81) = FLAG_ON;
    }
    return ws;
}

} // namespace

// Interpolates linearly between the two table points around the ratio. For 1.45, k is 12
// (1-based), the points are 1.4 and 1.5, and the result is 0.485 + 0.5 * 0.009 = 0.4895. The two
// early returns keep the ratio inside the table, so index k - 2 has a valid point.
Real B_PR_SLC(Real ratio) {
    if (ratio <= SLUICE_RATIO_LOW) return SLUICE_CD_LOW;
    if (ratio >= SLUICE_RATIO_HIGH) return SLUICE_CD_HIGH;
    I4 k = 1;
    bool exact = false;
    FINDCT(Span1<const Real>(SLUICE_RATIO.data()), SLUICE_POINTS, ratio, k, exact);
    if (exact) return SLUICE_CD[std::size_t(k - 1)];
    Real cd = 0;
    INTRPT(SLUICE_RATIO[std::size_t(k - 2)], SLUICE_RATIO[std::size_t(k - 1)], ratio,
           SLUICE_CD[std::size_t(k - 2)], SLUICE_CD[std::size_t(k - 1)], cd);
    return cd;
}

// Sluice equation: Q = Cd * A * sqrt(2g * head), with the head measured from mid-height of the
// gate opening and including the approach velocity head. Section 1 is evaluated with the total
// flow, not the opening's share, and b.res(1) is left at WSEL as a side effect.
Real B_PR_SLQ(BridgeRecords& b, Real WSEL) {
    const BridgeComp& c = b.comp;
    const BridgeData& d = b.data;
    const Real y = WSEL - c.mean_bed;
    const Real gate = c.face2_top - c.mean_bed; // height of the gate opening
    // A gate height of zero or less would break the division, so the ratio falls back to the top
    // of the table, coefficient 0.5.
    const Real cd = d.use_orifice_table ? B_PR_SLC(gate > 0 ? y / gate : SLUICE_RATIO_HIGH)
                                        : d.orifice_sluice_cd;
    evaluate(b, 1, WSEL, c.total_flow);
    const Real hv = b.res(1).S.HV < UNSET_LIMIT ? b.res(1).S.HV : Real(0);
    const Real head = (y - gate / 2 + hv) * TWO_G;
    // Also keeps a negative value out of the square root, for example a depth of 4 under a gate of
    // 10 with a velocity head below 1.
    if (!(head > 0)) return SLUICE_NO_HEAD_FLOW;
    return cd * c.open_area_2 * std::sqrt(head);
}

// Searches the WSEL at which B_PR_SLQ returns Q. Steps of growing size run until one trial passes
// too little and another too much, then bisection narrows that bracket. If stepping fails, WSEL
// becomes a fallback level and c.pressure_only is set, so a returned value alone does not prove
// convergence.
void B_PR_SL(BridgeRecords& b, Real Q, Real& WSEL) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    const BridgeData& d = b.data;
    debug_enter(job, 5, "B_PR_SL", "BRIDGE PRESSURE SLUICE");
    if (debug_at(job, 5)) debug_line(job, 5, "TRIALS  WS-TRY   Q-CALC  Q-BRIDGE  Q-RATIO");
    const Real invert = b.xs(1).ELEV.WET_LOW_A(1);
    const Real ft = d.weir_flow_tolerance;
    // The lower end starts at critical depth, the upper end stays UNSET until some trial passes at
    // least Q.
    Real wsmin = b.crit(1).WS, wsmax = UNSET;
    // Lowest level that a step may reach. With critical at 101, invert 100, minimum pressure
    // elevation 102 and gate top 110, the midpoint 105 governs.
    const Real wl = std::max(
        {b.crit(1).WS, invert + Real(0.01), d.pressure_min_elevation, (invert + c.face2_top) / 2});
    Real trial = std::max(WSEL, wl);
    Real s0 = UNSET;
    bool blocked_start = false;
    const Real area_top = highest_area_elevation(b.xs(1));
    // With ineffective areas or levees present, the first trial is set just above the highest of
    // their elevations, to show on which side of it the answer lies. The original start is kept in
    // s0 for the second trial.
    if (area_top > -UNSET_LIMIT) {
        s0 = trial;
        Real z = area_top + Real(0.01);
        // At a large elevation the addition of 0.01 can be lost to rounding, hence the bigger
        // increment.
        if (z == area_top) z = area_top + Real(0.1);
        trial = std::max(z, wl);
        blocked_start = true;
    }
    auto row = [&](int i, Real z, Real qc, Real r) {
        if (debug_at(job, 5))
            debug_line(job, 5, rt::format("(I4,F9.2,2F9.1,F9.4)", i, z, qc, Q, r));
    };
    // Ends the search with a level just above wl. Reaching the trial limit sets only
    // pressure_only; being pushed below wl twice also sets pressure_no_weir.
    auto fail = [&](bool limit) {
        WSEL = wl + Real(0.01);
        c.pressure_only = true;
        if (!limit) c.pressure_no_weir = true;
        b.flags.warning(c.in_weir_iteration ? 43 : 42) = FLAG_ON;
    };

    // 2. Stepping.
    Real factor = 1, qc = 0, r = 0;
    bool answered = false, failed = false, reset_once = false;
    int i = 0;
    for (;;) {
        ++i;
        if (i > SLUICE_STEP_TRIALS) {
            fail(true);
            failed = true;
            break;
        }
        trial = std::max(trial, wsmin);
        qc = B_PR_SLQ(b, trial);
        r = Q != 0 ? qc / Q : UNSET;
        row(i, trial, qc, r);
        if (std::fabs(1 - r) <= ft) {
            answered = true;
            break;
        }
        if (qc < Q)
            wsmin = std::max(wsmin, trial);
        else
            wsmax = trial;
        // Both ends are now real elevations, so the bisection can take over.
        if (within_markers(wsmax) && within_markers(wsmin)) break;
        Real next;
        // After the first trial, the original start is used if it lies in the direction the answer
        // needs: higher when the flow was short, lower when it was too great.
        if (i == 1 && blocked_start && ((qc < Q && s0 > trial) || (qc >= Q && s0 < trial))) {
            next = s0;
        } else {
            // The step scales with the depth above the invert and is upward while r < 1. Trial
            // 110, invert 100, r = 0.8 and factor 1 give 110 + 10 * 0.36 = 113.6. The factor grows
            // by 0.1 per step, so a slow approach speeds up.
            next = trial + factor * (trial - invert) * (1 - r * r);
            factor += Real(0.1);
        }
        // The first fall to wl or below restarts from a low level, which the loop head lifts to
        // wsmin if that is higher. A second fall ends the search, otherwise it could repeat the
        // same restart.
        if (next <= wl) {
            if (reset_once && next < wl + Real(0.01)) {
                fail(false);
                failed = true;
                break;
            }
            next = std::max(invert + Real(0.01), d.pressure_min_elevation + Real(0.01));
            reset_once = true;
        }
        trial = next;
    }

    // 3. Bisection.
    if (!answered && !failed) {
        const int limit = std::max(d.weir_max_iterations, 1);
        bool done = false;
        for (int k = 1; k <= limit; ++k) {
            // A bracket of 110 to 112 tries 111; too little flow there leaves 111 to 112. The
            // search also stops once the bracket is narrower than bridge_tolerance, even if the
            // flow ratio is still off.
            trial = (wsmin + wsmax) / 2;
            qc = B_PR_SLQ(b, trial);
            r = Q != 0 ? qc / Q : UNSET;
            row(i + k, trial, qc, r);
            if (std::fabs(1 - r) <= ft || wsmax - wsmin <= d.bridge_tolerance) {
                done = true;
                break;
            }
            if (qc < Q)
                wsmin = trial;
            else
                wsmax = trial;
        }
        // Running out of bisections keeps the last midpoint as the answer but marks it, unlike
        // fail, which replaces it.
        if (!done) {
            c.pressure_only = true;
            b.flags.warning(c.in_weir_iteration ? 43 : 42) = FLAG_ON;
        }
    }
    if (!failed) WSEL = trial;

    // 4.
    if (WSEL < c.face2_top) b.flags.note(c.in_weir_iteration ? 17 : 16) = FLAG_ON;
    if (debug_level(job) == 4) {
        debug_line(job, 4, "WSEL     Q-BRIDGE    Q-CALC     Q-RATIO");
        debug_line(job, 4, rt::format("(F9.2,2F11.1,3X,F9.4)", WSEL, Q, qc, r));
    }
    debug_exit(job, 5, "B_PR_SL");
}

// Adds the orifice head to the downstream start_ws: with Q = 5000, Cd = 0.8 and an area of 500, v
// is 12.5 and h about 2.4 ft. Under a sluice gate this energy is only the start of B_PR_SL, and
// section 1's energy at the search's answer replaces it.
void B_PRSSR(BridgeRecords& b, Real Q, Real& EG) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    const BridgeData& d = b.data;
    debug_enter(job, 5, "B_PRSSRE", "PRESSURE");
    c.pressure_no_weir = false;
    c.pressure_only = false;
    if (!usable_coefficient(d.orifice_full_cd)) S_STOP(job, 6);

    // 3. Submerged orifice. A closed opening passes nothing under pressure.
    if (!(c.net_area > OPENING_AREA_MIN)) {
        // The energy stays UNSET, which pressure_flow passes on as an UNSET water surface.
        c.pressure_only = true;
        c.pressure_no_weir = true;
        EG = UNSET;
        debug_line(job, 5, "**** EXIT B_PRSSR  ****");
        return;
    }
    const Real v = Q / (d.orifice_full_cd * c.net_area);
    const Real h = v * v / TWO_G;
    EG = c.start_ws + h;
    if (c.extra_loss < UNSET_LIMIT) EG += c.extra_loss;
    if (debug_at(job, 4)) {
        debug_line(job, 4, "EG       H (FULL PRESSURE EQUATION)");
        debug_line(job, 4, rt::format("(F9.2,F9.4)", EG, h));
    }

    // 4. Sluice gate.
    if (c.sluice) {
        if (!d.use_orifice_table && !usable_coefficient(d.orifice_sluice_cd)) S_STOP(job, 7);
        Real ws = EG;
        B_PR_SL(b, Q, ws);
        // A failed search returns a level that was never evaluated, so section 1 is evaluated
        // here; pressure_flow and B_D_PR read b.res(1) afterwards.
        evaluate(b, 1, ws, c.total_flow);
        EG = b.res(1).S.EG;
        // The sluice energy replaced the orifice one together with its extra loss, so the loss is
        // added anew.
        if (c.extra_loss < UNSET_LIMIT) EG += c.extra_loss;
    }

    // 5, 6.
    if (b.xs(1).ELEV.WET_LOW_A(1) > EG) c.pressure_no_weir = true;
    if (debug_level(job) == 3) {
        debug_line(job, 3, "EG       SLUICE EQUATION?       Q");
        debug_line(job, 3, rt::format("(F9.2,L8,14X,F10.2)", EG, bool(c.sluice), Q));
    }
    debug_line(job, 5, "**** EXIT B_PRSSR  ****");
}

namespace {

// Pressure flow's answer for flow QB through the opening, in the weir iteration.
void pressure_flow(BridgeRecords& b, Real QB, SectionValues& ws, Real& EG, MSG_FLAGS& flags) {
    // The opening carries only QB, but the approach section carries the total flow, so the water
    // surface is taken for the total flow.
    F_RESET(flags);
    B_PRSSR(b, QB, EG);
    // The sluice search leaves section 1 at its answer; under a submerged orifice only the
    // energy is known, and the water surface is the one of that energy.
    if (b.comp.sluice)
        ws(1) = b.res(1).S.WSEL;
    else
        ws(1) = EG < UNSET_LIMIT ? ws_for_energy(b, 1, EG, b.comp.total_flow, flags) : UNSET;
}

} // namespace

// Stores pressure flow alone in the WEIR_ONLY slot (s7, EG7) and the combination with the road in
// the PRESSURE slot (s4, EG4). When the road stays dry both slots get the same answer. Validity is
// kept separately for each, and pressure_only finally takes the one that applies.
void B_D_PR(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    SectionValues& s7 = st.slot(BM::WEIR_ONLY);
    SectionValues& s4 = st.slot(BM::PRESSURE);
    auto& EG7 = method_eg(o, BM::WEIR_ONLY);
    auto& EG4 = method_eg(o, BM::PRESSURE);
    const Real top = face_low_chord_max(b.xs(2));
    debug_enter(job, 3, "B_D_PR", "BRIDGE DRIVER PRESSURE");
    c.log_method = BM::PRESSURE;

    // 2. Pressure flow of the whole flow.
    Real egp = UNSET;
    B_PRSSR(b, c.total_flow, egp);
    s7(1) = b.res(1).S.WSEL;
    c.pressure_invalid = c.pressure_only;
    set_out_flag(o, BR::PRESSURE_NO_WEIR, bool(c.pressure_no_weir));

    // 3, 4.
    bool recompute = true;
    // A sluice answer without extra loss already matches section 1's result and is kept. An extra
    // loss raises the energy, and the orifice knows only an energy, so both need the water surface
    // computed from it.
    if (c.sluice) {
        EG7 = b.res(1).S.EG;
        b.flags.note(23) = FLAG_ON;
        if (c.extra_loss < UNSET_LIMIT)
            EG7 = egp;
        else
            recompute = false;
    } else {
        EG7 = egp;
        b.flags.note(24) = FLAG_ON;
    }
    if (recompute) {
        if (!within_markers(egp) || egp > d.weir_min_elevation) {
            s7(1) = UNSET;
        } else {
            s7(1) = upstream_ws(b, egp, c.pressure_invalid);
            EG7 = egp;
        }
    }

    // 5.
    set_out_flag(o, BR::PRESSURE_DONE, true);
    bool weir = false;
    bool skip_checks = false;
    if (!(egp > d.weir_min_elevation)) {
        s4(1) = s7(1);
        EG4 = EG7;
    } else {
        // 6. Weir flow as well.
        weir = true;
        set_out_flag(o, BR::WEIR_PRESENT, true);
        c.pressure_only = false;
        // Tests the road at an energy equal to the highest low chord. If it would already carry
        // the total flow there, say 10500 of 10000, nothing is left to put the opening under
        // pressure and the combination is rejected.
        if (top > d.weir_min_elevation && top > c.start_ws) {
            Real qw = 0;
            B_WEIR(b, top, qw, st.flag_scratch);
            if (c.total_flow - qw <= 0) {
                c.pressure_weir_invalid = true;
                b.flags.warning(41) = FLAG_ON;
                skip_checks = true;
            } else {
                B_PRSSR(b, c.total_flow, egp);
                if (!(egp >= top)) {
                    c.pressure_weir_invalid = true;
                    b.flags.warning(46) = FLAG_ON;
                    skip_checks = true;
                }
            }
        }
        if (!skip_checks) {
            // 7. The split between the opening and the road.
            const Real low = face_deck_low(b.xs(2));
            // Start of the iteration: the energy method's answer if there is one, otherwise three
            // tenths of the way up from the low deck. Low deck 110 and egp 120 give 113.
            s4(1) = within_markers(method_eg(o, BM::ENERGY)) ? method_eg(o, BM::ENERGY)
                                                             : low + Real(0.3) * (egp - low);
            for (int s = 1; s <= 4; ++s) method_ws(o, BM::WEIR_ONLY, s) = s7(s);
            Real eg = UNSET;
            B_W_ITR(b, s4, eg, pressure_flow);
            // pressure_only was cleared before this branch's calculations, so it does not carry
            // the verdict of the first, whole-flow solution.
            c.pressure_weir_invalid = c.pressure_only;
            if (s4(1) >= b.xs(2).ELEV.HIGHEST(3)) {
                c.pressure_weir_invalid = true;
                b.flags.note(5) = FLAG_ON;
            }
            set_out_flag(o, BR::WEIR_PRESENT, true);
            if (c.sluice && !(c.extra_loss < UNSET_LIMIT)) {
                EG4 = b.res(1).S.EG;
                s4(1) = b.res(1).S.WSEL;
            } else {
                s4(1) = within_markers(eg) ? upstream_ws(b, eg, c.pressure_weir_invalid) : UNSET;
                EG4 = eg;
            }
        }
    }

    // 8. Final checks.
    if (!skip_checks) {
        // Pressure flow needs an upstream surface at least as high as the highest low chord and an
        // energy not below the downstream start.
        if (weir) {
            if (s4(1) < top) {
                c.pressure_weir_invalid = true;
                b.flags.note(38) = FLAG_ON;
            } else if (EG4 < c.start_eg) {
                c.pressure_weir_invalid = true;
                b.flags.warning(46) = FLAG_ON;
            }
        } else {
            // Without weir flow the low energy is reported even when the surface test is the one
            // that rejects the answer; with weir flow only the first failing test is reported.
            const bool low_energy = EG7 < c.start_eg;
            if (low_energy) b.flags.warning(45) = FLAG_ON;
            if (s7(1) < top) {
                c.pressure_invalid = true;
                b.flags.note(37) = FLAG_ON;
            } else if (low_energy) {
                c.pressure_invalid = true;
            }
        }
    }

    // 9.
    c.pressure_only = weir ? c.pressure_weir_invalid : c.pressure_invalid;
    set_out_flag(o, BR::PRESSURE_WEIR_NO_WEIR, weir && c.pressure_no_weir);
    debug_exit(job, 3, "B_D_PR");
}
