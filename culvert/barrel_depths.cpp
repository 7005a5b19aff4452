/*
 * Computes flow depths inside a culvert barrel: critical depth, normal depth and the water surface
 * profile by the direct step method. C_BCKWTR drives the work: it gets critical and normal depth
 * first, picks a direction for the depth, then steps along the barrel with C_STEP while C_BCK_WS
 * records depths at the profile points. C_FRDWTR runs that same march from the inlet toward the
 * outlet and tests for a hydraulic jump there. The energy and friction of the last step and the
 * last recorded point live in the shared MOD_CULVERT store, so two marches must not be
 * interleaved.
 */
#include "culvert/barrel_depths.hpp"

#include "culvert/barrel_shapes.hpp"
#include "profile/profile_common.hpp"
#include "shell/constants.hpp"
#include "shell/interpolation.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr Real MANNING_SQUARED = static_cast<Real>(2.207955); // 1.485919^2
constexpr Real SLOPE_MIN = static_cast<Real>(1e-6);           // no normal depth below this slope
// Depth increment of the difference derivatives in C_CRITWS.
constexpr Real DIFF_STEP = static_cast<Real>(0.001);
// Newton's method in C_CRITWS gives up when an iterate falls below this depth.
constexpr Real DEPTH_MIN = static_cast<Real>(0.01);
// Ends both searches for critical depth: the largest change accepted by Newton's method and the
// step size that stops the bisection.
constexpr Real CRIT_TOL = static_cast<Real>(0.01);
constexpr Real NORMAL_STEP_MIN = static_cast<Real>(0.005);

Real q2g(Real q) {
    return q * q / GRAVITY;
}

BarrelProps props(Real y, Real q, const ClvRecord& g) {
    BarrelProps p;
    C_HYDPAR(y, q, g, p);
    return p;
}

// Distance of profile point I from the end the step starts at.
Real point_distance(const ClvRecord& g, const CulvertGroupResult& gres, bool up, int i) {
    return up ? gres.STA(i) : CG::length(g) - gres.STA(i);
}

// The recorded profile from INDEX to the far end takes DEPTH.
void fill_rest(const ClvRecord& g, CulvertGroupComp& comp, int index, bool up, Real depth) {
    const Real d = std::min(depth, CG::D(g));
    if (up)
        for (int i = std::max(index, 1); i <= BARREL_POINTS; ++i) comp.DEPTH(i) = d;
    else
        for (int i = std::min(index, BARREL_POINTS); i >= 1; --i) comp.DEPTH(i) = d;
}

} // namespace

// Manning's equation solved for slope, (nV)^2 / (1.486^2 R^(4/3)). A hydraulic radius that is not
// positive gives 0 instead of a division by zero.
Real barrel_friction_slope(const BarrelProps& P) {
    if (!(P.R > 0)) return 0;
    const Real nv = P.N * P.V;
    return nv * nv / (MANNING_SQUARED * std::pow(P.R, static_cast<Real>(4.0 / 3.0)));
}

// Finds the depth of greatest conveyance by trying 70 to 99 percent of the rise in steps of one
// percent. On a tie the deeper trial wins.
Real C_DP_MAX_FILL(const ClvRecord& G) {
    const Real D = CG::D(G);
    Real best = 0, best_k = -1;
    for (int i = 70; i <= 99; ++i) {
        const Real y = D * static_cast<Real>(i) / 100;
        const Real k = props(y, 1, G).K;
        if (k >= best_k) {
            best_k = k;
            best = y;
        }
    }
    return best;
}

