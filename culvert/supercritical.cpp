/*
 * Tests whether a culvert barrel runs supercritical and, in a supercritical pass, carries that
 * flow from the inlet to the section downstream. Two records of a group are worked side by side:
 * comp holds the answer so far, saved is a trial copied from it, and an accepted trial is copied
 * back over comp. C_I_SUP leads the check after a subcritical answer. C_SUP leads the pass and
 * needs its order: C_SUP_BG prepares the records, C_DPTH_I finds the inlet depth, C_FRDWTR runs
 * the profile and C_DP_S_O ends at the downstream section. Outlet states and the work record's
 * INLET_SWITCH pass the decisions between these steps.
 */
#include "culvert/supercritical.hpp"

#include "culvert/answer_storage.hpp"
#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/inlet_control.hpp"
#include "culvert/outlet_control.hpp"
#include "profile/profile_common.hpp"
#include "profile/trial_elevations.hpp"
#include "results/read_back.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real VENA_DISTANCE = 3; // rises below the inlet
// Applies to the energy difference, not to the depth.
constexpr Real VENA_TOL = static_cast<Real>(0.01);
constexpr Real VENA_DEPTH_MIN = static_cast<Real>(0.02);
constexpr int VENA_DIVISIONS = 10;
constexpr int VENA_ITERATIONS = 100;
constexpr int INLET_ITERATIONS = 20;
// Largest accepted gap between a trial elevation and the water surface computed from it.
constexpr Real INLET_TOL = static_cast<Real>(0.1);
constexpr int OUTLET_TRIALS = 20;
constexpr Real OUTLET_TOL = static_cast<Real>(0.01);

BarrelProps props(Real y, Real q, const ClvRecord& g) {
    BarrelProps p;
    C_HYDPAR(y, q, g, p);
    return p;
}

// The saved record as the start of a supercritical trial: nothing full, stepping downstream.
void clear_full_flags(CulvertGroupComp& r) {
    r.FULL_OUTLET = r.FULL = r.WENT_FULL = r.WENT_FULL_STEP = r.STEP_UP = false;
}

} // namespace

// Carries the energy at DEPTH back up to the inlet, so E is a height above the upstream invert:
// friction over X is added and the fall of the barrel taken off. With X = 12, a mean friction
// slope of 0.004 and SLOPE 0.01, E is 0.072 less than depth plus velocity head.
void C_VENA_E(Real DEPTH, Real Q, Real X, const ClvRecord& G, Real SLOPE, Real SF_REF, Real& E,
              BarrelProps& P) {
    P = props(DEPTH, Q, G);
    const Real sf = barrel_friction_slope(P);
    E = X * ((sf + SF_REF) / 2 - SLOPE) + DEPTH + P.HV;
}

