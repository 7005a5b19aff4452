/*
 * Runs the job's steady profiles one after another, preparing the network's flows for each and
 * storing its results. PROFILE checks the reaches and sets the tolerances once; then, for each
 * profile, PROF_INI resets the per-profile state, a priming critical-depth call is made, NETWORK
 * computes the water surfaces and STORE_OUT takes the records. Where flows come from hydrographs,
 * PROF_INI_FLOW_SOLVE first carries them down the network into the node table. The node table's
 * given flows are the common source for the reach flows, flow changes and junction ratios derived
 * afterwards.
 */
#include "profile/passes/profile_loop.hpp"

#include "output/hdf_output.hpp"
#include "output/mod_hdf_output.hpp"
#include "profile/passes/junctions.hpp"
#include "profile/passes/network.hpp"
#include "profile/passes/split_flow.hpp"
#include "profile/profile_common.hpp"
#include "profile/standard_step.hpp"
#include "profile/surface_checks.hpp"
#include "profile/trial_elevations.hpp"
#include "results/steady_rows.hpp"
#include "results/storage_areas.hpp"
#include "runtime/format_io.hpp"
#include "runtime/module_store.hpp"
#include "sediment/capacity_run.hpp"
#include "shell/mod_writ.hpp"
#include "shell/model/accessors.hpp"
#include "shell/model/mod_data.hpp"
#include "shell/model/mod_ibc.hpp"
#include "shell/model/mod_tov_best.hpp"
#include "shell/model/mod_un_data.hpp"
#include "shell/model/profile_data.hpp"
#include "shell/table_search.hpp"
#include "structures/internal_boundary.hpp"
#include "structures/navigation_dam.hpp"
#include "structures/network_flows.hpp"
#include "tovlib/date_text.hpp"
#include "xsection/critical_depth.hpp"

#include <string>

namespace {

// Flow floor of a reach whose flow would vanish.
constexpr Real FLOW_FLOOR = Real(0.0001);
// Upstream and downstream flows of a junction that differ by no more than this are equal.
constexpr Real JUNCTION_FLOW_TOLERANCE = Real(0.01);
// Characters of a profile name that may hold a date.
constexpr int DATE_CHARACTERS = 9;

// The critical-depth options and result of the priming call (large result: on the heap).
struct PrimingRecords {
    CritOptions opt{};
    CritResult crit{};
    XS_RESULT res{};
};
rt::LazyModuleStore<PrimingRecords> priming;

// A profile number outside the name table gives a blank name, so callers can use it without a
// check of their own.
Text<16> profile_name(int p) {
    if (p >= 1 && p <= MOD_PROFILE.name.size()) return MOD_PROFILE.name(p);
    return Text<16>();
}

// A reach needs two nodes: the steps run from the node after the start node to the end node.
void check_reaches(const JobControl& job, const Vec1<ReachRecord>& reaches) {
    const int n = std::min<int>(job.i(JC::REACHES), reaches.size());
    for (int r = 1; r <= n; ++r) {
        const ReachRecord& R = reaches(r);
        // Nodes 7 and 8 give a difference of 1 and pass; a reach with node 7 at both ends gives 0
        // and stops the run, as does one whose last node precedes its first.
        if (R.last_node - R.first_node >= 1) continue;
        mwr_fatal({"Reach " + std::to_string(r) + " (" + std::string(R.river.trimmed()) + " " +
                       std::string(R.reach_name.trimmed()) + ") has fewer than two nodes",
                   "(nodes " + std::to_string(R.first_node) + " to " + std::to_string(R.last_node) +
                       "); a reach needs at least two nodes",
                   "PROGRAM ABORTED IN SUBROUTINE PROFILE"});
    }
}

// Reach and junction records can hold numbers that name no node. This test has to precede an
// access to the node table with such a number.
bool is_node(int n) {
    return n >= 1 && n <= MOD_DATA.NODE.size();
}

} // namespace