// Depth at which the barrel carries the most open-channel flow. It lies below the crown because
// the last bit of rise adds more wetted perimeter than area. With bottom fill under 0.3 D, a fixed
// fraction of the unblocked rise is used and the fill depth taken off again: a circular barrel
// with D = 4 and fill 1 gives 0.938 * 5 - 1 = 3.69. Deeper fill distorts the shape too much for a
// fraction, so the conveyance is scanned.
Real C_DP_MAX(const ClvRecord& G) {
    const Real D = CG::D(G);
    const int shape = CG::shape(G);
    if (shape == SHAPE_CODE::BOX) return D - static_cast<Real>(0.01);
    const bool blocked = CG::blocked(G);
    const Real bd = blocked ? CG::blocked_depth(G) : Real(0);
    if (blocked && bd >= static_cast<Real>(0.3) * D) return C_DP_MAX_FILL(G);
    const Real H = D + bd; // the unblocked rise
    Real f = static_cast<Real>(0.93);
    switch (shape) {
    case SHAPE_CODE::CIRCULAR:
        f = static_cast<Real>(0.938);
        break;
    case SHAPE_CODE::PIPE_ARCH:
        f = static_cast<Real>(0.9);
        break;
    case SHAPE_CODE::ELLIPSE:
    case SHAPE_CODE::SEMI_ELLIPSE: {
        const Real S = CG::span(G);
        // The tests run from tall to wide, and each relies on those before it having failed. With
        // S = 10 and H = 8, 10 < 9.6 fails and 10 < 16 holds, so f is 0.93.
        if (H >= 2 * S)
            f = static_cast<Real>(0.96);
        else if (H > S)
            f = static_cast<Real>(0.95);
        else if (S < static_cast<Real>(1.2) * H)
            f = static_cast<Real>(0.94);
        else if (S < 2 * H)
            f = static_cast<Real>(0.93);
        else
            f = static_cast<Real>(0.92);
        break;
    }
    case SHAPE_CODE::SEMI_CIRCLE:
        f = static_cast<Real>(0.927);
        break;
    default:
        break;
    }
    return f * H - bd;
}

// Prepares the critical depth search. Critical flow satisfies Q^2/g = A^3/T; if Q^2/g, raised by
// one percent, exceeds A^3/T at YM, AT_TOP tells C_CRITWS to skip the search and use the full
// rise.
void C_CR_BEG(Real Q, const ClvRecord& G, Real& START, Real& YM, bool& AT_TOP) {
    YM = C_DP_MAX(G);
    const BarrelProps p = props(YM, Q, G);
    const Real a3t = p.TW > 0 ? p.AREA * p.AREA * p.AREA / p.TW : UNSET;
    AT_TOP = q2g(Q) * static_cast<Real>(1.01) > a3t;
    const Real q4 = std::pow(q2g(Q), static_cast<Real>(0.25));
    switch (CG::shape(G)) {
    case SHAPE_CODE::ELLIPSE:
    case SHAPE_CODE::SEMI_ELLIPSE:
        START = static_cast<Real>(0.84) * std::pow(CG::span(G), static_cast<Real>(0.22)) * q4;
        break;
    case SHAPE_CODE::USER_TABLE:
        START = YM;
        break;
    default:
        // A direct estimate from flow and rise: with Q^2/g = 256 and D = 4, q4 is 4 and START
        // about 2.82. It is not limited to D here; C_CRITWS checks that.
        START = static_cast<Real>(1.01) / std::pow(CG::D(G), static_cast<Real>(0.26)) * q4;
        break;
    }
}

