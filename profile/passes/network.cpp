/*
 * Computes one steady water-surface profile by repeated passes over the reaches, until no step
 * asks for another pass. In a pass, NETWORK takes the reaches in flow-regime order; for each,
 * NET_STRT finds the state at the start node, BCKWTR steps node by node to the other end, and
 * BOUNDARY receives what was reached there. The previous section's state travels in the shared
 * PassState, and the answers of both regimes meet in the regime records, whose first record also
 * holds network-wide flags. After a pass come the ice, mixed-regime and flow-exchange stages,
 * which may clear pass.stop to force another.
 */
#include "profile/passes/network.hpp"

#include "profile/passes/external_boundary.hpp"
#include "profile/passes/junctions.hpp"
#include "profile/passes/split_flow.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "results/output_path.hpp"
#include "results/reach_volumes.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/table_search.hpp"
#include "structures/internal_boundary.hpp"
#include "xsection/critical_depth.hpp"
#include "xsection/hydraulic_properties.hpp"
#include "xsection/ice_jam_pass.hpp"

#include <string>

namespace {

// Results file unit of a steady run.
constexpr int RESULTS_UNIT = 8;

// Work records of the ice pass (large: kept for the run).
struct IceWork {
    XS_WORK xs2{};
    XS_RESULT res2{};
};
rt::LazyModuleStore<IceWork> ice_work;

// The profile name is looked up only when the current profile number lies inside the name table;
// otherwise a blank name is sent. NETWORK passes complete as true once, after its pass loop has
// ended.
void send_status(const JobControl& job, bool complete) {
    const int cur = job.i(JC::CURRENT_PROFILE);
    const Text<16> name =
        cur >= 1 && cur <= MOD_PROFILE.name.size() ? MOD_PROFILE.name(cur) : Text<16>();
    MWR_SET(job.i(JC::PROFILES), cur, job.i(JC::NODES), MOD_DATA.sim_weight, job.title12.view(),
            name.view(), job.l(JC::SUBCRITICAL), job.l(JC::MIXED), false, false, complete);
}

// Records of the nodes the pass takes next, asked of the processor while this node is
// computed: a profile goes node after node through stores far larger than the caches, and each
// node's first look would otherwise wait for memory. The node record comes two nodes ahead
// (the section build of the next node reads its neighbours' node records), the profile record
// of the next node's section one ahead, its slot read from the node record fetched before.
void fetch_ahead(int node, int step) {
    const ModData& m = MOD_DATA;
    // Asks for the record in strides of 64 bytes, so a record of 200 bytes takes four requests, at
    // offsets 0, 64, 128 and 192. A prefetch is a hint to the processor and changes no program
    // state.
    auto fetch = [](const auto& record) {
        const char* p = reinterpret_cast<const char*>(&record);
        for (std::size_t at = 0; at < sizeof record; at += 64) __builtin_prefetch(p + at);
    };
    // With step -1 at node 10, after is node 8 and next is node 9; with step 1 they are 12 and 11.
    // Near a table end they can fall outside it, hence the bounds tests before a record is
    // referenced.
    const int after = node + 2 * step, next = node + step;
    if (after >= m.NODE.lbound() && after <= m.NODE.ubound()) fetch(m.NODE(after));
    if (next < m.NODE.lbound() || next > m.NODE.ubound()) return;
    // Reading the slot here is cheap because this node was the "after" node one step earlier. The
    // slot is checked as well, since a node without a section record may hold a number outside the
    // table.
    const int slot = m.NODE(next).xs_slot;
    if (slot >= m.XS_PROF_WS.lbound() && slot <= m.XS_PROF_WS.ubound()) fetch(m.XS_PROF_WS(slot));
}

// Restores the job's debug level and applies the node's own log code.
void node_log_level(JobControl& job, const NodeRecord& node) {
    // The reset comes first so that a level set by one node's own code does not carry on to the
    // following nodes.
    job.i(JC::LOG_LEVEL) = job.i(JC::LOG_LEVEL_READ);
    if (node.header_int > 0) LOG_SET(node.header_int, job);
}

} // namespace

