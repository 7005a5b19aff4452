/*
 * Finds the water surface from which a reach's profile starts. EXTBOUND loads the start node's
 * records into the shared work store, lets STRWSE choose the method by boundary type, then applies
 * encroachment and regime checks and writes the result. STRWSE goes to HYDPAR directly, to SLPCON
 * for normal depth or to RATCUR for a rating curve, and each leaves its state in RES. The finished
 * state ends up in the pass state's previous-section records, where the next section's step
 * starts.
 */
#include "profile/passes/external_boundary.hpp"

#include "profile/encroachment.hpp"
#include "profile/passes/network.hpp"
#include "profile/profile_common.hpp"
#include "results/output_path.hpp"
#include "runtime/format_io.hpp"
#include "shell/interpolation.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/table_search.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <cmath>
#include <string>

// The flow copied here is only a first value: EXTBOUND replaces it with the start node's flow
// before STRWSE reads it.
EndBoundary end_boundary(const ReachRecord& r, bool upstream) {
    EndBoundary b;
    if (upstream) {
        b.type = r.us_bc_type;
        b.flow = r.reserved_1;
        b.slope = r.us_bc_a;
        b.known_ws = r.us_bc_b;
        b.rating = r.us_rating;
    } else {
        b.type = r.ds_bc_type;
        b.flow = r.reserved_3;
        b.slope = r.ds_bc_a;
        b.known_ws = r.ds_bc_b;
        b.rating = r.ds_rating;
    }
    return b;
}

void EXTBOUND(JobControl& job, EndBoundary& boundary, XS_WORK& xs, XS_RESULT& res, PassState& pass,
              RegimeRecords& regime, int start, MSG_FLAGS& flags) {
    debug_enter(job, 3, "EXTBOUND", "EXTERNAL BOUNDARY");
    NodeWork& w = MOD_NETWORK::store().work;
    // STRWSE indexes known_ws and slope by profile number without a range check, so the lists must
    // reach the current profile even when it exceeds the profile count.
    const int nprof = std::max(job.i(JC::PROFILES), job.i(JC::CURRENT_PROFILE));
    if (boundary.type.size() < nprof) boundary.type.resize(nprof, 0);
    if (boundary.slope.size() < nprof) boundary.slope.resize(nprof, 0);
    if (boundary.known_ws.size() < nprof) boundary.known_ws.resize(nprof, 0);

    U_OP(w.loc);
    U_XS_C(w.comp);
    U_SS_O(w.ss);
    MD_XS_SS(start, w.node, xs, w.step, w.crit_opt, w.crit);
    MWR_STND(w.node.river.view(), w.node.reach_name.view(), w.node.station.view(), start,
             w.node.type, w.node.node_name.view());
    boundary.flow = w.node.flow;
    // Read once, so that the ENCROACH call further down follows the same decision as EXT_ENCR.
    const bool encroached = bool(xs.ENCR_ACTIVE);
    if (encroached)
        EXT_ENCR(job, w.node, w.step, xs, w.comp, pass.prev, w.crit_opt, w.ss, res, w.cur, w.crit,
                 w.result, w.multi, regime, flags, boundary);
    w.crit_opt.TABLE_ENTRY = xs.XS_NUMBER;
    w.crit_opt.TABLE = true;
    // Starts again from LOG_LEVEL_READ, so that a level chosen for an earlier node does not stay
    // in force here.
    job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
    if (w.node.header_int > 0) LOG_SET(w.node.header_int, job);

    STRWSE(job, w.node, job.i(JC::CURRENT_PROFILE), boundary, xs, w.crit_opt, res, w.crit, flags);
    flags.note(1) = res.N_COMPOSITE_CH ? FLAG_ON : FLAG_OFF;
    flags.warning(7) = res.MULTI_WET ? FLAG_ON : FLAG_OFF;
    if (encroached) {
        // The boundary records its own method: a method-5 boundary placed its stations as
        // method 4 does, with the smaller rise that EXT_ENCR left in force, but it stays a
        // method-5 section in the output.
        ENCROACH(job, w.node, -1, w.step, xs, w.comp, pass.prev, w.crit_opt, w.ss, res, w.cur,
                 w.crit, w.result, w.multi, regime, flags);
    }
    const int section = w.node.xs_slot;
    MIX_PROF(section, res.S.WSEL, job, res, w.crit, regime);
    if (job.l(JC::MIXED) && !job.l(JC::SUBCRITICAL)) MIX_CHCK(job, section, res, regime);

    // No section comes before a boundary, so both records get its state; otherwise the first step
    // would find leftovers of another reach. This has to follow ENCROACH, which works on RES too.
    pass.prev = res.S;
    pass.prev2 = res.S;
    w.cur = res.S;
    // A boundary has no step: no lengths, losses or residual.
    w.ss.len_weighted = UNSET;
    w.ss.friction_slope = UNSET;
    w.ss.total_loss = UNSET;
    w.result.WSEL = res.S.WSEL;
    w.result.RESIDUAL = UNSET;
    w.result.FINAL = res.S.WSEL;
    pass.last_output_ws = res.S.WSEL;
    // Nothing lies beyond the boundary: its section has no step, and no other section's
    // records take one from it.
    w.loc.sw(OB::NO_PREV_UPDATE) = true;
    OUTPUT(w.loc, job, w.node, xs, res, w.ss, w.crit, regime, w.result, w.multi, flags);
    // w.loc lives in the shared store, so the switch is put back before another node uses it.
    w.loc.sw(OB::NO_PREV_UPDATE) = false;

    if (job.l(JC::UNSTEADY_BACKWATER)) {
        const WsProfRecord* r = regime_of(regime, section);
        // Exact equality: values are stored only if the control level of the regime record is this
        // very water surface, not one merely close to it.
        if (r && r->r(WSP::CONTROL_WS) == res.S.WSEL)
            store_initial_condition(start, w.node.flow, res.S.WSEL,
                                    w.crit.KNOWN ? w.crit.WS : UNSET, Real(-1), res, UNSET);
    }
    debug_exit(job, 3, "EXTBOUND");
}