void report_split_not_converged(const JobControl& job) {
    const int p = job.i(JC::CURRENT_PROFILE);
    Text<80> text(rt::format("(I4,6X,A16)", p, profile_name(p).str()));
    std::string left(text.view());
    // The format puts the profile number right-justified in four columns, then six blanks and the
    // name in sixteen. Stripping the leading blanks turns "   3      " plus the name into "3
    // " plus the name. The number itself is not blank, so a first non-blank character exists. The
    // cut at 25 characters holds a full name for numbers of up to three digits.
    left.erase(0, left.find_first_not_of(' '));
    const std::string stars = "      " + std::string(65, '*');
    mwr_show({stars, "         FLOW OPTIMIZATION FAILED TO CONVERGE, PROFILE " + left.substr(0, 25),
              stars});
}

// Must run before the critical-depth options are copied for the priming call, because their
// tolerance is set here.
void prepare_step_options() {
    ModData& m = MOD_DATA;
    StepControl& s = m.STEP_OPT;
    // Options read as zero have no meaning as tolerances: the customary values stand in.
    s.WS_TOL = m.SS_OPT.A > 0 ? m.SS_OPT.A : DEFAULT_WS_TOLERANCE;
    s.RESID_SUB = m.SS_OPT.B > 0 ? m.SS_OPT.B : DEFAULT_RESIDUAL_SUB;
    s.RESID_SUPER = m.SS_OPT.G > 0 ? m.SS_OPT.G : DEFAULT_RESIDUAL_SUPER;
    // A negative trial count is taken as zero; a zero is passed on as it stands, without a default
    // as the tolerances have.
    s.TRIAL_LIMIT = std::max(m.SS_OPT.SSTEP_NTRIALS, 0);
    m.CRIT_OPT.TOL = m.QD_OPT.C > 0 ? m.QD_OPT.C : DEFAULT_CRITICAL_TOLERANCE;
}

Real flow_ratio(Real q, Real ds_sum, int nd) {
    // A flow of 30 out of 120 gives 0.25. If the downstream flows add up to zero the division is
    // impossible and the reaches share equally, so four reaches get 0.25 each; with no downstream
    // reach the ratio is 0.
    if (ds_sum != 0) return q / ds_sum;
    return nd > 0 ? Real(1) / Real(nd) : Real(0);
}

// MSP_INIT has to come first, since this replaces its no-value marker where a flow is given. The
// special-node number is checked because a node without such a record may reach this point.
void MSP_BEG(NodeRecord& node) {
    const int k = node.special_index;
    if (k < 1 || k > MOD_SPEC.rec.size()) return;
    if (node.type == NT::CONN_CULVERT) {
        ClvGrpRecord group;
        ClvBarrels barrels;
        MD_CUV(node.kind_index, group, barrels);
        const Real q = group.F.profile_value;
        // A given flow is taken if its switch is on, it is positive and it is not the no-value
        // marker. In other cases the marker stays in place and no flow is assumed.
        if (group.F.profile_switch && q > 0 && below_unset(q)) MOD_SPEC.rec(k).flow_used = q;
    }
    // The inline record carries no given connection flow: the special-node record keeps the
    // no-value marker that MSP_INIT put there.
}