// Walks node forward until a section is found where supercritical flow is possible, and leaves in
// one of three states. With done set, node has reached end and nothing was found. Without done,
// node is either one past the section found, whose state is then in pass.prev, or still on that
// section, when it must not serve as a restart point. In the last two cases SUPER_CARRIED is set,
// so BCKWTR goes on stepping normally.
void MIX_NEXT(JobControl& job, int& node, int end, int step, bool& done, PassState& pass,
              XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags) {
    debug_enter(job, 5, "MIX_NEXT",
                "SEARCH FOR NEXT CROSS SECTION THAT MAY HAVE SUPERCRITICAL FLOW");
    NodeWork& w = MOD_NETWORK::store().work;
    done = false;
    auto end_of_reach = [&] {
        done = true;
        debug_line(job, 2, "Downstream cross sections have subcritical flow");
        debug_line(job, 2, "There will not be any supercritical flow in the rest of this reach.");
    };
    while (true) {
        // The end node is not examined as a restart point: a restart needs at least one further
        // node to step to.
        if (node == end) {
            end_of_reach();
            break;
        }
        MD_XS_SS(node, w.node, xs, w.step, w.crit_opt, w.crit);
        const WsProfRecord* r = regime_of(regime, w.node.xs_slot);
        // A section is a candidate if it has a regime record, is not flagged SKIP, and its
        // subcritical answer either does not control or was itself critical depth. Nodes of other
        // types are stepped over, since they hold no answer to restart from.
        const bool pass_over =
            w.node.type != NT::CROSS_SECTION || !r || regime_flag(*r, WSP::SKIP) ||
            (regime_flag(*r, WSP::SUB_CONTROLS) && !regime_flag(*r, WSP::SUB_WAS_CRIT));
        if (pass_over) {
            node += step;
            if (node == end) {
                end_of_reach();
                break;
            }
            continue;
        }
        // The flag sits in the first regime record and speaks for the pass as a whole, not for
        // section 1. BCKWTR tests it before each node and calls MIX_NEXT again once it has been
        // cleared.
        set_regime_flag(regime(1), WSP::SUPER_CARRIED, true);
        // When this test fails, node stays where it is and pass.prev is left alone, so BCKWTR
        // computes the section found instead of starting from it.
        if (w.step.KNOWN_TYPE != 3 && !xs.NO_RESTART) {
            // The supercritical pass restarts here: from critical depth where the subcritical
            // answer controls (it was critical depth), from the controlling answer otherwise.
            if (regime_flag(*r, WSP::SUB_CONTROLS))
                CRITWS(job, w.node.flow, w.crit_opt, xs, w.crit, res, flags);
            else
                HYDPAR(r->r(WSP::CONTROL_WS), w.node.flow, xs, w.comp, res);
            // Both earlier states are set to the restart section, so nothing from before the
            // skipped stretch of the reach is left in the pass state.
            pass.prev = res.S;
            pass.prev2 = res.S;
            if (debug_at(job, 2)) {
                debug_line(job, 2, "Downstream check found a critical water surface at");
                debug_line(job, 2, " cross section" + w.node.station.str());
                debug_line(job, 2, "critical flow is possible at the");
                debug_line(job, 2, "next cross section.");
            }
            // The restart section already has its state, so the caller goes on with the node after
            // it. This cannot step past end, because node differed from end at the top of the
            // loop.
            node += step;
        }
        break;
    }
    debug_exit(job, 5, "MIX_NEXT");
}

