/*
 * Finds the headwater at which an inline structure passes the target flow, then turns the outcome
 * into result records. W_INLINE runs the steps in order: a pilot-flow check that may leave the
 * structure out, the setup of tailwater and crest, the headwater search, and the completion that
 * fills the results. The search first brackets the answer in WI_ITR1 and then refines it in
 * WI_ITR2. The steps share the InlineIter record, which carries tailwater, bracket, best trial and
 * component flows, so WI_BEG has to run before the search, and WI_END reports what the last
 * evaluation left there.
 */
#include "structures/inline_structure.hpp"

#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "profile/surface_checks.hpp"
#include "results/read_back.hpp"
#include "results/results_file.hpp"
#include "results/storage_areas.hpp"
#include "runtime/format_io.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/inline_flow.hpp"
#include "structures/inline_output.hpp"
#include "structures/levee_breach.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

rt::LazyModuleStore<MOD_WI::Store> MOD_WI::store;

namespace {
// Tolerances of the headwater search: the water-surface bracket and the relative flow error.
constexpr Real Z_TOL = Real(0.01);
// Either tolerance ends the search by itself. For a target flow of 10000 a flow error of 1 is
// accepted, and so is a bracket of 0.01 whatever the flow error.
constexpr Real Q_TOL = Real(0.0001);
// Evaluations of the refinement's corrections, and of the bracket closing that follows them
// when they have not converged, before the search gives up.
constexpr int REFINE_MAX = 31;
// Added to REFINE_MAX this allows 91 evaluations in WI_ITR2 before warning 54 is raised.
constexpr int CLOSE_MAX = 60;
// Doublings of the bracket expansion.
constexpr int EXPAND_MAX = 10;
// A pilot flow this close to the profile flow asks whether the structure flows at all.
constexpr Real PILOT_NEAR = Real(0.1);

bool subcritical(const JobControl& job) {
    return job.l(JC::SUBCRITICAL);
}
bool no_value(Real v) {
    return !(within_markers(v));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Fields of the records

namespace IWF {
bool gates_present(const IwRecord& iw) {
    return word_is_true(iw.W(IW::W_GATE_SWITCH)) && iw.F.n_gate >= 1;
}
bool simple(const IwRecord& iw) {
    return word_is_true(iw.W(IW::W_SIMPLE));
}
Real header_value(const IwRecord& iw, int k) {
    return iw.R(IW::R_VALUE + k - 1);
}
// The pilot flow is the fourth header value, directly behind the three that WI_END copies into the
// summary.
Real pilot_flow(const IwRecord& iw) {
    return iw.R(IW::R_VALUE + 3);
}
bool breach_started(const IwRecord& iw) {
    return breach_shape(iw.F.breach, false).started;
}
bool breach_piping(const IwRecord& iw) {
    return breach_shape(iw.F.breach, false).piping;
}
bool weir_min_given(const WeirRecord& weir) {
    return bool(WEIR_MIN::given(weir));
}
Real weir_min_elev(const WeirRecord& weir) {
    return WEIR_MIN::elevation(weir);
}
} // namespace IWF

// The summary values are split over two arrays but numbered through: 1 to 6 lie in sum_a and
// higher numbers in sum_b, so k = 9 is sum_b(3).
Real& wi_value(InlineResult& r, int k) {
    return k <= 6 ? r.sum_a(k) : r.sum_b(k - 6);
}
Real wi_value(const InlineResult& r, int k) {
    return k <= 6 ? r.sum_a(k) : r.sum_b(k - 6);
}
// Logicals are stored as the integer words -1 and 0, which wi_logical reads back through
// word_is_true.
void set_wi_logical(InlineResult& r, int k, bool v) {
    r.sum_n(k) = v ? -1 : 0;
}
bool wi_logical(const InlineResult& r, int k) {
    return word_is_true(r.sum_n(k));
}

// A given minimum can raise the section's own lowest point but not lower it, and it no longer
// counts once a breach has started. With a floor of 95 and a given minimum of 100 the result is
// 100, or 95 after the breach has started.
Real WI_MIN_ELEV(const IwRecord& iw, const WeirRecord& weir, const XS_WORK& crest) {
    const Real floor = crest.ELEV.WET_LOW_A(1);
    if (IWF::weir_min_given(weir) && !IWF::breach_started(iw))
        return std::max(IWF::weir_min_elev(weir), floor);
    return floor;
}

// ---------------------------------------------------------------------------------------------
// Driver

void W_INLINE(JobControl& job, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
              InlineResult& out, WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres,
              InlineSlots& s, XS_HYD_STATE& down, XS_HYD_STATE& up, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    debug_enter(job, 3, "W_INLINE", "INLINE WEIR");
    MOD_WI::Store& m = MOD_WI::store();
    const Real Q = nodes(2).flow;
    // The store outlives the call, so the flags of the previous structure have to be cleared
    // before this one is computed.
    m.skip = false;
    m.converged = false;
    WI_PILOT_CHECK(job, nodes, iw, it, weir, s, m.skip, flags);
    if (!m.skip) {
        WI_BEG(Q, job, nodes, m.trial, iw, it, weir, tail, s, down, flags);
        // A simple structure takes this branch even when it is a storage connection. A
        // supercritical pass without a storage connection takes neither branch, and WI_END then
        // carries the downstream result through.
        if (IWF::simple(iw))
            WI_SIMPLE(job, iw, it, out, weir);
        else if (subcritical(job) || it.storage_conn)
            WI_ITR(Q, job, iw, it, out, weir, tail, wres, s, m.trial, m.converged, flags);
    }
    // The completion runs for a skipped structure as well, so the result record is filled on each
    // path. It also settles the headwater for a structure left out or met in a supercritical pass,
    // which is why the packing comes after it.
    WI_END(job, Q, nodes, iw, it, out, weir, wres, s, down, up, m.skip, regime, flags);
    I_WEIR_TOV_PACK(job, iw, it, out, BreachState{}, true, it.hw_elev, it.tw_elev, UNSET, UNSET);
    debug_exit(job, 3, "W_INLINE");
}

// The pilot flow and the minimum weir elevation are recorded for any positive pilot flow, but the
// structure can be skipped only in the post-processor. Without a positive, set pilot flow nothing
// is changed but the skip flag.
void WI_PILOT_CHECK(JobControl& job, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
                    WeirRecord& weir, InlineSlots& s, bool& skip, MSG_FLAGS& /*flags*/) {
    skip = false;
    const Real P = IWF::pilot_flow(iw);
    if (P <= 0 || is_unset(P)) return;
    it.min_weir_elev = WI_MIN_ELEV(iw, weir, s.xs(2));
    it.pilot_q = P;
    if (!job.l(JC::POST_PROCESSOR)) return;
    const Real Q = nodes(2).flow;
    if (P >= Q) {
        skip = true;
        return;
    }
    // The gap is tested both as a flow and as a share of the pilot flow. With a pilot flow of 500
    // a profile flow of 540 is near, since 40 is less than 50; for pilot flows below 1 the
    // absolute gap of 0.1 is the wider test.
    if (Q - P < PILOT_NEAR || Q - P < PILOT_NEAR * P) {
        // Near the pilot flow the structure is left out when neither side's energy reaches
        // the crest at the water surfaces the profile gives.
        Real e[2] = {UNSET, UNSET};
        const int slot[2] = {1, 3};
        const int node[2] = {nodes(1).number, nodes(3).number};
        for (int k = 0; k < 2; ++k) {
            NodeRecord n;
            const int j = slot[k];
            MD_XS_SS(node[k], n, s.xs(j), s.step(j), s.crit_opt(j), s.crit(j));
            // Without a known water surface on both sides the energies cannot be compared, so the
            // structure stays in the computation.
            if (s.step(j).KNOWN_TYPE != 3) return;
            U_XS_C(s.comp);
            HYDPAR(s.step(j).KNOWN_VALUE, Q, s.xs(j), s.comp, s.res(j));
            e[k] = s.res(j).S.EG;
        }
        if (e[0] < it.min_weir_elev && e[1] < it.min_weir_elev) skip = true;
    }
}

// Prepares the state the search relies on. A storage connection arrives with tailwater, direction
// and target flow already in the iteration record; otherwise they are taken here from the
// downstream state and the profile flow.
void WI_BEG(Real Q, JobControl& job, Fix1<NodeRecord, 3>& nodes, Real& trial, IwRecord& iw,
            InlineIter& it, WeirRecord& weir, TailwaterRecord& tail, InlineSlots& s,
            XS_HYD_STATE& down, MSG_FLAGS& flags) {
    F_RESET(flags);
    const BreachShape b = breach_shape(iw.F.breach, false);
    // A started breach is applied before anything else, because the minimum weir elevation and the
    // critical depths below are taken from the same section and weir record.
    if (b.defined && b.started) WI_LEV_BREACH(job.i(JC::CURRENT_PROFILE), iw, weir, s.xs(2));
    if (it.storage_conn) {
        tail.EG = it.tw_eg;
        tail.WS = it.tw_elev;
        trial = it.tw_eg;
        if (IWF::simple(iw)) return;
    } else {
        it.tw_elev = down.WSEL;
        it.tw_eg = down.EG;
        it.forward = true;
        tail.EG = down.EG;
        tail.WS = down.WSEL;
        trial = down.EG;
        CRITWS(job, Q, s.crit_opt(1), s.xs(1), s.crit(1), s.work, flags);
        WI_B_ENC(job, nodes(3), s, flags);
        it.target_q = Q;
    }
    // UNSET lies above any real error, so the first trial that misses the flow tolerance becomes
    // the best one so far.
    it.best_err = UNSET;
    it.min_weir_elev = WI_MIN_ELEV(iw, weir, s.xs(2));
    it.gates_flowing = false;
    // A supercritical pass makes no search. It needs the critical depths of sections 2 and 3,
    // which WI_END reports, and it leaves before the gate scan, so the gates stay marked as not
    // flowing.
    if (!subcritical(job) && !it.storage_conn) {
        CRITWS(job, Q, s.crit_opt(2), s.xs(2), s.crit(2), s.work, flags);
        CRITWS(job, Q, s.crit_opt(3), s.xs(3), s.crit(3), s.work, flags);
        return;
    }
    if (IWF::gates_present(iw)) {
        for (int g = 1; g <= std::min(iw.F.n_gate, GATE_GROUPS_MAX); ++g) {
            const GateGroup& q = iw.F.gate(g);
            // One group is enough to mark the gates as flowing. A group without an opening still
            // counts when its mode is derived and its crest is cut. The mark decides where the
            // search in WI_ITR1 may start.
            if (bool(q.active) && q.n_gates >= 1 &&
                (q.opening > 0 || (bool(q.mode_derived) && bool(q.crest_cut))))
                it.gates_flowing = true;
        }
    }
}

// Finds one pair of encroachment stations for the structure and puts it into force on the
// upstream, structure and downstream sections together. Stations that do not fit the upstream and
// structure sections are not carried over to them.
void WI_B_ENC(JobControl& job, NodeRecord& next, InlineSlots& s, MSG_FLAGS& flags) {
    if (!subcritical(job)) return;
    MOD_WI::Store& m = MOD_WI::store();
    XS_WORK& up = s.xs(1);
    XS_WORK& crest = s.xs(2);
    XS_WORK& dn = s.xs(3);
    Real l = -UNSET, r = UNSET;
    bool have = false;
    if (bool(dn.ENCR_ACTIVE)) {
        // Method 1 gives the stations directly; for the other methods O_ENCR supplies them from
        // the downstream node.
        if (dn.METHOD == 1) {
            l = dn.VALUE(1);
            r = dn.VALUE(2);
        } else {
            O_ENCR(job, next, l, r);
        }
        dn.BLOCK.STA_L = l;
        dn.BLOCK.STA_R = r;
        have = true;
    }
    // Stations given on the structure's own section replace those of the downstream section.
    if (bool(crest.ENCR_ACTIVE) && crest.METHOD == 1) {
        l = crest.VALUE(1);
        r = crest.VALUE(2);
        have = true;
    }
    m.encr_in_force = have;
    if (!have) return;
    auto first = [](const XS_WORK& x) { return x.PS(1).N >= 1 ? x.PS(1).STA(1) : Real(0); };
    auto last = [](const XS_WORK& x) { return x.PS(1).N >= 1 ? x.PS(1).STA(x.PS(1).N) : Real(0); };
    // The left station has to fit both sections, so it lies between the later start and the lower
    // left bank. With starts at 0 and 20 and banks at 200 and 180, stations from 20 to 180 are
    // accepted. The right side mirrors this.
    const bool l_ok =
        l >= std::max(first(up), first(crest)) && l <= std::min(up.LEFT_BANK, crest.LEFT_BANK);
    const bool r_ok =
        r >= std::max(up.RIGHT_BANK, crest.RIGHT_BANK) && r <= std::min(last(up), last(crest));
    if (!(l_ok && r_ok)) {
        flags.warning(57) = FLAG_ON;
        m.encr_in_force = false;
        return;
    }
    m.encr_sta(1) = l;
    m.encr_sta(2) = r;
    // Sections with a computed method receive the agreed stations as their values, so that they
    // hold the same pair as the block records below.
    if (crest.METHOD > 1) {
        crest.VALUE(1) = l;
        crest.VALUE(2) = r;
    }
    if (up.METHOD > 1) {
        up.VALUE(1) = l;
        up.VALUE(2) = r;
    }
    for (XS_WORK* x : {&up, &crest, &dn}) {
        BlockRecord& blk = x->BLOCK;
        blk.LEFT_SET = within_markers(l);
        blk.RIGHT_SET = below_unset(r);
        blk.STA_L = bool(blk.LEFT_SET) ? l : -UNSET;
        blk.STA_R = bool(blk.RIGHT_SET) ? r : UNSET;
        blk.IN_EFFECT = bool(blk.LEFT_SET) || bool(blk.RIGHT_SET);
        x->ENCR_ACTIVE = bool(blk.IN_EFFECT);
    }
}

// ---------------------------------------------------------------------------------------------
// Search for the headwater

void WI_MX_MN(Real z, InlineIter& it, Real z_tol, Real q_tol, bool& above, bool& converged) {
    // Judges the flow of the last WI_GET_Q call, so it must follow that call for the same z. When
    // the flow tolerance is met it returns before touching the bracket, the best trial or the
    // above flag, which then still describe earlier trials.
    const Real Qc = it.computed_q, Qt = it.target_q;
    // A zero target flow is met in absolute terms.
    const Real err = Qt != 0 ? std::abs(1 - Qc / Qt) : std::abs(Qc - Qt);
    converged = false;
    if (err <= q_tol) {
        converged = true;
        return;
    }
    if (err < it.best_err) {
        it.best_err = err;
        it.best_elev = z;
    }
    // The bookkeeping takes the flow to rise with the headwater: too much flow makes z an upper
    // bound, too little a lower one. Both bounds can only tighten.
    if (Qc > Qt) {
        it.upper = std::min(it.upper, z);
        it.q_upper = std::min(it.q_upper, Qc);
        above = true;
    } else {
        it.lower = std::max(it.lower, z);
        it.q_lower = std::max(it.q_lower, Qc);
        above = false;
    }
    // While no trial has passed the target flow the upper bound is UNSET, which keeps this test
    // false.
    converged = it.upper - it.lower <= z_tol;
}

// Picks the first step above the structure from its height d over the lower bound and the flow.
// For d = 8 and Q = 20000 the third row is the first to fit and gives 10. For d = 0.2 and Q = 5 no
// row fits and the least step of 0.5 is used.
Real WI_STEP(Real d, Real Q) {
    struct Row {
        Real d, q, step;
    };
    static constexpr Row rows[] = {{50, 100000, 50}, {25, 50000, 25}, {10, 10000, 10},
                                   {5, 1000, 5},     {3, 100, 3},     {1, 10, 1}};
    for (const Row& r : rows)
        if (d < r.d && Q > r.q) return r.step;
    return std::max(Real(0.5), d);
}

namespace {
// One evaluation of the search at trial z: the flows there and the bracket bookkeeping.
struct Search {
    Real Q;
    JobControl& job;
    IwRecord& iw;
    InlineIter& it;
    InlineResult& out;
    WeirRecord& weir;
    TailwaterRecord& tail;
    WeirResult& wres;
    InlineSlots& s;
    MSG_FLAGS& flags;
    bool above = false;
    bool eval(Real z, bool& converged) {
        WI_GET_Q(job, z, Q, iw, it, out, weir, tail, wres, s, flags);
        WI_MX_MN(z, it, Z_TOL, Q_TOL, above, converged);
        return converged;
    }
};
} // namespace

// A storage connection needs no search: WI_SPEC computes it and the result counts as converged.
// Otherwise WI_ITR2 runs only when WI_ITR1 returns false, which means a bracket is ready but the
// answer is still open.
void WI_ITR(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
            WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s, Real& trial,
            bool& converged, MSG_FLAGS& flags) {
    converged = false;
    if (it.storage_conn) {
        WI_SPEC(job, iw, it, out, weir, tail, wres, s, trial, flags);
        converged = true;
        return;
    }
    if (!WI_ITR1(Q, job, iw, it, out, weir, tail, wres, s, converged, flags))
        WI_ITR2(Q, job, iw, it, out, weir, tail, wres, s, converged, flags);
    trial = it.hw_elev;
}

// Builds the bracket and tries the likely answers first. It returns true when the search is over,
// either converged or given up with warning 54, so the caller must read the converged flag to tell
// these apart.
bool WI_ITR1(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
             WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
             bool& converged, MSG_FLAGS& flags) {
    Search S{Q, job, iw, it, out, weir, tail, wres, s, flags};
    converged = false;
    it.upper = UNSET;
    it.q_upper = UNSET;
    it.q_lower = 0;
    it.lower = std::max(it.min_weir_elev, it.tw_elev);
    // Flowing gates can pass water below the weir crest, so the search then starts from the lowest
    // gate elevation instead of the crest, though still not below the tailwater.
    if (it.gates_flowing) it.lower = std::max(iw.F.lowest_derived, it.tw_elev);

    // At the upstream critical water surface the structure may already pass more than the
    // flow: the headwater cannot fall below critical depth.
    const Real zc = s.crit(1).WS;
    if (it.lower < zc && !no_value(zc)) {
        if (S.eval(zc, converged)) return true;
        // The evaluation at critical depth stands as the answer although it passes more than the
        // target, and the warning records this. If it passes less, it has already raised the lower
        // bound.
        if (it.computed_q > Q) {
            flags.warning(55) = FLAG_ON;
            converged = true;
            return true;
        }
    }

    // Asks for the stage at which the gates alone would pass the whole flow. Its energy then shows
    // whether the weir would join in, which decides between taking the stage as the answer and
    // using it to place trials.
    if (it.gates_flowing) {
        Real stage = it.tw_elev;
        Real qg = Q;
        int n_flowing = 0;
        bool control = false;
        inline_gate_flow(job, iw, out, it.tw_eg, it.tw_eg, it.tw_elev, false, stage, qg, n_flowing,
                         control, flags);
        if (!no_value(stage)) {
            U_XS_C(s.comp);
            HYDPAR(stage, Q, s.xs(1), s.comp, s.res(1));
            const Real E = s.res(1).S.EG;
            if (control) {
                // No evaluation is made at this stage, so the component flows and the headwater
                // are set by hand for WI_END to report. A stage below critical depth is not
                // accepted and serves as an upper bound instead.
                if (E <= it.min_weir_elev && !(stage < zc)) {
                    // The gates alone carry the flow below the weir.
                    it.gate_q = Q;
                    it.weir_q = 0;
                    it.pipe_q = 0;
                    it.weir_flowing = false;
                    it.hw_elev = stage;
                    it.hw_eg = E;
                    it.computed_q = Q;
                    converged = true;
                    return true;
                }
                it.upper = stage;
            } else if (E > it.min_weir_elev) {
                if (S.eval(stage, converged)) return true;
                if (S.eval(std::max({stage, it.tw_elev + 1, it.lower}), converged)) return true;
            } else {
                if (S.eval(std::max(stage, it.lower), converged)) return true;
                // The surface at which the energy just reaches the crest, taking the velocity head
                // at critical depth. With the crest at 100, critical energy 96 and critical
                // surface 94.5, the trial is at 98.5.
                const Real z = it.min_weir_elev - (s.crit(1).EG - s.crit(1).WS);
                if (z > it.lower && S.eval(z, converged)) return true;
            }
        }
    }

    // The gate stage may have been set as upper bound without an evaluation. This one supplies its
    // flow, which the tests below and the closing in WI_ITR2 use.
    if (below_unset(it.upper) && is_unset(it.q_upper)) {
        if (S.eval(it.upper, converged)) return true;
    }

    const Real top = s.xs(2).ELEV.HIGHEST_ALL;
    const Real lower5 = it.lower;
    const Real d = top - lower5;
    const Real step = WI_STEP(d, Q);
    // The first trial lies at the top of the structure, or above it when the structure is lower
    // than the step. With top 110, lower bound 102 and step 10 it is at 112.
    const Real first = d < step ? lower5 + step : top;

    // The expansion is needed only when the upper bound is missing or loose. A bound at or below
    // this trial, or one passing no more than twice the flow, is close enough for WI_ITR2.
    if (it.upper > first && it.q_upper > 2 * Q) {
        if (S.eval(first, converged)) return true;
        if (it.computed_q > Q) return false;
        Real span = first - lower5;
        for (int k = 1; k <= EXPAND_MAX; ++k) {
            // The span is doubled three times and then quadrupled. From 10 it grows to 20, 40, 80
            // and 320, measured from the lower bound held before the first trial.
            span *= k >= 4 ? 4 : 2;
            if (S.eval(std::max(it.lower, lower5 + span), converged)) return true;
            if (it.computed_q > Q) break;
        }
        if (!below_unset(it.upper)) {
            // No trial passed the flow: the last trial stands, marked as not converged.
            flags.warning(54) = FLAG_ON;
            return true;
        }
    }
    return false;
}

void WI_ITR2(Real Q, JobControl& job, IwRecord& iw, InlineIter& it, InlineResult& out,
             WeirRecord& weir, TailwaterRecord& tail, WeirResult& wres, InlineSlots& s,
             bool& converged, MSG_FLAGS& flags) {
    Search S{Q, job, iw, it, out, weir, tail, wres, s, flags};
    const int level = job.i(JC::LOG_LEVEL);
    const int unit = job.i(JC::LOG_UNIT);
    if (level >= 3) debug_enter(job, 3, "WI_ITR2", "ITERATE ON Q FOR WEIR/GATE");
    const char* heading[2] = {"  NTRL      WSEL    Q_GATE    Q_WEIR    Q_CALC ",
                              "  Q_TOTAL  Q_RATIO   WS_MAX    WS_MIN"};
    if (level >= 2) rt::write(unit, "(2A)", heading[0], heading[1]);
    auto row = [&](int n) {
        const Real ratio = it.target_q != 0 ? it.computed_q / it.target_q : Real(0);
        rt::write(unit, "(I6,F10.2,4F10.1,F8.4,2F10.2)", n, it.hw_elev, it.gate_q, it.weir_q,
                  it.computed_q, it.target_q, ratio, it.upper, it.lower);
    };
    // The heads of the corrections are measured from these two levels; without a derived gate
    // elevation the gates use the crest too.
    const Real crest_low = s.xs(2).ELEV.LOWEST(1);
    const Real gate_low = below_unset(iw.F.lowest_derived) ? iw.F.lowest_derived : crest_low;
    Real z = (it.lower + it.upper) / 2;
    converged = false;
    int n = 0;
    // The corrections below take the flow to grow with the head over the crest or the gate
    // bottom by fixed powers. Where it grows faster (gates passing from weir to orifice flow, a
    // weir starting beside the gates) they overshoot, and the trials swing from one side of
    // the answer to the other while the bracket closes by a few percent a trial. When they
    // have not converged after REFINE_MAX trials, the bracket they leave is closed by false
    // position on its two flows: a bound that stands twice running has its flow error halved
    // (the Illinois rule), three times running the trial is the bracket's middle. Every trial
    // stays inside the bracket, so the closing ends in the same tolerances.
    bool closing = false;
    Real f_lower = 0, f_upper = 0; // computed minus target flow at the bounds
    int stood = 0;                 // trials running that left the same bound in place
    bool upper_moved = false;
    for (;;) {
        ++n;
        S.eval(z, converged);
        if (level >= 4) rt::write(unit, "(2A)", heading[0], heading[1]);
        if (level >= 3) row(n);
        if (converged) break;
        if (n >= REFINE_MAX + CLOSE_MAX) {
            flags.warning(54) = FLAG_ON;
            break;
        }
        const Real Qw = it.weir_q, Qg = it.gate_q, Qc = it.computed_q, Qt = it.target_q;
        if (n >= REFINE_MAX) {
            if (!closing) {
                closing = true;
                // The closing starts from the flows gathered during the refinement, so no trial is
                // repeated.
                f_lower = it.q_lower - Qt;
                f_upper = below_unset(it.q_upper) ? it.q_upper - Qt : UNSET;
            } else {
                stood = S.above == upper_moved ? stood + 1 : 1;
                upper_moved = S.above;
                (S.above ? f_upper : f_lower) = Qc - Qt;
                // Halving the error of the bound that stayed draws the next trial towards it. With
                // bounds 100 and 110 and errors -10 and 40 the trial is 102; once the 40 is halved
                // it is 103.33.
                if (stood == 2) (S.above ? f_lower : f_upper) /= 2;
            }
            z = (it.lower + it.upper) / 2;
            if (stood < 3 && f_lower < 0 && f_upper > 0 && below_unset(f_upper)) {
                const Real t = it.upper - f_upper * (it.upper - it.lower) / (f_upper - f_lower);
                if (t > it.lower && t < it.upper) z = t;
            }
            // The middle has been taken this time, so the count starts again and false position
            // resumes.
            if (stood >= 3) stood = 0;
            continue;
        }
        Real zn = UNSET;
        if (Qt > 0) {
            // Where the weir dominates, the gate flow is taken off both sides so that the ratio
            // compares weir flows. With target 1000, gates 200 and weir 1000 the ratio is 1.25,
            // and a head of 10 is lowered by about 3.98. When the gates carry three quarters of
            // the target the remainder is too small a divisor, and total flows are compared.
            if (Qw > 2 * Qg) {
                const Real r = Qg >= Real(0.75) * Qt ? Qc / Qt : Qw / (Qt - Qg);
                if (r >= 0) zn = z + (1 - std::pow(r, Real(1.5))) * (z - crest_low);
            } else if (Qg > 3 * Qw) {
                // The same for dominant gates, with a milder power: gates at 900 of 1000 without
                // weir flow raise a head of 10 by about 0.61.
                const Real r = Qw >= Real(0.75) * Qt ? Qc / Qt : Qg / (Qt - Qw);
                if (r >= 0) zn = z + (1 - std::pow(r, Real(0.6))) * (z - gate_low);
            } else {
                zn = z + (1 - Qc / Qt) * (z - gate_low);
            }
        }
        // Written as a negated test so that an UNSET or undefined correction also falls back to
        // the middle of the bracket. A target flow of zero takes this way each time.
        if (!(zn > it.lower && zn < it.upper)) zn = (it.lower + it.upper) / 2;
        z = zn;
    }
    if (level == 2) row(n);
    // The records hold the last trial, which need not be the closest. The best one is evaluated
    // again so that headwater, component flows and weir result all belong to the same trial.
    if (!converged && below_unset(it.best_err) && z != it.best_elev)
        WI_GET_Q(job, it.best_elev, Q, iw, it, out, weir, tail, wres, s, flags);
    if (level >= 3) debug_exit(job, 3, "WI_ITR2");
}

// ---------------------------------------------------------------------------------------------
// Completion

namespace {
// The water surface at which the upstream section has energy E (above FLOOR), into the
// section's result.
void ws_at_energy(JobControl& job, Real Q, Real E, Real floor, InlineSlots& s, MSG_FLAGS& flags) {
    // The state and the critical result are copied first, because the section's result is
    // overwritten by the solution and the stored critical depth has to stay as it was.
    XS_HYD_STATE ref = s.res(1).S;
    XS_HYD_STATE cur;
    MultiSolution multi;
    CritResult crit = s.crit(1);
    WSAFIB(job, true, Q, E, s.xs(1), ref, s.crit_opt(1), true, floor, multi, s.res(1), cur, crit,
           flags);
}

// Used when the structure was not computed: the gate flows are marked as missing, while opening
// and bottom elevation are still reported.
void gate_entries_missing(const IwRecord& iw, InlineResult& out) {
    for (int g = 1; g <= std::min(iw.F.n_gate, GATE_GROUPS_MAX); ++g) {
        GateResult& e = out.gate(g);
        e.R(WIR::G_FLOW) = UNSET;
        e.R(WIR::G_OPENING) = iw.F.gate(g).opening;
        e.R(WIR::G_BOTTOM) = iw.F.gate(g).derived_elev;
    }
}
} // namespace

void WI_END(JobControl& job, Real Q, Fix1<NodeRecord, 3>& nodes, IwRecord& iw, InlineIter& it,
            InlineResult& out, WeirRecord& /*weir*/, WeirResult& wres, InlineSlots& s,
            XS_HYD_STATE& down, XS_HYD_STATE& up, bool skip, RegimeRecords& regime,
            MSG_FLAGS& flags) {
    // The gate entries the gate computation filled stay; the summary is built anew.
    const Fix1<GateResult, GATE_GROUPS_MAX> gates = out.gate;
    U_WI_O(out);
    out.gate = gates;
    const int ng = std::min(iw.F.n_gate, GATE_GROUPS_MAX);
    out.n_gate = IWF::gates_present(iw) ? ng : 0;
    wi_value(out, WIR::MIN_ELEV) = it.min_weir_elev;
    for (int g = 1; g <= ng; ++g) {
        out.gate(g).name = iw.F.gate(g).name;
        out.gate(g).n(1) = iw.F.gate(g).n_gates;
    }
    for (int k = 1; k <= 3; ++k) wi_value(out, WIR::HEADER + k - 1) = IWF::header_value(iw, k);
    // A storage connection is completed like a subcritical structure whatever the regime of the
    // pass.
    const bool sub = subcritical(job) || it.storage_conn;
    const int us_section = nodes(1).xs_slot;

    if (skip) {
        // Left out at its pilot flow: the downstream state is carried upstream.
        U_WEIR_O(wres);
        // WI_BEG, which resets the flags otherwise, was passed over for a skipped structure.
        F_RESET(flags);
        flags.note(55) = FLAG_ON;
        NodeRecord n;
        MD_XS_SS(nodes(1).number, n, s.xs(1), s.step(1), s.crit_opt(1), s.crit(1));
        up = down;
        // A known upstream water surface takes precedence over the carried state and is then used
        // on the downstream side as well, so both sides agree.
        if (s.step(1).KNOWN_TYPE == 3) {
            U_XS_C(s.comp);
            HYDPAR(s.step(1).KNOWN_VALUE, n.flow, s.xs(1), s.comp, s.res(1));
            up = s.res(1).S;
            s.res(3).S = up;
        } else {
            s.res(1).S = up;
        }
        it.hw_elev = up.WSEL;
        it.hw_eg = up.EG;
        wi_value(out, WIR::TARGET_Q) = wi_value(out, WIR::COMPUTED_Q) = Q;
        wi_value(out, WIR::HW_ELEV) = wi_value(out, WIR::CREST_WS) = up.WSEL;
        wi_value(out, WIR::HW_EG) = wi_value(out, WIR::CREST_EG) = up.EG;
        it.weir_flowing = it.gates_flowing = it.pipe_flowing = false;
        it.weir_q = it.gate_q = it.pipe_q = 0;
        gate_entries_missing(iw, out);
    } else if (!sub) {
        // Met in a supercritical pass: the downstream result is carried through.
        flags.warning(78) = FLAG_ON;
        up = s.res(3).S;
        down = up;
        s.res(1).S = up;
        MIX_PROF(us_section, up.WSEL, job, s.res(1), s.crit(1), regime);
        if (job.l(JC::MIXED)) MIX_CHCK(job, us_section, s.res(1), regime);
        // In this case the headwater and crest fields hold the critical values of sections 2 and 3
        // from WI_BEG, as no headwater was searched for.
        wi_value(out, WIR::HW_ELEV) = s.crit(2).WS;
        wi_value(out, WIR::HW_EG) = s.crit(2).EG;
        wi_value(out, WIR::CREST_WS) = s.crit(3).WS;
        wi_value(out, WIR::CREST_EG) = s.crit(3).EG;
        wi_value(out, WIR::TARGET_Q) = Q;
        gate_entries_missing(iw, out);
        U_WEIR_O(wres);
        it.hw_elev = up.WSEL;
        it.hw_eg = up.EG;
    } else {
        // Mode 0 keeps the searched headwater, and mode 1 keeps it with a warning. Mode 2 adds the
        // control value to the tailwater energy, mode 3 takes it as the water surface, and higher
        // modes add it to the tailwater surface: with tailwater 100 and value 2.5 the surface is
        // 102.5.
        const int mode = it.control_mode;
        if (!it.storage_conn && !IWF::simple(iw)) {
            if (mode == 1) {
                flags.warning(89) = FLAG_ON;
            } else if (mode == 2) {
                ws_at_energy(job, Q, it.tw_eg + it.control_value, s.xs(2).ELEV.WET_LOW_A(1), s,
                             flags);
                flags.note(51) = FLAG_ON;
            } else if (mode >= 3) {
                const Real ws = mode == 3 ? it.control_value : it.tw_elev + it.control_value;
                U_XS_C(s.comp);
                HYDPAR(ws, Q, s.xs(1), s.comp, s.res(1));
                if (!job.l(JC::POST_PROCESSOR)) flags.note(51) = FLAG_ON;
            }
            up = s.res(1).S;
            // The energy upstream may not be less than that of the tailwater, so the surface is
            // solved again at the tailwater energy. Headwaters set by a control mode are left as
            // given.
            if (mode == 0 && up.EG < it.tw_eg) {
                flags.warning(87) = FLAG_ON;
                ws_at_energy(job, Q, it.tw_eg, s.xs(2).ELEV.LOWEST(1), s, flags);
                up = s.res(1).S;
            }
            // The caller's downstream state is replaced here; the code below takes the tailwater
            // from the iteration record, where it is kept.
            down = up;
            MIX_PROF(us_section, up.WSEL, job, s.res(1), s.crit(1), regime);
            if (WsProfRecord* r = regime_of(regime, nodes(2).xs_slot)) {
                // The structure's own section is no cross section of the regime checks.
                r->r(WSP::WSEL) = UNSET;
                r->r(WSP::SUB_WS) = UNSET;
                r->r(WSP::SUPER_WS) = UNSET;
                r->r(WSP::CONTROL_WS) = UNSET;
                r->i(WSP::SKIP) = -1;
            }
        }
        // The component flows are scaled so that they add up to the flow reported.
        Real sum = 0;
        if (it.gates_flowing) sum += it.gate_q;
        if (it.weir_flowing) sum += it.weir_q;
        if (it.pipe_flowing) sum += it.pipe_q;
        const Real target = it.storage_conn ? it.target_q : Q;
        // With gates at 600, weir at 420 and a target of 1000 the factor is 0.98039, giving about
        // 588.2 and 411.8. Without any flow the factor stays UNSET and the components are reported
        // as zero; the computed flow is reported unscaled.
        const Real u = sum > 0 ? target / sum : UNSET;
        const bool scale = below_unset(u);
        wi_value(out, WIR::TARGET_Q) = target;
        wi_value(out, WIR::COMPUTED_Q) = it.computed_q;
        wi_value(out, WIR::GATE_Q) = it.gates_flowing && scale ? it.gate_q * u : 0;
        wi_value(out, WIR::WEIR_Q) = it.weir_flowing && scale ? it.weir_q * u : 0;
        wi_value(out, WIR::PIPE_Q) = it.pipe_flowing && scale ? it.pipe_q * u : 0;
        for (int g = 1; g <= ng; ++g) {
            GateResult& e = out.gate(g);
            e.R(WIR::G_OPENING) = iw.F.gate(g).opening;
            e.R(WIR::G_BOTTOM) = iw.F.gate(g).derived_elev;
            // The gate groups share the factor of the total gate flow, so their sum keeps matching
            // it. A missing flow must not be multiplied, or it would lose its marker.
            if (it.gates_flowing && bool(iw.F.gate(g).active) && below_unset(e.R(WIR::G_FLOW))) {
                if (scale) e.R(WIR::G_FLOW) *= u;
            } else {
                e.R(WIR::G_FLOW) = UNSET;
            }
        }
        if (it.weir_flowing) {
            wi_value(out, WIR::HW_ELEV) = it.hw_elev;
            wi_value(out, WIR::HW_EG) = it.hw_eg;
            if (it.storage_conn) {
                wi_value(out, WIR::CREST_WS) = it.tw_elev;
                wi_value(out, WIR::CREST_EG) = it.tw_eg;
            } else {
                // Critical depth over the crest is taken for the weir's own share, not the whole
                // flow. The crest surface is the higher of tailwater and critical, with critical
                // limited by the headwater: tailwater 98, critical 101 and headwater 103 give 101,
                // while critical 104 would give 103.
                CRITWS(job, it.weir_q, s.crit_opt(2), s.xs(2), s.crit(2), s.work, flags);
                Real ws = it.tw_elev, eg = it.tw_eg;
                if (s.crit(2).WS > ws) ws = std::min(s.crit(2).WS, it.hw_elev);
                if (s.crit(2).EG > eg) eg = std::min(s.crit(2).EG, it.hw_eg);
                wi_value(out, WIR::CREST_WS) = ws;
                wi_value(out, WIR::CREST_EG) = eg;
            }
        } else {
            wi_value(out, WIR::HW_ELEV) = wi_value(out, WIR::CREST_WS) = it.hw_elev;
            wi_value(out, WIR::HW_EG) = wi_value(out, WIR::CREST_EG) = it.hw_eg;
            U_WEIR_O(wres);
        }
    }
    // Read after the branches above, since those without weir flow reset the weir result first.
    wi_value(out, WIR::SUBMERGENCE) = wres.R(WR::SUBMERGENCE);
    set_wi_logical(out, WIR::L_WEIR, it.weir_flowing);
    set_wi_logical(out, WIR::L_GATES, it.gates_flowing);
    set_wi_logical(out, WIR::L_PIPE, it.pipe_flowing);

    if (it.storage_conn) {
        // The connection's flow leaves the headwater storage area and enters the other.
        const Real q =
            within_markers(wi_value(out, WIR::TARGET_Q)) ? wi_value(out, WIR::TARGET_Q) : Real(0);
        const IwFields& f = iw.F;
        auto add = [&](bool is_storage, int area, int slot, Real v) {
            // An end that is not a storage area, or whose area or slot number is out of range, is
            // passed over without a message.
            if (!is_storage || area < 1 || area > MOD_DATA.STO_DATA.size()) return;
            if (slot < 1 || slot > NCON_STORE_MAX) return;
            MOD_DATA.STO_DATA(area).R(STO_OUT::CONN_FLOW + slot - 1) = v;
        };
        // A forward flow of 50 is stored as -50 upstream and 50 downstream; a reversed one swaps
        // the signs.
        const Real sign = it.forward ? 1 : -1;
        add(bool(f.us_is_storage), f.us_storage, f.us_slot, -sign * q);
        add(bool(f.ds_is_storage), f.ds_storage, f.ds_slot, sign * q);
    }

    const BreachShape b = breach_shape(iw.F.breach, false);
    for (int k = 1; k <= 5; ++k)
        wi_value(out, WIR::BREACH + k - 1) = b.started ? iw.F.breach.value(k) : UNSET;
    set_wi_logical(out, WIR::L_BREACH_ON, b.defined && b.started);
    set_wi_logical(out, WIR::L_BREACH_STARTED, b.started);

    // For the post-processor no reported surface or energy of the structure or its downstream side
    // may exceed the upstream state.
    if (job.l(JC::POST_PROCESSOR)) {
        auto cap = [](Real& v, Real limit) { v = std::min(v, limit); };
        cap(s.res(3).S.WSEL, up.WSEL);
        cap(s.res(3).S.EG, up.EG);
        cap(wi_value(out, WIR::HW_ELEV), up.WSEL);
        cap(wi_value(out, WIR::HW_EG), up.EG);
        cap(wi_value(out, WIR::CREST_WS), up.WSEL);
        cap(wi_value(out, WIR::CREST_EG), up.EG);
    }
    // Comes last because the branches above still set warnings and notes.
    pack_flag_words(flags, out.flags);
}