// Searches below critical depth, where energy rises as the depth falls, for the depth whose energy
// at the inlet equals the inlet-control energy less the entrance loss. VENA_FOUND is set only on
// convergence; each other way out leaves saved untouched, so the caller must test the flag.
void C_VENA(const JobControl& /*job*/, const ClvRecord& G, CulvertGroupComp& saved,
            const CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& /*flags*/) {
    const Real D = CG::D(G);
    const Real Q = saved.Q_BARREL;
    const Real S0 = saved.SLOPE;
    const Real X = VENA_DISTANCE * D;
    const BarrelProps full = props(D, Q, G);
    const Real sf_ref = barrel_friction_slope(full);
    const Real target = comp.IC_EG - CG::ke(G) * full.HV - G.F.inv_us;
    BarrelProps p;
    auto energy = [&](Real y) {
        Real e = 0;
        C_VENA_E(y, Q, X, G, S0, sf_ref, e, p);
        return e;
    };
    const Real dc = crit.DEPTH;
    const Real e_dc = energy(dc);
    // Critical depth has the least energy, so a target below it has no solution.
    if (e_dc > target) return;

    // Bracket: a shallow end whose energy exceeds the target and a deep end that does not.
    Real y_lo = 0, e_lo = 0, y_hi = dc, e_hi = e_dc;
    Real y = dc / 2;
    Real e = energy(y);
    if (target < e) {
        y_lo = y;
        e_lo = e;
    } else {
        // Divides the depth by three until the energy passes the target, keeping the last depth
        // that failed as the deep end. From dc = 1.8 the trials are 0.9, 0.3, 0.1, 0.033 and 0.02,
        // where the floor ends the search.
        bool found = false;
        for (int i = 1; i <= VENA_DIVISIONS && y > VENA_DEPTH_MIN; ++i) {
            y_hi = y;
            e_hi = e;
            y = std::max(y / 3, VENA_DEPTH_MIN);
            e = energy(y);
            if (target < e) {
                y_lo = y;
                e_lo = e;
                found = true;
                break;
            }
        }
        if (!found) return;
    }
    INTRPT(e_lo, e_hi, target, y_lo, y_hi, y);
    for (int it = 1; it <= VENA_ITERATIONS; ++it) {
        e = energy(y);
        if (std::fabs(e - target) < VENA_TOL) {
            saved.VENA_DEPTH = y;
            saved.VENA_DIST = X;
            saved.VENA_FOUND = true;
            saved.INLET_DEPTH = D;
            return;
        }
        // Relative miss that picks the next step: interpolation within half the target, bisection
        // beyond it, where the energy curve is too steep for a straight line. For a target of 6,
        // an energy of 8 gives 0.33 and interpolates; 10 gives 0.67 and bisects. A zero target
        // counts as 1 and bisects.
        const Real r = target != 0 ? e / target - 1 : Real(1);
        if (e > target) {
            y_lo = y;
            e_lo = e;
        } else {
            y_hi = y;
            e_hi = e;
        }
        if (std::fabs(r) <= Real(0.5))
            INTRPT(e_lo, e_hi, target, y_lo, y_hi, y);
        else
            y = (y_lo + y_hi) / 2;
    }
}

// Points are numbered from the outlet at 1 up to the inlet at BARREL_POINTS, so both loops walk
// downstream. The inlet point takes the supercritical depth without a test, and point 1 is never
// compared. The end properties are worked on copy, so gres stays as it was.
void C_H_JUMP(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              const CulvertGroupComp& saved, const CulvertGroupResult& gres,
              CulvertGroupResult& copy) {
    copy = gres;
    C_END_HP(work, G, comp, copy);
    C_PUT_WS(G, comp, copy);
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real Q = comp.Q_BARREL;
    const Real hv_full = props(D, Q, G).HV;
    comp.DEPTH(BARREL_POINTS) = saved.DEPTH(BARREL_POINTS);
    int start = BARREL_POINTS - 1;
    // Below a vena contracta the comparison starts at the first point at least VENA_DIST from the
    // inlet; the points passed over keep their depths. If no point is that far down, start ends at
    // 1 and the next loop does nothing.
    if (saved.VENA_FOUND) {
        for (int k = BARREL_POINTS - 1; k >= 1; --k) {
            start = k;
            if (L - gres.STA(k) >= saved.VENA_DIST) break;
        }
    }
    for (int k = start; k >= 2; --k) {
        // A point without a depth lies in the part of the barrel that runs full.
        Real ys = below_unset(comp.DEPTH(k)) ? comp.DEPTH(k) : D;
        // A full section gets its pressure head above the crown added, so that its specific force
        // includes the pressure. With D = 4, an energy of 108.5, a water surface of 107 and a full
        // velocity head of 0.5, the depth becomes 5.
        if (ys >= D) ys += copy.EG(k) - copy.WS(k) - hv_full;
        const Real yp = saved.DEPTH(k);
        // The first point where the subcritical force is no longer smaller fixes the jump; that
        // point and those downstream keep their subcritical depths.
        if (props(ys, Q, G).SF < props(yp, Q, G).SF)
            comp.DEPTH(k) = yp;
        else
            break;
    }
}