void STRWSE(JobControl& job, NodeRecord& node, int profile, EndBoundary& boundary, XS_WORK& xs,
            CritOptions& crit_opt, XS_RESULT& res, CritResult& crit, MSG_FLAGS& flags) {
    debug_enter(job, 4, "STRWSE", "STARTING WATER SURFACE");
    XS_COMP comp;
    U_XS_C(comp);
    const Real q = boundary.flow;
    const bool sub = job.l(JC::SUBCRITICAL);
    // Critical depth comes first because the known-level fallback, the normal-depth bounds and the
    // regime check read crit.WS. For the CRITICAL type the state this call leaves in RES is
    // already the answer. Zero flow skips both this call and the regime check.
    if (q != 0) CRITWS(job, q, crit_opt, xs, crit, res, flags);

    const int type = profile >= 1 && profile <= boundary.type.size() ? boundary.type(profile) : 0;
    switch (type) {
    case BC::KNOWN_WS: {
        // A reference, so the replacement is written back to the boundary. With the section's
        // bottom at 100, a level of 0 from the padding in EXTBOUND becomes the critical level.
        Real& ws = boundary.known_ws(profile);
        if (ws <= invert_elev(xs)) ws = crit.WS;
        HYDPAR(ws, q, xs, comp, res);
        break;
    }
    case BC::CRITICAL:
        break;
    case BC::NORMAL_DEPTH:
        // known_ws serves as both first trial and result: SLPCON starts from it if it lies within
        // the bounds.
        SLPCON(job, sub, q, boundary.known_ws(profile), boundary.slope(profile), xs, crit_opt, crit,
               res, flags);
        break;
    case BC::RATING_CURVE: {
        int n = 0;
        Fix1<Real, RATING_POINTS> flows{}, stages{};
        MD_RTCRV(boundary.rating, n, flows, stages);
        // RATCUR reads flows(n) at once, so an empty curve must stop the run first.
        if (n < 1)
            mwr_fatal({"The rating curve of the boundary at river station " + node.station.str() +
                           " in reach " + std::string(node.reach_name.trimmed()) + " has no points",
                       "PROGRAM ABORTED IN SUBROUTINE STRWSE"});
        RATCUR(q, flows, stages, n, xs, comp, res, flags);
        break;
    }
    default:
        mwr_fatal({"MISSING EXTERNAL BOUNDARY CONDITION", "PROGRAM ABORTED IN SUBROUTINE STRWSE"});
    }

    // The starting water surface must lie on the side of critical depth of the pass.
    if (q != 0 && !profile_names_are_dates(job)) {
        // Example for a subcritical pass with critical level 102.0: a start of 101.5 raises
        // warning 1 and becomes critical, while 102.5 stays. CRITWS runs again because RES by now
        // holds the rejected state. A start exactly at critical passes in both regimes.
        const Real ws = res.S.WSEL;
        if ((sub && ws < crit.WS) || (!sub && ws > crit.WS)) {
            flags.warning(1) = FLAG_ON;
            CRITWS(job, q, crit_opt, xs, crit, res, flags);
        }
    }
    if (debug_at(job, 3))
        debug_line(job, 3,
                   rt::format("(A,F6.0,A,I2,A,L2,A,F8.2)", "Q = ", q, "  STARTING METHOD = ", type,
                              "  WENT CRITICAL?", res.S.WSEL == crit.WS, "  STARTING WSEL",
                              res.S.WSEL));
    debug_exit(job, 4, "STRWSE");
}