// Fills crit once and returns at once while COMPUTED is set, so a change of flow or shape needs
// COMPUTED cleared first. INVERT must be set before the call, since WS and EG are built on it. A
// box is solved directly; other shapes try Newton's method, then bisection, and fall back to the
// full rise with a warning.
void C_CRITWS(const CulvertGroupComp& comp, const ClvRecord& G, CulvertCrit& crit,
              CulvertFlags& flags) {
    if (crit.COMPUTED) return;
    const Real Q = comp.Q_BARREL;
    const Real D = CG::D(G);
    const Real qg = q2g(Q);
    Real dc = D;
    if (CG::shape(G) == SHAPE_CODE::BOX) {
        const Real span = CG::span(G);
        // For a rectangle A^3/T is span^2 * y^3, so the critical condition solves directly for the
        // depth.
        dc = span > 0 ? std::cbrt(Q * Q / (span * span * GRAVITY)) : D;
        if (dc >= D) {
            dc = D;
            flags.G1.note(12) = FLAG_ON;
        }
    } else {
        Real start = 0, ym = 0;
        bool at_top = false;
        C_CR_BEG(Q, G, start, ym, at_top);
        if (at_top) {
            flags.G1.note(12) = FLAG_ON;
            dc = D;
        } else {
            bool ok = false;
            // An estimate at or above the crown goes straight to bisection.
            if (start < D) {
                // Newton's method on A^3 - (Q^2/g) T with a difference derivative.
                Real y = start;
                int capped = 0;
                for (int k = 1; k <= 10; ++k) {
                    const BarrelProps p = props(y, Q, G);
                    const BarrelProps p2 = props(y + DIFF_STEP, Q, G);
                    const Real f = p.AREA * p.AREA * p.AREA - qg * p.TW;
                    const Real dA = (p2.AREA - p.AREA) / DIFF_STEP;
                    const Real dT = (p2.TW - p.TW) / DIFF_STEP;
                    const Real slope = 3 * p.AREA * p.AREA * dA - qg * dT;
                    if (slope == 0 || !std::isfinite(slope)) break;
                    Real y_new = y - f / slope;
                    // The negated comparison also rejects a NaN iterate.
                    if (!(y_new >= DEPTH_MIN)) break;
                    // Iterates are held at ym, below the crown region where the top width shrinks
                    // quickly. Two capped iterates in a row differ by zero and count as converged
                    // at ym; the third capped one ends the attempt.
                    if (y_new > ym) {
                        y_new = ym;
                        if (++capped >= 3) break;
                    }
                    const bool close = std::fabs(y_new - y) <= CRIT_TOL;
                    y = y_new;
                    if (close) {
                        ok = true;
                        break;
                    }
                }
                if (ok) dc = y;
            }
            if (!ok) {
                // Bisection from half the rise.
                Real y = D / 2, step = D / 2;
                for (int k = 1; k <= 29 && step > CRIT_TOL; ++k) {
                    step /= 2;
                    const BarrelProps p = props(y, Q, G);
                    const Real a3t = p.TW > 0 ? p.AREA * p.AREA * p.AREA / p.TW : UNSET;
                    // Q^2/g at or above A^3/T means the trial depth is at or below critical, so
                    // the search moves deeper.
                    y += qg - a3t < 0 ? -step : step;
                }
                if (step < CRIT_TOL) {
                    ok = true;
                    dc = y;
                }
            }
            if (!ok) {
                flags.G1.warning(30) = FLAG_ON;
                dc = D;
            }
        }
    }
    dc = std::min(dc, D);
    const BarrelProps p = props(dc, Q, G);
    crit.DEPTH = dc;
    crit.HV = p.HV;
    crit.WS = crit.INVERT + dc;
    crit.EG = crit.WS + p.HV;
    crit.SPEC_E = dc + p.HV;
    crit.COMPUTED = true;
}

// Compares the flow with Manning capacity at the depth from C_DP_MAX. It also sets CAPACITY_DEPTH,
// which C_NORM_D and C_BCKWTR read afterwards: the full rise when FULL, otherwise the depth of
// greatest flow.
void C_Q_MAX(const ClvRecord& G, CulvertGroupComp& comp, bool& FULL) {
    const Real ym = C_DP_MAX(G);
    const BarrelProps p = props(ym, comp.Q_BARREL, G);
    const Real S = comp.SLOPE;
    // A barrel without fall carries nothing as open-channel flow: it flows full.
    const Real cap = S > 0 && p.N > 0 && p.R > 0
                         ? MANNING_FACTOR_FINE * p.AREA *
                               std::pow(p.R, static_cast<Real>(2.0 / 3.0)) * std::sqrt(S) / p.N
                         : Real(0);
    FULL = comp.Q_BARREL > cap;
    comp.CAPACITY_DEPTH = FULL ? CG::D(G) : ym;
}

// Equality counts as GREATER, so C_FRDWTR reports a jump on a tie.
void C_MX_CHK(Real Y1, Real Y2, const ClvRecord& G, const CulvertGroupComp& comp, Real& M1,
              Real& M2, bool& GREATER) {
    M1 = props(Y1, comp.Q_BARREL, G).SF;
    M2 = props(Y2, comp.Q_BARREL, G).SF;
    GREATER = M1 >= M2;
}

