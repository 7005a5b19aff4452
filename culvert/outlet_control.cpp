/*
 * Computes the upstream energy a culvert group needs for its share of the flow. In a subcritical
 * pass C_EG runs C_EG_IN_OUT, which sets the group up, gets one energy from C_INLET and one from
 * C_OUTLET, and picks between them. C_OUTLET works from the tailwater upstream: the outlet depth,
 * then the barrel full or by backwater, then a correction where full flow would need suction at
 * the inlet. The steps hand over losses, depths and flags through comp, so their order matters.
 * FULL means full over the whole length, WENT_FULL over part of it.
 */
#include "culvert/outlet_control.hpp"

#include "culvert/barrel_depths.hpp"
#include "culvert/barrel_shapes.hpp"
#include "culvert/inlet_control.hpp"
#include "culvert/supercritical.hpp"
#include "profile/profile_common.hpp"
#include "results/results_file.hpp"
#include "runtime/format_io.hpp"
#include "shell/station_lines.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real VELOCITY_MAX = 500; // the flow per barrel never exceeds 500 x its full area
constexpr int OUTLET_TRIALS = 15;
// A computed water surface this close below the crown already counts as a full outlet.
constexpr Real FULL_MARGIN = static_cast<Real>(0.1);
constexpr Real TRIAL_FRACTION = static_cast<Real>(0.7);
// Lowest pressure head at the inlet crown at which a barrel with normal depth above critical still
// counts as full.
constexpr Real PRESSURE_ALLOWANCE = static_cast<Real>(-0.5);

BarrelProps props(Real y, Real q, const ClvRecord& g) {
    BarrelProps p;
    C_HYDPAR(y, q, g, p);
    return p;
}

// Exit loss from a barrel velocity head HV, never letting the energy of the barrel's end
// (BARREL_EG) lie above the downstream energy plus the loss.
Real exit_loss(const CulvertWork& work, const ClvRecord& g, Real hv, Real barrel_eg) {
    // Only the excess over the downstream velocity head is lost: heads of 1.5 and 0.5 with a
    // coefficient of 0.8 lose 0.8. If the barrel's end energy is 102 and the downstream energy
    // 101, the next line raises that loss to 1.
    Real loss = work.DS_HV < hv ? CG::kx(g) * (hv - work.DS_HV) : Real(0);
    if (barrel_eg - loss > work.DS_EG) loss = barrel_eg - work.DS_EG;
    return loss;
}

} // namespace

// One step of a fixed-point search: the trial surface gives a velocity head, that head gives the
// loss, and the loss gives a new surface. The depth is right when WS comes back equal to TRIAL.
// With an exit coefficient of 1 and a barrel head above the downstream one, the barrel's head
// cancels out and WS is DS_EG - DS_HV for any trial.
void C_WS_CAL(const CulvertWork& work, const ClvRecord& G, const CulvertGroupComp& comp, Real TRIAL,
              Real& WS, Real& EG) {
    if (comp.STEP_UP) {
        const BarrelProps p = props(TRIAL - G.F.inv_ds, comp.Q_BARREL, G);
        const Real loss = p.HV > work.DS_HV ? (p.HV - work.DS_HV) * CG::kx(G) : Real(0);
        EG = work.DS_EG + loss;
        WS = EG - p.HV;
    } else {
        const BarrelProps p = props(TRIAL - G.F.inv_us, comp.Q_BARREL, G);
        EG = work.US_EG - p.HV * CG::ke(G);
        WS = EG - p.HV;
    }
}

// Only the friction loss depends on LF, so a caller that shortens the full length calls this
// again. With R = 1, n = 0.012, a velocity head of 1 and LF = 100, the loss is 29.167 x 100 x
// 0.000144 = 0.42. A zero hydraulic radius gives no friction loss instead of a division by zero.
void C_FULL(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp, Real LF) {
    const Real D = CG::D(G);
    const BarrelProps p = props(D, comp.Q_BARREL, G);
    comp.FRICTION_LOSS = p.R > 0 ? FULL_FRICTION_FACTOR * LF * p.N * p.N * p.HV /
                                       std::pow(p.R, static_cast<Real>(4.0 / 3.0))
                                 : Real(0);
    comp.ENTRANCE_LOSS = CG::ke(G) * p.HV;
    comp.EXIT_LOSS = exit_loss(work, G, p.HV, G.F.inv_ds + p.E);
}

