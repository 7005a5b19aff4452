#include "profile/standard_step.hpp"

#include "profile/encroachment.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/table_search.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <cstring>
#include <string>

// The working records are large: kept on the heap for the run.
rt::LazyModuleStore<MOD_STDSTP::Store> MOD_STDSTP::store;

namespace {

constexpr Real VH_DIVISOR = TWO_G;
// An energy found within this of a given energy change is taken as the given value.
constexpr Real EG_CHANGE_SNAP = Real(0.015);

void node_flow_and_lengths(const NodeRecord& node, SectionSummary& ss, XS_RESULT& res) {
    res.S.Q(1) = node.flow;
    for (int i = 1; i <= 3; ++i) ss.len(i) = node.reach_len(i);
}

// The known-value note of the step.
void known_value_note(const JobControl& job, const StepControl& step, MSG_FLAGS& flags) {
    switch (step.KNOWN_TYPE) {
    case KNOWN::ADDED_LOSS:
        flags.note(35) = FLAG_ON;
        break;
    case KNOWN::EG_CHANGE:
        flags.note(39) = FLAG_ON;
        break;
    case KNOWN::WSEL:
        if (!profile_names_are_dates(job)) flags.note(40) = FLAG_ON;
        break;
    case KNOWN::WS_CHANGE:
        flags.note(41) = FLAG_ON;
        break;
    case KNOWN::VELOCITY_LOSS:
        flags.note(54) = FLAG_ON;
        break;
    default:
        break;
    }
}

// Whether a look-up at the elevation of the one just made, nothing changed between, gives the
// same section record bit for bit: the look-up left the computation switches as it found them
// (BEFORE, AFTER), and the section is one ground line with nothing a look-up builds in and
// takes out again or adjusts by depth or flow (ice, pier debris, a pilot channel, a property
// table, roughness by heights, by depth, by flow or by season).
bool look_up_repeats(const XS_WORK& xs, const XS_COMP& before, const XS_COMP& after) {
    return std::memcmp(&before, &after, sizeof before) == 0 && xs.N_POINT_SETS <= 1 &&
           !xs.ICE.ICE_PRESENT && !xs.DEBRIS.DEBRIS_PRESENT && !xs.PILOT.PILOT_PRESENT &&
           !xs.TABLE_PRESENT && !xs.HEIGHTS && !xs.N_VERTICAL && !xs.ADJUST && !xs.SEASONAL;
}

[[noreturn]] void below_bottom_stop(const NodeRecord& node) {
    mwr_fatal({" A change (or known value) in WSEL or EG at a node",
               std::string(" at river station ") + node.station.str() + " in reach " +
                   node.reach_name.str(),
               " caused a WSEL below the bottom of the cross section.",
               "Check your data at this location for errors.", "Subroutine STD_WSCH"});
}

void trial_line(const JobControl& job, int k, const TrialVector& tv, Real residual,
                const SectionSummary& ss, const XS_HYD_STATE& s) {
    if (!debug_at(job, 4)) return;
    debug_line(job, 4,
               rt::format("(I3,F9.2,F9.2,F9.3,F9.2,F9.3,F9.3,F10.6,F11.0,F9.1,F9.1)", k, tv.Z,
                          tv.Z_COMPUTED, residual, tv.EG_COMPUTED, ss.total_loss, ss.friction_loss,
                          ss.friction_slope, s.K(1), s.A(1), s.WP(1)));
}

} // namespace

void TRANDS(XS_HYD_STATE& target, const XS_HYD_STATE& source) {
    target = source;
}

void STD_B_VH(const XS_HYD_STATE& A, const XS_HYD_STATE& B, Real& HV1, Real& HV2) {
    auto head = [](Real v) { return v * v / VH_DIVISOR; };
    int part = 1;
    if (below_unset(A.V(3)) && below_unset(B.V(3)))
        part = 3;
    else if (below_unset(B.V(2)) && below_unset(B.V(4)))
        part = 1;
    else if (below_unset(B.V(2)) && below_unset(A.V(2)))
        part = 2;
    else if (below_unset(B.V(4)) && below_unset(A.V(4)))
        part = 4;
    HV1 = head(A.V(part));
    HV2 = head(B.V(part));
}

