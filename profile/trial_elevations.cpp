/*
 * Picks the trial water surfaces of an iterative energy balance at one section and decides when
 * the balance has closed. ZFIRST clears the brackets and proposes a start. For each evaluated
 * trial Z_ERROR then turns the computed elevation into a residual, tightens the brackets and
 * writes the next trial over tv.Z, and Z_CHECK corrects that choice against critical depth.
 * TrialVector carries the trials between the calls, while the module state keeps the previous
 * residual, the damping and the restart count. Critical depth is searched for only when a decision
 * needs it.
 */
#include "profile/trial_elevations.hpp"

#include "profile/profile_common.hpp"
#include "runtime/module_store.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

namespace MOD_ZTRIAL {
namespace {
rt::ModuleStore<State> current;
}
State& state() {
    return current;
}
} // namespace MOD_ZTRIAL

namespace {
// Critical depth for the flow of the step unless it is already known for this balance.
void ensure_critical(JobControl& job, Real Q, CritOptions& crit_opt, XS_WORK& xs, CritResult& crit,
                     XS_RESULT& res, MSG_FLAGS& flags) {
    // Callers read crit.WS or crit.DEPTH right afterwards, so a record still marked KNOWN from
    // another flow or section would be used as it stands.
    if (!crit.KNOWN) CRITWS(job, Q, crit_opt, xs, crit, res, flags);
}
// A bracket exists below the no-value marker (upper) or above its negative (lower).
bool has_upper(const TrialVector& tv) {
    return below_unset(tv.UPPER);
}
bool has_lower(const TrialVector& tv) {
    return tv.LOWER > -UNSET_LIMIT;
}
} // namespace

// The guess is projected from the previous section, limited by flow-scaled caps and then moved to
// the regime's side of critical depth. On return res is meant to describe tv.Z, ready for the
// first balance.
void ZFIRST(JobControl& job, bool SUB, Real Q, StepControl& step, SectionSummary& ss, Real SF_LAST,
            XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, const XS_HYD_STATE& prev,
            CritOptions& crit_opt, TrialVector& tv, CritResult& crit, MSG_FLAGS& flags) {
    tv.UPPER = UNSET;
    tv.LOWER = -UNSET;
    // Clearing the elevation makes the comparison at the end request the properties unless they
    // were already computed at the final z.
    res.S.WSEL = UNSET;
    const Real zmin = min_elev(xs);
    Real z;
    if (step.USE_FIRST_TRIAL) {
        z = step.FIRST_TRIAL;
    } else {
        // DIRECTION turns the friction slope into a rise for a subcritical pass and a fall for a
        // supercritical one. The previous maximum depth above this invert is the least the guess
        // may be.
        const Real along = prev.WSEL + Real(tv.DIRECTION) * SF_LAST * ss.len(2);
        z = std::max(along, invert_elev(xs) + prev.DEPTH_MAX);
    }
    // Caps scaled by the flow: never far above or right on the section's lowest elevation.
    Real d = 0;
    // With d = 2 and a previous velocity head of 0.5, the guess is held between 0.2 and 2000 above
    // zmin. With a head above 1 the limits become about 0.067 and 20.
    EL_DIF_Q(Q, d);
    Real up = d;
    if (prev.HV < Real(0.1))
        up *= 1000;
    else if (prev.HV < Real(1.0))
        up *= 100;
    if (z > zmin + 10 * up) z = zmin + 10 * up;
    Real low = d;
    if (prev.HV > Real(1.0)) low /= 3;
    if (z < zmin + low / 10) z = zmin + low / 10;

    if (SUB) {
        HYDPAR(z, Q, xs, comp, res);
        const Real f = res.S.FROUDE;
        // Only a Froude number of 1.5 or more pays for a critical-depth search here. Between 1.0
        // and 1.5 the trial is just recorded, and Z_CHECK uses the record to decide whether the
        // search is needed.
        if (f >= Real(1.5)) ensure_critical(job, Q, crit_opt, xs, crit, res, flags);
        if (f >= Real(1.0) && f < Real(1.5)) {
            tv.Z_HIGH_FR = z;
            tv.HIGH_FROUDE = true;
        }
        if (crit.KNOWN) z = std::max(z, invert_elev(xs) + Real(1.05) * crit.DEPTH);
    } else {
        ensure_critical(job, Q, crit_opt, xs, crit, res, flags);
        if (z > crit.WS) z = invert_elev(xs) + Real(0.9) * crit.DEPTH;
    }
    tv.Z = z;
    if (res.S.WSEL != z) HYDPAR(z, Q, xs, comp, res);
}

