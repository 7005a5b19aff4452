/*
 * Solves the bridge sections by balancing specific force, with pier drag, obstruction, and
 * optional friction and weight terms, from section 4 up to section 1. For each step B_M_INT fixes
 * the force required by the known section, then B_M_ITR searches for the surface at which B_M_SF
 * gives the same force; this order matters because both work through the MOD_MOMENTUM store. B_D_M
 * repeats the walk without weight if necessary and then tests the answer against the deck and the
 * energies. A failure at any stage is recorded in momentum_invalid, which stops the walk and makes
 * a later B_D_M call return at once.
 */
#include "bridge/momentum.hpp"

#include "bridge/bridge_setup.hpp"
#include "bridge/energy_method.hpp"
#include "bridge/face_forces.hpp"
#include "bridge/mixed_regime.hpp"
#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/pier_debris.hpp"

#include <algorithm>
#include <cmath>

rt::LazyModuleStore<MOD_MOMENTUM::Store> MOD_MOMENTUM::store;

namespace {

constexpr Real DEFAULT_DRAG = Real(2.0);
// The bracketing trials around the energy method's water surface.
constexpr Real TRIAL_OFFSET = Real(0.3);
constexpr int BRACKET_TRIALS = 15;
// Refinement may use the secant step up to trial 20 and halves the bracket afterwards. Past trial
// 70, a force ratio within tolerance is accepted however wide the bracket still is.
constexpr int REFINE_TRIALS = 100;
constexpr int SECANT_TRIALS = 20;
constexpr int LATE_TRIALS = 70;
// Acceptance of the walk with the weight term.
constexpr Real WEIGHT_SHARE_LIMIT = Real(0.2);
constexpr Real WEIGHT_SHARE_NOTE = Real(0.1);
constexpr Real FACE_EG_MARGIN = Real(0.03);

// The forces that belong to section s in a step with its neighbour k: the drag on the piers is
// taken from the flow upstream of the bridge, the hydrostatic forces of the piers and of the
// obstructed flow area act at the faces.
struct Terms {
    Real drag = 0, p1 = 0, p4 = 0, r1 = 0, r4 = 0;
};

// Forces are filled only for the step they belong to. Section 2 gets p1 and r1 when paired with
// section 1 but none when paired with section 3; section 3 likewise gets p4 and r4 only when
// paired with 4.
Terms section_terms(BridgeRecords& b, int s, int k, Real ws, Real area) {
    MOD_MOMENTUM::Store& m = MOD_MOMENTUM::store();
    Terms t;
    const bool piers = bool(b.data.has_piers);
    if (s == 1 && piers) {
        Real unused = 0;
        B_M_PIER(ws, b.Q, area, b.data, b.xs(2), b.no_piers(1), m.scratch, t.drag, unused);
    }
    if (s == 2 && k == 1) {
        B_M_ROAD(ws, b.Q, b.no_piers(1), b.xs(1), m.scratch, t.r1);
        if (piers) {
            Real unused = 0;
            B_M_PIER(ws, b.Q, area, b.data, b.xs(2), b.no_piers(1), m.scratch, unused, t.p1);
        }
    }
    if (s == 3 && k == 4) {
        B_M_ROAD(ws, b.Q, b.no_piers(2), b.xs(4), m.scratch, t.r4);
        if (piers) {
            Real unused = 0;
            B_M_PIER(ws, b.Q, area, b.data, b.xs(3), b.no_piers(2), m.scratch, unused, t.p4);
        }
    }
    return t;
}

// The sum of a section's specific force with its forces (friction and weight are those of the
// step, given for the trial section only).
Real B_M_SF_C(const JobControl& job, int s, Real sf, Real friction, Real weight, const Terms& t) {
    const Real fr = friction;
    // Signs: the drag and the forces at the upstream face oppose the flow on section 1's side,
    // those at the downstream face on section 4's side.
    Real out = sf + weight + fr;
    // Section 1 with a specific force of 1000 and a drag of 40 gives 960, which the step between 1
    // and 2 balances against section 2's force plus p1 and r1.
    out += (s == 1 ? -1 : 1) * (t.drag + t.p1 + t.r1);
    out += (s == 4 ? -1 : 1) * (t.p4 + t.r4);
    if (debug_at(job, 6)) {
        debug_line(job, 6,
                   "   SF_C     SF_A     FRIC   WEIGHT     DRAG  P1_STAT  P4_STAT  R1_STAT  "
                   "R4_STAT  ISEC_CALC");
        debug_line(
            job, 6,
            rt::format("(2F9.2,7F9.3,I8)", out, sf, fr, weight, t.drag, t.p1, t.p4, t.r1, t.r4, s));
    }
    return out;
}

// The reach length of the step towards section s.
Real step_length(const BridgeRecords& b, int s) {
    const BridgeData& d = b.data;
    if (subcritical(b.job)) {
        if (s == 1) return d.length_upstream;
        if (s == 2) return d.length_bridge;
        return d.length_downstream;
    }
    if (s == 2) return d.length_upstream;
    if (s == 3) return d.length_bridge;
    return d.length_downstream;
}

// Friction and weight between the known section k and the trial section s.
void B_MF_WF(BridgeRecords& b, int s, int k, const XS_HYD_STATE& trial, Real& friction,
             Real& weight) {
    MOD_MOMENTUM::Store& m = MOD_MOMENTUM::store();
    friction = weight = 0;
    const BridgeData& d = b.data;
    if (!d.momentum_friction && !d.momentum_weight) return;
    // Uses the known area stored by B_M_INT, so that call must come first.
    const Real mean_area = (m.known_area + trial.A(1)) / 2;
    if (d.momentum_friction) {
        Real sf = 0;
        I4 used = 0;
        FSLOPE(subcritical(b.job), 0, b.Q, b.Q, m.known_k, trial.K(1), sf, used);
        // A slope of 0.001 over a length of 50 with a mean area of 200 gives 10. It is made
        // negative when the trial section is upstream of the known one, because friction then acts
        // between them in the opposite sense.
        friction = sf * step_length(b, s) * mean_area;
        if (s < k) friction = -friction;
    }
    if (d.momentum_weight) weight = (b.comp.momentum_bed(s) - b.comp.momentum_bed(k)) * mean_area;
}

// The computed specific force of trial section s at WS with known section k.
Real B_M_SF(BridgeRecords& b, int s, int k, Real ws) {
    MOD_MOMENTUM::Store& m = MOD_MOMENTUM::store();
    evaluate(b.xs(s), m.trial, ws, b.Q, EVAL::WHOLE);
    const XS_HYD_STATE& st = m.trial.S;
    Real friction = 0, weight = 0;
    B_MF_WF(b, s, k, st, friction, weight);
    const Terms t = section_terms(b, s, k, ws, st.A(1));
    const Real sf = B_M_SF_C(b.job, s, m.trial.SPEC_FORCE(1), friction, weight, t);
    m.last_sf = sf;
    m.last_weight = weight;
    return sf;
}

// The known section k of a step towards section `to`.
void B_M_INT(BridgeRecords& b, int k, int to, Real ws) {
    MOD_MOMENTUM::Store& m = MOD_MOMENTUM::store();
    evaluate(b, k, ws, b.Q, EVAL::WHOLE);
    const XS_RESULT& r = b.res(k);
    m.known_area = r.S.A(1);
    m.known_k = r.S.K(1);
    m.known_bed = B_MRB(ws, r.S);
    const Terms t = section_terms(b, k, to, ws, r.S.A(1));
    // Friction and weight are passed as zero because they are charged in full to the trial
    // section; adding them here would count them twice.
    m.sf_required = B_M_SF_C(b.job, k, r.SPEC_FORCE(1), 0, 0, t);
}

// The relative excess over the required force: 1050 against 1000 gives 0.05. A required force of
// zero cannot be divided by, so the result is 0 for an exact match and UNSET otherwise.
Real ratio_of(Real sf, Real required) {
    if (required == 0) return sf == 0 ? Real(0) : UNSET;
    return sf / required - 1;
}

// The search of section s's water surface: bracketing, then refinement. Returns whether an
// answer was found; WS receives it (critical depth when there is none).
bool B_M_ITR(BridgeRecords& b, int s, int k, Real known_ws, Fix1<CritResult, 4>& crit, Real& ws) {
    MOD_MOMENTUM::Store& m = MOD_MOMENTUM::store();
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    const BridgeData& d = b.data;
    const bool sub = subcritical(job);
    // Specific force grows with depth above critical depth and falls with depth below it.
    // Multiplying by dir lets one comparison mean "surface too high" in both regimes.
    const Real dir = sub ? 1 : -1;
    const Real ftol = d.weir_flow_tolerance;
    Real& wsmax = m.wsmax;
    Real& wsmin = m.wsmin;
    wsmax = UNSET;
    wsmin = -UNSET;
    m.rmax = m.rmin = 0;

    // B_M_ITR1: bracketing.
    debug_enter(job, 6, "B_M_ITR1", "ITERATE BETWEEN TWO CROSS SECTIONS");
    bool bracketed = false;
    XS_WORK& xs = b.xs(s);
    if (sub && xs.N_POINT_SETS > 1) {
        // If the force at the low chord is still below the required one, the surface would have to
        // lie above the opening. The method is then given up with the low chord as its answer;
        // otherwise the low chord becomes the upper bound.
        const Real top = face_low_chord_max(xs);
        if (!(B_M_SF(b, s, k, top) < m.sf_required)) {
            wsmax = top;
        } else {
            c.momentum_invalid = true;
            b.flags.note(8) = FLAG_ON;
            ws = top;
            return false;
        }
    }
    if (!crit(s).KNOWN) {
        MSG_FLAGS& f = MOD_BRIDGE::store().flag_scratch;
        F_RESET(f);
        CRITWS(job, b.Q, b.crit_opt, xs, crit(s), m.scratch, f);
    }
    const Real zc = crit(s).WS;
    const Real sf_c = B_M_SF(b, s, k, zc);
    // Specific force is least at critical depth, so if it already exceeds the required force
    // there, no surface can balance the step.
    if (sf_c > m.sf_required) {
        ws = zc;
        if (!sub && !mixed_run(job)) c.momentum_note = true;
        debug_line(job, 3, "NOT ENOUGH MOMENTUM FOR VALID ANSWER FOR THE GIVEN FLOW REGIME");
        debug_line(job, 3, "USE CRITICAL DEPTH FOR THIS CROSS SECTION");
        c.momentum_invalid = true;
        return false;
    }
    // Critical depth separates the two branches: it is the lower bound of a subcritical search and
    // the upper bound of a supercritical one.
    if (sub)
        wsmin = std::max(wsmin, zc), m.rmin = ratio_of(sf_c, m.sf_required);
    else
        wsmax = std::min(wsmax, zc), m.rmax = ratio_of(sf_c, m.sf_required);

    const Real zi = face_invert(xs);
    const Real factor = sub ? Real(3) : Real(1) / 3;
    const Real e = c.energy_ws(s);
    const Real candidates[6] = {e,        e - TRIAL_OFFSET, e + TRIAL_OFFSET,
                                known_ws, e - TRIAL_OFFSET, e + TRIAL_OFFSET};
    // Without a usable candidate the trials move away from critical depth into the regime's
    // branch (the depth tripled, or cut to a third).
    Real trial = zc;
    Real next = zi + (zc - zi) * factor;
    if (within_markers(wsmax) && within_markers(wsmin) && !(next > wsmin && next < wsmax))
        next = (wsmin + wsmax) / 2;
    for (int i = 1; i <= BRACKET_TRIALS; ++i) {
        // A candidate is used only strictly inside the current bounds, so one that has already
        // become a bound is not tried again.
        if (i <= 6 && within_markers(candidates[i - 1]) && candidates[i - 1] > wsmin &&
            candidates[i - 1] < wsmax)
            trial = candidates[i - 1];
        else
            trial = next;
        const Real sf = B_M_SF(b, s, k, trial);
        const Real r = ratio_of(sf, m.sf_required);
        if (dir * sf > dir * m.sf_required && trial < wsmax) {
            wsmax = trial;
            m.rmax = r;
        } else if (trial > wsmin) {
            wsmin = trial;
            m.rmin = r;
        }
        // A match closes the open side to within 1 of the trial. If 12.0 has just become wsmax and
        // wsmin is 8.0, the bracket becomes 11.0 to 12.0.
        if (std::fabs(r) < ftol) {
            wsmax = std::min(wsmax, trial + 1);
            wsmin = std::max(wsmin, trial - 1);
            bracketed = true;
            break;
        }
        const bool both = within_markers(wsmax) && within_markers(wsmin);
        // Both bounds alone do not end the search before the fourth trial, which gives the energy
        // method's surface and its neighbours a chance to narrow the bracket first.
        if (both && i >= 4) {
            if (trial < wsmin || trial > wsmax) trial = (wsmin + wsmax) / 2;
            bracketed = true;
            break;
        }
        // With the invert at 10 and a trial at 12, the next trial is 16 in subcritical flow and
        // about 10.67 in supercritical flow. A value outside a closed bracket is replaced by its
        // middle.
        next = zi + (trial - zi) * factor;
        if (both && (next <= wsmin || next >= wsmax)) next = (wsmin + wsmax) / 2;
    }
    debug_exit(job, 6, "B_M_ITR1");
    if (!bracketed) {
        ws = zc;
        debug_line(job, 3, "NOT ENOUGH MOMENTUM FOR VALID ANSWER FOR THE GIVEN FLOW REGIME");
        debug_line(job, 3, "USE CRITICAL DEPTH FOR THIS CROSS SECTION");
        c.momentum_invalid = true;
        return false;
    }

    // B_M_ITR2: refinement.
    debug_enter(job, 6, "B_M_ITR2", "ITERATE BETWEEN TWO CROSS SECTIONS");
    const Real tol = d.bridge_tolerance;
    Real best = trial, best_r = UNSET, best_share = 0;
    bool damp = false, converged = false;
    Real z = trial;
    for (int it = 1; it <= REFINE_TRIALS; ++it) {
        const Real sf = B_M_SF(b, s, k, z);
        const Real r = ratio_of(sf, m.sf_required);
        // The trial with the smallest ratio is kept, since the last one need not be the best. Its
        // weight share is kept with it: a weight of 30 in a force of 200 gives 0.15.
        if (std::fabs(r) < std::fabs(best_r)) {
            best = z;
            best_r = r;
            best_share = sf != 0 ? std::fabs(m.last_weight / sf) : Real(0);
        }
        if (dir * r > 0) {
            wsmax = z;
            m.rmax = r;
        } else {
            wsmin = z;
            m.rmin = r;
        }
        if (debug_at(job, 5)) {
            debug_line(job, 5, "WS-TRY   SF     SF-CALC   SF-RATIO  WSMAX   WSMIN");
            debug_line(
                job, 5,
                rt::format("(F9.2,2F9.0,F9.4,2F9.2)", z, m.sf_required, sf, r, wsmax, wsmin));
        }
        if (wsmax - wsmin < tol) {
            converged = true;
            break;
        }
        if (std::fabs(r) < ftol) {
            if (it > LATE_TRIALS || wsmax - wsmin < 2 * tol) {
                converged = true;
                break;
            }
            // The force matches but the bracket is still wide. Damping shifts later trials off the
            // estimated root so that the far bound can move in as well.
            damp = true;
        }
        const Real mid = (wsmax + wsmin) / 2;
        if (it <= SECANT_TRIALS && std::fabs(r) <= Real(0.5) && m.rmax != m.rmin) {
            // With wsmax 12 at ratio 0.3 and wsmin 11 at -0.1, the secant gives 12 - 0.3/0.4 =
            // 11.25; damped with the middle 11.5 it becomes 11.375.
            z = wsmax - (wsmax - wsmin) * m.rmax / (m.rmax - m.rmin);
            if (!(z > wsmin && z < wsmax)) z = mid;
            if (damp) z = (z + mid) / 2;
        } else {
            z = mid;
            if (damp) z = (z + wsmin) / 2;
        }
    }
    // The largest share over the sections of the walk is kept, and B_D_M judges the weight term by
    // it.
    c.weight_share = std::max(c.weight_share, best_share);
    ws = best;
    // The trials went to the store's record, so the accepted surface is evaluated once more to
    // fill b.res(s).
    evaluate(b, s, best, b.Q, EVAL::WHOLE);
    if (debug_at(job, 4)) {
        debug_line(job, 4, "WS-FINAL   SF     SF-CALC   SF-RATIO  WSMAX   WSMIN  CONVERGED");
        debug_line(job, 4,
                   rt::format("(F9.2,2F9.0,F9.4,2F9.2,L8)", best, m.sf_required,
                              m.sf_required * (1 + best_r), best_r, wsmax, wsmin, converged));
    }
    debug_exit(job, 6, "B_M_ITR2");
    if (!converged) c.momentum_invalid = true;
    return converged;
}

// The section loop of one walk.
void B_MF(BridgeRecords& b, int from, int to, SectionValues& ws, Fix1<CritResult, 4>& crit) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    const int step = to > from ? 1 : -1;
    for (int s = from + step; s != to + step; s += step) {
        const int k = s - step;
        B_M_INT(b, k, s, ws(k));
        if (mixed_run(job) && subcritical(job) && c.flow_class == 2 && c.went_critical(3) &&
            s == 2) {
            // Class 2 flow with section 3 critical puts section 2 at critical depth without a
            // force search. When high_flow_needed is set, the critical record is used as it
            // stands.
            if (!c.high_flow_needed) {
                MSG_FLAGS& f = MOD_BRIDGE::store().flag_scratch;
                F_RESET(f);
                CRITWS(job, b.Q, b.crit_opt, b.xs(2), crit(2), MOD_MOMENTUM::store().scratch, f);
            }
            ws(2) = crit(2).WS;
            c.went_critical(2) = true;
            evaluate(b, 2, ws(2), b.Q, EVAL::WHOLE);
            continue;
        }
        Real answer = UNSET;
        const bool found = B_M_ITR(b, s, k, ws(k), crit, answer);
        ws(s) = answer;
        if (found && crit(s).KNOWN && answer == crit(s).WS) {
            c.went_critical(s) = true;
            c.momentum_forced = true;
        }
        // Sections beyond a failed one are not computed, because they would start from a surface
        // that does not balance.
        if (c.momentum_invalid) break;
    }
}

} // namespace