// Settles the simple cases without iteration. Its full-outlet exits set FULL_OUTLET and a depth of
// D but not FULL, which C_DPTH_O derives from that depth afterwards. WS is set only when DONE
// stays false.
void C_DP_BEG(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertCrit& crit, bool& DONE, Real& WS, CulvertFlags& flags) {
    const Real D = CG::D(G);
    const Real crown = G.F.inv_ds + D;
    const Real tw = work.DS_WS;
    DONE = false;
    C_CRITWS(comp, G, crit, flags);
    auto full_outlet = [&] {
        comp.FULL_OUTLET = true;
        comp.OUTLET_DEPTH = D;
        DONE = true;
    };
    if (crit.DEPTH >= D) {
        full_outlet();
        return;
    }
    if (CG::kx(G) >= 1) {
        // A full exit loss: the tailwater sets the outlet depth.
        if (crown <= tw) {
            full_outlet();
            return;
        }
        // The tailwater counts only where it stands at or above critical depth; below that the
        // outlet runs at critical depth.
        const Real depth = crit.WS <= tw ? tw - G.F.inv_ds : crit.DEPTH;
        const Real eg = G.F.inv_ds + depth + props(depth, comp.Q_BARREL, G).HV;
        if (!(eg < work.DS_EG)) {
            comp.OUTLET_DEPTH = depth;
            DONE = true;
            return;
        }
        // The energy at this depth is below the downstream energy, so the depth cannot stand. The
        // search starts halfway between the two energies, but no higher than the crown.
        flags.G2.warning(37) = FLAG_ON;
        WS = std::min(crown, (eg + work.DS_EG) / 2);
        return;
    }
    Real ws = 0, eg = 0;
    C_WS_CAL(work, G, comp, crown, ws, eg);
    if (crown <= ws + FULL_MARGIN) {
        full_outlet();
        return;
    }
    const Real wc = crit.WS;
    C_WS_CAL(work, G, comp, wc, ws, eg);
    // Even at critical depth the computed surface is no higher than the trial, so there is no
    // subcritical answer and critical depth is taken.
    if (wc >= ws) {
        comp.OUTLET_DEPTH = crit.DEPTH;
        flags.G2.note(10) = FLAG_ON;
        DONE = true;
        return;
    }
    // Starts 70 percent of the way from critical to the tailwater or the crown, whichever is
    // lower: critical 100, tailwater 102 and crown 104 give 101.4.
    WS = wc + (std::min(crown, tw) - wc) * TRIAL_FRACTION;
}

// Feeds each computed surface back as the next trial and keeps the result that differed least from
// its trial. If no trial meets the tolerance, that best result is still used, with warning 31.
void C_DPTH_O(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, CulvertCrit& crit, CulvertFlags& flags) {
    debug_enter(job, 6, "C_DPTH_O", "CULVERT DEPTH AT OUTLET");
    const Real D = CG::D(G);
    bool done = false;
    Real trial = 0;
    C_DP_BEG(work, G, comp, crit, done, trial, flags);
    if (!done) {
        Real best = UNSET, best_diff = UNSET;
        bool converged = false;
        for (int k = 1; k <= OUTLET_TRIALS; ++k) {
            Real ws = 0, eg = 0;
            C_WS_CAL(work, G, comp, trial, ws, eg);
            const Real diff = std::fabs(ws - trial);
            if (diff < best_diff) {
                best_diff = diff;
                best = ws;
            }
            if (best_diff <= CG::ws_tol(G)) {
                converged = true;
                break;
            }
            // Holding the trial at or above critical keeps the iteration on the subcritical
            // branch.
            trial = std::max(crit.WS, ws);
        }
        if (!converged) flags.G2.warning(31) = FLAG_ON;
        if (best > G.F.inv_ds + D) {
            comp.FULL = true;
            comp.FULL_OUTLET = true;
        }
        best = std::max(best, crit.WS);
        comp.OUTLET_DEPTH = best - G.F.inv_ds;
    }
    const BarrelProps p = props(comp.OUTLET_DEPTH, comp.Q_BARREL, G);
    comp.EXIT_LOSS = exit_loss(work, G, p.HV, G.F.inv_ds + comp.OUTLET_DEPTH + p.HV);
    // Also catches the full outlets that C_DP_BEG settled; C_OUTLET branches on FULL.
    if (comp.OUTLET_DEPTH >= D) {
        comp.FULL = true;
        comp.FULL_OUTLET = true;
    }
    debug_exit(job, 6, "C_DPTH_O");
}

