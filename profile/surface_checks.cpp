/*
 * Judges the water surface a step has found and solves the inverse problems, a water surface from
 * a given energy or a given specific force. WSCHECK takes a finished balance, lets it stand or
 * puts critical depth in its place, then raises the warnings. WSAFIB finds the surface for an
 * energy, handling each elevation range between breaks separately where several may hold an
 * answer, and leaves each search to WSFREG. WS_FR_M does the like for specific force. The searches
 * bracket the target on one side of critical depth and then narrow the bracket, so critical depth
 * must be computed first.
 */
#include "profile/surface_checks.hpp"

#include "profile/profile_common.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

// WSFREG runs inside WSAFIB on the same w.comp, so WSAFIB can count on nothing it left there
// before the call. The energy offset e0 also lives here and carries over from one call to the
// next.
rt::LazyModuleStore<MOD_WSCHECK::Store> MOD_WSCHECK::store;

namespace {

// Limits of the checks (feet).
constexpr Real FROUDE_NO_CHECK = Real(0.94);
constexpr Real VH_JUMP = Real(0.5);
// The conveyance ratio is upstream over downstream, whichever way the computation runs: 600 over
// 1000 gives 0.6 and is flagged, 900 over 1000 is not.
constexpr Real K_RATIO_LOW = Real(0.7);
constexpr Real K_RATIO_HIGH = Real(1.4);
// Slack for the energy line: a reversal of up to this amount between the two sections passes
// without a warning.
constexpr Real EG_REVERSAL = Real(0.003);
constexpr Real EG_JUMP = Real(1.0);
// WSFREG: energies closer than this to the target are an answer.
constexpr Real EG_TOLERANCE = Real(0.01);
constexpr int WSFREG_ITERATIONS = 100;
// Each of these steps quarters the depth above the lowest conveying elevation: 4, 1, 0.25 and so
// on.
constexpr int WSFREG_HALVINGS = 11;
constexpr int WS_FR_M_BRACKETS = 11;
constexpr int WS_FR_M_ITERATIONS = 40;

// Writes both states, so a flag left on by an earlier call is cleared; the plain assignments of
// FLAG_ON below can only raise one.
void set_flag(std::uint8_t& f, bool v) {
    f = v ? FLAG_ON : FLAG_OFF;
}

} // namespace