void PROF_INI_FLOW_SOLVE(JobControl& job, Vec1<ReachRecord>& reaches,
                         Vec1<JunctionRecord>& junctions, Vec1<Real>& q_node,
                         Vec1<Real>& q_change) {
    // Works in stages: the inflows are gathered as a change of flow per node, reaches fed from
    // outside get their start flow, and then reaches and junctions are visited in turn until the
    // flows have travelled through the network. Reach and junction flags record how far this has
    // come, so the reaches need no particular numbering.
    const int p = job.i(JC::CURRENT_PROFILE);
    ModUnData& u = MOD_UN_DATA;
    // Node numbers outside the table are ignored, so an inflow assigned to one adds nothing.
    auto add_change = [&](int node, Real v) {
        if (node >= 1 && node <= q_change.size()) q_change(node) += v;
    };
    // 1-2: boundary and lateral inflows.
    for (int i = 1; i <= std::min<int>(u.n_hydro, u.hydro.size()); ++i) {
        const HydroRecord& h = u.hydro(i);
        // A boundary flow is assigned, not added, so this loop has to run before the lateral
        // inflows; in the other order it would wipe out what they had added at the same node.
        if (h.node >= 1 && h.node <= q_change.size() && p <= h.flow.size())
            q_change(h.node) = Real(h.flow(p));
    }
    for (int i = 1; i <= std::min<int>(u.n_lat, u.lat.size()); ++i) {
        const LatHydroRecord& l = u.lat(i);
        if (p > l.flow.size()) continue;
        const Real v = Real(l.flow(p));
        // A lateral inflow with a downstream end is spread over consecutive cross sections by
        // weight. With an inflow of 90, weights 0.5, 0.3 and 0.2 and a first ordinal of 12,
        // sections 12, 13 and 14 get 45, 27 and 18. The weights are used as they are, without
        // scaling to a sum of 1.
        if (bool(l.has_ds) && l.n_weight >= 1) {
            for (int k = 1; k <= l.n_weight; ++k) {
                const int ordinal = l.us_ordinal + k - 1;
                // The ordinal counts cross sections, while the changes are kept by node number, so
                // it must be translated. The share of an ordinal outside the table is dropped.
                if (ordinal < 1 || ordinal > MOD_IBC.xs_to_node.size()) continue;
                add_change(MOD_IBC.xs_to_node(ordinal), v * Real(l.weight(k)));
            }
        } else {
            add_change(l.us_node, v);
        }
    }
    // 3-4: reaches that start at an external boundary have their flow.
    const int nreach = std::min<int>(job.i(JC::REACHES), reaches.size());
    const int njunction = std::min<int>(job.i(JC::JUNCTIONS), junctions.size());
    for (int r = 1; r <= nreach; ++r) {
        ReachRecord& R = reaches(r);
        const bool ext = bool(R.us_external);
        // HAS_START_FLOW says that the flow at the head of the reach is known, NEEDS_ACCUMULATION
        // that it has still to be carried to the end. Reaches that begin at a junction start with
        // both clear and wait for the junction to set them.
        set_reach_flag(R, RF::HAS_START_FLOW, ext);
        set_reach_flag(R, RF::NEEDS_ACCUMULATION, ext);
        if (ext && is_node(R.first_node)) {
            // At an external start the change at the first node is the whole flow of the reach.
            // The accumulation below begins at the second node and so does not count it twice.
            q_node(R.first_node) = q_change(R.first_node);
            R.computed(RCH::START_FLOW) = q_node(R.first_node);
        }
        set_reach_flag(R, RF::END_FLOW_KNOWN, false);
        set_reach_flag(R, RF::ACCUMULATED, false);
    }
    for (int j = 1; j <= njunction; ++j) JN::set_flag(junctions(j), JN::FLOWS_PASSED, false);

    // 5: pass the flows down the network until every reach has its flow. A pass that makes no
    // progress would repeat for ever: a reach that never receives a flow is a data error.
    while (true) {
        bool complete = true;
        bool progress = false;
        for (int r = 1; r <= nreach; ++r) {
            ReachRecord& R = reaches(r);
            if (!reach_flag(R, RF::HAS_START_FLOW)) {
                complete = false;
                continue;
            }
            // Clearing this flag after the work keeps a reach from being accumulated again on
            // later turns, while other parts of the network are still waiting.
            if (!reach_flag(R, RF::NEEDS_ACCUMULATION)) continue;
            Real q = R.computed(RCH::START_FLOW);
            q_node(R.first_node) = q;
            for (int n = R.first_node + 1; n <= R.last_node; ++n) {
                // With 5 arriving and a change of -8 the flow becomes 0.0001 instead of -3. The
                // floor is applied at the node, and the following change builds on the raised
                // value: a later inflow of 2 gives 2.0001, not -1.
                q = std::max(q + q_change(n), FLOW_FLOOR);
                q_node(n) = q;
            }
            R.computed(RCH::END_FLOW) = q_node(R.last_node);
            set_reach_flag(R, RF::END_FLOW_KNOWN, true);
            set_reach_flag(R, RF::ACCUMULATED, true);
            set_reach_flag(R, RF::NEEDS_ACCUMULATION, false);
            progress = true;
        }
        for (int j = 1; j <= njunction; ++j) {
            JunctionRecord& J = junctions(j);
            if (JN::flag(J, JN::FLOWS_PASSED)) continue;
            bool all_known = true;
            Real sum = 0;
            for (int k = 1; k <= std::min(J.n_us, 5); ++k) {
                const int u_r = J.us_reach(k);
                // The junction waits until the end flows of its upstream reaches are known;
                // passing on a partial sum would leave the reaches below short. A reach number out
                // of range counts as unknown, so that junction cannot finish and the no-progress
                // stop below is reached.
                if (u_r < 1 || u_r > nreach || !reach_flag(reaches(u_r), RF::END_FLOW_KNOWN)) {
                    all_known = false;
                    break;
                }
                sum += reaches(u_r).computed(RCH::END_FLOW);
            }
            if (!all_known) {
                complete = false;
                continue;
            }
            JN::set_flag(J, JN::FLOWS_PASSED, true);
            const int nd = std::min(J.n_ds, 5);
            for (int k = 1; k <= nd; ++k) {
                const int d = J.ds_reach(k);
                if (d < 1 || d > nreach) continue;
                // The flow is divided equally: 100 arriving at a junction with two downstream
                // reaches gives 50 to each. The reaches are then marked for accumulation, which
                // the next turn of the outer loop carries out.
                reaches(d).computed(RCH::START_FLOW) = sum / Real(nd);
                set_reach_flag(reaches(d), RF::HAS_START_FLOW, true);
                set_reach_flag(reaches(d), RF::NEEDS_ACCUMULATION, true);
            }
            progress = true;
        }
        if (complete) break;
        // A turn that neither accumulated a reach nor passed a junction would repeat unchanged.
        // The message names the first reach without a start flow; if there is none, the cause lies
        // with a junction and the second message is used.
        if (!progress) {
            for (int r = 1; r <= nreach; ++r) {
                const ReachRecord& R = reaches(r);
                if (reach_flag(R, RF::HAS_START_FLOW)) continue;
                mwr_fatal({"The flows of profile " + std::to_string(p) +
                               " cannot be passed through the network:",
                           "reach " + std::to_string(r) + " (" + std::string(R.river.trimmed()) +
                               " " + std::string(R.reach_name.trimmed()) +
                               ") receives no flow from upstream",
                           "PROGRAM ABORTED IN SUBROUTINE PROF_INI_FLOW_SOLVE"});
            }
            mwr_fatal({"The flows of profile " + std::to_string(p) +
                           " cannot be passed through the network:",
                       "a junction's upstream reaches never all receive their flows",
                       "PROGRAM ABORTED IN SUBROUTINE PROF_INI_FLOW_SOLVE"});
        }
    }
    // 6: the node table takes the flows.
    const int last = nreach >= 1 ? reaches(nreach).last_node : 0;
    // given_flow must be written here, because PROF_INI afterwards derives the reach flows, the
    // flow changes and the junction ratios from it.
    for (int n = 1; n <= std::min<int>(last, MOD_DATA.NODE.size()); ++n) {
        MOD_DATA.NODE(n).flow = q_node(n);
        MOD_DATA.NODE(n).given_flow = q_node(n);
    }
}