// Reopens the reaches above a junction whose last section has a subcritical answer that controls
// and is not critical depth. Clearing both done flags makes NETWORK compute such a reach again in
// both directions, and clearing pass.stop makes sure there is a further pass to do it in.
void MIX_BND(Vec1<ReachRecord>& reaches, JunctionRecord& junction, PassState& pass,
             RegimeRecords& regime) {
    // At most five upstream reaches are read, whatever n_us says. Reach numbers, node numbers and
    // missing regime records are checked one by one, and an unusable entry is passed over without
    // stopping the others.
    for (int k = 1; k <= std::min(junction.n_us, 5); ++k) {
        const int r = junction.us_reach(k);
        if (r < 1 || r > reaches.size()) continue;
        const int node = reaches(r).last_node;
        if (node < 1 || node > MOD_DATA.NODE.size()) continue;
        const WsProfRecord* rec = regime_of(regime, MOD_DATA.NODE(node).xs_slot);
        if (!rec) continue;
        if (regime_flag(*rec, WSP::SUB_CONTROLS) && !regime_flag(*rec, WSP::SUB_WAS_CRIT)) {
            pass.stop = false;
            set_reach_flag(reaches(r), RF::DONE_SUB, false);
            set_reach_flag(reaches(r), RF::DONE_SUPER, false);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reach start, steps and end

void NET_STRT(int reach, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
              JobControl& job, PassState& pass, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              int& start, int& end, int& step, MSG_FLAGS& flags) {
    debug_enter(job, 3, "NET_STRT", "GET STARTING WSEL FOR THE GIVEN REACH");
    F_RESET(flags);
    ReachRecord& R = reaches(reach);
    // The regime fixes the end to start from, because subcritical flow is controlled from
    // downstream and supercritical flow from upstream. For a reach with nodes 5 to 9 a subcritical
    // pass gets start 9, end 5, step -1, and a supercritical pass gets start 5, end 9, step 1.
    const bool sub = job.l(JC::SUBCRITICAL);
    bool external = false, storage = false;
    int area = 0, junction = 0;
    if (sub) {
        start = R.last_node;
        end = R.first_node;
        step = -1;
        external = bool(R.ds_external);
        storage = bool(R.ds_is_storage);
        area = R.ds_storage;
        junction = R.ds_junction;
    } else {
        start = R.first_node;
        end = R.last_node;
        step = 1;
        external = bool(R.us_external);
        storage = bool(R.us_is_storage);
        area = R.us_storage;
        junction = R.us_junction;
    }
    EndBoundary boundary = end_boundary(R, !sub);
    // An external boundary and a storage area both go through EXTBOUND, the storage area after
    // being written as a known water surface. Any other end must be joined to a junction.
    if (external || storage) {
        if (storage) {
            // A storage area at the end is a known water surface: the area's for the profile.
            StoRecord sto;
            MD_STORE(area, sto);
            const int p = job.i(JC::CURRENT_PROFILE);
            // The larger of the two counts is used so that index p exists even if the current
            // profile number exceeds the number of profiles: with 3 profiles and p = 5 the arrays
            // grow to 5. Arrays that are long enough already keep their size.
            const int n = std::max<int>(job.i(JC::PROFILES), p);
            if (boundary.type.size() < n) boundary.type.resize(n, 0);
            if (boundary.known_ws.size() < n) boundary.known_ws.resize(n, 0);
            if (boundary.slope.size() < n) boundary.slope.resize(n, 0);
            boundary.type(p) = BC::KNOWN_WS;
            boundary.known_ws(p) = sto.R(STO_R_PROFILE_VALUE);
        }
        EXTBOUND(job, boundary, xs, res, pass, regime, start, flags);
    } else {
        // Without this stop, a junction number of 0 or one past the table would be used as an
        // index just below.
        if (junction < 1 || junction > junctions.size()) {
            mwr_fatal({"Reach " + std::to_string(reach) + " (" + std::string(R.river.trimmed()) +
                           " " + std::string(R.reach_name.trimmed()) +
                           ") has no boundary and no junction at its " +
                           (sub ? "downstream" : "upstream") + " end",
                       "PROGRAM ABORTED IN SUBROUTINE NET_STRT"});
        }
        J_NODE(reach, reaches, junctions(junction), job, pass, xs, res, regime, start, flags);
    }
    debug_exit(job, 3, "NET_STRT");
}

void BCKWTR(int node, int end, int step, JobControl& job, PassState& pass,
            Vec1<ReachRecord>& reaches, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
            MSG_FLAGS& flags) {
    // The state at node - step must already be in pass.prev, because the first step is computed
    // from it. NETWORK meets this by calling NET_STRT first and then advancing the start node by
    // one step.
    debug_enter(job, 3, "BCKWTR", "PERFORM STANDARD STEP CALCULATIONS FOR THE GIVEN REACH");
    NodeWork& w = MOD_NETWORK::store().work;
    U_OP(w.loc);
    U_XS_C(w.comp);
    // Holds unless the supercritical half of a mixed run ends without a supercritical answer to
    // hand on; the two places that leave the loop correct it.
    pass.value_valid = true;
    const bool mixed = job.l(JC::MIXED);
    // The section the pass comes from: its regime record tells whether its subcritical answer
    // was critical depth (node numbers and section numbers differ, so it is remembered here).
    int prev_section = 0;
    {
        // Undoes the advance made by the caller and so gives the reach's start node. If that
        // number is outside the node table, prev_section stays 0.
        const int from = node - step;
        if (from >= 1 && from <= MOD_DATA.NODE.size()) prev_section = MOD_DATA.NODE(from).xs_slot;
    }
    bool prev_sub_crit = false;

    for (int n = node;; n += step) {
        F_RESET(flags);
        const bool sub = job.l(JC::SUBCRITICAL);
        // True only in the supercritical half of a mixed run. A run that is supercritical
        // throughout has mixed false, so it steps through the reach without the search and
        // comparison stages below.
        const bool super_half = mixed && !sub;
        // A clear flag means that no supercritical state is being carried, so there is nothing to
        // step from. MIX_NEXT moves n on to where the computation can resume, which may be many
        // nodes ahead.
        if (super_half && !regime_flag(regime(1), WSP::SUPER_CARRIED)) {
            bool reach_done = false;
            MIX_NEXT(job, n, end, step, reach_done, pass, xs, res, regime, flags);
            if (reach_done) {
                // No section is left that could carry supercritical flow, so the values kept in
                // pass.prev are not an answer for the end of this reach.
                pass.value_valid = false;
                break;
            }
        }
        if (super_half) {
            const WsProfRecord* p = regime_of(regime, prev_section);
            prev_sub_crit = p && regime_flag(*p, WSP::SUB_WAS_CRIT);
        }

        fetch_ahead(n, step);
        MD_XS_SS(n, w.node, xs, w.step, w.crit_opt, w.crit);
        const int type = w.node.type;
        // These nodes get no water surface of their own in this walk. pass.prev stays as it is, so
        // the next section steps from the last one computed, but the end-of-reach test below still
        // applies to them.
        const bool passed_over =
            type == NT::LATERAL || type == NT::COUNTED || type == NT::STRUCTURE_13;
        if (!passed_over) {
            U_SS_O(w.ss);
            node_log_level(job, w.node);
            if (debug_at(job, 3)) debug_line(job, 3, "At river station " + w.node.station.str());
            res.S.Q(1) = w.node.flow;
            MWR_STND(w.node.river.view(), w.node.reach_name.view(), w.node.station.view(), n, type,
                     w.node.node_name.view());
            // This relies on the numeric order of the node types: whatever is numbered from
            // CULVERT upward goes to INTBOUND, except the types passed over above. A new node type
            // must be numbered with that in mind.
            if (type >= NT::CULVERT) {
                INTBOUND(n, job, w.node, reaches, pass, xs, res, regime, flags);
            } else {
                const int section = w.node.xs_slot;
                // Without active encroachment, critical depth is computed ahead of the step if it
                // is asked for at each section or if the section has two or more candidates. TABLE
                // is set in both branches because the same options go on to STDSTP and WSCHECK,
                // and a value left from the previous node would mislead them.
                if (!xs.ENCR_ACTIVE) {
                    w.crit_opt.TABLE = true;
                    if (w.crit_opt.ALWAYS || xs.CRIT_CANDIDATES >= 2)
                        CRITWS(job, w.node.flow, w.crit_opt, xs, w.crit, res, flags);
                } else {
                    w.crit_opt.TABLE = false;
                }
                // The order of the next calls matters. STDSTP computes the section from pass.prev,
                // WSCHECK then works on the same result, and MIX_PROF is given the FINAL value
                // that stands after both.
                STDSTP(job, w.node, w.step, xs, w.comp, pass.prev, w.crit_opt, w.ss, res, w.cur,
                       w.crit, w.result, w.multi, regime, flags);
                WSCHECK(job, sub, w.crit_opt, xs, w.comp, w.step, w.ss, w.result, pass.prev, w.cur,
                        w.crit, res, flags);
                MIX_PROF(section, w.result.FINAL, job, res, w.crit, regime);
                if (super_half) {
                    // The flags are read after MIX_CHCK so that they show its decision. Note 4
                    // marks a section where the subcritical answer does not control although the
                    // previous section's subcritical answer was critical depth. Note 3 marks one
                    // where the supercritical answer is no longer carried; if both apply, note 4
                    // is the one set.
                    MIX_CHCK(job, section, res, regime);
                    const WsProfRecord* r = regime_of(regime, section);
                    if (prev_sub_crit && r && !regime_flag(*r, WSP::SUB_CONTROLS))
                        flags.note(4) = FLAG_ON;
                    else if (!regime_flag(regime(1), WSP::SUPER_CARRIED))
                        flags.note(3) = FLAG_ON;
                }
                if (MOD_DATA.groundwater) BCKWTR_GW(n, w.ss, pass.prev, w.cur);
                if (job.i(JC::LOG_LEVEL) == 1)
                    debug_line(job, 1,
                               rt::format("(A,A8,A,2F10.2)", "For cross section ",
                                          w.node.station.str(), " the WSEL and EG is ", w.cur.WSEL,
                                          w.cur.EG));
                if (job.l(JC::UNSTEADY_BACKWATER)) {
                    const WsProfRecord* r = regime_of(regime, section);
                    // In a mixed run a section can be computed in both regimes, and its initial
                    // condition is stored when the answer just computed is the controlling one.
                    // The exact comparison is meant to recognise the same stored value, not a
                    // nearby one.
                    if (r && r->r(WSP::CONTROL_WS) == w.result.FINAL) {
                        // The later test wins: a converged section gets 1, a section with known
                        // type 3 gets 2 whether or not it converged, and the rest keep 0.
                        Real code = 0;
                        if (w.ss.converged) code = 1;
                        if (w.step.KNOWN_TYPE == 3) code = 2;
                        store_initial_condition(n, w.node.flow, w.cur.WSEL,
                                                w.crit.KNOWN ? w.crit.WS : UNSET, code, res,
                                                w.result.RESIDUAL);
                    }
                }
                OUTPUT(w.loc, job, w.node, xs, res, w.ss, w.crit, regime, w.result, w.multi, flags);
                // Makes this section the previous one for the next step. It must come after the
                // calls that still need the old state in pass.prev, such as STDSTP, WSCHECK and
                // BCKWTR_GW.
                TRANDS(pass.prev, w.cur);
                prev_section = section;
            }
        }
        // A structure leaves the cursor on the bounding section it produced, which may be
        // the reach's end section.
        if (step < 0 ? n <= end : n >= end) {
            // At the end of the reach the value counts only if the supercritical answer is still
            // being carried there; it may have been given up at the last section.
            if (super_half) pass.value_valid = regime_flag(regime(1), WSP::SUPER_CARRIED);
            break;
        }
    }
    // These are filled even when the loop was left without a supercritical answer, so value_valid
    // must be looked at before they are used.
    pass.eg_last = pass.prev.EG;
    pass.ws_last = pass.prev.WSEL;
    debug_exit(job, 3, "BCKWTR");
}

// ---------------------------------------------------------------------------------------------
// One profile over the network

void NETWORK(JobControl& job, Vec1<ReachRecord>& reaches, Vec1<JunctionRecord>& junctions,
             XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime, MSG_FLAGS& flags) {
    MOD_NETWORK::Store& st = MOD_NETWORK::store();
    PassState& pass = st.pass;
    NodeWork& w = st.work;
    debug_enter(job, 3, "NETWORK", "LOOP THROUGH EACH REACH");
    // The smaller of the job's count and the table size bounds the loops, so a count larger than
    // the table cannot lead past its end.
    const int nreach = std::min<int>(job.i(JC::REACHES), reaches.size());
    const int njunction = std::min<int>(job.i(JC::JUNCTIONS), junctions.size());
    const bool mixed = job.l(JC::MIXED);
    const bool ice = job.l(JC::ICE_JAM);
    const bool split = job.l(JC::SPLIT_FLOW);

    // Set-up.
    if (ice && !st.ice_ready) {
        // ICE_NUM comes first because its run count sizes the tables that ICE_ARAY is then given.
        // One row is kept even when there are no runs. ice_ready stays set in the store, so later
        // profiles skip this block.
        ICE_NUM(reaches, job, xs, st.ice_runs, regime);
        st.ice_table.resize(std::max<I4>(st.ice_runs, 1), 4);
        st.ice_converged.resize(std::max<I4>(st.ice_runs, 1));
        ICE_ARAY(reaches, junctions, st.ice_table, st.ice_runs, xs);
        st.ice_ready = true;
    }
    pass.first_pass = true;
    pass.recompute = false;
    st.iteration_limit = false;
    // The flags may still be set from the profile before. A leftover DONE_SUB or DONE_SUPER would
    // make the pass loop skip that reach altogether.
    for (int r = 1; r <= nreach; ++r) {
        for (int f :
             {RF::SUPER_IN_REACH, RF::DONE_SUB, RF::DONE_SUPER, RF::START_STORED, RF::ACCUMULATED})
            set_reach_flag(reaches(r), f, false);
    }
    // A mixed run has to begin with the subcritical half, because the supercritical half chooses
    // its restart sections from the subcritical answers in the regime records.
    if (mixed) job.set_l(JC::SUBCRITICAL, true);
    st.pass_counter = 0;
    job.i(JC::PASS_COUNTER) = 0;
    st.first_ice_call = true;
    st.ice_done = false;
    MOD_SPEC.flag = false;
    bool converged = true;
    // The split records are prepared only where split flow is optimised: without it their
    // later calls never come.
    if (split) {
        SPLIT_Q(job, xs, res, reaches, junctions, regime, true, false, converged, 0, flags);
        REACH_Q(job, w.node, reaches, true, false, converged, 0, flags);
    }
    send_status(job, false);

    // pass.stop is set to true at the top of a pass, and whatever needs another pass clears it
    // before the test at the bottom. Code that requests a pass must also clear the done flag of
    // the reaches concerned, or they are skipped.
    do {
        const bool sub = job.l(JC::SUBCRITICAL);
        const bool sub_half = mixed && sub;
        // In a mixed run a subcritical half and the supercritical half after it share one number:
        // six turns of this loop give a counter of 3. In other runs the counter rises with each
        // turn.
        if (!(mixed && !sub)) ++st.pass_counter;
        job.i(JC::PASS_COUNTER) = st.pass_counter;
        MWR_NTRL(st.pass_counter);
        pass.stop = true;
        st.not_converged = false;
        if (debug_at(job, 3))
            debug_line(job, 3, rt::format("(A,L3)", "FLOW IS SUBCRITICAL? ", sub));

        for (int k = 1; k <= nreach; ++k) {
            // With four reaches a subcritical pass takes them as 4, 3, 2, 1 and a supercritical
            // pass as 1, 2, 3, 4. This lets a reach find the results of its neighbour on the
            // controlling side, provided the reaches are numbered from upstream to downstream.
            const int r = sub ? nreach + 1 - k : k;
            if (regime.size() >= 1) set_regime_flag(regime(1), WSP::SUPER_SEEN, false);
            ReachRecord& R = reaches(r);
            const int done_flag = sub ? RF::DONE_SUB : RF::DONE_SUPER;
            if (reach_flag(R, done_flag)) continue;
            // Set before the reach is computed, so that a request to compute it again, made while
            // the pass is running, is not overwritten afterwards.
            set_reach_flag(R, done_flag, true);
            if (debug_at(job, 1)) debug_line(job, 1, rt::format("(A,I3)", "REACH # ", r));
            MD_JOB_C(job);
            int start = 0, end = 0, step = 0;
            NET_STRT(r, reaches, junctions, job, pass, xs, res, regime, start, end, step, flags);
            if (debug_at(job, 1))
                debug_line(job, 1,
                           rt::format("(A,I4,A,2F9.2)", "For REACH", r, " Starting WSEL and EG is ",
                                      pass.prev.WSEL, pass.prev.EG));
            // NET_STRT has already dealt with the start node itself, so the steps begin one node
            // further on. A reach of a single node would step past its end here, which is why
            // PROFILE stops the run for such a reach beforehand.
            start += step;
            BCKWTR(start, end, step, job, pass, reaches, xs, res, regime, flags);
            BOUNDARY(w.step.WS_TOL, r, reaches, junctions, job, pass, regime);
        }

        // While the ice computation is unfinished it takes the place of the regime switch below,
        // so a mixed run stays subcritical until the ice is done. A further pass is requested even
        // when ICE has just reported completion, so the water surfaces are computed once more with
        // the final ice.
        if (ice && !st.ice_done) {
            bool all = false;
            ICE(st.ice_table, st.ice_runs, job, xs, ice_work().xs2, res, ice_work().res2, regime,
                st.first_ice_call, st.ice_converged, all);
            st.ice_done = all;
            st.first_ice_call = false;
            pass.stop = false;
            for (int r = 1; r <= nreach; ++r) set_reach_flag(reaches(r), RF::DONE_SUB, false);
        } else if (mixed) {
            // In a mixed run the flag outlives the first subcritical half and drops after the
            // first supercritical one, so both halves of the first pair count as the first pass.
            pass.first_pass = bool(pass.first_pass) && sub;
            if (sub) {
                pass.stop = false;
                job.set_l(JC::SUBCRITICAL, false);
                MWR_DESCR("   Computing supercritical profile");
            } else {
                // The limit is tested after the supercritical half, so the eighth pair is finished
                // before the run stops. SUBCRITICAL goes back to true even when stopping, which
                // leaves the job as a mixed run expects to find it.
                if (st.pass_counter >= MIXED_PASS_LIMIT) pass.stop = true;
                job.set_l(JC::SUBCRITICAL, true);
                if (!pass.stop) MWR_DESCR("   Recomputing to subcritical profile");
            }
        }
        if (MOD_DATA.groundwater) GW_SUM_A();
        st.iteration_limit = st.pass_counter > job.i(JC::MAX_SPLIT_ITERATIONS);
        // In a mixed run the flows are adjusted after the supercritical half, when the answers of
        // both regimes are there. Adjusting them between the halves would make the two answers
        // belong to different flows.
        if (!sub_half) {
            if (split) {
                if (njunction > 0) {
                    SPLIT_Q(job, xs, res, reaches, junctions, regime, false, st.iteration_limit,
                            converged, st.pass_counter, flags);
                    st.not_converged = !converged;
                }
                REACH_Q(job, w.node, reaches, false, st.iteration_limit, converged, st.pass_counter,
                        flags);
                // From here on not_converged is only raised, so a later stage that has settled
                // cannot hide an earlier one that has not.
                if (!converged) st.not_converged = true;
            }
            bool settled = true;
            if (job.l(JC::HAS_LATERAL)) {
                MLW_Q_T(job, st.iteration_limit, regime, flags, settled);
                // The first pass never counts as settled (the pass state's first-pass flag
                // stays set through a run that is not mixed, so the counter tells).
                if (st.pass_counter <= 1) settled = false;
                // Lateral and inline structures hold up convergence only where split flow is
                // optimised. Pumps, connections and groundwater below do so in any run.
                if (!settled && split) st.not_converged = true;
            }
            if (job.l(JC::HAS_INLINE) && !job.l(JC::UNSTEADY_BACKWATER)) {
                M_NAV_DAM(job, st.iteration_limit, regime, flags, settled);
                if (!settled && split) st.not_converged = true;
            }
            if (job.l(JC::HAS_PUMPS)) {
                M_PUMP(job, st.iteration_limit, regime, flags, settled);
                if (!settled) st.not_converged = true;
            }
            if (job.l(JC::HAS_CONNECTIONS)) {
                SP_CONN(job, w.node, reaches, pass, xs, res, regime, flags);
                // SP_CONN has no settled argument; its outcome is read from MOD_SPEC.flag, which
                // was cleared at the start of the profile.
                if (!MOD_SPEC.flag) st.not_converged = true;
            }
            if (MOD_DATA.groundwater) {
                M_GW(job, st.iteration_limit, flags, settled);
                if (!settled) st.not_converged = true;
            }
        }
        // New flows are set up while the counter is within the limit. With a limit of 20, the
        // exchange after pass 20 still takes place and the one after pass 21 does not, the same
        // pass in which iteration_limit is first true.
        if (st.not_converged && st.pass_counter <= job.i(JC::MAX_SPLIT_ITERATIONS)) {
            MWR_DESCR(
                rt::format("(A,I8)", " Split flow optimization, iteration ", st.pass_counter));
            if (job.l(JC::UNSTEADY_BACKWATER))
                mwr_show(
                    {rt::format("(A,I8)", " Initial Backwater, Split flow optimization, iteration ",
                                st.pass_counter)});
            NET_V_Q(job, w.node, xs, res, reaches, junctions, pass, regime, flags);
        }
        send_status(job, false);
    } while (!pass.stop);

    // PROFILE reads this after the return to decide whether to report a failed flow optimisation,
    // so it has to be set on leaving, whichever way the loop ended.
    job.set_l(JC::SPLIT_CONVERGED, !st.not_converged);
    send_status(job, true);
    OP_W_VOL(RESULTS_UNIT, job.i(JC::CURRENT_PROFILE), job, reaches, junctions, regime);
    debug_exit(job, 3, "NETWORK");
}