// Sets ss.outcome to 1 for a converged balance, 2 for an unconverged one and 3 when critical depth
// replaces it. On return result.FINAL, res and cur describe the same elevation.
void WSCHECK(JobControl& job, bool SUB, CritOptions& crit_opt, XS_WORK& xs, XS_COMP& comp,
             StepControl& step, SectionSummary& ss, StepResult& result, XS_HYD_STATE& prev,
             XS_HYD_STATE& cur, CritResult& crit, XS_RESULT& res, MSG_FLAGS& flags) {
    MOD_WSCHECK::Store& w = MOD_WSCHECK::store();
    debug_enter(job, 5, "WSCHECK", "CHECK FINAL WSEL");
    U_XS_O(w.res_crit);
    const Real tol = step.WS_TOL;
    // The acceptance limit for the residual is never tighter than the water-surface tolerance. A
    // residual between the two is accepted but still earns warning 5 further down.
    const Real limit = std::max(tol, SUB ? step.RESID_SUB : step.RESID_SUPER);
    const bool dated = profile_names_are_dates(job);
    ss.outcome = ss.converged ? 1 : 2;
    Real z = result.WSEL;
    const Real r = result.RESIDUAL;
    const Real q = cur.Q(1);
    const Real f = res.S.FROUDE;
    const Real fc = res.S.FROUDE_CH;
    // Remembers the fall back to critical depth, which suppresses warning 5: the residual belongs
    // to the discarded balance.
    bool w4 = false;
    auto to_critical = [&] {
        ss.outcome = 3;
        flags.warning(4) = FLAG_ON;
        w4 = true;
        z = crit.WS;
    };

    bool stands = false;
    if (SUB) {
        // A small residual with both Froude numbers well under 1 shows subcritical flow without
        // computing critical depth, which saves the CRITWS call. A value such as 0.95 is close
        // enough to critical to need the comparison.
        if (!crit.KNOWN && r <= limit && f < FROUDE_NO_CHECK && fc < FROUDE_NO_CHECK) {
            stands = true;
        } else {
            CRITWS(job, q, crit_opt, xs, crit, w.res_crit, flags);
        }
    }
    if (!stands) {
        if (!SUB || dated) {
            // A supercritical answer must lie above the lowest conveying elevation, not above
            // critical depth, and within the residual limit. Critical depth is not computed here,
            // so crit must arrive filled. Dated runs keep their answer whatever these tests say.
            if (!dated && (z <= min_elev(xs) || crit.WS < z || r > limit)) {
                ss.converged_at_end = false;
                to_critical();
            }
        } else if (z < crit.WS) {
            // A surface below critical depth belongs to the other regime, so the balance no longer
            // counts as converged, however small its residual.
            ss.converged_at_end = false;
            to_critical();
        } else if (!(r <= limit && (ss.converged || z - limit > crit.WS))) {
            // An unconverged balance can still stand if it clears critical depth by more than the
            // limit: with a limit of 0.3 and critical at 100.5, a surface of 101 stands and one of
            // 100.7 does not. Unlike the branch above, this one leaves converged_at_end as it was.
            to_critical();
            // With several critical depths the one nearest to the answer replaces it.
            if (crit.MULTIPLE) {
                const Real here = cur.WSEL;
                // Zero means that crit.WS itself is nearest; it is the starting candidate, and the
                // loop looks at the list from its second entry.
                int best = 0;
                Real best_d = std::abs(crit.WS - here);
                for (int i = 2; i <= std::min<int>(crit.MIN_COUNT, CRIT_MINIMA_MAX); ++i) {
                    const Real d = std::abs(crit.WS_LIST(i) - here);
                    if (d < best_d) {
                        best_d = d;
                        best = i;
                    }
                }
                if (best > 0) {
                    z = crit.WS_LIST(best);
                    if (!xs.NO_CRIT_ADJUST) {
                        // Depth moves by the same amount as the elevation, which keeps the two
                        // consistent; it must be updated before crit.WS is overwritten.
                        crit.DEPTH += z - crit.WS;
                        crit.WS = z;
                        crit.EG = crit.EG_LIST(best);
                    }
                }
            }
        }
    }

    result.FINAL = z;
    if (z != res.S.WSEL) {
        // The record in res belongs to another elevation and has to be rebuilt. The losses and
        // friction slope came from the discarded balance, so they are marked unset rather than
        // left beside a surface they do not fit.
        HYDPAR(z, q, xs, comp, res);
        cur = res.S;
        ss.len_weighted = UNSET;
        ss.friction_slope = UNSET;
        ss.friction_loss = UNSET;
        ss.contraction_loss = UNSET;
        ss.expansion_loss = UNSET;
        ss.ce_loss = UNSET;
        ss.total_loss = UNSET;
    }

    if (!w4 && r > tol) flags.warning(5) = FLAG_ON;
    set_flag(flags.note(1), bool(res.N_COMPOSITE_CH));
    set_flag(flags.warning(7), bool(res.MULTI_WET));
    const SE_LINE& line = xs.PS(1);
    // Water standing against an end point of the section counts as running out of ground only if
    // no encroachment station in effect limits that side.
    const bool left_station_free = is_unset(res.ENCR_STA(1)) || !res.ENCR_STA_IN_EFFECT;
    const bool right_station_free = is_unset(res.ENCR_STA(2)) || !res.ENCR_STA_IN_EFFECT;
    if (line.N >= 1) {
        if ((res.LEFT_WALL && res.X_LEFT_WET == line.STA(1) && left_station_free) ||
            (res.RIGHT_WALL && res.X_RIGHT_WET == line.STA(line.N) && right_station_free))
            flags.warning(8) = FLAG_ON;
    }
    if (both_set(prev.HV, cur.HV) && std::abs(prev.HV - cur.HV) > VH_JUMP)
        flags.warning(9) = FLAG_ON;
    // A subcritical computation steps upstream, so the current section is the upstream one; in
    // supercritical flow the roles swap.
    const Real k_up = SUB ? cur.K(1) : prev.K(1);
    const Real k_down = SUB ? prev.K(1) : cur.K(1);
    if (both_set(k_up, k_down) && k_down > 0) {
        const Real ratio = k_up / k_down;
        if (ratio < K_RATIO_LOW || ratio > K_RATIO_HIGH) flags.warning(10) = FLAG_ON;
    }
    if (both_set(prev.EG, cur.EG)) {
        // Energy should not rise in the downstream direction. Where the answer is critical depth
        // no balance links the two sections, so the reversal tests are skipped.
        if (z != crit.WS) {
            if (!SUB && prev.EG < cur.EG - EG_REVERSAL) flags.warning(49) = FLAG_ON;
            if (SUB && !dated && cur.EG + EG_REVERSAL < prev.EG) flags.warning(11) = FLAG_ON;
        }
        if (std::abs(prev.EG - cur.EG) > EG_JUMP) flags.warning(16) = FLAG_ON;
    }
    debug_exit(job, 5, "WSCHECK");
}