void STDSTP(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
            XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
            XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
            RegimeRecords& regime, MSG_FLAGS& flags) {
    debug_enter(job, 4, "STDSTP", "MAKE CHECKS AND DO STANDARD STEP");
    node_flow_and_lengths(node, ss, res);
    const bool encroached = bool(xs.ENCR_ACTIVE);
    if (encroached)
        ENCROACH(job, node, ENCR_BEFORE_STEP, step, xs, comp, prev, crit_opt, ss, res, cur, crit,
                 result, multi, regime, flags);
    // Method 5 makes its own steps inside the encroachment driver.
    if (!(encroached && xs.METHOD == 5))
        STD_BREK(job, node, step, xs, comp, prev, crit_opt, ss, res, cur, crit, result, multi,
                 flags);
    if (encroached)
        ENCROACH(job, node, ENCR_AFTER_STEP, step, xs, comp, prev, crit_opt, ss, res, cur, crit,
                 result, multi, regime, flags);
    debug_exit(job, 4, "STDSTP");
}

void STD_BREK(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags) {
    MOD_STDSTP::Store& w = MOD_STDSTP::store();
    const bool sub = job.l(JC::SUBCRITICAL);
    const Real q = node.flow;

    // 1-3: working summary, range elevations, break elevations.
    debug_enter(job, 5, "STDSTPBR", "CHECK FOR MULTIPLE SOLUTIONS DURING STANDARD STEP");
    w.ss = ss;
    for (int j = 2; j <= 5; ++j) multi.ELEV(j) = UNSET;
    w.breaks.N = 0;
    if (!xs.NO_MULTI_SOLUTION) WSBREAKS(xs, UNSET, 0, false, w.breaks);

    // 4-7: the dispatch.
    known_value_note(job, step, flags);
    if (step.KNOWN_TYPE == KNOWN::EG_CHANGE || step.KNOWN_TYPE == KNOWN::WSEL ||
        step.KNOWN_TYPE == KNOWN::WS_CHANGE || xs.RATING.PRESENT) {
        STD_WSCH(job, node, step, xs, comp, prev, crit_opt, ss, res, cur, crit, result, multi,
                 flags);
        debug_exit(job, 5, "STDSTPBR");
        return;
    }
    if (q == 0) {
        STD_ZERO(node, xs, comp, prev, ss, res, cur, result);
        return;
    }
    const int n = w.breaks.N;
    if (xs.NO_MULTI_SOLUTION || n == 0) {
        STD_REAL(job, node, step, xs, comp, prev, crit_opt, ss, res, cur, crit, result, flags);
        debug_exit(job, 5, "STDSTPBR");
        return;
    }

    // 8: several solutions, one per elevation range between breaks.
    U_XS_I(w.xs);
    U_XS_O(w.res);
    U_CRIT_O(w.crit);
    int found = 0;
    bool inside_found = false;
    crit_opt.TABLE = false; // off for the rest of the node

    // The working section: its side areas (levees) stay in force and its ineffective areas
    // are held for each range by the bracketing tests.
    w.xs = xs;
    w.xs.NO_MULTI_SOLUTION = true;
    const Real zmin = min_elev(xs);
    w.xs.LEVEE.L_ELEV_IN = UNSET;
    w.xs.LEVEE.R_ELEV_IN = UNSET;
    if (xs.LEVEE.L_ELEV_IN <= zmin) w.xs.LEVEE.L_DEFINED = false;
    if (xs.LEVEE.R_ELEV_IN <= zmin) w.xs.LEVEE.R_DEFINED = false;
    for (int i = 1; i <= std::min<int>(xs.INEFF.COUNT, INEFF_MAX); ++i)
        if (!xs.INEFF.PERMANENT(i)) w.xs.INEFF.ELEV(i) = xs.INEFF.ELEV(i) > zmin ? UNSET : -UNSET;

    Real best_vh = UNSET;
    if (!crit.KNOWN) CRITWS(job, q, crit_opt, xs, crit, w.res, flags);
    const LossCoefRecord coef = loss_coef(step);

    // Computed elevation of an energy balance at z relative to z, with the areas switched for
    // a water surface approached from above (at the lower end of a range) or from below.
    auto test = [&](Real z, bool from_above) {
        U_XS_O(w.res);
        CA_LT_KN(z, from_above, job, q, coef, xs, w.xs, prev, w.ss, w.res, w.state, w.below,
                 w.equal, w.above);
    };
    auto computed_above = [&] { return w.below; }; // the trial lies below the computed one
    auto computed_below = [&] { return w.above; }; // the trial lies above the computed one

    const Fix1<Real, WS_BREAK_MAX>& b = w.breaks.ELEV;
    // Solves range j; returns whether the solution lies inside its range.
    auto solve = [&](int j, bool& inside) {
        U_CRIT_O(w.crit);
        F_RESET(w.flags);
        w.ss = ss;
        STD_REAL(job, node, step, w.xs, comp, prev, crit_opt, w.ss, w.res, w.state, w.crit,
                 w.result, w.flags);
        const Real z = w.result.WSEL;
        if (j == 1)
            inside = z <= b(1);
        else if (j == n + 1)
            inside = z > b(n);
        else
            inside = b(j - 1) < z && z <= b(j);
    };
    auto record = [&](int j, bool inside) {
        ++found;
        multi.FOUND(j) = true;
        if (!inside) w.ss.converged = false;
        multi.ELEV(j) = w.result.WSEL;
        multi.RESIDUAL(j) = w.result.RESIDUAL;
        multi.INSIDE(j) = bool(w.ss.converged);
        Real hv1 = 0, hv2 = 0;
        STD_B_VH(prev, w.state, hv1, hv2);
        const Real dvh = std::abs(hv1 - hv2);
        const bool in = bool(multi.INSIDE(j));
        const Real r = w.result.RESIDUAL;
        bool choose = false;
        if (inside_found && !in) {
            choose = false;
        } else if (found == 1 || (in && !inside_found)) {
            choose = true;
        } else if (in && inside_found) {
            if (j == n + 1)
                choose = dvh < best_vh || r <= multi.SMALLEST_RESIDUAL;
            else
                choose = dvh < best_vh;
        } else {
            choose = r <= multi.SMALLEST_RESIDUAL;
        }
        if (choose) {
            ss = w.ss;
            res = w.res;
            cur = w.state;
            result = w.result;
            w.best_flags = w.flags;
            multi.SMALLEST_RESIDUAL = r;
            best_vh = dvh;
            multi.CHOSEN = found;
        }
        if (in) inside_found = true;
    };

    // Range 1, below the first break.
    if (!sub || crit.WS < b(1)) {
        test(b(1), false);
        if (!computed_above()) {
            bool inside = false;
            solve(1, inside);
            record(1, inside);
        }
    }
    // Middle ranges.
    for (int j = 2; j <= n; ++j) {
        bool low_ok = false;
        if (sub && b(j - 1) <= crit.WS) {
            low_ok = true;
        } else {
            test(b(j - 1), true);
            low_ok = computed_above();
        }
        if (!low_ok) continue;
        bool high_ok = false;
        if (!(sub && b(j) < crit.WS)) {
            test(b(j), false);
            high_ok = computed_below();
        }
        if (!high_ok) continue;
        bool inside = false;
        solve(j, inside);
        const Real z = w.result.WSEL;
        // A solution on the wrong side of critical depth is no solution of this regime.
        if (sub ? !(z > crit.WS) : !(z < crit.WS)) continue;
        record(j, inside);
    }
    // The top range, above the last break.
    if (sub || b(n) < crit.WS) {
        test(b(n), true);
        if (computed_above()) {
            bool inside = false;
            solve(n + 1, inside);
            record(n + 1, inside);
        }
    }

    multi.N_SOLUTIONS = found;
    if (inside_found) {
        if (found >= 2) {
            multi.SEVERAL = true;
            multi.SINGLE = false;
            flags.warning(6) = FLAG_ON;
        } else {
            multi.SINGLE = true;
            multi.SEVERAL = false;
        }
        F_ADD(w.best_flags, flags);
    } else {
        // No solution inside its own range: one plain balance on the real section.
        if (crit.PARABOLIC) {
            U_CRIT_O(crit);
            const L4 parabolic = crit_opt.PARABOLIC;
            crit_opt.PARABOLIC = false;
            CRITWS(job, q, crit_opt, xs, crit, w.res, flags);
            crit_opt.PARABOLIC = parabolic;
        }
        STD_REAL(job, node, step, xs, comp, prev, crit_opt, ss, res, cur, crit, result, flags);
        multi.SEVERAL = false;
        multi.SINGLE = false;
    }
    debug_exit(job, 5, "STDSTPBR");
}