// Expects the losses of a barrel full over its whole length, as C_FULL leaves them. If the
// pressure at the inlet crown would be negative, it turns the answer into a partly full one and
// recomputes the losses for the shorter full length.
void C_F_CHK(const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
             const CulvertGroupResult& gres, CulvertCrit& crit, CulvertFlags& flags) {
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real E = comp.EXIT_LOSS + comp.FRICTION_LOSS + work.DS_EG;
    const Real hv = props(D, comp.Q_BARREL, G).HV;
    C_CRITWS(comp, G, crit, flags);
    if (crit.DEPTH < D) {
        // Pressure head above the crown at the inlet, the entrance loss being left out because it
        // occurs upstream of this point.
        const Real P = E - hv - D - G.F.inv_us;
        if (P < 0) {
            // The comparison with normal depth needs it: a steep barrel cannot hold a pressure
            // head below zero at its inlet.
            C_NORM_D(G, comp, flags);
            const bool tolerated = crit.DEPTH < comp.NORMAL_DEPTH && P >= PRESSURE_ALLOWANCE;
            if (!tolerated) {
                comp.FULL = false;
                comp.WENT_FULL = true;
                // Pressure head above the crown at the outlet. The head is taken to fall linearly
                // to P at the inlet, and the barrel is full up to where it reaches zero: po = 2, P
                // = -1 and L = 90 give 90 x 2 / 3 = 60.
                const Real po = work.DS_EG + comp.EXIT_LOSS - hv - D - G.F.inv_ds;
                if (po <= 0)
                    comp.LENGTH_FULL = 0;
                else
                    comp.LENGTH_FULL = L * po / (po - P);
                C_FULL(work, G, comp, comp.LENGTH_FULL);
                return;
            }
        }
    }
    int index = 0;
    C_BCK_WS(G, comp, gres, 0, D, index, false);
    index = comp.STEP_UP ? 1 : BARREL_POINTS;
    C_BCK_WS(G, comp, gres, L, D, index, false);
}

void C_O_NO_SIPHON(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
                   CulvertGroupComp& comp, const CulvertGroupResult& gres, CulvertCrit& crit,
                   Real H, CulvertFlags& flags) {
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real us = G.F.inv_us, ds = G.F.inv_ds;
    const Real crown_ds = ds + D;
    if (ds <= us && crown_ds < work.DS_WS) {
        // The hydraulic grade (from the tailwater to H) meets the crown: full up to there.
        Real x = 0, y = 0;
        // Heights are measured from the outlet crown. A tailwater 2 above it, H 1 above it, a
        // barrel rise of 3 and L = 100 make the lines meet at x = 50.
        LINE_INT(0, work.DS_WS - crown_ds, L, H - crown_ds, 0, 0, L, us - ds, x, y);
        // Catches an unset, negative or undefined crossing; the barrel then counts as full over no
        // length.
        if (!(x >= 0) || is_unset(x)) x = 0;
        comp.LENGTH_FULL = std::min(x, L);
        comp.FULL = false;
        comp.WENT_FULL = true;
        C_FULL(work, G, comp, comp.LENGTH_FULL);
        BarrelProps p;
        Real dist = 0;
        C_BCKWTR(job, G, comp, gres, crit, p, dist, flags);
        comp.OC_EG = us + comp.ENTRANCE_LOSS + comp.INLET_DEPTH + p.HV;
        return;
    }
    const Real E = comp.EXIT_LOSS + comp.FRICTION_LOSS + work.DS_EG;
    Real best = D, best_diff = UNSET;
    auto trial = [&](Real y) {
        const Real diff = std::fabs(us + y + props(y, comp.Q_BARREL, G).HV - E);
        if (diff < best_diff) {
            best_diff = diff;
            best = y;
        }
    };
    // Scans depths from D down in steps of 1 percent for the energy nearest to E. A later depth
    // must be strictly better, so on a tie the deeper one stays.
    for (int i = 100; i >= 1; --i) trial(D * static_cast<Real>(i) / 100);
    // The second scan covers a window as wide as the gap from the best depth to the crown, centred
    // on that depth: D = 5 and best = 4 scan 3.5 to 4.5 in steps of 0.05.
    Real w = D - best;
    if (w > 0) {
        const Real s = std::max(Real(0), best - w / 2);
        if (s + w > D) w = D - s;
        for (int i = 20; i >= 0; --i) trial(s + w * static_cast<Real>(i) / 20);
    }
    const BarrelProps p = props(best, comp.Q_BARREL, G);
    comp.INLET_DEPTH = best;
    comp.ENTRANCE_LOSS = CG::ke(G) * p.HV;
    comp.OC_EG = comp.ENTRANCE_LOSS + best + us + p.HV;
}