void C_I_SUP(JobControl& job, const NodeRecord& /*node*/, CulvertCase& c, int g, Real& HEAD) {
    debug_enter(job, 4, "C_I_SUP", "CULVERT INLET SUPERCRITICAL FLOW");
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertGroupResult& gres = c.gres(g);
    CulvertCrit& crit = c.crit(g);
    CulvertWork& work = c.work;
    const Real D = CG::D(G);

    // The copy comes before any change to comp, so the trial starts from the complete subcritical
    // answer.
    saved = comp;
    saved.SUPER_PROFILE = true;
    clear_full_flags(saved);
    saved.LENGTH_FULL = UNSET;
    comp.SUPER_PROFILE = true;
    if (comp.NORMAL_DEPTH < static_cast<Real>(0.001) || is_unset(comp.NORMAL_DEPTH))
        C_NORM_D(G, comp, c.flags);
    HEAD = comp.IC_EG - G.F.inv_us;

    bool check_filling = false;
    bool look_further = true;
    // High heads under inlet control must yield a vena contracta before a profile is tried; for a
    // rise of 4 that means a head of 6 or more. Without one, only the check for a filling barrel
    // remains.
    if (comp.CONTROL == CONTROL_INLET && HEAD >= VENA_HEAD_RATIO * D) {
        comp.INLET_DEPTH = saved.INLET_DEPTH = D;
        C_VENA(job, G, saved, comp, crit, c.flags);
        if (!saved.VENA_FOUND) {
            check_filling = true;
            look_further = false;
        }
    }
    if (look_further) {
        // Without a vena contracta, a supercritical profile needs a steep barrel, one whose normal
        // depth is below critical.
        if (saved.VENA_FOUND || crit.DEPTH > comp.NORMAL_DEPTH) {
            saved.SUPER_PASS = true;
            bool jump = false;
            C_FRDWTR(job, work, G, comp, saved, gres, crit, jump, c.flags);
            if (saved.OUTLET_STATE == OUTLET_SUPERCRITICAL) {
                C_S_D_CK(job, false, c, g);
            } else if (saved.OUTLET_STATE == OUTLET_JUMP) {
                // Set before C_H_JUMP, which hands the work record on to C_END_HP.
                work.US_EG = gres.US_EG;
                comp.INLET_DEPTH = saved.INLET_DEPTH;
                CulvertGroupResult copy{};
                C_H_JUMP(work, G, comp, saved, gres, copy);
            }
            if (comp.OUTLET_STATE < OUTLET_SUPERCRITICAL && comp.INLET_DEPTH >= D)
                check_filling = true;
        } else if (comp.CONTROL == CONTROL_INLET) {
            check_filling = true;
        }
    }
    if (check_filling) C_I_S_CK(work, G, comp, gres, c.flags);
    debug_exit(job, 4, "C_I_SUP");
}

// Weighs the specific force of the outlet flow against that of the tailwater. A stronger tailwater
// leaves comp as it was, except that a full outlet is marked as a jump, and a lateral group or a
// special node still takes over the trial.
void C_S_D_CK(JobControl& job, bool USE_OUTLET, CulvertCase& c, int g) {
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertWork& work = c.work;
    CulvertFlags& flags = c.flags;
    const Real D = CG::D(G);
    const bool mixed = bool(work.MIXED);
    // The supercritical flow's specific force at the outlet, and the downstream section's.
    const Real M = props(saved.OUTLET_DEPTH, saved.Q_BARREL, G).SF;
    const Real Md = work.DS_SPEC_FORCE;
    // The outlet state is set before the copy so that comp receives it too.
    auto supercritical_out = [&] {
        saved.OUTLET_STATE = OUTLET_SUPERCRITICAL;
        flags.G1.note(25) = FLAG_ON;
        comp = saved;
    };
    if (Md > M) {
        if (saved.OUTLET_DEPTH >= D) {
            saved.OUTLET_STATE = OUTLET_JUMP;
            comp.OUTLET_STATE = OUTLET_JUMP;
            if (CG::lateral(G))
                comp = saved;
            else if (!USE_OUTLET)
                flags.G1.note(26) = FLAG_ON;
        } else if (c.node.SPECIAL) {
            supercritical_out();
        }
        return;
    }
    // Equal forces accept the supercritical outlet without the warning.
    if (!mixed && saved.OUTLET_DEPTH < D) {
        supercritical_out();
        if (Md < M) flags.G1.warning(62) = FLAG_ON;
        return;
    }
    Real ws = 0, eg = 0;
    // Called for the section properties it leaves in the shared store; ws and eg are not used. The
    // specific force has to be read before another call overwrites that record.
    C_DP_S_O(job, c, g, ws, eg);
    const Real m_there = MOD_CULVERT::store().res.SPEC_FORCE(1);
    supercritical_out();
    if (Md <= m_there && !mixed) flags.G1.warning(62) = FLAG_ON;
}

