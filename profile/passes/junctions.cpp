/*
 * Carries a water surface profile across a river junction and leaves the reach that ends there
 * with a starting state. J_NODE tries the momentum balance of J_MOM when the junction asks for it,
 * and falls back on, or adds, the energy step of J_ENERGY, where J_MULT picks the known section
 * and J_BCKWTR does the step. Answers leave through the previous-section states of the pass, the
 * junction's value slots and the regime records. The node work area is shared by these routines,
 * so loading a section replaces the one before it, and the order of loads matters.
 */
#include "profile/passes/junctions.hpp"

#include "profile/encroachment.hpp"
#include "profile/passes/network.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "results/output_path.hpp"
#include "runtime/format_io.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/energy_loss.hpp"
#include "xsection/hydraulic_properties.hpp"

#include <algorithm>
#include <cmath>

// Holds the momentum method's own copies of the single section and up to five side sections, so
// that each trial elevation can be evaluated without loading a section again.
rt::LazyModuleStore<MOD_JUNCTION::Store> MOD_JUNCTION::store;

namespace {

// Nodes count from 1. A number outside the table gives slot 0, and the two lookups below then test
// the record they get for null.
int section_of(int node) {
    if (node < 1 || node > MOD_DATA.NODE.size()) return 0;
    return MOD_DATA.NODE(node).xs_slot;
}
// A missing record reads as false, so a negated test such as "not SUB_CONTROLS" holds for a
// section that has no record.
bool regime_is(RegimeRecords& regime, int node, int flag) {
    const WsProfRecord* r = regime_of(regime, section_of(node));
    return r && regime_flag(*r, flag);
}
// UNSET is a large positive marker, so a caller must filter with below_unset before it compares
// magnitudes.
Real regime_value(RegimeRecords& regime, int node, int field) {
    const WsProfRecord* r = regime_of(regime, section_of(node));
    return r ? r->r(field) : UNSET;
}

// Loads a node's section with the encroachment stations stored for the profile in force.
void load_with_stored_encroachment(JobControl& job, int node, XS_WORK& xs, NodeWork& w) {
    // Replaces w.node with this section. Copy whatever is still needed from the previous section
    // before calling.
    MD_XS_SS(node, w.node, xs, w.step, w.crit_opt, w.crit);
    if (xs.ENCR_ANY) ENCR_XS(job, w.node, xs);
}

// Loads a node's section and puts its encroachment in force as the step would (method 5 acts
// as method 4 here).
void load_with_encroachment(JobControl& job, int node, XS_WORK& xs, XS_RESULT& res, PassState& pass,
                            RegimeRecords& regime, NodeWork& w, MSG_FLAGS& flags) {
    MD_XS_SS(node, w.node, xs, w.step, w.crit_opt, w.crit);
    // Without an active encroachment the section stays as loaded and ENCROACH is not run.
    if (!xs.ENCR_ACTIVE) return;
    if (xs.METHOD == 5) xs.METHOD = 4;
    // ENCROACH is handed pass.prev, so the previous section's state has to be in place before this
    // call.
    ENCROACH(job, w.node, 0, w.step, xs, w.comp, pass.prev, w.crit_opt, w.ss, res, w.cur, w.crit,
             w.result, w.multi, regime, flags);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Dispatch and energy method

void J_NODE(int reach, Vec1<ReachRecord>& reaches, JunctionRecord& J, JobControl& job,
            PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, int start,
            MSG_FLAGS& flags) {
    debug_line(job, 2, "<start JUNCTION routines>");
    debug_enter(job, 3, "J_NODE", "DETERMINE WATER SURFACE PROFILE ACROSS JUNCTION");
    NodeWork& w = MOD_NETWORK::store().work;
    ReachRecord& R = reaches(reach);
    // The pass direction decides which side is known. A subcritical pass works upstream from the
    // first nodes of the downstream reaches; a supercritical pass works downstream from the last
    // nodes of the upstream reaches.
    const bool sub = job.l(JC::SUBCRITICAL);
    int known_section = 0, own_slot = 1;
    bool several = false;
    Real known_value = UNSET;
    if (sub) {
        // The first known reach is the default; J_MULT may replace it when there are several.
        known_section = J.ds_start_node(1);
        several = bool(J.several_ds);
        known_value = JN::value_ds(J, 1);
        // The junction has five slots a side, so a position of 0 is taken as 1 and a position of 7
        // as 5.
        own_slot = std::clamp(R.ds_junction_pos, 1, 5);
    } else {
        known_section = J.us_end_node(1);
        several = bool(J.several_us);
        known_value = JN::value_us(J, 1);
        own_slot = std::clamp(R.us_junction_pos, 1, 5);
    }
    const int end_node = start;

    // The failure flag stays on the junction, so once one reach has found no momentum solution,
    // the next reaches go straight to the energy method.
    if (J.momentum && !JN::flag(J, JN::MOMENTUM_FAILED)) {
        Real answer = UNSET;
        J_MOM(job, J, reach, reaches, own_slot, end_node, pass, xs, res, regime, answer, flags);
    }
    // The end section's own known value decides too.
    MD_XS_SS(end_node, w.node, xs, w.step, w.crit_opt, w.crit);
    // Tested after J_MOM because that call may have just raised the failure flag. A KNOWN_TYPE of
    // 1 or more runs the energy method even after a successful balance, and its state then
    // replaces the momentum answer in pass.prev.
    if (JN::flag(J, JN::MOMENTUM_FAILED) || !J.momentum || w.step.KNOWN_TYPE >= 1)
        J_ENERGY(reach, reaches, J, job, pass, several, known_section, end_node, known_value,
                 own_slot, xs, res, regime, flags);

    if (job.l(JC::UNSTEADY_BACKWATER)) {
        // Each path above loads the end section last, so the flow in w.node belongs to end_node
        // and pass.prev holds its water surface.
        store_initial_condition(end_node, w.node.flow, pass.prev.WSEL, UNSET, Real(-1), res, UNSET);
    }
    debug_exit(job, 3, "J_NODE");
}

void J_ENERGY(int reach, Vec1<ReachRecord>& reaches, JunctionRecord& J, JobControl& job,
              PassState& pass, bool several, int known_section, int end_node, Real known_value,
              int own_slot, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags) {
    // Ends in one of three ways: a standard step across the junction, a start at critical depth,
    // or the subcritical answer carried over unchanged.
    debug_enter(job, 4, "J_ENERGY", "DETERMINE PROFILE ACROSS JUNCTION USING ENERGY");
    NodeWork& w = MOD_NETWORK::store().work;
    ReachRecord& R = reaches(reach);
    // Raised here as well as in J_MOM, because later reaches of a failed junction never enter
    // J_MOM.
    if (JN::flag(J, JN::MOMENTUM_FAILED)) flags.warning(56) = FLAG_ON;
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool mixed = job.l(JC::MIXED);
    int chosen_slot = 1;

    if (several) {
        // Section, slot and water surface are changed by reference. If no reach qualifies they
        // keep the first reach's values set by the caller.
        J_MULT(reaches, J, job, xs, res, regime, known_section, chosen_slot, known_value);
        // The choice is reported only when a step will really use it.
        if (JN::flag(J, JN::STEP_ACROSS) || sub || !mixed) {
            flags.warning(sub ? 14 : 15) = FLAG_ON;
            if (debug_at(job, 3)) {
                debug_line(job, 3,
                           "CROSS SECTION " + MOD_DATA.NODE(known_section).station.str() +
                               " HAS THE LARGEST MOMENTUM");
                debug_line(job, 3, "IT WILL BE USED FOR THE STANDARD STEP ACROSS THE JUNCTION");
            }
        }
    } else if (!sub) {
        // With one known section the rule J_MULT applies to each reach is applied directly: step
        // across if the subcritical answer was critical depth or does not control there.
        JN::set_flag(J, JN::STEP_ACROSS,
                     regime_is(regime, known_section, WSP::SUB_WAS_CRIT) ||
                         !regime_is(regime, known_section, WSP::SUB_CONTROLS));
    }

    // Only the supercritical pass of a mixed run can do without a step; other passes go in here
    // whatever STEP_ACROSS says.
    if (JN::flag(J, JN::STEP_ACROSS) || sub || !mixed) {
        // All four conditions must hold. If the supercritical answer below was itself critical
        // depth, the ordinary step from that section is still made.
        const bool super_controls_downstream =
            mixed && sub && !regime_is(regime, known_section, WSP::SUB_CONTROLS) &&
            !regime_is(regime, known_section, WSP::SUPER_WAS_CRIT);
        if (!super_controls_downstream) {
            J_BCKWTR(known_section, known_value, end_node, job, J, chosen_slot, own_slot, pass, xs,
                     res, regime, false, flags);
            if (debug_at(job, 3))
                debug_line(
                    job, 3,
                    rt::format("(A,F8.2)", "INTERNAL BOUNDARY STARTING WSEL ", pass.prev.WSEL));
        } else {
            // Supercritical flow controls below the junction: the reach starts at critical
            // depth.
            load_with_stored_encroachment(job, end_node, xs, w);
            // CRITWS leaves the critical state in res.S, which the lines below copy as the
            // previous section.
            CRITWS(job, w.node.flow, w.crit_opt, xs, w.crit, res, flags);
            pass.prev = res.S;
            // A reach's start has no second section behind it, so both previous states are given
            // the same one.
            pass.prev2 = res.S;
            step_from(res.S);
            if (debug_at(job, 3)) {
                debug_line(job, 3, "SUPERCRITICAL FLOW CONTROLS AT DOWNSTREAM CROSS SECTION");
                debug_line(job, 3,
                           rt::format("(A,F8.2)", "CRITICAL DEPTH STARTING WSEL ", res.S.WSEL));
            }
            MIX_PROF(w.node.xs_slot, res.S.WSEL, job, res, w.crit, regime);
        }
        // Both branches leave the starting state in pass.prev, so the storing below need not know
        // which one ran.
        const Real ws = pass.prev.WSEL;
        if (sub) {
            // The elevation is kept twice: in the reach, and in the junction slot of the side the
            // reach lies on.
            R.computed(RCH::WS_DS) = ws;
            JN::value_us(J, own_slot) = ws;
        } else if (!mixed || !regime_is(regime, end_node, WSP::SUB_CONTROLS)) {
            // In a mixed run this is skipped where the subcritical answer controls the end
            // section, so the values already stored there stand.
            R.computed(RCH::EG_US) = pass.prev.EG;
            R.computed(RCH::WS_US) = ws;
            JN::value_ds(J, own_slot) = ws;
            JN::set_flag(J, JN::SUPER_STORED, true);
        }
        if (mixed && !sub && bool(J.several_us) && !regime_is(regime, end_node, WSP::SUB_CONTROLS))
            MIX_BND(reaches, J, pass, regime);
    } else {
        // Mixed run, supercritical pass, no step across: the subcritical answer stands.
        load_with_stored_encroachment(job, end_node, xs, w);
        if (regime_is(regime, end_node, WSP::SUB_WAS_CRIT))
            set_regime_flag(regime(1), WSP::SUPER_CARRIED, true);
        // The record supplies only the water surface here; HYDPAR rebuilds the full hydraulic
        // state that the next step needs.
        HYDPAR(regime_value(regime, end_node, WSP::SUB_WS), w.node.flow, xs, w.comp, res);
        pass.prev = res.S;
        pass.prev2 = res.S;
        // The section is not written again; the reach's first step starts from it.
        step_from(res.S);
    }
    debug_exit(job, 4, "J_ENERGY");
}

void J_MULT(Vec1<ReachRecord>& reaches, JunctionRecord& J, JobControl& job, XS_WORK& xs,
            XS_RESULT& res, RegimeRecords& regime, int& section, int& slot, Real& ws) {
    // Picks the known section with the largest specific force. With forces of 400, 650 and 610 the
    // second reach wins; on a tie the earlier one stays, because the test is strict.
    NodeWork& w = MOD_NETWORK::store().work;
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool mixed = job.l(JC::MIXED);
    // Cleared first so that an earlier reach's result does not linger. Any reach in the loop can
    // set it again, not just the one finally chosen.
    JN::set_flag(J, JN::STEP_ACROSS, false);
    // Starting from zero means that only a positive force can be chosen.
    Real best = 0;
    const int n = sub ? std::min(J.n_ds, 5) : std::min(J.n_us, 5);
    for (int k = 1; k <= n; ++k) {
        const int r = sub ? J.ds_reach(k) : J.us_reach(k);
        // Slots without a valid reach number are skipped.
        if (r < 1 || r > reaches.size()) continue;
        // A downstream reach meets the junction at its first node, an upstream reach at its last.
        const int node = sub ? reaches(r).first_node : reaches(r).last_node;
        Real z = UNSET, m = 0;
        if (sub) {
            z = regime_value(regime, node, WSP::SUB_WS);
            m = regime_value(regime, node, WSP::SUB_SF);
        } else {
            z = regime_value(regime, node, WSP::CONTROL_WS);
            // Critical depth counts with its subcritical force and supercritical control with its
            // supercritical force. Where subcritical flow controls without being critical, m stays
            // 0 and a mixed run cannot choose that reach.
            if (regime_is(regime, node, WSP::SUB_WAS_CRIT)) {
                m = regime_value(regime, node, WSP::SUB_SF);
                JN::set_flag(J, JN::STEP_ACROSS, true);
            } else if (!regime_is(regime, node, WSP::SUB_CONTROLS)) {
                m = regime_value(regime, node, WSP::SUPER_SF);
                JN::set_flag(J, JN::STEP_ACROSS, true);
            }
        }
        // Outside a mixed run the force is worked out from the water surface and replaces whatever
        // the records gave.
        if (!mixed && below_unset(z)) {
            load_with_stored_encroachment(job, node, xs, w);
            HYDPAR(z, w.node.flow, xs, w.comp, res);
            m = res.SPEC_FORCE(1);
        }
        // The below_unset test keeps the large UNSET marker from winning as the greatest force.
        if (m > best && below_unset(m)) {
            best = m;
            section = node;
            slot = k;
            ws = z;
        }
    }
}

void J_BCKWTR(int from_node, Real from_ws, int to_node, JobControl& job, JunctionRecord& J,
              int chosen_slot, int own_slot, PassState& pass, XS_WORK& xs, XS_RESULT& res,
              RegimeRecords& regime, bool no_output, MSG_FLAGS& flags) {
    NodeWork& w = MOD_NETWORK::store().work;
    const bool sub = job.l(JC::SUBCRITICAL);
    U_OP(w.loc);
    U_XS_C(w.comp);
    load_with_stored_encroachment(job, from_node, xs, w);
    // The known elevation is turned into a full state first, since the step starts from the energy
    // in pass.prev.
    HYDPAR(from_ws, w.node.flow, xs, w.comp, res);
    pass.prev = res.S;
    // Copied because the target section's computations overwrite res.S, while step_from needs this
    // state after the step.
    const XS_HYD_STATE from = res.S;
    // Kept only for a real step at a confluence; a first-guess call with no_output leaves the
    // stored energy alone.
    if (sub && bool(J.several_us) && !no_output) JN::eg_downstream(J) = res.S.EG;

    load_with_stored_encroachment(job, to_node, xs, w);
    U_SS_O(w.ss);
    // Critical depth is found before the step when it is asked for, or when the section has two or
    // more candidates for it.
    if (w.crit_opt.ALWAYS || xs.CRIT_CANDIDATES >= 2)
        CRITWS(job, w.node.flow, w.crit_opt, xs, w.crit, res, flags);
    // The step across the junction: the link lengths of the two reaches' end sections.
    const Real length = sub ? JN::link_us(J, own_slot) + JN::link_ds(J, chosen_slot)
                            : JN::link_ds(J, own_slot) + JN::link_us(J, chosen_slot);
    // Has to follow the load of to_node, which fills w.node. The junction has one length, so links
    // of 30 and 50 put 80 in all three places.
    for (int i = 1; i <= 3; ++i) w.node.reach_len(i) = length;
    STDSTP(job, w.node, w.step, xs, w.comp, pass.prev, w.crit_opt, w.ss, res, w.cur, w.crit,
           w.result, w.multi, regime, flags);
    WSCHECK(job, sub, w.crit_opt, xs, w.comp, w.step, w.ss, w.result, pass.prev, w.cur, w.crit, res,
            flags);
    // Warning 10 is dropped before anything is written, even if the step raised it.
    flags.warning(10) = FLAG_OFF;
    // J_MOM calls with no_output to get a first guess, so that trial step must not write results
    // or update the profile records below.
    if (!no_output) {
        const int section = w.node.xs_slot;
        MIX_PROF(section, w.result.FINAL, job, res, w.crit, regime);
        if (job.l(JC::MIXED) && !sub) MIX_CHCK(job, section, res, regime);
        // At a split the losses belong to the step from the one chosen downstream section, so they
        // are blanked before output.
        if (sub && bool(J.several_ds)) {
            w.ss.len_weighted = UNSET;
            w.ss.friction_slope = UNSET;
            w.ss.friction_loss = UNSET;
            w.ss.total_loss = UNSET;
        }
        // The step came across the junction from `from_node`: its values and, in a
        // supercritical pass, the records it updates are that section's.
        step_from(from);
        // Points the output at the section the step came from, which need not be the one computed
        // just before.
        w.node.prev_result_offset = MOD_DATA.NODE(from_node).result_offset;
        OUTPUT(w.loc, job, w.node, xs, res, w.ss, w.crit, regime, w.result, w.multi, flags);
        MIX_PROF(section, w.result.FINAL, job, res, w.crit, regime);
    }
    // The reach goes on from the section just computed.
    TRANDS(pass.prev, w.cur);
    // Copied after pass.prev has received the new section, so both previous states now hold it and
    // the state at from_node is gone.
    TRANDS(pass.prev2, pass.prev);
}

// ---------------------------------------------------------------------------------------------
// Momentum method

namespace {

using MOD_JUNCTION::Side;

// One momentum solution at a junction.
struct Momentum {
    bool sub = true;
    bool confluence = true; // several upstream reaches; otherwise a split
    bool known_one = true;  // the single section is known and the side sections are sought
    int n = 0;
    // Counted from 1 to n, in the same order as the junction's reach slots.
    Fix1<Side, 5> side{};
    int single_node = 0;
    Real z0 = 0, q0 = 0;
    // The bottom elevation and the first guess; bracketing trials are multiples of the depth
    // between them.
    Real zmin = 0, z_guess = 0;
    // Bracket of the sought elevation (all sought sections share one trial elevation).
    Real upper = UNSET, lower = -UNSET;
    // Balance errors at the two bracket ends, used by the false position step.
    Real e_upper = 0, e_lower = 0;
    // The trial with the smallest error so far. It is the answer on convergence and also when the
    // trials run out.
    Real best_e = UNSET, best_z = UNSET;
    bool converged = false;
    // Values of the last sum.
    Real S = 0, M0 = 0, sum_w = 0;
    // Set when a side section has a lower energy than the single section.
    bool inversion = false;
    Real tol_ws = 0, tol_m = 0;
};

// The ends start at plus and minus UNSET, so an end counts as found once it is away from its
// marker.
bool has_both(const Momentum& m) {
    return below_unset(m.upper) && m.lower > -UNSET_LIMIT;
}

// Section values at a trial water surface.
struct SectionValues {
    // A is flow area, K conveyance, M specific force and EG energy; zref is the water surface less
    // the mean depth.
    Real A = 0, K = 0, M = 0, zref = 0, EG = 0;
};
SectionValues section_at(XS_WORK& xs, Real z, Real q, XS_COMP& comp, XS_RESULT& res, int divide) {
    HYDPAR(z, q, xs, comp, res);
    SectionValues v;
    // Falls back on the total area when the first area is unset.
    v.A = below_unset(res.S.A(1)) ? res.S.A(1) : res.A_TOTAL(1);
    v.K = res.S.K(1);
    v.M = res.SPEC_FORCE(1);
    const Real t = res.TW_EFF(1);
    // Area over top width is the mean depth: z = 105, A = 200 and a width of 50 give 101. A zero
    // or unset width gives z itself, which avoids the division.
    v.zref = t > 0 && below_unset(t) && below_unset(v.A) ? z - v.A / t : z;
    v.EG = res.S.EG;
    // Only area and conveyance are divided; M and zref have already been taken from the whole
    // section.
    if (divide > 1) {
        v.A /= Real(divide);
        v.K /= Real(divide);
    }
    return v;
}

// J_M_SF with J_M_WF and J_M_WF2: the momentum sum of the side sections at their trial water
// surfaces against the single section's momentum; returns the balance error S / M0 - 1.
Real momentum_sum(Momentum& m, JunctionRecord& J, JobControl& /*job*/) {
    // Works on the stored sections, so the set-up in J_MOM must have loaded them and filled the
    // flows, angles and lengths.
    MOD_JUNCTION::Store& st = MOD_JUNCTION::store();
    XS_COMP comp;
    U_XS_C(comp);
    // Evaluated again on every call, because in half of the cases z0 is the trial being varied.
    const SectionValues v0 = section_at(st.xs0, m.z0, m.q0, comp, st.res, 1);
    m.M0 = v0.M;
    m.S = 0;
    m.sum_w = 0;
    m.inversion = false;
    const bool friction = JN::friction_term(J);
    const bool weight = JN::weight_term(J);
    for (int k = 1; k <= m.n; ++k) {
        Side& s = m.side(k);
        const SectionValues v = section_at(st.xs(k), s.z, s.q, comp, st.res, m.n);
        Real sf = 0;
        I4 used = 0;
        FSLOPE(m.sub, JN::friction_method(J), m.q0, s.q, v0.K, v.K, sf, used);
        // The side area turned into the single section's direction, plus that section's area in
        // proportion to flow. A side area of 100 at 60 degrees gives 50, and 300 with 200 of 500
        // in flow gives 120, so abar is 170.
        const Real abar = v.A * std::cos(s.angle) + v0.A * (m.q0 > 0 ? s.q / m.q0 : Real(0));
        // The half turns the sum of two areas into their mean. With a slope of 0.001, a length of
        // 100 and abar 170, the term is 8.5.
        const Real f = Real(0.5) * sf * s.length * abar;
        // Half of abar times the fall of the mean bed from the upstream section to the downstream
        // one, hence the swapped order at a split.
        const Real wt = Real(0.5) * abar * (m.confluence ? v.zref - v0.zref : v0.zref - v.zref);
        m.S += v.M * std::cos(s.angle);
        if (weight) m.S += wt;
        // Friction takes momentum from the flow, so it is subtracted from the upstream sides of a
        // confluence and added to the downstream sides of a split.
        if (friction) m.S += m.confluence ? -f : f;
        // Absolute values are summed so that terms of opposite sign cannot hide each other in the
        // share tests of J_MOM.
        m.sum_w += std::abs(wt);
        if (v.EG < v0.EG) m.inversion = true;
    }
    // With S = 1050 and M0 = 1000 the error is 0.05. A zero M0 returns UNSET, which can neither
    // converge nor become the best trial.
    return m.M0 != 0 ? m.S / m.M0 - 1 : UNSET;
}

// The trial of the sought sections.
void set_trial(Momentum& m, Real z) {
    if (m.known_one)
        for (int k = 1; k <= m.n; ++k) m.side(k).z = z;
    else
        m.z0 = z;
}
// Side 1 stands for all sides, since set_trial gives them one common elevation.
Real trial(const Momentum& m) {
    return m.known_one ? m.side(1).z : m.z0;
}

// J_M_CHK: convergence, best trial and bracket update for the error e at the current trial.
void check(Momentum& m, Real e, JunctionRecord& J) {
    // Relies on S and M0 from the last momentum_sum, so that call must have been made at the
    // current trial.
    const Real z = trial(m);
    if (std::abs(e) < m.best_e) {
        m.best_e = std::abs(e);
        m.best_z = z;
    }
    // Ends on a small error, or on a bracket so narrow that further trials would not matter.
    if (std::abs(e) < m.tol_m || (has_both(m) && m.upper - m.lower < m.tol_ws)) {
        m.converged = true;
        // The best trial is put back, which may be an earlier one than the current.
        set_trial(m, m.best_z);
        (void)J;
        return;
    }
    // One test serves both passes because specific force rises with the water surface above
    // critical depth and falls with it below. At a confluence in a subcritical pass, S = 1050
    // against M0 = 1000 means the side elevation is too high.
    const bool high = m.confluence ? m.S > m.M0 : m.S < m.M0;
    if (high) {
        // An end moves only inward, so a trial outside the bracket cannot widen it.
        if (z < m.upper) {
            m.upper = z;
            m.e_upper = e;
        }
    } else if (z > m.lower) {
        m.lower = z;
        m.e_lower = e;
    }
}

// J_M_MAX: a trial outside the bracket is brought inside it.
Real clamp_trial(const Momentum& m, Real z) {
    // With a bracket of 100 to 104, a trial of 105 becomes 103 and one of 99 becomes 101. Before
    // both ends are known the trial passes unchanged.
    if (!has_both(m)) return z;
    if (z >= m.upper) return m.lower + Real(0.75) * (m.upper - m.lower);
    if (z <= m.lower) return m.lower + Real(0.25) * (m.upper - m.lower);
    return z;
}

// Critical depth of a work section.
Real critical_of(JobControl& job, XS_WORK& xs, Real q, MSG_FLAGS& flags) {
    MOD_JUNCTION::Store& st = MOD_JUNCTION::store();
    NodeWork& w = MOD_NETWORK::store().work;
    // The result goes into a local record, so w.crit keeps its values; the critical options are
    // those of the section loaded last.
    CritResult crit;
    U_CRIT_O(crit);
    CRITWS(job, q, w.crit_opt, xs, crit, st.res, flags);
    return crit.WS;
}

} // namespace

void J_MOM(JobControl& job, JunctionRecord& J, int reach, Vec1<ReachRecord>& reaches, int own_slot,
           int end_node, PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
           Real& answer, MSG_FLAGS& flags) {
    debug_enter(job, 3, "J_MOM", "SOLVE JUNCTION USING MOMENTUM");
    (void)reach;
    (void)reaches;
    MOD_JUNCTION::Store& st = MOD_JUNCTION::store();
    NodeWork& w = MOD_NETWORK::store().work;
    // Solves for all sought sections at once, then finishes the calling reach's own end section.
    // Other reaches of the junction find the stored answer and do only the second part.
    const bool sub = job.l(JC::SUBCRITICAL);
    const bool mixed = job.l(JC::MIXED);
    const bool confluence = bool(J.several_us);
    // The sought side's value slots: upstream ends in a subcritical pass, downstream ends in
    // a supercritical one.
    auto slot_value = [&](int slot) -> Real& {
        return sub ? JN::value_us(J, slot) : JN::value_ds(J, slot);
    };

    Momentum m;
    m.sub = sub;
    m.confluence = confluence;
    // The single section is known when it lies on the side the pass comes from: below a confluence
    // in a subcritical pass, above a split in a supercritical one.
    m.known_one = sub ? confluence : bool(J.several_ds);
    m.n = confluence ? std::min(J.n_us, 5) : std::min(J.n_ds, 5);
    // A junction tolerance that is zero or negative is replaced by the step's own or by the
    // default.
    m.tol_ws = JN::ws_tolerance(J) > 0 ? JN::ws_tolerance(J) : w.step.WS_TOL;
    m.tol_m =
        JN::momentum_tolerance(J) > 0 ? JN::momentum_tolerance(J) : DEFAULT_MOMENTUM_TOLERANCE;
    const Real link_single = confluence ? JN::link_ds(J, 1) : JN::link_us(J, 1);
    for (int k = 1; k <= m.n; ++k)
        m.side(k).length = link_single + (confluence ? JN::link_us(J, k) : JN::link_ds(J, k));

    answer = UNSET;
    bool store_answers = true;
    if (!JN::flag(J, JN::ANSWER_STORED)) {
        // Kept so that a second solution without weight terms can start with the warnings as they
        // were before the first.
        const MSG_FLAGS flags_copy = flags;
        const bool weight_copy = JN::weight_term(J);
        bool setup_inversion = false;
        bool retried = false;
        // Runs at most twice: retried lets the weight terms be dropped only once.
        while (true) {
            // --- J_M_BEG: set-up.
            m.upper = UNSET;
            m.lower = -UNSET;
            m.best_e = UNSET;
            m.best_z = UNSET;
            m.converged = false;
            m.single_node = confluence ? J.ds_start_node(1) : J.us_end_node(1);
            load_with_encroachment(job, m.single_node, st.xs0, res, pass, regime, w, flags);
            // The flow and the regime record have to be taken now, before loading the sides
            // replaces w.node.
            m.q0 = w.node.flow;
            const bool known_one = m.known_one;
            WsProfRecord* single_regime = regime_of(regime, w.node.xs_slot);
            if (known_one) {
                m.z0 = sub ? JN::value_ds(J, 1) : JN::value_us(J, 1);
            } else if (single_regime) {
                set_regime_flag(*single_regime, WSP::SUB_CONTROLS, true);
                if (sub) {
                    // Clears older supercritical values, so that the section being solved for does
                    // not keep them from before.
                    single_regime->r(WSP::SUPER_WS) = UNSET;
                    single_regime->r(WSP::SUPER_SF) = UNSET;
                }
            }
            for (int k = 1; k <= m.n; ++k) {
                Side& s = m.side(k);
                s.upper = UNSET;
                s.lower = -UNSET;
                s.node = confluence ? J.us_end_node(k) : J.ds_start_node(k);
                load_with_encroachment(job, s.node, st.xs(k), res, pass, regime, w, flags);
                s.angle = JN::angle(J, k) * DEGREES_TO_RADIANS;
                s.q = w.node.flow;
                // On a sought side this is only a placeholder until set_trial gives the common
                // elevation.
                s.z = confluence ? JN::value_us(J, k) : JN::value_ds(J, k);
            }
            if (known_one && sub && confluence) {
                XS_COMP comp;
                U_XS_C(comp);
                HYDPAR(m.z0, m.q0, st.xs0, comp, st.res);
                // Kept for the energy check on each upstream reach's end section further down.
                JN::eg_downstream(J) = st.res.S.EG;
            }
            bool answer_known = false; // taken from the regime records (mixed runs)
            bool not_needed = false;
            if (mixed && !sub) {
                // J_M_B_MX: the side section of largest momentum decides.
                Real best = -UNSET;
                int chosen = 0;
                bool any_sub = false;
                for (int k = 1; k <= m.n; ++k) {
                    const int node = m.side(k).node;
                    const bool sc = regime_is(regime, node, WSP::SUB_CONTROLS);
                    any_sub = any_sub || sc;
                    // Each side is compared by the force of the regime that controls it.
                    const Real mk = regime_value(regime, node, sc ? WSP::SUB_SF : WSP::SUPER_SF);
                    if (mk > best) {
                        best = mk;
                        chosen = k;
                    }
                }
                if (any_sub && chosen > 0) {
                    if (regime_is(regime, m.side(chosen).node, WSP::SUB_CONTROLS)) {
                        answer_known = true;
                        not_needed = true;
                    } else {
                        // A supercritical side has the largest force, so the sides under
                        // subcritical control enter at critical depth instead.
                        for (int k = 1; k <= m.n; ++k)
                            if (regime_is(regime, m.side(k).node, WSP::SUB_CONTROLS))
                                m.side(k).z = critical_of(job, st.xs(k), m.side(k).q, flags);
                    }
                }
            }
            bool start_satisfied = false;
            if (!answer_known) {
                if (known_one) {
                    // The sides share one trial, so it starts at the highest critical elevation:
                    // 98.2 and 99.1 give 99.1.
                    Real zc = -UNSET;
                    for (int k = 1; k <= m.n; ++k)
                        zc = std::max(zc, critical_of(job, st.xs(k), m.side(k).q, flags));
                    set_trial(m, zc);
                } else {
                    m.z0 = critical_of(job, st.xs0, m.q0, flags);
                }
                const Real e = momentum_sum(m, J, job);
                // Saved now because every later momentum sum overwrites the flag.
                setup_inversion = m.inversion;
                // Specific force is least at critical depth. If the sought side already needs 1200
                // there against 1000 on the known side, no other depth can bring it down, so the
                // energy method takes over.
                if ((known_one && m.M0 <= m.S) || (!known_one && m.M0 >= m.S)) {
                    flags.warning(56) = FLAG_ON;
                    JN::set_flag(J, JN::MOMENTUM_FAILED, true);
                    debug_exit(job, 3, "J_MOM");
                    return;
                }
                // Unless it converges at once, critical depth becomes the lower bracket end in a
                // subcritical pass and the upper end in a supercritical one.
                check(m, e, J);
                if (m.converged) {
                    start_satisfied = true;
                    // The answers are critical depths.
                    for (int k = 1; k <= m.n && known_one; ++k) {
                        WsProfRecord* r = regime_of(regime, section_of(m.side(k).node));
                        if (!r) continue;
                        if (sub) {
                            r->r(WSP::SUB_WS) = m.side(k).z;
                            r->r(WSP::CONTROL_WS) = m.side(k).z;
                            set_regime_flag(*r, WSP::SUB_WAS_CRIT, true);
                        } else {
                            r->r(WSP::SUPER_WS) = m.side(k).z;
                            set_regime_flag(*r, WSP::SUPER_WAS_CRIT, true);
                        }
                    }
                }
            }

            if (!answer_known) {
                if (profile_names_are_dates(job) || not_needed || start_satisfied) {
                    // No slot is filled, so the answer stays UNSET here and is taken from the end
                    // section's regime record below.
                    store_answers = false;
                    break;
                }
                // --- J_M_1: the first guess by a standard step across the junction.
                const int saved_level = job.i(JC::LOG_LEVEL);
                // The helper step logs at one level lower; the level is put back right after it.
                job.i(JC::LOG_LEVEL) = saved_level - 1;
                // When the single section is sought, the guess steps from the side with the
                // largest flow; the first of equals is kept.
                int largest = 1;
                for (int k = 2; k <= m.n; ++k)
                    if (m.side(k).q > m.side(largest).q) largest = k;
                int to_node = 0;
                if (known_one) {
                    to_node = end_node;
                    J_BCKWTR(m.single_node, m.z0, to_node, job, J, 1, own_slot, pass, xs, res,
                             regime, true, flags);
                } else {
                    to_node = m.single_node;
                    const Real from =
                        confluence ? JN::value_us(J, largest) : JN::value_ds(J, largest);
                    J_BCKWTR(m.side(largest).node, from, to_node, job, J, largest, 1, pass, xs, res,
                             regime, true, flags);
                }
                job.i(JC::LOG_LEVEL) = saved_level;
                // J_BCKWTR leaves its answer in pass.prev and the target section in xs, so both
                // lines must follow it directly.
                m.z_guess = pass.prev.WSEL;
                m.zmin = min_elev(xs);

                // --- J_M_2: bracketing.
                const bool upper_at_start = below_unset(m.upper);
                // The first trial lies just on the open side of the guess. With a bottom of 90 and
                // a guess of 100 it is 99.95 when the upper end is known, otherwise 100.5.
                Real z =
                    m.zmin + (upper_at_start ? Real(0.995) : Real(1.05)) * (m.z_guess - m.zmin);
                // A trial under a known lower end would tell nothing new.
                if (m.lower > -UNSET_LIMIT) z = std::max(z, m.lower);
                set_trial(m, z);
                check(m, momentum_sum(m, J, job), J);
                Real factor = 1;
                int moves = 0;
                while (!m.converged && !has_both(m)) {
                    // Eight moves without a second bracket end stop the program.
                    if (moves == JUNCTION_BRACKET_MOVES)
                        mwr_fatal({"Program aborted in subroutine J_M_2"});
                    ++moves;
                    // The factors multiply up, so the moves grow: 1.1, 1.32, 1.716 upward, or 0.9,
                    // 0.72, 0.504 downward. From a bottom of 90 and a guess of 100, the upward
                    // trials are 101, 103.2 and 107.16.
                    factor *= upper_at_start ? Real(1) - Real(0.1) * Real(moves)
                                             : Real(1) + Real(0.1) * Real(moves);
                    z = m.zmin + factor * (m.z_guess - m.zmin);
                    set_trial(m, z);
                    check(m, momentum_sum(m, J, job), J);
                }

                // --- J_M_3: iteration.
                int trials = 0;
                Real e = 0;
                while (!m.converged) {
                    // Running out of trials is not fatal: the best trial is used and warning 33 is
                    // raised.
                    if (trials == JUNCTION_TRIALS) {
                        flags.warning(33) = FLAG_ON;
                        set_trial(m, m.best_z);
                        break;
                    }
                    ++trials;
                    // The last bracketing trial is itself a bracket end, so the first pass moves
                    // it a quarter of the width inside.
                    z = clamp_trial(m, trial(m));
                    set_trial(m, z);
                    e = momentum_sum(m, J, job);
                    check(m, e, J);
                    if (debug_at(job, 4)) {
                        debug_line(job, 4, "WS-TRY   SF_M   SF-CALC   SF-RATIO");
                        debug_line(job, 4, rt::format("(F9.2,2F9.0,F9.4)", z, m.M0, m.S, e));
                    }
                    if (m.converged) break;
                    // False position is used for the first 20 trials while the error is moderate,
                    // then halving, which is slower but sure to narrow the bracket. Ends of 104
                    // and 100 with errors 0.03 and -0.01 give 101. Unequal errors are required to
                    // avoid dividing by zero.
                    if (trials <= JUNCTION_FALSE_POSITION_TRIALS && std::abs(e) <= Real(0.5) &&
                        m.e_upper != m.e_lower)
                        z = m.upper - (m.upper - m.lower) * m.e_upper / (m.e_upper - m.e_lower);
                    else
                        z = (m.lower + m.upper) / 2;
                    set_trial(m, z);
                }
            }

            // Weight terms that dominate the sum make the balance unreliable: solve again
            // without them.
            if (!retried && JN::weight_term(J) &&
                ((confluence && sub && setup_inversion) ||
                 m.sum_w > WEIGHT_SHARE_RESOLVE * std::abs(m.S))) {
                // With S = 1000, weight terms of 250 pass the 0.2 share and bring a new solution,
                // while 150 only raises the warning below. Restoring the flags removes the
                // warnings of the abandoned solution.
                retried = true;
                JN::set_weight_term(J, false);
                flags = flags_copy;
                flags.warning(75) = FLAG_ON;
                continue;
            }
            if (JN::weight_term(J) && m.sum_w > WEIGHT_SHARE_WARN * std::abs(m.S))
                flags.warning(74) = FLAG_ON;
            break;
        }
        // The weight option belongs to the junction, so the setting from before the solution is
        // put back.
        JN::set_weight_term(J, weight_copy);
        if (store_answers) {
            // --- J_M_DONE.
            if (m.known_one) {
                for (int k = 1; k <= m.n; ++k) slot_value(k) = m.side(k).z;
            } else {
                slot_value(1) = m.z0;
            }
            // From now on the junction's other reaches skip the solution and read their slots.
            JN::set_flag(J, JN::ANSWER_STORED, true);
        }
    }
    // Each sought side reach has its own slot; a sought single section uses slot 1.
    if (JN::flag(J, JN::ANSWER_STORED)) answer = slot_value(m.known_one ? own_slot : 1);

    // --- Final state of the reach's end section.
    load_with_encroachment(job, end_node, xs, res, pass, regime, w, flags);
    MWR_STND(w.node.river.view(), w.node.reach_name.view(), w.node.station.view(), end_node,
             w.node.type, w.node.node_name.view());
    // Order of precedence: a known value of type 3 overrides the stored answer, and the regime
    // record serves only when there is none.
    if (is_unset(answer)) answer = regime_value(regime, end_node, WSP::SUB_WS);
    if (w.step.KNOWN_TYPE == 3) answer = w.step.KNOWN_VALUE;
    if (w.crit_opt.ALWAYS) CRITWS(job, w.node.flow, w.crit_opt, xs, w.crit, res, flags);
    U_SS_O(w.ss);
    HYDPAR(answer, w.node.flow, xs, w.comp, res);
    if (sub && confluence && JN::eg_downstream(J) > res.S.EG) {
        // The reach cannot start below the energy of the section downstream of the junction.
        XS_HYD_STATE reference = res.S;
        // Finds the water surface that has the downstream energy. If that energy is 101.3 and the
        // answer gives only 101.1, the section is raised to match 101.3.
        WSAFIB(job, sub, w.node.flow, JN::eg_downstream(J), xs, reference, w.crit_opt, false, 0,
               w.multi, res, w.cur, w.crit, flags);
        flags.warning(48) = FLAG_ON;
    }
    pass.prev = res.S;
    pass.prev2 = res.S;
    w.cur = res.S;
    // The slot is held within the sides in use, so the length is that of a side set above even for
    // a single sought section.
    const Real length = m.side(std::clamp(own_slot, 1, std::max(m.n, 1))).length;
    for (int i = 1; i <= 3; ++i) {
        w.node.reach_len(i) = length;
        w.ss.len(i) = length;
    }
    w.ss.len_weighted = length;
    // No standard step produced this section, so its result is filled by hand and has no residual.
    w.result.WSEL = res.S.WSEL;
    w.result.RESIDUAL = UNSET;
    w.result.FINAL = res.S.WSEL;
    if (mixed && !sub) MIX_CHCK(job, w.node.xs_slot, res, regime);
    // The end section's step: from the junction's single known section, as written, when the
    // balance has one; a balance against several known sections starts from none of them.
    const int single = confluence ? J.ds_start_node(1) : J.us_end_node(1);
    if (m.known_one && single >= 1 && single <= MOD_DATA.NODE.size()) {
        w.node.prev_result_offset = MOD_DATA.NODE(single).result_offset;
        w.loc.sw(OB::REREAD) = true;
    } else {
        w.loc.sw(OB::NO_PREV_UPDATE) = true;
    }
    OUTPUT(w.loc, job, w.node, xs, res, w.ss, w.crit, regime, w.result, w.multi, flags);
    // The switches sit in the shared output record and must be cleared, or they would also apply
    // to the next section written.
    w.loc.sw(OB::REREAD) = false;
    w.loc.sw(OB::NO_PREV_UPDATE) = false;
    MIX_PROF(w.node.xs_slot, res.S.WSEL, job, res, w.crit, regime);
    debug_exit(job, 3, "J_MOM");
}