void C_OUTLET(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, const CulvertGroupResult& gres, CulvertCrit& crit,
              CulvertFlags& flags) {
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real us = G.F.inv_us, ds = G.F.inv_ds;
    C_DPTH_O(job, work, G, comp, crit, flags);
    const BarrelProps full = props(D, comp.Q_BARREL, G);
    Real hv = full.HV;
    if (comp.FULL) {
        C_FULL(work, G, comp, L);
        comp.LENGTH_FULL = L;
        comp.INLET_DEPTH = D;
        comp.OC_EG = comp.EXIT_LOSS + comp.FRICTION_LOSS + comp.ENTRANCE_LOSS + work.DS_EG;
        C_F_CHK(work, G, comp, gres, crit, flags);
    } else {
        BarrelProps inlet;
        Real x = 0;
        C_BCKWTR(job, G, comp, gres, crit, inlet, x, flags);
        // The backwater met the crown at distance x from the outlet. The energy starts from the
        // crown elevation there, not from the tailwater: inverts 100 and 101, L = 100, x = 40 and
        // D = 5 give 105.4 before losses and velocity head.
        if (comp.WENT_FULL) {
            C_FULL(work, G, comp, comp.LENGTH_FULL);
            comp.OC_EG =
                ds + (us - ds) * x / L + D + comp.FRICTION_LOSS + comp.ENTRANCE_LOSS + full.HV;
        } else {
            hv = inlet.HV;
            comp.OC_EG = us + comp.ENTRANCE_LOSS + comp.INLET_DEPTH + inlet.HV;
        }
    }
    if (comp.FULL || comp.WENT_FULL) {
        // The hydraulic grade just inside the inlet. If it lies below the crown, full flow would
        // rest on suction; for a lateral group the second condition decides alone.
        const Real h = comp.OC_EG - comp.ENTRANCE_LOSS - hv;
        if ((us + D > h || CG::lateral(G)) &&
            comp.OC_EG < us + comp.INLET_DEPTH + comp.ENTRANCE_LOSS + hv)
            C_O_NO_SIPHON(job, work, G, comp, gres, crit, h, flags);
    }
    if (below_unset(work.ADDED_EG)) comp.OC_EG += work.ADDED_EG;
    if (debug_at(job, 5)) {
        debug_line(job, 5,
                   " ENTR. LOSS  DEPTH I  FRIC LOSS  VEL HEAD  IS-FULL WENT-FULL LENGTH-FULL "
                   "EXIT LOSS  DEPTH O");
        debug_line(job, 5,
                   rt::format("(4F10.3,2L9,3F10.3)", comp.ENTRANCE_LOSS, comp.INLET_DEPTH,
                              comp.FRICTION_LOSS, hv, bool(comp.FULL), bool(comp.WENT_FULL),
                              comp.LENGTH_FULL, comp.EXIT_LOSS, comp.OUTLET_DEPTH));
    }
    if (debug_at(job, 3))
        debug_line(job, 3, rt::format("(A,F10.2)", "ENERGY FOR OUTLET CONTROL = ", comp.OC_EG));
}

// Must run before any other step of a group: it clears the flags and depths of the last flow and
// sets Q_BARREL, which the critical depth needs. The copy in saved is taken before the new flow
// and direction are stored. FORCED_OUTLET is not touched here.
void C_EG_BEG(Real Q, const CulvertWork& work, const ClvRecord& G, CulvertGroupComp& comp,
              CulvertGroupComp& saved, CulvertGroupResult& gres, CulvertCrit& crit,
              CulvertFlags& flags) {
    crit = CulvertCrit{};
    crit.INVERT = G.F.inv_ds;
    comp.FULL_OUTLET = comp.FULL = comp.WENT_FULL = comp.WENT_FULL_STEP = false;
    comp.STEP_UP = comp.SUPER_PROFILE = comp.VENA_FOUND = comp.SUPER_PASS = false;
    comp.OUTLET_STATE = OUTLET_NOT_SET;
    comp.NORMAL_DEPTH = comp.LENGTH_FULL = comp.VENA_DEPTH = comp.VENA_DIST = UNSET;
    saved = comp;
    F_RESET(flags.G1);
    F_RESET(flags.G2);
    F_RESET(flags.G3);
    gres.FLAGS.fill(0);

    const int n = G.F.n_barrel_use;
    Real q = n > 0 ? Q / static_cast<Real>(n) : Q;
    const Real area = props(CG::D(G), 1, G).AREA;
    // Keeps a wild trial flow of a search within a range the depth routines can be asked for.
    q = std::min(q, VELOCITY_MAX * area);
    comp.Q_BARREL = q;

    comp.STEP_UP = work.SUB;
    C_CRITWS(comp, G, crit, flags);
    const Real L = CG::length(G);
    for (int k = 1; k <= BARREL_POINTS; ++k) {
        gres.STA(k) = L * static_cast<Real>(k - 1) / static_cast<Real>(BARREL_POINTS - 1);
        comp.DEPTH(k) = UNSET;
    }
}