void STD_REAL(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MSG_FLAGS& flags) {
    MOD_STDSTP::Store& w = MOD_STDSTP::store();
    const bool sub = job.l(JC::SUBCRITICAL);
    const Real q = node.flow;
    debug_enter(job, 4, "STD_REAL", "PERFORM STANDARD STEP BETWEEN TWO CROSS SECTIONS");

    U_XS_O(w.res_crit);
    ss.converged = false;
    res.LEFT_WALL = false;
    res.RIGHT_WALL = false;
    TrialVector& tv = w.tv;
    tv = TrialVector{};
    tv.DIRECTION = sub ? 1 : -1;
    tv.Z_BEST = UNSET;
    tv.R_BEST = UNSET;
    tv.EG_PREV = prev.EG;
    for (int i = 1; i <= 3; ++i) ss.len(i) = node.reach_len(i);

    ZFIRST(job, sub, q, step, ss, w.friction_slope, xs, comp, res, prev, crit_opt, tv, crit, flags);
    debug_line(job, 4,
               "  I  ASSUMED    CALC     ERROR        EG       HL        FL    F_SLOPE    K        "
               "A            WP");

    const LossCoefRecord coef = loss_coef(step);
    int count = 0;
    // The elevation of the trial whose look-up RES holds, when a look-up there again would give
    // the same record (the trials between change neither RES, the section nor its switches):
    // a balance found at that trial then takes the record as it stands.
    Real held = UNSET;
    for (int k = 0; k <= step.TRIAL_LIMIT; ++k) {
        ss.trials = k;
        HYD_LOG(job.i(JC::LOG_LEVEL), job.i(JC::LOG_UNIT), res, res.S.A, res.S.WP, res.S.K);
        cur = res.S;
        ENERGY(sub, coef, prev, ss, cur);
        tv.Z_COMPUTED = cur.WSEL;
        tv.EG_COMPUTED = res.S.EG;
        Z_ERROR(job, sub, xs, comp, res, w.res_crit, prev, cur, crit_opt, crit, tv, step, ss,
                w.residual, flags);
        trial_line(job, k, tv, w.residual, ss, res.S);
        if (debug_at(job, 6) && k % 5 == 0)
            debug_line(job, 6, "At river station " + node.station.str());
        if (ss.converged) debug_line(job, 4, "Final iteration based on computed WSEL");
        Z_CHECK(job, sub, tv, step, ss, xs, res, w.res_crit, cur, crit_opt, crit, count, flags);
        if (ss.converged) break;
        if (count >= CRITICAL_RESTART_LIMIT) {
            tv.Z_BEST = crit.WS;
            flags.warning(44) = FLAG_ON;
            break;
        }
        const XS_COMP before = comp;
        HYDPAR(tv.Z, q, xs, comp, res);
        held = look_up_repeats(xs, before, comp) ? tv.Z : UNSET;
    }

    if (is_unset(tv.Z_BEST)) {
        CRITWS(job, q, crit_opt, xs, crit, w.res_crit, flags);
        tv.Z_BEST = crit.WS;
    }
    if (!(tv.Z_BEST == held)) HYDPAR(tv.Z_BEST, q, xs, comp, res);
    HYD_LOG(job.i(JC::LOG_LEVEL) + 1, job.i(JC::LOG_UNIT), res, res.S.A, res.S.WP, res.S.K);
    cur = res.S;

    result.WSEL = tv.Z_BEST;
    result.RESIDUAL = tv.R_BEST;
    ss.converged_at_end = ss.converged;
    if (debug_at(job, 2)) {
        debug_line(job, 2, "CROSS SEC   WSEL     EG        N  ERROR   Q        K");
        debug_line(job, 2,
                   rt::format("(A8,2F9.2,I4,F8.3,F10.1,F12.0,F9.3)", node.station.str(),
                              result.WSEL, cur.EG, ss.trials, result.RESIDUAL, q, cur.K(1),
                              ss.total_loss));
    }
    w.friction_slope = ss.friction_slope;
    debug_exit(job, 4, "STD_REAL");
}