void PROF_INI(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
              Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& res, RegimeRecords& regime,
              MSG_FLAGS& flags) {
    const int nreach = std::min<int>(job.i(JC::REACHES), reaches.size());
    const int njunction = std::min<int>(job.i(JC::JUNCTIONS), junctions.size());
    const int nnodes = job.i(JC::NODES);
    const int p = job.i(JC::CURRENT_PROFILE);
    ModVQ& vq = MOD_V_Q;

    // 1-2.
    for (int j = 1; j <= njunction; ++j) {
        // Answers stored for the previous profile belong to other flows, so the junctions must not
        // appear to have one already.
        JN::set_flag(junctions(j), JN::ANSWER_STORED, false);
        JN::set_flag(junctions(j), JN::MOMENTUM_FAILED, false);
    }
    for (WsProfRecord& r : regime) set_regime_flag(r, WSP::PER_PROFILE, false);
    MD_WSPRF(regime);

    // 3-5.
    const bool computed_flows = bool(vq.hydro_mode);
    // The arrays have to be set up before the solver, which writes node flows and changes into
    // them. With flows read from the input, the same set-up is done after the date block, so it
    // happens once either way.
    if (computed_flows) {
        MVQ_INIT(nnodes);
        PROF_INI_FLOW_SOLVE(job, reaches, junctions, vq.q_node, vq.q_dist);
    }
    if (profile_names_are_dates(job)) {
        // The first nine characters of the name are tried as a date, padded with blanks to 20. A
        // name beginning with "Max" is not tried, and if the conversion fails the job keeps its
        // present run date.
        std::string text(profile_name(p).view().substr(0, DATE_CHARACTERS));
        text.resize(20, ' ');
        if (text.rfind("Max", 0) != 0) {
            int year = 0, month = 0, day = 0, status = 0;
            DATE_TEXT_TO_YMD(text, year, month, day, status);
            if (status == 0) {
                job.i(JC::RUN_YEAR) = year;
                job.i(JC::RUN_MONTH) = month;
                job.i(JC::RUN_DAY) = day;
                MD_JOB_C(job);
            }
        }
    }
    if (!computed_flows) MVQ_INIT(nnodes);

    // 6-7.
    if (job.l(JC::HAS_LATERAL))
        for (int k = 1; k <= std::min<int>(size.L_WEIR_I, MOD_LW.rec.size()); ++k)
            MOD_LW.rec(k).assumed = UNSET;
    // Has to precede the node loop below, where MSP_BEG replaces the marker at connections with a
    // given flow.
    if (job.l(JC::HAS_CONNECTIONS)) MSP_INIT(size.SPEC);

    // 8: per-profile start of the structures.
    NodeRecord node;
    for (int n = 1; n <= std::min<int>(nnodes, MOD_DATA.NODE.size()); ++n) {
        MD_NODE(n, node);
        // The tests are separate, not alternatives: an inline connection needs both the
        // special-node start here and the dam start below.
        if (node.type == NT::CONN_CULVERT || node.type == NT::CONN_INLINE ||
            node.type == NT::CONN_INLINE_11)
            MSP_BEG(node);
        if (node.type == NT::INLINE || node.type == NT::CONN_INLINE)
            NAV_DAM_BEG(node.kind_index, job.i(JC::CURRENT_PROFILE));
        if (node.type == NT::PUMP) {
            PumpRecord station;
            MD_PUMP_I(node.kind_index, station);
            // The pump's work record is written only if its number lies in the table. Flow and
            // previous flow start from the same station value, and the rising and falling marks
            // are cleared so that nothing is left from the last profile.
            if (node.kind_index >= 1 && node.kind_index <= MOD_PUMP.rec.size()) {
                PumpWork& w = MOD_PUMP.rec(node.kind_index);
                w.flow = station.F.profile_value;
                w.flow_prev_comp = station.F.profile_value;
                w.rising = 0;
                w.falling = 0;
            }
        }
    }

    // 9: reach flows and the flow changes along the reaches.
    for (int r = 1; r <= nreach; ++r) {
        ReachRecord& R = reaches(r);
        // A reach whose end nodes are not in the node table is left out, so its flows and flags
        // are not set here.
        if (!is_node(R.first_node) || !is_node(R.last_node)) continue;
        MD_NODE(R.first_node, node);
        R.computed(RCH::UPSTREAM_FLOW) = node.given_flow;
        R.computed(RCH::START_FLOW) = node.given_flow;
        set_reach_flag(R, RF::HAS_START_FLOW, true);
        Real previous = 0;
        for (int n = R.first_node; n <= R.last_node; ++n) {
            MD_NODE(n, node);
            if (bool(node.connection_end) || bool(node.pump_end))
                set_reach_flag(R, RF::FLOW_CHANGE, true);
            if (n <= vq.q_dist.size()) {
                vq.q_dist(n) = 0;
                vq.q_node(n) = node.given_flow;
                // The first node is excluded because it has no predecessor in the reach, and its
                // start value of zero would make the whole flow look like a change. Given flows of
                // 100, 100 and 130 leave changes of 0, 0 and 30.
                if (n > R.first_node && node.given_flow != previous)
                    vq.q_dist(n) = node.given_flow - previous;
            }
            previous = node.given_flow;
            if (n == R.last_node) {
                R.computed(RCH::END_FLOW) = node.given_flow;
                set_reach_flag(R, RF::END_FLOW_KNOWN, true);
            }
            if (node.type == NT::LATERAL) {
                set_reach_flag(R, RF::FLOW_CHANGE, true);
                MLAT_BEG(n, node, p);
                // A structure that discharges into another reach changes that reach's flows.
                if (node.type == NT::LATERAL) {
                    LateralExchange x;
                    LW_EXCHANGE(node.kind_index, x);
                    // On the receiving side, the reaches are searched for the receiving node and
                    // the listed nodes, and each reach containing one is marked. Without the mark,
                    // a reach that merely receives water from elsewhere would look as if its flow
                    // could not change.
                    if (x.receiving_side)
                        for (ReachRecord& other : reaches) {
                            auto in = [&](int k) {
                                return k >= other.first_node && k <= other.last_node;
                            };
                            bool hit = in(x.receiving_node);
                            for (int i = 1; i <= std::min(x.n_list, LATERAL_EXCHANGE_NODES); ++i)
                                hit = hit || in(x.list_node(i));
                            if (hit) set_reach_flag(other, RF::FLOW_CHANGE, true);
                        }
                }
            }
        }
    }

    // 10: junction flows and ratios.
    for (int j = 1; j <= njunction; ++j) {
        JunctionRecord& J = junctions(j);
        JN::set_flag(J, JN::FLOWS_PASSED, true);
        // The no-value marker shows that there is no earlier downstream flow yet for this profile;
        // figures from the last profile would be misleading.
        for (int k = 1; k <= 5; ++k) JN::previous_ds(J, k) = UNSET;
        JN::set_flag(J, JN::SPLIT_SETTLED, false);
        Real us_sum = 0, ds_sum = 0;
        for (int k = 1; k <= std::min(J.n_us, 5); ++k)
            if (is_node(J.us_end_node(k))) us_sum += MOD_DATA.NODE(J.us_end_node(k)).given_flow;
        const int nd = std::min(J.n_ds, 5);
        for (int k = 1; k <= nd; ++k)
            if (is_node(J.ds_start_node(k))) ds_sum += MOD_DATA.NODE(J.ds_start_node(k)).given_flow;
        JN::upstream_sum(J) = us_sum;
        for (int k = 1; k <= nd; ++k) {
            const int d = J.ds_start_node(k);
            const Real q = is_node(d) ? MOD_DATA.NODE(d).given_flow : Real(0);
            JN::ratio(J, k) = flow_ratio(q, ds_sum, nd);
            // If the flows above and below the junction differ by more than the tolerance, the
            // difference is shared out as changes at the downstream start nodes. With 100 arriving
            // and two reaches of 60 each, the ratios are 0.5 and each start node gets a change of
            // (120 - 100) * 0.5 = 10.
            if (!NEAR(us_sum, ds_sum, JUNCTION_FLOW_TOLERANCE) && d >= 1 && d <= vq.q_dist.size())
                vq.q_dist(d) = (ds_sum - us_sum) * JN::ratio(J, k);
        }
    }

    // 11-13.
    if (job.l(JC::SPLIT_FLOW)) {
        // A pass state of its own is used here, so the one kept for the network's passes is not
        // touched before NETWORK sets it up.
        PassState own{};
        NET_V_Q(job, node, xs, res, reaches, junctions, own, regime, flags);
    }
    STEADY_ROWS_CLEAR();
    STORE_TOV_ZERO(job);
}