// Finds the water surface whose energy is E and returns it in res and cur. It also overwrites ref
// with the answer; STD_WSCH passes a copy of its previous state and so keeps its own record.
void WSAFIB(JobControl& job, bool SUB, Real Q, Real E, XS_WORK& xs, XS_HYD_STATE& ref,
            CritOptions& crit_opt, bool PREFER, Real PREFER_ELEV, MultiSolution& multi,
            XS_RESULT& res, XS_HYD_STATE& cur, CritResult& crit, MSG_FLAGS& flags) {
    MOD_WSCHECK::Store& w = MOD_WSCHECK::store();
    U_XS_C(w.comp);
    U_XS_I(w.xs);
    multi.SEVERAL = false;
    multi.SINGLE = false;
    for (int j = 1; j <= 5; ++j) {
        multi.FOUND(j) = false;
        multi.INSIDE(j) = false;
        multi.ELEV(j) = UNSET;
    }

    CRITWS(job, Q, crit_opt, xs, crit, res, flags);
    bool restricted = false;
    if (E <= crit.EG || E <= min_elev(xs)) {
        // This exit comes before any search: multi holds no solution and warning 21 is not
        // touched.
        if (E < crit.LOW_EG) {
            // No water surface carries the flow with this little energy: the critical state.
            cur = res.S;
            ref = cur;
            return;
        }
        // E is not above the governing critical energy but reaches the lowest one, so a search may
        // still succeed in some range; answers below crit.LOW_WS are then refused.
        restricted = true;
    }
    if (both_set(E, ref.HV)) res.S.WSEL = E - ref.HV;

    bool searched_ranges = false;
    if (SUB && !xs.NO_MULTI_SOLUTION) {
        // The ranges are searched on a copy, because BRONOFF switches levees and ineffective areas
        // for each range and the caller's section must keep its own settings.
        w.xs = xs;
        if (xs.LEVEE.L_DEFINED) w.xs.LEVEE.L_ELEV_IN = UNSET;
        if (xs.LEVEE.R_DEFINED) w.xs.LEVEE.R_ELEV_IN = UNSET;
        if (xs.INEFF.PRESENT)
            for (int i = 1; i <= std::min<int>(xs.INEFF.COUNT, INEFF_MAX); ++i)
                w.xs.INEFF.ELEV(i) = UNSET;
        w.xs.NO_MULTI_SOLUTION = true;
        WsBreakList& br = w.breaks;
        WSEGBR(Q, xs, UNSET, 0, false, br);
        const int n = br.N;
        bool below_some = false, above_some = false;
        // Each break has two energies, one with its areas held and one with them released. With
        // 105 held and 103 released at a single break, E = 104 lies below the first and above the
        // second, so the ranges on both sides may hold an answer. E = 106 fits only above the
        // break, and the plain search handles it.
        for (int k = 1; k <= n; ++k) {
            if (E < br.EG_HELD(k)) below_some = true;
            if (E > br.EG_RELEASED(k)) above_some = true;
        }
        if (n > 0 && below_some && above_some) {
            int searched = 0;
            Fix1<bool, WS_BREAK_MAX + 1> in_search{};
            for (int j = 1; j <= n + 1; ++j) {
                bool search = false;
                if (j == 1)
                    search = E <= br.EG_HELD(1);
                else if (j <= n)
                    search = br.EG_RELEASED(j - 1) < E && E <= br.EG_HELD(j);
                else
                    search = E > br.EG_RELEASED(n);
                if (!search) continue;
                ++searched;
                in_search(j) = true;
                multi.FOUND(j) = true;
                if (j <= n)
                    BRONOFF(br.ELEV(j), false, xs, w.xs);
                else
                    BRONOFF(br.ELEV(n), true, xs, w.xs);
                U_CRIT_O(w.crit);
                const Real c = crit.WS;
                bool crit_inside = false;
                if (j == 1)
                    crit_inside = c <= br.ELEV(1);
                else if (j <= n)
                    crit_inside = br.ELEV(j - 1) < c && c <= br.ELEV(j);
                else
                    crit_inside = c > br.ELEV(n);
                // The critical result of the whole section is handed on only if it lies in this
                // range; otherwise WSFREG starts from the emptied record.
                if (crit_inside) w.crit = crit;
                // The bounds are local copies because WSFREG narrows them through its reference
                // parameters.
                Real lower = j == 1 ? crit.WS : br.ELEV(j - 1);
                Real upper = j <= n ? br.ELEV(j) : UNSET;
                bool conv = false;
                WSFREG(job, SUB, Q, E, w.xs, crit_opt, res, w.crit, upper, lower, true, conv,
                       flags);
                multi.INSIDE(j) = conv;
                multi.ELEV(j) = res.S.WSEL;
            }
            searched_ranges = searched > 0;
            if (searched_ranges) {
                multi.SEVERAL = true;
                Real chosen = UNSET;
                bool taken = false;
                if (PREFER) {
                    // Goes from the top range down and takes the first searched one whose lower
                    // break is not above PREFER_ELEV. With breaks at 100 and 110 and a preference
                    // of 105, range 3 is passed over and range 2 is taken if it was searched.
                    // Range 1 is left to the general choice below.
                    for (int j = n + 1; j >= 2; --j) {
                        if (!in_search(j) || br.ELEV(j - 1) > PREFER_ELEV) continue;
                        multi.N_SOLUTIONS = 1;
                        multi.SEVERAL = false;
                        multi.SINGLE = bool(multi.INSIDE(j));
                        chosen = multi.ELEV(j);
                        taken = true;
                        break;
                    }
                }
                if (!taken) {
                    multi.N_SOLUTIONS = searched;
                    multi.SINGLE = false;
                    int top = 0;
                    for (int j = 1; j <= n + 1; ++j) {
                        if (!in_search(j)) continue;
                        top = j;
                        if (!multi.INSIDE(j)) continue;
                        if (restricted && multi.ELEV(j) < crit.LOW_WS) continue;
                        // Among the converged solutions the highest water surface wins.
                        if (!multi.SINGLE || multi.ELEV(j) > chosen) chosen = multi.ELEV(j);
                        multi.SINGLE = true;
                    }
                    // No range converged: the topmost searched one supplies the elevation, and
                    // SINGLE stays false, which raises warning 21 at the end.
                    if (!multi.SINGLE && top > 0) chosen = multi.ELEV(top);
                }
                // res still describes the last range searched, on the switched copy, so the chosen
                // elevation is evaluated again on the real section.
                HYDPAR(chosen, Q, xs, w.comp, res);
                cur = res.S;
            }
        }
    }
    if (!searched_ranges) {
        multi.N_SOLUTIONS = 1;
        multi.CHOSEN = 1;
        Real upper = UNSET, lower = -UNSET;
        bool conv = false;
        WSFREG(job, SUB, Q, E, xs, crit_opt, res, crit, upper, lower, false, conv, flags);
        multi.SINGLE = conv;
        multi.ELEV(1) = res.S.WSEL;
        cur = res.S;
    }
    set_flag(flags.warning(21), !multi.SINGLE);
    ref = cur;
}

