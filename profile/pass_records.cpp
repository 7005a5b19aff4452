/*
 * Keeps the results that the passes of a profile hand on to each other, and decides from them what
 * is computed again. In a mixed run MIX_PROF records the subcritical answer of a section, and
 * MIX_CHCK later weighs the supercritical one against it, so the subcritical pass has to come
 * first. BOUNDARY acts at the end of a reach: it stores the water surface for the junction there
 * and clears the done flags of reaches that a changed value affects. The regime record of section
 * 1 also carries flags that concern more than that section; MIX_CHCK sets them and BOUNDARY reads
 * one.
 */
#include "profile/pass_records.hpp"

#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "results/output_path.hpp"
#include "results/reach_volumes.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/table_search.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/ice_jam_pass.hpp"

rt::ModuleStore<MOD_NETWORK::Store> MOD_NETWORK::store;

WsProfRecord* regime_of(RegimeRecords& regime, int section) {
    if (section < 1 || section > regime.size()) return nullptr;
    return &regime(section);
}

void store_initial_condition(int node, Real q, Real ws, Real crit_ws, Real code,
                             const XS_RESULT& res, Real residual) {
    Vec1<NodeCompanion>& store = MOD_DATA.NODE_COMP;
    if (node < 1 || node > store.size()) return;
    Fix1<Real, 9>& v = store(node).v;
    v(1) = q;
    v(2) = ws;
    v(3) = crit_ws;
    const Real k = res.S.K(1);
    // Flow 1000 and conveyance 50000 give 0.02 squared, 0.0004. A missing flow or conveyance, or a
    // conveyance of zero or less, leaves the slope unset instead of dividing by it.
    v(4) = both_set(q, k) && k > 0 ? (q / k) * (q / k) : UNSET;
    v(5) = res.S.A(1);
    v(6) = res.TW_EFF(1);
    v(7) = res.S.V(1);
    v(8) = residual;
    v(9) = code;
}

// ---------------------------------------------------------------------------------------------
// Mixed-regime checks

void MIX_PROF(int section, Real ws, JobControl& job, XS_RESULT& res, CritResult& crit,
              RegimeRecords& regime) {
    debug_enter(job, 5, "MIX_PROF", "MIXED PROFILE CHECKS");
    WsProfRecord* r = regime_of(regime, section);
    if (!r) return;
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool mixed = job.l(JC::MIXED);
    // The comparison is exact: a surface merely close to critical depth does not count as
    // critical.
    const bool at_critical = bool(crit.KNOWN) && ws == crit.WS;
    // The supercritical pass of a mixed run leaves the controlling surface alone here, because
    // MIX_CHCK settles it once both answers are known.
    if (sub || !mixed) {
        r->r(WSP::CONTROL_WS) = ws;
        set_regime_flag(*r, WSP::SUB_CONTROLS, true);
    }
    if (!sub) {
        r->r(WSP::SUPER_WS) = ws;
        if (mixed)
            set_regime_flag(*r, WSP::SUPER_WAS_CRIT, at_critical);
        else
            r->r(WSP::SUPER_SF) = res.SPEC_FORCE(1);
    } else {
        r->r(WSP::SUB_WS) = ws;
        if (job.i(JC::CURRENT_PROFILE) == 1) {
            r->r(WSP::FIRST_WS) = ws;
            r->r(WSP::FIRST_EG) = res.S.EG;
        }
        // A new subcritical answer makes the supercritical values of an earlier pass stale, so
        // they are dropped before the next comparison.
        r->r(WSP::SUPER_WS) = UNSET;
        r->r(WSP::SUPER_SF) = UNSET;
        r->r(WSP::SUB_SF) = res.SPEC_FORCE(1);
        if (debug_at(job, 4))
            debug_line(job, 4,
                       rt::format("(A,F10.0)", "SUBCRITICAL MOMENTUM AT THIS CROSS SECTION IS ",
                                  r->r(WSP::SUB_SF)));
        set_regime_flag(*r, WSP::SUB_WAS_CRIT, at_critical);
    }
    debug_exit(job, 5, "MIXPROF");
}

void MIX_CHCK(JobControl& job, int section, XS_RESULT& res, RegimeRecords& regime) {
    debug_enter(job, 4, "MIX_CHCK", "MIXED FLOW CHECK");
    WsProfRecord* r = regime_of(regime, section);
    WsProfRecord* first = regime_of(regime, 1);
    if (!r || !first) return;
    r->r(WSP::SUPER_WS) = res.S.WSEL;
    r->r(WSP::SUPER_SF) = res.SPEC_FORCE(1);
    if (debug_at(job, 4))
        debug_line(job, 4,
                   rt::format("(A,F10.0)", "SUPERCRITICAL MOMENTUM AT THIS CROSS SECTION IS",
                              r->r(WSP::SUPER_SF)));
    const bool sub_crit = regime_flag(*r, WSP::SUB_WAS_CRIT);
    const bool super_crit = regime_flag(*r, WSP::SUPER_WAS_CRIT);
    // The larger specific force controls: 520 supercritical against 480 subcritical gives
    // supercritical flow, while a tie stays subcritical. A subcritical answer that was only
    // critical depth also yields, whatever the forces, if the supercritical one was not critical.
    if ((sub_crit && !super_crit) || r->r(WSP::SUPER_SF) > r->r(WSP::SUB_SF)) {
        r->r(WSP::CONTROL_WS) = r->r(WSP::SUPER_WS);
        set_regime_flag(*r, WSP::SUB_CONTROLS, false);
        set_regime_flag(*first, WSP::SUPER_CARRIED, true);
        set_regime_flag(*first, WSP::SUPER_SEEN, true);
        if (job.i(JC::CURRENT_PROFILE) == 1) {
            r->r(WSP::FIRST_WS) = r->r(WSP::SUPER_WS);
            r->r(WSP::FIRST_EG) = res.S.EG;
        }
        debug_line(job, 3, " SUPERCRITICAL FLOW CONTROLS");
    } else {
        // CONTROL_WS keeps the value from the subcritical pass. A section at critical depth can
        // still pass supercritical flow on, so the carry flag follows sub_crit; SUPER_SEEN is not
        // cleared here.
        set_regime_flag(*first, WSP::SUPER_CARRIED, sub_crit);
        debug_line(job, 3, " SUBCRITICAL FLOW CONTROLS");
    }
    debug_exit(job, 4, "MIX_CHCK");
}