// Normal depth by bisection on Manning's equation. Slopes below SLOPE_MIN have none and leave
// UNSET, even over an earlier value. Otherwise a depth already set is kept, so it must be reset to
// UNSET when the flow or slope changes.
void C_NORM_D(const ClvRecord& G, CulvertGroupComp& comp, CulvertFlags& flags) {
    const Real S0 = comp.SLOPE;
    if (!(S0 >= SLOPE_MIN)) {
        comp.NORMAL_DEPTH = UNSET;
        return;
    }
    if (below_unset(comp.NORMAL_DEPTH)) return;
    const Real Q = comp.Q_BARREL;
    const Real kr = Q / (std::sqrt(S0) * MANNING_FACTOR_FINE);
    bool full = false;
    C_Q_MAX(G, comp, full);
    if (full) {
        flags.G1.note(9) = FLAG_ON;
        comp.NORMAL_DEPTH = CG::D(G);
        return;
    }
    // Starts from the capacity depth, where the flow is known to fit, so the first move is
    // downward. From 3.75 the moves are 1.875, 0.9375 and so on; the tenth, 0.0037, is below
    // NORMAL_STEP_MIN and ends the search.
    Real y = comp.CAPACITY_DEPTH;
    Real mag = y;
    bool converged = false;
    for (int k = 1; k <= 31; ++k) {
        const BarrelProps p = props(y, Q, G);
        const Real m = kr * p.N - p.AREA * std::pow(p.R, static_cast<Real>(2.0 / 3.0));
        mag /= 2;
        const Real step = m > 0 ? mag : m < 0 ? -mag : Real(0);
        y += step;
        if (std::fabs(step) < NORMAL_STEP_MIN) {
            converged = true;
            break;
        }
    }
    if (!converged) flags.G1.warning(24) = FLAG_ON;
    comp.NORMAL_DEPTH = y;
}

// Distance over which the depth changes from the previous one to Y: the drop in specific energy
// divided by bed slope minus mean friction slope. Stepping up from energy 5.0 to 4.9 with slope
// 0.010 and mean friction 0.005 gives 20. The store must hold the previous section, seeded by
// C_BCKWTR and replaced here on each call. A zero denominator yields 0, which the caller treats as
// a failed step.
void C_STEP(Real Y, const ClvRecord& G, const CulvertGroupComp& comp, Real& DX) {
    MOD_CULVERT::Store& s = MOD_CULVERT::store();
    const BarrelProps p = props(Y, comp.Q_BARREL, G);
    const Real sf = barrel_friction_slope(p);
    const Real mean = (s.step_sf + sf) / 2;
    const Real e = Y + p.HV;
    const Real denom = comp.SLOPE - mean;
    DX = denom != 0 ? (s.step_e - e) / denom : Real(0);
    if (!comp.STEP_UP) DX = -DX;
    s.step_sf = sf;
    s.step_e = e;
}

// Records the depths of the points passed since the last call and moves INDEX beyond them. INDEX 0
// is the reset call: it clears the last recorded distance, so the next call has nothing to
// interpolate from and uses DEPTH as given.
void C_BCK_WS(const ClvRecord& G, CulvertGroupComp& comp, const CulvertGroupResult& gres, Real DIST,
              Real DEPTH, int& INDEX, bool INTERPOLATE) {
    MOD_CULVERT::Store& s = MOD_CULVERT::store();
    if (INDEX == 0) {
        s.rec_dist = UNSET;
        return;
    }
    const bool up = bool(comp.STEP_UP);
    const Real D = CG::D(G);
    while (INDEX >= 1 && INDEX <= BARREL_POINTS) {
        const Real x = point_distance(G, gres, up, INDEX);
        if (x > DIST) break;
        Real v = DEPTH;
        if (INTERPOLATE && below_unset(s.rec_dist))
            INTRPT(s.rec_dist, DIST, x, s.rec_depth, DEPTH, v);
        comp.DEPTH(INDEX) = std::min(v, D);
        INDEX += up ? 1 : -1;
    }
    s.rec_dist = DIST;
    s.rec_depth = DEPTH;
}