// Leaves either ss.converged set or a new trial in tv.Z. Z_PREV becomes the trial just evaluated,
// which Z_CHECK relies on. Critical-depth searches use res_crit, so the trial's own results in res
// are not handed to them.
void Z_ERROR(JobControl& job, bool SUB, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res,
             XS_RESULT& res_crit, const XS_HYD_STATE& prev, const XS_HYD_STATE& cur,
             CritOptions& crit_opt, CritResult& crit, TrialVector& tv, StepControl& step,
             SectionSummary& ss, Real& RESIDUAL, MSG_FLAGS& flags) {
    MOD_ZTRIAL::State& st = MOD_ZTRIAL::state();
    const Real z = tv.Z;
    const Real z_old = tv.Z_PREV;
    const Real dz = z_old - z;
    const Real r = tv.Z_COMPUTED - z;
    const Real dr = st.prev_residual - r;
    const Real r_old = st.prev_residual;
    tv.Z_PREV = z;
    const Real zmin = min_elev(xs);
    const Real tol = step.WS_TOL;
    const int k = ss.trials;
    const int limit = step.TRIAL_LIMIT;
    const Real dir = Real(tv.DIRECTION);
    const Real q = cur.Q(1);

    // Brackets: in a subcritical pass only trials on the subcritical side count.
    bool w = false;
    if (crit.KNOWN)
        w = z >= crit.WS;
    else
        w = comp.MODE == 1 && res.S.FROUDE < Real(0.85);
    // The two regimes read the residual's sign in opposite ways. A trial of 100 that computes 101
    // puts a subcritical solution above 100, but a supercritical one below it.
    if (SUB) {
        if (w) {
            if (tv.Z_COMPUTED >= z)
                tv.LOWER = std::max(tv.LOWER, z);
            else
                tv.UPPER = std::min(tv.UPPER, z);
        }
    } else {
        if (tv.Z_COMPUTED >= z)
            tv.UPPER = std::min(tv.UPPER, z);
        else
            tv.LOWER = std::max(tv.LOWER, z);
    }

    const Real ar = std::abs(r);
    RESIDUAL = ar;

    if (!tv.PENDING && ar < tv.R_BEST && tv.Z_COMPUTED > zmin &&
        dir * tv.EG_PREV <= dir * (tv.EG_COMPUTED + Real(0.5) * tol)) {
        tv.R_BEST = ar;
        tv.Z_BEST = tv.Z_COMPUTED;
    }

    // In the first half of the loop the tolerance may not exceed the total loss. With a tolerance
    // of 0.01 and a loss of 0.004, early trials must close within 0.004.
    Real eff_tol = tol;
    if (k < limit / 2) eff_tol = std::min(tol, std::abs(ss.total_loss));

    auto accept = [&] {
        tv.R_BEST = ar;
        tv.Z_BEST = z;
        ss.converged = true;
    };
    // Acceptance normally takes two trials: the first within tolerance sets PENDING and makes the
    // computed elevation the next trial, and the second must also have its energy on the proper
    // side of the previous section's.
    if (tv.PENDING) {
        if (ar < eff_tol && dir * tv.EG_COMPUTED >= dir * tv.EG_PREV) {
            accept();
            return;
        }
        tv.PENDING = false;
    } else if (ar < eff_tol) {
        tv.PENDING = true;
        // The computed elevation lies outside the brackets and cannot serve as a confirming trial,
        // so the present one is accepted at once.
        if (tv.Z_COMPUTED > tv.UPPER || tv.Z_COMPUTED < tv.LOWER) {
            accept();
            return;
        }
        tv.Z = tv.Z_COMPUTED;
        return;
    }

    Real zn;
    // There is no earlier residual to interpolate with yet, so the step is 70% of a capped
    // residual. With a previous depth of 10 and a residual of -3, the cap is 2 and the trial drops
    // by 1.4.
    if (k == 0) {
        st.damping = 1;
        const Real s = std::min({Real(0.2) * prev.DEPTH_MAX, Real(5.0), ar});
        zn = z + Real(0.7) * std::copysign(s, r);
    } else {
        if (k >= limit - 4 && ar < tol && dir * tv.EG_COMPUTED < dir * tv.EG_PREV) {
            // Late in the loop a residual within tolerance on the wrong side of the previous
            // energy is nudged by a quarter tolerance in the flow's direction.
            tv.Z = z + dir * Real(0.25) * tol;
            return;
        }
        // Every second trial in the later half bisects, so the brackets keep shrinking even if
        // interpolation stalls.
        if (has_upper(tv) && has_lower(tv) && k > limit / 2 && k % 2 == 0) {
            zn = (tv.UPPER + tv.LOWER) / 2;
        } else if (k < 4 && tv.Z_COMPUTED < zmin) {
            zn = Real(0.3) * z + Real(0.7) * z_old;
        } else if (!tv.FORCED && std::abs(dr) > Real(0.01) && std::abs(dr) < Real(10)) {
            // Secant step to zero residual: residuals of 1 at 100 and 0.5 at 100.5 give 101. Very
            // small or large residual changes are excluded, since they make the slope unreliable.
            zn = z_old - r_old * dz / dr;
            const Real span = z_old - zmin;
            const Real lo = zmin + Real(0.5) * span;
            const Real hi = zmin + Real(1.5) * span;
            // The bounds are sorted because span is negative when z_old lies below zmin, and
            // std::clamp requires its lower bound not to exceed the upper.
            zn = std::clamp(zn, std::min(lo, hi), std::max(lo, hi));
        } else {
            zn = Real(0.3) * z + Real(0.7) * tv.Z_COMPUTED;
        }
        // Two supercritical trials in a row at or above critical depth are replaced by a shrinking
        // fraction of it: 0.95 first, then 0.90 and so on.
        if (!SUB && crit.KNOWN && zn >= crit.WS && z >= crit.WS) {
            if (st.damping >= Real(0.1)) st.damping -= Real(0.05);
            zn = zmin + st.damping * crit.DEPTH;
        }
    }
    st.prev_residual = r;

    // A residual not much larger than the best one so far leaves the next trial alone in the
    // first half of the loop (R_BEST may be unset: compare by division, never multiply it).
    const bool near_best = tv.R_BEST >= ar / 4;
    if (SUB) {
        if (has_upper(tv) && has_lower(tv)) {
            if (zn <= tv.LOWER || zn >= tv.UPPER) zn = (tv.UPPER + tv.LOWER) / 2;
        } else if (!(near_best && k < limit / 2)) {
            // Without a lower bracket critical depth stands in for one, and the trial is halved
            // towards it. With only a lower bracket the trial is pushed up by a tenth of its
            // height above zmin, at most 0.1.
            if (!has_lower(tv)) {
                ensure_critical(job, q, crit_opt, xs, crit, res_crit, flags);
                zn = (std::min(zn, tv.UPPER) + crit.WS) / 2;
            } else {
                zn = zn + Real(0.1) * std::min(Real(1.0), std::max(zn, tv.LOWER) - zmin);
            }
        }
    } else {
        if (has_upper(tv) && has_lower(tv)) {
            if ((zn <= tv.LOWER || zn >= tv.UPPER) && !(near_best && k <= limit / 2))
                zn = (tv.UPPER + tv.LOWER) / 2;
        } else if (!(near_best && k < limit / 2)) {
            // Mirror of the subcritical case: the trial sinks 30% of the way to zmin while no
            // lower bracket exists, and critical depth replaces a missing upper one.
            if (!has_lower(tv)) {
                zn = Real(0.7) * zn + Real(0.3) * std::min(zn, zmin);
            } else {
                ensure_critical(job, q, crit_opt, xs, crit, res_crit, flags);
                zn = (std::max(zn, tv.LOWER) + crit.WS) / 2;
            }
        }
    }
    tv.Z = zn;
    tv.FORCED = false;
}