void B_MOMENT(BridgeRecords& b, int from, int to, Real start_ws, SectionValues& ws,
              Fix1<CritResult, 4>& crit) {
    JobControl& job = b.job;
    BridgeComp& c = b.comp;
    debug_enter(job, 5, "B_MOMENT", "BRIDGE MOMENTUM");
    ws(from) = start_ws;
    B_MF(b, from, to, ws, crit);
    if (c.extra_loss < UNSET_LIMIT && !c.momentum_invalid) {
        MSG_FLAGS& f = MOD_BRIDGE::store().flag_scratch;
        F_RESET(f);
        // The extra loss enters once, at one end: added to the energy at section 1, or subtracted
        // at section 4 when that section went critical and momentum_forced is off. An energy of
        // 12.0 with a loss of 0.2 gives 12.2 upstream.
        if (c.momentum_forced || !c.went_critical(4)) {
            evaluate(b, 1, ws(1), b.Q);
            ws(1) = ws_for_energy(b, 1, b.res(1).S.EG + c.extra_loss, b.Q, f);
        } else {
            evaluate(b, 4, ws(4), b.Q);
            ws(4) = ws_for_energy(b, 4, b.res(4).S.EG - c.extra_loss, b.Q, f);
        }
    }
    if (!within_markers(ws(to)) && !c.momentum_invalid) b.flags.warning(20) = FLAG_ON;
    debug_exit(job, 5, "B_MOMENT");
}