// Marches from the outlet to the inlet when STEP_UP is set, otherwise from the inlet to the
// outlet; notes and warnings go to G2 or G3 accordingly. The starting depth must be in
// OUTLET_DEPTH or INLET_DEPTH, and the depth at the other end is replaced by the result. Some
// cases settle a constant depth without stepping.
void C_BCKWTR(const JobControl& job, const ClvRecord& G, CulvertGroupComp& comp,
              const CulvertGroupResult& gres, CulvertCrit& crit, BarrelProps& P, Real& DIST,
              CulvertFlags& flags) {
    debug_enter(job, 6, "C_BCKWTR ", "PERFORM DIRECT STEP THROUGH CULVERT");
    MOD_CULVERT::Store& s = MOD_CULVERT::store();
    const bool up = bool(comp.STEP_UP);
    MSG_FLAGS& set = up ? flags.G2 : flags.G3;
    const Real D = CG::D(G);
    const Real L = CG::length(G);
    const Real Q = comp.Q_BARREL;

    // Start.
    int index = 0;
    C_BCK_WS(G, comp, gres, 0, 0, index, false);
    index = up ? 1 : BARREL_POINTS;
    C_CRITWS(comp, G, crit, flags);
    C_NORM_D(G, comp, flags);
    const Real dc = crit.DEPTH;
    const Real yn = comp.NORMAL_DEPTH;
    const Real tol = CG::ws_tol(G);

    Real y0 = up ? comp.OUTLET_DEPTH : comp.INLET_DEPTH;
    DIST = 0;
    Real first = 0;
    int sign = 0;        // +1 rising depth, -1 falling depth
    bool yn_stop = true; // a rising depth stops at normal depth
    bool done = false;   // the end depth is settled
    bool vena_at_outlet = false;

    auto settle = [&](Real depth) {
        fill_rest(G, comp, index, up, depth);
        done = true;
    };

    if (up && comp.WENT_FULL) {
        // The barrel runs full from the outlet over the length full.
        bool full = false;
        // C_NORM_D can return before it sets CAPACITY_DEPTH, so it is set here. The first step
        // then drops from the crown directly to that depth, skipping the range near the crown
        // where a free surface carries less.
        C_Q_MAX(G, comp, full);
        y0 = D;
        first = D - comp.CAPACITY_DEPTH;
        sign = -1;
        DIST = std::max(comp.LENGTH_FULL, Real(0));
        C_BCK_WS(G, comp, gres, 0, D, index, false);
        C_BCK_WS(G, comp, gres, DIST, D, index, false);
        if (DIST >= L) settle(D);
    } else {
        if (!up && comp.VENA_FOUND) {
            y0 = comp.VENA_DEPTH;
            if (comp.VENA_DIST >= L) {
                // The contraction lies at or beyond the outlet: the flow leaves at its depth.
                settle(dc);
                vena_at_outlet = true;
            }
        }
        if (!done) {
            C_BCK_WS(G, comp, gres, 0, y0, index, false);
            // Going upstream, a start at or below critical depth on a steep barrel has no
            // subcritical profile to follow, so critical depth is used throughout. The next branch
            // is the counterpart going downstream on a mild barrel.
            if (up && dc >= y0 && yn <= dc) {
                set.note(14) = FLAG_ON;
                settle(dc);
            } else if (!up && dc <= y0 && dc <= yn) {
                set.warning(67) = FLAG_ON;
                settle(dc);
            } else if ((up ? yn < D : true) && below_unset(yn) && std::fabs(y0 - yn) < tol) {
                set.note(up ? 15 : 22) = FLAG_ON;
                settle(yn);
            } else {
                sign = y0 > yn ? -1 : 1;
                if (y0 > yn) {
                    const BarrelProps p0 = props(y0, Q, G);
                    if (y0 > comp.CAPACITY_DEPTH && barrel_friction_slope(p0) > comp.SLOPE) {
                        // Friction exceeds the fall: the depth rises toward the crown.
                        sign = 1;
                        // The start already lies above normal depth, so the normal depth stop
                        // would end the march at its first step.
                        yn_stop = false;
                    }
                }
            }
        }
    }

    if (!done) {
        // A fall of 2 and a rise of 6 give a depth step of 8 / 400 = 0.02, unless STEP_DEPTH_MIN
        // is larger.
        const Real step_size =
            std::max(STEP_DEPTH_MIN, (std::fabs(G.F.inv_us - G.F.inv_ds) + D) / 400);
        const Real step = sign * step_size;
        first = sign * std::max(step_size, std::fabs(first));
        const BarrelProps p0 = props(y0, Q, G);
        s.step_sf = barrel_friction_slope(p0);
        s.step_e = y0 + p0.HV;
        Real y = y0;
        const bool rising = sign > 0;
        for (int k = 1;; ++k) {
            if (k > STEP_LIMIT) {
                Real d = 0;
                if (up) {
                    // Out of steps, an upstream march takes the deeper of critical and normal
                    // depth, a downstream march the shallower.
                    d = dc <= yn ? yn : dc;
                    set.warning(dc <= yn ? 26 : 27) = FLAG_ON;
                } else {
                    d = dc >= yn ? yn : dc;
                    set.warning(dc >= yn ? 61 : 59) = FLAG_ON;
                }
                settle(d);
                break;
            }
            const Real y_new = y + (k == 1 ? first : step);
            // DIST stays at the last section with a free surface; the length full below is
            // measured from it.
            if (y_new >= D) {
                comp.WENT_FULL = true;
                comp.WENT_FULL_STEP = true;
                settle(D);
                break;
            }
            // Specific energy is least at critical depth, so a march cannot step through it. This
            // test precedes the one for normal depth and wins when a step crosses both.
            if ((up && !rising && y_new <= dc) || (!up && rising && y_new >= dc)) {
                set.note(up ? 11 : 21) = FLAG_ON;
                settle(dc);
                break;
            }
            if ((!rising && y_new <= yn) || (rising && yn_stop && y_new >= yn)) {
                set.note(up ? 13 : 20) = FLAG_ON;
                settle(yn);
                break;
            }
            Real dx = 0;
            C_STEP(y_new, G, comp, dx);
            // A distance that is zero, negative or NaN would stall or reverse the march. The whole
            // profile becomes critical depth, including points already recorded.
            if (!(dx > 0)) {
                set.warning(up ? 58 : 60) = FLAG_ON;
                for (int i = 1; i <= BARREL_POINTS; ++i) comp.DEPTH(i) = std::min(dc, D);
                done = true;
                break;
            }
            // The step passes the far end, so the depth is interpolated at exactly L. Points still
            // unrecorded then take that end depth.
            if (DIST + dx >= L) {
                Real yl = y_new;
                INTRPT(DIST, DIST + dx, L, y, y_new, yl);
                DIST = L;
                C_BCK_WS(G, comp, gres, L, yl, index, true);
                fill_rest(G, comp, index, up, yl);
                done = true;
                break;
            }
            DIST += dx;
            C_BCK_WS(G, comp, gres, DIST, y_new, index, true);
            y = y_new;
        }
    }

    // The end depth is the last profile point.
    if (up)
        comp.INLET_DEPTH = comp.DEPTH(BARREL_POINTS);
    else
        comp.OUTLET_DEPTH = vena_at_outlet ? y0 : comp.DEPTH(1);
    if (comp.WENT_FULL_STEP) comp.LENGTH_FULL = L - DIST;
    P = props(comp.INLET_DEPTH, Q, G);
    comp.ENTRANCE_LOSS = CG::ke(G) * P.HV;
    debug_exit(job, 6, "C_BCKWTR");
}

