/*
 * Settles the gates of an inline structure over successive passes so that the stage at a control
 * section approaches a target. NAV_DAM_BEG must run first for a profile, as it turns the gate
 * openings into one number and clears the bracket. Each pass then goes through NAV_DAM_CON, which
 * looks up the computed stage and hands it to NAV_DAM_STEP. That step narrows the bracket kept in
 * the work record and writes the next opening there.
 */
#include "structures/navigation_dam.hpp"

#include "profile/pass_records.hpp"
#include "profile/profile_common.hpp"
#include "shell/interpolation.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "structures/network_flows.hpp"

#include <algorithm>
#include <cmath>

namespace NAVD {
int control_node(const IwRecord& iw) {
    return iw.W(IW::W_NAV_INT);
}
Real tolerance(const IwRecord& iw) {
    return iw.R(IW::R_NAV_REAL);
}
Real target(const IwRecord& iw) {
    return iw.F.profile_value;
}
} // namespace NAVD

bool IW_NAV_DAM(const IwRecord& structure) {
    return word_is_true(structure.W(IW::W_NAV_SWITCH));
}

void NAV_DAM_BEG(int iw, int profile) {
    if (iw < 1 || iw > MOD_DATA.IW_DATA.size() || iw > MOD_IW.rec.size()) return;
    const IwRecord& rec = MOD_DATA.IW_DATA(iw);
    if (!IW_NAV_DAM(rec)) return;
    IwWork& w = MOD_IW.rec(iw);
    const int n = std::min(rec.F.n_gate, GATE_GROUPS_MAX);
    // Leading fully open groups count 1 each; the first group that is not fully open adds its
    // fraction and ends the count.
    Real opening = 0;
    for (int g = 1; g <= n; ++g) {
        const GateGroup& q = rec.F.gate(g);
        const Real o = MOD_PROFILE.gate(profile, q.column);
        if (o == q.full_opening) {
            opening += 1;
            continue;
        }
        if (q.full_opening > 0) opening += o / q.full_opening;
        break;
    }
    w.R(NAVW::OPENING) = opening;
    w.R(NAVW::LOWER) = 0;
    w.R(NAVW::UPPER) = Real(n);
    // These extremes mean that no trial has yet fallen on that side of the target, and
    // NAV_DAM_STEP tests for them.
    w.R(NAVW::HIGH_STAGE) = UNSET;
    w.R(NAVW::SPARE) = UNSET;
    w.R(NAVW::LOW_STAGE) = -UNSET;
    w.I(NAVW::HIGH_COUNT) = 0;
    w.I(NAVW::LOW_COUNT) = 0;
}

bool NAV_DAM_CON(JobControl& job, IwRecord& structure, IwWork& work, bool ITERATION_LIMIT,
                 bool& SETTLED, RegimeRecords& regime, MSG_FLAGS& flags) {
    // The stage this pass computed at the control section.
    NodeRecord control;
    MD_NODE(NAVD::control_node(structure), control);
    const WsProfRecord* r = regime_of(regime, control.xs_slot);
    const Real s = r ? r->r(WSP::CONTROL_WS) : UNSET;
    return NAV_DAM_STEP(work, s, NAVD::target(structure), NAVD::tolerance(structure),
                        structure.F.n_gate, job.i(JC::PASS_COUNTER), ITERATION_LIMIT, SETTLED,
                        flags);
}

bool NAV_DAM_STEP(IwWork& work, Real s, Real t, Real tolerance, int n_gate, int pass,
                  bool ITERATION_LIMIT, bool& SETTLED, MSG_FLAGS& flags) {
    // SETTLED is only ever cleared here, so the caller has to set it before the pass.
    if (std::abs(s - t) > tolerance) {
        SETTLED = false;
        if (ITERATION_LIMIT) flags.warning(101) = FLAG_ON;
    }

    // The bracket on the opening and on the stages.
    Real& opening = work.R(NAVW::OPENING);
    Real& lower = work.R(NAVW::LOWER);
    Real& upper = work.R(NAVW::UPPER);
    Real& high_stage = work.R(NAVW::HIGH_STAGE);
    Real& low_stage = work.R(NAVW::LOW_STAGE);
    const bool high = s >= t;
    if (high) {
        work.I(NAVW::LOW_COUNT) = 0;
        // Counts trials that brought the stage no closer to the target from above. A trial on the
        // other side resets the count.
        if (!(s < high_stage)) ++work.I(NAVW::HIGH_COUNT);
        high_stage = std::min(high_stage, s);
        lower = std::max(lower, opening);
    } else {
        work.I(NAVW::HIGH_COUNT) = 0;
        if (s < low_stage) ++work.I(NAVW::LOW_COUNT);
        low_stage = std::max(low_stage, s);
        upper = std::min(upper, opening);
    }

    // The new opening as a fraction of the gate groups.
    const int n = std::max(1, std::min(n_gate, GATE_GROUPS_MAX));
    const Real b = lower / n, c = upper / n, d = opening / n;
    Real e;
    if (high && low_stage < -UNSET_LIMIT) {
        static constexpr Real open_factor[] = {Real(0.9), Real(0.8), Real(0.5)};
        // No trial has been too low yet, so the gates open further: from 0.5, pass 1 gives 1 - 0.5
        // * 0.9 = 0.55. From pass 4 on they open fully.
        const Real g = (1 - d) * (pass >= 1 && pass <= 3 ? open_factor[pass - 1] : Real(0));
        e = 1 - g;
    } else if (!high && is_unset(high_stage)) {
        static constexpr Real close_factor[] = {Real(0.9), Real(0.8), Real(0.5), Real(0.2),
                                                Real(0.05)};
        // The mirror case closes the gates: from 0.5, pass 2 gives 0.4, and after pass 5 they
        // shut.
        e = d * (pass >= 1 && pass <= 5 ? close_factor[pass - 1] : Real(0));
    } else {
        const int count = high ? work.I(NAVW::HIGH_COUNT) : work.I(NAVW::LOW_COUNT);
        // With both sides known, odd passes interpolate if the stage has just moved, and the
        // others halve the bracket, which still makes progress when interpolation stalls. Equal
        // stages would leave nothing to interpolate between.
        if (pass % 2 == 1 && count == 0 && high_stage != low_stage)
            INTRPT(high_stage, low_stage, t, b, c, e);
        else
            e = (b + c) / 2;
    }
    opening = e * n;
    return high;
}