namespace {

// A step of the momentum method, for the mixed-regime attempt.
void momentum_step(BridgeRecords& b, int from, int to, SectionValues& ws,
                   Fix1<CritResult, 4>& crit) {
    B_MOMENT(b, from, to, ws(from), ws, crit);
}

} // namespace

void B_D_M(BridgeRecords& b) {
    JobControl& job = b.job;
    BridgeData& d = b.data;
    BridgeComp& c = b.comp;
    BridgeResult& o = b.out;
    MOD_BRIDGE::Store& st = MOD_BRIDGE::store();
    SectionValues& slot = st.slot(BM::MOMENTUM);
    debug_enter(job, 3, "B_D_M", "BRIDGE DRIVER MOMENTUM");
    c.log_method = BM::MOMENTUM;
    if (c.momentum_invalid) {
        debug_exit(job, 3, "B_D_M");
        return;
    }

    // 2. The drag coefficient.
    if (d.has_piers && !usable_coefficient(d.drag_coefficient)) {
        if (d.momentum_low_flow) S_STOP(job, 4);
        b.flags.warning(35) = FLAG_ON;
        d.drag_coefficient = DEFAULT_DRAG;
    }

    // 3, 4. The walk, repeated once without the weight term when the weight term misleads it.
    const bool weight_given = bool(d.momentum_weight);
    // Copied before the first walk so that a second one starts without the first one's
    // momentum_invalid, weight share or flags.
    const BridgeComp saved_comp = c;
    const MSG_FLAGS saved_flags = b.flags;
    const SectionValues saved_slot = slot;
    Fix1<Real, 4> eg{};
    for (int attempt = 1; attempt <= 2; ++attempt) {
        c.went_critical.fill(L4{});
        B_MOMENT(b, 4, 1, c.start_ws_copy, slot, b.crit);
        if (c.momentum_forced)
            for (int f = 2; f <= 3; ++f)
                if (!within_markers(slot(f))) slot(f) = b.crit(f).WS;
        for (int s = 1; s <= 4; ++s) {
            if (within_markers(slot(s))) evaluate(b, s, slot(s), b.Q);
            // Taken before the mixed-regime attempt and not updated by it, so the energy tests
            // further down compare the energies of the momentum walk.
            eg(s) = within_markers(slot(s)) ? b.res(s).S.EG : UNSET;
        }
        set_out_flag(o, BR::MOMENTUM_DONE, true);
        if (mixed_run(job) && subcritical(job) && !c.momentum_invalid)
            B_D_MX(b, BM::MOMENTUM, b.crit, momentum_step);
        method_eg(o, BM::MOMENTUM) = eg(1);
        if (!d.momentum_weight) break;
        // Energy should fall in the direction of flow, so a section with more energy than its
        // upstream neighbour counts against the weight term, for example 10.4 at section 3 and
        // 10.3 at section 2.
        const bool rising = eg(2) > eg(1) || eg(3) > eg(2) || eg(4) > eg(3);
        // A weight share of 0.15 is accepted with warning 72, while 0.25 leads to the second walk.
        if (!rising && c.weight_share <= WEIGHT_SHARE_LIMIT) {
            if (c.weight_share > WEIGHT_SHARE_NOTE) b.flags.warning(72) = FLAG_ON;
            break;
        }
        c = saved_comp;
        b.flags = saved_flags;
        slot = saved_slot;
        // Raised after the flags are restored, otherwise the restore would erase it. The second
        // walk has no weight term and leaves the loop at the test above.
        b.flags.warning(rising ? 95 : 73) = FLAG_ON;
        d.momentum_weight = false;
    }
    d.momentum_weight = weight_given;

    // 5. The answer must stay under the deck.
    if (!(method_eg(o, BM::MOMENTUM) <= face_deck_low(b.xs(2))) ||
        !(slot(2) < face_low_chord_max(b.xs(2))) || !(slot(3) < face_low_chord_max(b.xs(3)))) {
        c.momentum_invalid = true;
        b.flags.note(8) = FLAG_ON;
    }

    // 6. The energy must not rise through the bridge.
    if (!c.momentum_invalid) {
        const Real face_eg = std::max(eg(2), eg(3));
        // With a face energy of 10.00, an upstream energy of 9.96 is rejected because 9.99 is
        // still too low, while 9.98 is within the margin of 0.03 and only raises warning 97.
        if (eg(1) < c.start_eg || eg(1) + FACE_EG_MARGIN < face_eg) {
            c.momentum_invalid = true;
            b.flags.warning(69) = FLAG_ON;
        } else if (eg(1) < face_eg) {
            b.flags.warning(97) = FLAG_ON;
        }
    }
    if (!c.momentum_invalid && c.momentum_forced) {
        if (eg(4) > std::min(eg(2), eg(3)) || eg(4) > eg(1)) {
            // The step from 3 to 4 is redone by the supercritical standard step, which replaces
            // slot(4). log_method is still momentum here, so its flags are filed under that
            // method. The regime switch must be set back before returning.
            job.set_l(JC::SUBCRITICAL, false);
            B_STDSTP(b, 3, 4, slot, b.crit);
            job.set_l(JC::SUBCRITICAL, true);
            b.flags.warning(103) = FLAG_ON;
        }
        if (mixed_run(job))
            b.flags.note(18) = FLAG_ON;
        else
            b.flags.warning(17) = FLAG_ON;
    }
    debug_exit(job, 3, "B_D_M");
}