void C_EG_END(const ClvRecord& G, CulvertGroupComp& comp, CulvertGroupResult& gres,
              const CulvertCrit& crit, CulvertFlags& flags) {
    // Critical depth is computed above the blocked part of the barrel, so the blocked depth is
    // added for the result.
    gres.CRIT_DEPTH = crit.DEPTH + (CG::blocked(G) ? CG::blocked_depth(G) : Real(0));
    gres.CRIT_COMPUTED = crit.COMPUTED;
    pack_flag_words(flags.G1, comp.FLAGS(1));
    pack_flag_words(flags.G2, comp.FLAGS(2));
    pack_flag_words(flags.G3, comp.FLAGS(3));
}

void C_EG_IN_OUT(const JobControl& job, Real Q, CulvertWork& work, ClvRecord& G,
                 CulvertGroupComp& comp, CulvertGroupComp& saved, CulvertGroupResult& gres,
                 CulvertCrit& crit, Real& E, CulvertFlags& flags) {
    debug_enter(job, 4, "C_EG_IN_OUT", "CULVERT ENERGY FOR INLET AND OUTLET CONTROL");
    C_EG_BEG(Q, work, G, comp, saved, gres, crit, flags);
    C_INLET(job, work, G, comp, crit, flags);
    C_OUTLET(job, work, G, comp, gres, crit, flags);
    const int code = CG::control(G);
    if (code == CONTROL_INLET) {
        gres.US_EG = comp.IC_EG;
        comp.CONTROL = CONTROL_INLET;
    } else if (code != CONTROL_HIGHER || comp.FORCED_OUTLET(1) || comp.OC_EG > comp.IC_EG) {
        gres.US_EG = comp.OC_EG;
        comp.CONTROL = CONTROL_OUTLET;
    } else {
        gres.US_EG = comp.IC_EG;
        comp.CONTROL = CONTROL_INLET;
    }
    E = gres.US_EG;
    debug_exit(job, 4, "C_EG_IN_OUT");
}

void C_EG(JobControl& job, Real Q, const NodeRecord& node, CulvertCase& c, int g, Real& E) {
    debug_enter(job, 4, "C_EG", "CULVERT ENERGY");
    // The group computations write nothing into the bounding sections (the supercritical
    // searches work on scratch records), so every group starts from the same section state.
    ClvRecord& G = c.group(g);
    CulvertGroupComp& comp = c.comp(g);
    CulvertGroupResult& gres = c.gres(g);
    CulvertCrit& crit = c.crit(g);
    CulvertWork& work = c.work;
    if (work.SUB) {
        C_EG_IN_OUT(job, Q, work, G, comp, c.saved(g), gres, crit, E, c.flags);
        // Unless a search has allowed skipping, the supercritical check is switched on. With
        // skipping allowed and the switch off, the check is only noted in OUTLET_SKIPPED.
        if (!work.OUTLET_SWITCH && !work.OUTLET_SKIP_OK) work.OUTLET_SWITCH = true;
        // Critical depth at either end, or inlet control, means the barrel may run supercritical.
        // The exact comparison works for a depth copied from crit.DEPTH, as C_DP_BEG does.
        if (comp.OUTLET_DEPTH == crit.DEPTH || comp.CONTROL == CONTROL_INLET ||
            comp.INLET_DEPTH == crit.DEPTH) {
            if (work.OUTLET_SWITCH) {
                Real head = 0;
                C_I_SUP(job, node, c, g, head);
            } else {
                work.OUTLET_SKIPPED = true;
            }
        }
        C_EG_END(G, comp, gres, crit, c.flags);
        // Read again because the supercritical check may have changed the group's energy.
        E = gres.US_EG;
    } else {
        C_EG_BEG(Q, work, G, comp, c.saved(g), gres, crit, c.flags);
        C_SUP(job, node, c, g);
        E = work.US_EG;
        C_EG_END(G, comp, gres, crit, c.flags);
    }
    debug_exit(job, 4, "C_EG");
}