// Runs the march from the inlet on saved, leaving comp as the outlet-side answer to compare with.
// When comp has no supercritical profile, saved simply replaces it and no jump is tested. Since
// crit is already computed from comp, both sides share one critical depth.
void C_FRDWTR(const JobControl& job, const CulvertWork& work, const ClvRecord& G,
              CulvertGroupComp& comp, CulvertGroupComp& saved, const CulvertGroupResult& gres,
              CulvertCrit& crit, bool& JUMP, CulvertFlags& flags) {
    C_CRITWS(comp, G, crit, flags);
    saved.STEP_UP = false;
    BarrelProps p;
    Real dist = 0;
    C_BCKWTR(job, G, saved, gres, crit, p, dist, flags);
    JUMP = false;
    if (!comp.SUPER_PROFILE) {
        comp = saved;
        return;
    }
    const Real D = CG::D(G);
    Real tail = comp.OUTLET_DEPTH;
    if (comp.OUTLET_DEPTH >= D) {
        const BarrelProps full = props(D, comp.Q_BARREL, G);
        // With a full outlet the depth is replaced by the height of the pressure line over the
        // outlet invert. Energy 104 plus exit loss 0.5, less velocity head 1.5 and invert 95,
        // gives 8.
        const Real e = work.READ_BACK ? comp.OUTLET_INSIDE_EG : work.DS_EG + comp.EXIT_LOSS;
        tail = e - full.HV - G.F.inv_ds;
    } else if (tail < crit.DEPTH) {
        // Keeps the tailwater side of the comparison from being supercritical.
        tail = crit.DEPTH;
    }
    Real m_tail = 0, m_super = 0;
    // A jump is reported when the tailwater side's SF at least matches that of the supercritical
    // depth arriving at the outlet.
    C_MX_CHK(tail, saved.OUTLET_DEPTH, G, comp, m_tail, m_super, JUMP);
    if (JUMP) {
        saved.OUTLET_STATE = OUTLET_JUMP;
        flags.G1.note(26) = FLAG_ON;
    } else {
        saved.OUTLET_STATE = OUTLET_SUPERCRITICAL;
    }
}