// Searches one side of critical depth for the elevation whose energy is E. CONVERGED is true only
// if a trial came within EG_TOLERANCE; res then holds that trial's record.
void WSFREG(JobControl& job, bool SUB, Real Q, Real E, XS_WORK& xs, CritOptions& crit_opt,
            XS_RESULT& res, CritResult& crit, Real& UPPER, Real& LOWER, bool GIVEN_BOUNDS,
            bool& CONVERGED, MSG_FLAGS& flags) {
    MOD_WSCHECK::Store& w = MOD_WSCHECK::store();
    U_XS_C(w.comp);
    // The energies are measured from an offset so that the relative error has a useful scale
    // whatever the datum of the elevations.
    Real& e0 = w.e0;
    // For E = 200 the offset is 100, so a trial energy of 201 gives 101 / 100 - 1 = 0.01. Energies
    // outside both cases use the offset already stored.
    if (E > 130)
        e0 = E - 100;
    else if (std::abs(E) < 50)
        e0 = -100;
    if (std::abs(E - e0) < Real(1e-6)) e0 = E - 100; // an offset kept from before may equal E
    auto error = [&](Real ec) { return (ec - e0) / (E - e0) - 1; };

    CONVERGED = true;
    Real best_e = UNSET;
    Real best_z = UNSET;
    if (!GIVEN_BOUNDS) {
        LOWER = -UNSET;
        UPPER = UNSET;
    }
    // The critical elevation the caller brought serves as the first trial; it has to be read
    // before CRITWS replaces it.
    Real z = crit.WS;
    CRITWS(job, Q, crit_opt, xs, crit, res, flags);
    // Critical energy is the least that can carry the flow, so a smaller E has no answer, and res
    // stays as CRITWS left it.
    if (E < crit.EG) {
        CONVERGED = false;
        return;
    }
    const Real zmin = min_elev(xs);
    const Real dir = SUB ? Real(1) : Real(-1);
    Real e_up = 0, e_low = 0;
    auto eg_at = [&](Real zz) {
        HYDPAR(zz, Q, xs, w.comp, res);
        return res.S.EG;
    };
    if (!SUB) {
        UPPER = std::min(UPPER, crit.WS);
        e_up = error(crit.EG);
        if (crit.WS < z || z < zmin + Real(0.01)) z = (zmin + crit.WS) / 2;
    } else {
        LOWER = std::max(LOWER, crit.WS);
        e_low = error(crit.EG);
        // The velocity head at a surface as high as E gives a first estimate for the subcritical
        // trial, E - hv, which is then kept at or above critical depth.
        HYDPAR(E, Q, xs, w.comp, res);
        const Real hv = res.S.HV;
        if (E <= z || z < crit.WS) z = E - hv;
        z = std::max(z, crit.WS);
    }
    Real ec = eg_at(z);

    // Bracketing.
    if (!SUB) {
        if (ec <= E) {
            UPPER = std::min(UPPER, z);
            Real eg_up = ec;
            e_up = error(ec);
            bool bracketed = false;
            for (int i = 1; i <= WSFREG_HALVINGS && z >= zmin + Real(0.02); ++i) {
                // Supercritical energy grows as the depth shrinks, so the depth is quartered until
                // the energy exceeds E; the last two trials then enclose the answer.
                z = zmin + Real(0.25) * (z - zmin);
                ec = eg_at(z);
                if (ec <= E) {
                    UPPER = z;
                    eg_up = ec;
                    e_up = error(ec);
                } else {
                    LOWER = z;
                    e_low = error(ec);
                    INTRPT(ec, eg_up, E, LOWER, UPPER, z);
                    bracketed = true;
                    break;
                }
            }
            if (!bracketed) {
                CONVERGED = false;
                return;
            }
        } else {
            UPPER = std::min(UPPER, crit.WS);
            LOWER = std::max(LOWER, z);
            e_low = error(ec);
            e_up = error(crit.EG);
            INTRPT(ec, crit.EG, E, LOWER, UPPER, z);
        }
    } else {
        if (ec <= E) {
            LOWER = std::max(LOWER, z);
            e_low = error(ec);
            // A water surface at E already has at least that energy, as the velocity head comes on
            // top, so E bounds the answer from above.
            UPPER = std::min(UPPER, E);
            const Real eg_up = eg_at(UPPER);
            e_up = error(eg_up);
            INTRPT(ec, eg_up, E, LOWER, UPPER, z);
        } else {
            UPPER = std::min(UPPER, z);
            e_up = error(ec);
            LOWER = std::max(LOWER, crit.WS);
            e_low = error(crit.EG);
            INTRPT(crit.EG, ec, E, LOWER, UPPER, z);
        }
    }

    for (int it = 1; it <= WSFREG_ITERATIONS; ++it) {
        ec = eg_at(z);
        if (std::abs(ec - E) < EG_TOLERANCE) return;
        const Real e = error(ec);
        if (std::abs(e) < best_e) {
            best_e = std::abs(e);
            best_z = z;
        }
        // In supercritical flow energy falls as the surface rises, and dir turns the sign round so
        // that a product of zero or less means the trial is too low in either regime.
        if (dir * e <= 0) {
            LOWER = std::max(z, LOWER);
            e_low = e;
        } else {
            UPPER = std::min(z, UPPER);
            e_up = e;
        }
        // Interpolates linearly between the ends while the error is moderate: bounds 10 and 12
        // with errors -0.02 and 0.02 give 11. Larger errors, or equal ones that would divide by
        // zero, halve the interval instead.
        if (std::abs(e) <= Real(0.5) && e_up != e_low)
            z = UPPER - e_up / (e_up - e_low) * (UPPER - LOWER);
        else
            z = (LOWER + UPPER) / 2;
    }
    CONVERGED = false;
    // After the last iteration res describes the latest trial, so it is rebuilt at the closest
    // one, if there was one.
    if (below_unset(best_z)) HYDPAR(best_z, Q, xs, w.comp, res);
}