void PROFILE(JobControl& job, SizeRecord& size, Vec1<ReachRecord>& reaches,
             Vec1<JunctionRecord>& junctions, XS_WORK& xs, XS_RESULT& results,
             Vec1<WsProfRecord>& profile_records, MSG_FLAGS& flags) {
    debug_enter(job, 3, "PROFILE", "LOOP THROUGH EACH PROFILE");
    // Done before a profile is started, because the stepping in the network passes takes a second
    // node in each reach for granted.
    check_reaches(job, reaches);
    prepare_step_options();
    PrimingRecords& pr = priming();
    // A copy is changed, so the table settings of the priming call do not reach the options that
    // the sections use.
    pr.opt = MOD_DATA.CRIT_OPT;
    pr.opt.TABLE_SIZE = job.i(JC::XS_SLOTS_USED);
    pr.opt.TABLE = true;
    pr.opt.TABLE_INIT = true;
    const std::string blank(80, ' ');

    int counter = 0;
    MOD_DATA.cur_prof = 0;
    // A sediment transport run computes the one profile the caller has set in the job and then
    // leaves. Other runs count from 1: with three profiles p becomes 1, 2 and 3.
    const bool fixed = job.l(JC::SEDIMENT_TRANSPORT);
    bool done = false;
    while (!done) {
        const int p = fixed ? job.i(JC::CURRENT_PROFILE) : counter + 1;
        job.i(JC::CURRENT_PROFILE) = p;
        counter = p;
        MOD_DATA.cur_prof = p;
        // Cleared first so that the report after NETWORK reflects this profile and not the one
        // before.
        job.set_l(JC::SPLIT_CONVERGED, false);
        MWR_DESCR(blank);
        if (debug_at(job, 1)) debug_line(job, 1, rt::format("(A,I2)", "PROFILE # ", p));

        // The order is fixed: PROF_INI sets the flows and resets the records, the priming call
        // with zero flow uses the table settings made above, and NETWORK then fills the records.
        // STORE_OUT must take them before the next turn, since PROF_INI clears their per-profile
        // flags again.
        PROF_INI(job, size, reaches, junctions, xs, results, profile_records, flags);
        U_CRIT_O(pr.crit);
        CRITWS(job, 0, pr.opt, xs, pr.crit, pr.res, flags);
        NETWORK(job, reaches, junctions, xs, results, profile_records, flags);
        if (job.l(JC::SPLIT_FLOW) && !job.l(JC::SPLIT_CONVERGED)) report_split_not_converged(job);
        STORE_OUT(job, profile_records, flags);
        // A transport-capacity run: the capacities at the water surfaces just computed.
        if (job.l(JC::SEDIMENT) && !fixed) SED_POTENTIAL(job, xs, results, profile_records, flags);
        // Tested after the work, so one profile is computed even if the job's count is zero.
        done = counter >= job.i(JC::PROFILES) || fixed;
        MOD_TOV_COPY_BEST();
        // The backwater profile of the unsteady program is not yet its state: that reaches the
        // file with the time steps, so the profile writes no row of its own.
        if (MOD_HDF_OUTPUT.on && !job.l(JC::FLOW_FILE))
            HDF_OUTPUT_TIME({0.0}, steady_output_values());
    }
    debug_exit(job, 3, "PROFILE");
}