// In a mixed pass the stored answer is read back for group 1 only, and this must come before saved
// is copied from comp. The flags of that reading go to a local record and are dropped.
void C_SUP_BG(JobControl& job, const NodeRecord& node, CulvertCase& c, int g) {
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertWork& work = c.work;
    const bool mixed = bool(work.MIXED);
    if (mixed && g == 1) {
        // The stored results hold the first group's answer of the subcritical pass.
        MSG_FLAGS stored{};
        O_CLV(job, node, G, comp, c.gres(g), stored);
        work.READ_BACK = true;
        work.DS_WS = c.result.DS_WS;
        work.DS_EG = c.result.DS_EG;
    }
    saved = comp;
    saved.SUPER_PASS = true;
    clear_full_flags(saved);
    saved.SUPER_PROFILE = mixed;
    comp.SUPER_PROFILE = mixed;
}

// One step of a damped secant search for the elevation that reproduces itself as computed water
// surface. On convergence Z is left at the trial just tested. Otherwise the next trial stays at
// least 0.01 above the invert, which keeps the depth positive and the clamp bounds in order on the
// next call.
void C_DP_I_Z(InletSearch& s, Real& Z, Real ZC, Real Z0, Real DC, bool DOWNSTREAM) {
    ++s.iteration;
    const Real error = std::fabs(ZC - Z);
    // A computed surface at or below the invert is no real answer and cannot become the best one.
    if (ZC > Z0 && error < s.best_error) {
        s.best_error = error;
        s.best = Z;
    }
    if (error < INLET_TOL) {
        s.converged = true;
        return;
    }
    Real next = 0;
    const Real diff = ZC - Z;
    if (s.iteration == 1) {
        // With no earlier trial for a secant, goes 70 percent of the way: a trial of 102 with 103
        // computed gives 102.7. If that then computes 103.0, the secant step below leads to 103.0.
        next = Z + Real(0.7) * diff;
        s.f1 = s.f2 = 1;
    } else {
        const Real divisor = diff - s.diff_prev;
        // Nearly equal differences would make the secant divide by almost zero, so the midpoint is
        // taken.
        if (std::fabs(divisor) <= static_cast<Real>(1e-10))
            next = (Z + ZC) / 2;
        else
            next = Z - diff * (Z - s.z_prev) / divisor;
        const Real depth = Z - Z0;
        // Keeps the new depth between half and one and a half times the present one, so that a
        // flat secant cannot throw the search far off.
        next = std::clamp(next, Z0 + Real(0.5) * depth, Z0 + Real(1.5) * depth);
        if (DOWNSTREAM && next >= Z0 + DC) {
            next = Z0 + DC;
            // A trial already at critical depth that is pushed up again would repeat itself. The
            // cap therefore drops by 0.05 each time: with DC = 4 the next depths are 3.8, then
            // 3.6.
            if (Z >= Z0 + DC) {
                if (s.f1 >= Real(0.1)) s.f1 -= Real(0.05);
                next = Z0 + s.f1 * DC;
            }
        }
    }
    // The lower limit is a fifth of critical depth for two trials; later, each step below it
    // lowers it by the factor 0.6. For DC = 4 it goes from 0.8 to 0.48 and then 0.288, so shallow
    // answers are approached gradually.
    if (s.iteration <= 2) {
        if (next <= Z0 + Real(0.2) * DC) next = Z0 + Real(0.2) * DC;
    } else if (next < Z0 + Real(0.2) * s.f2 * DC) {
        s.f2 *= Real(0.6);
        next = Z0 + Real(0.2) * s.f2 * DC;
    }
    next = std::max(next, Z0 + Real(0.01));
    s.z_prev = Z;
    s.diff_prev = diff;
    Z = next;
}