// Finds the elevation on the chosen side of critical depth whose specific force is M. Z brings the
// first trial and is changed by the search; the answer goes to RESULT.
void WS_FR_M(JobControl& job, Real Q, Real M, Real& Z, Real Z_TOL, Real REL_TOL, bool SUB_SIDE,
             CritOptions& crit_opt, CritResult& crit, XS_WORK& xs, XS_RESULT& res, Real& RESULT,
             bool& CONVERGED, MSG_FLAGS& flags) {
    MOD_WSCHECK::Store& w = MOD_WSCHECK::store();
    U_XS_C(w.comp);
    debug_enter(job, 3, "WS_FR_M", "WATER SURFACE FROM MOMENTUM");
    CONVERGED = true;
    Real best_e = UNSET, best_z = UNSET;
    Real upper = UNSET, lower = -UNSET;
    bool has_upper = false, has_lower = false;
    auto sf_at = [&](Real z) {
        HYDPAR(z, Q, xs, w.comp, res);
        return res.SPEC_FORCE(1);
    };
    if (xs.N_POINT_SETS > 1) {
        // With several point sets the highest ground is the upper bound from the start. The
        // subcritical side then has both bounds and skips the bracketing loop; the supercritical
        // side replaces this bound by critical depth.
        upper = high_elev(xs);
        sf_at(upper);
        has_upper = true;
    }
    CRITWS(job, Q, crit_opt, xs, crit, res, flags);
    // Read straight after CRITWS, since the next sf_at call overwrites res.
    const Real mc = res.SPEC_FORCE(1);
    // Specific force is least at critical depth, so no surface gives a smaller M and critical
    // depth is returned as unconverged.
    if (M < mc) {
        RESULT = crit.WS;
        CONVERGED = false;
        debug_exit(job, 3, "WS_FR_M");
        return;
    }
    const Real zmin = min_elev(xs);
    const Real dir = SUB_SIDE ? Real(1) : Real(-1);
    const Real factor = SUB_SIDE ? Real(3) : Real(1) / 3;
    Real e_up = 0, e_low = 0;
    if (!SUB_SIDE) {
        upper = crit.WS;
        e_up = mc / M - 1;
        has_upper = true;
        if (Z > crit.WS) Z = zmin + (crit.WS - zmin) / 2;
    } else {
        lower = crit.WS;
        e_low = mc / M - 1;
        has_lower = true;
        if (Z < crit.WS) Z = std::max(crit.WS, xs.ELEV.LOWEST(2));
    }
    int evaluations = 0;
    while (!(has_upper && has_lower)) {
        if (evaluations == WS_FR_M_BRACKETS) {
            CONVERGED = false;
            RESULT = Z;
            debug_exit(job, 3, "WS_FR_M");
            return;
        }
        ++evaluations;
        const Real m = sf_at(Z);
        // Multiplying both sides by dir reverses the comparison for supercritical flow, where the
        // force falls as the surface rises.
        if (dir * m <= dir * M) {
            lower = Z;
            e_low = m / M - 1;
            has_lower = true;
        } else {
            upper = Z;
            e_up = m / M - 1;
            has_upper = true;
        }
        if (has_upper && has_lower) break;
        // Moves away from critical depth by a factor of three in depth: 2, 6, 18 on the
        // subcritical side, 9, 3, 1 on the other.
        Z = zmin + factor * (Z - zmin);
    }
    if (Z < lower || Z > upper) Z = (lower + upper) / 2;
    for (int it = 1; it <= WS_FR_M_ITERATIONS; ++it) {
        const Real e = sf_at(Z) / M - 1;
        // A bracket narrower than Z_TOL also ends the search as converged, even if the force error
        // is still above REL_TOL.
        if (std::abs(e) < REL_TOL || upper - lower < Z_TOL) {
            RESULT = Z;
            debug_exit(job, 3, "WS_FR_M");
            return;
        }
        if (std::abs(e) < best_e) {
            best_e = std::abs(e);
            best_z = Z;
        }
        if (dir * e <= 0) {
            lower = Z;
            e_low = e;
        } else {
            upper = Z;
            e_up = e;
        }
        Real next = (lower + upper) / 2;
        // Interpolation is allowed only in the first 20 iterations, since it can creep along from
        // one end. The remaining ones halve the bracket each time, which shrinks 10 to about
        // 0.00001.
        if (it <= 20 && std::abs(e) <= Real(0.5) && e_up != e_low) {
            const Real rf = upper - e_up / (e_up - e_low) * (upper - lower);
            if (rf > lower && rf < upper) next = rf;
        }
        Z = next;
    }
    RESULT = best_z;
    CONVERGED = false;
    // Brings res back to the elevation returned, as the last trial may have been a worse one.
    HYDPAR(best_z, Q, xs, w.comp, res);
    debug_exit(job, 3, "WS_FR_M");
}