void BOUNDARY(Real tolerance, int reach, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, JobControl& job, PassState& pass,
              RegimeRecords& regime) {
    ReachRecord& R = reaches(reach);
    const Real threshold = 2 * tolerance;
    const bool valid = bool(pass.value_valid);
    auto junction_at = [&](bool external, bool storage, int j) -> JunctionRecord* {
        if (external || storage || j < 1 || j > junctions.size()) return nullptr;
        return &junctions(j);
    };
    if (job.l(JC::SUBCRITICAL)) {
        set_reach_flag(R, RF::SUPER_IN_REACH, false);
        JunctionRecord* J = junction_at(bool(R.us_external), bool(R.us_is_storage), R.us_junction);
        const int slot = R.us_junction_pos;
        // A junction keeps five values per block: slot 2 has its value in computed(7) and its
        // previous one in computed(12). A slot above 5 would run into the next block.
        if (J && valid && slot >= 1 && slot <= 5) {
            // Saved before the line below overwrites it, since the split test needs both values.
            JN::previous_ds(*J, slot) = JN::value_ds(*J, slot);
            JN::value_ds(*J, slot) = pass.ws_last;
            if (!NEAR(JN::previous_ds(*J, slot), JN::value_ds(*J, slot), threshold))
                JN::set_flag(*J, JN::SPLIT_SETTLED, false);
        }
        set_reach_flag(R, RF::START_STORED, false);
        if (job.l(JC::MIXED)) pass.stop = false;
        set_reach_flag(R, RF::DONE_SUPER, false);
        // The first pass has nothing to compare with, so it only stores the values that later
        // passes are tested against.
        if (pass.first_pass) {
            R.computed(RCH::EG_US) = pass.eg_last;
            R.computed(RCH::WS_US) = pass.ws_last;
            set_reach_flag(R, RF::START_STORED, true);
            return;
        }
        if (valid && !NEAR(pass.ws_last, R.computed(RCH::WS_US), threshold)) {
            if (!J) {
                // Without a junction only a fall reopens the reach: with a threshold of 0.02 and
                // 100.00 stored, 99.97 does and 100.03 does not, though both are stored.
                if (pass.ws_last < R.computed(RCH::WS_US) - threshold) {
                    set_reach_flag(R, RF::START_STORED, true);
                    pass.stop = false;
                    set_reach_flag(R, RF::DONE_SUPER, false);
                }
            } else {
                pass.stop = false;
                set_reach_flag(R, RF::DONE_SUPER, false);
                // Once a supercritical value is stored at the junction, the upstream reaches are
                // not reopened from here.
                if (!JN::flag(*J, JN::SUPER_STORED)) {
                    set_reach_flag(R, RF::START_STORED, true);
                    JN::set_flag(*J, JN::ANSWER_STORED, false);
                    const int n = bool(J->several_us) ? std::min(J->n_us, 5) : 1;
                    for (int k = 1; k <= n; ++k) {
                        const int u = J->us_reach(k);
                        if (u < 1 || u > reaches.size()) continue;
                        set_reach_flag(reaches(u), RF::DONE_SUB, false);
                        set_reach_flag(reaches(u), RF::DONE_SUPER, false);
                    }
                }
            }
            // Replaced only after a change beyond the threshold, so slow drift adds up: with 0.02
            // and 100.000 stored, 100.015 is ignored and the stored value stays, but 100.030 in
            // the next pass is caught.
            R.computed(RCH::WS_US) = pass.ws_last;
        }
        return;
    }

    set_reach_flag(R, RF::SUPER_IN_REACH,
                   regime.size() >= 1 && regime_flag(regime(1), WSP::SUPER_SEEN));
    JunctionRecord* J = junction_at(bool(R.ds_external), bool(R.ds_is_storage), R.ds_junction);
    const int slot = R.ds_junction_pos;
    if (J && valid && slot >= 1 && slot <= 5) JN::value_us(*J, slot) = pass.ws_last;
    if (pass.first_pass) {
        if (valid) R.computed(RCH::WS_DS) = pass.ws_last;
        return;
    }
    // A changed value at an end without a junction is stored but reopens nothing, as no other
    // reach hangs on it.
    if (valid && !NEAR(pass.ws_last, R.computed(RCH::WS_DS), threshold)) {
        R.computed(RCH::WS_DS) = pass.ws_last;
        if (J) {
            pass.stop = false;
            JN::set_flag(*J, JN::ANSWER_STORED, false);
            const int n = bool(J->several_ds) ? std::min(J->n_ds, 5) : 1;
            for (int k = 1; k <= n; ++k) {
                const int d = J->ds_reach(k);
                if (d < 1 || d > reaches.size()) continue;
                set_reach_flag(reaches(d), RF::DONE_SUPER, false);
                // A downstream reach is always reopened for the supercritical pass, but for the
                // subcritical one only if supercritical flow was noted in it.
                if (reach_flag(reaches(d), RF::SUPER_IN_REACH)) {
                    set_reach_flag(reaches(d), RF::DONE_SUB, false);
                    pass.recompute = true;
                }
            }
        }
    }
}