// Finds the inlet depth for the known upstream energy, never above critical depth. In a mixed pass
// the closing force comparison overwrites the outlet state set by the search, so a failed search
// does not by itself decide for subcritical flow.
void C_DPTH_I(JobControl& job, CulvertCase& c, int g) {
    debug_enter(job, 6, "C_DPTH_I", "CULVERT DEPTH AT INLET");
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertCrit& crit = c.crit(g);
    CulvertWork& work = c.work;
    CulvertFlags& flags = c.flags;
    const bool mixed = bool(work.MIXED);
    const Real D = CG::D(G);
    const Real eu = work.US_EG;
    const Real z0 = G.F.inv_us;
    const Real dc = crit.DEPTH;
    const Real hvc = crit.HV;
    const Real z_high = std::max(G.F.inv_us, G.F.inv_ds);
    bool subcritical_wins = false;

    // Critical depth has to pass the higher of the two inverts with the entrance loss paid. With
    // dc = 2, a velocity head of 1, a loss coefficient of 0.5 and a higher invert of 100, the
    // limit is 103.5.
    if (eu < dc + hvc + z_high + CG::ke(G) * hvc) {
        // Too little energy to pass critical depth at the inlet.
        saved.OUTLET_STATE = OUTLET_SUBCRITICAL;
        saved.INLET_DEPTH = dc;
        if (mixed)
            flags.G1.note(27) = FLAG_ON;
        else
            flags.G3.warning(65) = FLAG_ON;
    } else {
        Real z = z0 + std::clamp(work.US_WS - z0, Real(0.25) * dc, Real(0.9) * dc);
        InletSearch s;
        for (int it = 1; it <= INLET_ITERATIONS; ++it) {
            Real zc = 0, ec = 0;
            C_WS_CAL(work, G, saved, z, zc, ec);
            C_DP_I_Z(s, z, zc, z0, dc, true);
            if (s.converged) break;
        }
        Real answer = z;
        if (!s.converged) {
            saved.OUTLET_STATE = OUTLET_SUBCRITICAL;
            // Falls back on the closest trial, or on critical depth if no trial gave a surface
            // above the invert.
            answer = below_unset(s.best) ? s.best : z0 + dc;
            if (mixed)
                flags.G1.note(27) = FLAG_ON;
            else
                flags.G3.warning(66) = FLAG_ON;
        }
        saved.INLET_DEPTH = std::min(dc, answer - z0);
    }

    if (mixed) {
        // The stored subcritical answer against the supercritical one, by specific force.
        Real ys = comp.INLET_DEPTH;
        // A full inlet counts with its pressure head, as in C_H_JUMP: an inside energy 5.5 above
        // the invert, less a rise of 4 and a velocity head of 0.5, adds 1.
        if (ys >= D) ys += comp.INLET_INSIDE_EG - (z0 + D) - props(D, saved.Q_BARREL, G).HV;
        Real ms = 0, mp = 0;
        C_MX_CHK(ys, saved.INLET_DEPTH, G, saved, ms, mp, subcritical_wins);
        if (subcritical_wins) {
            saved.OUTLET_STATE = OUTLET_SUBCRITICAL;
            flags.G1.note(27) = FLAG_ON;
        } else {
            saved.OUTLET_STATE = OUTLET_JUMP;
        }
    }
    // With the inlet full at critical depth and the energy above the road crest, the search is
    // given up for critical depth. INLET_SWITCH makes C_DP_S_O answer with critical flow and ends
    // a mixed C_SUP early.
    if (!subcritical_wins && saved.INLET_DEPTH >= D && c.node.ROAD_WEIR && eu > c.node.WEIR_CREST) {
        work.INLET_SWITCH = true;
        flags.NODE.warning(68) = FLAG_ON;
        comp.INLET_DEPTH = dc;
        saved.INLET_DEPTH = saved.OUTLET_DEPTH = dc;
    }
    debug_exit(job, 6, "C_DPTH_I");
}