// Runs after Z_ERROR, so tv.Z is already the next trial while res and tv.Z_PREV still belong to
// the last one. COUNT is kept by the caller and must persist through the balance.
void Z_CHECK(JobControl& job, bool SUB, TrialVector& tv, StepControl& step, SectionSummary& ss,
             XS_WORK& xs, XS_RESULT& res, XS_RESULT& res_crit, const XS_HYD_STATE& cur,
             CritOptions& crit_opt, CritResult& crit, int& COUNT, MSG_FLAGS& flags) {
    MOD_ZTRIAL::State& st = MOD_ZTRIAL::state();
    const Real q = cur.Q(1);
    const Real zmin = min_elev(xs);
    if (ss.trials == 1) st.restarts = 0;

    if (ss.converged) {
        ++st.restarts;
        if (!SUB) return;
        if (!crit.KNOWN) {
            st.froude = res.S.FROUDE;
            if (st.froude >= Real(0.9))
                ensure_critical(job, q, crit_opt, xs, crit, res_crit, flags);
        }
        if (crit.KNOWN && (tv.Z < crit.WS || tv.Z_COMPUTED < crit.WS)) {
            // An answer below critical depth is not a subcritical answer: start again above
            // critical depth, farther each time the balance falls back.
            ss.converged = false;
            // With a tolerance of 0.01 successive restarts begin 0.01, 0.03 and 0.09 above
            // critical depth.
            tv.Z = crit.WS + Real(std::pow(3.0, st.restarts - 1)) * step.WS_TOL;
        }
        return;
    }

    if (SUB) {
        if (crit.KNOWN) {
            if (tv.Z <= crit.WS) {
                ++COUNT;
                tv.Z = crit.WS;
                // Trials that keep falling to critical depth are lifted clear of it on the third
                // and fourth occurrence. FORCED then makes the next Z_ERROR skip the secant step.
                if (COUNT == 3) {
                    tv.Z = crit.WS + Real(0.2) * crit.DEPTH;
                    tv.FORCED = true;
                } else if (COUNT == 4) {
                    tv.Z = crit.WS + Real(0.4) * crit.DEPTH;
                    tv.FORCED = true;
                }
            }
            return;
        }
        st.froude = res.S.FROUDE;
        const Real f = st.froude;
        if (f >= Real(0.85)) {
            if (tv.HIGH_FROUDE) {
                tv.Z_HIGH_FR = std::max(tv.Z_HIGH_FR, tv.Z_PREV);
            } else {
                tv.HIGH_FROUDE = true;
                tv.Z_HIGH_FR = tv.Z_PREV;
            }
        }
        // The search is put off until the trial looks close to critical: at or below the bed
        // minimum, a high Froude number, or no higher than a trial already known to run fast.
        if (tv.Z <= zmin || f >= Real(0.93) || (tv.HIGH_FROUDE && tv.Z <= tv.Z_HIGH_FR)) {
            ensure_critical(job, q, crit_opt, xs, crit, res_crit, flags);
            if (tv.Z < crit.WS) tv.Z = crit.WS;
        }
        return;
    }

    // A trial at or near the section's lowest elevation is replaced by 1.1 times the last height
    // above it, so 2 becomes 2.2, before the critical-depth ceiling is applied.
    if (tv.Z < zmin + Real(0.01)) tv.Z = zmin + Real(1.1) * (tv.Z_PREV - zmin);
    ensure_critical(job, q, crit_opt, xs, crit, res_crit, flags);
    if (tv.Z > crit.WS) tv.Z = crit.WS;
}