void SLPCON(JobControl& job, bool SUB, Real Q, Real& WS, Real S, XS_WORK& xs, CritOptions& crit_opt,
            CritResult& crit, XS_RESULT& res, MSG_FLAGS& flags) {
    XS_COMP comp;
    U_XS_C(comp);
    // With a zero slope the error would be -1 at every level and no trial could succeed.
    if (S == 0 || is_unset(S)) S_STOP(job, 8);
    auto to_critical = [&] {
        CRITWS(job, Q, crit_opt, xs, crit, res, flags);
        WS = crit.WS;
    };
    // The negated test also catches a NaN flow, so the division by Q below sees positive flows
    // only.
    if (!(Q > 0)) {
        // Without flow the normal depth is nil: the water stands on the section's bottom.
        WS = invert_elev(xs) + Real(0.01);
        HYDPAR(WS, Q, xs, comp, res);
        return;
    }
    const Real root_s = std::sqrt(S);
    // Each call leaves the state of its trial in RES, which is why the search can return as soon
    // as a trial fits. A failed trial counts as no capacity and pushes the search upward.
    auto error_at = [&](Real z) {
        HYDPAR(z, Q, xs, comp, res);
        if (res.FAILED) return Real(-1);
        return res.S.K(1) * root_s / Q - 1;
    };

    Real low, high;
    if (SUB) {
        low = crit.WS;
        high = high_elev(xs);
    } else {
        low = invert_elev(xs) + Real(0.01);
        high = crit.WS;
    }
    Real e_low = error_at(low);
    if (SUB && e_low > 0) {
        // Normal depth lies below critical depth: the subcritical start is critical depth.
        flags.warning(28) = FLAG_ON;
        to_critical();
        return;
    }
    Real e_high = error_at(high);
    // In a supercritical pass, too little capacity at critical depth puts normal depth above it,
    // out of reach of this regime.
    if (e_high < 0) {
        if (!SUB) {
            flags.warning(36) = FLAG_ON;
            to_critical();
            return;
        }
        // Raise the upper trial by doubling its depth above the section's bottom (doubling the
        // elevation itself would not rise for a datum at or below zero).
        const Real bottom = invert_elev(xs);
        // With the bottom at 100 and the top at 110 the trials are 120, 140, 180 and 260, ending
        // at the first with enough capacity.
        for (int i = 1; i <= SLPCON_DOUBLINGS && e_high < 0; ++i) {
            high = bottom + 2 * (high - bottom);
            e_high = error_at(high);
        }
        if (e_high < 0) {
            // WS keeps its incoming value here, and RES holds the highest trial.
            flags.error(1) = FLAG_ON;
            return;
        }
    }

    Real z = (WS >= low && WS <= high) ? WS : (low + high) / 2;
    for (int k = 1; k <= SLPCON_TRIALS; ++k) {
        const Real e = error_at(z);
        if (std::abs(e) < SLPCON_TOLERANCE) {
            WS = z;
            return;
        }
        // Each level moves together with its error, so the root stays between low and high.
        if (e <= 0) {
            low = z;
            e_low = e;
        } else {
            high = z;
            e_high = e;
        }
        // Far from the root, or with equal errors that would divide by zero, the interval is
        // halved. Otherwise low 100 with error -0.2 and high 102 with error 0.3 give 102 - 2 * 0.3
        // / 0.5 = 100.8.
        if (std::abs(e) > SLPCON_FALSE_POSITION || e_high == e_low)
            z = (low + high) / 2;
        else
            z = high - (high - low) * e_high / (e_high - e_low);
    }
    flags.warning(2) = FLAG_ON;
    to_critical();
}

void RATCUR(Real Q, const Fix1<Real, RATING_POINTS>& flows, const Fix1<Real, RATING_POINTS>& stages,
            int n, XS_WORK& xs, XS_COMP& comp, XS_RESULT& res, MSG_FLAGS& flags) {
    int upper = 0;
    if (Q > flows(n)) {
        flags.warning(3) = FLAG_ON;
        upper = n;
    } else {
        I4 k = 1;
        bool exact = false;
        FINDCT(Span1<const Real>(flows), n, Q, k, exact);
        upper = k;
    }
    // Up to the first point the lower end is zero flow at the section's bottom. Above the last
    // point the final segment is extended: (100, 12) and (200, 14) give 15 for a flow of 250. A
    // curve of one point uses the bottom there too.
    Real q1 = 0, z1 = invert_elev(xs);
    if (upper > 1) {
        q1 = flows(upper - 1);
        z1 = stages(upper - 1);
    }
    Real z = 0;
    INTRPT(q1, flows(upper), Q, z1, stages(upper), z);
    HYDPAR(z, Q, xs, comp, res);
}