// Balances energy between the barrel outlet and the section below it, holding the trials at or
// under critical water surface. WS and EG start as the work record's values, which a mixed pass
// keeps when the outlet energy is too small.
void C_DP_S_O(JobControl& job, CulvertCase& c, int g, Real& WS, Real& EG) {
    debug_enter(job, 6, "C_DP_S_O", "CULVERT DEPTH AT OUTLET");
    MOD_CULVERT::Store& m = MOD_CULVERT::store();
    ClvRecord& G = c.group(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertWork& work = c.work;
    CulvertFlags& flags = c.flags;
    XS_WORK& xs = c.ds.xs;
    const Real Q = work.Q_TOTAL;
    const Real yo = saved.OUTLET_DEPTH;
    const BarrelProps out = props(yo, saved.Q_BARREL, G);
    const Real eo = yo + out.HV + G.F.inv_ds;
    WS = work.DS_WS;
    EG = work.DS_EG;

    CritResult& crit = m.crit;
    U_CRIT_O(crit);
    U_XS_O(m.res_crit);
    CRITWS(job, Q, c.crit_opt, xs, crit, m.res_crit, flags.G3);
    if (work.INLET_SWITCH) {
        WS = crit.WS;
        EG = crit.EG;
        work.DS_CRITICAL = true;
        flags.G3.warning(82) = FLAG_ON;
        debug_exit(job, 6, "C_DP_S_O");
        return;
    }
    const Real hd = m.res_crit.S.HV;
    // The exit loss counts here only if the flow speeds up into the section. With kx = 0.5 and
    // velocity heads of 1.0 in the barrel and 1.4 at critical depth below, 0.2 is taken off.
    const Real available = eo - (hd > out.HV ? CG::kx(G) * (hd - out.HV) : Real(0));
    if (crit.EG > available) {
        if (work.MIXED) {
            flags.G1.note(28) = FLAG_ON;
        } else {
            WS = crit.WS;
            EG = crit.EG;
            work.DS_CRITICAL = true;
            flags.G3.warning(63) = FLAG_ON;
        }
        debug_exit(job, 6, "C_DP_S_O");
        return;
    }

    // Energy balance from the outlet to the section, the exit loss coefficient as both
    // contraction and expansion coefficient and no friction over no length.
    const Real lowest = xs.ELEV.LOWEST(1);
    const Real dcs = crit.WS - lowest;
    StepControl step{};
    step.COEF_CONTR = step.COEF_EXP = CG::kx(G);
    step.WS_TOL = OUTLET_TOL;
    step.RESID_SUB = step.RESID_SUPER = OUTLET_TOL;
    step.TRIAL_LIMIT = OUTLET_TRIALS;
    SectionSummary ss{};
    U_SS_O(ss);
    ss.len.fill(0);
    XS_HYD_STATE prev{};
    // The barrel outlet is dressed up as an ordinary cross section so that ENERGY can step from
    // it.
    prev.WSEL = G.F.inv_ds + yo;
    prev.EG = eo;
    prev.HV = out.HV;
    prev.Q(1) = prev.Q(3) = Q;
    prev.A(1) = prev.A(3) = out.AREA;
    prev.V(1) = prev.V(3) = out.V;
    prev.ALPHA = 1; // one velocity across the barrel
    XS_COMP xcomp{};
    U_XS_C(xcomp);
    TrialVector tv{};
    tv.DIRECTION = -1;
    tv.Z_BEST = UNSET;
    tv.R_BEST = UNSET;
    tv.UPPER = UNSET;
    tv.LOWER = -UNSET;
    tv.EG_PREV = eo;
    // Starts from the outlet depth, held between 0.25 and 0.9 of the section's critical depth: for
    // a critical depth of 4, an outlet depth of 5 starts at 3.6.
    tv.Z = lowest + std::clamp(yo, Real(0.25) * dcs, Real(0.9) * dcs);
    tv.Z_PREV = tv.Z;
    const LossCoefRecord coef = loss_coef(step);
    XS_RESULT& res = m.res;
    if (debug_at(job, 3)) debug_line(job, 3, "  I  ASSUMED    CALC     EG");
    for (int k = 0; k < OUTLET_TRIALS; ++k) {
        ss.trials = k;
        U_XS_O(res);
        HYDPAR(tv.Z, Q, xs, xcomp, res);
        // ENERGY works on a copy, so res still holds the properties of the trial itself for
        // Z_ERROR.
        XS_HYD_STATE cur = res.S;
        ENERGY(false, coef, prev, ss, cur);
        tv.Z_COMPUTED = cur.WSEL;
        tv.EG_COMPUTED = res.S.EG;
        const Real trial = tv.Z;
        Real residual = 0;
        Z_ERROR(job, false, xs, xcomp, res, m.res_crit, prev, cur, c.crit_opt, crit, tv, step, ss,
                residual, flags.G3);
        if (debug_at(job, 3))
            debug_line(job, 3, rt::format("(I3,3F9.2)", k, trial, tv.Z_COMPUTED, tv.EG_COMPUTED));
        if (ss.converged) break;
        // A next trial at or near the bed is replaced by one a tenth deeper than the last trial:
        // 0.5 becomes 0.55.
        if (tv.Z < lowest + static_cast<Real>(0.01))
            tv.Z = lowest + static_cast<Real>(1.1) * (trial - lowest);
        if (tv.Z > crit.WS) tv.Z = crit.WS;
    }
    Real answer = tv.Z_BEST;
    if (!ss.converged) {
        // Without a best trial, the last proposed elevation has to serve.
        if (!below_unset(answer)) answer = tv.Z;
        answer = std::min(answer, crit.WS);
        flags.G3.warning(64) = FLAG_ON;
    }
    // The record may still hold another trial, and C_S_D_CK reads its specific force, so it is
    // computed again at the answer.
    U_XS_O(res);
    HYDPAR(answer, Q, xs, xcomp, res);
    WS = answer;
    EG = res.S.EG;
    debug_exit(job, 6, "C_DP_S_O");
}

void C_SUP(JobControl& job, const NodeRecord& node, CulvertCase& c, int g) {
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupComp& saved = c.saved(g);
    CulvertWork& work = c.work;
    const bool mixed = bool(work.MIXED);
    C_SUP_BG(job, node, c, g);
    C_DPTH_I(job, c, g);
    // Leaves before the profile, with comp's other results and the downstream values unchanged.
    if (mixed && work.INLET_SWITCH) return;
    if (!mixed || saved.OUTLET_STATE > OUTLET_SUBCRITICAL) {
        bool jump = false;
        C_FRDWTR(job, work, G, comp, saved, c.gres(g), c.crit(g), jump, c.flags);
        if (work.READ_BACK && saved.OUTLET_STATE == OUTLET_JUMP) {
            comp.INLET_DEPTH = saved.INLET_DEPTH;
            CulvertGroupResult copy{};
            C_H_JUMP(work, G, comp, saved, c.gres(g), copy);
        }
    }
    // Starting values for the case where C_DP_S_O is skipped.
    Real ws = work.DS_WS, eg = work.DS_EG;
    if (!mixed || saved.OUTLET_STATE > OUTLET_JUMP) C_DP_S_O(job, c, g, ws, eg);
    // Only an unmixed pass takes over the trial and the new downstream values; a mixed pass leaves
    // the work record's DS_WS and DS_EG alone here.
    if (!mixed) {
        comp = saved;
        work.SUPER_STORED = true;
        work.DS_EG = eg;
        work.DS_WS = ws;
    }
}