void STD_WSCH(JobControl& job, NodeRecord& node, StepControl& step, XS_WORK& xs, XS_COMP& comp,
              XS_HYD_STATE& prev, CritOptions& crit_opt, SectionSummary& ss, XS_RESULT& res,
              XS_HYD_STATE& cur, CritResult& crit, StepResult& result, MultiSolution& multi,
              MSG_FLAGS& flags) {
    debug_enter(job, 3, "STDSTPCH", "GIVEN HEAD LOSS OR WSEL ENTERED -- NO STANDARD STEP");
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool dated = profile_names_are_dates(job);
    const Real q = node.flow;
    const Real dir = sub ? Real(1) : Real(-1);
    const bool rating = bool(xs.RATING.PRESENT);

    if (step.KNOWN_TYPE == KNOWN::EG_CHANGE && !rating) {
        const Real target = prev.EG + dir * step.KNOWN_VALUE;
        XS_HYD_STATE reference = prev;
        WSAFIB(job, sub, q, target, xs, reference, crit_opt, false, 0, multi, res, cur, crit,
               flags);
        if (NEAR(res.S.EG, target, EG_CHANGE_SNAP)) res.S.EG = target;
        result.WSEL = cur.WSEL;
        result.RESIDUAL = 0;
        return;
    }

    Real z = 0;
    if (step.KNOWN_TYPE == KNOWN::WSEL) {
        z = step.KNOWN_VALUE;
    } else if (step.KNOWN_TYPE == KNOWN::WS_CHANGE) {
        z = prev.WSEL + dir * step.KNOWN_VALUE;
    } else {
        I4 k = 1;
        ARAY_INT(Span1<const Real>(xs.RATING.FLOW), Span1<const Real>(xs.RATING.STAGE),
                 xs.RATING.NPT, q, k, z);
        if (xs.RATING.LOWER_LIMIT) z = std::max(z, prev.WSEL);
    }
    HYDPAR(z, q, xs, comp, res);
    if (res.PILOT_USED) flags.note(53) = FLAG_ON;
    if (res.FAILED) {
        if (!dated) below_bottom_stop(node);
        flags.note(56) = FLAG_ON;
        res.S.Q(1) = q;
        result.FINAL = UNSET;
    }
    cur = res.S;
    if (dated) {
        LENGWQ(prev.Q, cur.Q, ss);
        FSLOPE(sub, step.FRICTION_METHOD, prev.Q(1), cur.Q(1), prev.K(1), cur.K(1),
               ss.friction_slope, ss.friction_method);
        ss.friction_loss = ss.len_weighted * ss.friction_slope;
    }
    result.WSEL = cur.WSEL;
    result.RESIDUAL = 0;
    (void)crit;
}

void STD_ZERO(NodeRecord& node, XS_WORK& xs, XS_COMP& comp, XS_HYD_STATE& prev, SectionSummary& ss,
              XS_RESULT& res, XS_HYD_STATE& cur, StepResult& result) {
    // A level pool at the previous energy, never below the section's bottom.
    const Real z = std::max(prev.EG, invert_elev(xs) + Real(0.01));
    HYDPAR(z, 0, xs, comp, res);
    result.WSEL = z;
    result.RESIDUAL = 0;
    result.FINAL = z;
    U_SS_O(ss);
    ss.len_weighted = node.reach_len(2);
    for (int i = 1; i <= 3; ++i) ss.len(i) = node.reach_len(i);
    ss.converged = true;
    ss.converged_at_end = true;
    cur = res.S;
    prev = res.S;
}
